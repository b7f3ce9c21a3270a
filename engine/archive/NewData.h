// TZipEntries::TNewData: the data of a new entry, read, their CRC-32 taken, compressed and
// (with a password) encrypted, kept until they are written.
//
// How the data are compressed depends only on their size, never on the number of threads, so
// that an archive is the same byte for byte however many threads made it:
// - up to kWhole bytes they are read whole and deflated in one call by libdeflate;
// - bigger data are cut into pieces of kPiece bytes, each deflated by zlib primed with the
//   32 KiB in front of it and ended on a byte boundary, the pieces joined in order into one
//   deflate stream (as pigz does). With a pool the pieces are deflated on its threads, a
//   bounded number at a time.
// The compressed bytes stay in memory up to kKeptInMemory and go to a hidden temporary file
// beside the archive past that, so adding a file of any size takes bounded memory.
#pragma once

#include "engine/archive/Archive.h"
#include "engine/codecs/Crc32.h"
#include "engine/codecs/Crypto.h"
#include "engine/codecs/Deflater.h"
#include "engine/io/FileSystem.h"
#include "engine/io/TempFile.h"
#include "engine/runtime/WorkPool.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

// The folder of the open archive file, where the temporary file of an add may go (empty: the
// system's temporary folder, for an archive that is no file).
inline std::string SpillFolderOf(TStream *Stream)
{
    const auto *file = dynamic_cast<const TFileStream *>(Stream);
    if (!file)
        return {};
    return FolderOf(file->FileName());
}

struct TZipEntries::TNewData : TNewRecord
{
    static constexpr std::size_t kKeptInMemory = 4u << 20;
    static constexpr std::uint64_t kWhole = 8u << 20;
    static constexpr std::size_t kPiece = 1u << 20;
    static constexpr std::size_t kWindow = 32u << 10;
    static constexpr std::uint64_t kMark = 65536; // a progress event per 64 KiB of output

    std::string Packed;                   // the compressed bytes while they stay small
    std::uint64_t PackedLength = 0;       // everything stored: encryption header and trailer too
    std::unique_ptr<TTempFile> SpillFile; // past kKeptInMemory, in this file
    std::unique_ptr<TFileStream> Spill;
    TEncryptionKind Encryption = ekNone;
    std::string CipherHeader;  // in front of the compressed bytes when encrypted
    std::string CipherTrailer; // behind them (AES's authentication code)
    // The input read when the output passed each 64 KiB mark: the progress events of data
    // compressed on another thread, given when the data are taken.
    std::vector<std::int64_t> Marks;

