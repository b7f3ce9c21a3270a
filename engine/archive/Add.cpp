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
// - Names that are not plain ASCII are stored as UTF-8 with flag bit 11 set.
// - Every entry is made on Unix (version made by 0x0314): its mode in the high half of the
//   external attributes, its modification time in an extended timestamp in both records.
// - Past 65,535 entries or 4 GiB the records get their ZIP64 forms; below, every byte is that
//   of the plain records.
//
// An add in place keeps a complete archive at the end of the file at every moment, so that any
// reader opens it after a kill or a failed write. First a copy of the current central
// directory and its end record is written, in one write, beyond everything the add will
// write; then the new local record goes where the central directory began, the new central
// directory and end record behind it, and last the file is cut to its new length. Until the
// cut the copy describes the old archive; after it the new archive stands, complete. The cost
// is one more central directory written per add.
//
// The data of a new entry are read, checked and compressed as a stream: the compressed bytes
// stay in memory up to kKeptInMemory and go to a hidden temporary file beside the archive past
// that, so adding a file of any size takes bounded memory.
#include "engine/archive/Archive.h"
#include "engine/archive/NewData.h"
#include "engine/archive/WriteState.h"
#include "engine/codecs/Crc32.h"
#include "engine/codecs/Crypto.h"
#include "engine/io/FileSystem.h"
#include "engine/io/TempFile.h"
#include "engine/runtime/ScopeExit.h"

#include <algorithm>
#include <cstring>

namespace {

// True when the Length bytes at At are those of Bytes; read in blocks, not copied whole.
bool SameBytes(TStream &Stream, std::int64_t At, const char *Bytes, std::size_t Length)
{
    char block[1 << 16];
    Stream.Seek(At);
    for (std::size_t done = 0; done < Length;) {
        const std::size_t n = std::min(sizeof block, Length - done);
        if (Stream.Read(block, static_cast<std::int64_t>(n)) != static_cast<std::int64_t>(n)
            || std::memcmp(block, Bytes + done, n) != 0)
            return false;
        done += n;
    }
    return true;
}

std::uint32_t DosDateOf(const TDateTime &Date)
{
    if (Date.Year < 1980)
        return DateTimeToDosDateTime({1980, 1, 1, 0, 0, 0});
    if (Date.Year > 2107)
        return DateTimeToDosDateTime({2107, 12, 31, 23, 59, 58});
    return DateTimeToDosDateTime(Date);
}

} // namespace

namespace {

// Marks a new entry's headers encrypted. AES (AE-2) names method 99, keeps the real method in
// its extra field and leaves the CRC at 0: the authentication code alone checks the data.
template <typename TRecord> void MarkEncrypted(TRecord &Record, TEncryptionKind Kind)
{
    Record.GeneralPurposeBitFlag |= kEncryptedFlag;
    if (Kind != ekAes)
        return;
    Record.ExtraField += AesExtraField({avAE2, as256, Record.CompressionMethod});
    Record.ExtraFieldLength = static_cast<std::uint16_t>(Record.ExtraField.size());
    Record.CompressionMethod = kAesMethod;
    Record.Crc32 = 0;
    Record.VersionNeededToExtract = std::max<std::uint16_t>(Record.VersionNeededToExtract, 51);
}

} // namespace

// The data of a new entry: compressed ahead on another thread when a batch did so (their
// progress events given now, in their place), else read from Stream and compressed here.
void TZipEntries::TakeData(TNewData &Data, TStream &Stream)
{
    TZipArchive &zip = *FParent;
    const auto progress = [&zip](std::int64_t In) {
        zip.Progress(zip.OnCompressFile, In, zip.FProgressTotal);
    };
    const std::uint32_t dosDate = Data.DosDate;
    if (zip.FWrite->Prepared && zip.FWrite->PreparedFor == &Stream) {
        const std::unique_ptr<TNewData> ready = std::move(zip.FWrite->Prepared);
        Data = std::move(*ready);
        Data.DosDate = dosDate;
        zip.FProgressTotal = ClampToInt64(Data.Size);
        Data.ReplayMarks(progress);
    } else {
        zip.FProgressTotal = ClampToInt64(static_cast<std::uint64_t>(
            std::max<std::int64_t>(Stream.Size() - Stream.Position(), 0)));
        Data.Compress(Stream, DeflateLevel(zip.FCompressionType), zip.FWrite->WorkPool(),
                      SpillFolderOf(zip.FArchiveStream.get()), progress);
    }
    Data.Encrypt(zip.FAddEncryption, zip.FAddPassword);
}

