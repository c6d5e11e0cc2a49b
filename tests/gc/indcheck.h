// Shared by the tests of indicator sets: one entry "z at its active value
// implies s (sense) rhs" as the test reads it, and the check of an entry or
// of a sense at a point (tolerance 1e-9).
#pragma once

#include <cmath>
#include <vector>

namespace indtest {

struct Entry {
  int z, s, complemented;
  char sense;
  double rhs;
};

inline bool holds(char sense, double v, double r) {
  if (sense == 'L') return v <= r + 1e-9;
  if (sense == 'G') return v >= r - 1e-9;
  return std::fabs(v - r) <= 1e-9;
}

// An inactive entry always holds.
inline bool satisfies(const Entry &e, const std::vector<double> &x) {
  const bool on = e.complemented ? x[e.z] < 0.5 : x[e.z] > 0.5;
  return !on || holds(e.sense, x[e.s], e.rhs);
}

}  // namespace indtest
