#include "Commands_Edit.h"

#include "DUZev.h"
#include "Passwords.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The main window's settings, changed by the writing options. False after a usage error.
bool Configure(TZipArchive &Zip, const TCliOptions &Options, const char *Command)
{
    Zip.SetSaveMethod(FastSave);
    Zip.SetCompressionType(ctMaximum);
    Zip.SetStoreRelativePath(true);
    Zip.SetStoreFolders(true);
    Zip.SetUseTempFiles(Options.TempFiles);
    // Editing commands only append or remove: a sound archive opens from its directory alone.
    Zip.SetCheckHeadersOnOpen(false);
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
    const auto level = std::find_if(std::begin(kLevels), std::end(kLevels),
                                    [&](const auto &l) { return Options.Level == l.first; });
    if (level == std::end(kLevels)) {
        std::cerr << "velarczip-cli: " << Command
                  << ": --level takes normal, maximum, fast, superfast or none\n";
        return false;
    }
    Zip.SetCompressionType(level->second);
    if (!Options.Quiet && ::isatty(STDERR_FILENO)) {
        Zip.OnAddItem = [](TZipArchive *, const std::string &Name) {
            std::fprintf(stderr, "\r\033[K%s", Name.c_str());
        };
        Zip.OnRebuildZip = [](TZipArchive *, int Current, int Total) {
            if (Current == 100 && Total == 100)
                std::fprintf(stderr, "\r\033[K");
            else if (Total > 0)
                std::fprintf(stderr, "\r%3d%%", 100 * Current / Total);
        };
    }
    return true;
}

bool OpenForEditing(TZipArchive &Zip, const std::string &File, const char *Command)
{
    Zip.Open(File);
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

void EndProgress(const TCliOptions &Options)
{
    if (!Options.Quiet && ::isatty(STDERR_FILENO))
        std::fprintf(stderr, "\r\033[K");
}

} // namespace

int CommandAdd(const TCliOptions &Options)
{
    if (Options.Arguments.size() < 2) {
        std::cerr << "velarczip-cli: usage: add ARCHIVE PATH... [--base DIR] [--no-recurse]\n";
        return 2;
    }
    const std::string &file = Options.Arguments[0];
    TZipArchive zip;
    if (!Configure(zip, Options, "add"))
        return 2;
    struct stat st
    {
    };
    if (::stat(file.c_str(), &st) != 0) {
        TFileStream created(file, fmCreate);
        TZipArchive::CreateZip(created);
    }
    if (!OpenForEditing(zip, file, "add") || !SetUpPasswords(zip, Options, true))
        return 2;
    TStringList paths(Options.Arguments.begin() + 1, Options.Arguments.end());
    for (const std::string &path : paths)
        if (::stat(path.c_str(), &st) != 0) {
            std::cerr << "velarczip-cli: add: \"" << path << "\" not found\n";
            return 2;
        }
    zip.AddFilesAndFolders(paths, Options.Base, !Options.NoRecurse);
    EndProgress(Options);
    return 0;
}

int CommandDelete(const TCliOptions &Options)
{
    if (Options.Arguments.size() < 2) {
        std::cerr << "velarczip-cli: usage: delete ARCHIVE NAME...\n";
        return 2;
    }
    TZipArchive zip;
    if (!Configure(zip, Options, "delete") || !OpenForEditing(zip, Options.Arguments[0], "delete")
        || !ApplyNamesCodePage(zip, Options, "delete"))
        return 2;
    std::vector<int> indexes;
    for (std::size_t a = 1; a < Options.Arguments.size(); ++a) {
        const std::string wanted = LowerCase(ToArchiveName(Options.Arguments[a]));
        const bool folder = !wanted.empty() && wanted.back() == '/';
        bool found = false;
        for (int i = 0; i < zip.Entries().Count(); ++i) {
            const std::string name = LowerCase(ToArchiveName(zip.Entries()[i]->Name()));
            if (folder ? name.compare(0, wanted.size(), wanted) == 0 : name == wanted) {
                indexes.push_back(i);
                found = true;
            }
        }
        if (!found) {
            std::cerr << "velarczip-cli: delete: no entry \"" << Options.Arguments[a] << "\"\n";
            return 2;
        }
    }
    // A name given twice, or inside a folder also given, is removed once.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    zip.Remove(indexes);
    EndProgress(Options);
    return 0;
}

int CommandRename(const TCliOptions &Options)
{
    if (Options.Arguments.size() != 3) {
        std::cerr << "velarczip-cli: usage: rename ARCHIVE OLD NEW\n";
        return 2;
    }
    TZipArchive zip;
    if (!Configure(zip, Options, "rename") || !OpenForEditing(zip, Options.Arguments[0], "rename")
        || !ApplyNamesCodePage(zip, Options, "rename"))
        return 2;
    const std::string &from = Options.Arguments[1], &to = Options.Arguments[2];
    if (!from.empty() && from.back() == '/') {
        zip.RenameFolder(from, to);
    } else {
        if (zip.Entries().IndexOf(from) < 0) {
            std::cerr << "velarczip-cli: rename: no entry \"" << from << "\"\n";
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
        std::cerr << "velarczip-cli: usage: mkdir ARCHIVE FOLDER\n";
        return 2;
    }
    TZipArchive zip;
    if (!Configure(zip, Options, "mkdir") || !OpenForEditing(zip, Options.Arguments[0], "mkdir"))
        return 2;
    zip.CreateFolder(Options.Arguments[1], Now());
    return 0;
}
