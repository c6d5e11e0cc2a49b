// Half of a MIPLIB model's rows as lazy constraints: the mover and the check
// that the search still reaches the optimum of the full model, with an
// incumbent feasible for every row, on one thread or several, with the rows
// as lazy constraints or from a lazy-constraint callback
// (tests/cuts/test_miplib_lazy*.cpp).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace halflazy {

// Rows a lazy-constraint callback holds instead of the model: at each
// candidate (where-from 115) it adds the rows the candidate violates.  It
// counts the calls that met another caller inside.
struct CallbackRows {
  int columns = 0;
  std::vector<int> beg{0}, ind;
  std::vector<double> val, rhs;
  std::string sense;
  std::atomic<int> inside{0};
  int overlaps = 0, candidates = 0, added = 0, failed = 0;

  static int separate(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
    auto *t = static_cast<CallbackRows *>(handle);
    *action = 0;
    if (t->inside.fetch_add(1) != 0) ++t->overlaps;
    if (wherefrom == 115) {
      ++t->candidates;
      std::vector<double> x(static_cast<size_t>(t->columns));
      if (VRNgetcallbacknodex(env, cbdata, wherefrom, x.data(), 0, t->columns - 1) != 0) {
        ++t->failed;
      } else {
        for (size_t r = 0; r < t->rhs.size(); ++r) {
          double lhs = 0;
          for (int q = t->beg[r]; q < t->beg[r + 1]; ++q) lhs += t->val[q] * x[static_cast<size_t>(t->ind[q])];
          const double tol = 1e-6 * std::max(1.0, std::fabs(t->rhs[r]));
          const char s = t->sense[r];
          if (!((s == 'L' && lhs > t->rhs[r] + tol) || (s == 'G' && lhs < t->rhs[r] - tol) ||
                (s == 'E' && std::fabs(lhs - t->rhs[r]) > tol)))
            continue;
          if (VRNcutcallbackadd(env, cbdata, wherefrom, t->beg[r + 1] - t->beg[r], t->rhs[r], s, &t->ind[t->beg[r]],
                                &t->val[t->beg[r]], 0) != 0) {
            ++t->failed;
          } else {
            ++t->added;
          }
        }
      }
    }
    t->inside.fetch_sub(1);
    return 0;
  }
};

// Moves every second row (odd positions, ranged rows kept) of lp into its
// lazy-constraint set, and with user_cuts into its user cuts as well (valid:
// the model holds them as lazy constraints), or with rows given into the
// callback's rows instead; the number moved.
inline int move_half_of_the_rows(VRNENVptr env, VRNLPptr lp, bool user_cuts = false,
                                 CallbackRows *rows = nullptr) {
  const int m = VRNgetnumrows(env, lp);
  std::vector<char> sense(std::max(m, 1));
  std::vector<double> rhs(std::max(m, 1));
  VRNgetsense(env, lp, sense.data(), 0, m - 1);
  VRNgetrhs(env, lp, rhs.data(), 0, m - 1);
  std::vector<int> delstat(m, 0);
  int moved = 0;
  for (int i = 1; i < m; i += 2) {
    if (sense[i] == 'R') continue;
    int nz = 0, beg = 0, surplus = 0;
    VRNgetrows(env, lp, &nz, &beg, nullptr, nullptr, 0, &surplus, i, i);
    const int len = -surplus;
    std::vector<int> ind(std::max(len, 1));
    std::vector<double> val(std::max(len, 1));
    if (len == 0 || VRNgetrows(env, lp, &nz, &beg, ind.data(), val.data(), len, &surplus, i, i) != 0) continue;
    const int b = 0;
    if (rows) {
      rows->ind.insert(rows->ind.end(), ind.begin(), ind.begin() + nz);
      rows->val.insert(rows->val.end(), val.begin(), val.begin() + nz);
      rows->beg.push_back(static_cast<int>(rows->ind.size()));
      rows->rhs.push_back(rhs[i]);
      rows->sense.push_back(sense[i]);
      delstat[i] = 1;
      ++moved;
      continue;
    }
    if (VRNaddlazyconstraints(env, lp, 1, nz, &rhs[i], &sense[i], &b, ind.data(), val.data(), nullptr) != 0) continue;
    if (user_cuts) {
      EXPECT_EQ(VRNaddusercuts(env, lp, 1, nz, &rhs[i], &sense[i], &b, ind.data(), val.data(), nullptr), 0);
    }
    delstat[i] = 1;
    ++moved;
  }
  VRNdelsetrows(env, lp, delstat.data());
  return moved;
}

struct HalfCase {
  const char *model;
  int presolve;
  int threads = 1;         // more than one: the deterministic parallel search
  bool user_cuts = false;  // the lazy rows are user cuts too
  bool callback = false;   // the rows come from a lazy-constraint callback instead
};

