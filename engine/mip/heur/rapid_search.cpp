// rapid_search: the rapid search engine and its clique variant (see
// rapid_search.h).
#include "mip/heur/rapid_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/heur/common.h"
#include "mip/heur/subgradient.h"
#include "mip/structure/cliques.h"
#include "mip/node/feasibility.h"
#include "runtime/runtime.h"
#include "mip/records/object.h"
#include "problem/problem.h"

// ---------------------------------------------------------------------------
// The state and the engine

int heur_rapid_create_state(Environment *env, RapidSearchState **out, int n) {
  *out = nullptr;
  // Three int arrays of n + 1 entries sit behind the header. That is enough for the stack: a node
  // pops one entry and pushes two, so it grows by one per level, and it grows only while a column
  // is open. With n = 2 the sizes are 1 at the start, 2 after the root branches and 3 after the
  // next level does.
  const size_t ints = 3 * (static_cast<size_t>(std::max(n, 0)) + 1);
  // Rounding the header up to a multiple of 16 keeps the int arrays behind it aligned.
  const size_t header = (sizeof(RapidSearchState) + 15) & ~static_cast<size_t>(15);
  auto *block = static_cast<char *>(mem_alloc(env->allocator, header + ints * sizeof(int32_t)));
  if (!block) return VRNERR_NO_MEMORY;
  auto *s = reinterpret_cast<RapidSearchState *>(block);
  *s = RapidSearchState{};
  s->n = n;
  s->stack = reinterpret_cast<int32_t *>(block + header);
  s->stack_trail = s->stack + n + 1;
  s->trail = s->stack_trail + n + 1;
  // The default limits are too large to bind. The caller lowers them as needed and must supply the
  // bound arrays lower and upper before a search.
  s->tick_limit = 1e75;
  s->node_limit = 9223372036800000000LL;
  s->probe = 1;
  *out = s;
  return 0;
}

// One free releases the state with its stack and trail arrays. The arrays lower and upper are the
// caller's and are not freed here.
void heur_rapid_free_state(Environment *env, RapidSearchState **state_p) {
  if (state_p && *state_p) mem_free(env->allocator, state_p);
}

// Takes fixings back, newest first, until the trail holds size entries. No old values are stored:
// a fixing moved one bound of an open 0-1 column, so the bound simply returns to 1 (upper) or 0
// (lower). A column closed by its starting bounds must therefore stay off the trail, or undoing
// would open it.
void heur_rapid_undo_to(RapidSearchState *s, int size, WorkCounter *counter) {
  const int n = s->n;
  uint64_t work = 0;
  while (s->trail_size > size) {
    const int code = s->trail[--s->trail_size];
    const int c = code < n ? code : code - n;
    const int v = code < n ? 0 : 1;
    if (v == 0) s->upper[c] = 1;
    else s->lower[c] = 0;
    // The handler sees the bound already restored and gets the same code as at the fixing, so it
    // can reverse its own counters exactly.
    if (s->on_unfix) s->on_unfix(s->handler_data, c, v, code, counter);
    work += 2;
  }
  if (work) clk_charge(counter, work);
}

// A code below n fixes that column at 0, a code n + j fixes column j at 1: with n = 5, code 2 is
// column 2 at 0 and code 7 is column 2 at 1. Nothing is tested here, so the caller must pass an
// open column; a second trail entry for the same column would reopen it too early when undone.
void heur_rapid_fix(RapidSearchState *s, int code, WorkCounter *counter) {
  const int n = s->n;
  const int c = code < n ? code : code - n;
  const int v = code < n ? 0 : 1;
  if (v == 0) s->upper[c] = 0;
  else s->lower[c] = 1;
  s->trail[s->trail_size++] = code;
  if (s->on_fix) s->on_fix(s->handler_data, c, v, code, counter);
  clk_charge(counter, 1);
}

// Depth-first search with an explicit stack: pop a decision, go back to its parent's trail length,
// fix, propagate, probe, then branch or test the leaf. On success the bounds are left at the
// solution, so s->lower is the point. The trail is reset without undoing anything, so a caller
// that reuses the state must first set its bounds and counters afresh.
int heur_rapid_search(Environment *env, vrnlp *problem, RapidSearchState *s, void *context, RapidChoose choose,
                      RapidPropagate propagate, RapidProbe probe, RapidLeafCheck check, int *found, int *exhausted) {
  *found = 0;
  *exhausted = 0;
  WorkCounter *wc = env_counter(env);
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  clk_start_stopwatch(env, &sw);
  const int n = s->n;
  s->trail_size = 0;
  s->stack_size = 0;
  // The root entry carries decision -1, meaning nothing is fixed, and trail length 0.
  s->stack[s->stack_size] = -1;
  s->stack_trail[s->stack_size++] = 0;
  int64_t nodes = 0;
  bool limited = false;
  int st = 0;
  while (s->stack_size > 0) {
    const int decision = s->stack[--s->stack_size];
    const int position = s->stack_trail[s->stack_size];
    ++nodes;
    // A run cut short here ends with both found and exhausted at 0, so it cannot be mistaken for a
    // proof that no solution exists.
    if (nodes > s->node_limit || clk_stopwatch_ticks(env, &sw) > s->tick_limit) {
      limited = true;
      break;
    }
    // Termination is polled once per 10000 nodes. A stop returns its status with both results
    // still 0.
    if (nodes % 10000 == 0 && (st = env_map_stop_status_to_mip(env_check_termination(env)))) {
      clk_charge(wc, 6 * static_cast<uint64_t>(nodes));
      return st;
    }
    // The trail may still hold the fixings of a whole failed subtree. Cutting it back to the
    // length noted at the push restores the parent as it was after its own deductions, and this
    // has to precede the new fixing.
    heur_rapid_undo_to(s, position, wc);
    // The value n tells the callbacks that this is the root, where no column was decided.
    int last = n;
    if (decision >= 0) {
      heur_rapid_fix(s, decision, wc);
      last = decision < n ? decision : decision - n;
    }
    if (propagate) {
      int contradiction = 0;
      // Deduced fixings land on the same trail above the decision, so they disappear with it when
      // the search backs up.
      propagate(context, s, last, &contradiction, wc);
      if (contradiction) continue;
    }
    if (probe && s->probe) {
      int contradiction = 0;
      probe(context, s, &contradiction, wc);
      if (contradiction) continue;
    }
    // A negative answer means no open column is left to branch on; the lower bounds then form the
    // complete 0-1 point handed to check.
    const int next = choose(context, last, s->lower, s->upper, wc);
    if (next < 0) {
      int feasible = 0;
      if ((st = check(context, env, problem, s->lower, &feasible, wc))) {
        clk_charge(wc, 6 * static_cast<uint64_t>(nodes));
        return st;
      }
      if (feasible) {
        *found = 1;
        break;
      }
      continue;
    }
    // Value 1 is explored first: it is pushed last.
    s->stack[s->stack_size] = next;
    // Both children record the trail length reached after this node's propagation and probing, so
    // those deductions hold for the second child as well as the first.
    s->stack_trail[s->stack_size++] = s->trail_size;
    s->stack[s->stack_size] = n + next;
    s->stack_trail[s->stack_size++] = s->trail_size;
  }
  *exhausted = !*found && !limited && s->stack_size == 0;
  clk_charge(wc, 6 * static_cast<uint64_t>(nodes));
  return 0;
}

