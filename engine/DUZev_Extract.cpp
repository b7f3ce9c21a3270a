// Extraction and testing: entries back into bytes, streams, files and folder trees.
#include "Crc32.h"
#include "DUZev.h"
#include "Decoders.h"
#include "FileSystem.h"
#include "Inflater.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

namespace {

// The progress events are paced by blocks of the zlib-format data: two header bytes in front of
// the stored raw deflate data.
constexpr std::int64_t kSourceBlock = 64 * 1024;
constexpr std::size_t kOutputBlock = 256 * 1024;
constexpr std::int64_t kZlibHeaderSize = 2;

// The inflater and the blocks of one extraction, kept for the next: an archive of many small
// entries would otherwise spend its time setting them up and tearing them down.
struct TExtractState
{
    TInflater Inflater;
    std::vector<unsigned char> In, Out;
    bool Busy = false;
};

// The kept state, or a fresh one when an event handler extracts while an extraction runs.
class TExtractLease
{
public:
    TExtractLease()
    {
        thread_local TExtractState kept;
        if (kept.Busy) {
            FOwn = std::make_unique<TExtractState>();
            FState = FOwn.get();
        } else {
            FState = &kept;
        }
        FState->Busy = true;
    }
    ~TExtractLease() { FState->Busy = false; }
    TExtractLease(const TExtractLease &) = delete;
    TExtractLease &operator=(const TExtractLease &) = delete;
    TExtractState &operator*() const { return *FState; }

private:
    std::unique_ptr<TExtractState> FOwn;
    TExtractState *FState;
};

void Grow(std::vector<unsigned char> &Buffer, std::int64_t Need)
{
    if (Buffer.size() < static_cast<std::size_t>(Need))
        Buffer.resize(static_cast<std::size_t>(Need));
}

// Passes what Decoder makes of the entry's Length bytes at DataStart to Sink, up to Total bytes;
// true when all of them came. Progress is told the output so far before each source block.
bool DecodeBlocks(TDecoder &Decoder, TStream &Stream, std::int64_t DataStart, std::int64_t Length,
                  std::int64_t Total, TExtractState &State,
                  const std::function<void(std::int64_t)> &Progress,
                  const std::function<void(const unsigned char *, std::size_t)> &Sink)
{
    if (Total == 0)
        return true;
    std::vector<unsigned char> &in = State.In, &out = State.Out;
    Grow(in, std::min(kSourceBlock, std::max<std::int64_t>(Length, 4096)));
    std::int64_t sourceLeft = Length, readPos = DataStart, produced = 0;
    bool needInput = true;
    for (;;) {
        if (needInput) {
            if (sourceLeft == 0)
                return false;
            Progress(produced);
            const std::int64_t want = std::min(kSourceBlock, sourceLeft);
            Stream.Seek(readPos);
            const std::int64_t got = std::max<std::int64_t>(Stream.Read(in.data(), want), 0);
            readPos += got;
            sourceLeft = got < want ? 0 : sourceLeft - got;
            Decoder.SetInput(in.data(), static_cast<std::size_t>(got));
        }
        std::size_t n = 0;
        const TDecoder::TStatus status = Decoder.Decode(out.data(), out.size(), n);
        n = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(n), Total - produced));
        if (n > 0) {
            Sink(out.data(), n);
            produced += static_cast<std::int64_t>(n);
        }
        if (produced == Total)
            return true;
        if (status == TDecoder::dsEnd)
            return false;
        needInput = status == TDecoder::dsNeedInput;
    }
}

bool FileExists(const std::string &Name)
{
    const TFileInfo info = PathInfo(Name);
    return info.Found && !info.Folder;
}

