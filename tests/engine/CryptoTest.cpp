// Entry encryption: archives that zip, 7zz and bsdtar encrypt at test time decrypt to the bytes
// they hold, wrong passwords and changed data are caught, and what the ciphers write is read
// by 7zz and bsdtar.
#include "engine/codecs/Crypto.h"

#include "TestSupport.h"
#include "engine/codecs/Inflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// The commands in kTools and the 7zz and bsdtar calls further down spell this password out, so
// they have to change together with it.
const TPassword kRight("pw");
// Differs from the right password in the case of one letter, so a comparison that ignored case
// would be noticed.
const TPassword kWrong("pW");

// Text and incompressible stretches, long enough for many blocks of any size.
std::string SampleData()
{
    std::string data;
    // The fixed seed gives the same bytes on every run, so a failing case can be repeated.
    std::uint32_t seed = 12345;
    // The size is tested between rounds, so the result may run past 150000 by up to one line and
    // one random stretch. Round 0 already adds a stretch, which puts incompressible bytes near the
    // start.
    for (int i = 0; data.size() < 150000; ++i) {
        data += "line " + std::to_string(i) + " of the sample, with some words to compress\n";
        if (i % 50 == 0)
            for (int j = 0; j < 3000; ++j) {
                seed = seed * 1103515245 + 12345;
                // The top byte is taken because the low bits of such a generator repeat after
                // short periods and would compress well.
                data.push_back(static_cast<char>(seed >> 24));
            }
    }
    return data;
}

// DecodeFirstEntry reports the first of these that applies: a refused password, then the
// authentication code, then a broken stream or wrong size, then the CRC.
enum TDecodeStatus { dsOk, dsWrongPassword, dsBadAuthentication, dsBadCrc, dsBadData };

// Data keeps whatever was decoded even when Status is an error. Cipher and Flags are filled before
// the password is tried, so they can be checked after a refused one too.
struct TDecoded
{
    TDecodeStatus Status = dsOk;
    std::string Data;
    TEntryCipher Cipher;
    std::uint16_t Flags = 0;
};

// The first entry's data, decrypted block by block in front of the decompressor, the way the
// extraction reads them. Blocks of an odd size make the key stream carry over between calls.
TDecoded DecodeFirstEntry(const std::string &Path, const TPassword &Password)
{
    TDecoded result;
    TZipArchive zip;
    zip.Open(Path);
    // The function returns a value, which rules out gtest's ASSERT macros; the failure is recorded
    // here and the early return below keeps Entries()[0] from being read in an empty list.
    EXPECT_TRUE(zip.IsZipFile()) << Path;
    if (!zip.IsZipFile() || zip.Entries().Count() < 1) {
        result.Status = dsBadData;
        return result;
    }
    TZipEntry &entry = *zip.Entries()[0];
    const TCentralDirectoryFile &c = entry.CentralRecord;
    result.Flags = c.GeneralPurposeBitFlag;
    result.Cipher = DescribeCipher(c.GeneralPurposeBitFlag, c.CompressionMethod, c.ExtraField,
                                   c.Crc32, c.LastModFileTimeDate);
    TStream &stream = *zip.ArchiveStream();
    const auto localAt = static_cast<std::int64_t>(entry.LocalHeaderOffset());
    // The local name and extra field may have other lengths than the central ones, so the data's
    // place is worked out from the local header: 30 fixed bytes plus both lengths. For the AES
    // archives of EncryptedArchive that is 30 + 5 + 11 = 46.
    const TLocalFile local = ReadLocalHeader(stream, localAt, true);
    TDecryptingReader reader(stream, localAt + 30 + local.FilenameLength + local.ExtraFieldLength,
                             entry.CompressedSize(), result.Cipher);
    if (!reader.SetPassword(Password)) {
        result.Status = dsWrongPassword;
        return result;
    }
    TInflater inflater;
    bool dataBroken = false;
    // 4099 bytes are 256 AES blocks of 16 and 3 bytes more, so after a full read the next one
    // starts 3 bytes into a cipher block.
    std::vector<unsigned char> block(4099), out(65536);
    // Reading goes on until nothing is left, even after the deflate stream has ended or broken,
    // because Authentic() is asked about the whole payload.
    while (const std::size_t n = reader.Read(block.data(), block.size())) {
        // This is the compression method under the encryption. For AES it comes from the extra
        // field, as the header's own method field just says AES.
        if (result.Cipher.Method == 0) {
            result.Data.append(reinterpret_cast<const char *>(block.data()), n);
            continue;
        }
        inflater.SetInput(block.data(), n);
        try {
            // Once a block has broken the stream, later blocks skip this loop and are merely read.
            while (!dataBroken) {
                std::size_t produced = 0;
                const auto state = inflater.Inflate(out.data(), out.size(), produced);
                result.Data.append(reinterpret_cast<const char *>(out.data()), produced);
                // Used-up input alone is no reason to stop, since the inflater may still hold
                // output that did not fit. The loop asks again until a call produces nothing, and
                // then fetches the next block.
                if (state == TInflater::irEnd || (produced == 0 && inflater.PendingInput() == 0))
                    break;
            }
        } catch (const EZipError &) {
            dataBroken = true; // the rest is still decrypted, so the authentication code is checked
        }
    }
    // Authentication comes first, so a changed AES entry is reported as such even if the change
    // also broke the deflate stream or the size. The CRC is compared last and just where
    // CrcChecked() allows it, because AE-2 entries store 0 there.
    if (!reader.Authentic())
        result.Status = dsBadAuthentication;
    else if (dataBroken || result.Data.size() != entry.UncompressedSize())
        result.Status = dsBadData;
    else if (result.Cipher.CrcChecked() && TZipEntries::CRC32OfString(result.Data) != c.Crc32)
        result.Status = dsBadCrc;
    return result;
}

