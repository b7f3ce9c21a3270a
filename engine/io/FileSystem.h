// The file system under the engine: every call the engine makes to the operating system's file
// functions goes through here. Functions that can fail return false, -1 or an empty result
// and leave the reason in errno, which the errors raised for them carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TFileInfo
{
    bool Found = false;
    bool Folder = false;
    bool Regular = false;
    bool Link = false;      // only LinkInfo reports a link itself
    std::uint32_t Mode = 0; // the permission bits, 07777
    std::int64_t Size = 0;
    std::int64_t Modified = 0; // Unix seconds
    std::uint64_t Device = 0, Inode = 0;
};

// What stands at Path, through links (PathInfo) or the name itself (LinkInfo).
TFileInfo PathInfo(const std::string &Path);
TFileInfo LinkInfo(const std::string &Path);
TFileInfo HandleInfo(int Handle);

// ---- Open files
// Opens FileName for reading, for reading and writing, or creates it empty; -1 on failure.
int OpenHandle(const std::string &FileName, bool Write, bool Create);
void CloseHandle(int Handle);
// Reads or writes Count bytes at Position, going on after a partial transfer; returns how many
// were transferred, fewer at the end of the file or on failure.
std::int64_t ReadHandle(int Handle, void *Buffer, std::int64_t Count, std::int64_t Position);
std::int64_t WriteHandle(int Handle, const void *Buffer, std::int64_t Count, std::int64_t Position);
// Copies up to Count bytes from From at FromPosition to To at ToPosition inside the kernel,
// without passing them through this process. Returns how many were copied; fewer than Count
// (0 included) when the file systems cannot copy this way or the source ends, in which case
// the caller copies the rest itself. -1 on a real failure (no space, an I/O error).
std::int64_t CopyHandleRange(int From, std::int64_t FromPosition, int To, std::int64_t ToPosition,
                             std::int64_t Count);
// Whether CopyHandleRange may use the kernel's copy at all (on by default); off, it copies
// nothing and every caller takes its own read and write path.
void SetKernelCopy(bool Enabled);
bool TruncateHandle(int Handle, std::int64_t Size);
bool SyncHandle(int Handle);
// Starts writing Count bytes at Offset to the disk without waiting for them, so that a later
// SyncHandle has less left to wait for. Only a hint: it makes nothing durable by itself.
void StartWriteback(int Handle, std::int64_t Offset, std::int64_t Count);
// Gives To the permissions of From and, as far as the user may, its owner and group.
void CopyOwnerAndMode(int From, int To);

// ---- Names
// The folder part of Path, without its last separator: "." when Path has none, "/" for a name
// at the root. Only the text is looked at.
std::string FolderOf(const std::string &Path);
bool CanWrite(const std::string &Path);
// The absolute path with every link resolved; empty when it cannot be resolved.
std::string RealPath(const std::string &Path);
// Empty when the current folder cannot be named.
std::string CurrentFolder();
bool RenameFile(const std::string &From, const std::string &To);
// Gives the file From the further name To, which must be free (errno EEXIST when it is taken).
bool LinkFile(const std::string &From, const std::string &To);
bool RemoveFile(const std::string &FileName);
bool MakeFolder(const std::string &Folder);
bool SetMode(const std::string &Path, std::uint32_t Mode);
// Sets the access and modification times of Path (of a link itself, not what it points to).
bool SetModified(const std::string &Path, std::int64_t Seconds);
// Makes a symbolic link at Path holding Target.
bool MakeLink(const std::string &Target, const std::string &Path);
// The target a symbolic link holds; false when Path is no link or cannot be read.
bool ReadLink(const std::string &Path, std::string &Target);
// The process's file-creation mask.
std::uint32_t CurrentUmask();
// Flushes a folder's list of names, so a rename in it survives a crash.
void SyncFolder(const std::string &Folder);
// Creates a new file from Pattern, whose last six characters are XXXXXX; its name, or empty.
std::string CreateUniqueFile(const std::string &Pattern);
// As CreateUniqueFile, in one call that keeps the file open: Name (the pattern) receives the
// name made, and the handle (for reading and writing) is returned; -1 on failure.
int CreateUniqueHandle(std::string &Name);
// Creates FileName for writing when nothing at all stands at that name (a link, even a dangling
// one, counts), with the permission bits Mode as the umask leaves them; -1 on failure, errno
// EEXIST when the name is taken. The handle writes whatever Mode says.
int CreateNewHandle(const std::string &FileName, std::uint32_t Mode);
// The permissions and the access and modification times of an open file.
bool SetHandleMode(int Handle, std::uint32_t Mode);
bool SetHandleModified(int Handle, std::int64_t Seconds);
// Sets the permissions (unless Mode is empty) and the times (unless Seconds is empty) of the
// folder standing at Folder itself. A link there is never followed: false, with errno ELOOP
// (ENOTDIR for anything else that is no folder).
bool SetFolderAttributes(const std::string &Folder, std::optional<std::uint32_t> Mode,
                         std::optional<std::int64_t> Seconds);
// Opens FileName and takes an exclusive lock on it that lasts until the handle is closed (or
// the process ends); -1 when that fails.
int HoldFile(const std::string &FileName);
// Takes the lock HoldFile takes on an open handle, without waiting; false with errno
// EWOULDBLOCK when another holds it.
bool HoldHandle(int Handle);
// Removes FileName when it is a regular file of this user that nobody holds. The lock is taken
// for the removal, so a process that makes and holds such a file at that moment either finds it
// held or finds its name gone, and never loses a file it holds.
bool RemoveUnheldFile(const std::string &FileName);
// The names in Folder (without "." and ".."), in the order the system lists them; false when
// the folder cannot be read.
bool FolderNames(const std::string &Folder, std::vector<std::string> &Names);

// The system's text for the error number Error. Safe on any thread: workers word the errors of
// the files they read.
std::string ErrorText(int Error);

// ---- Names that must stay free
// Renames From to To only when nothing at all stands at To (errno EEXIST when something does):
// in one step where the file system can, else through a second name for a file.
bool RenameNoReplace(const std::string &From, const std::string &To);
// Creates a new folder from Pattern, whose last six characters are XXXXXX, open to its owner
// only; its name, or empty.
std::string CreateUniqueFolder(const std::string &Pattern);
// Removes Path and, when it is a folder, everything in it; a link is removed, never followed.
// False when something could not be removed.
bool RemoveTree(const std::string &Path);
