#pragma once

#include <QtGlobal>

namespace quelmark {

// One process-wide budget for the bytes that article pages in flight hold (their body, and the
// page made from it until it is saved) and the pictures being fetched for them, so that a
// thousand workers with large pages or pictures wait for memory in turn instead of taking more
// than the machine has.
//
// The budget is chosen once, from the machine (MemoryBudgetFor: the physical memory, the
// control group's limit, RLIMIT_AS). A page larger than the whole budget still goes through,
// alone; a picture, when no other picture is held.

// What a reservation holds. Pictures wait in a queue of their own, for other pictures only: the
// article a picture belongs to holds its page's share meanwhile, so a picture that waited for
// pages could wait for its own article.
enum class MemoryUse {
    Page,
    Picture,
};

class MemoryReservation {
public:
    explicit MemoryReservation(MemoryUse use = MemoryUse::Page) : use(use) {}
    ~MemoryReservation() { release(); }
    MemoryReservation(const MemoryReservation &) = delete;
    MemoryReservation &operator=(const MemoryReservation &) = delete;

    // Grows this reservation to bytes when the budget has room for it now (or nothing else is
    // held: a page larger than the budget goes alone), and when nobody waits before it. Never
    // waits. True when the reservation holds at least bytes.
    bool tryGrowTo(qint64 bytes);

    // Lets go of what this reservation holds, then waits until the budget has room for bytes
    // (or nothing else is held; for a picture, no other picture), in the order the waiters of
    // its use came. A holder never waits, so
    // the waiting ends: every holder saves or fails its page and releases.
    void waitFor(qint64 bytes);

    // Grows this reservation to bytes at once, past the budget if need be: for a page already
    // held whose making needs more than its estimate (waiting while holding could leave two
    // holders each waiting for the other).
    void forceGrowTo(qint64 bytes);

    // Lets go of what this reservation holds above bytes (for a page made smaller than it was
    // while being made), so that those who wait may go on.
    void shrinkTo(qint64 bytes);

    void release();
    qint64 held() const { return bytes; }

private:
    MemoryUse use;
    qint64 bytes = 0;
};

// The budget's figures, as a status line or a report would show them: the budget in bytes, the
// most bytes held at once so far, and how many times a worker waited. Kept here, not in a test:
// they cost a comparison and a count under a lock already held, and only the budget sees a peak
// (a reader that polls misses it). The program shows none of them yet; the tests and the
// benchmark read them.
qint64 MemoryBudgetBytes();
qint64 PeakReservedBytes();
int MemoryWaits();

// Starts the peak afresh from what is held now, for a figure of one piece of work.
void ResetPeakReservedBytes();

// Test seam: sets the budget (0: back to the machine's), returns the one it replaces.
qint64 SetMemoryBudgetForTesting(qint64 bytes);

}  // namespace quelmark
