// common: services every heuristic shares (see common.h).
#include "mip/heur/common.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "mip/pools/cut_pool.h"
#include "mip/node/lazy.h"
#include "mip/cuts/sep_tighten.h"
#include "mip/node/callback_invoke.h"
#include "mip/records/best_bound.h"
#include "mip/node/feasibility.h"
#include "mip/records/incumbent.h"
#include "mip/tree/node.h"
#include "mip/tree/node_log_entry.h"
#include "mip/structure/lp_bounds.h"
#include "mip/node/fractional.h"
#include "mip/node/solve.h"
#include "mip/records/object.h"
#include "mip/records/run_record.h"
#include "mip/records/search_record.h"
#include "mip/records/sos_pseudocosts.h"
#include "mip/records/warm_start.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"
#include "mip/node/offer.h"

namespace {

// The test hook: one process-wide pointer pair, read on every accepted offer.
std::atomic<HeurOfferHook> g_offer_hook{nullptr};
std::atomic<void *> g_offer_hook_data{nullptr};
// Thread-local, so workers that offer points at the same time each report under their own source.
// HeurSourceScope sets it and puts the former value back.
thread_local int t_source = 0;
std::atomic<int> g_test_filter{0};
std::atomic<int> g_test_filter_first{0};
// A negative value leaves the real stopwatch in use. A value of zero or more replaces it in
// heur_schedule_elapsed, even when there is no search record.
std::atomic<double> g_test_elapsed{-1.0};
std::atomic<int64_t> g_snapshots{0};
std::atomic<int> g_restore_check{0};
std::atomic<int64_t> g_restore_failures{0};
// Top of this thread's stack of packs, linked through outer. The packs live in their callers'
// storage, so they must be released innermost first: a release only pops the stack when its own
// pack is on top.
thread_local HeurNodePack *t_pack = nullptr;

MipSearchRecord *search_of(MipHolder *holder) { return holder ? holder->search : nullptr; }

// The scale factors the LP's stored data carry (1 where it is not scaled).
double col_scale(const vrnlp *lp, int j) {
  return lp_is_scaled(lp) && lp->data->colscale_applied ? lp->data->colscale_applied[j] : 1.0;
}
double row_scale(const vrnlp *lp, int i) {
  return lp_is_scaled(lp) && lp->data->rowscale_applied ? lp->data->rowscale_applied[i] : 1.0;
}

// Whether the LP's scale factors are those the pack saw.
bool same_scaling(const HeurNodePack *p) {
  // The factors are compared exactly, without a tolerance, because the answer decides whether
  // packed values can be copied back bit for bit. A single changed factor sends all nonzero finite
  // bounds and right-hand sides through the rescaling.
  const vrnlp *lp = p->node_lp;
  for (int j = 0; j < p->ncols; ++j)
    if (col_scale(lp, j) != p->cscale[j]) return false;
  for (int i = 0; i < p->nrows; ++i)
    if (row_scale(lp, i) != p->rscale[i]) return false;
  return true;
}

// The packed stored value of a bound (or a right-hand side) in the LP's
// current scaling: the packed value itself when the scaling is unchanged,
// else the packed value unscaled with the old factor and scaled with the new.
double packed_bound(const HeurNodePack *p, bool same, int j, double b) {
  // A stored bound is the unscaled bound times the column factor. With an old factor 2 and a new
  // factor 4, a packed 6 stands for 3 and goes back as 12. Bounds whose unscaled size is 1e20 or
  // more count as infinite and keep their value, since rescaling one could carry it below that
  // threshold and make it look finite.
  if (same || b == 0 || std::fabs(b) >= 1e20 * p->cscale[j]) return b;
  return b / p->cscale[j] * col_scale(p->node_lp, j);
}
double packed_rhs(const HeurNodePack *p, bool same, int i, double b) {
  // Row factors work the other way round from column factors: the stored right-hand side is the
  // unscaled one divided by the factor. With an old factor 2 and a new factor 4, a packed 6 stands
  // for 12 and goes back as 3.
  if (same || b == 0) return b;
  return b * p->rscale[i] / row_scale(p->node_lp, i);
}



// Lifts the work and time deadlines of every run-limit frame of env for its
// lifetime: a restore of the node LP is never cut short, not by the
// heuristic's budget nor by a limit of the run that the heuristic reached.
class DeadlinesLifted {
 public:
  explicit DeadlinesLifted(Environment *env) {
    // Walks from the innermost frame outwards, because an enclosing frame's deadline would stop
    // the restore just as well as the heuristic's own. At most 64 frames are lifted. The
    // destructor writes through the saved frame pointers, so these frames must outlive this
    // object.
    for (LimitFrame *f = env->limit_frame; f && count_ < kFrames; f = f->enclosing) {
      frames_[count_] = f;
      work_[count_] = f->work_deadline;
      time_[count_++] = f->time_deadline;
      f->work_deadline = ~0ULL;
      f->time_deadline = 1e75;
    }
  }
  ~DeadlinesLifted() {
    for (int k = 0; k < count_; ++k) {
      frames_[k]->work_deadline = work_[k];
      frames_[k]->time_deadline = time_[k];
    }
  }
  DeadlinesLifted(const DeadlinesLifted &) = delete;
  DeadlinesLifted &operator=(const DeadlinesLifted &) = delete;

 private:
  static constexpr int kFrames = 64;
  LimitFrame *frames_[kFrames];
  uint64_t work_[kFrames];
  double time_[kFrames];
  int count_ = 0;
};

// Reports an accepted point of `problem` (objective z in minimisation form) to
// the hook, in the user's columns and the user's objective sense.
void report_offer(Environment *env, vrnlp *problem, MipCallbackData *data, const double *x, double z) {
  // The hook is loaded once, so the pointer tested for null is the one that is called even if
  // another thread clears the hook in between.
  HeurOfferHook hook = g_offer_hook.load();
  if (!hook || !x || !problem) return;
  vrnlp *original = data ? data->original : nullptr;
  // The point belongs to a presolved problem here, so it is mapped back to the original's columns
  // first. When memory runs out or the mapping fails, the report is dropped without a status: the
  // hook never changes the outcome of the heuristic.
  if (original && original != problem && lp_has_presolve_data(original)) {
    const int n = original->data->ncols;
    const double sense = original->data->objsen < 0 ? -1.0 : 1.0;
    double *xo = mem_alloc_n<double>(env, std::max(n, 1));
    if (!xo) return;
    if (post_uncrush_x(env, original, xo, x, n) == 0)
      hook(g_offer_hook_data.load(), original, t_source, xo, n, sense * z, clk_ticks_from_units(env_counter(env)->count));
    mem_free(env->allocator, &xo);
    return;
  }
  // Multiplying by the sense undoes the minimisation form: a maximisation point held as z = -12 is
  // reported as 12.
  const double sense = problem->data->objsen < 0 ? -1.0 : 1.0;
  hook(g_offer_hook_data.load(), problem, t_source, x, problem->data->ncols, sense * z,
       clk_ticks_from_units(env_counter(env)->count));
}

}  // namespace

void heur_set_offer_hook(HeurOfferHook hook, void *data) {
  // The data go in before the hook, and report_offer reads them in the opposite order. A thread
  // that sees a newly installed hook therefore also sees its data.
  g_offer_hook_data.store(data);
  g_offer_hook.store(hook);
}

int heur_current_source() { return t_source; }

void heur_report_accepted(Environment *env, vrnlp *problem, MipCallbackData *data, const double *x, double z) {
  report_offer(env, problem, data, x, z);
}

void heur_set_test_filter(int id, int first_id) {
  g_test_filter.store(id);
  g_test_filter_first.store(first_id);
}
int heur_test_filter() { return g_test_filter.load(); }
int heur_test_filter_first() { return g_test_filter_first.load(); }
void heur_set_restore_check(int on) {
  // Switching the check on or off also clears the failure count, so a test has to read
  // heur_restore_failures before it switches the check off.
  g_restore_check.store(on);
  g_restore_failures.store(0);
}
int64_t heur_restore_failures() { return g_restore_failures.load(); }
int64_t heur_node_pack_snapshots() { return g_snapshots.load(); }
void heur_set_test_elapsed(double seconds) { g_test_elapsed.store(seconds); }
double heur_schedule_elapsed(Environment *env, const MipSearchRecord *search) {
  const double t = g_test_elapsed.load();
  if (t >= 0) return t;
  return search ? clk_stopwatch_seconds(env, &search->clock) : 0.0;
}

