// The answers that keep an existing file and write the entry beside it or only over an older
// file, the free numbered names, and the extraction into a new folder beside the archive.
#include "ExtractSupport.h"
#include "engine/io/FileSystem.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using TTree = std::map<std::string, std::string>;

// Everything under Root by relative path: a file's bytes, "<dir>" for a folder, "-> target" for
// a link. Hidden names count like any other.
TTree TreeOf(const std::string &Root)
{
    TTree tree;
    for (const auto &item : fs::recursive_directory_iterator(Root)) {
        const std::string name = fs::relative(item.path(), Root).string();
        if (item.is_symlink())
            tree[name] = "-> " + fs::read_symlink(item.path()).string();
        else if (item.is_directory())
            tree[name + "/"] = "<dir>";
        else
            tree[name] = ReadFileBytes(item.path().string());
    }
    return tree;
}

void SetFileTime(const std::string &Path, std::int64_t Seconds)
{
    std::error_code ignored;
    fs::last_write_time(
        Path, fs::file_time_type::clock::now() + std::chrono::seconds(Seconds - std::time(nullptr)),
        ignored);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(Path.c_str(), &st), 0);
    ASSERT_NEAR(static_cast<double>(st.st_mtime), static_cast<double>(Seconds), 1.0);
}

std::uint32_t Umask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

constexpr std::int64_t kYear2000 = 946684800; // before every entry's date (2004)

// ---------------------------------------------------------------- answers to a clash

// The archive holds a.txt, b.txt and c.txt (dated 2004); the target holds a.txt, "a (2).txt"
// and c.txt, dated before the entries (Older) or now.
struct AnswerCase
{
    const char *label;
    TOverwriteAction start;
    std::optional<TOverwriteAction> answer; // what the handler answers; none: no handler
    bool older;
    int questions;
    TTree after;
};
std::ostream &operator<<(std::ostream &os, const AnswerCase &c)
{
    return os << c.label;
}

const TTree kRenamed = {{"a.txt", "old"},   {"a (2).txt", "older"}, {"a (3).txt", "new a"},
                        {"b.txt", "new b"}, {"c.txt", "old"},       {"c (2).txt", "new c"}};
const TTree kReplaced = {
    {"a.txt", "new a"}, {"a (2).txt", "older"}, {"b.txt", "new b"}, {"c.txt", "new c"}};
const TTree kKept = {
    {"a.txt", "old"}, {"a (2).txt", "older"}, {"b.txt", "new b"}, {"c.txt", "old"}};

const AnswerCase kAnswers[] = {
    {"oaRename standing, no handler", oaRename, std::nullopt, true, 0, kRenamed},
    {"oaSkip answered oaRename", oaSkip, oaRename, true, 2, kRenamed},
    {"oaSkip answered oaRenameAll", oaSkip, oaRenameAll, true, 1, kRenamed},
    {"oaRenameAll asks nothing", oaRenameAll, oaSkip, true, 0, kRenamed},
    {"oaOverwriteNewer over older files", oaOverwriteNewer, oaSkip, true, 0, kReplaced},
    {"oaOverwriteNewer over newer files", oaOverwriteNewer, oaSkip, false, 0, kKept},
    {"oaSkip answered oaOverwriteNewer, older", oaSkip, oaOverwriteNewer, true, 1, kReplaced},
    {"oaSkip answered oaOverwriteNewer, newer", oaSkip, oaOverwriteNewer, false, 1, kKept},
    {"oaSkip answered oaOverwrite", oaSkip, oaOverwrite, false, 2, kReplaced},
    {"oaSkip answered oaSkip", oaSkip, oaSkip, true, 2, kKept},
};

class ExtractAnswer : public testing::TestWithParam<AnswerCase>
{
protected:
    TTempDir Dir;
    TZipArchive Zip;
    std::vector<std::string> Asked;

    void SetUp() override
    {
        const AnswerCase &c = GetParam();
        WriteFileBytes(Dir / "a.txt", "old");
        WriteFileBytes(Dir / "a (2).txt", "older");
        WriteFileBytes(Dir / "c.txt", "old");
        for (const char *name : {"a.txt", "a (2).txt", "c.txt"})
            SetFileTime(Dir / name, c.older ? kYear2000 : std::time(nullptr));
        TZipBuilder b;
        b.Add("a.txt", "new a");
        b.Add("b.txt", "new b");
        b.Add("c.txt", "new c");
        OpenBytes(Zip, b.Build());
        Zip.SetOverwriteAction(c.start);
        if (c.answer)
            Zip.OnOverwriteFile = [this, &c](TZipArchive *, std::string &FileName,
                                             TOverwriteAction &Action) {
                Asked.push_back(FileName);
                Action = *c.answer;
            };
    }
};

