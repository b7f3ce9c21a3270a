// Archives written by other tools list exactly as Python's zipfile reads them: names, sizes,
// CRC-32, attributes, dates, comments, also past 65,535 entries.
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Two lowercase digits a byte, so "Az" gives 417a. The loop variable is unsigned because a
// negative char would index outside kDigits. Empty input gives a dash, which keeps the number of
// space-separated fields in a line constant.
std::string Hex(const std::string &Bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : Bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out.empty() ? "-" : out;
}

// Keeps spaces and special characters in a path from being read by the shell. Path must not
// contain a single quote itself, as that would end the quoting.
std::string Quote(const std::string &Path)
{
    return "'" + Path + "'";
}

// Our reading of an archive in the line format of zipdump.py.
std::vector<std::string> EngineListing(TZipArchive &Zip)
{
    std::string comment;
    // The comment is read raw from the stream, since Zip.Comment() returns it as a list of lines
    // and the listing needs the exact bytes.
    if (Zip.EndRecord().ZipfileCommentLength) {
        comment.resize(Zip.EndRecord().ZipfileCommentLength);
        Zip.ArchiveStream()->Seek(Zip.CommentPos());
        Zip.ArchiveStream()->Read(comment.data(), static_cast<std::int64_t>(comment.size()));
    }
    std::vector<std::string> lines = {"C " + Hex(comment)};
    for (int i = 0; i < Zip.Entries().Count(); ++i) {
        const TZipEntry &e = *Zip.Entries()[i];
        const TDateTime &d = e.DateTime();
        std::ostringstream line;
        // Name and comment are written in hex so that spaces or line breaks in them cannot shift
        // the fields. Flags and method come from the central record as stored, while the sizes go
        // through the accessors, which resolve ZIP64 values.
        line << "E " << Hex(e.ArchiveName()) << ' ' << e.CentralRecord.GeneralPurposeBitFlag << ' '
             << e.CentralRecord.CompressionMethod << ' ' << d.Year << ' ' << d.Month << ' ' << d.Day
             << ' ' << d.Hour << ' ' << d.Minute << ' ' << d.Second << ' ' << e.CRC() << ' '
             << e.CompressedSize() << ' ' << e.UncompressedSize() << ' ' << e.Attributes() << ' '
             << Hex(e.EntryComment());
        lines.push_back(line.str());
    }
    return lines;
}

