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
#include "DUZev.h"
#include "TempFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kMax16 = 0xFFFF;
constexpr std::uint64_t kMax32 = 0xFFFFFFFF;

std::int64_t ClampToInt64(std::uint64_t Value)
{
    return static_cast<std::int64_t>(std::min<std::uint64_t>(Value, INT64_MAX));
}

void AppendLE(std::string &Out, std::uint64_t Value, int Width)
{
    for (int i = 0; i < Width; ++i)
        Out.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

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

// Extra field blocks without those of Tag, then Tag with Data when Data is not empty.
std::string ReplaceExtraField(const std::string &Extra, std::uint16_t Tag, const std::string &Data)
{
    std::string out;
    std::size_t pos = 0;
    while (pos + 4 <= Extra.size()) {
        const auto *p = reinterpret_cast<const unsigned char *>(Extra.data() + pos);
        const std::uint16_t tag = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
        const std::size_t size = static_cast<std::size_t>(p[2] | (p[3] << 8));
        if (pos + 4 + size > Extra.size())
            break;
        if (tag != Tag)
            out.append(Extra, pos, 4 + size);
        pos += 4 + size;
    }
    out.append(Extra, pos, std::string::npos); // trailing bytes that form no block stay
    if (!Data.empty()) {
        AppendLE(out, Tag, 2);
        AppendLE(out, Data.size(), 2);
        out += Data;
    }
    return out;
}

std::string JoinLines(const TStringList &Lines)
{
    std::string text;
    for (const std::string &line : Lines)
        text += line + "\r\n";
    return text;
}

void SyncFolder(const std::string &Folder)
{
    const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// ---------------------------------------------------------------- the three passes

void TZipArchive::SaveToStream(TStream &Dest)
{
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
    if (local.LocalFileHeaderSignature != kLocalFileSignature)
        return;
    const std::int64_t dataStart = offset + 30 + local.FilenameLength + local.ExtraFieldLength;
    const std::int64_t available = std::max<std::int64_t>(source.Size() - dataStart, 0);
    const std::int64_t length = std::min(ClampToInt64(local.DataSize), available);
    if (length > 0) {
        source.Seek(dataStart);
        Dest.CopyFrom(source, length);
    }
    if (local.GeneralPurposeBitFlag & 8) {
        const bool wide = !FindExtraField(local.ExtraField, kZip64ExtraTag).empty();
        std::string descriptor;
        AppendLE(descriptor, kDataDescriptorSignature, 4);
        AppendLE(descriptor, local.Crc32, 4);
        AppendLE(descriptor, local.DataSize, wide ? 8 : 4);
        AppendLE(descriptor, local.RealUncompressedSize, wide ? 8 : 4);
        Dest.WriteBuffer(descriptor.data(), static_cast<std::int64_t>(descriptor.size()));
    }
}

void TZipArchive::WriteLocalRecords(TStream &Dest)
{
    const int count = FEntries->Count();
    FRebuildOffsets.assign(static_cast<std::size_t>(count) + 1, 0);
    for (int i = 0; i < count; ++i) {
        FRebuildOffsets[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(Dest.Position());
        CopyLocalRecord(*FEntries->Items(i), Dest);
        if (OnRebuildZip)
            OnRebuildZip(this, i, count - 1);
    }
}

void TZipArchive::WriteCentralRecord(const TZipEntry &Entry, std::uint64_t Offset, TStream &Dest)
{
    TCentralDirectoryFile record = Entry.CentralRecord;
    // Past 4 GiB the offset moves into the ZIP64 extra field, after the sizes that are
    // saturated there. An entry that had its offset there and no longer needs it gets the
    // field rebuilt for its sizes alone.
    const bool wideOffset = Offset >= kMax32;
    if (wideOffset || record.RelativeOffsetOfLocalHeader == kMax32) {
        std::string zip64;
        if (record.UncompressedSize == kMax32)
            AppendLE(zip64, Entry.UncompressedSize(), 8);
        if (record.CompressedSize == kMax32)
            AppendLE(zip64, Entry.CompressedSize(), 8);
        if (wideOffset)
            AppendLE(zip64, Offset, 8);
        record.ExtraField = ReplaceExtraField(record.ExtraField.substr(0, record.ExtraFieldLength),
                                              kZip64ExtraTag, zip64);
        record.ExtraFieldLength =
            static_cast<std::uint16_t>(std::min<std::size_t>(record.ExtraField.size(), kMax16));
        if (wideOffset)
            record.VersionNeededToExtract =
                std::max<std::uint16_t>(record.VersionNeededToExtract, 45);
        record.RelativeOffsetOfLocalHeader =
            wideOffset ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(Offset);
    } else {
        record.RelativeOffsetOfLocalHeader = static_cast<std::uint32_t>(Offset);
    }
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
        if (OnRebuildZip)
            OnRebuildZip(this, i, count - 1);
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
    const std::string comment =
        FRebuildEnd.ZipfileCommentLength != 0 ? StoredComment() : std::string();

    const std::string records =
        EndRecordBytes(FRebuildEnd, FRebuildCount, FRebuildCentralSize, FRebuildCentralOffset,
                       static_cast<std::uint64_t>(Dest.Position()), comment.size());
    Dest.WriteBuffer(records.data(), static_cast<std::int64_t>(records.size()));
    WriteBytes(Dest, comment, FRebuildEnd.ZipfileCommentLength);
    if (OnRebuildZip)
        OnRebuildZip(this, 100, 100);
}

// ---------------------------------------------------------------- Rebuild

void TZipArchive::Rebuild()
{
    if (!FArchiveStream)
        return;
    ReplaceArchive([this](TStream &Target) { SaveToStream(Target); });
    FEntries->ParseZip(*FArchiveStream);
    FNamesStale = true;
}

void TZipArchive::ReplaceArchive(const std::function<void(TStream &Target)> &Writer)
{
    if (auto *file = dynamic_cast<TFileStream *>(FArchiveStream.get())) {
        // The new archive is built beside the old one, flushed, and renamed over it: at every
        // moment one complete archive stands under the name, whatever interrupts the work.
        const int mode = ::fcntl(file->Handle(), F_GETFL);
        if (mode >= 0 && (mode & O_ACCMODE) == O_RDONLY)
            throw EStreamError("Cannot write \"" + file->FileName()
                               + "\": the archive is open read-only");
        std::string real = file->FileName();
        if (char *resolved = ::realpath(file->FileName().c_str(), nullptr)) {
            real = resolved; // a link keeps pointing at the archive
            std::free(resolved);
        }
        const std::size_t slash = real.rfind('/');
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : real.substr(0, slash);
        struct stat st
        {
        };
        const bool haveMode = ::fstat(file->Handle(), &st) == 0;

        TTempFile aside(folder);
        {
            TFileStream target(aside.FileName(), fmOpenReadWrite);
            Writer(target);
            if (haveMode) {
                ::fchmod(target.Handle(), st.st_mode & 07777);
                if (::fchown(target.Handle(), st.st_uid, st.st_gid) != 0) {
                    // Only the owner's group may be kept by a user who does not own the file.
                }
            }
            target.Flush();
        }
        if (::rename(aside.FileName().c_str(), real.c_str()) != 0)
            throw EStreamError("Cannot replace \"" + real + "\": " + std::strerror(errno));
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
        Writer(*target);
        FArchiveStream->Seek(0);
        FArchiveStream->SetSize(0);
        target->Seek(0);
        FArchiveStream->CopyFrom(*target, target->Size());
    }
}

// ---------------------------------------------------------------- RepairToStream

void TZipArchive::RepairToStream(TStream &Dest)
{
    const int count = FEntries->Count();
    FRebuildOffsets.assign(static_cast<std::size_t>(count) + 1, 0);
    std::vector<bool> kept(static_cast<std::size_t>(count), false);
    std::size_t k = 0;
    for (int j = 0; j < count; ++j) {
        TZipEntry &entry = *FEntries->Items(j);
        const TLocalFile local =
            FArchiveStream
                ? ReadLocalHeader(*FArchiveStream, ClampToInt64(entry.LocalHeaderOffset()), true,
                                  ClampToInt64(entry.CompressedSize()))
                : TLocalFile{};
        const bool keep = entry.CentralRecord.CentralFileHeaderSignature == kCentralFileSignature
                          && local.LocalFileHeaderSignature == kLocalFileSignature && entry.Test();
        if (keep) {
            FRebuildOffsets[k++] = static_cast<std::uint64_t>(Dest.Position());
            CopyLocalRecord(entry, Dest);
            kept[static_cast<std::size_t>(j)] = true;
        } else {
            entry.CentralRecord.CentralFileHeaderSignature = 0; // the drop mark
        }
        if (OnRebuildZip)
            OnRebuildZip(this, j, count - 1);
    }

    FRebuildEnd = FEndRecord;
    FRebuildCount = k;
    FRebuildCentralOffset = static_cast<std::uint64_t>(Dest.Position());
    std::size_t m = 0;
    for (int j = 0; j < count; ++j) {
        if (!kept[static_cast<std::size_t>(j)])
            continue;
        // The copy carries the central signature; the entry's own record is not touched.
        WriteCentralRecord(*FEntries->Items(j), FRebuildOffsets[m++], Dest);
        if (OnRebuildZip)
            OnRebuildZip(this, j, count - 1);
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
