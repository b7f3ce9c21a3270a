// Adding one entry: the records written, the growth of the archive, the folder chain, the
// names, the events, both save methods, and failures that must leave the archive as it was.
#include "EditSupport.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Collects what an archive reports. The handlers write into this object, so it must stay alive and
// in place for as long as the archive can fire events.
struct TLog
{
    std::vector<int> Changes;
    std::vector<std::string> Added;
    std::vector<std::pair<std::int64_t, std::int64_t>> Compress;
    std::vector<std::string> Events; // in order: "remove", "rebuild", "compress"
    void Attach(TZipArchive &Zip)
    {
        Zip.OnZipChange = [this](TZipArchive *, int ChangeType) { Changes.push_back(ChangeType); };
        Zip.OnAddItem = [this](TZipArchive *, const std::string &Name) { Added.push_back(Name); };
        // Each progress call goes into both lists, so the length of Compress equals the number of
        // "compress" entries in Events. The rebuild test relies on this.
        Zip.OnCompressFile = [this](TZipArchive *, std::int64_t Current, std::int64_t Total) {
            Compress.emplace_back(Current, Total);
            Events.push_back("compress");
        };
        Zip.OnRemoveItems = [this](TZipArchive *, int, int) { Events.push_back("remove"); };
        Zip.OnRebuildZip = [this](TZipArchive *, int, int) { Events.push_back("rebuild"); };
    }
};

TEST(AddStreamFastSave, GrowsByTheNewRecordsAndWritesTheirFields)
{
    TTempDir dir;
    TZipArchive zip;
    CreateAndOpen(zip, dir / "a.zip");
    zip.SetComment({"kept"});
    AddText(zip, "first.txt", "one");
    // This size already includes the directory, the end record and the comment, so the difference
    // later is the cost of one entry.
    const std::int64_t before = ReadFileBytes(dir / "a.zip").size();
    const std::string text(200000, 'x');
    // The odd second tells the two dates apart: the entry in memory keeps 11, while the one read
    // back from the file has 10.
    TZipEntry *entry = AddText(zip, "second.txt", text, 0x21, Date(2004, 5, 6, 7, 8, 11));
    const std::string bytes = ReadFileBytes(dir / "a.zip");
    // The file may grow by the new records alone: 30 fixed bytes of local header and 46 of central
    // record make 76, the 10 letters of second.txt and the 9 timestamp bytes count twice, and the
    // data once. An old directory left behind would break the sum.
    const std::int64_t c = static_cast<std::int64_t>(entry->CompressedSize());
    // Both records carry a 9-byte extended timestamp.
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), before + 76 + 2 * 10 + 2 * 9 + c);
    EXPECT_EQ(RawDeflate(text, 9).size(), static_cast<std::size_t>(c));
    EXPECT_EQ(entry->DateTime(), Date(2004, 5, 6, 7, 8, 11)); // as given, before the DOS rounding

    TZipArchive back;
    back.Open(dir / "a.zip");
    ASSERT_EQ(back.Entries().Count(), 2);
    EXPECT_FALSE(back.HasDamagedEntries());
    EXPECT_EQ(back.Comment(), TStringList{"kept"});
    const TZipEntry &e = *back.Entries()[1];
    const TCentralDirectoryFile &cr = e.CentralRecord;
    const TLocalFile lr = LocalHeaderOf(back, e);
    EXPECT_EQ(cr.VersionMadeBy, 0x0314); // made on Unix
    // Version 2.0, the lowest that covers deflate.
    EXPECT_EQ(cr.VersionNeededToExtract, 20);
    // No bit is set: the name is plain ASCII, and the sizes stand in the local header instead of
    // after the data.
    EXPECT_EQ(cr.GeneralPurposeBitFlag, 0);
    EXPECT_EQ(cr.CompressionMethod, 8);
    EXPECT_EQ(cr.Crc32, TZipEntries::CRC32OfString(text));
    EXPECT_EQ(cr.CompressedSize, static_cast<std::uint32_t>(c));
    EXPECT_EQ(cr.UncompressedSize, text.size());
    EXPECT_EQ(cr.FileCommentLength + cr.DiskNumberStart + cr.InternalFileAttributes, 0);
    // The time of the DOS date (local time) in UTC; the mode of a read-only file.
    const std::string stamp = std::string("\x55\x54\x05\x00\x01", 5) + [&] {
        std::string t;
        // The stamp follows the rounded date, hence second 10 and not 11. Its prefix is the tag
        // "UT", the length 5 and the flag for a modification time; it contains a zero byte, so its
        // length has to be given. The four bytes of the time follow, lowest first.
        const auto seconds = static_cast<std::uint32_t>(DateTimeToUnix(Date(2004, 5, 6, 7, 8, 10)));
        for (int i = 0; i < 4; ++i)
            t += static_cast<char>((seconds >> (8 * i)) & 0xFF);
        return t;
    }();
    EXPECT_EQ(cr.ExtraField, stamp);
    EXPECT_EQ(lr.ExtraField, stamp);
    // The upper half is the Unix mode of a regular file that can only be read, the lower half the
    // DOS attributes as passed in.
    EXPECT_EQ(cr.ExternalFileAttributes, (0100444u << 16) | 0x21u);
    // The second entry starts right after the first: 30 bytes of header, 9 for the name first.txt,
    // 9 for the timestamp, then its data.
    EXPECT_EQ(e.LocalHeaderOffset(), 30u + 9 + 9 + back.Entries()[0]->CompressedSize());
    EXPECT_EQ(lr.VersionNeededToExtract, 20);
    EXPECT_EQ(lr.Fixed().LastModFileTimeDate, cr.LastModFileTimeDate);
    EXPECT_EQ(lr.ExtraFieldLength, 9);
    EXPECT_EQ(e.DateTime(), Date(2004, 5, 6, 7, 8, 10));
    EXPECT_EQ(e.Compression(), ctNormal);
    EXPECT_EQ(ExtractBytes(*back.Entries()[1]), text);
    ExpectOthersAccept(dir / "a.zip");
}

