// Whole-archive writers: the compacted copy, the rebuild in place, the repair, the empty archive
// and the archive comment.
//
// Decisions about what the format leaves open:
// - A local record written with a data descriptor (flag bit 3) is copied with bit 3 still set
//   and its descriptor written behind the data again (signature, CRC-32 and both sizes, 8-byte
//   sizes when the header carries a ZIP64 field). The central record, copied unchanged, keeps
//   bit 3 too, so every reader (and our own record sizes) finds the record as it was.
// - The comment is bytes. A zero byte is a byte like any other and is copied; copies write the
//   stored comment bytes as they are and give the end record the length of what was written,
//   which is shorter than declared only when the stream ends inside the comment.
// - A comment text longer than 65,535 bytes does not fit its 16-bit length: the setter keeps
//   its first 65,535 bytes (not splitting a UTF-8 sequence).
// - An archive listed through the header scan has no end record in the stream. Before a
//   comment is written into it, the setter rebuilds it, which writes the end record.
#include "engine/ZipArchive.h"
#include "engine/archive/WriteState.h"
#include "engine/format/Names.h"
#include "engine/io/FileSystem.h"
#include "engine/io/TempFile.h"
#include "engine/io/WriteBuffer.h"
#include "engine/runtime/ScopeExit.h"

#include <algorithm>
#include <cstring>

namespace {

// Writes exactly Length bytes of Text, padding with zeros where the text is shorter.
void WriteBytes(TStream &Dest, const std::string &Text, std::size_t Length)
{
    if (Length == 0)
        return;
    if (Text.size() >= Length) {
        Dest.WriteBuffer(Text.data(), static_cast<std::int64_t>(Length));
    } else {
        std::string padded = Text;
        padded.resize(Length, '\0');
        Dest.WriteBuffer(padded.data(), static_cast<std::int64_t>(Length));
    }
}

std::string JoinLines(const TStringList &Lines)
{
    std::string text;
    for (const std::string &line : Lines)
        text += line + "\r\n";
    return text;
}

} // namespace

// ---------------------------------------------------------------- the three passes

namespace {

// Whether a writer should put a buffer in front of Dest: a file written without one would
// take a system call for every header, name and central record.
bool NeedsBuffer(TStream &Dest)
{
    return !dynamic_cast<TWriteBuffer *>(&Dest) && !dynamic_cast<TMemoryStream *>(&Dest);
}

} // namespace

void TZipArchive::SaveToStream(TStream &Dest)
{
    if (NeedsBuffer(Dest)) {
        TWriteBuffer buffered(Dest);
        SaveToStream(buffered);
        buffered.Drain();
        return;
    }
    WriteLocalRecords(Dest);
    WriteCentralDirectory(Dest);
    WriteEndRecord(Dest);
}

void TZipArchive::CopyLocalRecord(TZipEntry &Entry, TStream &Dest)
{
    TStream &source = *FArchiveStream;
    const std::int64_t offset = ClampToInt64(Entry.LocalHeaderOffset());
    const TLocalFile local =
        ReadLocalHeader(source, offset, true, ClampToInt64(Entry.CompressedSize()));
    // A missing header is copied as what reading gave: 30 zero bytes.
    Dest.WriteBuffer(&local.Fixed(), sizeof(TLocalFileFixed));
    WriteBytes(Dest, local.FileName, local.FilenameLength);
    WriteBytes(Dest, local.ExtraField, local.ExtraFieldLength);
    if (local.LocalFileHeaderSignature != kLocalFileSignature) {
        FEntries->FSawBadHeader = true;
        return;
    }
    const std::int64_t dataStart =
        offset + kLocalHeaderSize + local.FilenameLength + local.ExtraFieldLength;
    const std::int64_t available = std::max<std::int64_t>(source.Size() - dataStart, 0);
    const std::int64_t length = std::min(ClampToInt64(local.DataSize), available);
    if (length > 0) {
        source.Seek(dataStart);
        Dest.CopyFrom(source, length);
    }
    if (local.GeneralPurposeBitFlag & kFlagDataDescriptor) {
        const std::string descriptor = DataDescriptorBytes(local);
        Dest.WriteBuffer(descriptor.data(), static_cast<std::int64_t>(descriptor.size()));
    }
}

// The length of the entry's local record when the copy of it is exactly its bytes in the
// archive: a header of its own sizes (no data descriptor to write again, no ZIP64 field to
// read) whose record lies whole inside the file. 0 otherwise.
std::int64_t TZipArchive::VerbatimLength(const TZipEntry &Entry, std::int64_t StreamSize)
{
    TStream &source = *FArchiveStream;
    const std::int64_t offset = ClampToInt64(Entry.LocalHeaderOffset());
    TLocalFileFixed fixed;
    source.Seek(offset);
    if (source.Read(&fixed, sizeof fixed) != sizeof fixed
        || fixed.LocalFileHeaderSignature != kLocalFileSignature
        || (fixed.GeneralPurposeBitFlag & kFlagDataDescriptor) != 0
        || fixed.CompressedSize == kMax32 || fixed.UncompressedSize == kMax32)
        return 0;
    const std::int64_t length = kLocalHeaderSize + std::int64_t{fixed.FilenameLength}
                                + fixed.ExtraFieldLength + std::int64_t{fixed.CompressedSize};
    return offset <= StreamSize - length ? length : 0;
}

