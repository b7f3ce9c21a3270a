// Viewing and extracting in the main window, on the real engine, views and files; the answers
// to the dialogs and the programs that would open a file are handed in.
#include "ArchiveTest.h"
#include "ScriptedPrompts.h"
#include "ui/MainWindow.h"
#include "ui/OverwriteDialog.h"
#include "views/Messages.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace {

// Answers every overwrite question through the real window, pressing one of its buttons.
class TOverwriteDialogPrompts : public TScriptedPrompts
{
public:
    // Object name of the button to press, such as "yesToAllButton". It must name a button the
    // overwrite window really has, because the lookup result is clicked without a check.
    QString button;

    QStringList sizesShown; // each question's sizes, "existing -> entry"

    // Runs the real modal window and presses its button from inside. The click has to be queued
    // before the window opens, since the last line does not return until the window is closed. The
    // scripted overwriteAnswers play no part here, because this override does not go through the
    // base class.
    TOverwriteAction AskOverwrite(QWidget *Parent, const QString &FileName, qint64 EntrySize,
                                  const QDateTime &EntryModified) override
    {
        // Recorded by hand because the base class's version is bypassed; the tests count the
        // questions from this list.
        overwriteAsked.append(FileName);
        // A zero timer fires at the next turn of an event loop, which here is the one the modal
        // window runs. By then the window is up and its labels are filled.
        QTimer::singleShot(0, [this] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *form = qobject_cast<TOverwriteDialog *>(window);
                    form && form->isVisible()) {
                    // The sizes are read before the click, because the click ends the question and
                    // the window goes away with it.
                    sizesShown << form->ExistingSizeLabel->text() + " -> "
                                      + form->EntrySizeLabel->text();
                    form->findChild<QPushButton *>(button)->click();
                }
        });
        return TDialogPrompts().AskOverwrite(Parent, FileName, EntrySize, EntryModified);
    }
};

// Finds a row by caption and kind together, because a file and a folder can share a caption: the
// archive with an entry "evil/.." shows a file row ".." besides the folder row that leads up.
// Returns -1 when there is no such row.
int RowOf(const TZipListView &List, const QString &Caption, bool Folder)
{
    for (int row = 0; row < List.ItemCount(); ++row)
        if (List.ItemCaption(row) == Caption && List.IsFolderRow(row) == Folder)
            return row;
    return -1;
}

// Makes the selection exactly Rows, each given as caption and whether it is a folder. The captions
// must be in the folder the list shows at that moment, so callers move to the folder first.
void Select(TZipListView &List, const QList<QPair<QString, bool>> &Rows)
{
    List.ClearSelection();
    for (const auto &[caption, folder] : Rows) {
        const int row = RowOf(List, caption, folder);
        // A failed check leaves this helper, not the test that called it. The failure is still
        // recorded, and the test goes on with the rows selected so far.
        QVERIFY2(row >= 0, qPrintable(caption));
        List.SetItemSelected(row, true);
    }
}

// Every file and folder below Root, relative, folders with a trailing separator.
QStringList Tree(const QString &Root)
{
    QStringList items;
    // Hidden and system items are listed too, so a stray file cannot go unnoticed in a comparison.
    // Links are listed but not followed, as FollowSymlinks is not given.
    QDirIterator it(Root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        // For Root "/t/out" the folder "/t/out/a/b" becomes "a/b/" and the file "/t/out/a/top.txt"
        // becomes "a/top.txt". The slash is what tells an empty folder from a file.
        items << QDir(Root).relativeFilePath(info.filePath()) + (info.isDir() ? "/" : "");
    }
    // The iterator promises no order, and the callers compare whole lists, so the order has to be
    // fixed here.
    items.sort();
    return items;
}

// Tree, with each file's content after '=' ("a/b.txt=text").
QStringList TreeWithContents(const QString &Root)
{
    // The order is that of the bare names. Adding "=text" can change it: "n" sorts before "n2",
    // but "n2=" sorts before "n=" because '2' comes before '='. A caller that compares sorted
    // lists must therefore sort the result again.
    QStringList items = Tree(Root);
    for (QString &item : items)
        if (!item.endsWith('/')) {
            // A file that cannot be opened keeps its bare name, without '=', so it differs from an
            // empty file, which becomes "name=".
            QFile file(Root + "/" + item);
            if (file.open(QIODevice::ReadOnly))
                item += "=" + QString::fromUtf8(file.readAll());
        }
    return items;
}

} // namespace

// The tests share one pattern: write an archive, queue the answers in a prompts object, trigger
// the window's actions, then compare the files on disk, the status text and the questions the
// prompts recorded. Files are addressed through Path(), and windows are never given real user
// input.
class tst_MainWindow_Extract : public TArchiveTest
{
    Q_OBJECT

private slots:
    void folderRowsMoveThroughTheFolders();
    void openHandsATemporaryCopyOver_data();
    void openHandsATemporaryCopyOver();
    void saveSelectedFileAsAsksOnceBeforeOverwriting();
    void saveAndExtractSelectedSwitchToEachOther();
    void extractSelectedFolderRowWritesItsSubTree();
    void overwriteAnswersPersistWithinOneCommand_data();
    void overwriteAnswersPersistWithinOneCommand();
    void extractSelectedVisitsTheRowsSelectedAtItsStart();
    void browseStartsOnTheFolderChosenLast();
    void hostileNamesStayInsideTheChosenFolder();
    void extractsWhatZipWroteByteForByte();
    void commandsWithNothingToDoSayWhy_data();
    void commandsWithNothingToDoSayWhy();
    void extractionSaysHowManyFilesWentWhere_data();
    void extractionSaysHowManyFilesWentWhere();
    void missingTemporaryFolderIsToldInItalian();
    void extractDialogChoicesDriveTheExtraction_data();
    void extractDialogChoicesDriveTheExtraction();
    void extractDialogOffersTheRunsFoldersAndLastChoices();

private:
    // Creates missing parents as well, so "box/out" works in one call, and an existing folder is
    // left as it is.
    QString MakeFolder(const QString &Name)
    {
        QDir().mkpath(Path(Name));
        return Path(Name);
    }
    // Four files and four folders, with one folder that holds nothing. Several tests count on
    // these numbers, such as "4 file estratti in" and the 8 items after Extract all, so an added
    // entry changes their expectations.
    static QList<TFixtureEntry> DeepTree()
    {
        return {{"a/", ""},
                {"a/b/", ""},
                {"a/b/c/", ""},
                {"a/b/c/deep.txt", "deep down"},
                {"a/b/mid.txt", "middle"},
                {"a/empty/", ""},
                {"a/top.txt", "top of a"},
                {"Notes.txt", "notes"}};
    }
    // Opens Archive in a new window that asks Prompts.
    std::unique_ptr<TMainWindow> OpenWindow(TScriptedPrompts &Prompts, const QString &Archive)
    {
        // The window keeps asking Prompts after this returns, so the prompts must outlive it. The
        // tests ensure this by declaring the prompts before the window.
        auto form = std::make_unique<TMainWindow>(&Prompts);
        // Put in front so that the open dialog gets the archive and names queued earlier stay for
        // later dialogs.
        Prompts.fileNames.prepend(Archive);
        form->OpenArchiveAction->trigger();
        return form;
    }
};

