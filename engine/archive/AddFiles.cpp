// Adding files and folder trees from disk, one file or a batch.
//
// Decisions of this platform:
// - A file reports 0x20, a folder 0x10; read-only is the owner's missing write permission and
//   hidden a name that starts with a dot. Dates are the modification time at the two-second
//   resolution of DOS times.
// - The mask "*.*" takes every name, as it does everywhere else in the program; other masks
//   are matched against the full path.
// - Only regular files and symbolic links are added (a pipe or a device would block or never
//   end), and the archive's own file is left out of a batch (it would be read while it is
//   being written).
// - A symbolic link, met in a walk or given by name, is stored as a link entry (its target as
//   the data, mode 0120777), as zip -y and bsdtar store it, and never followed: no loop, no
//   second copy of a tree reached through a link. A target outside the folder being added is
//   stored as it is; extraction decides whether it may be made.
// - Entries keep the file's own mode and modification time to the second.
#include "engine/archive/Archive.h"
#include "engine/archive/NewData.h"
#include "engine/archive/WriteState.h"
#include "engine/io/FileSystem.h"
#include "engine/runtime/ScopeExit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

namespace {

std::string_view BaseNameOf(std::string_view Path)
{
    const std::size_t slash = Path.find_last_of('/');
    return slash == std::string_view::npos ? Path : Path.substr(slash + 1);
}

// What the walk's one stat (of the name itself, not through a link) tells of Path.
struct TDiskItem
{
    bool Found = false;
    bool Folder = false;
    bool Regular = false;
    bool Link = false;
    std::uint32_t Mode = 0; // type bits included
    std::int64_t Modified = 0;
    std::uint64_t Device = 0, Inode = 0;
    std::uint64_t Size = 0;
};

TDiskItem LookUp(const std::string &Path)
{
    TDiskItem item;
    const TFileInfo info = LinkInfo(Path);
    if (!info.Found)
        return item;
    item.Found = true;
    item.Link = info.Link;
    item.Folder = info.Folder;
    item.Regular = info.Regular;
    item.Mode = item.Link ? 0120777 : (item.Folder ? 040000 : 0100000) | info.Mode;
    item.Modified = info.Modified;
    item.Device = info.Device;
    item.Inode = info.Inode;
    item.Size = static_cast<std::uint64_t>(std::max<std::int64_t>(info.Size, 0));
    return item;
}

// The attributes an entry gets for what the walk found: Name is the item's own name.
std::uint16_t AttributesOf(std::uint32_t Mode, std::string_view Name)
{
    const std::uint32_t type = Mode & 0170000;
    std::uint16_t attributes = type == 040000 ? kAttrFolder : kAttrArchive;
    if (type != 0120000 && (Mode & 0200) == 0)
        attributes |= kAttrReadOnly;
    if (!Name.empty() && Name[0] == '.' && Name != "." && Name != "..")
        attributes |= kAttrHidden;
    return attributes;
}

// Modification times at the two-second resolution of DOS times.
TDateTime DosDateOf(std::int64_t Modified)
{
    TDateTime date = DateTimeFromUnix(Modified);
    date.Second -= date.Second % 2;
    return date;
}

// A file read from start to end, without the block cache of TFileStream: a batch reads
// thousands of small files once each.
class TSourceFile : public TStream
{
public:
    explicit TSourceFile(const std::string &FileName)
        : FFileName(FileName)
    {
        FHandle = OpenHandle(FileName, false, false);
        const TFileInfo info = FHandle >= 0 ? HandleInfo(FHandle) : TFileInfo{};
        if (info.Folder) {
            CloseHandle(FHandle);
            FHandle = -1;
            errno = EISDIR;
        }
        if (FHandle < 0)
            throw EStreamError({.Code = ecCannotOpenFile, .Name = FileName, .SystemError = errno});
        FSize = info.Size;
    }
    ~TSourceFile() override { CloseHandle(FHandle); }
    TSourceFile(const TSourceFile &) = delete;
    TSourceFile &operator=(const TSourceFile &) = delete;

