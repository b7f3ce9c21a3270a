// Helpers shared by the engine tests: fixtures, temporary folders, child programs and a small
// archive builder for records that no tool writes on request.
#pragma once

#include "DUZev.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

inline std::string DataPath(const std::string &Name) { return std::string(VELARC_TEST_DATA) + "/" + Name; }

inline std::string ReadFileBytes(const std::string &Path)
{
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::string &Path, const std::string &Bytes)
{
    std::ofstream(Path, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

inline std::string Fixture(const std::string &Name) { return ReadFileBytes(DataPath(Name)); }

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

// A folder under the system's temporary folder, removed with everything in it.
class TTempDir
{
public:
    TTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velarctestXXXXXX").string();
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
        Zip.OnZipOpen = [this](TZipArchive *, int Current, int Total) { Progress.emplace_back(Current, Total); };
    }
};

inline void OpenBytes(TZipArchive &Zip, const std::string &Bytes)
{
    Zip.OpenStream(std::make_unique<TMemoryStream>(Bytes));
}

inline void PutLE(std::string &Out, std::uint64_t Value, int Width)
{
    for (int i = 0; i < Width; ++i)
        Out.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

inline void SetLE(std::string &Bytes, std::size_t At, std::uint64_t Value, int Width)
{
    for (int i = 0; i < Width; ++i)
        Bytes[At + static_cast<std::size_t>(i)] = static_cast<char>((Value >> (8 * i)) & 0xFF);
}

// Writes stored entries with the given names and data; fields can be changed afterwards
// through the recorded positions, which is how damage and saturated values are made.
struct TZipBuilder
{
    struct TItem
    {
        std::string Name, Data, CentralExtra, LocalExtra, Comment;
        std::uint32_t DosDateTime = 0x30A57062; // 2004-05-05 14:03:04
        std::uint32_t Attributes = 0x20;
        std::uint16_t Flags = 0;
        std::uint16_t Method = 0;
        std::size_t LocalAt = 0, CentralAt = 0;
    };
    std::vector<TItem> Items;
    std::string ArchiveComment;
    std::size_t CentralStart = 0, EndAt = 0;

    TItem &Add(const std::string &Name, const std::string &Data = "")
    {
        Items.push_back({});
        Items.back().Name = Name;
        Items.back().Data = Data;
        return Items.back();
    }

    std::string Build()
    {
        std::string out;
        for (TItem &item : Items) {
            const std::uint32_t crc = TZipEntries::CRC32OfString(item.Data);
            item.LocalAt = out.size();
            PutLE(out, kLocalFileSignature, 4);
            PutLE(out, 20, 2);
            PutLE(out, item.Flags, 2);
            PutLE(out, item.Method, 2);
            PutLE(out, item.DosDateTime, 4);
            PutLE(out, crc, 4);
            PutLE(out, item.Data.size(), 4);
            PutLE(out, item.Data.size(), 4);
            PutLE(out, item.Name.size(), 2);
            PutLE(out, item.LocalExtra.size(), 2);
            out += item.Name + item.LocalExtra + item.Data;
        }
        CentralStart = out.size();
        for (TItem &item : Items) {
            item.CentralAt = out.size();
            PutLE(out, kCentralFileSignature, 4);
            PutLE(out, 20, 2);
            PutLE(out, 20, 2);
            PutLE(out, item.Flags, 2);
            PutLE(out, item.Method, 2);
            PutLE(out, item.DosDateTime, 4);
            PutLE(out, TZipEntries::CRC32OfString(item.Data), 4);
            PutLE(out, item.Data.size(), 4);
            PutLE(out, item.Data.size(), 4);
            PutLE(out, item.Name.size(), 2);
            PutLE(out, item.CentralExtra.size(), 2);
            PutLE(out, item.Comment.size(), 2);
            PutLE(out, 0, 2);
            PutLE(out, 0, 2);
            PutLE(out, item.Attributes, 4);
            PutLE(out, item.LocalAt, 4);
            out += item.Name + item.CentralExtra + item.Comment;
        }
        EndAt = out.size();
        PutLE(out, kEndRecordSignature, 4);
        PutLE(out, 0, 4);
        PutLE(out, Items.size(), 2);
        PutLE(out, Items.size(), 2);
        PutLE(out, EndAt - CentralStart, 4);
        PutLE(out, CentralStart, 4);
        PutLE(out, ArchiveComment.size(), 2);
        out += ArchiveComment;
        return out;
    }
};