void TZipArchive::WriteLocalRecords(TStream &Dest)
{
    // Records that go across unchanged and lie back to back in the archive are copied as one
    // run, file to file where the file systems allow; the others are copied one by one.
    const int count = FEntries->Count();
    FRebuildOffsets.assign(static_cast<std::size_t>(count) + 1, 0);
    if (count == 0)
        return;
    TStream &source = *FArchiveStream;
    const std::int64_t size = source.Size();
    std::int64_t runStart = 0, runLength = 0;
    const auto copyRun = [&] {
        if (runLength == 0)
            return;
        source.Seek(runStart);
        if (Dest.CopyFrom(source, runLength) != runLength)
            throw EStreamError("Stream read error");
        runLength = 0;
    };
    for (int i = 0; i < count; ++i) {
        TZipEntry &entry = *FEntries->Items(i);
        FRebuildOffsets[static_cast<std::size_t>(i)] =
            static_cast<std::uint64_t>(Dest.Position() + runLength);
        const std::int64_t length = VerbatimLength(entry, size);
        const std::int64_t offset = ClampToInt64(entry.LocalHeaderOffset());
        if (length > 0 && runLength > 0 && runStart + runLength == offset) {
            runLength += length;
        } else if (length > 0) {
            copyRun();
            runStart = offset;
            runLength = length;
        } else {
            copyRun();
            CopyLocalRecord(entry, Dest);
        }
        Progress(OnRebuildZip, i, count - 1);
    }
    copyRun();
}

namespace {

// The usual record keeps its ZIP64 field as it is and only takes its new offset: it is written
// from the entry's own record, without a copy of its names.
bool UsualCentralRecord(const TCentralDirectoryFile &Own, std::uint64_t Offset)
{
    return Offset < kMax32 && Own.RelativeOffsetOfLocalHeader != kMax32;
}

// The length of the usual record written whole from the entry's own bytes; 0 when it is not
// usual or its strings are shorter than its lengths say.
std::size_t WholeUsualRecordSize(const TCentralDirectoryFile &Own, std::uint64_t Offset)
{
    const std::size_t name = Own.FilenameLength, extra = Own.ExtraFieldLength,
                      comment = Own.FileCommentLength;
    if (!UsualCentralRecord(Own, Offset) || Own.FileName.size() < name
        || Own.ExtraField.size() < extra || Own.FileComment.size() < comment)
        return 0;
    return sizeof(TCentralDirectoryFileFixed) + name + extra + comment;
}

// Puts that record at At, with its new offset.
void PutUsualRecord(const TCentralDirectoryFile &Own, std::uint64_t Offset, char *At)
{
    TCentralDirectoryFileFixed fixed = Own.Fixed();
    fixed.RelativeOffsetOfLocalHeader = static_cast<std::uint32_t>(Offset);
    At = std::copy_n(reinterpret_cast<const char *>(&fixed), sizeof fixed, At);
    At = std::copy_n(Own.FileName.data(), Own.FilenameLength, At);
    At = std::copy_n(Own.ExtraField.data(), Own.ExtraFieldLength, At);
    std::copy_n(Own.FileComment.data(), Own.FileCommentLength, At);
}

} // namespace

bool AppendCentralRecord(const TZipEntry &Entry, std::uint64_t Offset, std::string &Bytes)
{
    const std::size_t size = WholeUsualRecordSize(Entry.CentralRecord, Offset);
    if (size == 0)
        return false;
    const std::size_t at = Bytes.size();
    Bytes.resize(at + size);
    PutUsualRecord(Entry.CentralRecord, Offset, Bytes.data() + at);
    return true;
}

void TZipArchive::WriteCentralRecord(const TZipEntry &Entry, std::uint64_t Offset, TStream &Dest)
{
    const TCentralDirectoryFile &own = Entry.CentralRecord;
    if (UsualCentralRecord(own, Offset)) {
        // A short record goes in one write: a directory has a hundred thousand of them.
        char bytes[1024];
        const std::size_t size = WholeUsualRecordSize(own, Offset);
        if (size != 0 && size <= sizeof bytes) {
            PutUsualRecord(own, Offset, bytes);
            Dest.WriteBuffer(bytes, static_cast<std::int64_t>(size));
            return;
        }
        TCentralDirectoryFileFixed fixed = own.Fixed();
        fixed.RelativeOffsetOfLocalHeader = static_cast<std::uint32_t>(Offset);
        Dest.WriteBuffer(&fixed, sizeof fixed);
        WriteBytes(Dest, own.FileName, own.FilenameLength);
        WriteBytes(Dest, own.ExtraField, own.ExtraFieldLength);
        WriteBytes(Dest, own.FileComment, own.FileCommentLength);
        return;
    }
    const TCentralDirectoryFile record = CentralRecordAt(
        Entry.CentralRecord, Entry.UncompressedSize(), Entry.CompressedSize(), Offset);
    Dest.WriteBuffer(&record.Fixed(), sizeof(TCentralDirectoryFileFixed));
    WriteBytes(Dest, record.FileName, record.FilenameLength);
    WriteBytes(Dest, record.ExtraField, record.ExtraFieldLength);
    WriteBytes(Dest, record.FileComment, record.FileCommentLength);
}

