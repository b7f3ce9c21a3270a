// Files come back as they went in: modes, times and links through archives of several makers,
// links that would lead out of the target, and extraction that checks, goes on and replaces.
#include "ExtractSupport.h"
#include "engine/runtime/ScopeExit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// What extraction gives back of one name: its mode bits, its time and, for a link, its target.
struct TOnDisk
{
    std::uint32_t Mode = 0;
    std::int64_t Modified = 0;
    std::string Target;
    bool operator==(const TOnDisk &) const = default;
};
std::ostream &operator<<(std::ostream &os, const TOnDisk &d)
{
    return os << std::oct << d.Mode << std::dec << " " << d.Modified << " -> " << d.Target;
}

TOnDisk OnDisk(const std::string &Path)
{
    struct stat st
    {
    };
    TOnDisk d;
    if (::lstat(Path.c_str(), &st) != 0)
        return d;
    d.Mode = st.st_mode & 0177777;
    d.Modified = st.st_mtime;
    if (S_ISLNK(st.st_mode)) {
        d.Mode = 0120000; // a link's own bits mean nothing on Linux
        d.Modified = 0;   // nor does its time to unzip, which leaves it at now
        d.Target = fs::read_symlink(Path).string();
    }
    return d;
}

void SetTime(const std::string &Path, std::int64_t Seconds)
{
    RunProgram("touch -h -d @" + std::to_string(Seconds) + " " + Path);
}

// The tree of the issue: a script, a private file, a set-user-ID program, a link and a folder
// with a mode and a date of its own.
void MakeTree(const std::string &Root)
{
    fs::create_directories(Root + "/bin");
    WriteFileBytes(Root + "/bin/run.sh", "#!/bin/sh\necho hi\n");
    ::chmod((Root + "/bin/run.sh").c_str(), 0755);
    WriteFileBytes(Root + "/key", "private\n");
    ::chmod((Root + "/key").c_str(), 0600);
    WriteFileBytes(Root + "/bin/suid", "elevated\n");
    ::chmod((Root + "/bin/suid").c_str(), 04755);
    fs::create_symlink("bin/run.sh", Root + "/run");
    SetTime(Root + "/bin/run.sh", 1583298366); // 2020-03-04, an even second
    SetTime(Root + "/key", 1262304000);
    SetTime(Root + "/bin/suid", 1300000000);
    SetTime(Root + "/run", 1400000000);
    ::chmod((Root + "/bin").c_str(), 0750);
    SetTime(Root + "/bin", 1500000000);
}

const char *const kNames[] = {"bin", "bin/run.sh", "bin/suid", "key", "run"};

struct MakerCase
{
    const char *label;
    const char *command; // run inside the tree, writing ../archive.zip; empty: Velarc itself
};
std::ostream &operator<<(std::ostream &os, const MakerCase &c)
{
    return os << c.label;
}

const MakerCase kMakers[] = {
    {"zip -ry", "zip -q -r -y ../archive.zip bin key run"},
    {"bsdtar", "bsdtar --format zip -cf ../archive.zip bin key run"},
    {"python", "python3 -c \"import os, stat, zipfile\n"
               "with zipfile.ZipFile('../archive.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
               "    for n in ['bin/', 'bin/run.sh', 'bin/suid', 'key', 'run']:\n"
               "        st = os.lstat(n)\n"
               "        i = zipfile.ZipInfo(n, __import__('time').localtime(st.st_mtime)[:6])\n"
               "        i.create_system = 3\n"
               "        i.external_attr = st.st_mode << 16 | (0x10 if n.endswith('/') else 0)\n"
               "        data = os.readlink(n) if stat.S_ISLNK(st.st_mode) else "
               "(b'' if n.endswith('/') else open(n, 'rb').read())\n"
               "        z.writestr(i, data)\""},
    {"velarc", ""},
};

class UnixFiles : public testing::TestWithParam<MakerCase>
{
};

