// Editing past the 16- and 32-bit limits: the ZIP64 records appear exactly when an add takes
// the archive over them, and such archives stay editable.
#include "EditSupport.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace {

std::string Zip64EndRecordAt(const std::string &Bytes)
{
    const std::size_t end = Bytes.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos || end < 20 + 56)
        return {};
    return Bytes.substr(end - 20 - 56, 4);
}

TEST(Zip64Edit, AddingThe65536thEntryWritesTheZip64EndRecord)
{
    TTempDir dir;
    const std::string path = dir / "many.zip";
    {
        TZipBuilder b;
        for (int i = 0; i < 65534; ++i)
            b.Add("e" + std::to_string(i), "");
        WriteFileBytes(path, b.Build());
    }
    TZipArchive zip;
    zip.Open(path);
    ASSERT_EQ(zip.Entries().Count(), 65534);
    zip.SetStoreFolders(false);
    AddText(zip, "last-below.txt", "x"); // 65,535 entries: the count is the ZIP64 mark itself
    AddText(zip, "first-above.txt", "y");
    EXPECT_TRUE(zip.IsZip64());
    EXPECT_EQ(Zip64EndRecordAt(ReadFileBytes(path)), std::string("PK\x06\x06", 4));
    {
        TZipArchive back;
        back.Open(path);
        ASSERT_EQ(back.Entries().Count(), 65536);
        EXPECT_EQ(ExtractBytes(*back.Entries()[65535]), "y");
        EXPECT_FALSE(back.HasDamagedEntries());
    }
    ExpectOthersAccept(path);
    EXPECT_EQ(PythonRead(path).size(), 65536u);

    // Still editable: a cut and a rename keep the records right.
    zip.Entries().Remove(0);
    zip.Rename("first-above.txt", "renamed.txt");
    TZipArchive back;
    back.Open(path);
    ASSERT_EQ(back.Entries().Count(), 65535);
    EXPECT_EQ(ExtractBytes(*back.Entries()[back.Entries().IndexOf("renamed.txt")]), "y");
    ExpectOthersAccept(path);
}

// A stored entry of almost 4 GiB (a sparse file): the first add takes the central directory
// past 0xFFFFFFFF, the second its own local header.
TEST(Zip64Edit, AddsPastFourGibibytesGetZip64Offsets)
{
    TTempDir dir;
    const std::string path = dir / "big.zip";
    const std::uint64_t size = 0xFFFFFFFF - 39 - 100;
    uLong crc = crc32(0, nullptr, 0);
    {
        const std::string zeros(1 << 24, '\0');
        for (std::uint64_t done = 0; done < size;) {
            const std::uint64_t n = std::min<std::uint64_t>(zeros.size(), size - done);
            crc = crc32(crc, reinterpret_cast<const Bytef *>(zeros.data()), static_cast<uInt>(n));
            done += n;
        }
    }
    // The zeros are a hole in the sparse file: the records claim them and stand behind them.
    TZipBuilder b;
    TZipBuilder::TEntry &hole = b.Add("zeros.bin");
    hole.Local.Crc = hole.Central.Crc = crc;
    hole.Local.PackedSize = hole.Local.Size = size;
    hole.Central.PackedSize = hole.Central.Size = size;
    const std::string header = b.Build().substr(0, b.CentralAt);
    const std::uint64_t central = header.size() + size;
    b.End.CentralOffset = central;
    const std::string tail = b.Build().substr(b.CentralAt);
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0),
                  static_cast<ssize_t>(header.size()));
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(central)),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }

    TZipArchive zip;
    zip.Open(path);
    ASSERT_EQ(zip.Entries().Count(), 1);
    ASSERT_FALSE(zip.HasDamagedEntries());
    TZipEntry *first = AddText(zip, "before.txt", RandomBytes(1000, 4));
    EXPECT_EQ(first->LocalHeaderOffset(), central);
    // No ZIP64 field below the limit: the extended timestamp alone.
    EXPECT_EQ(first->CentralRecord.ExtraFieldLength, 9);
    EXPECT_TRUE(zip.IsZip64()); // the central directory starts past 4 GiB
    TZipEntry *entry = AddText(zip, "after.txt", "past the limit");
    EXPECT_GT(entry->LocalHeaderOffset(), 0xFFFFFFFFu);
    EXPECT_EQ(entry->CentralRecord.RelativeOffsetOfLocalHeader, 0xFFFFFFFFu);

    TZipArchive back;
    back.Open(path);
    ASSERT_EQ(back.Entries().Count(), 3);
    EXPECT_FALSE(back.HasDamagedEntries());
    EXPECT_EQ(back.Entries()[2]->LocalHeaderOffset(), entry->LocalHeaderOffset());
    EXPECT_EQ(ExtractBytes(*back.Entries()[2]), "past the limit");
    int status = -1;
    const std::string unzip =
        RunProgram("unzip -tq '" + path + "' after.txt before.txt 2>&1", &status);
    EXPECT_EQ(status, 0) << unzip;
    const std::string python =
        RunProgram("python3 -c \"import sys, zipfile\n"
                   "print(zipfile.ZipFile(sys.argv[1]).read('after.txt').decode())\" '"
                   + path + "'");
    EXPECT_EQ(python, "past the limit\n");
}

} // namespace
