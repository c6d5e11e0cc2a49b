// bench_qcp_enum: small convex QCPs and SOCPs drawn from a seed, each solved
// by VRNbaropt under several settings and its answer judged on the model as
// the sweep built it.
//
// A case has 2 to 7 columns with bounds of every kind (free, below, above,
// boxed, fixed), 1 to 5 linear rows of every sense ('L', 'G', 'E', 'R';
// general rows, singleton rows and doubleton equations among them) and 1 to 3
// quadratic rows: ellipsoids (a sum of squares of forms plus linear terms,
// '<=' or written negated as '>='), second-order cones (sum a_k² u_k² <= t²,
// t >= 0, or t² − ... >= 0) and rotated cones (sum u_k² <= w z, w, z >= 0);
// now and then a diagonal quadratic objective (convex for a minimisation,
// concave for a maximisation).  Every row is built through a point of the
// box, so that every case is feasible.
//
// Settings: presolve on and off, 1 and 4 threads, VRN_PARAM_CALCQCPDUALS 1
// (the default), 2 and 0.  For an optimal answer the sweep checks, on the
// model's own data: x within the bounds (1e-6), the rows and the quadratic
// rows (1e-6 relative; cone membership: the cones' rows and heads' bounds);
// the objective against that at x and against the first setting's with
// duals; and, where duals are asked for, the KKT conditions in minimisation
// terms — the row duals signed by their rows' senses and zero on a slack
// side, each quadratic row's dual vector (VRNgetqconstrdslack) a multiple
// μ ∇q(x) of its gradient, μ signed by the row's sense and zero when the row
// is slack, the reduced costs signed by the bound they price and zero off a
// bound, and stationarity σ(c + Qx) − Aᵀπ − Σ_q μ_q ∇q(x) − d = 0, within
// 1e-3 of the duals' scale (an answer within 1e-3 but not 1e-5 is counted
// "inaccurate": the barrier stops at a relative gap of about 1e-7 with x
// off a flat optimum by about its square root).  At the default setting a
// presolve that cannot be undone for the duals may leave them out; at 2 and
// where no quadratic row is left they must be there, at 0 absent.  In the
// first setting with duals every row's and every ellipsoid's dual and the
// reduced cost of every column at a bound are also checked against finite
// differences of the optimal value (two more solves with the side or the
// bound moved by ±δ): the value function of a convex program is convex in
// its sides, so the slopes of the two secants bracket the dual (a cone's row
// is left out: with its side moved it is no convex set).  An ellipsoid held
// with its gradient vanishing on the columns that are not fixed (a square of
// a form held at 0, beside terms of fixed columns or not) is flat at x: it
// has no multiplier, and its dual vector must instead be a normal of its set
// (over those columns, a vector of the range of its form's matrix), with no
// finite difference taken of its side or of its fixed columns.  An optimum
// with no multipliers of the gradient form otherwise — a cone's row holding
// with its gradient vanishing there (at its apex), or a column inside its
// bounds that only such rows hold while its cost asks for a multiplier — is
// counted apart ("degenerate"), its duals unjudged unless
// QCP_ENUM_JUDGE_DEGENERATE is set; so are duals that miss the conditions at
// an x where the conditions have no multipliers at all (the least residual
// of the stationarity over the multipliers that the rows, quadratic rows and
// bounds held at x allow, each signed by its side, exceeds 1e-3 of the
// objective's gradient: a cone tangent to the model's fixed part pins a
// member inside its bounds that nothing else reaches, or only a row whose
// dual the other columns settle).  A quadratic row's multiplier, for its
// finite differences, is read off its dual vector: it is known to the
// vector's accuracy (1e-5 of the duals' scale) over the gradient's length.
//
// A case ending infeasible is wrong (the point it was built through is
// feasible).  Whether a case has an optimum is told once per case: it has
// one when every column is bounded or when, solved again inside a box of
// ±1e4 (presolve off, else on), its optimum lies inside the box; it is
// unbounded when a column whose cost improves toward an infinite bound
// enters no row and no quadratic term, or when the boxed optimum lies at the
// box.  On a case with an optimum, infeasible or unbounded (status 4) and
// unbounded (2) are wrong; on any other they are honest and counted (an
// unbounded answer apart as "unbounded-ray" when VRNgetray gives a ray,
// which is then checked: a direction the rows, bounds and quadratic rows
// keep as it grows, along which the objective falls).  Every other status is
// counted but not judged.  Per setting the run prints the count of each
// status and of each kind of wrong answer, a line per wrong answer (seed,
// setting, what), and exits non-zero when any answer is wrong.
//
// With --equalities every case also gets a quadratic equality a f + form =
// its value at p through a new free column f (in one inequality row and the
// objective, with the signs that keep the problem convex once the
// aggregation has eliminated f through it); its multiplier takes either sign,
// and a refusal with 5002 (what the elimination leaves is not convex) is
// counted, not judged.
//
// Usage: bench_qcp_enum [--count N] [--from S] [--only SETTING] [--verbose] [--dump] [--equalities]
// (defaults: 200 cases from seed 1, every setting; --dump writes each case to
// qcp-SEED.lp in the current folder.)
#include <cstdarg>
#include <map>

#include "enum_support.h"

