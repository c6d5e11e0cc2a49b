// ratio: the dual ratio tests.
//
// The leaving row r moves its basic variable up ('I', to its lower bound) or
// down ('D', to its upper bound); the pivot row alpha_r = rho_r' A over the
// nonbasic columns (rho_r the row of B^-1) makes the candidates, the columns
// whose signed reduced cost d_j falls toward zero along the dual step, with
// breakpoints d_j / |alpha_rj|.  The Harris bound min(d_j / |alpha_rj| +
// tol / |alpha_rj|) widens the step by the optimality tolerance; inside it the
// largest magnitude over the column's length weight enters (short entering
// columns preferred).  In phase 2 the bound-flipping test passes boxed
// structural candidates inside the band, flipping them to their other bound,
// while the slope (the leaving row's infeasibility, less |alpha_rj| (u_j - l_j)
// for each flip) stays positive; below an iteration count the same walk is
// made as one weighted selection over the sorted breakpoints.  In phase 1 the
// auxiliary box problem gives every column a box of width 1 (2 for a free
// column counted on both sides) and blocks of breakpoints are taken while the
// slope stays above 1e-6.  An entering column of the wrong sign may have its
// cost shifted so that it enters at a zero step.
#include "simplex/dual/ratio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/runtime.h"
#include "simplex/dual/driver.h"
#include "simplex/shared/row_copy.h"
#include "simplex/shared/ratio_int.h"

// ---------------------------------------------------------------- dual phase 2
//
// Candidates are the listed columns of the pivot row whose reduced cost falls
// toward zero along the step: for 'I' the entries above the pivot tolerance,
// for 'D' those below minus it; a free or superbasic column blocks in both
// directions while two-sided columns exist.  The Harris bound is the smallest
// d_j / |a_j| + tol / |a_j|; among the candidates inside it the largest
// magnitude over column weight enters (short columns preferred).  With bound
// flipping, boxed structural candidates inside the band are flipped and the
// test goes on while the slope stays positive.

