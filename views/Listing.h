// The entry listing and the tree listing that feed the views, and the build that fills both views.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class TZipArchive;
class TZipEntry;
class TZipTreeView;
class TZipListView;

// Rows of an entry listing made only when they are asked for: the list keeps a row for every
// entry of the archive but shows one folder's rows at a time. KeyOfRow[n] indexes the folder
// key of row n (its text before the "=") in Keys, which holds each exact key once.
class TDeferredRows
{
public:
    virtual ~TDeferredRows() = default;
    virtual int Count() const = 0;
    virtual QString Row(int Index) const = 0;

    QStringList Keys;
    std::vector<int> KeyOfRow;
};

// The files of an archive (its entries but the folders) and their unpacked bytes.
struct TArchiveTotals
{
    int Files = 0;
    std::uint64_t Bytes = 0;
};

// The files at any depth under each folder of an entry listing, and their bytes, by the
// folder's exact key ("docs/sub/"); the empty key holds the whole archive's. Counted once when
// the listing is built, so that a selection of many folder rows is summed without going
// through the entries again.
class TFolderTotals
{
public:
    // Nothing for a folder the listing does not hold.
    TArchiveTotals Under(const QString &Folder) const { return Folders.value(Folder); }

    QHash<QString, TArchiveTotals> Folders;
};

// A list of text rows, each carrying one integer object. An entry listing may instead have
// its rows made on demand (Deferred): Strings and Objects stay empty then, and every object
// is 0. An entry listing made from an archive carries its folders' totals.
struct TListing
{
    QStringList Strings;
    QList<int> Objects;
    std::shared_ptr<const TDeferredRows> Deferred;
    std::shared_ptr<const TFolderTotals> Totals;

    int Count() const { return Deferred ? Deferred->Count() : static_cast<int>(Strings.size()); }
    QString Row(int Index) const { return Deferred ? Deferred->Row(Index) : Strings.at(Index); }
    void Add(const QString &Text, int Object = 0)
    {
        Strings.append(Text);
        Objects.append(Object);
    }
    void Clear()
    {
        Strings.clear();
        Objects.clear();
        Deferred.reset();
        Totals.reset();
    }
};

// The separator between hours and minutes in the user's locale (":" when it names none).
QString LocaleTimeSeparator();
// dd.mm.yyyy hh:nn:ss with the locale's time separator in place of the colons.
QString FormatListingDate(int Year, int Month, int Day, int Hour, int Minute, int Second);
// Digits grouped by threes from the right with one blank between groups: 1 234 567.
QString FormatListingSize(std::uint64_t Size);
// Eight upper-case hexadecimal digits.
QString FormatListingCRC(std::uint32_t CRC);

// The ten tab-separated fields of an entry listing row, in their order behind the folder part
// and "="; a list column's tag is the field it shows. The builder leaves the ratio empty: the
// list works it out from the two sizes.
enum TListingField : std::uint8_t {
    lfName,
    lfPath,
    lfDate,
    lfSize,
    lfCompressedSize,
    lfRatio,
    lfComment,
    lfCRC,
    lfEncrypted,
    lfAttributes,
    lfFieldCount
};

// One row of the entry listing: folder part "=" then the ten fields.
QString EntryListingRow(const TZipEntry &Entry);

// Both listings of an archive: the entry listing row n describes entry n; the tree listing
// holds every whole local name (ShowFiles) or every distinct folder part, sorted.
void BuildListings(const TZipArchive &Archive, bool ShowFiles, TListing &EntryListing,
                   TListing &TreeListing);
// The same listings with the entry listing's rows made on demand: what each entry shows is
// copied out of the archive, so the rows stay as they were when the archive changes.
void BuildDeferredListings(const TZipArchive &Archive, bool ShowFiles, TListing &EntryListing,
                           TListing &TreeListing, TArchiveTotals *Totals = nullptr);

// What both listings are made from, read while an open walks the local headers, on a thread
// of its own (the open's OnDirectoryRead): it reads only what the entries take from the central
// directory. It serves the views of the parse it was read in, with the same choice of code page
// and of files in the tree; anything else builds them afresh.
class TListingsAhead;
std::shared_ptr<const TListingsAhead> ReadListingsAhead(const TZipArchive &Archive, bool ShowFiles);

// Rebuilds both views from the archive after any change of its content: the body of the
// main window's ArchiveChanged. Totals, when given, receives the archive's totals, counted
// on the way. Ahead, when it serves this archive as it stands, spares reading the entries.
void RebuildArchiveViews(const TZipArchive &Archive, TZipTreeView *TreeView, TZipListView *ListView,
                         TArchiveTotals *Totals = nullptr,
                         const std::shared_ptr<const TListingsAhead> &Ahead = nullptr);
