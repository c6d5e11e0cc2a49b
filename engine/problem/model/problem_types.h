// problem_types: the sets of problem types the predicates test, as bit masks
// of the problem type numbers (inside header of problem/).
#pragma once

#include <cstdint>

namespace {

inline bool in_set(int v, uint64_t mask) { return v >= 0 && v < 64 && ((mask >> v) & 1u); }
constexpr uint64_t bit(int v) { return uint64_t{1} << v; }

constexpr uint64_t kMipTypes = bit(1) | bit(7) | bit(11);

}  // namespace
