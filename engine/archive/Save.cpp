// Whole-archive writers: the compacted copy, the rebuild in place, the empty archive and the
// archive comment.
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
#include "engine/archive/Archive.h"
#include "engine/archive/ExtractSupport.h"
#include "engine/archive/SaveSupport.h"
#include "engine/archive/WriteState.h"
#include "engine/format/Names.h"
#include "engine/io/FileSystem.h"
#include "engine/io/TempFile.h"
#include "engine/io/WriteBuffer.h"
#include "engine/runtime/ScopeExit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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

void WriteCentralRecordBytes(TStream &Dest, const TCentralDirectoryFile &Record)
{
    Dest.WriteBuffer(&Record.Fixed(), sizeof(TCentralDirectoryFileFixed));
    WriteBytes(Dest, Record.FileName, Record.FilenameLength);
    WriteBytes(Dest, Record.ExtraField, Record.ExtraFieldLength);
    WriteBytes(Dest, Record.FileComment, Record.FileCommentLength);
}

namespace {

std::string JoinLines(const TStringList &Lines)
{
    std::string text;
    for (const std::string &line : Lines)
        text += line + "\r\n";
    return text;
}

} // namespace

// ---------------------------------------------------------------- the three passes

bool NeedsBuffer(TStream &Dest)
{
    return !dynamic_cast<TWriteBuffer *>(&Dest) && !dynamic_cast<TMemoryStream *>(&Dest);
}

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
    const std::int64_t dataStart = DataStartBehind(offset, local);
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
            throw EStreamError(ecStreamRead);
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
    WriteCentralRecordBytes(Dest, record);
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
    // The directory ends where the ZIP64 records written in front of the end record begin.
    const std::int64_t zip64 =
        zip.FZip64 ? static_cast<std::int64_t>(sizeof(TZip64EndRecord) + sizeof(TZip64Locator)) : 0;
    zip.FCentralSize = static_cast<std::uint64_t>(
        std::max<std::int64_t>(endPos - zip64 - ClampToInt64(CentralOffset), 0));
    zip.FWrite->CentralPending = false;
}

// ---------------------------------------------------------------- Rebuild

void RequireWritable(TStream &Stream)
{
    if (auto *file = dynamic_cast<TFileStream *>(&Stream)) {
        if (file->OpenedReadOnly()) // asked of every added file: the open mode says it
            throw EStreamError({.Code = ecArchiveReadOnly, .Name = file->FileName()});
    }
}

void TZipArchive::Rebuild()
{
    if (!FArchiveStream)
        return;
    TChangeScope change(*this);
    ReplaceArchive([this](TStream &Target) { SaveToStream(Target); });
    Reread();
}

void TZipArchive::ReplaceArchive(const std::function<void(TStream &Target)> &Writer)
{
    TChangeScope change(*this);
    if (auto *file = dynamic_cast<TFileStream *>(FArchiveStream.get())) {
        // The new archive is built beside the old one, flushed, and renamed over it: at every
        // moment one complete archive stands under the name, whatever interrupts the work.
        RequireWritable(*file);
        std::string real = RealPath(file->FileName()); // a link keeps pointing at the archive
        if (real.empty())
            real = file->FileName();
        const std::string folder = FolderOf(real);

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
        // Kept for undoing, the old file gets a hidden name before the new one takes its place.
        const bool kept = KeepReplaced(real);
        if (!RenameFile(aside.FileName(), real))
            throw EStreamError({.Code = ecCannotReplace, .Name = real, .SystemError = errno});
        // The lock goes on to the new file before the old one is let go: a writer waiting on
        // the old file finds it replaced and waits on this one.
        const int hold = aside.TakeHold();
        aside.Release();
        if (kept)
            AdoptKeptLock(hold);
        else if (hold >= 0 && FLock.Held())
            FLock.Adopt(hold);
        else if (hold >= 0)
            CloseHandle(hold);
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

// ---------------------------------------------------------------- CreateZip and the comment

void TZipArchive::CreateZip(TStream &Dest)
{
    TCentralDirectoryEnd end;
    end.EndOfCentralDirSignature = kEndRecordSignature;
    Dest.WriteBuffer(&end, sizeof end);
}

bool TZipArchive::CreateZipFile(const std::string &FileName)
{
    // Built aside and given its name by a link, which fails on a name already taken: two
    // programs that create the same archive at once never empty what the other wrote.
    TTempFile aside(FolderOf(FileName));
    {
        TFileStream target(aside.FileName(), fmOpenReadWrite);
        CreateZip(target);
        SetHandleMode(target.Handle(), 0666 & ~CurrentUmask()); // as a file created anew
        target.Flush();
    }
    if (LinkFile(aside.FileName(), FileName))
        return true;
    if (errno == EEXIST)
        return false;
    // A file system without links: the name is taken exclusively and written at once.
    const int handle = CreateNewHandle(FileName, 0666);
    if (handle < 0) {
        if (errno == EEXIST)
            return false;
        throw EStreamError({.Code = ecCannotCreateFile, .Name = FileName, .SystemError = errno});
    }
    CloseHandle(handle);
    TFileStream target(FileName, fmOpenReadWrite);
    CreateZip(target);
    return true;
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
    TChangeScope change(*this);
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
