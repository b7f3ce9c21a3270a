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
// An add in place never leaves the file unreadable, whenever the process is stopped: before
// the old central directory can be overwritten, an end record at the very end of the file
// points at it (or at a copy of it written beyond the new end), the new central directory
// and end record are written next, the file is cut to its new length, and the new local
// record comes last. Until the cut the old archive opens; after it the new one does, with the
// new entry reported damaged until its header stands.
#include "Crc32.h"
#include "Crypto.h"
#include "DUZev.h"
#include "ScopeExit.h"
#include "WriteState.h"

#include <algorithm>

namespace {

std::uint32_t DosDateOf(const TDateTime &Date)
{
    if (Date.Year < 1980)
        return DateTimeToDosDateTime({1980, 1, 1, 0, 0, 0});
    if (Date.Year > 2107)
        return DateTimeToDosDateTime({2107, 12, 31, 23, 59, 58});
    return DateTimeToDosDateTime(Date);
}

} // namespace

// The data of a new entry: read whole, then compressed.
struct TZipEntries::TNewData : TNewRecord
{
    std::string Plain;
    std::string Packed;
    TEncryptionKind Encryption = ekNone;

    void Read(TStream &Stream)
    {
        const std::int64_t size = std::max<std::int64_t>(Stream.Size() - Stream.Position(), 0);
        Plain.resize(static_cast<std::size_t>(size));
        Stream.ReadBuffer(Plain.data(), size);
        Size = static_cast<std::uint64_t>(size);
        Crc = UpdateCrc32(0, Plain.data(), Plain.size());
        Method = Size == 0 ? 0 : 8;
    }

    // Raw deflate in one pass; the progress event follows every 64 KiB of output.
    void Compress(TZipArchive &Zip, TDeflater &Deflater)
    {
        Packed.clear();
        if (Size == 0)
            return;
        Deflater.Start(DeflateLevel(Zip.FCompressionType));
        constexpr std::uint64_t kChunk = 65536;
        const std::uint64_t bound = Deflater.Bound(std::min<std::uint64_t>(Size, 1u << 30));
        std::size_t fed = 0;
        bool ended = false;
        while (!ended) {
            if (Deflater.PendingInput() == 0 && fed < Plain.size()) {
                const std::size_t n = std::min<std::size_t>(Plain.size() - fed, 1u << 30);
                Deflater.SetInput(reinterpret_cast<const unsigned char *>(Plain.data() + fed), n);
                fed += n;
            }
            // The output never passes the next 64 KiB mark within one call, so each mark is met.
            const std::uint64_t produced = Packed.size();
            const std::uint64_t wanted = produced < bound ? bound - produced + 64 : 4096;
            const std::uint64_t room = std::min(kChunk - produced % kChunk, wanted);
            Packed.resize(static_cast<std::size_t>(produced + room));
            std::size_t made = 0;
            ended = Deflater.Deflate(reinterpret_cast<unsigned char *>(Packed.data() + produced),
                                     static_cast<std::size_t>(room), fed >= Plain.size(), made);
            Packed.resize(static_cast<std::size_t>(produced + made));
            if (Packed.size() % kChunk == 0 && Packed.size() > produced)
                Zip.Progress(Zip.OnCompressFile, static_cast<std::int64_t>(Deflater.TotalIn()),
                             Zip.FProgressTotal);
        }
        Encrypt(Zip);
    }

    // With a password set for the archive the compressed data are encrypted: the encryption
    // header in front, the authentication code (AES) behind. An empty entry has nothing to hide
    // and stays plain, as folders do.
    void Encrypt(TZipArchive &Zip)
    {
        if (Zip.FAddEncryption == ekNone || Size == 0)
            return;
        std::unique_ptr<TEntryEncrypter> encrypter;
        if (Zip.FAddEncryption == ekAes)
            encrypter = std::make_unique<TAesEncrypter>(Zip.FAddPassword, as256);
        else
            encrypter = std::make_unique<TZipCryptoEncrypter>(Zip.FAddPassword,
                                                              ZipCryptoCheckByte(0, Crc, DosDate));
        encrypter->Encrypt(reinterpret_cast<unsigned char *>(Packed.data()), Packed.size());
        Packed = encrypter->Header() + Packed + encrypter->Trailer();
        Encryption = Zip.FAddEncryption;
    }
};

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

// ---------------------------------------------------------------- names

std::string TZipEntries::PrepareName(const std::string &ArchiveName, bool WriteRemoval)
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
                                                 const TNewData &Data, std::uint64_t Offset)
{
    auto entry = std::make_unique<TZipEntry>(this);
    TNewRecord record = Data;
    record.Name = Name;
    record.Attributes = Attributes;
    record.PackedSize = Data.Packed.size();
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
    entry->LocalRecord = NewLocalRecord(record);
    entry->CentralRecord = NewCentralRecord(record);
    entry->FEncrypted = Data.Encryption != ekNone;
    if (entry->FEncrypted) {
        MarkEncrypted(entry->LocalRecord, Data.Encryption);
        MarkEncrypted(entry->CentralRecord, Data.Encryption);
    }
    entry->FFolderEntry = (Attributes & kAttrFolder) != 0;
    entry->FCompression =
        CompressionTypeOf(record.Method, entry->CentralRecord.GeneralPurposeBitFlag);
    entry->FUncompressedSize = Data.Size;
    entry->FCompressedSize = record.PackedSize;
    entry->FLocalHeaderOffset = Offset;
    return entry;
}

