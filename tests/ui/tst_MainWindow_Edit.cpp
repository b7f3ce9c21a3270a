// Adding, deleting, folders, renaming and drag and drop in the main window, on real archives,
// the real engine and the real views, with the user's answers handed in. Every archive a
// command changed must still pass unzip -t.
#include "ArchiveTest.h"
#include "OpenWindow.h"
#include "ScriptedPrompts.h"
#include "ui/AddFilesDialog.h"
#include "ui/MainWindow.h"
#include "views/ViewDrag.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <sys/stat.h>

namespace {

// Seven entries that most tests start from. docs/ and docs2/ share the prefix "docs", so a command
// that matched names without the closing slash would take docs2/ along and fail the comparisons.
// docs/sub/ gives a second level, and readme.txt gives a file at the root. The expected lists
// below spell out these names in name order, so an entry added here changes many of them.
QList<TFixtureEntry> Folders()
{
    return {{"docs/", ""},
            {"docs/a.txt", "alpha"},
            {"docs/sub/", ""},
            {"docs/sub/b.txt", "beta"},
            {"docs2/", ""},
            {"docs2/c.txt", "gamma"},
            {"readme.txt", "read me"}};
}

} // namespace

// Each test writes its own archive, opens it in a TOpenWindow, loads the user's answers into
// Prompts and then triggers a command or calls a drop handler. The answers must be loaded first,
// because the command runs to its end inside that call. Afterwards the test compares the entry
// names, what the views show and the questions that were asked. Qt Test runs the private slots as
// tests and feeds each one the rows of the slot with the same name plus _data.
class tst_MainWindow_Edit : public TArchiveTest
{
    Q_OBJECT

private slots:
    void addFilesOneThroughAddFileSeveralInOneBatch();
    void addFilesAndFoldersThroughTheDialog();
    void addDialogCancelKeepsOneTrailingSeparator();
    void addDialogLocationBoxGoesToTypedFolders();
    void insertAtTheRootAndTwoLevelsDeep();
    void deleteSelected_data();
    void deleteSelected();
    void delWithTheTreeFocusedDeletesTheFolder();
    void treeAndListStayOnTheFolderAfterAChange_data();
    void treeAndListStayOnTheFolderAfterAChange();
    void deletingAFolderTakesItsExactNameOnly();
    void newFolderTwiceNumbersTheSecond();
    void refusedNamesChangeNothing_data();
    void refusedNamesChangeNothing();
    void caseOnlyRenameOfAFileRenamesIt();
    void folderRowRenameReselectsTheRow();
    void treeFolderRenameShowsTheArchivesName();
    void treeNodeOntoTreeNode_data();
    void treeNodeOntoTreeNode();
    void listRowsOntoATreeNode_data();
    void listRowsOntoATreeNode();
    void listRowsOntoAFolderRow_data();
    void listRowsOntoAFolderRow();
    void dropsRefusedOnFileRowsAndReadOnlyArchives();
    void dropOntoATakenNameShowsTheErrorAfterRestoring();
    void realDropEventMovesRows();
    void changeReadsWhatAnotherProgramWroteFirst();

private:
    // Writes a file to be added to an archive and returns its path, ready to hand to the prompts.
    // The folders on the way are made first, because names such as src/deep/four.txt lie in
    // folders that do not exist yet. Being a plain private method and not a slot, it is not run as
    // a test.
    QString WriteSource(const QString &Name, const QByteArray &Data)
    {
        const QString path = Path(Name);
        QDir().mkpath(QFileInfo(path).path());
        WriteFile(path, Data);
        return path;
    }
};

void tst_MainWindow_Edit::addFilesOneThroughAddFileSeveralInOneBatch()
{
    TOpenWindow w(WriteZip("add.zip", {{"readme.txt", "read me"}}));
    const QString one = WriteSource("src/one.txt", "one");
    const QStringList three{WriteSource("src/two.txt", "two"), WriteSource("src/three.txt", "3"),
                            WriteSource("src/deep/four.txt", "four")};
    int changes = 0;
    // The window's own handler is kept and called from the counting one. Replacing it outright
    // would cut the window off from the archive's change notices during the test.
    const auto notify = w.Form.Archive->OnZipChange;
    w.Form.Archive->OnZipChange = [&](TZipArchive *Sender, int ChangeType) {
        ++changes;
        notify(Sender, ChangeType);
    };
    // The expected prefix comes from the engine's own conversion of the path, since these commands
    // store a file under its path and not under its bare name. The closing slash stays, so file
    // names can be appended directly.
    const QString stored = QString::fromStdString(ToArchiveName(Path("src/").toStdString()));

    // One element per file dialog: the first command gets a single path, the second gets three
    // paths joined by line breaks.
    w.Prompts.fileNames = {one, three.join('\n')};
    w.Form.AddFilesAction->trigger();
    QCOMPARE(w.Prompts.dialogsShown.last().Name, QString("openFilesDialog"));
    QVERIFY(w.Names().contains(stored + "one.txt"));
    QVERIFY(w.PassesUnzipTest());

    // The first command went through the same counter, so it starts again from zero and the next
    // check sees the batch alone.
    changes = 0;
    w.Form.findChild<QAction *>("listAddFilesAction")->trigger();
    QCOMPARE(changes, 1); // one batch, one rebuild of the views
    for (const QString name : {"two.txt", "three.txt", "deep/four.txt"})
        QVERIFY2(w.Names().contains(stored + name), qPrintable(name));
    // The bar must be back at zero once the batch is finished, not left where the last file put
    // it.
    QCOMPARE(w.Form.ProgressBar->value(), 0);
    QVERIFY(w.PassesUnzipTest());
    QVERIFY(w.Prompts.captionsAsked.isEmpty());
}

