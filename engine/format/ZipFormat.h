// What the engine's readers and writers share about the format: little-endian fields, the
// limits of the 16- and 32-bit fields, the fixed record sizes, the attribute and flag bits, the
// change types, and the clamps that turn stored 64-bit values into positions and field values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

// A 16- or 32-bit field holding its all-ones value points at the ZIP64 records.
constexpr std::uint64_t kMax16 = 0xFFFF;
constexpr std::uint64_t kMax32 = 0xFFFFFFFF;

// The fixed parts of the records, without their names, extra fields and comments.
constexpr std::int64_t kLocalHeaderSize = 30;
constexpr std::int64_t kCentralHeaderSize = 46;
constexpr std::int64_t kEndRecordSize = 22;

// DOS attributes in the low byte of the external attributes.
constexpr std::uint32_t kAttrReadOnly = 0x01;
constexpr std::uint32_t kAttrHidden = 0x02;
constexpr std::uint32_t kAttrFolder = 0x10;
constexpr std::uint32_t kAttrArchive = 0x20;

// General-purpose flag bits.
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kFlagUtf8 = 0x0800;

// The change types OnZipChange reports (4 is not used).
enum TZipChange : int {
    zcClosed = 0,
    zcOpened = 1,
    zcAdded = 2,
    zcRemoved = 3,
    zcRenamed = 5,
    zcRenamedMany = 6,
    zcUndone = 7, // an undo changed the entries
    zcRedone = 8  // a redo changed the entries
};

// A stored 64-bit size or offset as a stream position.
inline std::int64_t ClampToInt64(std::uint64_t Value)
{
    return static_cast<std::int64_t>(std::min<std::uint64_t>(Value, INT64_MAX));
}

// A value for a 16- or 32-bit field: saturated at the all-ones value when it does not fit.
inline std::uint16_t Saturate16(std::uint64_t Value)
{
    return static_cast<std::uint16_t>(std::min(Value, kMax16));
}
inline std::uint32_t Saturate32(std::uint64_t Value)
{
    return static_cast<std::uint32_t>(std::min(Value, kMax32));
}

// Appends the low Width bytes of Value, least significant first.
inline void AppendLE(std::string &Out, std::uint64_t Value, int Width)
{
    for (int i = 0; i < Width; ++i)
        Out.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

// An unsigned little-endian integer of Width bytes.
inline std::uint64_t ReadLE(const unsigned char *p, int Width)
{
    std::uint64_t value = 0;
    for (int i = Width - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}
