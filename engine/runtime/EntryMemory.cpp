#include "engine/runtime/EntryMemory.h"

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

// A thread's first blocks are small, for the many small archives. Then come blocks mapped with
// their pages already in place: in this program's virtual machines a first touch of a page
// costs far more than the kernel's filling of many in one call, and the entries of an open were
// most of its time. Past a few tens of MiB the blocks are the size of a huge page, which the
// kernel may back with one; below that, the time it may spend to find one cost more than it
// saved.
constexpr std::size_t kFirstBlockBytes = 64 * 1024;
constexpr std::size_t kMappedBlockBytes = 1024 * 1024;
constexpr std::size_t kLargeBlockBytes = 2 * 1024 * 1024;
constexpr std::size_t kSmallBlocks = 4;
constexpr std::size_t kBlocksBeforeLarge = 32;

// The bytes of every block not yet given back.
std::atomic<std::size_t> gBlockBytes{0};

// A block starts with what it still waits for: every entry handed out and not yet given back,
// plus kHeld while its thread may still hand out more.
struct TBlock
{
    std::atomic<std::uint64_t> Pending;
    std::uint32_t Bytes;
    std::uint32_t Mapped; // taken with mmap, given back with munmap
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
        const std::size_t bytes = Block->Bytes;
        const bool mapped = Block->Mapped != 0;
        gBlockBytes.fetch_sub(bytes, std::memory_order_relaxed);
        Block->~TBlock();
        if (mapped) {
            // The sanitizer's marks go with the mapping: the next one at this address is clean.
            Unpoison(Block, bytes);
            munmap(Block, bytes);
        } else
            std::free(Block);
    }
}

// The block a thread hands entries out of, and how many it has handed out.
struct TCurrentBlock
{
    TBlock *Block = nullptr;
    char *At = nullptr, *End = nullptr;
    std::uint64_t Given = 0;
    std::size_t Blocks = 0; // taken by this thread so far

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
        std::size_t bytes = kFirstBlockBytes;
        void *memory = nullptr;
        bool mapped = false;
        if (current.Blocks < kSmallBlocks) {
            memory = std::malloc(bytes);
        } else if (current.Blocks < kBlocksBeforeLarge) {
            bytes = kMappedBlockBytes;
            memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
            mapped = memory != MAP_FAILED;
            if (!mapped)
                memory = nullptr;
        } else {
            bytes = kLargeBlockBytes;
            memory = std::aligned_alloc(kLargeBlockBytes, bytes);
            if (memory)
                madvise(memory, bytes, MADV_HUGEPAGE); // only advice: without it, small pages
        }
        if (!memory)
            throw std::bad_alloc();
        ++current.Blocks;
        gBlockBytes.fetch_add(bytes, std::memory_order_relaxed);
        current.Leave();
        current.Block = new (memory)
            TBlock{kHeld, static_cast<std::uint32_t>(bytes), static_cast<std::uint32_t>(mapped)};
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

std::size_t EntryBlockBytes() noexcept
{
    return gBlockBytes.load(std::memory_order_relaxed);
}
