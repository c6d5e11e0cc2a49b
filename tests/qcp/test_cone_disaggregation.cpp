// The cone disaggregation of the mixed-integer presolve, on the presolved
// problem: which cones are rewritten (four or more body terms) and which are
// kept whole, the added columns with their names "QL0", "QL1", ... and what
// each stands for, the row  -t + sum (c_j / |c_h|) u_j <= 0  of each rewritten
// cone, and the cases that make no record.  Then the disaggregated tangent
// cuts: the optimum of the model (found by enumeration), carried into the
// presolved problem and extended by u_j = x_j^2 / t, meets every row there and
// every cut made at sampled points, and so do sampled points of the rewritten
// cones; a point outside a cone is cut off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mip/presolve/road.h"
#include "mip/records/cone_list.h"
#include "mip/records/cut_pool.h"
#include "mip/records/object.h"
#include "mip/structure/cone_cuts.h"
#include "presolve/presolve.h"
#include "presolve/records/record.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// One cone over integer columns  sum_j w_j x_j^2 <= h t^2 (LP-format text).
struct ConeSpec {
  std::vector<double> w;  // body weights, one integer column each
  double h = 1;           // head weight
};

// Cost and row coefficient of body column j (distinct, so that presolve
// finds no parallel columns).
double cost_of(size_t j) { return 0.01 * static_cast<double>(j + 1); }
double load_of(size_t j) { return 1.0 + static_cast<double>(j % 3); }

// min sum of heads + sum cost_j x_j  s.t. per cone  sum x_j >= 3  and
// sum load_j x_j <= 9, integers in 0..2, heads in [0, 100].
std::string model_text(const std::vector<ConeSpec> &cones) {
  std::ostringstream o;
  o << "minimize\n obj:";
  for (size_t k = 0; k < cones.size(); ++k) {
    o << " + t" << k;
    for (size_t j = 0; j < cones[k].w.size(); ++j) o << " + " << cost_of(j) << " x" << k << "_" << j;
  }
  o << "\nsubject to\n";
  for (size_t k = 0; k < cones.size(); ++k) {
    o << " s" << k << ":";
    for (size_t j = 0; j < cones[k].w.size(); ++j) o << " + x" << k << "_" << j;
    o << " >= 3\n l" << k << ":";
    for (size_t j = 0; j < cones[k].w.size(); ++j) o << " + " << load_of(j) << " x" << k << "_" << j;
    o << " <= 9\n";
  }
  for (size_t k = 0; k < cones.size(); ++k) {
    o << " c" << k << ": [";
    for (size_t j = 0; j < cones[k].w.size(); ++j) o << " + " << cones[k].w[j] << " x" << k << "_" << j << " ^ 2";
    o << " - " << cones[k].h << " t" << k << " ^ 2 ] <= 0\n";
  }
  o << "bounds\n";
  for (size_t k = 0; k < cones.size(); ++k) {
    o << " 0 <= t" << k << " <= 100\n";
    for (size_t j = 0; j < cones[k].w.size(); ++j) o << " 0 <= x" << k << "_" << j << " <= 2\n";
  }
  o << "general\n";
  for (size_t k = 0; k < cones.size(); ++k)
    for (size_t j = 0; j < cones[k].w.size(); ++j) o << " x" << k << "_" << j;
  o << "\nend\n";
  return o.str();
}

