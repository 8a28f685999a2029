#pragma once

#include <QtGlobal>

namespace quelmark {

// One process-wide budget for the bytes that article pages in flight hold (their body, and the
// page made from it until it is saved), so that a thousand workers with large pages wait for
// memory in turn instead of taking more than the machine has.
//
// The budget is chosen once, from the machine: a quarter of the physical memory (or of the
// control group's limit, when lower), and, under an address-space limit (RLIMIT_AS), what that
// limit leaves once the threads' stacks, the allocator's arenas and the program itself are
// counted, at most. A page larger than the whole budget still goes through, alone.
class MemoryReservation {
public:
    MemoryReservation() = default;
    ~MemoryReservation() { release(); }
    MemoryReservation(const MemoryReservation &) = delete;
    MemoryReservation &operator=(const MemoryReservation &) = delete;

    // Grows this reservation to bytes when the budget has room for it now (or nothing else is
    // held: a page larger than the budget goes alone), and when nobody waits before it. Never
    // waits. True when the reservation holds at least bytes.
    bool tryGrowTo(qint64 bytes);

    // Lets go of what this reservation holds, then waits until the budget has room for bytes
    // (or nothing else is held), in the order the waiters came. A holder never waits, so
    // the waiting ends: every holder saves or fails its page and releases.
    void waitFor(qint64 bytes);

    // Grows this reservation to bytes at once, past the budget if need be: for a page already
    // held whose making needs more than its estimate (waiting while holding could leave two
    // holders each waiting for the other).
    void forceGrowTo(qint64 bytes);

    void release();
    qint64 held() const { return bytes; }

private:
    qint64 bytes = 0;
};

// Seams for the tests and the benchmark (the program reads none of them): the budget in bytes,
// the most bytes held at once so far, and how many times a worker waited.
qint64 MemoryBudgetBytes();
qint64 PeakReservedBytes();
int MemoryWaits();

// Test seam: sets the budget (0: back to the machine's), returns the one it replaces.
qint64 SetMemoryBudgetForTesting(qint64 bytes);

}  // namespace quelmark
