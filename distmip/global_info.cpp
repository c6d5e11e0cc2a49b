// global_info: the global facts the workers learned in the ramp-up
// (column bounds valid for the whole search, global cuts), fetched from each
// worker with the two-pass size protocol of VRNLEgrabglobalinfo and merged
// into one record whose bound changes tighten the root of the distributed
// search.
#include <cstring>

#include "distmip/master.h"
#include "problem/problem.h"

namespace {

// Caps the reserve-and-retry rounds in dmip_grab_global_info. If the record still does not fit
// after the last round, that method returns VRNERR_NEGATIVE_SURPLUS to its caller.
constexpr int kMaxFetchPasses = 4;

// Appends the cut k of `from` to `to` (room reserved by the caller).
void append_cut(DistMipGlobalInfo *to, const DistMipGlobalInfo *from, VRNLONG k) {
  // cut_beg has one entry more than there are cuts, so cut k spans cut_beg[k] up to, but not
  // including, cut_beg[k + 1]. Offsets are relative to the source record and are rebased on the
  // target's nz_count.
  const VRNLONG b = from->cut_beg[k], e = from->cut_beg[k + 1];
  const VRNLONG at = to->nz_count;
  const VRNLONG len = e - b;
  if (len > 0) {
    std::memcpy(to->cut_ind + at, from->cut_ind + b, sizeof(int32_t) * static_cast<size_t>(len));
    std::memcpy(to->cut_val + at, from->cut_val + b, sizeof(double) * static_cast<size_t>(len));
  }
  to->cut_rhs[to->cut_count] = from->cut_rhs[k];
  to->cut_sense[to->cut_count] = from->cut_sense[k];
  to->cut_beg[to->cut_count] = at;
  ++to->cut_count;
  to->nz_count = at + len;
  // Closes the new cut, so cut_beg[cut_count] equals nz_count after each append. With 2 cuts and 7
  // nonzeros, appending a cut of length 3 writes cut_beg[2] = 7 and cut_beg[3] = 10.
  to->cut_beg[to->cut_count] = to->nz_count;
}

// Weighs one bound change as much as 20 cuts when base records are compared: 3 bounds and 10 cuts
// score 70 and beat 50 cuts without bounds.
int64_t record_size(const DistMipGlobalInfo *r) { return r->cut_count + 20 * r->bound_count; }

}  // namespace

// Grows each of the three array groups on its own and never shrinks one. A space field is raised
// only after all arrays of its group have been resized, so after a failure it still does not
// overstate what can be written.
int dmip_global_info_reserve(Environment *env, DistMipGlobalInfo *info, int64_t bounds, int64_t cuts,
                             int64_t nnz) {
  Allocator *a = env->allocator;
  if (info->bound_space < bounds) {
    if (!mem_resize_n(a, &info->bound_ind, bounds) || !mem_resize_n(a, &info->bound_val, bounds) ||
        !mem_resize_n(a, &info->bound_type, bounds))
      return VRNERR_NO_MEMORY;
    info->bound_space = bounds;
  }
  // The cut arrays are also made when no cuts are asked for but cut_beg is null, because callers
  // write cut_beg[0] even for an empty set of cuts.
  if (info->cut_space < cuts || !info->cut_beg) {
    const int64_t want = info->cut_space < cuts ? cuts : info->cut_space;
    if (!mem_resize_n(a, &info->cut_rhs, want) || !mem_resize_n(a, &info->cut_sense, want) ||
        !mem_resize_n(a, &info->cut_beg, want + 1))
      return VRNERR_NO_MEMORY;
    info->cut_space = want;
  }
  if (info->nz_space < nnz) {
    if (!mem_resize_n(a, &info->cut_ind, nnz) || !mem_resize_n(a, &info->cut_val, nnz)) return VRNERR_NO_MEMORY;
    info->nz_space = nnz;
  }
  return 0;
}

void dmip_global_info_free(Environment *env, DistMipGlobalInfo *info) {
  Allocator *a = env->allocator;
  mem_free(a, &info->bound_ind);
  mem_free(a, &info->bound_val);
  mem_free(a, &info->bound_type);
  mem_free(a, &info->cut_rhs);
  mem_free(a, &info->cut_sense);
  mem_free(a, &info->cut_beg);
  mem_free(a, &info->cut_ind);
  mem_free(a, &info->cut_val);
  *info = vrndmglobalinfo_null;
}

