// Extraction: entries written into a folder tree, each name checked, the small files written on
// the pool's workers, and everything that went wrong told in one message at the end.
#include "engine/archive/Archive.h"
#include "engine/archive/ExtractSupport.h"
#include "engine/archive/ParallelWriter.h"
#include "engine/archive/WriteState.h"
#include "engine/codecs/Crc32.h"
#include "engine/format/Names.h"
#include "engine/io/FileSystem.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace {

// One error for every entry a run left out or could not write, in the order met.
TErrorInfo ProblemsError(const std::vector<TProblem> &Problems)
{
    TErrorInfo error{.Code = ecCannotExtract};
    for (const TProblem &problem : Problems)
        error.Items.push_back({problem.Name, problem.Reason});
    return error;
}

TErrorInfo SkippedError(const std::vector<std::string> &Names)
{
    TErrorInfo error{.Code = ecPasswordSkipped};
    for (const std::string &name : Names)
        error.Items.push_back({name, {.Code = ecNoPasswordSet}});
    return error;
}

// What a standing action does about a file found at an entry's name: the handler is asked for
// the answers that hold for one file only; the others decide every clash of the operation.
bool AsksAboutClash(TOverwriteAction Action)
{
    return Action == oaSkip || Action == oaOverwrite || Action == oaRename;
}

bool RenamesOnClash(TOverwriteAction Action)
{
    return Action == oaRename || Action == oaRenameAll;
}

// Whether the entry's date is later than the modification time of the file standing at Target.
bool EntryNewerThan(const TZipEntry &Entry, const std::string &Target)
{
    std::int64_t seconds = 0;
    const TFileInfo info = PathInfo(Target);
    return info.Found && EntryModified(Entry, seconds) && seconds > info.Modified;
}

// Whether the file standing at Target is replaced by the entry under Action (answered, or
// standing for the whole operation).
bool ReplacesOnClash(TOverwriteAction Action, const TZipEntry &Entry, const std::string &Target)
{
    return Action == oaOverwrite || Action == oaOverwriteAll
           || (Action == oaOverwriteNewer && EntryNewerThan(Entry, Target));
}

} // namespace

EPasswordSkipped::EPasswordSkipped(std::vector<std::string> Skipped)
    : EZipError(SkippedError(Skipped))
    , Names(std::move(Skipped))
{}

// ---------------------------------------------------------------- TZipEntry

void TZipEntry::ExtractToFile(const std::string &FileName)
{
    FCollection->ExtractToFile(*this, FileName);
}

void TZipEntry::ExtractToStream(TStream &Target)
{
    FCollection->ExtractToStream(*this, Target);
}

bool TZipEntry::Test()
{
    return FCollection->Test(*this);
}

TTestResult TZipEntry::Verify(bool Ask)
{
    return FCollection->Verify(*this, Ask);
}

std::int64_t TZipEntry::GetCompressedData(TStream &Target)
{
    return FCollection->GetCompressedData(*this, Target);
}

namespace {

// The umask is read once for a whole extraction: the outermost extraction call reads it and
// forgets it when it ends, so the next extraction sees the umask of its own time.
class TUmaskHeld
{
public:
    explicit TUmaskHeld(std::optional<std::uint32_t> &Held)
        : FHeld(Held)
        , FOuter(!Held)
    {
        if (FOuter)
            FHeld = CurrentUmask();
    }
    ~TUmaskHeld()
    {
        if (FOuter)
            FHeld.reset();
    }
    TUmaskHeld(const TUmaskHeld &) = delete;
    TUmaskHeld &operator=(const TUmaskHeld &) = delete;

private:
    std::optional<std::uint32_t> &FHeld;
    const bool FOuter;
};

} // namespace

void TZipEntries::ExtractToFile(TZipEntry &Entry, const std::string &FileName)
{
    TZipArchive &zip = *FParent;
    TOverwriteAction action = zip.FOverwriteAction;
    const TUmaskHeld heldUmask(FExtractUmask);
    std::string name = FileName;
    if (!FileExists(name)) {
        WriteEntryFile(Entry, name);
        return;
    }
    if (AsksAboutClash(action) && zip.OnOverwriteFile) {
        CallHandler(zip.OnOverwriteFile, &zip, name, action);
    }
    if (RenamesOnClash(action))
        WriteEntryFileBeside(Entry, name);
    else if (ReplacesOnClash(action, Entry, name))
        WriteEntryFile(Entry, name);
}

