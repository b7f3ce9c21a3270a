// The main window on the real engine and views, with the user's answers handed in.
#include "ArchiveTest.h"
#include "ScriptedPrompts.h"
#include "ui/MainWindow.h"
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

class tst_MainWindow : public TArchiveTest
{
    Q_OBJECT

private slots:
    void commandTable_data();
    void commandTable();
    void ctrlNStartsNewFromAnywhere();
    void readOnlyArchiveDisablesEditingUntilNextOpen();
    void damagedArchiveAsksFileCorrotto_data();
    void damagedArchiveAsksFileCorrotto();
    void saveAs_data();
    void saveAs();
    void saveAsOntoTheOpenArchiveLeavesItUntouched();
    void newAndCloseKeepCaptionRules();
    void repairProposesRiparatoAndOpensTheCopy();
    void testCommandShowsTheResults();
    void failedCommandShowsTheErrorBox();
    void secondCommandIsRefusedWhileTheEngineWorks();
    void selectedRowShowsOnTheStatusBar();
    void progressScalesLargeTotals();
    void temporaryCopiesDeletedAtExit();
    void aboutBoxNamesTheProgram();
    void screenshotWithArchiveOpen();
    void iconStylesShowWholeNames();

private:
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
    const struct
    {
        const char *Container;
        QList<QList<const char *>> Items;
    } table[] = {
        {"File1",
         {{"NewZipArchive1", "&Nuovo", "Ctrl+N"},
          {"OpenZipArchive1", "&Apri", "Ctrl+O"},
          {"Saveas1", "&Salva come", "Ctrl+S"},
          {"N2", "-", ""},
          {"TestZipIntegrity1", "&Test integrità file zip", "Ctrl+T"},
          {"N3", "-", ""},
          {"CloseZipArchive1", "&Chiudi file zip", "Ctrl+W"},
          {"N13", "Chiudi &Velarc Zip", ""}}},
        {"File2",
         {{"SelectAll1", "&Seleziona tutti", "Ctrl+A"},
          {"DelesectAll1", "&Deseleziona tutti", "Ctrl+D"},
          {"InvertSelection1", "&Inverti selezione", "Ctrl+I"},
          {"N6", "-", ""},
          {"AddFiletoZip1", "&Aggiungi files", "Ctrl+F"},
          {"AddFilesandFolderstoZip1", "Aggiungi files e cartelle", "Ctrl+G"},
          {"N1", "-", ""},
          {"SaveSelectedFileas1", "&Salva file selezionarto come ...", "Ctrl+Alt+S"},
          {"N5", "-", ""},
          {"ExtractSelectedFiles1", "&Estrai files selezionati", "Ctrl+E"},
          {"ExtractAllFiles1", "E&strai tutto", "Ctrl+Alt+A"},
          {"N4", "-", ""},
          {"DeleteSelectedFilesfrpmZip1", "Cancella files selezionati", "Del"}}},
        {"ools1",
         {{"Find1", "Cerca &File", "F3"},
          {"N10", "-", ""},
          {"FixZip1", "Ripara &Zip", "F10"},
          {"Codificadeinomi1", "Codifica dei nomi...", ""}}},
        {"N12",
         {{"About1", "&Informazioni", ""},
          {"Controllaaggiornamenti1", "Controlla aggiornamenti", ""}}},
        {"PopupMenu3",
         {{"Insertfileinselectedfolder1", "Inserici file nella cartella selezionata", "Ins"},
          {"MenuItem1", "-", ""},
          {"CreateFolder1", "Nuova cartella", "F5"},
          {"RenameFolder1", "Rinomina cartella", "F2"},
          {"Deletefolder1", "Elimina cartella", "F4"}}},
        {"PopupMenu2",
         {{"Open1", "&Apri", ""},
          {"ViewwithNotepad1", "Visualizza con Notepad", ""},
          {"N7", "-", ""},
          {"MenuItem11", "&Seleziona tutto", "Ctrl+A"},
          {"MenuItem12", "&Deseleziona tutto", "Ctrl+D"},
          {"MenuItem13", "&Inverti selezione", "Ctrl+I"},
          {"MenuItem14", "-", ""},
          {"N9", "&Nuova cartella", "F5"},
          {"Rename1", "Ri&nomina", "F2"},
          {"N11", "-", ""},
          {"MenuItem15", "&Aggiungi files", "Ctrl+F"},
          {"AddFilesandFolders1", "Aggiungi files e cartelle", "Ctrl+G"},
          {"MenuItem16", "-", ""},
          {"MenuItem17", "&Salva file selezionato come...", "Ctrl+Alt+S"},
          {"MenuItem18", "-", ""},
          {"MenuItem19", "&Estrati files selezionati", "Ctrl+E"},
          {"MenuItem20", "E&strai tutto", "Ctrl+Alt+A"},
          {"MenuItem21", "-", ""},
          {"MenuItem22", "Elimina files selezionati", "Del"},
          {"N8", "-", ""},
          {"View1", "Visualizza", ""}}},
        {"View1",
         {{"LargeIcons1", "Icone &grandi", ""},
          {"SmallIcons1", "Icone &piccole", ""},
          {"List1", "&Elenco", ""},
          {"Report1", "&Dettagli", ""}}},
        {"ToolBar1",
         {{"ToolButton1", "   &Nuovo   ", ""},
          {"ToolButton2", "&Apri", ""},
          {"ToolButton10", "   &Salva   ", ""},
          {"ToolButton9", "-", ""},
          {"ToolButton3", "&Aggiungi", ""},
          {"ToolButton4", "&Estrai", ""},
          {"ToolButton5", "&Visualizza", ""},
          {"ToolButton6", "Note&pad", ""},
          {"ToolButton7", "&Test Zip", ""},
          {"ToolButton8", "&Cancella", ""},
          {"ToolButton11", "-", ""},
          {"ToolButton12", "&Ripara Zip", ""}}},
        {"MainMenu1",
         {{"File1", "&File", ""},
          {"File2", "A&zioni", ""},
          {"ools1", "Too&ls", ""},
          {"N12", "?", ""}}},
    };
    for (const auto &menu : table)
        for (int i = 0; i < menu.Items.size(); ++i)
            QTest::addRow("%s %s", menu.Container, menu.Items[i][1])
                << QString(menu.Container) << i << QString::fromUtf8(menu.Items[i][0])
                << QString::fromUtf8(menu.Items[i][1]) << QString(menu.Items[i][2]);
}

