// The archive TZipArchive: its settings, events and operations over the open archive stream.
#pragma once

#include "engine/archive/Entries.h"
#include "engine/io/ArchiveLock.h"
#include "engine/runtime/ScopeExit.h"
#include "engine/runtime/VectorState.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct TUndoHistory;
struct TUndoStep;

// What a change kept for undoing did, for the caller to name it in its own words: Count
// entries, From and To names, and Folder, the folder the caller showed when it made the change
// (kept for it, never read here).
enum TUndoKind : std::uint8_t {
    ukChange,
    ukAdd,
    ukRemove,
    ukRename,
    ukRenameFolder,
    ukCreateFolder,
    ukMove,
    ukWriteBack
};
struct TUndoLabel
{
    TUndoKind Kind = ukChange;
    int Count = 0;
    std::string From, To, Folder;
};

// Why the history ended without being asked to.
enum THistoryLoss : std::uint8_t {
    hlNone,
    hlChangedOnDisk, // another program wrote the archive since the last change of this one
    hlCannotKeep     // a change ran whose earlier state could not be kept (no links, no space)
};

class TZipArchive
{
public:
    TZipArchive();
    virtual ~TZipArchive();
    TZipArchive(const TZipArchive &) = delete;
    TZipArchive &operator=(const TZipArchive &) = delete;

    // Published properties.
    const std::string &FileName() const { return FFileName; }
    void SetFileName(const std::string &Value) { FFileName = Value; }
    bool IsZipFile() const { return FIsZipFile; }
    TZipSaveMethod SaveMethod() const { return FSaveMethod; }
    void SetSaveMethod(TZipSaveMethod Value) { FSaveMethod = Value; }
    bool StoreRelativePath() const { return FStoreRelativePath; }
    void SetStoreRelativePath(bool Value) { FStoreRelativePath = Value; }
    bool StoreFolders() const { return FStoreFolders; }
    void SetStoreFolders(bool Value) { FStoreFolders = Value; }
    TZipCompressionType CompressionType() const { return FCompressionType; }
    void SetCompressionType(TZipCompressionType Value)
    {
        FCompressionType = Value == ctUnknown ? ctNormal : Value;
    }
    // How many threads compress what is added (0, the default: one per core). The archive is
    // the same byte for byte whatever the number.
    void SetCompressionThreads(unsigned Threads);
    const TStringList &Comment();
    // The archive comment as text, decoded under the code page for names.
    std::string CommentText();
    // The code page that names and comments without the UTF-8 flag are read in (an id of
    // SupportedCodePages(), kAutoCodePage at first). Changing it re-decodes the open archive's
    // names; closing the archive returns to kAutoCodePage. Throws EZipError for an unknown id.
    const std::string &NamesCodePage() const { return FNamesCodePage; }
    void SetNamesCodePage(const std::string &Id);
    // Stored bytes as text under NamesCodePage(); Flags is the entry's general-purpose flag.
    std::string DecodeText(const std::string &Bytes, std::uint16_t Flags = 0) const;
    const TStringList &FileNames();
    bool UseTempFiles() const { return FUseTempFiles; }
    void SetUseTempFiles(bool Value) { FUseTempFiles = Value; }
    TOverwriteAction OverwriteAction() const { return FOverwriteAction; }
    void SetOverwriteAction(TOverwriteAction Value) { FOverwriteAction = Value; }
    std::string ComponentVersion() const { return "2.0"; }
    bool ReadOnly() const { return FReadOnly; }
    bool ApplyAtributes() const { return FApplyAtributes; } // sic
    void SetApplyAtributes(bool Value) { FApplyAtributes = Value; }
    // Whether opening reads every entry's local header to notice damage (the default). Callers
    // that only append or remove turn it off: an archive whose central directory is sound then
    // opens from the directory alone, and each local header is read when its record is moved,
    // copied or its data read.
    bool CheckHeadersOnOpen() const { return FCheckHeadersOnOpen; }
    void SetCheckHeadersOnOpen(bool Value) { FCheckHeadersOnOpen = Value; }
    bool Active() const { return FIsZipFile; }
    void SetActive(bool Value);

