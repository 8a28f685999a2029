#include "EpubArchive.h"

#include "PlainFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <zip.h>

namespace quelmark {
namespace {

// The library's reason: the system's text where it failed in a system call, else its code.
QString zipReason(int code)
{
    return code == ZIP_ERRNO && errno != 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                           : QStringLiteral("minizip 错误码 %1").arg(code);
}

Failure writeFailure(int code) { return Failure{QStringLiteral("无法写入（%1）").arg(zipReason(code))}; }

Failure readFailure(const QFile &file)
{
    return Failure{QStringLiteral("无法读取 %1（%2）").arg(file.fileName(), file.errorString())};
}

}  // namespace

void EpubArchive::ZipCloser::operator()(void *zip) const { zipClose(static_cast<zipFile>(zip), nullptr); }

Status EpubArchive::open(const QString &to, const QDateTime &time)
{
    path = to;
    errno = 0;
    zip.reset(zipOpen(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE));
    if (!zip)
        return Failure{QStringLiteral("无法创建文件（%1）").arg(zipReason(ZIP_ERRNO))};
    // The DOS time of zip entries: local fields, two-second steps, from 1980 on.
    const QDateTime t = time.toUTC();
    const QDate d = t.date().year() < 1980 ? QDate(1980, 1, 1) : t.date();
    const QTime c = t.date().year() < 1980 ? QTime(0, 0) : t.time();
    dosTime = (static_cast<unsigned long>(d.year() - 1980) << 25) | (static_cast<unsigned long>(d.month()) << 21)
        | (static_cast<unsigned long>(d.day()) << 16) | (static_cast<unsigned long>(c.hour()) << 11)
        | (static_cast<unsigned long>(c.minute()) << 5) | static_cast<unsigned long>(c.second() / 2);
    return {};
}

Status EpubArchive::begin(const QString &name, bool compressed)
{
    zip_fileinfo info{};
    info.dosDate = dosTime;
    errno = 0;
    // No extra fields: a reader finds the mimetype entry's text at a fixed offset.
    const int code = zipOpenNewFileInZip(zip.get(), name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         compressed ? Z_DEFLATED : 0, compressed ? Z_BEST_SPEED : 0);
    if (code != ZIP_OK)
        return writeFailure(code);
    inEntry = true;
    return {};
}

Status EpubArchive::write(QByteArrayView bytes)
{
    errno = 0;
    const int code = zipWriteInFileInZip(zip.get(), bytes.data(), unsigned(bytes.size()));
    if (code != ZIP_OK)
        return writeFailure(code);
    return {};
}

Status EpubArchive::end()
{
    inEntry = false;
    errno = 0;
    const int code = zipCloseFileInZip(zip.get());
    if (code != ZIP_OK)
        return writeFailure(code);
    return {};
}

Status EpubArchive::add(const QString &name, QByteArrayView bytes)
{
    if (Status s = begin(name, true); !s)
        return s;
    if (Status s = write(bytes); !s)
        return s;
    return end();
}

Status EpubArchive::addFile(const QString &name, const QString &from)
{
    PlainFile file(from);
    if (!file.open(QIODevice::ReadOnly))
        return readFailure(file);
    if (Status s = begin(name, true); !s)
        return s;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0)
            return readFailure(file);
        if (n == 0)
            break;
        if (Status s = write(QByteArrayView(chunk.constData(), n)); !s)
            return s;
    }
    return end();
}

Status EpubArchive::close()
{
    if (inEntry) {
        if (Status s = end(); !s)
            return s;
    }
    errno = 0;
    const int code = zipClose(zip.release(), nullptr);
    if (code != ZIP_OK)
        return writeFailure(code);
    return {};
}

}  // namespace quelmark
