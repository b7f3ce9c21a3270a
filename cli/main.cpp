// velarczip-cli: the archive engine from the command line.
#include "cli/Commands.h"
#include "cli/Commands_Edit.h"
#include "cli/Commands_Extract.h"
#include "cli/Usage.h"
#include "engine/ZipArchive.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <map>

// Handles the program-wide options first, then checks the command, collects the remaining words
// into one TCliOptions and calls the command's function, whose result becomes the exit status.
// Parsing is the same for every command, so whether an option suits the command is not checked
// here. Options and arguments may be mixed in any order until "--".
int main(int argc, char **argv)
{
    if (argc < 2)
        return UsageError({}, "no command given");
    const std::string command = argv[1];
    if (command == "--help") {
        std::cout << UsageText({});
        return 0;
    }
    if (command == "--version") {
        std::cout << "velarczip-cli " VELARC_VERSION "\n";
        return 0;
    }
    // This check comes before the options are read and is what lets the lookup in the command map
    // below go without a test for a miss.
    if (!KnownCommand(command))
        return UsageError({}, "unknown command \"" + EscapedName(command) + "\"");
    TCliOptions options;
    bool optionsEnd = false; // after "--" every word is an argument
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // A word is an argument unless it starts with two dashes and has more behind them, so "-"
        // and "-x" are arguments too. Only the first "--" is swallowed: in "delete -- a.zip --odd"
        // the arguments are "a.zip" and "--odd".
        if (optionsEnd || arg.rfind("--", 0) != 0 || arg.size() == 2) {
            if (!optionsEnd && arg == "--")
                optionsEnd = true;
            else
                options.Arguments.push_back(arg);
            continue;
        }
        // Takes effect when the loop reaches it, so an unknown option earlier on the line is
        // reported instead.
        if (arg == "--help") {
            std::cout << UsageText(command);
            return 0;
        }
        // An option with a value: "--name=value", or "--name value" where Separate allows it.
        const auto value = [&](const std::string &Name, std::string &Into, bool Separate) {
            // The next word is taken whatever it looks like, even with leading dashes, and
            // advancing i keeps the loop from reading it again. As the last word, "--base" has no
            // value to take, matches nothing and ends as an unknown option.
            if (Separate && arg == Name && i + 1 < argc) {
                Into = argv[++i];
                return true;
            }
            // Including the equals sign keeps a longer option name from matching a shorter one.
            // For "--level=fast" the name has 7 characters, so the value starts at position 8:
            // "fast".
            if (arg.rfind(Name + "=", 0) != 0)
                return false;
            Into = arg.substr(Name.size() + 1);
            return true;
        };
        // An option given twice is no error; for those with a value the last one wins.
        if (arg == "--json")
            options.Json = true;
        else if (arg == "--quiet")
            options.Quiet = true;
        else if (arg == "--temp-files")
            options.TempFiles = true;
        else if (value("--overwrite", options.Overwrite, false)
                 || value("--save", options.Save, false) || value("--level", options.Level, false)
                 || value("--base", options.Base, true) || value("--names", options.Names, false)
                 || value("--password-file", options.PasswordFile, true)
                 || value("--encryption", options.Encryption, false))
            continue;
        else if (arg == "--no-recurse")
            options.NoRecurse = true;
        else if (arg == "--force")
            options.Force = true;
        else if (arg == "--reasons")
            options.Reasons = true;
        else if (arg == "--here")
            options.Here = true;
        else
            return UsageError(command, command + ": unknown option " + EscapedName(arg));
    }
    // The keys must match the names in the usage table, since only names from that table get this
    // far.
    const std::map<std::string, int (*)(const TCliOptions &)> commands = {
        {"list", CommandList},   {"test", CommandTest},     {"extract", CommandExtract},
        {"add", CommandAdd},     {"delete", CommandDelete}, {"rename", CommandRename},
        {"mkdir", CommandMkdir}, {"create", CommandCreate}, {"repair", CommandRepair},
    };
    const auto found = commands.find(command);
    CatchInterrupt();
    try {
        // Handlers are tried from the top, so a stopped operation gets its own message and status
        // before the general handler can see it.
        return found->second(options);
    } catch (const EOperationStopped &) {
        std::cerr << "velarczip-cli: " << command << ": interrupted\n";
        return kInterruptedStatus;
    } catch (const std::exception &e) {
        std::cerr << "velarczip-cli: " << command << ": " << EscapedName(e.what()) << '\n';
        // One part of a split archive is an archive with a problem, not a failure to run.
        const TErrorInfo *info = ErrorInfoOf(e);
        // The test for null comes first, because an exception may carry no error information; such
        // an exception gives 2.
        return info && info->Code == ecSplitArchive ? 1 : 2;
    }
}