struct ToolCase
{
    const char *Command; // run in a folder holding a.txt; writes z.zip
    TEncryptionKind Kind;
    std::uint16_t Method;
    int Strength; // AES only
    bool Descriptor;
};
// gtest prints the parameter of a failed case through this operator, so the report shows the
// command line instead of the struct's raw bytes.
std::ostream &operator<<(std::ostream &os, const ToolCase &c)
{
    return os << c.Command;
}

constexpr ToolCase kTools[] = {
    // Info-ZIP zip sets bit 3 on every encrypted entry, so its check byte is the time's.
    {"zip -q -P pw z.zip a.txt", ekZipCrypto, 8, 0, true},
    {"zip -q -0 -P pw z.zip a.txt", ekZipCrypto, 0, 0, true},
    {"zip -q -P pw - - < a.txt > z.zip", ekZipCrypto, 8, 0, true},
    {"zip -q -0 -P pw - - < a.txt > z.zip", ekZipCrypto, 0, 0, true},
    {"7zz a -tzip -bso0 -bsp0 -ppw -mem=ZipCrypto z.zip a.txt", ekZipCrypto, 8, 0, false},
    {"7zz a -tzip -bso0 -bsp0 -ppw -mem=ZipCrypto -mx0 z.zip a.txt", ekZipCrypto, 0, 0, false},
    {"7zz a -tzip -bso0 -bsp0 -ppw -mem=AES256 z.zip a.txt", ekAes, 8, as256, false},
    {"7zz a -tzip -bso0 -bsp0 -ppw -mem=AES256 -mx0 z.zip a.txt", ekAes, 0, as256, false},
    {"7zz a -tzip -bso0 -bsp0 -ppw -mem=AES192 z.zip a.txt", ekAes, 8, as192, false},
    {"7zz a -tzip -bso0 -bsp0 -ppw -mem=AES128 -mx0 z.zip a.txt", ekAes, 0, as128, false},
    {"bsdtar --format zip --options zip:encryption=aes256 --passphrase pw -cf z.zip a.txt", ekAes,
     8, as256, true},
    {"bsdtar --format zip --options zip:compression=store,zip:encryption=aes128 --passphrase pw "
     "-cf "
     "z.zip a.txt",
     ekAes, 0, as128, true},
    {"bsdtar --format zip --options zip:encryption=zipcrypt --passphrase pw -cf z.zip a.txt",
     ekZipCrypto, 8, 0, true},
};

