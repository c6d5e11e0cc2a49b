// worker_children: the worker processes a test started and has not reaped yet
// (children of this process whose program is vrnworker), read from /proc.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vtest {

inline std::vector<pid_t> worker_children() {
  std::vector<pid_t> out;
  DIR *d = opendir("/proc");
  if (!d) return out;
  while (struct dirent *e = readdir(d)) {
    char *end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (!end || *end != '\0' || pid <= 0) continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(f, line)) continue;
    const size_t open_paren = line.find('('), close_paren = line.rfind(')');
    if (open_paren == std::string::npos || close_paren == std::string::npos) continue;
    const std::string comm = line.substr(open_paren + 1, close_paren - open_paren - 1);
    char state = 0;
    long ppid = 0;
    if (std::sscanf(line.c_str() + close_paren + 1, " %c %ld", &state, &ppid) != 2) continue;
    if (ppid == getpid() && comm == "vrnworker") out.push_back(static_cast<pid_t>(pid));
  }
  closedir(d);
  return out;
}

}  // namespace vtest
