// Compression on several threads: pieces of a deflate stream joined into one, and batches that
// give the same archive byte for byte whatever the number of threads.
#include "EditSupport.h"
#include "engine/codecs/Deflater.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

std::string Inflate(const std::string &Raw)
{
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
    std::string out;
    char buffer[65536];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Raw.data()));
    stream.avail_in = static_cast<uInt>(Raw.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    EXPECT_EQ(result, Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u);
    inflateEnd(&stream);
    return out;
}

// Data that compress (repeats far apart, so the primed dictionary matters) and some that do not.
std::string Mixed(std::size_t Size, unsigned Seed)
{
    std::string text;
    const std::string noise = RandomBytes(40000, Seed);
    while (text.size() < Size)
        text += "line " + std::to_string(text.size() % 977) + " of the sample\n"
                + (text.size() % 5 == 0 ? noise.substr(text.size() % 39000, 300) : "");
    text.resize(Size);
    return text;
}

// Pieces cut anywhere, each primed with the 32 KiB in front of it, inflate as one stream.
TEST(DeflatePieces, JoinIntoOneStream)
{
    const struct
    {
        std::size_t size, piece;
    } cases[] = {{0, 1000},       {1, 1000},       {1000, 1000}, {1001, 1000},
                 {200000, 50000}, {200001, 70000}, {100000, 100}};
    for (const auto &c : cases) {
        const std::string data = Mixed(c.size, 3);
        std::string joined;
        std::size_t at = 0;
        do {
            const std::size_t n = std::min(c.piece, data.size() - at);
            const std::size_t from = at >= 32768 ? at - 32768 : 0;
            joined += DeflateChunk(9, std::string_view(data).substr(from, at - from),
                                   std::string_view(data).substr(at, n), at + n >= data.size());
            at += n;
        } while (at < data.size());
        EXPECT_TRUE(Inflate(joined) == data) << c.size << " in pieces of " << c.piece;
    }
    EXPECT_TRUE(Inflate(DeflateWhole(9, "a")) == "a");
}

// Files of every size class added with one thread and with two: the archives are identical,
// and unzip, 7-Zip and Python read every file back.
TEST(CompressThreads, SameArchiveWhateverTheThreads)
{
    TTempDir dir;
    constexpr std::size_t kPiece = 1u << 20, kWhole = 8u << 20;
    const std::vector<std::size_t> sizes = {
        0, 1, kPiece, kPiece + 1, kWhole, kWhole + 1, kWhole + 3 * kPiece + 17};
    std::map<std::string, std::string> files;
    fs::create_directories(dir / "tree/sub");
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string name = (i % 2 ? "tree/sub/f" : "tree/f") + std::to_string(i);
        files[name] = Mixed(sizes[i], static_cast<unsigned>(i));
        WriteFileBytes(dir / name, files[name]);
    }
    for (int i = 0; i < 40; ++i) { // many small ones, compressed ahead
        const std::string name = "tree/small" + std::to_string(i);
        files[name] =
            Mixed(static_cast<std::size_t>(100 + 313 * i), 50u + static_cast<unsigned>(i));
        WriteFileBytes(dir / name, files[name]);
    }
    std::string first;
    for (unsigned threads : {1u, 2u, 3u}) {
        const std::string path = dir / ("a" + std::to_string(threads) + ".zip");
        {
            TZipArchive zip;
            CreateAndOpen(zip, path);
            zip.SetCompressionThreads(threads);
            int events = 0;
            zip.OnCompressFile = [&](TZipArchive *, std::int64_t, std::int64_t) { ++events; };
            zip.AddFilesAndFolders({dir / "tree"}, dir.Path(), true);
            EXPECT_GT(events, 100) << threads;
            EXPECT_EQ(zip.Entries().Count(), static_cast<int>(files.size()) + 2);
        }
        const std::string bytes = ReadFileBytes(path);
        if (first.empty())
            first = bytes;
        else
            EXPECT_TRUE(bytes == first) << threads << " threads";
    }
    const std::string path = dir / "a1.zip";
    ExpectOthersAccept(path);
    int status = -1;
    const std::string python =
        RunProgram("python3 -c \"import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                   "print(z.testzip(), sum(i.file_size for i in z.infolist()))\" '"
                       + path + "' 2>&1",
                   &status);
    std::size_t total = 0;
    for (const auto &[name, bytes] : files)
        total += bytes.size();
    EXPECT_EQ(python, "None " + std::to_string(total) + "\n");
    TZipArchive zip;
    zip.Open(path);
    for (const auto &[name, bytes] : files) {
        const int i = zip.Entries().IndexOf(name);
        ASSERT_GE(i, 0) << name;
        EXPECT_TRUE(ExtractBytes(*zip.Entries()[i]) == bytes) << name;
    }
}

// A batch of 100,000 small files in 1,000 folders, compressed ahead on two workers, stays
// within 64 MiB: the files waiting for a worker, the compressed data waiting to be written and
// the entries of the batch all count.
TEST(CompressThreads, ManySmallFilesStayWithinBoundedMemory)
{
    TTempDir dir;
    constexpr int kFolders = 1000, kFiles = 100;
    std::string text;
    for (int i = 0; text.size() < 200; ++i)
        text += "word" + std::to_string(i * 7919 % 1000) + ' ';
    fs::create_directories(dir / "many");
    for (int d = 0; d < kFolders; ++d) {
        const std::string folder = dir / ("many/d" + std::to_string(d));
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        for (int f = 0; f < kFiles; ++f) {
            const std::string path = folder + "/f" + std::to_string(d * kFiles + f) + ".txt";
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            const std::size_t size = 10 + (d * kFiles + f) % 191;
            ASSERT_EQ(::write(fd, text.data() + f % 10, size), static_cast<ssize_t>(size));
            ::close(fd);
        }
    }
    const std::string path = dir / "a.zip";
    {
        TZipArchive zip;
        CreateAndOpen(zip, path);
    }

    // What counts is how far the child's peak rises above the pages it inherits while it adds.
    const long growthKiB = PeakRiseInChildKiB([&] {
        TZipArchive zip;
        zip.Open(path);
        zip.SetCompressionThreads(2);
        zip.AddFilesAndFolders({dir / "many"}, dir.Path(), true);
        return zip.Entries().Count() == 1 + kFolders + kFolders * kFiles;
    });
    EXPECT_GE(growthKiB, 0) << "the batch failed or lost entries";
    EXPECT_LT(growthKiB, 64 * 1024) << "KiB";

    TZipArchive zip;
    zip.Open(path);
    ASSERT_EQ(zip.Entries().Count(), 1 + kFolders + kFolders * kFiles);
    EXPECT_FALSE(zip.HasDamagedEntries());
    const int last = zip.Entries().IndexOf("many/d999/f99999.txt");
    ASSERT_GE(last, 0);
    EXPECT_EQ(ExtractBytes(*zip.Entries()[last]), text.substr(9, 10 + 99999 % 191));
}

} // namespace
