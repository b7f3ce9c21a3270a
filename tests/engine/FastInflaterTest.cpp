// Streaming through ISA-L ends a stream only where zlib ends it, with zlib's bytes and at zlib's
// byte; everywhere else it gives way to zlib, having given out only what zlib gives. Big entries
// stream this way, and their test finds what zlib finds.
#include "engine/codecs/FastInflater.h"

#include "DeflateStreams.h"
#include "TestSupport.h"
#include "engine/ZipArchive.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

struct TStreamCase
{
    std::string Name, Data;
    bool Ends; // ISA-L inflates it to its end: false, it gives way to zlib
};

struct TRun
{
    bool Ended = false;
    std::string Out;
    std::size_t Taken = 0;
};

TRun RunZlib(const std::string &Data)
{
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    TRun run;
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.data()));
    z.avail_in = static_cast<uInt>(Data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    run.Ended = inflate(&z, Z_FINISH) == Z_STREAM_END;
    run.Out = out.substr(0, z.total_out);
    run.Taken = z.total_in;
    inflateEnd(&z);
    return run;
}

// Feeds Data in blocks of InBlock bytes and drains 1000 bytes at a time, as the extraction does,
// until the stream ends or the inflater gives way.
TRun RunFast(TFastInflater &Inflater, const std::string &Data, std::size_t InBlock)
{
    TRun run;
    Inflater.Reset();
    unsigned char out[1000];
    std::size_t fed = 0;
    for (;;) {
        if (Inflater.PendingInput() == 0 && fed < Data.size()) {
            const std::size_t block = std::min(InBlock, Data.size() - fed);
            Inflater.SetInput(reinterpret_cast<const unsigned char *>(Data.data()) + fed, block);
            fed += block;
        }
        std::size_t produced = 0;
        const TFastInflater::TResult result = Inflater.Inflate(out, sizeof out, produced);
        run.Out.append(reinterpret_cast<const char *>(out), produced);
        if (result == TFastInflater::irEnd) {
            run.Ended = true;
            run.Taken = fed - Inflater.PendingInput();
            return run;
        }
        if (result == TFastInflater::irDoubt
            || (produced == 0 && Inflater.PendingInput() == 0 && fed == Data.size()))
            return run;
    }
}

// Deflated in pieces, each ended by a flush: empty stored blocks, and blocks that end within a
// byte.
std::string Flushed(const std::string &Data)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(Data.size() * 2 + 4096, '\0');
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int flushes[] = {Z_SYNC_FLUSH, Z_BLOCK, Z_PARTIAL_FLUSH, Z_FULL_FLUSH};
    for (std::size_t at = 0, piece = 0; at < Data.size(); at += 3001, ++piece) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.data() + at));
        z.avail_in = static_cast<uInt>(std::min<std::size_t>(3001, Data.size() - at));
        deflate(&z, flushes[piece % 4]);
    }
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A stored block of Head, then the last block with a literal code that has a gap (three codes
// of two bits), which zlib refuses at the header: a lenient reading makes Head and "a".
std::string GapInSecondBlock(const std::string &Head)
{
    std::vector<int> literals(258, 0);
    literals['a'] = literals[256] = literals[257] = 2;
    TBitWriter w;
    w.Stored(Head);
    w.Dynamic(literals, {1});
    w.Literal('a');
    w.Literal(256);
    return w.Finish();
}

std::vector<TStreamCase> StreamCases()
{
    const std::string text = Letters(3000, 1), shortText = "hello, hello, hello world";
    const std::string dynamic = RawDeflate(text), stored = RawDeflate(text, 0);
    std::string wrongComplement = stored;
    wrongComplement[3] ^= 1; // the stored block's complemented length
    std::vector<int> overfull(258, 0);
    overfull['a'] = overfull[256] = overfull[257] = 1;
    std::vector<TStreamCase> cases = {
        {"dynamic", dynamic, true},
        {"fixed", RawDeflate(shortText), true},
        {"stored", stored, true},
        {"fixed then dynamic", FixedThenDynamic(shortText, text), true},
        {"many blocks", RawDeflate(Letters(200000, 2), 1), true},
        {"flushed in pieces", Flushed(Letters(30000, 3)), true},
        {"empty stream", RawDeflate(""), true},
        {"trailing bytes", dynamic + "trailing", true},
        {"no data", "", false},
        {"cut in half", dynamic.substr(0, dynamic.size() / 2), false},
        {"last byte missing", dynamic.substr(0, dynamic.size() - 1), false},
        {"stored, wrong complement", wrongComplement, false},
        {"distance too far back", FixedMatch(257, 4), false},
        {"over-subscribed code",
         DynamicMatch(overfull, {1}, 257, [](TBitWriter &w) { w.Code(0, 1); }), false},
        {"a gap in the second block's code", GapInSecondBlock(text), false},
    };
    for (TLenientCase &c : LenientCases())
        cases.push_back({c.Name, c.Data, false});
    return cases;
}

TEST(FastInflater, EndsOnlyWhereZlibEnds)
{
    if (!TFastInflater::Available())
        GTEST_SKIP() << "built without ISA-L";
    TFastInflater inflater;
    for (const TStreamCase &c : StreamCases()) {
        const TRun zlib = RunZlib(c.Data);
        ASSERT_EQ(zlib.Ended, c.Ends) << c.Name;
        for (const std::size_t block : {std::size_t(1), std::size_t(7), std::size_t(65536)}) {
            SCOPED_TRACE(c.Name + ", blocks of " + std::to_string(block));
            const TRun fast = RunFast(inflater, c.Data, block);
            EXPECT_EQ(fast.Ended, c.Ends);
            // Compared whole, so that a failure does not print every byte.
            if (fast.Ended) {
                EXPECT_TRUE(fast.Out == zlib.Out);
                EXPECT_EQ(fast.Taken, zlib.Taken);
            } else {
                EXPECT_TRUE(zlib.Out.compare(0, fast.Out.size(), fast.Out) == 0);
            }
        }
    }
}

// An entry too big to be inflated whole streams through ISA-L: its second block's code has a
// gap that ISA-L would take, and the test finds the data invalid as zlib does; the same data
// without the gap test sound.
TEST(FastInflater, BigEntryIsJudgedAsZlibJudgesIt)
{
    std::string head;
    const std::string piece = Letters(65536, 4);
    while (head.size() < (9u << 20))
        head += piece;
    std::vector<int> literals(258, 0);
    literals['a'] = 1;
    literals[256] = literals[257] = 2;
    for (const bool gap : {false, true}) {
        SCOPED_TRACE(gap ? "with a gap" : "sound");
        if (gap)
            literals[257] = 0; // the code of three two-bit codes loses one
        TBitWriter last;
        last.Dynamic(literals, {1});
        last.Literal('a');
        last.Literal(256);
        TZipBuilder b;
        b.Add("big.txt", head + "a")
            .Method(8)
            .Raw(RawDeflate(head, 1, Z_FULL_FLUSH) + last.Finish());
        TZipArchive zip;
        OpenBytes(zip, b.Build());
        TErrorInfo fault;
        const TTestResult result = zip.Entries().Verify(*zip.Entries()[0], false, nullptr, &fault);
        EXPECT_EQ(result, gap ? trDamaged : trSound);
        if (gap) {
            EXPECT_EQ(fault.Code, ecInvalidCompressedData);
        }
    }
}

} // namespace
