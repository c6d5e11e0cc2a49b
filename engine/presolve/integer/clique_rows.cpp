// clique_rows: rows strengthened by the cliques other rows imply.
//
// A row side with slack s (right-hand side minus the opposite activity
// bound) implies a clique among its binaries whose coefficient exceeds s - eps
// in magnitude: each would use up the slack by leaving the value it takes in
// the extreme activity, so at most one of them can.  Read as a <= row
// (a 'G' row negated), another inequality row p whose maximum activity o_p
// counts the gains S of several clique members cannot reach o_p - S + (one
// gain): when b_p + S - o_p > 100 eps, the unreachable part Z = b_p - h
// (h = o_p minus all gains) comes off the right-hand side and off each
// member's coefficient, so the row is tighter for every fractional point and
// unchanged for every integral one.  When the source row is the clique alone
// (a pure clique row) and some row p cannot hold with every member at its
// other value, the source row becomes an equality.
//
// No postsolve record is needed: only coefficients, right-hand sides and one
// sense change.  The work estimate counts the column lists scanned against
// B = 100 (columns + nonzeros) + 100000 (unlimited with bit 2 of hidden
// parameter 1159).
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

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/runtime.h"

namespace {

struct CliqueRowWork {
  double *gain;      // [rows] S: clique gains of the row
  double *loss;      // [rows] T: clique losses (pure clique rows only)
  signed char *pol;  // [cols] -1 not a member, 0 clique value 1, 1 clique value 0
  int *members;      // [cols]
  int *rows;         // [rows] rows met through the members' lists
  int *list;         // [rows] one member's rows (copied: strengthening edits the lists)
  double *coef;      // [rows] and coefficients
  char *met;         // [rows]
  int *chg_j;        // [cols] changes of one row
  double *chg_old, *chg_new;
};

void free_work(Environment *env, CliqueRowWork *w) {
  mem_free(env->allocator, &w->gain);
  mem_free(env->allocator, &w->loss);
  mem_free(env->allocator, &w->pol);
  mem_free(env->allocator, &w->members);
  mem_free(env->allocator, &w->rows);
  mem_free(env->allocator, &w->list);
  mem_free(env->allocator, &w->coef);
  mem_free(env->allocator, &w->met);
  mem_free(env->allocator, &w->chg_j);
  mem_free(env->allocator, &w->chg_old);
  mem_free(env->allocator, &w->chg_new);
}

bool finite_activity(const PresolveRecord *rec, int i) { return rec->row_min_inf[i] == 0 && rec->row_max_inf[i] == 0; }

bool clique_binary(const PresolveRecord *rec, int j) {
  return rec->col_type && rec->col_type[j] == 'B' && rec->col_active[j] > 0 && rec->lb[j] == 0 && rec->ub[j] == 1;
}

// Row p read as a <= row: sign g, right-hand side g b, maximum o and minimum
// f of the normalised activity.  False for equality and ranged rows.
bool normalise(const PresolveRecord *rec, int p, double *g, double *b, double *o, double *f) {
  double rhs = 0;
  const char s = pre_row_sense_rhs(rec, p, &rhs, nullptr);
  if (s == 'L') {
    *g = 1;
    *o = rec->row_max_act[p];
    *f = rec->row_min_act[p];
  } else if (s == 'G') {
    *g = -1;
    *o = -rec->row_min_act[p];
    *f = -rec->row_max_act[p];
  } else {
    return false;
  }
  *b = rhs;
  return true;
}

// Strengthens row p (sign g, right-hand side b in the row's own sense) by
// the clique of the members marked in pol.
void strengthen_row(PresolveRecord *rec, int p, double g, double b, double o, const signed char *pol, int *chg_j,
                    double *chg_old, double *chg_new, WorkCounter *counter) {
  const int64_t b0 = rec->row_beg[p], b1 = rec->row_beg[p + 1];
  double h = o, sq = 0;
  for (int64_t k = b0; k < b1; ++k) {
    const int j = rec->row_ind[k];
    if (rec->col_active[j] < 0) continue;
    const double c = g * rec->row_val[k];
    sq += c * c;
    if (pol[j] < 0) continue;
    if ((pol[j] == 0 && c > 0) || (pol[j] == 1 && c < 0)) h -= std::fabs(c);
  }
  const double tau = std::min(std::max(0.01 * std::sqrt(sq), 1.0), 1e4) * 1e-10;
  const double Z = g * b - h;
  double rhs = b - g * Z;
  // The members' changes, gathered first: a coefficient set to 0 leaves the
  // row's entries.
  int nchg = 0;
  for (int64_t k = b0; k < b1; ++k) {
    const int j = rec->row_ind[k];
    if (rec->col_active[j] < 0 || pol[j] < 0) continue;
    const double a = rec->row_val[k], c = g * a;
    double nv = a;
    if (pol[j] == 1 && c < 0) {
      const double c2 = c + Z;
      if (c2 > -tau) {
        nv = 0;
        rhs += g * (Z - c2);
      } else {
        nv = g * c2;
        rhs += g * Z;
      }
    } else if (pol[j] == 0 && c > 0) {
      nv = c - Z < tau ? 0.0 : g * (c - Z);
    } else {
      continue;
    }
    if (nv == a) continue;
    chg_j[nchg] = j;
    chg_old[nchg] = a;
    chg_new[nchg++] = nv;
  }
  for (int t = 0; t < nchg; ++t) pre_chg_row_coef(rec, p, chg_j[t], chg_old[t], chg_new[t], counter);
  if (g > 0) rec->row_hi[p] = std::fabs(rhs) <= 1e-13 ? 0.0 : rhs;
  else rec->row_lo[p] = std::fabs(rhs) <= 1e-13 ? 0.0 : rhs;
  pre_cover_row_sides(rec, p);
  pre_refresh_row(rec, p, counter);
}

}  // namespace

