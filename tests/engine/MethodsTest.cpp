// Entries compressed with bzip2, LZMA, Zstandard, XZ and Deflate64: written by other programs or
// by the codec libraries, extracted byte-exactly, tested, damaged, and decoded past their claims.
#include "ExtractSupport.h"
#include "engine/codecs/Decoders.h"

#include <functional>
#include <gtest/gtest.h>
#include <lzma.h>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

namespace {

// Text, then noise that comes again 40,000 and 60,000 bytes later: Deflate64 writers reach those
// repeats only through distance codes 30 and 31.
std::string Sample()
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of the sample text\n";
    const std::string a = RandomBytes(20000, 1), b = RandomBytes(20000, 2);
    const std::string c = RandomBytes(30000, 3), d = RandomBytes(30000, 4);
    return text + a + b + a + c + d + c + text;
}

// ---- Encoders for the entries no installed program writes

std::string Xz(const std::string &Plain)
{
    std::string out(lzma_stream_buffer_bound(Plain.size()), '\0');
    std::size_t size = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr,
                                      reinterpret_cast<const uint8_t *>(Plain.data()), Plain.size(),
                                      reinterpret_cast<uint8_t *>(out.data()), &size, out.size()),
              LZMA_OK);
    out.resize(size);
    return out;
}

std::string Zstd(const std::string &Plain)
{
    std::string out(ZSTD_compressBound(Plain.size()), '\0');
    const std::size_t size = ZSTD_compress(out.data(), out.size(), Plain.data(), Plain.size(), 3);
    EXPECT_FALSE(ZSTD_isError(size));
    out.resize(size);
    return out;
}

// The ZIP form of LZMA: version, properties size, the five property bytes, the raw stream (which
// liblzma closes with an end marker unless EndMarker is off). DictSize, when given, replaces the
// dictionary size the properties name: a decoder needs no more than the output, whatever they
// claim.
std::string ZipLzma(const std::string &Plain, std::uint32_t DictSize = 0, bool EndMarker = true)
{
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 1);
    lzma_filter filters[] = {{EndMarker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &options},
                             {LZMA_VLI_UNKNOWN, nullptr}};
    std::uint8_t props[5] = {};
    EXPECT_EQ(lzma_properties_encode(filters, props), LZMA_OK);
    if (DictSize)
        for (int i = 0; i < 4; ++i)
            props[1 + i] = static_cast<std::uint8_t>(DictSize >> (8 * i));
    std::string out = std::string("\x10\x02\x05\x00", 4) + std::string(props, props + 5);
    lzma_stream z = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_raw_encoder(&z, filters), LZMA_OK);
    std::string block(Plain.size() + 65536, '\0');
    z.next_in = reinterpret_cast<const uint8_t *>(Plain.data());
    z.avail_in = Plain.size();
    z.next_out = reinterpret_cast<uint8_t *>(block.data());
    z.avail_out = block.size();
    EXPECT_EQ(lzma_code(&z, LZMA_FINISH), LZMA_STREAM_END);
    out.append(block.data(), z.total_out);
    lzma_end(&z);
    return out;
}

// Deflate64 with the fixed codes, written by hand so that every extension shows: long matches
// through length code 285 and its 16 extra bits, and distances through codes 30 and 31. Plain
// follows what a decoder must give, unless KeepPlain is off (for output too big to keep).
class TDeflate64Writer
{
public:
    explicit TDeflate64Writer(bool KeepPlain = true)
        : FKeepPlain(KeepPlain)
    {
        Put(1 | (1 << 1), 3); // the final block, fixed codes
    }

