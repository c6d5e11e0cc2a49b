// cut_selection: scoring and selection of cuts of the pool (see cut_selection.h).
//
// A cut's score is its violation per unit of the norm of the coefficients
// whose columns can still move, raised for cuts that stay violated across the
// LP's optimal face and lowered for cuts slack at the incumbent.  The
// selection keeps from a set a strong subset of cuts that are pairwise far
// from parallel, within a cut-count and a nonzero limit; what it turns down
// goes to the reject set when one is given.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "mip/cuts/cut_selection.h"
#include "mip/pools/cut_pool.h"
#include "runtime/runtime.h"

// Selection works by elimination: a cut stays in its set unless cut_reject_candidate removes it,
// and nothing is copied for the winners. cut_select_cuts holds the set's write lock, scores the
// live cuts through cut_score, and records the survivors in parallel arrays of positions in
// set->cuts. greedy then picks by key, turning down near-parallel candidates as it goes, and the
// leftovers are rejected last. Because the arrays hold positions, the set is compacted and its
// hash index rebuilt only once all rejections are done.
double cut_score(int nnz, char sense, const int32_t *ind, const double *val, const double *x,
                 const double *incumbent, double rhs, double min_score, const double *lower, const double *upper,
                 const double *reduced_costs, double *violation, double *incumbent_slack, double *largest,
                 double *norm, int *movable, WorkCounter *counter) {
  // The sign turns a 'G' row into 'L' form for the direction tests; for an equality it is 0, so
  // both tests below pass and the column counts as movable.
  const double s = sense == 'L' ? 1.0 : sense == 'G' ? -1.0 : 0.0;
  double A = 0, AI = 0, F = 0, amax = 0, M = 0, T = 0, d = 0;
  int m = 0;
  for (int k = 0; k < nnz; ++k) {
    const int j = ind[k];
    const double a = val[k], xj = x[j], l = lower[j], u = upper[j];
    A += a * xj;
    if (incumbent) AI += a * incumbent[j];
    F += a * a;
    amax = std::max(amax, std::fabs(a));
    // A column counts when it can still move in the direction that lowers the violation: for 'L'
    // with a > 0 it must be above its lower bound, with a < 0 below its upper bound.
    if ((s * a <= 0 || xj > l + 1e-10) && (s * a >= 0 || xj < u - 1e-10)) {
      M += a * a;
      ++m;
    }
    // A near-zero reduced cost means the column can move at almost no objective cost. d collects
    // the activity change when each such column shifts by at most 0.1, within its bounds, in the
    // direction that lowers the violation.
    if (reduced_costs && u - l > 1e-10 && std::fabs(reduced_costs[j]) <= 1e-6) {
      const double t = s * a;
      if (xj <= l + 1e-10) {
        if (t < 0) {
          T += a * a;
          d += a * std::min(u - l, 0.1);
        }
      } else if (xj >= u - 1e-10) {
        if (t > 0) {
          T += a * a;
          d -= a * std::min(u - l, 0.1);
        }
      } else {
        T += a * a;
        if (t <= 0)
          d += a * std::min(u - xj, 0.1);
        else
          d -= a * std::min(xj - l, 0.1);
      }
    }
  }
  clk_charge(counter, 4 * static_cast<uint64_t>(std::max(nnz, 0)));
  double v, q, r;
  if (sense == 'L') {
    v = A - rhs;
    q = AI - rhs;
    // r is the violation left after those shifts; d is negative or zero for 'L' and positive or
    // zero for 'G', hence the opposite signs. Equalities get r = 0 and so no bonus.
    r = v + d;
  } else if (sense == 'G') {
    v = rhs - A;
    q = rhs - AI;
    r = v - d;
  } else {
    v = std::fabs(A - rhs);
    q = std::fabs(AI - rhs);
    r = 0;
  }
  if (!incumbent) q = 0;
  // The floor of 0.1 keeps the division defined when no column can move. For x1 + x2 <= 1 at (0.8,
  // 0.8), with both columns off their lower bounds, v = 0.6 and M = 2, giving about 0.42.
  double score = v / std::max(0.1, std::sqrt(M));
  // q is the signed violation at the incumbent, so a negative value is slack; in the example an
  // incumbent at (0, 0) gives q = -1 and cuts the score to about 0.042.
  if (q < -1e-6 && score > 0) score *= 0.1;
  if (reduced_costs && score >= 10 * min_score) {
    const double w = r / std::max(0.1, std::sqrt(T));
    if (w > 0) score *= 1 + w;
  }
  if (violation) *violation = v;
  if (incumbent_slack) *incumbent_slack = q;
  if (largest) *largest = amax;
  if (norm) *norm = std::max(0.1, std::sqrt(F));
  if (movable) *movable = m;
  return score;
}

