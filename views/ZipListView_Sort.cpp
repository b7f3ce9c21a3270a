// Sorting TZipListView: one comparison of keys worked out once per item, used both to sort the
// items and to compare two of them.
#include "views/ViewText.h"
#include "views/ZipListView_p.h"

#include <QHeaderView>

#include <algorithm>
#include <climits>

namespace {

// The number a size or ratio text begins with: digits with an optional sign.
std::int64_t LeadingNumber(const QString &Text)
{
    // Reading stops at the first character that is no digit: "45%" gives 45, "-12" gives -12, and
    // a text without leading digits gives 0.
    qsizetype i = 0;
    bool negative = false;
    if (i < Text.size() && (Text[i] == u'-' || Text[i] == u'+'))
        negative = Text[i++] == u'-';
    std::int64_t value = 0;
    // The test on value keeps the multiplication within 64 bits; digits that come once it has
    // reached INT64_MAX / 10 are skipped.
    for (; i < Text.size() && Text[i] >= u'0' && Text[i] <= u'9'; ++i)
        if (value < INT64_MAX / 10)
            value = value * 10 + (Text[i].unicode() - u'0');
    return negative ? -value : value;
}

// An empty text counts as 0 and "FF" as 255. A sign, a stray character or a value above 32 bits,
// such as "1FFFFFFFF", raises the conversion error.
std::uint32_t HexValue(const QString &Text)
{
    if (Text.isEmpty())
        return 0;
    bool ok = false;
    const qulonglong value = Text.toULongLong(&ok, 16);
    if (!ok || value > 0xFFFFFFFFull || Text.startsWith(u'-') || Text.startsWith(u'+'))
        NotAnInteger(u'$' + Text);
    return static_cast<std::uint32_t>(value);
}

TKeyKind KeyKindOfTag(int Tag)
{
    if (Tag == lfSize || Tag == lfCompressedSize || Tag == lfRatio)
        return kkNumber;
    if (Tag == lfCRC)
        return kkHex;
    return kkText;
}

} // namespace

// A file gets either Text or Number, as Order says; a folder gets Text only when folders sort by
// name. Keys that are compared must come from the same Order, so that both sides carry the same
// field.
TSortKey SortKeyOf(const TListItem &Item, const TSortOrder &Order)
{
    const QCollator &collator = LocaleCollator();
    TSortKey key;
    key.Folder = Item.Data == -1;
    if (key.Folder) {
        if (Order.FoldersByName && Item.Caption != kUpFolder)
            key.Text = collator.sortKey(Item.Caption);
        return key;
    }
    if (Order.SubItem < 0) {
        key.Text = collator.sortKey(Item.Caption);
        return key;
    }
    const QString text = RemoveBlanks(Item.SubItems.value(Order.SubItem));
    switch (Order.Kind) {
    case kkNumber:
        key.Number = LeadingNumber(text);
        break;
    case kkHex:
        key.Number = HexValue(text);
        break;
    default:
        key.Text = collator.sortKey(text);
    }
    return key;
}

int CompareSortKeys(const TSortKey &A, const TSortKey &B, const TSortOrder &Order)
{
    // Decided before Descending is applied, so folders lead in both directions.
    if (A.Folder != B.Folder)
        return A.Folder ? -1 : 1;
    int result;
    if (A.Text && B.Text)
        result = A.Text->compare(*B.Text);
    else if (A.Folder)
        return 0;
    else
        result = A.Number < B.Number ? -1 : (A.Number > B.Number ? 1 : 0);
    // A tie stays 0 when negated, so the stable sort keeps equal items in their present order
    // under Descending too.
    return Order.Descending ? -result : result;
}

std::vector<int> SortedOrder(const std::vector<TListItem> &Items, const TSortOrder &Order)
{
    const int count = static_cast<int>(Items.size());
    // CompareSortKeys ties ".." with every folder, even where two folders differ from each other.
    // That is no consistent ordering for std::stable_sort, so these rows stay out of it and are
    // put in front.
    std::vector<int> upRows, others;
    for (int i = 0; i < count; ++i)
        (Items[i].Data == -1 && Items[i].Caption == kUpFolder ? upRows : others).push_back(i);
    // Every key is worked out before anything moves, so a key that fails leaves the order.
    std::vector<TSortKey> keys(Items.size());
    for (int i : others)
        keys[i] = SortKeyOf(Items[i], Order);
    std::stable_sort(others.begin(), others.end(),
                     [&](int A, int B) { return CompareSortKeys(keys[A], keys[B], Order) < 0; });
    upRows.insert(upRows.end(), others.begin(), others.end());
    return upRows;
}

TSortOrder TZipListView::CurrentSortOrder() const
{
    TSortOrder order;
    // Column 3 gives SubItem 2 and the kind of its Tag. Column 0, or one out of range, leaves
    // SubItem at -1, so files go by caption.
    order.FoldersByName = FSortColumn == 0;
    if (FSortColumn > 0 && FSortColumn < ColumnCount()) {
        order.SubItem = FSortColumn - 1;
        order.Kind = KeyKindOfTag(FColumns[FSortColumn].Tag);
    }
    order.Descending = FSortDescending;
    return order;
}

int TZipListView::CompareItems(int Row1, int Row2) const
{
    const TSortOrder order = CurrentSortOrder();
    return CompareSortKeys(SortKeyOf(FItems.at(Row1), order), SortKeyOf(FItems.at(Row2), order),
                           order);
}

void TZipListView::SortItems()
{
    if (FItems.empty())
        return;
    // SortedOrder finishes before Reorder starts, so an error raised by a key leaves FItems as it
    // was.
    FModel->Reorder(FItems, SortedOrder(FItems, CurrentSortOrder()), !FResetting);
}

void TZipListView::ColumnClick(int Column)
{
    if (OnColumnClick)
        OnColumnClick(this, Column);
    FSortColumn = Column;
    // A first click on column 2 sorts ascending and a second one descending; after a click on
    // another column, column 2 starts ascending again.
    FSortDescending = Column == FLastClickedColumn ? !FSortDescending : false;
    FLastClickedColumn = Column;
    SortItems();
    // The whole header repaints, so the arrow of the previous column goes with it.
    FHeader->viewport()->update();
}
