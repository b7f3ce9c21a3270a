// Loading TZipListView: the kept listing indexed by folder, the folder rows, and the items built
// from the listing rows.
#include "engine/ZipArchive.h"
#include "views/ViewText.h"
#include "views/ZipListView_p.h"

#include <QHeaderView>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QChar kSeparator = QChar(kPathDelim);

std::int64_t ParseDecimal(const QString &Text)
{
    bool ok = false;
    const qlonglong value = Text.toLongLong(&ok, 10);
    if (!ok)
        NotAnInteger(Text);
    return value;
}

// The ratio as a whole number, at least two characters wide, then "%".
QString RatioText(std::int64_t USize, std::int64_t CSize)
{
    if (USize <= 0 || CSize < 0)
        return QStringLiteral("0%");
    QString text = QString::number(
        CompressionRatio(static_cast<std::uint64_t>(USize), static_cast<std::uint64_t>(CSize)));
    if (text.size() < 2)
        text.prepend(u' ');
    return text + u'%';
}

// The item of one listing row, or none for a row without a name. The fields that show go to
// the columns of their tags; the ratio is worked out from the two sizes.
std::optional<TListItem> ItemOfRow(const QString &Row, qsizetype KeyEndAt, int Data,
                                   const TItemLayout &Layout)
{
    const qsizetype start = KeyEndAt + 1;
    const qsizetype firstTab = Row.indexOf(u'\t', start);
    if (firstTab < 0 || firstTab == start)
        return std::nullopt;
    auto shown = [&](int Field) { return Layout.Shown.Contains(TShowColumn(Field - 1)); };
    TListItem item;
    auto place = [&](int Field, const QString &Text) {
        const int sub = Layout.SubOfField[Field];
        if (sub < 0 || sub >= item.SubItems.size())
            throw EListError({.Code = ecListIndex, .Number = sub});
        item.SubItems[sub] = Text;
    };
    item.Caption = Row.mid(start, firstTab - start);
    item.Data = Data;
    item.SubItems = QStringList(Layout.Columns);
    std::int64_t usize = 0, csize = 0;
    qsizetype p = firstTab + 1;
    qsizetype lastTab = firstTab;
    int field = lfPath;
    for (qsizetype tab; (tab = Row.indexOf(u'\t', p)) >= 0; p = tab + 1, ++field) {
        lastTab = tab;
        if (field > lfEncrypted || field == lfRatio)
            continue;
        const QString text = Row.mid(p, tab - p);
        if (shown(field))
            place(field, text);
        if (field == lfSize)
            usize = ParseDecimal(RemoveBlanks(text));
        else if (field == lfCompressedSize)
            csize = ParseDecimal(RemoveBlanks(text));
    }
    if (shown(lfRatio))
        place(lfRatio, RatioText(usize, csize));
    if (shown(lfAttributes))
        place(lfAttributes, Row.mid(lastTab + 1));
    return item;
}

} // namespace

// Where the folder key of a row ends (its "="), or -1 when the row has none. Folder keys end
// with the separator, so the "=" right behind the last separator before the first tab is the
// one; a folder or file name may itself hold "=". Rows without that shape split at their
// first "=".
qsizetype KeyEnd(const QString &Row)
{
    const qsizetype tab = Row.indexOf(u'\t');
    const qsizetype limit = tab < 0 ? Row.size() : tab;
    if (limit > 0) {
        const qsizetype separator = Row.lastIndexOf(kSeparator, limit - 1);
        if (separator >= 0 && separator + 1 < limit && Row[separator + 1] == u'=')
            return separator + 1;
    }
    return Row.indexOf(u'=');
}

void NotAnInteger(const QString &Text)
{
    throw EConvertError(("'" + Text + "' is not a valid integer value").toStdString());
}

void LoadItems(const TListing &Rows, const std::vector<int> &RowKeyEnd,
               const std::vector<int> &Kept, const TItemLayout &Layout,
               std::vector<TListItem> &Items)
{
    for (int i : Kept)
        if (std::optional<TListItem> item = ItemOfRow(Rows.Row(i), RowKeyEnd[i], i, Layout))
            Items.push_back(std::move(*item));
}

void TZipListView::ResetModel()
{
    FModel->BeginReset();
    FModel->EndReset();
}

void TZipListView::ClearItems()
{
    FItems.clear();
    ++FLoadCount;
    ResetModel();
}

void TZipListView::ClearListing()
{
    FKeptListing.Clear();
    FGroups.clear();
    FRowGroup.clear();
    FRowKeyEnd.clear();
    FFolderRows.clear();
    ClearItems();
}

