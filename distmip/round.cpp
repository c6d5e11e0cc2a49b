// round: the services that drive all solvers of a run at once (changed
// parameters, reductions, cutoff, round limits, starting every solver, polling
// one) and the candidate incumbents.
//
// Candidates are kept in a bounded binary min-heap ordered by (objective in
// minimisation form, worker number, solution values bytewise): the root is the
// best.  The array has one slot beyond its capacity: a candidate pushed into a
// full heap enters that slot and moves up towards the root while it precedes
// its parent; whatever is left in the extra slot afterwards is dropped, so a
// better candidate is never the one that is freed.
#include <cstdio>
#include <cstring>

#include "distmip/master.h"
#include "mip/mip.h"
#include "problem/problem.h"
#include "xml/xml.h"

namespace {

// Solver 0 stands for the whole group here: its environment supplies the function table. With no
// solvers the result is null, which the three group setters below turn into
// VRNERR_UNSUPPORTED_OPERATION.
const RemoteOnlyTable *group_table(const DistMipMaster *m) {
  return m->solver_count > 0 ? dmip_remote_table(m->solvers[0].env) : nullptr;
}

int group_int(const DistMipMaster *m, int which, int value) {
  const RemoteOnlyTable *t = group_table(m);
  if (!t || !t->group_set_int || !m->worker_group) return VRNERR_UNSUPPORTED_OPERATION;
  return t->group_set_int(m->worker_group, which, value);
}
int group_long(const DistMipMaster *m, int which, int64_t value) {
  const RemoteOnlyTable *t = group_table(m);
  if (!t || !t->group_set_long || !m->worker_group) return VRNERR_UNSUPPORTED_OPERATION;
  return t->group_set_long(m->worker_group, which, value);
}
int group_double(const DistMipMaster *m, int which, double value) {
  const RemoteOnlyTable *t = group_table(m);
  if (!t || !t->group_set_double || !m->worker_group) return VRNERR_UNSUPPORTED_OPERATION;
  return t->group_set_double(m->worker_group, which, value);
}

// Parameters the changed-parameter copy never carries to the solvers: the
// screen switch, the limits and cutoffs the master passes itself, the API
// encoding and the incumbent file prefix.
bool never_copied(int number) {
  switch (number) {
    case 1035: case 1039: case 1127: case 1130: case 2006: case 2007: case 2015: case 2017: case 2108:
    case 2133: case 2143:
      return true;
    default:
      return false;
  }
}

// Candidate order: a precedes b.
bool precedes(const IncumbentCandidate &a, const IncumbentCandidate &b, int64_t length) {
  // Strict order: equal candidates do not precede each other, so a duplicate stays below the one
  // already in the heap.
  if (a.objective != b.objective) return a.objective < b.objective;
  if (a.worker != b.worker) return a.worker < b.worker;
  if (length <= 0 || !a.x || !b.x) return false;
  // Both vectors must hold the full length before memcmp reads them; otherwise the two count as
  // unordered.
  if (a.length < length || b.length < length) return false;
  // The byte comparison only makes ties repeatable. It is not a numeric order of the values, and
  // 0.0 and -0.0 count as different.
  return std::memcmp(a.x, b.x, sizeof(double) * static_cast<size_t>(length)) < 0;
}

// Without a run clock the elapsed time is 0, so the full limit still counts as remaining.
double run_seconds(const DistMipMaster *m) {
  return m->run_clock ? clk_stopwatch_seconds(m->env, m->run_clock) : 0.0;
}
double run_ticks(const DistMipMaster *m) {
  return m->run_clock ? clk_stopwatch_ticks(m->env, m->run_clock) : 0.0;
}

// The remaining run limits on all solvers (skip flags as in dmip_start_all_solvers).
int send_remaining_limits(const DistMipMaster *m, int skip) {
  // Each limit is sent only when it is finite and not skipped, and the first failure stops the
  // rest. With no finite limit nothing is sent, so a missing group is no error then.
  int st = 0;
  if (!(skip & DMIP_SKIP_TIME) && m->time_limit < DMIP_INFINITY) {
    const double left = m->time_limit - run_seconds(m);
    // An overrun limit is sent as 0, never as a negative number: limit 100 with 130 seconds used
    // gives -30, sent as 0.
    st = group_double(m, 1039, left > 0 ? left : 0.0);
  }
  if (!st && !(skip & DMIP_SKIP_DETTIME) && m->dettime_limit < DMIP_INFINITY) {
    const double left = m->dettime_limit - run_ticks(m);
    st = group_double(m, 1127, left > 0 ? left : 0.0);
  }
  if (!st && !(skip & DMIP_SKIP_NODES) && m->node_limit < DMIP_NO_LIMIT) {
    const int64_t left = m->node_limit - m->nodes_done;
    st = group_long(m, 2017, left > 0 ? left : 0);
  }
  if (!st && !(skip & DMIP_SKIP_SOLUTIONS) && m->solution_limit < DMIP_NO_LIMIT) {
    int64_t left = m->solution_limit - m->incumbent_count;
    if (left < 0) left = 0;
    // The solution limit goes out only when at most one solution is left. With limit 10 and 3
    // found, 7 remain and nothing is sent; with 9 found, 1 is sent.
    if (left <= 1) st = group_long(m, 2015, left);
  }
  if (!st && !(skip & DMIP_SKIP_ITERATIONS) && m->iteration_limit < DMIP_NO_LIMIT) {
    const int64_t left = m->iteration_limit - m->iterations;
    st = group_long(m, 2133, left > 0 ? left : 0);
  }
  return st;
}

}  // namespace

