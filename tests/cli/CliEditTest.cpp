// The add, delete, rename and mkdir commands of velarczip-cli, run as a program.
#include "CliSupport.h"
#include "EditSupport.h"
#include "tests/support/ZipBuilder.h"

namespace {

namespace fs = std::filesystem;

// PythonRead gives a map, so the names come in byte order, not in archive order, and two entries
// of one name would show as one. The expected lists below are sorted the same way: src/README
// stands before src/makefile because 'R' (0x52) is less than 'm' (0x6D).
std::vector<std::string> NamesOf(const std::string &Path)
{
    std::vector<std::string> names;
    for (const auto &[name, data] : PythonRead(Path))
        names.push_back(name);
    return names;
}

// The commands run in turn on one archive, each starting from what the one before left, so an
// early failure upsets the later expectations too.
TEST(CliEdit, AddDeleteRenameMkdir)
{
    TTempDir dir;
    fs::create_directories(dir / "src/sub");
    WriteFileBytes(dir / "src/Makefile", "all:\n");
    WriteFileBytes(dir / "src/sub/a.txt", "alpha");
    WriteFileBytes(dir / "loose.txt", "loose");
    const std::string zip = Quote(dir / "new.zip");

    // The archive does not exist yet, and add makes it. With --base the temporary folder's path is
    // cut off, so its src/Makefile is stored as src/Makefile.
    TRun run = Cli("add --level=fast " + zip + " " + Quote(dir / "src") + " "
                   + Quote(dir / "loose.txt") + " --base " + Quote(dir.Path()));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(NamesOf(dir / "new.zip"),
              (std::vector<std::string>{"loose.txt", "src/", "src/Makefile", "src/sub/",
                                        "src/sub/a.txt"}));
    {
        // The inner scope ends this object before the commands below change the file. Mask 6 picks
        // bits 1 and 2 of the flags, where the ZIP format notes the deflate level; both must be
        // zero here, even though add ran with --level=fast.
        TZipArchive check;
        check.Open(dir / "new.zip");
        EXPECT_EQ(check.Entries()[check.Entries().IndexOf("src/sub/a.txt")]
                          ->CentralRecord.GeneralPurposeBitFlag
                      & 6,
                  0);
    }

    // mkdir is expected to add the parent empty/ as well as empty/inner/, while the rename on the
    // next line adds no moved/ entry for its new folder.
    EXPECT_EQ(Cli("mkdir " + zip + " empty/inner").status, 0);
    EXPECT_EQ(Cli("rename " + zip + " loose.txt moved/loose.txt").status, 0);
    // Renaming a folder takes along what lies below it: src/sub/a.txt becomes code/sub/a.txt. The
    // new name is given without its closing slash.
    EXPECT_EQ(Cli("rename --save=rebuild " + zip + " src/ code").status, 0);
    EXPECT_EQ(NamesOf(dir / "new.zip"),
              (std::vector<std::string>{"code/", "code/Makefile", "code/sub/", "code/sub/a.txt",
                                        "empty/", "empty/inner/", "moved/loose.txt"}));
    // code/sub/ already covers code/sub/a.txt, which is named again at the end: an overlap between
    // arguments must not count as a missing entry.
    run = Cli("delete " + zip + " code/sub/ moved/loose.txt code/sub/a.txt");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(NamesOf(dir / "new.zip"),
              (std::vector<std::string>{"code/", "code/Makefile", "empty/", "empty/inner/"}));
    EXPECT_EQ(PythonRead(dir / "new.zip").at("code/Makefile"), "all:\n");
    ExpectOthersAccept(dir / "new.zip");
}

TEST(CliEdit, ErrorsExitWithTwoAndChangeNothing)
{
    TTempDir dir;
    WriteFileBytes(dir / "f.txt", "f");
    const std::string zip = Quote(dir / "a.zip");
    ASSERT_EQ(
        Cli("add " + zip + " " + Quote(dir / "f.txt") + " --base " + Quote(dir.Path())).status, 0);
    const std::string bytes = ReadFileBytes(dir / "a.zip");
    struct TCase
    {
        // The message is a piece the output must contain, not its whole text.
        std::string arguments, message;
    };
    // Renaming f.txt to itself is refused like any name already taken, and F.TXT finds nothing
    // because names are matched exactly.
    const TCase cases[] = {
        {"delete " + zip + " missing.txt", "no entry"},
        {"rename " + zip + " missing.txt other.txt", "no entry"},
        {"rename " + zip + " f.txt f.txt", "Il file esiste già dentro lo zip!"},
        {"rename " + zip + " F.TXT other.txt", "no entry"},
        {"add --save=slow " + zip + " " + Quote(dir / "f.txt"), "--save"},
        {"add --level=best " + zip + " " + Quote(dir / "f.txt"), "--level"},
        {"add " + zip + " " + Quote(dir / "nothing"), "not found"},
        {"mkdir " + Quote(dir / "f.txt") + " x", "not a ZIP archive"},
    };
    for (const TCase &c : cases) {
        const TRun run = Cli(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        // Exactly one line break means the error is a single line, with no usage text or second
        // message after it.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        EXPECT_EQ(ReadFileBytes(dir / "a.zip"), bytes) << c.arguments;
    }
}

// The editing commands open an archive from its central directory alone, but a record they
// move still has its local header read: a lost one is copied as it stands, as a full open
// would, and the damage is reported afterwards exactly as before.
TEST(CliEdit, DamageOfAMovedEntryIsStillReported)
{
    TTempDir dir;
    TZipBuilder b;
    b.Add("a.txt", std::string(300, 'a')).Method(8);
    b.Add("b.txt", std::string(400, 'b')).Method(8);
    b.Add("c.txt", "charlie");
    std::string bytes = b.Build();
    // The offset is read after Build and the change goes into the finished bytes, so the central
    // record still lists b.txt at a place where no valid local header begins.
    bytes[b[1].LocalAt] = 'X'; // b.txt's local header signature
    WriteFileBytes(dir / "one.txt", "one");
    const std::string zip = Quote(dir / "a.zip");
    struct TCase
    {
        std::string arguments;
        std::vector<std::string> test; // what test then reports
    };
    // The cases meet the lost header in different positions: behind a deleted entry, in the only
    // entry left, ahead of a renamed one, and in a rebuild that also adds a file.
    const TCase cases[] = {
        {"delete " + zip + " a.txt", {"ERRORE b.txt", "OK c.txt"}},
        {"delete " + zip + " a.txt c.txt", {"ERRORE b.txt"}},
        {"rename " + zip + " c.txt z.txt", {"OK a.txt", "ERRORE b.txt", "OK z.txt"}},
        {"add --save=rebuild " + zip + " " + Quote(dir / "one.txt") + " --base "
             + Quote(dir.Path()),
         {"OK a.txt", "ERRORE b.txt", "OK c.txt", "OK one.txt"}},
    };
    for (const TCase &c : cases) {
        // Each command changes the archive in place, so the damaged bytes are written afresh for
        // each case.
        WriteFileBytes(dir / "a.zip", bytes);
        const TRun run = Cli(c.arguments);
        // The edit itself succeeds without a word; the damage shows only in the status and lines
        // of the test command that follows.
        EXPECT_EQ(run.status, 0) << c.arguments << "\n" << run.out;
        EXPECT_EQ(run.out, "") << c.arguments;
        const TRun test = Cli("test " + zip);
        EXPECT_EQ(test.status, 1) << c.arguments;
        std::vector<std::string> lines = Lines(test.out);
        // An assertion, because back() and pop_back() below are undefined on an empty vector.
        ASSERT_FALSE(lines.empty()) << c.arguments;
        EXPECT_EQ(lines.back(), "1 errori trovati nel file Zip.") << c.arguments;
        // With the summary taken off, the remaining lines must match the entries one for one and
        // in archive order.
        lines.pop_back();
        EXPECT_EQ(lines, c.test) << c.arguments;
        EXPECT_NE(Cli("list --json " + zip).out.find("\"damaged\": true"), std::string::npos)
            << c.arguments;
    }
}

} // namespace

namespace {

// Names are exact: Makefile and makefile are two entries, and each command names one of them.
TEST(CliEdit, NamesAreCaseSensitive)
{
    TTempDir dir;
    fs::create_directories(dir / "src");
    WriteFileBytes(dir / "src/Makefile", "upper");
    // This needs a file system that tells case apart; elsewhere this write would replace Makefile
    // and leave a single file.
    WriteFileBytes(dir / "src/makefile", "lower");
    WriteFileBytes(dir / "src/README", "readme");
    const std::string zip = Quote(dir / "a.zip");
    ASSERT_EQ(Cli("add " + zip + " " + Quote(dir / "src") + " --base " + Quote(dir.Path())).status,
              0);
    EXPECT_EQ(NamesOf(dir / "a.zip"),
              (std::vector<std::string>{"src/", "src/Makefile", "src/README", "src/makefile"}));
    EXPECT_EQ(Cli("delete " + zip + " src/readme").status, 2);
    EXPECT_EQ(Cli("delete " + zip + " src/makefile").status, 0);
    EXPECT_EQ(Cli("rename " + zip + " src/Makefile src/GNUmakefile").status, 0);
    EXPECT_EQ(Cli("rename " + zip + " SRC/ code").status, 2);
    // The contents show which entry each command took: "upper" under the new name means that
    // delete removed the lower-case one.
    EXPECT_EQ(PythonRead(dir / "a.zip"),
              (std::map<std::string, std::string>{
                  {"src/", ""}, {"src/GNUmakefile", "upper"}, {"src/README", "readme"}}));
}

// What the command line refuses: an existing archive for create without --force, a pipe, a
// device or the archive itself for add. Each exits 2 and leaves the archive as it was.
TEST(CliEdit, RefusesWhatItCannotAdd)
{
    TTempDir dir;
    WriteFileBytes(dir / "f.txt", "f");
    const std::string zip = Quote(dir / "a.zip");
    ASSERT_EQ(
        Cli("add " + zip + " " + Quote(dir / "f.txt") + " --base " + Quote(dir.Path())).status, 0);
    const std::string before = ReadFileBytes(dir / "a.zip");
    // Nobody writes to this pipe, so an add that opened it for plain reading would block instead
    // of failing.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    const struct
    {
        std::string arguments, message;
    } cases[] = {
        {"create " + zip, "exists already (--force replaces it)"},
        {"add " + zip + " " + Quote(dir / "pipe"), "is a pipe, not a file"},
        {"add " + zip + " /dev/null", "is a device, not a file"},
        {"add " + zip + " " + zip, "is the archive itself"},
        {"rename " + zip + " f.txt dir/", "cannot end with"},
        {"rename " + zip + " missing/ other", "No folder \"missing/\""},
    };
    for (const auto &c : cases) {
        const TRun run = Cli(c.arguments, true);
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << "\n" << run.err;
        EXPECT_EQ(ReadFileBytes(dir / "a.zip"), before) << c.arguments;
    }
    // This comes last because it replaces the archive that the cases above compare with its
    // earlier bytes.
    EXPECT_EQ(Cli("create --force " + zip).status, 0);
    EXPECT_TRUE(PythonRead(dir / "a.zip").empty());
}

// --base takes whole folders: b/src does not turn b/src2/f into 2/f.
TEST(CliEdit, BaseMatchesWholeFolders)
{
    TTempDir dir;
    fs::create_directories(dir / "b/src");
    fs::create_directories(dir / "b/src2");
    WriteFileBytes(dir / "b/src/f", "one");
    WriteFileBytes(dir / "b/src2/f", "two");
    const std::string zip = Quote(dir / "a.zip");
    ASSERT_EQ(Cli("add " + zip + " " + Quote(dir / "b/src/f") + " " + Quote(dir / "b/src2/f")
                  + " --base " + Quote(dir / "b/src"))
                  .status,
              0);
    const std::map<std::string, std::string> read = PythonRead(dir / "a.zip");
    EXPECT_EQ(read.at("f"), "one");
    EXPECT_EQ(read.count("2/f"), 0u);
    // A file outside the base keeps its full path without the leading slash: /tmp/t/b/src2/f would
    // be stored as tmp/t/b/src2/f.
    std::string kept = (dir / "b/src2/f").substr(1);
    EXPECT_EQ(read.at(kept), "two");
}

// The current folder, or a folder named through it, is stored by what it holds, without "./"
// in front; the archive inside the tree is left out.
TEST(CliEdit, AddingTheCurrentFolderStoresItsContents)
{
    TTempDir dir;
    fs::create_directories(dir / "top/dir");
    WriteFileBytes(dir / "top/dir/f", "f");
    WriteFileBytes(dir / "top/g", "g");
    // The order matters: had b.zip been made first, adding "." to a.zip would have found it in the
    // folder too.
    const struct
    {
        const char *archive, *listed;
        std::vector<std::string> names;
    } cases[] = {{"a.zip", ".", {"dir/", "dir/f", "g"}}, {"b.zip", "./dir", {"dir/", "dir/f"}}};
    for (const auto &c : cases) {
        // Starts at -1 so that a status that was never set cannot pass for success.
        int status = -1;
        const std::string out = RunProgram("cd " + Quote(dir / "top") + " && " + VELARC_CLI
                                               + " add " + c.archive + " " + c.listed + " 2>&1",
                                           &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(NamesOf(dir / ("top/" + std::string(c.archive))), c.names) << c.listed;
        ExpectOthersAccept(dir / ("top/" + std::string(c.archive)));
    }
}

// The listing escapes control characters in names and never shows a negative ratio.
TEST(CliEdit, ListingEscapesNamesAndKeepsTheRatioAtZeroOrMore)
{
    TTempDir dir;
    TZipArchive zip;
    CreateAndOpen(zip, dir / "a.zip");
    AddText(zip, "bell\x07\nline\x1b[31m.txt", "x");
    // Random bytes do not deflate to fewer, so a ratio worked out as the share saved would come to
    // zero or below.
    AddText(zip, "random.bin", RandomBytes(5000, 3));
    zip.Close();
    const TRun run = Cli("list " + Quote(dir / "a.zip"), true);
    EXPECT_EQ(run.status, 0);
    // The doubled backslashes stand for printed text: the listing must show \x07 as four
    // characters and the line break as two, which keeps the name on one line.
    EXPECT_NE(run.out.find("bell\\x07\\nline\\x1b[31m.txt"), std::string::npos) << run.out;
    // No raw escape byte may reach the output, since a terminal would obey the colour sequence in
    // the name.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    // Without this flag a listing that left random.bin out would pass, as the check in the loop
    // would never run.
    bool listed = false;
    for (const std::string &line : Lines(run.out))
        if (line.find("random.bin") != std::string::npos) {
            listed = true;
            EXPECT_NE(line.find("   0% "), std::string::npos) << line; // it grew when packed
        }
    EXPECT_TRUE(listed) << run.out;
}

} // namespace
