// UDP sockets over POSIX for the race protocol: a non-blocking socket, name
// resolution and datagrams, with failures named as the protocol's messages
// name them ("WSAECONNRESET"; other codes as a decimal number).
//
// Owns: nothing process-wide; each socket belongs to its opener until
// zolm_udp_close.
// Never: blocks (every socket is non-blocking); reads more than the buffer
// it is given.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZolmAddress {
    uint32_t ip;                // host order
    uint16_t port;
};

// Resolves "name" (a host name or dotted address) with the port. False when
// it cannot be resolved.
bool zolm_resolve(const char *name, uint16_t port, ZolmAddress *out);
// A non-blocking UDP socket bound to ip:port (0: any port; ip 0: every
// address). -1 when it cannot be made, with the error in *error when given.
int zolm_udp_open(uint32_t ip, uint16_t port, int *error);
// The port a socket is bound to (0 on failure).
uint16_t zolm_udp_port(int socket);
// Sends one datagram. False on failure, with the error in *error.
bool zolm_udp_send(int socket, const ZolmAddress *to, const void *data, size_t size, int *error);
// Takes one waiting datagram: 1 with its size and sender, 0 when none waits
// (or the call was interrupted), -1 on failure with the error. A datagram
// longer than capacity is cut to it.
int zolm_udp_receive(int socket, void *buffer, size_t capacity, size_t *size, ZolmAddress *from, int *error);
void zolm_udp_close(int socket);
// The error's name: "WSAECONNRESET" and the like for the codes the protocol
// names, else the decimal number. The text lives until the next call.
const char *zolm_udp_error_name(int error);
// Dotted text of an address and port ("127.0.0.1:19800"), for logs.
void zolm_address_text(const ZolmAddress *a, char *out, size_t out_size);
