// The batch protocol: a batch raises its change once at its end; a batch of additions may keep
// the central directory off the file between its adds and looks names up in an index.
//
// A batch of additions may leave the central directory off the file between its adds, so
// that its cost grows with the number of files and not with their square: every local
// record then stands where the header scan finds it, and the central directory is written
// once at the end, also when the batch fails.
#include "DUZev.h"
#include "ScopeExit.h"
#include "WriteState.h"

#include <algorithm>
#include <cstring>

namespace {

std::string NameKey(const std::string &Name)
{
    return LowerCase(ToArchiveName(Name));
}

} // namespace

std::int64_t LastEndSignature(const std::string &Bytes)
{
    static const char kSignature[] = {'P', 'K', 5, 6};
    std::int64_t last = -1;
    const char *at = Bytes.data();
    const char *end = Bytes.data() + Bytes.size();
    while (const void *found = ::memmem(at, static_cast<std::size_t>(end - at), kSignature, 4)) {
        last = static_cast<const char *>(found) - Bytes.data();
        at = static_cast<const char *>(found) + 1;
    }
    return last;
}

void TZipArchive::RunBatch(int ChangeType, const std::function<void()> &Body)
{
    {
        TBatchScope batch(*FWrite);
        try {
            Body();
        } catch (...) {
            batch.End();
            DoChange(this, ChangeType);
            throw;
        }
    }
    DoChange(this, ChangeType);
}

void TZipArchive::Changed(int ChangeType)
{
    FNamesStale = true;
    if (FEntries->FDeferAfter > 0 && --FEntries->FDeferAfter == 0)
        FEntries->ChooseDeferral();
    if (!FWrite->InBatch)
        DoChange(this, ChangeType);
}

// ---------------------------------------------------------------- the name index

void TZipWriteState::NameAdded(const std::string &Name, int Index)
{
    if (NamesActive && NamesValid)
        Names.emplace(NameKey(Name), Index);
}

int TZipEntries::FindName(const std::string &Name)
{
    TZipWriteState &state = *FParent->FWrite;
    // A batch of a few files looks its names up one by one; a longer one builds the index.
    if (!state.NamesActive || (!state.NamesValid && ++state.Lookups <= 16))
        return IndexOf(Name);
    if (!state.NamesValid) {
        state.Names.reserve(FItems.size() + FItems.size() / 2);
        state.Names.clear();
        for (std::size_t i = 0; i < FItems.size(); ++i) {
            state.Names.emplace(NameKey(FItems[i]->Name()), static_cast<int>(i));
        }
        state.NamesValid = true;
    }
    const auto found = state.Names.find(NameKey(Name));
    return found == state.Names.end() ? -1 : found->second;
}

// ---------------------------------------------------------------- the central directory kept back

// Inside a batch: the local record goes behind the others and the central directory waits.
void TZipEntries::WriteDeferredRecord(const std::string &Header, const std::string &Packed)
{
    TZipArchive &zip = *FParent;
    TStream &stream = *zip.FArchiveStream;
    const std::int64_t p = ClampToInt64(zip.FCentralOffset);
    if (!zip.FWrite->CentralPending) {
        // The comment goes with the end record; it is kept here until the directory returns.
        zip.FWrite->PendingComment = zip.StoredComment();
        stream.SetSize(p);
        zip.FWrite->CentralPending = true;
    }
    TScopeExit restore([&] {
        try {
            stream.SetSize(p);
        } catch (...) {
        }
    });
    if (Packed.size() < 65536) {
        WriteAt(stream, p, Header + Packed); // one write for a small record
    } else {
        WriteAt(stream, p, Header);
        WriteAt(stream, p + static_cast<std::int64_t>(Header.size()), Packed);
    }
    restore.Release();
}

