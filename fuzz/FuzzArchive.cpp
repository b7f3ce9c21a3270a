// Opens arbitrary bytes as an archive and runs every reading and writing path over them:
// listing, testing, extracting (encrypted entries with a fixed password) and repairing, all in
// memory.
#include "CodePages.h"
#include "DUZev.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Takes any amount of extracted output and keeps none of it, so that what an entry claims to
// hold never turns into memory.
class TSinkStream : public TStream
{
public:
    std::int64_t Read(void *, std::int64_t) override { return 0; }
    std::int64_t Write(const void *, std::int64_t Count) override
    {
        FPosition += Count;
        FSize = std::max(FSize, FPosition);
        return Count;
    }
    std::int64_t Size() override { return FSize; }
    void SetSize(std::int64_t NewSize) override
    {
        FSize = NewSize;
        FPosition = std::min(FPosition, NewSize);
    }

private:
    std::int64_t FSize = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    TZipArchive zip;
    zip.OpenStream(
        std::make_unique<TMemoryStream>(std::string(reinterpret_cast<const char *>(Data), Size)));
    if (!zip.IsZipFile())
        return 0;
    // Encrypted entries are read with a fixed password, given once per entry: a second question
    // for the same entry is cancelled.
    std::string asked;
    zip.OnPassword = [&asked](TZipArchive *, const std::string &EntryName, TPassword &Password,
                              bool &Cancel) {
        Cancel = EntryName == asked;
        asked = EntryName;
        Password = TPassword("fuzz");
    };
    zip.FileNames();
    zip.Comment();
    // Each input is then read in one of the other code pages, picked by its size, as a user's
    // choice would read it: the listed names, both comments and the look-ups by name.
    const auto &pages = SupportedCodePages();
    const std::string codePage = pages[Size % pages.size()].Id;
    zip.SetNamesCodePage(codePage);
    zip.FileNames();
    zip.CommentText();
    for (int i = 0; i < zip.Entries().Count(); ++i) {
        TZipEntry &entry = *zip.Entries()[i];
        const std::uint16_t flags = entry.CentralRecord.GeneralPurposeBitFlag;
        DecodeStoredName(entry.ArchiveName(), flags);
        DecodeNameBytes(entry.ArchiveName(), codePage, flags);
        DecodeNameBytes(entry.EntryComment(), codePage, flags);
        entry.CommentText();
        zip.Entries().IndexOf(entry.Name());
        entry.Test();
        try {
            TSinkStream sink;
            entry.ExtractToStream(sink);
        } catch (const std::exception &) {
            // unsupported, encrypted or invalid data: reported, not a fault
        }
    }
    TMemoryStream saved;
    zip.SaveToStream(saved);
    TMemoryStream repaired;
    zip.RepairToStream(repaired);

    // The repaired copy is opened, listed and tested again: whatever repair wrote must not crash
    // or exhaust memory on the way back in.
    TZipArchive copy;
    copy.OpenStream(std::make_unique<TMemoryStream>(std::move(repaired.Bytes())));
    for (int i = 0; i < copy.Entries().Count(); ++i)
        copy.Entries()[i]->Verify(false);

    // The editing commands' open takes a sound directory alone and reads a local header when
    // its record moves: a removal over the same bytes.
    TZipArchive edited;
    edited.SetCheckHeadersOnOpen(false);
    edited.OpenStream(
        std::make_unique<TMemoryStream>(std::string(reinterpret_cast<const char *>(Data), Size)));
    if (edited.IsZipFile() && edited.Entries().Count() > 0) {
        try {
            edited.Entries().Remove(0);
        } catch (const std::exception &) {
            // a record that cannot be read: reported, not a fault
        }
    }
    return 0;
}