void tst_MainWindow_Edit::addFilesAndFoldersThroughTheDialog()
{
    TOpenWindow w(WriteZip("dialog.zip", {{"readme.txt", "read me"}}));
    WriteSource("pick/d1/x.txt", "x");
    WriteSource("pick/d1/sub/y.txt", "y");
    WriteSource("pick/f.txt", "f");
    WriteSource("pick/left.txt", "not chosen");
    w.Form.AddFilesFolder = Path("pick");

    // Picks rows of the dialog's list by name, once the folder has been read, sets the boxes
    // and confirms. The dialog closes whatever the checks found, so a failure cannot hang.
    QStringList problems;
    // Schedules the user's part of the next dialog, so it has to be called before the command is
    // triggered. The command then blocks in the dialog's event loop, and the zero timer fires
    // inside that loop. Pick, Recurse and NoPath are captured by value because answer() has
    // returned by then; w and problems outlive the timer and are captured by reference.
    auto answer = [&](const QStringList &Pick, bool Recurse, bool NoPath) {
        QTimer::singleShot(0, &w.Form, [&w, &problems, Pick, Recurse, NoPath] {
            auto *dialog = w.Form.findChild<TAddFilesDialog *>();
            // Without a visible dialog there is nothing to fill in or close. The problem is noted
            // here and reported by the comparison that follows the command.
            if (!dialog || !dialog->isVisible()) {
                problems << "no dialog";
                return;
            }
            // The same defaults are expected each time the dialog opens: sub-folders on, no path
            // off. The first answer below sets both the other way round, so the second opening
            // also shows that the boxes do not carry over.
            if (dialog->windowTitle() != "Seleziona files e cartelle da aggiungere al file zip"
                || !dialog->SubfoldersCheck->isChecked() || dialog->NoPathCheck->isChecked())
                problems << "dialog set up wrongly";
            QTreeView *list = dialog->ContentView;
            QFileSystemModel *files = dialog->FileSystem;
            // QFileSystemModel reads a folder in the background, so its rows arrive some time
            // after the dialog opens. Three are expected in pick: d1, f.txt and left.txt.
            // Selecting earlier could miss rows that are not there yet.
            if (!QTest::qWaitFor([&] { return files->rowCount(list->rootIndex()) == 3; }, 5000))
                problems << "folder not read: " + dialog->ListFolder();
            for (int row = 0; row < files->rowCount(list->rootIndex()); ++row) {
                const QModelIndex item = files->index(row, 0, list->rootIndex());
                // Select adds to the selection instead of replacing it, so a second match such as
                // f.txt does not drop d1. Rows extends it over all columns of the item.
                if (Pick.contains(files->fileName(item)))
                    list->selectionModel()->select(item, QItemSelectionModel::Select
                                                             | QItemSelectionModel::Rows);
            }
            dialog->SubfoldersCheck->setChecked(Recurse);
            dialog->NoPathCheck->setChecked(NoPath);
            dialog->AddSelectedButton->click();
        });
    };

    // d1 without its sub-folders and without paths gives d1/, d1/x.txt and the bare folder entry
    // d1/sub/, but not y.txt, which lies one level deeper. left.txt was in the list but not
    // picked, so it must stay out.
    answer({"d1", "f.txt"}, false, true);
    w.Form.findChild<QAction *>("addButton")->trigger();
    QCOMPARE(problems.join("; "), QString());
    QCOMPARE(w.Names(), (QStringList{"d1/", "d1/sub/", "d1/x.txt", "f.txt", "readme.txt"}));
    QCOMPARE(w.Form.AddFilesFolder, Path("pick")); // the tree's folder, to start in next time
    QCOMPARE(w.Form.StatusText(1), QString());
    QVERIFY(w.PassesUnzipTest());

    // With the path kept and the sub-folders walked, names start at the file system's root.
    answer({"d1"}, true, false);
    // The archive already holds d1/x.txt from the first round. With the path kept, the same file
    // goes in again under its long name, so the two do not clash.
    w.Form.AddFilesAndFoldersAction->trigger();
    QCOMPARE(problems.join("; "), QString());
    const QString stored = QString::fromStdString(ToArchiveName(Path("pick/d1/").toStdString()));
    QVERIFY(w.Names().contains(stored + "sub/y.txt"));
    QVERIFY(w.Names().contains(stored + "x.txt"));
    QVERIFY(w.PassesUnzipTest());

    // Nothing chosen in the list: confirmed, and nothing is added.
    const QStringList before = w.Names();
    answer({}, true, false);
    w.Form.ListAddFilesAndFoldersAction->trigger();
    QCOMPARE(problems.join("; "), QString());
    QCOMPARE(w.Names(), before);
}

void tst_MainWindow_Edit::addDialogCancelKeepsOneTrailingSeparator()
{
    // mkpath(".") creates the folder that the QDir itself names.
    QDir(Path("start")).mkpath(".");
    QString folder = Path("start");
    // Execute writes the folder back even when the dialog is cancelled. The second round therefore
    // passes in the path with the separator that the first round added, and would show a doubled
    // one.
    for (int round = 0; round < 2; ++round) {
        TAddFilesDialog dialog;
        // Execute blocks until the dialog closes, so the key press is queued beforehand and
        // delivered from the dialog's own event loop.
        QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
        QVERIFY(!dialog.Execute(folder));
        QCOMPARE(folder, Path("start") + "/");
        // The list reports its folder without the separator, while the caller's string carries
        // one.
        QCOMPARE(dialog.ListFolder(), Path("start"));
    }
    // The root stays as it is.
    QString root = "/";
    TAddFilesDialog dialog;
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.CloseButton->click(); });
    QVERIFY(!dialog.Execute(root));
    QCOMPARE(root, QString("/"));
}

