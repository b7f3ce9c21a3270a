// CheckFirstBlock: the header of a raw deflate stream's first block, judged by zlib's rules.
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
