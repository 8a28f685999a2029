#pragma once

#include "TDownContent.h"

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

} // namespace quelmark::test