void tst_MainWindow_Extract::folderRowsMoveThroughTheFolders()
{
    TScriptedPrompts prompts;
    auto form = OpenWindow(prompts, WriteZip("deep.zip", DeepTree()));
    // The window is shown and made active because the checks below ask for the focus widget, which
    // exists only in an active window.
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    TZipListView &list = *form->EntryList;
    // The list and the tree show the folder independently, so both are compared after each move. A
    // failed comparison leaves the lambda only, and the test continues.
    auto at = [&](const QString &Folder) {
        QCOMPARE(list.FilterFolder(), Folder);
        QCOMPARE(form->FolderTree->SelectedFolder(), Folder);
    };

    // Enter on a folder row enters it and focuses the first row of the new listing.
    Select(list, {{"a", true}});
    list.ItemView()->setFocus();
    QTest::keyClick(list.ItemView(), Qt::Key_Return);
    at("a/");
    QCOMPARE(list.FocusedRow(), 0);
    QCOMPARE(list.ItemCaption(0), QString(".."));
    // The focus sits on a widget inside the list, so the check asks for a descendant and not for
    // the list itself.
    QVERIFY(list.isAncestorOf(QApplication::focusWidget()));

    // A double click and the context menu's "&Apri" do the same.
    Select(list, {{"b", true}});
    // The rectangle of the row's first column, in the coordinates of the viewport. That is why the
    // double click below goes to the viewport and not to the view.
    const QRect rowRect =
        list.ItemView()->visualRect(list.ItemView()->model()->index(RowOf(list, "b", true), 0));
    QTest::mouseDClick(list.ItemView()->viewport(), Qt::LeftButton, {}, rowRect.center());
    at("a/b/");
    Select(list, {{"c", true}});
    form->ListOpenAction->trigger();
    at("a/b/c/");

    // ".." three levels deep shows the folder two levels deep, then one, then the top level.
    for (const char *parent : {"a/b/", "a/", ""}) {
        // Starting in "a/b/c/", the three rounds end in "a/b/", "a/" and "". Each new listing has
        // its own ".." row until the top, so the row is looked up afresh every time.
        Select(list, {{"..", true}});
        form->ListOpenAction->trigger();
        at(parent);
        QCOMPARE(list.FocusedRow(), 0);
    }

    // Backspace goes up as ".." does, and stays at the top level.
    form->FolderTree->SelectFolder("a/b/");
    // The keys are sent to the list's inner view, so the focus is put back there after the tree
    // was used to change the folder.
    list.ItemView()->setFocus();
    // From "a/b/" the first press leads to "a/" and the second to the top level. The third finds
    // no parent and must leave the listing alone.
    for (const char *parent : {"a/", "", ""}) {
        QTest::keyClick(list.ItemView(), Qt::Key_Backspace);
        at(parent);
    }
    // Moving through folders must neither show a message nor hand anything to another program.
    QVERIFY(prompts.captionsAsked.isEmpty());
    QVERIFY(prompts.documentsOpened.isEmpty());
}

// Open (the list's Enter, double click, "&Apri", "&Visualizza") and Notepad hand a copy of the
// entry to another program; a refused hand-over leaves no copy.
void tst_MainWindow_Extract::openHandsATemporaryCopyOver_data()
{
    // The object name of the action to trigger; the test finds it with findChild, so renaming an
    // action in the window breaks the row.
    QTest::addColumn<QString>("command");
    // Whether the other program takes the file. False stands for a hand-over that fails.
    QTest::addColumn<bool>("accepted");
    QTest::newRow("open") << "listOpenAction" << true;
    QTest::newRow("refused") << "viewButton" << false;
    QTest::newRow("notepad") << "listTextEditorAction" << true;
}

void tst_MainWindow_Extract::openHandsATemporaryCopyOver()
{
    QFETCH(QString, command);
    QFETCH(bool, accepted);
    TScriptedPrompts prompts;
    prompts.openAnswers = {accepted};
    // Declared outside the block below because the paths are needed once more after the window is
    // destroyed.
    QString copy, folder;
    {
        // The window lives in this block only, so that its end can be checked as part of the test.
        auto form = OpenWindow(prompts, WriteZip("deep.zip", DeepTree()));
        TZipListView &list = *form->EntryList;
        form->FolderTree->SelectFolder("a/b/");
        Select(list, {{"mid.txt", false}});
        form->findChild<QAction *>(command)->trigger();

        // The copy keeps the entry's last name, without "a/b/", and lies directly in the window's
        // own folder.
        folder = form->TempCopyFolder();
        copy = folder + "/mid.txt";
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        // The folder must be open to its owner alone, as it holds the contents of the user's
        // archive. The mask drops the file type bits, which st_mode carries along with the
        // permissions.
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        // Notepad asks for an editor by its own prompt, while the other commands go to the program
        // registered for the document. Each must use its own way, so the first case also checks
        // that no document was opened.
        if (command == "listTextEditorAction") {
            QCOMPARE(prompts.editorFiles, QStringList{copy});
            QVERIFY(prompts.documentsOpened.isEmpty());
        } else {
            QCOMPARE(prompts.documentsOpened, QStringList{copy});
        }
        if (accepted) {
            QVERIFY(prompts.captionsAsked.isEmpty());
            QCOMPARE(ReadFile(copy), QByteArray("middle"));
            QCOMPARE(form->TempFiles, QStringList{copy});
            // Opening it again refreshes the program's own copy without a question.
            QVERIFY(WriteFile(copy, "edited"));
            // The copy was changed to "edited" just before, so finding "middle" again proves that
            // the entry was extracted a second time. TempFiles must still name the copy once, not
            // twice.
            form->findChild<QAction *>(command)->trigger();
            QVERIFY(prompts.overwriteAsked.isEmpty());
            QCOMPARE(ReadFile(copy), QByteArray("middle"));
            QCOMPARE(form->TempFiles, QStringList{copy});
        } else {
            // A refusal gives exactly one warning, and the copy that no program will read is
            // removed at once, from the disk and from TempFiles.
            QCOMPARE(prompts.captionsAsked, QStringList{"Stop"});
            QCOMPARE(prompts.textsAsked, QStringList{"Impossibile eseguire il file selezionato!"});
            QCOMPARE(prompts.iconsAsked, QList<QMessageBox::Icon>{QMessageBox::Warning});
            QVERIFY(!QFile::exists(copy));
            QVERIFY(form->TempFiles.isEmpty());
        }
        QCOMPARE(form->ProgressBar->value(), 0);
        // Refreshing the copy without a question must not leave an overwriting mode behind, or a
        // later extraction by the user would replace files unasked.
        QCOMPARE(form->Archive->OverwriteAction(), oaSkip);
    }
    // The copies and their folder go with the window.
    QVERIFY(!QFile::exists(copy));
    // The folder was mode 0700 and private to this window, so nothing else would remove it.
    QVERIFY(!QFileInfo::exists(folder));
}

