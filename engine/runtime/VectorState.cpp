/*
 * Asks the processor once, at static initialisation, whether it has AVX, so a later call costs one
 * test and skips an instruction the processor lacks.
 */
#include "engine/runtime/VectorState.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

__attribute__((target("avx"))) void ZeroUpper() noexcept
{
    _mm256_zeroupper();
}

const bool kHasAvx = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));

} // namespace

void ClearUpperVectorState() noexcept
{
    if (kHasAvx)
        ZeroUpper();
}
#else
void ClearUpperVectorState() noexcept {}
#endif
