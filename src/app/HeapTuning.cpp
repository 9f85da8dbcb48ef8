#include "app/HeapTuning.h"

#include <cstddef>
#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qm {

#if defined(__GLIBC__)

namespace {

constexpr std::size_t mebibyte = std::size_t(1) << 20;
// Address space the main heap takes at once; pages are used only as touched.
constexpr std::size_t reservedHeap = 512 * mebibyte;
// How far the heap grows at a time beyond that.
constexpr std::size_t growthStep = 64 * mebibyte;
// Blocks up to this size come from the heap rather than a mapping of their
// own (the largest threshold glibc accepts on 64-bit systems).
constexpr int largeBlock = 32 * int(mebibyte);
constexpr std::uintptr_t hugePage = 2 * mebibyte;

// Huge pages turn hundreds of thousands of page faults into a few hundred;
// where the system does not offer them, the call fails and changes nothing.
void adviseHugePages(std::uintptr_t from, std::uintptr_t to)
{
    const std::uintptr_t first = (from + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t last = to & ~(hugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace

void HeapTuning::apply()
{
    mallopt(M_MMAP_THRESHOLD, largeBlock);
    // Never give the top of the heap back: it is soon needed again.
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    mallopt(M_TOP_PAD, int(reservedHeap));
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Growing the heap once by the reservation: the block is freed at once
    // and its space stays with the heap. Volatile, or the compiler drops the pair.
    void* volatile block = malloc(largeBlock / 2);
    free(block);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (after > before)
        adviseHugePages(before, after);
    mallopt(M_TOP_PAD, int(growthStep));
}

void HeapTuning::releaseFreePages()
{
    malloc_trim(0);
}

#else

void HeapTuning::apply() {}
void HeapTuning::releaseFreePages() {}

#endif

} // namespace qm
