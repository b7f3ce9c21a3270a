#include "TempFile.h"

#include "Streams.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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
    std::string pattern = folder + ".velarczip-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw EStreamError("Cannot create a temporary file in \"" + folder
                           + "\": " + std::strerror(errno));
    ::close(fd);
    FFileName = pattern;
}

TTempFile::~TTempFile()
{
    if (!FFileName.empty())
        ::unlink(FFileName.c_str());
}
