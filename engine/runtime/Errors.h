// The engine's errors: a code for what went wrong and what it names, worded by each face.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The engine never words an error where it raises it: the command line words it through
// ErrorText (which also makes what()), the window through its own Italian catalogue, both from
// the code and the arguments below.
enum TErrorCode : std::uint16_t {
    ecUnexpected, // Detail: what() of an exception not from the engine (memory ran out)
    // files and streams: Name is the file, SystemError the errno the system gave
    ecCannotCreateFile,
    ecCannotOpenFile,
    ecCannotCreateFolder,
    ecCannotCreateLink,
    ecCannotCreateTempFile, // Name is the folder
    ecCannotReplace,
    ecCannotReadSize,
    ecCannotChangeSize,
    ecCannotResizeReadOnly, // a file opened for reading only
    ecCannotFlush,
    ecCannotWrite,     // SystemError 0: fewer bytes were written than given
    ecArchiveReadOnly, // the archive's file was opened read-only
    ecArchiveBusy,     // Name: the archive; another program held its lock as long as a change waits
    ecStreamRead,      // Name empty for a stream that is no file; SystemError 0: it ends early
    ecStreamWrite,     // as ecStreamRead; SystemError 0: fewer bytes were written than given
    ecSpillEndedEarly, // the temporary file holding compressed data ended early
    ecEncryptedInOrder,
    // codecs
    ecDecompressorInit,
    ecDecompressOutOfMemory,
    ecInvalidCompressedData, // Detail: the decoder's own reason, if it gave one
    ecDictionaryTooLarge,
    ecCannotStartDeflating,
    ecDeflateFailed,
    ecCannotDeflate,
    // encryption
    ecNoRandomBytes,
    ecAesExtraSize,    // Number: the field's size
    ecAesExtraVersion, // Number: the version found
    ecAesExtraVendor,
    ecAesExtraStrength, // Number: the strength found
    ecAesTwice,
    ecEncryptedTooShort, // Number: the stored size, Needed: the encryption's own bytes
    ecAesWithoutFlag,
    ecStrongEncryption,
    ecAesWithoutExtra,
    ecNotEncrypted,
    ecCutInsideHeader,
    ecNoPasswordSet,
    ecAesInit,
    ecAesFailed,
    ecHmacInit,
    ecHmacFailed,
    ecKeyDerivation,
    // records and names
    ecInvalidDate,
    ecInvalidMask, // Name: the mask, Number: where it goes wrong
    // operations on an archive
    ecNoArchiveOpen,
    ecArchiveNotFound, // Name: the archive's file
    ecSplitArchive,    // Name: the archive's file, one part of an archive split over several
    ecListIndex,       // Number: the index
    ecUnknownCodePage, // Name: the code page's name
    ecEmptyName,
    ecFileNameEndsInSlash, // Name: the new name
    ecNameExists,
    ecFolderNeedsName,
    ecFolderExists,     // Name: the folder
    ecNoSuchFolder,     // Name: the folder
    ecFolderIntoItself, // Name: the folder
    ecNameCountMismatch,
    ecDataOverlap,       // Name: the entry
    ecUnsupportedMethod, // Name: the entry, Number: the method
    ecDataCheckFailed,   // Name: the entry; a wrong password or damaged encrypted data
    // why one entry was not extracted (Name: the entry, when known)
    ecDataShort,
    ecDataNotFound,
    ecCrcMismatch,
    ecLinkTooLong,
    ecLinkNoTarget,
    ecLinkOutside,
    ecNameOutside,
    // why testing an entry failed (Name: the entry)
    ecRecordsDisagree, // Number: the fields (TRecordField) its local header contradicts
    ecNameHoldsNul,
    ecNameTwice, // another entry of the run has the name already
    // what a whole extraction left out: Items, each entry with its reason
    ecCannotExtract,
    ecPasswordSkipped, // Items: the entries, their reasons unused
    ecOperationStopped,
    // undo and redo
    ecCannotKeepUndo, // Name: the archive; its state could not be kept beside it (SystemError)
    ecErrorCodeCount
};

struct TErrorItem;

// What an error names besides its code; each code uses the fields its comment gives.
struct TErrorInfo
{
    TErrorCode Code = ecUnexpected;
    std::string Name{};      // the file, entry, folder or mask
    int SystemError = 0;     // errno as the system left it
    std::int64_t Number = 0; // a size, an index, a method, a position
    std::int64_t Needed = 0;
    std::string Detail{}; // a decoder's own reason, or another exception's text
    // The entries an extraction left out. No default initializer: the item type is not complete
    // here, and clang instantiates the vector for one.
    std::vector<TErrorItem> Items;
};

struct TErrorItem
{
    std::string Name;
    TErrorInfo Reason;
};

// The command line's text for an error: English, or Italian where the program has always said
// it so. It is also what() of every engine error.
std::string ErrorText(const TErrorInfo &Info);

// Name as a message quotes it: a name of more than 200 characters keeps its start and its end
// around an ellipsis, so that a line of text says what it is about. Listings keep names whole.
std::string ShortenedName(const std::string &Name);

// An exception of the standard kind Base that carries its code and arguments beside what().
template <class Base> struct TCodedError : Base, TErrorInfo
{
    explicit TCodedError(TErrorInfo Info)
        : Base(ErrorText(Info))
        , TErrorInfo(std::move(Info))
    {}
    explicit TCodedError(TErrorCode Code)
        : TCodedError(TErrorInfo{.Code = Code})
    {}
};

struct EZipError : TCodedError<std::runtime_error>
{
    using TCodedError::TCodedError;
};

// The coded part of any exception, or null for one the engine did not raise.
inline const TErrorInfo *ErrorInfoOf(const std::exception &Error)
{
    return dynamic_cast<const TErrorInfo *>(&Error);
}

// Error's code and arguments, to be raised again later with others: one the engine did not
// raise (memory ran out) keeps its text as ecUnexpected.
inline TErrorInfo CodedInfo(const std::exception &Error)
{
    if (const TErrorInfo *info = ErrorInfoOf(Error))
        return *info;
    return {.Code = ecUnexpected, .Detail = Error.what()};
}