// The former source is kept in the scope itself, so scopes nest: a heuristic that calls another
// one reports under its own source again once the inner scope ends.
HeurSourceScope::HeurSourceScope(int source) : saved_(t_source) { t_source = source; }
HeurSourceScope::~HeurSourceScope() { t_source = saved_; }

// ---------------------------------------------------------------------------
// Temporary parameter values

HeurParamScope::HeurParamScope(Environment *env, int number, int32_t value)
    : env_(env), number_(number), kind_(0), int_(0), long_(0), double_(0), status_(0) {
  // The type of the value argument picks the constructor, and so the kind of parameter that is
  // read and set. kind_ stays 0 unless both the read and the set worked, which keeps the
  // destructor from writing back a value that was never read or never replaced.
  if ((status_ = prm_get_int(env, number, &int_))) return;
  if (!(status_ = prm_set_int(env, number, value))) kind_ = 1;
}

HeurParamScope::HeurParamScope(Environment *env, int number, int64_t value)
    : env_(env), number_(number), kind_(0), int_(0), long_(0), double_(0), status_(0) {
  if ((status_ = prm_get_long(env, number, &long_))) return;
  if (!(status_ = prm_set_long(env, number, value))) kind_ = 2;
}

HeurParamScope::HeurParamScope(Environment *env, int number, double value)
    : env_(env), number_(number), kind_(0), int_(0), long_(0), double_(0), status_(0) {
  if ((status_ = prm_get_double(env, number, &double_))) return;
  if (!(status_ = prm_set_double(env, number, value))) kind_ = 3;
}

HeurParamScope::~HeurParamScope() {
  // The write-back goes through the setter of the same type as the saved value. Its status is
  // dropped, as a destructor cannot return one.
  if (kind_ == 1) prm_set_int(env_, number_, int_);
  else if (kind_ == 2) prm_set_long(env_, number_, long_);
  else if (kind_ == 3) prm_set_double(env_, number_, double_);
}

// ---------------------------------------------------------------------------
// The node-LP pack

int heur_pack_node_lp(Environment *env, vrnlp *node_lp, MipSearchRecord *search, HeurNodePack *pack) {
  // Clearing the pack first makes each early exit well defined: packed stays 0, so releasing a
  // pack that was never filled does nothing, and the optional parts (basis, norms) read as absent
  // until they are taken.
  std::memset(pack, 0, sizeof *pack);
  pack->outer = t_pack;
  pack->node_lp = node_lp;
  pack->search = search;
  // Searches the whole chain and not just its top, since packs of other LPs may lie in between. An
  // inner pack of an LP that is already held copies nothing and keeps owner at 0, so its release
  // only unlinks it, and the LP goes back to the outermost state when the owner is released.
  for (HeurNodePack *p = t_pack; p; p = p->outer)
    if (p->node_lp == node_lp && p->owner) {
      // An outer pack of the same LP holds the state to go back to.
      pack->packed = 1;
      t_pack = pack;
      return 0;
    }
  const ProblemData *d = node_lp->data;
  const int n = d->ncols, m = d->nrows;
  pack->ncols = n;
  pack->nrows = m;
  // Lengths are raised to at least one so that an LP without rows or columns still gets real
  // arrays, and a null pointer can be read as out of memory.
  pack->lb = mem_alloc_n<double>(env, std::max(n, 1));
  pack->ub = mem_alloc_n<double>(env, std::max(n, 1));
  pack->x = mem_alloc_n<double>(env, std::max(n, 1));
  pack->rhs = mem_alloc_n<double>(env, std::max(m, 1));
  pack->cscale = mem_alloc_n<double>(env, std::max(n, 1));
  pack->rscale = mem_alloc_n<double>(env, std::max(m, 1));
  if (!pack->lb || !pack->ub || !pack->x || !pack->rhs || !pack->cscale || !pack->rscale) {
    mem_free(env->allocator, &pack->lb);
    mem_free(env->allocator, &pack->ub);
    mem_free(env->allocator, &pack->x);
    mem_free(env->allocator, &pack->rhs);
    mem_free(env->allocator, &pack->cscale);
    mem_free(env->allocator, &pack->rscale);
    return VRNERR_NO_MEMORY;
  }
  // The stored data are in the LP's scaling, which a solve may change: the
  // factors go with them.
  for (int j = 0; j < n; ++j) pack->cscale[j] = col_scale(node_lp, j);
  for (int i = 0; i < m; ++i) pack->rscale[i] = row_scale(node_lp, i);
  // The stored, scaled values are copied rather than unscaled ones, so that a restore under the
  // same factors reproduces them without any rounding.
  std::memcpy(pack->rhs, d->rhs, sizeof(double) * static_cast<size_t>(m));
  std::memcpy(pack->lb, d->lb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(pack->ub, d->ub, sizeof(double) * static_cast<size_t>(n));
  // The record's point is only copied when its array covers all the LP's columns; otherwise zeros
  // stand in. The restore applies the same length test before it writes back.
  if (search && search->lp_x && search->column_count >= n)
    std::memcpy(pack->x, search->lp_x, sizeof(double) * static_cast<size_t>(n));
  else
    std::memset(pack->x, 0, sizeof(double) * static_cast<size_t>(n));
  // A basis that cannot be read or stored is not an error: the pack then goes on without one, and
  // the restore leaves out the basis step.
  if (lp_has_basis(node_lp)) {
    pack->cstat = mem_alloc_n<int32_t>(env, std::max(n, 1));
    pack->rstat = mem_alloc_n<int32_t>(env, std::max(m, 1));
    if (!pack->cstat || !pack->rstat || lp_get_basis(env, node_lp, pack->cstat, pack->rstat) != 0) {
      mem_free(env->allocator, &pack->cstat);
      mem_free(env->allocator, &pack->rstat);
    }
    // The pricing norms of the basis go with it: the restore puts them back
    // beside the basis, so that its re-solve does not compute them afresh.
    // Without them (no memory) the restore only costs that computation.
    if (pack->cstat && mip_capture_warmstart(env, node_lp, 1, &pack->norms) != 0)
      mip_free_warmstart(env, &pack->norms);
  }
  // Without a search record the objective and the counts stay zero, and the restore skips the
  // record altogether.
  pack->objective = search ? search->lp_objective : 0.0;
  pack->solnstat = node_lp->solnstat;
  if (search) {
    pack->fractional_count = search->fractional_count;
    pack->infeasibility_count = search->infeasibility_count;
    pack->infeasibility_sum = search->infeasibility_sum;
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n) + static_cast<uint64_t>(m));
  // The pack is marked and linked only now, after the last step that can fail, so a failed pack
  // never appears on the thread's stack.
  pack->packed = 1;
  pack->owner = 1;
  // Counts owning packs only; a nested pack of the same LP returned earlier and took no snapshot.
  g_snapshots.fetch_add(1, std::memory_order_relaxed);
  t_pack = pack;
  return 0;
}

