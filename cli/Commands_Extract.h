// The command-line program's reading and whole-archive commands: test, extract, create, repair.
#pragma once

#include "cli/Commands.h"

int CommandTest(const TCliOptions &Options);
int CommandExtract(const TCliOptions &Options);
int CommandCreate(const TCliOptions &Options);
int CommandRepair(const TCliOptions &Options);
