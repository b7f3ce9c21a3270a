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

namespace {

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
    explicit TTreeKeys(TMainWindow *Form)
        : QObject(Form)
        , FForm(Form)
    {}

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        // A key released in the caption editor travels on to the tree; it is not the tree's.
        const QWidget *focus = QApplication::focusWidget();
        const bool editorKey = focus && focus != Watched && Watched->isWidgetType()
                               && static_cast<QWidget *>(Watched)->isAncestorOf(focus);
        if (Event->type() == QEvent::KeyRelease && !editorKey) {
            auto *key = static_cast<QKeyEvent *>(Event);
            if (!key->isAutoRepeat())
                FForm->RunHandler([&] { FForm->DUZevTreeView1KeyUp(key); });
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    TMainWindow *FForm;
};

} // namespace

void TMainWindow::BindEditCommands()
{
    Bind(AddFiletoZip1, &TMainWindow::AddFiletoZip1Click);
    Bind(MenuItem15, &TMainWindow::AddFiletoZip1Click);
    Bind(AddFilesandFolderstoZip1, &TMainWindow::AddFilesandFolderstoZip1Click);
    Bind(AddFilesandFolders1, &TMainWindow::AddFilesandFolderstoZip1Click);
    Bind(ToolButton3, &TMainWindow::AddFilesandFolderstoZip1Click);
    Bind(Insertfileinselectedfolder1, &TMainWindow::Insertfileinselectedfolder1Click);
    Bind(DeleteSelectedFilesfrpmZip1, &TMainWindow::DeleteSelectedFilesfrpmZip1Click);
    Bind(MenuItem22, &TMainWindow::DeleteSelectedFilesfrpmZip1Click);
    Bind(ToolButton8, &TMainWindow::DeleteSelectedFilesfrpmZip1Click);
    Bind(Deletefolder1, &TMainWindow::Deletefolder1Click);
    Bind(CreateFolder1, &TMainWindow::CreateFolder1Click);
    Bind(N9, &TMainWindow::CreateFolder1Click);
    // Starting an edit does not call the engine; the rename behind it runs as a command.
    Bind(RenameFolder1, &TMainWindow::RenameFolder1Click, false);
    Bind(Rename1, &TMainWindow::Rename1Click, false);

    TZipTreeView &tree = *DUZevTreeView1;
    tree.OnEditing = [this](TZipTreeView *, QTreeWidgetItem *Node, bool &AllowEdit) {
        DUZevTreeView1Editing(Node, AllowEdit);
    };
    tree.OnEdited = [this](TZipTreeView *, QTreeWidgetItem *Node, QString &S) {
        DUZevTreeView1Edited(Node, S);
    };
    tree.OnDragOver = [this](TZipTreeView *, QWidget *Source, QPoint Pos, bool &Accept) {
        DUZevTreeView1DragOver(Source, Pos, Accept);
    };
    tree.OnDragDrop = [this](TZipTreeView *, QWidget *Source, QPoint Pos) {
        RunCommand([&] { DUZevTreeView1DragDrop(Source, Pos); });
    };
    tree.installEventFilter(new TTreeKeys(this));

    TZipListView &list = *DUZevListView1;
    list.OnEditing = [this](TZipListView *, int Row, bool &AllowEdit) {
        DUZevListView1Editing(Row, AllowEdit);
    };
    list.OnEdited = [this](TZipListView *, int Row, QString &S) { DUZevListView1Edited(Row, S); };
    list.OnRename = [this](TZipListView *) { RunHandler([this] { DUZevListView1Rename(); }); };
    list.OnKeyUp = [this](TZipListView *, QKeyEvent *Key) {
        RunHandler([&] { DUZevListView1KeyUp(Key); });
    };
    list.OnDragOver = [this](TZipListView *, QWidget *Source, QPoint Pos, bool &Accept) {
        DUZevListView1DragOver(Source, Pos, Accept);
    };
    list.OnDragDrop = [this](TZipListView *, QWidget *Source, QPoint Pos) {
        RunCommand([&] { DUZevListView1DragDrop(Source, Pos); });
    };
}

void TMainWindow::AddFiletoZip1Click()
{
    if (!DUZev1->IsZipFile())
        return;
    const QStringList names = ExecuteDialog(OpenDialog2);
    if (names.size() == 1)
        DUZev1->Entries().AddFile(names.first().toStdString());
    else if (names.size() > 1)
        DUZev1->Entries().AddFiles(ToStdList(names)); // a failed file ends the batch quietly
    ProgressBar->setValue(0);
}