namespace {

// The pack that holds the state of node_lp: the innermost owning pack.
HeurNodePack *owning_pack(vrnlp *node_lp) {
  // A nested pack of an LP that is already held does not own anything, so this search passes over
  // it and finds the pack with the actual copies.
  for (HeurNodePack *p = t_pack; p; p = p->outer)
    if (p->node_lp == node_lp && p->owner && p->packed) return p;
  return nullptr;
}

// Whether node_lp differs from the pack: rows, stored bounds, basis.
bool differs_from_pack(Environment *env, const HeurNodePack *p) {
  // The tests run from cheap to costly: sizes and status, scaling, bounds, right-hand sides, and
  // the basis last because it needs two arrays. The answer decides between a full restore with its
  // re-solve and a mere refresh of the search record.
  vrnlp *lp = p->node_lp;
  const ProblemData *d = lp->data;
  if (d->ncols != p->ncols || d->nrows != p->nrows || lp->solnstat != p->solnstat) return true;
  const bool same = same_scaling(p);
  // Changed factors count as a difference at once, because the stored numbers below can only be
  // compared directly when both sides are in the same scaling.
  if (!same) return true;
  for (int j = 0; j < p->ncols; ++j)
    if (d->lb[j] != p->lb[j] || d->ub[j] != p->ub[j]) return true;
  for (int i = 0; i < p->nrows; ++i)
    if (d->rhs[i] != p->rhs[i]) return true;
  if (!p->cstat) return lp_has_basis(lp) != 0;
  if (!lp_has_basis(lp)) return true;
  int32_t *cs = mem_alloc_n<int32_t>(env, std::max(p->ncols, 1));
  int32_t *rs = mem_alloc_n<int32_t>(env, std::max(p->nrows, 1));
  // Starts as different, so if memory runs out or the basis cannot be read the caller does the
  // full restore. That may cost a needless solve but never skips a needed one.
  bool diff = true;
  if (cs && rs && lp_get_basis(env, lp, cs, rs) == 0) {
    // A fixed column (or an equality row) at its lower or at its upper bound is
    // the same basis.
    auto same = [](int a, int b, bool fixed) { return a == b || (fixed && (a == 0 || a == 2) && (b == 0 || b == 2)); };
    // With bounds both at 3, a column packed with status 0 and now at status 2 is no difference.
    // For a column that is not fixed the same change is one, as it names another vertex.
    diff = false;
    for (int j = 0; j < p->ncols && !diff; ++j) diff = !same(cs[j], p->cstat[j], d->lb[j] == d->ub[j]);
    for (int i = 0; i < p->nrows && !diff; ++i) diff = !same(rs[i], p->rstat[i], d->sense[i] == 'E');
  }
  mem_free(env->allocator, &cs);
  mem_free(env->allocator, &rs);
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(p->ncols) + static_cast<uint64_t>(p->nrows));
  return diff;
}

int restore_record_view(Environment *env, vrnlp *problem, HeurNodePack *p, bool resolved, double z);

// The restore of node_lp to the pack p; rows from the pack's count to row_end
// - 1 go when row_end > 0.
int restore_from_pack(Environment *env, MipObject *mip, vrnlp *problem, MipHolder *holder, MipCallbackData *data,
                      HeurNodePack *p, int row_end) {
  // The order matters: added rows go first so that the row count fits the packed basis, then
  // bounds and right-hand sides are written, then the basis is loaded, then the LP is solved from
  // it, and at the end the search record is brought in line with the result.
  vrnlp *lp = p->node_lp;
  ProblemData *d = lp->data;
  int st = 0;
  // row_end is exclusive and clipped to the rows that exist. With 100 packed rows, a row_end of
  // 120 and 110 rows in the LP, rows 100 to 109 are deleted. A row_end of 0, as the release
  // passes, keeps all added rows.
  if (row_end > p->nrows && d->nrows > p->nrows) {
    const int end = std::min(row_end, d->nrows);
    st = lp_del_rows(env, lp, p->nrows, end - 1);
  }
  // The packed arrays are indexed by column, so with another column count nothing can be matched
  // up. An error of the row deletion takes precedence over this one.
  if (d->ncols != p->ncols) return st ? st : VRNERR_SUBPROB_SOLVE;
  // The stored bounds and right-hand sides go back: exactly the values the
  // pack copied under an unchanged scaling, else those values rescaled.
  const bool same = same_scaling(p);
  bool moved = false;
  for (int j = 0; j < p->ncols; ++j) {
    const double lo = packed_bound(p, same, j, p->lb[j]), up = packed_bound(p, same, j, p->ub[j]);
    // Only real changes are written and flagged. When nothing moved, the LP keeps its solution and
    // factor data, and the re-solve has less to do.
    if (d->lb[j] != lo || d->ub[j] != up) {
      d->lb[j] = lo;
      d->ub[j] = up;
      moved = true;
    }
  }
  bool rhs_moved = false;
  for (int i = 0; i < p->nrows; ++i) {
    const double b = packed_rhs(p, same, i, p->rhs[i]);
    if (d->rhs[i] != b) {
      d->rhs[i] = b;
      rhs_moved = true;
    }
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(p->ncols) + static_cast<uint64_t>(p->nrows));
  // The values were written straight into the problem data, past the LP's own setters, so the data
  // derived from them has to be dropped by hand. Leaving out one of these calls would let the next
  // solve work with the heuristic's bounds or right-hand sides.
  if (rhs_moved) lp_invalidate(env, lp, LPCHG_ROW_DATA, env_counter(env));
  if (moved) {
    lp_invalidate_bound_scan(lp);
    spx_reset_row_copy(lp);
    lp_clear_solution_available(lp);
    lp_invalidate(env, lp, LPCHG_NODE_BOUNDS, env_counter(env));
  }
  if (p->cstat && !st) {
    const int m = d->nrows;
    int32_t *rs = p->rstat;
    int32_t *grown = nullptr;
    if (m > p->nrows) {
      // Rows a heuristic added and kept (cuts of the pool) start basic.
      grown = mem_alloc_n<int32_t>(env, m);
      if (!grown) return VRNERR_NO_MEMORY;
      std::memcpy(grown, p->rstat, sizeof(int32_t) * static_cast<size_t>(p->nrows));
      // A basis needs a status for every row of the LP. With 100 packed rows and 103 present,
      // entries 100 to 102 get status 1 and the first 100 keep their packed status.
      for (int i = p->nrows; i < m; ++i) grown[i] = 1;
      rs = grown;
    }
    st = lp_copy_basis(env, lp, p->cstat, rs);
    mem_free(env->allocator, &grown);
    // The norms were taken in the packed scaling and rows: they fit the basis
    // only while both are as packed.
    if (!st && p->norms && same && m == p->nrows) st = mip_restore_warmstart(env, lp, &p->norms);
  }
  bool resolved = false;
  double z = 0;
  // An LP not solved when it was packed (a node closed before its LP) gets
  // its bounds, rows and basis back unsolved, as it was.
  if (!st && p->solnstat == 0) {
    // Clearing the solution and the status here keeps later code from taking what the heuristic's
    // last solve left behind for the solution of this node.
    lp_clear_solution_available(lp);
    lp_clear_status(lp);
  } else if (!st && (p->solnstat == VRN_STAT_OPTIMAL || p->solnstat == VRN_STAT_OPTIMAL_INFEAS || p->cstat)) {
    // An LP packed with some other status and without a basis reaches neither branch: its bounds
    // and right-hand sides are back, but it is not solved. Method 1 is kept as it is, while other
    // values and a missing record lead to method 2.
    MipSearchRecord *rec = p->search;
    const int method = rec ? rec->node_algorithm : 2;
    st = mip_solve_node_lp(env, mip, lp, holder, data, problem ? problem->data->ctype : nullptr,
                           method == 1 ? 1 : 2, nullptr, nullptr, nullptr, &z, nullptr);
    resolved = true;
  }
  // The record is only touched after all steps worked; after a failure it keeps what the last
  // solve wrote.
  if (!st) st = restore_record_view(env, problem, p, resolved, z);
  return st;
}

// The search record's view of the node LP solution back to the pack's.
// The search record's view of the node LP solution: the packed one when the
// LP was not solved again or was packed without an optimal solution (the
// values of an infeasible LP tell nothing), else the LP's own (a degenerate
// LP re-solved from the packed basis may end at another optimal vertex: the
// record follows the LP, never the other way round).
int restore_record_view(Environment *env, vrnlp *problem, HeurNodePack *p, bool resolved, double z) {
  int st = 0;
  vrnlp *lp = p->node_lp;
  if (MipSearchRecord *rec = p->search) {
    // The record's array may be missing or shorter than the LP. The point is then left alone,
    // while the objective and the counts are still put back.
    const bool fits = rec->lp_x && rec->column_count >= p->ncols;
    const bool packed_optimal = p->solnstat == VRN_STAT_OPTIMAL || p->solnstat == VRN_STAT_OPTIMAL_INFEAS;
    if (resolved && packed_optimal && lp_has_solution(lp) && fits) {
      if ((st = lp_get_x(env, lp, rec->lp_x, 0, p->ncols - 1))) return st;
      rec->lp_objective = z;
    } else {
      if (fits) std::memcpy(rec->lp_x, p->x, sizeof(double) * static_cast<size_t>(p->ncols));
      rec->lp_objective = p->objective;
    }
    // The counts go back in both cases. The rescan that follows is skipped for a negative packed
    // count, for a problem without column types, and for an LP that is not optimal, where there is
    // no point to scan.
    rec->fractional_count = p->fractional_count;
    rec->infeasibility_count = p->infeasibility_count;
    rec->infeasibility_sum = p->infeasibility_sum;
    // The fractional list names basis positions, which a re-solve may order
    // differently: the scan is made again on the restored LP.
    if (p->fractional_count >= 0 && problem && problem->data->ctype && lp_is_optimal(lp)) {
      const ProblemData *pd = problem->data;
      st = mip_collect_fractional(env, lp, rec, pd->ctype, pd->sos, static_cast<const IndicatorSet *>(pd->indicators),
                                  0);
    }
  }
  return st;
}

}  // namespace