int dmip_grab_global_info(Environment *env, DistMipSolver *s, DistMipGlobalInfo *info) {
  // Starting with the "too small" status lets the loop make its first call even with an empty
  // record, whose null arrays and zero spaces serve as the size query.
  int st = VRNERR_NEGATIVE_SURPLUS;
  for (int pass = 0; pass < kMaxFetchPasses && st == VRNERR_NEGATIVE_SURPLUS; ++pass) {
    VRNLONG bc = 0, bs = 0, cc = 0, cs = 0, nc = 0, ns = 0;
    st = VRNLEgrabglobalinfo(s->env, s->lp, &bc, info->bound_ind, info->bound_val, info->bound_type,
                             info->bound_space, &bs, &cc, info->cut_rhs, info->cut_sense, info->cut_space, &cs, &nc,
                             info->cut_beg, info->cut_ind, info->cut_val, info->nz_space, &ns);
    if (st == VRNERR_NEGATIVE_SURPLUS) {
      // A negative surplus is the shortfall, so count minus surplus is the space needed: count 0
      // with surplus -30 asks for 30. Groups that already fit pass their present space and stay as
      // they are.
      const VRNLONG need_b = bc - bs, need_c = cc - cs, need_n = nc - ns;
      const int r = dmip_global_info_reserve(env, info, need_b > info->bound_space ? need_b : info->bound_space,
                                             need_c > info->cut_space ? need_c : info->cut_space,
                                             need_n > info->nz_space ? need_n : info->nz_space);
      if (r) return r;
      continue;
    }
    if (st) return st;
    info->bound_count = bc;
    info->cut_count = cc;
    info->nz_count = nc;
    // Sets the end of the last cut, which append_cut reads as cut_beg[k + 1]. The array has room
    // for it because the reserve allocates one entry beyond cut_space.
    if (cc > 0 && info->cut_beg) info->cut_beg[cc] = nc;
  }
  return st;
}

// Only ever tightens, so repeated or weaker changes do no harm and the order of records does not
// matter: with lb 0, changes L 2 and then L 1 leave 2. Any type other than 'L' is taken as an
// upper bound.
void dmip_apply_bound_changes(double *lb, double *ub, const DistMipGlobalInfo *info) {
  for (VRNLONG k = 0; k < info->bound_count; ++k) {
    const int j = info->bound_ind[k];
    const double v = info->bound_val[k];
    if (info->bound_type[k] == 'L') {
      if (v > lb[j]) lb[j] = v;
    } else if (v < ub[j]) {
      ub[j] = v;
    }
  }
}

int dmip_add_global_cuts(Environment *env, const DistMipGlobalInfo *info, DistMipGlobalInfo *cuts) {
  if (info->cut_count <= 0) return 0;
  const int st = dmip_global_info_reserve(env, cuts, cuts->bound_space, cuts->cut_count + info->cut_count,
                                          cuts->nz_count + info->nz_count);
  if (st) return st;
  // The first append needs a defined start. Later appends find it in the closing entry that the
  // previous one wrote.
  if (cuts->cut_count == 0) cuts->cut_beg[0] = cuts->nz_count;
  for (VRNLONG k = 0; k < info->cut_count; ++k) append_cut(cuts, info, k);
  clk_charge(env_counter(env), static_cast<uint64_t>(info->cut_count));
  return 0;
}

