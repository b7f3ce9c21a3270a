// The entries' own blocks: entries made on one thread and freed on another, after that thread
// has ended, give every block back to the heap.
#include "engine/ZipArchive.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <malloc.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The heap's and the entries' own blocks (the larger ones are mapped apart from the heap).
std::size_t HeapInUse()
{
    return mallinfo2().uordblks + EntryBlockBytes();
}

TEST(EntryMemory, EntriesOutliveTheirThreadAndTheirBlocksGoBack)
{
    TZipArchive zip;
    constexpr int kEntries = 20000; // some eighty blocks
    const std::size_t before = HeapInUse();
    std::vector<std::unique_ptr<TZipEntry>> entries;
    std::thread maker([&] {
        for (int i = 0; i < kEntries; ++i) {
            entries.push_back(std::make_unique<TZipEntry>(&zip.Entries()));
            entries.back()->CentralRecord.FileName = "folder/entry " + std::to_string(i);
        }
    });
    maker.join();

    // Apart, aligned, and each entry still holds what was written into it.
    std::vector<std::uintptr_t> at;
    for (int i = 0; i < kEntries; ++i) {
        at.push_back(reinterpret_cast<std::uintptr_t>(entries[i].get()));
        EXPECT_EQ(at.back() % alignof(TZipEntry), 0u);
        ASSERT_EQ(entries[i]->CentralRecord.FileName, "folder/entry " + std::to_string(i));
    }
    std::sort(at.begin(), at.end());
    for (std::size_t i = 1; i < at.size(); ++i)
        ASSERT_GE(at[i] - at[i - 1], sizeof(TZipEntry));
    std::vector<std::uintptr_t>().swap(at);
    EXPECT_GT(HeapInUse(), before + kEntries * sizeof(TZipEntry));

    // Freed out of order, half here and half on another thread.
    for (int i = 0; i < kEntries; i += 2)
        entries[i].reset();
    std::thread freer([&] { std::vector<std::unique_ptr<TZipEntry>>().swap(entries); });
    freer.join();
    // The vector went too: what stays is less than one block.
    EXPECT_LT(HeapInUse(), before + 32 * 1024);
}

} // namespace
