#include "SpawnedProgram.h"

#include <QDeadlineTimer>
#include <QFile>

#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace quelmark::test {

SpawnedProgram::SpawnedProgram(const QString &program, const QStringList &arguments)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    pid_t child = -1;
    const int failed = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (failed != 0) {
        ::close(ends[0]);
        return;
    }
    pid = child;
    pipe = ends[0];
}

SpawnedProgram::~SpawnedProgram()
{
    if (running())
        ::kill(pid, SIGKILL);
    if (started())
        waitForFinished(-1);
    if (pipe >= 0)
        ::close(pipe);
}

bool SpawnedProgram::waitForFinished(int milliseconds)
{
    if (!started())
        return false;
    QDeadlineTimer deadline = milliseconds < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(milliseconds);
    bool late = false;
    char buffer[4096];
    while (pipe >= 0) {
        pollfd ready{pipe, POLLIN, 0};
        const int seen = ::poll(&ready, 1, deadline.isForever() ? -1 : int(deadline.remainingTime()));
        if (seen == 0) {  // the time is up: its output ends with it
            late = true;
            ::kill(pid, SIGKILL);
            deadline = QDeadlineTimer(QDeadlineTimer::Forever);
            continue;
        }
        const ssize_t got = seen < 0 ? -1 : ::read(pipe, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got > 0) {
            said.append(buffer, got);
            continue;
        }
        ::close(pipe);
        pipe = -1;
    }
    int status = 0;
    if (!reaped) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        ended(status);
    }
    return !late;
}

bool SpawnedProgram::running()
{
    if (!started() || reaped)
        return false;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid)
        return true;
    ended(status);
    return false;
}

void SpawnedProgram::ended(int status)
{
    reaped = true;
    exited = WIFEXITED(status);
    code = exited ? WEXITSTATUS(status) : -1;
}

}  // namespace quelmark::test
