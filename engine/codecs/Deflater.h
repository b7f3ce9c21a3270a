// TDeflater: zlib's deflate producing raw deflate data, fed and drained in blocks by its caller.
#pragma once

#include "engine/format/Records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <zlib.h>

// The zlib level of a compression type.
int DeflateLevel(TZipCompressionType Type);

// Raw deflate of a whole buffer in one call, by libdeflate: used for data that fit in memory.
// Level is the zlib level of the compression type; it is mapped to the libdeflate level that
// compresses at least as well at the least cost (libdeflate's 8 beats zlib's 9).
std::string DeflateWhole(int Level, std::string_view Input);

// One piece of a deflate stream cut into pieces that are compressed independently (on several
// threads) and joined by plain concatenation: each is primed with the 32 KiB of input in front
// of it (Dictionary) and ends on a byte boundary (a sync flush), the last one with the final
// block. zlib at Level.
std::string DeflateChunk(int Level, std::string_view Dictionary, std::string_view Input, bool Last);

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
