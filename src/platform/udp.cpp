/*
 * Wraps POSIX IPv4 datagram sockets in plain functions that take host-order addresses. to_sockaddr
 * converts to network order for open and send, and receive converts the sender back. Sockets are
 * made non-blocking and close-on-exec, so receive reports that nothing waits instead of waiting.
 * The descriptor from zolm_udp_open is what every other call takes until zolm_udp_close. Errors
 * come back as errno values, which zolm_udp_error_name turns into the protocol's names.
 */
#include "platform/udp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Only the first IPv4 result is used. The port is stored as given, not looked up. A null or empty
// name fails before any lookup.
bool zolm_resolve(const char *name, uint16_t port, ZolmAddress *out) {
    if (!name || !name[0]) return false;
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
    const sockaddr_in *in = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    out->ip = ntohl(in->sin_addr.s_addr);
    out->port = port;
    freeaddrinfo(found);
    return true;
}

static sockaddr_in to_sockaddr(uint32_t ip, uint16_t port) {
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return a;
}

int zolm_udp_open(uint32_t ip, uint16_t port, int *error) {
    // On a bind failure the new socket is closed before -1 is returned, so a failed open leaves no
    // descriptor open.
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        if (error) *error = errno;
        return -1;
    }
    sockaddr_in a = to_sockaddr(ip, port);
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (error) *error = errno;
        close(s);
        return -1;
    }
    return s;
}

uint16_t zolm_udp_port(int socket) {
    sockaddr_in a;
    socklen_t n = sizeof a;
    // This is how a caller learns the port the system chose after opening with port 0.
    if (getsockname(socket, reinterpret_cast<sockaddr *>(&a), &n) != 0) return 0;
    return ntohs(a.sin_port);
}

bool zolm_udp_send(int socket, const ZolmAddress *to, const void *data, size_t size, int *error) {
    sockaddr_in a = to_sockaddr(to->ip, to->port);
    for (;;) {
        // MSG_NOSIGNAL stops a failed send from raising SIGPIPE. An interrupted send is retried;
        // any other error returns at once.
        ssize_t n = sendto(socket, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&a), sizeof a);
        if (n >= 0) return true;
        if (errno == EINTR) continue;
        if (error) *error = errno;
        return false;
    }
}

int zolm_udp_receive(int socket, void *buffer, size_t capacity, size_t *size, ZolmAddress *from, int *error) {
    sockaddr_in a;
    socklen_t n = sizeof a;
    // With MSG_TRUNC, got is the datagram's full length even when it exceeds capacity, so the size
    // is capped: a 1500-byte datagram into 1024 bytes reports 1024.
    ssize_t got = recvfrom(socket, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr *>(&a), &n);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
        if (error) *error = errno;
        return -1;
    }
    *size = (size_t)got < capacity ? (size_t)got : capacity;
    if (from) {
        from->ip = ntohl(a.sin_addr.s_addr);
        from->port = ntohs(a.sin_port);
    }
    return 1;
}

void zolm_udp_close(int socket) {
    if (socket >= 0) close(socket);
}

const char *zolm_udp_error_name(int error) {
    static const struct {
        int code;
        const char *name;
    } k_names[] = {
        {ECONNRESET, "WSAECONNRESET"},     {ECONNREFUSED, "WSAECONNREFUSED"}, {EHOSTUNREACH, "WSAEHOSTUNREACH"},
        {ENETUNREACH, "WSAENETUNREACH"},   {ENETDOWN, "WSAENETDOWN"},         {EMSGSIZE, "WSAEMSGSIZE"},
        {EACCES, "WSAEACCES"},             {EADDRINUSE, "WSAEADDRINUSE"},     {EADDRNOTAVAIL, "WSAEADDRNOTAVAIL"},
        {ENOBUFS, "WSAENOBUFS"},           {EINVAL, "WSAEINVAL"},             {EBADF, "WSAENOTSOCK"},
        {ENOTSOCK, "WSAENOTSOCK"},         {EAFNOSUPPORT, "WSAEAFNOSUPPORT"}, {EMFILE, "WSAEMFILE"},
        {ETIMEDOUT, "WSAETIMEDOUT"},       {EHOSTDOWN, "WSAEHOSTDOWN"},       {ENETRESET, "WSAENETRESET"},
    };
    // EBADF and ENOTSOCK share one name. An unknown code is printed into one static buffer, which
    // the next unknown code overwrites.
    for (const auto &n : k_names)
        if (n.code == error) return n.name;
    static char number[16];
    snprintf(number, sizeof number, "%d", error);
    return number;
}

void zolm_address_text(const ZolmAddress *a, char *out, size_t out_size) {
    snprintf(out, out_size, "%u.%u.%u.%u:%u", a->ip >> 24, a->ip >> 16 & 255, a->ip >> 8 & 255, a->ip & 255, a->port);
}
