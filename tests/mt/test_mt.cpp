// Tests of the thread package: primitives, CPU lists and binding, the team life
// cycle, the deterministic team lock, fork-join, task sets and cancellation.
//
// Every wait of these tests is bounded: a scenario runs on a helper thread and the
// test process ends with a failure message when it does not finish in time.  No
// test assumes more processors than sysconf reports, and none asserts a time.
#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "runtime/mem.h"
#include "runtime/intstatus.h"
#include "mt/mt.h"
#include "mt/mtint.h"
#include "runtime/par.h"
#include "thread_support.h"

namespace {

using vtest::RunBounded;
using vtest::SpinUntil;

// The threads of the process that are not exiting.  A joined thread can stay
// listed in /proc/self/task for a moment (the kernel wakes the joiner before it
// releases the exited thread), for as long as the machine takes to schedule
// its last steps; it is marked exiting (PF_EXITING in the flags of its stat)
// before the joiner wakes, so it is left out at once.  A thread left running
// is counted.
int ThreadsOfProcess() {
  constexpr unsigned kExiting = 0x4;   // PF_EXITING
  int n = 0;
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string path = std::string("/proc/self/task/") + e->d_name + "/stat";
      FILE *f = std::fopen(path.c_str(), "r");
      if (!f) continue;   // released meanwhile
      char text[1024];
      const size_t len = std::fread(text, 1, sizeof text - 1, f);
      std::fclose(f);
      text[len] = '\0';
      // "tid (name) state ppid pgrp session tty tpgid flags ...": the name may
      // hold blanks and parentheses.
      const char *close = std::strrchr(text, ')');
      char state = 0;
      int ppid = 0, pgrp = 0, session = 0, tty = 0, tpgid = 0;
      unsigned flags = 0;
      if (!close || std::sscanf(close + 1, " %c %d %d %d %d %d %u", &state, &ppid, &pgrp, &session, &tty, &tpgid,
                                &flags) != 7)
        flags = 0;   // unreadable: counted
      if (!(flags & kExiting)) ++n;
    }
    closedir(d);
  }
  return n;
}

// An allocator that counts its outstanding blocks and can fail after a number of
// allocations (thread-safe).
struct TestAllocator {
  Allocator base;
  std::atomic<long> outstanding{0};
  std::atomic<long> fail_after{-1};   // -1: never fail

  static void *Alloc(Allocator *self, size_t bytes) {
    auto *t = reinterpret_cast<TestAllocator *>(self);
    long f = t->fail_after.load();
    if (f >= 0) {
      if (f == 0) return nullptr;
      t->fail_after.store(f - 1);
    }
    void *p = std::malloc(bytes);
    if (p) t->outstanding.fetch_add(1);
    return p;
  }
  static void *Calloc(Allocator *self, size_t count, size_t size) {
    void *p = Alloc(self, count * size);
    if (p) std::memset(p, 0, count * size);
    return p;
  }
  static void *AlignedAlloc(Allocator *, size_t, size_t) { return nullptr; }
  static void *Realloc(Allocator *, void *, size_t) { return nullptr; }
  static void Free(Allocator *self, void *block) {
    if (!block) return;
    reinterpret_cast<TestAllocator *>(self)->outstanding.fetch_sub(1);
    std::free(block);
  }
  TestAllocator() {
    base.self = &base;
    base.alloc = Alloc;
    base.calloc = Calloc;
    base.aligned_alloc = AlignedAlloc;
    base.realloc = Realloc;
    base.free = Free;
    base.u.failure_count = 0;
  }
  Allocator *get() { return &base; }
};

ThrSyncSettings DefaultSync() { return ThrSyncSettings{5, 100000, 100000}; }

// Runs fn on thread 0 of a new team of n threads.
int RunTeam(Allocator *a, int n, bool det, const std::function<void(ThreadContext *)> &fn,
            const char *mask = "auto", const ThrSyncSettings *sync = nullptr) {
  ThrSyncSettings s = sync ? *sync : DefaultSync();
  auto job = [](ThreadContext *ctx, void *data, int) { (*static_cast<const std::function<void(ThreadContext *)> *>(data))(ctx); };
  return thr_run_job_on_new_team(a, job, const_cast<std::function<void(ThreadContext *)> *>(&fn), n,
                                 det ? THR_MODE_DETERMINISTIC : THR_MODE_OPPORTUNISTIC, thr_cpu_config(), mask, &s);
}

// A fork-join body given as a std::function of (ctx, index).
using Body = std::function<void(ThreadContext *, int)>;
void BodyJob(ThreadContext *ctx, void *data, int index) { (*static_cast<Body *>(data))(ctx, index); }

}  // namespace

// ---------------------------------------------------------------------------
// Primitives

TEST(MtPrimitiveTest, EventSignalIsConsumedByOneWait) {
  ThrEvent e;
  ASSERT_EQ(thr_init_event(&e), 0);
  EXPECT_EQ(e.flags & (THR_EVENT_MUTEX | THR_EVENT_COND), THR_EVENT_MUTEX | THR_EVENT_COND);
  EXPECT_FALSE(thr_test_clear_event(&e));
  thr_signal_event(&e);
  thr_wait_event(&e);                    // returns at once, consumes the signal
  EXPECT_FALSE(thr_test_clear_event(&e));
  thr_signal_event(&e);
  EXPECT_TRUE(thr_test_clear_event(&e));
  EXPECT_FALSE(thr_test_clear_event(&e));
  RunBounded(30, [&] {
    std::thread t([&] { thr_signal_event(&e); });
    thr_wait_event(&e);
    t.join();
  });
  thr_destroy_event(&e);
  EXPECT_EQ(e.flags, 0);

  ThrMutexCond mc;
  ASSERT_EQ(thr_init_mutex_cond(&mc), 0);
  thr_destroy_mutex_cond(&mc);
  pthread_rwlock_t rw;
  ASSERT_EQ(thr_init_rwlock_plain(&rw), 0);
  EXPECT_EQ(pthread_rwlock_rdlock(&rw), 0);
  EXPECT_EQ(pthread_rwlock_tryrdlock(&rw), 0);
  pthread_rwlock_unlock(&rw);
  pthread_rwlock_unlock(&rw);
  pthread_rwlock_destroy(&rw);
}

TEST(MtPrimitiveTest, ProcessorInformationComesFromSysconf) {
  const ProcessorInfo *pi = thr_cpu_config();
  ASSERT_NE(pi, nullptr);
  EXPECT_EQ(pi->online, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_EQ(pi->reserved, -1);
  // The usable processors are those of the affinity mask, a CPU quota at most.
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_GE(pi->usable, 1);
  EXPECT_LE(pi->usable, CPU_COUNT(&set));
  EXPECT_EQ(pi->usable, thr_usable_processors());
  EXPECT_NE(thr_self_id(), 0u);
  EXPECT_TRUE(pthread_equal(thr_self(), pthread_self()));
  EXPECT_EQ(thr_noop_status(), 0);
}

TEST(MtPrimitiveTest, ConfigurationBoxLines) {
  char buf[1024] = {0};
  FILE *f = fmemopen(buf, sizeof(buf), "w");
  ASSERT_NE(f, nullptr);
  thr_print_config(f);
  std::fclose(f);
  EXPECT_NE(std::strstr(buf, "| Configuration of multi-threading package: |\n"), nullptr);
  EXPECT_NE(std::strstr(buf, "|    cachesize:         128                 |\n"), nullptr);
  EXPECT_NE(std::strstr(buf, "|    spinning mode:     pause               |\n"), nullptr);
}

// ---------------------------------------------------------------------------
// CPU lists and binding

TEST(MtCpuTest, CpuListsFromMasks) {
  struct Case {
    const char *mask;
    int n;
    int online;
    int status;
    std::vector<int> list;
  };
  const Case cases[] = {
      {"3", 4, 8, 0, {0, 1, 0, 1}},
      {"auto", 3, 8, 0, {-1, -1, -1}},
      {"off", 2, 8, 0, {-1, -1}},
      {"F0", 2, 8, 0, {4, 5}},
      {"aB", 3, 8, 0, {0, 1, 3}},            // digits read from the right: B = 0,1,3; a = 5,7
      {"a0", 4, 8, 0, {5, 7, 5, 7}},
      {"ff", 10, 8, 0, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1}},
      {"ff", 3, 2, 0, {0, 1, 0}},             // at most min(n, online) processors are collected
      {"100", 2, 8, 3700, {}},                // processor 8 only: not online
      {"0", 2, 8, 3700, {}},
      {"", 1, 8, 3700, {}},
  };
  Allocator *a = mem_default_allocator();
  for (const Case &c : cases) {
    int32_t *list = nullptr;
    int rc = thr_cpu_list_from_mask(a, c.mask, c.n, c.online, &list);
    EXPECT_EQ(rc, c.status) << c.mask;
    if (rc == 0) {
      ASSERT_NE(list, nullptr);
      std::vector<int> got(list, list + c.n);
      EXPECT_EQ(got, c.list) << c.mask;
      mem_free(a, &list);
    } else {
      EXPECT_EQ(list, nullptr);
    }
  }
}

