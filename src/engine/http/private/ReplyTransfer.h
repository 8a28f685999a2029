#pragma once

#include "FetchLimits.h"

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

#include <atomic>
#include <chrono>

namespace quelmark {

// What the library's callbacks know of one request while its reply comes in: where a 2xx body
// goes, the size and rate bounds it is read under, and the reply's first Location. The callbacks
// below take a pointer to one as their user data.
struct ReplyTransfer {
    using Clock = std::chrono::steady_clock;

    CURL *handle = nullptr;
    QByteArray *body = nullptr;
    qint64 maxBodyBytes = 0;
    qint64 replyBytes = 0;  // body bytes of the reply, whatever its status
    bool tooLarge = false;
    // Asked for room before a 2xx body's bytes are kept (see BodyGate); null or empty: no gate.
    const BodyGate *gate = nullptr;
    qint64 granted = 0;  // body bytes the gate has room for
    bool refused = false;
    QString failure;  // why a callback ended the transfer
    // The rate floor: bytes of the reply (header lines and body) since the window began.
    std::chrono::milliseconds rateWindow{0};
    qint64 minWindowBytes = 0;
    Clock::time_point windowStart = Clock::now();
    qint64 windowBytes = 0;
    // When set and true, the transfer ends at the next progress call (see FetchLimits).
    const std::atomic<bool> *abandoned = nullptr;
    // Where the first errorPageBytes of a reply's body go when it is not 2xx (an error page); null:
    // nowhere. Such pages are held outside the memory budget: the bound keeps them small (a
    // notice the service shows in place of a page comes long before it).
    QByteArray *errorPage = nullptr;
    static constexpr qint64 errorPageBytes = 256 << 10;
    // The reply's first "Location" header line's value.
    QByteArray location;
    bool sawLocation = false;
};

// CURLOPT_HEADERFUNCTION: counts the line towards the rate floor and keeps the reply's first
// Location value, raw; a status line starts a new reply. Never throws.
size_t OnReplyHeader(char *data, size_t size, size_t count, void *transfer) noexcept;

// CURLOPT_WRITEFUNCTION: counts every reply's body against the size bound and the rate floor, and
// appends a 2xx reply's body to the buffer once the gate has granted room for it (and the start
// of any other reply's to errorPage, when set). Returns 0
// (ending the transfer) past the size bound, when the gate refuses, or on a failure, which it
// records. Never throws.
size_t OnReplyBody(char *data, size_t size, size_t count, void *transfer) noexcept;

// CURLOPT_XFERINFOFUNCTION: ends the transfer (non-zero) when a whole rate window brought fewer
// bytes than the floor, or when the request has been abandoned, recording why. Never throws.
int OnReplyProgress(void *transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept;

// The text for a refused curl_easy_getinfo, in the same words as a refused option.
QString InfoFailure(const char *name, CURLcode code);

}  // namespace quelmark
