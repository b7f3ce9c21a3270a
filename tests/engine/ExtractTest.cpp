#include "EditSupport.h"
#include "ExtractSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kText = [] {
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "line " + std::to_string(i) + " of a text that deflate shortens well\n";
    return text;
}();

// One archive of one entry, damaged or odd in one way, and what extracting and testing it give.
struct ExtractCase
{
    const char *label;
    std::string (*make)();
    const char *extracted; // nullptr: extraction fails
    std::string expected;  // the bytes, or a part of the error message
    bool testResult;
};
std::ostream &operator<<(std::ostream &os, const ExtractCase &c)
{
    return os << c.label;
}

std::string OneDeflated(const std::string &Plain, const std::string &Raw, std::uint16_t Flags = 0)
{
    TZipBuilder b;
    b.Add("f.txt", Plain).Method(8).Raw(Raw).Flags(Flags);
    return b.Build();
}

const ExtractCase kExtractCases[] = {
    {"stored",
     [] {
         TZipBuilder b;
         b.Add("f.txt", "hello");
         return b.Build();
     },
     "bytes", "hello", true},
    {"deflated", [] { return OneDeflated(kText, RawDeflate(kText)); }, "bytes", kText, true},
    {"stored empty",
     [] {
         TZipBuilder b;
         b.Add("f.txt");
         return b.Build();
     },
     "bytes", "", true},
    {"deflated empty", [] { return OneDeflated("", RawDeflate("")); }, "bytes", "", true},
    {"method 98",
     [] {
         TZipBuilder b;
         b.Add("m98.bin", "xyz").Method(98);
         return b.Build();
     },
     nullptr, "Impossibile estrarre m98.bin: metodo di compressione PPMd non supportato", false},
    // Without a password an encrypted entry is left out, and it is not verified either.
    {"encrypted, no password", [] { return OneDeflated(kText, RawDeflate(kText), 1); }, nullptr,
     "Skipped \"f.txt\"", false},
    {"wrong CRC",
     [] {
         TZipBuilder b;
         b.Add("f.txt", kText).Method(8).Central.Crc = 0x12345678;
         return b.Build();
     },
     "bytes", kText, false},
    {"deflate data cut short",
     [] {
         const std::string raw = RawDeflate(kText);
         return OneDeflated(kText, raw.substr(0, raw.size() / 2));
     },
     "bytes", "", false},
    {"local header missing",
     [] {
         TZipBuilder b;
         b.Add("f.txt", "hello").Local.Signature = 0x04034B58;
         return b.Build();
     },
     "bytes", "", false},
    {"invalid deflate data", [] { return OneDeflated(kText, std::string(40, '\xFF')); }, nullptr,
     "Invalid", false},
    {"stored data shorter than claimed",
     [] {
         TZipBuilder b;
         b.Add("f.txt", "hello").Central.Size = 6;
         return b.Build();
     },
     nullptr, "Stream read error", false},
    {"stored, no data but a size claimed",
     [] {
         TZipBuilder b;
         b.Add("f.txt", "").Central.Size = 6;
         return b.Build();
     },
     "bytes", "", false}, // nothing is extracted, and the 6 bytes claimed fail the test
    // A small entry that would inflate to a megabyte gives the 1,000 bytes it claims and no more;
    // its stream does not end there, so it fails the test.
    {"zip bomb stops at the claimed size",
     [] {
         const std::string zeros(1 << 20, '\0');
         TZipBuilder b;
         b.Add("f.txt", zeros.substr(0, 1000)).Method(8).Raw(RawDeflate(zeros, 9));
         return b.Build();
     },
     "bytes", std::string(1000, '\0'), false},
};

class ExtractCases : public testing::TestWithParam<ExtractCase>
{
};

