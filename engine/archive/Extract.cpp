// Extraction and testing: entries back into bytes, streams, files and folder trees.
#include "engine/ZipArchive.h"
#include "engine/archive/WriteState.h"
#include "engine/codecs/Crc32.h"
#include "engine/codecs/Decoders.h"
#include "engine/codecs/Inflater.h"
#include "engine/codecs/WholeInflater.h"
#include "engine/format/Methods.h"
#include "engine/io/FileSystem.h"
#include "engine/runtime/ScopeExit.h"
#include "engine/runtime/WorkPool.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <unordered_set>
#include <zlib.h>

namespace {

// The progress events are paced by blocks of the zlib-format data: two header bytes in front of
// the stored raw deflate data.
constexpr std::int64_t kSourceBlock = 64 * 1024;
constexpr std::size_t kOutputBlock = 256 * 1024;
constexpr std::int64_t kZlibHeaderSize = 2;

// Deflated entries whose data and output both fit this are inflated whole by libdeflate, which
// builds its tables far faster than zlib does per stream; bigger ones, and those whose sizes
// cannot be true, stream through zlib in blocks.
constexpr std::int64_t kWholeBuffer = 8 << 20;
// No deflate stream gives more than about 1,032 bytes per byte it holds (a match of 258 bytes
// coded in two bits at best).
constexpr std::int64_t kMaxDeflateRatio = 1032;

// The inflaters and the blocks of one extraction, kept for the next: an archive of many small
// entries would otherwise spend its time setting them up and tearing them down.
struct TExtractState
{
    TInflater Inflater;
    TWholeInflater Whole;
    std::vector<unsigned char> In, Out, WholeIn;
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

// Inflates Length bytes of raw deflate data at DataStart in one piece into exactly Total bytes
// and passes them to Sink; false, with nothing passed on and no progress told, when the data
// do not give exactly Total bytes, so that the caller streams them through zlib instead and
// reports what went wrong as it always has. The progress events are those of the blocks zlib
// would have taken up, each told the share of the output that comes before it. Taken: the
// bytes of data the stream took.
bool InflateWhole(TStream &Stream, std::int64_t DataStart, std::int64_t Length, std::int64_t Total,
                  TExtractState &State, const std::function<void(std::int64_t)> &Progress,
                  const std::function<void(const unsigned char *, std::size_t)> &Sink,
                  std::int64_t &Taken)
{
    Grow(State.WholeIn, Length);
    Stream.Seek(DataStart);
    if (Stream.Read(State.WholeIn.data(), Length) != Length)
        return false;
    std::size_t taken = 0;
    if (!State.Whole.Inflate(State.WholeIn.data(), static_cast<std::size_t>(Length),
                             static_cast<std::size_t>(Total), taken))
        return false;
    const unsigned char *output = State.Whole.Output();
    Taken = static_cast<std::int64_t>(taken);
    const std::int64_t source = kZlibHeaderSize + static_cast<std::int64_t>(taken);
    const std::int64_t blocks = (source + kSourceBlock - 1) / kSourceBlock;
    std::int64_t from = 0;
    for (std::int64_t block = 0; block < blocks; ++block) {
        Progress(from);
        const std::int64_t to =
            block + 1 == blocks
                ? Total
                : std::max(from, Total * ((block + 1) * kSourceBlock - kZlibHeaderSize)
                                     / static_cast<std::int64_t>(taken));
        if (to > from)
            Sink(output + from, static_cast<std::size_t>(to - from));
        from = to;
    }
    return true;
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

// An entry made on Unix (host 3) keeps its file mode, type bits included, in the high half of
// its external attributes.
bool HasUnixMode(const TZipEntry &Entry)
{
    return (Entry.CentralRecord.VersionMadeBy >> 8) == 3 && (Entry.Attributes() >> 16) != 0;
}

bool IsLinkEntry(const TZipEntry &Entry)
{
    return HasUnixMode(Entry) && ((Entry.Attributes() >> 16) & 0170000) == 0120000;
}

// The permission bits an extracted file or folder gets.
// - Only the read, write and execute bits of a Unix mode are taken. Set-user-ID and
//   set-group-ID on a file from an archive would hand its maker's rights, or a group's, to
//   whoever runs it, and the sticky bit means nothing on an extracted tree: all three are
//   dropped, as unzip does for anyone but root.
// - The umask limits the stored bits as it limits every file the user creates, so an archive
//   cannot make a file readable or writable by others beyond what the user allows; a private
//   file (0600) stays private whatever the mask.
// - Entries made elsewhere keep the DOS rule: read-only takes the write permissions away from
//   a file; hidden and system cannot be applied to an existing name.
std::uint32_t ExtractedMode(const TZipEntry &Entry, bool Apply, bool Folder, std::uint32_t Umask)
{
    if (Apply && HasUnixMode(Entry))
        return (Entry.Attributes() >> 16) & 0777 & ~Umask;
    std::uint32_t mode = (Folder ? 0777u : 0666u) & ~Umask;
    if (Apply && !Folder && (Entry.Attributes() & kAttrReadOnly) != 0)
        mode &= ~0222u;
    return mode;
}

// The entry's modification time in Unix seconds: that of its extended timestamp when it has
// one (UTC, to the second), else its DOS date-time read as local time; false when neither
// gives a time.
bool EntryModified(const TZipEntry &Entry, std::int64_t &Seconds)
{
    const std::string stamp = FindExtraField(Entry.CentralRecord.ExtraField, kExtendedTimestampTag);
    const auto *p = reinterpret_cast<const unsigned char *>(stamp.data());
    if (stamp.size() >= 5 && (p[0] & 1) != 0) {
        Seconds = static_cast<std::int64_t>(ReadLE(p + 1, 4));
        return true;
    }
    TDateTime date;
    if (!TryDosDateTimeToDateTime(Entry.CentralRecord.LastModFileTimeDate, date))
        return false;
    Seconds = DateTimeToUnix(date);
    return true;
}

std::string FolderOf(const std::string &FileName)
{
    const std::size_t slash = FileName.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : FileName.substr(0, slash);
}

// A new file in the folder of FileName, for writing beside it and renaming over it: created
// readable and writable by its owner only; its handle is returned and its name left in Temp.
int TempFileBeside(const std::string &FileName, std::string &Temp)
{
    const std::string folder = FolderOf(FileName);
    Temp = (folder == "/" ? folder : folder + "/") + ".velarczip-XXXXXX";
    const int handle = CreateUniqueHandle(Temp);
    if (handle < 0)
        throw EStreamError("Cannot create file \"" + FileName + "\": " + ErrorText());
    return handle;
}

// The name of a new empty file beside FileName, as TempFileBeside makes it.
std::string TempNameBeside(const std::string &FileName)
{
    std::string temp;
    CloseHandle(TempFileBeside(FileName, temp));
    return temp;
}

// Path with "." and ".." segments taken away as written; ".." at the root stays at the root.
std::string CollapseDots(const std::string &Path)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= Path.size()) {
        std::size_t slash = Path.find('/', at);
        if (slash == std::string::npos)
            slash = Path.size();
        const std::string part = Path.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string result;
    for (const std::string &part : parts)
        result += "/" + part;
    return result.empty() ? "/" : result;
}

// The absolute path with every existing part resolved through its links; the parts that do not
// exist yet follow as written, their "." and ".." taken as written too (no link can stand
// among them). Empty when an existing part cannot be resolved (a dangling link, say).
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
                result = CollapseDots(result + "/" + rest);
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

// Where a link's target leads, resolved from the link's own folder.
std::string LinkDestination(const std::string &LinkName, const std::string &Target)
{
    return ResolvePath(Target[0] == '/' ? Target : FolderOf(LinkName) + "/" + Target);
}

constexpr const char *kOutsideName = "the name leads outside the target folder";
constexpr const char *kOutsideLink = "the link leads outside the target folder";

struct TProblem
{
    std::string Name, Reason;
    std::size_t Order = 0; // where the entry stands in the run
};

// Small files whose names were free are written on the pool's workers, a batch at a time,
// while the caller's thread reads and checks the entries that follow: the caller decodes and
// checks each one and hands over its bytes, mode and time; a worker only creates, writes and
// closes the file. What the workers report is taken up in the run's order at its end.
class TFileWriter
{
public:
    static constexpr std::int64_t kLargest = 1 << 20; // bigger entries are written in place
    struct TFile
    {
        std::string Target, Entry, Failure;
        std::vector<unsigned char> Data;
        std::uint32_t Mode = 0;
        bool Timed = false;
        std::int64_t Seconds = 0;
        std::size_t Order = 0;
    };

