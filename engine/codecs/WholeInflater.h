// TWholeInflater: raw deflate data held whole in memory, inflated in one call by libdeflate.
#pragma once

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
    bool Inflate(const unsigned char *Data, std::size_t Length, std::size_t Total,
                 std::size_t &Taken);
    const unsigned char *Output() const { return FOut.get(); }
    // Room for outputs up to Total, made ahead so that a run of entries grows the buffer once.
    void Reserve(std::size_t Total);

private:
    // Streams that open with a block of the fixed codes get a decompressor of their own: it
    // keeps those codes' tables from one stream to the next, where a decompressor that has just
    // read a dynamic block must build them again.
    libdeflate_decompressor *FFixed = nullptr;
    libdeflate_decompressor *FDynamic = nullptr;
    std::unique_ptr<unsigned char[]> FOut;
    std::size_t FCapacity = 0;
};