void tst_MainWindow::commandTable()
{
    QFETCH(QString, container);
    QFETCH(int, position);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, shortcut);
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    auto *widget = form.findChild<QWidget *>(container);
    QVERIFY2(widget, qPrintable(container));
    const QList<QAction *> actions = widget->actions();
    QCOMPARE_GT(actions.size(), position);
    QAction *action = actions[position];
    if (QMenu *submenu = action->menu())
        QCOMPARE(submenu->objectName(), name);
    else
        QCOMPARE(action->objectName(), name);
    if (caption == "-") {
        QVERIFY(action->isSeparator());
        return;
    }
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->shortcut(), QKeySequence(shortcut));
    // The main menu's keys work wherever the focus is; a context menu's own keys only in its view.
    if (!shortcut.isEmpty() && container != "PopupMenu2" && container != "PopupMenu3")
        QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
    if (container == "PopupMenu3" && !shortcut.isEmpty()) {
        QCOMPARE(action->shortcutContext(), Qt::WidgetWithChildrenShortcut);
        QVERIFY(form.DUZevTreeView1->actions().contains(action));
    }
}

void tst_MainWindow::ctrlNStartsNewFromAnywhere()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QList<QWidget *> places{form.DUZevTreeView1, form.DUZevListView1, form.Edit1, form.Edit2,
                                  form.findChild<QWidget *>("ToolButton7")};
    for (QWidget *place : places) {
        place->setFocus();
        QApplication::processEvents();
        const int shown = prompts.dialogsShown.size();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(prompts.dialogsShown.size(), shown + 1);
        QCOMPARE(prompts.dialogsShown.last().Name, QString("SaveDialog1"));
    }
    // F10 from the list runs Repair, which does nothing without an archive: no dialog.
    form.DUZevListView1->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
    QCOMPARE(prompts.dialogsShown.size(), places.size());
}

