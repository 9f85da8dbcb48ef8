#include "platform/HugePages.h"

#include <cstdint>

#if defined(__GLIBC__)
#include <sys/mman.h>
#endif

namespace qm::HugePages {

#if defined(__GLIBC__)

void advise(const void* begin, std::size_t size)
{
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    const auto from = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (from + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t last = (from + size) & ~(hugePage - 1);
    if (begin != nullptr && last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

#else

void advise(const void*, std::size_t) {}

#endif

} // namespace qm::HugePages
