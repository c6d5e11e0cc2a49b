// The sifting callback functions, called from a real callback during
// VRNsiftopt: the queries agree with the model's own data (reduced costs as
// c - A'pi from the working duals, values within the bounds, phase and sizes),
// a callback that selects the columns itself through VRNsiftaddcols reaches the
// known optimum, and every bad request (a state that is not the running one,
// indices out of range, duplicates, columns on the wrong side of the working
// set, bad ranges, null arrays, a bad method) is refused before anything
// changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lpopt/siftcb.h"
#include "lpopt/sifting.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// What the callback saw and did.
struct Probe {
  VRNENVptr env = nullptr;
  int n = 0, m = 0;
  std::vector<double> obj, lb, ub;
  std::vector<int> beg, ind;
  std::vector<double> val;
  int calls = 0, phase0_calls = 0, phase2_calls = 0;
  bool refusals_checked = false;
  double worst_dj_error = 0, worst_bound_error = 0;
  // A basic working solution's reduced costs are c - A'pi exactly; an interior
  // one (the barrier) holds them only to its dual residual, and its working
  // columns are left out of the comparison.
  bool basic_working = true;
  VRNSIFTptr seen = nullptr;
  std::vector<std::string> failures;
  void fail(const std::string &what) { failures.push_back(what); }
};

void expect(Probe *p, bool ok, const std::string &what) {
  if (!ok) p->fail(what);
}

// Bad requests from inside the callback: each refused with its status, and
// the working problem unchanged afterwards.
void check_refusals(Probe *p, VRNCENVptr env, VRNSIFTptr sift) {
  SiftState *s = reinterpret_cast<SiftState *>(sift);
  const int wc = s->work_count, method = s->method, n = p->n;
  // A column of the working problem (at a protected position: the first
  // call comes before any column was added) and one outside it.
  int inside = -1, outside = -1;
  for (int j = 0; j < n; ++j) {
    if (s->position[j] >= 0 && s->position[j] < s->protected_count && inside < 0) inside = j;
    if (s->position[j] < 0 && outside < 0) outside = j;
  }
  if (inside < 0 || outside < 0) {
    p->fail("no working or outside column at the first call");
    return;
  }
  s->changed = 0;
  struct Case {
    const char *what;
    std::vector<int> list;
    bool add;
  };
  const std::vector<Case> cases = {
      {"add -1", {-1}, true},
      {"add n", {n}, true},
      {"add twice", {outside, outside}, true},
      {"add a working column", {inside}, true},
      {"add a valid column then -5", {outside, -5}, true},
      {"delete an outside column", {outside}, false},
      {"delete a protected column", {inside}, false},
      {"delete n", {n}, false},
      {"delete -1", {-1}, false},
      {"delete twice", {inside, inside}, false},
  };
  for (const Case &c : cases) {
    int st = c.add ? VRNsiftaddcols(env, sift, c.list.data(), static_cast<int>(c.list.size()))
                   : VRNsiftdelcols(env, sift, c.list.data(), static_cast<int>(c.list.size()));
    expect(p, st == 1200, std::string(c.what) + ": status " + std::to_string(st));
  }
  expect(p, VRNsiftaddcols(env, sift, nullptr, 2) == 1004, "null list");
  expect(p, VRNsiftaddcols(env, sift, nullptr, 0) == 0, "count 0");
  expect(p, VRNsiftdelcols(env, sift, nullptr, -3) == 0, "negative count");
  expect(p, VRNsiftsetmethod(env, sift, s->method) == 0, "same method");
  expect(p, VRNsiftsetmethod(env, sift, 99) == 1003, "method 99");
  expect(p, VRNsiftsetmethod(env, sift, -4) == 1003, "method -4");
  // Ranges and arrays.
  std::vector<double> buf(std::max(n, p->m) + 1);
  expect(p, VRNsiftgetdj(env, sift, buf.data(), -1, 0) == 1200, "dj begin -1");
  expect(p, VRNsiftgetdj(env, sift, buf.data(), 0, n) == 1200, "dj end n");
  expect(p, VRNsiftgetx(env, sift, buf.data(), 0, n) == 1200, "x end n");
  expect(p, VRNsiftgetpi(env, sift, buf.data(), 0, p->m) == 1200, "pi end m");
  expect(p, VRNsiftgetslack(env, sift, buf.data(), -2, 1) == 1200, "slack begin -2");
  expect(p, VRNsiftgetdj(env, sift, nullptr, 3, 2) == 0, "dj empty range");
  expect(p, VRNsiftgetx(env, sift, nullptr, 0, 1) == 1004, "x null array");
  expect(p, VRNsiftgetobjval(env, sift, nullptr) == 1004, "objval null");
  // A state that is not the running one: a copy of it, null, a bad handle.
  SiftState copy = *s;
  VRNSIFTptr other = reinterpret_cast<VRNSIFTptr>(&copy);
  double z = 0;
  expect(p, VRNsiftgetphase(env, other) == -1, "phase of a copy");
  expect(p, VRNsiftgetnumcols(env, other) == -1, "numcols of a copy");
  expect(p, VRNsiftaddcols(env, other, &outside, 1) == 1003, "add to a copy");
  expect(p, VRNsiftgetobjval(env, other, &z) == 1003, "objval of a copy");
  expect(p, VRNsiftgetnumrows(env, nullptr) == -1, "null state");
  expect(p, VRNsiftgetdj(env, nullptr, buf.data(), 0, 0) == 1004, "dj of null state");
  expect(p, VRNsiftgetphase(nullptr, sift) == -1, "null handle");
  expect(p, VRNsiftgetobjval(nullptr, sift, &z) == 1002, "objval null handle");
  // Nothing changed.
  expect(p, s->work_count == wc, "working count changed");
  expect(p, s->method == method, "method changed");
  expect(p, s->changed == 0, "changed flag set by refused requests");
  expect(p, s->added == 0 && s->deleted == 0, "counts changed");
}

