// What the benchmark programs share: running a peer or our program as a child, medians, and
// the big file's kinds of data.
#pragma once

#include <algorithm>
#include <cerrno>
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

// Ends the benchmark with a message when something it needs failed.
inline void Check(bool Ok, const std::string &What)
{
    if (!Ok) {
        std::cerr << program_invocation_short_name << ": " << What << '\n';
        std::exit(2);
    }
}

// Quotes a path for the shell lines that generate the data (paths of our own, without quotes).
inline std::string Quote(const std::string &Text)
{
    return "'" + Text + "'";
}

inline void Shell(const std::string &Command)
{
    Check(std::system(Command.c_str()) == 0, "failed: " + Command);
}

struct TRun
{
    double seconds;
    long maxRssKiB;
    bool succeeded;
};

// Runs a command (in Folder when one is given) with its output thrown away. The peak memory is
// the child's own, since the benchmark process is small when it forks.
inline TRun RunChild(const std::vector<std::string> &Arguments, const std::string &Folder = {})
{
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return {0, 0, false};
    if (pid == 0) {
        if (!Folder.empty() && ::chdir(Folder.c_str()) != 0)
            std::_Exit(126);
        std::FILE *null = std::freopen("/dev/null", "w", stdout);
        (void)null;
        std::vector<char *> argv;
        for (const std::string &a : Arguments)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, usage.ru_maxrss, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

inline double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    const std::size_t n = Values.size();
    return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

// Blocks of 1 MiB in four kinds: text of much and of little redundancy, runs of one byte and
// random bytes, the kinds of the big benchmark file.
inline void WriteMixedBlocks(const std::filesystem::path &File, int Blocks)
{
    std::mt19937_64 random(1);
    std::vector<std::string> words(5000);
    for (std::string &word : words) {
        word.resize(2 + random() % 8);
        for (char &c : word)
            c = static_cast<char>('a' + random() % 26);
    }
    std::ofstream out(File, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (int i = 0; i < Blocks; ++i) {
        switch (i % 4) {
        case 3:
            for (std::size_t at = 0; at < block.size(); at += 8) {
                const std::uint64_t value = random();
                std::copy_n(reinterpret_cast<const char *>(&value), 8, &block[at]);
            }
            break;
        case 2:
            std::fill(block.begin(), block.end(), static_cast<char>(i));
            break;
        default: {
            std::string line;
            for (int w = 0; w < (i % 4 == 0 ? 2000 : 50); ++w)
                line += words[random() % words.size()] + ' ';
            for (std::size_t at = 0; at < block.size(); at += line.size())
                block.replace(at, std::min(line.size(), block.size() - at), line, 0,
                              std::min(line.size(), block.size() - at));
        }
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}
