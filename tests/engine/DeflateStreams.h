// Deflate streams written by hand for the inflaters' tests: bit by bit where no encoder would
// write them, and the codes zlib refuses that a lenient inflater takes.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

inline int FirstBlockType(const std::string &Data)
{
    return (static_cast<unsigned char>(Data[0]) >> 1) & 3;
}

// A short text in a block of the fixed codes, then a long one in a dynamic block.
inline std::string FixedThenDynamic(const std::string &Head, const std::string &Tail)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(Head.size() + Tail.size() + 1024, '\0');
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Head.data()));
    z.avail_in = static_cast<uInt>(Head.size());
    deflate(&z, Z_FULL_FLUSH);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Tail.data()));
    z.avail_in = static_cast<uInt>(Tail.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Deflate data written bit by bit, for streams no encoder writes.
class TBitWriter
{
public:
    void Bits(unsigned Value, int Count)
    {
        for (int i = 0; i < Count; ++i)
            Put((Value >> i) & 1u);
    }
    // Huffman codes go most significant bit first.
    void Code(unsigned Code, int Length)
    {
        for (int i = Length - 1; i >= 0; --i)
            Put((Code >> i) & 1u);
    }
    void FixedSymbol(unsigned Value)
    {
        if (Value < 144)
            Code(0x30 + Value, 8);
        else if (Value < 256)
            Code(0x190 + Value - 144, 9);
        else if (Value < 280)
            Code(Value - 256, 7);
        else
            Code(0xC0 + Value - 280, 8);
    }
    // A stored block of Data, not the last.
    void Stored(const std::string &Data)
    {
        Bits(0, 3);
        while (FCount != 0)
            Put(0);
        Bits(static_cast<unsigned>(Data.size()), 16);
        Bits(static_cast<unsigned>(~Data.size() & 0xFFFF), 16);
        FOut += Data;
    }
    // The header of the last block, with codes of the given lengths (sent through a code
    // lengths code of sixteen 4-bit codes, one for each length); the codes of each symbol go to
    // Literals and Distances, as {code, length}.
    void Dynamic(const std::vector<int> &LiteralLengths, const std::vector<int> &DistanceLengths)
    {
        Bits(1, 1);
        Bits(2, 2);
        Bits(static_cast<unsigned>(LiteralLengths.size() - 257), 5);
        Bits(static_cast<unsigned>(DistanceLengths.size() - 1), 5);
        Bits(15, 4); // all nineteen lengths of the code lengths code follow
        static constexpr int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};
        for (int symbol : kOrder)
            Bits(symbol < 16 ? 4 : 0, 3);
        for (const auto *lengths : {&LiteralLengths, &DistanceLengths})
            for (int length : *lengths)
                Code(static_cast<unsigned>(length), 4);
        Literals = Canonical(LiteralLengths);
        Distances = Canonical(DistanceLengths);
    }
    void Literal(unsigned Symbol) { Code(Literals[Symbol].first, Literals[Symbol].second); }
    void Distance(unsigned Symbol) { Code(Distances[Symbol].first, Distances[Symbol].second); }
    std::string Finish()
    {
        while (FCount != 0)
            Put(0);
        return FOut;
    }

    std::vector<std::pair<unsigned, int>> Literals, Distances;

private:
    static std::vector<std::pair<unsigned, int>> Canonical(const std::vector<int> &Lengths)
    {
        int count[16] = {};
        for (int length : Lengths)
            ++count[length];
        count[0] = 0;
        unsigned next[16] = {}, code = 0;
        for (int length = 1; length < 16; ++length)
            next[length] = code = (code + count[length - 1]) << 1;
        std::vector<std::pair<unsigned, int>> codes;
        for (int length : Lengths)
            codes.emplace_back(length ? next[length]++ : 0, length);
        return codes;
    }
    void Put(unsigned Bit)
    {
        FByte |= Bit << FCount;
        if (++FCount == 8) {
            FOut.push_back(static_cast<char>(FByte));
            FByte = 0;
            FCount = 0;
        }
    }

    std::string FOut;
    unsigned FByte = 0;
    int FCount = 0;
};