// A path typed into the location box and Enter go to that folder and keep the window open; a
// path that names no folder leaves it where it was. The box offers the home folder too.
void tst_MainWindow_Edit::addDialogLocationBoxGoesToTypedFolders()
{
    QDir(Path("start/inner")).mkpath(".");
    QString folder = Path("start");
    TAddFilesDialog dialog;
    QStringList shown, offered;
    bool stillOpen = false;
    // Runs once Execute has entered its event loop. Everything worth checking is copied into
    // locals here and compared after the dialog has closed, so a failed comparison cannot return
    // early and leave the dialog waiting.
    QTimer::singleShot(0, &dialog, [&] {
        QLineEdit *box = dialog.LocationBox->lineEdit();
        for (const QString &typed : {Path("start/inner"), Path("no/such/folder")}) {
            // The box already holds text, and selecting all of it makes the typed path replace it
            // instead of being added to it.
            box->selectAll();
            QTest::keyClicks(box, typed);
            // Enter in a dialog normally presses its default button, which would close the window
            // here. That is why stillOpen is recorded below.
            QTest::keyClick(box, Qt::Key_Return);
            shown << dialog.ListFolder();
        }
        for (int i = 0; i < dialog.LocationBox->count(); ++i)
            offered << dialog.LocationBox->itemText(i);
        // Has to be read before the click on Close, which hides the dialog.
        stillOpen = dialog.isVisible();
        dialog.CloseButton->click();
    });
    QVERIFY(!dialog.Execute(folder));
    QVERIFY(stillOpen);
    // The second path does not exist, so the list still reports start/inner from the first one.
    QCOMPARE(shown, (QStringList{Path("start/inner"), Path("start/inner")}));
    QVERIFY2(offered.contains(QDir::homePath()), qPrintable(offered.join(", ")));
    QVERIFY(offered.contains(Path("start")));
}

void tst_MainWindow_Edit::insertAtTheRootAndTwoLevelsDeep()
{
    TOpenWindow w(WriteZip("insert.zip", Folders()));
    const QString file = WriteSource("elsewhere/new.txt", "new");
    // The second answer holds two paths, but inserting takes the first one alone: other.txt must
    // not turn up in the archive.
    w.Prompts.fileNames = {file, file + "\n" + WriteSource("other.txt", "ignored")};
    w.Tree().SelectFolder("");
    w.Form.InsertFileAction->trigger();
    QVERIFY(w.Names().contains("new.txt"));
    QVERIFY(w.PassesUnzipTest());
    // The same source file now goes under the selected folder's name: docs/sub/ plus new.txt.
    // Inserting uses the file's bare name, unlike the add commands, which keep its path.
    w.Tree().SelectFolder("docs/sub/");
    w.Form.InsertFileAction->trigger();
    QVERIFY(w.Names().contains("docs/sub/new.txt"));
    QVERIFY(!w.Names().join(' ').contains("other.txt"));
    QVERIFY(w.PassesUnzipTest());
}

// rows holds the captions to select in folder, while gone holds full entry names. A folder row
// stands for its own entry and everything below it, so "docs" at the top accounts for four names.
// The ".." row stands for no entry: alone it still brings up the question, and Yes then deletes
// nothing.
void tst_MainWindow_Edit::deleteSelected_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("gone");
    QTest::newRow("folder row and a file row")
        << "" << QStringList{"docs", "readme.txt"} << int(QMessageBox::Yes)
        << QStringList{"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.txt", "readme.txt"};
    QTest::newRow("folder row, file row and ..")
        << "docs/" << QStringList{"..", "sub", "a.txt"} << int(QMessageBox::Yes)
        << QStringList{"docs/a.txt", "docs/sub/", "docs/sub/b.txt"};
    QTest::newRow("only ..") << "docs/" << QStringList{".."} << int(QMessageBox::Yes)
                             << QStringList{};
    QTest::newRow("No") << "" << QStringList{"docs"} << int(QMessageBox::No) << QStringList{};
}

void tst_MainWindow_Edit::deleteSelected()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, rows);
    QFETCH(int, answer);
    QFETCH(QStringList, gone);
    TOpenWindow w(WriteZip("delete.zip", Folders()));
    QStringList expected = w.Names();
    // What should be left is worked out from the names before the command, so an entry that
    // vanishes without being listed in gone fails the comparison.
    for (const QString &name : gone)
        expected.removeOne(name);
    w.SelectRows(folder, rows);
    // Seven is a mark that a run of the command would wipe out. After Yes the bar must read 0,
    // even when only ".." was selected; after No it must still read 7, which shows that nothing
    // was started.
    w.Form.ProgressBar->setValue(7);
    w.Prompts.answers = {QMessageBox::StandardButton(answer)};
    w.List().setFocus();
    w.Form.DeleteSelectedAction->trigger();
    QCOMPARE(w.Prompts.captionsAsked, QStringList{"Elimina files"});
    QCOMPARE(w.Prompts.textsAsked,
             QStringList{"Sei sicuro di voler eliminare i files selezionati?"});
    QCOMPARE(w.Names(), expected); // the sibling docs2 survives docs
    QCOMPARE(w.Form.ProgressBar->value(), answer == QMessageBox::Yes ? 0 : 7);
    if (answer == QMessageBox::Yes)
        QCOMPARE(w.List().FilterFolder(), folder); // the same folder shows again
    QVERIFY(w.PassesUnzipTest());
}

// After every change the tree and the list show the same folder, the one the command worked
// in, and the tree keeps its branches open down to it.
void tst_MainWindow_Edit::treeAndListStayOnTheFolderAfterAChange_data()
{
    QTest::addColumn<QString>("command");
    // "<its path>" is a placeholder. The test replaces it with the stored name of the source file,
    // which depends on the folder the test works in.
    QTest::addColumn<QString>("added"); // the entry the command adds, "" for the delete
    QTest::newRow("Aggiungi files") << "addFilesAction"
                                    << "<its path>";
    QTest::newRow("Inserisci file") << "insertFileAction"
                                    << "docs/sub/one.txt";
    QTest::newRow("Cancella files") << "deleteSelectedAction"
                                    << "";
}

