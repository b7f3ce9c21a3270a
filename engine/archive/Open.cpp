#include "engine/archive/Archive.h"
#include "engine/archive/Undo.h"
#include "engine/io/FileSystem.h"
#include "engine/io/TempFile.h"
#include "engine/runtime/ScopeExit.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

void TZipArchive::Open(const std::string &FileName)
{
    Close();
    RemoveStaleCopies(FileName);
    OpenFile(FileName);
    FFileName = FileName;
    // Undoing a rewrite keeps the old file under a second name: a folder that has no hard links
    // cannot keep it, and the caller may say so before any change.
    FUndo->Available = true;
    if (FUndo->Enabled && !FReadOnly && FIsZipFile) {
        // Tried on a file of its own: a link to the archive would change its stamp, and the
        // next change would take the archive for one another program wrote.
        const std::string real = RealPath(FileName); // the folder of the file, through links
        std::string temp;
        const int hold = CreateHeldTempFile(FolderOf(real.empty() ? FileName : real), temp);
        const std::string probe = hold >= 0 ? LinkHidden(temp) : std::string();
        FUndo->Available = !probe.empty();
        if (!probe.empty())
            RemoveFile(probe);
        if (hold >= 0) {
            RemoveFile(temp);
            CloseHandle(hold);
        }
    }
}

void TZipArchive::OpenFile(const std::string &FileName)
{
    const TFileInfo info = PathInfo(FileName);
    if (!info.Found)
        throw EZipError({.Code = ecArchiveNotFound, .Name = FileName});
    // Read-only is the owner's missing write permission, or no right to write at all
    // (root may write a file whose mode forbids it; the file still counts as read-only).
    const bool readOnly = (info.Mode & 0200) == 0 || !CanWrite(FileName);
    auto stream = std::make_unique<TFileStream>(FileName, readOnly ? fmOpenRead : fmOpenReadWrite);
    FReadOnly = readOnly;
    OpenStream(std::move(stream));
    // A file that is one part of a split archive is refused; a stream is read as it stands,
    // as a repair reads it.
    if (FEntries->FOtherDisk) {
        Close();
        throw EZipError({.Code = ecSplitArchive, .Name = FileName});
    }
}

void TZipArchive::OpenStream(std::unique_ptr<TStream> Stream)
{
    FArchiveStream = std::move(Stream);
    // Taken before the directory is read: a change made meanwhile shows at the next change.
    auto *file = dynamic_cast<TFileStream *>(FArchiveStream.get());
    FReadStamp = file ? HandleStamp(file->Handle()) : TFileStamp{};
    try {
        FEntries->ParseZip(*FArchiveStream, true);
    } catch (const EOperationStopped &) {
        Close(); // an open cut short leaves no archive open
        throw;
    }
    FIsZipFile = FEntries->FParseResult;
    if (!FIsZipFile)
        Close();
    FNamesStale = true;
    DoChange(this, zcOpened);
}

void TZipArchive::Close()
{
    ClearHistory();
    FUndo->Loss = hlNone;
    FEntries->Clear();
    FEntries->FHeadersPending = false;
    FEntries->FSawBadHeader = false;
    FArchiveStream.reset();
    FReadStamp = {};
    FIsZipFile = false;
    FNamesStale = true;
    FReadOnly = false;
    FNamesCodePage = kAutoCodePage;
    ClearPassword();
    FReadPassword.Clear();
    DoChange(this, zcClosed);
}

void TZipArchive::SetPassword(const TPassword &Password, TEncryptionKind Kind)
{
    if (Password.Empty() || Kind == ekNone) {
        ClearPassword();
        return;
    }
    FAddPassword = Password;
    FAddEncryption = Kind;
    FReadPassword = Password;
}

void TZipArchive::ClearPassword()
{
    FAddPassword.Clear();
    FAddEncryption = ekNone;
}

