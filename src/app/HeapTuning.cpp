#include "app/HeapTuning.h"

#include "platform/HugePages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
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
// The start of the heap, which the launch fills on the main thread (about
// half of it with 50,000 messages), is made resident by a helper thread.
constexpr std::size_t residentAtStart = 32 * mebibyte;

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
    if (after > before) {
        const auto* heap = reinterpret_cast<const void*>(before);
        HugePages::advise(heap, after - before);
        HugePages::populateInBackground(heap, std::min(after - before, residentAtStart));
    }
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