// Each command starts from docs/sub/ with b.txt selected, two levels down, where a rebuild of the
// tree that forgot its place would fall back to the root or close the branch.
void tst_MainWindow_Edit::treeAndListStayOnTheFolderAfterAChange()
{
    QFETCH(QString, command);
    QFETCH(QString, added);
    TOpenWindow w(WriteZip("step.zip", Folders()));
    const QString source = WriteSource("one.txt", "one");
    if (added == "<its path>")
        added = QString::fromStdString(ToArchiveName(source.toStdString()));
    // Both kinds of answer are loaded for every row; a command takes the one it asks for.
    w.Prompts.fileNames = {source};
    w.Prompts.answers = {QMessageBox::Yes};
    w.SelectRows("docs/sub/", {"b.txt"});
    w.List().setFocus();
    w.Form.findChild<QAction *>(command)->trigger();
    // b.txt is the selected row, so the delete takes it, and the two adding commands must leave it
    // alone. An empty added marks the delete.
    QCOMPARE(w.Names().contains("docs/sub/b.txt"), !added.isEmpty());
    QVERIFY(added.isEmpty() || w.Names().contains(added));
    QCOMPARE(w.Tree().SelectedFolder(), QString("docs/sub/"));
    QCOMPARE(w.List().FilterFolder(), QString("docs/sub/"));
    // docs/ is the parent of the folder being shown, and closed it would hide the selected node.
    QVERIFY(w.Node("docs/")->isExpanded());
}

void tst_MainWindow_Edit::delWithTheTreeFocusedDeletesTheFolder()
{
    TOpenWindow w(WriteZip("delfolder.zip", Folders()));
    // Keyboard focus takes effect only in an active window, and the key presses below depend on
    // it.
    QVERIFY(QTest::qWaitForWindowActive(&w.Form));
    // F4 on the root asks nothing and deletes nothing.
    w.Tree().SelectFolder("");
    w.Tree().setFocus();
    QTest::keyClick(&w.Tree(), Qt::Key_F4);
    QVERIFY(w.Prompts.captionsAsked.isEmpty());

    w.Tree().SelectFolder("docs/");
    w.List().SetItemSelected(w.Row("a.txt"), true); // not what Del deletes here
    w.Tree().setFocus();
    w.Prompts.answers = {QMessageBox::Yes};
    QTest::keyClick(&w.Tree(), Qt::Key_Delete);
    // The caption tells the two deletes apart: "Elimina cartella" belongs to the folder, "Elimina
    // files" to the list's rows. The selected a.txt must not steer Del to the second one.
    QCOMPARE(w.Prompts.captionsAsked, QStringList{"Elimina cartella"});
    QCOMPARE(w.Names(), (QStringList{"docs2/", "docs2/c.txt", "readme.txt"}));
    QCOMPARE(w.Tree().SelectedFolder(), QString()); // the root shows
    QCOMPARE(w.Captions(), (QStringList{"docs2", "readme.txt"}));
    QVERIFY(w.PassesUnzipTest());
}

// Docs/ and docs/ are two folders here: the tree shows two nodes, the list two rows, and
// deleting one takes the entries of that exact spelling only.
void tst_MainWindow_Edit::deletingAFolderTakesItsExactNameOnly()
{
    // No folder has an entry of its own here, so the nodes and folder rows come from the file
    // paths alone.
    const QList<TFixtureEntry> entries{
        {"docs/a.txt", "a"}, {"Docs/b.txt", "b"}, {"readme.txt", "r"}};
    TOpenWindow list(WriteZip("case-list.zip", entries));
    QCOMPARE(list.Tree().RootNode()->childCount(), 2);
    QCOMPARE(list.Captions(), (QStringList{"docs", "Docs", "readme.txt"}));
    list.Tree().SelectFolder("Docs/");
    QCOMPARE(list.Captions(), (QStringList{"..", "b.txt"}));
    // The folder is deleted as a row of the list here and as a node of the tree in the second
    // window, since the two commands pick their entries from different views.
    list.SelectRows("", {"docs"});
    list.Prompts.answers = {QMessageBox::Yes};
    list.List().setFocus();
    list.Form.DeleteSelectedAction->trigger();
    QCOMPARE(list.Names(), (QStringList{"Docs/b.txt", "readme.txt"}));

    TOpenWindow tree(WriteZip("case-tree.zip", entries));
    tree.Tree().SelectFolder("docs/");
    tree.Prompts.answers = {QMessageBox::Yes};
    tree.Form.DeleteFolderAction->trigger();
    QCOMPARE(tree.Prompts.captionsAsked, QStringList{"Elimina cartella"});
    QCOMPARE(tree.Names(), (QStringList{"Docs/b.txt", "readme.txt"}));
}

void tst_MainWindow_Edit::newFolderTwiceNumbersTheSecond()
{
    TOpenWindow w(WriteZip("new.zip", Folders()));
    w.Tree().SelectFolder("docs/");
    w.Tree().setFocus();
    w.Form.NewFolderAction->trigger();
    QVERIFY(w.Names().contains("docs/Nuova cartella/"));
    QVERIFY(w.PassesUnzipTest());
    QCOMPARE(w.Tree().SelectedFolder(), QString("docs/Nuova cartella/"));
    // The new node opens for editing at once, with the folder already stored in the archive.
    // Escape then leaves it under its default name.
    QVERIFY(Editing(&w.Tree()));
    // The key goes to the widget with the focus, which is the editor inside the tree and not the
    // tree itself.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    // The selection has moved to the new folder. Without going back to docs/, the second folder
    // would land inside the first and need no number.
    w.Tree().SelectFolder("docs/");
    w.Form.findChild<QAction *>("listNewFolderAction")->trigger(); // the list's "&Nuova cartella"
    QVERIFY(w.Names().contains("docs/Nuova cartella (1)/"));
    QVERIFY(w.PassesUnzipTest());
    QVERIFY(Editing(&w.Tree()));
    // Confirming the edit renames the new folder.
    QVERIFY(TypeIntoEditor(&w.Tree(), "lettere"));
    QVERIFY(w.Names().contains("docs/lettere/"));
    QVERIFY(!w.Names().contains("docs/Nuova cartella (1)/"));
    QCOMPARE(w.Tree().SelectedFolder(), QString("docs/lettere/"));
    QVERIFY(w.PassesUnzipTest());
}

