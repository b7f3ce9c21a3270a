#include "engine/io/WriteBuffer.h"

#include "engine/runtime/ScopeExit.h"

#include <algorithm>

namespace {

// Large enough that a rewrite of a directory of 100,000 records takes a few writes.
constexpr std::size_t kBufferSize = kWriteBlockSize;
// Shorter copies go through the buffer: a call into the kernel costs more than copying them.
constexpr std::int64_t kKernelCopyFrom = 128 * 1024;

} // namespace

TWriteBuffer::TWriteBuffer(TStream &Dest)
    : FDest(Dest)
    , FFile(dynamic_cast<TFileStream *>(&Dest))
    , FBufferStart(Dest.Position())
{
    FPosition = FBufferStart;
    FBuffer.reserve(kBufferSize);
}

TWriteBuffer::~TWriteBuffer()
{
    try {
        Drain();
    } catch (...) {
    }
}

void TWriteBuffer::Drain()
{
    if (!FBuffer.empty()) {
        FDest.Seek(FBufferStart);
        // Emptied first: a failed write is not tried again by the destructor. The block's
        // memory comes back either way, so a long rewrite keeps filling the same pages.
        std::string block;
        block.swap(FBuffer);
        const TScopeExit giveBack([&] {
            block.clear();
            FBuffer.swap(block);
        });
        const std::int64_t at = FBufferStart;
        FBufferStart += static_cast<std::int64_t>(block.size());
        FDest.WriteBuffer(block.data(), static_cast<std::int64_t>(block.size()));
        Written(at, static_cast<std::int64_t>(block.size()));
    }
    FBufferStart = FPosition;
    FDest.Seek(FPosition);
}

std::int64_t TWriteBuffer::Write(const void *Buffer, std::int64_t Count)
{
    if (Count <= 0)
        return 0;
    // A write elsewhere than behind the buffered bytes (after a Seek) starts a new block.
    if (FPosition != FBufferStart + static_cast<std::int64_t>(FBuffer.size()))
        Drain();
    if (FBuffer.size() + static_cast<std::size_t>(Count) > kBufferSize) {
        Drain();
        if (static_cast<std::size_t>(Count) >= kBufferSize) {
            FDest.WriteBuffer(Buffer, Count);
            Written(FPosition, Count);
            FPosition += Count;
            FBufferStart = FPosition;
            return Count;
        }
    }
    FBuffer.append(static_cast<const char *>(Buffer), static_cast<std::size_t>(Count));
    FPosition += Count;
    return Count;
}

std::int64_t TWriteBuffer::Read(void *Buffer, std::int64_t Count)
{
    Drain();
    const std::int64_t got = FDest.Read(Buffer, Count);
    FPosition = FDest.Position();
    FBufferStart = FPosition;
    return got;
}

std::int64_t TWriteBuffer::Size()
{
    return std::max(FDest.Size(), FBufferStart + static_cast<std::int64_t>(FBuffer.size()));
}

void TWriteBuffer::SetSize(std::int64_t NewSize)
{
    Drain();
    FDest.SetSize(NewSize);
    FPosition = std::min(FPosition, NewSize);
    FBufferStart = FPosition;
}

void TWriteBuffer::Flush()
{
    Drain();
    FDest.Flush();
}

std::int64_t TWriteBuffer::CopyFrom(TStream &Source, std::int64_t Count)
{
    auto *from = dynamic_cast<TFileStream *>(&Source);
    auto *to = dynamic_cast<TFileStream *>(&FDest);
    if (Count < kKernelCopyFrom || !from || !to || from == to) {
        // Read straight into the buffer.
        std::int64_t copied = 0;
        while (copied < Count) {
            if (FPosition != FBufferStart + static_cast<std::int64_t>(FBuffer.size())
                || FBuffer.size() >= kBufferSize)
                Drain();
            const std::size_t held = FBuffer.size();
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::int64_t>(Count - copied, kBufferSize - held));
            FBuffer.resize(held + want);
            const std::int64_t got =
                Source.Read(FBuffer.data() + held, static_cast<std::int64_t>(want));
            FBuffer.resize(held + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
            if (got <= 0)
                break;
            copied += got;
            FPosition += got;
        }
        return copied;
    }
    Drain();
    const std::int64_t start = FPosition;
    const std::int64_t copied = to->CopyFileRange(*from, Count);
    FPosition = FDest.Position();
    FBufferStart = FPosition;
    Written(start, FPosition - start);
    return copied;
}

void TWriteBuffer::Written(std::int64_t At, std::int64_t Count)
{
    // A rewrite ends with a flush: what is written goes to the disk while the rest is prepared.
    if (FFile && Count >= static_cast<std::int64_t>(kBufferSize) / 2)
        FFile->StartWriteback(At, Count);
}