struct Presolved {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  Environment *E = nullptr;
  vrnlp *L = nullptr;
  int status = -1;
  Presolved(const std::string &text, int strategy, int preind) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNsetintparam(env, VRN_PARAM_MIQCPSTRAT, strategy);
    VRNsetintparam(env, VRN_PARAM_PREIND, preind);
    lp = VRNcreateprob(env, &st, "disagg");
    EXPECT_EQ(VRNEreadcopyprob(env, lp, "m.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr), 0);
    E = reinterpret_cast<Environment *>(env);
    L = reinterpret_cast<vrnlp *>(lp);
    status = pre_mip_presolve(E, L, 0, nullptr);
  }
  ~Presolved() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  vrnlp *reduced() const { return L->presolve ? L->presolve->reduced : nullptr; }
  const ConeDisaggregation *record() const {
    vrnlp *r = reduced();
    return qc_has_disagg(r) ? r->qconstrs->disagg : nullptr;
  }
};

std::string col_name(Environment *E, vrnlp *lp, int j) {
  char *name = nullptr;
  char store[64];
  int64_t surplus = 0;
  if (lp_get_colname(E, lp, &name, store, sizeof store, &surplus, j, j) || !name) return "";
  return name;
}

struct Row {
  std::vector<int> ind;
  std::vector<double> val;
};

Row get_row(Environment *E, vrnlp *lp, int i) {
  Row r;
  const int n = lp_get_numcols(E, lp);
  r.ind.resize(n + 1);
  r.val.resize(n + 1);
  int64_t nz = 0, beg = 0, surplus = 0;
  EXPECT_EQ(lp_get_rows(E, lp, &nz, &beg, r.ind.data(), r.val.data(), n + 1, &surplus, i, i), 0);
  r.ind.resize(nz);
  r.val.resize(nz);
  return r;
}

// The body columns of quadratic constraint q of lp with their weights
// w_j / h (the head being the negative term).
void body_of(const vrnlp *lp, int q, int *head, std::vector<int> *cols, std::vector<double> *weights) {
  const Qconstr *c = lp->qconstrs->items[q];
  const int64_t h = qc_cone_head_term(c);
  *head = h >= 0 ? c->qrow[h] : -1;
  for (int64_t p = 0; p < c->qnz; ++p)
    if (p != h) cols->push_back(c->qrow[p]), weights->push_back(c->qval[p] / std::fabs(c->qval[h]));
}

// ---------------------------------------------------------------------------

struct DisaggCase {
  std::string name;
  std::vector<ConeSpec> cones;
  int strategy = 0, preind = 1;
  std::vector<int> kinds;  // per cone; empty: no record
};

TEST(ConeDisaggregation, KindsNamesAndEmptyCasesOnThePresolvedProblem) {
  const ConeSpec three{{1, 1, 1}}, five{{1, 1, 1, 1, 1}}, weighted{{2, 1, 3, 1, 1}, 4}, four{{1, 2, 1, 1}};
  const std::vector<DisaggCase> table = {
      {"three body terms: kept whole, no record", {three}, 0, 1, {}},
      {"five body terms", {five}, 0, 1, {1}},
      {"five weighted body terms, head weight 4", {weighted}, 2, 1, {1}},
      {"four body terms", {four}, 0, 1, {1}},
      {"one kept and one rewritten", {three, five}, 0, 1, {2, 1}},
      {"MIQCPSTRAT 1: no record", {five}, 1, 1, {}},
      {"presolve off: no record", {five}, 0, 0, {}},
  };
  for (const DisaggCase &c : table) {
    SCOPED_TRACE(c.name);
    Presolved p(model_text(c.cones), c.strategy, c.preind);
    ASSERT_EQ(p.status, 0);
    const ConeDisaggregation *d = p.record();
    if (c.kinds.empty()) {
      EXPECT_EQ(d, nullptr);
      if (vrnlp *r = p.reduced()) {
        for (int j = 0; j < lp_get_numcols(p.E, r); ++j) EXPECT_NE(col_name(p.E, r, j).rfind("QL", 0), 0u);
      }
      continue;
    }
    ASSERT_NE(d, nullptr);
    vrnlp *r = p.reduced();
    ASSERT_EQ(d->cone_count, static_cast<int>(c.cones.size()));
    ASSERT_EQ(r->qconstrs->count, d->cone_count);
    EXPECT_EQ(d->entry_val, nullptr);
    EXPECT_EQ(d->cone_const, nullptr);
    int added = 0, kept = 0, rows = 0;
    for (size_t k = 0; k < c.cones.size(); ++k) {
      EXPECT_EQ(d->kind[k], c.kinds[k]);
      if (c.kinds[k] == 1) added += static_cast<int>(c.cones[k].w.size()), ++rows;
      else ++kept;
    }
    EXPECT_EQ(d->added_cols, added);
    EXPECT_EQ(d->mapped_count, added);
    EXPECT_EQ(d->kept_count, kept);
    EXPECT_EQ(lp_get_numcols(p.E, r), d->cols_before + added);
    EXPECT_EQ(d->end_row, lp_get_numrows(p.E, r));
    EXPECT_EQ(d->first_row, d->end_row - rows);
    // The added columns: names in order, bounds [0, 1e20], continuous.
    for (int k = 0; k < added; ++k) {
      const int j = d->cols_before + k;
      EXPECT_EQ(col_name(p.E, r, j), "QL" + std::to_string(k));
      double lb = -1, ub = -1;
      lp_get_lb(p.E, r, &lb, j, j);
      lp_get_ub(p.E, r, &ub, j, j);
      EXPECT_EQ(lb, 0.0);
      EXPECT_GE(ub, 1e20);
      EXPECT_EQ(r->data->ctype[j], 'C');
    }
    // Per cone: the kept list (head first) or the row over the new columns.
    int next = 0, kept_seen = 0;
    for (int q = 0; q < d->cone_count; ++q) {
      int head = -1;
      std::vector<int> body;
      std::vector<double> weight;
      body_of(r, q, &head, &body, &weight);
      EXPECT_EQ(d->cone_head[q], head);
      if (d->kind[q] == 2) {
        EXPECT_EQ(d->cone_row[q], kept_seen);
        const int64_t b = d->kept_beg[kept_seen], e = d->kept_beg[kept_seen + 1];
        ASSERT_EQ(e - b, static_cast<int64_t>(body.size()) + 1);
        EXPECT_EQ(d->col_list[b], head);
        EXPECT_EQ(std::set<int>(d->col_list + b + 1, d->col_list + e), std::set<int>(body.begin(), body.end()));
        ++kept_seen;
        continue;
      }
      const Row row = get_row(p.E, r, d->cone_row[q]);
      char sense = 0;
      double rhs = -1;
      lp_get_sense(p.E, r, &sense, d->cone_row[q], d->cone_row[q]);
      lp_get_rhs(p.E, r, &rhs, d->cone_row[q], d->cone_row[q]);
      EXPECT_EQ(sense, 'L');
      EXPECT_EQ(rhs, 0.0);
      ASSERT_EQ(row.ind.size(), body.size() + 1);
      std::set<int> sources;
      for (size_t e = 0; e < row.ind.size(); ++e) {
        const int j = row.ind[e];
        if (j == head) {
          EXPECT_DOUBLE_EQ(row.val[e], -1.0);
          continue;
        }
        ASSERT_GE(j, d->cols_before);
        const int s = d->source_map[j - d->cols_before];
        sources.insert(s);
        // The weight of the body column the new one stands for.
        for (size_t b = 0; b < body.size(); ++b) {
          if (body[b] != s) continue;
          EXPECT_NEAR(row.val[e], weight[b], 1e-12);
        }
      }
      EXPECT_EQ(sources, std::set<int>(body.begin(), body.end()));
      next += static_cast<int>(body.size());
    }
    EXPECT_EQ(next, added);
  }
}

// ---------------------------------------------------------------------------

// The optimum of model_text({spec}) by enumeration: x in 0..2 with sum >= 3
// and sum load x <= 9, t = sqrt(sum w x^2 / h); *t gets its head.
std::vector<double> enumerated_optimum(const ConeSpec &spec, double *z, double *head) {
  const int n = static_cast<int>(spec.w.size());
  int total = 1;
  for (int j = 0; j < n; ++j) total *= 3;
  std::vector<double> best;
  *z = 1e75;
  for (int code = 0; code < total; ++code) {
    std::vector<double> x(n);
    int c = code, sum = 0;
    double s = 0, cost = 0, load = 0;
    for (int j = 0; j < n; ++j) {
      x[j] = c % 3, c /= 3, sum += static_cast<int>(x[j]), s += spec.w[j] * x[j] * x[j];
      cost += cost_of(j) * x[j], load += load_of(j) * x[j];
    }
    const double t = std::sqrt(s / spec.h);
    if (sum >= 3 && load <= 9 && t + cost < *z - 1e-12) *z = t + cost, *head = t, best = x;
  }
  return best;
}

double excess(const Cut *c, const std::vector<double> &x) {
  double a = 0;
  for (int p = 0; p < c->nnz; ++p) a += c->val[p] * x[c->ind[p]];
  return a - c->rhs;
}

// Cuts of the disaggregated separator at sampled points of r (every mode),
// each checked at the point x (on the cones, extended), at sampled points of
// the rewritten cone (head, body with weights) and, for points outside the
// cone, at the point it was made at, which it must cut off.
void check_disaggregated_cuts(Environment *E, vrnlp *r, const ConeDisaggregation *d, const std::vector<double> &x,
                              int head, const std::vector<int> &body, const std::vector<double> &weight) {
  const int n = lp_get_numcols(E, r);
  // Cuts at sampled points, each checked at the extended optimum, at sampled
  // points of the rewritten cone and, for points outside it, at the point.
  int st = 0;
  MipObject *mip = mip_create_mip_object(E, r, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(qc_setup_mip_cones(E, r, mip), 0);
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-2.0, 2.0), up(0.0, 1.0);
  auto cone_point = [&]() {
    std::vector<double> y(n, 0.0);
    double s = 0;
    for (size_t b = 0; b < body.size(); ++b) y[body[b]] = u(gen), s += weight[b] * y[body[b]] * y[body[b]];
    y[head] = std::sqrt(s) * (1 + up(gen));
    // u_j = x_j^2 t / s: every piece holds and the row is tight.
    for (int k = 0; k < d->added_cols; ++k) {
      const double f = y[d->source_map[k]];
      y[d->cols_before + k] = s > 0 ? f * f * y[head] / s : 0.0;
    }
    return y;
  };
  std::vector<std::vector<double>> samples;
  for (int i = 0; i < 40; ++i) samples.push_back(cone_point());
  int made = 0, outside = 0;
  for (int round = 0; round < 30; ++round) {
    // A point of the LP: the row holds, the pieces need not.
    std::vector<double> y(n, 0.0);
    for (size_t b = 0; b < body.size(); ++b) y[body[b]] = u(gen);
    y[head] = 0.5 + 2 * up(gen);
    double used = 0;
    for (int k = 0; k < d->added_cols; ++k) y[d->cols_before + k] = up(gen), used += weight[k] * y[d->cols_before + k];
    if (used > y[head])
      for (int k = 0; k < d->added_cols; ++k) y[d->cols_before + k] *= y[head] / used;
    const int mode = round % 4;
    CutSet *set = nullptr;
    ASSERT_EQ(cut_create_cutset(E, 200, 2000, 0, 0, nullptr, &set), 0);
    int cuts = 0, uncut = 0;
    int64_t nnz = 0;
    std::vector<double> viol(1, 1e75);
    ASSERT_EQ(qc_oa_separate(E, mip, r, set, y.data(), &cuts, 1e10, &nnz, &uncut, viol.data(), mode, 1), 0);
    double s = 0;
    for (size_t b = 0; b < body.size(); ++b) s += weight[b] * y[body[b]] * y[body[b]];
    EXPECT_NEAR(viol[0], std::sqrt(s) - y[head], 1e-12);
    const bool out_of_cone = std::sqrt(s) - y[head] > 1e-3;
    bool cut_off = false;
    for (int k = 0; k < set->count; ++k) {
      Cut *c = nullptr;
      if (cut_cutset_get(set, k, &c) || !c || c->rank < 0) continue;
      ++made;
      EXPECT_EQ(c->sense, 'L');
      EXPECT_LE(excess(c, x), 1e-9) << "at the optimum, round " << round;
      for (const auto &pt : samples) EXPECT_LE(excess(c, pt), 1e-9) << "at a cone point, round " << round;
      if (excess(c, y) > 1e-9) cut_off = true;
    }
    if (out_of_cone) {
      ++outside;
      EXPECT_TRUE(cut_off) << "round " << round;
      EXPECT_GT(cuts, 0);
    }
    cut_free_cutset(&set);
  }
  EXPECT_GT(made, 0);
  EXPECT_GT(outside, 0);
  mip_free_mip_object(E, &mip);
}

TEST(ConeDisaggregation, ExtendedOptimumMeetsEveryRowAndEveryCut) {
  const ConeSpec spec{{1, 1, 1, 1, 1, 1}, 1};
  Presolved p(model_text({spec}), 0, 1);
  ASSERT_EQ(p.status, 0);
  const ConeDisaggregation *d = p.record();
  ASSERT_NE(d, nullptr);
  vrnlp *r = p.reduced();
  double z = 0, th = 0;
  const std::vector<double> xo = enumerated_optimum(spec, &z, &th);
  // The original columns: t0 first, then x0_0 .. x0_5 (as read).
  const int n0 = VRNgetnumcols(p.env, p.lp);
  ASSERT_EQ(n0, 1 + static_cast<int>(spec.w.size()));
  std::vector<double> orig(n0);
  orig[0] = th;
  for (size_t j = 0; j < xo.size(); ++j) orig[1 + j] = xo[j];
  // Into the presolved problem, every column kept as it is here.
  const int n = lp_get_numcols(p.E, r);
  std::vector<double> x(n, 0.0);
  for (int j = 0; j < n0; ++j) {
    const int k = p.L->presolve->maps.col_map[j];
    ASSERT_GE(k, 0);
    x[k] = orig[j];
  }
  int head = -1;
  std::vector<int> body;
  std::vector<double> weight;
  body_of(r, 0, &head, &body, &weight);
  auto extend = [&](std::vector<double> *pt) {
    for (int k = 0; k < d->added_cols; ++k) {
      const double f = (*pt)[d->source_map[k]], t = (*pt)[head];
      (*pt)[d->cols_before + k] = t > 0 ? f * f / t : 0.0;
    }
  };
  extend(&x);
  // The search's own extension gives the same point.
  std::vector<double> y = x;
  for (int k = 0; k < d->added_cols; ++k) y[d->cols_before + k] = -1;
  qc_disagg_extend_point(r, y.data(), n);
  for (int j = 0; j < n; ++j) EXPECT_NEAR(y[j], x[j], 1e-12) << "column " << j;
  // Every row of the presolved problem holds at the extended optimum.
  for (int i = 0; i < lp_get_numrows(p.E, r); ++i) {
    const Row row = get_row(p.E, r, i);
    double a = 0, rhs = 0;
    char sense = 0;
    for (size_t e = 0; e < row.ind.size(); ++e) a += row.val[e] * x[row.ind[e]];
    lp_get_rhs(p.E, r, &rhs, i, i);
    lp_get_sense(p.E, r, &sense, i, i);
    if (sense != 'G') {
      EXPECT_LE(a, rhs + 1e-9) << "row " << i;
    }
    if (sense != 'L') {
      EXPECT_GE(a, rhs - 1e-9) << "row " << i;
    }
  }
  check_disaggregated_cuts(p.E, r, d, x, head, body, weight);
}

}  // namespace

