// Renaming entries and folders inside the archive, and creating folders.
#include "EditSupport.h"

namespace {

// Collects what an archive reports while a test edits it: the change codes in the order they
// arrive, and the number of finished rewrites. Attach stores this log's address in both handlers,
// so the log must stay where it is while the archive can still raise events. Tests attach it after
// their setup, which keeps the setup's own events out of the counts.
struct TRenameLog
{
    std::vector<int> Changes;
    int Rewrites = 0;
    void Attach(TZipArchive &Zip)
    {
        Zip.OnZipChange = [this](TZipArchive *, int ChangeType) { Changes.push_back(ChangeType); };
        // The comparison adds 1 when progress reaches 100 and 0 for other values, so a rewrite
        // that reports 0, 50, 100 counts once.
        Zip.OnRebuildZip = [this](TZipArchive *, int Current, int) { Rewrites += Current == 100; };
    }
};

// Names come in entry order, so comparing two of these lists also checks that no entry moved.
std::vector<std::string> Names(TZipArchive &Zip)
{
    std::vector<std::string> names;
    for (int i = 0; i < Zip.Entries().Count(); ++i)
        names.push_back(Zip.Entries()[i]->ArchiveName());
    return names;
}

// a/, a/x.txt, a/s/y.txt, ab.txt, a.txt, docs/ on disk.
void Tree(TZipArchive &Zip, const std::string &Path)
{
    CreateAndOpen(Zip, Path);
    // Adding a file also creates entries for its folders: this call makes a/ and the next one
    // a/s/, so the five calls leave seven entries.
    AddText(Zip, "a/x.txt", "x");
    AddText(Zip, "a/s/y.txt", "y");
    // This name and a.txt start with "a" but not with "a/", so a folder rename that matched too
    // loosely would catch them.
    AddText(Zip, "ab.txt", "ab");
    AddText(Zip, "a.txt", "a");
    Zip.CreateFolder("docs", Now());
}

TEST(Rename, ChangesTheCentralNameOnlyAndRebuilds)
{
    TTempDir dir;
    TZipArchive zip;
    Tree(zip, dir / "t.zip");
    TRenameLog log;
    log.Attach(zip);
    zip.Rename("a.txt", "a-much-longer-name.txt");
    // One event with code 5 stands for a single rename; RenameFolder gives the same code,
    // RenameMultiple gives 6.
    EXPECT_EQ(log.Changes, std::vector<int>{5});
    EXPECT_EQ(log.Rewrites, 1);
    const int i = zip.Entries().IndexOf("a-much-longer-name.txt");
    // An absent name gives a negative index, so the test has to stop here before i is used as a
    // subscript.
    ASSERT_GE(i, 0);
    // The rewrite gives the local header the new name too, which other readers insist on.
    EXPECT_EQ(LocalHeaderOf(zip, *zip.Entries()[i]).FileName, "a-much-longer-name.txt");
    EXPECT_EQ(ExtractBytes(*zip.Entries()[i]), "a");
    EXPECT_EQ(PythonRead(dir / "t.zip").at("a-much-longer-name.txt"), "a");
    ExpectOthersAccept(dir / "t.zip");

    // Into a folder, without a folder entry for it.
    zip.Entries().Rename(zip.Entries()[i], R"(sub\b.txt)");
    // The backslash in the new name is stored as a forward slash.
    EXPECT_GE(zip.Entries().IndexOf("sub/b.txt"), 0);
    EXPECT_LT(zip.Entries().IndexOf("sub/"), 0);
}

struct TRefusal
{
    const char *from, *to, *message;
};
// GoogleTest prints a failing parameter through this operator, so the report shows the two names.
std::ostream &operator<<(std::ostream &os, const TRefusal &c)
{
    return os << c.from << " -> " << c.to;
}

class RenameRefused : public testing::TestWithParam<TRefusal>
{
};

// Each case gets its own tree, and a refusal is checked three ways: the names in memory, the
// events raised and the bytes on disk.
TEST_P(RenameRefused, ChangesNothing)
{
    TTempDir dir;
    TZipArchive zip;
    Tree(zip, dir / "t.zip");
    const std::string bytes = ReadFileBytes(dir / "t.zip");
    const std::vector<std::string> before = Names(zip);
    TRenameLog log;
    log.Attach(zip);
    try {
        zip.Rename(GetParam().from, GetParam().to);
        // FAIL returns from the test without throwing, so the handler below sees only what Rename
        // threw.
        FAIL();
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    EXPECT_EQ(Names(zip), before);
    EXPECT_TRUE(log.Changes.empty());
    EXPECT_EQ(ReadFileBytes(dir / "t.zip"), bytes);
}

// The first two cases aim at a taken name, once at the root and once inside a folder. The index -1
// in the next two messages means that the source name was not found.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenameRefused,
    testing::Values(TRefusal{"a.txt", "ab.txt", "Il file esiste già dentro lo zip!"},
                    TRefusal{"a.txt", "a/x.txt", "Il file esiste già dentro lo zip!"},
                    TRefusal{"missing.txt", "new.txt", "List index out of bounds (-1)"},
                    // Names are exact: A.TXT is not the entry a.txt.
                    TRefusal{"A.TXT", "new.txt", "List index out of bounds (-1)"},
                    TRefusal{"a.txt", "", "A name cannot be empty"},
                    TRefusal{"a.txt", "dir/",
                             "The name of a file cannot end with \"/\": \"dir/\""}));

// Names that differ only in letter case are two entries: each is renamed on its own.
TEST(Rename, TellsNamesApartByLetterCase)
{
    TTempDir dir;
    TZipArchive zip;
    CreateAndOpen(zip, dir / "t.zip");
    AddText(zip, "Makefile", "upper");
    AddText(zip, "makefile", "lower");
    zip.Rename("makefile", "rules.mk");
    zip.Rename("Makefile", "MAKEFILE");
    // The contents show which entry each call reached: had the first rename matched Makefile
    // instead, rules.mk would hold "upper".
    EXPECT_EQ(PythonRead(dir / "t.zip"),
              (std::map<std::string, std::string>{{"MAKEFILE", "upper"}, {"rules.mk", "lower"}}));
}

TEST(CreateFolder, AddsTheMissingLevelsOnly)
{
    TTempDir dir;
    TZipArchive zip;
    CreateAndOpen(zip, dir / "t.zip");
    zip.CreateFolder("x", Date(2001, 2, 3));
    const std::uint32_t xDate = zip.Entries()[0]->CentralRecord.LastModFileTimeDate;
    TRenameLog log;
    log.Attach(zip);
    zip.CreateFolder(R"(x\y\z)", Date(2002, 3, 4));
    EXPECT_EQ(Names(zip), (std::vector<std::string>{"x/", "x/y/", "x/y/z/"}));
    // x/ was there before the log was attached, so only x/y/ and x/y/z/ raise an event, one each.
    EXPECT_EQ(log.Changes, (std::vector<int>{2, 2}));
    EXPECT_EQ(zip.Entries()[0]->CentralRecord.LastModFileTimeDate, xDate);
    // The low 16 bits hold the DOS attributes, where 16 is the directory bit; the mask leaves the
    // upper half out of the comparison.
    EXPECT_EQ(zip.Entries()[2]->Attributes() & 0xFFFF, 16u);
    EXPECT_EQ(zip.Entries()[2]->DateTime(), Date(2002, 3, 4));
    log.Changes.clear();
    // Every level exists by now, so this call must raise no event.
    zip.CreateFolder("x/y/", Now());
    EXPECT_TRUE(log.Changes.empty());
    ExpectOthersAccept(dir / "t.zip");
}

TEST(RenameFolder, RenamesByExactPrefixAndLeavesNeighboursAlone)
{
    // The three spellings name the same folder and must give the same result, each on a fresh
    // tree.
    for (const char *from : {"a", "a/", R"(a\)"}) {
        TTempDir dir;
        TZipArchive zip;
        Tree(zip, dir / "t.zip");
        TRenameLog log;
        log.Attach(zip);
        zip.RenameFolder(from, "b");
        // Only the four entries at or below a/ change, and they keep their positions.
        EXPECT_EQ(Names(zip), (std::vector<std::string>{"b/", "b/x.txt", "b/s/", "b/s/y.txt",
                                                        "ab.txt", "a.txt", "docs/"}));
        // The folder's entries are written by one rewrite and told of once, so a stop in the
        // middle leaves the archive as it was.
        EXPECT_EQ(log.Changes, std::vector<int>{5});
        EXPECT_EQ(log.Rewrites, 1);
        EXPECT_EQ(PythonRead(dir / "t.zip").at("b/s/y.txt"), "y");
    }
}

// Folder names are exact, and a rename that cannot be done is an error that changes nothing.
TEST(RenameFolder, RefusesWhatCannotBeDoneAndChangesNothing)
{
    TTempDir dir;
    TZipArchive zip;
    Tree(zip, dir / "t.zip");
    // Puts a second folder beside docs/ that differs only in letter case. The "DOCS" case below
    // needs it as a taken target, and the last rename needs it as a neighbour to leave alone.
    AddText(zip, "DOCS/inner.txt", "i");
    const std::vector<std::string> before = Names(zip);
    const std::string bytes = ReadFileBytes(dir / "t.zip");
    TRenameLog log;
    log.Attach(zip);
    const struct
    {
        const char *from, *to, *message;
    } cases[] = {
        {"missing", "new", "No folder \"missing/\" in the archive"},
        {"A", "new", "No folder \"A/\" in the archive"},
        {"a", "DOCS", "The folder \"DOCS/\" exists already"},
        {"a", "", "A folder needs a name"},
        {"a", "a/s/deeper", "The folder \"a/\" cannot move into itself"},
    };
    for (const auto &c : cases) {
        try {
            zip.RenameFolder(c.from, c.to);
            ADD_FAILURE() << c.from << " -> " << c.to;
        } catch (const EZipError &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Checked after each case because all five share one archive: a change left by one would
        // distort the next.
        EXPECT_EQ(Names(zip), before);
    }
    EXPECT_TRUE(log.Changes.empty());
    EXPECT_EQ(ReadFileBytes(dir / "t.zip"), bytes);
    // Letter case counts: docs/ and DOCS/ are two folders, and docs/ may become Docs/.
    zip.RenameFolder("docs", "Docs");
    EXPECT_GE(zip.Entries().IndexOf("Docs/"), 0);
    EXPECT_EQ(Names(zip).back(), "DOCS/inner.txt");
    // The log was never cleared, so the single 5 belongs to the last rename and the five refusals
    // added nothing.
    EXPECT_EQ(log.Changes, std::vector<int>{5});
}

TEST(RenameMultiple, RenamesByNameAndByFolderWithOneRewrite)
{
    TTempDir dir;
    TZipArchive zip;
    Tree(zip, dir / "t.zip");
    TRenameLog log;
    log.Attach(zip);
    // Names pair up by position. The trailing slash in "a/" selects the folder, while its new name
    // "z" needs none.
    zip.RenameMultiple({"a.txt", "a/"}, {"renamed.txt", "z"});
    EXPECT_EQ(Names(zip), (std::vector<std::string>{"z/", "z/x.txt", "z/s/", "z/s/y.txt", "ab.txt",
                                                    "renamed.txt", "docs/"}));
    EXPECT_EQ(log.Changes, std::vector<int>{6});
    EXPECT_EQ(log.Rewrites, 1);
    EXPECT_FALSE(zip.InBatch());
    EXPECT_EQ(PythonRead(dir / "t.zip").at("renamed.txt"), "a");
    ExpectOthersAccept(dir / "t.zip");

    log.Changes.clear();
    try {
        zip.RenameMultiple({"ab.txt", "renamed.txt"}, {"1", "2", "3"});
        FAIL();
    } catch (const EZipError &e) {
        EXPECT_STREQ(e.what(), "Names and NewNames must have equal count");
    }
    // Two empty lists have equal counts, so the call is accepted but does nothing.
    zip.RenameMultiple({}, {});
    EXPECT_TRUE(log.Changes.empty());
    // Rewrites was not cleared with Changes, so the 1 is still the rewrite of the first call.
    EXPECT_EQ(log.Rewrites, 1);

    // A failure half-way clears the batch and writes nothing.
    const std::string bytes = ReadFileBytes(dir / "t.zip");
    // The first pair takes ok.txt, so the second fails on a name that this same call has just put
    // in use.
    EXPECT_THROW(zip.RenameMultiple({"ab.txt", "renamed.txt"}, {"ok.txt", "ok.txt"}), EZipError);
    EXPECT_FALSE(zip.InBatch());
    EXPECT_TRUE(log.Changes.empty());
    EXPECT_EQ(ReadFileBytes(dir / "t.zip"), bytes);
    EXPECT_GE(zip.Entries().IndexOf("ok.txt"), 0); // in memory only, until the next rewrite
}

} // namespace