namespace {

constexpr double kNone = 1e75;

inline double dual_weight(const RatioTestState *s, const vrnlp *lp, int col, int weighted) {
  double w = spx_ratio_column_weight(s, col, weighted);
  const char *ct = lp->data->ctype;
  if (ct && col < weighted) w *= ct[col] == 'C' ? 1.1 : 2.1;
  return w;
}

// The outcome of one candidate pass over a pivot row.
struct DualPass {
  int count = 0;
  int front = 0;         // candidates at the front that can lie inside the band
  double max_cand = 0;   // largest candidate magnitude
  double max_all = 0;    // largest magnitude of the row
  double bound = kNone;  // Harris bound
};

// The charges of a pass: per scanned entry, per candidate and per pass.
struct PassCharges {
  uint64_t per_entry, per_candidate, per_pass;
};

// One pass with pivot tolerance e over the listed columns of the row.  The
// rule says whether column j with entry a (|a| > e) blocks; its breakpoint is
// d_j / a_j for 'I' and -d_j / a_j for 'D'.  With swap_front, each candidate
// whose ratio does not exceed the Harris bound at the time it is seen moves
// to the front of the arrays.  set_mag receives the magnitude of the
// candidate that last set the bound.
template <class Rule>
DualPass dual_pass(const WorkVector *row, const SolutionInfo *si, int dir, double e, double tol, int *cand,
                   double *ratios, double *mags, bool swap_front, double *set_mag, const PassCharges &pc,
                   WorkCounter *wc, Rule blocks) {
  DualPass r;
  *set_mag = 0;
  const int listed = row->listed > 0 ? row->listed : 0;
  // Takes candidate k (column cand[k], entry a, magnitude m): its ratio,
  // the largest candidate magnitude, the Harris bound and the front.
  auto take = [&](int k, double a, double m) {
    const int j = cand[k];
    const double ratio = dir == 'I' ? si->dj[j] / a : -si->dj[j] / a;
    r.count = k + 1;
    ratios[k] = ratio;
    if (m > r.max_cand) r.max_cand = m;
    if (k == 0 || (r.bound - ratio) * m > tol) {
      r.bound = ratio + tol / m;
      *set_mag = m;
    }
    if (swap_front && ratio <= r.bound) {
      if (k != r.front) {
        std::swap(cand[k], cand[r.front]);
        std::swap(ratios[k], ratios[r.front]);
        std::swap(mags[k], mags[r.front]);
      }
      ++r.front;
    }
  };
  // Whether an entry blocks goes by its sign, which follows no pattern along
  // the row: the candidates are first listed without a branch on that test
  // (each entry's slot is written and the count advanced by the outcome),
  // then taken in the same order for their ratios, the bound and the front.
  // The rule only reads, so it is asked for every entry.  Past 65536 columns
  // the listed columns lie scattered over more than the cache holds: the
  // loads of an entry's value and status and of a candidate's reduced cost
  // are started 16 ahead so that their cache misses overlap.
  const bool far = row->dimension >= 65536;
  int count = 0;
  for (int t = 0; t < listed; ++t) {
    if (far && t + 16 < listed) {
      const int f = row->positions[t + 16];
      __builtin_prefetch(row->values + f);
      __builtin_prefetch(si->cstat + f);
    }
    const int j = row->positions[t];
    const double a = row->values[j];
    const double m = std::fabs(a);
    r.max_all = m > r.max_all ? m : r.max_all;
    cand[count] = j;
    mags[count] = m;
    count += static_cast<int>(m > e) & static_cast<int>(blocks(j, a));
  }
  for (int k = 0; k < count; ++k) {
    if (far && k + 16 < count) __builtin_prefetch(si->dj + cand[k + 16]);
    take(k, row->values[cand[k]], mags[k]);
  }
  if (!swap_front) r.front = r.count;
  clk_charge(wc, pc.per_entry * static_cast<uint64_t>(listed) + pc.per_candidate * static_cast<uint64_t>(r.count) +
                     pc.per_pass);
  return r;
}

// The pass at 1e-13, repeated once at 1e-10 times the largest candidate
// magnitude (without front swapping) when a tiny entry set the Harris bound;
// when the repetition finds nothing the first pass stands.
template <class Rule>
DualPass dual_passes(const WorkVector *row, const SolutionInfo *si, int dir, double tol, int *cand, double *ratios,
                     double *mags, bool swap_front, const PassCharges &pc, WorkCounter *wc, Rule blocks) {
  double set_mag = 0;
  DualPass first = dual_pass(row, si, dir, 1e-13, tol, cand, ratios, mags, swap_front, &set_mag, pc, wc, blocks);
  if (first.count == 0 || !(set_mag < 1e-10 * first.max_cand)) return first;
  DualPass second =
      dual_pass(row, si, dir, 1e-10 * first.max_cand, tol, cand, ratios, mags, false, &set_mag, pc, wc, blocks);
  if (second.count > 0) return second;
  // Nothing above the larger tolerance (it cannot happen while the largest
  // candidate passes it): the first pass is made again to restore its arrays.
  return dual_pass(row, si, dir, 1e-13, tol, cand, ratios, mags, swap_front, &set_mag, pc, wc, blocks);
}

// Whether a two-sided column (status 3) blocks in both directions: while the
// basis counts free structural columns or primal superbasics are listed.
inline bool two_sided_columns(const vrnlp *lp) {
  const BasisHeader *bh = lp->basis_header;
  return (bh && bh->scan_count_a > 0) || lp->solinfo->primal_superbasics.count > 0;
}

// The Harris bound over the candidates not yet passed (ratio below 1e37) with
// magnitude above t.  With partition, the candidates whose ratio does not
// exceed the bound at the time they are seen are moved to the front and
// *front becomes their number (every candidate inside the final bound is
// among them, the running bound never growing).
double dual_harris(RatioTestState *s, int count, double t, double tol, bool partition, int *front,
                   WorkCounter *wc) {
  double B = kNone;
  bool first = true;
  int f = 0;
  for (int c = 0; c < count; ++c) {
    const double a = s->magnitudes[c], r = s->ratios[c];
    if (r >= 1e37) continue;
    if (a > t && (first || (B - r) * a > tol)) {
      B = r + tol / a;
      first = false;
    }
    if (partition && r <= B) {
      if (c != f) {
        std::swap(s->candidates[c], s->candidates[f]);
        std::swap(s->ratios[c], s->ratios[f]);
        std::swap(s->magnitudes[c], s->magnitudes[f]);
      }
      ++f;
    }
  }
  clk_charge(wc, static_cast<uint64_t>(count) + (partition ? 3 * static_cast<uint64_t>(f) : 0));
  if (partition) *front = f;
  return B;
}

}  // namespace

int spx_dual_ratio_candidates(int dir, const WorkVector *row, const vrnlp *lp, int *cand, double *ratios,
                              double *mags, double tol, double *max_cand, double *max_row, double *harris_bound,
                              int *front, WorkCounter *wc) {
  const SolutionInfo *si = lp->solinfo;
  const int32_t *st = si->cstat;
  const bool two_sided = two_sided_columns(lp);
  const bool swap_front = row->listed > 127;
  const PassCharges pc{4, 3, 1};
  DualPass r = dual_passes(row, si, dir, tol, cand, ratios, mags, swap_front, pc, wc, [&](int j, double a) {
    return static_cast<bool>(static_cast<int>((dir == 'I') == (a > 0)) |
                             (static_cast<int>(two_sided) & static_cast<int>(st[j] == 3)));
  });
  *max_cand = r.max_cand;
  *max_row = r.max_all;
  *harris_bound = r.count > 0 ? r.bound : kNone;
  *front = r.front;
  return r.count;
}

