#include "LockFiles.h"

#include "PlainFile.h"

#include <QDateTime>
#include <QFileInfo>

namespace quelmark {
namespace {

constexpr qint64 unreadableStaleSeconds = 60;

// A program that finds a lock stale takes "<lock>.rmlock" (a lock file of the same kind) while it
// removes it, so that two never remove one at once. A kill in that moment leaves it behind, and
// the lock library takes such a file for held until it is half a minute old: every program
// would be refused that long, though none holds it. Its holder keeps a lock of the system on it
// for as long as it holds it, and the library's own removal of a stale lock file asks for that
// lock first: it removes the file only when no living program holds it.
void removeAbandonedRemovalLock(const QString &lockFile)
{
    QLockFile removing(lockFile + QStringLiteral(".rmlock"));
    if (QFileInfo::exists(removing.fileName()))
        removing.removeStaleLockFile();
}

// What stands in a lock file's place (or in the place of the file that guards its removal) when
// it is no plain file: a folder, a link, a pipe. No program will ever let go of it, nor can it be
// broken, and reading it to learn its owner could wait for good (a pipe).
std::optional<QString> notALockFile(const QLockFile &lock)
{
    for (const QString &path : {lock.fileName(), lock.fileName() + QStringLiteral(".rmlock")}) {
        if (NotPlainFile(path))
            return path;
    }
    return std::nullopt;
}

}  // namespace

Status TakeLockFile(QLockFile &lock, int waitMs)
{
    // Refused as a held lock is, at once: waiting for it would wait in vain.
    if (const std::optional<QString> other = notALockFile(lock))
        return Failure{QStringLiteral("%1 不是锁文件").arg(*other), FailureKind::Locked};
    lock.setStaleLockTime(0);  // stale only when its process is gone...
    removeAbandonedRemovalLock(lock.fileName());
    if (lock.tryLock(0))
        return {};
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
