#include "MemoryBudget.h"

#include "MemoryLimits.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace quelmark {
namespace {

qint64 machineBudget() { return MemoryBudgetFor(ReadMemoryLimits()); }

struct Budget {
    std::mutex mutex;
    std::condition_variable changed;
    qint64 total = 0;  // 0 until first used
    qint64 used = 0;
    qint64 picturesUsed = 0;
    qint64 peak = 0;
    int waits = 0;
    // Waiters of each use are served in the order they came: tickets handed out and the one
    // served next, one queue for pages and one for pictures.
    quint64 nextTicket[2] = {0, 0};
    quint64 serving[2] = {0, 0};

    qint64 limit()
    {
        if (total == 0)
            total = machineBudget();
        return total;
    }
    static int queue(MemoryUse use) { return use == MemoryUse::Page ? 0 : 1; }
    // Whether growing a reservation from held to bytes fits now. A page goes alone when nothing
    // else is held; a picture when no other picture is held, whatever the pages hold: the
    // article whose picture it is holds its page until the picture is done.
    bool fits(MemoryUse use, qint64 held, qint64 bytes)
    {
        const qint64 others = used - held;
        const qint64 alone = use == MemoryUse::Page ? others : picturesUsed - held;
        return alone == 0 || others + bytes <= limit();
    }
    void take(MemoryUse use, qint64 &held, qint64 bytes)
    {
        used += bytes - held;
        if (use == MemoryUse::Picture)
            picturesUsed += bytes - held;
        held = bytes;
        peak = std::max(peak, used);
    }
};

// Never destroyed: workers may still release while the process exits.
Budget &budget()
{
    static Budget *b = new Budget;
    return *b;
}

}  // namespace

bool MemoryReservation::tryGrowTo(qint64 wanted)
{
    if (wanted <= bytes)
        return true;
    Budget &b = budget();
    std::lock_guard lock(b.mutex);
    const int q = Budget::queue(use);
    if (b.nextTicket[q] != b.serving[q] || !b.fits(use, bytes, wanted))
        return false;
    b.take(use, bytes, wanted);
    return true;
}

void MemoryReservation::waitFor(qint64 wanted)
{
    release();
    Budget &b = budget();
    std::unique_lock lock(b.mutex);
    const int q = Budget::queue(use);
    const quint64 ticket = b.nextTicket[q]++;
    if (ticket != b.serving[q] || !b.fits(use, 0, wanted)) {
        ++b.waits;
        b.changed.wait(lock, [&] { return ticket == b.serving[q] && b.fits(use, 0, wanted); });
    }
    b.take(use, bytes, wanted);
    ++b.serving[q];
    lock.unlock();
    b.changed.notify_all();  // the next waiter may fit too
}

void MemoryReservation::forceGrowTo(qint64 wanted)
{
    if (wanted <= bytes)
        return;
    Budget &b = budget();
    std::lock_guard lock(b.mutex);
    b.take(use, bytes, wanted);
}

void MemoryReservation::shrinkTo(qint64 wanted)
{
    if (wanted >= bytes)
        return;
    if (wanted <= 0) {
        release();
        return;
    }
    Budget &b = budget();
    {
        std::lock_guard lock(b.mutex);
        b.take(use, bytes, wanted);
    }
    b.changed.notify_all();
}

void MemoryReservation::release()
{
    if (bytes == 0)
        return;
    Budget &b = budget();
    {
        std::lock_guard lock(b.mutex);
        b.used -= bytes;
        if (use == MemoryUse::Picture)
            b.picturesUsed -= bytes;
        bytes = 0;
    }
    b.changed.notify_all();
}

namespace {

// One figure of the budget, read under its lock.
template <typename Read>
auto figure(Read read)
{
    Budget &b = budget();
    std::lock_guard lock(b.mutex);
    return read(b);
}

}  // namespace

qint64 MemoryBudgetBytes()
{
    return figure([](Budget &b) { return b.limit(); });
}
qint64 PeakReservedBytes()
{
    return figure([](const Budget &b) { return b.peak; });
}
int MemoryWaits()
{
    return figure([](const Budget &b) { return b.waits; });
}

void ResetPeakReservedBytes()
{
    figure([](Budget &b) {
        b.peak = b.used;
        return 0;
    });
}

qint64 SetMemoryBudgetForTesting(qint64 bytes)
{
    Budget &b = budget();
    qint64 old;
    {
        std::lock_guard lock(b.mutex);
        old = b.limit();
        b.total = bytes > 0 ? bytes : machineBudget();
    }
    b.changed.notify_all();
    return old;
}

}  // namespace quelmark
