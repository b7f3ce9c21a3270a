#include "engine/codecs/WholeInflater.h"

#include "engine/format/Records.h"

#include <libdeflate.h>

namespace {

// Room past the output's end: libdeflate's fast loop writes whole words and runs only while a
// longest match still fits, so with no room it finishes every stream in its slow loop.
constexpr std::size_t kSlack = 4096;

} // namespace

TWholeInflater::TWholeInflater()
    : FFixed(libdeflate_alloc_decompressor())
    , FDynamic(libdeflate_alloc_decompressor())
{
    if (!FFixed || !FDynamic) {
        libdeflate_free_decompressor(FFixed);
        libdeflate_free_decompressor(FDynamic);
        throw EZipError(ecDecompressorInit);
    }
}

TWholeInflater::~TWholeInflater()
{
    libdeflate_free_decompressor(FFixed);
    libdeflate_free_decompressor(FDynamic);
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
    Reserve(Total);
    // The block type sits in bits 1 and 2 of the first byte; 1 is the fixed codes.
    const bool fixed = Length > 0 && ((Data[0] >> 1) & 3) == 1;
    std::size_t taken = 0, made = 0;
    const libdeflate_result result = libdeflate_deflate_decompress_ex(
        fixed ? FFixed : FDynamic, Data, Length, FOut.get(), FCapacity, &taken, &made);
    if (result != LIBDEFLATE_SUCCESS || made != Total)
        return false;
    Taken = taken;
    return true;
}