void TMainWindow::AddFilesandFolderstoZip1Click()
{
    if (DUZev1->IsZipFile()) {
        TAddFilesDialog Form4(this);
        if (Form4.Execute(AddFilesFolder) && !Form4.SelectedPaths.isEmpty()) {
            const bool recurse = Form4.CheckBox1->isChecked();
            const QString baseFolder =
                Form4.CheckBox2->isChecked() ? Form4.ListFolder() : QString();
            DUZev1->AddFilesAndFolders(ToStdList(Form4.SelectedPaths), baseFolder.toStdString(),
                                       recurse);
        }
    }
    SetStatusText(1, QString());
    ProgressBar->setValue(0);
}

void TMainWindow::Insertfileinselectedfolder1Click()
{
    QTreeWidgetItem *node = SelectedNode();
    if (!node || !DUZev1->IsZipFile())
        return;
    const QString folder = NodePath(node);
    const QStringList names = ExecuteDialog(OpenDialog2);
    if (!names.isEmpty())
        DUZev1->Entries().AddFileAs(names.first().toStdString(),
                                    (folder + QFileInfo(names.first()).fileName()).toStdString());
    ProgressBar->setValue(0);
}

void TMainWindow::DeleteSelectedFilesfrpmZip1Click()
{
    if (!DUZev1->IsZipFile())
        return;
    if (DUZevTreeView1->hasFocus()) {
        Deletefolder1Click();
        return;
    }
    TZipListView &list = *DUZevListView1;
    if (list.SelectedRow() < 0)
        return;
    if (FPrompts->Message(this, QMessageBox::Question, QStringLiteral("Elimina files"),
                          QStringLiteral("Sei sicuro di voler eliminare i files selezionati?"),
                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
        != QMessageBox::Yes)
        return;
    const QList<int> rows = list.SelectedRows();
    if (!rows.isEmpty()) {
        const TZipEntries &entries = DUZev1->Entries();
        std::vector<int> indexes;
        std::vector<bool> taken(static_cast<std::size_t>(entries.Count()), false);
        auto take = [&](int Index) {
            if (Index < 0 || Index >= entries.Count() || taken[static_cast<std::size_t>(Index)])
                return;
            taken[static_cast<std::size_t>(Index)] = true;
            indexes.push_back(Index);
        };
        // The folder whose rows are selected: the one the list shows.
        const QString folder = list.FilterFolder();
        for (int row : rows) {
            if (!list.IsFolderRow(row)) {
                take(list.ItemData(row));
                continue;
            }
            if (list.ItemCaption(row) == QLatin1String(".."))
                continue;
            const std::string under = (folder + list.ItemCaption(row)).toStdString();
            for (int index : entries.EntriesUnder(under))
                take(index);
        }
        if (!indexes.empty())
            DUZev1->Remove(indexes);
        DUZevTreeView1->SelectFolder(list.FilterFolder());
        list.setFocus();
    }
    ProgressBar->setValue(0);
    SetStatusText(1, QString());
}

void TMainWindow::Deletefolder1Click()
{
    QTreeWidgetItem *node = SelectedNode();
    if (!DUZev1->IsZipFile() || !node || !node->parent())
        return;
    if (FPrompts->Message(this, QMessageBox::Question, QStringLiteral("Elimina cartella"),
                          QStringLiteral("Sei sicuro di eliminare la cartella selezionata?"),
                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
        != QMessageBox::Yes)
        return;
    std::vector<int> indexes = DUZev1->Entries().EntriesUnder(NodePath(node).toStdString());
    ProgressBar->setValue(0);
    if (!indexes.empty())
        DUZev1->Remove(indexes);
    // The rebuilt tree has no selection: the root then shows, and the list with it.
    QTreeWidgetItem *selected = DUZevTreeView1->currentItem();
    if (selected && !selected->isSelected())
        selected = nullptr;
    DUZevTreeView1->clearSelection();
    DUZevTreeView1->setCurrentItem(nullptr);
    if (!selected && DUZevTreeView1->topLevelItemCount() > 0)
        selected = DUZevTreeView1->topLevelItem(0);
    if (selected)
        DUZevTreeView1->setCurrentItem(selected);
    ProgressBar->setValue(0);
    SetStatusText(1, QString());
}