// Each name goes through both the tree's editor and the list's. "fine" is an acceptable name and
// marks the one row that tests a closed archive instead.
void tst_MainWindow_Edit::refusedNamesChangeNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("blanks") << "   ";
    QTest::newRow("colon") << "a:b";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("slash") << "a/b";
    QTest::newRow("question mark") << "a?b";
    QTest::newRow("asterisk") << "a*b";
    QTest::newRow("two dots") << "a..b";
    QTest::newRow("dot") << ".";
    QTest::newRow("no archive") << "fine";
}

void tst_MainWindow_Edit::refusedNamesChangeNothing()
{
    QFETCH(QString, name);
    TOpenWindow w(WriteZip("refuse.zip", Folders()));
    const QStringList before = w.Names();
    if (name == "fine") {
        // Once the archive is gone, no name passes.
        QVERIFY(!w.Form.NameRefused(name));
        w.Form.Archive->Close();
        QVERIFY(w.Form.NameRefused(name));
        return;
    }
    // First a folder through the tree, then a file through the list. After each attempt the view
    // must show the old name again, not the text that was typed.
    w.Tree().SelectFolder("docs/");
    w.Form.RenameFolderAction->trigger();
    QVERIFY(TypeIntoEditor(&w.Tree(), name));
    QCOMPARE(w.Node("docs/")->text(0), QString("docs"));

    w.SelectRows("", {"readme.txt"});
    w.Form.ListRenameAction->trigger();
    QVERIFY(TypeIntoEditor(w.List().ItemView(), name));
    QCOMPARE(w.List().ItemCaption(w.Row("readme.txt")), QString("readme.txt"));

    QCOMPARE(w.Names(), before);
    QVERIFY(w.Prompts.captionsAsked.isEmpty()); // refused silently
    QVERIFY(w.PassesUnzipTest());
}

void tst_MainWindow_Edit::caseOnlyRenameOfAFileRenamesIt()
{
    // Names are exact: A.TXT is another name than a.txt, so the entry takes it.
    TOpenWindow w(WriteZip("case.zip", Folders()));
    w.SelectRows("docs/", {"a.txt"});
    w.List().setFocus();
    QTest::keyClick(w.List().ItemView(), Qt::Key_F2);
    QVERIFY(TypeIntoEditor(w.List().ItemView(), "A.TXT"));
    QVERIFY(w.Prompts.textsAsked.isEmpty());
    QVERIFY(w.Names().contains("docs/A.TXT"));
    QVERIFY(!w.Names().contains("docs/a.txt"));
    // The list shows what the archive holds, and the row is selected again.
    QCOMPARE(w.Captions(), (QStringList{"..", "sub", "A.TXT"}));
    QCOMPARE(w.SelectedCaptions(), QStringList{"A.TXT"});
    QVERIFY(w.List().isVisible() && w.Tree().isVisible());
    QVERIFY(w.PassesUnzipTest());

    // A name that does not clash renames the entry in its folder.
    w.Form.ListRenameAction->trigger();
    QVERIFY(TypeIntoEditor(w.List().ItemView(), "nuovo.txt"));
    QVERIFY(w.Names().contains("docs/nuovo.txt"));
    QCOMPARE(w.SelectedCaptions(), QStringList{"nuovo.txt"});
    QVERIFY(w.PassesUnzipTest());
}

void tst_MainWindow_Edit::folderRowRenameReselectsTheRow()
{
    TOpenWindow w(WriteZip("folderrow.zip", Folders()));
    w.SelectRows("", {"docs"});
    w.Form.ListRenameAction->trigger();
    QVERIFY(TypeIntoEditor(w.List().ItemView(), "carte"));
    // Renaming the row changes the start of every name below it, four entries in all. docs2/
    // starts with the same letters and keeps its name.
    QCOMPARE(w.Names(), (QStringList{"carte/", "carte/a.txt", "carte/sub/", "carte/sub/b.txt",
                                     "docs2/", "docs2/c.txt", "readme.txt"}));
    QCOMPARE(w.SelectedCaptions(), QStringList{"carte"});
    QCOMPARE(w.List().FilterFolder(), QString());
    QVERIFY(w.PassesUnzipTest());

    // Onto the name of an existing folder: nothing changes, and the row keeps its old name.
    const QStringList before = w.Names();
    // Starts from the reselected carte row. Accepting docs2 would merge two folders, so the old
    // names and the old selection must both come through.
    w.Form.ListRenameAction->trigger();
    QVERIFY(TypeIntoEditor(w.List().ItemView(), "docs2"));
    QCOMPARE(w.Names(), before);
    QCOMPARE(w.Captions(), (QStringList{"carte", "docs2", "readme.txt"}));
    QCOMPARE(w.SelectedCaptions(), QStringList{"carte"});
    QVERIFY(w.PassesUnzipTest());
}

