// setup: the set-up of a distributed MIP run and its outcome.  Once the
// driver has opened the workers and made the master, the set-up presolves the
// problem, ships the chosen problem (presolved when presolve reduced it) to
// every worker as one gzip-compressed SAV image, races the workers in the
// ramp-up, prepares them for the distributed tree search (the ramp-up's global
// bounds, the user's parameters, the workers' defaults, the nodes of the
// winner), runs the search and turns the master's result into the problem's
// solution status, incumbent, pool and MIP starts.
//
// Values inside the master are in minimisation form (times the objective
// sense of the shipped problem); the outcome is offered to the user's problem
// in its own sense.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "distmip/master.h"
#include "io/io.h"
#include "files/files.h"
#include "lpopt/lpopt.h"
#include "mip/mip.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The display parameters that stay silent during the run (saved first).
constexpr int kQuietParams[] = {1043, VRN_PARAM_SIMDISPLAY, VRN_PARAM_BARDISPLAY, VRN_PARAM_NETDISPLAY,
                                VRN_PARAM_SIFTDISPLAY};
// Computed from the list itself, so the loops and the arrays in SavedDisplays follow when a
// parameter is added or removed.
constexpr int kQuietCount = static_cast<int>(sizeof kQuietParams / sizeof kQuietParams[0]);

// One slot per entry of kQuietParams, in the same order. A slot's value means something only while
// its saved flag is true.
struct SavedDisplays {
  int32_t values[kQuietCount];
  bool saved[kQuietCount];
};

// Only a parameter whose value could be read is silenced. One that failed to read keeps its
// setting, and restore_displays skips it too, so a value never read is never written back.
void quiet_displays(Environment *env, SavedDisplays *s) {
  for (int k = 0; k < kQuietCount; ++k) {
    s->saved[k] = prm_get_int(env, kQuietParams[k], &s->values[k]) == 0;
    if (s->saved[k]) prm_set_int(env, kQuietParams[k], 0);
  }
}

void restore_displays(Environment *env, const SavedDisplays *s) {
  for (int k = 0; k < kQuietCount; ++k)
    if (s->saved[k]) prm_set_int(env, kQuietParams[k], s->values[k]);
}

const char *plural(int n) { return n == 1 ? "" : "s"; }

// A failed read yields the fallback even if the call touched v, so callers need no error path for
// a tuning parameter.
int read_int(Environment *env, int number, int fallback) {
  int32_t v = fallback;
  return prm_get_int(env, number, &v) == 0 ? v : fallback;
}
double read_double(Environment *env, int number, double fallback) {
  double v = fallback;
  return prm_get_double(env, number, &v) == 0 ? v : fallback;
}

// Both readings come from the same run stopwatch, so seconds and ticks taken together at a mark
// can be subtracted later to time one phase.
double clock_seconds(const DistMipMaster *m) { return clk_stopwatch_seconds(m->env, m->run_clock); }
double clock_ticks(const DistMipMaster *m) { return clk_stopwatch_ticks(m->env, m->run_clock); }

// The problem the workers get: the presolved problem when there is one.
vrnlp *shipped_problem(DistMipMaster *m) {
  // The result depends on m->presolved, so that flag has to be settled before the first call. The
  // pointer is borrowed: it is either m->lp or the presolved problem that belongs to it.
  vrnlp *pp = nullptr;
  if (m->presolved && m->lp->presolve) pre_get_presolved_problem(m->env, m->lp, &pp);
  return pp ? pp : m->lp;
}

// The pool and MIP object of the problem, with its MIP starts processed first
// when the advance setting asks for them.
int prepare_starts(DistMipMaster *m) {
  Environment *env = m->env;
  int status = mip_dist_prepare(env, m->lp);
  if (status != 0) return status;
  // A positive or informational status here is not fatal; only what lp_is_error_status recognises
  // stops the preparation. Solutions the processing found are then turned back into MIP starts by
  // the last call.
  status = mip_process_mip_starts(env, m->lp, m->run_clock, 0, nullptr, 0, read_double(env, VRN_PARAM_EPINT, 1e-5));
  if (lp_is_error_status(status)) return status;
  return mip_starts_from_solutions(env, m->lp);
}

