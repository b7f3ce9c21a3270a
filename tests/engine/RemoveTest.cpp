// Removing entries: the cut of one record, the rewrite of several, their events and the
// archives that other programs read afterwards.
#include "EditSupport.h"

#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using TCalls = std::vector<std::pair<int, int>>;

// Five entries written by the engine, a comment, on disk.
void FiveEntries(TZipArchive &Zip, const std::string &Path)
{
    CreateAndOpen(Zip, Path);
    Zip.SetComment({"note"});
    for (int i = 0; i < 5; ++i)
        AddText(Zip, "f" + std::to_string(i) + ".txt",
                std::string(100 + 50 * i, static_cast<char>('a' + i)));
}

std::map<std::string, std::string> Expected(std::initializer_list<int> Kept)
{
    std::map<std::string, std::string> all;
    for (int i : Kept)
        all["f" + std::to_string(i) + ".txt"] =
            std::string(100 + 50 * i, static_cast<char>('a' + i));
    return all;
}

TEST(RemoveFastSave, CutsAMiddleRecordAndLowersTheOffsetsBehindIt)
{
    TTempDir dir;
    TZipArchive zip;
    FiveEntries(zip, dir / "a.zip");
    const std::int64_t size = ReadFileBytes(dir / "a.zip").size();
    std::vector<std::uint64_t> offsets;
    for (int i = 0; i < 5; ++i)
        offsets.push_back(zip.Entries()[i]->LocalHeaderOffset());
    const std::int64_t e = zip.Entries()[2]->LocalEntrySize();
    const std::int64_t central = zip.Entries()[2]->CentralEntrySize();
    TZipEntry *kept = zip.Entries()[3];
    std::vector<int> changes;
    zip.OnZipChange = [&](TZipArchive *, int ChangeType) { changes.push_back(ChangeType); };
    zip.Entries().Remove(2);
    EXPECT_EQ(changes, std::vector<int>{3});
    EXPECT_EQ(zip.Entries()[2], kept); // the same entry objects stay
    EXPECT_EQ(zip.Entries()[1]->LocalHeaderOffset(), offsets[1]);
    EXPECT_EQ(zip.Entries()[2]->LocalHeaderOffset(), offsets[3] - e);
    EXPECT_EQ(zip.Entries()[3]->LocalHeaderOffset(), offsets[4] - e);
    EXPECT_EQ(static_cast<std::int64_t>(ReadFileBytes(dir / "a.zip").size()), size - e - central);
    EXPECT_EQ(PythonRead(dir / "a.zip"), Expected({0, 1, 3, 4}));
    EXPECT_EQ(zip.Comment(), TStringList{"note"});

    // The last record: only the directory, end record and comment move down.
    zip.Entries().Remove(3);
    EXPECT_EQ(zip.Entries()[2]->LocalHeaderOffset(), offsets[3] - e);
    EXPECT_EQ(PythonRead(dir / "a.zip"), Expected({0, 1, 3}));
    ExpectOthersAccept(dir / "a.zip");
    EXPECT_FALSE(zip.FileNames().empty());
    EXPECT_EQ(zip.FileNames(), (TStringList{"f0.txt", "f1.txt", "f3.txt"}));
}

TEST(Remove, TheOnlyEntryLeavesTheEndRecordAndTheComment)
{
    for (TZipSaveMethod method : {FastSave, RebuildAll}) {
        TTempDir dir;
        TZipArchive zip;
        CreateAndOpen(zip, dir / "a.zip");
        zip.SetComment({"c"});
        zip.SetStoreFolders(false);
        AddText(zip, "d/only.txt", "x");
        zip.SetSaveMethod(method);
        zip.Entries().Remove(0);
        TZipBuilder empty;
        empty.Comment = "c\r\n";
        EXPECT_EQ(ReadFileBytes(dir / "a.zip"), empty.Build());
        EXPECT_EQ(zip.Entries().Count(), 0);
    }
}

// Until a rename is written, the local header keeps the old name: the cut measures the record
// by it. (A batch of renames that fails half-way leaves such a rename in memory.)
TEST(RemoveFastSave, CutsARenamedRecordByItsLocalLength)
{
    for (const char *newName : {"x.txt", "a-much-longer-name-than-before.txt"}) {
        TTempDir dir;
        TZipArchive zip;
        FiveEntries(zip, dir / "a.zip");
        EXPECT_THROW(zip.RenameMultiple({"f1.txt", "f2.txt"}, {newName, "f0.txt"}), EZipError);
        ASSERT_EQ(zip.Entries()[1]->ArchiveName(), newName);
        ASSERT_EQ(LocalHeaderOf(zip, *zip.Entries()[1]).FileName, "f1.txt");
        zip.Entries().Remove(1);
        EXPECT_EQ(PythonRead(dir / "a.zip"), Expected({0, 2, 3, 4}));
        TZipArchive back;
        back.Open(dir / "a.zip");
        EXPECT_FALSE(back.HasDamagedEntries());
        ExpectOthersAccept(dir / "a.zip");
    }
}

