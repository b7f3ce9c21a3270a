#include "engine/codecs/FastInflater.h"

#ifdef VELARC_HAVE_ISAL

#include "engine/codecs/DeflateCheck.h"
#include "engine/runtime/VectorState.h"

#include <algorithm>
#include <cstring>
#include <isa-l/igzip_lib.h>

// ISA-L inflates several times faster than zlib but judges damaged data its own way: it takes
// code sets that are incomplete, so that a stream zlib refuses at a block's header may inflate
// without a word, and it may call a stream broken where zlib, having fewer bits to go on, still
// waits for more. zlib's judgement is the program's, so ISA-L inflates only what zlib would take
// as it stands:
// - every block's header is checked first by zlib's rules (CheckBlockHeader), and a header that
//   zlib refuses, or takes with a code that has gaps, stops ISA-L;
// - to see every header, each block is passed to ISA-L marked as the last one, so it stops at
//   the block's end; the mark is set on the header's first bit as ISA-L holds it, and the stream
//   then resumes at the next block with the last 32 KiB of output as its history;
// - any error from ISA-L stops it too.
// With well-formed headers the two libraries make the same bytes from the same bits: the block
// bodies left are symbols both read alike (ISA-L refuses the length and distance symbols zlib
// refuses, and distances back past the start). A stop is irDoubt, on which the caller inflates
// the stream again with zlib from its start; data that end before their stream does are handed
// to zlib the same way by the caller.
// ISA-L picks its code for the processor when it starts and keeps a plain C version for any
// processor, so nothing here depends on the processor.

namespace {

constexpr std::size_t kWindow = 32768;
// Longer than any dynamic header (3 + 14 + 19 * 3 + 316 * 14 bits), so data that end within a
// header never hold this many bytes.
constexpr std::size_t kLongestHeader = 1024;

} // namespace

struct TFastInflater::TState
{
    inflate_state Isal;
    // The next bits of the stream begin a block whose header is not checked yet; HeaderTaken
    // once its first bits are held apart (HeaderBits) with the bytes come since (HeaderBytes).
    bool AtBlockStart = true;
    bool HeaderTaken = false;
    bool LastBlock = false;
    bool Ended = false;
    std::uint64_t HeaderBits = 0;
    int HeaderBitCount = 0;
    std::vector<unsigned char> HeaderBytes;
    std::vector<unsigned char> Scratch;
    // The latest output, at most twice the window, of which the last kWindow bytes count.
    unsigned char History[2 * kWindow];
    std::size_t HistoryLength = 0;

    void Remember(const unsigned char *Data, std::size_t Size)
    {
        if (Size >= kWindow) {
            std::memcpy(History, Data + Size - kWindow, kWindow);
            HistoryLength = kWindow;
            return;
        }
        if (HistoryLength + Size > sizeof(History)) {
            std::memmove(History, History + HistoryLength - kWindow, kWindow);
            HistoryLength = kWindow;
        }
        std::memcpy(History + HistoryLength, Data, Size);
        HistoryLength += Size;
    }

    TBlockHeaderVerdict CheckHeader()
    {
        inflate_state &isal = Isal;
        const std::size_t fresh = std::min<std::size_t>(isal.avail_in, kLongestHeader);
        if (HeaderBytes.empty())
            return CheckBlockHeader(HeaderBits, HeaderBitCount, isal.next_in, fresh);
        Scratch.assign(HeaderBytes.begin(), HeaderBytes.end());
        Scratch.insert(Scratch.end(), isal.next_in, isal.next_in + fresh);
        return CheckBlockHeader(HeaderBits, HeaderBitCount, Scratch.data(), Scratch.size());
    }
};

TFastInflater::TFastInflater()
    : FState(std::make_unique<TState>())
{
    isal_inflate_init(&FState->Isal);
    FState->Isal.crc_flag = ISAL_DEFLATE;
}

TFastInflater::~TFastInflater() = default;

bool TFastInflater::Available()
{
    return true;
}

void TFastInflater::Reset()
{
    TState &s = *FState;
    isal_inflate_reset(&s.Isal);
    s.Isal.next_in = nullptr;
    s.Isal.avail_in = 0;
    s.AtBlockStart = true;
    s.HeaderTaken = false;
    s.LastBlock = false;
    s.Ended = false;
    s.HeaderBytes.clear();
    s.HistoryLength = 0;
}

