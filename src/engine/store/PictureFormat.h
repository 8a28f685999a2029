#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quelmark {

// What a picture is, told by its bytes: the one place that knows the formats' signatures, for
// the pictures the backup saves and for those a reader's copy takes in.

// The media type of a picture by the signature its bytes begin with: "image/jpeg", "image/png"
// (its first four bytes), "image/gif", "image/webp" or "image/bmp"; empty for any other bytes.
QByteArray PictureFormatOf(QByteArrayView bytes);

// The ending of a picture file's name for a media type of PictureFormatOf: "jpg" for JPEG, the
// type's own name ("png", "gif", "webp", "bmp") for the others.
QString PictureFileEnding(QByteArrayView mediaType);

}  // namespace quelmark
