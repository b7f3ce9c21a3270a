// Viewing and extracting: moving through folders and opening entries in other programs, saving
// and extracting entries, the extract dialog and the overwrite question.
#include "engine/ZipArchive.h"
#include "ui/MainWindow.h"
#include "views/Messages.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <vector>

namespace {

const QChar kDelim = QChar(kPathDelim);
// How many destinations the extract dialog offers from this run.
constexpr qsizetype kRecentFolders = 10;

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
    TExtractOptions options;
    if (!AskExtractOptions(QStringLiteral("Seleziona Cartella dove estrarre i files"), options))
        return;
    const QString folder = options.Folder;
    SavedOverwriteAction = Archive->OverwriteAction();
    ExtractingSelected = true;
    TScopeExit restore([this] {
        Archive->SetOverwriteAction(SavedOverwriteAction);
        ExtractingSelected = false;
    });
    Archive->SetOverwriteAction(options.Existing);

    // The window repaints and takes clicks while entries are extracted, and a click in the tree
    // reloads the list: the rows to visit are taken down first. A folder row brings its whole
    // sub-tree, empty folders included, into a folder of its own name.
    // Folder rows belong to the folder the list shows, which the tree's selection may no
    // longer name (adding selects nothing in the tree again).
    const std::string selectedFolder = list.FilterFolder().toStdString();
    const TZipEntries &entries = Archive->Entries();
    std::vector<int> files;
    TStringList folders;
    std::vector<int> all; // every entry the rows bring, folders' sub-trees included
    // Where each file goes: a file row under its file name, a folder row's files under their
    // names from that folder's own name on; without the archive's folders, every file under
    // its file name.
    TExtractTargets targets;
    const auto addTarget = [&](int Index, qsizetype From) {
        all.push_back(Index);
        const QString name = QString::fromStdString(entries[Index]->LocalName());
        if (!options.KeepFolders || From < 0)
            From = name.lastIndexOf(kDelim) + 1;
        if (!entries[Index]->FolderEntry())
            targets.push_back({folder + kDelim + name.mid(From), Index});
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
    if (options.NewFolder) {
        ExtractIntoNewFolderAndReport(options, &all);
        return;
    }
    ExtractAndReport(options, targets, [&] {
        if (options.KeepFolders) {
            Archive->Entries().ExtractSelection(files, folders, folder.toStdString());
            return;
        }
        std::vector<int> flat;
        for (const auto &target : targets)
            flat.push_back(target.second);
        Archive->Entries().ExtractSelection(flat, {}, folder.toStdString());
    });
}

void TMainWindow::ExtractAllClicked()
{
    if (!Archive->IsZipFile()) {
        SetStatusText(1, NoArchiveToExtractMessage());
        return;
    }
    TScopeExit idle([this] { ProgressBar->setValue(0); });
    TExtractOptions options;
    if (!AskExtractOptions(QStringLiteral("Seleziona cartella dove estrarre i files"), options))
        return;
    const QString folder = options.Folder;
    const TOverwriteAction saved = Archive->OverwriteAction();
    TScopeExit restore([&] { Archive->SetOverwriteAction(saved); });
    Archive->SetOverwriteAction(options.Existing);
    if (options.NewFolder) {
        ExtractIntoNewFolderAndReport(options, nullptr);
        return;
    }
    const TZipEntries &entries = Archive->Entries();
    TExtractTargets targets;
    std::vector<std::pair<int, std::string>> flat;
    for (int i = 0; i < entries.Count(); ++i) {
        if (entries[i]->FolderEntry())
            continue;
        QString name = QString::fromStdString(entries[i]->LocalName());
        if (!options.KeepFolders) {
            name = name.mid(name.lastIndexOf(kDelim) + 1);
            flat.emplace_back(i, name.toStdString());
        }
        targets.push_back({folder + kDelim + name, i});
    }
    ExtractAndReport(options, targets, [&] {
        if (options.KeepFolders)
            Archive->ExtractAll(folder.toStdString());
        else
            Archive->Entries().ExtractEntriesAs(flat, folder.toStdString());
    });
}

bool TMainWindow::AskExtractOptions(const QString &Caption, TExtractOptions &Options)
{
    // The choices of the window's last extraction are offered again, but an existing file is
    // asked about until the user says otherwise for this extraction.
    Options = FExtractChoices;
    Options.Existing = oaSkip;
    Options.Caption = Caption;
    Options.ArchivePath = QString::fromStdString(Archive->FileName());
    Options.NewFolderName = QString::fromStdString(ArchiveFolderName(Archive->FileName()));
    Options.RecentFolders = FRecentFolders;
    Options.Folder = LastBrowseFolder;
    if (!FPrompts->AskExtractOptions(this, Options) || Options.Folder.isEmpty())
        return false;
    LastBrowseFolder = Options.Folder;
    FRecentFolders.removeAll(Options.Folder);
    FRecentFolders.prepend(Options.Folder);
    while (FRecentFolders.size() > kRecentFolders)
        FRecentFolders.removeLast();
    FExtractChoices = Options;
    return true;
}

void TMainWindow::ExtractAndReport(const TExtractOptions &Options, const TExtractTargets &Targets,
                                   const std::function<void()> &Extract)
{
    // What stands at the targets is looked at before anything is written: an existing file not
    // asked about follows the answer that stood for the rest.
    int existing = 0, notOlder = 0;
    FOverwriteEntries.clear();
    const TZipEntries &entries = Archive->Entries();
    for (const auto &[target, index] : Targets) {
        const QFileInfo info(target);
        FOverwriteEntries.insert(QDir::cleanPath(target), index);
        if (!info.exists())
            continue;
        ++existing;
        if (entries[index]->Modified() <= info.lastModified().toSecsSinceEpoch())
            ++notOlder;
    }
    FOverwriteAsked = 0;
    FOverwriteSkipped = 0;
    FOverwriteStanding = Archive->OverwriteAction();
    {
        TScopeExit forget([this] { FOverwriteEntries.clear(); });
        Extract();
    }
    int skipped = FOverwriteSkipped;
    if (FOverwriteStanding == oaSkipAll)
        skipped += existing - FOverwriteAsked;
    else if (FOverwriteStanding == oaOverwriteNewer)
        skipped += notOlder;
    ShowExtracted(static_cast<int>(Targets.size()) - skipped, Options.Folder);
    if (Options.OpenFolder)
        FPrompts->OpenDocument(this, Options.Folder);
}

void TMainWindow::ExtractIntoNewFolderAndReport(const TExtractOptions &Options,
                                                const std::vector<int> *Indexes)
{
    // The new folder, or the one item that went straight into the destination, holds nothing
    // from before: every file of the extraction is written.
    const TZipEntries &entries = Archive->Entries();
    int files = 0;
    if (Indexes) {
        for (int index : *Indexes)
            files += entries[index]->FolderEntry() ? 0 : 1;
    } else {
        for (int i = 0; i < entries.Count(); ++i)
            files += entries[i]->FolderEntry() ? 0 : 1;
    }
    const QString made = QString::fromStdString(ExtractIntoNewFolder(
        *Archive, Options.Folder.toStdString(), Options.NewFolderName.toStdString(), Indexes));
    // A single file placed straight into the destination is shown in its folder.
    const QString shown = QFileInfo(made).isDir() ? made : Options.Folder;
    ShowExtracted(files, shown);
    if (Options.OpenFolder)
        FPrompts->OpenDocument(this, shown);
}

void TMainWindow::ShowExtracted(int Files, const QString &Folder)
{
    SetStatusText(1, ExtractedMessage(Files, Folder));
    FExtractedFolder = Folder;
    OpenFolderButton->show();
}

// ---------------------------------------------------------------------------------------------
// The overwrite question

void TMainWindow::ArchiveOverwriteAsked(TZipArchive *, std::string &FileName,
                                        TOverwriteAction &Action)
{
    if (Action == oaSkipAll || Action == oaOverwriteAll)
        return;
    // The entry that would replace the file is known by where the extraction puts it.
    const QString target = QString::fromStdString(FileName);
    qint64 size = -1;
    QDateTime modified;
    if (const auto found = FOverwriteEntries.constFind(QDir::cleanPath(target));
        found != FOverwriteEntries.cend()) {
        const TZipEntry &entry = *Archive->Entries()[found.value()];
        size = static_cast<qint64>(entry.UncompressedSize());
        modified = QDateTime::fromSecsSinceEpoch(entry.Modified());
    }
    Action = FPrompts->AskOverwrite(this, target, size, modified);
    ++FOverwriteAsked;
    if (Action == oaSkip || Action == oaSkipAll)
        ++FOverwriteSkipped;
    FOverwriteStanding = Action;
    // While the selected rows are extracted, the answer stands for the rest of the command.
    if (ExtractingSelected)
        Archive->SetOverwriteAction(Action);
}
