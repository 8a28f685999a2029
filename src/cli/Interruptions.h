#pragma once

namespace quelmark::cli {

// Ctrl+C (SIGINT) and SIGTERM taken in hand, so that a run stopped by one ends with a line and
// tidies what it made: the signals are blocked in every thread from the start and waited for on
// the main thread, beside the run's end.
class Interruptions {
public:
    // Blocks SIGINT and SIGTERM in this thread and every thread started after it; call it before
    // any thread starts. Where the system cannot wait for them, they are left as they were (they
    // end the process at once).
    Interruptions();
    ~Interruptions();
    Interruptions(const Interruptions &) = delete;
    Interruptions &operator=(const Interruptions &) = delete;

    // From any thread: the run has ended, and waitForRunOrSignal returns 0.
    void runEnded();
    // The run's end (0) or the signal that came first (its number). Returns 0 at once when the
    // signals are not taken in hand.
    int waitForRunOrSignal();
    // Lets the signals act as they did before (for a run on this very thread).
    void release();

    // Ends the process by sig, as it would have ended untaken (a shell sees 130 for SIGINT).
    [[noreturn]] static void endBy(int sig);

private:
    int signalFd = -1;  // the signalfd, or -1
    int endedFd = -1;   // an eventfd the run's end writes
};

}  // namespace quelmark::cli
