// Opens arbitrary bytes as an archive and runs every reading and writing path over them:
// listing, testing, extracting (encrypted entries with a fixed password) and repairing, all in
// memory. The repaired copy must open without damage and keep every entry that tested sound:
// anything else stops the run as a finding. The bytes, and the data of each deflated entry, are
// also inflated whole and by zlib, which must find the same, and the bytes themselves in blocks
// by the streaming ISA-L inflater, which must agree with zlib wherever it answers at all.
#include "engine/ZipArchive.h"
#include "engine/codecs/FastInflater.h"
#include "engine/codecs/WholeInflater.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <zlib.h>

namespace {

// The whole-buffer inflater's bound on an entry's output, and so on what zlib is let make here.
constexpr std::size_t kWholeLimit = 8 << 20;
// The room zlib is given for the fuzzer's bytes taken as deflate data themselves.
constexpr std::size_t kRawLimit = 1 << 20;

// Inflates Length bytes of raw deflate data with zlib into at most Limit bytes (one more shows a
// stream that would make more); true when the stream ends. Taken: the bytes it took.
bool ZlibInflate(const unsigned char *Data, std::size_t Length, std::size_t Limit,
                 std::unique_ptr<unsigned char[]> &Out, std::size_t &Made, std::size_t &Taken)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        __builtin_trap();
    Out.reset(new unsigned char[Limit + 1]);
    z.next_in = const_cast<Bytef *>(Data);
    z.avail_in = static_cast<uInt>(Length);
    z.next_out = Out.get();
    z.avail_out = static_cast<uInt>(Limit + 1);
    const int rc = inflate(&z, Z_FINISH);
    Taken = z.total_in;
    Made = z.total_out;
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

// The whole-buffer inflater must judge Length bytes of deflate data as zlib does: the same
// answer for an entry of Total bytes, and when sound the same bytes and the same bytes taken.
// Without Total, the size is what zlib made.
void CompareInflaters(TWholeInflater &Whole, const unsigned char *Data, std::size_t Length,
                      std::optional<std::size_t> Total)
{
    // No deflate stream makes more than 1,032 bytes per byte it holds: a bigger claim is never
    // inflated whole.
    if (Total && (*Total > kWholeLimit || *Total / 1032 > Length))
        return;
    std::unique_ptr<unsigned char[]> out;
    std::size_t made = 0, zlibTaken = 0;
    const bool ended = ZlibInflate(Data, Length, Total ? *Total : kRawLimit, out, made, zlibTaken);
    // Bytes that would make more than the room given tell nothing of where they end.
    if (!Total && made > kRawLimit)
        return;
    const std::size_t total = Total ? *Total : made;
    const bool zlibSound = ended && made == total;
    std::size_t taken = 0;
    const bool sound = Whole.Inflate(Data, Length, total, taken);
    if (sound != zlibSound)
        __builtin_trap();
    if (sound && (taken != zlibTaken || std::memcmp(Whole.Output(), out.get(), total) != 0))
        __builtin_trap();
}

// The streaming ISA-L inflater, fed Length bytes of raw deflate data in blocks of InBlock bytes
// and drained in blocks of OutBlock, must agree with zlib: where it finds the stream's end, zlib
// must find it at the same byte with the same output; where it doubts, or the data end first,
// what it gave until then must be what zlib gives.
void CompareFastInflater(const unsigned char *Data, std::size_t Length, std::size_t InBlock,
                         std::size_t OutBlock)
{
    std::unique_ptr<unsigned char[]> expected;
    std::size_t made = 0, zlibTaken = 0;
    const bool zlibEnded = ZlibInflate(Data, Length, kRawLimit, expected, made, zlibTaken);
    if (made > kRawLimit)
        return;
    TFastInflater fast;
    fast.Reset();
    std::unique_ptr<unsigned char[]> out(new unsigned char[OutBlock]);
    std::size_t given = 0, fed = 0;
    for (;;) {
        if (fast.PendingInput() == 0 && fed < Length) {
            const std::size_t block = std::min(InBlock, Length - fed);
            fast.SetInput(Data + fed, block);
            fed += block;
        }
        std::size_t produced = 0;
        const TFastInflater::TResult result = fast.Inflate(out.get(), OutBlock, produced);
        if (given + produced > made
            || std::memcmp(out.get(), expected.get() + given, produced) != 0)
            __builtin_trap();
        given += produced;
        if (result == TFastInflater::irDoubt)
            return;
        if (result == TFastInflater::irEnd) {
            if (!zlibEnded || given != made || fed - fast.PendingInput() != zlibTaken)
                __builtin_trap();
            return;
        }
        if (produced == 0 && fast.PendingInput() == 0 && fed == Length)
            return; // the data end within the stream: zlib judges them
    }
}

// Takes any amount of extracted output and keeps none of it, so that what an entry claims to
// hold never turns into memory.
class TSinkStream : public TStream
{
public:
    std::int64_t Read(void *, std::int64_t) override { return 0; }
    std::int64_t Write(const void *, std::int64_t Count) override
    {
        FPosition += Count;
        FSize = std::max(FSize, FPosition);
        return Count;
    }
    std::int64_t Size() override { return FSize; }
    void SetSize(std::int64_t NewSize) override
    {
        FSize = NewSize;
        FPosition = std::min(FPosition, NewSize);
    }

private:
    std::int64_t FSize = 0;
};

// What a repair must keep of an entry: its name, CRC-32 and size.
using TKept = std::tuple<std::string, std::uint32_t, std::uint64_t>;

TKept KeptOf(const TZipEntry &Entry)
{
    return {Entry.ArchiveName(), Entry.CRC(), Entry.UncompressedSize()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    TWholeInflater whole;
    CompareInflaters(whole, Data, Size, std::nullopt);
    if (TFastInflater::Available()) {
        // Input blocks of one byte split every header and code; odd sizes put the splits
        // anywhere; the small output blocks stop ISA-L within its blocks and copies.
        constexpr std::size_t kBlocks[][2] = {{1, 65536}, {7, 13}, {4093, 1000}};
        for (const auto &block : kBlocks)
            CompareFastInflater(Data, Size, block[0], block[1]);
    }
    TZipArchive zip;
    zip.OpenStream(
        std::make_unique<TMemoryStream>(std::string(reinterpret_cast<const char *>(Data), Size)));
    if (!zip.IsZipFile())
        return 0;
    // Encrypted entries are read with a fixed password, given once per entry: a second question
    // for the same entry is cancelled.
    std::string asked;
    zip.OnPassword = [&asked](TZipArchive *, const std::string &EntryName, TPassword &Password,
                              bool &Cancel) {
        Cancel = EntryName == asked;
        asked = EntryName;
        Password = TPassword("fuzz");
    };
    zip.FileNames();
    zip.Comment();
    // Each input is then read in one of the other code pages, picked by its size, as a user's
    // choice would read it: the listed names, both comments and the look-ups by name.
    const auto &pages = SupportedCodePages();
    const std::string codePage = pages[Size % pages.size()].Id;
    zip.SetNamesCodePage(codePage);
    zip.FileNames();
    zip.CommentText();
    // Entries without encryption that test sound, counted by name, CRC-32 and size.
    std::map<TKept, int> sound;
    for (int i = 0; i < zip.Entries().Count(); ++i) {
        TZipEntry &entry = *zip.Entries()[i];
        const std::uint16_t flags = entry.CentralRecord.GeneralPurposeBitFlag;
        DecodeStoredName(entry.ArchiveName(), flags);
        DecodeNameBytes(entry.ArchiveName(), codePage, flags);
        DecodeNameBytes(entry.EntryComment(), codePage, flags);
        entry.CommentText();
        zip.Entries().IndexOf(entry.Name());
        if (entry.Verify() == trSound && !entry.Encrypted())
            ++sound[KeptOf(entry)];
        if (entry.CentralRecord.CompressionMethod == 8 && !entry.Encrypted()) {
            // The stored data, behind the two bytes of zlib's header put in front.
            TMemoryStream packed;
            try {
                entry.GetCompressedData(packed);
            } catch (const std::exception &) {
                // a record that cannot be read: reported, not a fault
            }
            const std::string &bytes = packed.Bytes();
            if (bytes.size() >= 2)
                CompareInflaters(whole, reinterpret_cast<const unsigned char *>(bytes.data()) + 2,
                                 bytes.size() - 2, entry.UncompressedSize());
        }
        try {
            TSinkStream sink;
            entry.ExtractToStream(sink);
        } catch (const std::exception &) {
            // unsupported, encrypted or invalid data: reported, not a fault
        }
    }
    TMemoryStream saved;
    zip.SaveToStream(saved);
    TMemoryStream repaired;
    zip.RepairToStream(repaired);

    // The repaired copy opens through its end record without damage, its local records lie back
    // to back from its start up to its central directory, each entry that can be tested without
    // a password tests sound, and every sound entry is among them. An encrypted entry cannot be
    // tested without its password: its name, CRC-32 and size are those one of the archive's
    // records gives, and its stored bytes are bytes of the archive.
    std::set<TKept> claimed;
    TMemoryStream input(std::string(reinterpret_cast<const char *>(Data), Size));
    for (int i = 0; i < zip.Entries().Count(); ++i) {
        const TZipEntry &entry = *zip.Entries()[i];
        claimed.insert(KeptOf(entry));
        for (const std::int64_t known : {ClampToInt64(entry.CompressedSize()), std::int64_t{-1}}) {
            const TLocalFile local =
                ReadLocalHeader(input, ClampToInt64(entry.LocalHeaderOffset()), true, known);
            if (local.LocalFileHeaderSignature == kLocalFileSignature)
                claimed.insert(
                    {local.FileName, std::uint32_t{local.Crc32}, local.RealUncompressedSize});
        }
    }
    const std::string &copied = repaired.Bytes();
    TZipArchive copy;
    copy.OpenStream(std::make_unique<TMemoryStream>(copied));
    if (!copy.IsZipFile() || copy.HasDamagedEntries())
        __builtin_trap();
    std::uint64_t reached = 0;
    for (int i = 0; i < copy.Entries().Count(); ++i) {
        TZipEntry &entry = *copy.Entries()[i];
        if (entry.LocalHeaderOffset() != reached)
            __builtin_trap();
        reached += static_cast<std::uint64_t>(entry.LocalEntrySize());
        if (entry.Encrypted()) {
            const std::uint64_t dataStart = entry.LocalHeaderOffset() + kLocalHeaderSize
                                            + entry.LocalRecord.FilenameLength
                                            + entry.LocalRecord.ExtraFieldLength;
            // An AE-2 entry's CRC carries no meaning, and the copy writes none.
            const bool named =
                claimed.contains(KeptOf(entry))
                || (!entry.CrcStored()
                    && std::any_of(claimed.begin(), claimed.end(), [&](const TKept &Kept) {
                           return std::get<0>(Kept) == entry.ArchiveName()
                                  && std::get<2>(Kept) == entry.UncompressedSize();
                       }));
            if (!named || dataStart + entry.CompressedSize() > reached
                || reached > copy.CentralDirectoryOffset()
                || input.Bytes().find(copied.substr(dataStart, entry.CompressedSize()))
                       == std::string::npos)
                __builtin_trap();
            continue;
        }
        if (entry.Verify(false) != trSound)
            __builtin_trap();
        const auto found = sound.find(KeptOf(entry));
        if (found != sound.end() && --found->second == 0)
            sound.erase(found);
    }
    if (reached != copy.CentralDirectoryOffset() || !sound.empty())
        __builtin_trap();

    // The editing commands' open takes a sound directory alone and reads a local header when
    // its record moves: a removal over the same bytes.
    TZipArchive edited;
    edited.SetCheckHeadersOnOpen(false);
    edited.OpenStream(
        std::make_unique<TMemoryStream>(std::string(reinterpret_cast<const char *>(Data), Size)));
    if (edited.IsZipFile() && edited.Entries().Count() > 0) {
        try {
            edited.Entries().Remove(0);
        } catch (const std::exception &) {
            // a record that cannot be read: reported, not a fault
        }
    }
    return 0;
}
