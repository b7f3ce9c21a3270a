// The commands that change the archive's content from outside: Add files, Add files and
// folders, Insert file into the selected folder, Delete selected and Delete folder.
#include "ui/AddFilesDialog.h"
#include "ui/MainWindow.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QKeyEvent>

#include <algorithm>
#include <unordered_set>

namespace {

// Gives the names as UTF-8 in the order picked; an empty list gives an empty result.
TStringList ToStdList(const QStringList &List)
{
    TStringList result;
    result.reserve(static_cast<std::size_t>(List.size()));
    for (const QString &item : List)
        result.push_back(item.toStdString());
    return result;
}

// The tree has no key release event of its own: this filter passes its key releases on.
class TTreeKeys : public QObject
{
public:
    // The window is the filter's parent as well as its target, so Qt deletes the filter along with
    // the window and FForm needs no check before use.
    explicit TTreeKeys(TMainWindow *Form)
        : QObject(Form)
        , FForm(Form)
    {}

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        // A key released in the caption editor travels on to the tree; it is not the tree's.
        const QWidget *focus = QApplication::focusWidget();
        // isAncestorOf is false for the widget itself, so a key released while the tree has the
        // focus still counts as the tree's own. The isWidgetType test has to come before the cast,
        // since a filter can be installed on objects that are not widgets.
        const bool editorKey = focus && focus != Watched && Watched->isWidgetType()
                               && static_cast<QWidget *>(Watched)->isAncestorOf(focus);
        if (Event->type() == QEvent::KeyRelease && !editorKey) {
            auto *key = static_cast<QKeyEvent *>(Event);
            // A key held down sends a release for each repeat; skipping those runs the handler
            // once, when the key really comes up.
            if (!key->isAutoRepeat())
                FForm->RunHandler([&] { FForm->FolderTreeKeyUp(key); });
        }
        // The base class returns false, so the tree still gets the event after the handler has
        // seen it.
        return QObject::eventFilter(Watched, Event);
    }

private:
    TMainWindow *FForm;
};

} // namespace

// Several actions and buttons share one handler, so a change to a handler reaches the menus, the
// list and the buttons alike. AddButton leads to the files and folders dialog, not to the plain
// file picker.
void TMainWindow::BindEditCommands()
{
    Bind(AddFilesAction, &TMainWindow::AddFilesClicked);
    Bind(ListAddFilesAction, &TMainWindow::AddFilesClicked);
    Bind(AddFilesAndFoldersAction, &TMainWindow::AddFilesAndFoldersClicked);
    Bind(ListAddFilesAndFoldersAction, &TMainWindow::AddFilesAndFoldersClicked);
    Bind(AddButton, &TMainWindow::AddFilesAndFoldersClicked);
    Bind(InsertFileAction, &TMainWindow::InsertFileClicked);
    Bind(DeleteSelectedAction, &TMainWindow::DeleteSelectedClicked);
    Bind(ListDeleteSelectedAction, &TMainWindow::DeleteSelectedClicked);
    Bind(DeleteButton, &TMainWindow::DeleteSelectedClicked);
    Bind(DeleteFolderAction, &TMainWindow::DeleteFolderClicked);
    Bind(NewFolderAction, &TMainWindow::NewFolderClicked);
    Bind(ListNewFolderAction, &TMainWindow::NewFolderClicked);
    // Starting an edit does not call the engine; the rename behind it runs as a command.
    Bind(RenameFolderAction, &TMainWindow::RenameFolderClicked, false);
    Bind(ListRenameAction, &TMainWindow::RenameClicked, false);

    TZipTreeView &tree = *FolderTree;
    // AllowEdit here and S below are references handed straight through, so what the handlers
    // write into them gets back to the view.
    tree.OnEditing = [this](TZipTreeView *, QTreeWidgetItem *Node, bool &AllowEdit) {
        FolderTreeEditing(Node, AllowEdit);
    };
    tree.OnEdited = [this](TZipTreeView *, QTreeWidgetItem *Node, QString &S) {
        FolderTreeEdited(Node, S);
    };
    // The drag-over handlers only read the selection and set Accept, so they are called directly.
    // The drops rename entries in the archive and therefore go through RunCommand, here and for
    // the list below.
    tree.OnDragOver = [this](TZipTreeView *, QWidget *Source, QPoint Pos, bool &Accept) {
        FolderTreeDragOver(Source, Pos, Accept);
    };
    tree.OnDragDrop = [this](TZipTreeView *, QWidget *Source, QPoint Pos) {
        RunCommand([&] { FolderTreeDragDrop(Source, Pos); });
    };
    tree.installEventFilter(new TTreeKeys(this));

    TZipListView &list = *EntryList;
    list.OnEditing = [this](TZipListView *, int Row, bool &AllowEdit) {
        EntryListEditing(Row, AllowEdit);
    };
    list.OnEdited = [this](TZipListView *, int Row, QString &S) { EntryListEdited(Row, S); };
    list.OnRename = [this](TZipListView *) { RunHandler([this] { EntryListRename(); }); };
    list.OnKeyUp = [this](TZipListView *, QKeyEvent *Key) {
        RunHandler([&] { EntryListKeyUp(Key); });
    };
    list.OnDragOver = [this](TZipListView *, QWidget *Source, QPoint Pos, bool &Accept) {
        EntryListDragOver(Source, Pos, Accept);
    };
    list.OnDragDrop = [this](TZipListView *, QWidget *Source, QPoint Pos) {
        RunCommand([&] { EntryListDragDrop(Source, Pos); });
    };
}

