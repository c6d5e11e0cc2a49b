// records: creation, copies, freeing and accessors of the Benders records.
// Every block comes from the environment's allocator; every free nulls the
// pointer it is given and accepts a null one.
#include <cstring>

#include "benders/benders.h"
#include "mip/mip.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

template <class T>
void drop(Environment *env, T **p) {
  // The allocator receives the address of the pointer, so the field is null afterwards and a
  // second drop does nothing.
  if (*p) mem_free(env->allocator, static_cast<void *>(p));
}

// The problem slot's release, installed for the invalidation table and the
// problem's destruction.
void free_problem_record(Environment *env, vrnlp *lp) {
  if (lp && lp->benders) bd_free_benders_data(env, &lp->benders);
}

// The partition presolve keeps apart: a decomposed problem's (not a
// master's), when it has one.
const int *presolve_partition(const vrnlp *lp, int *count) {
  BendersData *r = nullptr;
  // The first test also fills r, and the order matters: r is only dereferenced once a record is
  // known to exist. For a master the answer is null with count 0.
  if (!bd_has_decomposition_data(lp, &r) || !r->partition) {
    *count = 0;
    return nullptr;
  }
  *count = lp->data->ncols;
  return r->partition;
}

// Static initialisation fills the release and presolve tables, so that those areas can free, read
// and crush Benders records through pointers.
[[maybe_unused]] const bool kBendersReleaseInstalled = [] {
  lp_release_services.free_benders = free_problem_record;
  pre_benders_services.partition = presolve_partition;
  pre_benders_services.crush = bd_crush_benders_data;
  return true;
}();

}  // namespace

// The record starts zeroed, so it owns nothing and is not a master. A count of -1 means no
// partition has been read yet, as distinct from the 0 that bd_read_partition sets while it works.
int bd_new_benders_data(Environment *env, BendersData **out) {
  *out = static_cast<BendersData *>(mem_calloc(env->allocator, 1, sizeof(BendersData)));
  if (!*out) return VRNERR_NO_MEMORY;
  (*out)->subproblemCount = -1;
  return 0;
}

// An etaColumn of -1 marks a subproblem without a cost estimate in the master;
// bd_solve_one_subproblem then treats it as a pure feasibility problem. The set that holds the
// subproblem fills in its index.
int bd_new_subproblem(Environment *env, BendersSubproblem **out) {
  auto *s = static_cast<BendersSubproblem *>(mem_calloc(env->allocator, 1, sizeof(BendersSubproblem)));
  *out = nullptr;
  if (!s) return VRNERR_NO_MEMORY;
  s->index = -1;
  s->structCount = -1;
  s->etaColumn = -1;
  s->etaBounded = 1;
  s->etaScale = 1.0;
  int st = 0;
  s->lp = lp_create_problem(env, &st, "");
  if (!s->lp) {
    mem_free(env->allocator, &s);
    return st ? st : VRNERR_NO_MEMORY;
  }
  *out = s;
  return 0;
}

int bd_new_subproblem_set(Environment *env, int n, BendersSubproblemSet **out) {
  auto *set = static_cast<BendersSubproblemSet *>(mem_calloc(env->allocator, 1, sizeof(BendersSubproblemSet)));
  *out = nullptr;
  if (!set) return VRNERR_NO_MEMORY;
  set->bestObjective = 1e75;
  if (n > 0) {
    set->subproblems = static_cast<BendersSubproblem **>(mem_calloc(env->allocator, n, sizeof(BendersSubproblem *)));
    if (!set->subproblems) {
      mem_free(env->allocator, &set);
      return VRNERR_NO_MEMORY;
    }
    for (int i = 0; i < n; ++i) {
      int st = bd_new_subproblem(env, &set->subproblems[i]);
      if (st) {
        // count must be the number of finished subproblems before the set is freed. When creation
        // fails at i = 2 of 5, subproblems 0 and 1 are released and the null slots are not
        // visited.
        set->count = i;
        bd_free_subproblem_set(env, &set);
        return st;
      }
      set->subproblems[i]->index = i;
    }
  }
  set->count = n;
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n > 0 ? n : 0));
  *out = set;
  return 0;
}

