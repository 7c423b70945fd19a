#pragma once

// Flush-to-zero for a scope, the way the plug-in runs its audio: on x86 MXCSR's FTZ (bit 15) and
// DAZ (bit 6), on AArch64 FPCR.FZ (bit 24), on 32-bit Arm FPSCR.FZ (bit 24). Arm's one bit
// does what x86's two do: denormal operands count as zero and denormal results become zero.
// (Half precision has its own bit on AArch64, FZ16; nothing here computes in half precision.)
// Framework-free, for the dsp tests and the cross-architecture hash driver alike.

#include <cfloat>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define ONDREL_FLUSH_CONTROL_MXCSR 1
#include <xmmintrin.h>
#elif (defined(__aarch64__) || defined(__arm__)) && (defined(__GNUC__) || defined(__clang__))
#define ONDREL_FLUSH_CONTROL_ARM 1
#endif

namespace flushtozero
{

/** Whether this build knows how to turn flushing on. */
constexpr bool controllable() noexcept
{
#if defined(ONDREL_FLUSH_CONTROL_MXCSR) || defined(ONDREL_FLUSH_CONTROL_ARM)
    return true;
#else
    return false;
#endif
}

/** Whether flushing is in effect now, found by computing: a denormal operand must count as zero
    and a denormal (inexact) result must become zero. */
inline bool inEffect() noexcept
{
    volatile float denormal = FLT_MIN / 4.0f; // 2^-128, exact
    volatile float one = 1.0f;
    volatile float third = 1.0f / 3.0f;
    volatile float smallest = FLT_MIN;
    const float operand = denormal * one;
    const float result = smallest * third;
    return operand == 0.0f && result == 0.0f;
}

/** Flushing on (when asked) for the lifetime of the object; the previous mode afterwards. */
class Scope
{
public:
    explicit Scope(bool on) noexcept
    {
#if defined(ONDREL_FLUSH_CONTROL_MXCSR)
        saved = _mm_getcsr();
        if (on)
            _mm_setcsr(static_cast<unsigned>(saved) | 0x8040u);
#elif defined(ONDREL_FLUSH_CONTROL_ARM)
        saved = read();
        if (on)
            write(saved | (std::uint64_t {1} << 24));
#else
        (void) on;
#endif
    }
    ~Scope()
    {
#if defined(ONDREL_FLUSH_CONTROL_MXCSR)
        _mm_setcsr(static_cast<unsigned>(saved));
#elif defined(ONDREL_FLUSH_CONTROL_ARM)
        write(saved);
#endif
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
#if defined(ONDREL_FLUSH_CONTROL_ARM)
    static std::uint64_t read() noexcept
    {
#if defined(__aarch64__)
        std::uint64_t r;
        asm volatile("mrs %0, fpcr" : "=r"(r) : : "memory");
        return r;
#else
        std::uint32_t r;
        asm volatile("vmrs %0, fpscr" : "=r"(r) : : "memory");
        return r;
#endif
    }
    static void write(std::uint64_t r) noexcept
    {
#if defined(__aarch64__)
        asm volatile("msr fpcr, %0" : : "r"(r) : "memory");
#else
        asm volatile("vmsr fpscr, %0" : : "r"(static_cast<std::uint32_t>(r)) : "memory");
#endif
    }
#endif

    std::uint64_t saved = 0;
};

} // namespace flushtozero
