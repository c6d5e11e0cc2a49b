// crossover_start: the starting basis of QP crossover and its start point.
//
// The start values of the QP (x, row slacks, row duals, reduced costs) are
// mapped into KKT column space.  Each primal pair column gets a key: its
// distance to the nearer bound over the magnitude of its reduced cost, so a
// large key marks a variable the point leaves clearly basic.  Columns are
// taken in descending key order as long as their part of the QP rows stays
// linearly independent (a factorization of the candidates over the first m
// KKT rows decides); rows left uncovered take their slack.  The KKT basis is
// then complementary: x_j or d_j, s_i or t_i, and every y_i.  When the QP has
// at least as many quadratic columns as rows, the columns the point makes
// basic may be more than m: only columns in the range of Q are taken then
// (a nonzero pivot of the factor of Q, or a nonzero diagonal entry of a
// separable Q), so that the reduced Hessian on them stays nonsingular.  A singular or badly
// conditioned KKT basis falls back to the slack basis (every s basic), which
// is triangular.
//
// Nonbasic variables take the status the point suggests; those whose point
// value is not their nonbasic value (primal columns between their bounds,
// reduced costs away from zero) become primal superbasics, so that the basic
// values B⁻¹(b − N x_N − superbasics) reproduce the point.  Their distance to
// it, their bound and sign violations and the KKT residual must stay below 1,
// or the basis does not fit the point (9001).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "chol/chol.h"
#include "lu/lu.h"
#include "problem/problem.h"
#include "qp/crossover.h"
#include "qp/q_factor.h"
#include "qp/state.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"