// A shallow copy: partition, interior point, master and subproblems stay shared with the source.
// Clearing the low four ownership bits makes the copy free only itself, so 0x1F becomes 0x10. The
// shared blocks must outlive the copy's use of them.
int bd_copy_benders_data(Environment *env, BendersData **out, const BendersData *from) {
  *out = static_cast<BendersData *>(mem_alloc(env->allocator, sizeof(BendersData)));
  if (!*out) return VRNERR_NO_MEMORY;
  **out = *from;
  (*out)->ownership = static_cast<unsigned char>(from->ownership & 0xF0u);
  return 0;
}

void bd_free_subproblem(Environment *env, BendersSubproblem **item_p) {
  if (!item_p || !*item_p) return;
  BendersSubproblem *s = *item_p;
  drop(env, &s->origColumn);
  drop(env, &s->copyMaster);
  drop(env, &s->copyValue);
  drop(env, &s->lowerLinkHead);
  drop(env, &s->upperLinkHead);
  drop(env, &s->lowerLinkUsed);
  drop(env, &s->upperLinkUsed);
  drop(env, &s->linkColumn);
  drop(env, &s->linkCoef);
  drop(env, &s->linkNext);
  drop(env, &s->ownLower);
  drop(env, &s->ownUpper);
  drop(env, &s->rowRhs);
  drop(env, &s->boundIndex);
  drop(env, &s->boundChar);
  drop(env, &s->boundValue);
  drop(env, &s->indexList);
  drop(env, &s->fixChars);
  drop(env, &s->ownObjective);
  drop(env, &s->phaseObjective);
  drop(env, &s->cutIndex);
  drop(env, &s->cutValue);
  drop(env, &s->rowDual);
  drop(env, &s->colValue);
  if (s->lp) lp_free_problem(env, &s->lp);
  mem_free(env->allocator, item_p);
}

void bd_free_subproblem_set(Environment *env, BendersSubproblemSet **set_p) {
  if (!set_p || !*set_p) return;
  BendersSubproblemSet *set = *set_p;
  if (set->subproblems) {
    // Null entries are accepted, because bd_free_subproblem returns at once for them.
    for (int i = 0; i < set->count; ++i) bd_free_subproblem(env, &set->subproblems[i]);
    mem_free(env->allocator, &set->subproblems);
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(set->count > 0 ? set->count : 0));
  drop(env, &set->core);
  drop(env, &set->masterObjective);
  drop(env, &set->full);
  drop(env, &set->masterPoint);
  drop(env, &set->separation);
  drop(env, &set->previous);
  drop(env, &set->masterLower);
  drop(env, &set->masterUpper);
  drop(env, &set->masterX);
  drop(env, &set->bestFull);
  // The master pointer is cleared and not freed here; the master is released by bd_free_master
  // under its own ownership bit.
  set->master = nullptr;
  set->masterColumns = 0;
  set->objectiveOffset = 0.0;
  set->bestObjective = 1e75;
  mem_free(env->allocator, set_p);
}

void bd_free_master(Environment *env, BendersMaster **master_p) {
  if (!master_p || !*master_p) return;
  BendersMaster *m = *master_p;
  drop(env, &m->partition);
  drop(env, &m->position);
  drop(env, &m->masterFull);
  drop(env, &m->startPoint);
  if (m->masterLp) {
    // The master's own record is an unowned copy: it frees only itself.
    if (m->masterLp->benders) bd_free_benders_data(env, &m->masterLp->benders);
    lp_free_problem(env, &m->masterLp);
  }
  // A mutex may only be destroyed after it was initialised, hence the flag.
  if (m->offerLockReady) pthread_mutex_destroy(&m->offerLock);
  mem_free(env->allocator, master_p);
}

