// Writing one entry to disk: a file, a folder or a link, with its mode and its time.
#include "engine/archive/Archive.h"
#include "engine/archive/ExtractHere.h"
#include "engine/archive/ExtractSupport.h"
#include "engine/codecs/Crc32.h"
#include "engine/io/FileSystem.h"
#include "engine/io/TempFile.h"
#include "engine/runtime/ScopeExit.h"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

bool FileExists(const std::string &Name)
{
    const TFileInfo info = PathInfo(Name);
    return info.Found && !info.Folder;
}

void ForceDirectories(const std::string &Folder)
{
    std::string path;
    std::size_t at = 0;
    while (at <= Folder.size()) {
        const std::size_t slash = Folder.find('/', at);
        const std::size_t end = slash == std::string::npos ? Folder.size() : slash;
        path = Folder.substr(0, end);
        at = end + 1;
        if (path.empty() || path.back() == '/')
            continue;
        const TFileInfo info = PathInfo(path);
        if (info.Found) {
            if (!info.Folder) {
                errno = ENOTDIR;
                throw EStreamError(
                    {.Code = ecCannotCreateFolder, .Name = path, .SystemError = errno});
            }
            continue;
        }
        if (!MakeFolder(path) && errno != EEXIST)
            throw EStreamError({.Code = ecCannotCreateFolder, .Name = path, .SystemError = errno});
    }
}

bool HasUnixMode(const TZipEntry &Entry)
{
    return (Entry.CentralRecord.VersionMadeBy >> 8) == 3 && (Entry.Attributes() >> 16) != 0;
}

bool IsLinkEntry(const TZipEntry &Entry)
{
    return HasUnixMode(Entry) && ((Entry.Attributes() >> 16) & 0170000) == 0120000;
}

// The permission bits an extracted file or folder gets.
// - Only the read, write and execute bits of a Unix mode are taken. Set-user-ID and
//   set-group-ID on a file from an archive would hand its maker's rights, or a group's, to
//   whoever runs it, and the sticky bit means nothing on an extracted tree: all three are
//   dropped, as unzip does for anyone but root.
// - The umask limits the stored bits as it limits every file the user creates, so an archive
//   cannot make a file readable or writable by others beyond what the user allows; a private
//   file (0600) stays private whatever the mask.
// - Entries made elsewhere keep the DOS rule: read-only takes the write permissions away from
//   a file; hidden and system cannot be applied to an existing name.
std::uint32_t ExtractedMode(const TZipEntry &Entry, bool Apply, bool Folder, std::uint32_t Umask)
{
    if (Apply && HasUnixMode(Entry))
        return (Entry.Attributes() >> 16) & 0777 & ~Umask;
    std::uint32_t mode = (Folder ? 0777u : 0666u) & ~Umask;
    if (Apply && !Folder && (Entry.Attributes() & kAttrReadOnly) != 0)
        mode &= ~0222u;
    return mode;
}

bool EntryModified(const TZipEntry &Entry, std::int64_t &Seconds)
{
    Seconds = Entry.Modified();
    return true;
}

void ApplyFolderAttributes(const TZipEntry &Entry, const std::string &Folder, bool Apply,
                           std::uint32_t Umask)
{
    std::optional<std::uint32_t> mode;
    if (Apply && HasUnixMode(Entry))
        mode = ExtractedMode(Entry, true, true, Umask);
    std::optional<std::int64_t> time;
    if (std::int64_t seconds = 0; EntryModified(Entry, seconds))
        time = seconds;
    SetFolderAttributes(Folder, mode, time);
}

namespace {

// A new file in the folder of FileName, for writing beside it and renaming over it: created
// readable and writable by its owner only, and held while its handle is open, so that no
// removal of stale copies takes it while it is written; its handle is returned and its name
// left in Temp.
int TempFileBeside(const std::string &FileName, std::string &Temp)
{
    const int handle = CreateHeldTempFile(FolderOf(FileName), Temp);
    if (handle < 0)
        throw EStreamError({.Code = ecCannotCreateFile, .Name = FileName, .SystemError = errno});
    return handle;
}

// Gives the complete file Temp the first free numbered name beside FileName, taken without
// replacing anything: a name another program takes meanwhile is passed over for the next.
std::string PlaceBeside(const std::string &Temp, const std::string &FileName, TErrorCode Code)
{
    const std::size_t slash = FileName.rfind('/');
    const std::string folder = FolderOf(FileName);
    const std::string name = FileName.substr(slash == std::string::npos ? 0 : slash + 1);
    for (;;) {
        const std::string free = NumberedFreeName(folder, name, true);
        const std::string target = slash == std::string::npos ? free
                                   : folder == "/"            ? "/" + free
                                                              : folder + "/" + free;
        if (RenameNoReplace(Temp, target))
            return target;
        if (errno != EEXIST)
            throw EStreamError({.Code = Code, .Name = target, .SystemError = errno});
    }
}

// The name of a new empty file beside FileName, as TempFileBeside makes it.
std::string TempNameBeside(const std::string &FileName)
{
    std::string temp;
    CloseHandle(TempFileBeside(FileName, temp));
    return temp;
}

} // namespace

