#include "engine/codecs/Crc32.h"

#include <zlib.h>

#ifdef VELARC_HAVE_ISAL
#include "engine/runtime/VectorState.h"

#include <isa-l/crc.h>
#endif

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)

#define VELARC_CLMUL __attribute__((target("pclmul,sse4.1")))

VELARC_CLMUL inline __m128i Load(const unsigned char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// One 128-bit fold of X by the constants K onto Next.
VELARC_CLMUL inline __m128i Fold(__m128i X, __m128i K, __m128i Next)
{
    const __m128i low = _mm_clmulepi64_si128(X, K, 0x00);
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(X, K, 0x11), Next), low);
}

// Folds 64-byte blocks with carry-less multiplication and reduces the remainder by Barrett's
// method (the folding scheme of Intel's "Fast CRC Computation Using PCLMULQDQ"). Works on the
// inverted register; Size is at least 64 and a multiple of 16.
VELARC_CLMUL std::uint32_t FoldCrc32(const unsigned char *Data, std::size_t Size,
                                     std::uint32_t Register)
{
    alignas(16) static const std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const std::uint64_t poly[] = {0x01db710641, 0x01f7011641};
    __m128i x1 = Load(Data), x2 = Load(Data + 16), x3 = Load(Data + 32), x4 = Load(Data + 48);
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(Register)));
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(k1k2));
    Data += 64;
    Size -= 64;
    while (Size >= 64) {
        x1 = Fold(x1, x0, Load(Data));
        x2 = Fold(x2, x0, Load(Data + 16));
        x3 = Fold(x3, x0, Load(Data + 32));
        x4 = Fold(x4, x0, Load(Data + 48));
        Data += 64;
        Size -= 64;
    }
    x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(k3k4));
    x1 = Fold(x1, x0, x2);
    x1 = Fold(x1, x0, x3);
    x1 = Fold(x1, x0, x4);
    while (Size >= 16) {
        x1 = Fold(x1, x0, Load(Data));
        Data += 16;
        Size -= 16;
    }
    // 128 bits to 64, then Barrett reduction to 32.
    __m128i x2r = _mm_clmulepi64_si128(x1, x0, 0x10);
    const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(k5k0));
    x2r = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), x0, 0x00), x2r);
    x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(poly));
    x2r = _mm_clmulepi64_si128(_mm_and_si128(x1, mask), x0, 0x10);
    x2r = _mm_clmulepi64_si128(_mm_and_si128(x2r, mask), x0, 0x00);
    x1 = _mm_xor_si128(x1, x2r);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

const bool kHaveClmul = [] {
    __builtin_cpu_init(); // this may run before the library's own start-up code
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}();

#endif

} // namespace

std::uint32_t UpdateCrc32(std::uint32_t Crc, const void *Data, std::size_t Size)
{
    const auto *p = static_cast<const unsigned char *>(Data);
#ifdef VELARC_HAVE_ISAL
    // ISA-L folds with the widest carry-less multiply the processor has (four times the speed of
    // the folding below on a big entry), and takes and gives the same register as zlib.
    // Its AVX-512 code leaves the vector unit's upper state in use, which slows the engine's own
    // code after it: that state is cleared on the way out.
    if (Size >= 64) {
        Crc = crc32_gzip_refl(Crc, p, Size);
        ClearUpperVectorState();
        return Crc;
    }
#endif
#if defined(__x86_64__)
    if (kHaveClmul && Size >= 64) {
        const std::size_t bulk = Size & ~static_cast<std::size_t>(15);
        Crc = ~FoldCrc32(p, bulk, ~Crc);
        p += bulk;
        Size -= bulk;
    }
#endif
    return static_cast<std::uint32_t>(crc32_z(Crc, p, Size));
}
