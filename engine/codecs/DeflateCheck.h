// CheckFirstBlock, CheckBlockHeader: the header of a raw deflate stream's block, judged by zlib's
// rules.
#pragma once

#include <cstddef>
#include <cstdint>

enum TDeflateVerdict : std::uint8_t {
    dvRefused,  // zlib refuses the header, or the data end within it
    dvOneBlock, // the stream's only block: stored, or with codes zlib takes and no code missing
    dvOther     // any other start (the fixed codes, more blocks, a code set with a gap)
};

// zlib refuses what a lenient inflater may take: the length symbols 286 and 287, the distance
// codes 30 and 31, more than 286 length or 30 distance codes in a header, a set of code lengths
// that is not complete, a code with a single code of one bit where the missing code's bits come.
// In a stream of one block that CheckFirstBlock finds dvOneBlock, none of these can come.
TDeflateVerdict CheckFirstBlock(const unsigned char *Data, std::size_t Length);

enum TBlockHeaderVerdict : std::uint8_t {
    bhSound, // stored with matching lengths, the fixed codes, or codes zlib takes with none missing
    bhMoreData, // the data end within the header
    bhDoubtful  // anything else: zlib may refuse it, or take it only to refuse some symbols
};

// The header of the block that starts with the BitCount bits of Bits (least significant first)
// followed by Length bytes at Data. Bits already taken from the stream count toward the byte
// boundary of a stored block's lengths as if they were its own, so BitCount % 8 must be the bits
// left of the byte that holds the header's first bit.
TBlockHeaderVerdict CheckBlockHeader(std::uint64_t Bits, int BitCount, const unsigned char *Data,
                                     std::size_t Length);
