// TZipWriteState: what an archive keeps between its writes; TBatchScope, the span of a batch;
// TZipEntries::TAddBatch, the span of a batch of additions.
#pragma once

#include "engine/archive/Archive.h"
#include "engine/archive/NewData.h"
#include "engine/runtime/WorkPool.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

struct TZipWriteState
{
    // A batch operation runs: its single additions, removals and renames raise no change and a
    // single rename rebuilds nothing; the batch does both once at its end.
    bool InBatch = false;

    // Inside a batch of additions the central directory of the new entries may wait
    // (CentralPending): the last one written stands at StandingAt, at the end of the file, with
    // room in front of it for the records to come; BatchFrom is where the batch's records
    // began. The comment goes with every end record; PendingComment keeps it meanwhile.
    bool DeferCentral = false;
    bool CentralPending = false;
    std::int64_t StandingAt = 0;
    std::int64_t BatchFrom = 0;
    std::string PendingComment;

    // Archive names, exact, for the lookups of a batch of additions. A batch of a few
    // files looks its names up one by one (Lookups counts them); a longer one builds the index.
    // It holds the hashes of the names only (a batch may add a hundred thousand): a hit is
    // confirmed against the entry's own name.
    std::unordered_multimap<std::size_t, int> Names;
    bool NamesActive = false;
    bool NamesValid = false;
    int Lookups = 0;

    // Compression runs on Threads threads (0: one per core); the pool is made when first
    // needed, and none for one thread. PoolFor: the number the pool was made for, which may
    // have started fewer. Without any thread to be had the work runs on the caller's thread.
    unsigned Threads = 0;
    unsigned Cores = 0; // the cores counted for the batch that runs
    std::unique_ptr<TWorkPool> Pool;
    unsigned PoolFor = 0;
    TWorkPool *WorkPool();

    // A batch of additions from disk compresses the small files of its plan ahead on the pool,
    // a bounded number at a time, in the order it adds them: the steps of Plan from PlanNext on
    // wait, Ahead runs or is done. Prepared: the data of the file being added now.
    struct TAheadFile
    {
        std::string_view Path; // kept by the plan

        std::uint64_t Size = 0;
        std::future<std::unique_ptr<TZipEntries::TNewData>> Data;
    };
    const TZipEntries::TDiskPlan *Plan = nullptr;
    std::size_t PlanNext = 0;
    std::deque<TAheadFile> Ahead;
    std::uint64_t AheadBytes = 0;
    std::unique_ptr<TZipEntries::TNewData> Prepared;
    const TStream *PreparedFor = nullptr; // the stream it stands in for (the folders in
                                          // front of the file are added from others)
    void DropAhead();

    // An entry named Name was added at Index: the index, when built, learns it.
    void NameAdded(const std::string &Name, int Index);
};

// Marks a batch for the length of a scope; the flag returns to what it was when the scope
// ends, or at End().
class TBatchScope
{
public:
    explicit TBatchScope(TZipWriteState &State)
        : FState(State)
        , FWas(State.InBatch)
    {
        if (!FWas)
            State.Cores = 0;
        State.InBatch = true;
    }
    ~TBatchScope() { End(); }
    TBatchScope(const TBatchScope &) = delete;
    TBatchScope &operator=(const TBatchScope &) = delete;
    void End() { FState.InBatch = FWas; }

private:
    TZipWriteState &FState;
    bool FWas;
};

// A change of the archive's file for the length of a scope: the lock is taken (waiting a bounded
// time) and the archive read again first when its file is no longer the one it read. Scopes
// nest; only the outermost locks. Callers that hold entries or indexes take their names first
// and look them up again when Reloaded().
class TChangeScope
{
public:
    explicit TChangeScope(TZipArchive &Zip)
        : FZip(Zip)
        , FReloaded(Zip.BeginChange())
    {}
    ~TChangeScope() { FZip.EndChange(std::uncaught_exceptions() > FUncaught); }
    TChangeScope(const TChangeScope &) = delete;
    TChangeScope &operator=(const TChangeScope &) = delete;
    bool Reloaded() const { return FReloaded; }

private:
    TZipArchive &FZip;
    bool FReloaded;
    int FUncaught = std::uncaught_exceptions();
};

// A batch of additions: whatever ends it, the central directory is written back and the
// archive completed. Finish ends it early and lets its errors through; the destructor
// swallows them.
class TZipEntries::TAddBatch
{
public:
    explicit TAddBatch(TZipEntries &Entries)
        : FEntries(&Entries)
    {
        Entries.BeginAddBatch();
    }
    ~TAddBatch()
    {
        try {
            Finish();
        } catch (...) {
        }
    }
    TAddBatch(const TAddBatch &) = delete;
    TAddBatch &operator=(const TAddBatch &) = delete;
    void Finish()
    {
        if (TZipEntries *entries = std::exchange(FEntries, nullptr))
            entries->EndAddBatch();
    }

private:
    TZipEntries *FEntries;
};

// Writes Bytes at At (nothing when Bytes is empty).
inline void WriteAt(TStream &Stream, std::int64_t At, const std::string &Bytes)
{
    if (Bytes.empty())
        return;
    Stream.Seek(At);
    Stream.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
}

inline std::string ReadAt(TStream &Stream, std::int64_t At, std::int64_t Length)
{
    std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(Length, 0)), '\0');
    Stream.Seek(At);
    Stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

// A file opened for reading only gets a clear error before anything is tried.
void RequireWritable(TStream &Stream);
// Appends Entry's central record, giving it the local header offset Offset, to Bytes, as
// WriteCentralRecord writes it. False, with nothing appended, for a record that needs a ZIP64
// field made or changed: WriteCentralRecord writes those.
bool AppendCentralRecord(const TZipEntry &Entry, std::uint64_t Offset, std::string &Bytes);