void TZipEntries::WriteEntryFile(TZipEntry &Entry, const std::string &FileName,
                                 const std::string &Root)
{
    if (Entry.FolderEntry()) {
        ForceDirectories(FileName);
        ApplyFolderAttributes(Entry, FileName, FParent->FApplyAtributes, ExtractUmask());
        return;
    }
    if (IsLinkEntry(Entry)) {
        WriteEntryLink(Entry, FileName, Root.empty() ? ResolvePath(FolderOf(FileName)) : Root);
        return;
    }
    // The password is settled before the file is created, so a skipped entry leaves no file.
    RequirePassword(Entry);
    WriteEntryData(Entry, FileName);
}

std::string TZipEntries::WriteEntryFileBeside(TZipEntry &Entry, const std::string &FileName,
                                              const std::string &Root)
{
    if (Entry.FolderEntry()) {
        WriteEntryFile(Entry, FileName, Root);
        return FileName;
    }
    if (IsLinkEntry(Entry))
        return WriteEntryLink(Entry, FileName,
                              Root.empty() ? ResolvePath(FolderOf(FileName)) : Root, true);
    RequirePassword(Entry);
    return WriteEntryData(Entry, FileName, true);
}

std::uint32_t TZipEntries::ExtractUmask() const
{
    return FExtractUmask ? *FExtractUmask : CurrentUmask();
}

std::string TZipEntries::WriteEntryData(TZipEntry &Entry, const std::string &FileName, bool Beside)
{
    // Plain data for a name where nothing stands, not even a dangling link, are written in
    // place: the file is made there exclusively, with its final mode (the handle writes
    // whatever the mode says), and taken away again on any failure or stop before data came.
    // Otherwise the data go to a new file beside the name, which is renamed over it only once
    // they are complete and pass their check: an existing link or hard link at the name is
    // replaced, never written through; data that fail (a CRC, an authentication code) or an
    // error or a kill leave the old file, not what came of the new one; and decrypted data that
    // fail their check never stand under the name at all. A file written beside the name also
    // goes through a new file, which then takes the first free numbered name.
    const std::uint32_t mode =
        ExtractedMode(Entry, FParent->FApplyAtributes, false, ExtractUmask());
    std::string temp;
    int handle = Entry.Encrypted() || Beside ? -1 : CreateNewHandle(FileName, mode);
    const bool inPlace = handle >= 0;
    if (!inPlace) {
        if (!Entry.Encrypted() && !Beside && errno != EEXIST)
            throw EStreamError(
                {.Code = ecCannotCreateFile, .Name = FileName, .SystemError = errno});
        handle = TempFileBeside(FileName, temp);
    }
    TScopeExit closeFile([&] { CloseHandle(handle); });
    TScopeExit removeFile([&] { RemoveFile(inPlace ? FileName : temp); });

    // Small pieces are gathered so that a small file goes to disk in one write; a big piece
    // is written as it comes.
    constexpr std::size_t kWriteBlock = std::size_t{1} << 20;
    std::vector<unsigned char> pending;
    std::int64_t flushed = 0;
    const auto put = [&](const unsigned char *Data, std::size_t Size) {
        const auto size = static_cast<std::int64_t>(Size);
        errno = 0;
        if (WriteHandle(handle, Data, size, flushed) != size)
            throw EStreamError({.Code = ecCannotWrite, .Name = FileName, .SystemError = errno});
        flushed += size;
    };
    const auto flush = [&] {
        if (!pending.empty())
            put(pending.data(), pending.size());
        pending.clear();
    };
    std::uint32_t crc = 0;
    std::int64_t written = 0;
    TDecodeResult result = drNoData;
    std::optional<TErrorInfo> failure;
    try {
        result = DecodeEntry(Entry, [&](const unsigned char *Data, std::size_t Size) {
            crc = UpdateCrc32(crc, Data, Size);
            if (pending.size() + Size > kWriteBlock)
                flush();
            if (Size >= kWriteBlock)
                put(Data, Size);
            else
                pending.insert(pending.end(), Data, Data + Size);
            written += static_cast<std::int64_t>(Size);
        });
    } catch (const EOperationStopped &) {
        throw; // a stopped extraction leaves no part of a file
    } catch (const std::exception &e) {
        if (written == 0)
            throw; // nothing came: whatever stands at the name stays
        failure = CodedInfo(e);
    }
    try {
        flush();
    } catch (const std::exception &e) {
        if (flushed == 0)
            throw;
        if (!failure)
            failure = CodedInfo(e);
    }
    // Every entry is checked as Test checks it. Bytes of a new file that did come are kept all
    // the same: they may be all the user has of the file (beside an existing one too, as they
    // replace nothing; decrypted bytes that fail never stand anywhere).
    if (!failure)
        if (const auto fault = DataFault(Entry, result != drNoData, result == drShort, crc))
            failure = TErrorInfo{.Code = *fault, .Name = Entry.Name()};
    const bool keepsPart = inPlace || (Beside && !Entry.Encrypted());
    if (failure && (written == 0 || !keepsPart))
        throw EZipError(*failure);
    // The file beside the target was made private; it gets its mode on the complete data.
    if (!inPlace)
        SetHandleMode(handle, mode);
    std::int64_t seconds = 0;
    if (EntryModified(Entry, seconds))
        SetHandleModified(handle, seconds);
    // Renamed while still held, so that no removal of stale copies meets it unheld.
    std::string placed = FileName;
    if (!inPlace && Beside)
        placed = PlaceBeside(temp, FileName, ecCannotCreateFile);
    else if (!inPlace && !RenameFile(temp, FileName))
        throw EStreamError({.Code = ecCannotCreateFile, .Name = FileName, .SystemError = errno});
    removeFile.Release();
    closeFile.Release();
    CloseHandle(handle);
    if (failure)
        throw EZipError(*failure);
    return placed;
}

