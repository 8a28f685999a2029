#pragma once

#include <QByteArray>
#include <QString>

namespace quelmark {

// The address as the request sends it, byte for byte: each character outside ASCII becomes "?",
// as the service's clients always did; nothing else changes.
QByteArray WireAddress(const QString &address);

// The "Host" header value for an address already in its wire form: the host, with ":" and the
// port when it is not 80. Empty when the address is not an absolute http address.
QByteArray WireHostHeader(const QByteArray &wire);

}  // namespace quelmark