TEST_P(ExtractCases, ExtractAndTest)
{
    const ExtractCase &c = GetParam();
    TZipArchive zip;
    OpenBytes(zip, c.make());
    ASSERT_TRUE(zip.IsZipFile());
    TZipEntry &entry = *zip.Entries()[0];
    // The target already holds bytes: extraction appends, or leaves them alone.
    TMemoryStream target(std::string("PRE"));
    target.Seek(3);
    if (c.extracted) {
        entry.ExtractToStream(target);
        EXPECT_EQ(target.Bytes(), "PRE" + c.expected);
    } else {
        try {
            entry.ExtractToStream(target);
            ADD_FAILURE() << "no error";
        } catch (const std::exception &e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
        EXPECT_EQ(target.Bytes(), "PRE");
    }
    EXPECT_EQ(entry.Test(), c.testResult);
}

INSTANTIATE_TEST_SUITE_P(Entries, ExtractCases, testing::ValuesIn(kExtractCases));

// Entries up to 8 MiB are inflated whole, bigger ones in blocks: both ways must find the same
// damage, give the same bytes and leave the target alone where the data fall short.
struct DamageCase
{
    const char *label;
    void (*spoil)(TZipBuilder::TEntry &Entry, const std::string &Plain, const std::string &Raw);
    enum { kAll, kNothing, kAllButLast, kFirstHalf } extracted;
    bool sound;
};
std::ostream &operator<<(std::ostream &os, const DamageCase &c)
{
    return os << c.label;
}
const DamageCase kDamageCases[] = {
    {"sound", [](TZipBuilder::TEntry &, const std::string &, const std::string &) {},
     DamageCase::kAll, true},
    {"wrong CRC",
     [](TZipBuilder::TEntry &e, const std::string &, const std::string &) {
         e.Central.Crc = 0x12345678;
     },
     DamageCase::kAll, false},
    {"size claimed one byte more",
     [](TZipBuilder::TEntry &e, const std::string &Plain, const std::string &) {
         e.Central.Size = Plain.size() + 1;
     },
     DamageCase::kNothing, false},
    {"size claimed one byte less",
     [](TZipBuilder::TEntry &e, const std::string &Plain, const std::string &) {
         e.Central.Size = Plain.size() - 1;
     },
     DamageCase::kAllButLast, false},
    {"data cut short",
     [](TZipBuilder::TEntry &e, const std::string &, const std::string &Raw) {
         e.Raw(Raw.substr(0, Raw.size() / 2));
     },
     DamageCase::kNothing, false},
    // The stream makes more than the size, and the CRC is right for what the size keeps: only
    // the stream's end tells the entry is damaged.
    {"size and CRC of all but the last byte",
     [](TZipBuilder::TEntry &e, const std::string &Plain, const std::string &) {
         e.Central.Size = Plain.size() - 1;
         e.Central.Crc = Crc32Of(Plain.substr(0, Plain.size() - 1));
     },
     DamageCase::kAllButLast, false},
    {"size and CRC of the first half",
     [](TZipBuilder::TEntry &e, const std::string &Plain, const std::string &) {
         e.Central.Size = Plain.size() / 2;
         e.Central.Crc = Crc32Of(Plain.substr(0, Plain.size() / 2));
     },
     DamageCase::kFirstHalf, false},
    {"bytes after the stream's end",
     [](TZipBuilder::TEntry &e, const std::string &, const std::string &Raw) {
         e.Raw(Raw + "trailing bytes");
     },
     DamageCase::kAll, true},
};

class DeflateDamage : public testing::TestWithParam<std::tuple<DamageCase, std::size_t>>
{
};

TEST_P(DeflateDamage, WholeAndBlockwiseInflatingAgree)
{
    const auto &[c, size] = GetParam();
    static std::map<std::size_t, std::pair<std::string, std::string>> made;
    auto &[plain, raw] = made[size];
    if (plain.empty()) {
        while (plain.size() < size)
            plain += kText.substr(0, 977) + std::to_string(plain.size());
        plain.resize(size);
        raw = RawDeflate(plain, 1);
    }
    TZipBuilder b;
    c.spoil(b.Add("f.txt", plain).Method(8).Raw(raw), plain, raw);
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    TZipEntry &entry = *zip.Entries()[0];
    TMemoryStream target;
    entry.ExtractToStream(target);
    const std::string expected = c.extracted == DamageCase::kAll       ? plain
                                 : c.extracted == DamageCase::kNothing ? std::string()
                                 : c.extracted == DamageCase::kAllButLast
                                     ? plain.substr(0, size - 1)
                                     : plain.substr(0, size / 2);
    EXPECT_TRUE(target.Bytes() == expected) << target.Bytes().size() << " bytes";
    EXPECT_EQ(entry.Test(), c.sound);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DeflateDamage,
                         testing::Combine(testing::ValuesIn(kDamageCases),
                                          testing::Values(std::size_t{100000},
                                                          std::size_t{(8 << 20) + 100000})));

TEST(Extract, GetCompressedDataPutsTheZlibHeaderInFront)
{
    struct
    {
        std::uint16_t flags;
        unsigned char second;
    } kLevels[] = {{0, 0x9C}, {2, 0xDA}, {4, 0x5E}, {6, 0x01}};
    for (const auto &level : kLevels) {
        const std::string raw = RawDeflate(kText);
        TZipArchive zip;
        OpenBytes(zip, OneDeflated(kText, raw, level.flags));
        TMemoryStream out;
        EXPECT_EQ(zip.Entries()[0]->GetCompressedData(out),
                  static_cast<std::int64_t>(raw.size() + 2));
        EXPECT_EQ(out.Bytes(), std::string("\x78", 1) + static_cast<char>(level.second) + raw);
    }
}

TEST(Extract, ProgressFollowsBlocksOfTheSource)
{
    const std::string plain = RandomBytes(300000, 7); // does not shrink: five 64 KiB blocks
    const std::string raw = RawDeflate(plain);
    TZipArchive zip;
    OpenBytes(zip, OneDeflated(plain, raw));
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    zip.OnDecompressFile = [&](TZipArchive *Sender, std::int64_t Current, std::int64_t Total) {
        EXPECT_EQ(Sender, &zip);
        calls.emplace_back(Current, Total);
    };
    EXPECT_EQ(ExtractBytes(*zip.Entries()[0]), plain);
    ASSERT_EQ(calls.size(), (raw.size() + 2 + 65535) / 65536);
    EXPECT_EQ(calls.front().first, 0);
    EXPECT_EQ(calls.front().second, 300000);
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_GT(calls[i].first, calls[i - 1].first);
        EXPECT_LT(calls[i].first, 300000);
        EXPECT_EQ(calls[i].second, 300000);
    }

    calls.clear();
    TZipBuilder b;
    b.Add("stored.bin", plain);
    TZipArchive stored;
    OpenBytes(stored, b.Build());
    stored.OnDecompressFile = zip.OnDecompressFile;
    EXPECT_EQ(ExtractBytes(*stored.Entries()[0]), plain);
    EXPECT_TRUE(calls.empty());
}

