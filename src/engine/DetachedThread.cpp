#include "DetachedThread.h"

#include <atomic>
#include <memory>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quelmark {
namespace {

std::atomic<int> threadLimit{-1};
std::atomic<int> running{0};
std::atomic<int> peak{0};

struct Start {
    std::function<void()> body;
    ThreadPriority priority;
};

void notePeak(int now)
{
    int seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

void *threadMain(void *arg)
{
    std::unique_ptr<Start> start(static_cast<Start *>(arg));
    if (start->priority == ThreadPriority::Highest) {
        // Linux has no per-thread priority for ordinary threads; a lower nice value is the
        // nearest thing. Without the right to lower it the thread simply runs at normal priority.
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), -1);
    }
    try {
        start->body();
    } catch (...) {
        // A body reports its own failures; nothing may escape a thread nobody joins.
    }
    start.reset();
    running.fetch_sub(1);
    return nullptr;
}

} // namespace

bool StartDetachedThread(std::function<void()> body, ThreadPriority priority, std::size_t stackBytes)
{
    const int now = running.fetch_add(1) + 1;
    const int limit = threadLimit.load();
    if (limit >= 0 && now > limit) {
        running.fetch_sub(1);
        return false;
    }
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        running.fetch_sub(1);
        return false;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackBytes > 0)
        pthread_attr_setstacksize(&attr, stackBytes);
    auto *start = new Start{std::move(body), priority};
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, threadMain, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        running.fetch_sub(1);
        return false;
    }
    notePeak(now);
    return true;
}

std::size_t WorkerStackBytes()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return std::size_t(8) << 20;  // sanitizers need far deeper stacks
#else
    return std::size_t(512) << 10;
#endif
}

void SetThreadLimitForTesting(int maxRunning) { threadLimit.store(maxRunning); }
int RunningThreads() { return running.load(); }
int PeakRunningThreads() { return peak.load(); }

} // namespace quelmark