std::uint64_t TZipEntries::DataLength(const TNewData &Data)
{
    return Data.PackedLength;
}

void TZipEntries::WriteData(const TNewData &Data, TStream &Target)
{
    Data.WriteTo(Target);
}

// ---------------------------------------------------------------- names

std::string TZipEntries::PrepareName(const std::string &ArchiveName, bool WriteRemoval)
{
    TZipArchive &zip = *FParent;
    std::string name = ToStoredName(ArchiveName);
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
    const int existing = FindName(name);
    if (existing >= 0 && WriteRemoval) {
        TBatchScope batch(*zip.FWrite);
        Remove(existing);
    } else if (existing >= 0) {
        Delete(existing);
        zip.FWrite->NamesValid = false;
    }
    return name;
}

// ---------------------------------------------------------------- records

std::unique_ptr<TZipEntry> TZipEntries::NewEntry(const std::string &Name, std::uint16_t Attributes,
                                                 const TNewData &Data, std::uint64_t Offset,
                                                 std::string &Header)
{
    auto entry = std::make_unique<TZipEntry>(this);
    TNewRecord record = Data;
    record.Name = Name;
    record.Attributes = Attributes;
    record.PackedSize = Data.PackedLength;
    record.Offset = Offset;
    // Entries are Unix-made. A file read from disk brings its own mode and time; data from
    // elsewhere get the usual 0644 (0755 for a folder), without write permissions when
    // read-only, and the time of their DOS date. (The folders made in front of a file from
    // disk are not that file.)
    const bool folder = (Attributes & kAttrFolder) != 0;
    if (FAddMode != 0 && ((FAddMode & 0170000) == 040000) == folder) {
        record.Mode = FAddMode;
        record.Modified = FAddModified;
    } else {
        record.Mode = folder ? 040755 : 0100644;
        if ((Attributes & kAttrReadOnly) != 0)
            record.Mode &= ~0222u;
        record.Modified = DateTimeToUnix(DosDateTimeToDateTime(record.DosDate));
    }
    TLocalFile local = NewLocalRecord(record);
    entry->CentralRecord = NewCentralRecord(record);
    entry->FEncrypted = Data.Encryption != ekNone;
    if (entry->FEncrypted) {
        MarkEncrypted(local, Data.Encryption);
        MarkEncrypted(entry->CentralRecord, Data.Encryption);
    }
    Header = LocalHeaderBytes(local);
    entry->LocalRecord = local;
    entry->FFolderEntry = (Attributes & kAttrFolder) != 0;
    entry->FCompression =
        CompressionTypeOf(record.Method, entry->CentralRecord.GeneralPurposeBitFlag);
    entry->FUncompressedSize = Data.Size;
    entry->FCompressedSize = record.PackedSize;
    entry->FLocalHeaderOffset = Offset;
    return entry;
}

// ---------------------------------------------------------------- writing in place