TEST_P(ExtractAnswer, ExtractAllKeepsReplacesOrWritesBeside)
{
    const AnswerCase &c = GetParam();
    Zip.ExtractAll(Dir.Path());
    EXPECT_EQ(static_cast<int>(Asked.size()), c.questions);
    EXPECT_EQ(TreeOf(Dir.Path()), c.after);
    EXPECT_EQ(Zip.OverwriteAction(), c.start);
}

// One file at a time: every call starts again from the standing action, so an answer "for all"
// holds for the call's one file.
TEST_P(ExtractAnswer, ExtractToFileDecidesTheSame)
{
    const AnswerCase &c = GetParam();
    for (int i = 0; i < Zip.Entries().Count(); ++i)
        Zip.ExtractToFile(*Zip.Entries()[i], Dir / Zip.Entries()[i]->ArchiveName());
    EXPECT_EQ(TreeOf(Dir.Path()), c.after);
}

INSTANTIATE_TEST_SUITE_P(Answers, ExtractAnswer, testing::ValuesIn(kAnswers));

// Renaming drops nothing and replaces nothing, so a second entry of a name is written beside
// the first; under any other rule set beforehand it is left out and named.
TEST(ExtractRename, SecondEntryOfANameGoesBesideTheFirst)
{
    TZipBuilder b;
    b.Add("d/a.txt", "first");
    b.Add("d/a.txt", "second");
    b.Add("b.txt", "b");
    TTempDir dir;
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    zip.SetOverwriteAction(oaRenameAll);
    zip.ExtractAll(dir.Path());
    EXPECT_EQ(
        TreeOf(dir.Path()),
        (TTree{{"d/", "<dir>"}, {"d/a.txt", "first"}, {"d/a (2).txt", "second"}, {"b.txt", "b"}}));
}

// A folder is never renamed by the answer: the entries under it go into the folder that stands.
TEST(ExtractRename, FoldersAreMergedOnlyFilesRenamed)
{
    TZipBuilder b;
    b.Add("d/", "").Attributes(0x10);
    b.Add("d/a.txt", "new");
    TTempDir dir;
    fs::create_directory(dir / "d");
    WriteFileBytes(dir / "d/a.txt", "old");
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    zip.SetOverwriteAction(oaRenameAll);
    zip.ExtractAll(dir.Path());
    EXPECT_EQ(TreeOf(dir.Path()),
              (TTree{{"d/", "<dir>"}, {"d/a.txt", "old"}, {"d/a (2).txt", "new"}}));
}

// ---------------------------------------------------------------- free names

struct FreeNameCase
{
    const char *label;
    std::vector<std::string> taken; // "x/": a folder, "x@": a dangling link named x
    const char *name;
    bool keepExtension;
    const char *expected;
};
std::ostream &operator<<(std::ostream &os, const FreeNameCase &c)
{
    return os << c.label;
}

const FreeNameCase kFreeNames[] = {
    {"free name kept", {"b.txt"}, "a.txt", true, "a.txt"},
    {"taken file", {"a.txt"}, "a.txt", true, "a (2).txt"},
    {"numbers taken too", {"a.txt", "a (2).txt", "a (3).txt"}, "a.txt", true, "a (4).txt"},
    {"a folder takes the name", {"a.txt/"}, "a.txt", true, "a (2).txt"},
    {"a dangling link takes the name", {"a.txt@"}, "a.txt", true, "a (2).txt"},
    {"folder form numbers the whole name", {"v1.2/"}, "v1.2", false, "v1.2 (2)"},
    {"last extension only", {"a.tar.gz"}, "a.tar.gz", true, "a.tar (2).gz"},
    {"no extension", {"README"}, "README", true, "README (2)"},
    {"leading dot is no extension", {".profile"}, ".profile", true, ".profile (2)"},
    {"trailing dot is no extension", {"a."}, "a.", true, "a. (2)"},
};

class NumberedFreeNameTest : public testing::TestWithParam<FreeNameCase>
{
};

TEST_P(NumberedFreeNameTest, GivesTheFirstFreeName)
{
    const FreeNameCase &c = GetParam();
    TTempDir dir;
    for (std::string name : c.taken) {
        if (name.back() == '/')
            fs::create_directory(dir / name);
        else if (name.back() == '@')
            fs::create_symlink("nowhere", dir / name.substr(0, name.size() - 1));
        else
            WriteFileBytes(dir / name, "x");
    }
    EXPECT_EQ(NumberedFreeName(dir.Path(), c.name, c.keepExtension), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Names, NumberedFreeNameTest, testing::ValuesIn(kFreeNames));

TEST(ArchiveFolderName, DropsTheLastExtension)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/home/u/docs.zip", "docs"}, {"DOCS.ZIP", "DOCS"},    {"a.tar.zip", "a.tar"},
        {"noext", "noext"},           {"/x/.zip", "archivio"}, {"", "archivio"},
    };
    for (const auto &[path, folder] : cases)
        EXPECT_EQ(ArchiveFolderName(path), folder) << path;
}

