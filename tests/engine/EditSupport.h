// Helpers of the editing tests: archives on disk, what other programs read from them, and a
// child process that is killed in the middle of an operation.
#pragma once

#include "ExtractSupport.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

// An empty archive file, opened.
inline void CreateAndOpen(TZipArchive &Zip, const std::string &Path)
{
    {
        TFileStream file(Path, fmCreate);
        TZipArchive::CreateZip(file);
    }
    Zip.Open(Path);
}

inline TDateTime Date(int Year, int Month, int Day, int Hour = 12, int Minute = 0, int Second = 0)
{
    return {Year, Month, Day, Hour, Minute, Second};
}

inline TZipEntry *AddText(TZipArchive &Zip, const std::string &Name, const std::string &Text,
                          std::uint16_t Attributes = 0x20,
                          TDateTime When = Date(2004, 5, 6, 7, 8, 10))
{
    TMemoryStream data(Text);
    return Zip.Entries().AddStream(Name, Attributes, data, When);
}

// What Python's zipfile reads: every name with its bytes. Empty when it cannot read the file.
inline std::map<std::string, std::string> PythonRead(const std::string &Path)
{
    const std::string out = RunProgram(
        "python3 -c \"import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    for i in z.infolist(): print(i.filename.encode().hex(), z.read(i).hex())\" '"
        + Path + "' 2>/dev/null");
    std::map<std::string, std::string> all;
    std::istringstream lines(out);
    std::string name, data;
    auto unhex = [](const std::string &Hex) {
        std::string bytes;
        for (std::size_t i = 0; i + 1 < Hex.size(); i += 2)
            bytes.push_back(static_cast<char>(std::stoi(Hex.substr(i, 2), nullptr, 16)));
        return bytes;
    };
    while (lines >> name) {
        data.clear();
        if (lines.peek() == ' ')
            lines.get();
        std::getline(lines, data);
        all[unhex(name)] = unhex(data);
    }
    return all;
}

// unzip -t and 7-Zip's test both accept the archive.
inline void ExpectOthersAccept(const std::string &Path)
{
    int status = -1;
    const std::string unzip = RunProgram("unzip -tq '" + Path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << unzip;
    const std::string sevenZip = RunProgram("7zz t -bd '" + Path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << sevenZip;
    EXPECT_EQ(sevenZip.find("WARNING"), std::string::npos) << sevenZip;
}

// Runs Work in a child process and kills it when Work calls the kill function it is given
// (or lets it end when it never does). True when the child was killed.
inline bool RunAndKill(const std::function<void(const std::function<void()> &Kill)> &Work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            Work([] { ::kill(::getpid(), SIGKILL); });
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
