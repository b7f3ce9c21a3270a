// Opening and listing against Info-ZIP's unzip -l, with its own data.
//
//   bench_open generate [DIR]   writes DIR/many.zip and DIR/mixed.zip (DIR defaults to bench/data)
//   bench_open run [DIR] [ROUNDS]
//
// "many" is 100,000 files of 10 to 200 bytes in 1,000 folders, archived by zip -r -9 (101,000
// entries, so ZIP64 end records). "mixed" is about 5,000 real files of this machine, headers,
// documentation and shared libraries, plus a few incompressible ones: about 180 MB.
// Each round runs velarczip-cli list and unzip -l on the same file, one after the other, and
// the median of the time ratios is printed with the peak memory of our listing.
#include "../BenchSupport.h"
#include "engine/ZipArchive.h"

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

void GenerateMany(const fs::path &Dir)
{
    const fs::path tree = Dir / "many";
    fs::remove_all(tree);
    std::mt19937 random(101000);
    static const char kText[] =
        "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789\n";
    std::string data;
    for (int folder = 0; folder < 1000; ++folder) {
        char name[32];
        std::snprintf(name, sizeof name, "d%03d", folder);
        const fs::path sub = tree / name;
        fs::create_directories(sub);
        for (int file = 0; file < 100; ++file) {
            data.resize(10 + random() % 191);
            for (char &c : data)
                c = kText[random() % (sizeof kText - 1)];
            std::snprintf(name, sizeof name, "f%05d.txt", folder * 100 + file);
            std::ofstream(sub / name, std::ios::binary)
                .write(data.data(), static_cast<std::streamsize>(data.size()));
        }
    }
    fs::remove(Dir / "many.zip");
    Shell("cd " + Quote(tree.string()) + " && zip -q -r -9 ../many.zip .");
    fs::remove_all(tree);
}

// Every Step-th regular file below Root, in name order.
std::vector<fs::path> EveryNth(const fs::path &Root, int Step)
{
    std::vector<fs::path> all;
    std::error_code ec;
    for (fs::recursive_directory_iterator
             it(Root, fs::directory_options::skip_permission_denied, ec),
         end;
         it != end; it.increment(ec))
        if (!ec && it->is_regular_file(ec) && !it->is_symlink(ec))
            all.push_back(it->path());
    std::sort(all.begin(), all.end());
    std::vector<fs::path> chosen;
    for (std::size_t i = 0; i < all.size(); i += static_cast<std::size_t>(Step))
        chosen.push_back(all[i]);
    return chosen;
}

void GenerateMixed(const fs::path &Dir)
{
    const fs::path tree = Dir / "mixed";
    fs::remove_all(tree);
    std::uintmax_t total = 0;
    std::size_t files = 0;
    auto copy = [&](const fs::path &From, const fs::path &Under) {
        const fs::path to = tree / Under / From.relative_path();
        std::error_code ec;
        fs::create_directories(to.parent_path(), ec);
        if (fs::copy_file(From, to, fs::copy_options::overwrite_existing, ec)) {
            total += fs::file_size(to, ec);
            ++files;
        }
    };
    for (const fs::path &p : EveryNth("/usr/include", 3))
        copy(p, "headers");
    for (const fs::path &p : EveryNth("/usr/share/doc", 3))
        copy(p, "doc");
    std::mt19937 random(5000);
    fs::create_directories(tree / "random");
    for (int i = 0; i < 4; ++i) {
        std::string data(5 << 20, '\0');
        for (char &c : data)
            c = static_cast<char>(random());
        std::ofstream(tree / "random" / ("noise" + std::to_string(i) + ".bin"), std::ios::binary)
            .write(data.data(), static_cast<std::streamsize>(data.size()));
        total += data.size();
        ++files;
    }
    std::vector<fs::path> libraries;
    for (const auto &item : fs::directory_iterator("/usr/lib/x86_64-linux-gnu"))
        if (item.is_regular_file() && !item.is_symlink()
            && item.path().filename().string().find(".so") != std::string::npos)
            libraries.push_back(item.path());
    std::sort(libraries.begin(), libraries.end());
    constexpr std::uintmax_t kTarget = 180u << 20;
    for (const fs::path &p : libraries) {
        if (total + fs::file_size(p) > kTarget)
            continue;
        copy(p, "lib");
    }
    std::cout << "mixed: " << files << " files, " << (total >> 20) << " MiB\n";
    fs::remove(Dir / "mixed.zip");
    Shell("cd " + Quote(tree.string()) + " && zip -q -r -9 ../mixed.zip .");
    fs::remove_all(tree);
}