    std::int64_t Read(void *Buffer, std::int64_t Count) override
    {
        const std::int64_t done = ReadHandle(FHandle, Buffer, Count, FPosition);
        FPosition += done;
        return done;
    }
    std::int64_t Write(const void *, std::int64_t) override { return 0; }
    std::int64_t Size() override { return FSize; }
    void SetSize(std::int64_t) override
    {
        throw EStreamError({.Code = ecCannotResizeReadOnly, .Name = FFileName});
    }

private:
    std::string FFileName;
    int FHandle = -1;
    std::int64_t FSize = 0;
};

// The device and inode of the open archive's own file, which a walk must not add into itself.
std::pair<std::uint64_t, std::uint64_t> ArchiveFileOf(TStream *Archive)
{
    const auto *file = dynamic_cast<const TFileStream *>(Archive);
    const TFileInfo info = file ? HandleInfo(file->Handle()) : TFileInfo{};
    constexpr std::uint64_t kNone = ~std::uint64_t{0};
    return info.Found ? std::make_pair(info.Device, info.Inode) : std::make_pair(kNone, kNone);
}

std::string WithoutTrailingSeparators(std::string Path)
{
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    return Path;
}

} // namespace

// One thing an add from disk adds, as the walk found it: 40 bytes, whatever the path. The
// archive name is the end of the path, and what it takes to add the step (the date, the
// attributes, a link's target) is made from these when it is added.
struct TZipEntries::TDiskStep
{
    const char *Path = nullptr; // a folder's ends in the separator; kept by the plan
    std::uint32_t NameAt = 0;   // the archive name is Path from here on
    std::uint32_t Mode = 0;     // type bits included; a link's is 0120777
    std::int64_t Modified = 0;
    std::uint64_t Size = 0;
    bool FolderEntry = false; // a folder given as a file is read as one and fails

    // A small regular file, which other threads may compress ahead of its turn.
    bool ComesAhead() const
    {
        return !FolderEntry && (Mode & 0170000) == 0100000 && Size > 0 && Size <= TNewData::kWhole;
    }
};

// The plan of an add from disk: its steps in the order they are added, and their paths side by
// side in blocks that never move, so a hundred thousand files cost a few megabytes and no
// copy as the plan grows.
class TZipEntries::TDiskPlan
{
public:
    std::deque<TDiskStep> Steps;
    std::string Folder; // the archive folder every name goes into: "" or ending in '/'

    // Path's step, its archive name from NameAt on.
    void Add(std::string_view Path, std::size_t NameAt, const TDiskItem &Item, bool FolderEntry);

    // A copy of Text, ended by a NUL, that lives as long as the plan.
    const char *Keep(std::string_view Text)
    {
        const std::size_t need = Text.size() + 1;
        if (need > FLeft) {
            const std::size_t size = std::max(need, kBlock);
            FBlocks.push_back(std::make_unique<char[]>(size));
            FNext = FBlocks.back().get();
            FLeft = size;
        }
        char *kept = FNext;
        std::memcpy(kept, Text.data(), Text.size());
        kept[Text.size()] = '\0';
        FNext += need;
        FLeft -= need;
        return kept;
    }

private:
    static constexpr std::size_t kBlock = 64u << 10;
    std::vector<std::unique_ptr<char[]>> FBlocks;
    char *FNext = nullptr;
    std::size_t FLeft = 0;
};

