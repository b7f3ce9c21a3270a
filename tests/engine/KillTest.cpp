// A process killed in the middle of an add, a removal, a rename or a batch leaves a file from
// which opening (or the header scan behind it) recovers every entry the operation was not
// removing. The child is killed at each write to the archive in turn, half-way through it,
// from an event handler, when the archive it builds aside reaches a size, or as soon as that
// archive has replaced the old one.
#include "EditSupport.h"
#include "engine/io/FileSystem.h"

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;

// The archive file, killing its process half-way through its KillAt-th write or resize, or
// (After) right after that write.
class TKillStream : public TFileStream
{
public:
    TKillStream(const std::string &FileName, int KillAt, bool After = false)
        : TFileStream(FileName, fmOpenReadWrite)
        , FKillAt(KillAt)
        , FAfter(After)
    {}
    std::int64_t Write(const void *Buffer, std::int64_t Count) override
    {
        if (++Calls == FKillAt) {
            TFileStream::Write(Buffer, FAfter ? Count : Count / 2);
            ::kill(::getpid(), SIGKILL);
        }
        return TFileStream::Write(Buffer, Count);
    }
    void SetSize(std::int64_t NewSize) override
    {
        if (++Calls == FKillAt)
            ::kill(::getpid(), SIGKILL);
        TFileStream::SetSize(NewSize);
    }
    int Calls = 0;

private:
    int FKillAt;
    bool FAfter;
};

// The archive file, killing its process when it is closed: a rewrite closes the old file right
// after the new one has taken its name.
class TKillWhenClosed : public TFileStream
{
public:
    explicit TKillWhenClosed(const std::string &FileName)
        : TFileStream(FileName, fmOpenReadWrite)
    {}
    ~TKillWhenClosed() override { ::kill(::getpid(), SIGKILL); }
};

// Kills the process when it writes the byte at Size of any file, or beyond: the kernel cuts the
// write that reaches Size there and signals the next one, so the file ends at exactly Size.
bool KillAtFileSize(std::int64_t Size)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = static_cast<rlim_t>(Size);
    ::signal(SIGXFSZ, [](int) { ::kill(::getpid(), SIGKILL); });
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// The hidden copies a rewrite left beside the archive.
std::vector<fs::path> Leftovers(const TTempDir &Dir)
{
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(Dir.Path()))
        if (entry.path().filename().string().rfind(".velarczip-", 0) == 0)
            found.push_back(entry.path());
    return found;
}

// An archive of Count entries with their data, on disk.
std::map<std::string, std::string> MakeArchive(const std::string &Path, int Count, std::size_t Size)
{
    TZipArchive zip;
    CreateAndOpen(zip, Path);
    zip.SetComment({"comment"});
    std::map<std::string, std::string> data;
    for (int i = 0; i < Count; ++i) {
        const std::string name = "old/entry" + std::to_string(i) + ".bin";
        data[name] = RandomBytes(Size, static_cast<unsigned>(i)) + std::string(Size, 'r');
        AddText(zip, name, data[name]);
    }
    data["old/"] = "";
    return data;
}

// Opens what is left and checks that every expected entry is there with its bytes.
void ExpectRecovered(const std::string &Path, const std::map<std::string, std::string> &Expected,
                     const std::string &When)
{
    TZipArchive zip;
    zip.Open(Path);
    ASSERT_TRUE(zip.IsZipFile()) << When;
    for (const auto &[name, bytes] : Expected) {
        const int i = zip.Entries().IndexOf(name);
        ASSERT_GE(i, 0) << name << " " << When;
        EXPECT_EQ(ExtractBytes(*zip.Entries()[i]), bytes) << name << " " << When;
    }
}

void RemoveLeftovers(const TTempDir &Dir, const std::string &Keep)
{
    for (const auto &entry : fs::directory_iterator(Dir.Path()))
        if (entry.path().filename() != Keep && fs::is_regular_file(entry.path())
            && entry.path().filename().string()[0] == '.')
            fs::remove(entry.path());
}

struct TAddCase
{
    const char *label;
    std::size_t newSize; // small: the new records overwrite the old directory; big: they pass it
};
std::ostream &operator<<(std::ostream &os, const TAddCase &c)
{
    return os << c.label;
}