namespace {

// The breakpoint of a candidate from its signed reduced cost: the rule of the
// candidate pass, used again after a cost shift moved the reduced cost.
inline double dual_ratio_of(int dir, double dj, double a) { return dir == 'I' ? dj / a : -dj / a; }

// The dual state's shift record when a shift may still be made, else null.
inline ShiftRecord *dual_shift_record(vrnlp *lp) {
  DualState *ds = lp->dual_state;
  if (!ds || !ds->working_costs) return nullptr;
  ShiftRecord *r = &ds->perturbation;
  return r->enabled && r->shift_count < r->shift_limit ? r : nullptr;
}

// Threshold scale of the dual tests: the dual state's optimality tolerance
// over EPOPT when above 1.
inline double dual_threshold_scale(Environment *env, const vrnlp *lp) {
  double K = lp->dual_state ? lp->dual_state->opt_tol : 0, L = env ? env->lp_params->epopt : 1e-6;
  return K > L ? K / L : 1.0;
}

// The closing checks both phase-2 variants share: 2 for a doubtful result on
// negligible candidates, 9003 for a small pivot or a step that goes the wrong
// way, else 0.
int dual_final_checks(const RatioTestState *s, double change, double step, double mag, double max_cand,
                      double max_all, double scale, double tol) {
  const double rel = max_all > 0 ? max_cand / max_all : 0;
  if ((change < -100 || mag < 0.1 || max_cand < 0.1) && rel < 1e-13 * scale) return 2;
  const double mrel = max_all > 0 ? mag / max_all : 0;
  if (s->pivot_tolerance > mrel || s->pivot_tolerance > mag) return ISTAT_PIVOT_REJECTED;
  if (!s->skip_step_checks && (change < -1e-6 || change < -10 * tol || step < -10 * tol)) return ISTAT_PIVOT_REJECTED;
  return 0;
}

// Shifts the working cost of the entering column by the whole of its
// (negative) signed reduced cost d, so that it enters at a zero step; the
// objective offset carries the change of the dual objective.
void shift_entering_cost(ShiftRecord *r, vrnlp *lp, int j, double dj) {
  DualState *ds = lp->dual_state;
  BasisHeader *bh = lp->basis_header;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  if (!r->offset_saved && bh) {
    r->saved_objective_offset = bh->saved_objoffset;
    r->offset_saved = 1;
  }
  const double sv = d->objsen * dj;
  const int st = si->cstat[j];
  if (st == 2) {
    ds->working_costs[j] += sv;
    if (bh) bh->saved_objoffset -= sv * d->ub[j];
  } else {
    ds->working_costs[j] -= sv;
    if (bh && j < d->ncols_ext && st == 0) {
      bh->saved_objoffset += sv * d->lb[j];
    } else if (bh && st == 3) {
      int at = spx_superbasic_find(&si->primal_superbasics, j);
      if (at >= 0) bh->saved_objoffset += sv * si->primal_superbasics.values[at];
    }
  }
  si->dj[j] = 0.0;
  spx_refresh_column_keys(lp, j);
  r->shift_count += 1;
}

inline void swap_candidates(RatioTestState *s, int a, int b) {
  std::swap(s->candidates[a], s->candidates[b]);
  std::swap(s->ratios[a], s->ratios[b]);
  std::swap(s->magnitudes[a], s->magnitudes[b]);
}

}  // namespace

