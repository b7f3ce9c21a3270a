// The ZIP records (local header, data descriptor, central header, end record), DOS dates and
// ReadLocalHeader.
#pragma once

#include "engine/format/RecordBytes.h"
#include "engine/format/ZipFormat.h"
#include "engine/io/Streams.h"
#include "engine/runtime/Errors.h"

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>

static_assert(std::endian::native == std::endian::little,
              "the records are read and written as little-endian blocks");

enum TZipCompressionType : std::uint8_t {
    ctNormal,
    ctMaximum,
    ctFast,
    ctSuperFast,
    ctNone,
    ctUnknown
};
enum TZipSaveMethod : std::uint8_t { FastSave, RebuildAll };
// What an extraction does with a file that stands at an entry's name. oaRename writes this one
// under a free name beside it ("a (2).txt"), oaRenameAll every one of the operation so;
// oaOverwriteNewer replaces, for every clash of the operation, only a file older than the entry
// and leaves the entry out otherwise.
enum TOverwriteAction : std::uint8_t {
    oaSkip,
    oaSkipAll,
    oaOverwrite,
    oaOverwriteAll,
    oaRename,
    oaRenameAll,
    oaOverwriteNewer
};

constexpr std::uint32_t kLocalFileSignature = 0x04034B50;
constexpr std::uint32_t kCentralFileSignature = 0x02014B50;
constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;
constexpr std::uint32_t kZip64EndRecordSignature = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint16_t kZip64ExtraTag = 0x0001;
constexpr std::uint16_t kExtendedTimestampTag = 0x5455; // modification time, Unix seconds
constexpr std::uint16_t kNtfsTimesTag = 0x000A;         // UTC times in 100 ns steps since 1601
constexpr std::uint16_t kInfoZipUnixTag = 0x5855;       // access and modification, Unix seconds

#pragma pack(push, 1)
struct TLocalFileFixed
{
    std::uint32_t LocalFileHeaderSignature = 0;
    std::uint16_t VersionNeededToExtract = 0;
    std::uint16_t GeneralPurposeBitFlag = 0;
    std::uint16_t CompressionMethod = 0;
    std::uint32_t LastModFileTimeDate = 0; // time in the low half, date in the high half
    std::uint32_t Crc32 = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint16_t FilenameLength = 0;
    std::uint16_t ExtraFieldLength = 0;
};

struct TCentralDirectoryFileFixed
{
    std::uint32_t CentralFileHeaderSignature = 0;
    std::uint16_t VersionMadeBy = 0;
    std::uint16_t VersionNeededToExtract = 0;
    std::uint16_t GeneralPurposeBitFlag = 0;
    std::uint16_t CompressionMethod = 0;
    std::uint32_t LastModFileTimeDate = 0;
    std::uint32_t Crc32 = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint16_t FilenameLength = 0;
    std::uint16_t ExtraFieldLength = 0;
    std::uint16_t FileCommentLength = 0;
    std::uint16_t DiskNumberStart = 0;
    std::uint16_t InternalFileAttributes = 0;
    std::uint32_t ExternalFileAttributes = 0;
    std::uint32_t RelativeOffsetOfLocalHeader = 0;
};

struct TCentralDirectoryEnd
{
    std::uint32_t EndOfCentralDirSignature = 0;
    std::uint16_t NumberOfThisDisk = 0;
    std::uint16_t NumberOfTheDiskWithTheStart = 0;
    std::uint16_t TotalNumberOfEntriesOnThisDisk = 0;
    std::uint16_t TotalNumberOfEntries = 0;
    std::uint32_t SizeOfTheCentralDirectory = 0;
    std::uint32_t OffsetOfStartOfCentralDirectory = 0;
    std::uint16_t ZipfileCommentLength = 0;
};

struct TZip64EndRecord
{
    std::uint32_t Signature = 0;
    std::uint64_t SizeOfRecord = 0;
    std::uint16_t VersionMadeBy = 0;
    std::uint16_t VersionNeededToExtract = 0;
    std::uint32_t NumberOfThisDisk = 0;
    std::uint32_t NumberOfTheDiskWithTheStart = 0;
    std::uint64_t TotalNumberOfEntriesOnThisDisk = 0;
    std::uint64_t TotalNumberOfEntries = 0;
    std::uint64_t SizeOfTheCentralDirectory = 0;
    std::uint64_t OffsetOfStartOfCentralDirectory = 0;
};

struct TZip64Locator
{
    std::uint32_t Signature = 0;
    std::uint32_t DiskWithZip64EndRecord = 0;
    std::uint64_t OffsetOfZip64EndRecord = 0;
    std::uint32_t TotalNumberOfDisks = 0;
};
#pragma pack(pop)

static_assert(sizeof(TLocalFileFixed) == 30);
static_assert(sizeof(TCentralDirectoryFileFixed) == 46);
static_assert(sizeof(TCentralDirectoryEnd) == 22);
static_assert(sizeof(TZip64EndRecord) == 56);
static_assert(sizeof(TZip64Locator) == 20);