class KilledAdd : public testing::TestWithParam<TAddCase>
{
};

// Killed at each write of an add in place: the old archive or the new one opens, complete.
TEST_P(KilledAdd, AtEveryWriteLeavesEveryOldEntry)
{
    TTempDir dir;
    const std::string path = dir / "a.zip";
    const std::map<std::string, std::string> old = MakeArchive(path, 300, 100);
    const std::string original = ReadFileBytes(path);
    const std::string added = RandomBytes(GetParam().newSize, 77);

    int writes = 0;
    {
        TZipArchive zip;
        auto stream = std::make_unique<TKillStream>(path, -1);
        TKillStream *counter = stream.get();
        zip.OpenStream(std::move(stream));
        AddText(zip, "new.bin", added);
        writes = counter->Calls;
    }
    ASSERT_GT(writes, 3);
    std::map<std::string, std::string> all = old;
    all["new.bin"] = added;
    ExpectRecovered(path, all, "not killed");
    ExpectOthersAccept(path);

    for (int killAt = 1; killAt <= writes; ++killAt) {
        WriteFileBytes(path, original);
        const bool killed = RunAndKill([&](const std::function<void()> &) {
            TZipArchive zip;
            zip.OpenStream(std::make_unique<TKillStream>(path, killAt));
            AddText(zip, "new.bin", added);
        });
        ASSERT_TRUE(killed) << killAt;
        ExpectRecovered(path, old, "killed at write " + std::to_string(killAt));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, KilledAdd,
                         testing::Values(TAddCase{"small", 10}, TAddCase{"big", 400000}));

// The removal's cut and rewrite build the new archive aside: killed while they write it, the
// file is the old archive; killed once it is written, the new one.
TEST(KilledRemove, LeavesTheOldArchiveOrTheNewOne)
{
    TTempDir dir;
    const std::string path = dir / "a.zip";
    const std::map<std::string, std::string> old = MakeArchive(path, 40, 400000);
    const std::string original = ReadFileBytes(path);
    std::map<std::string, std::string> afterCut = old, afterBatch = old;
    afterCut.erase("old/entry0.bin");
    afterBatch.erase("old/entry0.bin");
    afterBatch.erase("old/entry1.bin");

    // Each kill lands inside the operation: once the archive built aside holds that many eighths
    // of its bytes (kNever and kReplaced aside), so the old archive must stand untouched; or
    // right after the new archive took the name, which must then hold it complete.
    enum : int { kNever = -2, kReplaced = -1 };
    struct TKill
    {
        bool batch;
        int eighths;
        bool fromDirectory; // opened as the editing commands open, headers read as records move
    };
    // The runs that end come first: the size they leave is where the others are cut.
    std::vector<TKill> kills{{false, kNever, false}, {true, kNever, true}};
    for (int eighths = 0; eighths < 8; ++eighths) {
        const bool fromDirectory = eighths % 2 == 1;
        kills.push_back({false, eighths, fromDirectory});
        kills.push_back({true, eighths, fromDirectory});
    }
    kills.push_back({false, kReplaced, true});
    kills.push_back({true, kReplaced, false});
    std::int64_t newSize[2] = {0, 0}; // after the cut, after the batch
    int sawOld = 0, sawNew = 0;
    for (const TKill &kill : kills) {
        WriteFileBytes(path, original);
        const std::int64_t cutAt = kill.eighths >= 0 ? newSize[kill.batch] * kill.eighths / 8 : -1;
        const bool killed = RunAndKill([&](const std::function<void()> &) {
            TZipArchive zip;
            zip.SetCheckHeadersOnOpen(!kill.fromDirectory);
            if (kill.eighths == kReplaced)
                zip.OpenStream(std::make_unique<TKillWhenClosed>(path));
            else
                zip.Open(path);
            if (cutAt >= 0 && !KillAtFileSize(cutAt))
                ::_exit(4);
            if (kill.batch) {
                std::vector<int> list{1, 2};
                zip.Remove(list);
            } else {
                zip.Entries().Remove(1); // old/entry0.bin, behind the folder entry
            }
        });
        const std::string left = ReadFileBytes(path);
        const std::string when =
            std::string(kill.batch ? "batch " : "cut ")
            + (kill.eighths == kNever      ? "not killed"
               : kill.eighths == kReplaced ? "killed once replaced"
                                           : "killed at " + std::to_string(cutAt) + " bytes")
            + (kill.fromDirectory ? " (opened from the directory)" : "");
        ASSERT_EQ(killed, kill.eighths != kNever) << when;
        const std::vector<fs::path> leftovers = Leftovers(dir);
        if (cutAt >= 0) {
            EXPECT_EQ(left, original) << when;
            ASSERT_EQ(leftovers.size(), 1u) << when;
            EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(leftovers[0])), cutAt) << when;
        } else {
            EXPECT_NE(left, original) << when;
            EXPECT_TRUE(leftovers.empty()) << when;
            if (kill.eighths == kNever)
                newSize[kill.batch] = static_cast<std::int64_t>(left.size());
        }
        if (left == original) {
            ++sawOld;
            ExpectRecovered(path, old, when);
        } else {
            ++sawNew;
            ExpectRecovered(path, kill.batch ? afterBatch : afterCut, when);
        }
        RemoveLeftovers(dir, "a.zip");
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

// Killed from the progress events of the rewrites (sizing, copying, the directory): the old
// archive stands, untouched.
TEST(KilledRewrite, FromAnEventLeavesTheOldArchive)
{
    TTempDir dir;
    const std::string path = dir / "a.zip";
    const std::map<std::string, std::string> old = MakeArchive(path, 20, 1000);
    const std::string original = ReadFileBytes(path);
    for (int operation = 0; operation < 4; ++operation) {
        for (int eventAt : {0, 5, 25}) {
            WriteFileBytes(path, original);
            const bool killed = RunAndKill([&](const std::function<void()> &Kill) {
                TZipArchive zip;
                zip.Open(path);
                int events = 0;
                auto maybeKill = [&](TZipArchive *, auto, auto) {
                    if (events++ == eventAt)
                        Kill();
                };
                zip.OnRemoveItems = maybeKill;
                zip.OnRebuildZip = maybeKill;
                zip.OnCompressFile = maybeKill;
                std::vector<int> list{3, 4};
                switch (operation) {
                case 0:
                    zip.Remove(list);
                    break;
                case 1:
                    zip.Rename("old/entry3.bin", "renamed.bin");
                    break;
                case 2:
                    zip.RenameFolder("old", "new");
                    break;
                default:
                    zip.SetSaveMethod(RebuildAll);
                    AddText(zip, "added.bin", RandomBytes(300000, 1));
                }
            });
            EXPECT_TRUE(killed) << operation << " " << eventAt;
            EXPECT_EQ(ReadFileBytes(path), original) << operation << " " << eventAt;
            RemoveLeftovers(dir, "a.zip");
        }
    }
}

// A batch of additions killed at any write: the file opens with every entry it held before, and
// every entry of the batch that it lists is intact.
TEST(KilledBatch, KeepsEveryEntryAddedBeforeTheKill)
{
    TTempDir dir;
    const std::string path = dir / "a.zip";
    const std::map<std::string, std::string> old = MakeArchive(path, 5, 100);
    const std::string original = ReadFileBytes(path);
    fs::create_directories(dir / "tree/sub");
    std::map<std::string, std::string> files;
    for (int i = 0; i < 40; ++i) {
        const std::string name = (i % 2 ? "tree/sub/f" : "tree/f") + std::to_string(i);
        files[name] =
            RandomBytes(static_cast<std::size_t>(100 + 997 * i), static_cast<unsigned>(i));
        WriteFileBytes(dir / name, files[name]);
    }

    int writes = 0;
    {
        TZipArchive zip;
        auto stream = std::make_unique<TKillStream>(path, -1);
        TKillStream *counter = stream.get();
        zip.OpenStream(std::move(stream));
        zip.AddFilesAndFolders({dir / "tree"}, dir.Path(), true);
        writes = counter->Calls;
    }
    std::map<std::string, std::string> all = old;
    all.insert(files.begin(), files.end());
    ExpectRecovered(path, all, "not killed");
    ExpectOthersAccept(path);
    // Far fewer writes than one directory per file would take.
    EXPECT_LT(writes, 3 * 45);

    for (int killAt = 1; killAt <= writes; ++killAt) {
        WriteFileBytes(path, original);
        int names[2];
        ASSERT_EQ(::pipe(names), 0);
        const bool killed = RunAndKill([&](const std::function<void()> &) {
            ::close(names[0]);
            TZipArchive zip;
            // Every other run opens as the editing commands do: the batch then writes its first
            // entries with their directory and keeps it back only after them.
            zip.SetCheckHeadersOnOpen(killAt % 2 == 0);
            zip.OpenStream(std::make_unique<TKillStream>(path, killAt));
            zip.OnAddItem = [&](TZipArchive *, const std::string &Name) {
                const std::string line = Name + "\n";
                (void)!::write(names[1], line.data(), line.size());
            };
            zip.AddFilesAndFolders({dir / "tree"}, dir.Path(), true);
        });
        ::close(names[1]);
        std::string reported;
        char buffer[4096];
        for (ssize_t n; (n = ::read(names[0], buffer, sizeof buffer)) > 0;)
            reported.append(buffer, static_cast<std::size_t>(n));
        ::close(names[0]);
        ASSERT_TRUE(killed) << killAt;
        std::map<std::string, std::string> expected = old;
        std::istringstream lines(reported);
        TZipArchive left;
        left.Open(path);
        for (std::string line; std::getline(lines, line);) {
            const std::string name = TZipEntries::RelativeName(line, dir.Path());
            if (left.Entries().IndexOf(name) >= 0)
                expected[name] = files.at(name);
        }
        ExpectRecovered(path, expected, "killed at write " + std::to_string(killAt));
    }
}

// Killed after any write of an add, a batch of additions or a folder creation, or half-way
// through it: unzip, 7-Zip and Python's zipfile all open what is left and find every entry
// the archive held before, byte for byte. A write cut short leaves its first part, and readers
// find the end record standing before it only within 64 KiB of the file's end: the copy of
// the directory that an add of a big file or a batch writes beyond the room for its data is
// out of their reach while it is being written (no layout avoids that: a file that grows by more
// than 64 KiB has no end record they find until one is written behind it). Those cuts are left to
// the header scan.
TEST(KilledEdit, OtherReadersOpenWhatIsLeft)
{
    TTempDir dir;
    const std::string path = dir / "a.zip";
    const std::map<std::string, std::string> old = MakeArchive(path, 10, 3000);
    const std::string original = ReadFileBytes(path);
    fs::create_directories(dir / "tree/sub");
    for (int i = 0; i < 3; ++i)
        WriteFileBytes(dir / ("tree/sub/f" + std::to_string(i)),
                       RandomBytes(static_cast<std::size_t>(2000 * i), static_cast<unsigned>(i)));
    const std::string big = RandomBytes(300000, 5);
    const struct
    {
        const char *label;
        bool halfWay; // killed half-way through writes too
        std::function<void(TZipArchive &)> edit;
    } edits[] = {
        {"add", false, [&](TZipArchive &Zip) { AddText(Zip, "new/big.bin", big); }},
        {"add", true, [&](TZipArchive &Zip) { AddText(Zip, "new/small.bin", big.substr(0, 900)); }},
        {"batch", false,
         [&](TZipArchive &Zip) { Zip.AddFilesAndFolders({dir / "tree"}, dir.Path(), true); }},
        {"mkdir", true, [&](TZipArchive &Zip) { Zip.CreateFolder("x/y", Now()); }},
    };
    for (const auto &edit : edits) {
        int writes = 0;
        {
            TZipArchive zip;
            auto stream = std::make_unique<TKillStream>(path, -1);
            TKillStream *counter = stream.get();
            zip.OpenStream(std::move(stream));
            edit.edit(zip);
            writes = counter->Calls;
        }
        ExpectOthersAccept(path);
        for (int step = 2; step <= 2 * writes + 1; ++step) {
            {
                const int killAt = step / 2;
                const bool after = step % 2 == 1;
                if (!after && !edit.halfWay)
                    continue;
                WriteFileBytes(path, original);
                ASSERT_TRUE(RunAndKill([&](const std::function<void()> &) {
                    TZipArchive zip;
                    zip.OpenStream(std::make_unique<TKillStream>(path, killAt, after));
                    edit.edit(zip);
                }));
                const std::string when = std::string(edit.label) + " killed "
                                         + (after ? "after" : "half-way through") + " write "
                                         + std::to_string(killAt);
                const std::map<std::string, std::string> read = PythonRead(path);
                for (const auto &[name, bytes] : old) {
                    const auto found = read.find(name);
                    ASSERT_NE(found, read.end()) << name << " " << when;
                    EXPECT_EQ(found->second, bytes) << name << " " << when;
                }
                int status = -1;
                const std::string unzip = RunProgram("unzip -tq '" + path + "' 2>&1", &status);
                EXPECT_EQ(status, 0) << when << "\n" << unzip;
                const std::string sevenZip = RunProgram("7zz t -bd '" + path + "' 2>&1", &status);
                EXPECT_EQ(status, 0) << when << "\n" << sevenZip;
            }
        }
    }
}

} // namespace

