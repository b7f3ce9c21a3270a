// Creating and editing archives against Info-ZIP's zip, each pair in one run.
//
//   bench_edit generate [DIR]          unpacks DIR/mixed.zip, many.zip and big.zip (DIR defaults
//                                      to bench/data) into DIR/edit as the trees to archive
//   bench_edit run [DIR] [ROUNDS] [FILTER]
//   bench_edit small [ARCHIVE] [NAME] [ROUNDS]
//                                      the two small edits of a large archive (default
//                                      bench/data/many.zip): deleting NAME (default d500/f13.txt,
//                                      else the middle entry) against zip -d, adding one file of
//                                      3,000 bytes against zip -g; goals 0.5 and 0.8
//   bench_edit undo [ARCHIVE] [NAME] [ROUNDS]
//                                      the engine's undo and redo of the same two edits, in this
//                                      process, against the edit itself: goal 1.0 (an undo
//                                      costs no more than the change it takes back)
//
// The archives are those of bench_open generate and bench_extract generate. Each round runs
// our command and the peer's one after the other, alternating which goes first, on a fresh
// copy of the archive where one is edited; the medians of both times, their ratio against
// its goal and each side's peak memory are printed. A last line compares the time of adding
// the whole "many" tree with that of adding a tenth of it (goal: 10 times the files within
// 12 times the time). FILTER runs only the pairs whose label contains it.
#include "../BenchSupport.h"
#include "engine/ZipArchive.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

void Generate(const fs::path &Dir)
{
    const fs::path edit = Dir / "edit";
    fs::remove_all(edit);
    fs::create_directories(edit);
    for (const char *name : {"mixed", "many"}) {
        const fs::path zip = Dir / (std::string(name) + ".zip");
        Check(fs::exists(zip), zip.string() + " is missing: run bench_open generate first");
        fs::create_directories(edit / name);
        Shell("cd " + Quote((edit / name).string()) + " && unzip -q " + Quote(zip.string()));
    }
    // A tenth of "many": the same kind of files, for the linearity check.
    fs::create_directories(edit / "many10");
    std::vector<fs::path> folders;
    for (const auto &entry : fs::directory_iterator(edit / "many"))
        folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    for (std::size_t i = 0; i < folders.size() / 10; ++i)
        fs::copy(folders[i], edit / "many10" / folders[i].filename(), fs::copy_options::recursive);
    const fs::path big = Dir / "big.zip";
    Check(fs::exists(big), big.string() + " is missing: run bench_extract generate first");
    Shell("unzip -p " + Quote(big.string()) + " | head -c 134217728 > "
          + Quote((edit / "big128.bin").string()));
    std::ofstream(edit / "one.txt") << "one more file\n";
}

// Runs a command in Folder with its output thrown away.
TRun Run(const std::vector<std::string> &Arguments, const std::string &Folder)
{
    const TRun run = RunChild(Arguments, Folder);
    Check(run.succeeded, "failed: " + Arguments[0] + " " + Arguments[1]);
    return run;
}

struct TPair
{
    const char *label;
    const char *start;             // the archive each run starts from ("" for none)
    std::vector<std::string> ours; // "{cli}" and "{zip}" stand for our program and the archive
    std::vector<std::string> peer;
    double goal;
};

std::vector<std::string> Fill(std::vector<std::string> Arguments, const std::string &Zip)
{
    for (std::string &a : Arguments)
        a = a == "{cli}" ? std::string(VELARC_CLI) : a == "{zip}" ? Zip : a;
    return Arguments;
}

// An entry of Archive to delete: Wanted when the archive holds it, else its middle file.
std::string EntryToDelete(const fs::path &Archive, const std::string &Wanted, const fs::path &Work)
{
    const fs::path names = Work / "names.txt";
    Shell("unzip -Z1 " + Quote(Archive.string()) + " > " + Quote(names.string()));
    std::ifstream in(names);
    std::vector<std::string> files;
    for (std::string line; std::getline(in, line);) {
        if (line == Wanted)
            return Wanted;
        if (!line.empty() && line.back() != '/')
            files.push_back(line);
    }
    Check(!files.empty(), Archive.string() + " holds no file to delete");
    return files[files.size() / 2];
}