// Foreign data between records: the cut cannot slide the tail, so the archive is rewritten.
// Records listed in another order than their headers: the cut still finds the records behind it
// back to back, in the order of their headers, and lowers each one's offset.
TEST(RemoveFastSave, CutsWhenTheDirectoryListsTheRecordsOutOfOrder)
{
    for (int removed : {0, 2}) {
        TZipBuilder b;
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            b.Add(name, "the same twenty bytes");
        b.Build();
        // The second record points at the last header and the last record at the second.
        b[1].Central.LocalOffset = b[3].LocalAt;
        b[3].Central.LocalOffset = b[1].LocalAt;
        TZipArchive zip;
        OpenBytes(zip, b.Build());
        ASSERT_FALSE(zip.HasDamagedEntries());
        std::map<std::string, std::string> headers; // record name -> the name in its header
        for (int i = 0; i < zip.Entries().Count(); ++i)
            if (i != removed)
                headers[zip.Entries()[i]->ArchiveName()] =
                    LocalHeaderOf(zip, *zip.Entries()[i]).FileName;
        int rebuilds = 0;
        zip.OnRebuildZip = [&](TZipArchive *, int, int) { ++rebuilds; };
        zip.Entries().Remove(removed);
        EXPECT_EQ(rebuilds, 0) << removed; // cut, not rewritten
        TZipArchive back;
        OpenBytes(back, static_cast<TMemoryStream *>(zip.ArchiveStream())->Bytes());
        EXPECT_FALSE(back.HasDamagedEntries()) << removed;
        for (TZipArchive *archive : {&zip, &back}) {
            std::map<std::string, std::string> found;
            for (int i = 0; i < archive->Entries().Count(); ++i) {
                const TZipEntry &entry = *archive->Entries()[i];
                found[entry.ArchiveName()] = LocalHeaderOf(*archive, entry).FileName;
                EXPECT_EQ(ExtractBytes(*archive->Entries()[i]), "the same twenty bytes");
            }
            EXPECT_EQ(found, headers) << removed;
        }
    }
}

TEST(RemoveFastSave, ArchiveWithDataBetweenRecordsIsRewritten)
{
    TZipBuilder b;
    b.Add("a.txt", "first");
    b.Add("b.txt", "second");
    b.Add("c.txt", "third").Before("JUNKJUNK");
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    ASSERT_FALSE(zip.HasDamagedEntries());
    zip.Entries().Remove(0);
    const std::string left = static_cast<TMemoryStream *>(zip.ArchiveStream())->Bytes();
    EXPECT_EQ(left.find("JUNK"), std::string::npos);
    EXPECT_EQ(ReadAll(zip),
              (std::map<std::string, std::string>{{"b.txt", "second"}, {"c.txt", "third"}}));
}

// A directory larger than one write block, with records that carry their offset in a ZIP64
// field among the usual ones: the cut leaves the bytes the whole rewrite leaves.
TEST(RemoveFastSave, CutOfALargeDirectoryWritesWhatTheRewriteWrites)
{
    TZipBuilder b;
    for (int i = 0; i < 9000; ++i) {
        TZipBuilder::TEntry &e =
            b.Add("folder/" + std::string(90, 'n') + std::to_string(i), std::to_string(i));
        if (i % 1500 == 7)
            e.Zip64();
    }
    const std::string whole = b.Build();
    ASSERT_GT(whole.size() - b.CentralAt, 1u << 20);
    for (const int removed : {0, 4507, 8999}) {
        SCOPED_TRACE(removed);
        TTempDir dir;
        std::string left[2];
        for (const TZipSaveMethod method : {FastSave, RebuildAll}) {
            WriteFileBytes(dir / "a.zip", whole);
            TZipArchive zip;
            zip.SetSaveMethod(method);
            zip.Open(dir / "a.zip");
            ASSERT_EQ(zip.Entries().Count(), 9000);
            zip.Entries().Remove(removed);
            left[method == RebuildAll] = ReadFileBytes(dir / "a.zip");
        }
        EXPECT_TRUE(left[0] == left[1]);
        TZipArchive back;
        OpenBytes(back, left[0]);
        EXPECT_FALSE(back.HasDamagedEntries());
        ASSERT_EQ(back.Entries().Count(), 8999);
        EXPECT_EQ(
            back.Entries().IndexOf("folder/" + std::string(90, 'n') + std::to_string(removed)), -1);
    }
}

