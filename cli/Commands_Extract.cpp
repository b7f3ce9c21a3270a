#include "cli/Commands_Extract.h"

#include "cli/Passwords.h"
#include "cli/Usage.h"
#include "engine/ZipArchive.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Progress on standard error, only when a person is watching it.
void ShowProgress(TZipArchive &Zip, const TCliOptions &Options)
{
    if (Options.Quiet || !::isatty(STDERR_FILENO))
        return;
    Zip.OnDecompressFile = [](TZipArchive *, std::int64_t Current, std::int64_t Total) {
        if (Total > (1 << 24))
            std::fprintf(stderr, "\r%3d%%", static_cast<int>(100 * Current / Total));
    };
    Zip.OnRebuildZip = [](TZipArchive *, int Current, int Total) {
        if (Current == 100 && Total == 100)
            std::fprintf(stderr, "\r    \r");
        else if (Total > 0)
            std::fprintf(stderr, "\r%3d%%", 100 * Current / Total);
    };
}

bool OpenArchive(TZipArchive &Zip, const std::string &File, const char *Command, bool TempFiles)
{
    Zip.SetUseTempFiles(TempFiles);
    Zip.Open(File);
    if (Zip.IsZipFile())
        return true;
    std::cerr << "velarczip-cli: " << Command << ": \"" << File << "\" is not a ZIP archive\n";
    return false;
}

// The folder an archive lies in, where --here makes what it extracts.
std::string ParentFolder(const std::string &Archive)
{
    const std::size_t slash = Archive.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : Archive.substr(0, slash);
}

bool SameFile(const std::string &A, const std::string &B)
{
    struct stat a
    {
    }, b{};
    return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev
           && a.st_ino == b.st_ino;
}

} // namespace

// The entries a command-line name stands for: the entry itself, or, for a name ending in "/",
// the folder and everything below it. Names are compared exactly: on Linux "README" and
// "readme" are two entries.
std::vector<int> EntriesNamed(TZipArchive &Zip, const std::string &Name)
{
    std::vector<int> found;
    const std::string wanted = ToArchiveName(Name);
    const bool folder = !wanted.empty() && wanted.back() == '/';
    const TZipEntries &entries = Zip.Entries();
    const int count = entries.Count();
    std::string scratch;
    for (int i = 0; i < count; ++i) {
        const std::string_view name = entries[i]->ArchiveFormName(scratch);
        if (folder ? name.starts_with(wanted) : name == wanted)
            found.push_back(i);
    }
    return found;
}

int CommandTest(const TCliOptions &Options)
{
    if (Options.Arguments.size() != 1) {
        return UsageError("test");
    }
    TZipArchive zip;
    const TInterruptWatch interrupt(zip);
    if (!OpenArchive(zip, Options.Arguments[0], "test", Options.TempFiles)
        || !ApplyNamesCodePage(zip, Options, "test") || !SetUpPasswords(zip, Options, false))
        return 2;
    ShowProgress(zip, Options);
    int errors = 0, unverified = 0;
    // The report is gathered in blocks: an archive may hold a hundred thousand entries.
    std::string report;
    std::vector<int> all(static_cast<std::size_t>(zip.Entries().Count()));
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<int>(i);
    zip.Entries().VerifyEntries(all, true,
                                [&](int Index, TTestResult Result, const TErrorInfo &Fault) {
                                    errors += Result == trDamaged ? 1 : 0;
                                    unverified += Result == trNotVerified ? 1 : 0;
                                    report += Result == trSound     ? "OK "
                                              : Result == trDamaged ? "ERRORE "
                                                                    : "NON VERIFICATO ";
                                    report += EscapedName(zip.Entries()[Index]->Name());
                                    // The reason follows the name only when asked for: scripts read
                                    // the name to the line's end.
                                    if (Options.Reasons && Result == trDamaged)
                                        report += " -- " + EscapedName(TestFaultText(Fault));
                                    report += '\n';
                                    if (report.size() >= 65536) {
                                        std::fwrite(report.data(), 1, report.size(), stdout);
                                        report.clear();
                                    }
                                    return true;
                                });
    report += TestSummaryText(errors, unverified) + "\n";
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
    return errors != 0 || unverified != 0 || zip.HasDamagedEntries() ? 1 : 0;
}

