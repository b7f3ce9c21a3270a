/*
 * Takes an exclusive flock, without waiting, on whatever file stands at an archive's name, and
 * reads the stamp that identifies a file's state. The lock rides on the one descriptor kept in
 * FHandle, so taking, adopting and releasing all come down to storing or closing that descriptor.
 */
#include "engine/io/ArchiveLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

TFileStamp HandleStamp(int Handle)
{
    struct stat st
    {
    };
    if (::fstat(Handle, &st) != 0)
        return {};
    // Folds both parts into one count: 2 s and 5 ns give 2000000005.
    const auto nanoseconds = [](const struct timespec &Time) {
        return static_cast<std::int64_t>(Time.tv_sec) * 1000000000 + Time.tv_nsec;
    };
    return {.Device = static_cast<std::uint64_t>(st.st_dev),
            .Inode = static_cast<std::uint64_t>(st.st_ino),
            .Size = static_cast<std::int64_t>(st.st_size),
            .Modified = nanoseconds(st.st_mtim),
            .Changed = nanoseconds(st.st_ctim)};
}

TArchiveLock::TAttempt TArchiveLock::TryLock(const std::string &Path)
{
    Unlock();
    // A writer that held the lock may have renamed a new file over the one locked here: the
    // lock then guards nothing, and the file now at the name is tried instead.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return laFailed;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // close may overwrite errno, so the reason flock gave is saved first and put back for
            // the caller.
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return laBusy;
            errno = error;
            return laFailed;
        }
        struct stat held
        {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::stat(Path.c_str(), &named) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            FHandle = fd;
            return laTaken;
        }
        ::close(fd);
    }
    // After 100 tries without a match the name counts as busy, not failed, and no handle is kept.
    return laBusy;
}

void TArchiveLock::Adopt(int Handle)
{
    Unlock();
    FHandle = Handle;
}

void TArchiveLock::Unlock()
{
    if (FHandle >= 0)
        ::close(std::exchange(FHandle, -1));
}
