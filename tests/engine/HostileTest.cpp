// Damaged and hostile input: no crash, no hang, and no allocation beyond what the file holds.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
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
void *operator new[](std::size_t Size) { return ::operator new(Size); }
void operator delete(void *P) noexcept { std::free(P); }
void operator delete[](void *P) noexcept { std::free(P); }
void operator delete(void *P, std::size_t) noexcept { std::free(P); }
void operator delete[](void *P, std::size_t) noexcept { std::free(P); }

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
        ReadLocalHeader(*zip.ArchiveStream(), static_cast<std::int64_t>(std::min<std::uint64_t>(e.LocalHeaderOffset(), INT64_MAX)),
                        false, static_cast<std::int64_t>(std::min<std::uint64_t>(e.CompressedSize(), INT64_MAX)));
    }
    zip.Comment();
    zip.FileNames();
    gWatching = false;
    return {zip.IsZipFile(), zip.Entries().Count(), zip.HasDamagedEntries(), gLargest.load()};
}

TEST(Hostile, TinyFilesAreNoArchives)
{
    for (const std::string &prefix : {std::string(), std::string("PK\x03\x04", 4), std::string("PK\x05\x06", 4)}) {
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
    for (const char *fixture : {"infozip-unix.zip", "bsdtar.zip", "python-stream.zip", "infozip-stream.zip"}) {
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
    std::string bytes = b.Build();
    SetLE(bytes, b.EndAt + 8, 0xFFFE, 2);
    SetLE(bytes, b.EndAt + 10, 0xFFFE, 2);
    TOpenResult r = OpenWatched(bytes);
    EXPECT_FALSE(r.isZip); // the records past the first read as zeros
    EXPECT_LT(r.largest, kBlockLimit);

    // 65,535 with a ZIP64 end record claiming 2^60 entries.
    std::string zip64 = bytes.substr(0, b.EndAt);
    const std::size_t recordAt = zip64.size();
    PutLE(zip64, kZip64EndRecordSignature, 4);
    PutLE(zip64, 44, 8);
    PutLE(zip64, 45, 2);
    PutLE(zip64, 45, 2);
    PutLE(zip64, 0, 8);
    PutLE(zip64, std::uint64_t(1) << 60, 8);
    PutLE(zip64, std::uint64_t(1) << 60, 8);
    PutLE(zip64, 46 + 8, 8);
    PutLE(zip64, b.CentralStart, 8);
    PutLE(zip64, kZip64LocatorSignature, 4);
    PutLE(zip64, 0, 4);
    PutLE(zip64, recordAt, 8);
    PutLE(zip64, 1, 4);
    std::string end = bytes.substr(b.EndAt);
    SetLE(end, 8, 0xFFFF, 2);
    SetLE(end, 10, 0xFFFF, 2);
    r = OpenWatched(zip64 + end);
    EXPECT_FALSE(r.isZip);
    EXPECT_LT(r.largest, kBlockLimit);
}

TEST(Hostile, SizesClaiming4GiB)
{
    TZipBuilder b;
    b.Add("a.txt", "alpha");
    b.Add("b.txt", "bravo");
    const std::string good = b.Build();
    struct Patch
    {
        const char *what;
        std::size_t at;
        std::uint32_t flags;
    };
    const Patch patches[] = {
        {"central packed size", b.Items[0].CentralAt + 20, 0},
        {"central size", b.Items[0].CentralAt + 24, 0},
        {"central packed size with bit 3", b.Items[0].CentralAt + 20, 8},
        {"local packed size", b.Items[0].LocalAt + 18, 0},
    };
    for (const Patch &p : patches) {
        for (std::uint32_t value : {0xFFFFFFFEu, 0xFFFFFFFFu, 0x80000000u}) {
            std::string bytes = good;
            SetLE(bytes, p.at, value, 4);
            if (p.flags) {
                SetLE(bytes, b.Items[0].CentralAt + 8, p.flags, 2);
                SetLE(bytes, b.Items[0].LocalAt + 6, p.flags, 2);
            }
            TOpenResult r = OpenWatched(bytes);
            EXPECT_TRUE(r.isZip) << p.what;
            EXPECT_EQ(r.entries, 2) << p.what;
            EXPECT_LT(r.largest, kBlockLimit) << p.what << ' ' << value;
            // Without the central directory the scan must not jump past the end or allocate.
            r = OpenWatched(bytes.substr(0, b.CentralStart));
            EXPECT_LT(r.largest, kBlockLimit) << p.what << " scanned";
            EXPECT_LE(r.entries, 2);
        }
    }
}

// Streamed entries whose data end cannot be found, back to back: each would search to the
// end of the stream, so the scan stops at the first.
TEST(Hostile, UnfindableStreamedDataEndsTheScan)
{
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        PutLE(bytes, kLocalFileSignature, 4);
        PutLE(bytes, 20, 2);
        PutLE(bytes, 8, 2);           // bit 3
        PutLE(bytes, i % 2 ? 8 : 0, 2); // deflated and stored
        PutLE(bytes, 0x30A57062, 4);
        PutLE(bytes, 0, 4);
        PutLE(bytes, 0, 4);
        PutLE(bytes, 0, 4);
        PutLE(bytes, 1, 2);
        PutLE(bytes, 0, 2);
        bytes += "n";
    }
    const TOpenResult r = OpenWatched(bytes);
    EXPECT_FALSE(r.isZip);
    EXPECT_EQ(r.entries, 0);
}

} // namespace
