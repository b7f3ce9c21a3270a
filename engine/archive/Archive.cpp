#include "engine/archive/Archive.h"

#include "engine/archive/Undo.h"
#include "engine/archive/WriteState.h"
#include "engine/codecs/Crc32.h"
#include "engine/io/FileSystem.h"
#include "engine/runtime/ScopeExit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

TStringList SplitLines(const std::string &Text)
{
    TStringList lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\r' || Text[i] == '\n') {
            lines.push_back(Text.substr(start, i - start));
            if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < Text.size())
        lines.push_back(Text.substr(start));
    return lines;
}

// ---------------------------------------------------------------- TZipEntry

// Entry memory is aligned to 8 bytes.
static_assert(alignof(TZipEntry) <= 8);

TZipEntry::TZipEntry(TZipEntries *Collection)
    : FCollection(Collection)
{}

int TZipEntry::Index() const
{
    const auto &items = FCollection->FItems;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == this)
            return static_cast<int>(i);
    return -1;
}

std::string TZipEntry::Name() const
{
    return FCollection->Parent()->DecodeText(CentralRecord.FileName,
                                             CentralRecord.GeneralPurposeBitFlag);
}

std::string_view TZipEntry::ArchiveFormName(std::string &Scratch) const
{
    const std::string &stored = CentralRecord.FileName;
    if (IsPlainArchiveName(stored))
        return stored;
    Scratch = ToArchiveName(Name());
    return Scratch;
}

std::string TZipEntry::CommentText() const
{
    return FCollection->Parent()->DecodeText(CentralRecord.FileComment,
                                             CentralRecord.GeneralPurposeBitFlag);
}

std::string TZipEntry::LocalName() const
{
    const std::string name = Name();
    return ::EntryFilePath(name) + ::EntryFileName(name);
}

bool TZipEntry::DeriveFromCentralRecord()
{
    const TCentralDirectoryFile &c = CentralRecord;
    FEncrypted = (c.GeneralPurposeBitFlag & kFlagEncrypted) != 0;
    FFolderEntry = (c.ExternalFileAttributes & kAttrFolder) != 0;
    // Unix writers (made-by host 3) may keep only the file mode in the high half, as bsdtar
    // does: its directory type marks a folder too.
    if ((c.VersionMadeBy >> 8) == 3 && ((c.ExternalFileAttributes >> 16) & 0xF000) == 0x4000)
        FFolderEntry = true;
    FCompression = CompressionTypeOf(c.CompressionMethod, c.GeneralPurposeBitFlag);
    FUncompressedSize = c.UncompressedSize;
    FCompressedSize = c.CompressedSize;
    FLocalHeaderOffset = c.RelativeOffsetOfLocalHeader;
    // Saturated fields hold their real values, in this order, in the ZIP64 extra field.
    if (c.UncompressedSize == kMax32 || c.CompressedSize == kMax32
        || c.RelativeOffsetOfLocalHeader == kMax32) {
        const std::string zip64 = FindExtraField(c.ExtraField, kZip64ExtraTag);
        const auto *p = reinterpret_cast<const unsigned char *>(zip64.data());
        std::size_t at = 0;
        auto take = [&](std::uint64_t &target) {
            if (at + 8 <= zip64.size()) {
                target = ReadLE(p + at, 8);
                at += 8;
            }
        };
        if (c.UncompressedSize == kMax32)
            take(FUncompressedSize);
        if (c.CompressedSize == kMax32)
            take(FCompressedSize);
        if (c.RelativeOffsetOfLocalHeader == kMax32)
            take(FLocalHeaderOffset);
    }
    // An entry whose date names no real moment is still an entry: it is listed at the nearest
    // one, and its stored date stays as it is.
    FDateTime = ClampedDosDateTime(c.LastModFileTimeDate);
    TDateTime exact;
    return TryDosDateTimeToDateTime(c.LastModFileTimeDate, exact);
}

std::int64_t TZipEntry::Modified() const
{
    std::int64_t seconds = 0;
    if (ExtraFieldModified(CentralRecord.ExtraField, seconds))
        return seconds;
    return DateTimeToUnix(ClampedDosDateTime(CentralRecord.LastModFileTimeDate));
}

