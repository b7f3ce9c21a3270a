// The engine's one header for its callers (the window, the views, the command line, the fuzz
// target): the archive TZipArchive with its entry collection TZipEntries of TZipEntry items, their
// events and errors, and what these name: records, names and code pages, methods, passwords.
#pragma once

#include "engine/codecs/Crypto.h"
#include "engine/format/CodePages.h"
#include "engine/format/Methods.h"
#include "engine/format/Names.h"
#include "engine/format/Records.h"
#include "engine/io/Streams.h"
#include "engine/runtime/EntryMemory.h"
#include "engine/runtime/ScopeExit.h"
#include "engine/runtime/VectorState.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class TZipArchive;
class TZipEntries;
struct TZipWriteState;

struct EListError : std::out_of_range
{
    using std::out_of_range::out_of_range;
};

using TStringList = std::vector<std::string>;

// Splits text into lines at CR, LF or CR LF; a final line break adds no empty line.
TStringList SplitLines(const std::string &Text);

// ---- Extraction safety
// True when a local path has a ".." segment (either separator counts).
bool HasParentSegment(const std::string &LocalPath);
// Raised at the end of an extraction that left out entries whose names would lead outside the
// target folder; the message names them.
struct EUnsafeNameError : EZipError
{
    using EZipError::EZipError;
};

// Raised when an encrypted entry is left out because no password for it was given; an
// extraction goes on with the other entries and raises it at its end, naming those left out.
struct EPasswordSkipped : EZipError
{
    explicit EPasswordSkipped(std::vector<std::string> Skipped);
    std::vector<std::string> Names;
};

// Raised at a progress event once a stop was requested (TZipArchive::RequestStop): the
// operation running ends through its usual failure paths.
struct EOperationStopped : EZipError
{
    EOperationStopped()
        : EZipError("Operazione interrotta")
    {}
};

// What testing an entry found: sound, damaged, or not verified (an encrypted entry whose
// password was not given).
enum TTestResult : std::uint8_t { trSound, trDamaged, trNotVerified };
// The test's line for Count entries not verified, shared by the test window and the command line.
inline std::string UnverifiedText(int Count)
{
    return Count == 1 ? "1 file non verificato: password non fornita."
                      : std::to_string(Count) + " file non verificati: password non fornita.";
}

class TZipEntry
{
public:
    explicit TZipEntry(TZipEntries *Collection);
    // Entries come out of blocks of their own (EntryMemory.h).
    static void *operator new(std::size_t Size) { return NewEntryMemory(Size); }
    static void operator delete(void *Memory) noexcept { FreeEntryMemory(Memory); }
    friend class TZipEntries;
    friend class TZipArchive;

    TZipEntries *Collection() const { return FCollection; }
    int Index() const;

    TCentralDirectoryFile CentralRecord;
    TLocalHeader LocalRecord;

    const std::string &ArchiveName() const { return CentralRecord.FileName; }
    // The stored name and comment as text, decoded under the archive's code page for names.
    std::string Name() const;
    // ToArchiveName(Name()): the stored bytes themselves when they are a plain ASCII name, else
    // the decoded name held in Scratch. Valid while the entry and Scratch are unchanged.
    std::string_view ArchiveFormName(std::string &Scratch) const;
    std::string CommentText() const;
    // Name() in local form: the folder part and the file-name part joined.
    std::string LocalName() const;
    const TDateTime &DateTime() const { return FDateTime; }
    // Sizes and the local header offset with ZIP64 values resolved.
    std::uint64_t UncompressedSize() const { return FUncompressedSize; }
    std::uint64_t CompressedSize() const { return FCompressedSize; }
    std::uint64_t LocalHeaderOffset() const { return FLocalHeaderOffset; }
    std::uint32_t CRC() const { return CentralRecord.Crc32; }
    const std::string &EntryComment() const { return CentralRecord.FileComment; }
    std::uint32_t Attributes() const { return CentralRecord.ExternalFileAttributes; }
    bool Encrypted() const { return FEncrypted; }
    bool FolderEntry() const { return FFolderEntry; }
    // Its local record starts inside another entry's: damaged, never extracted.
    bool Overlaps() const { return FOverlaps; }
    TZipCompressionType Compression() const { return FCompression; }

    std::int64_t LocalEntrySize() const;
    std::int64_t CentralEntrySize() const;

    // Derives the date, flags, compression type and the resolved sizes from CentralRecord;
    // false when the DOS date-time does not decode.
    bool DeriveFromCentralRecord();