TRun RunQuiet(const std::vector<std::string> &Arguments)
{
    const TRun run = RunChild(Arguments);
    Check(run.succeeded, "failed: " + Arguments[0] + " " + Arguments.back());
    return run;
}

void Measure(const std::string &Name, const fs::path &Archive, int Rounds, double Goal)
{
    Check(fs::exists(Archive), Archive.string() + " is missing: run bench_open generate first");
    // The listing must be complete before its speed means anything. The check runs in a child
    // of its own, so that this process stays small: a child's peak memory counts what it
    // inherited at fork.
    TRun verify{};
    int entries = 0;
    {
        int pipeEnds[2];
        Check(::pipe(pipeEnds) == 0, "pipe failed");
        std::fflush(stdout);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const auto start = std::chrono::steady_clock::now();
            TZipArchive zip;
            zip.Open(Archive.string());
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const int result[2] = {
                zip.IsZipFile() && !zip.HasDamagedEntries() ? zip.Entries().Count() : -1,
                static_cast<int>(seconds * 1e6)};
            (void)!::write(pipeEnds[1], result, sizeof result);
            std::_Exit(0);
        }
        int result[2] = {-1, 0};
        (void)!::read(pipeEnds[0], result, sizeof result);
        ::waitpid(pid, nullptr, 0);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        entries = result[0];
        verify.seconds = result[1] / 1e6;
    }
    Check(entries >= 0, Archive.string() + " did not open cleanly");

    RunQuiet({VELARC_CLI, "list", Archive.string()}); // warm the page cache for both
    RunQuiet({"unzip", "-l", Archive.string()});
    std::vector<double> ratios, ours, theirs;
    long peakKiB = 0;
    for (int round = 0; round < Rounds; ++round) {
        const TRun a = RunQuiet({VELARC_CLI, "list", Archive.string()});
        const TRun b = RunQuiet({"unzip", "-l", Archive.string()});
        ours.push_back(a.seconds);
        theirs.push_back(b.seconds);
        ratios.push_back(a.seconds / b.seconds);
        peakKiB = std::max(peakKiB, a.maxRssKiB);
    }
    const double ratio = Median(ratios);
    std::printf(
        "%-6s %7d entries  %6.1f MiB  in-process open %7.1f ms  list %7.1f ms  unzip -l %7.1f ms"
        "  median ratio %.3f (goal <= %.2f: %s)  peak memory %.1f MiB\n",
        Name.c_str(), entries, static_cast<double>(fs::file_size(Archive)) / (1 << 20),
        verify.seconds * 1000, Median(ours) * 1000, Median(theirs) * 1000, ratio, Goal,
        ratio <= Goal ? "met" : "MISSED", static_cast<double>(peakKiB) / 1024);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::path(VELARC_BENCH_DATA);
    if (command == "generate") {
        fs::create_directories(dir);
        GenerateMany(dir);
        GenerateMixed(dir);
        return 0;
    }
    if (command == "run") {
        const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
        Measure("many", dir / "many.zip", rounds, 0.5);
        Measure("mixed", dir / "mixed.zip", rounds, 1.2);
        std::printf("goal for peak memory on many: <= 64 MiB\n");
        return 0;
    }
    std::cerr << "usage: bench_open generate [DIR] | run [DIR] [ROUNDS]\n";
    return 2;
}
