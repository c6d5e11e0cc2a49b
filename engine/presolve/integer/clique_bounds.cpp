// clique_bounds: clique-aware implied bounds on rows.  A clique row is one in
// which no single column can move across its range from its resting bound
// (the bound giving the row's minimum activity for sign +1, its maximum for
// sign -1) without violating the row, so at most one of its columns leaves
// its resting bound.  The columns of another row that share a clique row
// form a group whose activity is its base (every member at rest) plus at
// most one member's deviation; the row's group-aware activity bounds Lmin,
// Lmax are then much tighter than the ordinary ones.  From them rows are
// removed as redundant, infeasibility is proven, and column bounds are
// strengthened: a single column from the slack left by the others, a
// grouped binary kept at rest when its deviation alone would break the row.
// Deviations are taken over each member's whole range, which over-estimates
// what a continuous member can do in its clique row, so every conclusion
// holds for the row's true activity range.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

struct Scratch {
  int *sign;            // [m] clique sign per row: +1, -1, 0
  int64_t *cl_beg;      // [n + 1] clique rows of each column
  int *cl_ind;          // their indices
  int *cnt;             // [m] per clique row: columns of the analysed row in it
  int *touched;         // [m] clique rows touched by the analysed row
  double *in_row;       // [n] coefficient of each column in the analysed row (0: not in it)
  int *group;           // [n] group id of each column of the analysed row (INT32_MIN: single)
  double *plo, *pup;    // [n] proposed bounds
  int *grp_of;          // [longest row] group of each entry position
  double *gbase, *gmin, *gmax;  // [longest row] per group
  int *gclique;         // [longest row] the clique row each group came from
  int *rows_in;         // [m] the rows of a call that looks only at changed rows
  char *listed;         // [m] row listed for the next pass
  int *next_rows;       // [m]
  int *cur_rows;        // [m]
};

constexpr int kSingle = INT32_MIN;

bool row_side_lo(const PresolveRecord *rec, int i) { return rec->row_lo[i] > -kInf; }
bool row_side_hi(const PresolveRecord *rec, int i) { return rec->row_hi[i] < kInf; }

}  // namespace

void pre_note_coefficient_change(PresolveRecord *rec, int row, int column) {
  if (!rec) return;
  if (rec->row_mark && rec->row_queue && rec->row_active[row] >= 0 && !rec->row_mark[row]) {
    rec->row_mark[row] = 1;
    rec->row_queue[rec->row_queue_len++] = row;
  }
  if (rec->col_mark && rec->col_queue && rec->col_active[column] >= 0 && !rec->col_mark[column]) {
    rec->col_mark[column] = 1;
    rec->col_queue[rec->col_queue_len++] = column;
  }
}
namespace {

// The locals of one call that its stages share (by reference where a stage
// changes them).
struct CliqueRun {
  Environment *env;
  vrnlp *lp;
  PresolveRecord *rec;
  WorkCounter *counter;
  int protect;
  int n;
  double t, T, ef;
  uint64_t &work;
  Scratch &S;
  int analysed_rows;
};

// The locals of one pass that its rows share.
struct CliquePass {
  double budget;
  int64_t rows0, cols0, bnd0, coef0;
  int64_t &analysed;
  int &st;
  bool &stop;
  int64_t &pass_bounds, &pass_coefs;
  int &nnext;
};

// The analysed row and its group-aware activity bounds.
struct CliqueRow {
  int i;
  int64_t rb, re;
  int ngroups;
  double Lmin, Lmax;
  bool fin_min, fin_max, has_lo, has_hi;
  double lo, hi;
};

}  // namespace

