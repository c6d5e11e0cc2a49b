// problem_record: the problem object and its records: construction, range columns
// and the slack index, the solution, start and basis-header records, capacity
// growth, the whole-model copy and take-over, scaling (equilibration and
// geometric factors rounded to powers of two), problem type and unit structure,
// the reproducible perturbation of loaded data, cloning, coefficient clean-up
// and the views of the column-wise matrix.  Destruction is in destroy.cpp.
#include "problem/model/problem_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "problem/model/api_check.h"
#include "problem/model/capacity.h"
#include "problem/model/change_cache.h"
#include "problem/model/invalidation.h"
#include "problem/model/predicates.h"
#include "problem/model/services.h"
#include "problem/model/mip_quad_data.h"
#include "runtime/runtime.h"

namespace {


void free_superbasics(Environment *env, SuperbasicList *l) { spx_superbasic_free(env, l); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction

vrnlp *lp_build_problem(Environment *env, int *status, char **name, int ncols, int nrows, int objsen,
                        double **obj, double **rhs, char **sense, int64_t **matbeg, int32_t **matcnt,
                        int32_t **matind, double **matval, double **lb, double **ub, double **rngval,
                        char ***colname, char **colnamestore, char ***rowname, char **rownamestore,
                        int colspace, int rowspace, int64_t nzspace, int64_t colnamespace,
                        int64_t rownamespace, char **ctype) {
  int st = 0;
  vrnlp *lp = nullptr;
  // Ownership turns on how far this gets. While these checks or the allocation of the problem
  // object fail, the name and arrays stay with the caller, untouched. From the data record on,
  // each exit, good or bad, leaves the caller's pointers null, because the arrays were either
  // taken into the problem or freed.
  if (!name || !*name) {
    st = VRNERR_NULL_POINTER;
  } else if (rowspace < 1 || colspace < 1 || nzspace < 1) {
    st = ISTAT_CAPACITY_BELOW_ONE;
  } else {
    lp = static_cast<vrnlp *>(mem_calloc(env->allocator, 1, sizeof(vrnlp)));
    if (!lp) st = VRNERR_NO_MEMORY;
  }
  if (st) {
    if (status) *status = st;
    return nullptr;
  }
  lp->self = lp;
  lp->pool_holder = lp;
  lp->self_link = lp;
  lp->root_env = env_find_root(env, nullptr);
  ProblemData *d = static_cast<ProblemData *>(mem_calloc(env->allocator, 1, sizeof(ProblemData)));
  if (!d) {
    st = VRNERR_NO_MEMORY;
    // The caller's arrays belong to the problem from now on: free them here.
    char *tmp_ctype = ctype ? *ctype : nullptr;
    ProblemData tmp{};
    tmp.name = *name;
// Each pointer is moved into tmp and the caller's variable is cleared, so a caller that frees its
// own variables after a failure does not free a block twice. An argument that is itself null
// counts as an absent array.
#define TAKE_TMP(f) tmp.f = f ? *f : nullptr; if (f) *f = nullptr;
    TAKE_TMP(obj) TAKE_TMP(rhs) TAKE_TMP(sense) TAKE_TMP(matbeg) TAKE_TMP(matcnt) TAKE_TMP(matind)
    TAKE_TMP(matval) TAKE_TMP(lb) TAKE_TMP(ub) TAKE_TMP(rngval) TAKE_TMP(colname) TAKE_TMP(colnamestore)
    TAKE_TMP(rowname) TAKE_TMP(rownamestore)
#undef TAKE_TMP
    *name = nullptr;
    if (ctype) *ctype = nullptr;
    mem_free_env(env, &tmp.name); mem_free_env(env, &tmp.obj); mem_free_env(env, &tmp.rhs); mem_free_env(env, &tmp.sense);
    mem_free_env(env, &tmp.matbeg); mem_free_env(env, &tmp.matcnt); mem_free_env(env, &tmp.matind); mem_free_env(env, &tmp.matval);
    mem_free_env(env, &tmp.lb); mem_free_env(env, &tmp.ub); mem_free_env(env, &tmp.rngval); mem_free_env(env, &tmp.colname);
    mem_free_env(env, &tmp.colnamestore); mem_free_env(env, &tmp.rowname); mem_free_env(env, &tmp.rownamestore);
    mem_free_env(env, &tmp_ctype);
    mem_free(env->allocator, &lp);
    if (status) *status = st;
    return nullptr;
  }
  lp->data = d;
  d->nrows = nrows;
  d->ncols = ncols;
  d->rowspace = rowspace;
  d->colspace = colspace;
  d->nzspace = nzspace;
  d->colnamespace = colnamespace;
  d->rownamespace = rownamespace;
  d->objsen = objsen;
  d->name = *name;
  *name = nullptr;
// Same move as above, but into the real record. After it, lp_destroy_problem can release
// everything on any later failure, so the checks that follow need no clean-up of their own.
#define TAKE(f) d->f = f ? *f : nullptr; if (f) *f = nullptr;
  TAKE(obj) TAKE(rhs) TAKE(sense) TAKE(matbeg) TAKE(matcnt) TAKE(matind) TAKE(matval) TAKE(lb) TAKE(ub)
  TAKE(rngval) TAKE(colname) TAKE(colnamestore) TAKE(rowname) TAKE(rownamestore)
#undef TAKE
  d->ncols_ext = d->nlogical_end = d->ncols_total = ncols;
  // -1 marks "not tested yet"; lp_test_unit_structure works only while this value stands and then
  // caches 0, 1 or 2.
  d->unit_structure = -1;
  d->next_default_colname = -1;
  d->next_default_rowname = -1;
  // -1 means no scaling is set. The zero left by mem_calloc would instead name the equilibration
  // mode.
  d->scalemode = -1;
  // The parameters may be absent here, in which case the multipliers and tolerances keep the zeros
  // from mem_calloc.
  const LpParams *p = env->lp_params;
  if (p) {
    d->rfilemul = p->rfilemul;
    d->cfilemul = p->cfilemul;
    d->primal_itol0 = d->primal_itol = p->feasibility_tol_cap;
    d->dual_itol0 = d->dual_itol = p->optimality_tol_cap;
  }
  d->lu_hint_a = d->lu_hint_b = 1;
  d->itol_default = 1;
  if (ctype && *ctype) {
    // Column types are installed by the MIP data code, which is not part of
    // this build; a problem built from arrays here takes them over as they are.
    d->ctype = *ctype;
    *ctype = nullptr;
    // Every type other than 'C' counts as not continuous, so types "CIBC" give nnoncont = 2.
    for (int j = 0; j < ncols; ++j)
      if (d->ctype[j] != 'C') ++d->nnoncont;
    lp_update_problem_type(lp);
  }
  // The required arrays are tested only after they have been taken over, so that the destroy call
  // below frees those that were given. Name arrays are required only when their store size is
  // above 0.
  if (!d->obj || !d->rhs || !d->sense || !d->matbeg || !d->matcnt || !d->matind || !d->matval || !d->lb ||
      !d->ub || (rownamespace > 0 && (!d->rowname || !d->rownamestore)) ||
      (colnamespace > 0 && (!d->colname || !d->colnamestore)))
    st = VRNERR_NULL_POINTER;
  // The order matters. Range columns set ncols_ext, the slack index numbers its columns from
  // ncols_ext, and registration comes last, so that the environment is handed a problem whose
  // derived parts are already built.
  if (!st) st = lp_build_range_columns(env, lp);
  if (!st) st = lp_build_slack_index(env, lp);
  if (!st) st = lp_create_change_cache(env, &d->change_cache, d->ncols, d->nrows);
  if (!st) st = env_register_object(env, ENV_OBJ_PROBLEM, lp);
  if (st) {
    lp_destroy_problem(env, &lp, 1);
    if (status) *status = st;
    return nullptr;
  }
  if (status) *status = 0;
  return lp;
}

// Builds an empty model with capacity for one row, one column and one entry, the smallest that
// lp_build_problem accepts. Real sizes come later through lp_reserve_capacity. A null name is
// treated as the empty string.
vrnlp *lp_create_problem(Environment *env, int *status, const char *name) {
  if (!name) name = "";
  if (int st = api_check_name(env, name)) {
    if (status) *status = st;
    return nullptr;
  }
  size_t n = std::strlen(name);
  char *nm = static_cast<char *>(mem_alloc(env->allocator, n + 1));
  double *obj = mem_alloc_n<double>(env, 1), *rhs = mem_alloc_n<double>(env, 1), *matval = mem_alloc_n<double>(env, 1);
  double *lb = mem_alloc_n<double>(env, 1), *ub = mem_alloc_n<double>(env, 1);
  int64_t *matbeg = mem_alloc_n<int64_t>(env, 1);
  int32_t *matind = mem_alloc_n<int32_t>(env, 1), *matcnt = mem_alloc_n<int32_t>(env, 1);
  char *sense = mem_alloc_n<char>(env, 1);
  // All ten allocations are tested together, so one branch can release whichever of them
  // succeeded.
  if (!nm || !obj || !rhs || !matval || !lb || !ub || !matbeg || !matind || !matcnt || !sense) {
    mem_free_env(env, &nm); mem_free_env(env, &obj); mem_free_env(env, &rhs); mem_free_env(env, &matval); mem_free_env(env, &lb);
    mem_free_env(env, &ub); mem_free_env(env, &matbeg); mem_free_env(env, &matind); mem_free_env(env, &matcnt); mem_free_env(env, &sense);
    if (status) *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  std::memcpy(nm, name, n + 1);
  return lp_build_problem(env, status, &nm, 0, 0, 1, &obj, &rhs, &sense, &matbeg, &matcnt, &matind, &matval,
                          &lb, &ub, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 1, 1, 0, 0, nullptr);
}

// ---------------------------------------------------------------------------
// Range columns, slack index, column ends

int lp_rebuild_column_ends(Environment *env, vrnlp *lp) {
  // Recomputes the end of each column, range columns included, as begin plus count: matbeg 10 and
  // matcnt 3 give matend 13. The same loop clips bounds beyond kInf, so later code can compare
  // with kInf exactly.
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  ProblemData *d = lp->data;
  // The array is made on first need and sized by capacity rather than by the current count, so
  // range columns added later fit without another allocation.
  if (!d->matend) {
    d->matend = mem_alloc_n<int64_t>(env, d->colspace);
    if (!d->matend) return VRNERR_NO_MEMORY;
  }
  for (int j = 0; j < d->ncols_ext; ++j) {
    if (d->lb[j] < -kInf) d->lb[j] = -kInf;
    if (d->ub[j] > kInf) d->ub[j] = kInf;
    d->matend[j] = d->matbeg[j] + d->matcnt[j];
  }
  clk_charge(env_counter(env), 5u * static_cast<uint64_t>(d->ncols_ext));
  return 0;
}

void lp_free_column_ends(Environment *env, vrnlp *lp) {
  if (lp && lp->data) mem_free_env(env, &lp->data->matend);
}

// Turns each 'R' row into an equality with an extra bounded column s: a*x - s = rhs. With rhs 10
// and range 4, s lies in [0, 4] and a*x in [10, 14]; with range -4, s lies in [-4, 0] and a*x in
// [6, 10]. The new columns sit directly after the structural ones, so this must run before
// lp_build_slack_index.
int lp_build_range_columns(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  ProblemData *d = lp->data;
  WorkCounter *c = env_counter(env);
  int p = d->ncols;
  // New entries go directly behind the last structural column, which relies on that column having
  // the highest slot in the matrix.
  int64_t q = d->ncols > 0 ? d->matbeg[d->ncols - 1] + d->matcnt[d->ncols - 1] : 0;
  bool scaled = lp_is_scaled(lp);
  if (d->rngval) {
    for (int i = 0; i < d->nrows; ++i) {
      if (d->sense[i] != 'R') continue;
      // Nothing grows here; room for one column and one entry per 'R' row must have been reserved,
      // as copy_model does. On failure matend is released, so a later successful build recomputes
      // all the ends, and ncols_ext still has its old value.
      if (p >= d->colspace || q >= d->nzspace) {
        mem_free_env(env, &d->matend);
        clk_charge(c, 8u * static_cast<uint64_t>(d->nrows));
        return ISTAT_CAPACITY_EXCEEDED;
      }
      d->matbeg[p] = q;
      d->matcnt[p] = 1;
      d->matind[q] = i;
      d->matval[q] = -1.0;
      d->obj[p] = 0;
      d->lb[p] = 0;
      d->ub[p] = 0;
      // The inverse of the row factor keeps the scaled coefficient at -1, since -1 / (r * (1 / r))
      // = -1.
      if (d->rowscale && d->colscale) d->colscale[p] = 1.0 / d->rowscale[i];
      double r = d->rngval[i];
      double v = r;
      // rngval stays in user units even while the problem is scaled, so the bound has to be
      // converted here. With row factor 4 the column factor is 0.25 and a range of 8 becomes a
      // bound of 2. Infinite ranges stay infinite instead of being multiplied.
      if (scaled) v = r >= kInf ? kInf : r <= -kInf ? -kInf : r * d->colscale_applied[p];
      // A range of exactly 0 takes the other branch and leaves both bounds at 0, which makes the
      // row an equality.
      if (r > 0) d->ub[p] = v;
      else d->lb[p] = v;
      if (d->ctype) d->ctype[p] = 'C';
      ++p;
      ++q;
    }
    clk_charge(c, 8u * static_cast<uint64_t>(d->nrows));
  }
  int first_new = d->ncols_ext < d->ncols ? d->ncols : d->ncols;
  d->ncols_ext = p;
  d->pending_range_cols = 0;
  // With matend present only the appended columns need ends. Without it the full rebuild is run,
  // which also covers the structural columns.
  if (d->matend) {
    for (int j = first_new; j < p; ++j) {
      if (d->lb[j] < -kInf) d->lb[j] = -kInf;
      if (d->ub[j] > kInf) d->ub[j] = kInf;
      d->matend[j] = d->matbeg[j] + d->matcnt[j];
    }
    clk_charge(c, 5u * static_cast<uint64_t>(p - first_new));
    return 0;
  }
  return lp_rebuild_column_ends(env, lp);
}

// Lists the logical columns of the inequality rows compactly: 'L' gets +1, 'G' gets -1, while 'E'
// and 'R' rows get none. With ncols_ext 5 and senses L, E, G, slackrow is {0, 2}, slackcoef is {1,
// -1} and nlogical_end is 7. Since numbering starts at ncols_ext, any change in the number of
// range columns makes the table stale.
int lp_build_slack_index(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  ProblemData *d = lp->data;
  // The two arrays are used in parallel, so if either is absent both are made anew.
  if (!d->slackrow || !d->slackcoef) {
    mem_free_env(env, &d->slackrow);
    mem_free_env(env, &d->slackcoef);
    d->slackrow = mem_alloc_n<int32_t>(env, d->rowspace);
    d->slackcoef = mem_alloc_n<double>(env, d->rowspace);
    if (!d->slackrow || !d->slackcoef) {
      mem_free_env(env, &d->slackrow);
      mem_free_env(env, &d->slackcoef);
      d->slacks_built = 0;
      return VRNERR_NO_MEMORY;
    }
  }
  int k = 0;
  for (int i = 0; i < d->nrows; ++i) {
    if (d->sense[i] == 'L') {
      d->slackrow[k] = i;
      d->slackcoef[k++] = 1.0;
    } else if (d->sense[i] == 'G') {
      d->slackrow[k] = i;
      d->slackcoef[k++] = -1.0;
    }
  }
  d->nlogical_end = d->ncols_ext + k;
  d->ncols_total = d->nlogical_end;
  d->slacks_built = 1;
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(d->nrows));
  return 0;
}

// Only counters change; the range columns' data stay in the arrays beyond ncols. The number
// dropped plus n is remembered in pending_range_cols until lp_build_range_columns writes the
// columns again and clears it. The slack index is marked stale because its numbering depended on
// ncols_ext.
void lp_drop_range_columns(vrnlp *lp, int n) {
  ProblemData *d = lp->data;
  d->slacks_built = 0;
  d->pending_range_cols += (d->ncols_ext - d->ncols) + n;
  d->nlogical_end -= n;
  d->ncols_total = d->nlogical_end;
  d->ncols_ext = d->ncols;
}

void lp_mark_slacks_stale(vrnlp *lp) { lp->data->slacks_built = 0; }

// ---------------------------------------------------------------------------
// Solution, start and basis-header records

namespace {

// Resets the scalar results only. The array block and the superbasic lists are left alone, which
// is what lets lp_init_solution_info reuse a record without allocating.
void reset_solinfo(SolutionInfo *s, int method) {
  s->status_word = 0;
  s->method = method;
  s->pfeas = s->dfeas = 0;
  s->itcnt = s->degenerate_cnt = s->phase1_cnt = s->sift_itcnt = s->sift_phase1_cnt = 0;
  s->cross_ppush = s->cross_pexch = s->cross_dpush = s->cross_dexch = 0;
  s->barrier_itcnt = 0;
  s->diverging_index = -1;
  s->objval = 0;
  s->max_pinfeas_scaled = s->max_pinfeas = s->max_dinfeas_scaled = s->max_dinfeas = 0;
}

// Rounds up to a multiple of 16: 20 becomes 32, while 16 and 0 stay as they are.
int64_t align16(int64_t bytes) { return (bytes + 15) & ~int64_t{15}; }

// The list's arrays are made at its first use.
int init_superbasics(Environment *, SuperbasicList *l, int64_t positions) {
  spx_superbasic_init(l, static_cast<int>(positions));
  return 0;
}

}  // namespace

// Prepares the record that a solve with the given method writes to. An existing record is kept
// when its array layout suits the new method, otherwise it is freed and built anew. On failure
// lp->solinfo is freed rather than left half built.
int lp_init_solution_info(Environment *env, vrnlp *lp, int method) {
  SolutionInfo *s = lp->solinfo;
  if (s) {
    bool qp = lp_is_qp(lp);
    bool m_simplex = method == 1 || method == 2 || method == 8 || method == 9 || method == 10;
    // The simplex methods share one layout, so they can follow one another. Methods 4, 11 and 14
    // are reused only by the same method. The test compares methods and not dimensions, so the
    // record must already fit the present row count and column capacity.
    bool reuse = (m_simplex && lp_solinfo_from_lp_simplex(lp)) ||
                 ((method == 1 || method == 2) && qp && (s->method == 1 || s->method == 2)) ||
                 ((method == 4 || method == 11 || method == 14) && s->method == method);
    if (reuse) {
      reset_solinfo(s, method);
      return 0;
    }
    lp_free_solution_info(env, lp);
  }
  s = static_cast<SolutionInfo *>(mem_calloc(env->allocator, 1, sizeof(SolutionInfo)));
  if (!s) return VRNERR_NO_MEMORY;
  lp->solinfo = s;
  reset_solinfo(s, method);
  const ProblemData *d = lp->data;
  int64_t m = d->nrows, n = d->colspace;
  int64_t pcap = n + 3 * m;
  // init_superbasics converts the count to int, so a sum beyond the int range is capped first.
  if (pcap >= 2147483647) pcap = 2147483647;
  if (init_superbasics(env, &s->primal_superbasics, pcap) || init_superbasics(env, &s->dual_superbasics, m)) {
    lp_free_solution_info(env, lp);
    return VRNERR_NO_MEMORY;
  }
  bool simplex = method == 1 || method == 2 || method == 8 || method == 9 || method == 10;
  int64_t ext = n + 3 * m;
  int64_t bytes = 0;
  if (simplex) {
    // This total must match the carve calls below term by term, rounding included, or the last
    // arrays run past the block. With m = 3 and n = 5, ext is 14 and the parts are 32 + 112 + 4 *
    // 32 + 16 + 64 = 352 bytes.
    bytes = align16(m * 8) + align16(ext * 8) + 4 * align16(m * 8) + align16(m * 4) + align16(ext * 4);
  } else if (method == 4) {
    bytes = align16(n * 8) + 2 * align16(m * 8) + align16(n * 8);
  } else if (method == 11 || method == 13 || method == 14) {
    bytes = align16(n * 8) + align16(m * 8);
  }
  if (bytes > 0) {
    char *b = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(bytes)));
    if (!b) {
      lp_free_solution_info(env, lp);
      return VRNERR_NO_MEMORY;
    }
    // Keep the start of the block before carve moves b forward. The arrays are only slices of it,
    // and this is the one pointer that can be freed.
    s->block = b;
    auto carve = [&b](int64_t sz) {
      char *r = b;
      b += align16(sz);
      return r;
    };
    if (simplex) {
      s->pi = reinterpret_cast<double *>(carve(m * 8));
      s->dj = reinterpret_cast<double *>(carve(ext * 8));
      s->xbasic = reinterpret_cast<double *>(carve(m * 8));
      s->work_a = reinterpret_cast<double *>(carve(m * 8));
      s->work_b = reinterpret_cast<double *>(carve(m * 8));
      s->work_c = reinterpret_cast<double *>(carve(m * 8));
      s->head = reinterpret_cast<int32_t *>(carve(m * 4));
      s->cstat = reinterpret_cast<int32_t *>(carve(ext * 4));
      // Only xbasic starts at zero. The other slices hold undefined values until a solve writes
      // them.
      if (m > 0) std::memset(s->xbasic, 0, static_cast<size_t>(m) * 8);
      clk_charge(env_counter(env), static_cast<uint64_t>(m));
    } else if (method == 4) {
      s->x = reinterpret_cast<double *>(carve(n * 8));
      s->slack = reinterpret_cast<double *>(carve(m * 8));
      s->pi = reinterpret_cast<double *>(carve(m * 8));
      s->dj = reinterpret_cast<double *>(carve(n * 8));
    } else {
      s->x = reinterpret_cast<double *>(carve(n * 8));
      s->slack = reinterpret_cast<double *>(carve(m * 8));
    }
  }
  return 0;
}

