// What the operations on an archive raise and report: their errors, the test's verdicts and why
// a repair left an entry out.
#pragma once

#include "engine/codecs/Crypto.h"
#include "engine/format/CodePages.h"
#include "engine/format/Methods.h"
#include "engine/format/Names.h"
#include "engine/format/Records.h"
#include "engine/io/Streams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class TZipArchive;
class TZipEntries;
struct TZipWriteState;

struct EListError : std::out_of_range
{
    using std::out_of_range::out_of_range;
};

using TStringList = std::vector<std::string>;

// Splits text into lines at CR, LF or CR LF; a final line break adds no empty line.
TStringList SplitLines(const std::string &Text);

// ---- Extraction safety
// True when a local path has a ".." segment (either separator counts).
bool HasParentSegment(const std::string &LocalPath);
// Raised at the end of an extraction that left out entries whose names would lead outside the
// target folder; the message names them.
struct EUnsafeNameError : EZipError
{
    using EZipError::EZipError;
};

// Raised when an encrypted entry is left out because no password for it was given; an
// extraction goes on with the other entries and raises it at its end, naming those left out.
struct EPasswordSkipped : EZipError
{
    explicit EPasswordSkipped(std::vector<std::string> Skipped);
    std::vector<std::string> Names;
};

// Raised at a progress event once a stop was requested (TZipArchive::RequestStop): the
// operation running ends through its usual failure paths.
struct EOperationStopped : EZipError
{
    EOperationStopped()
        : EZipError("Operazione interrotta")
    {}
};

// What testing an entry found: sound, damaged, or not verified (an encrypted entry whose
// password was not given).
enum TTestResult : std::uint8_t { trSound, trDamaged, trNotVerified };
// The test's line for Count entries not verified, shared by the test window and the command line.
inline std::string UnverifiedText(int Count)
{
    return Count == 1 ? "1 file non verificato: password non fornita."
                      : std::to_string(Count) + " file non verificati: password non fornita.";
}

// Why a repair left an entry out.
// The last three are for encrypted entries, which cannot be tested without their password:
// their stored bytes run past the end of the file or into the central directory, or their two
// records disagree on what the bytes are.
enum TRepairDrop : std::uint8_t {
    rdNoLocalHeader,
    rdDataDamaged,
    rdOverlaps,
    rdPastEnd,
    rdIntoDirectory,
    rdRecordsDisagree
};
struct TDroppedEntry
{
    std::string Name;
    TRepairDrop Reason;
};
const char *RepairDropText(TRepairDrop Reason); // for the command line