// 1. Clique rows: marks each clique row of the rows looked at with its sign
// and returns their number.
static int find_clique_rows(CliqueRun &R, int nin) {
  PresolveRecord *rec = R.rec;
  Scratch &S = R.S;
  uint64_t &work = R.work;
  int cliques = 0;
  for (int q = 0; q < nin; ++q) {
    const int i = S.rows_in[q];
    if (rec->row_active[i] <= 1 || rec->row_min_inf[i] || rec->row_max_inf[i]) continue;
    const bool eq = row_side_lo(rec, i) && row_side_hi(rec, i);
    if (eq && rec->row_active[i] <= 2) continue;
    const double Amin = rec->row_min_act[i], Amax = rec->row_max_act[i];
    const int64_t rb = rec->row_beg[i], re = rec->row_beg[i + 1];
    work += 2 * static_cast<uint64_t>(re - rb);
    auto every = [&](auto pred) {
      for (int64_t k = rb; k < re; ++k) {
        const int j = rec->row_ind[k];
        if (rec->col_active[j] < 0 || rec->row_val[k] == 0) continue;
        work += 5;
        if (!pred((rec->ub[j] - rec->lb[j]) * std::fabs(rec->row_val[k]))) return false;
      }
      return true;
    };
    if (row_side_hi(rec, i)) {
      const double b = rec->row_hi[i];
      if (b - Amin >= 1e-6) {
        if (every([&](double w) { return w + Amin > b - 1e-10; })) {
          S.sign[i] = 1;
          ++cliques;
          continue;
        }
      } else if (eq) {
        continue;
      }
    }
    if (row_side_lo(rec, i)) {
      const double b = rec->row_lo[i];
      if (Amax - b >= 1e-6 && every([&](double w) { return Amax - w < b + 1e-10; })) {
        S.sign[i] = -1;
        ++cliques;
      }
    }
  }
  return cliques;
}

// Forcing: every group at its extreme; the rests it implies go into the
// proposed bounds, and the row becomes an equality.  Returns the number of
// proposed bounds it changed.
static int64_t force_to_extremes(CliqueRun &R, const CliqueRow &W, bool force_min) {
  PresolveRecord *rec = R.rec;
  Scratch &S = R.S;
  uint64_t &work = R.work;
  const int i = W.i, ngroups = W.ngroups;
  const bool has_lo = W.has_lo, has_hi = W.has_hi;
  const double lo = W.lo, hi = W.hi;
  auto binary01 = [&](int j) { return pre_col_is_integer(rec, j) && rec->lb[j] == 0 && rec->ub[j] == 1; };
  int64_t row_bounds = 0;
  auto rest = [&](int j, bool at_lower) {
    if (at_lower && S.pup[j] > rec->lb[j]) {
      S.pup[j] = rec->lb[j];
      ++row_bounds;
    } else if (!at_lower && S.plo[j] < rec->ub[j]) {
      S.plo[j] = rec->ub[j];
      ++row_bounds;
    }
  };
  for (int g = 0; g < ngroups; ++g) {
    const int c = S.gclique[g];
    if (S.sign[c] == 0 || rec->row_active[c] < 2) {
      S.sign[c] = 0;
      continue;
    }
    const double extreme = force_min ? S.gmin[g] : S.gmax[g];
    bool all_binary = true;
    for (int64_t k = rec->row_beg[c]; k < rec->row_beg[c + 1] && all_binary; ++k) {
      const int j = rec->row_ind[k];
      if (rec->col_active[j] >= 0 && std::fabs(rec->row_val[k]) >= 1e-4) all_binary = binary01(j);
    }
    work += 3u * static_cast<uint64_t>(rec->row_beg[c + 1] - rec->row_beg[c]);
    if (!all_binary) continue;
    for (int64_t k = rec->row_beg[c]; k < rec->row_beg[c + 1]; ++k) {
      const int j = rec->row_ind[k];
      const double cv = rec->row_val[k];
      if (rec->col_active[j] < 0 || std::fabs(cv) < 1e-4) continue;
      const int gid = S.group[j];
      if (S.in_row[j] != 0 && gid != kSingle && (gid >= 0 ? gid : -gid - 1) == g) {
        const double a = S.in_row[j];
        const double dev = gid >= 0 ? (rec->ub[j] - rec->lb[j]) * a : (rec->lb[j] - rec->ub[j]) * a;
        if (std::fabs(dev - extreme) > 1e-4) rest(j, gid >= 0);
      } else if (S.in_row[j] == 0 && std::fabs(extreme) > 1e-4) {
        // Outside the analysed row: it rests at the clique row's resting bound.
        rest(j, cv * S.sign[c] > 0);
      }
    }
  }
  // Every feasible point meets the row at its side: an equality.
  if (!(has_lo && has_hi && lo == hi)) {
    if (force_min) rec->row_lo[i] = hi;
    else rec->row_hi[i] = lo;
    ++rec->bound_changes;
    pre_queue_neighbours(rec, i, 0, 0);
  }
  return row_bounds;
}

