// Testing an entry whose local header contradicts its central record on what its data are: readers
// that go by the one and readers that go by the other see different contents, so the entry fails
// and says on what. Fields without meaning for the entry are no contradiction.
#include "TestSupport.h"
#include "engine/codecs/Crypto.h"

#include <gtest/gtest.h>

namespace {

const std::string kText = Letters(300, 7);

TZipBuilder::TEntry &AddEntry(TZipBuilder &b)
{
    return b.Add("e.txt", kText).Method(8);
}

// kText stored under AES with the password "pw", the AES field of Version in both records.
TZipBuilder::TEntry &AddAesEntry(TZipBuilder &b, TAesVersion Version)
{
    TAesEncrypter encrypter(TPassword("pw"), as256);
    std::string data = kText;
    encrypter.Encrypt(reinterpret_cast<unsigned char *>(data.data()), data.size());
    return b.Add("e.txt", kText)
        .Method(kAesMethod)
        .Flags(kFlagEncrypted)
        .Raw(encrypter.Header() + data + encrypter.Trailer())
        .Extra(AesExtraField({Version, as256, 0}));
}

struct AgreeCase
{
    const char *what;
    std::function<std::string(TZipBuilder &)> make; // with "e.txt" between two sound entries
    std::uint8_t fields;                            // the contradiction test reports
};
std::ostream &operator<<(std::ostream &os, const AgreeCase &c)
{
    return os << c.what;
}

std::string Built(TZipBuilder &b)
{
    b.Add("after.txt", "after");
    return b.Build();
}

const AgreeCase kCases[] = {
    {"the method",
     [](TZipBuilder &b) {
         AddEntry(b).Local.Method = 0;
         return Built(b);
     },
     rfMethod},
    {"the CRC",
     [](TZipBuilder &b) {
         AddEntry(b).Local.Crc = 1;
         return Built(b);
     },
     rfCrc},
    // A smaller one would cut the data extraction reads.
    {"the packed size",
     [](TZipBuilder &b) {
         AddEntry(b).Local.PackedSize = 5000;
         return Built(b);
     },
     rfSizes},
    {"the size",
     [](TZipBuilder &b) {
         AddEntry(b).Local.Size = 299;
         return Built(b);
     },
     rfSizes},
    {"method, CRC and size",
     [](TZipBuilder &b) {
         TZipBuilder::TEntry &e = AddEntry(b);
         e.Local.Method = 0;
         e.Local.Crc = 1;
         e.Local.Size = 1;
         return Built(b);
     },
     rfMethod | rfCrc | rfSizes},
    {"the CRC in a descriptor",
     [](TZipBuilder &b) {
         AddEntry(b).WithDescriptor().Descriptor.Crc = 1;
         return Built(b);
     },
     rfCrc},
    {"the size in a descriptor",
     [](TZipBuilder &b) {
         AddEntry(b).WithDescriptor().Descriptor.Size = 1;
         return Built(b);
     },
     rfSizes},
    {"the CRC of AE-1",
     [](TZipBuilder &b) {
         AddAesEntry(b, avAE1).Local.Crc = 1;
         return Built(b);
     },
     rfCrc},
    // No contradiction.
    {"zeros in front of a descriptor",
     [](TZipBuilder &b) {
         AddEntry(b).WithDescriptor();
         return Built(b);
     },
     0},
    {"ZIP64 sizes in the local extra field",
     [](TZipBuilder &b) {
         AddEntry(b).Zip64();
         return Built(b);
     },
     0},
    {"another name in the local header",
     [](TZipBuilder &b) {
         AddEntry(b);
         std::string bytes = Built(b);
         bytes[b[0].LocalAt + 30] = 'E';
         return bytes;
     },
     0},
    {"AE-2 with a CRC in the central record alone",
     [](TZipBuilder &b) {
         TZipBuilder::TEntry &e = AddAesEntry(b, avAE2);
         e.Local.Crc = 0;
         e.Central.Crc = 0x1234ABCD;
         return Built(b);
     },
     0},
};

class RecordsAgreeTest : public testing::TestWithParam<AgreeCase>
{
};

TEST_P(RecordsAgreeTest, TestFailsAnEntryWhoseRecordsContradictEachOther)
{
    const AgreeCase &c = GetParam();
    TZipBuilder b;
    const std::string bytes = c.make(b);
    for (const bool password : {false, true}) {
        TZipArchive zip;
        if (password)
            zip.OnPassword = [](TZipArchive *, const std::string &, TPassword &Given, bool &) {
                Given = TPassword("pw");
            };
        OpenBytes(zip, bytes);
        ASSERT_EQ(zip.Entries().Count(), 2);
        TZipEntry &entry = *zip.Entries()[0];
        const TTestResult sound = entry.Encrypted() && !password ? trNotVerified : trSound;
        const TTestResult expected = c.fields != 0 ? trDamaged : sound;
        EXPECT_EQ(entry.Verify(true), expected) << password;
        EXPECT_EQ(entry.TestedDisagreement(), c.fields) << password;
        // The run of many entries gives the same, and the entry behind stays sound.
        std::vector<TTestResult> results;
        zip.Entries().VerifyEntries({0, 1}, true, [&](int, TTestResult Result) {
            results.push_back(Result);
            return true;
        });
        EXPECT_EQ(results, (std::vector<TTestResult>{expected, trSound})) << password;
        // Extraction goes by the central record, as before.
        if (password || !entry.Encrypted()) {
            TMemoryStream out;
            entry.ExtractToStream(out);
            EXPECT_EQ(out.Bytes(), kText);
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Records, RecordsAgreeTest, testing::ValuesIn(kCases));

// Data that fail against the central record fail for that: the contradiction is no reason then.
TEST(RecordsAgree, DataThatFailNameNoContradiction)
{
    TZipBuilder b;
    AddEntry(b).Central.Crc = 1;
    TZipArchive zip;
    OpenBytes(zip, Built(b));
    EXPECT_EQ(zip.Entries()[0]->Verify(true), trDamaged);
    EXPECT_EQ(zip.Entries()[0]->TestedDisagreement(), 0);
}

} // namespace
