#include "LockFiles.h"

#include <QDateTime>
#include <QFileInfo>

namespace quelmark {
namespace {

constexpr qint64 unreadableStaleSeconds = 60;

}  // namespace

Status TakeLockFile(QLockFile &lock, int waitMs)
{
    lock.setStaleLockTime(0);  // stale only when its process is gone...
    if (lock.tryLock(0))
        return {};
    // A folder (or anything else but a file) in the lock's place is no lock that any process
    // will ever let go of, nor one that can be broken: it refuses as a held lock does, at once,
    // for waiting for it would wait in vain.
    if (const QFileInfo held(lock.fileName()); held.exists() && !held.isFile())
        return Failure{QStringLiteral("%1 不是锁文件").arg(lock.fileName()), FailureKind::Locked};
    qint64 pid = 0;
    QString host, app;
    if (lock.error() == QLockFile::LockFailedError && !lock.getLockInfo(&pid, &host, &app)) {
        // ... or when it names none and has been there a while.
        const QFileInfo file(lock.fileName());
        if (file.exists() && file.lastModified().secsTo(QDateTime::currentDateTime()) > unreadableStaleSeconds)
            lock.removeStaleLockFile();
    }
    if (lock.tryLock(waitMs))
        return {};
    switch (lock.error()) {
    case QLockFile::LockFailedError:
        return Failure{QStringLiteral("另一个程序正在使用 %1").arg(lock.fileName()), FailureKind::Locked};
    case QLockFile::PermissionError:
        return Failure{QStringLiteral("没有权限创建锁文件 %1").arg(lock.fileName())};
    default:
        return Failure{QStringLiteral("无法创建锁文件 %1").arg(lock.fileName())};
    }
}

}  // namespace quelmark
