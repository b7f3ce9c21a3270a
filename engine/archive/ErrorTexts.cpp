/*
 * Turns the engine's error records, and the outcomes of tests and repairs, into message text.
 * ErrorText switches on a record's code and fills the sentence from its other fields: name,
 * number, detail, system error or items. For a run that left entries out, ExtractText calls back
 * into ErrorText for the reason of each item, so records nest. Quoted and ShortenedName keep long
 * names from swamping a message. The functions share no state, so they can be called in any order.
 */
#include "engine/archive/Outcomes.h"
#include "engine/format/Methods.h"
#include "engine/io/FileSystem.h"
#include "engine/runtime/Errors.h"

#include <algorithm>

namespace {

// A quotation mark inside the name stays as it is: the result is for reading, not for parsing
// back.
std::string Quoted(const std::string &Name)
{
    return "\"" + ShortenedName(Name) + "\"";
}

// "What "name": the system's reason", the way the command line has always put a failed call.
std::string SystemText(const char *What, const TErrorInfo &Info)
{
    // Unlike ReasonOr there is no fallback here: the reason is looked up whatever SystemError
    // holds, so this suits failures that record a system error.
    return std::string(What) + " " + Quoted(Info.Name) + ": " + ErrorText(Info.SystemError);
}

// The system's reason, or Otherwise when the call failed without one (a short read or write).
std::string ReasonOr(const TErrorInfo &Info, const char *Otherwise)
{
    return Info.SystemError != 0 ? ErrorText(Info.SystemError) : Otherwise;
}

// A stream's failure names the file and why only when the stream is a file.
std::string StreamText(const char *What, const TErrorInfo &Info, const char *Short)
{
    if (Info.Name.empty())
        return What;
    // A short read of "a.zip" with SystemError 0 gives: Stream read error in "a.zip": the file
    // ends early.
    return std::string(What) + " in " + Quoted(Info.Name) + ": " + ReasonOr(Info, Short);
}

// Joins the names with commas in the order of the items; an empty list gives an empty string.
std::string QuotedNames(const std::vector<TErrorItem> &Items)
{
    std::string text;
    for (std::size_t i = 0; i < Items.size(); ++i)
        text += (i ? ", " : "") + Quoted(Items[i].Name);
    return text;
}

// One message for every entry a run left out or could not write, in the order met: a reason
// they all share is said once.
std::string ExtractText(const TErrorInfo &Info)
{
    const std::vector<TErrorItem> &items = Info.Items;
    // Must come before front() below, which has no meaning on an empty vector.
    if (items.empty())
        return "Cannot extract these entries:";
    const std::string first = ErrorText(items.front().Reason);
    // The finished texts are compared, not the codes. Two CRC-32 failures with different names
    // inside their reasons still count as one reason, because that text holds no name; two records
    // of one code with different numbers or details in their texts do not.
    const bool sameReason = std::all_of(items.begin(), items.end(), [&](const TErrorItem &Item) {
        return ErrorText(Item.Reason) == first;
    });
    // A single item always ends up here, since it agrees with itself. Two items that share a
    // reason give: Cannot extract these entries: "a", "b": reason.
    if (sameReason)
        return (items.size() == 1 ? "Cannot extract " : "Cannot extract these entries: ")
               + QuotedNames(items) + ": " + first;
    // With mixed reasons each entry gets a line of its own, so its reason stands beside its name.
    std::string text = "Cannot extract these entries:";
    for (const TErrorItem &item : items)
        text += "\n" + Quoted(item.Name) + ": " + ErrorText(item.Reason);
    return text;
}

// Only the names of the items are used; the reason stored with each is left aside, as one sentence
// covers them all. One item "a.txt" gives: Skipped "a.txt": no password that opens it was given.
std::string SkippedText(const TErrorInfo &Info)
{
    const bool one = Info.Items.size() == 1;
    return (one ? "Skipped " : "Skipped these entries: ") + QuotedNames(Info.Items)
           + ": no password that opens " + (one ? "it" : "them") + " was given";
}

} // namespace

