/*
 * Creates hidden, uniquely named files, keeps a hold on each through its open handle, and clears
 * away copies nobody holds. The constructor gets name and handle from CreateHeldTempFile; the
 * destructor deletes the file unless Release has forgotten the name first. RemoveStaleCopies picks
 * candidates by name alone and leaves the hold to decide.
 */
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
    // Length and prefix decide, 11 + 6 = 17 characters; the last six may be anything.
    return Name.size() == kTempPrefix.size() + kTempUnique.size()
           && Name.compare(0, kTempPrefix.size(), kTempPrefix) == 0;
}

int CreateHeldTempFile(const std::string &Folder, std::string &Name)
{
    // A removal of stale copies that meets the file between its creation and its hold takes it
    // away: the hold is then refused, or the name leads elsewhere, and another name is made.
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Rebuilt on each pass, since the previous attempt filled in the X's.
        Name = TempNamePattern(Folder);
        const int handle = CreateUniqueHandle(Name);
        if (handle < 0)
            return -1;
        if (!HoldHandle(handle)) {
            if (errno != EWOULDBLOCK)
                return handle; // a file system without locks: the file goes unheld
            CloseHandle(handle);
            continue;
        }
        // The hold belongs to the open file, not its name: device and inode must match, or the
        // name is gone or leads to another file.
        const TFileInfo made = HandleInfo(handle), named = LinkInfo(Name);
        if (named.Found && named.Device == made.Device && named.Inode == made.Inode)
            return handle;
        CloseHandle(handle);
    }
    errno = EEXIST;
    return -1;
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
    FHold = CreateHeldTempFile(folder, FFileName);
    if (FHold < 0) {
        FFileName.clear();
        throw EStreamError({.Code = ecCannotCreateTempFile, .Name = folder, .SystemError = errno});
    }
}

TTempFile::~TTempFile()
{
    // Removed before the handle closes, so the file stays held while its name exists. TakeHold
    // leaves the name set, so without Release the file is still deleted here.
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
        // Folder "/" gives "/name" rather than "//name".
        const std::string path = folder == "."   ? name
                                 : folder == "/" ? folder + name
                                                 : folder + "/" + name;
        RemoveUnheldFile(path);
    }
}