// A local header's fixed fields and what they resolve to: what an entry keeps of its header. An
// archive may hold a hundred thousand entries, so the name and extra field are not kept with
// it; copying or decrypting a record reads them again.
struct TLocalHeader : TLocalFileFixed
{
    // Not on disk: the entry's sizes with ZIP64 values resolved, and the length of the data
    // descriptor that follows the data (0 without one; 12, 16 or 24 bytes as written).
    std::uint64_t DataSize = 0;
    std::uint64_t RealUncompressedSize = 0;
    std::uint32_t DescriptorSize = 0;

    TLocalFileFixed &Fixed() { return *this; }
    const TLocalFileFixed &Fixed() const { return *this; }
};

// A local header as read or written whole.
struct TLocalFile : TLocalHeader
{
    std::string FileName;
    std::string ExtraField;
    std::string CompressedData; // filled only when the data are read with the header
};

struct TCentralDirectoryFile : TCentralDirectoryFileFixed
{
    std::string FileName;
    TRecordBytes ExtraField;
    TRecordBytes FileComment;

    TCentralDirectoryFileFixed &Fixed() { return *this; }
    const TCentralDirectoryFileFixed &Fixed() const { return *this; }
};

// A local date and time, as the DOS fields hold it.
struct TDateTime
{
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    auto operator<=>(const TDateTime &) const = default;
};

bool TryDosDateTimeToDateTime(std::uint32_t DosDateTime, TDateTime &Result);
// Throws EZipError for a value that names no real date and time.
TDateTime DosDateTimeToDateTime(std::uint32_t DosDateTime);
// The nearest real moment to a stored date and time: each field out of range (month 0 or 13,
// day 0 or past the month's end, hour 24 and more, minute 60 and more) is taken to its bound.
// Writers do store such values, and other readers list and extract those entries all the same.
TDateTime ClampedDosDateTime(std::uint32_t DosDateTime);
// 0 for a year outside 1980..2107; odd seconds and fractions are dropped.
std::uint32_t DateTimeToDosDateTime(const TDateTime &Value);
TDateTime DateTimeFromUnix(std::int64_t Seconds); // local time
std::int64_t DateTimeToUnix(const TDateTime &Value);
TDateTime Now();

TZipCompressionType CompressionTypeOf(std::uint16_t Method, std::uint16_t Flags);

// Reads the local header at Offset. Signature 0 in the result means no header starts there.
// KnownCompressedSize (from the central directory, or -1) places the data descriptor of an
// entry written with bit 3; without it the end of the data is found from the data themselves.
TLocalFile ReadLocalHeader(TStream &Stream, std::int64_t Offset, bool headerOnly,
                           std::int64_t KnownCompressedSize = -1);

// Looks Tag up in an extra field; returns its data, or an empty string.
std::string FindExtraField(std::string_view Extra, std::uint16_t Tag);
// The same, as a view into Extra.
std::string_view FindExtraFieldView(std::string_view Extra, std::uint16_t Tag);

// The exact modification time an extra field carries, in Unix seconds: from the extended
// timestamp, else the NTFS times, else Info-ZIP's older Unix field. False when it holds none
// of them, and the DOS date (local time) is all there is.
bool ExtraFieldModified(std::string_view Extra, std::int64_t &Seconds);

// Fills End's counts, central directory size and offset and comment length. When one of them
// does not fit its field, the field is saturated and the ZIP64 end record and its locator, to be
// written at At right before End, are put in front. Returns the bytes of all records, End last.
std::string EndRecordBytes(TCentralDirectoryEnd &End, std::uint64_t Count,
                           std::uint64_t CentralSize, std::uint64_t CentralOffset, std::uint64_t At,
                           std::size_t CommentSize);

// ---- Building records

// What a new entry's records are made of.
struct TNewRecord
{
    std::string Name;
    std::uint32_t Attributes = 0;
    std::uint16_t Method = 0;
    std::uint32_t DosDate = 0;
    std::uint32_t Crc = 0;
    std::uint64_t Size = 0; // uncompressed
    std::uint64_t PackedSize = 0;
    std::uint64_t Offset = 0; // of the local header
    // The Unix file mode, type bits included (0100644, 040755, 0120777), kept in the high half
    // of the external attributes; the modification time in Unix seconds, kept in the extended
    // timestamp of both records.
    std::uint32_t Mode = 0;
    std::int64_t Modified = 0;
};

// Bit 11 for a name that is UTF-8 and not plain ASCII, so other tools show it correctly.
std::uint16_t NameFlags(const std::string &Name);
TLocalFile NewLocalRecord(const TNewRecord &New);
TCentralDirectoryFile NewCentralRecord(const TNewRecord &New);

// The local header as it stands on disk: the fixed part, the name and the extra field.
std::string LocalHeaderBytes(const TLocalFile &Local);
// The data descriptor written behind the data of a record with flag bit 3.
std::string DataDescriptorBytes(const TLocalFile &Local);
// Extra field blocks without those of Tag, then Tag with Data when Data is not empty.
std::string ReplaceExtraField(const std::string &Extra, std::uint16_t Tag, const std::string &Data);
// Record moved so that its local header starts at Offset: past 4 GiB the offset goes into the
// ZIP64 extra field, after the sizes (UncompressedSize, CompressedSize: the real values) that
// are saturated there.
TCentralDirectoryFile CentralRecordAt(const TCentralDirectoryFile &Record,
                                      std::uint64_t UncompressedSize, std::uint64_t CompressedSize,
                                      std::uint64_t Offset);