// The file must begin with the signature of a local header, so nothing of the empty archive may
// remain in front of it.
TEST(AddStreamFastSave, FirstEntryOfACreatedArchiveStartsAtZero)
{
    TTempDir dir;
    TZipArchive zip;
    CreateAndOpen(zip, dir / "a.zip");
    AddText(zip, "a.txt", "abc");
    EXPECT_EQ(zip.Entries()[0]->LocalHeaderOffset(), 0u);
    EXPECT_EQ(ReadFileBytes(dir / "a.zip").substr(0, 4), "PK\x03\x04");
}

struct TDataCase
{
    const char *label;
    std::string data;
    TZipCompressionType type;
    std::uint16_t method;
    // Whether compressing this much data is expected to report progress at all.
    bool events;
};
std::ostream &operator<<(std::ostream &os, const TDataCase &c)
{
    return os << c.label;
}

class AddedData : public testing::TestWithParam<TDataCase>
{
};

TEST_P(AddedData, MethodSizesAndProgress)
{
    const TDataCase &c = GetParam();
    TZipArchive zip;
    OpenBytes(zip, TZipBuilder().Build());
    zip.SetCompressionType(c.type);
    TLog log;
    log.Attach(zip);
    TZipEntry *entry = AddText(zip, "f", c.data);
    EXPECT_EQ(entry->CentralRecord.CompressionMethod, c.method);
    EXPECT_EQ(entry->UncompressedSize(), c.data.size());
    EXPECT_EQ(entry->CRC(), TZipEntries::CRC32OfString(c.data));
    EXPECT_EQ(!log.Compress.empty(), c.events);
    for (const auto &[current, total] : log.Compress) {
        // Progress counts uncompressed bytes, so the total is the size of the input and not of the
        // result.
        EXPECT_LE(current, total);
        EXPECT_EQ(total, static_cast<std::int64_t>(c.data.size()));
    }
    if (c.type == ctNone && !c.data.empty()) {
        // No compression still means method 8: deflate wraps the data in stored blocks, whose
        // headers make the result larger than the input.
        EXPECT_GT(entry->CompressedSize(), entry->UncompressedSize()); // stored blocks
    }
    // Empty data are stored with method 0 and take no bytes, where even an empty deflate stream
    // would need some.
    if (c.data.empty()) {
        EXPECT_EQ(entry->CompressedSize(), 0u);
    }
    EXPECT_EQ(ExtractBytes(*entry), c.data);
}

