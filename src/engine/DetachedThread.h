#pragma once

#include <cstddef>
#include <functional>

namespace quelmark {

enum class ThreadPriority {
    Normal,
    Highest,  // one step above normal: the run thread, so the walk keeps ahead of the workers
};

// Whether a body waits for bodies started after it, as a run waits for its workers.
enum class BodyWaits {
    ForNothing,
    ForLaterBodies,
};

// Runs body on a thread of its own that nobody joins: at once on a thread that has just finished
// a body and waits for another, or else on a new one; when 1024 threads are busy, on the next
// that finishes. When the system refuses a new thread, the next thread to finish takes it. A
// thread whose body waits for later bodies is never counted on to finish: when no other thread
// would take the body, false (body has then not run and the caller must do it).
bool StartDetachedThread(std::function<void()> body, ThreadPriority priority, std::size_t stackBytes,
                         BodyWaits waits = BodyWaits::ForNothing);

// Stack size for the engine's threads: the work needs little, and a blog with thousands of new
// articles has thousands of threads at once.
std::size_t WorkerStackBytes();

// Sets the allocator up for a process in which many threads each handle a page of some 100 KB:
// such blocks stay in the threads' heaps instead of being mapped and unmapped one by one, since
// every unmapping stops all threads of the process for a moment. Call once, early, in main.
void TuneAllocatorForManyThreads();

// Test seams: refuse every new system thread beyond this many (negative: no limit), as a
// system out of threads does; and how long a finished thread waits for another body.
void SetThreadLimitForTesting(int maxThreads);
void SetIdleTimeForTesting(int milliseconds);

// How many bodies started here are running now, and the most that ran at once; and the most
// system threads that existed at once for them.
int RunningThreads();
// Returns once no body started here is running (a run's last workers may still be logging).
void WaitUntilNoneRunning();
int PeakRunningThreads();
int PeakSystemThreads();
int SystemThreads();

} // namespace quelmark