namespace {

vrnchannel *warnings(Environment *env) { return env->channel_ptr[1]; }

struct Dims {
  int n, m, P, Y, rows, E;
};

Dims dims_of(const vrnlp *kkt) {
  const auto *layout = static_cast<const KktLayout *>(kkt->qp_aux);
  Dims d{layout->n, layout->m, layout->pairs, layout->dual_offset, kkt->data->nrows, kkt->data->ncols};
  return d;
}

bool is_node_qp(const vrnlp *qp) { return qp && qp->probtype == LP_PROB_NODEQP; }

// Allocations of one call, freed together.
struct Scratch {
  Environment *env;
  double *key = nullptr, *point = nullptr, *copy = nullptr, *basic_point = nullptr, *work = nullptr,
         *row_thr = nullptr;
  int32_t *row_cnt = nullptr, *order = nullptr, *flags = nullptr, *list = nullptr, *col_marks = nullptr, *row_marks = nullptr,
          *row_mask = nullptr;
  explicit Scratch(Environment *e) : env(e) {}
  ~Scratch() {
    mem_free_env(env, &key);
    mem_free_env(env, &point);
    mem_free_env(env, &copy);
    mem_free_env(env, &basic_point);
    mem_free_env(env, &work);
    mem_free_env(env, &row_thr);
    mem_free_env(env, &row_cnt);
    mem_free_env(env, &order);
    mem_free_env(env, &flags);
    mem_free_env(env, &list);
    mem_free_env(env, &col_marks);
    mem_free_env(env, &row_marks);
    mem_free_env(env, &row_mask);
  }
};

// The basis positions of the head, as the factorization left it.
void sync_positions(vrnlp *kkt) {
  QpSimplexState *st = qp_state_of(kkt);
  const int32_t *head = kkt->solinfo->head;
  for (int j = 0; j < st->ncols; ++j) st->basis_pos[j] = -1;
  for (int p = 0; p < kkt->data->nrows; ++p) st->basis_pos[head[p]] = p;
}

// Factors the installed KKT basis: 0, 9002 singular, or the factorization's
// status.
int factor_kkt_basis(Environment *env, vrnlp *kkt) {
  BasisHeader *bh = kkt->basis_header;
  const int st = spx_factor_basis(env, kkt, &bh->markowitz, 0, nullptr, bh->singtol);
  if (st == 0 || st == ISTAT_BASIS_REPAIRED) sync_positions(kkt);
  return st;
}

// The key of a variable at distance dist from its nearer bound with reduced
// cost z.
double key_of(double dist, double z) {
  if (dist == 0) return 0;
  return z != 0 ? dist / z : dist;
}

// Selects columns of the candidate list whose part in the first m KKT rows is
// linearly independent: col_marks[q] nonzero for an accepted candidate,
// row_marks[i] nonzero for a covered row.  0, 9002 (rank deficient) or a
// status of the factorization.
int select_independent(Environment *env, vrnlp *kkt, int count, const int32_t *list, Scratch &s, int m) {
  for (int q = 0; q < count; ++q) s.col_marks[q] = 0;
  for (int i = 0; i < kkt->data->nrows; ++i) s.row_marks[i] = 0;
  if (m == 0 || count == 0) return 0;
  return lu_factor_columns_partial_of_variant(env, kkt, count, list, s.col_marks, s.row_marks, 0.1, 1e-8,
                                              s.row_mask);
}

// The triangular search of the completion: walks the whole order and takes
// a column when it has a pivot in a row not covered yet (row_marks), so that
// the columns taken form a triangular block beside the ones already
// accepted.  A row slack is taken for its row when that row is uncovered.  A
// structural column pivots, first, on its largest entry above 0.99 in a row
// where no accepted column has an entry, else on its largest entry above
// 1e-10 in an uncovered row, unless one of its entries in a covered row
// exceeds that row's threshold (0 for the rows covered before the search, 1%
// of the pivot for rows covered by it).  Returns the columns taken.
int triangular_search(vrnlp *kkt, Scratch &s, int accepted, WorkCounter *wc) {
  const Dims D = dims_of(kkt);
  const ProblemData *d = kkt->data;
  const int n = D.n, m = D.m, P = D.P;
  double *thr = s.row_thr;
  int32_t *cnt = s.row_cnt;
  uint64_t work = static_cast<uint64_t>(m);
  for (int i = 0; i < m; ++i) {
    thr[i] = 0;
    cnt[i] = 0;
  }
  auto count_column = [&](int k) {
    const int64_t b = d->matbeg[k], e = b + d->matcnt[k];
    for (int64_t t = b; t < e; ++t) {
      const int i = d->matind[t];
      if (i >= m) continue;
      ++cnt[i];
      if (k >= n) thr[i] = 1e75;
    }
    work += static_cast<uint64_t>(e - b);
  };
  for (int k = 0; k < P; ++k)
    if (s.flags[k]) count_column(k);
  work += static_cast<uint64_t>(P);
  int taken = 0;
  for (int t = 0; t < P && accepted + taken < m; ++t) {
    const int k = s.order[t];
    if (s.flags[k] || d->ub[k] - d->lb[k] < 1e-10) continue;
    if (k >= n) {
      const int i = k - n;
      if (!s.row_marks[i]) {
        s.flags[k] = 1;
        s.row_marks[i] = 1;
        thr[i] = 1e75;
        ++cnt[i];
        ++taken;
      }
      continue;
    }
    const int64_t b = d->matbeg[k], e = b + d->matcnt[k];
    work += 2u * static_cast<uint64_t>(e - b);
    int row = -1;
    double best = 0.99;
    for (int64_t q = b; q < e; ++q) {
      const int i = d->matind[q];
      const double a = std::fabs(d->matval[q]);
      if (i < m && !s.row_marks[i] && cnt[i] == 0 && a > best) {
        best = a;
        row = i;
      }
    }
    if (row < 0) {
      best = 1e-10;
      bool rejected = false;
      for (int64_t q = b; q < e && !rejected; ++q) {
        const int i = d->matind[q];
        if (i >= m) continue;
        const double a = std::fabs(d->matval[q]);
        if (s.row_marks[i]) {
          rejected = a > thr[i];
        } else if (a > best) {
          best = a;
          row = i;
        }
      }
      if (rejected) row = -1;
    }
    if (row < 0) continue;
    s.flags[k] = 1;
    s.row_marks[row] = 1;
    count_column(k);
    thr[row] = 0.01 * best;
    ++taken;
  }
  clk_charge(wc, work);
  return taken;
}

// The choice of the basic primal pair columns (flags over P), steps of the
// ranking, the candidate attempts and the completion by row slacks.
int choose_basic_columns(Environment *env, vrnlp *qp, vrnlp *kkt, Scratch &s) {
  const Dims D = dims_of(kkt);
  const ProblemData *d = kkt->data;
  const int n = D.n, m = D.m, P = D.P, Y = D.Y;
  WorkCounter *wc = env_counter(env);
  const double *v = s.point;
  auto fixed = [&](int k) { return d->ub[k] - d->lb[k] < 1e-10; };
  // Keys of the primal pair columns (the row slacks act as the logical
  // columns of their rows).
  for (int k = 0; k < P; ++k) {
    if (fixed(k)) {
      s.key[k] = 0;
      continue;
    }
    const double x = v[k], l = d->lb[k], u = d->ub[k];
    double dist;
    if (l <= -kInf && u >= kInf) dist = std::fabs(x);
    else if (l <= -kInf) dist = std::fabs(u - x);
    else if (u >= kInf) dist = std::fabs(x - l);
    else dist = std::fabs(std::min(x - l, u - x));
    s.key[k] = key_of(dist, std::fabs(v[Y + k]));
  }
  for (int k = 0; k < P; ++k) s.order[k] = k;
  util_sort_index_by_double_desc(P, s.key, s.order, wc);
  clk_charge(wc, 4u * static_cast<uint64_t>(P) + 21u * static_cast<uint64_t>(P) + 44u);
  for (int k = 0; k < P; ++k) s.flags[k] = 0;
  for (int i = 0; i < d->nrows; ++i) s.row_mask[i] = i < m ? 1 : 0;

  // Columns in the range of Q, when Q has at least as many quadratic columns
  // as the QP has rows.
  const QMatrix *q = qp && qp->qp ? qp->qp->q : nullptr;
  const int nq = q ? q->nquad : 0;
  if (q && nq >= m) {
    // Range marks (s.col_marks by list position): a separable Q marks the
    // columns of a diagonal entry not negligible against the largest; any
    // other Q those of a pivot of its factor not negligible against the
    // largest pivot (a zero pivot stands for a direction Q does not reach).
    for (int t = 0; t < nq; ++t) s.col_marks[t] = 0;
    if (q->separable) {
      double largest = 0;
      for (int t = 0; t < nq; ++t) largest = std::max(largest, std::fabs(q->diag[q->list[t]]));
      for (int t = 0; t < nq; ++t)
        if (largest > 0 && std::fabs(q->diag[q->list[t]]) >= 1e-13 * largest) s.col_marks[t] = 1;
    } else {
      QpData *qd = qp->qp;
      const bool held = qd->factor && qd->factor->factor && qd->factor->size == nq;
      if (!held) {
        const int st = qp_factor_q(env, qd, qp->data->objsen);
        if (st) return st;
      }
      const QCholeskyFactor *f = qd->factor;
      const double *pivots = f && f->factor ? f->factor->pivots : nullptr;
      if (pivots) {
        double largest = 0;
        for (int t = 0; t < nq; ++t) largest = std::max(largest, std::fabs(pivots[f->iperm[t]]));
        for (int t = 0; t < nq; ++t)
          if (largest > 0 && pivots[f->iperm[t]] > 1e-13 * largest) s.col_marks[t] = 1;
      }
      if (!held) chol_free_q_factor(env, &qd->factor);
    }
    clk_charge(wc, 3u * static_cast<uint64_t>(nq));
    // The candidates: marked structural columns before the first structural
    // key below 0.001.
    int c = 0;
    for (int t = 0; t < P; ++t) {
      const int k = s.order[t];
      if (k >= n) continue;
      if (s.key[k] < 0.001) break;
      if (q->pos[k] >= 0 && s.col_marks[q->pos[k]]) s.list[c++] = k;
    }
    clk_charge(wc, 2u * static_cast<uint64_t>(P) + static_cast<uint64_t>(nq));
    if (c >= m) {
      const int st = select_independent(env, kkt, c, s.list, s, m);
      bool covered = st == 0;
      for (int i = 0; i < m && covered; ++i) covered = s.row_marks[i] != 0;
      if (st && st != ISTAT_BASIS_REPAIRED) return st == VRNERR_NO_MEMORY ? st : 0;
      if (covered) {
        for (int t = 0; t < c; ++t) s.flags[s.list[t]] = 1;
        for (int t = 0; t < P; ++t) {
          const int k = s.order[t];
          if (s.key[k] < 0.001) break;
          if (k >= n) s.flags[k] = 1;
        }
        return 0;
      }
    }
  }

  // Completion: the leading columns of key 1 or more, at most m of them,
  // those independent in the QP rows; then a triangular search over the
  // whole order for the rows left over, and the slacks of the rows still
  // uncovered.
  int c = 0;
  for (int t = 0; t < P && c < m; ++t) {
    const int k = s.order[t];
    if (s.key[k] < 1.0) break;
    s.list[c++] = k;
  }
  int st = select_independent(env, kkt, c, s.list, s, m);
  if (st == VRNERR_NO_MEMORY) return st;
  if (st && st != ISTAT_BASIS_REPAIRED) c = 0;  // nothing taken
  int taken = 0;
  for (int t = 0; t < c; ++t)
    if (s.col_marks[t]) {
      s.flags[s.list[t]] = 1;
      ++taken;
    }
  if (taken == 0)
    for (int i = 0; i < m; ++i) s.row_marks[i] = 0;
  clk_charge(wc, 2u * static_cast<uint64_t>(c) + static_cast<uint64_t>(m));
  taken += triangular_search(kkt, s, taken, wc);
  for (int i = 0; i < m; ++i)
    if (!s.row_marks[i]) s.flags[n + i] = 1;
  return 0;
}

// Moves basic bounds and costs so that the crossover starts primal and dual
// feasible.
void shift_to_feasibility(Environment *env, vrnlp *kkt) {
  const Dims D = dims_of(kkt);
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  const LpParams *P = env->lp_params;
  double primal = 0, dual = 0;
  qp_xover_set_basic_bounds(kkt, 0, D.rows - 1, env_counter(env));
  qp_max_infeasibilities(env, kkt, &primal, &dual, 1e-10);
  if (primal > P->eprhs) {
    for (int p = 0; p < D.rows; ++p) {
      const int h = si->head[p];
      if (h >= D.Y) continue;
      const double x = si->xbasic[p];
      if (si->work_b[p] > -kInf && si->work_b[p] > x) {
        si->work_b[p] = x;
        st->work_lb[h] = x;
      } else if (si->work_c[p] < kInf && si->work_c[p] < x) {
        si->work_c[p] = x;
        st->work_ub[h] = x;
      }
      st->perturbation.shift_count += 1;
    }
  }
  if (dual > P->epopt) {
    const double tol = st->work_shift_tol;
    for (int p = 0; p < D.rows; ++p) {
      const int h = si->head[p];
      if (h < D.Y) continue;
      const int k = h - D.Y;
      double &v = si->xbasic[p];
      const double shift = std::max(10 * tol, std::fabs(v));
      const int status = si->cstat[k];
      if (status == 0 && v < -tol) {
        st->work_rhs[D.m + k] += shift;
        v += shift;
        bh->saved_objoffset -= 0.5 * st->work_lb[k] * shift;
      } else if (status == 2 && v > tol) {
        st->work_rhs[D.m + k] -= shift;
        v -= shift;
        bh->saved_objoffset += 0.5 * st->work_ub[k] * shift;
      } else if (status == 3 && std::fabs(v) > tol) {
        st->work_rhs[D.m + k] -= v;
        v = 0;
      }
      st->perturbation.shift_count += 1;
    }
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(D.rows));
}

}  // namespace

