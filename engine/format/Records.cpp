#include "engine/format/Records.h"

#include "engine/format/Names.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>
#include <zlib.h>

namespace {

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Length of the raw deflate stream that starts at the stream's position, found by inflating
// it into a scratch block; -1 when the data end before the deflate stream does, or when they
// would inflate to more than MaxOutput bytes (a bomb is not inflated to find its end).
std::int64_t DeflateStreamLength(TStream &Stream, std::uint64_t MaxOutput)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return -1;
    std::vector<unsigned char> in(16 * 1024), out(64 * 1024);
    std::int64_t consumed = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
            const std::int64_t got = Stream.Read(in.data(), in.size());
            if (got <= 0)
                break;
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(got);
        }
        const uInt before = z.avail_in;
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        consumed += before - z.avail_in;
        if ((rc != Z_OK && rc != Z_STREAM_END) || z.total_out > MaxOutput)
            break;
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? consumed : -1;
}

// Stored data of unknown length: the descriptor is the first "PK 7 8" whose compressed size
// equals its distance from the start of the data.
std::int64_t StoredDataLength(TStream &Stream, std::int64_t DataStart)
{
    const std::int64_t size = Stream.Size();
    std::vector<unsigned char> block(64 * 1024 + 12);
    for (std::int64_t pos = DataStart; pos < size; pos += 64 * 1024) {
        Stream.Seek(pos);
        const std::int64_t got = Stream.Read(block.data(), block.size());
        for (std::int64_t i = 0; i + 12 <= got && i < 64 * 1024; ++i) {
            if (block[i] == 'P' && block[i + 1] == 'K' && block[i + 2] == 7 && block[i + 3] == 8
                && ReadLE(&block[i + 8], 4) == static_cast<std::uint64_t>(pos + i - DataStart))
                return pos + i - DataStart;
        }
    }
    return -1;
}

} // namespace

bool TryDosDateTimeToDateTime(std::uint32_t DosDateTime, TDateTime &Result)
{
    const std::uint32_t time = DosDateTime & 0xFFFF;
    const std::uint32_t date = DosDateTime >> 16;
    TDateTime value;
    value.Year = 1980 + static_cast<int>(date >> 9);
    value.Month = static_cast<int>((date >> 5) & 0x0F);
    value.Day = static_cast<int>(date & 0x1F);
    value.Hour = static_cast<int>(time >> 11);
    value.Minute = static_cast<int>((time >> 5) & 0x3F);
    value.Second = static_cast<int>((time & 0x1F) * 2);
    if (value.Month < 1 || value.Month > 12 || value.Day < 1
        || value.Day > DaysInMonth(value.Year, value.Month) || value.Hour >= 24
        || value.Minute >= 60 || value.Second >= 60)
        return false;
    Result = value;
    return true;
}

TDateTime DosDateTimeToDateTime(std::uint32_t DosDateTime)
{
    TDateTime value;
    if (!TryDosDateTimeToDateTime(DosDateTime, value))
        throw EZipError(ecInvalidDate);
    return value;
}

TDateTime ClampedDosDateTime(std::uint32_t DosDateTime)
{
    const std::uint32_t time = DosDateTime & 0xFFFF;
    const std::uint32_t date = DosDateTime >> 16;
    TDateTime value;
    value.Year = 1980 + static_cast<int>(date >> 9);
    value.Month = std::clamp(static_cast<int>((date >> 5) & 0x0F), 1, 12);
    value.Day = std::clamp(static_cast<int>(date & 0x1F), 1, DaysInMonth(value.Year, value.Month));
    value.Hour = std::min(static_cast<int>(time >> 11), 23);
    value.Minute = std::min(static_cast<int>((time >> 5) & 0x3F), 59);
    value.Second = std::min(static_cast<int>((time & 0x1F) * 2), 58);
    return value;
}

std::uint32_t DateTimeToDosDateTime(const TDateTime &Value)
{
    if (Value.Year < 1980 || Value.Year > 2107)
        return 0;
    const std::uint32_t date = (static_cast<std::uint32_t>(Value.Year - 1980) << 9)
                               | (static_cast<std::uint32_t>(Value.Month) << 5)
                               | static_cast<std::uint32_t>(Value.Day);
    const std::uint32_t time = (static_cast<std::uint32_t>(Value.Hour) << 11)
                               | (static_cast<std::uint32_t>(Value.Minute) << 5)
                               | static_cast<std::uint32_t>(Value.Second / 2);
    return (date << 16) | time;
}

