/*
 * Checks the rules for entry names (to and from archive form, cleaned for storing, split, decoded,
 * compared, matched against masks) and the creation of temporary files. Most rules are tables:
 * each row pairs an input with its expected result, and the value-parameterised suites run one
 * test body per row, so a new case is just a new row. Names outside ASCII are spelled as byte
 * escapes, which keeps them independent of the source encoding. The temporary file test stands
 * apart because it changes TMPDIR for the whole process and puts it back.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct NameCase
{
    const char *local, *archive;
};
// GoogleTest uses this to print the row of a failing test; without it the message would show the
// raw bytes of two pointers.
std::ostream &operator<<(std::ostream &os, const NameCase &c)
{
    return os << c.local;
}
// A drive goes only when a slash follows its colon: "d:/only" gives "only", but "x:y/z" stays
// whole. A double slash takes the next component with it when another slash follows, so "a//b/c"
// gives "c".
constexpr NameCase kArchiveNames[] = {
    {R"(C:\docs\a.txt)", "docs/a.txt"},
    {R"(\\srv\share\dir\f.txt)", "dir/f.txt"},
    {R"(a\b.txt)", "a/b.txt"},
    {"/data/sub/f.txt", "data/sub/f.txt"},
    {"docs/Mixed Case.TXT", "docs/Mixed Case.TXT"},
    {"//srv/share/x/y", "x/y"},
    {"d:/only", "only"},
    {"a//b/c", "c"},
    {"dir/", "dir/"},
    {"x:y/z", "x:y/z"},
    {"\xC3\xBC/\x82\\f", "\xC3\xBC/\x82/f"}, // bytes above 0x7F are left alone
    {"\xC3\xBC/\x82.txt", "\xC3\xBC/\x82.txt"},
    {"", ""},
};
class ToArchiveNameTest : public testing::TestWithParam<NameCase>
{
};
TEST_P(ToArchiveNameTest, DropsPrefixAndFlipsSlashes)
{
    const std::string local = GetParam().local;
    EXPECT_EQ(ToArchiveName(local), GetParam().archive);
    // A temporary must convert exactly like a named string.
    EXPECT_EQ(ToArchiveName(std::string(local)), GetParam().archive);
    EXPECT_EQ(ToLocalName(local), GetParam().archive); // "/" is the local separator
    // True only for names that conversion leaves unchanged: "dir/" qualifies, "a\b.txt" does not.
    EXPECT_EQ(IsArchiveForm(local), local == GetParam().archive);
}
INSTANTIATE_TEST_SUITE_P(Names, ToArchiveNameTest, testing::ValuesIn(kArchiveNames));

// The names added entries are stored under: what a path on disk may hold and a stored name must
// not goes, the rest of the name stays as ToArchiveName gives it.
constexpr NameCase kStoredNames[] = {
    {"./dir/f", "dir/f"},
    {"./", ""},
    {".", ""},
    {"dir/./sub/", "dir/sub/"},
    {"dir/.", "dir"},
    {"../x/f", "x/f"},
    {"../../x/", "x/"},
    {"dir/../other/f", "other/f"},
    {"a/b/../../../c", "c"},
    {"dir/..", ""},
    {"/abs/./x", "abs/x"},
    {R"(C:\dir\.\f)", "dir/f"},
    {".hidden/...", ".hidden/..."},
    {"..name/x..", "..name/x.."},
    {"plain/name.txt", "plain/name.txt"},
};
class ToStoredNameTest : public testing::TestWithParam<NameCase>
{
};
TEST_P(ToStoredNameTest, DropsDotComponentsAndLeadingParents)
{
    // A ".." removes the component before it and is dropped when none is left, so "a/b/../../../c"
    // ends as "c". The result may be empty, as for "dir/..". Components such as "..." are ordinary
    // names.
    EXPECT_EQ(ToStoredName(GetParam().local), GetParam().archive);
}
INSTANTIATE_TEST_SUITE_P(Names, ToStoredNameTest, testing::ValuesIn(kStoredNames));

struct SplitCase
{
    // Joined as filePath + fileName these give the whole local name; a folder entry has an empty
    // fileName.
    const char *stored, *fileName, *filePath;
};
std::ostream &operator<<(std::ostream &os, const SplitCase &c)
{
    return os << c.stored;
}
constexpr SplitCase kSplits[] = {
    {"docs/a.txt", "a.txt", "docs/"},
    {"docs/sub/", "", "docs/sub/"},
    {"top.txt", "top.txt", ""},
    {R"(old\windows\tool.txt)", "tool.txt", "old/windows/"},
    {"a//b.txt", "b.txt", "a/"},
    {"C:/x/y.txt", "y.txt", "x/"},
    {"names/caf\x82.txt", "caf\xC3\xA9.txt", "names/"},
    {"\xE6\x97\xA5\xE6\x9C\xAC/\xC3\xA4rger.txt", "\xC3\xA4rger.txt", "\xE6\x97\xA5\xE6\x9C\xAC/"},
};
class EntryNameSplitTest : public testing::TestWithParam<SplitCase>
{
};
TEST_P(EntryNameSplitTest, GivesLocalFileNameAndFolder)
{
    // No flag word is passed, so the bytes alone decide the decoding: the lone 0x82 becomes e
    // acute, while valid UTF-8 is kept.
    EXPECT_EQ(TZipArchive::EntryFileName(GetParam().stored), GetParam().fileName);
    EXPECT_EQ(TZipArchive::EntryFilePath(GetParam().stored), GetParam().filePath);
}
INSTANTIATE_TEST_SUITE_P(Names, EntryNameSplitTest, testing::ValuesIn(kSplits));

struct DecodeCase
{
    const char *what;
    std::string stored;
    std::uint16_t flags;
    const char *text;
};
std::ostream &operator<<(std::ostream &os, const DecodeCase &c)
{
    return os << c.what;
}
// "ber" is a separate literal because b and e are hex digits and would be read as part of the
// escape before them.
const DecodeCase kDecodes[] = {
    {"ascii", "plain/name.txt", 0, "plain/name.txt"},
    {"utf-8 without bit 11",
     "\xC3\xBC"
     "ber",
     0,
     "\xC3\xBC"
     "ber"},
    {"utf-8 with bit 11", "\xC3\x84rger", 0x800, "\xC3\x84rger"},
    {"cp437 e acute", "caf\x82", 0, "caf\xC3\xA9"},
    {"cp437 A umlaut and box", "\x8E\xC9", 0, "\xC3\x84\xE2\x95\x94"},
    {"cp437 nbsp", "\xFF", 0, "\xC2\xA0"},
    {"broken utf-8 with bit 11", "a\xFFz", 0x800, "a\xEF\xBF\xBDz"},
};
class DecodeStoredNameTest : public testing::TestWithParam<DecodeCase>
{
};
TEST_P(DecodeStoredNameTest, Utf8ElseCodePage437)
{
    // Bit 11 (0x800) rules out the code page: 0xFF becomes U+FFFD with it and a no-break space
    // without it.
    EXPECT_EQ(DecodeStoredName(GetParam().stored, GetParam().flags), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Names, DecodeStoredNameTest, testing::ValuesIn(kDecodes));

TEST(CaseRules, UnicodeAwareComparisonAndLowerCase)
{
    EXPECT_TRUE(SameText("\xC3\x84", "\xC3\xA4")); // Ä ä
    EXPECT_TRUE(SameText("DOCS/\xC3\x84RGER.TXT", "docs/\xC3\xA4rger.txt"));
    EXPECT_TRUE(SameText("\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF")); // ΣΟ σο
    EXPECT_FALSE(SameText("a.txt", "a.txd"));
    EXPECT_FALSE(SameText("abc", "ab"));
    EXPECT_FALSE(SameText("\xC3\xA4", "a"));
    EXPECT_EQ(LowerCase("\xC3\x84\xC3\x96\xC3\x9C ABC z"), "\xC3\xA4\xC3\xB6\xC3\xBC abc z");
    // Byte order would put "Banana" first, since B is 0x42 and a is 0x61.
    EXPECT_LT(CompareText("apple", "Banana"), 0);
    EXPECT_GT(CompareText("b", "A"), 0);
    EXPECT_EQ(CompareText("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"), 0); // Été éTÉ
}

struct MaskCase
{
    const char *name, *mask;
    bool matches;
};
std::ostream &operator<<(std::ostream &os, const MaskCase &c)
{
    return os << c.name << " ~ " << c.mask;
}
// A star also crosses slashes, so "*.*" finds its dot in "docs.d/README". A question mark takes
// one character, not one byte: "caf?" matches the two-byte e acute. The long run of a's makes a
// matcher that retries every split very slow.
constexpr MaskCase kMasks[] = {
    {"a.txt", "*.txt", true},
    {"A.TXT", "*.txt", true},
    {"docs/a.txt", "*.*", true},
    {"README", "*.*", false},
    {"docs.d/README", "*.*", true},
    {"README", "readme", true},
    {"", "*", true},
    {"abc", "a?c", true},
    {"ac", "a?c", false},
    {"b1.log", "[a-c]*", true},
    {"d1.log", "[a-c]*", false},
    {"B1.log", "[a-c]*", true},
    {"d1.log", "[!a-c]*", true},
    {"a1.log", "[!a-c]*", false},
    {"x.c", "*.[ch]", true},
    {"x.cpp", "*.[ch]", false},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
    {"\xC3\x84rger.txt", "\xC3\xA4*", true},
    {"caf\xC3\xA9", "caf?", true},
    {"a.txt.bak", "*.txt", false},
};
class MatchesMaskTest : public testing::TestWithParam<MaskCase>
{
};
TEST_P(MatchesMaskTest, MatchesWholeNameIgnoringCase)
{
    EXPECT_EQ(MatchesMask(GetParam().name, GetParam().mask), GetParam().matches);
    EXPECT_EQ(TFileMask(GetParam().mask).Matches(GetParam().name), GetParam().matches);
}
INSTANTIATE_TEST_SUITE_P(Names, MatchesMaskTest, testing::ValuesIn(kMasks));

TEST(MatchesMask, IllFormedMaskRaisesTheMaskError)
{
    try {
        MatchesMask("abc", "[abc");
        // Without this the test would pass when nothing is thrown.
        FAIL() << "no error";
    } catch (const EMaskError &e) {
        // The mask has four characters, so position 5 is just past its end, where the closing
        // bracket is missed.
        EXPECT_STREQ(e.what(), "'[abc' is an invalid mask at (5)");
    }
    EXPECT_THROW(MatchesMask("abc", "*.[a-"), EMaskError);
    // The mask is rejected even though an empty name could never match its "x".
    EXPECT_THROW(MatchesMask("", "x["), EMaskError);
    EXPECT_THROW(TFileMask("x["), EMaskError);
}

} // namespace

namespace {

TEST(NewTempFileName, CreatesUniqueEmptyFilesInTheTemporaryFolder)
{
    TTempDir dir;
    const char *saved = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer from getenv; afterwards that pointer
    // only tells whether the variable was set.
    const std::string savedValue = saved ? saved : "";
    ::setenv("TMPDIR", dir.Path().c_str(), 1);
    const std::string first = TZipArchive::NewTempFileName(),
                      second = TZipArchive::NewTempFileName();
    if (saved)
        ::setenv("TMPDIR", savedValue.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_NE(first, second);
    for (const std::string &name : {first, second}) {
        EXPECT_EQ(std::filesystem::path(name).parent_path(), std::filesystem::path(dir.Path()));
        EXPECT_TRUE(std::filesystem::is_regular_file(name)) << name;
        // The name is reserved by creating the file, so it must already exist, with no content.
        EXPECT_EQ(std::filesystem::file_size(name), 0u) << name;
    }
}

} // namespace
