// TZipTreeView: the folder tree, rebuilt from the tree listing.
#pragma once

#include "views/Listing.h"

#include <QTreeWidget>

#include <exception>
#include <functional>

class TImageList;

class TZipTreeView : public QTreeWidget
{
    Q_OBJECT

public:
    explicit TZipTreeView(QWidget *Parent = nullptr);
    ~TZipTreeView() override;

    // Published property: file entries get nodes of their own (from the next LoadListing on).
    bool ShowFiles() const { return FShowFiles; }
    void SetShowFiles(bool Value) { FShowFiles = Value; }

    // The top-level node "Zip"; null before the first LoadListing and after ClearNodes.
    QTreeWidgetItem *RootNode() const { return FRootNode; }

    void LoadListing(const TListing &Listing);
    void ClearNodes();
    // Selects, expands and shows each level of a folder path "docs/sub/" in turn, or the root
    // for a path without a separator or with a level that is not there. Path is taken by value:
    // a change handler may rewrite the text it came from while the walk goes on.
    void SelectFolder(QString Path);
    // The selected node's folder path ("docs/sub/"), empty for the root or no selection.
    QString SelectedFolder() const;

    // -2 for the root, -1 for a folder node, the entry index for a file node.
    static int NodeData(const QTreeWidgetItem *Node);
    // The folder path of a node: every node with negative data up to the root puts its text
    // and a separator in front.
    static QString NodePath(const QTreeWidgetItem *Node);
    // Picture of a node: 2 root, 0 collapsed folder (1 when selected), 1 expanded folder,
    // 3 file, -1 none.
    static int StandardImageIndex(const QTreeWidgetItem *Node, bool Selected);

    TImageList *Images() const { return FImages; }
    void SetImages(TImageList *Value);

    // Events: each may be empty and is tested before every call.
    std::function<void(TZipTreeView *Sender, QTreeWidgetItem *Node)> OnChange;
    std::function<void(TZipTreeView *Sender, QTreeWidgetItem *Node, int &ImageIndex)>
        OnGetImageIndex;
    std::function<void(TZipTreeView *Sender, QTreeWidgetItem *Node, int &ImageIndex)>
        OnGetSelectedIndex;
    std::function<void(TZipTreeView *Sender, QTreeWidgetItem *Node, bool &AllowEdit)> OnEditing;
    std::function<void(TZipTreeView *Sender, QTreeWidgetItem *Node, QString &S)> OnEdited;
    // A drag of one of the views is over the tree or dropped on it; Pos is in the coordinates
    // of the viewport, as itemAt takes them.
    std::function<void(TZipTreeView *Sender, QWidget *Source, QPoint Pos, bool &Accept)> OnDragOver;
    std::function<void(TZipTreeView *Sender, QWidget *Source, QPoint Pos)> OnDragDrop;
    // One of the handlers above failed; the owner tells the user, since the view shows no
    // message box itself.
    std::function<void(std::exception_ptr Error)> OnError;

    // The image a node shows now (through the events when assigned, else the standard rule).
    int NodeImageIndex(QTreeWidgetItem *Node) const;

protected:
    bool edit(const QModelIndex &Index, EditTrigger Trigger, QEvent *Event) override;
    void startDrag(Qt::DropActions Actions) override;
    void dragEnterEvent(QDragEnterEvent *Event) override;
    void dragMoveEvent(QDragMoveEvent *Event) override;
    void dropEvent(QDropEvent *Event) override;

private:
    friend class TTreeEditDelegate;
    void CommitEdit(const QModelIndex &Index, QString S);
    bool DragOver(QDropEvent *Event);

    bool FShowFiles = false;
    QTreeWidgetItem *FRootNode = nullptr;
    TImageList *FImages = nullptr;
    bool FLoading = false;
    quint64 FLoadCount = 0;
};