// Reads the numbers of the changed parameters, then fetches each value by its type and passes it
// to the solvers. The first failure ends the copy; values already sent stay set.
int dmip_copy_changed_params(DistMipMaster *m, Environment *env) {
  VRNENVptr h = static_cast<vrnenv *>(env);
  int count = 0, surplus = 0;
  // The first call offers no space, so it only measures: with 5 changed parameters surplus comes
  // back as -5 and the second call gets room for 5. With none changed, count stays 0 and the loop
  // below does nothing.
  int st = VRNLgetchgparam(h, &count, nullptr, 0, &surplus);
  int *numbers = nullptr;
  if (st == VRNERR_NEGATIVE_SURPLUS && surplus < 0) {
    const int need = -surplus;
    numbers = mem_alloc_n<int>(env, need);
    if (!numbers) return VRNERR_NO_MEMORY;
    st = VRNLgetchgparam(h, &count, numbers, need, &surplus);
  }
  for (int k = 0; !st && k < count; ++k) {
    const int number = numbers[k];
    if (never_copied(number)) continue;
    int type = 0;
    st = VRNLgetparamtype(h, number, &type);
    if (st) break;
    if (type == 1) {
      int value = 0;
      st = VRNLgetintparam(h, number, &value);
      if (!st) st = group_int(m, number, value);
    } else if (type == 2) {
      double value = 0.0;
      st = VRNLgetdblparam(h, number, &value);
      if (!st) st = group_double(m, number, value);
    } else if (type == 3) {
      char value[512];
      st = VRNLgetstrparam(h, number, value);
      // Strings do not go through the group table as the other types do; they are set solver by
      // solver, leaving out the lost ones.
      for (int i = 0; !st && i < m->solver_count; ++i)
        if (!m->solvers[i].lost) st = VRNLsetstrparam(m->solvers[i].env, number, value);
    } else if (type == 4) {
      VRNLONG value = 0;
      st = VRNLgetlongparam(h, number, &value);
      if (!st) st = group_long(m, number, value);
    }
  }
  // Freed before the status is tested, so a failed copy releases the list too.
  mem_free(env->allocator, &numbers);
  if (st) return st;
  int32_t presolve = 1;
  if (prm_get_int(env, 2174, &presolve) == 0 && presolve == 0) st = group_int(m, 1030, 0);
  return st;
}

// Parameters 1079, 2145 and 1058 are set to 0 in every case, 1030 and 1057 only for a quadratic
// problem. A failure leaves the earlier ones set.
int dmip_broadcast_no_reductions(DistMipMaster *m, int quadratic) {
  int st = group_int(m, 1079, 0);
  if (!st) st = group_int(m, 2145, 0);
  if (!st) st = group_int(m, 1058, 0);
  if (!st && quadratic) st = group_int(m, 1030, 0);
  if (!st && quadratic) st = group_int(m, 1057, 0);
  return st;
}

