#include "engine/codecs/DeflateCheck.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kMaxCodeBits = 15;
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

// The input as a stream of bits, least significant first; Take fails where the data end.
class TBitReader
{
public:
    TBitReader(const unsigned char *Data, std::size_t Length, std::uint64_t Bits = 0,
               int BitCount = 0)
        : FAt(Data)
        , FEnd(Data + Length)
        , FBits(Bits)
        , FCount(BitCount)
    {}

    bool Take(int Count, unsigned &Value)
    {
        while (FCount < Count) {
            if (FAt == FEnd) {
                FEnded = true;
                return false;
            }
            FBits |= static_cast<std::uint64_t>(*FAt++) << FCount;
            FCount += 8;
        }
        Value = static_cast<unsigned>(FBits & ((1u << Count) - 1));
        FBits >>= Count;
        FCount -= Count;
        return true;
    }
    // The next Count bits without taking them; false where the data end first.
    bool Peek(int Count, unsigned &Value)
    {
        while (FCount < Count && FAt != FEnd) {
            FBits |= static_cast<std::uint64_t>(*FAt++) << FCount;
            FCount += 8;
        }
        if (FCount < Count)
            return false;
        Value = static_cast<unsigned>(FBits & ((1u << Count) - 1));
        return true;
    }
    void Drop(int Count)
    {
        FBits >>= Count;
        FCount -= Count;
    }
    bool Ended() const { return FEnded; }
    void DropToByte()
    {
        FBits >>= FCount % 8;
        FCount -= FCount % 8;
    }

private:
    const unsigned char *FAt, *FEnd;
    std::uint64_t FBits;
    int FCount;
    bool FEnded = false;
};

// A canonical Huffman code as counts per length and symbols in code order.
class TCode
{
public:
    enum TBuilt { cbRefused, cbComplete, cbIncomplete };

    // zlib takes an incomplete set only for lengths and distances (Lenient): one code of one bit,
    // or none at all.
    // Without Symbols, only whether the code is complete: it is never decoded.
    TBuilt Build(const std::uint8_t *Lengths, int Size, bool Lenient, bool Symbols = true)
    {
        FCount.fill(0);
        for (int i = 0; i < Size; ++i)
            ++FCount[Lengths[i]];
        FCount[0] = 0;
        int left = 1, longest = 0;
        for (int len = 1; len <= kMaxCodeBits; ++len) {
            left = left * 2 - FCount[len];
            if (left < 0)
                return cbRefused;
            if (FCount[len])
                longest = len;
        }
        if (left > 0)
            return Lenient && longest <= 1 ? cbIncomplete : cbRefused;
        if (!Symbols)
            return cbComplete;
        std::array<std::uint16_t, kMaxCodeBits + 2> offset{};
        for (int len = 1; len <= kMaxCodeBits; ++len)
            offset[len + 1] = static_cast<std::uint16_t>(offset[len] + FCount[len]);
        for (int i = 0; i < Size; ++i)
            if (Lengths[i])
                FSymbol[offset[Lengths[i]]++] = static_cast<std::uint16_t>(i);
        return cbComplete;
    }

