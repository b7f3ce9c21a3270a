/*
 * Prints an archive's entries as aligned text lines or as one JSON document, and holds the SIGINT
 * and name-escaping helpers that commands share. Listing opens the archive under an interrupt
 * watch, applies the names code page, then appends each entry to a string that goes to standard
 * output whenever it reaches the block size. Names pass through an escaper on the way, one for
 * terminals and one for JSON, both resting on the same test for invisible controls. The signal
 * handler and the watch meet in two globals, so a watch must end before its archive does.
 */
#include "cli/Commands.h"

#include "cli/Usage.h"
#include "engine/ZipArchive.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>

namespace {

// Read inside the signal handler, so it must be lock-free: a lock held by the interrupted code
// could never be released while the handler waits for it. Null means no archive is being watched.
std::atomic<TZipArchive *> gWatched{nullptr};
// Nothing here sets it back to 0, so after one interrupt a later watch stops its archive at once.
volatile std::sig_atomic_t gInterrupted = 0;
static_assert(std::atomic<TZipArchive *>::is_always_lock_free);

// The flag is set before the pointer is read, the reverse of the watch's constructor, which stores
// the pointer and then reads the flag. Wherever the signal falls between those steps, one side
// sees the other's value and asks for the stop.
extern "C" void OnInterrupt(int)
{
    gInterrupted = 1;
    if (TZipArchive *zip = gWatched.load())
        zip->RequestStop();
}

} // namespace

void CatchInterrupt()
{
    struct sigaction action
    {
    };
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // reads and writes go on; the engine stops between them
    sigaction(SIGINT, &action, nullptr);
}

TInterruptWatch::TInterruptWatch(TZipArchive &Zip)
{
    // Storing must come before the test below. With the order reversed, a signal between the two
    // would find no archive to stop and its flag would already have been passed over.
    gWatched.store(&Zip);
    if (gInterrupted)
        Zip.RequestStop();
}

// Declare the watch after its archive: locals are destroyed in reverse order, so the pointer is
// cleared while the archive still exists. There is one slot, so watches must not overlap; the end
// of either would clear it for both.
TInterruptWatch::~TInterruptWatch()
{
    gWatched.store(nullptr);
}

bool ApplyNamesCodePage(TZipArchive &Zip, const TCliOptions &Options, const char *Command)
{
    // Checked before the archive's kind, so an unknown code page is an error even for a file that
    // is not a ZIP archive.
    if (!IsSupportedCodePage(Options.Names)) {
        std::cerr << "velarczip-cli: " << Command << ": unknown code page \"" << Options.Names
                  << "\"; one of:";
        for (const TCodePage &page : SupportedCodePages())
            std::cerr << ' ' << page.Id;
        std::cerr << '\n';
        return false;
    }
    // Anything but a ZIP archive is left as it is and still counts as success; the caller decides
    // what to do with it.
    if (Zip.IsZipFile())
        Zip.SetNamesCodePage(Options.Names);
    return true;
}

namespace {

// The code point of the C1 control (U+0080 to U+009F) or bidirectional control (U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069) whose UTF-8 bytes start at At, or 0: a terminal would
// act on them or turn the text around them.
std::uint32_t InvisibleControlAt(const std::string &Text, std::size_t At)
{
    // Reads past the end give 0, which is no continuation byte, so a sequence cut off by the end
    // of the text fails the tests below.
    const auto byte = [&](std::size_t i) {
        return At + i < Text.size() ? static_cast<unsigned char>(Text[At + i]) : 0u;
    };
    // For two-byte sequences led by C2 the second byte equals the code point: C2 85 is U+0085.
    if (byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F)
        return byte(1);
    if (byte(0) != 0xE2 || (byte(1) & 0xC0) != 0x80 || (byte(2) & 0xC0) != 0x80)
        return 0;
    // Lead byte E2 stands for U+2000 and up; the other two bytes add six bits each. E2 80 AE gives
    // 0 and 2E, so U+202E; E2 81 A6 gives 40 and 26, so U+2066.
    const std::uint32_t c = ((byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu)) + 0x2000;
    const bool bidi =
        c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    return bidi ? c : 0;
}

// "\u202e" for the control at At, whose bytes are skipped; false when none stands there.
bool AppendControlEscape(std::string &Out, const std::string &Text, std::size_t &At)
{
    const std::uint32_t c = InvisibleControlAt(Text, At);
    if (c == 0)
        return false;
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
    Out += buffer;
    // Moves to the last byte of the sequence, not past it, because the caller's loop adds one
    // more: two bytes are used up below U+0800, three above.
    At += c < 0x800 ? 1 : 2;
    return true;
}

// Other bytes are copied unchanged, so UTF-8 text stays as it is. Only bytes from C2 up can start
// a control sequence, which spares plain ASCII the call: in C3 A9 the first byte is tried and
// refused, the second is copied directly.
void AppendJsonString(std::string &Out, const std::string &Text)
{
    Out += '"';
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const auto c = static_cast<unsigned char>(Text[i]);
        switch (c) {
        case '"':
            Out += "\\\"";
            break;
        case '\\':
            Out += "\\\\";
            break;
        case '\n':
            Out += "\\n";
            break;
        case '\r':
            Out += "\\r";
            break;
        case '\t':
            Out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                Out += buffer;
            } else if (c < 0xC2 || !AppendControlEscape(Out, Text, i)) {
                Out.push_back(static_cast<char>(c));
            }
        }
    }
    Out += '"';
}

} // namespace

