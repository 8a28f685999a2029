#pragma once

#include "Result.h"

#include <QByteArrayView>

namespace quelmark {

// Writes all of bytes to fd: at its file offset, or at offset when it is not negative (pwrite).
// Goes on after interruptions and short writes. When the system refuses, fails with the reason
// in the log's words, the system's in brackets, and leaves errno as the system set it (ENOSPC
// when a write takes nothing), for a caller that undoes its work before it reports.
Status WriteAll(int fd, QByteArrayView bytes, qint64 offset = -1);

// Why a file could not take its bytes (or keep them on disk), for errno e.
Failure WriteRefused(int e);

}  // namespace quelmark
