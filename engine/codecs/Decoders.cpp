#include "engine/codecs/Decoders.h"

#include "engine/format/Methods.h"
#include "engine/format/Records.h"

#include <algorithm>
#include <bzlib.h>
#include <cmath>
#include <cstdlib>
#include <lzma.h>
#include <zstd.h>

namespace {

// LZMA and XZ data name the dictionary their decoder allocates; a claim beyond this is refused
// rather than allocated (xz -9 and 7-Zip's ultra level need 64 MiB).
constexpr std::uint64_t kLzmaMemoryLimit = 256ull << 20;
// Zstandard frames name their window as a power of two; 2^27 is the library's own default bound.
constexpr int kZstdWindowLogMax = 27;

class TBzip2Decoder : public TDecoder
{
public:
    TBzip2Decoder()
    {
        if (BZ2_bzDecompressInit(&FStream, 0, 0) != BZ_OK)
            throw EZipError(ecDecompressorInit);
    }
    ~TBzip2Decoder() override { BZ2_bzDecompressEnd(&FStream); }

    void SetInput(const unsigned char *In, std::size_t Size) override
    {
        FStream.next_in = reinterpret_cast<char *>(const_cast<unsigned char *>(In));
        FStream.avail_in = static_cast<unsigned>(Size);
    }

    TStatus Decode(unsigned char *Out, std::size_t OutSize, std::size_t &Produced) override
    {
        FStream.next_out = reinterpret_cast<char *>(Out);
        FStream.avail_out = static_cast<unsigned>(OutSize);
        const int rc = BZ2_bzDecompress(&FStream);
        Produced = OutSize - FStream.avail_out;
        switch (rc) {
        case BZ_STREAM_END:
            return dsEnd;
        case BZ_OK:
            return FStream.avail_out == 0 ? dsMore : dsNeedInput;
        case BZ_MEM_ERROR:
            throw EZipError(ecDecompressOutOfMemory);
        default:
            throw EZipError({.Code = ecInvalidCompressedData, .Detail = "bad bzip2 stream"});
        }
    }

    std::size_t PendingInput() const override { return FStream.avail_in; }

private:
    bz_stream FStream{};
};

// liblzma for both LZMA forms: the raw LZMA1 stream behind the ZIP header, and XZ streams.
class TLzmaDecoderBase : public TDecoder
{
public:
    ~TLzmaDecoderBase() override { lzma_end(&FStream); }

    void SetInput(const unsigned char *In, std::size_t Size) override
    {
        FStream.next_in = In;
        FStream.avail_in = Size;
    }

    std::size_t PendingInput() const override { return FStream.avail_in; }

protected:
    TStatus Run(unsigned char *Out, std::size_t OutSize, std::size_t &Produced)
    {
        FStream.next_out = Out;
        FStream.avail_out = OutSize;
        const lzma_ret rc = lzma_code(&FStream, LZMA_RUN);
        Produced = OutSize - FStream.avail_out;
        switch (rc) {
        case LZMA_STREAM_END:
            return dsEnd;
        case LZMA_OK:
        case LZMA_BUF_ERROR:
            return FStream.avail_out == 0 ? dsMore : dsNeedInput;
        case LZMA_MEM_ERROR:
            throw EZipError(ecDecompressOutOfMemory);
        case LZMA_MEMLIMIT_ERROR:
            throw EZipError(ecDictionaryTooLarge);
        default:
            throw EZipError({.Code = ecInvalidCompressedData, .Detail = "bad LZMA stream"});
        }
    }

    lzma_stream FStream = LZMA_STREAM_INIT;
};

class TXzDecoder : public TLzmaDecoderBase
{
public:
    TXzDecoder()
    {
        if (lzma_stream_decoder(&FStream, kLzmaMemoryLimit, 0) != LZMA_OK)
            throw EZipError(ecDecompressorInit);
    }
    TStatus Decode(unsigned char *Out, std::size_t OutSize, std::size_t &Produced) override
    {
        return Run(Out, OutSize, Produced);
    }
};

// The ZIP form of LZMA puts four bytes in front of the raw stream (the encoder's version, two
// bytes, and the size of the properties that follow, two bytes little-endian), then the five
// property bytes. With flag bit 1 an end marker closes the stream and must be there; without it
// the stream may also end with the data, having made the claimed size. (liblzma's decoder for a
// known size refuses, in 5.4, a marker met with few bytes of input left: the size is not given.)
class TZipLzmaDecoder : public TLzmaDecoderBase
{
public:
    TZipLzmaDecoder(std::uint64_t ClaimedSize, bool EndMarker)
        : FClaimedSize(ClaimedSize)
        , FEndMarker(EndMarker)
    {}

    void SetInput(const unsigned char *In, std::size_t Size) override
    {
        if (FStarted) {
            TLzmaDecoderBase::SetInput(In, Size);
            return;
        }
        const std::size_t take = std::min(Size, kHeaderSize - FHeaderFill);
        std::copy_n(In, take, FHeader + FHeaderFill);
        FHeaderFill += take;
        if (FHeaderFill == kHeaderSize)
            Start();
        TLzmaDecoderBase::SetInput(In + take, Size - take);
    }

    TStatus Decode(unsigned char *Out, std::size_t OutSize, std::size_t &Produced) override
    {
        if (!FStarted) {
            Produced = 0;
            return dsNeedInput;
        }
        return Run(Out, OutSize, Produced);
    }

    bool EndsWithTheData() const override { return !FEndMarker; }

private:
    static constexpr std::size_t kHeaderSize = 4 + 5;