// Frees what the record owns before the record itself. pi, dj, x, slack and the other slices go
// with the block and must not be freed singly. Calling it without a record does nothing.
void lp_free_solution_info(Environment *env, vrnlp *lp) {
  if (!lp || !lp->solinfo) return;
  SolutionInfo *s = lp->solinfo;
  free_superbasics(env, &s->dual_superbasics);
  free_superbasics(env, &s->primal_superbasics);
  mem_free_env(env, &s->extra);
  if (s->cone_duals) {
    for (int k = 0; k < s->ncone_duals; ++k) util_free_packed_vector(env, &s->cone_duals[k]);
    clk_charge(env_counter(env), static_cast<uint64_t>(s->ncone_duals));
    mem_free(env->allocator, &s->cone_duals);
  }
  if (s->block) mem_free(env->allocator, &s->block);
  mem_free(env->allocator, &lp->solinfo);
}

void lp_clear_solution_mark(vrnlp *lp) {
  if (lp && lp->solinfo) lp->solinfo->bounds_modified = 0;
}
void lp_clear_solution_available(vrnlp *lp) {
  if (lp && lp->solinfo) lp->solinfo->available = 0;
}
void lp_clear_status(vrnlp *lp) {
  if (lp_is_valid(lp)) lp->solnstat = 0;
}

// Each array here is an allocation of its own, unlike those of the solution record, so a new array
// added to StartRecord has to be freed here too.
void lp_free_start_record(Environment *env, vrnlp *lp) {
  if (!lp || !lp->start) return;
  StartRecord *s = lp->start;
  mem_free_env(env, &s->cstat); mem_free_env(env, &s->rstat); mem_free_env(env, &s->x); mem_free_env(env, &s->rowact);
  mem_free_env(env, &s->dj); mem_free_env(env, &s->pi); mem_free_env(env, &s->bar_lower); mem_free_env(env, &s->bar_upper);
  mem_free_env(env, &s->bar_rows); mem_free_env(env, &s->cnorm); mem_free_env(env, &s->rnorm); mem_free_env(env, &s->dnorm);
  mem_free_env(env, &s->dnorm_head);
  mem_free(env->allocator, &lp->start);
}

// Replaces any earlier record by one filled with zeros. Its arrays start out null, which
// grow_array below reads as "not in use".
int lp_alloc_start_record(Environment *env, vrnlp *lp) {
  lp_free_start_record(env, lp);
  lp->start = static_cast<StartRecord *>(mem_calloc(env->allocator, 1, sizeof(StartRecord)));
  return lp->start ? 0 : VRNERR_NO_MEMORY;
}

namespace {
template <class T>
int grow_array(Environment *env, T **p, int64_t n) {
  // An array that is absent stays absent, so growing a record never creates optional parts.
  if (!*p) return 0;
  // At least one element is requested, which avoids a reallocation to zero bytes. The caller's
  // pointer is replaced only after success.
  void *q = mem_realloc(env->allocator, *p, static_cast<size_t>(n < 1 ? 1 : n) * sizeof(T));
  if (!q) return VRNERR_NO_MEMORY;
  *p = static_cast<T *>(q);
  return 0;
}
}  // namespace

// Column arrays follow the column capacity and row arrays the row capacity, and only a rising
// capacity has an effect. If an allocation fails partway, some arrays are already larger, but each
// pointer in the record is still the current one.
int lp_grow_start_record(Environment *env, StartRecord *s, int old_colspace, int old_rowspace, int new_colspace,
                         int new_rowspace) {
  if (!s) return 0;
  if (new_colspace > old_colspace) {
    if (grow_array(env, &s->cstat, new_colspace) || grow_array(env, &s->x, new_colspace) ||
        grow_array(env, &s->dj, new_colspace) || grow_array(env, &s->cnorm, new_colspace))
      return VRNERR_NO_MEMORY;
  }
  if (new_rowspace > old_rowspace) {
    if (grow_array(env, &s->rstat, new_rowspace) || grow_array(env, &s->rowact, new_rowspace) ||
        grow_array(env, &s->pi, new_rowspace) || grow_array(env, &s->rnorm, new_rowspace) ||
        grow_array(env, &s->dnorm, new_rowspace) || grow_array(env, &s->dnorm_head, new_rowspace))
      return VRNERR_NO_MEMORY;
  }
  return 0;
}

