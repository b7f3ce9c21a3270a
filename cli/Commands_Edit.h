// The command-line program's editing commands: add, delete, rename, mkdir.
#pragma once

#include "cli/Commands.h"

int CommandAdd(const TCliOptions &Options);
int CommandDelete(const TCliOptions &Options);
int CommandRename(const TCliOptions &Options);
int CommandMkdir(const TCliOptions &Options);
