#include "ChromiumCipher.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>

namespace quelmark {

namespace {

constexpr int keySize = 16;
constexpr unsigned char iv[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

std::optional<QByteArray> decrypt(QByteArrayView input, const QByteArray &key)
{
    if (key.size() != keySize)
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context
        || EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()), iv)
            != 1)
        return std::nullopt;
    QByteArray output(input.size() + EVP_MAX_BLOCK_LENGTH, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    if (EVP_DecryptUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char *>(input.data()),
                          int(input.size()))
            != 1
        || EVP_DecryptFinal_ex(context.get(), out + written, &last) != 1)
        return std::nullopt;
    output.truncate(written + last);
    return output;
}

}  // namespace

QByteArray ChromiumKey(QByteArrayView password)
{
    static constexpr char salt[] = "saltysalt";
    QByteArray key(keySize, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), int(password.size()), reinterpret_cast<const unsigned char *>(salt),
                               int(sizeof salt - 1), 1, keySize, reinterpret_cast<unsigned char *>(key.data()))
        != 1)
        return {};
    return key;
}

std::optional<QByteArray> DecryptChromiumValue(QByteArrayView encrypted, const QByteArray &key)
{
    if (encrypted.size() <= 3)
        return std::nullopt;
    return decrypt(encrypted.sliced(3), key);
}

static QByteArray hostDigest(QByteArrayView hostKey)
{
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    unsigned int size = 0;
    if (EVP_Digest(hostKey.data(), size_t(hostKey.size()), reinterpret_cast<unsigned char *>(digest.data()), &size,
                   EVP_sha256(), nullptr)
        != 1)
        return {};
    return digest;
}

std::optional<QByteArray> StripHostDigest(const QByteArray &decrypted, QByteArrayView hostKey)
{
    const QByteArray digest = hostDigest(hostKey);
    if (digest.isEmpty() || !decrypted.startsWith(digest))
        return std::nullopt;
    return decrypted.mid(digest.size());
}

}  // namespace quelmark
