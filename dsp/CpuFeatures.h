#pragma once

// What the processor and the operating system support, for the loops that pick a wider
// instruction set at run time. Read once when the library is loaded (so the audio thread never
// waits on a first-use initialisation); false on machines and compilers where it is not asked.
namespace ondrel::dsp::cpu
{

/** AVX: the processor has it and the operating system saves the AVX register state. */
bool hasAvx() noexcept;

/** AVX2, with everything hasAvx() asks for. */
bool hasAvx2() noexcept;

/** AVX-512 Foundation, with everything hasAvx2() asks for and the operating system saving the
    AVX-512 state, on a processor that runs it without slowing the core down for a while after
    each use: not on Intel's first AVX-512 server and workstation cores (family 6, model 0x55:
    Skylake-SP/X, Cascade Lake, Cooper Lake), which lower their clock for wide multiplies, and
    would make everything else on that core slower for the sake of one curve. */
bool hasAvx512() noexcept;

} // namespace ondrel::dsp::cpu
