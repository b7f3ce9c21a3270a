// Testing: one entry as its data pass, and many at once, where the caller's thread reads the
// archive in large blocks and reports each entry in order while the workers inflate and check
// the small entries' data.
#include "engine/archive/Archive.h"
#include "engine/archive/ExtractSupport.h"
#include "engine/archive/WriteState.h"
#include "engine/codecs/Crc32.h"
#include "engine/codecs/WholeInflater.h"
#include "engine/runtime/ScopeExit.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <utility>

namespace {

// One read of the archive: the records of the entries tested together. An entry whose record is
// bigger is read on its own, up to kQuickEntry; bigger entries still stream through Verify.
constexpr std::int64_t kReadBlock = 256 * 1024;
constexpr std::int64_t kQuickEntry = 8 << 20;
// A hole between two records bigger than this is not read over: the next entry starts a block.
constexpr std::int64_t kMaxHole = 16 * 1024;
// Room after the last record a block holds, for a local extra field longer than the central one.
constexpr std::int64_t kExtraSlack = 512;
constexpr std::int64_t kBufferSize = kReadBlock + kExtraSlack;
// So many entries at most in a block, read or not: the work ahead stays bounded whatever the
// entries, and results keep coming to the caller at a steady pace.
constexpr std::size_t kMaxSteps = 4096;
// What is read and not yet reported stays below this, whatever the entries.
constexpr std::int64_t kMaxInFlight = 24 << 20;

struct TStep
{
    int Index = 0;
    // Checked on a worker: the data lie at At in the block. Otherwise Verify runs when the entry's
    // turn comes.
    bool Quick = false;
    std::uint16_t Method = 0;
    std::size_t At = 0;
    std::int64_t Length = 0, Total = 0;
    std::uint32_t Crc = 0;
    // The worker's finding: the data are sound (anything else is left to Verify, which finds
    // what is wrong and raises the events that go with it); Taken: the deflate data used.
    bool Sound = false;
    std::int64_t Taken = 0;
};

struct TBlock
{
    std::unique_ptr<unsigned char[]> Data;
    std::int64_t Size = 0;
    std::int64_t OutputNeeded = 0;
    std::vector<TStep> Steps;
    // Taken by the worker that checks the block, or by the caller's thread when its turn comes
    // before a worker's: the one that takes it checks it, and the other never touches it.
    std::shared_ptr<std::atomic<bool>> Taken = std::make_shared<std::atomic<bool>>(false);
    std::future<void> Checked;
};

// Inflates and checks the quick entries of Block; a sound entry is marked so.
void CheckBlock(TBlock &Block)
{
    std::unique_ptr<TWholeInflater> inflater;
    for (TStep &step : Block.Steps) {
        if (!step.Quick)
            continue;
        const unsigned char *data = Block.Data.get() + step.At;
        if (step.Total == 0) {
            step.Sound = step.Crc == 0;
        } else if (step.Method == 0) {
            step.Sound = UpdateCrc32(0, data, static_cast<std::size_t>(step.Total)) == step.Crc;
        } else {
            if (!inflater) {
                inflater = std::make_unique<TWholeInflater>();
                inflater->Reserve(static_cast<std::size_t>(Block.OutputNeeded));
            }
            const std::size_t total = static_cast<std::size_t>(step.Total);
            std::size_t taken = 0;
            step.Sound =
                inflater->Inflate(data, static_cast<std::size_t>(step.Length), total, taken)
                && UpdateCrc32(0, inflater->Output(), total) == step.Crc;
            step.Taken = static_cast<std::int64_t>(taken);
        }
    }
}

} // namespace

bool TZipEntries::Test(TZipEntry &Entry)
{
    return Verify(Entry, true) == trSound;
}

TTestResult TZipEntries::Verify(TZipEntry &Entry, bool Ask, std::int64_t *Used, TErrorInfo *Fault)
{
    TErrorInfo unused;
    TErrorInfo &fault = Fault ? *Fault : unused;
    Entry.FTestedDisagreement = 0;
    const TTestResult result = VerifyData(Entry, Ask, Used, fault);
    // Data that pass against the central record, or that cannot be checked without their
    // password, still fail when the local header says otherwise of them: readers that go by it
    // see other contents.
    if (result != trDamaged)
        if (const std::uint8_t fields = Entry.RecordsDisagreement()) {
            Entry.FTestedDisagreement = fields;
            fault = {.Code = ecRecordsDisagree, .Name = Entry.Name(), .Number = fields};
            return trDamaged;
        }
    return result;
}