int pre_strengthen_by_cliques(Environment *env, PresolveRecord *rec) {
  const int m = rec->orig_rows, n = rec->orig_cols;
  if (m == 0 || n == 0 || !rec->col_type) return 0;
  WorkCounter *counter = rec->counter;
  CliqueRowWork w{};
  const size_t M = static_cast<size_t>(std::max(m, 1)), N = static_cast<size_t>(std::max(n, 1));
  w.gain = static_cast<double *>(mem_calloc(env->allocator, M, sizeof(double)));
  w.loss = static_cast<double *>(mem_calloc(env->allocator, M, sizeof(double)));
  w.pol = mem_alloc_n<signed char>(env, N);
  w.members = mem_alloc_n<int>(env, N);
  w.rows = mem_alloc_n<int>(env, M);
  w.list = mem_alloc_n<int>(env, M);
  w.coef = mem_alloc_n<double>(env, M);
  w.met = static_cast<char *>(mem_calloc(env->allocator, M, 1));
  w.chg_j = mem_alloc_n<int>(env, N);
  w.chg_old = mem_alloc_n<double>(env, N);
  w.chg_new = mem_alloc_n<double>(env, N);
  if (!w.chg_j || !w.chg_old || !w.chg_new || !w.gain || !w.loss || !w.pol || !w.members || !w.rows || !w.list || !w.coef || !w.met) {
    free_work(env, &w);
    return 1001;
  }
  std::memset(w.pol, -1, N);
  const double eps = rec->eprhs;
  double nnz = 0;
  for (int j = 0; j < n; ++j) nnz += std::max(rec->col_active[j], 0);
  const bool unlimited = (env->lp_params->presolve_aggressive_bits & 2) != 0;
  const double B = unlimited ? 1e75 : 100.0 * (n + nnz) + 100000.0;
  double H = 0;
  for (int i = 0; i < m && H < B; ++i) {
    if (rec->row_active[i] < 2 || !finite_activity(rec, i)) continue;
    if (rec->row_int_count && rec->row_int_count[i] < 2) continue;
    double rhs = 0, range = 0;
    const char sense = pre_row_sense_rhs(rec, i, &rhs, &range);
    for (int side = 0; side < 2 && H < B; ++side) {
      // side 0: the <= side (sense 'L', 'E', 'R'); side 1: the >= side.
      double s, t;
      if (side == 0) {
        if (sense == 'G') continue;
        const double up = sense == 'R' ? rec->row_hi[i] : rhs;
        s = up - rec->row_min_act[i];
        t = 1;
      } else {
        if (sense == 'L') continue;
        s = rec->row_max_act[i] - rec->row_lo[i];
        t = -1;
      }
      if (!(s >= 3 * eps)) continue;
      int nm = 0, nent = 0;
      const int64_t r0 = rec->row_beg[i], r1 = rec->row_beg[i + 1];
      for (int64_t k = r0; k < r1; ++k) {
        const int j = rec->row_ind[k];
        if (rec->col_active[j] < 0) continue;
        ++nent;
        const double a = rec->row_val[k];
        if (!clique_binary(rec, j) || !(std::fabs(a) > s - eps)) continue;
        w.pol[j] = a * t > 0 ? 0 : 1;
        w.members[nm++] = j;
      }
      clk_charge(counter, 3u * static_cast<uint64_t>(r1 - r0) + 1u);
      if (nm < 2) {
        for (int k = 0; k < nm; ++k) w.pol[w.members[k]] = -1;
        continue;
      }
      bool pure = sense != 'E' && sense != 'R' && nm == nent;
      int nrows = 0;
      for (int q = 0; q < nm; ++q) {
        const int k = w.members[q];
        // The member's rows and coefficients, copied before any row changes.
        int nl = 0;
        for (int64_t e = rec->col_beg[k]; e < rec->col_beg[k + 1]; ++e) {
          const int p = rec->col_ind[e];
          if (p == i || rec->row_active[p] < 0) continue;
          w.list[nl] = p;
          w.coef[nl++] = rec->col_val[e];
        }
        H += static_cast<double>(rec->col_beg[k + 1] - rec->col_beg[k]);
        clk_charge(counter, 2u * static_cast<uint64_t>(rec->col_beg[k + 1] - rec->col_beg[k]) + 1u);
        for (int u = 0; u < nl; ++u) {
          const int p = w.list[u];
          if (rec->row_active[p] < 1 || !finite_activity(rec, p)) continue;
          double g, bp, o, f;
          if (!normalise(rec, p, &g, &bp, &o, &f)) continue;
          if (!w.met[p]) {
            w.met[p] = 1;
            w.rows[nrows++] = p;
          }
          const double x = g * w.coef[u];
          if ((w.pol[k] == 0 && x > 0) || (w.pol[k] == 1 && x < 0)) w.gain[p] += std::fabs(x);
          if (g * bp + w.gain[p] - o > 100 * eps && rec->row_active[p] >= 2) {
            // The rows as loaded stay with the record before the first change.
            if (!rec->loaded_row_beg && pre_keep_loaded_rows(env, rec)) {
              free_work(env, &w);
              return 1001;
            }
            strengthen_row(rec, p, g, bp, o, w.pol, w.chg_j, w.chg_old, w.chg_new, counter);
            w.gain[p] = -1e75;
          }
          if (pure) {
            if ((w.pol[k] == 1 && x > 0) || (w.pol[k] == 0 && x < 0)) w.loss[p] += std::fabs(x);
            if (f + w.loss[p] > g * bp + 100 * eps) {
              // Some member must take its clique value: exactly one does.
              if (sense == 'L') rec->row_lo[i] = rec->row_hi[i];
              else rec->row_hi[i] = rec->row_lo[i];
              pre_queue_neighbours(rec, i, 0, 0);
              pure = false;
            }
          }
        }
      }
      for (int q = 0; q < nm; ++q) w.pol[w.members[q]] = -1;
      for (int q = 0; q < nrows; ++q) {
        const int p = w.rows[q];
        w.gain[p] = w.loss[p] = 0;
        w.met[p] = 0;
      }
    }
  }
  free_work(env, &w);
  // Coefficients set to 0 leave both copies.
  return rec->zero_entries ? pre_compact_matrix(env, rec) : 0;
}