// The callback: checks the queries against the model data and adds the
// attractive columns (at most 100 per call) itself.
int callback(VRNCENVptr env, VRNSIFTptr sift, int reserved, void *handle) {
  auto *p = static_cast<Probe *>(handle);
  p->calls++;
  p->seen = sift;
  expect(p, reserved == 0, "reserved argument");
  const int phase = VRNsiftgetphase(env, sift);
  expect(p, VRNsiftgetnumrows(env, sift) == p->m, "numrows");
  expect(p, VRNsiftgetnumcols(env, sift) == p->n, "numcols");
  // The other families answer the same.
  expect(p, VRNSsiftgetnumcols(env, sift) == p->n && VRNLsiftgetnumrows(env, sift) == p->m, "other families");
  if (phase == 0) {
    p->phase0_calls++;
    return 0;
  }
  if (phase == 2) p->phase2_calls++;
  const int n = p->n, m = p->m;
  std::vector<double> dj(n), x(n), pi(m), slack(m);
  int st = VRNsiftgetdj(env, sift, dj.data(), 0, n - 1);
  st = st ? st : VRNsiftgetx(env, sift, x.data(), 0, n - 1);
  st = st ? st : VRNsiftgetpi(env, sift, pi.data(), 0, m - 1);
  st = st ? st : VRNsiftgetslack(env, sift, slack.data(), 0, m - 1);
  double z = 0;
  st = st ? st : VRNsiftgetobjval(env, sift, &z);
  if (st) {
    p->fail("query status " + std::to_string(st));
    return st;
  }
  // A part of the range agrees with the whole.
  std::vector<double> part(3);
  if (n >= 5 && VRNsiftgetdj(env, sift, part.data(), 2, 4) == 0)
    for (int k = 0; k < 3; ++k) expect(p, part[k] == dj[2 + k], "partial dj");
  const SiftState *state = reinterpret_cast<const SiftState *>(sift);
  for (int j = 0; j < n; ++j) {
    double d = phase == 1 ? 0.0 : p->obj[j];
    for (int q = p->beg[j]; q < p->beg[j + 1]; ++q) d -= pi[p->ind[q]] * p->val[q];
    if (p->basic_working || state->position[j] < 0)
      p->worst_dj_error = std::max(p->worst_dj_error, std::fabs(d - dj[j]) / (1 + std::fabs(d)));
    double out = std::max(p->lb[j] - x[j], x[j] - p->ub[j]);
    p->worst_bound_error = std::max(p->worst_bound_error, out);
  }
  if (!p->refusals_checked) {
    p->refusals_checked = true;
    check_refusals(p, env, sift);
  }
  // Attractive columns: at the lower bound with a negative reduced cost, at
  // the upper bound with a positive one (the model minimises, so in both phases).
  std::vector<std::pair<double, int>> cand;
  for (int j = 0; j < n; ++j) {
    const double tol = 1e-7;
    if (x[j] <= p->lb[j] && dj[j] < -tol) cand.push_back({dj[j], j});
    else if (x[j] >= p->ub[j] && dj[j] > tol) cand.push_back({-dj[j], j});
  }
  std::sort(cand.begin(), cand.end());
  if (cand.size() > 100) cand.resize(100);
  std::vector<int> list;
  for (const auto &c : cand) list.push_back(c.second);
  // A column can be inside the working problem at a bound with an attractive
  // reduced cost only when its working solve was not optimal; such columns are
  // refused (1200) and left out.
  SiftState *s = reinterpret_cast<SiftState *>(sift);
  list.erase(std::remove_if(list.begin(), list.end(), [&](int j) { return s->position[j] >= 0; }), list.end());
  if (list.empty()) return 0;
  const int before = s->work_count;
  st = VRNsiftaddcols(env, sift, list.data(), static_cast<int>(list.size()));
  expect(p, st == 0, "add status " + std::to_string(st));
  expect(p, s->work_count == before + static_cast<int>(list.size()), "working count after add");
  expect(p, s->changed == 1, "changed after add");
  return st;
}

