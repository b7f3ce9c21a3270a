// Passwords on the command line: from a file or typed at the terminal, never an argument.
#pragma once

#include "cli/Commands.h"

class TZipArchive;

// Sets up how Zip gets passwords: the first line of --password-file, else a prompt with echo
// off when standard input is a terminal, else none (encrypted entries are left out). Adding
// encrypts when a password file or --encryption is given. False, with a message, when the
// options cannot be used.
bool SetUpPasswords(TZipArchive &Zip, const TCliOptions &Options, bool Adding);
