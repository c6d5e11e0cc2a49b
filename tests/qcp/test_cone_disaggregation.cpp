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
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mip/presolve/road.h"
#include "mip/records/cone_list.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "mip/structure/cone_cuts.h"
#include "mip/structure/implications.h"
#include "mip/structure/implications_from_rows.h"
#include "presolve/presolve.h"
#include "presolve/records/record.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// One cone over integer columns  sum_j w_j x_j^2 <= h t^2 (LP-format text).
struct ConeSpec {
  std::vector<double> w;  // body weights, one integer column each
  double h = 1;           // head weight
  double w0 = 0;          // a constant: sum_j w_j x_j^2 + w0 <= h t^2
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
    o << " - " << cones[k].h << " t" << k << " ^ 2 ] <= " << -cones[k].w0 << "\n";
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
  Presolved(const std::string &text, int strategy, int preind, int reduce = -1) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNsetintparam(env, VRN_PARAM_MIQCPSTRAT, strategy);
    VRNsetintparam(env, VRN_PARAM_PREIND, preind);
    if (reduce >= 0) VRNsetintparam(env, VRN_PARAM_REDUCE, reduce);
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

// The proportional classes of lp's columns as the test finds them: columns
// tied by an equality  a x + a' y = 0  of two entries are one class, whose
// representative is its smallest column; x_c = lambda_c x_rep.
// Every row of r holds at x (within 1e-9).
void expect_rows_hold(Environment *E, vrnlp *r, const std::vector<double> &x) {
  for (int i = 0; i < lp_get_numrows(E, r); ++i) {
    const Row row = get_row(E, r, i);
    double a = 0, rhs = 0;
    char sense = 0;
    for (size_t e = 0; e < row.ind.size(); ++e) a += row.val[e] * x[row.ind[e]];
    lp_get_rhs(E, r, &rhs, i, i);
    lp_get_sense(E, r, &sense, i, i);
    if (sense != 'G') {
      EXPECT_LE(a, rhs + 1e-9) << "row " << i;
    }
    if (sense != 'L') {
      EXPECT_GE(a, rhs - 1e-9) << "row " << i;
    }
  }
}

void classes_of(Environment *E, vrnlp *lp, std::vector<int> *rep, std::vector<double> *lambda) {
  const int n = lp_get_numcols(E, lp), m = lp_get_numrows(E, lp);
  std::vector<std::vector<std::pair<int, double>>> adj(n);
  for (int i = 0; i < m; ++i) {
    const Row row = get_row(E, lp, i);
    char sense = 0;
    double rhs = 0;
    lp_get_sense(E, lp, &sense, i, i);
    lp_get_rhs(E, lp, &rhs, i, i);
    if (sense != 'E' || row.ind.size() != 2 || std::fabs(rhs) >= 1e-10) continue;
    // x_1 = -(a_0 / a_1) x_0 and back.
    adj[row.ind[0]].push_back({row.ind[1], -row.val[0] / row.val[1]});
    adj[row.ind[1]].push_back({row.ind[0], -row.val[1] / row.val[0]});
  }
  rep->assign(n, -1);
  lambda->assign(n, 1.0);
  for (int r = 0; r < n; ++r) {
    if ((*rep)[r] >= 0) continue;
    std::vector<int> queue = {r};
    (*rep)[r] = r;
    for (size_t k = 0; k < queue.size(); ++k)
      for (const auto &[c, f] : adj[queue[k]])
        if ((*rep)[c] < 0) (*rep)[c] = r, (*lambda)[c] = f * (*lambda)[queue[k]], queue.push_back(c);
  }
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
  const ConeSpec five_c{{1, 1, 1, 1, 1}, 1, 2}, three_c{{1, 1, 1}, 1, 0.5};
  const std::vector<DisaggCase> table = {
      {"three body terms: kept whole, no record", {three}, 0, 1, {}},
      {"five body terms", {five}, 0, 1, {1}},
      {"five body terms and the constant 2: a column u0 of coefficient 2", {five_c}, 0, 1, {1}},
      {"three body terms and a constant: disaggregated", {three_c}, 0, 1, {1}},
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
      if (c.kinds[k] == 1) ++rows;
      else ++kept;
    }
    added = d->added_cols;  // checked against the merged body terms below
    EXPECT_EQ(d->mapped_count, added);
    EXPECT_EQ(d->kept_count, kept);
    // The added columns come before those of the cone standard form.
    ASSERT_GE(lp_get_numcols(p.E, r), d->cols_before + added);
    for (int j = d->cols_before + added; j < lp_get_numcols(p.E, r); ++j)
      EXPECT_EQ(col_name(p.E, r, j).rfind("CV", 0), 0u) << col_name(p.E, r, j);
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
      // The body terms of one class (the presolve ties a weighted member to
      // its column by an equality) merge onto the class's representative
      // with the weight sum w_b lambda_b^2: one new column per class.  The
      // cone's constant is no body term of the presolved cone (its column
      // of the standard form, fixed at the root of the constant, is left
      // out) but a column u0 of its own, which stands for no column.
      const double w0 = c.cones[q].w0;
      std::vector<int> rep;
      std::vector<double> lambda;
      classes_of(p.E, r, &rep, &lambda);
      std::map<int, double> merged;
      for (size_t b = 0; b < body.size(); ++b) {
        if (w0 > 0 && col_name(p.E, r, body[b]).rfind("CV", 0) == 0) continue;
        merged[rep[body[b]]] += weight[b] * lambda[body[b]] * lambda[body[b]];
      }
      ASSERT_EQ(row.ind.size(), merged.size() + 1 + (w0 > 0 ? 1 : 0));
      std::set<int> sources;
      int constants = 0;
      for (size_t e = 0; e < row.ind.size(); ++e) {
        const int j = row.ind[e];
        if (j == head) {
          EXPECT_DOUBLE_EQ(row.val[e], -1.0);
          continue;
        }
        ASSERT_GE(j, d->cols_before);
        const int s = d->source_map[j - d->cols_before];
        if (s < 0) {
          ++constants;
          EXPECT_EQ(j, d->special_col[q]);
          EXPECT_NEAR(row.val[e], w0, 1e-12);
          continue;
        }
        sources.insert(s);
        ASSERT_EQ(merged.count(s), 1u) << s;
        EXPECT_NEAR(row.val[e], merged[s], 1e-12);
      }
      EXPECT_EQ(constants, w0 > 0 ? 1 : 0);
      if (w0 <= 0) {
        EXPECT_EQ(d->special_col[q], -2);
      }
      EXPECT_EQ(sources.size(), merged.size());
      next += static_cast<int>(merged.size()) + constants;
    }
    EXPECT_EQ(next, added);
  }
}