// ---------------------------------------------------------------- writing in place

void TZipEntries::WriteAddedRecord(const std::string &Header, const TNewData &Data,
                                   const std::string &Tail, const std::string &Comment)
{
    TZipArchive &zip = *FParent;
    TStream &stream = *zip.FArchiveStream;
    const std::int64_t p = ClampToInt64(zip.FCentralOffset);
    const std::int64_t oldSize = stream.Size();
    const std::int64_t record = static_cast<std::int64_t>(Header.size() + Data.Packed.size());
    const std::int64_t newSize = p + record + static_cast<std::int64_t>(Tail.size());
    const bool centralOnDisk = !zip.FWrite->CentralPending && zip.EndRecordInStream();
    const std::size_t oldCount = FItems.size() - 1;
    std::uint64_t oldCentralSize = 0;
    for (std::size_t i = 0; i < oldCount; ++i)
        oldCentralSize += static_cast<std::uint64_t>(FItems[i]->CentralEntrySize());
    const std::string oldTail = oldSize > p ? ReadAt(stream, p, oldSize - p) : std::string();

    TScopeExit restore([&] {
        try {
            WriteAt(stream, p, oldTail);
            stream.SetSize(oldSize);
        } catch (...) {
        }
    });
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
    restore.Release();
}

// ---------------------------------------------------------------- the two save methods

TZipEntry *TZipEntries::AddStreamFastSave(const std::string &ArchiveName, std::uint16_t Attributes,
                                          TStream &Stream, const TDateTime &Date)
{
    TZipArchive &zip = *FParent;
    RequireWritable(*zip.FArchiveStream);
    TNewData data;
    data.Read(Stream);
    data.DosDate = DosDateOf(Date);
    zip.FProgressTotal = ClampToInt64(data.Size);
    data.Compress(zip, zip.FWrite->Deflater);
    // An entry of the same name goes only once the new data are ready: a failure or a stop while
    // they are read or compressed leaves it in place.
    const std::string name = PrepareName(ArchiveName);

    const std::uint64_t p = zip.FCentralOffset;
    std::unique_ptr<TZipEntry> entry = NewEntry(name, Attributes, data, p);
    entry->FDateTime = Date;
    const std::string header = LocalHeaderBytes(entry->LocalRecord);
    const std::uint64_t dataEnd = p + header.size() + data.Packed.size();

    FItems.push_back(std::move(entry));
    TZipEntry *added = FItems.back().get();
    TScopeExit unlist([this] { FItems.pop_back(); });
    // While the central directory waits, the header scan is what finds the entries if the
    // batch is cut short, so the end record search must meet no signature near the end of
    // the file, neither in front of the new record nor inside it.
    std::int64_t signature = LastEndSignature(data.Packed);
    if (signature >= 0)
        signature += static_cast<std::int64_t>(p + header.size());
    else if ((signature = LastEndSignature(header + data.Packed.substr(0, 3))) >= 0)
        signature += static_cast<std::int64_t>(p);
    const bool quiet = zip.FWrite->LastSignatureAt < 0
                       || zip.FWrite->LastSignatureAt + kSearchReach < ClampToInt64(p);
    if (signature >= 0)
        zip.FWrite->LastSignatureAt = signature;
    if (zip.FWrite->DeferCentral && quiet && signature < 0) {
        WriteDeferredRecord(header, data.Packed);
        zip.FCentralOffset = dataEnd;
    } else {
        FinishPendingCentral();
        const std::string comment = zip.StoredComment();
        const std::string central = CentralBlock(FItems.size());
        TCentralDirectoryEnd end;
        const std::string block = EndBlock(dataEnd + central.size(), FItems.size(), dataEnd,
                                           central.size(), comment, end);
        WriteAddedRecord(header, data, central + block, comment);
        AdoptEnd(end, FItems.size(), dataEnd, dataEnd + central.size() + block.size());
        if (zip.FWrite->DeferCentral)
            FindRecentSignature();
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
    data.Read(Stream);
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
        zip.FProgressTotal = ClampToInt64(data.Size);
        data.Compress(zip, zip.FWrite->Deflater);
        const std::uint64_t offset = static_cast<std::uint64_t>(Target.Position());
        zip.FRebuildOffsets[static_cast<std::size_t>(count)] = offset;
        FItems.push_back(NewEntry(name, Attributes, data, offset));
        appended = true;
        const std::string header = LocalHeaderBytes(FItems.back()->LocalRecord);
        Target.WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
        Target.WriteBuffer(data.Packed.data(), static_cast<std::int64_t>(data.Packed.size()));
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
    if (zip.FWrite->DeferCentral)
        FindRecentSignature();
    zip.Changed(zcAdded);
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
