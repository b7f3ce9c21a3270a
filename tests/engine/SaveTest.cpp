/*
 * Checks what an archive writes when it is saved to a stream, repaired, created empty, given a new
 * comment or rebuilt in place. TZipBuilder lays out the input bytes and keeps the positions of its
 * records (LocalAt, CentralAt, EndAt), which later expectations use, so they hold for the last
 * Build. Results are compared byte for byte where the builder can produce the expected archive,
 * and otherwise reopened and read. Memory streams serve most tests; the rebuild tests use real
 * files, because permissions, leftover files and a killed process matter there.
 */
#include "ExtractSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using TCalls = std::vector<std::pair<int, int>>;

// The handler keeps references to Zip and Calls, so both must live as long as it can still be
// called.
TCalls *LogRebuild(TZipArchive &Zip, TCalls &Calls)
{
    Zip.OnRebuildZip = [&Calls, &Zip](TZipArchive *Sender, int Current, int Total) {
        EXPECT_EQ(Sender, &Zip);
        Calls.emplace_back(Current, Total);
    };
    return &Calls;
}

// one.txt, docs/ and docs/three.txt (deflated), with an archive comment.
std::string ThreeEntries(TZipBuilder &b)
{
    b.Add("one.txt", "first");
    b.Add("docs/").Attributes(0x10);
    b.Add("docs/three.txt", "third, deflated").Method(8);
    b.Comment = "comment";
    return b.Build();
}

// The builder's archive behind 100 bytes of foreign data, with every offset moved by them.
std::string WithJunkInFront(TZipBuilder &b)
{
    // Prefix stays set on the builder: a compact archive must be built before this call, and
    // positions read from the builder afterwards include the 100 bytes.
    b.Prefix = std::string(100, 'J');
    return b.Build();
}

TEST(SaveToStream, DropsJunkInFrontAndLowersOffsets)
{
    TZipBuilder b;
    // ThreeEntries also adds the entries, so it has to run before WithJunkInFront, which only
    // builds again.
    const std::string compact = ThreeEntries(b);
    TZipArchive zip;
    OpenBytes(zip, WithJunkInFront(b));
    ASSERT_EQ(zip.Entries().Count(), 3);
    TCalls calls;
    LogRebuild(zip, calls);
    TMemoryStream out;
    zip.SaveToStream(out);
    // The compacted copy is exactly the archive as written without the junk.
    EXPECT_EQ(out.Bytes().size() + 100, zip.ArchiveStream()->Size());
    EXPECT_EQ(out.Bytes(), compact);
    // Total is the highest index, 2 for three entries. The indexes run once for the local records
    // and once for the central ones, and {100, 100} reports the end record.
    EXPECT_EQ(calls, (TCalls{{0, 2}, {1, 2}, {2, 2}, {0, 2}, {1, 2}, {2, 2}, {100, 100}}));
    EXPECT_EQ(zip.Entries()[0]->LocalHeaderOffset(), 100u); // the open archive is not changed
}

TEST(SaveToStream, EmptyArchiveWritesTheEndRecordOnly)
{
    TZipBuilder b;
    b.Comment = "note";
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    TCalls calls;
    LogRebuild(zip, calls);
    TMemoryStream out(std::string("HEAD"));
    // Saving starts at the destination's current position, so the stream is moved behind HEAD to
    // keep those four bytes.
    out.Seek(4);
    zip.SaveToStream(out);
    b.Prefix = "HEAD"; // the central directory's offset is where the destination stood
    EXPECT_EQ(out.Bytes(), b.Build());
    // Without entries neither pass reports anything; the end record's event still comes.
    EXPECT_EQ(calls, (TCalls{{100, 100}}));
}

