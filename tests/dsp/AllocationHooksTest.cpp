// The allocation counter of the tests (tests/support/AllocationHooks), here where it builds on
// every system the dsp library does: what it counts, where it says the code lies, and that
// every kind of block it hands out goes back the way it came (aligned blocks on Windows need
// their own release).

#include "../support/AllocationHooks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace
{

struct Kind
{
    const char* name;
    void* (*allocate)();
    void (*release)(void*);
    std::size_t alignment;
};

// Explicit calls, which the compiler may not leave out as it may an unused new-expression.
const Kind kinds[] = {
    {"new", [] { return ::operator new(24); }, [](void* p) { ::operator delete(p); }, alignof(std::max_align_t)},
    {"new[]", [] { return ::operator new[](1000); }, [](void* p) { ::operator delete[](p, 1000); }, alignof(std::max_align_t)},
    {"nothrow new", [] { return ::operator new(16, std::nothrow); }, [](void* p) { ::operator delete(p, std::nothrow); }, 1},
    {"aligned new", [] { return ::operator new(24, std::align_val_t{64}); },
     [](void* p) { ::operator delete(p, std::align_val_t{64}); }, 64},
    {"aligned new[]", [] { return ::operator new[](100, std::align_val_t{4096}); },
     [](void* p) { ::operator delete[](p, 100, std::align_val_t{4096}); }, 4096},
    {"aligned nothrow new", [] { return ::operator new(8, std::align_val_t{32}, std::nothrow); },
     [](void* p) { ::operator delete(p, std::align_val_t{32}, std::nothrow); }, 32},
};

TEST(AllocationHooks, CountEachKindOfNewAndPlaceItsCallerInThisProgram)
{
    const std::string program = ondrel::test::objectFileOf(reinterpret_cast<const void*>(&ondrel::test::inThisProgram));
    ASSERT_NE(program.find("ondrel_dsp_tests"), std::string::npos) << program;
    for (const Kind& kind : kinds)
    {
        SCOPED_TRACE(kind.name);
        void* block = nullptr;
        long counted = 0;
        std::vector<ondrel::test::Allocation> first;
        {
            ondrel::test::CountAllocationsOnThisThread counting;
            block = kind.allocate();
            counted = counting.count();
            first = counting.first();
        }
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kind.alignment, 0u);
        static_cast<unsigned char*>(block)[0] = 1; // the block is usable
        kind.release(block);
        ASSERT_EQ(counted, 1);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_TRUE(ondrel::test::inThisProgram(first[0].caller));
        EXPECT_EQ(ondrel::test::objectFileOf(first[0].caller), program);
        EXPECT_FALSE(ondrel::test::functionAt(first[0].caller).empty());
    }
}

} // namespace