TTestResult TZipEntries::VerifyData(TZipEntry &Entry, bool Ask, std::int64_t *Used,
                                    TErrorInfo &Fault)
{
    TErrorInfo &fault = Fault;
    fault = {};
    const auto damaged = [&](TErrorCode Code) {
        fault = {.Code = Code, .Name = Entry.Name()};
        return trDamaged;
    };
    RequireLocalHeaders();
    if (Entry.Overlaps())
        return damaged(ecDataOverlap);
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
            return damaged(ecDataNotFound);
        // Data that end early, or more data than the entry claims, are short.
        if (const auto code = DataFault(Entry, true, result == drShort, crc))
            return damaged(*code);
        return trSound;
    } catch (const EPasswordSkipped &) {
        return trNotVerified;
    } catch (const EOperationStopped &) {
        throw;
    } catch (const std::exception &e) {
        fault = CodedInfo(e);
        if (fault.Name.empty())
            fault.Name = Entry.Name();
        return trDamaged;
    }
}

void TZipEntries::VerifyEntries(const std::vector<int> &Indexes, bool Ask,
                                const std::function<bool(int Index, TTestResult Result)> &Done)
{
    VerifyEntries(Indexes, Ask, [&Done](int Index, TTestResult Result, const TErrorInfo &) {
        return Done(Index, Result);
    });
}