std::string JsonString(const std::string &Text)
{
    std::string out;
    AppendJsonString(out, Text);
    return out;
}

// Fields are padded with zeros: 2024, 3, 7, 9, 5, 0 with 'T' gives 2024-03-07T09:05:00.
std::string FormatDate(int Year, int Month, int Day, int Hour, int Minute, int Second, char Between)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d%c%02d:%02d:%02d", Year, Month, Day,
                  Between, Hour, Minute, Second);
    return buffer;
}

namespace {

// Deflate entries give their level; any other method is named ("BZip2", "PPMd", ...).
std::string CompressionName(const TZipEntry &Entry)
{
    // Indexed by the value of Compression(), so the order here must follow that enumeration.
    static const char *const kNames[] = {"ctNormal",    "ctMaximum", "ctFast",
                                         "ctSuperFast", "ctNone",    "ctUnknown"};
    const std::uint16_t method = Entry.CentralRecord.CompressionMethod;
    // Method 0 is kept out of this branch, so an unknown compression with method 0 prints as
    // ctUnknown.
    if (Entry.Compression() == ctUnknown && method != 0)
        return CompressionMethodName(method);
    return kNames[Entry.Compression()];
}

std::string Hex(const std::string &Bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a negative char would shift to a negative index into the digits.
    for (unsigned char c : Bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

std::string JoinLines(const TStringList &Lines)
{
    std::string text;
    for (std::size_t i = 0; i < Lines.size(); ++i)
        text += (i ? "\n" : "") + Lines[i];
    return text;
}

// The size at which pending output is written. The test follows a complete entry, so the text may
// pass it by part of one entry.
constexpr std::size_t kListBlock = 64 * 1024;

// Width is a minimum: 7 in width 2 gives 07, while 12345 in width 4 keeps all five digits.
// Negative values print as zero. Digits are produced from the last to the first, then copied out
// backwards.
void AppendDigits(std::string &Out, int Value, int Width)
{
    char digits[16];
    int n = 0;
    unsigned v = Value < 0 ? 0u : static_cast<unsigned>(Value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && n < 16);
    for (int i = n; i < Width; ++i)
        Out += '0';
    while (n)
        Out += digits[--n];
}

// Text wider than the column is never cut; it pushes the rest of the line to the right.
void AppendRight(std::string &Out, const std::string &Text, std::size_t Width)
{
    if (Text.size() < Width)
        Out.append(Width - Text.size(), ' ');
    Out += Text;
}

// YYYY-MM-DD, Between, hh:mm:ss.
void AppendDate(std::string &Out, const TDateTime &Date, char Between)
{
    AppendDigits(Out, Date.Year, 4);
    Out += '-';
    AppendDigits(Out, Date.Month, 2);
    Out += '-';
    AppendDigits(Out, Date.Day, 2);
    Out += Between;
    AppendDigits(Out, Date.Hour, 2);
    Out += ':';
    AppendDigits(Out, Date.Minute, 2);
    Out += ':';
    AppendDigits(Out, Date.Second, 2);
}

// Always eight digits, highest first: 0x1A2B gives 00001A2B.
void AppendHex(std::string &Out, std::uint32_t Value)
{
    static const char kDigits[] = "0123456789ABCDEF";
    for (int shift = 28; shift >= 0; shift -= 4)
        Out += kDigits[(Value >> shift) & 15];
}

} // namespace

// Doubling the backslash keeps a name holding a real backslash and an "n" distinct from one
// holding a line break. It also keeps each listed name on one line.
std::string EscapedName(const std::string &Name)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(Name.size());
    for (std::size_t i = 0; i < Name.size(); ++i) {
        const char c = Name[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        } else if (byte < 0xC2 || !AppendControlEscape(out, Name, i))
            out += c;
    }
    return out;
}

int CommandList(const TCliOptions &Options)
{
    if (Options.Arguments.size() != 1) {
        return UsageError("list");
    }
    const std::string &file = Options.Arguments[0];
    TZipArchive zip;
    const TInterruptWatch interrupt(zip);
    zip.Open(file);
    // Must come before the entries are read below, so that their names are printed in the chosen
    // code page.
    if (!ApplyNamesCodePage(zip, Options, "list"))
        return 2;
    if (!Options.Json) {
        if (!zip.IsZipFile()) {
            std::cerr << "velarczip-cli: list: \"" << file << "\" is not a ZIP archive\n";
            return 2;
        }
        // Listings of 100,000 entries are common: lines are formatted by hand and written in
        // blocks, which keeps printf and one big string out of the time and the memory.
        std::string out;
        // The extra room lets the line that crosses the block size usually fit without a new
        // allocation.
        out.reserve(kListBlock + 512);
        for (int i = 0; i < zip.Entries().Count(); ++i) {
            const TZipEntry &e = *zip.Entries()[i];
            // The date an extracted file gets.
            AppendDate(out, e.ModifiedDateTime(), ' ');
            out += ' ';
            AppendRight(out, std::to_string(e.UncompressedSize()), 12);
            out += ' ';
            AppendRight(out, std::to_string(e.CompressedSize()), 12);
            out += ' ';
            // Data that grew when packed saved nothing: 0%, never a negative share.
            const int ratio =
                std::max(0, CompressionRatio(e.UncompressedSize(), e.CompressedSize()));
            AppendRight(out, std::to_string(ratio), 3);
            out += "% ";
            AppendHex(out, e.CRC());
            out += "  ";
            out += EscapedName(e.Name());
            out += '\n';
            if (out.size() >= kListBlock) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
        }
        // Writes what is left after the last full block; with no entries this is zero bytes.
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        return zip.HasDamagedEntries() ? 1 : 0;
    }

    // Written in blocks as the lines are: a million entries never stand in memory as text.
    std::string out = "{\n  \"file\": " + JsonString(file)
                      + ", \"isZip\": " + (zip.IsZipFile() ? "true" : "false") + ", \"damaged\": "
                      + (zip.IsZipFile() && zip.HasDamagedEntries() ? "true" : "false")
                      + ", \"readOnly\": " + (zip.ReadOnly() ? "true" : "false") + ",\n";
    out.reserve(kListBlock + 4096);
    out += "  \"comment\": " + JsonString(zip.DecodeText(JoinLines(zip.Comment()))) + ",\n";
    out += "  \"entries\": [";
    const auto appendNumber = [&out](std::uint64_t Value) {
        // The largest 64-bit value has 20 digits, so the conversion cannot run out of room.
        char digits[24];
        const auto [end, failed] = std::to_chars(digits, digits + sizeof digits, Value);
        out.append(digits, end);
    };
    const auto appendDate = [&out](const TDateTime &D) {
        out += '"';
        AppendDate(out, D, 'T');
        out += '"';
    };
    for (int i = 0; i < zip.Entries().Count(); ++i) {
        const TZipEntry &e = *zip.Entries()[i];
        // The comma goes before each entry but the first, so none trails after the last.
        out += i ? ",\n    " : "\n    ";
        out += "{\"index\": ";
        appendNumber(static_cast<std::uint64_t>(i));
        out += ", \"name\": ";
        AppendJsonString(out, e.Name());
        out += ", \"nameHex\": \"";
        // Hex keeps the bytes exact even where they are not valid text. The closing quote of this
        // value is at the start of the next string appended.
        out += Hex(e.ArchiveName());
        out += e.FolderEntry() ? "\", \"folder\": true" : "\", \"folder\": false";
        out += e.Encrypted() ? ", \"encrypted\": true" : ", \"encrypted\": false";
        out += ", \"size\": ";
        appendNumber(e.UncompressedSize());
        out += ", \"packed\": ";
        appendNumber(e.CompressedSize());
        out += ", \"crc\": \"";
        AppendHex(out, e.CRC());
        out += "\", \"method\": ";
        appendNumber(e.CentralRecord.CompressionMethod);
        out += ", \"flags\": ";
        appendNumber(e.CentralRecord.GeneralPurposeBitFlag);
        out += ", \"attributes\": ";
        appendNumber(e.Attributes());
        out += ", \"compression\": \"";
        out += CompressionName(e);
        out += "\", \"date\": ";
        appendDate(e.DateTime());
        out += ", \"modified\": ";
        appendDate(e.ModifiedDateTime());
        out += ", \"comment\": ";
        AppendJsonString(out, e.CommentText());
        out += '}';
        if (out.size() >= kListBlock) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    out += zip.Entries().Count() ? "\n  ]\n}\n" : "]\n}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    // Unlike the text listing, which refuses a file that is not a ZIP archive with status 2, JSON
    // reports it as isZip false and ends with 1.
    if (!zip.IsZipFile() || zip.HasDamagedEntries())
        return 1;
    return 0;
}