    // Events: each may be empty and is tested before every call.
    std::function<void(TZipArchive *Sender, std::int64_t Current, std::int64_t Total)>
        OnDecompressFile;
    std::function<void(TZipArchive *Sender, std::int64_t Current, std::int64_t Total)>
        OnCompressFile;
    std::function<void(TZipArchive *Sender, int ChangeType)> OnZipChange;
    std::function<void(TZipArchive *Sender, int Current, int Total)> OnZipOpen;
    std::function<void(TZipArchive *Sender, const std::string &ItemName)> OnAddItem;
    std::function<void(TZipArchive *Sender, int Current, int Total)> OnRebuildZip;
    std::function<void(TZipArchive *Sender, int Current, int Total)> OnRemoveItems;
    std::function<void(TZipArchive *Sender, std::string &FileName, TOverwriteAction &Action)>
        OnOverwriteFile;
    // Asked for the password of EntryName when an encrypted entry is met and the last good
    // password does not open it; asked again while the password given fails the entry's check.
    // Cancel leaves the entry out.
    std::function<void(TZipArchive *Sender, const std::string &EntryName, TPassword &Password,
                       bool &Cancel)>
        OnPassword;
    // Asked on the caller's thread when an open has read the central directory and is about to
    // walk the local headers: work to run meanwhile on a thread of its own, or none. The work
    // may read what the entries take from the directory (names, comments, sizes, dates, CRC,
    // attributes, flags) and the code page for names, and nothing else; nothing may change
    // them meanwhile. The open waits for the work to end before it goes on,
    // whether the walk succeeds, fails or is stopped. What it throws is dropped. The archive is
    // handed over read-only, as the work runs beside the walk and may only look.
    std::function<std::function<void()>(const TZipArchive &Sender)> OnDirectoryRead;

    // ---- Stopping long work
    // Asks the operation that runs to stop: it ends with EOperationStopped at its next progress
    // event, right after that event's handler. Only a lock-free flag is set, so an event handler
    // or a signal handler may call it. The request stands until an operation stops on it or
    // ClearStop takes it back (the window does so when a command starts).
    void RequestStop() noexcept { FStopRequested.store(true, std::memory_order_relaxed); }
    bool StopRequested() const noexcept { return FStopRequested.load(std::memory_order_relaxed); }
    void ClearStop() noexcept { FStopRequested.store(false, std::memory_order_relaxed); }

    // ---- Two programs, one archive
    // Every change of an archive file holds an exclusive advisory lock (flock) on it while it
    // writes. A change that finds the lock held waits, polling every 25 ms, and fails with
    // ecArchiveBusy (the archive as it was) once another program has held it for LockWait
    // milliseconds (10 s at first; 0 tries once). Under the lock, a file that is not the one
    // this archive read (another file at its name, or written since) is read again first,
    // with a zcOpened change, and the change applies to what it holds now.
    int LockWait() const { return FLockWait; }
    void SetLockWait(int Milliseconds) { FLockWait = Milliseconds < 0 ? 0 : Milliseconds; }
    // Raised at every poll while a change waits for the lock, with the milliseconds waited so
    // far; a stop request ends the wait with EOperationStopped.
    std::function<void(TZipArchive *Sender, int Waited)> OnArchiveBusy;

    // ---- Passwords
    // Every later addition is encrypted with Password (AES-256 unless Kind says ZipCrypto),
    // until ClearPassword or Close. The password is also tried first when reading.
    void SetPassword(const TPassword &Password, TEncryptionKind Kind = ekAes);
    void ClearPassword();
    // How additions are encrypted now: ekNone without a password.
    TEncryptionKind AddEncryption() const { return FAddEncryption; }

    TZipEntries &Entries() { return *FEntries; }
    const TZipEntries &Entries() const { return *FEntries; }
    bool HasDamagedEntries() const { return FHasDamagedEntries; }

    void Open(const std::string &FileName);
    // Open, with the directory read while no other program's change of the file runs (waiting
    // for one as a change waits): what an edit that follows must start from.
    void OpenBetweenChanges(const std::string &FileName);
    void OpenFile(const std::string &FileName);
    void OpenStream(std::unique_ptr<TStream> Stream);
    void Close();

    static std::string EntryFileName(const std::string &ArchiveName)
    {
        return ::EntryFileName(ArchiveName);
    }
    static std::string EntryFilePath(const std::string &ArchiveName)
    {
        return ::EntryFilePath(ArchiveName);
    }
    static std::string NewTempFileName();

    // Read-only views of the internal state, for the later writers and for tests.
    TStream *ArchiveStream() const { return FArchiveStream.get(); }
    const TCentralDirectoryEnd &EndRecord() const { return FEndRecord; }
    std::int64_t EndRecordPos() const { return FEndRecordPos; }
    std::int64_t CommentPos() const { return FCommentPos; }
    // The real entry count and central directory offset (from the ZIP64 end record when the
    // end record's fields are saturated).
    std::uint64_t CentralDirectoryCount() const { return FCentralCount; }
    std::uint64_t CentralDirectoryOffset() const { return FCentralOffset; }
    bool IsZip64() const { return FZip64; }
    bool InBatch() const;

    // ---- Extraction
    void ExtractToFile(TZipEntry &Entry, const std::string &FileName);
    void ExtractAll(const std::string &TargetFolder);

