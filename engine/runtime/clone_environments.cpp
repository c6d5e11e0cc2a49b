// clone_environments: clone environments (see clone_environments.h).
#include "runtime/clone_environments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/par.h"
#include "runtime/param.h"

namespace {

constexpr int kNoMemory = 1001;
constexpr int32_t kSeedMax = 2100000000;

// The settings a clone takes on top of the copied parameter blocks.
int set_up_clone(Environment *env, Environment *c, int index) {
  c->clone_index = index;
  // Its own counter, starting at the parent's count; slot 0 is freed with the clone.
  WorkCounter *w = clk_new_counter(c, env_counter(env));
  if (!w) return kNoMemory;
  c->counters->slots[0] = w;
  c->counters->current = w;
  LpParams *P = c->lp_params;
  P->threads = 1;
  if (env->lp_params->clocktype == 0 && thr_get_thread_count(env, PAR_KIND_GENERAL, nullptr) > 1) P->clocktype = 2;
  // The parent's log file is not shared (a clone may get a log of its own).
  P->log_file = nullptr;
  int64_t seed = static_cast<int64_t>(env->lp_params->randomseed) + index;
  if (seed > kSeedMax) seed -= kSeedMax;
  P->randomseed = static_cast<int32_t>(seed);
  c->random_state = c->random_seed = static_cast<uint64_t>(seed);
  // The stop hooks of the parent's run.
  c->terminate_func = env->terminate_func;
  c->terminate_handle = env->terminate_handle;
  c->pause_func = env->pause_func;
  c->pause_handle = env->pause_handle;
  if (index > 0) {
    c->mip_params->callbacks.info = nullptr;
    c->mip_params->callbacks.info_handle = nullptr;
    c->state = 2;
  } else {
    c->state = 0;
  }
  return 0;
}

// Opens path for appending without following a final symbolic link; a new file
// gets mode 0600.  The open does not wait on a FIFO without reader (O_NONBLOCK,
// cleared again once the file is known to be a regular file).  Null when the
// path cannot be opened or is not a regular file.
FILE *open_log_for_append(const char *path) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat sb;
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl == -1 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1) {
    ::close(fd);
    return nullptr;
  }
  FILE *f = ::fdopen(fd, "a");
  if (!f) ::close(fd);
  return f;
}

}  // namespace

int brn_open_clone_log(Environment *parent, Environment *clone, const char *problem_name, int index, int header) {
  const int cl = parent->lp_params->clonelog;
  if (!(cl == 1 || (cl == 0 && (parent->lp_params->log_file || parent->log_file)))) return 0;
  char path[PRM_STR_BYTES + 32];
  const int w = std::snprintf(path, sizeof path, "%s/clone%d.log", parent->lp_params->workdir, index);
  if (w < 0 || static_cast<size_t>(w) >= sizeof path) return 0;
  FILE *f = open_log_for_append(path);
  if (!f) return 0;
  int st = msg_set_log_file(clone, f);
  if (st) {
    std::fclose(f);
    return st;
  }
  if (header) {
    char when[64] = "";
    time_t now = std::time(nullptr);
    if (!ctime_r(&now, when)) when[0] = '\0';
    msg_printf(clone, clone->channel_ptr[3], "\nLog for '%s' Clone_%d (V%s) %s\n", problem_name ? problem_name : "",
               index, clone->version_text, when);
  }
  return 0;
}

int brn_create_clones(Environment *env, int count) {
  brn_free_clones(env);
  if (count < 0) return kNoMemory;
  clk_charge(env_counter(env), static_cast<uint64_t>(count));
  if (count == 0) return 0;
  env->clones = static_cast<Environment **>(mem_calloc(env->allocator, static_cast<size_t>(count), sizeof(Environment *)));
  if (!env->clones) return kNoMemory;
  env->clone_count = count;
  for (int k = 0; k < count; ++k) {
    int st = 0;
    Environment *c = env_create_child_copy(env, 1, 1, &st);
    if (c) {
      env->clones[k] = c;
      st = set_up_clone(env, c, k);
    } else if (!st) {
      st = kNoMemory;
    }
    if (st) {
      brn_free_clones(env);
      return st;
    }
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(count));
  return 0;
}

Environment *brn_clone_parent(const Environment *env) {
  Environment *parent = env ? env->parent : nullptr;
  if (!parent || !parent->clones || env->clone_index < 0 || env->clone_index >= parent->clone_count) return nullptr;
  return parent->clones[env->clone_index] == env ? parent : nullptr;
}

void brn_free_clones(Environment *env) {
  if (!lp_env_is_valid(env)) return;
  bool noted = false;
  uint64_t largest = 0;
  const int n = env->clone_count;
  for (int k = 0; k < n && env->clones; ++k) {
    Environment *c = env->clones[k];
    if (!c) continue;
    WorkCounter *cc = env_counter(c);
    if (!clk_is_uncounted(cc)) {
      uint64_t v = thr_count_load(cc);
      if (!noted || v > largest) largest = v;
      noted = true;
    }
    // The clone log is taken off the clone's channels, flushed and closed.
    FILE *log = c->lp_params ? c->lp_params->log_file : nullptr;
    if (log) {
      msg_set_log_file(c, nullptr);
      std::fflush(log);
      std::fclose(log);
    }
    env_free_child(env, &env->clones[k]);
  }
  WorkCounter *pc = env_counter(env);
  if (noted && !clk_is_uncounted(pc) && largest > thr_count_load(pc)) thr_count_store(pc, largest);
  if (env->clones) mem_free(env->allocator, &env->clones);
  env->clone_count = 0;
  clk_charge(pc, static_cast<uint64_t>(n));
}
