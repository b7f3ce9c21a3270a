// The command line's texts for the engine's errors: every code has one, and the errors worded
// from their codes read as the command line has always printed them.
#include "engine/ZipArchive.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

// Every argument filled, so that each code has what it names.
TErrorInfo Filled(TErrorCode Code)
{
    // The one nested item carries only a code of its own, so messages that list entries have both
    // a name and a reason to word. Designated initializers must keep the order in which TErrorInfo
    // declares its fields.
    return {.Code = Code,
            .Name = "a.txt",
            .SystemError = EACCES,
            .Number = 7,
            .Needed = 12,
            .Detail = "detail",
            .Items = {{"a.txt", {.Code = ecCrcMismatch}}}};
}

// The loop stops before ecErrorCodeCount, which is a bound and not an error. The cast needs the
// codes to run from 0 without gaps, and a code added ahead of the count is then covered with no
// change here.
TEST(ErrorTexts, EveryCodeHasText)
{
    for (int code = 0; code < ecErrorCodeCount; ++code)
        EXPECT_FALSE(ErrorText(Filled(static_cast<TErrorCode>(code))).empty()) << "code " << code;
}

struct TextCase
{
    const char *label;
    TErrorInfo info;
    const char *text;
};
// GoogleTest prints a failing parameter through this operator; without it the report would show
// the raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const TextCase &c)
{
    return os << c.label;
}

// Fields left out of a row keep their defaults, and that choice is under test: ecStreamRead
// without a Name gives the bare sentence, with a Name and no SystemError it says the file ends
// early. The number of Items picks singular or plural, and entries with the same reason share one
// line even if only one reason carries a Name. For ecRecordsDisagree, Number is a set of flags,
// worded in brackets.
const TextCase kTexts[] = {
    {"system error",
     {.Code = ecCannotCreateFile, .Name = "/t/a.txt", .SystemError = EACCES},
     "Cannot create file \"/t/a.txt\": Permission denied"},
    {"read of a stream that is no file", {.Code = ecStreamRead}, "Stream read error"},
    {"file that ends early",
     {.Code = ecStreamRead, .Name = "b.zip"},
     "Stream read error in \"b.zip\": the file ends early"},
    {"short write",
     {.Code = ecCannotWrite, .Name = "c"},
     "Cannot write \"c\": not every byte was written"},
    {"decoder's reason",
     {.Code = ecInvalidCompressedData, .Detail = "bad LZMA stream"},
     "Invalid compressed data: bad LZMA stream"},
    {"no decoder's reason", {.Code = ecInvalidCompressedData}, "Invalid compressed data"},
    {"two numbers",
     {.Code = ecEncryptedTooShort, .Number = 5, .Needed = 12},
     "Encrypted data too short: 5 bytes cannot hold the 12 bytes of the encryption header"},
    {"mask",
     {.Code = ecInvalidMask, .Name = "[abc", .Number = 5},
     "'[abc' is an invalid mask at (5)"},
    {"Italian already",
     {.Code = ecUnsupportedMethod, .Name = "a.bin", .Number = 98},
     "Impossibile estrarre a.bin: metodo di compressione PPMd non supportato"},
    {"one entry left out",
     {.Code = ecCannotExtract, .Items = {{"../x", {.Code = ecNameOutside}}}},
     "Cannot extract \"../x\": the name leads outside the target folder"},
    {"entries with one reason",
     {.Code = ecCannotExtract,
      .Items = {{"a", {.Code = ecCrcMismatch}}, {"b", {.Code = ecCrcMismatch, .Name = "b"}}}},
     "Cannot extract these entries: \"a\", \"b\": the data fail their CRC-32 check"},
    {"entries with their own reasons",
     {.Code = ecCannotExtract,
      .Items = {{"a", {.Code = ecCannotCreateFile, .Name = "/t/a", .SystemError = EACCES}},
                {"l", {.Code = ecLinkOutside}}}},
     "Cannot extract these entries:\n\"a\": Cannot create file \"/t/a\": Permission denied\n"
     "\"l\": the link leads outside the target folder"},
    {"records that contradict each other",
     {.Code = ecRecordsDisagree, .Name = "b.txt", .Number = rfMethod | rfSizes},
     "\"b.txt\": the local header contradicts the central record (method, sizes)"},
    {"one skipped",
     {.Code = ecPasswordSkipped, .Items = {{"s", {}}}},
     "Skipped \"s\": no password that opens it was given"},
    {"skipped",
     {.Code = ecPasswordSkipped, .Items = {{"s", {}}, {"t", {}}}},
     "Skipped these entries: \"s\", \"t\": no password that opens them was given"},
};

class ErrorTextTest : public testing::TestWithParam<TextCase>
{
};

TEST_P(ErrorTextTest, ReadsAsBefore)
{
    EXPECT_EQ(ErrorText(GetParam().info), GetParam().text);
}

// The prefix is used again for the shortened names below; the full suite names still differ
// because the fixture class is part of them.
INSTANTIATE_TEST_SUITE_P(ErrorTexts, ErrorTextTest, testing::ValuesIn(kTexts));

