/*
 * Runs the process-wide setup once; callers arriving during it wait until it has finished.
 */
#include "Process.h"

#include "AllocatorTuning.h"

#include <curl/curl.h>

#include <mutex>

namespace quelmark {

void InitProcess()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TuneAllocatorForManyThreads();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

} // namespace quelmark
