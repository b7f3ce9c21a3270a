// Adding one entry: the name, the compressed data, the new records, and where they go under
// each save method; the automatic folder chain.
//
// Decisions about what the format leaves open:
// - A date outside 1980..2107 is stored as the nearest DOS date that decodes (1980-01-01
//   00:00:00 or 2107-12-31 23:59:58), so the archive still opens.
// - The new entry joins Entries only once its records are written; a failed write leaves
//   Entries and the archive as they were.
// - A write that stores fewer bytes than asked (a full disk) is an error, and the archive is
//   put back as it was.
// - The file ends right after the comment that is written.
// - Names that are not plain ASCII are stored as UTF-8 with flag bit 11 set, and their
//   central header names NTFS as the host (version made by 0x0B14).
// - Past 65,535 entries or 4 GiB the records get their ZIP64 forms; below, every byte is that
//   of the plain records.
//
// An add in place never leaves the file unreadable, whenever the process is stopped: before
// the old central directory can be overwritten, an end record at the very end of the file
// points at it (or at a copy of it written beyond the new end), the new central directory
// and end record are written next, the file is cut to its new length, and the new local
// record comes last. Until the cut the old archive opens; after it the new one does, with the
// new entry reported damaged until its header stands.
#include "DUZev.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <zlib.h>

