// Viewing and extracting: moving through folders and opening entries in other programs, saving
// and extracting entries, the overwrite question and the folder browse dialog.
#include "engine/ZipArchive.h"
#include "ui/MainWindow.h"
#include "views/Messages.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <vector>

namespace {

const QChar kDelim = QChar(kPathDelim);

// The parent of a folder path: "a/b/c/" gives "a/b/", "a/" gives the top level "".
QString ParentFolder(const QString &Folder)
{
    const qsizetype cut = Folder.lastIndexOf(kDelim, Folder.size() - 2);
    return cut < 0 ? QString() : Folder.left(cut + 1);
}

} // namespace

void TMainWindow::BindExtractCommands()
{
    Bind(ListOpenAction, &TMainWindow::OpenSelectedClicked);
    Bind(ViewButton, &TMainWindow::OpenSelectedClicked);
    Bind(ListTextEditorAction, &TMainWindow::TextEditorClicked);
    Bind(TextEditorButton, &TMainWindow::TextEditorClicked);
    Bind(SaveSelectedAsAction, &TMainWindow::SaveSelectedAsClicked);
    Bind(ListSaveSelectedAsAction, &TMainWindow::SaveSelectedAsClicked);
    Bind(ExtractSelectedAction, &TMainWindow::ExtractSelectedClicked);
    Bind(ListExtractSelectedAction, &TMainWindow::ExtractSelectedClicked);
    Bind(ExtractButton, &TMainWindow::ExtractSelectedClicked);
    Bind(ExtractAllAction, &TMainWindow::ExtractAllClicked);
    Bind(ListExtractAllAction, &TMainWindow::ExtractAllClicked);

    Archive->OnOverwriteFile = [this](TZipArchive *Sender, std::string &FileName,
                                      TOverwriteAction &Action) {
        ArchiveOverwriteAsked(Sender, FileName, Action);
    };
    EntryList->OnDblClick = [this](TZipListView *) {
        RunCommand([this] { OpenSelectedClicked(); });
    };
    EntryList->OnKeyPress = [this](TZipListView *, QKeyEvent *Key, bool &Handled) {
        if (Key->key() == Qt::Key_Backspace) {
            Handled = true;
            RunCommand([this] { GoUpFolder(); });
            return;
        }
        if (Key->key() != Qt::Key_Return && Key->key() != Qt::Key_Enter)
            return;
        Handled = true;
        RunCommand([this] { OpenSelectedClicked(); });
    };
    connect(FolderTree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *Node) { RunCommand([&] { FolderTreeDoubleClicked(Node); }); });
}

// ---------------------------------------------------------------------------------------------
// Temporary copies

QString TMainWindow::TempCopyFolder()
{
    if (!FTempCopyDir) {
        // mkdtemp gives the folder to its owner alone; nobody else can read a copy or put a
        // link in its place.
        auto dir = std::make_shared<QTemporaryDir>(QDir::tempPath() + "/velarczip-XXXXXX");
        if (!dir->isValid())
            throw EWindowError(TempFolderMessage(QDir::tempPath()).toStdString());
        QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FTempCopyFolder = dir->path();
        FTempCopyDir = dir;
    }
    return FTempCopyFolder;
}

