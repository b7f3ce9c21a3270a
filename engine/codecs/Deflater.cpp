/*
 * Compresses data into raw deflate in three ways: through a zlib stream that TDeflater keeps
 * between calls, through libdeflate for a whole buffer, and through a short-lived zlib stream for
 * one piece of a larger one. With TDeflater, Start comes first, then SetInput and Deflate take
 * turns until Deflate returns true. Failures of either library come out as EZipError.
 */
#include "engine/codecs/Deflater.h"

#include <libdeflate.h>
#include <map>
#include <memory>

int DeflateLevel(TZipCompressionType Type)
{
    switch (Type) {
    case ctMaximum:
        return 9;
    case ctFast:
    case ctSuperFast:
        return 1;
    case ctNone:
        return 0;
    default:
        return Z_DEFAULT_COMPRESSION;
    }
}

TDeflater::~TDeflater()
{
    Drop();
}

void TDeflater::Drop()
{
    if (FReady)
        deflateEnd(&FStream);
    // Cleared so that the destructor or a later Start does not end the same stream twice.
    FReady = false;
}

void TDeflater::Start(int Level)
{
    if (FReady && FLevel == Level) {
        deflateReset(&FStream);
        return;
    }
    // The old state must be freed before FStream is overwritten, or its memory would leak.
    Drop();
    FStream = z_stream{};
    // The archive holds raw deflate data, without the zlib header and Adler-32.
    if (deflateInit2(&FStream, Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EZipError(ecCannotStartDeflating);
    // Set only once zlib has accepted the stream, so after a failed start Drop has nothing to end.
    FReady = true;
    FLevel = Level;
}

std::uint64_t TDeflater::Bound(std::uint64_t Size)
{
    return deflateBound(&FStream, static_cast<uLong>(Size));
}

void TDeflater::SetInput(const unsigned char *In, std::size_t Size)
{
    FStream.next_in = const_cast<Bytef *>(In);
    FStream.avail_in = static_cast<uInt>(Size);
}

bool TDeflater::Deflate(unsigned char *Out, std::size_t OutSize, bool Finish, std::size_t &Produced)
{
    FStream.next_out = Out;
    FStream.avail_out = static_cast<uInt>(OutSize);
    const int rc = deflate(&FStream, Finish ? Z_FINISH : Z_NO_FLUSH);
    // Z_BUF_ERROR only means no progress was possible, so the stream stays usable once more input
    // or room is given.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        Drop();
        throw EZipError(ecDeflateFailed);
    }
    Produced = OutSize - FStream.avail_out;
    return rc == Z_STREAM_END;
}

namespace {

int LibdeflateLevel(int ZlibLevel)
{
    // Z_DEFAULT_COMPRESSION is -1, which the last return would otherwise pass on unchanged.
    if (ZlibLevel == Z_DEFAULT_COMPRESSION)
        return 6;
    if (ZlibLevel >= 9)
        return 8;
    return ZlibLevel;
}

struct TFreeCompressor
{
    void operator()(libdeflate_compressor *Compressor) const
    {
        libdeflate_free_compressor(Compressor);
    }
};

// A compressor per level and thread: allocating one costs more than compressing a small file.
libdeflate_compressor *CompressorFor(int Level)
{
    thread_local std::map<int, std::unique_ptr<libdeflate_compressor, TFreeCompressor>> made;
    auto &compressor = made[Level];
    if (!compressor)
        compressor.reset(libdeflate_alloc_compressor(Level));
    // A failed allocation leaves an empty entry, so the next call at this level tries again.
    if (!compressor)
        throw EZipError(ecCannotStartDeflating);
    return compressor.get();
}

} // namespace

std::string DeflateWhole(int Level, std::string_view Input)
{
    libdeflate_compressor *compressor = CompressorFor(LibdeflateLevel(Level));
    std::string out(libdeflate_deflate_compress_bound(compressor, Input.size()), '\0');
    const std::size_t made =
        libdeflate_deflate_compress(compressor, Input.data(), Input.size(), out.data(), out.size());
    // Even empty input deflates to some bytes, so 0 can only mean that the output did not fit.
    if (made == 0)
        throw EZipError(ecCannotDeflate);
    out.resize(made);
    return out;
}

std::string DeflateChunk(int Level, std::string_view Dictionary, std::string_view Input, bool Last)
{
    z_stream stream{};
    if (deflateInit2(&stream, Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EZipError(ecCannotStartDeflating);
    // Frees the zlib state on every way out, the throws below included.
    struct TEnd
    {
        z_stream &Stream;
        ~TEnd() { deflateEnd(&Stream); }
    } end{stream};
    if (!Dictionary.empty()
        && deflateSetDictionary(&stream, reinterpret_cast<const Bytef *>(Dictionary.data()),
                                static_cast<uInt>(Dictionary.size()))
               != Z_OK)
        throw EZipError(ecCannotStartDeflating);
    // The bound of one call, plus room for the flush marker.
    std::string out(deflateBound(&stream, static_cast<uLong>(Input.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Input.data()));
    stream.avail_in = static_cast<uInt>(Input.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int flush = Last ? Z_FINISH : Z_SYNC_FLUSH;
    int result = Z_OK;
    // Z_OK with no room left may mean output is still pending, so the buffer doubles, say from 100
    // to 200 bytes, and writing goes on at offset 100. The pointer is taken anew because resize
    // may move the data.
    while ((result = deflate(&stream, flush)) == Z_OK && stream.avail_out == 0) {
        const std::size_t had = out.size();
        out.resize(had * 2);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + had);
        stream.avail_out = static_cast<uInt>(out.size() - had);
    }
    // The last piece must reach Z_STREAM_END. For others, Z_BUF_ERROR is fine: the flush had
    // exactly filled the buffer, and the repeated call found nothing to add.
    if (Last ? result != Z_STREAM_END : (result != Z_OK && result != Z_BUF_ERROR))
        throw EZipError(ecCannotDeflate);
    out.resize(out.size() - stream.avail_out);
    return out;
}
