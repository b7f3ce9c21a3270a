/*
 * Shows an archive listing as a tree of folders, and of files if wanted, under one root node.
 * LoadListing splits the listed paths into a plain node table, sorts it and only then creates the
 * widget items; each item carries a number that tells root, folder and file apart. Paths, pictures
 * and selection are worked out from those items on demand. Selecting, renaming and dropping are
 * passed to the owner's handlers, with FLoading muting the change handler during a rebuild and
 * FLoadCount revealing that a rebuild has replaced the nodes.
 */
#include "views/ZipTreeView.h"

#include "engine/ZipArchive.h"
#include "views/ImageList.h"
#include "views/ViewDrag.h"
#include "views/ViewText.h"

#include <QDropEvent>
#include <QHash>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include <algorithm>
#include <vector>

namespace {

// Holds a node's Data: -2 for the root, -1 for a folder, and for a file the listing's object
// value.
constexpr int kDataRole = Qt::UserRole;
const QChar kSeparator = QChar(kPathDelim);

// A node that asks its tree which picture it shows, so the picture follows selection and
// expansion without being stored.
class TZipTreeNode : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    QVariant data(int Column, int Role) const override
    {
        if (Role == Qt::DecorationRole && Column == 0) {
            // A node has no tree until the finished root is added to the widget, so the pointer
            // may be null here.
            auto *tree = qobject_cast<TZipTreeView *>(treeWidget());
            if (tree && tree->Images()) {
                const QPixmap image =
                    tree->Images()->Image(tree->NodeImageIndex(const_cast<TZipTreeNode *>(this)));
                if (!image.isNull())
                    return image;
            }
            return QVariant();
        }
        return QTreeWidgetItem::data(Column, Role);
    }
};

// The new node has no parent; it belongs to the caller until it is added to another node or to the
// tree.
TZipTreeNode *NewNode(const QString &Text, int Data)
{
    auto *node = new TZipTreeNode(QStringList{Text});
    node->setData(0, kDataRole, Data);
    node->setFlags(node->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled
                   | Qt::ItemIsDropEnabled);
    return node;
}

} // namespace

// Sends the editor's text to CommitEdit instead of writing it to the model, so that OnEdited runs
// before the node's text changes.
class TTreeEditDelegate : public QStyledItemDelegate
{
public:
    TTreeEditDelegate(TZipTreeView *Tree)
        : QStyledItemDelegate(Tree)
        , FTree(Tree)
    {}

    void setModelData(QWidget *Editor, QAbstractItemModel *,
                      const QModelIndex &Index) const override
    {
        if (auto *line = qobject_cast<QLineEdit *>(Editor))
            FTree->CommitEdit(Index, line->text());
    }

private:
    TZipTreeView *FTree;
};

TZipTreeView::TZipTreeView(QWidget *Parent)
    : QTreeWidget(Parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked);
    setUniformRowHeights(true);
    setItemDelegate(new TTreeEditDelegate(this));
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    RegisterDragComponent(this);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *Current, QTreeWidgetItem *) {
                if (!FLoading && OnChange)
                    OnChange(this, Current);
            });
}

TZipTreeView::~TZipTreeView()
{
    UnregisterDragComponent(this);
    FLoading = true;
}

int TZipTreeView::NodeData(const QTreeWidgetItem *Node)
{
    return Node ? Node->data(0, kDataRole).toInt() : 0;
}

// Climbs to the root, whose own text is left out, and puts each folder name followed by the
// separator in front. A file node adds nothing, so it yields the path of its folder; the root
// yields an empty text.
QString TZipTreeView::NodePath(const QTreeWidgetItem *Node)
{
    QString path;
    for (; Node && Node->parent(); Node = Node->parent())
        if (NodeData(Node) < 0)
            path.prepend(Node->text(0) + kSeparator);
    return path;
}

int TZipTreeView::StandardImageIndex(const QTreeWidgetItem *Node, bool Selected)
{
    if (!Node)
        return -1;
    const int data = NodeData(Node);
    if (!Node->parent())
        return 2;
    if (data >= 0)
        return 3;
    if (data == -1)
        return Selected || Node->isExpanded() ? 1 : 0;
    return -1;
}