void tst_MainWindow::readOnlyArchiveDisablesEditingUntilNextOpen()
{
    const QString readOnly = WriteZip("locked.zip", ThreeEntries());
    QVERIFY(::chmod(readOnly.toLocal8Bit().constData(), 0444) == 0);
    const QString writable = WriteZip("free.zip", ThreeEntries());
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    auto editingState = [&form] {
        QCOMPARE(form.EditingCommands().size(), 14);
        for (QAction *action : form.EditingCommands())
            QCOMPARE(action->isEnabled(),
                     form.EditingCommandsEnabled() && action->property("bound").toBool());
    };
    QVERIFY(form.EditingCommandsEnabled());

    prompts.fileNames = {readOnly, Path("new.zip"), writable};
    form.OpenZipArchive1->trigger();
    QVERIFY(form.DUZev1->ReadOnly());
    QVERIFY(!form.EditingCommandsEnabled());
    editingState();
    QCOMPARE(form.windowTitle(), "Velarc Zip   " + readOnly);

    form.NewZipArchive1->trigger();
    QVERIFY(form.DUZev1->IsZipFile());
    QCOMPARE(QString::fromStdString(form.DUZev1->FileName()), Path("new.zip"));
    QVERIFY(!form.EditingCommandsEnabled());
    editingState();
    QCOMPARE(form.windowTitle(), "Velarc Zip   " + Path("new.zip"));

    form.OpenZipArchive1->trigger();
    QVERIFY(!form.DUZev1->ReadOnly());
    QVERIFY(form.EditingCommandsEnabled());
    editingState();
    QVERIFY(prompts.captionsAsked.isEmpty());
}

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

void tst_MainWindow::damagedArchiveAsksFileCorrotto()
{
    QFETCH(QString, kind);
    QFETCH(int, answer);
    QFETCH(bool, open);
    QString path = Path("gone.zip");
    if (kind == "lost header") {
        TFixture zip = MakeZip(ThreeEntries());
        zip.Bytes[zip.LocalOffsets[1]] = 'X'; // docs/a.txt's local header signature
        path = Path("damaged.zip");
        QVERIFY(WriteFile(path, zip.Bytes));
    }
    TScriptedPrompts prompts;
    prompts.fileNames = {path};
    prompts.answers = {QMessageBox::StandardButton(answer)};
    TMainWindow form(&prompts);
    form.OpenZipArchive1->trigger();

    QCOMPARE(prompts.captionsAsked.first(), QString("File corrotto"));
    QCOMPARE(prompts.textsAsked.first(),
             QString("Questo Zip potrebbe essere danneggiato!\nVuoi aprirlo comunque?"));
    QCOMPARE(prompts.iconsAsked.first(), QMessageBox::Question);
    QCOMPARE(form.DUZev1->IsZipFile(), open);
    // Yes with nothing to list says so in a second message and names no file in the caption.
    const bool emptyHanded = answer == QMessageBox::Yes && !open;
    QCOMPARE(prompts.textsAsked.size(), emptyHanded ? 2 : 1);
    if (emptyHanded)
        QCOMPARE(prompts.textsAsked.last(),
                 QString("Il file \"%1\" non è un archivio ZIP.").arg(path));
    QCOMPARE(form.windowTitle(), open ? "Velarc Zip   " + path : QString("Velarc Zip"));
    if (open) {
        QVERIFY(form.EditingCommandsEnabled());
        QCOMPARE(form.DUZevTreeView1->currentItem(), form.DUZevTreeView1->RootNode());
        QVERIFY(form.DUZevListView1->ItemCount() > 0);
    } else {
        QCOMPARE(form.DUZevListView1->ItemCount(), 0);
        QVERIFY(form.DUZevTreeView1->topLevelItemCount() == 0
                || form.DUZevTreeView1->RootNode()->childCount() == 0);
    }
}

void tst_MainWindow::saveAs_data()
{
    QTest::addColumn<bool>("withArchive");
    QTest::newRow("no archive open") << false;
    QTest::newRow("archive open") << true;
}