namespace {

// BaseFolder without its trailing separators.
std::string_view BaseOf(std::string_view BaseFolder)
{
    while (!BaseFolder.empty() && BaseFolder.back() == kPathDelim)
        BaseFolder.remove_suffix(1);
    return BaseFolder;
}

// Where the part of Path below Base (BaseOf a base folder) begins: Base must be a whole leading
// run of Path's folders compared exactly ("b/src" holds "b/src/f" but not "b/src2/f"); at the
// start of Path otherwise. Path's leading separator goes when Base is empty.
std::size_t RelativeFrom(std::string_view Path, std::string_view Base)
{
    if (Path.substr(0, Base.size()) != Base)
        return 0;
    if (Path.size() == Base.size())
        return Base.empty() ? 0 : Path.size();
    if (!Base.empty() && Path[Base.size()] != kPathDelim)
        return 0;
    return Path[Base.size()] == kPathDelim ? Base.size() + 1 : Base.size();
}

} // namespace

std::string TZipEntries::RelativeName(const std::string &Path, const std::string &BaseFolder)
{
    return Path.substr(RelativeFrom(Path, BaseOf(BaseFolder)));
}

// ---------------------------------------------------------------- compressing ahead

TWorkPool *TZipWriteState::WorkPool()
{
    // The cores are counted once for a whole batch, not again for each of its files.
    if (Threads == 0 && (!InBatch || Cores == 0))
        Cores = TWorkPool::DefaultThreads();
    const unsigned threads = Threads == 0 ? Cores : Threads;
    if (threads <= 1)
        return nullptr;
    if (!Pool || PoolFor != threads) {
        Pool.reset();
        try {
            Pool = std::make_unique<TWorkPool>(threads);
        } catch (const std::system_error &) {
            return nullptr;
        }
        PoolFor = threads;
    }
    return Pool.get();
}

void TZipWriteState::DropAhead()
{
    Plan = nullptr;
    PlanNext = 0;
    Ahead.clear(); // what still runs finishes on its own and is thrown away
    AheadBytes = 0;
    Prepared.reset();
}

void TZipArchive::SetCompressionThreads(unsigned Threads)
{
    FWrite->Threads = Threads;
}

void TZipEntries::AddAhead(const TDiskPlan &Plan, const std::function<void()> &Adds)
{
    TZipWriteState &state = *FParent->FWrite;
    if (state.WorkPool()) {
        state.DropAhead();
        state.Plan = &Plan;
    }
    TScopeExit dropped([&state] { state.DropAhead(); });
    CompressAhead();
    Adds();
}

void TZipEntries::PlanFiles(const TStringList &Files, TDiskPlan &Plan) const
{
    for (const std::string &file : Files) {
        const TDiskItem item = LookUp(file);
        if (item.Found)
            Plan.Add(file, 0, item, false);
    }
}

void TZipEntries::AddAhead(const TStringList &Files, const std::function<void()> &Adds)
{
    TDiskPlan plan;
    if (FParent->FWrite->WorkPool())
        PlanFiles(Files, plan);
    AddAhead(plan, Adds);
}

void TZipEntries::CompressAhead()
{
    TZipArchive &zip = *FParent;
    TZipWriteState &state = *zip.FWrite;
    TWorkPool *pool = state.WorkPool();
    if (!pool || !state.Plan)
        return;
    // A few files per thread in flight, and a bounded sum of their sizes: memory stays small
    // whatever the batch holds.
    constexpr std::uint64_t kAheadBytes = 24u << 20;
    const std::size_t most = 2 * pool->Threads() + 2;
    const int level = DeflateLevel(zip.FCompressionType);
    const std::string folder = SpillFolderOf(zip.FArchiveStream.get());
    const std::deque<TDiskStep> &steps = state.Plan->Steps;
    while (state.Ahead.size() < most) {
        while (state.PlanNext < steps.size() && !steps[state.PlanNext].ComesAhead())
            ++state.PlanNext;
        if (state.PlanNext == steps.size())
            break;
        const TDiskStep &step = steps[state.PlanNext];
        if (!state.Ahead.empty() && state.AheadBytes + step.Size > kAheadBytes)
            break;
        ++state.PlanNext;
        TZipWriteState::TAheadFile ahead;
        ahead.Path = step.Path;
        ahead.Size = step.Size;
        ahead.Data = pool->Run([path = std::string(step.Path), level, folder] {
            TSourceFile file(path);
            auto data = std::make_unique<TNewData>();
            data->Compress(file, level, nullptr, folder, nullptr);
            return data;
        });
        state.AheadBytes += step.Size;
        state.Ahead.push_back(std::move(ahead));
    }
}