void TZipEntries::VerifyEntries(
    const std::vector<int> &Indexes, bool Ask,
    const std::function<bool(int Index, TTestResult Result, const TErrorInfo &Fault)> &Done)
{
    TZipArchive &zip = *FParent;
    // Why the entry tested last is damaged; an entry that is not is handed no reason.
    TErrorInfo fault;
    static const TErrorInfo kNoFault;
    // The caller's handler may paint (the test window does).
    const auto done = [&](int Index, TTestResult Result) {
        return CallHandler(Done, Index, Result,
                           Result == trDamaged ? std::as_const(fault) : kNoFault);
    };
    // Whatever stops the entry-by-entry test stops this one the same way.
    const auto verifyOne = [&](int Index) {
        try {
            return Verify(*Items(Index), Ask, nullptr, &fault);
        } catch (const EOperationStopped &) {
            throw;
        } catch (const std::exception &e) {
            fault = CodedInfo(e);
            return trDamaged;
        }
    };
    TStream *stream = zip.FArchiveStream.get();
    bool quickPossible = stream != nullptr;
    try {
        RequireLocalHeaders();
    } catch (const EOperationStopped &) {
        throw;
    } catch (const std::exception &) {
        quickPossible = false; // each entry's Verify meets the same failure
    }
    if (!quickPossible) {
        for (int index : Indexes)
            if (!done(index, verifyOne(index)))
                return;
        return;
    }
    const std::int64_t streamSize = stream->Size();
    TWorkPool *pool = zip.FWrite->WorkPool();

    std::deque<std::unique_ptr<TBlock>> blocks;
    std::vector<std::unique_ptr<unsigned char[]>> spare;
    std::int64_t inFlight = 0;
    // A stop or an error in a handler leaves no worker reading a block.
    TScopeExit waitForWorkers([&] {
        for (const auto &block : blocks)
            if (block->Taken->exchange(true) && block->Checked.valid())
                block->Checked.wait();
    });

    const std::size_t maxBlocks = 2 * (pool ? pool->Threads() : 1) + 2;
    std::size_t next = 0; // the next of Indexes to read
    // Plans the next block from the central records, reads it and hands it to a worker.
    const auto readBlock = [&] {
        auto block = std::make_unique<TBlock>();
        std::int64_t spanStart = -1, spanEnd = 0;
        for (; next < Indexes.size() && block->Steps.size() < kMaxSteps; ++next) {
            TZipEntry &entry = *Items(Indexes[next]);
            const std::int64_t offset = ClampToInt64(entry.LocalHeaderOffset());
            const std::int64_t compressed = ClampToInt64(entry.CompressedSize());
            const std::uint16_t method = entry.CentralRecord.CompressionMethod;
            const bool quick =
                !entry.Encrypted() && !entry.Overlaps() && entry.RecordsDisagreement() == 0
                && (method == 0 || method == 8) && compressed <= kQuickEntry
                && entry.UncompressedSize() <= static_cast<std::uint64_t>(kQuickEntry);
            if (!quick) {
                block->Steps.push_back({Indexes[next]});
                continue;
            }
            const std::int64_t end =
                offset + kLocalHeaderSize + static_cast<std::int64_t>(entry.ArchiveName().size())
                + static_cast<std::int64_t>(entry.CentralRecord.ExtraField.size()) + compressed;
            if (spanStart < 0) {
                spanStart = offset;
                spanEnd = end;
            } else if (offset >= spanStart && offset <= spanEnd + kMaxHole
                       && std::max(spanEnd, end) - spanStart <= kReadBlock) {
                spanEnd = std::max(spanEnd, end);
            } else {
                break;
            }
            TStep step;
            step.Index = Indexes[next];
            step.Quick = true;
            block->Steps.push_back(step);
        }
        if (spanStart >= 0) {
            const std::int64_t size =
                std::max<std::int64_t>(std::min(spanEnd + kExtraSlack, streamSize) - spanStart, 0);
            // The blocks of the usual size are used again: freeing them would have the allocator
            // sweep the heap of a large archive's entries each time.
            if (size <= kBufferSize && !spare.empty()) {
                block->Data = std::move(spare.back());
                spare.pop_back();
            } else {
                block->Data.reset(
                    new unsigned char[static_cast<std::size_t>(std::max(size, kBufferSize))]);
            }
            // A block that cannot be read leaves its entries to Verify, which meets the same
            // failure and reports it.
            try {
                stream->Seek(spanStart);
                block->Size = std::max<std::int64_t>(stream->Read(block->Data.get(), size), 0);
            } catch (const std::exception &) {
                block->Size = 0;
            }
        }
        // Where each entry's data stand and how long they are, as Verify finds them when the
        // fixed part of the local header tells.
        for (TStep &step : block->Steps) {
            if (!step.Quick)
                continue;
            step.Quick = false;
            TZipEntry &entry = *Items(step.Index);
            const std::int64_t offset = ClampToInt64(entry.LocalHeaderOffset());
            const std::int64_t at = offset - spanStart;
            if (at + kLocalHeaderSize > block->Size)
                continue;
            TLocalFileFixed fixed;
            std::memcpy(&fixed, block->Data.get() + at, sizeof fixed);
            if (!SizeInFixedPart(fixed))
                continue;
            const std::int64_t dataStart = DataStartBehind(offset, fixed);
            const std::int64_t length =
                StoredLength(entry.CompressedSize(), entry.FCentralSizeDecides,
                             fixed.CompressedSize, dataStart, streamSize);
            const std::int64_t total = ClampToInt64(entry.UncompressedSize());
            if (dataStart - spanStart + length > block->Size)
                continue;
            step.Method = entry.CentralRecord.CompressionMethod;
            step.At = static_cast<std::size_t>(dataStart - spanStart);
            step.Length = length;
            step.Total = total;
            step.Crc = entry.CRC();
            // The cases Verify settles without a stream of its own; the rest are its to judge.
            if (step.Method == 0)
                step.Quick = total == 0 || length >= total;
            else
                step.Quick = (total == 0 && length == 0)
                             || (total > 0 && length > 0 && total / kMaxDeflateRatio <= length);
            if (step.Quick && step.Method == 8)
                block->OutputNeeded = std::max(block->OutputNeeded, total);
        }
        inFlight += block->Size + block->OutputNeeded;
        if (pool)
            block->Checked = pool->Run([checked = block.get(), taken = block->Taken] {
                if (!taken->exchange(true))
                    CheckBlock(*checked);
            });
        else
            CheckBlock(*block);
        blocks.push_back(std::move(block));
    };

    while (next < Indexes.size() || !blocks.empty()) {
        while (next < Indexes.size() && blocks.size() < maxBlocks
               && (blocks.empty() || inFlight < kMaxInFlight))
            readBlock();
        TBlock &block = *blocks.front();
        if (block.Checked.valid()) {
            // A block no worker has come to yet is checked here rather than waited for.
            try {
                if (block.Taken->exchange(true))
                    block.Checked.get();
                else
                    CheckBlock(block);
            } catch (const std::exception &) {
                for (TStep &step : block.Steps)
                    step.Sound = false; // Verify judges them one by one
            }
        }
        for (const TStep &step : block.Steps) {
            TTestResult result = trSound;
            if (step.Quick && step.Sound) {
                // The progress events Verify raises for these data, each followed by the stop
                // check: those of the blocks zlib would take up, each told the share of the output
                // that comes before it.
                zip.FProgressTotal = step.Total;
                if (step.Method == 8 && step.Total > 0)
                    ForEachSourceBlock(
                        step.Total, step.Taken,
                        [&](std::int64_t From, std::int64_t) { zip.DecompressProgress(From); });
            } else {
                result = verifyOne(step.Index);
            }
            if (!done(step.Index, result))
                return;
        }
        inFlight -= block.Size + block.OutputNeeded;
        if (block.Data && block.Size <= kBufferSize && spare.size() < maxBlocks)
            spare.push_back(std::move(block.Data));
        blocks.pop_front();
    }
}
