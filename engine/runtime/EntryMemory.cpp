#include "engine/runtime/EntryMemory.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

// Under AddressSanitizer the blocks stay, so that what is fuzzed is what ships, and their
// slots are poisoned while nobody holds them: a use after free, a double free or a read past an
// entry is caught as it would be on the general heap.
#if defined(__SANITIZE_ADDRESS__)
#define VELARC_ENTRY_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELARC_ENTRY_POISON 1
#endif
#endif
#ifndef VELARC_ENTRY_POISON
#define VELARC_ENTRY_POISON 0
#endif
#if VELARC_ENTRY_POISON
#include <sanitizer/asan_interface.h>
#endif

// Checked builds and sanitized ones keep each slot's size and state in its header, to check
// every free against what was handed out.
#if !defined(NDEBUG) || VELARC_ENTRY_POISON
#define VELARC_ENTRY_CHECKS 1
#else
#define VELARC_ENTRY_CHECKS 0
#endif

namespace {

// A thread hands entries out of small blocks until it has taken many of them, and then out of
// blocks the kernel can back with huge pages: in an open of a million entries the first touch
// of every 4 KiB page took most of the time, while for a hundred thousand the huge pages cost
// more than they saved.
constexpr std::size_t kFirstBlockBytes = 64 * 1024;
constexpr std::size_t kLargeBlockBytes = 2 * 1024 * 1024;
constexpr std::size_t kSmallBlocksBeforeLarge = 512; // 32 MiB

// A block starts with what it still waits for: every entry handed out and not yet given back,
// plus kHeld while its thread may still hand out more.
struct TBlock
{
    std::atomic<std::uint64_t> Pending;
    std::size_t Bytes;
};
constexpr std::uint64_t kHeld = std::uint64_t(1) << 62;

// Each entry's slot starts with the address of its block.
struct TSlotHeader
{
    TBlock *Block;
#if VELARC_ENTRY_CHECKS
    std::uint32_t Size;
    std::uint32_t State;
#endif
};
constexpr std::size_t kSlotHeader = sizeof(TSlotHeader);
[[maybe_unused]] constexpr std::uint32_t kSlotInUse = 0x456e7472, kSlotFree = 0x66726565;
static_assert(kSlotHeader % kEntryAlignment == 0 && sizeof(TBlock) % kEntryAlignment == 0
              && alignof(std::max_align_t) % kEntryAlignment == 0);

void Poison([[maybe_unused]] const void *At, [[maybe_unused]] std::size_t Length) noexcept
{
#if VELARC_ENTRY_POISON
    ASAN_POISON_MEMORY_REGION(At, Length);
#endif
}

void Unpoison([[maybe_unused]] const void *At, [[maybe_unused]] std::size_t Length) noexcept
{
#if VELARC_ENTRY_POISON
    ASAN_UNPOISON_MEMORY_REGION(At, Length);
#endif
}

void Release(TBlock *Block, std::uint64_t Count) noexcept
{
    const std::uint64_t before = Block->Pending.fetch_sub(Count, std::memory_order_acq_rel);
    assert(before >= Count && "a block gave back more entries than it handed out");
    if (before == Count) {
        Block->~TBlock();
        std::free(Block);
    }
}

// The block a thread hands entries out of, and how many it has handed out.
struct TCurrentBlock
{
    TBlock *Block = nullptr;
    char *At = nullptr, *End = nullptr;
    std::uint64_t Given = 0;
    std::size_t SmallBlocks = 0; // taken by this thread so far

    ~TCurrentBlock() { Leave(); }
    TCurrentBlock() = default;
    TCurrentBlock(const TCurrentBlock &) = delete;
    TCurrentBlock &operator=(const TCurrentBlock &) = delete;

    void Leave() noexcept
    {
        if (Block) {
            assert(Given < kHeld);
            Release(Block, kHeld - Given);
        }
        Block = nullptr;
        At = End = nullptr;
    }
};

thread_local TCurrentBlock tCurrent;

} // namespace

void *NewEntryMemory(std::size_t Size)
{
    const std::size_t slot =
        (kSlotHeader + Size + kEntryAlignment - 1) & ~std::size_t(kEntryAlignment - 1);
    if (slot > kFirstBlockBytes - sizeof(TBlock))
        throw std::bad_alloc();
    TCurrentBlock &current = tCurrent;
    if (!current.Block || static_cast<std::size_t>(current.End - current.At) < slot) {
        const std::size_t bytes =
            current.SmallBlocks < kSmallBlocksBeforeLarge ? kFirstBlockBytes : kLargeBlockBytes;
        void *memory = bytes == kLargeBlockBytes ? std::aligned_alloc(kLargeBlockBytes, bytes)
                                                 : std::malloc(bytes);
        if (!memory)
            throw std::bad_alloc();
        if (bytes == kLargeBlockBytes)
            madvise(memory, bytes, MADV_HUGEPAGE); // only advice: without it, small pages
        if (bytes == kFirstBlockBytes)
            ++current.SmallBlocks;
        current.Leave();
        current.Block = new (memory) TBlock{kHeld, bytes};
        current.At = static_cast<char *>(memory) + sizeof(TBlock);
        current.End = static_cast<char *>(memory) + bytes;
        current.Given = 0;
        Poison(current.At, static_cast<std::size_t>(current.End - current.At));
    }
    char *at = current.At;
    assert(reinterpret_cast<char *>(current.Block) + sizeof(TBlock) <= at
           && at + slot <= current.End);
    current.At += slot;
    ++current.Given;
    Unpoison(at, kSlotHeader + Size);
    TSlotHeader header{current.Block};
#if VELARC_ENTRY_CHECKS
    header.Size = static_cast<std::uint32_t>(Size);
    header.State = kSlotInUse;
#endif
    std::memcpy(at, &header, sizeof header);
    void *entry = at + kSlotHeader;
    assert(reinterpret_cast<std::uintptr_t>(entry) % kEntryAlignment == 0);
    return entry;
}

void FreeEntryMemory(void *Memory) noexcept
{
    if (!Memory)
        return;
    assert(reinterpret_cast<std::uintptr_t>(Memory) % kEntryAlignment == 0);
    char *at = static_cast<char *>(Memory) - kSlotHeader;
    TSlotHeader header;
    std::memcpy(&header, at, sizeof header);
#if VELARC_ENTRY_CHECKS
    assert(header.State == kSlotInUse && "an entry freed twice, or not one of ours");
    assert(reinterpret_cast<char *>(header.Block) + sizeof(TBlock) <= at
           && at + kSlotHeader + header.Size
                  <= reinterpret_cast<char *>(header.Block) + header.Block->Bytes);
    header.State = kSlotFree;
    std::memcpy(at, &header, sizeof header);
    Poison(at, kSlotHeader + header.Size);
#endif
    Release(header.Block, 1);
}