// ---------------------------------------------------------------------------
// The point

void qp_xover_point_to_kkt(const vrnlp *qp, double *v, WorkCounter *counter) {
  const vrnlp *kkt = qp->qp->kkt;
  const Dims D = dims_of(kkt);
  const StartRecord *sr = qp->start;
  const char *sense = qp->data->sense;
  const int n = D.n, m = D.m, P = D.P, Y = D.Y;
  for (int j = 0; j < D.E; ++j) v[j] = 0;
  for (int j = 0; j < n; ++j) {
    v[j] = sr->x[j];
    v[Y + j] = sr->dj[j];
  }
  for (int i = 0; i < m; ++i) {
    v[n + i] = sr->rowact[i];
    v[P + i] = sr->pi[i];
    v[Y + n + i] = sense[i] == 'R' || sense[i] == 'G' ? sr->pi[i] : -sr->pi[i];
  }
  uint64_t work = 4u * static_cast<uint64_t>(n) + 7u * static_cast<uint64_t>(m);
  const ProblemData *d = kkt->data;
  if (lp_is_scaled(kkt) && d->colscale_applied) {
    for (int j = 0; j < D.E; ++j) v[j] *= d->colscale_applied[j];
    work += 2u * static_cast<uint64_t>(D.E);
  }
  for (int j = 0; j < n; ++j)
    if (d->lb[j] == d->ub[j]) v[j] = 0;
  work += 2u * static_cast<uint64_t>(n);
  clk_charge(counter, work);
}

