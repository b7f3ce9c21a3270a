// CRC-32 of ZIP over memory blocks, with a carry-less multiply path where the processor has one.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues Crc (0 to start) over Size bytes; the same values as zlib's crc32().
std::uint32_t UpdateCrc32(std::uint32_t Crc, const void *Data, std::size_t Size);
