// TTempFile: a file created beside another (or in the temporary folder) and removed unless kept.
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
    void Release() { FFileName.clear(); }

private:
    std::string FFileName;
};