// ---------------------------------------------------------------------------
// Bases

int qp_xover_install_basis(Environment *env, vrnlp *, vrnlp *kkt, const int32_t *basic) {
  const Dims D = dims_of(kkt);
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  for (int j = 0; j < D.E; ++j) si->cstat[j] = 3;
  for (int k = 0; k < D.P; ++k) si->cstat[basic[k] ? k : D.Y + k] = 1;
  for (int j = D.P; j < D.Y; ++j) si->cstat[j] = 1;
  int p = 0;
  for (int j = 0; j < D.E; ++j) {
    if (si->cstat[j] == 1 && p < D.rows) {
      si->head[p] = j;
      st->basis_pos[j] = p++;
    } else {
      st->basis_pos[j] = -1;
    }
  }
  st->pending_pair = -1;
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(D.E));
  return p == D.rows ? 0 : VRNERR_NO_BASIS;
}

int qp_xover_slack_basis(Environment *env, vrnlp *, vrnlp *kkt, int32_t *basic) {
  const Dims D = dims_of(kkt);
  for (int k = 0; k < D.P; ++k) basic[k] = k >= D.n ? 1 : 0;
  clk_charge(env_counter(env), static_cast<uint64_t>(D.P));
  return D.P <= D.E ? 0 : VRNERR_NO_BASIS;
}

