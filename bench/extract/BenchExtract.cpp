// Testing and extracting against bsdtar and Info-ZIP's unzip, each pair in one run.
//
//   bench_extract generate [DIR]          writes DIR/big.zip (DIR defaults to bench/data)
//   bench_extract run [DIR] [ROUNDS] [FILTER]
//
// "many" and "mixed" are those of bench_open generate. "big" is one 1 GiB file of 1 MiB blocks
// (text of high and low redundancy, runs of one byte, random bytes), archived by zip -9.
// DIR may also be the benchmark corpus (make-bench-corpus.sh), which holds the same three names.
// After one warm-up of each side, each round runs our command and the peer's one after the
// other; the medians of both times, the median of the rounds' ratios against its goal and each
// side's peak memory are printed. FILTER runs only the pairs whose label contains it.
#include "../BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

void GenerateBig(const fs::path &Dir)
{
    const fs::path file = Dir / "big.bin";
    WriteMixedBlocks(file, 1024);
    fs::remove(Dir / "big.zip");
    Check(std::system(
              ("zip -q -9 -j " + Quote((Dir / "big.zip").string()) + " " + Quote(file.string()))
                  .c_str())
              == 0,
          "zip failed");
    fs::remove(file);
}

// Runs a command with its output thrown away, into an emptied folder when one is given.
TRun Run(const std::vector<std::string> &Arguments, const std::string &EmptyFolder)
{
    if (!EmptyFolder.empty()) {
        fs::remove_all(EmptyFolder);
        fs::create_directories(EmptyFolder);
    }
    const TRun run = RunChild(Arguments);
    Check(run.succeeded, "failed: " + Arguments[0] + " " + Arguments[1]);
    return run;
}

struct TPair
{
    const char *label, *archive;
    bool extracts;
    std::vector<std::string> peer; // "{zip}" and "{out}" stand for the archive and the folder
    double goal;
};

std::vector<std::string> Fill(std::vector<std::string> Arguments, const std::string &Zip,
                              const std::string &Out)
{
    for (std::string &a : Arguments)
        a = a == "{zip}" ? Zip : a == "{out}" ? Out : a;
    return Arguments;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::path(VELARC_BENCH_DATA);
    if (command == "generate") {
        fs::create_directories(dir);
        GenerateBig(dir);
        return 0;
    }
    if (command != "run") {
        std::cerr << "usage: bench_extract generate [DIR] | run [DIR] [ROUNDS] [FILTER]\n";
        return 2;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const std::string filter = argc > 4 ? argv[4] : "";
    // bsdtar -xOf writes every entry to standard output, which Run sends to /dev/null.
    // The goals of the first three rows and of the big entry's two are the targets set for them;
    // the others keep the pace they reached.
    const TPair pairs[] = {
        {"test many / unzip -tq", "many", false, {"unzip", "-tq", "{zip}"}, 0.7},
        {"test mixed / bsdtar -xOf", "mixed", false, {"bsdtar", "-xOf", "{zip}"}, 0.6},
        {"extract many / unzip -qo", "many", true, {"unzip", "-qo", "{zip}", "-d", "{out}"}, 0.85},
        {"test mixed / unzip -t", "mixed", false, {"unzip", "-tqq", "{zip}"}, 0.45},
        {"test big / bsdtar -xOf", "big", false, {"bsdtar", "-xOf", "{zip}"}, 0.45},
        {"extract mixed / bsdtar -xf",
         "mixed",
         true,
         {"bsdtar", "-xf", "{zip}", "-C", "{out}"},
         1.0},
        {"extract big / bsdtar -xf", "big", true, {"bsdtar", "-xf", "{zip}", "-C", "{out}"}, 0.55},
    };
    const std::string out = (dir / "extract-out").string();
    std::printf("%-28s %9s %9s %7s %6s %10s %10s\n", "pair", "ours ms", "peer ms", "ratio", "goal",
                "ours MiB", "peer MiB");
    for (const TPair &pair : pairs) {
        if (std::string(pair.label).find(filter) == std::string::npos)
            continue;
        const std::string zip = (dir / (std::string(pair.archive) + ".zip")).string();
        if (!fs::exists(zip)) {
            std::printf(
                "%-28s skipped: %s is missing (bench_open generate, bench_extract generate)\n",
                pair.label, zip.c_str());
            continue;
        }
        const std::vector<std::string> ours =
            pair.extracts ? std::vector<std::string>{VELARC_CLI, "extract", "--quiet", zip, out}
                          : std::vector<std::string>{VELARC_CLI, "test", "--quiet", zip};
        const std::vector<std::string> peer = Fill(pair.peer, zip, out);
        const std::string folder = pair.extracts ? out : std::string();
        Run(ours, folder); // one warm-up each, which also fills the page cache
        Run(peer, folder);
        std::vector<double> a, b, ratios;
        long peakA = 0, peakB = 0;
        for (int round = 0; round < rounds; ++round) {
            const TRun x = Run(ours, folder);
            const TRun y = Run(peer, folder);
            a.push_back(x.seconds);
            b.push_back(y.seconds);
            ratios.push_back(x.seconds / y.seconds);
            peakA = std::max(peakA, x.maxRssKiB);
            peakB = std::max(peakB, y.maxRssKiB);
        }
        const double ratio = Median(ratios);
        std::printf("%-28s %9.1f %9.1f %7.3f %6.2f %10.1f %10.1f  %s\n", pair.label,
                    Median(a) * 1000, Median(b) * 1000, ratio, pair.goal, peakA / 1024.0,
                    peakB / 1024.0, ratio <= pair.goal ? "met" : "MISSED");
    }
    fs::remove_all(out);
    std::printf("goal for peak memory testing or extracting big: <= 32 MiB\n");
    return 0;
}
