#include "AllocatorTuning.h"

#include <malloc.h>
#include <sys/resource.h>

namespace quelmark {

void TuneAllocatorForManyThreads()
{
#ifdef M_MMAP_THRESHOLD
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
    // Under an address-space limit, the arenas count: each thread's arena reserves 64 MB of
    // address space up front, and glibc makes up to eight per core. An eighth of the limit goes to
    // arenas, and at least one.
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        const rlim_t arenas = as.rlim_cur / 8 / (rlim_t(64) << 20);
        mallopt(M_ARENA_MAX, int(arenas < 1 ? 1 : arenas > 64 ? 64 : arenas));
    }
#endif
}

void ReturnFreeMemory()
{
#ifdef M_MMAP_THRESHOLD
    malloc_trim(0);
#endif
}

}  // namespace quelmark
