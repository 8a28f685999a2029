#include "ThreadPool.h"

#include "DescriptorRoom.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quelmark {
namespace {

std::atomic<int> threadLimit{-1}, idleMilliseconds{5'000};

// At most this many system threads for bodies (fewer under a low descriptor limit). Each keeps
// its own connections to the service, so this is also how many connections a backup opens: a
// hundred keep the service busy on a network of some tens of milliseconds, for a blog of any
// size, and a list page naming a hundred thousand articles cannot take the machine's memory.
// Beyond the bound a body waits for the next thread that finishes; each new article still has
// a worker the moment its address is read, and only the start of its work may wait.
constexpr int maxSystemThreads = 100;

// The disk threads open no connection: a connection's thread hands them its page and is free
// for its next request. Past 64 queued pages the fetching thread writes its own (few in memory).
constexpr int maxDiskThreads = 8, maxDiskQueue = 64;

// The work threads open no connection either: the reader copies' work beside the thread that
// asked for it (a parallel for, an ordered queue, see WorkGroup), which does the work itself when
// none is free. As many as the most that work at once (the syncs of a batch of files).
constexpr int maxWorkThreads = 32;

// The work needs little stack, and a blog with thousands of new articles has a thousand threads.
constexpr std::size_t stackBytes =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::size_t(8) << 20;  // sanitizers need far deeper stacks
#else
    std::size_t(512) << 10;
#endif

std::atomic<int> running{0}, peak{0};

struct Job {
    std::function<void()> body;
    ThreadPriority priority;
    BodyWaits waits;
};

// Threads that finished their body wait a while for another before they end. Starting a thread
// costs more than the work it is there to wait on (a stack to map, an allocator arena, and
// contention with every other thread doing the same), and a run starts its workers in bursts of
// a list page's worth; a waiting thread takes the next body at once.
struct Pool {
    Pool(int maxThreads, int maxQueue, bool queues = true) : maxThreads(maxThreads), maxQueue(maxQueue), queues(queues)
    {
    }
    const int maxThreads;
    const int maxQueue;
    // Whether a body waits for a thread to finish when none is free for it now; if not, the
    // caller is told at once and does the work itself.
    const bool queues;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    int idle = 0;
    int threads = 0;
    int waiting = 0;  // threads whose body waits for later bodies (a run for its workers)
    int peakThreads = 0;

    // Signalled when the last running body (of either pool) ends.
    std::mutex endMutex;
    std::condition_variable noneRunning;

    // Whether a body queued now is sure to be taken: by an idle thread, or by one whose body
    // ends without waiting for any other. A run waiting for its workers takes nothing.
    bool queuedBodyIsSureToRun() const { return idle > int(queue.size()) || threads - waiting > 0; }
    int unclaimed() const { return int(queue.size()) - idle; }  // bodies no idle thread is woken for
};

struct Start {  // a new thread's pool and first body
    Pool *pool;
    Job job;
};

enum class PoolKind { Fetching, Disk, Work };

// The pool of the threads that fetch, the disk threads' or the work threads'. Never destroyed:
// idle threads may still be waiting on them while the process exits.
Pool &pool(PoolKind kind = PoolKind::Fetching)
{
    static Pool *fetching = new Pool(ConnectionThreadsWithinDescriptors(maxSystemThreads), 1 << 30);
    static Pool *writing = new Pool(maxDiskThreads, maxDiskQueue);
    static Pool *working = new Pool(maxWorkThreads, maxWorkThreads, false);
    return kind == PoolKind::Disk ? *writing : kind == PoolKind::Work ? *working : *fetching;
}

void notePeak(std::atomic<int> &value, int now)
{
    int seen = value.load();
    while (now > seen && !value.compare_exchange_weak(seen, now)) {}
}

void bodyStarted() { notePeak(peak, running.fetch_add(1) + 1); }

void bodyEnded()
{
    if (running.fetch_sub(1) == 1) {
        Pool &p = pool();
        std::lock_guard lock(p.endMutex);
        p.noneRunning.notify_all();
    }
}

void runJob(Job &job)
{
    // Linux gives ordinary threads no priority of their own; the nice value is the nearest
    // thing. Without the right to lower it the run thread simply runs at normal priority.
    setpriority(PRIO_PROCESS, id_t(::gettid()), job.priority == ThreadPriority::Highest ? -1 : 0);
    // A body reports its own failures; nothing may escape a thread nobody joins. Should one
    // escape all the same, it is said, not swallowed.
    try {
        job.body();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quelmark: 后台线程的工作因异常中止（%s）\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "quelmark: 后台线程的工作因未知异常中止\n");
    }
    job.body = nullptr;  // what the body held is released before its end is counted
    bodyEnded();
}

void *threadMain(void *arg)
{
    Start *start = static_cast<Start *>(arg);
    Pool &p = *start->pool;
    Job job = std::move(start->job);
    delete start;
    for (;;) {
        const bool waits = job.waits == BodyWaits::ForBodiesItStarts;
        runJob(job);
        std::unique_lock lock(p.mutex);
        if (waits)
            --p.waiting;
        ++p.idle;
        p.wake.wait_for(lock, std::chrono::milliseconds(idleMilliseconds.load()), [&] { return !p.queue.empty(); });
        --p.idle;
        if (p.queue.empty()) {
            --p.threads;
            return nullptr;
        }
        job = std::move(p.queue.front());
        p.queue.pop_front();
        if (job.waits == BodyWaits::ForBodiesItStarts)
            ++p.waiting;
    }
}

Status startOn(Pool &p, std::function<void()> body, ThreadPriority priority, BodyWaits waits)
{
    const Failure refused{QStringLiteral("系统无法启动新的线程")};
    std::unique_lock lock(p.mutex);
    if (int(p.queue.size()) >= p.maxQueue)
        return Failure{QStringLiteral("已有 %1 件工作在等待线程").arg(p.maxQueue)};
    auto enqueue = [&] {
        // A run thread's work (the next list pages) goes before the workers that wait: the
        // walk must not stand behind the articles it has already found.
        if (priority == ThreadPriority::Highest)
            p.queue.push_front({std::move(body), priority, waits});
        else
            p.queue.push_back({std::move(body), priority, waits});
        bodyStarted();
        lock.unlock();
        p.wake.notify_one();  // after unlocking, so the woken thread does not wait for the lock
        return Status();
    };
    // An idle thread takes the body at once; at the bound, the next thread to finish does.
    if (p.idle > int(p.queue.size()))
        return enqueue();
    if (p.threads >= p.maxThreads)
        return p.queues && p.queuedBodyIsSureToRun() ? enqueue() : refused;

    const int limit = threadLimit.load();
    if (limit < 0 || p.threads < limit) {
        ++p.threads;
        if (waits == BodyWaits::ForBodiesItStarts)
            ++p.waiting;
        p.peakThreads = std::max(p.peakThreads, p.threads);
        lock.unlock();
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_attr_setstacksize(&attr, stackBytes);
        bodyStarted();
        auto *start = new Start{&p, Job{std::move(body), priority, waits}};
        pthread_t thread;
        const bool created = pthread_create(&thread, &attr, threadMain, start) == 0;
        pthread_attr_destroy(&attr);
        if (created)
            return {};
        body = std::move(start->job.body);
        delete start;
        bodyEnded();
        lock.lock();
        --p.threads;
        if (waits == BodyWaits::ForBodiesItStarts)
            --p.waiting;
    }
    // The system refused a thread: a thread that exists takes the body when it is free. When
    // none will (there is none, or each is a run waiting for its workers, the caller's own run
    // among them), or the body is not to wait, the caller is told so.
    return p.queues && p.queuedBodyIsSureToRun() ? enqueue() : refused;
}

}  // namespace

