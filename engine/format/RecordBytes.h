// TRecordBytes: the bytes of a field most central records leave empty (the extra field, the
// comment), held in one pointer: an archive of a million entries keeps a million of them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

// Owns at most one malloc block, and FData is null exactly when there are no bytes; empty() and
// size() rely on that. Whatever brings new bytes goes through Assign, which copies them, while
// moves only pass the pointer on. The bytes may hold zeros and have no terminator, so data() must
// be used together with size().
class TRecordBytes
{
public:
    TRecordBytes() noexcept = default;
    TRecordBytes(std::string_view Bytes) { Assign(Bytes); }
    TRecordBytes(const std::string &Bytes) { Assign(Bytes); }
    TRecordBytes(const char *Bytes) { Assign(Bytes); }
    TRecordBytes(const TRecordBytes &Other) { Assign(Other.View()); }
    TRecordBytes(TRecordBytes &&Other) noexcept
        : FData(std::exchange(Other.FData, nullptr))
    {}
    ~TRecordBytes() { std::free(FData); }

    // Assign would cope with its own bytes, so the test only saves a needless copy.
    TRecordBytes &operator=(const TRecordBytes &Other)
    {
        if (this != &Other)
            Assign(Other.View());
        return *this;
    }
    // The old block goes to Other and is freed when Other is destroyed or assigned; moving onto
    // itself changes nothing.
    TRecordBytes &operator=(TRecordBytes &&Other) noexcept
    {
        std::swap(FData, Other.FData);
        return *this;
    }
    TRecordBytes &operator=(std::string_view Bytes)
    {
        Assign(Bytes);
        return *this;
    }
    TRecordBytes &operator=(const std::string &Bytes)
    {
        Assign(Bytes);
        return *this;
    }
    TRecordBytes &operator=(const char *Bytes)
    {
        Assign(Bytes);
        return *this;
    }
    // Joins in a separate string first, so More may be a view of this object's own bytes.
    TRecordBytes &operator+=(std::string_view More)
    {
        std::string joined(View());
        joined += More;
        Assign(joined);
        return *this;
    }

    std::size_t size() const noexcept
    {
        std::uint32_t length = 0;
        if (FData)
            std::memcpy(&length, FData, sizeof length);
        return length;
    }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return FData == nullptr; }
    // Never null: an empty field gives "", so begin() equals end() and views and comparisons need
    // no special case.
    const char *data() const noexcept { return FData ? FData + sizeof(std::uint32_t) : ""; }
    const char *begin() const noexcept { return data(); }
    const char *end() const noexcept { return data() + size(); }
    char operator[](std::size_t At) const noexcept { return data()[At]; }
    std::string_view View() const noexcept { return {data(), size()}; }
    std::string str() const { return std::string(View()); }
    // Throws std::out_of_range when At lies behind the end, as std::string_view does; a Count that
    // is too large is cut.
    std::string substr(std::size_t At, std::size_t Count = std::string::npos) const
    {
        return std::string(View().substr(At, Count));
    }
    operator std::string_view() const noexcept { return View(); }
    operator std::string() const { return str(); }

    friend bool operator==(const TRecordBytes &A, const TRecordBytes &B) noexcept
    {
        return A.View() == B.View();
    }
    friend bool operator==(const TRecordBytes &A, std::string_view B) noexcept
    {
        return A.View() == B;
    }
    friend bool operator==(const TRecordBytes &A, const std::string &B) noexcept
    {
        return A.View() == std::string_view(B);
    }
    // B ends at its first zero byte, so a field holding a zero byte never equals it; the
    // std::string_view form compares such bytes in full.
    friend bool operator==(const TRecordBytes &A, const char *B) noexcept
    {
        return A.View() == std::string_view(B);
    }

private:
    // The new block is complete before the old one is freed. Bytes may therefore point into the
    // current block, and when memory runs out the old value stays.
    void Assign(std::string_view Bytes)
    {
        char *fresh = nullptr;
        if (!Bytes.empty()) {
            const auto length = static_cast<std::uint32_t>(Bytes.size());
            // One block holds both parts: "abc" takes 4 + 3 = 7 bytes.
            fresh = static_cast<char *>(std::malloc(sizeof length + Bytes.size()));
            if (!fresh)
                throw std::bad_alloc();
            std::memcpy(fresh, &length, sizeof length);
            std::memcpy(fresh + sizeof length, Bytes.data(), Bytes.size());
        }
        std::free(FData);
        FData = fresh;
    }

    char *FData = nullptr; // the length (4 bytes) and the bytes; null when empty
};