void TMainWindow::AddFilesClicked()
{
    if (!Archive->IsZipFile())
        return;
    const QStringList names = ExecuteDialog(OpenFilesDialog);
    // The label is set before the archive changes, and a cancelled picker, which gives no names,
    // sets none.
    if (!names.isEmpty())
        LabelChange(ukAdd);
    if (names.size() == 1)
        Archive->Entries().AddFile(names.first().toStdString());
    else if (names.size() > 1)
        Archive->Entries().AddFiles(ToStdList(names)); // a failed file ends the batch quietly
    ProgressBar->setValue(0);
}

void TMainWindow::AddFilesAndFoldersClicked()
{
    if (Archive->IsZipFile()) {
        TAddFilesDialog dialog(this);
        // The selected paths count only if the dialog was accepted; accepting it with nothing
        // selected adds nothing.
        if (dialog.Execute(AddFilesFolder) && !dialog.SelectedPaths.isEmpty()) {
            const bool recurse = dialog.SubfoldersCheck->isChecked();
            const QString baseFolder =
                dialog.NoPathCheck->isChecked() ? dialog.ListFolder() : QString();
            LabelChange(ukAdd);
            Archive->AddFilesAndFolders(ToStdList(dialog.SelectedPaths), baseFolder.toStdString(),
                                        recurse);
        }
    }
    SetStatusText(1, QString());
    ProgressBar->setValue(0);
}

void TMainWindow::InsertFileClicked()
{
    QTreeWidgetItem *node = SelectedNode();
    if (!node || !Archive->IsZipFile())
        return;
    // The path ends with the separator, so the file name can be joined to it directly: "docs/" and
    // a picked "/tmp/a.txt" give the entry "docs/a.txt".
    const QString folder = NodePath(node);
    const QStringList names = ExecuteDialog(OpenFilesDialog);
    if (!names.isEmpty()) {
        LabelChange(ukAdd, 1);
        Archive->Entries().AddFileAs(names.first().toStdString(),
                                     (folder + QFileInfo(names.first()).fileName()).toStdString());
    }
    ProgressBar->setValue(0);
}

