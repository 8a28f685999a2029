#include "ListReadAhead.h"

#include "ListScraper.h"
#include "PageFetcher.h"
#include "ThreadPool.h"
#include "TurnedAwayPage.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace quelmark {

struct ListReadAhead::Slot {
    std::mutex mutex;
    std::condition_variable arrived;
    bool done = false;
    Page page;
    // Set when the walk has ended without taking the page.
    std::atomic<bool> abandoned{false};

    void fetch(const QString &address, FetchLimits limits)
    {
        limits.abandoned = &abandoned;
        Page p;
        // The addresses and the count are all the walk needs of the page.
        const ServiceText fetched = FetchServiceText(address, limits);
        if (const Result<QString> &text = fetched.text) {
            p.list = ArticleAddresses(*text);
            p.shownPages = ShownPageCount(*text);
        } else {
            p.fetched = Failure{text.error()};
        }
        p.turnedAway = TurnedAwayFrom(fetched, !p.list.isEmpty());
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
        return std::move(page);
    }
};

ListReadAhead::ListReadAhead(std::function<QString(int n)> pageAddress, FetchLimits limits)
    : pageAddress(std::move(pageAddress))
    , limits(std::move(limits))
{
}

ListReadAhead::~ListReadAhead()
{
    for (auto &[n, slot] : requested)
        slot->abandoned.store(true);
}

void ListReadAhead::request(int n)
{
    if (requested.count(n) || n == deferred)
        return;
    // The page right after the one taken last, while no other is on its way, is left for take():
    // the walk's own connection is kept open and idle (its first would cost a handshake on a
    // new one), and the walk has nothing else to wait for.
    if (n == lastTaken + 1 && requested.empty() && deferred == 0) {
        deferred = n;
        return;
    }
    auto slot = std::make_shared<Slot>();
    requested.emplace(n, slot);
    const QString address = pageAddress(n);
    // On a thread of the pool, whose kept connections serve the next request to the service.
    // When the system has no thread to give, the page is fetched here instead. The body holds
    // the slot, so that a walk which has ended and gone leaves it nothing to reach.
    auto body = [slot, address, l = limits] {
        if (!slot->abandoned.load())
            slot->fetch(address, l);
    };
    if (!StartOnThreadPool(body, ThreadPriority::Highest))
        slot->fetch(address, limits);
}

ListReadAhead::Page ListReadAhead::take(int n)
{
    lastTaken = n;
    if (n == deferred)
        deferred = 0;
    std::shared_ptr<Slot> slot;
    if (const auto at = requested.find(n); at != requested.end()) {
        slot = at->second;
        requested.erase(at);
    } else {
        slot = std::make_shared<Slot>();
        slot->fetch(pageAddress(n), limits);
    }
    return slot->wait();
}

}  // namespace quelmark
