// Replacements for every global operator new and delete and, on glibc without a sanitizer, for
// malloc and its family, which count what a thread allocates while it has armed the counter and
// pass everything on to the C library's allocator. Under AddressSanitizer, ThreadSanitizer or
// MemorySanitizer the C functions stay the sanitizer's and operator new allocates through them.
// Where the code of an address lies is asked of the dynamic loader (dladdr), or on Windows of
// the module list (GetModuleHandleExW); aligned operator new uses _aligned_malloc there, whose
// blocks only _aligned_free may release.

#include "AllocationHooks.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
 // This and the two macros below are tested with a plain #if, where an undefined name counts as 0,
 // so each stays undefined on platforms it does not apply to.
 #define ONDREL_WINDOWS_MODULES 1
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <malloc.h>
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define ONDREL_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  // Asked in a nested #if because a preprocessor without __has_feature could not parse the call,
  // even behind a defined() test on the same line.
  #define ONDREL_SANITIZER_ALLOCATOR 1
 #endif
#endif
#if defined(__GLIBC__) && ! defined(ONDREL_SANITIZER_ALLOCATOR)
 #define ONDREL_HOOK_C_ALLOCATION 1
#endif

#if ONDREL_HOOK_C_ALLOCATION
extern "C"
{
// glibc's own entry points beneath malloc and its family. The replacements below must call these:
// calling malloc from inside malloc would recurse without end.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}
#endif

namespace
{
constexpr long logCapacity = 4096;
// Per thread, so that other threads running beside an armed one are not counted. Its constant
// initial value lets malloc read it before any constructor has run.
thread_local bool armed = false;
std::atomic<long> counted { 0 };
// Static storage, so that logging an allocation does not itself allocate.
ondrel::test::Allocation logged[logCapacity];

// Runs inside malloc and operator new, so it must not allocate or throw. The hooks call it before
// they allocate, so a request that then fails is counted too.
inline void note(const void* caller, std::size_t size) noexcept
{
    if (! armed)
        return;
    // The value before the increment is this allocation's own slot. The 4096th allocation gets n =
    // 4095 and fills the last slot; the 4097th gets 4096 and is counted but not logged.
    const long n = counted.fetch_add(1, std::memory_order_relaxed);
    if (n < logCapacity)
        logged[n] = { caller, size };
}

// What the replaced functions pass on to: the C library's own allocator, or the C functions
// themselves where they are not replaced.
#if ONDREL_HOOK_C_ALLOCATION
inline void* plainAllocation(std::size_t size) noexcept { return __libc_malloc(size); }
inline void* alignedAllocation(std::size_t alignment, std::size_t size) noexcept
{
    // An alignment of 4 is raised to 8 where pointers have 8 bytes, and a request for 0 bytes
    // becomes 1, since operator new must return a non-null pointer even for size 0.
    return __libc_memalign(alignment < sizeof(void*) ? sizeof(void*) : alignment, size == 0 ? 1 : size);
}
inline void release(void* p) noexcept { __libc_free(p); }
// glibc's free also takes blocks from memalign, so both kinds are released alike here.
inline void releaseAligned(void* p) noexcept { __libc_free(p); }
#elif ONDREL_WINDOWS_MODULES
inline void* plainAllocation(std::size_t size) noexcept { return std::malloc(size); }
inline void* alignedAllocation(std::size_t alignment, std::size_t size) noexcept
{
    // _aligned_malloc takes the size first and the alignment second, the reverse of memalign.
    return _aligned_malloc(size == 0 ? 1 : size, alignment < sizeof(void*) ? sizeof(void*) : alignment);
}
inline void release(void* p) noexcept { std::free(p); }
inline void releaseAligned(void* p) noexcept { _aligned_free(p); }
#else
// malloc is not replaced in this branch, so an operator new that ends here is still counted once.
inline void* plainAllocation(std::size_t size) noexcept { return std::malloc(size); }
inline void* alignedAllocation(std::size_t alignment, std::size_t size) noexcept
{
    void* p = nullptr;
    // posix_memalign refuses alignments smaller than a pointer and reports failure by its return
    // value, which is turned into null for the callers.
    return posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, size == 0 ? 1 : size) == 0 ? p : nullptr;
}
inline void release(void* p) noexcept { std::free(p); }
inline void releaseAligned(void* p) noexcept { std::free(p); }
#endif

// For the throwing forms of operator new, which may not return null. The nothrow forms pass the
// null on instead.
void* newOrThrow(void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

namespace ondrel::test
{
CountAllocationsOnThisThread::CountAllocationsOnThisThread()
{
    // Reset before arming, so that nothing counted is wiped. Old log entries may stay: first()
    // reads no further than the new count.
    counted.store(0);
    armed = true;
}

CountAllocationsOnThisThread::~CountAllocationsOnThisThread() { armed = false; }

// May exceed the number of logged entries: after 5000 allocations this gives 5000, while first()
// returns 4096.
long CountAllocationsOnThisThread::count() const { return counted.load(); }

std::vector<Allocation> CountAllocationsOnThisThread::first() const
{
    // Copied with counting off: the vector allocates.
    const bool wasArmed = armed;
    armed = false;
    const long n = counted.load() < logCapacity ? counted.load() : logCapacity;
    std::vector<Allocation> result(logged, logged + n);
    // Puts back the earlier state rather than true, so that a call from a thread that was not
    // armed does not start counting there.
    armed = wasArmed;
    return result;
}

#if ONDREL_WINDOWS_MODULES
namespace
{
// The module (program or DLL) whose image holds the address, or null. Its handle is its base
// address.
HMODULE moduleOf(const void* code)
{
    HMODULE module = nullptr;
    // The first flag makes the call read its second argument as an address instead of a module
    // name, hence the cast to LPCWSTR. The second takes no reference on the module, so there is
    // none to give back.
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    return GetModuleHandleExW(flags, static_cast<LPCWSTR>(code), &module) != 0 ? module : nullptr;
}
} // namespace

bool inThisProgram(const void* code)
{
    const HMODULE here = moduleOf(reinterpret_cast<const void*>(&inThisProgram));
    // Without the null check, two failed lookups would compare equal and an unknown address would
    // pass as the program's.
    return here != nullptr && moduleOf(code) == here;
}

std::string objectFileOf(const void* code)
{
    const HMODULE module = moduleOf(code);
    wchar_t wide[32768];
    const DWORD length = module != nullptr ? GetModuleFileNameW(module, wide, 32768) : 0;
    // GetModuleFileNameW returns 0 on failure and the buffer's size when it had to cut the path;
    // both give an empty string rather than a partial path.
    if (length == 0 || length >= 32768)
        return {};
    // Called first without a buffer to learn how many UTF-8 bytes are needed. As the length is
    // passed explicitly, neither call counts or writes a terminator.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string file(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), file.data(), bytes, nullptr, nullptr);
    return file;
}

std::string functionAt(const void* code)
{
    // A module exports few of its functions by name: always the offset in its image.
    const HMODULE module = moduleOf(code);
    if (module == nullptr)
        return {};
    char offset[32];
    std::snprintf(offset, sizeof offset, "+0x%zx",
                  static_cast<std::size_t>(static_cast<const char*>(code) - reinterpret_cast<const char*>(module)));
    return offset;
}
#else
bool inThisProgram(const void* code)
{
    Dl_info here {}, there {};
    // dladdr returns 0 on failure, unlike most C library calls. Two addresses belong to the same
    // loaded object if its base address is the same.
    return dladdr(reinterpret_cast<const void*>(&inThisProgram), &here) != 0 && dladdr(code, &there) != 0
        && here.dli_fbase == there.dli_fbase;
}

std::string objectFileOf(const void* code)
{
    Dl_info info {};
    if (dladdr(code, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

std::string functionAt(const void* code)
{
    Dl_info info {};
    if (dladdr(code, &info) == 0)
        return {};
    // The name comes as the symbol table spells it, so a C++ function's is mangled.
    if (info.dli_sname != nullptr)
        return info.dli_sname;
    // A hidden symbol: the offset in the file, for addr2line.
    char offset[32];
    // An object loaded at 0x7f0000400000 with code at 0x7f0000401a30 gives "+0x1a30", which stays
    // the same wherever the object is loaded.
    std::snprintf(offset, sizeof offset, "+0x%zx",
                  static_cast<std::size_t>(static_cast<const char*>(code) - static_cast<const char*>(info.dli_fbase)));
    return offset;
}
#endif
} // namespace ondrel::test

#if defined(_MSC_VER) && ! defined(__clang__)
 #include <intrin.h>
 #define ONDREL_CALLER _ReturnAddress()
#else
 // A macro rather than a function, because it must expand in the replaced function itself: inside
 // a helper it could yield an address in the hook instead of its caller.
 #define ONDREL_CALLER __builtin_return_address(0)
#endif

#if ONDREL_HOOK_C_ALLOCATION
extern "C"
{
void* malloc(std::size_t size)
{
    note(ONDREL_CALLER, size);
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size)
{
    note(ONDREL_CALLER, n * size);
    return __libc_calloc(n, size);
}
// Counted as one allocation of the new size, even if the block can grow or shrink in place.
void* realloc(void* p, std::size_t size)
{
    note(ONDREL_CALLER, size);
    return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    note(ONDREL_CALLER, size);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    note(ONDREL_CALLER, size);
    // memalign takes the same arguments, and its blocks can go to the free below.
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    note(ONDREL_CALLER, size);
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 24 & 23 is 16, so
    // 24 is refused. Errors are returned and leave *result untouched.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
// Releases are not counted, here or in operator delete.
void free(void* p) { __libc_free(p); }
}
#endif

void* operator new(std::size_t size)
{
    note(ONDREL_CALLER, size);
    // On glibc this goes straight to __libc_malloc, past the malloc above, so one new counts once.
    // The size was noted before 0 became 1, so the log shows what was asked for.
    return newOrThrow(plainAllocation(size == 0 ? 1 : size));
}
void* operator new[](std::size_t size)
{
    // Each form notes its own caller: forwarding to the plain operator new would log an address in
    // this function.
    note(ONDREL_CALLER, size);
    return newOrThrow(plainAllocation(size == 0 ? 1 : size));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    note(ONDREL_CALLER, size);
    return plainAllocation(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    note(ONDREL_CALLER, size);
    return plainAllocation(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    note(ONDREL_CALLER, size);
    return newOrThrow(alignedAllocation(static_cast<std::size_t>(alignment), size));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    note(ONDREL_CALLER, size);
    return newOrThrow(alignedAllocation(static_cast<std::size_t>(alignment), size));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    note(ONDREL_CALLER, size);
    return alignedAllocation(static_cast<std::size_t>(alignment), size);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    note(ONDREL_CALLER, size);
    return alignedAllocation(static_cast<std::size_t>(alignment), size);
}
// These must mirror the forms of new above: a block from plainAllocation goes to release. The
// sized forms ignore the size, which the allocator does not need.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
// The aligned forms pair with alignedAllocation. On Windows the two kinds of block are not
// interchangeable, so any aligned form added here must use releaseAligned as well.
void operator delete(void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(p); }