void tst_MainWindow_Edit::treeFolderRenameShowsTheArchivesName()
{
    TOpenWindow w(WriteZip("treerename.zip", Folders()));
    w.Tree().SelectFolder("docs/sub/");
    w.Tree().setFocus();
    QTest::keyClick(&w.Tree(), Qt::Key_F2);
    QVERIFY(TypeIntoEditor(&w.Tree(), "fogli"));
    QVERIFY(w.Names().contains("docs/fogli/b.txt"));
    // Searching the joined names catches both the old folder entry docs/sub/ and any file left
    // behind under it.
    QVERIFY(!w.Names().join(' ').contains("sub"));
    QVERIFY(w.Node("docs/fogli/"));
    QCOMPARE(w.Tree().SelectedFolder(), QString("docs/fogli/"));
    QVERIFY(!Editing(&w.Tree()));
    QVERIFY(w.PassesUnzipTest());

    // A folder entry of the new name exists: nothing changes, and no node shows the typed name.
    const QStringList before = w.Names();
    w.Tree().SelectFolder("docs/");
    w.Form.RenameFolderAction->trigger();
    QVERIFY(TypeIntoEditor(&w.Tree(), "docs2"));
    QCOMPARE(w.Names(), before);
    // Still docs and docs2: a refused rename must leave neither an extra node nor a missing one.
    QCOMPARE(w.Tree().RootNode()->childCount(), 2);
    QCOMPARE(w.Node("docs/")->text(0), QString("docs"));
    QCOMPARE(w.Tree().SelectedFolder(), QString("docs/"));
    QVERIFY(w.Tree().isVisible() && w.List().isVisible());

    // The root cannot be edited.
    w.Tree().SelectFolder("");
    w.Form.RenameFolderAction->trigger();
    QVERIFY(!Editing(&w.Tree()));
}

// An empty moved means that the drop is accepted but changes nothing. The first four rows are such
// cases: a folder already in its target, a folder onto itself or into its own sub-folder, and the
// root, which cannot be moved. The last two are real moves, and the folder keeps its own name
// under the target.
void tst_MainWindow_Edit::treeNodeOntoTreeNode_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("moved"); // the names of docs/... afterwards, empty: no change
    QTest::newRow("onto its own parent") << "docs/sub/"
                                         << "docs/" << QStringList{};
    QTest::newRow("onto itself") << "docs/"
                                 << "docs/" << QStringList{};
    QTest::newRow("onto its sub-folder") << "docs/"
                                         << "docs/sub/" << QStringList{};
    QTest::newRow("the root") << ""
                              << "docs2/" << QStringList{};
    QTest::newRow("onto the root") << "docs/sub/"
                                   << "" << QStringList{"docs/", "docs/a.txt", "sub/", "sub/b.txt"};
    QTest::newRow("onto a sibling") << "docs/"
                                    << "docs2/"
                                    << QStringList{"docs2/docs/", "docs2/docs/a.txt",
                                                   "docs2/docs/sub/", "docs2/docs/sub/b.txt"};
}

void tst_MainWindow_Edit::treeNodeOntoTreeNode()
{
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    QFETCH(QStringList, moved);
    TOpenWindow w(WriteZip("treedrag.zip", Folders()));
    const QStringList before = w.Names();
    w.Tree().SelectFolder(dragged);
    const QPoint at = w.NodePoint(target);
    // Starts as false, so the handler has to set it to true for the check to pass.
    bool accept = false;
    w.Form.FolderTreeDragOver(&w.Tree(), at, accept);
    QVERIFY(accept); // every node is a folder: the rules of the drop decide
    // The handler is called directly with the tree as both target and source, as for a drag within
    // it. What is dragged is the selected folder.
    w.Tree().OnDragDrop(&w.Tree(), &w.Tree(), at);
    if (moved.isEmpty()) {
        QCOMPARE(w.Names(), before);
        return;
    }
    QStringList docs;
    // Leaves out the three entries that no row moves: docs2/, docs2/c.txt and readme.txt. The test
    // is for "docs2/c" and not "docs2/", because docs2/docs/ and its contents must remain in the
    // list when docs lands there.
    for (const QString &name : w.Names())
        if (!name.startsWith("docs2/c") && name != "docs2/" && name != "readme.txt")
            docs << name;
    QCOMPARE(docs, moved);
    // The moved folder is selected at its new place. For docs/sub/ onto the root, chopping the
    // slash and taking the last part gives "sub", so the result is "" + "sub" + "/". For docs/
    // onto docs2/ it is docs2/docs/.
    QCOMPARE(w.Tree().SelectedFolder(), target + QFileInfo(dragged.chopped(1)).fileName() + "/");
    QVERIFY(w.Tree().isVisible() && w.List().isVisible());
    QVERIFY(w.Prompts.captionsAsked.isEmpty());
    QVERIFY(w.PassesUnzipTest());
}

// An empty after means no change. Rows that cannot move are skipped one by one and do not stop the
// rest: docs cannot go into docs/sub/, yet readme.txt, dropped along with it, does. A selected
// ".." is passed over in the same way.
void tst_MainWindow_Edit::listRowsOntoATreeNode_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("after");
    const QStringList unchanged;
    QTest::newRow("file and folder rows onto their own node")
        << "docs/" << QStringList{"a.txt", "sub"} << "docs/" << unchanged;
    QTest::newRow("a folder row onto its own node")
        << "" << QStringList{"docs"} << "docs/" << unchanged;
    QTest::newRow("a folder row onto its sub-folder, skipped; the file moves")
        << "" << QStringList{"docs", "readme.txt"} << "docs/sub/"
        << QStringList{"docs/",  "docs/a.txt", "docs/sub/", "docs/sub/b.txt", "docs/sub/readme.txt",
                       "docs2/", "docs2/c.txt"};
    QTest::newRow("rows and .. into another folder")
        << "docs/" << QStringList{"..", "a.txt", "sub"} << "docs2/"
        << QStringList{"docs/",      "docs2/",          "docs2/a.txt", "docs2/c.txt",
                       "docs2/sub/", "docs2/sub/b.txt", "readme.txt"};
    QTest::newRow("onto the root")
        << "docs/" << QStringList{"a.txt"} << ""
        << QStringList{"a.txt",  "docs/",       "docs/sub/", "docs/sub/b.txt",
                       "docs2/", "docs2/c.txt", "readme.txt"};
}

