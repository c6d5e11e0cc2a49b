// The shared part of the network file fuzz targets: the environment (screen
// output off, small read presizes so that each input reads quickly), and a
// guard that skips DIMACS inputs whose problem line asks for more than a
// million nodes or arcs (the reader would allocate them, as it should).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../files/fuzzenv.h"
#include "virnolib.h"

inline VRNENVptr net_fuzz_environment() {
  static VRNENVptr env = [] {
    VRNENVptr e = fuzz_environment();
    VRNsetintparam(e, VRN_PARAM_ROWREADLIM, 16);
    VRNsetintparam(e, VRN_PARAM_COLREADLIM, 16);
    VRNsetintparam(e, VRN_PARAM_NETDISPLAY, 0);
    return e;
  }();
  return env;
}

// True when a line that starts with "p" declares more than a million nodes or
// arcs, read the way the DIMACS reader reads it.
inline bool declares_huge_counts(const std::string &text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (text[at] == 'p') {
      size_t p = at + 1;
      while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
      while (p < text.size() && text[p] != ' ' && text[p] != '\t' && text[p] != '\n') ++p;
      long long n = 0, m = 0;
      const std::string rest = text.substr(p < text.size() ? p : text.size());
      const int got = std::sscanf(rest.c_str(), "%lld %lld", &n, &m);
      if ((got >= 1 && n > 1000000) || (got == 2 && m > 1000000)) return true;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}