void ForceDirectories(const std::string &Folder)
{
    std::string path;
    std::size_t at = 0;
    while (at <= Folder.size()) {
        const std::size_t slash = Folder.find('/', at);
        const std::size_t end = slash == std::string::npos ? Folder.size() : slash;
        path = Folder.substr(0, end);
        at = end + 1;
        if (path.empty() || path.back() == '/')
            continue;
        const TFileInfo info = PathInfo(path);
        if (info.Found) {
            if (!info.Folder) {
                errno = ENOTDIR;
                throw EStreamError("Cannot create folder \"" + path + "\": " + ErrorText());
            }
            continue;
        }
        if (!MakeFolder(path) && errno != EEXIST)
            throw EStreamError("Cannot create folder \"" + path + "\": " + ErrorText());
    }
}

// The DOS attributes that can be given to a file here: read-only takes the write permissions
// away; hidden and system cannot be applied to an existing name.
void ApplyDosAttributes(const std::string &FileName, std::uint32_t Attributes)
{
    if ((Attributes & 0x01) == 0)
        return;
    const TFileInfo info = PathInfo(FileName);
    if (info.Found)
        SetMode(FileName, info.Mode & ~0222u);
}

// The absolute path with every existing part resolved through its links; the parts that do not
// exist yet are appended as written. Empty when an existing part cannot be resolved (a dangling
// link, say).
std::string ResolvePath(const std::string &Path)
{
    std::string absolute = Path;
    if (absolute.empty() || absolute[0] != '/') {
        const std::string cwd = CurrentFolder();
        if (cwd.empty())
            return {};
        absolute = cwd + "/" + absolute;
    }
    std::string existing = absolute, rest;
    for (;;) {
        while (existing.size() > 1 && existing.back() == '/')
            existing.pop_back();
        if (LinkInfo(existing).Found) {
            std::string result = RealPath(existing);
            if (result.empty())
                return {};
            if (!rest.empty())
                result += (result == "/" ? "" : "/") + rest;
            return result;
        }
        const std::size_t slash = existing.rfind('/');
        if (slash == std::string::npos || existing == "/")
            return {};
        const std::string part = existing.substr(slash + 1);
        if (!part.empty() && part != ".")
            rest = rest.empty() ? part : part + "/" + rest;
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
}

// Resolved lies in Root (or is Root itself when OrSame).
bool IsInside(const std::string &Resolved, const std::string &Root, bool OrSame = false)
{
    if (Resolved.empty() || Root.empty())
        return false;
    if (Root == "/" || (OrSame && Resolved == Root))
        return true;
    return Resolved.size() > Root.size() && Resolved.compare(0, Root.size(), Root) == 0
           && Resolved[Root.size()] == '/';
}

// The decrypted data of an encrypted entry, read in order as a stream: what the decode loop
// reads in place of the archive.
class TDecryptedStream : public TStream
{
public:
    explicit TDecryptedStream(TDecryptingReader &Reader)
        : FReader(Reader)
    {}
    std::int64_t Read(void *Buffer, std::int64_t Count) override
    {
        if (FPosition != FDone)
            throw EStreamError("Encrypted data can only be read in order");
        const std::size_t got =
            FReader.Read(static_cast<unsigned char *>(Buffer), static_cast<std::size_t>(Count));
        FDone += static_cast<std::int64_t>(got);
        FPosition = FDone;
        return static_cast<std::int64_t>(got);
    }
    std::int64_t Write(const void *, std::int64_t) override
    {
        throw EStreamError("Stream write error");
    }
    std::int64_t Size() override { return FDone + static_cast<std::int64_t>(FReader.Remaining()); }
    void SetSize(std::int64_t) override { throw EStreamError("Stream write error"); }

private:
    TDecryptingReader &FReader;
    std::int64_t FDone = 0;
};

std::string RefusedMessage(const std::vector<std::string> &Names)
{
    std::string text = Names.size() == 1 ? "Cannot extract " : "Cannot extract these entries: ";
    for (std::size_t i = 0; i < Names.size(); ++i)
        text += (i ? ", \"" : "\"") + Names[i] + "\"";
    return text + ": the name leads outside the target folder";
}

std::string SkippedMessage(const std::vector<std::string> &Names)
{
    std::string text = Names.size() == 1 ? "Skipped " : "Skipped these entries: ";
    for (std::size_t i = 0; i < Names.size(); ++i)
        text += (i ? ", \"" : "\"") + Names[i] + "\"";
    return text + ": no password that opens " + (Names.size() == 1 ? "it" : "them") + " was given";
}

} // namespace

