#include "Listing.h"

#include "DUZev.h"
#include "DUZevListView.h"
#include "DUZevTreeView.h"
#include "ViewText.h"

#include <QLocale>

#include <algorithm>
#include <vector>

QString LocaleTimeSeparator()
{
    static const QString separator = [] {
        const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
        qsizetype i = 0;
        while (i < format.size() && format[i] != u'h' && format[i] != u'H')
            ++i;
        while (i < format.size() && (format[i] == u'h' || format[i] == u'H'))
            ++i;
        qsizetype end = i;
        while (end < format.size() && format[end] != u'm')
            ++end;
        const QString found = format.mid(i, end - i);
        if (end >= format.size() || found.isEmpty() || found.size() > 2
            || found.trimmed().isEmpty())
            return QStringLiteral(":");
        return found;
    }();
    return separator;
}

namespace {

void AppendTwoDigits(QString &Out, int Value)
{
    Out.append(QChar(u'0' + (Value / 10) % 10));
    Out.append(QChar(u'0' + Value % 10));
}

// Comments and names are free text; a tab inside one would shift every field behind it, so
// it becomes a blank in the listing.
QString WithoutTabs(QString Text)
{
    if (Text.contains(u'\t'))
        Text.replace(u'\t', u' ');
    return Text;
}

QString FromBytes(const std::string &Text)
{
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

} // namespace

QString FormatListingDate(int Year, int Month, int Day, int Hour, int Minute, int Second)
{
    const QString separator = LocaleTimeSeparator();
    QString out;
    out.reserve(19 + 2 * separator.size());
    AppendTwoDigits(out, Day);
    out.append(u'.');
    AppendTwoDigits(out, Month);
    out.append(u'.');
    AppendTwoDigits(out, Year / 100);
    AppendTwoDigits(out, Year % 100);
    out.append(u' ');
    AppendTwoDigits(out, Hour);
    out.append(separator);
    AppendTwoDigits(out, Minute);
    out.append(separator);
    AppendTwoDigits(out, Second);
    return out;
}

QString FormatListingSize(std::uint64_t Size)
{
    char digits[32];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + Size % 10);
        Size /= 10;
    } while (Size != 0);
    QString out;
    out.reserve(n + n / 3);
    for (int i = n - 1; i >= 0; --i) {
        out.append(QChar(digits[i]));
        if (i > 0 && i % 3 == 0)
            out.append(u' ');
    }
    return out;
}

QString FormatListingCRC(std::uint32_t CRC)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out(8, u'0');
    for (int i = 7; i >= 0; --i) {
        out[i] = QChar(hex[CRC & 0xF]);
        CRC >>= 4;
    }
    return out;
}

namespace {

QString BuildRow(const TZipEntry &Entry, const QString &Folder, const QString &Name)
{
    const TDateTime &date = Entry.DateTime();
    QString row;
    row.reserve(2 * Folder.size() + Name.size() + 80);
    row.append(Folder);
    row.append(u'=');
    row.append(Name);
    row.append(u'\t');
    row.append(Folder);
    row.append(u'\t');
    row.append(FormatListingDate(date.Year, date.Month, date.Day, date.Hour, date.Minute,
                                 date.Second));
    row.append(u'\t');
    row.append(FormatListingSize(Entry.UncompressedSize()));
    row.append(u'\t');
    row.append(FormatListingSize(Entry.CompressedSize()));
    row.append(u'\t');
    row.append(u'\t');
    row.append(WithoutTabs(FromBytes(Entry.EntryComment())));
    row.append(u'\t');
    row.append(FormatListingCRC(Entry.CRC()));
    row.append(u'\t');
    if (Entry.Encrypted())
        row.append(QLatin1String("Encrypted"));
    row.append(u'\t');
    row.append(QString::number(static_cast<std::int32_t>(Entry.Attributes())));
    return row;
}

} // namespace

QString EntryListingRow(const TZipEntry &Entry)
{
    return BuildRow(Entry, WithoutTabs(FromBytes(EntryFilePath(Entry.ArchiveName()))),
                    WithoutTabs(FromBytes(EntryFileName(Entry.ArchiveName()))));
}

void BuildListings(const TZipArchive &Archive, bool ShowFiles, TListing &EntryListing,
                   TListing &TreeListing)
{
    const TZipEntries &entries = Archive.Entries();
    const int count = entries.Count();
    EntryListing.Clear();
    TreeListing.Clear();
    EntryListing.Strings.reserve(count);
    EntryListing.Objects.reserve(count);

    // Distinct folder parts in first-seen spelling; entries of one folder mostly follow each
    // other, so the previous folder text spares most of the look-ups.
    struct TFolder
    {
        QString Text;
        QString Folded;
        int Index;
    };
    std::vector<TFolder> folders;
    QHash<QString, int> seen;
    QString previousFolder;
    bool havePrevious = false;

    for (int i = 0; i < count; ++i) {
        const TZipEntry &entry = *entries[i];
        const std::string &stored = entry.ArchiveName();
        const QString folder = WithoutTabs(FromBytes(EntryFilePath(stored)));
        const QString name = WithoutTabs(FromBytes(EntryFileName(stored)));
        EntryListing.Add(BuildRow(entry, folder, name), 0);
        if (ShowFiles) {
            TreeListing.Add(folder + name, i);
        } else if (!havePrevious || folder != previousFolder) {
            previousFolder = folder;
            havePrevious = true;
            QString folded = FoldText(folder);
            if (!seen.contains(folded)) {
                seen.insert(folded, static_cast<int>(folders.size()));
                folders.push_back({folder, std::move(folded), i});
            }
        }
    }
    if (!ShowFiles) {
        std::sort(folders.begin(), folders.end(), [](const TFolder &a, const TFolder &b) {
            return a.Folded < b.Folded;
        });
        TreeListing.Strings.reserve(static_cast<qsizetype>(folders.size()));
        TreeListing.Objects.reserve(static_cast<qsizetype>(folders.size()));
        for (const TFolder &folder : folders)
            TreeListing.Add(folder.Text, folder.Index);
    }
}

void RebuildArchiveViews(const TZipArchive &Archive, TZipTreeView *TreeView, TZipListView *ListView)
{
    ListView->ClearItems();
    TreeView->ClearNodes();
    if (!Archive.IsZipFile()) {
        ListView->ClearListing();
        return;
    }
    TListing entryListing, treeListing;
    BuildListings(Archive, TreeView->ShowFiles(), entryListing, treeListing);
    TreeView->LoadListing(treeListing);
    ListView->LoadListing(entryListing);
}
