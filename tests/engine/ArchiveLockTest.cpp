// Two programs, one archive: every change holds the archive's lock, a change waits a bounded
// time for another to end, and none writes over a change it did not read.
#include "engine/io/ArchiveLock.h"

#include "EditSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

enum TSecondWriter { swAdds, swRemoves, swRenames };

struct WritersCase
{
    const char *label;
    TZipSaveMethod method;
    TSecondWriter second;
};
std::ostream &operator<<(std::ostream &os, const WritersCase &c)
{
    return os << c.label;
}

constexpr WritersCase kWriters[] = {
    {"adds beside adds, appended in place", FastSave, swAdds},
    {"adds beside adds, rewritten aside", RebuildAll, swAdds},
    {"adds beside removals", FastSave, swRemoves},
    {"adds beside renames", FastSave, swRenames},
};

std::string Numbered(const char *Prefix, int Number)
{
    return Prefix + std::to_string(Number) + ".txt";
}

class TwoWritersTest : public testing::TestWithParam<WritersCase>
{
};

// Each writer opens the archive before either changes it, so every change after the first
// finds the directory it read out of date.
TEST_P(TwoWritersTest, EveryChangeOfBothIsKept)
{
    const WritersCase &c = GetParam();
    constexpr int kRounds = 6, kChanges = 8;
    TTempDir dir;
    for (int round = 0; round < kRounds; ++round) {
        const std::string path = dir / ("round" + std::to_string(round) + ".zip");
        {
            TZipArchive zip;
            CreateAndOpen(zip, path);
            for (int i = 0; i < kChanges; ++i)
                AddText(zip, Numbered("b", i), "old");
        }
        TZipArchive first, second;
        for (TZipArchive *zip : {&first, &second}) {
            zip->SetSaveMethod(c.method);
            zip->SetCompressionThreads(1);
            zip->Open(path);
        }
        std::latch start(2); // both begin together
        std::thread other([&] {
            start.arrive_and_wait();
            for (int i = 0; i < kChanges; ++i) {
                switch (c.second) {
                case swAdds:
                    AddText(second, Numbered("c", i), "second");
                    break;
                case swRemoves: {
                    std::vector<int> index{second.Entries().IndexOf(Numbered("b", i))};
                    second.Remove(index);
                    break;
                }
                case swRenames:
                    second.Rename(Numbered("b", i), "renamed/" + Numbered("b", i));
                    break;
                }
            }
        });
        start.arrive_and_wait();
        for (int i = 0; i < kChanges; ++i)
            AddText(first, Numbered("a", i), "first");
        other.join();

        std::map<std::string, std::string> expected;
        for (int i = 0; i < kChanges; ++i) {
            expected[Numbered("a", i)] = "first";
            if (c.second == swAdds)
                expected[Numbered("c", i)] = "second";
            if (c.second != swRemoves)
                expected[(c.second == swRenames ? "renamed/" : "") + Numbered("b", i)] = "old";
        }
        TZipArchive check;
        check.Open(path);
        ASSERT_FALSE(check.HasDamagedEntries()) << "round " << round;
        ASSERT_EQ(ReadAll(check), expected) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, TwoWritersTest, testing::ValuesIn(kWriters));

TEST(ArchiveLock, ChangeWaitsForTheLockThenFailsOrGoesOn)
{
    TTempDir dir;
    const std::string path = dir / "held.zip";
    TZipArchive zip;
    CreateAndOpen(zip, path);
    AddText(zip, "kept.txt", "kept");
    const std::string before = ReadFileBytes(path);
    TArchiveLock other; // another program's, changing the archive
    ASSERT_EQ(other.TryLock(path), TArchiveLock::laTaken);

    int polls = 0;
    zip.OnArchiveBusy = [&](TZipArchive *, int) { ++polls; };
    zip.SetLockWait(100);
    try {
        AddText(zip, "new.txt", "new");
        FAIL() << "the change did not wait for the lock";
    } catch (const EZipError &error) {
        EXPECT_EQ(error.Code, ecArchiveBusy);
        EXPECT_EQ(error.Name, path);
        EXPECT_NE(std::string(error.what()).find("another program is changing the archive"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_GT(polls, 1);
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(zip.Entries().Count(), 1);

    // A stop asked for while the change waits ends the wait.
    zip.OnArchiveBusy = [&](TZipArchive *Sender, int) { Sender->RequestStop(); };
    zip.SetLockWait(60000);
    EXPECT_THROW(AddText(zip, "new.txt", "new"), EOperationStopped);
    EXPECT_EQ(ReadFileBytes(path), before);

    // Let go while the change waits: it goes on at once.
    polls = 0;
    zip.OnArchiveBusy = [&](TZipArchive *, int) {
        if (++polls == 1)
            other.Unlock();
    };
    AddText(zip, "new.txt", "new");
    EXPECT_EQ(polls, 1);
    TZipArchive check;
    check.Open(path);
    EXPECT_EQ(ReadAll(check),
              (std::map<std::string, std::string>{{"kept.txt", "kept"}, {"new.txt", "new"}}));
}

// Indexes and entries taken from a listing another program has since changed still name the
// same entries: the change reads the archive again and finds them in it as it is now.
struct StaleCase
{
    const char *label;
    std::function<void(TZipArchive &Zip)> change; // by the index or entry of the stale listing
    int changeType;
    std::map<std::string, std::string> after;
};
std::ostream &operator<<(std::ostream &os, const StaleCase &c)
{
    return os << c.label;
}

const StaleCase kStale[] = {
    {"removal by index",
     [](TZipArchive &Zip) {
         std::vector<int> q{1};
         Zip.Remove(q);
     },
     zcRemoved,
     {{"r.txt", "r"}, {"s.txt", "s"}}},
    {"rename of an entry",
     [](TZipArchive &Zip) { Zip.Entries().Rename(Zip.Entries()[2], "t.txt"); },
     zcRenamed,
     {{"q.txt", "q"}, {"r.txt", "r"}, {"t.txt", "s"}}},
};

class StaleListingTest : public testing::TestWithParam<StaleCase>
{
};

TEST_P(StaleListingTest, ChangeReadsWhatAnotherArchiveWroteFirst)
{
    TTempDir dir;
    const std::string path = dir / "shared.zip";
    {
        TZipArchive zip;
        CreateAndOpen(zip, path);
        AddText(zip, "p.txt", "p");
        AddText(zip, "q.txt", "q");
        AddText(zip, "s.txt", "s");
    }
    TZipArchive mine;
    mine.Open(path);
    std::vector<int> changes;
    mine.OnZipChange = [&](TZipArchive *, int ChangeType) { changes.push_back(ChangeType); };
    {
        TZipArchive other;
        other.Open(path);
        std::vector<int> first{0};
        other.Remove(first);          // p.txt goes: the archive is rewritten aside
        AddText(other, "r.txt", "r"); // appended in place
    }
    GetParam().change(mine);
    EXPECT_EQ(changes, (std::vector<int>{zcOpened, GetParam().changeType}));
    TZipArchive check;
    check.Open(path);
    EXPECT_EQ(ReadAll(check), GetParam().after);
    EXPECT_EQ(ReadAll(mine), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Stale, StaleListingTest, testing::ValuesIn(kStale));

} // namespace
