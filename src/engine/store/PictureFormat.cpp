#include "PictureFormat.h"

namespace quelmark {

QByteArray PictureFormatOf(QByteArrayView bytes)
{
    // Literals: a backup or a book of many pictures shares a few texts rather than keeping one
    // each.
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QByteArrayLiteral("image/jpeg");
    if (bytes.startsWith("\x89PNG"))
        return QByteArrayLiteral("image/png");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QByteArrayLiteral("image/gif");
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8, 4) == "WEBP")
        return QByteArrayLiteral("image/webp");
    if (bytes.startsWith("BM"))
        return QByteArrayLiteral("image/bmp");
    return {};
}

QString PictureFileEnding(QByteArrayView mediaType)
{
    if (mediaType == "image/jpeg")
        return QStringLiteral("jpg");
    return mediaType.size() > 6 ? QString::fromLatin1(mediaType.sliced(6)) : QString();
}

}  // namespace quelmark
