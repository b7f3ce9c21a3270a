/*
 * Adds, deletes, renames and creates folders inside an existing archive, with add also making the
 * archive when there is none. Each command checks its argument count, starts an interrupt watch,
 * configures the archive object, opens it for writing and only then makes its change. Settings
 * come first because some of them govern the opening itself. Usage errors and refused input end
 * with a message and a nonzero status before the change is asked for; errors thrown by the engine
 * pass through to the caller.
 */
#include "cli/Commands_Edit.h"

#include "cli/Passwords.h"
#include "cli/Usage.h"
#include "engine/ZipArchive.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The main window's settings, changed by the writing options. False after a usage error.
bool Configure(TZipArchive &Zip, const TCliOptions &Options, const char *Command)
{
    // Defaults for every editing command; the options below may replace the save method and the
    // compression type.
    Zip.SetSaveMethod(FastSave);
    Zip.SetCompressionType(ctMaximum);
    Zip.SetStoreRelativePath(true);
    Zip.SetStoreFolders(true);
    Zip.SetUseTempFiles(Options.TempFiles);
    // Editing commands only append or remove: a sound archive opens from its directory alone.
    Zip.SetCheckHeadersOnOpen(false);
    // Only the two exact words are accepted, so a misspelt value stops the command and never falls
    // back to the default.
    if (Options.Save == "rebuild")
        Zip.SetSaveMethod(RebuildAll);
    else if (Options.Save != "fast") {
        std::cerr << "velarczip-cli: " << Command << ": --save takes fast or rebuild\n";
        return false;
    }
    static const std::pair<const char *, TZipCompressionType> kLevels[] = {
        {"normal", ctNormal},
        {"maximum", ctMaximum},
        {"fast", ctFast},
        {"superfast", ctSuperFast},
        {"none", ctNone}};
    // The comparison is exact and case-sensitive: "Fast" matches nothing and ends in the usage
    // message.
    const auto level = std::find_if(std::begin(kLevels), std::end(kLevels),
                                    [&](const auto &l) { return Options.Level == l.first; });
    if (level == std::end(kLevels)) {
        std::cerr << "velarczip-cli: " << Command
                  << ": --level takes normal, maximum, fast, superfast or none\n";
        return false;
    }
    Zip.SetCompressionType(level->second);
    // Progress is drawn only on a terminal, so redirected error output holds no control sequences.
    if (!Options.Quiet && ::isatty(STDERR_FILENO)) {
        Zip.OnAddItem = [](TZipArchive *, const std::string &Name) {
            // Returns to the start of the line and erases it before writing, so a short name
            // leaves no tail of a longer one. Escaping keeps a line break in a name from spoiling
            // this.
            std::fprintf(stderr, "\r\033[K%s", EscapedName(Name).c_str());
        };
        Zip.OnRebuildZip = [](TZipArchive *, int Current, int Total) {
            // The final 100 of 100 wipes the percentage. Other calls print a whole number rounded
            // down, 3 of 8 giving 37%, and a total of zero is skipped because it would divide by
            // zero.
            if (Current == 100 && Total == 100)
                std::fprintf(stderr, "\r\033[K");
            else if (Total > 0)
                std::fprintf(stderr, "\r%3d%%", 100 * Current / Total);
        };
    }
    return true;
}

// The kind of file is tested before write access, so a file that is both wrong and read-only is
// reported as not being a ZIP archive.
bool OpenForEditing(TZipArchive &Zip, const std::string &File, const char *Command)
{
    Zip.OpenBetweenChanges(File);
    if (!Zip.IsZipFile()) {
        std::cerr << "velarczip-cli: " << Command << ": \"" << File << "\" is not a ZIP archive\n";
        return false;
    }
    if (Zip.ReadOnly()) {
        std::cerr << "velarczip-cli: " << Command << ": \"" << File << "\" cannot be written\n";
        return false;
    }
    return true;
}

// Uses the same condition as Configure, so it erases the last progress text exactly when progress
// could have been drawn.
void EndProgress(const TCliOptions &Options)
{
    if (!Options.Quiet && ::isatty(STDERR_FILENO))
        std::fprintf(stderr, "\r\033[K");
}

} // namespace