    // ---- Adding, removing, renaming and folders (forward to the collection)
    bool AddFilesAndFolders(const TStringList &List, const std::string &BaseFolder, bool Recursive);
    void Remove(std::vector<int> &IndexList);
    void Rename(const std::string &OldName, const std::string &NewName);
    void CreateFolder(const std::string &FolderName, const TDateTime &Date);
    void RenameFolder(const std::string &OldFolder, const std::string &NewFolder);
    void RenameMultiple(const TStringList &Names, const TStringList &NewNames);

    // ---- Saving, rebuilding and repairing
    void SaveToStream(TStream &Dest);
    void WriteLocalRecords(TStream &Dest);
    void WriteCentralDirectory(TStream &Dest);
    void WriteEndRecord(TStream &Dest);
    void Rebuild();
    void RepairToStream(TStream &Dest);
    // The entries the last repair left out, in archive order, with the reason for each.
    const std::vector<TDroppedEntry> &DroppedEntries() const { return FDropped; }
    static void CreateZip(TStream &Dest);
    // Creates FileName as an empty archive when nothing stands at that name; the archive appears
    // there whole at once. False when the name is taken (another program may have created the
    // archive meanwhile: it is left as it is).
    static bool CreateZipFile(const std::string &FileName);
    void SetComment(const TStringList &Value);
    // Builds the archive that Writer produces aside and installs it in place of the open one.
    void ReplaceArchive(const std::function<void(TStream &Target)> &Writer);
    const std::vector<std::uint64_t> &RebuildOffsets() const { return FRebuildOffsets; }
    const TCentralDirectoryEnd &RebuildEnd() const { return FRebuildEnd; }

    // ---- Undo and redo
    // With the history on (off at first), every change of an archive file is kept so that it can
    // be taken back and made again while the archive stays open: a rewrite keeps the file it
    // replaced (a hard link, hidden beside the archive), a change in place the bytes it replaced
    // and those it wrote. Undo and Redo are changes like any other: locked, and at every moment
    // one complete archive stands under the name. The history holds the last HistoryLimit
    // changes; it ends at Close, when the history is turned off, and when another program has
    // written the archive (HistoryLoss() hlChangedOnDisk). A change whose earlier state cannot
    // be kept still runs and ends the history (hlCannotKeep). OnHistoryChange is raised whenever
    // what CanUndo, CanRedo or the labels say may have changed (Lost: the history ended without
    // being asked to); OnZipChange raises zcUndone and zcRedone when an undo or a redo has
    // changed the entries.
    std::function<void(TZipArchive *Sender, bool Lost)> OnHistoryChange;
    bool HistoryEnabled() const;
    void SetHistoryEnabled(bool Value);
    std::size_t HistoryLimit() const;
    void SetHistoryLimit(std::size_t Value);
    // False when the archive's folder cannot keep what an undo needs (no hard links there): the
    // caller may say so before a change runs.
    bool HistoryAvailable() const;
    bool CanUndo() const;
    bool CanRedo() const;
    // What the next undo or redo takes back or makes again.
    TUndoLabel UndoLabel() const;
    TUndoLabel RedoLabel() const;
    // The label the next change is kept under; without one the change is named after the event
    // it raises (zcAdded an ukAdd of the entries it added, ...).
    void LabelNextChange(const TUndoLabel &Label);
    void Undo();
    void Redo();
    void ClearHistory();
    THistoryLoss HistoryLoss() const;

protected:
    virtual void DoChange(TZipArchive *Sender, int ChangeType);

    // Every progress event passes here: Event's handler runs (when there is one), then a stop
    // request ends the operation with EOperationStopped.
    template <typename TEvent, typename... TArgs> void Progress(const TEvent &Event, TArgs... Args)
    {
        if (Event)
            CallHandler(Event, this, Args...);
        CheckStop();
    }
    // Raises EOperationStopped when a stop was requested, and takes the request back.
    void CheckStop();
    // Reads the entries again from the archive stream, without progress events and where a stop
    // cannot cut in: after a rewrite replaced the file, and after one that failed left the old
    // file in place while the entries in memory had already changed (AfterFailure: its errors
    // are swallowed, the failure being reported is the one that counts).
    void Reread(bool AfterFailure = false);

