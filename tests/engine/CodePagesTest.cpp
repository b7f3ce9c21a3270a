// Stored names in the code pages of other systems' writers, decoded under the right choice, the
// automatic one and a wrong one.
#include "engine/format/CodePages.h"

#include "TestSupport.h"
#include "engine/format/ZipFormat.h"

#include <filesystem>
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
    // Names whose last byte is a trail byte 0x5C are files: 十/表 and 許.
    {"Shift_JIS ending in a trail byte 0x5C", "\x8F\\/\x95\\", "SHIFT_JIS", 0, "十/表"},
    {"Big5 ending in a trail byte 0x5C", "\xB3\\", "BIG5", 0, "許"},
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

// The archive's own choice reads the name and both comments, finds the entry by the text shown,
// and extraction writes the file under that text.
TEST_P(CodePageCases, TheArchiveReadsAndExtractsUnderItsChoice)
{
    const CodePageCase &c = GetParam();
    TTempDir dir;
    TZipBuilder b;
    b.Add(c.stored, "data").Flags(c.flags).Comment(c.stored);
    b.Comment = c.stored;
    WriteFileBytes(dir / "names.zip", b.Build());
    TZipArchive zip;
    zip.Open(dir / "names.zip");
    ASSERT_EQ(zip.Entries().Count(), 1);
    zip.SetNamesCodePage(c.codePage);
    const TZipEntry &entry = *zip.Entries()[0];
    EXPECT_EQ(entry.Name(), c.shown);
    EXPECT_EQ(entry.CommentText(), c.shown);
    if (c.flags == 0) { // the archive comment has no flag of its own
        EXPECT_EQ(zip.CommentText(), c.shown);
    }
    const std::string local = EntryFilePath(c.shown) + EntryFileName(c.shown);
    EXPECT_EQ(zip.FileNames().at(0), local);
    EXPECT_EQ(zip.Entries().IndexOf(c.shown), 0);
    std::filesystem::create_directory(dir / "out");
    zip.ExtractAll(dir / "out");
    EXPECT_EQ(ReadFileBytes(dir / ("out/" + local)), "data");
}

INSTANTIATE_TEST_SUITE_P(Names, CodePageCases, testing::ValuesIn(kCases));

struct ArchiveFormCase
{
    const char *label, *stored, *codePage;
    std::uint16_t flags;
    const char *shown, *form;
};
std::ostream &operator<<(std::ostream &os, const ArchiveFormCase &c)
{
    return os << c.label;
}

// Plain ASCII names are taken as stored; every other one is decoded and put in archive form.
const ArchiveFormCase kForms[] = {
    {"ascii automatic", "d500/f13.txt", "auto", 0, "d500/f13.txt", "d500/f13.txt"},
    {"ascii as CP437", "d500/f13.txt", "CP437", 0, "d500/f13.txt", "d500/f13.txt"},
    {"ascii flagged as CP866", "a b~c:d.txt", "CP866", 0x800, "a b~c:d.txt", "a b~c:d.txt"},
    {"ascii tilde as Shift_JIS", "x~y.txt", "SHIFT_JIS", 0, "x~y.txt", "x~y.txt"},
    {"backslashes", "dir\\sub\\f.txt", "auto", 0, "dir\\sub\\f.txt", "dir/sub/f.txt"},
    {"backslash as Shift_JIS", "dir\\f.txt", "SHIFT_JIS", 0, "dir\\f.txt", "dir/f.txt"},
    {"drive", "C:\\docs\\a.txt", "CP1252", 0, "C:\\docs\\a.txt", "docs/a.txt"},
    {"root", "/abs/f.txt", "auto", 0, "/abs/f.txt", "abs/f.txt"},
    {"share", "//srv/share/d/f", "GBK", 0, "//srv/share/d/f", "d/f"},
    {"utf-8", "Caf\xC3\xA9/\xC3\xBC.txt", "auto", 0, "Café/ü.txt", "Café/ü.txt"},
    {"cp437 automatic", "caf\x82\\x", "auto", 0, "café\\x", "café/x"},
    {"cp437 chosen", "caf\x82/x", "CP437", 0, "café/x", "café/x"},
    {"cp1252 chosen", "caf\xE9/x", "CP1252", 0, "café/x", "café/x"},
    // The trail byte 0x5C of ソ is part of the letter, not a separator.
    {"Shift_JIS trail byte", "\x83\\.txt", "SHIFT_JIS", 0, "ソ.txt", "ソ.txt"},
    {"Shift_JIS automatic", "\x83\\.txt", "auto", 0, "â\\.txt", "â/.txt"},
    {"broken utf-8 flagged", "a\xFF/z", "auto", 0x800, "a\uFFFD/z", "a\uFFFD/z"},
};