mode_t ModeOf(const std::string &Path)
{
    struct stat st
    {
    };
    ::stat(Path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(ExtractFile, AppliesReadOnlyAndMakesFoldersAndKeepsWhatCameOfCutShortFiles)
{
    TTempDir dir;
    TZipBuilder b;
    b.Add("ro.txt", "read only").Attributes(0x23);
    b.Add("plain.txt", "plain");
    b.Add("docs/", "").Attributes(0x10);
    const std::string raw = RawDeflate(kText);
    b.Add("short.txt", kText).Method(8).Raw(raw.substr(0, raw.size() / 2));
    TZipArchive zip;
    OpenBytes(zip, b.Build());

    zip.ExtractToFile(*zip.Entries()[0], dir / "ro.txt");
    EXPECT_EQ(ReadFileBytes(dir / "ro.txt"), "read only");
    EXPECT_EQ(ModeOf(dir / "ro.txt") & 0222, 0u);
    zip.Entries()[1]->ExtractToFile(dir / "plain.txt");
    EXPECT_NE(ModeOf(dir / "plain.txt") & 0200, 0u);

    zip.SetApplyAtributes(false);
    zip.Entries()[0]->ExtractToFile(dir / "ro2.txt");
    EXPECT_NE(ModeOf(dir / "ro2.txt") & 0200, 0u);

    // A folder entry makes the folder with its parents, and again without complaint.
    for (int i = 0; i < 2; ++i)
        zip.Entries()[2]->ExtractToFile(dir / "x/y/docs");
    struct stat st
    {
    };
    EXPECT_EQ(::stat((dir / "x/y/docs").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // The bytes that came are kept, and the entry is reported.
    EXPECT_THROW(zip.Entries()[3]->ExtractToFile(dir / "short.txt"), EZipError);
    const std::string kept = ReadFileBytes(dir / "short.txt");
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), kText.size());
    EXPECT_EQ(kept, kText.substr(0, kept.size()));
}

// Three entries; a.txt and c.txt exist in the target already.
struct OverwriteCase
{
    const char *label;
    TOverwriteAction start;
    TOverwriteAction answer; // what the handler answers
    int questions;
    const char *a, *b, *c;
};
std::ostream &operator<<(std::ostream &os, const OverwriteCase &c)
{
    return os << c.label;
}

const OverwriteCase kOverwriteCases[] = {
    {"oaSkip, answered oaSkipAll", oaSkip, oaSkipAll, 1, "old", "new b", "old"},
    {"oaSkip, answered oaSkip", oaSkip, oaSkip, 2, "old", "new b", "old"},
    {"oaSkip, answered oaOverwrite", oaSkip, oaOverwrite, 2, "new a", "new b", "new c"},
    {"oaOverwriteAll asks nothing", oaOverwriteAll, oaSkip, 0, "new a", "new b", "new c"},
    {"oaSkipAll asks nothing", oaSkipAll, oaOverwrite, 0, "old", "new b", "old"},
};

class ExtractAllOverwrite : public testing::TestWithParam<OverwriteCase>
{
};

TEST_P(ExtractAllOverwrite, DecidesOncePerExistingFile)
{
    const OverwriteCase &c = GetParam();
    TTempDir dir;
    WriteFileBytes(dir / "a.txt", "old");
    WriteFileBytes(dir / "c.txt", "old");
    TZipBuilder b;
    b.Add("a.txt", "new a");
    b.Add("b.txt", "new b");
    b.Add("c.txt", "new c");
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    zip.SetOverwriteAction(c.start);
    std::vector<std::string> asked;
    zip.OnOverwriteFile = [&](TZipArchive *, std::string &FileName, TOverwriteAction &Action) {
        asked.push_back(FileName);
        EXPECT_EQ(Action, asked.size() == 1 ? c.start : c.answer);
        Action = c.answer;
    };
    zip.ExtractAll(dir.Path());
    EXPECT_EQ(static_cast<int>(asked.size()), c.questions);
    if (!asked.empty()) {
        EXPECT_EQ(asked[0], dir / "a.txt");
    }
    EXPECT_EQ(ReadFileBytes(dir / "a.txt"), c.a);
    EXPECT_EQ(ReadFileBytes(dir / "b.txt"), c.b);
    EXPECT_EQ(ReadFileBytes(dir / "c.txt"), c.c);
    EXPECT_EQ(zip.OverwriteAction(), c.start); // the engine never stores the answer
}

INSTANTIATE_TEST_SUITE_P(Actions, ExtractAllOverwrite, testing::ValuesIn(kOverwriteCases));

TEST(ExtractFile, HandlerMayChooseAnotherName)
{
    TTempDir dir;
    WriteFileBytes(dir / "a.txt", "old");
    TZipBuilder b;
    b.Add("a.txt", "new");
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    zip.OnOverwriteFile = [&](TZipArchive *, std::string &FileName, TOverwriteAction &Action) {
        FileName = dir / "renamed.txt";
        Action = oaOverwrite;
    };
    zip.ExtractToFile(*zip.Entries()[0], dir / "a.txt");
    EXPECT_EQ(ReadFileBytes(dir / "a.txt"), "old");
    EXPECT_EQ(ReadFileBytes(dir / "renamed.txt"), "new");
}

TEST(ExtractAll, BuildsTheTreeAndTakesANameEndingInASlashForAFolder)
{
    TTempDir dir;
    TZipBuilder b;
    b.Add("a/b/c.txt", "deep");
    b.Add("empty/", "").Attributes(0x10);
    b.Add("top.txt", "top");
    b.Add("notafolder/", ""); // a name like a folder, without the folder attribute
    b.Add("after.txt", "after");
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    zip.SetOverwriteAction(oaSkip);
    zip.ExtractAll(dir.Path());
    EXPECT_EQ(ReadFileBytes(dir / "a/b/c.txt"), "deep");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "empty"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "notafolder"));
    EXPECT_EQ(ReadFileBytes(dir / "top.txt"), "top");
    EXPECT_EQ(ReadFileBytes(dir / "after.txt"), "after");
}