namespace {
std::vector<int> AllowedCpus() {
  cpu_set_t *set = CPU_ALLOC(THR_MAX_CPUS);
  size_t size = CPU_ALLOC_SIZE(THR_MAX_CPUS);
  std::vector<int> out;
  if (pthread_getaffinity_np(pthread_self(), size, set) == 0)
    for (int i = 0; i < THR_MAX_CPUS; ++i)
      if (CPU_ISSET_S(i, size, set)) out.push_back(i);
  CPU_FREE(set);
  return out;
}
std::string MaskFor(int cpu) {
  std::string m = "1";
  for (int i = 0; i < cpu / 4; ++i) m += "0";
  m[0] = "1248"[cpu % 4];
  return m;
}
}  // namespace

TEST(MtCpuTest, BindingIsRestoredOrReportsStatus) {
  RunBounded(30, [] {
    std::vector<int> before = AllowedCpus();
    ASSERT_FALSE(before.empty());
    const ProcessorInfo *pi = thr_cpu_config();
    int cpu = before.back();
    if (cpu >= pi->online) GTEST_SKIP() << "allowed processor beyond the online count";
    std::string mask = MaskFor(cpu);
    Allocator *a = mem_default_allocator();
    ThrBinding b;
    int rc = thr_bind_current_thread(a, mask.c_str(), pi, &b);
    if (rc == 3700) {
      EXPECT_EQ(b.saved, nullptr);   // the kernel refused: the status is reported, nothing kept
      return;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(AllowedCpus(), std::vector<int>{cpu});
    EXPECT_EQ(thr_restore_binding(&b), 0);
    EXPECT_EQ(AllowedCpus(), before);
    // A mask that binds nothing leaves the thread alone.
    ASSERT_EQ(thr_bind_current_thread(a, "auto", pi, &b), 0);
    EXPECT_EQ(b.saved, nullptr);
    EXPECT_EQ(thr_restore_binding(&b), 0);
    EXPECT_EQ(AllowedCpus(), before);
  });
}

TEST(MtCpuTest, TeamBindsThreadsAndRestoresTheCaller) {
  RunBounded(60, [] {
    std::vector<int> before = AllowedCpus();
    const ProcessorInfo *pi = thr_cpu_config();
    std::vector<int> usable;
    for (int c : before)
      if (c < pi->online && usable.size() < 2) usable.push_back(c);
    if (usable.empty()) GTEST_SKIP() << "no usable processor";
    // A mask of the usable processors; threads wrap around the list.
    std::string mask(static_cast<size_t>(usable.back() / 4 + 1), '0');
    for (int c : usable) {
      size_t pos = mask.size() - 1 - static_cast<size_t>(c / 4);
      int v = (mask[pos] >= 'a' ? mask[pos] - 'a' + 10 : mask[pos] - '0') | (1 << (c % 4));
      mask[pos] = "0123456789abcdef"[v];
    }
    std::vector<std::vector<int>> seen(4);
    Allocator *a = mem_default_allocator();
    int rc = RunTeam(a, 4, true, [&](ThreadContext *ctx) {
      Body body = [&](ThreadContext *, int index) { seen[static_cast<size_t>(index)] = AllowedCpus(); };
      EXPECT_EQ(thr_fork_join(ctx, BodyJob, &body, 4, 1), 0);
    }, mask.c_str());
    if (rc == 3700) return;   // binding not allowed here: reported as such
    ASSERT_EQ(rc, 0);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(seen[static_cast<size_t>(i)], std::vector<int>{usable[static_cast<size_t>(i) % usable.size()]}) << i;
    EXPECT_EQ(AllowedCpus(), before);
  });
}

// Under an affinity mask of two processors (set on a thread of the test, so that
// the program itself stays unrestricted) the process may use two processors, and
// an environment whose library state is set up on that thread runs its parallel
// optimizers on two threads by default: two for the MIP search (deterministic),
// the barrier and general work, and the core count it reports is 2.
TEST(MtCpuTest, UsableProcessorsFollowAnAffinityMaskOfTwo) {
  const ProcessorInfo *own = thr_cpu_config();   // the package's record, read on this thread
  std::vector<int> allowed = AllowedCpus();
  if (allowed.size() < 2 || thr_usable_processors() < 2) GTEST_SKIP() << "fewer than two usable processors";
  RunBounded(60, [&] {
    std::thread restricted([&] {
      cpu_set_t *set = CPU_ALLOC(THR_MAX_CPUS);
      const size_t size = CPU_ALLOC_SIZE(THR_MAX_CPUS);
      CPU_ZERO_S(size, set);
      CPU_SET_S(static_cast<size_t>(allowed[0]), size, set);
      CPU_SET_S(static_cast<size_t>(allowed.back()), size, set);
      ASSERT_EQ(pthread_setaffinity_np(pthread_self(), size, set), 0);
      CPU_FREE(set);
      EXPECT_EQ(thr_usable_processors(), 2);
      ProcessorInfo info{};
      thr_read_cpu_config(&info);
      EXPECT_EQ(info.usable, 2);
      EXPECT_EQ(info.online, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));

      env_reset_library_init();   // the process-wide record is filled on this thread
      int status = -1;
      Environment *env = env_open(&status);
      ASSERT_EQ(status, 0);
      ASSERT_NE(env, nullptr);
      ASSERT_NE(env->processor_info, nullptr);
      EXPECT_EQ(env->processor_info->usable, 2);
      int cores = 0;
      EXPECT_EQ(thr_get_num_cores_api(env, &cores), 0);
      EXPECT_EQ(cores, 2);
      int mode = 0;
      EXPECT_EQ(thr_get_thread_count(env, PAR_KIND_MIP, &mode), 2);
      EXPECT_EQ(mode, 1);
      EXPECT_EQ(thr_get_thread_count(env, PAR_KIND_GENERAL, nullptr), 2);
      EXPECT_EQ(thr_get_barrier_thread_count(env), 2);
      EXPECT_EQ(thr_compute_team_size(env), 2);
      EXPECT_TRUE(thr_is_deterministic(env));
      env_close(&env);
      env_reset_library_init();   // the next environment reads the program's own mask
    });
    restricted.join();
  });
  // The calling thread's mask is untouched.
  EXPECT_EQ(AllowedCpus(), allowed);
  EXPECT_EQ(thr_usable_processors(), own->usable);
}