void lp_free_basis_header(Environment *env, vrnlp *lp) {
  if (!lp || !lp->basis_header) return;
  BasisHeader *h = lp->basis_header;
  mem_free_env(env, &h->list_a); mem_free_env(env, &h->list_b); mem_free_env(env, &h->list_c); mem_free_env(env, &h->list_d);
  mem_free_env(env, &h->list_e); mem_free_env(env, &h->list_f); mem_free_env(env, &h->colmark); mem_free_env(env, &h->xb);
  mem_free_env(env, &h->saved_lb); mem_free_env(env, &h->saved_ub); mem_free_env(env, &h->saved_rhs); mem_free_env(env, &h->saved_aux);
  mem_free_env(env, &h->pivot_values);
  mem_free_env(env, &h->saved_cols);
  util_free_work_vector(env, &h->work);
  mem_free(env->allocator, &lp->basis_header);
}

// Prepares the basis header for a basis of size dim. A header with the same dim keeps its arrays
// and gets its scalars reset; any other is freed and rebuilt. Reuse compares dim alone.
int lp_init_basis_header(Environment *env, vrnlp *lp, int dim, double markowitz) {
  double t = 1e-7;
  BasisHeader *h = lp->basis_header;
  if (h && h->dim == dim) {
    // The tolerance of the previous header survives only when advind is above 0; in all other
    // cases it returns to 1e-7.
    if (env->lp_params && env->lp_params->advind > 0) t = h->tol;
  } else {
    if (h) lp_free_basis_header(env, lp);
    h = static_cast<BasisHeader *>(mem_calloc(env->allocator, 1, sizeof(BasisHeader)));
    if (!h) return VRNERR_NO_MEMORY;
    lp->basis_header = h;
    const ProblemData *d = lp->data;
    h->xb = mem_alloc_n<double>(env, d->nrows);
    // colmark has one entry per structural, range and slack column, so the slack index must be
    // current before a header is made, or nlogical_end gives the wrong length.
    h->colmark = mem_alloc_n<int32_t>(env, d->nlogical_end);
    h->list_a = mem_alloc_n<int32_t>(env, dim);
    h->list_b = mem_alloc_n<int32_t>(env, dim);
    h->list_c = mem_alloc_n<double>(env, dim);
    h->list_d = mem_alloc_n<double>(env, dim);
    h->list_e = mem_alloc_n<double>(env, dim);
    h->list_f = mem_alloc_n<int32_t>(env, dim);
    h->pivot_values = mem_alloc_n<double>(env, d->nrows);
    int ws = util_alloc_work_vector(env, &h->work, d->nrows);
    // The record came from mem_calloc, so the pointers not yet set are null and the ordinary free
    // routine can clean up after a failure at any of these allocations.
    if (ws || !h->xb || !h->colmark || !h->list_a || !h->list_b || !h->list_c || !h->list_d || !h->list_e ||
        !h->list_f || !h->pivot_values) {
      lp_free_basis_header(env, lp);
      return VRNERR_NO_MEMORY;
    }
  }
  h->dim = dim;
  h->itlim = 0;
  h->nrows_seen = 0;
  h->tilim = 0;
  h->objlim = 0;
  h->counter_a = h->counter_b = 0;
  h->saved_objoffset = 0;
  // -1 stands for "no index", since 0 would name a real row or column.
  h->entering = h->pivot_row = h->leaving = -1;
  h->aux_mark = -1;
  h->work.listed = -1;
  h->aux_count_a = 0;
  h->markowitz = markowitz;
  h->aux_count_b = 0;
  h->singlim = 0;
  h->singtol = 1e-8;
  h->nrepairs = 0;
  h->row_level = 0;
  h->aux_int2 = 0;
  h->tol = t;
  return 0;
}

void lp_invalidate_bound_scan(vrnlp *lp) {
  if (lp && lp->basis_header) lp->basis_header->scan_valid = 0;
}
void lp_clear_basis_header_mark(vrnlp *lp) {
  if (lp && lp->basis_header) lp->basis_header->mark = 0;
}

void lp_free_protected(Environment *env, vrnlp *lp) {
  if (!lp || !lp->protected_cols) return;
  mem_free_env(env, &lp->protected_cols->cols);
  mem_free(env->allocator, &lp->protected_cols);
}

void lp_free_iis(Environment *env, vrnlp *lp) {
  if (!lp || !lp->iis) return;
  IisResult *r = static_cast<IisResult *>(lp->iis);
  mem_free_env(env, &r->rows); mem_free_env(env, &r->rowstat); mem_free_env(env, &r->cols); mem_free_env(env, &r->colstat);
  mem_free(env->allocator, &lp->iis);
}

int lp_free_row_col_marks(Environment *env, vrnlp *lp) {
  if (lp && lp->data) {
    mem_free_env(env, &lp->data->row_marks);
    mem_free_env(env, &lp->data->col_marks);
  }
  return 0;
}

void lp_get_refactor_interval(Environment *env, int *interval, int *automatic) {
  // A nonzero parameter is stored one above the interval, so 101 yields 100. Zero selects 10000
  // and reports automatic mode. The automatic pointer may be null, the interval pointer may not.
  int r = env->lp_params->reinv;
  if (r != 0) {
    *interval = r - 1;
    if (automatic) *automatic = 0;
  } else {
    *interval = 10000;
    if (automatic) *automatic = 1;
  }
}

// ---------------------------------------------------------------------------
// Capacity growth

int lp_grow_space(Environment *env, vrnlp *lp, double **obj, double **rhs, char **sense, int64_t **matbeg,
                  int32_t **matcnt, int32_t **matind, double **matval, double **lb, double **ub,
                  double **rngval, char ***colname, char **colnamestore, char ***rowname,
                  char **rownamestore, char **ctype, int C, int R, int64_t Z, int64_t Nc, int64_t Nr,
                  int64_t) {
  // The caller passes the addresses of its copies of the problem's own array pointers. Each copy
  // must equal the pointer in the problem, and it is updated when the array moves, so both sides
  // keep seeing the same block. Capacities are requested absolutely and are never reduced.
  if (C < 1 || R < 1 || Z < 1) return ISTAT_CAPACITY_BELOW_ONE;
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  // Dependent state is told before any array moves. Column growth takes precedence, so one call
  // reports at most one of the two kinds of change.
  if (d->colspace < C) lp_invalidate(env, lp, LPCHG_COL_CAPACITY, wc);
  else if (d->nzspace < Z) lp_invalidate(env, lp, LPCHG_NZ_CAPACITY, wc);
  // The start record and the quadratic storage are grown while d->colspace and d->rowspace still
  // hold the old capacities, because those decide whether there is anything to grow.
  if (lp->start && lp_grow_start_record(env, lp->start, d->colspace, d->rowspace, C, R)) return VRNERR_NO_MEMORY;
  // Q's per-column arrays follow the column capacity (compared with the old one).
  if (d->colspace < C && lp_quadratic_upkeep.grow_q_storage && lp_quadratic_upkeep.grow_q_storage(env, lp, C, 0)) return VRNERR_NO_MEMORY;
  // Moves one array of the problem and the caller's copy of its pointer.
  auto move = [&](auto **caller, auto **own, int64_t n) -> int {
    // A pointer that differs from the problem's own is refused: reallocating would leave the
    // caller holding some other or outdated array.
    if (caller) {
      if (*caller != *own) return ISTAT_NOT_OWN_ARRAY;
    }
    if (!*own) return 0;
    if (grow_array(env, own, n)) return VRNERR_NO_MEMORY;
    if (caller) *caller = *own;
    return 0;
  };
  // Grows a scale array from old to n entries (the new ones 1); an applied
  // scale stays the applied one.
  auto grow_scale = [&](double *&scale, auto &applied, int old, int n) -> int {
    // This has to be noted before the reallocation. The applied pointer is an alias of the scale
    // array and must be set to its new address, but only if scaling was in force.
    bool was_applied = applied != nullptr;
    if (grow_array(env, &scale, n)) return VRNERR_NO_MEMORY;
    // 1 is the neutral factor, so rows and columns added later count as unscaled.
    for (int k = old; k < n; ++k) scale[k] = 1.0;
    if (was_applied) applied = scale;
    return 0;
  };
  int st = 0;
  if (d->colspace < C) {
    if (!obj || !matbeg || !matcnt || !lb || !ub) return VRNERR_NULL_POINTER;
    // All five mandatory arrays are compared before the first one moves, so a mismatch among them
    // is reported with none of them changed.
    if (*obj != d->obj || *matbeg != d->matbeg || *matcnt != d->matcnt || *lb != d->lb || *ub != d->ub)
      return ISTAT_NOT_OWN_ARRAY;
    if ((st = move(obj, &d->obj, C)) || (st = move(matbeg, &d->matbeg, C)) || (st = move(matcnt, &d->matcnt, C)) ||
        (st = move(lb, &d->lb, C)) || (st = move(ub, &d->ub, C)))
      return st;
    // matend is derived by the problem itself, so there is no caller's copy to keep in step.
    if (grow_array(env, &d->matend, C)) return VRNERR_NO_MEMORY;
    if (d->colname) {
      if (!colname || *colname != d->colname) return ISTAT_NOT_OWN_ARRAY;
      if ((st = move(colname, &d->colname, C))) return st;
    }
    if (d->ctype) {
      if (!ctype || *ctype != d->ctype) return ISTAT_NOT_OWN_ARRAY;
      if ((st = move(ctype, &d->ctype, C))) return st;
    }
    if (d->colscale && grow_scale(d->colscale, d->colscale_applied, d->colspace, C)) return VRNERR_NO_MEMORY;
  }
  if (d->rowspace < R) {
    if (!rhs || !sense) return VRNERR_NULL_POINTER;
    if (*rhs != d->rhs || *sense != d->sense) return ISTAT_NOT_OWN_ARRAY;
    if ((st = move(rhs, &d->rhs, R)) || (st = move(sense, &d->sense, R))) return st;
    if (grow_array(env, &d->slackrow, R) || grow_array(env, &d->slackcoef, R)) return VRNERR_NO_MEMORY;
    if (d->rngval) {
      if (!rngval || *rngval != d->rngval) return ISTAT_NOT_OWN_ARRAY;
      if ((st = move(rngval, &d->rngval, R))) return st;
    }
    if (d->rowname) {
      if (!rowname || *rowname != d->rowname) return ISTAT_NOT_OWN_ARRAY;
      if ((st = move(rowname, &d->rowname, R))) return st;
    }
    if (d->rowscale && grow_scale(d->rowscale, d->rowscale_applied, d->rowspace, R)) return VRNERR_NO_MEMORY;
  }
  if (d->nzspace < Z) {
    if (!matind || !matval) return VRNERR_NULL_POINTER;
    if (*matind != d->matind || *matval != d->matval) return ISTAT_NOT_OWN_ARRAY;
    if ((st = move(matind, &d->matind, Z)) || (st = move(matval, &d->matval, Z))) return st;
  }
  // Grows a name store and shifts every name pointer by the distance it moved.
  auto grow_store = [&](char ***names, char **store, char **own_names, char **&own_names_ref, char *&own_store,
                        int64_t &space, int64_t need, int count) -> int {
    (void)own_names;
    if (space >= need) return 0;
    // A store that does not exist cannot be grown. Callers without names must therefore ask for 0
    // bytes, which already returned above.
    if (space <= 0 || !own_store || !own_names_ref) return VRNERR_NULL_POINTER;
    if (!names || !store) return VRNERR_NULL_POINTER;
    if (*names != own_names_ref || *store != own_store) return ISTAT_NOT_OWN_ARRAY;
    char *old = own_store;
    void *q = mem_realloc(env->allocator, own_store, static_cast<size_t>(need < 1 ? 1 : need));
    if (!q) return VRNERR_NO_MEMORY;
    own_store = static_cast<char *>(q);
    // Names keep their offset within the store: with the store moving from address 1000 to 5000, a
    // name at 1006 ends up at 5006. Null names stay null.
    if (own_store != old)
      for (int k = 0; k < count; ++k)
        if (own_names_ref[k]) own_names_ref[k] = own_store + (own_names_ref[k] - old);
    clk_charge(wc, static_cast<uint64_t>(count));
    *store = own_store;
    space = need;
    return 0;
  };
  if ((st = grow_store(colname, colnamestore, d->colname, d->colname, d->colnamestore, d->colnamespace, Nc,
                       d->ncols)))
    return st;
  if ((st = grow_store(rowname, rownamestore, d->rowname, d->rowname, d->rownamestore, d->rownamespace, Nr,
                       d->nrows)))
    return st;
  // Capacities are recorded last. The blocks above compare against the old values, and after an
  // early return the recorded figure is never larger than the arrays really are.
  if (d->colspace < C) d->colspace = C;
  if (d->rowspace < R) d->rowspace = R;
  if (d->nzspace < Z) d->nzspace = Z;
  return 0;
}

