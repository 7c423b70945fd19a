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

} // namespace ondrel::dsp::cpu