// Progress is expected for the inputs of 300000 bytes and not for those up to 1000. The random
// data come from fixed seeds, so each run compresses the same bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddedData,
    testing::Values(TDataCase{"empty", "", ctMaximum, 0, false},
                    TDataCase{"small", "hello hello hello", ctMaximum, 8, false},
                    TDataCase{"none", RandomBytes(1000, 1), ctNone, 8, false},
                    TDataCase{"randomBig", RandomBytes(300000, 2), ctFast, 8, true},
                    TDataCase{"randomBigNone", RandomBytes(300000, 3), ctNone, 8, true}));

struct TNameCase
{
    const char *given;
    bool relative;
    std::vector<std::string> names;
};
std::ostream &operator<<(std::ostream &os, const TNameCase &c)
{
    return os << c.given;
}

class AddedNames : public testing::TestWithParam<TNameCase>
{
};

TEST_P(AddedNames, FolderChainAndPrefixes)
{
    const TNameCase &c = GetParam();
    // Both ways of saving must give the same names and the same events.
    for (TZipSaveMethod method : {FastSave, RebuildAll}) {
        TZipArchive zip;
        OpenBytes(zip, TZipBuilder().Build());
        zip.SetSaveMethod(method);
        zip.SetStoreRelativePath(c.relative);
        TLog log;
        log.Attach(zip);
        AddText(zip, c.given, "data");
        std::vector<std::string> names;
        for (int i = 0; i < zip.Entries().Count(); ++i) {
            const TZipEntry &e = *zip.Entries()[i];
            names.push_back(e.ArchiveName());
            // All entries but the last are the folders of the chain, from the outermost inwards;
            // the last is the file itself.
            if (i + 1 < zip.Entries().Count()) {
                EXPECT_EQ(e.Attributes(), (040755u << 16) | 16u);
                EXPECT_TRUE(e.FolderEntry());
                // Folders get the current time. Only the year is compared, because the clock moves
                // on between the add and this check.
                EXPECT_EQ(e.DateTime().Year, Now().Year);
            }
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(log.Added, std::vector<std::string>{c.given}); // the name as passed
        // Each new entry is reported, folders included, so /data/sub/f.txt gives three changes of
        // type 2. The parentheses matter: braces would make a list of the two numbers instead.
        EXPECT_EQ(log.Changes, std::vector<int>(c.names.size(), 2));
    }
}

// A leading slash, a drive letter and the \\srv\share part of a network path are dropped, and
// backslashes become slashes. With relative paths off only the file name is left, and no folder
// entries are made.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddedNames,
    testing::Values(TNameCase{"/data/sub/f.txt", true, {"data/", "data/sub/", "data/sub/f.txt"}},
                    TNameCase{
                        R"(C:\data\sub\f.txt)", true, {"data/", "data/sub/", "data/sub/f.txt"}},
                    TNameCase{"/data/sub/f.txt", false, {"f.txt"}},
                    TNameCase{R"(\\srv\share\dir\f.txt)", true, {"dir/", "dir/f.txt"}},
                    TNameCase{"plain.txt", true, {"plain.txt"}}));

// The same name replaces the entry with one notification; a name that differs in letter case
// only is another entry.
TEST(AddStream, SameNameReplacesTheEntryAndOtherCaseAddsOne)
{
    for (TZipSaveMethod method : {FastSave, RebuildAll}) {
        TTempDir dir;
        TZipArchive zip;
        CreateAndOpen(zip, dir / "a.zip");
        zip.SetSaveMethod(method);
        AddText(zip, "docs/README.txt", "old");
        AddText(zip, "other.txt", "other");
        TLog log;
        log.Attach(zip);
        // Replacing means a removal and an add, but the caller must hear of one change only.
        AddText(zip, "docs/README.txt", "new");
        EXPECT_EQ(log.Changes, std::vector<int>{2});
        // The folder docs/ counts as well. It is not added again, and the replaced entry moves
        // from its old place to the end.
        ASSERT_EQ(zip.Entries().Count(), 3);
        EXPECT_EQ(zip.Entries()[2]->ArchiveName(), "docs/README.txt");
        EXPECT_FALSE(zip.InBatch());
        AddText(zip, "docs/readme.txt", "lower");
        EXPECT_EQ(PythonRead(dir / "a.zip"),
                  (std::map<std::string, std::string>{{"docs/", ""},
                                                      {"other.txt", "other"},
                                                      {"docs/README.txt", "new"},
                                                      {"docs/readme.txt", "lower"}}));
        ExpectOthersAccept(dir / "a.zip");
    }
}