// Tail is the new directory with its end block; the old entries' records are its first
// OldCentral bytes, the same records the old directory holds.
void TZipEntries::WriteAddedRecord(const std::string &Header, const TNewData &Data,
                                   std::string &Tail, std::size_t OldCentral,
                                   const std::string &Comment)
{
    TZipArchive &zip = *FParent;
    TStream &stream = *zip.FArchiveStream;
    const std::int64_t p = ClampToInt64(zip.FCentralOffset);
    const std::int64_t oldSize = stream.Size();
    const std::int64_t record = static_cast<std::int64_t>(Header.size() + Data.PackedLength);
    const std::int64_t newSize = p + record + static_cast<std::int64_t>(Tail.size());
    const bool centralOnDisk = zip.EndRecordInStream();
    const std::size_t oldCount = FItems.size() - 1;
    // What stands behind the records now goes back if the add fails. It usually starts with
    // the old entries' records, as Tail does: then only the bytes behind them are kept.
    const bool recordsKept = centralOnDisk && oldCount > 0
                             && oldSize - p >= static_cast<std::int64_t>(OldCentral)
                             && SameBytes(stream, p, Tail.data(), OldCentral);
    const std::int64_t keptFrom = recordsKept ? p + static_cast<std::int64_t>(OldCentral) : p;
    const std::string oldTail =
        oldSize > keptFrom ? ReadAt(stream, keptFrom, oldSize - keptFrom) : std::string();

    TScopeExit restore([&] {
        try {
            if (recordsKept) {
                stream.Seek(p);
                stream.WriteBuffer(Tail.data(), static_cast<std::int64_t>(OldCentral));
            }
            WriteAt(stream, keptFrom, oldTail);
            stream.SetSize(oldSize);
        } catch (...) {
        }
    });
    if (centralOnDisk && oldCount > 0) {
        // The old archive, complete, at the end of the file and clear of what follows. (An
        // archive without entries has nothing to keep, and readers refuse an empty directory
        // with data in front of it.) It goes in one write, from Tail itself: the copy's end
        // block stands behind the old records for the moment, in place of the new record and
        // end block. (Its front, which a failed add writes back, stays as it is.)
        const std::int64_t at = std::max(newSize, oldSize);
        TCentralDirectoryEnd end;
        const std::string copyEnd =
            EndBlock(static_cast<std::uint64_t>(at) + OldCentral, oldCount,
                     static_cast<std::uint64_t>(at), OldCentral, Comment, end);
        const std::string behind = Tail.substr(OldCentral);
        Tail.resize(OldCentral);
        Tail += copyEnd;
        WriteAt(stream, at, Tail);
        Tail.resize(OldCentral);
        Tail += behind;
    }
    stream.Seek(p);
    stream.WriteBuffer(Header.data(), static_cast<std::int64_t>(Header.size()));
    Data.WriteTo(stream);
    WriteAt(stream, p + record, Tail);
    stream.SetSize(newSize);
    restore.Release();
}

// ---------------------------------------------------------------- the two save methods

TZipEntry *TZipEntries::AddStreamFastSave(const std::string &ArchiveName, std::uint16_t Attributes,
                                          TStream &Stream, const TDateTime &Date)
{
    TZipArchive &zip = *FParent;
    RequireWritable(*zip.FArchiveStream);
    TNewData data;
    data.DosDate = DosDateOf(Date);
    TakeData(data, Stream);
    // An entry of the same name goes only once the new data are ready: a failure or a stop while
    // they are read or compressed leaves it in place.
    const std::string name = PrepareName(ArchiveName);

    const std::uint64_t p = zip.FCentralOffset;
    std::string header;
    std::unique_ptr<TZipEntry> entry = NewEntry(name, Attributes, data, p, header);
    entry->FDateTime = Date;
    const std::uint64_t dataEnd = p + header.size() + data.PackedLength;

    FItems.push_back(std::move(entry));
    TZipEntry *added = FItems.back().get();
    TScopeExit unlist([this] { FItems.pop_back(); });
    // The first entry of an empty archive is written at once: its standing copy would be an
    // empty directory behind data, which readers refuse.
    if (zip.FWrite->DeferCentral && FItems.size() > 1) {
        WriteDeferredRecord(header, data);
        zip.FCentralOffset = dataEnd;
    } else {
        FinishPendingCentral();
        const std::string comment = zip.StoredComment();
        std::size_t oldCentral = 0;
        std::string tail = CentralBlock(FItems.size(), &oldCentral);
        const std::size_t centralSize = tail.size();
        TCentralDirectoryEnd end;
        tail += EndBlock(dataEnd + centralSize, FItems.size(), dataEnd, centralSize, comment, end);
        WriteAddedRecord(header, data, tail, oldCentral, comment);
        AdoptEnd(end, FItems.size(), dataEnd, dataEnd + tail.size());
    }
    unlist.Release();
    zip.FWrite->NameAdded(name, static_cast<int>(FItems.size() - 1));
    zip.Changed(zcAdded);
    return added;
}