void load_model_data(Probe *p, VRNENVptr env, VRNLPptr lp) {
  p->n = VRNgetnumcols(env, lp);
  p->m = VRNgetnumrows(env, lp);
  p->obj.resize(p->n);
  p->lb.resize(p->n);
  p->ub.resize(p->n);
  VRNgetobj(env, lp, p->obj.data(), 0, p->n - 1);
  VRNgetlb(env, lp, p->lb.data(), 0, p->n - 1);
  VRNgetub(env, lp, p->ub.data(), 0, p->n - 1);
  int nz = 0, surplus = 0;
  p->beg.assign(p->n + 1, 0);
  VRNgetcols(env, lp, &nz, p->beg.data(), nullptr, nullptr, 0, &surplus, 0, p->n - 1);
  p->ind.resize(-surplus + 1);
  p->val.resize(-surplus + 1);
  ASSERT_EQ(VRNgetcols(env, lp, &nz, p->beg.data(), p->ind.data(), p->val.data(), -surplus, &surplus, 0, p->n - 1), 0);
  p->beg[p->n] = nz;
}

}  // namespace

TEST(SiftCallback, ACallbackOfItsOwnReachesTheOptimumThroughTheQueries) {
  // The dual simplex and the barrier (the automatic choice) as working method.
  for (const int alg : {2, 0})
  for (const char *name : {"sctap1", "scsd8"}) {
    SCOPED_TRACE(::testing::Message() << name << " SIFTALG " << alg);
    // Without presolve the callback works on the model itself, whose data the
    // probe holds.
    vtest::ReadModel m(name, {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_SIFTDISPLAY, 0}, {VRN_PARAM_PREIND, 0},
                              {VRN_PARAM_SIFTALG, alg}});
    Probe p;
    p.basic_working = alg != 0;
    p.env = m.env;
    load_model_data(&p, m.env, m.lp);
    ASSERT_EQ(VRNgetobjsen(m.env, m.lp), 1);
    Environment *e = env_from_handle(m.env);
    ASSERT_EQ(opt_sift_set_user_callback(e, reinterpret_cast<SiftCallback>(&callback), &p), 0);
    EXPECT_EQ(VRNsiftopt(m.env, m.lp), 0);
    for (const std::string &f : p.failures) ADD_FAILURE() << f;
    EXPECT_GE(p.phase0_calls, 1);
    EXPECT_GE(p.calls, 3);
    EXPECT_TRUE(p.refusals_checked);
    EXPECT_LT(p.worst_dj_error, 1e-9);
    // Working values are feasible within the simplex tolerance.
    EXPECT_LT(p.worst_bound_error, 1e-5);
    double known = 0, z = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 1);
    EXPECT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, known, 1e-6 * std::max(1.0, std::fabs(known)));
    // This callback never changes the working method: under the barrier the
    // working values are stored without a basis, under the dual simplex the
    // working basis is finished by the dual simplex on the model.
    EXPECT_EQ(VRNgetmethod(m.env, m.lp), alg == 0 ? VRN_ALG_BARRIER : VRN_ALG_DUAL);
    // After the run the state is gone: its address is refused without being read.
    EXPECT_EQ(VRNsiftgetphase(m.env, p.seen), -1);
    double v = 0;
    EXPECT_EQ(VRNsiftgetobjval(m.env, p.seen, &v), 1003);
    // Removing the callback brings the default selection back.
    ASSERT_EQ(opt_sift_set_user_callback(e, nullptr, nullptr), 0);
    const int calls = p.calls;
    EXPECT_EQ(VRNsiftopt(m.env, m.lp), 0);
    EXPECT_EQ(p.calls, calls);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 1);
  }
}