std::string TZipEntries::WriteEntryLink(TZipEntry &Entry, const std::string &FileName,
                                        const std::string &Root, bool Beside)
{
    // A link's target is a path, so a few KiB at most; a bigger claim is no link.
    constexpr std::uint64_t kMaxTarget = 4095;
    if (Entry.UncompressedSize() > kMaxTarget)
        throw EZipError({.Code = ecLinkTooLong, .Name = Entry.Name()});
    std::string target;
    std::uint32_t crc = 0;
    const TDecodeResult result =
        DecodeEntry(Entry, [&](const unsigned char *Data, std::size_t Size) {
            target.append(reinterpret_cast<const char *>(Data), Size);
            crc = UpdateCrc32(crc, Data, Size);
        });
    if (result != drComplete || DataFault(Entry, true, false, crc))
        throw EZipError({.Code = ecCrcMismatch, .Name = Entry.Name()});
    if (target.empty() || target.find('\0') != std::string::npos)
        throw EZipError({.Code = ecLinkNoTarget, .Name = Entry.Name()});
    // The target is resolved from the link's own folder through what stands on disk now,
    // links made earlier included: a link that would lead out of the target folder is never
    // made, as a name with ".." is never written. An absolute target counts by where it leads.
    if (!IsInside(LinkDestination(FileName, target), Root, true))
        throw EUnsafeNameError({.Code = ecLinkOutside, .Name = Entry.Name()});
    const std::string temp = TempNameBeside(FileName);
    RemoveFile(temp);
    if (!MakeLink(target, temp))
        throw EStreamError({.Code = ecCannotCreateLink, .Name = FileName, .SystemError = errno});
    TScopeExit removeTemp([&] { RemoveFile(temp); });
    std::int64_t seconds = 0;
    if (EntryModified(Entry, seconds))
        SetModified(temp, seconds);
    std::string placed = FileName;
    if (Beside)
        placed = PlaceBeside(temp, FileName, ecCannotCreateLink);
    else if (!RenameFile(temp, FileName))
        throw EStreamError({.Code = ecCannotCreateLink, .Name = FileName, .SystemError = errno});
    removeTemp.Release();
    return placed;
}
