// velarczip-cli list and list --json, run as a program: output and exit codes.
#include "CliSupport.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <regex>

namespace {

// Runs the listing command as a separate process, in its text and its JSON form, and compares exit
// status, standard output and standard error with fixed expectations. List puts "list " before its
// arguments, which become part of a command line, so callers wrap paths in Quote; its true
// argument to Cli goes with tests that look at out and err apart. Archives are either fixtures
// found through DataPath or are built with TZipBuilder in a TTempDir. JSON output is parsed by
// Python, so those checks compare decoded values and not the document's layout.
TRun List(const std::string &Arguments)
{
    return Cli("list " + Arguments, true);
}

TEST(CliList, OneLinePerEntry)
{
    const TRun run = List(Quote(DataPath("python-names.zip")));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u);
    // Size 11 stored as 13 bytes: an entry that grew is listed as 0%, not as a negative saving.
    EXPECT_EQ(lines[0], "2010-01-02 03:04:06           11           13   0% 5BC7E822  "
                        "Caf\xC3\xA9/\xC3\x84rger.txt");
    // An entry of size 0 also gives 0%, so the ratio must not divide by the size unguarded.
    EXPECT_EQ(lines[2], "2010-01-02 03:04:06            0            2   0% 00000000  plain.txt");
}

// 7-Zip rounded the DOS time up a second and bsdtar down; both recorded the exact moment, which
// the listing shows as extraction sets it.
TEST(CliList, DatesAreTheExactTimesTheWritersRecorded)
{
    // DOS times count in steps of two seconds, so the odd second 9 can only come from the exact
    // time recorded beside them.
    const TDateTime d = DateTimeFromUnix(1078495629); // 2004-03-05 14:07:09 UTC
    char date[32];
    // The trailing space makes the text 20 characters (10 for the date, 1, 8 for the time, 1), the
    // length cut from each line below.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d ", d.Year, d.Month, d.Day,
                  d.Hour, d.Minute, d.Second);
    for (const char *fixture : {"7zz.zip", "bsdtar.zip"}) {
        const TRun run = List(Quote(DataPath(fixture)));
        EXPECT_EQ(run.status, 0) << fixture;
        for (const std::string &line : Lines(run.out))
            EXPECT_EQ(line.substr(0, 20), date) << fixture << ": " << line;
    }
}

struct ExitCase
{
    const char *what;
    std::string arguments;
    int status;
    const char *errorPart; // in the one line on standard error, or null for none
};
// GoogleTest prints a parameter through this operator; without it a failure would show the
// struct's raw bytes.
std::ostream &operator<<(std::ostream &os, const ExitCase &c)
{
    return os << c.what;
}

class CliListExitTest : public testing::TestWithParam<ExitCase>
{
};
TEST_P(CliListExitTest, ExitStatusAndMessage)
{
    const ExitCase &c = GetParam();
    const TRun run = List(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Null asks for a silent standard error whatever the status: a JSON listing of a file that is
    // no archive ends with 1 and says nothing there.
    if (c.errorPart) {
        EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    } else {
        EXPECT_EQ(run.err, "");
    }
}
// The same README gives 2 and a message in text form but 1 and no message with --json, where the
// document itself carries isZip as false. A missing file gives 2 in both forms.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliListExitTest,
    testing::Values(
        ExitCase{"good", Quote(DataPath("sample.zip")), 0, nullptr},
        ExitCase{"small, long comment: found by its end record",
                 Quote(DataPath("comment300-small.zip")), 0, nullptr},
        ExitCase{"not an archive", Quote(DataPath("README")), 2, "not a ZIP archive"},
        ExitCase{"missing file", "/nonexistent/velarc.zip", 2, "/nonexistent/velarc.zip"},
        ExitCase{"no archive named", "", 2, "usage"},
        ExitCase{"two archives named", "a.zip b.zip", 2, "usage"},
        ExitCase{"json, good", "--json " + Quote(DataPath("sample.zip")), 0, nullptr},
        ExitCase{"json, long comment", "--json " + Quote(DataPath("comment1500-small.zip")), 0,
                 nullptr},
        ExitCase{"json, not an archive", "--json " + Quote(DataPath("README")), 1, nullptr},
        ExitCase{"json, missing file", "--json /nonexistent/velarc.zip", 2, "not found"}),
    [](const testing::TestParamInfo<ExitCase> &info) {
        // Test names may hold only letters, digits and underscores, which the labels break, so the
        // index is used: the first is "case0".
        return "case" + std::to_string(info.index);
    });