// The CPU quota texts of a control group: cpu.max ("QUOTA PERIOD", "max PERIOD")
// and the cpu.cfs_quota_us and cpu.cfs_period_us values joined by a blank.
TEST(MtCpuTest, CpuQuotaTexts) {
  struct Case {
    const char *text;
    int processors;   // 0: no quota
  };
  const Case cases[] = {
      {"max 100000\n", 0},          {"max 100000", 0},          {"150000 100000\n", 2},
      {"50000 100000\n", 1},        {"100000 100000\n", 1},    {"100001 100000\n", 2},
      {"200000 100000", 2},         {"1 100000", 1},            {"1500000 100000\n", 15},
      {"-1\n 100000\n", 0},         {"300000\n 100000\n", 3},   {"  250000\t100000  \n", 3},
      {"", 0},                      {"\n", 0},                  {"100000", 0},
      {"100000 ", 0},               {"0 100000", 0},            {"100000 0", 0},
      {"100000 -100000", 0},        {"-5 100000", 0},           {"abc 100000", 0},
      {"100000 100000 7", 0},       {"100000x 100000", 0},      {"100000 100000x", 0},
      {"1e5 100000", 0},            {"-", 0},                   {"- 100000", 0},
      {"999999999999999999 1", 2147483647}, {"9999999999999999999 1", 0},
      {"100000,100000", 0},         {"50000 100000\n\n", 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(thr_quota_processors(c.text, std::strlen(c.text)), c.processors) << '"' << c.text << '"';
  // Only len bytes count: no terminator needed, none read beyond.
  const char cut[] = {'3', '0', '0', '0', '0', '0', ' ', '1', '0', '0', '0', '0', '0'};
  EXPECT_EQ(thr_quota_processors(cut, sizeof cut), 3);
  EXPECT_EQ(thr_quota_processors(cut, 8), 300000);
  EXPECT_EQ(thr_quota_processors(cut, 6), 0);
  const char nul[] = "200000\0 100000";
  EXPECT_EQ(thr_quota_processors(nul, sizeof nul - 1), 0);
  EXPECT_EQ(thr_quota_processors(nullptr, 5), 0);
}

// The process's group in /proc/self/cgroup texts, for the unified hierarchy and
// for the one of the "cpu" controller.
TEST(MtCpuTest, ControlGroupPaths) {
  const std::string hybrid =
      "9:name=systemd:/user.slice\n4:memory:/m\n2:cpuacct:/acct\n1:cpu,cpuacct:/docker/abc\n0::/unified/x\n";
  struct Case {
    std::string text;
    int version;
    const char *path;   // nullptr: none
  };
  const Case cases[] = {
      {"0::/\n", 2, "/"},
      {"0::/user.slice/session-3.scope\n", 2, "/user.slice/session-3.scope"},
      {"0::/a", 2, "/a"},
      {"0::/a\n", 1, nullptr},
      {hybrid, 2, "/unified/x"},
      {hybrid, 1, "/docker/abc"},
      {"3:cpuset:/s\n2:cpuacct:/a\n", 1, nullptr},
      {"1:cpuacct,cpu:/both\n", 1, "/both"},
      {"1:cpu:/\n", 1, "/"},
      {"", 2, nullptr},
      {"garbage", 2, nullptr},
      {"0:/a\n", 2, nullptr},
      {"0::a\n", 2, nullptr},
      {"0::\n", 2, nullptr},
      {"10::/a\n", 2, nullptr},
      {"0:cpu:/a\n", 2, nullptr},
      {"0::/a/../../etc\n", 2, nullptr},
      {"0::/..\n", 2, nullptr},
      {"0::/a/..b/c\n", 2, "/a/..b/c"},
      {"0::/a\tb\n", 2, nullptr},
      {"0::/bad/../x\n0::/good\n", 2, "/good"},
      {"1:cpu:/a:b\n", 1, "/a:b"},
  };
  char out[64];
  for (const Case &c : cases) {
    std::memset(out, 'z', sizeof out);
    const bool found = thr_cgroup_path(c.text.data(), c.text.size(), c.version, out, sizeof out);
    EXPECT_EQ(found, c.path != nullptr) << c.version << " \"" << c.text << '"';
    if (found && c.path) {
      EXPECT_STREQ(out, c.path) << c.version << " \"" << c.text << '"';
    }
  }
  // A path that does not fit the buffer is refused, one that just fits is taken.
  const std::string long_path = "0::/" + std::string(63, 'p') + "\n";
  EXPECT_FALSE(thr_cgroup_path(long_path.data(), long_path.size(), 2, out, sizeof out));
  const std::string fits = "0::/" + std::string(62, 'p');
  EXPECT_TRUE(thr_cgroup_path(fits.data(), fits.size(), 2, out, sizeof out));
  EXPECT_EQ(std::strlen(out), 63u);
  EXPECT_FALSE(thr_cgroup_path("0::/a", 5, 3, out, sizeof out));
  EXPECT_FALSE(thr_cgroup_path(nullptr, 5, 2, out, sizeof out));
  EXPECT_FALSE(thr_cgroup_path("0::/a", 5, 2, out, 1));
}

TEST(MtCpuTest, MaskBeyondOnlineProcessorsFailsTeamCreation) {
  RunBounded(30, [] {
    TestAllocator ta;
    int threads_before = ThreadsOfProcess();
    int online = thr_cpu_config()->online;
    std::string mask = MaskFor(online);   // names processor `online` only
    bool ran = false;
    int rc = RunTeam(ta.get(), 3, true, [&](ThreadContext *) { ran = true; }, mask.c_str());
    EXPECT_EQ(rc, 3700);
    EXPECT_FALSE(ran);
    EXPECT_EQ(ta.outstanding.load(), 0);
    EXPECT_EQ(ThreadsOfProcess(), threads_before);
  });
}

// ---------------------------------------------------------------------------
// Team life cycle

TEST(MtTeamTest, TeamOfFourAdoptsCallerAndJoinsItsWorkers) {
  RunBounded(60, [] {
    TestAllocator ta;
    int before = ThreadsOfProcess();
    uint64_t caller_tid = thr_self_id();
    std::vector<uint64_t> tids(4), tids2(4);
    int before_jobs = 0, during = 0;
    int rc = RunTeam(ta.get(), 4, true, [&](ThreadContext *ctx) {
      before_jobs = ThreadsOfProcess();
      EXPECT_EQ(thr_thread_number(ctx), 0);
      ThreadTeam *team = thr_get_current_team(ctx);
      EXPECT_EQ(thr_team_size(team), 4);
      EXPECT_EQ(thr_idle_count(team), 3);
      EXPECT_EQ(thr_active_count(team), 1);
      EXPECT_TRUE(thr_team_is_deterministic(team));
      EXPECT_EQ(thr_team_flags(team), THR_MODE_DETERMINISTIC);
      EXPECT_EQ(thr_parent_team(team), nullptr);
      Body b1 = [&](ThreadContext *, int i) { tids[static_cast<size_t>(i)] = thr_self_id(); };
      EXPECT_EQ(thr_fork_join(ctx, BodyJob, &b1, 4, 1), 0);
      during = ThreadsOfProcess();
      EXPECT_EQ(thr_idle_count(team), 3);
      Body b2 = [&](ThreadContext *, int i) { tids2[static_cast<size_t>(i)] = thr_self_id(); };
      EXPECT_EQ(thr_fork_join(ctx, BodyJob, &b2, 4, 0), 0);
    });
    ASSERT_EQ(rc, 0);
    // The workers start with their first jobs.
    EXPECT_EQ(before_jobs, before);
    EXPECT_EQ(during, before + 3);
    EXPECT_EQ(tids[0], caller_tid);
    EXPECT_EQ(std::set<uint64_t>(tids.begin(), tids.end()).size(), 4u);
    // The second section reuses the same threads.
    EXPECT_EQ(std::set<uint64_t>(tids.begin(), tids.end()), std::set<uint64_t>(tids2.begin(), tids2.end()));
    EXPECT_EQ(ThreadsOfProcess(), before);
    EXPECT_EQ(ta.outstanding.load(), 0);
  });
}

// A team starts a worker thread only when a job is first handed to its member:
// a job set of k jobs on a team of 8 starts k - 1 threads (the caller runs the
// first).  Workers go back to the tail of the idle list, so the members handed
// jobs so far are the first of 1, 2, ..., 7 taken in turn: after j workers in
// all, min(j, 7) threads run, never one more.
TEST(MtTeamTest, WorkersStartOnlyForTheJobsHandedOut) {
  RunBounded(60, [] {
    struct Case {
      std::vector<int> jobs;        // fork-join sizes, one after the other
      std::vector<int> started;     // worker threads started after each
    };
    const Case cases[] = {
        {{1}, {0}},
        {{2}, {1}},
        {{3, 2, 5}, {2, 3, 7}},
        {{8, 1}, {7, 7}},
        {{4, 4, 4}, {3, 6, 7}},
        {{1, 2, 1, 2}, {0, 1, 1, 2}},
    };
    for (const Case &c : cases) {
      for (const bool det : {true, false}) {
        TestAllocator ta;
        const int before = ThreadsOfProcess();
        int rc = RunTeam(ta.get(), 8, det, [&](ThreadContext *ctx) {
          ThreadTeam *team = thr_get_current_team(ctx);
          EXPECT_EQ(thr_team_started_threads(team), 0);
          for (size_t i = 0; i < c.jobs.size(); ++i) {
            std::mutex m;
            std::set<uint64_t> tids;
            Body b = [&](ThreadContext *, int) {
              std::lock_guard<std::mutex> g(m);
              tids.insert(thr_self_id());
            };
            ASSERT_EQ(thr_fork_join(ctx, BodyJob, &b, c.jobs[i], det ? 1 : 0), 0);
            EXPECT_EQ(tids.size(), static_cast<size_t>(c.jobs[i]));
            EXPECT_EQ(thr_team_started_threads(team), c.started[i]) << i;
            EXPECT_EQ(ThreadsOfProcess(), before + c.started[i]) << i;
            EXPECT_EQ(thr_idle_count(team), 7);
          }
        });
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(ThreadsOfProcess(), before);
        EXPECT_EQ(ta.outstanding.load(), 0);
      }
    }
  });
}

// A sub-team takes members of its parent that never had a job; only the one
// handed its task is started, and a fork-join inside the task starts the others
// of the sub-team, each bound to its own thread.
TEST(MtTeamTest, SubTeamMembersStartWhenTheirFirstJobComes) {
  RunBounded(60, [] {
    TestAllocator ta;
    int rc = RunTeam(ta.get(), 6, true, [&](ThreadContext *ctx) {
      ThreadTeam *team = thr_get_current_team(ctx);
      struct Data {
        ThreadTeam *top;
        int started_in_task;
        int fork_rc;
        std::mutex m;
        std::set<uint64_t> tids;
      } d{team, -1, -1, {}, {}};
      auto task = [](ThreadContext *c, void *data, int) {
        auto *d = static_cast<Data *>(data);
        d->started_in_task = thr_team_started_threads(d->top);
        Body b = [d](ThreadContext *, int) {
          std::lock_guard<std::mutex> g(d->m);
          d->tids.insert(thr_self_id());
        };
        d->fork_rc = thr_fork_join(c, BodyJob, &b, 3, 1);
      };
      ThrTask t = {task, &d};
      ThreadTeam *sub = nullptr;
      ASSERT_EQ(thr_run_task_set(ctx, &t, 1, 3, 0, 0, &sub), 0);
      ASSERT_NE(sub, nullptr);
      thr_wait_sub_team(ctx, sub);
      EXPECT_EQ(d.started_in_task, 1);
      EXPECT_EQ(d.fork_rc, 0);
      EXPECT_EQ(d.tids.size(), 3u);
      EXPECT_EQ(d.tids.count(thr_self_id()), 0u);
      EXPECT_EQ(thr_team_started_threads(team), 3);
      EXPECT_EQ(thr_idle_count(team), 5);
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ta.outstanding.load(), 0);
  });
}

TEST(MtTeamTest, FailedCreationUndoesEverything) {
  RunBounded(120, [] {
    EXPECT_EQ(RunTeam(mem_default_allocator(), 0, true, [](ThreadContext *) {}), ISTAT_NO_THREADS);
    int before = ThreadsOfProcess();
    // Fail the k-th allocation for every k until creation succeeds.
    bool succeeded = false;
    for (long k = 0; k < 200 && !succeeded; ++k) {
      TestAllocator ta;
      ta.fail_after.store(k);
      bool ran = false;
      int rc = RunTeam(ta.get(), 3, true, [&](ThreadContext *) { ran = true; });
      if (rc == 0) {
        succeeded = true;
        EXPECT_TRUE(ran);
      } else {
        EXPECT_EQ(rc, 1001) << k;
        EXPECT_FALSE(ran) << k;
      }
      ta.fail_after.store(-1);
      EXPECT_EQ(ta.outstanding.load(), 0) << k;
      EXPECT_EQ(ThreadsOfProcess(), before) << k;
    }
    EXPECT_TRUE(succeeded);
  });
}

TEST(MtTeamTest, ForkJoinRefusesWhatItCannotStart) {
  RunBounded(60, [] {
    int rc = RunTeam(mem_default_allocator(), 3, true, [&](ThreadContext *ctx) {
      std::atomic<int> calls{0};
      Body count = [&](ThreadContext *, int) { calls++; };
      EXPECT_EQ(thr_fork_join(ctx, BodyJob, &count, 4, 1), ISTAT_NO_THREADS);   // only 2 idle
      EXPECT_EQ(thr_fork_join(ctx, BodyJob, &count, 0, 1), ISTAT_NO_THREADS);
      EXPECT_EQ(calls.load(), 0);
      std::atomic<int> inner{0};
      Body nested = [&](ThreadContext *c, int i) {
        if (i == 0) inner = thr_fork_join(c, BodyJob, &count, 1, 1);
      };
      EXPECT_EQ(thr_fork_join(ctx, BodyJob, &nested, 2, 1), 0);
      EXPECT_EQ(inner.load(), ISTAT_IN_FORK_JOIN);
      EXPECT_EQ(thr_fork_join(ctx, BodyJob, &count, 3, 1), 0);
      EXPECT_EQ(calls.load(), 3);
      // Opportunistic workers charge a private counter; the caller its own.
      Body priv = [&](ThreadContext *c, int i) {
        if (i > 0) EXPECT_NE(thr_get_thread_counter(c), c->own);
        else EXPECT_EQ(thr_get_thread_counter(c), c->own);
      };
      EXPECT_EQ(thr_fork_join(ctx, BodyJob, &priv, 3, 0), 0);
    });
    EXPECT_EQ(rc, 0);
  });
}

TEST(MtTeamTest, QueriesOnNull) {
  EXPECT_EQ(thr_get_current_team(nullptr), nullptr);
  EXPECT_EQ(thr_get_thread_counter(nullptr), nullptr);
  EXPECT_EQ(thr_thread_number(nullptr), 0);
  EXPECT_FALSE(thr_team_is_deterministic(nullptr));
  EXPECT_EQ(thr_idle_count(nullptr), 0);
  EXPECT_EQ(thr_active_count(nullptr), 0);
  EXPECT_EQ(thr_team_size(nullptr), 0);
  EXPECT_FALSE(thr_team_cancelled(nullptr));
  EXPECT_EQ(thr_team_tag(nullptr), -1);
  EXPECT_FALSE(thr_team_chain_cancelled(static_cast<const ThreadContext *>(nullptr)));
  EXPECT_EQ(thr_context_count(nullptr), THR_COUNT_IDLE);
  EXPECT_EQ(thr_lock_current_ctx(nullptr), 0);
  EXPECT_EQ(thr_run_task_set(nullptr, nullptr, 1, 1, 0, 0, nullptr), ISTAT_NO_THREADS);
  EXPECT_EQ(thr_cancel_sub_teams_status(nullptr, nullptr, 0, nullptr, nullptr), ISTAT_NO_PARENT_TEAM);
}

// ---------------------------------------------------------------------------
// Deterministic team lock

TEST(MtLockTest, EqualCountsGrantTheSmallerThreadNumberFirst) {
  RunBounded(120, [] {
    for (int rep = 0; rep < 20; ++rep) {
      std::vector<int> order;
      int rc = RunTeam(mem_default_allocator(), 2, true, [&](ThreadContext *ctx) {
        std::atomic<int> arrived{0};
        Body body = [&](ThreadContext *c, int i) {
          thr_count_store(c->own, 1000);
          arrived++;
          SpinUntil([&] { return arrived.load() == 2; });
          if (i == 1) std::this_thread::yield();   // let the thread numbered 1 arrive first sometimes
          ASSERT_EQ(thr_lock_current_ctx(c), 0);
          order.push_back(i);
          thr_unlock_current_ctx(c);
        };
        EXPECT_EQ(thr_fork_join(ctx, BodyJob, &body, 2, 1), 0);
      });
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(order, (std::vector<int>{0, 1})) << rep;
    }
  });
}

// A thread that waits for the lock while the other thread of the team is
// behind it and does not move blocks (the count of blocking waits grows) instead
// of spinning; once the other passes it, it gets the lock first.
TEST(MtLockTest, WaiterBehindAStillThreadBlocks) {
  RunBounded(120, [] {
    for (const ThrSyncSettings sync : {DefaultSync(), ThrSyncSettings{0, 0, 0}, ThrSyncSettings{2, 100000, 100000}}) {
      SCOPED_TRACE(testing::Message() << "mode " << sync.mode);
      std::vector<int> order;
      const uint64_t before = thr_wait_block_count();
      int rc = RunTeam(mem_default_allocator(), 2, true, [&](ThreadContext *ctx) {
        std::atomic<int> asked{0};
        Body body = [&](ThreadContext *c, int i) {
          const uint64_t s = thr_count_load(c->own);
          if (i == 1) {
            thr_count_store(c->own, s + 1000);
            asked.store(1);
            ASSERT_EQ(thr_lock_current_ctx(c), 0);
            order.push_back(1);
            thr_unlock_current_ctx(c);
            return;
          }
          SpinUntil([&] { return asked.load() == 1 && thr_wait_block_count() > before; });
          thr_count_store(c->own, s + 5000);
          ASSERT_EQ(thr_lock_current_ctx(c), 0);
          order.push_back(0);
          thr_unlock_current_ctx(c);
        };
        EXPECT_EQ(thr_fork_join(ctx, BodyJob, &body, 2, 1), 0);
      }, "auto", &sync);
      ASSERT_EQ(rc, 0);
      EXPECT_GT(thr_wait_block_count(), before);
      EXPECT_EQ(order, (std::vector<int>{1, 0}));
    }
  });
}

TEST(MtLockTest, ReleaseAdvancesCountAndRecordsStamp) {
  RunBounded(30, [] {
    int rc = RunTeam(mem_default_allocator(), 2, true, [&](ThreadContext *ctx) {
      ThreadTeam *team = thr_get_current_team(ctx);
      ASSERT_EQ(thr_lock_current_ctx(ctx), 0);
      uint64_t held = thr_context_count(ctx);
      EXPECT_EQ(team->owner.load(), ctx);
      thr_unlock_current_ctx(ctx);
      EXPECT_EQ(thr_context_count(ctx), held + 1);
      EXPECT_EQ(team->last_release.load(), held);
      EXPECT_EQ(ctx->lock_stamp, held + 1);
      EXPECT_EQ(team->owner.load(), nullptr);
    });
    EXPECT_EQ(rc, 0);
  });
}

TEST(MtLockTest, SmallestStampTieRule) {
  RunBounded(30, [] {
    ThreadTeam *team = nullptr;
    Allocator *a = mem_default_allocator();
    ThrSyncSettings s = DefaultSync();
    ASSERT_EQ(thr_create_team(a, &team, nullptr, thr_cpu_config(), "auto", 1, 3, THR_MODE_DETERMINISTIC, 0, &s,
                              nullptr),
              0);
    struct Case {
      uint64_t c[3];
      int caller;
      uint64_t min;
      int number;
    };
    const Case cases[] = {
        // Of equal counts the smaller thread number is named, wherever the
        // caller stands: a thread tied at the minimum with a smaller number
        // may still act first.
        {{5, 5, 5}, 0, 5, 0},
        {{5, 5, 5}, 1, 5, 0},
        {{5, 5, 5}, 2, 5, 0},
        {{3, 5, 3}, 1, 3, 0},
        {{9, 5, 5}, 0, 5, 1},
        {{7, 7, 2}, 0, 2, 2},
        {{2, 5, 3}, 1, 2, 0},
        {{9, 4, 9}, 0, 4, 1},
    };
    for (const Case &c : cases) {
      for (int i = 0; i < 3; ++i) thr_count_store(team->threads[i]->own, c.c[i]);
      int number = -1;
      EXPECT_EQ(thr_min_stamp_thread(team->threads[c.caller], team, &number), c.min);
      EXPECT_EQ(number, c.number);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(thr_member_number(team->threads[i], team), i);
    EXPECT_EQ(thr_member_number(nullptr, team), -1);
    EXPECT_EQ(thr_member_number(team->threads[1], nullptr), -1);
    for (int i = 0; i < 3; ++i) thr_count_store(team->threads[i]->own, THR_COUNT_IDLE);
    thr_destroy_team(a, &team);
    EXPECT_EQ(team, nullptr);
  });
}

TEST(MtLockTest, SuspendAndResumeTicks) {
  RunBounded(30, [] {
    int rc = RunTeam(mem_default_allocator(), 2, true, [&](ThreadContext *ctx) {
      uint64_t c = thr_context_count(ctx);
      uint64_t g = thr_team_pool_word(thr_get_current_team(ctx));
      thr_suspend_ticks(ctx);
      EXPECT_TRUE(ctx->state.load() & THR_STATE_SUSPENDED);
      EXPECT_EQ(thr_context_count(ctx), THR_COUNT_IDLE);
      EXPECT_EQ(ctx->saved_count, c);
      thr_resume_ticks(ctx, c + 10);
      EXPECT_FALSE(ctx->state.load() & THR_STATE_SUSPENDED);
      EXPECT_EQ(thr_context_count(ctx), c + 10);
      EXPECT_GT(thr_team_pool_word(thr_get_current_team(ctx)), g);
    });
    EXPECT_EQ(rc, 0);
  });
}

namespace {

struct TraceLog {
  std::mutex mu;
  std::vector<std::tuple<int, int, uint64_t>> handovers;   // (top-level?, number, count)
};
TraceLog *g_trace = nullptr;

void RecordTrace(int kind, const ThreadTeam *team, int number, uint64_t count) {
  if (kind != 1 || !g_trace) return;
  std::lock_guard<std::mutex> g(g_trace->mu);
  g_trace->handovers.emplace_back(thr_parent_team(team) == nullptr ? 1 : 0, number, count);
}

// One run of a deterministic scenario on 4 threads: a fork-join whose members
// charge varied work and take the team lock, then a task set on a sub-team whose
// tasks take both the sub-team's and the parent's lock.  Returns the sequence of
// grants (who, iteration, count) of each lock, and the hand-overs.  Grants of
// different locks are not ordered with respect to each other.
struct RunLog {
  std::vector<std::tuple<int, int, uint64_t>> grants;       // the top-level team's lock
  std::vector<std::tuple<int, int, uint64_t>> sub_grants;   // the sub-teams' locks
  std::vector<std::tuple<int, int, uint64_t>> handovers;
  uint64_t final_count = 0;
};

RunLog DeterministicRun(unsigned seed, const ThrSyncSettings &sync) {
  RunLog log;
  TraceLog trace;
  g_trace = &trace;
  std::mutex grant_mu;   // only to satisfy the checker; the team lock orders the grants
  auto jitter = [seed](int a, int b) {
    unsigned h = seed * 2654435761u + static_cast<unsigned>(a) * 40503u + static_cast<unsigned>(b) * 977u;
    if ((h >> 7) % 5 == 0) std::this_thread::yield();
    if ((h >> 11) % 17 == 0) std::this_thread::sleep_for(std::chrono::microseconds(h % 300));
  };
  int rc = RunTeam(mem_default_allocator(), 4, true, [&](ThreadContext *ctx) {
    Body body = [&](ThreadContext *c, int i) {
      for (int it = 0; it < 12; ++it) {
        clk_charge(thr_get_thread_counter(c), static_cast<uint64_t>((i * 7 + it * 13) % 50 + 1));
        jitter(i, it);
        ASSERT_EQ(thr_lock_current_ctx(c), 0);
        {
          std::lock_guard<std::mutex> g(grant_mu);
          log.grants.emplace_back(i, it, thr_context_count(c));
        }
        thr_unlock_current_ctx(c);
      }
    };
    ASSERT_EQ(thr_fork_join(ctx, BodyJob, &body, 4, 1), 0);
    struct TaskData {
      std::function<void(ThreadContext *, int)> *fn;
    };
    std::function<void(ThreadContext *, int)> task = [&](ThreadContext *c, int i) {
      ThreadTeam *parent = thr_parent_team(thr_get_current_team(c));
      for (int it = 0; it < 8; ++it) {
        clk_charge(thr_get_thread_counter(c), static_cast<uint64_t>((i * 11 + it * 5) % 40 + 1));
        jitter(10 + i, it);
        ThreadTeam *which = (it % 3 == 2) ? parent : thr_get_current_team(c);
        ASSERT_EQ(thr_lock_team_of(c, which), 0);
        {
          std::lock_guard<std::mutex> g(grant_mu);
          (which == parent ? log.grants : log.sub_grants).emplace_back(100 + i, it, thr_context_count(c));
        }
        thr_unlock_team_ctx(c, which);
      }
    };
    auto task_job = [](ThreadContext *c, void *d, int i) { (*static_cast<std::function<void(ThreadContext *, int)> *>(d))(c, i); };
    ThrTask tasks[3] = {{task_job, &task}, {task_job, &task}, {task_job, &task}};
    ThreadTeam *sub = nullptr;
    ASSERT_EQ(thr_run_task_set(ctx, tasks, 3, 3, 0, 0, &sub), 0);
    ASSERT_NE(sub, nullptr);
    // The caller keeps working in the parent team meanwhile.
    for (int it = 0; it < 5; ++it) {
      clk_charge(thr_get_thread_counter(ctx), 17);
      ASSERT_EQ(thr_lock_current_ctx(ctx), 0);
      {
        std::lock_guard<std::mutex> g(grant_mu);
        log.grants.emplace_back(50, it, thr_context_count(ctx));
      }
      thr_unlock_current_ctx(ctx);
    }
    thr_wait_sub_team(ctx, sub);
    // And a task set the caller takes part in.
    ASSERT_EQ(thr_run_task_set(ctx, tasks, 2, 3, THR_TASKS_TAKE_PART, 1, &sub), 0);
    EXPECT_EQ(sub, nullptr);
    log.final_count = thr_context_count(ctx);
  }, "auto", &sync);
  EXPECT_EQ(rc, 0);
  g_trace = nullptr;
  std::lock_guard<std::mutex> g(trace.mu);
  log.handovers = trace.handovers;
  return log;
}

}  // namespace

TEST(MtLockTest, GrantsAndHandOversRepeatOverRuns) {
  thr_set_trace_hook(RecordTrace);
  RunBounded(300, [] {
    const ThrSyncSettings settings[] = {
        {5, 100000, 100000},   // the default: spin, block when far behind
        {7, 20, 10},           // block and sleep at short distances
        {0, 0, 0},             // spin only, scan from thread 0
    };
    for (const ThrSyncSettings &s : settings) {
      RunLog first = DeterministicRun(1, s);
      ASSERT_EQ(first.grants.size() + first.sub_grants.size(), 4u * 12u + 3u * 8u + 2u * 8u + 5u);
      ASSERT_FALSE(first.sub_grants.empty());
      ASSERT_FALSE(first.handovers.empty());
      for (unsigned rep = 2; rep <= 20; ++rep) {
        RunLog again = DeterministicRun(rep, s);
        EXPECT_EQ(again.sub_grants, first.sub_grants) << "mode " << s.mode << " run " << rep;
        EXPECT_EQ(again.handovers, first.handovers) << "mode " << s.mode << " run " << rep;
        ASSERT_EQ(again.grants.size(), first.grants.size());
        for (size_t i = 0; i < first.grants.size(); ++i) {
          auto [a1, b1, c1] = again.grants[i];
          auto [a0, b0, c0] = first.grants[i];
          ASSERT_TRUE(a1 == a0 && b1 == b0 && c1 == c0)
              << "mode " << s.mode << " run " << rep << " grant " << i << ": (" << a1 << "," << b1 << "," << c1
              << ") instead of (" << a0 << "," << b0 << "," << c0 << ")" << [&] {
                   std::string out;
                   for (size_t j = 44; j < first.grants.size() && j < i + 3; ++j) {
                     auto [x, y, z] = first.grants[j];
                     auto [u, v, w] = again.grants[j];
                     out += "\n  " + std::to_string(j) + ": " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) +
                            "   " + std::to_string(u) + "," + std::to_string(v) + "," + std::to_string(w);
                   }
                   return out;
                 }();
        }

        ASSERT_EQ(again.final_count, first.final_count);
      }
    }
  });
  thr_set_trace_hook(nullptr);
}

// ---------------------------------------------------------------------------
// Task sets

namespace {

// Task set of 3 on a team of 4 whose tasks end in the order 2, 1, 0.
struct ReverseEnd {
  std::atomic<int> ended{0};
  std::vector<int> finish_order;
  std::mutex mu;
};

void ReverseTask(ThreadContext *, void *data, int index) {
  auto *r = static_cast<ReverseEnd *>(data);
  SpinUntil([&] { return r->ended.load() == 2 - index; });
  {
    std::lock_guard<std::mutex> g(r->mu);
    r->finish_order.push_back(index);
  }
  r->ended++;
}

}  // namespace

TEST(MtTaskTest, ThreadsComeBackInThreadNumberOrder) {
  RunBounded(60, [] {
    TestAllocator ta;
    ReverseEnd r;
    int rc = RunTeam(ta.get(), 4, true, [&](ThreadContext *ctx) {
      ThreadTeam *team = thr_get_current_team(ctx);
      ThrTask tasks[3] = {{ReverseTask, &r}, {ReverseTask, &r}, {ReverseTask, &r}};
      ThreadTeam *sub = nullptr;
      ASSERT_EQ(thr_run_task_set(ctx, tasks, 3, 3, 0, 0, &sub), 0);
      EXPECT_EQ(thr_idle_count(team), 0);
      EXPECT_EQ(thr_parent_team(sub), team);
      EXPECT_EQ(thr_team_size(sub), 3);
      thr_wait_sub_team(ctx, sub);
      std::vector<int> idle;
      for (ThreadContext *m = team->idle_head; m; m = m->idle_next) idle.push_back(m->number);
      EXPECT_EQ(idle, (std::vector<int>{1, 2, 3}));
      EXPECT_EQ(thr_idle_count(team), 3);
      // More tasks than threads, or more threads than idle, are refused.
      EXPECT_EQ(thr_run_task_set(ctx, tasks, 3, 2, 0, 0, &sub), ISTAT_NO_THREADS);
      EXPECT_EQ(thr_run_task_set(ctx, tasks, 3, 4, 0, 0, &sub), ISTAT_NO_THREADS);
      EXPECT_EQ(thr_idle_count(team), 3);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(r.finish_order, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(ta.outstanding.load(), 0);
  });
}

namespace {

struct MasterCase {
  bool master_first;       // the master waits before the last task ends
  uint64_t task_work;      // work the task charges
  uint64_t master_work;    // work the master charges before it waits
};

struct MasterRun {
  ThreadTeam *sub = nullptr;
  const ThreadTeam *top = nullptr;
  bool master_first = false;
  uint64_t task_work = 0;
  std::mutex mu;
  std::vector<std::pair<const ThreadTeam *, uint64_t>> grants;
};
MasterRun *g_master = nullptr;

void RecordGrant(int kind, const ThreadTeam *team, int, uint64_t count) {
  if (kind != 0 || !g_master) return;
  std::lock_guard<std::mutex> g(g_master->mu);
  g_master->grants.emplace_back(team, count);
}

void MasterTask(ThreadContext *c, void *data, int) {
  auto *m = static_cast<MasterRun *>(data);
  clk_charge(thr_get_thread_counter(c), m->task_work);
  ThreadTeam *sub = thr_get_current_team(c);
  if (m->master_first) {
    // Out of the ordering while it waits for the master, which may be far ahead.
    uint64_t count = thr_context_count(c);
    thr_suspend_ticks(c);
    SpinUntil([&] {
      pthread_mutex_lock(&sub->pool->mutex);
      bool w = sub->master_waiting != 0;
      pthread_mutex_unlock(&sub->pool->mutex);
      return w;
    });
    thr_resume_ticks(c, count);
  }
}

}  // namespace

TEST(MtTaskTest, MasterContinuesAfterLargestFinishStampPlusTwo) {
  thr_set_trace_hook(RecordGrant);
  RunBounded(60, [] {
    const MasterCase cases[] = {
        {true, 5000, 10}, {false, 5000, 10}, {true, 10, 5000}, {false, 10, 5000},
    };
    for (const MasterCase &mc : cases) {
      MasterRun run;
      run.master_first = mc.master_first;
      run.task_work = mc.task_work;
      g_master = &run;
      int rc = RunTeam(mem_default_allocator(), 3, true, [&](ThreadContext *ctx) {
        ThreadTeam *top = thr_get_current_team(ctx);
        ThrTask tasks[2] = {{MasterTask, &run}, {MasterTask, &run}};
        ThreadTeam *sub = nullptr;
        ASSERT_EQ(thr_run_task_set(ctx, tasks, 2, 2, 0, 0, &sub), 0);
        clk_charge(thr_get_thread_counter(ctx), mc.master_work);
        if (!mc.master_first)
          SpinUntil([&] {
            pthread_mutex_lock(&sub->pool->mutex);
            bool f = sub->finished != 0;
            pthread_mutex_unlock(&sub->pool->mutex);
            return f;
          });
        size_t mark;
        {
          std::lock_guard<std::mutex> g(run.mu);
          mark = run.grants.size();
        }
        thr_wait_sub_team(ctx, sub);
        std::lock_guard<std::mutex> g(run.mu);
        // Grants on the parent during the wait: the first at the master's count c,
        // the last (returning the threads) one past its continuation count.  The
        // members' last grants on the sub-team (reporting back) give its finish stamp.
        std::vector<uint64_t> top_grants;
        uint64_t finish = 0;
        for (size_t i = 0; i < run.grants.size(); ++i) {
          auto [team, count] = run.grants[i];
          if (team == top && i >= mark) top_grants.push_back(count);
          else if (team == sub && count > finish) finish = count;
        }
        ASSERT_GE(top_grants.size(), 2u);
        uint64_t c = top_grants.front();
        uint64_t expect = (finish > c ? finish : c) + 2;
        EXPECT_EQ(top_grants.back(), expect + 1);
        if (mc.task_work > mc.master_work) EXPECT_GT(finish, c);
        else EXPECT_LT(finish, c);
        EXPECT_EQ(thr_context_count(ctx), expect + 2);
      });
      EXPECT_EQ(rc, 0);
      g_master = nullptr;
    }
  });
  thr_set_trace_hook(nullptr);
}

// ---------------------------------------------------------------------------
// Cancellation

namespace {

struct CancelRun {
  std::atomic<int> started{0};
  std::atomic<int> statuses[3] = {};
  std::atomic<int> callback_calls{0};
  uint64_t far_ahead = 0;
};

// Takes the sub-team's (or, for task 2, the parent's) lock until it is refused.
void LoopingTask(ThreadContext *c, void *data, int index) {
  auto *r = static_cast<CancelRun *>(data);
  ThreadTeam *team = thr_get_current_team(c);
  ThreadTeam *which = index == 2 ? thr_parent_team(team) : team;
  if (index == 0) clk_charge(thr_get_thread_counter(c), r->far_ahead);   // far ahead: blocks on its wait event
  r->started++;
  for (;;) {
    int rc = thr_lock_team_of(c, which);
    if (rc) {
      r->statuses[index] = rc;
      return;
    }
    clk_charge(thr_get_thread_counter(c), 3);
    thr_unlock_team_ctx(c, which);
  }
}

}  // namespace

TEST(MtCancelTest, CancellationStopsEveryTaskAndLeaksNothing) {
  RunBounded(120, [] {
    for (uint64_t far : {uint64_t{0}, uint64_t{1} << 30}) {
      TestAllocator ta;
      CancelRun r;
      r.far_ahead = far;
      int rc = RunTeam(ta.get(), 4, true, [&](ThreadContext *ctx) {
        ThreadTeam *team = thr_get_current_team(ctx);
        ThrTask tasks[3] = {{LoopingTask, &r}, {LoopingTask, &r}, {LoopingTask, &r}};
        ThreadTeam *sub = nullptr;
        ASSERT_EQ(thr_run_task_set(ctx, tasks, 3, 3, 0, 0, &sub), 0);
        SpinUntil([&] { return r.started.load() == 3; });
        ASSERT_EQ(thr_lock_current_ctx(ctx), 0);
        auto cb = [](void *d) { static_cast<CancelRun *>(d)->callback_calls++; };
        thr_cancel_sub_teams(ctx, &sub, 1, cb, &r);
        EXPECT_EQ(team->owner.load(), nullptr);   // the caller's lock was released
        thr_wait_sub_team(ctx, sub);
        EXPECT_EQ(thr_idle_count(team), 3);
        EXPECT_FALSE(thr_team_chain_cancelled(ctx));
        // The team is usable afterwards.
        std::atomic<int> calls{0};
        Body body = [&](ThreadContext *, int) { calls++; };
        EXPECT_EQ(thr_fork_join(ctx, BodyJob, &body, 4, 1), 0);
        EXPECT_EQ(calls.load(), 4);
      });
      EXPECT_EQ(rc, 0);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(r.statuses[i].load(), ISTAT_THREAD_ABORT) << i;
      EXPECT_EQ(r.callback_calls.load(), 1);
      EXPECT_EQ(ta.outstanding.load(), 0);
    }
  });
}

// The caller's list may change once its lock is released: a callback that
// clears the entries of the teams it stopped (so that a later canceller never
// reaches a team its master has freed) must not leave the cancellation without
// the teams it still has to wait for.
TEST(MtCancelTest, CallbackMayClearTheListOfTeamsBeingStopped) {
  RunBounded(120, [] {
    TestAllocator ta;
    CancelRun r;
    int rc = RunTeam(ta.get(), 4, true, [&](ThreadContext *ctx) {
      ThrTask tasks[3] = {{LoopingTask, &r}, {LoopingTask, &r}, {LoopingTask, &r}};
      ThreadTeam *sub = nullptr;
      ASSERT_EQ(thr_run_task_set(ctx, tasks, 3, 3, 0, 0, &sub), 0);
      SpinUntil([&] { return r.started.load() == 3; });
      struct Clear {
        ThreadTeam *list[1];
        CancelRun *run;
        bool cancelled_seen;
      } clear{{sub}, &r, false};
      auto cb = [](void *d) {
        auto *c = static_cast<Clear *>(d);
        c->cancelled_seen = thr_team_cancelled(c->list[0]);
        c->list[0] = nullptr;
        c->run->callback_calls++;
      };
      ASSERT_EQ(thr_lock_current_ctx(ctx), 0);
      thr_cancel_sub_teams(ctx, clear.list, 1, cb, &clear);
      EXPECT_TRUE(clear.cancelled_seen);
      thr_wait_sub_team(ctx, sub);
      EXPECT_EQ(thr_idle_count(thr_get_current_team(ctx)), 3);
    });
    EXPECT_EQ(rc, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.statuses[i].load(), ISTAT_THREAD_ABORT) << i;
    EXPECT_EQ(r.callback_calls.load(), 1);
    EXPECT_EQ(ta.outstanding.load(), 0);
  });
}

namespace {

struct RunAheadRun {
  std::atomic<int> started{0};
  bool loop = false;      // keep charging until the cancellation is seen
};

// Charges far more than the master will have, then (loop set) keeps charging
// without taking a lock until its team is cancelled: how far it gets depends
// on when it sees the cancellation.
void RunAheadTask(ThreadContext *c, void *data, int) {
  auto *r = static_cast<RunAheadRun *>(data);
  clk_charge(thr_get_thread_counter(c), uint64_t{1} << 30);
  r->started++;
  while (r->loop && !thr_team_chain_cancelled(c)) {
    clk_charge(thr_get_thread_counter(c), 1000);
    sched_yield();
  }
}

}  // namespace

// A master that cancels its own sub-team continues after the wait at a count
// of its own: not at the counts the members reached before they saw the
// cancellation (which depend on timing), and the same whether the members were
// still running or had just finished when it cancelled.
TEST(MtCancelTest, MasterCountAfterCancellingItsSubTeamRepeats) {
  RunBounded(120, [] {
    std::vector<uint64_t> counts;
    for (int round = 0; round < 6; ++round) {
      const bool running = round % 2 == 0;
      RunAheadRun r;
      r.loop = running;
      uint64_t after = 0;
      int rc = RunTeam(mem_default_allocator(), 3, true, [&](ThreadContext *ctx) {
        ThrTask tasks[2] = {{RunAheadTask, &r}, {RunAheadTask, &r}};
        ThreadTeam *sub = nullptr;
        ASSERT_EQ(thr_run_task_set(ctx, tasks, 2, 2, 0, 0, &sub), 0);
        clk_charge(thr_get_thread_counter(ctx), 10);
        SpinUntil([&] { return r.started.load() == 2; });
        if (!running)
          SpinUntil([&] {
            pthread_mutex_lock(&sub->pool->mutex);
            bool f = sub->finished != 0;
            pthread_mutex_unlock(&sub->pool->mutex);
            return f;
          });
        // Let looping members run on for a while in some rounds and not in others.
        if (round % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(thr_lock_current_ctx(ctx), 0);
        thr_cancel_sub_teams(ctx, &sub, 1, nullptr, nullptr);
        thr_wait_sub_team(ctx, sub);
        after = thr_context_count(ctx);
      });
      ASSERT_EQ(rc, 0);
      counts.push_back(after);
    }
    for (size_t i = 1; i < counts.size(); ++i) EXPECT_EQ(counts[i], counts[0]) << "round " << i;
    EXPECT_LT(counts[0], uint64_t{1} << 30) << "the members' counts moved the master's clock";
  });
}

namespace {

struct SiblingRun {
  ThreadTeam *victim = nullptr;
  std::atomic<int> victim_ready{0};
  std::atomic<int> victim_status{0};
  std::atomic<int> cancel_status{-1};
};

void VictimTask(ThreadContext *c, void *data, int) {
  auto *r = static_cast<SiblingRun *>(data);
  r->victim_ready = 1;
  for (;;) {
    int rc = thr_lock_current_ctx(c);
    if (rc) {
      r->victim_status = rc;
      return;
    }
    clk_charge(thr_get_thread_counter(c), 2);
    thr_unlock_current_ctx(c);
  }
}

void CancellerTask(ThreadContext *c, void *data, int) {
  auto *r = static_cast<SiblingRun *>(data);
  SpinUntil([&] { return r->victim_ready.load() == 1; });
  r->cancel_status = thr_cancel_sub_teams_status(c, &r->victim, 1, nullptr, nullptr);
}

}  // namespace

TEST(MtCancelTest, TaskCancelsSiblingSubTeamThroughParentLock) {
  RunBounded(60, [] {
    TestAllocator ta;
    SiblingRun r;
    int rc = RunTeam(ta.get(), 3, true, [&](ThreadContext *ctx) {
      ThrTask victim = {VictimTask, &r};
      ThrTask canceller = {CancellerTask, &r};
      ThreadTeam *s1 = nullptr;
      ThreadTeam *s2 = nullptr;
      ASSERT_EQ(thr_run_task_set(ctx, &victim, 1, 1, 0, 0, &s1), 0);
      r.victim = s1;
      ASSERT_EQ(thr_run_task_set(ctx, &canceller, 1, 1, 0, 0, &s2), 0);
      thr_wait_sub_team(ctx, s2);
      thr_wait_sub_team(ctx, s1);
      EXPECT_EQ(thr_idle_count(thr_get_current_team(ctx)), 2);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(r.cancel_status.load(), 0);
    EXPECT_EQ(r.victim_status.load(), ISTAT_THREAD_ABORT);
    EXPECT_EQ(ta.outstanding.load(), 0);
  });
}

namespace {

// A sub-team whose master takes part, cancelled by a sibling task while the
// master still runs its own task (member 0).  With `member` the sub-team also
// has a member of its own, whose task has ended and reported back before the
// cancellation comes.
struct OwnTaskRun {
  bool member = false;
  std::atomic<ThreadTeam *> victim{nullptr};
  std::atomic<int> member_done{0};
  std::atomic<int> cancel_status{-1};
  std::atomic<int> saw_cancel{0};
  std::atomic<int> own_task_ended{0};
};

void OwnTask(ThreadContext *c, void *data, int index) {
  auto *r = static_cast<OwnTaskRun *>(data);
  if (index != 0) {
    r->member_done = 1;
    return;
  }
  r->victim = thr_get_current_team(c);
  // Charges work (so that a deterministic canceller's lock is granted) until
  // the cancellation is seen, or the canceller has returned without it.
  for (;;) {
    const bool returned = r->cancel_status.load() != -1;
    if (thr_team_chain_cancelled(c)) {
      r->saw_cancel = 1;
      break;
    }
    if (returned) break;
    clk_charge(thr_get_thread_counter(c), 1000);
    sched_yield();
  }
  r->own_task_ended = 1;
}

void OwnTaskCanceller(ThreadContext *c, void *data, int) {
  auto *r = static_cast<OwnTaskRun *>(data);
  SpinUntil([&] { return r->victim.load() != nullptr; });
  ThreadTeam *victim = r->victim.load();
  if (r->member)
    SpinUntil([&] {
      pthread_mutex_lock(&victim->pool->mutex);
      bool f = victim->finished != 0;
      pthread_mutex_unlock(&victim->pool->mutex);
      return f;
    });
  r->cancel_status = thr_cancel_sub_teams_status(c, &victim, 1, nullptr, nullptr);
  // The cancellation waits until the team has wound down: the master's own
  // task has ended by now.
  if (r->cancel_status.load() == 0) {
    EXPECT_EQ(r->own_task_ended.load(), 1);
  }
}

}  // namespace

// The master's own task keeps its sub-team running: a cancellation reaches
// it even when no other member is left running (or there never was one), and
// waits for it to end; the master then finds its team as before.
TEST(MtCancelTest, CancellationReachesTheTaskTheMasterRunsItself) {
  RunBounded(120, [] {
    for (bool det : {true, false}) {
      for (bool member : {false, true}) {
        SCOPED_TRACE(std::string(det ? "deterministic" : "opportunistic") + (member ? ", a member ended" : ""));
        TestAllocator ta;
        OwnTaskRun r;
        r.member = member;
        int rc = RunTeam(ta.get(), 3, det, [&](ThreadContext *ctx) {
          ThreadTeam *team = thr_get_current_team(ctx);
          ThrTask canceller = {OwnTaskCanceller, &r};
          ThreadTeam *s = nullptr;
          ASSERT_EQ(thr_run_task_set(ctx, &canceller, 1, 1, 0, 0, &s), 0);
          ThrTask own[2] = {{OwnTask, &r}, {OwnTask, &r}};
          const int n = member ? 2 : 1;
          ASSERT_EQ(thr_run_task_set(ctx, own, n, n, THR_TASKS_TAKE_PART, 0, nullptr), 0);
          thr_wait_sub_team(ctx, s);
          EXPECT_EQ(thr_idle_count(team), 2);
          EXPECT_FALSE(thr_team_chain_cancelled(ctx));
          std::atomic<int> calls{0};
          Body body = [&](ThreadContext *, int) { calls++; };
          EXPECT_EQ(thr_fork_join(ctx, BodyJob, &body, 3, det ? 1 : 0), 0);
          EXPECT_EQ(calls.load(), 3);
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(r.cancel_status.load(), 0);
        EXPECT_EQ(r.saw_cancel.load(), 1) << "the master's own task was not cancelled";
        EXPECT_EQ(r.member_done.load(), member ? 1 : 0);
        EXPECT_EQ(ta.outstanding.load(), 0);
      }
    }
  });
}

// The destroyer of a sub-team that a member is still leaving blocks on the
// pool's departure word: while the departure lasts 200 ms it uses next to no
// processor time, and the end of the departure wakes it.
TEST(MtTeamTest, DestroyerOfALeavingTeamBlocksUntilTheDepartureEnds) {
  RunBounded(30, [] {
    Allocator *a = mem_default_allocator();
    ThrSyncSettings s = DefaultSync();
    ThreadTeam *top = nullptr;
    ASSERT_EQ(thr_create_team(a, &top, nullptr, thr_cpu_config(), "auto", 1, 3, THR_MODE_DETERMINISTIC, 0, &s,
                              nullptr),
              0);
    ThreadTeam *sub = nullptr;
    pthread_mutex_lock(&top->mutex);
    const int rc = thr_create_team(a, &sub, top, nullptr, nullptr, 0, 1, THR_MODE_DETERMINISTIC, 0, nullptr, nullptr);
    pthread_mutex_unlock(&top->mutex);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(sub, nullptr);
    ThreadTeam *leaving = sub;
    leaving->departing.fetch_add(1);   // a member that has reported back and still touches the team
    std::atomic<bool> started{false}, destroyed{false};
    double cpu = -1;
    ThreadTeam **slot = &sub;
    std::thread destroyer([&] {
      started = true;
      const double before = vtest::ThreadCpuSeconds();
      thr_destroy_team(a, slot);
      cpu = vtest::ThreadCpuSeconds() - before;
      destroyed = true;
    });
    while (!started.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(destroyed.load()) << "the team was destroyed while a member was still leaving it";
    thr_end_departure(leaving);
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(sub, nullptr);
    EXPECT_GE(cpu, 0.0);
    EXPECT_LT(cpu, vtest::kBlockedWaitCpuSeconds) << "the destroyer burnt a processor while it waited";
    thr_destroy_team(a, &top);
    EXPECT_EQ(top, nullptr);
  });
}