void TZipArchive::WriteCentralDirectory(TStream &Dest)
{
    const int count = FEntries->Count();
    FRebuildEnd = FEndRecord;
    FRebuildCount = static_cast<std::uint64_t>(count);
    FRebuildCentralOffset = static_cast<std::uint64_t>(Dest.Position());
    for (int i = 0; i < count; ++i) {
        const TZipEntry &entry = *FEntries->Items(i);
        // An entry written between the passes (adding under RebuildAll) has its slot at the end.
        const std::uint64_t offset = static_cast<std::size_t>(i) < FRebuildOffsets.size()
                                         ? FRebuildOffsets[static_cast<std::size_t>(i)]
                                         : entry.LocalHeaderOffset();
        WriteCentralRecord(entry, offset, Dest);
        Progress(OnRebuildZip, i, count - 1);
    }
    FRebuildCentralSize = static_cast<std::uint64_t>(Dest.Position()) - FRebuildCentralOffset;
}

std::string TZipArchive::StoredComment()
{
    if (!FArchiveStream || FEndRecord.ZipfileCommentLength == 0)
        return {};
    std::string bytes(FEndRecord.ZipfileCommentLength, '\0');
    FArchiveStream->Seek(FCommentPos);
    bytes.resize(static_cast<std::size_t>(
        std::max<std::int64_t>(FArchiveStream->Read(bytes.data(), bytes.size()), 0)));
    return bytes;
}

void TZipArchive::WriteEndRecord(TStream &Dest)
{
    // Reading the comment refreshes the comment lines, as every rendering of it does; what is
    // written are the stored bytes, so comments with bare LF line breaks come through intact.
    Comment();
    std::string comment = FRebuildEnd.ZipfileCommentLength != 0 ? StoredComment() : std::string();
    comment.resize(std::min<std::size_t>(comment.size(), FRebuildEnd.ZipfileCommentLength));

    const std::string records =
        EndRecordBytes(FRebuildEnd, FRebuildCount, FRebuildCentralSize, FRebuildCentralOffset,
                       static_cast<std::uint64_t>(Dest.Position()), comment.size());
    Dest.WriteBuffer(records.data(), static_cast<std::int64_t>(records.size()));
    WriteBytes(Dest, comment, FRebuildEnd.ZipfileCommentLength);
    Progress(OnRebuildZip, 100, 100);
}

// ---------------------------------------------------------------- the directory written in place

std::string TZipEntries::CentralBlock(std::size_t Count, std::size_t *LastAt)
{
    // The records as they stand, with room for a ZIP64 field each and for the largest end block
    // behind them: the block is built once and its end block appended in place, without the
    // copies of a growing buffer (reserved pages that stay unused cost nothing).
    std::uint64_t expected = kEndRecordSize + 56 + 20 + kMax16;
    for (std::size_t i = 0; i < Count; ++i)
        expected += static_cast<std::uint64_t>(FItems[i]->CentralEntrySize()) + 32;
    TMemoryStream block;
    block.Bytes().reserve(static_cast<std::size_t>(expected));
    for (std::size_t i = 0; i < Count; ++i) {
        if (LastAt && i + 1 == Count)
            *LastAt = block.Bytes().size();
        FParent->WriteCentralRecord(*FItems[i], FItems[i]->LocalHeaderOffset(), block);
    }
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

void TZipEntries::MoveLocalHeaders(const std::vector<std::uint64_t> &Offsets)
{
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        TZipEntry &entry = *FItems[i];
        entry.FLocalHeaderOffset = Offsets[i];
        entry.CentralRecord.RelativeOffsetOfLocalHeader = Saturate32(Offsets[i]);
    }
}

void TZipEntries::AdoptEnd(const TCentralDirectoryEnd &End, std::uint64_t Count,
                           std::uint64_t CentralOffset, std::uint64_t WrittenTo)
{
    TZipArchive &zip = *FParent;
    // The end record and the comment behind it close the written block.
    const std::int64_t endPos = ClampToInt64(WrittenTo - static_cast<std::uint64_t>(kEndRecordSize)
                                             - End.ZipfileCommentLength);
    zip.FEndRecord = End;
    zip.FEndRecordPos = endPos;
    zip.FCommentPos = endPos + kEndRecordSize;
    zip.FCentralCount = Count;
    zip.FCentralOffset = CentralOffset;
    zip.FZip64 = End.TotalNumberOfEntriesOnThisDisk == kMax16
                 || End.SizeOfTheCentralDirectory == kMax32
                 || End.OffsetOfStartOfCentralDirectory == kMax32;
    zip.FWrite->CentralPending = false;
}