// One part of a split archive is an archive with a problem: every command says what it is, in
// one line, with status 1, and lists or tests nothing.
TEST(CliList, SplitArchivePartIsSaidPlainly)
{
    TZipBuilder b;
    b.Add("a.txt", "alpha");
    // Disk numbers count from zero, so 1 marks the end record as lying on a second part. Both must
    // be set before Build writes the record.
    b.End.Disk = b.End.CentralDisk = 1;
    TTempDir dir;
    const std::string part = dir / "split.zip";
    WriteFileBytes(part, b.Build());
    for (const char *command : {"list", "list --json", "test"}) {
        const TRun run = Cli(std::string(command) + " " + Quote(part), true);
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_EQ(run.out, "") << command;
        // The message names the command without its options: the first four characters turn "list
        // --json" into "list" and leave "test" whole.
        EXPECT_EQ(run.err, "velarczip-cli: " + std::string(command).substr(0, 4) + ": \"" + part
                               + "\" is one part of a split ZIP archive: reading the parts "
                                 "together is not supported\n")
            << command;
    }
}

// Names whose characters would steer a terminal: the C1 controls and the bidirectional ones are
// escaped in the listing as the C0 controls are, while --json keeps the name itself.
struct InvisibleCase
{
    const char *name, *listed;
};
std::ostream &operator<<(std::ostream &os, const InvisibleCase &c)
{
    // Shows the escaped form, so a failure report does not itself send the control characters to
    // the terminal.
    return os << c.listed;
}
// A hex escape takes every hex digit that follows, so the literal is split after \x9B to keep
// "31m" out of it. The last row holds a no-break space, U+2010 and an accented letter, which must
// pass unescaped.
const InvisibleCase kInvisibles[] = {
    {"next\xC2\x85line.txt", "next\\u0085line.txt"},
    {"csi\xC2\x9B"
     "31m.txt",
     "csi\\u009b31m.txt"},
    {"evil\xE2\x80\xAEtxt.exe", "evil\\u202etxt.exe"},
    {"\xE2\x80\x8E\xE2\x80\x8F"
     "marks",
     "\\u200e\\u200fmarks"},
    {"embed\xE2\x80\xAA"
     "x\xE2\x80\xAC",
     "embed\\u202ax\\u202c"},
    {"isolate\xE2\x81\xA6"
     "x\xE2\x81\xA9",
     "isolate\\u2066x\\u2069"},
    {"kept \xC2\xA0\xE2\x80\x90 caf\xC3\xA9", "kept \xC2\xA0\xE2\x80\x90 caf\xC3\xA9"},
};
class CliInvisibleTest : public testing::TestWithParam<InvisibleCase>
{
};
TEST_P(CliInvisibleTest, ListingEscapesJsonKeeps)
{
    const InvisibleCase &c = GetParam();
    TZipBuilder b;
    // 0x800 is the flag for UTF-8 names; without it the bytes would be read in a code page and the
    // expected characters would not appear.
    b.Add(c.name, "x").Flags(0x800);
    TTempDir dir;
    WriteFileBytes(dir / "a.zip", b.Build());
    const TRun run = List(Quote(dir / "a.zip"));
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    // Only the end of the line is compared, since the name is the last column.
    EXPECT_EQ(lines[0].substr(lines[0].size() - std::strlen(c.listed)), c.listed) << lines[0];
    // Python decodes the JSON string and writes its UTF-8 bytes without a newline, so the result
    // can be compared with the stored name byte for byte.
    const std::string json =
        RunProgram(std::string(VELARC_CLI) + " list --json " + Quote(dir / "a.zip")
                   + " | python3 -c 'import json,sys; sys.stdout.buffer.write("
                     "json.load(sys.stdin)[\"entries\"][0][\"name\"].encode())'");
    EXPECT_EQ(json, c.name);
}
INSTANTIATE_TEST_SUITE_P(Cli, CliInvisibleTest, testing::ValuesIn(kInvisibles));

