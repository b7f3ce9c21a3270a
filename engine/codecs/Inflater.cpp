#include "engine/codecs/Inflater.h"

#include "engine/format/Records.h"

TInflater::TInflater()
{
    // The archive holds raw deflate data; the zlib header the format puts in front carries
    // nothing that inflating needs, so it is not fed (and no Adler-32 is computed).
    if (inflateInit2(&FStream, -MAX_WBITS) != Z_OK)
        throw EZipError(ecDecompressorInit);
}

TInflater::~TInflater()
{
    inflateEnd(&FStream);
}

void TInflater::Reset()
{
    inflateReset(&FStream);
    FStream.avail_in = 0;
}

void TInflater::SetInput(const unsigned char *In, std::size_t Size)
{
    FStream.next_in = const_cast<Bytef *>(In);
    FStream.avail_in = static_cast<uInt>(Size);
}

TInflater::TResult TInflater::Inflate(unsigned char *Out, std::size_t OutSize,
                                      std::size_t &Produced)
{
    FStream.next_out = Out;
    FStream.avail_out = static_cast<uInt>(OutSize);
    const int rc = inflate(&FStream, Z_NO_FLUSH);
    Produced = OutSize - FStream.avail_out;
    switch (rc) {
    case Z_OK:
    case Z_BUF_ERROR: // no progress possible: more input is needed
        return irMore;
    case Z_STREAM_END:
        return irEnd;
    case Z_MEM_ERROR:
        throw EZipError(ecDecompressOutOfMemory);
    default:
        throw EZipError(
            {.Code = ecInvalidCompressedData, .Detail = FStream.msg ? FStream.msg : std::string()});
    }
}
