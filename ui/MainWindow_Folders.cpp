// New folder and the in-place renames of folders and entries, in the tree and in the list.
#include "engine/ZipArchive.h"
#include "ui/MainWindow.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QKeyEvent>
#include <QTimer>

namespace {

const QChar kSeparator = QChar(kPathDelim);

} // namespace

// ---------------------------------------------------------------------------------------------
// What renames and moves share

QString TMainWindow::NodePath(const QTreeWidgetItem *Node)
{
    return TZipTreeView::NodePath(Node);
}

bool TMainWindow::IsAncestorNode(const QTreeWidgetItem *A, const QTreeWidgetItem *B)
{
    for (const QTreeWidgetItem *node = B ? B->parent() : nullptr; node; node = node->parent())
        if (node == A)
            return true;
    return false;
}

QTreeWidgetItem *TMainWindow::SelectedNode() const
{
    QTreeWidgetItem *node = FolderTree->currentItem();
    return node && node->isSelected() ? node : nullptr;
}

bool TMainWindow::IsFolderRow(int Row) const
{
    return EntryList->IsFolderRow(Row);
}

void TMainWindow::SelectRowByName(const QString &Name)
{
    TZipListView &list = *EntryList;
    // The exact name first; a refused rename that changed only the case finds the old row.
    int found = -1;
    for (int row = 0; row < list.ItemCount() && found < 0; ++row)
        if (list.ItemCaption(row) == Name)
            found = row;
    for (int row = 0; row < list.ItemCount() && found < 0; ++row)
        if (list.ItemCaption(row).compare(Name, Qt::CaseInsensitive) == 0)
            found = row;
    if (found < 0)
        return;
    list.SetItemSelected(found, true);
    list.SetFocusedRow(found);
    list.ScrollToRow(found);
}

void TMainWindow::RestoreViews()
{
    ProgressBar->setValue(0);
    SetStatusText(1, QString());
    FolderTree->SelectFolder(ReturnFolder);
    EntryList->setVisible(true);
    FolderTree->setVisible(true);
}

