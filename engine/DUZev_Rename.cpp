// Renaming entries and folders inside the archive, and creating folders.
//
// A rename changes the central directory's name only; the local header keeps the name it was
// written with. The archive is then rewritten (through the rebuild, which never leaves the
// file incomplete), at once or once at the end of a batch.
#include "DUZev.h"

namespace {

// True for an empty text as well. The cast matters where char is signed: there a byte such as 0xC3
// is negative and would never compare as 0x80 or more.
bool PlainAscii(const std::string &Text)
{
    for (char c : Text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Accepts both slash and backslash; the empty check comes first because back() on an empty string
// is undefined.
bool EndsWithSeparator(const std::string &Name)
{
    return !Name.empty() && (Name.back() == '/' || Name.back() == '\\');
}

} // namespace

void TZipEntry::Rename(const std::string &NewName) { FCollection->Rename(this, NewName); }

// Throws before anything is changed when the new name is already in the archive.
void TZipEntries::Rename(TZipEntry *Item, const std::string &NewName)
{
    TZipArchive &zip = *FParent;
    const std::string name = ToArchiveName(NewName);
    if (IndexOf(name) >= 0)
        throw EZipError("Il file esiste già dentro lo zip!");
    TCentralDirectoryFile &c = Item->CentralRecord;
    c.FileName = name;
    // The length must follow the name, since the central directory writer emits exactly this many
    // bytes, cutting or zero-padding the name to fit.
    c.FilenameLength = static_cast<std::uint16_t>(name.size());
    // The new name is UTF-8 text: bit 11 tells other readers so when it is not plain ASCII.
    if (!PlainAscii(name) && IsValidUtf8(name)) {
        // A plain ASCII name clears the bit instead, so a flag left from the old name does not
        // survive.
        c.GeneralPurposeBitFlag |= 0x800;
        // Only a zero high byte is filled in and the low byte stays: 0x0014 becomes 0x0B14.
        if ((c.VersionMadeBy >> 8) == 0)
            c.VersionMadeBy = static_cast<std::uint16_t>(c.VersionMadeBy | 0x0B00); // see NewEntry
    } else
        c.GeneralPurposeBitFlag &= static_cast<std::uint16_t>(~0x800);
    FBatchNamesValid = false;
    zip.FNamesStale = true;
    if (!zip.FInBatch) {
        // Rebuild parses the archive again and so replaces the entry objects: Item and c must not
        // be used after it.
        zip.Rebuild();
        zip.DoChange(&zip, 5);
    }
}

void TZipEntries::Rename(int Index, const std::string &NewName) { Rename(Items(Index), NewName); }

void TZipEntries::Rename(const std::string &OldName, const std::string &NewName)
{
    Rename(Items(IndexOf(OldName)), NewName);
}

void TZipEntries::CreateFolder(const std::string &FolderName, const TDateTime &Date)
{
    TZipArchive &zip = *FParent;
    if (!zip.FArchiveStream)
        throw EZipError("No archive is open");
    AddFolderChain(EndsWithSeparator(FolderName) ? FolderName : FolderName + kPathDelim, 16, Date);
    zip.FNamesStale = true;
}

// Every entry whose name starts with the old folder gets the new prefix: with "docs" to "texts",
// "docs/a.txt" becomes "texts/a.txt". The closing slash in the prefix keeps "docs2/a.txt" out.
void TZipEntries::RenameFolder(const std::string &OldFolder, const std::string &NewFolder)
{
    TZipArchive &zip = *FParent;
    const std::string a = ToArchiveName(EndsWithSeparator(OldFolder) ? OldFolder : OldFolder + "/");
    const std::string b = ToArchiveName(EndsWithSeparator(NewFolder) ? NewFolder : NewFolder + "/");
    if (IndexOf(b) >= 0)
        return;
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        // Fetched by index in each round because, outside a batch, the rename below rebuilds and
        // replaces the entries; their order and number stay the same.
        TZipEntry *entry = Items(i);
        const std::string name = DecodeStoredName(entry->CentralRecord.FileName, entry->CentralRecord.GeneralPurposeBitFlag);
        if (name.compare(0, a.size(), a) != 0)
            continue;
        entry->Rename(b + name.substr(a.size()));
        zip.FNamesStale = true;
    }
    if (zip.FNamesStale && !zip.FInBatch)
        zip.Rebuild();
}

void TZipEntries::RenameMultiple(const TStringList &Names, const TStringList &NewNames)
{
    TZipArchive &zip = *FParent;
    if (Names.size() != NewNames.size())
        throw EZipError("Names and NewNames must have equal count");
    // While this is set, the single renames skip their own rebuild and change event, so the
    // archive is rewritten once, after the loop.
    zip.FInBatch = true;
    try {
        for (std::size_t i = 0; i < Names.size(); ++i) {
            if (!EndsWithSeparator(Names[i]))
                Rename(Names[i], NewNames[i]);
            else
                RenameFolder(Names[i], NewNames[i]);
        }
    } catch (...) {
        // Reset on failure too, or later single renames would no longer be written to the archive.
        zip.FInBatch = false;
        throw;
    }
    zip.FInBatch = false;
    if (!Names.empty()) {
        zip.Rebuild();
        zip.DoChange(&zip, 6);
    }
}

void TZipArchive::Rename(const std::string &OldName, const std::string &NewName) { FEntries->Rename(OldName, NewName); }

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