// Every added column has its postsolve record in the presolve record (code
// -7 with the column it stands for and the cone's head, in the record's own
// numbering; -1 for none): the constant's column u0 stands for no column and
// has the head, a rotated cone's column no head.  The crush of a point of the
// model gives each added column x_s^2 / t (1 / t for u0, x_s^2 for a rotated
// cone's) and the uncrush gives the point back.
TEST(ConeDisaggregation, EveryAddedColumnHasItsCrushRecord) {
  const ConeSpec five{{1, 1, 1, 1, 1}}, five_c{{1, 1, 1, 1, 1}, 1, 2};
  for (const auto &cones : std::vector<std::vector<ConeSpec>>{{five}, {five_c}, {five, five_c}}) {
    SCOPED_TRACE(cones.size() == 1 && cones[0].w0 == 0 ? "five" : cones.size() == 1 ? "five with constant" : "both");
    Presolved p(model_text(cones), 0, 1);
    ASSERT_EQ(p.status, 0);
    const ConeDisaggregation *d = p.record();
    ASSERT_NE(d, nullptr);
    const PresolveRecord *rec = p.L->presolve;
    const int *map = rec->maps.col_map;
    std::vector<int> seen(d->added_cols, 0);
    for (const ColumnDefinition *c = rec->definitions; c; c = c->next) {
      if (c->count != 3 || c->ind[0] != -7) continue;
      const int k = map[c->col] - d->cols_before;
      ASSERT_GE(k, 0);
      ASSERT_LT(k, d->added_cols);
      ++seen[k];
      const int src = c->ind[1] < 0 ? -1 : map[c->ind[1]];
      const int head = c->ind[2] < 0 ? -1 : map[c->ind[2]];
      EXPECT_EQ(src, d->source_map[k]);
      // The cone whose row holds column k: its head (kind 1).
      const int col = d->cols_before + k;
      int owner = -1;
      for (int q = 0; q < d->cone_count; ++q) {
        if (d->kind[q] == 2) continue;
        const Row row = get_row(p.E, p.reduced(), d->cone_row[q]);
        if (std::find(row.ind.begin(), row.ind.end(), col) != row.ind.end()) owner = q;
      }
      ASSERT_GE(owner, 0);
      EXPECT_EQ(head, d->kind[owner] == 1 ? d->cone_head[owner] : -1);
      if (src < 0) {
        EXPECT_EQ(d->special_col[owner], col);
      }
    }
    for (int k = 0; k < d->added_cols; ++k) EXPECT_EQ(seen[k], 1) << "added column " << k;
    // A point of the model: every body at 1, each head at its norm.
    const int on = VRNgetnumcols(p.env, p.lp), n = lp_get_numcols(p.E, p.reduced());
    std::vector<double> y(on, 1.0), x(n, -7.0), back(on, -7.0);
    std::vector<double> norm(cones.size());
    for (size_t q = 0; q < cones.size(); ++q) {
      norm[q] = std::sqrt(static_cast<double>(cones[q].w.size()) + cones[q].w0);
      int t = -1;
      ASSERT_EQ(VRNgetcolindex(p.env, p.lp, ("t" + std::to_string(q)).c_str(), &t), 0);
      y[t] = norm[q];
    }
    ASSERT_EQ(post_crush_x(p.E, p.L, y.data(), x.data()), 0);
    for (int q = 0; q < d->cone_count; ++q) {
      const Row row = get_row(p.E, p.reduced(), d->cone_row[q]);
      const double t = x[d->cone_head[q]];
      for (int j : row.ind) {
        if (j < d->cols_before) continue;
        const int s = d->source_map[j - d->cols_before];
        EXPECT_NEAR(x[j], s < 0 ? 1 / t : x[s] * x[s] / t, 1e-12) << "column " << j;
      }
    }
    ASSERT_EQ(post_uncrush_x(p.E, p.L, back.data(), x.data(), on), 0);
    for (int j = 0; j < on; ++j) EXPECT_NEAR(back[j], y[j], 1e-12) << "column " << j;
  }
}

// ---------------------------------------------------------------------------

