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
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0)
        f.avx2 = (ebx & bit_AVX2) != 0;
#endif
    return f;
}

const Features features = detect();

} // namespace

bool hasAvx() noexcept { return features.avx; }
bool hasAvx2() noexcept { return features.avx2; }

} // namespace ondrel::dsp::cpu
