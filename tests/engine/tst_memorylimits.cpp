// What the memory budget reads from the machine: the control group's limit (cgroup v2's
// memory.max, v1's memory.limit_in_bytes, for the process's group and those above it) from a
// file system laid out here, and RLIMIT_AS; and the budget those limits give.
#include "MemoryLimits.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

using namespace quelmark;
using namespace quelmark::test;

namespace {

// The shift is done in qint64, as 3 * GiB is 3221225472 and overflows a 32-bit int. The rows need
// exactly this type too: QTest refuses a value whose type differs from its column's.
constexpr qint64 MiB = qint64(1) << 20;
constexpr qint64 GiB = qint64(1) << 30;

}  // namespace

// A slot ending in _data fills the table for the slot of the same name, which runs once per row.
// The budget rows pass their limits in directly, so they do not depend on the machine.
class TestMemoryLimits : public QObject {
    Q_OBJECT
private slots:
    // Each row: the process's /proc/self/cgroup, the limit files under the cgroup root (path and
    // content, separated by '='), and the control group limit read.
    void controlGroupLimit_data()
    {
        QTest::addColumn<QByteArray>("groups");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<qint64>("limit");
        // 4096 short of 2^63. Version 1 has no word for "no limit" and shows this number instead,
        // which must read as 0.
        const QString unlimitedV1 = QStringLiteral("9223372036854771712");
        QTest::newRow("v2, the container's root")
            << QByteArray("0::/\n") << QStringList{"memory.max=3221225472\n"} << 3 * GiB;
        QTest::newRow("v2, a parent's limit below its child's 'max'")
            << QByteArray("0::/user.slice/app.scope\n")
            << QStringList{"user.slice/memory.max=2147483648\n", "user.slice/app.scope/memory.max=max\n"} << 2 * GiB;
        QTest::newRow("v2, the lowest on the way up")
            << QByteArray("0::/a/b\n") << QStringList{"a/memory.max=4294967296\n", "a/b/memory.max=1073741824\n"}
            << 1 * GiB;
        // The root has no memory.max here, and a missing file on the way up sets no limit.
        QTest::newRow("v2, no limit anywhere")
            << QByteArray("0::/a\n") << QStringList{"a/memory.max=max\n"} << qint64(0);
        // Of the three lines, the one naming the memory controller gives the path, so /docker/abc
        // is looked up below memory/. The root's huge number does not hide the 3221225472 bytes (3
        // GiB) found there.
        QTest::newRow("v1, the process's group")
            << QByteArray("5:cpu,cpuacct:/docker/abc\n4:memory:/docker/abc\n0::/\n")
            << QStringList{"memory/memory.limit_in_bytes=" + unlimitedV1,
                           "memory/docker/abc/memory.limit_in_bytes=3221225472\n"}
            << 3 * GiB;
        QTest::newRow("v1, memory among other controllers")
            << QByteArray("4:cpuacct,memory:/x\n") << QStringList{"memory/x/memory.limit_in_bytes=536870912"}
            << 512 * MiB;
        QTest::newRow("v1, no limit (its largest number)")
            << QByteArray("4:memory:/x\n0::/\n")
            << QStringList{"memory/memory.limit_in_bytes=" + unlimitedV1,
                           "memory/x/memory.limit_in_bytes=" + unlimitedV1}
            << qint64(0);
        // The v2 group is looked up below unified/ as well as directly below the root; 805306368
        // bytes are 768 MiB.
        QTest::newRow("hybrid: v1 without a limit, v2 at unified with one")
            << QByteArray("4:memory:/x\n0::/x\n")
            << QStringList{"memory/x/memory.limit_in_bytes=" + unlimitedV1, "unified/x/memory.max=805306368\n"}
            << 768 * MiB;
        QTest::newRow("both, the lower counts")
            << QByteArray("4:memory:/x\n0::/x\n")
            << QStringList{"memory/x/memory.limit_in_bytes=2147483648", "x/memory.max=1073741824"} << 1 * GiB;
        QTest::newRow("no groups file: the root's limit")
            << QByteArray() << QStringList{"memory.max=1073741824"} << 1 * GiB;
        QTest::newRow("nothing at all") << QByteArray() << QStringList{} << qint64(0);
    }
    void controlGroupLimit()
    {
        QFETCH(QByteArray, groups);
        QFETCH(QStringList, files);
        QFETCH(qint64, limit);
        QTemporaryDir root;
        for (const QString &file : files) {
            const QString path = root.filePath(file.section('=', 0, 0));
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            writeBytes(path, file.section('=', 1).toLatin1());
        }
        const QString groupsFile = root.filePath("self-cgroup");
        // An empty column leaves the file out altogether, so those rows test a groups file that is
        // missing, not one that is empty.
        if (!groups.isEmpty())
            writeBytes(groupsFile, groups);
        const MemoryLimits read = ReadMemoryLimits(root.path(), groupsFile);
        QCOMPARE(read.controlGroup, limit);
        QVERIFY(read.physical > 0);
    }

