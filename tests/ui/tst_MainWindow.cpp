// The main window on the real engine and views, with the user's answers handed in.
#include "ArchiveTest.h"
#include "ScriptedPrompts.h"
#include "tests/support/ZipBuilder.h"
#include "ui/MainWindow.h"
#include "views/Messages.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <sys/stat.h>

// Exercises the main window from outside: a test writes archives, queues file names and answers in
// the scripted prompts, builds a window on them and triggers its actions. The checks then read the
// open archive, the widgets and the prompts' record of what was asked. File names are taken in the
// order queued, one for each file dialog, and an empty one stands for a cancelled dialog, so the
// queue must match the order of the commands. The prompts are declared before the window that
// holds their address, so they outlive it. Commands have finished when the trigger returns; a
// modal dialog has to be driven from a timer set beforehand, and the selection's total is waited
// for.
class tst_MainWindow : public TArchiveTest
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order declared here and feeds a slot from the one with
    // the same name plus "_data", once for each row. Renaming one of a pair without the other
    // leaves the test without its columns.
    void commandTable_data();
    void commandTable();
    void ctrlNStartsNewFromAnywhere();
    void readOnlyArchiveDisablesEditingUntilAnotherArchive_data();
    void readOnlyArchiveDisablesEditingUntilAnotherArchive();
    void damagedArchiveAsksFileCorrotto_data();
    void damagedArchiveAsksFileCorrotto();
    void splitArchivePartIsRefusedPlainly();
    void saveAs_data();
    void saveAs();
    void saveAsOntoTheOpenArchiveLeavesItUntouched();
    void newAndCloseKeepCaptionRules();
    void repairProposesRiparatoAndOpensTheCopy();
    void repairSummaryNamesEveryEntryLeftOut();
    void testCommandShowsTheResults();
    void failedCommandShowsTheErrorBox();
    void failedViewEventShowsTheErrorBox_data();
    void failedViewEventShowsTheErrorBox();
    void secondCommandIsRefusedWhileTheEngineWorks();
    void selectedRowShowsOnTheStatusBar();
    void progressScalesLargeTotals();
    void temporaryCopiesDeletedAtExit();
    void aboutBoxNamesTheProgram();
    void screenshotWithArchiveOpen();
    void iconStylesShowWholeNames();
    void emptyWindowSaysHowToStart();
    void iconStylesSizeItemsForTheLongestCaption();

private:
    // The order matters to the callers: index 1 is the nested file and index 2 the file at the
    // top, and tests damage an archive through those offsets. The folder has an entry of its own,
    // so a full copy holds three entries and a repair that loses docs/a.txt keeps two.
    static QList<TFixtureEntry> ThreeEntries()
    {
        return {{"docs/", ""}, {"docs/a.txt", "alpha alpha"}, {"readme.txt", "read me"}};
    }
};

// One row per menu item and tool button, in the order shown: container, position, name,
// caption ("-" for a separator), shortcut.
void tst_MainWindow::commandTable_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shortcut");
    // An item is name, caption, shortcut, in that order, and its place in the list is the position
    // tested, so separators count. Inserting a command means inserting it here at the same place,
    // or the rows after it in that container fail as well.
    const struct
    {
        const char *Container;
        QList<QList<const char *>> Items;
    } table[] = {
        {"fileMenu",
         {{"newArchiveAction", "&Nuovo", "Ctrl+N"},
          {"openArchiveAction", "&Apri", "Ctrl+O"},
          {"saveAsAction", "&Salva come", "Ctrl+S"},
          {"testSeparator", "-", ""},
          {"testArchiveAction", "&Test integrità file zip", "Ctrl+T"},
          {"closeSeparator", "-", ""},
          {"closeArchiveAction", "&Chiudi file zip", "Ctrl+W"},
          {"exitAction", "Chiudi &Velarc Zip", ""}}},
        {"actionsMenu",
         {{"selectAllAction", "&Seleziona tutti", "Ctrl+A"},
          {"deselectAllAction", "&Deseleziona tutti", "Ctrl+D"},
          {"invertSelectionAction", "&Inverti selezione", "Ctrl+I"},
          {"addFilesSeparator", "-", ""},
          {"addFilesAction", "&Aggiungi files", "Ctrl+F"},
          {"addFilesAndFoldersAction", "Aggiungi files e cartelle", "Ctrl+G"},
          {"saveSelectedSeparator", "-", ""},
          {"saveSelectedAsAction", "&Salva file selezionarto come ...", "Ctrl+Alt+S"},
          {"extractSeparator", "-", ""},
          {"extractSelectedAction", "&Estrai files selezionati", "Ctrl+E"},
          {"extractAllAction", "E&strai tutto", "Ctrl+Alt+A"},
          {"deleteSeparator", "-", ""},
          {"deleteSelectedAction", "Cancella files selezionati", "Del"}}},
        {"toolsMenu",
         {{"findFileAction", "Cerca &File", "F3"},
          {"repairSeparator", "-", ""},
          {"repairArchiveAction", "Ripara &Zip", "F10"},
          {"nameEncodingAction", "Codifica dei nomi...", ""}}},
        {"helpMenu",
         {{"aboutAction", "&Informazioni", ""},
          {"checkUpdatesAction", "Controlla aggiornamenti", ""}}},
        {"treeMenu",
         {{"insertFileAction", "Inserici file nella cartella selezionata", "Ins"},
          {"treeFolderSeparator", "-", ""},
          {"newFolderAction", "Nuova cartella", "F5"},
          {"renameFolderAction", "Rinomina cartella", "F2"},
          {"deleteFolderAction", "Elimina cartella", "F4"}}},
        {"listMenu",
         {{"listOpenAction", "&Apri", ""},
          {"listTextEditorAction", "Visualizza con Notepad", ""},
          {"listSelectSeparator", "-", ""},
          {"listSelectAllAction", "&Seleziona tutto", "Ctrl+A"},
          {"listDeselectAllAction", "&Deseleziona tutto", "Ctrl+D"},
          {"listInvertSelectionAction", "&Inverti selezione", "Ctrl+I"},
          {"listFolderSeparator", "-", ""},
          {"listNewFolderAction", "&Nuova cartella", "F5"},
          {"listRenameAction", "Ri&nomina", "F2"},
          {"listAddSeparator", "-", ""},
          {"listAddFilesAction", "&Aggiungi files", "Ctrl+F"},
          {"listAddFilesAndFoldersAction", "Aggiungi files e cartelle", "Ctrl+G"},
          {"listSaveSeparator", "-", ""},
          {"listSaveSelectedAsAction", "&Salva file selezionato come...", "Ctrl+Alt+S"},
          {"listExtractSeparator", "-", ""},
          {"listExtractSelectedAction", "&Estrati files selezionati", "Ctrl+E"},
          {"listExtractAllAction", "E&strai tutto", "Ctrl+Alt+A"},
          {"listDeleteSeparator", "-", ""},
          {"listDeleteSelectedAction", "Elimina files selezionati", "Del"},
          {"listViewSeparator", "-", ""},
          {"viewStyleMenu", "Visualizza", ""}}},
        {"viewStyleMenu",
         {{"largeIconsAction", "Icone &grandi", ""},
          {"smallIconsAction", "Icone &piccole", ""},
          {"listStyleAction", "&Elenco", ""},
          {"detailsStyleAction", "&Dettagli", ""}}},
        {"toolBar",
         {{"newArchiveButton", "   &Nuovo   ", ""},
          {"openArchiveButton", "&Apri", ""},
          {"saveAsButton", "   &Salva   ", ""},
          {"archiveButtonsSeparator", "-", ""},
          {"addButton", "&Aggiungi", ""},
          {"extractButton", "&Estrai", ""},
          {"viewButton", "&Visualizza", ""},
          {"textEditorButton", "Note&pad", ""},
          {"testArchiveButton", "&Test Zip", ""},
          {"deleteButton", "&Cancella", ""},
          {"repairButtonSeparator", "-", ""},
          {"repairArchiveButton", "&Ripara Zip", ""}}},
        {"mainMenu",
         {{"fileMenu", "&File", ""},
          {"actionsMenu", "A&zioni", ""},
          {"toolsMenu", "Too&ls", ""},
          {"helpMenu", "?", ""}}},
    };
    // Flattens the table to one test row for each item, so a wrong caption fails by itself and the
    // others are still checked. The row is labelled with container and caption: the first is
    // "fileMenu &Nuovo" at position 0, and the third, "fileMenu &Salva come", is at position 2.
    for (const auto &menu : table)
        for (int i = 0; i < menu.Items.size(); ++i)
            QTest::addRow("%s %s", menu.Container, menu.Items[i][1])
                << QString(menu.Container) << i << QString::fromUtf8(menu.Items[i][0])
                << QString::fromUtf8(menu.Items[i][1]) << QString(menu.Items[i][2]);
}

