// The engine's one header for its callers (the window, the views, the command line, the fuzz
// target): the archive TZipArchive with its entry collection TZipEntries of TZipEntry items, their
// events and errors, and what these name: records, names and code pages, methods, passwords.
// Nothing inside the engine includes it: the engine's own files include what they use.
#pragma once

#include "engine/archive/Archive.h"
#include "engine/archive/ExtractHere.h"
#include "engine/runtime/ScopeExit.h"