// Returns a name of up to 200 characters unchanged. A longer one becomes its first 100 characters,
// an ellipsis and its last 99, so the end with the file's extension stays readable. A name of 250
// characters loses characters 101 to 151.
std::string ShortenedName(const std::string &Name)
{
    constexpr std::size_t kKept = 200, kHead = 100, kTail = 99;
    // Characters are counted by the bytes that start one, so no character is cut in two.
    const auto starts = [&](std::size_t At) {
        // In UTF-8 the bytes that continue a character have the top bits 10. The two bytes C3 A8
        // therefore count once: C3 masks to C0, A8 masks to 80.
        return (static_cast<unsigned char>(Name[At]) & 0xC0) != 0x80;
    };
    std::size_t characters = 0;
    // Counting stops at 201, which is enough to know that the name is too long.
    for (std::size_t i = 0; i < Name.size() && characters <= kKept; ++i)
        characters += starts(i) ? 1 : 0;
    if (characters <= kKept)
        return Name;
    std::size_t headEnd = 0;
    // The count is compared before it is raised, so the loop breaks on the first byte of character
    // 101. Breaking as soon as 100 starts were seen would cut off the later bytes of character
    // 100.
    for (std::size_t seen = 0; headEnd < Name.size(); ++headEnd)
        if (starts(headEnd) && seen++ == kHead)
            break;
    std::size_t tailStart = Name.size();
    // Walking backwards, the step that raises the count to 99 has just landed on a starting byte,
    // so the tail begins with a whole character. The bound at headEnd keeps the two pieces from
    // overlapping.
    for (std::size_t seen = 0; tailStart > headEnd && seen < kTail;)
        seen += starts(--tailStart) ? 1 : 0;
    return Name.substr(0, headEnd) + "\u2026" + Name.substr(tailStart);
}