// What a run gives that a repeated deterministic run must give again.
struct HalfRun {
  long long nodes = 0;
  double ticks = 0;
  std::vector<double> x;
};

// The model with half its rows lazy (presolve and threads as the case says)
// ends at the full model's optimum; on several threads the log names the
// parallel mode.  The run's figures go to *run when given.
inline void expect_full_optimum(const HalfCase &c, HalfRun *run = nullptr) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
  miptest::MiplibModel full(c.model);
  ASSERT_EQ(full.read, 0);
  miptest::MiplibModel half(c.model, [&](VRNENVptr env) {
    VRNsetintparam(env, VRN_PARAM_PREIND, c.presolve);
    VRNsetintparam(env, VRN_PARAM_THREADS, c.threads);
    VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
    if (c.threads > 1) VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 2);
    // The callback reads and adds rows over the model's own columns.
    if (c.callback) VRNsetintparam(env, VRN_PARAM_MIPCBREDLP, 0);
  });
  ASSERT_EQ(half.read, 0);
  const int m = VRNgetnumrows(half.env, half.lp);
  CallbackRows rows;
  rows.columns = VRNgetnumcols(half.env, half.lp);
  const int moved = move_half_of_the_rows(half.env, half.lp, c.user_cuts, c.callback ? &rows : nullptr);
  ASSERT_GT(moved, 0);
  if (c.user_cuts) {
    ASSERT_EQ(VRNgetnumusercuts(half.env, half.lp), moved);
  }
  ASSERT_EQ(VRNgetnumrows(half.env, half.lp), m - moved);
  ASSERT_EQ(VRNgetnumlazyconstraints(half.env, half.lp), c.callback ? 0 : moved);
  if (c.callback) {
    ASSERT_EQ(VRNsetlazyconstraintcallbackfunc(half.env, &CallbackRows::separate, &rows), 0);
  }
  vtest::TextCapture out;
  VRNCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
  VRNgetchannels(half.env, &results, &warning, &error, &log);
  VRNaddfuncdest(half.env, results, &out, &vtest::TextCapture::put);
  ASSERT_EQ(VRNmipopt(half.env, half.lp), 0);
  VRNdelfuncdest(half.env, results, &out, &vtest::TextCapture::put);
  if (c.threads > 1) miptest::expect_parallel_search_log(out.text, c.threads, VRNgetnodecnt(half.env, half.lp));
  if (c.callback) {
    EXPECT_EQ(rows.overlaps, 0);
    EXPECT_EQ(rows.failed, 0);
    EXPECT_GT(rows.candidates, 0);
  }
  const int st = VRNgetstat(half.env, half.lp);
  ASSERT_TRUE(st == 101 || st == 102) << st;
  double z = 0, bound = 0;
  ASSERT_EQ(VRNgetobjval(half.env, half.lp, &z), 0);
  ASSERT_EQ(VRNgetbestobjval(half.env, half.lp, &bound), 0);
  const double scale = std::max(1.0, std::fabs(optimum));
  EXPECT_LE(bound, optimum + 1e-6 * scale);   // minimisation models
  EXPECT_GE(z, optimum - 1e-6 * scale);
  double epgap = 0;
  VRNgetdblparam(half.env, VRN_PARAM_EPGAP, &epgap);
  EXPECT_LE(z - optimum, epgap * std::max(std::fabs(z), 1e-10) + 1e-6 * scale);
  // The incumbent holds on the full model, lazy rows included.
  const auto x = miptest::incumbent_x(half.env, half.lp);
  ASSERT_EQ(static_cast<int>(x.size()), VRNgetnumcols(full.env, full.lp));
  const miptest::IncumbentCheck check = miptest::check_incumbent(full.env, full.lp, x, 1e-5);
  EXPECT_TRUE(check.feasible) << check.why;
  EXPECT_NEAR(check.objective, z, 1e-6 * scale);
  if (run) {
    run->nodes = VRNgetnodecnt(half.env, half.lp);
    VRNgetdettime(half.env, &run->ticks);
    run->x = x;
  }
}

// The case's run three times: the full model's optimum each time and, on
// several threads, the same nodes, ticks and incumbent.
inline void expect_full_optimum_repeated(const HalfCase &c) {
  HalfRun first;
  ASSERT_NO_FATAL_FAILURE(expect_full_optimum(c, &first));
  for (int again = 0; c.threads > 1 && again < 2; ++again) {
    HalfRun next;
    ASSERT_NO_FATAL_FAILURE(expect_full_optimum(c, &next));
    EXPECT_EQ(next.nodes, first.nodes);
    EXPECT_EQ(next.ticks, first.ticks);
    EXPECT_EQ(next.x, first.x);
  }
}

}  // namespace halflazy
