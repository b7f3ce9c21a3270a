// Streaming decoders for the compression methods beyond stored and deflate, behind one interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TDecoder
{
public:
    virtual ~TDecoder() = default;

    enum TStatus {
        dsMore,      // the output block is full; more may follow
        dsNeedInput, // everything given has been taken in; nothing more without more input
        dsEnd        // the compressed stream has ended (for Zstandard: a frame has)
    };

    // The next block of compressed data; only after dsNeedInput (or before the first Decode).
    // The bytes must stay valid until Decode asks for more.
    virtual void SetInput(const unsigned char *In, std::size_t Size) = 0;
    // Decodes into Out (at most OutSize bytes); Produced tells how many came. Throws EZipError
    // on invalid data.
    virtual TStatus Decode(unsigned char *Out, std::size_t OutSize, std::size_t &Produced) = 0;
    // How many of the bytes given have not been taken yet: after dsEnd, those past the end.
    virtual std::size_t PendingInput() const = 0;
    // Whether another stream may follow an end in the same data and is decoded on the next call
    // (Zstandard's frames).
    virtual bool Concatenates() const { return false; }
    // Whether the stream may end without a mark of its own where the data end, once it has made
    // the claimed size (LZMA without flag bit 1).
    virtual bool EndsWithTheData() const { return false; }
};

// A decoder for Method (the entry's compression method), or nullptr when the method is not one of
// bzip2 (12), LZMA (14), Zstandard (93), XZ (95) and Deflate64 (9). ClaimedSize, the uncompressed
// size the archive gives, bounds the memory a decoder takes where the format lets the data ask for
// more than it can need; an LZMA stream without flag bit 1 in Flags may end there without an end
// marker.
std::unique_ptr<TDecoder> NewDecoder(std::uint16_t Method, std::uint64_t ClaimedSize,
                                     std::uint16_t Flags = 0);
// Deflate64: deflate with a 64 KiB window, length code 285 carrying 16 extra bits, and distance
// codes 30 and 31.
std::unique_ptr<TDecoder> NewDeflate64Decoder();