std::unique_ptr<TZipEntries::TNewData> TZipEntries::TakeAhead(std::string_view FileName)
{
    TZipWriteState &state = *FParent->FWrite;
    const auto found = std::find_if(state.Ahead.begin(), state.Ahead.end(),
                                    [&](const auto &Ahead) { return Ahead.Path == FileName; });
    if (found == state.Ahead.end())
        return nullptr;
    // Files planned before this one and not added (gone meanwhile) are dropped.
    while (state.Ahead.begin() != found) {
        state.AheadBytes -= state.Ahead.front().Size;
        state.Ahead.pop_front();
    }
    TZipWriteState::TAheadFile ahead = std::move(state.Ahead.front());
    state.Ahead.pop_front();
    state.AheadBytes -= ahead.Size;
    CompressAhead();
    return ahead.Data.get(); // the file's own error, if reading it failed
}

// ---------------------------------------------------------------- the plan

void TZipEntries::TDiskPlan::Add(std::string_view Path, std::size_t NameAt, const TDiskItem &Item,
                                 bool FolderEntry)
{
    Steps.push_back({Keep(Path), static_cast<std::uint32_t>(NameAt), Item.Mode, Item.Modified,
                     Item.Size, FolderEntry});
}

// The walk of the trees an add from disk takes in: each item is looked at once, with one stat
// of its name, and its step joins the plan.
class TZipEntries::TDiskWalk
{
public:
    TDiskWalk(TDiskPlan &Plan, std::string_view BaseFolder, bool Recursive, const std::string &Mask,
              TStream *Archive)
        : FPlan(Plan)
        , FBase(BaseOf(BaseFolder))
        , FRecursive(Recursive)
        , FMask(Mask)
        , FArchive(ArchiveFileOf(Archive))
    {}

    // The tree under Folder, found as Self: the folder's own entry first (none when it cannot
    // be listed), then what it holds.
    void Folder(const std::string &Folder, const TDiskItem &Self)
    {
        FInside.emplace_back(Self.Device, Self.Inode);
        List(Folder, &Self);
        FInside.pop_back();
    }

    // A file or link named on its own.
    void File(const std::string &Path, const TDiskItem &Item)
    {
        if ((Item.Regular || Item.Link) && !IsArchive(Item))
            FPlan.Add(Path, RelativeFrom(Path, FBase), Item, false);
    }

private:
    bool IsArchive(const TDiskItem &Item) const
    {
        return std::make_pair(Item.Device, Item.Inode) == FArchive;
    }

    // FInside holds the folders (device, inode) the walk is in, so that a loop is not followed.
    void List(const std::string &Folder, const TDiskItem *Self)
    {
        std::vector<std::string> names;
        if (!FolderNames(Folder, names))
            return;
        std::string path = Folder == "/" ? Folder : Folder + kPathDelim;
        const std::size_t prefix = path.size();
        // The folder's own item "." comes first, as listings elsewhere give it, so the folder's
        // entry carries its own date and not that of a sub-folder listed before it.
        if (Self)
            FPlan.Add(path, RelativeFrom(path, FBase), *Self, true);
        for (const std::string &name : names) {
            path.resize(prefix);
            path += name;
            const TDiskItem found = LookUp(path);
            if (!found.Found)
                continue;
            if (found.Folder) {
                path += kPathDelim;
                FPlan.Add(path, RelativeFrom(path, FBase), found, true);
                path.pop_back();
                const auto folder = std::make_pair(found.Device, found.Inode);
                if (FRecursive
                    && std::find(FInside.begin(), FInside.end(), folder) == FInside.end()) {
                    FInside.push_back(folder);
                    List(path, nullptr);
                    FInside.pop_back();
                }
            } else if ((found.Regular || found.Link) && FMask.Selects(path) && !IsArchive(found)) {
                FPlan.Add(path, RelativeFrom(path, FBase), found, false);
            }
        }
    }