// Looks the container up by object name, takes the action at the row's position and compares it
// with the row. A new window is built for each row, so no row depends on what another did.
void tst_MainWindow::commandTable()
{
    QFETCH(QString, container);
    QFETCH(int, position);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, shortcut);
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    // The search goes through all descendants, so a menu nested in another, such as viewStyleMenu
    // inside listMenu, is found by name in the same way as a top one.
    auto *widget = form.findChild<QWidget *>(container);
    QVERIFY2(widget, qPrintable(container));
    const QList<QAction *> actions = widget->actions();
    // Has to come before the indexing: when a menu is shorter than the table says, the test ends
    // here with both numbers shown instead of reading past the end of the list.
    QCOMPARE_GT(actions.size(), position);
    QAction *action = actions[position];
    // An item that opens a submenu is known by the menu's object name, not by that of the action
    // standing for it. The last item of listMenu, position 20, is such a case: the name compared
    // is viewStyleMenu's own.
    if (QMenu *submenu = action->menu())
        QCOMPARE(submenu->objectName(), name);
    else
        QCOMPARE(action->objectName(), name);
    // The dash is the table's sign for a separator, not a text to compare, so the row ends here
    // after the name and the kind have been checked.
    if (caption == "-") {
        QVERIFY(action->isSeparator());
        return;
    }
    QCOMPARE(action->text(), caption);
    // An empty shortcut in the table becomes an empty key sequence, so this line also checks that
    // a command listed without a key has none.
    QCOMPARE(action->shortcut(), QKeySequence(shortcut));
    // The main menu's keys work wherever the focus is; a context menu's own keys only in its view.
    if (!shortcut.isEmpty() && container != "listMenu" && container != "treeMenu")
        QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
    // F2 and F5 belong both to the tree's menu and to the list's, so the tree's keys must act only
    // while the focus is in the tree. A shortcut of this context works through the widgets its
    // action was added to; without the action among the tree's own, the menu would show a key that
    // does nothing.
    if (container == "treeMenu" && !shortcut.isEmpty()) {
        QCOMPARE(action->shortcutContext(), Qt::WidgetWithChildrenShortcut);
        QVERIFY(form.FolderTree->actions().contains(action));
    }
}

// Presses Ctrl+N with the focus in the tree, the list, two edit fields and a tool button in turn,
// and expects one save dialog for each press, whatever the focused widget does with keys itself.
void tst_MainWindow::ctrlNStartsNewFromAnywhere()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    form.show();
    // Shortcuts are matched in the active window, so being visible is not enough: a key sent
    // before activation could be lost and fail the test for the wrong reason.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QList<QWidget *> places{form.FolderTree, form.EntryList, form.FilterEdit, form.FindEdit,
                                  form.findChild<QWidget *>("testArchiveButton")};
    for (QWidget *place : places) {
        place->setFocus();
        QApplication::processEvents();
        // The count is taken before the key so that the press is judged by what it adds. No
        // increase would mean that the focused widget swallowed the key, and an increase of two
        // that the command ran twice.
        const int shown = prompts.dialogsShown.size();
        // The key goes to the widget that holds the focus after the events have run, which can be
        // an inner widget of the place asked for, as a real key press would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(prompts.dialogsShown.size(), shown + 1);
        QCOMPARE(prompts.dialogsShown.last().Name, QString("saveArchiveDialog"));
    }
    // F10 from the list runs Repair, which does nothing without an archive: no dialog.
    form.EntryList->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
    // The five places gave one dialog each, so a total still equal to their number shows that F10
    // added none.
    QCOMPARE(prompts.dialogsShown.size(), places.size());
}

// Every command that puts another archive in the window sets the editing commands from it: the
// writable copy that New, Save as or Repair leaves open after a read-only archive can be edited.
void tst_MainWindow::readOnlyArchiveDisablesEditingUntilAnotherArchive_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("New") << "newArchiveAction";
    QTest::newRow("Save as") << "saveAsAction";
    QTest::newRow("Repair") << "repairArchiveAction";
}