    explicit TFileWriter(TWorkPool *Pool)
        : FPool(Pool)
    {}
    ~TFileWriter()
    {
        // Whatever happens to the run, no worker goes on writing once it is over.
        for (TBatch &batch : FInFlight)
            batch.Done.wait();
    }
    TFileWriter(const TFileWriter &) = delete;
    TFileWriter &operator=(const TFileWriter &) = delete;

    bool Active() const { return FPool != nullptr; }

    // Waits for the workers when Target, or one of the folders it lies in below Root, may be
    // among the files still being written (a duplicate name, a file where a folder will go).
    void Settle(const std::string &Target, std::size_t Root)
    {
        if (FNames.empty())
            return;
        std::string key = FoldedName(Target);
        while (key.size() > Root && key.back() == '/')
            key.pop_back();
        for (;;) {
            if (FNames.count(key) != 0) {
                Drain();
                return;
            }
            const std::size_t slash = key.rfind('/');
            if (slash == std::string::npos || slash <= Root)
                return;
            key.resize(slash);
        }
    }

    void Add(TFile File)
    {
        FBytes += static_cast<std::int64_t>(File.Data.size());
        FNames.insert(FoldedName(File.Target));
        FBatch.push_back(std::move(File));
        if (FBatch.size() >= kBatchFiles || FBytes >= kBatchBytes)
            Submit();
    }