    TDiskPlan &FPlan;
    std::string_view FBase;
    bool FRecursive;
    TFileMask FMask;
    std::pair<std::uint64_t, std::uint64_t> FArchive;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> FInside;
};

void TZipEntries::AddPlan(const TDiskPlan &Plan,
                          const std::function<void(std::size_t Done, std::size_t Total)> &Step)
{
    TZipArchive &zip = *FParent;
    std::size_t done = 0;
    for (const TDiskStep &step : Plan.Steps) {
        const std::string archiveName = Plan.Folder + (step.Path + step.NameAt);
        if (!step.FolderEntry) {
            AddPlannedFile(step, archiveName);
        } else if (zip.FStoreFolders && zip.FStoreRelativePath) {
            std::string_view path = step.Path;
            if (path.size() > 1)
                path.remove_suffix(1);
            FAddMode = step.Mode;
            FAddModified = step.Modified;
            TScopeExit forget([this] { FAddMode = 0; });
            AddFolderChain(archiveName, AttributesOf(step.Mode, BaseNameOf(path)),
                           DosDateOf(step.Modified));
        }
        if (Step)
            Step(++done, Plan.Steps.size());
    }
}

// ---------------------------------------------------------------- files

TZipEntry *TZipEntries::AddPlannedFile(const TDiskStep &Step, const std::string &ArchiveName)
{
    TZipWriteState &state = *FParent->FWrite;
    const std::uint16_t attributes = AttributesOf(Step.Mode, BaseNameOf(Step.Path));
    const TDateTime date = DosDateOf(Step.Modified);
    FAddMode = Step.Mode;
    FAddModified = Step.Modified;
    TScopeExit forget([this] { FAddMode = 0; });
    if ((Step.Mode & 0170000) == 0120000) {
        std::string target;
        if (!ReadLink(Step.Path, target))
            return nullptr;
        TMemoryStream stream(target);
        return AddStream(ArchiveName, attributes, stream, date);
    }
    if (std::unique_ptr<TNewData> ready = TakeAhead(Step.Path)) {
        TMemoryStream none;
        state.Prepared = std::move(ready);
        state.PreparedFor = &none;
        TScopeExit dropped([&state] { state.Prepared.reset(); });
        return AddStream(ArchiveName, attributes, none, date);
    }
    TSourceFile stream(Step.Path);
    return AddStream(ArchiveName, attributes, stream, date);
}

TZipEntry *TZipEntries::AddFileAs(const std::string &FileName, const std::string &ArchiveName)
{
    const TDiskItem item = LookUp(FileName);
    if (!item.Found)
        return nullptr;
    const TDiskStep step{FileName.c_str(), 0, item.Mode, item.Modified, item.Size, false};
    return AddPlannedFile(step, ArchiveName);
}

TZipEntry *TZipEntries::AddFile(const std::string &FileName)
{
    return AddFileAs(FileName, FileName);
}

TZipEntry *TZipEntries::WriteBackFile(const std::string &FileName, const std::string &ArchiveName)
{
    TZipArchive &zip = *FParent;
    if (!zip.FArchiveStream)
        throw EZipError(ecNoArchiveOpen);
    // The entry looked at is the one the archive holds now, whoever changed it since.
    TChangeScope change(zip);
    const int index = IndexOf(ArchiveName);
    if (index < 0)
        return AddFileAs(FileName, ArchiveName);
    TZipEntry &entry = *Items(index);
    TEncryptionKind kind = ekNone;
    TPassword password;
    if (entry.Encrypted()) {
        kind = CipherOf(entry).Kind;
        RequirePassword(entry);
        password = zip.FReadPassword;
        if (kind == ekNone || password.Empty())
            throw EPasswordSkipped({entry.ArchiveName()});
    }
    TPassword addPassword = std::exchange(zip.FAddPassword, std::move(password));
    const TEncryptionKind addEncryption = std::exchange(zip.FAddEncryption, kind);
    TScopeExit restore([&] {
        zip.FAddPassword = std::move(addPassword);
        zip.FAddEncryption = addEncryption;
    });
    return AddFileAs(FileName, ArchiveName);
}

