#include "views/Listing.h"

#include "engine/ZipArchive.h"
#include "views/ViewText.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QLocale>

#include <algorithm>
#include <string_view>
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

QString FromBytes(std::string_view Text)
{
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// Most stored names need no conversion at all: UTF-8 with single forward slashes and no drive
// in front. Their folder part and file-name part are then plain slices of the stored bytes,
// which spares two conversions per entry on archives of many entries. Any other name goes
// through EntryFilePath and EntryFileName. Ascii tells that the name is known to be ASCII; the
// slashes are checked in one pass over the name.
bool SplitPlainName(const std::string &Stored, bool Ascii, std::string_view &Folder,
                    std::string_view &Name)
{
    if (kPathDelim != '/' || (Stored.size() >= 3 && Stored[1] == ':' && Stored[2] == '/'))
        return false;
    std::size_t cut = std::string::npos;
    for (std::size_t i = 0; i < Stored.size(); ++i) {
        const char c = Stored[i];
        if (c == '/') {
            if (i > 0 && Stored[i - 1] == '/')
                return false;
            cut = i;
        } else if (c == '\\') {
            return false;
        }
    }
    if (!Ascii && !IsValidUtf8(Stored))
        return false;
    const std::string_view all(Stored);
    Folder = cut == std::string::npos ? std::string_view() : all.substr(0, cut + 1);
    Name = cut == std::string::npos ? all : all.substr(cut + 1);
    return true;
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

// Writers of the fixed-format fields into a UTF-16 buffer; each gives the new end.
char16_t *PutTwoDigits(char16_t *Out, int Value)
{
    *Out++ = char16_t(u'0' + (Value / 10) % 10);
    *Out++ = char16_t(u'0' + Value % 10);
    return Out;
}

char16_t *PutSize(char16_t *Out, std::uint64_t Size)
{
    char digits[32];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + Size % 10);
        Size /= 10;
    } while (Size != 0);
    for (int i = n - 1; i >= 0; --i) {
        *Out++ = char16_t(digits[i]);
        if (i > 0 && i % 3 == 0)
            *Out++ = u' ';
    }
    return Out;
}

char16_t *PutText(char16_t *Out, const QString &Text)
{
    std::copy_n(reinterpret_cast<const char16_t *>(Text.constData()), Text.size(), Out);
    return Out + Text.size();
}

// What a row shows of an entry besides its name, folder and comment.
struct TRowFacts
{
    TDateTime Date;
    std::uint64_t Size = 0, Packed = 0;
    std::uint32_t CRC = 0, Attributes = 0;
    bool Encrypted = false;
};

TRowFacts FactsOf(const TZipEntry &Entry)
{
    // The date shown is the one an extracted file gets.
    return {Entry.ModifiedDateTime(), Entry.UncompressedSize(), Entry.CompressedSize(), Entry.CRC(),
            Entry.Attributes(),       Entry.Encrypted()};
}

// The row "Folder=" and then the fields in TListingField order, "Name<tab>Folder<tab>date<tab>
// size<tab>packed<tab><tab>comment<tab>CRC<tab>Encrypted<tab>attributes", written in one
// allocation: the archive may hold many entries.
// Name is either given as text or, when it is plain ASCII, as its bytes (NameText null then).
QString BuildRow(const TRowFacts &Entry, const QString &Folder, const QString *NameText,
                 std::string_view NameBytes, const QString &Comment)
{
    static const QString separator = LocaleTimeSeparator();
    static const char hex[] = "0123456789ABCDEF";
    char16_t fixed[160];
    char16_t *p = fixed;
    const TDateTime &date = Entry.Date;
    p = PutTwoDigits(p, date.Day);
    *p++ = u'.';
    p = PutTwoDigits(p, date.Month);
    *p++ = u'.';
    p = PutTwoDigits(p, date.Year / 100);
    p = PutTwoDigits(p, date.Year % 100);
    *p++ = u' ';
    p = PutTwoDigits(p, date.Hour);
    p = PutText(p, separator);
    p = PutTwoDigits(p, date.Minute);
    p = PutText(p, separator);
    p = PutTwoDigits(p, date.Second);
    *p++ = u'\t';
    p = PutSize(p, Entry.Size);
    *p++ = u'\t';
    p = PutSize(p, Entry.Packed);
    *p++ = u'\t';
    *p++ = u'\t';
    const qsizetype beforeComment = p - fixed;
    char16_t *afterComment = p;
    *p++ = u'\t';
    for (int shift = 28; shift >= 0; shift -= 4)
        *p++ = char16_t(hex[(Entry.CRC >> shift) & 0xF]);
    *p++ = u'\t';
    if (Entry.Encrypted)
        for (char c : {'E', 'n', 'c', 'r', 'y', 'p', 't', 'e', 'd'})
            *p++ = char16_t(c);
    *p++ = u'\t';
    const std::string attributes = std::to_string(static_cast<std::int32_t>(Entry.Attributes));
    for (char c : attributes)
        *p++ = char16_t(c);
    const qsizetype afterLength = p - afterComment;

    const qsizetype nameLength = NameText ? NameText->size() : qsizetype(NameBytes.size());
    QString row(2 * Folder.size() + nameLength + Comment.size() + beforeComment + afterLength + 3,
                Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(row.data());
    out = PutText(out, Folder);
    *out++ = u'=';
    if (NameText) {
        out = PutText(out, *NameText);
    } else {
        for (char c : NameBytes)
            *out++ = c == '\t' ? u' ' : char16_t(c);
    }
    *out++ = u'\t';
    out = PutText(out, Folder);
    *out++ = u'\t';
    out = std::copy_n(fixed, beforeComment, out);
    out = PutText(out, Comment);
    std::copy_n(afterComment, afterLength, out);
    return row;
}

QString CommentOf(const TZipEntry &Entry)
{
    return Entry.EntryComment().empty() ? QString() : WithoutTabs(FromBytes(Entry.CommentText()));
}

} // namespace

