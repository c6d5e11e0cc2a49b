// sep_mir_flow: the MIR and flow-cover separator by row aggregation.
//
// Once per call every variable of the extended space gets a score (0 at a
// bound, -2 for a fractional binary, else its distance to the nearer bound),
// every row a status (0 usable, -1 too long, -2 not usable, -3 some column's
// definition row; s >= 0 also counts successful aggregations), and some
// columns a definition row (dual, unique or continuous) through which the
// aggregation eliminates them.  Then every row, times +1 and/or -1 by its
// sense, starts an aggregation A; its base row W (A with the definition rows
// substituted) goes to the kernel's base-row driver; while no good cut comes
// out, one more row is added to A, chosen to eliminate an interior column,
// up to the limit of generator calls per start row.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/sep_mir_flow.h"

#include "mip/cuts/kernel.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Stands for an infinite bound in clb and cub. Bounds of magnitude 1e7 and beyond are replaced by
// it, so a point near such a bound is not taken to be at it.
constexpr double kMixInf = 1e20;

// Every pointer here points into block, so one free of block releases them together and none may
// be freed alone. An index of extended variables runs over 0..n+m-1, the slack of row i being n +
// i.
struct MixWork {
  // per extended variable
  double *score, *clb, *cub;
  // per row
  int32_t *status, *npos, *nneg, *split, *used_mark, *used_list, *seen_stamp;
  // seen_mult[r] has meaning only while seen_stamp[r] equals the current stamp; raising the stamp
  // voids the whole array without clearing it.
  double *dual_key, *seen_mult;
  // per structural column: definition rows and their coefficients
  int32_t *dual_row, *uniq_row, *cont_row;
  // Coefficient of the column in its definition row. An entry a of the column is eliminated by
  // adding that row times -a / coefficient.
  double *dual_coef, *uniq_coef, *cont_coef;
  // the column-wise copy of the structural entries
  int64_t *cbeg;
  // Rows of column j are crow[cbeg[j]] up to but not including crow[cbeg[j + 1]], in ascending
  // order, with the coefficients in cval.
  int32_t *crow;
  double *cval;
  void *block;
};

// The floating-point root may be off by one after rounding, so both loops correct it in integers.
// v must not be negative. Example: 120 gives 10, 121 gives 11.
inline int64_t isqrt_floor(int64_t v) {
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

}  // namespace

