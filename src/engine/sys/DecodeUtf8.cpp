/*
 * Decodes a whole buffer in one call, keeping no state between calls.
 */
#include "DecodeUtf8.h"

#include <QStringDecoder>

namespace quelmark {

QString DecodeUtf8(QByteArrayView bytes)
{
    // Without this flag Qt drops a leading byte-order mark.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

}  // namespace quelmark
