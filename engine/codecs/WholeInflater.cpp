#include "engine/codecs/WholeInflater.h"

#include "engine/codecs/DeflateCheck.h"
#include "engine/codecs/FastInflater.h"
#include "engine/format/Records.h"

#include <libdeflate.h>

namespace {

// Room past the output's end: libdeflate's fast loop writes whole words and runs only while a
// longest match still fits, so with no room it finishes every stream in its slow loop.
constexpr std::size_t kSlack = 4096;
// Streams of more blocks than one go to ISA-L from this length on: below it, zlib's start costs
// less than ISA-L's.
constexpr std::size_t kFastFrom = 4096;

} // namespace

TWholeInflater::TWholeInflater()
    : FDecompressor(libdeflate_alloc_decompressor())
{
    if (!FDecompressor)
        throw EZipError(ecDecompressorInit);
}

TWholeInflater::~TWholeInflater()
{
    libdeflate_free_decompressor(FDecompressor);
}

void TWholeInflater::Reserve(std::size_t Total)
{
    if (Total + kSlack <= FCapacity)
        return;
    FOut.reset(); // the old buffer goes before the new one is taken
    FCapacity = 0;
    FOut.reset(new unsigned char[Total + kSlack]);
    FCapacity = Total + kSlack;
}

bool TWholeInflater::Inflate(const unsigned char *Data, std::size_t Length, std::size_t Total,
                             std::size_t &Taken)
{
    const TDeflateVerdict verdict = CheckFirstBlock(Data, Length);
    if (verdict == dvRefused)
        return false;
    Reserve(Total);
    std::size_t taken = 0, made = 0;
    if (verdict == dvOneBlock) {
        if (libdeflate_deflate_decompress_ex(FDecompressor, Data, Length, FOut.get(), FCapacity,
                                             &taken, &made)
            != LIBDEFLATE_SUCCESS)
            return false;
    } else if (Length >= kFastFrom && TFastInflater::Available()
               && InflateFast(Data, Length, taken, made)) {
        // ISA-L reached the stream's end, every block judged as zlib judges it.
    } else {
        // The room past Total lets a stream that makes more show it.
        FZlib.Reset();
        FZlib.SetInput(Data, Length);
        try {
            if (FZlib.Inflate(FOut.get(), FCapacity, made) != TInflater::irEnd)
                return false;
        } catch (const EZipError &) {
            return false; // the caller's own inflating reports what is wrong
        }
        taken = Length - FZlib.PendingInput();
    }
    if (made != Total)
        return false;
    Taken = taken;
    return true;
}

bool TWholeInflater::InflateFast(const unsigned char *Data, std::size_t Length, std::size_t &Taken,
                                 std::size_t &Made)
{
    if (!FFast)
        FFast = std::make_unique<TFastInflater>();
    FFast->Reset();
    FFast->SetInput(Data, Length);
    std::size_t made = 0;
    for (;;) {
        std::size_t produced = 0;
        const TFastInflater::TResult result =
            FFast->Inflate(FOut.get() + made, FCapacity - made, produced);
        made += produced;
        if (result == TFastInflater::irEnd) {
            Taken = Length - FFast->PendingInput();
            Made = made;
            return true;
        }
        // A doubt, data that end early or more output than there is room for: zlib reads the
        // stream again and its answer stands.
        if (result == TFastInflater::irDoubt || produced == 0)
            return false;
    }
}