void tst_MainWindow_Extract::saveSelectedFileAsAsksOnceBeforeOverwriting()
{
    const QString target = Path("saved.txt");
    QVERIFY(WriteFile(target, "old"));
    TScriptedPrompts prompts;
    prompts.overwriteAnswers = {oaSkip}; // a second question would keep the old file
    auto form = OpenWindow(prompts, WriteZip("deep.zip", DeepTree()));
    form->FolderTree->SelectFolder("a/");
    Select(*form->EntryList, {{"top.txt", false}});
    // Set after OpenWindow has used up the archive's name, so the next file dialog, the one for
    // saving, gets the target.
    prompts.fileNames = {target};
    form->SaveSelectedAsAction->trigger();

    // The save dialog is the one question about the existing file.
    QCOMPARE(prompts.dialogsShown.last().Name, QString("saveFileDialog"));
    QCOMPARE(prompts.dialogsShown.last().FileName, QString("top.txt"));
    // The save dialog was told to confirm an existing file itself, which is why the engine must
    // not ask about it again.
    QVERIFY(prompts.dialogsShown.last().ConfirmOverwrite);
    QVERIFY(prompts.overwriteAsked.isEmpty());
    // With the scripted oaSkip waiting, a second question would have left "old" here. The new
    // content shows that the answer was never used.
    QCOMPARE(ReadFile(target), QByteArray("top of a"));
    QCOMPARE(form->Archive->OverwriteAction(), oaSkip);
    QCOMPARE(form->ProgressBar->value(), 0);
}

void tst_MainWindow_Extract::saveAndExtractSelectedSwitchToEachOther()
{
    TScriptedPrompts prompts;
    auto form = OpenWindow(prompts, WriteZip("deep.zip", DeepTree()));
    TZipListView &list = *form->EntryList;
    // Opening the archive has already shown a dialog, so the checks below count from here and not
    // from zero.
    const int shown = prompts.dialogsShown.size();

    // Exactly one file row: Extract selected shows the save dialog instead of the folder dialog.
    Select(list, {{"Notes.txt", false}});
    // Nothing is extracted in this test, since no file or folder answers are queued; it looks only
    // at which dialog comes up.
    form->ExtractButton->trigger();
    QCOMPARE(prompts.dialogsShown.size(), shown + 1);
    QCOMPARE(prompts.dialogsShown.last().Name, QString("saveFileDialog"));
    QVERIFY(prompts.browseCaptions.isEmpty());

    // A folder row, or two rows: Save selected file as asks for a folder.
    Select(list, {{"a", true}});
    form->ListSaveSelectedAsAction->trigger();
    Select(list, {{"a", true}, {"Notes.txt", false}});
    form->SaveSelectedAsAction->trigger();
    // The count has not moved since the file row, so neither command with a folder row or two rows
    // showed a save dialog.
    QCOMPARE(prompts.dialogsShown.size(), shown + 1);
    QCOMPARE(prompts.browseCaptions, QStringList(2, "Seleziona Cartella dove estrarre i files"));

    // Without a selection neither command asks anything.
    list.ClearSelection();
    form->ExtractSelectedAction->trigger();
    form->SaveSelectedAsAction->trigger();
    QCOMPARE(prompts.dialogsShown.size(), shown + 1);
    QCOMPARE(prompts.browseCaptions.size(), 2);
}

void tst_MainWindow_Extract::extractSelectedFolderRowWritesItsSubTree()
{
    const QString out = MakeFolder("out");
    TScriptedPrompts prompts;
    prompts.folders = {out};
    auto form = OpenWindow(prompts, WriteZip("deep.zip", DeepTree()));
    Select(*form->EntryList, {{"a", true}});
    form->ExtractButton->trigger();

    // "Notes.txt" is missing because it lies outside "a/", while "a/empty/" is there although no
    // file needs it: folder entries are extracted for their own sake.
    QCOMPARE(Tree(out), (QStringList{"a/", "a/b/", "a/b/c/", "a/b/c/deep.txt", "a/b/mid.txt",
                                     "a/empty/", "a/top.txt"}));
    QCOMPARE(ReadFile(out + "/a/b/c/deep.txt"), QByteArray("deep down"));
    QCOMPARE(ReadFile(out + "/a/top.txt"), QByteArray("top of a"));

    // One level down, a folder row comes out under its own name only, beside the file rows.
    const QString out2 = MakeFolder("out2");
    prompts.folders = {out2};
    form->FolderTree->SelectFolder("a/");
    // ".." is selected as well and must add nothing. If it counted as a folder row, files from the
    // parent folder such as "Notes.txt" would appear in the result.
    Select(*form->EntryList, {{"..", true}, {"b", true}, {"top.txt", false}});
    form->ListExtractSelectedAction->trigger();
    // The names are relative to the folder shown: "a/b/c/deep.txt" becomes "b/c/deep.txt" and
    // "a/top.txt" becomes "top.txt".
    QCOMPARE(Tree(out2), (QStringList{"b/", "b/c/", "b/c/deep.txt", "b/mid.txt", "top.txt"}));

    // The rows belong to the folder the list shows even when the tree selects nothing (as
    // after adding files).
    const QString out3 = MakeFolder("out3");
    prompts.folders = {out3};
    {
        // With its signals blocked, the tree loses its selection without the window hearing of it,
        // so the list goes on showing "a/".
        const QSignalBlocker quiet(form->FolderTree);
        form->FolderTree->clearSelection();
    }
    // These two checks confirm the starting state: without them the extraction below could pass
    // for the wrong reason, with tree and list still in step.
    QCOMPARE(form->FolderTree->SelectedFolder(), QString());
    QCOMPARE(form->EntryList->FilterFolder(), QString("a/"));
    Select(*form->EntryList, {{"b", true}});
    form->ListExtractSelectedAction->trigger();
    // The prefix "a/" is stripped as before, which shows that it was taken from the list's folder
    // and not from the tree's empty selection.
    QCOMPARE(Tree(out3), (QStringList{"b/", "b/c/", "b/c/deep.txt", "b/mid.txt"}));
    QVERIFY(prompts.captionsAsked.isEmpty());
    QVERIFY(!form->ExtractingSelected);
    QCOMPARE(form->ProgressBar->value(), 0);
}