namespace {

// The locals of cut_separate_mir_flow that its stages share: the arguments
// and first locals by reference, the work arrays and the definitions found.
struct MixFrame {
  // The initializer in cut_separate_mir_flow binds these references by position, so their order
  // here must match it. cuts and nnz_added refer to the caller's locals, and both stages therefore
  // work on the same counters.
  Environment *&env;
  MipObject *&mip;
  SeparationContext *&ctx;
  int &max_cuts;
  int64_t &max_nnz;
  int &family;
  int &max_calls;
  CutPool *&manager;
  int &slot;
  int *&out_cuts;
  int64_t *&out_nnz;
  int &cuts;
  int64_t &nnz_added;
  const int32_t *&classes;
  WorkCounter *&wc;
  const MipParamValues *&P;
  const int &n;
  const int &m;
  const int &dim;
  const int &classified;
  MixWork w = {};
  bool any_dual = false;
  bool any_unique = false;
  int mix_take_work_arrays();
  int mix_aggregate_rows();
};

// The work arrays of cut_separate_mir_flow in one block, and the column-wise
// copy of the structural entries of the context's rows.  0 or 1001.
int MixFrame::mix_take_work_arrays() {
  // --- the work arrays, one block ---------------------------------------------
  size_t bytes = 0;
  // Sizes are at least 1, so that a problem without rows or columns still gets valid, distinct
  // arrays.
  const size_t D = static_cast<size_t>(std::max(dim, 1)), M = static_cast<size_t>(std::max(m, 1)),
               N = static_cast<size_t>(std::max(n, 1));
  // The structural entries of the context's rows, counted: rows appended to
  // the context (cut rows of the LP) are not always in ctx->nnz.
  int64_t structural = 0;
  for (int i = 0; i < m; ++i)
    for (int64_t k = ctx->row_beg[i]; k < ctx->row_end[i]; ++k) structural += ctx->row_ind[k] < n;
  // Twelve pairs of element size and count follow. A failed size computation ends in 1001 before
  // anything is allocated, so the caller has nothing to release.
  if (!mem_add_size(&bytes, 12, sizeof(double), 3 * D, sizeof(int32_t), 7 * M, sizeof(double), 2 * M,
                    sizeof(int32_t), 3 * N, sizeof(double), 3 * N, sizeof(int64_t), N + 1, sizeof(int32_t),
                    static_cast<size_t>(std::max<int64_t>(structural, 1)), sizeof(double),
                    static_cast<size_t>(std::max<int64_t>(structural, 1)), sizeof(char), 16, sizeof(char), 16,
                    sizeof(char), 16, sizeof(char), 16))
    return 1001;
  // Each array below starts on a 16-byte boundary: room for the padding of
  // every one of them.
  bytes += 16 * 24;
  // The block outlives this method: mix_aggregate_rows frees it at its end, and the one error exit
  // in between frees it itself.
  w.block = mem_alloc(env->allocator, bytes);
  if (!w.block) return 1001;
  {
    char *p = static_cast<char *>(w.block);
    // Hands out the next b bytes and advances by b rounded up to a multiple of 16. Five int32_t
    // take 20 bytes and advance p by 32. The 21 arrays lose at most 15 bytes each, 315 together,
    // which the 384 spare bytes cover.
    auto take = [&](size_t b) {
      char *q = p;
      p += (b + 15) & ~static_cast<size_t>(15);
      return q;
    };
    w.score = reinterpret_cast<double *>(take(8 * D));
    w.clb = reinterpret_cast<double *>(take(8 * D));
    w.cub = reinterpret_cast<double *>(take(8 * D));
    int32_t **ri[] = {&w.status, &w.npos, &w.nneg, &w.split, &w.used_mark, &w.used_list, &w.seen_stamp};
    for (int32_t **a : ri) *a = reinterpret_cast<int32_t *>(take(4 * M));
    w.dual_key = reinterpret_cast<double *>(take(8 * M));
    w.seen_mult = reinterpret_cast<double *>(take(8 * M));
    w.dual_row = reinterpret_cast<int32_t *>(take(4 * N));
    w.uniq_row = reinterpret_cast<int32_t *>(take(4 * N));
    w.cont_row = reinterpret_cast<int32_t *>(take(4 * N));
    w.dual_coef = reinterpret_cast<double *>(take(8 * N));
    w.uniq_coef = reinterpret_cast<double *>(take(8 * N));
    w.cont_coef = reinterpret_cast<double *>(take(8 * N));
    w.cbeg = reinterpret_cast<int64_t *>(take(8 * (N + 1)));
    w.crow = reinterpret_cast<int32_t *>(take(4 * static_cast<size_t>(std::max<int64_t>(structural, 1))));
    w.cval = reinterpret_cast<double *>(take(8 * static_cast<size_t>(std::max<int64_t>(structural, 1))));
  }
  // Column-wise copy of the structural entries of the context's rows.
  std::fill(w.cbeg, w.cbeg + n + 1, int64_t{0});
  // Counts are stored one place to the right, so that the running sum below turns cbeg[j] into the
  // start of column j.
  for (int i = 0; i < m; ++i)
    for (int64_t k = ctx->row_beg[i]; k < ctx->row_end[i]; ++k)
      if (ctx->row_ind[k] < n) ++w.cbeg[ctx->row_ind[k] + 1];
  for (int j = 0; j < n; ++j) w.cbeg[j + 1] += w.cbeg[j];
  // cbeg[j] serves as the write cursor of column j here and ends at the start of column j + 1.
  for (int i = 0; i < m; ++i)
    for (int64_t k = ctx->row_beg[i]; k < ctx->row_end[i]; ++k) {
      const int j = ctx->row_ind[k];
      if (j >= n) continue;
      const int64_t q = w.cbeg[j]++;
      w.crow[q] = i;
      w.cval[q] = ctx->row_val[k];
    }
  // Moves the advanced cursors back to starts. With two columns of 2 and 1 entries cbeg is 0,2,3
  // before filling, 2,3,3 after it and 0,2,3 again here. The loop must run downwards, or it would
  // copy values it has already overwritten.
  for (int j = n; j > 0; --j) w.cbeg[j] = w.cbeg[j - 1];
  w.cbeg[0] = 0;
  clk_charge(wc, static_cast<uint64_t>(2 * dim + 2 * ctx->nnz));
  return 0;
}

// The aggregation loop of cut_separate_mir_flow: from every candidate row,
// rows added one at a time to eliminate an interior column, each aggregate
// handed to the cut generators; the work arrays freed, the counts out.
int MixFrame::mix_aggregate_rows() {
  // Rows beyond the classified ones, or every row when there are no classes, answer -1 and pass
  // the class tests.
  auto cls = [&](int i) { return i < classified ? classes[i] : -1; };
  // --- the aggregation loop -------------------------------------------------------------
  SparseInequality *A = nullptr, *W = nullptr;
  int status = cut_create_inequality(env, &A, ctx);
  if (!status) status = cut_create_inequality(env, &W, ctx);
  CutSet *cutset = manager ? cut_slot_cutset(manager, slot) : nullptr;
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  clk_start_stopwatch(env, &sw);
  double last_line = 0.0;
  // Largest multiplier allowed when a row is added to A or a continuous definition to W; it keeps
  // the coefficients of one base from spreading too far in magnitude.
  const double R = env->lp_params->numericalemphasis ? 100.0 : 10000.0;
  int stamp = 0;
  // Both limits are tested after a cut has been added, so the last cut may carry nnz_added past
  // max_nnz.
  for (int i = 0; i < m && !status && cuts < max_cuts && nnz_added < max_nnz; ++i) {
    const int c = cls(i);
    // Classes 11, 12 and 15 pass, the same ones whose counts decide the early return of
    // cut_separate_mir_flow. Classes 11 and 12 carry status -2, so they can start here but are
    // never added to another aggregate.
    if ((c >= 0 && c < 11) || c == 13 || c == 14 || ctx->row_rank[i] >= CUT_RANK_LOCAL) continue;
    if ((status = cut_pass_checkpoint(env, &sw, &last_line,
                                      (family == 0 || (family & 1)) ? "candidates for flow covers"
                                                                    : "candidates for MIR cuts",
                                      i, m)))
      break;
    // With L = 0 the row is tried once as it stands, without substitution and without further
    // rows. A too long row (-1) does start a full aggregation, though no other aggregation may add
    // it.
    const int L = (w.status[i] == -2 || w.status[i] == -3) ? 0 : max_calls;
    double mults[2];
    int nm = 0;
    // An 'L' row enters with +1, a 'G' row with -1, and an equality is tried with both signs.
    if (ctx->row_sense[i] != 'G') mults[nm++] = 1.0;
    if (ctx->row_sense[i] != 'L') mults[nm++] = -1.0;
    for (int mi = 0; mi < nm && !status; ++mi) {
      cut_clear_inequality(A, wc);
      cut_add_row_multiple(A, ctx, i, wc, mults[mi]);
      if (A->nnz < 2) continue;
      int nused = 0;
      // Encodes a status s >= 0 as -(s + 1), so 0 becomes -1 and 2 becomes -3. Negative rows are
      // passed over in the search below, hence a row enters A at most once and used_list cannot
      // outgrow its m entries.
      auto use_row = [&](int r) {
        w.used_list[nused++] = r;
        w.status[r] = -(w.status[r] + 1);
      };
      if (w.status[i] >= 0) use_row(i);
      int t = 0;
      bool changed = false, success = false;
      while (!status) {
        SparseInequality *base = A;
        if (L > 0) {
          // W is rebuilt from A in every round. The substitutions must not reach A, because the
          // next row is chosen from the interior columns of A itself.
          cut_copy_inequality(W, A, wc);
          for (int k = 0; k < A->nnz; ++k) {
            // The loop runs over the entries of A, not W, so columns brought in by a definition
            // row are not substituted in turn. A column whose multiplier would exceed R simply
            // stays in W.
            const int col = A->ind[k];
            if (col >= n || w.cont_row[col] < 0) continue;
            const double lam = -A->val[k] / w.cont_coef[col];
            if (std::fabs(lam) <= R) {
              cut_add_row_multiple(W, ctx, w.cont_row[col], wc, lam);
              changed = true;
            }
          }
          clk_charge(wc, static_cast<uint64_t>(3 * A->nnz));
          int elim = 0;
          if (any_unique) {
            cut_eliminate_columns_by_rows(env, W, ctx, W->nnz + 1, w.uniq_row, w.uniq_coef, 1e-6, 1e6, &elim, wc);
            changed |= elim != 0;
          }
          if (any_dual) {
            cut_eliminate_columns_by_rows(env, W, ctx, W->nnz + 1, w.dual_row, w.dual_coef, 0.0, 1e6, &elim, wc);
            changed |= elim != 0;
          }
          cut_strengthen_inequality(env, W, ctx, 3);
          // The mip's bound arrays are handed over for tightening, so the write lock is held for
          // the call. It is released before status is tested, otherwise an error would leave it
          // locked.
          if (mip) thr_rwlock_write(env, &mip->lock);
          status = cut_tighten_bounds_from_inequality(env, W, ctx, mip ? mip->lower_bounds : nullptr,
                                                      mip ? mip->upper_bounds : nullptr, nullptr, nullptr);
          if (mip) thr_rwlock_unlock(&mip->lock);
          if (status) break;
          base = W;
        }
        // family 0 asks for both generators; otherwise bit 1 selects flow covers and bit 2 the MIR
        // cuts. The strong CG generator joins the MIR cuts when cut_row_factor is 2.
        int kinds = 0;
        const bool scg = P->cut_row_factor == 2;
        if (family == 0) {
          kinds = (1 << CUT_GEN_CMIR) | (1 << CUT_GEN_FLOW_COVER);
          if (scg) kinds |= 1 << CUT_GEN_STRONG_CG;
        } else {
          if (family & 1) kinds |= 1 << CUT_GEN_FLOW_COVER;
          if (family & 2) kinds |= 1 << CUT_GEN_CMIR;
          if (scg && (family & 2)) kinds |= 1 << CUT_GEN_STRONG_CG;
        }
        // changed stays set for the rest of this start, so the cover generators run only on bases
        // that are more than the plain start row.
        if (scg && changed) kinds |= (1 << CUT_GEN_GUB_COVER) | (1 << CUT_GEN_KNAPSACK_COVER);
        const double quality = (family == 0 && base->rank > 0) ? 1e100 : 1e101;
        // The driver's two steps, so that the success test sees the cut's own
        // nonzeros also when the cut set answers it as a duplicate.
        int kind = -1;
        double v = 0;
        SparseInequality *best = nullptr;
        status = cut_best_of_kinds(env, mip, ctx, base, 0, ctx->x, 0.5, quality, ctx->x_incumbent, ctx->lb, ctx->ub,
                                   ctx->dual, ctx->basis, nullptr, kinds, &best, &kind, nullptr, &v);
        if (status) break;
        const int own_nnz = (v > 0 && best) ? best->nnz : 0;
        if (v > 0 && best) {
          status = cut_add_inequality_as_cut(env, ctx, cutset, best, cut_kind_cut_type(kind), &cuts, &nnz_added);
          if (status) break;
        }
        // A cut ends the aggregation when its value reaches a tenth of its nonzeros: with 20
        // nonzeros v must be at least 2. A weaker cut has still been added above, but the search
        // goes on.
        if (v > 0 && v >= 0.1 * own_nnz) {
          success = true;
          break;
        }
        // With L = 3 the driver is called at most three times and at most two rows are added. With
        // L = 0 the loop ends after its first call.
        if (++t >= L) break;
        // --- the next row: eliminate an interior column of A ---
        ++stamp;
        int winner = -1;
        double wl = 0, V = 1e75;
        int64_t units = 2 * static_cast<int64_t>(A->nnz);
        // Pass 1 looks at rows whose positive-score count is 1, where eliminating the column
        // brings in no other interior one. Pass 2 looks at the remaining rows and replaces that
        // winner only when its computed change T is below V.
        for (int pass = 1; pass <= 2; ++pass) {
          double bestkey = 1e300;
          for (int k = 0; k < A->nnz; ++k) {
            const int col = A->ind[k];
            if (col >= n || !(w.score[col] > 0)) continue;
            const double ac = A->val[k];
            for (int64_t q = w.cbeg[col]; q < w.cbeg[col + 1]; ++q) {
              const int r = w.crow[q];
              const double arc = w.cval[q];
              units += pass == 1 ? 3 : 0;
              // Negative statuses rule out rows already in A, too long or unusable rows, and
              // definition rows.
              if (w.status[r] < 0 || std::fabs(arc) <= 1e-13) continue;
              const double lam = -ac / arc;
              if (std::fabs(lam) > R) continue;
              if (pass == 1) {
                if (w.npos[r] != 1) continue;
                // Fewer negative-score entries are better, and one earlier success weighs as much
                // as ten of them, which steers later starts to rows not yet used.
                const double key = w.nneg[r] + 10.0 * w.status[r];
                if (key < bestkey) {
                  bestkey = key;
                  winner = r;
                  wl = lam;
                  // Estimated change of the score-weighted size of A when the column vanishes.
                  // With score 0.5 and coefficient 4 it is -2, and a row of pass 2 must get below
                  // that. Without a winner in pass 1, V remains 1e75 and practically any
                  // admissible row qualifies.
                  V = -w.score[col] * std::fabs(ac);
                }
              } else {
                if (w.npos[r] == 1) continue;
                // The same row reached through another column with the same multiplier would give
                // the same T, so it is not evaluated again.
                if (w.seen_stamp[r] == stamp && std::fabs(w.seen_mult[r] - lam) <= 1e-10) continue;
                w.seen_stamp[r] = stamp;
                w.seen_mult[r] = lam;
                // The small status term mainly breaks ties in favour of rows with fewer successes.
                double T = 1e-6 * w.status[r];
                // Entries before the split have score zero and add nothing to T, so the sum starts
                // behind them. This relies on the reordering of step 10.
                const int64_t b = ctx->row_beg[r] + w.split[r];
                for (int64_t e = b; e < ctx->row_end[r]; ++e) {
                  const int v2 = ctx->row_ind_copy[e];
                  const double ae = cut_get_coefficient(A, v2, wc);
                  // Score times the change in |coefficient|. With score 2, entry 3 in A and -3
                  // from the scaled row, the term is 2 * (0 - 3) = -6. Fill-in counts as positive.
                  T += w.score[v2] * (std::fabs(lam * ctx->row_val_copy[e] + ae) - std::fabs(ae));
                }
                units += 4 * (ctx->row_end[r] - b);
                if (T < V) {
                  V = T;
                  winner = r;
                  wl = lam;
                }
              }
            }
          }
        }
        clk_charge(wc, static_cast<uint64_t>(units));
        // No admissible row is left, so this start ends without success.
        if (winner < 0) break;
        use_row(winner);
        cut_add_row_multiple(A, ctx, winner, wc, wl);
        changed = true;
      }
      // Statuses back: +1 use for every listed row after a success.
      for (int u = 0; u < nused; ++u) {
        const int r = w.used_list[u];
        const int former = -w.status[r] - 1;
        w.status[r] = success ? former + 1 : former;
      }
      clk_charge(wc, static_cast<uint64_t>(2 * (t + nused)));
      if (cuts >= max_cuts || nnz_added >= max_nnz) break;
    }
  }
  // Common exit for success and failure: the counts reached so far are written even with a nonzero
  // status.
  cut_free_inequality(env, &A);
  cut_free_inequality(env, &W);
  mem_free_env(env, &w.block);
  if (out_cuts) *out_cuts = cuts;
  if (out_nnz) *out_nnz = nnz_added;
  return status;
}

}  // namespace