void TZipEntries::ParseZip(TStream &Stream, bool Opening)
{
    ++FParseCount;
    FParseResult = false;
    FHeadersPending = false;
    FOtherDisk = false;
    Clear();
    const bool endFound = FindEndRecord(Stream);
    if (endFound && ReadCentralDirectory(Stream)) {
        FParseResult = true;
        const bool centralDamaged = FParent->FHasDamagedEntries;
        // A caller that only appends or removes takes a sound directory as it stands, as
        // other archivers do; damage met later (a header read when its record is moved)
        // brings the full check back for every later parse.
        if (!FParent->FCheckHeadersOnOpen && !FSawBadHeader && CentralSound()) {
            FHeadersPending = true;
            return;
        }
        std::thread beside;
        if (Opening && FParent->OnDirectoryRead)
            if (std::function<void()> work =
                    CallHandler(FParent->OnDirectoryRead, std::as_const(*FParent))) {
                try {
                    beside = std::thread([work = std::move(work)] {
                        try {
                            work();
                        } catch (...) {
                        }
                    });
                } catch (const std::system_error &) {
                    // No thread to be had: the work is not done, which its caller allows for.
                }
            }
        TScopeExit joinBeside([&] {
            if (beside.joinable())
                beside.join();
        });
        CheckLocalHeaders(Stream);
        FParent->FHasDamagedEntries = FParent->FHasDamagedEntries || centralDamaged;
        FSawBadHeader = FParent->FHasDamagedEntries;
        return;
    }
    // No end record, or a central directory that cannot be read (a flipped length, a wrong
    // offset, junk in front of offsets that were not moved): the entries are taken from the
    // local headers, so that they can still be listed, tested and repaired.
    if (ScanLocalHeaders(Stream)) {
        FParseResult = Count() > 0;
        if (FParseResult) {
            FParent->FHasDamagedEntries = true;
            FSawBadHeader = true;
        }
    }
}

bool TZipEntries::CentralSound() const
{
    const TZipArchive &zip = *FParent;
    if (zip.FHasDamagedEntries || FDirectoryEnd - zip.FCentralOffset != zip.FCentralSize)
        return false;
    if (!FItems.empty()
        && (FLastLocalOffset > zip.FCentralOffset
            || zip.FCentralOffset - FLastLocalOffset < kLocalHeaderSize))
        return false;
    // The ZIP64 end record and its locator stand between the directory and the end record.
    const std::uint64_t end = zip.FCentralOffset + zip.FCentralSize;
    const std::uint64_t endRecords = static_cast<std::uint64_t>(zip.FEndRecordPos);
    return zip.FZip64 ? end + sizeof(TZip64EndRecord) + sizeof(TZip64Locator) <= endRecords
                      : end == endRecords;
}

// The header's fixed part alone, with the sizes it gives, when it holds them itself; else the
// whole header as the full check reads it, once for all the entries that point at it when Read
// keeps those already read.
void TZipEntries::ReadLocalRecord(TStream &Stream, TZipEntry &Entry, TReadHeaders *Read)
{
    const std::int64_t offset = ClampToInt64(Entry.LocalHeaderOffset());
    TLocalFileFixed fixed;
    Stream.Seek(offset);
    if (Stream.Read(&fixed, sizeof fixed) == sizeof fixed
        && fixed.LocalFileHeaderSignature == kLocalFileSignature
        && (fixed.GeneralPurposeBitFlag & kFlagDataDescriptor) == 0
        && fixed.CompressedSize != kMax32 && fixed.UncompressedSize != kMax32) {
        Entry.LocalRecord = TLocalHeader{};
        static_cast<TLocalFileFixed &>(Entry.LocalRecord) = fixed;
        Entry.LocalRecord.DataSize = fixed.CompressedSize;
        Entry.LocalRecord.RealUncompressedSize = fixed.UncompressedSize;
        return;
    }
    if (Read) {
        const auto [known, fresh] = Read->try_emplace(Entry.LocalHeaderOffset(), &Entry);
        if (!fresh) {
            Entry.LocalRecord = known->second->LocalRecord;
            return;
        }
    }
    Entry.LocalRecord = ReadLocalHeader(Stream, offset, true, ClampToInt64(Entry.CompressedSize()));
}

void TZipEntries::RequireLocalHeader(TZipEntry &Entry)
{
    if (FHeadersPending)
        ReadPendingHeader(Entry, nullptr);
}

