// What the whole-archive writers share (Save.cpp, Repair.cpp): record bytes and a write buffer.
#pragma once

#include "engine/archive/Archive.h"

#include <cstddef>
#include <string>

// Writes exactly Length bytes of Text, padding with zeros where the text is shorter.
void WriteBytes(TStream &Dest, const std::string &Text, std::size_t Length);
// A central record as it stands: its fixed part, then its name, extra field and comment at the
// lengths the fixed part gives.
void WriteCentralRecordBytes(TStream &Dest, const TCentralDirectoryFile &Record);
// Whether a writer should put a buffer in front of Dest: a file written without one would
// take a system call for every header, name and central record.
bool NeedsBuffer(TStream &Dest);