// Bound strengthening from either side of the row into the proposed bounds.
static void strengthen_bounds(CliqueRun &R, const CliqueRow &W, int64_t &row_bounds) {
  PresolveRecord *rec = R.rec;
  Scratch &S = R.S;
  uint64_t &work = R.work;
  const double T = R.T;
  const int64_t rb = W.rb, re = W.re;
  const bool fin_min = W.fin_min, fin_max = W.fin_max, has_lo = W.has_lo, has_hi = W.has_hi;
  const double Lmin = W.Lmin, Lmax = W.Lmax, lo = W.lo, hi = W.hi;
  for (int side = 0; side < 2; ++side) {
    // side 0: the row as '<=' with its minimum; side 1: as '>=' with its
    // maximum, every value negated.
    if (side == 0 && !(has_hi && fin_min)) continue;
    if (side == 1 && !(has_lo && fin_max)) continue;
    const double sg = side == 0 ? 1.0 : -1.0;
    const double s = side == 0 ? T + hi - Lmin : T + Lmax - lo;
    for (int64_t k = rb; k < re; ++k) {
      const int j = rec->row_ind[k];
      const double a = sg * S.in_row[j];
      if (a == 0) continue;
      work += 5;
      const double l = rec->lb[j], u = rec->ub[j];
      const int gid = S.group[j];
      if (gid == kSingle) {
        if (a > 1e-10 && !pre_is_inf(l) && (S.pup[j] - l) * a > s) {
          S.pup[j] = l + s / a;
          ++row_bounds;
        } else if (a < -1e-10 && !pre_is_inf(u) && (S.plo[j] - u) * a > s) {
          S.plo[j] = u + s / a;
          ++row_bounds;
        }
        continue;
      }
      if (!(rec->col_type[j] == 'B' || rec->col_type[j] == 'b') || l != 0 || u != 1) continue;
      const int g = gid >= 0 ? gid : -gid - 1;
      const double gdmin = side == 0 ? S.gmin[g] : -S.gmax[g];
      const double dev = gid >= 0 ? a : -a;
      if (dev - gdmin > s) {
        if (gid >= 0 && S.pup[j] > 0) {
          S.pup[j] = 0;
          ++row_bounds;
        } else if (gid < 0 && S.plo[j] < 1) {
          S.plo[j] = 1;
          ++row_bounds;
        }
      }
    }
  }
}