    void Literal(unsigned char Byte)
    {
        Symbol(Byte);
        if (FKeepPlain)
            Plain.push_back(static_cast<char>(Byte));
    }
    // Every match is written with code 285, the one that reaches 65538.
    void Match(unsigned Length, unsigned Distance)
    {
        static constexpr unsigned kBase[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                               17,   25,   33,   49,    65,    97,    129,   193,
                                               257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                               4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
        Symbol(285);
        Put(Length - 3, 16);
        unsigned code = 31;
        while (kBase[code] > Distance)
            --code;
        PutCode(code, 5);
        Put(Distance - kBase[code], code < 4 ? 0 : static_cast<int>(code / 2 - 1));
        if (FKeepPlain)
            for (unsigned i = 0; i < Length; ++i)
                Plain.push_back(Plain[Plain.size() - Distance]);
    }
    std::string Finish()
    {
        Symbol(256);
        if (FCount)
            FOut.push_back(static_cast<char>(FBits));
        return FOut;
    }

    std::string Plain;

private:
    void Put(std::uint32_t Value, int Count)
    {
        for (int i = 0; i < Count; ++i) {
            FBits |= ((Value >> i) & 1u) << FCount;
            if (++FCount == 8) {
                FOut.push_back(static_cast<char>(FBits));
                FBits = 0;
                FCount = 0;
            }
        }
    }
    // Huffman codes go most significant bit first.
    void PutCode(unsigned Code, int Length)
    {
        for (int i = Length - 1; i >= 0; --i)
            Put((Code >> i) & 1u, 1);
    }
    void Symbol(unsigned Value)
    {
        if (Value < 144)
            PutCode(0x30 + Value, 8);
        else if (Value < 256)
            PutCode(0x190 + Value - 144, 9);
        else if (Value < 280)
            PutCode(Value - 256, 7);
        else
            PutCode(0xC0 + Value - 280, 8);
    }

    bool FKeepPlain;
    std::string FOut;
    std::uint32_t FBits = 0;
    int FCount = 0;
};

TDeflate64Writer CraftedDeflate64()
{
    TDeflate64Writer w;
    for (unsigned char c : RandomBytes(50000, 3))
        w.Literal(c);
    w.Match(65538, 49153 + 777); // code 285 at its longest, code 31
    w.Match(300, 40000);         // code 30
    w.Literal('!');
    return w;
}

// Turns a built entry whose data are compressed bytes into one of Method that holds Plain: the
// method, CRC-32 and uncompressed size go into both headers.
void SetPacked(std::string &Bytes, const TZipBuilder::TEntry &Item, std::uint16_t Method,
               const std::string &Plain)
{
    for (std::size_t at : {Item.LocalAt + 8, Item.CentralAt + 10})
        SetLE(Bytes, at, Method, 2);
    for (std::size_t at : {Item.LocalAt + 14, Item.CentralAt + 16})
        SetLE(Bytes, at, TZipEntries::CRC32OfString(Plain), 4);
    for (std::size_t at : {Item.LocalAt + 22, Item.CentralAt + 24})
        SetLE(Bytes, at, Plain.size(), 4);
}

std::string Quote(const std::string &Text)
{
    return "'" + Text + "'";
}

// ---- Archives from every writer

struct WriterCase
{
    const char *label;
    std::uint16_t method;
    // Writes out.zip in the folder, which holds a.bin (Sample()) and b.txt.
    std::function<void(const TTempDir &)> make;
};

std::ostream &operator<<(std::ostream &os, const WriterCase &c)
{
    return os << c.label;
}

std::function<void(const TTempDir &)> Command(const std::string &Line)
{
    return [Line](const TTempDir &Dir) {
        int status = -1;
        RunProgram("cd " + Quote(Dir.Path()) + " && " + Line + " >/dev/null 2>&1", &status);
        ASSERT_EQ(status, 0) << Line;
    };
}

std::function<void(const TTempDir &)> Python(const char *Method)
{
    return Command(std::string("python3 -c \"import zipfile; z = zipfile.ZipFile('out.zip', 'w', "
                               "zipfile.")
                   + Method + "); z.write('a.bin'); z.write('b.txt'); z.close()\"");
}

std::function<void(const TTempDir &)> Packed(std::uint16_t Method,
                                             std::string (*Encode)(const std::string &))
{
    return [Method, Encode](const TTempDir &Dir) {
        const std::string plain = ReadFileBytes(Dir / "a.bin");
        TZipBuilder b;
        b.Add("a.bin", Encode(plain));
        b.Add("b.txt", ReadFileBytes(Dir / "b.txt"));
        std::string bytes = b.Build();
        SetPacked(bytes, b[0], Method, plain);
        WriteFileBytes(Dir / "out.zip", bytes);
    };
}

const WriterCase kWriters[] = {
    {"7zz BZip2", 12, Command("7zz a -tzip -mm=BZip2 out.zip a.bin b.txt")},
    {"7zz LZMA", 14, Command("7zz a -tzip -mm=LZMA out.zip a.bin b.txt")},
    {"7zz XZ", 95, Command("7zz a -tzip -mm=XZ out.zip a.bin b.txt")},
    {"7zz Deflate64", 9, Command("7zz a -tzip -mm=Deflate64 -mx=9 out.zip a.bin b.txt")},
    {"zip -Z bzip2", 12, Command("zip -q -Z bzip2 out.zip a.bin b.txt")},
    {"Python bzip2", 12, Python("ZIP_BZIP2")},
    {"Python LZMA", 14, Python("ZIP_LZMA")},
    {"libzstd", 93, Packed(93, Zstd)},
    {"liblzma, 4 GiB dictionary named", 14,
     Packed(14, [](const std::string &Plain) { return ZipLzma(Plain, 0xFFFFFFFF); })},
    {"Deflate64 by hand", 9,
     [](const TTempDir &Dir) {
         TDeflate64Writer w = CraftedDeflate64();
         WriteFileBytes(Dir / "a.bin", w.Plain);
         TZipBuilder b;
         b.Add("a.bin", w.Finish());
         b.Add("b.txt", ReadFileBytes(Dir / "b.txt"));
         std::string bytes = b.Build();
         SetPacked(bytes, b[0], 9, w.Plain);
         WriteFileBytes(Dir / "out.zip", bytes);
     }},
};

class WriterCases : public testing::TestWithParam<WriterCase>
{
};

TEST_P(WriterCases, ExtractByteExactlyTestCleanAndReportADamagedByte)
{
    const WriterCase &c = GetParam();
    TTempDir dir;
    WriteFileBytes(dir / "a.bin", Sample());
    WriteFileBytes(dir / "b.txt", "a short text file\n");
    c.make(dir);
    ASSERT_FALSE(HasFatalFailure());

    std::string bytes = ReadFileBytes(dir / "out.zip");
    TZipArchive zip;
    OpenBytes(zip, bytes);
    ASSERT_TRUE(zip.IsZipFile());
    ASSERT_EQ(zip.Entries().Count(), 2);
    for (int i = 0; i < 2; ++i) {
        TZipEntry &entry = *zip.Entries()[i];
        SCOPED_TRACE(entry.ArchiveName());
        EXPECT_EQ(ExtractBytes(entry), ReadFileBytes(dir / entry.ArchiveName()));
        EXPECT_TRUE(entry.Test());
    }
    TZipEntry &big = *zip.Entries()[zip.Entries().IndexOf("a.bin")];
    ASSERT_EQ(big.CentralRecord.CompressionMethod, c.method);

    // One byte flipped in the middle of the compressed data.
    const std::size_t dataStart = big.LocalHeaderOffset() + 30 + big.LocalRecord.FilenameLength
                                  + big.LocalRecord.ExtraFieldLength;
    bytes[dataStart + big.CompressedSize() / 2] ^= 0x10;
    TZipArchive damaged;
    OpenBytes(damaged, bytes);
    EXPECT_FALSE(damaged.Entries()[damaged.Entries().IndexOf("a.bin")]->Test());
}

INSTANTIATE_TEST_SUITE_P(Methods, WriterCases, testing::ValuesIn(kWriters));

TEST(Methods, UnknownMethodIsNamedInTheError)
{
    TTempDir dir;
    WriteFileBytes(dir / "a.bin", Sample());
    WriteFileBytes(dir / "b.txt", "text");
    Command("7zz a -tzip -mm=PPMd out.zip a.bin")(dir);
    TZipArchive zip;
    zip.Open(dir / "out.zip");
    TZipEntry &entry = *zip.Entries()[0];
    ASSERT_EQ(entry.CentralRecord.CompressionMethod, 98);
    try {
        ExtractBytes(entry);
        ADD_FAILURE() << "no error";
    } catch (const EZipError &e) {
        EXPECT_STREQ(e.what(),
                     "Impossibile estrarre a.bin: metodo di compressione PPMd non supportato");
    }
    EXPECT_FALSE(entry.Test());
}

// A dictionary is allocated only as far as both the entry's size and a fixed bound allow; past the
// bound the entry is refused with a clear message, not left to fail an allocation.
TEST(MethodsMemory, LzmaDictionaryBeyondTheBoundIsRefused)
{
    TZipBuilder b;
    b.Add("huge.bin", ZipLzma("abc", 0xFFFFFFFF));
    std::string bytes = b.Build();
    SetPacked(bytes, b[0], 14, "abc");
    for (std::size_t at : {b[0].LocalAt + 22, b[0].CentralAt + 24})
        SetLE(bytes, at, 0xC0000000, 4); // 3 GiB claimed
    TZipArchive zip;
    OpenBytes(zip, bytes);
    try {
        ExtractBytes(*zip.Entries()[0]);
        ADD_FAILURE() << "no error";
    } catch (const EZipError &e) {
        EXPECT_STREQ(e.what(), "The compressed data need a dictionary larger than 256 MiB");
    }
}

// Every decoder fed in blocks of awkward sizes gives the same bytes: what is cut at a block's end
// (the LZMA header, a Deflate64 symbol, a bzip2 block) is taken up again when the next comes.
TEST(Methods, DecodersTakeTheInputInAnySplit)
{
    TDeflate64Writer deflate64 = CraftedDeflate64();
    const std::string sample = Sample(), crafted = deflate64.Plain;
    const struct
    {
        std::uint16_t method;
        std::string plain, packed;
    } kStreams[] = {
        {12, sample, Bzip2(sample)}, {14, sample, ZipLzma(sample)},    {93, sample, Zstd(sample)},
        {95, sample, Xz(sample)},    {9, crafted, deflate64.Finish()},
    };
    for (const auto &stream : kStreams) {
        for (std::size_t step : {1u, 3u, 7u, 4096u, 65536u}) {
            SCOPED_TRACE(CompressionMethodName(stream.method) + " in blocks of "
                         + std::to_string(step));
            const std::unique_ptr<TDecoder> decoder =
                NewDecoder(stream.method, stream.plain.size());
            ASSERT_TRUE(decoder);
            std::string out;
            unsigned char block[1000];
            std::size_t at = 0;
            TDecoder::TStatus status = TDecoder::dsNeedInput;
            while (status != TDecoder::dsEnd) {
                if (status == TDecoder::dsNeedInput) {
                    ASSERT_LT(at, stream.packed.size()) << "needs input past the end";
                    const std::size_t n = std::min(step, stream.packed.size() - at);
                    decoder->SetInput(
                        reinterpret_cast<const unsigned char *>(stream.packed.data()) + at, n);
                    at += n;
                }
                std::size_t produced = 0;
                status = decoder->Decode(block, sizeof block, produced);
                out.append(reinterpret_cast<char *>(block), produced);
            }
            EXPECT_TRUE(out == stream.plain) << out.size() << " of " << stream.plain.size();
        }
    }
}

// ---- Where a stream ends

// A small stream of each method, the entry's flags (bit 1: an LZMA end marker closes the data),
// and the programs that read the method.
struct EndCase
{
    const char *label;
    std::uint16_t method, flags;
    std::string (*encode)(const std::string &);
    const char *readers;
};

std::ostream &operator<<(std::ostream &os, const EndCase &c)
{
    return os << c.label;
}

const EndCase kEnds[] = {
    {"bzip2", 12, 0, Bzip2, "unzip 7zz zipfile"},
    {"LZMA with an end marker", 14, 2, [](const std::string &Plain) { return ZipLzma(Plain); },
     "7zz zipfile"},
    {"LZMA without an end marker", 14, 0,
     [](const std::string &Plain) { return ZipLzma(Plain, 0, false); }, "7zz zipfile"},
    {"Zstandard", 93, 0, Zstd, ""},
    {"XZ", 95, 0, Xz, "7zz"},
    {"Deflate64", 9, 0,
     [](const std::string &Plain) {
         TDeflate64Writer w;
         for (unsigned char c : Plain)
             w.Literal(c);
         return w.Finish();
     },
     "unzip 7zz"},
};

// A stored entry, then a.bin of the case's method; Spoil changes a.bin before the build.
std::string EndArchive(const EndCase &c, const std::string &Plain,
                       const std::function<void(TZipBuilder::TEntry &)> &Spoil = {})
{
    TZipBuilder b;
    b.Add("b.txt", "the next entry");
    auto &entry = b.Add("a.bin", Plain).Method(c.method).Flags(c.flags).Raw(c.encode(Plain));
    if (Spoil)
        Spoil(entry);
    return b.Build();
}

// What repair kept, by name, with each kept entry's compressed size.
std::map<std::string, std::uint64_t> RepairedSizes(TZipArchive &Zip, TMemoryStream &Out)
{
    Zip.RepairToStream(Out);
    TZipArchive copy;
    OpenBytes(copy, Out.Bytes());
    std::map<std::string, std::uint64_t> sizes;
    for (int i = 0; i < copy.Entries().Count(); ++i)
        sizes[copy.Entries()[i]->ArchiveName()] = copy.Entries()[i]->CompressedSize();
    return sizes;
}

class StreamEnds : public testing::TestWithParam<EndCase>
{
};

// A stream must end exactly where the entry's size does and within its data: one that makes more,
// or ends without its end, is damaged for testing, extraction and repair alike. Bytes after a
// stream's end are not the entry's, and a repaired copy leaves them out.
TEST_P(StreamEnds, DamagedUnlessTheStreamEndsAtTheSize)
{
    const EndCase &c = GetParam();
    const std::string plain = Letters(3000, 30), packed = c.encode(plain);
    const struct
    {
        const char *what;
        std::function<void(TZipBuilder::TEntry &)> spoil;
    } kDamages[] = {
        {"a byte less claimed, with the CRC of what it keeps",
         [&](TZipBuilder::TEntry &e) {
             e.Local.Size = e.Central.Size = plain.size() - 1;
             e.Local.Crc = e.Central.Crc = Crc32Of(plain.substr(0, plain.size() - 1));
         }},
        {"the last byte cut off",
         [&](TZipBuilder::TEntry &e) { e.Raw(packed.substr(0, packed.size() - 1)); }},
    };
    for (const auto &damage : kDamages) {
        SCOPED_TRACE(damage.what);
        TZipArchive zip;
        OpenBytes(zip, EndArchive(c, plain, damage.spoil));
        TZipEntry &entry = *zip.Entries()[1];
        EXPECT_FALSE(entry.Test());
        TMemoryStream target;
        try {
            entry.ExtractToStream(target);
        } catch (const EZipError &) {
        }
        EXPECT_EQ(target.Size(), 0);
        TMemoryStream repaired;
        EXPECT_EQ(RepairedSizes(zip, repaired).count("a.bin"), 0u);
    }

    // The central record's size reaches over the first central record, b.txt's.
    TTempDir dir;
    TZipArchive zip;
    OpenBytes(zip, EndArchive(c, plain, [&](TZipBuilder::TEntry &e) {
                  e.Central.PackedSize = packed.size() + 46 + 5;
              }));
    // Its data are sound, but its local header tells another size than its central record:
    // readers going by one or the other see different data, so the test fails it for that.
    EXPECT_FALSE(zip.Entries()[1]->Test());
    EXPECT_EQ(zip.Entries()[1]->TestedDisagreement(), rfSizes);
    TMemoryStream repaired;
    const std::map<std::string, std::uint64_t> kept = RepairedSizes(zip, repaired);
    const std::map<std::string, std::uint64_t> expected = {{"a.bin", packed.size()}, {"b.txt", 14}};
    EXPECT_EQ(kept, expected);
    const std::string path = dir / "repaired.zip";
    WriteFileBytes(path, repaired.Bytes());
    const std::string readers = c.readers;
    int status = -1;
    if (readers.find("unzip") != std::string::npos) {
        const std::string out = RunProgram("unzip -tq '" + path + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << "unzip: " << out;
    }
    if (readers.find("7zz") != std::string::npos) {
        const std::string out = RunProgram("7zz t '" + path + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << "7zz: " << out;
    }
    if (readers.find("zipfile") != std::string::npos) {
        const std::string out = RunProgram("python3 -c \"import sys, zipfile\n"
                                           "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is "
                                           "not None)\" '"
                                               + path + "' 2>&1",
                                           &status);
        EXPECT_EQ(status, 0) << "zipfile: " << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, StreamEnds, testing::ValuesIn(kEnds));

// Flag bit 1 says an end marker closes the LZMA data: then it must be there; without the flag the
// data end at the size, and a marker just there is taken too.
TEST(Methods, LzmaEndMarkerFollowsTheFlag)
{
    const std::string plain = Letters(2000, 31);
    for (const bool marker : {false, true}) {
        for (const std::uint16_t flags : {0, 2}) {
            SCOPED_TRACE(std::string(marker ? "marker" : "no marker") + ", flags "
                         + std::to_string(flags));
            TZipBuilder b;
            b.Add("l.bin", plain).Method(14).Flags(flags).Raw(ZipLzma(plain, 0, marker));
            TZipArchive zip;
            OpenBytes(zip, b.Build());
            const bool sound = marker || flags == 0;
            EXPECT_EQ(zip.Entries()[0]->Test(), sound);
            EXPECT_EQ(ExtractBytes(*zip.Entries()[0]), sound ? plain : "");
        }
    }
}

// ---- Bombs: entries whose data decode far past the size they claim

// Each method's entry decodes to 64 MiB of zeros but claims 1 MiB (with that megabyte's CRC-32);
// the LZMA entry also names a 4 GiB dictionary. Extracting and testing them stops a block past
// the claimed size and finds them damaged, within a few blocks of memory and an address space
// 256 MiB beyond the process's own.
TEST(MethodsMemory, BombsStopAtTheClaimedSize)
{
    constexpr std::uint64_t kClaim = 1 << 20;
    constexpr std::size_t kReal = 64 << 20;
    const std::uint16_t kMethods[] = {12, 14, 93, 95, 9};
    TTempDir dir;
    {
        const std::string zeros(kReal, '\0');
        TDeflate64Writer deflate64(false);
        deflate64.Literal(0);
        for (std::size_t made = 1; made < kReal; made += 65538)
            deflate64.Match(65538, 1);
        TZipBuilder b;
        b.Add("bzip2", Bzip2(zeros));
        b.Add("lzma", ZipLzma(zeros, 0xFFFFFFFF));
        b.Add("zstd", Zstd(zeros));
        b.Add("xz", Xz(zeros));
        b.Add("deflate64", deflate64.Finish());
        std::string bytes = b.Build();
        for (std::size_t i = 0; i < std::size(kMethods); ++i)
            SetPacked(bytes, b[i], kMethods[i], zeros.substr(0, kClaim));
        WriteFileBytes(dir / "bombs.zip", bytes);
    } // the plain zeros are freed before the child starts, so they do not count in its peak

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlim_t limit = static_cast<rlim_t>(VirtualSizeKiB() * 1024 + (256u << 20));
        const rlimit address{limit, limit};
        int code = ::setrlimit(RLIMIT_AS, &address) == 0 ? 0 : 1;
        try {
            TZipArchive zip;
            zip.Open(dir / "bombs.zip");
            for (int i = 0; i < zip.Entries().Count() && code == 0; ++i) {
                TZipEntry &entry = *zip.Entries()[i];
                TMemoryStream sink;
                entry.ExtractToStream(sink);
                if (entry.CentralRecord.CompressionMethod != kMethods[i] || sink.Size() != 0
                    || entry.Test())
                    code = 10 + i;
            }
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    int status = 0;
    struct rusage usage
    {
    };
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 + the index of the entry that failed";
    EXPECT_LT(usage.ru_maxrss, 32 * 1024); // KiB
}

} // namespace
