#include "ServerTls.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <csignal>

namespace quelmark::test {

ServerTls::ServerTls(const Identity &identity) : ctx(SSL_CTX_new(TLS_server_method()))
{
    auto fail = [](const char *what) { qFatal("loopback TLS: %s failed", what); };
    if (!ctx)
        fail("SSL_CTX_new");
    // The library writes to its socket with write(): a client that leaves mid-reply would end the
    // test process with SIGPIPE instead of ending the connection.
    std::signal(SIGPIPE, SIG_IGN);
    if (identity.onlyTls11) {
        // The library's default security level allows nothing older than TLS 1.2.
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_min_proto_version(ctx, TLS1_1_VERSION);
        SSL_CTX_set_max_proto_version(ctx, TLS1_1_VERSION);
    } else {
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    }
    BIO *certBio = BIO_new_mem_buf(identity.certificate.constData(), int(identity.certificate.size()));
    X509 *cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO *keyBio = BIO_new_mem_buf(identity.key.constData(), int(identity.key.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    if (!cert || !key || SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1)
        fail("loading the identity");
    X509_free(cert);
    EVP_PKEY_free(key);
    // Writes are retried with the same bytes from another place in the caller's buffer.
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

ServerTls::~ServerTls() { SSL_CTX_free(ctx); }

}  // namespace quelmark::test