int heur_release_node_pack(Environment *env, MipObject *mip, vrnlp *problem, MipHolder *holder,
                           MipCallbackData *data, HeurNodePack *pack, int status) {
  // Makes a release of an unfilled or already released pack harmless: the caller's status is
  // handed through unchanged.
  if (!pack->packed) return status;
  int st = 0;
  // A nested pack skips all of this and is only unlinked below, so changes made under it stay in
  // the LP until the owning pack is released.
  if (pack->owner) {
    if (differs_from_pack(env, pack)) {
      DeadlinesLifted lifted(env);
      st = restore_from_pack(env, mip, problem, holder, data, pack, 0);
    } else {
      // The LP is as packed; a re-solve may still have rewritten the record.
      st = restore_record_view(env, problem, pack, false, 0.0);
    }
    // Test support only: a mismatch raises the failure counter and does not change the returned
    // status. A restore that failed is not checked.
    if (g_restore_check.load() && !st) {
      // Kept cut rows are no difference: the check compares the packed rows.
      MipSearchRecord *rec = pack->search;
      const ProblemData *d = pack->node_lp->data;
      // Fewer rows than packed means that rows of the node itself were lost, whereas extra rows
      // are allowed.
      bool bad = d->nrows < pack->nrows || d->ncols != pack->ncols;
      const bool same = same_scaling(pack);
      for (int j = 0; !bad && j < pack->ncols; ++j)
        bad = d->lb[j] != packed_bound(pack, same, j, pack->lb[j]) || d->ub[j] != packed_bound(pack, same, j, pack->ub[j]);
      for (int i = 0; !bad && i < pack->nrows; ++i) bad = d->rhs[i] != packed_rhs(pack, same, i, pack->rhs[i]);
      // A node a new incumbent cut off ends its re-solve at the objective limit.
      const bool cut_off = pack->node_lp->solnstat == VRN_STAT_ABORT_OBJ_LIM;
      // The same LP re-solved from the packed basis: the same optimal value
      // (a degenerate LP may end at another optimal basis and vertex).  An LP
      // optimal only with infeasibilities left after unscaling (status 5) has
      // no value to repeat: its re-solve may end elsewhere.
      if (!bad && !cut_off && pack->node_lp->solnstat != pack->solnstat) bad = true;
      // The tolerance grows with the objective: at a packed value of 999 a deviation up to 1e-6
      // passes, near zero one up to 1e-9.
      if (!bad && !cut_off && rec && pack->solnstat == VRN_STAT_OPTIMAL &&
          std::fabs(rec->lp_objective - pack->objective) > 1e-9 * (1 + std::fabs(pack->objective)))
        bad = true;
      if (bad) g_restore_failures.fetch_add(1);
    }
    mem_free(env->allocator, &pack->lb);
    mem_free(env->allocator, &pack->ub);
    mem_free(env->allocator, &pack->x);
    mem_free(env->allocator, &pack->rhs);
    mem_free(env->allocator, &pack->cscale);
    mem_free(env->allocator, &pack->rscale);
    mem_free(env->allocator, &pack->cstat);
    mem_free(env->allocator, &pack->rstat);
    mip_free_warmstart(env, &pack->norms);
  }
  pack->packed = 0;
  // Unlinking comes after the restore. The copies are freed even when the restore failed, so the
  // pack cannot be used for a second attempt.
  if (t_pack == pack) t_pack = pack->outer;
  // The caller's own error or stop status wins; a failure of the restore is only reported when
  // there was none.
  return status ? status : st;
}

HeurNodeGuard::HeurNodeGuard(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                             MipCallbackData *data)
    : env_(env), mip_(mip), problem_(problem), holder_(holder), data_(data), pack_{}, status_(0), done_(false) {
  // When packing fails there is nothing to restore, so the guard counts as done. The caller must
  // read status() before it changes the LP, because neither finish nor the destructor would put it
  // back.
  status_ = heur_pack_node_lp(env, node_lp, search_of(holder), &pack_);
  if (status_) done_ = true;
}

HeurNodeGuard::~HeurNodeGuard() {
  // Covers the returns that bypass finish. The status of the restore is lost on this path, so code
  // that needs it has to leave through finish.
  if (!done_) heur_release_node_pack(env_, mip_, problem_, holder_, data_, &pack_, 0);
}

int HeurNodeGuard::finish(int st) {
  // A second call, or a call after a failed pack, just hands the status back, so the LP is
  // restored once at most.
  if (done_) return st;
  done_ = true;
  return heur_release_node_pack(env_, mip_, problem_, holder_, data_, &pack_, st);
}

// ---------------------------------------------------------------------------
// Shared pieces

int heur_count_infeasibilities(Environment *env, vrnlp *problem, vrnlp *node_lp, const double *x, double tolerance,
                               int *count) {
  *count = 0;
  // The fractional count is read from node_lp while SOS and indicators are evaluated at x, so x
  // must be the LP's current solution for the sum to describe one point. With x null only the
  // fractional columns are counted. On an error *count is still 0, so the status has to be tested
  // before a zero is taken as integral.
  const ProblemData *d = problem->data;
  int fractional = 0;
  double sum = 0;
  int st = d->ctype ? mip_find_fractional_vars(env, node_lp, d->ctype, 0, &fractional, &sum, tolerance, nullptr,
                                               nullptr)
                    : 0;
  if (st) return st;
  int sos = 0;
  if (d->sos && d->sos->count > 0 && x) {
    double sos_sum = 0;
    brn_sos_infeasibility(node_lp, d->sos, x, 0, &sos, &sos_sum, tolerance, env_counter(env));
  }
  int indicators = 0;
  if (d->indicators && x &&
      (st = mip_count_violated_indicators(env, problem, static_cast<const IndicatorSet *>(d->indicators), x,
                                          &indicators)))
    return st;
  *count = fractional + sos + indicators;
  return 0;
}

// The array always has at least one element, so a null p means out of memory, which the user of
// the array has to test.
template <class T> HeurArray<T>::HeurArray(Environment *e, int64_t n)
    : env(e), p(mem_alloc_n<T>(e, std::max<int64_t>(n, 1))) {}
template <class T> HeurArray<T>::~HeurArray() { mem_free(env->allocator, &p); }
// The member bodies are only visible in this source file, so each element type used elsewhere
// needs its instantiation here; without it the program does not link.
template struct HeurArray<double>;
template struct HeurArray<int>;
template struct HeurArray<int64_t>;
template struct HeurArray<char>;
template struct HeurArray<uint8_t>;

const int32_t *heur_basis_head(const vrnlp *lp) {
  // The head is only handed out while the solution data are marked available and come from method
  // 1 or 2. Callers take null as a cue to scan the columns instead, and must skip head entries
  // outside the column range, which name no structural column.
  const SolutionInfo *si = lp ? lp->solinfo : nullptr;
  if (!si || !si->available || !si->head || (si->method != 1 && si->method != 2)) return nullptr;
  return si->head;
}

int heur_try_if_integral(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                         MipCallbackData *lp_ctx, const double *x, double tolerance, double *lp_objective,
                         int *infeasible, int *found, double *objective, int thread_slot) {
  // *infeasible lets a caller tell two failures apart: a positive count means the point is not
  // integral yet, while a zero count with *found 0 means that it was integral but not accepted.
  if (found) *found = 0;
  if (objective) *objective = 1e75;
  int count = 0;
  int st = heur_count_infeasibilities(env, problem, node_lp, x, tolerance, &count);
  if (infeasible) *infeasible = count;
  if (st || count > 0) return st;
  return heur_try_lp_solution(env, mip, problem, node_lp, node_ctx, lp_ctx, 0, 0, lp_objective, found, nullptr,
                              objective, thread_slot, 1);
}

