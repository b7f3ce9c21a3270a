// TWriteBuffer: the stream a rewrite writes a whole archive through, in large blocks, with the
// unchanged runs of the old archive copied file to file.
#pragma once

#include "engine/io/Streams.h"

#include <string>

// The size of the blocks written: a write at least this long goes to Dest as it is.
inline constexpr std::size_t kWriteBlockSize = 1 << 20;

// Collects the small writes of a rewrite (headers, names, central records) and passes them to
// Dest in large blocks; a long copy from one file into another goes through the kernel. Writes
// reach Dest in order and at their positions, so Dest ends up with the same bytes as if it
// had been written directly. Drain() must be called before Dest is used again; the destructor
// drains too but drops the errors of that last write. The blocks written to a file start on
// their way to the disk at once, so the flush that ends a rewrite has less left to wait for.
class TWriteBuffer : public TStream
{
public:
    explicit TWriteBuffer(TStream &Dest);
    ~TWriteBuffer() override;
    TWriteBuffer(const TWriteBuffer &) = delete;
    TWriteBuffer &operator=(const TWriteBuffer &) = delete;

    std::int64_t Read(void *Buffer, std::int64_t Count) override;
    std::int64_t Write(const void *Buffer, std::int64_t Count) override;
    std::int64_t Size() override;
    void SetSize(std::int64_t NewSize) override;
    // Drains the buffer, then flushes Dest to the disk.
    void Flush() override;
    std::int64_t CopyFrom(TStream &Source, std::int64_t Count) override;

    // Writes what is buffered to Dest and leaves Dest positioned where this stream is.
    void Drain();

private:
    // Starts the disk writes of Count bytes written to Dest at At, when Dest is a file.
    void Written(std::int64_t At, std::int64_t Count);

    TStream &FDest;
    TFileStream *FFile;
    std::string FBuffer;
    std::int64_t FBufferStart = 0; // where the buffered bytes go in Dest
};
