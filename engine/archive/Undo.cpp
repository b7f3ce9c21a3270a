// Undo and redo of the changes of an archive file.
//
// Every change is one of two kinds, and each keeps what its undo needs:
// - A rewrite builds the new archive aside and renames it over the old one. The old file is
//   given a hidden name beside the archive (a hard link) before the rename, so it is kept
//   instead of removed: an undo links the archive it replaces the same way and renames the
//   kept file back. Each step keeps one whole archive file, the state it does not show.
// - A change in place (an add, a comment) leaves every byte in front of the old central
//   directory as it was. The step keeps the old tail (directory and end block) and the new
//   tail (the records written, the new directory and end block) in one hidden file beside the
//   archive. Going from one state to the other first writes a copy of the old directory and an
//   end block behind everything, where every reader finds it: the file shows the old archive,
//   whose records all lie in front of the tail. Then the tail of the state wanted is written in
//   its place and the file cut to its length; until the cut the copy shows the old archive,
//   after it the archive wanted stands. When the old archive has no entries the copy would be
//   an empty directory behind data, which readers refuse: that state is built aside and
//   renamed into place instead, which copies no more than the tail.
// An undo or a redo is a change like any other: it takes the lock, and when another program
// has written the archive since this one did, the history ends instead.
#include "engine/archive/Undo.h"

#include "engine/archive/SaveSupport.h"
#include "engine/archive/WriteState.h"
#include "engine/io/FileSystem.h"
#include "engine/io/TempFile.h"
#include "engine/runtime/ScopeExit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace {

constexpr std::int64_t kCopyBlock = 1 << 20;

// The end block (ZIP64 records when needed, the end record, the comment) of a directory of
// Count records, Central bytes long, that starts at At.
std::string EndBlockAt(TCentralDirectoryEnd End, std::uint64_t Count, std::uint64_t Central,
                       std::uint64_t At, const std::string &Comment)
{
    std::string bytes = EndRecordBytes(End, Count, Central, At, At + Central, Comment.size());
    return bytes + Comment;
}

// Copies Length bytes of the kept file, from Offset, to Target at its position.
void CopyKept(const TKeptFile &Kept, std::int64_t Offset, std::int64_t Length, TStream &Target)
{
    std::string block;
    while (Length > 0) {
        const std::int64_t n = std::min(Length, kCopyBlock);
        block.resize(static_cast<std::size_t>(n));
        if (ReadHandle(Kept.Hold, block.data(), n, Offset) != n)
            throw EStreamError({.Code = ecStreamRead, .Name = Kept.Name, .SystemError = errno});
        Target.WriteBuffer(block.data(), n);
        Offset += n;
        Length -= n;
    }
}

std::string ReadKept(const TKeptFile &Kept, std::int64_t Offset, std::int64_t Length)
{
    TMemoryStream bytes;
    CopyKept(Kept, Offset, Length, bytes);
    return std::move(bytes.Bytes());
}

} // namespace

void TKeptFile::Drop() noexcept
{
    if (!Name.empty())
        RemoveFile(Name);
    Name.clear();
    if (Hold >= 0)
        CloseHandle(std::exchange(Hold, -1));
}

