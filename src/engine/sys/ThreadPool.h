#pragma once

#include "Result.h"

#include <functional>

namespace quelmark {

// The engine's threads, every one the program starts: one pool for the run threads and the
// article workers, beside a few disk threads and the work threads. A body of the first pool never
// waits for a thread: it goes to an idle one at once, or to a new one, up to a bound of 100
// system threads; past the bound it waits for the next thread to finish (a body of the highest
// priority before the others). Threads that finish a body wait a while for another before they
// end. When the system refuses a thread and no thread will take the body, the caller is told,
// and does the work on its own thread.

enum class ThreadPriority {
    Normal,
    Highest,  // one step above normal: the run thread, so the walk keeps ahead of the workers
};

// Whether a body waits for bodies started after it, as a run waits for its workers.
enum class BodyWaits {
    ForNothing,
    ForBodiesItStarts,
};

// Runs body on a pool thread that nobody joins. When the system refuses a new thread, the next
// thread to finish takes it. A thread whose body waits for bodies it starts is never counted on
// to finish: when no other thread would take the body, it fails with the reason, and body has
// not run (the caller decides whether to run it itself).
Status StartOnThreadPool(std::function<void()> body, ThreadPriority priority, BodyWaits waits = BodyWaits::ForNothing);

// Runs body on one of a few threads that open no connection (the disk work of a fetched page),
// so that the caller's thread and its connection are free at once. Fails with the reason when as
// many bodies wait for those threads as they may (or the system refuses a thread and none
// exists): body has then not run and the caller must do it. Its bodies count in RunningThreads
// (not in SystemThreads, which are the threads that keep connections).
Status StartOnDiskThread(std::function<void()> body);

// Runs body on one of the work threads, which open no connection: work a caller shares out
// beside its own (see WorkGroup, the one way the engine does that). Never waits for a thread:
// fails with the reason when none is free now (the system refuses one, or as many work as may),
// body has then not run, and the caller does the work itself. Its bodies count in
// RunningThreads.
Status StartOnWorkThread(std::function<void()> body);

// Whether a body waits for a thread of the pool that keeps connections: one that finishes its
// body now would have the next waiting.
bool BodiesWaitForThread();

// Test seams: refuse every new system thread beyond this many (negative: no limit), as a
// system out of threads does; and how long a finished thread waits for another body (5 s
// unless set). Each returns the value it replaces.
int SetThreadLimitForTesting(int maxThreads);
int SetIdleTimeForTesting(int milliseconds);

// How many bodies started here are running now (or are waiting for a thread).
int RunningThreads();

// The pool's figures, as a status line or a report would show them: the most bodies that ran at
// once; how many system threads exist for them, and the most that did at once. Kept here, not in
// a test: they cost one comparison as a body or a thread starts, and only the pool can see a
// peak (a reader that polls misses it). The program shows none of them yet; the tests and the
// benchmark read them.
int PeakRunningThreads();
int SystemThreads();
int PeakSystemThreads();

// Returns once no body started here is running (a run's last workers may still be logging).
void WaitUntilNoneRunning();

}  // namespace quelmark