// Three existing files and a new one, all selected: how often the question comes and what it
// leaves, answered through the real overwrite window.
void tst_MainWindow_Extract::overwriteAnswersPersistWithinOneCommand_data()
{
    QTest::addColumn<QString>("button");
    // Questions in the first run. Three files stand in the way, so an answer for one file is asked
    // for 3 times, and an answer that covers the rest of the command only once.
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("overwritten");
    QTest::addColumn<bool>("renamed"); // the new files went beside the old ones
    QTest::newRow("&Si") << "yesButton" << 3 << true << false;
    QTest::newRow("Si &tutti") << "yesToAllButton" << 1 << true << false;
    QTest::newRow("&No") << "noButton" << 3 << false << false;
    QTest::newRow("N&o tutti") << "noToAllButton" << 1 << false << false;
    QTest::newRow("Rinomina") << "renameButton" << 3 << false << true;
    // Cancel gives the same result as "N&o tutti": the existing files are kept and no more
    // questions come, yet the new "n.txt" is still written.
    QTest::newRow("&Annulla") << "cancelButton" << 1 << false << false;
}

void tst_MainWindow_Extract::overwriteAnswersPersistWithinOneCommand()
{
    QFETCH(QString, button);
    QFETCH(int, asked);
    QFETCH(bool, overwritten);
    QFETCH(bool, renamed);
    const QString out = MakeFolder("out");
    for (const char *name : {"f1.txt", "f2.txt", "f3.txt"})
        QVERIFY(WriteFile(out + "/" + name, "old"));
    TOverwriteDialogPrompts prompts;
    prompts.button = button;
    // Two folders, because the command runs a second time at the end of the test.
    prompts.folders = {out, out};
    auto form = OpenWindow(prompts, WriteZip("four.zip", {{"f1.txt", "new 1"},
                                                          {"f2.txt", "new 2"},
                                                          {"f3.txt", "new 3"},
                                                          {"n.txt", "fresh"}}));
    Select(*form->EntryList,
           {{"f1.txt", false}, {"f2.txt", false}, {"f3.txt", false}, {"n.txt", false}});
    form->ExtractSelectedAction->trigger();

    QCOMPARE(prompts.overwriteAsked.size(), asked);
    QCOMPARE(prompts.overwriteAsked.first(), out + "/f1.txt");
    // The question shows the file on disk and the entry that would replace it.
    QCOMPARE(prompts.sizesShown, QStringList(asked, "3 byte -> 5 byte"));
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(ReadFile(out + QString("/f%1.txt").arg(i)),
                 overwritten ? QString("new %1").arg(i).toUtf8() : QByteArray("old"));
        // The new file takes the first free name beside the old one, such as "f1 (2).txt", and
        // only when renaming was the answer.
        QCOMPARE(QFile::exists(out + QString("/f%1 (2).txt").arg(i)), renamed);
        if (renamed)
            QCOMPARE(ReadFile(out + QString("/f%1 (2).txt").arg(i)), QString("new %1").arg(i));
    }
    QCOMPARE(ReadFile(out + "/n.txt"), QByteArray("fresh"));
    // Overwritten and renamed files both count as extracted: 3 and "n.txt" make 4. When the old
    // files are kept, "n.txt" alone makes 1.
    QCOMPARE(form->StatusText(1), ExtractedMessage(overwritten || renamed ? 4 : 1, out));
    // The answer ends with the command: the next one asks again.
    QCOMPARE(form->Archive->OverwriteAction(), oaSkip);
    QVERIFY(!form->ExtractingSelected);
    // Emptied so that the count below belongs to the second run alone.
    prompts.overwriteAsked.clear();
    form->ExtractSelectedAction->trigger();
    // An answer for one file now comes up 4 times, for f1 to f3 and "n.txt". An answer for the
    // whole command again needs a single question, which proves that it was not kept from the
    // first run.
    QCOMPARE(prompts.overwriteAsked.size(), asked == 3 ? 4 : 1); // n.txt exists now too
    QVERIFY(prompts.captionsAsked.isEmpty());
}

void tst_MainWindow_Extract::extractSelectedVisitsTheRowsSelectedAtItsStart()
{
    const QString source = MakeFolder("src");
    MakeFolder("src/d");
    MakeFolder("src/x");
    const QByteArray big(200000, 'q'); // deflated, so the engine reports progress
    QVERIFY(WriteFile(source + "/d/one.txt", big));
    // The extra byte makes the two files differ, so the check at the end can tell that the second
    // entry was not mixed up with the first.
    QVERIFY(WriteFile(source + "/d/two.txt", big + "2"));
    QVERIFY(WriteFile(source + "/x/three.txt", "3"));
    const QString out = MakeFolder("out");
    TScriptedPrompts prompts;
    prompts.fileNames = {Path("made.zip")};
    prompts.folders = {out};
    TMainWindow form(&prompts);
    form.NewArchiveAction->trigger();
    // With source as the base folder the entries are named "d/one.txt", "d/two.txt" and
    // "x/three.txt", and the tree gets the folders "d/" and "x/".
    form.Archive->AddFilesAndFolders({(source + "/d").toStdString(), (source + "/x").toStdString()},
                                     source.toStdString(), true);
    form.FolderTree->SelectFolder("d/");
    Select(*form.EntryList, {{"one.txt", false}, {"two.txt", false}});

    // A click in the tree while the first entry inflates shows another folder in the list.
    auto step = form.Archive->OnDecompressFile;
    form.Archive->OnDecompressFile = [&](TZipArchive *Sender, std::int64_t Current,
                                         std::int64_t Total) {
        step(Sender, Current, Total);
        // This changes the rows of the list while the command is still working through its
        // selection. A command that read the rows again between entries would miss "two.txt" or
        // pick up "three.txt".
        form.FolderTree->SelectFolder("x/");
    };
    form.ExtractSelectedAction->trigger();
    // Confirms that the handler really ran; without progress reports the test would show nothing
    // about a change in mid-command.
    QCOMPARE(form.EntryList->FilterFolder(), QString("x/"));
    QVERIFY(prompts.captionsAsked.isEmpty());
    // Both files arrive under names relative to "d/", although the list shows "x/" by the time the
    // second one is written.
    QCOMPARE(Tree(out), (QStringList{"one.txt", "two.txt"}));
    QCOMPARE(ReadFile(out + "/two.txt"), big + "2");
}

