// state: the working state of the QP simplex on a KKT problem, its phases,
// the bounds of the basic variables in each iteration type, the feasibility
// tests that decide the phase and the QP objective at a KKT basic solution.
//
// Basic bounds (SolutionInfo work_b, work_c by basis position):
//   - primal mode keeps the basic primal pair columns in their working bounds;
//     a pair whose reduced cost was dropped (mark 32) is free, and the reduced
//     cost of the pending pair keeps the sign it has;
//   - dual mode keeps the sign of each basic reduced cost that its partner's
//     place asks for (>= 0 at lower, <= 0 at upper, 0 when the partner is free,
//     the side nearer to the partner's value when both are basic), and lets a
//     basic primal pair column whose partner is basic as well run out towards
//     the bound farther from its value.
//
// The objective at a KKT basic solution needs no product with Q: with the
// stationarity rows c + Qx = A'y + d (times the sense) the QP objective is
// c'x + x'Qx/2 = (c'x + b'y + l'd_l + u'd_u) / 2, which the working data give
// term by term.
#include "qp/state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qp/qp.h"

namespace {


// Rounds up to a multiple of 16: 24 becomes 32 and 32 stays. The pieces carved from the state's
// single block are sized this way, so that each piece after a rounded one starts at a multiple of
// 16 bytes from the block's start.
inline size_t round16(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

// The KKT problem's layout (null for a problem built without one).
const KktLayout *layout_of(const vrnlp *lp) { return static_cast<const KktLayout *>(lp->qp_aux); }

// Value of KKT column h: its basic value, its working bound when nonbasic at a
// bound, its superbasic value or 0 when free.
double column_value(const QpSimplexState *st, const SolutionInfo *si, int h) {
  // The basis position decides first; the status is read only for a nonbasic column. The bounds
  // are the working ones, so a perturbed or shifted bound gives the perturbed value.
  int p = st->basis_pos[h];
  if (p >= 0) return si->xbasic[p];
  switch (si->cstat[h]) {
    case 0: return st->work_lb[h];
    case 2: return st->work_ub[h];
    default: {
      // A column at status 3 that the superbasic list does not hold is a free one resting at 0.
      int q = spx_superbasic_find(&si->primal_superbasics, h);
      return q >= 0 ? si->primal_superbasics.values[q] : 0.0;
    }
  }
}

// Frees only the arrays allocated one by one. The candidate arrays, the bias buffer and the heap
// buffer lie on the state's block and go with it, so they must not be freed here.
void free_arrays(Environment *env, QpSimplexState *st) {
  mem_free_env(env, &st->checkpoint_status);
  mem_free_env(env, &st->work_lb);
  mem_free_env(env, &st->work_ub);
  mem_free_env(env, &st->work_rhs);
  mem_free_env(env, &st->basis_pos);
  mem_free_env(env, &st->infeas);
  mem_free_env(env, &st->change_list);
  mem_free_env(env, &st->primal_flags);
  mem_free_env(env, &st->dual_flags);
  mem_free_env(env, &st->removal_list);
  util_free_packed_vector(env, &st->packed);
  qp_free_ratio_test_data(env, &st->ratio);
}

// Sets up the pricing bias over the pairs (off when its level is 0).
void init_bias(Environment *env, vrnlp *lp, QpSimplexState *st, void *buffer) {
  const int off = env->lp_params->pricing_bias_level == 0;
  // The buffer is passed only at creation; a reset passes null, the bias buffer being already on
  // the block.
  spx_init_bias(&st->bias, buffer, st->pairs, lp->data->nrows, lp->data->ncols_ext, off, env_counter(env));
}

}  // namespace

double qp_kkt_objective_scale(const vrnlp *kkt) {
  const KktLayout *L = layout_of(kkt);
  return L && lp_is_scaled(kkt) ? L->objective_scale : 1.0;
}

// ---------------------------------------------------------------------------
// Creation, reset and release

int qp_init_simplex_state(Environment *env, vrnlp *kkt) {
  const ProblemData *d = kkt->data;
  QpSimplexState *st = qp_state_of(kkt);
  const int rows = d->nrows;
  const int E = d->ncols_ext;
  // 2n + 3m columns and n + 2m rows: the layout's pair count, or the
  // difference of the two.
  const KktLayout *layout = layout_of(kkt);
  // With 3 QP columns and 2 QP rows the KKT problem has 12 columns and 7 rows, and the difference
  // gives the 5 pairs.
  const int P = layout ? layout->pairs : d->ncols - rows;
  if (!st) {
    const int len = kkt->basis_header ? kkt->basis_header->rejection_class : 5;
    const int64_t bias_bytes = spx_bias_buffer_bytes(P);
    // Tested before the sizes are cast to size_t, where a negative value would turn into a huge
    // one.
    if (P < 0 || bias_bytes < 0 || len < 0) return VRNERR_NO_MEMORY;
    const size_t rec = round16(sizeof(QpSimplexState));
    // One entry more than the list length, 4 bytes each: length 5 needs 24 bytes and takes 32. The
    // block holds, in this order, the record, the bias buffer, two arrays of this size and the
    // heap buffer; the offsets below must follow the same order.
    const size_t cand = round16(4 * (static_cast<size_t>(len) + 1));
    const size_t total = rec + static_cast<size_t>(bias_bytes) + 2 * cand + util_candidate_heap_bytes(P);
    char *block = static_cast<char *>(mem_alloc(env->allocator, total));
    if (!block) return VRNERR_NO_MEMORY;
    // Only the record is cleared. Its array pointers thereby start as null, which is how the
    // allocation step further down recognises a new state.
    std::memset(block, 0, rec);
    st = reinterpret_cast<QpSimplexState *>(block);
    st->block = block;
    // Recovers the QP's size from the KKT counts: 7 rows less 5 pairs gives 2 QP rows, and 5 less
    // 2 gives 3 QP columns.
    st->m = rows - P;
    st->n = P - st->m;
    st->pairs = P;
    st->dual_offset = rows;
    st->ncols = E;
    st->colspace = std::max(std::max(E, d->nlogical_end), 1);
    st->cand_len = len;
    char *bias_buf = block + rec;
    st->rejected_cands = reinterpret_cast<int32_t *>(bias_buf + bias_bytes);
    st->rejected_partner_pos = reinterpret_cast<int32_t *>(bias_buf + bias_bytes + cand);
    init_bias(env, kkt, st, bias_buf);
    // The heap is given the address of the weights member inside this record, so the record must
    // stay where it is for as long as the heap is used.
    util_init_candidate_heap(&st->heap, bias_buf + bias_bytes + 2 * cand, P, &st->bias.weights);
    // Stored before the arrays are allocated, because the failure path below releases the state
    // through this slot.
    kkt->qp_simplex_state = st;
  } else {
    init_bias(env, kkt, st, nullptr);
  }

  const LpParams *prm = env->lp_params;
  // Phase 0 matches neither phase test in qp_select_phase, so the first selection after a reset
  // removes no perturbation and counts no fallback.
  st->phase = 0;
  st->fallback_count = 0;
  st->rejected_count = 0;
  spx_init_shift_record(&st->perturbation, env);
  st->pending_pair = -1;
  st->last_leaving = -1;
  st->reset_count = 0;
  st->checkpoint_entering = -1;
  // E = 500 gives the cube root of 250000, about 62.996, hence 62 + 10 = 72 iterations. The
  // product is formed in double, since E * E could overflow an int.
  st->checkpoint_window = static_cast<int64_t>(std::floor(std::cbrt(static_cast<double>(E) * E))) + 10;
  st->checkpoint_iteration = 0;
  st->removal_pivot = 0;
  st->unremoved_primal = 0;
  st->unremoved_dual = 0;
  st->removal_count = 0;
  st->feas_tol = prm->eprhs;
  st->ftran_total = 0;
  st->pricing_mode = 0.0;
  st->shift_tol = st->work_shift_tol = std::min(prm->eprhs, d->primal_itol);
  st->entering_partner_pos = -1;
  st->change_count = 0;
  spx_init_progress(&st->progress, env, kkt);
  st->packed.count = 0;

  // One pointer stands for all the arrays: either every allocation below succeeds or the whole
  // state is freed, so a state with work_lb has the others too.
  if (!st->work_lb) {
    const int64_t cs = st->colspace;
    st->checkpoint_status = mem_alloc_n<int32_t>(env, P);
    st->work_lb = mem_alloc_n<double>(env, cs);
    st->work_ub = mem_alloc_n<double>(env, cs);
    st->work_rhs = mem_alloc_n<double>(env, rows);
    st->basis_pos = mem_alloc_n<int32_t>(env, cs);
    st->infeas = mem_alloc_n<double>(env, P);
    st->change_list = mem_alloc_n<int32_t>(env, P);
    st->primal_flags = static_cast<uint8_t *>(mem_calloc(env->allocator, std::max(P, 1), 1));
    st->dual_flags = static_cast<uint8_t *>(mem_calloc(env->allocator, std::max(P, 1), 1));
    st->removal_list = mem_alloc_n<int32_t>(env, 2 * static_cast<int64_t>(P));
    int status = util_alloc_packed_vector(env, &st->packed, rows);
    // Skipped when the packed vector has failed, so that its error status is not overwritten by a
    // success here.
    if (status == 0) st->ratio = qp_alloc_ratio_test_data(env, rows, &status);
    if (status != 0 || !st->checkpoint_status || !st->work_lb || !st->work_ub || !st->work_rhs || !st->basis_pos ||
        !st->infeas || !st->change_list || !st->primal_flags || !st->dual_flags || !st->removal_list) {
      qp_free_simplex_state(env, kkt);
      return VRNERR_NO_MEMORY;
    }
    for (int k = 0; k < P; ++k) st->checkpoint_status[k] = 0;
    // No column has a basis position until a basis is installed. This runs for new arrays only; a
    // reset leaves the old positions in place.
    for (int64_t j = 0; j < cs; ++j) st->basis_pos[j] = -1;
    st->packed.count = 0;
  }
  // A borrowed pointer into the problem data, set again at every call and never freed with the
  // record.
  st->ratio->weights = d->matcnt;
  return 0;
}

void qp_free_simplex_state(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp) || !lp->qp_simplex_state) return;
  QpSimplexState *st = qp_state_of(lp);
  // The arrays go first, because the pointers to them are stored in the block released next.
  free_arrays(env, st);
  // The pointer is copied to a local because the record that holds it lies inside the block being
  // freed.
  void *block = st->block;
  mem_free_env(env, &block);
  lp->qp_simplex_state = nullptr;
}

