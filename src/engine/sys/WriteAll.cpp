#include "WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace quelmark {

bool WriteAll(int fd, QByteArrayView bytes, qint64 offset)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const char *from = bytes.data() + done;
        const size_t left = size_t(bytes.size() - done);
        const ssize_t n = offset < 0 ? ::write(fd, from, left) : ::pwrite(fd, from, left, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace quelmark