void tst_MainWindow_Extract::browseStartsOnTheFolderChosenLast()
{
    const QString first = MakeFolder("first"), second = MakeFolder("second");
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    // With no archive open, Extract all asks for no folder; with an empty one it asks and
    // extracts nothing.
    form.ExtractAllAction->trigger();
    QVERIFY(prompts.browseCaptions.isEmpty());
    prompts.fileNames = {WriteZip("empty.zip", {})};
    form.OpenArchiveAction->trigger();
    prompts.folders = {first};
    form.ExtractAllAction->trigger();
    QCOMPARE(prompts.browseCaptions, QStringList{"Seleziona cartella dove estrarre i files"});
    QVERIFY(Tree(first).isEmpty());
    QVERIFY(prompts.captionsAsked.isEmpty());

    // A cancelled choice keeps the folder chosen last; both extract commands share it.
    prompts.fileNames = {WriteZip("deep.zip", DeepTree())};
    form.OpenArchiveAction->trigger();
    Select(*form.EntryList, {{"a", true}});
    // Answers in order: Extract selected is cancelled with an empty name, then Extract all gets
    // the second folder.
    prompts.folders = {"", second};
    form.ExtractSelectedAction->trigger();
    form.ListExtractAllAction->trigger();
    // The first start is empty because nothing had been chosen yet. Then comes the first folder
    // twice: once for the command that is cancelled, and once more because the cancelling did not
    // forget it.
    QCOMPARE(prompts.browseStarts, (QStringList{"", first, first}));
    QVERIFY(Tree(first).isEmpty());
    // The four folders and four files of DeepTree.
    QCOMPARE(Tree(second).size(), 8);
    prompts.folders = {""};
    form.ExtractAllAction->trigger();
    // Even though this choice is cancelled too, it starts on the folder of the last extraction
    // that went ahead.
    QCOMPARE(prompts.browseStarts.last(), second);
    QCOMPARE(form.ProgressBar->value(), 0);
}

void tst_MainWindow_Extract::hostileNamesStayInsideTheChosenFolder()
{
    // The folder lies one level deeper than needed, so that a name climbing out of it still lands
    // inside the test's own area, where it can be looked for.
    const QString out = MakeFolder("box/out");
    const QString outside = MakeFolder("outside");
    // A link inside the destination that leads out of it: "link/x.txt" has a harmless name, but
    // writing it would put the file into the outside folder.
    QVERIFY(QFile::link(outside, out + "/link"));
    TScriptedPrompts prompts;
    prompts.folders = {out};
    auto form = OpenWindow(prompts, WriteZip("evil.zip", {{"evil/ok.txt", "fine"},
                                                          {"evil/..", "up"},
                                                          {"evil/../../escape.txt", "out"},
                                                          {"link/x.txt", "through the link"}}));
    // The rows stand for whole sub-trees, so the names with ".." are reached through the row
    // "evil" without being selected one by one.
    Select(*form->EntryList, {{"evil", true}, {"link", true}});
    form->ExtractSelectedAction->trigger();

    // The sound entry is written; the others are named in one error and written nowhere.
    QCOMPARE(ReadFile(out + "/evil/ok.txt"), QByteArray("fine"));
    QVERIFY(Tree(outside).isEmpty());
    // From the destination, "evil/../../escape.txt" goes into "evil", back out, and up once more,
    // which gives "box/escape.txt". The next check covers one level higher.
    QVERIFY(!QFile::exists(Path("box/escape.txt")));
    QVERIFY(!QFile::exists(Path("escape.txt")));
    // One message for three rejected entries: the command collects the names and reports them at
    // the end, and does not stop at the first.
    QCOMPARE(prompts.captionsAsked, QStringList{kApplicationTitle});
    QVERIFY2(prompts.textsAsked.first().startsWith("Impossibile estrarre questi elementi: "),
             qPrintable(prompts.textsAsked.first()));
    QVERIFY(prompts.textsAsked.first().endsWith(
        ": i nomi portano fuori dalla cartella di destinazione"));
    for (const char *name : {"evil/..", "evil/../../escape.txt", "link/x.txt"})
        QVERIFY2(prompts.textsAsked.first().contains(QString("\"%1\"").arg(name)),
                 qPrintable(prompts.textsAsked.first()));
    QVERIFY(!form->ExtractingSelected);
    QCOMPARE(form->Archive->OverwriteAction(), oaSkip);

    // A file row named ".." is not handed to any program.
    form->FolderTree->SelectFolder("evil/");
    // The file row is meant, which comes from the entry "evil/..", and not the folder row of the
    // same caption that leads up.
    Select(*form->EntryList, {{"..", false}});
    form->ListOpenAction->trigger();
    QVERIFY(prompts.documentsOpened.isEmpty());
    // For a single entry the wording is in the singular, unlike the collected message above.
    QCOMPARE(prompts.textsAsked.last(), QString("Impossibile estrarre \"evil/..\": il nome porta "
                                                "fuori dalla cartella di destinazione"));
}

// An archive written by Info-ZIP's zip (deflated text, a stored random block, an empty file,
// an empty folder) comes out with every byte as it went in, by Extract all and by Extract
// selected.
void tst_MainWindow_Extract::extractsWhatZipWroteByteForByte()
{
    const QString zip = QStandardPaths::findExecutable("zip");
    if (zip.isEmpty())
        QSKIP("zip is not installed");
    const QString source = MakeFolder("src/top");
    MakeFolder("src/top/sub/deeper");
    MakeFolder("src/top/nothing");
    QByteArray text;
    // 5000 similar lines compress well, so this file is sure to be stored deflated.
    for (int i = 0; i < 5000; ++i)
        text += "riga " + QByteArray::number(i) + " del file di prova\n";
    QByteArray noise(300000, Qt::Uninitialized);
    QRandomGenerator generator(7);
    // 300000 bytes are exactly 75000 numbers of 4 bytes, so no byte of the uninitialized array is
    // left unset. The fixed seed gives the same noise in each run, and noise does not compress.
    generator.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    QVERIFY(WriteFile(source + "/testo.txt", text));
    QVERIFY(WriteFile(source + "/sub/rumore.bin", noise));
    QVERIFY(WriteFile(source + "/sub/deeper/vuoto.txt", ""));
    QVERIFY(WriteFile(source + "/sub/deeper/ripetuto.txt", QByteArray(70000, 'x')));
    QProcess process;
    process.setWorkingDirectory(Path("src"));
    // Run from "src" with the relative name "top", so that the entries start with "top/". The
    // archive itself is written outside "src" and so does not show up in the expected tree.
    process.start(zip, {"-r", "-q", "-X", Path("info.zip"), "top"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);

    TScriptedPrompts prompts;
    auto form = OpenWindow(prompts, Path("info.zip"));
    int deflated = 0;
    for (int i = 0; i < form->Archive->Entries().Count(); ++i)
        deflated += form->Archive->Entries()[i]->CentralRecord.CompressionMethod == 8;
    // Makes sure that the archive really exercises inflating: the text and the run of 'x' must
    // both have been compressed, or the comparison below would prove less than it claims.
    QCOMPARE_GE(deflated, 2);

    const QString all = MakeFolder("all"), selected = MakeFolder("selected");
    // Extract all takes the first folder and Extract selected the second, so the two results are
    // checked side by side.
    prompts.folders = {all, selected};
    form->ExtractAllAction->trigger();
    Select(*form->EntryList, {{"top", true}});
    form->ExtractSelectedAction->trigger();
    QVERIFY(prompts.captionsAsked.isEmpty());

    const QStringList expected = Tree(Path("src"));
    // Four folders and four files under "src", counted to be sure that the comparison does not run
    // over an incomplete source.
    QCOMPARE(expected.size(), 8);
    for (const QString &root : {all, selected}) {
        // The tree comparison covers the empty folder and any surplus file; the loop after it
        // compares the contents of the files.
        QCOMPARE(Tree(root), expected);
        for (const QString &item : expected)
            if (!item.endsWith('/'))
                QVERIFY2(ReadFile(root + "/" + item) == ReadFile(Path("src/" + item)),
                         qPrintable(root + "/" + item));
    }
}

void tst_MainWindow_Extract::commandsWithNothingToDoSayWhy_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("row"); // the row selected, "" none
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("status"); // what the status bar starts with
    const QString noArchive = "Nessun archivio aperto: non c'è niente da estrarre.";
    const QString noSelection = "Nessun file selezionato: selezionare prima i file nell'elenco.";
    // Without an archive the missing archive is the reason given, even though there is no
    // selection either.
    QTest::newRow("Estrai tutto, no archive") << false << ""
                                              << "extractAllAction" << noArchive;
    QTest::newRow("Estrai files selezionati, no archive") << false << ""
                                                          << "extractSelectedAction" << noArchive;
    QTest::newRow("Estrai files selezionati, no row") << true << ""
                                                      << "extractSelectedAction" << noSelection;
    QTest::newRow("Salva file selezionato, no row") << true << ""
                                                    << "saveSelectedAsAction" << noSelection;
    QTest::newRow("Notepad, no row") << true << ""
                                     << "textEditorButton" << noSelection;
    // The status text is compared by its beginning, so this row can stop before the end of the
    // list of editors.
    QTest::newRow("Notepad, no editor")
        << true << "Notes.txt"
        << "textEditorButton"
        << "Nessun editor di testo trovato (cercati: gnome-text-editor, gedit, kwrite, ";
    QTest::newRow("Controlla aggiornamenti, page out of reach")
        << false << ""
        << "checkUpdatesAction"
        << "Impossibile raggiungere la pagina degli aggiornamenti";
}