void tst_MainWindow::saveAs()
{
    QFETCH(bool, withArchive);
    const QString source = WriteZip("source.zip", ThreeEntries());
    const QString copy = Path("copy.zip");
    TScriptedPrompts prompts;
    prompts.fileNames = withArchive ? QStringList{source, copy} : QStringList{copy};
    TMainWindow form(&prompts);
    if (withArchive)
        form.OpenZipArchive1->trigger();
    form.Saveas1->trigger();

    QVERIFY(prompts.captionsAsked.isEmpty());
    QCOMPARE(QString::fromStdString(form.DUZev1->FileName()), copy);
    QVERIFY(form.DUZev1->IsZipFile());
    QCOMPARE(form.windowTitle(), "Velarc Zip   " + copy);
    QStringList names;
    for (int i = 0; i < form.DUZev1->Entries().Count(); ++i)
        names << QString::fromStdString(form.DUZev1->Entries()[i]->ArchiveName());
    QCOMPARE(names,
             withArchive ? QStringList({"docs/", "docs/a.txt", "readme.txt"}) : QStringList());
    if (withArchive) {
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
    prompts.fileNames = {source, source, source};
    TMainWindow form(&prompts);
    form.OpenZipArchive1->trigger();
    form.Saveas1->trigger();
    form.FixZip1->trigger();
    QCOMPARE(prompts.captionsAsked, QStringList(2, kApplicationTitle));
    QCOMPARE(ReadFile(source), before);
    QVERIFY(form.DUZev1->IsZipFile());
    QCOMPARE(form.DUZev1->Entries().Count(), 3);
}

void tst_MainWindow::newAndCloseKeepCaptionRules()
{
    const QString source = WriteZip("source.zip", ThreeEntries());
    TScriptedPrompts prompts;
    prompts.fileNames = {"", source, Path("fresh.zip")};
    TMainWindow form(&prompts);
    QCOMPARE(form.windowTitle(), QString("Velarc Zip"));
    form.NewZipArchive1->trigger(); // cancelled: nothing changes
    QVERIFY(!form.DUZev1->IsZipFile());
    QVERIFY(!QFile::exists(Path("fresh.zip")));

    form.OpenZipArchive1->trigger();
    form.SetStatusText(1, " leggimi.txt");
    form.NewZipArchive1->trigger();
    QVERIFY(form.DUZev1->IsZipFile());
    QCOMPARE(form.DUZev1->Entries().Count(), 0);
    QCOMPARE(form.DUZevListView1->ItemCount(), 0);
    // The caption names the new archive; nothing said about the old one stays.
    QCOMPARE(form.windowTitle(), "Velarc Zip   " + Path("fresh.zip"));
    QCOMPARE(form.StatusText(1), QString());
    QCOMPARE(prompts.dialogsShown.last().FileName, QString()); // as the user left it

    form.CloseZipArchive1->trigger();
    QVERIFY(!form.DUZev1->IsZipFile());
    QCOMPARE(form.windowTitle(), QString("Velarc Zip"));
    QCOMPARE(form.DUZevTreeView1->topLevelItemCount(), 0);
    form.CloseZipArchive1->trigger(); // also with nothing open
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
    prompts.fileNames = {damaged, "", repaired};
    prompts.answers = {QMessageBox::Yes};
    TMainWindow form(&prompts);
    form.OpenZipArchive1->trigger();
    QVERIFY(form.DUZev1->HasDamagedEntries());

    form.SetStatusText(1, " something");
    form.FixZip1->trigger(); // cancelled: only the progress bar and the status panel are reset
    QCOMPARE(prompts.dialogsShown.last().FileName, repaired);
    QCOMPARE(form.StatusText(1), QString());
    QCOMPARE(QString::fromStdString(form.DUZev1->FileName()), damaged);

    form.FixZip1->trigger();
    QCOMPARE(prompts.dialogsShown.last().Name, QString("SaveDialog1"));
    QCOMPARE(prompts.dialogsShown.last().FileName, repaired);
    QCOMPARE(QString::fromStdString(form.DUZev1->FileName()), repaired);
    QCOMPARE(form.windowTitle(), "Velarc Zip   " + repaired);
    QVERIFY(!form.DUZev1->HasDamagedEntries());
    QStringList names;
    for (int i = 0; i < form.DUZev1->Entries().Count(); ++i)
        names << QString::fromStdString(form.DUZev1->Entries()[i]->ArchiveName());
    QCOMPARE(names, (QStringList{"docs/", "readme.txt"}));
    QCOMPARE(ReadFile(damaged), zip.Bytes);
    // The entry left out is named in the repair's summary.
    QCOMPARE(prompts.captionsAsked, (QStringList{"File corrotto", "Ripara"}));
}

void tst_MainWindow::testCommandShowsTheResults()
{
    TFixture zip = MakeZip(ThreeEntries());
    zip.Bytes[zip.DataOffsets[2]] ^= 0x20; // readme.txt no longer matches its CRC
    const QString path = Path("test.zip");
    QVERIFY(WriteFile(path, zip.Bytes));
    TScriptedPrompts prompts;
    prompts.fileNames = {path};
    TMainWindow form(&prompts);
    form.show();
    form.OpenZipArchive1->trigger();
    QStringList statuses;
    QTimer::singleShot(0, &form, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->findChild<QWidget *>("StaticText1")->isVisible());
        auto *grid = dialog->findChild<QTableView *>("StringGrid1");
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            statuses << grid->model()->index(row, 1).data().toString();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    form.TestZipIntegrity1->trigger();
    QCOMPARE(statuses, (QStringList{"OK", "OK", "ERRORE"}));
    QCOMPARE(form.ProgressBar->value(), 0);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void tst_MainWindow::failedCommandShowsTheErrorBox()
{
    const QString source = WriteZip("source.zip", ThreeEntries());
    TScriptedPrompts prompts;
    prompts.fileNames = {source, Path("no/such/folder/new.zip")};
    TMainWindow form(&prompts);
    form.OpenZipArchive1->trigger();
    form.NewZipArchive1->trigger();
    QCOMPARE(prompts.captionsAsked, QStringList{kApplicationTitle});
    QCOMPARE(prompts.iconsAsked, QList<QMessageBox::Icon>{QMessageBox::Critical});
    // The engine's message comes in the window's language, the system's error text too.
    QCOMPARE(prompts.textsAsked.first(),
             QString("Impossibile creare il file \"%1\": file o cartella inesistente")
                 .arg(Path("no/such/folder/new.zip")));
    // The archive open before New stays closed; the window works on.
    QVERIFY(!form.DUZev1->IsZipFile());
    QVERIFY(!form.Busy());
}

void tst_MainWindow::secondCommandIsRefusedWhileTheEngineWorks()
{
    const QString source = WriteZip("source.zip", ThreeEntries());
    TScriptedPrompts prompts;
    prompts.fileNames = {source};
    TMainWindow form(&prompts);
    // A key press processed inside the engine's progress event tries to close the archive.
    auto step = form.DUZev1->OnZipOpen;
    int attempts = 0;
    form.DUZev1->OnZipOpen = [&](TZipArchive *Sender, int Current, int Total) {
        step(Sender, Current, Total);
        form.CloseZipArchive1->trigger();
        form.close(); // the window's close box waits for the engine too
        ++attempts;
    };
    form.show();
    form.OpenZipArchive1->trigger();
    QVERIFY(attempts > 0);
    QVERIFY(form.isVisible());
    QVERIFY(form.DUZev1->IsZipFile());
    QCOMPARE(form.DUZev1->Entries().Count(), 3);
    QCOMPARE(form.windowTitle(), "Velarc Zip   " + source);
    form.CloseZipArchive1->trigger(); // and once the open has ended, it runs
    QVERIFY(!form.DUZev1->IsZipFile());
}

void tst_MainWindow::selectedRowShowsOnTheStatusBar()
{
    const QString source = WriteZip(
        "rows.zip", {{"first.txt", QByteArray(1000, '1')}, {"docs/b.txt", QByteArray(2048, '2')}});
    TScriptedPrompts prompts;
    prompts.fileNames = {source, source};
    TMainWindow form(&prompts);
    form.SetStatusText(2, "stale");
    form.OpenZipArchive1->trigger();
    // The open archive's files and their size, then the selection's too (a folder row counts
    // the files under it).
    const QString all = "2 file, 3,0 KB";
    QCOMPARE(form.StatusText(2), " " + all + " ");
    TZipListView &list = *form.DUZevListView1;
    QCOMPARE(list.ItemCount(), 2); // docs, first.txt
    int fileRow = -1, folderRow = -1;
    for (int row = 0; row < list.ItemCount(); ++row)
        (list.IsFolderRow(row) ? folderRow : fileRow) = row;
    QCOMPARE(list.ItemData(fileRow), 0); // the archive's first entry
    list.SetItemSelected(fileRow, true);
    QCOMPARE(form.StatusText(1), QString(" first.txt"));
    QTRY_COMPARE(form.StatusText(2), " Selezionati 1 file, 1000 byte - " + all + " ");
    list.ClearSelection();
    list.SetItemSelected(folderRow, true);
    QCOMPARE(form.StatusText(1), QString(" docs"));
    QTRY_COMPARE(form.StatusText(2), " Selezionati 1 file, 2,0 KB - " + all + " ");
    list.SetItemSelected(fileRow, true);
    QTRY_COMPARE(form.StatusText(2), " Selezionati 2 file, 3,0 KB - " + all + " ");
    form.CloseZipArchive1->trigger();
    QCOMPARE(form.StatusText(2), QString());
    form.OpenZipArchive1->trigger();

    form.DUZevTreeView1->SelectFolder("docs/");
    QCOMPARE(list.ItemCount(), 2); // "..", b.txt
    for (int row = 0; row < list.ItemCount(); ++row)
        if (!list.IsFolderRow(row))
            list.SetItemSelected(row, true);
    QCOMPARE(form.StatusText(1), QString(" docs/b.txt"));
}

void tst_MainWindow::progressScalesLargeTotals()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    form.DUZev1DecompressFile(form.DUZev1.get(), 3000000000LL, 6000000000LL);
    QCOMPARE(form.ProgressMaximum(), 6000000000LL);
    QVERIFY(form.ProgressBar->maximum() > 0);
    QVERIFY(qAbs(form.ProgressBar->value() * 2 - form.ProgressBar->maximum()) <= 2);
    form.DUZev1ZipOpen(form.DUZev1.get(), 3, 10);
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
        form.TempFiles.insert(1, Path("already-gone.txt")); // a failure does not stop the rest
        form.OpenZipArchive1->trigger();
        form.show();
        form.CloseZipArchive1->trigger(); // closing the archive keeps the copies
        form.N13->trigger();              // and so does closing the window, until it is destroyed
        QVERIFY(!form.isVisible());
        for (const QString &copy : copies)
            QVERIFY(QFile::exists(copy));
    }
    for (const QString &copy : copies)
        QVERIFY(!QFile::exists(copy));
    QVERIFY(prompts.captionsAsked.isEmpty());
}