RatioTestData *qp_alloc_ratio_test_data(Environment *env, int rows, int *status) {
  // Zeroed, so that after a partial failure the release routine finds null, not garbage, in the
  // pointers that were not reached.
  RatioTestData *r = static_cast<RatioTestData *>(mem_calloc(env->allocator, 1, sizeof(RatioTestData)));
  // At least one entry is requested even for zero rows; the recorded capacity remains the true row
  // count.
  const int64_t cap = std::max(rows, 1);
  if (r) {
    r->positions = mem_alloc_n<int32_t>(env, cap);
    r->steps = mem_alloc_n<double>(env, cap);
    r->pivots = mem_alloc_n<double>(env, cap);
  }
  if (!r || !r->positions || !r->steps || !r->pivots) {
    qp_free_ratio_test_data(env, &r);
    if (status) *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  r->capacity = rows;
  r->pivot_tol = 1e-8;
  r->count = 0;
  r->leaving = -1;
  r->leave_kind = QP_LEAVE_UNDECIDED;
  if (status) *status = 0;
  return r;
}

void qp_free_ratio_test_data(Environment *env, RatioTestData **record) {
  if (!record || !*record) return;
  RatioTestData *r = *record;
  mem_free_env(env, &r->positions);
  mem_free_env(env, &r->steps);
  mem_free_env(env, &r->pivots);
  mem_free_env(env, record);
}

// ---------------------------------------------------------------------------
// Iteration types and basic bounds

int qp_in_primal_mode(const vrnlp *kkt) {
  const QpSimplexState *st = qp_state_of(kkt);
  const int kind = kkt->solinfo->method;
  // Phase 0 answers 0 for either kind, so the answer means something only once qp_select_phase has
  // run.
  return (st->phase == 2 && kind == 1) || (st->phase == 1 && kind == 2);
}

// Fills the bounds from the current head, marks and working bounds. The result is a copy: after a
// change to any of these the affected positions must be set again.
void qp_set_basic_bounds(vrnlp *kkt, int first, int last, WorkCounter *counter) {
  const QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  const int32_t *mark = kkt->basis_header->colmark;
  const int P = st->pairs, D = st->dual_offset;
  // The pending pair is named by its primal column; the column looked for in the head is its
  // reduced cost, at offset D.
  const int pending = st->pending_pair >= 0 ? D + st->pending_pair : -1;
  for (int p = first; p <= last; ++p) {
    const int h = si->head[p];
    double lo, hi;
    // The test h < P must come first, since D + h is a partner only for a primal pair column.
    if (h < P && mark[D + h] == 32) {
      lo = -kInf;
      hi = kInf;
    } else if (h == pending) {
      // A pending reduced cost of -0.5 gets the range up to 0: it may shrink to zero but not cross
      // it. A value of exactly 0 is treated as nonnegative.
      if (si->xbasic[p] < 0) {
        lo = -kInf;
        hi = 0.0;
      } else {
        lo = 0.0;
        hi = kInf;
      }
    } else {
      lo = st->work_lb[h];
      hi = st->work_ub[h];
    }
    si->work_b[p] = lo;
    si->work_c[p] = hi;
  }
  // The guard keeps an empty range from being charged: a negative length would wrap to a huge
  // unsigned count.
  if (last >= first) clk_charge(counter, 3 * static_cast<uint64_t>(last - first + 1));
}

void qp_set_relaxed_basic_bounds(vrnlp *kkt, int first, int last, WorkCounter *counter) {
  const QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  const int32_t *mark = kkt->basis_header->colmark;
  const int P = st->pairs, D = st->dual_offset;
  for (int p = first; p <= last; ++p) {
    const int h = si->head[p];
    double lo = -kInf, hi = kInf;
    // Row duals, the columns from P to D - 1, fall through with both bounds infinite and so never
    // block a step.
    if (h < D) {
      if (h < P && st->basis_pos[D + h] >= 0) {
        const double l = st->work_lb[h], u = st->work_ub[h], x = si->xbasic[p];
        // Compares the value with the midpoint of the bounds without dividing. With bounds 0 and
        // 10 and a value of 12, 10 <= 24 holds and the lower limit becomes 10: the column may come
        // back to its upper bound and stops there. At -3 the upper limit becomes 0 instead.
        if (l + u <= 2 * x)
          lo = u;
        else
          hi = l;
      }
    } else {
      const int k = h - D;
      // The reduced cost of a fixed or dropped column may take either sign, so it keeps infinite
      // bounds.
      if (mark[k] != 2 && mark[k] != 32) {
        const int q = st->basis_pos[k];
        if (q >= 0) {
          const double l = st->work_lb[k], u = st->work_ub[k], x = si->xbasic[q];
          // The same midpoint test as for the primal member, so both members of a pair agree on
          // the side: for the value 12 between 0 and 10 the reduced cost is held at or below 0,
          // the sign that belongs to the upper bound.
          if (l + u <= 2 * x)
            hi = 0.0;
          else
            lo = 0.0;
        } else if (si->cstat[k] == 0) {
          lo = 0.0;
        } else if (si->cstat[k] == 2) {
          hi = 0.0;
        } else {
          // A nonbasic partner strictly between its bounds, or free, is stationary only with a
          // zero reduced cost.
          lo = hi = 0.0;
        }
      }
    }
    si->work_b[p] = lo;
    si->work_c[p] = hi;
  }
  if (last >= first) clk_charge(counter, 3 * static_cast<uint64_t>(last - first + 1));
}

// ---------------------------------------------------------------------------
// Feasibility tests

int qp_is_dual_feasible(vrnlp *kkt, WorkCounter *counter, double tau) {
  const QpSimplexState *st = qp_state_of(kkt);
  // While some working costs still differ from the true ones, the signs below would be judged on
  // altered data, so the answer is no without a scan.
  if (st->unremoved_dual > 0) return 0;
  const SolutionInfo *si = kkt->solinfo;
  const int32_t *mark = kkt->basis_header->colmark;
  const int D = st->dual_offset, rows = kkt->data->nrows;
  int ok = 1;
  int p = 0;
  for (; p < rows && ok; ++p) {
    const int h = si->head[p];
    if (h < D) continue;
    const int k = h - D;
    // A mark of any kind on either member takes the pair out of the test, including a candidate
    // that is only rejected for now.
    if (mark[k] != 0 || mark[h] != 0) continue;
    const double v = si->xbasic[p];
    // The status of the partner fixes the sign asked for. With tau 1e-6 and the partner at its
    // lower bound, -5e-7 passes and -2e-6 fails. A basic partner sets no condition here; the
    // pending pair is looked at after the loop.
    switch (si->cstat[k]) {
      case 0: ok = !(v < -tau); break;
      case 2: ok = !(v > tau); break;
      case 3: ok = !(std::fabs(v) > tau); break;
      default: break;
    }
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(p));
  // In phase 1 a pair with both members basic is complementary only if its reduced cost has
  // reached zero, so a larger value of either sign keeps the phase from ending.
  if (ok && st->phase == 1 && st->pending_pair >= 0) {
    const int q = st->basis_pos[D + st->pending_pair];
    if (q >= 0 && std::fabs(si->xbasic[q]) > tau) ok = 0;
  }
  return ok;
}

int qp_is_primal_feasible(vrnlp *kkt, WorkCounter *counter, double tau) {
  const QpSimplexState *st = qp_state_of(kkt);
  if (st->unremoved_primal > 0) return 0;
  const SolutionInfo *si = kkt->solinfo;
  const int32_t *mark = kkt->basis_header->colmark;
  const int P = st->pairs, D = st->dual_offset, rows = kkt->data->nrows;
  int ok = 1;
  int p = 0;
  for (; p < rows && ok; ++p) {
    const int h = si->head[p];
    // Unlike the dual test, this one still checks fixed columns (mark 2); it skips the marks from
    // 3 up and any column whose reduced cost carries a mark.
    if (h >= P || mark[h] >= 3 || mark[D + h] != 0) continue;
    const double x = si->xbasic[p], l = st->work_lb[h], u = st->work_ub[h];
    // An infinite bound is left out of the comparison, and a value may pass a finite one by up to
    // tau.
    if ((l > -kInf && x < l - tau) || (u < kInf && x > u + tau)) ok = 0;
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(p));
  return ok;
}

int qp_is_phase_feasible(vrnlp *kkt, WorkCounter *counter, double tau) {
  return kkt->solinfo->method == 2 ? qp_is_dual_feasible(kkt, counter, tau)
                                   : qp_is_primal_feasible(kkt, counter, tau);
}

// ---------------------------------------------------------------------------
// Phase selection

void qp_select_phase(Environment *env, vrnlp *kkt, int keep_tolerance, double tau) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  WorkCounter *wc = env_counter(env);
  const int last = kkt->data->nrows - 1;
  const bool dual_kind = si->method == 2;
  // Repeats the tests' own first check on the side that belongs to the kind: costs for kind 2,
  // bounds for kind 1.
  const bool clean = dual_kind ? st->unremoved_dual == 0 : st->unremoved_primal == 0;
  const bool feasible = clean && (dual_kind ? qp_is_dual_feasible(kkt, wc, tau) : qp_is_primal_feasible(kkt, wc, tau));
  if (feasible) {
    // Phase 1 ran on altered data of the other side: bounds for kind 2, costs for kind 1. These
    // are restored before the basic bounds are set, because the bounds are copied from the working
    // data.
    if (st->phase == 1) {
      if (dual_kind)
        qp_remove_primal_perturbation(&st->perturbation, env, kkt, QP_MODE_FORCED);
      else
        qp_remove_dual_perturbation(&st->perturbation, env, kkt, QP_MODE_FORCED);
    }
    st->phase = 2;
    if (dual_kind)
      qp_set_relaxed_basic_bounds(kkt, 0, last, wc);
    else
      qp_set_basic_bounds(kkt, 0, last, wc);
  } else {
    // Only a fall from phase 2 counts. Staying in phase 1, or starting from phase 0, leaves the
    // tolerance and the count unchanged.
    if (st->phase == 2 && keep_tolerance == 0) {
      st->fallback_count += 1;
      spx_tighten_tolerance(&st->shift_tol);
      st->work_shift_tol = st->shift_tol;
    }
    st->phase = 1;
    // The bounds are those of the other kind's iteration type, and the forced shift then acts on
    // the values that violate them: bounds are shifted for kind 2, costs for kind 1.
    if (dual_kind) {
      qp_set_basic_bounds(kkt, 0, last, wc);
      qp_shift_primal_infeasibilities(&st->perturbation, env, kkt, QP_MODE_FORCED);
    } else {
      qp_set_relaxed_basic_bounds(kkt, 0, last, wc);
      qp_shift_dual_infeasibilities(&st->perturbation, env, kkt, QP_MODE_FORCED);
    }
  }
  // Computed last, since removing or shifting above changes the working bounds and costs that the
  // sum reads.
  si->objval = qp_objective_value(kkt, wc);
}