TEST(ExtractAll, RefusesNamesLeadingOutsideAndGoesOnWithTheOthers)
{
    TTempDir dir;
    const std::string target = dir / "target";
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(dir / "outside");
    std::filesystem::create_directory_symlink(dir / "outside", target + "/link");
    WriteFileBytes(dir / "outside/victim.txt", "keep");
    std::filesystem::create_symlink(dir / "outside/victim.txt", target + "/victim.txt");

    TZipBuilder b;
    b.Add("../evil1.txt", "x");
    b.Add("sub/../../evil2.txt", "x");
    b.Add("..\\evil3.txt", "x");
    b.Add("good.txt", "good");
    b.Add("link/evil4.txt", "x");
    b.Add("victim.txt", "overwritten");
    b.Add("/abs/inside.txt", "inside");
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    zip.SetOverwriteAction(oaOverwriteAll);
    try {
        zip.ExtractAll(target);
        ADD_FAILURE() << "no error";
    } catch (const EZipError &e) {
        const std::string message = e.what();
        for (const char *name : {"../evil1.txt", "sub/../../evil2.txt", "..\\evil3.txt",
                                 "link/evil4.txt", "victim.txt"})
            EXPECT_NE(message.find(name), std::string::npos) << message;
        EXPECT_EQ(message.find("good.txt"), std::string::npos);
    }
    EXPECT_EQ(ReadFileBytes(target + "/good.txt"), "good");
    EXPECT_EQ(ReadFileBytes(target + "/abs/inside.txt"), "inside");
    EXPECT_EQ(ReadFileBytes(dir / "outside/victim.txt"), "keep");
    for (const char *name :
         {"evil1.txt", "evil2.txt", "evil3.txt", "outside/evil4.txt", "target/evil2.txt"})
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
}