TEST(SiftCallback, ACallbackErrorStopsTheRunWithItsStatus) {
  vtest::ReadModel m("sctap1", {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_SIFTDISPLAY, 0}});
  auto stop = [](VRNCENVptr env, VRNSIFTptr sift, int, void *) -> int {
    return VRNsiftgetphase(env, sift) == 0 ? 0 : 1234;
  };
  Environment *e = env_from_handle(m.env);
  ASSERT_EQ(opt_sift_set_user_callback(e, reinterpret_cast<SiftCallback>(+stop), nullptr), 0);
  EXPECT_EQ(VRNsiftopt(m.env, m.lp), 1234);
  // Outside a callback the functions refuse every state.
  EXPECT_EQ(VRNsiftgetnumrows(m.env, reinterpret_cast<VRNSIFTptr>(e)), -1);
}

TEST(SiftCallback, ThePresolvedProblemIsSiftedFirstAndItsBasisCarriedBack) {
  // The callback notes the sizes it is shown and leaves the selection to the
  // default; the presolved problem comes first, then the model itself from the
  // carried-back basis.
  struct Seen {
    std::vector<int> cols;
    void *record = nullptr;  // the default selection's record, held by this callback
  } seen;
  auto note = [](VRNCENVptr env, VRNSIFTptr sift, int reserved, void *handle) -> int {
    Seen *seen = static_cast<Seen *>(handle);
    seen->cols.push_back(VRNsiftgetnumcols(env, sift));
    Environment *e = env_from_handle(const_cast<VRNENVptr>(env));
    if (VRNsiftgetphase(env, sift) == 0) {
      // Each sifted problem starts the default's record afresh.
      opt_sift_free_default_record(e, &seen->record);
      seen->record = opt_sift_new_default_record(e);
    }
    return opt_sift_default_callback(e, reinterpret_cast<SiftState *>(sift), reserved, seen->record);
  };
  for (const char *name : {"sctap1", "fit1d"}) {
    SCOPED_TRACE(name);
    seen.cols.clear();
    vtest::ReadModel m(name, {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_SIFTDISPLAY, 0}});
    const int n = VRNgetnumcols(m.env, m.lp);
    ASSERT_EQ(opt_sift_set_user_callback(env_from_handle(m.env), reinterpret_cast<SiftCallback>(+note), &seen), 0);
    EXPECT_EQ(VRNsiftopt(m.env, m.lp), 0);
    ASSERT_FALSE(seen.cols.empty());
    EXPECT_LT(seen.cols.front(), n);
    EXPECT_EQ(seen.cols.back(), n);
    double known = 0, z = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 1);
    EXPECT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, known, 1e-6 * std::max(1.0, std::fabs(known)));
    EXPECT_GE(VRNgetsiftitcnt(m.env, m.lp), 1);
    opt_sift_free_default_record(env_from_handle(m.env), &seen.record);
  }
}
