// Renaming entries and folders inside the archive, and creating folders.
//
// A rename changes the central directory's name; the archive is then rewritten, at once or
// once at the end of a batch, and that rewrite gives each local header the name of its
// central header too: readers such as Python's zipfile refuse an entry whose two names
// differ, and unzip warns about it. Until the rewrite the local header keeps its old name,
// and the record is measured by it. The rewrite builds the archive aside and puts it in
// place at once, like every rebuild.
#include "engine/archive/Archive.h"
#include "engine/archive/WriteState.h"
#include "engine/runtime/ScopeExit.h"

#include <algorithm>

namespace {

bool EndsWithSeparator(const std::string &Name)
{
    return !Name.empty() && (Name.back() == '/' || Name.back() == '\\');
}

} // namespace

void TZipEntry::Rename(const std::string &NewName)
{
    FCollection->Rename(this, NewName);
}

// The rebuild of a rename: every local record copied, with the central name in its header.
void TZipEntries::RebuildRenamed()
{
    TZipArchive &zip = *FParent;
    if (!zip.FArchiveStream)
        return;
    FinishPendingCentral();
    // A rewrite that fails leaves the old archive, whose names the entries take back.
    TScopeExit reread([&zip] { zip.Reread(true); });
    zip.ReplaceArchive([this, &zip](TStream &Dest) {
        TStream &source = *zip.FArchiveStream;
        const int count = Count();
        zip.FRebuildOffsets.assign(static_cast<std::size_t>(count) + 1, 0);
        for (int i = 0; i < count; ++i) {
            TZipEntry &entry = *FItems[static_cast<std::size_t>(i)];
            zip.FRebuildOffsets[static_cast<std::size_t>(i)] =
                static_cast<std::uint64_t>(Dest.Position());
            const std::int64_t offset = ClampToInt64(entry.LocalHeaderOffset());
            TLocalFile local =
                ReadLocalHeader(source, offset, true, ClampToInt64(entry.CompressedSize()));
            const TCentralDirectoryFile &c = entry.CentralRecord;
            if (local.LocalFileHeaderSignature != kLocalFileSignature
                || local.FileName == c.FileName) {
                zip.CopyLocalRecord(entry, Dest);
            } else {
                const std::int64_t dataStart =
                    offset + kLocalHeaderSize + local.FilenameLength + local.ExtraFieldLength;
                local.FilenameLength = c.FilenameLength;
                local.GeneralPurposeBitFlag =
                    static_cast<std::uint16_t>((local.GeneralPurposeBitFlag & ~kFlagUtf8)
                                               | (c.GeneralPurposeBitFlag & kFlagUtf8));
                local.FileName = c.FileName.substr(0, c.FilenameLength);
                const std::string header = LocalHeaderBytes(local);
                Dest.WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
                const std::int64_t available = std::max<std::int64_t>(source.Size() - dataStart, 0);
                const std::int64_t length = std::min<std::int64_t>(
                    ClampToInt64(local.DataSize) + local.DescriptorSize, available);
                source.Seek(dataStart);
                Dest.CopyFrom(source, length);
            }
            zip.Progress(zip.OnRebuildZip, i, count - 1);
        }
        zip.WriteCentralDirectory(Dest);
        zip.WriteEndRecord(Dest);
    });
    reread.Release();
    zip.Reread();
}

void TZipEntries::Rename(TZipEntry *Item, const std::string &NewName)
{
    TZipArchive &zip = *FParent;
    const std::string stored = Item->CentralRecord.FileName;
    TChangeScope change(zip);
    if (change.Reloaded()) {
        // Another program changed the archive: the entry is renamed as it is now, if it is
        // still there.
        const std::vector<int> now = IndexesOfStored({stored});
        if (now.empty())
            return;
        Item = Items(now.front());
    }
    const std::string name = ToArchiveName(NewName);
    if (name.empty())
        throw EZipError(ecEmptyName);
    if (name.back() == '/' && !EndsWithSeparator(Item->ArchiveName()))
        throw EZipError({.Code = ecFileNameEndsInSlash, .Name = name});
    if (IndexOf(name) >= 0)
        throw EZipError(ecNameExists);
    TCentralDirectoryFile &c = Item->CentralRecord;
    c.FileName = name;
    c.FilenameLength = static_cast<std::uint16_t>(name.size());
    // The new name is UTF-8 text: bit 11 tells other readers so when it is not plain ASCII.
    if (NameFlags(name)) {
        c.GeneralPurposeBitFlag |= kFlagUtf8;
        if ((c.VersionMadeBy >> 8) == 0) // see NewCentralRecord
            c.VersionMadeBy = static_cast<std::uint16_t>(c.VersionMadeBy | 0x0B00);
    } else
        c.GeneralPurposeBitFlag &= static_cast<std::uint16_t>(~kFlagUtf8);
    zip.FWrite->NamesValid = false;
    zip.FNamesStale = true;
    if (!zip.FWrite->InBatch) {
        RebuildRenamed();
        zip.DoChange(&zip, zcRenamed);
    }
}

