#pragma once

// Flush-to-zero for a scope, the way the plug-in runs its audio, on the library's control
// register access (dsp/FlushDenormals.h), and whether it is in effect, found by computing.
// Framework-free, for the dsp tests and the cross-architecture hash driver alike.

#include "FlushDenormals.h"

#include <cfloat>

namespace flushtozero
{

/** Whether this build knows how to turn flushing on. */
constexpr bool controllable() noexcept { return ondrel::dsp::fpcontrol::controllable; }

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
    explicit Scope(bool on) noexcept : saved(ondrel::dsp::fpcontrol::read())
    {
        if (on)
            ondrel::dsp::fpcontrol::write(saved | ondrel::dsp::fpcontrol::flushBits);
    }
    ~Scope() { ondrel::dsp::fpcontrol::write(saved); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    ondrel::dsp::fpcontrol::Word saved;
};

} // namespace flushtozero