TDateTime TZipEntry::ModifiedDateTime() const
{
    std::int64_t seconds = 0;
    if (ExtraFieldModified(CentralRecord.ExtraField, seconds))
        return DateTimeFromUnix(seconds);
    return FDateTime.Unpacked();
}

std::int64_t TZipEntry::LocalEntrySize() const
{
    std::int64_t size = kLocalHeaderSize + static_cast<std::int64_t>(LocalRecord.FilenameLength)
                        + LocalRecord.ExtraFieldLength + static_cast<std::int64_t>(FCompressedSize);
    // A descriptor follows the data when the local header says so, whatever the central
    // record claims.
    if (LocalRecord.GeneralPurposeBitFlag & kFlagDataDescriptor)
        size += LocalRecord.DescriptorSize != 0 ? LocalRecord.DescriptorSize : 16;
    return size;
}

bool TZipEntry::CrcStored() const
{
    if (CentralRecord.CompressionMethod != kAesMethod)
        return true;
    const std::string aes = FindExtraField(CentralRecord.ExtraField, kAesExtraTag);
    return aes.size() >= 2
           && ReadLE(reinterpret_cast<const unsigned char *>(aes.data()), 2) == avAE1;
}

std::uint8_t TZipEntry::RecordsDisagreement() const
{
    const TLocalHeader &local = LocalRecord;
    if (local.LocalFileHeaderSignature != kLocalFileSignature)
        return 0;
    std::uint8_t fields = FClaimsTooMuch ? rfSizes : 0;
    if (local.CompressionMethod != CentralRecord.CompressionMethod)
        fields |= rfMethod;
    // With bit 3 the header's own fields may hold zeros and the descriptor speaks for them: only
    // one that bears its signature claims anything (without it, any bytes read as one).
    if ((local.GeneralPurposeBitFlag & kFlagDataDescriptor) && local.DescriptorSize != 16
        && local.DescriptorSize != 24)
        return fields;
    if (CrcStored() && local.Crc32 != CentralRecord.Crc32)
        fields |= rfCrc;
    if (local.DataSize != FCompressedSize || local.RealUncompressedSize != FUncompressedSize)
        fields |= rfSizes;
    return fields;
}

std::int64_t TZipEntry::CentralEntrySize() const
{
    return kCentralHeaderSize + static_cast<std::int64_t>(CentralRecord.FilenameLength)
           + CentralRecord.ExtraFieldLength + CentralRecord.FileCommentLength;
}

// ---------------------------------------------------------------- TZipEntries

TZipEntries::TZipEntries(TZipArchive *Parent)
    : FParent(Parent)
{}

TZipEntry *TZipEntries::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError({.Code = ecListIndex, .Number = Index});
    return FItems[static_cast<std::size_t>(Index)].get();
}

TZipEntry *TZipEntries::Add()
{
    FItems.push_back(std::make_unique<TZipEntry>(this));
    return FItems.back().get();
}

void TZipEntries::Clear()
{
    FItems.clear();
}

void TZipEntries::Delete(int Index)
{
    Items(Index);
    FItems.erase(FItems.begin() + Index);
}

// An entry's identity is its exact name: "README" and "readme" are two entries.
int TZipEntries::IndexOf(const std::string &Name) const
{
    const std::string wanted = ToArchiveName(Name);
    std::string scratch;
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->ArchiveFormName(scratch) == wanted)
            return static_cast<int>(i);
    return -1;
}

std::uint32_t TZipEntries::CRC32OfString(const std::string &Bytes)
{
    return UpdateCrc32(0, Bytes.data(), Bytes.size());
}

std::uint32_t TZipEntries::CRC32OfStream(TStream &Stream)
{
    std::uint32_t crc = 0;
    unsigned char block[8192];
    for (;;) {
        const std::int64_t got = Stream.Read(block, sizeof block);
        if (got <= 0)
            break;
        crc = UpdateCrc32(crc, block, static_cast<std::size_t>(got));
    }
    return crc;
}

// ---------------------------------------------------------------- TZipArchive

TZipArchive::TZipArchive()
    : FEntries(std::make_unique<TZipEntries>(this))
    , FWrite(std::make_unique<TZipWriteState>())
    , FUndo(std::make_unique<TUndoHistory>())
{}

