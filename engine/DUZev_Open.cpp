#include "DUZev.h"
#include "FileSystem.h"
#include "TempFile.h"

#include <algorithm>
#include <cstring>

void TZipArchive::Open(const std::string &FileName)
{
    Close();
    RemoveStaleCopies(FileName);
    OpenFile(FileName);
    FFileName = FileName;
}

void TZipArchive::OpenFile(const std::string &FileName)
{
    const TFileInfo info = PathInfo(FileName);
    if (!info.Found)
        throw EZipError("File \"" + FileName + "\" not found!");
    // Read-only is the owner's missing write permission, or no right to write at all
    // (root may write a file whose mode forbids it; the file still counts as read-only).
    const bool readOnly = (info.Mode & 0200) == 0 || !CanWrite(FileName);
    auto stream = std::make_unique<TFileStream>(FileName, readOnly ? fmOpenRead : fmOpenReadWrite);
    FReadOnly = readOnly;
    OpenStream(std::move(stream));
}

void TZipArchive::OpenStream(std::unique_ptr<TStream> Stream)
{
    FArchiveStream = std::move(Stream);
    FEntries->ParseZip(*FArchiveStream);
    FIsZipFile = FEntries->FParseResult;
    if (!FIsZipFile)
        Close();
    FNamesStale = true;
    DoChange(this, zcOpened);
}

void TZipArchive::Close()
{
    FEntries->Clear();
    FArchiveStream.reset();
    FIsZipFile = false;
    FNamesStale = true;
    FReadOnly = false;
    DoChange(this, zcClosed);
}

void TZipEntries::ParseZip(TStream &Stream)
{
    FParseResult = false;
    Clear();
    if (FindEndRecord(Stream)) {
        if (ReadCentralDirectory(Stream)) {
            FParseResult = true;
            CheckLocalHeaders(Stream);
        }
    } else if (ScanLocalHeaders(Stream)) {
        FParseResult = Count() > 0;
        if (FParseResult)
            FParent->FHasDamagedEntries = true;
    }
}

bool TZipEntries::FindEndRecord(TStream &Stream)
{
    const std::int64_t size = Stream.Size();
    if (size < 22)
        return false;
    struct TWindow
    {
        std::int64_t start, width;
        bool examined;
    };
    const TWindow windows[] = {
        {size - 22, std::min<std::int64_t>(256, size), true},
        {size - 278, 1024, size >= 1024},
        {size - 1046, 65536, size >= 65536},
    };
    // Each window is read once; the positions it examines are those of reading 4 bytes at
    // each of them, stepping down by 1 past a byte that is no "P" and by 4 past a "P".
    std::vector<unsigned char> block;
    std::int64_t found = -1;
    for (const TWindow &w : windows) {
        if (!w.examined || w.start < 0)
            continue;
        const std::int64_t low = std::max<std::int64_t>(w.start - w.width, 0);
        block.assign(static_cast<std::size_t>(w.start - low + 4), 0);
        Stream.Seek(low);
        Stream.Read(block.data(), static_cast<std::int64_t>(block.size()));
        for (std::int64_t p = w.start; p >= low;) {
            const unsigned char *b = &block[static_cast<std::size_t>(p - low)];
            if (b[0] != 'P') {
                --p;
            } else if (b[1] == 'K' && b[2] == 5 && b[3] == 6) {
                found = p;
                break;
            } else {
                p -= 4;
            }
        }
        if (found >= 0)
            break;
    }
    if (found < 0)
        return false;

    TZipArchive &zip = *FParent;
    zip.FEndRecordPos = found;
    zip.FEndRecord = TCentralDirectoryEnd{};
    Stream.Seek(found);
    Stream.Read(&zip.FEndRecord, sizeof(TCentralDirectoryEnd));
    zip.FCommentPos = found + kEndRecordSize;
    zip.FCommentLines.clear();

    zip.FCentralCount = zip.FEndRecord.TotalNumberOfEntriesOnThisDisk;
    zip.FCentralOffset = zip.FEndRecord.OffsetOfStartOfCentralDirectory;
    zip.FZip64 = false;
    // Past 65,535 entries or 4 GiB the end record's fields are saturated and the real values
    // stand in the ZIP64 end record, which its locator right before the end record points at.
    const TCentralDirectoryEnd &end = zip.FEndRecord;
    if ((end.TotalNumberOfEntriesOnThisDisk == kMax16 || end.TotalNumberOfEntries == kMax16
         || end.SizeOfTheCentralDirectory == kMax32
         || end.OffsetOfStartOfCentralDirectory == kMax32)
        && found >= static_cast<std::int64_t>(sizeof(TZip64Locator))) {
        TZip64Locator locator;
        Stream.Seek(found - static_cast<std::int64_t>(sizeof locator));
        Stream.Read(&locator, sizeof locator);
        if (locator.Signature == kZip64LocatorSignature) {
            TZip64EndRecord record;
            const std::int64_t at = ClampToInt64(locator.OffsetOfZip64EndRecord);
            Stream.Seek(at);
            if (Stream.Read(&record, sizeof record) == sizeof record
                && record.Signature == kZip64EndRecordSignature) {
                zip.FCentralCount = record.TotalNumberOfEntriesOnThisDisk;
                zip.FCentralOffset = record.OffsetOfStartOfCentralDirectory;
                zip.FZip64 = true;
            }
        }
    }
    return true;
}