// ---------------------------------------------------------------------------
// The clique variant

namespace {

// Working data of the clique callbacks. The fix and unfix handlers keep open in step with the
// bounds, and the two queues carry work from clique_on_fix to clique_propagate, which leaves them
// empty. A fixing code also names the literal it makes true: j stands for "column j is 0", n + j
// for "column j is 1".
struct CliqueContext {
  int n;
  const CliqueTable *table;
  int cliques;
  int *open;            // [cliques] members whose column is not fixed
  int *exact;           // [cliques] 1: exactly one member holds
  int *no_clique;       // [2n] by fixing code: 1 when no clique holds the literal
  vrnlp *problem;
  RapidSearchState *state;
  LinkedIndexList *probe_list;
  IndexQueue literals;  // fixing codes of literals made true
  IndexQueue queued;    // cliques whose open count fell to 1 or below
  int *literal_items, *literal_marks, *clique_items, *clique_marks;
};

int column_of(const CliqueContext *c, int code) { return code < c->n ? code : code - c->n; }
CliquePolarity polarity_of(const CliqueContext *c, int code) { return code < c->n ? CLIQUE_NEGATIVE : CLIQUE_POSITIVE; }
// With n = 5, codes 2 and 7 are complements: making one literal true makes the other false.
int complement(const CliqueContext *c, int code) { return code < c->n ? code + c->n : code - c->n; }

// The cliques holding the literal of a fixing code (count and list).
int literal_cliques(const CliqueContext *c, int code, const int32_t **list) {
  // Columns past the table's range belong to no clique, so they are answered before the table is
  // consulted.
  const int col = column_of(c, code);
  if (col >= c->table->columns) {
    *list = nullptr;
    return 0;
  }
  *list = mip_clique_literal_list(c->table, col, polarity_of(c, code));
  return *list ? mip_clique_literal_count(c->table, col, polarity_of(c, code)) : 0;
}

// A member literal is true, false or open under the bounds.
bool member_true(const RapidSearchState *s, int32_t m) {
  // The sign of a member gives its polarity: a positive member is true when its column is at 1, a
  // negative one when it is at 0. An open column makes neither this test nor member_false hold.
  const int j = clique_literal_column(m);
  return m > 0 ? s->lower[j] > 0.5 : s->upper[j] < 0.5;
}
bool member_false(const RapidSearchState *s, int32_t m) {
  const int j = clique_literal_column(m);
  return m > 0 ? s->upper[j] < 0.5 : s->lower[j] > 0.5;
}

// Runs after the bound has moved. One fixing settles two literals, the true one named by code and
// its false complement, and the cliques of both lose an open member. What follows from that is
// only queued here and worked out in clique_propagate.
void clique_on_fix(void *data, int, int, int code, WorkCounter *counter) {
  auto *c = static_cast<CliqueContext *>(data);
  uint64_t work = 5;
  const int32_t *list = nullptr;
  int k = literal_cliques(c, code, &list);
  // The mark array serves as the membership test, so a literal already waiting is not pushed
  // twice; one that lies in no clique has no consequences and is left out.
  if (k > 0 && !c->literals.marks[code]) mip_queue_push(&c->literals, code);
  for (int t = 0; t < k; ++t) --c->open[list[t]];
  work += 2 * static_cast<uint64_t>(k);
  // The complement has just become false. A clique left with one open member may force it, and one
  // left with none may be contradicted, so both go to clique_complete. For example, a clique with
  // two open members drops to 1 here and is queued.
  k = literal_cliques(c, complement(c, code), &list);
  for (int t = 0; t < k; ++t) {
    const int q = list[t];
    if (--c->open[q] <= 1 && !c->queued.marks[q]) mip_queue_push(&c->queued, q);
  }
  work += 2 * static_cast<uint64_t>(k);
  clk_charge(counter, work);
}

// Exact reverse of the count changes in clique_on_fix. The queues need no repair, because
// clique_propagate empties them whether it runs to the end or meets a contradiction.
void clique_on_unfix(void *data, int, int, int code, WorkCounter *counter) {
  auto *c = static_cast<CliqueContext *>(data);
  const int32_t *list = nullptr;
  int k = literal_cliques(c, code, &list);
  for (int t = 0; t < k; ++t) ++c->open[list[t]];
  uint64_t work = 2 * static_cast<uint64_t>(k);
  k = literal_cliques(c, complement(c, code), &list);
  for (int t = 0; t < k; ++t) ++c->open[list[t]];
  work += 2 * static_cast<uint64_t>(k);
  clk_charge(counter, work);
}

// Picks the open column whose exactly-one cliques, over both of its literals, have the smallest
// product of open counts. With equal products the column with the smaller clique wins, then the
// lower index. Open counts 2 and 3 give product 6 and smallest 2, which beats a single clique of 6
// (product 6, smallest 6). Returns -1 when no column is open.
int clique_choose(void *context, int, const double *lower, const double *upper, WorkCounter *counter) {
  auto *c = static_cast<CliqueContext *>(context);
  int chosen = -1;
  double chosen_product = 0;
  int chosen_smallest = 0;
  uint64_t work = 2 * static_cast<uint64_t>(c->n);
  for (int j = 0; j < c->n; ++j) {
    if (!(lower[j] <= 0.5 && upper[j] >= 0.5)) continue;
    double product = 1;
    int smallest = c->n;
    for (int code : {j, c->n + j}) {
      const int32_t *list = nullptr;
      const int k = literal_cliques(c, code, &list);
      work += 3 * static_cast<uint64_t>(k);
      for (int t = 0; t < k; ++t) {
        const int q = list[t];
        // Cliques that merely forbid two members do not count here, and a clique with no open
        // member is passed over because its 0 would wipe out the product.
        if (!c->exact[q] || c->open[q] == 0) continue;
        // The cap keeps the product finite. Two infinite products would differ by NaN, and the tie
        // test below would then fail.
        if (product < 1e75) product = std::min(product * c->open[q], 1e75);
        smallest = std::min(smallest, c->open[q]);
      }
    }
    // Products are whole numbers held in doubles, so a margin of 0.5 separates different values
    // from ties while they are small enough to be exact.
    if (chosen < 0 || product < chosen_product - 0.5 ||
        (std::fabs(product - chosen_product) <= 0.5 && smallest < chosen_smallest)) {
      chosen = j;
      chosen_product = product;
      chosen_smallest = smallest;
    }
  }
  clk_charge(counter, work);
  return chosen;
}

// The true literal of code makes every other member of its cliques false.
bool clique_apply_literal(CliqueContext *c, int code, WorkCounter *counter) {
  RapidSearchState *s = c->state;
  const int col = column_of(c, code);
  const int32_t *list = nullptr;
  const int k = literal_cliques(c, code, &list);
  uint64_t work = 3 * static_cast<uint64_t>(k);
  bool ok = true;
  for (int t = 0; t < k && ok; ++t) {
    const int q = list[t];
    // Marked as queued while scanned: the fixings made here do not queue it.
    const bool was_queued = c->queued.marks[q] != 0;
    // A nonzero mark stops clique_on_fix from queueing this clique while its members are being
    // made false. A mark set here is removed after the scan; a clique that was already waiting
    // keeps its own, since its queue entry still exists.
    if (!was_queued) c->queued.marks[q] = 2;
    const int size = mip_clique_size(c->table, q);
    const int32_t *members = mip_clique_members(c->table, q);
    work += 3 * static_cast<uint64_t>(size);
    for (int p = 0; p < size && ok; ++p) {
      const int32_t m = members[p];
      const int j = clique_literal_column(m);
      // The literal's own column is skipped, as are columns outside the search, for which there
      // are no bounds.
      if (j == col || j >= c->n) continue;
      if (m > 0) {
        // A member that is already false needs nothing. One that is already true stands beside the
        // literal of code as a second true member, which contradicts the clique.
        if (!(s->upper[j] > 0.5)) continue;
        if (s->lower[j] > 0.5) ok = false;
        else heur_rapid_fix(s, j, counter);
      } else {
        // The same cases for a negated member, which is made false by fixing its column at 1.
        if (!(s->lower[j] < 0.5)) continue;
        if (s->upper[j] < 0.5) ok = false;
        else heur_rapid_fix(s, c->n + j, counter);
      }
    }
    if (!was_queued) c->queued.marks[q] = 0;
  }
  clk_charge(counter, work);
  return ok;
}

// An exactly-one clique with one open member and none true makes it true; none
// open and not exactly one true is a contradiction.
bool clique_complete(CliqueContext *c, WorkCounter *counter) {
  RapidSearchState *s = c->state;
  uint64_t work = 0;
  bool ok = true;
  // Fixings made below can queue further cliques through clique_on_fix, so the loop runs until the
  // queue is empty. The literals they make true wait for clique_apply_literal.
  while (c->queued.count > 0 && ok) {
    const int q = mip_queue_pop(&c->queued);
    work += 6;
    // A clique that allows zero true members gains nothing from its members becoming false.
    if (!c->exact[q]) continue;
    const int size = mip_clique_size(c->table, q);
    const int32_t *members = mip_clique_members(c->table, q);
    int truths = 0;
    int32_t last_free = 0;
    for (int p = 0; p < size; ++p) {
      const int32_t m = members[p];
      if (member_true(s, m)) ++truths;
      else if (!member_false(s, m)) last_free = m;
    }
    work += 3 * static_cast<uint64_t>(size);
    if (c->open[q] == 0 && truths != 1) {
      ok = false;
    } else if (c->open[q] == 1 && truths == 0 && last_free != 0) {
      // The last open member is made true by its sign. In an exactly-one clique of x0, x1 and the
      // negation of x4, with x0 and x1 at 0, the last member is negative, so x4 is fixed at 0
      // (code 4).
      const int j = clique_literal_column(last_free);
      heur_rapid_fix(s, last_free > 0 ? c->n + j : j, counter);
    }
  }
  clk_charge(counter, work);
  return ok;
}

// Runs the two rules in turn until neither has work, since each can feed the other's queue. It
// works on c->state and ignores the state argument, so both must be the same object.
void clique_propagate(void *context, RapidSearchState *, int, int *contradiction, WorkCounter *counter) {
  auto *c = static_cast<CliqueContext *>(context);
  *contradiction = 0;
  bool ok = true;
  while (ok && (c->literals.count > 0 || c->queued.count > 0)) {
    if (c->literals.count > 0) ok = clique_apply_literal(c, mip_queue_pop(&c->literals), counter);
    else ok = clique_complete(c, counter);
  }
  if (!ok) {
    // Entries left over belong to fixings that are about to be undone. If they stayed, the next
    // node would draw conclusions from literals that no longer hold.
    mip_queue_clear(&c->literals, counter);
    mip_queue_clear(&c->queued, counter);
    *contradiction = 1;
  }
}

// Tries value 1 on open columns of nearly settled cliques. If that contradicts, value 0 is implied
// and stays on the trail for this node; if 0 contradicts too, the node has no solution. A value 1
// that survives proves nothing and is undone.
void clique_probe(void *context, RapidSearchState *s, int *contradiction, WorkCounter *counter) {
  auto *c = static_cast<CliqueContext *>(context);
  *contradiction = 0;
  // Nothing is probed until half of the columns are on the trail: with n = 100, a trail of 49
  // returns here and one of 50 goes on.
  if (s->trail_size < c->n / 2) return;
  uint64_t work = 0;
  for (int q = 0; q < c->cliques; ++q) {
    // With one or two open members, a single fixing is enough to settle the clique, so these
    // columns are the ones collected.
    if (c->open[q] != 1 && c->open[q] != 2) continue;
    const int size = mip_clique_size(c->table, q);
    const int32_t *members = mip_clique_members(c->table, q);
    for (int p = 0; p < size; ++p) {
      const int j = clique_literal_column(members[p]);
      if (j < c->n && s->lower[j] <= 0.5 && s->upper[j] >= 0.5) heur_list_push_front(c->probe_list, j);
    }
    work += 3 * static_cast<uint64_t>(size);
  }
  // start is the trail length a probe returns to. It moves up whenever a value is proved, so later
  // undos keep that fixing and its consequences.
  int start = s->trail_size, probed = 0;
  const int sentinel = c->probe_list->capacity;
  // The list is circular and its sentinel sits at index capacity. At most 100 columns are probed
  // in one call.
  for (int j = c->probe_list->next[sentinel]; j != sentinel && probed < 100 && !*contradiction;
       j = c->probe_list->next[j]) {
    work += 2;
    // A column that was open when collected may since have been closed by the consequences of an
    // earlier proved value.
    if (!(s->lower[j] <= 0.5 && s->upper[j] >= 0.5)) continue;
    ++probed;
    int bad = 0;
    heur_rapid_fix(s, c->n + j, counter);
    clique_propagate(c, s, j, &bad, counter);
    // The trial is taken back whatever its outcome, so that value 0 below starts from the same
    // state as value 1 did.
    heur_rapid_undo_to(s, start, counter);
    if (!bad) continue;
    heur_rapid_fix(s, j, counter);
    clique_propagate(c, s, j, &bad, counter);
    if (!bad) {
      start = s->trail_size;
    } else {
      heur_rapid_undo_to(s, start, counter);
      *contradiction = 1;
    }
  }
  heur_list_clear(c->probe_list, counter);
  clk_charge(counter, work);
}

// The cliques express only part of the problem, so a leaf is tested against the full problem with
// its column types, SOS, indicators and general constraints.
int clique_check(void *context, Environment *env, vrnlp *problem, const double *point, int *feasible,
                 WorkCounter *) {
  (void)context;
  const ProblemData *d = problem->data;
  return brn_check_solution_feasible(env, problem, d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators),
                                     d->gconstrs, point, feasible);
}

