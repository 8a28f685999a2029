#include "MemoryBudget.h"

#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <sys/resource.h>
#include <unistd.h>

namespace quelmark {
namespace {

constexpr qint64 MiB = qint64(1) << 20;

// What a run needs besides its pages under an address-space limit: the stacks of the most
// worker threads there may be (1024 of 512 KB), the allocator's arenas (see AllocatorTuning)
// and the program's own mappings (Qt, libcurl, ICU data).
constexpr qint64 besidesPages = 512 * MiB + 256 * MiB + 256 * MiB;

qint64 physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    qint64 bytes = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 4096 * MiB;
    // In a container the control group's limit is what the machine has.
    QFile limit(QStringLiteral("/sys/fs/cgroup/memory.max"));
    if (limit.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const qint64 max = limit.readAll().trimmed().toLongLong(&ok);
        if (ok && max > 0)
            bytes = std::min(bytes, max);
    }
    return bytes;
}

qint64 machineBudget()
{
    qint64 budget = physicalMemory() / 4;
    rlimit as{};
    if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        const qint64 limit = qint64(std::min<rlim_t>(as.rlim_cur, rlim_t(INT64_MAX)));
        // Three quarters of what the limit leaves the pages, and never less than an eighth of it.
        budget = std::min(budget, std::max(limit / 8, (limit - besidesPages) / 4 * 3));
    }
    return std::max(budget, 64 * MiB);
}

struct Budget {
    std::mutex mutex;
    std::condition_variable changed;
    qint64 total = 0;  // 0 until first used
    qint64 used = 0;
    qint64 peak = 0;
    int waits = 0;
    // Waiters are served in the order they came: tickets handed out and the one served next.
    quint64 nextTicket = 0;
    quint64 serving = 0;

    qint64 limit()
    {
        if (total == 0)
            total = machineBudget();
        return total;
    }
    // Whether growing a reservation from held to bytes fits now.
    bool fits(qint64 held, qint64 bytes)
    {
        const qint64 others = used - held;
        return others == 0 || others + bytes <= limit();
    }
    void take(qint64 &held, qint64 bytes)
    {
        used += bytes - held;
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
    if (b.nextTicket != b.serving || !b.fits(bytes, wanted))
        return false;
    b.take(bytes, wanted);
    return true;
}

void MemoryReservation::waitFor(qint64 wanted)
{
    release();
    Budget &b = budget();
    std::unique_lock lock(b.mutex);
    const quint64 ticket = b.nextTicket++;
    if (ticket != b.serving || !b.fits(0, wanted)) {
        ++b.waits;
        b.changed.wait(lock, [&] { return ticket == b.serving && b.fits(0, wanted); });
    }
    b.take(bytes, wanted);
    ++b.serving;
    lock.unlock();
    b.changed.notify_all();  // the next waiter may fit too
}

void MemoryReservation::forceGrowTo(qint64 wanted)
{
    if (wanted <= bytes)
        return;
    Budget &b = budget();
    std::lock_guard lock(b.mutex);
    b.take(bytes, wanted);
}

void MemoryReservation::release()
{
    if (bytes == 0)
        return;
    Budget &b = budget();
    {
        std::lock_guard lock(b.mutex);
        b.used -= bytes;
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
