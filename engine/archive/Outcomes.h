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

struct EListError : TCodedError<std::out_of_range>
{
    using TCodedError::TCodedError;
};

using TStringList = std::vector<std::string>;

// Splits text into lines at CR, LF or CR LF; a final line break adds no empty line.
TStringList SplitLines(const std::string &Text);

// ---- Extraction safety
// True when a local path has a ".." segment (either separator counts).
bool HasParentSegment(const std::string &LocalPath);
// Raised at the end of an extraction that left out entries whose names would lead outside the
// target folder (ecCannotExtract), each with its reason.
struct EUnsafeNameError : EZipError
{
    using EZipError::EZipError;
};

// Raised when an encrypted entry is left out because no password for it was given; an
// extraction goes on with the other entries and raises it at its end (ecPasswordSkipped), naming
// those left out.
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
        : EZipError(ecOperationStopped)
    {}
};

// What testing an entry found: sound, damaged, or not verified (an encrypted entry whose
// password was not given).
enum TTestResult : std::uint8_t { trSound, trDamaged, trNotVerified };
// The fields on which an entry's local header contradicts its central record: readers that go
// by the one and readers that go by the other see different contents.
enum TRecordField : std::uint8_t { rfMethod = 1, rfCrc = 2, rfSizes = 4 };
// The command line's phrase for Fields, as it follows an entry's name.
std::string RecordsDisagreeText(std::uint8_t Fields);
// The command line's report of a test: its line for Count entries not verified, and its lines
// for a whole test (without the last line break). The window words its own.
std::string UnverifiedText(int Count);
std::string TestSummaryText(int Errors, int Unverified);
// Why the test found an entry damaged (the fault Verify gives), as the command line words it:
// a phrase to follow the entry's name.
std::string TestFaultText(const TErrorInfo &Fault);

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
    int Index = -1; // its place in the damaged archive's entries: an entry may have no name
};
// Why a repair left an entry out, as the command line words it.
const char *RepairDropText(TRepairDrop Reason);
