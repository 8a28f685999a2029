#pragma once

#include <QByteArray>
#include <QString>

namespace quelmark {

// Every byte of text outside ASCII percent-encoded ("%E5"), the others as they are, a "%"
// included: what a browser does to the bytes of an address it sends.
QByteArray PercentEncodedOutsideAscii(const QByteArray &text);

// Each character of text outside ASCII as its UTF-8 bytes percent-encoded ("塔" is "%E5%A1%94").
inline QString PercentEncodedOutsideAscii(const QString &text)
{
    return QString::fromLatin1(PercentEncodedOutsideAscii(text.toUtf8()));
}

}  // namespace quelmark