int heur_solve_node_lp(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                       MipCallbackData *lp_ctx, double *objective, double *x) {
  MipSearchRecord *rec = search_of(node_ctx);
  const int method = rec && rec->node_algorithm == 1 ? 1 : 2;
  // Starts at 1e75, so a solve that reports no objective looks worse than any cutoff to the
  // callers that compare against it.
  double z = 1e75;
  const int st = mip_solve_node_lp(env, mip, node_lp, node_ctx, lp_ctx, problem->data->ctype, method, nullptr,
                                   nullptr, nullptr, &z, x);
  if (objective) *objective = z;
  return st;
}

// ---------------------------------------------------------------------------
// Solution tries

int heur_try_lp_solution(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                         MipCallbackData *lp_ctx, int skip_bound_check, int accept_mode, double *lp_objective,
                         int *found, int *accept_out, double *incumbent_objective, int thread_slot, int try_improve) {
  if (found) *found = 0;
  if (incumbent_objective) *incumbent_objective = 1e75;
  MipSearchRecord *rec = search_of(node_ctx);
  IncumbentHolder *inc = mip ? mip->incumbent : nullptr;
  // Missing pieces are no error: the result is 0 with *found 0, as for a point that is turned
  // down.
  if (!rec || !inc || !node_lp || !problem) return 0;
  WorkCounter *counter = env_counter(env);
  const ProblemData *d = problem->data;
  const int n = node_lp->data->ncols;
  uint64_t work = 0;
  int st = 0;
  double cutoff = mip_get_cutoff(env, inc);
  vrnlp *original = lp_ctx ? lp_ctx->original : problem;
  const int check = cut_solution_check_required(env, original, problem);
  // Improvement first, for plain linear MIPs.
  const bool plain = !(d->sos && d->sos->count > 0) && !d->indicators && !lp_is_qp(problem) && !lp_is_qcp(problem);
  // The improvement works on the node LP itself and may change its solution and *lp_objective.
  // Hence optimality is tested again right after it, and x is fetched from the LP only once all
  // such steps are over.
  if (try_improve && plain && !check && rec->heuristic_frequency != -1 && lp_is_optimal(node_lp)) {
    if ((st = heur_improve_solution(env, mip, problem, node_lp, node_ctx, lp_ctx, lp_objective))) return st;
  }
  if (!lp_is_optimal(node_lp)) return 0;
  // With lazy constraints the point must pass their check before it can become an incumbent. The
  // loop gets the LP and the objective to update, so both are tested again below.
  if (cut_lazy_work_exists(mip, rec)) {
    int ok = 1;
    if ((st = cut_lazy_constraint_loop(env, mip, problem, node_lp, node_ctx, lp_ctx, 2, lp_objective, thread_slot,
                                       &ok)))
      return st;
    if (!ok) return 0;
  }
  // The stricter optimality test is used from here on, so an LP that is optimal only with
  // infeasibilities after unscaling yields no incumbent. An objective equal to the cutoff is no
  // improvement and is rejected as well.
  if (!lp_is_strictly_optimal(node_lp) || *lp_objective >= cutoff) return 0;
  if ((st = lp_get_x(env, node_lp, rec->lp_x, 0, n - 1))) return st;
  int infeasible = 0;
  if ((st = heur_count_infeasibilities(env, problem, node_lp, rec->lp_x, rec->integrality_tolerance, &infeasible)))
    return st;
  if (infeasible > 0) return 0;
  // The cutoff is read again because the improvement and the lazy loop may have taken long, and a
  // better incumbent may have come in meanwhile.
  cutoff = mip_get_cutoff(env, inc);
  if (*lp_objective >= cutoff) return 0;
  const double tol = rec->integrality_tolerance;
  if (!skip_bound_check && mip->lower_bounds && mip->upper_bounds && d->ctype) {
    // Integer columns are held against the global bounds, since the node LP may carry bounds a
    // heuristic changed. When slack_base is set, the columns from there on are left out. With a
    // lower bound of 1 and a tolerance of 1e-5, a value of 0.9999 is rejected and 0.999995 passes.
    const int cols = std::min(n, mip->slack_base > 0 ? mip->slack_base : n);
    for (int j = 0; j < cols; ++j) {
      if (d->ctype[j] == 'C') continue;
      work += 2;
      const double v = rec->lp_x[j];
      if (v < mip->lower_bounds[j] - tol || v > mip->upper_bounds[j] + tol) {
        clk_charge(counter, work);
        return 0;
      }
    }
  }
  clk_charge(counter, work);
  // A MIP start's sub-MIP names its solutions as coming from the start.
  const int32_t source = lp_ctx && lp_ctx->lazy_source == VRN_CALLBACK_MIP_INCUMBENT_MIPSTART ? lp_ctx->lazy_source : 0;
  IncumbentSearchContext context{original ? original : problem, problem, source, lp_ctx};
  double stored = 1e75;
  int extra = 0, pool_status = 0, code = 0, accepted = 0;
  st = mip_accept_node_incumbent(mip, inc, problem, rec, mip->working_pool, thread_slot, *lp_objective, 0,
                                 rec->node_counter, mip->counters[0], rec->dives_ended, &context, 0, &stored,
                                 &extra, accept_mode, 1, env, node_lp, rec->current_node, &accepted, &pool_status,
                                 &code);
  // The code is handed out before the status is tested, so the caller gets it on an error too.
  if (accept_out) *accept_out = code;
  if (st) return st;
  if (accepted) {
    if (found) *found = 1;
    if (incumbent_objective) *incumbent_objective = stored;
    report_offer(env, problem, lp_ctx, rec->lp_x, stored);
    // Its line, message and incumbent file, through the run's log.
    if ((st = mip_log_new_incumbent(env, mip->node_log, mip, rec, problem, rec->current_node, stored, 1, 0, 1)))
      return st;
  }
  return 0;
}

int heur_offer_checked_solution(Environment *env, MipObject *mip, vrnlp *offer_problem, vrnlp *point_problem,
                                MipSearchRecord *search, int thread_slot, int check_model, int check_lazy,
                                int offer_tag, const double *x, int *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = 1e75;
  // A missing holder or point ends the call quietly with *found 0, not with an error.
  if (!mip || !mip->incumbent || !point_problem || !x) return 0;
  const ProblemData *d = point_problem->data;
  int st = 0;
  if (check_model) {
    int feasible = 0;
    if ((st = brn_check_solution_feasible(env, point_problem, d->ctype, d->sos,
                                          static_cast<const IndicatorSet *>(d->indicators), d->gconstrs, x,
                                          &feasible)))
      return st;
    if (!feasible) return 0;
  }
  if (check_lazy && cut_lazy_work_exists(mip, search)) {
    LazyCheckReport report{};
    if ((st = cut_check_candidate_lazy(env, mip, point_problem, point_problem, search, nullptr, x, nullptr, 2,
                                       &report)))
      return st;
    // Both conditions are needed: a point may violate no lazy constraint and still be turned down
    // in the check's report.
    if (report.lazy_violated > 0 || !report.accepted) return 0;
  }
  const double sense = d->objsen < 0 ? -1.0 : 1.0;
  // The holder compares in minimisation form, so a maximisation point worth 7 is offered as -7.
  const double z = sense * pre_compute_objective_value(point_problem, x, env_counter(env));
  // Set before the offer, so the value is also reported for a point that passed the checks but was
  // not accepted. Callers must go by *found and not by *objective being below 1e75.
  if (objective) *objective = z;
  int accepted = 0;
  const int64_t counter = search ? search->node_counter : 0;
  st = mip_offer_incumbent(mip->incumbent, env, offer_problem, point_problem, mip->working_pool, thread_slot, z, 0,
                           counter, mip->counters[0] + counter, search ? search->dives_ended : 0, offer_tag, x, 0, 0,
                           nullptr, 0, nullptr, nullptr, 0, check_model, &accepted);
  if (st) return st;
  if (accepted) {
    if (mip->run_record) mip_report_incumbent(env, mip->run_record, 0, z);
    if (found) *found = 1;
    // The hook reports the user's columns: offer_problem is the problem the
    // point maps back into when it differs from point_problem.
    MipCallbackData data{};
    data.original = offer_problem;
    report_offer(env, point_problem, &data, x, z);
    // Its line, message and incumbent file, through the run's log.
    if ((st = mip_log_new_incumbent(env, mip->node_log, mip, search, point_problem, nullptr, z, 1, 0, 1))) return st;
  }
  return 0;
}