void TZipEntries::FinishPendingCentral()
{
    TZipArchive &zip = *FParent;
    if (!zip.FWrite->CentralPending || !zip.FArchiveStream)
        return;
    const std::uint64_t p = zip.FCentralOffset;
    const std::string central = CentralBlock(FItems.size());
    TCentralDirectoryEnd end;
    const std::string block = EndBlock(p + central.size(), FItems.size(), p, central.size(),
                                       zip.FWrite->PendingComment, end);
    TStream &stream = *zip.FArchiveStream;
    WriteAt(stream, ClampToInt64(p), central + block);
    stream.SetSize(ClampToInt64(p) + static_cast<std::int64_t>(central.size() + block.size()));
    AdoptEnd(end, FItems.size(), p, p + central.size() + block.size());
    zip.FWrite->PendingComment.clear();
}

// True when the header scan alone finds every entry: local records back to back from the
// start of the file up to the central directory, each with its sizes in its own header.
bool TZipEntries::ScanCompact() const
{
    const TZipArchive &zip = *FParent;
    std::vector<const TZipEntry *> byOffset;
    for (const auto &item : FItems)
        byOffset.push_back(item.get());
    const auto earlier = [](const TZipEntry *a, const TZipEntry *b) {
        return a->LocalHeaderOffset() < b->LocalHeaderOffset();
    };
    if (!std::is_sorted(byOffset.begin(), byOffset.end(), earlier))
        std::sort(byOffset.begin(), byOffset.end(), earlier);
    std::uint64_t at = 0;
    TDateTime date;
    for (const TZipEntry *entry : byOffset) {
        const TLocalFile &l = entry->LocalRecord;
        if (entry->LocalHeaderOffset() != at || l.LocalFileHeaderSignature != kLocalFileSignature
            || (l.GeneralPurposeBitFlag & kFlagDataDescriptor)
            || (entry->CentralRecord.GeneralPurposeBitFlag & kFlagDataDescriptor)
            || l.DataSize != entry->CompressedSize()
            || !TryDosDateTimeToDateTime(l.LastModFileTimeDate, date))
            return false;
        at += static_cast<std::uint64_t>(entry->LocalEntrySize());
    }
    return at == zip.FCentralOffset;
}

void TZipEntries::FindRecentSignature()
{
    TZipArchive &zip = *FParent;
    const std::int64_t p = ClampToInt64(zip.FCentralOffset);
    const std::int64_t from = std::max<std::int64_t>(p - kSearchReach, 0);
    const std::int64_t found = LastEndSignature(ReadAt(*zip.FArchiveStream, from, p - from));
    zip.FWrite->LastSignatureAt = found < 0 ? -1 : from + found;
}

void TZipEntries::BeginAddBatch()
{
    TZipArchive &zip = *FParent;
    zip.FWrite->NamesActive = true;
    zip.FWrite->NamesValid = false;
    zip.FWrite->Lookups = 0;
    // An archive opened from its directory alone reads its local headers only when a batch
    // goes on past two changes, which is when keeping the directory back starts to pay: the
    // first two write theirs, and a single add never reads them.
    FDeferAfter = FHeadersPending ? 2 : 0;
    if (FDeferAfter > 0)
        zip.FWrite->DeferCentral = false;
    else
        ChooseDeferral();
}

void TZipEntries::ChooseDeferral()
{
    TZipArchive &zip = *FParent;
    FDeferAfter = 0;
    try {
        RequireLocalHeaders();
        zip.FWrite->DeferCentral = zip.FArchiveStream && zip.FSaveMethod == FastSave
                                   && zip.FIsZipFile && ScanCompact()
                                   && (zip.FWrite->CentralPending || zip.EndRecordInStream());
        if (zip.FWrite->DeferCentral)
            FindRecentSignature();
    } catch (...) {
        zip.FWrite->DeferCentral = false; // every add then writes its central directory
    }
}

void TZipEntries::EndAddBatch()
{
    TZipArchive &zip = *FParent;
    zip.FWrite->NamesActive = false;
    zip.FWrite->Names.clear();
    zip.FWrite->DeferCentral = false;
    FDeferAfter = 0;
    zip.FWrite->LastSignatureAt = -1;
    FinishPendingCentral();
}

// ---------------------------------------------------------------- a batch the caller fills

void TZipEntries::AddBatch(const std::function<void()> &Adds)
{
    FParent->RunBatch(zcAdded, [&] {
        TAddBatch batch(*this);
        Adds();
        batch.Finish();
    });
}
