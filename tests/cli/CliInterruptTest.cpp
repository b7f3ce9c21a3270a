// Ctrl+C stops velarczip-cli as "Interrompi" stops the window: the command ends at its next
// progress event, the program exits with 130, and what it leaves is a sound archive.
#include "CliSupport.h"
#include "EditSupport.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

namespace {

namespace fs = std::filesystem;

TEST(CliInterrupt, SigintDuringAnAddExits130AndKeepsOnlyWholeEntries)
{
    TTempDir dir;
    constexpr int kFiles = 40;
    fs::create_directories(dir / "src");
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "src/f%02d.txt", i);
        WriteFileBytes(dir / name, Letters(1 << 20, static_cast<std::uint32_t>(i + 1)));
    }
    const std::string zip = dir / "big.zip";
    const std::string src = dir / "src";
    const std::string base = dir.Path();
    std::vector<const char *> argv = {VELARC_CLI,  "add",    "--quiet",    zip.c_str(),
                                      src.c_str(), "--base", base.c_str(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, VELARC_CLI, nullptr, nullptr,
                            const_cast<char *const *>(argv.data()), environ),
              0);

    // Interrupted once its first entry stands in the file, long before the last one would.
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::error_code error;
        if (fs::file_size(zip, error) > (1u << 19) && !error)
            break;
        if (::waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(ended) << "the add ended before it could be interrupted";
    ::kill(child, SIGINT);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);

    ExpectOthersAccept(zip);
    const std::map<std::string, std::string> entries = PythonRead(zip);
    int files = 0;
    for (const auto &[name, data] : entries) {
        if (name == "src/")
            continue;
        ++files;
        ASSERT_EQ(name.size(), 11u) << name; // "src/fNN.txt"
        const int i = std::stoi(name.substr(5, 2));
        EXPECT_EQ(data, Letters(1 << 20, static_cast<std::uint32_t>(i + 1))) << name;
    }
    EXPECT_GE(files, 1);
    EXPECT_LT(files, kFiles);
}

} // namespace
