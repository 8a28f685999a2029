#pragma once

#include <QtGlobal>

#include <atomic>
#include <sys/types.h>

struct ssl_ctx_st;
struct ssl_st;

namespace quelmark::test {

// One accepted connection's byte stream, plain or, after startTls, TLS. Waits never outlast
// stopping by more than a poll period, so that a server going down is never held by a client.
class ServerLink {
public:
    static constexpr ssize_t again = -2;  // receive: nothing whole yet, wait again

    ServerLink(int fd, const std::atomic<bool> &stopping) : fd(fd), stopping(stopping) {}
    ~ServerLink();
    ServerLink(const ServerLink &) = delete;
    ServerLink &operator=(const ServerLink &) = delete;

    // Whether the client's first bytes begin a TLS handshake; waits for them (false when none).
    bool startsWithTls();
    // The server side of the handshake; false when it failed (the client refused the certificate).
    bool startTls(ssl_ctx_st *context);
    bool tls() const { return ssl != nullptr; }

    // Whether bytes may be read within ms.
    bool readable(int ms);
    // Bytes read (> 0), 0 at the peer's close, < 0 on an error, or again.
    ssize_t receive(char *buffer, size_t size);
    bool send(const char *data, qsizetype size);
    // No more bytes from this side (a TLS close first, when on TLS).
    void finishSending();

private:
    bool waitFor(short events, int ms);

    int fd;
    const std::atomic<bool> &stopping;
    ssl_st *ssl = nullptr;
};

}  // namespace quelmark::test
