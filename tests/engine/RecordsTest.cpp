/*
 * Checks the conversions and header reads that the archive code builds on: DOS dates both ways,
 * the compression type, CRC-32, local headers with their descriptors, and the space an entry
 * takes. The date, compression and descriptor tests run one parameterized body over a case table,
 * and each operator<< gives gtest a readable label for a failing case. Other tests build small
 * archives in memory, where TZipBuilder tells the offset of each record once Build has run. The
 * descriptor cases open fixture archives instead and hold the local record against the central
 * one.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Packs the fields with no range check, so the tables can also form impossible dates. Dos(2004, 3,
// 5, 14, 7, 4) gives 0x3065 for the date (24 << 9 | 3 << 5 | 5) and 0x70E4 for the time, together
// 0x306570E4.
std::uint32_t Dos(int Year, int Month, int Day, int Hour, int Minute, int TwoSeconds)
{
    // The cast comes before the shift by 16: for 2107 the year alone is 127 << 9, which would
    // overflow a signed int when moved into the upper half.
    return (static_cast<std::uint32_t>(((Year - 1980) << 9) | (Month << 5) | Day) << 16)
           | static_cast<std::uint32_t>((Hour << 11) | (Minute << 5) | TwoSeconds);
}

struct DecodeCase
{
    const char *what;
    std::uint32_t value;
    bool valid;
    // Compared only when valid is true; the invalid cases leave it default.
    TDateTime expected;
};
std::ostream &operator<<(std::ostream &os, const DecodeCase &c)
{
    return os << c.what;
}
// The seconds field counts in twos, so 4 decodes to 8 and 29 to 58, while 30 would mean second 60.
// Each bad value still fits its bit field, so it spoils no neighbour. 2000 is a leap year because
// 400 divides it; 2100 is not.
const DecodeCase kDecodes[] = {
    {"ordinary", Dos(2004, 3, 5, 14, 7, 4), true, {2004, 3, 5, 14, 7, 8}},
    {"earliest", Dos(1980, 1, 1, 0, 0, 0), true, {1980, 1, 1, 0, 0, 0}},
    {"latest", Dos(2107, 12, 31, 23, 59, 29), true, {2107, 12, 31, 23, 59, 58}},
    {"leap day", Dos(2004, 2, 29, 0, 0, 0), true, {2004, 2, 29, 0, 0, 0}},
    {"leap day of 2000", Dos(2000, 2, 29, 0, 0, 0), true, {2000, 2, 29, 0, 0, 0}},
    {"zero", 0, false, {}},
    {"sixty seconds", Dos(2004, 3, 5, 14, 7, 30), false, {}},
    {"30 February", Dos(2004, 2, 30, 0, 0, 0), false, {}},
    {"29 February 2100", Dos(2100, 2, 29, 0, 0, 0), false, {}},
    {"31 April", Dos(2004, 4, 31, 0, 0, 0), false, {}},
    {"month 13", Dos(2004, 13, 1, 0, 0, 0), false, {}},
    {"day 0", Dos(2004, 1, 0, 0, 0, 0), false, {}},
    {"hour 24", Dos(2004, 1, 1, 24, 0, 0), false, {}},
    {"minute 60", Dos(2004, 1, 1, 0, 60, 0), false, {}},
};
class DosDecodeTest : public testing::TestWithParam<DecodeCase>
{
};
TEST_P(DosDecodeTest, DecodesOnlyRealDates)
{
    const DecodeCase &c = GetParam();
    TDateTime value;
    // The two decoders must agree: where this one returns false, the other throws EZipError.
    EXPECT_EQ(TryDosDateTimeToDateTime(c.value, value), c.valid);
    if (c.valid) {
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(DosDateTimeToDateTime(c.value), c.expected);
    } else {
        EXPECT_THROW(DosDateTimeToDateTime(c.value), EZipError);
    }
}
INSTANTIATE_TEST_SUITE_P(Records, DosDecodeTest, testing::ValuesIn(kDecodes));

struct EncodeCase
{
    TDateTime value;
    std::uint32_t expected;
};
std::ostream &operator<<(std::ostream &os, const EncodeCase &c)
{
    return os << c.value.Year << '-' << c.value.Second;
}
// Seven bits hold the year as 0 to 127 after 1980, so years outside 1980 to 2107 encode to 0. Odd
// seconds round down: 9 becomes 4, which reads back as 8.
const EncodeCase kEncodes[] = {
    {{1979, 12, 31, 23, 59, 59}, 0},
    {{2108, 1, 1, 0, 0, 0}, 0},
    {{2107, 12, 31, 23, 59, 59}, Dos(2107, 12, 31, 23, 59, 29)},
    {{1980, 1, 1, 0, 0, 1}, Dos(1980, 1, 1, 0, 0, 0)},
    {{2004, 3, 5, 14, 7, 9}, Dos(2004, 3, 5, 14, 7, 4)},
};
class DosEncodeTest : public testing::TestWithParam<EncodeCase>
{
};
TEST_P(DosEncodeTest, HalvesSecondsAndKeepsTheYearRange)
{
    EXPECT_EQ(DateTimeToDosDateTime(GetParam().value), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Records, DosEncodeTest, testing::ValuesIn(kEncodes));

TEST(DosDateTime, LatestValueHasSecondsField29)
{
    EXPECT_EQ(DateTimeToDosDateTime({2107, 12, 31, 23, 59, 59}) & 0x1F, 29u);
}

struct CompressionCase
{
    std::uint16_t method, flags;
    TZipCompressionType expected;
};
std::ostream &operator<<(std::ostream &os, const CompressionCase &c)
{
    return os << "method " << c.method << " flags " << c.flags;
}
// For methods 8 and 9 only the flag bits under mask 6 choose the type: 0x809 & 6 is 0, hence
// ctNormal, and 0x80F & 6 is 6, hence ctSuperFast. Other methods give ctUnknown whatever the flags
// say.
const CompressionCase kCompressions[] = {
    {8, 0, ctNormal},    {8, 2, ctMaximum},    {8, 4, ctFast},          {8, 6, ctSuperFast},
    {9, 6, ctSuperFast}, {8, 0x809, ctNormal}, {8, 0x80F, ctSuperFast}, {0, 0, ctUnknown},
    {0, 6, ctUnknown},   {12, 2, ctUnknown},   {14, 0, ctUnknown},
};
class CompressionTypeTest : public testing::TestWithParam<CompressionCase>
{
};
TEST_P(CompressionTypeTest, FollowsMethodAndFlagBits)
{
    EXPECT_EQ(CompressionTypeOf(GetParam().method, GetParam().flags), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Records, CompressionTypeTest, testing::ValuesIn(kCompressions));

TEST(Crc32, OfStringAndStream)
{
    EXPECT_EQ(TZipEntries::CRC32OfString("abc"), 0x352441C2u);
    EXPECT_EQ(TZipEntries::CRC32OfString(""), 0u);
    std::string big(100000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 300);
    TMemoryStream stream(big);
    // The CRC of a stream runs from its current position to the end, so it must match the string
    // without its first five bytes.
    stream.Seek(5);
    EXPECT_EQ(TZipEntries::CRC32OfStream(stream), TZipEntries::CRC32OfString(big.substr(5)));
    TMemoryStream empty;
    EXPECT_EQ(TZipEntries::CRC32OfStream(empty), 0u);
}

TEST(ReadLocalHeader, ReadsHeaderNameAndData)
{
    TZipBuilder b;
    // One extra record: a two-byte id, the length 2 and two bytes of data. The explicit 6 is
    // needed because the literal contains a zero byte.
    b.Add("x.txt", "hello").LocalExtra(std::string("\x99\x99\x02\x00zz", 6));
    b.Add("y.txt", "world");
    const std::string bytes = b.Build();
    TMemoryStream stream(bytes);
    const TLocalFile second =
        ReadLocalHeader(stream, static_cast<std::int64_t>(b[1].LocalAt), false);
    // Unary plus makes a plain value of the field, so EXPECT_EQ binds its reference to a temporary
    // and not to the member.
    EXPECT_EQ(+second.LocalFileHeaderSignature, kLocalFileSignature);
    EXPECT_EQ(second.FileName, "y.txt");
    EXPECT_EQ(second.CompressedData, "world");
    // With true the data stay unread, though name, extra field and CRC are filled. Going back to
    // offset 0 after the second record shows that the read seeks by itself.
    const TLocalFile first = ReadLocalHeader(stream, 0, true);
    EXPECT_EQ(first.ExtraField.size(), 6u);
    EXPECT_EQ(first.CompressedData, "");
    EXPECT_EQ(+first.Crc32, TZipEntries::CRC32OfString("hello"));
}

TEST(ReadLocalHeader, NoSignatureGivesClearedRecord)
{
    TZipBuilder b;
    b.Add("x.txt", "hello");
    const std::string bytes = b.Build();
    TMemoryStream stream(bytes);
    // Two offsets inside the first record, the central directory with its different signature, and
    // a place far past the end: none may throw or leave stray fields.
    for (std::int64_t offset : {std::int64_t(1), std::int64_t(4),
                                static_cast<std::int64_t>(b.CentralAt), std::int64_t(1) << 20}) {
        const TLocalFile r = ReadLocalHeader(stream, offset, false);
        EXPECT_EQ(+r.LocalFileHeaderSignature, 0u) << offset;
        EXPECT_EQ(+r.CompressedSize, 0u) << offset;
        EXPECT_TRUE(r.FileName.empty() && r.ExtraField.empty() && r.CompressedData.empty())
            << offset;
    }
}

TEST(ReadLocalHeader, TruncatedHeaderLeavesZeros)
{
    TZipBuilder b;
    b.Add("name.txt", "some data");
    const std::string bytes = b.Build();
    TMemoryStream stream(bytes.substr(0, 33)); // fixed part and three bytes of the name
    const TLocalFile r = ReadLocalHeader(stream, 0, false);
    EXPECT_EQ(+r.LocalFileHeaderSignature, kLocalFileSignature);
    // The header still claims eight bytes of name, so the string keeps that length, with zeros for
    // the five that are cut off.
    EXPECT_EQ(r.FileName, std::string("nam\0\0\0\0\0", 8));
    EXPECT_EQ(r.CompressedData, "");
}

// Streaming writers leave the local sizes at zero and put them in a descriptor behind the data.
struct DescriptorCase
{
    const char *fixture;
    int entry;
};
std::ostream &operator<<(std::ostream &os, const DescriptorCase &c)
{
    return os << c.fixture << '#' << c.entry;
}
const DescriptorCase kDescriptors[] = {
    {"bsdtar.zip", 2},        {"bsdtar.zip", 3},         {"python-stream.zip", 0},
    {"python-stream.zip", 1}, {"infozip-stream.zip", 0},
};
class DescriptorTest : public testing::TestWithParam<DescriptorCase>
{
};
TEST_P(DescriptorTest, SizesAndCrcComeFromTheDescriptor)
{
    TZipArchive zip;
    zip.Open(DataPath(GetParam().fixture));
    ASSERT_TRUE(zip.IsZipFile());
    EXPECT_FALSE(zip.HasDamagedEntries());
    const TZipEntry &e = *zip.Entries()[GetParam().entry];
    // Bit 3 of the flags announces a descriptor; without it the case would prove nothing.
    ASSERT_TRUE(e.CentralRecord.GeneralPurposeBitFlag & 8);
    // Runs once with the packed size handed in and once with -1, which supplies none; both must
    // give the same record.
    for (std::int64_t known : {static_cast<std::int64_t>(e.CompressedSize()), std::int64_t(-1)}) {
        const TLocalFile r = ReadLocalHeader(
            *zip.ArchiveStream(), static_cast<std::int64_t>(e.LocalHeaderOffset()), false, known);
        EXPECT_EQ(+r.Crc32, e.CRC()) << known;
        EXPECT_EQ(r.DataSize, e.CompressedSize()) << known;
        EXPECT_EQ(r.RealUncompressedSize, e.UncompressedSize()) << known;
        EXPECT_EQ(r.CompressedData.size(), e.CompressedSize()) << known;
    }
    // The entry spans header, data and descriptor: the next record starts right behind it.
    const std::int64_t next = static_cast<std::int64_t>(e.LocalHeaderOffset()) + e.LocalEntrySize();
    const std::string bytes = Fixture(GetParam().fixture);
    // Keeps the indexing below within the file.
    ASSERT_LE(next + 4, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(bytes.substr(static_cast<std::size_t>(next), 2), "PK");
    // 3 continues a local header, 1 a central record, which follows when the entry is the last
    // one.
    EXPECT_TRUE(bytes[static_cast<std::size_t>(next) + 2] == 3
                || bytes[static_cast<std::size_t>(next) + 2] == 1);
}
INSTANTIATE_TEST_SUITE_P(Records, DescriptorTest, testing::ValuesIn(kDescriptors));

TEST(EntrySizes, LocalAndCentralSpans)
{
    TZipBuilder b;
    auto &item = b.Add("dir/file.txt", "0123456789");
    // The extra fields differ in length and the comment stands in the central record alone, so
    // mixing up the records would show: the local span is 30 + 12 + 8 + 10 = 60, the central one
    // 46 + 12 + 4 + 4 = 66.
    item.LocalExtra(std::string(8, 'L'));
    item.CentralExtra(std::string(4, 'C'));
    item.Comment("note");
    b.Add("z", "");
    const std::string bytes = b.Build();
    TZipArchive zip;
    OpenBytes(zip, bytes);
    ASSERT_TRUE(zip.IsZipFile());
    // The first record starts at offset 0, so the start of the second equals its length.
    EXPECT_EQ(zip.Entries()[0]->LocalEntrySize(), static_cast<std::int64_t>(b[1].LocalAt));
    EXPECT_EQ(zip.Entries()[0]->CentralEntrySize(),
              static_cast<std::int64_t>(b[1].CentralAt - b[0].CentralAt));
    EXPECT_EQ(zip.Entries()[0]->EntryComment(), "note");
}

} // namespace