QString EntryListingRow(const TZipEntry &Entry)
{
    const std::string text = Entry.Name();
    const QString name = WithoutTabs(FromBytes(EntryFileName(text)));
    return BuildRow(FactsOf(Entry), WithoutTabs(FromBytes(EntryFilePath(text))), &name, {},
                    CommentOf(Entry));
}

namespace {

// The rows of an archive's entry listing, each made from what was copied of its entry: names
// and comments as UTF-8 in one buffer, the rest as facts.
class TArchiveRows : public TDeferredRows
{
public:
    struct TRow
    {
        TRowFacts Facts;
        std::size_t NameAt = 0, CommentAt = 0;
        std::uint32_t NameLength = 0, CommentLength = 0;
    };

    int Count() const override { return static_cast<int>(Rows.size()); }

    QString Row(int Index) const override
    {
        const TRow &row = Rows.at(static_cast<std::size_t>(Index));
        const std::string_view name(Text.data() + row.NameAt, row.NameLength);
        const QString comment =
            row.CommentLength == 0
                ? QString()
                : WithoutTabs(
                    FromBytes(std::string_view(Text.data() + row.CommentAt, row.CommentLength)));
        const QString &folder = Keys[KeyOfRow[static_cast<std::size_t>(Index)]];
        if (IsAsciiText(name))
            return BuildRow(row.Facts, folder, nullptr, name, comment);
        const QString nameText = WithoutTabs(FromBytes(name));
        return BuildRow(row.Facts, folder, &nameText, name, comment);
    }