// ---------------------------------------------------------------------------
// Objective and basic right-hand side

double qp_objective_value(vrnlp *kkt, WorkCounter *counter) {
  const QpSimplexState *st = qp_state_of(kkt);
  const SolutionInfo *si = kkt->solinfo;
  const ProblemData *d = kkt->data;
  const int P = st->pairs, D = st->dual_offset, m = st->m, rows = d->nrows;
  const double *rhs = st->work_rhs;
  // Collects twice the objective, before sense and offset. One free column with cost 1 and
  // diagonal 1 is stationary at x = -1: the sum is -1 and its half, -0.5, equals -1 + 1/2.
  double S = 0.0;
  for (int p = 0; p < rows; ++p) {
    const int h = si->head[p];
    const double v = si->xbasic[p];
    if (h < P) {
      S += v * rhs[m + h];
    } else if (h < D) {
      // Row dual P + i is multiplied by the right-hand side of QP row i.
      S += v * rhs[h - P];
    } else {
      // A reduced cost is multiplied by the working bound its partner rests at. A basic or free
      // partner adds nothing here, which is why the pending pair needs its own term below.
      const int k = h - D;
      if (si->cstat[k] == 0)
        S += v * st->work_lb[k];
      else if (si->cstat[k] == 2)
        S += v * st->work_ub[k];
    }
  }
  // Completes the cost term with the nonbasic primal columns at a bound; the basic ones were added
  // in the loop over the head.
  for (int k = 0; k < P; ++k) {
    if (si->cstat[k] == 0)
      S += st->work_lb[k] * rhs[m + k];
    else if (si->cstat[k] == 2)
      S += st->work_ub[k] * rhs[m + k];
  }
  // With both members basic, value times reduced cost need not vanish: a value of 2 and a reduced
  // cost of 0.5 add 1 to the sum, hence 0.5 to the objective before scaling.
  if (st->pending_pair >= 0)
    S += column_value(st, si, D + st->pending_pair) * column_value(st, si, st->pending_pair);
  for (int i = 0; i < st->removal_count; ++i) {
    const int p = st->removal_list[i];
    if (p < 0 || p >= rows) continue;
    const int h = si->head[p];
    // Exchanges the working cost for the true one on pairs still flagged. With value 4, true cost
    // 5 and working cost 3 it adds 2 * 4 * 2 = 16, which the halving turns into 8 = 4 * (5 - 3).
    if (h < P && st->dual_flags[h]) S += 2 * si->xbasic[p] * (d->rhs[m + h] - rhs[m + h]);
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(rows) + 2 * static_cast<uint64_t>(P));
  const double sigma = d->objsen;
  const double offset = kkt->basis_header ? kkt->basis_header->saved_objoffset : 0.0;
  // The offset is in KKT units and must be added before the scale is applied. A sum of 10, sense
  // -1, offset 2 and scale 4 give (-5 + 2) * 4 = -12.
  return (sigma * 0.5 * S + offset) * qp_kkt_objective_scale(kkt);
}

