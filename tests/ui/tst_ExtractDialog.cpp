// The extract dialog on its own: what it offers, the choices it gives back through the real
// prompt, its browse button and the destinations it refuses.
#include "ui/ExtractDialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Runs Act on the extract dialog once its modal loop has started.
void OnDialog(const std::function<void(TExtractDialog &)> &Act)
{
    // A zero-delay timer fires only when an event loop runs, so OnDialog has to be called before
    // the prompt that blocks; the callback then runs inside the dialog's own loop. Act is copied
    // into it because OnDialog has returned by then, but whatever Act holds by reference must
    // still be alive.
    QTimer::singleShot(0, [Act] {
        // The prompt creates its dialog itself and hands out no pointer, so the dialog is looked
        // up among the top-level windows. If none is visible, Act does not run and nothing here
        // closes the modal loop.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<TExtractDialog *>(window);
                dialog && dialog->isVisible())
                Act(*dialog);
    });
}

} // namespace

class tst_ExtractDialog : public QObject
{
    Q_OBJECT

private slots:
    void showsWhatIsOffered();
    void choicesComeBackThroughThePrompt_data();
    void choicesComeBackThroughThePrompt();
    void browseFillsTheDestination();
    void refusesWhatIsNoFolder_data();
    void refusesWhatIsNoFolder();

private:
    // One folder serves all the tests and data rows, so what one leaves on disk is there for the
    // next. Nothing may create "missing" in it: refusesWhatIsNoFolder counts on its absence.
    QTemporaryDir FDir;
    // Makes the folder on demand and returns its path. mkpath also succeeds on a folder that
    // exists, so the same call serves to set up a test and to name the expected value.
    QString Folder(const QString &Name)
    {
        QDir().mkpath(FDir.filePath(Name));
        return FDir.filePath(Name);
    }
};

void tst_ExtractDialog::showsWhatIsOffered()
{
    TExtractOptions offered;
    offered.Caption = "Seleziona cartella dove estrarre i files";
    // This path is never created on disk; only its text matters, as the source of the "archives"
    // proposal at the end.
    offered.ArchivePath = FDir.filePath("archives/docs.zip");
    offered.NewFolderName = "docs";
    offered.RecentFolders = {Folder("one"), Folder("two")};
    // The destination is also the first recent folder, and the box must still hold two entries,
    // not three.
    offered.Folder = Folder("one");
    offered.NewFolder = true;
    offered.Existing = oaOverwriteNewer;
    offered.OpenFolder = true;
    TExtractDialog dialog(nullptr, offered, {});
    QCOMPARE(dialog.windowTitle(), QString("Estrazione files"));
    QCOMPARE(dialog.FolderBox->currentText(), Folder("one"));
    QCOMPARE(dialog.FolderBox->count(), 2);
    QCOMPARE(dialog.FolderBox->itemText(1), Folder("two"));
    QVERIFY(dialog.FolderBox->isEditable());
    QCOMPARE(dialog.BrowseButton->text(), QString("Sfoglia..."));
    QCOMPARE(dialog.NewFolderCheck->text(), QString("Crea una cartella con il nome dell'archivio"));
    QCOMPARE(dialog.OpenFolderCheck->text(), QString("Apri la cartella al termine"));
    QVERIFY(dialog.NewFolderCheck->isChecked() && dialog.OpenFolderCheck->isChecked());
    QVERIFY(dialog.NewFolderCheck->toolTip().contains("\"docs\""));
    // The group's button ids are the values of the enum, which is why checkedId() compares with
    // the cast constant.
    QCOMPARE(dialog.ExistingGroup->checkedId(), int(oaOverwriteNewer));
    // A new folder takes the archive's folders with it: the choice to drop them waits.
    QVERIFY(dialog.KeepFoldersCheck->isChecked() && !dialog.KeepFoldersCheck->isEnabled());
    dialog.NewFolderCheck->setChecked(false);
    QVERIFY(dialog.KeepFoldersCheck->isEnabled());

    // With no destination chosen yet, the archive's own folder is proposed.
    offered.Folder.clear();
    // The recent folders are still offered here, so this also shows that the archive's folder goes
    // before them.
    TExtractDialog fresh(nullptr, offered, {});
    QCOMPARE(fresh.FolderBox->currentText(), FDir.filePath("archives"));
}

void tst_ExtractDialog::choicesComeBackThroughThePrompt_data()
{
    // Object name of the button to press; an empty name tells the test to cancel instead.
    QTest::addColumn<QString>("existingButton");
    QTest::addColumn<int>("existing");
    // Asking comes back as oaSkip and skipping as oaSkipAll: the two are easily swapped.
    QTest::newRow("ask") << "askButton" << int(oaSkip);
    QTest::newRow("skip") << "skipButton" << int(oaSkipAll);
    QTest::newRow("overwrite") << "overwriteButton" << int(oaOverwriteAll);
    QTest::newRow("rename") << "renameButton" << int(oaRenameAll);
    QTest::newRow("newer") << "newerButton" << int(oaOverwriteNewer);
    // The test reads any value below zero as a prompt that was not accepted.
    QTest::newRow("cancelled") << "" << -1;
}