// ---------------------------------------------------------------------------
// Measures

double qp_norm2(int count, const double *values, WorkCounter *counter) {
  clk_charge(counter, static_cast<uint64_t>(std::max(count, 0)));
  if (count <= 0) return 0;
  if (count == 1) return std::fabs(values[0]);
  double a = 0, s = 0;
  for (int i = 0; i < count; ++i) {
    const double v = std::fabs(values[i]);
    if (v == 0) continue;
    if (v > a) {
      s = a > 0 ? s * (a / v) * (a / v) + 1 : 1;
      a = v;
    } else {
      s += (v / a) * (v / a);
    }
  }
  return a * std::sqrt(s);
}

void qp_xover_set_basic_bounds(vrnlp *kkt, int first, int last, WorkCounter *counter) {
  const QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  const int32_t *mark = kkt->basis_header->colmark;
  const int P = st->pairs, Y = st->dual_offset;
  const SuperbasicList *sb = &si->primal_superbasics;
  const int pending = st->pending_pair;
  for (int p = first; p <= last; ++p) {
    const int c = si->head[p];
    double lo = st->work_lb[c], hi = st->work_ub[c];
    if (c < P && mark[Y + c] == 32) {
      lo = -kInf;
      hi = kInf;
    } else if (pending >= 0 && c == Y + pending) {
      if (si->cstat[pending] == 0) lo = 0, hi = kInf;
      else if (si->cstat[pending] == 2) lo = -kInf, hi = 0;
    } else if (c >= Y) {
      const int k = c - Y;
      const bool listed = sb->count > 0 && spx_superbasic_find(sb, c) >= 0;
      if (st->work_lb[k] != st->work_ub[k] && !listed) {
        if (si->cstat[k] == 0) lo = 0, hi = kInf;
        else if (si->cstat[k] == 2) lo = -kInf, hi = 0;
      }
    }
    si->work_b[p] = lo;
    si->work_c[p] = hi;
  }
  if (last >= first) clk_charge(counter, 4u * static_cast<uint64_t>(last - first + 1));
}