void tst_MainWindow_Edit::listRowsOntoATreeNode()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, rows);
    QFETCH(QString, target);
    QFETCH(QStringList, after);
    TOpenWindow w(WriteZip("rowstree.zip", Folders()));
    const QStringList before = w.Names();
    w.SelectRows(folder, rows);
    const QPoint at = w.NodePoint(target);
    bool accept = false;
    w.Form.FolderTreeDragOver(&w.List(), at, accept);
    QVERIFY(accept);
    // The list is named as the source this time, so its selected rows are moved and not the tree's
    // selected folder.
    w.Tree().OnDragDrop(&w.Tree(), &w.List(), at);
    QCOMPARE(w.Names(), after.isEmpty() ? before : after);
    QCOMPARE(w.List().FilterFolder(), folder); // the list keeps showing its folder
    QVERIFY(w.Prompts.captionsAsked.isEmpty());
    QVERIFY(w.PassesUnzipTest());
}

// A ".." row as the target means the parent of the folder shown: b.txt dropped on it in docs/sub/
// becomes docs/b.txt, and sub dropped on it in docs/ goes to the root. docs/sub/ keeps its own
// entry after losing its last file.
void tst_MainWindow_Edit::listRowsOntoAFolderRow_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("top level rows onto a folder row, the target itself skipped")
        << "" << QStringList{"docs2", "readme.txt", "docs"} << "docs"
        << QStringList{"docs/",           "docs/a.txt", "docs/docs2/",   "docs/docs2/c.txt",
                       "docs/readme.txt", "docs/sub/",  "docs/sub/b.txt"};
    QTest::newRow("a file row onto ..")
        << "docs/sub/" << QStringList{"b.txt"} << ".."
        << QStringList{"docs/",  "docs/a.txt",  "docs/b.txt", "docs/sub/",
                       "docs2/", "docs2/c.txt", "readme.txt"};
    QTest::newRow("a folder row onto .., .. itself selected")
        << "docs/" << QStringList{"..", "sub"} << ".."
        << QStringList{"docs/",      "docs/a.txt", "docs2/",   "docs2/c.txt",
                       "readme.txt", "sub/",       "sub/b.txt"};
    QTest::newRow("a file row onto a folder row below the top")
        << "docs/" << QStringList{"a.txt"} << "sub"
        << QStringList{"docs/",  "docs/sub/",   "docs/sub/a.txt", "docs/sub/b.txt",
                       "docs2/", "docs2/c.txt", "readme.txt"};
}

void tst_MainWindow_Edit::listRowsOntoAFolderRow()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, rows);
    QFETCH(QString, target);
    QFETCH(QStringList, after);
    TOpenWindow w(WriteZip("rowsrow.zip", Folders()));
    w.SelectRows(folder, rows);
    const QPoint at = w.RowPoint(target);
    bool accept = false;
    w.Form.EntryListDragOver(&w.List(), at, accept);
    QVERIFY(accept);
    w.List().OnDragDrop(&w.List(), &w.List(), at);
    QCOMPARE(w.Names(), after);
    QCOMPARE(w.List().FilterFolder(), folder);
    // The moved rows have left the folder being shown, so the selection passes to the target,
    // which may also be "..".
    QCOMPARE(w.SelectedCaptions(), QStringList{target}); // the row that received them
    QVERIFY(w.Prompts.captionsAsked.isEmpty());
    QVERIFY(w.PassesUnzipTest());
}

void tst_MainWindow_Edit::dropsRefusedOnFileRowsAndReadOnlyArchives()
{
    {
        TOpenWindow w(WriteZip("filerow.zip", Folders()));
        w.SelectRows("", {"docs"});
        // Starts as true, so a handler that left the value alone would fail the check.
        bool accept = true;
        w.Form.EntryListDragOver(&w.List(), w.RowPoint("readme.txt"), accept);
        QVERIFY(!accept);
        w.Form.EntryListDragOver(&w.Tree(), w.RowPoint("docs2"), accept);
        QVERIFY(!accept); // the list takes rows of its own only
    }
    const QString locked = WriteZip("locked.zip", Folders());
    // The permission is taken away before the window opens the archive. The ReadOnly check below
    // confirms that the archive noticed, so the refusals that follow are tested in the right
    // state.
    QVERIFY(::chmod(locked.toLocal8Bit().constData(), 0444) == 0);
    TOpenWindow w(locked);
    QVERIFY(w.Form.Archive->ReadOnly());
    w.SelectRows("", {"readme.txt", "docs"});
    bool accept = true;
    // docs2 is a folder row and would take these rows in a writable archive, so the refusal comes
    // from the archive and not from the target.
    w.Form.EntryListDragOver(&w.List(), w.RowPoint("docs2"), accept);
    QVERIFY(!accept);
    w.Form.FolderTreeDragOver(&w.List(), w.NodePoint("docs2/"), accept);
    QVERIFY(!accept);
    // For a drag from the tree the selected folder is what moves, so a folder that could go to
    // docs2/ is selected first.
    w.Tree().SelectFolder("docs/");
    w.Form.FolderTreeDragOver(&w.Tree(), w.NodePoint("docs2/"), accept);
    QVERIFY(!accept);
}

