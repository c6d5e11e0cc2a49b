// symmetry_detect: the detection of a MIP's symmetry as the search asks for it
// (see symmetry_detect.h).
#include "mip/structure/symmetry_detect.h"

#include <algorithm>

#include "mip/records/object.h"
#include "mip/structure/orbit_fixing.h"
#include "mip/structure/probe.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"

namespace {

template <class T>
T *alloc_n(Environment *env, int64_t n) {
  return mem_alloc_n<T>(env, n < 1 ? 1 : n);
}
template <class T>
void release(Environment *env, T **p) {
  mem_free(env->allocator, p);
}

// Whether the automorphism search keeps its result line to itself: a
// detection without a MIP object prints it, one with an object only under the
// MIP display.
int quiet_detection(const Environment *env, const MipObject *mip) {
  return mip && !(env->mip_params->mipdisplay > 0) ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Detection

int sym_compute_group(Environment *env, vrnlp *lp, MipObject *mip, OrbitPartition *columns, OrbitPartition *rows,
                      const double *lb, const double *ub, double work_allowance, int mode) {
  return sym_run_detection(env, lp, quiet_detection(env, mip), columns, rows, lb, ub, work_allowance, mode);
}

int sym_detect_symmetry(Environment *env, vrnlp *lp, MipObject *mip, double work_allowance) {
  if (!lp_is_valid(lp)) return VRNERR_NULL_POINTER;
  const int32_t n = lp->data->ncols_ext;
  double *lb = nullptr, *ub = nullptr;
  if (mip && mip->lower_bounds && mip->upper_bounds) {
    // The MIP object's bounds for the structural columns, the problem's for the rest.
    lb = alloc_n<double>(env, n);
    ub = alloc_n<double>(env, n);
    if (!lb || !ub) {
      release(env, &lb);
      release(env, &ub);
      return VRNERR_NO_MEMORY;
    }
    const int32_t k = std::min<int32_t>(n, mip->slack_base);
    for (int32_t j = 0; j < n; ++j) {
      lb[j] = j < k ? mip->lower_bounds[j] : lp->data->lb[j];
      ub[j] = j < k ? mip->upper_bounds[j] : lp->data->ub[j];
    }
  }
  const int st = sym_compute_group(env, lp, mip, nullptr, nullptr, lb, ub, work_allowance, 1);
  release(env, &lb);
  release(env, &ub);
  return env_map_stop_status_to_mip(st);
}

// ---------------------------------------------------------------------------
// The root's symmetry step

namespace {

// The gate of the root's symmetry steps: symmetry level -1 or above 1,
// hidden parameter 2112 on, reduce parameter 3, no lazy constraints.
bool root_symmetry_allowed(Environment *env, vrnlp *lp, vrnlp *original) {
  const int level = env->mip_params->symmetry;
  if (!(level == -1 || level >= 2) || env->mip_params->incumbent_reductions != 1 || env->lp_params->reduce != 3)
    return false;
  return !(cut_num_lazy_constraints(lp) > 0 || (original && original != lp && cut_num_lazy_constraints(original) > 0));
}

// The group when the problem has none yet (*fresh 1 then): at level 2 the
// pattern finder, otherwise the generators presolve kept or a new search.
int detect_when_missing(Environment *env, vrnlp *lp, vrnlp *original, MipObject *mip, bool *fresh) {
  const int level = env->mip_params->symmetry;
  *fresh = !sym_holder_has_group(lp->mip);
  if (!*fresh) return 0;
  int taken = 0;
  if (level != 2)
    if (int st = sym_take_presolve_generators(env, lp, original, mip, &taken)) return st;
  if (taken) return 0;
  return level == 2 ? sym_find_symmetric_patterns(env, lp, nullptr) : sym_detect_symmetry(env, lp, mip, 0);
}

const SymmetryGroup *problem_group(const vrnlp *lp) {
  const auto *group = lp->mip ? static_cast<const SymmetryGroup *>(lp->mip->symmetry.current) : nullptr;
  return sym_has_group(group) ? group : nullptr;
}

}  // namespace

int sym_root_symmetry(Environment *env, vrnlp *lp, vrnlp *original, MipObject *mip, const double *x,
                      int64_t *fixed) {
  if (fixed) *fixed = 0;
  if (!root_symmetry_allowed(env, lp, original)) return 0;
  const int level = env->mip_params->symmetry;
  bool fresh = false;
  if (int st = detect_when_missing(env, lp, original, mip, &fresh)) return st;
  const SymmetryGroup *group = problem_group(lp);
  if (!group) return 0;
  const uint64_t mask = static_cast<uint64_t>(env->mip_params->reduction_mask_mip2);
  int64_t by_patterns = 0;
  if (level == 4 && x && !((mask >> 4) & 1)) {
    const int st = sym_tighten_bounds_by_symmetry(env, lp, mip, group, x, &by_patterns);
    if (fixed) *fixed = by_patterns;
    if (st || by_patterns > 0) return st;
  }
  // Orbital probing over every integer column (mode -1 off, 0 on when
  // probing is, 1 repeated while it finds something, at most 20 rounds,
  // above 1 once), on a group found under the bounds as they stand.
  const int orbital = mip ? mip->switch_2156 : -1;
  if (fresh && !((mask >> 11) & 1) && (orbital > 0 || (orbital == 0 && mip->probe_level >= 0))) {
    for (int round = 0; round < (orbital == 1 ? 20 : 1); ++round) {
      int count = 0;
      const int st = prb_orbit_probe(env, lp, mip, nullptr, nullptr, 0, nullptr, &count);
      // A raised bound that proves the root infeasible is left to the search.
      if (st && st != 101 && st != 103) return st;
      if (st || count == 0) break;
      if (fixed) *fixed += count;
    }
  }
  return 0;
}

int sym_round_symmetry(Environment *env, vrnlp *lp, vrnlp *original, MipObject *mip, const double *x,
                       int64_t *fixed, const SymmetryGroup **found) {
  if (fixed) *fixed = 0;
  if (found) *found = nullptr;
  if (!root_symmetry_allowed(env, lp, original) || env->mip_params->symmetry == 2) return 0;
  bool fresh = false;
  if (int st = detect_when_missing(env, lp, original, mip, &fresh)) return st;
  const SymmetryGroup *group = problem_group(lp);
  if (found && fresh) *found = group;
  const uint64_t mask = static_cast<uint64_t>(env->mip_params->reduction_mask_mip2);
  if (!fresh || !group || env->mip_params->symmetry != 4 || !x || ((mask >> 4) & 1)) return 0;
  return sym_tighten_bounds_by_symmetry(env, lp, mip, group, x, fixed);
}

// ---------------------------------------------------------------------------
// Symmetry in MIP presolve

int sym_presolve_detect(Environment *env, vrnlp *lp, MipObject *mip, GeneratorList *list,
                        OrbitPartition *column_partition, int32_t *row_snapshot, int32_t *row_orbit,
                        int32_t *column_orbit, const double *lb, const double *ub, double work_allowance) {
  return sym_search_presolve_record(env, lp, quiet_detection(env, mip), list, column_partition, row_snapshot,
                                    row_orbit, column_orbit, lb, ub, work_allowance);
}

int sym_take_presolve_generators(Environment *env, vrnlp *lp, vrnlp *original, MipObject *mip, int *taken) {
  *taken = 0;
  // After repeated presolves the newest record, at the end of the chain of
  // intermediate problems, built lp.
  PresolveRecord *rec = original ? original->presolve : nullptr;
  while (rec && rec->chain && rec->chain->presolve) rec = rec->chain->presolve;
  if (!rec || !rec->symmetry_generators) return 0;
  auto *list = static_cast<GeneratorList *>(rec->symmetry_generators);
  int st = 0;
  // Only for the presolved problem the record built itself, without the
  // data the graph leaves out.
  if (rec->reduced == lp && !rec->merged && !rec->chain && lp->data && !lp->data->sos && !sym_beyond_the_graph(lp)) {
    st = lp_prepare_query(env, lp);
    if (!st) lp_unscale_temporarily(env, lp);
    if (!st) st = sym_map_generators(env, rec, list);
    // Presolve went on after its symmetry step: a generator whose exchange a
    // later reduction broke is dropped.
    const int32_t n = lp->data->ncols;
    const bool object_bounds = mip && mip->lower_bounds && mip->upper_bounds && mip->slack_base >= n;
    if (!st) st = sym_keep_only_holding_generators(env, lp, object_bounds ? mip->lower_bounds : nullptr,
                                                   object_bounds ? mip->upper_bounds : nullptr, list);
    if (!st && list->count > 0) st = sym_group_from_generators(env, list, lp, nullptr);
    // The presolve's search stands for this problem's: no generator left
    // means no group, not a second search.
    if (!st) *taken = 1;
  }
  // Used or not, the list is spent.
  if (!st || *taken) {
    sym_free_generator_list(env, &list);
    rec->symmetry_generators = nullptr;
  }
  return st;
}
