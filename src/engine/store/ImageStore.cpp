#include "ImageStore.h"

#include "CreateFileOnce.h"
#include "PictureAddresses.h"
#include "PictureFormat.h"
#include "PlainFile.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace quelmark {
namespace {

// The media type of a Content-Type value, lower case, without its parameters.
QByteArray mediaType(const QByteArray &contentType) { return contentType.split(';').value(0).trimmed().toLower(); }

// Must hold each ending ImageFileExtension can give: a picture with one left out would be fetched
// again in a later run.
const char *const fileEndings[] = {"jpg", "png", "gif", "webp", "bmp", "svg", "img"};

Result<QString> fetchAndSave(const QString &folder, const QString &stem, const QString &address,
                             const PictureFetch &fetch)
{
    const Result<PictureReply> reply = fetch(address);
    if (!reply)
        return Failure{reply.error()};
    const PictureReply &fetched = *reply;
    const QString ending = ImageFileExtension(fetched.body, fetched.contentType);
    if (ending.isEmpty()) {
        if (fetched.body.isEmpty())
            return Failure{QStringLiteral("回复为空")};
        const QByteArray type = mediaType(fetched.contentType);
        return Failure{QStringLiteral("回复不是图片：Content-Type %1")
                           .arg(type.isEmpty() ? QStringLiteral("缺失") : QString::fromLatin1(type))};
    }
    const QString name = stem + QLatin1Char('.') + ending;
    // Its address first: a picture on disk is never one whose address the backup lost. A line not
    // written loses only that (the export then reads the address from the page where it can).
    static_cast<void>(RecordPictureAddress(folder, name, address));
    const Result<CreateOutcome> created = CreateFileOnce(folder + QLatin1Char('/') + name, fetched.body);
    if (!created)
        return Failure{QStringLiteral("无法保存：%1").arg(created.error())};
    return name;
}

}  // namespace

QString ImageFileStem(const QString &address)
{
    return QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).left(16).toHex());
}

QString ImageFileExtension(const QByteArray &bytes, const QByteArray &contentType)
{
    // A known signature wins over the header, even when Content-Type says text/html.
    if (const QByteArray format = PictureFormatOf(bytes); !format.isEmpty())
        return PictureFileEnding(format);
    const QByteArray type = mediaType(contentType);
    if (bytes.isEmpty() || !type.startsWith("image/"))
        return {};
    return type == "image/svg+xml" ? QStringLiteral("svg") : QStringLiteral("img");
}

Result<QString> ImageStore::obtain(const QString &folder, const QString &address, const PictureFetch &fetch)
{
    const QString stem = ImageFileStem(address);
    // On disk from an earlier run: looked for without the lock, which the other workers' pictures
    // wait on. One fetched in this run is known by name under the lock.
    for (const char *ending : fileEndings) {
        const QString name = stem + QLatin1Char('.') + QLatin1String(ending);
        // A plain file only: a link in a picture's place is no saved picture (and saving it
        // below says why).
        if (const QString path = folder + QLatin1Char('/') + name; QFileInfo::exists(path) && !NotPlainFile(path))
            return name;
    }
    {
        std::unique_lock lock(mutex);
        settled.wait(lock, [&] { return !inFlight.contains(stem); });
        if (const auto reason = broken.constFind(stem); reason != broken.constEnd())
            return Failure{*reason};
        if (const auto name = saved.constFind(stem); name != saved.constEnd())
            return *name;
        inFlight.insert(stem);
    }
    std::optional<Result<QString>> got;
    try {
        got.emplace(fetchAndSave(folder, stem, address, fetch));
    } catch (const std::exception &e) {
        got.emplace(Failure{ThrownReason(e)});
    }
    {
        std::lock_guard lock(mutex);
        inFlight.remove(stem);
        if (*got)
            saved.insert(stem, got->value());
        else
            broken.insert(stem, got->error());
    }
    settled.notify_all();
    return std::move(*got);
}

}  // namespace quelmark