bool TZipEntries::ReadCentralDirectory(TStream &Stream)
{
    TZipArchive &zip = *FParent;
    const std::uint64_t count = zip.FCentralCount;
    const int total = static_cast<int>(std::min<std::uint64_t>(count, INT32_MAX));
    Stream.Seek(ClampToInt64(zip.FCentralOffset));
    // A name, extra field or comment is at most 64 KiB; what the stream cannot give stays zero.
    auto readString = [&](std::string &target, std::uint16_t length) {
        if (length == 0)
            return;
        target.assign(length, '\0');
        Stream.Read(target.data(), length);
    };
    // A record past the end of the stream reads as zeros, whose date does not decode.
    auto readEntry = [&]() {
        auto entry = std::make_unique<TZipEntry>(this);
        TCentralDirectoryFile &record = entry->CentralRecord;
        Stream.Read(&record.Fixed(), sizeof(TCentralDirectoryFileFixed));
        readString(record.FileName, record.FilenameLength);
        readString(record.ExtraField, record.ExtraFieldLength);
        readString(record.FileComment, record.FileCommentLength);
        if (!entry->DeriveFromCentralRecord())
            return false;
        FItems.push_back(std::move(entry));
        return true;
    };
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!readEntry())
            return false;
        if (zip.OnZipOpen)
            zip.OnZipOpen(&zip, static_cast<int>(std::min<std::uint64_t>(i, INT32_MAX)), total);
    }
    // A saturated count without a ZIP64 end record only says "65,535 or more": the records
    // that follow are read as long as they are central headers, so that no entry is left out.
    if (count == kMax16 && !zip.FZip64) {
        for (;;) {
            const std::int64_t at = Stream.Position();
            unsigned char signature[4] = {};
            if (Stream.Read(signature, 4) != 4 || signature[0] != 'P' || signature[1] != 'K'
                || signature[2] != 1 || signature[3] != 2)
                break;
            Stream.Seek(at);
            if (!readEntry())
                return false;
        }
        zip.FCentralCount = FItems.size();
    }
    return FItems.size() == zip.FCentralCount;
}

