// TInflater: zlib's inflate over raw deflate data, fed and drained in blocks by its caller.
#pragma once

#include <cstdint>
#include <string>
#include <zlib.h>

class TInflater
{
public:
    TInflater();
    ~TInflater();
    TInflater(const TInflater &) = delete;
    TInflater &operator=(const TInflater &) = delete;

    enum TResult { irMore, irEnd };

    // Inflates from the pending input into Out (at most OutSize bytes); Produced tells how many
    // came. irEnd when the deflate stream has ended; throws EZipError on invalid data.
    TResult Inflate(unsigned char *Out, std::size_t OutSize, std::size_t &Produced);
    void SetInput(const unsigned char *In, std::size_t Size);
    // Ready for a new deflate stream, keeping the memory already taken.
    void Reset();
    std::size_t PendingInput() const { return FStream.avail_in; }

private:
    z_stream FStream{};
};