// Entries added since the open carry their own header; those of the directory have none yet.
void TZipEntries::ReadPendingHeader(TZipEntry &Entry, TReadHeaders *Read)
{
    if (Entry.FLocalRead || Entry.LocalRecord.LocalFileHeaderSignature == kLocalFileSignature)
        return;
    Entry.FLocalRead = true;
    TZipArchive &zip = *FParent;
    if (!zip.FArchiveStream)
        return;
    ReadLocalRecord(*zip.FArchiveStream, Entry, Read);
    if (Entry.LocalRecord.LocalFileHeaderSignature != kLocalFileSignature) {
        zip.FHasDamagedEntries = true;
        FSawBadHeader = true;
    }
}

void TZipEntries::RequireLocalHeaders()
{
    if (!FHeadersPending)
        return;
    TZipArchive &zip = *FParent;
    TReadHeaders read;
    for (const auto &item : FItems)
        ReadPendingHeader(*item, &read);
    FHeadersPending = false;
    if (zip.FArchiveStream && MarkOverlaps(zip.FArchiveStream->Size())) {
        zip.FHasDamagedEntries = true;
        FSawBadHeader = true;
    }
}

namespace {

// What an end record at one position says, with the ZIP64 end record's values in place of
// saturated fields.
struct TEndCandidate
{
    TCentralDirectoryEnd End;
    std::uint64_t Count = 0, CentralOffset = 0, CentralSize = 0;
    bool Zip64 = false;
    // It names another disk: the file is one part of an archive split over several.
    bool OtherDisk = false;
    // Its comment reaches exactly the end of the stream, and the directory it describes ends
    // right where the end records begin, starting with a central header when it counts any.
    bool CommentReachesEnd = false, DirectoryInPlace = false;
};

TEndCandidate ReadEndCandidate(TStream &Stream, std::int64_t At, std::int64_t StreamSize)
{
    TEndCandidate c;
    Stream.Seek(At);
    Stream.Read(&c.End, sizeof(TCentralDirectoryEnd));
    const TCentralDirectoryEnd &end = c.End;
    c.Count = end.TotalNumberOfEntriesOnThisDisk;
    c.CentralOffset = end.OffsetOfStartOfCentralDirectory;
    c.CentralSize = end.SizeOfTheCentralDirectory;
    c.CommentReachesEnd = At + kEndRecordSize + end.ZipfileCommentLength == StreamSize;
    bool diskSaturated =
        end.NumberOfThisDisk == kMax16 || end.NumberOfTheDiskWithTheStart == kMax16;
    c.OtherDisk =
        (end.NumberOfThisDisk != 0 && end.NumberOfThisDisk != kMax16)
        || (end.NumberOfTheDiskWithTheStart != 0 && end.NumberOfTheDiskWithTheStart != kMax16);
    TZip64Locator locator;
    TZip64EndRecord record;
    bool zip64Found = false;
    if (At >= static_cast<std::int64_t>(sizeof locator)) {
        Stream.Seek(At - static_cast<std::int64_t>(sizeof locator));
        if (Stream.Read(&locator, sizeof locator) == sizeof locator
            && locator.Signature == kZip64LocatorSignature) {
            Stream.Seek(ClampToInt64(locator.OffsetOfZip64EndRecord));
            zip64Found = Stream.Read(&record, sizeof record) == sizeof record
                         && record.Signature == kZip64EndRecordSignature;
        }
    }
    // Past 65,535 entries or 4 GiB the end record's fields are saturated and the real values
    // stand in the ZIP64 end record.
    if (zip64Found
        && (end.TotalNumberOfEntriesOnThisDisk == kMax16 || end.TotalNumberOfEntries == kMax16
            || end.SizeOfTheCentralDirectory == kMax32
            || end.OffsetOfStartOfCentralDirectory == kMax32 || diskSaturated)) {
        c.Count = record.TotalNumberOfEntriesOnThisDisk;
        c.CentralOffset = record.OffsetOfStartOfCentralDirectory;
        c.CentralSize = record.SizeOfTheCentralDirectory;
        c.Zip64 = true;
        c.OtherDisk =
            c.OtherDisk || record.NumberOfThisDisk != 0 || record.NumberOfTheDiskWithTheStart != 0;
        diskSaturated = false;
    }
    if (zip64Found)
        c.OtherDisk =
            c.OtherDisk || locator.DiskWithZip64EndRecord != 0 || locator.TotalNumberOfDisks > 1;
    // A saturated disk number with no ZIP64 record to give the real one names no single disk.
    c.OtherDisk = c.OtherDisk || diskSaturated;
    // The directory ends where the end records begin: at this one, or at the ZIP64 end record
    // that the locator right before it points at.
    const auto endsAt = [&](std::uint64_t End) {
        return c.CentralOffset <= End && End - c.CentralOffset == c.CentralSize;
    };
    c.DirectoryInPlace = endsAt(static_cast<std::uint64_t>(At))
                         || (zip64Found && endsAt(locator.OffsetOfZip64EndRecord));
    if (c.DirectoryInPlace && c.Count > 0) {
        unsigned char signature[4] = {};
        Stream.Seek(ClampToInt64(c.CentralOffset));
        c.DirectoryInPlace =
            Stream.Read(signature, 4) == 4 && ReadLE(signature, 4) == kCentralFileSignature;
    }
    return c;
}

} // namespace

