#include "ReplyTransfer.h"

#include <new>

namespace quelmark {
namespace {

using Clock = ReplyTransfer::Clock;

// No exception may cross the library's C frames: a callback that meets one records it and ends
// the transfer, which then fails with that reason.
template <typename Result, typename Work>
Result guarded(ReplyTransfer *t, Result abort, Work work) noexcept
{
    try {
        return work();
    } catch (const std::bad_alloc &) {
        t->failure = QStringLiteral("内存不足");
    } catch (...) {
        t->failure = QStringLiteral("读取回复时发生意外错误");
    }
    return abort;
}

size_t headerLine(ReplyTransfer *t, const char *data, size_t bytes)
{
    t->windowBytes += qint64(bytes);
    const QByteArrayView line(data, qsizetype(bytes));
    if (line.startsWith("HTTP/")) {
        t->location.clear();  // a new reply (after an interim one)
        t->sawLocation = false;
        if (t->errorPage)
            t->errorPage->clear();
    } else if (!t->sawLocation && line.size() > 9 && line.first(9).compare("Location:", Qt::CaseInsensitive) == 0) {
        // The raw bytes, as they came: the request rule is applied to them later.
        t->location = line.sliced(9).trimmed().toByteArray();
        t->sawLocation = true;
    }
    return bytes;
}

// Called by the library at least once a second, bytes or none.
int progress(ReplyTransfer *t)
{
    if (t->abandoned && t->abandoned->load()) {
        t->failure = QStringLiteral("abandoned: nobody waits for the reply any more");
        return 1;
    }
    if (t->rateWindow.count() <= 0 || t->minWindowBytes <= 0)
        return 0;
    const Clock::time_point now = Clock::now();
    if (now - t->windowStart < t->rateWindow)
        return 0;
    if (t->windowBytes < t->minWindowBytes) {
        t->failure = QStringLiteral("%1 秒内收到的数据少于 %2 字节")
                         .arg(double(t->rateWindow.count()) / 1000.0)
                         .arg(t->minWindowBytes);
        return 1;  // aborts the transfer
    }
    t->windowStart = now;
    t->windowBytes = 0;
    return 0;
}

// Asks the gate for room for a body of needed bytes (a whole step of it when the length is not
// known); false when it refused.
bool admit(ReplyTransfer *t, qint64 needed, bool lengthKnown)
{
    if (!t->gate || !*t->gate || needed <= t->granted)
        return true;
    const qint64 step = lengthKnown ? needed : qMin(t->maxBodyBytes, qMax<qint64>(needed * 2, 256 << 10));
    if (!(*t->gate)(step)) {
        t->refused = true;
        return false;
    }
    t->granted = step;
    // The buffer takes the step it was granted, no more: left to grow by itself it would round
    // up to the next power of two (512 MiB for a body at the 256 MiB bound), past its share.
    if (!lengthKnown)
        t->body->reserve(qsizetype(step));
    return true;
}

size_t body(ReplyTransfer *t, const char *data, size_t bytes)
{
    // Every reply's body counts against the size bound, whatever its status. An error page or a
    // redirect body is dropped, but it is still read to its end rather than cut at once: a short
    // one then leaves its connection usable for the next request, and an endless one is cut at
    // the bound like an endless page.
    t->replyBytes += qint64(bytes);
    t->windowBytes += qint64(bytes);
    if (t->replyBytes > t->maxBodyBytes) {
        t->tooLarge = true;
        return 0;  // aborts the transfer
    }
    long status = 0;
    if (const CURLcode code = curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status); code != CURLE_OK) {
        t->failure = InfoFailure("CURLINFO_RESPONSE_CODE", code);
        return 0;
    }
    // Only a successful reply's body reaches the buffer.
    if (status < 200 || status > 299) {
        if (t->errorPage && t->errorPage->size() < ReplyTransfer::errorPageBytes)
            t->errorPage->append(data,
                                 qsizetype(qMin<qint64>(bytes, ReplyTransfer::errorPageBytes - t->errorPage->size())));
        return bytes;
    }
    if (t->body->isEmpty()) {
        // One allocation for the whole body where its length is known, once the gate has room for
        // it. A reply that announces more than the bound never gets here: the library refuses it
        // (CURLOPT_MAXFILESIZE_LARGE) before any of its body is kept.
        curl_off_t length = -1;
        if (const CURLcode code = curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            code != CURLE_OK) {
            t->failure = InfoFailure("CURLINFO_CONTENT_LENGTH_DOWNLOAD_T", code);
            return 0;
        }
        if (length > 0 && length <= t->maxBodyBytes) {
            if (!admit(t, length, true))
                return 0;  // aborts the transfer
            t->body->reserve(qsizetype(length));
        }
    }
    if (!admit(t, t->body->size() + qint64(bytes), false))
        return 0;                             // aborts the transfer
    t->body->append(data, qsizetype(bytes));  // may throw std::bad_alloc, as may reserve
    return bytes;
}

}  // namespace

size_t OnReplyHeader(char *data, size_t size, size_t count, void *transfer) noexcept
{
    auto *t = static_cast<ReplyTransfer *>(transfer);
    return guarded(t, size_t(0), [&] { return headerLine(t, data, size * count); });
}

size_t OnReplyBody(char *data, size_t size, size_t count, void *transfer) noexcept
{
    auto *t = static_cast<ReplyTransfer *>(transfer);
    return guarded(t, size_t(0), [&] { return body(t, data, size * count); });
}

int OnReplyProgress(void *transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    auto *t = static_cast<ReplyTransfer *>(transfer);
    return guarded(t, 1, [&] { return progress(t); });
}

QString InfoFailure(const char *name, CURLcode code)
{
    return QStringLiteral("HTTP 客户端无法报告 %1（%2）")
        .arg(QLatin1String(name), QLatin1String(curl_easy_strerror(code)));
}

}  // namespace quelmark
