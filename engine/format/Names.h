// Archive names and local names, stored-name decoding, Unicode case rules and file masks.
#pragma once

#include "engine/runtime/Errors.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

constexpr char kPathDelim = '/';

// A local path to the archive form: forward slashes, no drive or share in front. A path already
// in that form comes back as it is.
std::string ToArchiveName(const std::string &Path);
std::string ToArchiveName(std::string &&Path);
// The name an added entry is stored under: ToArchiveName, without the "." components and the
// empty ones, with "dir/.." cancelled out and the ".." left in front dropped. A folder keeps
// its trailing separator unless nothing is left.
std::string ToStoredName(const std::string &Path);
// Path's '/'-separated segments without the empty and "." ones, each ".." taking away the one
// before it (none left in front), joined by '/' with none in front or behind.
std::string WithoutDotSegments(std::string_view Path);
// True when ToArchiveName leaves Path as it is: no backslash, no ":/", no "//", no '/' in front.
bool IsArchiveForm(std::string_view Path);
// True when Bytes are plain ASCII in archive form: stored name bytes that every code page offered
// reads as themselves, and that ToArchiveName leaves as they are.
bool IsPlainArchiveName(std::string_view Bytes);
// ToArchiveName, then the platform separator.
std::string ToLocalName(const std::string &Path);
// The file-name part and the folder part (with its trailing separator) of an archive name,
// decoded to local form.
std::string EntryFileName(const std::string &ArchiveName);
std::string EntryFilePath(const std::string &ArchiveName);

bool IsAsciiText(std::string_view Bytes);
bool IsValidUtf8(const std::string &Bytes);
std::string Cp437ToUtf8(const std::string &Bytes);
// Stored name bytes as text: UTF-8 when the bytes are UTF-8 (or bit 11 says so), else code page
// 437.
std::string DecodeStoredName(const std::string &Bytes, std::uint16_t Flags = 0);

// Unicode-aware lower-casing and case-insensitive comparison of UTF-8 text.
std::string LowerCase(const std::string &Text);
bool SameText(const std::string &A, const std::string &B);
int CompareText(const std::string &A, const std::string &B);

struct EMaskError : TCodedError<std::runtime_error>
{
    using TCodedError::TCodedError;
};

// The file-mask test: "*" any run, "?" one character, "[a-z]" and "[!a-z]" sets; case is ignored.
// Throws EMaskError (ecInvalidMask, naming the mask and where it goes wrong) for an ill-formed
// mask.
bool MatchesMask(const std::string &Name, const std::string &Mask);

// A mask compiled once for testing many names, as a search over a whole archive does.
class TFileMask
{
public:
    // Throws EMaskError for an ill-formed mask, as MatchesMask does.
    explicit TFileMask(const std::string &Mask);
    ~TFileMask();
    TFileMask(TFileMask &&) noexcept;
    TFileMask &operator=(TFileMask &&) noexcept;
    // The bare pattern test, as MatchesMask.
    bool Matches(const std::string &Name) const;
    // The test of the program's searches, filters and folder walks: the mask "*.*" takes every
    // name, with a dot or without (an empty one too); any other takes a name it matches.
    bool Selects(const std::string &Name) const
    {
        return FEveryName || (!Name.empty() && Matches(Name));
    }
    // The mask is "*.*".
    bool EveryName() const { return FEveryName; }

private:
    struct TItems;
    std::unique_ptr<TItems> FItems;
    bool FEveryName;
};