void qp_compute_basic_rhs(vrnlp *kkt, double *rhs, WorkCounter *counter) {
  const QpSimplexState *st = qp_state_of(kkt);
  const SolutionInfo *si = kkt->solinfo;
  const ProblemData *d = kkt->data;
  const int rows = d->nrows, E = st->ncols;
  // The caller's array is overwritten, not added to, and must hold one entry per KKT row.
  std::memcpy(rhs, st->work_rhs, sizeof(double) * static_cast<size_t>(std::max(rows, 0)));
  uint64_t entries = 0;
  // Runs over the range columns too. Basic columns are skipped because their values are what this
  // right-hand side is solved for; status 3 columns are left to the superbasic loop.
  for (int j = 0; j < E; ++j) {
    double v;
    if (si->cstat[j] == 0)
      v = st->work_lb[j];
    else if (si->cstat[j] == 2)
      v = st->work_ub[j];
    else
      continue;
    if (v == 0.0) continue;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    // Moves the column to the right-hand side: an entry of 10 with the column at 2 and coefficient
    // 3 becomes 4.
    for (int64_t t = b; t < e; ++t) rhs[d->matind[t]] -= v * d->matval[t];
    entries += static_cast<uint64_t>(e - b);
  }
  const SuperbasicList *sb = &si->primal_superbasics;
  for (int q = 0; q < sb->count; ++q) {
    const int j = sb->columns[q];
    const double v = sb->values[q];
    // A listed column counts only while its status is 3. One that has since become basic or gone
    // to a bound is passed over, so it is not subtracted twice or wrongly.
    if (j < 0 || j >= E || si->cstat[j] != 3 || v == 0.0) continue;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t t = b; t < e; ++t) rhs[d->matind[t]] -= v * d->matval[t];
    entries += static_cast<uint64_t>(e - b);
  }
  clk_charge(counter, 3 * entries + static_cast<uint64_t>(E));
}