TDateTime DateTimeFromUnix(std::int64_t Seconds)
{
    const std::time_t t = static_cast<std::time_t>(Seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::int64_t DateTimeToUnix(const TDateTime &Value)
{
    std::tm tm{};
    tm.tm_year = Value.Year - 1900;
    tm.tm_mon = Value.Month - 1;
    tm.tm_mday = Value.Day;
    tm.tm_hour = Value.Hour;
    tm.tm_min = Value.Minute;
    tm.tm_sec = Value.Second;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

TDateTime Now()
{
    return DateTimeFromUnix(static_cast<std::int64_t>(std::time(nullptr)));
}

TZipCompressionType CompressionTypeOf(std::uint16_t Method, std::uint16_t Flags)
{
    if (Method != 8 && Method != 9)
        return ctUnknown;
    switch (Flags & 6) {
    case 2:
        return ctMaximum;
    case 4:
        return ctFast;
    case 6:
        return ctSuperFast;
    default:
        return ctNormal;
    }
}

std::string_view FindExtraFieldView(std::string_view Extra, std::uint16_t Tag)
{
    std::size_t pos = 0;
    while (pos + 4 <= Extra.size()) {
        const auto *p = reinterpret_cast<const unsigned char *>(Extra.data() + pos);
        const auto tag = static_cast<std::uint16_t>(ReadLE(p, 2));
        const auto size = static_cast<std::size_t>(ReadLE(p + 2, 2));
        if (pos + 4 + size > Extra.size())
            break;
        if (tag == Tag)
            return Extra.substr(pos + 4, size);
        pos += 4 + size;
    }
    return {};
}

std::string FindExtraField(std::string_view Extra, std::uint16_t Tag)
{
    return std::string(FindExtraFieldView(Extra, Tag));
}

bool ExtraFieldModified(std::string_view Extra, std::int64_t &Seconds)
{
    // The extended timestamp's seconds are signed: the high bit puts a time before 1970.
    const std::string_view stamp = FindExtraFieldView(Extra, kExtendedTimestampTag);
    const auto *p = reinterpret_cast<const unsigned char *>(stamp.data());
    if (stamp.size() >= 5 && (p[0] & 1) != 0) {
        Seconds = static_cast<std::int32_t>(static_cast<std::uint32_t>(ReadLE(p + 1, 4)));
        return true;
    }
    // 7-Zip, WinRAR and WinZip give the times in UTC after 4 reserved bytes, as attributes of
    // their own; attribute 1 holds the modification, access and creation times.
    const std::string_view ntfs = FindExtraFieldView(Extra, kNtfsTimesTag);
    const auto *n = reinterpret_cast<const unsigned char *>(ntfs.data());
    for (std::size_t at = 4; at + 4 <= ntfs.size();) {
        const auto tag = ReadLE(n + at, 2), size = ReadLE(n + at + 2, 2);
        if (at + 4 + size > ntfs.size())
            break;
        if (tag == 1 && size >= 24) {
            constexpr std::uint64_t kTicksPerSecond = 10'000'000;
            constexpr std::int64_t kSecondsTo1970 = 11'644'473'600;
            const std::uint64_t ticks = ReadLE(n + at + 4, 8);
            if (ticks == 0)
                break; // no time given
            Seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsTo1970;
            return true;
        }
        at += 4 + static_cast<std::size_t>(size);
    }
    // Info-ZIP's older Unix field: the access time, then the modification time (and, in the
    // local header, the owner), signed as the extended timestamp's.
    const std::string_view infoZip = FindExtraFieldView(Extra, kInfoZipUnixTag);
    if (infoZip.size() >= 8) {
        const auto *u = reinterpret_cast<const unsigned char *>(infoZip.data());
        Seconds = static_cast<std::int32_t>(static_cast<std::uint32_t>(ReadLE(u + 4, 4)));
        return true;
    }
    return false;
}

TLocalFile ReadLocalHeader(TStream &Stream, std::int64_t Offset, bool headerOnly,
                           std::int64_t KnownCompressedSize)
{
    TLocalFile record;
    // The signature and the fixed part come in one read; a short read leaves the rest zero.
    Stream.Seek(Offset);
    if (Stream.Read(&record.Fixed(), sizeof(TLocalFileFixed)) < 4
        || record.LocalFileHeaderSignature != kLocalFileSignature)
        return TLocalFile{};
    // A name or extra field is at most 64 KiB; what the stream cannot give stays zero.
    auto readString = [&](std::string &target, std::uint16_t length) {
        if (length == 0)
            return;
        target.assign(length, '\0');
        Stream.Read(target.data(), length);
    };
    readString(record.FileName, record.FilenameLength);
    readString(record.ExtraField, record.ExtraFieldLength);
    const std::int64_t dataStart = Offset + 30 + record.FilenameLength + record.ExtraFieldLength;

    record.DataSize = record.CompressedSize;
    record.RealUncompressedSize = record.UncompressedSize;
    const std::string zip64 = FindExtraField(record.ExtraField, kZip64ExtraTag);
    if (!zip64.empty()) {
        const auto *p = reinterpret_cast<const unsigned char *>(zip64.data());
        std::size_t at = 0;
        if (record.UncompressedSize == kMax32 && at + 8 <= zip64.size()) {
            record.RealUncompressedSize = ReadLE(p + at, 8);
            at += 8;
        }
        if (record.CompressedSize == kMax32 && at + 8 <= zip64.size())
            record.DataSize = ReadLE(p + at, 8);
    }

    if (record.GeneralPurposeBitFlag & 8) {
        // A claimed size never points the descriptor read past the end of the stream.
        std::int64_t dataLength = std::min<std::int64_t>(KnownCompressedSize, Stream.Size());
        if (dataLength < 0 && record.CompressedSize != 0 && record.CompressedSize != kMax32)
            dataLength = record.DataSize;
        // The end of the data is first looked for as the descriptor that names its distance
        // from the data start, which costs one read of the rest of the stream; only deflated
        // data without such a descriptor are inflated, and no further than a few times the
        // stream's size.
        if (dataLength < 0)
            dataLength = StoredDataLength(Stream, dataStart);
        if (dataLength < 0 && record.CompressionMethod == 8) {
            Stream.Seek(dataStart);
            dataLength = DeflateStreamLength(Stream, 8 * static_cast<std::uint64_t>(Stream.Size())
                                                         + (1u << 20));
        }
        // When the end of the data cannot be found, no descriptor is read: DescriptorSize
        // stays 0 and the header scan ends at this header.
        if (dataLength >= 0) {
            unsigned char descriptor[24] = {};
            Stream.Seek(dataStart + dataLength);
            Stream.Read(descriptor, sizeof descriptor);
            const bool hasSignature = ReadLE(descriptor, 4) == kDataDescriptorSignature;
            const unsigned char *fields = descriptor + (hasSignature ? 4 : 0);
            const int width = zip64.empty() ? 4 : 8;
            record.Crc32 = static_cast<std::uint32_t>(ReadLE(fields, 4));
            record.DataSize = ReadLE(fields + 4, width);
            record.RealUncompressedSize = ReadLE(fields + 4 + width, width);
            record.CompressedSize = Saturate32(record.DataSize);
            record.UncompressedSize = Saturate32(record.RealUncompressedSize);
            record.DescriptorSize = (hasSignature ? 4 : 0) + 4 + 2 * width;
            if (KnownCompressedSize < 0)
                record.DataSize = static_cast<std::uint64_t>(dataLength);
        }
    }

    if (!headerOnly && record.DataSize != 0) {
        const std::int64_t available = std::max<std::int64_t>(Stream.Size() - dataStart, 0);
        record.CompressedData.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(record.DataSize, available)));
        Stream.Seek(dataStart);
        record.CompressedData.resize(static_cast<std::size_t>(std::max<std::int64_t>(
            Stream.Read(record.CompressedData.data(), record.CompressedData.size()), 0)));
    }
    return record;
}

std::string EndRecordBytes(TCentralDirectoryEnd &End, std::uint64_t Count,
                           std::uint64_t CentralSize, std::uint64_t CentralOffset, std::uint64_t At,
                           std::size_t CommentSize)
{
    End.EndOfCentralDirSignature = kEndRecordSignature;
    End.TotalNumberOfEntriesOnThisDisk = static_cast<std::uint16_t>(std::min(Count, kMax16));
    End.TotalNumberOfEntries = End.TotalNumberOfEntriesOnThisDisk;
    End.SizeOfTheCentralDirectory = static_cast<std::uint32_t>(std::min(CentralSize, kMax32));
    End.OffsetOfStartOfCentralDirectory =
        static_cast<std::uint32_t>(std::min(CentralOffset, kMax32));
    End.ZipfileCommentLength =
        static_cast<std::uint16_t>(std::min<std::uint64_t>(CommentSize, kMax16));
    std::string bytes;
    // The all-ones values mark a field whose real value stands in the ZIP64 end record, so a
    // value that reaches them is written there too.
    if (Count >= kMax16 || CentralSize >= kMax32 || CentralOffset >= kMax32) {
        TZip64EndRecord record;
        record.Signature = kZip64EndRecordSignature;
        record.SizeOfRecord = sizeof(TZip64EndRecord) - 12;
        record.VersionMadeBy = 45;
        record.VersionNeededToExtract = 45;
        record.NumberOfThisDisk = End.NumberOfThisDisk;
        record.NumberOfTheDiskWithTheStart = End.NumberOfTheDiskWithTheStart;
        record.TotalNumberOfEntriesOnThisDisk = Count;
        record.TotalNumberOfEntries = Count;
        record.SizeOfTheCentralDirectory = CentralSize;
        record.OffsetOfStartOfCentralDirectory = CentralOffset;
        TZip64Locator locator;
        locator.Signature = kZip64LocatorSignature;
        locator.OffsetOfZip64EndRecord = At;
        locator.TotalNumberOfDisks = 1;
        bytes.append(reinterpret_cast<const char *>(&record), sizeof record);
        bytes.append(reinterpret_cast<const char *>(&locator), sizeof locator);
    }
    bytes.append(reinterpret_cast<const char *>(&End), sizeof End);
    return bytes;
}

// ---------------------------------------------------------------- building records

std::uint16_t NameFlags(const std::string &Name)
{
    const bool plainAscii = std::all_of(
        Name.begin(), Name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return !plainAscii && IsValidUtf8(Name) ? kFlagUtf8 : 0;
}

namespace {

// The extended timestamp with the modification time alone, the same in both records.
void AppendTimestamp(std::string &Extra, std::int64_t Modified)
{
    AppendLE(Extra, kExtendedTimestampTag, 2);
    AppendLE(Extra, 5, 2);
    AppendLE(Extra, 1, 1);
    AppendLE(Extra, static_cast<std::uint32_t>(std::clamp<std::int64_t>(Modified, 0, kMax32)), 4);
}

} // namespace

TLocalFile NewLocalRecord(const TNewRecord &New)
{
    const bool wideSizes = New.Size >= kMax32 || New.PackedSize >= kMax32;
    TLocalFile l;
    l.LocalFileHeaderSignature = kLocalFileSignature;
    l.VersionNeededToExtract = wideSizes ? 45 : 20;
    l.GeneralPurposeBitFlag = NameFlags(New.Name);
    l.CompressionMethod = New.Method;
    l.LastModFileTimeDate = New.DosDate;
    l.Crc32 = New.Crc;
    l.CompressedSize = wideSizes ? static_cast<std::uint32_t>(kMax32) : Saturate32(New.PackedSize);
    l.UncompressedSize = wideSizes ? static_cast<std::uint32_t>(kMax32) : Saturate32(New.Size);
    l.FilenameLength = Saturate16(New.Name.size());
    l.FileName = New.Name.substr(0, l.FilenameLength);
    if (wideSizes) {
        // The local ZIP64 field holds both sizes.
        AppendLE(l.ExtraField, kZip64ExtraTag, 2);
        AppendLE(l.ExtraField, 16, 2);
        AppendLE(l.ExtraField, New.Size, 8);
        AppendLE(l.ExtraField, New.PackedSize, 8);
    }
    AppendTimestamp(l.ExtraField, New.Modified);
    l.ExtraFieldLength = static_cast<std::uint16_t>(l.ExtraField.size());
    l.DataSize = New.PackedSize;
    l.RealUncompressedSize = New.Size;
    return l;
}

TCentralDirectoryFile NewCentralRecord(const TNewRecord &New)
{
    const std::uint16_t flags = NameFlags(New.Name);
    TCentralDirectoryFile c;
    c.CentralFileHeaderSignature = kCentralFileSignature;
    // Made on Unix, as Info-ZIP's zip writes on Linux: the mode in the high half of the
    // attributes is read by unzip, bsdtar, 7-Zip and Python alike, and unzip takes names with
    // bit 11 as UTF-8 from this host (from an MS-DOS host it would convert them from the OEM
    // code page all the same).
    c.VersionMadeBy = 0x0314;
    c.VersionNeededToExtract =
        New.Size >= kMax32 || New.PackedSize >= kMax32 || New.Offset >= kMax32 ? 45 : 20;
    c.GeneralPurposeBitFlag = flags;
    c.CompressionMethod = New.Method;
    c.LastModFileTimeDate = New.DosDate;
    c.Crc32 = New.Crc;
    c.CompressedSize = Saturate32(New.PackedSize);
    c.UncompressedSize = Saturate32(New.Size);
    c.FilenameLength = Saturate16(New.Name.size());
    c.FileName = New.Name.substr(0, c.FilenameLength);
    std::string extra;
    if (New.Size >= kMax32 || New.PackedSize >= kMax32 || New.Offset >= kMax32) {
        std::string zip64;
        if (New.Size >= kMax32)
            AppendLE(zip64, New.Size, 8);
        if (New.PackedSize >= kMax32)
            AppendLE(zip64, New.PackedSize, 8);
        if (New.Offset >= kMax32)
            AppendLE(zip64, New.Offset, 8);
        AppendLE(extra, kZip64ExtraTag, 2);
        AppendLE(extra, zip64.size(), 2);
        extra += zip64;
    }
    AppendTimestamp(extra, New.Modified);
    c.ExtraField = extra;
    c.ExtraFieldLength = static_cast<std::uint16_t>(c.ExtraField.size());
    c.ExternalFileAttributes =
        New.Mode != 0 ? (New.Mode << 16) | (New.Attributes & 0xFFFF) : New.Attributes;
    c.RelativeOffsetOfLocalHeader = Saturate32(New.Offset);
    return c;
}

std::string LocalHeaderBytes(const TLocalFile &Local)
{
    std::string bytes(reinterpret_cast<const char *>(&Local.Fixed()), sizeof(TLocalFileFixed));
    return bytes + Local.FileName + Local.ExtraField;
}

std::string DataDescriptorBytes(const TLocalFile &Local)
{
    const bool wide = !FindExtraField(Local.ExtraField, kZip64ExtraTag).empty();
    std::string descriptor;
    AppendLE(descriptor, kDataDescriptorSignature, 4);
    AppendLE(descriptor, Local.Crc32, 4);
    AppendLE(descriptor, Local.DataSize, wide ? 8 : 4);
    AppendLE(descriptor, Local.RealUncompressedSize, wide ? 8 : 4);
    return descriptor;
}

std::string ReplaceExtraField(const std::string &Extra, std::uint16_t Tag, const std::string &Data)
{
    std::string out;
    std::size_t pos = 0;
    while (pos + 4 <= Extra.size()) {
        const auto *p = reinterpret_cast<const unsigned char *>(Extra.data() + pos);
        const std::uint16_t tag = static_cast<std::uint16_t>(ReadLE(p, 2));
        const std::size_t size = static_cast<std::size_t>(ReadLE(p + 2, 2));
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

TCentralDirectoryFile CentralRecordAt(const TCentralDirectoryFile &Record,
                                      std::uint64_t UncompressedSize, std::uint64_t CompressedSize,
                                      std::uint64_t Offset)
{
    TCentralDirectoryFile record = Record;
    // An entry that had its offset in the ZIP64 field and no longer needs it gets the field
    // rebuilt for its sizes alone.
    const bool wideOffset = Offset >= kMax32;
    if (wideOffset || record.RelativeOffsetOfLocalHeader == kMax32) {
        std::string zip64;
        if (record.UncompressedSize == kMax32)
            AppendLE(zip64, UncompressedSize, 8);
        if (record.CompressedSize == kMax32)
            AppendLE(zip64, CompressedSize, 8);
        if (wideOffset)
            AppendLE(zip64, Offset, 8);
        record.ExtraField = ReplaceExtraField(record.ExtraField.substr(0, record.ExtraFieldLength),
                                              kZip64ExtraTag, zip64);
        record.ExtraFieldLength = Saturate16(record.ExtraField.size());
        if (wideOffset)
            record.VersionNeededToExtract =
                std::max<std::uint16_t>(record.VersionNeededToExtract, 45);
    }
    record.RelativeOffsetOfLocalHeader = Saturate32(Offset);
    return record;
}
