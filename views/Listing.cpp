#include "Listing.h"

#include "DUZev.h"
#include "DUZevListView.h"
#include "DUZevTreeView.h"
#include "ViewText.h"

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
// through EntryFilePath and EntryFileName.
bool SplitPlainName(const std::string &Stored, std::string_view &Folder, std::string_view &Name)
{
    if (kPathDelim != '/' || Stored.find('\\') != std::string::npos
        || Stored.find("//") != std::string::npos || !IsValidUtf8(Stored)
        || (Stored.size() >= 3 && Stored[1] == ':' && Stored[2] == '/'))
        return false;
    const std::size_t cut = Stored.rfind('/');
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

// The row "Folder=" and then the fields in TListingField order, "Name<tab>Folder<tab>date<tab>
// size<tab>packed<tab><tab>comment<tab>CRC<tab>Encrypted<tab>attributes", written in one
// allocation: the archive may hold many entries.
bool IsAscii(std::string_view Text)
{
    for (char c : Text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Name is either given as text or, when it is plain ASCII, as its bytes (NameText null then).
QString BuildRow(const TZipEntry &Entry, const QString &Folder, const QString *NameText,
                 std::string_view NameBytes, const QString &Comment)
{
    static const QString separator = LocaleTimeSeparator();
    static const char hex[] = "0123456789ABCDEF";
    char16_t fixed[160];
    char16_t *p = fixed;
    const TDateTime &date = Entry.DateTime();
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
    p = PutSize(p, Entry.UncompressedSize());
    *p++ = u'\t';
    p = PutSize(p, Entry.CompressedSize());
    *p++ = u'\t';
    *p++ = u'\t';
    const qsizetype beforeComment = p - fixed;
    char16_t *afterComment = p;
    *p++ = u'\t';
    for (int shift = 28; shift >= 0; shift -= 4)
        *p++ = char16_t(hex[(Entry.CRC() >> shift) & 0xF]);
    *p++ = u'\t';
    if (Entry.Encrypted())
        for (char c : {'E', 'n', 'c', 'r', 'y', 'p', 't', 'e', 'd'})
            *p++ = char16_t(c);
    *p++ = u'\t';
    const std::string attributes = std::to_string(static_cast<std::int32_t>(Entry.Attributes()));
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
    return BuildRow(Entry, WithoutTabs(FromBytes(EntryFilePath(text))), &name, {},
                    CommentOf(Entry));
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

    // Distinct folder parts, exact (Docs/ and docs/ are two); entries of one folder mostly follow
    // each other, so the previous folder text spares most of the look-ups.
    struct TFolder
    {
        QString Text;
        QString Folded;
        int Index;
    };
    std::vector<TFolder> folders;
    QHash<QString, int> seen;
    QString previousFolder, folder;
    std::string previousFolderBytes;
    bool havePrevious = false, haveTreeFolder = false;
    const bool automatic = Archive.NamesCodePage() == kAutoCodePage;

    for (int i = 0; i < count; ++i) {
        const TZipEntry &entry = *entries[i];
        // Names already text (plain ASCII, or UTF-8 where the choice of code page lets it be)
        // are used as stored; any other is decoded under the archive's code page first.
        std::string decoded;
        const std::string *text = &entry.ArchiveName();
        if (!IsAscii(*text)
            && (!automatic ? (entry.CentralRecord.GeneralPurposeBitFlag & kFlagUtf8) == 0
                           : !IsValidUtf8(*text))) {
            decoded = entry.Name();
            text = &decoded;
        }
        const std::string &stored = *text;
        std::string_view folderBytes, nameBytes;
        std::string folderText, nameText;
        if (!SplitPlainName(stored, folderBytes, nameBytes)) {
            folderText = EntryFilePath(stored);
            nameText = EntryFileName(stored);
            folderBytes = folderText;
            nameBytes = nameText;
        }
        if (!havePrevious || folderBytes != previousFolderBytes) {
            previousFolderBytes = folderBytes;
            folder = WithoutTabs(FromBytes(folderBytes));
        }
        // Plain ASCII names go straight into the row; only the tree of files needs them apart.
        QString name;
        const bool asciiName = !ShowFiles && IsAscii(nameBytes);
        if (!asciiName)
            name = WithoutTabs(FromBytes(nameBytes));
        EntryListing.Add(
            BuildRow(entry, folder, asciiName ? nullptr : &name, nameBytes, CommentOf(entry)), 0);
        havePrevious = true;
        if (ShowFiles) {
            TreeListing.Add(folder + name, i);
        } else if (!haveTreeFolder || folder != previousFolder) {
            previousFolder = folder;
            haveTreeFolder = true;
            if (!seen.contains(folder)) {
                seen.insert(folder, static_cast<int>(folders.size()));
                folders.push_back({folder, FoldText(folder), i});
            }
        }
    }
    if (!ShowFiles) {
        std::sort(folders.begin(), folders.end(), [](const TFolder &a, const TFolder &b) {
            return a.Folded != b.Folded ? a.Folded < b.Folded : a.Text < b.Text;
        });
        TreeListing.Strings.reserve(static_cast<qsizetype>(folders.size()));
        TreeListing.Objects.reserve(static_cast<qsizetype>(folders.size()));
        for (const TFolder &distinct : folders)
            TreeListing.Add(distinct.Text, distinct.Index);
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
