// The test, extract, create and repair commands of velarczip-cli, run as a program.
#include "CliSupport.h"
#include "ExtractSupport.h"
#include "tests/support/ZipBuilder.h"

#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/time.h>

namespace {

// one.txt, two.txt (wrong CRC-32 when Damaged), sub/three.txt
std::string ThreeFiles(bool Damaged)
{
    TZipBuilder b;
    b.Add("one.txt", "one");
    b.Add("two.txt", "two");
    b.Add("sub/three.txt", "three").Method(8);
    if (Damaged)
        b[1].Central.Crc = 1;
    return b.Build();
}

TEST(CliTest, ReportsEveryEntryAndTheSummary)
{
    TTempDir dir;
    WriteFileBytes(dir / "good.zip", ThreeFiles(false));
    WriteFileBytes(dir / "bad.zip", ThreeFiles(true));
    WriteFileBytes(dir / "text.txt", "no archive here");

    TRun run = Cli("test " + Quote(dir / "good.zip"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "OK one.txt\nOK two.txt\nOK sub/three.txt\nFile Zip senza errori.\n");
    run = Cli("test " + Quote(dir / "bad.zip"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "OK one.txt\nERRORE two.txt\nOK sub/three.txt\n1 errori trovati nel file Zip.\n");
    run = Cli("test " + Quote(dir / "text.txt"));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("not a ZIP archive"), std::string::npos) << run.out;
    EXPECT_EQ(Cli("test " + Quote(dir / "missing.zip")).status, 2);
}

// An entry whose data pass while its local header says otherwise of them fails with the reason.
TEST(CliTest, NamesRecordsThatContradictEachOther)
{
    TZipBuilder b;
    b.Add("one.txt", "one");
    b.Add("two.txt", "two").Local.Crc = 1;
    TTempDir dir;
    WriteFileBytes(dir / "a.zip", b.Build());
    const TRun run = Cli("test --reasons " + Quote(dir / "a.zip"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "OK one.txt\nERRORE two.txt -- the local header contradicts the central "
                       "record (CRC-32)\n1 errori trovati nel file Zip.\n");
}

// --reasons puts why after each damaged entry's name; sound entries and the summary stay as
// they are.
TEST(CliTest, ReasonsFollowTheDamagedNames)
{
    TTempDir dir;
    TZipBuilder b;
    b.Add("one.txt", "one");
    b.Add("two.txt", "two");
    b.Add("three.bin", "xyz").Method(98);
    b.Add("four.txt", "four");
    b[1].Central.Crc = 1;
    std::string bytes = b.Build();
    bytes[b[3].LocalAt] = 'X'; // four.txt's local header signature
    WriteFileBytes(dir / "bad.zip", bytes);
    const TRun run = Cli("test --reasons " + Quote(dir / "bad.zip"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "OK one.txt\n"
                       "ERRORE two.txt -- the data fail their CRC-32 check\n"
                       "ERRORE three.bin -- compression method PPMd is not supported\n"
                       "ERRORE four.txt -- the entry's data cannot be found\n"
                       "3 errori trovati nel file Zip.\n");
}

TEST(CliExtract, AllNamedAndOverwriteRules)
{
    TTempDir dir;
    WriteFileBytes(dir / "a.zip", ThreeFiles(false));
    TRun run = Cli("extract " + Quote(dir / "a.zip") + " " + Quote(dir / "all"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFileBytes(dir / "all/one.txt"), "one");
    EXPECT_EQ(ReadFileBytes(dir / "all/sub/three.txt"), "three");

    // Named entries and folders, in a folder that has one of them already.
    std::filesystem::create_directories(dir / "some");
    WriteFileBytes(dir / "some/one.txt", "old");
    run = Cli("extract " + Quote(dir / "a.zip") + " " + Quote(dir / "some") + " one.txt sub/");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ReadFileBytes(dir / "some/one.txt"), "old");
    EXPECT_EQ(ReadFileBytes(dir / "some/sub/three.txt"), "three");
    EXPECT_FALSE(std::filesystem::exists(dir / "some/two.txt"));
    run = Cli("extract --overwrite=all " + Quote(dir / "a.zip") + " " + Quote(dir / "some")
              + " one.txt");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ReadFileBytes(dir / "some/one.txt"), "one");

    run = Cli("extract " + Quote(dir / "a.zip") + " " + Quote(dir / "some") + " nothing.txt");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("nothing.txt"), std::string::npos) << run.out;
    EXPECT_EQ(
        Cli("extract --overwrite=maybe " + Quote(dir / "a.zip") + " " + Quote(dir / "x")).status,
        2);
}

TEST(CliExtract, RefusedNameIsReportedAndTheRestExtracted)
{
    TTempDir dir;
    TZipBuilder b;
    b.Add("../escape.txt", "x");
    b.Add("fine.txt", "fine");
    WriteFileBytes(dir / "evil.zip", b.Build());
    const TRun run = Cli("extract " + Quote(dir / "evil.zip") + " " + Quote(dir / "out"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("../escape.txt"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFileBytes(dir / "out/fine.txt"), "fine");
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.txt"));
}

TEST(CliExtract, EntryFailingItsCheckIsNamedOnStandardErrorAndKept)
{
    TTempDir dir;
    TZipBuilder b;
    b.Add("bad.txt", "damaged").Central.Crc = 1;
    b.Add("fine.txt", "fine");
    WriteFileBytes(dir / "bad.zip", b.Build());
    const TRun run = Cli("extract " + Quote(dir / "bad.zip") + " " + Quote(dir / "out"), true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("\"bad.txt\""), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes(dir / "out/bad.txt"), "damaged");
    EXPECT_EQ(ReadFileBytes(dir / "out/fine.txt"), "fine");
}

// An entry the run cannot write under its own name is named on standard error, exit 1, and the
// file that came first stays: a second entry of one name, a name holding a NUL byte (escaped).
TEST(CliExtract, EntryWithoutANameOfItsOwnIsLeftOutAndNamed)
{
    struct
    {
        const char *label;
        std::string leftOut, shown, reason;
    } const cases[] = {
        {"twice", "a.txt", "\"a.txt\"", "an earlier entry has the same name"},
        {"NUL", std::string("a.txt\0x", 7), "\"a.txt\\x00x\"", "the name holds a NUL byte"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TTempDir dir;
        TZipBuilder b;
        b.Add("a.txt", "first");
        b.Add(c.leftOut, "second");
        WriteFileBytes(dir / "two.zip", b.Build());
        const TRun run = Cli(
            "extract --overwrite=all " + Quote(dir / "two.zip") + " " + Quote(dir / "out"), true);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.shown + ": " + c.reason), std::string::npos) << run.err;
        EXPECT_EQ(ReadFileBytes(dir / "out/a.txt"), "first");
    }
}

TEST(CliCreate, WritesAnEmptyArchive)
{
    TTempDir dir;
    const TRun run = Cli("create " + Quote(dir / "new.zip"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ReadFileBytes(dir / "new.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(CliRepair, KeepsTheSoundEntriesAndNamesTheDropped)
{
    TTempDir dir;
    // The second entry's data match neither of its records; the third's central record is
    // damaged, and it is taken from its local header.
    TZipBuilder b;
    b.Add("one.txt", "one");
    b.Add("two.txt", "two").Local.Crc = 1;
    b[1].Central.Crc = 1;
    b.Add("sub/three.txt", "three").Method(8).Central.Signature = 0x02014B58;
    WriteFileBytes(dir / "bad.zip", b.Build());
    TRun run = Cli("repair " + Quote(dir / "bad.zip") + " " + Quote(dir / "fixed.zip"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "dropped two.txt: its data do not test sound\nkept 2, dropped 1\n");
    TZipArchive zip;
    zip.Open(dir / "fixed.zip");
    EXPECT_EQ(ReadAll(zip),
              (std::map<std::string, std::string>{{"one.txt", "one"}, {"sub/three.txt", "three"}}));
    int status = -1;
    RunProgram("unzip -tq " + Quote(dir / "fixed.zip"), &status);
    EXPECT_EQ(status, 0);

    WriteFileBytes(dir / "good.zip", ThreeFiles(false));
    run = Cli("repair " + Quote(dir / "good.zip") + " " + Quote(dir / "copy.zip"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "kept 3, dropped 0\n");
    run = Cli("repair " + Quote(dir / "good.zip") + " " + Quote(dir / "good.zip"));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(ReadFileBytes(dir / "good.zip"), ThreeFiles(false));
}

// The files below Root by relative path with their bytes; a folder shows as "<dir>".
std::map<std::string, std::string> TreeOf(const std::string &Root)
{
    std::map<std::string, std::string> tree;
    for (const auto &item : std::filesystem::recursive_directory_iterator(Root)) {
        const std::string name = std::filesystem::relative(item.path(), Root).string();
        tree[name] = item.is_directory() ? "<dir>" : ReadFileBytes(item.path().string());
    }
    return tree;
}

void SetFileTime(const std::string &Path, std::time_t Seconds)
{
    const struct timeval times[2] = {{Seconds, 0}, {Seconds, 0}};
    ASSERT_EQ(::utimes(Path.c_str(), times), 0);
}

// Without a folder the entries come out in the current one.
TEST(CliExtract, WithoutAFolderExtractsIntoTheCurrentOne)
{
    TTempDir dir;
    WriteFileBytes(dir / "a.zip", ThreeFiles(false));
    std::filesystem::create_directory(dir / "here");
    int status = -1;
    RunProgram("cd " + Quote(dir / "here") + " && " + VELARC_CLI + " extract ../a.zip", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(
        TreeOf(dir / "here"),
        (std::map<std::string, std::string>{
            {"one.txt", "one"}, {"two.txt", "two"}, {"sub", "<dir>"}, {"sub/three.txt", "three"}}));
}

// --here makes one new thing beside the archive and says where: a folder named after the
// archive, or the one item the archive holds at its top; a taken name gets a number.
TEST(CliExtract, HereMakesOneNewItemBesideTheArchive)
{
    using TTree = std::map<std::string, std::string>;
    struct
    {
        const char *label;
        std::vector<std::string> entries; // each holds its own name
        const char *taken;                // a file standing beside the archive first, or nullptr
        const char *made;
        TTree after; // beside the archive
    } const cases[] = {
        {"several items",
         {"one.txt", "sub/two.txt"},
         nullptr,
         "pack",
         {{"pack", "<dir>"},
          {"pack/one.txt", "one.txt"},
          {"pack/sub", "<dir>"},
          {"pack/sub/two.txt", "sub/two.txt"}}},
        {"several items, name taken",
         {"one.txt", "two.txt"},
         "pack",
         "pack (2)",
         {{"pack", "mine"},
          {"pack (2)", "<dir>"},
          {"pack (2)/one.txt", "one.txt"},
          {"pack (2)/two.txt", "two.txt"}}},
        {"one file", {"one.txt"}, nullptr, "one.txt", {{"one.txt", "one.txt"}}},
        {"one file, name taken",
         {"one.txt"},
         "one.txt",
         "one (2).txt",
         {{"one.txt", "mine"}, {"one (2).txt", "one.txt"}}},
        {"one folder",
         {"sub/one.txt", "sub/two.txt"},
         nullptr,
         "sub",
         {{"sub", "<dir>"}, {"sub/one.txt", "sub/one.txt"}, {"sub/two.txt", "sub/two.txt"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TTempDir dir;
        TZipBuilder b;
        for (const std::string &name : c.entries)
            b.Add(name, name);
        WriteFileBytes(dir / "pack.zip", b.Build());
        if (c.taken)
            WriteFileBytes(dir / c.taken, "mine");
        const TRun run = Cli("extract --here " + Quote(dir / "pack.zip"), true);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, (dir / c.made) + "\n");
        TTree tree = TreeOf(dir.Path());
        EXPECT_EQ(tree.erase("pack.zip"), 1u);
        EXPECT_EQ(tree, c.after);
    }
    // --quiet says nothing, and names after the archive choose what is extracted.
    TTempDir dir;
    WriteFileBytes(dir / "a.zip", ThreeFiles(false));
    const TRun run = Cli("extract --here --quiet " + Quote(dir / "a.zip") + " sub/", true);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(TreeOf(dir.Path()),
              (std::map<std::string, std::string>{
                  {"a.zip", ThreeFiles(false)}, {"sub", "<dir>"}, {"sub/three.txt", "three"}}));

    // An entry failing its check: the folder is still said, the entry named, and the status is 1.
    WriteFileBytes(dir / "bad.zip", ThreeFiles(true));
    const TRun bad = Cli("extract --here " + Quote(dir / "bad.zip"), true);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, (dir / "bad") + "\n");
    EXPECT_NE(bad.err.find("\"two.txt\""), std::string::npos) << bad.err;
    EXPECT_EQ(ReadFileBytes(dir / "bad/one.txt"), "one");
}

// rename writes each entry beside the file that stands; newer replaces only an older file.
TEST(CliExtract, OverwriteRenameAndNewer)
{
    using TTree = std::map<std::string, std::string>;
    struct
    {
        const char *answer;
        TTree after;
    } const cases[] = {
        {"rename",
         {{"old.txt", "disk"},
          {"old (2).txt", "entry"},
          {"new.txt", "disk"},
          {"new (2).txt", "entry"}}},
        {"newer", {{"old.txt", "entry"}, {"new.txt", "disk"}}},
    };
    TZipBuilder b;
    b.Add("old.txt", "entry"); // dated 2004, later than old.txt on disk
    b.Add("new.txt", "entry"); // earlier than new.txt on disk
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        TTempDir dir;
        WriteFileBytes(dir / "a.zip", b.Build());
        std::filesystem::create_directory(dir / "out");
        WriteFileBytes(dir / "out/old.txt", "disk");
        WriteFileBytes(dir / "out/new.txt", "disk");
        SetFileTime(dir / "out/old.txt", 946684800); // 2000
        SetFileTime(dir / "out/new.txt", std::time(nullptr));
        const TRun run = Cli(std::string("extract --overwrite=") + c.answer + " "
                                 + Quote(dir / "a.zip") + " " + Quote(dir / "out"),
                             true);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(TreeOf(dir / "out"), c.after);
    }
}

} // namespace
