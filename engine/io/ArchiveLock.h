// TArchiveLock, the advisory lock a change of an archive file holds while it writes, and
// TFileStamp, what tells one state of a file from another.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// The identity and last change of an open file: two stamps differ when the file at a name was
// replaced, or was written since (its size or its times moved).
struct TFileStamp
{
    std::uint64_t Device = 0, Inode = 0;
    std::int64_t Size = -1;
    std::int64_t Modified = 0, Changed = 0; // nanoseconds since the epoch
    bool operator==(const TFileStamp &) const = default;
};
// The stamp of an open file; Size -1 when it cannot be read.
TFileStamp HandleStamp(int Handle);

// An exclusive lock (flock) on the file that stands at a name. Writers that rewrite an archive
// aside and rename the new file over the old one hand the lock on to the new file before they
// let go of the old one, so a waiting writer that wakes up on a file no longer at the name
// tries again on the one that is.
class TArchiveLock
{
public:
    TArchiveLock() = default;
    ~TArchiveLock() { Unlock(); }
    TArchiveLock(const TArchiveLock &) = delete;
    TArchiveLock &operator=(const TArchiveLock &) = delete;

    enum TAttempt : std::uint8_t { laTaken, laBusy, laFailed };
    // One attempt, without waiting: laBusy while another holds the file at Path; laFailed, with
    // errno, when Path cannot be opened.
    TAttempt TryLock(const std::string &Path);
    // Takes over Handle, which holds the lock on the file just renamed over the locked one, and
    // lets the old file go.
    void Adopt(int Handle);
    // As Adopt, but the handle that held the old file is handed back, still holding it (the
    // caller keeps that file and closes the handle), instead of being closed.
    int Exchange(int Handle) { return std::exchange(FHandle, Handle); }
    void Unlock();
    bool Held() const { return FHandle >= 0; }
    int Handle() const { return FHandle; }

private:
    int FHandle = -1;
};