bool TZipEntries::FindEndRecord(TStream &Stream)
{
    const std::int64_t size = Stream.Size();
    if (size < 22)
        return false;
    // Every position of the last 65,557 bytes (the end record and the longest comment) is
    // examined, from the end backwards. Reading 4 bytes at a position steps down by 1 past a byte
    // that is no "P" and by 4 past a "P" that starts no signature (the three positions skipped
    // would need a "K", 5 or 6 where the "P" stands).
    // A comment may hold anything, another archive's end record too: the record taken is the
    // one whose comment reaches exactly the end of the file and whose directory lies where it
    // says, and of several such the first, whose comment holds the others. When none fits so
    // well (bytes behind the archive, a directory moved by junk in front), the nearest to the
    // end whose directory is in place, then whose comment reaches the end, then any.
    const std::int64_t start = size - kEndRecordSize;
    const std::int64_t low = std::max<std::int64_t>(start - kMax16, 0);
    std::vector<unsigned char> block(static_cast<std::size_t>(start - low + 4), 0);
    Stream.Seek(low);
    Stream.Read(block.data(), static_cast<std::int64_t>(block.size()));
    std::int64_t found = -1;
    int foundRank = -1;
    TEndCandidate chosen;
    for (std::int64_t p = start; p >= low;) {
        const unsigned char *b = &block[static_cast<std::size_t>(p - low)];
        if (b[0] != 'P') {
            --p;
            continue;
        }
        if (b[1] == 'K' && b[2] == 5 && b[3] == 6) {
            const TEndCandidate c = ReadEndCandidate(Stream, p, size);
            const int rank = c.CommentReachesEnd && c.DirectoryInPlace ? 3
                             : c.DirectoryInPlace                      ? 2
                             : c.CommentReachesEnd                     ? 1
                                                                       : 0;
            if (rank > foundRank || rank == 3) {
                found = p;
                foundRank = rank;
                chosen = c;
            }
        }
        p -= 4;
    }
    if (found < 0)
        return false;

    TZipArchive &zip = *FParent;
    zip.FEndRecordPos = found;
    zip.FEndRecord = chosen.End;
    zip.FCommentPos = found + kEndRecordSize;
    zip.FCommentLines.clear();
    zip.FCentralCount = chosen.Count;
    zip.FCentralOffset = chosen.CentralOffset;
    zip.FCentralSize = chosen.CentralSize;
    zip.FZip64 = chosen.Zip64;
    FOtherDisk = chosen.OtherDisk;
    return true;
}