TEST(RemoveList, OneIndexCutsTwoIndexesRewriteOnce)
{
    TTempDir dir;
    TZipArchive zip;
    FiveEntries(zip, dir / "a.zip");
    std::vector<int> changes;
    TCalls removeCalls, rebuildCalls;
    zip.OnZipChange = [&](TZipArchive *, int ChangeType) { changes.push_back(ChangeType); };
    zip.OnRemoveItems = [&](TZipArchive *, int Current, int Total) {
        removeCalls.emplace_back(Current, Total);
    };
    zip.OnRebuildZip = [&](TZipArchive *, int Current, int Total) {
        rebuildCalls.emplace_back(Current, Total);
    };
    std::vector<int> one{4};
    zip.Remove(one);
    EXPECT_EQ(changes, std::vector<int>{3});
    EXPECT_TRUE(removeCalls.empty());
    EXPECT_TRUE(rebuildCalls.empty());

    changes.clear();
    std::vector<int> two{3, 1};
    zip.Remove(two);
    EXPECT_EQ(two, (std::vector<int>{1, 3})); // sorted in place
    EXPECT_EQ(changes, std::vector<int>{3});
    // The deletions, then sizing the memory target for the two left.
    EXPECT_EQ(removeCalls, (TCalls{{1, 2}, {2, 2}, {0, 1}, {1, 1}}));
    EXPECT_EQ(std::count(rebuildCalls.begin(), rebuildCalls.end(), std::make_pair(100, 100)), 1);
    EXPECT_FALSE(zip.InBatch());
    EXPECT_EQ(PythonRead(dir / "a.zip"), Expected({0, 2}));
    EXPECT_EQ(zip.FileNames(), (TStringList{"f0.txt", "f2.txt"}));

    // An empty list still compacts the archive and tells of a change.
    changes.clear();
    std::vector<int> none;
    zip.Remove(none);
    EXPECT_EQ(changes, std::vector<int>{3});
    EXPECT_EQ(PythonRead(dir / "a.zip"), Expected({0, 2}));
    ExpectOthersAccept(dir / "a.zip");
}

TEST(RemoveList, IndexOutOfBoundsStopsTheBatchButStillSignals)
{
    TTempDir dir;
    TZipArchive zip;
    FiveEntries(zip, dir / "a.zip");
    const std::string bytes = ReadFileBytes(dir / "a.zip");
    std::vector<int> changes;
    zip.OnZipChange = [&](TZipArchive *, int ChangeType) { changes.push_back(ChangeType); };
    try {
        zip.Entries().Remove(7);
        FAIL();
    } catch (const EListError &e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (7)");
    }
    EXPECT_EQ(zip.Entries().Count(), 5);
    std::vector<int> list{0, 9};
    EXPECT_THROW(zip.Remove(list), EListError);
    EXPECT_EQ(changes, std::vector<int>{3});
    EXPECT_FALSE(zip.InBatch());
    EXPECT_EQ(ReadFileBytes(dir / "a.zip"), bytes); // not rewritten
}

TEST(Remove, TempFilesLeaveNothingBehind)
{
    TTempDir dir, temp;
    const char *saved = std::getenv("TMPDIR");
    ::setenv("TMPDIR", temp.Path().c_str(), 1);
    for (TZipSaveMethod method : {FastSave, RebuildAll}) {
        TZipArchive zip;
        FiveEntries(zip, dir / "a.zip");
        zip.SetUseTempFiles(true);
        zip.SetSaveMethod(method);
        std::vector<int> list{0, 2};
        zip.Remove(list);
        zip.Entries().Remove(0);
        EXPECT_EQ(PythonRead(dir / "a.zip"), Expected({3, 4}));
    }
    if (saved)
        ::setenv("TMPDIR", saved, 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()), {}), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(Remove, ReadOnlyArchiveIsNotWritten)
{
    TTempDir dir;
    {
        TZipArchive zip;
        FiveEntries(zip, dir / "a.zip");
    }
    const std::string bytes = ReadFileBytes(dir / "a.zip");
    ::chmod((dir / "a.zip").c_str(), 0444);
    TZipArchive zip;
    zip.Open(dir / "a.zip");
    EXPECT_THROW(zip.Entries().Remove(1), EStreamError);
    EXPECT_EQ(ReadFileBytes(dir / "a.zip"), bytes);
}