    std::vector<TRow> Rows;
    std::string Text;
    // Every row's folder key can be told from its row alone: the key is empty or ends with the
    // separator, and no name holds one.
    bool KeysExact = true;
    std::shared_ptr<const TFolderTotals> Totals;
};

// Each key's own files are added to the key and to every folder above it, the top included.
std::shared_ptr<const TFolderTotals> SumFolderTotals(const QStringList &Keys,
                                                     const std::vector<TArchiveTotals> &OfKey)
{
    auto totals = std::make_shared<TFolderTotals>();
    totals->Folders.reserve(Keys.size() + 1);
    auto add = [&](const QString &Folder, const TArchiveTotals &Own) {
        TArchiveTotals &sum = totals->Folders[Folder];
        sum.Files += Own.Files;
        sum.Bytes += Own.Bytes;
    };
    add(QString(), {});
    for (qsizetype k = 0; k < Keys.size(); ++k) {
        const TArchiveTotals &own = OfKey[static_cast<std::size_t>(k)];
        if (own.Files == 0)
            continue;
        const QString &key = Keys[k];
        add(QString(), own);
        for (qsizetype cut = key.indexOf(QChar(kPathDelim)); cut >= 0;
             cut = key.indexOf(QChar(kPathDelim), cut + 1))
            add(key.left(cut + 1), own);
        if (!key.isEmpty() && !key.endsWith(QChar(kPathDelim)))
            add(key, own);
    }
    return totals;
}

// The entries of a large archive lie all over the heap, and reading each of them waited for
// memory most of the time: the fields the rows copy are asked for some entries ahead.
void PrefetchEntry(const TZipEntry *Entry)
{
    for (std::size_t at = 0; at < sizeof(TZipEntry); at += 64)
        __builtin_prefetch(reinterpret_cast<const char *>(Entry) + at);
}

std::size_t AppendText(std::string &Text, std::string_view Part)
{
    const std::size_t at = Text.size();
    Text.append(Part);
    return at;
}

// Copies what the entry listing shows of every entry, and builds the tree listing.
std::shared_ptr<TArchiveRows> ReadArchiveRows(const TZipArchive &Archive, bool ShowFiles,
                                              TListing &TreeListing, TArchiveTotals &Totals)
{
    Totals = {};
    const TZipEntries &entries = Archive.Entries();
    const int count = entries.Count();
    TreeListing.Clear();
    auto rows = std::make_shared<TArchiveRows>();
    rows->Rows.reserve(static_cast<std::size_t>(count));
    rows->KeyOfRow.reserve(static_cast<std::size_t>(count));
    rows->Text.reserve(static_cast<std::size_t>(count) * 16);

    // Distinct folder parts, exact (Docs/ and docs/ are two); entries of one folder mostly
    // follow each other, so the previous folder's bytes spare most of the look-ups.
    std::vector<int> firstEntryOfKey;
    QHash<QString, int> keyIndex;
    std::string previousFolderBytes;
    int key = -1;
    const bool automatic = Archive.NamesCodePage() == kAutoCodePage;
    std::vector<TArchiveTotals> keyTotals; // the files of each key itself

    constexpr int kAhead = 8;
    for (int i = 0; i < count; ++i) {
        if (i + 2 * kAhead < count)
            PrefetchEntry(entries[i + 2 * kAhead]);
        if (i + kAhead < count)
            __builtin_prefetch(entries[i + kAhead]->ArchiveName().data());
        const TZipEntry &entry = *entries[i];
        // Names already text (plain ASCII, or UTF-8 where the choice of code page lets it be)
        // are used as stored; any other is decoded under the archive's code page first.
        std::string decoded;
        const std::string *text = &entry.ArchiveName();
        const bool ascii = IsAsciiText(*text);
        if (!ascii
            && !NameBytesAreText(*text, automatic, entry.CentralRecord.GeneralPurposeBitFlag)) {
            decoded = entry.Name();
            text = &decoded;
        }
        const std::string &stored = *text;
        std::string_view folderBytes, nameBytes;
        std::string folderText, nameText;
        if (!SplitPlainName(stored, ascii, folderBytes, nameBytes)) {
            folderText = EntryFilePath(stored);
            nameText = EntryFileName(stored);
            folderBytes = folderText;
            nameBytes = nameText;
            if (nameBytes.find(kPathDelim) != std::string_view::npos)
                rows->KeysExact = false;
        }
        if (key < 0 || folderBytes != previousFolderBytes) {
            previousFolderBytes = folderBytes;
            const QString folder = WithoutTabs(FromBytes(folderBytes));
            auto found = keyIndex.constFind(folder);
            if (found == keyIndex.cend()) {
                key = static_cast<int>(rows->Keys.size());
                keyIndex.insert(folder, key);
                rows->Keys.append(folder);
                firstEntryOfKey.push_back(i);
                if (!folder.isEmpty() && !folder.endsWith(QChar(kPathDelim)))
                    rows->KeysExact = false;
            } else {
                key = *found;
            }
        }
        rows->KeyOfRow.push_back(key);
        TArchiveRows::TRow row;
        row.Facts = FactsOf(entry);
        row.NameLength = static_cast<std::uint32_t>(nameBytes.size());
        row.NameAt = AppendText(rows->Text, nameBytes);
        if (!entry.EntryComment().empty()) {
            const std::string comment = entry.CommentText();
            row.CommentLength = static_cast<std::uint32_t>(comment.size());
            row.CommentAt = AppendText(rows->Text, comment);
        }
        rows->Rows.push_back(row);
        if (!entry.FolderEntry()) {
            if (keyTotals.size() <= static_cast<std::size_t>(key))
                keyTotals.resize(static_cast<std::size_t>(key) + 1);
            TArchiveTotals &own = keyTotals[static_cast<std::size_t>(key)];
            ++own.Files;
            own.Bytes += row.Facts.Size;
        }
        if (ShowFiles)
            TreeListing.Add(rows->Keys[key] + WithoutTabs(FromBytes(nameBytes)), i);
    }
    keyTotals.resize(static_cast<std::size_t>(rows->Keys.size()));
    rows->Totals = SumFolderTotals(rows->Keys, keyTotals);
    Totals = rows->Totals->Under(QString());
    if (!ShowFiles) {
        std::vector<int> order(static_cast<std::size_t>(rows->Keys.size()));
        QStringList folded;
        folded.reserve(rows->Keys.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            order[k] = static_cast<int>(k);
            folded.append(FoldText(rows->Keys[static_cast<qsizetype>(k)]));
        }
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            return folded[a] != folded[b] ? folded[a] < folded[b] : rows->Keys[a] < rows->Keys[b];
        });
        TreeListing.Strings.reserve(static_cast<qsizetype>(order.size()));
        TreeListing.Objects.reserve(static_cast<qsizetype>(order.size()));
        for (int k : order)
            TreeListing.Add(rows->Keys[k], firstEntryOfKey[static_cast<std::size_t>(k)]);
    }
    return rows;
}