// A command with nothing to do says why on the status bar and asks nothing first.
void tst_MainWindow_Extract::commandsWithNothingToDoSayWhy()
{
    QFETCH(bool, open);
    QFETCH(QString, row);
    QFETCH(QString, command);
    QFETCH(QString, status);
    TScriptedPrompts prompts;
    // The editor prompt answers that no editor could be started, which the row "Notepad, no
    // editor" needs.
    prompts.editorAnswers = {false};
    std::unique_ptr<TMainWindow> form = open ? OpenWindow(prompts, WriteZip("n.zip", DeepTree()))
                                             : std::make_unique<TMainWindow>(&prompts);
    int checks = 0;
    // Takes the place of the real check, so no network is needed. It counts its calls and reports
    // failure, which leads to the message about the page out of reach.
    form->SetUpdateCheck([&checks] { return ++checks, false; });
    if (!row.isEmpty())
        Select(*form->EntryList, {{row, false}});
    // Opening the archive shows a dialog in some rows and not in others, so the count is taken
    // just before the command.
    const int dialogs = prompts.dialogsShown.size();
    form->findChild<QAction *>(command)->trigger();
    QVERIFY2(form->StatusText(1).startsWith(status), qPrintable(form->StatusText(1)));
    QCOMPARE(prompts.dialogsShown.size(), dialogs);
    QVERIFY(prompts.browseCaptions.isEmpty());
    QVERIFY(prompts.captionsAsked.isEmpty());
    // The other commands must not set off an update check.
    QCOMPARE(checks, command == "checkUpdatesAction" ? 1 : 0);
}

void tst_MainWindow_Extract::extractionSaysHowManyFilesWentWhere_data()
{
    QTest::addColumn<QStringList>("rows");     // the rows selected ("/" ends a folder), none: all
    QTest::addColumn<QStringList>("existing"); // files in the target folder before
    // One answer for each question expected, as the test compares the two counts. An answer that
    // covers the rest of the command therefore comes last.
    QTest::addColumn<QList<TOverwriteAction>>("answers");
    QTest::addColumn<QString>("status");
    QTest::newRow("Estrai tutto") << QStringList{} << QStringList{} << QList<TOverwriteAction>{}
                                  << "4 file estratti in";
    // Of the four files one is kept, and kept files are not counted: 4 - 1 = 3.
    QTest::newRow("Estrai tutto, one kept")
        << QStringList{} << QStringList{"Notes.txt"} << QList<TOverwriteAction>{oaSkip}
        << "3 file estratti in";
    QTest::newRow("Estrai tutto, overwritten")
        << QStringList{} << QStringList{"Notes.txt", "a/top.txt"}
        << QList<TOverwriteAction>{oaOverwrite, oaOverwriteAll} << "4 file estratti in";
    // Of the three files in the way the first one asked about is overwritten and the other two are
    // skipped with one answer. With "a/b/c/deep.txt", which is new, that makes 2.
    QTest::newRow("Estrai tutto, skip all after one overwritten")
        << QStringList{} << QStringList{"Notes.txt", "a/top.txt", "a/b/mid.txt"}
        << QList<TOverwriteAction>{oaOverwrite, oaSkipAll} << "2 file estratti in";
    // The rows cover "b/c/deep.txt", "b/mid.txt" and "top.txt"; the existing "b/mid.txt" is
    // skipped, which leaves 2.
    QTest::newRow("a folder row and a file row")
        << QStringList{"b/", "top.txt"} << QStringList{"b/mid.txt"}
        << QList<TOverwriteAction>{oaSkipAll} << "2 file estratti in";
}

// Both extractions end by saying how many files went into which folder, with a button that
// opens that folder in the file manager; the next message takes both away.
void tst_MainWindow_Extract::extractionSaysHowManyFilesWentWhere()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, existing);
    QFETCH(QList<TOverwriteAction>, answers);
    QFETCH(QString, status);
    const QString out = MakeFolder("out");
    for (const QString &name : existing) {
        // The parents must exist before the file can be written, as for "a/b/mid.txt".
        QDir().mkpath(QFileInfo(out + "/" + name).path());
        QVERIFY(WriteFile(out + "/" + name, "old"));
    }
    TScriptedPrompts prompts;
    prompts.folders = {out};
    prompts.overwriteAnswers = answers;
    auto form = OpenWindow(prompts, WriteZip("x.zip", DeepTree()));
    if (rows.isEmpty()) {
        form->ExtractAllAction->trigger();
    } else {
        // The rows and the existing files of this case are named relative to "a/", so the list has
        // to show that folder first.
        form->ShowFolder("a/");
        QList<QPair<QString, bool>> selected;
        // "b/" becomes the folder row "b" and "top.txt" stays a file row.
        for (const QString &row : rows)
            selected.append({row.endsWith('/') ? row.chopped(1) : row, row.endsWith('/')});
        Select(*form->EntryList, selected);
        form->ExtractSelectedAction->trigger();
    }
    QVERIFY(prompts.captionsAsked.isEmpty());
    QCOMPARE(prompts.overwriteAsked.size(), answers.size());
    QCOMPARE(form->StatusText(1), QString("%1 \"%2\"").arg(status, out));
    auto *openFolder = form->findChild<QPushButton *>("openFolderButton");
    // isHidden is used because the window is never shown here: isVisible would be false for the
    // button in any case.
    QVERIFY(openFolder && !openFolder->isHidden());
    openFolder->click();
    QCOMPARE(prompts.documentsOpened, QStringList{out});
    // "Notes.txt" is listed at the top level only. Selecting it brings up a new status message,
    // and that must take the button away.
    form->ShowFolder("");
    Select(*form->EntryList, {{"Notes.txt", false}});
    QVERIFY(openFolder->isHidden());
}

