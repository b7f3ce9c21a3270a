/*
 * Turns names between the forms an archive and the local system use, decodes stored bytes to
 * UTF-8, and compares or matches names without regard to case. DecodeUtf8 is the base: validity
 * checks, code point strings and the repair of flagged names are all one pass of it with a
 * different receiver. Comparison and masks both work on code points put through FoldCase, which
 * takes its non-ASCII rules from one locale object made on first use. A mask is folded while it is
 * compiled and a name while it is matched, so the matcher itself compares plain values.
 */
#include "engine/format/Names.h"

#include <clocale>
#include <cstring>
#include <cwctype>
#include <iterator>
#include <langinfo.h>
#include <locale.h>
#include <string_view>
#include <vector>

namespace {

// U+FFFD takes three bytes in UTF-8, which DecodeStoredName counts on when it reserves space.
constexpr char32_t kReplacement = 0xFFFD;

} // namespace

// ORs all bytes together and looks at the top bits once at the end, so there is no early exit.
// Empty text counts as ASCII.
bool IsAsciiText(std::string_view Text)
{
    // Eight bytes at a time: every name of an archive passes through here.
    const char *p = Text.data();
    const std::size_t n = Text.size();
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        // memcpy reads the word from any address, aligned or not; byte order does not matter
        // because the mask tests the top bit of every byte.
        std::memcpy(&word, p + i, 8);
        seen |= word;
    }
    // The last 0 to 7 bytes land in the lowest byte of seen, whose top bit the same mask covers.
    for (; i < n; ++i)
        seen |= static_cast<unsigned char>(p[i]);
    return (seen & 0x8080808080808080u) == 0;
}

namespace {

// One pass over a name for what ToArchiveName would change; with Ascii, a byte above 0x7F fails
// too.
template <bool Ascii> bool ScanArchiveForm(std::string_view Path)
{
    // Starting as if behind a '/' makes "/a" fail with no test of its own, while "a/b" passes.
    char previous = '/'; // a '/' in front goes like the second of a "//"
    for (const char c : Path) {
        if ((Ascii && (static_cast<unsigned char>(c) & 0x80)) || c == '\\'
            || (c == '/' && (previous == '/' || previous == ':')))
            return false;
        previous = c;
    }
    return true;
}

// Decodes UTF-8 into code points handed to Put; a byte that starts no valid sequence stands for
// itself through U+FFFD so that nothing is lost silently in comparisons. False when one did.
template <class TPut> bool DecodeUtf8(const std::string &Text, TPut &&Put)
{
    bool valid = true;
    const auto *s = reinterpret_cast<const unsigned char *>(Text.data());
    const std::size_t n = Text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        // The first byte tells how many continuation bytes follow and gives the top bits of the
        // code point. C0 and C1 could only start overlong forms, and F5 and above would pass
        // U+10FFFF, so they fall to the last branch.
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            Put(kReplacement);
            valid = false;
            ++i;
            continue;
        }
        bool ok = true;
        // Each continuation byte adds six bits: C3 A9 starts with cp = 3 and ends with (3 << 6) |
        // 0x29 = 0xE9. The bounds test comes first, so a sequence cut off at the end is refused
        // without reading past it.
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Refuses what has the right shape but is not UTF-8: overlong forms such as E0 80 80,
        // values above U+10FFFF and the surrogates. Two-byte forms need no test for overlength,
        // since a first byte of C2 or more gives at least 0x80.
        if (ok
            && ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))
                || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            Put(kReplacement);
            valid = false;
            // Moves on by one byte only, so a valid character behind a broken start is still
            // found. E2 82 at the end of a text gives two U+FFFD, one for each byte.
            ++i;
            continue;
        }
        Put(cp);
        i += extra + 1;
    }
    return valid;
}

// Never fails: the verdict of DecodeUtf8 is dropped and bad bytes stay in the result as U+FFFD. A
// code point takes at least one byte, so the reserved size always suffices.
std::u32string Utf8ToCodePoints(const std::string &Text)
{
    std::u32string out;
    out.reserve(Text.size());
    DecodeUtf8(Text, [&](char32_t cp) { out.push_back(cp); });
    return out;
}

