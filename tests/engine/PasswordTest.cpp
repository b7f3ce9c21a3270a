// Encrypted entries through the archive: extracting and testing what zip, 7zz and bsdtar
// encrypt at test time, the password event, adding with a password, and the edits that copy
// encrypted entries without reading them.
#include "ExtractSupport.h"
#include "TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Gives at least 70000 bytes, the same for the same seed, mixing text that compresses well with
// noise that hardly does. The first 500 noise bytes follow the first line, so even the compressed
// form is several hundred bytes long.
std::string Sample(int Seed)
{
    std::string data;
    std::uint32_t x = static_cast<std::uint32_t>(Seed);
    for (int i = 0; data.size() < 70000; ++i) {
        data += "riga " + std::to_string(i) + " del file numero " + std::to_string(Seed) + "\n";
        if (i % 40 == 0)
            for (int j = 0; j < 500; ++j) {
                x = x * 1103515245 + 12345;
                // The top byte is taken because the low bits of such a generator repeat after
                // short periods. The unsigned multiplication wraps by definition.
                data.push_back(static_cast<char>(x >> 24));
            }
    }
    return data;
}

// Answers the password event from a list (an empty answer cancels) and records the entries
// each question named.
struct TPasswordScript
{
    explicit TPasswordScript(std::vector<std::string> Given)
        : Answers(std::move(Given))
    {}
    std::vector<std::string> Answers;
    std::vector<std::string> Asked;
    void Attach(TZipArchive &Zip)
    {
        // The handler holds a pointer to this script, so the script must stay alive and in place
        // for as long as the archive may ask.
        Zip.OnPassword = [this](TZipArchive *, const std::string &EntryName, TPassword &Password,
                                bool &Cancel) {
            Asked.push_back(EntryName);
            // The question is recorded first, so the first one reads Answers[0]. Once the list is
            // used up the answer is empty and cancels, which ends an unexpected round of questions
            // instead of repeating it forever.
            const std::string answer =
                Asked.size() <= Answers.size() ? Answers[Asked.size() - 1] : std::string();
            Cancel = answer.empty();
            Password = TPassword(answer);
        };
    }
};

struct ToolCase
{
    const char *Command; // run in a folder holding a.txt and b.txt; writes z.zip, password pw
};
std::ostream &operator<<(std::ostream &os, const ToolCase &c)
{
    return os << c.Command;
}

// Covers ZipCrypto and AES with 128 and 256 bit keys, over compressed data and, through -0 and
// -mx0, over data that is only stored.
constexpr ToolCase kTools[] = {
    {"zip -q -P pw z.zip a.txt b.txt"},
    {"zip -q -0 -P pw z.zip a.txt b.txt"},
    {"7zz a -tzip -bso0 -bsp0 -ppw -mem=ZipCrypto z.zip a.txt b.txt"},
    {"7zz a -tzip -bso0 -bsp0 -ppw -mem=AES256 z.zip a.txt b.txt"},
    {"7zz a -tzip -bso0 -bsp0 -ppw -mem=AES128 -mx0 z.zip a.txt b.txt"},
    {"bsdtar --format zip --options zip:encryption=aes256 --passphrase pw -cf z.zip a.txt b.txt"},
    {"bsdtar --format zip --options zip:encryption=zipcrypt --passphrase pw -cf z.zip a.txt b.txt"},
};

class PasswordToolTest : public testing::TestWithParam<ToolCase>
{
protected:
    void SetUp() override
    {
        WriteFileBytes(Dir / "a.txt", A);
        WriteFileBytes(Dir / "b.txt", B);
        Archive = Dir / "z.zip";
        // The tests below want "wrong" refused at once.
        for (int attempt = 0; attempt < 16; ++attempt) {
            // zip and 7zz update an archive that exists, so the old one has to go before a new
            // attempt.
            std::filesystem::remove(Archive);
            int status = -1;
            RunProgram("cd '" + Dir.Path() + "' && " + GetParam().Command + " 2>&1", &status);
            ASSERT_EQ(status, 0) << GetParam().Command;
            // ZipCrypto checks a password against a single byte, so about one wrong password in
            // 256 gets past it. Each attempt encrypts afresh, and the loop stops at the first
            // archive that turns "wrong" away.
            if (CheckByteRefuses(Archive, "a.txt", "wrong"))
                break;
        }
    }
    TTempDir Dir;
    // Different seeds give different contents, so mixing up the two entries would show.
    const std::string A = Sample(1), B = Sample(2);
    std::string Archive;
};