TEST(SaveToStream, CopiesDataDescriptorsAndCommentsAsStored)
{
    // Python's zipfile streaming to a pipe: deflated and stored entries with descriptors.
    TZipArchive zip;
    OpenBytes(zip, Fixture("python-stream.zip"));
    ASSERT_TRUE(zip.IsZipFile());
    const auto before = ReadAll(zip);
    TMemoryStream out;
    zip.SaveToStream(out);
    TZipArchive copy;
    OpenBytes(copy, out.Bytes());
    ASSERT_TRUE(copy.IsZipFile());
    EXPECT_FALSE(copy.HasDamagedEntries());
    EXPECT_EQ(ReadAll(copy), before);
    for (int i = 0; i < copy.Entries().Count(); ++i) {
        EXPECT_TRUE(copy.Entries()[i]->Test());
        // Flag bit 3 (value 8) says that a descriptor follows the data. It has to survive the copy
        // together with the descriptor, or readers would misjudge where the entry ends.
        EXPECT_NE(copy.Entries()[i]->LocalRecord.GeneralPurposeBitFlag & 8, 0);
        // Four fields of 4 bytes: signature, CRC, compressed size and plain size.
        EXPECT_EQ(copy.Entries()[i]->LocalRecord.DescriptorSize, 16u);
    }

    // A comment with bare LF line breaks and a zero byte comes through byte for byte.
    const std::string comment("line one\nline\0two\n", 18);
    TZipBuilder b;
    b.Add("a.txt", "a");
    b.Comment = comment;
    TZipArchive commented;
    OpenBytes(commented, b.Build());
    TMemoryStream second;
    commented.SaveToStream(second);
    EXPECT_EQ(second.Bytes(), b.Build());
}

TEST(RepairToStream, DropsTheDamagedEntryWithItsEvents)
{
    TZipBuilder b;
    b.Add("one.txt", "first");
    TZipBuilder::TEntry &two = b.Add("two.txt", "second");
    // Both records carry the same wrong CRC, so they agree with each other and only unpacking the
    // data shows the damage.
    two.Central.Crc = two.Local.Crc = 0xBADC0DE; // the data match neither record
    b.Add("docs/three.txt", "third, deflated").Method(8);
    b.Comment = "comment";
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    TCalls calls;
    LogRebuild(zip, calls);
    TMemoryStream out;
    zip.RepairToStream(out);
    // Entry 1 still reports in the local pass, where it is found bad and dropped; the central pass
    // then skips it and goes from 0 to 2. The total stays 2, as it was for three entries.
    EXPECT_EQ(calls, (TCalls{{0, 2}, {1, 2}, {2, 2}, {0, 2}, {2, 2}, {100, 100}}));
    // The repair marks the dropped entry in the open archive by clearing its central signature;
    // the kept ones retain theirs.
    EXPECT_EQ(zip.Entries()[1]->CentralRecord.CentralFileHeaderSignature, 0u);
    EXPECT_EQ(zip.Entries()[0]->CentralRecord.CentralFileHeaderSignature, kCentralFileSignature);
    EXPECT_EQ(zip.RebuildEnd().TotalNumberOfEntriesOnThisDisk, 2);
    EXPECT_EQ(zip.RebuildEnd().TotalNumberOfEntries, 2);

    TZipArchive repaired;
    OpenBytes(repaired, out.Bytes());
    EXPECT_FALSE(repaired.HasDamagedEntries());
    EXPECT_EQ(ReadAll(repaired), (std::map<std::string, std::string>{
                                     {"one.txt", "first"}, {"docs/three.txt", "third, deflated"}}));
    TStringList comment = repaired.Comment();
    EXPECT_EQ(comment, TStringList{"comment"});
}

// Without a local header an entry is lost; with a damaged central record it is taken from its
// local header.
TEST(RepairToStream, DropsEntriesWithoutLocalHeaderOnly)
{
    TZipBuilder b;
    b.Add("a.txt", "a");
    b.Add("b.txt", "b");
    b.Add("c.txt", "c");
    // The intact value is 0x04034B50; one changed byte is enough for the local header not to be
    // recognised.
    b[0].Local.Signature = 0x04034B58;
    b[2].Central.Signature = 0x02014B58; // the central signature is not checked on opening
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    ASSERT_EQ(zip.Entries().Count(), 3);
    TMemoryStream out;
    zip.RepairToStream(out);
    TZipArchive repaired;
    OpenBytes(repaired, out.Bytes());
    EXPECT_EQ(ReadAll(repaired),
              (std::map<std::string, std::string>{{"b.txt", "b"}, {"c.txt", "c"}}));
}