int heur_add_cut(Environment *env, MipObject *mip, vrnlp *node_lp, CutPool *pool, MipSearchRecord *search, int type,
                 double rhs, int nnz, int32_t *columns, double *values, char sense, int tag, int slot, int to_slot) {
  // With to_slot 0 the cut is only recorded in the MIP object's cut set, and the node LP stays as
  // it is. Otherwise the three steps build on each other: the cut enters the slot, the slot is
  // merged into the pool, and the pool's cuts become rows of the node LP.
  if (to_slot == 0) {
    if (!mip || !mip->cut_set_1) return 0;
    return cut_add_to_cutset(env, mip->cut_set_1, type, tag, nnz, sense, rhs, 1e75, columns, values, nullptr, nullptr,
                             nullptr);
  }
  int st = cut_add_to_slot(env, pool, slot, type, tag, nnz, sense, rhs, 1e75, columns, values, nullptr, nullptr,
                           nullptr);
  if (st) return st;
  // The merge reads and moves this position. It is written back only after a successful merge, so
  // a failure leaves the record at its old place.
  int position = search ? search->cut_active_position : 0;
  st = cut_merge_slot_into_pool(env, pool, 0, &position, nullptr);
  if (!st && search) search->cut_active_position = position;
  if (!st) st = cut_install_cuts_as_rows(env, node_lp, pool, 0);
  return st;
}

int heur_check_termination(Environment *env, vrnlp *, MipObject *mip, int64_t solution_limit) {
  if (!mip || !mip->incumbent) return 0;
  IncumbentHolder *inc = mip->incumbent;
  const double bound = mip->best_bound ? mip_best_bound(mip->best_bound) : -1e75;
  if (mip_incumbent_exists(inc, nullptr)) {
    double threshold = 0;
    if (!mip_incumbent_gap_closed(env, inc, bound, &threshold))
      return mip_incumbent_cutoff_unlocked(inc) <= bound ? 101 : 102;
  }
  // The environment reports its own stop codes, which are translated because the callers expect
  // MIP statuses. The limits come after the incumbent test, so a run that is finished and out of
  // time at once reports the finish.
  const int stop = env_check_termination(env);
  if (stop) return env_map_stop_status_to_mip(stop);
  // What counts is the number of incumbent updates, and reaching the limit is enough: with a limit
  // of 1 the first accepted point stops the run.
  const int64_t updates = mip_incumbent_update_count(inc);
  if (updates >= solution_limit) return 104;
  // The extra condition keeps a polish threshold of 0 from stopping a run that has no solution
  // yet.
  if (mip_incumbent_or_history_exists(inc) && updates >= env->mip_params->polishafterintsol) return 104;
  return 0;
}

// ---------------------------------------------------------------------------
// Node-LP routines

int heur_solve_with_fixings(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                            MipCallbackData *lp_ctx, const double *point, int skip_bound_check, int accept_mode,
                            const int *cstat, int rstat_count, const int *rstat, const double *, void *,
                            int *found, int *accept_out, double *incumbent_objective, int thread_slot) {
  // This routine sets bounds, basis and solution of the node LP and does not put them back. A
  // caller that still needs the former state has to pack the LP before and restore it afterwards.
  if (found) *found = 0;
  if (incumbent_objective) *incumbent_objective = 1e75;
  MipSearchRecord *rec = search_of(node_ctx);
  if (!rec || !mip || !mip->incumbent) return 0;
  WorkCounter *counter = env_counter(env);
  const ProblemData *d = problem->data;
  const int n = node_lp->data->ncols;
  const double cutoff = mip_get_cutoff(env, mip->incumbent);
  uint64_t work = 0;
  // SOS choice: bit 1 member, bit 2 kept.
  uint8_t *flags = nullptr;
  if (d->sos && d->sos->count > 0) {
    flags = static_cast<uint8_t *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, 1)), 1));
    if (!flags) return VRNERR_NO_MEMORY;
    const SosSetStore *sos = d->sos;
    for (int s = 0; s < sos->count; ++s) {
      const int64_t b = sos->begins[s], e = sos->begins[s + 1];
      work += 3 + 3 * static_cast<uint64_t>(e - b);
      if (e <= b) continue;
      if (sos->types[s] == '1') {
        // A type 1 set may have one nonzero member, so the one with the largest absolute value is
        // kept: for 0, 0.3 and 0.7 the third. Ties and an all-zero set keep the first.
        int64_t best = b;
        for (int64_t k = b; k < e; ++k) {
          flags[sos->members[k]] |= 1;
          if (std::fabs(point[sos->members[k]]) > std::fabs(point[sos->members[best]])) best = k;
        }
        flags[sos->members[best]] |= 2;
      } else if (sos->types[s] == '2') {
        if (e - b == 1) {
          flags[sos->members[b]] |= 3;
          continue;
        }
        // A type 2 set may have two adjacent nonzeros, so the neighbouring pair with the largest
        // absolute sum is kept. Values 0.1, 0.5, 0.4, 0 give the sums 0.6, 0.9, 0.4, so the second
        // and third member stay. Starting at -1 lets an all-zero set choose its first pair, and
        // best + 1 is always a member.
        int64_t best = b;
        double best_sum = -1;
        for (int64_t k = b; k < e; ++k) {
          flags[sos->members[k]] |= 1;
          if (k + 1 < e) {
            const double sum = std::fabs(point[sos->members[k]]) + std::fabs(point[sos->members[k + 1]]);
            if (sum > best_sum) {
              best_sum = sum;
              best = k;
            }
          }
        }
        flags[sos->members[best]] |= 2;
        flags[sos->members[best + 1]] |= 2;
      }
    }
  }
  // The fixings.
  int32_t *cols = mem_alloc_n<int32_t>(env, 2 * static_cast<int64_t>(std::max(n, 1)));
  char *senses = mem_alloc_n<char>(env, 2 * static_cast<int64_t>(std::max(n, 1)));
  double *vals = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(std::max(n, 1)));
  int st = cols && senses && vals ? 0 : VRNERR_NO_MEMORY;
  int k = 0;
  // The MIP object's current column types may differ from the problem's. Columns integer in the
  // former are fixed at the point; those integer only in the latter merely get their global bounds
  // rounded, and the LP chooses their value.
  const char *mtypes = static_cast<const char *>(mip->column_types.current);
  if (!mtypes) mtypes = d->ctype;
  const double tol = rec->integrality_tolerance;
  for (int j = 0; j < n && !st; ++j) {
    const char pt = d->ctype ? d->ctype[j] : 'C';
    const char mt = mtypes ? mtypes[j] : pt;
    const bool mint = mt == 'B' || mt == 'I' || mt == 'N';
    const bool pint = pt == 'B' || pt == 'I' || pt == 'N';
    if (mint) {
      cols[k] = j;
      senses[k] = 'B';
      // Rounds to the nearest integer with halves going up: 2.6 becomes 3 and -0.5 becomes 0.
      vals[k++] = std::floor(point[j] + 0.5);
    } else if (pint && mip->lower_bounds && mip->upper_bounds) {
      const double lb = mip->lower_bounds[j], ub = mip->upper_bounds[j];
      cols[k] = j;
      senses[k] = 'L';
      // The tolerance keeps noise from costing a whole unit: with 1e-5, a lower bound of 0.999999
      // gives 1 and not 0, and below an upper bound of 3.000001 gives 3 and not 4. Very large
      // bounds are clipped to 2.1e9 in size.
      vals[k++] = lb <= -2.1e9 ? -2100000000.0 : std::floor(lb + tol);
      cols[k] = j;
      senses[k] = 'U';
      vals[k++] = ub >= 2.1e9 ? 2100000000.0 : std::ceil(ub - tol);
    } else if (flags && (flags[j] & 3) == 1) {
      // Only a column that is a member and was kept by none of its sets is fixed at zero. The
      // flags are merged over all sets, so being kept once is enough to stay free.
      cols[k] = j;
      senses[k] = 'B';
      vals[k++] = 0.0;
    }
  }
  work += 2 * static_cast<uint64_t>(n);
  if (!st && k > 0)
    st = mip_set_bounds_exact(env, node_lp, k, cols, senses, vals,
                              static_cast<const IndicatorSet *>(d->indicators), nullptr, nullptr);
  mem_free(env->allocator, &cols);
  mem_free(env->allocator, &senses);
  mem_free(env->allocator, &vals);
  mem_free(env->allocator, &flags);
  // A start basis.
  if (!st && cstat) {
    const int m = node_lp->data->nrows;
    int *rows = nullptr;
    const int *use = rstat;
    // The given row statuses may be fewer than the LP's rows, for example 80 for 83 rows after
    // cuts were added. The missing ones become basic, and with a null rstat all of them do.
    // Without cstat this block is skipped and the solve starts from what the LP has.
    if (rstat_count < m) {
      rows = mem_alloc_n<int>(env, std::max(m, 1));
      if (!rows) st = VRNERR_NO_MEMORY;
      else {
        for (int i = 0; i < m; ++i) rows[i] = i < rstat_count && rstat ? rstat[i] : 1;
        work += static_cast<uint64_t>(m);
        use = rows;
      }
    }
    if (!st) st = lp_copy_basis(env, node_lp, cstat, use);
    mem_free(env->allocator, &rows);
  }
  clk_charge(counter, work);
  if (st) return st;
  double z = 1e75;
  if ((st = heur_solve_node_lp(env, mip, problem, node_lp, node_ctx, lp_ctx, &z, rec->lp_x))) return st;
  if (!lp_is_optimal(node_lp) || z >= cutoff) return 0;
  // Counting here spares a fractional point the improvement and the lazy checks, which
  // heur_try_lp_solution runs before its own count.
  int infeasible = 0;
  if ((st = heur_count_infeasibilities(env, problem, node_lp, rec->lp_x, tol, &infeasible))) return st;
  if (infeasible) return 0;
  return heur_try_lp_solution(env, mip, problem, node_lp, node_ctx, lp_ctx, skip_bound_check, accept_mode, &z, found,
                              accept_out, incumbent_objective, thread_slot, 1);
}

