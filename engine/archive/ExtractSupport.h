// What extraction, testing and repair share: where an entry's data lie, the pace of the decode,
// the path checks, and the entry's mode, time and kind.
#pragma once

#include "engine/archive/Archive.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

// ---- Where an entry's data lie
// Where the data behind a local header at Offset start.
inline std::int64_t DataStartBehind(std::int64_t Offset, const TLocalFileFixed &Header)
{
    return Offset + kLocalHeaderSize + Header.FilenameLength + Header.ExtraFieldLength;
}
// The fixed part of a local header tells alone where its data end: it is a local header, and
// neither a data descriptor nor a ZIP64 field holds the size.
inline bool SizeInFixedPart(const TLocalFileFixed &Header)
{
    return Header.LocalFileHeaderSignature == kLocalFileSignature
           && (Header.GeneralPurposeBitFlag & kFlagDataDescriptor) == 0
           && Header.CompressedSize != 0xFFFFFFFF;
}
// How many stored bytes from DataStart are read: the central size decides, but no more is read
// than the local record holds (LocalSize, unless CentralDecides), and a claim beyond the end of
// the stream is only a claim.
inline std::int64_t StoredLength(std::uint64_t CentralSize, bool CentralDecides,
                                 std::uint64_t LocalSize, std::int64_t DataStart,
                                 std::int64_t StreamSize)
{
    return std::min({ClampToInt64(CentralSize),
                     CentralDecides ? INT64_MAX : ClampToInt64(LocalSize),
                     std::max<std::int64_t>(StreamSize - DataStart, 0)});
}

// ---- The pace of the decode
// The progress events are paced by blocks of the zlib-format data: two header bytes in front of
// the stored raw deflate data.
constexpr std::int64_t kSourceBlock = 64 * 1024;
constexpr std::int64_t kZlibHeaderSize = 2;
// No deflate stream gives more than about 1,032 bytes per byte it holds (a match of 258 bytes
// coded in two bits at best).
constexpr std::int64_t kMaxDeflateRatio = 1032;

// Data inflated in one piece raise the progress events of the blocks zlib would have taken up:
// Each(From, To) for every block, From the share of the Total output that comes before it and To
// the share up to its end. Taken: the bytes of raw deflate data the stream took.
template <typename TEach>
void ForEachSourceBlock(std::int64_t Total, std::int64_t Taken, TEach &&Each)
{
    const std::int64_t blocks = (kZlibHeaderSize + Taken + kSourceBlock - 1) / kSourceBlock;
    std::int64_t from = 0;
    for (std::int64_t block = 0; block < blocks; ++block) {
        const std::int64_t to =
            block + 1 == blocks
                ? Total
                : std::max(from, Total * ((block + 1) * kSourceBlock - kZlibHeaderSize) / Taken);
        Each(from, to);
        from = to;
    }
}

// ---- What a decode says of the data (DecodeEntry.cpp)
// Why the data an entry's decode gave fail the check Test makes, or nothing when they pass it:
// data that end early (Short), or a CRC-32 other than the entry's. Found: the entry's local
// header was there, so the decode had data to read.
std::optional<TErrorCode> DataFault(const TZipEntry &Entry, bool Found, bool Short,
                                    std::uint32_t Crc);

// ---- Keeping inside the target folder (PathSafety.cpp)
// The absolute path with every existing part resolved through its links; the parts that do not
// exist yet follow as written, their "." and ".." taken as written too (no link can stand
// among them). Empty when an existing part cannot be resolved (a dangling link, say).
std::string ResolvePath(const std::string &Path);
// Resolved lies in Root (or is Root itself when OrSame).
bool IsInside(const std::string &Resolved, const std::string &Root, bool OrSame = false);
// Where a link's target leads, resolved from the link's own folder.
std::string LinkDestination(const std::string &LinkName, const std::string &Target);

// ---- What an entry becomes on disk (WriteEntryFile.cpp)
bool FileExists(const std::string &Name);
// Makes Folder and every folder above it that does not stand yet; raises EStreamError when one
// cannot be made or a file stands in the way.
void ForceDirectories(const std::string &Folder);
// An entry made on Unix (host 3) keeps its file mode, type bits included, in the high half of
// its external attributes.
bool HasUnixMode(const TZipEntry &Entry);
bool IsLinkEntry(const TZipEntry &Entry);
// The permission bits an extracted file or folder gets (Apply: the entry's attributes count).
std::uint32_t ExtractedMode(const TZipEntry &Entry, bool Apply, bool Folder, std::uint32_t Umask);
// The entry's modification time in Unix seconds: that of its extended timestamp when it has
// one (UTC, to the second), else its DOS date-time read as local time; false when neither
// gives a time.
bool EntryModified(const TZipEntry &Entry, std::int64_t &Seconds);
// Gives the folder at Folder the time of a folder entry and, when Apply and the entry has a Unix
// mode, its permissions; a link standing at Folder is left as it is, and so is what it leads
// to.
void ApplyFolderAttributes(const TZipEntry &Entry, const std::string &Folder, bool Apply,
                           std::uint32_t Umask);