    // Waits for every file handed over; what failed joins Failed.
    void Drain()
    {
        Submit();
        while (!FInFlight.empty())
            TakeOldest();
        FNames.clear();
    }

    std::vector<TProblem> Failed;

private:
    static constexpr std::size_t kBatchFiles = 64;
    static constexpr std::int64_t kBatchBytes = 256 * 1024;
    static constexpr std::size_t kMaxBatches = 4; // at most about 1 MiB waits to be written
    struct TBatch
    {
        std::vector<std::string> Names;
        std::future<std::vector<TProblem>> Done;
    };

    // Case is folded so that names a case-blind file system takes for one are kept apart too.
    static std::string FoldedName(const std::string &Name)
    {
        std::string folded = Name;
        for (char &c : folded)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return folded;
    }

    static std::vector<TProblem> WriteBatch(const std::vector<TFile> &Files)
    {
        std::vector<TProblem> failed;
        for (const TFile &file : Files) {
            const std::string reason = WriteFile(file);
            if (!reason.empty())
                failed.push_back({file.Entry, reason, file.Order});
        }
        return failed;
    }

    // Made only where nothing stands, as the caller found the name free; data that failed
    // their check are written all the same, as they may be all the user has of the file.
    static std::string WriteFile(const TFile &File)
    {
        const int handle = CreateNewHandle(File.Target, File.Mode);
        if (handle < 0)
            return "Cannot create file \"" + File.Target + "\": " + ErrorText();
        const auto size = static_cast<std::int64_t>(File.Data.size());
        errno = 0;
        const std::int64_t written = WriteHandle(handle, File.Data.data(), size, 0);
        std::string reason;
        if (written != size)
            reason = "Cannot write \"" + File.Target + "\": "
                     + (errno != 0 ? ErrorText() : std::string("not every byte was written"));
        else if (File.Timed)
            SetHandleModified(handle, File.Seconds);
        CloseHandle(handle);
        if (written <= 0 && size > 0) {
            RemoveFile(File.Target);
            return reason;
        }
        return reason.empty() ? File.Failure : reason;
    }

    void Submit()
    {
        if (FBatch.empty())
            return;
        while (FInFlight.size() >= kMaxBatches)
            TakeOldest();
        TBatch batch;
        batch.Names.reserve(FBatch.size());
        for (const TFile &file : FBatch)
            batch.Names.push_back(FoldedName(file.Target));
        batch.Done = FPool->Run(
            [files = std::move(FBatch)]() -> std::vector<TProblem> { return WriteBatch(files); });
        FBatch.clear();
        FBytes = 0;
        FInFlight.push_back(std::move(batch));
    }

    void TakeOldest()
    {
        TBatch batch = std::move(FInFlight.front());
        FInFlight.pop_front();
        std::vector<TProblem> failed;
        try {
            failed = batch.Done.get();
        } catch (const std::exception &e) {
            // Only memory can run out on a worker; its files are named as failed.
            failed.push_back({"", e.what(), 0});
        }
        Failed.insert(Failed.end(), failed.begin(), failed.end());
        for (const std::string &name : batch.Names)
            FNames.erase(name);
    }