void TZipEntries::ExtractAll(const std::string &TargetFolder)
{
    std::vector<int> all(FItems.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<int>(i);
    ExtractEntries(all, TargetFolder);
}

void TZipEntries::ExtractEntries(const std::vector<int> &Indexes, const std::string &TargetFolder)
{
    std::vector<std::pair<int, std::string>> items;
    items.reserve(Indexes.size());
    for (int index : Indexes) {
        items.emplace_back(index, Items(index)->LocalName());
    }
    ExtractEntriesAs(items, TargetFolder);
}

void TZipEntries::ExtractEntriesAs(const std::vector<std::pair<int, std::string>> &Targets,
                                   const std::string &TargetFolder)
{
    TZipArchive &zip = *FParent;
    TOverwriteAction action = zip.FOverwriteAction;
    const TUmaskHeld heldUmask(FExtractUmask);
    std::string folder = TargetFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::string prefix = folder == "/" ? folder : folder + "/";
    std::string root; // the target folder with its links resolved, found once
    // The folders of this run found to lie inside the target, and those made or found
    // standing: each is looked at once, until a link made changes where paths lead.
    std::unordered_set<std::string> insidePaths, madePaths;
    std::vector<TProblem> refused, failed;
    // Folders get their mode and time once everything inside them is written; the links made
    // are looked at again at the end.
    std::vector<std::pair<std::string, TZipEntry *>> folders;
    std::vector<std::pair<std::string, TZipEntry *>> links;
    std::vector<std::string> skipped; // encrypted entries left without their password
    std::exception_ptr stopped;       // a stop ends the run once its links are checked
    TParallelWriter writer(zip.FWrite->WorkPool());
    // An entry for the writer is decoded and checked here, as WriteEntryData checks it: data
    // that give nothing leave no file, bytes that did come are written and the run names them.
    const auto decodeForWriter = [&](TZipEntry &Entry, const std::string &Target,
                                     std::size_t Order) {
        TParallelWriter::TFile file;
        file.Target = Target;
        file.Entry = Entry.Name();
        file.Order = Order;
        file.Data.reserve(static_cast<std::size_t>(Entry.UncompressedSize()));
        std::uint32_t crc = 0;
        TDecodeResult result = drNoData;
        try {
            result = DecodeEntry(Entry, [&](const unsigned char *Data, std::size_t Size) {
                crc = UpdateCrc32(crc, Data, Size);
                file.Data.insert(file.Data.end(), Data, Data + Size);
            });
        } catch (const EOperationStopped &) {
            throw;
        } catch (const std::exception &e) {
            if (file.Data.empty())
                throw;
            file.Failure = CodedInfo(e);
        }
        if (!file.Failure)
            if (const auto fault = DataFault(Entry, result != drNoData, result == drShort, crc))
                file.Failure = TErrorInfo{.Code = *fault, .Name = Entry.Name()};
        if (file.Failure && file.Data.empty())
            throw EZipError(*file.Failure);
        file.Mode = ExtractedMode(Entry, zip.FApplyAtributes, false, ExtractUmask());
        file.Timed = EntryModified(Entry, file.Seconds);
        return file;
    };

    // The files of this run by where they land, "." segments and doubled separators aside, with
    // the entry that claimed the name first. One entry asked for twice comes out once. Another
    // entry of the name is put to the user as any file standing there is, when the run asks;
    // a rule set beforehand would drop it, or let it replace the first, without a word, so it
    // is left out and named instead.
    std::unordered_map<std::string, int> claimed;

    for (std::size_t order = 0; order < Targets.size(); ++order) {
        const auto &[index, localName] = Targets[order];
        TZipEntry &entry = *Items(index);
        const std::string decoded = entry.Name(); // what the run names it by
        // A name ending in a separator is a folder whatever its attributes say: a .jar's
        // "META-INF/" carries none. The decoded name tells: the second byte of a double-byte
        // character may be that of a backslash.
        const bool folderEntry =
            entry.FolderEntry()
            || (!decoded.empty() && (decoded.back() == '/' || decoded.back() == '\\'));
        const std::size_t cut = localName.rfind('/');
        const std::string path =
            cut == std::string::npos ? std::string() : localName.substr(0, cut + 1);
        const std::string name = cut == std::string::npos ? localName : localName.substr(cut + 1);
        // A stored name is a claim like any other: it may not lead out of the target, neither
        // through ".." nor through a link that already stands inside it. A refused entry does
        // not stop the others; the run names it at its end. A file must also name a file of its
        // own: "." or nothing would be the folder it lies in.
        if (HasParentSegment(path + name) || (!folderEntry && (name == "." || name.empty()))) {
            refused.push_back({decoded, {.Code = ecNameOutside}});
            continue;
        }
        // The system would read a name only up to a NUL byte, and so write another file.
        if (localName.find('\0') != std::string::npos) {
            refused.push_back({decoded, {.Code = ecNameHoldsNul}});
            continue;
        }
        if (!folderEntry) {
            const auto [claim, fresh] = claimed.emplace(WithoutDotSegments(path + name), index);
            // Renaming replaces nothing and drops nothing, so another entry of the name is
            // written beside the first when renaming is decided beforehand.
            const bool asks = AsksAboutClash(action) && zip.OnOverwriteFile;
            const bool renames = action == oaRenameAll || (action == oaRename && !asks);
            if (!fresh && (claim->second == index || !(asks || renames))) {
                if (claim->second != index)
                    failed.push_back({decoded, {.Code = ecNameTwice}, order});
                continue;
            }
        }
        writer.Settle(prefix + path + name, prefix.size());
        if (root.empty())
            root = ResolvePath(folder);
        if (insidePaths.count(path) == 0) {
            if (!IsInside(ResolvePath(prefix + path), root, true)) {
                refused.push_back({decoded, {.Code = ecNameOutside}});
                continue;
            }
            insidePaths.insert(path);
        }
        // Whatever goes wrong with one entry is reported with the others at the end, and the
        // rest are still extracted.
        try {
            if (!path.empty() && madePaths.count(path) == 0) {
                ForceDirectories(prefix + path);
                madePaths.insert(path);
            }
            std::string target = prefix + path + name;
            if (folderEntry) {
                // A link standing at the name is no folder of this run: one leading out is
                // refused as a file's would be, and no mode or time is set through any.
                if (!name.empty() && LinkInfo(target).Link
                    && !IsInside(ResolvePath(target), root)) {
                    refused.push_back({decoded, {.Code = ecNameOutside}});
                    continue;
                }
                if (!name.empty())
                    ForceDirectories(target);
                std::string made = target;
                while (made.size() > prefix.size() && made.back() == '/')
                    made.pop_back();
                if (made.size() > prefix.size())
                    folders.emplace_back(made, &entry);
                continue;
            }
            // One look at the target tells whether a file is there and whether it is a link
            // that leads out of the folder.
            const TFileInfo info = LinkInfo(target);
            bool exists = false;
            if (info.Found) {
                if (info.Link) {
                    if (!IsInside(ResolvePath(target), root)) {
                        refused.push_back({decoded, {.Code = ecNameOutside}});
                        continue;
                    }
                    exists = FileExists(target);
                } else {
                    exists = !info.Folder;
                }
            }
            if (exists && AsksAboutClash(action) && zip.OnOverwriteFile) {
                CallHandler(zip.OnOverwriteFile, &zip, target, action);
            }
            if (exists && RenamesOnClash(action)) {
                // The free name is looked for on disk, so no file of the run may still be on
                // its way there; a link written beside is looked at again at the end as well.
                writer.Drain();
                const std::string placed = WriteEntryFileBeside(entry, target, root);
                if (IsLinkEntry(entry)) {
                    insidePaths.clear();
                    madePaths.clear();
                    links.emplace_back(placed, &entry);
                }
                continue;
            }
            if (!exists || ReplacesOnClash(action, entry, target)) {
                if (IsLinkEntry(entry)) {
                    // A new link changes where the paths of later entries lead, also those
                    // of the files still being written.
                    writer.Drain();
                    insidePaths.clear();
                    madePaths.clear();
                    links.emplace_back(target, &entry);
                } else if (!info.Found && writer.Active() && !entry.Encrypted()
                           && entry.UncompressedSize() <= TParallelWriter::kLargest) {
                    writer.Add(decodeForWriter(entry, target, order));
                    continue;
                }
                WriteEntryFile(entry, target, root);
            }
        } catch (const EPasswordSkipped &) {
            skipped.push_back(decoded);
        } catch (const EOperationStopped &) {
            stopped = std::current_exception();
            break;
        } catch (const EUnsafeNameError &e) {
            refused.push_back({decoded, CodedInfo(e)});
        } catch (const std::exception &e) {
            failed.push_back({decoded, CodedInfo(e), order});
        }
    }
    // The files still being written are complete before anything looks at the tree again.
    writer.Drain();
    if (!writer.Failed.empty()) {
        failed.insert(failed.end(), writer.Failed.begin(), writer.Failed.end());
        std::stable_sort(failed.begin(), failed.end(),
                         [](const TProblem &a, const TProblem &b) { return a.Order < b.Order; });
    }
    // A link made early may have been checked before a later one changed what its target
    // passes through; one that now leads out is taken away again.
    for (const auto &[target, entry] : links) {
        std::string held;
        if (ReadLink(target, held) && !IsInside(LinkDestination(target, held), root, true)) {
            RemoveFile(target);
            refused.push_back({entry->ArchiveName(), {.Code = ecLinkOutside}});
        }
    }
    std::stable_sort(folders.begin(), folders.end(), [](const auto &a, const auto &b) {
        return std::count(a.first.begin(), a.first.end(), '/')
               > std::count(b.first.begin(), b.first.end(), '/');
    });
    const std::uint32_t umask = ExtractUmask();
    for (const auto &[target, entry] : folders)
        ApplyFolderAttributes(*entry, target, zip.FApplyAtributes, umask);
    if (stopped)
        std::rethrow_exception(stopped);
    if (failed.empty() && refused.empty()) {
        if (!skipped.empty())
            throw EPasswordSkipped(skipped);
        return;
    }
    if (failed.empty())
        throw EUnsafeNameError(ProblemsError(refused));
    failed.insert(failed.end(), refused.begin(), refused.end());
    throw EZipError(ProblemsError(failed));
}

// ---------------------------------------------------------------- TZipArchive

void TZipArchive::DecompressProgress(std::int64_t Current)
{
    Progress(OnDecompressFile, Current, FProgressTotal);
}

void TZipArchive::ExtractToFile(TZipEntry &Entry, const std::string &FileName)
{
    FEntries->ExtractToFile(Entry, FileName);
}

void TZipArchive::ExtractAll(const std::string &TargetFolder)
{
    FEntries->ExtractAll(TargetFolder);
}
