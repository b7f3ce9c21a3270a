// Free names beside what stands on disk ("a (2).txt"), and extracting into a folder of its own
// that is made new beside the archive.
#pragma once

#include <string>
#include <vector>

class TZipArchive;

// Name when nothing at all stands at Folder/Name (a dangling link counts), else the first of
// "stem (2).ext", "stem (3).ext"... that is free. With KeepExtension false (folders) the number
// follows the whole name: "Name (2)". The extension is the last one only ("a.tar (2).gz"), and a
// name that starts with a dot has none (".profile (2)").
std::string NumberedFreeName(const std::string &Folder, const std::string &Name,
                             bool KeepExtension);

// The folder an archive is extracted into by ExtractIntoNewFolder: its file name without the
// last extension ("docs.zip" gives "docs"), "archivio" when nothing is left.
std::string ArchiveFolderName(const std::string &ArchivePath);

// Extracts the entries (all, or those at Indexes with everything under a listed folder entry,
// under their whole names) into a new folder Parent/FolderName; when what comes out holds one
// item at its top (one file, one folder), that item goes into Parent instead. A name that is
// taken gets " (2)", " (3)"... (NumberedFreeName): nothing is merged into or written over.
// The work is done in a hidden folder inside Parent, renamed into place at the end without
// replacing anything. A stop or a failure takes it away again and leaves nothing in Parent;
// entries the run could not write are told as ExtractAll tells them (the exception comes once
// the rest stands in place). Returns the path of the folder or item made; Made, when given,
// receives it too, also when the exception about such entries follows (empty when nothing was
// made).
std::string ExtractIntoNewFolder(TZipArchive &Zip, const std::string &Parent,
                                 const std::string &FolderName,
                                 const std::vector<int> *Indexes = nullptr,
                                 std::string *Made = nullptr);