// The ownership bits decide what goes with the record: 1 the partition, 2 the interior point, 4
// the master, 8 the subproblem set. A block whose bit is clear belongs to another record and is
// left alone, which keeps shared copies from freeing it twice.
void bd_free_benders_data(Environment *env, BendersData **record_p) {
  if (!record_p || !*record_p) return;
  BendersData *r = *record_p;
  if (r->ownership & 1u) drop(env, &r->partition);
  if (r->ownership & 2u) drop(env, &r->interiorPoint);
  if (r->ownership & 8u) bd_free_subproblem_set(env, &r->subproblems);
  if (r->ownership & 4u) bd_free_master(env, &r->master);
  mem_free(env->allocator, record_p);
}

// The record is handed out even when the answer is false, for instance for a master problem, so
// the caller must go by the return value and not by a non-null record.
bool bd_has_decomposition_data(const vrnlp *lp, BendersData **record) {
  BendersData *r = lp ? lp->benders : nullptr;
  if (record) *record = r;
  return r && r->masterFlag == 0;
}

int bd_is_master_problem(const vrnlp *lp) { return lp && lp->benders && lp->benders->masterFlag != 0; }

bool bd_decomposition_ready(const vrnlp *lp) {
  const BendersData *r = lp ? lp->benders : nullptr;
  // 12 is bits 4 and 8 together: the record must own both the master and the subproblem set. A
  // shared copy has these bits cleared and is therefore not ready.
  return r && r->masterFlag == 0 && (r->ownership & 12u) == 12u;
}

BendersSubproblemSet *bd_get_subproblem_set(const BendersData *record) {
  return record ? record->subproblems : nullptr;
}

// Builds the Benders record of a presolved problem. No source record gives a null result with
// status 0. For a decomposed problem only the state, the count and the mapped partition are
// carried over; the master and subproblems are not.
int bd_crush_benders_data(Environment *env, const vrnlp *lp, const int *colMap, int presolvedColumns,
                          BendersData **out) {
  *out = nullptr;
  const BendersData *from = lp ? lp->benders : nullptr;
  if (!from) return 0;
  const int n = lp->data->ncols;
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n > 0 ? n : 0));
  if (from->masterFlag) {
    // A master's presolved problem is a master too (sharing the master and
    // subproblems of the record), with no partition of its own.
    int st = bd_copy_benders_data(env, out, from);
    if (st) return st;
    (*out)->partition = nullptr;
    (*out)->subproblemCount = -1;
    return 0;
  }
  int st = bd_new_benders_data(env, out);
  if (st) return st;
  BendersData *r = *out;
  r->state = from->state;
  r->subproblemCount = from->subproblemCount;
  if (from->partition && colMap) {
    // Zeroed memory puts a presolved column that no original column maps to into the master. At
    // least one entry is allocated, so a presolved problem without columns does not look like an
    // allocation failure.
    r->partition = static_cast<int *>(mem_calloc(env->allocator, presolvedColumns > 0 ? presolvedColumns : 1,
                                                 sizeof(int)));
    if (!r->partition) {
      bd_free_benders_data(env, out);
      return VRNERR_NO_MEMORY;
    }
    r->ownership |= 1;
    for (int j = 0; j < n; ++j) {
      const int p = colMap[j];
      // Removed columns have a map entry outside the range and are skipped. With colMap 0,-1,1 and
      // partition 0,1,2 the result is 0,2. If two columns map to one place, the later one decides.
      if (p >= 0 && p < presolvedColumns) r->partition[p] = from->partition[j];
    }
  }
  return 0;
}

void bd_add_master_statistics(const vrnlp *lp, MipObject *mip) {
  const BendersData *r = lp ? lp->benders : nullptr;
  const vrnlp *problem = r && r->master ? r->master->problem : nullptr;
  // The test problem == lp keeps a problem from adding its own counters to themselves.
  if (!mip || !problem || problem == lp || !problem->mip || !problem->mip->mip_object) return;
  const MipObject *from = problem->mip->mip_object;
  // The simplex iterations of the root loop and of the other solves counted
  // outside the node LPs, and the root bound the loop proved.
  for (int i = 3; i < 7; ++i) mip->counters[i] += from->counters[i];
  // The bound is only ever raised, never replaced by a smaller one.
  if (from->root_objective > mip->root_objective) mip->root_objective = from->root_objective;
}