// The binary columns of the problem (the MIP object's count when it has one).
int binary_columns(const MipObject *mip, const ProblemData *d) {
  // A negative stored count means there is none to use, and the 'B' columns are counted instead;
  // without column types the result is 0.
  if (mip->binary_count >= 0) return mip->binary_count;
  int k = 0;
  for (int j = 0; d->ctype && j < d->ncols; ++j) k += d->ctype[j] == 'B';
  return k;
}

}  // namespace

// Sets up the clique tables and runs the engine over all columns. A failed gate returns 0 with
// found and exhausted both 0, which says nothing about the problem. point, if given, must hold n
// values and is written only on success.
int heur_rapid_clique_search(Environment *env, MipObject *mip, vrnlp *problem, int long_run, double *point,
                             int *found, int *exhausted) {
  *found = 0;
  *exhausted = 0;
  const ProblemData *d = problem->data;
  const int n = std::max(d->ncols_ext, d->ncols);
  WorkCounter *wc = env_counter(env);
  // 2. The gates.
  if (env->sub_mip_depth != 0 || !mip || !d->ctype || n == 0) return 0;
  // The engine decides 0-1 columns and nothing else, so a single column of another type rules the
  // search out.
  if (binary_columns(mip, d) < n) return 0;
  const CliqueTable *table = mip->cliques;
  if (!table || mip_clique_count(table) < 1) return 0;
  if (const auto *counts = static_cast<const int32_t *>(mip->row_class_counts.current)) {
    // The listed row classes must make up more than half of the rows: of 10 rows, 5 are too few
    // and 6 are enough. Without class counts this gate is skipped.
    int64_t packing = 0;
    for (int k : {1, 2, 4, 5, 7, 8}) packing += counts[k];
    if (!(2 * packing > d->nrows)) return 0;
  }
  if (!mip->lower_bounds || !mip->upper_bounds) return 0;
  // 3. The bounds and the state.
  Allocator *a = env->allocator;
  const int cliques = mip_clique_count(table);
  CliqueContext c{};
  c.n = n;
  c.table = table;
  c.cliques = cliques;
  c.problem = problem;
  RapidSearchState *s = nullptr;
  double *lower = mem_alloc_n<double>(env, n);
  double *upper = mem_alloc_n<double>(env, n);
  c.open = mem_alloc_n<int>(env, std::max(cliques, 1));
  c.exact = mem_alloc_n<int>(env, std::max(cliques, 1));
  c.no_clique = mem_alloc_n<int>(env, 2 * n);
  c.literal_items = mem_alloc_n<int>(env, 2 * n);
  c.literal_marks = mem_alloc_n<int>(env, 2 * n);
  c.clique_items = mem_alloc_n<int>(env, std::max(cliques, 1));
  c.clique_marks = mem_alloc_n<int>(env, std::max(cliques, 1));
  int st = heur_rapid_create_state(env, &s, n);
  if (!st) st = heur_list_create(env, n, &c.probe_list);
  // Exit path for every return after the allocations, so that success, failure and a stop release
  // the same set.
  auto finish = [&](int status) {
    heur_rapid_free_state(env, &s);
    heur_list_free(env, &c.probe_list);
    mem_free(a, &lower);
    mem_free(a, &upper);
    mem_free(a, &c.open);
    mem_free(a, &c.exact);
    mem_free(a, &c.no_clique);
    mem_free(a, &c.literal_items);
    mem_free(a, &c.literal_marks);
    mem_free(a, &c.clique_items);
    mem_free(a, &c.clique_marks);
    return status;
  };
  if (st || !lower || !upper || !c.open || !c.exact || !c.no_clique || !c.literal_items || !c.literal_marks ||
      !c.clique_items || !c.clique_marks)
    return finish(VRNERR_NO_MEMORY);
  // Bounds are clipped to 0 and 1, because the engine restores exactly those values when it undoes
  // a fixing. Columns beyond ncols have no bounds in the MIP object and start open.
  for (int j = 0; j < n; ++j) {
    lower[j] = j < d->ncols ? std::max(0.0, mip->lower_bounds[j]) : 0.0;
    upper[j] = j < d->ncols ? std::min(1.0, mip->upper_bounds[j]) : 1.0;
  }
  uint64_t work = 4 * static_cast<uint64_t>(n);
  s->lower = lower;
  s->upper = upper;
  // A long run gets 10000 ticks and probes; a short one gets 20 ticks and does not.
  s->tick_limit = long_run ? 10000 : 20;
  s->node_limit = 500000;
  s->probe = long_run ? 1 : 0;
  c.state = s;
  // 4. Open counts; only the cliques of equality rows require exactly one
  // member (the table keeps them as their own kind).  Cliques derived from
  // knapsacks, conflicts or growth only forbid two members, even where every
  // packing row is tight, so an exhausted search proves infeasibility only
  // from what the rows state.
  for (int q = 0; q < cliques; ++q) {
    const int size = mip_clique_size(table, q);
    const int32_t *members = mip_clique_members(table, q);
    // Members fixed by the starting bounds are taken out here because no fix handler will be
    // called for them.
    int open = size;
    for (int p = 0; p < size; ++p) {
      const int j = clique_literal_column(members[p]);
      if (j >= n || upper[j] - lower[j] < 0.5) --open;
    }
    c.open[q] = open;
    c.exact[q] = mip_clique_kind(table, q) == CLIQUE_KIND_EQUALITY;
    work += 3 * static_cast<uint64_t>(size) + 4;
  }
  for (int code = 0; code < 2 * n; ++code) {
    const int32_t *list = nullptr;
    c.no_clique[code] = literal_cliques(&c, code, &list) == 0;
  }
  work += static_cast<uint64_t>(n) + 4 * static_cast<uint64_t>(n);
  // Both queues start empty, so the root deduces nothing; the first branching fills them through
  // clique_on_fix.
  mip_queue_init(&c.literals, 2 * n, c.literal_items, c.literal_marks, wc);
  mip_queue_init(&c.queued, std::max(cliques, 1), c.clique_items, c.clique_marks, wc);
  clk_charge(wc, work);
  // 6. The search.
  s->on_fix = clique_on_fix;
  s->on_unfix = clique_on_unfix;
  // The context lives in this call's frame. The state that points to it is freed by finish before
  // the frame ends.
  s->handler_data = &c;
  st = heur_rapid_search(env, problem, s, &c, clique_choose, clique_propagate, long_run ? clique_probe : nullptr,
                         clique_check, found, exhausted);
  if (st && st != VRNERR_NO_MEMORY) {
    // A stop request ends the run without a result.
    *found = *exhausted = 0;
    st = 0;
  }
  // The engine stops at a solution without undoing its fixings, so lower still holds the point. It
  // has to be copied before finish frees the array.
  if (!st && *found && point) std::memcpy(point, lower, sizeof(double) * static_cast<size_t>(n));
  return finish(st);
}

