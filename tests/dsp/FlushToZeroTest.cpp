// The flush-to-zero scope the dsp tests and the hash driver run under: where it is asked for it
// must take effect on this machine (every "Flushed" test depends on it), and it must leave the
// mode as it found it. And the library's own scope, the one the processor runs its blocks in
// (dsp/FlushDenormals.h): flushing on inside whatever the mode it finds, that mode back after.

#include "FlushDenormals.h"
#include "FlushToZero.h"

#include <gtest/gtest.h>

namespace
{

TEST (FlushToZero, ThisBuildCanTurnItOn)
{
    EXPECT_TRUE (flushtozero::controllable()) << "no flush-to-zero control for this processor: the flushed tests cannot flush";
}

TEST (FlushToZero, ScopesTakeEffectAndRestoreTheModeTheyFound)
{
    ASSERT_FALSE (flushtozero::inEffect()) << "the tests start with IEEE denormals";

    struct Step
    {
        bool outer, inner;
    };
    for (const Step step : { Step { false, false }, Step { false, true }, Step { true, false }, Step { true, true } })
    {
        SCOPED_TRACE (::testing::Message() << "outer " << step.outer << ", inner " << step.inner);
        {
            const flushtozero::Scope outer (step.outer);
            EXPECT_EQ (flushtozero::inEffect(), step.outer);
            {
                const flushtozero::Scope inner (step.inner);
                EXPECT_EQ (flushtozero::inEffect(), step.outer || step.inner);
            }
            EXPECT_EQ (flushtozero::inEffect(), step.outer);
        }
        EXPECT_FALSE (flushtozero::inEffect());
    }
}

TEST (FlushToZero, TheLibrarysScopeFlushesInsideAndLeavesTheModeItFound)
{
    ASSERT_FALSE (flushtozero::inEffect()) << "the tests start with IEEE denormals";
    ASSERT_TRUE (ondrel::dsp::ScopedFlushDenormals::controllable) << "this processor's control register is not known to the library";

    for (const bool hostFlushes : { false, true })
    {
        SCOPED_TRACE (::testing::Message() << "host flushes " << hostFlushes);
        {
            const flushtozero::Scope host (hostFlushes);
            {
                const ondrel::dsp::ScopedFlushDenormals block;
                EXPECT_TRUE (flushtozero::inEffect());
                {
                    const ondrel::dsp::ScopedFlushDenormals nested; // finds it on: leaves it so
                    EXPECT_TRUE (flushtozero::inEffect());
                }
                EXPECT_TRUE (flushtozero::inEffect());
            }
            EXPECT_EQ (flushtozero::inEffect(), hostFlushes);
        }
        EXPECT_FALSE (flushtozero::inEffect());
    }
}

} // namespace