// A name of the longest length is quoted short in an error line, its start and end kept, and
// whole in the listing.
TEST(CliList, LongestNameIsShortInErrorLinesAndWholeInTheListing)
{
    // 65535 is the most the 16-bit name length can hold; "start" and "end" take 8 of it.
    const std::string name = "start" + std::string(65535 - 8, 'm') + "end";
    TZipBuilder b;
    b.Add(name, "data");
    TTempDir dir;
    WriteFileBytes(dir / "a.zip", b.Build());
    const TRun listed = List(Quote(dir / "a.zip"));
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find(name), std::string::npos);
    // One path component this long is more than file systems accept, so extraction has to fail and
    // quote the name.
    const TRun run = Cli("extract " + Quote(dir / "a.zip") + " " + Quote(dir / "out"), true);
    EXPECT_NE(run.status, 0);
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err.substr(0, 400);
    // The entry and the file made of it are each quoted short.
    EXPECT_LT(lines[0].size(), 600u) << lines[0];
    // The start kept is 5 + 95 = 100 bytes and the end 96 + 3 = 99, with an ellipsis between: 200
    // characters in all.
    EXPECT_NE(lines[0].find("\"start" + std::string(95, 'm') + "\xE2\x80\xA6" + std::string(96, 'm')
                            + "end\""),
              std::string::npos)
        << lines[0];
}

// The JSON document read back by Python: every field of every entry.
std::string JsonSummary(const std::string &Archive, int *Status)
{
    // Prints one line for the archive, then one per entry. repr keeps a comment with a line break
    // on one line, and the path is compared inside Python because it differs between machines.
    const std::string reader = "import json, sys\n"
                               "d = json.load(sys.stdin)\n"
                               "print(d['file'] == sys.argv[1], d['isZip'], d['damaged'], "
                               "d['readOnly'], repr(d['comment']))\n"
                               "for e in d['entries']:\n"
                               "    print(e['index'], repr(e['name']), e['nameHex'], e['folder'], "
                               "e['encrypted'], e['size'], e['packed'],"
                               " e['crc'], e['method'], e['flags'], e['attributes'], "
                               "e['compression'], e['date'], repr(e['comment']))\n";
    TTempDir dir;
    WriteFileBytes(dir / "reader.py", reader);
    int listStatus = -1;
    // The document goes through a file and not a pipe, so the status reported is that of the
    // listing and not of Python.
    const std::string json =
        RunProgram(std::string(VELARC_CLI) + " list --json " + Quote(Archive), &listStatus);
    WriteFileBytes(dir / "out.json", json);
    *Status = listStatus;
    return RunProgram("python3 " + Quote(dir / "reader.py") + " " + Quote(Archive) + " < "
                      + Quote(dir / "out.json"));
}

TEST(CliListJson, EveryField)
{
    int status = -1;
    // Flags 2048 is the UTF-8 bit, absent from the plain ASCII name; nameHex shows the stored
    // bytes, such as c3a9 for é.
    EXPECT_EQ(JsonSummary(DataPath("python-names.zip"), &status),
              "True True False False 'archive comment\\nsecond line'\n"
              "0 'Café/Ärger.txt' 436166c3a92fc384726765722e747874 False False 11 13 5BC7E822 8 "
              "2048 32 ctNormal "
              "2010-01-02T03:04:06 'entry comment'\n"
              "1 '日本/ärger.txt' e697a5e69cac2fc3a4726765722e747874 False False 11 13 D7B27CD0 8 "
              "2048 32 ctNormal "
              "2010-01-02T03:04:06 ''\n"
              "2 'plain.txt' 706c61696e2e747874 False False 0 2 00000000 8 0 33 ctNormal "
              "2010-01-02T03:04:06 ''\n");
    EXPECT_EQ(status, 0);

    const std::vector<std::string> unix = Lines(JsonSummary(DataPath("infozip-unix.zip"), &status));
    EXPECT_EQ(status, 0);
    ASSERT_GE(unix.size(), 7u);
    // The upper 16 bits of the attributes are the Unix mode: 1106051088 is 0x41ED0010, a folder
    // with mode 755.
    EXPECT_EQ(unix[1], "0 'docs/' 646f63732f True False 0 0 00000000 0 0 1106051088 ctUnknown "
                       "2004-03-05T14:07:10 ''");
    // The stored name has the single byte 82 and no UTF-8 flag, yet is shown as é: name is the
    // decoded text, nameHex the raw bytes.
    EXPECT_EQ(
        unix[6],
        "5 'names/café.txt' 6e616d65732f636166822e747874 False False 6 6 EFC6418D 0 0 2175008768 "
        "ctUnknown 2004-03-05T14:07:10 ''");

    // A file that is no archive still yields a complete document, with isZip false and no entries;
    // only the status tells of failure.
    EXPECT_EQ(JsonSummary(DataPath("README"), &status), "True False False False ''\n");
    EXPECT_EQ(status, 1);
    // 23 characters reach just past the opening quote of the comment, leaving its long text out of
    // the comparison.
    EXPECT_EQ(JsonSummary(DataPath("comment300-small.zip"), &status).substr(0, 23),
              "True True False False '");
    EXPECT_EQ(status, 0);
}

} // namespace