EPasswordSkipped::EPasswordSkipped(std::vector<std::string> Skipped)
    : EZipError(SkippedMessage(Skipped))
    , Names(std::move(Skipped))
{}

bool HasParentSegment(const std::string &LocalPath)

{
    std::size_t start = 0;
    for (std::size_t i = 0; i <= LocalPath.size(); ++i) {
        if (i == LocalPath.size() || LocalPath[i] == '/' || LocalPath[i] == '\\') {
            if (LocalPath.compare(start, i - start, "..") == 0 && i - start == 2)
                return true;
            start = i + 1;
        }
    }
    return false;
}

// ---------------------------------------------------------------- TZipEntry

void TZipEntry::ExtractToFile(const std::string &FileName)
{
    FCollection->ExtractToFile(*this, FileName);
}

void TZipEntry::ExtractToStream(TStream &Target)
{
    FCollection->ExtractToStream(*this, Target);
}

bool TZipEntry::Test()
{
    return FCollection->Test(*this);
}

TTestResult TZipEntry::Verify(bool Ask)
{
    return FCollection->Verify(*this, Ask);
}

std::int64_t TZipEntry::GetCompressedData(TStream &Target)
{
    return FCollection->GetCompressedData(*this, Target);
}

// ---------------------------------------------------------------- TZipEntries

bool TZipEntries::LocateData(TZipEntry &Entry, std::int64_t &DataStart, std::int64_t &Length)
{
    TStream *stream = FParent->FArchiveStream.get();
    if (!stream)
        return false;
    const std::int64_t offset = ClampToInt64(Entry.LocalHeaderOffset());
    // The fixed part alone says where the data are and how long, unless a data descriptor or
    // a ZIP64 field holds the size: only then is the whole header read.
    std::uint64_t localSize = 0;
    TLocalFileFixed fixed;
    stream->Seek(offset);
    if (stream->Read(&fixed, sizeof fixed) == sizeof fixed
        && fixed.LocalFileHeaderSignature == kLocalFileSignature
        && (fixed.GeneralPurposeBitFlag & 8) == 0 && fixed.CompressedSize != 0xFFFFFFFF) {
        DataStart = offset + 30 + fixed.FilenameLength + fixed.ExtraFieldLength;
        localSize = fixed.CompressedSize;
    } else {
        const TLocalFile local =
            ReadLocalHeader(*stream, offset, true, ClampToInt64(Entry.CompressedSize()));
        if (local.LocalFileHeaderSignature != kLocalFileSignature)
            return false;
        DataStart = offset + 30 + local.FilenameLength + local.ExtraFieldLength;
        localSize = local.DataSize;
    }
    // The central size decides, but no more is read than the local record holds, and a claim
    // beyond the end of the stream is only a claim.
    const std::int64_t available = std::max<std::int64_t>(stream->Size() - DataStart, 0);
    Length = std::min({ClampToInt64(Entry.CompressedSize()), ClampToInt64(localSize), available});
    return true;
}

std::int64_t TZipEntries::GetCompressedData(TZipEntry &Entry, TStream &Target)
{
    std::int64_t dataStart = 0, length = 0;
    if (!LocateData(Entry, dataStart, length))
        return 0;
    std::int64_t written = 0;
    if (Entry.CentralRecord.CompressionMethod == 8) {
        // 0x78: deflate with a 32 KiB window; the level hint comes from flag bits 1 and 2,
        // and the check bits make the big-endian pair a multiple of 31.
        static constexpr unsigned char kLevels[] = {2, 3, 1, 0};
        const unsigned level = kLevels[(Entry.CentralRecord.GeneralPurposeBitFlag & 6) >> 1];
        unsigned char header[2] = {0x78, static_cast<unsigned char>(level << 6)};
        header[1] = static_cast<unsigned char>(header[1] + (31 - (0x78 * 256 + header[1]) % 31));
        Target.WriteBuffer(header, 2);
        written = 2;
    }
    if (length > 0) {
        TStream &stream = *FParent->FArchiveStream;
        stream.Seek(dataStart);
        written += Target.CopyFrom(stream, length);
    }
    return written;
}