// The archive is made afresh for each test and each tool, in a folder of its own, so a test may
// add files beside z.zip without disturbing another.
class CryptoToolTest : public testing::TestWithParam<ToolCase>
{
protected:
    void SetUp() override
    {
        Sample = SampleData();
        WriteFileBytes(Dir / "a.txt", Sample);
        // Starts as a failure, so a run that sets no status is not taken for a success.
        int status = -1;
        // The commands name a.txt and z.zip without a folder, so the shell has to change into the
        // temporary one first.
        RunProgram("cd '" + Dir.Path() + "' && " + GetParam().Command + " 2>&1", &status);
        // A fatal failure in SetUp keeps the test body from running, so a tool that is not
        // installed fails here and not later on an absent z.zip.
        ASSERT_EQ(status, 0) << GetParam().Command;
    }
    TTempDir Dir;
    std::string Sample;
};

TEST_P(CryptoToolTest, RightPasswordGivesTheBytesAndWrongOneFails)
{
    const ToolCase &tool = GetParam();
    const TDecoded right = DecodeFirstEntry(Dir / "z.zip", kRight);
    ASSERT_EQ(right.Cipher.Kind, tool.Kind);
    EXPECT_EQ(right.Cipher.Method, tool.Method);
    EXPECT_EQ((right.Flags & 8) != 0, tool.Descriptor);
    if (tool.Kind == ekAes) {
        EXPECT_EQ(right.Cipher.Aes.Strength, tool.Strength);
    }
    EXPECT_EQ(right.Status, dsOk);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 150000 bytes.
    EXPECT_TRUE(right.Data == Sample) << "decoded " << right.Data.size() << " bytes";

    // AES's verifier turns any wrong password away; ZipCrypto's one check byte lets one in 256
    // through, and the CRC or the compressed data catch that one.
    const TDecoded wrong = DecodeFirstEntry(Dir / "z.zip", kWrong);
    if (tool.Kind == ekAes)
        EXPECT_EQ(wrong.Status, dsWrongPassword);
    else
        EXPECT_NE(wrong.Status, dsOk);
}

TEST_P(CryptoToolTest, ChangedEncryptedByteIsCaught)
{
    std::string bytes = ReadFileBytes(Dir / "z.zip");
    TZipArchive zip;
    zip.Open(Dir / "z.zip");
    const TZipEntry &entry = *zip.Entries()[0];
    // The archive has one entry and its local header starts the file, hence offset 0 here and no
    // base added to dataStart below.
    const TLocalFile local = ReadLocalHeader(*zip.ArchiveStream(), 0, true);
    const std::size_t dataStart = 30 + local.FilenameLength + local.ExtraFieldLength;
    // The longest encryption header is AES-256's 18 bytes, so 40 clears it. The byte also stays in
    // front of the 10-byte AES trailer while 40 + n/2 < n - 10, that is for a compressed size n
    // above 100, which the sample far exceeds.
    bytes[dataStart + 40 + entry.CompressedSize() / 2] ^= 0x10; // past the encryption header
    WriteFileBytes(Dir / "changed.zip", bytes);

    const TDecoded changed = DecodeFirstEntry(Dir / "changed.zip", kRight);
    // What notices the change depends on the entry. A stored ZipCrypto entry keeps its length,
    // which leaves the CRC; a deflated one may break the stream, alter the size or fail the CRC,
    // so its exact status is left open.
    if (GetParam().Kind == ekAes)
        EXPECT_EQ(changed.Status, dsBadAuthentication);
    else if (GetParam().Method == 0)
        EXPECT_EQ(changed.Status, dsBadCrc);
    else
        EXPECT_NE(changed.Status, dsOk);
}