std::string LinkHidden(const std::string &Path)
{
    static std::mt19937 random{std::random_device{}()};
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string pattern = TempNamePattern(FolderOf(Path));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = pattern;
        for (std::size_t i = name.size() - 6; i < name.size(); ++i)
            name[i] = kLetters[random() % (sizeof kLetters - 1)];
        if (LinkFile(Path, name))
            return name;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// ---------------------------------------------------------------- the history as callers see it

bool TZipArchive::HistoryEnabled() const
{
    return FUndo->Enabled;
}

void TZipArchive::SetHistoryEnabled(bool Value)
{
    if (!Value)
        ClearHistory();
    FUndo->Enabled = Value;
}

std::size_t TZipArchive::HistoryLimit() const
{
    return FUndo->Limit;
}

void TZipArchive::SetHistoryLimit(std::size_t Value)
{
    FUndo->Limit = std::max<std::size_t>(Value, 1);
    TUndoHistory &undo = *FUndo;
    while (undo.Done > undo.Limit) {
        undo.Steps.erase(undo.Steps.begin());
        --undo.Done;
    }
}

bool TZipArchive::HistoryAvailable() const
{
    return FUndo->Available;
}

bool TZipArchive::CanUndo() const
{
    return FUndo->Enabled && !FReadOnly && FUndo->Done > 0;
}

bool TZipArchive::CanRedo() const
{
    return FUndo->Enabled && !FReadOnly && FUndo->Done < FUndo->Steps.size();
}

TUndoLabel TZipArchive::UndoLabel() const
{
    return CanUndo() ? FUndo->Steps[FUndo->Done - 1]->Label : TUndoLabel{};
}

TUndoLabel TZipArchive::RedoLabel() const
{
    return CanRedo() ? FUndo->Steps[FUndo->Done]->Label : TUndoLabel{};
}

void TZipArchive::LabelNextChange(const TUndoLabel &Label)
{
    FUndo->Next = Label;
}

THistoryLoss TZipArchive::HistoryLoss() const
{
    return FUndo->Loss;
}

void TZipArchive::ClearHistory()
{
    TUndoHistory &undo = *FUndo;
    const bool had = !undo.Steps.empty();
    undo.Steps.clear();
    undo.Done = 0;
    undo.Next.reset();
    if (had)
        NotifyHistory(false);
}

void TZipArchive::LoseHistory(THistoryLoss Loss)
{
    TUndoHistory &undo = *FUndo;
    const bool had = !undo.Steps.empty();
    undo.Steps.clear();
    undo.Done = 0;
    undo.Loss = Loss;
    if (had || Loss == hlCannotKeep)
        NotifyHistory(true);
}

void TZipArchive::NotifyHistory(bool Lost)
{
    if (OnHistoryChange)
        CallHandler(OnHistoryChange, this, Lost);
}

void TZipArchive::Undo()
{
    StepHistory(true);
}

void TZipArchive::Redo()
{
    StepHistory(false);
}

// ---------------------------------------------------------------- recording a change

void TZipArchive::StartUndoStep()
{
    TUndoHistory &undo = *FUndo;
    undo.Pending = {};
    auto *file = dynamic_cast<TFileStream *>(FArchiveStream.get());
    if (!undo.Enabled || undo.Replaying || FReadOnly || !FIsZipFile || !file)
        return;
    TUndoHistory::TPending &pending = undo.Pending;
    pending.Active = true;
    pending.Before = HandleStamp(file->Handle());
    pending.Size = file->Size();
    pending.CountBefore = FEntries->Count();
    pending.From = ClampToInt64(FCentralOffset);
    if (pending.From > pending.Size || !EndRecordInStream())
        return;
    pending.OldTail = ReadAt(*file, pending.From, pending.Size - pending.From);
    // The tail can be copied behind everything when it is the directory, then an end block
    // whose comment ends the file: the copy is that directory with an end block of its own.
    const std::int64_t comment = FEndRecord.ZipfileCommentLength;
    const std::int64_t central = ClampToInt64(FCentralSize);
    if (FEndRecordPos + kEndRecordSize + comment != pending.Size
        || pending.From + central > FEndRecordPos)
        return;
    if (FCentralCount > 0) {
        std::uint32_t signature = 0;
        if (pending.OldTail.size() < sizeof signature)
            return;
        std::memcpy(&signature, pending.OldTail.data(), sizeof signature);
        if (signature != kCentralFileSignature)
            return;
    }
    pending.TailUsable = true;
    pending.Central = static_cast<std::uint64_t>(central);
    pending.Count = FCentralCount;
    pending.End = FEndRecord;
}

bool TZipArchive::KeepReplaced(const std::string &Path)
{
    TUndoHistory::TPending &pending = FUndo->Pending;
    if (!pending.Active || pending.Replaced)
        return false;
    pending.Replaced = true;
    if (FLock.Held())
        pending.WrittenBeforeReplace = HandleStamp(FLock.Handle()) != pending.Before;
    auto kept = std::make_unique<TKeptFile>();
    kept->Name = LinkHidden(Path);
    if (kept->Name.empty())
        return false; // the change goes on; its end says that it cannot be undone
    pending.Kept = std::move(kept);
    return true;
}

void TZipArchive::AdoptKeptLock(int Hold)
{
    // The lock on the old file stays with it, now kept: it holds it for the history.
    TUndoHistory::TPending &pending = FUndo->Pending;
    if (FLock.Held())
        pending.Kept->Hold = FLock.Exchange(Hold);
    else if (Hold >= 0)
        CloseHandle(Hold);
}

int TZipArchive::FinishUndoStep(bool Failed) noexcept
{
    TUndoHistory &undo = *FUndo;
    TUndoHistory::TPending pending = std::move(undo.Pending);
    undo.Pending = {};
    if (!pending.Active)
        return hnNone;
    const std::optional<TUndoLabel> named = std::exchange(undo.Next, std::nullopt);
    try {
        auto *file = dynamic_cast<TFileStream *>(FArchiveStream.get());
        if (!file)
            return hnNone;
        auto step = std::make_unique<TUndoStep>();
        if (pending.Replaced) {
            if (!pending.Kept || (pending.WrittenBeforeReplace && pending.OldTail.empty())) {
                LoseHistory(hlCannotKeep);
                return hnLost;
            }
            step->Kept.Name = std::move(pending.Kept->Name);
            step->Kept.Hold = std::exchange(pending.Kept->Hold, -1);
            pending.Kept->Name.clear();
            if (pending.WrittenBeforeReplace) {
                step->Patch = true;
                step->From = pending.From;
                step->PatchTail = std::move(pending.OldTail);
                step->PatchSize = pending.Size;
            }
        } else {
            if (HandleStamp(file->Handle()) == pending.Before)
                return hnNone;
            const std::int64_t size = file->Size();
            if (Failed && size >= pending.From && size - pending.From == std::ssize(pending.OldTail)
                && ReadAt(*file, pending.From, size - pending.From) == pending.OldTail)
                return hnNone; // a change that failed and put every byte back
            if (!pending.TailUsable) {
                LoseHistory(hlCannotKeep);
                return hnLost;
            }
            step->InPlace = true;
            step->From = pending.From;
            step->OldLength = std::ssize(pending.OldTail);
            step->NewLength = size - pending.From;
            step->OldCentral = pending.Central;
            step->OldCount = pending.Count;
            step->OldEnd = pending.End;
            std::string name;
            const int handle = CreateHeldTempFile(FolderOf(file->FileName()), name);
            if (handle < 0) {
                LoseHistory(hlCannotKeep);
                return hnLost;
            }
            step->Kept.Name = name;
            step->Kept.Hold = handle;
            if (WriteHandle(handle, pending.OldTail.data(), step->OldLength, 0)
                != step->OldLength) {
                LoseHistory(hlCannotKeep);
                return hnLost;
            }
            std::string block;
            for (std::int64_t done = 0; done < step->NewLength;) {
                const std::int64_t n = std::min(step->NewLength - done, kCopyBlock);
                block.resize(static_cast<std::size_t>(n));
                file->Seek(pending.From + done);
                file->ReadBuffer(block.data(), n);
                if (WriteHandle(handle, block.data(), n, step->OldLength + done) != n) {
                    LoseHistory(hlCannotKeep);
                    return hnLost;
                }
                done += n;
            }
        }
        if (named) {
            step->Label = *named;
        } else {
            const int count = FEntries->Count();
            switch (pending.FirstEvent) {
            case zcAdded:
                step->Label = {.Kind = ukAdd, .Count = std::max(count - pending.CountBefore, 1)};
                break;
            case zcRemoved:
                step->Label = {.Kind = ukRemove, .Count = std::max(pending.CountBefore - count, 1)};
                break;
            case zcRenamed:
            case zcRenamedMany:
                step->Label = {.Kind = ukRename};
                break;
            default:
                break;
            }
        }
        undo.Steps.erase(undo.Steps.begin() + static_cast<std::ptrdiff_t>(undo.Done),
                         undo.Steps.end());
        undo.Steps.push_back(std::move(step));
        if (undo.Steps.size() > undo.Limit)
            undo.Steps.erase(undo.Steps.begin());
        undo.Done = undo.Steps.size();
        return hnChanged;
    } catch (...) {
        try {
            LoseHistory(hlCannotKeep);
        } catch (...) {
        }
        return hnLost;
    }
}

// ---------------------------------------------------------------- undo and redo

void TZipArchive::StepHistory(bool Back)
{
    TUndoHistory &undo = *FUndo;
    if (!(Back ? CanUndo() : CanRedo()))
        return;
    undo.Next.reset();
    {
        undo.Replaying = true;
        TScopeExit replayed([&undo] { undo.Replaying = false; });
        TChangeScope change(*this);
        if (change.Reloaded() || !(Back ? CanUndo() : CanRedo()))
            return; // another program wrote the archive: the history has ended
        auto *file = dynamic_cast<TFileStream *>(FArchiveStream.get());
        if (!file)
            return;
        RequireWritable(*file);
        TUndoStep &step = *undo.Steps[Back ? undo.Done - 1 : undo.Done];
        try {
            if (step.InPlace)
                ApplyTail(step, Back);
            else
                SwapKept(step);
        } catch (...) {
            // What stands under the name is one of the two states: the entries are read again,
            // and the history, no longer sure of its place, ends.
            Reread(true);
            FNamesStale = true;
            LoseHistory(hlCannotKeep);
            DoChange(this, Back ? zcUndone : zcRedone);
            throw;
        }
        undo.Done = Back ? undo.Done - 1 : undo.Done + 1;
        FWrite->CentralPending = false;
        Reread();
        FNamesStale = true;
        DoChange(this, Back ? zcUndone : zcRedone);
    }
    NotifyHistory(false);
}

void TZipArchive::ApplyTail(TUndoStep &Step, bool Back)
{
    auto &file = dynamic_cast<TFileStream &>(*FArchiveStream);
    const std::int64_t offset = Back ? 0 : Step.OldLength;
    const std::int64_t length = Back ? Step.OldLength : Step.NewLength;
    const std::int64_t size = Step.From + length;
    if (Step.OldCount == 0) {
        // The state wanted is built aside: the shared front, then its tail.
        ReplaceArchive([&](TStream &Target) {
            file.Seek(0);
            if (Target.CopyFrom(file, Step.From) != Step.From)
                throw EStreamError(ecStreamRead);
            CopyKept(Step.Kept, offset, length, Target);
        });
        return;
    }
    // The old archive, complete, behind everything: from here on every reader finds it.
    const std::int64_t at = std::max(file.Size(), size);
    const std::string comment =
        ReadKept(Step.Kept, Step.OldLength - Step.OldEnd.ZipfileCommentLength,
                 Step.OldEnd.ZipfileCommentLength);
    std::string copy = ReadKept(Step.Kept, 0, static_cast<std::int64_t>(Step.OldCentral));
    copy += EndBlockAt(Step.OldEnd, Step.OldCount, Step.OldCentral, static_cast<std::uint64_t>(at),
                       comment);
    WriteAt(file, at, copy);
    file.Seek(Step.From);
    CopyKept(Step.Kept, offset, length, file);
    file.SetSize(size);
}

void TZipArchive::SwapKept(TUndoStep &Step)
{
    auto &file = dynamic_cast<TFileStream &>(*FArchiveStream);
    std::string real = RealPath(file.FileName()); // a link keeps pointing at the archive
    if (real.empty())
        real = file.FileName();
    if (Step.Patch) {
        // The kept file was written in place before it was replaced: its old tail goes back.
        TFileStream kept(Step.Kept.Name, fmOpenReadWrite);
        WriteAt(kept, Step.From, Step.PatchTail);
        kept.SetSize(Step.PatchSize);
        kept.Flush();
        Step.Patch = false;
        Step.PatchTail = std::string();
    }
    std::string other = LinkHidden(real);
    if (other.empty())
        throw EStreamError({.Code = ecCannotKeepUndo, .Name = real, .SystemError = errno});
    if (!RenameFile(Step.Kept.Name, real)) {
        const int error = errno;
        RemoveFile(other);
        throw EStreamError({.Code = ecCannotReplace, .Name = real, .SystemError = error});
    }
    // The lock goes on to the file now at the name, and the file it leaves is held as kept.
    int hold = Step.Kept.Hold;
    if (hold < 0)
        hold = OpenHandle(real, false, false);
    Step.Kept.Name = std::move(other);
    Step.Kept.Hold = FLock.Held() ? FLock.Exchange(hold) : -1;
    if (!FLock.Held() && hold >= 0)
        CloseHandle(hold);
    SyncFolder(FolderOf(real));
    FArchiveStream = std::make_unique<TFileStream>(file.FileName(), fmOpenReadWrite);
}