    // The next symbol of a complete code, or -1 where the data end. Huffman codes are packed
    // starting with their most significant bit.
    int Decode(TBitReader &In) const
    {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kMaxCodeBits; ++len) {
            unsigned bit = 0;
            if (!In.Take(1, bit))
                return -1;
            code |= static_cast<int>(bit);
            const int count = FCount[len];
            if (code - count < first)
                return FSymbol[index + (code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

private:
    std::array<std::uint16_t, kMaxCodeBits + 1> FCount{};
    // Written by Build before Decode reads it: left uninitialised, as a check runs for every
    // small entry tested.
    std::array<std::uint16_t, 288> FSymbol;
};

// The header of a dynamic block after its first three bits, as zlib reads it: false where zlib
// refuses it or the data end within it; Complete tells whether both codes are.
bool ReadDynamicHeader(TBitReader &In, bool &Complete)
{
    unsigned hlit = 0, hdist = 0, hclen = 0;
    if (!In.Take(5, hlit) || !In.Take(5, hdist) || !In.Take(4, hclen))
        return false;
    const int literals = static_cast<int>(hlit) + 257, distances = static_cast<int>(hdist) + 1;
    if (literals > 286 || distances > 30)
        return false; // too many length or distance symbols
    std::uint8_t lengths[286 + 30] = {};
    for (unsigned i = 0; i < hclen + 4; ++i) {
        unsigned value = 0;
        if (!In.Take(3, value))
            return false;
        lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(value);
    }
    TCode lengthsCode;
    if (lengthsCode.Build(lengths, 19, false) != TCode::cbComplete)
        return false; // invalid code lengths set
    // Every header is read for every block of a big entry, so the lengths code, of at most 7
    // bits, is read through a table: each entry the symbol and its code's length.
    constexpr int kTableBits = 7;
    std::uint16_t table[1 << kTableBits];
    {
        unsigned code = 0;
        for (int len = 1; len <= kTableBits; ++len) {
            for (int symbol = 0; symbol < 19; ++symbol) {
                if (lengths[symbol] != len)
                    continue;
                // Codes are packed most significant bit first, the table is indexed by the
                // bits as they come.
                unsigned reversed = 0;
                for (int bit = 0; bit < len; ++bit)
                    reversed |= ((code >> bit) & 1u) << (len - 1 - bit);
                for (unsigned fill = reversed; fill < (1u << kTableBits); fill += 1u << len)
                    table[fill] = static_cast<std::uint16_t>(symbol | len << 8);
                ++code;
            }
            code <<= 1;
        }
    }
    const auto nextLength = [&]() {
        unsigned bits = 0;
        if (!In.Peek(kTableBits, bits))
            return lengthsCode.Decode(In); // near the data's end, bit by bit
        In.Drop(table[bits] >> 8);
        return table[bits] & 0xFF;
    };
    std::fill_n(lengths, 19, 0);
    const int total = literals + distances;
    for (int i = 0; i < total;) {
        const int symbol = nextLength();
        if (symbol < 0)
            return false;
        if (symbol < 16) {
            lengths[i++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        unsigned repeat = 0;
        if (symbol == 16) {
            if (i == 0 || !In.Take(2, repeat))
                return false;
            value = lengths[i - 1];
            repeat += 3;
        } else if (symbol == 17) {
            if (!In.Take(3, repeat))
                return false;
            repeat += 3;
        } else {
            if (!In.Take(7, repeat))
                return false;
            repeat += 11;
        }
        if (i + static_cast<int>(repeat) > total)
            return false; // invalid bit length repeat
        std::fill_n(lengths + i, repeat, value);
        i += static_cast<int>(repeat);
    }
    if (lengths[256] == 0)
        return false; // missing end-of-block
    TCode literalsCode, distancesCode;
    const TCode::TBuilt literalsBuilt = literalsCode.Build(lengths, literals, true, false);
    const TCode::TBuilt distancesBuilt =
        distancesCode.Build(lengths + literals, distances, true, false);
    if (literalsBuilt == TCode::cbRefused || distancesBuilt == TCode::cbRefused)
        return false;
    Complete = literalsBuilt == TCode::cbComplete && distancesBuilt == TCode::cbComplete;
    return true;
}

} // namespace

TDeflateVerdict CheckFirstBlock(const unsigned char *Data, std::size_t Length)
{
    TBitReader in(Data, Length);
    unsigned last = 0, type = 0;
    if (!in.Take(1, last) || !in.Take(2, type))
        return dvRefused;
    switch (type) {
    case 0: {
        in.DropToByte();
        unsigned length = 0, complement = 0;
        if (!in.Take(16, length) || !in.Take(16, complement) || length != (~complement & 0xFFFF))
            return dvRefused; // invalid stored block lengths
        return last ? dvOneBlock : dvOther;
    }
    case 1:
        return dvOther;
    case 2: {
        bool complete = false;
        if (!ReadDynamicHeader(in, complete))
            return dvRefused;
        return last && complete ? dvOneBlock : dvOther;
    }
    default:
        return dvRefused; // invalid block type
    }
}

TBlockHeaderVerdict CheckBlockHeader(std::uint64_t Bits, int BitCount, const unsigned char *Data,
                                     std::size_t Length)
{
    TBitReader in(Data, Length, Bits, BitCount);
    unsigned last = 0, type = 0;
    bool sound = false;
    if (in.Take(1, last) && in.Take(2, type)) {
        switch (type) {
        case 0: {
            // The lengths begin at the next whole byte of the stream, which the bits already
            // taken may hold in part.
            in.DropToByte();
            unsigned length = 0, complement = 0;
            sound =
                in.Take(16, length) && in.Take(16, complement) && length == (~complement & 0xFFFF);
            break;
        }
        case 1:
            sound = true;
            break;
        case 2: {
            bool complete = false;
            sound = ReadDynamicHeader(in, complete) && complete;
            break;
        }
        default:
            break;
        }
    }
    if (sound)
        return bhSound;
    return in.Ended() ? bhMoreData : bhDoubtful;
}
