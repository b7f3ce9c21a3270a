/*
 * Pins the string checksum to the standard CRC-32 of "abc".
 */
#include "engine/ZipArchive.h"

#include <gtest/gtest.h>

TEST(Crc32, OfString)
{
    EXPECT_EQ(TZipEntries::CRC32OfString("abc"), 0x352441C2u);
}
