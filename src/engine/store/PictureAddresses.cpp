#include "PictureAddresses.h"

#include "DurableBatch.h"
#include "PlainFile.h"

#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace quelmark {

QString PictureAddressesFile(const QString &imageFolder)
{
    return QFileInfo(imageFolder).path() + QLatin1Char('/') + pictureAddressesName;
}

Status RecordPictureAddress(const QString &folder, const QString &fileName, const QString &address)
{
    if (address.contains(QLatin1Char('\t')) || address.contains(QLatin1Char('\n'))
        || address.contains(QLatin1Char('\r')))
        return {};
    const QString path = PictureAddressesFile(folder);
    QString why;
    const int fd = OpenPlainFile(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644, &why);
    if (fd < 0)
        return Failure{QStringLiteral("%1（%2）").arg(path, why)};
    const QByteArray line = fileName.toUtf8() + '\t' + address.toUtf8() + '\n';
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    ::close(fd);
    if (!written)
        return Failure{QStringLiteral("%1（写不进去）").arg(path)};
    return {};
}

QHash<QString, QString> ReadPictureAddresses(const QString &folder)
{
    QHash<QString, QString> addresses;
    const std::optional<QByteArray> bytes = ReadPlainFile(PictureAddressesFile(folder));
    if (!bytes)
        return addresses;
    for (qsizetype at = 0; at < bytes->size();) {
        const qsizetype end = bytes->indexOf('\n', at);
        if (end < 0)
            break;  // a line cut short
        const QByteArrayView line = QByteArrayView(*bytes).sliced(at, end - at);
        if (const qsizetype tab = line.indexOf('\t'); tab > 0)
            addresses.insert(QString::fromUtf8(line.first(tab)), QString::fromUtf8(line.sliced(tab + 1)));
        at = end + 1;
    }
    return addresses;
}

Status TidyPictureAddresses(const QString &folder)
{
    const QString path = PictureAddressesFile(folder);
    const std::optional<QByteArray> bytes = ReadPlainFile(path);
    if (!bytes)
        return {};
    const QHash<QString, QString> addresses = ReadPictureAddresses(folder);
    QStringList names = addresses.keys();
    std::sort(names.begin(), names.end());
    QByteArray tidy;
    tidy.reserve(bytes->size());
    for (const QString &name : names)
        tidy += name.toUtf8() + '\t' + addresses.value(name).toUtf8() + '\n';
    if (tidy == *bytes)
        return {};
    return ReplaceFileWhole(path, tidy);
}

}  // namespace quelmark