namespace {

int64_t round8(int64_t v) { return (v + 7) & ~int64_t{7}; }

// Chooses a capacity of at least request. A parameter p of 0 or more is added as it is. Otherwise
// 100 are added, or with generous set the larger of 100 more and 20 percent more: 200 becomes 300,
// and 1000 becomes 1200. Results are capped at the largest int.
int grow_count(int64_t request, int64_t p, int generous) {
  if (p >= 0) {
    int64_t v = request + p;
    return static_cast<int>(v > 2147483647 ? 2147483647 : v);
  }
  if (generous) {
    // The limits are the points at which request * 1.2 and request + 100 would pass the int range,
    // so the sums below cannot overflow.
    if (request > 1789569705.83 || request > 2147483547) return 2147483647;
    int64_t a = request + 100, b = static_cast<int64_t>(request * 1.2);
    return static_cast<int>(a > b ? a : b);
  }
  return static_cast<int>(request + 100 > 2147483647 ? 2147483647 : request + 100);
}

// The 64-bit counterpart of grow_count with a default step of 500: with generous set, 1000 entries
// become 1500 and 10000 become 12000. The limits are tested before adding, since signed overflow
// is undefined.
int64_t grow_nz(int64_t request, int64_t p, int generous) {
  if (p >= 0) return request > INT64_MAX - p ? INT64_MAX : request + p;
  if (generous) {
    if (request > 7.686143364045647e18 || request > 9223372036854775307LL) return INT64_MAX;
    int64_t a = request + 500, b = static_cast<int64_t>(static_cast<double>(request) * 1.2);
    return a > b ? a : b;
  }
  return request > INT64_MAX - 500 ? INT64_MAX : request + 500;
}

// Counts bytes, not names. Each reserved name is given 17 bytes, so p = 1 and a request of 30 give
// 47, rounded up to 48. The default of 1700 bytes corresponds to 100 names.
int64_t grow_names(int64_t request, int64_t p, int generous) {
  int64_t v;
  if (p >= 0) v = request + 17 * p;
  else if (generous) {
    int64_t a = request + 1700, b = static_cast<int64_t>(static_cast<double>(request) * 1.2);
    v = a > b ? a : b;
  } else v = request + 1700;
  v = round8(v);
  return v < request ? request : v;
}

}  // namespace

// Raises only the dimensions that are too small and passes the present capacity for the rest,
// which lp_grow_space takes as "no change". Array pointers read from the problem before this call
// may be stale afterwards.
int lp_reserve_capacity(Environment *env, vrnlp *lp, int cols, int rows, int64_t nz, int64_t cnb, int64_t rnb,
                        int generous) {
  ProblemData *d = lp->data;
  if (cols <= d->colspace && rows <= d->rowspace && nz <= d->nzspace && cnb <= d->colnamespace &&
      rnb <= d->rownamespace)
    return 0;
  const LpParams *p = env->lp_params;
  int C = cols > d->colspace ? grow_count(cols, p->col_growth_reserve, generous) : d->colspace;
  int R = rows > d->rowspace ? grow_count(rows, p->row_growth_reserve, generous) : d->rowspace;
  int64_t Z = nz > d->nzspace ? grow_nz(nz, p->nz_growth_reserve, generous) : d->nzspace;
  int64_t Nc = cnb > d->colnamespace ? grow_names(cnb, p->col_growth_reserve, generous) : d->colnamespace;
  int64_t Nr = rnb > d->rownamespace ? grow_names(rnb, p->row_growth_reserve, generous) : d->rownamespace;
  // Local copies of the problem's own pointers satisfy the ownership test in lp_grow_space. They
  // are not needed afterwards, because lp->data receives the new addresses too.
  double *obj = d->obj, *rhs = d->rhs, *matval = d->matval, *lb = d->lb, *ub = d->ub, *rngval = d->rngval;
  char *sense = d->sense, **colname = d->colname, *cstore = d->colnamestore, **rowname = d->rowname;
  char *rstore = d->rownamestore, *ctype = d->ctype;
  int64_t *matbeg = d->matbeg;
  int32_t *matcnt = d->matcnt, *matind = d->matind;
  return lp_grow_space(env, lp, &obj, &rhs, &sense, &matbeg, &matcnt, &matind, &matval, &lb, &ub, &rngval,
                       &colname, &cstore, &rowname, &rstore, &ctype, C, R, Z, Nc, Nr, 0);
}

// ---------------------------------------------------------------------------
// Whole-model copy

int64_t lp_store_name(char *pos, const char *text) {
  // A null text is stored as an empty string, so a stored name always has a terminator to find.
  // The result leaves out the NUL, and a caller placing names back to back has to advance one byte
  // more.
  if (!text) text = "";
  size_t n = std::strlen(text);
  std::memcpy(pos, text, n + 1);
  return static_cast<int64_t>(n);
}

namespace {
int64_t name_bytes(const char *const *names, int n) {
  // Starts at n for the terminators. The names "x1", "y" and a null one need 3 + 2 + 1 = 6 bytes,
  // matching what lp_store_name writes.
  int64_t b = n;
  for (int k = 0; k < n; ++k)
    if (names[k]) b += static_cast<int64_t>(std::strlen(names[k]));
  return b;
}
}  // namespace

namespace {
// Sums the repeated rows of the column entries from .. to - 1 into their first
// occurrence and leaves out the sums equal to 0.0, as the copy leaves out zero
// values; returns the number of entries kept from `from` on.
int64_t sum_column_repeats(ProblemData *d, int64_t from, int64_t to, int64_t *map, WorkCounter *wc) {
  int64_t n = lp_merge_duplicate_entries(d->matind, d->matval, from, to, from, map, wc);
  // Entries (2, 3), (5, 1), (2, -3) are merged to (2, 0), (5, 1), and this loop keeps only (5, 1),
  // returning 1. Since q never passes p, compacting in place cannot overwrite an unread entry.
  int64_t q = from;
  for (int64_t p = from; p < from + n; ++p) {
    if (d->matval[p] == 0.0) continue;
    d->matind[q] = d->matind[p];
    d->matval[q++] = d->matval[p];
  }
  return q - from;
}
}  // namespace

namespace {

// The begins and counts of a problem's own matrix lie in rising, disjoint
// slots within the 64-bit range: the shape the copy needs to write each
// column at its begin within the capacity of the last column's end.
bool own_matrix_shape_holds(int ncols, int nrows, const int64_t *matbeg, const int *matcnt) {
  if (ncols <= 0 || nrows <= 0) return true;
  if (matbeg[0] < 0) return false;
  for (int j = 0; j < ncols; ++j) {
    // More entries than rows would mean that some row occurs twice, which the direct copy does not
    // look for.
    if (matcnt[j] < 0 || matcnt[j] > nrows) return false;
    // Gaps between columns are allowed, overlap is not: a column with begin 4 and count 3 needs
    // the next begin to be 7 or more.
    if (j < ncols - 1 && matbeg[j] + matcnt[j] > matbeg[j + 1]) return false;
  }
  return matbeg[ncols - 1] + matcnt[ncols - 1] <= 9223372036800000000LL;
}

// The bytes a problem's own names take when they lie one after another in
// index order in one store starting at names[0] (each with its NUL), else -1.
int64_t packed_name_bytes(const char *const *names, int n) {
  if (n <= 0 || !names[0]) return n <= 0 ? 0 : -1;
  const char *next = names[0];
  for (int k = 0; k < n; ++k) {
    // A null name also fails this comparison, because next is never null, so a packed result of 0
    // or more guarantees n real names. "ab" and "c" stored directly after one another give 5
    // bytes.
    if (names[k] != next) return -1;
    next += std::strlen(next) + 1;
  }
  return next - names[0];
}

// Stores n names into store and points names_to at them: one block copy when
// the names lie packed in their own store (packed >= 0 bytes), else one by one.
void store_names(char *store, char **names_to, const char *const *names, int n, int64_t packed) {
  if (packed >= 0) {
    if (n > 0) {
      std::memcpy(store, names[0], static_cast<size_t>(packed));
      // The order in the block is unchanged, so the distance of each name from the first carries
      // over to the new store.
      for (int k = 0; k < n; ++k) names_to[k] = store + (names[k] - names[0]);
    }
    return;
  }
  char *pos = store;
  for (int k = 0; k < n; ++k) {
    names_to[k] = pos;
    pos += lp_store_name(pos, names[k]) + 1;
  }
}

// The body of the whole-model copy once the arguments are known good.  own:
// the arrays are a valid problem object's own (a clone's source): its matrix
// holds no row twice in a column, so no repeats are looked for, the entries
// are copied as blocks, and names packed in their store are copied as one
// block.  The work charged is the same either way.
int copy_model(Environment *env, vrnlp *lp, int ncols, int nrows, int objsen, const double *obj, const double *rhs,
               const char *sense, const int64_t *matbeg, const int *matcnt, const int *matind, const double *matval,
               const double *lb, const double *ub, const double *rngval, const char *const *colname,
               const char *const *rowname, bool own);

}  // namespace

// The entry for data of unknown quality: it checks arguments and content, then hands over to
// copy_model with own set to false so that repeated rows are summed. All checks finish before the
// problem is touched, so a refused call leaves the old model as it was.
int lp_copy_lp(Environment *env, vrnlp *lp, int ncols, int nrows, int objsen, const double *obj,
               const double *rhs, const char *sense, const int64_t *matbeg, const int *matcnt,
               const int *matind, const double *matval, const double *lb, const double *ub,
               const double *rngval, const char *const *colname, const char *const *rowname) {
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return VRNERR_NOT_ONE_PROBLEM;
  if (ncols < 0 || nrows < 0) return VRNERR_BAD_ARGUMENT;
  if (nrows > 0 && (!rhs || !sense)) return VRNERR_NULL_POINTER;
  if (ncols > 0 && (!obj || !lb || !ub)) return VRNERR_NULL_POINTER;
  // The matrix arrays may be null when either dimension is 0, since there can be no entries then.
  // The matrix checks below depend on the same condition.
  if (ncols > 0 && nrows > 0 && (!matbeg || !matcnt || !matind || !matval)) return VRNERR_NULL_POINTER;
  // The data check adds tests of the values themselves, such as NaN and infinity. Without it only
  // the structure is examined, so odd numbers reach the problem unchanged.
  if (env->lp_params->datacheck) {
    if (objsen != 1 && objsen != -1) return VRNERR_BAD_ARGUMENT;
    if ((st = api_check_finite(env, ncols, obj)) || (st = api_check_finite(env, nrows, rhs)) ||
        (st = api_check_senses(env, nrows, sense)) || (st = api_check_range_array_given(env, nrows, sense, rngval)))
      return st;
    if (ncols > 0 && nrows > 0 &&
        (st = api_check_sparse_matrix_counted(env, 'r', nrows, ncols, matbeg, matcnt, matind, matval)))
      return st;
    if ((st = api_check_no_nan(env, ncols, lb)) || (st = api_check_no_nan(env, ncols, ub)) ||
        (st = api_check_finite(env, nrows, rngval)))
      return st;
  } else if ((st = api_check_senses(env, nrows, sense)) ||
             (ncols > 0 && nrows > 0 &&
              (st = api_check_matrix_structure(env, 'r', nrows, ncols, matbeg, matcnt, matind)))) {
    // The shape of the data is checked whatever the data-check parameter says:
    // the copy below writes each column at its begin and every later reader of
    // the problem trusts senses and row indices.
    return st;
  }
  if ((st = api_check_name_array(env, ncols, colname)) || (st = api_check_name_array(env, nrows, rowname)))
    return st;
  return copy_model(env, lp, ncols, nrows, objsen, obj, rhs, sense, matbeg, matcnt, matind, matval, lb, ub, rngval,
                    colname, rowname, false);
}

// Copies the model of another problem without the content checks. With names false the target also
// loses the names it had, because copy_model treats absent names as an order to free them.
int lp_copy_lp_from_problem(Environment *env, vrnlp *lp, const vrnlp *src, bool names) {
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_valid(lp) || !src || !lp_is_valid(src)) return VRNERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return VRNERR_NOT_ONE_PROBLEM;
  // The copy reallocates and writes the target's arrays while still reading the source's, so the
  // two must not share a data record.
  if (lp == src || lp->data == src->data) return VRNERR_BAD_ARGUMENT;
  const ProblemData *d = src->data;
  const char *const *cn = names ? d->colname : nullptr;
  const char *const *rn = names ? d->rowname : nullptr;
  // A matrix of another shape than the copy writes goes through the checked
  // copy, which refuses it as it would any caller's.
  if (!own_matrix_shape_holds(d->ncols, d->nrows, d->matbeg, d->matcnt))
    return lp_copy_lp(env, lp, d->ncols, d->nrows, d->objsen, d->obj, d->rhs, d->sense, d->matbeg, d->matcnt,
                      d->matind, d->matval, d->lb, d->ub, d->rngval, cn, rn);
  return copy_model(env, lp, d->ncols, d->nrows, d->objsen, d->obj, d->rhs, d->sense, d->matbeg, d->matcnt, d->matind,
                    d->matval, d->lb, d->ub, d->rngval, cn, rn, true);
}

