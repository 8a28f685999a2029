#include "DescriptorRoom.h"

#include <algorithm>

#include <sys/resource.h>

namespace quelmark {
namespace {

// What a run holds beside its connections' threads, with room to spare: under a hundred at
// 100,000 articles (the catalogue keeps two data files open per thousand until the run ends).
constexpr rlim_t besideConnections = 96;
// A connection's thread holds three (its socket, the wake-up pair); one more for the page it may
// write itself.
constexpr rlim_t perConnection = 4;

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

}  // namespace quelmark