int dmip_broadcast_cutoff(DistMipMaster *m, double cutoff) {
  // The sense of the first solver's problem decides when its shape is known, else the master's. It
  // selects 2007 for minimisation and 2006 for maximisation; never_copied holds back both, so the
  // parameter copy cannot overwrite the cutoff sent here.
  const double sense = m->solver_count > 0 && m->solvers[0].shape ? m->solvers[0].shape->objsen : m->objsen;
  const int st = group_double(m, sense >= 0 ? 2007 : 2006, cutoff);
  if (st) return st;
  // The records change only after a successful send, so they keep matching what the solvers were
  // last given.
  m->sent_cutoff = cutoff;
  for (int i = 0; i < m->solver_count; ++i) m->solvers[i].last_cutoff = cutoff;
  return 0;
}

void dmip_set_round_limits(DistMipMaster *m, const DistMipRoundLimits *limits) {
  // Each solver gets its own copy, so the caller's struct need not outlive the call.
  for (int i = 0; i < m->solver_count; ++i) m->solvers[i].limits = *limits;
}

// Sends the remaining limits, then starts the solvers in index order and links those that report
// started into the running list. The outcome is all or nothing: after a failure the started
// requests are cancelled and collected and the list is empty again.
int dmip_start_all_solvers(DistMipMaster *m, int skip_flags) {
  int st = send_remaining_limits(m, skip_flags);
  m->running = DistMipSolverList{};
  for (int i = 0; !st && i < m->solver_count; ++i) {
    DistMipSolver *s = &m->solvers[i];
    int started = 0;
    // The limits went to all solvers at once above.
    st = dmip_solver_start(m->env, s, &started, DMIP_SKIP_ALL);
    if (!st && started) {
      s->prev = m->running.tail;
      s->next = nullptr;
      if (m->running.tail) m->running.tail->next = s;
      else m->running.head = s;
      m->running.tail = s;
      ++m->running.count;
    }
  }
  if (!st) return 0;
  // Cancels go to all running solvers before any is collected, so that collecting one does not
  // wait while the others work on.
  for (DistMipSolver *s = m->running.head; s; s = s->next)
    if (s->request) dmip_remote_cancel(s->env, s->request);
  // Goes over the whole array, not the running list, so a request left by a solver that never
  // joined the list is collected as well.
  for (int i = 0; i < m->solver_count; ++i) {
    DistMipSolver *s = &m->solvers[i];
    s->prev = s->next = nullptr;
    if (s->request) dmip_solver_collect(m->env, s, nullptr, nullptr);
  }
  m->running = DistMipSolverList{};
  return st;
}

int dmip_solver_poll(DistMipSolver *s, int *kind) {
  *kind = 0;
  if (!s->request) return 0;
  int state = 0;
  const int st = dmip_remote_poll(s->env, s->request, &state);
  *kind = state;
  // The poll status is reduced to 0 or 1; callers cannot read an error code from it.
  return st ? 1 : 0;
}

// Tells beforehand whether a candidate is worth pushing. It compares only objective and worker, so
// a tie in both counts as acceptable and the solution values are left to the push.
int dmip_candidates_would_accept(const DistMipCandidates *heap, const IncumbentCandidate *c) {
  if (heap->cand_count < heap->cand_limit) return 1;
  // Only the leaves are scanned, because no parent is worse than its children. With 5 entries
  // these are indices 2 to 4.
  for (int64_t i = heap->cand_count / 2; i < heap->cand_count; ++i) {
    const IncumbentCandidate &e = heap->candidates[i];
    if (e.objective > c->objective) return 1;
    if (e.objective == c->objective && e.worker >= c->worker) return 1;
  }
  return 0;
}