    TWorkPool *FPool;
    std::vector<TFile> FBatch;
    std::int64_t FBytes = 0;
    std::deque<TBatch> FInFlight;
    std::unordered_set<std::string> FNames;
};

// One message for every entry a run left out or could not write, in the order met.
std::string ProblemsMessage(const std::vector<TProblem> &Problems)
{
    const bool sameReason = std::all_of(Problems.begin(), Problems.end(), [&](const TProblem &p) {
        return p.Reason == Problems.front().Reason;
    });
    if (sameReason) {
        std::string text =
            Problems.size() == 1 ? "Cannot extract " : "Cannot extract these entries: ";
        for (std::size_t i = 0; i < Problems.size(); ++i)
            text += (i ? ", \"" : "\"") + Problems[i].Name + "\"";
        return text + ": " + Problems.front().Reason;
    }
    std::string text = "Cannot extract these entries:";
    for (const TProblem &p : Problems)
        text += "\n\"" + p.Name + "\": " + p.Reason;
    return text;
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
        CallHandler(zip.OnPassword, &zip, Entry.ArchiveName(), given, cancel);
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
                         bool Ask, std::int64_t *Used)
{
    TZipArchive &zip = *FParent;
    RequireLocalHeaders(); // the overlap checks need every header
    const TCentralDirectoryFile &c = Entry.CentralRecord;
    const TEntryCipher cipher = Entry.Encrypted() ? CipherOf(Entry) : TEntryCipher{};
    const std::uint16_t method = cipher.Kind == ekNone ? c.CompressionMethod : cipher.Method;
    // Records that share their data would write the same bytes again and again (a zip bomb).
    if (Entry.Overlaps())
        throw EZipError("Cannot process this file: " + Entry.ArchiveName()
                        + " (its data overlap another entry's)");
    if (!IsSupportedMethod(method))
        throw EZipError(UnsupportedMethodText(Entry.Name(), method));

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
    const TDecodeResult result = DecodeData(method, *source, dataStart, length, total, Sink, Used);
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
                        const std::function<void(const unsigned char *, std::size_t)> &Sink,
                        std::int64_t *Used)
{
    TZipArchive &zip = *FParent;
    zip.FProgressTotal = total;
    // A caller that asks what the data took asks for the whole check too (testing and repair):
    // stored bytes for every byte claimed, a deflate stream that ends at the claimed size.
    const bool whole = Used != nullptr;
    std::int64_t unused = 0;
    std::int64_t &used = whole ? *Used : unused;
    used = 0;

    const TExtractLease lease;
    TExtractState &state = *lease;
    std::vector<unsigned char> &out = state.Out;
    Grow(out, std::min<std::int64_t>(kOutputBlock, std::max<std::int64_t>(total, 4096)));
    if (Method == 0) {
        if (total == 0)
            return whole ? drComplete : drNoData;
        if (length == 0 && !whole)
            return drNoData; // no stored bytes at all: nothing to write, as for a missing header
        // Checked before anything is written, so a short stored entry leaves the target alone.
        if (length < total)
            throw EStreamError("Stream read error");
        used = total;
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
        used = length;
        return complete ? drComplete : drShort;
    }

    // Deflated. Reading nothing takes nothing from the source, so an empty entry raises no
    // progress. The output stops at the uncompressed size the archive claims, whatever more the
    // data would give; the whole check asks the stream to end exactly there, and output beyond
    // it makes the data short of what they hold. An entry that claims no bytes but holds data
    // is inflated all the same: data that give bytes are short of what they hold.
    if (total == 0 && length == 0)
        return drComplete;
    // Decrypted data come in order only, so the whole-buffer path reads the archive alone.
    if (&stream == zip.FArchiveStream.get() && total > 0 && length > 0 && total <= kWholeBuffer
        && length <= kWholeBuffer && total / kMaxDeflateRatio <= length
        && InflateWhole(
            stream, dataStart, length, total, state,
            [&](std::int64_t Current) { zip.DecompressProgress(Current); }, Sink, used))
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
        if (static_cast<std::int64_t>(n) > total - produced && (whole || total == 0))
            return drShort;
        n = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(n), total - produced));
        if (n > 0) {
            Sink(out.data(), n);
            produced += static_cast<std::int64_t>(n);
        }
        if (result == TInflater::irEnd) {
            used = readPos - dataStart - static_cast<std::int64_t>(inflater.PendingInput());
            return produced == total ? drComplete : drShort;
        }
        if (produced == total && !whole)
            return drComplete;
        if (n == 0 && inflater.PendingInput() == 0 && sourceLeft == 0)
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
    } catch (const EZipError &error) {
        if (Entry.Encrypted() || dynamic_cast<const EOperationStopped *>(&error))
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

TTestResult TZipEntries::Verify(TZipEntry &Entry, bool Ask, std::int64_t *Used)
{
    RequireLocalHeaders();
    if (Entry.Overlaps())
        return trDamaged;
    // The CRC-32 is computed as the data pass: nothing is kept, so an entry of any size is
    // tested in a few blocks of memory and no temporary file is needed.
    std::int64_t used = 0;
    if (!Used)
        Used = &used;
    try {
        std::uint32_t crc = 0;
        const TDecodeResult result = DecodeEntry(
            Entry,
            [&](const unsigned char *Data, std::size_t Size) {
                crc = UpdateCrc32(crc, Data, Size);
            },
            Ask, Used);
        // No local header: whatever the entry claims, nothing of it can be read.
        if (result == drNoData)
            return trDamaged;
        // The decode checked an encrypted entry's data itself (AE-2 stores no CRC).
        if (Entry.Encrypted() && result == drComplete)
            return trSound;
        if (result == drShort)
            return trDamaged; // data that end early, or more data than the entry claims
        return crc == Entry.CRC() ? trSound : trDamaged;
    } catch (const EPasswordSkipped &) {
        return trNotVerified;
    } catch (const EOperationStopped &) {
        throw;
    } catch (const std::exception &) {
        return trDamaged;
    }
}

void TZipEntries::WriteEntryFile(TZipEntry &Entry, const std::string &FileName,
                                 const std::string &Root)
{
    if (Entry.FolderEntry()) {
        ForceDirectories(FileName);
        if (HasUnixMode(Entry) && FParent->FApplyAtributes)
            SetMode(FileName, ExtractedMode(Entry, true, true, ExtractUmask()));
        std::int64_t seconds = 0;
        if (EntryModified(Entry, seconds))
            SetModified(FileName, seconds);
        return;
    }
    if (IsLinkEntry(Entry)) {
        WriteEntryLink(Entry, FileName, Root.empty() ? ResolvePath(FolderOf(FileName)) : Root);
        return;
    }
    // The password is settled before the file is created, so a skipped entry leaves no file;
    // an encrypted entry whose data fail their check leaves none either.
    RequirePassword(Entry);
    const bool existed = Entry.Encrypted() && LinkInfo(FileName).Found;
    try {
        WriteEntryData(Entry, FileName);
    } catch (const EZipError &) {
        if (Entry.Encrypted() && !existed)
            RemoveFile(FileName);
        throw;
    }
}

std::uint32_t TZipEntries::ExtractUmask() const
{
    return FExtractUmask ? *FExtractUmask : CurrentUmask();
}

void TZipEntries::WriteEntryData(TZipEntry &Entry, const std::string &FileName)
{
    // A name where nothing stands, not even a dangling link, is written in place: the file is
    // made there exclusively, with its final mode (the handle writes whatever the mode says),
    // and taken away again on any failure or stop before data came. Where something stands,
    // the data go to a new file beside it, which is renamed over it once complete: an existing
    // link or hard link at the name is replaced, never written through, and an error or a kill
    // leaves the old file, not half of the new one.
    const std::uint32_t mode =
        ExtractedMode(Entry, FParent->FApplyAtributes, false, ExtractUmask());
    std::string temp;
    int handle = CreateNewHandle(FileName, mode);
    const bool inPlace = handle >= 0;
    if (!inPlace) {
        if (errno != EEXIST)
            throw EStreamError("Cannot create file \"" + FileName + "\": " + ErrorText());
        handle = TempFileBeside(FileName, temp);
    }
    TScopeExit closeFile([&] { CloseHandle(handle); });
    TScopeExit removeFile([&] { RemoveFile(inPlace ? FileName : temp); });

    // Small pieces are gathered so that a small file goes to disk in one write; a big piece
    // is written as it comes.
    constexpr std::size_t kWriteBlock = std::size_t{1} << 20;
    std::vector<unsigned char> pending;
    std::int64_t flushed = 0;
    const auto put = [&](const unsigned char *Data, std::size_t Size) {
        const auto size = static_cast<std::int64_t>(Size);
        errno = 0;
        if (WriteHandle(handle, Data, size, flushed) != size)
            throw EStreamError(
                "Cannot write \"" + FileName
                + "\": " + (errno != 0 ? ErrorText() : std::string("not every byte was written")));
        flushed += size;
    };
    const auto flush = [&] {
        if (!pending.empty())
            put(pending.data(), pending.size());
        pending.clear();
    };
    std::uint32_t crc = 0;
    std::int64_t written = 0;
    TDecodeResult result = drNoData;
    std::string failure;
    try {
        result = DecodeEntry(Entry, [&](const unsigned char *Data, std::size_t Size) {
            crc = UpdateCrc32(crc, Data, Size);
            if (pending.size() + Size > kWriteBlock)
                flush();
            if (Size >= kWriteBlock)
                put(Data, Size);
            else
                pending.insert(pending.end(), Data, Data + Size);
            written += static_cast<std::int64_t>(Size);
        });
    } catch (const EOperationStopped &) {
        throw; // a stopped extraction leaves no part of a file
    } catch (const std::exception &e) {
        if (written == 0)
            throw; // nothing came: whatever stands at the name stays
        failure = e.what();
    }
    try {
        flush();
    } catch (const std::exception &e) {
        if (flushed == 0)
            throw;
        if (failure.empty())
            failure = e.what();
    }
    // Every entry is checked as Test checks it. Bytes that did come are kept all the same:
    // they may be all the user has of the file.
    if (failure.empty()) {
        if (result == drShort)
            failure = "the data end before the entry's size";
        // The decode checked an encrypted entry's data itself (AE-2 stores no CRC).
        else if (crc != Entry.CRC() && !(Entry.Encrypted() && result == drComplete))
            failure = result == drNoData ? "the entry's data cannot be found"
                                         : "the data fail their CRC-32 check";
    }
    if (!failure.empty() && written == 0)
        throw EZipError(failure);
    // The file beside the target was made private; it gets its mode on the complete data.
    if (!inPlace)
        SetHandleMode(handle, mode);
    std::int64_t seconds = 0;
    if (EntryModified(Entry, seconds))
        SetHandleModified(handle, seconds);
    closeFile.Release();
    CloseHandle(handle);
    if (!inPlace && !RenameFile(temp, FileName))
        throw EStreamError("Cannot create file \"" + FileName + "\": " + ErrorText());
    removeFile.Release();
    if (!failure.empty())
        throw EZipError(failure);
}

void TZipEntries::WriteEntryLink(TZipEntry &Entry, const std::string &FileName,
                                 const std::string &Root)
{
    // A link's target is a path, so a few KiB at most; a bigger claim is no link.
    constexpr std::uint64_t kMaxTarget = 4095;
    if (Entry.UncompressedSize() > kMaxTarget)
        throw EZipError("the link's target is too long");
    std::string target;
    std::uint32_t crc = 0;
    const TDecodeResult result =
        DecodeEntry(Entry, [&](const unsigned char *Data, std::size_t Size) {
            target.append(reinterpret_cast<const char *>(Data), Size);
            crc = UpdateCrc32(crc, Data, Size);
        });
    if (result != drComplete || (crc != Entry.CRC() && !Entry.Encrypted()))
        throw EZipError("the data fail their CRC-32 check");
    if (target.empty() || target.find('\0') != std::string::npos)
        throw EZipError("the link has no target");
    // The target is resolved from the link's own folder through what stands on disk now,
    // links made earlier included: a link that would lead out of the target folder is never
    // made, as a name with ".." is never written. An absolute target counts by where it leads.
    if (!IsInside(LinkDestination(FileName, target), Root, true))
        throw EUnsafeNameError(kOutsideLink);
    const std::string temp = TempNameBeside(FileName);
    RemoveFile(temp);
    if (!MakeLink(target, temp))
        throw EStreamError("Cannot create link \"" + FileName + "\": " + ErrorText());
    TScopeExit removeTemp([&] { RemoveFile(temp); });
    std::int64_t seconds = 0;
    if (EntryModified(Entry, seconds))
        SetModified(temp, seconds);
    if (!RenameFile(temp, FileName))
        throw EStreamError("Cannot create link \"" + FileName + "\": " + ErrorText());
    removeTemp.Release();
}

namespace {

// The umask is read once for a whole extraction: the outermost extraction call reads it and
// forgets it when it ends, so the next extraction sees the umask of its own time.
class TUmaskHeld
{
public:
    explicit TUmaskHeld(std::optional<std::uint32_t> &Held)
        : FHeld(Held)
        , FOuter(!Held)
    {
        if (FOuter)
            FHeld = CurrentUmask();
    }
    ~TUmaskHeld()
    {
        if (FOuter)
            FHeld.reset();
    }
    TUmaskHeld(const TUmaskHeld &) = delete;
    TUmaskHeld &operator=(const TUmaskHeld &) = delete;

private:
    std::optional<std::uint32_t> &FHeld;
    const bool FOuter;
};

} // namespace

void TZipEntries::ExtractToFile(TZipEntry &Entry, const std::string &FileName)
{
    TZipArchive &zip = *FParent;
    TOverwriteAction action = zip.FOverwriteAction;
    const TUmaskHeld heldUmask(FExtractUmask);
    std::string name = FileName;
    if (!FileExists(name)) {
        WriteEntryFile(Entry, name);
        return;
    }
    if (action != oaSkipAll && action != oaOverwriteAll && zip.OnOverwriteFile) {
        CallHandler(zip.OnOverwriteFile, &zip, name, action);
    }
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
        items.emplace_back(index, Items(index)->LocalName());
    }
    ExtractEntriesAs(items, TargetFolder);
}