int spx_dual_ratio_test(Environment *env, RatioTestState *s, vrnlp *lp, int dir, const PackedVector *rho,
                        WorkVector *prow, double b, double c, int64_t *sample) {
  WorkCounter *wc = env_counter(env);
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  spx_ratio_reset_results(s);
  const int weighted = spx_ratio_weighting(s, lp);
  const double tol = s->harris_tolerance;
  if (prow->listed <= 0 && rho) {
    int64_t walked = 0;
    spx_compute_pivot_row(prow, rho, lp->row_copy, si->cstat, &walked, wc);
    if (sample) *sample = walked;
  }
  if (s->bound_flipping && si->itcnt < s->sorted_below_iteration)
    return spx_dual_ratio_test_sorted(env, s, lp, dir, prow, b, c);
  const double scale = dual_threshold_scale(env, lp);
  DualPass pass;
  pass.count = spx_dual_ratio_candidates(dir, prow, lp, s->candidates, s->ratios, s->magnitudes, tol, &pass.max_cand,
                                         &pass.max_all, &pass.bound, &pass.front, wc);
  const int count = pass.count;
  s->candidate_count = count;
  s->front_count = pass.front;
  s->result_max_magnitude = pass.max_all;
  if (pass.max_cand < 1e-9 * scale) {
    if (b >= kNone) return 2;
    s->result_step = b;
    s->result_objective_change = c * b;
    return 0;
  }
  const bool flipping = !(c < 1e-6 || !s->bound_flipping || si->primal_superbasics.count > 0);
  // The Harris bound over the candidates not yet passed; while the arrays
  // are partitioned the candidates that can lie inside it move to the front.
  int &front = s->front_count;
  auto next_bound = [&]() {
    const bool partition = front < count && count > 127;
    double t = 1e-11 * pass.max_all;
    double B = dual_harris(s, count, t, tol, partition, &front, wc);
    if (B >= kNone && t > 1e-13) B = dual_harris(s, count, 1e-13, tol, partition, &front, wc);
    if (!partition) front = count;
    return B >= kNone ? 1e37 : B;
  };
  double Q = pass.bound, U = 0, slope = c;
  double v = 0, u = 0;  // step and objective change accepted so far
  int chosen = -1;
  double step = 0, change = 0;
  bool accepted_final = false;
  // The remembered choice of a passed block.
  int good = -1, small = -1, good_flips = 0, small_flips = 0;
  double good_step = 0, good_change = 0, small_step = 0, small_change = 0, small_mag = 0;
  bool first = true;
  int shift_rounds = 0;
  for (;;) {
    clk_charge(wc, 1);
    if (Q < 0) {
      Q = 0;
      front = count;
    }
    if (Q > b) {
      s->result_step = b;
      s->result_objective_change = U + slope * b;
      s->result_bound = Q;
      s->flip_end = s->flip_count;
      return 0;
    }
    if (Q >= 1e37) {
      if (first) {
        s->result_step = kNone;
        return 2;
      }
      break;
    }
    first = false;
    int pick = -1;
    double best = -1, T = 0, D = 0;
    bool final_block = !flipping;
    int rec = s->flip_count;
    bool recording = flipping;
    for (int k = 0; k < front; ++k) {
      double r = s->ratios[k];
      if (r > Q) continue;
      int j = s->candidates[k];
      if (recording) {
        bool boxed = j < d->ncols_ext && d->lb[j] > -kInf && d->ub[j] < kInf;
        if (boxed) {
          s->flip_list[rec] = j;
          s->flip_positions[rec] = k;
          ++rec;
          double w = d->ub[j] - d->lb[j];
          T += si->dj[j] * w;
          D += s->magnitudes[k] * w;
        } else {
          recording = false;
          final_block = true;
        }
      }
      double score = s->magnitudes[k] / dual_weight(s, lp, j, weighted);
      if (score > best) {
        best = score;
        pick = k;
      }
    }
    clk_charge(wc, (flipping || d->ctype ? 2u : 1u) * static_cast<uint64_t>(front));
    double g = slope;
    if (flipping) {
      s->flip_end = rec;
      g = slope - 0.9999999999999997 * D;
      if (g <= 0) final_block = true;
    }
    if (pick < 0) break;
    const double r = s->ratios[pick];
    const int jp = s->candidates[pick];
    const double h = final_block ? slope * r + U : g * r + U + T;
    // Cost shifting: a step or an objective change that goes the wrong way is
    // mended by moving the chosen column's cost (and, when the flips of the
    // block lose objective, the costs of the flipped columns) and looking again.
    ShiftRecord *sr = dual_shift_record(lp);
    if (sr && shift_rounds < 1000 && (r < -10 * tol || h < -10 * tol || h < -1e-6)) {
      ++shift_rounds;
      if (spx_shift_dual_column(sr, lp, jp)) {
        bool all = true;
        const double gained = final_block ? U : U + T;
        if (gained < -1e-6 || gained < -10 * tol) {
          for (int e = s->flip_count; e < rec; ++e) {
            const int jj = s->flip_list[e];
            if (jj == jp || si->dj[jj] >= 0) continue;
            if (!spx_shift_dual_column(sr, lp, jj)) {
              all = false;
              break;
            }
            s->ratios[s->flip_positions[e]] = dual_ratio_of(dir, si->dj[jj], prow->values[jj]);
            clk_charge(wc, 5);
          }
        }
        s->ratios[pick] = dual_ratio_of(dir, si->dj[jp], prow->values[jp]);
        s->flip_end = s->flip_count;
        if (all) {
          Q = next_bound();
          continue;
        }
        // A flip could not be shifted: the step accepted before this block
        // stands, with the current choice.
        chosen = pick;
        step = v;
        change = u;
        accepted_final = true;
        break;
      }
      // The chosen column could not be shifted: its step is taken as it is,
      // without the flips of this block.
      chosen = pick;
      step = r;
      change = slope * r + U;
      s->flip_end = s->flip_count;
      accepted_final = true;
      break;
    }
    if (final_block) {
      chosen = pick;
      step = r;
      change = h;
      s->flip_end = s->flip_count;
      accepted_final = true;
      break;
    }
    // A passed block: its flips are committed and the test goes on.
    int before = s->flip_count;
    U += T;
    slope = g;
    s->flip_count = rec;
    v = r;
    u = h;
    double mag = s->magnitudes[pick];
    if (mag >= 1e-6) {
      good = jp;
      good_step = r;
      good_change = h;
      good_flips = before;
    } else if (good < 0 && mag > small_mag) {
      small = jp;
      small_mag = mag;
      small_step = r;
      small_change = h;
      small_flips = before;
    }
    for (int k = 0; k < front; ++k)
      if (s->ratios[k] <= Q) s->ratios[k] = 1e37;
    clk_charge(wc, static_cast<uint64_t>(front));
    Q = next_bound();
  }
  int entering = chosen >= 0 ? s->candidates[chosen] : -1;
  double mag = chosen >= 0 ? s->magnitudes[chosen] : 0;
  if (!accepted_final || mag < 1e-6) {
    // Fallback to the remembered choice of a passed block.
    if (good >= 0) {
      entering = good;
      step = good_step;
      change = good_change;
      s->flip_count = good_flips;
      mag = std::fabs(prow->values[good]);
    } else if (small >= 0 && small_mag > mag) {
      entering = small;
      step = small_step;
      change = small_change;
      s->flip_count = small_flips;
      mag = small_mag;
    }
    s->flip_end = s->flip_count;
  }
  s->result_index = entering;
  s->result_step = entering >= 0 ? step : (b < kNone ? b : kNone);
  s->result_bound = Q;
  s->result_objective_change = entering >= 0 ? change : U;
  if (entering < 0) return b < kNone ? 0 : 2;
  return dual_final_checks(s, change, step, mag, pass.max_cand, pass.max_all, scale, tol);
}