// Each name comes back as unzip gives it back (set-ID bits aside, which it keeps for root),
// under a known umask.
TEST_P(UnixFiles, ExtractLikeUnzip)
{
    const MakerCase &c = GetParam();
    TTempDir dir;
    const std::string tree = dir / "tree";
    MakeTree(tree);
    const mode_t savedMask = ::umask(027);
    TScopeExit restoreMask([&] { ::umask(savedMask); });
    if (*c.command) {
        int status = -1;
        RunProgram("cd " + tree + " && " + c.command, &status);
        ASSERT_EQ(status, 0);
    } else {
        TFileStream file(dir / "archive.zip", fmCreate);
        TZipArchive::CreateZip(file);
    }
    if (!*c.command) {
        TZipArchive zip;
        zip.Open(dir / "archive.zip");
        zip.AddFilesAndFolders({tree + "/bin", tree + "/key", tree + "/run"}, tree, true);
    }
    int status = -1;
    RunProgram("unzip -q " + dir / "archive.zip" + " -d " + dir / "unzip", &status);
    ASSERT_EQ(status, 0);

    TZipArchive zip;
    zip.Open(dir / "archive.zip");
    fs::create_directories(dir / "velarc");
    zip.ExtractAll(dir / "velarc");
    for (const char *name : kNames) {
        SCOPED_TRACE(name);
        TOnDisk expected = OnDisk(dir / "unzip/" + name);
        expected.Mode &= ~07000u;
        // unzip applies the stored mode as it is; here the umask limits it.
        if ((expected.Mode & 0170000) != 0120000)
            expected.Mode &= ~027u;
        EXPECT_EQ(OnDisk(dir / "velarc/" + name), expected);
    }
    EXPECT_EQ(OnDisk(dir / "velarc/key").Mode, 0100600u);
    EXPECT_EQ(OnDisk(dir / "velarc/bin/suid").Mode & 07000, 0u);
    EXPECT_EQ(ReadFileBytes(dir / "velarc/run"), "#!/bin/sh\necho hi\n");
}

INSTANTIATE_TEST_SUITE_P(Makers, UnixFiles, testing::ValuesIn(kMakers));