    // ---- Extraction and testing (forward to the collection)
    void ExtractToFile(const std::string &FileName);
    void ExtractToStream(TStream &Target);
    bool Test();
    // Test with its three answers; Ask: whether a missing password is asked for.
    TTestResult Verify(bool Ask = true);
    std::int64_t GetCompressedData(TStream &Target);

    // ---- Renaming (forwards to the collection)
    void Rename(const std::string &NewName);

private:
    TZipEntries *FCollection;
    TDateTime FDateTime;
    std::uint64_t FUncompressedSize = 0;
    std::uint64_t FCompressedSize = 0;
    std::uint64_t FLocalHeaderOffset = 0;
    bool FEncrypted = false;
    bool FFolderEntry = false;
    bool FOverlaps = false;
    bool FLocalRead = false;          // its header was read after an open from the directory
    bool FCentralSizeDecides = false; // the repair tests the central record's size alone
    TZipCompressionType FCompression = ctUnknown;
};

class TZipEntries
{
public:
    explicit TZipEntries(TZipArchive *Parent);

    TZipArchive *Parent() const { return FParent; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TZipEntry *Items(int Index) const;
    TZipEntry *operator[](int Index) const { return Items(Index); }
    TZipEntry *Add();
    void Clear();
    void Delete(int Index);
    int IndexOf(const std::string &Name) const;
    bool ParseResult() const { return FParseResult; }
    // How many parses have begun: what was read of the entries during one parse belongs to
    // them only while no other has begun.
    std::uint64_t ParseCount() const { return FParseCount; }

    static std::uint32_t CRC32OfString(const std::string &Bytes);
    static std::uint32_t CRC32OfStream(TStream &Stream);

    // Opening: the caller's work beside the walk of the local headers is asked for.
    void ParseZip(TStream &Stream, bool Opening = false);
    bool FindEndRecord(TStream &Stream);
    bool ReadCentralDirectory(TStream &Stream);
    void CheckLocalHeaders(TStream &Stream);
    bool ScanLocalHeaders(TStream &Stream);
    // LeftOut: the entries (by index) whose spans count for nothing, as repair leaves them out.
    bool MarkOverlaps(std::int64_t StreamSize, const std::vector<bool> *LeftOut = nullptr);
    // One step of MarkOverlaps, for entries taken in the order of their local headers: Reached
    // is where the spans so far end, Any whether an entry was marked.
    static void MarkInOrder(TZipEntry &Entry, std::int64_t StreamSize, std::uint64_t &Reached,
                            bool &Any);
    // After an open that left the local headers unread: reads the entry's header now (its
    // damage counts as if the open had found it), or every header, with the overlap checks of
    // a full open. Nothing happens for headers already read.
    void RequireLocalHeader(TZipEntry &Entry);
    void RequireLocalHeaders();
    // An entry made of a local header alone (the header scan, the repair); null when its date
    // does not decode.
    std::unique_ptr<TZipEntry> EntryFromLocal(const TLocalFile &Local, std::uint64_t Offset);

    // ---- Extraction and testing
    void ExtractToStream(TZipEntry &Entry, TStream &Target);
    void ExtractToFile(TZipEntry &Entry, const std::string &FileName);
    // Writes Entry at FileName: a folder, a file, or a symbolic link whose target must stay
    // inside Root (the folder of FileName when empty).
    void WriteEntryFile(TZipEntry &Entry, const std::string &FileName,
                        const std::string &Root = {});
    void ExtractAll(const std::string &TargetFolder);
    // ExtractAll over the entries at Indexes only (in the order given).
    void ExtractEntries(const std::vector<int> &Indexes, const std::string &TargetFolder);
    // ExtractEntries with a local name of the caller's for each entry (index, name), placed
    // below TargetFolder; a name that would lead outside it is refused as there.
    void ExtractEntriesAs(const std::vector<std::pair<int, std::string>> &Targets,
                          const std::string &TargetFolder);
    std::int64_t GetCompressedData(TZipEntry &Entry, TStream &Target);
    bool Test(TZipEntry &Entry);
    // The test is the whole check: no local header, stored bytes short of the size, or a
    // deflate stream that does not end exactly at the size, and the entry is damaged. Used, when
    // given, receives how many of the stored bytes the data took (a deflate stream up to its
    // end), the span a repaired copy carries over.
    TTestResult Verify(TZipEntry &Entry, bool Ask, std::int64_t *Used = nullptr);
    // Tests the entries at Indexes, each as Verify(Entry, Ask) would, and hands each result to
    // Done in the order given, on the caller's thread, with the progress events and stop checks
    // Verify raises for it. The small entries' data are read in large blocks and checked on the
    // worker threads ahead of their turn (a bounded amount at a time); encrypted, large and
    // unusual entries go through Verify itself. An error Verify lets out counts as damage, a
    // stop ends the run with EOperationStopped; Done returns false to end it there. Done must
    // not change the archive.
    void VerifyEntries(const std::vector<int> &Indexes, bool Ask,
                       const std::function<bool(int Index, TTestResult Result)> &Done);

    // ---- Adding, removing and renaming entries
    TZipEntry *AddStream(const std::string &ArchiveName, std::uint16_t Attributes, TStream &Stream,
                         const TDateTime &Date);
    bool AddFolderChain(const std::string &Name, std::uint16_t Attributes, const TDateTime &Date);
    bool AddFolderChain(const std::string &Name);
    void Remove(int Index);
    // Sorts IndexList ascending in place when it holds more than one index.
    void Remove(std::vector<int> &IndexList);
    void Rename(TZipEntry *Item, const std::string &NewName);
    void Rename(int Index, const std::string &NewName);
    void Rename(const std::string &OldName, const std::string &NewName);
    void CreateFolder(const std::string &FolderName, const TDateTime &Date);
    void RenameFolder(const std::string &OldFolder, const std::string &NewFolder);
    void RenameMultiple(const TStringList &Names, const TStringList &NewNames);

    // ---- Adding files and folders from disk
    TZipEntry *AddFileAs(const std::string &FileName, const std::string &ArchiveName);
    TZipEntry *AddFile(const std::string &FileName);
    bool AddFiles(const TStringList &FileNames);
    bool AddFolder(const std::string &Folder, const std::string &BaseFolder, bool Recursive,
                   const std::string &Mask);
    bool AddFilesAndFolders(const TStringList &List, const std::string &BaseFolder, bool Recursive);
    static std::string RelativeName(const std::string &Path, const std::string &BaseFolder);
    // Runs Adds (AddFileAs, AddFolderChain, ...) as one batch of additions: the central
    // directory is written once at its end, also when Adds throws, and one change is reported.
    // Files: the files Adds will add with AddFileAs, in that order, to compress them ahead on
    // other threads (a file not named there is compressed when it is added).
    void AddBatch(const std::function<void()> &Adds, const TStringList &Files = {});

    // ---- Folders
    // An entry belongs to a folder by its exact local name: names are case-sensitive here, so
    // "Docs/" and "docs/" are two folders.
    // The indexes, ascending, of the entries under Folder ("docs/sub/"), its own entry included.
    std::vector<int> EntriesUnder(const std::string &Folder) const;
    // Extracts into TargetFolder the entries at Files, each under its file name alone, and the
    // entries under each of Folders, each under its name from that folder's own name on (the
    // entries under "docs/sub/" come out in "sub/"). As ExtractAll does, an entry whose name
    // would lead outside TargetFolder is left out, and the refused ones are named in one error
    // at the end.
    void ExtractSelection(const std::vector<int> &Files, const TStringList &Folders,
                          const std::string &TargetFolder);

private:
    friend class TZipArchive;
    friend class TZipEntry;
    friend struct TZipWriteState;
    TZipArchive *FParent;
    std::vector<std::unique_ptr<TZipEntry>> FItems;
    std::uint64_t FParseCount = 0;
    bool FParseResult = false;
    // The file-creation mask while an extraction runs (read once for all its files).
    std::optional<std::uint32_t> FExtractUmask;
    // Local headers left unread by the open; a bad one met since, which makes the next parse
    // read them all; the changes a batch of additions makes before it decides whether to keep
    // its central directory back.
    bool FHeadersPending = false;
    bool FSawBadHeader = false;
    int FDeferAfter = 0;
    // Where the last central record read ends, and the highest local header offset in them.
    std::uint64_t FDirectoryEnd = 0;
    std::uint64_t FLastLocalOffset = 0;
    // The mode (type bits included) and modification time of what an add from disk is reading,
    // for the new entry's records; zero when the data come from elsewhere.
    std::uint32_t FAddMode = 0;
    std::int64_t FAddModified = 0;

    // ---- Extraction internals
    // drNoData: no local header at the recorded offset.
    enum TDecodeResult { drComplete, drNoData, drShort };
    // Passes the entry's uncompressed bytes to Sink block by block.
    // An encrypted entry's password is asked for when Ask; without one it raises
    // EPasswordSkipped. Used: as for Verify.
    TDecodeResult DecodeEntry(TZipEntry &Entry,
                              const std::function<void(const unsigned char *, std::size_t)> &Sink,
                              bool Ask = true, std::int64_t *Used = nullptr);
    // The decode loop over Length stored bytes of Method at DataStart in Stream; with Used, the
    // whole check of Verify, and Used receives how many of them the data took.
    TDecodeResult DecodeData(std::uint16_t Method, TStream &Stream, std::int64_t DataStart,
                             std::int64_t Length, std::int64_t Total,
                             const std::function<void(const unsigned char *, std::size_t)> &Sink,
                             std::int64_t *Used = nullptr);
    // Where the entry's stored data start and how many bytes of them extraction reads;
    // false when no local header starts at the recorded offset.
    bool LocateData(TZipEntry &Entry, std::int64_t &DataStart, std::int64_t &Length);
    void WriteEntryData(TZipEntry &Entry, const std::string &FileName);
    // The file-creation mask: the one read when the extraction began, else the process's now.
    std::uint32_t ExtractUmask() const;
    void WriteEntryLink(TZipEntry &Entry, const std::string &FileName, const std::string &Root);
    // The encryption of an entry, from its headers.
    TEntryCipher CipherOf(TZipEntry &Entry);
    // Gives Reader a password that passes its check: the last good one, else what OnPassword
    // gives when Ask (asked again, naming the entry, while the check fails). False when the
    // user cancels or no password can be asked for.
    bool Unlock(TZipEntry &Entry, TDecryptingReader &Reader, bool Ask);
    // Asks for the password of an encrypted entry before its file is created; raises
    // EPasswordSkipped when none is given.
    void RequirePassword(TZipEntry &Entry);

    // ---- Adding and removing internals
    struct TNewData;
    TZipEntry *AddStreamFastSave(const std::string &ArchiveName, std::uint16_t Attributes,
                                 TStream &Stream, const TDateTime &Date);
    TZipEntry *AddStreamRebuildAll(const std::string &ArchiveName, std::uint16_t Attributes,
                                   TStream &Stream, const TDateTime &Date);
    class TAddBatch;
    // The name a new entry is stored under; an entry of that name goes. WriteRemoval false: it
    // only leaves Entries, and the caller's rewrite leaves it out of the file.
    std::string PrepareName(const std::string &ArchiveName, bool WriteRemoval = true);
    int FindName(const std::string &Name);
    // The new entry, with the bytes of its local header in Header.
    std::unique_ptr<TZipEntry> NewEntry(const std::string &Name, std::uint16_t Attributes,
                                        const TNewData &Data, std::uint64_t Offset,
                                        std::string &Header);
    void WriteAddedRecord(const std::string &Header, const TNewData &Data, std::string &Tail,
                          std::size_t OldCentral, const std::string &Comment);
    void WriteDeferredRecord(const std::string &Header, const TNewData &Data);
    void TakeData(TNewData &Data, TStream &Stream);
    // A batch from disk: with threads to spare, Plan runs first with every AddFileAs only
    // noting its file (nothing is added); then the files noted are compressed ahead while Walk
    // runs and adds them.
    void WalkAhead(const std::function<void()> &Plan, const std::function<void()> &Walk);
    void CompressAhead();
    std::unique_ptr<TNewData> TakeAhead(const std::string &FileName);
    static std::uint64_t DataLength(const TNewData &Data);
    static void WriteData(const TNewData &Data, TStream &Target);
    // The central records of the first Count entries, with room behind them for an end block;
    // LastAt, when given, learns where the last of them begins.
    std::string CentralBlock(std::size_t Count, std::size_t *LastAt = nullptr);
    std::string EndBlock(std::uint64_t At, std::uint64_t Count, std::uint64_t CentralOffset,
                         std::uint64_t CentralSize, const std::string &Comment,
                         TCentralDirectoryEnd &End) const;
    // Each entry's local header now starts at Offsets[its index].
    void MoveLocalHeaders(const std::vector<std::uint64_t> &Offsets);
    // Takes End, written with its comment up to WrittenTo, as the archive's end record.
    void AdoptEnd(const TCentralDirectoryEnd &End, std::uint64_t Count, std::uint64_t CentralOffset,
                  std::uint64_t WrittenTo);
    void FinishPendingCentral();
    // The central directory read by the open can stand for the archive on its own: no record
    // damaged, the records filling exactly its stated size in front of the end records, every
    // local header offset in front of it.
    bool CentralSound() const;
    // Whole local headers already read, by their offset.
    using TReadHeaders = std::unordered_map<std::uint64_t, const TZipEntry *>;
    void ReadLocalRecord(TStream &Stream, TZipEntry &Entry, TReadHeaders *Read);
    void ReadPendingHeader(TZipEntry &Entry, TReadHeaders *Read);
    void ChooseDeferral();
    void BeginAddBatch();
    void EndAddBatch();
    void RemoveBatch(std::vector<int> &IndexList);
    void RebuildRenamed();
    void RewriteArchive();
    bool CutInPlace(std::uint64_t Offset, std::int64_t Length, bool HadHeader);
    void AddFolderItems(const std::string &Folder, const std::string &BaseFolder, bool Recursive,
                        const std::string &Mask,
                        std::vector<std::pair<std::uint64_t, std::uint64_t>> &Walk);
};

// Why a repair left an entry out.
// The last three are for encrypted entries, which cannot be tested without their password:
// their stored bytes run past the end of the file or into the central directory, or their two
// records disagree on what the bytes are.
enum TRepairDrop : std::uint8_t {
    rdNoLocalHeader,
    rdDataDamaged,
    rdOverlaps,
    rdPastEnd,
    rdIntoDirectory,
    rdRecordsDisagree
};
struct TDroppedEntry
{
    std::string Name;
    TRepairDrop Reason;
};
const char *RepairDropText(TRepairDrop Reason); // for the command line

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
    void SetIsZipFile(bool) {}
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
    void SetFileNames(const TStringList &) {}
    bool UseTempFiles() const { return FUseTempFiles; }
    void SetUseTempFiles(bool Value) { FUseTempFiles = Value; }
    TOverwriteAction OverwriteAction() const { return FOverwriteAction; }
    void SetOverwriteAction(TOverwriteAction Value) { FOverwriteAction = Value; }
    std::string ComponentVersion() const { return "2.0"; }
    void SetComponentVersion(const std::string &) {}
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
    // whether the walk succeeds, fails or is stopped. What it throws is dropped.
    std::function<std::function<void()>(TZipArchive *Sender)> OnDirectoryRead;