// The arrays of the shipped problem's shape.
int allocate_shape(DistMipMaster *m, vrnlp *chosen) {
  Environment *env = m->env;
  Allocator *a = env->allocator;
  const int n = m->ncols;
  // At least one element is requested, so a problem without columns still gets real blocks and a
  // null pointer can only mean lack of memory.
  const size_t cols = static_cast<size_t>(n > 0 ? n : 1);
  // One block holds both bound arrays: the first half is root_lb and root_ub points into the
  // second half. The tags are laid out the same way, so only root_lb and lower_tags are
  // allocations of their own.
  m->root_lb = static_cast<double *>(mem_calloc(a, 2 * cols, sizeof(double)));
  m->lower_tags = static_cast<char *>(mem_calloc(a, 2 * cols, sizeof(char)));
  m->col_index = static_cast<int32_t *>(mem_calloc(a, cols, sizeof(int32_t)));
  m->work_lb = static_cast<double *>(mem_calloc(a, cols, sizeof(double)));
  m->work_ub = static_cast<double *>(mem_calloc(a, cols, sizeof(double)));
  m->scratch_ind = static_cast<int32_t *>(mem_calloc(a, cols, sizeof(int32_t)));
  m->scratch_val = static_cast<double *>(mem_calloc(a, cols, sizeof(double)));
  m->scratch_type = static_cast<char *>(mem_calloc(a, cols, sizeof(char)));
  // An array that exists already is kept; the other ones are allocated unconditionally, so this
  // function is meant to run once per master.
  if (!m->progress_x) m->progress_x = static_cast<double *>(mem_calloc(a, cols, sizeof(double)));
  if (!m->root_lb || !m->lower_tags || !m->col_index || !m->work_lb || !m->work_ub || !m->scratch_ind ||
      !m->scratch_val || !m->scratch_type || !m->progress_x)
    return VRNERR_NO_MEMORY;
  m->root_ub = m->root_lb + cols;
  m->upper_tags = m->lower_tags + cols;
  if (n > 0) {
    // The root bounds start as those of the shipped problem. Global bounds from the ramp-up are
    // applied to them later, and dmip_solver_reset sends them to the workers.
    int status = lp_get_lb(env, chosen, m->root_lb, 0, n - 1);
    if (status == 0) status = lp_get_ub(env, chosen, m->root_ub, 0, n - 1);
    if (status != 0) return status;
  }
  // The tags and the identity index let dmip_solver_reset change the bounds of all columns in one
  // call per side, 'L' for the lower and 'U' for the upper. The working bounds start wide open at
  // plus and minus 1e20.
  for (int j = 0; j < n; ++j) {
    m->work_lb[j] = -1e20;
    m->work_ub[j] = 1e20;
    m->lower_tags[j] = 'L';
    m->upper_tags[j] = 'U';
    m->col_index[j] = j;
  }
  return 0;
}

// The incumbent array and the candidate heap (bound: ten per solver, at most
// the pool capacity, at least one).
int allocate_candidates(DistMipMaster *m) {
  Environment *env = m->env;
  // The incumbent is kept in the columns of the user's problem, not in those of the shipped one,
  // so its length may differ from m->ncols.
  const int n = lp_get_numcols(env, m->lp);
  m->incumbent_x = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(n > 0 ? n : 1), sizeof(double)));
  if (!m->incumbent_x) return VRNERR_NO_MEMORY;
  const int64_t capacity = read_int(env, VRN_PARAM_SOLNPOOLCAPACITY, 2100000000);
  // With 4 solvers the bound is 40. A pool capacity of 25 lowers it to 25, and a capacity of 0
  // gives 1 because the heap must hold at least one candidate. The product is formed in 64 bits.
  int64_t bound = 10 * static_cast<int64_t>(m->solver_count);
  if (capacity < bound) bound = capacity;
  if (bound < 1) bound = 1;
  size_t bytes = 0;
  // The heap gets one entry more than its bound. The size is checked for overflow first, and an
  // overflow is reported as lack of memory.
  if (!mem_add_size(&bytes, 1, sizeof(IncumbentCandidate), static_cast<size_t>(bound + 1))) return VRNERR_NO_MEMORY;
  m->cands.candidates = static_cast<IncumbentCandidate *>(mem_calloc(env->allocator, static_cast<size_t>(bound + 1),
                                                                    sizeof(IncumbentCandidate)));
  if (!m->cands.candidates) return VRNERR_NO_MEMORY;
  m->cands.cand_limit = bound;
  m->cands.cand_capacity = bound;
  m->cands.cand_count = 0;
  return 0;
}

// An empty growing row block (reference count 1).
DistMipRowBlock *new_rowblock(Environment *env) {
  // Zeroed storage means no rows, no nonzeros and no arrays; dmip_rowblock_reserve creates those
  // on first use. The caller owns the single reference.
  auto *b = static_cast<DistMipRowBlock *>(mem_calloc(env->allocator, 1, sizeof(DistMipRowBlock)));
  if (b) b->refs = 1;
  return b;
}

// Crushes one set of rows (the problem's own columns) into the presolved space.
int crush_set(DistMipMaster *m, const UserRowSet *rows, DistMipRowBlock **out) {
  *out = nullptr;
  // No rows gives a null block and success, so callers can test the pointer alone to know whether
  // there is anything to use.
  if (!rows || rows->count <= 0) return 0;
  Environment *env = m->env;
  Allocator *a = env->allocator;
  const int n = m->ncols;
  // The buffers are as long as the presolved problem has columns, the most distinct columns a
  // crushed row can name. They are reused for every row.
  int *pind = static_cast<int *>(mem_calloc(a, static_cast<size_t>(n > 0 ? n : 1), sizeof(int)));
  double *pval = static_cast<double *>(mem_calloc(a, static_cast<size_t>(n > 0 ? n : 1), sizeof(double)));
  DistMipRowBlock *b = new_rowblock(env);
  int status = pind && pval && b ? 0 : VRNERR_NO_MEMORY;
  for (int r = 0; r < rows->count && status == 0; ++r) {
    const int64_t beg = rows->begin[r];
    const int len = static_cast<int>(rows->begin[r + 1] - beg);
    int plen = 0;
    double offset = 0.0;
    // The row is rewritten over the presolved columns, and what presolve fixed or shifted comes
    // back as a constant in offset.
    status = post_crush_form(env, m->lp, len, rows->index + beg, rows->value + beg, &plen, &offset, pind, pval, 1);
    if (status != 0) break;
    // Space must be reserved before the block's arrays are touched: the call may move them, and on
    // a new block they do not exist yet.
    status = dmip_rowblock_reserve(env, b, plen);
    if (status != 0) break;
    const int k = b->count;
    // The constant moves to the right-hand side. For 2x + 3y <= 10 with x fixed at 2, the offset
    // is 4 and the row becomes 3y <= 6.
    b->rhs[k] = rows->rhs[r] - offset;
    b->sense[k] = rows->sense[r];
    std::memcpy(b->ind + b->nnz, pind, sizeof(int) * static_cast<size_t>(plen));
    std::memcpy(b->val + b->nnz, pval, sizeof(double) * static_cast<size_t>(plen));
    b->nnz += plen;
    b->count = k + 1;
    // Row k occupies the positions from beg[k] up to beg[k + 1], so closing a row also sets the
    // start of the next one.
    b->beg[k + 1] = b->nnz;
  }
  mem_free(a, &pind);
  mem_free(a, &pval);
  // On failure the partly filled block is released and the output stays null, so the caller never
  // sees half a set.
  if (status != 0 || (b && b->count == 0)) {
    dmip_rowblock_release(env, &b);
    return status;
  }
  *out = b;
  return 0;
}

