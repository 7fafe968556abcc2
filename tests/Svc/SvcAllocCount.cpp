// Counts the C runtime allocations of the test program (the link wraps malloc), so that a test
// can show that a path allocates nothing. Every heap block of the client goes through malloc.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace {
std::atomic<uint64_t> g_allocations{0};
}

extern "C" void* __real_malloc(size_t size);
extern "C" void* __wrap_malloc(size_t size) {
    ++g_allocations;
    return __real_malloc(size);
}

uint64_t SvcAllocationCount() { return g_allocations.load(); }
