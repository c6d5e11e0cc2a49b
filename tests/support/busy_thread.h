// Threads of the caller's thread team held by another task while the object
// lives: the task (on a child environment of its own, on `threads` threads)
// spins until released, so the caller's team has that many idle threads
// fewer.  While it spins its ticks are suspended, so that the lock of a
// deterministic team does not wait for it; its start takes the team lock, so
// on a deterministic team hold several threads with one object.
#pragma once

#include <atomic>
#include <thread>

#include "runtime/runtime.h"

namespace miptest {

class BusyTeamThread {
 public:
  explicit BusyTeamThread(Environment *env, int threads = 1) : env_(env) {
    int st = 0;
    child_ = env_create_child(env, 1, &st);
    if (child_ && st == 0 && thr_start_task(env, spin, child_, &release_, threads, 0, 0, &team_) == 0) started_ = true;
  }
  ~BusyTeamThread() {
    release_.store(1);
    if (team_) thr_wait_tasks(env_, team_);
    if (child_) env_free_child(env_, &child_);
  }
  BusyTeamThread(const BusyTeamThread &) = delete;
  BusyTeamThread &operator=(const BusyTeamThread &) = delete;
  bool started() const { return started_; }

 private:
  static int spin(Environment *env, void *data) {
    auto *release = static_cast<std::atomic<int> *>(data);
    const uint64_t count = thr_count_load(env_counter(env));
    thr_suspend_env_ticks(env);
    while (!release->load()) std::this_thread::yield();
    thr_resume_env_ticks(env, count);
    return 0;
  }
  Environment *env_;
  Environment *child_ = nullptr;
  ThreadTeam *team_ = nullptr;
  std::atomic<int> release_{0};
  bool started_ = false;
};

}  // namespace miptest
