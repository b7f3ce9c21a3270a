// velarczip-cli --names=CODEPAGE: names without the UTF-8 flag read in the code page given, by
// every command that reads names.
#include "CliSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

struct NamesCase
{
    const char *label, *stored, *codePage, *shown;
};
std::ostream &operator<<(std::ostream &os, const NamesCase &c)
{
    return os << c.label;
}

// Written as Russian, Western, Japanese and Chinese Windows write them, with no UTF-8 flag.
constexpr const char *kCp866 = "\x8F\xE0\xA8\xA2\xA5\xE2.txt"; // Привет.txt
constexpr const char *kCp1252 = "Caf\xE9.txt";                 // Café.txt
constexpr const char *kShiftJis = "\x93\xFA\x96{.txt";         // 日本.txt
constexpr const char *kGbk = "\xD6\xD0\xCE\xC4.txt";           // 中文.txt

const NamesCase kCases[] = {
    {"CP866 right", kCp866, "CP866", "Привет.txt"},
    {"CP866 automatic", kCp866, "auto", "Åα¿óÑΓ.txt"},
    {"CP866 wrong", kCp866, "SHIFT_JIS", "鐘ｨ｢･\uFFFD.txt"},
    {"CP1252 right", kCp1252, "CP1252", "Café.txt"},
    {"CP1252 automatic", kCp1252, "auto", "CafΘ.txt"},
    {"CP1252 wrong", kCp1252, "GBK", "Caf\uFFFD.txt"},
    {"Shift_JIS right", kShiftJis, "SHIFT_JIS", "日本.txt"},
    {"Shift_JIS automatic", kShiftJis, "auto", "ô·û{.txt"},
    {"Shift_JIS wrong", kShiftJis, "CP1251", "“ъ–{.txt"},
    {"GBK right", kGbk, "GBK", "中文.txt"},
    {"GBK automatic", kGbk, "auto", "╓╨╬─.txt"},
    {"GBK wrong", kGbk, "KOI8-R", "жпнд.txt"},
};

class CliNamesTest : public testing::TestWithParam<NamesCase>
{
};

// list, list --json, test and extract by name all see the name the code page gives.
TEST_P(CliNamesTest, EveryReadingCommandUsesTheCodePage)
{
    const NamesCase &c = GetParam();
    TTempDir dir;
    TZipBuilder b;
    b.Add(c.stored, "data");
    WriteFileBytes(dir / "n.zip", b.Build());
    const std::string names = std::string(" --names=") + c.codePage + " ";
    const std::string archive = Quote(dir / "n.zip");

    TRun run = Cli("list" + names + archive, true);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Lines(run.out).size(), 1u);
    EXPECT_TRUE(run.out.ends_with(std::string("  ") + c.shown + "\n")) << run.out;

    run = Cli("list --json" + names + archive, true);
    EXPECT_NE(run.out.find(std::string("\"name\": \"") + c.shown + "\""), std::string::npos)
        << run.out;

    run = Cli("test" + names + archive);
    EXPECT_EQ(Lines(run.out).at(0), std::string("OK ") + c.shown);

    run = Cli("extract" + names + archive + " " + Quote(dir / "out") + " " + Quote(c.shown));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ReadFileBytes(dir / (std::string("out/") + c.shown)), "data");
}

INSTANTIATE_TEST_SUITE_P(Names, CliNamesTest, testing::ValuesIn(kCases));

// delete and rename find their name arguments under the code page given; the new name is
// stored as UTF-8. An unknown code page is refused before anything changes.
TEST(CliNames, DeleteAndRenameTakeDecodedNames)
{
    TTempDir dir;
    TZipBuilder b;
    b.Add(kCp866, "one");
    b.Add(kGbk, "two");
    const std::string bytes = b.Build();
    WriteFileBytes(dir / "n.zip", bytes);
    const std::string archive = Quote(dir / "n.zip");

    TRun run = Cli("delete --names=CP9999 " + archive + " " + Quote("Привет.txt"), true);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("unknown code page \"CP9999\""), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes(dir / "n.zip"), bytes);

    EXPECT_EQ(Cli("rename " + archive + " " + Quote("Привет.txt") + " x.txt").status, 2);
    run = Cli("rename --names=CP866 " + archive + " " + Quote("Привет.txt") + " "
              + Quote("Пока.txt"));
    EXPECT_EQ(run.status, 0) << run.out;
    run = Cli("delete --names=GBK " + archive + " " + Quote("中文.txt"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(RunProgram("unzip -Z1 " + archive), "Пока.txt\n");
}

} // namespace