bool TZipEntries::ReadCentralDirectory(TStream &Stream)
{
    TZipArchive &zip = *FParent;
    zip.FHasDamagedEntries = false;
    const std::uint64_t count = zip.FCentralCount;
    const int total = static_cast<int>(std::min<std::uint64_t>(count, INT32_MAX));
    const std::int64_t start = ClampToInt64(zip.FCentralOffset);
    // No record may run past the stream, nor into the end record that points at it.
    std::int64_t limit = Stream.Size();
    if (zip.FEndRecordPos > start)
        limit = std::min(limit, zip.FEndRecordPos);
    // Records beyond the count must also lie within the directory's stated size (a saturated
    // size says only "4 GiB or more").
    // The stated offset may lie anywhere up to the top of the range: it is only added to once
    // it is known to lie inside the stream.
    std::int64_t statedEnd = limit;
    if (zip.FCentralSize < kMax32 && start < limit)
        statedEnd = std::min<std::int64_t>(limit, start + ClampToInt64(zip.FCentralSize));
    // Room for the records counted, as many as the stream can hold.
    if (limit > start)
        FItems.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
            count, static_cast<std::uint64_t>(limit - start) / kCentralHeaderSize + 1)));

    std::int64_t at = start;
    bool damaged = false;
    FLastLocalOffset = 0;
    for (std::uint64_t i = 0;; ++i) {
        const bool counted = i < count;
        if (!counted && at > statedEnd - kCentralHeaderSize)
            break;
        auto entry = std::make_unique<TZipEntry>(this);
        TCentralDirectoryFile &record = entry->CentralRecord;
        Stream.Seek(at);
        const std::int64_t got = Stream.Read(&record.Fixed(), sizeof(TCentralDirectoryFileFixed));
        const bool signed_ = record.CentralFileHeaderSignature == kCentralFileSignature;
        // Past the count, records are read while they are central headers: a count that wrapped
        // at 65,536 (or is simply short) leaves none of the entries out.
        if (!counted && (got != kCentralHeaderSize || !signed_))
            break;
        // A record cut short by the end of the stream or the directory is damage, never an
        // entry with a made-up name. Its end is only summed once its fixed part was read, that
        // is, once it starts inside the stream.
        const bool whole = got == kCentralHeaderSize;
        const std::int64_t end = whole ? at + kCentralHeaderSize + record.FilenameLength
                                             + record.ExtraFieldLength + record.FileCommentLength
                                       : 0;
        if (!whole || end > (counted ? limit : statedEnd)) {
            damaged = damaged || counted;
            break;
        }
        auto readString = [&](std::string &target, std::uint16_t length) {
            if (length == 0)
                return;
            target.assign(length, '\0');
            Stream.Read(target.data(), length);
        };
        readString(record.FileName, record.FilenameLength);
        std::string bytes;
        readString(bytes, record.ExtraFieldLength);
        record.ExtraField = bytes;
        bytes.clear();
        readString(bytes, record.FileCommentLength);
        record.FileComment = bytes;
        entry->DeriveFromCentralRecord();
        // A record without its signature is taken only when the next one stands where it ends
        // (a flipped signature); otherwise the records have lost their places (a wrong length
        // before), and the directory cannot be read.
        if (!signed_) {
            unsigned char next[4] = {};
            Stream.Seek(end);
            const bool atEnd = end == statedEnd || end == zip.FEndRecordPos;
            if (!atEnd
                && (Stream.Read(next, 4) != 4 || next[0] != 'P' || next[1] != 'K'
                    || !((next[2] == 1 && next[3] == 2) || (next[2] == 6 && next[3] == 6))))
                return false;
        }
        damaged = damaged || !signed_;
        FLastLocalOffset = std::max(FLastLocalOffset, entry->LocalHeaderOffset());
        FItems.push_back(std::move(entry));
        at = end;
        if (counted)
            zip.Progress(zip.OnZipOpen, static_cast<int>(std::min<std::uint64_t>(i, INT32_MAX)),
                         total);
    }
    FDirectoryEnd = static_cast<std::uint64_t>(at);
    if (FItems.size() < count)
        return false;
    // More records than counted: marked damaged so that nobody takes the count for the truth,
    // but for a saturated count without a ZIP64 end record, which only says "65,535 or more".
    if (FItems.size() > count && !(count == kMax16 && !zip.FZip64))
        damaged = true;
    zip.FCentralCount = FItems.size();
    zip.FHasDamagedEntries = damaged;
    return true;
}

