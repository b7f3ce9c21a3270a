// Two programs, one archive: every change holds the archive's lock while it writes, and reads
// the archive again first when another program changed the file since this one read it.
#include "engine/archive/Archive.h"
#include "engine/archive/Undo.h"
#include "engine/archive/WriteState.h"
#include "engine/runtime/ScopeExit.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

constexpr auto kLockPoll = std::chrono::milliseconds(25);

} // namespace

bool TZipArchive::WaitForLock(TArchiveLock &Lock, const std::string &Path)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const TArchiveLock::TAttempt attempt = Lock.TryLock(Path);
        if (attempt != TArchiveLock::laBusy)
            return attempt == TArchiveLock::laTaken;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        if (waited >= FLockWait)
            throw EZipError({.Code = ecArchiveBusy, .Name = Path});
        Progress(OnArchiveBusy, static_cast<int>(waited));
        std::this_thread::sleep_for(kLockPoll);
    }
}

void TZipArchive::OpenBetweenChanges(const std::string &FileName)
{
    // Another program's change may be half written: the directory is read while none runs. A
    // file that cannot be locked is opened as it is, and the open says what is wrong with it.
    TArchiveLock quiet;
    WaitForLock(quiet, FileName);
    Open(FileName);
}

bool TZipArchive::BeginChange()
{
    auto *file = dynamic_cast<TFileStream *>(FArchiveStream.get());
    if (FChangeDepth > 0 || !file) {
        ++FChangeDepth;
        return false;
    }
    const std::string path = file->FileName();
    if (!WaitForLock(FLock, path))
        throw EStreamError({.Code = ecCannotOpenFile, .Name = path, .SystemError = errno});
    TScopeExit unlock([this] { FLock.Unlock(); });
    const bool changed = HandleStamp(FLock.Handle()) != FReadStamp;
    if (changed)
        ReloadChanged(path);
    StartUndoStep();
    unlock.Release();
    ++FChangeDepth;
    return changed;
}

void TZipArchive::EndChange(bool Failed) noexcept
{
    if (FChangeDepth == 0 || --FChangeDepth > 0 || !FLock.Held())
        return;
    const int history = FinishUndoStep(Failed);
    // What this archive wrote is what it has read: the next change compares with it.
    if (auto *file = dynamic_cast<TFileStream *>(FArchiveStream.get()))
        FReadStamp = HandleStamp(file->Handle());
    FLock.Unlock();
    if (history == hnChanged) {
        try {
            NotifyHistory(false);
        } catch (...) {
        }
    }
}

void TZipArchive::ReloadChanged(const std::string &Path)
{
    // The file at the name is read afresh: the old handle may hold a file renamed away, and its
    // cached blocks what another program has written over since.
    // What was kept for undoing leads to a file that is no longer the archive's past.
    if (!FUndo->Steps.empty())
        LoseHistory(hlChangedOnDisk);
    auto stream = std::make_unique<TFileStream>(Path, FReadOnly ? fmOpenRead : fmOpenReadWrite);
    FReadStamp = HandleStamp(stream->Handle());
    FArchiveStream = std::move(stream);
    FWrite->CentralPending = false;
    FWrite->PendingComment.clear();
    Reread();
    FIsZipFile = FEntries->FParseResult;
    FNamesStale = true;
    if (!FIsZipFile) {
        Close();
        throw EZipError(ecNoArchiveOpen);
    }
    DoChange(this, zcOpened);
}

std::vector<std::string> TZipEntries::StoredNames(const std::vector<int> &Indexes) const
{
    std::vector<std::string> names;
    names.reserve(Indexes.size());
    // An index out of range names nothing; the change itself reports it.
    for (const int index : Indexes)
        if (index >= 0 && index < Count())
            names.push_back(FItems[static_cast<std::size_t>(index)]->CentralRecord.FileName);
    return names;
}

std::vector<int> TZipEntries::IndexesOfStored(const std::vector<std::string> &Names) const
{
    // Names may repeat in an archive: each is matched to the first entry of it not taken yet.
    std::unordered_multimap<std::string_view, int> byName;
    byName.reserve(FItems.size());
    for (std::size_t i = 0; i < FItems.size(); ++i)
        byName.emplace(FItems[i]->CentralRecord.FileName, static_cast<int>(i));
    std::vector<int> indexes;
    for (const std::string &name : Names) {
        auto [from, to] = byName.equal_range(name);
        auto first = to;
        for (auto it = from; it != to; ++it)
            if (first == to || it->second < first->second)
                first = it;
        if (first != to) {
            indexes.push_back(first->second);
            byName.erase(first);
        }
    }
    return indexes;
}
