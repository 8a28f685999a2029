#include "BookSources.h"

#include "ArticleAddress.h"
#include "PlainFile.h"

#include <QFile>
#include <QUrl>

namespace quelmark {
namespace {

quint32 bigEndian(const QByteArray &b, qsizetype at, int bytes)
{
    quint32 v = 0;
    for (int k = 0; k < bytes; ++k)
        v = (v << 8) | quint8(b[at + k]);
    return v;
}

// Whether the picture's header is whole: its size can be read, as a reader and the checker read
// it (a JPEG's frame header, a PNG's IHDR chunk, a GIF's screen descriptor). A picture cut off
// in its header is shown as its text, where the book would carry a broken one.
bool headerWhole(QFile &file, const QByteArray &type)
{
    const qint64 size = file.size();
    if (type == "image/png") {
        file.seek(0);
        const QByteArray head = file.read(33);  // the signature, then IHDR's length, type, 13 bytes, CRC
        return head.size() == 33 && head.mid(12, 4) == "IHDR" && bigEndian(head, 16, 4) > 0
            && bigEndian(head, 20, 4) > 0;
    }
    if (type == "image/gif")
        return size >= 13;
    // A JPEG: the segments from the start, each with its length, up to a frame header.
    qint64 at = 2;
    for (int segments = 0; segments < 10000; ++segments) {
        file.seek(at);
        const QByteArray marker = file.read(4);
        if (marker.size() < 2 || quint8(marker[0]) != 0xFF)
            return false;
        const quint8 m = quint8(marker[1]);
        if (m == 0xFF) {  // a fill byte
            at += 1;
            continue;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {  // markers without a length
            at += 2;
            continue;
        }
        if (marker.size() < 4 || m == 0xD9 || m == 0xDA)  // the picture's end or data before a frame
            return false;
        const qint64 length = bigEndian(marker, 2, 2);
        if (length < 2 || at + 2 + length > size)
            return false;
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            file.seek(at + 4);
            const QByteArray frame = file.read(5);  // precision, height, width
            return length >= 8 && frame.size() == 5 && bigEndian(frame, 3, 2) > 0;
        }
        at += 2 + length;
    }
    return false;
}

}  // namespace

BookSources::BookSources(const BackupLayout &layout, const ServiceHosts &serviceHosts, const QString &baseAddress,
                         const QList<SavedArticle> &saved)
    : layout(layout)
    , hosts(serviceHosts)
    , baseAddress(baseAddress)
{
    for (qsizetype k = 0; k < saved.size(); ++k) {
        const QString id = ServiceArticleId(saved[k].webURL, hosts);
        if (!id.isEmpty() && !byId.contains(id))
            byId.insert(id, int(k) + 1);
        byFile.insert(saved[k].fileName(), int(k) + 1);
    }
}

QString BookSources::chapterOf(const QString &href) const
{
    int number = byId.value(ServiceArticleId(href, hosts));
    // A link between saved pages (as local links write them): a page of the article folder.
    if (number == 0 && !href.contains(QLatin1Char(':')) && !href.startsWith(QLatin1Char('#'))) {
        QString path = href.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0);
        path = QUrl::fromPercentEncoding(path.toUtf8());
        const QString prefix = QStringLiteral("../") + BackupLayout::articleFolderName + QLatin1Char('/');
        if (path.startsWith(prefix))
            path = path.mid(prefix.size());
        if (!path.contains(QLatin1Char('/')))
            number = byFile.value(path);
    }
    return number == 0 ? QString() : QStringLiteral("c%1.xhtml").arg(number);
}

std::optional<BookPicture> BookSources::pictureOf(const QString &src)
{
    const QString prefix = BackupLayout::imageLinkPrefix();
    if (!src.startsWith(prefix))
        return std::nullopt;
    const QString name = src.mid(prefix.size());
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')))
        return std::nullopt;
    std::lock_guard lock(mutex);
    auto known = pictures.constFind(name);
    if (known == pictures.constEnd()) {
        PlainFile file(layout.imageFolder() + QLatin1Char('/') + name);
        // WebP, BMP, SVG give no type: not every reader shows them, and the checker refuses them.
        QByteArray type = file.open(QIODevice::ReadOnly) ? PictureMediaType(file.read(16)) : QByteArray();
        if (!type.isEmpty() && !headerWhole(file, type))
            type.clear();
        known = pictures.insert(name, type);
    }
    if (known->isEmpty())
        return std::nullopt;
    return BookPicture{known.key(), *known};
}

ChapterTargets BookSources::targetsFor(QList<BookPicture> &used)
{
    ChapterTargets targets;
    targets.chapterOf = [this](const QString &href) { return chapterOf(href); };
    targets.baseAddress = baseAddress;
    targets.pictureOf = [this, &used](const QString &src) {
        const std::optional<BookPicture> picture = pictureOf(src);
        if (!picture)
            return QString();
        used.append(*picture);
        return QStringLiteral("../images/") + picture->fileName();
    };
    return targets;
}

}  // namespace quelmark
