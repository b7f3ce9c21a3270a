// Repair of damaged archives, and hostile archives kept within bounds of time and memory.
#include "TestSupport.h"
#include "engine/ZipArchive.h"
#include "engine/codecs/Crypto.h"
#include "tests/support/ZipBuilder.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Repairs Zip into a new file at Path; what the repair left out, by name and reason.
std::vector<std::pair<std::string, TRepairDrop>> RepairToFile(TZipArchive &Zip,
                                                              const std::string &Path)
{
    {
        TFileStream out(Path, fmCreate);
        Zip.RepairToStream(out);
    }
    std::vector<std::pair<std::string, TRepairDrop>> dropped;
    for (const TDroppedEntry &e : Zip.DroppedEntries())
        dropped.emplace_back(e.Name, e.Reason);
    return dropped;
}

std::map<std::string, std::string> Contents(TZipArchive &Zip)
{
    std::map<std::string, std::string> all;
    for (int i = 0; i < Zip.Entries().Count(); ++i) {
        TZipEntry &entry = *Zip.Entries()[i];
        TMemoryStream out;
        entry.ExtractToStream(out);
        all[entry.ArchiveName()] = out.Bytes();
    }
    return all;
}

// unzip, 7-Zip and Python's zipfile must all accept a repaired copy, its encrypted entries read
// with Password. Neither unzip nor zipfile reads AES: with Aes, 7-Zip alone tests the copy.
void ExpectOthersAccept(const std::string &Path, const std::string &What,
                        const std::string &Password = "", bool Aes = false)
{
    int status = 0;
    std::string out;
    if (!Aes) {
        const std::string password = Password.empty() ? "" : "-P '" + Password + "' ";
        out = RunProgram("unzip -tq " + password + "'" + Path + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << What << ": unzip: " << out;
    }
    const std::string password = Password.empty() ? "" : "'-p" + Password + "' ";
    out = RunProgram("7zz t " + password + "'" + Path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << What << ": 7zz: " << out;
    if (Aes)
        return;
    out = RunProgram("python3 -c \"import sys, zipfile\n"
                     "z = zipfile.ZipFile(sys.argv[1])\n"
                     "z.setpassword(sys.argv[2].encode())\n"
                     "sys.exit(1 if z.testzip() is not None else 0)\" '"
                         + Path + "' '" + Password + "' 2>&1",
                     &status);
    EXPECT_EQ(status, 0) << What << ": zipfile: " << out;
}

// Three entries, one of them deflated, plus what each case damages.
struct RepairCase
{
    const char *what;
    std::function<std::string(TZipBuilder &)> damage; // gives the damaged bytes
    std::vector<std::string> kept;
    std::vector<std::pair<std::string, TRepairDrop>> dropped;
};
std::ostream &operator<<(std::ostream &os, const RepairCase &c)
{
    return os << c.what;
}

const std::vector<std::string> kAll = {"a.txt", "docs/b.txt", "c.txt"};

const RepairCase kRepairs[] = {
    {"a central name length that misaligns the directory",
     [](TZipBuilder &b) {
         b[1].Central.NameLength = 13;
         return b.Build();
     },
     kAll,
     {}},
    {"a central extra length past the directory",
     [](TZipBuilder &b) {
         b[1].Central.ExtraLength = 0x4000;
         return b.Build();
     },
     kAll,
     {}},
    {"a wrong central directory offset",
     [](TZipBuilder &b) {
         b.End.CentralOffset = 7;
         return b.Build();
     },
     kAll,
     {}},
    {"an entry count of 0xFFFE",
     [](TZipBuilder &b) {
         b.End.DiskEntries = b.End.Entries = 0xFFFE;
         return b.Build();
     },
     kAll,
     {}},
    {"5 KB of junk in front, offsets not moved",
     [](TZipBuilder &b) { return std::string(5120, 'j') + b.Build(); },
     kAll,
     {}},
    {"a truncated last central record",
     [](TZipBuilder &b) {
         const std::string bytes = b.Build();
         return bytes.substr(0, b.EndAt - 6) + bytes.substr(b.EndAt);
     },
     kAll,
     {}},
    {"a flipped central signature",
     [](TZipBuilder &b) {
         b[1].Central.Signature = 0x02014B58;
         return b.Build();
     },
     kAll,
     {}},
    {"local CRC, sizes and name length that disagree",
     [](TZipBuilder &b) {
         b[0].Local.Crc = 1;
         b[1].Local.PackedSize = 3;
         b[1].Local.Size = 0;
         b[2].Local.Flags = 8; // no descriptor follows
         return b.Build();
     },
     kAll,
     {}},
    {"a bad disk number, a short ZIP64 field, an overrunning extra block",
     [](TZipBuilder &b) {
         b.End.Disk = 3;
         b[0].Extra(std::string("\x01\x00\x04\x00\x01\x02\x03\x04", 8));
         b[2].Extra(std::string("\x99\x99\x10\x00xy", 6));
         return b.Build();
     },
     kAll,
     {}},
    {"a streamed entry with its descriptor",
     [](TZipBuilder &b) {
         b[1].WithDescriptor();
         return b.Build();
     },
     kAll,
     {}},
    {"no central directory at all",
     [](TZipBuilder &b) {
         const std::string bytes = b.Build();
         return bytes.substr(0, b.CentralAt);
     },
     kAll,
     {}},
    {"data that match neither record, a missing local header",
     [](TZipBuilder &b) {
         b[0].Local.Signature = 0x04034B58;
         b[1].Local.Crc = b[1].Central.Crc = 0xBAD;
         return b.Build();
     },
     {"c.txt"},
     {{"a.txt", rdNoLocalHeader}, {"docs/b.txt", rdDataDamaged}}},
    {"a central record without its signature, its local header naming the entry otherwise",
     [](TZipBuilder &b) {
         b[1].Central.Signature = 0x02014B58;
         std::string bytes = b.Build();
         bytes[b[1].LocalAt + 30] = 'D'; // "Docs/b.txt" in the local header alone
         return bytes;
     },
     kAll,
     {}},
    {"deflate data followed by bytes the stream does not take",
     [](TZipBuilder &b) {
         b[1].Raw(b[1].Packed() + "trailing bytes");
         return b.Build();
     },
     kAll,
     {}},
    {"undecodable data behind a descriptor that claims more than the file holds",
     [](TZipBuilder &b) {
         b[1].WithDescriptor().Raw(std::string(40, '\xFF'));
         b[1].Central.Size = b[1].Descriptor.Size = 0;
         b[1].Central.Crc = b[1].Descriptor.Crc = 0;
         b[1].Descriptor.PackedSize = 100000;
         return b.Build();
     },
     {"a.txt", "c.txt"},
     {{"docs/b.txt", rdDataDamaged}}},
    {"a flag, a version, an extra block and a comment other readers refuse",
     [](TZipBuilder &b) {
         b[0].Flags(0x20); // "patched data"
         b[1].Local.VersionNeeded = b[1].Central.VersionNeeded = 56;
         b[2].Extra(std::string("\x09\x00\x04\x00\x10\x00\x00\x00", 8)); // OS/2 attributes
         b.Comment = "kept comment PK\x05\x06!";
         return b.Build();
     },
     kAll,
     {}},
    {"two central records sharing one local record",
     [](TZipBuilder &b) {
         b[2].Central.LocalOffset = b[1].LocalAt; // known after the first build
         return b.Build();
     },
     {"a.txt", "docs/b.txt"},
     {{"c.txt", rdOverlaps}}},
};

class RepairTest : public testing::TestWithParam<RepairCase>
{
};

TEST_P(RepairTest, RecoversEverySoundEntryInACopyOthersAccept)
{
    const RepairCase &c = GetParam();
    TZipBuilder b;
    b.Add("a.txt", "alpha alpha alpha");
    b.Add("docs/b.txt", std::string(3000, 'b') + "bravo").Method(8);
    b.Add("c.txt", "charlie");
    b.Comment = "kept comment";
    b.Build();
    const std::string bytes = c.damage(b);

    TZipArchive zip;
    OpenBytes(zip, bytes);
    ASSERT_TRUE(zip.IsZipFile());
    // No entry made up from a cut record: every name listed is a real one.
    for (int i = 0; i < zip.Entries().Count(); ++i)
        EXPECT_NE(std::find(kAll.begin(), kAll.end(), zip.Entries()[i]->ArchiveName()), kAll.end())
            << zip.Entries()[i]->ArchiveName();

    TTempDir dir;
    const std::string path = dir / "repaired.zip";
    EXPECT_EQ(RepairToFile(zip, path), c.dropped);

    TZipArchive repaired;
    repaired.Open(path);
    ASSERT_TRUE(repaired.IsZipFile());
    EXPECT_FALSE(repaired.HasDamagedEntries());
    std::map<std::string, std::string> expected;
    for (const std::string &name : c.kept)
        for (std::size_t i = 0; i < b.Count(); ++i)
            if (b[i].Name() == name)
                expected[name] = b[i].Data();
    EXPECT_EQ(Contents(repaired), expected);
    ExpectOthersAccept(path, c.what);
    // The entries keep their time: no timestamp of the copy's own stands in front of theirs.
    repaired.Entries()[0]->ExtractToFile(dir / "first");
    struct stat info = {};
    ASSERT_EQ(::stat((dir / "first").c_str(), &info), 0);
    EXPECT_GT(info.st_mtime, 1000000000) << "2004, as the DOS time says";
}
INSTANTIATE_TEST_SUITE_P(Repair, RepairTest, testing::ValuesIn(kRepairs));

// Entries of no content: one written with a deflate stream of no bytes is kept (written stored,
// as other readers refuse an empty deflate stream), one without its local header fails the test
// and is dropped, as is one whose two records claim bytes it does not hold.
TEST(Repair, EntriesOfNoContent)
{
    TZipBuilder b;
    b.Add("empty-deflated").Method(8).Raw("");
    b.Add("no-header").Local.Signature = 0x04034B58;
    TZipBuilder::TEntry &claims = b.Add("claims-bytes");
    claims.Central.Size = claims.Local.Size = 6;
    b.Add("kept.txt", "kept");
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    ASSERT_EQ(zip.Entries().Count(), 4);
    const bool sound[] = {true, false, false, true};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(zip.Entries()[i]->Test(), sound[i]) << zip.Entries()[i]->ArchiveName();

    TTempDir dir;
    const std::string path = dir / "repaired.zip";
    RepairToFile(zip, path);
    TZipArchive repaired;
    repaired.Open(path);
    ASSERT_TRUE(repaired.IsZipFile());
    EXPECT_FALSE(repaired.HasDamagedEntries());
    const std::map<std::string, std::string> expected = {{"empty-deflated", ""},
                                                         {"kept.txt", "kept"}};
    EXPECT_EQ(Contents(repaired), expected);
    ExpectOthersAccept(path, "entries of no content");
}

// An encrypted entry whose local header claims fewer bytes than its central record goes across
// with the central record's size, which ends exactly at the next header: the entries behind it
// stay where the copy's directory says they are.
TEST(Repair, EncryptedEntryCopiedAsItStandsLeavesTheNextInPlace)
{
    TZipBuilder b;
    b.Add("secret.bin", "stands in for encrypted bytes").Flags(1).Local.PackedSize = 5;
    b.Add("after.txt", "after");
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    TMemoryStream out;
    zip.RepairToStream(out);
    TZipArchive copy;
    OpenBytes(copy, out.Bytes());
    ASSERT_EQ(copy.Entries().Count(), 2);
    EXPECT_FALSE(copy.HasDamagedEntries());
    TMemoryStream after;
    copy.Entries()[1]->ExtractToStream(after);
    EXPECT_EQ(after.Bytes(), "after");
}

// Encrypted entries, which repair cannot test without their password: their bytes go across as
// they stand under records written afresh when where they end and what they are is certain, and
// are dropped otherwise. The copy is read back with the password here and by the others.
const std::string kSecret = "the secret text, carried over as it stands";

TZipBuilder::TEntry &AddZipCrypto(TZipBuilder &b, std::uint16_t Flags = kFlagEncrypted)
{
    TZipCryptoEncrypter encrypter(
        TPassword("pw"), ZipCryptoCheckByte(Flags, Crc32Of(kSecret), TZipBuilder::kDefaultDosTime));
    std::string data = kSecret;
    encrypter.Encrypt(reinterpret_cast<unsigned char *>(data.data()), data.size());
    TZipBuilder::TEntry &e = b.Add("secret.txt", kSecret).Raw(encrypter.Header() + data);
    e.Flags(Flags & ~kFlagDataDescriptor);
    if (Flags & kFlagDataDescriptor)
        e.WithDescriptor();
    return e;
}

// AE-1, which keeps the CRC.
TZipBuilder::TEntry &AddAes(TZipBuilder &b)
{
    TAesEncrypter encrypter(TPassword("pw"), as256);
    std::string data = kSecret;
    encrypter.Encrypt(reinterpret_cast<unsigned char *>(data.data()), data.size());
    return b.Add("secret.txt", kSecret)
        .Method(kAesMethod)
        .Flags(kFlagEncrypted)
        .Raw(encrypter.Header() + data + encrypter.Trailer());
}

struct EncryptedCase
{
    const char *what;
    std::function<std::string(TZipBuilder &)> make; // gives the damaged bytes
    std::vector<std::pair<std::string, TRepairDrop>> dropped;
    bool aes = false;
};
std::ostream &operator<<(std::ostream &os, const EncryptedCase &c)
{
    return os << c.what;
}

const EncryptedCase kEncrypted[] = {
    {"a central record that claims a descriptor its local header lacks",
     [](TZipBuilder &b) {
         b.Add("first.txt", "first");
         AddZipCrypto(b).Central.Flags = kFlagEncrypted | kFlagDataDescriptor;
         b.Add("after.txt", "after");
         return b.Build();
     },
     {}},
    {"a data descriptor, the check byte taken from the time",
     [](TZipBuilder &b) {
         b.Add("first.txt", "first");
         AddZipCrypto(b, kFlagEncrypted | kFlagDataDescriptor);
         b.Add("after.txt", "after");
         return b.Build();
     },
     {}},
    // The check byte is the time's high byte: the time stays, and a date that does not read
    // gives way to the central record's.
    {"a data descriptor, a local date that names no day",
     [](TZipBuilder &b) {
         b.Add("first.txt", "first");
         AddZipCrypto(b, kFlagEncrypted | kFlagDataDescriptor).Local.Date = 0x35C1; // month 14
         b.Add("after.txt", "after");
         return b.Build();
     },
     {}},
    {"a data descriptor, a local time that names no hour",
     [](TZipBuilder &b) {
         b.Add("first.txt", "first");
         AddZipCrypto(b, kFlagEncrypted | kFlagDataDescriptor).Local.Time = 0xC062; // 24:03
         b.Add("after.txt", "after");
         return b.Build();
     },
     {{"secret.txt", rdRecordsDisagree}}},
    {"an AES entry whose central record lost its AES field",
     [](TZipBuilder &b) {
         b.Add("first.txt", "first");
         AddAes(b).LocalExtra(AesExtraField({avAE1, as256, 0}));
         b.Add("after.txt", "after");
         return b.Build();
     },
     {},
     true},
    {"sizes that run into the next entry's header",
     [](TZipBuilder &b) {
         b.Add("first.txt", "first");
         TZipBuilder::TEntry &e = AddZipCrypto(b);
         e.Local.PackedSize = e.Central.PackedSize = kSecret.size() + 12 + 4;
         b.Add("after.txt", "after");
         return b.Build();
     },
     {{"secret.txt", rdOverlaps}}},
    {"sizes that run into the central directory",
     [](TZipBuilder &b) {
         b.Add("first.txt", "first");
         b.Add("after.txt", "after");
         TZipBuilder::TEntry &e = AddZipCrypto(b);
         e.Local.PackedSize = e.Central.PackedSize = kSecret.size() + 12 + 4;
         return b.Build();
     },
     {{"secret.txt", rdIntoDirectory}}},
    {"no central directory, a local size past the end of the file",
     [](TZipBuilder &b) {
         b.Add("first.txt", "first");
         b.Add("after.txt", "after");
         AddZipCrypto(b).Local.PackedSize = kSecret.size() + 12 + 100;
         const std::string bytes = b.Build();
         return bytes.substr(0, b.CentralAt);
     },
     {{"secret.txt", rdPastEnd}}},
    {"records that disagree on the CRC",
     [](TZipBuilder &b) {
         b.Add("first.txt", "first");
         AddZipCrypto(b).Central.Crc = 1;
         b.Add("after.txt", "after");
         return b.Build();
     },
     {{"secret.txt", rdRecordsDisagree}}},
    // AE-2 stores no CRC: what stands in its place is no claim on the bytes.
    {"AE-2 with a CRC in the central record alone",
     [](TZipBuilder &b) {
         b.Add("first.txt", "first");
         TZipBuilder::TEntry &e = AddAes(b).Extra(AesExtraField({avAE2, as256, 0}));
         e.Local.Crc = 0;
         e.Central.Crc = 0x1234ABCD;
         b.Add("after.txt", "after");
         return b.Build();
     },
     {},
     true},
};

class RepairEncryptedTest : public testing::TestWithParam<EncryptedCase>
{
};

TEST_P(RepairEncryptedTest, CarriesOverOnlyBytesItCanPlace)
{
    const EncryptedCase &c = GetParam();
    TZipBuilder b;
    const std::string bytes = c.make(b);
    TZipArchive zip;
    OpenBytes(zip, bytes);
    ASSERT_TRUE(zip.IsZipFile());
    TTempDir dir;
    const std::string path = dir / "repaired.zip";
    EXPECT_EQ(RepairToFile(zip, path), c.dropped);

    TZipArchive repaired;
    repaired.OnPassword = [](TZipArchive *, const std::string &, TPassword &Password, bool &) {
        Password = TPassword("pw");
    };
    repaired.Open(path);
    ASSERT_TRUE(repaired.IsZipFile());
    EXPECT_FALSE(repaired.HasDamagedEntries());
    std::map<std::string, std::string> expected;
    for (std::size_t i = 0; i < b.Count(); ++i)
        if (std::find_if(c.dropped.begin(), c.dropped.end(),
                         [&](const auto &d) { return d.first == b[i].Name(); })
            == c.dropped.end())
            expected[b[i].Name()] = b[i].Data();
    EXPECT_EQ(Contents(repaired), expected);
    ExpectOthersAccept(path, c.what, "pw", c.aes);
}
INSTANTIATE_TEST_SUITE_P(Repair, RepairEncryptedTest, testing::ValuesIn(kEncrypted));

// One central size 1000 bytes too big, with the true end of the data in the entry's own local
// record: that entry is the damaged one, and the entries its claim runs over test sound, extract
// and survive the repair. Its own data, placed by its local record, test sound and are kept too.
struct LyingSizeCase
{
    const char *what;
    void (*write)(TZipBuilder::TEntry &Entry);
};
std::ostream &operator<<(std::ostream &os, const LyingSizeCase &c)
{
    return os << c.what;
}
const LyingSizeCase kLyingSizes[] = {
    {"a descriptor with its signature", [](TZipBuilder::TEntry &e) { e.WithDescriptor(); }},
    {"a descriptor without its signature", [](TZipBuilder::TEntry &e) { e.WithDescriptor(false); }},
    {"sizes in the local header", [](TZipBuilder::TEntry &) {}},
};

class LyingSizeTest : public testing::TestWithParam<LyingSizeCase>
{
};

TEST_P(LyingSizeTest, DamagesOnlyTheEntryThatClaimsTooMuch)
{
    constexpr std::size_t kLiar = 2;
    TZipBuilder b;
    for (int i = 0; i < 10; ++i)
        GetParam().write(
            b.Add("f" + std::to_string(i) + ".txt", Letters(60, static_cast<std::uint32_t>(i)))
                .Method(8));
    b.Build();
    b[kLiar].Central.PackedSize = b[kLiar].Packed().size() + 1000;
    const std::string bytes = b.Build();
    ASSERT_LT(b[kLiar].DataAt + b[kLiar].Packed().size() + 1000, bytes.size());
    ASSERT_GT(b[kLiar].DataAt + b[kLiar].Packed().size() + 1000, b[9].LocalAt);

    TZipArchive zip;
    OpenBytes(zip, bytes);
    ASSERT_EQ(zip.Entries().Count(), 10);
    EXPECT_TRUE(zip.HasDamagedEntries());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(zip.Entries()[i]->Test(), i != static_cast<int>(kLiar)) << i;

    TTempDir dir;
    // The run names the entry that claims too much, and it alone.
    std::filesystem::create_directory(dir / "out");
    try {
        zip.ExtractAll(dir / "out");
        ADD_FAILURE() << "no entry left out";
    } catch (const EZipError &e) {
        ASSERT_EQ(e.Items.size(), 1u) << e.what();
        EXPECT_EQ(e.Items[0].Name, b[kLiar].Name());
    }
    for (std::size_t i = 0; i < b.Count(); ++i) {
        if (i != kLiar) {
            EXPECT_EQ(ReadFileBytes(dir / ("out/" + b[i].Name())), b[i].Data()) << i;
        }
    }

    const std::string path = dir / "repaired.zip";
    EXPECT_EQ(RepairToFile(zip, path), (std::vector<std::pair<std::string, TRepairDrop>>{}));
    TZipArchive repaired;
    repaired.Open(path);
    ASSERT_TRUE(repaired.IsZipFile());
    EXPECT_FALSE(repaired.HasDamagedEntries());
    std::map<std::string, std::string> expected;
    for (std::size_t i = 0; i < b.Count(); ++i)
        expected[b[i].Name()] = b[i].Data();
    EXPECT_EQ(Contents(repaired), expected);
    ExpectOthersAccept(path, GetParam().what);
}
INSTANTIATE_TEST_SUITE_P(Repair, LyingSizeTest, testing::ValuesIn(kLyingSizes));

// A count that wrapped at 65,536 or is one short leaves no record out, and marks the archive.
TEST(ReadCentralDirectory, RecordsBeyondTheCountAreRead)
{
    struct TCount
    {
        std::size_t records, count;
    };
    for (const TCount c : {TCount{3, 2}, TCount{70000, 70000 % 65536}}) {
        TZipBuilder b;
        for (std::size_t i = 0; i < c.records; ++i)
            b.Add(std::to_string(i), "");
        b.End.DiskEntries = b.End.Entries = c.count;
        TZipArchive zip;
        OpenBytes(zip, b.Build());
        ASSERT_TRUE(zip.IsZipFile());
        EXPECT_EQ(static_cast<std::size_t>(zip.Entries().Count()), c.records);
        EXPECT_TRUE(zip.HasDamagedEntries()) << c.records;
    }
}

// A deflated entry whose sizes say 0 is inflated by Test all the same.
TEST(Test, InflatesAnEntryThatClaimsNoBytes)
{
    TZipBuilder b;
    TZipBuilder::TEntry &e = b.Add("empty.txt", "").Method(8).Raw(RawDeflate("hidden data"));
    e.Central.Crc = e.Local.Crc = 0;
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    ASSERT_EQ(zip.Entries().Count(), 1);
    EXPECT_FALSE(zip.Entries()[0]->Test());
}

// Runs Body in a child limited to Seconds of CPU time and the current address space plus
// ExtraMiB; the child's exit code (0 for success, 100+ for a limit) is returned.
int RunLimited(int Seconds, std::size_t ExtraMiB, const std::function<int()> &Body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const rlim_t memory = static_cast<rlim_t>(VirtualSizeKiB() * 1024 + (ExtraMiB << 20));
        const rlimit address{memory, memory};
        const rlimit cpu{static_cast<rlim_t>(Seconds), static_cast<rlim_t>(Seconds)};
        int code = 100;
        if (::setrlimit(RLIMIT_AS, &address) == 0 && ::setrlimit(RLIMIT_CPU, &cpu) == 0) {
            try {
                code = Body();
            } catch (...) {
                code = 101;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

TEST(Bounds, HostileArchivesCostWhatTheirSizeJustifies)
{
    TTempDir dir;
    // 1,000 central records pointing at one local record that inflates to 64 MiB.
    {
        TZipBuilder b;
        b.Add("bomb", std::string(64 << 20, '\0')).Method(8);
        for (int i = 1; i < 1000; ++i)
            b.Add("bomb" + std::to_string(i), "");
        b.Build();
        for (std::size_t i = 1; i < b.Count(); ++i) {
            b[i].Central = b[0].Central;
            b[i].Central.LocalOffset = b[0].LocalAt;
        }
        WriteFileBytes(dir / "overlap.zip", b.Build());
    }
    // One local header with a 65,535-byte name and extra field, shared by 8,000 records.
    {
        TZipBuilder b;
        b.Add(std::string(65535, 'n'), "x").Extra(std::string(65535, '\0'));
        for (int i = 1; i < 8000; ++i)
            b.Add(std::to_string(i), "x");
        b.Build();
        for (std::size_t i = 1; i < b.Count(); ++i)
            b[i].Central.LocalOffset = b[0].LocalAt;
        WriteFileBytes(dir / "shared.zip", b.Build());
    }
    // No central directory, one streamed entry that inflates to 256 MiB.
    {
        TZipBuilder b;
        b.Add("streamed", std::string(256 << 20, '\0')).Method(8).WithDescriptor();
        const std::string bytes = b.Build();
        WriteFileBytes(dir / "streamed.zip", bytes.substr(0, b.CentralAt));
    }

    EXPECT_EQ(RunLimited(5, 64,
                         [&] {
                             TZipArchive zip;
                             zip.Open(dir / "overlap.zip");
                             std::int64_t written = 0;
                             int sound = 0;
                             for (int i = 0; i < zip.Entries().Count(); ++i) {
                                 TZipEntry &entry = *zip.Entries()[i];
                                 sound += entry.Test();
                                 try {
                                     TFileStream sink("/dev/null", fmOpenReadWrite);
                                     entry.ExtractToStream(sink);
                                     written += sink.Position();
                                 } catch (const EZipError &) {
                                 }
                             }
                             return zip.HasDamagedEntries() && sound == 1 && written == (64 << 20)
                                        ? 0
                                        : 1;
                         }),
              0)
        << "overlapping entries";
    EXPECT_EQ(RunLimited(5, 48,
                         [&] {
                             TZipArchive zip;
                             zip.Open(dir / "shared.zip");
                             zip.FileNames();
                             return zip.Entries().Count() == 8000 && zip.HasDamagedEntries() ? 0
                                                                                             : 1;
                         }),
              0)
        << "shared local header";
    EXPECT_EQ(RunLimited(1, 64,
                         [&] {
                             TZipArchive zip;
                             zip.Open(dir / "streamed.zip");
                             return zip.Entries().Count() == 1 ? 0 : 1;
                         }),
              0)
        << "streamed entry without a central directory";
}

} // namespace