void TZipEntries::CheckLocalHeaders(TStream &Stream)
{
    TZipArchive &zip = *FParent;
    zip.FHasDamagedEntries = false;
    const int total = static_cast<int>(std::min<std::uint64_t>(zip.FCentralCount, INT32_MAX));
    // A header that several records point at is read once. Offsets that rise from record to record,
    // as writers leave them, cannot repeat one read before: the map of the offsets read is only
    // built once an offset does not rise.
    std::unordered_map<std::uint64_t, std::size_t> readAt;
    std::uint64_t highest = 0;
    // While they rise, the overlaps are marked as the headers are read.
    const std::int64_t streamSize = Stream.Size();
    TSpanWalk walk;
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        zip.Progress(zip.OnZipOpen, static_cast<int>(i), total);
        TZipEntry &entry = *FItems[i];
        const std::uint64_t offset = entry.LocalHeaderOffset();
        if (i > 0 && offset <= highest && readAt.empty())
            for (std::size_t j = 0; j < i; ++j)
                readAt.try_emplace(FItems[j]->LocalHeaderOffset(), j);
        const std::size_t first = readAt.empty() ? i : readAt.try_emplace(offset, i).first->second;
        highest = std::max(highest, offset);
        if (first == i)
            ReadLocalRecord(Stream, entry, nullptr);
        else
            entry.LocalRecord = FItems[first]->LocalRecord;
        entry.FOverlaps = false;
        entry.FClaimsTooMuch = false;
        if (entry.LocalRecord.LocalFileHeaderSignature != kLocalFileSignature)
            zip.FHasDamagedEntries = true;
        else if (readAt.empty())
            MarkInOrder(entry, &Stream, streamSize, walk);
    }
    if (readAt.empty() ? walk.Any : MarkOverlaps(streamSize))
        zip.FHasDamagedEntries = true;
}

namespace {

// Where the data of Entry end by its own local record, when that shows them ending at Next (a
// local header) or before: the local header's own size, or with bit 3 a descriptor that stands
// right in front of Next and names its distance from the data start. 0 when the local record
// shows nothing of the kind.
std::uint64_t ShownDataEnd(TStream &Stream, const TZipEntry &Entry, std::uint64_t Next)
{
    const TLocalHeader &local = Entry.LocalRecord;
    const std::uint64_t dataStart = Entry.LocalHeaderOffset() + kLocalHeaderSize
                                    + local.FilenameLength + local.ExtraFieldLength;
    if (dataStart > Next)
        return 0;
    const std::uint64_t room = Next - dataStart;
    if ((local.GeneralPurposeBitFlag & kFlagDataDescriptor) == 0)
        return local.DataSize <= room ? dataStart + local.DataSize : 0;
    // The four shapes a descriptor takes: with or without its signature, sizes of 4 or 8 bytes.
    unsigned char tail[24] = {};
    const std::uint64_t got = std::min<std::uint64_t>(room, sizeof tail);
    Stream.Seek(ClampToInt64(Next - got));
    if (Stream.Read(tail + sizeof tail - got, static_cast<std::int64_t>(got))
        != static_cast<std::int64_t>(got))
        return 0;
    struct TShape
    {
        std::uint64_t Size;
        int Width;
        bool Signed;
    };
    for (const TShape shape :
         {TShape{16, 4, true}, TShape{24, 8, true}, TShape{12, 4, false}, TShape{20, 8, false}}) {
        if (shape.Size > got)
            continue;
        const unsigned char *at = tail + sizeof tail - shape.Size;
        if (shape.Signed && ReadLE(at, 4) != kDataDescriptorSignature)
            continue;
        const unsigned char *fields = at + (shape.Signed ? 4 : 0);
        if (ReadLE(fields + 4, shape.Width) == room - shape.Size)
            return Next;
    }
    return 0;
}

} // namespace