// Picks the shortest form by range: U+20AC is below 0x10000 and becomes E2 82 AC. The value is not
// checked here, so callers must hand over real code points.
void AppendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The C library's wide-character case tables of a UTF-8 locale: the user's when it is one,
// else C.UTF-8, so that "Ä" and "ä" compare equal whatever the process locale is.
locale_t CaseLocale()
{
    // Made once, under the language's guard for static locals, and kept for the life of the
    // process, as every later FoldCase shares it.
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "", nullptr);
        if (l) {
            // The codeset string belongs to the locale, so it must be compared before freelocale.
            const char *codeset = nl_langinfo_l(CODESET, l);
            if (codeset && std::string(codeset) == "UTF-8")
                return l;
            freelocale(l);
        }
        l = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        return l ? l : newlocale(LC_CTYPE_MASK, "C", nullptr);
    }();
    return locale;
}

// One code point always gives one code point, so folding can be done in place and never changes a
// length counted in code points. ASCII is settled without the locale: it is faster, and a Turkish
// locale cannot turn "I" into a dotless "ı".
char32_t FoldCase(char32_t cp)
{
    if (cp < 0x80)
        return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), CaseLocale()));
}

// Replaces every occurrence of From by To.
std::string ReplaceAll(std::string Text, const std::string &From, const std::string &To)
{
    // The search goes on behind the inserted text, so a To that contains From cannot loop. From
    // must not be empty, as an empty string is found at every position.
    std::size_t pos = 0;
    while ((pos = Text.find(From, pos)) != std::string::npos) {
        Text.replace(pos, From.size(), To);
        pos += To.size();
    }
    return Text;
}

// Indexed by the byte less 0x80: byte 0x82 reads index 2, U+00E9. Bytes below 0x80 have no place
// here because Cp437ToUtf8 passes them through as they are.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

} // namespace

bool IsArchiveForm(std::string_view Path)
{
    return ScanArchiveForm<false>(Path);
}

bool IsPlainArchiveName(std::string_view Bytes)
{
    return ScanArchiveForm<true>(Bytes);
}

std::string ToArchiveName(const std::string &Path)
{
    return ToArchiveName(std::string(Path));
}

// The overload that does the work; the other one copies its argument and comes here. A path
// already in archive form is moved out without a new allocation.
std::string ToArchiveName(std::string &&Path)
{
    if (IsArchiveForm(Path))
        return std::move(Path);
    std::string name = ReplaceAll(std::move(Path), "\\", "/");
    // Backslashes must be gone by now for a drive to be seen: "C:\dir\a.txt" has become
    // "C:/dir/a.txt", the ":/" is found at 1, and erasing three characters leaves "dir/a.txt".
    std::size_t pos = name.find(":/");
    if (pos != std::string::npos)
        name.erase(0, pos + 2);
    pos = name.find("//");
    if (pos != std::string::npos) {
        name.erase(0, pos + 2);
        // Drops the server and the share behind the "//": "//server/share/a.txt" becomes
        // "server/share/a.txt", then "share/a.txt", then "a.txt". With fewer separators it stops
        // early and keeps what is left.
        for (int i = 0; i < 2; ++i) {
            pos = name.find('/');
            if (pos == std::string::npos)
                break;
            name.erase(0, pos + 1);
        }
    }
    // The root of an absolute path goes like a drive does.
    if (!name.empty() && name.front() == '/')
        name.erase(0, 1);
    return name;
}

namespace {

// Whether Name holds a component a stored name must not: ".", ".." or an empty one (a trailing
// separator ends a folder's name and makes none).
bool HasDotComponents(std::string_view Name)
{
    // The strict bound is what lets a trailing separator pass: in "a/" from becomes 2, the size,
    // and the empty tail is never looked at. In "a//" the second part is empty and counts.
    for (std::size_t from = 0; from < Name.size();) {
        std::size_t to = Name.find('/', from);
        if (to == std::string_view::npos)
            to = Name.size();
        const std::string_view part = Name.substr(from, to - from);
        if (part.empty() || part == "." || part == "..")
            return true;
        from = to + 1;
    }
    return false;
}

} // namespace

