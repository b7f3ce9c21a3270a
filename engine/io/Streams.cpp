/*
 * Implements streams over a file and over memory, with checked transfers built on their partial
 * ones: Read and Write may return less than asked, while ReadBuffer and WriteBuffer turn a short
 * count into an exception. The file stream tracks its own position, a 64 KiB read cache and the
 * last known size, where -1 means it must be asked again. Each operation that changes the file's
 * content or size drops the cache and that size before it starts. Copying between files tries the
 * kernel first and finishes through the ordinary read and write loop.
 */
#include "engine/io/Streams.h"

#include "engine/io/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::int64_t kCacheBlock = 64 * 1024;

// The failed call on FileName with the reason the system left in errno.
EStreamError SystemError(TErrorCode Code, const std::string &FileName)
{
    // Picks up errno at the moment of the call, so nothing that may change it can stand between
    // the failed call and this one.
    return EStreamError({.Code = Code, .Name = FileName, .SystemError = errno});
}

// A read or write that fell short names the file and the reason when the stream is a file.
EStreamError StreamError(TStream &Stream, TErrorCode Code, int Error)
{
    // Other streams have no file name or system reason to give, so their error carries the code
    // alone.
    const auto *file = dynamic_cast<const TFileStream *>(&Stream);
    if (!file)
        return EStreamError(Code);
    return EStreamError({.Code = Code, .Name = file->FileName(), .SystemError = Error});
}

} // namespace

void TStream::ReadBuffer(void *Buffer, std::int64_t Count)
{
    // Reaching the end of a file sets no errno. Without this reset a short read would be blamed on
    // some earlier, unrelated failure.
    errno = 0;
    if (Read(Buffer, Count) != Count)
        throw StreamError(*this, ecStreamRead, errno);
}

void TStream::WriteBuffer(const void *Buffer, std::int64_t Count)
{
    errno = 0;
    if (Write(Buffer, Count) != Count)
        throw StreamError(*this, ecStreamWrite, errno);
}

std::int64_t TStream::CopyFrom(TStream &Source, std::int64_t Count)
{
    if (Count <= 0)
        return 0;
    // The block is 1 MiB at most, or just Count when that is smaller: 2.5 MiB can go as 1, 1 and
    // 0.5.
    std::vector<char> block(static_cast<std::size_t>(std::min<std::int64_t>(Count, 1 << 20)));
    std::int64_t copied = 0;
    while (copied < Count) {
        const std::int64_t want = std::min<std::int64_t>(Count - copied, block.size());
        const std::int64_t got = Source.Read(block.data(), want);
        // A source that ends early is no error here; the caller sees it in the returned count. A
        // failed write does throw, from WriteBuffer.
        if (got <= 0)
            break;
        WriteBuffer(block.data(), got);
        copied += got;
    }
    return copied;
}

TFileStream::TFileStream(const std::string &FileName, TFileMode Mode)
    : FFileName(FileName)
{
    FHandle = OpenHandle(FileName, Mode != fmOpenRead, Mode == fmCreate);
    FReadOnly = Mode == fmOpenRead;
    if (FHandle < 0)
        throw SystemError(Mode == fmCreate ? ecCannotCreateFile : ecCannotOpenFile, FileName);
    const TFileInfo info = HandleInfo(FHandle);
    // Opening a folder for reading succeeds, so it has to be refused here. The destructor does not
    // run when a constructor throws, which is why the handle is closed by hand, and errno is set
    // after that close.
    if (info.Folder) {
        CloseHandle(FHandle);
        FHandle = -1;
        errno = EISDIR;
        throw SystemError(ecCannotOpenFile, FileName);
    }
    if (info.Regular)
        FSize = info.Size; // saves asking again for a file just created or opened
}

TFileStream::~TFileStream()
{
    CloseHandle(FHandle);
}