// Takes over the solution vector of each candidate and nulls the caller's pointer. If memory runs
// out, it returns before taking any, so the caller still owns them all.
int dmip_candidates_push(Environment *env, DistMipCandidates *heap, int64_t n, IncumbentCandidate *cands) {
  if (n <= 0) return 0;
  if (heap->cand_count + n > heap->cand_capacity && heap->cand_capacity < heap->cand_limit) {
    // Growth is geometric but capped: capacity 4 with 3 entries and 2 new ones gives 2*4 + 2*2 =
    // 12, or cand_limit if smaller. The allocation adds one for the extra slot.
    int64_t want = 2 * heap->cand_capacity + 2 * n;
    if (want > heap->cand_limit) want = heap->cand_limit;
    IncumbentCandidate *items = heap->candidates;
    if (!mem_resize_n(env->allocator, &items, want + 1)) return VRNERR_NO_MEMORY;
    heap->candidates = items;
    heap->cand_capacity = want;
  } else if (!heap->candidates) {
    IncumbentCandidate *items = nullptr;
    if (!mem_resize_n(env->allocator, &items, heap->cand_capacity + 1)) return VRNERR_NO_MEMORY;
    heap->candidates = items;
  }
  IncumbentCandidate *a = heap->candidates;
  for (int64_t k = 0; k < n; ++k) {
    IncumbentCandidate c = cands[k];
    cands[k].x = nullptr;
    int64_t i = heap->cand_count;
    // Parents move down into the gap and c is written once at the end. An entry starting at index
    // 3 is compared with index 1, then with index 0.
    while (i > 0) {
      const int64_t parent = (i - 1) / 2;
      if (!precedes(c, a[parent], c.length)) break;
      a[i] = a[parent];
      i = parent;
    }
    a[i] = c;
    if (heap->cand_count < heap->cand_limit) {
      ++heap->cand_count;
    } else {
      // Full: the entry left in the extra slot goes.
      mem_free(env->allocator, &a[heap->cand_count].x);
      // Resetting the slot leaves no stale entry beyond cand_count.
      a[heap->cand_count] = IncumbentCandidate{};
    }
  }
  return 0;
}

// Frees the solution vectors but keeps the array and its capacity for the next pushes.
void dmip_candidates_clear(Environment *env, DistMipCandidates *heap) {
  if (!heap->candidates) {
    heap->cand_count = 0;
    return;
  }
  for (int64_t i = 0; i < heap->cand_count; ++i) mem_free(env->allocator, &heap->candidates[i].x);
  heap->cand_count = 0;
}

// Takes the root of the heap as the new incumbent if it is strictly better, then empties the heap
// whatever the outcome. The losing candidates are not kept for a later call.
int dmip_install_best_candidate(DistMipMaster *m, int *installed) {
  *installed = 0;
  DistMipCandidates *heap = &m->cands;
  if (heap->cand_count <= 0) return 0;
  Environment *env = m->env;
  IncumbentCandidate *best = &heap->candidates[0];
  int st = 0;
  if (best->objective < m->incumbent) {
    SolutionPool *pool = mip_problem_pool(m->lp, &st);
    if (!pool) {
      // Made as a run makes it; none when the pool capacity is 0.
      SolutionPool *made = nullptr;
      st = mip_create_working_pool(&made, env, m->lp, 1);
      if (!st) pool = mip_problem_pool(m->lp, nullptr);
    }
    if (!st) {
      double *x = best->x;
      // The vectors are swapped, not copied: the old incumbent goes into the heap entry and is
      // freed by the clear at the end.
      best->x = m->incumbent_x;
      m->incumbent_x = x;
      m->incumbent = best->objective;
      // The cutoff only ever tightens: downwards for minimisation, upwards for maximisation.
      if (m->objsen >= 0) {
        if (best->cutoff < m->cutoff) m->cutoff = best->cutoff;
      } else if (best->cutoff > m->cutoff) {
        m->cutoff = best->cutoff;
      }
      // The incumbent is stored in minimisation form; the factor from dmip_user_sense turns it
      // back into the user's objective value.
      st = mip_offer_outside_incumbent(env, m->lp, m->incumbent_x, dmip_user_sense(m) * m->incumbent, nullptr);
    }
    char prefix[512] = {0};
    if (!st && prm_get_str(env, 2143, prefix) == 0 && prefix[0]) {
      // Counted before writing, so a failed write uses up its number. With prefix "run" the first
      // file is run-00001.sol.
      ++m->solution_file_count;
      char name[600];
      std::snprintf(name, sizeof name, "%s-%05lld.sol", prefix, static_cast<long long>(m->solution_file_count));
      st = xml_write_given_solution(env, m->lp, name, m->incumbent_x);
      if (st) {
        msg_printf(env, env->channel_ptr[0], "Unable to write new incumbent to file '%s' (%d).\n", name, st);
      } else {
        dmip_log_printf(m, "New incumbent written to file '%s'.\n", name);
      }
    }
    if (!st) {
      ++m->incumbent_count;
      int result = 0;
      if (pool)
        st = mip_pool_add_solution(env, m->lp, pool, m->incumbent_x, 0, 0, dmip_user_sense(m) * m->incumbent, &result);
      *installed = 1;
    }
  }
  dmip_candidates_clear(env, heap);
  return st;
}
