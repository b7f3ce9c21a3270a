/*
 * Wraps the POSIX and Linux file calls as functions over integer descriptors and path strings.
 * Many are a single system call whose errno passes straight through; the longer ones add a loop
 * for partial transfers, a check that a name still leads to the file in hand, or a second way when
 * the first is not supported. Reads and writes carry their own position, so the descriptor's
 * offset plays no part in them. The locking functions all use flock on the whole file and so
 * exclude one another. The only variable kept between calls is the KernelCopy switch.
 */
#include "engine/io/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Found is set only here, so the default TFileInfo that the three callers return on failure reads
// as "nothing there".
TFileInfo InfoOf(const struct stat &St)
{
    TFileInfo info;
    info.Found = true;
    info.Folder = S_ISDIR(St.st_mode);
    info.Regular = S_ISREG(St.st_mode);
    info.Link = S_ISLNK(St.st_mode);
    // The mask drops the file type and keeps the set-ID and sticky bits with the permissions:
    // 0100644 becomes 0644.
    info.Mode = static_cast<std::uint32_t>(St.st_mode & 07777);
    info.Size = static_cast<std::int64_t>(St.st_size);
    info.Modified = static_cast<std::int64_t>(St.st_mtime);
    info.Device = static_cast<std::uint64_t>(St.st_dev);
    info.Inode = static_cast<std::uint64_t>(St.st_ino);
    return info;
}

} // namespace

TFileInfo PathInfo(const std::string &Path)
{
    struct stat st
    {
    };
    return ::stat(Path.c_str(), &st) == 0 ? InfoOf(st) : TFileInfo{};
}

TFileInfo LinkInfo(const std::string &Path)
{
    struct stat st
    {
    };
    return ::lstat(Path.c_str(), &st) == 0 ? InfoOf(st) : TFileInfo{};
}

TFileInfo HandleInfo(int Handle)
{
    struct stat st
    {
    };
    return ::fstat(Handle, &st) == 0 ? InfoOf(st) : TFileInfo{};
}

// ---------------------------------------------------------------- open files

int OpenHandle(const std::string &FileName, bool Write, bool Create)
{
    // Create implies write access even when Write is false, and O_TRUNC empties a file that
    // already stands at the name.
    int flags = O_CLOEXEC | (Write || Create ? O_RDWR : O_RDONLY);
    if (Create)
        flags |= O_CREAT | O_TRUNC;
    return ::open(FileName.c_str(), flags, 0666);
}

void CloseHandle(int Handle)
{
    // A negative handle is passed over, so the result of a failed open may be handed in unchecked.
    if (Handle >= 0)
        ::close(Handle);
}

namespace {

// Repeats Step (given the count done so far, it transfers the rest or part of it) until Count
// bytes have gone or a step moves none.
template <class F> std::int64_t Whole(std::int64_t Count, F Step)
{
    std::int64_t done = 0;
    while (done < Count) {
        const ssize_t n = Step(done);
        // Zero is the end of the file and a negative count a failure. Both end the loop, and what
        // was moved before still counts, so a caller detects either one by the short total.
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

} // namespace

std::int64_t ReadHandle(int Handle, void *Buffer, std::int64_t Count, std::int64_t Position)
{
    // Done shifts the buffer and the file position together: if the first call brings 4096 of
    // 10000 bytes, the next asks for 5904 at Position + 4096.
    return Whole(Count, [&](std::int64_t Done) {
        return ::pread(Handle, static_cast<char *>(Buffer) + Done,
                       static_cast<std::size_t>(Count - Done), Position + Done);
    });
}

std::int64_t WriteHandle(int Handle, const void *Buffer, std::int64_t Count, std::int64_t Position)
{
    return Whole(Count, [&](std::int64_t Done) {
        return ::pwrite(Handle, static_cast<const char *>(Buffer) + Done,
                        static_cast<std::size_t>(Count - Done), Position + Done);
    });
}

namespace {

// Applies to the whole process and is looked at once at the start of each copy, so a change
// affects later copies only.
bool KernelCopy = true;

} // namespace

void SetKernelCopy(bool Enabled)
{
    KernelCopy = Enabled;
}

std::int64_t CopyHandleRange(int From, std::int64_t FromPosition, int To, std::int64_t ToPosition,
                             std::int64_t Count)
{
    if (!KernelCopy)
        return 0;
    // The kernel advances these two itself after each step and leaves the descriptors' own offsets
    // alone, so the loop has only done to keep.
    loff_t in = FromPosition, out = ToPosition;
    std::int64_t done = 0;
    while (done < Count) {
        // One request is capped at 1 GiB, so a copy of 2.5 GiB takes at least three calls.
        const ssize_t n = ::copy_file_range(
            From, &in, To, &out,
            static_cast<std::size_t>(std::min<std::int64_t>(Count - done, std::int64_t{1} << 30)),
            0);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n == 0)
            break; // the end of the source, or a file system that copies nothing this way
        if (errno == EINTR)
            continue;
        // File systems or kernels that cannot copy between these files: the caller copies.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
            || errno == ENOTSUP || errno == EBADF || errno == EPERM || errno == ETXTBSY)
            break;
        // An error after some bytes went is reported as the shorter count, so -1 means that
        // nothing was copied.
        return done > 0 ? done : -1;
    }
    return done;
}

