// The memory of the archive's entries. An open makes one entry per central record, a hundred
// thousand and more, and the general heap spent much of an open and of a close on them: each
// thread hands entries out of blocks of its own, one after the other, and a block goes back to
// the heap once every entry it held is gone and its thread has moved on.
#pragma once

#include <cstddef>

// Every entry handed out starts at a multiple of this, which must do for the entry's type.
constexpr std::size_t kEntryAlignment = 8;

// Memory for one entry of Size bytes, from the calling thread's current block.
void *NewEntryMemory(std::size_t Size);
// Gives back what NewEntryMemory handed out, on any thread.
void FreeEntryMemory(void *Memory) noexcept;
// The bytes the entries' blocks hold now, on every thread.
std::size_t EntryBlockBytes() noexcept;
