// steepest_edge: primal steepest-edge pricing (rules 2 and 3).
//
// The norm of column j is gamma_j = 1 + ||B^-1 a_j||^2 (rule 3: over the
// reference framework of the columns nonbasic at set-up).  After a pivot on
// position r with entering FTRAN alpha, pivot row p and w = B^-T alpha,
// tau_j = -(a_j . w) s_j and, with ratio = gamma_q / alpha_r^2,
//   gamma_j += ratio p_j^2 - (2 / alpha_r) p_j tau_j,   gamma_l = max(1e-4, ratio)
// (the Goldfarb-Reid recurrence), safeguarded from below.  The choice keys
// d_j |d_j| / gamma_j.  Initial norms on a basis that is not all slacks are
// formed row by row when there are more than twice as many columns as rows
// (gamma_j = 1 + sum_i (e_i' B^-1 a_j)^2, one transpose solve per position
// unless its basic column is alone in a row), else column by column.
#include <cmath>
#include <cstring>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/primal/state.h"
#include "simplex/primal/pricing.h"
#include "simplex/primal/pricing_impl.h"
#include "simplex/shared/row_copy.h"

using namespace spx;

namespace {

// Squares the reduced cost but keeps its sign, so the key still tells the direction of
// improvement: d = -3 with gamma = 4.5 gives -2. A reduced cost of magnitude 1e37 or more is
// returned undivided.
inline double se_ratio(double d, double gamma) { return std::fabs(d) < 1e37 ? d * std::fabs(d) / gamma : d; }

// Rebuilds the key of every column below N from dj and the current norms. A basic column or one
// with any nonzero mark gets kExcluded. The heap is reset because its order belonged to the old
// keys, and clearing stale lets steepest_changed go back to rekeying single columns.
void all_ratios(SteepestEdgeData *rec, vrnlp *lp, WorkCounter *counter) {
  const int N = lp->data->nlogical_end;
  const int32_t *st = lp->solinfo->cstat;
  const int32_t *mk = lp->basis_header->colmark;
  const double *e = lp->solinfo->dj;
  for (int j = 0; j < N; ++j) rec->ratios[j] = (st[j] == 1 || mk[j] != 0) ? kExcluded : se_ratio(e[j], rec->norms[j]);
  util_reset_candidate_heap(&rec->heap);
  rec->stale = 0;
  clk_charge(counter, 3 * static_cast<uint64_t>(N));
}

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }
bool display(Environment *env) { return env->lp_params->simdisplay != 0; }

// Columnwise norms: one FTRAN per nonbasic column.
void columnwise_norms(Environment *env, vrnlp *lp, SteepestEdgeData *rec, int *abort_flag, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  const int N = d->nlogical_end;
  const int32_t *st = lp->solinfo->cstat;
  const int32_t *mk = lp->basis_header->colmark;
  if (display(env)) {
    msg_printf(env, results(env), "Initializing primal norms . . .\n");
    msg_flush_channel(results(env));
  }
  for (int j = 0; j < N; ++j) {
    // Columns that are basic or marked 2 get the neutral norm 1 and save a solve.
    if (st[j] == 1 || mk[j] == 2) {
      rec->norms[j] = 1.0;
      continue;
    }
    PackedVector a;
    util_get_matrix_column(lp, j, &a);
    lu_ftran_of_variant(lp->factor, &rec->column_work, &a, wc);
    double s;
    // With a reference framework the sum starts from the column's own membership, 0 or 1, and
    // takes only the positions flagged in row_reference. Entries 3 and 4 with only the first
    // position flagged give 1 + 9 = 10 for a member, against 26 without a framework.
    if (rec->row_reference) {
      s = rec->column_reference[j];
      for (int t = 0; t < rec->column_work.listed; ++t) {
        int i = rec->column_work.positions[t];
        if (rec->row_reference[i]) s += rec->column_work.values[i] * rec->column_work.values[i];
      }
    } else {
      s = 1.0 + util_sum_squares_work_vector(&rec->column_work, wc);
    }
    rec->norms[j] = s;
    clk_charge(wc, 4);
    // The poll comes after the norm is stored, so a stop leaves finished norms up to j, and the
    // later columns keep the values they had on entry.
    if (abort_flag && env_check_termination(env)) {
      *abort_flag = 1;
      break;
    }
  }
  util_clear_work_vector(&rec->column_work, wc);
}

}  // namespace

