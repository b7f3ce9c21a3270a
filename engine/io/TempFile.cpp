#include "engine/io/TempFile.h"

#include "engine/io/FileSystem.h"
#include "engine/io/Streams.h"

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

TTempFile::TTempFile(const std::string &Folder)
{
    std::string folder = Folder;
    if (folder.empty()) {
        const char *dir = std::getenv("TMPDIR");
        folder = dir && *dir ? dir : "/tmp";
    }
    if (folder.back() != '/')
        folder += '/';
    // A hidden name, so that a file left by a killed process does not pass for a document.
    FFileName = CreateUniqueFile(folder + ".velarczip-XXXXXX");
    if (FFileName.empty())
        throw EStreamError({.Code = ecCannotCreateTempFile, .Name = folder, .SystemError = errno});
    FHold = HoldFile(FFileName);
}

TTempFile::~TTempFile()
{
    if (!FFileName.empty())
        RemoveFile(FFileName);
    Release();
}

void TTempFile::Release()
{
    FFileName.clear();
    if (FHold >= 0)
        CloseHandle(std::exchange(FHold, -1));
}

void RemoveStaleCopies(const std::string &FileName)
{
    const std::size_t slash = FileName.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : FileName.substr(0, slash + 1);
    std::vector<std::string> names;
    if (!FolderNames(folder, names))
        return;
    static const std::string kPrefix = ".velarczip-";
    for (const std::string &name : names) {
        if (name.size() != kPrefix.size() + 6 || name.compare(0, kPrefix.size(), kPrefix) != 0)
            continue;
        const std::string path = (folder == "." ? std::string() : folder) + name;
        if (OwnFile(path) && !FileHeld(path))
            RemoveFile(path);
    }
}