namespace {

int copy_model(Environment *env, vrnlp *lp, int ncols, int nrows, int objsen, const double *obj, const double *rhs,
               const char *sense, const int64_t *matbeg, const int *matcnt, const int *matind, const double *matval,
               const double *lb, const double *ub, const double *rngval, const char *const *colname,
               const char *const *rowname, bool own) {
  int st = 0;
  // A row given twice in one column is summed into one entry below (the data
  // check has refused such a column already when it is on), so that the
  // stored matrix never holds a (row, column) pair twice.  seen[i] is the
  // last position written with row i; positions rise from column to column.
  MemBlock<int64_t> seen(env, ncols > 0 && !own ? nrows : 0);
  if (ncols > 0 && nrows > 0 && !own && !seen.p) return VRNERR_NO_MEMORY;
  for (int i = 0; ncols > 0 && !own && i < nrows; ++i) seen.p[i] = -1;
  WorkCounter *wc = env_counter(env);
  ProblemData *d = lp->data;
  // The node types and plain LP skip this clean-up. All other types may carry integer or quadratic
  // parts that refer to the columns being replaced.
  int t = lp->probtype;
  if (t != LP_PROB_NODELP && t != LP_PROB_NODEQP && t != LP_PROB_NODEQCP && t != LP_PROB_LP) {
    // The new model starts continuous and linear: the MIP data, the
    // quadratic objective and the quadratic constraints of the old one go
    // (the constraints name the old model's columns).
    if (lp_mip_data_upkeep.drop_mip_data) lp_mip_data_upkeep.drop_mip_data(env, lp);
    if (lp_quadratic_upkeep.free_data) lp_quadratic_upkeep.free_data(env, lp);
    if (lp_quadratic_upkeep.free_qconstrs) lp_quadratic_upkeep.free_qconstrs(env, lp);
    lp->probtype = LP_PROB_LP;
  }
  lp_invalidate(env, lp, LPCHG_COPY, wc);
  // This is the end of the last slot and not the number of entries, because columns keep the
  // source's begins. Begins {0, 5} with counts {2, 3} hold 5 entries but need 8 positions.
  int64_t nzneed = (ncols > 0 && nrows > 0) ? matbeg[ncols - 1] + matcnt[ncols - 1] : 0;
  int64_t cbytes = 0, rbytes = 0, cpacked = -1, rpacked = -1;
  if (own && colname) cpacked = packed_name_bytes(colname, ncols);
  if (own && rowname) rpacked = packed_name_bytes(rowname, nrows);
  if (colname) cbytes = cpacked >= 0 ? cpacked : name_bytes(colname, ncols);
  else {
    // A model without names also gives up the old store, and the recorded size has to go to 0 with
    // it, or later growth would believe a store exists.
    mem_free_env(env, &d->colname);
    mem_free_env(env, &d->colnamestore);
    d->colnamespace = 0;
  }
  if (rowname) rbytes = rpacked >= 0 ? rpacked : name_bytes(rowname, nrows);
  else {
    mem_free_env(env, &d->rowname);
    mem_free_env(env, &d->rownamestore);
    d->rownamespace = 0;
  }
  int R = 0;
  for (int i = 0; i < nrows; ++i)
    if (sense[i] == 'R') ++R;
  // Range rows become columns later, so the sum must fit an int. The test subtracts in order to
  // avoid overflowing itself.
  if (ncols > 2147483647 - R) return VRNERR_NO_MEMORY;
  // Room is reserved for one extra column and one extra entry per 'R' row, which
  // lp_build_range_columns relies on. With 4 columns, 2 such rows and 9 positions, at least 6
  // columns and 11 entries are asked for. A name store that does not exist yet requests 0, as
  // lp_grow_space would refuse it, and is created below.
  st = lp_reserve_capacity(env, lp, ncols + R > 1 ? ncols + R : 1, nrows > 1 ? nrows : 1,
                           nzneed + R > 1 ? nzneed + R : 1, d->colname ? cbytes : 0, d->rowname ? rbytes : 0, 0);
  if (st) return st;
  // Allocated after the reservation, so that its length is the new row capacity.
  if (rngval && !d->rngval) {
    d->rngval = mem_alloc_n<double>(env, d->rowspace);
    if (!d->rngval) return VRNERR_NO_MEMORY;
  }
  // Records whether the column names were created by this call, so that a failure with the row
  // names can undo them without dropping a store that existed before.
  bool made_cols = false;
  if (colname && !d->colname) {
    // The spare column slots get 17 bytes each on top of the given names, rounded up to a multiple
    // of 4. With 12 bytes of names, 4 columns and a capacity of 6, this is 12 + 34 = 46, rounded
    // to 48.
    int64_t sz = cbytes + 17 * static_cast<int64_t>(d->colspace - ncols);
    sz = (sz + 3) & ~int64_t{3};
    d->colname = static_cast<char **>(mem_calloc(env->allocator, static_cast<size_t>(d->colspace), sizeof(char *)));
    d->colnamestore = mem_alloc_n<char>(env, sz);
    if (!d->colname || !d->colnamestore) {
      mem_free_env(env, &d->colname);
      mem_free_env(env, &d->colnamestore);
      d->colnamespace = 0;
      return VRNERR_NO_MEMORY;
    }
    d->colnamespace = sz < 1 ? 1 : sz;
    made_cols = true;
  }
  if (rowname && !d->rowname) {
    int64_t sz = rbytes + 17 * static_cast<int64_t>(d->rowspace - nrows);
    sz = (sz + 3) & ~int64_t{3};
    d->rowname = static_cast<char **>(mem_calloc(env->allocator, static_cast<size_t>(d->rowspace), sizeof(char *)));
    d->rownamestore = mem_alloc_n<char>(env, sz);
    if (!d->rowname || !d->rownamestore) {
      mem_free_env(env, &d->rowname);
      mem_free_env(env, &d->rownamestore);
      d->rownamespace = 0;
      if (made_cols) {
        mem_free_env(env, &d->colname);
        mem_free_env(env, &d->colnamestore);
        d->colnamespace = 0;
      }
      return VRNERR_NO_MEMORY;
    }
    d->rownamespace = sz < 1 ? 1 : sz;
  }
  if (!rngval && d->rngval) mem_free_env(env, &d->rngval);
  d->objsen = objsen;
  d->ncols = ncols;
  d->nrows = nrows;
  // Neither range nor slack columns exist at this point, so all three column counts agree until
  // the derived parts are built.
  d->ncols_ext = d->nlogical_end = ncols;
  d->nnoncont = 0;
  d->next_default_colname = d->next_default_rowname = -1;
  d->objoffset = 0.0;
  d->lu_hint_a = d->lu_hint_b = 1;
  d->itol_default = 1;
  d->ncols_total = d->nlogical_end;
  uint64_t work = 0;
  if (nrows > 0) {
    std::memcpy(d->rhs, rhs, static_cast<size_t>(nrows) * sizeof(double));
    std::memcpy(d->sense, sense, static_cast<size_t>(nrows));
    if (rngval) std::memcpy(d->rngval, rngval, static_cast<size_t>(nrows) * sizeof(double));
    work += static_cast<uint64_t>(nrows) * 5;
    if (rowname) {
      store_names(d->rownamestore, d->rowname, rowname, nrows, rpacked);
      work += 3u * static_cast<uint64_t>(nrows);
    }
  }
  // Remembers whether a nonzero entry survives anywhere; a matrix without one loses its scale
  // factors at the end.
  bool any_entry = false;
  if (ncols > 0) {
    std::memcpy(d->obj, obj, static_cast<size_t>(ncols) * sizeof(double));
    for (int j = 0; j < ncols; ++j) {
      d->lb[j] = lb[j] < -kInf ? -kInf : lb[j];
      d->ub[j] = ub[j] > kInf ? kInf : ub[j];
    }
    work += 6u * static_cast<uint64_t>(ncols);
    // The matrix arguments may be null in this case, so each column is made empty without reading
    // them.
    if (nrows == 0) {
      for (int j = 0; j < ncols; ++j) {
        d->matbeg[j] = 0;
        d->matcnt[j] = 0;
      }
    } else if (own) {
      // The source's slots as one block each; a zero value (which the copy
      // leaves out) is squeezed out of its column's slot.
      std::memcpy(d->matbeg, matbeg, static_cast<size_t>(ncols) * sizeof(int64_t));
      std::memcpy(d->matind, matind, static_cast<size_t>(nzneed) * sizeof(int32_t));
      std::memcpy(d->matval, matval, static_cast<size_t>(nzneed) * sizeof(double));
      for (int j = 0; j < ncols; ++j) {
        const int64_t b = matbeg[j], e = b + matcnt[j];
        int64_t q = b;
        for (int64_t p = b; p < e; ++p) {
          if (d->matval[p] == 0.0) continue;
          // Entries move only after the first zero in a column, so a column without zeros stays
          // exactly as the block copy left it.
          if (q != p) {
            d->matind[q] = d->matind[p];
            d->matval[q] = d->matval[p];
          }
          ++q;
        }
        d->matcnt[j] = static_cast<int32_t>(q - b);
        if (q > b) any_entry = true;
        // The charge uses the source's count, not the number kept, so both copy paths report the
        // same work.
        work += 4u * static_cast<uint64_t>(matcnt[j]) + 1;
      }
    } else {
      for (int j = 0; j < ncols; ++j) {
        int64_t b = matbeg[j];
        int64_t q = b;
        bool repeat = false;
        for (int k = 0; k < matcnt[j]; ++k) {
          double v = matval[b + k];
          if (v == 0.0) continue;
          const int i = matind[b + k];
          // Positions written for earlier columns all lie below b, so a value of b or more can
          // only come from this column. With b = 8, a remembered position 5 is an older column's,
          // while 8 means the row has been seen here. This works without clearing the map for each
          // column.
          if (seen.p[i] >= b) repeat = true;
          seen.p[i] = q;
          d->matind[q] = i;
          d->matval[q++] = v;
        }
        // Merging is left until the column is complete and runs only if a repeat was found, so
        // ordinary columns pay nothing beyond the lookup.
        if (repeat) q = b + sum_column_repeats(d, b, q, seen.p, wc);
        d->matbeg[j] = b;
        d->matcnt[j] = static_cast<int32_t>(q - b);
        if (q > b) any_entry = true;
        work += 4u * static_cast<uint64_t>(matcnt[j]) + 1;
      }
    }
    if (colname) {
      store_names(d->colnamestore, d->colname, colname, ncols, cpacked);
      work += 3u * static_cast<uint64_t>(ncols);
    }
  }
  clk_charge(wc, work);
  lp_rebuild_column_ends(env, lp);
  // Range columns and slacks are not built here. The pending count and the cleared flag record
  // that both still have to be made before code uses the extended columns.
  d->pending_range_cols = R;
  d->ncols_ext = ncols;
  d->slacks_built = 0;
  st = lp_create_change_cache(env, &d->change_cache, ncols, nrows);
  if (st) return st;
  lp_update_problem_type(lp);
  if (!any_entry) lp_drop_scaling(env, lp);
  return 0;
}

}  // namespace

int lp_copy_objname(Environment *env, vrnlp *lp, const char *name) {
  if (int st = api_check_name(env, name)) return st;
  // The new copy is complete before the old name is freed. A failed allocation therefore leaves
  // the old name in place, and a null argument simply removes it.
  char *copy = nullptr;
  if (name) {
    size_t n = std::strlen(name);
    copy = static_cast<char *>(mem_alloc(env->allocator, n + 1));
    if (!copy) return VRNERR_NO_MEMORY;
    std::memcpy(copy, name, n + 1);
  }
  mem_free_env(env, &lp->data->objname);
  lp->data->objname = copy;
  return 0;
}

int lp_chg_probname(Environment *env, vrnlp *lp, const char *name) {
  if (int st = api_check_name(env, name)) return st;
  // The buffer always keeps at least one byte, so a null argument produces an empty name and
  // data->name itself never becomes null.
  size_t n = name ? std::strlen(name) : 0;
  void *q = mem_realloc(env->allocator, lp->data->name, n + 1);
  if (!q) return VRNERR_NO_MEMORY;
  lp->data->name = static_cast<char *>(q);
  if (name) std::memcpy(lp->data->name, name, n + 1);
  else lp->data->name[0] = '\0';
  return 0;
}

// ---------------------------------------------------------------------------
// Problem type and unit structure

void lp_update_problem_type(vrnlp *lp) {
  const ProblemData *d = lp->data;
  // Column types may still be waiting in the change cache, so both places count. A cache with a
  // type array but no columns does not make the problem integer.
  bool mip = d->ctype != nullptr || (d->change_cache && d->change_cache->ctype && d->change_cache->ncols > 0);
  bool qc = lp->qconstrs != nullptr, q = lp->qp != nullptr;
  // Quadratic constraints outrank a quadratic objective: with both present the type is the
  // constrained one, QCP or MIQCP.
  if (mip) lp->probtype = qc ? LP_PROB_MIQCP : q ? LP_PROB_MIQP : LP_PROB_MILP;
  else lp->probtype = qc ? LP_PROB_QCP : q ? LP_PROB_QP : LP_PROB_LP;
}

void lp_reset_unit_structure(vrnlp *lp) {
  if (lp && lp->data) lp->data->unit_structure = -1;
}