std::string WithoutDotSegments(std::string_view Path)
{
    // Works as a stack of views into Path, which must stay alive until they are joined: "a/b/../c"
    // pushes a and b, drops b, pushes c and gives "a/c".
    std::vector<std::string_view> parts;
    // Unlike HasDotComponents this loop also visits the empty part behind a trailing '/', which is
    // then dropped like other empty parts.
    for (std::size_t from = 0; from <= Path.size();) {
        std::size_t to = Path.find('/', from);
        if (to == std::string_view::npos)
            to = Path.size();
        const std::string_view part = Path.substr(from, to - from);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        from = to + 1;
    }
    std::string joined;
    for (const std::string_view part : parts) {
        if (!joined.empty())
            joined += '/';
        joined += part;
    }
    return joined;
}

// A name without dot or empty components is returned straight away; only the others are split and
// joined again.
std::string ToStoredName(const std::string &Path)
{
    std::string name = ToArchiveName(Path);
    if (!HasDotComponents(name))
        return name;
    // back() needs a name that is not empty, which HasDotComponents has just proved by finding a
    // component.
    const bool folder = name.back() == '/';
    std::string stored = WithoutDotSegments(name);
    // WithoutDotSegments drops the trailing separator, so "a/./b/" gets it back as "a/b/". For
    // "a/../" nothing is left, and adding one would make a bare "/".
    if (folder && !stored.empty())
        stored += '/';
    return stored;
}

std::string ToLocalName(const std::string &Path)
{
    std::string name = ToArchiveName(Path);
    if constexpr (kPathDelim != '/')
        name = ReplaceAll(name, "/", std::string(1, kPathDelim));
    return name;
}