TEST(RenameNoReplace, NeverReplacesWhatStands)
{
    TTempDir dir;
    WriteFileBytes(dir / "from", "new");
    WriteFileBytes(dir / "to", "old");
    EXPECT_FALSE(RenameNoReplace(dir / "from", dir / "to"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFileBytes(dir / "to"), "old");
    EXPECT_TRUE(RenameNoReplace(dir / "from", dir / "free"));
    EXPECT_EQ(TreeOf(dir.Path()), (TTree{{"free", "new"}, {"to", "old"}}));
}

// ---------------------------------------------------------------- extract into a new folder

struct HereCase
{
    const char *label;
    std::vector<std::string> entries; // a name ending in "/" is a folder entry
    TTree before;                     // what stands in the parent folder first
    std::optional<std::vector<int>> indexes;
    const char *made; // the name of what was made in the parent folder
    TTree after;
};
std::ostream &operator<<(std::ostream &os, const HereCase &c)
{
    return os << c.label;
}

const HereCase kHere[] = {
    {"several top items go into a folder",
     {"a.txt", "b/c.txt"},
     {},
     std::nullopt,
     "arc",
     {{"arc/", "<dir>"}, {"arc/a.txt", "a.txt"}, {"arc/b/", "<dir>"}, {"arc/b/c.txt", "b/c.txt"}}},
    {"one top file goes in by itself",
     {"only.txt"},
     {},
     std::nullopt,
     "only.txt",
     {{"only.txt", "only.txt"}}},
    {"one top folder goes in by itself",
     {"top/", "top/x.txt", "top/sub/y.txt"},
     {},
     std::nullopt,
     "top",
     {{"top/", "<dir>"},
      {"top/x.txt", "top/x.txt"},
      {"top/sub/", "<dir>"},
      {"top/sub/y.txt", "top/sub/y.txt"}}},
    {"one top folder without its own entry",
     {"top/x.txt", "top/y.txt"},
     {},
     std::nullopt,
     "top",
     {{"top/", "<dir>"}, {"top/x.txt", "top/x.txt"}, {"top/y.txt", "top/y.txt"}}},
    {"taken folder name gets a number, the folder is left alone",
     {"a.txt", "b.txt"},
     {{"arc/", "<dir>"}, {"arc/a.txt", "mine"}},
     std::nullopt,
     "arc (2)",
     {{"arc/", "<dir>"},
      {"arc/a.txt", "mine"},
      {"arc (2)/", "<dir>"},
      {"arc (2)/a.txt", "a.txt"},
      {"arc (2)/b.txt", "b.txt"}}},
    {"taken file name gets a number before its extension",
     {"only.txt"},
     {{"only.txt", "mine"}},
     std::nullopt,
     "only (2).txt",
     {{"only.txt", "mine"}, {"only (2).txt", "only.txt"}}},
    {"taken top folder name gets a number",
     {"top/x.txt"},
     {{"top/", "<dir>"}},
     std::nullopt,
     "top (2)",
     {{"top/", "<dir>"}, {"top (2)/", "<dir>"}, {"top (2)/x.txt", "top/x.txt"}}},
    {"a listed folder entry brings what is under it",
     {"a.txt", "b/", "b/c.txt", "d.txt"},
     {},
     std::vector<int>{1},
     "b",
     {{"b/", "<dir>"}, {"b/c.txt", "b/c.txt"}}},
    {"two entries of one name are both kept, in a folder",
     {"a.txt", "a.txt"},
     {},
     std::nullopt,
     "arc",
     {{"arc/", "<dir>"}, {"arc/a.txt", "a.txt"}, {"arc/a (2).txt", "a.txt"}}},
    {"two listed files go into a folder",
     {"a.txt", "b/", "b/c.txt", "d.txt"},
     {},
     std::vector<int>{0, 3},
     "arc",
     {{"arc/", "<dir>"}, {"arc/a.txt", "a.txt"}, {"arc/d.txt", "d.txt"}}},
};

std::string ArchiveOf(const std::vector<std::string> &Entries)
{
    TZipBuilder b;
    for (const std::string &name : Entries) {
        if (name.back() == '/')
            b.Add(name).Attributes(0x10);
        else
            b.Add(name, name).Method(8); // each file holds its own name
    }
    return b.Build();
}

void MakeTree(const std::string &Root, const TTree &Tree)
{
    for (const auto &[name, data] : Tree) {
        if (name.back() == '/')
            fs::create_directories(Root + "/" + name);
        else
            WriteFileBytes(Root + "/" + name, data);
    }
}

class ExtractIntoNewFolderTest : public testing::TestWithParam<HereCase>
{
};

TEST_P(ExtractIntoNewFolderTest, MakesOneNewItemBesideWhatStands)
{
    const HereCase &c = GetParam();
    TTempDir dir;
    MakeTree(dir.Path(), c.before);
    TZipArchive zip;
    OpenBytes(zip, ArchiveOf(c.entries));
    const std::string made =
        ExtractIntoNewFolder(zip, dir.Path(), "arc", c.indexes ? &*c.indexes : nullptr);
    EXPECT_EQ(made, dir / c.made);
    EXPECT_EQ(TreeOf(dir.Path()), c.after);
    // A folder made for the user is open as the umask allows, not private as a work folder is.
    if (fs::is_directory(made)) {
        struct stat st
        {
        };
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0777 & ~Umask());
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, ExtractIntoNewFolderTest, testing::ValuesIn(kHere));

// A folder extracted without write permission still moves out of the work folder, and keeps
// its mode.
TEST(ExtractIntoNewFolder, ReadOnlyTopFolderMovesIntoPlace)
{
    TZipBuilder b;
    b.Add("top/x.txt", "x").Unix(0100644);
    b.Add("top/", "").Unix(040555).Attributes(0x10 | (040555u << 16));
    TTempDir dir;
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    EXPECT_EQ(ExtractIntoNewFolder(zip, dir.Path(), "arc"), dir / "top");
    EXPECT_EQ(TreeOf(dir.Path()), (TTree{{"top/", "<dir>"}, {"top/x.txt", "x"}}));
    struct stat st
    {
    };
    ASSERT_EQ(::stat((dir / "top").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0555 & ~Umask());
    fs::permissions(dir / "top", fs::perms::owner_all, fs::perm_options::add);
}

// A stop at any progress event leaves the parent folder as it was: no part of the extraction,
// not even the hidden work folder.
TEST(ExtractIntoNewFolder, StopLeavesNothingBehind)
{
    TZipBuilder b;
    b.Add("a.txt", "a").Method(8);
    b.Add("big.bin", RandomBytes(300 * 1024, 1)).Method(8);
    b.Add("sub/", "").Attributes(0x10);
    b.Add("sub/c.bin", RandomBytes(200 * 1024, 2)).Method(8);
    const std::string bytes = b.Build();
    TTempDir dir;
    WriteFileBytes(dir / "keep.txt", "mine");
    const TTree before = TreeOf(dir.Path());

    const auto run = [&](int StopAt, int &Events) {
        TZipArchive zip;
        OpenBytes(zip, bytes);
        Events = 0;
        zip.OnDecompressFile = [&](TZipArchive *Sender, std::int64_t, std::int64_t) {
            if (++Events == StopAt)
                Sender->RequestStop();
        };
        return ExtractIntoNewFolder(zip, dir.Path(), "arc");
    };
    int total = 0;
    ASSERT_EQ(run(0, total), dir / "arc");
    ASSERT_GE(total, 4);
    fs::remove_all(dir / "arc");
    for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE("stopped at event " + std::to_string(k) + " of " + std::to_string(total));
        int events = 0;
        EXPECT_THROW(run(k, events), EOperationStopped);
        EXPECT_EQ(events, k);
        EXPECT_EQ(TreeOf(dir.Path()), before);
    }
}

// An entry that cannot be written is told as ExtractAll tells it, once the others stand where
// the names put them: two names at the top make the folder, whatever came out.
TEST(ExtractIntoNewFolder, DamagedEntryIsToldAfterTheRestIsInPlace)
{
    TZipBuilder b;
    b.Add("a.txt", "a");
    b.Add("bad.txt", "bad").Method(12).Raw("not bzip2 data");
    TTempDir dir;
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    std::string made = "stale";
    EXPECT_THROW(ExtractIntoNewFolder(zip, dir.Path(), "arc", nullptr, &made), EZipError);
    EXPECT_EQ(made, dir / "arc");
    EXPECT_EQ(TreeOf(dir.Path()), (TTree{{"arc/", "<dir>"}, {"arc/a.txt", "a"}}));
    // Nothing that came out leaves nothing: no empty folder is made.
    TTempDir other;
    std::vector<int> bad{1};
    EXPECT_THROW(ExtractIntoNewFolder(zip, other.Path(), "arc", &bad, &made), EZipError);
    EXPECT_EQ(made, "");
    EXPECT_EQ(TreeOf(other.Path()), TTree{});
}

// A parent folder that cannot hold the work folder is a failure that makes nothing.
TEST(ExtractIntoNewFolder, MissingParentFailsAndMakesNothing)
{
    TZipBuilder b;
    b.Add("a.txt", "a");
    TTempDir dir;
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    EXPECT_THROW(ExtractIntoNewFolder(zip, dir / "missing", "arc"), EStreamError);
    EXPECT_EQ(TreeOf(dir.Path()), TTree{});
}

} // namespace