void MakeAllRows(const TArchiveRows &Rows, TListing &EntryListing)
{
    const int count = Rows.Count();
    EntryListing.Strings.reserve(count);
    EntryListing.Objects.reserve(count);
    for (int i = 0; i < count; ++i)
        EntryListing.Add(Rows.Row(i), 0);
    EntryListing.Totals = Rows.Totals;
}

// The entry listing of the rows copied: made on demand when every row's folder key can be told
// from the row alone, else made whole now.
void TakeRows(std::shared_ptr<TArchiveRows> Rows, TListing &EntryListing)
{
    if (Rows->KeysExact) {
        EntryListing.Totals = Rows->Totals;
        EntryListing.Deferred = std::move(Rows);
    } else
        MakeAllRows(*Rows, EntryListing);
}

} // namespace

void BuildListings(const TZipArchive &Archive, bool ShowFiles, TListing &EntryListing,
                   TListing &TreeListing)
{
    EntryListing.Clear();
    TArchiveTotals totals;
    MakeAllRows(*ReadArchiveRows(Archive, ShowFiles, TreeListing, totals), EntryListing);
}

void BuildDeferredListings(const TZipArchive &Archive, bool ShowFiles, TListing &EntryListing,
                           TListing &TreeListing, TArchiveTotals *Totals)
{
    EntryListing.Clear();
    TArchiveTotals totals;
    TakeRows(ReadArchiveRows(Archive, ShowFiles, TreeListing, Totals ? *Totals : totals),
             EntryListing);
}

class TListingsAhead
{
public:
    std::shared_ptr<TArchiveRows> Rows;
    TListing Tree;
    TArchiveTotals Totals;
    bool ShowFiles = false;
    std::uint64_t Parse = 0;
    std::string CodePage;

    bool Serves(const TZipArchive &Archive, bool ShowFilesNow) const
    {
        const TZipEntries &entries = Archive.Entries();
        return Parse == entries.ParseCount() && ShowFiles == ShowFilesNow
               && CodePage == Archive.NamesCodePage() && Rows->Count() == entries.Count();
    }
};

std::shared_ptr<const TListingsAhead> ReadListingsAhead(const TZipArchive &Archive, bool ShowFiles)
{
    auto ahead = std::make_shared<TListingsAhead>();
    ahead->ShowFiles = ShowFiles;
    ahead->Parse = Archive.Entries().ParseCount();
    ahead->CodePage = Archive.NamesCodePage();
    ahead->Rows = ReadArchiveRows(Archive, ShowFiles, ahead->Tree, ahead->Totals);
    return ahead;
}

void RebuildArchiveViews(const TZipArchive &Archive, TZipTreeView *TreeView, TZipListView *ListView,
                         TArchiveTotals *Totals, const std::shared_ptr<const TListingsAhead> &Ahead)
{
    if (Totals)
        *Totals = {};
    ListView->ClearItems();
    TreeView->ClearNodes();
    if (!Archive.IsZipFile()) {
        ListView->ClearListing();
        return;
    }
    // Listings read ahead that do not serve are read again here.
    const bool showFiles = TreeView->ShowFiles();
    const std::shared_ptr<const TListingsAhead> listings =
        Ahead && Ahead->Serves(Archive, showFiles) ? Ahead : ReadListingsAhead(Archive, showFiles);
    if (Totals)
        *Totals = listings->Totals;
    TListing entryListing;
    TakeRows(listings->Rows, entryListing);
    TreeView->LoadListing(listings->Tree);
    ListView->LoadListing(entryListing);
}
