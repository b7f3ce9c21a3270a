// TUndoHistory: the changes an archive keeps for undoing, and the change under way.
#pragma once

#include "engine/archive/Archive.h"
#include "engine/io/ArchiveLock.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A file kept hidden beside the archive and held (Hold, an exclusive flock), so that the removal
// of stale copies at an open leaves it alone while the history lives. Removed with the step.
struct TKeptFile
{
    std::string Name;
    int Hold = -1;

    TKeptFile() = default;
    TKeptFile(const TKeptFile &) = delete;
    TKeptFile &operator=(const TKeptFile &) = delete;
    ~TKeptFile() { Drop(); }
    void Drop() noexcept;
};

// One change of the history. Either the other state of the archive is a whole file (Kept: the
// file a rewrite replaced, or after an undo the one the undo replaced), or both states share the
// bytes in front of From and the kept file holds the old tail (OldLength bytes) and then the
// new tail (NewLength bytes).
struct TUndoStep
{
    TUndoLabel Label;
    TKeptFile Kept;
    bool InPlace = false;
    std::int64_t From = 0, OldLength = 0, NewLength = 0;
    // The old state's directory, OldCentral bytes from From, and its end record: the copy of it
    // written behind everything while a tail is rewritten in place.
    std::uint64_t OldCentral = 0, OldCount = 0;
    TCentralDirectoryEnd OldEnd;
    // A rewrite whose old file was first written in place: before the first undo, the kept file
    // gets its old tail (PatchTail at From, and the length PatchSize) back.
    bool Patch = false;
    std::string PatchTail;
    std::int64_t PatchSize = 0;
};

struct TUndoHistory
{
    bool Enabled = false;
    bool Available = true;
    bool Replaying = false;
    std::size_t Limit = 30;
    // Steps[0, Done) are done and can be undone, the last first; Steps[Done, end) were undone and
    // can be made again.
    std::vector<std::unique_ptr<TUndoStep>> Steps;
    std::size_t Done = 0;
    std::optional<TUndoLabel> Next;
    THistoryLoss Loss = hlNone;

    // The change under way.
    struct TPending
    {
        bool Active = false;
        TFileStamp Before;
        std::int64_t Size = 0, From = 0;
        std::string OldTail;     // the bytes from From to Size
        bool TailUsable = false; // its directory and end block are ours to copy
        std::uint64_t Central = 0, Count = 0;
        TCentralDirectoryEnd End;
        int CountBefore = 0;
        int FirstEvent = -1;
        bool Replaced = false, WrittenBeforeReplace = false;
        std::unique_ptr<TKeptFile> Kept;
    } Pending;
};

// What the end of a change has to say of the history.
enum THistoryNotice : int { hnNone, hnChanged, hnLost };

// Gives the file at Path a further hidden name beside it; empty (errno says why) when no link can
// be made.
std::string LinkHidden(const std::string &Path);
