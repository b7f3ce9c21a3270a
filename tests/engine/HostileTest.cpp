// Damaged and hostile input: no crash, no hang, and no allocation beyond what the file holds.
#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <random>

namespace {

std::atomic<bool> gWatching{false};
std::atomic<std::size_t> gLargest{0};

} // namespace

// Every allocation of the test program passes here, so the largest single block taken while
// an archive opens can be checked against the archive's size.
void *operator new(std::size_t Size)
{
    if (gWatching && Size > gLargest)
        gLargest = Size;
    if (void *p = std::malloc(Size ? Size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t Size)
{
    return ::operator new(Size);
}
void operator delete(void *P) noexcept
{
    std::free(P);
}
void operator delete[](void *P) noexcept
{
    std::free(P);
}
void operator delete(void *P, std::size_t) noexcept
{
    std::free(P);
}
void operator delete[](void *P, std::size_t) noexcept
{
    std::free(P);
}

namespace {

// The engine's own fixed blocks (search windows, inflate buffers) stay below this.
constexpr std::size_t kBlockLimit = 256 * 1024;

struct TOpenResult
{
    bool isZip = false;
    int entries = 0;
    bool damaged = false;
    std::size_t largest = 0;
};

TOpenResult OpenWatched(const std::string &Bytes)
{
    TZipArchive zip;
    gLargest = 0;
    gWatching = true;
    OpenBytes(zip, Bytes);
    // Reading what the entries claim must stay bounded too.
    for (int i = 0; i < zip.Entries().Count(); ++i) {
        const TZipEntry &e = *zip.Entries()[i];
        ReadLocalHeader(
            *zip.ArchiveStream(),
            static_cast<std::int64_t>(std::min<std::uint64_t>(e.LocalHeaderOffset(), INT64_MAX)),
            false,
            static_cast<std::int64_t>(std::min<std::uint64_t>(e.CompressedSize(), INT64_MAX)));
    }
    zip.Comment();
    zip.FileNames();
    gWatching = false;
    return {zip.IsZipFile(), zip.Entries().Count(), zip.HasDamagedEntries(), gLargest.load()};
}

TEST(Hostile, TinyFilesAreNoArchives)
{
    for (const std::string &prefix :
         {std::string(), std::string("PK\x03\x04", 4), std::string("PK\x05\x06", 4)}) {
        for (std::size_t size = 0; size <= 21; ++size) {
            std::string bytes = (prefix + std::string(21, '\0')).substr(0, size);
            const TOpenResult r = OpenWatched(bytes);
            EXPECT_FALSE(r.isZip) << size;
            EXPECT_EQ(r.entries, 0) << size;
        }
    }
}

TEST(Hostile, RandomBytes)
{
    std::mt19937 random(20261215);
    for (int round = 0; round < 300; ++round) {
        std::string bytes(random() % 5000, '\0');
        for (char &c : bytes)
            c = static_cast<char>(random());
        // Plant signatures so that the search and the scan get past their first check.
        if (round % 3 == 1 && bytes.size() >= 4)
            bytes.replace(0, 4, "PK\x03\x04", 4);
        if (round % 3 == 2 && bytes.size() >= 30)
            bytes.replace(bytes.size() - 22 - random() % 8, 4, "PK\x05\x06", 4);
        const TOpenResult r = OpenWatched(bytes);
        EXPECT_LT(r.largest, kBlockLimit) << round;
        EXPECT_LE(r.entries, static_cast<int>(bytes.size() / 30 + 1)) << round;
    }
}

TEST(Hostile, EveryTruncationAndEveryByteFlip)
{
    for (const char *fixture :
         {"infozip-unix.zip", "bsdtar.zip", "python-stream.zip", "infozip-stream.zip"}) {
        const std::string good = Fixture(fixture);
        TZipArchive complete;
        OpenBytes(complete, good);
        const int all = complete.Entries().Count();
        for (std::size_t size = 0; size < good.size(); ++size) {
            const TOpenResult r = OpenWatched(good.substr(0, size));
            EXPECT_LE(r.entries, all) << fixture << " cut at " << size;
            EXPECT_TRUE(!r.isZip || r.entries == 0 || r.damaged) << fixture << " cut at " << size;
            EXPECT_LT(r.largest, kBlockLimit) << fixture << " cut at " << size;
        }
        for (std::size_t at = 0; at < good.size(); ++at) {
            std::string bytes = good;
            bytes[at] = static_cast<char>(~bytes[at]);
            EXPECT_LT(OpenWatched(bytes).largest, kBlockLimit) << fixture << " flipped at " << at;
        }
    }
}

TEST(Hostile, ClaimedEntryCountsBeyondTheFile)
{
    TZipBuilder b;
    b.Add("only.txt", "x");
    b.End.DiskEntries = b.End.Entries = 0xFFFE;
    // The count cannot be met, so the entry comes from its local header, marked damaged.
    TOpenResult r = OpenWatched(b.Build());
    EXPECT_TRUE(r.isZip && r.damaged && r.entries == 1);
    EXPECT_LT(r.largest, kBlockLimit);

    // 65,535 with a ZIP64 end record claiming 2^60 entries.
    b.Zip64End = true;
    b.Zip64Record.DiskEntries = b.Zip64Record.Entries = std::uint64_t(1) << 60;
    b.End.DiskEntries = b.End.Entries = 0xFFFF;
    r = OpenWatched(b.Build());
    EXPECT_TRUE(r.isZip && r.damaged && r.entries == 1);
    EXPECT_LT(r.largest, kBlockLimit);
}

// A ZIP64 end record may put the directory anywhere up to the top of the 64-bit range: with
// entries counted they come from the local headers, with none the archive opens empty.
TEST(Hostile, DirectoryOffsetsAtTheTopOfTheRange)
{
    for (const std::uint64_t offset :
         {std::uint64_t(INT64_MAX), std::uint64_t(INT64_MAX) - 10, ~std::uint64_t(0)}) {
        for (const std::uint64_t entries : {1, 0}) {
            TZipBuilder b;
            if (entries)
                b.Add("only.txt", "x");
            b.Zip64End = true;
            b.Zip64Record.DiskEntries = b.Zip64Record.Entries = entries;
            b.Zip64Record.CentralOffset = offset;
            b.Zip64Record.CentralSize = 100;
            b.End.CentralOffset = 0xFFFFFFFF;
            const TOpenResult r = OpenWatched(b.Build());
            EXPECT_EQ(r.isZip, true) << offset << " " << entries;
            EXPECT_EQ(r.entries, static_cast<int>(entries)) << offset;
            EXPECT_EQ(r.damaged, entries != 0) << offset;
        }
    }
}

TEST(Hostile, SizesClaiming4GiB)
{
    using TEntry = TZipBuilder::TEntry;
    struct Patch
    {
        const char *what;
        void (*apply)(TEntry &First, std::uint32_t Value);
    };
    const Patch patches[] = {
        {"central packed size", [](TEntry &e, std::uint32_t v) { e.Central.PackedSize = v; }},
        {"central size", [](TEntry &e, std::uint32_t v) { e.Central.Size = v; }},
        {"central packed size with bit 3",
         [](TEntry &e, std::uint32_t v) { e.Flags(8).Central.PackedSize = v; }},
        {"local packed size", [](TEntry &e, std::uint32_t v) { e.Local.PackedSize = v; }},
    };
    for (const Patch &p : patches) {
        for (std::uint32_t value : {0xFFFFFFFEu, 0xFFFFFFFFu, 0x80000000u}) {
            TZipBuilder b;
            p.apply(b.Add("a.txt", "alpha"), value);
            b.Add("b.txt", "bravo");
            const std::string bytes = b.Build();
            TOpenResult r = OpenWatched(bytes);
            EXPECT_TRUE(r.isZip) << p.what;
            EXPECT_EQ(r.entries, 2) << p.what;
            EXPECT_LT(r.largest, kBlockLimit) << p.what << ' ' << value;
            // Without the central directory the scan must not jump past the end or allocate.
            r = OpenWatched(bytes.substr(0, b.CentralAt));
            EXPECT_LT(r.largest, kBlockLimit) << p.what << " scanned";
            EXPECT_LE(r.entries, 2);
        }
    }
}

// Streamed entries whose data end cannot be found, back to back: each would search to the
// end of the stream, so the scan stops at the first.
TEST(Hostile, UnfindableStreamedDataEndsTheScan)
{
    TZipBuilder b;
    for (int i = 0; i < 20000; ++i)
        b.Add("n").Method(i % 2 ? 8 : 0).Raw("").Flags(8); // deflated and stored, bit 3
    const TOpenResult r = OpenWatched(b.Build().substr(0, b.CentralAt));
    EXPECT_FALSE(r.isZip);
    EXPECT_EQ(r.entries, 0);
}

} // namespace