// The folder classes word their failures in English only: the window says what it knows itself.
void tst_MainWindow_Extract::missingTemporaryFolderIsToldInItalian()
{
    TScriptedPrompts prompts;
    auto form = OpenWindow(prompts, WriteZip("t.zip", DeepTree()));
    Select(*form->EntryList, {{"Notes.txt", false}});
    // A regular file in place of the folder: nothing can be created below it, whatever rights the
    // user running the test has.
    const QString notAFolder = Path("not-a-folder");
    QVERIFY(WriteFile(notAFolder, "a file"));
    const QByteArray saved = qgetenv("TMPDIR");
    // Set only after the archive is open, so that just the making of the temporary copy meets the
    // bad path.
    qputenv("TMPDIR", QFile::encodeName(notAFolder));
    form->ListOpenAction->trigger();
    // A null value means that the variable was not set at all, which differs from being set to
    // nothing. It is restored before the comparisons, since a failed one leaves the test and the
    // other tests would run with the bad path.
    if (saved.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", saved);
    QCOMPARE(prompts.textsAsked,
             QStringList{"Impossibile creare una cartella per le copie temporanee in \""
                         + notAFolder
                         + "\": la cartella non esiste, è piena o non vi si può scrivere."});
    QVERIFY(prompts.documentsOpened.isEmpty());
}

// The extract dialog's choices, each from a fresh window: the rows ("/" ends a folder row of
// the folder "a/"; none: Estrai tutto), the files standing in the destination before ("-" after
// the name: older than the entries, "+" newer), what the destination holds after, and what the
// status bar names and the file manager is asked to open.
void tst_MainWindow_Extract::extractDialogChoicesDriveTheExtraction_data()
{
    QTest::addColumn<bool>("single"); // the archive holds one folder at its top, not DeepTree
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("newFolder");
    QTest::addColumn<bool>("keepFolders");
    // A TOverwriteAction carried as a number, and turned back into one by the test.
    QTest::addColumn<int>("existing");
    QTest::addColumn<bool>("openFolder");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("status"); // "<files> <folder under the destination>"
    const QStringList deep{"a/",
                           "a/b/",
                           "a/b/c/",
                           "a/b/c/deep.txt=deep down",
                           "a/b/mid.txt=middle",
                           "a/empty/",
                           "a/top.txt=top of a"};
    // The whole archive placed in a folder named after "deep.zip".
    QStringList inDeep{"deep/", "deep/Notes.txt=notes"};
    for (const QString &item : deep)
        inDeep << "deep/" + item;
    QStringList taken = inDeep;
    // Only the leading folder is renamed, so the expected result is a complete second folder next
    // to the old one, which keeps its single old file.
    taken.replaceInStrings(QRegularExpression("^deep/"), "deep (2)/");
    taken << "deep/"
          << "deep/Notes.txt=old";
    taken.sort();
    QTest::newRow("new folder named after the archive")
        << false << QStringList{} << true << true << int(oaSkip) << true << QStringList{} << inDeep
        << "4 deep";
    QTest::newRow("new folder, its name taken: nothing merged")
        << false << QStringList{} << true << true << int(oaSkip) << false
        << QStringList{"deep/Notes.txt-"} << taken << "4 deep (2)";
    // Everything in this archive lies under "top/", so a folder "top" is already there and no
    // "deep/" is put around it. "top/inner/" has no entry of its own and is made for its file.
    QTest::newRow("new folder, single top item goes straight in")
        << true << QStringList{} << true << true << int(oaSkip) << true << QStringList{}
        << QStringList{"top/", "top/inner/", "top/inner/x.txt=x", "top/y.txt=y"} << "2 top";
    // With a new folder asked for, a selection keeps its full names from the root of the archive.
    // Its files share the top folder "a", which then serves as the new folder and is the one the
    // status names.
    QTest::newRow("new folder, selection under its whole names")
        << false << QStringList{"b/", "top.txt"} << true << true << int(oaSkip) << false
        << QStringList{} << QStringList{"a/",
                                        "a/b/",
                                        "a/b/c/",
                                        "a/b/c/deep.txt=deep down",
                                        "a/b/mid.txt=middle",
                                        "a/top.txt=top of a"}
        << "3 a";
    // Only the last part of each name is left, and no folder is made, not even for "a/empty/". The
    // status ends after the blank because the files lie in the destination itself.
    QTest::newRow("folders dropped")
        << false << QStringList{} << false << false << int(oaSkip) << true << QStringList{}
        << QStringList{"Notes.txt=notes", "deep.txt=deep down", "mid.txt=middle",
                       "top.txt=top of a"}
        << "4 ";
    QTest::newRow("folders dropped, selection")
        << false << QStringList{"b/", "top.txt"} << false << false << int(oaSkip) << false
        << QStringList{} << QStringList{"deep.txt=deep down", "mid.txt=middle", "top.txt=top of a"}
        << "3 ";
    QStringList renamed = deep;
    renamed << "Notes (2).txt=notes"
            << "Notes.txt=old";
    renamed.sort();
    QTest::newRow("rename the new file")
        << false << QStringList{} << false << true << int(oaRenameAll) << false
        << QStringList{"Notes.txt-"} << renamed << "4 ";
    QStringList newer = deep;
    newer << "Notes.txt=notes";
    // This file stands in the destination with a later time than its entry, so it keeps the old
    // content and drops out of the count: 4 - 1 = 3.
    newer.replaceInStrings("a/top.txt=top of a", "a/top.txt=old");
    newer.sort();
    QTest::newRow("keep the newer")
        << false << QStringList{} << false << true << int(oaOverwriteNewer) << false
        << QStringList{"Notes.txt-", "a/top.txt+"} << newer << "3 ";
    QStringList skipped = deep;
    skipped << "Notes.txt=old";
    skipped.sort();
    QTest::newRow("skip") << false << QStringList{} << false << true << int(oaSkipAll) << false
                          << QStringList{"Notes.txt-"} << skipped << "3 ";
    QStringList replaced = deep;
    replaced << "Notes.txt=notes";
    replaced.sort();
    // The '+' files are newer than their entries and are replaced all the same, which is the
    // difference from "keep the newer".
    QTest::newRow("overwrite, newer files too")
        << false << QStringList{} << false << true << int(oaOverwriteAll) << false
        << QStringList{"a/top.txt+", "Notes.txt+"} << replaced << "4 ";
}

void tst_MainWindow_Extract::extractDialogChoicesDriveTheExtraction()
{
    QFETCH(bool, single);
    QFETCH(QStringList, rows);
    QFETCH(bool, newFolder);
    QFETCH(bool, keepFolders);
    QFETCH(int, existing);
    QFETCH(bool, openFolder);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QString, status);
    const QString out = MakeFolder("out");
    // A fixed time that lies before that of the entries WriteZip makes, so a '-' file counts as
    // older.
    const QDateTime old(QDate(2000, 1, 1), QTime(12, 0));
    for (QString name : before) {
        const bool isNewer = name.endsWith('+');
        // Takes off the '+' or '-' marker, which is not part of the file name.
        name.chop(1);
        QDir().mkpath(QFileInfo(out + "/" + name).path());
        QVERIFY(WriteFile(out + "/" + name, "old"));
        // The time is set in a second step, through a file opened again, because writing the
        // content would set the time to now.
        QFile file(out + "/" + name);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(isNewer ? QDateTime::currentDateTime() : old,
                                 QFileDevice::FileModificationTime));
    }
    TScriptedPrompts prompts;
    prompts.folders = {out};
    TExtractOptions choices;
    choices.NewFolder = newFolder;
    choices.KeepFolders = keepFolders;
    choices.Existing = TOverwriteAction(existing);
    choices.OpenFolder = openFolder;
    prompts.extractChoices = {choices};
    QList<TFixtureEntry> entries = DeepTree();
    if (single)
        entries = {{"top/", ""}, {"top/inner/x.txt", "x"}, {"top/y.txt", "y"}};
    auto form = OpenWindow(prompts, WriteZip("deep.zip", entries));
    if (rows.isEmpty()) {
        form->ExtractAllAction->trigger();
    } else {
        form->ShowFolder("a/");
        QList<QPair<QString, bool>> selected;
        for (const QString &row : rows)
            selected.append({row.endsWith('/') ? row.chopped(1) : row, row.endsWith('/')});
        Select(*form->EntryList, selected);
        form->ExtractSelectedAction->trigger();
    }

    QStringList found = TreeWithContents(out);
    found.sort();
    after.sort();
    // Names, contents and empty folders are compared in one go, so surplus files and renamed ones
    // show up as well.
    QCOMPARE(found, after);
    QVERIFY(prompts.captionsAsked.isEmpty());
    // The choice made in the dialog covers the whole command, so no file leads to a question of
    // its own.
    QVERIFY(prompts.overwriteAsked.isEmpty());
    QCOMPARE(form->Archive->OverwriteAction(), oaSkip);
    QVERIFY(!form->ExtractingSelected);
    // The count ends at the first blank and the rest is the folder, which may contain blanks
    // itself: "4 deep (2)" splits into "4" and "deep (2)".
    const qsizetype blank = status.indexOf(' ');
    // With nothing after the blank, the joined path ends in a slash; cleanPath removes it, leaving
    // the destination as the status bar shows it.
    const QString shown = QDir::cleanPath(out + "/" + status.mid(blank + 1));
    QCOMPARE(form->StatusText(1),
             QString("%1 file estratti in \"%2\"").arg(status.left(blank), shown));
    // The file manager gets the folder the files went into, such as "out/deep", and not the
    // destination chosen in the dialog.
    QCOMPARE(prompts.documentsOpened, openFolder ? QStringList{shown} : QStringList{});
}