TEST(AddStreamRebuildAll, RewritesWithTheEventsInOrder)
{
    TTempDir dir;
    TZipArchive zip;
    CreateAndOpen(zip, dir / "a.zip");
    AddText(zip, "a.txt", "first");
    AddText(zip, "b.txt", "second");
    // The first two entries are added in place, so the log covers a single rewrite with two older
    // entries to carry over.
    zip.SetSaveMethod(RebuildAll);
    TLog log;
    log.Attach(zip);
    const std::string big = RandomBytes(200000, 9);
    TZipEntry *entry = AddText(zip, "c.bin", big, 0x20, Date(2010, 1, 2, 3, 4, 5));
    // Sizing the memory target, the local pass, compression, the central pass, the end.
    std::vector<std::string> expected = {"remove", "remove", "rebuild", "rebuild"};
    // How often compression reports is not fixed, so the count is taken from the log. What is
    // tested is that all these calls come together, between the two groups of rebuild events.
    for (std::size_t i = 0; i < log.Compress.size(); ++i)
        expected.push_back("compress");
    expected.insert(expected.end(), {"rebuild", "rebuild", "rebuild", "rebuild"});
    EXPECT_EQ(log.Events, expected);
    EXPECT_FALSE(log.Compress.empty());
    EXPECT_EQ(entry->DateTime(), Date(2010, 1, 2, 3, 4, 4)); // decoded again: two-second steps
    EXPECT_EQ(log.Changes, std::vector<int>{2});

    // The same entries as under FastSave, and the records in memory match the file.
    TZipArchive back;
    back.Open(dir / "a.zip");
    ASSERT_EQ(back.Entries().Count(), 3);
    // A rewrite can move every entry, so the offsets held in memory must match those a fresh
    // reader finds.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back.Entries()[i]->LocalHeaderOffset(), zip.Entries()[i]->LocalHeaderOffset());
    EXPECT_EQ(ExtractBytes(*back.Entries()[2]), big);
    // An add in place afterwards lands where the rewritten archive's directory starts.
    zip.SetSaveMethod(FastSave);
    AddText(zip, "d.txt", "fourth");
    EXPECT_EQ(PythonRead(dir / "a.zip").size(), 4u);
    ExpectOthersAccept(dir / "a.zip");
}

TEST(AddStream, DatesOutsideTheDosRangeStoreTheNearestThatDecodes)
{
    TTempDir dir;
    TZipArchive zip;
    CreateAndOpen(zip, dir / "a.zip");
    AddText(zip, "old.txt", "x", 0x20, Date(1970, 1, 1, 0, 0, 0));
    // The early date went through the add in place, and the late one goes through the rewrite, so
    // each way of saving has a date to clamp.
    zip.SetSaveMethod(RebuildAll);
    TZipEntry *late = AddText(zip, "late.txt", "y", 0x20, Date(2200, 6, 1));
    // DOS dates keep the year in seven bits counted from 1980, so 1980 + 127 = 2107 is the last
    // one. Seconds are stored halved, which makes 58 the highest.
    EXPECT_EQ(late->DateTime(), Date(2107, 12, 31, 23, 59, 58));
    TZipArchive back;
    back.Open(dir / "a.zip");
    ASSERT_TRUE(back.IsZipFile());
    EXPECT_EQ(back.Entries()[0]->DateTime(), Date(1980, 1, 1, 0, 0, 0));
    EXPECT_EQ(back.Entries()[1]->DateTime(), Date(2107, 12, 31, 23, 59, 58));
}