int CommandExtract(const TCliOptions &Options)
{
    static const std::pair<const char *, TOverwriteAction> kAnswers[] = {
        {"skip", oaSkipAll},
        {"all", oaOverwriteAll},
        {"rename", oaRenameAll},
        {"newer", oaOverwriteNewer}};
    const auto answer = std::find_if(std::begin(kAnswers), std::end(kAnswers),
                                     [&](const auto &a) { return Options.Overwrite == a.first; });
    if (Options.Arguments.empty() || answer == std::end(kAnswers))
        return UsageError("extract");
    const std::string &archive = Options.Arguments[0];
    TZipArchive zip;
    const TInterruptWatch interrupt(zip);
    if (!OpenArchive(zip, archive, "extract", Options.TempFiles)
        || !ApplyNamesCodePage(zip, Options, "extract") || !SetUpPasswords(zip, Options, false))
        return 2;
    ShowProgress(zip, Options);
    zip.SetOverwriteAction(answer->second);
    // Without a folder the entries come out in the current one; with --here every argument
    // after the archive is a name.
    const std::size_t firstName = Options.Here ? 1 : 2;
    const std::string folder =
        Options.Arguments.size() > 1 && !Options.Here ? Options.Arguments[1] : std::string(".");
    std::vector<int> indexes;
    for (std::size_t i = firstName; i < Options.Arguments.size(); ++i) {
        const std::vector<int> named = EntriesNamed(zip, Options.Arguments[i]);
        if (named.empty()) {
            std::cerr << "velarczip-cli: extract: \""
                      << EscapedName(ShortenedName(Options.Arguments[i]))
                      << "\" is not in the archive\n";
            return 2;
        }
        indexes.insert(indexes.end(), named.begin(), named.end());
    }
    // Where --here put what it made is said also when some entries could not be written.
    std::string made;
    const auto sayMade = [&] {
        if (!made.empty() && !Options.Quiet)
            std::cout << EscapedName(made) << std::endl;
    };
    try {
        if (Options.Here) {
            ExtractIntoNewFolder(zip, ParentFolder(archive), ArchiveFolderName(archive),
                                 indexes.empty() ? nullptr : &indexes, &made);
            sayMade();
            return zip.HasDamagedEntries() ? 1 : 0;
        }
        // The engine makes the stored folders below the target; the target itself is made here.
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        if (Options.Arguments.size() <= firstName)
            zip.ExtractAll(folder);
        else
            zip.Entries().ExtractEntries(indexes, folder);
    } catch (const EOperationStopped &) {
        throw;
    } catch (const EZipError &e) {
        sayMade();
        // An entry that cannot be extracted (unsupported, encrypted, a name leading outside).
        // The whole text, not what(): a name may hold a NUL byte, which what() would end at.
        std::cerr << "velarczip-cli: extract: " << EscapedName(ErrorText(e)) << '\n';
        return 1;
    }
    return zip.HasDamagedEntries() ? 1 : 0;
}

int CommandCreate(const TCliOptions &Options)
{
    if (Options.Arguments.size() != 1) {
        return UsageError("create");
    }
    struct stat st
    {
    };
    if (!Options.Force && ::lstat(Options.Arguments[0].c_str(), &st) == 0) {
        std::cerr << "velarczip-cli: create: \"" << EscapedName(Options.Arguments[0])
                  << "\" exists already (--force replaces it)\n";
        return 2;
    }
    TFileStream file(Options.Arguments[0], fmCreate);
    TZipArchive::CreateZip(file);
    return 0;
}

int CommandRepair(const TCliOptions &Options)
{
    if (Options.Arguments.size() != 2) {
        return UsageError("repair");
    }
    const std::string &source = Options.Arguments[0], &output = Options.Arguments[1];
    if (SameFile(source, output)) {
        std::cerr << "velarczip-cli: repair: the output would replace the archive being repaired\n";
        return 2;
    }
    TZipArchive zip;
    const TInterruptWatch interrupt(zip);
    if (!OpenArchive(zip, source, "repair", Options.TempFiles)
        || !SetUpPasswords(zip, Options, false))
        return 2;
    ShowProgress(zip, Options);
    try {
        TFileStream out(output, fmCreate);
        zip.RepairToStream(out);
    } catch (const EOperationStopped &) {
        std::remove(output.c_str()); // a copy cut short is no archive
        throw;
    }
    const std::vector<TDroppedEntry> &dropped = zip.DroppedEntries();
    const std::size_t kept = static_cast<std::size_t>(zip.Entries().Count()) - dropped.size();
    for (const TDroppedEntry &entry : dropped)
        std::cout << "dropped "
                  << (entry.Name.empty()
                          ? "(entry " + std::to_string(entry.Index + 1) + ", without a name)"
                          : EscapedName(entry.Name))
                  << ": " << RepairDropText(entry.Reason) << '\n';
    std::cout << "kept " << kept << ", dropped " << dropped.size() << '\n';
    return dropped.empty() ? 0 : 1;
}