// One entry, a.txt holding kText, whose data fail their check: a wrong CRC-32, a changed
// authentication code of AES data, changed ZipCrypto data.
enum TFailedCheck { fcCrc, fcAesCode, fcZipCrypto };
struct FailedCheckCase
{
    const char *label;
    TFailedCheck check;
};
std::ostream &operator<<(std::ostream &os, const FailedCheckCase &c)
{
    return os << c.label;
}
const FailedCheckCase kFailedChecks[] = {
    {"plain data, wrong CRC-32", fcCrc},
    {"AES, changed authentication code", fcAesCode},
    {"ZipCrypto, changed data", fcZipCrypto},
};

std::string FailingArchive(TFailedCheck Check)
{
    if (Check == fcCrc) {
        TZipBuilder b;
        b.Add("a.txt", kText).Method(8).Central.Crc = 1;
        return b.Build();
    }
    TTempDir dir;
    const std::string path = dir / "e.zip";
    TZipArchive zip;
    CreateAndOpen(zip, path);
    zip.SetPassword(TPassword("pw"), Check == fcAesCode ? ekAes : ekZipCrypto);
    AddText(zip, "a.txt", kText);
    const TZipEntry &entry = *zip.Entries()[0];
    const TLocalFile local = LocalHeaderOf(zip, entry);
    const std::size_t end = entry.LocalHeaderOffset() + 30 + local.FileName.size()
                            + local.ExtraField.size() + entry.CompressedSize();
    zip.Close();
    std::string bytes = ReadFileBytes(path);
    // The last byte of AES data is the authentication code's; ZipCrypto data are changed a
    // little before their end, after output has come.
    bytes[end - (Check == fcAesCode ? 1 : 4)] ^= 0x20;
    return bytes;
}

class FailedCheck : public testing::TestWithParam<FailedCheckCase>
{
};