// The optimum of model_text({spec}) by enumeration: x in 0..2 with sum >= 3
// and sum load x <= 9, t = sqrt((sum w x^2 + w0) / h); *head gets t.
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
    const double t = std::sqrt((s + spec.w0) / spec.h);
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
  // Odd rounds ask for piece cuts (over the added columns); even rounds for
  // the tangent of the whole cone, over its head and body alone.
  int made = 0, outside = 0, piece_cuts = 0;
  for (int round = 0; round < 60; ++round) {
    const int per_piece = round % 2;
    // A point of the LP: the row holds, the pieces need not.
    std::vector<double> y(n, 0.0);
    for (size_t b = 0; b < body.size(); ++b) y[body[b]] = u(gen);
    y[head] = 0.5 + 2 * up(gen);
    double used = 0;
    for (int k = 0; k < d->added_cols; ++k) y[d->cols_before + k] = up(gen), used += weight[k] * y[d->cols_before + k];
    if (used > y[head])
      for (int k = 0; k < d->added_cols; ++k) y[d->cols_before + k] *= y[head] / used;
    const int mode = (round / 2) % 4;
    CutSet *set = nullptr;
    ASSERT_EQ(cut_create_cutset(E, 200, 2000, 0, 0, nullptr, &set), 0);
    int cuts = 0, uncut = 0;
    int64_t nnz = 0;
    std::vector<double> viol(1, 1e75);
    ASSERT_EQ(qc_oa_separate(E, mip, r, set, y.data(), &cuts, 1e10, &nnz, &uncut, viol.data(), mode, per_piece), 0);
    double s = 0;
    for (size_t b = 0; b < body.size(); ++b) s += weight[b] * y[body[b]] * y[body[b]];
    EXPECT_NEAR(viol[0], std::sqrt(s) - y[head], 1e-12);
    const bool out_of_cone = std::sqrt(s) - y[head] > 1e-3;
    bool cut_off = false;
    for (int k = 0; k < set->count; ++k) {
      Cut *c = nullptr;
      if (cut_cutset_get(set, k, &c) || !c || c->rank < 0) continue;
      ++made;
      bool added_column = false;
      for (int e = 0; e < c->nnz; ++e) added_column = added_column || c->ind[e] >= d->cols_before;
      if (per_piece) piece_cuts += added_column ? 1 : 0;
      else EXPECT_FALSE(added_column) << "a whole-cone tangent, round " << round;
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
  EXPECT_GT(piece_cuts, 0);
  mip_free_mip_object(E, &mip);
}

// A copy of the presolved problem without the disaggregated cones' rows (as
// the node QCP relaxation is made): exactly those rows go, the others stay as
// they were, and the row count the copy's cut rows start at follows; a copy
// without those rows, or a problem without a record, is left alone.
TEST(ConeDisaggregation, CopyWithoutTheConeRows) {
  const ConeSpec three{{1, 1, 1}}, five{{1, 1, 1, 1, 1}};
  const std::vector<std::vector<ConeSpec>> models = {{five}, {three, five}, {five, five}, {three}};
  for (size_t k = 0; k < models.size(); ++k) {
    const auto &cones = models[k];
    SCOPED_TRACE(k);
    Presolved p(model_text(cones), 0, 1);
    ASSERT_EQ(p.status, 0);
    vrnlp *r = p.reduced();
    ASSERT_NE(r, nullptr);
    const ConeDisaggregation *d = p.record();
    EXPECT_EQ(d != nullptr, k < 3) << "a five-term cone is disaggregated, a three-term one is not";
    const int m = lp_get_numrows(p.E, r);
    int st = 0;
    vrnlp *copy = lp_clone_problem(p.E, r, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(qc_disagg_delete_rows(p.E, r, copy), 0);
    const int kept = d ? d->first_row : m;
    if (d) {
      ASSERT_EQ(d->end_row, m);
    }
    ASSERT_EQ(lp_get_numrows(p.E, copy), kept);
    std::vector<double> rhs_r(std::max(kept, 1)), rhs_c(std::max(kept, 1));
    std::vector<char> sense_r(std::max(kept, 1)), sense_c(std::max(kept, 1));
    if (kept > 0) {
      ASSERT_EQ(lp_get_rhs(p.E, r, rhs_r.data(), 0, kept - 1), 0);
      ASSERT_EQ(lp_get_rhs(p.E, copy, rhs_c.data(), 0, kept - 1), 0);
      ASSERT_EQ(lp_get_sense(p.E, r, sense_r.data(), 0, kept - 1), 0);
      ASSERT_EQ(lp_get_sense(p.E, copy, sense_c.data(), 0, kept - 1), 0);
    }
    EXPECT_EQ(rhs_r, rhs_c);
    EXPECT_EQ(sense_r, sense_c);
    for (int i = 0; i < kept; ++i) {
      const Row a = get_row(p.E, r, i), b = get_row(p.E, copy, i);
      EXPECT_EQ(a.ind, b.ind);
      EXPECT_EQ(a.val, b.val);
    }
    EXPECT_EQ(qc_disagg_rows_without(copy, m), kept);
    EXPECT_EQ(qc_disagg_rows_without(copy, m + 1), m + 1);
    // Once more: the copy holds those rows no longer.
    ASSERT_EQ(qc_disagg_delete_rows(p.E, r, copy), 0);
    EXPECT_EQ(lp_get_numrows(p.E, copy), kept);
    lp_free_problem(p.E, &copy);
  }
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
  ASSERT_EQ(qc_disagg_extend_point(p.E, r, y.data(), n), 0);
  for (int j = 0; j < n; ++j) EXPECT_NEAR(y[j], x[j], 1e-12) << "column " << j;
  // Every row of the presolved problem holds at the extended optimum.
  expect_rows_hold(p.E, r, x);
  check_disaggregated_cuts(p.E, r, d, x, head, body, weight);
}

}  // namespace

namespace {

// The disaggregated cuts checked through the model as given.  draw(gen,
// inside) gives a point of the model's columns: inside its cone when inside is
// set, else anywhere about it; leave(point) says by how much a point leaves
// the cone.  Inside points crushed into the presolved problem (the added
// columns at x_s^2 / t, the constant's column at 1 / t, by the crush's
// records) meet every row there.  A point of the LP: a point drawn anywhere,
// crushed, the added columns of each disaggregated cone's row scaled down
// until the row holds.  Every cut made at it, in every mode, piece by piece
// or of the whole cone, holds at every crushed inside point, and a point
// that leaves the cone by more than 1e-3 is cut off.  *pieces counts the cuts
// over added columns.
using DrawPoint = std::function<std::vector<double>(std::mt19937 &, bool)>;
void check_cuts_through_the_model(Presolved &p, const DrawPoint &draw,
                                  const std::function<double(const std::vector<double> &)> &leave, int *pieces) {
  vrnlp *r = p.reduced();
  const ConeDisaggregation *d = p.record();
  ASSERT_NE(d, nullptr);
  const int n = lp_get_numcols(p.E, r), m = lp_get_numrows(p.E, r);
  auto crush = [&](const std::vector<double> &y) {
    std::vector<double> x(n, -7.0);
    EXPECT_EQ(post_crush_x(p.E, p.L, y.data(), x.data()), 0);
    return x;
  };
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> up(0.0, 1.0);
  std::vector<std::vector<double>> samples;
  for (int i = 0; i < 40; ++i) {
    const std::vector<double> x = crush(draw(gen, true));
    for (int row = 0; row < m; ++row) {
      const Row rw = get_row(p.E, r, row);
      double a = 0, rhs = 0;
      char sense = 0;
      for (size_t e = 0; e < rw.ind.size(); ++e) a += rw.val[e] * x[rw.ind[e]];
      lp_get_rhs(p.E, r, &rhs, row, row);
      lp_get_sense(p.E, r, &sense, row, row);
      if (sense != 'G') {
        EXPECT_LE(a, rhs + 1e-9 * (1 + std::fabs(rhs))) << "row " << row;
      }
      if (sense != 'L') {
        EXPECT_GE(a, rhs - 1e-9 * (1 + std::fabs(rhs))) << "row " << row;
      }
    }
    samples.push_back(x);
  }
  int st = 0;
  MipObject *mip = mip_create_mip_object(p.E, r, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(qc_setup_mip_cones(p.E, r, mip), 0);
  auto added = [&](int j) { return j >= d->cols_before && j < d->cols_before + d->added_cols; };
  int outside = 0, made = 0;
  for (int round = 0; round < 80; ++round) {
    const std::vector<double> user = draw(gen, false);
    std::vector<double> y = crush(user);
    for (int q = 0; q < d->cone_count; ++q) {
      if (d->kind[q] == 2) continue;
      const Row rw = get_row(p.E, r, d->cone_row[q]);
      double A = 0, L = 0, rhs = 0;
      lp_get_rhs(p.E, r, &rhs, d->cone_row[q], d->cone_row[q]);
      for (size_t e = 0; e < rw.ind.size(); ++e) (added(rw.ind[e]) ? A : L) += rw.val[e] * y[rw.ind[e]];
      if (L + A <= rhs || A <= 0) continue;
      const double f = std::max(0.0, (rhs - L) / A) * up(gen);
      for (size_t e = 0; e < rw.ind.size(); ++e)
        if (added(rw.ind[e])) y[rw.ind[e]] *= f;
    }
    const int mode = (round / 2) % 4, per_piece = round % 2;
    CutSet *set = nullptr;
    ASSERT_EQ(cut_create_cutset(p.E, 200, 2000, 0, 0, nullptr, &set), 0);
    int cuts = 0, uncut = 0;
    int64_t nnz = 0;
    std::vector<double> viol(d->cone_count, 1e75);
    ASSERT_EQ(qc_oa_separate(p.E, mip, r, set, y.data(), &cuts, 1e10, &nnz, &uncut, viol.data(), mode, per_piece), 0);
    bool cut_off = false;
    for (int k = 0; k < set->count; ++k) {
      Cut *c = nullptr;
      if (cut_cutset_get(set, k, &c) || !c || c->rank < 0) continue;
      ++made;
      bool over_added = false;
      for (int e = 0; e < c->nnz; ++e) over_added = over_added || added(c->ind[e]);
      *pieces += over_added ? 1 : 0;
      for (const auto &pt : samples) EXPECT_LE(excess(c, pt), 1e-8) << "at a cone point, round " << round;
      if (excess(c, y) > 1e-9) cut_off = true;
    }
    if (leave(user) > 1e-3) {
      ++outside;
      EXPECT_TRUE(cut_off) << "round " << round;
    }
    cut_free_cutset(&set);
  }
  EXPECT_GT(made, 0);
  EXPECT_GT(outside, 0);
  mip_free_mip_object(p.E, &mip);
}

// The records carry the model's optimum (found by enumeration) through the
// presolve and back: crushed into the presolved problem, its added columns
// at x_s^2 / t (the constant's column u0 at 1 / t), the optimum meets every
// row there and every cut at it, and uncrushed it is the optimum again.  The
// search on the presolved problem (the disaggregation inside the presolve
// record) reaches the enumerated value, its point meeting the model as
// loaded (rows, bounds, integrality and the cone).
TEST(ConeDisaggregation, RecordsCarryTheEnumeratedOptimumThroughThePresolve) {
  const std::vector<ConeSpec> specs = {
      {{1, 1, 1, 1, 1, 1}, 1, 0}, {{1, 1, 1, 1, 1}, 1, 2}, {{2, 1, 3, 1, 0.5}, 4, 0.5}};
  for (const ConeSpec &spec : specs) {
    SCOPED_TRACE("cone of " + std::to_string(spec.w.size()) + " terms, constant " + std::to_string(spec.w0));
    double z = 0, th = 0;
    const std::vector<double> xo = enumerated_optimum(spec, &z, &th);
    ASSERT_FALSE(xo.empty());
    const std::string text = model_text({spec});
    {
      Presolved p(text, 0, 1);
      ASSERT_EQ(p.status, 0);
      const ConeDisaggregation *d = p.record();
      ASSERT_NE(d, nullptr);
      vrnlp *r = p.reduced();
      // The model's columns as read: t0, then x0_0, x0_1, ...
      const int n0 = VRNgetnumcols(p.env, p.lp), n = lp_get_numcols(p.E, r);
      ASSERT_EQ(n0, 1 + static_cast<int>(spec.w.size()));
      std::vector<double> orig(n0), x(n, -7.0), back(n0, -7.0);
      orig[0] = th;
      for (size_t j = 0; j < xo.size(); ++j) orig[1 + j] = xo[j];
      ASSERT_EQ(post_crush_x(p.E, p.L, orig.data(), x.data()), 0);
      int head = -1;
      std::vector<int> body;
      std::vector<double> weight;
      body_of(r, 0, &head, &body, &weight);
      ASSERT_GE(head, 0);
      for (int k = 0; k < d->added_cols; ++k) {
        const int s = d->source_map[k];
        EXPECT_NEAR(x[d->cols_before + k], s < 0 ? 1 / x[head] : x[s] * x[s] / x[head], 1e-12) << "added " << k;
      }
      expect_rows_hold(p.E, r, x);
      for (int j = 0; j < n; ++j) {
        double lb = 0, ub = 0;
        lp_get_lb(p.E, r, &lb, j, j);
        lp_get_ub(p.E, r, &ub, j, j);
        EXPECT_GE(x[j], lb - 1e-9) << "column " << j;
        EXPECT_LE(x[j], ub + 1e-9) << "column " << j;
      }
      if (spec.w0 == 0) check_disaggregated_cuts(p.E, r, d, x, head, body, weight);
      ASSERT_EQ(post_uncrush_x(p.E, p.L, back.data(), x.data(), n0), 0);
      for (int j = 0; j < n0; ++j) EXPECT_NEAR(back[j], orig[j], 1e-12) << "column " << j;
    }
    for (int strategy : {0, 2}) {
      SCOPED_TRACE("strategy " + std::to_string(strategy));
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      ASSERT_NE(env, nullptr);
      VRNsetintparam(env, VRN_PARAM_THREADS, 1);
      VRNsetintparam(env, VRN_PARAM_MIQCPSTRAT, strategy);
      VRNLPptr lp = VRNcreateprob(env, &st, "disagg");
      ASSERT_EQ(VRNEreadcopyprob(env, lp, "m.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr), 0);
      EXPECT_EQ(VRNmipopt(env, lp), 0);
      const int stat = VRNgetstat(env, lp);
      EXPECT_TRUE(stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) << stat;
      double obj = 0;
      EXPECT_EQ(VRNgetobjval(env, lp, &obj), 0);
      EXPECT_NEAR(obj, z, 1e-4 * (1 + std::fabs(z)));
      const int n0 = VRNgetnumcols(env, lp);
      std::vector<double> y(n0, 0.0);
      EXPECT_EQ(VRNgetx(env, lp, y.data(), 0, n0 - 1), 0);
      // The point on the model as loaded: t0, then x0_j integral in 0..2.
      double sum = 0, load = 0, body_sq = 0, cost = y[0];
      for (size_t j = 0; j < spec.w.size(); ++j) {
        const double v = y[1 + j];
        EXPECT_NEAR(v, std::round(v), 1e-5) << "x" << j;
        EXPECT_GE(v, -1e-6);
        EXPECT_LE(v, 2 + 1e-6);
        sum += v, load += load_of(j) * v, body_sq += spec.w[j] * v * v, cost += cost_of(j) * v;
      }
      EXPECT_GE(sum, 3 - 1e-6);
      EXPECT_LE(load, 9 + 1e-6);
      EXPECT_LE(body_sq + spec.w0 - spec.h * y[0] * y[0], 1e-5 * (1 + body_sq));
      EXPECT_NEAR(cost, obj, 1e-6 * (1 + std::fabs(obj)));
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
  }
}


// Weighted cones in both senses, and cones with a constant, disaggregated by
// the presolve:
//   2 x0^2 + x1^2 + 3 x2^2 + x3^2 + 0.5 x4^2 (+ w0) <= 4 t^2   ('L')
//   4 t^2 - (2 x0^2 + ... ) >= w0                             ('G')
// and the small cone x0^2 + x1^2 + x2^2 + 0.5 <= t^2, which its constant
// alone makes disaggregated.  The cuts hold on the cones and cut off points
// outside them, by pieces over the added columns among them (the constant's
// column u0 with its piece 1 <= u0 t).
TEST(ConeDisaggregation, WeightedConesInBothSensesAndConstants) {
  struct Case {
    std::vector<double> w;
    double h, w0;
    char sense;
  };
  const std::vector<Case> table = {{{2, 1, 3, 1, 0.5}, 4, 0, 'L'},
                                   {{2, 1, 3, 1, 0.5}, 4, 0, 'G'},
                                   {{2, 1, 3, 1, 0.5}, 4, 3, 'L'},
                                   {{1, 1, 1}, 1, 0.5, 'L'}};
  for (const Case &k : table) {
    SCOPED_TRACE(std::string("sense ") + k.sense + " constant " + std::to_string(k.w0) + " terms " +
                 std::to_string(k.w.size()));
    const int nb = static_cast<int>(k.w.size());
    std::ostringstream o;
    o << "minimize\n obj: t\nsubject to\n s:";
    for (int j = 0; j < nb; ++j) o << " + x" << j;
    o << " >= -20\n c: [";
    for (int j = 0; j < nb; ++j) o << (k.sense == 'L' ? " + " : " - ") << k.w[j] << " x" << j << " ^ 2";
    o << (k.sense == 'L' ? " - " : " + ") << k.h << " t ^ 2 ] " << (k.sense == 'L' ? "<= " : ">= ")
      << (k.sense == 'L' ? -k.w0 : k.w0) << "\nbounds\n 0 <= t <= 100\n";
    for (int j = 0; j < nb; ++j) o << " -3 <= x" << j << " <= 3\n";
    o << "general\n";
    for (int j = 0; j < nb; ++j) o << " x" << j;
    o << "\nend\n";
    Presolved p(o.str(), 0, 1);
    ASSERT_EQ(p.status, 0);
    const ConeDisaggregation *d = p.record();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->cone_count, 1);
    EXPECT_EQ(d->kind[0], 1);
    EXPECT_EQ(d->special_col[0] >= 0, k.w0 > 0);
    int t = -1;
    std::vector<int> x(nb);
    ASSERT_EQ(VRNgetcolindex(p.env, p.lp, "t", &t), 0);
    for (int j = 0; j < nb; ++j) ASSERT_EQ(VRNgetcolindex(p.env, p.lp, ("x" + std::to_string(j)).c_str(), &x[j]), 0);
    const int on = VRNgetnumcols(p.env, p.lp);
    auto norm = [&](const std::vector<double> &y) {
      double s2 = k.w0;
      for (int j = 0; j < nb; ++j) s2 += k.w[j] * y[x[j]] * y[x[j]];
      return std::sqrt(s2 / k.h);
    };
    std::uniform_real_distribution<double> u(-3.0, 3.0), up(0.0, 1.0);
    const DrawPoint draw = [&](std::mt19937 &gen, bool inside) {
      std::vector<double> y(on, 0.0);
      for (int j = 0; j < nb; ++j) y[x[j]] = u(gen);
      y[t] = norm(y) * (inside ? 1 + up(gen) : 1.5 * up(gen));
      return y;
    };
    int pieces = 0;
    check_cuts_through_the_model(
        p, draw, [&](const std::vector<double> &y) { return norm(y) - y[t]; }, &pieces);
    EXPECT_GT(pieces, 0);
  }
}

}  // namespace

namespace {

// A problem read as given (its constraints already cones), made mixed-integer
// by a binary g of its own, and presolved (the aggregator off, so that the
// tie rows stay for the disaggregation to read) with primal reductions on or
// off: the presolved problem with its disaggregation record.
struct Given {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  Environment *E = nullptr;
  vrnlp *L = nullptr, *r = nullptr;
  int n0 = 0, cols = 0;
  const ConeDisaggregation *rec = nullptr;
  Given(const std::string &given, int reduce) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_REDUCE, reduce);
    VRNsetintparam(env, VRN_PARAM_AGGIND, 0);
    lp = VRNcreateprob(env, &st, "given");
    std::string text = given;
    text.replace(text.rfind("end\n"), 4, " 0 <= g <= 1\ngeneral\n g\nend\n");
    text.replace(text.find("obj: "), 5, "obj: 0 g + ");
    EXPECT_EQ(VRNEreadcopyprob(env, lp, "m.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr), 0);
    E = reinterpret_cast<Environment *>(env);
    L = reinterpret_cast<vrnlp *>(lp);
    EXPECT_EQ(pre_mip_presolve(E, L, 0, nullptr), 0);
    r = L->presolve ? L->presolve->reduced : nullptr;
    EXPECT_NE(r, nullptr);
    rec = qc_has_disagg(r) ? r->qconstrs->disagg : nullptr;
    if (getenv("DBG_WRITE") && r) VRNwriteprob(env, reinterpret_cast<VRNLPptr>(r), getenv("DBG_WRITE"), "lp");
    cols = r ? lp_get_numcols(E, r) : 0;
    n0 = rec ? rec->cols_before : cols;
  }
  ~Given() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  int col(const char *name) const {
    const int n = r ? lp_get_numcols(E, r) : 0;
    for (int j = 0; j < n; ++j)
      if (col_name(E, r, j) == name) return j;
    ADD_FAILURE() << name;
    return 0;
  }
};

// Rows of a disaggregated or rotated cone, named: per column name (an added
// column by "v:" and its source's name) the coefficient.
std::map<std::string, double> named_row(const Given &g, int q) {
  std::map<std::string, double> out;
  const Row row = get_row(g.E, g.r, g.rec->cone_row[q]);
  for (size_t e = 0; e < row.ind.size(); ++e) {
    const int j = row.ind[e];
    if (j >= g.rec->cols_before) out["v:" + col_name(g.E, g.r, g.rec->source_map[j - g.rec->cols_before])] += row.val[e];
    else out[col_name(g.E, g.r, j)] += row.val[e];
  }
  return out;
}

// Body terms merged by proportional classes, and rotated cones: kinds, added
// columns and the rows, on problems as given.
//   tied: x^2 + y^2 + a^2 + b^2 + c^2 <= t^2 with y - 2x = 0 (x the lower
//     index): one term 5 x^2
//     (with primal reductions), one new column per class;
//   rotated: z1^2 + z2^2 + o^2 <= t^2 with t + o = 3: t^2 - o^2 = 3 (t - o),
//     the row -3t + 3o + v1 + v2 <= 0; with t - o = -3: 3t + 3o + v1 + v2 <= 0;
//   t + 2o = 3 (unequal sizes) or 2 o^2 (weight not 1): no rotation, and a
//     cone of three body terms is kept whole (no record);
//   two rotated cones sharing z1 share its column.
TEST(ConeDisaggregation, MergedClassesAndRotatedCones) {
  struct Case {
    std::string name, text;
    int reduce;
    std::vector<int> kinds;  // empty: no record
    int added;
    std::vector<std::map<std::string, double>> rows;  // per cone with a row
  };
  const std::string tied =
      "minimize\n obj: t\nsubject to\n tie: - 2 x + y = 0\n c: [ x ^ 2 + y ^ 2 + a ^ 2 + b ^ 2 + c ^ 2 - t ^ 2 ] <= 0\n"
      "bounds\n x free\n y free\n a free\n b free\n c free\nend\n";
  auto rotated = [](const char *tie, const char *o_term) {
    return std::string("minimize\n obj: t\nsubject to\n tie: ") + tie + "\n c: [ z1 ^ 2 + z2 ^ 2 + " + o_term +
           " - t ^ 2 ] <= 0\nbounds\n z1 free\n z2 free\n o free\nend\n";
  };
  const std::string two =
      "minimize\n obj: t1 + t2\nsubject to\n e1: t1 + o1 = 3\n e2: t2 + o2 = 2\n"
      " c1: [ z1 ^ 2 + z2 ^ 2 + o1 ^ 2 - t1 ^ 2 ] <= 0\n c2: [ z1 ^ 2 + z3 ^ 2 + o2 ^ 2 - t2 ^ 2 ] <= 0\n"
      "bounds\n z1 free\n z2 free\n z3 free\n o1 free\n o2 free\nend\n";
  const std::vector<Case> table = {
      {"tied, primal reductions", tied, 3, {1}, 4, {{{"t", -1}, {"v:x", 5}, {"v:a", 1}, {"v:b", 1}, {"v:c", 1}}}},
      {"a body column tied to the head keeps its own column",
       "minimize\n obj: t\nsubject to\n tie: - 2 t + c = 0\n c: [ x ^ 2 + y ^ 2 + a ^ 2 + b ^ 2 + c ^ 2 - t ^ 2 ] <= 0\n"
       "bounds\n x free\n y free\n a free\n b free\n c free\nend\n",
       3, {1}, 5, {{{"t", -1}, {"v:x", 1}, {"v:y", 1}, {"v:a", 1}, {"v:b", 1}, {"v:c", 1}}}},
      {"tied, no primal reductions", tied, 2, {1}, 5,
       {{{"t", -1}, {"v:x", 1}, {"v:y", 1}, {"v:a", 1}, {"v:b", 1}, {"v:c", 1}}}},
      {"rotated by t + o = 3", rotated("t + o = 3", "o ^ 2"), 3, {3}, 2,
       {{{"t", -3}, {"o", 3}, {"v:z1", 1}, {"v:z2", 1}}}},
      {"rotated by t - o = -3", rotated("t - o = -3", "o ^ 2"), 3, {3}, 2,
       {{{"t", 3}, {"o", 3}, {"v:z1", 1}, {"v:z2", 1}}}},
      {"rotated without primal reductions", rotated("t + o = 3", "o ^ 2"), 0, {3}, 2,
       {{{"t", -3}, {"o", 3}, {"v:z1", 1}, {"v:z2", 1}}}},
      {"t + 2o = 3: not rotated", rotated("t + 2 o = 3", "o ^ 2"), 3, {}, 0, {}},
      {"2 o^2: not rotated", rotated("t + o = 3", "2 o ^ 2"), 3, {}, 0, {}},
      {"two rotated cones share z1", two, 3, {3, 3}, 3,
       {{{"t1", -3}, {"o1", 3}, {"v:z1", 1}, {"v:z2", 1}}, {{"t2", -2}, {"o2", 2}, {"v:z1", 1}, {"v:z3", 1}}}},
  };
  for (const Case &c : table) {
    SCOPED_TRACE(c.name);
    Given g(c.text, c.reduce);
    if (c.kinds.empty()) {
      EXPECT_EQ(g.rec, nullptr);
      EXPECT_EQ(g.cols, g.n0);
      continue;
    }
    ASSERT_NE(g.rec, nullptr);
    ASSERT_EQ(g.rec->cone_count, static_cast<int>(c.kinds.size()));
    EXPECT_EQ(g.rec->added_cols, c.added);
    EXPECT_EQ(g.cols, g.n0 + c.added);
    EXPECT_EQ(lp_get_numcols(g.E, g.r), g.n0 + c.added);
    for (int k = 0; k < c.added; ++k) EXPECT_EQ(col_name(g.E, g.r, g.n0 + k), "QL" + std::to_string(k));
    for (int q = 0; q < g.rec->cone_count; ++q) {
      EXPECT_EQ(g.rec->kind[q], c.kinds[q]);
      EXPECT_EQ(named_row(g, q), c.rows[q]) << "cone " << q;
      char sense = 0;
      double rhs = -1;
      lp_get_sense(g.E, g.r, &sense, g.rec->cone_row[q], g.rec->cone_row[q]);
      lp_get_rhs(g.E, g.r, &rhs, g.rec->cone_row[q], g.rec->cone_row[q]);
      EXPECT_EQ(sense, 'L');
      EXPECT_EQ(rhs, 0.0);
      if (c.kinds[q] == 3) {
        EXPECT_EQ(col_name(g.E, g.r, g.rec->special_col[q]), q == 0 && c.kinds.size() == 2 ? "o1" : q ? "o2" : "o");
      }
    }
  }
}

// The cuts of rotated cones (shared columns included) hold on the cones and
// cut off points outside them.  Points of the model as given, crushed into
// the presolved problem, meet every row there, the added columns at v = z^2
// (the crush's records), and the extension of the presolved point gives the
// same values.
TEST(ConeDisaggregation, RotatedConeCutsHoldOnTheConesAndCutOffOutsidePoints) {
  const std::string text =
      "minimize\n obj: t1 + t2\nsubject to\n e1: t1 + o1 = 3\n e2: t2 + o2 = 2\n"
      " c1: [ z1 ^ 2 + z2 ^ 2 + o1 ^ 2 - t1 ^ 2 ] <= 0\n c2: [ z1 ^ 2 + z3 ^ 2 + o2 ^ 2 - t2 ^ 2 ] <= 0\n"
      "bounds\n z1 free\n z2 free\n z3 free\n o1 free\n o2 free\nend\n";
  Given g(text, 3);
  ASSERT_NE(g.rec, nullptr);
  const int n = lp_get_numcols(g.E, g.r), on = lp_get_numcols(g.E, g.L);
  auto given = [&](const char *name) {
    int j = -1;
    EXPECT_EQ(VRNgetcolindex(g.env, g.lp, name, &j), 0) << name;
    return j;
  };
  const int z1 = given("z1"), z2 = given("z2"), z3 = given("z3"), o1 = given("o1"), o2 = given("o2"),
            t1 = given("t1"), t2 = given("t2");
  // A point of both cones: z1 fits both (z1^2 <= rho^2 / 2 bounds it), o at
  // the largest value the cone allows less a slack, t from the tie.
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0), up(0.0, 1.0);
  auto cone_point = [&](double slack) {
    std::vector<double> y(on, 0.0);
    y[z1] = u(gen), y[z2] = u(gen), y[z3] = u(gen);
    const double s1 = y[z1] * y[z1] + y[z2] * y[z2], s2 = y[z1] * y[z1] + y[z3] * y[z3];
    y[o1] = (9 - s1) / 6 - slack * up(gen), y[t1] = 3 - y[o1];
    y[o2] = (4 - s2) / 4 - slack * up(gen), y[t2] = 2 - y[o2];
    return y;
  };
  auto in_cones = [&](const std::vector<double> &y) {
    return y[z1] * y[z1] + y[z2] * y[z2] + y[o1] * y[o1] <= y[t1] * y[t1] + 1e-9 && y[t1] >= 0 &&
           y[z1] * y[z1] + y[z3] * y[z3] + y[o2] * y[o2] <= y[t2] * y[t2] + 1e-9 && y[t2] >= 0;
  };
  auto crushed = [&](const std::vector<double> &y) {
    std::vector<double> x(n, -7.0);
    EXPECT_EQ(post_crush_x(g.E, g.L, y.data(), x.data()), 0);
    return x;
  };
  // Every row holds at a crushed cone point; v = z^2 there.
  std::vector<std::vector<double>> samples;
  for (int i = 0; i < 40; ++i) {
    const std::vector<double> user = cone_point(0.5);
    ASSERT_TRUE(in_cones(user));
    std::vector<double> y = crushed(user);
    for (int k = 0; k < g.rec->added_cols; ++k) {
      const double f = y[g.rec->source_map[k]];
      EXPECT_NEAR(y[g.n0 + k], f * f, 1e-12);
    }
    std::vector<double> extended = y;
    for (int k = 0; k < g.rec->added_cols; ++k) extended[g.n0 + k] = -7;
    ASSERT_EQ(qc_disagg_extend_point(g.E, g.r, extended.data(), n), 0);
    for (int k = 0; k < g.rec->added_cols; ++k) EXPECT_NEAR(extended[g.n0 + k], y[g.n0 + k], 1e-12);
    for (int i2 = 0; i2 < lp_get_numrows(g.E, g.r); ++i2) {
      const Row row = get_row(g.E, g.r, i2);
      double a = 0, rhs = 0;
      char sense = 0;
      for (size_t e = 0; e < row.ind.size(); ++e) a += row.val[e] * y[row.ind[e]];
      lp_get_rhs(g.E, g.r, &rhs, i2, i2);
      lp_get_sense(g.E, g.r, &sense, i2, i2);
      if (sense == 'E') {
        EXPECT_NEAR(a, rhs, 1e-9) << "row " << i2;
      } else {
        EXPECT_LE(a, rhs + 1e-9) << "row " << i2;
      }
    }
    samples.push_back(y);
  }
  int st = 0;
  MipObject *mip = mip_create_mip_object(g.E, g.r, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(qc_setup_mip_cones(g.E, g.r, mip), 0);
  int outside = 0, made = 0;
  for (int round = 0; round < 40; ++round) {
    // A point of the LP: the ties and the rows hold, the pieces need not
    // (each v at a random share of z^2).
    const std::vector<double> user = cone_point(-0.6 * up(gen));
    std::vector<double> y = crushed(user);
    for (int k = 0; k < g.rec->added_cols; ++k) {
      const double f = y[g.rec->source_map[k]];
      y[g.n0 + k] = f * f * up(gen);
    }
    const int mode = (round / 2) % 4;
    CutSet *set = nullptr;
    ASSERT_EQ(cut_create_cutset(g.E, 200, 2000, 0, 0, nullptr, &set), 0);
    int cuts = 0, uncut = 0;
    int64_t nnz = 0;
    std::vector<double> viol(2, 1e75);
    ASSERT_EQ(qc_oa_separate(g.E, mip, g.r, set, y.data(), &cuts, 1e10, &nnz, &uncut, viol.data(), mode, 1), 0);
    bool cut_off = false;
    for (int k = 0; k < set->count; ++k) {
      Cut *c = nullptr;
      if (cut_cutset_get(set, k, &c) || !c || c->rank < 0) continue;
      ++made;
      for (const auto &pt : samples) EXPECT_LE(excess(c, pt), 1e-9) << "at a cone point, round " << round;
      if (excess(c, y) > 1e-9) cut_off = true;
    }
    if (!in_cones(user)) {
      ++outside;
      EXPECT_TRUE(cut_off) << "round " << round;
    }
    cut_free_cutset(&set);
  }
  EXPECT_GT(made, 0);
  EXPECT_GT(outside, 0);
  mip_free_mip_object(g.E, &mip);
}

}  // namespace

namespace {

// On the presolved problem: a cone rotated by a row of the model, and the
// disc relaxed by a column (x^2 + y^2 <= 1 + s, which the presolve writes as
// a cone whose head and one body column are tied by u - v = 1), both become
// rotated cones with the sum of the other squares bounded by a linear row.
TEST(ConeDisaggregation, RotatedConesOnThePresolvedProblem) {
  const std::vector<std::pair<std::string, std::string>> models = {
      {"tied by a row", "maximize\n obj: 1.3 z1 + 0.9 z2 + 2 o\nsubject to\n tie: t + o = 3\n"
                        " c: [ z1 ^ 2 + z2 ^ 2 + o ^ 2 - t ^ 2 ] <= 0\nbounds\n -3 <= z1 <= 3\n -3 <= z2 <= 3\n"
                        " o free\ngeneral\n z1 z2\nend\n"},
      {"relaxed disc", "minimize\n obj: 2 z + x + y\nsubject to\n r: x + y >= 3\n c: - s + [ x ^ 2 + y ^ 2 ] <= 1\n"
                       " m: s - 10 z <= 0\nbinary\n z\nend\n"},
  };
  for (const auto &[name, text] : models) {
    SCOPED_TRACE(name);
    Presolved p(text, 0, 1);
    ASSERT_EQ(p.status, 0);
    const ConeDisaggregation *d = p.record();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->cone_count, 1);
    EXPECT_EQ(d->kind[0], 3);
    EXPECT_EQ(d->added_cols, 2);
    EXPECT_GE(d->special_col[0], 0);
  }
}

}  // namespace

namespace {

// On-off squares:  min t + z1 + z2  s.t.  x1 + x2 >= 1,  x1^2 + x2^2 <= t,
// x_i <= 2 z_i (x_i in [0, 2], z_i binary); without `off_row2` x2 has no
// binary.  Presolve makes the paraboloid a rotated cone whose pieces are
// x_i^2 <= v_i over added columns v_i.
std::string on_off_text(bool off_row2) {
  return std::string("minimize\n obj: t + z1 + z2\nsubject to\n d: x1 + x2 >= 1\n q: - t + [ x1 ^ 2 + x2 ^ 2 ] <= 0\n"
                     " v1: x1 - 2 z1 <= 0\n") +
         (off_row2 ? " v2: x2 - 2 z2 <= 0\n" : "") +
         "bounds\n 0 <= x1 <= 2\n 0 <= x2 <= 2\nbinary\n z1 z2\nend\n";
}

}  // namespace

// A piece x_s^2 <= v whose column x_s a binary z switches off (x_s <= 2 z
// and x_s >= 0, found among the implications the rows give) is cut by the
// perspective of the piece,  2f x_s - v - f^2 z <= 0  at f = x_s, which
// holds at every point of the model (z = 0 leaves x_s = 0 and v >= 0) and
// cuts off points on the piece itself where z < 1; a column without such a
// binary keeps the tangent  2f x_s - v <= f^2.  Every cut is checked at
// the points of the model: each z in {0, 1}, each x_s on a grid of [0, 2 z_s]
// with x1 + x2 >= 1, v_s = x_s^2 and the cone's other columns at the values
// that close its rotated form.
TEST(ConeDisaggregation, OnOffPiecesGetThePerspectiveCut) {
  for (bool off_row2 : {true, false}) {
    SCOPED_TRACE(off_row2 ? "both switched" : "x2 without a binary");
    Presolved p(on_off_text(off_row2), 0, 1);
    ASSERT_EQ(p.status, 0);
    vrnlp *r = p.reduced();
    ASSERT_NE(r, nullptr);
    const ConeDisaggregation *d = p.record();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->cone_count, 1);
    ASSERT_EQ(d->kind[0], 3);
    ASSERT_EQ(d->added_cols, 2);
    const int n = lp_get_numcols(p.E, r);
    auto col = [&](const std::string &name) {
      for (int j = 0; j < n; ++j)
        if (col_name(p.E, r, j) == name) return j;
      ADD_FAILURE() << name;
      return 0;
    };
    const int x[2] = {col("x1"), col("x2")}, z[2] = {col("z1"), col("z2")};
    int v[2] = {-1, -1};
    for (int k = 0; k < d->added_cols; ++k)
      for (int i = 0; i < 2; ++i)
        if (d->source_map[k] == x[i]) v[i] = d->cols_before + k;
    ASSERT_GE(v[0], 0);
    ASSERT_GE(v[1], 0);
    // The cone's head u and tie column o: u - o = 1 and -u - o + v1 + v2 <= 0.
    const int u = d->cone_head[0], o = d->special_col[0];
    ASSERT_GE(u, 0);
    ASSERT_GE(o, 0);
    int st = 0;
    MipObject *mip = mip_create_mip_object(p.E, r, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(qc_setup_mip_cones(p.E, r, mip), 0);
    ASSERT_EQ(mip_setup_search_structures(p.E, r, mip), 0);
    if (!mip->implications.current) {
      ASSERT_EQ(mip_setup_implications(p.E, mip, lp_get_numrows(p.E, r), n), 0);
    }
    ASSERT_EQ(mip_implications_from_rows(p.E, r, mip), 0);
    const int32_t *partner =
        mip_implications_partner_array(static_cast<const ImplicationStore *>(mip->implications.current));
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(partner[x[0]], z[0]);
    EXPECT_EQ(partner[x[1]], off_row2 ? z[1] : -1);
    // The points of the model, on the presolved problem's columns.
    std::vector<std::vector<double>> points;
    for (int z1 = 0; z1 <= 1; ++z1)
      for (int z2 = 0; z2 <= 1; ++z2)
        for (int a = 0; a <= 8; ++a)
          for (int b = 0; b <= 8; ++b) {
            const double x1 = 2.0 * z1 * a / 8, x2 = (off_row2 ? 2.0 * z2 : 2.0) * b / 8;
            if (x1 + x2 < 1) continue;
            std::vector<double> y(n, 0.0);
            y[z[0]] = z1, y[z[1]] = z2, y[x[0]] = x1, y[x[1]] = x2;
            y[v[0]] = x1 * x1, y[v[1]] = x2 * x2;
            y[u] = (y[v[0]] + y[v[1]] + 1) / 2, y[o] = y[u] - 1;
            points.push_back(y);
          }
    ASSERT_FALSE(points.empty());
    // Points of the LP: x_s = 0.5, z_s = 0.25; v_s below x_s^2 (every piece
    // violated), or at it (the pieces hold, the perspectives do not).
    for (double vs : {0.1, 0.25}) {
      SCOPED_TRACE("v = " + std::to_string(vs));
      std::vector<double> y(n, 0.0);
      y[z[0]] = y[z[1]] = 0.25, y[x[0]] = y[x[1]] = 0.5, y[v[0]] = y[v[1]] = vs;
      y[u] = (2 * vs + 1) / 2, y[o] = y[u] - 1;
      CutSet *set = nullptr;
      ASSERT_EQ(cut_create_cutset(p.E, 200, 2000, 0, 0, nullptr, &set), 0);
      int cuts = 0, uncut = 0;
      int64_t nnz = 0;
      std::vector<double> viol(1, 1e75);
      ASSERT_EQ(qc_oa_separate(p.E, mip, r, set, y.data(), &cuts, 1e10, &nnz, &uncut, viol.data(), 1, 1), 0);
      int perspective[2] = {0, 0}, tangent[2] = {0, 0};
      for (int k = 0; k < set->count; ++k) {
        Cut *c = nullptr;
        if (cut_cutset_get(set, k, &c) || !c || c->rank < 0) continue;
        for (const auto &pt : points) EXPECT_LE(excess(c, pt), 1e-9) << "cut " << k;
        std::map<int, double> a;
        for (int e = 0; e < c->nnz; ++e) a[c->ind[e]] = c->val[e];
        for (int i = 0; i < 2; ++i) {
          if (c->nnz == 3 && a.count(x[i]) && a.count(v[i]) && a.count(z[i])) {
            ++perspective[i];
            EXPECT_NEAR(a[x[i]], 1.0, 1e-12);
            EXPECT_NEAR(a[v[i]], -1.0, 1e-12);
            EXPECT_NEAR(a[z[i]], -0.25, 1e-12);
            EXPECT_EQ(c->rhs, 0.0);
            EXPECT_GT(excess(c, y), 0.1);  // 0.5 - v - 0.0625
          }
          if (c->nnz == 2 && a.count(x[i]) && a.count(v[i])) {
            ++tangent[i];
            EXPECT_NEAR(c->rhs, 0.25, 1e-12);
          }
        }
      }
      cut_free_cutset(&set);
      // Only a violated piece is cut (the tangent's test), then by its
      // perspective where the column has a binary.
      const bool violated = vs < 0.25;
      EXPECT_EQ(perspective[0], violated ? 1 : 0);
      EXPECT_EQ(tangent[0], 0);
      EXPECT_EQ(perspective[1], violated && off_row2 ? 1 : 0);
      EXPECT_EQ(tangent[1], violated && !off_row2 ? 1 : 0);
    }
    mip_free_mip_object(p.E, &mip);
  }
}

// Two integers alike in their only row,  x + y >= 1.5,  and both members of
// the cone  x^2 + y^2 <= t^2:  the mixed-integer presolve keeps them as two
// columns of the cone (neither fixed by their costs, nor merged into one
// column of their sum, whose square is not the sum of theirs), with all
// reductions and with primal ones alone.
TEST(ConeDisaggregation, ConeMembersAlikeInTheirRowStayApart) {
  const std::string text =
      "minimize\n obj: t\nsubject to\n s: x + y >= 1.5\n c: [ x ^ 2 + y ^ 2 - t ^ 2 ] <= 0\nbounds\n"
      " 0 <= x <= 3\n 0 <= y <= 3\n 0 <= t <= 10\ngeneral\n x y\nend\n";
  auto check = [&](int reduce) {
    SCOPED_TRACE("reduce " + std::to_string(reduce));
    Presolved p(text, 0, 1, reduce);
    ASSERT_EQ(p.status, 0);
    vrnlp *r = p.reduced();
    ASSERT_NE(r, nullptr);
    const int n = lp_get_numcols(p.E, r);
    std::set<std::string> names;
    for (int j = 0; j < n; ++j) names.insert(col_name(p.E, r, j));
    EXPECT_EQ(names.count("x"), 1u);
    EXPECT_EQ(names.count("y"), 1u);
    int x = -1, y = -1;
    for (int j = 0; j < n; ++j) {
      if (col_name(p.E, r, j) == "x") x = j;
      if (col_name(p.E, r, j) == "y") y = j;
    }
    ASSERT_GE(x, 0);
    ASSERT_GE(y, 0);
    EXPECT_LT(r->data->lb[x], r->data->ub[x]);
    EXPECT_LT(r->data->lb[y], r->data->ub[y]);
    ASSERT_NE(r->qconstrs, nullptr);
    ASSERT_EQ(r->qconstrs->count, 1);
    std::set<int> members;
    const Qconstr *c = r->qconstrs->items[0];
    for (int64_t k = 0; k < c->qnz; ++k) members.insert(c->qrow[k]);
    EXPECT_EQ(members.count(x), 1u);
    EXPECT_EQ(members.count(y), 1u);
  };
  check(3);
  check(1);
}

namespace {

// The disaggregated separator at every node's cut loop: once its first calls
// have sized the work arrays (the cut arrays, the cone rows, the flags of the
// rotated cones' shared columns), further calls at the same point allocate
// nothing, however many there are, and find the same violations.  Two
// problems: a six-term cone disaggregated by the MIP presolve, and two
// rotated cones sharing a column as the presolve hands them over.
TEST(ConeDisaggregation, RepeatedSeparationAllocatesNothingAfterTheFirstCall) {
  Presolved p(model_text({ConeSpec{{1, 1, 1, 1, 1, 1}, 1}}), 0, 1);
  ASSERT_EQ(p.status, 0);
  ASSERT_NE(p.record(), nullptr);
  Given g("minimize\n obj: t1 + t2\nsubject to\n e1: t1 + o1 = 3\n e2: t2 + o2 = 2\n"
          " c1: [ z1 ^ 2 + z2 ^ 2 + o1 ^ 2 - t1 ^ 2 ] <= 0\n c2: [ z1 ^ 2 + z3 ^ 2 + o2 ^ 2 - t2 ^ 2 ] <= 0\n"
          "bounds\n z1 free\n z2 free\n z3 free\n o1 free\n o2 free\nend\n",
          3);
  ASSERT_NE(g.rec, nullptr);
  struct Problem {
    const char *name;
    Environment *E;
    vrnlp *r;
  };
  for (const Problem &c : {Problem{"disaggregated", p.E, p.reduced()}, Problem{"rotated", g.E, g.r}}) {
    SCOPED_TRACE(c.name);
    const int n = lp_get_numcols(c.E, c.r), k = qc_disagg_num_cones(c.r);
    int st = 0;
    MipObject *mip = mip_create_mip_object(c.E, c.r, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(qc_setup_mip_cones(c.E, c.r, mip), 0);
    CutSet *set = nullptr;
    ASSERT_EQ(cut_create_cutset(c.E, 200, 2000, 0, 0, nullptr, &set), 0);
    // A point outside the cones: every column at 0.7, the added ones at 0.
    std::vector<double> y(n, 0.7);
    for (int j = qc_disagg_num_added_columns(c.r); j > 0; --j) y[n - j] = 0;
    // The first calls add the cuts of the point (the tangents of the whole
    // cones follow their pieces' cuts once those are all in the set).
    std::vector<double> first(k, 1e75);
    int cuts = -1, uncut = -1, made = 0;
    for (int warm = 0; warm < 3 && cuts != 0; ++warm) {
      ASSERT_EQ(qc_oa_separate(c.E, mip, c.r, set, y.data(), &cuts, 1e10, nullptr, &uncut, first.data(), 3, 1), 0);
      made += cuts;
    }
    EXPECT_GT(made, 0);
    EXPECT_EQ(cuts, 0);
    for (int calls : {1, 10, 100}) {
      SCOPED_TRACE(calls);
      vtest::CountingEnvAllocator counting(c.E);
      for (int t = 0; t < calls; ++t) {
        std::vector<double> viol(k, 1e75);
        ASSERT_EQ(qc_oa_separate(c.E, mip, c.r, set, y.data(), &cuts, 1e10, nullptr, &uncut, viol.data(), 3, 1), 0);
        EXPECT_EQ(cuts, 0);
        EXPECT_EQ(viol, first);
      }
      EXPECT_EQ(counting.blocks, 0);
    }
    cut_free_cutset(&set);
    mip_free_mip_object(c.E, &mip);
  }
}

}  // namespace
