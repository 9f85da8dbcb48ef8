#pragma once

#include <cstddef>

namespace qm {

// Huge pages turn hundreds of thousands of page faults into a few hundred:
// on some virtual machines a fault costs more than filling the page.
namespace HugePages {

// Asks the system to back the whole 2 MiB pages of [begin, begin + size)
// with huge pages once they are first touched. Where the system does not
// offer them on request (or the C library is not glibc), nothing changes.
void advise(const void* begin, std::size_t size);

// Makes the whole pages of [begin, begin + size) resident from a helper
// thread, without changing what they hold, so that the thread that first
// touches them later does not stop to have them cleared. Where the system
// cannot (Linux before 5.14), nothing changes.
void populateInBackground(const void* begin, std::size_t size);

} // namespace HugePages

} // namespace qm