void TZipListView::LoadListing(const TListing &Listing)
{
    if (!FLoaded)
        Loaded();
    FKeptListing = Listing;
    IndexKeptListing();
    Reload();
}

void TZipListView::IndexKeptListing()
{
    const int count = FKeptListing.Count();
    FGroups.clear();
    FRowGroup.assign(count, 0);
    FRowKeyEnd.assign(count, -1);
    if (const TDeferredRows *deferred = FKeptListing.Deferred.get()) {
        // The builder names each row's key: nothing to look for in the rows. Each group's rows
        // are counted first, so that each list of rows is made once.
        std::vector<int> groupOfKey(static_cast<std::size_t>(deferred->Keys.size()), -1);
        std::vector<int> rowsOfKey(groupOfKey.size(), 0);
        for (int key : deferred->KeyOfRow)
            ++rowsOfKey[static_cast<std::size_t>(key)];
        for (int i = 0; i < count; ++i) {
            const int key = deferred->KeyOfRow[static_cast<std::size_t>(i)];
            int &group = groupOfKey[static_cast<std::size_t>(key)];
            if (group < 0) {
                group = static_cast<int>(FGroups.size());
                const QString &exact = deferred->Keys[key];
                FGroups.push_back({exact, FoldText(exact), i, {}});
                FGroups.back().Rows.reserve(rowsOfKey[static_cast<std::size_t>(key)]);
            }
            FGroups[group].Rows.push_back(i);
            FRowGroup[i] = group;
            FRowKeyEnd[i] = static_cast<int>(deferred->Keys[key].size());
        }
    } else {
        IndexRowKeys();
    }
    std::vector<int> order(FGroups.size());
    for (std::size_t g = 0; g < order.size(); ++g)
        order[g] = static_cast<int>(g);
    std::sort(order.begin(), order.end(), [this](int a, int b) {
        const TKeyGroup &x = FGroups[a], &y = FGroups[b];
        return x.Folded != y.Folded ? x.Folded < y.Folded : x.Key < y.Key;
    });
    std::vector<int> newIndex(FGroups.size());
    std::vector<TKeyGroup> sorted;
    sorted.reserve(FGroups.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        newIndex[order[k]] = static_cast<int>(k);
        sorted.push_back(std::move(FGroups[order[k]]));
    }
    FGroups.swap(sorted);
    for (int &group : FRowGroup)
        group = newIndex[group];
}

void TZipListView::IndexRowKeys()
{
    const QStringList &rows = FKeptListing.Strings;
    const int count = static_cast<int>(rows.size());
    QHash<QString, int> byKey;
    int previous = -1;
    QStringView previousKey;
    for (int i = 0; i < count; ++i) {
        const QString &row = rows[i];
        const qsizetype end = KeyEnd(row);
        FRowKeyEnd[i] = static_cast<int>(end);
        const QStringView key = end < 0 ? QStringView() : QStringView(row).left(end);
        // Rows of one folder mostly follow each other.
        if (previous >= 0 && key == previousKey) {
            FRowGroup[i] = previous;
            FGroups[previous].Rows.push_back(i);
            continue;
        }
        // Names are exact: "Docs/" and "docs/" are two folders.
        const QString exact = key.toString();
        auto found = byKey.constFind(exact);
        int group;
        if (found == byKey.cend()) {
            group = static_cast<int>(FGroups.size());
            byKey.insert(exact, group);
            FGroups.push_back({exact, FoldText(exact), i, {}});
        } else {
            group = *found;
        }
        FGroups[group].Rows.push_back(i);
        FRowGroup[i] = group;
        previous = group;
        previousKey = key;
    }
}

