#include "TempFile.h"

#include "FileSystem.h"
#include "Streams.h"

#include <cstdlib>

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
        throw EStreamError("Cannot create a temporary file in \"" + folder + "\": " + ErrorText());
}

TTempFile::~TTempFile()
{
    if (!FFileName.empty())
        RemoveFile(FFileName);
}
