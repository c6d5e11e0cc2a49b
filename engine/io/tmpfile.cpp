// tmpfile: private temporary directories.
//
// mkdtemp picks six random characters and creates the directory, mode 0700, in
// one step: no other process can take the name between the choice and the
// creation, so the directory is always a new one of our own.
#include "io/tmpfile.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/message.h"

namespace {
constexpr int kAttempts = 1000;
}

int io_make_temp_dir(Environment *env, const char *parent, const char *prefix, int64_t path_size, char *path) {
  if (!parent) parent = "";
  if (!prefix) prefix = "";
  // The count leaves out the terminating NUL, so a path exactly as long as the buffer is refused:
  // "/tmp" with "ab" needs 4 + 1 + 2 + 6 = 13 and path_size of at least 14.
  int64_t need = static_cast<int64_t>(std::strlen(parent) + 1 + std::strlen(prefix) + 6);
  if (!path || need >= path_size) return 1422;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Rebuilt on each attempt, since mkdtemp works in place and needs the six X's at the end.
    std::snprintf(path, static_cast<size_t>(path_size), "%s/%sXXXXXX", parent, prefix);
    if (mkdtemp(path)) return 0;
    // Only a name collision is worth another try; a missing or unwritable parent would fail the
    // same way again.
    if (errno != EEXIST) break;
  }
  // Restores the pattern for the message, before path is emptied for the caller.
  std::snprintf(path, static_cast<size_t>(path_size), "%s/%sXXXXXX", parent, prefix);
  if (env) msg_printf(env, env->channel_ptr[0], err_format_message(env, 1422), path);
  path[0] = '\0';
  return -1422;
}

void io_remove_temp_dir(const char *path) {
  if (path) rmdir(path);
}

int io_remove_file(const char *path) { return path ? unlink(path) : -1; }

int io_make_file_private(const char *path) { return path ? chmod(path, S_IRUSR | S_IWUSR) : -1; }

FILE *io_create_private_file(const char *path) {
  if (!path) return nullptr;
  // O_EXCL makes an existing name fail, and the mode is given at creation, so the file never
  // exists with wider permissions.
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "wb");
  // A failed fdopen leaves the descriptor open and still ours; after success, fclose closes it.
  if (!f) close(fd);
  return f;
}

FILE *io_create_private_rw_file(const char *path) {
  if (!path) return nullptr;
  const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "w+b");
  if (!f) close(fd);
  return f;
}

FILE *io_open_private_file(const char *path) {
  if (!path) return nullptr;
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, as the file's type is not
  // yet known.
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat sb;
  const int fl = fcntl(fd, F_GETFL);
  // The type is tested on the open descriptor, so the file tested is the one read even if the name
  // is replaced meanwhile. O_NONBLOCK is then cleared for ordinary reads.
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || fl == -1 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1) {
    close(fd);
    return nullptr;
  }
  FILE *f = fdopen(fd, "rb");
  if (!f) close(fd);
  return f;
}
