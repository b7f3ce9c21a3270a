#include "engine/io/TempFile.h"

#include "engine/io/FileSystem.h"
#include "engine/io/Streams.h"

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

const std::string kTempPrefix = ".velarczip-";
const std::string kTempUnique = "XXXXXX";

} // namespace

std::string TempNamePattern(const std::string &Folder)
{
    const bool separate = !Folder.empty() && Folder.back() != '/';
    return Folder + (separate ? "/" : "") + kTempPrefix + kTempUnique;
}

bool IsTempName(const std::string &Name)
{
    return Name.size() == kTempPrefix.size() + kTempUnique.size()
           && Name.compare(0, kTempPrefix.size(), kTempPrefix) == 0;
}

TTempFile::TTempFile(const std::string &Folder)
{
    std::string folder = Folder;
    if (folder.empty()) {
        const char *dir = std::getenv("TMPDIR");
        folder = dir && *dir ? dir : "/tmp";
    }
    if (folder.back() != '/')
        folder += '/';
    FFileName = CreateUniqueFile(TempNamePattern(folder));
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

int TTempFile::TakeHold()
{
    return std::exchange(FHold, -1);
}

void RemoveStaleCopies(const std::string &FileName)
{
    const std::string folder = FolderOf(FileName);
    std::vector<std::string> names;
    if (!FolderNames(folder, names))
        return;
    for (const std::string &name : names) {
        if (!IsTempName(name))
            continue;
        const std::string path = folder == "."   ? name
                                 : folder == "/" ? folder + name
                                                 : folder + "/" + name;
        if (OwnFile(path) && !FileHeld(path))
            RemoveFile(path);
    }
}
