// Removing entries: one entry cut out of the archive, or several in one rewrite.
//
// The cut builds the shortened archive aside (the records in front of the removed one, the
// records behind it, a new central directory) in bounded blocks and puts it in place of the
// old file at once, so a stopped process leaves either archive complete. Its bytes are those
// of moving the tail down in place. Archives laid out otherwise than records back to back up
// to the central directory (foreign data between records, a record outside the file) take
// the rewrite path instead, which compacts them.
#include "engine/archive/Archive.h"
#include "engine/archive/WriteState.h"
#include "engine/io/WriteBuffer.h"

#include <algorithm>

void TZipEntries::RewriteArchive()
{
    TZipArchive &zip = *FParent;
    if (!zip.FUseTempFiles) {
        // Sizing the memory target walks the remaining entries.
        const int count = Count();
        for (int i = 0; i < count; ++i)
            zip.Progress(zip.OnRemoveItems, i, count - 1);
    }
    zip.ReplaceArchive([&zip](TStream &Target) { zip.SaveToStream(Target); });
    zip.FWrite->CentralPending = false;
    zip.Reread();
}

// Cuts the local record at Offset, Length bytes long, out of the archive; the entry has
// already left Entries. False when the archive is not laid out for a cut.
bool TZipEntries::CutInPlace(std::uint64_t Offset, std::int64_t Length, bool HadHeader)
{
    TZipArchive &zip = *FParent;
    TStream &stream = *zip.FArchiveStream;
    const std::uint64_t end = zip.FCentralOffset;
    const std::uint64_t removedEnd = Offset + static_cast<std::uint64_t>(Length);
    if (!HadHeader || Length <= 0 || removedEnd > end || ClampToInt64(end) > stream.Size())
        return false;
    // The records behind the cut must lie back to back up to the central directory; their
    // headers are read, since they move. Writers leave the records in the order of their headers,
    // and then one walk over the entries checks that and finds their offsets after the cut.
    std::vector<std::uint64_t> offsets;
    offsets.reserve(FItems.size());
    std::uint64_t at = removedEnd, last = 0;
    bool inOrder = true, backToBack = true;
    // The next record behind the cut in the order of the headers: it starts where the last ended.
    const auto follow = [&](TZipEntry &Entry) {
        backToBack = backToBack && Entry.LocalHeaderOffset() == at;
        if (backToBack) {
            RequireLocalHeader(Entry);
            at += static_cast<std::uint64_t>(Entry.LocalEntrySize());
        }
    };
    for (const auto &item : FItems) {
        const std::uint64_t offset = item->LocalHeaderOffset();
        inOrder = inOrder && offset >= last;
        last = offset;
        if (offset <= Offset) {
            offsets.push_back(offset);
            continue;
        }
        offsets.push_back(offset - static_cast<std::uint64_t>(Length));
        if (inOrder)
            follow(*item);
    }
    if (!inOrder) {
        std::vector<TZipEntry *> behind;
        for (const auto &item : FItems)
            if (item->LocalHeaderOffset() > Offset)
                behind.push_back(item.get());
        std::sort(behind.begin(), behind.end(), [](const TZipEntry *a, const TZipEntry *b) {
            return a->LocalHeaderOffset() < b->LocalHeaderOffset();
        });
        at = removedEnd;
        backToBack = true;
        for (std::size_t i = 0; i < behind.size() && backToBack; ++i)
            follow(*behind[i]);
    }
    if (!backToBack || at != end)
        return false;

    const std::string comment = zip.StoredComment();
    const std::uint64_t central = end - static_cast<std::uint64_t>(Length);
    TCentralDirectoryEnd newEnd;
    std::uint64_t written = 0;
    zip.ReplaceArchive([&](TStream &Target) {
        stream.Seek(0);
        if (Target.CopyFrom(stream, ClampToInt64(Offset)) != ClampToInt64(Offset))
            throw EStreamError(ecStreamRead);
        stream.Seek(ClampToInt64(removedEnd));
        if (Target.CopyFrom(stream, ClampToInt64(end - removedEnd))
            != ClampToInt64(end - removedEnd))
            throw EStreamError(ecStreamRead);
        // The records are gathered in blocks that pass a write buffer without a copy.
        std::string records;
        records.reserve(kWriteBlockSize + 1024);
        const auto writeRecords = [&] {
            Target.WriteBuffer(records.data(), static_cast<std::int64_t>(records.size()));
            records.clear();
        };
        for (std::size_t i = 0; i < FItems.size(); ++i) {
            if (!AppendCentralRecord(*FItems[i], offsets[i], records)) {
                writeRecords();
                zip.WriteCentralRecord(*FItems[i], offsets[i], Target);
            } else if (records.size() >= kWriteBlockSize) {
                writeRecords();
            }
        }
        writeRecords();
        const std::uint64_t size = static_cast<std::uint64_t>(Target.Position()) - central;
        const std::string block = EndBlock(static_cast<std::uint64_t>(Target.Position()),
                                           FItems.size(), central, size, comment, newEnd);
        Target.WriteBuffer(block.data(), static_cast<std::int64_t>(block.size()));
        written = static_cast<std::uint64_t>(Target.Position());
    });
    MoveLocalHeaders(offsets);
    AdoptEnd(newEnd, FItems.size(), central, written);
    return true;
}