// An empty entry or one with negative rank is skipped with status 0 and not counted. The insertion
// into the reject set comes first, so if it fails the cut is still in its own set and the counters
// are unchanged.
int cut_reject_candidate(Environment *env, CutSet *set, CutSet *reject, int entry, int *index_dropped,
                         int *rejected, int64_t *rejected_nnz) {
  Cut *c = set->cuts[entry];
  if (!c || c->rank < 0) return 0;
  if (reject) {
    const int st = cut_cutset_insert(env, reject, c, nullptr, nullptr);
    if (st) return st;
  }
  // The index is dropped at the first removal instead of being updated each time; the caller must
  // rebuild it when *index_dropped is set.
  if (set->index) {
    util_free_hash_table(set->allocator, &set->index);
    *index_dropped = 1;
  }
  // The nonzeros are read before the removal, after which c must no longer be used.
  ++*rejected;
  *rejected_nnz += c->nnz;
  cut_cutset_remove_entry(env, set, entry);
  return 0;
}

namespace {

// The candidate arrays; signatures are made after the trim.
struct Candidates {
  int32_t *entry = nullptr;
  double *norm = nullptr, *score = nullptr, *orth = nullptr, *key = nullptr;
  uint64_t *sig = nullptr;
  int n = 0;
  // Removes candidate i in constant time by overwriting it with the last one, so the order is not
  // kept and a loop must look at position i again.
  void move_last_to(int i) {
    --n;
    entry[i] = entry[n];
    norm[i] = norm[n];
    score[i] = score[n];
    orth[i] = orth[n];
    key[i] = key[n];
    if (sig) sig[i] = sig[n];
  }
};

// Running totals shared by both greedy passes, so the limits of the second pass include what the
// first one selected.
struct Totals {
  int selected = 0, rejected = 0, dropped = 0;
  int64_t selected_nnz = 0, rejected_nnz = 0;
};

// Maps each column to one of 64 bits. Two cuts with no common bit share no column; a common bit
// proves nothing, since columns 3 and 67 both set bit 3.
uint64_t signature(const Cut *c) {
  uint64_t s = 0;
  for (int k = 0; k < c->nnz; ++k) s |= uint64_t{1} << (static_cast<uint32_t>(c->ind[k]) % 64);
  return s;
}

// Requires dense to be all zero on entry and leaves it so on each return. A selected cut leaves
// the candidate arrays but stays in the set. The limits are tested before each pick, so the last
// cut may carry the nonzeros past nnz_limit.
int greedy(Environment *env, CutSet *set, CutSet *reject, int limit, int64_t nnz_limit, double min_orth, int sign,
           Candidates &cand, double *dense, Totals &t) {
  WorkCounter *counter = env_counter(env);
  while (cand.n > 0 && t.selected < limit && t.selected_nnz < nnz_limit) {
    int st = env_check_termination(env);
    if (st) return env_map_stop_status_to_mip(st);
    int best = 0;
    for (int i = 1; i < cand.n; ++i)
      if (cand.key[i] > cand.key[best]) best = i;
    const Cut *sel = set->cuts[cand.entry[best]];
    const double sel_norm = cand.norm[best];
    const uint64_t sel_sig = cand.sig[best];
    cand.move_last_to(best);
    ++t.selected;
    t.selected_nnz += sel->nnz;
    // Scattering the selected cut by column makes each product below cost only the nonzeros of the
    // other cut.
    for (int k = 0; k < sel->nnz; ++k) dense[sel->ind[k]] = sel->val[k];
    uint64_t units = 3 * static_cast<uint64_t>(sel->nnz) + 13 + 3 * static_cast<uint64_t>(cand.n);
    for (int i = 0; i < cand.n;) {
      // User cuts (score 1e75) are exempt from the parallelism test. Disjoint signatures mean a
      // zero product, hence orthogonality 1, which cannot lower the stored value.
      if (cand.score[i] >= 1e75 || (cand.sig[i] & sel_sig) == 0) {
        ++i;
        continue;
      }
      const Cut *c = set->cuts[cand.entry[i]];
      double p = 0;
      // A pair with an equality keeps p = 0 and is treated as orthogonal.
      if (c->nnz > 0 && sel->nnz > 0 && c->sense != 'E' && sel->sense != 'E') {
        for (int k = 0; k < c->nnz; ++k) {
          const double w = dense[c->ind[k]];
          if (w == 0) continue;
          if (sign)
            p += (w > 0) == (c->val[k] > 0) ? 1.0 : -1.0;
          else
            p += w * c->val[k];
        }
        units += 3 * static_cast<uint64_t>(c->nnz);
        // An 'L' and a 'G' row point opposite ways, so the product is negated to compare both in
        // the same sense.
        if (c->sense != sel->sense) p = -p;
      }
      // This is one minus the cosine: 0 for parallel cuts, up to 2 for opposed ones. x1 + x2 <= 1
      // and x1 + x3 <= 1 give 1 - 1/2 = 0.5. With sign set, only the agreement of coefficient
      // signs counts.
      const double o = sign ? 1 - p / std::sqrt(static_cast<double>(sel->nnz) * c->nnz)
                            : 1 - p / (sel_norm * cand.norm[i]);
      // orth keeps the minimum over the cuts selected so far. In the key it weighs just 1e-6, so
      // it mainly breaks ties between nearly equal scores.
      if (o < cand.orth[i]) {
        cand.orth[i] = o;
        if (o >= min_orth) {
          cand.key[i] = cand.score[i] + 1e-6 * o;
        } else {
          st = cut_reject_candidate(env, set, reject, cand.entry[i], &t.dropped, &t.rejected, &t.rejected_nnz);
          if (st) {
            // dense must be cleared on this early exit too.
            for (int k = 0; k < sel->nnz; ++k) dense[sel->ind[k]] = 0;
            return st;
          }
          cand.move_last_to(i);
          continue;   // the moved candidate is examined next
        }
      }
      ++i;
    }
    for (int k = 0; k < sel->nnz; ++k) dense[sel->ind[k]] = 0;
    units += 2 * static_cast<uint64_t>(sel->nnz);
    clk_charge(counter, units);
  }
  return 0;
}

// Keeps the candidates of largest key within the count and nonzero limits.
int trim(Environment *env, CutSet *set, CutSet *reject, int count_limit, int64_t nnz_limit, Candidates &cand,
         Totals &t) {
  int32_t *order = mem_alloc_n<int32_t>(env, std::max(cand.n, 1));
  double *tmp = mem_alloc_n<double>(env, std::max(cand.n, 1));
  int32_t *itmp = mem_alloc_n<int32_t>(env, std::max(cand.n, 1));
  if (!order || !tmp || !itmp) {
    mem_free(env->allocator, &order);
    mem_free(env->allocator, &tmp);
    mem_free(env->allocator, &itmp);
    return VRNERR_NO_MEMORY;
  }
  std::iota(order, order + cand.n, 0);
  // A stable sort keeps equal keys in their previous order. All the parallel arrays are then
  // permuted alike, except sig, which is why this must run before the signatures are made.
  std::stable_sort(order, order + cand.n, [&](int a, int b) { return cand.key[a] > cand.key[b]; });
  auto permute = [&](double *v) {
    for (int i = 0; i < cand.n; ++i) tmp[i] = v[order[i]];
    std::memcpy(v, tmp, sizeof(double) * static_cast<size_t>(cand.n));
  };
  permute(cand.norm);
  permute(cand.score);
  permute(cand.orth);
  permute(cand.key);
  for (int i = 0; i < cand.n; ++i) itmp[i] = cand.entry[order[i]];
  std::memcpy(cand.entry, itmp, sizeof(int32_t) * static_cast<size_t>(cand.n));
  int64_t z = 0;
  for (int i = 0; i < cand.n; ++i) z += set->cuts[cand.entry[i]]->nnz;
  int st = 0;
  // Rejects from the weak end; a candidate is dropped from the arrays only after its rejection
  // succeeded.
  while (cand.n > 0 && (cand.n > count_limit || z > nnz_limit) && !st) {
    const int e = cand.entry[cand.n - 1];
    z -= set->cuts[e]->nnz;
    st = cut_reject_candidate(env, set, reject, e, &t.dropped, &t.rejected, &t.rejected_nnz);
    if (!st) --cand.n;
    clk_charge(env_counter(env), 1);
  }
  mem_free(env->allocator, &order);
  mem_free(env->allocator, &tmp);
  mem_free(env->allocator, &itmp);
  return st;
}

}  // namespace