bool TMainWindow::RunRename(const std::function<void()> &Rename)
{
    bool changed = false;
    const auto notify = Archive->OnZipChange;
    Archive->OnZipChange = [&changed, notify](TZipArchive *Sender, int ChangeType) {
        changed = true;
        if (notify)
            notify(Sender, ChangeType);
    };
    auto finish = [&] {
        Archive->OnZipChange = notify;
        if (!changed)
            ArchiveChanged(Archive.get(), 0);
    };
    try {
        Rename();
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return changed;
}

// ---------------------------------------------------------------------------------------------
// New folder

QString TMainWindow::UniqueFolderName(const QString &Base) const
{
    for (int n = 0;; ++n) {
        const QString candidate = n == 0 ? Base : Base + QStringLiteral(" (%1)").arg(n);
        if (Archive->Entries().IndexOf(ToArchiveName((candidate + kSeparator).toStdString())) < 0)
            return candidate;
    }
}

void TMainWindow::NewFolderClicked()
{
    if (!Archive->IsZipFile())
        return;
    const QString name =
        UniqueFolderName(NodePath(SelectedNode()) + QStringLiteral("Nuova cartella"));
    LabelChange(ukCreateFolder, 1, name + kSeparator);
    Archive->CreateFolder(name.toStdString(), Now());
    FolderTree->SelectFolder(name + kSeparator);
    FolderTree->setFocus();
    if (QTreeWidgetItem *node = SelectedNode())
        FolderTree->editItem(node);
}

// ---------------------------------------------------------------------------------------------
// Starting an in-place edit

void TMainWindow::RenameFolderClicked()
{
    if (QTreeWidgetItem *node = SelectedNode())
        FolderTree->editItem(node);
}

void TMainWindow::RenameClicked()
{
    const int row = EntryList->SelectedRow();
    if (row >= 0)
        EntryList->EditCaption(row);
}

void TMainWindow::FolderTreeKeyUp(QKeyEvent *Key)
{
    if (Key->key() == Qt::Key_F2 && Key->modifiers() == Qt::NoModifier)
        RenameFolderClicked();
}

void TMainWindow::EntryListKeyUp(QKeyEvent *Key)
{
    if (Key->key() == Qt::Key_F2 && Key->modifiers() == Qt::NoModifier)
        RenameClicked();
}

void TMainWindow::FolderTreeEditing(QTreeWidgetItem *Node, bool &AllowEdit)
{
    AllowEdit = Node && Node->parent() && TZipTreeView::NodeData(Node) < 0;
}

void TMainWindow::EntryListEditing(int Row, bool &AllowEdit)
{
    AllowEdit = Row >= 0 && Row < EntryList->ItemCount()
                && EntryList->ItemCaption(Row) != QLatin1String("..");
}

// ---------------------------------------------------------------------------------------------
// Finishing an edit

bool TMainWindow::NameRefused(const QString &S) const
{
    return !Archive->IsZipFile() || S.trimmed().isEmpty() || S.contains(QLatin1Char(':'))
           || S.contains(QLatin1Char('\\')) || S.contains(QLatin1Char('/'))
           || S.contains(QLatin1Char('?')) || S.contains(QLatin1Char('*'))
           || S.contains(QLatin1String("..")) || S == QLatin1String(".");
}

void TMainWindow::FolderTreeEdited(QTreeWidgetItem *Node, QString &S)
{
    const QString caption = Node->text(0);
    // A name left as it was would only rename the folder onto itself.
    const bool refused = NameRefused(S) || S == caption;
    const QString oldPath = NodePath(Node);
    const QString newPath = NodePath(Node->parent()) + S + kSeparator;
    // The node keeps its caption: the tree shows the new name when it is rebuilt from the
    // renamed archive. The rename waits until the edit has ended, because the rebuild deletes
    // every node, the edited one too.
    S = caption;
    if (refused)
        return;
    QTimer::singleShot(0, this, [this, oldPath, newPath] {
        RunCommand([&] {
            if (!Archive->IsZipFile())
                return;
            // The folder to show afterwards: the new one once the rename has succeeded.
            ReturnFolder = oldPath;
            FolderTree->hide();
            EntryList->hide();
            TScopeExit restore([this] {
                RestoreViews();
                FolderTree->setFocus();
            });
            LabelChange(ukRenameFolder, 1, oldPath, newPath);
            if (RunRename(
                    [&] { Archive->RenameFolder(oldPath.toStdString(), newPath.toStdString()); }))
                ReturnFolder = newPath;
        });
    });
}

void TMainWindow::EntryListEdited(int Row, QString &S)
{
    TZipListView &list = *EntryList;
    const QString caption = list.ItemCaption(Row);
    if (NameRefused(S) || S == caption) {
        S = caption;
        PendingRename = -1;
        return;
    }
    ReturnRowName = S;
    // The folder the row lies in: the one the list shows.
    ReturnFolder = list.FilterFolder();
    if (list.IsFolderRow(Row)) {
        PendingRename = 0;
        OldPath = ReturnFolder + caption;
        NewPath = ReturnFolder + S + kSeparator;
        return;
    }
    const int index = list.ItemData(Row);
    if (index < 0 || index >= Archive->Entries().Count()) {
        S = caption;
        PendingRename = -1;
        return;
    }
    PendingRename = 1;
    RenameEntry = Archive->Entries()[index];
    const std::string stored = RenameEntry->Name();
    OldPath = QString::fromStdString(stored);
    const std::string local = ToLocalName(stored);
    const std::size_t cut = local.find_last_of(kPathDelim);
    const std::string folder = cut == std::string::npos ? std::string() : local.substr(0, cut + 1);
    NewPath = QString::fromStdString(ToArchiveName(folder + S.toStdString()));
}

void TMainWindow::EntryListRename()
{
    // The list reports the rename while its editor is still being committed; the rename
    // rebuilds the list, which deletes that editor, so it waits until the edit has ended.
    QTimer::singleShot(0, this, [this] { RunCommand([this] { ApplyPendingRename(); }); });
}

void TMainWindow::ApplyPendingRename()
{
    const int pending = PendingRename;
    PendingRename = -1;
    if (pending != 0 && pending != 1)
        return;
    TScopeExit restore([this] {
        RestoreViews();
        SelectRowByName(ReturnRowName);
        EntryList->setFocus();
    });
    if (pending == 0) {
        FolderTree->hide();
        EntryList->hide();
        // The row keeps its old name unless the rename succeeds (a refusal throws).
        const QString newRowName = ReturnRowName;
        ReturnRowName = OldPath.mid(OldPath.lastIndexOf(kSeparator) + 1);
        LabelChange(ukRenameFolder, 1, OldPath + kSeparator, NewPath);
        if (RunRename([&] { Archive->RenameFolder(OldPath.toStdString(), NewPath.toStdString()); }))
            ReturnRowName = newRowName;
        return;
    }
    // The entry must still be the archive's, under the name it had: a rewrite in between
    // replaces every entry object.
    TZipEntry *entry = RenameEntry;
    RenameEntry = nullptr;
    bool found = false;
    for (int i = 0; i < Archive->Entries().Count() && !found; ++i)
        found = Archive->Entries()[i] == entry && entry->Name() == OldPath.toStdString();
    if (!found) {
        ArchiveChanged(Archive.get(), 0);
        return;
    }
    LabelChange(ukRename, 1, OldPath, NewPath);
    RunRename([&] { entry->Rename(NewPath.toStdString()); });
}