    // Reads Stream to its end and compresses at the zlib Level. Progress(input read) follows
    // each 64 KiB of output (null: the marks are kept in Marks). SpillFolder: where a
    // temporary file may go (empty: the system's temporary folder).
    void Compress(TStream &Stream, int Level, TWorkPool *Pool, const std::string &SpillFolder,
                  const std::function<void(std::int64_t)> &Progress)
    {
        const std::int64_t size = std::max<std::int64_t>(Stream.Size() - Stream.Position(), 0);
        Size = static_cast<std::uint64_t>(size);
        Crc = 0;
        Method = Size == 0 ? 0 : 8;
        Packed.clear();
        PackedLength = 0;
        Marks.clear();
        if (Size == 0)
            return;
        const auto keep = [&](const std::string &Out, std::uint64_t InBefore,
                              std::uint64_t InLength) {
            const std::uint64_t before = PackedLength;
            Keep(Out.data(), Out.size(), SpillFolder);
            // Each 64 KiB mark passed, with the input read in proportion up to it.
            for (std::uint64_t mark = (before / kMark + 1) * kMark; mark <= PackedLength;
                 mark += kMark) {
                const std::uint64_t in =
                    InBefore + (Out.empty() ? InLength : InLength * (mark - before) / Out.size());
                if (Progress)
                    Progress(ClampToInt64(in));
                else
                    Marks.push_back(ClampToInt64(in));
            }
        };
        if (Size <= kWhole) {
            std::string in(static_cast<std::size_t>(Size), '\0');
            Stream.ReadBuffer(in.data(), size);
            Crc = UpdateCrc32(0, in.data(), in.size());
            keep(DeflateWhole(Level, in), 0, Size);
            return;
        }
        // In pieces: read in order, deflated on the pool (a few at a time) or here.
        struct TPiece
        {
            std::future<std::string> Out;
            std::uint64_t InBefore, InLength;
        };
        std::deque<TPiece> pending;
        const std::size_t inFlight = Pool ? 2 * Pool->Threads() + 1 : 0;
        std::string window;
        std::uint64_t read = 0;
        while (read < Size || !pending.empty()) {
            if (read < Size && pending.size() <= inFlight) {
                const std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(Size - read, kPiece));
                std::string piece(n, '\0');
                Stream.ReadBuffer(piece.data(), static_cast<std::int64_t>(n));
                Crc = UpdateCrc32(Crc, piece.data(), n);
                const bool last = read + n >= Size;
                std::string dictionary = window;
                const std::string joined = window + piece;
                window = joined.substr(joined.size() - std::min(kWindow, joined.size()));
                auto job = [Level, dictionary = std::move(dictionary), piece = std::move(piece),
                            last] { return DeflateChunk(Level, dictionary, piece, last); };
                std::promise<std::string> here;
                TPiece item{{}, read, n};
                if (Pool) {
                    item.Out = Pool->Run(std::move(job));
                } else {
                    here.set_value(job());
                    item.Out = here.get_future();
                }
                pending.push_back(std::move(item));
                read += n;
                if (Pool && read < Size)
                    continue;
            }
            TPiece done = std::move(pending.front());
            pending.pop_front();
            keep(done.Out.get(), done.InBefore, done.InLength);
        }
    }

    // The progress events of data compressed elsewhere.
    void ReplayMarks(const std::function<void(std::int64_t)> &Progress) const
    {
        for (const std::int64_t in : Marks)
            Progress(in);
    }

    // With a password set for the archive the compressed data are encrypted: the encryption
    // header in front, the authentication code (AES) behind. An empty entry has nothing to hide
    // and stays plain, as folders do. ZipCrypto's header checks the CRC-32, known only once
    // everything is read, so the compressed bytes are encrypted where they stand, afterwards.
    void Encrypt(TEncryptionKind Kind, const TPassword &Password)
    {
        if (Kind == ekNone || Size == 0)
            return;
        std::unique_ptr<TEntryEncrypter> encrypter;
        if (Kind == ekAes)
            encrypter = std::make_unique<TAesEncrypter>(Password, as256);
        else
            encrypter = std::make_unique<TZipCryptoEncrypter>(Password,
                                                              ZipCryptoCheckByte(0, Crc, DosDate));
        if (!Spill) {
            encrypter->Encrypt(reinterpret_cast<unsigned char *>(Packed.data()), Packed.size());
        } else {
            std::string block(kPiece, '\0');
            for (std::uint64_t at = 0; at < PackedLength;) {
                const std::size_t n = static_cast<std::size_t>(
                    std::min<std::uint64_t>(PackedLength - at, block.size()));
                Spill->Seek(ClampToInt64(at));
                Spill->ReadBuffer(block.data(), static_cast<std::int64_t>(n));
                encrypter->Encrypt(reinterpret_cast<unsigned char *>(block.data()), n);
                Spill->Seek(ClampToInt64(at));
                Spill->WriteBuffer(block.data(), static_cast<std::int64_t>(n));
                at += n;
            }
        }
        CipherHeader = encrypter->Header();
        CipherTrailer = encrypter->Trailer();
        PackedLength += CipherHeader.size() + CipherTrailer.size();
        Encryption = Kind;
    }

    // Appends the stored bytes to Out when they are held in memory: false, and Out as it was,
    // when they wait in a file.
    bool AppendTo(std::string &Out) const
    {
        if (Spill)
            return false;
        Out += CipherHeader;
        Out += Packed;
        Out += CipherTrailer;
        return true;
    }

    // Writes the stored bytes at Target's position.
    void WriteTo(TStream &Target) const
    {
        if (!CipherHeader.empty())
            Target.WriteBuffer(CipherHeader.data(), static_cast<std::int64_t>(CipherHeader.size()));
        if (!Spill) {
            Target.WriteBuffer(Packed.data(), static_cast<std::int64_t>(Packed.size()));
        } else {
            const std::int64_t body =
                ClampToInt64(PackedLength - CipherHeader.size() - CipherTrailer.size());
            Spill->Seek(0);
            if (Target.CopyFrom(*Spill, body) != body)
                throw EStreamError({.Code = ecSpillEndedEarly, .Name = SpillFile->FileName()});
        }
        if (!CipherTrailer.empty())
            Target.WriteBuffer(CipherTrailer.data(),
                               static_cast<std::int64_t>(CipherTrailer.size()));
    }

private:
    void Keep(const char *Bytes, std::size_t Length, const std::string &SpillFolder)
    {
        PackedLength += Length;
        if (!Spill && Packed.size() + Length <= kKeptInMemory) {
            Packed.append(Bytes, Length);
            return;
        }
        if (!Spill) {
            SpillFile = std::make_unique<TTempFile>(SpillFolder);
            Spill = std::make_unique<TFileStream>(SpillFile->FileName(), fmOpenReadWrite);
            Spill->WriteBuffer(Packed.data(), static_cast<std::int64_t>(Packed.size()));
            Packed.clear();
            Packed.shrink_to_fit();
        }
        Spill->WriteBuffer(Bytes, static_cast<std::int64_t>(Length));
    }
};
