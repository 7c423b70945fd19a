#pragma once

#include <atomic>

// Heap allocations made by threads that armed the counter. The test binary replaces global
// operator new and, where no sanitizer owns them, malloc and friends with versions that count
// here (tests/engine/RealtimeAllocationTest.cpp); counting is off on every thread by default.
namespace ondrel::test
{
extern thread_local bool countingHere;
extern std::atomic<long> allocationsSeen;

// Counts the allocations this thread makes while the guard lives.
struct CountAllocationsOnThisThread
{
    CountAllocationsOnThisThread() { countingHere = true; }
    ~CountAllocationsOnThisThread() { countingHere = false; }
    CountAllocationsOnThisThread(const CountAllocationsOnThisThread&) = delete;
    CountAllocationsOnThisThread& operator=(const CountAllocationsOnThisThread&) = delete;
};
} // namespace ondrel::test