int dmip_merge_global_info(Environment *env, vrnlp *lp, DistMipMaster *m, int worker, DistMipGlobalInfo *out) {
  Allocator *a = env->allocator;
  WorkCounter *counter = env_counter(env);
  DistMipGlobalInfo cuts = vrndmglobalinfo_null;
  DistMipGlobalInfo base = vrndmglobalinfo_null;
  DistMipGlobalInfo other = vrndmglobalinfo_null;
  double *lb = nullptr, *ub = nullptr, *work_lb = nullptr, *work_ub = nullptr;
  const int n = lp_get_numcols(env, lp);
  int st = 0;

  // Base record: the largest of the workers that keep not all optimal
  // solutions when the given worker keeps all, else the worker's own.
  if (m->solvers[worker].keeps_all_opt != 0) {
    bool have_base = false;
    for (int i = 0; i < m->solver_count && !st; ++i) {
      if (m->solvers[i].keeps_all_opt != 0 || m->solvers[i].lost) continue;
      st = dmip_grab_global_info(env, &m->solvers[i], &other);
      if (st) break;
      if (!have_base) {
        have_base = true;
        // The struct copy hands the arrays over to base. Resetting other is what keeps the frees
        // at the end from releasing the same arrays twice.
        base = other;
        // A later record replaces the base only if it is strictly larger, so the lowest-numbered
        // solver wins a tie. If no solver qualifies, base stays empty and the merge goes on with
        // it.
        other = vrndmglobalinfo_null;
      } else if (record_size(&other) > record_size(&base)) {
        dmip_global_info_free(env, &base);
        base = other;
        other = vrndmglobalinfo_null;
      } else {
        dmip_global_info_free(env, &other);
      }
    }
  } else {
    st = dmip_grab_global_info(env, &m->solvers[worker], &base);
  }

  if (!st) {
    lb = mem_alloc_n<double>(env, n);
    ub = mem_alloc_n<double>(env, n);
    work_lb = mem_alloc_n<double>(env, n);
    work_ub = mem_alloc_n<double>(env, n);
    if (!lb || !ub || !work_lb || !work_ub) st = VRNERR_NO_MEMORY;
  }
  // The column range is inclusive, so a problem without columns must skip the call rather than ask
  // for 0 to -1.
  if (!st && n > 0) st = lp_get_lb(env, lp, lb, 0, n - 1);
  if (!st && n > 0) st = lp_get_ub(env, lp, ub, 0, n - 1);
  if (!st) {
    if (n > 0) {
      // The original bounds stay untouched in lb and ub. Changes are applied to the work copies,
      // and the difference between the two becomes the result.
      std::memcpy(work_lb, lb, sizeof(double) * static_cast<size_t>(n));
      std::memcpy(work_ub, ub, sizeof(double) * static_cast<size_t>(n));
    }
    clk_charge(counter, 4 * static_cast<uint64_t>(n));
    dmip_apply_bound_changes(work_lb, work_ub, &base);
    st = dmip_add_global_cuts(env, &base, &cuts);
  }
  // The base came from a solver whose keeps_all_opt is 0, and this loop takes those with 1, so no
  // worker's record is merged twice.
  for (int i = 0; i < m->solver_count && !st; ++i) {
    if (m->solvers[i].keeps_all_opt != 1 || m->solvers[i].lost) continue;
    st = dmip_grab_global_info(env, &m->solvers[i], &other);
    if (!st) {
      dmip_apply_bound_changes(work_lb, work_ub, &other);
      st = dmip_add_global_cuts(env, &other, &cuts);
    }
    dmip_global_info_free(env, &other);
  }

  if (!st) {
    int64_t changes = 0;
    // Counts net changes against the problem's own bounds, however many workers reported them. A
    // column going from [0, 10] to [2, 7] counts twice, as L 2 and U 7. The fill loop below must
    // use the same tests, since the space is reserved from this count.
    for (int j = 0; j < n; ++j) {
      if (work_lb[j] > lb[j]) ++changes;
      if (work_ub[j] < ub[j]) ++changes;
    }
    clk_charge(counter, 4 * static_cast<uint64_t>(n));
    st = dmip_global_info_reserve(env, out, changes, cuts.cut_count, cuts.nz_count);
    if (!st) {
      out->bound_count = 0;
      if (changes > 0) {
        for (int j = 0; j < n; ++j) {
          if (work_lb[j] > lb[j]) {
            out->bound_ind[out->bound_count] = j;
            out->bound_val[out->bound_count] = work_lb[j];
            out->bound_type[out->bound_count++] = 'L';
          }
          if (work_ub[j] < ub[j]) {
            out->bound_ind[out->bound_count] = j;
            out->bound_val[out->bound_count] = work_ub[j];
            out->bound_type[out->bound_count++] = 'U';
          }
        }
        clk_charge(counter, 7 * static_cast<uint64_t>(n));
      }
      // Cuts in the order they were gathered; one that ends without a
      // nonzero is dropped.
      out->cut_count = 0;
      out->nz_count = 0;
      out->cut_beg[0] = 0;
      clk_charge(counter, static_cast<uint64_t>(cuts.cut_count));
      for (VRNLONG k = 0; k < cuts.cut_count; ++k) {
        const VRNLONG len = cuts.cut_beg[k + 1] - cuts.cut_beg[k];
        if (len <= 0) continue;
        append_cut(out, &cuts, k);
        clk_charge(counter, 3 * static_cast<uint64_t>(len) + 1);
      }
    }
  }

  dmip_global_info_free(env, &cuts);
  dmip_global_info_free(env, &base);
  dmip_global_info_free(env, &other);
  mem_free(a, &lb);
  mem_free(a, &ub);
  mem_free(a, &work_lb);
  mem_free(a, &work_ub);
  return st;
}
