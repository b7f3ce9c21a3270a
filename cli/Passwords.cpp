/*
 * Decides where an archive's password comes from and installs it on the archive object. The
 * encryption kind is checked first; then a password file takes precedence over the terminal, and
 * with neither of them the archive's password callback is left untouched. Both the password for
 * adding and the ones asked for while reading come through the same prompt helper. Each false
 * return follows a message on standard error.
 */
#include "cli/Passwords.h"

#include "cli/Commands.h"
#include "engine/ZipArchive.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// One line typed at the terminal with echo off; the line is wiped once it is a password.
TPassword PromptPassword(const std::string &Question)
{
    // Standard error carries the question, so it stays out of a listing piped from standard
    // output.
    std::fprintf(stderr, "%s", Question.c_str());
    std::fflush(stderr);
    termios saved{};
    // tcgetattr fails when standard input is no terminal; the line is then read without touching
    // any settings. The saved settings are what is put back after reading.
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    // At end of input the line stays empty, which the callers take as no password.
    std::getline(std::cin, line);
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The Enter that ended the line was not echoed, so the cursor is still behind the question.
    std::fprintf(stderr, "\n");
    TPassword password(line);
    std::fill(line.begin(), line.end(), '\0');
    return password;
}

} // namespace

bool SetUpPasswords(TZipArchive &Zip, const TCliOptions &Options, bool Adding)
{
    TEncryptionKind kind = ekAes;
    // An empty option and "aes256" both keep the AES default; any other word but "zipcrypto" is
    // refused before a password is read.
    if (Options.Encryption == "zipcrypto")
        kind = ekZipCrypto;
    else if (!Options.Encryption.empty() && Options.Encryption != "aes256") {
        std::cerr << "velarczip-cli: --encryption must be aes256 or zipcrypto\n";
        return false;
    }
    if (!Options.PasswordFile.empty()) {
        std::ifstream file(Options.PasswordFile, std::ios::binary);
        std::string line;
        // A file of zero bytes fails here, since getline extracts nothing; a file holding just a
        // line break passes and is refused below as holding no password.
        if (!file || !std::getline(file, line)) {
            std::cerr << "velarczip-cli: cannot read the password file \"" << Options.PasswordFile
                      << "\"\n";
            return false;
        }
        // getline removes only the line feed, so a file with CRLF line ends would otherwise add a
        // carriage return to the password: "abc\r\n" arrives as "abc\r".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const TPassword password(line);
        std::fill(line.begin(), line.end(), '\0');
        if (password.Empty()) {
            std::cerr << "velarczip-cli: the password file \"" << Options.PasswordFile
                      << "\" holds no password\n";
            return false;
        }
        Zip.SetPassword(password, kind);
        if (!Adding)
            Zip.ClearPassword(); // read with it, never write
        // The file's password is the only one: an entry it does not open is left out.
        Zip.OnPassword = [](TZipArchive *, const std::string &, TPassword &, bool &Cancel) {
            Cancel = true;
        };
        return true;
    }
    // Without a terminal nobody can be asked. That is an error only when encryption was requested
    // for adding; otherwise the command goes on without a password.
    if (!::isatty(STDIN_FILENO)) {
        if (Adding && !Options.Encryption.empty()) {
            std::cerr << "velarczip-cli: --encryption needs --password-file or a terminal\n";
            return false;
        }
        return true;
    }
    if (Adding && !Options.Encryption.empty()) {
        const TPassword password = PromptPassword("Password: ");
        if (password.Empty()) {
            std::cerr << "velarczip-cli: no password given\n";
            return false;
        }
        Zip.SetPassword(password, kind);
    }
    // A wrong password is asked for again; an empty line leaves the entry out.
    Zip.OnPassword = [](TZipArchive *, const std::string &EntryName, TPassword &Password,
                        bool &Cancel) {
        Password = PromptPassword("Password per \"" + EscapedName(EntryName) + "\": ");
        Cancel = Password.Empty();
    };
    return true;
}