QString TMainWindow::MakeTempCopy(TZipEntry &Entry, const QString &FileName, bool CatchFailure)
{
    const QString copy = TempCopyFolder() + kDelim + FileName;
    auto extract = [&] {
        Archive->Entries().ExtractEntriesAs({{Entry.Index(), FileName.toStdString()}},
                                            TempCopyFolder().toStdString());
    };
    // The copy is the program's own: one from before is refreshed without a question.
    const TOverwriteAction saved = Archive->OverwriteAction();
    Archive->SetOverwriteAction(oaOverwriteAll);
    {
        TScopeExit restore([&] { Archive->SetOverwriteAction(saved); });
        if (CatchFailure) {
            try {
                extract();
            } catch (const EUnsafeNameError &) {
                throw; // a name that leads elsewhere is no failure to extract
            } catch (const EPasswordSkipped &) {
                throw; // nor is a password the user did not give
            } catch (const EOperationStopped &) {
                throw; // nor a stop the user asked for
            } catch (const std::exception &) {
                FPrompts->Message(this, QMessageBox::Warning, QStringLiteral("Stop"),
                                  QStringLiteral("Impossibile estrarre il file selezionato!"),
                                  QMessageBox::Ok);
            }
        } else {
            extract();
        }
    }
    ProgressBar->setValue(0);
    WatchTempCopy(copy, Entry);
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Open, Notepad, Open from the tree

void TMainWindow::OpenSelectedClicked()
{
    TZipListView &list = *EntryList;
    const int row = list.SelectedRow();
    if (row < 0) {
        list.setFocus();
        return;
    }
    const QString caption = list.ItemCaption(row);
    if (list.IsFolderRow(row)) {
        if (caption == "..")
            ShowFolder(ParentFolder(list.FilterFolder())); // the top level stays where it is
        else
            ShowFolder(list.FilterFolder() + caption + kDelim);
    } else {
        TZipEntry &entry = *Archive->Entries().Items(list.ItemData(row));
        const QString copy = MakeTempCopy(entry, QFileInfo(caption).fileName(), true);
        if (!FPrompts->OpenDocument(this, copy)) {
            FPrompts->Message(this, QMessageBox::Warning, QStringLiteral("Stop"),
                              QStringLiteral("Impossibile eseguire il file selezionato!"),
                              QMessageBox::Ok);
            QFile::remove(copy);
            return;
        }
        if (!TempFiles.contains(copy))
            TempFiles.append(copy);
    }
    list.setFocus();
}

void TMainWindow::ShowFolder(const QString &Folder)
{
    // Moving through the folders changes only what the list shows.
    TZipListView &list = *EntryList;
    list.SetFilterFolder(Folder);
    FolderTree->SelectFolder(Folder);
    if (list.ItemCount() > 0)
        list.SetFocusedRow(0);
}

void TMainWindow::GoUpFolder()
{
    if (!EntryList->FilterFolder().isEmpty())
        ShowFolder(ParentFolder(EntryList->FilterFolder()));
    EntryList->setFocus();
}

void TMainWindow::TextEditorClicked()
{
    TZipListView &list = *EntryList;
    TScopeExit focus([&] { list.setFocus(); });
    const int row = list.SelectedRow();
    if (row < 0 || list.IsFolderRow(row)) {
        SetStatusText(1, NothingSelectedMessage());
        return;
    }
    TZipEntry &entry = *Archive->Entries().Items(list.ItemData(row));
    const QString copy = MakeTempCopy(entry, QFileInfo(list.ItemCaption(row)).fileName(), true);
    // The copy is registered whether the editor started or not.
    if (!FPrompts->StartTextEditor(this, copy))
        SetStatusText(1, NoTextEditorMessage(TextEditorNames()));
    if (!TempFiles.contains(copy))
        TempFiles.append(copy);
}

void TMainWindow::FolderTreeDoubleClicked(QTreeWidgetItem *)
{
    // Only a node that stands for an entry opens something; this window's tree shows folders
    // only, so a double click there just expands or collapses.
    QTreeWidgetItem *node = FolderTree->currentItem();
    if (!node || !node->isSelected() || TZipTreeView::NodeData(node) < 0)
        return;
    TZipEntry &entry = *Archive->Entries().Items(TZipTreeView::NodeData(node));
    const QString copy = MakeTempCopy(entry, QFileInfo(node->text(0)).fileName(), false);
    if (!FPrompts->OpenDocument(this, copy)) {
        FPrompts->Message(this, QMessageBox::Warning, QStringLiteral("Stop"),
                          QStringLiteral("Impossibile eseguire il file selezionato!"),
                          QMessageBox::Ok);
        QFile::remove(copy);
        return;
    }
    if (!TempFiles.contains(copy))
        TempFiles.append(copy);
}

// ---------------------------------------------------------------------------------------------
// Saving and extracting

void TMainWindow::SaveSelectedAsClicked()
{
    TZipListView &list = *EntryList;
    const int row = list.SelectedRow();
    if (!Archive->IsZipFile()) {
        SetStatusText(1, NoArchiveToExtractMessage());
        return;
    }
    if (row < 0) {
        SetStatusText(1, NothingSelectedMessage());
        return;
    }
    if (list.IsFolderRow(row) || list.SelectedCount() >= 2) {
        ExtractSelectedClicked();
        return;
    }
    TScopeExit idle([this] { ProgressBar->setValue(0); });
    TZipEntry &entry = *Archive->Entries().Items(list.ItemData(row));
    SaveFileDialog.FileName = QFileInfo(list.ItemCaption(row)).fileName();
    const QStringList names = ExecuteDialog(SaveFileDialog);
    if (names.isEmpty())
        return;
    // The save dialog has asked about an existing file already: it is not asked again.
    const TOverwriteAction saved = Archive->OverwriteAction();
    Archive->SetOverwriteAction(oaOverwriteAll);
    TScopeExit restore([&] { Archive->SetOverwriteAction(saved); });
    Archive->ExtractToFile(entry, names.first().toStdString());
    ShowExtracted(1, QFileInfo(names.first()).absolutePath());
}

void TMainWindow::ExtractSelectedClicked()
{
    TZipListView &list = *EntryList;
    const int first = list.SelectedRow();
    if (!Archive->IsZipFile()) {
        SetStatusText(1, NoArchiveToExtractMessage());
        return;
    }
    if (first < 0) {
        SetStatusText(1, NothingSelectedMessage());
        return;
    }
    if (list.SelectedCount() == 1 && !list.IsFolderRow(first)) {
        SaveSelectedAsClicked();
        return;
    }
    TScopeExit idle([this] { ProgressBar->setValue(0); });
    const QString folder =
        BrowseForFolder(QStringLiteral("Seleziona Cartella dove estrarre i files"), 1);
    if (folder.isEmpty())
        return;
    SavedOverwriteAction = Archive->OverwriteAction();
    ExtractingSelected = true;
    TScopeExit restore([this] {
        Archive->SetOverwriteAction(SavedOverwriteAction);
        ExtractingSelected = false;
    });

    // The window repaints and takes clicks while entries are extracted, and a click in the tree
    // reloads the list: the rows to visit are taken down first. A folder row brings its whole
    // sub-tree, empty folders included, into a folder of its own name.
    // Folder rows belong to the folder the list shows, which the tree's selection may no
    // longer name (adding selects nothing in the tree again).
    const std::string selectedFolder = list.FilterFolder().toStdString();
    const TZipEntries &entries = Archive->Entries();
    std::vector<int> files;
    TStringList folders;
    // Where each file goes: a file row under its file name, a folder row's files under their
    // names from that folder's own name on.
    QStringList targets;
    const auto addTarget = [&](int Index, qsizetype From) {
        const QString name = QString::fromStdString(entries[Index]->LocalName());
        if (!entries[Index]->FolderEntry())
            targets << folder + kDelim + name.mid(From < 0 ? name.lastIndexOf(kDelim) + 1 : From);
    };
    for (int row : list.SelectedRows()) {
        const QString caption = list.ItemCaption(row);
        if (list.ItemData(row) != -1) {
            files.push_back(list.ItemData(row));
            addTarget(files.back(), -1);
        } else if (caption != "..") {
            folders.push_back(selectedFolder + caption.toStdString() + kPathDelim);
            for (int index : entries.EntriesUnder(folders.back()))
                addTarget(index, list.FilterFolder().size());
        }
    }
    if (files.empty() && folders.empty()) {
        SetStatusText(1, NothingSelectedMessage());
        return;
    }
    ExtractAndReport(folder, targets, [&] {
        Archive->Entries().ExtractSelection(files, folders, folder.toStdString());
    });
}

void TMainWindow::ExtractAllClicked()
{
    if (!Archive->IsZipFile()) {
        SetStatusText(1, NoArchiveToExtractMessage());
        return;
    }
    TScopeExit idle([this] { ProgressBar->setValue(0); });
    const QString folder =
        BrowseForFolder(QStringLiteral("Seleziona cartella dove estrarre i files"), 1);
    if (folder.isEmpty())
        return;
    const TZipEntries &entries = Archive->Entries();
    QStringList targets;
    for (int i = 0; i < entries.Count(); ++i)
        if (!entries[i]->FolderEntry())
            targets << folder + kDelim + QString::fromStdString(entries[i]->LocalName());
    ExtractAndReport(folder, targets, [&] { Archive->ExtractAll(folder.toStdString()); });
}

void TMainWindow::ExtractAndReport(const QString &Folder, const QStringList &Targets,
                                   const std::function<void()> &Extract)
{
    int existing = 0;
    for (const QString &target : Targets)
        existing += QFileInfo::exists(target) ? 1 : 0;
    FOverwriteAsked = 0;
    FOverwriteSkipped = 0;
    FOverwriteStanding = Archive->OverwriteAction();
    Extract();
    // An existing file not asked about followed the answer that stood for the rest.
    int skipped = FOverwriteSkipped;
    if (FOverwriteStanding == oaSkipAll)
        skipped += existing - FOverwriteAsked;
    ShowExtracted(static_cast<int>(Targets.size()) - skipped, Folder);
}

void TMainWindow::ShowExtracted(int Files, const QString &Folder)
{
    SetStatusText(1, ExtractedMessage(Files, Folder));
    FExtractedFolder = Folder;
    OpenFolderButton->show();
}

// ---------------------------------------------------------------------------------------------
// The overwrite question and the folder browse dialog

void TMainWindow::ArchiveOverwriteAsked(TZipArchive *, std::string &FileName,
                                        TOverwriteAction &Action)
{
    if (Action == oaSkipAll || Action == oaOverwriteAll)
        return;
    Action = FPrompts->AskOverwrite(this, QString::fromStdString(FileName));
    ++FOverwriteAsked;
    if (Action == oaSkip || Action == oaSkipAll)
        ++FOverwriteSkipped;
    FOverwriteStanding = Action;
    // While the selected rows are extracted, the answer stands for the rest of the command.
    if (ExtractingSelected)
        Archive->SetOverwriteAction(Action);
}

QString TMainWindow::BrowseForFolder(const QString &Title, int)
{
    // The dialog offers file-system folders only, and opens on the folder chosen last.
    const QString folder = FPrompts->BrowseFolder(this, Title, LastBrowseFolder);
    if (!folder.isEmpty())
        LastBrowseFolder = folder;
    return folder;
}
