#include "platform/HugePages.h"

#include <cstdint>
#include <utility>

#if defined(__GLIBC__)
#include <sys/mman.h>

#include <thread>
#endif

namespace qm::HugePages {

#if defined(__GLIBC__)

namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;

// The whole huge pages of [begin, begin + size), or nothing.
std::pair<void*, std::size_t> wholePages(const void* begin, std::size_t size)
{
    const auto from = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (from + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t last = (from + size) & ~(hugePage - 1);
    if (begin == nullptr || last <= first)
        return {nullptr, 0};
    return {reinterpret_cast<void*>(first), last - first};
}

} // namespace

void advise(const void* begin, std::size_t size)
{
    const auto [first, length] = wholePages(begin, size);
    if (length > 0)
        madvise(first, length, MADV_HUGEPAGE);
}

void populateInBackground(const void* begin, std::size_t size)
{
#if defined(MADV_POPULATE_WRITE)
    const auto [first, length] = wholePages(begin, size);
    if (length > 0)
        std::thread([first, length] { madvise(first, length, MADV_POPULATE_WRITE); }).detach();
#else
    (void)begin;
    (void)size;
#endif
}

#else

void advise(const void*, std::size_t) {}
void populateInBackground(const void*, std::size_t) {}

#endif

} // namespace qm::HugePages
