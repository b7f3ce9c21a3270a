// Ctrl+C stops velarczip-cli as "Interrompi" stops the window: the command ends at its next
// progress event, the program exits with 130, and what it leaves is a sound archive.
#include "CliSupport.h"
#include "EditSupport.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>

extern char **environ;

namespace {

namespace fs = std::filesystem;

// A terminal whose output is held back: a program that writes to it waits in that write until
// Release. The command line shows its progress only on a terminal, and held there it goes no
// further than its next progress event.
class THeldTerminal
{
public:
    THeldTerminal()
    {
        FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0
            || ::ptsname_r(FMaster, name, sizeof name) != 0)
            return;
        FSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FSlave >= 0 && ::tcflow(FSlave, TCOOFF) != 0) {
            ::close(FSlave);
            FSlave = -1;
        }
    }
    ~THeldTerminal()
    {
        if (FSlave >= 0)
            ::close(FSlave);
        if (FMaster >= 0)
            ::close(FMaster);
    }
    THeldTerminal(const THeldTerminal &) = delete;
    THeldTerminal &operator=(const THeldTerminal &) = delete;

    int Slave() const { return FSlave; }
    void Release() { ::tcflow(FSlave, TCOON); }
    // Reads what was written, waiting up to Milliseconds for the first of it.
    std::string Read(int Milliseconds)
    {
        pollfd ready{FMaster, POLLIN, 0};
        char buffer[4096];
        std::string got;
        while (::poll(&ready, 1, got.empty() ? Milliseconds : 0) > 0) {
            const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    int FMaster = -1;
    int FSlave = -1;
};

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
    std::vector<const char *> argv = {VELARC_CLI, "add",        zip.c_str(), src.c_str(),
                                      "--base",   base.c_str(), nullptr};
    THeldTerminal terminal;
    ASSERT_GE(terminal.Slave(), 0) << "no terminal for the progress";
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, terminal.Slave(), STDERR_FILENO);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, VELARC_CLI, &actions, nullptr,
                                      const_cast<char *const *>(argv.data()), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    // Interrupted once its first entry is being written: more than a header is in the file
    // (each entry's data, some 530 KiB here, is written after its progress events, and the next
    // event comes only once it stands whole). Its progress held back, the add cannot get past
    // the event that reports that entry, so the interrupt always finds it running, however
    // busy the machine.
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::error_code error;
        if (fs::file_size(zip, error) > (1u << 16) && !error)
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
    terminal.Release();
    std::string shown;
    while (::waitpid(child, &status, WNOHANG) != child) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << shown;
        shown += terminal.Read(10);
    }
    ASSERT_TRUE(WIFEXITED(status)) << shown;
    EXPECT_EQ(WEXITSTATUS(status), 130) << shown;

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