TZipArchive::~TZipArchive() = default;

bool TZipArchive::InBatch() const
{
    return FWrite->InBatch;
}

void TZipArchive::DoChange(TZipArchive * /*Sender*/, int ChangeType)
{
    // The first entry change of a change kept for undoing names it, unless the caller did.
    TUndoHistory::TPending &pending = FUndo->Pending;
    if (pending.Active && pending.FirstEvent < 0 && ChangeType >= zcAdded
        && ChangeType <= zcRenamedMany)
        pending.FirstEvent = ChangeType;
    if (OnZipChange)
        CallHandler(OnZipChange, this, ChangeType);
}

void TZipArchive::SetActive(bool Value)
{
    if (FFileName.empty())
        return;
    if (Value)
        Open(FFileName);
    else
        Close();
}

const TStringList &TZipArchive::FileNames()
{
    if (FNamesStale) {
        FFileNames.clear();
        FFileNames.reserve(FEntries->FItems.size());
        for (const auto &entry : FEntries->FItems) {
            FFileNames.push_back(entry->LocalName());
        }
        FNamesStale = false;
    }
    return FFileNames;
}

const TStringList &TZipArchive::Comment()
{
    FCommentLines.clear();
    if (FIsZipFile && FArchiveStream && FEndRecord.ZipfileCommentLength != 0) {
        std::string bytes(FEndRecord.ZipfileCommentLength, '\0');
        FArchiveStream->Seek(FCommentPos);
        bytes.resize(static_cast<std::size_t>(
            std::max<std::int64_t>(FArchiveStream->Read(bytes.data(), bytes.size()), 0)));
        FCommentLines = SplitLines(bytes);
    }
    return FCommentLines;
}

std::string TZipArchive::CommentText()
{
    return FIsZipFile ? DecodeText(StoredComment()) : std::string();
}

void TZipArchive::SetNamesCodePage(const std::string &Id)
{
    if (!IsSupportedCodePage(Id))
        throw EZipError({.Code = ecUnknownCodePage, .Name = Id});
    if (Id == FNamesCodePage)
        return;
    FNamesCodePage = Id;
    // Every name is read again: the listed names and the name index both go.
    FNamesStale = true;
    FWrite->NamesValid = false;
}

std::string TZipArchive::DecodeText(const std::string &Bytes, std::uint16_t Flags) const
{
    // Every code page offered reads the ASCII bytes as themselves (Shift_JIS too: it is read as
    // code page 932, which keeps 0x5C and 0x7E), so most names need no conversion.
    if (IsAsciiText(Bytes))
        return Bytes;
    if (FNamesCodePage == kAutoCodePage)
        return DecodeStoredName(Bytes, Flags);
    return DecodeNameBytes(Bytes, FNamesCodePage, Flags);
}

std::string TZipArchive::NewTempFileName()
{
    const char *dir = std::getenv("TMPDIR");
    const std::string name = CreateUniqueFile((dir && *dir ? std::string(dir) : std::string("/tmp"))
                                              + "/velarczipXXXXXX");
    if (!name.empty())
        return name;
    const std::string folder = CurrentFolder();
    return folder.empty() ? std::string(".") : folder;
}

void TZipArchive::CheckStop()
{
    // A plain load first: the exchange is a locked instruction, and this runs at every event.
    if (FStopHeld > 0 || !FStopRequested.load(std::memory_order_relaxed)
        || !FStopRequested.exchange(false, std::memory_order_relaxed))
        return;
    throw EOperationStopped();
}

void TZipArchive::Reread(bool AfterFailure)
{
    FNamesStale = true;
    FWrite->NamesValid = false;
    if (!FArchiveStream)
        return;
    // The reading is no progress of the operation, which has ended: it raises no events.
    auto opening = std::exchange(OnZipOpen, nullptr);
    ++FStopHeld;
    TScopeExit release([&] {
        --FStopHeld;
        OnZipOpen = std::move(opening);
    });
    try {
        FEntries->ParseZip(*FArchiveStream);
    } catch (...) {
        if (!AfterFailure)
            throw;
    }
}