// Data that fail their check never replace a file that stands at the name; of a new file, the
// plain bytes that came are kept, decrypted ones never. Nothing is left beside the name.
TEST_P(FailedCheck, NeverReplacesAFileAndKeepsOnlyPlainBytesOfANewOne)
{
    const std::string archive = FailingArchive(GetParam().check);
    const bool encrypted = GetParam().check != fcCrc;
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "a file stands at the name" : "a new file");
        TTempDir dir;
        if (existing)
            WriteFileBytes(dir / "a.txt", "old");
        TZipArchive zip;
        OpenBytes(zip, archive);
        zip.SetPassword(TPassword("pw"));
        zip.SetOverwriteAction(oaOverwriteAll);
        EXPECT_THROW(zip.ExtractAll(dir.Path()), EZipError);
        std::vector<std::string> names;
        for (const auto &item : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(item.path().filename().string());
        if (existing || !encrypted) {
            EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
            EXPECT_EQ(ReadFileBytes(dir / "a.txt"), existing ? "old" : kText);
        } else {
            EXPECT_TRUE(names.empty()) << names.front();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Checks, FailedCheck, testing::ValuesIn(kFailedChecks));

// Two entries that one name would bring to a single file: the first of them that may be written
// comes out, and the other is left out and named with its reason, whatever the overwrite rule.
struct OneFileCase
{
    const char *label;
    std::string first, second; // the names of the entries holding "first" and "second"
    const char *file;          // where the one that comes out lands
    bool secondLeftOut;
    TErrorCode reason;
};
std::ostream &operator<<(std::ostream &os, const OneFileCase &c)
{
    return os << c.label;
}
const std::string kNulName("a.txt\0.evil", 11);
const OneFileCase kOneFileCases[] = {
    {"one name twice", "a.txt", "a.txt", "a.txt", true, ecNameTwice},
    {"a backslash beside a slash", "d/b", "d\\b", "d/b", true, ecNameTwice},
    {"a dot segment", "d/b", "./d/./b", "d/b", true, ecNameTwice},
    {"a NUL byte before a real name", kNulName, "a.txt", "a.txt", false, ecNameHoldsNul},
    {"a NUL byte after a real name", "a.txt", kNulName, "a.txt", true, ecNameHoldsNul},
};

class OneFile : public testing::TestWithParam<OneFileCase>
{
};

TEST_P(OneFile, TheOtherEntryIsLeftOutAndNamed)
{
    const OneFileCase &c = GetParam();
    TZipBuilder b;
    b.Add(c.first, "first");
    b.Add(c.second, "second");
    const std::string archive = b.Build();
    for (const TOverwriteAction action : {oaSkipAll, oaOverwriteAll}) {
        SCOPED_TRACE(action == oaSkipAll ? "skip" : "overwrite");
        TTempDir dir;
        TZipArchive zip;
        OpenBytes(zip, archive);
        zip.SetOverwriteAction(action);
        try {
            zip.ExtractAll(dir.Path());
            ADD_FAILURE() << "nothing left out";
        } catch (const EZipError &e) {
            ASSERT_EQ(e.Code, ecCannotExtract);
            ASSERT_EQ(e.Items.size(), 1u);
            EXPECT_EQ(e.Items[0].Name, c.secondLeftOut ? c.second : c.first);
            EXPECT_EQ(e.Items[0].Reason.Code, c.reason);
        }
        EXPECT_EQ(ReadFileBytes(dir / c.file), c.secondLeftOut ? "first" : "second");
    }
}

INSTANTIATE_TEST_SUITE_P(Names, OneFile, testing::ValuesIn(kOneFileCases));

// A deflate stream of Blocks megabytes of zeros, made by repeating one fully flushed block run.
std::string ZerosDeflate(int Blocks)
{
    const std::string segment = RawDeflate(std::string(1 << 20, '\0'), 1, Z_FULL_FLUSH);
    std::string out;
    for (int i = 0; i < Blocks; ++i)
        out += segment;
    return out + std::string("\x03\x00", 2); // an empty final block
}

// Testing and extracting a 1 GiB entry takes a few blocks of memory, not the entry's size.
TEST(ExtractMemory, GigabyteEntryStaysUnder32MiB)
{
    TTempDir dir;
    constexpr int kBlocks = 1024;
    {
        uLong crc = crc32(0, nullptr, 0);
        const std::string zeros(1 << 20, '\0');
        for (int i = 0; i < kBlocks; ++i)
            crc = crc32_z(crc, reinterpret_cast<const Bytef *>(zeros.data()), zeros.size());
        TZipBuilder b;
        TZipBuilder::TEntry &big = b.Add("big.bin").Method(8).Raw(ZerosDeflate(kBlocks));
        big.Local.Crc = big.Central.Crc = crc;
        big.Local.Size = big.Central.Size = std::uint64_t(kBlocks) << 20;
        WriteFileBytes(dir / "big.zip", b.Build());
    } // the archive's bytes are freed before the child starts, so they do not count in its peak

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        {
            TZipArchive zip;
            zip.Open(dir / "big.zip");
            if (!zip.Entries()[0]->Test())
                code = 3;
            TFileStream sink("/dev/null", fmOpenReadWrite);
            zip.Entries()[0]->ExtractToStream(sink);
            if (sink.Position() != std::int64_t(kBlocks) << 20)
                code = 4;
        }
        ::_exit(code);
    }
    int status = 0;
    struct rusage usage
    {
    };
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(usage.ru_maxrss, 32 * 1024); // KiB
}

} // namespace