// 5. Coefficient tightening of a one-sided row, taken as a '<=' row.
static void tighten_coefficients(CliqueRun &R, const CliqueRow &W, bool le_row, int &row_coefs) {
  PresolveRecord *rec = R.rec;
  WorkCounter *counter = R.counter;
  Scratch &S = R.S;
  uint64_t &work = R.work;
  const double T = R.T;
  const int i = W.i, ngroups = W.ngroups;
  const int64_t rb = W.rb, re = W.re;
  const double Lmin = W.Lmin, Lmax = W.Lmax, lo = W.lo, hi = W.hi;
  const double sg = le_row ? 1.0 : -1.0;
  double b = le_row ? hi : -lo;
  const double e = (le_row ? Lmax : -Lmin) - b;
  if (e > T) {
    double norm = 0;
    for (int64_t k = rb; k < re; ++k) norm += S.in_row[rec->row_ind[k]] * S.in_row[rec->row_ind[k]];
    work += 3 * static_cast<uint64_t>(re - rb);
    const double nu = std::min(1e4, std::max(1.0, 0.01 * std::sqrt(norm)));
    auto change = [&](int j, double old_norm, double new_norm) {
      double v = sg * new_norm;
      if (std::fabs(v) < nu * 1e-13) v = 0;
      pre_chg_row_coef(rec, i, j, sg * old_norm, v, counter);
      pre_note_coefficient_change(rec, i, j);
    };
    auto binary = [&](int j) {
      return (rec->col_type[j] == 'B' || rec->col_type[j] == 'b') && rec->lb[j] >= 0 && rec->ub[j] <= 1;
    };
    // Single binaries.
    for (int64_t k = rb; k < re; ++k) {
      const int j = rec->row_ind[k];
      const double a = sg * S.in_row[j];
      if (a == 0 || S.group[j] != kSingle || !binary(j) || !(S.plo[j] <= 0.5 && S.pup[j] >= 0.5)) continue;
      work += 4;
      if (a > 1e-10 && a - e > T) {
        const double d = a - e;
        change(j, a, e);
        b -= d;
        ++row_coefs;
      } else if (a < -1e-10 && -a - e > T) {
        change(j, a, -e);
        ++row_coefs;
      }
    }
    // Groups of binaries whose largest deviation exceeds the excess.
    for (int g = 0; g < ngroups; ++g) {
      const double gdmax = le_row ? S.gmax[g] : -S.gmin[g];
      if (!(gdmax - e > T)) continue;
      bool all_binary = true;
      for (int64_t k = rb; k < re && all_binary; ++k) {
        const int j = rec->row_ind[k];
        const int gid = S.group[j];
        if (S.in_row[j] != 0 && gid != kSingle && (gid >= 0 ? gid : -gid - 1) == g && !binary(j))
          all_binary = false;
      }
      if (!all_binary) continue;
      const double d = gdmax - e;
      for (int64_t k = re - 1; k >= rb; --k) {
        const int j = rec->row_ind[k];
        const int gid = S.group[j];
        const double a = sg * S.in_row[j];
        if (a == 0 || gid == kSingle || (gid >= 0 ? gid : -gid - 1) != g) continue;
        work += 6;
        if (gid >= 0) {
          change(j, a, a - d);
        } else {
          change(j, a, a + d);
          b += d;
        }
      }
      b -= d;
      ++row_coefs;
    }
    if (row_coefs) {
      if (le_row)
        rec->row_hi[i] = b;
      else
        rec->row_lo[i] = -b;
      pre_cover_row_sides(rec, i);
    }
  }
}

