#pragma once

#include "TDownContent.h"
#include "ThreadPool.h"

namespace quelmark::test {

// Sets the workers' fault seam for the length of a scope and clears it at the end, whatever
// happens in between (a failing check returns early).
class WorkerFaultScope {
public:
    explicit WorkerFaultScope(WorkerFault fault) { SetWorkerFaultForTesting(fault); }
    ~WorkerFaultScope() { SetWorkerFaultForTesting(nullptr); }
    WorkerFaultScope(const WorkerFaultScope &) = delete;
    WorkerFaultScope &operator=(const WorkerFaultScope &) = delete;
};

// Refuses system threads beyond maxThreads for the length of a scope, as a system out of
// threads does, and puts the limit back at the end.
class ThreadLimitScope {
public:
    explicit ThreadLimitScope(int maxThreads) : previous(SetThreadLimitForTesting(maxThreads)) {}
    ~ThreadLimitScope() { SetThreadLimitForTesting(previous); }
    ThreadLimitScope(const ThreadLimitScope &) = delete;
    ThreadLimitScope &operator=(const ThreadLimitScope &) = delete;

private:
    int previous;
};

// How long a pool thread waits for another body, for the length of a scope.
class IdleTimeScope {
public:
    explicit IdleTimeScope(int milliseconds) : previous(SetIdleTimeForTesting(milliseconds)) {}
    ~IdleTimeScope() { SetIdleTimeForTesting(previous); }
    IdleTimeScope(const IdleTimeScope &) = delete;
    IdleTimeScope &operator=(const IdleTimeScope &) = delete;

private:
    int previous;
};

}  // namespace quelmark::test