// A row block's rows as a user-row set of the problem (for the image).
int rows_to_set(Environment *env, vrnlp *lp, const DistMipRowBlock *b, char prefix, UserRowSet **out) {
  *out = nullptr;
  // The set is built from the block's arrays without names; the prefix and the last flag tell lazy
  // constraints ('l') from user cuts. The caller frees the set with cut_free_user_row_set.
  return cut_append_user_rows(env, lp, out, b->count, b->nnz, b->rhs, b->sense, reinterpret_cast<const int64_t *>(b->beg), b->ind, b->val, nullptr,
                              prefix, prefix == 'l' ? 1 : 0);
}

// A row block copied from a user-row set.
int set_to_rows(Environment *env, const UserRowSet *set, DistMipRowBlock **out) {
  *out = nullptr;
  // As in crush_set, an empty set gives a null block and success. No crushing is done, so this
  // suits only a set already in the space of the shipped problem.
  if (!set || set->count <= 0) return 0;
  DistMipRowBlock *b = new_rowblock(env);
  if (!b) return VRNERR_NO_MEMORY;
  for (int r = 0; r < set->count; ++r) {
    const int64_t beg = set->begin[r];
    const int64_t len = set->begin[r + 1] - beg;
    const int status = dmip_rowblock_reserve(env, b, len);
    if (status != 0) {
      dmip_rowblock_release(env, &b);
      return status;
    }
    const int k = b->count;
    b->rhs[k] = set->rhs[r];
    b->sense[k] = set->sense[r];
    std::memcpy(b->ind + b->nnz, set->index + beg, sizeof(int32_t) * static_cast<size_t>(len));
    std::memcpy(b->val + b->nnz, set->value + beg, sizeof(double) * static_cast<size_t>(len));
    b->nnz += len;
    b->count = k + 1;
    b->beg[k + 1] = b->nnz;
  }
  *out = b;
  return 0;
}

// The objective of x on the user's problem (its own sense, constant included).
double user_objective(Environment *env, vrnlp *lp, const double *x) {
  // With a constant of 5, coefficients 2 and 3 and x = (1, 4) the result is 5 + 2 + 12 = 19. No
  // sense factor is applied, unlike the values kept in the master.
  double offset = 0.0;
  opt_get_obj_offset(env, lp, &offset);
  const int n = lp_get_numcols(env, lp);
  double z = offset;
  for (int j = 0; j < n; ++j) z += lp->data->obj[j] * x[j];
  return z;
}

// Drops every reference to the set-up's root node before it is freed.
void unlink_root(DistMipMaster *m, DistMipNode *root) {
  // Compacts a heap's array in place, keeping the other nodes in their order. Nothing is freed
  // here; only the pointers to the root go.
  auto drop = [root](DistMipHeap *h) {
    int64_t kept = 0;
    for (int64_t k = 0; k < h->length; ++k)
      if (h->items[k] != root) h->items[kept++] = h->items[k];
    h->length = kept;
  };
  drop(&m->node_heap);
  // Shipping hands the root to every worker as its current node, so each worker is checked as well
  // as the heaps. A pointer left behind would dangle once the root is freed.
  for (int i = 0; i < m->solver_count; ++i) {
    if (m->solvers[i].node == root) m->solvers[i].node = nullptr;
    drop(&m->solvers[i].local_heap);
  }
}

}  // namespace

// Makes room for one more row with extra_nz nonzeros, without changing count or nnz. The caller
// must write the row afterwards and advance both. Pointers into the block taken before the call
// may be stale after it.
int dmip_rowblock_reserve(Environment *env, DistMipRowBlock *b, VRNLONG extra_nz) {
  Allocator *a = env->allocator;
  if (b->count + 1 > b->row_space) {
    // Row space starts at 128 and doubles from there, so adding rows one at a time stays cheap.
    // beg needs one entry more than there are rows, for the end of the last row.
    int32_t rows = b->row_space < 128 ? 128 : 2 * b->row_space;
    if (!mem_resize_n(a, &b->rhs, rows) || !mem_resize_n(a, &b->sense, rows) ||
        !mem_resize_n(a, &b->beg, static_cast<int64_t>(rows) + 1))
      return VRNERR_NO_MEMORY;
    // The first row must start at position 0. Later rows take their start from the end of the row
    // before, so this is needed only when the arrays are new.
    if (b->row_space == 0) b->beg[0] = 0;
    b->row_space = rows;
  }
  if (b->nnz + extra_nz > b->nz_space) {
    // Space doubles, but never to less than the row needs. With 128 places, 120 in use and 200
    // more wanted, doubling gives 256, so the need of 320 is taken instead.
    int64_t nz = 2 * b->nz_space;
    if (nz < b->nnz + extra_nz) nz = b->nnz + extra_nz;
    if (nz < 128) nz = 128;
    if (!mem_resize_n(a, &b->ind, nz) || !mem_resize_n(a, &b->val, nz)) return VRNERR_NO_MEMORY;
    b->nz_space = nz;
  }
  return 0;
}

