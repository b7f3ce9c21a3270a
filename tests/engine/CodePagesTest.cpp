// Stored names in the code pages of other systems' writers, decoded under the right choice, the
// automatic one and a wrong one.
#include "CodePages.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct CodePageCase
{
    const char *label, *stored, *codePage;
    std::uint16_t flags;
    const char *shown;
};

std::ostream &operator<<(std::ostream &os, const CodePageCase &c)
{
    return os << c.label;
}

// Names as Russian, Western, Japanese and Chinese Windows write them, with no UTF-8 flag.
constexpr const char *kCp866 = "\x8F\xE0\xA8\xA2\xA5\xE2.txt"; // Привет.txt
constexpr const char *kCp1252 = "Caf\xE9 \x80.txt";            // Café €.txt
constexpr const char *kShiftJis = "\x93\xFA\x96{\\\x83\\.txt"; // 日本\ソ.txt
constexpr const char *kGbk = "\xD6\xD0\xCE\xC4.txt";           // 中文.txt

const CodePageCase kCases[] = {
    {"CP866 as CP866", kCp866, "CP866", 0, "Привет.txt"},
    {"CP866 automatic", kCp866, "auto", 0, "Åα¿óÑΓ.txt"},
    {"CP866 as CP1252", kCp866, "CP1252", 0, "\uFFFDà¨¢¥â.txt"},
    {"CP1252 as CP1252", kCp1252, "CP1252", 0, "Café €.txt"},
    {"CP1252 automatic", kCp1252, "auto", 0, "CafΘ Ç.txt"},
    {"CP1252 as Shift_JIS", kCp1252, "SHIFT_JIS", 0, "Caf\uFFFD \uFFFD.txt"},
    // The trail byte 0x5C of ソ is no separator, and a lone 0x5C is a backslash, not a yen sign.
    {"Shift_JIS as Shift_JIS", kShiftJis, "SHIFT_JIS", 0, "日本\\ソ.txt"},
    {"Shift_JIS automatic", kShiftJis, "auto", 0, "ô·û{\\â\\.txt"},
    {"Shift_JIS as GBK", kShiftJis, "GBK", 0, "擔杮\\僜.txt"},
    {"GBK as GBK", kGbk, "GBK", 0, "中文.txt"},
    {"GBK as GB18030", kGbk, "GB18030", 0, "中文.txt"},
    {"GBK automatic", kGbk, "auto", 0, "╓╨╬─.txt"},
    {"GBK as UTF-8 flagged", kGbk, "GBK", 0x800, "\uFFFD\uFFFD\uFFFD\uFFFD.txt"},
    {"UTF-8 flagged stays UTF-8", "日本.txt", "CP866", 0x800, "日本.txt"},
    {"UTF-8 automatic", "日本.txt", "auto", 0, "日本.txt"},
    {"a lead byte cut off at the end", "a\x93", "SHIFT_JIS", 0, "a\uFFFD"},
};

class CodePageCases : public testing::TestWithParam<CodePageCase>
{
};

// The names go through an archive, so the bytes decoded are the ones the engine read.
TEST_P(CodePageCases, DecodesStoredNames)
{
    const CodePageCase &c = GetParam();
    TZipBuilder b;
    b.Add(c.stored).Flags(c.flags);
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    ASSERT_EQ(zip.Entries().Count(), 1);
    const TZipEntry &entry = *zip.Entries()[0];
    EXPECT_EQ(
        DecodeNameBytes(entry.ArchiveName(), c.codePage, entry.CentralRecord.GeneralPurposeBitFlag),
        c.shown);
}

INSTANTIATE_TEST_SUITE_P(Names, CodePageCases, testing::ValuesIn(kCases));

// Every choice offered opens in iconv and turns any byte into valid text.
TEST(CodePages, EveryChoiceDecodesEveryByte)
{
    std::string all;
    for (int i = 1; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    const auto &pages = SupportedCodePages();
    ASSERT_STREQ(pages.front().Id, kAutoCodePage);
    for (const TCodePage &page : pages) {
        SCOPED_TRACE(page.Id);
        EXPECT_TRUE(IsSupportedCodePage(page.Id));
        EXPECT_NE(std::string(page.DisplayName), "");
        const std::string text = DecodeNameBytes(all, page.Id);
        EXPECT_TRUE(IsValidUtf8(text));
        EXPECT_EQ(text.substr(0, 0x7F), all.substr(0, 0x7F)); // ASCII is itself everywhere
    }
    EXPECT_THROW(DecodeNameBytes("a", "CP9999"), std::invalid_argument);
}

} // namespace
