#include "ListReadAhead.h"

#include "ListFetch.h"
#include "ThreadPool.h"

#include <condition_variable>
#include <mutex>

namespace quelmark {

struct ListReadAhead::Slot {
    std::mutex mutex;
    std::condition_variable arrived;
    bool done = false;
    Page page;

    void fetch(const QString &address, const FetchLimits &limits)
    {
        Page p;
        p.list = GetURLS(address, limits, &p.fetched);
        p.fetched.body.clear();  // the addresses are all the walk needs of it
        {
            std::lock_guard lock(mutex);
            page = std::move(p);
            done = true;
        }
        arrived.notify_all();
    }

    Page wait()
    {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return done; });
        return page;
    }
};

ListReadAhead::ListReadAhead(QString stem, FetchLimits limits) : stem(std::move(stem)), limits(std::move(limits)) {}

ListReadAhead::~ListReadAhead()
{
    for (auto &[n, slot] : requested)
        slot->wait();
}

void ListReadAhead::request(int n)
{
    if (requested.count(n))
        return;
    auto slot = std::make_shared<Slot>();
    requested.emplace(n, slot);
    const QString address = ListPageAddress(stem, n);
    // On a thread of the pool, whose kept connections serve the next request to the service.
    // When the system has no thread to give, the page is fetched here instead.
    if (!StartOnThreadPool([slot, address, l = limits] { slot->fetch(address, l); }, ThreadPriority::Highest))
        slot->fetch(address, limits);
}

ListReadAhead::Page ListReadAhead::take(int n)
{
    if (!requested.count(n)) {
        auto slot = std::make_shared<Slot>();
        requested.emplace(n, slot);
        slot->fetch(ListPageAddress(stem, n), limits);
    }
    return requested.at(n)->wait();
}

}  // namespace quelmark