int CommandAdd(const TCliOptions &Options)
{
    if (Options.Arguments.size() < 2) {
        return UsageError("add");
    }
    const std::string &file = Options.Arguments[0];
    TZipArchive zip;
    const TInterruptWatch interrupt(zip);
    if (!Configure(zip, Options, "add"))
        return 2;
    struct stat st
    {
    };
    // A missing archive is created first, so the opening below treats new and existing files
    // alike.
    if (::stat(file.c_str(), &st) != 0)
        TZipArchive::CreateZipFile(file);
    if (!OpenForEditing(zip, file, "add") || !SetUpPasswords(zip, Options, true))
        return 2;
    TStringList paths(Options.Arguments.begin() + 1, Options.Arguments.end());
    struct stat archive
    {
    };
    // Taken after the possible creation, so a new archive can also be recognised among the paths.
    const bool haveArchive = ::stat(file.c_str(), &archive) == 0;
    // All paths are checked before the first is added, so one bad path means none of them goes in.
    for (const std::string &path : paths) {
        const char *refused = nullptr;
        // stat follows symbolic links, so a link is judged by its target, and a dangling one
        // counts as not found. Comparing device and inode finds the archive under another
        // spelling, a symbolic link or a hard link.
        if (::stat(path.c_str(), &st) != 0)
            refused = "not found";
        else if (haveArchive && st.st_dev == archive.st_dev && st.st_ino == archive.st_ino)
            refused = "is the archive itself";
        else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            refused = S_ISFIFO(st.st_mode)   ? "is a pipe, not a file"
                      : S_ISSOCK(st.st_mode) ? "is a socket, not a file"
                                             : "is a device, not a file";
        if (refused) {
            std::cerr << "velarczip-cli: add: \"" << EscapedName(path) << "\" " << refused << "\n";
            return 2;
        }
    }
    zip.AddFilesAndFolders(paths, Options.Base, !Options.NoRecurse);
    EndProgress(Options);
    return 0;
}

int CommandDelete(const TCliOptions &Options)
{
    if (Options.Arguments.size() < 2) {
        return UsageError("delete");
    }
    TZipArchive zip;
    const TInterruptWatch interrupt(zip);
    if (!Configure(zip, Options, "delete") || !OpenForEditing(zip, Options.Arguments[0], "delete")
        || !ApplyNamesCodePage(zip, Options, "delete"))
        return 2;
    // Indexes for all names are gathered before anything is removed, so they refer to one
    // unchanged list, and a name without a match ends the command with the archive untouched.
    std::vector<int> indexes;
    for (std::size_t a = 1; a < Options.Arguments.size(); ++a) {
        const std::vector<int> named = EntriesNamed(zip, Options.Arguments[a]);
        indexes.insert(indexes.end(), named.begin(), named.end());
        if (named.empty()) {
            std::cerr << "velarczip-cli: delete: no entry \""
                      << EscapedName(ShortenedName(Options.Arguments[a])) << "\"\n";
            return 2;
        }
    }
    // A name given twice, or inside a folder also given, is removed once.
    std::sort(indexes.begin(), indexes.end());
    // unique drops only neighbouring duplicates, hence the sort: 4, 1 and 1, 2 become 1, 1, 2, 4
    // and then 1, 2, 4.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    zip.Remove(indexes);
    EndProgress(Options);
    return 0;
}

int CommandRename(const TCliOptions &Options)
{
    if (Options.Arguments.size() != 3) {
        return UsageError("rename");
    }
    TZipArchive zip;
    const TInterruptWatch interrupt(zip);
    if (!Configure(zip, Options, "rename") || !OpenForEditing(zip, Options.Arguments[0], "rename")
        || !ApplyNamesCodePage(zip, Options, "rename"))
        return 2;
    const std::string &from = Options.Arguments[1], &to = Options.Arguments[2];
    // A trailing slash on the old name selects the folder rename, which gets no existence check
    // here. Testing for empty first matters, since back() on an empty string is undefined.
    if (!from.empty() && from.back() == '/') {
        zip.RenameFolder(from, to);
    } else {
        // A negative index means no such entry; saying so here gives the user a plain message and
        // status 2 before Rename is called.
        if (zip.Entries().IndexOf(from) < 0) {
            std::cerr << "velarczip-cli: rename: no entry \"" << EscapedName(ShortenedName(from))
                      << "\"\n";
            return 2;
        }
        zip.Rename(from, to);
    }
    EndProgress(Options);
    return 0;
}

int CommandMkdir(const TCliOptions &Options)
{
    if (Options.Arguments.size() != 2) {
        return UsageError("mkdir");
    }
    TZipArchive zip;
    const TInterruptWatch interrupt(zip);
    if (!Configure(zip, Options, "mkdir") || !OpenForEditing(zip, Options.Arguments[0], "mkdir"))
        return 2;
    // The new folder is dated with the current time, as there is no file on disk to take a date
    // from.
    zip.CreateFolder(Options.Arguments[1], Now());
    return 0;
}