TEST(CreateZip, WritesTheEmptyEndRecord)
{
    TTempDir dir;
    {
        // The inner scope closes the file before it is read back and opened by name.
        TFileStream file(dir / "new.zip", fmCreate);
        TZipArchive::CreateZip(file);
    }
    // 22 bytes in all: the signature, then 18 zero bytes for the counts, size, offset and comment
    // length.
    EXPECT_EQ(ReadFileBytes(dir / "new.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    TZipArchive zip;
    zip.Open(dir / "new.zip");
    EXPECT_TRUE(zip.IsZipFile());
    EXPECT_EQ(zip.Entries().Count(), 0);
}

struct CommentCase
{
    const char *label;
    const char *stored;
    // An empty list removes the comment.
    TStringList lines;
    std::string tail; // what the archive ends with after the end record's comment length
};
std::ostream &operator<<(std::ostream &os, const CommentCase &c)
{
    return os << c.label;
}

// Every line, the last one too, is stored with CR LF, and the length counts them: "short" takes 5
// + 2 = 7 bytes, "one" and "two" take 10. The tails are built with explicit lengths because the
// zero byte in the length field would otherwise end the literal.
const CommentCase kCommentCases[] = {
    {"shorter", "a long comment that goes", {"short"}, std::string("\x07\x00short\r\n", 9)},
    {"none", "a long comment", {}, std::string("\x00\x00", 2)},
    {"two lines", "", {"one", "two"}, std::string("\x0A\x00one\r\ntwo\r\n", 12)},
};

class CommentSetter : public testing::TestWithParam<CommentCase>
{
};

TEST_P(CommentSetter, CutsTheArchiveAfterTheComment)
{
    const CommentCase &c = GetParam();
    TZipBuilder b;
    b.Add("a.txt", "a");
    b.Comment = c.stored;
    std::string bytes = b.Build();
    TZipArchive zip;
    OpenBytes(zip, bytes + "trailing bytes");
    zip.Comment();
    zip.SetComment(c.lines);
    // The cast is unchecked and holds only while the archive stands on a memory stream.
    const std::string &now = static_cast<TMemoryStream *>(zip.ArchiveStream())->Bytes();
    // The comment length lies 20 bytes into the end record. Everything before it must be
    // untouched, and the old comment and the trailing bytes must both be gone.
    EXPECT_EQ(now, bytes.substr(0, b.EndAt + 20) + c.tail);
    EXPECT_EQ(zip.Comment(), c.lines);
    EXPECT_EQ(ReadAll(zip), (std::map<std::string, std::string>{{"a.txt", "a"}}));
}

INSTANTIATE_TEST_SUITE_P(Comments, CommentSetter, testing::ValuesIn(kCommentCases));

TEST(CommentSetterEdges, SameTextWritesNothingAndLongTextIsShortened)
{
    TZipBuilder b;
    b.Add("a.txt", "a");
    b.Comment = "same\r\n";
    const std::string bytes = b.Build() + "after";
    TZipArchive zip;
    OpenBytes(zip, bytes);
    zip.SetComment(zip.Comment());
    // A comment that is really written cuts the archive behind it, so the surviving "after" shows
    // that nothing was written.
    EXPECT_EQ(static_cast<TMemoryStream *>(zip.ArchiveStream())->Bytes(), bytes);

    zip.SetComment({std::string(70000, 'x')});
    ASSERT_EQ(zip.Comment().size(), 1u);
    EXPECT_EQ(zip.Comment()[0].size(), 65535u);
    // 22 bytes of end record and the longest comment its 16-bit length can express.
    EXPECT_EQ(zip.ArchiveStream()->Size(), static_cast<std::int64_t>(b.EndAt + 22 + 65535));

    // Not open: nothing is written.
    TZipArchive closed;
    closed.SetComment({"x"});
    EXPECT_TRUE(closed.Comment().empty());
}

// The comment field holds 65,535 bytes: a longer text is cut there, or before a character
// whose UTF-8 bytes would straddle the cut, so what is kept is always whole characters.
struct CommentCutCase
{
    const char *what;
    std::size_t before;    // ASCII bytes in front of the character
    const char *character; // its UTF-8 bytes
    std::size_t kept;      // bytes the comment keeps
};
std::ostream &operator<<(std::ostream &os, const CommentCutCase &c)
{
    return os << c.what;
}
// With 65,534 bytes in front, a two-byte character would end at 65,536, one past the limit, so it
// goes entirely and 65,534 bytes stay. With 65,532 in front, a three-byte one ends exactly at
// 65,535 and is kept.
const CommentCutCase kCommentCuts[] = {
    {"two bytes across the cut", 65534, "\xC3\xA9", 65534},
    {"three bytes, two left out", 65533, "\xE2\x82\xAC", 65533},
    {"three bytes, one left out", 65534, "\xE2\x82\xAC", 65534},
    {"four bytes across the cut", 65533, "\xF0\x9F\x98\x80", 65533},
    {"three bytes ending at the cut", 65532, "\xE2\x82\xAC", 65535},
    {"two bytes just after the cut", 65535, "\xC3\xA9", 65535},
};
class CommentCut : public testing::TestWithParam<CommentCutCase>
{
};
TEST_P(CommentCut, KeepsWholeCharacters)
{
    const CommentCutCase &c = GetParam();
    // The tail makes the text too long in every case, even where the character itself ends exactly
    // at the limit.
    const std::string text = std::string(c.before, 'x') + c.character + "tail";
    TZipBuilder b;
    b.Add("a.txt", "a");
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    zip.SetComment({text});
    const std::string kept = text.substr(0, c.kept);
    EXPECT_EQ(zip.Comment(), TStringList{kept});
    const std::string &bytes = static_cast<TMemoryStream *>(zip.ArchiveStream())->Bytes();
    EXPECT_EQ(bytes.size(), b.EndAt + 22 + c.kept);
    std::string length;
    PutLE(length, c.kept, 2);
    EXPECT_EQ(bytes.substr(b.EndAt + 20, 2), length); // the end record's comment length
    EXPECT_EQ(bytes.substr(b.EndAt + 22), kept);
}
INSTANTIATE_TEST_SUITE_P(Comments, CommentCut, testing::ValuesIn(kCommentCuts));

TEST(CommentSetterEdges, ArchiveListedByTheHeaderScanGetsItsEndRecordFirst)
{
    TZipBuilder b;
    b.Add("a.txt", "first");
    b.Add("b.txt", "second");
    // Cutting at CentralAt removes the end record as well, so the entries can be listed only from
    // their local headers.
    const std::string bytes = b.Build().substr(0, b.CentralAt); // no central directory
    TZipArchive zip;
    OpenBytes(zip, bytes);
    ASSERT_TRUE(zip.HasDamagedEntries());
    zip.SetComment({"now with a comment"});
    TZipArchive reopened;
    OpenBytes(reopened, static_cast<TMemoryStream *>(zip.ArchiveStream())->Bytes());
    // No damage on reopening means that the central directory was written too, not just an end
    // record holding the comment.
    EXPECT_FALSE(reopened.HasDamagedEntries());
    EXPECT_EQ(reopened.Comment(), TStringList{"now with a comment"});
    EXPECT_EQ(ReadAll(reopened),
              (std::map<std::string, std::string>{{"a.txt", "first"}, {"b.txt", "second"}}));
}

mode_t ModeOf(const std::string &Path)
{
    struct stat st
    {
    };
    ::stat(Path.c_str(), &st);
    // The mask strips the file type and keeps the permission bits with setuid, setgid and sticky.
    return st.st_mode & 07777;
}

TEST(Rebuild, CompactsInPlaceKeepingPermissions)
{
    TTempDir dir;
    TZipBuilder b;
    const std::string compact = ThreeEntries(b);
    WriteFileBytes(dir / "a.zip", WithJunkInFront(b));
    ::chmod((dir / "a.zip").c_str(), 0640);
    TZipArchive zip;
    zip.Open(dir / "a.zip");
    std::vector<int> changes;
    // Set after the open, so the list collects only what FileNames and Rebuild report.
    zip.OnZipChange = [&](TZipArchive *, int ChangeType) { changes.push_back(ChangeType); };
    zip.FileNames();
    zip.Rebuild();
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(ReadFileBytes(dir / "a.zip"), compact);
    EXPECT_EQ(ModeOf(dir / "a.zip"), 0640u);
    // The offset was 100 behind the junk; the open archive now describes the rebuilt file without
    // being reopened.
    EXPECT_EQ(zip.Entries()[0]->LocalHeaderOffset(), 0u);
    EXPECT_EQ(ReadAll(zip).at("docs/three.txt"), "third, deflated");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}),
              1); // nothing left aside

    // The archive stream is the new file: an in-place write after the rebuild lands in it.
    zip.SetComment({"x"});
    TZipArchive reopened;
    reopened.Open(dir / "a.zip");
    EXPECT_EQ(reopened.Comment(), TStringList{"x"});
    // The stored "comment" (7 bytes) gives way to "x" with its CR LF (3 bytes).
    EXPECT_EQ(ReadFileBytes(dir / "a.zip").size(), compact.size() - 7 + 3);
}

