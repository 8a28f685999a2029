#pragma once

#include <QByteArrayView>

namespace quelmark {

// Writes all of bytes to fd: at its file offset, or at offset when it is not negative (pwrite).
// Goes on after interruptions and short writes; false with errno set when the system refuses
// (ENOSPC when a write takes nothing).
bool WriteAll(int fd, QByteArrayView bytes, qint64 offset = -1);

}  // namespace quelmark
