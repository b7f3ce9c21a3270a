// The model and the header behind TZipListView, and its loading and sorting.
#pragma once

#include "views/ZipListView.h"

#include <QAbstractTableModel>
#include <QCollatorSortKey>
#include <QHeaderView>

#include <optional>
#include <vector>

// The caption of the row that leads one folder up.
inline const QString kUpFolder = QStringLiteral("..");

// A size or ratio text without its group blanks.
inline QString RemoveBlanks(QString Text)
{
    Text.remove(u' ');
    return Text;
}

// Raises the conversion error for a text that is no integer.
[[noreturn]] void NotAnInteger(const QString &Text);

// ---- Loading

// Where a row's folder key ends (its "="), or -1 when the row has none.
qsizetype KeyEnd(const QString &Row);

// Which listing fields a load shows, and in which of the Columns columns: SubOfField is each
// field's index into an item's SubItems, -1 for none.
struct TItemLayout
{
    int Columns = 0;
    int SubOfField[lfFieldCount] = {};
    TShowColumns Shown;
};

// Appends to Items one item for each row of Rows listed in Kept that has a name, in that order;
// RowKeyEnd holds each row's KeyEnd. Raises for a shown field without a column and for a size
// that is no number; the items made before stay.
void LoadItems(const TListing &Rows, const std::vector<int> &RowKeyEnd,
               const std::vector<int> &Kept, const TItemLayout &Layout,
               std::vector<TListItem> &Items);

// ---- Sorting

enum TKeyKind : std::uint8_t { kkText, kkNumber, kkHex };

// How the items are ordered: folder rows come first, by name only when Column is the name
// column; files by the column's sub-item (SubItem, compared as Kind) or by name (SubItem -1).
// The ".." row keeps the head, though it compares equal to every folder row.
struct TSortOrder
{
    bool FoldersByName = false;
    int SubItem = -1;
    TKeyKind Kind = kkText;
    bool Descending = false;
};

// What an item is compared by, worked out once per item.
struct TSortKey
{
    bool Folder = false;
    std::optional<QCollatorSortKey> Text; // none for an unsorted folder row
    std::int64_t Number = 0;
};

TSortKey SortKeyOf(const TListItem &Item, const TSortOrder &Order);
int CompareSortKeys(const TSortKey &A, const TSortKey &B, const TSortOrder &Order);
// The sorted order of Items: the old row of the item that goes at each place.
std::vector<int> SortedOrder(const std::vector<TListItem> &Items, const TSortOrder &Order);

// ---- Model

class TZipListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TZipListModel(TZipListView *Owner)
        : QAbstractTableModel(Owner)
        , FOwner(Owner)
    {}

    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void RowChanged(int Row) { emit dataChanged(index(Row, 0), index(Row, columnCount() - 1)); }
    void AllChanged();
    // Moves the items to NewOrder (NewOrder[k] = old row of the item now at k), keeping the
    // selection and the current row on their items.
    void Reorder(std::vector<TListItem> &Items, const std::vector<int> &NewOrder, bool Signal);

private:
    TZipListView *FOwner;
};

// The header of the report style: clicks sort, and the sorted column carries LVUP or LVDOWN
// at its right end.
class TSortHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit TSortHeader(TZipListView *Owner);
    // Where the arrow of a section goes, in header coordinates.
    QPoint ArrowPosition(const QRect &SectionRect, bool Pressed) const;

protected:
    void paintSection(QPainter *Painter, const QRect &Rect, int LogicalIndex) const override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;

private:
    TZipListView *FOwner;
    int FPressed = -1;
};
