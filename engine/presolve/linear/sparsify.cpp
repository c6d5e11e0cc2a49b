// sparsify: rows made sparser by adding multiples of equality rows.
//
// For an equality row e (a_e x = b_e) and another row R, the row R + lam e
// with its sides shifted by lam b_e has the same feasible set.  The multiple
// lam = -a_Rg / a_eg cancels column g of R; every column of e that R lacks
// comes in.  For each equality row e, one pass over e's column lists scores
// every row that meets e: N, the net number of entries adding lam e removes
// from the row (cancelled columns minus columns brought in), for the first two
// multiples met (both at most 20 in magnitude).  Rows with N >= 2 are
// combined with e.
//
// The columns never change, so primal values carry over as they are; the
// duals do not: with R' = R + lam e, a dual vector y' of the rows after the
// combination gives y_R = y'_R, y_e = y'_e + lam y'_R before it (the reduced
// costs c - A'^T y' and c - A^T y agree).  Each combination pushes a record of
// kind PK_ROW_COMBINATION that postsolve undoes that way; the dual crush
// applies the inverse, y'_e = y_e - lam y_R.
//
// The matrix copies are taken into the aggregator's growable line stores for
// the call (rows sorted by column, column lists with free slots that grow at
// the end of the store) and written back compact afterwards, as the
// aggregator does; the row-wise copy as loaded stays with the record for the
// postsolve's row activities.  The work budget counts the combinations only:
// B = 100 (columns) + 100000 + 10 (nonzeros).
#include "presolve/linear/aggregator_int.h"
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
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kUnset = 1e75;        // a pending multiple not set
constexpr int kNoScore = INT_MIN;      // scores of a row not met yet
constexpr double kMaxMultiple = 20.0;  // larger multiples are never used
constexpr double kCancelled = 1e-10;   // a combined coefficient below it is zero
constexpr double kZeroSide = 1e-13;    // a combined side below it is zero

bool is_equality(const PresolveRecord *rec, int i) {
  return rec->row_lo[i] == rec->row_hi[i] && !pre_is_inf(rec->row_lo[i]);
}


// Working arrays of one call, per row unless said.
struct SparsifyWork {
  int *n1, *n2;           // scores of the two pending multiples (kNoScore: row not met)
  double *lam1, *lam2;    // the pending multiples (kUnset when unset)
  int *touched;           // rows met by the current equality row
  int *chosen;            // rows accepted for a combination with it
  double *chosen_lam;     // their multiples
  char *changed;          // 1 for a row combined in this call or used as e
  int *changed_list;
  int nchanged;
  int *e_ind;             // [cols] the current equality row's columns
  double *e_val;          // [cols] and coefficients
  signed char *packing;   // 1 a protected packing row, 0 not, -1 not yet known
};

void free_work(Environment *env, SparsifyWork *w) {
  mem_free(env->allocator, &w->n1);
  mem_free(env->allocator, &w->n2);
  mem_free(env->allocator, &w->lam1);
  mem_free(env->allocator, &w->lam2);
  mem_free(env->allocator, &w->touched);
  mem_free(env->allocator, &w->chosen);
  mem_free(env->allocator, &w->chosen_lam);
  mem_free(env->allocator, &w->changed);
  mem_free(env->allocator, &w->changed_list);
  mem_free(env->allocator, &w->e_ind);
  mem_free(env->allocator, &w->e_val);
  mem_free(env->allocator, &w->packing);
}

bool open_work(Environment *env, int m, int n, SparsifyWork *w) {
  std::memset(w, 0, sizeof *w);
  w->n1 = pre_alloc<int>(env, m);
  w->n2 = pre_alloc<int>(env, m);
  w->lam1 = pre_alloc<double>(env, m);
  w->lam2 = pre_alloc<double>(env, m);
  w->touched = pre_alloc<int>(env, m);
  w->chosen = pre_alloc<int>(env, m);
  w->chosen_lam = pre_alloc<double>(env, m);
  w->changed = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(m, 1)), 1));
  w->changed_list = pre_alloc<int>(env, m);
  w->e_ind = pre_alloc<int>(env, n);
  w->e_val = pre_alloc<double>(env, n);
  w->packing = pre_alloc<signed char>(env, m);
  if (!w->packing ||
      !w->n1 || !w->n2 || !w->lam1 || !w->lam2 || !w->touched || !w->chosen || !w->chosen_lam || !w->changed ||
      !w->changed_list || !w->e_ind || !w->e_val) {
    free_work(env, w);
    return false;
  }
  for (int i = 0; i < m; ++i) {
    w->n1[i] = w->n2[i] = kNoScore;
    w->packing[i] = -1;
  }
  return true;
}