std::vector<std::string> PythonListing(const std::string &Path)
{
    int status = -1;
    const std::string out = RunProgram(
        "python3 " + Quote(std::string(VELARC_TEST_SOURCE) + "/zipdump.py") + ' ' + Quote(Path),
        &status);
    // A failed script does not stop here, but the caller still notices: our listing has at least
    // the comment line, so an empty one from Python differs in length.
    EXPECT_EQ(status, 0) << Path;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void ExpectSameListing(const std::string &Path, bool Damaged = false)
{
    TZipArchive zip;
    zip.Open(Path);
    ASSERT_TRUE(zip.IsZipFile()) << Path;
    EXPECT_EQ(zip.HasDamagedEntries(), Damaged) << Path;
    const std::vector<std::string> ours = EngineListing(zip), theirs = PythonListing(Path);
    // Must come before the loop, which indexes both lists by the length of ours.
    ASSERT_EQ(ours.size(), theirs.size()) << Path;
    for (std::size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(ours[i], theirs[i]) << Path << " line " << i;
}

class InteropFixtureTest : public testing::TestWithParam<const char *>
{
};
TEST_P(InteropFixtureTest, ListsAsTheWriterRecorded)
{
    ExpectSameListing(DataPath(GetParam()));
}
INSTANTIATE_TEST_SUITE_P(Interop, InteropFixtureTest,
                         testing::Values("sample.zip", "infozip-unix.zip", "infozip-stream.zip",
                                         "bsdtar.zip", "7zz.zip", "junk-front.zip",
                                         "python-names.zip", "python-stream.zip",
                                         "comment300.zip"));

TEST(Interop, UnixModesGiveFoldersAndReadOnly)
{
    for (const char *fixture : {"infozip-unix.zip", "bsdtar.zip", "7zz.zip"}) {
        TZipArchive zip;
        zip.Open(DataPath(fixture));
        ASSERT_TRUE(zip.IsZipFile());
        for (int i = 0; i < zip.Entries().Count(); ++i) {
            const TZipEntry &e = *zip.Entries()[i];
            // The folder flag has to agree with the trailing slash of the name, in both
            // directions.
            EXPECT_EQ(e.FolderEntry(), e.ArchiveName().back() == '/')
                << fixture << ' ' << e.ArchiveName();
            if (e.ArchiveName() == "ro.txt") {
                // The low byte holds the DOS attributes, where 0x01 is read-only.
                EXPECT_EQ(e.Attributes() & 0xFF, 0x01u);
            }
            if (e.ArchiveName() == "run.sh") {
                // The upper 16 bits hold the Unix mode. The mask drops the file type, so a regular
                // file's 0100755 leaves 0755.
                EXPECT_EQ((e.Attributes() >> 16) & 0777, 0755u) << fixture;
            }
        }
    }
}

// Archives that only a run of a tool makes cheaply: more than 65,535 entries, and a comment
// that only the third window reaches.
class GeneratedArchives : public testing::Test
{
protected:
    // Runs once for the whole suite, so the slow script is not repeated for each test. The tests
    // share the files and must only read them.
    static void SetUpTestSuite()
    {
        Dir = new TTempDir;
        // Entry i goes into folder i // 101 and holds i % 7 bytes: entry 50500 is
        // d500/f050500.txt, and the last, 100999, is d999/f100999.txt. The comment repeats A to Z
        // without a line break, so it reads back as one line of 1500 characters. Fixed dates and a
        // fixed random seed make each run alike.
        const std::string script = "import sys, zipfile, random\n"
                                   "d = sys.argv[1]\n"
                                   "with zipfile.ZipFile(d + '/many.zip', 'w') as z:\n"
                                   "    for i in range(101000):\n"
                                   "        z.writestr(zipfile.ZipInfo('d%03d/f%06d.txt' % (i // "
                                   "101, i), (2020, 1, 2, 3, 4, 6)),"
                                   " b'x' * (i % 7))\n"
                                   "r = random.Random(3)\n"
                                   "with zipfile.ZipFile(d + '/comment1500.zip', 'w') as z:\n"
                                   "    z.writestr(zipfile.ZipInfo('noise.bin', (2001, 2, 3, 4, 5, "
                                   "6)), bytes(r.randrange(256) for _ in range(70000)))\n"
                                   "    z.comment = bytes(65 + k % 26 for k in range(1500))\n";
        WriteFileBytes(*Dir / "make.py", script);
        int status = -1;
        RunProgram("python3 " + Quote(*Dir / "make.py") + ' ' + Quote(Dir->Path()), &status);
        ASSERT_EQ(status, 0);
    }
    static void TearDownTestSuite()
    {
        delete Dir;
        Dir = nullptr;
    }
    // Static because SetUpTestSuite runs before any fixture object exists.
    static TTempDir *Dir;
};
TTempDir *GeneratedArchives::Dir = nullptr;

TEST_F(GeneratedArchives, MoreThan65535EntriesAreAllListed)
{
    TZipArchive zip;
    int lastProgress = -1, progressTotal = 0;
    // Keeps only the latest report. Current counts from 0, so the last call for 101000 entries
    // must say 100999.
    zip.OnZipOpen = [&](TZipArchive *, int Current, int Total) {
        lastProgress = Current;
        progressTotal = Total;
    };
    zip.Open(*Dir / "many.zip");
    ASSERT_TRUE(zip.IsZipFile());
    // The 16-bit field cannot hold 101000 and stays at its maximum; the real count comes from the
    // ZIP64 record. The unary plus passes the macro a plain value instead of the record's member.
    EXPECT_EQ(+zip.EndRecord().TotalNumberOfEntriesOnThisDisk, 0xFFFF);
    EXPECT_TRUE(zip.IsZip64());
    ASSERT_EQ(zip.Entries().Count(), 101000);
    EXPECT_EQ(lastProgress, 100999);
    EXPECT_EQ(progressTotal, 101000);
    EXPECT_EQ(zip.Entries()[100999]->ArchiveName(), "d999/f100999.txt");
    EXPECT_EQ(zip.Entries().IndexOf("d500/f050500.txt"), 50500);
    ExpectSameListing(*Dir / "many.zip");
}

TEST_F(GeneratedArchives, ThirdWindowFindsA1500ByteComment)
{
    ExpectSameListing(*Dir / "comment1500.zip");
    TZipArchive zip;
    zip.Open(*Dir / "comment1500.zip");
    // The comment has no line break, so a single line of full length shows that nothing was cut
    // off.
    ASSERT_EQ(zip.Comment().size(), 1u);
    EXPECT_EQ(zip.Comment()[0].size(), 1500u);
}

// A saturated count with no ZIP64 record behind it: the central headers that follow are read
// too, instead of listing the first 65,535 as if they were all.
TEST(Zip64, SaturatedCountWithoutZip64RecordListsEveryEntry)
{
    TZipBuilder b;
    for (int i = 0; i < 70000; ++i)
        b.Add("f" + std::to_string(i));
    // Set after the entries are added and without Zip64End, so the file claims 65,535 entries
    // while 70,000 central headers follow one another. The last 4,465 are found only by reading on
    // past the count.
    b.End.DiskEntries = b.End.Entries = 0xFFFF;
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    ASSERT_TRUE(zip.IsZipFile());
    ASSERT_EQ(zip.Entries().Count(), 70000);
    EXPECT_EQ(zip.Entries()[69999]->ArchiveName(), "f69999");
    EXPECT_FALSE(zip.HasDamagedEntries());
}

// The entries before and after big.bin use ordinary fields and show that the reader stays in step
// around it. The extra time field in front has ID 0x5455 and five data bytes, so the reader must
// skip nine bytes in all to reach the ZIP64 field. Its length is given explicitly because the
// string contains zero bytes.
TEST(Zip64, SaturatedFieldsResolveFromTheExtraField)
{
    TZipBuilder b;
    b.Add("first.txt", "first");
    // The second entry's sizes and offset stand in ZIP64 extra fields, as writers put them
    // past 4 GiB; the central one holds size, packed size and offset in that order, behind a
    // time field.
    b.Add("big.bin", "0123456789abcdef")
        .Zip64()
        .CentralExtra(std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9));
    b.Add("last.txt", "last");
    const std::string bytes = b.Build();
    TZipArchive zip;
    OpenBytes(zip, bytes);
    ASSERT_TRUE(zip.IsZipFile());
    EXPECT_FALSE(zip.HasDamagedEntries());
    const TZipEntry &e = *zip.Entries()[1];
    // The record keeps the saturated value as stored; only the accessors below give the resolved
    // one.
    EXPECT_EQ(+e.CentralRecord.UncompressedSize, 0xFFFFFFFFu);
    EXPECT_EQ(e.UncompressedSize(), 16u);
    EXPECT_EQ(e.CompressedSize(), 16u);
    // LocalAt is where the builder placed the header, so it is compared only after Build.
    EXPECT_EQ(e.LocalHeaderOffset(), b[1].LocalAt);
    EXPECT_EQ(LocalHeaderOf(zip, e).FileName, "big.bin");
    const TLocalFile r = ReadLocalHeader(*zip.ArchiveStream(),
                                         static_cast<std::int64_t>(e.LocalHeaderOffset()), false);
    EXPECT_EQ(r.CompressedData, "0123456789abcdef");
    // The header scan takes the same sizes from the local extra field.
    TZipArchive scanned;
    // Cutting the file at CentralAt removes the directory and end records, which leaves the local
    // headers as the only source. To arrive at last.txt, the scan has to step over 16 bytes of
    // data and not over the saturated size.
    OpenBytes(scanned, bytes.substr(0, b.CentralAt));
    ASSERT_EQ(scanned.Entries().Count(), 3);
    EXPECT_EQ(scanned.Entries()[1]->CompressedSize(), 16u);
    EXPECT_EQ(scanned.Entries()[2]->ArchiveName(), "last.txt");
}

} // namespace
