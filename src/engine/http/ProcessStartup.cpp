#include "ProcessStartup.h"

#include "AllocatorTuning.h"

#include <curl/curl.h>

namespace quelmark {

Status StartProcess()
{
    static const Status started = []() -> Status {
        TuneAllocatorForManyThreads();
        const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK)
            return Failure{QString::fromLatin1(curl_easy_strerror(code))};
        return {};
    }();
    return started;
}

}  // namespace quelmark