class ArchiveFormCases : public testing::TestWithParam<ArchiveFormCase>
{
};

TEST_P(ArchiveFormCases, NamesAndLookupsAgree)
{
    const ArchiveFormCase &c = GetParam();
    TZipBuilder b;
    b.Add("first.txt");
    b.Add(c.stored).Flags(c.flags);
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    zip.SetNamesCodePage(c.codePage);
    ASSERT_EQ(zip.Entries().Count(), 2);
    const TZipEntry &entry = *zip.Entries()[1];
    EXPECT_EQ(entry.Name(), c.shown);
    EXPECT_EQ(ToArchiveName(entry.Name()), c.form);
    std::string scratch = "left over";
    EXPECT_EQ(entry.ArchiveFormName(scratch), c.form);
    EXPECT_EQ(zip.Entries().IndexOf(c.shown), 1);
    EXPECT_EQ(zip.Entries().IndexOf(c.form), 1);
    EXPECT_EQ(zip.Entries().IndexOf(std::string(c.form) + "x"), -1);
}

INSTANTIATE_TEST_SUITE_P(Names, ArchiveFormCases, testing::ValuesIn(kForms));

// A new choice takes effect on the open archive at once and lasts until it is closed; a rename
// under it is written as UTF-8 with the flag, so any reader sees the new name.
TEST(CodePages, ChoiceLastsUntilCloseAndRenamesWriteUtf8)
{
    TTempDir dir;
    TZipBuilder b;
    b.Add(kCp866, "one");
    b.Add("plain.txt", "two");
    WriteFileBytes(dir / "ru.zip", b.Build());
    TZipArchive zip;
    zip.Open(dir / "ru.zip");
    EXPECT_EQ(zip.NamesCodePage(), kAutoCodePage);
    EXPECT_EQ(zip.FileNames().at(0), "Åα¿óÑΓ.txt");
    zip.SetNamesCodePage("CP866");
    EXPECT_EQ(zip.FileNames().at(0), "Привет.txt");
    EXPECT_EQ(zip.Entries().IndexOf("Åα¿óÑΓ.txt"), -1);
    EXPECT_THROW(zip.SetNamesCodePage("CP9999"), EZipError);
    EXPECT_EQ(zip.NamesCodePage(), "CP866");

    zip.Rename("Привет.txt", "Пока.txt");
    EXPECT_EQ(zip.Entries()[0]->ArchiveName(), "Пока.txt");
    EXPECT_NE(zip.Entries()[0]->CentralRecord.GeneralPurposeBitFlag & kFlagUtf8, 0);

    zip.Close();
    EXPECT_EQ(zip.NamesCodePage(), kAutoCodePage);
    zip.Open(dir / "ru.zip");
    EXPECT_EQ(zip.NamesCodePage(), kAutoCodePage);
    EXPECT_EQ(zip.FileNames(), (TStringList{"Пока.txt", "plain.txt"}));
    EXPECT_EQ(RunProgram("cd " + dir.Path() + " && unzip -Z1 ru.zip"), "Пока.txt\nplain.txt\n");
}

// Whatever a code page makes of the bytes, no name leads out of the target folder: the
// separators and dots of every choice are ASCII, and the trail bytes that double as a
// backslash stay inside their character.
TEST(CodePages, NoChoiceLetsANameOutOfTheTarget)
{
    const char *const hostile[] = {"..\\evil1.txt", "\x83\\..\\..\\evil2.txt",
                                   "a/\x81\\../../evil3.txt", "\xD6\\/../evil4.txt"};
    TTempDir dir;
    TZipBuilder b;
    for (const char *name : hostile)
        b.Add(name, "x");
    WriteFileBytes(dir / "hostile.zip", b.Build());
    for (const TCodePage &page : SupportedCodePages()) {
        SCOPED_TRACE(page.Id);
        TZipArchive zip;
        zip.Open(dir / "hostile.zip");
        zip.SetNamesCodePage(page.Id);
        const std::string target = dir / (std::string("t/") + page.Id);
        std::filesystem::create_directories(target);
        try {
            zip.ExtractAll(target);
        } catch (const EUnsafeNameError &) {
        }
        for (const auto &file : std::filesystem::recursive_directory_iterator(dir.Path())) {
            const std::string path = file.path().string();
            if (file.is_regular_file() && path.find("evil") != std::string::npos) {
                EXPECT_EQ(path.rfind(target + "/", 0), 0u) << path;
            }
        }
    }
}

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
