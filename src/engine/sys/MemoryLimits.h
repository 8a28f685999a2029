#pragma once

#include <QString>
#include <QtGlobal>

namespace quelmark {

// What the machine lets this process have, as the memory budget sees it. Zero: no such limit.
struct MemoryLimits {
    qint64 physical = 0;      // the machine's memory
    qint64 controlGroup = 0;  // the lowest memory limit of the process's control group and those above it
    qint64 addressSpace = 0;  // RLIMIT_AS (ulimit -v, prlimit --as)
};

// Reads the limits: the physical memory, RLIMIT_AS, and the memory limit of the control groups
// the process is in (cgroupFile, as /proc/self/cgroup lists them), under the control group file
// system mounted at cgroupRoot: cgroup v2's memory.max (also where v2 is mounted at "unified",
// beside v1) and cgroup v1's memory/…/memory.limit_in_bytes, for the process's group and every
// one above it. A limit that is "max", or larger than the machine, is none.
MemoryLimits ReadMemoryLimits(const QString &cgroupRoot = QStringLiteral("/sys/fs/cgroup"),
                              const QString &cgroupFile = QStringLiteral("/proc/self/cgroup"));

// The bytes article pages and pictures in flight may hold under those limits: a quarter of the
// memory (the physical, or the control group's when lower) and, under an address-space limit,
// three quarters of what it leaves once the threads' stacks, the allocator's arenas and the
// program are counted (at least an eighth of it); never under 64 MiB.
qint64 MemoryBudgetFor(const MemoryLimits &limits);

}  // namespace quelmark