void TZipEntries::ExtractEntriesAs(const std::vector<std::pair<int, std::string>> &Targets,
                                   const std::string &TargetFolder)
{
    TZipArchive &zip = *FParent;
    TOverwriteAction action = zip.FOverwriteAction;
    const TUmaskHeld heldUmask(FExtractUmask);
    std::string folder = TargetFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::string prefix = folder == "/" ? folder : folder + "/";
    std::string root; // the target folder with its links resolved, found once
    // The folders of this run found to lie inside the target, and those made or found
    // standing: each is looked at once, until a link made changes where paths lead.
    std::unordered_set<std::string> insidePaths, madePaths;
    std::vector<TProblem> refused, failed;
    // Folders get their mode and time once everything inside them is written; the links made
    // are looked at again at the end.
    std::vector<std::pair<std::string, TZipEntry *>> folders;
    std::vector<std::pair<std::string, TZipEntry *>> links;
    std::vector<std::string> skipped; // encrypted entries left without their password
    std::exception_ptr stopped;       // a stop ends the run once its links are checked
    TFileWriter writer(zip.FWrite->WorkPool());
    // An entry for the writer is decoded and checked here, as WriteEntryData checks it: data
    // that give nothing leave no file, bytes that did come are written and the run names them.
    const auto decodeForWriter = [&](TZipEntry &Entry, const std::string &Target,
                                     std::size_t Order) {
        TFileWriter::TFile file;
        file.Target = Target;
        file.Entry = Entry.Name();
        file.Order = Order;
        file.Data.reserve(static_cast<std::size_t>(Entry.UncompressedSize()));
        std::uint32_t crc = 0;
        TDecodeResult result = drNoData;
        try {
            result = DecodeEntry(Entry, [&](const unsigned char *Data, std::size_t Size) {
                crc = UpdateCrc32(crc, Data, Size);
                file.Data.insert(file.Data.end(), Data, Data + Size);
            });
        } catch (const EOperationStopped &) {
            throw;
        } catch (const std::exception &e) {
            if (file.Data.empty())
                throw;
            file.Failure = e.what();
        }
        if (file.Failure.empty()) {
            if (result == drShort)
                file.Failure = "the data end before the entry's size";
            else if (crc != Entry.CRC())
                file.Failure = result == drNoData ? "the entry's data cannot be found"
                                                  : "the data fail their CRC-32 check";
        }
        if (!file.Failure.empty() && file.Data.empty())
            throw EZipError(file.Failure);
        file.Mode = ExtractedMode(Entry, zip.FApplyAtributes, false, ExtractUmask());
        file.Timed = EntryModified(Entry, file.Seconds);
        return file;
    };

    for (std::size_t order = 0; order < Targets.size(); ++order) {
        const auto &[index, localName] = Targets[order];
        TZipEntry &entry = *Items(index);
        const std::string &stored = entry.ArchiveName();
        // A name ending in a separator is a folder whatever its attributes say: a .jar's
        // "META-INF/" carries none.
        const bool folderEntry =
            entry.FolderEntry()
            || (!stored.empty() && (stored.back() == '/' || stored.back() == '\\'));
        const std::size_t cut = localName.rfind('/');
        const std::string path =
            cut == std::string::npos ? std::string() : localName.substr(0, cut + 1);
        const std::string name = cut == std::string::npos ? localName : localName.substr(cut + 1);
        // A stored name is a claim like any other: it may not lead out of the target, neither
        // through ".." nor through a link that already stands inside it. A refused entry does
        // not stop the others; the run names it at its end. A file must also name a file of its
        // own: "." or nothing would be the folder it lies in.
        if (HasParentSegment(path + name) || (!folderEntry && (name == "." || name.empty()))) {
            refused.push_back({entry.Name(), kOutsideName});
            continue;
        }
        writer.Settle(prefix + path + name, prefix.size());
        if (root.empty())
            root = ResolvePath(folder);
        if (insidePaths.count(path) == 0) {
            if (!IsInside(ResolvePath(prefix + path), root, true)) {
                refused.push_back({entry.Name(), kOutsideName});
                continue;
            }
            insidePaths.insert(path);
        }
        // Whatever goes wrong with one entry is reported with the others at the end, and the
        // rest are still extracted.
        try {
            if (!path.empty() && madePaths.count(path) == 0) {
                ForceDirectories(prefix + path);
                madePaths.insert(path);
            }
            std::string target = prefix + path + name;
            if (folderEntry) {
                if (!name.empty())
                    ForceDirectories(target);
                std::string made = target;
                while (made.size() > prefix.size() && made.back() == '/')
                    made.pop_back();
                if (made.size() > prefix.size())
                    folders.emplace_back(made, &entry);
                continue;
            }
            // One look at the target tells whether a file is there and whether it is a link
            // that leads out of the folder.
            const TFileInfo info = LinkInfo(target);
            bool exists = false;
            if (info.Found) {
                if (info.Link) {
                    if (!IsInside(ResolvePath(target), root)) {
                        refused.push_back({entry.Name(), kOutsideName});
                        continue;
                    }
                    exists = FileExists(target);
                } else {
                    exists = !info.Folder;
                }
            }
            if (exists && action != oaSkipAll && action != oaOverwriteAll && zip.OnOverwriteFile) {
                CallHandler(zip.OnOverwriteFile, &zip, target, action);
            }
            if (!exists || action == oaOverwrite || action == oaOverwriteAll) {
                if (IsLinkEntry(entry)) {
                    // A new link changes where the paths of later entries lead, also those
                    // of the files still being written.
                    writer.Drain();
                    insidePaths.clear();
                    madePaths.clear();
                    links.emplace_back(target, &entry);
                } else if (!info.Found && writer.Active() && !entry.Encrypted()
                           && entry.UncompressedSize() <= TFileWriter::kLargest) {
                    writer.Add(decodeForWriter(entry, target, order));
                    continue;
                }
                WriteEntryFile(entry, target, root);
            }
        } catch (const EPasswordSkipped &) {
            skipped.push_back(entry.Name());
        } catch (const EOperationStopped &) {
            stopped = std::current_exception();
            break;
        } catch (const EUnsafeNameError &e) {
            refused.push_back({entry.Name(), e.what()});
        } catch (const std::exception &e) {
            failed.push_back({entry.Name(), e.what(), order});
        }
    }
    // The files still being written are complete before anything looks at the tree again.
    writer.Drain();
    if (!writer.Failed.empty()) {
        failed.insert(failed.end(), writer.Failed.begin(), writer.Failed.end());
        std::stable_sort(failed.begin(), failed.end(),
                         [](const TProblem &a, const TProblem &b) { return a.Order < b.Order; });
    }
    // A link made early may have been checked before a later one changed what its target
    // passes through; one that now leads out is taken away again.
    for (const auto &[target, entry] : links) {
        std::string held;
        if (ReadLink(target, held) && !IsInside(LinkDestination(target, held), root, true)) {
            RemoveFile(target);
            refused.push_back({entry->ArchiveName(), kOutsideLink});
        }
    }
    std::stable_sort(folders.begin(), folders.end(), [](const auto &a, const auto &b) {
        return std::count(a.first.begin(), a.first.end(), '/')
               > std::count(b.first.begin(), b.first.end(), '/');
    });
    const std::uint32_t umask = ExtractUmask();
    for (const auto &[target, entry] : folders) {
        std::int64_t seconds = 0;
        if (EntryModified(*entry, seconds))
            SetModified(target, seconds);
        if (HasUnixMode(*entry) && zip.FApplyAtributes)
            SetMode(target, ExtractedMode(*entry, true, true, umask));
    }
    if (stopped)
        std::rethrow_exception(stopped);
    if (failed.empty() && refused.empty()) {
        if (!skipped.empty())
            throw EPasswordSkipped(skipped);
        return;
    }
    if (failed.empty())
        throw EUnsafeNameError(ProblemsMessage(refused));
    failed.insert(failed.end(), refused.begin(), refused.end());
    throw EZipError(ProblemsMessage(failed));
}

// ---------------------------------------------------------------- TZipArchive

void TZipArchive::DecompressProgress(std::int64_t Current)
{
    Progress(OnDecompressFile, Current, FProgressTotal);
}

void TZipArchive::ExtractToFile(TZipEntry &Entry, const std::string &FileName)
{
    FEntries->ExtractToFile(Entry, FileName);
}

void TZipArchive::ExtractAll(const std::string &TargetFolder)
{
    FEntries->ExtractAll(TargetFolder);
}