void mark_changed(SparsifyWork *w, int i) {
  if (w->changed[i]) return;
  w->changed[i] = 1;
  w->changed_list[w->nchanged++] = i;
}

// Whether row R of a mixed-integer presolve is a packing row that keeps its
// form: every active column non-continuous, every active coefficient of one
// magnitude F, and a side that makes it "at most one" (n_neg F + hi < F + eps
// on the upper side, n_pos F - lo < F + eps on the lower side; an equality
// qualifies by either).  Such rows feed the clique reductions, which a
// combination with an equality row would hide from them.
bool packing_row(const PresolveRecord *rec, const char *types, int ntypes, int R) {
  double F = -1;
  int npos = 0, nneg = 0;
  const int64_t b = rec->row_beg[R], e = rec->row_beg[R + 1];
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(e - b) + 1u);
  for (int64_t k = b; k < e; ++k) {
    const int j = rec->row_ind[k];
    if (rec->col_active[j] < 0) continue;
    const char t = j < ntypes ? types[j] : 'C';
    if (t == 'C' || t == 'c') return false;
    const double a = rec->row_val[k], m = std::fabs(a);
    if (F < 0) F = m;
    else if (std::fabs(m - F) > 1e-10) return false;
    (a > 0 ? npos : nneg) += 1;
  }
  if (F <= 0) return false;
  const double eps = rec->eprhs;
  const double hi = rec->row_hi[R], lo = rec->row_lo[R];
  if (!pre_is_inf(hi) && nneg * F + hi < F + eps) return true;
  return !pre_is_inf(lo) && npos * F - lo < F + eps;
}

// Scores every row meeting equality row e (its ce entries in e_ind, e_val)
// and lists in w->chosen the rows where one multiple removes at least two
// more entries than it brings in; returns how many.  Scores are unset again
// on return.  The column lists come from the line store when the call has
// one (st), else from the record's column-wise copy (rows removed skipped).
int score_rows(PresolveRecord *rec, const AggregatorState *st, SparsifyWork *w, int e, int ce, const char *types,
               int ntypes) {
  int ntouched = 0;
  uint64_t work = 0;
  auto meet = [&](int R, double aR, double a) {
    if (w->n1[R] == kNoScore) {
      w->n1[R] = w->n2[R] = -ce;
      w->lam1[R] = w->lam2[R] = kUnset;
      w->touched[ntouched++] = R;
    }
    // A common column: it does not come in.
    ++w->n1[R];
    ++w->n2[R];
    const double q = -aR / a;
    if (w->lam1[R] == kUnset) {
      if (std::fabs(q) <= kMaxMultiple) {
        w->lam1[R] = q;
        ++w->n1[R];
      }
    } else if (std::fabs(w->lam1[R] * a + aR) < kCancelled) {
      ++w->n1[R];
    } else if (w->lam2[R] == kUnset) {
      if (std::fabs(q) <= kMaxMultiple) {
        w->lam2[R] = q;
        ++w->n2[R];
      }
    } else if (std::fabs(w->lam2[R] * a + aR) < kCancelled) {
      ++w->n2[R];
    }
  };
  for (int t = 0; t < ce; ++t) {
    const int g = w->e_ind[t];
    const double a = w->e_val[t];
    if (st) {
      const AggLineStore &C = st->cols;
      const int64_t c0 = C.start[g];
      for (int u = 0; u < C.count[g]; ++u)
        if (C.ind[c0 + u] >= 0) meet(C.ind[c0 + u], C.val[c0 + u], a);
      work += 2u * static_cast<uint64_t>(C.count[g]) + 1u;
    } else {
      for (int64_t k = rec->col_beg[g]; k < rec->col_beg[g + 1]; ++k)
        if (rec->row_active[rec->col_ind[k]] >= 0) meet(rec->col_ind[k], rec->col_val[k], a);
      work += 2u * static_cast<uint64_t>(rec->col_beg[g + 1] - rec->col_beg[g]) + 1u;
    }
  }
  // Rows in the order first met (column by column through e's lists).
  int nchosen = 0;
  for (int k = 0; k < ntouched; ++k) {
    const int R = w->touched[k];
    if (R != e && (w->n1[R] > 1 || w->n2[R] > 1)) {
      // A protected packing row is combined only when fewer than three of
      // its entries would be left.
      bool accept = true;
      if (types) {
        const int count = st ? st->rows.count[R] : rec->row_active[R];
        if (count - std::max(w->n1[R], w->n2[R]) >= 3) {
          if (w->packing[R] < 0) w->packing[R] = packing_row(rec, types, ntypes, R) ? 1 : 0;
          accept = w->packing[R] == 0;
        }
      }
      if (accept) {
        w->chosen[nchosen] = R;
        w->chosen_lam[nchosen] = w->n1[R] >= w->n2[R] ? w->lam1[R] : w->lam2[R];
        ++nchosen;
      }
    }
    w->n1[R] = w->n2[R] = kNoScore;
  }
  clk_charge(rec->counter, work + 2u * static_cast<uint64_t>(ntouched));
  return nchosen;
}

