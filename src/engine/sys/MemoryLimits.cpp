#include "MemoryLimits.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdint>

#include <sys/resource.h>
#include <unistd.h>

namespace quelmark {
namespace {

constexpr qint64 MiB = qint64(1) << 20;

// What a run needs besides its pages under an address-space limit: the stacks of the most
// worker threads there may be (1024 of 512 KB), the allocator's arenas (see AllocatorTuning)
// and the program's own mappings (Qt, libcurl, ICU data).
constexpr qint64 besidesPages = 512 * MiB + 256 * MiB + 256 * MiB;

// The number in a control group's limit file; 0 for "max", a missing file or anything else.
qint64 limitIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 value = file.read(64).trimmed().toLongLong(&ok);
    return ok && value > 0 ? value : 0;
}

// The lowest limit named file in folder base + group and in every folder above it up to base.
qint64 lowestOnTheWayUp(const QString &base, QString group, const QString &file)
{
    qint64 lowest = 0;
    for (;;) {
        const qint64 limit = limitIn(base + group + QLatin1Char('/') + file);
        if (limit > 0)
            lowest = lowest > 0 ? std::min(lowest, limit) : limit;
        if (group.isEmpty())
            return lowest;
        group.truncate(std::max<qsizetype>(group.lastIndexOf(QLatin1Char('/')), 0));
    }
}

qint64 lower(qint64 a, qint64 b) { return a > 0 && b > 0 ? std::min(a, b) : std::max(a, b); }

}  // namespace

MemoryLimits ReadMemoryLimits(const QString &cgroupRoot, const QString &cgroupFile)
{
    MemoryLimits limits;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    limits.physical = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 4096 * MiB;

    // Each line is "id:controllers:path": "0::path" for cgroup v2, "4:memory:path" for v1's
    // memory controller. Without the file (another system), the groups at the root still count.
    QString v2Group, v1Group;
    QFile groups(cgroupFile);
    if (groups.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : groups.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(':');
            if (fields.size() < 3)
                continue;
            QString path = QString::fromUtf8(line.mid(fields[0].size() + fields[1].size() + 2));
            if (path == QLatin1String("/"))
                path.clear();
            if (fields[0] == "0" && fields[1].isEmpty())
                v2Group = path;
            else if (fields[1].split(',').contains("memory"))
                v1Group = path;
        }
    }
    qint64 group = lowestOnTheWayUp(cgroupRoot, v2Group, QStringLiteral("memory.max"));
    group = lower(group,
                  lowestOnTheWayUp(cgroupRoot + QStringLiteral("/unified"), v2Group, QStringLiteral("memory.max")));
    group = lower(
        group,
        lowestOnTheWayUp(cgroupRoot + QStringLiteral("/memory"), v1Group, QStringLiteral("memory.limit_in_bytes")));
    // cgroup v1 writes "no limit" as the largest page-aligned number.
    limits.controlGroup = group > 0 && group < limits.physical ? group : 0;

    rlimit as{};
    if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
        limits.addressSpace = qint64(std::min<rlim_t>(as.rlim_cur, rlim_t(INT64_MAX)));
    return limits;
}

qint64 MemoryBudgetFor(const MemoryLimits &limits)
{
    const qint64 memory = lower(limits.physical > 0 ? limits.physical : 4096 * MiB, limits.controlGroup);
    qint64 budget = memory / 4;
    if (limits.addressSpace > 0) {
        const qint64 limit = limits.addressSpace;
        // Three quarters of what the limit leaves the pages, and never less than an eighth of it.
        budget = std::min(budget, std::max(limit / 8, (limit - besidesPages) / 4 * 3));
    }
    return std::max(budget, 64 * MiB);
}

}  // namespace quelmark