TEntryCipher TZipEntries::CipherOf(TZipEntry &Entry)
{
    const TCentralDirectoryFile &c = Entry.CentralRecord;
    // ZipCrypto's check byte comes from the local header's flags, CRC and time, as unzip takes
    // it; the AES field is looked up in the central header first.
    std::uint16_t flags = c.GeneralPurposeBitFlag;
    std::uint32_t crc = c.Crc32, time = c.LastModFileTimeDate;
    std::string extra = c.ExtraField;
    if (TStream *stream = FParent->FArchiveStream.get()) {
        const TLocalFile local = ReadLocalHeader(*stream, ClampToInt64(Entry.LocalHeaderOffset()),
                                                 true, ClampToInt64(Entry.CompressedSize()));
        if (local.LocalFileHeaderSignature == kLocalFileSignature) {
            flags = static_cast<std::uint16_t>(local.GeneralPurposeBitFlag | kEncryptedFlag);
            crc = (local.GeneralPurposeBitFlag & kFlagDataDescriptor) ? crc : local.Crc32;
            time = local.LastModFileTimeDate;
            extra += local.ExtraField;
        }
    }
    return DescribeCipher(flags, c.CompressionMethod, extra, crc, time);
}

bool TZipEntries::Unlock(TZipEntry &Entry, TDecryptingReader &Reader, bool Ask)
{
    TZipArchive &zip = *FParent;
    if (!zip.FReadPassword.Empty() && Reader.SetPassword(zip.FReadPassword))
        return true;
    if (!Ask || !zip.OnPassword)
        return false;
    for (;;) {
        TPassword given;
        bool cancel = false;
        zip.OnPassword(&zip, Entry.ArchiveName(), given, cancel);
        if (cancel)
            return false;
        if (Reader.SetPassword(given)) {
            zip.FReadPassword = std::move(given);
            return true;
        }
    }
}

void TZipEntries::RequirePassword(TZipEntry &Entry)
{
    std::int64_t dataStart = 0, length = 0;
    if (!Entry.Encrypted() || !LocateData(Entry, dataStart, length))
        return;
    TDecryptingReader reader(*FParent->FArchiveStream, dataStart,
                             static_cast<std::uint64_t>(length), CipherOf(Entry));
    if (!Unlock(Entry, reader, true))
        throw EPasswordSkipped({Entry.ArchiveName()});
}

TZipEntries::TDecodeResult
TZipEntries::DecodeEntry(TZipEntry &Entry,
                         const std::function<void(const unsigned char *, std::size_t)> &Output,
                         bool Ask)
{
    TZipArchive &zip = *FParent;
    const TCentralDirectoryFile &c = Entry.CentralRecord;
    const TEntryCipher cipher = Entry.Encrypted() ? CipherOf(Entry) : TEntryCipher{};
    const std::uint16_t method = cipher.Kind == ekNone ? c.CompressionMethod : cipher.Method;
    if (!IsSupportedMethod(method))
        throw EZipError("Cannot process this file: " + Entry.ArchiveName() + " (compression method "
                        + CompressionMethodName(method) + ")");

    std::int64_t dataStart = 0, length = 0;
    if (!LocateData(Entry, dataStart, length))
        return drNoData;
    const std::int64_t total = ClampToInt64(Entry.UncompressedSize());

    // An encrypted entry is read through its decrypter, and its CRC (ZipCrypto, AE-1) and
    // authentication code (AES) are checked once the data have passed.
    std::unique_ptr<TDecryptingReader> reader;
    std::unique_ptr<TDecryptedStream> decrypted;
    std::uint32_t crc = 0;
    std::function<void(const unsigned char *, std::size_t)> Sink = Output;
    TStream *source = zip.FArchiveStream.get();
    if (cipher.Kind != ekNone) {
        reader = std::make_unique<TDecryptingReader>(*source, dataStart,
                                                     static_cast<std::uint64_t>(length), cipher);
        if (!Unlock(Entry, *reader, Ask))
            throw EPasswordSkipped({Entry.ArchiveName()});
        decrypted = std::make_unique<TDecryptedStream>(*reader);
        source = decrypted.get();
        dataStart = 0;
        length = ClampToInt64(reader->Remaining());
        Sink = [&](const unsigned char *Data, std::size_t Size) {
            crc = UpdateCrc32(crc, Data, Size);
            Output(Data, Size);
        };
    }
    const TDecodeResult result = DecodeData(method, *source, dataStart, length, total, Sink);
    if (reader) {
        // The authentication code covers every stored byte, also those the decoder left.
        unsigned char rest[4096];
        while (reader->Remaining() > 0 && reader->Read(rest, sizeof rest) > 0) {
        }
        const bool sound =
            result != drShort && reader->Authentic() && (!cipher.CrcChecked() || crc == c.Crc32);
        if (!sound)
            throw EZipError("The data of \"" + Entry.ArchiveName()
                            + "\" do not match their check: the password is wrong or the data "
                              "are damaged");
    }
    return result;
}

