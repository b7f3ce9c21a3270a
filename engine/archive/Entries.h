// The entries of an archive, and the operations that work entry by entry: reading the
// directory, extracting, testing, adding, removing, renaming and folders.
#pragma once

#include "engine/archive/Entry.h"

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
    // Where a walk over the entries in the order of their local headers stands: where the spans
    // so far end, the entry whose span ends there, and whether an entry was marked.
    struct TSpanWalk
    {
        std::uint64_t Reached = 0;
        TZipEntry *Holder = nullptr;
        bool Any = false;
    };
    // One step of MarkOverlaps. Stream, when given, is read for what shows where the data of
    // the entry before end.
    static void MarkInOrder(TZipEntry &Entry, TStream *Stream, std::int64_t StreamSize,
                            TSpanWalk &Walk);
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
    // WriteEntryFile for a file that must leave what stands at FileName alone: it is written
    // under the first free numbered name in the same folder ("a (2).txt"), never over anything,
    // and that name is returned. A folder entry is written as WriteEntryFile writes it.
    std::string WriteEntryFileBeside(TZipEntry &Entry, const std::string &FileName,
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
    // end), the span a repaired copy carries over. Fault, when given, receives why a damaged
    // entry is damaged (its code names the entry: ecCrcMismatch, ecDataShort, ecDataOverlap...).
    TTestResult Verify(TZipEntry &Entry, bool Ask, std::int64_t *Used = nullptr,
                       TErrorInfo *Fault = nullptr);
    // Tests the entries at Indexes, each as Verify(Entry, Ask) would, and hands each result to
    // Done in the order given, on the caller's thread, with the progress events and stop checks
    // Verify raises for it. The small entries' data are read in large blocks and checked on the
    // worker threads ahead of their turn (a bounded amount at a time); encrypted, large and
    // unusual entries go through Verify itself. An error Verify lets out counts as damage, a
    // stop ends the run with EOperationStopped; Done returns false to end it there. Done must
    // not change the archive. The second form also hands Done why a damaged entry is damaged,
    // as Verify's Fault.
    void VerifyEntries(const std::vector<int> &Indexes, bool Ask,
                       const std::function<bool(int Index, TTestResult Result)> &Done);
    void VerifyEntries(
        const std::vector<int> &Indexes, bool Ask,
        const std::function<bool(int Index, TTestResult Result, const TErrorInfo &Fault)> &Done);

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
    // Puts FileName, a copy of an entry changed by another program, back in place of the entry
    // named ArchiveName, encrypted as that entry is: with the same method (AES or ZipCrypto)
    // and the password that opens it, the last good one or else the one OnPassword gives (asked
    // again while it fails the entry's check). Without one it raises EPasswordSkipped and the
    // archive stays as it is. When no entry has that name any more, FileName is added as
    // AddFileAs adds it.
    TZipEntry *WriteBackFile(const std::string &FileName, const std::string &ArchiveName);
    bool AddFiles(const TStringList &FileNames);
    bool AddFolder(const std::string &Folder, const std::string &BaseFolder, bool Recursive,
                   const std::string &Mask);
    bool AddFilesAndFolders(const TStringList &List, const std::string &BaseFolder, bool Recursive);
    // Adds the files and folder trees Paths names into the archive folder Folder ("" or a name
    // ending in '/'), each under its own name with everything it holds, as one batch: what a
    // drop of files on a folder of the archive adds. Every name is decided before anything is
    // written: a file name the archive holds already, or one that two of the items would share,
    // fails with ecNameExists and adds nothing. Step, when given, is told after each item added
    // how many are done and how many there are.
    void AddTreesInto(const TStringList &Paths, const std::string &Folder,
                      const std::function<void(std::size_t Done, std::size_t Total)> &Step = {});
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
    // The end record found names another disk than this one: a file opened so is refused.
    bool FOtherDisk = false;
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
    // The decode loop over Length stored bytes of Method (with the entry's Flags) at DataStart in
    // Stream; with Used, the whole check of Verify, and Used receives how many of them the data
    // took. Methods other than stored and deflate get the whole check in every reading.
    TDecodeResult DecodeData(std::uint16_t Method, std::uint16_t Flags, TStream &Stream,
                             std::int64_t DataStart, std::int64_t Length, std::int64_t Total,
                             const std::function<void(const unsigned char *, std::size_t)> &Sink,
                             std::int64_t *Used = nullptr);
    // Where the entry's stored data start and how many bytes of them extraction reads;
    // false when no local header starts at the recorded offset.
    bool LocateData(TZipEntry &Entry, std::int64_t &DataStart, std::int64_t &Length);
    // Verify's check of the data against the central record.
    TTestResult VerifyData(TZipEntry &Entry, bool Ask, std::int64_t *Used, TErrorInfo &Fault);
    // Beside: the file goes to a free numbered name beside FileName (WriteEntryFileBeside);
    // returns the name written.
    std::string WriteEntryData(TZipEntry &Entry, const std::string &FileName, bool Beside = false);
    // The file-creation mask: the one read when the extraction began, else the process's now.
    std::uint32_t ExtractUmask() const;
    std::string WriteEntryLink(TZipEntry &Entry, const std::string &FileName,
                               const std::string &Root, bool Beside = false);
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
    // What an add from disk adds, read from the disk in one walk before anything is added: the
    // files (regular ones and links) with their archive names and the folders' entries, in the
    // order they are added, each with what the walk's stat told of it.
    struct TDiskStep;
    class TDiskPlan;
    class TDiskWalk;
    // The files, each to be added under its own name.
    void PlanFiles(const TStringList &Files, TDiskPlan &Plan) const;
    void AddPlan(const TDiskPlan &Plan,
                 const std::function<void(std::size_t Done, std::size_t Total)> &Step = {});
    TZipEntry *AddPlannedFile(const TDiskStep &Step, const std::string &ArchiveName);
    // With threads to spare, the plan's files are compressed ahead while Adds adds them; Files:
    // a plan of these files alone, made only when there are threads to spare.
    void AddAhead(const TDiskPlan &Plan, const std::function<void()> &Adds);
    void AddAhead(const TStringList &Files, const std::function<void()> &Adds);
    void CompressAhead();
    std::unique_ptr<TNewData> TakeAhead(std::string_view FileName);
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
    // The stored names of the entries at Indexes; and back, after the archive was read again,
    // the indexes of the entries of those names now (a name no entry has any more is left out).
    std::vector<std::string> StoredNames(const std::vector<int> &Indexes) const;
    std::vector<int> IndexesOfStored(const std::vector<std::string> &Names) const;
    void ChooseDeferral();
    void BeginAddBatch();
    void EndAddBatch();
    void RemoveBatch(std::vector<int> &IndexList);
    void RebuildRenamed();
    void RewriteArchive();
    bool CutInPlace(std::uint64_t Offset, std::int64_t Length, bool HadHeader);
};
