#pragma once

#include "TestAuthority.h"

struct ssl_ctx_st;

namespace quelmark::test {

// The server side of TLS for the loopback server: one identity (certificate and key), TLS 1.2
// or later (or, when the identity says so, TLS 1.1 alone), shared by every connection.
class ServerTls {
public:
    explicit ServerTls(const Identity &identity);
    ~ServerTls();
    ServerTls(const ServerTls &) = delete;
    ServerTls &operator=(const ServerTls &) = delete;
    ssl_ctx_st *context() const { return ctx; }

private:
    ssl_ctx_st *ctx = nullptr;
};

}  // namespace quelmark::test
