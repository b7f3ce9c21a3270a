// The parallel writer of an extraction: batches of small files written on the pool's workers.
#include "engine/archive/ParallelWriter.h"

#include "engine/io/FileSystem.h"
#include "engine/io/Streams.h"

#include <cerrno>
#include <exception>
#include <utility>

// Waiting on the futures reads no results, so problems found by these batches never reach Failed.
// Files still gathered in FBatch are dropped unwritten; a run that wants them on disk calls Drain
// first.
TParallelWriter::~TParallelWriter()
{
    // Whatever happens to the run, no worker goes on writing once it is over.
    for (TBatch &batch : FInFlight)
        batch.Done.wait();
}

// Root is a length: the part of Target up to it is never looked up. With Root 4, "/out/A/b.txt" is
// tried as "/out/a/b.txt", then as "/out/a", and the walk stops at the slash at index 4. The first
// match drains everything, not just the file that matched.
void TParallelWriter::Settle(const std::string &Target, std::size_t Root)
{
    if (FNames.empty())
        return;
    std::string key = FoldedName(Target);
    while (key.size() > Root && key.back() == '/')
        key.pop_back();
    for (;;) {
        if (FNames.count(key) != 0) {
            Drain();
            return;
        }
        const std::size_t slash = key.rfind('/');
        if (slash == std::string::npos || slash <= Root)
            return;
        key.resize(slash);
    }
}

// FNames must get the name before File is moved from. The limits are tested after the file joins,
// so a batch can pass kBatchBytes: 250 KiB waiting plus a 100 KiB file go out together as 350 KiB.
void TParallelWriter::Add(TFile File)
{
    FBytes += static_cast<std::int64_t>(File.Data.size());
    FNames.insert(FoldedName(File.Target));
    FBatch.push_back(std::move(File));
    if (FBatch.size() >= kBatchFiles || FBytes >= kBatchBytes)
        Submit();
}

void TParallelWriter::Drain()
{
    // The part-filled batch has to go out first, or its files would be missed by the wait below.
    Submit();
    while (!FInFlight.empty())
        TakeOldest();
    FNames.clear();
}

std::string TParallelWriter::FoldedName(const std::string &Name)
{
    std::string folded = Name;
    for (char &c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

std::vector<TProblem> TParallelWriter::WriteBatch(const std::vector<TFile> &Files)
{
    std::vector<TProblem> failed;
    for (const TFile &file : Files) {
        if (std::optional<TErrorInfo> reason = WriteFile(file))
            failed.push_back({file.Entry, std::move(*reason), file.Order});
    }
    return failed;
}

std::optional<TErrorInfo> TParallelWriter::WriteFile(const TFile &File)
{
    const int handle = CreateNewHandle(File.Target, File.Mode);
    if (handle < 0)
        return TErrorInfo{.Code = ecCannotCreateFile, .Name = File.Target, .SystemError = errno};
    const auto size = static_cast<std::int64_t>(File.Data.size());
    // Cleared so that a short write that sets no error does not report one left from an earlier
    // call.
    errno = 0;
    const std::int64_t written = WriteHandle(handle, File.Data.data(), size, 0);
    std::optional<TErrorInfo> reason;
    if (written != size)
        reason = TErrorInfo{.Code = ecCannotWrite, .Name = File.Target, .SystemError = errno};
    else if (File.Timed)
        SetHandleModified(handle, File.Seconds);
    CloseHandle(handle);
    // A file that got none of its bytes is removed, while a partly written one stays. An empty
    // entry has size 0 and is kept.
    if (written <= 0 && size > 0) {
        RemoveFile(File.Target);
        return reason;
    }
    // A write error takes precedence over what the decode found; only one reason is reported per
    // file.
    return reason ? reason : File.Failure;
}

void TParallelWriter::Submit()
{
    if (FBatch.empty())
        return;
    // This holds the caller's thread back while four batches are in flight, which bounds the
    // memory they keep.
    while (FInFlight.size() >= kMaxBatches)
        TakeOldest();
    TBatch batch;
    batch.Names.reserve(FBatch.size());
    // The names are copied before the lambda takes FBatch; TakeOldest needs them to clear FNames.
    for (const TFile &file : FBatch)
        batch.Names.push_back(FoldedName(file.Target));
    batch.Done = FPool->Run(
        [files = std::move(FBatch)]() -> std::vector<TProblem> { return WriteBatch(files); });
    FBatch.clear();
    FBytes = 0;
    FInFlight.push_back(std::move(batch));
}

void TParallelWriter::TakeOldest()
{
    TBatch batch = std::move(FInFlight.front());
    FInFlight.pop_front();
    std::vector<TProblem> failed;
    try {
        // get() rethrows here, on the caller's thread, whatever exception ended the batch on the
        // worker.
        failed = batch.Done.get();
    } catch (const std::exception &e) {
        // Only memory can run out on a worker; its files are named as failed.
        failed.push_back({"", CodedInfo(e), 0});
    }
    Failed.insert(Failed.end(), failed.begin(), failed.end());
    for (const std::string &name : batch.Names)
        FNames.erase(name);
}
