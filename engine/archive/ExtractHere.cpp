// Free numbered names, and the extraction into a new folder beside the archive.
#include "engine/archive/ExtractHere.h"

#include "engine/archive/Archive.h"
#include "engine/io/FileSystem.h"
#include "engine/runtime/ScopeExit.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <set>

namespace {

std::string Joined(const std::string &Folder, const std::string &Name)
{
    return Folder.back() == '/' ? Folder + Name : Folder + "/" + Name;
}

bool Stands(const std::string &Path)
{
    return LinkInfo(Path).Found;
}

// The entries to extract, in archive order, each once.
std::vector<int> ChosenEntries(TZipArchive &Zip, const std::vector<int> *Indexes)
{
    TZipEntries &entries = Zip.Entries();
    std::vector<bool> chosen(static_cast<std::size_t>(entries.Count()), Indexes == nullptr);
    if (Indexes)
        for (int index : *Indexes) {
            const TZipEntry &entry = *entries.Items(index);
            chosen[static_cast<std::size_t>(index)] = true;
            if (entry.FolderEntry())
                for (int under : entries.EntriesUnder(entry.LocalName()))
                    chosen[static_cast<std::size_t>(under)] = true;
        }
    std::vector<int> indexes;
    for (std::size_t i = 0; i < chosen.size(); ++i)
        if (chosen[i])
            indexes.push_back(static_cast<int>(i));
    return indexes;
}

// The first part of each entry's name, as the entry lands on disk ("." and empty parts aside):
// the items the extraction makes at its top.
std::set<std::string> TopItems(TZipArchive &Zip, const std::vector<int> &Indexes)
{
    std::set<std::string> items;
    for (int index : Indexes) {
        const std::string name = Zip.Entries()[index]->LocalName();
        std::size_t at = 0;
        while (at < name.size()) {
            const std::size_t slash = std::min(name.find('/', at), name.size());
            const std::string part = name.substr(at, slash - at);
            if (!part.empty() && part != ".") {
                items.insert(part);
                break;
            }
            at = slash + 1;
        }
    }
    return items;
}

// Moves What to the first free numbered name of Name in Parent, taken without replacing
// anything: a name another program takes meanwhile is passed over for the next. Gives the path.
std::string PlaceFree(const std::string &What, const std::string &Parent, const std::string &Name,
                      bool Folder)
{
    for (;;) {
        const std::string target = Joined(Parent, NumberedFreeName(Parent, Name, !Folder));
        if (RenameNoReplace(What, target))
            return target;
        // A folder that leaves its folder has its ".." rewritten, which needs its own write
        // permission: a folder extracted read-only gets it for the move only.
        if (errno == EACCES && Folder) {
            const TFileInfo info = LinkInfo(What);
            if (info.Folder && (info.Mode & 0200) == 0 && SetMode(What, info.Mode | 0200)) {
                const bool moved = RenameNoReplace(What, target);
                const int error = errno;
                SetMode(moved ? target : What, info.Mode);
                if (moved)
                    return target;
                errno = error;
                if (errno == EEXIST)
                    continue;
            }
        }
        if (errno != EEXIST)
            throw EStreamError({.Code = Folder ? ecCannotCreateFolder : ecCannotCreateFile,
                                .Name = target,
                                .SystemError = errno});
    }
}

} // namespace

std::string NumberedFreeName(const std::string &Folder, const std::string &Name, bool KeepExtension)
{
    const std::string folder = Folder.empty() ? "." : Folder;
    if (!Stands(Joined(folder, Name)))
        return Name;
    std::string stem = Name, extension;
    const std::size_t dot = Name.rfind('.');
    if (KeepExtension && !Name.starts_with('.') && dot != std::string::npos
        && dot + 1 < Name.size()) {
        stem = Name.substr(0, dot);
        extension = Name.substr(dot);
    }
    for (long number = 2;; ++number) {
        std::string candidate = stem + " (" + std::to_string(number) + ")" + extension;
        if (!Stands(Joined(folder, candidate)))
            return candidate;
    }
}

std::string ArchiveFolderName(const std::string &ArchivePath)
{
    std::string name = ArchivePath;
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos)
        name.resize(dot);
    return name.empty() || name == "." ? "archivio" : name;
}

std::string ExtractIntoNewFolder(TZipArchive &Zip, const std::string &Parent,
                                 const std::string &FolderName, const std::vector<int> *Indexes,
                                 std::string *Made)
{
    if (Made)
        Made->clear();
    const std::vector<int> chosen = ChosenEntries(Zip, Indexes);
    std::string parent = Parent.empty() ? "." : Parent;
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    // The folder's name is one name inside Parent, never a path that leads elsewhere.
    const std::string folderName = FolderName.empty() || FolderName == "." || FolderName == ".."
                                           || FolderName.find('/') != std::string::npos
                                       ? "archivio"
                                       : FolderName;
    // The hidden folder lies in Parent, on the same file system, so that what is made there
    // moves into place by a rename.
    const std::string work = CreateUniqueFolder(Joined(parent, ".velarczip-XXXXXX"));
    if (work.empty())
        throw EStreamError({.Code = ecCannotCreateFolder, .Name = parent, .SystemError = errno});
    TScopeExit removeWork([&] { RemoveTree(work); });
    // The new folder holds nothing to ask about: two entries of one name are both kept.
    const TOverwriteAction savedAction = Zip.OverwriteAction();
    Zip.SetOverwriteAction(oaRenameAll);
    TScopeExit restoreAction([&] { Zip.SetOverwriteAction(savedAction); });
    std::exception_ptr problems; // the entries the run could not write, told at the end
    try {
        Zip.Entries().ExtractEntries(chosen, work);
    } catch (const EOperationStopped &) {
        throw;
    } catch (const std::exception &e) {
        const TErrorInfo *info = ErrorInfoOf(e);
        if (!info || (info->Code != ecCannotExtract && info->Code != ecPasswordSkipped))
            throw;
        problems = std::current_exception();
    }
    // The names decide, so that the entries that could not be written change nothing of where
    // the others go: one item at their top goes into Parent by itself (unless a second entry
    // of its name came out beside it).
    std::vector<std::string> items;
    if (!FolderNames(work, items))
        throw EStreamError({.Code = ecCannotCreateFolder, .Name = work, .SystemError = errno});
    std::string made;
    if (TopItems(Zip, chosen).size() == 1 && items.size() <= 1) {
        if (!items.empty()) {
            const std::string item = Joined(work, items.front());
            made = PlaceFree(item, parent, items.front(), LinkInfo(item).Folder);
        }
    } else if (!items.empty() || !problems) {
        // The hidden folder was made for its owner alone; it becomes a folder like any other.
        SetMode(work, 0777 & ~CurrentUmask());
        made = PlaceFree(work, parent, folderName, true);
        removeWork.Release();
    }
    if (Made)
        *Made = made;
    if (problems)
        std::rethrow_exception(problems);
    return made;
}
