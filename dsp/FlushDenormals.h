#pragma once

// Flush-to-zero and denormals-are-zero for the length of a scope, as the oversampler needs them
// (Oversampling.h): on x86 MXCSR's FTZ (bit 15) and DAZ (bit 6), on AArch64 FPCR.FZ (bit 24),
// which does what x86's two bits do.
//
// The control register is written only when the mode is not already on. Many hosts run their
// audio threads with flushing on; there a block costs one read of the register instead of two
// writes (a write of MXCSR or FPCR is one of the slower instructions, and a 1-sample block
// pays it twice per call). Where the mode had to be set, the register gets its previous
// value back at the end of the scope, exactly as it was before.
//
// Elsewhere (controllable is false) the scope does nothing; the owner then uses its
// framework's own guard.

#include <cstdint>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
    #define ONDREL_FLUSH_DENORMALS_MXCSR 1
    #include <xmmintrin.h>
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
    #define ONDREL_FLUSH_DENORMALS_FPCR 1
#endif

namespace ondrel::dsp
{

class ScopedFlushDenormals
{
public:
#if defined(ONDREL_FLUSH_DENORMALS_MXCSR)
    static constexpr bool controllable = true;

    ScopedFlushDenormals() noexcept : saved (_mm_getcsr())
    {
        if ((saved & mask) != mask)
            _mm_setcsr (saved | mask);
    }

    ~ScopedFlushDenormals()
    {
        if ((saved & mask) != mask)
            _mm_setcsr (saved);
    }

private:
    static constexpr unsigned mask = 0x8040u; // FTZ | DAZ
    unsigned saved;
#elif defined(ONDREL_FLUSH_DENORMALS_FPCR)
    static constexpr bool controllable = true;

    ScopedFlushDenormals() noexcept : saved (read())
    {
        if ((saved & mask) == 0)
            write (saved | mask);
    }

    ~ScopedFlushDenormals()
    {
        if ((saved & mask) == 0)
            write (saved);
    }

private:
    static constexpr std::uint64_t mask = std::uint64_t { 1 } << 24; // FZ

    static std::uint64_t read() noexcept
    {
        std::uint64_t fpcr = 0;
        __asm__ volatile ("mrs %0, fpcr" : "=r"(fpcr));
        return fpcr;
    }

    static void write (std::uint64_t fpcr) noexcept { __asm__ volatile ("msr fpcr, %0" : : "r"(fpcr)); }

    std::uint64_t saved;
#else
    static constexpr bool controllable = false;
#endif

public:
    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;
};

} // namespace ondrel::dsp
