#include "ProcessStartup.h"

#include "AllocatorTuning.h"

#include <curl/curl.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quelmark {
namespace {

// Descriptors a run may hold at once: each of its hundred connections' threads keeps a socket
// and its handle's wake-up pair, the disk threads their files, with room to spare.
constexpr rlim_t descriptorRoom = 1024;

// Grows the process's descriptor table to descriptorRoom now, while the process has one thread.
// The kernel grows it by doubling as descriptors are opened, and once threads share it each
// growth waits for every processor to pass a quiescent point, while every thread that opens a
// descriptor meanwhile waits too: in a backup, the new connections that took the table past
// 256 descriptors stood still for 5 to 50 ms, all at once. The table never shrinks, so a
// descriptor placed at the top once and closed is enough.
void reserveDescriptorTable()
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

}  // namespace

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
        reserveDescriptorTable();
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