// The last block with the fixed codes: a literal, then a match of length symbol Length and
// distance code Distance (no extra bits set), then the block's end. After, when given, comes
// first in a stored block.
inline std::string FixedMatch(unsigned Length, unsigned Distance, const std::string &After = "")
{
    TBitWriter w;
    if (!After.empty())
        w.Stored(After);
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.FixedSymbol('a');
    w.FixedSymbol(Length);
    w.Code(Distance, 5);
    w.Bits(0, Distance < 4 ? 0 : Distance / 2 - 1);
    w.FixedSymbol(256);
    return w.Finish();
}

// The last block with codes of its own, of the given lengths: a literal, then the symbols of
// Match (a length symbol and a distance's bits), then the block's end.
inline std::string DynamicMatch(const std::vector<int> &LiteralLengths,
                                const std::vector<int> &DistanceLengths, unsigned Length,
                                const std::function<void(TBitWriter &)> &Distance)
{
    TBitWriter w;
    w.Dynamic(LiteralLengths, DistanceLengths);
    w.Literal('a');
    w.Literal(Length);
    Distance(w);
    w.Literal(256);
    return w.Finish();
}

// Lengths of a complete code over Count literal and length symbols (286, 287 or 288 of them).
inline std::vector<int> CompleteLiterals(int Count)
{
    std::vector<int> lengths(static_cast<std::size_t>(Count), 8);
    // 256 codes of 8 bits fill the code; each 9-bit pair in place of one 8-bit code adds one.
    for (int i = 0; i < 2 * (Count - 256); ++i)
        lengths[static_cast<std::size_t>(Count - 1 - i)] = 9;
    return lengths;
}

// Codes that zlib refuses and a lenient inflater takes: each stream below ends having made
// Made bytes by such a reading, and zlib refuses it.
struct TLenientCase
{
    std::string Name, Data;
    std::size_t Made;
};

inline std::vector<TLenientCase> LenientCases()
{
    const std::string before(30000, 'x'); // room for the distances of codes 30 and 31
    // Literal 'a' (1 bit), the end (2 bits) and length 3 (2 bits): a code with a gap.
    std::vector<int> fewLiterals(258, 0);
    fewLiterals['a'] = 1;
    fewLiterals[256] = fewLiterals[257] = 2;
    std::vector<int> endOnly(257, 0);
    endOnly[256] = 1;
    TBitWriter missingEnd;
    missingEnd.Dynamic(endOnly, {0});
    missingEnd.Code(1, 1); // the one-bit code the only code leaves unused
    const auto distanceCode = [](unsigned Code, int Length) {
        return [Code, Length](TBitWriter &w) { w.Code(Code, Length); };
    };
    return {
        {"fixed codes, length symbol 286", FixedMatch(286, 0), 259},
        {"fixed codes, length symbol 287", FixedMatch(287, 0), 259},
        {"fixed codes, distance code 30", FixedMatch(257, 30, before), 30004},
        {"fixed codes, distance code 31", FixedMatch(257, 31, before), 30004},
        {"287 length codes, symbol 286 used",
         DynamicMatch(CompleteLiterals(287), {1, 1}, 286, distanceCode(0, 1)), 259},
        {"288 length codes", DynamicMatch(CompleteLiterals(288), {1, 1}, 257, distanceCode(0, 1)),
         4},
        {"32 distance codes",
         DynamicMatch(CompleteLiterals(286), std::vector<int>(32, 5), 257, distanceCode(0, 5)), 4},
        {"no distance codes, a distance read",
         DynamicMatch(fewLiterals, {0}, 257, distanceCode(0, 1)), 4},
        {"one distance code, the missing code's bit read",
         DynamicMatch(fewLiterals, {1}, 257, distanceCode(1, 1)), 4},
        {"only the end's code, the missing code's bit read", missingEnd.Finish(), 0},
    };
}