std::string ErrorText(const TErrorInfo &Info)
{
    // Several cases pass this shortened name on to Quoted, which shortens again. That changes
    // nothing: 100 + 1 + 99 characters make 200, still within the limit. Changing the three
    // constants must keep that sum at or below kKept.
    const std::string name = ShortenedName(Info.Name);
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new code that has no text yet.
    switch (Info.Code) {
    // The text is carried whole in Detail and is neither shortened nor quoted.
    case ecUnexpected:
        return Info.Detail;
    case ecCannotCreateFile:
        return SystemText("Cannot create file", Info);
    case ecCannotOpenFile:
        return SystemText("Cannot open file", Info);
    case ecCannotCreateFolder:
        return SystemText("Cannot create folder", Info);
    case ecCannotCreateLink:
        return SystemText("Cannot create link", Info);
    case ecCannotCreateTempFile:
        return SystemText("Cannot create a temporary file in", Info);
    case ecCannotReplace:
        return SystemText("Cannot replace", Info);
    case ecCannotReadSize:
        return SystemText("Cannot read the size of", Info);
    case ecCannotChangeSize:
        return SystemText("Cannot change the size of", Info);
    case ecCannotResizeReadOnly:
        return "Cannot change the size of " + Quoted(name);
    case ecCannotFlush:
        return SystemText("Cannot flush", Info);
    case ecCannotWrite:
        return "Cannot write " + Quoted(name) + ": " + ReasonOr(Info, "not every byte was written");
    case ecArchiveReadOnly:
        return "Cannot write " + Quoted(name) + ": the archive is open read-only";
    case ecArchiveBusy:
        return "Cannot change " + Quoted(name)
               + ": another program is changing the archive; try again later";
    case ecStreamRead:
        return StreamText("Stream read error", Info, "the file ends early");
    case ecStreamWrite:
        return StreamText("Stream write error", Info, "not every byte was written");
    case ecSpillEndedEarly:
        return "Stream read error: the compressed data in " + Quoted(name) + " ended early";
    case ecEncryptedInOrder:
        return "Encrypted data can only be read in order";
    case ecDecompressorInit:
        return "Cannot initialize the decompressor";
    case ecDecompressOutOfMemory:
        return "Out of memory while decompressing";
    case ecInvalidCompressedData:
        return Info.Detail.empty() ? "Invalid compressed data"
                                   : "Invalid compressed data: " + Info.Detail;
    case ecDictionaryTooLarge:
        return "The compressed data need a dictionary larger than 256 MiB";
    case ecCannotStartDeflating:
        return "Cannot start deflating";
    case ecDeflateFailed:
        return "Deflate failed";
    case ecCannotDeflate:
        return "Cannot deflate the data";
    case ecNoRandomBytes:
        return "Cannot obtain random bytes for encryption";
    case ecAesExtraSize:
        return "Invalid AES extra field: " + std::to_string(Info.Number) + " bytes instead of 7";
    case ecAesExtraVersion:
        return "Invalid AES extra field: unknown version " + std::to_string(Info.Number);
    case ecAesExtraVendor:
        return "Invalid AES extra field: vendor is not AE";
    case ecAesExtraStrength:
        return "Invalid AES extra field: unknown key strength " + std::to_string(Info.Number);
    case ecAesTwice:
        return "Invalid AES extra field: the data are said to be AES-encrypted twice";
    // Number is the size found and Needed the size required: 5 and 12 give "5 bytes cannot hold
    // the 12 bytes".
    case ecEncryptedTooShort:
        return "Encrypted data too short: " + std::to_string(Info.Number)
               + " bytes cannot hold the " + std::to_string(Info.Needed)
               + " bytes of the encryption header";
    case ecAesWithoutFlag:
        return "AES-encrypted entry without the encryption flag";
    case ecStrongEncryption:
        return "Strong encryption is not supported";
    case ecAesWithoutExtra:
        return "AES-encrypted entry without its AES extra field";
    case ecNotEncrypted:
        return "The entry is not encrypted";
    case ecCutInsideHeader:
        return "Encrypted data cut short inside the encryption header";
    case ecNoPasswordSet:
        return "No password set for the encrypted data";
    case ecAesInit:
        return "Cannot initialize the AES cipher";
    case ecAesFailed:
        return "AES encryption failed";
    case ecHmacInit:
        return "Cannot initialize HMAC-SHA1";
    case ecHmacFailed:
        return "HMAC-SHA1 failed";
    case ecKeyDerivation:
        return "Cannot derive the AES keys from the password";
    case ecInvalidDate:
        return "Invalid argument to date encode";
    case ecInvalidMask:
        return "'" + name + "' is an invalid mask at (" + std::to_string(Info.Number) + ")";
    case ecNoArchiveOpen:
        return "No archive is open";
    case ecArchiveNotFound:
        return "File " + Quoted(name) + " not found!";
    case ecSplitArchive:
        return Quoted(name)
               + " is one part of a split ZIP archive: reading the parts together is not "
                 "supported";
    case ecListIndex:
        return "List index out of bounds (" + std::to_string(Info.Number) + ")";
    case ecUnknownCodePage:
        return "Codifica dei nomi sconosciuta: " + name;
    case ecEmptyName:
        return "A name cannot be empty";
    case ecFileNameEndsInSlash:
        return "The name of a file cannot end with \"/\": " + Quoted(name);
    case ecNameExists:
        return "Il file esiste già dentro lo zip!";
    case ecFolderNeedsName:
        return "A folder needs a name";
    case ecFolderExists:
        return "The folder " + Quoted(name) + " exists already";
    case ecNoSuchFolder:
        return "No folder " + Quoted(name) + " in the archive";
    case ecFolderIntoItself:
        return "The folder " + Quoted(name) + " cannot move into itself";
    case ecNameCountMismatch:
        return "Names and NewNames must have equal count";
    case ecDataOverlap:
        return "Cannot process this file: " + name + " (its data overlap another entry's)";
    // Number carries the compression method, narrowed to the 16 bits that a ZIP header gives that
    // field.
    case ecUnsupportedMethod:
        return "Impossibile estrarre " + name + ": metodo di compressione "
               + CompressionMethodName(static_cast<std::uint16_t>(Info.Number)) + " non supportato";
    case ecDataCheckFailed:
        return "The data of " + Quoted(name)
               + " do not match their check: the password is wrong or the data are damaged";
    // From here to ecNameTwice, ecRecordsDisagree aside, the texts are phrases without a capital
    // or a name, because ExtractText sets them after the quoted entry name. A new reason for a
    // left-out entry should keep that form.
    case ecDataShort:
        return "the data end before the entry's size";
    case ecDataNotFound:
        return "the entry's data cannot be found";
    case ecCrcMismatch:
        return "the data fail their CRC-32 check";
    case ecLinkTooLong:
        return "the link's target is too long";
    case ecLinkNoTarget:
        return "the link has no target";
    case ecLinkOutside:
        return "the link leads outside the target folder";
    case ecNameOutside:
        return "the name leads outside the target folder";
    // Number holds the mask of disagreeing fields here, not a count.
    case ecRecordsDisagree:
        return Quoted(name) + ": " + RecordsDisagreeText(static_cast<std::uint8_t>(Info.Number));
    case ecNameHoldsNul:
        return "the name holds a NUL byte";
    case ecNameTwice:
        return "an earlier entry has the same name";
    case ecCannotExtract:
        return ExtractText(Info);
    case ecPasswordSkipped:
        return SkippedText(Info);
    case ecOperationStopped:
        return "Operazione interrotta";
    case ecCannotKeepUndo:
        return SystemText("Cannot keep the state to undo to beside", Info);
    // This enumerator counts the codes and is no error itself; like a value outside the
    // enumeration it ends in the empty string below.
    case ecErrorCodeCount:
        break;
    }
    return {};
}