TZipEntry *TZipEntries::AddStreamRebuildAll(const std::string &ArchiveName,
                                            std::uint16_t Attributes, TStream &Stream,
                                            const TDateTime &Date)
{
    TZipArchive &zip = *FParent;
    RequireWritable(*zip.FArchiveStream);
    FinishPendingCentral();
    // An entry of the same name leaves the file with the rewrite that adds the new one: a
    // failure or a stop before the new archive is in place leaves the old one whole, whose
    // entries are read back.
    TScopeExit reread([&zip] { zip.Reread(true); });
    const std::string name = PrepareName(ArchiveName, false);
    TNewData data;
    data.DosDate = DosDateOf(Date);

    const int count = Count();
    if (!zip.FUseTempFiles) {
        // The original sizes the memory target by the records it will copy.
        for (int i = 0; i < count; ++i)
            zip.Progress(zip.OnRemoveItems, i, count - 1);
    }
    bool appended = false;
    std::uint64_t written = 0;
    TScopeExit unlist([&] {
        if (appended)
            FItems.pop_back();
    });
    zip.ReplaceArchive([&](TStream &Target) {
        zip.WriteLocalRecords(Target);
        TakeData(data, Stream);
        const std::uint64_t offset = static_cast<std::uint64_t>(Target.Position());
        zip.FRebuildOffsets[static_cast<std::size_t>(count)] = offset;
        std::string header;
        FItems.push_back(NewEntry(name, Attributes, data, offset, header));
        appended = true;
        Target.WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
        data.WriteTo(Target);
        zip.WriteCentralDirectory(Target);
        zip.WriteEndRecord(Target);
        written = static_cast<std::uint64_t>(Target.Position());
    });
    unlist.Release();
    reread.Release();
    MoveLocalHeaders(zip.FRebuildOffsets);
    AdoptEnd(zip.FRebuildEnd, zip.FRebuildCount, zip.FRebuildCentralOffset, written);
    TZipEntry *added = FItems.back().get();
    added->FDateTime = DosDateTimeToDateTime(added->CentralRecord.LastModFileTimeDate);
    zip.FWrite->NamesValid = false;
    zip.Changed(zcAdded);
    return added;
}

// ---------------------------------------------------------------- AddStream and the folder chain

TZipEntry *TZipEntries::AddStream(const std::string &ArchiveName, std::uint16_t Attributes,
                                  TStream &Stream, const TDateTime &Date)
{
    TZipArchive &zip = *FParent;
    if (!zip.FArchiveStream)
        throw EZipError(ecNoArchiveOpen);
    TChangeScope change(zip);
    if (zip.FStoreFolders && zip.FStoreRelativePath)
        AddFolderChain(ArchiveName);
    TZipEntry *entry = zip.FSaveMethod == RebuildAll
                           ? AddStreamRebuildAll(ArchiveName, Attributes, Stream, Date)
                           : AddStreamFastSave(ArchiveName, Attributes, Stream, Date);
    zip.Progress(zip.OnAddItem, ArchiveName);
    return entry;
}

bool TZipEntries::AddFolderChain(const std::string &Name)
{
    return AddFolderChain(Name, kAttrFolder, Now());
}

bool TZipEntries::AddFolderChain(const std::string &Name, std::uint16_t Attributes,
                                 const TDateTime &Date)
{
    TZipArchive &zip = *FParent;
    TChangeScope change(zip);
    const std::string local = ToLocalName(ToStoredName(Name));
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