// Caches whether the problem is a pure system of equalities with coefficients
// +1 and -1 and right-hand sides in {-1, 0, +1}: 1 when some right-hand side is
// nonzero, 2 when all are 0, 0 otherwise (and for problems with column types,
// MIP or quadratic data or scale factors, which are not tested).  A system
// without a zero right-hand side gets 0.
void lp_test_unit_structure(vrnlp *lp) {
  ProblemData *d = lp->data;
  if (d->unit_structure != -1) return;
  // Storing 0 first means that each early return below caches the negative answer, and the scan is
  // not repeated until lp_reset_unit_structure is called.
  d->unit_structure = 0;
  if (d->ctype || lp->mip_aux || lp->qp || lp->qconstrs || d->scalemode >= 0) return;
  if (d->nrows <= 0) return;
  bool zero = false, nonzero = false;
  for (int i = 0; i < d->nrows; ++i) {
    if (d->sense[i] != 'E') return;
    double b = d->rhs[i];
    if (b == 0.0) zero = true;
    else if (std::fabs(b) == 1.0) nonzero = true;
    else return;
  }
  if (!zero) return;
  for (int j = 0; j < d->ncols; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
      if (std::fabs(d->matval[k]) != 1.0) return;
  // With all coefficients +1 or -1, right-hand sides {0, 1} give 1 and {0, 0} give 2.
  d->unit_structure = nonzero ? 1 : 2;
}

// Perturbs right-hand sides, objective coefficients and matrix values of a model
// just read by (|v| + 1) * 1e-15 * u, u uniform in [0, 1), with the generator
// seeded from internal parameter 1108; values below 1e-13 in magnitude stay.
// The environment's generator state is restored afterwards.
void lp_perturb_loaded_data(Environment *env, vrnlp *lp) {
  ProblemData *d = lp->data;
  // Borrowing the shared generator must not alter the random sequence other code sees, so its
  // state is kept and put back at the end.
  uint64_t saved = util_get_random_state(env);
  util_set_random_state(env, static_cast<uint64_t>(env->lp_params->read_perturbation_seed));
  // The sequence of calls is part of the result: right-hand sides first, then for each column its
  // objective value and its entries. Values below the cut-off draw no number, so reordering the
  // loops or touching other values changes all later shifts. A value of 1000 grows by less than
  // about 1.001e-12.
  auto perturb = [&](double &v) {
    if (std::fabs(v) >= 1e-13) v = v + (std::fabs(v) + 1.0) * 1e-15 * util_random_double(env);
  };
  uint64_t work = 0;
  for (int i = 0; i < d->nrows; ++i) perturb(d->rhs[i]);
  work += static_cast<uint64_t>(d->nrows > 0 ? d->nrows : 0);
  for (int j = 0; j < d->ncols; ++j) {
    perturb(d->obj[j]);
    int64_t end = d->matend ? d->matend[j] : d->matbeg[j] + d->matcnt[j];
    for (int64_t k = d->matbeg[j]; k < end; ++k) perturb(d->matval[k]);
    work += 3 + static_cast<uint64_t>(end - d->matbeg[j]);
  }
  util_set_random_state(env, saved);
  clk_charge(env_counter(env), work);
}

// ---------------------------------------------------------------------------
// Scaling: factors are powers of two, so applying and removing them is exact.

double lp_round_scale_factor(double v) {
  // Returns a power of two f such that v / f lies from 0.75 to 1.5. 100 is divided by 32, 2 and 2
  // down to 0.78125, giving 128; 0.1 is doubled three times to 0.8, giving 0.125. v must be
  // greater than 0, as repeated multiplication never lifts a zero over the limit. The cap makes
  // the loops end for an infinite v.
  double t = v < 1e75 ? v : 1e75;
  if (t >= 0.75 && t <= 1.5) return 1.0;
  double f = 1.0;
  if (t > 1.5) {
    // The large steps save iterations and cannot overshoot, because 384 / 512 and 24 / 32 are both
    // exactly 0.75. The limits for small values mirror this, with 1.5 / 512 and 1.5 / 32.
    while (t > 384) { t /= 512; f *= 512; }
    while (t > 24) { t /= 32; f *= 32; }
    while (t > 1.5) { t /= 2; f *= 2; }
  } else {
    while (t < 0.0029296875) { t *= 512; f /= 512; }
    while (t < 0.046875) { t *= 32; f /= 32; }
    while (t < 0.75) { t *= 2; f /= 2; }
  }
  return f;
}

bool lp_scaling_needed(const ProblemData *d, WorkCounter *c) {
  double M = 0, m = 0;
  bool any = false;
  uint64_t work = 0;
  for (int j = 0; j < d->ncols; ++j) {
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      double a = std::fabs(d->matval[k]);
      // Written as a negated comparison so that a NaN is skipped along with the tiny values.
      if (!(a > 1e-13)) continue;
      if (!any) { M = m = a; any = true; }
      if (a > M) M = a;
      if (a < m) m = a;
    }
    work += 2u * static_cast<uint64_t>(d->matcnt[j]) + 2;
  }
  if (c) clk_charge(c, work);
  if (!any) return false;
  // Both the absolute size and the spread count. Magnitudes from 0.5 to 4 have ratio 8 and need no
  // scaling, while 0.5 to 6 have ratio 12 and do.
  return M > 10 || m < 0.1 || M / m > 10;
}

// Row factors are the largest magnitude in each row; column factors are the largest magnitude left
// in each column after dividing by the row factors. A row with entries 2 and 8 gets 8; if the 2 is
// alone in its column, that column gets 0.25, and 2 / (8 * 0.25) = 1. The factors are only
// computed here; lp_scale_problem rounds and applies them.
int lp_compute_equilibration_scaling(Environment *env, vrnlp *lp) {
  // Any scaling in force must be undone first, so that the magnitudes below are read in user
  // units.
  lp_drop_scaling(env, lp);
  ProblemData *d = lp->data;
  d->rowscale = mem_alloc_n<double>(env, d->rowspace);
  d->colscale = mem_alloc_n<double>(env, d->colspace);
  if (!d->rowscale || !d->colscale) {
    lp_drop_scaling(env, lp);
    return VRNERR_NO_MEMORY;
  }
  for (int i = 0; i < d->rowspace; ++i) d->rowscale[i] = 0;
  uint64_t z = 0;
  for (int j = 0; j < d->ncols_ext; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      double a = std::fabs(d->matval[k]);
      double &r = d->rowscale[d->matind[k]];
      if (a > r) r = a;
      ++z;
    }
  // Rows without a nonzero entry, and the spare capacity, get 1 so that later divisions are
  // defined.
  for (int i = 0; i < d->rowspace; ++i)
    if (d->rowscale[i] == 0) d->rowscale[i] = 1;
  for (int j = 0; j < d->ncols_ext; ++j) {
    double c = 0;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      double a = std::fabs(d->matval[k]), r = d->rowscale[d->matind[k]];
      // Same test as a / r > c, but the division is carried out only when a new maximum is found.
      if (a > c * r) c = a / r;
    }
    d->colscale[j] = c == 0 ? 1 : c;
  }
  for (int j = d->ncols_ext; j < d->colspace; ++j) d->colscale[j] = 1;
  clk_charge(env_counter(env), 2u * d->rowspace + 4 * z + 5u * d->ncols_ext + (d->colspace - d->ncols_ext));
  d->scalemode = 0;
  return 0;
}

// Alternates row and column passes, setting each factor to the geometric mean of the smallest and
// largest magnitude, until the worst column ratio settles. A last pass by maxima then brings the
// largest entry of each nonzero column to 1.
int lp_compute_geometric_scaling(Environment *env, vrnlp *lp) {
  lp_drop_scaling(env, lp);
  ProblemData *d = lp->data;
  int m = d->nrows, n = d->ncols_ext;
  // mag is indexed by matrix position, gaps between columns included, so it needs the end of the
  // last slot and not the entry count.
  int64_t nzend = n > 0 ? d->matbeg[n - 1] + d->matcnt[n - 1] : 0;
  d->rowscale = mem_alloc_n<double>(env, d->rowspace);
  d->colscale = mem_alloc_n<double>(env, d->colspace);
  double *rmax = mem_alloc_n<double>(env, m), *rmin = mem_alloc_n<double>(env, m), *mag = mem_alloc_n<double>(env, nzend);
  if (!d->rowscale || !d->colscale || !rmax || !rmin || !mag) {
    mem_free_env(env, &rmax); mem_free_env(env, &rmin); mem_free_env(env, &mag);
    lp_drop_scaling(env, lp);
    return VRNERR_NO_MEMORY;
  }
  double *r = d->rowscale, *c = d->colscale;
  for (int i = 0; i < d->rowspace; ++i) r[i] = 1;
  for (int j = 0; j < d->colspace; ++j) c[j] = 1;
  for (int j = 0; j < n; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) mag[k] = std::fabs(d->matval[k]);
  // h is the worst ratio of largest to smallest magnitude within any column, and the measure the
  // loop tries to lower.
  double h = 1;
  for (int j = 0; j < n; ++j) {
    double mx = 0, mn = 1e75;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
      if (mag[k] > 1e-13) { if (mag[k] > mx) mx = mag[k]; if (mag[k] < mn) mn = mag[k]; }
    if (mx > 0 && mx / mn > h) h = mx / mn;
  }
  // p stands for the previous h. A start ratio up to 1 / 0.9 sets p = h, so the loop below is
  // skipped; otherwise the huge value forces a first round.
  double p = h <= 1.1111111111111112 ? h : 1e75;
  // Goes on while a round lowers the ratio by more than 10 percent, or raises it. From 100 to 50
  // continues, as 50 < 90; from 50 to 47 stops, as 47 is not below 45.
  while (h < 0.9 * p || h > 1.0000000001 * p) {
    for (int i = 0; i < m; ++i) { rmax[i] = 0; rmin[i] = 1e75; }
    for (int j = 0; j < n; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
        if (mag[k] > 1e-13) {
          // Rows are measured with the column factors of the previous round, and the columns
          // afterwards with the new row factors, so each half builds on the other.
          double v = mag[k] / c[j];
          int i = d->matind[k];
          if (v > rmax[i]) rmax[i] = v;
          if (v < rmin[i]) rmin[i] = v;
        }
    for (int i = 0; i < m; ++i)
      if (rmax[i] != 0) r[i] = std::sqrt(rmin[i] * rmax[i]);
    double t = 1;
    for (int j = 0; j < n; ++j) {
      double mx = 0, mn = 1e75;
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
        if (mag[k] > 1e-13) {
          double v = mag[k] / r[d->matind[k]];
          if (v > mx) mx = v;
          if (v < mn) mn = v;
        }
      if (mx != 0) {
        c[j] = std::sqrt(mn * mx);
        if (mx / mn > t) t = mx / mn;
      }
    }
    p = h;
    h = t;
  }
  // rmax is reused for the closing pass, which drops the geometric means in favour of maxima and
  // looks at every entry, including those below 1e-13 that the rounds ignored.
  for (int i = 0; i < m; ++i) rmax[i] = 0;
  for (int j = 0; j < n; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      double v = mag[k] / c[j];
      if (v > rmax[d->matind[k]]) rmax[d->matind[k]] = v;
    }
  for (int i = 0; i < m; ++i)
    if (rmax[i] != 0) r[i] = rmax[i];
  for (int j = 0; j < n; ++j) {
    double mx = 0;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      double v = mag[k] / r[d->matind[k]];
      if (v > mx) mx = v;
    }
    if (mx != 0) c[j] = mx;
  }
  mem_free_env(env, &rmax); mem_free_env(env, &rmin); mem_free_env(env, &mag);
  d->scalemode = 1;
  return 0;
}

// Converts the model to scaled units in place: entries are divided by r * c, right-hand sides by
// r, costs by c, and bounds are multiplied by c. With r = 2 and c = 4, an entry 6 becomes 0.75, a
// cost 8 becomes 2 and a bound 5 becomes 20, so cost times value stays 40. It does not check
// whether scaling is already in force, and a second call would scale twice.
void lp_apply_scaling(vrnlp *lp, WorkCounter *wc) {
  if (!lp_has_scale_factors(lp)) return;
  ProblemData *d = lp->data;
  const double *r = d->rowscale, *c = d->colscale;
  uint64_t work = 0;
  for (int j = 0; j < d->ncols_ext; ++j) {
    int64_t b = d->matbeg[j], q = b;
    for (int64_t k = b; k < b + d->matcnt[j]; ++k) {
      double v = d->matval[k] / (r[d->matind[k]] * c[j]);
      // Zero entries, including those that underflow in the division, are removed, and the column
      // is closed up at its own begin.
      if (v == 0.0) continue;
      d->matind[q] = d->matind[k];
      d->matval[q++] = v;
    }
    work += 5u * static_cast<uint64_t>(d->matcnt[j]) + 5;
    d->matcnt[j] = static_cast<int32_t>(q - b);
    if (d->matend) d->matend[j] = q;
  }
  for (int i = 0; i < d->nrows; ++i)
    if (d->rhs[i] != 0) d->rhs[i] /= r[i];
  auto scale_bounds = [&](double *l, double *u) {
    for (int j = 0; j < d->ncols_ext; ++j) {
      // Infinite bounds must stay at exactly kInf, or later comparisons would take them for finite
      // ones.
      if (l[j] > -kInf) l[j] *= c[j];
      if (u[j] < kInf) u[j] *= c[j];
    }
    work += 3u * static_cast<uint64_t>(d->ncols_ext);
  };
  for (int j = 0; j < d->ncols_ext; ++j)
    if (d->obj[j] != 0) d->obj[j] /= c[j];
  scale_bounds(d->lb, d->ub);
  if (d->alt_lb && d->alt_ub) scale_bounds(d->alt_lb, d->alt_ub);
  work += static_cast<uint64_t>(d->nrows) + static_cast<uint64_t>(d->ncols_ext);
  if (wc) clk_charge(wc, work);
  if (lp_quadratic_upkeep.scale_q) lp_quadratic_upkeep.scale_q(lp, c, wc);
}