int heur_restore_node_lp(Environment *env, vrnlp *problem, MipObject *mip, vrnlp *node_lp, MipHolder *node_ctx,
                         MipCallbackData *lp_ctx, const char *, const SosSetStore *, const IndicatorSet *,
                         MipNode *node, int row_end, int status) {
  DeadlinesLifted lifted(env);
  int st = 0;
  // With a pack the full state is restored and the node argument plays no part. The pack stays on
  // the stack, so its owner still has to release it. Without one only rows are removed: changed
  // bounds and the basis stay as the heuristic left them.
  if (HeurNodePack *p = owning_pack(node_lp)) {
    st = restore_from_pack(env, mip, problem, node_ctx, lp_ctx, p, row_end);
  } else if (row_end > 0 && node) {
    // The rows the heuristic added go: those from the node's row count at its
    // packing up to row_end - 1.  The rows the node LP held then (the model's,
    // the cut rows of the pool's active list, lazy rows its checks installed)
    // stay; a row end at or below the node's rows deletes nothing.
    const int first = std::max(node->pack_value, problem ? problem->data->nrows : 0);
    // With a pack_value of 100, 80 rows in the problem, a row_end of 105 and 103 rows in the LP,
    // rows 100 to 102 are deleted.
    const int end = std::min(row_end, node_lp->data->nrows);
    if (end > first) st = lp_del_rows(env, node_lp, first, end - 1);
  }
  return status ? status : st;
}

int heur_try_node_lp_solution(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                              MipCallbackData *lp_ctx, MipNode *, int *found, double *incumbent_objective,
                              int thread_slot, int force_pack) {
  MipSearchRecord *rec = search_of(node_ctx);
  if (found) *found = 0;
  if (incumbent_objective) *incumbent_objective = 1e75;
  if (!rec) return 0;
  // The try can change the node LP through the improvement and the lazy loop. The state is kept
  // when the caller asks for it or when a branch callback is set.
  const bool pack = force_pack || env->mip_params->callbacks.branch != nullptr;
  HeurNodePack p{};
  int st = 0;
  if (pack && (st = heur_pack_node_lp(env, node_lp, rec, &p))) return st;
  // The try gets a copy, so an improved objective is not written into the record through this
  // pointer.
  double z = rec->lp_objective;
  st = heur_try_lp_solution(env, mip, problem, node_lp, node_ctx, lp_ctx, 0, 0, &z, found, nullptr,
                            incumbent_objective, thread_slot, 1);
  if (pack) {
    // The restore leaves the pack in place and the release then compares, refreshes the record and
    // frees the copies. Both pass the status of the try through when it is not 0.
    st = heur_restore_node_lp(env, problem, mip, node_lp, node_ctx, lp_ctx, nullptr, nullptr, nullptr, nullptr, 0,
                              st);
    st = heur_release_node_pack(env, mip, problem, node_ctx, lp_ctx, &p, st);
  }
  return st;
}

// ---------------------------------------------------------------------------
// Heuristic id 7: the fix-and-resolve dive

