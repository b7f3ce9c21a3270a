// Whole-buffer inflating judges every stream as zlib does: sound only when the stream ends having
// made exactly the size, whatever came before it on the same inflater.
#include "engine/codecs/WholeInflater.h"

#include "DeflateStreams.h"
#include "TestSupport.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

struct TInflateCase
{
    std::string Name;
    std::string Data;
    std::size_t Total;
    bool Sound;
    std::size_t Taken; // when sound
    std::string Plain; // when sound
};

// zlib's finding for the same bytes: the stream must end, having made exactly Total bytes.
bool ZlibSound(const std::string &Data, std::size_t Total, std::size_t &Taken, std::string &Out)
{
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    Out.assign(Total + 1, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.data()));
    z.avail_in = static_cast<uInt>(Data.size());
    z.next_out = reinterpret_cast<Bytef *>(Out.data());
    z.avail_out = static_cast<uInt>(Out.size());
    const int rc = inflate(&z, Z_FINISH);
    Taken = z.total_in;
    Out.resize(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END && Out.size() == Total;
}

std::vector<TInflateCase> Cases()
{
    const std::string text = Letters(3000, 1), shortText = "hello, hello, hello world";
    const std::string big = Letters(40000, 2);
    const std::string dynamic = RawDeflate(text), fixed = RawDeflate(shortText);
    const std::string stored = RawDeflate(text, 0), empty = RawDeflate("");
    const std::string both = FixedThenDynamic(shortText, text);
    // Long enough to go past the first block and to the inflater of long streams.
    const std::string manyText = Letters(200000, 2), many = RawDeflate(manyText, 1);
    std::vector<int> fewLiterals(258, 0);
    fewLiterals['a'] = 1;
    fewLiterals[256] = fewLiterals[257] = 2;
    const std::string oneDistance =
        DynamicMatch(fewLiterals, {1}, 257, [](TBitWriter &w) { w.Code(0, 1); });
    EXPECT_EQ(FirstBlockType(dynamic), 2);
    EXPECT_EQ(FirstBlockType(fixed), 1);
    EXPECT_EQ(FirstBlockType(stored), 0);
    EXPECT_EQ(FirstBlockType(both), 1);
    return {
        {"dynamic", dynamic, text.size(), true, dynamic.size(), text},
        {"fixed", fixed, shortText.size(), true, fixed.size(), shortText},
        {"stored", stored, text.size(), true, stored.size(), text},
        {"fixed then dynamic", both, shortText.size() + text.size(), true, both.size(),
         shortText + text},
        {"empty stream", empty, 0, true, empty.size(), ""},
        {"trailing garbage", dynamic + "garbage", text.size(), true, dynamic.size(), text},
        {"fixed, trailing garbage", fixed + "\xff\xff", shortText.size(), true, fixed.size(),
         shortText},
        {"no data", "", text.size(), false, 0, ""},
        {"cut in half", dynamic.substr(0, dynamic.size() / 2), text.size(), false, 0, ""},
        {"last byte missing", dynamic.substr(0, dynamic.size() - 1), text.size(), false, 0, ""},
        {"stored, cut", stored.substr(0, stored.size() - 10), text.size(), false, 0, ""},
        {"one byte more than the size", dynamic, text.size() - 1, false, 0, ""},
        {"fixed, one byte more", fixed, shortText.size() - 1, false, 0, ""},
        {"far more than the size", RawDeflate(big), 100, false, 0, ""},
        {"data for an empty entry", fixed, 0, false, 0, ""},
        {"one byte less than the size", dynamic, text.size() + 1, false, 0, ""},
        {"not deflate data", "\xff\xff\xff\xff\xff\xff", 9, false, 0, ""},
        // A code with a gap that zlib takes, where the gap's bits never come.
        {"one distance code, used", oneDistance, 4, true, oneDistance.size(), "aaaa"},
        {"many blocks", many, manyText.size(), true, many.size(), manyText},
        {"many blocks, trailing garbage", many + "garbage", manyText.size(), true, many.size(),
         manyText},
        {"many blocks, cut", many.substr(0, many.size() - 3), manyText.size(), false, 0, ""},
        {"many blocks, one byte more than the size", many, manyText.size() - 1, false, 0, ""},
        {"many blocks, one byte less than the size", many, manyText.size() + 1, false, 0, ""},
    };
}

TEST(WholeInflater, JudgesEveryStreamAsZlibDoes)
{
    const std::vector<TInflateCase> cases = Cases();
    // Both orders, so that every stream follows fixed and dynamic ones on the same inflater.
    std::vector<const TInflateCase *> order;
    for (const TInflateCase &c : cases)
        order.push_back(&c);
    for (int pass = 0; pass < 2; ++pass) {
        TWholeInflater inflater;
        for (const TInflateCase *c : order) {
            SCOPED_TRACE(c->Name + (pass ? " (reversed)" : ""));
            std::size_t zlibTaken = 0;
            std::string zlibOut;
            EXPECT_EQ(ZlibSound(c->Data, c->Total, zlibTaken, zlibOut), c->Sound);
            std::size_t taken = 0;
            const bool sound =
                inflater.Inflate(reinterpret_cast<const unsigned char *>(c->Data.data()),
                                 c->Data.size(), c->Total, taken);
            EXPECT_EQ(sound, c->Sound);
            if (!sound || !c->Sound)
                continue;
            EXPECT_EQ(taken, c->Taken);
            EXPECT_EQ(zlibTaken, c->Taken);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(inflater.Output()), c->Total),
                      c->Plain);
        }
        std::reverse(order.begin(), order.end());
    }
}

// Each lenient stream: zlib refuses it, so must the whole-buffer inflater; before it, a lenient
// reading on the same inflater would have taken it.
TEST(WholeInflater, RefusesWhatZlibRefuses)
{
    TWholeInflater inflater;
    for (const TLenientCase &c : LenientCases()) {
        SCOPED_TRACE(c.Name);
        std::size_t zlibTaken = 0, taken = 0;
        std::string zlibOut;
        ASSERT_FALSE(ZlibSound(c.Data, c.Made, zlibTaken, zlibOut));
        EXPECT_FALSE(inflater.Inflate(reinterpret_cast<const unsigned char *>(c.Data.data()),
                                      c.Data.size(), c.Made, taken));
    }
}

} // namespace