// The active entries of row e into e_ind, e_val (in column order), from the
// line store when there is one, else from the record's row-wise copy; the
// count.
int gather_row(const PresolveRecord *rec, const AggregatorState *st, SparsifyWork *w, int e) {
  int ce = 0;
  if (st) {
    const AggLineStore &S = st->rows;
    for (int t = 0; t < S.count[e]; ++t) {
      w->e_ind[ce] = S.ind[S.start[e] + t];
      w->e_val[ce] = S.val[S.start[e] + t];
      ++ce;
    }
  } else {
    for (int64_t k = rec->row_beg[e]; k < rec->row_beg[e + 1]; ++k)
      if (rec->col_active[rec->row_ind[k]] >= 0) {
        w->e_ind[ce] = rec->row_ind[k];
        w->e_val[ce] = rec->row_val[k];
        ++ce;
      }
  }
  clk_charge(rec->counter, static_cast<uint64_t>(ce) + 1u);
  return ce;
}

// Activity bounds of row i from scratch over the record's compact copy.
void refresh_row_activity(PresolveRecord *rec, int i) {
  rec->row_min_act[i] = rec->row_max_act[i] = 0;
  rec->row_min_inf[i] = rec->row_max_inf[i] = 0;
  for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
    const int j = rec->row_ind[k];
    if (rec->col_active[j] < 0) continue;
    pre_activity_term(rec, i, rec->row_val[k], rec->lb[j], rec->ub[j], 1);
  }
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]) + 1u);
}

}  // namespace

int agg_add_row_multiple(Environment *env, PresolveRecord *rec, AggregatorState *st, int e, int ce,
                         const int *e_ind, const double *e_val, int R, double lam, double *work) {
  AggLineStore &S = st->rows;
  const int cr = S.count[R];
  int out = 0, a = 0, b = 0;
  int status = 0;
  while (!status && (a < cr || b < ce)) {
    const int64_t r0 = S.start[R];  // read afresh: a column update may grow the column store only
    const int gr = a < cr ? S.ind[r0 + a] : INT_MAX;
    const int ge = b < ce ? e_ind[b] : INT_MAX;
    if (gr < ge) {
      st->work_ind[out] = gr;
      st->work_val[out] = S.val[r0 + a];
      ++out;
      ++a;
    } else if (ge < gr) {
      const double v = lam * e_val[b];
      if (std::fabs(v) >= kCancelled) {
        status = agg_set_column_entry(env, rec, st, R, true, -2, ge, v);
        st->work_ind[out] = ge;
        st->work_val[out] = v;
        ++out;
      }
      ++b;
    } else {
      const double v = S.val[r0 + a] + lam * e_val[b];
      if (std::fabs(v) < kCancelled) {
        status = agg_set_column_entry(env, rec, st, R, false, -2, gr, 0.0);
      } else {
        status = agg_set_column_entry(env, rec, st, R, false, -2, gr, v);
        st->work_ind[out] = gr;
        st->work_val[out] = v;
        ++out;
      }
      ++a;
      ++b;
    }
  }
  if (status) return status;
  PostsolveRecord *ps = nullptr;
  status = pre_push_stack_record_filled(env, rec, 1, &ps, PK_ROW_COMBINATION, R, lam, 0.0, 0.0, 1);
  if (status) return status;
  ps->ints[0] = e;
  ps->doubles[0] = lam;
  if (out > S.space[R] && (status = agg_reserve_line(env, &S, R, out, rec->counter))) return status;
  const int64_t r0 = S.start[R];
  for (int t = 0; t < out; ++t) {
    S.ind[r0 + t] = st->work_ind[t];
    S.val[r0 + t] = st->work_val[t];
  }
  S.count[R] = out;
  rec->row_active[R] = out;
  if (out == 0) agg_unlink_line(&S, R);
  // The sides move by lam b_e; an equality stays one.
  const double shift = lam * rec->row_lo[e];
  auto moved = [shift](double side) {
    if (pre_is_inf(side)) return side;
    const double v = side + shift;
    return std::fabs(v) <= kZeroSide ? 0.0 : v;
  };
  rec->row_mag[R] += std::fabs(lam) * rec->row_mag[e];
  if (is_equality(rec, R)) {
    rec->row_lo[R] = rec->row_hi[R] = moved(rec->row_lo[R]);
  } else {
    rec->row_lo[R] = moved(rec->row_lo[R]);
    rec->row_hi[R] = moved(rec->row_hi[R]);
  }
  rec->coefs_changed += ce;
  double lengths = 0;
  for (int t = 0; t < ce; ++t) lengths += st->cols.count[e_ind[t]];
  *work += ce + cr + lengths;
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(cr + ce) + static_cast<uint64_t>(lengths) + 8u);
  return 0;
}

