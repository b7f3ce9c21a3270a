#include "engine/runtime/EntryMemory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// Under AddressSanitizer every entry comes from the general heap, where a use after free is
// caught; blocks of our own would hide it.
#if defined(__SANITIZE_ADDRESS__)
#define VELARC_ENTRY_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELARC_ENTRY_BLOCKS 0
#endif
#endif
#ifndef VELARC_ENTRY_BLOCKS
#define VELARC_ENTRY_BLOCKS 1
#endif

namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;

// A block starts with what it still waits for: every entry handed out and not yet given back,
// plus kHeld while its thread may still hand out more.
struct TBlock
{
    std::atomic<std::uint64_t> Pending;
};
constexpr std::uint64_t kHeld = std::uint64_t(1) << 62;

// Each entry's slot starts with the address of its block.
constexpr std::size_t kSlotHeader = sizeof(TBlock *);

void Release(TBlock *Block, std::uint64_t Count) noexcept
{
    if (Block->Pending.fetch_sub(Count, std::memory_order_acq_rel) == Count) {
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

    ~TCurrentBlock() { Leave(); }
    TCurrentBlock() = default;
    TCurrentBlock(const TCurrentBlock &) = delete;
    TCurrentBlock &operator=(const TCurrentBlock &) = delete;

    void Leave() noexcept
    {
        if (Block)
            Release(Block, kHeld - Given);
        Block = nullptr;
        At = End = nullptr;
    }
};

thread_local TCurrentBlock tCurrent;

} // namespace

void *NewEntryMemory(std::size_t Size)
{
    if constexpr (!VELARC_ENTRY_BLOCKS) {
        return ::operator new(Size);
    } else {
        const std::size_t slot = (kSlotHeader + Size + 7) & ~std::size_t(7);
        if (slot > kBlockBytes - sizeof(TBlock))
            throw std::bad_alloc();
        TCurrentBlock &current = tCurrent;
        if (!current.Block || static_cast<std::size_t>(current.End - current.At) < slot) {
            void *memory = std::malloc(kBlockBytes);
            if (!memory)
                throw std::bad_alloc();
            current.Leave();
            current.Block = new (memory) TBlock{kHeld};
            current.At = static_cast<char *>(memory) + sizeof(TBlock);
            current.End = static_cast<char *>(memory) + kBlockBytes;
            current.Given = 0;
        }
        char *at = current.At;
        current.At += slot;
        ++current.Given;
        std::memcpy(at, &current.Block, sizeof current.Block);
        return at + kSlotHeader;
    }
}

void FreeEntryMemory(void *Memory) noexcept
{
    if (!Memory)
        return;
    if constexpr (!VELARC_ENTRY_BLOCKS) {
        ::operator delete(Memory);
    } else {
        TBlock *block;
        std::memcpy(&block, static_cast<char *>(Memory) - kSlotHeader, sizeof block);
        Release(block, 1);
    }
}