void qp_max_infeasibilities(Environment *env, vrnlp *kkt, double *primal, double *dual, double tol,
                            WorkCounter *counter) {
  const QpSimplexState *st = qp_state_of(kkt);
  const SolutionInfo *si = kkt->solinfo;
  const int P = st->pairs, Y = st->dual_offset, rows = kkt->data->nrows;
  double pr = 0, du = 0;
  for (int p = 0; p < rows; ++p) {
    const int c = si->head[p];
    const double v = si->xbasic[p];
    if (c < P) {
      const double l = st->work_lb[c], u = st->work_ub[c];
      if (l > -kInf && l - v > tol) pr = std::max(pr, l - v);
      else if (u < kInf && v - u > tol) pr = std::max(pr, v - u);
    } else if (c >= Y) {
      const int k = c - Y;
      if (st->work_lb[k] == st->work_ub[k]) continue;
      if ((v < -tol && si->cstat[k] == 0) || (v > tol && si->cstat[k] == 2)) du = std::max(du, std::fabs(v));
    }
  }
  *primal = pr;
  *dual = du;
  clk_charge(counter ? counter : env_counter(env), 6u * static_cast<uint64_t>(rows));
}

int qp_kkt_residual(Environment *env, vrnlp *kkt, double *residual) {
  const QpSimplexState *st = qp_state_of(kkt);
  const SolutionInfo *si = kkt->solinfo;
  const ProblemData *d = kkt->data;
  const int rows = d->nrows, E = st->ncols;
  WorkCounter *wc = env_counter(env);
  double *r = mem_alloc_n<double>(env, std::max(rows, 1));
  if (!r) return VRNERR_NO_MEMORY;
  std::memcpy(r, st->work_rhs, sizeof(double) * static_cast<size_t>(rows));
  uint64_t work = static_cast<uint64_t>(rows);
  auto subtract = [&](int j, double value) {
    if (value == 0) return;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t t = b; t < e; ++t) r[d->matind[t]] -= value * d->matval[t];
    work += static_cast<uint64_t>(e - b);
  };
  const SuperbasicList *sb = &si->primal_superbasics;
  for (int q = sb->count - 1; q >= 0; --q) {
    const int j = sb->columns[q];
    if (j >= 0 && j < E && si->cstat[j] == 3) subtract(j, sb->values[q]);
  }
  bool bad = false;
  for (int j = 0; j < E && !bad; ++j) {
    switch (si->cstat[j]) {
      case 1: {
        const int p = st->basis_pos[j];
        if (p >= 0) subtract(j, si->xbasic[p]);
        break;
      }
      case 0: subtract(j, st->work_lb[j]); break;
      case 2: subtract(j, st->work_ub[j]); break;
      case 3: break;
      default: bad = true; break;
    }
  }
  const double rn = qp_norm2(rows, r, wc), bn = qp_norm2(rows, st->work_rhs, wc);
  *residual = bn > 1 ? rn / bn : rn;
  clk_charge(wc, 2u * work);
  mem_free_env(env, &r);
  return 0;
}

int qp_xover_check_basic_solution(Environment *env, vrnlp *kkt, const double *point_basic, double *work,
                                  double *distance, double *primal, double point_norm, double *dual,
                                  double *residual) {
  const QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  const ProblemData *d = kkt->data;
  const int rows = d->nrows, P = st->pairs;
  WorkCounter *wc = env_counter(env);
  std::memcpy(work, d->rhs, sizeof(double) * static_cast<size_t>(rows));
  uint64_t entries = 0;
  auto subtract = [&](int j, double value) {
    if (value == 0) return;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t t = b; t < e; ++t) work[d->matind[t]] -= value * d->matval[t];
    entries += static_cast<uint64_t>(e - b);
  };
  for (int k = 0; k < P; ++k) {
    if (si->cstat[k] == 0) subtract(k, d->lb[k]);
    else if (si->cstat[k] == 2) subtract(k, d->ub[k]);
  }
  const SuperbasicList *sb = &si->primal_superbasics;
  for (int q = 0; q < sb->count; ++q) subtract(sb->columns[q], sb->values[q]);
  clk_charge(wc, 3u * entries + static_cast<uint64_t>(P));
  lu_ftran_dense_of_variant(kkt->factor, si->xbasic, work, wc);
  for (int p = 0; p < rows; ++p) work[p] = si->xbasic[p] - point_basic[p];
  double dist = qp_norm2(rows, work, wc);
  if (point_norm >= 0.001) dist /= point_norm;
  *distance = dist;
  qp_max_infeasibilities(env, kkt, primal, dual, 1e-6);
  return qp_kkt_residual(env, kkt, residual);
}

