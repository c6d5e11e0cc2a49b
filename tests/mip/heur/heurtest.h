// The offer log of the heuristics tests: every accepted point of the searches
// of one problem, with its source and objective, recorded through the offer
// hook of the heuristics (the offers of nested searches name their own
// problems and are left out).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "mip_check.h"
#include "mip/heur/common.h"

namespace heurtest {

struct Offer {
  int source;
  std::vector<double> x;
  double objective;
};

struct OfferLog {
  std::mutex lock;
  const vrnlp *problem = nullptr;
  std::vector<Offer> offers;
  static void record(void *data, const vrnlp *user, int source, const double *x, int n, double objective, double) {
    auto *log = static_cast<OfferLog *>(data);
    if (user != log->problem) return;
    std::lock_guard<std::mutex> g(log->lock);
    log->offers.push_back({source, std::vector<double>(x, x + n), objective});
  }
};

// Installs the hook, the restore check and a test filter for one scope.
struct Recording {
  OfferLog log;
  explicit Recording(const vrnlp *lp, int filter = 0, int first = 0) {
    log.problem = lp;
    heur_set_offer_hook(&OfferLog::record, &log);
    heur_set_restore_check(1);
    heur_set_test_filter(filter, first);
  }
  ~Recording() {
    heur_set_offer_hook(nullptr, nullptr);
    heur_set_restore_check(0);
    heur_set_test_filter(0);
  }
  Recording(const Recording &) = delete;
  Recording &operator=(const Recording &) = delete;
};

// Every point accepted during a run holds on the model as read and is no
// better than the known optimum.
inline void expect_offers_hold(const miptest::MiplibModel &m, const std::vector<Offer> &offers, double optimum) {
  const double scale = std::max(1.0, std::fabs(optimum));
  for (const Offer &o : offers) {
    const miptest::IncumbentCheck check = miptest::check_incumbent(m.env, m.lp, o.x, 1e-5, 1e-6);
    EXPECT_TRUE(check.feasible) << "source " << o.source << ": " << check.why;
    EXPECT_GE(check.objective, optimum - 1e-6 * scale) << "source " << o.source;
  }
}

}  // namespace heurtest