// Deleting one entry and adding one small file, each against its Info-ZIP peer on a fresh
// copy of Archive: one warm-up of each side, then Rounds pairs alternating which goes first.
int SmallEdits(const fs::path &Archive, std::string Name, int Rounds)
{
    Check(fs::exists(Archive), Archive.string() + " is missing");
    const fs::path work = fs::temp_directory_path() / ("bench_edit." + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string wanted = Name.empty() ? "d500/f13.txt" : Name;
    Name = EntryToDelete(Archive, wanted, work);
    {
        std::ofstream one(work / "one.txt", std::ios::binary);
        for (int i = 0; one.tellp() < 3000; ++i)
            one << "line " << i << " of the one small file added to the archive\n";
    }
    fs::resize_file(work / "one.txt", 3000);
    const std::string zip = (work / "edited.zip").string();
    struct TRow
    {
        const char *label;
        std::vector<std::string> ours, peer;
        double goal;
    };
    const TRow rows[] = {
        {"delete one entry / zip -d",
         {VELARC_CLI, "delete", "--quiet", zip, Name},
         {"zip", "-q", "-d", zip, Name},
         0.5},
        {"add one small file / zip -g",
         {VELARC_CLI, "add", "--quiet", zip, "one.txt"},
         {"zip", "-q", "-g", zip, "one.txt"},
         0.8},
    };
    std::printf("%s, deleting %s\n", Archive.string().c_str(), Name.c_str());
    std::printf("%-30s %9s %9s %7s %6s %10s %10s\n", "row", "ours ms", "peer ms", "ratio", "goal",
                "ours MiB", "peer MiB");
    for (const TRow &row : rows) {
        auto once = [&](const std::vector<std::string> &Command) {
            fs::remove(zip);
            fs::copy_file(Archive, zip);
            return Run(Command, work.string());
        };
        once(row.ours);
        once(row.peer);
        std::vector<double> a, b;
        long peakA = 0, peakB = 0;
        for (int round = 0; round < Rounds; ++round) {
            for (int side = 0; side < 2; ++side) {
                const bool oursNow = (side == 0) == (round % 2 == 0);
                const TRun r = once(oursNow ? row.ours : row.peer);
                (oursNow ? a : b).push_back(r.seconds);
                long &peak = oursNow ? peakA : peakB;
                peak = std::max(peak, r.maxRssKiB);
            }
        }
        const double ratio = Median(a) / Median(b);
        std::printf("%-30s %9.1f %9.1f %7.3f %6.2f %10.1f %10.1f  %s\n", row.label,
                    Median(a) * 1000, Median(b) * 1000, ratio, row.goal, peakA / 1024.0,
                    peakB / 1024.0, ratio <= row.goal ? "met" : "MISSED");
    }
    fs::remove_all(work);
    return 0;
}

// The engine's undo and redo of deleting Name and of adding one small file, timed in this
// process against the change itself, on a fresh copy of Archive each round.
int UndoEdits(const fs::path &Archive, std::string Name, int Rounds)
{
    Check(fs::exists(Archive), Archive.string() + " is missing");
    const fs::path work = fs::temp_directory_path() / ("bench_edit." + std::to_string(::getpid()));
    fs::create_directories(work);
    Name = EntryToDelete(Archive, Name.empty() ? "d500/f13.txt" : Name, work);
    const std::string zip = (work / "edited.zip").string();
    const std::string small(3000, 's');
    using TClock = std::chrono::steady_clock;
    const auto seconds = [](TClock::time_point Since) {
        return std::chrono::duration<double>(TClock::now() - Since).count();
    };
    std::printf("%s, deleting %s, %d rounds\n", Archive.string().c_str(), Name.c_str(), Rounds);
    std::printf("%-24s %10s %10s %10s %10s %7s %6s\n", "change", "change ms", "undo ms", "redo ms",
                "undo2 ms", "ratio", "goal");
    for (const bool remove : {true, false}) {
        std::vector<double> change, undo, redo, again;
        for (int round = 0; round <= Rounds; ++round) { // round 0 warms the page cache
            fs::remove(zip);
            fs::copy_file(Archive, zip);
            TZipArchive archive;
            archive.SetCheckHeadersOnOpen(false);
            archive.SetHistoryEnabled(true);
            archive.Open(zip);
            auto start = TClock::now();
            if (remove) {
                std::vector<int> list{archive.Entries().IndexOf(Name)};
                Check(list.front() >= 0, Name + " is not in the archive");
                archive.Remove(list);
            } else {
                TMemoryStream data(small);
                archive.Entries().AddStream("one.txt", 0x20, data, Now());
            }
            const double changed = seconds(start);
            start = TClock::now();
            archive.Undo();
            const double undone = seconds(start);
            start = TClock::now();
            archive.Redo();
            const double redone = seconds(start);
            start = TClock::now();
            archive.Undo();
            const double undoneAgain = seconds(start);
            if (round == 0)
                continue;
            change.push_back(changed);
            undo.push_back(undone);
            redo.push_back(redone);
            again.push_back(undoneAgain);
        }
        const double ratio = Median(undo) / Median(change);
        std::printf("%-24s %10.1f %10.1f %10.1f %10.1f %7.3f %6.2f  %s\n",
                    remove ? "delete one entry" : "add one small file", Median(change) * 1000,
                    Median(undo) * 1000, Median(redo) * 1000, Median(again) * 1000, ratio, 1.0,
                    ratio <= 1.0 ? "met" : "MISSED");
    }
    fs::remove_all(work);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::path(VELARC_BENCH_DATA);
    if (command == "generate") {
        Generate(dir);
        return 0;
    }
    if (command == "small")
        return SmallEdits(argc > 2 ? fs::path(argv[2]) : fs::path(VELARC_BENCH_DATA) / "many.zip",
                          argc > 3 ? argv[3] : "", argc > 4 ? std::max(1, std::atoi(argv[4])) : 5);
    if (command == "undo")
        return UndoEdits(argc > 2 ? fs::path(argv[2]) : fs::path(VELARC_BENCH_DATA) / "many.zip",
                         argc > 3 ? argv[3] : "", argc > 4 ? std::max(1, std::atoi(argv[4])) : 5);
    if (command != "run") {
        std::cerr << "usage: bench_edit generate [DIR] | run [DIR] [ROUNDS] [FILTER] | small "
                     "[ARCHIVE] [NAME] [ROUNDS] | undo [ARCHIVE] [NAME] [ROUNDS]\n";
        return 2;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const std::string filter = argc > 4 ? argv[4] : "";
    const fs::path edit = dir / "edit";
    Check(fs::exists(edit / "one.txt"), "the trees are missing: run bench_edit generate first");
    const std::string many = (dir / "many.zip").string();
    const TPair pairs[] = {
        {"create mixed / zip -r -9",
         "",
         {"{cli}", "add", "--quiet", "{zip}", "mixed"},
         {"zip", "-r", "-9", "-q", "{zip}", "mixed"},
         1.0},
        {"create many / zip -r -9",
         "",
         {"{cli}", "add", "--quiet", "{zip}", "many"},
         {"zip", "-r", "-9", "-q", "{zip}", "many"},
         1.0},
        {"create many10 / zip -r -9",
         "",
         {"{cli}", "add", "--quiet", "{zip}", "many10"},
         {"zip", "-r", "-9", "-q", "{zip}", "many10"},
         1.0},
        {"create big128 / zip -9",
         "",
         {"{cli}", "add", "--quiet", "{zip}", "big128.bin"},
         {"zip", "-9", "-q", "{zip}", "big128.bin"},
         1.05},
        {"add one to many / zip -g",
         "many",
         {"{cli}", "add", "--quiet", "{zip}", "one.txt"},
         {"zip", "-g", "-q", "{zip}", "one.txt"},
         0.8},
        {"delete one of many / zip -d",
         "many",
         {"{cli}", "delete", "--quiet", "{zip}", "d500/f50000.txt"},
         {"zip", "-d", "-q", "{zip}", "d500/f50000.txt"},
         0.5},
    };
    const std::string zip = (edit / "out.zip").string();
    auto prepare = [&](const TPair &pair) {
        fs::remove(zip);
        if (*pair.start)
            fs::copy_file(many, zip);
    };
    std::printf("%-30s %9s %9s %7s %6s %10s %10s\n", "pair", "ours ms", "peer ms", "ratio", "goal",
                "ours MiB", "peer MiB");
    double manyTime = 0, many10Time = 0;
    for (const TPair &pair : pairs) {
        if (std::string(pair.label).find(filter) == std::string::npos)
            continue;
        const std::vector<std::string> ours = Fill(pair.ours, zip), peer = Fill(pair.peer, zip);
        prepare(pair);
        Run(ours, edit.string()); // warm the page cache
        std::vector<double> a, b;
        long peakA = 0, peakB = 0;
        for (int round = 0; round < rounds; ++round) {
            for (int side = 0; side < 2; ++side) {
                const bool oursNow = (side == 0) == (round % 2 == 0);
                prepare(pair);
                const TRun r = Run(oursNow ? ours : peer, edit.string());
                (oursNow ? a : b).push_back(r.seconds);
                long &peak = oursNow ? peakA : peakB;
                peak = std::max(peak, r.maxRssKiB);
            }
        }
        const double ratio = Median(a) / Median(b);
        std::printf("%-30s %9.1f %9.1f %7.3f %6.2f %10.1f %10.1f  %s\n", pair.label,
                    Median(a) * 1000, Median(b) * 1000, ratio, pair.goal, peakA / 1024.0,
                    peakB / 1024.0, ratio <= pair.goal ? "met" : "MISSED");
        if (std::string(pair.label).rfind("create many /", 0) == 0)
            manyTime = Median(a);
        if (std::string(pair.label).rfind("create many10 /", 0) == 0)
            many10Time = Median(a);
    }
    fs::remove(zip);
    if (manyTime > 0 && many10Time > 0)
        std::printf("%-30s %9.1f %9.1f %7.2f %6.2f  %s\n", "linearity many / many10",
                    manyTime * 1000, many10Time * 1000, manyTime / many10Time, 12.0,
                    manyTime / many10Time <= 12 ? "met" : "MISSED");
    return 0;
}