// ---------------------------------------------------------------- Rebuild

void RequireWritable(TStream &Stream)
{
    if (auto *file = dynamic_cast<TFileStream *>(&Stream)) {
        if (HandleReadOnly(file->Handle()))
            throw EStreamError("Cannot write \"" + file->FileName()
                               + "\": the archive is open read-only");
    }
}

void TZipArchive::Rebuild()
{
    if (!FArchiveStream)
        return;
    ReplaceArchive([this](TStream &Target) { SaveToStream(Target); });
    Reread();
}

void TZipArchive::ReplaceArchive(const std::function<void(TStream &Target)> &Writer)
{
    if (auto *file = dynamic_cast<TFileStream *>(FArchiveStream.get())) {
        // The new archive is built beside the old one, flushed, and renamed over it: at every
        // moment one complete archive stands under the name, whatever interrupts the work.
        RequireWritable(*file);
        std::string real = RealPath(file->FileName()); // a link keeps pointing at the archive
        if (real.empty())
            real = file->FileName();
        const std::size_t slash = real.rfind('/');
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : real.substr(0, slash);

        TTempFile aside(folder);
        {
            TFileStream target(aside.FileName(), fmOpenReadWrite);
            {
                TWriteBuffer buffered(target);
                Writer(buffered);
                buffered.Drain();
            }
            CopyOwnerAndMode(file->Handle(), target.Handle());
            target.Flush();
        }
        if (!RenameFile(aside.FileName(), real))
            throw EStreamError("Cannot replace \"" + real + "\": " + ErrorText());
        aside.Release();
        SyncFolder(folder);
        FArchiveStream = std::make_unique<TFileStream>(file->FileName(), fmOpenReadWrite);
    } else if (auto *memory = dynamic_cast<TMemoryStream *>(FArchiveStream.get())) {
        TMemoryStream target;
        Writer(target);
        memory->Bytes() = std::move(target.Bytes());
        memory->Seek(0);
    } else {
        // Any other stream is written back in place, from a copy in memory or a temporary file.
        std::unique_ptr<TTempFile> temp;
        std::unique_ptr<TStream> target;
        if (FUseTempFiles) {
            temp = std::make_unique<TTempFile>();
            target = std::make_unique<TFileStream>(temp->FileName(), fmOpenReadWrite);
        } else {
            target = std::make_unique<TMemoryStream>();
        }
        {
            TWriteBuffer buffered(*target);
            Writer(buffered);
            buffered.Drain();
        }
        FArchiveStream->Seek(0);
        FArchiveStream->SetSize(0);
        target->Seek(0);
        FArchiveStream->CopyFrom(*target, target->Size());
    }
}

// ---------------------------------------------------------------- RepairToStream

namespace {

// True when the extra field is a run of whole blocks (tag, length, data).
bool ExtraBlocksParse(const std::string &Extra)
{
    std::size_t pos = 0;
    while (pos + 4 <= Extra.size())
        pos += 4
               + static_cast<std::size_t>(
                   ReadLE(reinterpret_cast<const unsigned char *>(Extra.data() + pos + 2), 2));
    return pos == Extra.size();
}

// The blocks of an extra field that a repaired copy carries over: the times (extended
// timestamp, NTFS) and the Unix owner, at lengths those blocks can have. The ZIP64 block is
// rebuilt from the verified sizes; blocks of other kinds hold what cannot be checked here
// (extended attributes, security descriptors, names with their own checksums) and other readers
// refuse them when they are damaged. A field whose blocks do not parse is dropped whole.
std::string SoundExtraField(const std::string &Extra)
{
    if (!ExtraBlocksParse(Extra))
        return {};
    std::string kept;
    std::size_t pos = 0;
    while (pos + 4 <= Extra.size()) {
        const auto *p = reinterpret_cast<const unsigned char *>(Extra.data() + pos);
        const auto tag = static_cast<std::uint16_t>(ReadLE(p, 2));
        const auto length = static_cast<std::size_t>(ReadLE(p + 2, 2));
        const bool known = (tag == kExtendedTimestampTag && length >= 1 && length <= 13)
                           || (tag == 0x000A && length == 32)                 // NTFS times
                           || (tag == 0x7875 && length >= 3 && length <= 64); // Unix owner
        if (known)
            kept.append(Extra, pos, 4 + length);
        pos += 4 + length;
    }
    return kept;
}

} // namespace

