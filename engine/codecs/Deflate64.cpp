// Deflate64, the deflate variant of PKWARE's and Windows' writers for large files: a 64 KiB
// window, length code 285 with 16 extra bits (lengths up to 65538), distance codes 30 and 31.
#include "engine/codecs/Decoders.h"
#include "engine/format/Records.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Longest Huffman code. A length is either a code-length symbol below 16 or a three-bit value, so
// it stays a valid index into THuffman::Count.
constexpr int kMaxCodeBits = 15;
constexpr std::uint32_t kWindowMask = 0xFFFF;

// Indexed by symbol minus 257. Symbol 266 gives index 9: base 13 with one extra bit, so length 13
// or 14. The last entry, symbol 285, starts again at 3 and spans 3 to 65538.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// The last entry reaches 49153 + 16383 = 65536, exactly the window size, so no distance can point
// outside FWindow.
constexpr std::uint16_t kDistanceBase[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                             17,   25,   33,   49,    65,    97,    129,   193,
                                             257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                             4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t kDistanceExtra[32] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                             4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                             10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

[[noreturn]] void Invalid(const char *What)
{
    throw EZipError({.Code = ecInvalidCompressedData, .Detail = What});
}

// A canonical Huffman code as counts per length and symbols in code order.
struct THuffman
{
    std::array<std::uint16_t, kMaxCodeBits + 1> Count{};
    std::array<std::uint16_t, 288> Symbol{};

    // Rejects lengths that claim more codes than exist, but accepts an incomplete set;
    // DecodeSymbol fails only if an unassigned code turns up.
    void Build(const std::uint8_t *Lengths, int Size)
    {
        Count.fill(0);
        for (int i = 0; i < Size; ++i)
            ++Count[Lengths[i]];
        Count[0] = 0;
        int left = 1;
        for (int len = 1; len <= kMaxCodeBits; ++len) {
            // Codes of this length still free; each further bit doubles them. Two codes of length
            // 1 leave 0, so one more of length 2 gives -1.
            left = left * 2 - Count[len];
            if (left < 0)
                Invalid("over-subscribed code");
        }
        // First slot in Symbol for each length. Lengths {2, 1, 2} give offsets 0 and 1 for lengths
        // 1 and 2, and Symbol becomes {1, 0, 2}. The extra element takes the write at len + 1 when
        // len is 15.
        std::array<std::uint16_t, kMaxCodeBits + 2> offset{};
        for (int len = 1; len <= kMaxCodeBits; ++len)
            offset[len + 1] = static_cast<std::uint16_t>(offset[len] + Count[len]);
        for (int i = 0; i < Size; ++i)
            if (Lengths[i])
                Symbol[offset[Lengths[i]]++] = static_cast<std::uint16_t>(i);
    }
};

// Thrown inside the decoder when the input ends within a unit (a block header, or a symbol with
// its extra bits); the unit is read again from its start once more input has come.
struct TNeedInput
{
};

// A state machine in which each pass of Decode's loop handles one unit: a block header, a symbol,
// or a run of copying. Headers lead to sStored or sCodes, a match goes through sCopy and back to
// sCodes, and EndBlock picks the next header or sDone. Everything needed to resume is in the
// members, so a block or match may span many calls.
class TDeflate64Decoder : public TDecoder
{
public:
    TDeflate64Decoder()
        : FWindow(kWindowMask + 1)
    {}

    void SetInput(const unsigned char *In, std::size_t Size) override
    {
        // Only the few bytes of an unfinished unit are left over from the last block.
        FIn.erase(FIn.begin(), FIn.begin() + static_cast<std::ptrdiff_t>(FPos));
        FPos = 0;
        FIn.insert(FIn.end(), In, In + Size);
    }

    TStatus Decode(unsigned char *Out, std::size_t OutSize, std::size_t &Produced) override
    {
        Produced = 0;
        FOut = Out;
        FProduced = &Produced;
        while (Produced < OutSize) {
            // Only the reader's position is saved. That suffices because each unit does all reads
            // that can run out of input before it changes other state or puts out a byte; new code
            // in a unit must keep that order.
            const std::size_t pos = FPos;
            const std::uint32_t bitBuffer = FBitBuffer;
            const int bitCount = FBitCount;
            try {
                switch (FState) {
                case sDone:
                    return dsEnd;
                case sHeader:
                    ReadBlockHeader();
                    break;
                case sStored:
                    CopyStored(OutSize);
                    break;
                case sCodes:
                    ReadSymbol();
                    break;
                case sCopy:
                    CopyMatch(OutSize);
                    break;
                }
            } catch (const TNeedInput &) {
                FPos = pos;
                FBitBuffer = bitBuffer;
                FBitCount = bitCount;
                return dsNeedInput;
            }
        }
        // Out is full. The end-of-block code after the last byte is still unread, so a stream that
        // exactly fills Out reports dsMore here and its end on a later call.
        return FState == sDone ? dsEnd : dsMore;
    }

    // The bit reader takes a byte only when it needs its bits, so the bytes not taken are whole.
    std::size_t PendingInput() const override { return FIn.size() - FPos; }

private:
    enum TState { sHeader, sStored, sCodes, sCopy, sDone };

    // Takes bits from the low end. Fewer than Count (at most 16) are held when a byte is added, so
    // the buffer never exceeds 23 bits. A Count of 0 returns 0 without reading.
    unsigned Bits(int Count)
    {
        while (FBitCount < Count) {
            if (FPos == FIn.size())
                throw TNeedInput();
            FBitBuffer |= static_cast<std::uint32_t>(FIn[FPos++]) << FBitCount;
            FBitCount += 8;
        }
        const unsigned value = FBitBuffer & ((1u << Count) - 1);
        FBitBuffer >>= Count;
        FBitCount -= Count;
        return value;
    }

    // Huffman codes are packed starting with their most significant bit.
    int DecodeSymbol(const THuffman &Code)
    {
        // first is the lowest code of the current length and index its place in Symbol. With
        // lengths {2, 1, 2}, bits 1, 0: at length 1 code 1 is past the single code, so index
        // becomes 1 and first 2; at length 2 code is 2, giving Symbol[1], symbol 0.
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kMaxCodeBits; ++len) {
            code |= static_cast<int>(Bits(1));
            const int count = Code.Count[len];
            if (code - count < first)
                return Code.Symbol[index + (code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        Invalid("no such code");
    }

    void Put(unsigned char Byte)
    {
        // Both literals and copies pass through here, which keeps the output, the window and
        // FTotal in step.
        FOut[(*FProduced)++] = Byte;
        FWindow[FWindowPos++ & kWindowMask] = Byte;
        ++FTotal;
    }

    void EndBlock() { FState = FFinal ? sDone : sHeader; }

    void ReadBlockHeader()
    {
        const bool final = Bits(1) != 0;
        const unsigned type = Bits(2);
        if (type == 0) {
            // Stored: the rest of the current byte goes, then the length and its complement.
            // Bits never holds a whole unread byte, so dropping its bits aligns the input.
            FBitBuffer = 0;
            FBitCount = 0;
            const unsigned length = Bits(16);
            if (Bits(16) != (~length & 0xFFFF))
                Invalid("stored block length does not match its complement");
            FStoredLeft = length;
            FState = sStored;
        } else if (type == 1) {
            // The fixed code. Symbols 286 and 287 get lengths only to complete it; ReadSymbol
            // refuses them.
            std::uint8_t lengths[288 + 32];
            std::fill_n(lengths, 144, 8);
            std::fill_n(lengths + 144, 112, 9);
            std::fill_n(lengths + 256, 24, 7);
            std::fill_n(lengths + 280, 8, 8);
            std::fill_n(lengths + 288, 32, 5);
            FLengths.Build(lengths, 288);
            FDistances.Build(lengths + 288, 32);
            FState = sCodes;
        } else if (type == 2) {
            ReadDynamicTables();
            FState = sCodes;
        } else {
            Invalid("invalid block type");
        }
        FFinal = final;
    }

    void ReadDynamicTables()
    {
        const int literals = static_cast<int>(Bits(5)) + 257;
        const int distances = static_cast<int>(Bits(5)) + 1;
        const int codeLengths = static_cast<int>(Bits(4)) + 4;
        // Keeps the two length lists within the array; distances cannot exceed 32.
        if (literals > 286)
            Invalid("too many length or distance symbols");
        std::uint8_t lengths[286 + 32] = {};
        for (int i = 0; i < codeLengths; ++i)
            lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(Bits(3));
        THuffman lengthCode;
        lengthCode.Build(lengths, 19);
        std::fill_n(lengths, 19, 0);
        const int total = literals + distances;
        // Literal and distance lengths form one sequence, so a repeat may run across the boundary
        // between them.
        for (int i = 0; i < total;) {
            const int symbol = DecodeSymbol(lengthCode);
            if (symbol < 16) {
                lengths[i++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t value = 0;
            int repeat = 0;
            // 16 repeats the previous length 3 to 6 times; 17 writes 3 to 10 zeros and 18 writes
            // 11 to 138.
            if (symbol == 16) {
                if (i == 0)
                    Invalid("repeated length with no first length");
                value = lengths[i - 1];
                repeat = 3 + static_cast<int>(Bits(2));
            } else if (symbol == 17) {
                repeat = 3 + static_cast<int>(Bits(3));
            } else {
                repeat = 11 + static_cast<int>(Bits(7));
            }
            if (i + repeat > total)
                Invalid("too many lengths");
            std::fill_n(lengths + i, repeat, value);
            i += repeat;
        }
        // Without a code for 256 the block could never end.
        if (lengths[256] == 0)
            Invalid("missing end-of-block code");
        // Built only after the last read, so running out of input leaves the members untouched.
        FLengths.Build(lengths, literals);
        FDistances.Build(lengths + literals, distances);
    }

    void ReadSymbol()
    {
        int symbol = DecodeSymbol(FLengths);
        if (symbol < 256) {
            Put(static_cast<unsigned char>(symbol));
            return;
        }
        if (symbol == 256) {
            EndBlock();
            return;
        }
        symbol -= 257;
        if (symbol >= 29)
            Invalid("invalid literal/length code");
        const unsigned length = kLengthBase[symbol] + Bits(kLengthExtra[symbol]);
        const int distanceSymbol = DecodeSymbol(FDistances);
        if (distanceSymbol >= 32)
            Invalid("invalid distance code");
        const unsigned distance =
            kDistanceBase[distanceSymbol] + Bits(kDistanceExtra[distanceSymbol]);
        // FTotal counts from the start of the stream, across blocks, so a match may reach into an
        // earlier block but not before the first byte.
        if (distance > FTotal)
            Invalid("invalid distance too far back");
        FCopyLeft = length;
        FCopyDistance = distance;
        FState = sCopy;
    }

    void CopyMatch(std::size_t OutSize)
    {
        // Byte by byte, because a match may overlap its own output: distance 1 with length 5
        // repeats the last byte five times. At distance 65536 the slot read is the one Put then
        // overwrites.
        while (FCopyLeft > 0 && *FProduced < OutSize) {
            Put(FWindow[(FWindowPos - FCopyDistance) & kWindowMask]);
            --FCopyLeft;
        }
        if (FCopyLeft == 0)
            FState = sCodes;
    }

    void CopyStored(std::size_t OutSize)
    {
        // Tested before the input, so a finished or empty block ends without asking for more
        // bytes.
        if (FStoredLeft == 0) {
            EndBlock();
            return;
        }
        if (FPos == FIn.size())
            throw TNeedInput();
        std::size_t n = std::min({FStoredLeft, FIn.size() - FPos, OutSize - *FProduced});
        FStoredLeft -= n;
        while (n-- > 0)
            Put(FIn[FPos++]);
    }

    std::vector<unsigned char> FIn;
    std::size_t FPos = 0;
    std::uint32_t FBitBuffer = 0;
    int FBitCount = 0;

    std::vector<unsigned char> FWindow;
    std::uint32_t FWindowPos = 0;
    std::uint64_t FTotal = 0;

    TState FState = sHeader;
    bool FFinal = false;
    THuffman FLengths, FDistances;
    std::size_t FStoredLeft = 0;
    unsigned FCopyLeft = 0;
    unsigned FCopyDistance = 0;

    // Both point at the caller's arguments and are set anew by each Decode.
    unsigned char *FOut = nullptr;
    std::size_t *FProduced = nullptr;
};

} // namespace

std::unique_ptr<TDecoder> NewDeflate64Decoder()
{
    return std::make_unique<TDeflate64Decoder>();
}