// Runs the clique search and hands its point to the LP completion; found reports whether that was
// accepted, not whether the search had a point. The three result pointers may be null.
int heur_rapid_clique_run(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                          MipCallbackData *callback, MipNode *node, int long_run, int *found, double *objective,
                          int *infeasible, int flags) {
  if (found) *found = 0;
  if (objective) *objective = 1e75;
  if (infeasible) *infeasible = 0;
  const ProblemData *d = problem->data;
  const int n = std::max(d->ncols_ext, d->ncols);
  // Runs at a node come with the tree workers' tasks, which this build does
  // not have: the node's state could not be restored after the completion.
  if (node) return 0;
  double *point = mem_alloc_n<double>(env, std::max(n, 1));
  if (!point) return VRNERR_NO_MEMORY;
  int got = 0, exhausted = 0;
  int st = heur_rapid_clique_search(env, mip, problem, long_run, point, &got, &exhausted);
  if (!st && got) {
    int accepted = 0;
    double z = 1e75;
    // A failure of the completion ends the run without being passed on.
    if (heur_solve_with_fixings(env, mip, problem, node_lp, holder, callback, point, 1, 1, nullptr, 0, nullptr,
                                nullptr, nullptr, &accepted, nullptr, &z, flags) == 0) {
      if (found) *found = accepted;
      if (objective) *objective = z;
    }
  }
  // An exhausted search has covered the whole 0-1 space within the global bounds, which proves
  // infeasibility. The value is 0 when a point was found, even if its completion failed.
  if (!st && infeasible) *infeasible = exhausted;
  mem_free(env->allocator, &point);
  return st;
}

