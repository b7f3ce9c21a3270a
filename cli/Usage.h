// The command line's usage texts: the whole program's and each command's.
#pragma once

#include <string>

// Whether Command is one of the program's commands.
bool KnownCommand(const std::string &Command);
// The usage of Command as --help prints it; of the whole program for "" or an unknown command.
std::string UsageText(const std::string &Command);
// A usage error: What (unless empty) on standard error, then the usage of Command (one line for
// a command, the whole program's otherwise). Returns the exit status 2.
int UsageError(const std::string &Command, const std::string &What = {});