namespace {

// With bit 3, ZipCrypto checks a password against the high byte of the local header's time, so
// that byte stays. The rest is the local header's date and time when they read as one, else the
// central record's date with them, so that the repaired directory reads.
std::uint32_t StreamedRecordTime(std::uint32_t Local, std::uint32_t Central)
{
    TDateTime ignored;
    for (const std::uint32_t candidate : {Local, (Central & 0xFFFF0000u) | (Local & 0xFFFFu),
                                          (Central & 0xFFFF0000u) | (Local & 0xFF00u)})
        if (TryDosDateTimeToDateTime(candidate, ignored))
            return candidate;
    return Central;
}

} // namespace

const char *RepairDropText(TRepairDrop Reason)
{
    switch (Reason) {
    case rdNoLocalHeader:
        return "no local header";
    case rdOverlaps:
        return "its data overlap another entry's";
    case rdPastEnd:
        return "its data run past the end of the file";
    case rdIntoDirectory:
        return "its data run into the central directory";
    case rdRecordsDisagree:
        return "it is encrypted and its two records disagree";
    case rdDataDamaged:
        break;
    }
    return "its data do not test sound";
}

std::unique_ptr<TZipEntry> TZipArchive::SoundRecord(TZipEntry &Entry, TRepairDrop &Reason,
                                                    std::int64_t &Used)
{
    Reason = rdNoLocalHeader;
    Used = 0;
    if (!FArchiveStream)
        return nullptr;
    TStream &source = *FArchiveStream;
    const std::uint64_t offset = Entry.LocalHeaderOffset();
    const bool centralSigned =
        Entry.CentralRecord.CentralFileHeaderSignature == kCentralFileSignature;
    const std::int64_t knownSize = centralSigned ? ClampToInt64(Entry.CompressedSize()) : -1;
    TLocalFile local = ReadLocalHeader(source, ClampToInt64(offset), true, knownSize);
    if (local.LocalFileHeaderSignature != kLocalFileSignature)
        return nullptr;
    if (Entry.Overlaps()) {
        Reason = rdOverlaps;
        return nullptr;
    }
    Reason = rdDataDamaged;
    // The central record first (its sizes alone, whatever the local header claims), then the
    // local header: whichever agrees with the data. A central record without its signature was
    // listed and tested as it stands, so it is tried too.
    {
        auto sound = std::make_unique<TZipEntry>(FEntries.get());
        sound->CentralRecord = Entry.CentralRecord;
        if (sound->DeriveFromCentralRecord()) {
            sound->FCompressedSize = Entry.CompressedSize();
            sound->FUncompressedSize = Entry.UncompressedSize();
            sound->FLocalHeaderOffset = offset;
            sound->FCentralSizeDecides = true;
            if (FEntries->Verify(*sound, false, &Used) != trDamaged)
                return sound;
        }
    }
    // A descriptor read at the central record's size ends the data there, whatever size it
    // claims itself: testing reads up to the smaller of the two.
    if ((local.GeneralPurposeBitFlag & kFlagDataDescriptor) && local.DescriptorSize != 0
        && knownSize >= 0)
        local.DataSize = static_cast<std::uint64_t>(std::min(knownSize, source.Size()));
    std::unique_ptr<TZipEntry> probe = FEntries->EntryFromLocal(local, offset);
    if (!probe || FEntries->Verify(*probe, false, &Used) == trDamaged)
        return nullptr;
    // A damaged central record of the same name still knows the attributes and the comment.
    const TCentralDirectoryFile &c = Entry.CentralRecord;
    if (c.FileName == probe->CentralRecord.FileName) {
        probe->CentralRecord.VersionMadeBy = c.VersionMadeBy;
        probe->CentralRecord.ExternalFileAttributes = c.ExternalFileAttributes;
        probe->CentralRecord.InternalFileAttributes = c.InternalFileAttributes;
        probe->CentralRecord.FileComment = c.FileComment;
        probe->CentralRecord.FileCommentLength = Saturate16(c.FileComment.size());
        probe->DeriveFromCentralRecord();
        probe->FCompressedSize = local.DataSize;
        probe->FUncompressedSize = local.RealUncompressedSize;
        probe->FLocalHeaderOffset = offset;
    }
    return probe;
}