// Opens a read-only archive, runs one of the three commands to leave new.zip open, then opens a
// writable archive. After each step the window's flag, the state of the single actions and, for
// the first two, the caption must agree with the archive now open.
void tst_MainWindow::readOnlyArchiveDisablesEditingUntilAnotherArchive()
{
    QFETCH(QString, command);
    const QString readOnly = WriteZip("locked.zip", ThreeEntries());
    // The permission is taken away before the window opens the file, because the window sets its
    // editing commands from the archive at that moment.
    QVERIFY(::chmod(readOnly.toLocal8Bit().constData(), 0444) == 0);
    const QString writable = WriteZip("free.zip", ThreeEntries());
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    // Compares each editing action with the window's flag and its own "bound" property: an action
    // whose property is false must stay disabled even with a writable archive. The 14 guards
    // against a list that lost some commands, which the loop alone would accept. A failed
    // comparison returns from this lambda and marks the test as failed, but the steps after the
    // call still run.
    auto editingState = [&form] {
        QCOMPARE(form.EditingCommands().size(), 14);
        for (QAction *action : form.EditingCommands())
            QCOMPARE(action->isEnabled(),
                     form.EditingCommandsEnabled() && action->property("bound").toBool());
    };
    // Editing is on before anything is opened, so the disabled state seen later comes from the
    // read-only archive and not from the window's start.
    QVERIFY(form.EditingCommandsEnabled());

    // One name for each dialog to come: the first open, the target of the command under test, and
    // the last open.
    prompts.fileNames = {readOnly, Path("new.zip"), writable};
    form.OpenArchiveAction->trigger();
    QVERIFY(form.Archive->ReadOnly());
    QVERIFY(!form.EditingCommandsEnabled());
    editingState();
    QCOMPARE(form.windowTitle(), "Velarc Zip   " + readOnly);

    // New leaves an empty archive, Save as and Repair a copy, yet the checks that follow are the
    // same for all three, since they look at which file is open and whether it can be written.
    form.findChild<QAction *>(command)->trigger();
    QVERIFY(form.Archive->IsZipFile());
    QCOMPARE(QString::fromStdString(form.Archive->FileName()), Path("new.zip"));
    QVERIFY(!form.Archive->ReadOnly());
    QVERIFY(form.EditingCommandsEnabled());
    editingState();
    QCOMPARE(form.windowTitle(), "Velarc Zip   " + Path("new.zip"));

    form.OpenArchiveAction->trigger();
    QVERIFY(!form.Archive->ReadOnly());
    QVERIFY(form.EditingCommandsEnabled());
    editingState();
    // The whole sequence must pass without a message: none of the three commands may complain that
    // the archive it started from is read-only.
    QVERIFY(prompts.captionsAsked.isEmpty());
}

// The columns are the damage, the user's answer and whether an archive is open at the end. Yes
// gives different ends for the two kinds: with a lost header there are still entries to list, with
// a missing file there is nothing.
void tst_MainWindow::damagedArchiveAsksFileCorrotto_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("open");
    QTest::newRow("lost local header, Yes") << "lost header" << int(QMessageBox::Yes) << true;
    QTest::newRow("lost local header, No") << "lost header" << int(QMessageBox::No) << false;
    QTest::newRow("lost local header, Cancel")
        << "lost header" << int(QMessageBox::Cancel) << false;
    QTest::newRow("open fails, Yes") << "missing" << int(QMessageBox::Yes) << false;
    QTest::newRow("open fails, No") << "missing" << int(QMessageBox::No) << false;
}

// Opens a damaged or missing file, answers the question once and checks which of two states the
// window is left in: archive listed and editable, or nothing listed and the plain caption.
void tst_MainWindow::damagedArchiveAsksFileCorrotto()
{
    QFETCH(QString, kind);
    QFETCH(int, answer);
    QFETCH(bool, open);
    // This file is never written; a row of kind "missing" keeps the path as it is, so the open
    // fails for want of a file.
    QString path = Path("gone.zip");
    if (kind == "lost header") {
        TFixture zip = MakeZip(ThreeEntries());
        // Changing one byte breaks a single local header and leaves the central directory whole,
        // so the names can still be listed. That is what makes opening the archive anyway worth
        // offering.
        zip.Bytes[zip.LocalOffsets[1]] = 'X'; // docs/a.txt's local header signature
        path = Path("damaged.zip");
        QVERIFY(WriteFile(path, zip.Bytes));
    }
    TScriptedPrompts prompts;
    prompts.fileNames = {path};
    prompts.answers = {QMessageBox::StandardButton(answer)};
    TMainWindow form(&prompts);
    form.OpenArchiveAction->trigger();

    QCOMPARE(prompts.captionsAsked.first(), QString("File corrotto"));
    QCOMPARE(prompts.textsAsked.first(),
             QString("Questo Zip potrebbe essere danneggiato!\nVuoi aprirlo comunque?"));
    QCOMPARE(prompts.iconsAsked.first(), QMessageBox::Question);
    // Holds for the five rows: an archive is open only where the header was lost and the answer
    // was Yes.
    QCOMPARE(form.Archive->IsZipFile(), open);
    // Yes with nothing to list says so in a second message and names no file in the caption.
    const bool emptyHanded = answer == QMessageBox::Yes && !open;
    // For "missing" with Yes, the answer is Yes and open is false, so two texts are expected: the
    // question and the statement that the file is not an archive. With No, or with a lost header,
    // the question stands alone.
    QCOMPARE(prompts.textsAsked.size(), emptyHanded ? 2 : 1);
    if (emptyHanded)
        QCOMPARE(prompts.textsAsked.last(),
                 QString("Il file \"%1\" non è un archivio ZIP.").arg(path));
    QCOMPARE(form.windowTitle(), open ? "Velarc Zip   " + path : QString("Velarc Zip"));
    if (open) {
        QVERIFY(form.EditingCommandsEnabled());
        QCOMPARE(form.FolderTree->currentItem(), form.FolderTree->RootNode());
        QVERIFY(form.EntryList->ItemCount() > 0);
    } else {
        QCOMPARE(form.EntryList->ItemCount(), 0);
        // Both an empty tree and a root with no folders under it count as nothing listed, so the
        // test does not depend on whether a failed open keeps the root.
        QVERIFY(form.FolderTree->topLevelItemCount() == 0
                || form.FolderTree->RootNode()->childCount() == 0);
    }
}

