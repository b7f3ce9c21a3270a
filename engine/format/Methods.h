// Compression methods by their number: which of them the engine reads, and their names.
#pragma once

#include <cstdint>
#include <string>

// True for stored, deflate and every method NewDecoder knows.
bool IsSupportedMethod(std::uint16_t Method);
// The common name of a compression method ("BZip2", "PPMd", ...), "Method N" when unknown.
std::string CompressionMethodName(std::uint16_t Method);

// The share of Size that packing it into Packed bytes saved, in whole percent:
// (1 - Packed / Size) x 100 rounded, negative when the data grew; 0 for an empty entry.
int CompressionRatio(std::uint64_t Size, std::uint64_t Packed);
