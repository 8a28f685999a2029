#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace quelmark::test {

// A program the test starts (found on PATH when the name has no slash), in folder (or the
// test's working folder), its input /dev/null, its output and errors read together through a
// pipe. Started with posix_spawn, not QProcess: QProcess calls clone(CLONE_VM | CLONE_VFORK),
// which ThreadSanitizer's runtime takes for a fork. Its after-fork step then runs in the child,
// in the memory the child shares with the test: when the test has threads, it marks the
// starting thread as one whose memory accesses and synchronisation are ignored from then on
// (and the process as one that forked with threads). The test's later hand-overs from that
// thread carry no clock, so that what it wrote before looks unordered to the threads it hands
// work to (races reported that are not there), and races of its own go unseen. posix_spawn
// makes the same child inside the C library, which the runtime does not see.
class SpawnedProgram {
public:
    // more: "NAME=value" entries that are added to the test's environment, or replace its own.
    SpawnedProgram(const QString &program, const QStringList &arguments, const QStringList &more = {},
                   const QString &folder = {});
    ~SpawnedProgram();  // kills the program if it still runs, and waits for it
    SpawnedProgram(const SpawnedProgram &) = delete;
    SpawnedProgram &operator=(const SpawnedProgram &) = delete;

    bool started() const { return pid > 0; }
    pid_t processId() const { return pid; }
    // Reads its output until it closes it, then waits for its end; false when that takes longer
    // than milliseconds (it is then killed), or it did not start.
    bool waitForFinished(int milliseconds);
    // Once ended: whether it exited by itself, and with which status.
    bool exitedNormally() const { return exited; }
    int exitCode() const { return code; }
    QByteArray output() const { return said; }
    // Whether it still runs (has not ended, or has not been waited for).
    bool running();

private:
    void ended(int status);

    pid_t pid = -1;
    int pipe = -1;
    bool reaped = false;
    bool exited = false;
    int code = -1;
    QByteArray said;
};

}  // namespace quelmark::test
