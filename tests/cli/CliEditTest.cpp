// The add, delete, rename and mkdir commands of velarczip-cli, run as a program.
#include "CliSupport.h"
#include "EditSupport.h"
#include "ZipBuilder.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> NamesOf(const std::string &Path)
{
    std::vector<std::string> names;
    for (const auto &[name, data] : PythonRead(Path))
        names.push_back(name);
    return names;
}

TEST(CliEdit, AddDeleteRenameMkdir)
{
    TTempDir dir;
    fs::create_directories(dir / "src/sub");
    WriteFileBytes(dir / "src/Makefile", "all:\n");
    WriteFileBytes(dir / "src/sub/a.txt", "alpha");
    WriteFileBytes(dir / "loose.txt", "loose");
    const std::string zip = Quote(dir / "new.zip");

    TRun run = Cli("add --level=fast " + zip + " " + Quote(dir / "src") + " "
                   + Quote(dir / "loose.txt") + " --base " + Quote(dir.Path()));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(NamesOf(dir / "new.zip"),
              (std::vector<std::string>{"loose.txt", "src/", "src/Makefile", "src/sub/",
                                        "src/sub/a.txt"}));
    {
        TZipArchive check;
        check.Open(dir / "new.zip");
        EXPECT_EQ(check.Entries()[check.Entries().IndexOf("src/sub/a.txt")]
                          ->CentralRecord.GeneralPurposeBitFlag
                      & 6,
                  0);
    }

    EXPECT_EQ(Cli("mkdir " + zip + " empty/inner").status, 0);
    EXPECT_EQ(Cli("rename " + zip + " loose.txt moved/loose.txt").status, 0);
    EXPECT_EQ(Cli("rename --save=rebuild " + zip + " src/ code").status, 0);
    EXPECT_EQ(NamesOf(dir / "new.zip"),
              (std::vector<std::string>{"code/", "code/Makefile", "code/sub/", "code/sub/a.txt",
                                        "empty/", "empty/inner/", "moved/loose.txt"}));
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
        std::string arguments, message;
    };
    const TCase cases[] = {
        {"delete " + zip + " missing.txt", "no entry"},
        {"rename " + zip + " missing.txt other.txt", "no entry"},
        {"rename " + zip + " f.txt F.TXT", "Il file esiste già dentro lo zip!"},
        {"add --save=slow " + zip + " " + Quote(dir / "f.txt"), "--save"},
        {"add --level=best " + zip + " " + Quote(dir / "f.txt"), "--level"},
        {"add " + zip + " " + Quote(dir / "nothing"), "not found"},
        {"mkdir " + Quote(dir / "f.txt") + " x", "not a ZIP archive"},
    };
    for (const TCase &c : cases) {
        const TRun run = Cli(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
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
    bytes[b[1].LocalAt] = 'X'; // b.txt's local header signature
    WriteFileBytes(dir / "one.txt", "one");
    const std::string zip = Quote(dir / "a.zip");
    struct TCase
    {
        std::string arguments;
        std::vector<std::string> test; // what test then reports
    };
    const TCase cases[] = {
        {"delete " + zip + " a.txt", {"ERRORE b.txt", "OK c.txt"}},
        {"delete " + zip + " a.txt c.txt", {"ERRORE b.txt"}},
        {"rename " + zip + " c.txt z.txt", {"OK a.txt", "ERRORE b.txt", "OK z.txt"}},
        {"add --save=rebuild " + zip + " " + Quote(dir / "one.txt") + " --base "
             + Quote(dir.Path()),
         {"OK a.txt", "ERRORE b.txt", "OK c.txt", "OK one.txt"}},
    };
    for (const TCase &c : cases) {
        WriteFileBytes(dir / "a.zip", bytes);
        const TRun run = Cli(c.arguments);
        EXPECT_EQ(run.status, 0) << c.arguments << "\n" << run.out;
        EXPECT_EQ(run.out, "") << c.arguments;
        const TRun test = Cli("test " + zip);
        EXPECT_EQ(test.status, 1) << c.arguments;
        std::vector<std::string> lines = Lines(test.out);
        ASSERT_FALSE(lines.empty()) << c.arguments;
        EXPECT_EQ(lines.back(), "1 errori trovati nel file Zip.") << c.arguments;
        lines.pop_back();
        EXPECT_EQ(lines, c.test) << c.arguments;
        EXPECT_NE(Cli("list --json " + zip).out.find("\"damaged\": true"), std::string::npos)
            << c.arguments;
    }
}

} // namespace
