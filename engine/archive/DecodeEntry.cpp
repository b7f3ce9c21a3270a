// Decoding an entry's data: where they lie, the cipher and its password, and the decode loops
// that turn the stored bytes back into the entry's own, for extraction, testing and repair.
#include "engine/archive/Archive.h"
#include "engine/archive/ExtractSupport.h"
#include "engine/codecs/Crc32.h"
#include "engine/codecs/Decoders.h"
#include "engine/codecs/FastInflater.h"
#include "engine/codecs/Inflater.h"
#include "engine/codecs/WholeInflater.h"
#include "engine/format/Methods.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kOutputBlock = 256 * 1024;

// Deflated entries whose data and output both fit this are inflated whole in one call (a stream
// of one block by libdeflate, which builds its tables far faster than zlib does per stream);
// bigger ones, and those whose sizes cannot be true, stream through zlib in blocks.
constexpr std::int64_t kWholeBuffer = 8 << 20;

// The inflaters and the blocks of one extraction, kept for the next: an archive of many small
// entries would otherwise spend its time setting them up and tearing them down.
struct TExtractState
{
    TInflater Inflater;
    std::unique_ptr<TFastInflater> Fast; // made for the first entry that streams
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

// Passes what Decoder makes of the entry's Length bytes at DataStart to Sink; true when the
// stream ends having made exactly Total bytes. Output past Total ends the decoding there, so a
// stream that would make far more costs no more than a block. Used: the bytes the stream took up
// to its end. Progress is told the output so far before each source block.
bool DecodeBlocks(TDecoder &Decoder, TStream &Stream, std::int64_t DataStart, std::int64_t Length,
                  std::int64_t Total, TExtractState &State,
                  const std::function<void(std::int64_t)> &Progress,
                  const std::function<void(const unsigned char *, std::size_t)> &Sink,
                  std::int64_t &Used)
{
    std::vector<unsigned char> &in = State.In, &out = State.Out;
    Grow(in, std::min(kSourceBlock, std::max<std::int64_t>(Length, 4096)));
    std::int64_t sourceLeft = Length, readPos = DataStart, produced = 0;
    bool needInput = true;
    for (;;) {
        if (needInput) {
            if (sourceLeft == 0) {
                Used = readPos - DataStart;
                return Decoder.EndsWithTheData() && produced == Total;
            }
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
        if (static_cast<std::int64_t>(n) > Total - produced)
            return false;
        if (n > 0) {
            Sink(out.data(), n);
            produced += static_cast<std::int64_t>(n);
        }
        const auto pending = static_cast<std::int64_t>(Decoder.PendingInput());
        if (status == TDecoder::dsEnd) {
            // Another Zstandard frame may follow; anything else after the end is left unused.
            if (Decoder.Concatenates() && (pending > 0 || sourceLeft > 0)) {
                needInput = pending == 0;
                continue;
            }
            Used = readPos - DataStart - pending;
            return produced == Total;
        }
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
    ForEachSourceBlock(Total, Taken, [&](std::int64_t From, std::int64_t To) {
        Progress(From);
        if (To > From)
            Sink(output + From, static_cast<std::size_t>(To - From));
    });
    return true;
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
            throw EStreamError(ecEncryptedInOrder);
        const std::size_t got =
            FReader.Read(static_cast<unsigned char *>(Buffer), static_cast<std::size_t>(Count));
        FDone += static_cast<std::int64_t>(got);
        FPosition = FDone;
        return static_cast<std::int64_t>(got);
    }
    std::int64_t Write(const void *, std::int64_t) override { throw EStreamError(ecStreamWrite); }
    std::int64_t Size() override { return FDone + static_cast<std::int64_t>(FReader.Remaining()); }
    void SetSize(std::int64_t) override { throw EStreamError(ecStreamWrite); }

private:
    TDecryptingReader &FReader;
    std::int64_t FDone = 0;
};

} // namespace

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
    if (stream->Read(&fixed, sizeof fixed) == sizeof fixed && SizeInFixedPart(fixed)) {
        DataStart = DataStartBehind(offset, fixed);
        localSize = fixed.CompressedSize;
    } else {
        const TLocalFile local =
            ReadLocalHeader(*stream, offset, true, ClampToInt64(Entry.CompressedSize()));
        if (local.LocalFileHeaderSignature != kLocalFileSignature)
            return false;
        DataStart = DataStartBehind(offset, local);
        localSize = local.DataSize;
    }
    Length = StoredLength(Entry.CompressedSize(), Entry.FCentralSizeDecides, localSize, DataStart,
                          stream->Size());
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
        throw EZipError({.Code = ecDataOverlap, .Name = Entry.ArchiveName()});
    if (!IsSupportedMethod(method))
        throw EZipError({.Code = ecUnsupportedMethod, .Name = Entry.Name(), .Number = method});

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
    const TDecodeResult result =
        DecodeData(method, c.GeneralPurposeBitFlag, *source, dataStart, length, total, Sink, Used);
    if (reader) {
        // The authentication code covers every stored byte, also those the decoder left.
        unsigned char rest[4096];
        while (reader->Remaining() > 0 && reader->Read(rest, sizeof rest) > 0) {
        }
        const bool sound =
            result != drShort && reader->Authentic() && (!cipher.CrcChecked() || crc == c.Crc32);
        if (!sound)
            throw EZipError({.Code = ecDataCheckFailed, .Name = Entry.ArchiveName()});
    }
    return result;
}

