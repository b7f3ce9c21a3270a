// The entry listing and the tree listing that feed the views, and the build that fills both views.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class TZipArchive;
class TZipEntry;
class TZipTreeView;
class TZipListView;

// A list of text rows, each carrying one integer object.
struct TListing
{
    QStringList Strings;
    QList<int> Objects;

    int Count() const { return static_cast<int>(Strings.size()); }
    void Add(const QString &Text, int Object = 0)
    {
        Strings.append(Text);
        Objects.append(Object);
    }
    void Clear()
    {
        Strings.clear();
        Objects.clear();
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

// Rebuilds both views from the archive after any change of its content: the body of the
// main window's DUZev1ZipChange.
void RebuildArchiveViews(const TZipArchive &Archive, TZipTreeView *TreeView,
                         TZipListView *ListView);
