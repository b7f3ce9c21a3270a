// Viewing and extracting: moving through folders and opening entries in other programs, saving
// and extracting entries, the overwrite question and the folder browse dialog.
#include "engine/ZipArchive.h"
#include "ui/MainWindow.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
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
    Bind(Open1, &TMainWindow::DUZevListView1DblClick);
    Bind(ToolButton5, &TMainWindow::DUZevListView1DblClick);
    Bind(ViewwithNotepad1, &TMainWindow::ViewwithNotepad1Click);
    Bind(ToolButton6, &TMainWindow::ViewwithNotepad1Click);
    Bind(SaveSelectedFileas1, &TMainWindow::SaveSelectedFileas1Click);
    Bind(MenuItem17, &TMainWindow::SaveSelectedFileas1Click);
    Bind(ExtractSelectedFiles1, &TMainWindow::ExtractSelectedFiles1Click);
    Bind(MenuItem19, &TMainWindow::ExtractSelectedFiles1Click);
    Bind(ToolButton4, &TMainWindow::ExtractSelectedFiles1Click);
    Bind(ExtractAllFiles1, &TMainWindow::ExtractAllFiles1Click);
    Bind(MenuItem20, &TMainWindow::ExtractAllFiles1Click);

    DUZev1->OnOverwriteFile = [this](TZipArchive *Sender, std::string &FileName,
                                     TOverwriteAction &Action) {
        DUZev1OverwriteFile(Sender, FileName, Action);
    };
    DUZevListView1->OnDblClick = [this](TZipListView *) {
        RunCommand([this] { DUZevListView1DblClick(); });
    };
    DUZevListView1->OnKeyPress = [this](TZipListView *, QKeyEvent *Key, bool &Handled) {
        if (Key->key() == Qt::Key_Backspace) {
            Handled = true;
            RunCommand([this] { GoUpFolder(); });
            return;
        }
        if (Key->key() != Qt::Key_Return && Key->key() != Qt::Key_Enter)
            return;
        Handled = true;
        RunCommand([this] { DUZevListView1DblClick(); });
    };
    connect(DUZevTreeView1, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *Node) { RunCommand([&] { DUZevTreeView1DblClick(Node); }); });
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
            throw EZipError("Impossibile creare la cartella delle copie temporanee: "
                            + dir->errorString().toStdString());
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
        DUZev1->Entries().ExtractEntriesAs({{Entry.Index(), FileName.toStdString()}},
                                           TempCopyFolder().toStdString());
    };
    // The copy is the program's own: one from before is refreshed without a question.
    const TOverwriteAction saved = DUZev1->OverwriteAction();
    DUZev1->SetOverwriteAction(oaOverwriteAll);
    {
        TScopeExit restore([&] { DUZev1->SetOverwriteAction(saved); });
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

void TMainWindow::DUZevListView1DblClick()
{
    TZipListView &list = *DUZevListView1;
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
        TZipEntry &entry = *DUZev1->Entries().Items(list.ItemData(row));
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
    TZipListView &list = *DUZevListView1;
    list.SetFilterFolder(Folder);
    DUZevTreeView1->SelectFolder(Folder);
    if (list.ItemCount() > 0)
        list.SetFocusedRow(0);
}

void TMainWindow::GoUpFolder()
{
    if (!DUZevListView1->FilterFolder().isEmpty())
        ShowFolder(ParentFolder(DUZevListView1->FilterFolder()));
    DUZevListView1->setFocus();
}

void TMainWindow::ViewwithNotepad1Click()
{
    TZipListView &list = *DUZevListView1;
    TScopeExit focus([&] { list.setFocus(); });
    const int row = list.SelectedRow();
    if (row < 0 || list.IsFolderRow(row))
        return;
    TZipEntry &entry = *DUZev1->Entries().Items(list.ItemData(row));
    const QString copy = MakeTempCopy(entry, QFileInfo(list.ItemCaption(row)).fileName(), true);
    // Whether the editor started is not looked at: the copy is registered either way.
    FPrompts->StartTextEditor(this, copy);
    if (!TempFiles.contains(copy))
        TempFiles.append(copy);
}

void TMainWindow::DUZevTreeView1DblClick(QTreeWidgetItem *)
{
    // Only a node that stands for an entry opens something; this window's tree shows folders
    // only, so a double click there just expands or collapses.
    QTreeWidgetItem *node = DUZevTreeView1->currentItem();
    if (!node || !node->isSelected() || TZipTreeView::NodeData(node) < 0)
        return;
    TZipEntry &entry = *DUZev1->Entries().Items(TZipTreeView::NodeData(node));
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

void TMainWindow::SaveSelectedFileas1Click()
{
    TZipListView &list = *DUZevListView1;
    const int row = list.SelectedRow();
    if (!DUZev1->IsZipFile() || row < 0)
        return;
    if (list.IsFolderRow(row) || list.SelectedCount() >= 2) {
        ExtractSelectedFiles1Click();
        return;
    }
    TScopeExit idle([this] { ProgressBar->setValue(0); });
    TZipEntry &entry = *DUZev1->Entries().Items(list.ItemData(row));
    SaveDialog2.FileName = QFileInfo(list.ItemCaption(row)).fileName();
    const QStringList names = ExecuteDialog(SaveDialog2);
    if (names.isEmpty())
        return;
    // The save dialog has asked about an existing file already: it is not asked again.
    const TOverwriteAction saved = DUZev1->OverwriteAction();
    DUZev1->SetOverwriteAction(oaOverwriteAll);
    TScopeExit restore([&] { DUZev1->SetOverwriteAction(saved); });
    DUZev1->ExtractToFile(entry, names.first().toStdString());
}

void TMainWindow::ExtractSelectedFiles1Click()
{
    TZipListView &list = *DUZevListView1;
    const int first = list.SelectedRow();
    if (!DUZev1->IsZipFile() || first < 0)
        return;
    if (list.SelectedCount() == 1 && !list.IsFolderRow(first)) {
        SaveSelectedFileas1Click();
        return;
    }
    TScopeExit idle([this] { ProgressBar->setValue(0); });
    const QString folder =
        BrowseForFolder(QStringLiteral("Seleziona Cartella dove estrarre i files"), 1);
    if (folder.isEmpty())
        return;
    SavedOverwriteAction = DUZev1->OverwriteAction();
    ExtractingSelected = true;
    TScopeExit restore([this] {
        DUZev1->SetOverwriteAction(SavedOverwriteAction);
        ExtractingSelected = false;
    });

    // The window repaints and takes clicks while entries are extracted, and a click in the tree
    // reloads the list: the rows to visit are taken down first. A folder row brings its whole
    // sub-tree, empty folders included, into a folder of its own name.
    // Folder rows belong to the folder the list shows, which the tree's selection may no
    // longer name (adding selects nothing in the tree again).
    const std::string selectedFolder = list.FilterFolder().toStdString();
    std::vector<int> files;
    TStringList folders;
    for (int row : list.SelectedRows()) {
        const QString caption = list.ItemCaption(row);
        if (list.ItemData(row) != -1)
            files.push_back(list.ItemData(row));
        else if (caption != "..")
            folders.push_back(selectedFolder + caption.toStdString() + kPathDelim);
    }
    DUZev1->Entries().ExtractSelection(files, folders, folder.toStdString());
}

void TMainWindow::ExtractAllFiles1Click()
{
    TScopeExit idle([this] { ProgressBar->setValue(0); });
    const QString folder =
        BrowseForFolder(QStringLiteral("Seleziona cartella dove estrarre i files"), 1);
    if (!folder.isEmpty())
        DUZev1->ExtractAll(folder.toStdString());
}

// ---------------------------------------------------------------------------------------------
// The overwrite question and the folder browse dialog

void TMainWindow::DUZev1OverwriteFile(TZipArchive *, std::string &FileName,
                                      TOverwriteAction &Action)
{
    if (Action == oaSkipAll || Action == oaOverwriteAll)
        return;
    Action = FPrompts->AskOverwrite(this, QString::fromStdString(FileName));
    // While the selected rows are extracted, the answer stands for the rest of the command.
    if (ExtractingSelected)
        DUZev1->SetOverwriteAction(Action);
}

QString TMainWindow::BrowseForFolder(const QString &Title, int)
{
    // The dialog offers file-system folders only, and opens on the folder chosen last.
    const QString folder = FPrompts->BrowseFolder(this, Title, LastBrowseFolder);
    if (!folder.isEmpty())
        LastBrowseFolder = folder;
    return folder;
}