// 2. One row of a pass: the effort limit, its groups and their activity,
// the row tests and what the row implies for the proposed bounds and its
// coefficients.  Returns true when the pass stops (effort limit or
// infeasibility).
static bool analyse_row(CliqueRun &R, CliquePass &P, int q) {
  Environment *env = R.env;
  vrnlp *lp = R.lp;
  PresolveRecord *rec = R.rec;
  Scratch &S = R.S;
  uint64_t &work = R.work;
  const double T = R.T;
  const int analysed_rows = R.analysed_rows;
  const double budget = P.budget;
  const int64_t rows0 = P.rows0, cols0 = P.cols0, bnd0 = P.bnd0, coef0 = P.coef0;
  int64_t &analysed = P.analysed;
  int &st = P.st;
  bool &stop = P.stop;
  int64_t &pass_bounds = P.pass_bounds, &pass_coefs = P.pass_coefs;
  int &nnext = P.nnext;
  const int i = S.cur_rows[q];
  if (rec->row_active[i] <= 1 || S.sign[i] != 0) return false;
  if (rec->row_min_inf[i] && rec->row_max_inf[i]) return false;
  // The effort limit.
  if (!(env->lp_params->presolve_aggressive_bits & 2)) {
    const double f = (40.0 * static_cast<double>(rec->cols_removed - cols0) + 1 +
                      20.0 * static_cast<double>(rec->rows_removed - rows0) +
                      10.0 * static_cast<double>(rec->bound_changes - bnd0 + pass_bounds) +
                      static_cast<double>(rec->coefs_changed - coef0)) /
                         static_cast<double>(analysed + 1) +
                     0.1;
    if (static_cast<double>(work) > std::min(10.0, f) * budget) {
      stop = true;
      return true;
    }
  }
  ++analysed;
  work += 10;
  const int64_t rb = rec->row_beg[i], re = rec->row_beg[i + 1];
  // Grouping.
  int ntouched = 0;
  for (int64_t k = rb; k < re; ++k) {
    const int j = rec->row_ind[k];
    if (rec->col_active[j] < 0 || rec->row_val[k] == 0) continue;
    S.in_row[j] = rec->row_val[k];
    S.group[j] = kSingle;
    for (int64_t c = S.cl_beg[j]; c < S.cl_beg[j + 1]; ++c) {
      const int r = S.cl_ind[c];
      if (r == i || S.sign[r] == 0) continue;
      if (S.cnt[r]++ == 0) S.touched[ntouched++] = r;
    }
    work += 3 * static_cast<uint64_t>(S.cl_beg[j + 1] - S.cl_beg[j]) + 4;
  }
  int ngroups = 0;
  for (;;) {
    int best = -1, best_cnt = 1;
    for (int u = 0; u < ntouched; ++u) {
      const int r = S.touched[u];
      if (S.cnt[r] > best_cnt) {
        best = r;
        best_cnt = S.cnt[r];
      }
    }
    work += static_cast<uint64_t>(ntouched);
    if (best < 0) break;
    const int g = ngroups++;
    S.gbase[g] = S.gmin[g] = S.gmax[g] = 0;
    S.gclique[g] = best;
    for (int64_t k = rec->row_beg[best]; k < rec->row_beg[best + 1]; ++k) {
      const int j = rec->row_ind[k];
      work += 3;
      if (rec->col_active[j] < 0 || rec->row_val[k] == 0 || S.in_row[j] == 0 || S.group[j] != kSingle) continue;
      S.group[j] = rec->row_val[k] * S.sign[best] > 0 ? g : -g - 1;
      for (int64_t c = S.cl_beg[j]; c < S.cl_beg[j + 1]; ++c)
        if (S.cl_ind[c] != i && S.sign[S.cl_ind[c]] != 0 && S.cnt[S.cl_ind[c]] > 0) --S.cnt[S.cl_ind[c]];
      work += 2 * static_cast<uint64_t>(S.cl_beg[j + 1] - S.cl_beg[j]) + 7;
    }
    S.cnt[best] = 0;
  }
  for (int u = 0; u < ntouched; ++u) S.cnt[S.touched[u]] = 0;
  auto clear_row = [&]() {
    for (int64_t k = rb; k < re; ++k) {
      S.in_row[rec->row_ind[k]] = 0;
      S.group[rec->row_ind[k]] = kSingle;
    }
  };
  if (ngroups == 0) {
    clear_row();
    return false;
  }
  // Group activity.
  double Lmin = 0, Lmax = 0;
  for (int64_t k = rb; k < re; ++k) {
    const int j = rec->row_ind[k];
    const double a = S.in_row[j];
    if (a == 0) continue;
    const double l = rec->lb[j], u = rec->ub[j];
    const int gid = S.group[j];
    if (gid == kSingle) {
      const double lo_t = a > 0 ? l : u, hi_t = a > 0 ? u : l;
      if (!pre_is_inf(lo_t)) Lmin += a * lo_t;
      if (!pre_is_inf(hi_t)) Lmax += a * hi_t;
      continue;
    }
    const int g = gid >= 0 ? gid : -gid - 1;
    const double rest = gid >= 0 ? l : u;
    const double dev = gid >= 0 ? (u - l) * a : (l - u) * a;
    S.gbase[g] += a * rest;
    S.gmin[g] = std::min(S.gmin[g], dev);
    S.gmax[g] = std::max(S.gmax[g], dev);
  }
  for (int g = 0; g < ngroups; ++g) {
    Lmin += S.gbase[g] + S.gmin[g];
    Lmax += S.gbase[g] + S.gmax[g];
  }
  const bool fin_min = rec->row_min_inf[i] == 0, fin_max = rec->row_max_inf[i] == 0;
  const bool has_lo = row_side_lo(rec, i), has_hi = row_side_hi(rec, i);
  const double lo = rec->row_lo[i], hi = rec->row_hi[i];
  // Row tests.
  if ((has_hi && fin_min && Lmin > hi + T) || (has_lo && fin_max && Lmax < lo - T)) {
    if (rec->derived_level == 0 && i < lp->data->nrows) {
      char buffer[UTIL_DEFAULT_NAME_BYTES];
      pre_message(env, rec, "Implied bounds make row '%.255s' infeasible.\n",
                  util_row_name_or_default(rec->row_names, lp->data->nrows, i, buffer));
    }
    st = VRNERR_PRESLV_INF;
    return true;
  }
  const bool redundant = (has_hi && !has_lo && fin_max && Lmax < hi + 1e-10) ||
                         (has_lo && !has_hi && fin_min && Lmin > lo - 1e-10);
  if (redundant) {
    pre_remove_row(rec, i);
    clear_row();
    return false;
  }
  // Forcing: the row's side meets its group-aware minimum (maximum), so
  // every group sits at its extreme.  For a group of binaries (at most
  // one member leaves its rest) a member whose deviation falls short of
  // the extreme must rest, and when the extreme needs a member to move,
  // every other column of the group's clique row must rest.
  const bool force_min = has_hi && fin_min && Lmin > hi - 1e-10;
  const bool force_max = !force_min && has_lo && fin_max && Lmax < lo + 1e-10;
  const CliqueRow W{i, rb, re, ngroups, Lmin, Lmax, fin_min, fin_max, has_lo, has_hi, lo, hi};
  if (force_min || force_max) {
    const int64_t row_bounds = force_to_extremes(R, W, force_min);
    clear_row();
    if (row_bounds) {
      pass_bounds += row_bounds;
      for (int64_t k = rb; k < re; ++k) {
        const int j = rec->row_ind[k];
        if (rec->col_active[j] < 0) continue;
        for (int64_t c = rec->col_beg[j]; c < rec->col_beg[j + 1]; ++c) {
          const int r = rec->col_ind[c];
          if (r < analysed_rows && rec->row_active[r] > 0 && !S.listed[r]) {
            S.listed[r] = 1;
            S.next_rows[nnext++] = r;
          }
        }
      }
    }
    return false;
  }
  // Bound strengthening from either side.
  int64_t row_bounds = 0;
  if (rec->bndstrenind) strengthen_bounds(R, W, row_bounds);
  // 5. Coefficient tightening of one-sided rows, taken as '<=' rows.
  int row_coefs = 0;
  const bool le_row = has_hi && !has_lo && fin_max, ge_row = has_lo && !has_hi && fin_min;
  if (rec->coeredind && (row_bounds == 0 || !rec->bndstrenind) && (le_row || ge_row))
    tighten_coefficients(R, W, le_row, row_coefs);
  clear_row();
  if (row_coefs) {
    if (!S.listed[i]) {
      S.listed[i] = 1;
      S.next_rows[nnext++] = i;
    }
    pass_coefs += row_coefs;
  }
  if (row_bounds) {
    pass_bounds += row_bounds;
    for (int64_t k = rb; k < re; ++k) {
      const int j = rec->row_ind[k];
      if (rec->col_active[j] < 0) continue;
      for (int64_t c = rec->col_beg[j]; c < rec->col_beg[j + 1]; ++c) {
        const int r = rec->col_ind[c];
        if (r < analysed_rows && rec->row_active[r] > 0 && !S.listed[r]) {
          S.listed[r] = 1;
          S.next_rows[nnext++] = r;
        }
      }
    }
  }
  return false;
}