std::int64_t TFileStream::Read(void *Buffer, std::int64_t Count)
{
    if (Count <= 0)
        return 0;
    auto *out = static_cast<unsigned char *>(Buffer);
    std::int64_t done = 0;
    while (done < Count) {
        const std::int64_t pos = FPosition;
        // The cache covers FCacheStart up to, but not including, FCacheStart + FCacheLength. With
        // 500 bytes cached from 1000, a read of 200 at 1400 takes 100 from the cache and goes
        // round again for the rest.
        if (pos >= FCacheStart && pos < FCacheStart + FCacheLength) {
            const std::int64_t n = std::min(Count - done, FCacheStart + FCacheLength - pos);
            std::memcpy(out + done, FCache.data() + (pos - FCacheStart), n);
            done += n;
            FPosition += n;
            continue;
        }
        // Large reads bypass the cache; small ones refill it from the position on.
        if (Count - done >= kCacheBlock) {
            const std::int64_t n = ReadHandle(FHandle, out + done, Count - done, pos);
            if (n <= 0)
                break;
            done += n;
            FPosition += n;
            continue;
        }
        FCache.resize(kCacheBlock);
        const std::int64_t n = ReadHandle(FHandle, FCache.data(), kCacheBlock, pos);
        if (n <= 0) {
            // The buffer may have been written to by the failed refill, so it must no longer pass
            // for the bytes at FCacheStart.
            FCacheLength = 0;
            break;
        }
        FCacheStart = pos;
        FCacheLength = n;
    }
    return done;
}

std::int64_t TFileStream::Write(const void *Buffer, std::int64_t Count)
{
    if (Count <= 0)
        return 0;
    // Writes go straight to the file, so cached bytes could be stale afterwards. Only the part
    // really written moves the position.
    FCacheLength = 0;
    FSize = -1;
    const std::int64_t done = WriteHandle(FHandle, Buffer, Count, FPosition);
    FPosition += done;
    return done;
}

std::int64_t TFileStream::Size()
{
    if (FSize < 0) {
        const TFileInfo info = HandleInfo(FHandle);
        if (!info.Found)
            throw SystemError(ecCannotReadSize, FFileName);
        FSize = info.Size;
    }
    return FSize;
}

void TFileStream::SetSize(std::int64_t NewSize)
{
    FCacheLength = 0;
    FSize = -1;
    if (!TruncateHandle(FHandle, NewSize))
        throw SystemError(ecCannotChangeSize, FFileName);
    // Shrinking pulls the position back to the new end; growing leaves it where it was.
    if (FPosition > NewSize)
        FPosition = NewSize;
}

std::int64_t TFileStream::CopyFileRange(TFileStream &Source, std::int64_t Count)
{
    if (Count <= 0)
        return 0;
    FCacheLength = 0;
    FSize = -1;
    const std::int64_t copied =
        CopyHandleRange(Source.FHandle, Source.FPosition, FHandle, FPosition, Count);
    if (copied < 0)
        throw SystemError(ecCannotWrite, FFileName);
    // The kernel copy moves neither stream's position, so both are advanced here before the loop
    // takes over. If it copied 6 of 10 bytes, CopyFrom does the other 4; if it copied all,
    // CopyFrom gets 0 and returns at once.
    Source.FPosition += copied;
    FPosition += copied;
    return copied + TStream::CopyFrom(Source, Count - copied);
}

void TFileStream::StartWriteback(std::int64_t Offset, std::int64_t Count)
{
    ::StartWriteback(FHandle, Offset, Count);
}

void TFileStream::Flush()
{
    if (!SyncHandle(FHandle))
        throw SystemError(ecCannotFlush, FFileName);
}

std::int64_t TMemoryStream::Read(void *Buffer, std::int64_t Count)
{
    const std::int64_t size = Size();
    if (Count <= 0 || FPosition >= size)
        return 0;
    const std::int64_t n = std::min(Count, size - FPosition);
    std::memcpy(Buffer, FData.data() + FPosition, n);
    FPosition += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void *Buffer, std::int64_t Count)
{
    if (Count <= 0)
        return 0;
    // Only a write that passes the end grows the data: 4 bytes at position 8 of a 10-byte stream
    // make it 12 long, overwriting the last two.
    if (FPosition + Count > Size())
        FData.resize(FPosition + Count);
    std::memcpy(FData.data() + FPosition, Buffer, Count);
    FPosition += Count;
    return Count;
}

void TMemoryStream::SetSize(std::int64_t NewSize)
{
    FData.resize(static_cast<std::size_t>(NewSize));
    if (FPosition > NewSize)
        FPosition = NewSize;
}