void TZipEntries::CheckLocalHeaders(TStream &Stream)
{
    TZipArchive &zip = *FParent;
    zip.FHasDamagedEntries = false;
    const int total = static_cast<int>(std::min<std::uint64_t>(zip.FCentralCount, INT32_MAX));
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (zip.OnZipOpen)
            zip.OnZipOpen(&zip, static_cast<int>(i), total);
        TZipEntry &entry = *FItems[i];
        entry.LocalRecord = ReadLocalHeader(Stream, ClampToInt64(entry.LocalHeaderOffset()), true,
                                            ClampToInt64(entry.CompressedSize()));
        if (entry.LocalRecord.LocalFileHeaderSignature != kLocalFileSignature)
            zip.FHasDamagedEntries = true;
    }
}

bool TZipEntries::ScanLocalHeaders(TStream &Stream)
{
    TZipArchive &zip = *FParent;
    bool result = false;
    Clear();
    std::int64_t p = 0;
    std::uint64_t count = 0, centralSize = 0;
    const std::int64_t size = Stream.Size();
    while (p >= 0 && p <= size - 4) {
        TLocalFile local = ReadLocalHeader(Stream, p, true);
        if (local.LocalFileHeaderSignature != kLocalFileSignature)
            break;
        result = true;
        // A streamed entry whose data end could not be found leaves no position for the next
        // header: the scan ends here, as for an undecodable date.
        if ((local.GeneralPurposeBitFlag & kFlagDataDescriptor) && local.DescriptorSize == 0)
            break;
        const std::int64_t next =
            p + kLocalHeaderSize + local.FilenameLength + local.ExtraFieldLength
            + static_cast<std::int64_t>(std::min<std::uint64_t>(local.DataSize, INT64_MAX / 2))
            + local.DescriptorSize;

        auto entry = std::make_unique<TZipEntry>(this);
        TCentralDirectoryFile &c = entry->CentralRecord;
        c.CentralFileHeaderSignature = kCentralFileSignature;
        c.VersionMadeBy = 20;
        c.VersionNeededToExtract = local.VersionNeededToExtract;
        c.GeneralPurposeBitFlag = local.GeneralPurposeBitFlag;
        c.CompressionMethod = local.CompressionMethod;
        c.LastModFileTimeDate = local.LastModFileTimeDate;
        c.Crc32 = local.Crc32;
        c.CompressedSize = local.CompressedSize;
        c.UncompressedSize = local.UncompressedSize;
        c.FilenameLength = local.FilenameLength;
        c.ExtraFieldLength = local.ExtraFieldLength;
        c.ExternalFileAttributes =
            !local.FileName.empty() && local.FileName.back() == '/' ? kAttrFolder : kAttrArchive;
        c.RelativeOffsetOfLocalHeader = Saturate32(static_cast<std::uint64_t>(p));
        c.FileName = local.FileName;
        c.ExtraField = local.ExtraField;
        if (!entry->DeriveFromCentralRecord())
            break;
        // The local header already holds the real sizes (from its ZIP64 field or descriptor).
        entry->FCompressedSize = local.DataSize;
        entry->FUncompressedSize = local.RealUncompressedSize;
        entry->FLocalHeaderOffset = static_cast<std::uint64_t>(p);
        entry->LocalRecord = std::move(local);
        FItems.push_back(std::move(entry));
        ++count;
        centralSize += kCentralHeaderSize + c.FilenameLength + c.ExtraFieldLength;
        p = next;
    }
    TCentralDirectoryEnd &end = zip.FEndRecord;
    end = TCentralDirectoryEnd{};
    end.EndOfCentralDirSignature = kEndRecordSignature;
    end.TotalNumberOfEntriesOnThisDisk = Saturate16(count);
    end.TotalNumberOfEntries = end.TotalNumberOfEntriesOnThisDisk;
    end.SizeOfTheCentralDirectory = Saturate32(centralSize);
    end.OffsetOfStartOfCentralDirectory =
        Saturate32(static_cast<std::uint64_t>(std::max<std::int64_t>(p, 0)));
    zip.FCentralCount = count;
    zip.FCentralOffset = static_cast<std::uint64_t>(std::max<std::int64_t>(p, 0));
    zip.FZip64 = count > kMax16 || p > 0xFFFFFFFFLL;
    return result;
}
