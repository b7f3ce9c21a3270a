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

std::string ExtraBlock(std::uint16_t Tag, const std::string &Data)
{
    std::string block;
    PutLE(block, Tag, 2);
    PutLE(block, Data.size(), 2);
    return block + Data;
}

// The extended timestamp with its modification time.
std::string Stamp(std::int64_t Seconds)
{
    std::string data(1, '\x01');
    PutLE(data, static_cast<std::uint64_t>(Seconds), 4);
    return ExtraBlock(0x5455, data);
}

// The NTFS field's times, in 100 ns steps since 1601, as the attributes given (tag, bytes) after
// the 4 reserved bytes.
std::string Ntfs(std::initializer_list<std::pair<std::uint16_t, std::string>> Attributes)
{
    std::string data(4, '\0');
    for (const auto &[tag, bytes] : Attributes) {
        PutLE(data, tag, 2);
        PutLE(data, bytes.size(), 2);
        data += bytes;
    }
    return ExtraBlock(0x000A, data);
}

std::string NtfsTimes(std::int64_t Seconds, std::uint32_t Ticks = 0)
{
    std::string times;
    const std::uint64_t modified =
        static_cast<std::uint64_t>(Seconds + 11644473600) * 10000000 + Ticks;
    PutLE(times, modified, 8);
    PutLE(times, modified + 1, 8); // access
    PutLE(times, modified + 2, 8); // creation
    return times;
}

// Info-ZIP's older Unix field: access time, modification time, and in a local header the owner.
std::string InfoZipUnix(std::int64_t Seconds, bool Owner = false)
{
    std::string data;
    PutLE(data, static_cast<std::uint64_t>(Seconds - 100), 4);
    PutLE(data, static_cast<std::uint64_t>(Seconds), 4);
    if (Owner)
        data += std::string("\xE8\x03\xE8\x03", 4);
    return ExtraBlock(0x5855, data);
}

constexpr std::int64_t kStampTime = 1234567890; // 2009-02-13 23:31:30 UTC
constexpr std::int64_t kNtfsTime = 1300000001;  // 2011-03-13 07:06:41 UTC
constexpr std::int64_t kUnixTime = 1400000003;  // 2014-05-13 16:53:23 UTC
constexpr std::uint32_t kDosDate = Dos(2004, 5, 5, 14, 3, 4);

struct ExactTimeCase
{
    const char *what;
    std::string extra;
    std::int64_t seconds; // 0: the DOS date as local time
};

std::ostream &operator<<(std::ostream &os, const ExactTimeCase &c)
{
    return os << c.what;
}

const ExactTimeCase kExactTimes[] = {
    {"no time field", "", 0},
    {"all three: the extended timestamp",
     InfoZipUnix(kUnixTime) + Ntfs({{1, NtfsTimes(kNtfsTime)}}) + Stamp(kStampTime), kStampTime},
    {"NTFS before the Unix field", InfoZipUnix(kUnixTime) + Ntfs({{1, NtfsTimes(kNtfsTime)}}),
     kNtfsTime},
    {"NTFS to 100 ns", Ntfs({{1, NtfsTimes(kNtfsTime, 9999999)}}), kNtfsTime},
    {"NTFS before 1970", Ntfs({{1, NtfsTimes(-86400)}}), -86400},
    {"NTFS times behind another attribute", Ntfs({{2, "ab"}, {1, NtfsTimes(kNtfsTime)}}),
     kNtfsTime},
    {"NTFS without times, then the Unix field", Ntfs({{2, "ab"}}) + InfoZipUnix(kUnixTime),
     kUnixTime},
    {"NTFS times cut short", Ntfs({{1, NtfsTimes(kNtfsTime).substr(0, 16)}}), 0},
    {"NTFS time zero", Ntfs({{1, std::string(24, '\0')}}), 0},
    {"extended timestamp without its modification time, then NTFS",
     ExtraBlock(0x5455, std::string("\x02\x01\x02\x03\x04", 5)) + Ntfs({{1, NtfsTimes(kNtfsTime)}}),
     kNtfsTime},
    {"the Unix field alone", InfoZipUnix(kUnixTime), kUnixTime},
    {"the Unix field with its owner", InfoZipUnix(kUnixTime, true), kUnixTime},
    {"the Unix field cut short", ExtraBlock(0x5855, std::string(6, '\x01')), 0},
};

class ExactTimeTest : public testing::TestWithParam<ExactTimeCase>
{
};

// The DOS date stands beside the fields, hours away from each of their times: the extracted
// file's time and the listed date tell which one was read.
TEST_P(ExactTimeTest, ExtractedAndListedAtTheFirstTimeFound)
{
    const ExactTimeCase &c = GetParam();
    const std::int64_t seconds =
        c.seconds ? c.seconds : DateTimeToUnix(ClampedDosDateTime(kDosDate));
    TZipBuilder b;
    b.Add("f.txt", "timed").DosDateTime(kDosDate).Extra(c.extra);
    b.Add("folder/").DosDateTime(kDosDate).Extra(c.extra).Attributes(0x10);
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    ASSERT_EQ(zip.Entries().Count(), 2);
    const TZipEntry &file = *zip.Entries()[0];
    EXPECT_EQ(file.Modified(), seconds);
    EXPECT_EQ(file.ModifiedDateTime(), DateTimeFromUnix(seconds));
    EXPECT_EQ(file.DateTime(), ClampedDosDateTime(kDosDate)); // the DOS fields as they stand
    TTempDir dir;
    zip.ExtractAll(dir.Path());
    EXPECT_EQ(ModifiedOf(dir / "f.txt"), seconds);
    EXPECT_EQ(ModifiedOf(dir / "folder"), seconds);
}

INSTANTIATE_TEST_SUITE_P(Dates, ExactTimeTest, testing::ValuesIn(kExactTimes));

// 7-Zip's archive carries the NTFS times: the file's time is the one it recorded, a second
// before the DOS date that 7-Zip rounded up.
TEST(ExactTimes, SevenZipArchiveExtractsAtItsNtfsTime)
{
    TZipArchive zip;
    zip.Open(DataPath("7zz.zip"));
    const int index = zip.Entries().IndexOf("docs/a.txt");
    ASSERT_GE(index, 0);
    TTempDir dir;
    zip.Entries()[index]->ExtractToFile(dir / "a.txt");
    EXPECT_EQ(ModifiedOf(dir / "a.txt"), 1078495629); // 2004-03-05 14:07:09 UTC
}

} // namespace