// Names past 200 characters are quoted by their first 100 and last 99 around an ellipsis; a
// character of several bytes is never cut.
struct ShortCase
{
    const char *what;
    std::string name, shortened;
};
std::ostream &operator<<(std::ostream &os, const ShortCase &c)
{
    return os << c.what;
}
// Must stay above kShortNames, whose rows are built from it: objects in one source file are
// initialized in the order they are defined.
const std::string kE = "\xC3\xA9"; // é, two bytes
// Repeats a whole character of several bytes, which the count constructor of std::string cannot
// do. A Count of zero gives an empty string.
std::string Times(const std::string &Text, int Count)
{
    std::string out;
    for (int i = 0; i < Count; ++i)
        out += Text;
    return out;
}
// With 201 characters, "<" and 99 x make the first 100, 98 x and ">" the last 99, so just one x
// gives way to the ellipsis. The 200 two-byte characters take 400 bytes and stay whole, which
// shows that the limit counts characters. In the last row byte 100 is the first of a three-byte
// character, so a cut by bytes would split it.
const ShortCase kShortNames[] = {
    {"short", "a.txt", "a.txt"},
    {"200 characters", std::string(200, 'x'), std::string(200, 'x')},
    {"200 two-byte characters", Times(kE, 200), Times(kE, 200)},
    {"201 characters", "<" + std::string(199, 'x') + ">",
     "<" + std::string(99, 'x') + "\xE2\x80\xA6" + std::string(98, 'x') + ">"},
    {"the longest name", "<" + std::string(65533, 'x') + ">",
     "<" + std::string(99, 'x') + "\xE2\x80\xA6" + std::string(98, 'x') + ">"},
    {"two-byte characters", Times(kE, 300), Times(kE, 100) + "\xE2\x80\xA6" + Times(kE, 99)},
    {"three-byte characters at the cuts", std::string(99, 'a') + Times("\xE2\x82\xAC", 150),
     std::string(99, 'a') + "\xE2\x82\xAC\xE2\x80\xA6" + Times("\xE2\x82\xAC", 99)},
};
class ShortenedNameTest : public testing::TestWithParam<ShortCase>
{
};
TEST_P(ShortenedNameTest, KeepsStartAndEnd)
{
    EXPECT_EQ(ShortenedName(GetParam().name), GetParam().shortened);
}
INSTANTIATE_TEST_SUITE_P(ErrorTexts, ShortenedNameTest, testing::ValuesIn(kShortNames));

// Every message that quotes an entry or file names it short; the listing's own data keep it.
TEST(ErrorTexts, MessagesQuoteLongNamesShort)
{
    // 65535 bytes in all, the most that the 16-bit name length of a Zip record can give.
    const std::string name = "<" + std::string(65533, 'x') + ">";
    for (const TErrorInfo &info :
         {TErrorInfo{.Code = ecCannotCreateFile, .Name = name, .SystemError = ENAMETOOLONG},
          TErrorInfo{.Code = ecUnsupportedMethod, .Name = name, .Number = 99},
          TErrorInfo{.Code = ecCannotExtract, .Items = {{name, {.Code = ecCrcMismatch}}}}}) {
        const std::string text = ErrorText(info);
        // The shortened name takes 202 bytes, 199 letters and a three-byte ellipsis, which leaves
        // up to 197 for the wording around it.
        EXPECT_LT(text.size(), 400u) << info.Code;
        // The size alone would also pass for a message that dropped the name.
        EXPECT_NE(text.find(ShortenedName(name)), std::string::npos) << info.Code;
    }
}

// The test's report on the command line, line by line, as it has always ended.
TEST(ErrorTexts, TestSummary)
{
    // The first argument counts errors, the second files left unchecked for want of a password.
    // Unchecked files alone replace the line about no errors, and a count of one takes the
    // singular.
    EXPECT_EQ(TestSummaryText(0, 0), "File Zip senza errori.");
    EXPECT_EQ(TestSummaryText(0, 2), "2 file non verificati: password non fornita.");
    EXPECT_EQ(TestSummaryText(3, 1),
              "3 errori trovati nel file Zip.\n1 file non verificato: password non fornita.");
}

// The exceptions carry their code and arguments beside the text, whatever standard kind each
// derives from, so a face can word them afresh.
TEST(ErrorTexts, ExceptionsCarryTheirCode)
{
    try {
        TFileStream missing("/nonexistent-velarc/a.zip", fmOpenRead);
        // Without this the test would pass when nothing is thrown.
        FAIL() << "opened a missing file";
    } catch (const std::exception &e) {
        const TErrorInfo *info = ErrorInfoOf(e);
        // An ASSERT, since the lines below dereference the pointer.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->Code, ecCannotOpenFile);
        EXPECT_EQ(info->Name, "/nonexistent-velarc/a.zip");
        EXPECT_EQ(info->SystemError, ENOENT);
        EXPECT_EQ(std::string(e.what()), ErrorText(*info));
    }
    try {
        TZipArchive zip;
        zip.Entries()[3];
        FAIL() << "an index past the end";
    } catch (const std::out_of_range &e) {
        ASSERT_NE(ErrorInfoOf(e), nullptr);
        EXPECT_EQ(ErrorInfoOf(e)->Code, ecListIndex);
        EXPECT_STREQ(e.what(), "List index out of bounds (3)");
    }
    // An exception that is not the engine's has no info, so callers must check for null.
    EXPECT_EQ(ErrorInfoOf(std::runtime_error("other")), nullptr);
}

} // namespace
