/*
 * Makes malloc keep more freed memory for reuse, with fewer mmap and trim calls.
 */
#include "AllocatorTuning.h"

#include <malloc.h>

namespace quelmark {

void TuneAllocatorForManyThreads()
{
#ifdef M_MMAP_THRESHOLD
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

} // namespace quelmark
