// Helpers of the extraction and saving tests: raw deflate data, deflated builder entries and
// an archive's entries read back.
#pragma once

#include "TestSupport.h"

#include <map>
#include <random>
#include <zlib.h>

inline std::string RawDeflate(const std::string &Data, int Level = 6)
{
    z_stream z{};
    deflateInit2(&z, Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(Data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.data()));
    z.avail_in = static_cast<uInt>(Data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string RandomBytes(std::size_t Size, unsigned Seed)
{
    std::mt19937 random(Seed);
    std::string out(Size, '\0');
    for (char &c : out)
        c = static_cast<char>(random() & 0xFF);
    return out;
}

// Builds the archive; items listed in Plain are deflated entries whose Data holds the raw
// deflate bytes, and get the CRC-32 and uncompressed size of their plain text in both headers.
inline std::string BuildDeflated(TZipBuilder &Builder,
                                 const std::map<std::size_t, std::string> &Plain)
{
    for (const auto &[index, text] : Plain)
        Builder.Items[index].Method = 8;
    std::string bytes = Builder.Build();
    for (const auto &[index, text] : Plain) {
        const TZipBuilder::TItem &item = Builder.Items[index];
        const std::uint32_t crc = TZipEntries::CRC32OfString(text);
        SetLE(bytes, item.LocalAt + 14, crc, 4);
        SetLE(bytes, item.LocalAt + 22, text.size(), 4);
        SetLE(bytes, item.CentralAt + 16, crc, 4);
        SetLE(bytes, item.CentralAt + 24, text.size(), 4);
    }
    return bytes;
}

inline std::string ExtractBytes(TZipEntry &Entry)
{
    TMemoryStream out;
    Entry.ExtractToStream(out);
    return out.Bytes();
}

// Every entry's name and extracted bytes.
inline std::map<std::string, std::string> ReadAll(TZipArchive &Zip)
{
    std::map<std::string, std::string> all;
    for (int i = 0; i < Zip.Entries().Count(); ++i)
        all[Zip.Entries()[i]->ArchiveName()] = ExtractBytes(*Zip.Entries()[i]);
    return all;
}