// Returns 0, VRNERR_NO_MEMORY, a stop status or a callee's status. On an error the cuts not yet
// rejected stay in the set, so it may still exceed the limits.
int cut_select_cuts(Environment *env, CutSet *set, const double *x, const double *incumbent, const double *lower,
                    const double *upper, double min_relative_violation, double min_score, double incumbent_tolerance,
                    double min_orthogonality, const double *reduced_costs, CutSet *reject, int columns,
                    int second_limit, int64_t nnz_limit, int coefficient_limit, int first_limit, int sign_pattern) {
  if (!set) return 0;
  WorkCounter *counter = env_counter(env);
  thr_rwlock_write(env, &set->lock);
  // Without an incumbent cut_score reports q = 0, and this value keeps the incumbent test from
  // rejecting anything.
  if (!incumbent) incumbent_tolerance = -1e75;
  // Nothing to do when the set is empty, or when it fits the limits and every filter is switched
  // off.
  if (set->count == 0 ||
      (cut_cutset_live_count(set) <= second_limit && cut_cutset_live_nnz(set) <= nnz_limit &&
       coefficient_limit >= 2100000000 && min_relative_violation == 0 && min_score == 0 &&
       incumbent_tolerance <= -1e75 && min_orthogonality == 0)) {
    thr_rwlock_unlock(&set->lock);
    return 0;
  }
  // The floor keeps the threshold above the -1e75 mark set below, so a marked cut is rejected
  // whatever min_score is.
  const double threshold = std::max(min_score, -5e74);
  Candidates cand;
  Totals t;
  double *dense = nullptr;
  const int n = set->count;
  cand.entry = mem_alloc_n<int32_t>(env, n);
  cand.norm = mem_alloc_n<double>(env, n);
  cand.score = mem_alloc_n<double>(env, n);
  cand.orth = mem_alloc_n<double>(env, n);
  cand.key = mem_alloc_n<double>(env, n);
  int st = (cand.entry && cand.norm && cand.score && cand.orth && cand.key) ? 0 : VRNERR_NO_MEMORY;
  int64_t cand_nnz = 0;
  uint64_t units = 0;
  for (int p = 0; p < n && !st; ++p) {
    ++units;
    const Cut *c = set->cuts[p];
    if (!c || c->rank < 0) continue;
    double score, norm;
    if (c->type == CUT_USER || c->type == CUT_USERPURGE1) {
      score = 1e75;
      norm = 1;
      // Each user cut raises the limits by its own size, so it takes no room from the others: with
      // three of them a limit of 50 becomes 53.
      ++first_limit;
      ++second_limit;
      nnz_limit += c->nnz;
    } else {
      double v = 0, q = 0, amax = 0;
      int m = 0;
      score = cut_score(c->nnz, c->sense, c->ind, c->val, x, incumbent, c->rhs, min_score, lower, upper,
                        reduced_costs, &v, &q, &amax, &norm, &m, counter);
      // Both tests scale with the largest coefficient: with min_relative_violation 0.01 and amax 5
      // the violation must reach 0.05.
      if (m > coefficient_limit || v < min_relative_violation * amax || q < amax * incumbent_tolerance)
        score = -1e75;
      if (score < threshold) {
        st = cut_reject_candidate(env, set, reject, p, &t.dropped, &t.rejected, &t.rejected_nnz);
        continue;
      }
    }
    const int i = cand.n++;
    cand.entry[i] = p;
    cand.norm[i] = norm;
    cand.score[i] = score;
    cand.orth[i] = 1;
    // The same key formula as in greedy, with the starting orthogonality of 1.
    cand.key[i] = score + 1e-6;
    cand_nnz += c->nnz;
    units += 5;
  }
  clk_charge(counter, units);
  // If the survivors fit and no orthogonality is asked for, they all stay.
  const bool select = min_orthogonality > 0 || cand.n > second_limit || cand_nnz > nnz_limit;
  if (!st && select) {
    // Bounds the pairwise comparisons in greedy; the huge nonzero limit leaves only the count in
    // force.
    if (cand.n > 10000) st = trim(env, set, reject, 10000, 9223372036800000000LL, cand, t);
    if (!st) {
      dense = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(columns, 1)),
                                               sizeof(double)));
      cand.sig = mem_alloc_n<uint64_t>(env, std::max(cand.n, 1));
      if (!dense || !cand.sig) st = VRNERR_NO_MEMORY;
    }
    if (!st) {
      uint64_t u = static_cast<uint64_t>(std::max(columns, 0)) + 3 * static_cast<uint64_t>(cand.n);
      for (int i = 0; i < cand.n; ++i) {
        const Cut *c = set->cuts[cand.entry[i]];
        cand.sig[i] = signature(c);
        u += static_cast<uint64_t>(c->nnz);
      }
      clk_charge(counter, u);
      st = greedy(env, set, reject, first_limit, nnz_limit, min_orthogonality, sign_pattern, cand, dense, t);
    }
    // Fills the room between the two limits, but only with clearly good cuts: a threshold of 0.01
    // becomes 0.5, and the orthogonality asked for is at least 0.66 if it was positive.
    if (!st && cand.n > 0 && first_limit < second_limit && t.selected < second_limit &&
        t.selected_nnz < nnz_limit && (min_score > 0 || min_orthogonality > 0)) {
      const double thr2 = threshold > 0 ? threshold * 50 : threshold;
      const double orth2 = min_orthogonality > 0 ? std::max(min_orthogonality, 0.66) : min_orthogonality;
      clk_charge(counter, 3 * static_cast<uint64_t>(cand.n));
      for (int i = 0; i < cand.n && !st;) {
        if (cand.score[i] < thr2 || cand.orth[i] < orth2) {
          st = cut_reject_candidate(env, set, reject, cand.entry[i], &t.dropped, &t.rejected, &t.rejected_nnz);
          if (!st) cand.move_last_to(i);
        } else {
          ++i;
        }
      }
      if (!st) st = greedy(env, set, reject, second_limit, nnz_limit, orth2, sign_pattern, cand, dense, t);
    }
    // What is still a candidate was never selected. After an error this is skipped.
    for (int i = 0; i < cand.n && !st; ++i)
      st = cut_reject_candidate(env, set, reject, cand.entry[i], &t.dropped, &t.rejected, &t.rejected_nnz);
  }
  mem_free(env->allocator, &cand.entry);
  mem_free(env->allocator, &cand.norm);
  mem_free(env->allocator, &cand.score);
  mem_free(env->allocator, &cand.orth);
  mem_free(env->allocator, &cand.key);
  mem_free(env->allocator, &cand.sig);
  mem_free(env->allocator, &dense);
  // Compaction comes before the rebuild because it can change the positions the index refers to.
  // Both also run after an error, and an earlier status wins over that of the rebuild.
  if (t.rejected > 0) cut_cutset_compact(env, set);
  if (t.dropped) {
    const int rs = cut_cutset_rebuild_index(env, set, set->compare_mode);
    if (!st) st = rs;
  }
  thr_rwlock_unlock(&set->lock);
  return st;
}

int cut_select_slot_cuts(Environment *env, CutPool *pool, int slot, const double *x, const double *incumbent,
                         const double *lower, const double *upper, double min_relative_violation, double min_score,
                         double incumbent_tolerance, double min_orthogonality, const double *reduced_costs,
                         CutSet *reject, int columns, int second_limit, int64_t nnz_limit, int coefficient_limit,
                         int first_limit, int sign_pattern) {
  CutSet *set = cut_slot_cutset(pool, slot);
  // A slot without a set or without live cuts counts as success.
  if (!set || cut_cutset_live_count(set) == 0) return 0;
  return cut_select_cuts(env, set, x, incumbent, lower, upper, min_relative_violation, min_score,
                         incumbent_tolerance, min_orthogonality, reduced_costs, reject, columns, second_limit,
                         nnz_limit, coefficient_limit, first_limit, sign_pattern);
}
