// TWholeInflater: raw deflate data held whole in memory, inflated in one call.
#pragma once

#include "engine/codecs/FastInflater.h"
#include "engine/codecs/Inflater.h"

#include <cstddef>
#include <memory>

struct libdeflate_decompressor;

class TWholeInflater
{
public:
    TWholeInflater();
    ~TWholeInflater();
    TWholeInflater(const TWholeInflater &) = delete;
    TWholeInflater &operator=(const TWholeInflater &) = delete;

    // Inflates the Length bytes at Data; true when they begin with a deflate stream that ends
    // having made exactly Total bytes, which Output() then holds. Taken: the bytes the stream
    // took. A stream that would make more than Total is false, however much more it makes.
    // Every stream is judged as zlib judges it.
    bool Inflate(const unsigned char *Data, std::size_t Length, std::size_t Total,
                 std::size_t &Taken);
    const unsigned char *Output() const { return FOut.get(); }
    // Room for outputs up to Total, made ahead so that a run of entries grows the buffer once.
    void Reserve(std::size_t Total);

private:
    // A stream of one block with codes of its own goes to libdeflate, which builds those codes'
    // tables far faster than zlib. Any other stream goes to zlib: libdeflate takes symbols and
    // code sets that zlib refuses, and those can be found only by reading every block.
    // Streams of more blocks are inflated by ISA-L where the build has it, which checks every
    // block by zlib's rules and gives way to zlib wherever the two could judge apart.
    bool InflateFast(const unsigned char *Data, std::size_t Length, std::size_t &Taken,
                     std::size_t &Made);

    libdeflate_decompressor *FDecompressor = nullptr;
    TInflater FZlib;
    std::unique_ptr<TFastInflater> FFast; // made for the first stream that takes it
    std::unique_ptr<unsigned char[]> FOut;
    std::size_t FCapacity = 0;
};