namespace {

constexpr std::uint64_t kMax16 = 0xFFFF;
constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
// The end record search reads at most this far back from the end of a file.
constexpr std::size_t kSearchReach = 70000;

void AppendLE(std::string &Out, std::uint64_t Value, int Width)
{
    for (int i = 0; i < Width; ++i)
        Out.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

std::int64_t ToPos(std::uint64_t Value)
{
    return static_cast<std::int64_t>(std::min<std::uint64_t>(Value, INT64_MAX));
}

bool PlainAscii(const std::string &Text)
{
    return std::all_of(Text.begin(), Text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::uint16_t NameFlags(const std::string &Name)
{
    return !PlainAscii(Name) && IsValidUtf8(Name) ? 0x800 : 0;
}

int LevelOf(TZipCompressionType Type)
{
    switch (Type) {
    case ctMaximum:
        return 9;
    case ctFast:
    case ctSuperFast:
        return 1;
    case ctNone:
        return 0;
    default:
        return Z_DEFAULT_COMPRESSION;
    }
}

std::uint32_t DosDateOf(const TDateTime &Date)
{
    if (Date.Year < 1980)
        return DateTimeToDosDateTime({1980, 1, 1, 0, 0, 0});
    if (Date.Year > 2107)
        return DateTimeToDosDateTime({2107, 12, 31, 23, 59, 58});
    return DateTimeToDosDateTime(Date);
}

// Where the last end record signature in Bytes starts, or -1.
std::int64_t LastEndSignature(const std::string &Bytes)
{
    static const char kSignature[] = {'P', 'K', 5, 6};
    std::int64_t last = -1;
    const char *at = Bytes.data();
    const char *end = Bytes.data() + Bytes.size();
    while (const void *found = ::memmem(at, static_cast<std::size_t>(end - at), kSignature, 4)) {
        last = static_cast<const char *>(found) - Bytes.data();
        at = static_cast<const char *>(found) + 1;
    }
    return last;
}

void WriteAt(TStream &Stream, std::int64_t At, const std::string &Bytes)
{
    if (Bytes.empty())
        return;
    Stream.Seek(At);
    Stream.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
}

std::string ReadAt(TStream &Stream, std::int64_t At, std::int64_t Length)
{
    std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(Length, 0)), '\0');
    Stream.Seek(At);
    Stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

// A file opened for reading only gets a clear error before anything is tried.
void RequireWritable(TStream &Stream)
{
    if (auto *file = dynamic_cast<TFileStream *>(&Stream)) {
        const int mode = ::fcntl(file->Handle(), F_GETFL);
        if (mode >= 0 && (mode & O_ACCMODE) == O_RDONLY)
            throw EStreamError("Cannot write \"" + file->FileName()
                               + "\": the archive is open read-only");
    }
}

} // namespace

// A deflate state kept for the next add.
struct TDeflateCache
{
    z_stream z{};
    int level = 0;
    bool ready = false;
    z_stream &Start(int Level)
    {
        if (ready && level == Level) {
            deflateReset(&z);
            return z;
        }
        Drop();
        z = z_stream{};
        if (deflateInit2(&z, Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw EZipError("Cannot start deflating");
        ready = true;
        level = Level;
        return z;
    }
    void Drop()
    {
        if (ready)
            deflateEnd(&z);
        ready = false;
    }
    ~TDeflateCache() { Drop(); }
};

namespace {

TDeflateCache &DeflateCacheOf(std::shared_ptr<void> &Slot)
{
    if (!Slot)
        Slot = std::make_shared<TDeflateCache>();
    return *static_cast<TDeflateCache *>(Slot.get());
}

} // namespace

// The data of a new entry: read whole, then compressed.
struct TZipEntries::TNewData
{
    std::string Plain;
    std::string Packed;
    std::uint64_t Size = 0;
    std::uint32_t Crc = 0;
    std::uint16_t Method = 0;
    std::uint32_t DosDate = 0;

    void Read(TStream &Stream)
    {
        const std::int64_t size = std::max<std::int64_t>(Stream.Size() - Stream.Position(), 0);
        Plain.resize(static_cast<std::size_t>(size));
        Stream.ReadBuffer(Plain.data(), size);
        Size = static_cast<std::uint64_t>(size);
        uLong crc = crc32(0, nullptr, 0);
        for (std::size_t at = 0; at < Plain.size();) {
            const std::size_t n = std::min<std::size_t>(Plain.size() - at, 1u << 30);
            crc = crc32(crc, reinterpret_cast<const Bytef *>(Plain.data() + at),
                        static_cast<uInt>(n));
            at += n;
        }
        Crc = Size == 0 ? 0 : static_cast<std::uint32_t>(crc);
        Method = Size == 0 ? 0 : 8;
    }

    // Raw deflate in one pass; the progress event follows every 64 KiB of output.
    // Raw deflate in one pass; the progress event follows every 64 KiB of output. The
    // deflate state is kept between the adds of the collection: starting one costs more
    // than compressing a small file.
    void Compress(TZipArchive &Zip, int Level, TDeflateCache &Cache)
    {
        Packed.clear();
        if (Size == 0)
            return;
        z_stream &z = Cache.Start(Level);
        constexpr std::uint64_t kChunk = 65536;
        const std::uint64_t bound =
            deflateBound(&z, static_cast<uLong>(std::min<std::uint64_t>(Size, 1u << 30)));
        std::size_t fed = 0;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            if (z.avail_in == 0 && fed < Plain.size()) {
                const std::size_t n = std::min<std::size_t>(Plain.size() - fed, 1u << 30);
                z.next_in = reinterpret_cast<Bytef *>(Plain.data() + fed);
                z.avail_in = static_cast<uInt>(n);
                fed += n;
            }
            // The output never passes the next 64 KiB mark within one call, so each mark is met.
            const std::uint64_t produced = Packed.size();
            const std::uint64_t wanted = produced < bound ? bound - produced + 64 : 4096;
            const std::uint64_t room = std::min(kChunk - produced % kChunk, wanted);
            Packed.resize(static_cast<std::size_t>(produced + room));
            z.next_out = reinterpret_cast<Bytef *>(Packed.data() + produced);
            z.avail_out = static_cast<uInt>(room);
            rc = deflate(&z, fed < Plain.size() ? Z_NO_FLUSH : Z_FINISH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                Cache.Drop();
                throw EZipError("Deflate failed");
            }
            Packed.resize(static_cast<std::size_t>(produced + room - z.avail_out));
            if (Packed.size() % kChunk == 0 && Packed.size() > produced && Zip.OnCompressFile)
                Zip.OnCompressFile(&Zip, static_cast<std::int64_t>(z.total_in), Zip.FProgressTotal);
        }
    }
};

// ---------------------------------------------------------------- names

std::string TZipEntries::PrepareName(const std::string &ArchiveName)
{
    TZipArchive &zip = *FParent;
    std::string name = ArchiveName;
    if (!zip.FStoreRelativePath) {
        // Only the last part stays; a folder keeps its own name rather than becoming empty.
        const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
        if (folder)
            name.pop_back();
        const std::size_t cut = name.find_last_of("/\\");
        if (cut != std::string::npos)
            name.erase(0, cut + 1);
        if (folder)
            name += '/';
    }
    name = ToArchiveName(name);
    const int existing = FindName(name);
    if (existing >= 0) {
        const bool wasInBatch = zip.FInBatch;
        zip.FInBatch = true;
        try {
            Remove(existing);
        } catch (...) {
            zip.FInBatch = wasInBatch;
            throw;
        }
        zip.FInBatch = wasInBatch;
    }
    return name;
}

namespace {

std::string NameKey(const std::string &Name)
{
    return LowerCase(ToArchiveName(Name));
}

} // namespace

int TZipEntries::FindName(const std::string &Name)
{
    // A batch of a few files looks its names up one by one; a longer one builds the index.
    if (!FBatchNamesActive || (!FBatchNamesValid && ++FBatchLookups <= 16))
        return IndexOf(Name);
    if (!FBatchNamesValid) {
        FBatchNames.reserve(FItems.size() + FItems.size() / 2);
        FBatchNames.clear();
        for (std::size_t i = 0; i < FItems.size(); ++i) {
            const TCentralDirectoryFile &c = FItems[i]->CentralRecord;
            FBatchNames.emplace(NameKey(DecodeStoredName(c.FileName, c.GeneralPurposeBitFlag)),
                                static_cast<int>(i));
        }
        FBatchNamesValid = true;
    }
    const auto found = FBatchNames.find(NameKey(Name));
    return found == FBatchNames.end() ? -1 : found->second;
}

// ---------------------------------------------------------------- records

std::unique_ptr<TZipEntry> TZipEntries::NewEntry(const std::string &Name, std::uint16_t Attributes,
                                                 const TNewData &Data, std::uint64_t Offset)
{
    auto entry = std::make_unique<TZipEntry>(this);
    const std::uint64_t packed = Data.Packed.size();
    const bool wideSizes = Data.Size >= kMax32 || packed >= kMax32;
    const std::uint16_t flags = NameFlags(Name);

    TLocalFile &l = entry->LocalRecord;
    l.LocalFileHeaderSignature = kLocalFileSignature;
    l.VersionNeededToExtract = wideSizes ? 45 : 20;
    l.GeneralPurposeBitFlag = flags;
    l.CompressionMethod = Data.Method;
    l.LastModFileTimeDate = Data.DosDate;
    l.Crc32 = Data.Crc;
    l.CompressedSize =
        wideSizes ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(packed);
    l.UncompressedSize =
        wideSizes ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(Data.Size);
    l.FilenameLength = static_cast<std::uint16_t>(std::min<std::size_t>(Name.size(), kMax16));
    l.FileName = Name.substr(0, l.FilenameLength);
    if (wideSizes) {
        // The local ZIP64 field holds both sizes.
        AppendLE(l.ExtraField, kZip64ExtraTag, 2);
        AppendLE(l.ExtraField, 16, 2);
        AppendLE(l.ExtraField, Data.Size, 8);
        AppendLE(l.ExtraField, packed, 8);
    }
    l.ExtraFieldLength = static_cast<std::uint16_t>(l.ExtraField.size());
    l.DataSize = packed;
    l.RealUncompressedSize = Data.Size;

    TCentralDirectoryFile &c = entry->CentralRecord;
    c.CentralFileHeaderSignature = kCentralFileSignature;
    // Info-ZIP's unzip converts the names of an MS-DOS host from the OEM code page even when
    // bit 11 marks them UTF-8; an NTFS host keeps the same attribute meaning without that.
    c.VersionMadeBy = flags ? 0x0B14 : 20;
    c.VersionNeededToExtract = wideSizes || Offset >= kMax32 ? 45 : 20;
    c.GeneralPurposeBitFlag = flags;
    c.CompressionMethod = Data.Method;
    c.LastModFileTimeDate = Data.DosDate;
    c.Crc32 = Data.Crc;
    c.CompressedSize =
        packed >= kMax32 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(packed);
    c.UncompressedSize = Data.Size >= kMax32 ? static_cast<std::uint32_t>(kMax32)
                                             : static_cast<std::uint32_t>(Data.Size);
    c.FilenameLength = l.FilenameLength;
    c.FileName = l.FileName;
    if (Data.Size >= kMax32 || packed >= kMax32 || Offset >= kMax32) {
        std::string zip64;
        if (Data.Size >= kMax32)
            AppendLE(zip64, Data.Size, 8);
        if (packed >= kMax32)
            AppendLE(zip64, packed, 8);
        if (Offset >= kMax32)
            AppendLE(zip64, Offset, 8);
        AppendLE(c.ExtraField, kZip64ExtraTag, 2);
        AppendLE(c.ExtraField, zip64.size(), 2);
        c.ExtraField += zip64;
    }
    c.ExtraFieldLength = static_cast<std::uint16_t>(c.ExtraField.size());
    c.ExternalFileAttributes = Attributes;
    c.RelativeOffsetOfLocalHeader =
        Offset >= kMax32 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(Offset);

    entry->FEncrypted = false;
    entry->FFolderEntry = (Attributes & 0x10) != 0;
    entry->FCompression = CompressionTypeOf(c.CompressionMethod, c.GeneralPurposeBitFlag);
    entry->FUncompressedSize = Data.Size;
    entry->FCompressedSize = packed;
    entry->FLocalHeaderOffset = Offset;
    return entry;
}

namespace {

std::string LocalHeaderBytes(const TLocalFile &Local)
{
    std::string bytes(reinterpret_cast<const char *>(&Local.Fixed()), sizeof(TLocalFileFixed));
    return bytes + Local.FileName + Local.ExtraField;
}

} // namespace

std::string TZipEntries::CentralBlock(std::size_t Count)
{
    TMemoryStream block;
    for (std::size_t i = 0; i < Count; ++i)
        FParent->WriteCentralRecord(*FItems[i], FItems[i]->LocalHeaderOffset(), block);
    return std::move(block.Bytes());
}

// The end record (with the ZIP64 end record and its locator in front when a count, size or
// offset does not fit) and the comment, as they stand when the block is written at At.
std::string TZipEntries::EndBlock(std::uint64_t At, std::uint64_t Count,
                                  std::uint64_t CentralOffset, std::uint64_t CentralSize,
                                  const std::string &Comment, TCentralDirectoryEnd &End) const
{
    End = FParent->FEndRecord;
    std::string bytes = EndRecordBytes(End, Count, CentralSize, CentralOffset, At, Comment.size());
    bytes.append(Comment, 0, End.ZipfileCommentLength);
    return bytes;
}

void TZipEntries::AdoptEnd(const TCentralDirectoryEnd &End, std::uint64_t Count,
                           std::uint64_t CentralOffset, std::int64_t EndPos)
{
    TZipArchive &zip = *FParent;
    zip.FEndRecord = End;
    zip.FEndRecordPos = EndPos;
    zip.FCommentPos = EndPos + 22;
    zip.FCentralCount = Count;
    zip.FCentralOffset = CentralOffset;
    zip.FZip64 = End.TotalNumberOfEntriesOnThisDisk == 0xFFFF
                 || End.SizeOfTheCentralDirectory == 0xFFFFFFFF
                 || End.OffsetOfStartOfCentralDirectory == 0xFFFFFFFF;
    zip.FCentralPending = false;
}

// ---------------------------------------------------------------- writing in place

void TZipEntries::WriteAddedRecord(const std::string &Header, const TNewData &Data,
                                   const std::string &Tail, const std::string &Comment)
{
    TZipArchive &zip = *FParent;
    TStream &stream = *zip.FArchiveStream;
    const std::int64_t p = ToPos(zip.FCentralOffset);
    const std::int64_t oldSize = stream.Size();
    const std::int64_t record = static_cast<std::int64_t>(Header.size() + Data.Packed.size());
    const std::int64_t newSize = p + record + static_cast<std::int64_t>(Tail.size());
    const bool centralOnDisk = !zip.FCentralPending && zip.EndRecordInStream();
    const std::size_t oldCount = FItems.size() - 1;
    std::uint64_t oldCentralSize = 0;
    for (std::size_t i = 0; i < oldCount; ++i)
        oldCentralSize += static_cast<std::uint64_t>(FItems[i]->CentralEntrySize());
    const std::string oldTail = oldSize > p ? ReadAt(stream, p, oldSize - p) : std::string();

    try {
        TCentralDirectoryEnd end;
        if (centralOnDisk && p + record >= oldSize) {
            // The new records leave the old central directory alone until the cut.
            WriteAt(stream, newSize,
                    EndBlock(static_cast<std::uint64_t>(newSize), oldCount,
                             static_cast<std::uint64_t>(p), oldCentralSize, Comment, end));
        } else {
            const std::string copy = CentralBlock(oldCount);
            const std::int64_t endAt = newSize + static_cast<std::int64_t>(copy.size());
            if (centralOnDisk)
                WriteAt(stream, endAt,
                        EndBlock(static_cast<std::uint64_t>(endAt), oldCount,
                                 static_cast<std::uint64_t>(p), oldCentralSize, Comment, end));
            WriteAt(stream, newSize, copy);
            const std::string block =
                EndBlock(static_cast<std::uint64_t>(endAt), oldCount,
                         static_cast<std::uint64_t>(newSize), copy.size(), Comment, end);
            WriteAt(stream, endAt, block);
            stream.SetSize(endAt + static_cast<std::int64_t>(block.size()));
        }
        WriteAt(stream, p + record, Tail);
        stream.SetSize(newSize);
        WriteAt(stream, p + static_cast<std::int64_t>(Header.size()), Data.Packed);
        WriteAt(stream, p, Header);
    } catch (...) {
        try {
            WriteAt(stream, p, oldTail);
            stream.SetSize(oldSize);
        } catch (...) {
        }
        throw;
    }
}

// Inside a batch: the local record goes behind the others and the central directory waits.
void TZipEntries::WriteDeferredRecord(const std::string &Header, const TNewData &Data)
{
    TZipArchive &zip = *FParent;
    TStream &stream = *zip.FArchiveStream;
    const std::int64_t p = ToPos(zip.FCentralOffset);
    if (!zip.FCentralPending) {
        // The comment goes with the end record; it is kept here until the directory returns.
        zip.FPendingComment = zip.StoredComment();
        stream.SetSize(p);
        zip.FCentralPending = true;
    }
    try {
        if (Data.Packed.size() < 65536) {
            WriteAt(stream, p, Header + Data.Packed); // one write for a small record
        } else {
            WriteAt(stream, p, Header);
            WriteAt(stream, p + static_cast<std::int64_t>(Header.size()), Data.Packed);
        }
    } catch (...) {
        try {
            stream.SetSize(p);
        } catch (...) {
        }
        throw;
    }
}

void TZipEntries::FinishPendingCentral()
{
    TZipArchive &zip = *FParent;
    if (!zip.FCentralPending || !zip.FArchiveStream)
        return;
    const std::uint64_t p = zip.FCentralOffset;
    const std::string central = CentralBlock(FItems.size());
    TCentralDirectoryEnd end;
    const std::string block =
        EndBlock(p + central.size(), FItems.size(), p, central.size(), zip.FPendingComment, end);
    TStream &stream = *zip.FArchiveStream;
    WriteAt(stream, ToPos(p), central + block);
    stream.SetSize(ToPos(p) + static_cast<std::int64_t>(central.size() + block.size()));
    AdoptEnd(end, FItems.size(), p,
             ToPos(p + central.size() + block.size() - sizeof end - end.ZipfileCommentLength));
    zip.FPendingComment.clear();
}

// True when the header scan alone finds every entry: local records back to back from the
// start of the file up to the central directory, each with its sizes in its own header.
bool TZipEntries::ScanCompact() const
{
    const TZipArchive &zip = *FParent;
    std::vector<const TZipEntry *> byOffset;
    for (const auto &item : FItems)
        byOffset.push_back(item.get());
    const auto earlier = [](const TZipEntry *a, const TZipEntry *b) {
        return a->LocalHeaderOffset() < b->LocalHeaderOffset();
    };
    if (!std::is_sorted(byOffset.begin(), byOffset.end(), earlier))
        std::sort(byOffset.begin(), byOffset.end(), earlier);
    std::uint64_t at = 0;
    TDateTime date;
    for (const TZipEntry *entry : byOffset) {
        const TLocalFile &l = entry->LocalRecord;
        if (entry->LocalHeaderOffset() != at || l.LocalFileHeaderSignature != kLocalFileSignature
            || (l.GeneralPurposeBitFlag & 8) || (entry->CentralRecord.GeneralPurposeBitFlag & 8)
            || l.DataSize != entry->CompressedSize()
            || !TryDosDateTimeToDateTime(l.LastModFileTimeDate, date))
            return false;
        at += static_cast<std::uint64_t>(entry->LocalEntrySize());
    }
    return at == zip.FCentralOffset;
}

void TZipEntries::FindRecentSignature()
{
    TZipArchive &zip = *FParent;
    const std::int64_t p = ToPos(zip.FCentralOffset);
    const std::int64_t from =
        std::max<std::int64_t>(p - static_cast<std::int64_t>(kSearchReach), 0);
    const std::int64_t found = LastEndSignature(ReadAt(*zip.FArchiveStream, from, p - from));
    zip.FLastSignatureAt = found < 0 ? -1 : from + found;
}

void TZipEntries::BeginAddBatch()
{
    TZipArchive &zip = *FParent;
    FBatchNamesActive = true;
    FBatchNamesValid = false;
    FBatchLookups = 0;
    try {
        zip.FDeferCentral = zip.FArchiveStream && zip.FSaveMethod == FastSave && zip.FIsZipFile
                            && ScanCompact() && (zip.FCentralPending || zip.EndRecordInStream());
        if (zip.FDeferCentral)
            FindRecentSignature();
    } catch (...) {
        zip.FDeferCentral = false; // every add then writes its central directory
    }
}

void TZipEntries::EndAddBatch()
{
    TZipArchive &zip = *FParent;
    FBatchNamesActive = false;
    FBatchNames.clear();
    zip.FDeferCentral = false;
    zip.FLastSignatureAt = -1;
    FinishPendingCentral();
}

// ---------------------------------------------------------------- the two save methods

TZipEntry *TZipEntries::AddStreamFastSave(const std::string &ArchiveName, std::uint16_t Attributes,
                                          TStream &Stream, const TDateTime &Date)
{
    TZipArchive &zip = *FParent;
    RequireWritable(*zip.FArchiveStream);
    const std::string name = PrepareName(ArchiveName);
    TNewData data;
    data.Read(Stream);
    data.DosDate = DosDateOf(Date);
    zip.FProgressTotal = ToPos(data.Size);
    data.Compress(zip, LevelOf(zip.FCompressionType), DeflateCacheOf(FDeflateCache));

    const std::uint64_t p = zip.FCentralOffset;
    std::unique_ptr<TZipEntry> entry = NewEntry(name, Attributes, data, p);
    entry->FDateTime = Date;
    const std::string header = LocalHeaderBytes(entry->LocalRecord);
    const std::uint64_t dataEnd = p + header.size() + data.Packed.size();

    FItems.push_back(std::move(entry));
    TZipEntry *added = FItems.back().get();
    try {
        // While the central directory waits, the header scan is what finds the entries if the
        // batch is cut short, so the end record search must meet no signature near the end of
        // the file, neither in front of the new record nor inside it.
        std::int64_t signature = LastEndSignature(data.Packed);
        if (signature >= 0)
            signature += static_cast<std::int64_t>(p + header.size());
        else if ((signature = LastEndSignature(header + data.Packed.substr(0, 3))) >= 0)
            signature += static_cast<std::int64_t>(p);
        const bool quiet =
            zip.FLastSignatureAt < 0
            || zip.FLastSignatureAt + static_cast<std::int64_t>(kSearchReach) < ToPos(p);
        if (signature >= 0)
            zip.FLastSignatureAt = signature;
        if (zip.FDeferCentral && quiet && signature < 0) {
            WriteDeferredRecord(header, data);
            zip.FCentralOffset = dataEnd;
        } else {
            FinishPendingCentral();
            const std::string comment = zip.StoredComment();
            const std::string central = CentralBlock(FItems.size());
            TCentralDirectoryEnd end;
            const std::string block = EndBlock(dataEnd + central.size(), FItems.size(), dataEnd,
                                               central.size(), comment, end);
            WriteAddedRecord(header, data, central + block, comment);
            AdoptEnd(end, FItems.size(), dataEnd,
                     ToPos(dataEnd + central.size() + block.size() - sizeof end
                           - end.ZipfileCommentLength));
            if (zip.FDeferCentral)
                FindRecentSignature();
        }
    } catch (...) {
        FItems.pop_back();
        throw;
    }
    if (FBatchNamesActive && FBatchNamesValid)
        FBatchNames.emplace(NameKey(name), static_cast<int>(FItems.size() - 1));
    zip.FNamesStale = true;
    if (!zip.FInBatch)
        zip.DoChange(&zip, 2);
    return added;
}

TZipEntry *TZipEntries::AddStreamRebuildAll(const std::string &ArchiveName,
                                            std::uint16_t Attributes, TStream &Stream,
                                            const TDateTime &Date)
{
    TZipArchive &zip = *FParent;
    RequireWritable(*zip.FArchiveStream);
    FinishPendingCentral();
    const std::string name = PrepareName(ArchiveName);
    TNewData data;
    data.Read(Stream);
    data.DosDate = DosDateOf(Date);

    const int count = Count();
    if (!zip.FUseTempFiles) {
        // The original sizes the memory target by the records it will copy.
        for (int i = 0; i < count; ++i)
            if (zip.OnRemoveItems)
                zip.OnRemoveItems(&zip, i, count - 1);
    }
    bool appended = false;
    std::int64_t endPos = 0;
    try {
        zip.ReplaceArchive([&](TStream &Target) {
            zip.WriteLocalRecords(Target);
            zip.FProgressTotal = ToPos(data.Size);
            data.Compress(zip, LevelOf(zip.FCompressionType), DeflateCacheOf(FDeflateCache));
            const std::uint64_t offset = static_cast<std::uint64_t>(Target.Position());
            zip.FRebuildOffsets[static_cast<std::size_t>(count)] = offset;
            FItems.push_back(NewEntry(name, Attributes, data, offset));
            appended = true;
            const std::string header = LocalHeaderBytes(FItems.back()->LocalRecord);
            Target.WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
            Target.WriteBuffer(data.Packed.data(), static_cast<std::int64_t>(data.Packed.size()));
            zip.WriteCentralDirectory(Target);
            zip.WriteEndRecord(Target);
            endPos = Target.Position() - 22 - zip.FRebuildEnd.ZipfileCommentLength;
        });
    } catch (...) {
        if (appended)
            FItems.pop_back();
        throw;
    }
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        TZipEntry &entry = *FItems[i];
        const std::uint64_t offset = zip.FRebuildOffsets[i];
        entry.FLocalHeaderOffset = offset;
        entry.CentralRecord.RelativeOffsetOfLocalHeader =
            static_cast<std::uint32_t>(std::min(offset, kMax32));
    }
    AdoptEnd(zip.FRebuildEnd, zip.FRebuildCount, zip.FRebuildCentralOffset, endPos);
    TZipEntry *added = FItems.back().get();
    added->FDateTime = DosDateTimeToDateTime(added->CentralRecord.LastModFileTimeDate);
    if (FBatchNamesActive)
        FBatchNamesValid = false;
    if (zip.FDeferCentral)
        FindRecentSignature();
    zip.FNamesStale = true;
    if (!zip.FInBatch)
        zip.DoChange(&zip, 2);
    return added;
}

// ---------------------------------------------------------------- AddStream and the folder chain

TZipEntry *TZipEntries::AddStream(const std::string &ArchiveName, std::uint16_t Attributes,
                                  TStream &Stream, const TDateTime &Date)
{
    TZipArchive &zip = *FParent;
    if (!zip.FArchiveStream)
        throw EZipError("No archive is open");
    if (zip.FStoreFolders && zip.FStoreRelativePath)
        AddFolderChain(ArchiveName);
    TZipEntry *entry = zip.FSaveMethod == RebuildAll
                           ? AddStreamRebuildAll(ArchiveName, Attributes, Stream, Date)
                           : AddStreamFastSave(ArchiveName, Attributes, Stream, Date);
    if (zip.OnAddItem)
        zip.OnAddItem(&zip, ArchiveName);
    return entry;
}

bool TZipEntries::AddFolderChain(const std::string &Name)
{
    return AddFolderChain(Name, 16, Now());
}

bool TZipEntries::AddFolderChain(const std::string &Name, std::uint16_t Attributes,
                                 const TDateTime &Date)
{
    TZipArchive &zip = *FParent;
    const std::string local = ToLocalName(ToArchiveName(Name));
    for (std::size_t at = local.find(kPathDelim); at != std::string::npos;
         at = local.find(kPathDelim, at + 1)) {
        const std::string prefix = local.substr(0, at + 1);
        if (FindName(prefix) >= 0)
            continue;
        TMemoryStream empty;
        if (zip.FSaveMethod == RebuildAll)
            AddStreamRebuildAll(prefix, Attributes, empty, Date);
        else
            AddStreamFastSave(prefix, Attributes, empty, Date);
    }
    return true;
}