// ---------------------------------------------------------------------------
// The equality-knapsack variant

int heur_rapid_pair_table(Environment *env, int nb, const int *wa, int A, const int *wb, int B, int **table,
                          int *too_large) {
  *table = nullptr;
  *too_large = 0;
  // Sides up to 9999 are accepted. A table can then have 10000 * 10000 entries, and a larger side
  // is reported through too_large with status 0 and no table.
  if (A + 1 > 10000 || B + 1 > 10000) {
    *too_large = 1;
    return 0;
  }
  const int64_t cols = B + 1;
  const int64_t size = static_cast<int64_t>(A + 1) * cols;
  int *t = mem_alloc_n<int>(env, std::max<int64_t>(size, 1));
  if (!t) return VRNERR_NO_MEMORY;
  uint64_t work = static_cast<uint64_t>(size) + static_cast<uint64_t>(A + 1) + 2 * static_cast<uint64_t>(nb);
  // Entry (s, r) is the lowest index i such that some of the items 0 to i sum to exactly s in the
  // first row and r in the second. nb means no subset does, and -1 at (0, 0) stands for the empty
  // set.
  for (int64_t k = 0; k < size; ++k) t[k] = nb;
  t[0] = -1;
  if (nb > 0 && wa[0] <= A && wb[0] <= B && (wa[0] != 0 || wb[0] != 0)) t[wa[0] * cols + wb[0]] = 0;
  int64_t S = nb > 0 ? wa[0] : 0, T = nb > 0 ? wb[0] : 0;
  for (int i = 1; i < nb; ++i) {
    S += wa[i];
    T += wb[i];
    // Both sums run downwards so that an item is used at most once: the cell read has not yet seen
    // item i. With wa = {1, 2}, wb = {1, 0}, A = 3 and B = 1, item 0 gives entry (1, 1) = 0; item
    // 1 then sets (3, 1) = 1 from (1, 1) and (2, 0) = 1 from the empty set.
    for (int64_t s = std::min<int64_t>(A, S); s >= wa[i]; --s) {
      work += 2;
      for (int64_t r = std::min<int64_t>(B, T); r >= wb[i]; --r) {
        work += 2;
        const int from = t[(s - wa[i]) * cols + (r - wb[i])];
        int &to = t[s * cols + r];
        // The first item to reach a cell keeps it, which makes the entry the lowest possible
        // index.
        if (from < nb && to == nb) to = i;
      }
    }
  }
  clk_charge(env_counter(env), work);
  *table = t;
  return 0;
}