void TFastInflater::SetInput(const unsigned char *In, std::size_t Size)
{
    FState->Isal.next_in = const_cast<std::uint8_t *>(In);
    FState->Isal.avail_in = static_cast<std::uint32_t>(Size);
}

std::size_t TFastInflater::PendingInput() const
{
    const inflate_state &isal = FState->Isal;
    // While the stream goes on, the bits ISA-L holds are taken; at its end, the whole bytes
    // among them follow the stream.
    if (FState->Ended && isal.read_in_length > 0)
        return isal.avail_in + static_cast<std::size_t>(isal.read_in_length / 8);
    return isal.avail_in;
}

TFastInflater::TResult TFastInflater::Inflate(unsigned char *Out, std::size_t OutSize,
                                              std::size_t &Produced)
{
    TState &s = *FState;
    inflate_state &isal = s.Isal;
    Produced = 0;
    if (s.Ended)
        return irEnd;
    // A doubt gives out nothing of the call: ISA-L may have written bytes past the point where
    // zlib stops.
    const auto doubt = [&] {
        Produced = 0;
        return irDoubt;
    };
    for (;;) {
        if (s.AtBlockStart) {
            if (!s.HeaderTaken) {
                if (isal.read_in_length == 0) {
                    if (isal.avail_in == 0)
                        return irMore;
                    isal.read_in = *isal.next_in++;
                    --isal.avail_in;
                    isal.read_in_length = 8;
                }
                s.HeaderBits = isal.read_in;
                s.HeaderBitCount = isal.read_in_length;
                s.HeaderBytes.clear();
                s.LastBlock = (isal.read_in & 1) != 0;
                isal.read_in |= 1; // ISA-L stops at this block's end
                s.HeaderTaken = true;
            }
            switch (s.CheckHeader()) {
            case bhSound:
                s.AtBlockStart = false;
                s.HeaderTaken = false;
                break;
            case bhMoreData:
                if (isal.avail_in >= kLongestHeader)
                    return doubt();
                s.HeaderBytes.insert(s.HeaderBytes.end(), isal.next_in,
                                     isal.next_in + isal.avail_in);
                break;
            case bhDoubtful:
                return doubt();
            }
        }
        isal.next_out = Out + Produced;
        isal.avail_out = static_cast<std::uint32_t>(OutSize - Produced);
        const int rc = isal_inflate(&isal);
        ClearUpperVectorState(); // ISA-L's vector code may leave it in use, as for CRC-32
        const std::size_t made = OutSize - Produced - isal.avail_out;
        s.Remember(Out + Produced, made);
        Produced += made;
        if (rc < 0)
            return doubt();
        if (s.AtBlockStart) {
            // Still within a header that is not checked whole: ISA-L cannot have read past it.
            if (isal.block_state != ISAL_BLOCK_NEW_HDR && isal.block_state != ISAL_BLOCK_HDR)
                return doubt();
            return irMore;
        }
        if (isal.block_state != ISAL_BLOCK_FINISH)
            return irMore; // the output is full, or more input is needed
        if (s.LastBlock) {
            s.Ended = true;
            return irEnd;
        }
        // On to the next block, with the window the stream has made so far as its history.
        const std::size_t kept = std::min(s.HistoryLength, kWindow);
        std::memcpy(isal.tmp_out_buffer, s.History + s.HistoryLength - kept, kept);
        isal.tmp_out_valid = static_cast<std::int32_t>(kept);
        isal.tmp_out_processed = static_cast<std::int32_t>(kept);
        isal.total_out = static_cast<std::uint32_t>(kept);
        isal.block_state = ISAL_BLOCK_NEW_HDR;
        isal.bfinal = 0;
        s.AtBlockStart = true;
        if (Produced == OutSize)
            return irMore;
    }
}

#else

struct TFastInflater::TState
{
};

TFastInflater::TFastInflater() = default;
TFastInflater::~TFastInflater() = default;

bool TFastInflater::Available()
{
    return false;
}

void TFastInflater::Reset() {}

void TFastInflater::SetInput(const unsigned char *, std::size_t) {}

std::size_t TFastInflater::PendingInput() const
{
    return 0;
}

TFastInflater::TResult TFastInflater::Inflate(unsigned char *, std::size_t, std::size_t &Produced)
{
    Produced = 0;
    return irDoubt;
}

#endif
