// tmpfile: private temporary directories.
//
// The directory name comes from mkstemp, which picks six random characters and
// creates the file atomically; the file is removed and a directory of the same
// name made with mode 0700.  mkdir fails when anything took the name in between
// (another process, a planted link), and the attempt is repeated, so the
// directory is always a new one of our own.
#include "io/tmpfile.h"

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
  int64_t need = static_cast<int64_t>(std::strlen(parent) + 1 + std::strlen(prefix) + 6);
  if (!path || need >= path_size) return 1422;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::snprintf(path, static_cast<size_t>(path_size), "%s/%sXXXXXX", parent, prefix);
    int fd = mkstemp(path);
    if (fd < 0) {
      std::snprintf(path, static_cast<size_t>(path_size), "%s/%sXXXXXX", parent, prefix);
      break;
    }
    if (close(fd) != 0) {
      unlink(path);
      break;
    }
    unlink(path);
    if (mkdir(path, 0700) == 0) return 0;
  }
  if (env) msg_printf(env, env->channel_ptr[0], err_format_message(env, 1422), path);
  path[0] = '\0';
  return -1422;
}

void io_remove_temp_dir(const char *path) {
  if (path) rmdir(path);
}

int io_remove_file(const char *path) { return path ? unlink(path) : -1; }

int io_make_file_private(const char *path) { return path ? chmod(path, S_IRUSR | S_IWUSR) : -1; }