// One part of a split archive: the window says what it is, lists nothing, does not offer to open
// it anyway, and leaves editing off until another archive opens.
void tst_MainWindow::splitArchivePartIsRefusedPlainly()
{
    TZipBuilder b;
    b.Add("a.txt", "alpha");
    b.Add("b.txt", "bravo");
    // Disks are numbered from zero in the end record, so 1 says that this file is the second part
    // and that the central directory starts there too. The entries themselves are well formed;
    // these two numbers alone make the archive a split one.
    b.End.Disk = b.End.CentralDisk = 1;
    const std::string bytes = b.Build();
    const QString part = Path("split.zip");
    QVERIFY(WriteFile(part, QByteArray(bytes.data(), qsizetype(bytes.size()))));
    const QString whole = WriteZip("whole.zip", ThreeEntries());
    TScriptedPrompts prompts;
    // The complete archive is opened first so that the list has rows and the caption a name. The
    // refusal then has something to clear, and an empty list afterwards proves that it did.
    prompts.fileNames = {whole, part};
    TMainWindow form(&prompts);
    form.OpenArchiveAction->trigger();
    QVERIFY(form.EntryList->ItemCount() > 0);
    form.OpenArchiveAction->trigger();

    // Comparing the whole list, not its first item, shows that the usual question about damaged
    // files was not asked before or after this warning.
    QCOMPARE(prompts.captionsAsked, QStringList{"Velarc Zip"});
    QCOMPARE(prompts.textsAsked,
             QStringList{QString("Il file \"%1\" è solo una parte di un archivio ZIP diviso in più "
                                 "file: le parti non si possono leggere insieme.")
                             .arg(part)});
    QCOMPARE(prompts.iconsAsked.first(), QMessageBox::Warning);
    QVERIFY(!form.Archive->IsZipFile());
    QCOMPARE(form.EntryList->ItemCount(), 0);
    // Having no archive open is not what turns editing off, since a new window starts with it on;
    // the refused part does that, and the actions must follow the flag.
    QVERIFY(!form.EditingCommandsEnabled());
    for (QAction *action : form.EditingCommands())
        QVERIFY(!action->isEnabled());
    QCOMPARE(form.windowTitle(), QString("Velarc Zip"));
}

void tst_MainWindow::saveAs_data()
{
    QTest::addColumn<bool>("withArchive");
    QTest::newRow("no archive open") << false;
    QTest::newRow("archive open") << true;
}

// Saves under a new name with and without an archive open. In both cases the window ends up on the
// new file: a copy of the three entries in their order, or a valid archive with no entries when
// there was nothing to copy.
void tst_MainWindow::saveAs()
{
    QFETCH(bool, withArchive);
    const QString source = WriteZip("source.zip", ThreeEntries());
    const QString copy = Path("copy.zip");
    TScriptedPrompts prompts;
    // Without an archive the open dialog does not appear, so the queue must begin with the target;
    // a leftover source name would be taken by Save as.
    prompts.fileNames = withArchive ? QStringList{source, copy} : QStringList{copy};
    TMainWindow form(&prompts);
    if (withArchive)
        form.OpenArchiveAction->trigger();
    form.SaveAsAction->trigger();

    QVERIFY(prompts.captionsAsked.isEmpty());
    QCOMPARE(QString::fromStdString(form.Archive->FileName()), copy);
    QVERIFY(form.Archive->IsZipFile());
    QCOMPARE(form.windowTitle(), "Velarc Zip   " + copy);
    QStringList names;
    for (int i = 0; i < form.Archive->Entries().Count(); ++i)
        names << QString::fromStdString(form.Archive->Entries()[i]->ArchiveName());
    QCOMPARE(names,
             withArchive ? QStringList({"docs/", "docs/a.txt", "readme.txt"}) : QStringList());
    if (withArchive) {
        // A second archive object reads the copy back from disk, so the check does not rest on
        // what the window's own object remembers. Entry 1 is docs/a.txt, which has data to test,
        // while entry 0 is the folder.
        TZipArchive check;
        check.Open(copy.toStdString());
        QVERIFY(check.Entries()[1]->Test());
    }
}

// Creating the target empties it, so the open archive's own file is refused as a target.
void tst_MainWindow::saveAsOntoTheOpenArchiveLeavesItUntouched()
{
    const QString source = WriteZip("source.zip", ThreeEntries());
    const QByteArray before = ReadFile(source);
    TScriptedPrompts prompts;
    // The same path three times: for the open, as the target of Save as and as the target of
    // Repair. Both commands must refuse it.
    prompts.fileNames = {source, source, source};
    TMainWindow form(&prompts);
    form.OpenArchiveAction->trigger();
    form.SaveAsAction->trigger();
    form.RepairArchiveAction->trigger();
    // Two messages under the program's title, one for each refused command. The bytes, the open
    // state and the three entries checked next show that the refusal came before anything was
    // written or closed.
    QCOMPARE(prompts.captionsAsked, QStringList(2, kApplicationTitle));
    QCOMPARE(ReadFile(source), before);
    QVERIFY(form.Archive->IsZipFile());
    QCOMPARE(form.Archive->Entries().Count(), 3);
}

void tst_MainWindow::newAndCloseKeepCaptionRules()
{
    const QString source = WriteZip("source.zip", ThreeEntries());
    TScriptedPrompts prompts;
    // The empty name cancels the first New, the second opens the source, and the third is the
    // target of the second New.
    prompts.fileNames = {"", source, Path("fresh.zip")};
    TMainWindow form(&prompts);
    QCOMPARE(form.windowTitle(), QString("Velarc Zip"));
    form.NewArchiveAction->trigger(); // cancelled: nothing changes
    QVERIFY(!form.Archive->IsZipFile());
    QVERIFY(!QFile::exists(Path("fresh.zip")));

    form.OpenArchiveAction->trigger();
    // Puts a text in the panel beforehand, so that finding it empty after New proves it was
    // cleared; otherwise it might have been empty all along.
    form.SetStatusText(1, " leggimi.txt");
    form.NewArchiveAction->trigger();
    QVERIFY(form.Archive->IsZipFile());
    QCOMPARE(form.Archive->Entries().Count(), 0);
    QCOMPARE(form.EntryList->ItemCount(), 0);
    // The caption names the new archive; nothing said about the old one stays.
    QCOMPARE(form.windowTitle(), "Velarc Zip   " + Path("fresh.zip"));
    QCOMPARE(form.StatusText(1), QString());
    QCOMPARE(prompts.dialogsShown.last().FileName, QString()); // as the user left it

    form.CloseArchiveAction->trigger();
    QVERIFY(!form.Archive->IsZipFile());
    QCOMPARE(form.windowTitle(), QString("Velarc Zip"));
    QCOMPARE(form.FolderTree->topLevelItemCount(), 0);
    form.CloseArchiveAction->trigger(); // also with nothing open
    QVERIFY(prompts.captionsAsked.isEmpty());
}

