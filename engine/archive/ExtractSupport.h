// What the files of extraction share: the path checks, and the entry's mode, time and kind.
#pragma once

#include "engine/ZipArchive.h"

#include <cstdint>
#include <string>

// ---- Keeping inside the target folder (PathSafety.cpp)
// The folder part of FileName: "." when it has none, "/" for a name at the root.
std::string FolderOf(const std::string &FileName);
// The absolute path with every existing part resolved through its links; the parts that do not
// exist yet follow as written, their "." and ".." taken as written too (no link can stand
// among them). Empty when an existing part cannot be resolved (a dangling link, say).
std::string ResolvePath(const std::string &Path);
// Resolved lies in Root (or is Root itself when OrSame).
bool IsInside(const std::string &Resolved, const std::string &Root, bool OrSame = false);
// Where a link's target leads, resolved from the link's own folder.
std::string LinkDestination(const std::string &LinkName, const std::string &Target);

constexpr const char *kOutsideName = "the name leads outside the target folder";
constexpr const char *kOutsideLink = "the link leads outside the target folder";

// ---- What an entry becomes on disk (WriteEntryFile.cpp)
bool FileExists(const std::string &Name);
// Makes Folder and every folder above it that does not stand yet; raises EStreamError when one
// cannot be made or a file stands in the way.
void ForceDirectories(const std::string &Folder);
// An entry made on Unix (host 3) keeps its file mode, type bits included, in the high half of
// its external attributes.
bool HasUnixMode(const TZipEntry &Entry);
bool IsLinkEntry(const TZipEntry &Entry);
// The permission bits an extracted file or folder gets (Apply: the entry's attributes count).
std::uint32_t ExtractedMode(const TZipEntry &Entry, bool Apply, bool Folder, std::uint32_t Umask);
// The entry's modification time in Unix seconds: that of its extended timestamp when it has
// one (UTC, to the second), else its DOS date-time read as local time; false when neither
// gives a time.
bool EntryModified(const TZipEntry &Entry, std::int64_t &Seconds);