    // ---- Stopping long work
    // Asks the operation that runs to stop: it ends with EOperationStopped at its next progress
    // event, right after that event's handler. Only a lock-free flag is set, so an event handler
    // or a signal handler may call it. The request stands until an operation stops on it or
    // ClearStop takes it back (the window does so when a command starts).
    void RequestStop() noexcept { FStopRequested.store(true, std::memory_order_relaxed); }
    bool StopRequested() const noexcept { return FStopRequested.load(std::memory_order_relaxed); }
    void ClearStop() noexcept { FStopRequested.store(false, std::memory_order_relaxed); }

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
    void SetComment(const TStringList &Value);
    // Builds the archive that Writer produces aside and installs it in place of the open one.
    void ReplaceArchive(const std::function<void(TStream &Target)> &Writer);
    const std::vector<std::uint64_t> &RebuildOffsets() const { return FRebuildOffsets; }
    const TCentralDirectoryEnd &RebuildEnd() const { return FRebuildEnd; }

protected:
    virtual void DoChange(TZipArchive *Sender, int ChangeType);

    // Every progress event passes here: Event's handler runs (when there is one), then a stop
    // request ends the operation with EOperationStopped.
    template <typename TEvent, typename... TArgs> void Progress(const TEvent &Event, TArgs... Args)
    {
        if (Event) {
            Event(this, Args...);
            ClearUpperVectorState();
        }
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
    // Runs Body as one batch, and raises ChangeType once when it ends, also when it fails.
    void RunBatch(int ChangeType, const std::function<void()> &Body);
    // The entries changed: the names are listed again, and ChangeType is raised unless a batch
    // raises it at its end.
    void Changed(int ChangeType);

private:
    friend class TZipEntries;
    friend class TZipEntry;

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

    // ---- Stopping: the request, and how many rereads hold it off.
    std::atomic<bool> FStopRequested{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
    int FStopHeld = 0;
};
