#include "ProcessStartup.h"

#include "AllocatorTuning.h"
#include "DescriptorRoom.h"

#include <curl/curl.h>

#include <csignal>

namespace quelmark {

Status StartProcess()
{
    static const Status started = []() -> Status {
        TuneAllocatorForManyThreads();
        // A write past the file-size limit (ulimit -f) would otherwise kill the process without a
        // word; ignored, the write fails with EFBIG, and the page or the run says why.
        std::signal(SIGXFSZ, SIG_IGN);
        // Nor does a reader of the log that goes away (quelmark-cli ... | head -1) stop the
        // backup half way: its lines are lost, the run goes on and ends whole.
        std::signal(SIGPIPE, SIG_IGN);
        ReserveDescriptorTable();
        const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK)
            return Failure{QString::fromLatin1(curl_easy_strerror(code))};
        return {};
    }();
    return started;
}

QString StartProcessFailedLine(const QString &reason)
{
    return QStringLiteral("程序无法启动：网络库 libcurl 无法初始化（%1）").arg(reason);
}

}  // namespace quelmark