namespace {

// Two rows and their table from heur_rapid_pair_table, indexed by remaining[a] * (rhs[b] + 1) +
// remaining[b]. The context's pairs own the tables.
struct KnapsackPair {
  int a, b;
  int *table;
};

// Working data of the knapsack callbacks. remaining is the right-hand side less the coefficients
// of the binaries at 1, kept current by the fix handlers. The coefficients are held twice: by row
// for building the pair tables, by column for the handlers.
struct KnapsackContext {
  int nb, m;
  int *column;          // [nb] column of each binary
  int *slack;           // [m] slack column of each row, -1 without
  int *rowcoef;         // [m * nb] row-wise dense coefficients
  int *colcoef;         // [nb * m] column-wise dense coefficients
  int *rhs, *remaining; // [m]
  KnapsackPair *pairs;
  int npairs;
  int64_t *sums;        // [m] leaf check
};

// A binary at 0 uses up nothing, so only value 1 changes the remaining sides.
void knapsack_on_fix(void *data, int c, int v, int, WorkCounter *counter) {
  if (v != 1) return;
  auto *k = static_cast<KnapsackContext *>(data);
  for (int i = 0; i < k->m; ++i) k->remaining[i] -= k->colcoef[static_cast<int64_t>(c) * k->m + i];
  clk_charge(counter, 2 * static_cast<uint64_t>(k->m));
}

void knapsack_on_unfix(void *data, int c, int v, int, WorkCounter *counter) {
  if (v != 1) return;
  auto *k = static_cast<KnapsackContext *>(data);
  for (int i = 0; i < k->m; ++i) k->remaining[i] += k->colcoef[static_cast<int64_t>(c) * k->m + i];
  clk_charge(counter, 2 * static_cast<uint64_t>(k->m));
}

// The next binary below the last decided one; binaries fixed by their global
// bounds are passed over (their values count in the remaining sides).
int knapsack_choose(void *context, int last, const double *lower, const double *upper, WorkCounter *) {
  auto *k = static_cast<KnapsackContext *>(context);
  // Binaries must be decided from the highest index down, because a pair table answers which
  // leading items suffice. With nb = 4 the root passes 4 and gets 3, and the next level gets 2.
  int c = last == k->nb ? k->nb - 1 : last - 1;
  while (c >= 0 && !(lower[c] <= 0.5 && upper[c] >= 0.5)) --c;
  return c;
}

void knapsack_propagate(void *context, RapidSearchState *, int last, int *contradiction, WorkCounter *counter) {
  auto *k = static_cast<KnapsackContext *>(context);
  *contradiction = 0;
  // Binaries at M and above are decided, so the remaining sides must be reached by items below M
  // alone.
  const int M = last == k->nb ? k->nb : last;
  uint64_t work = 0;
  for (int p = 0; p < k->npairs; ++p) {
    work += 7;
    const KnapsackPair &q = k->pairs[p];
    // In the table example of items (1, 1) and (2, 0) with sides (3, 1), fixing item 1 at 0 leaves
    // (3, 1) with entry 1, and 1 >= M = 1 prunes the node. Fixing it at 1 leaves (1, 1) with entry
    // 0, and the search goes on. A side below zero is tested first, since it has no cell.
    const int Ra = k->remaining[q.a], Rb = k->remaining[q.b];
    if (Ra < 0 || Rb < 0 || q.table[static_cast<int64_t>(Ra) * (k->rhs[q.b] + 1) + Rb] >= M) {
      // Beyond the table (a remaining side above its right-hand side cannot
      // arise: the sides only fall).
      *contradiction = 1;
      break;
    }
  }
  clk_charge(counter, work);
}

int knapsack_check(void *context, Environment *, vrnlp *, const double *point, int *feasible, WorkCounter *counter) {
  // Adds up the rows afresh in 64 bits. A row with a slack column may fall short, one without must
  // match exactly: for side 7, a sum of 6 passes only with a slack, and 8 fails either way.
  auto *k = static_cast<KnapsackContext *>(context);
  for (int i = 0; i < k->m; ++i) k->sums[i] = 0;
  uint64_t work = 2 * static_cast<uint64_t>(k->nb) + 2 * static_cast<uint64_t>(k->m);
  for (int c = 0; c < k->nb; ++c) {
    if (!(point[c] > 0.5)) continue;
    for (int i = 0; i < k->m; ++i) k->sums[i] += k->colcoef[static_cast<int64_t>(c) * k->m + i];
    work += 2 * static_cast<uint64_t>(k->m);
  }
  *feasible = 1;
  for (int i = 0; i < k->m && *feasible; ++i)
    if (k->sums[i] > k->rhs[i] || (k->slack[i] < 0 && k->sums[i] < k->rhs[i])) *feasible = 0;
  clk_charge(counter, work);
  return 0;
}

// Accepts a distance of up to 1e-10 from the nearest whole number.
bool near_integer(double v) { return std::fabs(v - std::floor(v + 0.5)) <= 1e-10; }

}  // namespace