    void Start()
    {
        if (FHeader[2] != 5 || FHeader[3] != 0)
            throw EZipError({.Code = ecInvalidCompressedData, .Detail = "bad LZMA properties"});
        lzma_filter filter{LZMA_FILTER_LZMA1, nullptr};
        if (lzma_properties_decode(&filter, nullptr, FHeader + 4, 5) != LZMA_OK)
            throw EZipError({.Code = ecInvalidCompressedData, .Detail = "bad LZMA properties"});
        // liblzma allocated the options with malloc; they are not needed once the decoder runs.
        const std::unique_ptr<void, void (*)(void *)> owner(filter.options, std::free);
        // No match reaches back further than the output so far, so a dictionary beyond the
        // claimed size is never needed: a stream cannot make us allocate what it asks for.
        auto *options = static_cast<lzma_options_lzma *>(filter.options);
        const std::uint64_t cap = std::max<std::uint64_t>(FClaimedSize, LZMA_DICT_SIZE_MIN);
        const std::uint64_t dictionary = std::min<std::uint64_t>(options->dict_size, cap);
        if (dictionary > kLzmaMemoryLimit)
            throw EZipError(ecDictionaryTooLarge);
        options->dict_size = static_cast<std::uint32_t>(dictionary);
        const lzma_filter filters[] = {filter, {LZMA_VLI_UNKNOWN, nullptr}};
        const lzma_ret rc = lzma_raw_decoder(&FStream, filters);
        if (rc == LZMA_MEM_ERROR)
            throw EZipError(ecDecompressOutOfMemory);
        if (rc != LZMA_OK)
            throw EZipError({.Code = ecInvalidCompressedData, .Detail = "bad LZMA properties"});
        FStarted = true;
    }

    std::uint64_t FClaimedSize;
    bool FEndMarker;
    unsigned char FHeader[kHeaderSize] = {};
    std::size_t FHeaderFill = 0;
    bool FStarted = false;
};

class TZstdDecoder : public TDecoder
{
public:
    TZstdDecoder()
        : FContext(ZSTD_createDCtx())
    {
        if (!FContext
            || ZSTD_isError(
                ZSTD_DCtx_setParameter(FContext, ZSTD_d_windowLogMax, kZstdWindowLogMax)))
            throw EZipError(ecDecompressorInit);
    }
    ~TZstdDecoder() override { ZSTD_freeDCtx(FContext); }

    void SetInput(const unsigned char *In, std::size_t Size) override { FIn = {In, Size, 0}; }

    TStatus Decode(unsigned char *Out, std::size_t OutSize, std::size_t &Produced) override
    {
        ZSTD_outBuffer out{Out, OutSize, 0};
        const std::size_t rc = ZSTD_decompressStream(FContext, &out, &FIn);
        Produced = out.pos;
        if (ZSTD_isError(rc))
            throw EZipError({.Code = ecInvalidCompressedData, .Detail = ZSTD_getErrorName(rc)});
        if (rc == 0)
            return dsEnd;
        if (out.pos == out.size)
            return dsMore;
        return FIn.pos == FIn.size ? dsNeedInput : dsMore;
    }

    std::size_t PendingInput() const override { return FIn.size - FIn.pos; }
    bool Concatenates() const override { return true; }

private:
    ZSTD_DCtx *FContext;
    ZSTD_inBuffer FIn{nullptr, 0, 0};
};

} // namespace

std::unique_ptr<TDecoder> NewDecoder(std::uint16_t Method, std::uint64_t ClaimedSize,
                                     std::uint16_t Flags)
{
    switch (Method) {
    case 9:
        return NewDeflate64Decoder();
    case 12:
        return std::make_unique<TBzip2Decoder>();
    case 14:
        return std::make_unique<TZipLzmaDecoder>(ClaimedSize, (Flags & 2) != 0);
    case 93:
        return std::make_unique<TZstdDecoder>();
    case 95:
        return std::make_unique<TXzDecoder>();
    default:
        return nullptr;
    }
}

bool IsSupportedMethod(std::uint16_t Method)
{
    switch (Method) {
    case 0:
    case 8:
    case 9:
    case 12:
    case 14:
    case 93:
    case 95:
        return true;
    default:
        return false;
    }
}

std::string CompressionMethodName(std::uint16_t Method)
{
    switch (Method) {
    case 0:
        return "Stored";
    case 1:
        return "Shrink";
    case 2:
    case 3:
    case 4:
    case 5:
        return "Reduce";
    case 6:
        return "Implode";
    case 7:
        return "Tokenize";
    case 8:
        return "Deflate";
    case 9:
        return "Deflate64";
    case 10:
        return "PKWARE DCL Implode";
    case 12:
        return "BZip2";
    case 14:
        return "LZMA";
    case 16:
        return "IBM CMPSC";
    case 18:
        return "IBM TERSE";
    case 19:
        return "IBM LZ77";
    case 20:
    case 93:
        return "Zstandard";
    case 94:
        return "MP3";
    case 95:
        return "XZ";
    case 96:
        return "JPEG";
    case 97:
        return "WavPack";
    case 98:
        return "PPMd";
    case 99:
        return "AES";
    default:
        return "Method " + std::to_string(Method);
    }
}

int CompressionRatio(std::uint64_t Size, std::uint64_t Packed)
{
    if (Size == 0)
        return 0;
    return static_cast<int>(
        std::llround((1.0 - static_cast<double>(Packed) / static_cast<double>(Size)) * 100.0));
}
