// cpucount: how many processors the process may use.
//
// The machine's online count overstates what a process restricted by `taskset`,
// a container or a CI runner can run on: the count is the calling thread's
// affinity mask, capped by the CPU bandwidth quota of the process's control group
// (and of the groups above it) when one is set.  The control-group files are read
// as outside bytes: small bounded reads, parsed by the two text functions below,
// which accept only well-formed values and report anything else as "no quota".
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "mt.h"
#include "runtime/mem.h"

namespace {

constexpr size_t kCgroupFileBytes = 8192;   // /proc/self/cgroup: one line per hierarchy
constexpr size_t kQuotaFileBytes = 128;     // cpu.max, cpu.cfs_quota_us, cpu.cfs_period_us
constexpr size_t kPathBytes = 4096;
constexpr size_t kMaxAffinityCpus = size_t{1} << 22;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads at most cap - 1 bytes of a file into buf; the byte count, or -1.
long read_small_file(const char *path, char *buf, size_t cap) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t got = 0;
  while (got + 1 < cap) {
    ssize_t r = read(fd, buf + got, cap - 1 - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  buf[got] = '\0';
  return static_cast<long>(got);
}

// A decimal integer of at most 18 digits at text[*pos], with an optional leading
// '-'; advances *pos.  False when there is none.
bool read_integer(const char *text, size_t len, size_t *pos, long long *value) {
  size_t p = *pos;
  bool negative = false;
  if (p < len && text[p] == '-') {
    negative = true;
    ++p;
  }
  size_t first = p;
  long long v = 0;
  while (p < len && text[p] >= '0' && text[p] <= '9') {
    if (p - first >= 18) return false;
    v = v * 10 + (text[p] - '0');
    ++p;
  }
  if (p == first) return false;
  *pos = p;
  *value = negative ? -v : v;
  return true;
}

// The processors allowed by the quota files of one group directory `dir` (v2:
// cpu.max; v1: cpu.cfs_quota_us and cpu.cfs_period_us), 0 when it sets none.
int group_quota(const char *dir, bool v2) {
  char path[kPathBytes + 64];
  char text[2 * kQuotaFileBytes + 2];
  if (v2) {
    if (std::strlen(dir) + sizeof "/cpu.max" > sizeof path) return 0;
    std::strcpy(path, dir);
    std::strcat(path, "/cpu.max");
    long n = read_small_file(path, text, kQuotaFileBytes);
    return n > 0 ? thr_quota_processors(text, static_cast<size_t>(n)) : 0;
  }
  if (std::strlen(dir) + sizeof "/cpu.cfs_period_us" > sizeof path) return 0;
  std::strcpy(path, dir);
  std::strcat(path, "/cpu.cfs_quota_us");
  long q = read_small_file(path, text, kQuotaFileBytes);
  if (q <= 0) return 0;
  text[q] = ' ';
  std::strcpy(path, dir);
  std::strcat(path, "/cpu.cfs_period_us");
  long p = read_small_file(path, text + q + 1, kQuotaFileBytes);
  if (p <= 0) return 0;
  return thr_quota_processors(text, static_cast<size_t>(q + 1 + p));
}

// The smallest quota of the group `group` (a path below the hierarchy's mount
// point `mount`) and of every group above it; 0 when none sets one.  A group
// path that is not visible under the mount (a container without its own group
// namespace) still meets the container's own group at the mount point itself.
int hierarchy_quota(const char *mount, const char *group, bool v2) {
  char dir[kPathBytes + 64];
  size_t mlen = std::strlen(mount), glen = std::strlen(group);
  if (mlen + glen + 1 > kPathBytes) return 0;
  std::memcpy(dir, mount, mlen);
  std::memcpy(dir + mlen, group, glen + 1);
  size_t end = mlen + glen;
  while (end > mlen && dir[end - 1] == '/') dir[--end] = '\0';
  int best = 0;
  for (;;) {
    int q = group_quota(dir, v2);
    if (q > 0 && (best == 0 || q < best)) best = q;
    if (end <= mlen) break;
    while (end > mlen && dir[end - 1] != '/') --end;   // drop the last component
    while (end > mlen && dir[end - 1] == '/') --end;
    dir[end] = '\0';
  }
  return best;
}

// The processors the control groups of the process allow, 0 without a quota.
int cgroup_quota() {
  char *text = static_cast<char *>(mem_alloc(mem_default_allocator(), kCgroupFileBytes));
  char *group = static_cast<char *>(mem_alloc(mem_default_allocator(), kPathBytes));
  int best = 0;
  long n = text && group ? read_small_file("/proc/self/cgroup", text, kCgroupFileBytes) : -1;
  if (n > 0) {
    const size_t len = static_cast<size_t>(n);
    struct Hierarchy {
      const char *mount;
      bool v2;
    };
    static const Hierarchy kMounts[] = {{"/sys/fs/cgroup", true},
                                        {"/sys/fs/cgroup/unified", true},
                                        {"/sys/fs/cgroup/cpu", false},
                                        {"/sys/fs/cgroup/cpu,cpuacct", false},
                                        {"/sys/fs/cgroup/cpuacct,cpu", false}};
    for (const Hierarchy &h : kMounts) {
      if (!thr_cgroup_path(text, len, h.v2 ? 2 : 1, group, kPathBytes)) continue;
      int q = hierarchy_quota(h.mount, group, h.v2);
      if (q > 0 && (best == 0 || q < best)) best = q;
    }
  }
  mem_free(mem_default_allocator(), &text);
  mem_free(mem_default_allocator(), &group);
  return best;
}

// The processors of the calling thread's affinity mask, 0 when it cannot be
// read.  The mask grows until it holds every processor the kernel knows of.
int affinity_count() {
  for (size_t cpus = 1024; cpus <= kMaxAffinityCpus; cpus *= 2) {
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    auto *set = static_cast<cpu_set_t *>(mem_alloc(mem_default_allocator(), bytes));
    if (!set) return 0;
    CPU_ZERO_S(bytes, set);
    int count = -1;
    if (sched_getaffinity(0, bytes, set) == 0) count = CPU_COUNT_S(bytes, set);
    else if (errno != EINVAL) count = 0;
    mem_free(mem_default_allocator(), &set);
    if (count >= 0) return count;
  }
  return 0;
}

}  // namespace

int thr_quota_processors(const char *text, size_t len) {
  if (!text) return 0;
  size_t p = 0;
  while (p < len && is_space(text[p])) ++p;
  if (len - p >= 3 && std::memcmp(text + p, "max", 3) == 0) return 0;
  long long quota = 0, period = 0;
  if (!read_integer(text, len, &p, &quota)) return 0;
  if (p >= len || !is_space(text[p])) return 0;
  while (p < len && is_space(text[p])) ++p;
  if (!read_integer(text, len, &p, &period)) return 0;
  while (p < len && is_space(text[p])) ++p;
  if (p != len) return 0;
  if (quota <= 0 || period <= 0) return 0;   // -1: no quota; other values are not valid
  long long cpus = quota / period + (quota % period != 0);
  if (cpus > INT_MAX) return INT_MAX;
  return cpus < 1 ? 1 : static_cast<int>(cpus);
}

bool thr_cgroup_path(const char *text, size_t len, int version, char *out, size_t cap) {
  if (!text || !out || cap < 2 || (version != 1 && version != 2)) return false;
  size_t line = 0;
  while (line < len) {
    size_t end = line;
    while (end < len && text[end] != '\n') ++end;
    // hierarchy-id ":" controller-list ":" path
    size_t c1 = line;
    while (c1 < end && text[c1] != ':') ++c1;
    size_t c2 = c1 < end ? c1 + 1 : end;
    while (c2 < end && text[c2] != ':') ++c2;
    if (c2 < end) {
      bool match = false;
      if (version == 2) {
        match = c1 - line == 1 && text[line] == '0' && c2 == c1 + 1;
      } else {
        for (size_t a = c1 + 1; a < c2 && !match;) {
          size_t b = a;
          while (b < c2 && text[b] != ',') ++b;
          match = b - a == 3 && std::memcmp(text + a, "cpu", 3) == 0;
          a = b + 1;
        }
      }
      const size_t start = c2 + 1, plen = end - start;
      if (match && plen > 0 && plen < cap && text[start] == '/') {
        bool sound = true;
        for (size_t i = start; i < end && sound; ++i) {
          const unsigned char ch = static_cast<unsigned char>(text[i]);
          if (ch < 0x20 || ch == 0x7f) sound = false;
          // no ".." component: the path stays below the mount point
          if (ch == '.' && text[i - 1] == '/' && i + 1 < end && text[i + 1] == '.' &&
              (i + 2 == end || text[i + 2] == '/'))
            sound = false;
        }
        if (sound) {
          std::memcpy(out, text + start, plen);
          out[plen] = '\0';
          return true;
        }
      }
    }
    line = end + 1;
  }
  return false;
}

int thr_usable_processors() {
  int n = affinity_count();
  if (n < 1) {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    n = online < 1 ? 1 : (online > INT_MAX ? INT_MAX : static_cast<int>(online));
  }
  int quota = cgroup_quota();
  if (quota > 0 && quota < n) n = quota;
  return n;
}
