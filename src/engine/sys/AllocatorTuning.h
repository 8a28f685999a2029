#pragma once

namespace quelmark {

// Sets the allocator up for a process in which many threads each handle a page of some 100 KB:
// such blocks stay in the threads' heaps instead of being mapped and unmapped one by one, since
// every unmapping stops all threads of the process for a moment. Call once, early, in main.
void TuneAllocatorForManyThreads();

// Gives the system back the memory the allocator holds free, in every thread's heap: call where
// the many threads' work is over and the rest runs on one thread, which would never reuse it.
void ReturnFreeMemory();

}  // namespace quelmark