int pre_sparsify_by_equalities(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  const int m = rec->orig_rows, n = rec->orig_cols;
  if (m == 0 || n == 0) return 0;
  // Packing rows are protected in a mixed-integer presolve only.
  (void)lp;
  const char *types = rec->col_type;
  const int ntypes = types ? n : 0;
  // Candidates: the rows changed since the end-of-pass steps last ran, in
  // queue mode; every row in index order otherwise.
  const bool queued = rec->queue_mode && rec->row_mark2;
  const int ncand = queued ? rec->row_queue2_len : m;
  auto candidate = [&](int q) { return queued ? rec->row_queue2[q] : q; };
  bool any = false;
  for (int q = 0; q < ncand && !any; ++q) {
    const int e = candidate(q);
    any = rec->row_active[e] > 1 && is_equality(rec, e);
  }
  clk_charge(rec->counter, static_cast<uint64_t>(ncand) + 1u);
  if (!any) return 0;
  // Coefficients changed to 0 leave the copies first.
  if (rec->zero_entries) {
    const int st0 = pre_compact_matrix(env, rec);
    if (st0) return st0;
  }

  // The line stores are made when the first combination is found: a call
  // that combines nothing reads the record's copies only.
  AggregatorState *st = nullptr;
  int status = 0;
  SparsifyWork w;
  if (!open_work(env, m, n, &w)) return 1001;
  double nnz = 0;
  for (int j = 0; j < n; ++j) nnz += std::max(rec->col_active[j], 0);
  const double budget = 100.0 * n + 100000.0 + 10.0 * nnz;
  double spent = 0;
  for (int q = 0; q < ncand && spent < budget && !status; ++q) {
    const int e = candidate(q);
    if (rec->row_active[e] <= 1 || !is_equality(rec, e)) continue;
    int ce = gather_row(rec, st, &w, e);
    const int nchosen = score_rows(rec, st, &w, e, ce, types, ntypes);
    if (nchosen == 0) continue;
    if (!st) {
      if ((status = agg_create_state(env, rec, kUnset, &st))) break;
      ce = gather_row(rec, st, &w, e);
    }
    for (int k = 0; k < nchosen && !status; ++k) {
      status = agg_add_row_multiple(env, rec, st, e, ce, w.e_ind, w.e_val, w.chosen[k], w.chosen_lam[k], &spent);
      if (!status) {
        mark_changed(&w, w.chosen[k]);
        mark_changed(&w, e);
      }
    }
  }
  if (!status && w.nchanged > 0) {
    status = agg_write_back_matrix(env, rec, st);
    if (!status) {
      // The combined rows (and the equality rows used) and their columns are
      // looked at again by the next reductions.
      for (int k = 0; k < w.nchanged; ++k) {
        const int i = w.changed_list[k];
        refresh_row_activity(rec, i);
        pre_queue_neighbours(rec, i, 0, 0);
      }
    }
  }
  free_work(env, &w);
  if (st) agg_free_state(env, &st);
  return status;
}