bool TruncateHandle(int Handle, std::int64_t Size)
{
    return ::ftruncate(Handle, Size) == 0;
}

bool SyncHandle(int Handle)
{
    return ::fsync(Handle) == 0;
}

void StartWriteback(int Handle, std::int64_t Offset, std::int64_t Count)
{
#ifdef SYNC_FILE_RANGE_WRITE
    // A count of 0 would mean "to the end of the file" to sync_file_range, so an empty range must
    // not reach it.
    if (Count > 0)
        ::sync_file_range(Handle, Offset, Count, SYNC_FILE_RANGE_WRITE);
#else
    (void)Handle;
    (void)Offset;
    (void)Count;
#endif
}

void CopyOwnerAndMode(int From, int To)
{
    struct stat st
    {
    };
    if (::fstat(From, &st) != 0)
        return;
    ::fchmod(To, st.st_mode & 07777);
    // An ordinary user is usually refused a change of owner. The mode is already set by then, and
    // the caller is not told.
    if (::fchown(To, st.st_uid, st.st_gid) != 0) {
        // Only the owner's group may be kept by a user who does not own the file.
    }
}

// ---------------------------------------------------------------- names

bool CanWrite(const std::string &Path)
{
    // access judges by the real user ID, not the effective one.
    return ::access(Path.c_str(), W_OK) == 0;
}

std::string FolderOf(const std::string &Path)
{
    // "a/b.zip" gives "a", "b.zip" gives "." and "/b.zip" gives "/".
    const std::size_t slash = Path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : Path.substr(0, slash);
}

