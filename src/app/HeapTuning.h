#pragma once

namespace qm {

// Tells the C allocator how this program uses memory, before anything large
// is allocated. A start-up over tens of thousands of stored messages builds
// hundreds of megabytes of small objects and frees much of it again; with the
// allocator's defaults every step of that growth is a system call and every
// new 4 KiB page a fault, which on some virtual machines costs more than the
// work itself. The heap is therefore reserved in one step on huge pages where
// the system offers them on request, grows in large steps, and keeps what it
// grew. Does nothing where the C library is not glibc.
namespace HeapTuning {

void apply();
// Gives every free page of every arena back to the system; takes each arena's
// lock while it walks it, so it runs off the main thread while it is idle.
void releaseFreePages();

} // namespace HeapTuning

} // namespace qm
