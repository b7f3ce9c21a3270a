// Seekable byte streams: the archive engine reads and writes through these.
#pragma once

#include "engine/runtime/Errors.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct EStreamError : TCodedError<std::runtime_error>
{
    using TCodedError::TCodedError;
};

class TStream
{
public:
    virtual ~TStream() = default;
    // Reads up to Count bytes at the position; returns how many were read (0 at the end).
    virtual std::int64_t Read(void *Buffer, std::int64_t Count) = 0;
    // Writes Count bytes at the position; returns how many were written.
    virtual std::int64_t Write(const void *Buffer, std::int64_t Count) = 0;
    virtual std::int64_t Size() = 0;
    virtual void SetSize(std::int64_t NewSize) = 0;
    virtual void Flush() {}

    std::int64_t Position() const { return FPosition; }
    void Seek(std::int64_t NewPosition) { FPosition = NewPosition < 0 ? 0 : NewPosition; }

    // Reads exactly Count bytes or throws; for callers that may not go on with a short read.
    void ReadBuffer(void *Buffer, std::int64_t Count);
    void WriteBuffer(const void *Buffer, std::int64_t Count);
    // Copies Count bytes from Source's position in blocks; returns how many were copied.
    virtual std::int64_t CopyFrom(TStream &Source, std::int64_t Count);

protected:
    std::int64_t FPosition = 0;
};

enum TFileMode : std::uint8_t { fmOpenRead, fmOpenReadWrite, fmCreate };

// A file on disk. Reads go through a block cache, since opening walks many small headers.
class TFileStream : public TStream
{
public:
    TFileStream(const std::string &FileName, TFileMode Mode);
    ~TFileStream() override;
    TFileStream(const TFileStream &) = delete;
    TFileStream &operator=(const TFileStream &) = delete;

    std::int64_t Read(void *Buffer, std::int64_t Count) override;
    std::int64_t Write(const void *Buffer, std::int64_t Count) override;
    std::int64_t Size() override;
    void SetSize(std::int64_t NewSize) override;
    void Flush() override;

    const std::string &FileName() const { return FFileName; }
    int Handle() const { return FHandle; }
    // Whether the file was opened for reading only (its handle cannot write).
    bool OpenedReadOnly() const { return FReadOnly; }

    // Copies Count bytes from Source's position to this file's position: inside the kernel
    // where the file systems allow, else (or for what the kernel left) through a block buffer.
    // Both positions move on by what was copied, which is fewer than Count only where Source
    // ends.
    std::int64_t CopyFileRange(TFileStream &Source, std::int64_t Count);
    // Starts writing Count bytes at Offset to the disk, without waiting (a hint before Flush).
    void StartWriteback(std::int64_t Offset, std::int64_t Count);

private:
    std::string FFileName;
    int FHandle = -1;
    bool FReadOnly = false;
    std::int64_t FSize = -1;
    std::vector<unsigned char> FCache;
    std::int64_t FCacheStart = 0;
    std::int64_t FCacheLength = 0;
};

class TMemoryStream : public TStream
{
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string Bytes)
        : FData(std::move(Bytes))
    {}

    std::int64_t Read(void *Buffer, std::int64_t Count) override;
    std::int64_t Write(const void *Buffer, std::int64_t Count) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
    void SetSize(std::int64_t NewSize) override;

    const std::string &Bytes() const { return FData; }
    std::string &Bytes() { return FData; }

private:
    std::string FData;
};
