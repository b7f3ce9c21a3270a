// Archives made by other programs extract byte for byte, and the archives we write from them
// pass the other programs' own tests.
#include "ExtractSupport.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// One program that makes an archive. The label also becomes part of the test's name.
struct ToolCase
{
    const char *label;
    const char *command; // run inside the tree, writing ../archive.zip
};
std::ostream &operator<<(std::ostream &os, const ToolCase &c)
{
    return os << c.label;
}

// Top-level names are listed one by one so that entry names match paths relative to the tree. In
// the stream case zip writes into a pipe and cannot go back to fill in sizes, so they follow the
// data. In the Python case os.walk yields nothing for empty.txt, which is why each top is written
// before the walk.
const ToolCase kTools[] = {
    {"infozip", "zip -q -r ../archive.zip docs names empty.txt emptydir"},
    {"infozip-stream", "zip -q -r - docs names empty.txt emptydir | cat > ../archive.zip"},
    {"python", "python3 -c \"import os, zipfile\n"
               "with zipfile.ZipFile('../archive.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
               "    for top in ['docs', 'names', 'empty.txt', 'emptydir']:\n"
               "        z.write(top)\n"
               "        for root, dirs, files in os.walk(top):\n"
               "            for n in dirs + files: z.write(os.path.join(root, n))\""},
    {"7zz", "7zz a -tzip -bd -bso0 -bse0 ../archive.zip docs names empty.txt emptydir"},
    {"bsdtar", "bsdtar --format zip -cf ../archive.zip docs names empty.txt emptydir"},
};

void MakeTree(const std::string &Root)
{
    fs::create_directories(Root + "/docs/sub");
    fs::create_directories(Root + "/names");
    fs::create_directories(Root + "/emptydir");
    // Repetitive text that compresses well, next to random bytes that hardly compress at all.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "row " + std::to_string(i * 7919 % 1000) + " of the text file\n";
    WriteFileBytes(Root + "/docs/a.txt", text);
    WriteFileBytes(Root + "/docs/sub/random.bin", RandomBytes(300000, 3));
    // Sixteen blocks of 64 KiB, 1 MiB in all: even ones repeat a single letter, odd ones are
    // random, so the data changes character within one entry.
    std::string mixed;
    for (int i = 0; i < 16; ++i)
        mixed += i % 2 ? RandomBytes(65536, static_cast<unsigned>(i))
                       : std::string(65536, static_cast<char>('a' + i));
    WriteFileBytes(Root + "/docs/sub/mixed.bin", mixed);
    WriteFileBytes(Root + "/names/caff\xC3\xA8.txt", "UTF-8 name\n");
    WriteFileBytes(Root + "/empty.txt", "");
}

class Interop : public testing::TestWithParam<ToolCase>
{
};

TEST_P(Interop, ExtractsByteForByteAndWritesArchivesOthersAccept)
{
    TTempDir dir;
    const std::string tree = dir / "tree";
    MakeTree(tree);
    int status = -1;
    // The archive lands beside the tree, not in it, so that it cannot pack itself and the walk
    // below does not meet it.
    RunProgram("cd '" + tree + "' && " + GetParam().command + " 2>&1", &status);
    ASSERT_EQ(status, 0);

    TZipArchive zip;
    zip.Open(dir / "archive.zip");
    ASSERT_TRUE(zip.IsZipFile());
    ASSERT_FALSE(zip.HasDamagedEntries());
    zip.ExtractAll(dir / "out");
    int files = 0;
    for (const auto &item : fs::recursive_directory_iterator(tree)) {
        const std::string relative = fs::relative(item.path(), tree).string();
        const std::string copy = dir / ("out/" + relative);
        // Folders are checked for themselves, as emptydir has no file whose extraction would
        // create it.
        if (item.is_directory()) {
            EXPECT_TRUE(fs::is_directory(copy)) << relative;
        } else {
            EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(item.path().string())) << relative;
            ++files;
        }
    }
    // Guards against a walk that compares nothing: a.txt, random.bin, mixed.bin, the UTF-8 name
    // and empty.txt make five.
    EXPECT_EQ(files, 5);
    for (int i = 0; i < zip.Entries().Count(); ++i)
        EXPECT_TRUE(zip.Entries()[i]->Test()) << zip.Entries()[i]->ArchiveName();

    {
        // Both streams end with this scope, before the other programs open the files. The archive
        // written from zip is made in two ways, by saving and by repairing.
        TFileStream saved(dir / "saved.zip", fmCreate);
        zip.SaveToStream(saved);
        TFileStream repaired(dir / "repaired.zip", fmCreate);
        zip.RepairToStream(repaired);
    }
    // Rebuild works on the file it has opened, so it gets a copy, and archive.zip stays as it was
    // for zip.
    fs::copy_file(dir / "archive.zip", dir / "rebuilt.zip");
    TZipArchive rebuilt;
    rebuilt.Open(dir / "rebuilt.zip");
    rebuilt.Rebuild();
    EXPECT_EQ(rebuilt.Entries().Count(), zip.Entries().Count());

    // Each archive must satisfy both programs. unzip exits with 1 even for mere warnings, so those
    // fail the test as well, and the program's output goes into the message.
    for (const char *name : {"saved.zip", "repaired.zip", "rebuilt.zip"}) {
        const std::string path = dir / name;
        std::string out = RunProgram("unzip -tq '" + path + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << name << ": " << out;
        out = RunProgram("7zz t '" + path + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << name << ": " << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, Interop, testing::ValuesIn(kTools),
                         [](const testing::TestParamInfo<ToolCase> &info) {
                             std::string name = info.param.label;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so infozip-stream becomes infozip_stream.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