TEST(AddStream, NamesBeyondAsciiAreUtf8WithBit11)
{
    TTempDir dir;
    TZipArchive zip;
    CreateAndOpen(zip, dir / "a.zip");
    AddText(zip, "caff\xC3\xA8/\xC3\x84pfel.txt", "mela");
    // The flag is checked on the folder's central record here and on the file's local record
    // below, as both headers carry it.
    EXPECT_EQ(zip.Entries()[0]->CentralRecord.GeneralPurposeBitFlag, 0x800);
    EXPECT_EQ(zip.Entries()[1]->LocalRecord.GeneralPurposeBitFlag, 0x800);
    EXPECT_EQ(zip.Entries()[1]->Compression(), ctNormal);
    // The same name in another case is another entry.
    AddText(zip, "CAFF\xC3\x88/\xC3\xA4PFEL.TXT", "mela 2");
    // The folder differs in case as well, so the second add brings a folder and a file of its own.
    EXPECT_EQ(zip.Entries().Count(), 4);
    const std::string listing = RunProgram("unzip -l '" + (dir / "a.zip") + "'");
    EXPECT_NE(listing.find("CAFF\xC3\x88/\xC3\xA4PFEL.TXT"), std::string::npos) << listing;
    const std::string sevenZip = RunProgram("7zz l '" + (dir / "a.zip") + "'");
    EXPECT_NE(sevenZip.find("CAFF\xC3\x88/\xC3\xA4PFEL.TXT"), std::string::npos) << sevenZip;
    EXPECT_EQ(PythonRead(dir / "a.zip").at("CAFF\xC3\x88/\xC3\xA4PFEL.TXT"), "mela 2");
}

// Adding to an archive that cannot be written: an error, and nothing changed.
TEST(AddStream, ReadOnlyArchiveStaysAsItWas)
{
    for (TZipSaveMethod method : {FastSave, RebuildAll}) {
        TTempDir dir;
        {
            // The inner block closes the archive before its bytes are read and its mode is
            // changed.
            TZipArchive zip;
            CreateAndOpen(zip, dir / "a.zip");
            AddText(zip, "a.txt", "first");
        }
        const std::string bytes = ReadFileBytes(dir / "a.zip");
        ::chmod((dir / "a.zip").c_str(), 0444);
        TZipArchive zip;
        zip.Open(dir / "a.zip");
        // The rest only means something if the archive was really opened for reading alone, so the
        // test stops here otherwise.
        ASSERT_TRUE(zip.ReadOnly());
        zip.SetSaveMethod(method);
        TLog log;
        log.Attach(zip);
        EXPECT_THROW(AddText(zip, "b.txt", "second"), EStreamError);
        EXPECT_EQ(ReadFileBytes(dir / "a.zip"), bytes);
        // The list in memory must match the untouched file, with no trace of the failed entry.
        EXPECT_EQ(zip.Entries().Count(), 1);
        EXPECT_TRUE(log.Changes.empty());
    }
}