namespace spx {

// Brings the keys up to date after reduced costs or norms of some columns changed. A negative
// count means that the changed columns are not listed, so all keys are rebuilt.
void steepest_changed(Environment *env, SteepestEdgeData *rec, vrnlp *lp, int count, const int *cols) {
  WorkCounter *wc = env_counter(env);
  if (count < 0) {
    all_ratios(rec, lp, wc);
    return;
  }
  // Stale keys wait for a full rebuild, which would overwrite whatever was rekeyed here.
  if (rec->stale) return;
  // A false result means the listed columns were not handled one by one, so the full rebuild takes
  // over.
  if (!rekey_listed(env, lp, rec->ratios, rec->norms, &rec->heap, count, cols,
                    [](double dj, double w) { return std::fabs(dj) < 1e75 ? dj * std::fabs(dj) / w : dj; }))
    all_ratios(rec, lp, wc);
}

// Updates the norms for the pivot on position r, with l leaving and q entering. The factor must
// still be that of the basis before the pivot, because alpha, the pivot row and w all belong to
// it. When *pivot_row is null on entry, the leaving row and the pivot row are computed here into
// the record's own vectors and handed back through row_vector and pivot_row.
void steepest_update_norms(Environment *env, SteepestEdgeData *rec, vrnlp *lp, int r, int l, int q,
                           WorkVector *alpha, PackedVector **row_vector, WorkVector **pivot_row, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  const int N = d->nlogical_end, n = d->ncols_ext, m = d->nrows;
  const int32_t *st = lp->solinfo->cstat;
  int saved_listed = alpha->listed;
  int counted = alpha->listed;
  // Brings the entries at framework positions to the front of alpha's list, so that the first
  // counted positions are the ones that enter the norm. The full length is put back into
  // alpha->listed once gq is known.
  if (rec->row_reference) {
    counted = util_partition_work_vector(alpha, rec->row_reference, wc);
  }
  // Between updates dense_work is all zero: it is zeroed at creation and cleared at the end of
  // each update. The sparse branch relies on this, since it writes only the listed entries of w
  // while the products below read w at any row of a column.
  double *w = rec->dense_work;
  int w_count = -1;     // entries of w listed in column_work (-1: w dense)
  int structural = -1;  // structural columns leading the pivot row's list (-1: not known)
  if (*pivot_row) {
    // w from the full value array of alpha.
    lu_btran_dense_of_variant(lp->factor, w, alpha->values, wc);
  } else {
    // The leaving row, and w = B^-T alpha over alpha's counted entries (all of
    // them without a reference framework) by a sparse transpose solve.
    lu_btran_leaving_row_of_variant(lp->factor, &rec->row_vector, r, wc);
    // Borrows column_work's arrays as a packed vector: here values[t] belongs to positions[t],
    // whereas a work vector's values are indexed by the position itself. The solve runs in place,
    // and its result is then scattered into w.
    PackedVector pv{0, rec->column_work.positions, rec->column_work.values};
    for (int t = 0; t < counted; ++t) {
      int i = alpha->positions[t];
      pv.indices[pv.count] = i;
      pv.values[pv.count++] = alpha->values[i];
    }
    lu_btran_of_variant(lp->factor, &pv, &pv, wc);
    for (int t = 0; t < pv.count; ++t) w[pv.indices[t]] = pv.values[t];
    w_count = pv.count;
    *row_vector = &rec->row_vector;
    int64_t walked = 0;
    spx_compute_pivot_row_split(n, &rec->pivot_row, &rec->row_vector, lp->row_copy, st, &structural, &walked, wc);
    *pivot_row = &rec->pivot_row;
    if (spx_sample_pricing_costs(lp)) spx_sample_row_cost(lp, static_cast<double>(walked), rec->pivot_row.listed);
  }
  double gq;
  if (rec->row_reference) {
    // The entering norm is recomputed from alpha rather than read from norms, so the error of
    // earlier updates does not enter ratio. An artificial column, q >= N, has no membership entry
    // and counts as 0.
    gq = q < N ? rec->column_reference[q] : 0;
    for (int t = 0; t < counted; ++t) {
      double v = alpha->values[alpha->positions[t]];
      gq += v * v;
    }
    clk_charge(wc, 2 * static_cast<uint64_t>(counted));
    // Position r now belongs to the entering column and takes over its membership. This must
    // follow the partition of alpha, which needs the membership of the variable that leaves.
    rec->row_reference[r] = q < N ? rec->column_reference[q] : 0;
  } else {
    gq = 1.0 + util_sum_squares_work_vector(alpha, wc);
  }
  alpha->listed = saved_listed;
  double arq = alpha->values[r];
  // Keeps the pivot at least 1e-10 in magnitude with its sign, so the divisions by arq and its
  // square stay finite; a zero pivot becomes 1e-10.
  if (std::fabs(arq) < 1e-10) arq = arq < 0 ? -1e-10 : 1e-10;
  double ratio = gq / (arq * arq);
  const WorkVector *pr = *pivot_row;
  int64_t work = 0;
  for (int t = 0; t < pr->listed; ++t) {
    int j = pr->positions[t];
    double pj = pr->values[j];
    double tau;
    if (j < n) {
      double s = 0;
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) s += d->matval[k] * w[d->matind[k]];
      work += 3 * static_cast<int64_t>(d->matcnt[j]) + (structural >= 0 ? 4 : 5);
      // Only the product of pj and tau enters the recurrence, so tau has to follow the sign
      // convention of the pivot row's entries, which turns for a column of status 2.
      tau = st[j] == 2 ? s : -s;
    } else {
      tau = -(d->slackcoef[j - n] * w[d->slackrow[j - n]]);
      work += structural >= 0 ? 6 : 5;
    }
    // For example, gq = 5 and arq = 2 give ratio 1.25; a column with norm 2, pj = 1 and tau = 2
    // then gets 2 + 1.25 - 2 = 1.25. That is exact: its single image entry 1 becomes 1/2, and 1 +
    // 1/4 = 1.25.
    double g = rec->norms[j] + ratio * pj * pj - (2.0 / arq) * pj * tau;
    if (rec->row_reference) {
      double f = rec->column_reference[j];
      // Cancellation can push g below the column's own membership or near zero. The replacement is
      // built from the pivot-row entry: f = 1, pj = 0.5 and g = 0.8 give 1.25.
      if (g < 1e-4 || g < f) g = std::max(1e-4, pj * pj + f);
    } else if (g < 1) {
      // A norm without a framework is 1 plus squares, so a value below 1 can only be rounding
      // error.
      g = pj * pj + 1;
    }
    rec->norms[j] = g;
    work += 5;
  }
  // The leaving column's norm follows from ratio alone, without the recurrence. An artificial
  // column, l >= N, has no slot in norms.
  if (l < N) rec->norms[l] = ratio > 1e-4 ? ratio : 1e-4;
  // w and the solve's vector are cleared for the next update.
  if (w_count >= 0) {
    for (int t = 0; t < w_count; ++t) {
      w[rec->column_work.positions[t]] = 0;
      rec->column_work.values[t] = 0;
    }
  } else {
    std::memset(w, 0, sizeof(double) * static_cast<size_t>(m > 0 ? m : 1));
  }
  if (work > 0) clk_charge(wc, static_cast<uint64_t>(work));
}

}  // namespace spx

// Makes steepest edge the active pricing: the records of the other rules are freed, an existing
// steepest-edge record is reused, and the row copy is built. Norms are only set to 1 here;
// spx_init_primal_norms computes the starting values. Returns 0, 1001 or the status of the row
// copy, and after a failure no steepest-edge record remains.
int spx_init_steepest_edge(Environment *env, vrnlp *lp) {
  PrimalState *ps = lp->primal_state;
  const ProblemData *d = lp->data;
  const int N = d->nlogical_end, m = d->nrows;
  const int W = N > m ? N : m;
  WorkCounter *wc = env_counter(env);
  spx_free_partial_pricing(env, lp);
  spx_free_full_pricing(env, lp);
  spx_free_devex_pricing(env, lp);
  SteepestEdgeData *rec = ps->steepest_pricing;
  if (!rec) {
    BlockLayout L;
    int64_t o_hdr = L.add(1, sizeof(SteepestEdgeData));
    int64_t o_free = L.add(N + 1, 4);
    int64_t o_rej = L.add(36, 4);
    int64_t o_costs = L.add(N, 8);
    int64_t o_norms = L.add(N, 8);
    int64_t o_ratios = L.add(N, 8);
    int64_t o_row = L.add(static_cast<int64_t>(util_packed_vector_bytes(m > 0 ? m : 1)), 1);
    int64_t o_piv = L.add(static_cast<int64_t>(util_work_vector_bytes(N > 0 ? N : 1)), 1);
    int64_t o_comp = L.add(N, 4);
    int64_t o_col = L.add(static_cast<int64_t>(util_work_vector_bytes(W > 0 ? W : 1)), 1);
    int64_t o_heap = L.add(static_cast<int64_t>(util_candidate_heap_bytes(N > 0 ? N : 1)), 1);
    int64_t o_dense = L.add(W > 0 ? W : 1, 8);
    if (!L.ok) return 1001;
    // One zeroed block holds the record and its arrays, so a single free releases them;
    // column_reference is the exception, with an allocation of its own. The zeroing also gives
    // dense_work the clear state the norm update expects.
    char *b = static_cast<char *>(mem_calloc(env->allocator, 1, static_cast<size_t>(L.bytes)));
    if (!b) return 1001;
    rec = carve<SteepestEdgeData>(b, o_hdr);
    rec->free_list = carve<int32_t>(b, o_free);
    rec->rejection_area = carve<int32_t>(b, o_rej);
    rec->costs = carve<double>(b, o_costs);
    rec->norms = carve<double>(b, o_norms);
    rec->ratios = carve<double>(b, o_ratios);
    util_attach_packed_vector(&rec->row_vector, b + o_row, m);
    util_attach_work_vector(&rec->pivot_row, b + o_piv, N);
    rec->computed = carve<int32_t>(b, o_comp);
    util_attach_work_vector(&rec->column_work, b + o_col, m);
    util_init_candidate_heap(&rec->heap, b + o_heap, N, nullptr);
    rec->dense_work = carve<double>(b, o_dense);
    ps->steepest_pricing = rec;
  }
  rec->heap.weights = &ps->bias.weights;
  if (env->lp_params->advind == 0) util_restart_candidate_heap(&rec->heap);
  // The state's rejection list points into this record from here on, so the record must not be
  // freed without detaching the list.
  lend_rejection_list(lp, rec->rejection_area);
  rec->lead_word = 0;
  rec->lead_int = -1;
  rec->row_vector.count = 0;
  rec->stale = 1;
  fill_free_list(lp, rec->free_list, &rec->free_count, wc);
  for (int j = 0; j < N; ++j) {
    rec->norms[j] = 1.0;
    rec->computed[j] = 0;
  }
  clk_charge(wc, 2 * static_cast<uint64_t>(N));
  rec->pivot_row.listed = -1;
  util_clear_work_vector(&rec->pivot_row, wc);
  rec->column_work.listed = -1;
  util_clear_work_vector(&rec->column_work, wc);
  mem_free(env->allocator, reinterpret_cast<void **>(&rec->column_reference));
  // row_reference points into the array just freed. A null value is also the switch that makes the
  // other methods use full norms, as rule 2 needs.
  rec->row_reference = nullptr;
  if (ps->pricing_rule == 3) {
    rec->column_reference = static_cast<int32_t *>(
        mem_alloc(env->allocator, sizeof(int32_t) * static_cast<size_t>(N + m > 0 ? N + m : 1)));
    if (!rec->column_reference) {
      spx_free_steepest_edge(env, lp);
      return 1001;
    }
    // One allocation serves both flag arrays: N flags by column, then m flags by basis position.
    rec->row_reference = rec->column_reference + N;
    const int32_t *st = lp->solinfo->cstat;
    // The framework is the set of columns nonbasic now, so no basis position is flagged and a
    // member's norm is exactly 1, matching the norms set above.
    for (int j = 0; j < N; ++j) rec->column_reference[j] = st[j] != 1;
    for (int i = 0; i < m; ++i) rec->row_reference[i] = 0;
    clk_charge(wc, static_cast<uint64_t>(N + m / 2));
  }
  int st = spx_build_row_copy(env, lp);
  if (st) {
    spx_free_steepest_edge(env, lp);
    spx_free_row_copy(env, lp);
  }
  return st;
}

void spx_free_steepest_edge(Environment *env, vrnlp *lp) {
  PrimalState *ps = lp && lp->primal_state ? lp->primal_state : nullptr;
  if (!ps || !ps->steepest_pricing) return;
  SteepestEdgeData *rec = ps->steepest_pricing;
  // Order matters: the list lies inside the block, and the pointer to column_reference is stored
  // in it, so both are dealt with before the block goes.
  detach_rejection_list(ps, rec->rejection_area, rec->rejection_area + 36);
  mem_free(env->allocator, reinterpret_cast<void **>(&rec->column_reference));
  mem_free(env->allocator, reinterpret_cast<void **>(&ps->steepest_pricing));
}

void spx_steepest_recompute(SteepestEdgeData *rec, double *y, vrnlp *lp, double *e, WorkCounter *counter) {
  spx_compute_reduced_costs(lp, y, e, rec->costs, counter);
  // Every key depends on dj, so all of them must be rebuilt before the next choice.
  rec->stale = 1;
}

// Adds up the squares of each row of B^-1 A, so that norms[j] grows from 1 to its full value over
// the basis positions. A 1001 is returned before norms is touched, which lets the caller fall back
// to the columnwise way. A stop through abort_flag still returns 0, with norms that are only
// partial sums.
int spx_init_primal_norms_rowwise(Environment *env, vrnlp *lp, double *norms, int *abort_flag) {
  PrimalState *ps = lp->primal_state;
  SteepestEdgeData *rec = ps ? ps->steepest_pricing : nullptr;
  if (!rec || !lp->row_copy) return 1001;
  WorkCounter *wc = env_counter(env);
  const ProblemData *d = lp->data;
  const int N = d->nlogical_end, n = d->ncols_ext, m = d->nrows;
  const int32_t *st = lp->solinfo->cstat;
  const int32_t *head = lp->solinfo->head;
  if (display(env)) {
    msg_printf(env, results(env), "Initializing primal norms rowwise . . .\n");
    msg_flush_channel(results(env));
  }
  const size_t mm = static_cast<size_t>(m > 0 ? m : 1);
  int32_t *touched = static_cast<int32_t *>(mem_calloc(env->allocator, mm, sizeof(int32_t)));
  int32_t *own_row = static_cast<int32_t *>(mem_alloc(env->allocator, mm * sizeof(int32_t)));
  double *factor = static_cast<double *>(mem_alloc(env->allocator, mm * sizeof(double)));
  if (!touched || !own_row || !factor) {
    mem_free(env->allocator, reinterpret_cast<void **>(&touched));
    mem_free(env->allocator, reinterpret_cast<void **>(&own_row));
    mem_free(env->allocator, reinterpret_cast<void **>(&factor));
    return 1001;
  }
  // Basic columns per row.
  int64_t work = 0;
  for (int i = 0; i < m; ++i) {
    const int k = head[i];
    if (k < n) {
      for (int64_t q = d->matbeg[k]; q < d->matbeg[k] + d->matcnt[k]; ++q) touched[d->matind[q]] += 1;
      work += 2 * static_cast<int64_t>(d->matcnt[k]);
    } else if (k < N) {
      touched[d->slackrow[k - n]] += 1;
      work += 2;
    }
  }
  // A basic column alone in row r: row i of B^-1 is e_r / a_rk.
  for (int i = 0; i < m; ++i) {
    const int k = head[i];
    // factor[i] is left unset unless own_row[i] gets a row, and is read only in that case.
    own_row[i] = -1;
    if (k < n) {
      for (int64_t q = d->matbeg[k]; q < d->matbeg[k] + d->matcnt[k]; ++q)
        if (touched[d->matind[q]] == 1 && d->matval[q] != 0) {
          own_row[i] = d->matind[q];
          // Stored already squared, because only squares are summed: a basic entry 2 gives 0.25,
          // and a nonbasic entry 3 in that row then adds 0.25 * 9 = 2.25 without any solve.
          factor[i] = 1.0 / (d->matval[q] * d->matval[q]);
          break;
        }
    } else if (k < N && touched[d->slackrow[k - n]] == 1) {
      own_row[i] = d->slackrow[k - n];
      factor[i] = 1.0;
    }
  }
  for (int j = 0; j < N; ++j) norms[j] = 1.0;
  const NonbasicRowCopy *c = lp->row_copy;
  const bool blocked = c->block_count > 0;
  PackedVector row{0, rec->column_work.positions, rec->column_work.values};
  WorkVector *prod = &rec->pivot_row;
  for (int i = 0; i < m; ++i) {
    const int r = own_row[i];
    if (r >= 0) {
      const double f = factor[i];
      for (int64_t p = c->row_begin[r]; p < c->row_end[r]; ++p) {
        const int j = c->entry_column[p];
        // The status test is needed only when the copy has blocks; it keeps the norms of basic
        // columns at 1.
        if (blocked && st[j] == 1) continue;
        norms[j] += f * c->entry_value[p] * c->entry_value[p];
      }
      work += 3 * (c->row_end[r] - c->row_begin[r]);
      continue;
    }
    lu_btran_unit_of_variant(lp->factor, &row, i, wc);
    spx_compute_pivot_row(prod, &row, c, st, nullptr, wc);
    // Only the listed values are zeroed, by list index since the row is packed, to leave
    // column_work's storage clear for the next solve.
    for (int t = 0; t < row.count; ++t) row.values[t] = 0;
    row.count = 0;
    work += 2 * static_cast<int64_t>(N);
    if (abort_flag) {
      // The stop poll reads the counter: the work of the rows so far is
      // charged first, so that a work limit stops the setup where it passes.
      clk_charge(wc, static_cast<uint64_t>(work));
      work = 0;
      if (env_check_termination(env)) {
        *abort_flag = 1;
        break;
      }
    }
    for (int t = 0; t < prod->listed; ++t) {
      const int j = prod->positions[t];
      norms[j] += prod->values[j] * prod->values[j];
    }
  }
  prod->listed = -1;
  util_clear_work_vector(prod, wc);
  mem_free(env->allocator, reinterpret_cast<void **>(&touched));
  mem_free(env->allocator, reinterpret_cast<void **>(&own_row));
  mem_free(env->allocator, reinterpret_cast<void **>(&factor));
  clk_charge(wc, static_cast<uint64_t>(work));
  return 0;
}

// Chooses the cheapest source of starting norms: a fresh reference framework, the norms stored
// with the start, a closed form for a basis without structural columns, or solves by row or by
// column. There is no status; an early stop shows only in abort_flag.
void spx_init_primal_norms(Environment *env, vrnlp *lp, int *abort_flag, int use_stored) {
  PrimalState *ps = lp->primal_state;
  SteepestEdgeData *rec = ps ? ps->steepest_pricing : nullptr;
  if (!rec) return;
  WorkCounter *wc = env_counter(env);
  const ProblemData *d = lp->data;
  const int N = d->nlogical_end, n = d->ncols_ext, m = d->nrows;
  const int32_t *st = lp->solinfo->cstat;
  const int32_t *mk = lp->basis_header->colmark;
  const int32_t *head = lp->solinfo->head;
  const StartRecord *sr = lp->start;
  if (rec->row_reference) {
    for (int j = 0; j < N; ++j) {
      bool basic = st[j] == 1;
      // The framework is reset to the present nonbasic columns, for which 1 is exact, so no solve
      // is needed.
      rec->norms[j] = basic ? 0.0 : 1.0;
      rec->column_reference[j] = basic ? 0 : 1;
    }
    for (int i = 0; i < m; ++i) rec->row_reference[i] = 0;
    clk_charge(wc, 3 * static_cast<uint64_t>(N) + static_cast<uint64_t>(m / 2));
  } else if (use_stored && sr && sr->cnorm && sr->rnorm && sr->npnorm > 0) {
    if (display(env)) {
      msg_printf(env, results(env), "Reinitializing primal norms . . .\n");
      msg_flush_channel(results(env));
    }
    // Stored norms may cover fewer model columns than there are now: with npnorm = 80 and ncols =
    // 100, 80 are copied and the other 20 are computed below.
    int K = sr->npnorm < d->ncols ? sr->npnorm : d->ncols;
    for (int j = 0; j < K; ++j) rec->norms[j] = sr->cnorm[j];
    // Range and logical columns have no entry in cnorm; they take the stored norm of their row.
    for (int j = d->ncols; j < n; ++j) rec->norms[j] = sr->rnorm[d->matind[d->matbeg[j]]];
    for (int j = n; j < N; ++j) rec->norms[j] = sr->rnorm[d->slackrow[j - n]];
    int64_t computed = 0;
    for (int j = K; j < d->ncols; ++j) {
      if (mk[j] == 2) {
        rec->norms[j] = 1.0;
        continue;
      }
      PackedVector a;
      util_get_matrix_column(lp, j, &a);
      lu_ftran_of_variant(lp->factor, &rec->column_work, &a, wc);
      rec->norms[j] = 1.0 + util_sum_squares_work_vector(&rec->column_work, wc);
      ++computed;
    }
    if (computed > 0 && display(env)) {
      msg_printf(env, results(env), "Computed %lld new norms.\n", static_cast<long long>(computed));
      msg_flush_channel(results(env));
    }
  } else {
    bool slack_basis = true;
    for (int i = 0; i < m; ++i)
      if (head[i] < n) {
        slack_basis = false;
        break;
      }
    if (slack_basis) {
      int64_t work = 0;
      for (int j = 0; j < n; ++j) {
        if (st[j] == 1 || mk[j] == 2) {
          rec->norms[j] = 1.0;
          continue;
        }
        // With no structural column in the basis, B^-1 only reorders or changes signs, so the norm
        // is 1 plus the column's own squares: entries 3 and 4 give 26. A nonbasic logical column
        // has a single unit entry, hence 2.
        double s = 1.0;
        for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) s += d->matval[q] * d->matval[q];
        rec->norms[j] = s;
        work += d->matcnt[j] + 3;
      }
      for (int j = n; j < N; ++j) rec->norms[j] = st[j] == 1 ? 1.0 : 2.0;
      clk_charge(wc, static_cast<uint64_t>(work + 2 * (N - n)));
    } else if (N <= 2 * m || spx_init_primal_norms_rowwise(env, lp, rec->norms, abort_flag) != 0) {
      // Reached when rows are too many for the rowwise way to pay or when that way failed. With m
      // = 100, N = 150 comes here, while N = 500 is done by at most 100 transpose solves instead
      // of about 400 column solves.
      columnwise_norms(env, lp, rec, abort_flag, wc);
    }
  }
  for (int j = 0; j < N; ++j)
    if (rec->norms[j] > 1e8) rec->norms[j] = 1e8;
  rec->stale = 1;
}