// ---------------------------------------------------------------- sorted variant
//
// The bound-flipping walk as one selection: every candidate carries its slope
// decrement |a_j| (u_j - l_j) (1e75 when it cannot flip), and the final
// breakpoint is the first one, in ratio order, at which the decrements passed
// so far use up the slope.  It is found by repeated partition around a pivot
// ratio (expected linear time); the candidates before it are flipped.

int spx_dual_ratio_test_sorted(Environment *env, RatioTestState *s, vrnlp *lp, int dir, WorkVector *prow, double b,
                               double c) {
  WorkCounter *wc = env_counter(env);
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  spx_ratio_reset_results(s);
  const int weighted = spx_ratio_weighting(s, lp);
  const double tol = s->harris_tolerance;
  const double scale = dual_threshold_scale(env, lp);
  const bool two_sided = two_sided_columns(lp);
  constexpr double e = 1e-13;
  // Candidates with their slope decrements.
  int n = 0;
  double max_cand = 0, max_all = 0;
  const int listed = prow->listed;
  auto visit = [&](int t) {
    const int j = prow->positions[t];
    const double a = prow->values[j];
    const double m = std::fabs(a);
    if (m > max_all) max_all = m;
    const bool free_side = two_sided && si->cstat[j] == 3;
    double ratio = 0;
    bool cand = false;
    // A two-sided column of the other sign blocks where its reduced cost
    // d_j - t a_j reaches zero, as in the phase-2 candidate pass: at d_j / a_j
    // (at once, or before, when d_j lies on the other side).
    if (dir == 'I') {
      if (a > e || (a < -e && free_side)) {
        ratio = si->dj[j] / a;
        cand = true;
      }
    } else if (a < -e || (a > e && free_side)) {
      ratio = -si->dj[j] / a;
      cand = true;
    }
    if (!cand) return;
    const bool boxed = !free_side && j < d->ncols_ext && d->lb[j] > -kInf && d->ub[j] < kInf;
    s->candidates[n] = j;
    s->ratios[n] = ratio;
    s->magnitudes[n] = boxed ? m * (d->ub[j] - d->lb[j]) : kNone;
    ++n;
    if (m > max_cand) max_cand = m;
  };
  int t = 0;
  if (prow->dimension >= 65536) {
    // The listed columns lie scattered over more than the cache holds:
    // their loads are started ahead.
    for (; t + 16 < listed; ++t) {
      const int f = prow->positions[t + 16];
      __builtin_prefetch(prow->values + f);
      __builtin_prefetch(si->dj + f);
      if (f < d->ncols_ext) {
        __builtin_prefetch(d->lb + f);
        __builtin_prefetch(d->ub + f);
      }
      visit(t);
    }
  }
  for (; t < listed; ++t) visit(t);
  clk_charge(wc, 6 * static_cast<uint64_t>(prow->listed > 0 ? prow->listed : 0));
  s->candidate_count = n;
  s->front_count = n;
  s->result_max_magnitude = max_all;
  // Nothing blocks.
  if (max_cand < 1e-9 * scale) {
    if (b >= kNone) return 2;
    s->result_step = b;
    s->result_objective_change = b * c;
    return 0;
  }
  // The final breakpoint p: L = -c plus the decrements before p.
  double L = -c;
  int lo = 0, hi = n, p = -1;
  int64_t work = 0;
  while (p < 0) {
    if (hi - lo == 1) {
      p = lo;
      break;
    }
    const double pv = s->ratios[lo];
    // Three-way partition of [lo, hi): below pv, equal to it, above it.
    int lt = lo, i = lo, gt = hi;
    while (i < gt) {
      if (s->ratios[i] < pv) {
        swap_candidates(s, lt++, i++);
      } else if (s->ratios[i] > pv) {
        swap_candidates(s, i, --gt);
      } else {
        ++i;
      }
    }
    work += 2 * static_cast<int64_t>(hi - lo);
    double S = 0;
    for (int k = lo; k < lt; ++k) S += s->magnitudes[k];
    work += lt - lo;
    if (lt > lo && L + S >= 0) {
      hi = lt;
      continue;
    }
    L += S;
    // The equal block, in array order.
    double before = L;
    for (int k = lt; k < gt; ++k) {
      before = L;
      if (L + s->magnitudes[k] >= 0) {
        p = k;
        break;
      }
      L += s->magnitudes[k];
    }
    work += gt - lt;
    if (p >= 0) break;
    if (gt == hi) {
      // Every breakpoint passed: the last one is p.
      p = gt - 1;
      L = before;
      break;
    }
    lo = gt;
  }
  clk_charge(wc, static_cast<uint64_t>(work));
  if (L < 0) L += s->magnitudes[p];
  const double Rp = s->ratios[p];
  // The slope stays positive past every breakpoint: the dual is unbounded.
  const double feas = lp->dual_state ? lp->dual_state->feas_tol : (env ? env->lp_params->eprhs : 1e-6);
  if (b >= kNone && L < -feas) {
    s->result_step = kNone;
    return 2;
  }
  // The flips before p with ratio below a limit (at most the limit when
  // inclusive); their objective change along a step.
  double T = 0, D = 0;
  auto collect_flips = [&](double limit, bool inclusive, int skip) {
    int nf = 0;
    T = D = 0;
    for (int k = 0; k < p; ++k) {
      if (k == skip) continue;
      const double r = s->ratios[k];
      if (inclusive ? r > limit : r >= limit) continue;
      const int j = s->candidates[k];
      s->flip_list[nf] = j;
      s->flip_positions[nf] = k;
      ++nf;
      T += si->dj[j] * (d->ub[j] - d->lb[j]);
      D += s->magnitudes[k];
    }
    clk_charge(wc, 2 * static_cast<uint64_t>(p));
    s->flip_count = s->flip_end = nf;
  };
  // The step limit comes first.
  if (b <= Rp) {
    collect_flips(b, true, -1);
    s->result_step = b;
    s->result_bound = Rp;
    s->result_objective_change = T - (D - c) * b;
    return 0;
  }
  // The choice among p and the candidates after it inside its band.
  s->magnitudes[p] = std::fabs(prow->values[s->candidates[p]]);
  double bound = Rp + tol / s->magnitudes[p];
  int end = p + 1;
  for (int k = p + 1; k < n; ++k) {
    if (!(s->ratios[k] < bound)) continue;
    swap_candidates(s, k, end);
    const double m = std::fabs(prow->values[s->candidates[end]]);
    s->magnitudes[end] = m;
    bound = std::min(bound, s->ratios[end] + tol / m);
    ++end;
  }
  clk_charge(wc, 2 * static_cast<uint64_t>(n - p));
  int pick = p;
  double best = -1;
  for (int k = p; k < end; ++k) {
    if (k != p && !(s->ratios[k] < bound)) continue;
    const double score = s->magnitudes[k] / spx_ratio_column_weight(s, s->candidates[k], weighted);
    if (score > best) {
      best = score;
      pick = k;
    }
  }
  double step = s->ratios[pick];
  double mag = s->magnitudes[pick];
  bool replaced = false;
  // A tiny pivot: the largest entry before p or inside the band instead.
  if (mag < 1e-6) {
    int alt = -1;
    double am = mag;
    for (int k = 0; k < end; ++k) {
      if (k == pick || (k > p && !(s->ratios[k] < bound))) continue;
      const double m = std::fabs(prow->values[s->candidates[k]]);
      if (m > am) {
        am = m;
        alt = k;
      }
    }
    clk_charge(wc, static_cast<uint64_t>(end));
    if (alt >= 0) {
      pick = alt;
      mag = am;
      step = s->ratios[alt];
      replaced = true;
    }
  }
  // The flips and the objective change.
  if (replaced) {
    collect_flips(step, false, pick);
  } else {
    collect_flips(kNone, true, pick);
  }
  double change = T - (D - c) * step;
  // Cost shifting of the entering column, then of the flips.
  const int entering = s->candidates[pick];
  ShiftRecord *sr = dual_shift_record(lp);
  if (sr && si->dj[entering] > -1000 && (step < -10 * tol || change < -10 * tol || change < -1e-6)) {
    if (si->dj[entering] < 0) {
      shift_entering_cost(sr, lp, entering, si->dj[entering]);
      s->ratios[pick] = 0;
      change = T;
      step = 0;
    }
    if (change < -10 * tol || change < -1e-6) {
      int nf = 0;
      T = D = 0;
      for (int k = 0; k < p; ++k) {
        if (k == pick) continue;
        const int j = s->candidates[k];
        if (si->dj[j] < 0) {
          spx_shift_dual_column(sr, lp, j);
          s->ratios[k] = dual_ratio_of(dir, si->dj[j], prow->values[j]);
        }
        if (si->dj[j] > std::fabs(prow->values[j]) * step) continue;
        s->flip_list[nf] = j;
        s->flip_positions[nf] = k;
        ++nf;
        T += si->dj[j] * (d->ub[j] - d->lb[j]);
        D += s->magnitudes[k];
      }
      clk_charge(wc, 5 * static_cast<uint64_t>(p));
      s->flip_count = s->flip_end = nf;
      change = T - (D - c) * step;
    }
  }
  // 10, 11. Checks and results.
  s->result_index = entering;
  s->result_step = step;
  s->result_bound = bound;
  s->result_objective_change = change;
  return dual_final_checks(s, change, step, mag, max_cand, max_all, scale, tol);
}

