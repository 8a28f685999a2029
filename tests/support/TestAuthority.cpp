/*
 * Makes an X.509 authority and the server certificates it signs, in memory with OpenSSL, and hands
 * both out as PEM. The constructor creates a key and a certificate that names itself as issuer;
 * issue() creates a new key and certificate on each call and signs with the authority's key. Both
 * keep one order: create, set the issuer, add the extensions, sign last, because the signature
 * covers everything set before it.
 */
#include "TestAuthority.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace quelmark::test {
namespace {

template <typename T, void (*Free)(T *)>
struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;

void check(bool ok, const char *what)
{
    // A failed step ends the process through qFatal, so callers go on without error paths.
    if (!ok)
        qFatal("test authority: %s failed", what);
}

Key newKey()
{
    Key key(EVP_EC_gen("P-256"));
    check(bool(key), "EVP_EC_gen");
    return key;
}

// The context lets OpenSSL derive values from the two certificates: "hash" comes from cert's
// public key, "keyid:always" from issuer's subject key identifier. Both must be set before the
// call that needs them.
void addExtension(X509 *cert, X509 *issuer, int nid, const QByteArray &value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
    check(ext && X509_add_ext(cert, ext, -1), "X509_add_ext");
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
}

Cert newCertificate(EVP_PKEY *key, const QString &commonName, int fromDays, int toDays)
{
    static long serial = 1;
    Cert cert(X509_new());
    // The version field counts from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Days are relative to now: -1 gives -86400 seconds, a start one day ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), long(fromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(toDays) * 86400);
    X509_set_pubkey(cert.get(), key);
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    return cert;
}

QByteArray pem(X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own buffer, so the bytes are copied before BIO_free.
    QByteArray out(data, size);
    BIO_free(bio);
    return out;
}

QByteArray pem(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray out(data, size);
    BIO_free(bio);
    return out;
}

}  // namespace

struct TestAuthority::Keys {
    Key key;
    Cert cert;
};

TestAuthority::TestAuthority(const QString &name) : keys(std::make_unique<Keys>())
{
    keys->key = newKey();
    keys->cert = newCertificate(keys->key.get(), name, -1, 365);
    X509_set_issuer_name(keys->cert.get(), X509_get_subject_name(keys->cert.get()));
    addExtension(keys->cert.get(), keys->cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(keys->cert.get(), keys->cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(keys->cert.get(), keys->cert.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(keys->cert.get(), keys->key.get(), EVP_sha256()) > 0, "X509_sign");
}

TestAuthority::~TestAuthority() = default;

QByteArray TestAuthority::certificate() const { return pem(keys->cert.get()); }

Identity TestAuthority::issue(const QStringList &names, int validFromDays, int validToDays) const
{
    const Key key = newKey();
    // Only the first name becomes the common name; value(0) yields an empty string for an empty
    // list.
    Cert cert = newCertificate(key.get(), names.value(0), validFromDays, validToDays);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(keys->cert.get()));
    QStringList alternatives;
    for (const QString &name : names) {
        in_addr ip{};
        const bool isIp = inet_pton(AF_INET, name.toLatin1().constData(), &ip) == 1;
        alternatives << (isIp ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + name;
    }
    addExtension(cert.get(), keys->cert.get(), NID_subject_alt_name, alternatives.join(QLatin1Char(',')).toUtf8());
    addExtension(cert.get(), keys->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), keys->cert.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), keys->cert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), keys->cert.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(cert.get(), keys->key.get(), EVP_sha256()) > 0, "X509_sign");
    return {pem(cert.get()), pem(key.get())};
}

}  // namespace quelmark::test
