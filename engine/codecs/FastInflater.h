// TFastInflater: ISA-L's inflate over raw deflate data, fed and drained in blocks by its caller,
// which gives way to zlib wherever the two could judge the data apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TFastInflater
{
public:
    TFastInflater();
    ~TFastInflater();
    TFastInflater(const TFastInflater &) = delete;
    TFastInflater &operator=(const TFastInflater &) = delete;

    // False when the program was built without ISA-L: every stream then goes to zlib.
    static bool Available();

    // irDoubt: the data hold something ISA-L and zlib may judge apart (any error among them);
    // the caller inflates the stream again from its start with zlib and takes zlib's answer.
    // The bytes given out by earlier calls are the same bytes zlib gives; this call gives none.
    enum TResult { irMore, irEnd, irDoubt };

    TResult Inflate(unsigned char *Out, std::size_t OutSize, std::size_t &Produced);
    void SetInput(const unsigned char *In, std::size_t Size);
    void Reset();
    // The input bytes not taken; at the stream's end, what follows it.
    std::size_t PendingInput() const;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
