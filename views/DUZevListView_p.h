// The model and the header behind TZipListView.
#pragma once

#include "DUZevListView.h"

#include <QAbstractTableModel>
#include <QHeaderView>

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
