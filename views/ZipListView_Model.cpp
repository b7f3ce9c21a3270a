// The model that shows TZipListView's items and the header that sorts them.
#include "views/ImageList.h"
#include "views/ViewText.h"
#include "views/ZipListView_p.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// Model

int TZipListModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : FOwner->ItemCount();
}

int TZipListModel::columnCount(const QModelIndex &Parent) const
{
    // At least one column is reported, so captions still show when no columns are defined. Rows
    // are flat: a valid parent has neither rows nor columns.
    return Parent.isValid() ? 0 : std::max(1, FOwner->ColumnCount());
}

QVariant TZipListModel::data(const QModelIndex &Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= FOwner->ItemCount())
        return QVariant();
    const TListItem &item = FOwner->FItems[Index.row()];
    const int column = Index.column();
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Column 0 is the caption and column 3 reads sub-item 2; value() gives an empty text when
        // a row has fewer sub-items than that.
        return column == 0 ? item.Caption : item.SubItems.value(column - 1);
    case Qt::DecorationRole:
        if (column == 0 && FOwner->FImageListInUse && item.ImageIndex >= 0) {
            const QPixmap image = FOwner->FImageListInUse->Image(item.ImageIndex);
            if (!image.isNull())
                return image;
        }
        return QVariant();
    case Qt::SizeHintRole:
        // Under the icon styles every item fills its cell, which is sized for the longest
        // caption: an item sized for its own caption would give every other its size too, since
        // the cells are uniform, and cut the longer captions short.
        if (column == 0 && FOwner->ViewStyle() != vsReport && FOwner->FCellSize.isValid())
            return FOwner->FCellSize;
        return QVariant();
    case Qt::TextAlignmentRole:
        // The model reports one column even when none is defined, so FColumns may be read only
        // after this test.
        if (column < FOwner->ColumnCount() && FOwner->ViewStyle() == vsReport)
            return QVariant::fromValue(FOwner->FColumns[column].Alignment | Qt::AlignVCenter);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant TZipListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= FOwner->ColumnCount())
        return QVariant();
    const TListColumn &column = FOwner->FColumns[Section];
    if (Role == Qt::DisplayRole)
        return column.Caption;
    if (Role == Qt::TextAlignmentRole)
        return QVariant::fromValue(column.Alignment | Qt::AlignVCenter);
    return QVariant();
}

Qt::ItemFlags TZipListModel::flags(const QModelIndex &Index) const
{
    if (!Index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    if (Index.column() == 0)
        result |= Qt::ItemIsEditable;
    return result;
}

// An empty list has no first or last cell to name, so nothing is signalled for it.
void TZipListModel::AllChanged()
{
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// NewOrder must hold each old row exactly once. Items are moved out one by one, so a missing row
// would lose its item and a repeated one would yield an item already moved from.
void TZipListModel::Reorder(std::vector<TListItem> &Items, const std::vector<int> &NewOrder,
                            bool Signal)
{
    // Views secure their selection and current row as persistent indexes on this signal, so it has
    // to go out before any item moves.
    if (Signal)
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Turns NewOrder round: {2, 0, 1} gives {1, 2, 0}, so a selection on old row 2 follows its
    // item to row 0.
    std::vector<int> newRowOf(NewOrder.size());
    for (std::size_t k = 0; k < NewOrder.size(); ++k)
        newRowOf[NewOrder[k]] = static_cast<int>(k);
    std::vector<TListItem> sorted;
    sorted.reserve(Items.size());
    for (int old : NewOrder)
        sorted.push_back(std::move(Items[old]));
    Items.swap(sorted);
    // SortItems switches the signals off during a model reset, which drops the persistent indexes
    // anyway.
    if (!Signal)
        return;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from)
        to.append(this->index(newRowOf[index.row()], index.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---------------------------------------------------------------------------------------------
// Header

TSortHeader::TSortHeader(TZipListView *Owner)
    : QHeaderView(Qt::Horizontal, Owner)
    , FOwner(Owner)
{
    setSectionsClickable(true);
    // Qt's own indicator stays off because paintSection draws the arrow.
    setSortIndicatorShown(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(this, &QHeaderView::sectionClicked, Owner, [Owner](int Section) {
        RunViewHandler(Owner->OnError, [&] { Owner->ColumnClick(Section); });
    });
}

// The arrow ends 4 pixels before the section's right edge, centred in height. A section at x 100,
// 80 wide and 20 high, with a 9 by 5 arrow, gives (167, 7), or (169, 9) while pressed.
QPoint TSortHeader::ArrowPosition(const QRect &SectionRect, bool Pressed) const
{
    const QPixmap &arrow = FOwner->FSortDescending ? FOwner->FUpBitmap : FOwner->FDownBitmap;
    const int right = SectionRect.x() + SectionRect.width();
    QPoint position(right - arrow.width() - 4, (SectionRect.height() - arrow.height()) / 2);
    if (Pressed)
        position += QPoint(2, 2);
    return position;
}

void TSortHeader::paintSection(QPainter *Painter, const QRect &Rect, int LogicalIndex) const
{
    QHeaderView::paintSection(Painter, Rect, LogicalIndex);
    if (LogicalIndex != FOwner->FSortColumn || !FOwner->FShowSortGlyph)
        return;
    const QPixmap &arrow = FOwner->FSortDescending ? FOwner->FUpBitmap : FOwner->FDownBitmap;
    Painter->save();
    // Clipping keeps the arrow of a narrow column from running into its neighbour; the save and
    // restore keep the clip from reaching sections painted later.
    Painter->setClipRect(Rect);
    Painter->drawPixmap(ArrowPosition(Rect, FPressed == LogicalIndex), arrow);
    Painter->restore();
}

void TSortHeader::mousePressEvent(QMouseEvent *Event)
{
    if (Event->button() == Qt::LeftButton)
        FPressed = logicalIndexAt(Event->position().toPoint());
    QHeaderView::mousePressEvent(Event);
}

void TSortHeader::mouseReleaseEvent(QMouseEvent *Event)
{
    // Cleared before the base class handles the release, because that may emit sectionClicked and
    // sort. The update at the end redraws the arrow without its pressed offset.
    FPressed = -1;
    QHeaderView::mouseReleaseEvent(Event);
    viewport()->update();
}