void TZipListView::BuildFolderRows(std::vector<int> &KeptRows)
{
    const QString lowFilter = FoldText(FFilterFolder);
    auto first =
        std::lower_bound(FGroups.begin(), FGroups.end(), lowFilter,
                         [](const TKeyGroup &g, const QString &f) { return g.Folded < f; });
    for (auto g = first; g != FGroups.end() && g->Folded == lowFilter; ++g)
        if (g->Key == FFilterFolder)
            KeptRows = g->Rows;
    if (!FShowFolders)
        return;
    // Every folder key below the filter names the sub-folder that leads to it; the spelling of
    // the earliest row wins.
    struct TCandidate
    {
        QString Name;
        int FirstRow;
    };
    auto last = first;
    while (last != FGroups.end() && last->Folded.startsWith(lowFilter))
        ++last;
    std::vector<TCandidate> candidates;
    QHash<QString, int> slotOf; // each name's place in candidates, plus one
    slotOf.reserve(last - first);
    int previous = -1;
    for (auto g = first; g != last; ++g) {
        if (g->Key == FFilterFolder || !g->Key.startsWith(FFilterFolder))
            continue;
        QString name;
        if (!lowFilter.isEmpty()) {
            name = g->Key.mid(FFilterFolder.size());
            if (name.endsWith(kSeparator))
                name.chop(1);
        } else {
            name = g->Key;
        }
        const qsizetype cut = name.indexOf(kSeparator);
        if (cut >= 0)
            name.truncate(cut);
        // The keys of one sub-folder mostly follow each other: the name of the previous one is
        // tried first, and any other is looked up once.
        if (previous < 0 || candidates[previous].Name != name) {
            int &slot = slotOf[name];
            if (slot == 0) {
                candidates.push_back({name, g->FirstRow});
                slot = static_cast<int>(candidates.size());
            }
            previous = slot - 1;
        }
        TCandidate &candidate = candidates[previous];
        if (g->FirstRow < candidate.FirstRow)
            candidate = {name, g->FirstRow};
    }
    FFolderRows.reserve(static_cast<qsizetype>(candidates.size()));
    for (const TCandidate &candidate : candidates)
        FFolderRows.append(candidate.Name);
    const QCollator &collator = CaseInsensitiveCollator();
    std::sort(FFolderRows.begin(), FFolderRows.end(),
              [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}

void TZipListView::Reload()
{
    TUpdatesSuspended suspended(this);
    const QStringList shownFolders = FFolderRows;
    FFolderRows.clear();
    const int count = FKeptListing.Count();
    if (static_cast<int>(FRowGroup.size()) != count)
        IndexKeptListing();

    std::vector<int> kept;
    if (FFiltered) {
        BuildFolderRows(kept);
    } else {
        kept.resize(count);
        for (int i = 0; i < count; ++i)
            kept[i] = i;
    }
    auto field0 = [&](int Row) {
        const QString row = FKeptListing.Row(Row);
        const qsizetype start = FRowKeyEnd[Row] + 1;
        const qsizetype tab = row.indexOf(u'\t', start);
        return row.mid(start, (tab < 0 ? row.size() : tab) - start);
    };
    if (!FFilterWildcard.isEmpty()) {
        // An invalid mask fails here, before the items are touched.
        const TFileMask mask(FFilterWildcard.toStdString());
        if (!mask.EveryName()) {
            // The handler of the progress may let the window process its events: a reload run
            // meanwhile has shown what this one would, and a stop leaves the items as they were.
            const quint64 loadCount = FLoadCount;
            const int total = static_cast<int>(kept.size());
            std::vector<int> matching;
            for (int done = 0; done < total; ++done) {
                if (OnFilterProgress && done % 128 == 0) {
                    try {
                        OnFilterProgress(this, done, total);
                    } catch (...) {
                        FFolderRows = shownFolders;
                        FFilterWildcard = FShownWildcard;
                        throw;
                    }
                    if (loadCount != FLoadCount)
                        return;
                }
                const int row = kept[static_cast<std::size_t>(done)];
                if (mask.Selects(field0(row).toStdString()))
                    matching.push_back(row);
            }
            kept.swap(matching);
        }
    }
    FShownWildcard = FFilterWildcard;

    FItems.clear();
    ++FLoadCount;
    FModel->BeginReset();
    FResetting = true;
    struct TEndReset
    {
        TZipListView *View;
        ~TEndReset()
        {
            View->FResetting = false;
            View->FModel->EndReset();
        }
    } endReset{this};

    TItemLayout layout;
    layout.Columns = ColumnCount();
    for (int field = 0; field < lfFieldCount; ++field)
        layout.SubOfField[field] = SubItemIndexOfTag(field);
    layout.Shown = FShowColumns;
    FItems.reserve(kept.size() + FFolderRows.size() + 1);
    LoadItems(FKeptListing, FRowKeyEnd, kept, layout, FItems);

    if (FShowFolders) {
        if (!FFilterFolder.isEmpty())
            FFolderRows.prepend(kUpFolder);
        std::vector<TListItem> folders;
        folders.reserve(FFolderRows.size());
        for (const QString &name : std::as_const(FFolderRows))
            folders.push_back({name, -1, {}, -1});
        FItems.insert(FItems.begin(), std::make_move_iterator(folders.begin()),
                      std::make_move_iterator(folders.end()));
    }

    FSortDescending = false;
    FSortColumn = 0;
    FLastClickedColumn = 0;
    SortItems();
    FSortColumn = -1;
    FLastClickedColumn = -1;
    if (FShowIcons)
        AssignIcons();
    if (FAutoSizeColumns && !FItems.empty())
        FitColumns();
    if (FViewStyle != vsReport)
        LayOutIconView();
    FHeader->viewport()->update();
}
