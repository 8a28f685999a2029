#pragma once

#include <QByteArrayView>
#include <QString>

namespace quelmark {

// Decodes bytes as UTF-8 whatever the reply declared: a malformed sequence becomes U+FFFD, and a
// leading byte-order mark stays as U+FEFF.
QString DecodeUtf8(QByteArrayView bytes);

}  // namespace quelmark
