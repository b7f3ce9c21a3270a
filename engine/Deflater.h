// TDeflater: zlib's deflate producing raw deflate data, fed and drained in blocks by its caller.
#pragma once

#include "ZipRecords.h"

#include <cstdint>
#include <zlib.h>

// The zlib level of a compression type.
int DeflateLevel(TZipCompressionType Type);

class TDeflater
{
public:
    TDeflater() = default;
    ~TDeflater();
    TDeflater(const TDeflater &) = delete;
    TDeflater &operator=(const TDeflater &) = delete;

    // Ready for a new deflate stream at Level. The state of the last stream is reset and used
    // again when its level was the same: starting one costs more than compressing a small file.
    void Start(int Level);
    // The most output Size bytes of input can give.
    std::uint64_t Bound(std::uint64_t Size);
    void SetInput(const unsigned char *In, std::size_t Size);
    std::size_t PendingInput() const { return FStream.avail_in; }
    std::uint64_t TotalIn() const { return FStream.total_in; }
    // Deflates the pending input into Out (at most OutSize bytes); Produced tells how many
    // came. Finish: no more input follows. True when the stream has ended; throws EZipError
    // (and drops the state) when zlib fails.
    bool Deflate(unsigned char *Out, std::size_t OutSize, bool Finish, std::size_t &Produced);

private:
    void Drop();
    z_stream FStream{};
    int FLevel = 0;
    bool FReady = false;
};
