// Entries whose stored DOS date names no real moment: listed at the nearest one, tested,
// extracted, and carried byte for byte through edits and repairs; and the extended timestamp's
// seconds read as the signed number they are.
#include "EditSupport.h"

#include <sys/stat.h>

namespace {

struct OddDateCase
{
    const char *what;
    std::uint32_t dos; // date in the high half, time in the low one
    TDateTime listed;
};

std::ostream &operator<<(std::ostream &os, const OddDateCase &c)
{
    return os << c.what;
}

constexpr std::uint32_t Dos(int Year, int Month, int Day, int Hour, int Minute, int Second)
{
    return static_cast<std::uint32_t>(((Year - 1980) << 25) | (Month << 21) | (Day << 16)
                                      | (Hour << 11) | (Minute << 5) | (Second / 2));
}

const OddDateCase kOddDates[] = {
    {"all zeros", 0, {1980, 1, 1, 0, 0, 0}},
    {"month 13", Dos(2010, 13, 15, 10, 20, 30), {2010, 12, 15, 10, 20, 30}},
    {"day 0", Dos(2010, 6, 0, 10, 20, 30), {2010, 6, 1, 10, 20, 30}},
    {"hour 31", Dos(2010, 6, 15, 31, 5, 0), {2010, 6, 15, 23, 5, 0}},
    {"February 30", Dos(2011, 2, 30, 8, 0, 0), {2011, 2, 28, 8, 0, 0}},
    {"minute 63, second 62", Dos(2010, 6, 15, 12, 63, 62), {2010, 6, 15, 12, 59, 58}},
};

const std::string kOddData = std::string(2000, 'o') + "odd";

// before.txt and after.txt with a real date around odd.txt with the case's date; OddRecord
// receives odd.txt's local header and data.
std::string OddArchive(std::uint32_t OddDos, std::string *OddRecord = nullptr)
{
    TZipBuilder b;
    b.Add("before.txt", "before");
    b.Add("odd.txt", kOddData).Method(8).DosDateTime(OddDos);
    b.Add("after.txt", "after");
    const std::string bytes = b.Build();
    if (OddRecord)
        *OddRecord = bytes.substr(b[1].LocalAt, b[2].LocalAt - b[1].LocalAt);
    return bytes;
}

// odd.txt's local header and data as they stand in Bytes, found through its central record.
std::string OddRecordBytes(TZipArchive &Zip, const std::string &Bytes)
{
    const int index = Zip.Entries().IndexOf("odd.txt");
    if (index < 0)
        return {};
    const TZipEntry &e = *Zip.Entries()[index];
    return Bytes.substr(static_cast<std::size_t>(e.LocalHeaderOffset()),
                        static_cast<std::size_t>(e.LocalEntrySize()));
}

void ExpectPythonTests(const std::string &Path)
{
    int status = -1;
    const std::string out =
        RunProgram("python3 -c 'import zipfile,sys; "
                   "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' '"
                       + Path + "' 2>&1",
                   &status);
    EXPECT_EQ(status, 0) << out;
}

std::int64_t ModifiedOf(const std::string &Path)
{
    struct stat info = {};
    EXPECT_EQ(::stat(Path.c_str(), &info), 0);
    return static_cast<std::int64_t>(info.st_mtime);
}

class OddDateTest : public testing::TestWithParam<OddDateCase>
{
};

TEST_P(OddDateTest, ListedAtTheNearestMomentAndTestedSound)
{
    const OddDateCase &c = GetParam();
    TZipArchive zip;
    OpenBytes(zip, OddArchive(c.dos));
    ASSERT_TRUE(zip.IsZipFile());
    EXPECT_FALSE(zip.HasDamagedEntries());
    std::vector<std::string> names;
    for (int i = 0; i < zip.Entries().Count(); ++i)
        names.push_back(zip.Entries()[i]->ArchiveName());
    EXPECT_EQ(names, (std::vector<std::string>{"before.txt", "odd.txt", "after.txt"}));
    TZipEntry &odd = *zip.Entries()[1];
    EXPECT_EQ(odd.DateTime(), c.listed);
    EXPECT_EQ(odd.CentralRecord.LastModFileTimeDate, c.dos);
    EXPECT_EQ(odd.Verify(false), trSound);
    EXPECT_EQ(ExtractBytes(odd), kOddData);
}

TEST_P(OddDateTest, KeptByteForByteWhenAnotherEntryIsDeleted)
{
    const OddDateCase &c = GetParam();
    std::string original;
    const std::string bytes = OddArchive(c.dos, &original);
    for (const TZipSaveMethod method : {FastSave, RebuildAll}) {
        SCOPED_TRACE(method == FastSave ? "FastSave" : "RebuildAll");
        TTempDir dir;
        const std::string path = dir / "a.zip";
        WriteFileBytes(path, bytes);
        {
            TZipArchive zip;
            zip.SetSaveMethod(method);
            zip.Open(path);
            ASSERT_EQ(zip.Entries().Count(), 3);
            zip.Entries().Remove(zip.Entries().IndexOf("before.txt"));
        }
        TZipArchive back;
        back.Open(path);
        ASSERT_EQ(back.Entries().IndexOf("after.txt"), 1);
        const int index = back.Entries().IndexOf("odd.txt");
        ASSERT_EQ(index, 0);
        EXPECT_EQ(back.Entries()[index]->CentralRecord.LastModFileTimeDate, c.dos);
        EXPECT_TRUE(OddRecordBytes(back, ReadFileBytes(path)) == original);
        EXPECT_EQ(ExtractBytes(*back.Entries()[index]), kOddData);
        // 7-Zip warns of a header error, while testing every entry sound, when the first entry's
        // date names no real moment, as odd.txt's does here: the repair's copy below, where
        // odd.txt stands second, is the one all three other readers check.
        if (method == RebuildAll) {
            int status = -1;
            const std::string unzip = RunProgram("unzip -tq '" + path + "' 2>&1", &status);
            EXPECT_EQ(status, 0) << unzip;
            ExpectPythonTests(path);
        }
    }
}

TEST_P(OddDateTest, KeptByARepair)
{
    const OddDateCase &c = GetParam();
    TZipArchive zip;
    OpenBytes(zip, OddArchive(c.dos));
    TTempDir dir;
    const std::string path = dir / "repaired.zip";
    {
        TFileStream out(path, fmCreate);
        zip.RepairToStream(out);
    }
    EXPECT_TRUE(zip.DroppedEntries().empty());
    TZipArchive repaired;
    repaired.Open(path);
    const int index = repaired.Entries().IndexOf("odd.txt");
    ASSERT_EQ(index, 1);
    EXPECT_EQ(repaired.Entries().Count(), 3);
    EXPECT_EQ(repaired.Entries()[index]->CentralRecord.LastModFileTimeDate, c.dos);
    EXPECT_EQ(repaired.Entries()[index]->DateTime(), c.listed);
    EXPECT_EQ(ExtractBytes(*repaired.Entries()[index]), kOddData);
    ExpectOthersAccept(path);
    ExpectPythonTests(path);
}

TEST_P(OddDateTest, ExtractedWithTheNearestMomentOrItsTimestamp)
{
    const OddDateCase &c = GetParam();
    std::string stamp;
    PutLE(stamp, 0x5455, 2);
    PutLE(stamp, 5, 2);
    stamp.push_back(1);
    PutLE(stamp, 1234567890, 4);
    TZipBuilder b;
    b.Add("plain.txt", "plain").DosDateTime(c.dos);
    b.Add("stamped.txt", "stamped").DosDateTime(c.dos).Extra(stamp);
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    ASSERT_EQ(zip.Entries().Count(), 2);
    TTempDir dir;
    zip.Entries()[0]->ExtractToFile(dir / "plain.txt");
    zip.Entries()[1]->ExtractToFile(dir / "stamped.txt");
    EXPECT_EQ(ModifiedOf(dir / "plain.txt"), DateTimeToUnix(c.listed));
    EXPECT_EQ(ModifiedOf(dir / "stamped.txt"), 1234567890);
}

INSTANTIATE_TEST_SUITE_P(Dates, OddDateTest, testing::ValuesIn(kOddDates));

TEST(OddDates, AnArchiveOfNothingButOddDatesIsAZipArchive)
{
    TZipBuilder b;
    std::vector<std::string> names;
    for (const OddDateCase &c : kOddDates) {
        names.push_back(c.what);
        b.Add(c.what, c.what).DosDateTime(c.dos);
    }
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    ASSERT_TRUE(zip.IsZipFile());
    EXPECT_FALSE(zip.HasDamagedEntries());
    std::vector<std::string> listed;
    for (int i = 0; i < zip.Entries().Count(); ++i)
        listed.push_back(zip.Entries()[i]->ArchiveName());
    EXPECT_EQ(listed, names);
}

struct StampCase
{
    const char *what;
    std::uint32_t stored;
    std::int64_t seconds;
};

std::ostream &operator<<(std::ostream &os, const StampCase &c)
{
    return os << c.what;
}

const StampCase kStamps[] = {
    {"2009", 1234567890u, 1234567890},
    {"1950", static_cast<std::uint32_t>(-631152000), -631152000},
    {"a second before 1970", 0xFFFFFFFFu, -1},
    {"the last second of 2038", 0x7FFFFFFFu, 0x7FFFFFFF},
};

class ExtendedStampTest : public testing::TestWithParam<StampCase>
{
};

// A real DOS date stands beside the stamp, so the file's time can only come from the stamp.
TEST_P(ExtendedStampTest, SecondsReadAsSigned)
{
    const StampCase &c = GetParam();
    std::string stamp;
    PutLE(stamp, 0x5455, 2);
    PutLE(stamp, 5, 2);
    stamp.push_back(1);
    PutLE(stamp, c.stored, 4);
    TZipBuilder b;
    b.Add("f.txt", "stamped").Extra(stamp);
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    TTempDir dir;
    zip.Entries()[0]->ExtractToFile(dir / "f.txt");
    EXPECT_EQ(ModifiedOf(dir / "f.txt"), c.seconds);
}

INSTANTIATE_TEST_SUITE_P(Stamps, ExtendedStampTest, testing::ValuesIn(kStamps));

} // namespace
