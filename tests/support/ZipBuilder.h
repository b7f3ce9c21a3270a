// TZipBuilder: writes ZIP archives record by record for the tests of every layer, with each
// field of every record open to a chosen value so a test can damage exactly what it means to.
//
//     TZipBuilder b;
//     b.Add("a.txt", "alpha").Method(8);
//     b.Add("b.txt", "bravo").Unix(0100644).Central.Crc = 1; // a wrong CRC-32 in one record
//     b.End.Entries = 7;
//     const std::string bytes = b.Build();
//
// A field left empty gets the value the entries imply; the positions of the records are
// filled in by Build, for tests that cut or patch the result.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <zlib.h>

inline void PutLE(std::string &Out, std::uint64_t Value, int Width)
{
    for (int i = 0; i < Width; ++i)
        Out.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

inline void SetLE(std::string &Bytes, std::size_t At, std::uint64_t Value, int Width)
{
    for (int i = 0; i < Width; ++i)
        Bytes[At + static_cast<std::size_t>(i)] = static_cast<char>((Value >> (8 * i)) & 0xFF);
}

inline std::uint32_t Crc32Of(const std::string &Data)
{
    return static_cast<std::uint32_t>(
        crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(Data.data()), Data.size()));
}

// Data as raw deflate (no zlib header), the way method 8 stores it; a Flush other than
// Z_FINISH leaves the stream open for more blocks.
inline std::string RawDeflate(const std::string &Data, int Level = 6, int Flush = Z_FINISH)
{
    z_stream z{};
    deflateInit2(&z, Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(Data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.data()));
    z.avail_in = static_cast<uInt>(Data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Flush);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

class TZipBuilder
{
public:
    using TField = std::optional<std::uint64_t>;

    static constexpr std::uint32_t kLocalSignature = 0x04034B50;
    static constexpr std::uint32_t kCentralSignature = 0x02014B50;
    static constexpr std::uint32_t kEndSignature = 0x06054B50;
    static constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
    static constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
    static constexpr std::uint32_t kDescriptorSignature = 0x08074B50;
    static constexpr std::uint32_t kDefaultDosTime = 0x30A57062; // 2004-05-05 14:03:04

    struct TLocalFields
    {
        TField Signature, VersionNeeded, Flags, Method, Time, Date, Crc, PackedSize, Size,
            NameLength, ExtraLength;
    };
    struct TCentralFields
    {
        TField Signature, VersionMadeBy, VersionNeeded, Flags, Method, Time, Date, Crc, PackedSize,
            Size, NameLength, ExtraLength, CommentLength, DiskStart, InternalAttributes,
            ExternalAttributes, LocalOffset;
    };
    // Written after the data when the entry has one (Descriptor()); a Signature of 0 leaves
    // the optional signature out.
    struct TDescriptorFields
    {
        TField Signature, Crc, PackedSize, Size;
    };
    struct TEndFields
    {
        TField Signature, Disk, CentralDisk, DiskEntries, Entries, CentralSize, CentralOffset,
            CommentLength;
    };
    struct TZip64EndFields
    {
        TField Signature, RecordSize, VersionMadeBy, VersionNeeded, Disk, CentralDisk, DiskEntries,
            Entries, CentralSize, CentralOffset;
    };
    struct TLocatorFields
    {
        TField Signature, Disk, RecordOffset, Disks;
    };

    class TEntry
    {
    public:
        TLocalFields Local;
        TCentralFields Central;
        TDescriptorFields Descriptor;
        // Filled in by Build: where the local header, the data and the central record start.
        std::size_t LocalAt = 0, DataAt = 0, CentralAt = 0;

        // 0 stores the data, 8 deflates it; any other method keeps the data as given (or the
        // bytes of Raw) with the CRC-32 and size of the data.
        TEntry &Method(std::uint16_t Value) { return FMethod = Value, *this; }
        // The bytes written as the entry's data, whatever the method.
        TEntry &Raw(const std::string &Packed) { return FRaw = Packed, *this; }
        TEntry &Flags(std::uint16_t Value) { return FFlags = Value, *this; }
        // Date in the high 16 bits, time in the low ones.
        TEntry &DosDateTime(std::uint32_t Value) { return FDosDateTime = Value, *this; }
        TEntry &Attributes(std::uint32_t External) { return FAttributes = External, *this; }
        TEntry &MadeBy(std::uint16_t Value) { return FMadeBy = Value, *this; }
        // Made on Unix with these mode bits in the high half of the external attributes.
        TEntry &Unix(std::uint32_t Mode)
        {
            FMadeBy = (3 << 8) | 20;
            FAttributes = Mode << 16;
            return *this;
        }
        TEntry &Extra(const std::string &Bytes)
        {
            return FLocalExtra = FCentralExtra = Bytes, *this;
        }
        TEntry &LocalExtra(const std::string &Bytes) { return FLocalExtra = Bytes, *this; }
        TEntry &CentralExtra(const std::string &Bytes) { return FCentralExtra = Bytes, *this; }
        TEntry &Comment(const std::string &Text) { return FComment = Text, *this; }
        // Foreign bytes in front of the local header, counted in the offsets behind them.
        TEntry &Before(const std::string &Bytes) { return FBefore = Bytes, *this; }
        // Flag bit 3: the local header holds zeros and a data descriptor follows the data,
        // with or without its signature.
        TEntry &WithDescriptor(bool Signed = true)
        {
            FDescriptor = true;
            FFlags |= 8;
            if (!Signed)
                Descriptor.Signature = 0;
            return *this;
        }
        // Sizes (and the central record's offset) saturated at 0xFFFFFFFF, the true values in
        // a ZIP64 extra field behind any other extra.
        TEntry &Zip64() { return FZip64 = true, *this; }

        const std::string &Name() const { return FName; }
        const std::string &Data() const { return FData; }
        std::string Packed() const
        {
            if (FRaw)
                return *FRaw;
            return FMethod == 8 ? RawDeflate(FData) : FData;
        }

    private:
        friend class TZipBuilder;
        TEntry(std::string Name, std::string Data)
            : FName(std::move(Name))
            , FData(std::move(Data))
        {}

        std::string FName, FData, FLocalExtra, FCentralExtra, FComment, FBefore;
        std::optional<std::string> FRaw;
        std::uint16_t FMethod = 0, FFlags = 0, FMadeBy = 20;
        std::uint32_t FDosDateTime = kDefaultDosTime, FAttributes = 0x20;
        bool FDescriptor = false, FZip64 = false;
        std::uint64_t FPackedSize = 0; // of the last Build
    };

    std::string Prefix;  // bytes in front of the first local header, counted in every offset
    std::string Comment; // the archive comment
    TEndFields End;
    // Written between the central directory and the end record when Zip64End is set.
    bool Zip64End = false;
    TZip64EndFields Zip64Record;
    TLocatorFields Locator;

    // Filled in by Build.
    std::size_t CentralAt = 0, Zip64EndAt = 0, LocatorAt = 0, EndAt = 0;

    // The entry stays where it is while more are added, so the reference may be kept.
    TEntry &Add(const std::string &Name, const std::string &Data = "")
    {
        return FEntries.push_back(TEntry(Name, Data)), FEntries.back();
    }
    TEntry &operator[](std::size_t Index) { return FEntries[Index]; }
    std::size_t Count() const { return FEntries.size(); }

    std::string Build()
    {
        std::string out = Prefix;
        for (TEntry &e : FEntries) {
            const std::string packed = e.Packed();
            const std::uint32_t crc = Crc32Of(e.FData);
            const bool zeroed = e.FDescriptor;
            const std::uint64_t packedSize = e.FPackedSize = packed.size(), size = e.FData.size();
            std::string extra = e.FLocalExtra;
            if (e.FZip64)
                extra += Zip64Extra({size, packedSize});
            const TLocalFields &l = e.Local;
            out += e.FBefore;
            e.LocalAt = out.size();
            PutLE(out, l.Signature.value_or(kLocalSignature), 4);
            PutLE(out, l.VersionNeeded.value_or(e.FZip64 ? 45 : 20), 2);
            PutLE(out, l.Flags.value_or(e.FFlags), 2);
            PutLE(out, l.Method.value_or(e.FMethod), 2);
            PutLE(out, l.Time.value_or(e.FDosDateTime & 0xFFFF), 2);
            PutLE(out, l.Date.value_or(e.FDosDateTime >> 16), 2);
            PutLE(out, l.Crc.value_or(zeroed ? 0 : crc), 4);
            PutLE(out, l.PackedSize.value_or(e.FZip64 ? 0xFFFFFFFF : zeroed ? 0 : packedSize), 4);
            PutLE(out, l.Size.value_or(e.FZip64 ? 0xFFFFFFFF : zeroed ? 0 : size), 4);
            PutLE(out, l.NameLength.value_or(e.FName.size()), 2);
            PutLE(out, l.ExtraLength.value_or(extra.size()), 2);
            out += e.FName + extra;
            e.DataAt = out.size();
            out += packed;
            if (e.FDescriptor) {
                const TDescriptorFields &d = e.Descriptor;
                const std::uint64_t signature = d.Signature.value_or(kDescriptorSignature);
                if (signature)
                    PutLE(out, signature, 4);
                PutLE(out, d.Crc.value_or(crc), 4);
                PutLE(out, d.PackedSize.value_or(packedSize), e.FZip64 ? 8 : 4);
                PutLE(out, d.Size.value_or(size), e.FZip64 ? 8 : 4);
            }
        }
        CentralAt = out.size();
        for (TEntry &e : FEntries) {
            const std::uint64_t packedSize = e.FPackedSize, size = e.FData.size();
            std::string extra = e.FCentralExtra;
            if (e.FZip64)
                extra += Zip64Extra({size, packedSize, e.LocalAt});
            const TCentralFields &c = e.Central;
            e.CentralAt = out.size();
            PutLE(out, c.Signature.value_or(kCentralSignature), 4);
            PutLE(out, c.VersionMadeBy.value_or(e.FMadeBy), 2);
            PutLE(out, c.VersionNeeded.value_or(e.FZip64 ? 45 : 20), 2);
            PutLE(out, c.Flags.value_or(e.FFlags), 2);
            PutLE(out, c.Method.value_or(e.FMethod), 2);
            PutLE(out, c.Time.value_or(e.FDosDateTime & 0xFFFF), 2);
            PutLE(out, c.Date.value_or(e.FDosDateTime >> 16), 2);
            PutLE(out, c.Crc.value_or(Crc32Of(e.FData)), 4);
            PutLE(out, c.PackedSize.value_or(e.FZip64 ? 0xFFFFFFFF : packedSize), 4);
            PutLE(out, c.Size.value_or(e.FZip64 ? 0xFFFFFFFF : size), 4);
            PutLE(out, c.NameLength.value_or(e.FName.size()), 2);
            PutLE(out, c.ExtraLength.value_or(extra.size()), 2);
            PutLE(out, c.CommentLength.value_or(e.FComment.size()), 2);
            PutLE(out, c.DiskStart.value_or(0), 2);
            PutLE(out, c.InternalAttributes.value_or(0), 2);
            PutLE(out, c.ExternalAttributes.value_or(e.FAttributes), 4);
            PutLE(out, c.LocalOffset.value_or(e.FZip64 ? 0xFFFFFFFF : e.LocalAt), 4);
            out += e.FName + extra + e.FComment;
        }
        const std::size_t centralSize = out.size() - CentralAt;
        Zip64EndAt = LocatorAt = 0;
        if (Zip64End) {
            const TZip64EndFields &z = Zip64Record;
            Zip64EndAt = out.size();
            PutLE(out, z.Signature.value_or(kZip64EndSignature), 4);
            PutLE(out, z.RecordSize.value_or(44), 8);
            PutLE(out, z.VersionMadeBy.value_or(45), 2);
            PutLE(out, z.VersionNeeded.value_or(45), 2);
            PutLE(out, z.Disk.value_or(0), 4);
            PutLE(out, z.CentralDisk.value_or(0), 4);
            PutLE(out, z.DiskEntries.value_or(FEntries.size()), 8);
            PutLE(out, z.Entries.value_or(FEntries.size()), 8);
            PutLE(out, z.CentralSize.value_or(centralSize), 8);
            PutLE(out, z.CentralOffset.value_or(CentralAt), 8);
            LocatorAt = out.size();
            PutLE(out, Locator.Signature.value_or(kZip64LocatorSignature), 4);
            PutLE(out, Locator.Disk.value_or(0), 4);
            PutLE(out, Locator.RecordOffset.value_or(Zip64EndAt), 8);
            PutLE(out, Locator.Disks.value_or(1), 4);
        }
        // Counts and sizes too wide for their fields wrap, as a careless writer's would.
        EndAt = out.size();
        PutLE(out, End.Signature.value_or(kEndSignature), 4);
        PutLE(out, End.Disk.value_or(0), 2);
        PutLE(out, End.CentralDisk.value_or(0), 2);
        PutLE(out, End.DiskEntries.value_or(FEntries.size()), 2);
        PutLE(out, End.Entries.value_or(FEntries.size()), 2);
        PutLE(out, End.CentralSize.value_or(centralSize), 4);
        PutLE(out, End.CentralOffset.value_or(CentralAt), 4);
        PutLE(out, End.CommentLength.value_or(Comment.size()), 2);
        return out + Comment;
    }

private:
    static std::string Zip64Extra(std::initializer_list<std::uint64_t> Values)
    {
        std::string extra;
        PutLE(extra, 1, 2);
        PutLE(extra, 8 * Values.size(), 2);
        for (std::uint64_t value : Values)
            PutLE(extra, value, 8);
        return extra;
    }

    std::deque<TEntry> FEntries;
};
