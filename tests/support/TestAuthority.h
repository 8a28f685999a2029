#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace quelmark::test {

// A certificate and its private key, both PEM, as a server presents them.
struct Identity {
    QByteArray certificate;
    QByteArray key;
    bool onlyTls11 = false;  // the server speaks TLS 1.1 and nothing newer (an outdated server)
};

// A certificate authority made when the test runs (an EC key and a self-signed certificate), for
// loopback TLS servers: nothing comes from outside and nothing outlives the process.
class TestAuthority {
public:
    explicit TestAuthority(const QString &name);
    ~TestAuthority();
    TestAuthority(const TestAuthority &) = delete;
    TestAuthority &operator=(const TestAuthority &) = delete;

    // The authority's own certificate, PEM: what a client is told to trust.
    QByteArray certificate() const;
    // A server certificate signed by this authority for the given names ("localhost", or an IP
    // address such as "127.0.0.1"), valid from validFromDays to validToDays around now (both may
    // be negative: an expired one is {-10, -1}).
    Identity issue(const QStringList &names, int validFromDays = -1, int validToDays = 30) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys;
};

}  // namespace quelmark::test
