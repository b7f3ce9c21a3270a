// The folders of an archive: which entries lie under a folder, and extracting them.
#include "engine/archive/Archive.h"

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
    for (const std::string &folder : Folders) {
        const std::vector<int> under = EntriesUnder(folder);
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