TEST_P(PasswordToolTest, ExtractsWithTheRightPasswordAndTestsAsTold)
{
    TZipArchive zip;
    zip.Open(Archive);
    ASSERT_EQ(zip.Entries().Count(), 2);
    EXPECT_TRUE(zip.Entries()[0]->Encrypted());

    // No password: neither entry is verified, and nothing is extracted.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(zip.Entries()[i]->Verify(), trNotVerified);
    const std::string out = Dir / "out";
    std::filesystem::create_directory(out);
    // With no handler attached there is nobody to ask, so the entries are reported as skipped.
    EXPECT_THROW(zip.ExtractAll(out), EPasswordSkipped);
    EXPECT_FALSE(std::filesystem::exists(out + "/a.txt"));

    // A wrong password is asked for again; the right one then opens both entries.
    TPasswordScript script{{"wrong", "pw"}};
    script.Attach(zip);
    zip.ExtractAll(out);
    // Both questions name a.txt: "wrong" fails, "pw" opens it, and b.txt is then opened with the
    // same password without a question.
    EXPECT_EQ(script.Asked, (std::vector<std::string>{"a.txt", "a.txt"}));
    EXPECT_TRUE(ReadFileBytes(out + "/a.txt") == A);
    EXPECT_TRUE(ReadFileBytes(out + "/b.txt") == B);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(zip.Entries()[i]->Verify(), trSound);
    EXPECT_EQ(script.Asked.size(), 2u) << "the good password is kept for the archive";

    // Closing forgets it.
    zip.Close();
    zip.Open(Archive);
    // The script is still attached but both its answers are spent, so the entry could only be
    // verified with a password that survived Close.
    EXPECT_EQ(zip.Entries()[0]->Verify(false), trNotVerified);
}

TEST_P(PasswordToolTest, ChangedDataAreAnErrorAndLeaveNoFile)
{
    std::string bytes = ReadFileBytes(Archive);
    TZipArchive probe;
    probe.Open(Archive);
    // The local header has 30 fixed bytes and "a.txt" adds 5; the rest moves on into what follows
    // the name. Sample's incompressible bytes keep the entry long enough for this offset to stay
    // inside it.
    const std::size_t at = probe.Entries()[0]->LocalHeaderOffset() + 30 + 5 + 200 + 16;
    probe.Close();
    // Flipping one bit guarantees a changed byte, whatever its value was.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    WriteFileBytes(Archive, bytes);

    TZipArchive zip;
    zip.Open(Archive);
    TPasswordScript script{{"pw"}};
    script.Attach(zip);
    const std::string out = Dir / "out";
    std::filesystem::create_directory(out);
    EXPECT_THROW(zip.ExtractToFile(*zip.Entries()[0], out + "/a.txt"), EZipError);
    // The failure may show only after output has begun, so a partly written file must be gone as
    // well.
    EXPECT_FALSE(std::filesystem::exists(out + "/a.txt"));
    EXPECT_EQ(zip.Entries()[0]->Verify(), trDamaged);
    // The damage stays within its entry. The script holds one answer, so this result also relies
    // on the password kept from the extraction.
    EXPECT_EQ(zip.Entries()[1]->Verify(), trSound);
}

INSTANTIATE_TEST_SUITE_P(Password, PasswordToolTest, testing::ValuesIn(kTools));

// The password flow over one archive with a.txt and b.txt under "uno" and c.txt under "due":
// which entries are asked for and which come out.
struct FlowCase
{
    const char *Name;
    std::vector<std::string> Answers; // "" cancels
    // One name per question, repeats included: a name that appears twice had a wrong answer first.
    std::vector<std::string> Asked;
    std::vector<std::string> Extracted;
    std::vector<std::string> Skipped;
};
std::ostream &operator<<(std::ostream &os, const FlowCase &c)
{
    return os << c.Name;
}

// In "cancel the first", a.txt is skipped, b.txt is asked for and opened with "uno", and c.txt,
// which "uno" does not open, is asked for and gets "due". A cancel therefore covers one entry and
// not the others under the same password.
const FlowCase kFlows[] = {
    {"right then the other", {"uno", "due"}, {"a.txt", "c.txt"}, {"a.txt", "b.txt", "c.txt"}, {}},
    {"wrong then right",
     {"x", "uno", "y", "due"},
     {"a.txt", "a.txt", "c.txt", "c.txt"},
     {"a.txt", "b.txt", "c.txt"},
     {}},
    {"cancel the first",
     {"", "uno", "due"},
     {"a.txt", "b.txt", "c.txt"},
     {"b.txt", "c.txt"},
     {"a.txt"}},
    {"cancel the second password", {"uno", ""}, {"a.txt", "c.txt"}, {"a.txt", "b.txt"}, {"c.txt"}},
    {"cancel everything",
     {"", "", ""},
     {"a.txt", "b.txt", "c.txt"},
     {},
     {"a.txt", "b.txt", "c.txt"}},
};