// ---------------------------------------------------------------------------
// The start point

int qp_xover_init_point(Environment *env, vrnlp *qp, vrnlp *kkt) {
  const Dims D = dims_of(kkt);
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  const ProblemData *d = kkt->data;
  const LpParams *Pm = env->lp_params;
  WorkCounter *wc = env_counter(env);
  const double tol = Pm->scaind == -1 ? 1e-10 : 1e-6;
  Scratch s(env);
  s.point = mem_alloc_n<double>(env, D.E);
  s.basic_point = mem_alloc_n<double>(env, std::max(D.rows, 1));
  s.work = mem_alloc_n<double>(env, std::max(D.rows, 1));
  if (!s.point || !s.basic_point || !s.work) return VRNERR_NO_MEMORY;
  qp_xover_point_to_kkt(qp, s.point, wc);
  const double *v = s.point;
  // Nonbasic statuses of the primal pair columns.
  for (int k = 0; k < D.P; ++k) {
    if (si->cstat[k] == 1) {
      si->cstat[D.Y + k] = 3;
      continue;
    }
    const double x = v[k], l = st->work_lb[k], u = st->work_ub[k];
    double dist;
    if (u - x > x - l) dist = l > -kInf ? x - l : std::fabs(x);
    else dist = u < kInf ? u - x : std::fabs(x);
    dist = std::fabs(dist);
    int status = -1;
    if (l <= -kInf && u >= kInf) {
      status = 3;
    } else if (l <= -kInf) {
      if (dist <= tol) status = 2;
    } else if (dist <= tol) {
      if (u >= kInf) status = 0;
      else if (l == u) status = v[D.Y + k] >= 0 ? 0 : 2;
      else status = u - x >= x - l ? 0 : 2;
    }
    if (status < 0) {
      bool failed = false;
      if (l > -kInf && x < l) {
        if (dist < 1) status = 0;
        else failed = true;
      } else if (u < kInf && x > u) {
        if (dist < 1) status = 2;
        else failed = true;
      } else {
        status = 3;
      }
      if (failed) {
        if (!is_node_qp(qp)) {
          msg_printf(env, warnings(env), "Warning: severely infeasible primal variable! ");
          msg_printf(env, warnings(env), "Pinfeas = %11.3e\n", dist);
        }
        return ISTAT_BOUNDS_INFEASIBLE;
      }
    }
    si->cstat[k] = status;
  }
  clk_charge(wc, 6u * static_cast<uint64_t>(D.P));
  // Superbasics.
  SuperbasicList *sb = &si->primal_superbasics;
  spx_superbasic_clear(sb, wc);
  for (int j = D.Y; j < D.E; ++j)
    if (si->cstat[j] != 1 && std::fabs(v[j]) > Pm->eprhs)
      if (int e = spx_superbasic_set(env, sb, j, v[j])) return e;
  for (int k = 0; k < D.P; ++k) {
    if (si->cstat[k] != 3) continue;
    const bool bounded = d->lb[k] > -kInf || d->ub[k] < kInf;
    if (bounded || std::fabs(v[k]) > tol)
      if (int e = spx_superbasic_set(env, sb, k, std::max(-1e17, std::min(1e17, v[k])))) return e;
  }
  clk_charge(wc, 2u * static_cast<uint64_t>(D.E));
  // Check.
  for (int p = 0; p < D.rows; ++p) s.basic_point[p] = v[si->head[p]];
  const double norm = qp_norm2(D.rows, s.basic_point, wc);
  double distance = 0, primal = 0, dual = 0, residual = 0;
  const int status = qp_xover_check_basic_solution(env, kkt, s.basic_point, s.work, &distance, &primal, norm, &dual,
                                                   &residual);
  if (status) return status;
  if (distance > 1 || primal > 1 || dual > 1 || residual > 1) return ISTAT_NO_START_BASIS;
  return 0;
}

