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
#include <system_error>
#include <utility>

namespace {

struct TDiskItem
{
    bool Found = false;
    bool Folder = false;
    bool Regular = false;
    bool Link = false;
    std::uint16_t Attributes = 0;
    std::uint32_t Mode = 0; // type bits included
    std::int64_t Modified = 0;
    std::string LinkTarget;
    TDateTime Date;
    std::uint64_t Device = 0, Inode = 0;
    std::uint64_t Size = 0;
};

std::string BaseNameOf(const std::string &Path)
{
    const std::size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

TDiskItem LookUp(const std::string &Path, const std::string &Name)
{
    TDiskItem item;
    TFileInfo info = LinkInfo(Path);
    if (info.Link) {
        if (!ReadLink(Path, item.LinkTarget))
            return item;
        item.Link = true;
    } else {
        info = PathInfo(Path);
    }
    if (!info.Found)
        return item;
    item.Found = true;
    item.Folder = info.Folder;
    item.Regular = info.Regular;
    item.Attributes = item.Folder ? kAttrFolder : kAttrArchive;
    item.Mode = item.Link ? 0120777 : (item.Folder ? 040000 : 0100000) | info.Mode;
    item.Modified = info.Modified;
    if (!item.Link && (info.Mode & 0200) == 0)
        item.Attributes |= kAttrReadOnly;
    if (!Name.empty() && Name[0] == '.' && Name != "." && Name != "..")
        item.Attributes |= kAttrHidden;
    item.Date = DateTimeFromUnix(info.Modified);
    item.Date.Second -= item.Date.Second % 2;
    item.Device = info.Device;
    item.Inode = info.Inode;
    item.Size = static_cast<std::uint64_t>(std::max<std::int64_t>(info.Size, 0));
    return item;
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

// True when Item is the open archive's own file, which a walk must not add into itself.
bool IsArchiveItself(TStream *Archive, const TDiskItem &Item)
{
    const auto *file = dynamic_cast<const TFileStream *>(Archive);
    if (!file)
        return false;
    const TFileInfo info = HandleInfo(file->Handle());
    return info.Found && info.Device == Item.Device && info.Inode == Item.Inode;
}

std::string WithoutTrailingSeparators(std::string Path)
{
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    return Path;
}

} // namespace

// The part of Path below BaseFolder, which must be a whole leading run of Path's folders
// compared exactly ("b/src" holds "b/src/f" but not "b/src2/f"); Path itself otherwise.
std::string TZipEntries::RelativeName(const std::string &Path, const std::string &BaseFolder)
{
    std::string base = BaseFolder;
    while (!base.empty() && base.back() == kPathDelim)
        base.pop_back();
    if (Path.compare(0, base.size(), base) != 0)
        return Path;
    if (Path.size() == base.size())
        return base.empty() ? Path : std::string();
    if (!base.empty() && Path[base.size()] != kPathDelim)
        return Path;
    std::string rest = Path.substr(base.size());
    if (!rest.empty() && rest.front() == kPathDelim)
        rest.erase(0, 1);
    return rest;
}

// ---------------------------------------------------------------- compressing ahead

TWorkPool *TZipWriteState::WorkPool()
{
    const unsigned threads = Threads == 0 ? TWorkPool::DefaultThreads() : Threads;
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
    Planning = false;
    Planned.clear();
    Ahead.clear(); // what still runs finishes on its own and is thrown away
    AheadBytes = 0;
    Prepared.reset();
}

void TZipArchive::SetCompressionThreads(unsigned Threads)
{
    FWrite->Threads = Threads;
}

void TZipEntries::WalkAhead(const std::function<void()> &Plan, const std::function<void()> &Walk)
{
    TZipWriteState &state = *FParent->FWrite;
    if (state.WorkPool()) {
        state.DropAhead();
        state.Planning = true;
        TScopeExit planned([&state] { state.Planning = false; });
        Plan();
    }
    TScopeExit dropped([&state] { state.DropAhead(); });
    CompressAhead();
    Walk();
}

void TZipEntries::CompressAhead()
{
    TZipArchive &zip = *FParent;
    TZipWriteState &state = *zip.FWrite;
    TWorkPool *pool = state.WorkPool();
    if (!pool)
        return;
    // A few files per thread in flight, and a bounded sum of their sizes: memory stays small
    // whatever the batch holds.
    constexpr std::uint64_t kAheadBytes = 24u << 20;
    const std::size_t most = 2 * pool->Threads() + 2;
    const int level = DeflateLevel(zip.FCompressionType);
    const std::string folder = SpillFolderOf(zip.FArchiveStream.get());
    while (!state.Planned.empty() && state.Ahead.size() < most
           && (state.Ahead.empty()
               || state.AheadBytes + state.Planned.front().second <= kAheadBytes)) {
        const std::string path = std::move(state.Planned.front().first);
        const std::uint64_t size = state.Planned.front().second;
        state.Planned.pop_front();
        TZipWriteState::TAheadFile ahead;
        ahead.Path = path;
        ahead.Size = size;
        ahead.Data = pool->Run([path, level, folder] {
            TSourceFile file(path);
            auto data = std::make_unique<TNewData>();
            data->Compress(file, level, nullptr, folder, nullptr);
            return data;
        });
        state.AheadBytes += size;
        state.Ahead.push_back(std::move(ahead));
    }
}

std::unique_ptr<TZipEntries::TNewData> TZipEntries::TakeAhead(const std::string &FileName)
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

// ---------------------------------------------------------------- files

TZipEntry *TZipEntries::AddFileAs(const std::string &FileName, const std::string &ArchiveName)
{
    const TDiskItem item = LookUp(FileName, BaseNameOf(FileName));
    if (!item.Found)
        return nullptr;
    TZipWriteState &state = *FParent->FWrite;
    if (state.Planning) {
        if (item.Regular && !item.Link && item.Size > 0 && item.Size <= TNewData::kWhole)
            state.Planned.emplace_back(FileName, item.Size);
        return nullptr;
    }
    FAddMode = item.Mode;
    FAddModified = item.Modified;
    TScopeExit forget([this] { FAddMode = 0; });
    if (item.Link) {
        TMemoryStream target(item.LinkTarget);
        return AddStream(ArchiveName, item.Attributes, target, item.Date);
    }
    if (std::unique_ptr<TNewData> ready = TakeAhead(FileName)) {
        TMemoryStream none;
        state.Prepared = std::move(ready);
        state.PreparedFor = &none;
        TScopeExit dropped([&state] { state.Prepared.reset(); });
        return AddStream(ArchiveName, item.Attributes, none, item.Date);
    }
    TSourceFile stream(FileName);
    return AddStream(ArchiveName, item.Attributes, stream, item.Date);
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
            const auto walk = [&] {
                for (const std::string &name : FileNames)
                    AddFile(name);
            };
            WalkAhead(walk, walk);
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
    std::vector<std::pair<std::uint64_t, std::uint64_t>> walk;
    AddFolderItems(WithoutTrailingSeparators(Folder), BaseFolder, Recursive, Mask, walk);
    return true;
}

void TZipEntries::AddFolderItems(const std::string &Folder, const std::string &BaseFolder,
                                 bool Recursive, const std::string &Mask,
                                 std::vector<std::pair<std::uint64_t, std::uint64_t>> &Walk)
{
    TZipArchive &zip = *FParent;
    const TDiskItem self = LookUp(Folder, BaseNameOf(Folder));
    if (!self.Found)
        return;
    Walk.emplace_back(self.Device, self.Inode);
    std::vector<std::string> names;
    if (!FolderNames(Folder, names)) {
        Walk.pop_back();
        return;
    }
    const std::string prefix = Folder == "/" ? Folder : Folder + kPathDelim;
    const bool folderEntries = zip.FStoreFolders && zip.FStoreRelativePath;
    // The folder's own item "." comes first, as listings elsewhere give it, so the folder's
    // entry carries its own date and not that of a sub-folder listed before it.
    const bool planning = zip.FWrite->Planning;
    if (folderEntries && !planning) {
        FAddMode = self.Mode;
        FAddModified = self.Modified;
        TScopeExit forget([this] { FAddMode = 0; });
        AddFolderChain(RelativeName(prefix, BaseFolder), self.Attributes, self.Date);
    }
    for (const std::string &name : names) {
        const std::string path = prefix + name;
        const TDiskItem found = LookUp(path, name);
        if (!found.Found)
            continue;
        if (found.Folder) {
            if (folderEntries && !planning) {
                FAddMode = found.Mode;
                FAddModified = found.Modified;
                TScopeExit forget([this] { FAddMode = 0; });
                AddFolderChain(RelativeName(path + kPathDelim, BaseFolder), found.Attributes,
                               found.Date);
            }
            const bool looping =
                std::find(Walk.begin(), Walk.end(), std::make_pair(found.Device, found.Inode))
                != Walk.end();
            if (Recursive && !looping)
                AddFolderItems(path, BaseFolder, Recursive, Mask, Walk);
        } else if ((found.Regular || found.Link) && TFileMask(Mask).Selects(path)
                   && !IsArchiveItself(zip.ArchiveStream(), found)) {
            AddFileAs(path, RelativeName(path, BaseFolder));
        }
    }
    Walk.pop_back();
}

bool TZipEntries::AddFilesAndFolders(const TStringList &List, const std::string &BaseFolder,
                                     bool Recursive)
{
    TZipArchive &zip = *FParent;
    zip.RunBatch(zcAdded, [&] {
        TAddBatch batch(*this);
        const auto walk = [&] {
            for (const std::string &listed : List) {
                const std::string path = WithoutTrailingSeparators(listed);
                const std::string name = BaseNameOf(path);
                const TDiskItem item = LookUp(path, name);
                if (!item.Found)
                    continue;
                if (item.Folder) {
                    if (name != "." && name != "..")
                        AddFolder(path, BaseFolder, Recursive, "*.*");
                } else if ((item.Regular || item.Link)
                           && !IsArchiveItself(zip.ArchiveStream(), item)) {
                    AddFileAs(path, RelativeName(path, BaseFolder));
                }
            }
        };
        WalkAhead(walk, walk);
        batch.Finish();
    });
    return true;
}

bool TZipArchive::AddFilesAndFolders(const TStringList &List, const std::string &BaseFolder,
                                     bool Recursive)
{
    return FEntries->AddFilesAndFolders(List, BaseFolder, Recursive);
}
