// TTempFile: a file created beside another (or in the temporary folder) and removed unless kept.
// While it lives it is held (HoldHandle), so that a copy left by a killed process can be told
// from one still being written: RemoveStaleCopies removes only those nobody holds.
#pragma once

#include <string>

class TTempFile
{
public:
    // Creates a new, empty, uniquely named file in Folder (the system's temporary folder when
    // Folder is empty). Throws EStreamError when no file can be created there.
    explicit TTempFile(const std::string &Folder = std::string());
    ~TTempFile();
    TTempFile(const TTempFile &) = delete;
    TTempFile &operator=(const TTempFile &) = delete;

    const std::string &FileName() const { return FFileName; }
    // The file has been renamed over its destination: nothing is left to remove.
    void Release();
    // Hands over the handle that holds the file (-1 when there is none): the caller closes it.
    int TakeHold();

private:
    std::string FFileName;
    int FHold = -1;
};

// The name pattern of a new temporary file in Folder, for CreateUniqueFile or CreateUniqueHandle
// to fill in: hidden, so that a file left by a killed process does not pass for a document.
std::string TempNamePattern(const std::string &Folder);
// Name (without its folder) is one that TempNamePattern gives once filled in.
bool IsTempName(const std::string &Name);
// Creates a new file named after TempNamePattern(Folder), readable and writable by its owner
// only, and holds it from the start: its handle (for reading and writing, the hold lasting until
// it is closed) is returned and its name left in Name; -1 on failure. A file renamed into place
// is renamed before its handle is closed, so that no moment leaves it unheld under its
// temporary name.
int CreateHeldTempFile(const std::string &Folder, std::string &Name);

// Removes the hidden copies (".velarczip-XXXXXX") of this user in the folder of FileName that no
// process holds: what a killed rewrite or add left beside the archive.
void RemoveStaleCopies(const std::string &FileName);
