#pragma once

namespace quelmark {

// Sets the allocator up for a process in which many threads each handle a page of some 100 KB:
// such blocks stay in the threads' heaps instead of being mapped and unmapped one by one, since
// every unmapping stops all threads of the process for a moment. Call once, early, in main.
void TuneAllocatorForManyThreads();

}  // namespace quelmark