// The standard picture is only the starting value: the handler for the node's selected or
// unselected state receives it, and what index holds afterwards is used.
int TZipTreeView::NodeImageIndex(QTreeWidgetItem *Node) const
{
    const bool selected = Node->isSelected();
    int index = StandardImageIndex(Node, selected);
    auto *self = const_cast<TZipTreeView *>(this);
    if (selected && OnGetSelectedIndex)
        OnGetSelectedIndex(self, Node, index);
    else if (!selected && OnGetImageIndex)
        OnGetImageIndex(self, Node, index);
    return index;
}

void TZipTreeView::SetImages(TImageList *Value)
{
    FImages = Value;
    if (FImages)
        setIconSize(FImages->ImageSize());
    viewport()->update();
}

// Deletes every node, so pointers to them are void afterwards. The raised FLoadCount tells
// CommitEdit so, and FRootNode is emptied for SelectFolder.
void TZipTreeView::ClearNodes()
{
    FLoading = true;
    ++FLoadCount;
    clear();
    FRootNode = nullptr;
    FLoading = false;
}

void TZipTreeView::LoadListing(const TListing &Listing)
{
    TUpdatesSuspended suspended(this);
    ClearNodes();
    // ClearNodes has just switched this off again, so it is set anew for the build.
    FLoading = true;
    struct TBuild
    {
        QString Text;
        int Data;
        std::vector<int> Children;
    };
    // Nodes refer to each other by index, because push_back may move the whole table and would
    // void pointers or references into it.
    std::vector<TBuild> nodes;
    nodes.push_back({QStringLiteral("Zip"), -2, {}});
    // First child of a parent by its exact text ("Docs" and "docs" are two folders).
    QHash<QPair<int, QString>, int> firstChild;
    auto addChild = [&](int Parent, const QString &Text, int Data) {
        const int index = static_cast<int>(nodes.size());
        nodes.push_back({Text, Data, {}});
        nodes[Parent].Children.push_back(index);
        firstChild.insert(qMakePair(Parent, Text), index);
        return index;
    };
    auto buildTree = [&] {
        for (int i = 0; i < Listing.Count(); ++i) {
            const QString &path = Listing.Strings[i];
            int parent = 0;
            qsizetype start = 0;
            // Each separator closes one folder name, which is looked up under the current parent
            // and added if new. For docs, img and a.txt joined by separators this descends through
            // docs and img, and start is left at a.txt. A path that ends in a separator leaves
            // start at its size, so no file is added.
            for (qsizetype cut; (cut = path.indexOf(kSeparator, start)) >= 0; start = cut + 1) {
                const QString segment = path.mid(start, cut - start);
                const auto found = firstChild.constFind(qMakePair(parent, segment));
                parent = found != firstChild.cend() ? *found : addChild(parent, segment, -1);
            }
            if (FShowFiles && start < path.size())
                addChild(parent, path.mid(start), Listing.Objects.value(i));
        }
    };
    // Nodes built before a failure still show, sorted, as the loop left them.
    std::exception_ptr failure;
    try {
        buildTree();
    } catch (...) {
        failure = std::current_exception();
    }
    const QCollator &collator = LocaleCollator();
    // Only the lists of child indexes are sorted; the table keeps its order, so the indexes stay
    // valid. Names that collate as equal keep their listing order.
    for (TBuild &node : nodes)
        std::stable_sort(node.Children.begin(), node.Children.end(), [&](int a, int b) {
            return collator.compare(nodes[a].Text, nodes[b].Text) < 0;
        });
    std::vector<TZipTreeNode *> items(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        items[i] = NewNode(nodes[i].Text, nodes[i].Data);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        QList<QTreeWidgetItem *> children;
        children.reserve(static_cast<qsizetype>(nodes[i].Children.size()));
        for (int child : nodes[i].Children)
            children.append(items[child]);
        items[i]->addChildren(children);
    }
    FRootNode = items[0];
    FRootNode->setFlags(FRootNode->flags() & ~Qt::ItemIsDragEnabled);
    // The tree is joined to the widget in one step, once complete. Expanding the root must wait
    // for this, since setExpanded has no effect on an item outside a tree.
    addTopLevelItem(FRootNode);
    FRootNode->setExpanded(true);
    // Reset before the error is passed on; otherwise OnChange would stay mute after a failed load.
    FLoading = false;
    if (failure)
        std::rethrow_exception(failure);
}