void tst_MainWindow::repairProposesRiparatoAndOpensTheCopy()
{
    TFixture zip = MakeZip(ThreeEntries());
    zip.Bytes[zip.LocalOffsets[1]] = 'X';
    const QString damaged = Path("foto.zip");
    QVERIFY(WriteFile(damaged, zip.Bytes));
    const QString repaired = Path("Riparato_foto.zip");
    TScriptedPrompts prompts;
    // Open, then Repair twice: the empty name cancels the first, and the second accepts a target
    // equal to the proposal.
    prompts.fileNames = {damaged, "", repaired};
    prompts.answers = {QMessageBox::Yes};
    TMainWindow form(&prompts);
    form.OpenArchiveAction->trigger();
    QVERIFY(form.Archive->HasDamagedEntries());

    // The text is planted so that the reset by a cancelled Repair can be seen. The archive must
    // stay the damaged one, because the next Repair starts from it.
    form.SetStatusText(1, " something");
    form.RepairArchiveAction
        ->trigger(); // cancelled: only the progress bar and the status panel are reset
    // The proposal is the open file's name with a prefix, in the same folder: foto.zip gives
    // Riparato_foto.zip. The full path is compared, so a proposal in another folder would fail.
    QCOMPARE(prompts.dialogsShown.last().FileName, repaired);
    QCOMPARE(form.StatusText(1), QString());
    QCOMPARE(QString::fromStdString(form.Archive->FileName()), damaged);

    form.RepairArchiveAction->trigger();
    QCOMPARE(prompts.dialogsShown.last().Name, QString("saveArchiveDialog"));
    QCOMPARE(prompts.dialogsShown.last().FileName, repaired);
    QCOMPARE(QString::fromStdString(form.Archive->FileName()), repaired);
    QCOMPARE(form.windowTitle(), "Velarc Zip   " + repaired);
    // The copy is sound because the entry without its header was dropped, not mended: of the
    // three, docs/ and readme.txt remain, which agrees with 2 kept and 1 discarded in the summary.
    QVERIFY(!form.Archive->HasDamagedEntries());
    QStringList names;
    for (int i = 0; i < form.Archive->Entries().Count(); ++i)
        names << QString::fromStdString(form.Archive->Entries()[i]->ArchiveName());
    QCOMPARE(names, (QStringList{"docs/", "readme.txt"}));
    QCOMPARE(ReadFile(damaged), zip.Bytes);
    // The entry left out is named in the repair's summary.
    QCOMPARE(prompts.captionsAsked, (QStringList{"File corrotto", "Ripara"}));
    QCOMPARE(
        prompts.textsAsked.last(),
        QString("Voci conservate: 2, scartate: 1\n\ndocs/a.txt: intestazione locale mancante"));
}

// An entry without a name is named by its place in the summary.
void tst_MainWindow::repairSummaryNamesEveryEntryLeftOut()
{
    TZipBuilder b;
    b.Add("a.txt", "alpha");
    b.Add("b.txt", "bravo");
    b.Add("", "charlie");
    // The same wrong checksum goes into the local and the central header, so the two agree and
    // only the data fail to match. The reason given in the summary is therefore damaged data and
    // not a header at fault.
    b[1].Central.Crc = b[1].Local.Crc = 1;
    b[2].Central.Crc = b[2].Local.Crc = 1;
    const QString damaged = Path("noname.zip");
    QVERIFY(WriteFile(damaged, QByteArray::fromStdString(b.Build())));
    TScriptedPrompts prompts;
    prompts.fileNames = {damaged, Path("fixed.zip")};
    prompts.answers = {QMessageBox::Yes, QMessageBox::Ok};
    TMainWindow form(&prompts);
    form.OpenArchiveAction->trigger();
    form.RepairArchiveAction->trigger();
    QCOMPARE(prompts.captionsAsked.last(), QString("Ripara"));
    // Places are counted from one: the entry without a name has index 2 in the builder and is
    // called number 3. The expected text also fixes the order of the lines, which is that of the
    // archive.
    QCOMPARE(prompts.textsAsked.last(), QString("Voci conservate: 1, scartate: 2\n\n"
                                                "b.txt: dati danneggiati\n"
                                                "(voce n. 3, senza nome): dati danneggiati"));
}