class PasswordFlowTest : public testing::TestWithParam<FlowCase>
{
};

TEST_P(PasswordFlowTest, AsksOncePerPasswordAndGoesOnPastACancel)
{
    TTempDir dir;
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        WriteFileBytes(dir / name, std::string("contenuto di ") + name);
    // The wrong answers ("x" for a.txt, "y" for c.txt) are refused at once, and so is "uno",
    // which c.txt is tried with before it is asked for.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::remove(dir / "z.zip");
        int status = -1;
        // Two runs are needed because each 7zz command has one password; the second adds c.txt to
        // the archive made by the first.
        RunProgram("cd '" + dir.Path()
                       + "' && 7zz a -tzip -bso0 -bsp0 -puno -mem=AES256 z.zip a.txt b.txt"
                         " && 7zz a -tzip -bso0 -bsp0 -pdue -mem=ZipCrypto z.zip c.txt 2>&1",
                   &status);
        ASSERT_EQ(status, 0);
        // If either password got past the check byte of c.txt, the failure would come later, as
        // bad data, and the expected list of questions would no longer hold.
        if (CheckByteRefuses(dir / "z.zip", "c.txt", "y")
            && CheckByteRefuses(dir / "z.zip", "c.txt", "uno"))
            break;
    }

    const FlowCase &c = GetParam();
    TZipArchive zip;
    zip.Open(dir / "z.zip");
    TPasswordScript script{c.Answers};
    script.Attach(zip);
    const std::string out = dir / "out";
    std::filesystem::create_directory(out);
    std::vector<std::string> skipped;
    try {
        zip.ExtractAll(out);
    } catch (const EPasswordSkipped &e) {
        // Reached only when something was skipped; otherwise the list stays empty, as the rows
        // with no skipped entries expect. The entries that could be opened have been extracted by
        // then.
        skipped = e.Names;
    }
    EXPECT_EQ(script.Asked, c.Asked);
    EXPECT_EQ(skipped, c.Skipped);
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
        const bool wanted = std::count(c.Extracted.begin(), c.Extracted.end(), name) != 0;
        // Checked both ways: a skipped entry must not leave even an empty file.
        EXPECT_EQ(std::filesystem::exists(out + "/" + name), wanted) << name;
        if (wanted) {
            EXPECT_EQ(ReadFileBytes(out + "/" + name), std::string("contenuto di ") + name);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Password, PasswordFlowTest, testing::ValuesIn(kFlows));

struct WriteCase
{
    TEncryptionKind Kind;
    TZipSaveMethod Save;
};
std::ostream &operator<<(std::ostream &os, const WriteCase &c)
{
    return os << (c.Kind == ekAes ? "aes" : "zipcrypto")
              << (c.Save == FastSave ? "-fast" : "-rebuild");
}

class PasswordWriteTest : public testing::TestWithParam<WriteCase>
{
};

