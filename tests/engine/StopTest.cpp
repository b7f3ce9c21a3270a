// A stop request ends an operation at any of its progress events, through the operation's own
// failure paths: every event of every operation is tried, and what stays behind is checked.
#include "EditSupport.h"

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> &Contents()
{
    static const std::map<std::string, std::string> contents = {
        {"a.txt", std::string(2000, 'a')},
        {"big.txt", Letters(300 * 1024, 1)},
        {"sub/", ""},
        {"sub/c.txt", Letters(5000, 2)},
        {"sub/d.txt", "delta"},
    };
    return contents;
}

std::vector<std::string> Names(const TZipArchive &Zip)
{
    std::vector<std::string> names;
    for (int i = 0; i < Zip.Entries().Count(); ++i)
        names.push_back(Zip.Entries()[i]->ArchiveName());
    return names;
}

// What an operation promises when it is stopped.
enum TPromise {
    pUnchanged, // the archive file byte for byte, and the entries in memory, as before
    pNoneOpen,  // no archive is open, and the file is as before
    pWholeOnly, // the file opens sound and holds the old entries and whole new ones
};

struct TOperation
{
    const char *Name;
    TPromise Promise;
    std::function<void(TZipArchive &Zip, const TTempDir &Dir)> Run;
};

void AddFromDisk(TZipArchive &Zip, const TTempDir &Dir)
{
    WriteFileBytes(Dir / "new-a.txt", Letters(100 * 1024, 7));
    WriteFileBytes(Dir / "n.txt", "n");
    Zip.Entries().AddBatch([&] {
        Zip.Entries().AddFileAs(Dir / "n.txt", "n.txt");
        Zip.Entries().AddFileAs(Dir / "new-a.txt", "a.txt"); // replaces the entry of the name
        Zip.Entries().AddFileAs(Dir / "new-a.txt", "deep/copy.txt");
    });
}

const TOperation kOperations[] = {
    {"Open", pNoneOpen, [](TZipArchive &Zip, const TTempDir &Dir) { Zip.Open(Dir / "t.zip"); }},
    {"Test", pUnchanged,
     [](TZipArchive &Zip, const TTempDir &) {
         for (int i = 0; i < Zip.Entries().Count(); ++i)
             Zip.Entries()[i]->Verify();
     }},
    {"TestAtOnce", pUnchanged,
     [](TZipArchive &Zip, const TTempDir &) {
         std::vector<int> all(static_cast<std::size_t>(Zip.Entries().Count()));
         for (std::size_t i = 0; i < all.size(); ++i)
             all[i] = static_cast<int>(i);
         Zip.Entries().VerifyEntries(all, true, [](int, TTestResult) { return true; });
     }},
    {"ExtractAll", pUnchanged,
     [](TZipArchive &Zip, const TTempDir &Dir) { Zip.ExtractAll(Dir / "out"); }},
    {"RemoveTwo", pUnchanged,
     [](TZipArchive &Zip, const TTempDir &) {
         std::vector<int> indexes = {Zip.Entries().IndexOf("a.txt"),
                                     Zip.Entries().IndexOf("big.txt")};
         Zip.Remove(indexes);
     }},
    {"RemoveOneRebuildingAll", pUnchanged,
     [](TZipArchive &Zip, const TTempDir &) {
         Zip.SetSaveMethod(RebuildAll);
         Zip.Entries().Remove(Zip.Entries().IndexOf("sub/c.txt"));
     }},
    {"Rename", pUnchanged,
     [](TZipArchive &Zip, const TTempDir &) { Zip.Rename("big.txt", "huge.txt"); }},
    {"RenameFolder", pUnchanged,
     [](TZipArchive &Zip, const TTempDir &) { Zip.RenameFolder("sub", "other"); }},
    {"RenameMultiple", pUnchanged,
     [](TZipArchive &Zip, const TTempDir &) {
         Zip.RenameMultiple({"a.txt", "sub/"}, {"b.txt", "other/"});
     }},
    {"Rebuild", pUnchanged, [](TZipArchive &Zip, const TTempDir &) { Zip.Rebuild(); }},
    {"AddBatch", pWholeOnly, AddFromDisk},
    {"AddBatchRebuildingAll", pWholeOnly,
     [](TZipArchive &Zip, const TTempDir &Dir) {
         Zip.SetSaveMethod(RebuildAll);
         AddFromDisk(Zip, Dir);
     }},
    {"AddFiles", pWholeOnly,
     [](TZipArchive &Zip, const TTempDir &Dir) {
         WriteFileBytes(Dir / "x.txt", Letters(200 * 1024, 9));
         WriteFileBytes(Dir / "y.txt", "y");
         EXPECT_TRUE(Zip.Entries().AddFiles({Dir / "x.txt", Dir / "y.txt"}));
     }},
};

