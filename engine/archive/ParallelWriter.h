// TParallelWriter: the small files of an extraction written on the pool's workers, and
// TProblem, an entry a run could not write or left out.
#pragma once

#include "engine/runtime/Errors.h"
#include "engine/runtime/WorkPool.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

struct TProblem
{
    std::string Name;
    TErrorInfo Reason;
    std::size_t Order = 0; // where the entry stands in the run
};

// Small files whose names were free are written on the pool's workers, a batch at a time,
// while the caller's thread reads and checks the entries that follow: the caller decodes and
// checks each one and hands over its bytes, mode and time; a worker only creates, writes and
// closes the file. What the workers report is taken up in the run's order at its end.
class TParallelWriter
{
public:
    static constexpr std::int64_t kLargest = 1 << 20; // bigger entries are written in place
    struct TFile
    {
        std::string Target, Entry;
        std::optional<TErrorInfo> Failure; // what the decode found wrong with the data
        std::vector<unsigned char> Data;
        std::uint32_t Mode = 0;
        bool Timed = false;
        std::int64_t Seconds = 0;
        std::size_t Order = 0;
    };

    explicit TParallelWriter(TWorkPool *Pool)
        : FPool(Pool)
    {}
    ~TParallelWriter();
    TParallelWriter(const TParallelWriter &) = delete;
    TParallelWriter &operator=(const TParallelWriter &) = delete;

    bool Active() const { return FPool != nullptr; }

    // Waits for the workers when Target, or one of the folders it lies in below Root, may be
    // among the files still being written (a duplicate name, a file where a folder will go).
    void Settle(const std::string &Target, std::size_t Root);
    void Add(TFile File);
    // Waits for every file handed over; what failed joins Failed.
    void Drain();

    std::vector<TProblem> Failed;

private:
    static constexpr std::size_t kBatchFiles = 64;
    static constexpr std::int64_t kBatchBytes = 256 * 1024;
    static constexpr std::size_t kMaxBatches = 4; // at most about 1 MiB waits to be written
    struct TBatch
    {
        std::vector<std::string> Names;
        std::future<std::vector<TProblem>> Done;
    };

    // Case is folded so that names a case-blind file system takes for one are kept apart too.
    static std::string FoldedName(const std::string &Name);
    static std::vector<TProblem> WriteBatch(const std::vector<TFile> &Files);
    // Made only where nothing stands, as the caller found the name free; data that failed
    // their check are written all the same, as they may be all the user has of the file.
    static std::optional<TErrorInfo> WriteFile(const TFile &File);
    void Submit();
    void TakeOldest();

    TWorkPool *FPool;
    std::vector<TFile> FBatch;
    std::int64_t FBytes = 0;
    std::deque<TBatch> FInFlight;
    std::unordered_set<std::string> FNames;
};