void tst_MainWindow::aboutBoxNamesTheProgram()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    form.show();
    QString title;
    QStringList texts;
    QTimer::singleShot(0, &form, [&] {
        QWidget *box = QApplication::activeModalWidget();
        QVERIFY(box);
        title = box->windowTitle();
        for (const char *name :
             {"ProgramName", "Description", "Owner", "Email", "WebLink", "Version"})
            texts << box->findChild<QLabel *>(name)->text();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    form.About1->trigger();
    QCOMPARE(title, QString("Velarc Zip"));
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
    form.OpenZipArchive1->trigger();
    TZipListView &list = *form.DUZevListView1;
    for (int row = 0; row < list.ItemCount(); ++row)
        if (list.ItemCaption(row) == "leggimi.txt")
            list.SetItemSelected(row, true);
    QTest::qWait(200);
    const QString shot = QDir::current().filePath(
        QStringLiteral("Form1-%1.png").arg(QGuiApplication::platformName()));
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
    if (const QScreen *screen = form.screen())
        QVERIFY2(screen->availableGeometry().contains(form.geometry()),
                 qPrintable(QString("%1x%2 on %3x%4")
                                .arg(form.width())
                                .arg(form.height())
                                .arg(screen->availableGeometry().width())
                                .arg(screen->availableGeometry().height())));
    form.OpenZipArchive1->trigger();
    TZipListView &list = *form.DUZevListView1;
    for (QAction *style : {form.LargeIcons1, form.SmallIcons1, form.List1}) {
        style->trigger();
        QTest::qWait(50);
        QAbstractItemView *view = list.ItemView();
        const QFontMetrics metrics(view->font());
        for (int row = 0; row < list.ItemCount(); ++row) {
            const QString caption = list.ItemCaption(row);
            const QRect cell = view->visualRect(view->model()->index(row, 0));
            // Large icons may wrap a name onto two lines; the others keep it on one.
            const int needed = style == form.LargeIcons1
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
                QStringLiteral("Form1-%1-x%2.png")
                    .arg(style->objectName())
                    .arg(qgetenv("QT_SCALE_FACTOR").isEmpty() ? QByteArray("1")
                                                              : qgetenv("QT_SCALE_FACTOR")));
            QVERIFY(form.grab().save(shot));
            qInfo("screenshot: %s", qPrintable(shot));
        }
    }
}

QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
