// Adding files and folder trees from disk, one at a time and in batches.
#include "EditSupport.h"
#include "engine/runtime/ScopeExit.h"

#include <sys/stat.h>
#include <utime.h>

namespace {

namespace fs = std::filesystem;

// Sorting makes the result independent of the order in which the disk lists a folder. The order is
// by bytes, so expected lists must put a dot before capitals and capitals before small letters:
// top/.hidden, top/README, top/a.txt.
std::vector<std::string> SortedNames(TZipArchive &Zip)
{
    std::vector<std::string> names;
    for (int i = 0; i < Zip.Entries().Count(); ++i)
        names.push_back(Zip.Entries()[i]->ArchiveName());
    std::sort(names.begin(), names.end());
    return names;
}

// top/ with a.txt, Makefile, README, .hidden, sub/b.c, sub/deep/LICENSE.
void MakeTop(const std::string &Root)
{
    // One call makes top, sub and deep, so every folder exists before the files are written into
    // it.
    fs::create_directories(Root + "/top/sub/deep");
    WriteFileBytes(Root + "/top/a.txt", "text a");
    WriteFileBytes(Root + "/top/Makefile", "all:\n");
    WriteFileBytes(Root + "/top/README", "read me");
    WriteFileBytes(Root + "/top/.hidden", "h");
    WriteFileBytes(Root + "/top/sub/b.c", "int b;");
    WriteFileBytes(Root + "/top/sub/deep/LICENSE", "free");
}

// Mode 0444 must come back as the DOS read-only bit 0x01, which with the archive bit 0x20 gives
// the 0x21 checked below.
TEST(AddFile, StoresTheRelativeNameWithItsFolderAndAttributes)
{
    TTempDir dir;
    fs::create_directories(dir / "data");
    WriteFileBytes(dir / "data/f.txt", "payload");
    ::chmod((dir / "data/f.txt").c_str(), 0444);
    // The odd second is deliberate: DOS times count in steps of two seconds, so 1100000001 must
    // come back as 1100000000.
    utimbuf times{1100000001, 1100000001};
    ::utime((dir / "data/f.txt").c_str(), &times);
    TZipArchive zip;
    CreateAndOpen(zip, dir / "a.zip");
    std::vector<std::string> added;
    std::vector<int> changes;
    zip.OnAddItem = [&](TZipArchive *, const std::string &Name) { added.push_back(Name); };
    zip.OnZipChange = [&](TZipArchive *, int ChangeType) { changes.push_back(ChangeType); };
    TZipEntry *entry = zip.Entries().AddFile(dir / "data/f.txt");
    ASSERT_NE(entry, nullptr);
    const std::string stored = ToArchiveName(dir / "data/f.txt");
    EXPECT_EQ(entry->ArchiveName(), stored);
    EXPECT_EQ(entry->Attributes() & 0xFFFF, 0x21u); // archive and read-only
    EXPECT_EQ(entry->DateTime(), DateTimeFromUnix(1100000000));
    EXPECT_EQ(added, std::vector<std::string>{dir / "data/f.txt"});
    // The folder that holds the file gets an entry of its own, without having been asked for.
    EXPECT_GE(zip.Entries().IndexOf(ToArchiveName(dir / "data/")), 0);

    changes.clear();
    added.clear();
    // A file that does not exist gives a null entry rather than an exception, and neither event
    // fires.
    EXPECT_EQ(zip.Entries().AddFile(dir / "missing.txt"), nullptr);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(added.empty());
    // The given name replaces the one derived from the path, so the same file can stand in the
    // archive twice.
    EXPECT_EQ(zip.Entries().AddFileAs(dir / "data/f.txt", "other/name.txt")->ArchiveName(),
              "other/name.txt");
    EXPECT_EQ(PythonRead(dir / "a.zip").at("other/name.txt"), "payload");
}

TEST(AddFiles, StopsAtTheFirstFailureWithOneNotification)
{
    TTempDir dir;
    WriteFileBytes(dir / "one.txt", "1");
    fs::create_directories(dir / "folder");
    WriteFileBytes(dir / "three.txt", "3");
    TZipArchive zip;
    CreateAndOpen(zip, dir / "a.zip");
    // With relative paths off, only the last part of a path is stored. That is why the maps below
    // hold "one.txt" and no folder entries.
    zip.SetStoreRelativePath(false);
    std::vector<int> changes;
    zip.OnZipChange = [&](TZipArchive *, int ChangeType) { changes.push_back(ChangeType); };
    // A folder is found but cannot be opened as a file.
    EXPECT_FALSE(zip.Entries().AddFiles({dir / "one.txt", dir / "folder", dir / "three.txt"}));
    EXPECT_EQ(changes, std::vector<int>{2});
    EXPECT_FALSE(zip.InBatch());
    // What was added before the failure stays, and three.txt after it was never tried.
    EXPECT_EQ(PythonRead(dir / "a.zip"), (std::map<std::string, std::string>{{"one.txt", "1"}}));
    changes.clear();
    // A missing file is passed over and the call still succeeds, unlike the folder above, which
    // ends the batch. The archive then holds one.txt from the first call and three.txt from this
    // one.
    EXPECT_TRUE(zip.Entries().AddFiles({dir / "three.txt", dir / "nothing-here.txt"}));
    EXPECT_EQ(changes, std::vector<int>{2});
    EXPECT_EQ(PythonRead(dir / "a.zip").size(), 2u);
    ExpectOthersAccept(dir / "a.zip");
}

TEST(AddFilesAndFolders, WalksTheTreeAndTakesNamesWithoutADot)
{
    TTempDir dir;
    MakeTop(dir.Path());
    WriteFileBytes(dir / "LOOSE", "listed file");
    // The struct keyword is needed because a function has the same name. The time is read before
    // the archive is made, and a.zip lies beside top rather than in it, so creating it leaves this
    // folder's time alone.
    struct stat st
    {
    };
    ::stat((dir / "top").c_str(), &st);
    TZipArchive zip;
    CreateAndOpen(zip, dir / "a.zip");
    std::vector<int> changes;
    zip.OnZipChange = [&](TZipArchive *, int ChangeType) { changes.push_back(ChangeType); };
    // The last path does not exist, and the call still returns true. LOOSE is a plain file listed
    // directly, so it is stored without a folder in front.
    EXPECT_TRUE(
        zip.AddFilesAndFolders({dir / "top", dir / "LOOSE", dir / "gone"}, dir.Path(), true));
    EXPECT_EQ(changes, std::vector<int>{2});
    EXPECT_FALSE(zip.InBatch());
    EXPECT_EQ(SortedNames(zip),
              (std::vector<std::string>{"LOOSE", "top/", "top/.hidden", "top/Makefile",
                                        "top/README", "top/a.txt", "top/sub/", "top/sub/b.c",
                                        "top/sub/deep/", "top/sub/deep/LICENSE"}));
    const TZipEntry &top = *zip.Entries()[zip.Entries().IndexOf("top/")];
    EXPECT_EQ(top.Attributes() & 0xFFFF, 0x10u);
    TDateTime topDate = DateTimeFromUnix(st.st_mtime);
    // The folder's time goes through the same two-second rounding as a file's, always downwards:
    // second 37 becomes 36.
    topDate.Second -= topDate.Second % 2;
    EXPECT_EQ(top.DateTime(), topDate);
    // A leading dot sets the hidden bit 0x02 beside the archive bit 0x20.
    EXPECT_EQ(zip.Entries()[zip.Entries().IndexOf("top/.hidden")]->Attributes() & 0xFFFF, 0x22u);
    const auto read = PythonRead(dir / "a.zip");
    EXPECT_EQ(read.at("top/sub/deep/LICENSE"), "free");
    EXPECT_EQ(read.at("top/Makefile"), "all:\n");
    ExpectOthersAccept(dir / "a.zip");
}

// The names must be listed in byte order, since they are compared with the sorted names as a
// whole.
struct TWalkCase
{
    const char *label;
    bool recursive, storeFolders;
    const char *mask;
    std::vector<std::string> names;
};
std::ostream &operator<<(std::ostream &os, const TWalkCase &c)
{
    return os << c.label;
}

class AddFolderWalk : public testing::TestWithParam<TWalkCase>
{
};

TEST_P(AddFolderWalk, AddsWhatTheSettingsAsk)
{
    const TWalkCase &c = GetParam();
    TTempDir dir;
    MakeTop(dir.Path());
    TZipArchive zip;
    // The archive starts empty and is opened from bytes, so each case sees just what the walk
    // adds.
    OpenBytes(zip, TZipBuilder().Build());
    zip.SetStoreFolders(c.storeFolders);
    EXPECT_TRUE(zip.Entries().AddFolder(dir / "top", dir.Path(), c.recursive, c.mask));
    EXPECT_EQ(SortedNames(zip), c.names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddFolderWalk,
    testing::Values(
        TWalkCase{"flat",
                  false,
                  true,
                  "*.*",
                  {"top/", "top/.hidden", "top/Makefile", "top/README", "top/a.txt", "top/sub/"}},
        TWalkCase{"noFolders",
                  true,
                  false,
                  "*.*",
                  {"top/.hidden", "top/Makefile", "top/README", "top/a.txt", "top/sub/b.c",
                   "top/sub/deep/LICENSE"}},
        TWalkCase{
            "maskFilters", true, true, "*.c", {"top/", "top/sub/", "top/sub/b.c", "top/sub/deep/"}},
        TWalkCase{"maskOnFullPath",
                  true,
                  true,
                  "*/sub/*",
                  {"top/", "top/sub/", "top/sub/b.c", "top/sub/deep/", "top/sub/deep/LICENSE"}}));

// Paths given relative to the current folder, with "." and ".." in them, are stored without
// them: "." adds the folder's contents, as zip -r does, and the ".." in front go.
struct TRelativeCase
{
    // At least one path is required, because the printer below names the case by the first.
    TStringList listed;
    std::vector<std::string> names;
};
std::ostream &operator<<(std::ostream &os, const TRelativeCase &c)
{
    return os << c.listed.front();
}

class AddRelativePaths : public testing::TestWithParam<TRelativeCase>
{
};

TEST_P(AddRelativePaths, StoreNamesWithoutDotComponents)
{
    TTempDir dir;
    fs::create_directories(dir / "top/dir/sub");
    fs::create_directories(dir / "other");
    WriteFileBytes(dir / "top/dir/f", "f");
    WriteFileBytes(dir / "top/dir/sub/g", "g");
    WriteFileBytes(dir / "other/h", "h");
    TZipArchive zip;
    CreateAndOpen(zip, dir / "a.zip"); // in the tree ".." names: it is left out
    const fs::path was = fs::current_path();
    // The current folder belongs to the whole process, so it must be put back for the tests that
    // follow.
    fs::current_path(dir / "top");
    // The guard works on every way out, exceptions included. It is declared after dir and so runs
    // before dir is destroyed, and the path it refers to is declared earlier and still exists
    // then.
    TScopeExit back([&was] { fs::current_path(was); });
    EXPECT_TRUE(zip.AddFilesAndFolders(GetParam().listed, "", true));
    EXPECT_EQ(SortedNames(zip), GetParam().names);
    zip.Close();
    ExpectOthersAccept(dir / "a.zip");
    EXPECT_EQ(PythonRead(dir / "a.zip").size(), GetParam().names.size());
}

const std::vector<std::string> kDirNames = {"dir/", "dir/f", "dir/sub/", "dir/sub/g"};
// Everything is seen from inside top. "dir/./sub" becomes dir/sub and "dir/../dir/f" becomes
// dir/f; both need dir/, which is stored once. "../other" loses its leading part and becomes
// other/. ".." adds the contents of the parent, so both other/ and top/ appear, but not the
// archive that lies there too.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddRelativePaths,
    testing::Values(TRelativeCase{{"."}, kDirNames}, TRelativeCase{{"./"}, kDirNames},
                    TRelativeCase{{"./dir"}, kDirNames}, TRelativeCase{{"dir/."}, kDirNames},
                    TRelativeCase{{"dir/./sub", "dir/../dir/f"},
                                  {"dir/", "dir/f", "dir/sub/", "dir/sub/g"}},
                    TRelativeCase{{"../other"}, {"other/", "other/h"}},
                    TRelativeCase{{".."},
                                  {"other/", "other/h", "top/", "top/dir/", "top/dir/f",
                                   "top/dir/sub/", "top/dir/sub/g"}}));

TEST(AddFolder, ALinkBackUpTheTreeIsNotWalkedForever)
{
    TTempDir dir;
    MakeTop(dir.Path());
    // The link points to an ancestor of itself, so a walk that followed it would come back to
    // top/sub/loop again and again.
    fs::create_directory_symlink(dir / "top", dir / "top/sub/loop");
    TZipArchive zip;
    OpenBytes(zip, TZipBuilder().Build());
    zip.Entries().AddFolder(dir / "top", dir.Path(), true, "*.*");
    // The link is stored as a link, never followed.
    const int link = zip.Entries().IndexOf("top/sub/loop");
    ASSERT_GE(link, 0);
    // The upper 16 bits hold the Unix mode: 0120000 marks a symbolic link and 0777 are its
    // permissions.
    EXPECT_EQ(zip.Entries()[link]->Attributes() >> 16, 0120777u);
    // The data of a link entry are the path it points to.
    EXPECT_EQ(ExtractBytes(*zip.Entries()[link]), dir / "top");
    EXPECT_LT(zip.Entries().IndexOf("top/sub/loop/"), 0);
    EXPECT_LT(zip.Entries().IndexOf("top/sub/loop/a.txt"), 0);
}

// Holding the directory back changes nothing in the result: a batch writes the same bytes as
// the same files added one by one.
TEST(AddFiles, BatchWritesTheSameBytesAsSingleAdds)
{
    TTempDir dir;
    TStringList files;
    // The sizes run from 0 to 57000 bytes, so an empty file is covered too. The index is the seed,
    // which makes the contents repeatable.
    for (int i = 0; i < 20; ++i) {
        files.push_back(dir / ("f" + std::to_string(i) + ".bin"));
        WriteFileBytes(files.back(),
                       RandomBytes(static_cast<std::size_t>(3000 * i), static_cast<unsigned>(i)));
    }
    TZipArchive batch, single;
    // Both archives need the same comment and settings, or the comparison of their bytes would
    // fail for reasons that have nothing to do with batching.
    for (TZipArchive *zip : {&batch, &single}) {
        CreateAndOpen(*zip, dir / (zip == &batch ? "batch.zip" : "single.zip"));
        zip->SetComment({"c"});
        zip->SetStoreRelativePath(false);
    }
    EXPECT_TRUE(batch.Entries().AddFiles(files));
    for (const std::string &file : files)
        single.Entries().AddFile(file);
    EXPECT_EQ(ReadFileBytes(dir / "batch.zip"), ReadFileBytes(dir / "single.zip"));
}

TEST(AddFilesAndFolders, LeavesTheArchiveItselfOut)
{
    TTempDir dir;
    MakeTop(dir.Path());
    TZipArchive zip;
    // The archive lies inside the folder to be added and is also listed by itself below, so both
    // ways of reaching it are tried.
    CreateAndOpen(zip, dir / "top/self.zip");
    zip.AddFilesAndFolders({dir / "top", dir / "top/self.zip"}, dir.Path(), false);
    EXPECT_LT(zip.Entries().IndexOf("top/self.zip"), 0);
    EXPECT_GE(zip.Entries().IndexOf("top/a.txt"), 0);
    ExpectOthersAccept(dir / "top/self.zip");
}

// The base is a leading run of whole folders, compared exactly.
TEST(RelativeName, DropsTheBaseByWholeFolders)
{
    // The base may end in a slash or not. "b/src" is not dropped from "b/src2/f", because the
    // match would stop in the middle of a folder name, and a path equal to the base leaves an
    // empty name.
    const struct
    {
        const char *path, *base, *expected;
    } cases[] = {
        {"/home/u/top/a.txt", "/home/u", "top/a.txt"},
        {"/home/u/top/a.txt", "/home/u/", "top/a.txt"},
        {"/elsewhere/a.txt", "/home/u", "/elsewhere/a.txt"},
        {"/Home/U/top/a.txt", "/home/u", "/Home/U/top/a.txt"},
        {"b/src2/f", "b/src", "b/src2/f"},
        {"b/src/f", "b/src", "f"},
        {"b/src/", "b/src", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TZipEntries::RelativeName(c.path, c.base), c.expected) << c.path << " " << c.base;
}

// A big batch writes its central directory once: the cost of each add does not grow with the
// archive. Measured by what is written, not by time.
TEST(AddFilesAndFolders, LargeBatchWritesTheDirectoryOnce)
{
    TTempDir dir;
    fs::create_directories(dir / "many");
    // Each file holds its own number, so the right contents can be worked out from the name alone:
    // many/f12 holds "12".
    for (int i = 0; i < 3000; ++i)
        WriteFileBytes(dir / ("many/f" + std::to_string(i)), std::to_string(i));
    TZipArchive zip;
    CreateAndOpen(zip, dir / "a.zip");
    zip.SetComment({"the comment", "stays"});
    int added = 0;
    std::string whileRunning;
    // The callback runs inside the batch, so this copy shows the file on disk as another program
    // would find it at the 2000th notification.
    zip.OnAddItem = [&](TZipArchive *, const std::string &) {
        if (++added == 2000)
            whileRunning = ReadFileBytes(dir / "a.zip");
    };
    zip.AddFilesAndFolders({dir / "many"}, dir.Path(), true);
    // While the batch runs, a complete archive stands at the end of the file: the entries
    // of its last central directory, each intact, with the comment.
    WriteFileBytes(dir / "running.zip", whileRunning);
    const std::map<std::string, std::string> running = PythonRead(dir / "running.zip");
    // The number of entries is left open, since the last directory written may lag behind the
    // files already added. Only those it lists are checked, and the folder is skipped because it
    // has no number.
    for (const auto &[name, bytes] : running) {
        if (name != "many/") {
            EXPECT_EQ(bytes, name.substr(std::string("many/f").size())) << name;
        }
    }
    ExpectOthersAccept(dir / "running.zip");
    // The directory is written a few times, not once per file.
    EXPECT_LT(std::filesystem::file_size(dir / "running.zip"), 3u << 20);
    TZipArchive back;
    // A second object reads the file afresh, so the checks do not rest on what the first one keeps
    // in memory.
    back.Open(dir / "a.zip");
    // The 3000 files and the entry for many/.
    EXPECT_EQ(back.Entries().Count(), 3001);
    EXPECT_FALSE(back.HasDamagedEntries());
    EXPECT_EQ(back.Comment(), (TStringList{"the comment", "stays"}));
    EXPECT_EQ(zip.Comment(), back.Comment());
    EXPECT_EQ(PythonRead(dir / "a.zip").at("many/f2999"), "2999");
    ExpectOthersAccept(dir / "a.zip");

    // Again, with names that replace entries while the directory waits.
    WriteFileBytes(dir / "many/f7", "seven again");
    WriteFileBytes(dir / "new.txt", "new");
    // Two of the three names exist already and are replaced, so the count only rises from 3001 to
    // 3002.
    zip.AddFilesAndFolders({dir / "new.txt", dir / "many/f7", dir / "many/f8"}, dir.Path(), true);
    TZipArchive again;
    again.Open(dir / "a.zip");
    EXPECT_EQ(again.Comment(), (TStringList{"the comment", "stays"}));
    EXPECT_EQ(again.Entries().Count(), 3002);
    EXPECT_EQ(PythonRead(dir / "a.zip").at("many/f7"), "seven again");
}

} // namespace