// What is added with a password is read by 7zz and bsdtar with it and by neither without it;
// AES entries carry method 99, the 0x9901 field and version 5.1. An entry too big to be
// compressed in memory is encrypted in its temporary file.
TEST_P(PasswordWriteTest, OtherToolsNeedThePassword)
{
    TTempDir dir;
    const std::string path = dir / "w.zip";
    {
        // The inner scope closes the stream before the archive is opened again by its path.
        TFileStream file(path, fmCreate);
        TZipArchive::CreateZip(file);
    }
    const std::string plain = Sample(3);
    TZipArchive zip;
    zip.Open(path);
    zip.SetSaveMethod(GetParam().Save);
    // The password applies to entries added from here until ClearPassword, so one archive ends up
    // with encrypted and plain entries side by side.
    zip.SetPassword(TPassword("segreta"), GetParam().Kind);
    EXPECT_EQ(zip.AddEncryption(), GetParam().Kind);
    TMemoryStream data(plain);
    zip.Entries().AddStream("dir/p.txt", 0x20, data, Now());
    // 5 MiB of random bytes cannot shrink, so the packed form is as large as the input.
    const std::string big = RandomBytes(5u << 20, 7);
    TMemoryStream bigData(big);
    zip.Entries().AddStream("big.bin", 0x20, bigData, Now());
    zip.ClearPassword();
    TMemoryStream open(std::string("aperto"));
    zip.Entries().AddStream("q.txt", 0x20, open, Now());
    const int p = zip.Entries().IndexOf("dir/p.txt");
    ASSERT_GE(p, 0);
    const TCentralDirectoryFile &c = zip.Entries()[p]->CentralRecord;
    EXPECT_TRUE(zip.Entries()[p]->Encrypted());
    EXPECT_FALSE(zip.Entries()[zip.Entries().IndexOf("q.txt")]->Encrypted());
    // Adding "dir/p.txt" also created an entry for its folder, which has no data to encrypt.
    EXPECT_FALSE(zip.Entries()[zip.Entries().IndexOf("dir/")]->Encrypted());
    if (GetParam().Kind == ekAes) {
        EXPECT_EQ(c.CompressionMethod, kAesMethod);
        EXPECT_EQ(c.VersionNeededToExtract, 51);
        // The record's own method says only AES; the method that packed the data, 8 for deflate,
        // is kept in the extra field.
        EXPECT_EQ(ParseAesExtra(FindExtraField(c.ExtraField, kAesExtraTag)).RealMethod, 8);
        // The AE-2 form stores zero here, because a CRC of the plain data would reveal something
        // about it; an authentication code guards the data instead.
        EXPECT_EQ(c.Crc32, 0u);
    }
    zip.Close();

    const std::string quoted = "'" + path + "'";
    int status = -1;
    RunProgram("7zz t -psegreta " + quoted + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0) << "7zz t";
    // The entry goes to standard output and is compared byte for byte, so messages are sent
    // elsewhere.
    EXPECT_TRUE(
        RunProgram("bsdtar --passphrase segreta -xOf " + quoted + " dir/p.txt 2>/dev/null", &status)
        == plain);
    EXPECT_EQ(status, 0) << "bsdtar";
    RunProgram("7zz t -pnope " + quoted + " >/dev/null 2>&1", &status);
    EXPECT_NE(status, 0) << "7zz t without the password";
    EXPECT_FALSE(RunProgram("bsdtar --passphrase nope -xOf " + quoted + " dir/p.txt 2>/dev/null")
                 == plain);

    // And it reads back here.
    zip.Open(path);
    // One answer has to serve both encrypted entries; a second question would be cancelled.
    TPasswordScript script{{"segreta"}};
    script.Attach(zip);
    TMemoryStream back;
    zip.Entries()[zip.Entries().IndexOf("dir/p.txt")]->ExtractToStream(back);
    EXPECT_TRUE(back.Bytes() == plain);
    TMemoryStream bigBack;
    zip.Entries()[zip.Entries().IndexOf("big.bin")]->ExtractToStream(bigBack);
    EXPECT_TRUE(bigBack.Bytes() == big);
}

INSTANTIATE_TEST_SUITE_P(Password, PasswordWriteTest,
                         testing::Values(WriteCase{ekAes, FastSave}, WriteCase{ekAes, RebuildAll},
                                         WriteCase{ekZipCrypto, FastSave}));

// Renames, deletes, rebuilds, Save as and Repair move encrypted entries as they are, asking
// for nothing.
TEST(Password, EditsCopyEncryptedEntriesWithoutAsking)
{
    TTempDir dir;
    WriteFileBytes(dir / "a.txt", Sample(4));
    WriteFileBytes(dir / "b.txt", Sample(5));
    int status = -1;
    RunProgram("cd '" + dir.Path()
                   + "' && 7zz a -tzip -bso0 -bsp0 -ppw -mem=AES256 z.zip a.txt b.txt 2>&1",
               &status);
    ASSERT_EQ(status, 0);
    TZipArchive zip;
    zip.Open(dir / "z.zip");
    int asked = 0;
    zip.OnPassword = [&asked](TZipArchive *, const std::string &, TPassword &, bool &Cancel) {
        ++asked;
        Cancel = true;
    };
    // Gives the entry's bytes as they lie in the archive, still encrypted. It looks the name up on
    // each call because removing entries shifts the indexes.
    const auto packed = [&](const std::string &Name) {
        TMemoryStream data;
        zip.Entries()[zip.Entries().IndexOf(Name)]->GetCompressedData(data);
        return data.Bytes();
    };
    const std::string before = packed("b.txt");
    zip.Rename("b.txt", "c.txt");
    std::vector<int> first{0};
    // Index 0 is a.txt, the first file named to 7zz, so only the renamed entry remains.
    zip.Remove(first);
    zip.Rebuild();
    // Encrypting again would use a new random salt and change these bytes, so equality shows a
    // plain copy.
    EXPECT_TRUE(packed("c.txt") == before);
    TMemoryStream saved, repaired;
    zip.SaveToStream(saved);
    zip.RepairToStream(repaired);
    EXPECT_EQ(asked, 0);

    for (TMemoryStream *copy : {&saved, &repaired}) {
        WriteFileBytes(dir / "copy.zip", copy->Bytes());
        TZipArchive other;
        other.Open(dir / "copy.zip");
        TPasswordScript script{{"pw"}};
        script.Attach(other);
        ASSERT_EQ(other.Entries().Count(), 1);
        // Equal bytes are not enough: the copied headers must also still describe the encryption
        // correctly for the password to work.
        EXPECT_EQ(other.Entries()[0]->Verify(), trSound);
    }
}

