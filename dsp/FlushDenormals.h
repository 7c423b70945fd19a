#pragma once

// Flush-to-zero and denormals-are-zero, as the oversampler needs them (Oversampling.h): on x86
// MXCSR's FTZ (bit 15) and DAZ (bit 6), on AArch64 FPCR.FZ (bit 24), on 32-bit Arm FPSCR.FZ
// (bit 24). Arm's one bit does what x86's two do: denormal operands count as zero and denormal
// results become zero. (Half precision has its own bit on AArch64, FZ16; nothing here computes
// in half precision.)
//
// fpcontrol is the one place that reads and writes the control register; ScopedFlushDenormals
// is the scope the processor runs its audio in, and the tests' scopes (tests/dsp/FlushToZero.h)
// are built on the same two functions.

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    #define ONDREL_FLUSH_CONTROL_MXCSR 1
    #include <xmmintrin.h>
#elif (defined(__aarch64__) || defined(__arm__)) && (defined(__GNUC__) || defined(__clang__))
    #define ONDREL_FLUSH_CONTROL_ARM 1
#endif

namespace ondrel::dsp
{

namespace fpcontrol
{
using Word = std::uint64_t;

#if defined(ONDREL_FLUSH_CONTROL_MXCSR)
inline constexpr bool controllable = true;
inline constexpr Word flushBits = 0x8040u; // FTZ | DAZ
inline Word read() noexcept { return _mm_getcsr(); }
inline void write (Word value) noexcept { _mm_setcsr (static_cast<unsigned> (value)); }
#elif defined(ONDREL_FLUSH_CONTROL_ARM)
inline constexpr bool controllable = true;
inline constexpr Word flushBits = Word { 1 } << 24; // FZ
inline Word read() noexcept
{
    #if defined(__aarch64__)
    std::uint64_t r;
    __asm__ volatile ("mrs %0, fpcr" : "=r"(r) : : "memory");
    return r;
    #else
    std::uint32_t r;
    __asm__ volatile ("vmrs %0, fpscr" : "=r"(r) : : "memory");
    return r;
    #endif
}
inline void write (Word value) noexcept
{
    #if defined(__aarch64__)
    __asm__ volatile ("msr fpcr, %0" : : "r"(value) : "memory");
    #else
    __asm__ volatile ("vmsr fpscr, %0" : : "r"(static_cast<std::uint32_t> (value)) : "memory");
    #endif
}
#else
// A processor whose control register is not known here: nothing is read or written.
inline constexpr bool controllable = false;
inline constexpr Word flushBits = 0;
inline Word read() noexcept { return 0; }
inline void write (Word) noexcept {}
#endif
} // namespace fpcontrol

// Flushing on for the lifetime of the scope. The control register is written only when the mode
// is not already on. Many hosts run their audio threads with flushing on; there a block costs
// one read of the register instead of two writes (a write of MXCSR or FPCR is one of the slower
// instructions, and a 1-sample block pays it twice per call). Where the mode had to be set, the
// register gets its previous value back at the end of the scope, exactly as it was before.
//
// Where the register is not known (fpcontrol::controllable is false) the scope does nothing;
// the owner then uses its framework's own guard.
class ScopedFlushDenormals
{
public:
    static constexpr bool controllable = fpcontrol::controllable;

    ScopedFlushDenormals() noexcept : saved (fpcontrol::read())
    {
        if (mustSet())
            fpcontrol::write (saved | fpcontrol::flushBits);
    }

    ~ScopedFlushDenormals()
    {
        if (mustSet())
            fpcontrol::write (saved);
    }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
    bool mustSet() const noexcept { return controllable && (saved & fpcontrol::flushBits) != fpcontrol::flushBits; }

    fpcontrol::Word saved;
};

} // namespace ondrel::dsp