    // The address-space limit of the process (ulimit -v) is read as it stands.
    void addressSpaceLimit()
    {
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_AS, &before), 0);
        // The whole of a 64-bit process's address space: whatever this process has mapped (a
        // sanitizer's shadow memory too) fits under it.
        const rlim_t limit = before.rlim_max == RLIM_INFINITY ? rlim_t(1) << 47 : before.rlim_max;
        // The soft limit is lowered and the hard one stays as it was, since an unprivileged
        // process that lowers its hard limit cannot raise it again.
        const rlimit lowered{limit, before.rlim_max};
        QCOMPARE(::setrlimit(RLIMIT_AS, &lowered), 0);
        // Read while the limit is lowered, but compared after the old one is back: a failing
        // QCOMPARE returns at once and would leave the rest of the run under the lowered limit.
        const MemoryLimits read = ReadMemoryLimits();
        ::setrlimit(RLIMIT_AS, &before);
        QCOMPARE(read.addressSpace, qint64(limit));
    }

    void budget_data()
    {
        QTest::addColumn<qint64>("physical");
        QTest::addColumn<qint64>("group");
        QTest::addColumn<qint64>("addressSpace");
        QTest::addColumn<qint64>("budget");
        QTest::newRow("a quarter of the machine") << 16 * GiB << qint64(0) << qint64(0) << 4 * GiB;
        QTest::newRow("a quarter of the control group") << 16 * GiB << 3 * GiB << qint64(0) << 768 * MiB;
        QTest::newRow("a group above the machine") << 4 * GiB << 8 * GiB << qint64(0) << 1 * GiB;
        // 1 GiB is set aside first: 3072 - 1024 = 2048 MiB, and 3/4 of that is 1536 MiB, below the
        // 4 GiB the machine alone would give.
        QTest::newRow("3/4 of what 3 GiB of address space leaves") << 16 * GiB << qint64(0) << 3 * GiB << 1536 * MiB;
        QTest::newRow("3/4 of what 2 GiB of address space leaves") << 16 * GiB << qint64(0) << 2 * GiB << 768 * MiB;
        // Nothing remains after the 1 GiB set aside, so the floor counts: 1024 / 8 = 128 MiB.
        QTest::newRow("at least an eighth of the address space") << 16 * GiB << qint64(0) << 1 * GiB << 128 * MiB;
        // The machine gives 4096 MiB, the group 2048 / 4 = 512 MiB and the address space 1536 MiB.
        QTest::newRow("the lowest of all") << 16 * GiB << 2 * GiB << 3 * GiB << 512 * MiB;
        // A quarter of the machine would be 32 MiB.
        QTest::newRow("never under 64 MiB") << 128 * MiB << qint64(0) << qint64(0) << 64 * MiB;
    }
    void budget()
    {
        QFETCH(qint64, physical);
        QFETCH(qint64, group);
        QFETCH(qint64, addressSpace);
        QFETCH(qint64, budget);
        QCOMPARE(MemoryBudgetFor({physical, group, addressSpace}), budget);
    }
};

QTEST_GUILESS_MAIN(TestMemoryLimits)
#include "tst_memorylimits.moc"