// A ZipCrypto header written behind a data descriptor checks the password against the time, not
// the CRC: a repaired copy that dropped the descriptor flag would refuse the right password.
TEST(Password, RepairKeepsTheHeaderThatChecksThePassword)
{
    TTempDir dir;
    WriteFileBytes(dir / "a.txt", Sample(4));
    int status = -1;
    // Writing to standard output makes zip put the CRC and sizes behind the data. Errors are
    // discarded, not merged, since they would end up inside the archive.
    RunProgram("cd '" + dir.Path() + "' && zip -q -P pw - a.txt > z.zip 2>/dev/null", &status);
    ASSERT_EQ(status, 0);
    TZipArchive zip;
    zip.Open(dir / "z.zip");
    ASSERT_EQ(zip.Entries().Count(), 1);
    // Value 8 is the descriptor flag. Without it the archive would not exercise this case, so the
    // test stops here.
    ASSERT_NE(zip.Entries()[0]->CentralRecord.GeneralPurposeBitFlag & 8, 0);
    TMemoryStream repaired;
    zip.RepairToStream(repaired);
    WriteFileBytes(dir / "copy.zip", repaired.Bytes());
    TZipArchive copy;
    copy.Open(dir / "copy.zip");
    TPasswordScript script{{"pw"}};
    script.Attach(copy);
    ASSERT_EQ(copy.Entries().Count(), 1);
    EXPECT_EQ(copy.Entries()[0]->Verify(), trSound);
}

// Encrypted headers that lie get clear errors, not crashes or big allocations.
TEST(Password, HostileEncryptedEntriesAreErrors)
{
    struct Case
    {
        const char *Name;
        std::uint16_t Method;
        std::string Extra;
        std::string Data;
    };
    const std::string aes = AesExtraField({avAE2, as256, 8});
    std::string badStrength = aes;
    // The field is tag, size, version and vendor at two bytes each, then the strength at offset 8
    // and the real method from offset 9. Valid strengths are 1 to 3.
    badStrength[8] = 9;
    std::string otherMethod = aes;
    otherMethod[9] = 99; // the real method would be AES again
    // AES-256 needs a 16 byte salt and ZipCrypto a 12 byte header, so 10 and 5 bytes are too few.
    // The 40 byte rows are long enough for salt, check value and authentication code, which leaves
    // the extra field as their only defect.
    const Case cases[] = {
        {"no AES field", kAesMethod, "", std::string(40, 'x')},
        {"unknown key strength", kAesMethod, badStrength, std::string(40, 'x')},
        {"AES claiming AES", kAesMethod, otherMethod, std::string(40, 'x')},
        {"salt cut short", kAesMethod, aes, std::string(10, 'x')},
        {"ZipCrypto header cut short", 8, "", std::string(5, 'x')},
    };
    for (const Case &c : cases) {
        TZipBuilder b;
        auto &e = b.Add("e.txt").Method(c.Method).Raw(c.Data).Flags(kEncryptedFlag).Extra(c.Extra);
        // Both headers claim 2 GiB, so they agree with each other and a buffer sized from the
        // claim would be huge.
        e.Local.Size = e.Central.Size = 1u << 31;
        TZipArchive zip;
        OpenBytes(zip, b.Build());
        ASSERT_EQ(zip.Entries().Count(), 1) << c.Name;
        // The handler always supplies a password, so the errors below cannot come from a cancelled
        // question.
        zip.OnPassword = [](TZipArchive *, const std::string &, TPassword &Password, bool &) {
            Password = TPassword("pw");
        };
        TMemoryStream out;
        EXPECT_THROW(zip.Entries()[0]->ExtractToStream(out), EZipError) << c.Name;
        // The error has to come before any output is written.
        EXPECT_EQ(out.Size(), 0) << c.Name;
        EXPECT_EQ(zip.Entries()[0]->Verify(), trDamaged) << c.Name;
    }
}

} // namespace
