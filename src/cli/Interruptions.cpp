#include "Interruptions.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quelmark::cli {
namespace {

sigset_t interruptSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

Interruptions::Interruptions()
{
    const sigset_t set = interruptSignals();
    endedFd = ::eventfd(0, EFD_CLOEXEC);
    if (endedFd < 0 || ::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return;
    signalFd = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (signalFd < 0)
        release();
}

Interruptions::~Interruptions()
{
    if (signalFd >= 0)
        ::close(signalFd);
    if (endedFd >= 0)
        ::close(endedFd);
}

void Interruptions::runEnded()
{
    if (endedFd < 0)
        return;
    const std::uint64_t one = 1;
    while (::write(endedFd, &one, sizeof one) < 0 && errno == EINTR) {}
}

int Interruptions::waitForRunOrSignal()
{
    if (signalFd < 0 || endedFd < 0)
        return 0;
    pollfd waited[2] = {{signalFd, POLLIN, 0}, {endedFd, POLLIN, 0}};
    for (;;) {
        if (::poll(waited, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        // A run that has ended says how it ended, even when a signal came with its end.
        if (waited[1].revents & POLLIN)
            return 0;
        if (waited[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signalFd, &info, sizeof info) == ssize_t(sizeof info))
                return int(info.ssi_signo);
        }
    }
}

void Interruptions::release()
{
    const sigset_t set = interruptSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    if (signalFd >= 0)
        ::close(signalFd);
    signalFd = -1;
}

void Interruptions::endBy(int sig)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    std::_Exit(128 + sig);  // where the signal's default is not to end the process
}

}  // namespace quelmark::cli