std::string RealPath(const std::string &Path)
{
    // With a null buffer realpath allocates the result itself, so it is copied into the string and
    // then released with free.
    char *resolved = ::realpath(Path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string result = resolved;
    std::free(resolved);
    return result;
}

std::string CurrentFolder()
{
    // The error_code form returns the failure, for instance when the current folder was deleted,
    // where the plain form would throw.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

bool RenameFile(const std::string &From, const std::string &To)
{
    return ::rename(From.c_str(), To.c_str()) == 0;
}

bool LinkFile(const std::string &From, const std::string &To)
{
    return ::link(From.c_str(), To.c_str()) == 0;
}

bool RemoveFile(const std::string &FileName)
{
    return ::unlink(FileName.c_str()) == 0;
}

bool MakeFolder(const std::string &Folder)
{
    return ::mkdir(Folder.c_str(), 0777) == 0;
}

bool SetMode(const std::string &Path, std::uint32_t Mode)
{
    return ::chmod(Path.c_str(), static_cast<mode_t>(Mode)) == 0;
}

bool SetModified(const std::string &Path, std::int64_t Seconds)
{
    struct timespec times[2]{};
    // Entry 0 is the access time and entry 1 the modification time; the nanoseconds stay at the
    // zero they were initialised with.
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(Seconds);
    return ::utimensat(AT_FDCWD, Path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool MakeLink(const std::string &Target, const std::string &Path)
{
    return ::symlink(Target.c_str(), Path.c_str()) == 0;
}

bool ReadLink(const std::string &Path, std::string &Target)
{
    std::string buffer(4096, '\0');
    for (;;) {
        const ssize_t n = ::readlink(Path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return false;
        // readlink neither ends the text with a zero nor says that it cut it short. A completely
        // filled buffer is therefore taken as cut: 4096 bytes in a buffer of 4096 lead to another
        // try with 8192.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            Target.assign(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::uint32_t CurrentUmask()
{
    // The mask can only be read by setting it; it is put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<std::uint32_t>(mask);
}

void SyncFolder(const std::string &Folder)
{
    // Best effort: a folder that cannot be opened is skipped without a word to the caller.
    const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string CreateUniqueFile(const std::string &Pattern)
{
    // mkstemp writes the chosen name over the X's, hence the copy. The empty file stays on disk
    // after the close and keeps the name taken.
    std::string name = Pattern;
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return {};
    ::close(fd);
    return name;
}

int CreateUniqueHandle(std::string &Name)
{
    // Name is changed in place, and close-on-exec is set as the file is opened, so no child
    // started by another thread can inherit the handle in between.
    return ::mkostemp(Name.data(), O_CLOEXEC);
}

int CreateNewHandle(const std::string &FileName, std::uint32_t Mode)
{
    return ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  static_cast<mode_t>(Mode & 07777));
}

bool SetHandleMode(int Handle, std::uint32_t Mode)
{
    return ::fchmod(Handle, static_cast<mode_t>(Mode)) == 0;
}

bool SetHandleModified(int Handle, std::int64_t Seconds)
{
    struct timespec times[2]{};
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(Seconds);
    return ::futimens(Handle, times) == 0;
}

bool SetFolderAttributes(const std::string &Folder, std::optional<std::uint32_t> Mode,
                         std::optional<std::int64_t> Seconds)
{
    int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::string byPath; // a folder that cannot be read is reached through its handle's name
    if (fd < 0 && errno == EACCES) {
        // O_PATH needs no read permission on the folder, but fchmod and futimens refuse such a
        // handle. The name under /proc/self/fd leads to the very folder held open, even if its
        // path is renamed meanwhile.
        fd = ::open(Folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        byPath = "/proc/self/fd/" + std::to_string(fd);
    }
    if (fd < 0)
        return false;
    struct timespec times[2]{};
    if (Seconds)
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(*Seconds);
    // Each change is attempted even when the one before it failed; the result is true only if all
    // the requested ones worked.
    bool done = true;
    if (byPath.empty()) {
        if (Mode)
            done = ::fchmod(fd, static_cast<mode_t>(*Mode)) == 0;
        if (Seconds)
            done = ::futimens(fd, times) == 0 && done;
    } else {
        if (Mode)
            done = ::chmod(byPath.c_str(), static_cast<mode_t>(*Mode)) == 0;
        // The flags are 0 here because the /proc name is itself a link and has to be followed to
        // reach the folder.
        if (Seconds)
            done = ::utimensat(AT_FDCWD, byPath.c_str(), times, 0) == 0 && done;
    }
    // The close must not replace the reason a failed change left for the caller.
    const int error = errno;
    ::close(fd);
    errno = error;
    return done;
}

int HoldFile(const std::string &FileName)
{
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // A file held elsewhere gives -1 at once, as one that cannot be opened does; there is no
    // waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool HoldHandle(int Handle)
{
    return ::flock(Handle, LOCK_EX | LOCK_NB) == 0;
}

bool RemoveUnheldFile(const std::string &FileName)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOFOLLOW refuses
    // a link at the name.
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    // The tests below run in order with the lock first, so type, owner and name are judged only
    // once the file is held. The handle is closed after the unlink, which keeps the lock over the
    // removal.
    bool removed = false;
    struct stat held
    {
    };
    struct stat named
    {
    };
    // Held by this handle, the file is removed only while the name still leads to it.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode)
        && held.st_uid == ::geteuid() && ::lstat(FileName.c_str(), &named) == 0
        && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        removed = ::unlink(FileName.c_str()) == 0;
    ::close(fd);
    return removed;
}

bool FolderNames(const std::string &Folder, std::vector<std::string> &Names)
{
    // Cleared before the folder is opened, so a failure leaves an empty list and not the names of
    // an earlier call.
    Names.clear();
    std::error_code error;
    std::filesystem::directory_iterator item(Folder, error);
    if (error)
        return false;
    // A name that cannot be read ends the list, as the end of the folder does.
    for (; !error && item != std::filesystem::directory_iterator(); item.increment(error))
        Names.push_back(item->path().filename().string());
    return true;
}

namespace {

// The GNU strerror_r gives its text back, not always in the buffer; the POSIX one fills the
// buffer and says whether it could.
[[maybe_unused]] const char *ErrorTextOf(const char *Text, const char *)
{
    return Text;
}
[[maybe_unused]] const char *ErrorTextOf(int Failed, const char *Buffer)
{
    return Failed == 0 ? Buffer : "Unknown error";
}

} // namespace

std::string ErrorText(int Error)
{
    char buffer[256];
    // The return type of strerror_r picks the matching ErrorTextOf at compile time, so the same
    // line builds with either variant; the overload left over is why both are marked maybe_unused.
    return ErrorTextOf(strerror_r(Error, buffer, sizeof buffer), buffer);
}

bool RenameNoReplace(const std::string &From, const std::string &To)
{
    if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These three codes say that the flag is not supported here. Any other, EEXIST above all, is a
    // real answer and final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // A file system that cannot refuse in the rename itself: a file gets its second name with
    // link, which never replaces; a folder is looked for first, which leaves a gap.
    struct stat st
    {
    };
    if (::lstat(From.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        if (::link(From.c_str(), To.c_str()) != 0)
            return false;
        ::unlink(From.c_str());
        return true;
    }
    if (::lstat(To.c_str(), &st) == 0) {
        // lstat succeeded and set no error, so the reason is filled in by hand to match what the
        // one-step rename reports.
        errno = EEXIST;
        return false;
    }
    return ::rename(From.c_str(), To.c_str()) == 0;
}

std::string CreateUniqueFolder(const std::string &Pattern)
{
    // mkdtemp replaces the X's in place, so it works on a copy.
    std::string name = Pattern;
    return ::mkdtemp(name.data()) ? name : std::string();
}

bool RemoveTree(const std::string &Path)
{
    struct stat st
    {
    };
    // A path that is already gone counts as removed.
    if (::lstat(Path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(Path.c_str()) == 0;
    // A folder extracted without write permission would keep what is inside it.
    ::chmod(Path.c_str(), 0700);
    std::vector<std::string> names;
    // When the listing fails, names is empty and removed is false, yet the rmdir below is still
    // tried.
    bool removed = FolderNames(Path, names);
    // The call stands before "&& removed" so that one entry that cannot be removed does not stop
    // the others from being tried.
    for (const std::string &name : names)
        removed = RemoveTree(Path + "/" + name) && removed;
    return ::rmdir(Path.c_str()) == 0 && removed;
}
