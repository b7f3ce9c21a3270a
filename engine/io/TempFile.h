// TTempFile: a file created beside another (or in the temporary folder) and removed unless kept.
// While it lives it is held (HoldFile), so that a copy left by a killed process can be told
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

private:
    std::string FFileName;
    int FHold = -1;
};

// Removes the hidden copies (".velarczip-XXXXXX") of this user in the folder of FileName that no
// process holds: what a killed rewrite or add left beside the archive.
void RemoveStaleCopies(const std::string &FileName);
