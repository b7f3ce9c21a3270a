// Testing a run of entries at once gives what testing them one by one gives: the same result for
// every entry, and the same progress events, password questions and stops in the same order.
#include "EditSupport.h"

namespace {

// Every sort of entry the test meets, sound and damaged, mixed in one archive.
std::string Mixed()
{
    TZipBuilder b;
    b.Add("stored.txt", "plain stored text");
    b.Add("deflated.txt", Letters(3000, 1)).Method(8);
    b.Add("empty.txt");
    b.Add("empty-deflated.txt").Method(8);
    b.Add("folder/").Attributes(0x10);
    b.Add("several-blocks.txt", Letters(300 * 1024, 2)).Method(8);
    b.Add("bad-crc.txt", Letters(500, 3)).Method(8).Central.Crc = 1;
    b.Add("bad-crc-stored.txt", "stored, wrong check").Central.Crc = 2;
    b.Add("empty-bad-crc.txt").Central.Crc = 3;
    // Stored bytes short of the size the records claim.
    auto &shortStored = b.Add("short-stored.txt", "abc");
    shortStored.Central.Size = 10;
    // A deflate stream cut off, another that gives more than the size, one that holds data for
    // an entry that claims none, and one with no data for an entry that claims some.
    const std::string packed = RawDeflate(Letters(4000, 4));
    b.Add("cut.txt", Letters(4000, 4)).Method(8).Raw(packed.substr(0, packed.size() / 2));
    b.Add("too-long.txt", Letters(4000, 5)).Method(8).Central.Size = 3000;
    b.Add("claims-none.txt", "xyz").Method(8).Central.Size = 0;
    b.Add("no-data.txt", "xyz").Method(8).Raw("").Central.Size = 3;
    b.Add("garbage.txt", "some text").Method(8).Raw("\xff\xff\xff\xff\xff\xff");
    // Streams that make more than the size, with the CRC of what the size keeps (by a byte, and
    // by far more than any room an inflater leaves past the output), and bytes after a stream's
    // end.
    for (const auto &[name, plain, size] :
         {std::tuple{"over-by-one.txt", Letters(4000, 18), 3999},
          std::tuple{"over-by-far.txt", Letters(40000, 19), 100}}) {
        auto &over = b.Add(name, plain).Method(8);
        over.Central.Size = size;
        over.Central.Crc = Crc32Of(plain.substr(0, size));
    }
    b.Add("trailing.txt", Letters(900, 20)).Method(8).Raw(RawDeflate(Letters(900, 20)) + "tail");
    // No local header at the recorded offset.
    b.Add("no-header.txt", "lost").Local.Signature = 0x12345678;
    // Sizes in a data descriptor, and in a ZIP64 field.
    b.Add("descriptor.txt", Letters(700, 6)).Method(8).WithDescriptor();
    b.Add("zip64.txt", Letters(700, 7)).Method(8).Zip64();
    // A local extra field far longer than the central one.
    b.Add("long-extra.txt", Letters(900, 8)).Method(8).LocalExtra(std::string(2000, 'x'));
    b.Add("bzip2.txt", Letters(2000, 9)).Method(12).Raw(Bzip2(Letters(2000, 9)));
    b.Add("unknown-method.txt", "data").Method(77);
    // Foreign bytes between two entries, more than a block skips over.
    b.Add("after-a-hole.txt", Letters(800, 10)).Method(8).Before(std::string(100 * 1024, 'h'));
    // Larger than the blocks, and larger than the whole-buffer bound.
    b.Add("large.txt", Letters(600 * 1024, 11)).Method(8);
    b.Add("huge.txt", std::string(9 << 20, 'z')).Method(8);
    b.Add("last.txt", "the end").Method(8);
    // Central sizes bigger than the file.
    b.Add("beyond.txt", "near the end").Central.PackedSize = 1 << 20;
    return b.Build();
}

// Two records that share one local header and its data, and one whose header lies inside
// another entry's data.
std::string Overlapping()
{
    TZipBuilder b;
    b.Add("a.txt", Letters(2000, 12)).Method(8);
    auto &twin = b.Add("b.txt", Letters(2000, 13)).Method(8);
    auto &inside = b.Add("c.txt", "c");
    b.Add("d.txt", Letters(3000, 14)).Method(8);
    b.Build();
    twin.Central.LocalOffset = b[0].LocalAt;
    inside.Central.LocalOffset = b[3].DataAt + 10;
    return b.Build();
}

// Thousands of small entries over many blocks, every few of them damaged.
std::string Many()
{
    TZipBuilder b;
    for (int i = 0; i < 4000; ++i) {
        auto &entry = b.Add("d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".txt",
                            Letters(10 + (i * 37) % 190, static_cast<std::uint32_t>(i)));
        entry.Method(i % 5 == 0 ? 0 : 8);
        if (i % 97 == 0)
            entry.Central.Crc = 0xDEAD;
    }
    return b.Build();
}

// Encrypted entries (both kinds) among plain ones.
std::string Encrypted(const TTempDir &Dir)
{
    TZipArchive zip;
    CreateAndOpen(zip, Dir / "enc.zip");
    AddText(zip, "plain-1.txt", Letters(1000, 14));
    zip.SetPassword(TPassword("segreta"), ekAes);
    AddText(zip, "aes.txt", Letters(1000, 15));
    zip.SetPassword(TPassword("segreta"), ekZipCrypto);
    AddText(zip, "zipcrypto.txt", Letters(1000, 16));
    zip.ClearPassword();
    AddText(zip, "plain-2.txt", Letters(1000, 17));
    zip.Close();
    return ReadFileBytes(Dir / "enc.zip");
}

struct TRun
{
    std::vector<std::string> Log; // results, events and questions in the order they came
    bool Stopped = false;
};

// How the entries are tested: one by one, or all at once with a number of worker threads.
enum TWay { wOneByOne, wAtOnce, wAtOnceOneThread };

// Tests Indexes of the archive at Path the given way; the password question is answered with
// Answer (none: cancelled); a stop is asked for at the StopAt-th event (0: never).
TRun RunTest(const std::string &Path, const std::vector<int> &Indexes, TWay Way,
             const char *Answer = nullptr, int StopAt = 0)
{
    TZipArchive zip;
    zip.Open(Path);
    if (Way == wAtOnceOneThread)
        zip.SetCompressionThreads(1);
    TRun run;
    int events = 0;
    zip.OnDecompressFile = [&](TZipArchive *, std::int64_t Current, std::int64_t Total) {
        run.Log.push_back("progress " + std::to_string(Current) + "/" + std::to_string(Total));
        if (++events == StopAt)
            zip.RequestStop();
    };
    zip.OnPassword = [&](TZipArchive *, const std::string &Name, TPassword &Password,
                         bool &Cancel) {
        run.Log.push_back("password? " + Name);
        // A wrong password is asked for again: the second question is cancelled.
        if (Answer && !(run.Log.size() >= 2 && run.Log[run.Log.size() - 2] == run.Log.back()))
            Password = TPassword(Answer);
        else
            Cancel = true;
    };
    const auto report = [&](int Index, TTestResult Result) {
        run.Log.push_back(zip.Entries()[Index]->ArchiveName() + ": "
                          + std::to_string(static_cast<int>(Result)));
    };
    try {
        if (Way == wOneByOne) {
            for (int index : Indexes) {
                TTestResult result = trDamaged;
                try {
                    result = zip.Entries()[index]->Verify();
                } catch (const EOperationStopped &) {
                    throw;
                } catch (const std::exception &) {
                }
                report(index, result);
            }
        } else {
            zip.Entries().VerifyEntries(Indexes, true, [&](int Index, TTestResult Result) {
                report(Index, Result);
                return true;
            });
        }
    } catch (const EOperationStopped &) {
        run.Stopped = true;
    }
    return run;
}

struct TArchiveCase
{
    const char *Name;
    std::function<std::string(const TTempDir &)> Make;
    const char *Answer; // the password the user gives, when asked
};

void PrintTo(const TArchiveCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

const TArchiveCase kArchives[] = {
    {"Mixed", [](const TTempDir &) { return Mixed(); }, nullptr},
    {"Overlapping", [](const TTempDir &) { return Overlapping(); }, nullptr},
    {"Many", [](const TTempDir &) { return Many(); }, nullptr},
    {"EncryptedNoPassword", Encrypted, nullptr},
    {"EncryptedWrongThenCancel", Encrypted, "sbagliata"},
    {"EncryptedRightPassword", Encrypted, "segreta"},
};

class VerifyEntries : public testing::TestWithParam<TArchiveCase>
{
protected:
    TTempDir Dir;
    std::string Path;

    void SetUp() override
    {
        Path = Dir / "t.zip";
        WriteFileBytes(Path, GetParam().Make(Dir));
    }

    std::vector<int> All()
    {
        TZipArchive zip;
        zip.Open(Path);
        std::vector<int> all(static_cast<std::size_t>(zip.Entries().Count()));
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = static_cast<int>(i);
        return all;
    }
};

TEST_P(VerifyEntries, GivesWhatVerifyGivesEntryByEntry)
{
    const char *answer = GetParam().Answer;
    std::vector<int> indexes = All();
    ASSERT_FALSE(indexes.empty());
    const TRun expected = RunTest(Path, indexes, wOneByOne, answer);
    ASSERT_EQ(expected.Log.empty(), false);
    EXPECT_EQ(RunTest(Path, indexes, wAtOnce, answer).Log, expected.Log);
    EXPECT_EQ(RunTest(Path, indexes, wAtOnceOneThread, answer).Log, expected.Log);

    // Any order and any choice of entries, the same entry twice included.
    std::vector<int> shuffled(indexes.rbegin(), indexes.rend());
    for (std::size_t i = 0; i < indexes.size(); i += 3)
        shuffled.push_back(indexes[i]);
    EXPECT_EQ(RunTest(Path, shuffled, wAtOnce, answer).Log,
              RunTest(Path, shuffled, wOneByOne, answer).Log);
}

TEST_P(VerifyEntries, StopsAtTheSameEvent)
{
    const std::vector<int> indexes = All();
    const std::vector<std::string> log = RunTest(Path, indexes, wOneByOne).Log;
    const int events = static_cast<int>(std::count_if(
        log.begin(), log.end(), [](const auto &Line) { return Line.rfind("progress", 0) == 0; }));
    // The first, a middle and the last event (a stop at each one of thousands takes too long).
    for (int stopAt : {1, (events + 1) / 2, events}) {
        if (stopAt < 1)
            continue;
        SCOPED_TRACE("stopped at event " + std::to_string(stopAt));
        const TRun expected = RunTest(Path, indexes, wOneByOne, nullptr, stopAt);
        const TRun run = RunTest(Path, indexes, wAtOnce, nullptr, stopAt);
        EXPECT_TRUE(run.Stopped);
        EXPECT_EQ(run.Stopped, expected.Stopped);
        EXPECT_EQ(run.Log, expected.Log);
    }
}

INSTANTIATE_TEST_SUITE_P(Archives, VerifyEntries, testing::ValuesIn(kArchives),
                         [](const testing::TestParamInfo<TArchiveCase> &Info) {
                             return std::string(Info.param.Name);
                         });

TEST(VerifyEntriesRun, EndsWhereTheCallerSaysSo)
{
    TTempDir dir;
    WriteFileBytes(dir / "t.zip", Many());
    TZipArchive zip;
    zip.Open(dir / "t.zip");
    std::vector<int> all(static_cast<std::size_t>(zip.Entries().Count()));
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<int>(i);
    std::vector<int> seen;
    zip.Entries().VerifyEntries(all, true, [&](int Index, TTestResult) {
        seen.push_back(Index);
        return seen.size() < 1500;
    });
    EXPECT_EQ(seen, std::vector<int>(all.begin(), all.begin() + 1500));
}

} // namespace
