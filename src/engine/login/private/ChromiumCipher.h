#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace quelmark {

// The key Chromium and Chrome encrypt cookie values with on Linux: PBKDF2-HMAC-SHA1 of a
// password, salt "saltysalt", one iteration, 16 bytes. The password is "peanuts" for values
// marked "v10" (the basic store's) and the one kept in the desktop keyring for "v11".
QByteArray ChromiumKey(QByteArrayView password);

// value decrypted with key: AES-128-CBC, an IV of 16 spaces, after the three bytes of its mark
// ("v10", "v11"). Nothing when the key does not fit (the padding is wrong).
std::optional<QByteArray> DecryptChromiumValue(QByteArrayView encrypted, const QByteArray &key);

// The value as the cookie carries it: from database version 24 on, the decrypted bytes begin
// with the SHA-256 of the cookie's host_key, which is not part of it. Nothing when they do not.
std::optional<QByteArray> StripHostDigest(const QByteArray &decrypted, QByteArrayView hostKey);

}  // namespace quelmark
