// tcp: loopback addresses and the secret file.
#include "remote/tcp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrnremote {

// Splits the text into host and port, then matches the host against fixed spellings without any
// name lookup. *addr and *len are written only once both parts have parsed.
int tcp_parse_loopback(const char *text, struct sockaddr_storage *addr, socklen_t *len) {
  if (!text || !addr || !len) return 1003;
  std::string t(text);
  std::string host, port;
  if (!t.empty() && t[0] == '[') {
    size_t close = t.find(']');
    // For "[::1]:80" the bracket closes at index 4, so the host is "::1" and the port "80".
    if (close == std::string::npos || close + 1 >= t.size() || t[close + 1] != ':') return 1003;
    host = t.substr(1, close - 1);
    port = t.substr(close + 2);
  } else {
    size_t colon = t.rfind(':');
    // A second colon means an IPv6 address without brackets, where the port could not be told
    // apart.
    if (colon == std::string::npos || t.find(':') != colon) return 1003;
    host = t.substr(0, colon);
    port = t.substr(colon + 1);
  }
  // strtol would accept a sign or leading blanks, so only digits pass; five at most keep the value
  // far from overflow.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return 1003;
  long p = strtol(port.c_str(), nullptr, 10);
  if (p < 0 || p > 65535) return 1003;
  memset(addr, 0, sizeof *addr);
  if (host == "127.0.0.1" || host == "localhost") {
    sockaddr_in *a = reinterpret_cast<sockaddr_in *>(addr);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(p));
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    *len = sizeof *a;
    return 0;
  }
  if (host == "::1") {
    sockaddr_in6 *a = reinterpret_cast<sockaddr_in6 *>(addr);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(p));
    a->sin6_addr = in6addr_loopback;
    *len = sizeof *a;
    return 0;
  }
  return 1003;
}

int secret_read(const char *path, std::string *secret) {
  if (!path || !secret) return 1003;
  // A symbolic link as the last path component fails with ELOOP, answered as a bad file rather
  // than an unreadable one.
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? 1003 : 1813;
  struct stat st;
  int result = 0;
  // The checks use the open descriptor, so they hold for the very file that is read below, even if
  // the path is replaced meanwhile.
  if (fstat(fd, &st) != 0) {
    result = 1813;
  } else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0 ||
             st.st_size > SECRET_MAX_BYTES + 1) {
    result = 1003;
  } else {
    std::string s(static_cast<size_t>(st.st_size), '\0');
    size_t have = 0;
    while (have < s.size()) {
      ssize_t r = read(fd, s.data() + have, s.size() - have);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      have += static_cast<size_t>(r);
    }
    // The file may have shrunk since fstat; only the bytes really read count.
    s.resize(have);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    if (s.size() < static_cast<size_t>(SECRET_MIN_BYTES) || s.size() > static_cast<size_t>(SECRET_MAX_BYTES) ||
        s.find('\0') != std::string::npos)
      result = 1003;
    else
      *secret = s;
  }
  close(fd);
  return result;
}

bool secret_equal(const std::string &a, const std::string &b) {
  size_t n = a.size() > b.size() ? a.size() : b.size();
  // Unequal lengths set diff at the start, because the zero padding below could otherwise match a
  // trailing zero byte.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

int tcp_no_delay(int fd) {
  int one = 1;
  return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0 ? 0 : errno;
}

}  // namespace vrnremote