// 4. Apply the proposed bounds of a pass that proposed some.
static void apply_proposed_bounds(CliqueRun &R, int &st) {
  Environment *env = R.env;
  vrnlp *lp = R.lp;
  PresolveRecord *rec = R.rec;
  Scratch &S = R.S;
  uint64_t &work = R.work;
  const int protect = R.protect, n = R.n;
  const double t = R.t, ef = R.ef;
  for (int j = 0; j < n && !st; ++j) {
    work += 7;
    if (rec->col_active[j] <= 0) continue;
    double L = S.plo[j], U = S.pup[j];
    if (L == rec->lb[j] && U == rec->ub[j]) continue;
    if (pre_col_is_integer(rec, j)) {
      L = std::ceil(L - t);
      U = std::floor(U + t);
    }
    if (L - U > ef) {
      if (rec->derived_level == 0 && j < lp->data->ncols) {
        char buffer[UTIL_DEFAULT_NAME_BYTES];
        pre_message(env, rec, "Bound infeasibility column '%.255s'.\n",
                    util_col_name_or_default(rec->col_names, lp->data->ncols, j, buffer));
      }
      st = VRNERR_PRESLV_INF;
      break;
    }
    if (U < L) U = L;
    if (!(L > rec->lb[j] + t || U < rec->ub[j] - t)) continue;
    if (protect && rec->col_active[j] < 4) {
      bool in_equality = false;
      for (int64_t c = rec->col_beg[j]; c < rec->col_beg[j + 1] && !in_equality; ++c) {
        const int r = rec->col_ind[c];
        in_equality = rec->row_active[r] > 0 && row_side_lo(rec, r) && rec->row_lo[r] == rec->row_hi[r];
      }
      if (in_equality) continue;
    }
    st = pre_tighten_column_bounds(env, rec, j, -1, 0, nullptr, std::max(L, rec->lb[j]),
                                   std::min(U, rec->ub[j]));
    if (!st && rec->ub[j] - rec->lb[j] < 1e-10) st = pre_check_column(env, rec, j);
    S.plo[j] = rec->lb[j];
    S.pup[j] = rec->ub[j];
  }
  pre_compute_row_activity_bounds(rec);
}