bool TZipEntries::AddFiles(const TStringList &FileNames)
{
    bool added = true;
    bool stopped = false; // a stop is no failure to report by the result: it goes on
    FParent->RunBatch(zcAdded, [&] {
        TAddBatch batch(*this);
        try {
            TDiskPlan plan;
            PlanFiles(FileNames, plan);
            AddAhead(plan, [&] { AddPlan(plan); });
        } catch (const EOperationStopped &) {
            stopped = true;
        } catch (...) {
            added = false;
        }
        try {
            batch.Finish();
        } catch (...) {
            added = false;
        }
        if (stopped)
            throw EOperationStopped();
    });
    return added;
}

bool TZipEntries::AddFolder(const std::string &Folder, const std::string &BaseFolder,
                            bool Recursive, const std::string &Mask)
{
    TDiskPlan plan;
    const std::string path = WithoutTrailingSeparators(Folder);
    const TDiskItem self = LookUp(path);
    if (self.Found)
        TDiskWalk(plan, BaseFolder, Recursive, Mask, FParent->ArchiveStream()).Folder(path, self);
    AddPlan(plan);
    return true;
}

bool TZipEntries::AddFilesAndFolders(const TStringList &List, const std::string &BaseFolder,
                                     bool Recursive)
{
    TZipArchive &zip = *FParent;
    zip.RunBatch(zcAdded, [&] {
        TAddBatch batch(*this);
        TDiskPlan plan;
        TDiskWalk walk(plan, BaseFolder, Recursive, "*.*", zip.ArchiveStream());
        for (const std::string &listed : List) {
            const std::string path = WithoutTrailingSeparators(listed);
            const TDiskItem item = LookUp(path);
            if (!item.Found)
                continue;
            if (item.Folder)
                walk.Folder(path, item);
            else
                walk.File(path, item);
        }
        AddAhead(plan, [&] { AddPlan(plan); });
        batch.Finish();
    });
    return true;
}

void TZipEntries::AddTreesInto(const TStringList &Paths, const std::string &Folder,
                               const std::function<void(std::size_t, std::size_t)> &Step)
{
    TZipArchive &zip = *FParent;
    zip.RunBatch(zcAdded, [&] {
        TAddBatch batch(*this);
        TDiskPlan plan;
        plan.Folder = Folder;
        for (const std::string &listed : Paths) {
            const std::string path = WithoutTrailingSeparators(listed);
            const TDiskItem item = LookUp(path);
            if (!item.Found)
                continue;
            // Each item is named from the folder it stands in on.
            const std::size_t slash = path.find_last_of(kPathDelim);
            const std::string base = slash == std::string::npos ? "" : path.substr(0, slash);
            TDiskWalk walk(plan, base, true, "*.*", zip.ArchiveStream());
            if (item.Folder)
                walk.Folder(path, item);
            else
                walk.File(path, item);
        }
        std::unordered_set<std::string> names;
        for (const auto &entry : FItems)
            names.insert(entry->Name());
        for (const TDiskStep &step : plan.Steps)
            if (!step.FolderEntry
                && !names.insert(ToArchiveName(Folder + (step.Path + step.NameAt))).second)
                throw EZipError(ecNameExists);
        AddAhead(plan, [&] { AddPlan(plan, Step); });
        batch.Finish();
    });
}

bool TZipArchive::AddFilesAndFolders(const TStringList &List, const std::string &BaseFolder,
                                     bool Recursive)
{
    return FEntries->AddFilesAndFolders(List, BaseFolder, Recursive);
}
