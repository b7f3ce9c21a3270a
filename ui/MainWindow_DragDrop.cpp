// Moving folders and entries inside the archive by drag and drop: a folder node onto another
// node of the tree, list rows onto a tree node, list rows onto a folder row of the list.
#include "engine/ZipArchive.h"
#include "ui/MainWindow.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

namespace {

const QChar kSeparator = QChar(kPathDelim);
const QString kUpFolder = QStringLiteral("..");

// Names are exact: "Docs/" and "docs/" are two folders.
bool SameName(const QString &A, const QString &B)
{
    return A == B; // names are exact: "Docs" and "docs" are two folders
}

QString WithoutSeparator(const QString &Path)
{
    return Path.endsWith(kSeparator) ? Path.chopped(1) : Path;
}

// The folder above Folder ("docs/sub/" gives "docs/", "docs/" gives "").
QString ParentFolder(const QString &Folder)
{
    const QString inner = WithoutSeparator(Folder);
    return inner.left(inner.lastIndexOf(kSeparator) + 1);
}

} // namespace

void TMainWindow::FolderTreeDragOver(QWidget *Source, const QPoint &Pos, bool &Accept)
{
    Accept = false;
    if (Archive->ReadOnly())
        return;
    QTreeWidgetItem *target = FolderTree->itemAt(Pos);
    if (!target || TZipTreeView::NodeData(target) >= 0)
        return;
    if (Source == FolderTree)
        Accept = SelectedNode() != nullptr;
    else if (Source == EntryList)
        Accept = EntryList->SelectedRow() >= 0;
}

void TMainWindow::EntryListDragOver(QWidget *Source, const QPoint &Pos, bool &Accept)
{
    Accept = false;
    if (Source != EntryList || Archive->ReadOnly())
        return;
    const int row = EntryList->RowAt(Pos);
    Accept = row >= 0 && EntryList->SelectedRow() >= 0 && IsFolderRow(row);
}

void TMainWindow::FolderTreeDragDrop(QWidget *Source, const QPoint &Pos)
{
    if (Archive->ReadOnly() || !Archive->IsZipFile())
        return;
    QTreeWidgetItem *target = FolderTree->itemAt(Pos);
    if (!target)
        return;

    if (Source == FolderTree) {
        QTreeWidgetItem *dragged = SelectedNode();
        // Not onto itself, not where it already is, not into itself or below, never the root.
        if (!dragged || target == dragged || target == dragged->parent()
            || IsAncestorNode(dragged, target) || TZipTreeView::NodeData(target) >= 0)
            return;
        OldPath = NodePath(dragged);
        NewPath = NodePath(target) + dragged->text(0) + kSeparator;
        ReturnFolder = NewPath;
        FolderTree->hide();
        EntryList->hide();
        TScopeExit restore([this] {
            RestoreViews();
            FolderTree->setFocus();
        });
        LabelChange(ukMove, 1, OldPath, NewPath);
        RunRename([&] { Archive->RenameFolder(OldPath.toStdString(), NewPath.toStdString()); });
        return;
    }

    if (Source != EntryList)
        return;
    TZipListView &list = *EntryList;
    const QString cur = EntryList->FilterFolder(); // the folder the rows lie in
    const QString targetPath = NodePath(target);
    ReturnFolder = cur;
    TStringList Names, NewNames;
    for (int row : list.SelectedRows()) {
        const QString c = list.ItemCaption(row);
        if (c == kUpFolder)
            continue;
        const bool folder = IsFolderRow(row);
        const QString oldName = cur + c + (folder ? QString(kSeparator) : QString());
        const QString newName = targetPath + c;
        if (SameName(oldName, targetPath)                   // a folder onto its own node
            || SameName(WithoutSeparator(oldName), newName) // already in the target folder
            || (folder && targetPath.startsWith(oldName)))  // below itself
            continue;
        Names.push_back(oldName.toStdString());
        NewNames.push_back(newName.toStdString());
    }
    if (Names.empty())
        return;
    TScopeExit restore([this] {
        RestoreViews();
        EntryList->setFocus();
    });
    LabelChange(ukMove, static_cast<int>(Names.size()));
    RunRename([&] { Archive->RenameMultiple(Names, NewNames); });
}

void TMainWindow::EntryListDragDrop(QWidget *Source, const QPoint &Pos)
{
    if (Source != EntryList || Archive->ReadOnly() || !Archive->IsZipFile())
        return;
    TZipListView &list = *EntryList;
    const int targetRow = list.RowAt(Pos);
    if (targetRow < 0 || !IsFolderRow(targetRow))
        return;
    const QString t = list.ItemCaption(targetRow);
    const QString cur = EntryList->FilterFolder(); // the folder the rows lie in
    if (cur.isEmpty() && t == kUpFolder)
        return; // the top level has nothing above it
    const QString parent = ParentFolder(cur);
    ReturnFolder = cur;
    ReturnRowName = t;
    TStringList Names, NewNames;
    for (int row : list.SelectedRows()) {
        const QString c = list.ItemCaption(row);
        if (row == targetRow || c == kUpFolder)
            continue;
        const QString into = t == kUpFolder ? parent : cur + t + kSeparator;
        if (IsFolderRow(row)) {
            Names.push_back((cur + c + kSeparator).toStdString());
            NewNames.push_back((into + c + kSeparator).toStdString());
            continue;
        }
        const QString oldName = cur + c;
        const QString newName = into + c;
        if (!SameName(oldName, newName)) {
            Names.push_back(oldName.toStdString());
            NewNames.push_back(newName.toStdString());
        }
    }
    if (Names.empty())
        return;
    TScopeExit restore([this] {
        RestoreViews();
        SelectRowByName(ReturnRowName);
        EntryList->setFocus();
    });
    LabelChange(ukMove, static_cast<int>(Names.size()));
    RunRename([&] { Archive->RenameMultiple(Names, NewNames); });
}