TEST_P(CryptoToolTest, DataCutShortAreNeitherReadNorAuthentic)
{
    const std::string bytes = ReadFileBytes(Dir / "z.zip");
    TZipArchive zip;
    zip.Open(Dir / "z.zip");
    const TZipEntry &entry = *zip.Entries()[0];
    const TCentralDirectoryFile &c = entry.CentralRecord;
    const TEntryCipher cipher = DescribeCipher(c.GeneralPurposeBitFlag, c.CompressionMethod,
                                               c.ExtraField, c.Crc32, c.LastModFileTimeDate);
    const TLocalFile local = ReadLocalHeader(*zip.ArchiveStream(), 0, true);
    const std::int64_t dataStart = 30 + local.FilenameLength + local.ExtraFieldLength;
    // The compressed size counts the encryption header and trailer too; the payload is what
    // remains between them.
    const std::uint64_t payload = cipher.PayloadSize(entry.CompressedSize());

    // One byte of the encryption header is missing. The constructor reads that header, so the
    // error has to come from there, before a password is set.
    TMemoryStream inHeader(bytes.substr(0, dataStart + cipher.HeaderSize() - 1));
    EXPECT_THROW(TDecryptingReader(inHeader, dataStart, entry.CompressedSize(), cipher), EZipError);

    // Cut inside the data, and inside the trailer (or right at its place for ZipCrypto).
    for (const std::uint64_t keep : {cipher.HeaderSize() + payload / 2,
                                     cipher.HeaderSize() + payload + cipher.TrailerSize() / 2}) {
        // The length kept counts from the start of the entry's data. For AES the second cut leaves
        // the whole payload and 5 of the 10 trailer bytes; for ZipCrypto, which has no trailer, it
        // takes nothing from the entry.
        TMemoryStream cut(bytes.substr(0, dataStart + keep));
        TDecryptingReader reader(cut, dataStart, entry.CompressedSize(), cipher);
        ASSERT_TRUE(reader.SetPassword(kRight));
        std::vector<unsigned char> block(65536);
        std::uint64_t read = 0;
        while (const std::size_t n = reader.Read(block.data(), block.size()))
            read += n;
        // With a payload of 1000 the first cut must yield 500 bytes. The second yields min(1000,
        // 1005) = 1000 for AES, so trailer bytes must not be handed out as data.
        EXPECT_EQ(read, std::min(payload, keep - cipher.HeaderSize()));
        // A ZipCrypto entry whose payload is complete is left out, since nothing of it is missing.
        if (read < payload || cipher.Kind == ekAes) {
            EXPECT_FALSE(reader.Authentic()) << keep;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Crypto, CryptoToolTest, testing::ValuesIn(kTools));

// ---- The AES extra field and the entry's description

struct ExtraCase
{
    const char *Name;
    std::string Field; // the field's data
    const char *Error; // part of the message, or nullptr when the field is sound
};
std::ostream &operator<<(std::ostream &os, const ExtraCase &c)
{
    return os << c.Name;
}

// Adds the values one at a time because the fields contain zero bytes, at which a string built
// from a plain literal would end.
std::string Bytes(std::initializer_list<int> Values)
{
    std::string out;
    for (int v : Values)
        out.push_back(static_cast<char>(v));
    return out;
}

// The seven bytes are the version (2, low byte first), the vendor's letters (2), the key strength
// (1) and the compression method (2). The error texts are matched as parts of the message, so
// rewording one in DescribeCipher means changing it here.
const ExtraCase kExtras[] = {
    {"AE-2 AES-256 deflated", Bytes({2, 0, 'A', 'E', 3, 8, 0}), nullptr},
    {"AE-1 AES-128 stored", Bytes({1, 0, 'A', 'E', 1, 0, 0}), nullptr},
    {"empty", "", "0 bytes instead of 7"},
    {"one byte short", Bytes({2, 0, 'A', 'E', 3, 8}), "6 bytes instead of 7"},
    {"one byte long", Bytes({2, 0, 'A', 'E', 3, 8, 0, 0}), "8 bytes instead of 7"},
    {"version 3", Bytes({3, 0, 'A', 'E', 3, 8, 0}), "unknown version 3"},
    {"other vendor", Bytes({2, 0, 'A', 'X', 3, 8, 0}), "vendor is not AE"},
    {"strength 0", Bytes({2, 0, 'A', 'E', 0, 8, 0}), "unknown key strength 0"},
    {"strength 4", Bytes({2, 0, 'A', 'E', 4, 8, 0}), "unknown key strength 4"},
    {"method 99 again", Bytes({2, 0, 'A', 'E', 3, 99, 0}), "AES-encrypted twice"},
};

class AesExtraTest : public testing::TestWithParam<ExtraCase>
{
};
TEST_P(AesExtraTest, SoundFieldsParseAndOthersNameTheFault)
{
    const ExtraCase &c = GetParam();
    // In a real extra field, after another field, as the central header holds it.
    std::string extra = Bytes({0x55, 0x54, 1, 0, 0});
    PutLE(extra, kAesExtraTag, 2);
    // The length written is the field's real size, so the short and long rows are complete fields
    // of a wrong size, not truncated ones.
    PutLE(extra, c.Field.size(), 2);
    extra += c.Field;
    if (!c.Error) {
        const TEntryCipher cipher = DescribeCipher(kEncryptedFlag, kAesMethod, extra, 0, 0);
        EXPECT_EQ(cipher.Kind, ekAes);
        EXPECT_EQ(cipher.Method, static_cast<unsigned char>(c.Field[5]));
        EXPECT_EQ(cipher.Aes.Strength, c.Field[4]);
        // Byte 0 is the version's low byte: AE-1 keeps the CRC of the plain data and has it
        // checked, AE-2 does not.
        EXPECT_EQ(cipher.CrcChecked(), c.Field[0] == 1);
        // The field put in front takes 5 bytes, 4 for tag and length and 1 of data. What follows
        // must come back from AesExtraField byte for byte, its tag and length included.
        EXPECT_EQ(AesExtraField(cipher.Aes), extra.substr(5));
        return;
    }
    // EXPECT_THROW would prove the type alone; the message is caught and searched so that a row
    // cannot pass on another row's fault.
    try {
        DescribeCipher(kEncryptedFlag, kAesMethod, extra, 0, 0);
        FAIL() << "no error";
    } catch (const EZipError &e) {
        EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos) << e.what();
    }
}
INSTANTIATE_TEST_SUITE_P(Crypto, AesExtraTest, testing::ValuesIn(kExtras));

TEST(Crypto, EntryHeadersThatCannotBeDecryptedAreErrors)
{
    const std::string aes256 = AesExtraField({avAE2, as256, 8});
    // The AES method needs both its extra field and the encrypted flag, so leaving out either is
    // an error. Strong encryption is refused by its flag even though the method itself is plain
    // deflate.
    EXPECT_THROW(DescribeCipher(kEncryptedFlag, kAesMethod, "", 0, 0), EZipError);
    EXPECT_THROW(DescribeCipher(0, kAesMethod, aes256, 0, 0), EZipError);
    EXPECT_THROW(DescribeCipher(kEncryptedFlag | kStrongEncryptionFlag, 8, "", 0, 0), EZipError);
    // A truncated field: its length says 7, but the extra data end after 3.
    EXPECT_THROW(DescribeCipher(kEncryptedFlag, kAesMethod, aes256.substr(0, 7), 0, 0), EZipError);

    // Salt and verifier in front, the 10-byte code behind: AES-256 needs 28 bytes at least.
    const TEntryCipher cipher = DescribeCipher(kEncryptedFlag, kAesMethod, aes256, 0, 0);
    EXPECT_EQ(cipher.HeaderSize(), 18u);
    EXPECT_EQ(cipher.PayloadSize(28), 0u);
    EXPECT_THROW(cipher.PayloadSize(27), EZipError);
    // ZipCrypto puts 12 bytes in front of the data, so 11 cannot hold even an empty entry.
    EXPECT_THROW(DescribeCipher(kEncryptedFlag, 8, "", 0, 0).PayloadSize(11), EZipError);

    // The ZipCrypto check byte: the CRC's high byte, or the time's with a data descriptor.
    EXPECT_EQ(DescribeCipher(kEncryptedFlag, 8, "", 0xAB000000, 0x1234CD00).CheckByte, 0xAB);
    // The time is the low half of the date and time word, here 0xCD00, and its high byte is 0xCD.
    // Flag bit 3 makes the choice, as the CRC is then not in the local header.
    EXPECT_EQ(DescribeCipher(kEncryptedFlag | 8, 8, "", 0xAB000000, 0x1234CD00).CheckByte, 0xCD);
}

// ---- Writing: what the encrypters give is read by other tools

struct WriteCase
{
    const char *Name;
    TEncryptionKind Kind;
    // Strength and Version are read just for ekAes; the ZipCrypto rows have to fill them but their
    // values have no effect.
    TAesStrength Strength;
    TAesVersion Version;
    bool Descriptor;
};
std::ostream &operator<<(std::ostream &os, const WriteCase &c)
{
    return os << c.Name;
}

constexpr WriteCase kWrites[] = {
    {"AES-256 AE-2", ekAes, as256, avAE2, false},
    {"AES-256 AE-2 with descriptor", ekAes, as256, avAE2, true},
    {"AES-192 AE-1", ekAes, as192, avAE1, false},
    {"AES-128 AE-2", ekAes, as128, avAE2, false},
    {"ZipCrypto", ekZipCrypto, as256, avAE2, false},
    {"ZipCrypto with descriptor", ekZipCrypto, as256, avAE2, true},
};

std::string RawDeflate(const std::string &Plain)
{
    z_stream z{};
    // Negative window bits give a bare deflate stream without zlib's header and checksum, which is
    // the form zip entries hold.
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs the initialised stream, and its size is enough for the single Z_FINISH
    // call below to reach Z_STREAM_END.
    std::string out(deflateBound(&z, Plain.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Plain.data()));
    z.avail_in = static_cast<uInt>(Plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// One deflated entry, encrypted after the compressor in blocks as an add would.
std::string EncryptedArchive(const WriteCase &c, const std::string &Plain)
{
    const std::string name = "a.txt";
    const std::uint32_t dosTime = 0x58A66B25; // 2024-05-06 13:25:10
    const std::uint16_t flags = kEncryptedFlag | (c.Descriptor ? 8 : 0);
    const std::uint32_t plainCrc = TZipEntries::CRC32OfString(Plain);
    // This is the value the headers store: 0 for AE-2, whose authentication code does the CRC's
    // work, and the real one for AE-1 and ZipCrypto.
    const std::uint32_t crc = c.Kind == ekAes && c.Version == avAE2 ? 0 : plainCrc;
    const std::uint16_t method = c.Kind == ekAes ? kAesMethod : 8;
    const std::string extra = c.Kind == ekAes ? AesExtraField({c.Version, c.Strength, 8}) : "";
    std::unique_ptr<TEntryEncrypter> encrypter;
    // ZipCrypto's check byte has to agree with the flags written in the header. With a descriptor
    // it is 0x6B, the high byte of the time 0x6B25; without one it is the CRC's high byte.
    if (c.Kind == ekAes)
        encrypter = std::make_unique<TAesEncrypter>(kRight, c.Strength);
    else
        encrypter =
            std::make_unique<TZipCryptoEncrypter>(kRight, ZipCryptoCheckByte(flags, crc, dosTime));

    std::string data = RawDeflate(Plain);
    // Encrypts in place. 1000 bytes are 62 AES blocks and 8 bytes more, so the second call starts
    // in the middle of a block.
    for (std::size_t at = 0; at < data.size(); at += 1000)
        encrypter->Encrypt(reinterpret_cast<unsigned char *>(data.data()) + at,
                           std::min<std::size_t>(1000, data.size() - at));
    // The trailer is taken after the last Encrypt because AES's code covers the encrypted bytes.
    // From here on data.size() is the compressed size to store, header and trailer included.
    data = encrypter->Header() + data + encrypter->Trailer();

    // Both headers share the run of fields from the version needed to the extra field's length, so
    // one lambda writes them; the central one adds the version made by and the fields in front of
    // the name.
    auto header = [&](std::string &out, bool central) {
        PutLE(out, central ? kCentralFileSignature : kLocalFileSignature, 4);
        if (central)
            PutLE(out, 0x0300 | 51, 2);
        PutLE(out, c.Kind == ekAes ? 51 : 20, 2);
        PutLE(out, flags, 2);
        PutLE(out, method, 2);
        PutLE(out, dosTime, 4);
        // With a descriptor the local header holds zeros for the CRC and both sizes, and the real
        // values follow the data. The central header has the real ones in either case.
        const bool later = c.Descriptor && !central;
        PutLE(out, later ? 0 : crc, 4);
        PutLE(out, later ? 0 : data.size(), 4);
        PutLE(out, later ? 0 : Plain.size(), 4);
        PutLE(out, name.size(), 2);
        PutLE(out, extra.size(), 2);
        if (central) {
            PutLE(out, 0, 6);              // comment length, disk, internal attributes
            PutLE(out, 0100644u << 16, 4); // external attributes
            PutLE(out, 0, 4);              // local header offset
        }
        out += name + extra;
    };
    std::string out;
    header(out, false);
    out += data;
    if (c.Descriptor) {
        PutLE(out, kDataDescriptorSignature, 4);
        PutLE(out, crc, 4);
        PutLE(out, data.size(), 4);
        PutLE(out, Plain.size(), 4);
    }
    // Noted before the central header is written: it is the directory's offset, and the growth of
    // out from here is the directory's length.
    const std::size_t centralAt = out.size();
    header(out, true);
    TCentralDirectoryEnd end;
    return out + EndRecordBytes(end, 1, out.size() - centralAt, centralAt, out.size(), 0);
}

class CryptoWriteTest : public testing::TestWithParam<WriteCase>
{
};
TEST_P(CryptoWriteTest, OtherToolsReadItWithThePasswordOnly)
{
    TTempDir dir;
    const std::string plain = SampleData();
    const std::string path = dir / "w.zip";
    WriteFileBytes(path, EncryptedArchive(GetParam(), plain));
    const std::string quoted = "'" + path + "'";

    int status = -1;
    RunProgram("7zz t -ppw " + quoted + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0) << "7zz t";
    // The error output is thrown away, so what is compared is the entry's bytes alone.
    EXPECT_TRUE(RunProgram("bsdtar --passphrase pw -xOf " + quoted + " 2>/dev/null", &status)
                == plain);
    EXPECT_EQ(status, 0) << "bsdtar";
    EXPECT_TRUE(DecodeFirstEntry(path, kRight).Data == plain);

    // Without the wrong-password runs, an archive that opens with any password would pass this
    // test.
    RunProgram("7zz t -pwrong " + quoted + " >/dev/null 2>&1", &status);
    EXPECT_NE(status, 0) << "7zz t with a wrong password";
    // The output is compared instead of the exit status, since a tool may write some bytes before
    // it notices the wrong password.
    EXPECT_FALSE(RunProgram("bsdtar --passphrase wrong -xOf " + quoted + " 2>/dev/null") == plain);
}
INSTANTIATE_TEST_SUITE_P(Crypto, CryptoWriteTest, testing::ValuesIn(kWrites));

TEST(Crypto, EveryAesEntryGetsItsOwnSalt)
{
    const TAesEncrypter first(kRight, as256), second(kRight, as256);
    // 16 bytes of salt and 2 of verifier; the comparison below takes the salt alone.
    ASSERT_EQ(first.Header().size(), 18u);
    EXPECT_NE(first.Header().substr(0, 16), second.Header().substr(0, 16));
    // Same password, different salts: the verifiers come from different keys too.
    const TAesDecrypter check(kRight, as256,
                              reinterpret_cast<const unsigned char *>(second.Header().data()));
    // The decrypter works from the second header's own salt and verifier, so a match shows that
    // the verifier belongs to the salt stored beside it.
    EXPECT_TRUE(check.PasswordMatches());
}

} // namespace