TZipEntries::TDecodeResult
TZipEntries::DecodeData(std::uint16_t Method, TStream &stream, std::int64_t dataStart,
                        std::int64_t length, std::int64_t total,
                        const std::function<void(const unsigned char *, std::size_t)> &Sink)
{
    TZipArchive &zip = *FParent;
    zip.FProgressTotal = total;

    const TExtractLease lease;
    TExtractState &state = *lease;
    std::vector<unsigned char> &out = state.Out;
    Grow(out, std::min<std::int64_t>(kOutputBlock, std::max<std::int64_t>(total, 4096)));
    if (Method == 0) {
        if (total == 0 || length == 0)
            return drNoData; // no stored bytes at all: nothing to write, as for a missing header
        // Checked before anything is written, so a short stored entry leaves the target alone.
        if (length < total)
            throw EStreamError("Stream read error");
        std::int64_t done = 0;
        stream.Seek(dataStart);
        while (done < total) {
            const std::int64_t want =
                std::min<std::int64_t>(total - done, static_cast<std::int64_t>(out.size()));
            stream.ReadBuffer(out.data(), want);
            Sink(out.data(), static_cast<std::size_t>(want));
            done += want;
        }
        return drComplete;
    }
    if (Method != 8) {
        const std::unique_ptr<TDecoder> decoder =
            NewDecoder(Method, static_cast<std::uint64_t>(total));
        const bool complete = DecodeBlocks(
            *decoder, stream, dataStart, length, total, state,
            [&](std::int64_t Current) { zip.DecompressProgress(Current); }, Sink);
        return complete ? drComplete : drShort;
    }

    // Deflated. Reading nothing takes nothing from the source, so an empty entry raises no
    // progress. The output stops at the uncompressed size the archive claims, whatever more the
    // data would give.
    if (total == 0)
        return drComplete;
    TInflater &inflater = state.Inflater;
    inflater.Reset();
    std::vector<unsigned char> &in = state.In;
    Grow(in, std::min(kSourceBlock, std::max<std::int64_t>(length, 4096)));
    std::int64_t sourceLeft = kZlibHeaderSize + length; // the zlib-format stream not yet taken
    std::int64_t readPos = dataStart;
    bool headerPending = true;
    std::int64_t produced = 0;
    for (;;) {
        if (inflater.PendingInput() == 0 && sourceLeft > 0) {
            zip.DecompressProgress(produced);
            const std::int64_t block = std::min(kSourceBlock, sourceLeft);
            sourceLeft -= block;
            const std::int64_t want = block - (headerPending ? kZlibHeaderSize : 0);
            headerPending = false;
            std::int64_t got = 0;
            if (want > 0) {
                stream.Seek(readPos);
                got = std::max<std::int64_t>(stream.Read(in.data(), want), 0);
                readPos += got;
                if (got < want)
                    sourceLeft = 0;
            }
            inflater.SetInput(in.data(), static_cast<std::size_t>(got));
        }
        // inflate takes its fast path only with room for a long match, so the whole block is
        // offered even near the end; what comes beyond the claimed size is not passed on.
        std::size_t n = 0;
        const TInflater::TResult result = inflater.Inflate(out.data(), out.size(), n);
        n = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(n), total - produced));
        if (n > 0) {
            Sink(out.data(), n);
            produced += static_cast<std::int64_t>(n);
        }
        if (produced == total)
            return drComplete;
        if (result == TInflater::irEnd
            || (n == 0 && inflater.PendingInput() == 0 && sourceLeft == 0))
            return drShort;
    }
}

