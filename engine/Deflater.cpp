/*
 * Runs zlib over one stream state kept between uses: Start readies it, SetInput lends it a block,
 * and Deflate is repeated until that block is used up and, with Finish, until it returns true.
 */
#include "Deflater.h"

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
    FReady = false;
}

void TDeflater::Start(int Level)
{
    if (FReady && FLevel == Level) {
        deflateReset(&FStream);
        return;
    }
    // FReady stays false until deflateInit2 succeeds, so after a failure the destructor ends
    // nothing.
    Drop();
    FStream = z_stream{};
    // The archive holds raw deflate data, without the zlib header and Adler-32.
    if (deflateInit2(&FStream, Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EZipError("Cannot start deflating");
    FReady = true;
    FLevel = Level;
}

std::uint64_t TDeflater::Bound(std::uint64_t Size)
{
    return deflateBound(&FStream, static_cast<uLong>(Size));
}

void TDeflater::SetInput(const unsigned char *In, std::size_t Size)
{
    // Only the pointer is kept: the block must stay alive until PendingInput is 0.
    FStream.next_in = const_cast<Bytef *>(In);
    FStream.avail_in = static_cast<uInt>(Size);
}

bool TDeflater::Deflate(unsigned char *Out, std::size_t OutSize, bool Finish, std::size_t &Produced)
{
    FStream.next_out = Out;
    FStream.avail_out = static_cast<uInt>(OutSize);
    const int rc = deflate(&FStream, Finish ? Z_FINISH : Z_NO_FLUSH);
    // Z_BUF_ERROR only means no progress was possible; the stream goes on with more input or room.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        Drop();
        throw EZipError("Deflate failed");
    }
    Produced = OutSize - FStream.avail_out;
    return rc == Z_STREAM_END;
}
