#include "DescriptorRoom.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quelmark {
namespace {

// What a run holds beside its connections' threads, with room to spare: under a hundred at
// 100,000 articles (the catalogue keeps two data files open per thousand until the run ends).
constexpr rlim_t besideConnections = 96;
// A connection's thread holds three (its socket, the wake-up pair); one more for the page it may
// write itself.
constexpr rlim_t perConnection = 4;

// Descriptors a run may hold at once: each of its hundred connections' threads keeps a socket
// and its handle's wake-up pair, the disk threads their files, with room to spare.
constexpr rlim_t descriptorRoom = 1024;

}  // namespace

int ConnectionThreadsWithinDescriptors(int wanted)
{
    rlimit open{};
    if (getrlimit(RLIMIT_NOFILE, &open) != 0 || open.rlim_cur == RLIM_INFINITY)
        return wanted;
    // Past the limit a new connection fails as if the service refused it, and the run fails
    // the articles and the list page it was for: fewer connections finish the run.
    const rlim_t room = open.rlim_cur > besideConnections ? (open.rlim_cur - besideConnections) / perConnection : 0;
    return int(std::clamp<rlim_t>(room, 1, rlim_t(std::max(wanted, 1))));
}

// Grows the process's descriptor table to descriptorRoom now, while the process has one thread.
// The kernel grows it by doubling as descriptors are opened, and once threads share it each
// growth waits for every processor to pass a quiescent point, while every thread that opens a
// descriptor meanwhile waits too: in a backup, the new connections that take the table past
// 256 descriptors stand still all at once (docs/performance.md). The table never shrinks, so a
// descriptor placed at the top once and closed is enough.
void ReserveDescriptorTable()
{
    rlimit open{};
    if (getrlimit(RLIMIT_NOFILE, &open) != 0 || open.rlim_cur < 64)
        return;
    const int probe = ::eventfd(0, EFD_CLOEXEC);
    if (probe < 0)
        return;
    const int top = ::fcntl(probe, F_DUPFD_CLOEXEC, int(std::min(open.rlim_cur, descriptorRoom) - 1));
    if (top >= 0)
        ::close(top);
    ::close(probe);
}

}  // namespace quelmark