namespace {

// Weighted cones, in both senses, rewritten on the problem as given:
//   2 x0^2 + x1^2 + 3 x2^2 + x3^2 + 0.5 x4^2 <= 4 t^2   ('L')
//   4 t^2 - (x0^2 + ... ) >= 0                           ('G')
// The rows carry the weights w_j / 4, and the cuts hold on the cone.
TEST(ConeDisaggregation, WeightedConesInBothSenses) {
  for (char sense : {'L', 'G'}) {
    SCOPED_TRACE(std::string("sense ") + sense);
    const double w[5] = {2, 1, 3, 1, 0.5};
    std::ostringstream o;
    o << "minimize\n obj: t\nsubject to\n s: x0 + x1 + x2 + x3 + x4 >= 2\n c: [";
    for (int j = 0; j < 5; ++j) o << (sense == 'L' ? " + " : " - ") << w[j] << " x" << j << " ^ 2";
    o << (sense == 'L' ? " - 4 t ^ 2 ] <= 0" : " + 4 t ^ 2 ] >= 0") << "\nbounds\n 0 <= t <= 100\n";
    for (int j = 0; j < 5; ++j) o << " -3 <= x" << j << " <= 3\n";
    o << "general\n x0 x1 x2 x3 x4\nend\n";
    const std::string text = o.str();
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNLPptr lp = VRNcreateprob(env, &st, "weighted");
    ASSERT_EQ(VRNEreadcopyprob(env, lp, "m.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr), 0);
    Environment *E = reinterpret_cast<Environment *>(env);
    vrnlp *r = reinterpret_cast<vrnlp *>(lp);
    int cols = lp_get_numcols(E, r);
    const int n0 = cols;
    ConeDisaggregation *d = nullptr;
    ASSERT_EQ(qc_disaggregate_cones(E, r, &cols, lp_get_numrows(E, r), &d), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(cols, n0 + 5);
    ASSERT_EQ(qc_disagg_install_rows(E, r, &d), 0);
    EXPECT_EQ(d, nullptr);
    const ConeDisaggregation *rec = r->qconstrs->disagg;
    ASSERT_NE(rec, nullptr);
    int head = -1;
    std::vector<int> body;
    std::vector<double> weight;
    body_of(r, 0, &head, &body, &weight);
    if (sense == 'G') {
      for (double &v : weight) v = -v;
    }
    const Row row = get_row(E, r, rec->cone_row[0]);
    ASSERT_EQ(row.ind.size(), 6u);
    for (size_t e = 0; e < row.ind.size(); ++e) {
      if (row.ind[e] == head) {
        EXPECT_DOUBLE_EQ(row.val[e], -1.0);
        continue;
      }
      const int s = rec->source_map[row.ind[e] - rec->cols_before];
      const size_t b = static_cast<size_t>(std::find(body.begin(), body.end(), s) - body.begin());
      ASSERT_LT(b, body.size());
      EXPECT_NEAR(row.val[e], w[b] / 4, 1e-12);
    }
    // A point on the cone: x = (1, -1, 1, 0, 2), t at the weighted norm.
    std::vector<double> x(cols, 0.0);
    const double xv[5] = {1, -1, 1, 0, 2};
    double s2 = 0;
    for (size_t b = 0; b < body.size(); ++b) {
      x[body[b]] = xv[b];
      s2 += weight[b] * xv[b] * xv[b];
    }
    x[head] = std::sqrt(s2);
    for (int k = 0; k < rec->added_cols; ++k) {
      const double f = x[rec->source_map[k]];
      x[rec->cols_before + k] = f * f / x[head];
    }
    check_disaggregated_cuts(E, r, rec, x, head, body, weight);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

}  // namespace
