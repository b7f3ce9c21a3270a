// Helpers shared by the engine and command-line tests: fixtures, temporary folders, child
// programs, and the archive builder for records that no tool writes on request.
#pragma once

#include "engine/ZipArchive.h"
#include "tests/support/ZipBuilder.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

inline std::string DataPath(const std::string &Name)
{
    return std::string(VELARC_TEST_DATA) + "/" + Name;
}

inline std::string ReadFileBytes(const std::string &Path)
{
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::string &Path, const std::string &Bytes)
{
    std::ofstream(Path, std::ios::binary)
        .write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

inline std::string Fixture(const std::string &Name)
{
    return ReadFileBytes(DataPath(Name));
}

// The process's address space, for child processes that limit it to a little more.
inline std::uint64_t VirtualSizeKiB()
{
    const std::string status = ReadFileBytes("/proc/self/status");
    const std::size_t at = status.find("VmSize:");
    return at == std::string::npos ? 0 : std::stoull(status.substr(at + 7));
}

// Runs a shell command and gives its standard output; Status receives the exit status.
inline std::string RunProgram(const std::string &Command, int *Status = nullptr)
{
    std::string out;
    FILE *pipe = ::popen(Command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (Status)
        *Status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Text of a small alphabet that deflates to about half its size, slowly at the highest level:
// many short matches.
inline std::string Letters(std::size_t Size, std::uint32_t Seed)
{
    std::string data(Size, '\0');
    for (char &c : data) {
        Seed = Seed * 1103515245u + 12345u;
        c = static_cast<char>('a' + (Seed >> 16) % 16);
    }
    return data;
}

// Runs Work in a child process and gives how far the child's peak memory rose above the pages
// it inherited, in KiB (the peak is reset first): -2 when Work threw or returned false, -1
// when the child reported nothing. Tests free their own buffers before calling it.
inline long PeakRiseInChildKiB(const std::function<bool()> &Work)
{
    int report[2];
    if (::pipe(report) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        auto status = [](const char *Field) {
            std::ifstream in("/proc/self/status");
            for (std::string line; std::getline(in, line);)
                if (line.rfind(Field, 0) == 0)
                    return std::atol(line.c_str() + std::strlen(Field));
            return -1L;
        };
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = status("VmRSS:");
        long rise = -2;
        try {
            if (Work())
                rise = status("VmHWM:") - before;
        } catch (...) {
        }
        (void)!::write(report[1], &rise, sizeof rise);
        ::_exit(0);
    }
    ::close(report[1]);
    long rise = -1;
    if (::read(report[0], &rise, sizeof rise) != static_cast<ssize_t>(sizeof rise))
        rise = -1;
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    return rise;
}

// Whether Password fails the check byte of a ZipCrypto entry at once (an AES entry counts as
// refusing: its verifier lets one wrong password in 65,536 through). The check byte follows
// the random header the writing tool chose, so a wrong password passes it in one archive in
// 256 and only the data then refuse it; tests that want it refused at once make such an
// archive again.
inline bool CheckByteRefuses(const std::string &Archive, const std::string &Entry,
                             const std::string &Password)
{
    return RunProgram("python3 -c \"import sys, zipfile\n"
                      "try:\n    zipfile.ZipFile(sys.argv[1]).read(sys.argv[2], "
                      "pwd=sys.argv[3].encode())\n"
                      "    print('passes')\nexcept (RuntimeError, NotImplementedError):\n"
                      "    print('refused')\nexcept Exception:\n    print('passes')\" '"
                      + Archive + "' '" + Entry + "' '" + Password + "' 2>/dev/null")
           == "refused\n";
}

// A folder under the system's temporary folder, removed with everything in it.
class TTempDir
{
public:
    TTempDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velarctestXXXXXX").string();
        FPath = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TTempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    const std::string &Path() const { return FPath; }
    std::string operator/(const std::string &Name) const { return FPath + "/" + Name; }

private:
    std::string FPath;
};

// Collects the change types and progress calls of an archive.
struct TEventLog
{
    std::vector<int> Changes;
    std::vector<std::pair<int, int>> Progress;
    void Attach(TZipArchive &Zip)
    {
        Zip.OnZipChange = [this](TZipArchive *, int ChangeType) { Changes.push_back(ChangeType); };
        Zip.OnZipOpen = [this](TZipArchive *, int Current, int Total) {
            Progress.emplace_back(Current, Total);
        };
    }
};

// The entry's local header as it stands in the open archive, name and extra field included.
inline TLocalFile LocalHeaderOf(const TZipArchive &Zip, const TZipEntry &Entry)
{
    return ReadLocalHeader(*Zip.ArchiveStream(),
                           static_cast<std::int64_t>(Entry.LocalHeaderOffset()), true);
}

inline void OpenBytes(TZipArchive &Zip, const std::string &Bytes)
{
    Zip.OpenStream(std::make_unique<TMemoryStream>(Bytes));
}