// The focus decides what is deleted: with the tree focused the work passes to DeleteFolderClicked,
// which asks its own question, otherwise the selected list rows go.
void TMainWindow::DeleteSelectedClicked()
{
    if (!Archive->IsZipFile())
        return;
    if (FolderTree->hasFocus()) {
        DeleteFolderClicked();
        return;
    }
    TZipListView &list = *EntryList;
    if (list.SelectedRow() < 0)
        return;
    if (FPrompts->Message(this, QMessageBox::Question, QStringLiteral("Elimina files"),
                          QStringLiteral("Sei sicuro di voler eliminare i files selezionati?"),
                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
        != QMessageBox::Yes)
        return;
    const QList<int> rows = list.SelectedRows();
    if (!rows.isEmpty()) {
        const TZipEntries &entries = Archive->Entries();
        std::vector<int> indexes;
        std::vector<bool> taken(static_cast<std::size_t>(entries.Count()), false);
        // Keeps each index at most once and drops those outside the archive. The result is not
        // necessarily ascending: entries of file rows come first, in row order, then those found
        // under folders.
        auto take = [&](int Index) {
            if (Index < 0 || Index >= entries.Count() || taken[static_cast<std::size_t>(Index)])
                return;
            taken[static_cast<std::size_t>(Index)] = true;
            indexes.push_back(Index);
        };
        // The folder whose rows are selected: the one the list shows.
        const QString folder = list.FilterFolder();
        std::unordered_set<std::string> folders;
        for (int row : rows) {
            if (!list.IsFolderRow(row)) {
                take(list.ItemData(row));
                continue;
            }
            if (list.ItemCaption(row) == QLatin1String(".."))
                continue;
            // With the list showing "docs/", the row "sub" becomes "docs/sub/". The closing
            // separator keeps a neighbour such as "docs/sub2/a.txt" from matching.
            folders.insert((folder + list.ItemCaption(row) + QChar(kPathDelim)).toStdString());
        }
        // What lies under the selected folders is found in one pass over the archive, each name
        // looked up by the folders above it: a pass for each folder row cost minutes when all
        // the folders of a large archive were selected.
        if (!folders.empty()) {
            for (int i = 0; i < entries.Count(); ++i) {
                const std::string name = entries[i]->LocalName();
                // For "docs/sub/a.txt" the cuts at 4 and 8 try "docs/" and then "docs/sub/". The
                // separator is part of the prefix, so a folder's own entry "docs/sub/" matches
                // too, while a name without a separator is never looked up.
                for (std::size_t cut = name.find(kPathDelim); cut != std::string::npos;
                     cut = name.find(kPathDelim, cut + 1)) {
                    if (folders.contains(name.substr(0, cut + 1))) {
                        take(i);
                        break;
                    }
                }
            }
        }
        // The count is of entries, not rows: one folder row holding three entries counts as three.
        LabelChange(ukRemove, static_cast<int>(indexes.size()));
        if (!indexes.empty())
            Archive->Remove(indexes);
        FolderTree->SelectFolder(list.FilterFolder());
        list.setFocus();
    }
    ProgressBar->setValue(0);
    SetStatusText(1, QString());
}

void TMainWindow::DeleteFolderClicked()
{
    QTreeWidgetItem *node = SelectedNode();
    // A node without a parent is at the top of the tree and is never deleted here.
    if (!Archive->IsZipFile() || !node || !node->parent())
        return;
    if (FPrompts->Message(this, QMessageBox::Question, QStringLiteral("Elimina cartella"),
                          QStringLiteral("Sei sicuro di eliminare la cartella selezionata?"),
                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
        != QMessageBox::Yes)
        return;
    // The path is turned into indexes before the removal, because the tree is rebuilt by it and
    // node may then no longer exist.
    std::vector<int> indexes = Archive->Entries().EntriesUnder(NodePath(node).toStdString());
    ProgressBar->setValue(0);
    LabelChange(ukRemove, static_cast<int>(indexes.size()));
    if (!indexes.empty())
        Archive->Remove(indexes);
    // The rebuilt tree has no selection: the root then shows, and the list with it.
    QTreeWidgetItem *selected = FolderTree->currentItem();
    // Qt can have a current item that is not selected; such an item is not kept, and the first
    // top-level node takes its place.
    if (selected && !selected->isSelected())
        selected = nullptr;
    FolderTree->clearSelection();
    // Setting the item that is already current emits no change signal. Clearing it first makes the
    // call below a real change, so whatever follows the tree's current item is brought up to date
    // even when the same node is chosen again.
    FolderTree->setCurrentItem(nullptr);
    if (!selected && FolderTree->topLevelItemCount() > 0)
        selected = FolderTree->topLevelItem(0);
    if (selected)
        FolderTree->setCurrentItem(selected);
    ProgressBar->setValue(0);
    SetStatusText(1, QString());
}