// Searches equality rows with nonnegative integer coefficients over binaries, first for a point
// with every slack at 0. If that is ruled out, it either proves infeasibility or adds a cut and
// allows one slack at a time the value 1. Failed gates, stops and oversized tables return 0
// without a result.
int heur_rapid_knapsack_run(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                            MipCallbackData *callback, MipNode *node, int *found, double *objective,
                            int *infeasible, int flags) {
  if (found) *found = 0;
  if (objective) *objective = 1e75;
  if (infeasible) *infeasible = 0;
  const ProblemData *d = problem->data;
  WorkCounter *wc = env_counter(env);
  // Runs at a node come with the tree workers' tasks, which this build does
  // not have.
  if (node) return 0;
  // Gates.
  if (env->sub_mip_depth != 0 || env->mip_params->third_special_task == 0 || !mip || !d->ctype) return 0;
  if (d->ncols != std::max(d->ncols_ext, d->ncols) || !mip->lower_bounds) return 0;
  const int m = d->nrows, n = d->ncols;
  if (const auto *counts = static_cast<const int32_t *>(mip->row_class_counts.current)) {
    if (counts[15] < 2) return 0;
  }
  // Every row must be an equality with a nonnegative whole right-hand side that fits an int, since
  // the sides become table indices.
  for (int i = 0; i < m; ++i) {
    const double r = d->rhs[i];
    if (d->sense[i] != 'E' || r < -1e-10 || !near_integer(r) || std::fabs(r) > 2147483647.0) {
      clk_charge(wc, 2 * static_cast<uint64_t>(i + 1));
      return 0;
    }
  }
  Allocator *a = env->allocator;
  char *row_has_slack = static_cast<char *>(mem_calloc(a, static_cast<size_t>(std::max(m, 1)), 1));
  if (!row_has_slack) return VRNERR_NO_MEMORY;
  int nb = 0;
  uint64_t work = 2 * static_cast<uint64_t>(m);
  bool ok = true;
  for (int j = 0; j < n && ok; ++j) {
    const bool binary = d->ctype[j] == 'B';
    work += 4 + 3 * static_cast<uint64_t>(d->matcnt[j]);
    if (binary) ++nb;
    else if (d->matcnt[j] > 1 || std::fabs(d->lb[j]) > 1e-10) ok = false;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j] && ok; ++p) {
      const double v = d->matval[p];
      if (v < -1e-10 || !near_integer(v) || std::fabs(v) > 2147483647.0) ok = false;
      if (!binary) {
        if (std::fabs(v - 1) > 1e-10 || row_has_slack[d->matind[p]]) ok = false;
        else row_has_slack[d->matind[p]] = 1;
      }
    }
  }
  clk_charge(wc, work);
  mem_free(a, &row_has_slack);
  if (!ok || nb == 0) return 0;
  // Build.
  KnapsackContext k{};
  k.nb = nb;
  k.m = m;
  k.column = mem_alloc_n<int>(env, nb);
  k.slack = mem_alloc_n<int>(env, std::max(m, 1));
  k.rowcoef = static_cast<int *>(mem_calloc(a, static_cast<size_t>(m) * nb + 1, sizeof(int)));
  k.colcoef = static_cast<int *>(mem_calloc(a, static_cast<size_t>(m) * nb + 1, sizeof(int)));
  k.rhs = mem_alloc_n<int>(env, std::max(m, 1));
  k.remaining = mem_alloc_n<int>(env, std::max(m, 1));
  // Rows are paired with the next one and the one after, fewer than 2 * m pairs. Zeroed entries
  // let finish release the tables built so far.
  k.pairs = static_cast<KnapsackPair *>(mem_calloc(a, static_cast<size_t>(std::max(2 * m, 1)), sizeof(KnapsackPair)));
  k.sums = mem_alloc_n<int64_t>(env, std::max(m, 1));
  RapidSearchState *s = nullptr;
  double *lower = mem_alloc_n<double>(env, nb), *upper = mem_alloc_n<double>(env, nb);
  double *point = nullptr;
  int32_t *slack_cols = mem_alloc_n<int32_t>(env, std::max(m, 1));
  double *ones = mem_alloc_n<double>(env, std::max(m, 1));
  auto finish = [&](int st) {
    for (int p = 0; p < k.npairs; ++p) mem_free(a, &k.pairs[p].table);
    mem_free(a, &k.column);
    mem_free(a, &k.slack);
    mem_free(a, &k.rowcoef);
    mem_free(a, &k.colcoef);
    mem_free(a, &k.rhs);
    mem_free(a, &k.remaining);
    mem_free(a, &k.pairs);
    mem_free(a, &k.sums);
    mem_free(a, &lower);
    mem_free(a, &upper);
    mem_free(a, &point);
    mem_free(a, &slack_cols);
    mem_free(a, &ones);
    heur_rapid_free_state(env, &s);
    return st;
  };
  if (!k.column || !k.slack || !k.rowcoef || !k.colcoef || !k.rhs || !k.remaining || !k.pairs || !k.sums || !lower ||
      !upper || !slack_cols || !ones)
    return finish(VRNERR_NO_MEMORY);
  work = 0;
  for (int i = 0; i < m; ++i) {
    k.slack[i] = -1;
    // Rounds instead of truncating: a stored 2.99999999999 passes near_integer and must become 3,
    // where a plain cast would give 2.
    k.rhs[i] = static_cast<int>(std::floor(d->rhs[i] + 0.5));
  }
  for (int j = 0, c = 0; j < n; ++j) {
    const bool binary = d->ctype[j] == 'B';
    work += 3 + (binary ? 4 : 2) * static_cast<uint64_t>(d->matcnt[j]);
    if (!binary) {
      if (d->matcnt[j] == 1) k.slack[d->matind[d->matbeg[j]]] = j;
      continue;
    }
    k.column[c] = j;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      const int i = d->matind[p];
      const int v = static_cast<int>(std::floor(d->matval[p] + 0.5));
      k.rowcoef[static_cast<int64_t>(i) * nb + c] = v;
      k.colcoef[static_cast<int64_t>(c) * m + i] = v;
    }
    ++c;
  }
  work += 2 * static_cast<uint64_t>(m);
  clk_charge(wc, work);
  // The pair tables of neighbouring rows.
  for (int ra = 0; ra + 1 < m; ++ra) {
    // For four rows the pairs are (0,1), (0,2), (1,2), (1,3) and (2,3), so with at least two rows
    // each one is watched by some table.
    for (int rb : {ra + 1, ra + 2}) {
      if (rb >= m) continue;
      if (env_map_stop_status_to_mip(env_check_termination(env))) return finish(0);
      clk_charge(wc, 7);
      int too_large = 0;
      int st = heur_rapid_pair_table(env, nb, k.rowcoef + static_cast<int64_t>(ra) * nb, k.rhs[ra],
                                     k.rowcoef + static_cast<int64_t>(rb) * nb, k.rhs[rb],
                                     &k.pairs[k.npairs].table, &too_large);
      if (st) return finish(st);
      // One oversized table ends the whole run without a verdict.
      if (too_large) return finish(0);
      k.pairs[k.npairs].a = ra;
      k.pairs[k.npairs].b = rb;
      ++k.npairs;
    }
  }
  int st = heur_rapid_create_state(env, &s, nb);
  if (st) return finish(st);
  s->lower = lower;
  s->upper = upper;
  // The engine starts its own stopwatch on each call, so this limit applies to each search below
  // and not to their sum.
  s->tick_limit = 2000;
  s->probe = 0;
  s->on_fix = knapsack_on_fix;
  s->on_unfix = knapsack_on_unfix;
  s->handler_data = &k;
  // One search with the remaining sides given.
  auto search = [&](int lowered_row, int *got, int *exhausted) {
    // The previous search leaves its last fixings in the bounds, so they are loaded again from the
    // global ones each time.
    for (int c = 0; c < nb; ++c) {
      lower[c] = std::max(0.0, mip->lower_bounds[k.column[c]]);
      upper[c] = std::min(1.0, mip->upper_bounds[k.column[c]]);
    }
    // Lowering a row's side by one reserves a value of 1 for its slack; the tables still demand
    // that the binaries meet the lowered side exactly. A side of 0 becomes -1 and is pruned at the
    // root.
    for (int i = 0; i < m; ++i) k.remaining[i] = k.rhs[i] - (i == lowered_row ? 1 : 0);
    // Columns fixed at one by their bounds count from the start.
    for (int c = 0; c < nb; ++c)
      if (lower[c] > 0.5)
        for (int i = 0; i < m; ++i) k.remaining[i] -= k.colcoef[static_cast<int64_t>(c) * m + i];
    clk_charge(wc, 5 * static_cast<uint64_t>(nb) + 2 * static_cast<uint64_t>(m));
    return heur_rapid_search(env, problem, s, &k, knapsack_choose, knapsack_propagate, nullptr, knapsack_check, got,
                             exhausted);
  };
  // The fixed-at-one columns make the search's bounds start decided: the
  // search only fixes free binaries, so they are handled by the remaining sides.
  int got = 0, exhausted = 0;
  st = search(-1, &got, &exhausted);
  // Running out of memory is passed on; another status, such as a stop, ends the run quietly.
  if (st) return finish(st == VRNERR_NO_MEMORY ? st : 0);
  if (!got && exhausted) {
    int nslack = 0;
    for (int i = 0; i < m; ++i)
      if (k.slack[i] >= 0) {
        slack_cols[nslack] = k.slack[i];
        ones[nslack++] = 1;
      }
    // Without slack columns there is nothing left to vary, so the exhausted search proves that the
    // problem has no solution.
    if (nslack == 0) {
      if (infeasible) *infeasible = 1;
      return finish(0);
    }
    MipSearchRecord *rec = holder ? holder->search : nullptr;
    // No solution has all slacks at 0. Coefficients and sides are whole, so the slacks take whole
    // values at binary points and at least one of them is 1 or more; the added row over the slack
    // columns records this.
    if ((st = heur_add_cut(env, mip, node_lp, mip->transformed_cuts, rec, 12, 1, nslack, slack_cols, ones, 'G', 0,
                           flags, 1)))
      return finish(st);
    // Tries one slack at a time at 1, from the last row up. Exhausting these proves no
    // infeasibility, because larger slack values and several slacks together remain untried.
    for (int i = m - 1; i >= 0 && !got; --i) {
      if (k.slack[i] < 0) continue;
      st = search(i, &got, &exhausted);
      if (st) return finish(st == VRNERR_NO_MEMORY ? st : 0);
      // A search that hit its limit ends the series instead of spending the same effort on the
      // remaining rows.
      if (!got && !exhausted) break;
    }
  }
  if (!got) return finish(0);
  // The point over all columns: the binaries at their values, the rest 0.
  point = static_cast<double *>(mem_calloc(a, static_cast<size_t>(std::max(n, 1)), sizeof(double)));
  if (!point) return finish(VRNERR_NO_MEMORY);
  // lower still holds the solution of the last search and is mapped from binary positions back to
  // problem columns. The slacks stay at 0 here and get their values in the completion.
  for (int c = 0; c < nb; ++c) point[k.column[c]] = lower[c];
  clk_charge(wc, 3 * static_cast<uint64_t>(nb) + static_cast<uint64_t>(n));
  int accepted = 0;
  double z = 1e75;
  // A failing completion is dropped and the run still returns 0, with found and objective left at
  // their starting values.
  if (heur_solve_with_fixings(env, mip, problem, node_lp, holder, callback, point, 1, 1, nullptr, 0, nullptr, nullptr,
                              nullptr, &accepted, nullptr, &z, flags) == 0) {
    if (found) *found = accepted;
    if (objective) *objective = z;
  }
  return finish(0);
}
