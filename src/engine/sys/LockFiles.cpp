#include "LockFiles.h"

#include <QDateTime>
#include <QFileInfo>

namespace quelmark {
namespace {

constexpr qint64 unreadableStaleSeconds = 60;

}  // namespace

bool TakeLockFile(QLockFile &lock, int waitMs)
{
    lock.setStaleLockTime(0);  // stale only when its process is gone...
    if (lock.tryLock(0))
        return true;
    // A folder (or anything else but a file) in the lock's place is no lock that any process
    // will ever let go of, nor one that can be broken: waiting for it would wait in vain.
    const QFileInfo held(lock.fileName());
    if (held.exists() && !held.isFile())
        return false;
    qint64 pid = 0;
    QString host, app;
    if (lock.error() == QLockFile::LockFailedError && !lock.getLockInfo(&pid, &host, &app)) {
        // ... or when it names none and has been there a while.
        const QFileInfo file(lock.fileName());
        if (file.exists() && file.lastModified().secsTo(QDateTime::currentDateTime()) > unreadableStaleSeconds)
            lock.removeStaleLockFile();
    }
    return lock.tryLock(waitMs);
}

}  // namespace quelmark