// What Velarc writes reads back the same in the other programs: modes, times, links and the
// Unix host.
TEST(UnixFilesWrite, OtherProgramsExtractTheSame)
{
    TTempDir dir;
    const std::string tree = dir / "tree";
    MakeTree(tree);
    WriteFileBytes(tree + "/citt\xC3\xA0.txt", "accent\n");
    ::chmod((tree + "/bin/suid").c_str(), 0755);
    {
        TFileStream file(dir / "archive.zip", fmCreate);
        TZipArchive::CreateZip(file);
    }
    {
        TZipArchive zip;
        zip.Open(dir / "archive.zip");
        zip.AddFilesAndFolders(
            {tree + "/bin", tree + "/key", tree + "/run", tree + "/citt\xC3\xA0.txt"}, tree, true);
    }
    const std::string archive = dir / "archive.zip";
    const char *const readers[][2] = {
        {"unzip", "unzip -q %A -d %D"},
        {"bsdtar", "mkdir -p %D && bsdtar -xpf %A -C %D"},
        {"7zz", "7zz x -bd -bso0 -bse0 %A -o%D"},
    };
    for (const auto &reader : readers) {
        SCOPED_TRACE(reader[0]);
        std::string command = reader[1];
        const std::string out = dir / reader[0];
        for (std::size_t at; (at = command.find("%A")) != std::string::npos;)
            command.replace(at, 2, archive);
        for (std::size_t at; (at = command.find("%D")) != std::string::npos;)
            command.replace(at, 2, out);
        int status = -1;
        RunProgram(command, &status);
        ASSERT_EQ(status, 0);
        for (const char *name : {"bin/run.sh", "bin/suid", "key", "run"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(OnDisk(out + "/" + name), OnDisk(tree + "/" + name));
        }
        EXPECT_EQ(ReadFileBytes(out + "/citt\xC3\xA0.txt"), "accent\n");
    }
    // Python reads the same modes; unzip names Unix as the host and shows the UTF-8 name.
    const std::string modes = RunProgram(
        "python3 -c \"import zipfile\nfor i in zipfile.ZipFile('" + archive
        + "').infolist(): print(i.filename, oct(i.external_attr >> 16), i.create_system)\"");
    EXPECT_NE(modes.find("bin/run.sh 0o100755 3"), std::string::npos) << modes;
    EXPECT_NE(modes.find("key 0o100600 3"), std::string::npos) << modes;
    EXPECT_NE(modes.find("run 0o120777 3"), std::string::npos) << modes;
    EXPECT_NE(modes.find("bin/ 0o40750 3"), std::string::npos) << modes;
    const std::string info = RunProgram("unzip -Z " + archive);
    EXPECT_NE(info.find("unx"), std::string::npos) << info;
    EXPECT_EQ(info.find("fat"), std::string::npos) << info;
    EXPECT_NE(RunProgram("unzip -l " + archive).find("citt\xC3\xA0.txt"), std::string::npos);
}

// A link is made only when its target, resolved from its own folder, stays inside the target
// folder; the refused ones are named at the end and the other entries come out.
TEST(UnixLinks, LinksLeadingOutsideAreRefusedAndNamed)
{
    TTempDir dir;
    const std::string target = dir / "target";
    fs::create_directories(target + "/sub");
    WriteFileBytes(dir / "outside.txt", "outside");
    fs::create_symlink("../..", target + "/pre"); // already in the target folder
    TZipBuilder b;
    b.Add("abs", "/etc").Unix(0120777);
    b.Add("up", "../..").Unix(0120777);
    b.Add("sub/in", "..").Unix(0120777);     // the target folder itself: allowed
    b.Add("sub/esc", "in/..").Unix(0120777); // through the link just made
    b.Add("late", "d/..").Unix(0120777);     // inside until "d" is made next
    b.Add("d", ".").Unix(0120777);
    b.Add("pre/x.txt", "through a link that stood there");
    b.Add("up/y.txt", "a folder where the refused link would be");
    b.Add("ok.txt", "ok").Unix(0100644);
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    try {
        zip.ExtractAll(target);
        FAIL() << "nothing refused";
    } catch (const EZipError &e) {
        const std::string message = e.what();
        for (const char *name : {"\"abs\"", "\"up\"", "\"sub/esc\"", "\"late\"", "\"pre/x.txt\""})
            EXPECT_NE(message.find(name), std::string::npos) << name << " in " << message;
        EXPECT_EQ(message.find("\"sub/in\""), std::string::npos) << message;
        EXPECT_EQ(message.find("\"ok.txt\""), std::string::npos) << message;
    }
    EXPECT_EQ(fs::read_symlink(target + "/sub/in"), "..");
    EXPECT_EQ(fs::read_symlink(target + "/d"), ".");
    for (const char *name : {"abs", "sub/esc", "late"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(target + "/" + name))) << name;
    EXPECT_EQ(ReadFileBytes(target + "/up/y.txt"), "a folder where the refused link would be");
    EXPECT_EQ(ReadFileBytes(target + "/ok.txt"), "ok");
    EXPECT_FALSE(fs::exists(dir / "x.txt"));
    EXPECT_EQ(ReadFileBytes(dir / "outside.txt"), "outside");
}

// A folder entry whose name is a link already standing in the target never changes the mode or
// the time of the folder the link leads to: one leading out is refused, one leading in is left
// as it is; a single entry extracted onto such a name changes nothing either.
TEST(UnixLinks, FolderEntriesSetNothingThroughALink)
{
    TTempDir dir;
    const std::string target = dir / "target";
    fs::create_directories(target + "/inner");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", target + "/out");
    fs::create_directory_symlink("inner", target + "/in");
    for (const char *folder : {"outside", "target/inner"}) {
        ::chmod((dir / folder).c_str(), 0750);
        SetTime(dir / folder, 1000000000);
    }
    TZipBuilder b;
    b.Add("out", "").Unix(040700);
    b.Add("in", "").Unix(040000);
    b.Add("ok.txt", "ok").Unix(0100644);
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    try {
        zip.ExtractAll(target);
        ADD_FAILURE() << "nothing refused";
    } catch (const EZipError &e) {
        ASSERT_EQ(e.Items.size(), 1u) << e.what();
        EXPECT_EQ(e.Items[0].Name, "out");
        EXPECT_EQ(e.Items[0].Reason.Code, ecNameOutside);
    }
    zip.Entries()[0]->ExtractToFile(target + "/out");
    for (const char *folder : {"outside", "target/inner"}) {
        const TOnDisk disk = OnDisk(dir / folder);
        EXPECT_EQ(disk.Mode, 040750u) << folder;
        EXPECT_EQ(disk.Modified, 1000000000) << folder;
    }
    EXPECT_TRUE(fs::is_symlink(target + "/in"));
    EXPECT_EQ(ReadFileBytes(target + "/ok.txt"), "ok");
}

// Every entry is checked, a bad one does not stop the others, and what came of a damaged one is
// kept; the message names each failure.
TEST(ExtractFailures, ReportedAtTheEndWhileTheRestComeOut)
{
    TTempDir dir;
    const std::string raw = RawDeflate(RandomBytes(5000, 1));
    TZipBuilder b;
    b.Add("first.txt", "first");
    b.Add("badcrc.txt", "kept bytes").Central.Crc = 1;
    b.Add("unknown.bin", "data").Method(99);
    b.Add("broken.bin", RandomBytes(5000, 1)).Method(8).Raw(raw.substr(0, 40) + "garbage");
    b.Add("META-INF/"); // no folder attribute, as in every .jar
    b.Add("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n");
    b.Add("");
    b.Add("last.txt", "last");
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    try {
        zip.ExtractAll(dir.Path());
        FAIL() << "no failure reported";
    } catch (const EZipError &e) {
        const std::string message = e.what();
        for (const char *name : {"\"badcrc.txt\"", "\"unknown.bin\"", "\"broken.bin\"", "\"\""})
            EXPECT_NE(message.find(name), std::string::npos) << name << " in " << message;
        EXPECT_EQ(message.find("META-INF"), std::string::npos) << message;
    }
    EXPECT_EQ(ReadFileBytes(dir / "first.txt"), "first");
    EXPECT_EQ(ReadFileBytes(dir / "badcrc.txt"), "kept bytes");
    EXPECT_FALSE(fs::exists(dir / "unknown.bin"));
    EXPECT_EQ(ReadFileBytes(dir / "META-INF/MANIFEST.MF"), "Manifest-Version: 1.0\n");
    EXPECT_EQ(ReadFileBytes(dir / "last.txt"), "last");
    for (const auto &item : fs::directory_iterator(dir.Path()))
        EXPECT_EQ(item.path().filename().string().find(".velarczip-"), std::string::npos);
}

// Small files are written on worker threads while the next entries are read: with one thread
// or two, the run asks the same questions, reports the same failures in the same order and
// leaves the same tree. The archive repeats a name (the second is asked about once the first is
// on disk), puts a folder where a file was just made, and holds enough small files to fill
// several batches.
TEST(ExtractWorkers, OneOrTwoThreadsGiveTheSameRun)
{
    TTempDir dir;
    const mode_t mask = ::umask(022);
    TScopeExit restoreMask([&] { ::umask(mask); });
    TZipBuilder b;
    b.Add("a.txt", "one").Unix(0100640).DosDateTime(0x50640000);
    b.Add("clash", "a file first");
    b.Add("clash/inner.txt", "cannot go below a file");
    b.Add("badcrc.txt", "kept bytes").Method(8).Central.Crc = 1;
    b.Add("ro.txt", "read only").Unix(0100444);
    for (int i = 0; i < 700; ++i)
        b.Add("d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt",
              RandomBytes(static_cast<std::size_t>(i % 90), static_cast<unsigned>(i)))
            .Method(i % 2 ? 8 : 0);
    b.Add("a.txt", "two").Method(8);
    b.Add("gone.bin", "data").Method(99);
    b.Add("big.bin", RandomBytes(1500000, 7)).Method(8);
    const std::string bytes = b.Build();

    struct TRun
    {
        std::string Failure;
        std::vector<std::string> Asked;
        std::map<std::string, std::pair<std::string, TOnDisk>> Tree;
    };
    const auto run = [&](unsigned Threads) {
        TRun result;
        const std::string target = dir / ("t" + std::to_string(Threads));
        fs::create_directories(target);
        TZipArchive zip;
        OpenBytes(zip, bytes);
        zip.SetCompressionThreads(Threads);
        zip.OnOverwriteFile = [&](TZipArchive *, std::string &Name, TOverwriteAction &Action) {
            result.Asked.push_back(Name.substr(target.size()));
            Action = oaOverwrite;
        };
        try {
            zip.ExtractAll(target);
        } catch (const EZipError &e) {
            result.Failure = e.what();
            for (std::size_t at; (at = result.Failure.find(target)) != std::string::npos;)
                result.Failure.erase(at, target.size());
        }
        for (const auto &item : fs::recursive_directory_iterator(target)) {
            const std::string path = item.path().string();
            TOnDisk onDisk = OnDisk(path);
            if (item.is_directory())
                onDisk.Modified = 0; // folders without an entry keep the time of the run
            result.Tree[path.substr(target.size())] = {
                item.is_regular_file() ? ReadFileBytes(path) : std::string(), onDisk};
        }
        return result;
    };
    const TRun one = run(1), two = run(2);
    EXPECT_EQ(two.Failure, one.Failure);
    EXPECT_EQ(two.Asked, one.Asked);
    EXPECT_EQ(two.Tree, one.Tree);

    EXPECT_EQ(one.Asked, std::vector<std::string>{"/a.txt"});
    const std::size_t clash = one.Failure.find("\"clash/inner.txt\"");
    const std::size_t crc = one.Failure.find("\"badcrc.txt\"");
    const std::size_t gone = one.Failure.find("\"gone.bin\"");
    ASSERT_NE(clash, std::string::npos) << one.Failure;
    ASSERT_NE(crc, std::string::npos) << one.Failure;
    ASSERT_NE(gone, std::string::npos) << one.Failure;
    EXPECT_LT(clash, crc);
    EXPECT_LT(crc, gone);
    EXPECT_EQ(two.Tree.at("/a.txt").first, "two");
    EXPECT_EQ(two.Tree.at("/badcrc.txt").first, "kept bytes");
    EXPECT_EQ(two.Tree.at("/ro.txt").second.Mode, 0100444u);
    EXPECT_EQ(two.Tree.at("/d2/f698.txt").first, RandomBytes(698 % 90, 698));
    EXPECT_EQ(two.Tree.count("/gone.bin"), 0u);
    EXPECT_EQ(two.Tree.size(), 5u + 700 + 3); // files, the small ones, their folders
}

// Overwriting replaces the name: a hard link or a link standing there is not written through.
TEST(ExtractReplace, NeverWritesThroughLinks)
{
    TTempDir dir;
    const std::string target = dir / "target";
    fs::create_directories(target);
    WriteFileBytes(dir / "outside.txt", "outside");
    fs::create_hard_link(dir / "outside.txt", target + "/hard.txt");
    WriteFileBytes(target + "/real.txt", "real");
    fs::create_symlink("real.txt", target + "/soft.txt");
    TZipBuilder b;
    b.Add("hard.txt", "new hard");
    b.Add("soft.txt", "new soft");
    TZipArchive zip;
    OpenBytes(zip, b.Build());
    zip.SetOverwriteAction(oaOverwriteAll);
    zip.ExtractAll(target);
    EXPECT_EQ(ReadFileBytes(dir / "outside.txt"), "outside");
    EXPECT_EQ(ReadFileBytes(target + "/hard.txt"), "new hard");
    EXPECT_EQ(ReadFileBytes(target + "/real.txt"), "real");
    EXPECT_FALSE(fs::is_symlink(target + "/soft.txt"));
    EXPECT_EQ(ReadFileBytes(target + "/soft.txt"), "new soft");
}

} // namespace