int heur_fix_and_resolve_dive(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp,
                              MipHolder *node_ctx, MipCallbackData *lp_ctx, MipNode *node, int *found,
                              double *objective, int thread_slot) {
  if (found) *found = 0;
  if (objective) *objective = 1e75;
  MipSearchRecord *rec = search_of(node_ctx);
  if (!rec || !mip || !mip->incumbent) return 0;
  WorkCounter *counter = env_counter(env);
  const ProblemData *d = problem->data;
  if (!d->ctype) return 0;
  double z = 1e75;
  // Solving before the guard packs means that the state to return to is a solved, optimal LP with
  // its basis. If the LP is not optimal, there is nothing to round and no pack is needed.
  int st = heur_solve_node_lp(env, mip, problem, node_lp, node_ctx, lp_ctx, &z, rec->lp_x);
  if (st || !lp_is_optimal(node_lp)) return st;
  HeurNodeGuard guard(env, mip, problem, node_lp, node_ctx, lp_ctx);
  if ((st = guard.status())) return st;
  const int n = node_lp->data->ncols;
  const double tau = rec->integrality_tolerance;
  const double *glb = mip->lower_bounds, *gub = mip->upper_bounds;
  // An alias of the record's point, which every solve below overwrites. The lambdas read it
  // through this pointer and thus always see the latest solution.
  double *x = rec->lp_x;
  // The fractional count at the start bounds the dive twice: a later point with more fractions
  // ends it, and so many rounds without an integral point switch it to rounding everything.
  int f0 = 0;
  {
    double sum = 0;
    if ((st = mip_find_fractional_vars(env, node_lp, d->ctype, 0, &f0, &sum, tau, nullptr, nullptr)))
      return guard.finish(st);
  }
  // The generator works on the state kept in the record, so successive dives continue one sequence
  // and the same run draws the same numbers.
  HeurLcg rng(&rec->heuristic_schedule.rng_state);
  double &w = rec->heuristic_schedule.weight;
  // Mode 1 is drawn with probability w, else mode 0. drawn keeps this choice because mode may
  // become 2 later, while the weight update must credit the mode the dive started with.
  const int drawn = rng.next() < w ? 1 : 0;
  int mode = drawn;
  int rounds = 0;
  int32_t *cols = mem_alloc_n<int32_t>(env, std::max(n, 1));
  char *senses = mem_alloc_n<char>(env, std::max(n, 1));
  double *vals = mem_alloc_n<double>(env, std::max(n, 1));
  if (!cols || !senses || !vals) st = VRNERR_NO_MEMORY;
  bool success = false;
  uint64_t work = 0;
  const double *slb = node_lp->data->lb, *sub = node_lp->data->ub;
  const ProblemData *nd = node_lp->data;
  auto scale = [&](int j) { return nd->colscale_applied ? nd->colscale_applied[j] : 1.0; };
  auto lp_lo = [&](int j) { return std::fabs(slb[j]) < 1e20 ? slb[j] / scale(j) : slb[j]; };
  auto lp_up = [&](int j) { return std::fabs(sub[j]) < 1e20 ? sub[j] / scale(j) : sub[j]; };
  auto integer = [&](int j) { return d->ctype[j] != 'C'; };
  auto free_in_lp = [&](int j) { return lp_up(j) - lp_lo(j) > 1e-10; };
  // The tolerance inside floor makes a value just below an integer count as that integer: with
  // 1e-5, 2.9999999 has distance 1e-7 from 3, while 2.4 has 0.4.
  auto frac = [&](int j) { return std::fabs(x[j] - std::floor(x[j] + tau)); };
  auto eligible = [&](int j) {
    return integer(j) && free_in_lp(j) && std::fabs(x[j]) < 2.1e9 && frac(j) > tau;
  };
  auto inside = [&](int j) { return (!glb || glb[j] < x[j]) && (!gub || x[j] < gub[j]); };
  while (!st) {
    const double cutoff = mip_get_cutoff(env, mip->incumbent);
    // Counted anew each round, while the fixings of earlier rounds stay in the LP. A fixed column
    // is no longer free there and is not chosen again. If the LP is not strictly optimal nothing
    // is chosen, and the dive ends below.
    int k = 0;
    auto fix = [&](int j, double v) {
      cols[k] = j;
      senses[k] = 'B';
      vals[k++] = v;
    };
    auto down = [&](int j) { return std::floor(x[j] + 1e-10); };
    if (lp_is_strictly_optimal(node_lp)) {
      if ((st = lp_get_x(env, node_lp, x, 0, n - 1))) break;
      if (mode == 0) {
        // Only the extremes are rounded: with parts 0.1, 0.4 and 0.9 the first column goes down,
        // the last goes up, and the middle one waits for the next solve. A single eligible column
        // has dmin equal to dmax and takes the tie branch. With none, the start values differ by 1
        // and the loop fixes nothing.
        double dmin = 1.0, dmax = 0.0;
        for (int j = 0; j < n; ++j)
          if (eligible(j)) {
            dmin = std::min(dmin, frac(j));
            dmax = std::max(dmax, frac(j));
          }
        work += 5 * static_cast<uint64_t>(n);
        if (std::fabs(dmax - dmin) >= tau) {
          for (int j = 0; j < n; ++j) {
            if (!eligible(j) || !inside(j)) continue;
            if (frac(j) <= dmin) fix(j, down(j));
            else if (frac(j) >= dmax) fix(j, down(j) + 1);
          }
        } else if (const int32_t *head = heur_basis_head(node_lp)) {
          // All fractional parts alike: the basic column with the smallest
          // range, scanning the positions cyclically from the middle.
          const int m = node_lp->data->nrows;
          int best = -1;
          double best_range = 1e75;
          for (int q = 0; q < m; ++q) {
            // With five rows the positions are visited in the order 2, 3, 4, 0, 1. Entries outside
            // the column range are skipped, and the first of equal ranges wins.
            const int j = head[(m / 2 + q) % m];
            if (j < 0 || j >= n || !eligible(j) || !inside(j)) continue;
            const double range = (sub[j] - slb[j]) / scale(j);
            if (range < best_range) {
              best_range = range;
              best = j;
            }
          }
          if (best >= 0) fix(best, std::ceil(x[best]));
          work += 4 * static_cast<uint64_t>(m);
        } else {
          for (int j = 0; j < n; ++j)
            if (eligible(j) && inside(j)) {
              fix(j, down(j) + 1);
              break;
            }
        }
        work += 4 * static_cast<uint64_t>(n);
        // Columns already integral and nonzero are fixed too, so that the next solve does not
        // disturb them. Those at zero stay free, which leaves the LP room to make up for the
        // roundings.
        for (int j = 0; j < n; ++j)
          if (integer(j) && free_in_lp(j) && frac(j) <= tau && std::fabs(x[j]) > tau && std::fabs(x[j]) < 2.1e9)
            fix(j, std::floor(x[j] + tau));
        work += 4 * static_cast<uint64_t>(n);
      } else if (mode == 1) {
        // The candidates: the basic columns in position order when the LP
        // has a basis head, else every column.
        const int32_t *head = heur_basis_head(node_lp);
        const int count = head ? node_lp->data->nrows : n;
        for (int q = 0; q < count; ++q) {
          const int j = head ? head[q] : q;
          if (j < 0 || j >= n || !eligible(j)) continue;
          // With a part of 0.7 a column goes up with probability 0.7. If not, a second draw sends
          // it down with probability 0.3 for type 'I' and 0.06 for the others; otherwise it stays
          // free. The second number is drawn only when needed, so the order of these tests is part
          // of the random sequence.
          const double f = frac(j);
          if (rng.next() < f) fix(j, down(j) + 1);
          else if (d->ctype[j] == 'I' ? rng.next() < 1 - f : rng.next() < 0.2 * (1 - f)) fix(j, down(j));
        }
        work += 5 * static_cast<uint64_t>(count);
        // When the draws fixed nothing, one fractional binary column may still go down, which
        // keeps the dive moving. If that fails as well, k stays 0 and the dive ends.
        if (k == 0) {
          for (int q = 0; q < count; ++q) {
            const int j = head ? head[q] : q;
            if (j < 0 || j >= n || d->ctype[j] != 'B' || !free_in_lp(j) || frac(j) <= tau) continue;
            if (rng.next() < 1 - frac(j) && std::fabs(x[j]) < 2.1e9) {
              fix(j, down(j));
              break;
            }
          }
          work += 4 * static_cast<uint64_t>(count);
        }
      } else {
        // The last resort fixes every integer column still free at its nearest integer: 2.4 gives
        // 2, 2.5 gives 3 and -1.3 gives -1. The next solve then only settles the remaining
        // columns.
        for (int j = 0; j < n; ++j) {
          if (!integer(j) || !free_in_lp(j) || std::fabs(x[j]) >= 2.1e9) continue;
          const double g = std::floor(x[j] + tau);
          if (std::fabs(x[j] - g) <= tau) fix(j, g);
          else if (std::fabs(x[j] - g) < 0.5) fix(j, down(j));
          else fix(j, down(j) + 1);
        }
        work += 4 * static_cast<uint64_t>(n);
      }
    }
    if (k > 0)
      st = mip_set_bounds_exact(env, node_lp, k, cols, senses, vals,
                                   static_cast<const IndicatorSet *>(d->indicators), nullptr, nullptr);
    if (st) break;
    ++rounds;
    if (k == 0) break;
    if ((st = heur_solve_node_lp(env, mip, problem, node_lp, node_ctx, lp_ctx, &z, x))) break;
    if (!lp_is_optimal(node_lp) || z >= cutoff) break;
    int count = 0, got = 0;
    double obj = 1e75;
    if ((st = heur_try_if_integral(env, mip, problem, node_lp, node_ctx, lp_ctx, x, tau, &z, &count, &got, &obj,
                                   thread_slot)))
      break;
    if (count == 0) {
      if (got) {
        success = true;
        if (found) *found = 1;
        if (objective) *objective = obj;
        break;
      }
      // The point was integral but not accepted, for example after a lazy check. The dive goes on
      // only while the LP is still optimal and below the cutoff, which is read again here.
      if (!lp_is_optimal(node_lp) || z >= mip_get_cutoff(env, mip->incumbent)) break;
      continue;
    }
    if (count > f0) break;
    // With three fractional columns at the start, a fourth round without an integral point
    // switches to mode 2. If the point is still fractional after that rounding, the dive gives up.
    if (rounds > f0) {
      if (mode == 2) break;
      mode = 2;
    }
  }
  // Only a success moves the weight, towards the mode that was drawn: from 0.5 to 0.45 after mode
  // 0 and to 0.55 after mode 1. A start with fewer than two fractional columns says little about
  // the modes and leaves it alone.
  if (success && f0 >= 2 && w > 1e-10) w = drawn == 0 ? w * 0.9 : w * 1.1;
  clk_charge(counter, work + static_cast<uint64_t>(rounds));
  mem_free(env->allocator, &cols);
  mem_free(env->allocator, &senses);
  mem_free(env->allocator, &vals);
  // The restore finds the guard's pack and puts the LP back. The finish that follows compares the
  // two again and, where nothing differs, only refreshes the record before it frees the pack. A
  // status from the loop passes through both.
  st = heur_restore_node_lp(env, problem, mip, node_lp, node_ctx, lp_ctx, d->ctype, d->sos,
                            static_cast<const IndicatorSet *>(d->indicators), node, 0, st);
  return guard.finish(st);
}
