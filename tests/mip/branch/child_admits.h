// Whether a child of a branching admits a point: the test side of the row
// branchings, which must leave every solution in one of their children.
#pragma once

#include <cstddef>
#include <vector>

#include "mip/records/bound_changes.h"
#include "mip/tree/node.h"

namespace miptest {

// Whether the child admits x within tol: its dichotomy on a column ('D':
// x <= value, 'U': x >= value) and each of its bound changes ('U' upper, 'L'
// lower, 'B' both).
inline bool child_admits(const ChildBranch &child, const std::vector<double> &x, double tol) {
  if (child.kind == 'D' && child.column >= 0 && x[static_cast<size_t>(child.column)] > child.value + tol) return false;
  if (child.kind == 'U' && child.column >= 0 && x[static_cast<size_t>(child.column)] < child.value - tol) return false;
  const BoundChangeList *l = child.bound_changes;
  for (int i = 0; l && i < l->count; ++i) {
    const double v = x[static_cast<size_t>(l->column[i])];
    const char s = l->sense[i];
    if ((s == 'U' || s == 'B') && v > l->value[i] + tol) return false;
    if ((s == 'L' || s == 'B') && v < l->value[i] - tol) return false;
  }
  return true;
}

}  // namespace miptest