void tst_MainWindow_Extract::extractDialogOffersTheRunsFoldersAndLastChoices()
{
    const QString one = MakeFolder("one"), two = MakeFolder("two");
    TScriptedPrompts prompts;
    auto form = OpenWindow(prompts, WriteZip("deep.zip", DeepTree()));
    TExtractOptions choices;
    choices.NewFolder = true;
    choices.KeepFolders = true;
    choices.Existing = oaOverwriteAll;
    choices.OpenFolder = true;
    prompts.extractChoices = {choices};
    // One answer for each of the four commands below; the empty one cancels the third.
    prompts.folders = {one, two, "", one};
    form->ExtractAllAction->trigger();
    form->ExtractAllAction->trigger();
    Select(*form->EntryList, {{"a", true}, {"Notes.txt", false}});
    form->ExtractSelectedAction->trigger(); // cancelled: nothing remembered
    form->ExtractSelectedAction->trigger();

    const QList<TExtractOptions> &offered = prompts.extractOffered;
    // The cancelled dialog is counted too, as the offer is recorded when the dialog is asked for,
    // whatever the answer.
    QCOMPARE(offered.size(), 4);
    // The two commands have captions that differ in one capital letter, so this also tells which
    // of them asked.
    QCOMPARE(offered[0].Caption, QString("Seleziona cartella dove estrarre i files"));
    QCOMPARE(offered[3].Caption, QString("Seleziona Cartella dove estrarre i files"));
    QCOMPARE(offered[0].ArchivePath, Path("deep.zip"));
    QCOMPARE(offered[0].NewFolderName, QString("deep"));
    QCOMPARE(offered[0].Folder, QString());
    QVERIFY(offered[0].RecentFolders.isEmpty());
    // In a fresh window the folders are kept, no new folder is made and nothing is opened
    // afterwards.
    QVERIFY(!offered[0].NewFolder && offered[0].KeepFolders && !offered[0].OpenFolder);
    // The choices stand for the next extraction, all but overwriting without a question.
    for (int i = 1; i < 4; ++i) {
        QVERIFY(offered[i].NewFolder && offered[i].OpenFolder);
        // The first dialog chose oaOverwriteAll. It is not offered again, so replacing files
        // without a question has to be chosen anew each time.
        QCOMPARE(offered[i].Existing, oaSkip);
    }
    QCOMPARE(offered[1].Folder, one);
    QCOMPARE(offered[1].RecentFolders, QStringList{one});
    // The folder used last comes first.
    QCOMPARE(offered[2].RecentFolders, (QStringList{two, one}));
    // Still the second folder: the cancelled dialog before this one changed neither the folder nor
    // the list.
    QCOMPARE(offered[3].Folder, two);
    QCOMPARE(offered[3].RecentFolders, (QStringList{two, one}));
    // The last extraction goes to the first folder again, where "deep" exists since the first
    // command, so it gets "deep (2)". The cancelled command opens nothing, which leaves three
    // folders for four commands.
    QCOMPARE(prompts.documentsOpened,
             (QStringList{one + "/deep", two + "/deep", one + "/deep (2)"}));
}

// Sets up the QApplication that the windows need and runs the test slots. The class is declared in
// a source file with Q_OBJECT, so its moc output has to be included after it.
QTEST_MAIN(tst_MainWindow_Extract)
#include "tst_MainWindow_Extract.moc"