void TZipEntries::ExtractToStream(TZipEntry &Entry, TStream &Target)
{
    const std::int64_t start = Target.Position();
    const std::int64_t sizeBefore = Target.Size();
    // Bytes are written as they come, so data that end early or fail their check are taken
    // back: the target receives nothing. (A target written in the middle gets its old length
    // back; the bytes overwritten there cannot be.)
    const auto takeBack = [&] {
        Target.SetSize(std::max(start, sizeBefore));
        Target.Seek(start);
    };
    TDecodeResult result = drComplete;
    try {
        result = DecodeEntry(Entry, [&](const unsigned char *Data, std::size_t Size) {
            Target.WriteBuffer(Data, static_cast<std::int64_t>(Size));
        });
    } catch (const EZipError &) {
        if (Entry.Encrypted())
            takeBack();
        throw;
    }
    if (result == drShort)
        takeBack();
}

bool TZipEntries::Test(TZipEntry &Entry)
{
    return Verify(Entry, true) == trSound;
}

TTestResult TZipEntries::Verify(TZipEntry &Entry, bool Ask)
{
    // The CRC-32 is computed as the data pass: nothing is kept, so an entry of any size is
    // tested in a few blocks of memory and no temporary file is needed.
    try {
        std::uint32_t crc = 0;
        const TDecodeResult result = DecodeEntry(
            Entry,
            [&](const unsigned char *Data, std::size_t Size) {
                crc = UpdateCrc32(crc, Data, Size);
            },
            Ask);
        // The decode checked an encrypted entry's data itself (AE-2 stores no CRC).
        if (Entry.Encrypted() && result == drComplete)
            return trSound;
        if (result != drComplete)
            crc = 0; // nothing extracted: the CRC-32 of no bytes
        return crc == Entry.CRC() ? trSound : trDamaged;
    } catch (const EPasswordSkipped &) {
        return trNotVerified;
    } catch (const std::exception &) {
        return trDamaged;
    }
}

void TZipEntries::WriteEntryFile(TZipEntry &Entry, const std::string &FileName)
{
    if (Entry.FolderEntry()) {
        ForceDirectories(FileName);
        return;
    }
    // The password is settled before the file is created, so a skipped entry leaves no file;
    // an encrypted entry whose data fail their check leaves none either.
    RequirePassword(Entry);
    try {
        TFileStream file(FileName, fmCreate);
        ExtractToStream(Entry, file);
    } catch (const EZipError &) {
        if (Entry.Encrypted())
            RemoveFile(FileName);
        throw;
    }
    if (FParent->FApplyAtributes)
        ApplyDosAttributes(FileName, Entry.Attributes());
}

void TZipEntries::ExtractToFile(TZipEntry &Entry, const std::string &FileName)
{
    TZipArchive &zip = *FParent;
    TOverwriteAction action = zip.FOverwriteAction;
    std::string name = FileName;
    if (!FileExists(name)) {
        WriteEntryFile(Entry, name);
        return;
    }
    if (action != oaSkipAll && action != oaOverwriteAll && zip.OnOverwriteFile)
        zip.OnOverwriteFile(&zip, name, action);
    if (action == oaOverwrite || action == oaOverwriteAll)
        WriteEntryFile(Entry, name);
}

