// Whole-buffer inflating of an archive's deflated entries, by output size, three ways: the
// engine's TWholeInflater; one libdeflate decompressor into a buffer of exactly the size; one
// zlib stream reset for each entry.
//
//   bench_inflate ARCHIVE [ROUNDS]
//
// The entries' data are read into memory first, so only the inflating is timed. Each round runs
// the three ways over each size class in turn; the medians of the rounds are printed, in
// milliseconds for the whole class.
#include "engine/ZipArchive.h"
#include "engine/codecs/WholeInflater.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <libdeflate.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

struct TStreamData
{
    std::string Raw;
    std::size_t Total = 0;
};

using TClock = std::chrono::steady_clock;

template <class F> double Milliseconds(F Work)
{
    const auto start = TClock::now();
    Work();
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

const unsigned char *Bytes(const std::string &Text)
{
    return reinterpret_cast<const unsigned char *>(Text.data());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_inflate ARCHIVE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    constexpr std::size_t kLargest = 8 << 20;
    std::vector<TStreamData> streams;
    {
        TZipArchive zip;
        zip.Open(argv[1]);
        for (int i = 0; i < zip.Entries().Count(); ++i) {
            TZipEntry &entry = *zip.Entries()[i];
            if (entry.CentralRecord.CompressionMethod != 8 || entry.Encrypted()
                || entry.UncompressedSize() > kLargest || entry.CompressedSize() > kLargest)
                continue;
            TMemoryStream data;
            entry.GetCompressedData(data); // two bytes of zlib header in front of the raw data
            streams.push_back({data.Bytes().substr(2), entry.UncompressedSize()});
        }
    }
    const struct
    {
        const char *Label;
        std::size_t Below;
    } kClasses[] = {{"< 256 B", 256},
                    {"< 1 KiB", 1024},
                    {"< 16 KiB", 16 << 10},
                    {"< 256 KiB", 256 << 10},
                    {"<= 8 MiB", kLargest + 1}};

    TWholeInflater whole;
    libdeflate_decompressor *single = libdeflate_alloc_decompressor();
    std::vector<unsigned char> out(kLargest + 1);
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    std::printf("%-10s %8s %14s %16s %12s\n", "size", "entries", "TWholeInflater",
                "libdeflate exact", "zlib reset");
    std::size_t from = 0;
    for (const auto &sizeClass : kClasses) {
        std::vector<const TStreamData *> chosen;
        for (const TStreamData &s : streams)
            if (s.Total >= from && s.Total < sizeClass.Below)
                chosen.push_back(&s);
        from = sizeClass.Below;
        if (chosen.empty())
            continue;
        std::vector<double> a, b, c;
        std::size_t unsound = 0;
        for (int round = 0; round < rounds; ++round) {
            a.push_back(Milliseconds([&] {
                for (const TStreamData *s : chosen) {
                    std::size_t taken = 0;
                    unsound += !whole.Inflate(Bytes(s->Raw), s->Raw.size(), s->Total, taken);
                }
            }));
            b.push_back(Milliseconds([&] {
                for (const TStreamData *s : chosen) {
                    std::size_t taken = 0, made = 0;
                    libdeflate_deflate_decompress_ex(single, Bytes(s->Raw), s->Raw.size(),
                                                     out.data(), s->Total, &taken, &made);
                }
            }));
            c.push_back(Milliseconds([&] {
                for (const TStreamData *s : chosen) {
                    inflateReset(&z);
                    z.next_in = const_cast<unsigned char *>(Bytes(s->Raw));
                    z.avail_in = static_cast<uInt>(s->Raw.size());
                    z.next_out = out.data();
                    z.avail_out = static_cast<uInt>(s->Total + 1);
                    inflate(&z, Z_FINISH);
                }
            }));
        }
        std::printf("%-10s %8zu %14.1f %16.1f %12.1f%s\n", sizeClass.Label, chosen.size(),
                    Median(a), Median(b), Median(c), unsound ? "  (some entries unsound)" : "");
    }
    inflateEnd(&z);
    libdeflate_free_decompressor(single);
    return 0;
}
