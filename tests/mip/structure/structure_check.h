// A check of the structure a MIP object's root passes leave: every clique of
// its clique table and every entry of its implication store at a point.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mip/structure/cliques.h"
#include "mip/structure/implications.h"
#include "mip/records/object.h"

namespace miptest {

// The first clique of the MIP object's clique table or entry of its
// implication store that fails at the point x (a value per column;
// value(v) gives node v: a column, or n + r the slack of row r), or "".
inline std::string structure_failing(const MipObject *mip, const std::vector<double> &x,
                                     const std::function<double(int)> &value, double tol) {
  if (const CliqueTable *t = mip->cliques)
    for (int q = 0; q < mip_clique_count(t); ++q) {
      double sum = 0;
      for (int i = 0; i < mip_clique_size(t, q); ++i) {
        const int32_t l = mip_clique_members(t, q)[i];
        sum += l > 0 ? x[l - 1] : 1.0 - x[-l - 1];
      }
      if (sum > 1.0 + tol || (mip_clique_kind(t, q) == CLIQUE_KIND_EQUALITY && sum < 1.0 - tol))
        return "clique " + std::to_string(q) + " of kind " + std::to_string(mip_clique_kind(t, q));
    }
  if (const auto *store = static_cast<const ImplicationStore *>(mip->implications.current))
    for (int64_t e = 0; e < store->count; ++e) {
      if (std::fabs(store->bound[e]) >= 1e75) continue;
      if (std::fabs(value(store->source[e]) - store->source_value[e]) > tol) continue;
      const double t = value(store->target[e]);
      if ((store->sense[e] == 'L' && t < store->bound[e] - 1e-6) || (store->sense[e] == 'U' && t > store->bound[e] + 1e-6))
        return "implication entry " + std::to_string(e);
    }
  return "";
}

}  // namespace miptest