// Makes presolved-space copies of what the user attached to the problem: lazy constraints, user
// cuts and, when there is an incumbent, one MIP start. An output may be null on success, meaning
// nothing of that kind. The caller owns whatever is returned; on failure all three are released.
int dmip_crush_rows(DistMipMaster *m, DistMipRowBlock **lazy_out, DistMipRowBlock **user_out,
                    MipStartStore **starts_out) {
  *lazy_out = nullptr;
  *user_out = nullptr;
  *starts_out = nullptr;
  Environment *env = m->env;
  vrnlp *lp = m->lp;
  int status = crush_set(m, static_cast<const UserRowSet *>(lp->data->lazycons), lazy_out);
  if (status == 0) status = crush_set(m, static_cast<const UserRowSet *>(lp->data->usercuts), user_out);
  // The start is made from the incumbent, not from each stored MIP start, so prepare_starts must
  // have run for there to be values to read.
  if (status == 0 && mip_problem_has_mip_starts(lp) && mip_dist_incumbent_has_values(lp)) {
    const int n = lp_get_numcols(env, lp);
    Allocator *a = env->allocator;
    // x has the length of the user's problem and prex that of the presolved one. The small arrays
    // have one element each because the store is built for a single start.
    double *x = static_cast<double *>(mem_calloc(a, static_cast<size_t>(n > 0 ? n : 1), sizeof(double)));
    double *prex = static_cast<double *>(mem_calloc(a, static_cast<size_t>(m->ncols > 0 ? m->ncols : 1), sizeof(double)));
    int32_t *ind = static_cast<int32_t *>(mem_calloc(a, static_cast<size_t>(m->ncols > 0 ? m->ncols : 1), sizeof(int32_t)));
    int32_t *effort = static_cast<int32_t *>(mem_calloc(a, 1, sizeof(int32_t)));
    int32_t *count = static_cast<int32_t *>(mem_calloc(a, 1, sizeof(int32_t)));
    int32_t **indices = static_cast<int32_t **>(mem_calloc(a, 1, sizeof(int32_t *)));
    double **values = static_cast<double **>(mem_calloc(a, 1, sizeof(double *)));
    status = x && prex && ind && effort && count && indices && values ? 0 : VRNERR_NO_MEMORY;
    if (status == 0) status = mip_dist_read_incumbent(env, lp, x);
    // Having no integer solution is no error here: the run simply ships without a start.
    if (status == VRNERR_NO_INT_X) {
      status = 0;
    } else if (status == 0) {
      status = post_crush_x(env, lp, x, prex);
      if (status == 0) {
        // The start is dense: it lists every presolved column with its value, zeros included.
        for (int j = 0; j < m->ncols; ++j) ind[j] = j;
        effort[0] = -1;
        count[0] = m->ncols;
        indices[0] = ind;
        values[0] = prex;
        status = mip_build_mip_start_store(env, m->ncols, 1, effort, indices, values, count, starts_out);
        if (status == 0) {   // the store took the arrays
          // Clearing the locals keeps the frees below from releasing memory the store now owns. If
          // building failed, they are still set and are freed here.
          ind = nullptr;
          prex = nullptr;
          effort = nullptr;
          count = nullptr;
          indices = nullptr;
          values = nullptr;
        }
      }
    }
    mem_free(a, &x);
    mem_free(a, &prex);
    mem_free(a, &ind);
    mem_free(a, &effort);
    mem_free(a, &count);
    mem_free(a, &indices);
    mem_free(a, &values);
  }
  if (status != 0) {
    dmip_rowblock_release(env, lazy_out);
    dmip_rowblock_release(env, user_out);
    mip_free_mip_starts(env, starts_out);
  }
  return status;
}