// Writes Sound's local record at the destination's position from its verified values: a fresh
// header, the Used bytes its test took, no descriptor. An entry without content is written
// stored and empty, whatever its method (readers refuse a deflate stream of no bytes). An
// encrypted entry keeps all its stored bytes as they stand, and what its password check reads:
// with bit 3 its header's time gives ZipCrypto's check byte, so bit 3 and that time stay (a
// fresh descriptor follows the data), and an AES entry keeps its AES field. Returns the central
// record that goes with it.
TCentralDirectoryFile TZipArchive::WriteRepairedRecord(TZipEntry &Sound, std::int64_t Used,
                                                       TStream &Dest)
{
    TStream &source = *FArchiveStream;
    const std::uint64_t offset = Sound.LocalHeaderOffset();
    TLocalFileFixed fixed;
    source.Seek(ClampToInt64(offset));
    source.Read(&fixed, sizeof fixed);
    const std::int64_t dataStart =
        ClampToInt64(offset) + kLocalHeaderSize + fixed.FilenameLength + fixed.ExtraFieldLength;
    const TCentralDirectoryFile &c = Sound.CentralRecord;
    const bool encrypted = Sound.Encrypted();
    const bool streamed = encrypted && (fixed.GeneralPurposeBitFlag & kFlagDataDescriptor) != 0;
    const bool empty = !encrypted && Sound.UncompressedSize() == 0;
    const std::int64_t length = encrypted ? ClampToInt64(Sound.CompressedSize()) : empty ? 0 : Used;

    TNewRecord n;
    n.Name = c.FileName.substr(0, c.FilenameLength);
    n.Attributes = c.ExternalFileAttributes;
    n.Method = empty ? 0 : c.CompressionMethod;
    n.DosDate = streamed ? StreamedRecordTime(fixed.LastModFileTimeDate, c.LastModFileTimeDate)
                         : c.LastModFileTimeDate;
    n.Crc = c.Crc32;
    n.Size = Sound.UncompressedSize();
    n.PackedSize = static_cast<std::uint64_t>(length);
    n.Offset = static_cast<std::uint64_t>(Dest.Position());
    // Of the flags, those that still hold: the compression options (bits 1 and 2) and UTF-8
    // names, when the name and comment are UTF-8. The descriptor is gone, and bits such as
    // "patched data" or "strong encryption" describe data this program has just read plainly.
    const std::string comment = c.FileComment.substr(0, c.FileCommentLength);
    std::uint16_t flags = c.GeneralPurposeBitFlag & (n.Method != 0 ? 0x0006 : 0);
    if ((c.GeneralPurposeBitFlag & kFlagUtf8) && IsValidUtf8(n.Name) && IsValidUtf8(comment))
        flags |= kFlagUtf8;
    if (encrypted)
        flags |= kFlagEncrypted | (streamed ? kFlagDataDescriptor : 0);
    // The version needed follows the method, as the writer of the data would have set it.
    auto version = [&](std::uint16_t Computed) -> std::uint16_t {
        switch (n.Method) {
        case 9:
            return std::max<std::uint16_t>(Computed, 21);
        case 12:
            return std::max<std::uint16_t>(Computed, 46);
        case 14:
        case 93:
        case 95:
            return std::max<std::uint16_t>(Computed, 63);
        case kAesMethod:
            return std::max<std::uint16_t>(Computed, 51);
        default:
            return Computed;
        }
    };
    // The records' own timestamp (of no time) gives way to the entry's kept blocks; what does
    // not fit the 16-bit length beside the ZIP64 block is left out whole.
    const std::string aes =
        n.Method == kAesMethod ? AesExtraField(FEntries->CipherOf(Sound).Aes) : std::string();
    auto withExtra = [&](const std::string &Own) {
        std::string extra = ReplaceExtraField(Own, kExtendedTimestampTag, std::string()) + aes;
        const std::string kept = SoundExtraField(c.ExtraField.substr(0, c.ExtraFieldLength));
        if (extra.size() + kept.size() <= kMax16)
            extra += kept;
        return extra;
    };

    TLocalFile l = NewLocalRecord(n);
    l.GeneralPurposeBitFlag = flags;
    l.VersionNeededToExtract = version(l.VersionNeededToExtract);
    l.ExtraField = withExtra(l.ExtraField);
    l.ExtraFieldLength = Saturate16(l.ExtraField.size());
    const std::string header = LocalHeaderBytes(l);
    Dest.WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
    if (length > 0) {
        source.Seek(dataStart);
        if (Dest.CopyFrom(source, length) != length)
            throw EStreamError("Stream read error");
    }
    if (streamed) {
        const std::string descriptor = DataDescriptorBytes(l);
        Dest.WriteBuffer(descriptor.data(), static_cast<std::int64_t>(descriptor.size()));
    }

    TCentralDirectoryFile central = NewCentralRecord(n);
    central.VersionMadeBy = c.VersionMadeBy;
    central.VersionNeededToExtract = version(central.VersionNeededToExtract);
    central.GeneralPurposeBitFlag = flags;
    central.InternalFileAttributes = c.InternalFileAttributes;
    central.ExtraField = withExtra(central.ExtraField);
    central.ExtraFieldLength = Saturate16(central.ExtraField.size());
    central.FileComment = comment;
    central.FileCommentLength = Saturate16(central.FileComment.size());
    return central;
}