// ---------------------------------------------------------------------------
// Small predicates and setters

int qp_tolerances_unraised(Environment *env, vrnlp *kkt) {
  const QpSimplexState *st = qp_state_of(kkt);
  const LpParams *prm = env->lp_params;
  // The 1e-10 margin keeps a difference from rounding from counting as a raised tolerance.
  return kkt->basis_header->markowitz - 1e-10 <= prm->epmrk && st->feas_tol - 1e-10 <= prm->eprhs;
}

void qp_set_feasible_flags(SolutionInfo *si, int first, int second) {
  if (si->method == 1) {
    si->pfeas = first;
    si->dfeas = second;
  } else {
    si->pfeas = second;
    si->dfeas = first;
  }
}

// The simplex's clearing of the rejection marks resets the QP state's count,
// and lp_is_perturbed reads its perturbation record, through these entries,
// installed when the library is loaded.
namespace {
// Hands out the address of the counter, so that the simplex can reset it in place; null when the
// problem has no QP state.
int32_t *state_rejected_count(vrnlp *lp) {
  QpSimplexState *st = qp_state_of(lp);
  return st ? &st->rejected_count : nullptr;
}
const ShiftRecord *state_perturbation(const vrnlp *lp) {
  const QpSimplexState *st = qp_state_of(lp);
  return st ? &st->perturbation : nullptr;
}
// The lambda runs during static initialisation and fills the service tables. The constant exists
// only to trigger it and is never read, hence the attribute. The third entry lets the release of a
// problem free this state without including the QP header.
[[maybe_unused]] const bool kQpStateServicesInstalled = [] {
  spx_qp_state_services.rejected_count = state_rejected_count;
  spx_qp_state_services.perturbation = state_perturbation;
  lp_release_services.free_qp_simplex_state = qp_free_simplex_state;
  return true;
}();
}  // namespace
