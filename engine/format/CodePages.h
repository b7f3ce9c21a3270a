// The code pages stored names and comments may be read in, decoded through the C library's iconv.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The identifier of the automatic choice: UTF-8 when the bytes are valid UTF-8, else code page 437.
inline constexpr const char *kAutoCodePage = "auto";

struct TCodePage
{
    const char *Id;          // what DecodeNameBytes takes ("auto", "CP866", "SHIFT_JIS", ...)
    const char *DisplayName; // what a list of choices shows
};

// Every choice, the automatic one first.
const std::vector<TCodePage> &SupportedCodePages();
bool IsSupportedCodePage(const std::string &Id);

// Stored name or comment bytes as UTF-8 text under CodePage. Bytes flagged UTF-8 (bit 11 of
// Flags) are always read as UTF-8, and the automatic choice keeps DecodeStoredName's rule. Bytes
// that do not decode become U+FFFD. Throws std::invalid_argument for an unknown code page.
std::string DecodeNameBytes(const std::string &Bytes, const std::string &CodePage,
                            std::uint16_t Flags = 0);

// True when DecodeNameBytes gives Bytes back as they are, so that they can be used without a
// copy: plain ASCII, or valid UTF-8 that is read as UTF-8 (flagged so by bit 11 of Flags, or under
// the automatic choice of code page).
bool NameBytesAreText(const std::string &Bytes, bool AutomaticCodePage, std::uint16_t Flags);