void TZipEntries::ExtractAll(const std::string &TargetFolder)
{
    std::vector<int> all(FItems.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<int>(i);
    ExtractEntries(all, TargetFolder);
}

void TZipEntries::ExtractEntries(const std::vector<int> &Indexes, const std::string &TargetFolder)
{
    std::vector<std::pair<int, std::string>> items;
    items.reserve(Indexes.size());
    for (int index : Indexes) {
        const std::string &stored = Items(index)->ArchiveName();
        items.emplace_back(index, ::EntryFilePath(stored) + ::EntryFileName(stored));
    }
    ExtractEntriesAs(items, TargetFolder);
}

void TZipEntries::ExtractEntriesAs(const std::vector<std::pair<int, std::string>> &Targets,
                                   const std::string &TargetFolder)
{
    TZipArchive &zip = *FParent;
    TOverwriteAction action = zip.FOverwriteAction;
    std::string folder = TargetFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::string prefix = folder == "/" ? folder : folder + "/";
    std::string root; // the target folder with its links resolved, found once
    std::string checkedPath, createdPath;
    bool checkedInside = false;
    std::vector<std::string> refused, skipped;
    // An encrypted entry left without its password does not stop the others either.
    const auto write = [&](TZipEntry &Entry, const std::string &Target) {
        try {
            WriteEntryFile(Entry, Target);
        } catch (const EPasswordSkipped &) {
            skipped.push_back(Entry.ArchiveName());
        }
    };

    for (const auto &[index, localName] : Targets) {
        TZipEntry &entry = *Items(index);
        const std::size_t cut = localName.rfind('/');
        const std::string path =
            cut == std::string::npos ? std::string() : localName.substr(0, cut + 1);
        const std::string name = cut == std::string::npos ? localName : localName.substr(cut + 1);
        // A stored name is a claim like any other: it may not lead out of the target, neither
        // through ".." nor through a link that already stands inside it. A refused entry does
        // not stop the others; the run names it at its end. A file must also name a file of its
        // own: "." would be the folder it lies in.
        if (HasParentSegment(path + name) || (!entry.FolderEntry() && name == ".")) {
            refused.push_back(entry.ArchiveName());
            continue;
        }
        if (root.empty())
            root = ResolvePath(folder);
        if (path != checkedPath || !checkedInside) {
            checkedPath = path;
            checkedInside = IsInside(ResolvePath(prefix + path), root, true);
        }
        if (!checkedInside) {
            refused.push_back(entry.ArchiveName());
            continue;
        }
        if (!path.empty() && path != createdPath) {
            ForceDirectories(prefix + path);
            createdPath = path;
        }
        std::string target = prefix + path + name;
        // One look at the target tells whether a file is there and whether it is a link that
        // leads out of the folder.
        const TFileInfo info = LinkInfo(target);
        bool exists = false;
        if (info.Found) {
            if (info.Link) {
                if (!IsInside(ResolvePath(target), root)) {
                    refused.push_back(entry.ArchiveName());
                    continue;
                }
                exists = FileExists(target);
            } else {
                exists = !info.Folder;
            }
        }
        if (!exists) {
            write(entry, target);
            continue;
        }
        if (action != oaSkipAll && action != oaOverwriteAll && zip.OnOverwriteFile)
            zip.OnOverwriteFile(&zip, target, action);
        if (action == oaOverwrite || action == oaOverwriteAll)
            write(entry, target);
    }
    if (!refused.empty())
        throw EUnsafeNameError(RefusedMessage(refused));
    if (!skipped.empty())
        throw EPasswordSkipped(skipped);
}

// ---------------------------------------------------------------- TZipArchive

void TZipArchive::DecompressProgress(std::int64_t Current)
{
    if (OnDecompressFile)
        OnDecompressFile(this, Current, FProgressTotal);
}

void TZipArchive::ExtractToFile(TZipEntry &Entry, const std::string &FileName)
{
    FEntries->ExtractToFile(Entry, FileName);
}

void TZipArchive::ExtractAll(const std::string &TargetFolder)
{
    FEntries->ExtractAll(TargetFolder);
}