// The inverse of lp_apply_scaling, step by step, using the same factors. Like it, this changes
// only the data; marking the problem as unscaled is up to the caller.
void lp_unscale_lp_data(vrnlp *lp, WorkCounter *wc) {
  if (!lp_has_scale_factors(lp)) return;
  ProblemData *d = lp->data;
  const double *r = d->rowscale, *c = d->colscale;
  uint64_t work = 0;
  for (int j = 0; j < d->ncols_ext; ++j) {
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
      d->matval[k] *= r[d->matind[k]] * c[j];
    work += 3u * static_cast<uint64_t>(d->matcnt[j]) + 3;
  }
  for (int i = 0; i < d->nrows; ++i)
    if (d->rhs[i] != 0) d->rhs[i] *= r[i];
  for (int j = 0; j < d->ncols_ext; ++j)
    if (d->obj[j] != 0) d->obj[j] *= c[j];
  auto unscale_bounds = [&](double *l, double *u) {
    for (int j = 0; j < d->ncols_ext; ++j) {
      if (l[j] > -kInf) l[j] /= c[j];
      if (u[j] < kInf) u[j] /= c[j];
    }
    work += 3u * static_cast<uint64_t>(d->ncols_ext);
  };
  unscale_bounds(d->lb, d->ub);
  if (d->alt_lb && d->alt_ub) unscale_bounds(d->alt_lb, d->alt_ub);
  work += static_cast<uint64_t>(d->nrows) + static_cast<uint64_t>(d->ncols_ext);
  if (wc) clk_charge(wc, work);
  if (lp_quadratic_upkeep.unscale_q) lp_quadratic_upkeep.unscale_q(lp, c, wc);
}

namespace {
// Converts the saved start together with the model. Values x scale like bounds and row activities
// like right-hand sides; reduced costs dj scale like costs, and pi gets the opposite factor of the
// right-hand side, so that pi times rhs is unchanged. Each pair is converted only if both of its
// arrays exist.
void scale_start(vrnlp *lp, bool apply) {
  if (!lp_has_scale_factors(lp) || !lp->start) return;
  ProblemData *d = lp->data;
  StartRecord *s = lp->start;
  const double *r = d->rowscale, *c = d->colscale;
  if (s->x && s->rowact) {
    for (int j = 0; j < d->ncols; ++j) s->x[j] = apply ? s->x[j] * c[j] : s->x[j] / c[j];
    for (int i = 0; i < d->nrows; ++i) s->rowact[i] = apply ? s->rowact[i] / r[i] : s->rowact[i] * r[i];
  }
  if (s->dj && s->pi) {
    for (int j = 0; j < d->ncols; ++j) s->dj[j] = apply ? s->dj[j] / c[j] : s->dj[j] * c[j];
    for (int i = 0; i < d->nrows; ++i) s->pi[i] = apply ? s->pi[i] * r[i] : s->pi[i] / r[i];
  }
}
}  // namespace

void lp_scale_start(vrnlp *lp, WorkCounter *wc) {
  scale_start(lp, true);
  if (lp_has_scale_factors(lp) && lp_barrier_services.scale_saved_iterate) lp_barrier_services.scale_saved_iterate(lp, wc);
}
void lp_unscale_start(vrnlp *lp, WorkCounter *wc) {
  scale_start(lp, false);
  if (lp_has_scale_factors(lp) && lp_barrier_services.unscale_saved_iterate)
    lp_barrier_services.unscale_saved_iterate(lp, wc);
}

// Returns the data and the start to user units but keeps the factors and scalemode, so
// lp_scale_problem can put the same scaling back without computing it again. The applied pointers
// are cleared last, because they are what says the data are scaled.
void lp_unscale_temporarily(Environment *env, vrnlp *lp) {
  if (!lp_is_scaled(lp)) return;
  WorkCounter *wc = env_counter(env);
  lp_invalidate(env, lp, LPCHG_SCALING, wc);
  lp_unscale_lp_data(lp, wc);
  lp_unscale_start(lp, wc);
  lp->data->rowscale_applied = lp->data->colscale_applied = nullptr;
}

// The data are unscaled before the factors are freed, since without the factors the user's values
// could not be recovered.
void lp_drop_scaling(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp)) return;
  lp_unscale_temporarily(env, lp);
  ProblemData *d = lp->data;
  d->rowscale_applied = d->colscale_applied = nullptr;
  mem_free_env(env, &d->rowscale);
  mem_free_env(env, &d->colscale);
  d->scalemode = -1;
}

int lp_remove_scaling(Environment *env, vrnlp *lp) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  lp_drop_scaling(env, lp);
  return 0;
}

// Brings the problem to the requested mode: -1 is none, 0 equilibration, any other value
// geometric. scalemode can also be -2, which records that the matrix was tested and needed no
// scaling. Factors are computed in user units, limited, rounded and then applied to the model and
// the start.
void lp_scale_problem(Environment *env, vrnlp *lp, int mode) {
  if (!lp_is_valid(lp)) return;
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  if (d->nrows == 0 || d->ncols == 0) {
    lp_drop_scaling(env, lp);
    return;
  }
  if (d->scalemode == mode) {
    // The factors survive lp_unscale_temporarily, so asking for the same mode again only reapplies
    // them.
    if (lp_has_scale_factors(lp) && !lp_is_scaled(lp)) goto apply;
    return;
  }
  // The earlier verdict is kept, and the matrix is not scanned again until lp_drop_scaling or a
  // new model resets the mode.
  if (d->scalemode == -2) return;
  lp_unscale_temporarily(env, lp);
  d->rowscale_applied = d->colscale_applied = nullptr;
  mem_free_env(env, &d->rowscale);
  mem_free_env(env, &d->colscale);
  d->scalemode = -1;
  if (mode == -1) return;
  // A KKT problem (one with a KktLayout) is scaled block by block, so that its
  // complementary pairs keep their meaning in scaled units; its factors are
  // powers of two already within the caps below.
  if (!lp->qp_aux && !lp_scaling_needed(d, wc)) {
    d->scalemode = -2;
    return;
  }
  {
    int st = lp->qp_aux ? (lp_quadratic_upkeep.scale_kkt_problem ? lp_quadratic_upkeep.scale_kkt_problem(env, lp) : 0)
             : mode == 0 ? lp_compute_equilibration_scaling(env, lp)
                         : lp_compute_geometric_scaling(env, lp);
    if (st == VRNERR_NO_MEMORY) {
      msg_printf(env, env->channel_ptr[1], "Not enough memory to scale.\n");
      return;
    }
    // The two compute routines for ordinary problems record their mode themselves; for the
    // block-wise path it is set here.
    if (lp->qp_aux) d->scalemode = mode;
    for (int j = 0; j < d->ncols; ++j) {
      double c = d->colscale[j], l = d->lb[j], u = d->ub[j];
      // Bounds are multiplied by c, so a large factor could push a finite bound to 1e20 or more.
      // With u = 1e10 and c = 1e12 the product is 1e22, and c is cut to 1e19 / 1e10 = 1e9. Aiming
      // at 1e19 leaves room for the rounding below, which raises a factor by at most a third.
      if (c >= 1e20) c = 1e19;
      if (std::fabs(l) < 1e20 && std::fabs(l) * c >= 1e20) c = 1e19 / std::fabs(l);
      if (std::fabs(u) < 1e20 && c * std::fabs(u) >= 1e20) c = 1e19 / std::fabs(u);
      double w = u - l;
      // Keeps a column with distinct bounds from shrinking until it looks fixed. A width of 1e-3
      // with c = 1e-8 would become 1e-11, so c is raised to 2.1e-7.
      if (w >= 1e-10 && c * w < 2e-10) c = 2.1e-10 / w;
      d->colscale[j] = c;
    }
    // Rounding follows the limits, so the applied factors are powers of two even where a limit has
    // replaced the computed value. Factors that are powers of two already pass through unchanged.
    for (int i = 0; i < d->nrows; ++i) d->rowscale[i] = lp_round_scale_factor(d->rowscale[i]);
    for (int j = 0; j < d->ncols_ext; ++j) d->colscale[j] = lp_round_scale_factor(d->colscale[j]);
    clk_charge(wc, 3u * d->ncols + 2u * d->nrows + 2u * d->ncols_ext);
  }
apply:
  if (lp_is_valid(lp) && !lp_is_scaled(lp) && lp_has_scale_factors(lp)) {
    lp_invalidate(env, lp, LPCHG_SCALING, wc);
    // The applied pointers are aliases of the factor arrays and not copies, which is why
    // lp_grow_space and lp_drop_scaling have to treat both together.
    d->rowscale_applied = d->rowscale;
    d->colscale_applied = d->colscale;
    lp_apply_scaling(lp, wc);
    lp_scale_start(lp, wc);
  }
}

// Moves the model of *src_p into lp without copying arrays, and uses up the source. On an error
// return nothing has been exchanged and the caller still owns the source.
int lp_take_over_model(Environment *env, vrnlp *lp, vrnlp **src_p) {
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return VRNERR_NOT_ONE_PROBLEM;
  if (!src_p || !lp_is_valid(*src_p) || *src_p == lp) return VRNERR_NO_PROBLEM;
  vrnlp *src = *src_p;
  int t = lp->probtype;
  if (t != LP_PROB_NODELP && t != LP_PROB_NODEQP && t != LP_PROB_NODEQCP && t != LP_PROB_LP) {
    // As a copy does: the MIP data of the old model go first.
    if (lp_mip_data_upkeep.drop_mip_data) lp_mip_data_upkeep.drop_mip_data(env, lp);
    lp->probtype = LP_PROB_LP;
  }
  // Must come before the swap, while lp still holds the data its derived state was built from.
  lp_invalidate(env, lp, LPCHG_COPY, env_counter(env));
  // Only the model changes hands; the source's fresh derived state is freed
  // with it, lp keeps its own annotations, attachments and links.
  std::swap(lp->data, src->data);
  std::swap(lp->mip, src->mip);
  std::swap(lp->qp, src->qp);
  std::swap(lp->qconstrs, src->qconstrs);
  std::swap(lp->quad_data, src->quad_data);
  std::swap(lp->start, src->start);
  std::swap(lp->probtype, src->probtype);
  // The old status described the model that has just left, so it is cleared.
  lp->solnstat = 0;
  // After the swaps the source holds lp's former model, and freeing the source disposes of it.
  lp_free_problem(env, src_p);
  return 0;
}

// ---------------------------------------------------------------------------
// Cloning

vrnlp *lp_clone_core(Environment *env, vrnlp *s, int *status) {
  int st = 0;
  ProblemData *d = s->data;
  vrnlp *c = lp_create_problem(env, &st, d->name);
  if (!c) {
    if (status) *status = st ? st : VRNERR_NO_MEMORY;
    return nullptr;
  }
  LpParams *p = env->lp_params;
  int32_t r46 = p->row_growth_reserve, r47 = p->col_growth_reserve;
  int64_t r48 = p->nz_growth_reserve;
  // With reserves of 0 the copy gets arrays of exactly the size it needs. The parameters belong to
  // the shared environment, so they are restored directly after the copy, before its status is
  // examined.
  p->row_growth_reserve = 0;
  p->col_growth_reserve = 0;
  p->nz_growth_reserve = 0;
  st = lp_copy_lp_from_problem(env, c, s, true);
  p->row_growth_reserve = r46;
  p->col_growth_reserve = r47;
  p->nz_growth_reserve = r48;
  if (!st) {
    // The copy resets the objective offset to 0, so it can only be set afterwards.
    std::memcpy(&c->data->objoffset, &d->objoffset, sizeof(double));
    if (d->objname) st = lp_copy_objname(env, c, d->objname);
  }
  if (!st) st = lp_mip_data_upkeep.copy_mip_model ? lp_mip_data_upkeep.copy_mip_model(env, c, s) : 0;
  // Taken from the source last, because the copy steps above set a type of their own.
  if (!st) c->probtype = s->probtype;
  if (!st && d->row_marks) {
    c->data->col_marks = mem_alloc_n<int32_t>(env, d->ncols_ext);
    c->data->row_marks = mem_alloc_n<int32_t>(env, d->nrows);
    if (!c->data->col_marks || !c->data->row_marks) st = VRNERR_NO_MEMORY;
    else {
      if (d->col_marks) std::memcpy(c->data->col_marks, d->col_marks, static_cast<size_t>(d->ncols_ext) * 4);
      std::memcpy(c->data->row_marks, d->row_marks, static_cast<size_t>(d->nrows) * 4);
    }
  }
  if (st) {
    lp_free_problem(env, &c);
    if (status) *status = st;
    return nullptr;
  }
  if (status) *status = 0;
  return c;
}