// ---------------------------------------------------------------- dual phase 1
//
// The auxiliary box problem: a nonbasic column with the feasible flag blocks
// where its reduced cost falls to zero, one with the infeasible flag where it
// rises to zero.  Passing a breakpoint lowers the slope by the width of the
// column's box times its magnitude (width 1, 2 for a two-sided free column).
// Blocks of breakpoints inside the Harris band are taken one after the other
// while the slope stays above 1e-6; the largest pivot of the last block taken
// enters.

int spx_dual_ratio_test_phase1(Environment *env, RatioTestState *s, vrnlp *lp, int dir, const PackedVector *rho,
                               WorkVector *prow, double b, double c, int64_t *sample) {
  WorkCounter *wc = env_counter(env);
  SolutionInfo *si = lp->solinfo;
  DualState *ds = lp->dual_state;
  spx_ratio_reset_results(s);
  const double tol = s->harris_tolerance;
  if (prow->listed <= 0 && rho) {
    int64_t walked = 0;
    spx_compute_pivot_row(prow, rho, lp->row_copy, si->cstat, &walked, wc);
    if (sample) *sample = walked;
  }
  const double scale = dual_threshold_scale(env, lp);
  const int32_t *feasible = ds ? ds->feasible_side : nullptr;
  const int32_t *infeasible = ds ? ds->infeasible_side : nullptr;
  // Candidates by the phase-1 flags.
  const PassCharges pc{6, 0, 1};
  DualPass pass;
  if (feasible && infeasible) {
    pass = dual_passes(prow, si, dir, tol, s->candidates, s->ratios, s->magnitudes, false, pc, wc,
                       [&](int j, double a) {
                         const bool f = feasible[j] != 0, g = infeasible[j] != 0;
                         return (dir == 'I') == (a > 0) ? f : g;
                       });
  } else {
    clk_charge(wc, 6 * static_cast<uint64_t>(prow->listed > 0 ? prow->listed : 0) + 1);
  }
  const int count = pass.count;
  s->candidate_count = count;
  s->front_count = count;
  s->result_max_magnitude = pass.max_cand;
  // Nothing blocks.
  if (pass.max_cand < 1e-9 * scale) {
    s->result_step = b;
    s->result_objective_change = c * b;
    return b >= kNone ? 2 : 0;
  }
  const bool two_sided = two_sided_columns(lp);
  int32_t *state = s->candidate_states;
  const double E = 1e-11 * pass.max_cand;
  // Slope decrement of a candidate: its magnitude times the width of its box.
  auto decrement = [&](int k) {
    const double m = s->magnitudes[k];
    return two_sided && si->cstat[s->candidates[k]] == 3 ? 2 * m : m;
  };
  // The Harris bound over the candidates not yet taken, magnitude above E.
  auto untaken_bound = [&]() {
    double B = kNone;
    bool first = true;
    for (int k = 0; k < count; ++k) {
      if (state[k] != 0) continue;
      const double a = s->magnitudes[k];
      if (!(a > E)) continue;
      const double r = s->ratios[k];
      if (first || (B - r) * a > tol) {
        B = r + tol / a;
        first = false;
      }
    }
    clk_charge(wc, static_cast<uint64_t>(count));
    return B;
  };
  // Takes every untaken candidate with ratio at most t as a new block; its
  // slope decrement into *I; the block's largest pivot (the first of equal
  // ones), or -1 when nothing was taken.
  auto take_block = [&](double t, double *I) {
    s->flip_count = s->flip_end;
    int pick = -1;
    double best = -1;
    *I = 0;
    for (int k = 0; k < count; ++k) {
      if (state[k] != 0 || s->ratios[k] > t) continue;
      state[k] = 1;
      s->flip_list[s->flip_end++] = k;
      *I += decrement(k);
      if (s->magnitudes[k] > best) {
        best = s->magnitudes[k];
        pick = k;
      }
    }
    clk_charge(wc, static_cast<uint64_t>(count));
    return pick;
  };
  auto clear_states = [&]() {
    for (int e = 0; e < s->flip_end; ++e) state[s->flip_list[e]] = 0;
  };
  // The long step.
  double t = pass.bound, B = 0, G = 0;
  int choice = -1, passes = 0;
  for (;;) {
    if (t >= kNone || b < t) break;
    double I = 0;
    const int H = take_block(t, &I);
    ++passes;
    if (H < 0) break;
    if (c - I <= 1e-6 || !s->bound_flipping || passes > 1000) {
      choice = H;
      break;
    }
    B += c * (t - G);
    c -= I;
    G = t;
    choice = H;
    t = untaken_bound();
  }
  // No entering column: the step limit.
  auto to_limit_phase1 = [&]() {
    clear_states();
    s->result_index = -1;
    s->result_step = b;
    s->result_bound = t;
    s->result_objective_change = B + (b - G) * c;
    return b >= kNone ? 2 : 0;
  };
  if (choice < 0) return to_limit_phase1();
  // 6.1 A chosen breakpoint behind the current point: a feasible column whose
  // reduced cost is slightly negative has its cost shifted and the block is
  // taken again.
  double K = s->ratios[choice];
  ShiftRecord *sr = dual_shift_record(lp);
  for (int rounds = 0; sr && K < -1e-10 && rounds < 1000; ++rounds) {
    const int j = s->candidates[choice];
    const double dj = si->dj[j];
    if (!(dj < 0 && dj > -tol && feasible[j])) break;
    if (!spx_shift_dual_column(sr, lp, j)) break;
    s->ratios[choice] = si->dj[j] / s->magnitudes[choice];
    for (int e = s->flip_count; e < s->flip_end; ++e) state[s->flip_list[e]] = 0;
    s->flip_end = s->flip_count;
    t = untaken_bound();
    if (b < t) return to_limit_phase1();
    double I = 0;
    const int H = take_block(t, &I);
    if (H < 0) return to_limit_phase1();
    choice = H;
    K = s->ratios[choice];
    sr = dual_shift_record(lp);
  }
  // 6.2, 6.3 The objective change and the checks.
  B += c * (K - G);
  const double mag = s->magnitudes[choice];
  double largest = pass.max_cand;
  if (B < -100 || mag < 0.1 || pass.max_cand < 0.1) largest = pass.max_all;
  int status = 0;
  if (s->pivot_tolerance > (largest > 0 ? mag / largest : 0) || s->pivot_tolerance > mag) {
    status = ISTAT_PIVOT_REJECTED;
  } else if (!s->skip_step_checks && (B < -1e-6 || B < -10 * tol || K < -10 * tol)) {
    status = ISTAT_PIVOT_REJECTED;
  }
  // Results; the taken candidates stay listed up to flip_end.
  clear_states();
  s->result_index = s->candidates[choice];
  s->result_step = K;
  s->result_bound = t;
  s->result_objective_change = B;
  s->result_max_magnitude = largest;
  return status;
}

int spx_ratio_flip_columns(const RatioTestState *s, int *out, WorkCounter *counter) {
  for (int e = 0; e < s->flip_end; ++e) out[e] = s->candidates[s->flip_list[e]];
  clk_charge(counter, 3 * static_cast<uint64_t>(s->flip_end > 0 ? s->flip_end : 0));
  return s->flip_end;
}

void spx_fill_flip_deltas(PackedVector *flips, const vrnlp *lp, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const int32_t *st = lp->solinfo->cstat;
  std::sort(flips->indices, flips->indices + flips->count);
  for (int e = 0; e < flips->count; ++e) {
    const int j = flips->indices[e];
    const double w = d->ub[j] - d->lb[j];
    flips->values[e] = st[j] != 0 ? w : -w;
  }
  clk_charge(counter, 5 * static_cast<uint64_t>(flips->count));
}

int spx_ratio_copy_flip_list(const RatioTestState *s, int *out, WorkCounter *counter) {
  if (!s->bound_flipping) return 0;
  for (int e = 0; e < s->flip_count; ++e) out[e] = s->flip_list[e];
  clk_charge(counter, 2 * static_cast<uint64_t>(s->flip_count));
  return s->flip_count;
}
