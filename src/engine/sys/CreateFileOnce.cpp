#include "CreateFileOnce.h"

#include "PlainFile.h"
#include "WriteAll.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace quelmark {
namespace {

Failure cannotCreate(int e) { return SystemFailure(QStringLiteral("无法新建文件"), e); }
Failure cannotName(int e) { return SystemFailure(QStringLiteral("无法给文件命名"), e); }

using Pieces = QList<QByteArrayView>;

// Writes all of the pieces to fd and makes them durable, or says why not.
Status writeDurably(int fd, const Pieces &pieces)
{
    for (QByteArrayView bytes : pieces) {
        if (Status written = WriteAll(fd, bytes); !written)
            return written;
    }
    // On disk before it gets its name, so that a crash never leaves a named but empty file.
    if (::fdatasync(fd) != 0)
        return WriteRefused(errno);
    return {};
}

// Moves from onto to unless to exists; false with errno set otherwise.
bool moveIntoPlaceUnlessExists(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the atomic form: a hard link cannot replace a file either.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    // Nor links: check, then rename (the one route with a window for a concurrent writer).
    if (::access(to.constData(), F_OK) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

// What a refused naming means: another file has the name, or the reason.
Result<CreateOutcome> outcomeOfNaming(int e)
{
    if (e == EEXIST)
        return CreateOutcome::AlreadyThere;
    return cannotName(e);
}

// The quick route: the bytes go into a file without a name, which then gets its name only if no
// file has it, in one change to the folder. It needs O_TMPFILE from the file system and /proc to
// name the file; where either is missing, nothing is done and the part-file route takes over.
std::optional<Result<CreateOutcome>> createUnnamedThenLink(const QByteArray &folder, const QByteArray &path,
                                                           const Pieces &bytes)
{
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return std::nullopt;
        return cannotCreate(errno);
    }
    if (Status written = writeDurably(fd, bytes); !written) {
        ::close(fd);
        return Failure{written.error()};
    }
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const int linked = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW);
    const int e = errno;
    ::close(fd);
    if (linked == 0)
        return CreateOutcome::Created;
    // No /proc mounted: the unnamed file cannot be named. (Its bytes go with the descriptor.)
    if (e == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
        return std::nullopt;
    return outcomeOfNaming(e);
}

// The route for every file system: a hidden part file beside, moved into place.
Result<CreateOutcome> createPartThenMove(const QString &folder, const QByteArray &path, const Pieces &bytes)
{
    static std::atomic<quint64> partCounter{0};
    const QByteArray partPath
        = QFile::encodeName(folder + QStringLiteral("/.") + QString::number(::getpid()) + QLatin1Char('-')
                            + QString::number(++partCounter) + QStringLiteral(".part"));
    const int part = ::open(partPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (part < 0)
        return cannotCreate(errno);
    Status written = writeDurably(part, bytes);
    // A write the system put off may fail only as the file closes.
    if (::close(part) != 0 && written)
        written = WriteRefused(errno);
    if (!written) {
        ::unlink(partPath.constData());
        return Failure{written.error()};
    }
    if (!moveIntoPlaceUnlessExists(partPath, path)) {
        const int e = errno;
        ::unlink(partPath.constData());
        return outcomeOfNaming(e);
    }
    return CreateOutcome::Created;
}

}  // namespace

Result<CreateOutcome> CreateFileOnce(const QString &path, const QByteArray &bytes)
{
    return CreateFileOnce(path, Pieces{QByteArrayView(bytes)});
}

Result<CreateOutcome> CreateFileOnce(const QString &path, const Pieces &bytes)
{
    // A link (or a folder, a pipe) that has the name is no file that was there: it is neither
    // followed nor taken for the file.
    if (const std::optional<QString> other = NotPlainFile(path))
        return Failure{QStringLiteral("无法新建文件 %1（%2）").arg(path, *other)};
    if (QFileInfo::exists(path))
        return CreateOutcome::AlreadyThere;
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.contains('\0'))
        return Failure{QStringLiteral("文件名含有空字符")};
    const QString folder = QFileInfo(path).path();
    if (std::optional<Result<CreateOutcome>> created = createUnnamedThenLink(QFile::encodeName(folder), encoded, bytes))
        return *std::move(created);
    return createPartThenMove(folder, encoded, bytes);
}

}  // namespace quelmark
