// The batch protocol: a batch raises its change once at its end; a batch of additions writes
// the central directory once at its end, not after every add, and looks names up in an index.
//
// While a batch of additions runs, a complete archive always stands at the end of the file:
// the central directory and end record of the entries written so far, with free room in front
// of them. Each new local record goes into that room; when the room runs out, a new central
// directory listing every entry written so far goes further out first (in one write), with
// room in front of it that grows with what the batch has written, so these directories cost a
// bounded share of the batch. At the end of the batch the final central directory goes right
// behind the last record and the file is cut there; when it would not fit in front of the
// standing one, it is first written once more at the very end. A kill or a failed write
// therefore leaves an archive that every reader opens, holding every entry it held before and
// those of the batch up to the last central directory written.
#include "engine/archive/Archive.h"
#include "engine/archive/WriteState.h"
#include "engine/runtime/ScopeExit.h"

#include <algorithm>

namespace {

std::string NameKey(const std::string &Name)
{
    return ToArchiveName(Name);
}

std::size_t NameHash(std::string_view Key)
{
    return std::hash<std::string_view>{}(Key);
}

} // namespace

void TZipArchive::RunBatch(int ChangeType, const std::function<void()> &Body)
{
    TChangeScope change(*this);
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
        Names.emplace(NameHash(NameKey(Name)), Index);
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
        std::string scratch;
        for (std::size_t i = 0; i < FItems.size(); ++i)
            state.Names.emplace(NameHash(FItems[i]->ArchiveFormName(scratch)), static_cast<int>(i));
        state.NamesValid = true;
    }
    // The first entry of the name, as the lookup one by one finds it.
    const std::string key = NameKey(Name);
    const auto [from, to] = state.Names.equal_range(NameHash(key));
    int found = -1;
    std::string scratch;
    for (auto it = from; it != to; ++it) {
        const int index = it->second;
        if ((found < 0 || index < found) && static_cast<std::size_t>(index) < FItems.size()
            && FItems[static_cast<std::size_t>(index)]->ArchiveFormName(scratch) == key)
            found = index;
    }
    return found;
}

// ---------------------------------------------------------------- the central directory kept back

// Inside a batch: the local record goes behind the others and the central directory waits.
void TZipEntries::WriteDeferredRecord(const std::string &Header, const TNewData &Data)
{
    TZipArchive &zip = *FParent;
    TZipWriteState &state = *zip.FWrite;
    TStream &stream = *zip.FArchiveStream;
    const std::int64_t p = ClampToInt64(zip.FCentralOffset);
    const std::int64_t record = static_cast<std::int64_t>(Header.size() + DataLength(Data));
    if (!state.CentralPending) {
        // The comment goes with every end record; it is kept here until the batch ends.
        state.PendingComment = zip.StoredComment();
        state.StandingAt = p;
        state.BatchFrom = p;
        state.CentralPending = true;
    }
    if (p + record > state.StandingAt) {
        const std::size_t count = FItems.size() - 1; // the new entry is not written yet
        std::string central = CentralBlock(count);
        // Room for the records to come: at least what the batch wrote so far, and enough for
        // the final directory to fit in front of this one when the batch is short.
        const std::int64_t room =
            std::max<std::int64_t>({record, static_cast<std::int64_t>(central.size()) + (64 << 10),
                                    p - state.BatchFrom, 1 << 20});
        const std::int64_t oldSize = stream.Size();
        const std::int64_t at = std::max(p + record + room, oldSize);
        TCentralDirectoryEnd end;
        const std::string block =
            EndBlock(static_cast<std::uint64_t>(at) + central.size(), count,
                     static_cast<std::uint64_t>(at), central.size(), state.PendingComment, end);
        TScopeExit cut([&] {
            try {
                stream.SetSize(oldSize);
            } catch (...) {
            }
        });
        central += block;
        WriteAt(stream, at, central);
        cut.Release();
        state.StandingAt = at;
    }
    stream.Seek(p);
    // A small file's record goes out in one write, its header and data together: a batch of
    // many small files made two system calls of each.
    constexpr std::uint64_t kOneWrite = 256u << 10;
    if (DataLength(Data) <= kOneWrite) {
        std::string whole;
        whole.reserve(Header.size() + static_cast<std::size_t>(DataLength(Data)));
        whole.append(Header);
        if (Data.AppendTo(whole)) {
            stream.WriteBuffer(whole.data(), static_cast<std::int64_t>(whole.size()));
            return;
        }
    }
    stream.WriteBuffer(Header.data(), static_cast<std::int64_t>(Header.size()));
    WriteData(Data, stream);
}

void TZipEntries::FinishPendingCentral()
{
    TZipArchive &zip = *FParent;
    TZipWriteState &state = *zip.FWrite;
    if (!state.CentralPending || !zip.FArchiveStream)
        return;
    TStream &stream = *zip.FArchiveStream;
    const std::uint64_t p = zip.FCentralOffset;
    std::string central = CentralBlock(FItems.size());
    try {
        TCentralDirectoryEnd end;
        const std::string block = EndBlock(p + central.size(), FItems.size(), p, central.size(),
                                           state.PendingComment, end);
        const std::int64_t newSize =
            ClampToInt64(p) + static_cast<std::int64_t>(central.size() + block.size());
        if (newSize > state.StandingAt) {
            // The final directory would overwrite the standing one: it stands at the end first.
            const std::int64_t at = stream.Size();
            TCentralDirectoryEnd farEnd;
            TScopeExit cut([&] {
                try {
                    stream.SetSize(at);
                } catch (...) {
                }
            });
            const std::size_t size = central.size();
            central += EndBlock(static_cast<std::uint64_t>(at) + size, FItems.size(),
                                static_cast<std::uint64_t>(at), size, state.PendingComment, farEnd);
            WriteAt(stream, at, central);
            central.resize(size);
            cut.Release();
            state.StandingAt = at;
        }
        const std::size_t size = central.size();
        central += block;
        WriteAt(stream, ClampToInt64(p), central);
        stream.SetSize(newSize);
        AdoptEnd(end, FItems.size(), p, p + size + block.size());
    } catch (...) {
        // What stands at the end of the file is the archive now: read it again.
        state.CentralPending = false;
        state.PendingComment.clear();
        state.NamesValid = false;
        try {
            ParseZip(stream);
        } catch (...) {
        }
        throw;
    }
    state.PendingComment.clear();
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
                                   && zip.FIsZipFile
                                   && (zip.FWrite->CentralPending || zip.EndRecordInStream());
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
    FinishPendingCentral();
}

// ---------------------------------------------------------------- a batch the caller fills

void TZipEntries::AddBatch(const std::function<void()> &Adds, const TStringList &Files)
{
    FParent->RunBatch(zcAdded, [&] {
        TAddBatch batch(*this);
        AddAhead(Files, Adds);
        batch.Finish();
    });
}
