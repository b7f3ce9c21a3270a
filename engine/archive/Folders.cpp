// The folders of an archive: which entries lie under a folder, and extracting them.
#include "engine/archive/Archive.h"

#include <unordered_map>

namespace {

// The name an entry is listed under: its folder part and file name in local form.
std::string LocalEntryName(const TZipEntry &Entry)
{
    return Entry.LocalName();
}

} // namespace

std::vector<int> TZipEntries::EntriesUnder(const std::string &Folder) const
{
    std::vector<int> indexes;
    if (Folder.empty())
        return indexes;
    // The separator at the end of Folder keeps a sibling such as "docs2/" out of "docs/".
    std::string folder = Folder;
    if (folder.back() != kPathDelim)
        folder += kPathDelim;
    for (int i = 0; i < Count(); ++i)
        if (LocalEntryName(*FItems[static_cast<std::size_t>(i)]).starts_with(folder))
            indexes.push_back(i);
    return indexes;
}

void TZipEntries::ExtractSelection(const std::vector<int> &Files, const TStringList &Folders,
                                   const std::string &TargetFolder)
{
    std::vector<std::pair<int, std::string>> targets;
    for (int index : Files)
        targets.emplace_back(index, EntryFileName(Items(index)->Name()));
    // What lies under each folder is found in one pass over the names, each looked up by the
    // folders above it: a pass for each folder cost the whole archive for each of them when
    // every folder of a large archive was chosen. A name goes to every folder it lies under.
    std::unordered_map<std::string, std::vector<std::size_t>> foldersNamed;
    for (std::size_t f = 0; f < Folders.size(); ++f) {
        if (Folders[f].empty())
            continue;
        std::string key = Folders[f];
        if (key.back() != kPathDelim)
            key += kPathDelim;
        foldersNamed[key].push_back(f);
    }
    std::vector<std::vector<int>> underFolder(Folders.size());
    if (!foldersNamed.empty()) {
        for (int i = 0; i < Count(); ++i) {
            const std::string name = LocalEntryName(*FItems[static_cast<std::size_t>(i)]);
            for (std::size_t cut = name.find(kPathDelim); cut != std::string::npos;
                 cut = name.find(kPathDelim, cut + 1)) {
                const auto found = foldersNamed.find(name.substr(0, cut + 1));
                if (found != foldersNamed.end())
                    for (std::size_t f : found->second)
                        underFolder[f].push_back(i);
            }
        }
    }
    for (std::size_t f = 0; f < Folders.size(); ++f) {
        const std::string &folder = Folders[f];
        const std::vector<int> &under = underFolder[f];
        if (under.empty())
            continue;
        // What goes is the folder's parent part: "docs/sub/" and "docs/sub" both keep "sub/".
        std::size_t end = folder.size();
        while (end > 0 && folder[end - 1] == kPathDelim)
            --end;
        const std::size_t cut = end == 0 ? std::string::npos : folder.rfind(kPathDelim, end - 1);
        const std::size_t parent = cut == std::string::npos ? 0 : cut + 1;
        for (int index : under)
            targets.emplace_back(index, LocalEntryName(*Items(index)).substr(parent));
    }
    ExtractEntriesAs(targets, TargetFolder);
}
