#pragma once

#include <cstddef>
#include <functional>

namespace quelmark {

enum class ThreadPriority {
    Normal,
    Highest,  // one step above normal: the run thread, so the walk keeps ahead of the workers
};

// Runs body on a thread of its own that nobody joins, at once: on a thread that has just finished
// a body and waits for another, or else on a new one. False when the system refuses another
// thread (body has then not run).
bool StartDetachedThread(std::function<void()> body, ThreadPriority priority, std::size_t stackBytes);

// Stack size for the engine's threads: the work needs little, and a blog with thousands of new
// articles has thousands of threads at once.
std::size_t WorkerStackBytes();

// Sets the allocator up for a process in which many threads each handle a page of some 100 KB:
// such blocks stay in the threads' heaps instead of being mapped and unmapped one by one, since
// every unmapping stops all threads of the process for a moment. Call once, early, in main.
void TuneAllocatorForManyThreads();

// Test seam: refuse every thread beyond this many running at once (negative: no limit).
void SetThreadLimitForTesting(int maxRunning);

// How many bodies started here are running now, and the most that ran at once; and the most
// system threads that existed at once for them.
int RunningThreads();
int PeakRunningThreads();
int PeakSystemThreads();

} // namespace quelmark
