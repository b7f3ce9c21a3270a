// Creating an archive at level 9 against Info-ZIP's zip, each pair in one run.
//
//   bench_create generate [DIR]          writes small stand-in trees DIR/mixed and DIR/big128
//                                        (DIR defaults to bench/data/create)
//   bench_create run [DIR] [ROUNDS] [FILTER]
//
// DIR is a folder holding the trees "mixed" and "big128", such as the benchmark corpus
// (make-bench-corpus.sh OUT: about 5,000 real files, and the first 128 MiB of the big file).
// Without DIR the stand-in trees are generated under bench/data/create on first use: a few
// thousand system headers with some incompressible files, and 32 MiB of the big file's blocks.
//
// Both sides run in DIR with the tree's relative name, so the archives hold the same names;
// the archives are written to a work folder inside DIR, removed before each run. After one
// warm-up of each side, each round runs both, alternating which goes first (five rounds for
// "mixed", three for "big128" unless ROUNDS is given). The median of the rounds' ratios is
// compared with its goal, and the row is met only when our archive is also no larger than
// zip's. Our last archive is tested with unzip -t, so a fast but broken archive cannot pass.
#include "../BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void Generate(const fs::path &Dir)
{
    const fs::path mixed = Dir / "mixed", big = Dir / "big128";
    fs::remove_all(mixed);
    fs::remove_all(big);
    fs::create_directories(mixed / "include");
    fs::create_directories(mixed / "random");
    fs::create_directories(big);
    // Real text: the system's headers, as many as there are up to 3,000. Their copies are named
    // *.txt, so that nothing takes them for this project's sources.
    int copied = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(
             "/usr/include", fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator() && copied < 3000; it.increment(error)) {
        if (error)
            break;
        if (!it->is_regular_file(error) || it->is_symlink(error))
            continue;
        fs::path target = mixed / "include" / fs::relative(it->path(), "/usr/include");
        target += ".txt";
        fs::create_directories(target.parent_path());
        if (fs::copy_file(it->path(), target, error))
            ++copied;
    }
    std::mt19937_64 random(2);
    for (int i = 0; i < 20; ++i) {
        std::ofstream out(mixed / "random" / ("r" + std::to_string(i) + ".bin"), std::ios::binary);
        for (std::size_t n = 0; n < (64u << 10) * (1 + i % 4); n += 8) {
            const std::uint64_t value = random();
            out.write(reinterpret_cast<const char *>(&value), 8);
        }
    }
    WriteMixedBlocks(big / "big.bin", 32);
}

struct TRow
{
    const char *label, *tree;
    int rounds;
    double goal;
};

struct TSide
{
    std::vector<double> seconds;
    long peakKiB = 0;
    std::uintmax_t size = 0;
};

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    const bool given = argc > 2 && *argv[2];
    const fs::path dir = given ? fs::path(argv[2]) : fs::path(VELARC_BENCH_DATA) / "create";
    if (command == "generate") {
        fs::create_directories(dir);
        Generate(dir);
        return 0;
    }
    if (command != "run") {
        std::cerr << "usage: bench_create generate [DIR] | run [DIR] [ROUNDS] [FILTER]\n";
        return 2;
    }
    if (!given && !fs::exists(dir / "big128")) {
        std::printf("generating the stand-in trees in %s\n", dir.c_str());
        fs::create_directories(dir);
        Generate(dir);
    }
    const int rounds = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
    const std::string filter = argc > 4 ? argv[4] : "";
    const TRow rows[] = {
        {"create mixed -9 / zip -r -9", "mixed", 5, 0.55},
        {"create big128 -9 / zip -r -9", "big128", 3, 0.6},
    };
    const fs::path work = fs::absolute(dir) / (".bench_create." + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string a = (work / "a.zip").string(), b = (work / "b.zip").string();
    const std::string folder = fs::absolute(dir).string();
    std::printf("%-30s %9s %9s %7s %6s %10s %10s %12s %12s\n", "row", "ours ms", "peer ms", "ratio",
                "goal", "ours MiB", "peer MiB", "ours bytes", "peer bytes");
    for (const TRow &row : rows) {
        if (std::string(row.label).find(filter) == std::string::npos)
            continue;
        if (!fs::exists(dir / row.tree)) {
            std::printf("%-30s skipped: %s is missing\n", row.label, (dir / row.tree).c_str());
            continue;
        }
        const std::vector<std::string> ours = {VELARC_CLI, "add", "--quiet", a, row.tree};
        const std::vector<std::string> peer = {"zip", "-r", "-9", "-q", b, row.tree};
        TSide sides[2];
        auto once = [&](int Side, bool Counted) {
            const std::string &zip = Side == 0 ? a : b;
            fs::remove(zip);
            const TRun run = RunChild(Side == 0 ? ours : peer, folder);
            Check(run.succeeded,
                  std::string("failed: ") + (Side == 0 ? "ours" : "zip") + " on " + row.tree);
            TSide &side = sides[Side];
            if (Counted) {
                side.seconds.push_back(run.seconds);
                side.peakKiB = std::max(side.peakKiB, run.maxRssKiB);
            }
            side.size = fs::file_size(zip);
        };
        once(0, false); // one warm-up each, which also fills the page cache
        once(1, false);
        std::vector<double> ratios;
        for (int round = 0, n = rounds ? rounds : row.rounds; round < n; ++round) {
            const int first = round % 2;
            once(first, true);
            once(1 - first, true);
            ratios.push_back(sides[0].seconds.back() / sides[1].seconds.back());
        }
        Check(std::system(("unzip -tqq " + Quote(a)).c_str()) == 0,
              "our archive of " + std::string(row.tree) + " fails unzip -t");
        const double ratio = Median(ratios);
        const bool met = ratio <= row.goal && sides[0].size <= sides[1].size;
        std::printf("%-30s %9.1f %9.1f %7.3f %6.2f %10.1f %10.1f %12ju %12ju  %s\n", row.label,
                    Median(sides[0].seconds) * 1000, Median(sides[1].seconds) * 1000, ratio,
                    row.goal, sides[0].peakKiB / 1024.0, sides[1].peakKiB / 1024.0, sides[0].size,
                    sides[1].size, met ? "met" : "MISSED");
    }
    fs::remove_all(work);
    std::printf("goal: the ratio within the row's goal and our archive no larger than zip's\n");
    return 0;
}
