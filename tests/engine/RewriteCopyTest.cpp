// Rewrites that copy the unchanged records file to file, and edits of an archive opened from
// its central directory alone: both must give the very bytes of the plain ways.
#include "EditSupport.h"
#include "engine/io/FileSystem.h"
#include "engine/runtime/ScopeExit.h"
#include "tests/support/ZipBuilder.h"

namespace {

namespace fs = std::filesystem;

// Records back to back: long stored runs (copied by the kernel), small deflated entries, one
// entry behind a data descriptor (copied record by record) and a comment.
std::string MixedArchive()
{
    TZipBuilder b;
    b.Add("a.bin", RandomBytes(300000, 1));
    b.Add("b.txt", std::string(2000, 'b')).Method(8);
    b.Add("c.bin", RandomBytes(200000, 2)).WithDescriptor();
    b.Add("d.txt", "delta").Method(8);
    b.Add("e.bin", RandomBytes(400000, 3));
    b.Comment = "kept";
    return b.Build();
}

struct TRewriteCase
{
    const char *label;
    std::function<void(TZipArchive &Zip, const std::string &Folder)> edit;
};
std::ostream &operator<<(std::ostream &os, const TRewriteCase &c)
{
    return os << c.label;
}

const TRewriteCase kRewrites[] = {
    {"cut", [](TZipArchive &Zip, const std::string &) { Zip.Entries().Remove(1); }},
    {"cut behind the descriptor",
     [](TZipArchive &Zip, const std::string &) { Zip.Entries().Remove(3); }},
    {"batch removal",
     [](TZipArchive &Zip, const std::string &) {
         std::vector<int> list{0, 3};
         Zip.Remove(list);
     }},
    {"rename", [](TZipArchive &Zip, const std::string &) { Zip.Rename("d.txt", "renamed.txt"); }},
    {"rebuilding add",
     [](TZipArchive &Zip, const std::string &) {
         Zip.SetSaveMethod(RebuildAll);
         AddText(Zip, "new.txt", "new");
     }},
    {"save as",
     [](TZipArchive &Zip, const std::string &Folder) {
         TFileStream copy(Folder + "/copy.zip", fmCreate);
         Zip.SaveToStream(copy);
     }},
};

class RewriteCopy : public testing::TestWithParam<TRewriteCase>
{
};

TEST_P(RewriteCopy, KernelCopyAndBufferedCopyGiveTheSameBytes)
{
    TScopeExit restore([] { SetKernelCopy(true); });
    std::string results[2];
    for (int kernel = 0; kernel < 2; ++kernel) {
        SetKernelCopy(kernel == 1);
        TTempDir dir;
        WriteFileBytes(dir / "a.zip", MixedArchive());
        {
            TZipArchive zip;
            zip.Open(dir / "a.zip");
            GetParam().edit(zip, dir.Path());
        }
        // Save as writes a copy; every other edit rewrites the archive.
        const std::string result = fs::exists(dir / "copy.zip") ? dir / "copy.zip" : dir / "a.zip";
        results[kernel] = ReadFileBytes(result);
        TZipArchive back;
        back.Open(result);
        ASSERT_TRUE(back.IsZipFile());
        EXPECT_FALSE(back.HasDamagedEntries());
        for (int i = 0; i < back.Entries().Count(); ++i)
            EXPECT_TRUE(back.Entries()[i]->Test()) << back.Entries()[i]->ArchiveName();
    }
    EXPECT_EQ(results[0], results[1]);
}

INSTANTIATE_TEST_SUITE_P(Rewrites, RewriteCopy, testing::ValuesIn(kRewrites));

// ---------------------------------------------------------------- opening from the directory

struct TLazyCase
{
    const char *label;
    bool damaged; // the local header of b.txt is lost
    bool moved;   // the edit moves or reads b.txt's record, so it meets the damage
    std::function<void(TZipArchive &Zip, const std::string &Folder)> edit;
};
std::ostream &operator<<(std::ostream &os, const TLazyCase &c)
{
    return os << c.label << (c.damaged ? ", damaged" : "");
}

void AddFiles(TZipArchive &Zip, const std::string &Folder, int Count)
{
    TStringList files;
    for (int i = 0; i < Count; ++i) {
        files.push_back(Folder + "/new" + std::to_string(i) + ".txt");
        WriteFileBytes(files.back(), "new file " + std::to_string(i));
        SetModified(files.back(), 1700000000);
    }
    Zip.AddFilesAndFolders(files, Folder, false);
}

const TLazyCase kLazyEdits[] = {
    {"cut in front", false, true,
     [](TZipArchive &Zip, const std::string &) { Zip.Entries().Remove(0); }},
    {"cut in front", true, true,
     [](TZipArchive &Zip, const std::string &) { Zip.Entries().Remove(0); }},
    {"cut of the damaged entry", true, true,
     [](TZipArchive &Zip, const std::string &) { Zip.Entries().Remove(1); }},
    {"batch removal", true, true,
     [](TZipArchive &Zip, const std::string &) {
         std::vector<int> list{0, 2};
         Zip.Remove(list);
     }},
    {"rename", true, true,
     [](TZipArchive &Zip, const std::string &) { Zip.Rename("c.txt", "renamed.txt"); }},
    // A single add reads no local header: the damage it does not touch goes unseen, as with
    // other archivers.
    {"one add", true, false,
     [](TZipArchive &Zip, const std::string &Folder) { AddFiles(Zip, Folder, 1); }},
    {"many adds", false, true,
     [](TZipArchive &Zip, const std::string &Folder) { AddFiles(Zip, Folder, 6); }},
    {"many adds", true, true,
     [](TZipArchive &Zip, const std::string &Folder) { AddFiles(Zip, Folder, 6); }},
    {"add that replaces", true, true,
     [](TZipArchive &Zip, const std::string &Folder) {
         WriteFileBytes(Folder + "/a.txt", "replaced");
         SetModified(Folder + "/a.txt", 1700000000);
         Zip.AddFilesAndFolders({Folder + "/a.txt"}, Folder, false);
     }},
};

class LazyOpen : public testing::TestWithParam<TLazyCase>
{
};

// The same edit after a full open and after an open from the directory alone: the same file,
// and the same damage noticed.
TEST_P(LazyOpen, EditsGiveTheBytesAndTheDamageOfAFullOpen)
{
    TZipBuilder b;
    b.Add("a.txt", std::string(500, 'a')).Method(8);
    b.Add("b.txt", std::string(700, 'b')).Method(8);
    b.Add("c.txt", "charlie");
    b.Add("d.txt", std::string(900, 'd')).Method(8);
    std::string bytes = b.Build();
    if (GetParam().damaged)
        bytes[b[1].LocalAt] = 'X'; // b.txt's local header signature

    std::string results[2];
    bool damage[2] = {};
    for (int full = 0; full < 2; ++full) {
        TTempDir dir;
        fs::create_directories(dir / "in");
        WriteFileBytes(dir / "a.zip", bytes);
        TZipArchive zip;
        zip.SetCheckHeadersOnOpen(full == 1);
        zip.Open(dir / "a.zip");
        ASSERT_TRUE(zip.IsZipFile());
        GetParam().edit(zip, dir / "in");
        damage[full] = zip.HasDamagedEntries();
        results[full] = ReadFileBytes(dir / "a.zip");
    }
    EXPECT_EQ(results[0], results[1]);
    if (GetParam().moved) {
        EXPECT_EQ(damage[0], damage[1]);
    } else {
        EXPECT_FALSE(damage[0]);
    }
    // While b.txt stays, its lost header stays lost and is seen when the result is opened.
    TZipArchive back;
    OpenBytes(back, results[0]);
    EXPECT_EQ(back.HasDamagedEntries(), GetParam().damaged && back.Entries().IndexOf("b.txt") >= 0);
}

INSTANTIATE_TEST_SUITE_P(Edits, LazyOpen, testing::ValuesIn(kLazyEdits));

// Opened from the directory alone, an archive reads no local header until one is needed, and a
// damaged directory takes the full check at once.
TEST(LazyOpen, ReadsHeadersOnlyWhenNeededAndFallsBackOnADamagedDirectory)
{
    TZipBuilder b;
    b.Add("a.txt", "alpha");
    b.Add("b.txt", "bravo");
    std::string bytes = b.Build();
    bytes[b[1].LocalAt] = 'X';

    TZipArchive zip;
    zip.SetCheckHeadersOnOpen(false);
    OpenBytes(zip, bytes);
    EXPECT_FALSE(zip.HasDamagedEntries());
    EXPECT_EQ(zip.Entries()[1]->LocalRecord.LocalFileHeaderSignature, 0u);
    // Testing reads every header, as an open that checks them would have.
    EXPECT_FALSE(zip.Entries()[1]->Test());
    EXPECT_TRUE(zip.HasDamagedEntries());
    EXPECT_EQ(zip.Entries()[0]->LocalRecord.LocalFileHeaderSignature, kLocalFileSignature);

    std::string central = bytes;
    central[b[1].CentralAt] = 'X'; // a central record without its signature
    TZipArchive damaged;
    damaged.SetCheckHeadersOnOpen(false);
    OpenBytes(damaged, central);
    ASSERT_TRUE(damaged.IsZipFile());
    EXPECT_TRUE(damaged.HasDamagedEntries());
    EXPECT_EQ(damaged.Entries()[0]->LocalRecord.LocalFileHeaderSignature, kLocalFileSignature);
}

} // namespace