Status StartOnThreadPool(std::function<void()> body, ThreadPriority priority, BodyWaits waits)
{
    return startOn(pool(), std::move(body), priority, waits);
}

Status StartOnDiskThread(std::function<void()> body)
{
    return startOn(pool(PoolKind::Disk), std::move(body), ThreadPriority::Normal, BodyWaits::ForNothing);
}

Status StartOnWorkThread(std::function<void()> body)
{
    return startOn(pool(PoolKind::Work), std::move(body), ThreadPriority::Normal, BodyWaits::ForNothing);
}

int SetThreadLimitForTesting(int maxThreads) { return threadLimit.exchange(maxThreads); }
int SetIdleTimeForTesting(int milliseconds) { return idleMilliseconds.exchange(milliseconds); }

int RunningThreads() { return running.load(); }
int PeakRunningThreads() { return peak.load(); }

namespace {
// One figure of the pool, read under its lock.
template <typename Figure>
int poolFigure(Figure figure)
{
    Pool &p = pool();
    std::lock_guard lock(p.mutex);
    return std::invoke(figure, p);
}

}  // namespace

bool BodiesWaitForThread() { return poolFigure(&Pool::unclaimed) > 0; }
int SystemThreads() { return poolFigure(&Pool::threads); }
int PeakSystemThreads() { return poolFigure(&Pool::peakThreads); }

void WaitUntilNoneRunning()
{
    Pool &p = pool();
    std::unique_lock lock(p.endMutex);
    p.noneRunning.wait(lock, [] { return running.load() == 0; });
}

}  // namespace quelmark
