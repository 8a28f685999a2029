#pragma once

#include "WorkGroup.h"

#include <QtGlobal>

#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace quelmark {

// Makes items 0 … count-1 on several threads and hands them out in order, at most a few ahead of
// the one taken last, so that what waits in memory does not grow with count. Parsing pages is
// what a book's time goes to, and each page is parsed apart from the others. The threads are work
// threads (WorkGroup); while none works (the system gave none), take makes the item itself.
template <typename Item>
class ChapterQueue {
public:
    ChapterQueue(qsizetype count, std::function<Item(qsizetype)> make) : count(count), make(std::move(make))
    {
        const unsigned threads = qBound(1u, std::thread::hardware_concurrency(), 8u);
        ahead = qsizetype(threads) * 2;
        for (unsigned t = 0; t < threads && qsizetype(t) < count; ++t) {
            if (!workers.start([this] { work(); }))
                break;
        }
    }
    ~ChapterQueue()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        workers.wait();
    }
    ChapterQueue(const ChapterQueue &) = delete;
    ChapterQueue &operator=(const ChapterQueue &) = delete;

    // Item k, once made; k runs 0, 1, 2 … in order. What make threw on a thread is thrown here.
    Item take(qsizetype k)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done.count(k) != 0 || thrown || (working == 0 && next == k); });
        if (thrown)
            std::rethrow_exception(thrown);
        if (done.count(k) == 0) {
            next = k + 1;
            taken = k + 1;
            lock.unlock();
            changed.notify_all();
            return make(k);
        }
        Item item = std::move(done[k]);
        done.erase(k);
        taken = k + 1;
        lock.unlock();
        changed.notify_all();
        return item;
    }

private:
    void work()
    {
        {
            std::lock_guard lock(mutex);
            ++working;
        }
        try {
            for (;;) {
                qsizetype k;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stopping || next >= count || next < taken + ahead; });
                    if (stopping || next >= count)
                        break;
                    k = next++;
                }
                Item item = make(k);
                {
                    std::lock_guard lock(mutex);
                    done.emplace(k, std::move(item));
                }
                changed.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            thrown = std::current_exception();
        }
        {
            std::lock_guard lock(mutex);
            --working;
        }
        changed.notify_all();
    }

    const qsizetype count;
    const std::function<Item(qsizetype)> make;
    qsizetype ahead = 2;
    std::mutex mutex;
    std::condition_variable changed;
    qsizetype next = 0, taken = 0;
    bool stopping = false;
    std::map<qsizetype, Item> done;
    int working = 0;            // threads in work()
    std::exception_ptr thrown;  // what make threw on a thread
    WorkGroup workers;
};

}  // namespace quelmark
