#include "SpawnedProgram.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSet>

#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace quelmark::test {

namespace {

// The words of a command or an environment, and the array of their C strings that exec takes.
struct Words {
    std::vector<QByteArray> words;
    std::vector<char *> pointers;
    char **array()
    {
        pointers.clear();
        for (QByteArray &word : words)
            pointers.push_back(word.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

Words environmentWith(const QStringList &more)
{
    Words env;
    QSet<QByteArray> replaced;
    for (const QString &entry : more) {
        env.words.push_back(entry.toLocal8Bit());
        replaced.insert(env.words.back().left(env.words.back().indexOf('=') + 1));
    }
    for (char **e = environ; *e != nullptr; ++e) {
        const QByteArray entry(*e);
        if (!replaced.contains(entry.left(entry.indexOf('=') + 1)))
            env.words.push_back(entry);
    }
    return env;
}

}  // namespace

SpawnedProgram::SpawnedProgram(const QString &program, const QStringList &arguments, const QStringList &more,
                               const QString &folder)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    Words argv{{QFile::encodeName(program)}, {}};
    for (const QString &argument : arguments)
        argv.words.push_back(argument.toLocal8Bit());
    Words env = environmentWith(more);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, QFile::encodeName(folder).constData());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    pid_t child = -1;
    char **words = argv.array();
    const int failed = ::posix_spawnp(&child, words[0], &actions, nullptr, words, env.array());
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
