// Shared steps of the heuristics tests: the offer hook's record of every
// checked point offered, and the check of a point on the data of the problem
// it was offered for (bounds, integrality 1e-5, rows 1e-6 scaled).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "mip_check.h"
#include "mip/heur/common.h"
#include "mip/heur/before_lp.h"
#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace heurtest {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// x satisfies the problem's own data: bounds, integrality 1e-5, rows 1e-6
// scaled by the right-hand side (ranged rows by the side they meet).
::testing::AssertionResult feasible_on(const vrnlp *lp, const std::vector<double> &x) {
  const ProblemData *d = lp->data;
  if (static_cast<int>(x.size()) != d->ncols) return ::testing::AssertionFailure() << "length";
  std::vector<double> act(static_cast<size_t>(std::max(d->nrows, 1)), 0.0);
  for (int j = 0; j < d->ncols; ++j) {
    if (x[j] < d->lb[j] - 1e-6 || x[j] > d->ub[j] + 1e-6) return ::testing::AssertionFailure() << "bound " << j;
    if (d->ctype && d->ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5)
      return ::testing::AssertionFailure() << "integrality " << j;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) act[d->matind[p]] += d->matval[p] * x[j];
  }
  for (int i = 0; i < d->nrows; ++i) {
    const double b = d->rhs[i], t = 1e-6 * std::max(1.0, std::fabs(b));
    const char s = d->sense[i];
    bool ok;
    if (s == 'R') {
      // A ranged row: activity in [b, b + r] (r >= 0) or [b + r, b].
      const double r = d->rngval ? d->rngval[i] : 0.0;
      const double lo = std::min(b, b + r), hi = std::max(b, b + r);
      ok = act[i] >= lo - 1e-6 * std::max(1.0, std::fabs(lo)) && act[i] <= hi + 1e-6 * std::max(1.0, std::fabs(hi));
    } else {
      ok = s == 'L' ? act[i] <= b + t : s == 'G' ? act[i] >= b - t : std::fabs(act[i] - b) <= t;
    }
    if (!ok) return ::testing::AssertionFailure() << "row " << i << " " << s << " activity " << act[i] << " rhs " << b;
  }
  return ::testing::AssertionSuccess();
}

double objective_on(const vrnlp *lp, const std::vector<double> &x) {
  const ProblemData *d = lp->data;
  double z = d->objoffset;
  for (int j = 0; j < d->ncols; ++j) z += d->obj[j] * x[j];
  return z;
}

// Every offer the hook sees, with the point copied.
struct Offer {
  int source;
  const vrnlp *problem;   // may be gone after the solve: use the checks below
  std::vector<double> x;
  double objective;
  int accepted;
  bool holds;             // x held on the problem's data when offered
  double recomputed;      // the objective of x on the problem when offered
  double ticks;           // the offering environment's ticks
  std::string why;        // what failed when x did not hold
};

struct OfferLog {
  std::mutex lock;
  std::vector<Offer> offers;
  static void put(void *data, const HeurOfferRecord *r) {
    auto *log = static_cast<OfferLog *>(data);
    std::lock_guard<std::mutex> g(log->lock);
    std::vector<double> x(r->x, r->x + r->count);
    const ::testing::AssertionResult held = feasible_on(r->problem, x);
    const double z = objective_on(r->problem, x);
    log->offers.push_back({r->source, r->problem, std::move(x), r->objective, r->accepted, static_cast<bool>(held), z,
                           r->ticks, held ? std::string() : std::string(held.message()) + (r->problem->data->colscale_applied ? " (scaled data)" : "")});
  }
  OfferLog() { heur_set_offer_check_hook(&OfferLog::put, this); }
  ~OfferLog() { heur_set_offer_check_hook(nullptr, nullptr); }
  std::vector<int> sources() const {
    std::vector<int> s;
    for (const Offer &o : offers) s.push_back(o.source);
    return s;
  }
};


// Every point the incumbent holders accept from any heuristic, as the
// heuristics' offer hook reports it (in the columns of the problem it names),
// checked on that problem while it lives.
struct Accepted {
  int source;
  std::vector<double> x;
  double objective;
  double ticks;
  bool holds;
};

struct AcceptedLog {
  std::mutex lock;
  std::vector<Accepted> points;
  static void put(void *data, const vrnlp *problem, int source, const double *x, int n, double objective,
                  double ticks) {
    auto *log = static_cast<AcceptedLog *>(data);
    std::vector<double> point(x, x + n);
    const bool holds = static_cast<bool>(feasible_on(problem, point));
    std::lock_guard<std::mutex> g(log->lock);
    log->points.push_back({source, std::move(point), objective, ticks, holds});
  }
  AcceptedLog() { heur_set_offer_hook(&AcceptedLog::put, this); }
  ~AcceptedLog() { heur_set_offer_hook(nullptr, nullptr); }
  AcceptedLog(const AcceptedLog &) = delete;
  AcceptedLog &operator=(const AcceptedLog &) = delete;
};

// The MIP object of a problem as a solve prepares it: bounds, row view and
// (unless search_data is false) the search data of the heuristics.
MipObject *prepare_mip(Environment *e, vrnlp *p, bool search_data = true) {
  if (!p->mip) {
    EXPECT_EQ(mip_reset_problem_mip_data(e, p), 0);
  }
  EXPECT_EQ(mip_prepare_mip_object(e, p, 0, 0, nullptr), 0);
  MipObject *mip = p->mip->mip_object;
  EXPECT_EQ(mip_setup_search_structures(e, p, mip), 0);
  MipRowView view;
  if (!mip_row_view_get(mip, &view)) {
    EXPECT_EQ(mip_build_row_view(e, p, mip), 0);
  }
  if (search_data) {
    EXPECT_EQ(heur_prepare_search_data(e, p, mip), 0);
  }
  return mip;
}

// A small MIP given by dense rows, with the MIP object prepared on demand.
struct Loaded : vtest::DenseModel {
  explicit Loaded(const miptest::SmallMip &t)
      : vtest::DenseModel(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs) {
    EXPECT_EQ(VRNcopyctype(env, lp, t.ctype.c_str()), 0);
  }
  MipObject *prepare(bool search_data = true) { return prepare_mip(E(env), L(lp), search_data); }
};

}  // namespace heurtest
