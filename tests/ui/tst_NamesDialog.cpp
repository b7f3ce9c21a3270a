// The "Codifica dei nomi..." command: the dialog's preview of an archive's names under each code
// page, and the views after the choice.
#include "ScriptedPrompts.h"
#include "engine/ZipArchive.h"
#include "tests/support/ZipBuilder.h"
#include "ui/MainWindow.h"
#include "ui/NamesDialog.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <fstream>

// Builds a zip whose names are raw CP866 bytes, opens it through the main window and drives the
// code page dialog to see what a choice changes. Two data rows select CP866 in the dialog, then
// one accepts and the other cancels. A zero timer works the modal dialog while the triggering call
// is still blocked, and hands its findings back through captured locals. The later checks compare
// the preview, the archive's code page, the list and the tree.
class tst_NamesDialog : public QObject
{
    Q_OBJECT

private slots:
    void previewFollowsTheChoiceAndOkRebuildsTheViews_data();
    void previewFollowsTheChoiceAndOkRebuildsTheViews();
};

namespace {

// Names as a Russian Windows writes them (code page 866), no UTF-8 flag, and one plain name.
const char kFolder[] = "\x8F\xE0\xA8\xA2\xA5\xE2/a.txt"; // Привет/a.txt
// The same bytes read differently by page: 0x8F is П in CP866 but Å in CP437, so this name appears
// as Пока.txt or as Å«¬á.txt.
const char kFile[] = "\x8F\xAE\xAA\xA0.txt";             // Пока.txt

QStringList ListCaptions(const TZipListView &List)
{
    QStringList captions;
    for (int row = 0; row < List.ItemCount(); ++row)
        captions << List.ItemCaption(row);
    return captions;
}

QStringList TreeTexts(const QTreeWidget &Tree)
{
    QStringList texts;
    // The std::function can call itself through the reference capture, which an auto lambda could
    // not do by name. Parents are added before their children.
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *Item) {
        texts << Item->text(0);
        for (int i = 0; i < Item->childCount(); ++i)
            walk(Item->child(i));
    };
    for (int i = 0; i < Tree.topLevelItemCount(); ++i)
        walk(Tree.topLevelItem(i));
    return texts;
}

} // namespace

void tst_NamesDialog::previewFollowsTheChoiceAndOkRebuildsTheViews_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("fileShown");
    QTest::addColumn<QString>("folderShown");
    QTest::newRow("OK") << true << QString("Пока.txt") << QString("Привет");
    // The cancel comes after CP866 was selected, so this row proves that a mere selection does not
    // reach the archive or the views.
    QTest::newRow("Annulla") << false << QString("Å«¬á.txt") << QString("Åα¿óÑΓ");
}

void tst_NamesDialog::previewFollowsTheChoiceAndOkRebuildsTheViews()
{
    QFETCH(bool, accept);
    QFETCH(QString, fileShown);
    QFETCH(QString, folderShown);
    QTemporaryDir dir;
    const QString path = dir.filePath("ru.zip");
    {
        TZipBuilder b;
        b.Add(kFolder, "a");
        b.Add("plain.txt", "p");
        b.Add(kFile, "b");
        const std::string bytes = b.Build();
        // The temporary stream dies at the end of this statement, which flushes and closes the
        // file before the window opens it.
        std::ofstream(path.toStdString(), std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    TScriptedPrompts prompts;
    prompts.fileNames = {path};
    TMainWindow form(&prompts);
    form.OpenArchiveAction->trigger();
    QVERIFY(form.Archive->IsZipFile());
    QVERIFY(ListCaptions(*form.EntryList).contains("Å«¬á.txt"));
    QVERIFY(form.ToolsMenu->actions().contains(form.NameEncodingAction));
    QCOMPARE(form.NameEncodingAction->text(), QString("Codifica dei nomi..."));

    QStringList automatic, cp866;
    QString firstAsCp866;
    bool seen = false;
    // Must be queued before the trigger below, which blocks until the dialog closes; the dialog's
    // event loop fires the timer. A failed QVERIFY in here leaves just the lambda, so seen tells
    // the outer test whether the dialog was found.
    QTimer::singleShot(0, &form, [&] {
        auto *dialog = qobject_cast<TNamesDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        seen = true;
        QTableWidget &pages = *dialog->CodePageList;
        QCOMPARE(pages.item(pages.currentRow(), 0)->data(Qt::UserRole).toString(), "auto");
        automatic = dialog->PreviewNames();
        for (int row = 0; row < pages.rowCount(); ++row)
            if (pages.item(row, 0)->data(Qt::UserRole).toString() == "CP866") {
                // Read before the row is selected: the second column already shows the first
                // non-ASCII name decoded with that row's page.
                firstAsCp866 = pages.item(row, 1)->text();
                pages.setCurrentCell(row, 0);
            }
        cp866 = dialog->PreviewNames();
        dialog->Buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    form.NameEncodingAction->trigger();
    QVERIFY(seen);
    // The preview holds the names that are not plain ASCII, decoded each way.
    QCOMPARE(automatic, (QStringList{"Åα¿óÑΓ/a.txt", "Å«¬á.txt"}));
    QCOMPARE(cp866, (QStringList{"Привет/a.txt", "Пока.txt"}));
    QCOMPARE(firstAsCp866, QString("Привет/a.txt"));

    QCOMPARE(QString::fromStdString(form.Archive->NamesCodePage()),
             QString(accept ? "CP866" : "auto"));
    QVERIFY2(ListCaptions(*form.EntryList).contains(fileShown),
             qPrintable(ListCaptions(*form.EntryList).join(", ")));
    QVERIFY2(TreeTexts(*form.FolderTree).contains(folderShown),
             qPrintable(TreeTexts(*form.FolderTree).join(", ")));

    // The choice ends with the archive.
    form.CloseArchiveAction->trigger();
    // In the OK row this is a real change, from CP866 back to auto.
    QCOMPARE(QString::fromStdString(form.Archive->NamesCodePage()), QString("auto"));
}

QTEST_MAIN(tst_NamesDialog)
#include "tst_NamesDialog.moc"