void TZipEntries::Remove(int Index)
{
    TZipArchive &zip = *FParent;
    const std::vector<std::string> named = StoredNames({Index});
    if (!zip.FArchiveStream)
        throw EZipError(ecNoArchiveOpen);
    TChangeScope change(zip);
    if (change.Reloaded()) {
        // Another program changed the archive: the entry goes as it is now, if it is still there.
        const std::vector<int> now = IndexesOfStored(named);
        if (now.empty())
            return;
        Index = now.front();
    }
    TZipEntry *entry = Items(Index);
    FinishPendingCentral();
    RequireLocalHeader(*entry);
    const std::uint64_t offset = entry->LocalHeaderOffset();
    const std::int64_t length = entry->LocalEntrySize();
    const bool hadHeader = entry->LocalRecord.LocalFileHeaderSignature == kLocalFileSignature;
    Delete(Index);
    zip.FWrite->NamesValid = false;
    try {
        if (zip.FSaveMethod == RebuildAll || FItems.empty()
            || !CutInPlace(offset, length, hadHeader))
            RewriteArchive();
    } catch (...) {
        zip.Reread(true); // the old archive still stands: the entry is back
        throw;
    }
    zip.Changed(zcRemoved);
}

void TZipEntries::RemoveBatch(std::vector<int> &IndexList)
{
    TZipArchive &zip = *FParent;
    const int n = static_cast<int>(IndexList.size());
    int done = 0;
    for (int j = n - 1; j >= 0; --j) {
        Delete(IndexList[static_cast<std::size_t>(j)]);
        zip.FWrite->NamesValid = false;
        zip.FNamesStale = true;
        ++done;
        zip.Progress(zip.OnRemoveItems, done, n);
    }
    RewriteArchive();
    zip.FNamesStale = true;
}

void TZipEntries::Remove(std::vector<int> &IndexList)
{
    TZipArchive &zip = *FParent;
    const std::vector<std::string> named = StoredNames(IndexList);
    TChangeScope change(zip);
    if (change.Reloaded()) {
        IndexList = IndexesOfStored(named);
        if (IndexList.empty())
            return;
    }
    if (IndexList.size() == 1) {
        Remove(IndexList.front());
        return;
    }
    // The list comes back to the caller sorted.
    std::sort(IndexList.begin(), IndexList.end());
    zip.RunBatch(zcRemoved, [&] {
        if (!zip.FArchiveStream)
            throw EZipError(ecNoArchiveOpen);
        FinishPendingCentral();
        try {
            RemoveBatch(IndexList);
        } catch (...) {
            zip.Reread(true); // the old archive still stands: the entries are back
            throw;
        }
    });
}

void TZipArchive::Remove(std::vector<int> &IndexList)
{
    FEntries->Remove(IndexList);
}
