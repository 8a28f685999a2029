/*
 * Carries one connection's bytes, through the plain socket calls until startTls has created the
 * ssl object and through OpenSSL from then on. startsWithTls has to run before anything is read,
 * since it judges by the first byte. After startTls the socket does not block, so a result that
 * wants more reading or writing leads to a short poll and another try, with the stop flag checked
 * in between.
 */
#include "ServerLink.h"

#include <openssl/ssl.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

namespace quelmark::test {

ServerLink::~ServerLink() { SSL_free(ssl); }

bool ServerLink::waitFor(short events, int ms)
{
    // Also true on a hang-up or an error, which poll reports unasked; the read or write that
    // follows then meets it.
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, ms) > 0;
}

bool ServerLink::startsWithTls()
{
    while (!stopping) {
        if (!waitFor(POLLIN, 100))
            continue;
        // MSG_PEEK leaves the byte in the socket, so the handshake or the plain reader still gets
        // it.
        unsigned char first = 0;
        const ssize_t n = ::recv(fd, &first, 1, MSG_PEEK);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1 && first == 0x16;  // a TLS handshake record
    }
    return false;
}

bool ServerLink::startTls(ssl_ctx_st *context)
{
    // Non-blocking from here on, so that every wait is a poll that watches stopping.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    while (!stopping) {
        const int rc = SSL_accept(ssl);
        if (rc == 1)
            return true;
        const int error = SSL_get_error(ssl, rc);
        if (error == SSL_ERROR_WANT_READ)
            waitFor(POLLIN, 100);
        else if (error == SSL_ERROR_WANT_WRITE)
            waitFor(POLLOUT, 100);
        else
            return false;
    }
    return false;
}

// A TLS record can hold more than the last read took. The rest waits inside OpenSSL, where a poll
// of the socket cannot see it.
bool ServerLink::readable(int ms) { return (ssl && SSL_pending(ssl) > 0) || waitFor(POLLIN, ms); }

ssize_t ServerLink::receive(char *buffer, size_t size)
{
    if (!ssl)
        return ::recv(fd, buffer, size, 0);
    const int n = SSL_read(ssl, buffer, int(size));
    if (n > 0)
        return n;
    const int error = SSL_get_error(ssl, n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return again;
    return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

bool ServerLink::send(const char *data, qsizetype size)
{
    while (size > 0) {
        if (!ssl) {
            const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= n;
            continue;
        }
        if (stopping)
            return false;
        // data and size move only after a success, so a retry offers the same bytes, as OpenSSL
        // requires.
        const int n = SSL_write(ssl, data, int(size));
        if (n > 0) {
            data += n;
            size -= n;
            continue;
        }
        const int error = SSL_get_error(ssl, n);
        if (error == SSL_ERROR_WANT_WRITE)
            waitFor(POLLOUT, 100);
        else if (error == SSL_ERROR_WANT_READ)
            waitFor(POLLIN, 100);
        else
            return false;
    }
    return true;
}

void ServerLink::finishSending()
{
    if (ssl)
        SSL_shutdown(ssl);  // one try: a peer that already left needs no close
    ::shutdown(fd, SHUT_WR);
}

}  // namespace quelmark::test