namespace {

// A hidden copy left beside the archive by a killed rewrite is removed when the archive is
// opened next; a copy that a running process holds, and other names, stay.
TEST(StaleCopies, RemovedOnOpenUnlessHeld)
{
    TTempDir dir;
    TZipArchive zip;
    CreateAndOpen(zip, dir / "a.zip");
    AddText(zip, "f.txt", "f");
    zip.Close();
    for (const char *name : {".velarczip-AbC123", ".velarczip-held00", ".velarczip-toolong",
                             "velarczip-AbC123", ".velarczip-AbC12"})
        WriteFileBytes(dir / name, "left");
    const int held = HoldFile(dir / ".velarczip-held00");
    ASSERT_GE(held, 0);
    zip.Open(dir / "a.zip");
    EXPECT_TRUE(zip.IsZipFile());
    EXPECT_FALSE(std::filesystem::exists(dir / ".velarczip-AbC123"));
    for (const char *name :
         {".velarczip-held00", ".velarczip-toolong", "velarczip-AbC123", ".velarczip-AbC12"})
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    CloseHandle(held);
}

// A file being extracted beside the name it replaces is held until it is renamed into place:
// an archive opened in that folder meanwhile, as another window would, leaves it be.
TEST(StaleCopies, AnExtractionInProgressKeepsItsFile)
{
    TTempDir dir;
    {
        TFileStream other(dir / "other.zip", fmCreate);
        TZipArchive::CreateZip(other);
    }
    WriteFileBytes(dir / "a.txt", "old");
    const std::string data = RandomBytes(1 << 20, 5);
    TZipBuilder b;
    b.Add("a.txt", data).Method(8);
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    zip.SetOverwriteAction(oaOverwriteAll);
    int opens = 0;
    zip.OnDecompressFile = [&](TZipArchive *, std::int64_t, std::int64_t) {
        if (opens++ == 0) {
            ASSERT_EQ(Leftovers(dir).size(), 1u);
            TZipArchive other;
            other.Open(dir / "other.zip");
        }
    };
    zip.ExtractAll(dir.Path());
    EXPECT_GT(opens, 0);
    EXPECT_TRUE(ReadFileBytes(dir / "a.txt") == data);
    EXPECT_TRUE(Leftovers(dir).empty());
}

// An undo and a redo of an add in place, killed at each of their writes in turn (half-way
// through it): the file holds the archive before the add or the one after it, complete for
// every reader, and what the history kept goes at the next open.
TEST(KilledUndo, InPlaceAtEveryWriteLeavesOneStateOrTheOther)
{
    TTempDir dir;
    const std::string path = dir / "a.zip";
    const std::map<std::string, std::string> old = MakeArchive(path, 30, 100);
    const std::string original = ReadFileBytes(path);
    const std::map<std::string, std::string> oldRead = PythonRead(path);
    const std::string added = RandomBytes(20000, 8);
    const auto change = [&](TZipArchive &Zip, TKillStream *&Counter, int KillAt) {
        Zip.SetHistoryEnabled(true);
        auto stream = std::make_unique<TKillStream>(path, KillAt);
        Counter = stream.get();
        Zip.OpenStream(std::move(stream));
        AddText(Zip, "new.bin", added);
    };

    int addWrites = 0, undoWrites = 0, redoWrites = 0;
    std::string after;
    {
        TZipArchive zip;
        TKillStream *counter = nullptr;
        change(zip, counter, -1);
        addWrites = counter->Calls;
        after = ReadFileBytes(path);
        zip.Undo();
        undoWrites = counter->Calls - addWrites;
        ASSERT_EQ(ReadFileBytes(path), original);
        zip.Redo();
        redoWrites = counter->Calls - addWrites - undoWrites;
        ASSERT_EQ(ReadFileBytes(path), after);
    }
    ASSERT_GE(undoWrites, 2);
    ASSERT_GE(redoWrites, 2);
    const std::map<std::string, std::string> afterRead = PythonRead(path);
    ASSERT_EQ(afterRead.size(), oldRead.size() + 1);

    int sawOld = 0, sawNew = 0;
    for (const bool redo : {false, true}) {
        const int from = addWrites + (redo ? undoWrites : 0);
        for (int killAt = from + 1; killAt <= from + (redo ? redoWrites : undoWrites); ++killAt) {
            WriteFileBytes(path, original);
            const bool killed = RunAndKill([&](const std::function<void()> &) {
                TZipArchive zip;
                TKillStream *counter = nullptr;
                change(zip, counter, killAt);
                zip.Undo();
                if (redo)
                    zip.Redo();
            });
            const std::string when =
                std::string(redo ? "redo" : "undo") + " killed at write " + std::to_string(killAt);
            ASSERT_TRUE(killed) << when;
            const std::map<std::string, std::string> read = PythonRead(path);
            EXPECT_TRUE(read == oldRead || read == afterRead) << when;
            (read == oldRead ? sawOld : sawNew)++;
            // Both test it whole; 7-Zip, reading from the front, may warn of the bytes that lie
            // behind a directory while the tail is being put back.
            for (const std::string tester : {"unzip -tq", "7zz t -bd"}) {
                int status = -1;
                const std::string out = RunProgram(tester + " '" + path + "' 2>&1", &status);
                EXPECT_EQ(status, 0) << when << "\n" << out;
                EXPECT_EQ(out.find("ERROR"), std::string::npos) << when << "\n" << out;
            }
            ExpectRecovered(path, read == oldRead ? old : [&] {
                auto all = old;
                all["new.bin"] = added;
                return all;
            }(), when);
            EXPECT_TRUE(Leftovers(dir).empty()) << when; // the open removed what was kept
        }
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

// An undo and a redo of a removal swap whole files: killed as soon as the step has put the
// other file in place, the archive is that state, and the file it replaced, kept by the dead
// process, goes at the next open.
TEST(KilledUndo, SwappedFileStandsWholeAndItsPartnerGoes)
{
    TTempDir dir;
    const std::string path = dir / "a.zip";
    const std::map<std::string, std::string> old = MakeArchive(path, 20, 1000);
    const std::string original = ReadFileBytes(path);
    std::string removed;
    {
        TZipArchive zip;
        zip.Open(path);
        std::vector<int> list{3};
        zip.Remove(list);
        removed = ReadFileBytes(path);
    }
    for (const bool redo : {false, true}) {
        WriteFileBytes(path, original);
        const bool killed = RunAndKill([&](const std::function<void()> &Kill) {
            TZipArchive zip;
            zip.SetHistoryEnabled(true);
            zip.Open(path);
            std::vector<int> list{3};
            zip.Remove(list);
            zip.OnZipChange = [&](TZipArchive *, int Type) {
                if (Type == (redo ? zcRedone : zcUndone))
                    Kill();
            };
            zip.Undo();
            zip.Redo();
        });
        ASSERT_TRUE(killed) << redo;
        EXPECT_FALSE(Leftovers(dir).empty()) << redo;
        EXPECT_EQ(ReadFileBytes(path), redo ? removed : original) << redo;
        ExpectOthersAccept(path);
        TZipArchive next;
        next.Open(path);
        EXPECT_TRUE(Leftovers(dir).empty()) << redo;
    }
}

} // namespace
