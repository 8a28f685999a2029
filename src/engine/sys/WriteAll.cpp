/*
 * Loops over write or pwrite until the buffer is used up, turning the first real refusal into a
 * Failure.
 */
#include "WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace quelmark {

Failure WriteRefused(int e) { return SystemFailure(QStringLiteral("无法写入文件"), e); }

Status WriteAll(int fd, QByteArrayView bytes, qint64 offset)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const char *from = bytes.data() + done;
        const size_t left = size_t(bytes.size() - done);
        // After 3 of 10 bytes at offset 100, the next pwrite sends 7 at 103.
        const ssize_t n = offset < 0 ? ::write(fd, from, left) : ::pwrite(fd, from, left, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return sets no errno, so a stale one would be reported.
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0) {
            const int e = errno;
            Failure refused = WriteRefused(e);
            errno = e;  // as the system said it, whatever making the reason did to it
            return refused;
        }
        done += n;
    }
    return {};
}

}  // namespace quelmark