void TZipEntries::Rename(int Index, const std::string &NewName)
{
    Rename(Items(Index), NewName);
}

void TZipEntries::Rename(const std::string &OldName, const std::string &NewName)
{
    TChangeScope change(*FParent);
    Rename(Items(IndexOf(OldName)), NewName);
}

void TZipEntries::CreateFolder(const std::string &FolderName, const TDateTime &Date)
{
    TZipArchive &zip = *FParent;
    if (!zip.FArchiveStream)
        throw EZipError(ecNoArchiveOpen);
    TChangeScope change(zip);
    AddFolderChain(EndsWithSeparator(FolderName) ? FolderName : FolderName + kPathDelim,
                   kAttrFolder, Date);
    zip.FNamesStale = true;
}

// A folder is renamed as one batch: its entries renamed in memory, then one rebuild and one
// change. A folder that no entry lies in, a new name that an entry already has or lies under,
// and an empty new name are errors, and nothing changes.
void TZipEntries::RenameFolder(const std::string &OldFolder, const std::string &NewFolder)
{
    TZipArchive &zip = *FParent;
    TChangeScope change(zip);
    const std::string a = ToArchiveName(EndsWithSeparator(OldFolder) ? OldFolder : OldFolder + "/");
    const std::string b = ToArchiveName(EndsWithSeparator(NewFolder) ? NewFolder : NewFolder + "/");
    if (a.empty() || a == "/" || b.empty() || b == "/")
        throw EZipError(ecFolderNeedsName);
    if (a == b)
        return;
    std::vector<int> under;
    for (int i = 0; i < Count(); ++i) {
        const std::string name = Items(i)->Name();
        if (name.compare(0, a.size(), a) == 0)
            under.push_back(i);
        else if (name.compare(0, b.size(), b) == 0)
            throw EZipError({.Code = ecFolderExists, .Name = b});
    }
    if (under.empty())
        throw EZipError({.Code = ecNoSuchFolder, .Name = a});
    if (b.compare(0, a.size(), a) == 0)
        throw EZipError({.Code = ecFolderIntoItself, .Name = a});
    std::vector<std::pair<TZipEntry *, TCentralDirectoryFile>> before;
    try {
        TBatchScope batch(*zip.FWrite);
        for (const int i : under) {
            TZipEntry *entry = Items(i);
            before.emplace_back(entry, entry->CentralRecord);
            const std::string name = entry->Name();
            entry->Rename(b + name.substr(a.size()));
        }
    } catch (...) {
        // A name refused half-way: the entries renamed before it get their names back.
        for (auto &[entry, record] : before)
            entry->CentralRecord = record;
        zip.FWrite->NamesValid = false;
        throw;
    }
    zip.FNamesStale = true;
    if (!zip.FWrite->InBatch) {
        RebuildRenamed(); // a failure or a stop leaves the archive and the names as they were
        zip.DoChange(&zip, zcRenamed);
    }
}

void TZipEntries::RenameMultiple(const TStringList &Names, const TStringList &NewNames)
{
    TZipArchive &zip = *FParent;
    if (Names.size() != NewNames.size())
        throw EZipError(ecNameCountMismatch);
    TChangeScope change(zip);
    {
        TBatchScope batch(*zip.FWrite);
        for (std::size_t i = 0; i < Names.size(); ++i) {
            if (!EndsWithSeparator(Names[i]))
                Rename(Names[i], NewNames[i]);
            else
                RenameFolder(Names[i], NewNames[i]);
        }
    }
    if (!Names.empty()) {
        RebuildRenamed();
        zip.DoChange(&zip, zcRenamedMany);
    }
}

void TZipArchive::Rename(const std::string &OldName, const std::string &NewName)
{
    FEntries->Rename(OldName, NewName);
}

void TZipArchive::CreateFolder(const std::string &FolderName, const TDateTime &Date)
{
    FEntries->CreateFolder(FolderName, Date);
}

void TZipArchive::RenameFolder(const std::string &OldFolder, const std::string &NewFolder)
{
    FEntries->RenameFolder(OldFolder, NewFolder);
}

void TZipArchive::RenameMultiple(const TStringList &Names, const TStringList &NewNames)
{
    FEntries->RenameMultiple(Names, NewNames);
}
