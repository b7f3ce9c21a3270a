// The main window on many rows: the selection's total comes from the listing's counts, and the
// window's own loops over the rows let its events through and stop on "Interrompi".
#include "ArchiveTest.h"
#include "ScriptedPrompts.h"
#include "ui/MainWindow.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class tst_LargeArchive : public TArchiveTest
{
    Q_OBJECT

private slots:
    void selectAllSumsWhatTheListingCounted();
    void rowLoopsYieldAndStop_data();
    void rowLoopsYieldAndStop();
};

void tst_LargeArchive::selectAllSumsWhatTheListingCounted()
{
    // 1,000 folders, each with its folder entry, 98 files of 10 bytes and one of 30 bytes a level
    // further down, and 3 files of 100 bytes at the top: 100,003 entries, 99,003 files of
    // 1,010,300 bytes.
    // More entries than the end record counts: the count is in the ZIP64 end record.
    TZipBuilder b;
    for (int d = 0; d < 1000; ++d) {
        const std::string folder = "d" + QByteArray::number(d).rightJustified(4, '0').toStdString();
        b.Add(folder + "/", "").Attributes(0x10);
        for (int f = 0; f < 98; ++f)
            b.Add(folder + "/f" + std::to_string(f) + ".txt", std::string(10, 'x'));
        b.Add(folder + "/sub/deep.txt", std::string(30, 'y'));
    }
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        b.Add(name, std::string(100, 't'));
    b.Zip64End = true;
    b.End.DiskEntries = b.End.Entries = 0xFFFF;
    const std::string bytes = b.Build();
    const QString source = Path("many.zip");
    QVERIFY(WriteFile(source, QByteArray(bytes.data(), qsizetype(bytes.size()))));
    TScriptedPrompts prompts;
    prompts.fileNames = {source};
    TMainWindow form(&prompts);
    form.OpenArchiveAction->trigger();
    QCOMPARE(form.Archive->Entries().Count(), 100003);
    TZipListView &list = *form.EntryList;
    QCOMPARE(list.ItemCount(), 1003);
    const QString all = "99003 file, 986,6 KB";
    QCOMPARE(form.StatusText(2), " " + all + " ");

    // Every row at the top: only the three file rows read their entries.
    form.SelectAllAction->trigger();
    QTRY_COMPARE(form.StatusText(2), " Selezionati " + all + " - " + all + " ");
    QCOMPARE(form.SummaryEntriesRead(), 3);

    // One folder down: "..", "sub" and 98 files; ".." adds nothing.
    form.FolderTree->SelectFolder("d0007/");
    QCOMPARE(list.ItemCount(), 100);
    form.SelectAllAction->trigger();
    QTRY_COMPARE(form.StatusText(2), " Selezionati 99 file, 1010 byte - " + all + " ");
    QCOMPARE(form.SummaryEntriesRead(), 98);
    form.DeselectAllAction->trigger();
    for (int row = 0; row < list.ItemCount(); ++row)
        list.SetItemSelected(row, list.ItemCaption(row) == "sub");
    QTRY_COMPARE(form.StatusText(2), " Selezionati 1 file, 30 byte - " + all + " ");
    QCOMPARE(form.SummaryEntriesRead(), 0);
}

void tst_LargeArchive::rowLoopsYieldAndStop_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("mask");
    QTest::newRow("filter") << "applyFilterButton"
                            << "*.dat";
    QTest::newRow("select by mask") << "selectByMaskButton"
                                    << "*.txt";
    QTest::newRow("deselect by mask") << "deselectByMaskButton"
                                      << "*.txt";
}

// The loop processes the window's events as it goes: a timer fires inside it, and "Interrompi"
// pressed there ends the command with the rows, the filter and the selection as they were.
// Left alone, the same command runs to its end.
void tst_LargeArchive::rowLoopsYieldAndStop()
{
    QFETCH(QString, button);
    QFETCH(QString, mask);
    QList<TFixtureEntry> entries;
    for (int i = 0; i < 1000; ++i)
        entries.append({"n" + QByteArray::number(i) + (i % 10 ? ".txt" : ".dat"), "n"});
    const QString source = WriteZip("rows.zip", entries);

    for (const bool stop : {true, false}) {
        TScriptedPrompts prompts;
        prompts.fileNames = {source};
        TMainWindow form(&prompts);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.OpenArchiveAction->trigger();
        TZipListView &list = *form.EntryList;
        QCOMPARE(list.ItemCount(), 1000);
        if (button == "deselectByMaskButton")
            form.SelectAllAction->trigger();
        const int selectedBefore = list.SelectedCount();
        const QString wildcardBefore = list.FilterWildcard();
        form.FilterEdit->setText(mask);

        int firings = 0;
        bool stopShown = false;
        QTimer inside;
        inside.setInterval(0);
        QObject::connect(&inside, &QTimer::timeout, &form, [&] {
            if (++firings == 1 && stop) {
                stopShown = form.StopButton->isVisible();
                QTest::mouseClick(form.StopButton, Qt::LeftButton);
            }
        });
        inside.start();
        form.findChild<QPushButton *>(button)->click();
        inside.stop();
        QVERIFY(firings > 0);
        QVERIFY(!form.Busy());
        QCOMPARE(form.ProgressBar->value(), 0);
        if (stop) {
            QVERIFY(stopShown);
            QCOMPARE(form.StatusText(1), QString("Operazione interrotta"));
            QCOMPARE(list.ItemCount(), 1000);
            QCOMPARE(list.FilterWildcard(), wildcardBefore);
            QCOMPARE(list.SelectedCount(), selectedBefore);
            continue;
        }
        QVERIFY(form.StatusText(1) != "Operazione interrotta");
        if (button == "applyFilterButton") {
            QCOMPARE(list.ItemCount(), 100);
        } else {
            QCOMPARE(list.SelectedCount(), button == "selectByMaskButton" ? 900 : 100);
        }
    }
}

QTEST_MAIN(tst_LargeArchive)
#include "tst_LargeArchive.moc"