// Temporarily hangs the crushed rows and start on the problem, writes it to memory once, publishes
// that image to the worker group and has each worker read it. Whatever the outcome, the problem
// and the parameter changed for the write are put back before returning. On success every worker's
// current node is the root.
int dmip_ship_problem(DistMipMaster *m, DistMipNode *root, double objoffset) {
  Environment *env = m->env;
  int status = 0;
  for (int i = 0; i < m->solver_count && status == 0; ++i) {
    DistMipSolver *s = &m->solvers[i];
    // A worker may still hold a problem; it is freed before a new one is created below. The
    // cutoffs are reset to the sense times 1e75, so no earlier value counts as already sent.
    if (s->lp) status = VRNLfreeprob(s->env, &s->lp);
    s->shape = m;
    s->last_cutoff = m->objsen * 1e75;
  }
  // Nothing on the problem has been changed up to here, so this early return needs no restoring.
  // From the saves below on, every exit must pass through the end of the function.
  if (status != 0) return status;
  m->sent_cutoff = m->objsen * 1e75;

  vrnlp *chosen = shipped_problem(m);
  // These are the problem's own sets and starts. They are only set aside while the crushed ones
  // stand in, and ownership does not change.
  void *saved_lazy = chosen->data->lazycons;
  void *saved_user = chosen->data->usercuts;
  MipHolder *holder = chosen->mip;
  MipStartStore *saved_starts = holder ? holder->starts : nullptr;
  const int32_t saved_flag = env->mip_params->save_starts;
  DistMipRowBlock *lazy = nullptr, *user = nullptr;
  MipStartStore *starts = nullptr;
  UserRowSet *lazy_set = nullptr, *user_set = nullptr;
  bool temporary_holder = false;
  vrniodevice *device = nullptr;

  do {
    if (m->presolved) {
      // The user's rows are in the columns of the original problem, so a presolved problem needs
      // crushed copies. Without presolve the problem already carries its rows and starts in the
      // right space.
      if ((status = dmip_crush_rows(m, &lazy, &user, &starts))) break;
      if (lazy && (status = rows_to_set(env, chosen, lazy, 'l', &lazy_set))) break;
      if (user && (status = rows_to_set(env, chosen, user, 'u', &user_set))) break;
      if (lazy_set) chosen->data->lazycons = lazy_set;
      if (user_set) chosen->data->usercuts = user_set;
      if (starts) {
        // The presolved problem may have no MIP object to hang the start on. One is created just
        // for the write and is noted in temporary_holder, so that it can be removed afterwards.
        if (!chosen->mip) {
          if ((status = mip_reset_problem_mip_data(env, chosen))) break;
          holder = chosen->mip;
          temporary_holder = true;
          saved_starts = holder->starts;
        }
        holder->starts = starts;
      }
    }
    // Switched on for the write, so that the starts go into the image along with the problem; the
    // user's setting returns at the end.
    env->mip_params->save_starts = 1;
    if ((status = iodev_open_memory(nullptr, 0, IODEV_MODE_WRITE, &device))) break;
    if ((status = io_write_problem_device(env, chosen, "distmip.sav.gz", device, nullptr))) break;
    for (int i = 0; i < m->solver_count && status == 0; ++i) {
      DistMipSolver *s = &m->solvers[i];
      // Problems are created for all workers before publishing, so that each has one to read the
      // image into. A null problem with a zero status is turned into an error.
      s->lp = VRNLcreateprob(s->env, &status, "DISTMIP");
      if (!s->lp && status == 0) status = VRNERR_NO_PROBLEM;
    }
    if (status != 0) break;
    // The group operations are looked up through the first worker's environment but address the
    // whole worker group. A table without them ends the set-up as unsupported.
    const RemoteOnlyTable *t = dmip_remote_table(m->solvers[0].env);
    if (!t || !t->group_publish || !t->group_set_objoffset) {
      status = VRNERR_UNSUPPORTED_OPERATION;
      break;
    }
    status = t->group_publish(m->worker_group, "distmip.sav.gz", static_cast<VRNLONG>(iodev_memory_length(device)),
                              iodev_memory_data(device));
    // The objective constant is sent separately from the image, by a group call of its own.
    if (status == 0) status = t->group_set_objoffset(m->worker_group, objoffset);
    // Each worker reads the published image into its problem.
    for (int i = 0; i < m->solver_count && status == 0; ++i)
      status = VRNLreadcopyprob(m->solvers[i].env, m->solvers[i].lp, "distmip.sav.gz", nullptr);
    if (status != 0) break;
    // The root node carries the problem's user cuts when cuts travel as user cuts.
    if (m->cut_transfer == 1 && cut_num_user_cuts(m->lp) > 0) {
      if (m->presolved) {
        // The crushed block passes to the root node. Clearing the local keeps the release at the
        // end from dropping the reference the node now holds.
        root->user_cuts = user;
        user = nullptr;
      } else {
        // Without presolve no block was built above, so one is copied from the user's set, already
        // in the right columns.
        status = set_to_rows(env, static_cast<const UserRowSet *>(m->lp->data->usercuts), &root->user_cuts);
        if (status != 0) break;
      }
    }
    for (int i = 0; i < m->solver_count; ++i) m->solvers[i].node = root;
  } while (false);

  // The original sets must be back before the temporary ones are freed, or the problem would point
  // at freed rows.
  chosen->data->lazycons = saved_lazy;
  chosen->data->usercuts = saved_user;
  cut_free_user_row_set(env, &lazy_set);
  cut_free_user_row_set(env, &user_set);
  // Taking the crushed start out of the holder first matters: the reset of a temporary holder
  // below must not meet a store that is freed separately afterwards.
  if (holder) holder->starts = saved_starts;
  if (temporary_holder) mip_reset_problem_mip_data(env, chosen);
  dmip_rowblock_release(env, &lazy);
  dmip_rowblock_release(env, &user);
  mip_free_mip_starts(env, &starts);
  env->mip_params->save_starts = saved_flag;
  // The published image was read straight from the device's memory, so the device stays open until
  // now.
  if (device) iodev_close(&device);
  return status;
}

