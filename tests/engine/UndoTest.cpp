// Undo and redo: every kind of change taken back and made again gives the archive byte for byte
// as it was, other readers accept each state, what the history keeps goes with it, and a file
// written by another program ends the history instead of being undone.
#include "EditSupport.h"
#include "engine/format/ZipFormat.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The hidden files beside the archive.
int HiddenFiles(const TTempDir &Dir)
{
    int count = 0;
    for (const auto &entry : fs::directory_iterator(Dir.Path()))
        count += entry.path().filename().string()[0] == '.';
    return count;
}

// An archive of a few entries in two folders, with a comment, opened with its history on.
void MakeOpen(TZipArchive &Zip, const TTempDir &Dir, int Count = 6)
{
    const std::string path = Dir / "a.zip";
    {
        TZipArchive maker;
        CreateAndOpen(maker, path);
        maker.SetComment({"kept comment"});
        for (int i = 0; i < Count; ++i)
            AddText(maker, (i % 2 ? "docs/f" : "src/f") + std::to_string(i) + ".txt",
                    RandomBytes(200 + 50 * static_cast<std::size_t>(i), static_cast<unsigned>(i)));
    }
    Zip.SetHistoryEnabled(true);
    Zip.Open(path);
}

// Both other readers accept the file, and Python reads it with the entries Expected names.
void ExpectReadersSee(const std::string &Path, const std::map<std::string, std::string> &Expected,
                      const std::string &When)
{
    SCOPED_TRACE(When);
    ExpectOthersAccept(Path);
    EXPECT_EQ(PythonRead(Path), Expected);
}

struct TUndoCase
{
    const char *label;
    TUndoKind kind; // what the history names the change by
    std::function<void(TZipArchive &Zip, const TTempDir &Dir)> change;
};
std::ostream &operator<<(std::ostream &os, const TUndoCase &c)
{
    return os << c.label;
}

class UndoEveryChange : public testing::TestWithParam<TUndoCase>
{
};