TEST(Rebuild, ReadOnlyArchiveStaysAsItWas)
{
    TTempDir dir;
    TZipBuilder b;
    ThreeEntries(b);
    const std::string bytes = WithJunkInFront(b);
    WriteFileBytes(dir / "ro.zip", bytes);
    ::chmod((dir / "ro.zip").c_str(), 0444);
    TZipArchive zip;
    zip.Open(dir / "ro.zip");
    ASSERT_TRUE(zip.ReadOnly());
    EXPECT_THROW(zip.Rebuild(), EStreamError);
    EXPECT_EQ(ReadFileBytes(dir / "ro.zip"), bytes);
    // The refused rebuild must not leave a partly written file beside the archive either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// A rebuild killed at any moment leaves the old archive or the new one, complete.
TEST(Rebuild, KilledMidwayLeavesACompleteArchive)
{
    TTempDir dir;
    TZipBuilder b;
    std::map<std::size_t, std::string> plain;
    for (int i = 0; i < 60; ++i) {
        // The random part hardly shrinks, so 60 entries leave roughly 12 MB to copy, enough for
        // the delays to fall inside a rebuild.
        const std::string data =
            RandomBytes(200000, static_cast<unsigned>(i)) + std::string(100000, 'z');
        b.Add("file" + std::to_string(i) + ".bin", data).Method(8).Raw(RawDeflate(data, 1));
        plain[static_cast<std::size_t>(i)] = data;
    }
    const std::string compact = b.Build();
    const std::string original = WithJunkInFront(b);
    std::map<std::string, std::string> expected;
    for (const auto &[index, data] : plain)
        expected[b[index].Name()] = data;

    // Paused at an event (local pass, central pass, end record) or killed after a delay.
    struct TKill
    {
        // Index of the event to stop at, counted from 0 over the whole rebuild; -1 never stops.
        int pauseAt;
        // Wait between the child's signal and the kill; a negative value lets the child finish.
        int delayMicroseconds;
    };
    // With 60 entries, events 0 to 59 are the local pass, 60 to 119 the central pass and 120 the
    // end record. The stops thus fall early and last in the local pass, midway through the central
    // one, and at the very last event.
    std::vector<TKill> kills = {{5, 0}, {59, 0}, {60 + 30, 0}, {120, 0}};
    for (int delay = 0; delay < 60000; delay += 4000)
        kills.push_back({-1, delay});
    kills.push_back({-1, -1}); // not killed: the rebuild ends
    int sawOld = 0, sawNew = 0;
    for (const TKill &kill : kills) {
        // The round before may have left the new archive, so each one starts again from the
        // original.
        WriteFileBytes(dir / "a.zip", original);
        // Through the pipe the child tells the parent that it has reached the point where it may
        // be killed.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            TZipArchive zip;
            zip.Open(dir / "a.zip");
            int events = 0;
            zip.OnRebuildZip = [&](TZipArchive *, int, int) {
                // The byte is sent before pausing, so the parent kills a child that is certainly
                // standing at this event.
                if (events++ == kill.pauseAt) {
                    (void)!::write(ready[1], "p", 1);
                    ::pause();
                }
            };
            // Sent after the open, so that the delay is measured from the start of the rebuild.
            if (kill.pauseAt < 0)
                (void)!::write(ready[1], "s", 1);
            // The child leaves through _exit right afterwards; otherwise it would run on into the
            // parent's checks and the remaining rounds.
            zip.Rebuild();
            ::_exit(0);
        }
        ::close(ready[1]);
        char signal = 0;
        // Blocks until the child is ready. The parent's own write end is already closed, so a
        // child that dies early gives 0 here instead of a hang.
        ASSERT_EQ(::read(ready[0], &signal, 1), 1);
        ::close(ready[0]);
        if (kill.delayMicroseconds > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(kill.delayMicroseconds));
        // Paused rounds have a delay of 0 and are killed here as well; nothing else would end
        // them.
        if (kill.delayMicroseconds >= 0)
            ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        const std::string left = ReadFileBytes(dir / "a.zip");
        if (kill.pauseAt >= 0) {
            // This holds even at event 120: the new archive takes the old one's place only after
            // the last event.
            EXPECT_EQ(left, original) << "paused at event " << kill.pauseAt;
        }
        EXPECT_TRUE(left == original || left == compact)
            << "killed after " << kill.delayMicroseconds << " us";
        sawOld += left == original;
        sawNew += left == compact;
        if (kill.delayMicroseconds < 0) {
            EXPECT_EQ(left, compact);
        }
        TZipArchive zip;
        zip.Open(dir / "a.zip");
        EXPECT_EQ(zip.Entries().Count(), 60);
        for (int i = 0; i < zip.Entries().Count(); ++i)
            EXPECT_TRUE(zip.Entries()[i]->Test()) << i;
        for (const auto &entry : std::filesystem::directory_iterator(dir.Path()))
            if (entry.path().filename() != "a.zip")
                std::filesystem::remove(entry.path()); // what a killed rebuild left aside
    }
    // Neither count depends on timing: the paused rounds leave the old archive and the round
    // without a kill leaves the new one.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

// Past 65,535 entries the copy carries the ZIP64 end record and its locator.
TEST(SaveToStream, WritesZip64RecordsPast65535Entries)
{
    TZipBuilder b;
    for (int i = 0; i < 70000; ++i)
        b.Add(std::to_string(i));
    // Of 70,000, a 16-bit count keeps 70,000 - 65,536 = 4,464.
    std::string bytes = b.Build();
    // The builder's 16-bit counts wrap; the header scan reads the entries instead.
    bytes.resize(b.CentralAt);
    TZipArchive zip;
    OpenBytes(zip, bytes);
    ASSERT_EQ(zip.Entries().Count(), 70000);
    TMemoryStream out;
    zip.SaveToStream(out);
    // The full 16-bit field sends readers to the ZIP64 end record for the real count.
    EXPECT_EQ(zip.RebuildEnd().TotalNumberOfEntriesOnThisDisk, 0xFFFF);
    TZipArchive copy;
    OpenBytes(copy, out.Bytes());
    EXPECT_TRUE(copy.IsZip64());
    ASSERT_EQ(copy.Entries().Count(), 70000);
    EXPECT_EQ(copy.Entries()[69999]->ArchiveName(), "69999");
    EXPECT_FALSE(copy.HasDamagedEntries());
}

// Past 4 GiB the offsets move into ZIP64 extra fields and the ZIP64 end record. The copy is
// written 5 GiB into a sparse file, so every offset in it lies beyond 32 bits.
TEST(SaveToStream, WritesZip64OffsetsPast4GiB)
{
    TTempDir dir;
    TZipBuilder b;
    const std::string compact = ThreeEntries(b);
    TZipArchive zip;
    OpenBytes(zip, compact);
    // 5,368,709,120, above the 32-bit limit of 4,294,967,295. The LL suffix is needed, since the
    // shift would overflow an int.
    constexpr std::int64_t kStart = 5LL << 30;
    {
        TFileStream file(dir / "far.zip", fmCreate);
        // Seeking past the end of the new file leaves a hole, so the 5 GiB take hardly any disk
        // space where sparse files are supported.
        file.Seek(kStart);
        zip.SaveToStream(file);
    }
    EXPECT_EQ(zip.RebuildOffsets()[0], static_cast<std::uint64_t>(kStart));
    // The 32-bit field is filled with ones to say that the real offset is in the ZIP64 end record.
    EXPECT_EQ(zip.RebuildEnd().OffsetOfStartOfCentralDirectory, 0xFFFFFFFFu);
    EXPECT_EQ(zip.RebuildEnd().TotalNumberOfEntriesOnThisDisk, 3); // within its limit: as it is

    TZipArchive far;
    far.Open(dir / "far.zip");
    ASSERT_TRUE(far.IsZipFile());
    EXPECT_TRUE(far.IsZip64());
    EXPECT_FALSE(far.HasDamagedEntries());
    // The builder's archive starts at 0, so its positions only need shifting by kStart.
    EXPECT_EQ(far.Entries()[2]->LocalHeaderOffset(), kStart + b[2].LocalAt);
    EXPECT_EQ(ReadAll(far), ReadAll(zip));
    // Starts as a failure, so success has to be reported by the run itself.
    int status = -1;
    // An independent reader must accept the ZIP64 records too; the test needs unzip on the
    // machine.
    const std::string out = RunProgram("unzip -tq '" + (dir / "far.zip") + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
}

} // namespace