// Brings a worker's problem back to the root: no current node, only the shipped rows and the root
// bounds. The worker must already have its problem, and the master's shape arrays must be filled.
int dmip_solver_reset(DistMipSolver *s) {
  const DistMipMaster *m = s->master;
  s->node = nullptr;
  int status = 0;
  const int rows = VRNLgetnumrows(s->env, s->lp);
  // Rows a worker added stand after the shipped ones. With 100 shipped rows and 130 present, rows
  // 100 to 129 are deleted.
  if (rows > m->nrows) status = VRNLdelrows(s->env, s->lp, m->nrows, rows - 1);
  // All columns are reset, since the worker may have tightened any of them. The values are the
  // master's current root bounds, including global bounds applied after the ramp-up.
  if (status == 0 && m->ncols > 0) status = VRNLchgbds(s->env, s->lp, m->ncols, m->col_index, m->lower_tags, m->root_lb);
  if (status == 0 && m->ncols > 0) status = VRNLchgbds(s->env, s->lp, m->ncols, m->col_index, m->upper_tags, m->root_ub);
  return status;
}

// Runs the whole sequence in one block that breaks out on failure or as soon as the outcome is
// known; the outcome and the clean-up below it then run from whatever state was reached. Returns 0
// or the first failure, while the solution status goes to the problem and the master.
int dmip_setup_and_search(DistMipMaster *m, Stopwatch *search_clock, int *summary_switch) {
  Environment *env = m->env;
  vrnlp *lp = m->lp;
  const double setup_start = clock_seconds(m);
  *summary_switch = read_int(env, VRN_PARAM_RAMPUPDURATION, 0);
  SavedDisplays displays{};
  quiet_displays(env, &displays);
  int status = 0;       // the run's solution status
  // failure stops the set-up and normally skips the outcome. search_failure is kept apart, so that
  // a failing tree search still reports the incumbent and pool it reached before its error is
  // returned.
  int failure = 0;      // the first failing operation
  int search_failure = 0;
  DistMipNode *root = nullptr;
  bool prepared = false;
  bool settled = false;

  do {
    clk_get_time(env, &m->start_time);
    if ((failure = clk_get_dettime(env, &m->start_dettime))) break;
    // The run's time limit bounds every wait on a worker: past it, a worker
    // that gives no sign of life for a moment is given up.
    if (m->time_limit < 1e75) {
      // What is left of the limit is passed, not the limit itself: 3600 seconds with 20 gone gives
      // 3580. A limit already passed gives 0, never a negative wait.
      const double left = std::max(0.0, m->time_limit - clock_seconds(m));
      for (int i = 0; i < m->solver_count && !failure; ++i) {
        const RemoteOnlyTable *t = dmip_remote_table(m->solvers[i].env);
        if (t && t->set_wait_deadline) failure = t->set_wait_deadline(m->solvers[i].env, left);
      }
      if (failure) break;
    }

    // Starts are processed before presolve, while the problem is still in the user's columns.
    // prepared records that mip_dist_prepare has run, so it is not repeated further down.
    if (read_int(env, VRN_PARAM_ADVIND, 1) != 0 && mip_dist_has_starts(env, lp)) {
      if ((failure = prepare_starts(m))) break;
      prepared = true;
    }

    if ((failure = dmip_node_create(env, 0, 0, 0, &root))) break;
    root->pinned = 1;
    m->presolved = 0;
    if (read_int(env, VRN_PARAM_PREIND, 1) != 0) {
      const int outcome = mip_dist_presolve(env, lp);
      // Two presolve outcomes are not failures but mean the problem is finished here, so nothing
      // is shipped.
      if (outcome == 1101 || outcome == 1117) settled = true;
      else if (outcome != 0) {
        failure = outcome;
        break;
      }
    }
    if (!settled && lp->presolve) {
      // Presolve data without a presolved problem also counts as settled. If there is no presolve
      // data at all, the user's problem itself is shipped.
      vrnlp *pp = nullptr;
      pre_get_presolved_problem(env, lp, &pp);
      if (pp) m->presolved = 1;
      else settled = true;
    }
    if (settled) {
      // Solved here: the master takes the figures the local solve left.
      failure = opt_mip_internal(env, lp, nullptr);
      // The local solve has set the problem's own status and solution. The outcome block is
      // therefore skipped for a settled run, and only the master's figures are copied.
      mip_dist_read_counts(lp, &m->best_bound, &m->nodes_done, &m->iterations, &m->nodes_left);
      break;
    }

    vrnlp *chosen = shipped_problem(m);
    // The master's shape is that of the shipped problem, and the arrays, the crushing and
    // dmip_solver_reset rely on it. It must be set before allocate_shape.
    m->ncols = lp_get_numcols(env, chosen);
    m->nrows = lp_get_numrows(env, chosen);
    double objoffset = 0.0;
    if ((failure = opt_get_obj_offset(env, chosen, &objoffset))) break;
    m->objsen = chosen->data->objsen < 0 ? -1.0 : 1.0;
    // The master keeps the cutoff in the sense of the shipped problem, which
    // its solvers and their candidates use; presolve turns a maximization
    // into a minimization, so the user's cutoff changes sign with it.
    if (m->objsen != dmip_user_sense(m)) m->cutoff = -m->cutoff;
    if ((failure = allocate_shape(m, chosen))) break;

    const int n = m->solver_count;
    dmip_log_printf(m, "Running distributed MIP on %d solver%s.", n, plural(n));
    if ((failure = allocate_candidates(m))) break;
    if (!prepared && (failure = mip_dist_prepare(env, lp))) break;

    double mark_seconds = clock_seconds(m), mark_ticks = clock_ticks(m);
    dmip_log_printf(m, "Setting up %d distributed solver%s.", n, plural(n));
    if ((failure = dmip_ship_problem(m, root, objoffset))) break;
    dmip_log_printf(m, "Setup time = %.2f sec. (%.2f ticks)", clock_seconds(m) - mark_seconds,
                    clock_ticks(m) - mark_ticks);

    if ((failure = mip_dist_create_search_record(env, lp))) break;
    if (m->presolved) {
      // Needed only when the shipped columns differ from the user's: it has the length of the
      // user's problem, to hold a point translated back from the presolved one.
      const int ucols = lp_get_numcols(env, lp);
      m->uncrush_x = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(ucols > 0 ? ucols : 1),
                                                      sizeof(double)));
      if (!m->uncrush_x) {
        failure = VRNERR_NO_MEMORY;
        break;
      }
      m->uncrush_length = ucols;
    }

    RampupResult result{};
    if ((failure = dmip_rampup(m, &result, summary_switch))) break;
    // Workers lost in the ramp-up (or found gone now) are out; the winner's
    // tree goes on only on a winner that is still there.
    if ((failure = dmip_drop_gone_solvers(m, 0))) break;
    const int winner = result.winner;
    DistMipSolver *w = winner >= 0 && winner < n ? &m->solvers[winner] : nullptr;
    // A zero status means the search has to continue from the winner's tree, which is gone with
    // the worker. The break leads to the recovery after the block, which may still use the best
    // candidate.
    if (result.status == 0 && w && w->lost) {
      failure = m->lost_status;
      break;
    }
    if (!dmip_status_is_failure(result.status) && w) {
      // The counts of the run so far are those of the winner; the other racers' nodes are not
      // added.
      m->nodes_done = m->node_count = VRNLgetnodecnt(w->env, w->lp);
      m->nodes_left = VRNLgetnodeleftcnt(w->env, w->lp);
      m->iterations = VRNLgetmipitcnt(w->env, w->lp);
      // The winner's ticks are charged to the master's work once; clearing the field keeps them
      // from being charged again.
      if (w->charged_ticks > 0) clk_charge(m->work, static_cast<uint64_t>(w->charged_ticks));
      w->charged_ticks = 0;
    }
    if (result.status > 0) {
      // The bound only ever rises here. A winner reporting 95 when the master already knows 97
      // leaves 97.
      if (result.best_bound > m->best_bound) m->best_bound = result.best_bound;
      if (!dmip_status_is_failure(result.status)) {
        // The master's own limits are asked first, and the ramp-up's status is used only if they
        // decide nothing. A status already set is never overwritten.
        const int decided = dmip_check_termination(m);
        if (decided != 0 && m->status == 0) m->status = decided;
      }
      if (m->status == 0) m->status = result.status;
      break;
    }
    if (!w) {
      failure = VRNERR_BAD_ARGUMENT;
      break;
    }

    mark_seconds = clock_seconds(m);
    mark_ticks = clock_ticks(m);
    dmip_log_printf(m, "Setting up %d solver%s for distributed tree search.", n, plural(n));
    // The global bounds must be in the root arrays before the workers are reset below, because the
    // reset copies those arrays to each worker.
    if ((failure = dmip_merge_global_info(env, chosen, m, winner, &m->global_info))) break;
    if (m->global_info.bound_count > 0) dmip_apply_bound_changes(m->root_lb, m->root_ub, &m->global_info);

    if ((failure = VRNLEgetrootticks(w->env, w->lp, &w->root_ticks, &w->root_seconds))) break;
    // Two nodes per solver are taken from the winner to give the others work, but no more than it
    // has: with 4 solvers, 8 wanted and 5 left, 5 are taken.
    int64_t take = 2 * static_cast<int64_t>(n);
    if (result.nodes_left < take) take = result.nodes_left;
    if (take > 0 && (failure = dmip_grab_nodes(m, w, take, nullptr, nullptr))) break;

    for (int i = 0; i < n && failure == 0; ++i) {
      DistMipSolver *s = &m->solvers[i];
      if (s->lost) {
        s->node = nullptr;
        continue;
      }
      s->last_status = -1;
      s->improvements = 0;
      s->runs_finished = 0;
      s->mark = -1;
      s->charged_ticks = 0;
      // The winner keeps its problem, its current node and its local heap, since the tree goes on
      // from there. Only the other workers are put back to the root.
      if (s == w) {
        if (result.nodes_left >= 0) {
          const double heap_best = dmip_heap_best_bound(&s->local_heap);
          if (s->node) {
            const double own = s->last_status < 0 ? -1e75 : s->bound;
            const double node_bound = s->node->bound > own ? s->node->bound : own;
            // The root stands for everything still open at the winner, so it gets the smaller of
            // the two bounds: a heap best of 12 and a node bound of 10 give 10.
            root->bound = heap_best < node_bound ? heap_best : node_bound;
          } else {
            root->bound = heap_best;
          }
          root->flags |= 1;
        }
        continue;
      }
      // A losing racer's tree is dropped along with its counts, so the nodes reported later do not
      // include work that was thrown away.
      s->node = nullptr;
      failure = dmip_solver_reset(s);
      s->run_nodes = s->run_left = s->run_iterations = 0;
      s->total_nodes = s->total_iterations = s->short_runs = s->total_runs = 0;
    }
    if (failure != 0) break;

    const int seed = read_int(env, VRN_PARAM_RANDOMSEED, 201610271);
    // The order matters: resetting to defaults clears what the ramp-up set, then the user's
    // changed parameters are copied, then the worker defaults are set. Resetting later would wipe
    // out the user's settings.
    for (int i = 0; i < n && failure == 0; ++i)
      if (!m->solvers[i].lost) failure = VRNLsetdefaults(m->solvers[i].env);
    if (failure != 0) break;
    if ((failure = dmip_copy_changed_params(m, env))) break;
    if ((failure = dmip_set_worker_defaults(m, seed))) break;
    if ((failure = dmip_broadcast_no_reductions(m, m->quadratic))) break;
    const RemoteOnlyTable *t = dmip_remote_table(m->solvers[0].env);
    if (!t || !t->group_set_long || !t->group_set_double) {
      failure = VRNERR_UNSUPPORTED_OPERATION;
      break;
    }
    if ((failure = t->group_set_long(m->worker_group, 2116, -1))) break;
    // This value is sent only while the user has left the parameter at its default, so an explicit
    // setting survives.
    if (prm_is_at_default(env, 2158) && (failure = t->group_set_double(m->worker_group, 2158, 1024.0))) break;
    if ((failure = dmip_apply_machine_settings(env, m->vmconfig, m->workers, 0, nullptr,
                                               *summary_switch == -1 ? 1 : 0)))
      break;
    dmip_log_printf(m, "Setup time = %.2f sec. (%.2f ticks)", clock_seconds(m) - mark_seconds,
                    clock_ticks(m) - mark_ticks);

    clk_start_stopwatch(env, search_clock);
    dmip_log_printf(m, "Starting distributed tree search on %d solver%s.", n, plural(n));
    const double factor = read_double(env, 2168, 1.0);
    // The work budget scales with the winner's root effort: 2.5 root ticks and a factor of 1 give
    // 2621440, rounded up when not whole. The time value passed to the search is scaled by the
    // same factor.
    const int64_t budget = static_cast<int64_t>(std::ceil(1048576.0 * w->root_ticks * factor));
    search_failure = dmip_tree_search(m, budget, search_clock, w->root_seconds * factor);
    clk_stop_stopwatch(env, search_clock);
    // A search that ended because its workers were lost keeps what they found.
    if (search_failure != 0 && m->lost_status != 0 && m->incumbent < 1e75) {
      if (m->status == 0) m->status = 109;
      search_failure = 0;
    }
    // A result that is no error is a solution status, such as one a limit decided. It moves to the
    // master's status unless one is set already, and the outcome is then handled as a normal end.
    if (search_failure != 0 && !lp_is_error_status(search_failure)) {
      if (m->status == 0) m->status = search_failure;
      search_failure = 0;
    }
    // Reached whether or not the search failed, so the counts also cover a search that was cut
    // short.
    dmip_count_nodes(m, &m->nodes_done, &m->nodes_left, nullptr, nullptr, nullptr, &m->iterations);
  } while (false);

  // A failure that came with a lost worker ends the run with what the workers
  // found: their best candidate, with the status the limits decide or that
  // of a failure with an incumbent (109).  Without an incumbent the failure
  // stands.
  if (failure != 0 && !settled && m->lost_status != 0 && m->incumbent_x) {
    int installed = 0;
    // The candidate must be installed before m->incumbent is tested, because that value shows
    // whether there is a solution to report. Clearing failure lets the outcome block below run.
    if (dmip_install_best_candidate(m, &installed) == 0 && m->incumbent < 1e75) {
      if (m->status == 0 && !dmip_check_termination(m)) m->status = 109;
      failure = 0;
    }
  }
  if (failure == 0 && !settled) {
    // The outcome: the pool, the incumbent and the solution status.
    status = m->status;
    // Keeps the first failure while the later steps still run, so that a problem with the pool
    // does not lose the incumbent.
    int first = mip_pool_merge_search_solutions(env, lp, 1);
    if (m->incumbent < 1e75) {
      // The objective is recomputed from the point on the user's problem, because the master's
      // value is in minimisation form and may have the opposite sign.
      const int offered = mip_dist_offer_incumbent(env, lp, m->incumbent_x, user_objective(env, lp, m->incumbent_x));
      if (first == 0) first = offered;
      // No status by now means no limit stopped the run. With an incumbent that gives 101, or 109
      // if the search failed; without one the branch below gives 103 or 110. A 114 becomes 113,
      // since there is a solution after all.
      if (status == 0) status = search_failure ? 109 : 101;
      if (status == 114) status = 113;
      // No bound passes the incumbent: a worker's bound holds only below the
      // cutoff its search ran under.
      if (m->best_bound > m->incumbent) m->best_bound = m->incumbent;
      mip_dist_store_bound(lp, m->best_bound);
    } else if (status == 0) {
      status = search_failure ? 110 : 103;
    }
    lp->solnstat = status;
    m->status = status;
    // With status 101 nothing remains to be explored, so nodes still counted as left are cleared.
    if (status == 101) m->nodes_left = 0;
    const int starts = mip_starts_from_solutions(env, lp);
    if (first == 0) first = starts;
    // An error of the search takes precedence over one from storing the outcome.
    failure = search_failure ? search_failure : first;
  }

  // From here on the code runs on every path, settled and failed runs included, so each step has
  // to cope with a set-up that stopped early.
  restore_displays(env, &displays);
  mem_free(env->allocator, &m->uncrush_x);
  m->uncrush_length = 0;
  // The root must leave the heaps and the workers before it is freed.
  if (root) unlink_root(m, root);
  dmip_node_free(env, &root);
  // Presolve data goes only after the outcome is stored, and only if this run shipped the
  // presolved problem.
  if (m->presolved) pre_discard_presolve(env, lp);
  m->elapsed = clock_seconds(m) - setup_start;
  return failure;
}