void TZipEntries::MarkInOrder(TZipEntry &Entry, TStream *Stream, std::int64_t StreamSize,
                              TSpanWalk &Walk)
{
    const std::uint64_t offset = Entry.LocalHeaderOffset();
    if (offset < Walk.Reached) {
        // The entry before claims this header as its data. When its own local record shows its
        // data ending in front of it, the claim of its central record is the lie: that entry is
        // the damaged one, and the header stands where its own record puts it.
        TZipEntry *holder = Walk.Holder;
        const std::uint64_t shown = holder && Stream ? ShownDataEnd(*Stream, *holder, offset) : 0;
        Walk.Any = true;
        if (shown == 0) {
            Entry.FOverlaps = true;
            return;
        }
        holder->FOverlaps = true;
        holder->FClaimsTooMuch = true;
        Walk.Reached = shown;
    }
    const std::uint64_t end = offset
                              + static_cast<std::uint64_t>(
                                  std::max<std::int64_t>(Entry.LocalEntrySize(), kLocalHeaderSize));
    const std::uint64_t reach = end <= static_cast<std::uint64_t>(StreamSize) ? end : offset + 1;
    if (reach > Walk.Reached) {
        Walk.Reached = reach;
        Walk.Holder = &Entry;
    }
}

bool TZipEntries::MarkOverlaps(std::int64_t StreamSize, const std::vector<bool> *LeftOut)
{
    // In the order of their local headers, an entry that starts inside the span of one before
    // it shares its header or data: it is damaged, and the first of them is the one kept.
    // Spans that run past the stream are claims that fail their test anyway and mark nothing.
    TSpanWalk walk;
    TStream *stream = FParent->FArchiveStream.get();
    const auto mark = [&](TZipEntry &Entry) { MarkInOrder(Entry, stream, StreamSize, walk); };
    const auto counts = [&](std::size_t Index) {
        return FItems[Index]->LocalRecord.LocalFileHeaderSignature == kLocalFileSignature
               && !(LeftOut && (*LeftOut)[Index]);
    };
    // Writers leave the records in the order of their headers: one pass in the order of the
    // entries then does it all, and the sort is only needed when an offset falls back.
    std::uint64_t last = 0;
    bool inOrder = true;
    for (std::size_t i = 0; i < FItems.size() && inOrder; ++i) {
        TZipEntry &item = *FItems[i];
        item.FOverlaps = false;
        item.FClaimsTooMuch = false;
        if (!counts(i))
            continue;
        inOrder = item.LocalHeaderOffset() >= last;
        last = item.LocalHeaderOffset();
        if (inOrder)
            mark(item);
    }
    if (inOrder)
        return walk.Any;
    std::vector<TZipEntry *> byOffset;
    byOffset.reserve(FItems.size());
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        FItems[i]->FOverlaps = false;
        FItems[i]->FClaimsTooMuch = false;
        if (counts(i))
            byOffset.push_back(FItems[i].get());
    }
    std::stable_sort(byOffset.begin(), byOffset.end(), [](const TZipEntry *a, const TZipEntry *b) {
        return a->LocalHeaderOffset() < b->LocalHeaderOffset();
    });
    walk = TSpanWalk{};
    for (TZipEntry *entry : byOffset)
        mark(*entry);
    return walk.Any;
}

namespace {

// The position of the next local header signature at or after From, or -1.
std::int64_t NextLocalSignature(TStream &Stream, std::int64_t From)
{
    constexpr std::int64_t kBlock = 64 * 1024;
    std::vector<unsigned char> block(kBlock + 3);
    const std::int64_t size = Stream.Size();
    for (std::int64_t pos = From; pos + 4 <= size; pos += kBlock) {
        Stream.Seek(pos);
        const std::int64_t got = Stream.Read(block.data(), static_cast<std::int64_t>(block.size()));
        for (std::int64_t i = 0; i + 4 <= got && i < kBlock; ++i) {
            if (block[i] == 'P' && block[i + 1] == 'K' && block[i + 2] == 3 && block[i + 3] == 4)
                return pos + i;
        }
    }
    return -1;
}

} // namespace

