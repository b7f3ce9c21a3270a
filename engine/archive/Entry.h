// One entry of an archive: its central record, its local header's fixed fields, and what they
// resolve to.
#pragma once

#include "engine/archive/Outcomes.h"
#include "engine/runtime/EntryMemory.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class TZipEntry
{
public:
    explicit TZipEntry(TZipEntries *Collection);
    // Entries come out of blocks of their own (EntryMemory.h).
    static void *operator new(std::size_t Size) { return NewEntryMemory(Size); }
    static void operator delete(void *Memory) noexcept { FreeEntryMemory(Memory); }
    friend class TZipEntries;
    friend class TZipArchive;

    TZipEntries *Collection() const { return FCollection; }
    int Index() const;

    TCentralDirectoryFile CentralRecord;
    TLocalHeader LocalRecord;

    const std::string &ArchiveName() const { return CentralRecord.FileName; }
    // The stored name and comment as text, decoded under the archive's code page for names.
    std::string Name() const;
    // ToArchiveName(Name()): the stored bytes themselves when they are a plain ASCII name, else
    // the decoded name held in Scratch. Valid while the entry and Scratch are unchanged.
    std::string_view ArchiveFormName(std::string &Scratch) const;
    std::string CommentText() const;
    // Name() in local form: the folder part and the file-name part joined.
    std::string LocalName() const;
    // The date the DOS fields hold (local time).
    TDateTime DateTime() const { return FDateTime.Unpacked(); }
    // The moment an extracted file gets, in Unix seconds: the exact time an extra field gives,
    // else the DOS date read as local time. ModifiedDateTime is that moment in local time, the
    // date a listing shows.
    std::int64_t Modified() const;
    TDateTime ModifiedDateTime() const;
    // Sizes and the local header offset with ZIP64 values resolved.
    std::uint64_t UncompressedSize() const { return FUncompressedSize; }
    std::uint64_t CompressedSize() const { return FCompressedSize; }
    std::uint64_t LocalHeaderOffset() const { return FLocalHeaderOffset; }
    std::uint32_t CRC() const { return CentralRecord.Crc32; }
    std::string EntryComment() const { return CentralRecord.FileComment; }
    std::uint32_t Attributes() const { return CentralRecord.ExternalFileAttributes; }
    bool Encrypted() const { return FEncrypted; }
    bool FolderEntry() const { return FFolderEntry; }
    // Its local record starts inside another entry's, or its central size claims another's
    // local header that its own local record leaves alone: damaged, never extracted.
    bool Overlaps() const { return FOverlaps; }
    TZipCompressionType Compression() const { return FCompression; }
    // False for a CRC that readers ignore: AE-2 stores none (an AES entry whose version is not
    // in its central record counts so too).
    bool CrcStored() const;
    // The fields (TRecordField) on which the local header read contradicts the central record;
    // 0 when they agree or no local header was read. A central size that claims the next
    // entry's header counts as sizes that disagree. The name is not compared: a rename leaves
    // the old one in the local header.
    std::uint8_t RecordsDisagreement() const;
    // The fields of RecordsDisagreement when they alone failed the last test of the entry; 0
    // when it passed or its data failed.
    std::uint8_t TestedDisagreement() const { return FTestedDisagreement; }

    std::int64_t LocalEntrySize() const;
    std::int64_t CentralEntrySize() const;

    // Derives the date, flags, compression type and the resolved sizes from CentralRecord;
    // false when the DOS date-time names no real moment (the date is then the nearest one).
    bool DeriveFromCentralRecord();

    // ---- Extraction and testing (forward to the collection)
    void ExtractToFile(const std::string &FileName);
    void ExtractToStream(TStream &Target);
    bool Test();
    // Test with its three answers; Ask: whether a missing password is asked for.
    TTestResult Verify(bool Ask = true);
    std::int64_t GetCompressedData(TStream &Target);

    // ---- Renaming (forwards to the collection)
    void Rename(const std::string &NewName);

private:
    // The date in eight bytes: an entry of a large archive is mostly its fixed fields.
    struct TPackedDate
    {
        std::int16_t Year = 0;
        std::int8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
        TPackedDate &operator=(const TDateTime &Value)
        {
            // A year past what sixteen bits hold (a file stamped thousands of years ahead)
            // is taken to the bound.
            Year = static_cast<std::int16_t>(std::clamp(Value.Year, -32768, 32767));
            Month = static_cast<std::int8_t>(Value.Month);
            Day = static_cast<std::int8_t>(Value.Day);
            Hour = static_cast<std::int8_t>(Value.Hour);
            Minute = static_cast<std::int8_t>(Value.Minute);
            Second = static_cast<std::int8_t>(Value.Second);
            return *this;
        }
        TDateTime Unpacked() const { return {Year, Month, Day, Hour, Minute, Second}; }
    };
    TZipEntries *FCollection;
    TPackedDate FDateTime;
    std::uint64_t FUncompressedSize = 0;
    std::uint64_t FCompressedSize = 0;
    std::uint64_t FLocalHeaderOffset = 0;
    bool FEncrypted = false;
    bool FFolderEntry = false;
    bool FOverlaps = false;
    bool FClaimsTooMuch = false; // the second kind of overlap: its local record places it
    std::uint8_t FTestedDisagreement = 0;
    bool FLocalRead = false;          // its header was read after an open from the directory
    bool FCentralSizeDecides = false; // the repair tests the central record's size alone
    TZipCompressionType FCompression = ctUnknown;
};
static_assert(alignof(TZipEntry) <= kEntryAlignment, "entry blocks hand out less alignment");