// A full disk, made by a file size limit in a child: the add fails and the archive is as it was.
TEST(AddStream, FullDiskLeavesTheArchiveAsItWas)
{
    for (TZipSaveMethod method : {FastSave, RebuildAll}) {
        TTempDir dir;
        {
            TZipArchive zip;
            CreateAndOpen(zip, dir / "a.zip");
            for (int i = 0; i < 50; ++i)
                AddText(zip, "f" + std::to_string(i) + ".txt", "text " + std::to_string(i));
        }
        const std::string bytes = ReadFileBytes(dir / "a.zip");
        // A lowered hard limit cannot in general be raised again, so it is set in a child process
        // and the tests that follow keep theirs.
        const pid_t child = ::fork();
        if (child == 0) {
            // By default this signal ends the process. Ignored, it lets the write fail with an
            // error that the archive code can report.
            std::signal(SIGXFSZ, SIG_IGN);
            // The limit leaves 20000 bytes beyond the present size. The 100000 bytes added below
            // are not compressed, so they cannot fit in either save method.
            rlimit limit{bytes.size() + 20000, bytes.size() + 20000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            TZipArchive zip;
            zip.Open(dir / "a.zip");
            zip.SetSaveMethod(method);
            zip.SetCompressionType(ctNone);
            // The child answers through its exit code: 1 if the add went through, 2 if it failed
            // but changed the number of entries, 0 if it failed and left all 50. It leaves with
            // _exit, so the exit handlers inherited from the parent do not run twice.
            int code = 1;
            try {
                AddText(zip, "big.bin", RandomBytes(100000, 5));
            } catch (const EStreamError &) {
                code = zip.Entries().Count() == 50 ? 0 : 2;
            }
            ::_exit(code);
        }
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(ReadFileBytes(dir / "a.zip"), bytes);
        // The archive must be the only file in the folder, so a temporary file left by the failed
        // add would show here.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    }
}

TEST(AddStream, UnreadableSourceLeavesTheArchiveAsItWas)
{
    // A source that claims 1000 bytes through its base class but delivers none, like a file cut
    // short while it is being read.
    class TBrokenStream : public TMemoryStream
    {
    public:
        TBrokenStream()
            : TMemoryStream(std::string(1000, 'x'))
        {}
        std::int64_t Read(void *, std::int64_t) override { return 0; }
    };
    TTempDir dir;
    TZipArchive zip;
    CreateAndOpen(zip, dir / "a.zip");
    AddText(zip, "a.txt", "first");
    const std::string bytes = ReadFileBytes(dir / "a.zip");
    TBrokenStream broken;
    // Zero bytes before the announced end must count as an error; taken as a normal end, they
    // would give an entry with the wrong size.
    EXPECT_THROW(zip.Entries().AddStream("b.txt", 0x20, broken, Now()), EStreamError);
    EXPECT_EQ(ReadFileBytes(dir / "a.zip"), bytes);
    EXPECT_EQ(zip.Entries().Count(), 1);
}

} // namespace

namespace {

// Adding a 1 GiB file takes bounded memory: the data are read, checked and compressed in
// blocks, and the compressed bytes wait in a temporary file beside the archive. Stored blocks
// (no compression) keep the compressed data as large as the file, so they go that way.
TEST(AddStream, GibibyteFileUsesBoundedMemory)
{
    TTempDir dir;
    const std::string source = dir / "zeros.bin";
    const std::uint64_t size = 1ull << 30;
    {
        const int fd = ::open(source.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0); // a hole: no disk, all zeros
        ::close(fd);
    }
    TZipArchive zip;
    CreateAndOpen(zip, dir / "a.zip");
    AddText(zip, "small.txt", "abc");
    // Closed here so that the child below opens the archive by itself and the parent holds no
    // state of its own about it.
    zip.Close();

    // What counts is how far the child's peak rises above the pages it inherits while it adds.
    const long growthKiB = PeakRiseInChildKiB([&] {
        TZipArchive zip;
        zip.Open(dir / "a.zip");
        zip.SetCompressionType(ctNone);
        TFileStream in(source, fmOpenRead);
        zip.Entries().AddStream("zeros.bin", 0x20, in, Now());
        return true;
    });
    // The upper limit alone would also accept a negative result, so that is ruled out first.
    EXPECT_GE(growthKiB, 0);
    // 64 MiB, a sixteenth of the file: holding the whole input or the whole result in memory would
    // go far beyond it.
    EXPECT_LT(growthKiB, 64 * 1024);

    TZipArchive back;
    back.Open(dir / "a.zip");
    ASSERT_EQ(back.Entries().Count(), 2);
    TZipEntry &entry = *back.Entries()[1];
    EXPECT_EQ(entry.UncompressedSize(), size);
    // Stored blocks hold at most 65535 bytes and each has its own header, so the result must be a
    // little larger than the input. This shows that a full gibibyte really went through.
    EXPECT_GT(entry.CompressedSize(), size);
    EXPECT_EQ(entry.CRC(), 0x5B64C2B0u); // the CRC-32 of 1 GiB of zeros
    EXPECT_TRUE(entry.Test());
    // No temporary file is left beside the archive.
    for (const auto &item : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_NE(item.path().filename().string().rfind(".velarczip-", 0), 0u) << item.path();
}

} // namespace
