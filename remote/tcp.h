// tcp: the loopback TCP transport's shared pieces.  A worker listens on
// 127.0.0.1 or ::1 only; a client connects there and first presents a secret
// both sides read from a file that only its owner can read or write (mode
// 0600 or stricter, owned by the user, a regular file).  The secret never
// travels on a command line: the items name the file.
#pragma once

#include <string>
#include <sys/socket.h>

namespace vrnremote {

constexpr int32_t OP_AUTH = 100;          // the first frame on a TCP connection: text secret
constexpr int SECRET_MIN_BYTES = 16;      // shortest secret accepted
constexpr int SECRET_MAX_BYTES = 4096;    // longest secret accepted

// Parses "127.0.0.1:PORT", "localhost:PORT" or "[::1]:PORT" (PORT 0 .. 65535)
// into *addr; 0, or 1003 for any other text (every other host included).
int tcp_parse_loopback(const char *text, struct sockaddr_storage *addr, socklen_t *len);

// Reads the secret of a file (one trailing newline dropped): 0; 1003 when the
// file is not a regular file of the user's own, is open to its group or others,
// or holds a secret shorter than SECRET_MIN_BYTES or longer than
// SECRET_MAX_BYTES; 1813 when it cannot be read.
int secret_read(const char *path, std::string *secret);

// Sends every frame of the connection at once (no coalescing of small
// segments): a request and its reply are one round trip each, not one delayed
// acknowledgement each.  0, or the errno of the option.
int tcp_no_delay(int fd);

// Compares two secrets in a time that does not depend on where they differ.
bool secret_equal(const std::string &a, const std::string &b);

}  // namespace vrnremote
