// A handler that leaves the vector unit's upper state dirty, as painting does, has it cleared
// by the engine before the engine's own code goes on.
#include "TestSupport.h"

#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <cpuid.h>

namespace {

// Whether the processor reports which state components are in use (XGETBV with ECX = 1).
bool UpperStateObservable()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_AVX) || !(c & bit_OSXSAVE))
        return false;
    return __get_cpuid_count(0xD, 1, &a, &b, &c, &d) && (a & (1u << 2)) != 0;
}

bool UpperStateInUse()
{
    unsigned eax, edx;
    asm volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(1));
    return (eax & (1u << 2)) != 0; // the upper halves of ymm0-15
}

// Sets every bit of ymm1. Written out here: a function built for AVX would clear the state
// again on its way out.
void DirtyUpperState()
{
    asm volatile("vcmpeqps %%ymm1, %%ymm1, %%ymm1" ::: "xmm1");
}

TEST(VectorState, ClearedAfterEveryHandlerThatDirtiedIt)
{
    if (!UpperStateObservable())
        GTEST_SKIP() << "the processor does not report the state in use";
    DirtyUpperState();
    ASSERT_TRUE(UpperStateInUse());

    TZipBuilder b;
    b.Add("a.txt", "alpha");
    b.Add("b.txt", "bravo bravo");
    b.Add("c.txt", std::string(5000, 'c'));
    TZipArchive zip;
    // Only what a handler finds after the last one dirtied the state tells: the C library's own
    // vector code (copies, string searches) may clear it anywhere, so the first handler may find
    // it clean whatever the test did before.
    int calls = 0, afterDirtying = 0, foundDirty = 0;
    bool dirtied = false;
    const auto handler = [&] {
        ++calls;
        if (dirtied) {
            ++afterDirtying;
            foundDirty += UpperStateInUse() ? 1 : 0;
        }
        DirtyUpperState();
        dirtied = true;
    };
    zip.OnZipOpen = [&](TZipArchive *, int, int) { handler(); };
    zip.OnZipChange = [&](TZipArchive *, int) { handler(); };
    OpenBytes(zip, b.Build());
    EXPECT_FALSE(UpperStateInUse());
    zip.Entries().VerifyEntries({0, 1, 2}, false, [&](int, TTestResult) {
        handler();
        return true;
    });
    EXPECT_FALSE(UpperStateInUse());
    EXPECT_EQ(calls, 6 + 1 + 3); // two open events per entry, the change, three results
    EXPECT_EQ(afterDirtying, calls - 1);
    EXPECT_EQ(foundDirty, 0);
}

} // namespace
#endif
