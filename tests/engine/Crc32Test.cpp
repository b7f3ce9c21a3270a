/*
 * Compares UpdateCrc32 with zlib's crc32 over slices of one random buffer, first in a single call
 * and then in two calls where the first result seeds the second.
 */
#include "engine/codecs/Crc32.h"

#include "ExtractSupport.h"

#include <gtest/gtest.h>

// The folding path must give zlib's values for every length, alignment and split.
TEST(Crc32, MatchesZlibForEveryLengthAlignmentAndSplit)
{
    const std::string bytes = RandomBytes(4096, 11);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    for (std::size_t length = 0; length < 1100; ++length) {
        for (std::size_t offset : {0, 1, 13}) {
            const auto expected =
                static_cast<std::uint32_t>(crc32(0, p + offset, static_cast<uInt>(length)));
            ASSERT_EQ(UpdateCrc32(0, p + offset, length), expected) << length << " at " << offset;
            // Lengths 0 to 2 give a split of 0, so the first call gets no bytes and has to return
            // its seed.
            const std::size_t split = length / 3;
            ASSERT_EQ(
                UpdateCrc32(UpdateCrc32(0, p + offset, split), p + offset + split, length - split),
                expected)
                << length << " split at " << split;
        }
    }
    EXPECT_EQ(UpdateCrc32(0, "abc", 3), 0x352441C2u);
}
