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

// Every "%" of text that does not begin an escape (two hex digits after it) as "%25", the rest as
// it is: "a%zz" is "a%25zz", "50%" is "50%25", "%E5%A1%94" stays. What a server reads back
// from it is then text, byte for byte.
QByteArray StrayPercentsEncoded(const QByteArray &text);

}  // namespace quelmark