std::unique_ptr<TZipEntry> TZipEntries::EntryFromLocal(const TLocalFile &Local,
                                                       std::uint64_t Offset)
{
    auto entry = std::make_unique<TZipEntry>(this);
    TCentralDirectoryFile &c = entry->CentralRecord;
    c.CentralFileHeaderSignature = kCentralFileSignature;
    // The local header names no host. Info-ZIP's unzip converts the names of an MS-DOS host
    // from the OEM code page even when bit 11 marks them UTF-8; an NTFS host keeps the same
    // attribute meaning without that.
    c.VersionMadeBy = (Local.GeneralPurposeBitFlag & kFlagUtf8) != 0 ? 0x0B14 : 20;
    c.VersionNeededToExtract = Local.VersionNeededToExtract;
    c.GeneralPurposeBitFlag = Local.GeneralPurposeBitFlag;
    c.CompressionMethod = Local.CompressionMethod;
    c.LastModFileTimeDate = Local.LastModFileTimeDate;
    c.Crc32 = Local.Crc32;
    c.CompressedSize = Local.CompressedSize;
    c.UncompressedSize = Local.UncompressedSize;
    c.FilenameLength = Local.FilenameLength;
    c.ExtraFieldLength = Local.ExtraFieldLength;
    c.ExternalFileAttributes =
        !Local.FileName.empty() && Local.FileName.back() == '/' ? kAttrFolder : kAttrArchive;
    c.RelativeOffsetOfLocalHeader = Saturate32(Offset);
    c.FileName = Local.FileName;
    c.ExtraField = Local.ExtraField;
    entry->DeriveFromCentralRecord();
    // The local header already holds the real sizes (from its ZIP64 field or descriptor).
    entry->FCompressedSize = Local.DataSize;
    entry->FUncompressedSize = Local.RealUncompressedSize;
    entry->FLocalHeaderOffset = Offset;
    entry->LocalRecord = Local;
    return entry;
}

bool TZipEntries::ScanLocalHeaders(TStream &Stream)
{
    TZipArchive &zip = *FParent;
    bool result = false;
    Clear();
    std::uint64_t count = 0, centralSize = 0;
    const std::int64_t size = Stream.Size();
    // The scan starts at the first local header, wherever foreign data in front end, and after
    // a header that yields no entry (one cut short by the end of the file, streamed data whose
    // end is not found) it goes on at the next signature, so every sound header is found.
    std::int64_t p = NextLocalSignature(Stream, 0);
    std::int64_t end = std::max<std::int64_t>(p, 0); // behind the last entry built
    while (p >= 0 && p <= size - 4) {
        const TLocalFile local = ReadLocalHeader(Stream, p, true);
        if (local.LocalFileHeaderSignature != kLocalFileSignature) {
            p = NextLocalSignature(Stream, p);
            continue;
        }
        result = true;
        std::unique_ptr<TZipEntry> entry;
        const bool streamedWithoutEnd =
            (local.GeneralPurposeBitFlag & kFlagDataDescriptor) && local.DescriptorSize == 0;
        const bool cutShort =
            p + kLocalHeaderSize + local.FilenameLength + local.ExtraFieldLength > size;
        if (!streamedWithoutEnd && !cutShort)
            entry = EntryFromLocal(local, static_cast<std::uint64_t>(p));
        if (!entry) {
            p = NextLocalSignature(Stream, p + 4);
            continue;
        }
        const std::int64_t next =
            p + kLocalHeaderSize + local.FilenameLength + local.ExtraFieldLength
            + static_cast<std::int64_t>(std::min<std::uint64_t>(local.DataSize, INT64_MAX / 2))
            + local.DescriptorSize;
        centralSize += kCentralHeaderSize + local.FilenameLength + local.ExtraFieldLength;
        FItems.push_back(std::move(entry));
        ++count;
        p = next;
        end = std::min(next, size);
    }
    MarkOverlaps(size);
    TCentralDirectoryEnd &endRecord = zip.FEndRecord;
    endRecord = TCentralDirectoryEnd{};
    endRecord.EndOfCentralDirSignature = kEndRecordSignature;
    endRecord.TotalNumberOfEntriesOnThisDisk = Saturate16(count);
    endRecord.TotalNumberOfEntries = endRecord.TotalNumberOfEntriesOnThisDisk;
    endRecord.SizeOfTheCentralDirectory = Saturate32(centralSize);
    endRecord.OffsetOfStartOfCentralDirectory = Saturate32(static_cast<std::uint64_t>(end));
    zip.FCentralCount = count;
    zip.FCentralOffset = static_cast<std::uint64_t>(end);
    zip.FCentralSize = centralSize;
    zip.FZip64 = count > kMax16 || end > 0xFFFFFFFFLL;
    return result;
}
