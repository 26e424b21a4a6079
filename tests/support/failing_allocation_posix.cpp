// This program's replacement of the global allocation functions: plain
// malloc and free, with the one failure armed by FailAfter.
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "failing_allocation.h"

namespace testalloc {
namespace {

thread_local int t_countdown = -1;  // allocations to let through; -1: none fails
thread_local bool t_failed = false;

bool ShouldFail() {
    if (t_countdown < 0) return false;
    if (t_countdown-- > 0) return false;
    t_failed = true;
    return true;
}

void *Allocate(std::size_t size) noexcept {
    if (ShouldFail()) return nullptr;
    return std::malloc(size != 0 ? size : 1);
}

void *AllocateOrThrow(std::size_t size) {
    void *block = Allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

// True unless something took the allocation functions of the libraries over
// (valgrind's memcheck does). Asked of libstdc++ itself: its runtime_error
// keeps its text in a block it allocates inside the library.
bool ReachesLibraries() {
    static const bool reaches = [] {
        FailAfter(0);
        try {
            const std::runtime_error probe("a text the library allocates");
        } catch (const std::bad_alloc &) {
        }
        return Disarm();
    }();
    return reaches;
}

void FailAfter(int skip) {
    t_failed = false;
    t_countdown = skip;
}

bool Disarm() {
    t_countdown = -1;
    return t_failed;
}

}  // namespace testalloc

void *operator new(std::size_t size) { return testalloc::AllocateOrThrow(size); }
void *operator new[](std::size_t size) { return testalloc::AllocateOrThrow(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return testalloc::Allocate(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return testalloc::Allocate(size); }
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }
