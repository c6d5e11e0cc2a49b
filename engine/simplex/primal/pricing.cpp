// pricing: primal pricing (see pricing.h): the hooks, the shared pricing
// skeleton, and the full and devex records.
//
// Devex keeps reference weights w_j (1.0 after a reset) and chooses by the
// ratio d_j / w_j; after a pivot on position r with entering FTRAN alpha and
// g = ||alpha||, every column j of the pivot row gets w_j = max(w_j, |alpha_rj| g / |alpha_r|).
#include "simplex/primal/pricing.h"

#include <cmath>
#include <cstring>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/dual/driver.h"
#include "simplex/primal/state.h"
#include "simplex/primal/pricing_impl.h"
#include "simplex/shared/row_copy.h"

namespace spx {

bool rekey_listed(Environment *env, vrnlp *lp, double *ratios, const double *weights, CandidateHeap *heap, int count,
                  const int *cols, double (*ratio)(double dj, double weight)) {
  const int N = lp->data->nlogical_end;
  // Re-keying one by one pays only for short lists, so above two thirds of N the caller is told to
  // rebuild everything. With N = 300, 200 columns are still re-keyed and 201 are not.
  if (3 * static_cast<int64_t>(count) > 2 * static_cast<int64_t>(N)) return false;
  const double *e = lp->solinfo->dj;
  for (int t = 0; t < count; ++t) {
    int j = cols[t];
    if (j < N) ratios[j] = ratio(e[j], weights[j]);
  }
  util_update_candidate_heap(env, heap, ratios, count, cols);
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(count));
  return true;
}

// Reserves room in a block that is allocated later and returns the offset of the new piece. Sizes
// are rounded up to 16 bytes, so 35 entries of 4 bytes take 144 rather than 140. A bad count or
// size clears ok for good, which lets callers test once after the last add.
int64_t BlockLayout::add(int64_t count, int64_t size) {
  int64_t at = bytes;
  if (count < 0 || size <= 0 || count > (INT64_MAX / 2) / size) {
    ok = false;
    return at;
  }
  bytes += (count * size + 15) & ~int64_t{15};
  return at;
}

double pricing_tolerance(const PrimalState *ps) { return ps->phase == 1 ? ps->phase1_opt_tol : ps->opt_tol; }

// The result becomes the capacity of the lent list, so it must not exceed the smallest rejection
// area, the 35 entries of the partial record. For example, m = 600 gives 15.
int rejection_class(const vrnlp *lp) {
  int m = lp->data->nrows;
  return m < 100 ? 5 : m < 500 ? 10 : m < 1000 ? 15 : m < 5000 ? 20 : m < 10000 ? 25 : m < 100000 ? 30 : 35;
}

// The record keeps ownership of the area and the PrimalState only borrows it, so a record must
// call detach_rejection_list before it is freed.
void lend_rejection_list(vrnlp *lp, int32_t *area) {
  PrimalState *ps = lp->primal_state;
  ps->rejection_list = area;
  ps->rejection_capacity = rejection_class(lp);
}

void detach_rejection_list(PrimalState *ps, const void *begin, const void *end) {
  const char *p = reinterpret_cast<const char *>(ps->rejection_list);
  // Only a list that points into the given range is dropped, so freeing one record leaves a list
  // lent by another in place.
  if (p && p >= static_cast<const char *>(begin) && p < static_cast<const char *>(end)) {
    ps->rejection_list = nullptr;
    ps->rejection_capacity = 0;
  }
}

void fill_free_list(vrnlp *lp, int32_t *list, int32_t *count, WorkCounter *counter) {
  const int N = lp->data->nlogical_end;
  const int32_t *st = lp->solinfo->cstat;
  int k = 0;
  for (int j = 0; j < N; ++j)
    if (st[j] == 3) list[k++] = j;
  *count = k;
  clk_charge(counter, 2 * static_cast<uint64_t>(N) + 2 * static_cast<uint64_t>(k));
}

// Looks at free columns, then at the heap. The heap ranks by v->keys, which may be ratios, while
// the tolerance test uses the entries themselves. The result may still fail that test, so
// spx_primal_choose_entering checks it again.
int price_with_view(Environment *env, vrnlp *lp, PriceView *v, const double *entries, const int32_t *marks,
                    double tol, WorkCounter *counter) {
  const int32_t *st = lp->solinfo->cstat;
  // Free columns first: the first with |d| above 1e-5 is taken at once.
  double best = 0;
  int best_free = -1;
  int64_t work = 0;
  for (int e = 0; e < *v->free_count;) {
    int j = v->free_list[e];
    if (st[j] != 3) {
      // The last entry replaces the one that is no longer free, and e does not advance, because
      // the moved entry has not been looked at yet.
      v->free_list[e] = v->free_list[--*v->free_count];
      continue;
    }
    work += 3;
    if (marks[j] == 0) {
      double a = std::fabs(entries[j]);
      // The upper limit leaves out entries set to 1e37, which mean excluded and would otherwise
      // win as the largest |d|.
      if (a < 1e37 && a > best) {
        best = a;
        best_free = j;
        if (best > 1e-5) {
          clk_charge(counter, static_cast<uint64_t>(work));
          return j;
        }
      }
    }
    ++e;
  }
  if (work > 0) clk_charge(counter, static_cast<uint64_t>(work));
  int c = util_select_candidate(env, v->heap, v->keys);
  // A free column with a small |d| is the fallback. With tol = 1e-6, one at 4e-6 is returned only
  // if the heap offers nothing with an entry below -1e-6.
  if ((c < 0 || !(entries[c] < -tol)) && best > tol) return best_free;
  return c;
}

// Cost minus column times duals, without the sign change at an upper bound that
// spx_primal_reduced_cost makes. Null costs count as zero. From ncols_ext on, a column has one
// coefficient and no cost: with ncols_ext = 10, column 12 uses entry 2 of slackcoef and slackrow.
double column_reduced_cost(const vrnlp *lp, int j, const double *costs, const double *y) {
  const ProblemData *d = lp->data;
  if (j < d->ncols_ext) {
    double s = costs ? costs[j] : 0.0;
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) s -= d->matval[q] * y[d->matind[q]];
    return s;
  }
  return -d->slackcoef[j - d->ncols_ext] * y[d->slackrow[j - d->ncols_ext]];
}

}  // namespace spx

using namespace spx;

namespace {

// Ratios of the devex record: entry / weight, 1e37 for a basic or marked column.
void devex_all_ratios(PrimalPricingData *rec, vrnlp *lp, WorkCounter *counter) {
  const int N = lp->data->nlogical_end;
  const int32_t *st = lp->solinfo->cstat;
  const int32_t *mk = lp->basis_header->colmark;
  const double *e = lp->solinfo->dj;
  for (int j = 0; j < N; ++j) rec->ratios[j] = (st[j] == 1 || mk[j] != 0) ? kExcluded : e[j] / rec->weights[j];
  // Every key may have changed, so the heap cannot keep its old ranking. The stale flag is left to
  // the caller.
  util_reset_candidate_heap(&rec->heap);
  clk_charge(counter, 3 * static_cast<uint64_t>(N));
}

void devex_changed(Environment *env, PrimalPricingData *rec, vrnlp *lp, int count, const int *cols) {
  // A stale record gets all its ratios rebuilt before the next choice, so work on single columns
  // would be wasted.
  if (rec->stale) return;
  if (!rekey_listed(env, lp, rec->ratios, rec->weights, &rec->heap, count, cols,
                    [](double dj, double w) { return dj / w; }))
    devex_all_ratios(rec, lp, env_counter(env));
}

// The pricing rule's record kind under the dispatch table.
enum Kind { K_NONE, K_PARTIAL, K_DEVEX, K_STEEPEST, K_FULL };

// Under rule 0 the devex record decides. With neither record present the answer is still
// K_PARTIAL, which is why the hooks test partial_pricing for null.
Kind hook_kind(const PrimalState *ps) {
  switch (ps->pricing_rule) {
    case -1: return K_PARTIAL;
    case 0: return ps->devex_pricing ? K_DEVEX : K_PARTIAL;
    case 1: return K_DEVEX;
    case 2:
    case 3: return K_STEEPEST;
    case 4: return K_FULL;
    default: return K_NONE;
  }
}

// Stricter than hook_kind under rule 0: here the partial record must exist.
bool partial_in_force(const PrimalState *ps) {
  return ps->pricing_rule == -1 || (ps->pricing_rule == 0 && ps->partial_pricing);
}

// Sizes and lays out a full or devex record.  ndoubles arrays of N doubles.
template <class R> R *alloc_record(Environment *env, int N, int m, int ndoubles, int *status) {
  // The header and all arrays share one block, so a single free releases the record. ndoubles must
  // be between 1 and 3, the size of o_d.
  BlockLayout L;
  int64_t o_hdr = L.add(1, sizeof(R));
  int64_t o_free = L.add(N + 1, 4);
  int64_t o_rej = L.add(36, 4);
  int64_t o_d[3];
  for (int k = 0; k < ndoubles; ++k) o_d[k] = L.add(N, 8);
  int64_t o_row = L.add(static_cast<int64_t>(util_packed_vector_bytes(m > 0 ? m : 1)), 1);
  int64_t o_piv = L.add(static_cast<int64_t>(util_work_vector_bytes(N > 0 ? N : 1)), 1);
  int64_t o_heap = L.add(static_cast<int64_t>(util_candidate_heap_bytes(N > 0 ? N : 1)), 1);
  if (!L.ok) {
    *status = 1001;
    return nullptr;
  }
  char *b = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(L.bytes)));
  if (!b) {
    *status = 1001;
    return nullptr;
  }
  R *r = carve<R>(b, o_hdr);
  // Only the header is zeroed. Costs and ratios hold no usable values until they are computed,
  // whereas devex weights start at 1.0 below.
  std::memset(r, 0, sizeof(R));
  r->free_list = carve<int32_t>(b, o_free);
  r->rejection_area = carve<int32_t>(b, o_rej);
  r->costs = carve<double>(b, o_d[0]);
  // Record kinds are told apart by size, so the two structs must keep different sizes. The branch
  // has to be resolved at compile time because the full record has no weights or ratios.
  if constexpr (sizeof(R) == sizeof(PrimalPricingData)) {
    r->weights = carve<double>(b, o_d[1]);
    r->ratios = carve<double>(b, o_d[2]);
    for (int j = 0; j < N; ++j) r->weights[j] = 1.0;
  }
  util_attach_packed_vector(&r->row_vector, b + o_row, m);
  util_attach_work_vector(&r->pivot_row, b + o_piv, N);
  util_init_candidate_heap(&r->heap, b + o_heap, N, nullptr);
  *status = 0;
  return r;
}

template <class R> void set_up_common(Environment *env, vrnlp *lp, R *rec) {
  PrimalState *ps = lp->primal_state;
  // The heap gets the address of the weights pointer, not the array, so it follows the bias when
  // that array is replaced.
  rec->heap.weights = &ps->bias.weights;
  if (env->lp_params->advind == 0) util_restart_candidate_heap(&rec->heap);
  lend_rejection_list(lp, rec->rejection_area);
  rec->lead_word = 0;
  rec->lead_int = -1;
  rec->row_vector.count = 0;
  WorkCounter *wc = env_counter(env);
  fill_free_list(lp, rec->free_list, &rec->free_count, wc);
  rec->pivot_row.listed = -1;
  util_clear_work_vector(&rec->pivot_row, wc);
}

}  // namespace

namespace {

// Set-up of a full (ndoubles 1) or devex (3) record kept in the slot.
template <class R> int init_record(Environment *env, vrnlp *lp, R **slot, int ndoubles) {
  int st = 0;
  // An existing record is kept and only its shared parts are set up again, so devex weights
  // survive a repeated initialisation.
  if (!*slot) {
    *slot = alloc_record<R>(env, lp->data->nlogical_end, lp->data->nrows, ndoubles, &st);
    if (st) return st;
  }
  set_up_common(env, lp, *slot);
  return 0;
}

// Frees the record in the slot, detaching the rejection list it lends.
template <class R> void free_record(Environment *env, vrnlp *lp, R **slot) {
  PrimalState *ps = lp && lp->primal_state ? lp->primal_state : nullptr;
  if (!ps || !*slot) return;
  detach_rejection_list(ps, (*slot)->rejection_area, (*slot)->rejection_area + 36);
  mem_free(env->allocator, reinterpret_cast<void **>(slot));
}

}  // namespace

int spx_init_full_pricing(Environment *env, vrnlp *lp) {
  PrimalState *ps = lp->primal_state;
  spx_free_partial_pricing(env, lp);
  spx_free_devex_pricing(env, lp);
  spx_free_steepest_edge(env, lp);
  int st = init_record(env, lp, &ps->full_pricing, 1);
  // The pivot rows that update the entries are formed from the row copy, so the rule cannot run
  // without it. If either step fails, both the record and the row copy are released.
  if (!st) st = spx_build_row_copy(env, lp);
  if (st) {
    spx_free_full_pricing(env, lp);
    spx_free_row_copy(env, lp);
  }
  return st;
}

int spx_init_devex_pricing(Environment *env, vrnlp *lp) {
  PrimalState *ps = lp->primal_state;
  spx_free_partial_pricing(env, lp);
  spx_free_full_pricing(env, lp);
  spx_free_steepest_edge(env, lp);
  int st = init_record(env, lp, &ps->devex_pricing, 3);
  if (!st) {
    // The ratios of a new record are unset and those of a kept one may be outdated, so they must
    // be rebuilt before the first choice.
    ps->devex_pricing->stale = 1;
    st = spx_build_row_copy(env, lp);
  }
  if (st) {
    spx_free_devex_pricing(env, lp);
    spx_free_row_copy(env, lp);
  }
  return st;
}

void spx_free_full_pricing(Environment *env, vrnlp *lp) {
  if (lp && lp->primal_state) free_record(env, lp, &lp->primal_state->full_pricing);
}

void spx_free_devex_pricing(Environment *env, vrnlp *lp) {
  if (lp && lp->primal_state) free_record(env, lp, &lp->primal_state->devex_pricing);
}

void spx_reset_primal_weights(vrnlp *lp, WorkCounter *counter) {
  PrimalState *ps = lp ? lp->primal_state : nullptr;
  if (!ps || !ps->devex_pricing) return;
  int N = lp->data->nlogical_end;
  for (int j = 0; j < N; ++j) ps->devex_pricing->weights[j] = 1.0;
  // The ratios were divided by the old weights and no longer match.
  ps->devex_pricing->stale = 1;
  clk_charge(counter, static_cast<uint64_t>(N));
}

// ---------------------------------------------------------------- hooks

void spx_primal_pricing_invalidate(PrimalState *ps) {
  switch (hook_kind(ps)) {
    case K_PARTIAL:
      if (ps->partial_pricing) ps->partial_pricing->stale = 1;
      break;
    case K_DEVEX: ps->devex_pricing->stale = 1; break;
    case K_STEEPEST: ps->steepest_pricing->stale = 1; break;
    // Full pricing uses the entries themselves as keys and has no stale flag, so resetting the
    // heap does the same job.
    case K_FULL: util_reset_candidate_heap(&ps->full_pricing->heap); break;
    default: break;
  }
}

void spx_primal_pricing_changed(Environment *env, PrimalState *ps, vrnlp *lp, int count, const int *columns) {
  if (count <= 0) return;
  switch (hook_kind(ps)) {
    case K_PARTIAL:
      // The candidate list cannot be re-keyed column by column, so one changed column makes all
      // its keys stale.
      if (ps->partial_pricing) ps->partial_pricing->stale = 1;
      break;
    case K_DEVEX: devex_changed(env, ps->devex_pricing, lp, count, columns); break;
    case K_STEEPEST: steepest_changed(env, ps->steepest_pricing, lp, count, columns); break;
    case K_FULL: util_update_candidate_heap(env, &ps->full_pricing->heap, lp->solinfo->dj, count, columns); break;
    default: break;
  }
}

// The rule's price function: a column or -1.
static int rule_price(Environment *env, PrimalState *ps, vrnlp *lp, double tol) {
  WorkCounter *wc = env_counter(env);
  const int32_t *marks = lp->basis_header->colmark;
  const double *e = lp->solinfo->dj;
  switch (hook_kind(ps)) {
    case K_PARTIAL: return ps->partial_pricing ? partial_price(ps->partial_pricing, lp, marks, wc, tol) : -1;
    case K_DEVEX: {
      PrimalPricingData *r = ps->devex_pricing;
      if (r->stale) {
        devex_all_ratios(r, lp, wc);
        r->stale = 0;
      }
      PriceView v{&r->free_count, r->free_list, r->ratios, &r->stale, &r->heap};
      return price_with_view(env, lp, &v, e, marks, tol, wc);
    }
    case K_STEEPEST: {
      SteepestEdgeData *r = ps->steepest_pricing;
      if (r->stale) steepest_changed(env, r, lp, -1, nullptr);
      PriceView v{&r->free_count, r->free_list, r->ratios, &r->stale, &r->heap};
      return price_with_view(env, lp, &v, e, marks, tol, wc);
    }
    case K_FULL: {
      FullPricingData *r = ps->full_pricing;
      PriceView v{&r->free_count, r->free_list, lp->solinfo->dj, nullptr, &r->heap};
      return price_with_view(env, lp, &v, e, marks, tol, wc);
    }
    default: return -1;
  }
}

// Takes the rule's proposal, checks it against its reduced cost and searches again if it does not
// hold up. Returns false with *entering = -1 when no column passes.
bool spx_primal_choose_entering(Environment *env, PrimalState *ps, vrnlp *lp, int *entering) {
  WorkCounter *wc = env_counter(env);
  double tol = pricing_tolerance(ps);
  double *e = lp->solinfo->dj;
  const int32_t *st = lp->solinfo->cstat;
  const int N = lp->data->nlogical_end;
  int c = rule_price(env, ps, lp, tol);
  while (c >= 0) {
    clk_charge(wc, 2);
    bool partial = partial_in_force(ps);
    if (partial)
      e[c] = spx_partial_chosen_value(ps->partial_pricing);
    else
      spx_primal_reduced_cost(lp, c, &e[c], lp->solinfo->pi, wc);
    // e[c] was just overwritten, so the ratio and heap key built from the old value have to
    // follow.
    spx_primal_pricing_changed(env, ps, lp, 1, &c);
    double v = e[c];
    // A free column can move in either direction, so a positive reduced cost is as good as a
    // negative one.
    if (st[c] == 3) v = -std::fabs(v);
    // The factor just below 1 keeps a value that rounding left a hair short of the tolerance from
    // being refused.
    if (v < -0.9999999999999 * tol) break;
    c = -1;
    if (partial) {
      // The proposal may have come from biased keys. With the bias off and the list stale, pricing
      // is repeated on plain reduced costs, and the loop tests the new column in the same way.
      spx_set_bias_type(&ps->bias, BIAS_OFF, wc);
      ps->partial_pricing->stale = 1;
      c = partial_price(ps->partial_pricing, lp, lp->basis_header->colmark, wc, tol);
    } else {
      // The most negative entry below -tol over all columns, lowest index on ties.
      double best = -tol;
      const int32_t *mk = lp->basis_header->colmark;
      for (int j = 0; j < N; ++j)
        if (e[j] < best && mk[j] == 0 && st[j] != 1) {
          best = e[j];
          c = j;
        }
      clk_charge(wc, static_cast<uint64_t>(N));
      if (c >= 0) {
        spx_primal_reduced_cost(lp, c, &e[c], lp->solinfo->pi, wc);
        spx_primal_pricing_changed(env, ps, lp, 1, &c);
        // The scan used stored entries, which may have drifted, so the winner is confirmed with
        // its recomputed value. There is no second scan: a failure here means no entering column.
        if (!(e[c] < -0.9999999999999 * tol)) c = -1;
      }
      break;
    }
  }
  *entering = c;
  return c >= 0;
}

void spx_primal_reduced_cost(const vrnlp *lp, int j, double *out, const double *y, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  // The primal state decides the phase, then the dual state; with neither, phase 2 costs apply. In
  // phase 1 structural columns are priced with zero cost.
  int phase = lp->primal_state ? lp->primal_state->phase : lp->dual_state ? lp->dual_state->phase : 2;
  double s;
  if (j < d->ncols_ext) {
    s = phase == 1 ? 0.0 : d->obj[j] * d->objsen;
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
      double yi = y[d->matind[q]];
      if (yi != 0) s -= d->matval[q] * yi;
    }
    clk_charge(counter, 4 * static_cast<uint64_t>(d->matcnt[j]));
  } else {
    s = -d->slackcoef[j - d->ncols_ext] * y[d->slackrow[j - d->ncols_ext]];
  }
  // The sign change makes a negative value mean improvement at the upper bound too: a raw 3
  // becomes -3. The clamp to 1e75 on either side follows it.
  if (lp->solinfo->cstat[j] == 2) s = -s;
  if (s > 1e75) s = 1e75;
  if (s < -1e75) s = -1e75;
  *out = s;
}

void spx_primal_update_weights(Environment *env, PrimalState *ps, vrnlp *lp, int r, int l, int q, WorkVector *alpha,
                               PackedVector **row_vector, WorkVector **pivot_row) {
  WorkCounter *wc = env_counter(env);
  // The norm update comes first and receives the same in-out pointers, so any row it fills in is
  // reused below instead of being computed again.
  if (ps->steepest_pricing)
    steepest_update_norms(env, ps->steepest_pricing, lp, r, l, q, alpha, row_vector, pivot_row, wc);
  PrimalPricingData *rec = ps->devex_pricing;
  if (!rec) return;
  const int N = lp->data->nlogical_end;
  if (!*pivot_row) {
    if (!*row_vector) {
      lu_btran_leaving_row_of_variant(lp->factor, &rec->row_vector, r, wc);
      *row_vector = &rec->row_vector;
    }
    int64_t walked = 0;
    spx_compute_pivot_row(&rec->pivot_row, *row_vector, lp->row_copy, lp->solinfo->cstat, &walked, wc);
    *pivot_row = &rec->pivot_row;
    if (spx_sample_pricing_costs(lp)) spx_sample_row_cost(lp, static_cast<double>(walked), rec->pivot_row.listed);
  }
  double g = std::sqrt(util_sum_squares_work_vector(alpha, wc));
  // A weight far above the norm it stands for is a poor reference, so all weights restart at 1.
  // With g = 2 an entering weight of 7 triggers this and 5 does not; below g = 1 the limit is 3.
  // The ratios are then stale, so the update is skipped.
  if (q < N && ((g < 1 && rec->weights[q] > 3) || (g >= 1 && rec->weights[q] > 3 * g))) {
    spx_reset_primal_weights(lp, wc);
    return;
  }
  double a = std::fabs(alpha->values[r]);
  // The floor keeps a tiny pivot from making the quotient infinite.
  if (a < 1e-10) a = 1e-10;
  double rho = g / a;
  const WorkVector *pr = *pivot_row;
  const double *e = lp->solinfo->dj;
  for (int t = 0; t < pr->listed; ++t) {
    int j = pr->positions[t];
    double w = std::fabs(pr->values[j]) * rho;
    // Weights only grow between resets. With g = 5 and |alpha_r| = 4, rho is 1.25, so a row entry
    // of 8 asks for 10, and a weight of 6 is raised while 12 stays. The heap is not touched here;
    // spx_primal_pricing_after_pivot reports the changed columns.
    if (rec->weights[j] < w) {
      rec->weights[j] = w;
      rec->ratios[j] = e[j] / w;
    }
  }
  clk_charge(wc, 3 * static_cast<uint64_t>(pr->listed > 0 ? pr->listed : 0));
  // The leaving column starts with max(rho, 1), so its weight never falls below the reset value.
  if (l < N) rec->weights[l] = rho > 1 ? rho : 1;
}

void spx_primal_pricing_after_pivot(Environment *env, PrimalState *ps, int q, int r, int l, int flip_kind,
                                    double dual_step, double leaving_value, double row_step, PackedVector *rho,
                                    vrnlp *lp, double *y, PackedVector *dual_change, double *e,
                                    WorkVector *pivot_row) {
  WorkCounter *wc = env_counter(env);
  clk_charge(wc, 2);
  if (partial_in_force(ps)) {
    if (ps->partial_pricing)
      partial_after_pivot(ps->partial_pricing, env, q, r, l, rho, lp, dual_step, row_step, y, dual_change, wc);
    return;
  }
  WorkVector *own = ps->full_pricing       ? &ps->full_pricing->pivot_row
                    : ps->devex_pricing    ? &ps->devex_pricing->pivot_row
                    : ps->steepest_pricing ? &ps->steepest_pricing->pivot_row
                                           : nullptr;
  if (!own) return;
  const int N = lp->data->nlogical_end;
  const int32_t *st = lp->solinfo->cstat;
  // Callers may pass no row; the PrimalState's own vector then collects the pivot step, emptied
  // first of old entries.
  if (!rho) {
    rho = &ps->row_work;
    rho->count = 0;
  }
  if (q >= 0) {
    if (l < 0 && r < 0) {
      // Entries are negated at an upper bound, so moving to the other bound flips the sign while
      // the duals stay as they are.
      if (q < N && !(flip_kind == 3 && st[q] != 2)) {
        e[q] = -e[q];
        spx_primal_pricing_changed(env, ps, lp, 1, &q);
      }
    } else if (dual_change && pivot_row) {
      for (int t = 0; t < dual_change->count; ++t) y[dual_change->indices[t]] += dual_step * dual_change->values[t];
      for (int t = 0; t < pivot_row->listed; ++t) {
        int j = pivot_row->positions[t];
        e[j] += dual_step * pivot_row->values[j];
      }
      clk_charge(wc, 2 * static_cast<uint64_t>(dual_change->count + pivot_row->listed));
      if (l < N) {
        e[l] = leaving_value;
        spx_primal_pricing_changed(env, ps, lp, 1, &l);
      }
      spx_primal_pricing_changed(env, ps, lp, pivot_row->listed, pivot_row->positions);
    } else {
      util_append_packed_vector(rho, r, row_step);
    }
  }
  if (rho->count > 0) {
    lu_btran_of_variant(lp->factor, rho, rho, wc);
    for (int t = 0; t < rho->count; ++t) y[rho->indices[t]] += rho->values[t];
    // The solved row gives the change of the duals, and its product with the row copy gives the
    // matching change of the entries, so the two stay consistent without a full recomputation.
    spx_compute_pivot_row(own, rho, lp->row_copy, st, nullptr, wc);
    for (int t = 0; t < own->listed; ++t) {
      int j = own->positions[t];
      e[j] += own->values[j];
    }
    spx_primal_pricing_changed(env, ps, lp, own->listed, own->positions);
    rho->count = 0;
  }
  // The entries of the two exchanged columns are set last, because the row updates above may have
  // added to them.
  if (r >= 0 && q >= 0) {
    if (l < N) {
      // A leaving column with mark 2 must not be chosen again, so it gets the excluded value
      // instead of its reduced cost.
      if (lp->basis_header->colmark[l] == 2) {
        e[l] = kExcluded;
      } else if (ps->phase == 1) {
        spx_primal_reduced_cost(lp, l, &e[l], y, wc);
      } else {
        double v = leaving_value;
        // A value recorded for position r among the dual superbasics is added to the leaving
        // value; a negative index means there is none.
        int at = spx_superbasic_find(&lp->solinfo->dual_superbasics, r);
        if (at >= 0) v += lp->solinfo->dual_superbasics.values[at];
        e[l] = v;
      }
      spx_primal_pricing_changed(env, ps, lp, 1, &l);
    }
    if (q < N) {
      // The entering column is basic now, and reporting the change carries the excluded value into
      // the ratios and the heap.
      e[q] = kExcluded;
      spx_primal_pricing_changed(env, ps, lp, 1, &q);
    }
  }
}

void spx_full_recompute(FullPricingData *rec, double *y, vrnlp *lp, double *e, WorkCounter *counter) {
  spx_compute_reduced_costs(lp, y, e, rec->costs, counter);
  // The heap was ranked by the previous entries, so it is reset after the new ones are in place.
  util_reset_candidate_heap(&rec->heap);
}

void spx_devex_recompute(PrimalPricingData *rec, double *y, vrnlp *lp, double *e, WorkCounter *counter) {
  spx_compute_reduced_costs(lp, y, e, rec->costs, counter);
  // Ratios are not rebuilt here; the flag leaves that to the next price call.
  rec->stale = 1;
}

void spx_compact_free_lists(vrnlp *lp, WorkCounter *counter) {
  PrimalState *ps = lp->primal_state;
  if (!ps) return;
  const int32_t *st = lp->solinfo->cstat;
  // Works in place and keeps the order, since k never runs ahead of e. The partial record has no
  // free list and needs no pass.
  auto compact = [&](int32_t *list, int32_t *count) {
    int k = 0;
    for (int e = 0; e < *count; ++e)
      if (st[list[e]] == 3) list[k++] = list[e];
    clk_charge(counter, 2 * static_cast<uint64_t>(*count));
    *count = k;
  };
  if (ps->devex_pricing) compact(ps->devex_pricing->free_list, &ps->devex_pricing->free_count);
  if (ps->full_pricing) compact(ps->full_pricing->free_list, &ps->full_pricing->free_count);
  if (ps->steepest_pricing) compact(ps->steepest_pricing->free_list, &ps->steepest_pricing->free_count);
}