namespace {

// Splits a stored name into folder part and file-name part. Backslashes of old Windows tools
// count as separators; a drive such as "C:/" in front goes. On this platform a colon inside
// a name is an ordinary character, so only the separator splits.
std::pair<std::string, std::string> SplitEntryName(const std::string &ArchiveName)
{
    std::string name = DecodeStoredName(ArchiveName);
    name = ReplaceAll(name, "\\", "/");
    name = ReplaceAll(name, "//", "/");
    // Only a single letter before ":/" counts as a drive here, so "C:/x/y.txt" becomes "x/y.txt";
    // ToArchiveName, by contrast, cuts at the first ":/" wherever it stands.
    if (name.size() >= 3 && name[1] == ':' && name[2] == '/'
        && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        name.erase(0, 3);
    if constexpr (kPathDelim != '/')
        name = ReplaceAll(name, "/", std::string(1, kPathDelim));
    // The separator stays with the folder part: "dir/a.txt" gives "dir/" and "a.txt". A folder's
    // own name, "dir/", gives "dir/" and an empty file name.
    const std::size_t cut = name.rfind(kPathDelim);
    if (cut == std::string::npos)
        return {std::string(), name};
    return {name.substr(0, cut + 1), name.substr(cut + 1)};
}

} // namespace

std::string EntryFileName(const std::string &ArchiveName)
{
    return SplitEntryName(ArchiveName).second;
}

std::string EntryFilePath(const std::string &ArchiveName)
{
    return SplitEntryName(ArchiveName).first;
}

bool IsValidUtf8(const std::string &Bytes)
{
    if (IsAsciiText(Bytes))
        return true;
    // Only the verdict is wanted: long names are checked without a copy of their code points.
    return DecodeUtf8(Bytes, [](char32_t) {});
}

// Cannot fail, since each of the 256 byte values has a character. Twice the size is only an
// estimate: characters such as U+2591 take three bytes, and the string then grows by itself.
std::string Cp437ToUtf8(const std::string &Bytes)
{
    std::string out;
    out.reserve(Bytes.size() * 2);
    for (unsigned char c : Bytes)
        AppendUtf8(out, c < 0x80 ? c : kCp437High[c - 0x80]);
    return out;
}

// Valid UTF-8 wins whatever Flags says; the flag matters only for bytes that are not. A lone 0x82
// becomes "é" through code page 437 without the flag, and U+FFFD with it.
std::string DecodeStoredName(const std::string &Bytes, std::uint16_t Flags)
{
    if (IsValidUtf8(Bytes))
        return Bytes;
    if (Flags & 0x800) {
        // Each byte that is not UTF-8 becomes the three bytes of U+FFFD, no more.
        std::string out;
        out.reserve(Bytes.size() * 3);
        DecodeUtf8(Bytes, [&](char32_t cp) { AppendUtf8(out, cp); });
        return out;
    }
    return Cp437ToUtf8(Bytes);
}

// Text with non-ASCII bytes goes through code points, so bytes that are not UTF-8 come out as
// U+FFFD and the length in bytes may change.
std::string LowerCase(const std::string &Text)
{
    std::string out;
    out.reserve(Text.size());
    if (IsAsciiText(Text)) {
        for (char c : Text)
            out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
        return out;
    }
    for (char32_t cp : Utf8ToCodePoints(Text))
        AppendUtf8(out, FoldCase(cp));
    return out;
}

// Orders by folded code point, not by a language's sorting rules, so "é" comes after "z". When one
// text is the start of the other, the shorter comes first.
int CompareText(const std::string &A, const std::string &B)
{
    const std::u32string a = Utf8ToCodePoints(A), b = Utf8ToCodePoints(B);
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t x = FoldCase(a[i]), y = FoldCase(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(const std::string &A, const std::string &B)
{
    // Comparing sizes in bytes is right only when both are ASCII. Elsewhere two cases of a letter
    // may differ in length: the Kelvin sign U+212A takes three bytes and its lower case "k" one.
    if (!IsAsciiText(A) || !IsAsciiText(B))
        return CompareText(A, B) == 0;
    if (A.size() != B.size())
        return false;
    for (std::size_t i = 0; i < A.size(); ++i)
        if (FoldCase(static_cast<unsigned char>(A[i]))
            != FoldCase(static_cast<unsigned char>(B[i])))
            return false;
    return true;
}

namespace {

// Ranges are folded and include both ends; a single character is a range from itself to itself.
// With no ranges, a plain set takes nothing and a negated one takes any character.
struct TMaskSet
{
    bool Negated = false;
    std::vector<std::pair<char32_t, char32_t>> Ranges;
};

// One step of a compiled mask. Ch counts only for Literal and CharSet only for Set; every kind but
// AnyRun takes exactly one character.
struct TMaskItem
{
    enum { Literal, AnyChar, AnyRun, Set } Kind = Literal;
    char32_t Ch = 0;
    TMaskSet CharSet;
};

// Position counts from 1 and in code points, not bytes, as CompileMask walks the decoded mask.
[[noreturn]] void InvalidMask(const std::string &Mask, std::size_t Position)
{
    throw EMaskError(
        {.Code = ecInvalidMask, .Name = Mask, .Number = static_cast<std::int64_t>(Position)});
}

std::vector<TMaskItem> CompileMask(const std::string &Mask)
{
    const std::u32string m = Utf8ToCodePoints(Mask);
    std::vector<TMaskItem> items;
    for (std::size_t i = 0; i < m.size(); ++i) {
        TMaskItem item;
        if (m[i] == '*') {
            item.Kind = TMaskItem::AnyRun;
            // A run of stars means the same as one, so "a**b" compiles to three items and the
            // matcher has one restart point less to set.
            if (!items.empty() && items.back().Kind == TMaskItem::AnyRun)
                continue;
        } else if (m[i] == '?') {
            item.Kind = TMaskItem::AnyChar;
        } else if (m[i] == '[') {
            item.Kind = TMaskItem::Set;
            ++i;
            if (i < m.size() && m[i] == '!') {
                item.CharSet.Negated = true;
                ++i;
            }
            bool closed = false;
            // A ']' closes the set wherever it stands, even right behind "[" or "[!", and there is
            // no escape for it.
            while (i < m.size()) {
                if (m[i] == ']') {
                    closed = true;
                    break;
                }
                // Names are folded before they are matched, so the bounds must be too: "[A-C]" is
                // kept as a to c and takes "B", which arrives as "b".
                const char32_t low = FoldCase(m[i]);
                // In "[a-z]" i is 1, the '-' is at 2 and the upper bound at 3, so i moves to 4,
                // the ']'. In "[a-]" the bound is missing and the error names position 4. A '-'
                // standing first is an ordinary character.
                if (i + 1 < m.size() && m[i + 1] == '-') {
                    if (i + 2 >= m.size() || m[i + 2] == ']')
                        InvalidMask(Mask, i + 3);
                    item.CharSet.Ranges.emplace_back(low, FoldCase(m[i + 2]));
                    i += 3;
                } else {
                    item.CharSet.Ranges.emplace_back(low, low);
                    ++i;
                }
            }
            if (!closed)
                InvalidMask(Mask, m.size() + 1);
        } else {
            item.Ch = FoldCase(m[i]);
        }
        items.push_back(std::move(item));
    }
    return items;
}

bool InSet(const TMaskSet &Set, char32_t Ch)
{
    bool found = false;
    for (const auto &[low, high] : Set.Ranges)
        if (Ch >= low && Ch <= high) {
            found = true;
            break;
        }
    return found != Set.Negated;
}

// Name is already case-folded.
bool MatchFolded(const std::vector<TMaskItem> &items, std::u32string_view name)
{
    // Iterative wildcard matching with one backtrack point: linear in practice, no recursion.
    std::size_t n = 0, m = 0, starItem = std::string::npos, starName = 0;
    // For "*ab" against "aab" the star is first tried as empty: "a" matches, then "b" fails on the
    // second "a". The star then takes one character, matching restarts at 1, and "ab" fits.
    while (n < name.size()) {
        if (m < items.size()) {
            const TMaskItem &item = items[m];
            if (item.Kind == TMaskItem::AnyRun) {
                // Overwrites any earlier star. Going back to the latest one is enough, because
                // whatever an earlier star could take by growing, the latest can take as well.
                starItem = m++;
                starName = n;
                continue;
            }
            const bool one = item.Kind == TMaskItem::AnyChar
                             || (item.Kind == TMaskItem::Literal && item.Ch == name[n])
                             || (item.Kind == TMaskItem::Set && InSet(item.CharSet, name[n]));
            if (one) {
                ++m;
                ++n;
                continue;
            }
        }
        // Also reached when the items have run out but the name has not; without a star to
        // stretch, either case is final.
        if (starItem == std::string::npos)
            return false;
        m = starItem + 1;
        n = ++starName;
    }
    // The name is used up, so only a star, which may stand for nothing, can still be left: "abc*"
    // takes "abc". An empty name matches only an empty mask or "*".
    while (m < items.size() && items[m].Kind == TMaskItem::AnyRun)
        ++m;
    return m == items.size();
}

bool MatchItems(const std::vector<TMaskItem> &items, const std::string &Name)
{
    // A short plain-ASCII name, the common case, is folded on the stack: a search tests every
    // name of an archive, and decoding each into a new string cost more than the matching.
    char32_t small[64];
    // The size is in bytes, which for ASCII equals the characters, so 64 is the longest name that
    // fits. The first byte above 0x7F ends the loop and the name is decoded from the start below.
    if (Name.size() <= std::size(small)) {
        bool ascii = true;
        for (std::size_t i = 0; i < Name.size() && ascii; ++i) {
            const auto c = static_cast<unsigned char>(Name[i]);
            ascii = c < 0x80;
            small[i] = FoldCase(c);
        }
        if (ascii)
            return MatchFolded(items, std::u32string_view(small, Name.size()));
    }
    std::u32string name = Utf8ToCodePoints(Name);
    for (char32_t &c : name)
        c = FoldCase(c);
    return MatchFolded(items, name);
}

} // namespace

// Compiles the mask on each call; a TFileMask spares that when many names are tested.
bool MatchesMask(const std::string &Name, const std::string &Mask)
{
    return MatchItems(CompileMask(Mask), Name);
}

// Defined here so that the header need not know TMaskItem.
struct TFileMask::TItems
{
    std::vector<TMaskItem> Items;
};

// The mask "*.*" is compiled like any other, because Matches still tests it literally: "README"
// has no dot and fails there, while Selects takes it through FEveryName.
TFileMask::TFileMask(const std::string &Mask)
    : FItems(std::make_unique<TItems>(TItems{CompileMask(Mask)}))
    , FEveryName(Mask == "*.*")
{}

// The destructor and the moves are defaulted here, where TItems is complete, as std::unique_ptr
// needs the full type to delete it.
TFileMask::~TFileMask() = default;
TFileMask::TFileMask(TFileMask &&) noexcept = default;
TFileMask &TFileMask::operator=(TFileMask &&) noexcept = default;

// Must not be called on a moved-from mask, whose FItems is null.
bool TFileMask::Matches(const std::string &Name) const
{
    return MatchItems(FItems->Items, Name);
}