void tst_ExtractDialog::choicesComeBackThroughThePrompt()
{
    QFETCH(QString, existingButton);
    QFETCH(int, existing);
    TExtractOptions options;
    // NewFolder keeps its default and no click below touches its box, so the test counts on that
    // default being false.
    options.Folder = Folder("one");
    options.NewFolderName = "docs";
    OnDialog([&](TExtractDialog &Dialog) {
        if (existingButton.isEmpty()) {
            Dialog.CancelButton->click();
            return;
        }
        // The trailing slash is there to be dropped: "two/" is typed and "two" must come back.
        Dialog.FolderBox->setEditText(Folder("two") + "/");
        Dialog.KeepFoldersCheck->setChecked(false);
        Dialog.OpenFolderCheck->setChecked(true);
        Dialog.findChild<QAbstractButton *>(existingButton)->click();
        Dialog.ExtractButton->click();
    });
    TDialogPrompts prompts;
    // Blocks until the lambda above has clicked Cancel or Extract; options carries the offer in
    // and the choices out.
    const bool accepted = prompts.AskExtractOptions(nullptr, options);
    QCOMPARE(accepted, existing >= 0);
    if (!accepted) {
        QCOMPARE(options.Folder, Folder("one"));
        return;
    }
    QCOMPARE(options.Folder, Folder("two"));
    QVERIFY(!options.NewFolder && !options.KeepFolders && options.OpenFolder);
    QCOMPARE(int(options.Existing), existing);
    QCOMPARE(options.NewFolderName, QString("docs"));
}

void tst_ExtractDialog::browseFillsTheDestination()
{
    TExtractOptions offered;
    offered.Caption = "Seleziona cartella dove estrarre i files";
    offered.Folder = Folder("one");
    // One answer for each click on the browse button, the empty one being a cancelled chooser.
    // takeFirst() needs a non-empty list, so a third click would need a third answer.
    QStringList answers{Folder("two"), ""};
    QStringList asked;
    QList<QWidget *> owners;
    // The callback stands where a folder chooser would open and records its caption, start folder
    // and owner. The lists it refers to are declared before the dialog and so outlive it.
    TExtractDialog dialog(nullptr, offered,
                          [&](QWidget *Parent, const QString &Caption, const QString &Start) {
                              asked << Caption + " @ " + Start;
                              owners << Parent;
                              return answers.takeFirst();
                          });
    dialog.BrowseButton->click();
    QCOMPARE(dialog.FolderBox->currentText(), Folder("two"));
    // A cancelled browse leaves the destination as it was.
    dialog.BrowseButton->click();
    QCOMPARE(dialog.FolderBox->currentText(), Folder("two"));
    // The second chooser starts from "two": the start folder is what the box holds now, not what
    // was first offered.
    QCOMPARE(asked, (QStringList{offered.Caption + " @ " + Folder("one"),
                                 offered.Caption + " @ " + Folder("two")}));
    QCOMPARE(owners, (QList<QWidget *>{&dialog, &dialog}));
}

void tst_ExtractDialog::refusesWhatIsNoFolder_data()
{
    QTest::addColumn<QString>("typed"); // "<dir>" stands for the test's folder
    QTest::addColumn<QString>("error");
    // Blanks alone count as no destination.
    QTest::newRow("nothing") << "  "
                             << "Indicare la cartella di destinazione.";
    QTest::newRow("relative") << "out/sub"
                              << "Indicare il percorso completo della cartella di destinazione.";
    QTest::newRow("missing") << "<dir>/missing"
                             << "La cartella \"<dir>/missing\" non esiste.";
    // The path exists but is a file, and gets the same message as a missing folder.
    QTest::newRow("a file") << "<dir>/file.txt"
                            << "La cartella \"<dir>/file.txt\" non esiste.";
}

// What names no existing folder keeps the dialog open with the reason beside it, and nothing is
// made on disk; typing again takes the reason away.
void tst_ExtractDialog::refusesWhatIsNoFolder()
{
    QFETCH(QString, typed);
    QFETCH(QString, error);
    // The message quotes the path as typed, so both texts need the real folder put in.
    typed.replace("<dir>", FDir.path());
    error.replace("<dir>", FDir.path());
    QFile file(FDir.filePath("file.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    TExtractOptions offered;
    offered.Folder = Folder("one");
    TExtractDialog dialog(nullptr, offered, {});
    // show() rather than exec() leaves control with the test. The window must be on screen because
    // a child's isVisible() is false while its window is hidden.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.FolderBox->setEditText(typed);
    dialog.ExtractButton->click();
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.ErrorLabel->isVisible());
    QCOMPARE(dialog.ErrorLabel->text(), error);
    QVERIFY(!QFileInfo::exists(FDir.filePath("missing")));
    // "~" does two jobs: the edit alone must hide the error, before Extract is pressed, and the
    // text must then be accepted as the home folder.
    dialog.FolderBox->setEditText("~");
    QVERIFY(!dialog.ErrorLabel->isVisible());
    dialog.ExtractButton->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.Options().Folder, QDir::homePath());
}

// Supplies a main() with the QApplication that widgets need. The .moc is included after it because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_ExtractDialog)
#include "tst_ExtractDialog.moc"