namespace {

// One problem and its quadratic objective; the auxiliary problems are the caller's.
vrnlp *clone_one(Environment *env, vrnlp *s, int *status) {
  // The clone receives the source's numbers as they stand, scaled or not, and then the matching
  // factors, so it ends up in the same scaling state. Any failure frees the partial clone and
  // returns null.
  int st = 0;
  vrnlp *c = lp_clone_core(env, s, &st);
  if (c && !st) st = lp_copy_scale_factors(env, c, s);
  if (c && !st && s->qp)
    st = lp_quadratic_upkeep.copy_quadratic_objective ? lp_quadratic_upkeep.copy_quadratic_objective(env, s, c) : 0;
  if (c && !st && s->qconstrs && lp_quadratic_upkeep.copy_qconstrs) st = lp_quadratic_upkeep.copy_qconstrs(env, c, s, 1);
  if (c && st) lp_free_problem(env, &c);
  *status = c ? 0 : (st ? st : VRNERR_NO_MEMORY);
  return c;
}

}  // namespace

int lp_copy_scale_factors(Environment *env, vrnlp *c, const vrnlp *s) {
  const ProblemData *sd = s->data;
  ProblemData *cd = c->data;
  cd->scalemode = sd->scalemode;
  // Without factors only the mode is carried over, which preserves a verdict of -2 and spares the
  // clone a new scan.
  if (!sd->rowscale || !sd->colscale) return 0;
  // The clone may have fewer column slots than the source has columns when range columns are
  // counted, so the larger number decides the length. Entries beyond the source's count become 1.
  const int rows = std::max(cd->rowspace, sd->nrows), cols = std::max(cd->colspace, sd->ncols_ext);
  cd->rowscale = mem_alloc_n<double>(env, rows);
  cd->colscale = mem_alloc_n<double>(env, cols);
  if (!cd->rowscale || !cd->colscale) return VRNERR_NO_MEMORY;
  for (int i = 0; i < rows; ++i) cd->rowscale[i] = i < sd->nrows ? sd->rowscale[i] : 1.0;
  for (int j = 0; j < cols; ++j) cd->colscale[j] = j < sd->ncols_ext ? sd->colscale[j] : 1.0;
  // Only the pointers are set. The clone's data were copied in scaled form, and applying the
  // factors would scale them a second time.
  if (lp_is_scaled(s)) {
    cd->rowscale_applied = cd->rowscale;
    cd->colscale_applied = cd->colscale;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(sd->nrows) + static_cast<uint64_t>(sd->ncols_ext));
  return 0;
}

// Clones a problem with its two auxiliary problems and its mixed-integer quadratic data. Each step
// runs only while c is non-null, and a failing step frees the clone built so far. The scaling
// state is kept, in contrast to lp_clone_prob.
vrnlp *lp_clone_problem(Environment *env, vrnlp *s, int *status) {
  int st = 0;
  vrnlp *c = lp_is_valid(s) ? clone_one(env, s, &st) : nullptr;
  if (!lp_is_valid(s)) st = VRNERR_NO_PROBLEM;
  if (c && s->node_qcp && !(c->node_qcp = clone_one(env, s->node_qcp, &st))) lp_free_problem(env, &c);
  if (c && s->indef_qp && !(c->indef_qp = clone_one(env, s->indef_qp, &st))) lp_free_problem(env, &c);
  if (c && (st = qc_copy_mip_quad_data(env, c, s))) lp_free_problem(env, &c);
  if (status) *status = c ? 0 : st;
  return c;
}

// Makes the copy that is handed to the user: pending changes are settled first, the data are
// returned to user units, the MIP starts come along, and the node types are turned into their
// plain counterparts.
vrnlp *lp_clone_prob(Environment *env, vrnlp *s, int *status) {
  int st = env_check(env, s);
  vrnlp *r = s;
  if (!st && !lp_resolve_fixed(s, &r)) st = VRNERR_NO_PROBLEM;
  if (!st) st = lp_prepare_query(env, r);
  if (st) {
    if (status) *status = st;
    return nullptr;
  }
  vrnlp *c = lp_clone_core(env, r, &st);
  // The user's copy carries the MIP starts.
  if (c && (st = lp_mip_data_upkeep.copy_mip_starts ? lp_mip_data_upkeep.copy_mip_starts(env, c, r) : 0))
    lp_free_problem(env, &c);
  if (!c) {
    if (status) *status = st;
    return nullptr;
  }
  if (lp_is_scaled(r)) {
    // The clone borrows the source's factor arrays just long enough to unscale its own numbers.
    // They are detached below before anything can free the clone, as that would release arrays the
    // source still uses, so no return may be placed in between.
    ProblemData *cd = c->data, *sd = r->data;
    cd->rowscale = sd->rowscale;
    cd->colscale = sd->colscale;
    cd->rowscale_applied = sd->rowscale_applied;
    cd->colscale_applied = sd->colscale_applied;
    cd->scalemode = sd->scalemode;
    if (lp_is_valid(c) && lp_is_scaled(c)) {
      lp_invalidate(env, c, LPCHG_SCALING, env_counter(env));
      lp_unscale_lp_data(c, env_counter(env));
      lp_unscale_start(c, env_counter(env));
    }
    cd->rowscale = cd->colscale = cd->rowscale_applied = cd->colscale_applied = nullptr;
    cd->scalemode = -1;
  }
  // The user's copy carries the quadratic objective, in user units.
  if (r->qp &&
      (st = lp_quadratic_upkeep.copy_quadratic_objective ? lp_quadratic_upkeep.copy_quadratic_objective(env, r, c) : 0)) {
    lp_free_problem(env, &c);
    if (status) *status = st;
    return nullptr;
  }
  // And the quadratic constraints with their disaggregation record.
  if (r->qconstrs && lp_quadratic_upkeep.copy_qconstrs && (st = lp_quadratic_upkeep.copy_qconstrs(env, c, r, 1))) {
    lp_free_problem(env, &c);
    if (status) *status = st;
    return nullptr;
  }
  if (c->probtype == LP_PROB_NODELP) c->probtype = LP_PROB_LP;
  else if (c->probtype == LP_PROB_NODEQP) c->probtype = LP_PROB_QP;
  else if (c->probtype == LP_PROB_NODEQCP) c->probtype = LP_PROB_QCP;
  if (status) *status = 0;
  return c;
}

// ---------------------------------------------------------------------------
// Coefficient clean-up

void lp_drop_small_entries(int *count, double *values, int *indices, WorkCounter *wc, double eps) {
  // Compacts the two parallel lists in place and keeps their order. With eps = 1e-5, the values
  // {2, 1e-7, -3} become {2, -3}, and a magnitude equal to eps stays. A NaN fails the comparison
  // and is dropped.
  if (eps <= 0) return;
  int k = 0;
  for (int p = 0; p < *count; ++p) {
    if (!(std::fabs(values[p]) >= eps)) continue;
    values[k] = values[p];
    indices[k++] = indices[p];
  }
  clk_charge(wc, 2u * static_cast<uint64_t>(*count));
  *count = k;
}

// For dense arrays, where positions have meaning, small values are set to 0 instead of being
// removed. A null array is accepted, which the caller needs for absent ranges. Unlike in the list
// version, a NaN stays.
void lp_zero_small_values(int count, double *a, WorkCounter *wc, double eps) {
  if (!a) return;
  for (int k = 0; k < count; ++k)
    if (std::fabs(a[k]) < eps) a[k] = 0.0;
  clk_charge(wc, static_cast<uint64_t>(count));
}

int lp_cleanup_coefficients(Environment *env, vrnlp *lp, double eps) {
  // A threshold that is not a number compares false with everything and would
  // remove every coefficient.
  if (eps != eps) return VRNERR_BAD_ARGUMENT;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (eps <= 0) return 0;
  WorkCounter *wc = env_counter(env);
  // Both kinds of change are announced before the first value is altered, since an entry of any
  // column, basic or not, may vanish.
  lp_invalidate(env, lp, LPCHG_COEF, wc);
  lp_invalidate(env, lp, LPCHG_NONBASIC_COEF, wc);
  ProblemData *d = lp->data;
  for (int j = 0; j < d->ncols; ++j) {
    int c = d->matcnt[j];
    // Columns shrink at their own begin and leave gaps behind, so other columns do not move and
    // only the count and end need updating.
    lp_drop_small_entries(&c, d->matval + d->matbeg[j], d->matind + d->matbeg[j], wc, eps);
    d->matcnt[j] = c;
    if (d->matend) d->matend[j] = d->matbeg[j] + c;
  }
  lp_zero_small_values(d->ncols, d->obj, wc, eps);
  // Bounds are cleaned like the costs, so an upper bound of 1e-12 with eps = 1e-9 becomes exactly
  // 0.
  lp_zero_small_values(d->ncols, d->ub, wc, eps);
  lp_zero_small_values(d->ncols, d->lb, wc, eps);
  lp_zero_small_values(d->nrows, d->rhs, wc, eps);
  lp_zero_small_values(d->nrows, d->rngval, wc, eps);
  return 0;
}

// ---------------------------------------------------------------------------
// Views of the column-wise matrix and the slack table

void util_get_matrix_column(const vrnlp *lp, int j, PackedVector *out) {
  const ProblemData *d = lp->data;
  // The result is a view and not a copy: it points into the problem's arrays and goes stale when
  // they move or the slack table is rebuilt. Structural and range columns come from the matrix,
  // higher indices from the slack table: with ncols_ext 5, column 6 is entry 1 of that table.
  // matend and the slack index must be current.
  if (j < d->ncols_ext) {
    int64_t beg = d->matbeg[j];
    out->count = static_cast<int>(d->matend[j] - beg);
    out->indices = d->matind + beg;
    out->values = d->matval + beg;
  } else {
    int k = j - d->ncols_ext;
    out->count = 1;
    out->indices = d->slackrow + k;
    out->values = d->slackcoef + k;
  }
}

// Computes out = -A * in for a sparse vector, slack columns included. row_slot must be all zero on
// entry and is left so. out needs room for each distinct row that is touched, and a row whose
// terms cancel stays in the list with the value 0.
void util_neg_matrix_times_packed(const vrnlp *lp, PackedVector *out, const PackedVector *in,
                                  int *row_slot, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  int64_t visited = 0;
  out->count = 0;
  for (int e = 0; e < in->count; ++e) {
    int j = in->indices[e];
    double x = in->values[e];
    PackedVector col;
    util_get_matrix_column(lp, j, &col);
    if (j < d->ncols_ext) visited += col.count;
    for (int t = 0; t < col.count; ++t) {
      int row = col.indices[t];
      // A slot holds the position in out plus one, so 0 can mean "row not seen". When row 7 is met
      // first it becomes position 0 with slot 1, and its next entry is added to values[0].
      int m = row_slot[row];
      if (m != 0) {
        out->values[m - 1] -= x * col.values[t];
      } else {
        out->indices[out->count] = row;
        out->values[out->count] = -x * col.values[t];
        out->count += 1;
        row_slot[row] = out->count;
      }
    }
  }
  // Only the slots that were used are cleared, so the cost follows the size of the result and not
  // the number of rows.
  for (int k = 0; k < out->count; ++k) row_slot[out->indices[k]] = 0;
  clk_charge(counter, static_cast<uint64_t>(4 * visited + 4 * static_cast<int64_t>(in->count) +
                                            2 * static_cast<int64_t>(out->count)));
}

// ---------------------------------------------------------------------------
// Annotation upkeep

void lp_annotations_delete_range(vrnlp *lp, int kind, int begin, int end) {
  // Annotation values are held per row or column index, so they have to follow each deletion.
  // Integer and floating-point values sit in separate stores, and both must get the same call to
  // stay in step. Without an installed service nothing happens.
  if (!lp_annotation_upkeep.delete_values) return;
  lp_annotation_upkeep.delete_values(lp->long_annotations, kind, begin, end);
  lp_annotation_upkeep.delete_values(lp->dbl_annotations, kind, begin, end);
}

void lp_annotations_compact(vrnlp *lp, int kind, const int *new_index) {
  if (!lp_annotation_upkeep.compact_values) return;
  lp_annotation_upkeep.compact_values(lp->long_annotations, kind, new_index);
  lp_annotation_upkeep.compact_values(lp->dbl_annotations, kind, new_index);
}

void lp_annotations_free(Environment *env, vrnlp *lp) {
  if (!lp_annotation_upkeep.free_store) return;
  lp_annotation_upkeep.free_store(env, &lp->long_annotations);
  lp_annotation_upkeep.free_store(env, &lp->dbl_annotations);
}
