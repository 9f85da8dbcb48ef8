// Linked into the sanitizer builds of the executables that run the web
// engine (the program and the test executables that show HTML mail).
//
// Qt WebEngine 6.4 frees objects of its own through a pointer of another
// type, and its sized delete then passes a size that AddressSanitizer's
// new-delete-type-mismatch check refuses. No suppression file can name that
// check, so this replacement of the sized delete passes no size to it when
// the web engine's own code is the caller; every other caller's size is
// checked as before. This file is built without instrumentation and forwards
// by a tail call, so that a report names the caller, not this file. The
// unsized delete stays the sanitizer's.

#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

struct CodeRange
{
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;

    [[nodiscard]] bool contains(const void* address) const
    {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        return at >= begin && at < end;
    }
};

int findWebEngineCode(dl_phdr_info* info, std::size_t, void* found)
{
    if (!info->dlpi_name || !std::strstr(info->dlpi_name, "/libQt6WebEngineCore.so"))
        return 0;
    for (int index = 0; index < info->dlpi_phnum; ++index) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[index];
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X))
            continue;
        auto* range = static_cast<CodeRange*>(found);
        range->begin = info->dlpi_addr + segment.p_vaddr;
        range->end = range->begin + segment.p_memsz;
        return 1;
    }
    return 0;
}

CodeRange loadedWebEngineCode()
{
    CodeRange found;
    dl_iterate_phdr(&findWebEngineCode, &found);
    return found;
}

// The library is linked into these executables, so it is loaded before any
// of their code runs.
const CodeRange& webEngineCode()
{
    static const CodeRange range = loadedWebEngineCode();
    return range;
}

using SizedDelete = void (*)(void*, std::size_t) noexcept;

// The sanitizer's own sized delete, the next definition after this one.
SizedDelete checkedDelete()
{
    static const auto next = reinterpret_cast<SizedDelete>(dlsym(RTLD_NEXT, "_ZdlPvm"));
    return next;
}

} // namespace

#pragma GCC diagnostic ignored "-Wsized-deallocation"

void operator delete(void* pointer, std::size_t size) noexcept
{
    if (webEngineCode().contains(__builtin_return_address(0)))
        return ::operator delete(pointer);
    return checkedDelete()(pointer, size);
}