    // ---- Extraction and saving internals
    void DecompressProgress(std::int64_t Current);
    // Copies the entry's local record (header, name, extra field, data) to Dest in blocks.
    void CopyLocalRecord(TZipEntry &Entry, TStream &Dest);
    std::int64_t VerbatimLength(const TZipEntry &Entry, std::int64_t StreamSize);
    void WriteCentralRecord(const TZipEntry &Entry, std::uint64_t Offset, TStream &Dest);
    // The stored comment bytes, as far as the stream holds them.
    std::string StoredComment();
    // The entry as repair keeps it, or null with the reason; Used: the stored bytes its test took.
    std::unique_ptr<TZipEntry> SoundRecord(TZipEntry &Entry, TRepairDrop &Reason,
                                           std::int64_t &Used);
    TCentralDirectoryFile WriteRepairedRecord(TZipEntry &Sound, std::int64_t Used, TStream &Dest);
    // Whether an encrypted entry's stored bytes, which repair cannot test, can be carried over:
    // they end at or before Next (where the next record stands; true for another entry's local
    // header) and its records agree on them; Reason says why not.
    bool EncryptedBytesPlaced(TZipEntry &Sound, std::pair<std::uint64_t, bool> Next,
                              TRepairDrop &Reason);
    bool EndRecordInStream();
    // The span of a change (TChangeScope): the outermost takes the lock and reads the archive
    // again when its file changed (true then); EndChange notes what the file is now and lets
    // the lock go.
    bool BeginChange();
    // Waits, as long as a change may, for Lock on the file at Path; false when the file cannot
    // be locked (errno says why).
    bool WaitForLock(TArchiveLock &Lock, const std::string &Path);
    void EndChange(bool Failed = false) noexcept;
    void ReloadChanged(const std::string &Path);
    // The history's part of a change: what the archive is before it, the old file a rewrite
    // replaces (KeepReplaced, right before the rename; true when it was kept: Hold, the handle
    // that holds the new file, then goes to the lock), and the step recorded at its end.
    void StartUndoStep();
    bool KeepReplaced(const std::string &Path);
    void AdoptKeptLock(int Hold);
    int FinishUndoStep(bool Failed) noexcept;
    void StepHistory(bool Back);
    void ApplyTail(TUndoStep &Step, bool Back);
    void SwapKept(TUndoStep &Step);
    void LoseHistory(THistoryLoss Loss);
    void NotifyHistory(bool Lost);
    // Runs Body as one batch, and raises ChangeType once when it ends, also when it fails.
    void RunBatch(int ChangeType, const std::function<void()> &Body);
    // The entries changed: the names are listed again, and ChangeType is raised unless a batch
    // raises it at its end.
    void Changed(int ChangeType);

private:
    friend class TZipEntries;
    friend class TZipEntry;
    friend class TChangeScope;

    std::string FFileName;
    bool FIsZipFile = false;
    TZipSaveMethod FSaveMethod = FastSave;
    bool FStoreRelativePath = true;
    bool FStoreFolders = true;
    TZipCompressionType FCompressionType = ctMaximum;
    bool FUseTempFiles = false;
    TOverwriteAction FOverwriteAction = oaSkip;
    bool FReadOnly = false;
    bool FApplyAtributes = true;
    bool FCheckHeadersOnOpen = true;
    std::string FNamesCodePage = kAutoCodePage;

    std::unique_ptr<TZipEntries> FEntries;
    bool FHasDamagedEntries = false;
    std::unique_ptr<TStream> FArchiveStream;
    TCentralDirectoryEnd FEndRecord;
    std::int64_t FEndRecordPos = 0;
    std::int64_t FCommentPos = 0;
    std::uint64_t FCentralCount = 0;
    std::uint64_t FCentralOffset = 0;
    std::uint64_t FCentralSize = 0;
    bool FZip64 = false;
    TStringList FCommentLines;
    TStringList FFileNames;
    bool FNamesStale = true;
    std::int64_t FProgressTotal = 0;
    TCentralDirectoryEnd FRebuildEnd;
    std::vector<std::uint64_t> FRebuildOffsets;

    // ---- Saving state: the real values behind RebuildEnd's 16- and 32-bit fields.
    std::uint64_t FRebuildCount = 0;
    std::uint64_t FRebuildCentralOffset = 0;
    std::uint64_t FRebuildCentralSize = 0;
    std::vector<TDroppedEntry> FDropped;

    // ---- Writing state: batches, the central directory a batch of additions keeps back, the
    // deflater and the name index.
    std::unique_ptr<TZipWriteState> FWrite;

    // ---- Passwords: the last one that opened an entry, and the one additions are encrypted
    // with. Both are wiped when the archive closes.
    TPassword FReadPassword;
    TPassword FAddPassword;
    TEncryptionKind FAddEncryption = ekNone;

    // ---- The lock a change holds, what the file was when this archive last read or wrote it,
    // and how deep the changes under way nest.
    TArchiveLock FLock;
    TFileStamp FReadStamp;
    int FChangeDepth = 0;
    int FLockWait = 10000;

    // ---- Stopping: the request, and how many rereads hold it off.
    std::atomic<bool> FStopRequested{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
    int FStopHeld = 0;

    // ---- The undo history (Undo.cpp).
    std::unique_ptr<TUndoHistory> FUndo;
};