bool TZipArchive::EncryptedBytesPlaced(TZipEntry &Sound, std::pair<std::uint64_t, bool> Next,
                                       TRepairDrop &Reason)
{
    const std::uint64_t bound = Next.first;
    TStream &source = *FArchiveStream;
    const auto size = static_cast<std::uint64_t>(source.Size());
    const std::uint64_t offset = Sound.LocalHeaderOffset();
    const std::uint64_t length = Sound.CompressedSize();
    const TLocalFile local =
        ReadLocalHeader(source, ClampToInt64(offset), true, ClampToInt64(std::min(length, size)));
    const std::uint64_t dataStart =
        offset + kLocalHeaderSize + local.FilenameLength + local.ExtraFieldLength;
    // With bit 3 the descriptor is read where the data end (12 to 24 bytes): it belongs to the
    // entry's span whatever it holds, and only one with its signature claims anything.
    const bool streamed = (local.GeneralPurposeBitFlag & kFlagDataDescriptor) != 0;
    const std::uint64_t descriptor = streamed ? local.DescriptorSize : 0;
    Reason = rdPastEnd;
    if (dataStart > size || length > size - dataStart || descriptor > size - dataStart - length)
        return false;
    const std::uint64_t end = dataStart + length + descriptor;
    if (end > bound) {
        Reason = Next.second ? rdOverlaps : rdIntoDirectory;
        return false;
    }
    // The cipher's check reads the method, the CRC and the sizes: records that disagree on them
    // leave the bytes' meaning uncertain. Sizes that disagree are settled only when the span
    // ends exactly where the next record starts.
    const TCentralDirectoryFile &c = Sound.CentralRecord;
    const bool claims = !streamed || descriptor == 16 || descriptor == 24;
    Reason = rdRecordsDisagree;
    if (local.CompressionMethod != c.CompressionMethod)
        return false;
    // With bit 3, ZipCrypto's check reads the local header's hour, which no record that reads
    // can keep when it names none (the central record, which reads, names another).
    if (streamed && local.CompressionMethod != kAesMethod
        && (local.LastModFileTimeDate & 0xFFFF) >> 11 >= 24)
        return false;
    if (claims
        && (local.Crc32 != c.Crc32 || local.RealUncompressedSize != Sound.UncompressedSize()
            || (local.DataSize != length && end != bound)))
        return false;
    return true;
}