void tst_MainWindow_Edit::dropOntoATakenNameShowsTheErrorAfterRestoring()
{
    QList<TFixtureEntry> entries = Folders();
    // The name that readme.txt would get in docs2/ is already in use.
    entries.append(TFixtureEntry{"docs2/readme.txt", "taken"});
    TOpenWindow w(WriteZip("taken.zip", entries));
    const QStringList before = w.Names();
    w.SelectRows("", {"readme.txt"});
    w.List().OnDragDrop(&w.List(), &w.List(), w.RowPoint("docs2"));
    // The error appears once, and afterwards the archive, the rows and both views are as they
    // were, except that the target row is now the selected one.
    QCOMPARE(w.Prompts.textsAsked, QStringList{"Il file esiste già dentro lo zip!"});
    QCOMPARE(w.Names(), before);
    QCOMPARE(w.Captions(), (QStringList{"docs", "docs2", "readme.txt"}));
    QCOMPARE(w.SelectedCaptions(), QStringList{"docs2"});
    QVERIFY(w.List().isVisible() && w.Tree().isVisible());
    QVERIFY(w.PassesUnzipTest());
}

void tst_MainWindow_Edit::realDropEventMovesRows()
{
    TOpenWindow w(WriteZip("events.zip", Folders()));
    w.SelectRows("", {"readme.txt"});
    // The events only borrow the mime data, so it is owned here and must outlive all the drops.
    // The same object serves the later drop of c.txt, although it was made while readme.txt was
    // selected: what moves is the list's selection at the time of the drop.
    const std::unique_ptr<QMimeData> data(NewViewDragData(&w.List()));
    // Sends the events in the order in which Qt delivers a real drag: enter, move, drop. They go
    // to the viewport because that is where an item view receives them, and Pos is in its
    // coordinates. The result is true only if both the move and the drop were accepted.
    auto drop = [&](QWidget *Viewport, QPoint Pos) {
        QDragEnterEvent enter(Pos, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(Viewport, &enter);
        QDragMoveEvent move(Pos, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(Viewport, &move);
        QDropEvent dropped(Pos, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(Viewport, &dropped);
        return move.isAccepted() && dropped.isAccepted();
    };
    // Over a file row the list refuses the drop; over a folder row of the list it moves.
    QVERIFY(!drop(w.List().ItemView()->viewport(), w.RowPoint("readme.txt")));
    QVERIFY(w.Names().contains("readme.txt"));
    // No new selection is made: the refused drop must have left readme.txt selected for this one
    // to move it.
    QVERIFY(drop(w.List().ItemView()->viewport(), w.RowPoint("docs2")));
    QVERIFY(w.Names().contains("docs2/readme.txt"));
    // And a row dropped on a tree node moves there.
    w.SelectRows("docs2/", {"c.txt"});
    QVERIFY(drop(w.Tree().viewport(), w.NodePoint("docs/sub/")));
    QVERIFY(w.Names().contains("docs/sub/c.txt"));
    QVERIFY(w.PassesUnzipTest());
}

// Another program changes the archive while the window shows it: the window's next change is
// made to the archive as it is now, and the views show what the archive holds then.
void tst_MainWindow_Edit::changeReadsWhatAnotherProgramWroteFirst()
{
    TOpenWindow w(WriteZip("shared.zip", {{"readme.txt", "read me"}, {"zeta.txt", "z"}}));
    // Opens the same file through a second archive object that lives only for this call, so the
    // other program is finished before the window goes on.
    const auto otherProgram = [&](const std::function<void(TZipArchive &)> &Change) {
        TZipArchive other;
        other.Open(w.Archive.toStdString());
        Change(other);
    };
    otherProgram([](TZipArchive &Other) {
        TMemoryStream data(std::string("from elsewhere"));
        Other.Entries().AddStream("other.txt", 0x20, data, Now());
    });
    QCOMPARE(w.Row("other.txt"), -1); // nothing is read until the window changes the archive

    const QString stored = QString::fromStdString(ToArchiveName(Path("src/").toStdString()));
    w.Prompts.fileNames = {WriteSource("src/mine.txt", "mine")};
    w.Form.AddFilesAction->trigger();
    QVERIFY(w.Prompts.captionsAsked.isEmpty());
    // other.txt is the one that matters: a window that rewrote the archive from the entries it
    // read at the start would lose it.
    for (const QString name : {"readme.txt", "zeta.txt", "other.txt"})
        QVERIFY2(w.Names().contains(name), qPrintable(name));
    QVERIFY(w.Names().contains(stored + "mine.txt"));
    // Goes to the root first, because other.txt can have a row only in the folder where it lies.
    w.Form.ShowFolder("");
    QVERIFY(w.Row("other.txt") >= 0);
    QVERIFY(w.PassesUnzipTest());

    // The row deleted here is gone already: nothing else goes in its place, and the list shows
    // the archive as the other program left it.
    w.SelectRows("", {"readme.txt"});
    otherProgram([](TZipArchive &Other) {
        // Remove takes positions and not names. Once readme.txt is gone the entries after it move
        // up, so a position remembered by the window would point at a different entry.
        std::vector<int> readme{Other.Entries().IndexOf("readme.txt")};
        Other.Remove(readme);
    });
    w.Prompts.answers = {QMessageBox::Yes};
    w.List().setFocus();
    w.Form.DeleteSelectedAction->trigger();
    QCOMPARE(w.Prompts.captionsAsked, QStringList{"Elimina files"}); // and no error box
    QVERIFY(!w.Names().contains("readme.txt"));
    // These two are what a delete by an outdated position would have hit.
    for (const QString name : {"zeta.txt", "other.txt"})
        QVERIFY2(w.Names().contains(name), qPrintable(name));
    QCOMPARE(w.Row("readme.txt"), -1);
    QVERIFY(w.Row("zeta.txt") >= 0);
    // A fresh read of the file must count as many entries as the window's own archive object, so
    // what the window holds in memory matches the disk.
    TZipArchive check;
    check.Open(w.Archive.toStdString());
    QCOMPARE(check.Entries().Count(), w.Form.Archive->Entries().Count());
    QVERIFY(w.PassesUnzipTest());
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(tst_MainWindow_Edit)
#include "tst_MainWindow_Edit.moc"
