#include "WorkGroup.h"

#include "ThreadPool.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace quelmark {

// The bodies started since the last wait: how many are running, and whether they may still begin.
struct WorkGroup::State {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    bool closed = false;
};

WorkGroup::WorkGroup() : state(std::make_shared<State>()) {}

WorkGroup::~WorkGroup() { wait(); }

bool WorkGroup::start(std::function<void()> body)
{
    std::shared_ptr<State> s = state;
    auto run = [s, body = std::move(body)] {
        {
            std::lock_guard lock(s->mutex);
            if (s->closed)
                return;  // the caller did this share itself and has gone on
            ++s->running;
        }
        struct Ended {
            State &s;
            ~Ended()
            {
                std::lock_guard lock(s.mutex);
                if (--s.running == 0)
                    s.ended.notify_all();
            }
        } ended{*s};
        body();
    };
    return StartOnWorkThread(std::move(run)).ok();
}

void WorkGroup::wait()
{
    {
        std::unique_lock lock(state->mutex);
        state->closed = true;
        state->ended.wait(lock, [this] { return state->running == 0; });
    }
    state = std::make_shared<State>();
}

void ParallelFor(qsizetype count, int threads, const std::function<void(qsizetype)> &work)
{
    std::atomic<qsizetype> next{0};
    std::mutex mutex;
    std::exception_ptr thrown;
    auto share = [&] {
        try {
            for (qsizetype i = next++; i < count; i = next++)
                work(i);
        } catch (...) {
            next = count;  // the others stop at their next call
            std::lock_guard lock(mutex);
            if (!thrown)
                thrown = std::current_exception();
        }
    };
    {
        WorkGroup helpers;
        for (qsizetype h = 1; h < qMin<qsizetype>(count, threads); ++h) {
            if (!helpers.start(share))
                break;  // no thread free: this one does the rest
        }
        share();
    }
    if (thrown)
        std::rethrow_exception(thrown);
}

}  // namespace quelmark