void TZipArchive::RepairToStream(TStream &Dest)
{
    if (NeedsBuffer(Dest)) {
        TWriteBuffer buffered(Dest);
        RepairToStream(buffered);
        buffered.Drain();
        return;
    }
    FEntries->RequireLocalHeaders();
    // An entry is kept when its local header is found, its data are not another entry's, and
    // its data test sound against its central record or, failing that, its local header. The
    // copy is written from those verified values alone: local and central records agree, and
    // the end records are new.
    const int count = FEntries->Count();
    FRebuildOffsets.assign(static_cast<std::size_t>(count) + 1, 0);
    FDropped.clear();
    std::vector<TCentralDirectoryFile> written(static_cast<std::size_t>(count));
    std::vector<bool> kept(static_cast<std::size_t>(count), false);
    std::size_t k = 0;
    // Where the record behind a local header can start at the earliest: another entry's local
    // header (true), the central directory, the end record or the end of the file (false).
    using TBound = std::pair<std::uint64_t, bool>;
    std::vector<TBound> bounds;
    bounds.reserve(static_cast<std::size_t>(count) + 3);
    for (int j = 0; j < count; ++j) {
        const TZipEntry &entry = *FEntries->Items(j);
        if (entry.LocalRecord.LocalFileHeaderSignature == kLocalFileSignature)
            bounds.emplace_back(entry.LocalHeaderOffset(), true);
    }
    bounds.emplace_back(FCentralOffset, false);
    bounds.emplace_back(static_cast<std::uint64_t>(FEndRecordPos), false);
    bounds.emplace_back(static_cast<std::uint64_t>(FArchiveStream->Size()), false);
    std::sort(bounds.begin(), bounds.end());
    const auto nextBound = [&bounds](std::uint64_t Offset) {
        const auto next = std::upper_bound(
            bounds.begin(), bounds.end(), Offset,
            [](std::uint64_t Value, const TBound &Bound) { return Value < Bound.first; });
        return next == bounds.end() ? TBound{Offset, false} : *next;
    };
    // Encrypted entries are settled first. One whose bytes cannot be placed is left out, and
    // what it claims then makes no other entry overlap it: an intact entry behind a size
    // claimed too long is kept. The overlap marks are those of the archive again afterwards.
    struct TSettled
    {
        bool Done = false;
        std::unique_ptr<TZipEntry> Sound;
        TRepairDrop Reason = rdNoLocalHeader;
        std::int64_t Used = 0;
    };
    std::vector<TSettled> settled(static_cast<std::size_t>(count));
    std::vector<bool> leftOut(static_cast<std::size_t>(count), false);
    const auto settle = [&](TZipEntry &Entry, TSettled &Into) {
        Into.Done = true;
        Into.Sound = SoundRecord(Entry, Into.Reason, Into.Used);
        // An encrypted entry cannot be tested without its password: its bytes go across only
        // when where they end, and what they are, is certain.
        if (Into.Sound && Into.Sound->Encrypted()
            && !EncryptedBytesPlaced(*Into.Sound, nextBound(Into.Sound->LocalHeaderOffset()),
                                     Into.Reason))
            Into.Sound.reset();
    };
    bool anyLeftOut = false;
    for (int j = 0; j < count; ++j) {
        TZipEntry &entry = *FEntries->Items(j);
        const bool encrypted =
            entry.Encrypted() || (entry.LocalRecord.GeneralPurposeBitFlag & kFlagEncrypted);
        if (!encrypted || entry.Overlaps()
            || entry.LocalRecord.LocalFileHeaderSignature != kLocalFileSignature)
            continue;
        TSettled &s = settled[static_cast<std::size_t>(j)];
        settle(entry, s);
        if (!s.Sound) {
            leftOut[static_cast<std::size_t>(j)] = true;
            anyLeftOut = true;
        }
    }
    const std::int64_t streamSize = FArchiveStream->Size();
    TScopeExit restoreMarks([&] {
        if (anyLeftOut)
            FEntries->MarkOverlaps(streamSize);
    });
    if (anyLeftOut)
        FEntries->MarkOverlaps(streamSize, &leftOut);

    for (int j = 0; j < count; ++j) {
        TZipEntry &entry = *FEntries->Items(j);
        TSettled &s = settled[static_cast<std::size_t>(j)];
        if (!s.Done)
            settle(entry, s);
        const std::unique_ptr<TZipEntry> sound = std::move(s.Sound);
        const TRepairDrop reason = s.Reason;
        const std::int64_t used = s.Used;
        if (sound) {
            FRebuildOffsets[k++] = static_cast<std::uint64_t>(Dest.Position());
            written[static_cast<std::size_t>(j)] = WriteRepairedRecord(*sound, used, Dest);
            kept[static_cast<std::size_t>(j)] = true;
        } else {
            FDropped.push_back({entry.ArchiveName(), reason});
            entry.CentralRecord.CentralFileHeaderSignature = 0; // the drop mark
        }
        Progress(OnRebuildZip, j, count - 1);
    }

    FRebuildEnd = TCentralDirectoryEnd{};
    // A comment that holds an end record signature would lead readers that search backwards to
    // a false end record: the copy's comment ends in front of it.
    const std::size_t falseEnd = StoredComment().find("PK\x05\x06");
    FRebuildEnd.ZipfileCommentLength =
        falseEnd == std::string::npos ? FEndRecord.ZipfileCommentLength : Saturate16(falseEnd);
    FRebuildCount = k;
    FRebuildCentralOffset = static_cast<std::uint64_t>(Dest.Position());
    for (int j = 0; j < count; ++j) {
        if (!kept[static_cast<std::size_t>(j)])
            continue;
        const TCentralDirectoryFile &record = written[static_cast<std::size_t>(j)];
        Dest.WriteBuffer(&record.Fixed(), sizeof(TCentralDirectoryFileFixed));
        WriteBytes(Dest, record.FileName, record.FilenameLength);
        WriteBytes(Dest, record.ExtraField, record.ExtraFieldLength);
        WriteBytes(Dest, record.FileComment, record.FileCommentLength);
        Progress(OnRebuildZip, j, count - 1);
    }
    FRebuildCentralSize = static_cast<std::uint64_t>(Dest.Position()) - FRebuildCentralOffset;
    WriteEndRecord(Dest);
}

// ---------------------------------------------------------------- CreateZip and the comment

void TZipArchive::CreateZip(TStream &Dest)
{
    TCentralDirectoryEnd end;
    end.EndOfCentralDirSignature = kEndRecordSignature;
    Dest.WriteBuffer(&end, sizeof end);
}

bool TZipArchive::EndRecordInStream()
{
    if (!FArchiveStream)
        return false;
    TCentralDirectoryEnd stored;
    FArchiveStream->Seek(FEndRecordPos);
    return FArchiveStream->Read(&stored, sizeof stored) == sizeof stored
           && std::memcmp(&stored, &FEndRecord, sizeof stored) == 0;
}

void TZipArchive::SetComment(const TStringList &Value)
{
    std::string text = JoinLines(Value);
    if (text == JoinLines(FCommentLines))
        return;
    FCommentLines.clear();
    if (!FIsZipFile || !FArchiveStream)
        return;
    TStringList lines = Value;
    if (text.size() > kMax16) {
        std::size_t cut = kMax16;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut; // text[cut] is the first byte left out; never cut inside a UTF-8 sequence
        text.resize(cut);
        lines = SplitLines(text);
    }
    if (!EndRecordInStream())
        Rebuild();
    FCommentLines = lines;
    FEndRecord.ZipfileCommentLength = static_cast<std::uint16_t>(text.size());
    FArchiveStream->Seek(FEndRecordPos);
    FArchiveStream->WriteBuffer(&FEndRecord, sizeof FEndRecord);
    FCommentPos = FArchiveStream->Position();
    if (!text.empty())
        FArchiveStream->WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    FArchiveStream->SetSize(FArchiveStream->Position());
}
