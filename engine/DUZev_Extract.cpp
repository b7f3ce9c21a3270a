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

std::string RefusedMessage(const std::vector<std::string> &Names)
{
    std::string text = Names.size() == 1 ? "Cannot extract " : "Cannot extract these entries: ";
    for (std::size_t i = 0; i < Names.size(); ++i)
        text += (i ? ", \"" : "\"") + Names[i] + "\"";
    return text + ": the name leads outside the target folder";
}

} // namespace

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
    Length = std::min({ClampToInt64(Entry.CompressedSize()),
                       Entry.FCentralSizeDecides ? INT64_MAX : ClampToInt64(localSize), available});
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

TZipEntries::TDecodeResult
TZipEntries::DecodeEntry(TZipEntry &Entry,
                         const std::function<void(const unsigned char *, std::size_t)> &Sink)
{
    TZipArchive &zip = *FParent;
    const TCentralDirectoryFile &c = Entry.CentralRecord;
    if (Entry.Encrypted())
        throw EZipError("Cannot process this file: " + Entry.ArchiveName() + " ");
    // Records that share their data would write the same bytes again and again (a zip bomb).
    if (Entry.Overlaps())
        throw EZipError("Cannot process this file: " + Entry.ArchiveName()
                        + " (its data overlap another entry's)");
    if (!IsSupportedMethod(c.CompressionMethod))
        throw EZipError("Cannot process this file: " + Entry.ArchiveName() + " (compression method "
                        + CompressionMethodName(c.CompressionMethod) + ")");

    std::int64_t dataStart = 0, length = 0;
    if (!LocateData(Entry, dataStart, length))
        return drNoData;
    TStream &stream = *zip.FArchiveStream;
    const std::int64_t total = ClampToInt64(Entry.UncompressedSize());
    zip.FProgressTotal = total;

    const TExtractLease lease;
    TExtractState &state = *lease;
    std::vector<unsigned char> &out = state.Out;
    Grow(out, std::min<std::int64_t>(kOutputBlock, std::max<std::int64_t>(total, 4096)));
    if (c.CompressionMethod == 0) {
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
    if (c.CompressionMethod != 8) {
        const std::unique_ptr<TDecoder> decoder =
            NewDecoder(c.CompressionMethod, static_cast<std::uint64_t>(total));
        const bool complete = DecodeBlocks(
            *decoder, stream, dataStart, length, total, state,
            [&](std::int64_t Current) { zip.DecompressProgress(Current); }, Sink);
        return complete ? drComplete : drShort;
    }

    // Deflated. Reading nothing takes nothing from the source, so an empty entry raises no
    // progress. The output stops at the uncompressed size the archive claims, whatever more the
    // data would give. An entry that claims no bytes but holds data is inflated all the same:
    // data that give bytes are short of what they hold.
    if (total == 0 && length == 0)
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
        if (total == 0 && (n > 0 || result == TInflater::irEnd))
            return n > 0 ? drShort : drComplete;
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
    const TDecodeResult result =
        DecodeEntry(Entry, [&](const unsigned char *Data, std::size_t Size) {
            Target.WriteBuffer(Data, static_cast<std::int64_t>(Size));
        });
    // Bytes are written as they come, so data that end early are taken back: the target
    // receives nothing. (A target written in the middle gets its old length back; the bytes
    // overwritten there cannot be.)
    if (result == drShort) {
        Target.SetSize(std::max(start, sizeBefore));
        Target.Seek(start);
    }
}

bool TZipEntries::Test(TZipEntry &Entry)
{
    if (Entry.Overlaps())
        return false;
    if (Entry.Encrypted())
        return true;
    // The CRC-32 is computed as the data pass: nothing is kept, so an entry of any size is
    // tested in a few blocks of memory and no temporary file is needed.
    try {
        std::uint32_t crc = 0;
        const TDecodeResult result =
            DecodeEntry(Entry, [&](const unsigned char *Data, std::size_t Size) {
                crc = UpdateCrc32(crc, Data, Size);
            });
        if (result == drShort)
            return false; // data that end early, or more data than the entry claims
        if (result != drComplete)
            crc = 0; // nothing extracted: the CRC-32 of no bytes
        return crc == Entry.CRC();
    } catch (const std::exception &) {
        return false;
    }
}

void TZipEntries::WriteEntryFile(TZipEntry &Entry, const std::string &FileName)
{
    if (Entry.FolderEntry()) {
        ForceDirectories(FileName);
        return;
    }
    {
        TFileStream file(FileName, fmCreate);
        ExtractToStream(Entry, file);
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
    std::vector<std::string> refused;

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
            WriteEntryFile(entry, target);
            continue;
        }
        if (action != oaSkipAll && action != oaOverwriteAll && zip.OnOverwriteFile)
            zip.OnOverwriteFile(&zip, target, action);
        if (action == oaOverwrite || action == oaOverwriteAll)
            WriteEntryFile(entry, target);
    }
    if (!refused.empty())
        throw EUnsafeNameError(RefusedMessage(refused));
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
