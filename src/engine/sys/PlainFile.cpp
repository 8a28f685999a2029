#include "PlainFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelmark {
namespace {

// Why the name at path stands for no plain file, when the reason is that; nullopt otherwise.
std::optional<QString> kindReason(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || S_ISREG(st.st_mode))
        return std::nullopt;
    if (S_ISDIR(st.st_mode))
        return QString::fromLocal8Bit(std::strerror(EISDIR));  // as the system words it
    return S_ISLNK(st.st_mode) ? symbolicLinkReason : notPlainReason;
}

int openFlags(QIODevice::OpenMode mode)
{
    int flags = 0;
    if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite)
        flags = O_RDWR;
    else if (mode & QIODevice::WriteOnly)
        flags = O_WRONLY;
    else
        flags = O_RDONLY;
    if (mode & QIODevice::WriteOnly) {
        if (!(mode & QIODevice::ExistingOnly))
            flags |= O_CREAT;
        if (mode & QIODevice::NewOnly)
            flags |= O_EXCL;
        // As QFile has it: write-only truncates, unless it appends or reads as well.
        if ((mode & QIODevice::Truncate)
            || (!(mode & QIODevice::Append) && !(mode & QIODevice::ReadOnly) && !(mode & QIODevice::NewOnly)))
            flags |= O_TRUNC;
        if (mode & QIODevice::Append)
            flags |= O_APPEND;
    }
    return flags;
}

}  // namespace

std::optional<QString> NotPlainFile(const QString &path) { return kindReason(QFile::encodeName(path)); }

int OpenPlainFile(const QString &path, int flags, mode_t mode, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    const auto failed = [&](int e, std::optional<QString> reason) {
        if (why)
            *why = reason ? *reason : QString::fromLocal8Bit(std::strerror(e));
        errno = e;
        return -1;
    };
    if (name.contains('\0'))
        return failed(EINVAL, std::nullopt);
    // Non-blocking, or a named pipe with no writer would hold the open for good.
    const int fd = ::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        const int e = errno;
        // A link is refused with ELOOP; a pipe opened to write, with no reader, with ENXIO.
        return failed(e, e == ENOENT ? std::nullopt : kindReason(name));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return failed(e, kindReason(name).value_or(notPlainReason));
    }
    // A plain file never blocks; the flag goes so that nothing downstream sees EAGAIN.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

bool PlainFile::open(OpenMode mode)
{
    nothingThere = false;
    if (isOpen())
        return QFile::open(mode);  // QFile says it is open already
    QString why;
    const int fd = OpenPlainFile(fileName(), openFlags(mode), 0666, &why);
    if (fd < 0) {
        nothingThere = errno == ENOENT;
        setErrorString(why);
        return false;
    }
    if (!QFile::open(fd, mode, AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

std::optional<QByteArray> ReadPlainFile(const QString &path, QString *why, bool *missing)
{
    PlainFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (missing)
        *missing = file.missing();
    if (!opened) {
        if (why)
            *why = file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (why)
            *why = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

}  // namespace quelmark
