/*
 * Keeps one table of commands that serves as the list of accepted names and as the source of the
 * help and error texts. The three public functions share one lookup, so a new row shows up in all
 * of them. Help is returned as a string for the caller to print, while a usage error is written to
 * standard error at once and yields the exit status.
 */
#include "cli/Usage.h"

#include <iostream>

namespace {

// One row of the command table. Synopsis has to begin with the command's name, because the
// printing code puts only the program's name or an indent in front of it. Details has to end in a
// line break, because the common options are appended directly behind it.
struct TCommandUsage
{
    // Compared exactly, including case, with the word the user typed.
    const char *Name;
    const char *Synopsis; // one line, after the program's name
    const char *Details;  // what --help adds below it
};

// The row order is the order of the whole program's command list. Each name here also needs an
// entry in the map in main, which looks the command up there without checking for a miss once
// KnownCommand has accepted it.
constexpr TCommandUsage kCommands[] = {
    {"list", "list [--json] [--names=CODEPAGE] ARCHIVE",
     "Lists the entries: date, size, packed size, ratio, CRC-32 and name.\n"
     "  --json             one JSON document instead of the lines\n"
     "  --names=CODEPAGE   code page of names stored without the UTF-8 flag (default auto)\n"},
    {"test", "test [--reasons] [--names=CODEPAGE] [--password-file FILE] ARCHIVE",
     "Tests every entry: \"OK name\" or \"ERRORE name\", then the summary line.\n"
     "  --reasons          says after each damaged entry why it failed\n"
     "  --names=CODEPAGE   code page of names stored without the UTF-8 flag (default auto)\n"
     "  --password-file FILE   the password of encrypted entries (its first line)\n"},
    {"extract",
     "extract [--here] [--overwrite=skip|all|rename|newer] [--names=CODEPAGE] "
     "[--password-file FILE] ARCHIVE [FOLDER] [NAME...]",
     "Extracts every entry, or the entries and folders (NAME/) named, into FOLDER (by default\n"
     "the current folder).\n"
     "  --here             extracts beside the archive into a new folder named after it, or,\n"
     "                     when what is extracted holds one item at its top, that item alone;\n"
     "                     a taken name gets \" (2)\", \" (3)\"...; prints what it made.\n"
     "                     With --here, the arguments after ARCHIVE are names.\n"
     "  --overwrite=skip   keeps the files that exist (the default)\n"
     "  --overwrite=all    replaces them\n"
     "  --overwrite=rename writes the entry beside an existing file as \"name (2).ext\"\n"
     "  --overwrite=newer  replaces a file only when the entry is newer\n"
     "  --names=CODEPAGE   code page of names stored without the UTF-8 flag (default auto)\n"
     "  --password-file FILE   the password of encrypted entries (its first line)\n"},
    {"add",
     "add [--save=fast|rebuild] [--level=LEVEL] [--password-file FILE] "
     "[--encryption=aes256|zipcrypto] ARCHIVE PATH... [--base DIR] [--no-recurse]",
     "Adds files and folders (creates ARCHIVE when missing).\n"
     "  --base DIR         names are stored relative to DIR\n"
     "  --no-recurse       adds a folder without what is inside it\n"
     "  --level=LEVEL      normal, maximum (the default), fast, superfast or none\n"
     "  --password-file FILE   encrypts what is added with the file's first line\n"
     "  --encryption=KIND  aes256 (the default) or zipcrypto\n"},
    {"delete", "delete [--names=CODEPAGE] ARCHIVE NAME...",
     "Removes the entries named; a NAME/ ending in a slash removes the folder with everything "
     "in it.\n"},
    {"rename", "rename [--names=CODEPAGE] ARCHIVE OLD NEW",
     "Renames an entry, or a folder when OLD ends in a slash.\n"},
    {"mkdir", "mkdir ARCHIVE FOLDER", "Creates a folder entry.\n"},
    {"create", "create [--force] ARCHIVE",
     "Writes an empty archive.\n"
     "  --force            replaces an existing file\n"},
    {"repair", "repair ARCHIVE OUTPUT",
     "Writes the sound entries into a new archive and names those it leaves out.\n"},
};

// Returns a pointer into the constant table, so it stays valid for the whole run, or null for a
// name without a row. The empty string has no row, which is how callers ask for the whole
// program's usage.
const TCommandUsage *Find(const std::string &Command)
{
    for (const TCommandUsage &usage : kCommands)
        if (Command == usage.Name)
            return &usage;
    return nullptr;
}

// Appended to both forms of the help, for one command and for the whole program, so it must read
// well after either.
constexpr const char *kCommonOptions =
    "Writing commands also take --save=fast|rebuild, --level=LEVEL and --temp-files; every\n"
    "command takes --quiet (no progress) and -- (what follows is no option).\n"
    "Exit status: 0 success, 1 the archive has problems, 2 an error.\n";

} // namespace

bool KnownCommand(const std::string &Command)
{
    return Find(Command) != nullptr;
}

// For "mkdir" the result is "usage: velarczip-cli mkdir ARCHIVE FOLDER", the line "Creates a
// folder entry." and the common options.
std::string UsageText(const std::string &Command)
{
    // The leading std::string makes the chain a string concatenation; two plain character pointers
    // could not be added.
    if (const TCommandUsage *usage = Find(Command))
        return std::string("usage: velarczip-cli ") + usage->Synopsis + "\n" + usage->Details
               + kCommonOptions;
    std::string text = "usage: velarczip-cli COMMAND [OPTIONS] ARGUMENTS\n"
                       "       velarczip-cli COMMAND --help\n"
                       "       velarczip-cli --help | --version\n"
                       "commands:\n";
    // Only the synopses are listed here; the details appear in the help of a single command.
    for (const TCommandUsage &usage : kCommands)
        text += std::string("  ") + usage.Synopsis + "\n";
    return text + kCommonOptions;
}

// Returning the status lets main report a mistake and leave in one return statement.
int UsageError(const std::string &Command, const std::string &What)
{
    if (!What.empty())
        std::cerr << "velarczip-cli: " << What << '\n';
    // A known command gets just its synopsis, so the message above it stays in view; the details
    // and common options are left to --help.
    if (const TCommandUsage *usage = Find(Command))
        std::cerr << "velarczip-cli: usage: " << usage->Synopsis << '\n';
    else
        std::cerr << UsageText({});
    // The same value that the common help text gives for an error.
    return 2;
}