int pre_clique_implied_bounds(Environment *env, vrnlp *lp, int protect, double *effort) {
  PresolveRecord *rec = lp ? lp->presolve : nullptr;
  if (!rec || !rec->col_type) return 0;
  WorkCounter *counter = rec->counter;
  const int n = rec->orig_cols, m = rec->orig_rows;
  if (m <= 0 || n <= 0) return 0;
  const double t = std::max(rec->epint, 1e-5), T = 100 * rec->eprhs, ef = rec->eprhs;
  uint64_t work = 0;
  Scratch S{};
  int64_t longest = 1;
  for (int i = 0; i < m; ++i) longest = std::max(longest, rec->row_beg[i + 1] - rec->row_beg[i]);
  S.sign = pre_alloc<int>(env, m);
  S.cl_beg = pre_alloc<int64_t>(env, n + 1);
  S.cnt = pre_alloc<int>(env, m);
  S.touched = pre_alloc<int>(env, m);
  S.in_row = pre_alloc<double>(env, n);
  S.group = pre_alloc<int>(env, n);
  S.plo = pre_alloc<double>(env, n);
  S.pup = pre_alloc<double>(env, n);
  S.grp_of = pre_alloc<int>(env, longest);
  S.gbase = pre_alloc<double>(env, longest);
  S.gmin = pre_alloc<double>(env, longest);
  S.gmax = pre_alloc<double>(env, longest);
  S.gclique = pre_alloc<int>(env, longest);
  S.rows_in = pre_alloc<int>(env, m);
  S.listed = pre_alloc<char>(env, m);
  S.next_rows = pre_alloc<int>(env, m);
  S.cur_rows = pre_alloc<int>(env, m);
  auto release = [&]() {
    for (void **p : {reinterpret_cast<void **>(&S.sign), reinterpret_cast<void **>(&S.cl_beg),
                     reinterpret_cast<void **>(&S.cl_ind), reinterpret_cast<void **>(&S.cnt),
                     reinterpret_cast<void **>(&S.touched), reinterpret_cast<void **>(&S.in_row),
                     reinterpret_cast<void **>(&S.group), reinterpret_cast<void **>(&S.plo),
                     reinterpret_cast<void **>(&S.pup), reinterpret_cast<void **>(&S.grp_of),
                     reinterpret_cast<void **>(&S.gbase), reinterpret_cast<void **>(&S.gmin),
                     reinterpret_cast<void **>(&S.gmax), reinterpret_cast<void **>(&S.listed),
                     reinterpret_cast<void **>(&S.next_rows), reinterpret_cast<void **>(&S.cur_rows),
                     reinterpret_cast<void **>(&S.gclique), reinterpret_cast<void **>(&S.rows_in)})
      mem_free(env->allocator, p);
  };
  if (!S.sign || !S.cl_beg || !S.cnt || !S.touched || !S.in_row || !S.group || !S.plo || !S.pup || !S.grp_of ||
      !S.gbase || !S.gmin || !S.gmax || !S.listed || !S.next_rows || !S.cur_rows || !S.gclique || !S.rows_in) {
    release();
    return VRNERR_NO_MEMORY;
  }
  // The rows looked at: every row before the trailing ones, or, with change
  // tracking and a short change queue (fewer entries than a tenth of the
  // rows), the queued ones among them.
  int nin = 0;
  const int analysed_rows = std::clamp(m - rec->trailing_rows, 0, m);
  {
    const int *queue = rec->change_mode == 1 ? rec->row_queue : rec->change_mode == 2 ? rec->row_queue2 : nullptr;
    const int qlen = rec->change_mode == 1 ? rec->row_queue_len : rec->change_mode == 2 ? rec->row_queue2_len : 0;
    const bool short_queue = queue && 10 * static_cast<int64_t>(qlen) < m;
    for (int i = 0; i < m; ++i) {
      S.sign[i] = 0;
      S.cnt[i] = 0;
      S.listed[i] = 0;
    }
    if (short_queue) {
      for (int q = 0; q < qlen; ++q) {
        const int i = queue[q];
        if (i >= 0 && i < analysed_rows && !S.listed[i]) {
          S.listed[i] = 1;
          S.rows_in[nin++] = i;
        }
      }
      for (int q = 0; q < nin; ++q) S.listed[S.rows_in[q]] = 0;
      work += 2u * static_cast<uint64_t>(qlen);
    } else {
      for (int i = 0; i < analysed_rows; ++i) S.rows_in[nin++] = i;
    }
  }
  CliqueRun R{env, lp, rec, counter, protect, n, t, T, ef, work, S, analysed_rows};
  // 1. Clique rows.
  int cliques = find_clique_rows(R, nin);
  if (cliques == 0) {
    clk_charge(counter, work);
    release();
    return 0;
  }
  // The clique rows of each column.
  int64_t total = 0;
  for (int j = 0; j < n; ++j) {
    S.cl_beg[j] = total;
    if (rec->col_active[j] < 0) continue;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k)
      if (S.sign[rec->col_ind[k]] != 0 && rec->col_val[k] != 0) ++total;
    work += 2 * static_cast<uint64_t>(rec->col_beg[j + 1] - rec->col_beg[j]) + 5;
  }
  S.cl_beg[n] = total;
  S.cl_ind = pre_alloc<int>(env, total);
  if (!S.cl_ind) {
    release();
    return VRNERR_NO_MEMORY;
  }
  for (int j = 0; j < n; ++j) {
    int64_t q = S.cl_beg[j];
    if (rec->col_active[j] < 0) continue;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k)
      if (S.sign[rec->col_ind[k]] != 0 && rec->col_val[k] != 0) S.cl_ind[q++] = rec->col_ind[k];
  }
  work += static_cast<uint64_t>(total);
  // 2. Proposed bounds and the budget.
  int64_t N = 0;
  for (int j = 0; j < n; ++j) {
    S.plo[j] = rec->lb[j];
    S.pup[j] = rec->ub[j];
    S.in_row[j] = 0;
    S.group[j] = kSingle;
    if (rec->col_active[j] > 0) N += rec->col_active[j];
  }
  const double budget = 1e8 + 1000.0 * static_cast<double>(N);
  const int64_t rows0 = rec->rows_removed, cols0 = rec->cols_removed, bnd0 = rec->bound_changes,
                coef0 = rec->coefs_changed;
  int ncur = 0;
  for (int q = 0; q < nin; ++q) S.cur_rows[ncur++] = S.rows_in[q];
  int64_t analysed = 0;
  int st = 0;
  bool stop = false;
  for (int pass = 0; pass < 10 && ncur > 0 && !stop && !st; ++pass) {
    int64_t pass_bounds = 0, pass_coefs = 0;
    int nnext = 0;
    CliquePass P{budget, rows0, cols0, bnd0, coef0, analysed, st, stop, pass_bounds, pass_coefs, nnext};
    for (int q = 0; q < ncur && !st; ++q) {
      if (analyse_row(R, P, q)) break;
    }
    // 4. Apply the proposed bounds.
    if (!st && pass_bounds > 0) apply_proposed_bounds(R, st);
    for (int q = 0; q < nnext; ++q) {
      S.listed[S.next_rows[q]] = 0;
      S.cur_rows[q] = S.next_rows[q];
    }
    if (pass_coefs > 0 && pass_bounds == 0) pre_compute_row_activity_bounds(rec);
    ncur = pass_bounds > 0 || pass_coefs > 0 ? nnext : 0;
  }
  clk_charge(counter, work);
  if (effort && !st) *effort += clk_ticks_from_units(work) / clk_ticks_from_units(static_cast<uint64_t>(budget));
  release();
  return st;
}