// Test names and failures show the operation by its name.
void PrintTo(const TOperation &Operation, std::ostream *Out)
{
    *Out << Operation.Name;
}

class Stop : public testing::TestWithParam<TOperation>
{
protected:
    TTempDir Dir;
    std::string Fixture;
    int Events = 0;

    void SetUp() override
    {
        TZipArchive zip;
        CreateAndOpen(zip, Dir / "t.zip");
        for (const auto &[name, data] : Contents())
            AddText(zip, name, data, name.back() == '/' ? 0x10 : 0x20);
        zip.Close();
        Fixture = ReadFileBytes(Dir / "t.zip");
    }

    // Runs the operation on a fresh copy of the fixture; at the StopAt-th progress event (0:
    // never) the stop is requested from the event's handler. True when it stopped.
    bool RunStoppingAt(TZipArchive &Zip, int StopAt)
    {
        WriteFileBytes(Dir / "t.zip", Fixture);
        fs::remove_all(Dir / "out");
        fs::create_directories(Dir / "out");
        if (GetParam().Promise != pNoneOpen)
            Zip.Open(Dir / "t.zip");
        Events = 0;
        const auto step = [this, &Zip, StopAt] {
            if (++Events == StopAt)
                Zip.RequestStop();
        };
        Zip.OnZipOpen = [step](TZipArchive *, int, int) { step(); };
        Zip.OnDecompressFile = [step](TZipArchive *, std::int64_t, std::int64_t) { step(); };
        Zip.OnCompressFile = [step](TZipArchive *, std::int64_t, std::int64_t) { step(); };
        Zip.OnRebuildZip = [step](TZipArchive *, int, int) { step(); };
        Zip.OnRemoveItems = [step](TZipArchive *, int, int) { step(); };
        Zip.OnAddItem = [step](TZipArchive *, const std::string &) { step(); };
        try {
            GetParam().Run(Zip, Dir);
        } catch (const EOperationStopped &) {
            return true;
        }
        return false;
    }
};

TEST_P(Stop, AtEveryProgressEventKeepsItsPromise)
{
    int total = 0;
    std::vector<std::string> namesBefore;
    {
        TZipArchive zip;
        zip.Open(Dir / "t.zip");
        namesBefore = Names(zip);
    }
    {
        TZipArchive zip;
        ASSERT_FALSE(RunStoppingAt(zip, 0));
        total = Events;
    }
    ASSERT_GE(total, 3);
    for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE("stopped at event " + std::to_string(k) + " of " + std::to_string(total));
        TZipArchive zip;
        EXPECT_TRUE(RunStoppingAt(zip, k));
        EXPECT_EQ(Events, k); // nothing ran past the stop
        EXPECT_FALSE(zip.StopRequested());

        // No extracted file is partial, and no temporary file is left.
        for (const auto &item : fs::recursive_directory_iterator(Dir / "out")) {
            if (!item.is_regular_file())
                continue;
            const std::string name = fs::relative(item.path(), Dir / "out").string();
            EXPECT_EQ(ReadFileBytes(item.path()), Contents().at(name)) << name;
        }
        switch (GetParam().Promise) {
        case pNoneOpen:
            EXPECT_FALSE(zip.IsZipFile());
            EXPECT_EQ(zip.ArchiveStream(), nullptr);
            EXPECT_EQ(zip.Entries().Count(), 0);
            [[fallthrough]];
        case pUnchanged:
            EXPECT_EQ(ReadFileBytes(Dir / "t.zip"), Fixture);
            if (zip.IsZipFile()) {
                EXPECT_EQ(Names(zip), namesBefore);
            }
            break;
        case pWholeOnly: {
            TZipArchive reopened;
            reopened.Open(Dir / "t.zip");
            EXPECT_FALSE(reopened.HasDamagedEntries());
            for (int i = 0; i < reopened.Entries().Count(); ++i)
                EXPECT_EQ(reopened.Entries()[i]->Verify(), trSound);
            // The old entries are all there, a.txt as it was or as its whole replacement.
            for (const auto &[name, data] : Contents())
                EXPECT_GE(reopened.Entries().IndexOf(name), 0) << name;
            // Other readers agree, at the first, a middle and the last event (they take long).
            if (k == 1 || k == (total + 1) / 2 || k == total)
                ExpectOthersAccept(Dir / "t.zip");
            break;
        }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, Stop, testing::ValuesIn(kOperations),
                         [](const testing::TestParamInfo<TOperation> &Info) {
                             return std::string(Info.param.Name);
                         });

} // namespace