// ---------------------------------------------------------------------------
// The starting basis

int qp_build_crossover_basis(Environment *env, vrnlp *qp, vrnlp *kkt) {
  if (!qp || !qp->start || !qp->start->x || !qp->start->rowact || !qp->start->dj || !qp->start->pi || !kkt ||
      !kkt->qp_aux || !qp_state_of(kkt) || !kkt->solinfo || !kkt->basis_header)
    return ISTAT_NO_START_BASIS;
  const Dims D = dims_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  WorkCounter *wc = env_counter(env);
  Scratch s(env);
  s.key = mem_alloc_n<double>(env, std::max(D.P, 1));
  s.point = mem_alloc_n<double>(env, D.E);
  s.order = mem_alloc_n<int32_t>(env, std::max(D.P, 1));
  s.flags = mem_alloc_n<int32_t>(env, std::max(D.P, 1));
  s.list = mem_alloc_n<int32_t>(env, std::max(D.P, 1));
  s.col_marks = mem_alloc_n<int32_t>(env, std::max(D.P, 1));
  s.row_marks = mem_alloc_n<int32_t>(env, std::max(D.rows, 1));
  s.row_mask = mem_alloc_n<int32_t>(env, std::max(D.rows, 1));
  s.row_thr = mem_alloc_n<double>(env, std::max(D.m, 1));
  s.row_cnt = mem_alloc_n<int32_t>(env, std::max(D.m, 1));
  if (!s.key || !s.point || !s.order || !s.flags || !s.list || !s.col_marks || !s.row_marks || !s.row_mask ||
      !s.row_thr || !s.row_cnt)
    return VRNERR_NO_MEMORY;
  qp_xover_point_to_kkt(qp, s.point, wc);
  int status = choose_basic_columns(env, qp, kkt, s);
  if (status) return status;

  si->cross_ppush = si->cross_pexch = si->cross_dpush = si->cross_dexch = 0;
  auto slack_fallback = [&]() -> int {
    int st = qp_xover_slack_basis(env, qp, kkt, s.flags);
    if (!st) st = qp_xover_install_basis(env, qp, kkt, s.flags);
    if (!st) {
      st = factor_kkt_basis(env, kkt);
      if (st == ISTAT_BASIS_REPAIRED) st = VRNERR_SINGULAR;
    }
    return st;
  };
  bool on_slacks = false;
  status = qp_xover_install_basis(env, qp, kkt, s.flags);
  if (!status) status = factor_kkt_basis(env, kkt);
  if (status == ISTAT_BASIS_REPAIRED || status == VRNERR_NO_BASIS) {
    status = slack_fallback();
    on_slacks = true;
  }
  if (status) return status;
  if (!on_slacks) {
    double kappa = 0;
    if (lp_estimate_kappa(env, kkt, &kappa) == 0 && kappa > 1e17) {
      status = slack_fallback();
      on_slacks = true;
      if (status) return status;
    }
  }
  status = qp_xover_init_point(env, qp, kkt);
  if (status == ISTAT_NO_START_BASIS && !on_slacks) {
    status = slack_fallback();
    if (status) return status;
    status = qp_xover_init_point(env, qp, kkt);
    if (status && status != VRNERR_NO_MEMORY) {
      if (!is_node_qp(qp))
        msg_printf(env, warnings(env), "Warning: failed to build an initial basis for crossover...\n");
      else
        shift_to_feasibility(env, kkt);
      return status;
    }
  } else if (status == ISTAT_NO_START_BASIS && on_slacks) {
    if (!is_node_qp(qp))
      msg_printf(env, warnings(env), "Warning: failed to build an initial basis for crossover...\n");
    else
      shift_to_feasibility(env, kkt);
    return status;
  }
  if (status) return status;
  shift_to_feasibility(env, kkt);
  return 0;
}