// Do, undo, redo, undo: each state is the one before or the one after, byte for byte, and
// every reader opens it with its entries.
TEST_P(UndoEveryChange, GivesBackEachStateByteForByte)
{
    TTempDir dir;
    const std::string path = dir / "a.zip";
    TZipArchive zip;
    MakeOpen(zip, dir);
    std::vector<int> changes;
    zip.OnZipChange = [&](TZipArchive *, int Type) { changes.push_back(Type); };
    int notices = 0;
    zip.OnHistoryChange = [&](TZipArchive *, bool Lost) { notices += Lost ? 100 : 1; };
    const std::string before = ReadFileBytes(path);
    const std::map<std::string, std::string> beforeRead = PythonRead(path);
    ASSERT_FALSE(zip.CanUndo());

    GetParam().change(zip, dir);
    const std::string after = ReadFileBytes(path);
    const std::map<std::string, std::string> afterRead = PythonRead(path);
    ASSERT_NE(after, before);
    ASSERT_TRUE(zip.CanUndo());
    EXPECT_FALSE(zip.CanRedo());
    EXPECT_EQ(zip.UndoLabel().Kind, GetParam().kind);
    EXPECT_EQ(notices, 1);

    const int countBefore = static_cast<int>(beforeRead.size());
    const int countAfter = zip.Entries().Count();
    for (const bool back : {true, false, true}) {
        changes.clear();
        notices = 0;
        back ? zip.Undo() : zip.Redo();
        const std::string when = back ? "undone" : "redone";
        EXPECT_EQ(ReadFileBytes(path), back ? before : after) << when;
        EXPECT_EQ(changes, std::vector<int>{back ? zcUndone : zcRedone}) << when;
        EXPECT_EQ(notices, 1) << when;
        EXPECT_EQ(zip.CanUndo(), !back) << when;
        EXPECT_EQ(zip.CanRedo(), back) << when;
        EXPECT_EQ(back ? zip.RedoLabel().Kind : zip.UndoLabel().Kind, GetParam().kind) << when;
        // The entries are those of the file now: the open archive reads what it shows.
        EXPECT_EQ(zip.Entries().Count(), back ? countBefore : countAfter) << when;
        ExpectReadersSee(path, back ? beforeRead : afterRead, when);
    }
    // The state after, once more: a change after an undo is a change like the others.
    zip.Redo();
    EXPECT_EQ(ReadFileBytes(path), after);
    AddText(zip, "later.txt", "later");
    EXPECT_FALSE(zip.CanRedo());
    zip.Undo();
    EXPECT_EQ(ReadFileBytes(path), after);
    zip.Undo();
    EXPECT_EQ(ReadFileBytes(path), before);

    // What the history kept goes with it.
    EXPECT_GT(HiddenFiles(dir), 0);
    zip.Close();
    EXPECT_EQ(HiddenFiles(dir), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, UndoEveryChange,
    testing::Values(
        TUndoCase{"AddInPlace", ukAdd,
                  [](TZipArchive &Zip, const TTempDir &) { AddText(Zip, "docs/new.txt", "new"); }},
        TUndoCase{"AddRewritten", ukAdd,
                  [](TZipArchive &Zip, const TTempDir &) {
                      Zip.SetSaveMethod(RebuildAll);
                      AddText(Zip, "new.bin", RandomBytes(5000, 9));
                  }},
        TUndoCase{"AddFolderFromDisk", ukAdd,
                  [](TZipArchive &Zip, const TTempDir &Dir) {
                      fs::create_directories(Dir / "tree/sub");
                      WriteFileBytes(Dir / "tree/a.txt", "a");
                      WriteFileBytes(Dir / "tree/sub/b.bin", RandomBytes(70000, 3));
                      Zip.AddFilesAndFolders({Dir / "tree"}, Dir.Path(), true);
                  }},
        // The first file goes in place, the second replaces an entry: the old file is kept
        // after the first was written into it.
        TUndoCase{"AddReplacingAfterAnAppend", ukAdd,
                  [](TZipArchive &Zip, const TTempDir &Dir) {
                      WriteFileBytes(Dir / "fresh.txt", "fresh");
                      fs::create_directories(Dir / "docs");
                      WriteFileBytes(Dir / "docs/f1.txt", "replaced");
                      Zip.Entries().AddBatch([&] {
                          Zip.Entries().AddFileAs(Dir / "fresh.txt", "fresh.txt");
                          Zip.Entries().AddFileAs(Dir / "docs/f1.txt", "docs/f1.txt");
                      });
                  }},
        TUndoCase{"WriteBack", ukAdd,
                  [](TZipArchive &Zip, const TTempDir &Dir) {
                      WriteFileBytes(Dir / "f2.txt", "edited");
                      Zip.Entries().WriteBackFile(Dir / "f2.txt", "src/f2.txt");
                  }},
        TUndoCase{"RemoveOne", ukRemove,
                  [](TZipArchive &Zip, const TTempDir &) {
                      std::vector<int> one{Zip.Entries().IndexOf("src/f0.txt")};
                      Zip.Remove(one);
                  }},
        TUndoCase{"RemoveSeveral", ukRemove,
                  [](TZipArchive &Zip, const TTempDir &) {
                      std::vector<int> list = Zip.Entries().EntriesUnder("docs/");
                      Zip.Remove(list);
                  }},
        TUndoCase{"RenameEntry", ukRename,
                  [](TZipArchive &Zip, const TTempDir &) {
                      Zip.Rename("src/f2.txt", "src/renamed.txt");
                  }},
        TUndoCase{
            "RenameFolder", ukRename,
            [](TZipArchive &Zip, const TTempDir &) { Zip.RenameFolder("docs", "documenti"); }},
        TUndoCase{"Move", ukRename,
                  [](TZipArchive &Zip, const TTempDir &) {
                      Zip.RenameMultiple({"src/f0.txt", "docs/"}, {"docs/f0.txt", "src/docs/"});
                  }},
        TUndoCase{"CreateFolder", ukAdd,
                  [](TZipArchive &Zip, const TTempDir &) {
                      Zip.CreateFolder("nuova/sotto", Date(2020, 1, 2));
                  }},
        TUndoCase{"Comment", ukChange,
                  [](TZipArchive &Zip, const TTempDir &) {
                      Zip.SetComment({"a longer comment than before", "on two lines"});
                  }},
        TUndoCase{"LabelledByTheCaller", ukMove, [](TZipArchive &Zip, const TTempDir &) {
                      Zip.LabelNextChange({.Kind = ukMove, .Count = 1, .Folder = "src/"});
                      Zip.Rename("src/f0.txt", "f0.txt");
                  }}));

// An archive that held nothing: its empty state has no directory to copy behind the data, and
// is written aside instead.
TEST(Undo, AddToAnEmptyArchive)
{
    TTempDir dir;
    const std::string path = dir / "a.zip";
    TZipArchive zip;
    zip.SetHistoryEnabled(true);
    CreateAndOpen(zip, path);
    const std::string empty = ReadFileBytes(path);
    AddText(zip, "only.txt", RandomBytes(3000, 4));
    const std::string one = ReadFileBytes(path);
    for (const bool back : {true, false, true}) {
        back ? zip.Undo() : zip.Redo();
        EXPECT_EQ(ReadFileBytes(path), back ? empty : one);
        EXPECT_EQ(zip.Entries().Count(), back ? 0 : 1);
    }
    zip.Redo();
    ExpectOthersAccept(path);
}

// An archive another tool wrote with ZIP64 end records of its own making: an add in place and
// its undo and redo give back each state byte for byte.
TEST(Undo, AddToAZip64ArchiveOfAnotherTool)
{
    TTempDir dir;
    const std::string path = dir / "z.zip";
    WriteFileBytes(dir / "a.txt", "a");
    WriteFileBytes(dir / "b.txt", RandomBytes(3000, 2));
    int status = -1;
    RunProgram("cd '" + dir.Path() + "' && zip -q -fz z.zip a.txt b.txt", &status);
    ASSERT_EQ(status, 0);
    const std::string before = ReadFileBytes(path);
    TZipArchive zip;
    zip.SetHistoryEnabled(true);
    zip.Open(path);
    ASSERT_TRUE(zip.IsZip64());
    AddText(zip, "c.txt", "c");
    const std::string after = ReadFileBytes(path);
    ASSERT_TRUE(zip.CanUndo());
    for (const bool back : {true, false, true}) {
        back ? zip.Undo() : zip.Redo();
        EXPECT_EQ(ReadFileBytes(path), back ? before : after);
        ExpectOthersAccept(path);
    }
}

// A chain of changes goes back state by state to the start and forward again to the end; the
// history holds HistoryLimit changes, the oldest dropped first.
TEST(Undo, WalksAChainBothWaysWithinItsLimit)
{
    TTempDir dir;
    const std::string path = dir / "a.zip";
    TZipArchive zip;
    MakeOpen(zip, dir);
    zip.SetHistoryLimit(4);
    std::vector<std::string> states{ReadFileBytes(path)};
    const std::vector<std::function<void()>> changes{
        [&] { AddText(zip, "a.txt", "a"); },
        [&] { zip.Rename("a.txt", "b.txt"); },
        [&] { AddText(zip, "c.txt", RandomBytes(100000, 5)); },
        [&] {
            std::vector<int> list{zip.Entries().IndexOf("src/f0.txt")};
            zip.Remove(list);
        },
        [&] { zip.SetComment({"new"}); },
    };
    for (const auto &change : changes) {
        change();
        states.push_back(ReadFileBytes(path));
    }
    for (std::size_t i = states.size() - 1; i > 1; --i) {
        ASSERT_TRUE(zip.CanUndo()) << i;
        zip.Undo();
        EXPECT_EQ(ReadFileBytes(path), states[i - 1]) << i;
    }
    EXPECT_FALSE(zip.CanUndo()); // the first change left the history
    for (std::size_t i = 2; i < states.size(); ++i) {
        zip.Redo();
        EXPECT_EQ(ReadFileBytes(path), states[i]) << i;
    }
    EXPECT_FALSE(zip.CanRedo());
}

// Another program writes the archive after a change: the undo leaves its work alone, the history
// ends and says why, and what it kept is gone.
TEST(Undo, ArchiveChangedByAnotherProgramEndsTheHistory)
{
    TTempDir dir;
    const std::string path = dir / "a.zip";
    TZipArchive zip;
    MakeOpen(zip, dir);
    bool lost = false;
    zip.OnHistoryChange = [&](TZipArchive *, bool Lost) { lost = lost || Lost; };
    std::vector<int> list{0};
    zip.Remove(list);
    AddText(zip, "mine.txt", "mine");
    ASSERT_TRUE(zip.CanUndo());
    {
        TZipArchive other;
        other.Open(path);
        AddText(other, "theirs.txt", "theirs");
    }
    const std::string theirs = ReadFileBytes(path);
    zip.Undo();
    EXPECT_EQ(ReadFileBytes(path), theirs);
    EXPECT_FALSE(zip.CanUndo());
    EXPECT_FALSE(zip.CanRedo());
    EXPECT_EQ(zip.HistoryLoss(), hlChangedOnDisk);
    EXPECT_TRUE(lost);
    EXPECT_GE(zip.Entries().IndexOf("theirs.txt"), 0); // the archive as it is now
    EXPECT_EQ(HiddenFiles(dir), 0);
}

// Turning the history on leaves the archive's file as it was read: the first change does not
// take it for one another program wrote, and reads nothing again.
TEST(Undo, FirstChangeAfterOpenReadsNothingAgain)
{
    TTempDir dir;
    TZipArchive zip;
    MakeOpen(zip, dir);
    std::vector<int> changes;
    zip.OnZipChange = [&](TZipArchive *, int Type) { changes.push_back(Type); };
    AddText(zip, "x.txt", "x");
    EXPECT_EQ(changes, std::vector<int>{zcAdded});
    EXPECT_EQ(zip.HistoryLoss(), hlNone);
}

// Without the history (the default) nothing is kept, and a change leaves nothing beside the
// archive; turned on, it keeps the changes from then on.
TEST(Undo, OffByDefault)
{
    EXPECT_FALSE(TZipArchive().HistoryEnabled()); // the command line's way
    TTempDir dir;
    {
        TZipArchive zip;
        MakeOpen(zip, dir);
        zip.SetHistoryEnabled(false);
        std::vector<int> list{0};
        zip.Remove(list);
        AddText(zip, "x.txt", "x");
        EXPECT_FALSE(zip.CanUndo());
        EXPECT_EQ(HiddenFiles(dir), 0);
        zip.SetHistoryEnabled(true);
        AddText(zip, "y.txt", "y");
        EXPECT_TRUE(zip.CanUndo());
    }
    EXPECT_EQ(HiddenFiles(dir), 0); // an archive that ends takes its history with it
}

} // namespace
