#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Heap allocations made by a thread while it has armed the counter, with the code address each
// came from. A test program that links AllocationHooks.cpp replaces every global operator new
// and, where no sanitizer brings its own allocator, malloc and its family. The host test program
// also exports them (AllocationHooks.list), so that a plug-in it loads calls them too: its
// allocations, and those of the framework's code linked into it, are counted like the host's.
namespace ondrel::test
{
struct Allocation
{
    const void* caller; // the code that called malloc or operator new
    std::size_t size;
};

// Counts the allocations this thread makes while the guard lives (one guard at a time).
class CountAllocationsOnThisThread
{
public:
    CountAllocationsOnThisThread();
    ~CountAllocationsOnThisThread();
    CountAllocationsOnThisThread(const CountAllocationsOnThisThread&) = delete;
    CountAllocationsOnThisThread& operator=(const CountAllocationsOnThisThread&) = delete;

    // How many allocations were counted since the guard was made.
    long count() const;
    // The first of them (up to a fixed number), in order.
    std::vector<Allocation> first() const;
};

// Whether the address is in the code of the test program itself (rather than of a library or a
// plug-in it loaded).
bool inThisProgram(const void* code);

// The file of the loaded object (program or shared library) whose code holds the address,
// or an empty string.
std::string objectFileOf(const void* code);
// The name of the function whose code holds the address as the dynamic symbol table has it, or
// for a hidden function (and on Windows for every function) the address's offset in its file's
// image (for addr2line), or an empty string.
std::string functionAt(const void* code);
} // namespace ondrel::test
