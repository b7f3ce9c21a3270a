// The repair: a copy of the archive that keeps the entries whose data test sound, written from
// their verified values alone, and says why each other entry was left out.
#include "engine/archive/Archive.h"
#include "engine/archive/ExtractSupport.h"
#include "engine/archive/SaveSupport.h"
#include "engine/format/Names.h"
#include "engine/io/WriteBuffer.h"
#include "engine/runtime/ScopeExit.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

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
    // A central size that claims the next entry's header is no guide to where the data end: the
    // local record alone places them.
    const bool claimsTooMuch = Entry.FClaimsTooMuch;
    const std::int64_t knownSize =
        centralSigned && !claimsTooMuch ? ClampToInt64(Entry.CompressedSize()) : -1;
    TLocalFile local = ReadLocalHeader(source, ClampToInt64(offset), true, knownSize);
    if (local.LocalFileHeaderSignature != kLocalFileSignature)
        return nullptr;
    if (Entry.Overlaps() && !claimsTooMuch) {
        Reason = rdOverlaps;
        return nullptr;
    }
    Reason = rdDataDamaged;
    // The central record first (its sizes alone, whatever the local header claims), then the
    // local header: whichever agrees with the data. A central record without its signature was
    // listed and tested as it stands, so it is tried too.
    if (!claimsTooMuch) {
        auto sound = std::make_unique<TZipEntry>(FEntries.get());
        sound->CentralRecord = Entry.CentralRecord;
        sound->DeriveFromCentralRecord();
        sound->FCompressedSize = Entry.CompressedSize();
        sound->FUncompressedSize = Entry.UncompressedSize();
        sound->FLocalHeaderOffset = offset;
        sound->FCentralSizeDecides = true;
        if (FEntries->Verify(*sound, false, &Used) != trDamaged)
            return sound;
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
    const std::int64_t dataStart = DataStartBehind(ClampToInt64(offset), fixed);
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
    n.Crc = encrypted && !FEntries->CipherOf(Sound).CrcChecked() ? 0 : c.Crc32; // AE-2 has none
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
            throw EStreamError(ecStreamRead);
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
    const auto dataStart = static_cast<std::uint64_t>(DataStartBehind(ClampToInt64(offset), local));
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
    // AE-2 stores no CRC: what stands there carries no meaning, and its test never reads it.
    if (claims
        && ((FEntries->CipherOf(Sound).CrcChecked() && local.Crc32 != c.Crc32)
            || local.RealUncompressedSize != Sound.UncompressedSize()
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
            FDropped.push_back({entry.ArchiveName(), reason, j});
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
        WriteCentralRecordBytes(Dest, written[static_cast<std::size_t>(j)]);
        Progress(OnRebuildZip, j, count - 1);
    }
    FRebuildCentralSize = static_cast<std::uint64_t>(Dest.Position()) - FRebuildCentralOffset;
    WriteEndRecord(Dest);
}
