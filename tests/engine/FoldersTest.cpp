// The entries under a folder, by exact name, and extracting a selection of files and folders.
#include "TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Two folders that differ only in case, a sibling that shares their start, a nested folder.
std::string FolderArchive()
{
    // Entries are numbered in the order they are added, from Docs/ as 0 to x.txt as 5. The index
    // lists in kUnder and the index passed to ExtractSelection count on this order, so a new entry
    // belongs at the end.
    TZipBuilder b;
    b.Add("Docs/").Attributes(0x10);
    b.Add("Docs/a.txt", "upper a");
    b.Add("docs/b.txt", "lower b");
    b.Add("Docs2/c.txt", "sibling");
    b.Add("Docs/sub/d.txt", "nested");
    b.Add("x.txt", "top");
    return b.Build();
}

struct UnderCase
{
    const char *folder;
    std::vector<int> indexes;
};
// Lets GoogleTest name a failing case by its folder instead of dumping the struct's bytes.
std::ostream &operator<<(std::ostream &os, const UnderCase &c)
{
    return os << c.folder;
}

// Docs/ lists its own entry 0 and the nested 4, but not Docs2/c.txt, entry 3, even when the slash
// is left out. An empty folder name gives no entries rather than all of them.
const UnderCase kUnder[] = {
    {"Docs/", {0, 1, 4}}, {"Docs", {0, 1, 4}}, // the separator is implied
    {"docs/", {2}},       {"DOCS/", {}},       {"Docs/sub/", {4}}, {"", {}},
};

class EntriesUnderTest : public testing::TestWithParam<UnderCase>
{
};

} // namespace

TEST_P(EntriesUnderTest, ComparesNamesExactly)
{
    TZipArchive zip;
    OpenBytes(zip, FolderArchive());
    EXPECT_EQ(zip.Entries().EntriesUnder(GetParam().folder), GetParam().indexes);
}

INSTANTIATE_TEST_SUITE_P(Folders, EntriesUnderTest, testing::ValuesIn(kUnder));

TEST(ExtractSelection, KeepsTheFolderNameAndDropsWhatIsAboveIt)
{
    TTempDir dir;
    const std::string out = dir / "out";
    std::filesystem::create_directory(out);
    TZipArchive zip;
    OpenBytes(zip, FolderArchive());
    // Entry 1 is Docs/a.txt, picked by itself, so it lands directly in out. The folder Docs/sub/
    // loses the Docs/ above it and keeps sub/.
    zip.Entries().ExtractSelection({1}, {"Docs/sub/", "docs/"}, out);
    EXPECT_EQ(ReadFileBytes(out + "/a.txt"), "upper a");
    EXPECT_EQ(ReadFileBytes(out + "/sub/d.txt"), "nested");
    EXPECT_EQ(ReadFileBytes(out + "/docs/b.txt"), "lower b");
    // The whole tree is listed so that anything extra, such as a Docs folder, fails the test.
    // Directory iteration has no fixed order, hence the sort.
    std::vector<std::string> written;
    for (const auto &item : std::filesystem::recursive_directory_iterator(out))
        written.push_back(std::filesystem::relative(item.path(), out).string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written,
              (std::vector<std::string>{"a.txt", "docs", "docs/b.txt", "sub", "sub/d.txt"}));
}

TEST(ExtractSelection, RefusesNamesLeadingOutsideAndGoesOnWithTheOthers)
{
    TTempDir dir;
    const std::string out = dir / "out";
    std::filesystem::create_directory(out);
    TZipBuilder b;
    b.Add("top/ok.txt", "fine");
    b.Add("top/../../escape.txt", "out");
    b.Add("top/..", "up");
    b.Add("top/.", "the folder itself");
    b.Add("top/z.txt", "after");
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    try {
        // Entry 2, top/.., is selected by index as well as through its folder. The entry after the
        // refused names, z.txt, must still be written, so the error may only come once the rest is
        // done.
        zip.Entries().ExtractSelection({2}, {"top/"}, out);
        FAIL() << "no error";
    } catch (const EUnsafeNameError &e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("\"top/../../escape.txt\""), std::string::npos) << text;
        EXPECT_NE(text.find("\"top/..\""), std::string::npos) << text;
        EXPECT_NE(text.find("\"top/.\""), std::string::npos) << text;
    }
    EXPECT_EQ(ReadFileBytes(out + "/top/ok.txt"), "fine");
    EXPECT_EQ(ReadFileBytes(out + "/top/z.txt"), "after");
    // From out/top the two steps up lead to dir, so this is where the refused entry would have
    // landed.
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.txt"));
}