// Prepares scores, statuses and definition rows, then leaves the cuts to mix_aggregate_rows. The
// steps depend on their order: the definitions read the counts of step 4, and the reordering needs
// final scores. Returns 0 with zero counts when a limit is below 1 or no row class of interest
// occurs.
int cut_separate_mir_flow(Environment *env, vrnlp *problem, vrnlp *lp, MipSearchRecord *state, MipObject *mip,
                          SeparationContext *ctx, int max_cuts, int64_t max_nnz, int family, int max_calls,
                          CutPool *manager, int slot, int, int *out_cuts, int64_t *out_nnz) {
  int cuts = 0;
  int64_t nnz_added = 0;
  if (out_cuts) *out_cuts = 0;
  if (out_nnz) *out_nnz = 0;
  if (max_cuts < 1 || max_nnz < 1) return 0;
  const int32_t *classes = mip ? static_cast<const int32_t *>(mip->row_classes.current) : nullptr;
  const int32_t *class_counts = mip ? static_cast<const int32_t *>(mip->row_class_counts.current) : nullptr;
  if (class_counts && class_counts[11] + class_counts[12] + class_counts[15] == 0) return 0;
  if (int st = cut_load_sep_context(env, ctx, problem, lp, mip, state)) return st;
  // Step 10 permutes this copy only. Row_ind and row_val keep their order, on which the dual
  // definitions rely when they read entries by position.
  if (int st = cut_copy_row_entries(env, ctx)) return st;
  WorkCounter *wc = env_counter(env);
  const MipParamValues *P = env->mip_params;
  const int n = ctx->ncols, m = ctx->nrows, dim = n + m;
  const int classified = classes ? std::min(ctx->model_rows, m) : 0;
  auto cls = [&](int i) { return i < classified ? classes[i] : -1; };

  MixFrame mf{env,      mip,  ctx,       max_cuts, max_nnz, family, max_calls, manager, slot, out_cuts,
              out_nnz,  cuts, nnz_added, classes,  wc,      P,      n,         m,       dim,  classified};
  MixWork &w = mf.w;
  bool &any_dual = mf.any_dual;
  bool &any_unique = mf.any_unique;
  if (int st = mf.mix_take_work_arrays()) return st;

  const double *x = ctx->x;
  // When false, general integers off their bounds score -2 like binaries, and the unique
  // definitions of step 7 are skipped.
  const bool gi_scoring = (mip && (mip->cut_switches.flow_covers >= 1 || mip->cut_switches.mir_cuts >= 1)) ||
                          P->cut_row_factor >= 2;
  // Scales the row length limits. For n = 2400 root is 50: rows over 500 entries are too long to
  // aggregate, unique definitions may have up to 50 and continuous ones up to 5000.
  const int64_t root = isqrt_floor(static_cast<int64_t>(n) + 100);
  const int64_t root_m0 = isqrt_floor(static_cast<int64_t>(ctx->model_rows) + 100);
  auto row_len = [&](int i) { return ctx->row_end[i] - ctx->row_beg[i]; };
  auto is_gen_int = [&](int j) { return ctx->ctype[j] != 'C' && ctx->ctype[j] != 'B'; };

  // --- step 3: clipped bounds and scores ---------------------------------------
  for (int j = 0; j < dim; ++j) {
    w.clb[j] = ctx->lb[j] <= -1e7 ? -kMixInf : ctx->lb[j];
    w.cub[j] = ctx->ub[j] >= 1e7 ? kMixInf : ctx->ub[j];
    const double v = x[j];
    if (std::fabs(v - w.clb[j]) <= 1e-5 || std::fabs(v - w.cub[j]) <= 1e-5) {
      w.score[j] = 0.0;
    } else if (ctx->ctype[j] == 'B' || (ctx->ctype[j] != 'C' && !gi_scoring)) {
      w.score[j] = -2.0;
    } else {
      // Distance to the nearer clipped bound; with one bound infinite this is the distance to the
      // finite one. An integer at 2.5 in [0, 10] scores 0.0025 where a continuous column scores
      // 2.5, so continuous columns dominate the choice of rows.
      const double d = (2 * v <= w.clb[j] + w.cub[j]) ? v - w.clb[j] : w.cub[j] - v;
      w.score[j] = ctx->ctype[j] != 'C' ? 0.001 * d : d;
    }
  }
  // --- step 4: row statuses and counts ------------------------------------------
  for (int i = 0; i < m; ++i) {
    const int c = cls(i);
    // The first matching test decides. The last one turns away rows whose slack has a positive
    // lower bound.
    if (c >= 0 && c < 13) w.status[i] = -2;
    else if (ctx->row_rank[i] >= CUT_RANK_LOCAL) w.status[i] = -2;
    else if (row_len(i) > 10 * root) w.status[i] = -1;
    else if (w.clb[n + i] > 1e-10) w.status[i] = -2;
    else w.status[i] = 0;
    int pos = 0, neg = 0;
    for (int64_t k = ctx->row_beg[i]; k < ctx->row_end[i]; ++k) {
      // The row's slack entry is counted too, so an inequality with an interior slack has one more
      // in npos.
      const double s = w.score[ctx->row_ind[k]];
      pos += s > 0;
      neg += s == -2.0;
    }
    w.npos[i] = pos;
    w.nneg[i] = neg;
    w.used_mark[i] = 0;
    w.seen_stamp[i] = -1;
  }
  clk_charge(wc, static_cast<uint64_t>(3 * m + 2 * ctx->nnz + 4 * dim));
  for (int j = 0; j < n; ++j) w.dual_row[j] = w.uniq_row[j] = w.cont_row[j] = -1;
  any_dual = false;
  any_unique = false;

  // --- step 5: dual definitions ---------------------------------------------------
  bool has_gi = false, has_cont = false;
  for (int j = 0; j < n; ++j) has_gi |= is_gen_int(j), has_cont |= ctx->ctype[j] == 'C';
  if (P->dual_definitions && has_gi && has_cont && ctx->dual) {
    bool keyed = false;
    for (int i = 0; i < m; ++i) {
      w.dual_key[i] = -1e300;
      if (i >= classified || w.clb[n + i] > 1e-10) continue;
      const int64_t len = row_len(i);
      // A row of one integer and one continuous column: two entries in an equality, three in an
      // inequality, where the slack comes last. The integer column must be stored first.
      if (!((ctx->row_sense[i] == 'E' && len == 2) || (ctx->row_sense[i] != 'E' && len == 3))) continue;
      const int64_t b = ctx->row_beg[i];
      const int ji = ctx->row_ind[b], jc = ctx->row_ind[b + 1];
      if (ji >= n || jc >= n || !is_gen_int(ji) || ctx->ctype[jc] != 'C' || w.cub[jc] - w.clb[jc] <= 1e-10) continue;
      const double ai = std::fabs(ctx->row_val[b]), ac = std::fabs(ctx->row_val[b + 1]);
      if (ai <= 1e-10 || ac <= 1e-10 || !(ai / ac > 1e-7 && ai / ac < 1e7)) continue;
      // Favours rows with a large dual whose continuous column has a small one: 5 against 2 gives
      // key 3. Step 5 accepts keys above 1e-6.
      w.dual_key[i] = std::fabs(ctx->dual[n + i]) - std::fabs(ctx->dual[jc]);
      keyed = true;
    }
    if (keyed) {
      for (int j = 0; j < n; ++j) {
        if (ctx->ctype[j] != 'C') continue;
        const int p = ctx->vub_partner ? ctx->vub_partner[j] : -1;
        if (p >= 0) {
          const double u = ctx->ub[j];
          // Passes over a column that exceeds its variable upper bound u * x[p], measured relative
          // to |u| when that is above 1. With u = 100, x[p] = 0.3 and x[j] = 31 the excess is
          // 0.01, and the column gets no dual definition.
          double excess = x[j] - u * x[p];
          if (std::fabs(u) > 1) excess /= std::fabs(u);
          if (excess > 1e-5) continue;
        }
        int best = -1;
        double bk = 1e-6, bc = 0;
        for (int64_t q = w.cbeg[j]; q < w.cbeg[j + 1]; ++q) {
          const int r = w.crow[q];
          if (w.dual_key[r] > bk) bk = w.dual_key[r], best = r, bc = w.cval[q];
        }
        if (best < 0) continue;
        w.dual_row[j] = best;
        w.dual_coef[j] = bc;
        w.status[best] = -3;
        any_dual = true;
        const int ji = ctx->row_ind[ctx->row_beg[best]];
        // -1 marks a column that is no longer interior but is still counted in npos. Step 9 makes
        // it 0 and corrects the counts, so a column that was never positive must not get the mark.
        if (w.score[j] > 0) w.score[j] = -1.0;
        if (w.score[ji] > 0) w.score[ji] = -1.0;
      }
    }
  }
  // --- step 6: variable-upper-bound distance --------------------------------------
  if (ctx->vub_partner) {
    for (int j = 0; j < n; ++j) {
      const int p = ctx->vub_partner[j];
      if (p < 0 || !(w.score[j] > 0)) continue;
      // Distance to the variable upper bound. With bound 10, x[p] = 0.6 and x[j] = 5 it is 1,
      // which replaces a score of 5. Below 1e-5 the column counts as at its bound and gets the
      // mark -1.
      const double d = ctx->ub[j] * x[p] - x[j];
      if (d < x[j] && d < w.score[j]) w.score[j] = d < 1e-5 ? -1.0 : d;
    }
  }
  // --- step 7: unique definitions -----------------------------------------------------
  if (gi_scoring) {
    for (int j = 0; j < n; ++j) {
      if (!(w.score[j] > 0)) continue;
      int best = -1;
      int64_t blen = root + 1;
      double bc = 0;
      for (int64_t q = w.cbeg[j]; q < w.cbeg[j + 1]; ++q) {
        const int r = w.crow[q];
        // Column j has a positive score itself, so a count of 1 means it is the row's one interior
        // entry. The shortest such row wins, the first one on equal length.
        if (w.npos[r] != 1 || w.nneg[r] >= 2 || std::fabs(w.cval[q]) <= 1e-10) continue;
        const int64_t len = row_len(r);
        if (len <= root && len < blen) blen = len, best = r, bc = w.cval[q];
      }
      if (best < 0) continue;
      w.uniq_row[j] = best;
      w.uniq_coef[j] = bc;
      w.status[best] = -3;
      any_unique = true;
    }
    // A separate loop, so that the choices above all see the same counts. The eliminated columns
    // then move from npos to nneg in their rows.
    for (int j = 0; j < n; ++j) {
      if (w.uniq_row[j] < 0) continue;
      w.score[j] = 0.0;
      for (int64_t q = w.cbeg[j]; q < w.cbeg[j + 1]; ++q) --w.npos[w.crow[q]], ++w.nneg[w.crow[q]];
    }
  }
  // --- step 8: continuous definitions -------------------------------------------------
  for (int j = 0; j < n; ++j) {
    if (ctx->ctype[j] != 'C' || !(w.score[j] > 0)) continue;
    int best = -1;
    double bc = 0;
    for (int64_t q = w.cbeg[j]; q < w.cbeg[j + 1]; ++q) {
      const int r = w.crow[q];
      if (row_len(r) > 100 * root || ctx->row_rank[r] >= CUT_RANK_LOCAL || std::fabs(w.cval[q]) <= 1e-13) continue;
      // Order of preference: fewest positive scores, then fewest negative ones, then the largest
      // coefficient, which keeps the elimination multiplier small.
      if (best < 0 || w.npos[r] < w.npos[best] || (w.npos[r] == w.npos[best] && w.nneg[r] < w.nneg[best]) ||
          (w.npos[r] == w.npos[best] && w.nneg[r] == w.nneg[best] && std::fabs(w.cval[q]) > std::fabs(bc)))
        best = r, bc = w.cval[q];
    }
    if (best < 0) continue;
    if (w.npos[best] == 1) {
      w.cont_row[j] = best;
      w.cont_coef[j] = bc;
      w.status[best] = -3;
      w.score[j] = -1.0;
    } else if (w.npos[best] == 2 && w.nneg[best] <= 1 && ctx->row_sense[best] != 'E' && row_len(best) <= 3) {
      const int sl = ctx->row_ind[ctx->row_end[best] - 1];
      const double s = w.score[sl];
      // The other interior entry is the row's own slack and lies closer to its bound, so the
      // column takes over the slack's distance in its own units. With coefficient 2, column score
      // 3 and slack score 1, 6 > 1 holds and the score becomes 0.5. It stays positive, so
      // aggregation may still eliminate it.
      if (sl == n + best && s > 0 && w.score[j] * std::fabs(bc) > s) {
        w.score[j] = s / std::fabs(bc);
        w.cont_row[j] = best;
        w.cont_coef[j] = bc;
        w.status[best] = -3;
      }
    }
  }
  // Columns with many entries are given up as elimination targets, because the search for the next
  // row scans the full column of each interior entry.
  for (int j = 0; j < n; ++j)
    if (w.score[j] > 0 && w.cbeg[j + 1] - w.cbeg[j] > 10 * root_m0) w.score[j] = 0.0;
  // --- step 9: clean-up of the structural scores ----------------------------------------
  for (int j = 0; j < n; ++j) {
    // Marked columns leave the npos counts here. Scores of -2 were counted in nneg instead, so
    // they just become 0, and no structural score is negative afterwards.
    if (w.score[j] == -1.0) {
      w.score[j] = 0.0;
      for (int64_t q = w.cbeg[j]; q < w.cbeg[j + 1]; ++q) --w.npos[w.crow[q]];
    } else if (w.score[j] < 0) {
      w.score[j] = 0.0;
    }
  }
  // --- step 10: reorder the private row copy: zero scores first -------------------------
  {
    // Both groups keep their order: the nonzero-score entries wait in the
    // kernel's scratch arrays (a row has at most dim entries).
    if (int st = cut_ensure_work_arrays(env, ctx, 0, 0, CUT_WS_MIR)) {
      // mix_aggregate_rows, which normally frees the block, is not reached on this path.
      mem_free_env(env, &w.block);
      return st;
    }
    int32_t *tind = ctx->ws_int[0];
    double *tval = ctx->ws_dbl[0];
    int32_t *ind = ctx->row_ind_copy;
    double *val = ctx->row_val_copy;
    for (int i = 0; i < m; ++i) {
      const int64_t b = ctx->row_beg[i];
      int64_t e = ctx->row_end[i];
      if (ctx->row_sense[i] != 'E' && e > b) --e;   // the slack stays last
      int64_t wpos = b, nt = 0;
      for (int64_t k = b; k < e; ++k) {
        // Compacting in place works because wpos never passes k. Scores 0, 3, 0 give the order
        // first, third, second and a split of 2.
        if (w.score[ind[k]] == 0.0) {
          ind[wpos] = ind[k];
          val[wpos] = val[k];
          ++wpos;
        } else {
          tind[nt] = ind[k];
          tval[nt] = val[k];
          ++nt;
        }
      }
      w.split[i] = static_cast<int32_t>(wpos - b);
      for (int64_t q = 0; q < nt; ++q) ind[wpos + q] = tind[q], val[wpos + q] = tval[q];
    }
  }
  clk_charge(wc, static_cast<uint64_t>(9 * ctx->nnz));

  return mf.mix_aggregate_rows();
}