void tst_MainWindow::testCommandShowsTheResults()
{
    TFixture zip = MakeZip(ThreeEntries());
    // Flips one bit of the entry's first data byte and touches no header, so the archive opens
    // normally and the damage comes to light when the data are tested.
    zip.Bytes[zip.DataOffsets[2]] ^= 0x20; // readme.txt no longer matches its CRC
    const QString path = Path("test.zip");
    QVERIFY(WriteFile(path, zip.Bytes));
    TScriptedPrompts prompts;
    prompts.fileNames = {path};
    TMainWindow form(&prompts);
    form.show();
    form.OpenArchiveAction->trigger();
    QStringList statuses;
    // Queued before the command because the command shows a modal dialog and does not return until
    // it is closed. The timer fires inside the dialog's own event loop, reads the grid there and
    // closes it; the statuses are collected outside, so they can be compared afterwards.
    QTimer::singleShot(0, &form, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        // The summary becomes visible while the dialog's events run, so it is waited for before
        // the rows are read; reading at once could find the grid still incomplete.
        QTRY_VERIFY(dialog->findChild<QWidget *>("summaryText")->isVisible());
        auto *grid = dialog->findChild<QTableView *>("resultsGrid");
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            statuses << grid->model()->index(row, 1).data().toString();
        // Escape closes the dialog and lets the trigger return. Without it the test would hang in
        // the modal loop.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    form.TestArchiveAction->trigger();
    QCOMPARE(statuses, (QStringList{"OK", "OK", "ERRORE"}));
    QCOMPARE(form.ProgressBar->value(), 0);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

// Makes New fail by giving it a target in a folder that does not exist. The error must arrive as a
// single critical message, and the window must be left with no archive and ready for another
// command.
void tst_MainWindow::failedCommandShowsTheErrorBox()
{
    const QString source = WriteZip("source.zip", ThreeEntries());
    TScriptedPrompts prompts;
    prompts.fileNames = {source, Path("no/such/folder/new.zip")};
    TMainWindow form(&prompts);
    form.OpenArchiveAction->trigger();
    form.NewArchiveAction->trigger();
    QCOMPARE(prompts.captionsAsked, QStringList{kApplicationTitle});
    QCOMPARE(prompts.iconsAsked, QList<QMessageBox::Icon>{QMessageBox::Critical});
    // The engine's message comes in the window's language, the system's error text too.
    QCOMPARE(prompts.textsAsked.first(),
             QString("Impossibile creare il file \"%1\": file o cartella inesistente")
                 .arg(Path("no/such/folder/new.zip")));
    // The archive open before New stays closed; the window works on.
    QVERIFY(!form.Archive->IsZipFile());
    // A busy state left on by the exception would make the window refuse the commands that follow.
    QVERIFY(!form.Busy());
}

// A failure inside a view's own event reaches the user as a command's does, through the
// window's prompts: the views show no message box of their own.
void tst_MainWindow::failedViewEventShowsTheErrorBox_data()
{
    QTest::addColumn<bool>("tree");
    QTest::newRow("list") << false;
    QTest::newRow("tree") << true;
}

void tst_MainWindow::failedViewEventShowsTheErrorBox()
{
    QFETCH(bool, tree);
    TScriptedPrompts prompts;
    prompts.fileNames = {WriteZip("source.zip", ThreeEntries())};
    TMainWindow form(&prompts);
    form.OpenArchiveAction->trigger();
    QVERIFY(form.Archive->IsZipFile());
    // Stands for a handler that fails in the middle of a view's event. It is set in place of the
    // window's own editing handler, and the edit is then started by code, so the exception crosses
    // the view's path and not that of a menu command.
    const auto fail = [] { throw std::runtime_error("Access denied"); };
    if (tree) {
        form.FolderTree->OnEditing = [fail](TZipTreeView *, QTreeWidgetItem *, bool &) { fail(); };
        form.FolderTree->editItem(form.FolderTree->RootNode()->child(0));
    } else {
        form.EntryList->OnEditing = [fail](TZipListView *, int, bool &) { fail(); };
        form.EntryList->EditCaption(0);
    }
    // Getting here at all shows that the exception did not leave the edit call. The expected text
    // is built with the same translation function, so this test fixes the route of the message and
    // not its wording.
    QCOMPARE(prompts.captionsAsked, QStringList{kApplicationTitle});
    QCOMPARE(prompts.iconsAsked, QList<QMessageBox::Icon>{QMessageBox::Critical});
    QCOMPARE(prompts.textsAsked, QStringList{ItalianMessage(std::runtime_error("Access denied"))});
    QVERIFY(!form.Busy());
}

void tst_MainWindow::secondCommandIsRefusedWhileTheEngineWorks()
{
    const QString source = WriteZip("source.zip", ThreeEntries());
    TScriptedPrompts prompts;
    prompts.fileNames = {source};
    TMainWindow form(&prompts);
    // A key press processed inside the engine's progress event tries to close the archive.
    auto step = form.Archive->OnZipOpen;
    int attempts = 0;
    form.Archive->OnZipOpen = [&](TZipArchive *Sender, int Current, int Total) {
        step(Sender, Current, Total);
        form.CloseArchiveAction->trigger();
        form.close(); // the window's close box waits for the engine too
        ++attempts;
    };
    form.show();
    form.OpenArchiveAction->trigger();
    // If the progress event had not come, nothing would have been attempted and the checks below
    // would pass without testing anything.
    QVERIFY(attempts > 0);
    // Both attempts were made while the open was running and both must be refused: the window is
    // still shown and the archive is complete, with its three entries and its caption.
    QVERIFY(form.isVisible());
    QVERIFY(form.Archive->IsZipFile());
    QCOMPARE(form.Archive->Entries().Count(), 3);
    QCOMPARE(form.windowTitle(), "Velarc Zip   " + source);
    form.CloseArchiveAction->trigger(); // and once the open has ended, it runs
    QVERIFY(!form.Archive->IsZipFile());
}

// Follows two panels: panel 1 holds the path of the row selected and panel 2 the totals of the
// archive and of the selection. The archive has no entry for docs, so the folder's row comes from
// the path of the file under it.
void tst_MainWindow::selectedRowShowsOnTheStatusBar()
{
    const QString source = WriteZip(
        "rows.zip", {{"first.txt", QByteArray(1000, '1')}, {"docs/b.txt", QByteArray(2048, '2')}});
    TScriptedPrompts prompts;
    prompts.fileNames = {source, source};
    TMainWindow form(&prompts);
    form.SetStatusText(2, "stale");
    form.OpenArchiveAction->trigger();
    // The open archive's files and their size, then the selection's too (a folder row counts
    // the files under it).
    const QString all = "2 file, 3,0 KB";
    QCOMPARE(form.StatusText(2), " " + all + " ");
    TZipListView &list = *form.EntryList;
    QCOMPARE(list.ItemCount(), 2); // docs, first.txt
    int fileRow = -1, folderRow = -1;
    // Assigns to one variable or the other according to the kind of row, so the test does not rely
    // on the order of the list. With one folder and one file, both are set at the end.
    for (int row = 0; row < list.ItemCount(); ++row)
        (list.IsFolderRow(row) ? folderRow : fileRow) = row;
    QCOMPARE(list.ItemData(fileRow), 0); // the archive's first entry
    list.SetItemSelected(fileRow, true);
    QCOMPARE(form.StatusText(1), QString(" first.txt"));
    // The path is compared at once, but the total is given time to arrive while events run; a
    // direct comparison here could still see the text of the earlier state.
    QTRY_COMPARE(form.StatusText(2), " Selezionati 1 file, 1000 byte - " + all + " ");
    list.ClearSelection();
    list.SetItemSelected(folderRow, true);
    QCOMPARE(form.StatusText(1), QString(" docs"));
    QTRY_COMPARE(form.StatusText(2), " Selezionati 1 file, 2,0 KB - " + all + " ");
    list.SetItemSelected(fileRow, true);
    QTRY_COMPARE(form.StatusText(2), " Selezionati 2 file, 3,0 KB - " + all + " ");
    form.CloseArchiveAction->trigger();
    QCOMPARE(form.StatusText(2), QString());
    form.OpenArchiveAction->trigger();

    form.FolderTree->SelectFolder("docs/");
    QCOMPARE(list.ItemCount(), 2); // "..", b.txt
    // The ".." row counts as a folder row, so skipping folder rows leaves the one file. The panel
    // then shows its path from the archive's root, not the bare name seen in the list.
    for (int row = 0; row < list.ItemCount(); ++row)
        if (!list.IsFolderRow(row))
            list.SetItemSelected(row, true);
    QCOMPARE(form.StatusText(1), QString(" docs/b.txt"));
}

void tst_MainWindow::progressScalesLargeTotals()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    // A QProgressBar holds int values, at most 2,147,483,647, and this total of 6,000,000,000 does
    // not fit. The window must keep the true total itself and give the bar a scaled one.
    form.ArchiveDecompressing(form.Archive.get(), 3000000000LL, 6000000000LL);
    QCOMPARE(form.ProgressMaximum(), 6000000000LL);
    QVERIFY(form.ProgressBar->maximum() > 0);
    // 3 of 6 billion is one half, so twice the value should give the maximum whatever scale was
    // chosen; the tolerance of 2 leaves room for rounding.
    QVERIFY(qAbs(form.ProgressBar->value() * 2 - form.ProgressBar->maximum()) <= 2);
    // A small total after a large one goes to the bar unchanged, 3 of 10, so the earlier scale
    // must not carry over.
    form.ArchiveOpening(form.Archive.get(), 3, 10);
    QCOMPARE(form.ProgressBar->maximum(), 10);
    QCOMPARE(form.ProgressBar->value(), 3);
}

void tst_MainWindow::temporaryCopiesDeletedAtExit()
{
    const QStringList copies{Path("a.txt"), Path("b.txt")};
    for (const QString &copy : copies)
        QVERIFY(WriteFile(copy, "copy"));
    const QString source = WriteZip("source.zip", ThreeEntries());
    TScriptedPrompts prompts;
    prompts.fileNames = {source};
    {
        TMainWindow form(&prompts);
        form.TempFiles = copies;
        // The missing file is placed between the two copies on purpose. If the deletion stopped at
        // the first failure, b.txt would survive and the last loop would find it.
        form.TempFiles.insert(1, Path("already-gone.txt")); // a failure does not stop the rest
        form.OpenArchiveAction->trigger();
        form.show();
        form.CloseArchiveAction->trigger(); // closing the archive keeps the copies
        form.ExitAction->trigger();         // and so does closing the window, until it is destroyed
        QVERIFY(!form.isVisible());
        for (const QString &copy : copies)
            QVERIFY(QFile::exists(copy));
    }
    for (const QString &copy : copies)
        QVERIFY(!QFile::exists(copy));
    // The file that could not be deleted must not be reported either, since the user is already
    // leaving the program.
    QVERIFY(prompts.captionsAsked.isEmpty());
}

void tst_MainWindow::aboutBoxNamesTheProgram()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    form.show();
    QString title;
    QStringList texts;
    // The About box is modal, so it is read and closed from a timer that fires inside its loop;
    // its texts are copied out because the labels are not to be relied on once the box is closed.
    QTimer::singleShot(0, &form, [&] {
        QWidget *box = QApplication::activeModalWidget();
        QVERIFY(box);
        title = box->windowTitle();
        for (const char *name :
             {"programName", "description", "owner", "email", "webLink", "version"})
            texts << box->findChild<QLabel *>(name)->text();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    form.AboutAction->trigger();
    QCOMPARE(title, QString("Velarc Zip"));
    // The indexes follow the list of label names above: 0 the program's name, 1 the description, 3
    // the mail link, 4 the web link, 5 the version. Adding a name in the middle shifts them. The
    // version is compared in full, so this line changes together with the program's.
    QVERIFY(texts[0].contains("Velarc Zip"));
    QVERIFY(texts[1].contains("ZIP"));
    QVERIFY(texts[3].contains("mailto:"));
    QVERIFY(texts[4].contains("http"));
    QCOMPARE(texts[5], QString("Versione 1.0.0.3"));
}

// Not a check: leaves a picture of the window with an archive open next to the test output
// (the ctest run under Xvfb takes it on a real X server).
void tst_MainWindow::screenshotWithArchiveOpen()
{
    // The contents are chosen to fill the picture: a folder with its own entry, two known only
    // from the paths of their files, several file types and sizes from a few bytes to 40,000.
    const QString source =
        WriteZip("esempio.zip", {{"documenti/", ""},
                                 {"documenti/lettera.txt", QByteArray(1200, 'l')},
                                 {"documenti/fatture/2004.csv", QByteArray(5300, 'f')},
                                 {"immagini/logo.jpg", QByteArray(2048, 'j')},
                                 {"leggimi.txt", "Velarc Zip"},
                                 {"note.txt", QByteArray(345, 'n')},
                                 {"programma.exe", QByteArray(40000, 'p')}});
    TScriptedPrompts prompts;
    prompts.fileNames = {source};
    TMainWindow form(&prompts);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenArchiveAction->trigger();
    TZipListView &list = *form.EntryList;
    for (int row = 0; row < list.ItemCount(); ++row)
        if (list.ItemCaption(row) == "leggimi.txt")
            list.SetItemSelected(row, true);
    // Gives the selection's total and the repainting time to finish, so that the picture shows the
    // settled window.
    QTest::qWait(200);
    // The platform's name is part of the file name, so a run without a display and one on a real X
    // server do not overwrite each other's picture.
    const QString shot = QDir::current().filePath(
        QStringLiteral("MainWindow-%1.png").arg(QGuiApplication::platformName()));
    QVERIFY(form.grab().save(shot));
    qInfo("screenshot: %s", qPrintable(shot));
}

// Every style lays its cells out from the captions: a short name shows whole in each, the first
// time the style is chosen. Under X the pictures are left in the build folder to be looked at,
// at the scale the run was given (QT_SCALE_FACTOR), and the window fits the screen.
void tst_MainWindow::iconStylesShowWholeNames()
{
    const QString source = WriteZip("icone.zip", {{"documenti/", ""},
                                                  {"una lettera piuttosto lunga.txt", "l"},
                                                  {"fatture del 2004.csv", "f"},
                                                  {"leggimi.txt", "Velarc Zip"},
                                                  {"programma.exe", "p"}});
    TScriptedPrompts prompts;
    prompts.fileNames = {source};
    TMainWindow form(&prompts);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Both sizes are written in the failure's message, because the outcome depends on the screen
    // and on the scale of the run.
    if (const QScreen *screen = form.screen())
        QVERIFY2(screen->availableGeometry().contains(form.geometry()),
                 qPrintable(QString("%1x%2 on %3x%4")
                                .arg(form.width())
                                .arg(form.height())
                                .arg(screen->availableGeometry().width())
                                .arg(screen->availableGeometry().height())));
    form.OpenArchiveAction->trigger();
    TZipListView &list = *form.EntryList;
    for (QAction *style : {form.LargeIconsAction, form.SmallIconsAction, form.ListStyleAction}) {
        style->trigger();
        // Cell rectangles are known after the view has laid itself out again, so the events get a
        // moment to run before they are measured.
        QTest::qWait(50);
        QAbstractItemView *view = list.ItemView();
        const QFontMetrics metrics(view->font());
        for (int row = 0; row < list.ItemCount(); ++row) {
            const QString caption = list.ItemCaption(row);
            const QRect cell = view->visualRect(view->model()->index(row, 0));
            // Large icons may wrap a name onto two lines; the others keep it on one.
            const int needed = style == form.LargeIconsAction
                                   ? metrics.horizontalAdvance(caption) / 2
                                   : metrics.horizontalAdvance(caption) + view->iconSize().width();
            QVERIFY2(cell.width() >= needed && cell.height() >= metrics.height(),
                     qPrintable(QString("%1 \"%2\": %3x%4")
                                    .arg(style->objectName(), caption)
                                    .arg(cell.width())
                                    .arg(cell.height())));
        }
        if (QGuiApplication::platformName() == "xcb") {
            const QString shot = QDir::current().filePath(
                QStringLiteral("MainWindow-%1-x%2.png")
                    .arg(style->objectName())
                    .arg(qgetenv("QT_SCALE_FACTOR").isEmpty() ? QByteArray("1")
                                                              : qgetenv("QT_SCALE_FACTOR")));
            QVERIFY(form.grab().save(shot));
            qInfo("screenshot: %s", qPrintable(shot));
        }
    }
}

// With no archive open the list says, in its middle, how to get one; an open archive, even an
// empty one, takes the words away, and closing it brings them back.
void tst_MainWindow::emptyWindowSaysHowToStart()
{
    const QString hint = "Apri un archivio ZIP, creane uno nuovo, oppure trascinalo qui.";
    const QString source = WriteZip("vuoto.zip", {});
    TScriptedPrompts prompts;
    prompts.fileNames = {source};
    TMainWindow form(&prompts);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TZipListView &list = *form.EntryList;
    // The words are painted: the viewport shows more than its background.
    auto painted = [&] {
        QWidget *viewport = list.ItemView()->viewport();
        const QImage image = viewport->grab().toImage();
        const QRgb background = image.pixel(1, 1);
        int marks = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                marks += image.pixel(x, y) != background;
        return marks;
    };
    QCOMPARE(list.EmptyHint(), hint);
    // A line of text gives far more than 100 differing pixels, while a stray mark does not reach
    // that number.
    QVERIFY(painted() > 100);
    form.OpenArchiveAction->trigger();
    QVERIFY(form.Archive->IsZipFile());
    QCOMPARE(list.ItemCount(), 0);
    QVERIFY(list.EmptyHint().isEmpty());
    // Exactly zero: with an empty archive open the viewport is plain background, so words left
    // over from before or any other drawing would fail here.
    QCOMPARE(painted(), 0);
    form.CloseArchiveAction->trigger();
    QCOMPARE(list.EmptyHint(), hint);
    QVERIFY(painted() > 100);
}

// The icon styles' items are of one size, which the view takes from the first item: that size
// holds the longest caption, on one line under small icons and in the list, on at most two
// lines under large icons, whichever row comes first.
void tst_MainWindow::iconStylesSizeItemsForTheLongestCaption()
{
    // The folder's name is the shortest of the three and the two files have long names, so a size
    // taken from the first caption alone would be too narrow for the others.
    const QString source = WriteZip("icone.zip", {{"em/", ""},
                                                  {"una lettera piuttosto lunga.txt", "l"},
                                                  {"emendamenti al regolamento.txt", "e"}});
    TScriptedPrompts prompts;
    prompts.fileNames = {source};
    TMainWindow form(&prompts);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenArchiveAction->trigger();
    TZipListView &list = *form.EntryList;
    // The test means something only if the short name really is in the first row; a change in the
    // sorting would show here instead of weakening the checks below.
    QCOMPARE(list.ItemCaption(0), QString("em"));
    for (QAction *style : {form.LargeIconsAction, form.SmallIconsAction, form.ListStyleAction}) {
        style->trigger();
        QAbstractItemView *view = list.ItemView();
        const QFontMetrics metrics(view->font());
        // The hint of row 0 stands for all the items, so it is read once for each style and every
        // caption is then measured against it. No wait is needed, as the size is asked of the view
        // directly and not taken from laid-out cells.
        const QSize uniform = view->sizeHintForIndex(view->model()->index(0, 0));
        for (int row = 0; row < list.ItemCount(); ++row) {
            const int advance = metrics.horizontalAdvance(list.ItemCaption(row));
            const bool large = style == form.LargeIconsAction;
            // Half the width is rounded up for large icons: a caption of 121 pixels needs 61,
            // because two lines of 60 would lose a pixel. The other styles need the whole width
            // plus the icon's.
            const int width = large ? (advance + 1) / 2 : advance + view->iconSize().width();
            // Under large icons the text stands below the picture, so the height is the icon's
            // plus two lines; elsewhere one line of text is the least that will do.
            const int height =
                large ? view->iconSize().height() + 2 * metrics.height() : metrics.height();
            QVERIFY2(uniform.width() >= width && uniform.height() >= height,
                     qPrintable(QString("%1 \"%2\": %3x%4")
                                    .arg(style->objectName(), list.ItemCaption(row))
                                    .arg(uniform.width())
                                    .arg(uniform.height())));
        }
    }
}

// Supplies main() with a QApplication, which widgets need, and runs the test class. The moc output
// is included below because a class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
