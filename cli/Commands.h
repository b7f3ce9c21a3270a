// The command-line program's commands over the archive engine.
#pragma once

#include <string>
#include <vector>

struct TCliOptions
{
    bool Json = false;
    bool Quiet = false;
    std::string Overwrite = "skip";     // extract: --overwrite=skip|all|rename|newer
    bool Here = false;                  // extract: --here, the extract-here rule
    bool TempFiles = false;             // --temp-files
    std::string Save = "fast";          // writing commands: --save=fast|rebuild
    std::string Level = "maximum";      // --level=normal|maximum|fast|superfast|none
    std::string Base;                   // add: --base DIR
    bool NoRecurse = false;             // add: --no-recurse
    std::string Names = "auto";         // commands that read names: --names=CODEPAGE
    std::string PasswordFile;           // --password-file FILE
    std::string Encryption;             // add: --encryption=aes256|zipcrypto
    bool Force = false;                 // create: --force replaces an existing file
    bool Reasons = false;               // test: --reasons says why each damaged entry failed
    std::vector<std::string> Arguments; // what remains after the options
};

class TZipArchive;

// The indexes of the entries a command-line name stands for: the entry itself, or, for a name
// ending in "/", the folder and everything below it (exact names).
std::vector<int> EntriesNamed(TZipArchive &Zip, const std::string &Name);

// Name with its control characters (and backslashes) escaped for a terminal: "\n", "\x1b".
std::string EscapedName(const std::string &Name);

// Each returns the exit status: 0 success, 1 the archive has problems, 2 an error.
int CommandList(const TCliOptions &Options);

class TZipArchive;

// Ctrl+C (SIGINT) stops the work the way the window's "Interrompi" does: the handler only asks
// the archive a command watches to stop (a lock-free flag), the engine ends the operation at
// its next progress event with EOperationStopped, and the program exits with 130.
constexpr int kInterruptedStatus = 130;
void CatchInterrupt();
// Lets SIGINT reach Zip for the life of the watch; an interrupt that came before it counts.
class TInterruptWatch
{
public:
    explicit TInterruptWatch(TZipArchive &Zip);
    ~TInterruptWatch();
    TInterruptWatch(const TInterruptWatch &) = delete;
    TInterruptWatch &operator=(const TInterruptWatch &) = delete;
};

// Reads the open archive's names in the code page of --names; false, after saying why, when the
// code page is not one the program knows.
bool ApplyNamesCodePage(TZipArchive &Zip, const TCliOptions &Options, const char *Command);

std::string JsonString(const std::string &Text);
std::string FormatDate(int Year, int Month, int Day, int Hour, int Minute, int Second,
                       char Between);