std::optional<TErrorCode> DataFault(const TZipEntry &Entry, bool Found, bool Short,
                                    std::uint32_t Crc)
{
    if (Short)
        return ecDataShort;
    // The decode checked an encrypted entry's complete data itself (AE-2 stores no CRC).
    if (Crc != Entry.CRC() && !(Entry.Encrypted() && Found))
        return Found ? ecCrcMismatch : ecDataNotFound;
    return std::nullopt;
}

TZipEntries::TDecodeResult
TZipEntries::DecodeData(std::uint16_t Method, std::uint16_t Flags, TStream &stream,
                        std::int64_t dataStart, std::int64_t length, std::int64_t total,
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
            throw EStreamError(ecStreamRead);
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
        // Extraction asks these streams to end exactly at the claimed size as testing does;
        // only deflate's extraction still stops at the size, as it always has.
        if (total == 0 && length == 0)
            return drComplete;
        const std::unique_ptr<TDecoder> decoder =
            NewDecoder(Method, static_cast<std::uint64_t>(total), Flags);
        const bool complete = DecodeBlocks(
            *decoder, stream, dataStart, length, total, state,
            [&](std::int64_t Current) { zip.DecompressProgress(Current); }, Sink, used);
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
    // ISA-L takes the stream first where it can read the archive again from the start: on any
    // doubt of its own, zlib inflates the stream anew, the bytes already passed on are skipped,
    // and zlib's answer stands. Data that end short or make more than the size claimed go to
    // zlib the same way, so that every judgement on damaged data is zlib's.
    bool fast = &stream == zip.FArchiveStream.get() && TFastInflater::Available();
    if (fast && !state.Fast)
        state.Fast = std::make_unique<TFastInflater>();
    TInflater &inflater = state.Inflater;
    std::vector<unsigned char> &in = state.In;
    Grow(in, std::min(kSourceBlock, std::max<std::int64_t>(length, 4096)));
    std::int64_t produced = 0; // passed on to Sink
    for (;;) {
        if (fast)
            state.Fast->Reset();
        else
            inflater.Reset();
        const auto pending = [&] {
            return fast ? state.Fast->PendingInput() : inflater.PendingInput();
        };
        std::int64_t sourceLeft = kZlibHeaderSize + length; // the zlib-format stream not yet taken
        std::int64_t readPos = dataStart;
        bool headerPending = true;
        std::int64_t made = 0; // by this pass's inflater
        for (;;) {
            if (pending() == 0 && sourceLeft > 0) {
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
                if (fast)
                    state.Fast->SetInput(in.data(), static_cast<std::size_t>(got));
                else
                    inflater.SetInput(in.data(), static_cast<std::size_t>(got));
            }
            // inflate takes its fast path only with room for a long match, so the whole block is
            // offered even near the end; what comes beyond the claimed size is not passed on.
            std::size_t n = 0;
            bool ended = false;
            if (fast) {
                const TFastInflater::TResult result =
                    state.Fast->Inflate(out.data(), out.size(), n);
                if (result == TFastInflater::irDoubt)
                    break;
                ended = result == TFastInflater::irEnd;
            } else {
                ended = inflater.Inflate(out.data(), out.size(), n) == TInflater::irEnd;
            }
            // After a change of inflater, the bytes passed on already are not passed again.
            const std::int64_t skip =
                std::clamp<std::int64_t>(produced - made, 0, static_cast<std::int64_t>(n));
            made += static_cast<std::int64_t>(n);
            n -= static_cast<std::size_t>(skip);
            if (static_cast<std::int64_t>(n) > total - produced && (whole || total == 0)) {
                if (!fast)
                    return drShort;
                break;
            }
            n = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(n), total - produced));
            if (n > 0) {
                Sink(out.data() + skip, n);
                produced += static_cast<std::int64_t>(n);
            }
            if (ended) {
                if (produced != total && fast)
                    break;
                used = readPos - dataStart - static_cast<std::int64_t>(pending());
                return produced == total ? drComplete : drShort;
            }
            if (produced == total && !whole)
                return drComplete;
            if (n == 0 && skip == 0 && pending() == 0 && sourceLeft == 0) {
                if (!fast)
                    return drShort;
                break;
            }
        }
        fast = false; // ISA-L gave way: zlib takes the stream from its start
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