namespace {

using venum::Model;
using venum::QuadRow;
using venum::Rng;

constexpr double kInf = 1e20;

// Appends to m a row over the columns of p: general (as add_random_row), a
// singleton row or a doubleton equation, with its side through p or a draw
// beyond it.
void add_row(Model *m, Rng &r, const std::vector<double> &p) {
  const int n = static_cast<int>(p.size());
  const int shape = r.draw(0, 5);
  if (shape >= 2) {
    const venum::RowShape general{1, 0, 400, 100.0, 3, 6, 8, 2, 3, 1 << 30, 0, 0};
    venum::add_random_row(m, r, p, 0, general);
    // A ranged row reaches at least up to the activity at p (now and then
    // exactly).
    if (m->sense.back() == 'R') {
      const double a = venum::row_activity(*m, m->nrows() - 1, p.data());
      m->rng.back() = std::max(m->rng.back(), a - m->rhs.back()) + r.draw(0, 1);
    }
    return;
  }
  std::vector<double> row(n, 0.0);
  const int j = r.draw(0, n - 1);
  row[j] = r.draw(1, 400) / 100.0 * (r.draw(0, 1) ? 1 : -1);
  char sense = "LGE"[r.draw(0, 2)];
  if (shape == 1) {
    // A doubleton equation through p.
    int k = r.draw(0, n - 1);
    if (k == j) k = (j + 1) % n;
    row[k] = r.draw(1, 400) / 100.0 * (r.draw(0, 1) ? 1 : -1);
    sense = 'E';
  }
  double a = 0;
  for (int c = 0; c < n; ++c) a += row[c] * p[c];
  double rhs = a;
  if (sense == 'L') rhs += r.draw(0, 2) * 0.5;
  if (sense == 'G') rhs -= r.draw(0, 2) * 0.5;
  m->rows.push_back(row);
  m->sense += sense;
  m->rhs.push_back(rhs);
  m->rng.push_back(0);
}

Model make_case(uint64_t seed, bool equality, std::vector<double> *point, std::vector<char> *convex) {
  Rng r{seed * 2654435761ULL + 4242};
  Model m;
  const int n = r.draw(2, 7);
  m.objsen = r.draw(0, 3) == 0 ? -1 : 1;
  for (int j = 0; j < n; ++j) {
    const int kind = r.draw(0, 5);
    const double l = r.draw(-4, 2), u = l + r.draw(1, 6);
    m.lb.push_back(kind == 0 || kind == 2 ? -kInf : kind == 5 ? u : l);
    m.ub.push_back(kind == 0 || kind == 1 ? kInf : u);
    m.obj.push_back(r.draw(-900, 900) / 100.0);
  }
  if (r.draw(0, 3) == 0) {
    m.qobj.assign(n, 0.0);
    for (int j = 0; j < n; ++j) m.qobj[j] = m.objsen * r.draw(0, 3);
  }
  // The point every row goes through.
  std::vector<double> p(n);
  for (int j = 0; j < n; ++j) {
    const bool lo = m.lb[j] > -kInf, hi = m.ub[j] < kInf;
    if (lo && hi) p[j] = m.lb[j] + r.draw(0, 10) * (m.ub[j] - m.lb[j]) / 10.0;
    else if (lo) p[j] = m.lb[j] + r.draw(0, 6) * 0.5;
    else if (hi) p[j] = m.ub[j] - r.draw(0, 6) * 0.5;
    else p[j] = r.draw(-6, 6) * 0.5;
  }
  // Quadratic rows.  A cone's heads are columns no other quadratic row uses.
  std::vector<int> role(n, 0);  // 0 unused, 1 member of a row, 2 head
  const int k = r.draw(1, 3);
  for (int c = 0; c < k; ++c) {
    int kind = r.draw(0, 2);
    QuadRow q;
    const std::vector<int> heads = venum::draw_heads(r, 0, n, &kind, role);
    const int size = r.draw(1, 3);
    const std::vector<int> members = venum::draw_members(r, n, size, role);
    if (members.empty()) {
      for (int h : heads) role[h] = 0;
      continue;
    }
    for (int j : members) role[j] = 1;
    const bool negated = r.draw(0, 2) == 0;  // written as '>=' with every term negated
    if (kind == 0) {
      // One or two squares of forms over the members, plus linear terms.
      venum::add_squares_of_forms(&q, r, members, 2, 4, 0.5);
      const int lin = r.draw(0, 2);
      for (int l = 0; l < lin; ++l) {
        const int j = r.draw(0, n - 1);
        if (role[j] == 2 || std::find(q.lin_ind.begin(), q.lin_ind.end(), j) != q.lin_ind.end()) continue;
        role[j] = 1;  // no later cone's head: its value at p stays
        q.lin_ind.push_back(j);
        q.lin_val.push_back(r.draw(-300, 300) / 100.0);
      }
      q.rhs = venum::quad_activity(q, p.data()) + r.draw(0, 4) * 0.5;
    } else {
      const double norm2 = venum::add_cone_body(&q, r, members, p);
      for (int h : heads) {
        m.lb[h] = std::max(0.0, m.lb[h] > -kInf ? m.lb[h] : 0.0);
        if (m.ub[h] < m.lb[h]) m.ub[h] = m.lb[h] + 2;
        p[h] = std::max(p[h], m.lb[h]);
      }
      if (kind == 1) {
        const int t = heads[0];
        q.qr.push_back(t);
        q.qc.push_back(t);
        q.qv.push_back(-1);
        const double need = std::max(std::sqrt(norm2) + r.draw(0, 4) * 0.25, m.lb[t]);
        if (m.ub[t] < need) m.ub[t] = r.draw(0, 2) == 0 ? kInf : std::ceil(need) + r.draw(0, 2);
        p[t] = need;
      } else {
        const int w = heads[0], z = heads[1];
        q.qr.push_back(w);
        q.qc.push_back(z);
        q.qv.push_back(-1);
        const double zz = std::max({1.0, m.lb[z], p[z]});
        if (m.ub[z] < zz) m.ub[z] = zz + 1;
        p[z] = zz;
        const double need = std::max(norm2 / zz + r.draw(0, 4) * 0.25, m.lb[w]);
        if (m.ub[w] < need) m.ub[w] = r.draw(0, 2) == 0 ? kInf : std::ceil(need) + r.draw(0, 2);
        p[w] = need;
      }
      q.rhs = 0;
    }
    // An ellipsoid's quadratic form is convex (concave negated), so that every
    // side gives a convex row; a cone's set is convex only at its own side.
    convex->push_back(kind == 0);
    if (negated) {
      for (double &v : q.lin_val) v = -v;
      for (double &v : q.qv) v = -v;
      q.rhs = -q.rhs;
      q.sense = 'G';
    }
    m.quads.push_back(q);
  }
  const int rows = r.draw(1, 5);
  for (int i = 0; i < rows; ++i) add_row(&m, r, p);
  if (equality) {
    // A quadratic equality a f + form = its value at p through a new free
    // column f, which the aggregation eliminates: f's cost has the sign that
    // keeps the objective convex once f is replaced by (rhs - form) / a, and
    // f enters one inequality row with the sign that keeps that row convex
    // then (the row's side moved by f's term at p).
    const int f = m.cols();
    const double a = r.draw(1, 3) * (r.draw(0, 1) ? 1 : -1);
    m.lb.push_back(-kInf);
    m.ub.push_back(kInf);
    m.obj.push_back((a > 0 ? -1 : 1) * m.objsen * r.draw(0, 300) / 100.0);
    if (!m.qobj.empty()) m.qobj.push_back(0);
    for (std::vector<double> &row : m.rows) row.push_back(0.0);
    p.push_back(r.draw(-4, 4) * 0.5);
    const int i = r.draw(0, m.nrows() - 1);
    if (m.sense[i] == 'L' || m.sense[i] == 'G') {
      const double b = (m.sense[i] == 'L') == (a > 0) ? -0.5 : 0.5;
      m.rows[i][f] = b;
      m.rhs[i] += b * p[f];
    }
    QuadRow q;
    std::vector<int> members;
    for (int t = 0; t < 3; ++t) {
      const int j = r.draw(0, f - 1);
      if (std::find(members.begin(), members.end(), j) == members.end()) members.push_back(j);
    }
    venum::add_squares_of_forms(&q, r, members, 2, 4, 0.5);
    q.lin_ind.push_back(f);
    q.lin_val.push_back(a);
    q.rhs = venum::quad_activity(q, p.data());
    q.sense = 'E';
    m.quads.push_back(q);
    convex->push_back(0);  // no finite differences of an equality's side
  }
  *point = p;
  return m;
}

// One setting of the sweep.
struct Setting {
  const char *name;
  int presolve, threads, qcp_duals;  // qcp_duals -1: the default (1)
};

const std::vector<Setting> &settings() {
  static const std::vector<Setting> all = {
      {"pre-off", 0, 1, -1},   {"pre-on", 1, 1, -1},     {"pre-on-duals2", 1, 1, 2}, {"pre-off-duals2", 0, 1, 2},
      {"pre-on-4t", 1, 4, -1}, {"pre-off-4t", 0, 4, -1}, {"pre-on-duals0", 1, 1, 0}, {"pre-off-duals0", 0, 1, 0},
  };
  return all;
}

void apply(VRNENVptr env, const Setting &s) {
  VRNsetintparam(env, VRN_PARAM_PREIND, s.presolve);
  VRNsetintparam(env, VRN_PARAM_THREADS, s.threads);
  if (s.qcp_duals >= 0) VRNsetintparam(env, VRN_PARAM_CALCQCPDUALS, s.qcp_duals);
}

// What one solve gives back.
struct Answer {
  int rc = 0, status = 0;
  double z = 0;
  std::vector<double> x, pi, dj;
  std::vector<std::vector<double>> qdual;  // dense, per quadratic row
  std::vector<double> ray;                 // an unbounded answer's VRNgetray
  int pi_rc = -1, dj_rc = -1, qdual_rc = -1, ray_rc = -1;
};

Answer solve(const Model &m, const Setting &s, const char *dump = nullptr) {
  Answer a;
  VRNENVptr env = venum::open_env(30.0);
  apply(env, s);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "qcp");
  if (!venum::load(env, lp, m, false)) {
    a.rc = -1;
  } else {
    if (dump) VRNwriteprob(env, lp, dump, nullptr);
    a.rc = VRNbaropt(env, lp);
    a.status = VRNgetstat(env, lp);
    const int n = m.cols(), r = m.nrows(), nq = static_cast<int>(m.quads.size());
    a.x.assign(n, 0.0);
    a.pi.assign(r, 0.0);
    a.dj.assign(n, 0.0);
    VRNgetobjval(env, lp, &a.z);
    VRNgetx(env, lp, a.x.data(), 0, n - 1);
    a.pi_rc = VRNgetpi(env, lp, a.pi.data(), 0, r - 1);
    a.dj_rc = VRNgetdj(env, lp, a.dj.data(), 0, n - 1);
    if (a.status == VRN_STAT_UNBOUNDED) {
      a.ray.assign(n, 0.0);
      a.ray_rc = VRNgetray(env, lp, a.ray.data());
    }
    a.qdual.assign(nq, std::vector<double>(n, 0.0));
    a.qdual_rc = 0;
    for (int q = 0; q < nq && !a.qdual_rc; ++q) {
      std::vector<int> ind(n + 1);
      std::vector<double> val(n + 1);
      int nz = 0, surplus = 0;
      a.qdual_rc = VRNgetqconstrdslack(env, lp, q, &nz, ind.data(), val.data(), n + 1, &surplus);
      for (int t = 0; t < nz && !a.qdual_rc; ++t) {
        if (ind[t] < 0 || ind[t] >= n) a.qdual_rc = -2;
        else a.qdual[q][ind[t]] += val[t];
      }
    }
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return a;
}

std::vector<double> gradient(const QuadRow &q, const std::vector<double> &x) {
  std::vector<double> g(x.size(), 0.0);
  for (size_t t = 0; t < q.lin_ind.size(); ++t) g[q.lin_ind[t]] += q.lin_val[t];
  for (size_t t = 0; t < q.qr.size(); ++t) {
    g[q.qr[t]] += q.qv[t] * x[q.qc[t]];
    g[q.qc[t]] += q.qv[t] * x[q.qr[t]];
  }
  return g;
}

// The largest entry of q's gradient at x over the columns that are not fixed
// (a fixed column's reduced cost takes any share of it).
double loose_gradient_norm(const Model &m, const QuadRow &q, const std::vector<double> &x) {
  const std::vector<double> g = gradient(q, x);
  double gn = 0;
  for (size_t j = 0; j < g.size(); ++j)
    if (m.lb[j] != m.ub[j]) gn = std::max(gn, std::fabs(g[j]));
  return gn;
}

// Whether quadratic row k is an ellipsoid held at its side at x with its
// gradient vanishing on the columns that are not fixed: x then minimises its
// convex form over them, and the row's set is flat there — x plus the
// directions its form's matrix H (over those columns) sends to 0.  Such a row
// has no multiplier of the gradient form; its dual vector is a normal of the
// set, any vector of the range of H, of either sign.
bool flat_row(const Model &m, const std::vector<char> &convex, size_t k, const std::vector<double> &x) {
  const QuadRow &q = m.quads[k];
  if (!convex[k]) return false;
  const double size = venum::quad_size(q, x.data());
  if (std::fabs(venum::quad_activity(q, x.data()) - q.rhs) > 1e-6 * size) return false;
  return loose_gradient_norm(m, q, x) <= 1e-5 * std::sqrt(size);
}

// How far the vector d, over the columns that are not fixed, lies from the
// range of q's form's matrix there (the normals of a flat row's set): the
// largest entry of what is left of d once projected on an orthonormal basis
// of that range (Gram-Schmidt over the matrix's columns).
double off_normals(const Model &m, const QuadRow &q, const std::vector<double> &d) {
  std::vector<int> loose;
  for (int j = 0; j < m.cols(); ++j)
    if (m.lb[j] != m.ub[j]) loose.push_back(j);
  const size_t k = loose.size();
  std::vector<int> at(m.cols(), -1);
  for (size_t t = 0; t < k; ++t) at[loose[t]] = static_cast<int>(t);
  std::vector<std::vector<double>> h(k, std::vector<double>(k, 0.0));  // columns of H
  double hmax = 0;
  for (size_t t = 0; t < q.qr.size(); ++t) {
    const int r = at[q.qr[t]], c = at[q.qc[t]];
    if (r < 0 || c < 0) continue;
    h[c][r] += q.qv[t];
    h[r][c] += q.qv[t];
  }
  for (const auto &col : h)
    for (double v : col) hmax = std::max(hmax, std::fabs(v));
  std::vector<std::vector<double>> basis;
  auto project_out = [&basis, k](std::vector<double> *w) {
    for (const auto &b : basis) {
      double dot = 0;
      for (size_t t = 0; t < k; ++t) dot += b[t] * (*w)[t];
      for (size_t t = 0; t < k; ++t) (*w)[t] -= dot * b[t];
    }
  };
  for (std::vector<double> col : h) {
    project_out(&col);
    double norm = 0;
    for (double v : col) norm += v * v;
    norm = std::sqrt(norm);
    if (!(norm > 1e-9 * hmax)) continue;
    for (double &v : col) v /= norm;
    basis.push_back(col);
  }
  std::vector<double> rest(k);
  for (size_t t = 0; t < k; ++t) rest[t] = d[loose[t]];
  project_out(&rest);
  double off = 0;
  for (double v : rest) off = std::max(off, std::fabs(v));
  return off;
}

// The faults found in one answer: kind -> what.
using Faults = std::vector<std::pair<std::string, std::string>>;

void fault(Faults *f, const char *kind, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void fault(Faults *f, const char *kind, const char *fmt, ...) {
  char buf[320];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  f->push_back({kind, buf});
}

bool all_bounded(const Model &m) {
  for (int j = 0; j < m.cols(); ++j)
    if (m.lb[j] <= -kInf || m.ub[j] >= kInf) return false;
  return true;
}

// The sides of row i: [lo, hi].
void row_sides(const Model &m, int i, double *lo, double *hi) {
  const char s = m.sense[i];
  *lo = s == 'L' ? -kInf : m.rhs[i];
  *hi = s == 'G' ? kInf : s == 'R' ? m.rhs[i] + m.rng[i] : m.rhs[i];
}

// The scale of the answer's duals: the objective's gradient and every dual
// read (but a fixed column's reduced cost, which may take any value).
double dual_scale(const Model &m, const Answer &a) {
  double scale = 1;
  for (int j = 0; j < m.cols(); ++j)
    scale = std::max({scale, std::fabs(m.obj[j] + (m.qobj.empty() ? 0.0 : m.qobj[j] * a.x[j])),
                      m.lb[j] == m.ub[j] ? 0.0 : std::fabs(a.dj[j])});
  for (double v : a.pi) scale = std::max(scale, std::fabs(v));
  for (const std::vector<double> &d : a.qdual)
    for (double v : d) scale = std::max(scale, std::fabs(v));
  return scale;
}

// The KKT conditions of the answer in minimisation terms (sigma the
// objective sense): signs and complementarity of the row duals, the
// quadratic rows' multipliers and the reduced costs, and stationarity, each
// within tol of the duals' scale (times the size of x for the products).
void check_kkt(const Model &m, const std::vector<char> &convex, const Answer &a, double tol, Faults *f) {
  const int n = m.cols(), r = m.nrows(), nq = static_cast<int>(m.quads.size());
  const double sg = m.objsen;
  const std::vector<double> &x = a.x;
  std::vector<double> gobj(n);
  for (int j = 0; j < n; ++j) gobj[j] = sg * (m.obj[j] + (m.qobj.empty() ? 0.0 : m.qobj[j] * x[j]));
  const double scale = dual_scale(m, a);
  // The size of x, for complementarity products.
  double xs = 1;
  for (int j = 0; j < n; ++j) xs = std::max(xs, std::fabs(x[j]));
  const double stol = tol * scale, ctol = tol * scale * xs;
  // Rows.
  for (int i = 0; i < r; ++i) {
    double lo, hi;
    row_sides(m, i, &lo, &hi);
    const double act = venum::row_activity(m, i, x.data()), y = sg * a.pi[i];
    double size = 1;
    for (int j = 0; j < n; ++j) size = std::max(size, std::fabs(m.rows[i][j] * x[j]));
    if (y > stol && lo <= -kInf) fault(f, "row-dual-sign", "row %d (%c) dual %.8g (minimisation terms)", i, m.sense[i], y);
    else if (y < -stol && hi >= kInf) fault(f, "row-dual-sign", "row %d (%c) dual %.8g (minimisation terms)", i, m.sense[i], y);
    else if (y > stol && y * (act - lo) > ctol * size)
      fault(f, "row-dual-compl", "row %d (%c) dual %.8g, activity %.10g above its lower side %.10g", i, m.sense[i], y, act, lo);
    else if (y < -stol && -y * (hi - act) > ctol * size)
      fault(f, "row-dual-compl", "row %d (%c) dual %.8g, activity %.10g below its upper side %.10g", i, m.sense[i], y, act, hi);
  }
  // Quadratic rows: each dual vector mu * grad, mu signed and complementary;
  // a flat row's a normal of its set.
  std::vector<double> qsum(n, 0.0);
  for (int q = 0; q < nq; ++q) {
    const QuadRow &row = m.quads[q];
    const std::vector<double> g = gradient(row, x), &d = a.qdual[q];
    double dg = 0, gg = 0, dmax = 0;
    for (int j = 0; j < n; ++j) {
      dg += d[j] * g[j];
      gg += g[j] * g[j];
      dmax = std::max(dmax, std::fabs(d[j]));
      qsum[j] += sg * d[j];
    }
    if (flat_row(m, convex, q, x)) {
      const double off = off_normals(m, row, d);
      if (off > stol)
        fault(f, "qdual-normal", "quadratic row %d: dual vector off the normals of its flat set by %.3g", q, off);
      continue;
    }
    const double mu = gg > 0 ? dg / gg : 0.0;
    double off = 0;
    for (int j = 0; j < n; ++j) off = std::max(off, std::fabs(d[j] - mu * g[j]));
    if (off > stol) fault(f, "qdual-parallel", "quadratic row %d: dual vector off mu * gradient by %.3g", q, off);
    const double smu = sg * mu, gn = std::sqrt(gg);
    const double act = venum::quad_activity(row, x.data());
    const double gap = std::fabs(row.rhs - act);
    if (row.sense != 'E' && (row.sense == 'L' ? smu * gn > stol : smu * gn < -stol))
      fault(f, "qdual-sign", "quadratic row %d (%c): multiplier %.8g (minimisation terms)", q, row.sense, smu);
    else if (std::fabs(smu) * gn > stol && std::fabs(smu) * gap > ctol * venum::quad_size(row, x.data()))
      fault(f, "qdual-compl", "quadratic row %d (%c): multiplier %.8g, activity %.10g, side %.10g", q, row.sense, smu,
            act, row.rhs);
  }
  // Reduced costs: signed by the bound they price, zero off the bounds.
  for (int j = 0; j < n; ++j) {
    const double d = sg * a.dj[j], l = m.lb[j], u = m.ub[j];
    if (l == u) continue;
    if (d > stol && (l <= -kInf || d * (x[j] - l) > ctol))
      fault(f, "dj", "column %d at %.10g in [%g, %g]: reduced cost %.8g (minimisation terms)", j, x[j], l, u, d);
    else if (d < -stol && (u >= kInf || -d * (u - x[j]) > ctol))
      fault(f, "dj", "column %d at %.10g in [%g, %g]: reduced cost %.8g (minimisation terms)", j, x[j], l, u, d);
  }
  // Stationarity.
  for (int j = 0; j < n; ++j) {
    double res = gobj[j] - qsum[j] - sg * a.dj[j];
    for (int i = 0; i < r; ++i) res -= m.rows[i][j] * sg * a.pi[i];
    if (std::fabs(res) > stol) fault(f, "stationarity", "column %d: residual %.3g", j, res);
  }
}

// Whether the optimum x of m has no multipliers of the gradient form that
// the sweep can judge, read off the model at x: a cone's row holds with its
// gradient vanishing on the columns that are not fixed (a cone at its apex,
// every column 0), or a column strictly inside its bounds, in no tight
// linear row, is held by tight quadratic rows whose gradients have no entry
// for it while the objective's gradient has one (x3 pinned at 0 by 2.25 x3²
// plus terms of columns the rows fix), so that nothing can balance that
// entry.  An ellipsoid held with its gradient vanishing there (a square of a
// form held at 0, as (a x)² <= 0, beside terms of fixed columns) is flat: its
// dual vector is judged as a normal of its set, which reaches its columns.
bool at_vanishing_gradient(const Model &m, const std::vector<char> &convex, const std::vector<double> &x) {
  const int n = m.cols();
  std::vector<char> reached(n, 0), held(n, 0);
  for (size_t k = 0; k < m.quads.size(); ++k) {
    const QuadRow &q = m.quads[k];
    const double size = venum::quad_size(q, x.data());
    if (std::fabs(venum::quad_activity(q, x.data()) - q.rhs) > 1e-6 * size) continue;
    if (flat_row(m, convex, k, x)) {
      for (size_t t = 0; t < q.qr.size(); ++t) reached[q.qr[t]] = reached[q.qc[t]] = 1;
      for (int j : q.lin_ind) reached[j] = 1;
      continue;
    }
    const std::vector<double> g = gradient(q, x);
    if (loose_gradient_norm(m, q, x) <= 1e-5 * std::sqrt(size)) return true;
    for (size_t t = 0; t < q.qr.size(); ++t)
      for (int j : {q.qr[t], q.qc[t]}) (std::fabs(g[j]) > 1e-5 * std::sqrt(size) ? reached : held)[j] = 1;
    for (int j : q.lin_ind) reached[j] = 1;
  }
  for (int i = 0; i < m.nrows(); ++i) {
    double lo, hi;
    row_sides(m, i, &lo, &hi);
    const double a = venum::row_activity(m, i, x.data());
    const double tol = 1e-7 * std::max(1.0, std::fabs(a));
    if (a - lo > tol && hi - a > tol) continue;
    for (int j = 0; j < n; ++j)
      if (m.rows[i][j] != 0) reached[j] = 1;
  }
  for (int j = 0; j < n; ++j) {
    if (!held[j] || reached[j]) continue;
    if (x[j] - m.lb[j] <= 1e-7 * (1 + std::fabs(m.lb[j])) || m.ub[j] - x[j] <= 1e-7 * (1 + std::fabs(m.ub[j]))) continue;
    const double c = m.obj[j] + (m.qobj.empty() ? 0.0 : m.qobj[j] * x[j]);
    if (std::fabs(c) > 1e-6 * (1 + std::fabs(m.obj[j]))) return true;
  }
  return false;
}

// The least-squares solution of min ‖b − A z‖ over the columns of A listed
// in cols (A by columns, each of b's length), by modified Gram-Schmidt with
// a column that depends on those before it left at 0; z over all columns.
std::vector<double> least_squares(const std::vector<std::vector<double>> &a, const std::vector<int> &cols,
                                  const std::vector<double> &b) {
  const size_t m = b.size();
  std::vector<std::vector<double>> q;  // orthonormal columns
  std::vector<std::vector<double>> r;  // r[k]: the coefficients of the k-th kept column on q[0..k]
  std::vector<int> kept;
  for (int c : cols) {
    std::vector<double> v = a[c], coef;
    double norm0 = 0;
    for (double e : v) norm0 += e * e;
    for (int pass = 0; pass < 2; ++pass)
      for (size_t k = 0; k < q.size(); ++k) {
        double dot = 0;
        for (size_t t = 0; t < m; ++t) dot += q[k][t] * v[t];
        for (size_t t = 0; t < m; ++t) v[t] -= dot * q[k][t];
        if (pass == 0) coef.push_back(dot);
        else coef[k] += dot;
      }
    double norm = 0;
    for (double e : v) norm += e * e;
    if (!(norm > 1e-20 * norm0) || norm0 == 0) continue;
    norm = std::sqrt(norm);
    for (double &e : v) e /= norm;
    coef.push_back(norm);
    q.push_back(v);
    r.push_back(coef);
    kept.push_back(c);
  }
  const size_t k = q.size();
  std::vector<double> y(k, 0.0), z(a.size(), 0.0);
  for (size_t t = 0; t < k; ++t)
    for (size_t e = 0; e < m; ++e) y[t] += q[t][e] * b[e];
  for (size_t t = k; t-- > 0;) {
    double v = y[t];
    for (size_t u = t + 1; u < k; ++u) v -= r[u][t] * z[kept[u]];
    z[kept[t]] = v / r[t][t];
  }
  return z;
}

// min ‖b − A z‖ with z_k >= 0 where sign[k] and z_k free elsewhere
// (Lawson and Hanson's active set, the free columns always in it); the
// largest entry of the residual at the solution.
double least_residual(const std::vector<std::vector<double>> &a, const std::vector<char> &sign,
                      const std::vector<double> &b) {
  const size_t m = b.size(), nv = a.size();
  std::vector<char> in(nv, 0);
  std::vector<double> z(nv, 0.0);
  auto members = [&] {
    std::vector<int> c;
    for (size_t k = 0; k < nv; ++k)
      if (in[k]) c.push_back(static_cast<int>(k));
    return c;
  };
  auto residual = [&](const std::vector<double> &w) {
    std::vector<double> res = b;
    for (size_t k = 0; k < nv; ++k)
      for (size_t t = 0; t < m && w[k] != 0; ++t) res[t] -= a[k][t] * w[k];
    return res;
  };
  double bmax = 1;
  for (double e : b) bmax = std::max(bmax, std::fabs(e));
  for (size_t k = 0; k < nv; ++k) in[k] = !sign[k];
  z = least_squares(a, members(), b);
  for (int outer = 0; outer < 4 * static_cast<int>(nv) + 4; ++outer) {
    const std::vector<double> res = residual(z);
    int best = -1;
    double top = 1e-12 * bmax;
    for (size_t k = 0; k < nv; ++k) {
      if (in[k]) continue;
      double w = 0;
      for (size_t t = 0; t < m; ++t) w += a[k][t] * res[t];
      if (w > top) top = w, best = static_cast<int>(k);
    }
    if (best < 0) break;
    in[best] = 1;
    for (int inner = 0; inner < static_cast<int>(nv) + 1; ++inner) {
      const std::vector<double> s = least_squares(a, members(), b);
      double alpha = 1;
      for (size_t k = 0; k < nv; ++k)
        if (in[k] && sign[k] && s[k] <= 0) alpha = std::min(alpha, z[k] - s[k] > 0 ? z[k] / (z[k] - s[k]) : 0.0);
      if (alpha >= 1) {
        z = s;
        break;
      }
      for (size_t k = 0; k < nv; ++k) {
        if (!in[k]) continue;
        z[k] += alpha * (s[k] - z[k]);
        if (sign[k] && z[k] <= 1e-15 * bmax) in[k] = 0, z[k] = 0;
      }
    }
  }
  double worst = 0;
  for (double e : residual(z)) worst = std::max(worst, std::fabs(e));
  return worst;
}

// Whether the KKT conditions at x have any multipliers at all, read off
// the model (minimisation terms): σ(c + Qx) = Aᵀy + Σ_q μ_q ∇q(x) + Σ_flat
// H w + d over the rows and quadratic rows held at x (within 1e-4 of their
// size) and the bounds x is at (within 1e-4), each multiplier signed by its
// side, a flat row's normal any vector of its form's range, a gradient's
// entries at the level of x's accuracy (as for a held column) taken as 0.
// When the least residual of that system exceeds 1e-3 of the objective's
// gradient, no answer's duals can meet the conditions (a cone tangent to
// the fixed part of the model pins a member that only a row whose dual the
// other columns settle, or nothing, reaches).
bool has_multipliers(const Model &m, const std::vector<char> &convex, const std::vector<double> &x) {
  const int n = m.cols();
  std::vector<std::vector<double>> a;
  std::vector<char> sign;
  auto add = [&](std::vector<double> col, int s) {  // s: +1 (>= 0), -1 (<= 0), 0 free
    if (s < 0)
      for (double &e : col) e = -e;
    a.push_back(col);
    sign.push_back(s != 0);
  };
  std::vector<double> b(n);
  for (int j = 0; j < n; ++j) b[j] = m.objsen * (m.obj[j] + (m.qobj.empty() ? 0.0 : m.qobj[j] * x[j]));
  for (int i = 0; i < m.nrows(); ++i) {
    double lo, hi;
    row_sides(m, i, &lo, &hi);
    const double act = venum::row_activity(m, i, x.data());
    double size = 1;
    for (int j = 0; j < n; ++j) size = std::max(size, std::fabs(m.rows[i][j] * x[j]));
    const bool at_lo = lo > -kInf && act - lo <= 1e-4 * size, at_hi = hi < kInf && hi - act <= 1e-4 * size;
    if (at_lo || at_hi) add(m.rows[i], at_lo && at_hi ? 0 : at_lo ? 1 : -1);
  }
  for (size_t k = 0; k < m.quads.size(); ++k) {
    const QuadRow &q = m.quads[k];
    const double size = venum::quad_size(q, x.data());
    if (std::fabs(venum::quad_activity(q, x.data()) - q.rhs) > 1e-4 * size) continue;
    if (flat_row(m, convex, k, x)) {
      for (int c = 0; c < n; ++c) {
        if (m.lb[c] == m.ub[c]) continue;
        std::vector<double> col(n, 0.0);
        for (size_t t = 0; t < q.qr.size(); ++t) {
          if (q.qc[t] == c && m.lb[q.qr[t]] != m.ub[q.qr[t]]) col[q.qr[t]] += q.qv[t];
          if (q.qr[t] == c && m.lb[q.qc[t]] != m.ub[q.qc[t]]) col[q.qc[t]] += q.qv[t];
        }
        add(col, 0);
      }
      continue;
    }
    std::vector<double> g = gradient(q, x);
    for (double &e : g)
      if (std::fabs(e) <= 1e-5 * std::sqrt(size)) e = 0;
    add(g, q.sense == 'E' ? 0 : q.sense == 'L' ? -1 : 1);
  }
  for (int j = 0; j < n; ++j) {
    std::vector<double> e(n, 0.0);
    e[j] = 1;
    const bool at_l = m.lb[j] > -kInf && x[j] - m.lb[j] <= 1e-4 * (1 + std::fabs(m.lb[j]));
    const bool at_u = m.ub[j] < kInf && m.ub[j] - x[j] <= 1e-4 * (1 + std::fabs(m.ub[j]));
    if (at_l || at_u) add(e, at_l && at_u ? 0 : at_l ? 1 : -1);
  }
  double bmax = 1;
  for (double e : b) bmax = std::max(bmax, std::fabs(e));
  return least_residual(a, sign, b) <= 1e-3 * bmax;
}

// What the sweep knows of a case beyond its feasibility: whether it has an
// optimum, found once per case (cases are shared by the settings).
enum CaseKind { kUnknown = -2, kUndecided = -1, kHasOptimum = 0, kUnbounded = 1 };
const char *kind_name(int k) {
  return k == kUnbounded ? "an unbounded one" : k == kHasOptimum ? "one with an optimum" : "undecided";
}

// A column whose cost improves toward an infinite bound, in no row and in no
// quadratic term: with the case feasible, the case is unbounded.
bool free_improving_column(const Model &m) {
  for (int j = 0; j < m.cols(); ++j) {
    const double c = m.objsen * m.obj[j];
    if (!(c < 0 && m.ub[j] >= kInf) && !(c > 0 && m.lb[j] <= -kInf)) continue;
    bool used = !m.qobj.empty() && m.qobj[j] != 0;
    for (int i = 0; i < m.nrows() && !used; ++i) used = m.rows[i][j] != 0;
    for (const QuadRow &q : m.quads) {
      for (int k : q.lin_ind) used = used || k == j;
      for (size_t t = 0; t < q.qr.size(); ++t) used = used || q.qr[t] == j || q.qc[t] == j;
    }
    if (!used) return true;
  }
  return false;
}

// Whether m has an optimum or is unbounded: by a free improving column, else
// solved inside a box of ±1e4 (presolve off, then on): an optimum at the box
// on an unbounded column is unbounded, one inside it the case's optimum.  No
// optimal boxed answer leaves it undecided.  *cache keeps the verdict.
int case_kind(const Model &m, int *cache) {
  if (*cache != kUnknown) return *cache;
  if (all_bounded(m)) return *cache = kHasOptimum;
  if (free_improving_column(m)) return *cache = kUnbounded;
  Model boxed = m;
  for (int j = 0; j < m.cols(); ++j) {
    boxed.lb[j] = std::max(boxed.lb[j], -1e4);
    boxed.ub[j] = std::min(boxed.ub[j], 1e4);
  }
  for (int s = 0; s < 2; ++s) {
    const Answer b = solve(boxed, settings()[s]);
    if (b.rc || b.status != VRN_STAT_OPTIMAL) continue;
    bool at_box = false;
    for (int j = 0; j < m.cols(); ++j)
      at_box = at_box || (m.lb[j] <= -kInf && b.x[j] <= -1e4 + 1) || (m.ub[j] >= kInf && b.x[j] >= 1e4 - 1);
    return *cache = at_box ? kUnbounded : kHasOptimum;
  }
  return *cache = kUndecided;
}

// An unbounded answer's ray, when VRNgetray gives one (an answer without one
// is counted apart): a direction d of the recession cone (rows and bounds
// kept as d grows, each quadratic row's form d'Qd <= 0 and, where that is 0,
// its linear part not growing; no growth of a quadratic objective) along
// which the objective falls, each to 1e-6 of d's size.
void check_ray(const Model &m, const Answer &a, Faults *f) {
  if (a.ray_rc) return;
  const int n = m.cols();
  std::vector<double> d = a.ray;
  double size = 0;
  for (double v : d) size = std::max(size, std::fabs(v));
  if (!(size > 0)) {
    fault(f, "ray", "VRNgetray gave the zero vector");
    return;
  }
  for (double &v : d) v /= size;
  const double tol = 1e-6;
  for (int j = 0; j < n; ++j)
    if ((m.lb[j] > -kInf && d[j] < -tol) || (m.ub[j] < kInf && d[j] > tol))
      return fault(f, "ray", "column %d: ray entry %.3g against its bound", j, d[j]);
  for (int i = 0; i < m.nrows(); ++i) {
    double sz = 1;
    for (int j = 0; j < n; ++j) sz = std::max(sz, std::fabs(m.rows[i][j] * d[j]));
    const double ad = venum::row_activity(m, i, d.data());
    const char s = m.sense[i];
    if ((s != 'G' && ad > tol * sz) || (s != 'L' && ad < -tol * sz))
      return fault(f, "ray", "row %d (%c): ray moves it by %.3g", i, s, ad);
  }
  for (size_t k = 0; k < m.quads.size(); ++k) {
    const QuadRow &q = m.quads[k];
    const double sg = q.sense == 'G' ? -1.0 : 1.0;
    double dqd = 0, ad = 0;
    for (size_t t = 0; t < q.qr.size(); ++t) dqd += sg * q.qv[t] * d[q.qr[t]] * d[q.qc[t]];
    for (size_t t = 0; t < q.lin_ind.size(); ++t) ad += sg * q.lin_val[t] * d[q.lin_ind[t]];
    if (dqd > tol || (dqd >= -tol && ad > tol))
      return fault(f, "ray", "quadratic row %zu: ray form %.3g, linear part %.3g", k, dqd, ad);
  }
  double cd = 0;
  for (int j = 0; j < n; ++j) {
    cd += m.objsen * m.obj[j] * d[j];
    if (!m.qobj.empty() && m.qobj[j] != 0 && std::fabs(d[j]) > tol)
      return fault(f, "ray", "column %d: ray entry %.3g grows the quadratic objective", j, d[j]);
  }
  if (!(cd < -tol)) fault(f, "ray", "the ray does not improve the objective (%.3g)", cd);
}

// Every check of one answer of setting s; ref the first optimal objective
// of the case (nullptr while there is none).
// *unpriced is set when the duals miss the KKT conditions at an x where
// those have no multipliers (has_multipliers).
// *inaccurate is set when the duals meet the KKT conditions within 1e-3 of
// their scale but not within 1e-5: the barrier stops at a relative gap of
// about 1e-7 (VRN_PARAM_BARQCPEPCOMP), with x off the optimum by about its
// square root where the optimum is flat, and the reduced costs and
// multipliers, which follow from x, miss by as much.
Faults judge(const Model &m, const std::vector<char> &convex, const Setting &s, const Answer &a, const double *ref,
             bool *inaccurate, bool *unpriced, int *cache) {
  Faults f;
  *inaccurate = *unpriced = false;
  // A quadratic equality whose elimination leaves a form that is not convex
  // (or no column to eliminate) is refused with 5002, honestly.
  const bool equality = std::any_of(m.quads.begin(), m.quads.end(), [](const QuadRow &q) { return q.sense == 'E'; });
  if (a.rc == VRNERR_Q_NOT_POS_DEF && equality) return f;
  if (a.rc) {
    fault(&f, "returned", "VRNbaropt returned %d", a.rc);
    return f;
  }
  // The case is feasible (its rows go through p): infeasible is wrong;
  // infeasible or unbounded is right on an unbounded case (counted apart),
  // wrong on one with an optimum; so is unbounded.
  if (a.status == VRN_STAT_INFEASIBLE) {
    fault(&f, "status", "infeasible on a feasible case (%s)", kind_name(case_kind(m, cache)));
    return f;
  }
  if (a.status == VRN_STAT_INForUNBD || a.status == VRN_STAT_UNBOUNDED) {
    if (case_kind(m, cache) == kHasOptimum) fault(&f, "status", "status %d on a case with an optimum", a.status);
    else if (a.status == VRN_STAT_UNBOUNDED) check_ray(m, a, &f);
    return f;
  }
  if (a.status != VRN_STAT_OPTIMAL) return f;
  const std::string v = venum::violation(m, a.x.data(), 1e-6, 1e-6, false);
  if (!v.empty()) fault(&f, "primal", "%s", v.c_str());
  const double zx = venum::objective(m, a.x.data());
  if (std::fabs(a.z - zx) > 1e-6 * std::max(1.0, std::fabs(zx)))
    fault(&f, "objective", "objective %.10g, at its x %.10g", a.z, zx);
  if (ref && std::fabs(a.z - *ref) > 1e-5 * std::max(1.0, std::fabs(*ref)))
    fault(&f, "objective", "objective %.10g, the first setting's %.10g", a.z, *ref);
  if (s.qcp_duals == 0 && !m.quads.empty()) {
    if (!a.pi_rc || !a.dj_rc) fault(&f, "duals-present", "duals read without the quadratic rows' duals asked for");
    return f;
  }
  // At the default setting (1) a presolve that cannot be undone for the
  // duals gives none, which is honest; at 2 it keeps what they need.
  if (s.qcp_duals < 0 && a.pi_rc && a.dj_rc && a.qdual_rc) return f;
  if (a.pi_rc || a.dj_rc || a.qdual_rc) {
    fault(&f, "duals-absent", "reading the duals: %d %d %d", a.pi_rc, a.dj_rc, a.qdual_rc);
    return f;
  }
  const bool judge_all = std::getenv("QCP_ENUM_JUDGE_DEGENERATE") != nullptr;
  if (at_vanishing_gradient(m, convex, a.x) && !judge_all) return f;
  Faults kkt;
  check_kkt(m, convex, a, 1e-3, &kkt);
  // Duals that miss the conditions where the conditions have no multipliers
  // at all are counted with the degenerate ones, unjudged.
  if (!kkt.empty() && !judge_all && !has_multipliers(m, convex, a.x)) {
    *unpriced = true;
    return f;
  }
  f.insert(f.end(), kkt.begin(), kkt.end());
  if (f.empty()) {
    Faults g;
    check_kkt(m, convex, a, 1e-5, &g);
    *inaccurate = !g.empty();
  }
  return f;
}

// The optimal value of m in setting s (status *st), for the finite differences.
double value_of(const Model &m, const Setting &s, int *st) {
  const Answer a = solve(m, s);
  *st = a.rc ? -1 : a.status;
  return a.z;
}

// Finite differences of the optimal value z0 against the duals of a: each
// row's and quadratic row's side and each active bound moved by ±delta.
// (Cones are left out: see below.)  Minimisation terms: the value v is
// convex in the side, v'(b) = dual, so
// (v(b) − v(b − δ))/δ <= dual <= (v(b + δ) − v(b))/δ.  A move that leaves no
// optimum bounds that side by nothing.
void check_differences(const Model &m, const std::vector<char> &convex, const Setting &s, const Answer &a,
                       Faults *f) {
  const double sg = m.objsen, z0 = sg * a.z, scale = dual_scale(m, a);
  auto bracket = [&](const char *kind, const char *what, int k, double dual, double delta,
                     const std::function<void(Model &, double)> &move, double known = 0) {
    double slope[2] = {-kInf, kInf};
    for (int side = 0; side < 2; ++side) {
      Model p = m;
      move(p, side ? delta : -delta);
      int st = 0;
      const double v = sg * value_of(p, s, &st);
      if (st != VRN_STAT_OPTIMAL) continue;
      slope[side] = side ? (v - z0) / delta : (z0 - v) / delta;
    }
    const double tol = 1e-4 * (1 + std::fabs(dual)) + 1e-6 * (1 + std::fabs(z0)) / delta + known;
    if (slope[0] > dual + tol || dual > slope[1] + tol)
      fault(f, kind, "%s %d: dual %.8g outside the secants [%.8g, %.8g]", what, k, dual, slope[0], slope[1]);
  };
  const int n = m.cols(), r = m.nrows(), nq = static_cast<int>(m.quads.size());
  for (int i = 0; i < r; ++i) {
    const double delta = 1e-3 * (1 + std::fabs(m.rhs[i]));
    bracket("fd-row", "row", i, sg * a.pi[i], delta, [i](Model &p, double d) { p.rhs[i] += d; });
  }
  for (int q = 0; q < nq; ++q) {
    const QuadRow &row = m.quads[q];
    const std::vector<double> g = gradient(row, a.x);
    double dg = 0, gg = 0;
    for (int j = 0; j < n; ++j) {
      dg += a.qdual[q][j] * g[j];
      gg += g[j] * g[j];
    }
    // A cone's row is a convex set at its side only: moving the side makes
    // it another set, whose value says nothing of the dual.  No multiplier is
    // read off a zero gradient, nor off a flat row (its set empties one way
    // and the value's slope is unbounded the other).
    // The multiplier is read off the dual vector, which check_kkt calls
    // accurate within 1e-5 of the duals' scale: it is known to that over the
    // gradient's length (a slack row near its centre has a vanishing
    // gradient and a vector at the barrier's noise).
    if (!convex[q] || gg < 1e-12 || flat_row(m, convex, q, a.x)) continue;
    const double delta = 1e-3 * (1 + std::fabs(row.rhs));
    bracket("fd-qrow", "quadratic row", q, sg * dg / gg, delta, [q](Model &p, double d) { p.quads[q].rhs += d; },
            1e-5 * scale / std::sqrt(gg));
  }
  // A fixed column with a term in a flat row moves that row's side with its
  // value: no finite slope either.
  std::vector<char> in_flat(n, 0);
  for (int q = 0; q < nq; ++q) {
    if (!flat_row(m, convex, q, a.x)) continue;
    for (int j : m.quads[q].lin_ind) in_flat[j] = 1;
    for (size_t t = 0; t < m.quads[q].qr.size(); ++t) in_flat[m.quads[q].qr[t]] = in_flat[m.quads[q].qc[t]] = 1;
  }
  for (int j = 0; j < n; ++j) {
    const double l = m.lb[j], u = m.ub[j], d = sg * a.dj[j];
    const double tol = 1e-7 * (1 + std::fabs(a.x[j]));
    if (l == u && in_flat[j]) continue;
    if (l == u) {
      bracket("fd-bound", "fixed column", j, d, 1e-3 * (1 + std::fabs(l)), [j](Model &p, double e) {
        p.lb[j] += e;
        p.ub[j] += e;
      });
    } else if (l > -kInf && std::fabs(a.x[j] - l) <= tol) {
      bracket("fd-bound", "lower bound of column", j, d, std::min(1e-3, (u - l) / 4),
              [j](Model &p, double e) { p.lb[j] += e; });
    } else if (u < kInf && std::fabs(a.x[j] - u) <= tol) {
      bracket("fd-bound", "upper bound of column", j, d, std::min(1e-3, (u - l) / 4),
              [j](Model &p, double e) { p.ub[j] += e; });
    }
  }
}

struct SettingTally {
  std::map<std::string, int> status;  // "optimal", "infeasible", ... -> count
  std::map<std::string, int> wrong;   // kind of fault -> answers with it
  int answers = 0, wrong_answers = 0;
};

std::string status_name(const Model &m, const std::vector<char> &convex, const Answer &a) {
  if (a.rc) return "returned " + std::to_string(a.rc);
  switch (a.status) {
    case VRN_STAT_OPTIMAL:
      return a.pi_rc && a.dj_rc                    ? "optimal-no-duals"
             : at_vanishing_gradient(m, convex, a.x) ? "optimal-degenerate"
                                                     : "optimal";
    case VRN_STAT_UNBOUNDED: return a.ray_rc ? "unbounded" : "unbounded-ray";
    case VRN_STAT_INFEASIBLE: return "infeasible";
    case VRN_STAT_INForUNBD: return "inf-or-unbd";
    case VRN_STAT_NUM_BEST: return "num-best";
    case VRN_STAT_OPTIMAL_INFEAS: return "optimal-infeas";
    default: return "status " + std::to_string(a.status);
  }
}

}  // namespace

int main(int argc, char **argv) {
  venum::Options o;
  if (!venum::parse(argc, argv, "bench_qcp_enum", "dump equalities", &o)) return 2;
  const std::vector<Setting> &all = settings();
  std::vector<SettingTally> tally(all.size());
  std::map<std::string, int> fd_wrong;
  int fd_cases = 0, wrong_total = 0;
  for (uint64_t seed = o.from; seed < o.from + static_cast<uint64_t>(o.count); ++seed) {
    std::vector<double> p;
    std::vector<char> convex;
    const Model m = make_case(seed, o.equalities, &p, &convex);
    if (const std::string v = venum::violation(m, p.data(), 1e-9, 1e-9, false); !v.empty()) {
      std::printf("seed %llu: the point of the case fails it: %s\n", static_cast<unsigned long long>(seed), v.c_str());
      return 2;
    }
    const std::string dump = "qcp-" + std::to_string(seed) + ".lp";
    bool have_ref = false;
    double ref = 0;
    int kind = kUnknown;
    for (size_t s = 0; s < all.size(); ++s) {
      if (!o.only.empty() && o.only != all[s].name) continue;
      const Answer a = solve(m, all[s], o.dump && !have_ref ? dump.c_str() : nullptr);
      bool inaccurate = false, unpriced = false;
      Faults f = judge(m, convex, all[s], a, have_ref ? &ref : nullptr, &inaccurate, &unpriced, &kind);
      const std::string status = unpriced ? "optimal-degenerate" : status_name(m, convex, a);
      if (!have_ref && !a.rc && a.status == VRN_STAT_OPTIMAL && f.empty() && !a.pi_rc && !a.dj_rc && !a.qdual_rc &&
          !unpriced && !at_vanishing_gradient(m, convex, a.x)) {
        // The first optimal answer with its duals: the reference objective
        // and the finite differences of its duals.
        have_ref = true;
        ref = a.z;
        Faults g;
        check_differences(m, convex, all[s], a, &g);
        ++fd_cases;
        for (const auto &e : g) {
          ++fd_wrong[e.first];
          std::printf("WRONG seed %llu %s: %s: %s\n", static_cast<unsigned long long>(seed), all[s].name,
                      e.first.c_str(), e.second.c_str());
        }
        if (!g.empty()) ++wrong_total;
      }
      SettingTally &t = tally[s];
      ++t.answers;
      ++t.status[inaccurate ? "optimal-inaccurate" : status];
      if (f.empty()) {
        if (o.verbose)
          std::printf("seed %llu %s: %s\n", static_cast<unsigned long long>(seed), all[s].name,
                      status.c_str());
        continue;
      }
      ++t.wrong_answers;
      ++wrong_total;
      std::map<std::string, int> seen;
      for (const auto &e : f) {
        if (!seen[e.first]++) ++t.wrong[e.first];
        std::printf("WRONG seed %llu %s: %s: %s\n", static_cast<unsigned long long>(seed), all[s].name,
                    e.first.c_str(), e.second.c_str());
      }
      std::fflush(stdout);
    }
  }
  for (size_t s = 0; s < all.size(); ++s) {
    if (!o.only.empty() && o.only != all[s].name) continue;
    const SettingTally &t = tally[s];
    std::printf("%-16s answers %d, wrong %d |", all[s].name, t.answers, t.wrong_answers);
    for (const auto &e : t.status) std::printf(" %s %d", e.first.c_str(), e.second);
    if (!t.wrong.empty()) std::printf(" | wrong:");
    for (const auto &e : t.wrong) std::printf(" %s %d", e.first.c_str(), e.second);
    std::printf("\n");
  }
  std::printf("finite differences on %d cases, wrong:", fd_cases);
  for (const auto &e : fd_wrong) std::printf(" %s %d", e.first.c_str(), e.second);
  std::printf("\ncases %d, wrong answers %d\n", o.count, wrong_total);
  return wrong_total ? 1 : 0;
}