std::string UnverifiedText(int Count)
{
    return Count == 1 ? "1 file non verificato: password non fornita."
                      : std::to_string(Count) + " file non verificati: password non fornita.";
}

// Errors come first and unverified entries second. Errors 2 and Unverified 3 give two lines, while
// 0 and 3 give only the second. The message of success needs both counts at 0, so an archive with
// entries left unverified is not reported as free of errors.
std::string TestSummaryText(int Errors, int Unverified)
{
    if (Errors == 0 && Unverified == 0)
        return "File Zip senza errori.";
    std::string text;
    if (Errors != 0)
        text = std::to_string(Errors) + " errori trovati nel file Zip.";
    // The line break is added only when the line about errors stands before it.
    if (Unverified != 0)
        text += (text.empty() ? "" : "\n") + UnverifiedText(Unverified);
    return text;
}

// Fields is a mask of TRecordField bits, named in a fixed order: rfSizes with rfMethod gives
// "(method, sizes)". Call it with at least one of the bits set, as 0 would leave the brackets
// empty.
std::string RecordsDisagreeText(std::uint8_t Fields)
{
    std::string named;
    // Deduction turns each word into a const char pointer, which gives the three pairs one type.
    // The braced list needs that, since literals of different lengths are arrays of different
    // types.
    for (const auto &[field, word] :
         {std::pair{rfMethod, "method"}, std::pair{rfCrc, "CRC-32"}, std::pair{rfSizes, "sizes"}})
        if (Fields & field)
            named += (named.empty() ? "" : ", ") + std::string(word);
    return "the local header contradicts the central record (" + named + ")";
}

// Returns string literals, so the caller frees nothing and the pointer stays valid. The result is
// never null: rdDataDamaged and a value outside the enumeration both reach the last return.
const char *RepairDropText(TRepairDrop Reason)
{
    switch (Reason) {
    case rdNoLocalHeader:
        return "no local header";
    case rdOverlaps:
        return "its data overlap another entry's";
    case rdPastEnd:
        return "its data run past the end of the file";
    case rdIntoDirectory:
        return "its data run into the central directory";
    case rdRecordsDisagree:
        return "it is encrypted and its two records disagree";
    case rdDataDamaged:
        break;
    }
    return "its data do not test sound";
}

// Words a fault without the entry's name. The four codes handled here have texts in ErrorText that
// include the name, so they are phrased anew; a further code whose text there holds a name needs a
// case here too.
std::string TestFaultText(const TErrorInfo &Fault)
{
    switch (Fault.Code) {
    case ecDataOverlap:
        return "its data overlap another entry's";
    case ecUnsupportedMethod:
        return "compression method "
               + CompressionMethodName(static_cast<std::uint16_t>(Fault.Number))
               + " is not supported";
    case ecDataCheckFailed:
        return "the password is wrong or the data are damaged";
    case ecRecordsDisagree:
        return RecordsDisagreeText(static_cast<std::uint8_t>(Fault.Number));
    default:
        // The entry's own reasons (CRC-32, data cut short or missing) are phrases already.
        return ErrorText(Fault);
    }
}