// Sequences of adds, removals and renames under both methods stay readable by everyone.
TEST(EditSequences, OtherProgramsReadTheResult)
{
    for (TZipSaveMethod method : {FastSave, RebuildAll}) {
        TTempDir dir;
        TZipArchive zip;
        CreateAndOpen(zip, dir / "a.zip");
        zip.SetSaveMethod(method);
        std::map<std::string, std::string> expected;
        for (int i = 0; i < 12; ++i) {
            const std::string name =
                "dir" + std::to_string(i % 3) + "/file" + std::to_string(i) + ".bin";
            const std::string data =
                RandomBytes(static_cast<std::size_t>(1000 * i), static_cast<unsigned>(i))
                + std::string(5000, 'q');
            AddText(zip, name, data);
            expected[name] = data;
            expected["dir" + std::to_string(i % 3) + "/"] = "";
        }
        zip.Entries().Remove(zip.Entries().IndexOf("dir1/file4.bin"));
        expected.erase("dir1/file4.bin");
        std::vector<int> list{zip.Entries().IndexOf("dir0/file0.bin"),
                              zip.Entries().IndexOf("dir2/file11.bin")};
        zip.Remove(list);
        expected.erase("dir0/file0.bin");
        expected.erase("dir2/file11.bin");
        zip.Rename("dir1/file7.bin", "top.bin");
        expected["top.bin"] = expected["dir1/file7.bin"];
        expected.erase("dir1/file7.bin");
        AddText(zip, "dir2/file5.bin", "replaced");
        expected["dir2/file5.bin"] = "replaced";
        AddText(zip, "DIR2/FILE5.BIN", "another file");
        expected["DIR2/"] = "";
        expected["DIR2/FILE5.BIN"] = "another file";
        EXPECT_EQ(PythonRead(dir / "a.zip"), expected) << method;
        ExpectOthersAccept(dir / "a.zip");
    }
}

// The cut copies the records behind the removed one in bounded blocks: removing the first
// entry of a 1 GiB archive stays far below its size in memory.
TEST(RemoveFastSave, CutOfAGibibyteArchiveUsesLittleMemory)
{
    TTempDir dir;
    const std::string path = dir / "big.zip";
    const std::uint64_t size = 1ull << 30;
    {
        uLong crc = crc32(0, nullptr, 0);
        const std::string zeros(1 << 20, '\0');
        for (std::uint64_t done = 0; done < size; done += zeros.size())
            crc = crc32_z(crc, reinterpret_cast<const Bytef *>(zeros.data()), zeros.size());
        TZipBuilder b;
        b.Add("small.txt", "abc");
        // The zeros are a hole in a sparse file: the records claim them and stand behind them.
        TZipBuilder::TEntry &hole = b.Add("zeros.bin");
        hole.Local.Crc = hole.Central.Crc = crc;
        hole.Local.PackedSize = hole.Local.Size = size;
        hole.Central.PackedSize = hole.Central.Size = size;
        b.Build();
        b.End.CentralOffset = b.CentralAt + size;
        const std::string bytes = b.Build();
        const std::string head = bytes.substr(0, b.CentralAt), tail = bytes.substr(b.CentralAt);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size() + size)),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    } // the test's own buffers are gone before the child starts

    // What counts is how far the child's peak rises above the pages it inherits while it cuts.
    const long growthKiB = PeakRiseInChildKiB([&] {
        TZipArchive zip;
        zip.Open(path);
        if (zip.Entries().Count() != 2 || zip.HasDamagedEntries())
            return false;
        zip.Entries().Remove(0);
        return zip.Entries().Count() == 1 && zip.Entries()[0]->LocalHeaderOffset() == 0;
    });
    EXPECT_GE(growthKiB, 0);
    EXPECT_LT(growthKiB, 64 * 1024);
    TZipArchive zip;
    zip.Open(path);
    ASSERT_EQ(zip.Entries().Count(), 1);
    EXPECT_EQ(zip.Entries()[0]->ArchiveName(), "zeros.bin");
    EXPECT_EQ(zip.ArchiveStream()->Size(), static_cast<std::int64_t>(30 + 9 + size + 46 + 9 + 22));
}

} // namespace