// Each folder name must be followed by a separator: a last name without one is ignored, and a path
// with none selects the root. Every folder on the way becomes the current node in turn, so
// OnChange can run once per level. An unknown name falls back to the root.
void TZipTreeView::SelectFolder(QString Path)
{
    auto show = [this](QTreeWidgetItem *Node) {
        setCurrentItem(Node);
        Node->setExpanded(true);
        scrollToItem(Node);
    };
    if (!FRootNode)
        return;
    if (!Path.contains(kSeparator)) {
        show(FRootNode);
        return;
    }
    QTreeWidgetItem *parent = FRootNode;
    qsizetype start = 0;
    for (qsizetype cut; (cut = Path.indexOf(kSeparator, start)) >= 0; start = cut + 1) {
        const QString segment = Path.mid(start, cut - start);
        QTreeWidgetItem *found = nullptr;
        for (int i = 0; i < parent->childCount() && !found; ++i)
            if (parent->child(i)->text(0) == segment)
                found = parent->child(i);
        if (!found) {
            show(FRootNode);
            return;
        }
        show(found);
        parent = found;
    }
}

QString TZipTreeView::SelectedFolder() const
{
    QTreeWidgetItem *node = currentItem();
    // The current node can be unselected, which counts as no folder. The result is empty for the
    // root too, so the two cases look alike to the caller.
    if (!node || !node->isSelected())
        return QString();
    return NodePath(node);
}

bool TZipTreeView::edit(const QModelIndex &Index, EditTrigger Trigger, QEvent *Event)
{
    // Only a trigger that opens the editor now asks the handler; a click on the selected node
    // comes back later through the delayed edit.
    const bool opensEditor =
        Trigger == AllEditTriggers || ((editTriggers() & Trigger) && Trigger != SelectedClicked);
    if (!Index.isValid() || state() == EditingState || !opensEditor
        || !(model()->flags(Index) & Qt::ItemIsEditable))
        return QTreeWidget::edit(Index, Trigger, Event);
    bool allowEdit = true;
    // If the handler call reports failure, the edit is refused whatever allowEdit was set to.
    if (OnEditing
        && !RunViewHandler(OnError, [&] { OnEditing(this, itemFromIndex(Index), allowEdit); }))
        allowEdit = false;
    return allowEdit && QTreeWidget::edit(Index, Trigger, Event);
}

void TZipTreeView::CommitEdit(const QModelIndex &Index, QString S)
{
    QTreeWidgetItem *node = itemFromIndex(Index);
    if (!node)
        return;
    // Taken before the handler runs: if OnEdited reloads the listing, the counter differs
    // afterwards and node, by then deleted, is left alone. Otherwise the node takes the text S
    // holds once the handler is done.
    const quint64 loadCount = FLoadCount;
    if (OnEdited)
        RunViewHandler(OnError, [&] { OnEdited(this, node, S); });
    // A handler that changed the archive has rebuilt the tree: the edited node is gone then.
    if (loadCount == FLoadCount)
        node->setText(0, S);
}

void TZipTreeView::startDrag(Qt::DropActions)
{
    StartViewDrag(this);
}

// A drop is refused unless the drag comes from a view and OnDragOver accepts the point; without a
// handler, or when its call fails, the answer is no.
bool TZipTreeView::DragOver(QDropEvent *Event)
{
    QWidget *source = ViewDragSource(Event);
    bool accept = false;
    if (source && OnDragOver && !RunViewHandler(OnError, [&] {
            OnDragOver(this, source, Event->position().toPoint(), accept);
        }))
        accept = false;
    return accept;
}

void TZipTreeView::dragEnterEvent(QDragEnterEvent *Event)
{
    // Entering is accepted for any view's drag, because Qt sends no move events after a refused
    // entry; the decision for each point falls in dragMoveEvent.
    if (ViewDragSource(Event))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TZipTreeView::dragMoveEvent(QDragMoveEvent *Event)
{
    QTreeWidget::dragMoveEvent(Event); // scrolls near the edges and opens folders on hover
    if (DragOver(Event))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TZipTreeView::dropEvent(QDropEvent *Event)
{
    // OnDragOver is asked once more for the drop point itself. The base dropEvent is not called,
    // so Qt moves no nodes and any change is left to OnDragDrop.
    if (!DragOver(Event)) {
        Event->ignore();
        return;
    }
    Event->acceptProposedAction();
    QWidget *source = ViewDragSource(Event);
    if (!OnDragDrop)
        return;
    RunViewHandler(OnError, [&] { OnDragDrop(this, source, Event->position().toPoint()); });
}
