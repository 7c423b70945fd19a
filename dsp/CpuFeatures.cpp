#include "CpuFeatures.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define ONDREL_CPUID 1
#include <cpuid.h>
#else
#define ONDREL_CPUID 0
#endif

namespace ondrel::dsp::cpu
{
namespace
{

struct Features
{
    bool avx = false;
    bool avx2 = false;
    bool avx512 = false;
};

Features detect() noexcept
{
    Features f;
#if ONDREL_CPUID
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return f;
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0)
        return f;
    // The operating system must save the SSE and AVX register state (XCR0 bits 1 and 2).
    unsigned int xcr0Low = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 0x6u) != 0x6u)
        return f;
    f.avx = true;

    const unsigned int signature = eax; // leaf 1: family, model and stepping
    unsigned int vendorEbx = 0, vendorEcx = 0, vendorEdx = 0, maxLeaf = 0;
    __get_cpuid(0, &maxLeaf, &vendorEbx, &vendorEcx, &vendorEdx);
    if (maxLeaf < 7 || __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return f;
    f.avx2 = (ebx & bit_AVX2) != 0;

    // XCR0 bits 5, 6 and 7: the opmask registers and both halves of the 512-bit state.
    const bool osSavesAvx512 = (xcr0Low & 0xe0u) == 0xe0u;
    const bool intel = vendorEbx == 0x756e6547u && vendorEdx == 0x49656e69u && vendorEcx == 0x6c65746eu; // "GenuineIntel"
    const unsigned int family = (signature >> 8) & 0xfu;
    const unsigned int model = ((signature >> 4) & 0xfu) | ((signature >> 12) & 0xf0u);
    const bool slowsTheClock = intel && family == 6 && model == 0x55;
    f.avx512 = f.avx2 && (ebx & bit_AVX512F) != 0 && osSavesAvx512 && !slowsTheClock;
#endif
    return f;
}

const Features features = detect();

} // namespace

bool hasAvx() noexcept { return features.avx; }
bool hasAvx2() noexcept { return features.avx2; }
bool hasAvx512() noexcept { return features.avx512; }

} // namespace ondrel::dsp::cpu
