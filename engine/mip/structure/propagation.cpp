// propagation: bound propagation, node bound propagation and the node bound
// services (see propagation.h).
//
// Work: the environment's work counter is charged per step as stated at each
// loop; a separate propagation work count (row lengths, implication entries)
// is compared with the call's work limit, min(5 rows, columns) x 80 in the
// normal mode, x 20 in the incremental and clause-only modes, none in the
// unlimited mode or when a budget is given.
#include "mip/structure/propagation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/records/bound_changes.h"
#include "mip/records/cone_list.h"
#include "mip/structure/conflicts.h"
#include "mip/structure/gub_links.h"
#include "runtime/runtime.h"
#include "mip/structure/implications.h"
#include "mip/records/incumbent.h"
#include "qp/qp.h"
#include "mip/structure/lp_bounds.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/node_work.h"
#include "mip/records/work_arrays.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "symmetry/symmetry.h"

namespace {

// Bounds at or beyond this magnitude count as infinite. The tests use <= -kInfinite and >=
// kInfinite, so an exact 1e20 is infinite too, and such a bound must not enter a sum.
constexpr double kInfinite = 1e20;

bool continuous(char t) { return t != 'B' && t != 'I' && t != 'N'; }

// The state of one propagation call shared by its steps.
struct Prop {
  PropagationView *v;
  WorkCounter *counter;
  // The primal feasibility tolerance of the call. Row and cutoff steps report infeasibility only
  // beyond 1000 times this value, implications beyond 100 times, so that small numerical crossings
  // do not prune a node.
  double tol;
  double lattice_tol;
  // One entry per column, or null when the caller wants no flags. The value 1 marks a bound the
  // node LP should receive, and -1 a bound that gained only by rounding and may be deferred;
  // mip_propagate_branching reads both values and resets them to 0.
  int32_t *lower_changed;
  int32_t *upper_changed;
  ConflictGraph *graph;
  IndexQueue *rows;     // row items
  IndexQueue *events;   // column events
  // Counts entries visited, not time. It is compared with the work limit in mip_propagate_bounds,
  // separately from what is charged to the counter.
  int64_t work;         // propagation work count
  // Grows with each bound written, including the small gains that are kept without queueing
  // anything. It therefore says that bounds moved, not that there is more to propagate.
  int64_t tightenings;
  // Columns found fixed when a change of theirs is queued. A column is appended once per queued
  // change that finds it fixed, so it can be listed more than once, and no capacity is tested: the
  // owner of the list provides the room.
  int32_t *fixed_list;
  int *fixed_count;
  const char *mip_type;      // the MIP's column types (flags, rounding of row steps)
  const char *problem_type;  // the problem's own types (binaries of the implication lists)
  bool implications;         // implication propagation active
  Environment *env;          // the environment of the call (the cutoff of a quadratic objective), or null
};

// A null type array stands for a model without integer columns, so each column reads as continuous
// and no rounding takes place.
char type_of(const char *types, int j) { return types ? types[j] : 'C'; }

// The right-hand sides in the model's units: those of the problem, or for a
// scaled problem an unscaled copy (the MIP object's row view, bounds and
// objective are unscaled).  With a search record the copy goes to its work
// array (no allocation per node); without one it is allocated in *owned, which
// the caller frees.  Null when the copy cannot be had.
const double *model_rhs(Environment *env, const vrnlp *lp, MipSearchRecord *search, double **owned) {
  // When no copy is needed the problem's own array is returned, so the result must not be written
  // or freed; what the caller frees is *owned, which stays null in that case. If the search record
  // cannot give its work array, the copy falls back to an allocation.
  const ProblemData *d = lp->data;
  *owned = nullptr;
  if (!lp_is_scaled(lp) || !d->rowscale_applied) return d->rhs;
  const int64_t rows = std::max(d->nrows, 1);
  double *copy = search ? mip_work_doubles(env, search, MIP_WORK_MODEL_RHS, rows) : nullptr;
  if (!copy) copy = *owned = mem_alloc_n<double>(env, rows);
  if (!copy) return nullptr;
  // Multiplying by the applied row factor undoes the scaling: a stored right-hand side of 4 with
  // factor 0.5 gives 2 in the model's units, the units of the MIP object's rows.
  for (int i = 0; i < d->nrows; ++i) copy[i] = d->rhs[i] * d->rowscale_applied[i];
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(d->nrows));
  return copy;
}

// The null test is here so that the propagation steps can set flags without knowing whether the
// caller asked for them.
void set_flag(int32_t *flags, int j, int32_t value) {
  if (flags) flags[j] = value;
}

}  // namespace

// ---------------------------------------------------------------------------
// The view

void mip_fill_propagation_view(PropagationView *v, vrnlp *lp, MipObject *mip, MipSearchRecord *search, void *c1,
                               void *c2, const char *senses, void *c3) {
  *v = PropagationView{};
  // The view borrows pointers and owns nothing, so it must not outlive the problem, the MIP object
  // or the search record. The working bounds v->lower and v->upper stay null here, and so do the
  // working implication heads; the caller sets the bounds before any propagation.
  const ProblemData *d = lp->data;
  v->row_count = d->nrows;
  v->column_count = d->ncols;
  v->col_begin = d->matbeg;
  v->col_count = d->matcnt;
  v->col_index = d->matind;
  v->col_value = d->matval;
  v->senses = senses;
  // These are the stored, possibly scaled, values. The MIP object's rows are unscaled, so the
  // callers below replace this pointer with the result of model_rhs before propagating.
  v->rhs = d->rhs;
  v->objective = d->obj;
  // Coefficients are multiplied by this sign wherever a minimisation form is needed: maximising 3x
  // is handled as minimising -3x, and the offset changes sign with it.
  v->objective_sense = d->objsen < 0 ? -1.0 : 1.0;
  v->objective_offset = d->objoffset;
  v->column_types = d->ctype;
  v->lower_limit = -1e75;
  v->upper_limit = 1e75;
  // With no quadratic objective the count stays 0 and the objective counts as separable, so the
  // cutoff step takes the plain linear row.
  v->qobj_separable = 1;
  if (const QMatrix *q = qp_matrix_of(lp); q && q->nquad > 0 && q->list && q->diag) {
    v->qobj_count = q->nquad;
    v->qobj_cols = q->list;
    v->qobj_diag = q->diag;
    v->qobj_separable = q->separable ? 1 : 0;
    // Semidefiniteness matters only when Q has off-diagonal terms: a diagonal Q is handled term by
    // term whatever the signs of its entries, so the factor is not consulted for it.
    v->qobj_psd = q->separable ? 0 : qp_held_factor_certifies_psd(lp);
    v->qobj_scale = lp_is_scaled(lp) ? d->colscale_applied : nullptr;
  }
  v->caller_data_1 = c1;
  v->caller_data_2 = c2;
  v->caller_data_3 = c3;
  if (const SosSetStore *sos = d->sos; sos && sos->count > 0) {
    v->sos_count = sos->count;
    v->sos_begins = sos->begins;
    v->sos_members = sos->members;
    v->sos_types = sos->types;
  }
  // Without a MIP object the row-wise arrays stay null. mip_propagate_bounds then sees has_rows as
  // false and leaves the row items alone, though the problem's columns, objective and SOS sets are
  // still in the view.
  if (!mip) return;
  v->mip_quad_data = mip->no_quadratic ? 0 : 1;
  v->row_begin = static_cast<const int64_t *>(mip->row_begin.current);
  v->row_end = static_cast<const int64_t *>(mip->row_end.current);
  v->row_index = static_cast<const int32_t *>(mip->row_index.current);
  v->row_value = static_cast<const double *>(mip->row_value.current);
  v->conflict_begin = static_cast<const int64_t *>(mip->conflict_begin.current);
  v->conflict_target = static_cast<const int32_t *>(mip->conflict_target.current);
  v->conflict_value = static_cast<const double *>(mip->conflict_value.current);
  v->no_conflicts = v->conflict_begin && v->conflict_begin[d->ncols] == 0 ? 1 : 0;
  // The watch graph and the clause store are set together, and only when the reduced column-wise
  // copy exists. mip_queue_bound_change depends on this: once the graph is present it queues rows
  // from the reduced copy and leaves the remaining ones to the clause watches.
  if (mip->conflict_begin.current && mip->conflict_store.current && search && search->clique_graph) {
    v->clique_graph = search->clique_graph;
    v->conflict_store = mip->conflict_store.current;
    v->conflict_index = static_cast<const int32_t *>(mip->conflict_index.current);
  }
  v->gub_links = mip->gub_links.current;
  v->row_classes = static_cast<const int32_t *>(mip->row_classes.current);
  v->row_class_counts = static_cast<const int32_t *>(mip->row_class_counts.current);
  v->trans_array_1 = mip->trans_array_1.current;
  v->trans_array_2 = mip->trans_array_2.current;
  v->trans_array_3 = mip->trans_array_3.current;
  v->trans_array_4 = mip->trans_array_4.current;
  v->cone_data = mip->cone_data.current;
  // The constant and the entry count of the objective row whose columns and coefficients are in
  // trans_array_1 and trans_array_2. A count of 0 makes the users of that row fall back to the
  // dense objective.
  v->view_value = mip->trans_objective_constant;
  v->view_index = mip->trans_count;
  v->view_word = mip->view_word;
  v->types_copy = static_cast<const char *>(mip->column_types.current);
  v->extended_types = static_cast<const char *>(mip->extended_types.current);
  const auto *gcd = static_cast<const VarGcdRecord *>(mip->var_gcd.current);
  v->gcd_pairs = gcd ? pre_vargcd_pairs(gcd) : nullptr;
  v->conflict_row_values = static_cast<const double *>(mip->conflict_row_values.current);
  // The GUB-adjusted spans cover every row only when links were found (an
  // empty record comes with an empty span copy).
  v->gub_row_values = mip->gub_row_values.current && mip_has_gub_links(mip)
                          ? static_cast<const double *>(mip->gub_row_values.current)
                          : v->conflict_row_values;
  v->incumbent = mip->incumbent;
  v->cliques = mip->cliques;
  v->implications = static_cast<ImplicationStore *>(mip->implications.current);
  // These are the MIP object's live arrays, not copies. A caller that tightens bounds must give
  // the view other arrays as working bounds, or the comparison with the global bounds would find
  // no difference.
  v->global_lower = mip->lower_bounds;
  v->global_upper = mip->upper_bounds;
}

// ---------------------------------------------------------------------------
// Helpers

int mip_row_min_activity(int, int64_t length, const int32_t *columns, const double *values, const double *lower,
                         const double *upper, int negate, double *sum, int *infinite_count, WorkCounter *counter) {
  // Each term takes the bound that makes it smallest: the lower bound for a positive coefficient,
  // the upper for a negative one. For 2x - 3y with x in [1,4] and y in [0,2] the sum is 2 - 6 =
  // -4. With negate set the signs flip, which gives the same quantity for the >= side read as a <=
  // row.
  double s = 0;
  int inf = 0;
  bool all_fixed = true;
  int64_t k = 0;
  for (; k < length; ++k) {
    const int j = columns[k];
    const double a = negate ? -values[k] : values[k];
    if (upper[j] - lower[j] > 1e-10) all_fixed = false;
    if (a > 0) {
      if (lower[j] <= -kInfinite) {
        // Two infinite terms mean that no column of the row can be bounded, so the scan stops and
        // the sum is only partial. Callers must look at the infinite count before they use the
        // sum. The increment of k keeps the entry just read in the charge.
        if (++inf >= 2) {
          ++k;
          break;
        }
      } else {
        s += a * lower[j];
      }
    } else if (a < 0) {
      if (upper[j] >= kInfinite) {
        if (++inf >= 2) {
          ++k;
          break;
        }
      } else {
        s += a * upper[j];
      }
    }
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(k));
  *sum = s;
  *infinite_count = inf;
  return all_fixed ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Queueing a bound change

int mip_conic_item_base(const PropagationView *v) {
  // Items of the row queue are laid out as n <= sides, n >= sides, the SOS sets, two items per
  // indicator, then the cones. With 10 rows, 3 SOS sets and no indicators the cones start at 23.
  // The queue capacity in mip_propagate_bounds and the decoding of popped items both rest on this
  // layout.
  const int sos = v->sos_begins && v->sos_members && v->sos_types ? v->sos_count : 0;
  return 2 * v->row_count + sos + 2 * v->indicator_count;
}

// Tells everything that depends on column j that one of its bounds moved: kind 'L' for a raised
// lower bound, 'U' for a lowered upper one. The new value must already be stored in v->lower or
// v->upper, because the fixed test and the cone test read it. An item whose mark is set is not
// pushed again, which also keeps an item from requeueing itself while it is being processed.
void mip_queue_bound_change(int j, char kind, PropagationView *v, ConflictGraph *graph, IndexQueue *rows,
                            IndexQueue *events, int32_t *fixed_list, int *fixed_count, WorkCounter *counter) {
  if (graph) mip_conflict_graph_notify_bound(graph, nullptr, j, kind, counter);
  // The row clauses watching a literal of j (the long logic rows).
  if (v->clique_graph) mip_conflict_graph_notify_bound(v->clique_graph, nullptr, j, kind, counter);
  const int n = v->row_count, m = v->column_count;
  if (fixed_list && fixed_count && std::fabs(v->upper[j] - v->lower[j]) < 1e-10) fixed_list[(*fixed_count)++] = j;
  const ImplicationStore *store = v->implications;
  // The implication events need the working heads as well as the store. Without the heads the
  // function ends before the event part, and no row is left out on account of its class.
  const bool implications = store && store->order_wanted && v->implication_heads[0];
  // Rows whose activity bound moved.  While the row clauses are propagated
  // through their watches, the column-wise copy restricted to the rows
  // propagated by activity names the rows.
  const bool restricted = v->clique_graph && v->conflict_begin;
  // The full copy gives a begin and a count per column, the reduced copy consecutive begins, hence
  // the two ways to get the end.
  const int64_t b = restricted ? v->conflict_begin[j] : v->col_begin[j];
  const int64_t e = restricted ? v->conflict_begin[j + 1] : b + v->col_count[j];
  const int32_t *row_of = restricted ? v->conflict_target : v->col_index;
  const double *value_of = restricted ? v->conflict_value : v->col_value;
  // The sign folds both kinds of change into one test. A positive product means the row's least
  // activity rose, which can matter for its <= side; a negative one means its greatest activity
  // fell, which can matter for the >= side. Lowering the upper bound of a column with coefficient
  // -3 gives +3, so item i is queued for an L or E row.
  const double t = kind == 'L' ? 1.0 : -1.0;
  for (int64_t k = b; k < e; ++k) {
    const int i = row_of[k];
    if (i >= n) continue;
    // Rows of these two classes are left out only while implication events are active; otherwise
    // they are queued like the rest.
    if (implications && v->row_classes && (v->row_classes[i] == 13 || v->row_classes[i] == 14)) continue;
    const char s = v->senses[i];
    const double a = value_of[k] * t;
    if (a > 0) {
      if ((s == 'L' || s == 'E') && !rows->marks[i]) mip_queue_push(rows, i);
    } else if (a < 0) {
      if ((s == 'G' || s == 'E') && !rows->marks[n + i]) mip_queue_push(rows, n + i);
    }
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(e - b));
  // SOS sets holding j, when its lower bound rose (items 2n + set).
  if (kind == 'L' && v->sos_count > 0) {
    // The column-to-set lists come from the view when it has its own, else from the arrays of the
    // MIP object. Both have the same form: begins per column and the set numbers.
    const int64_t *sb = v->column_sos_begin ? v->column_sos_begin : static_cast<const int64_t *>(v->trans_array_3);
    const int32_t *ss = v->column_sos ? v->column_sos : static_cast<const int32_t *>(v->trans_array_4);
    if (sb && ss) {
      for (int64_t k = sb[j]; k < sb[j + 1]; ++k) {
        const int item = 2 * n + ss[k];
        if (!rows->marks[item]) mip_queue_push(rows, item);
      }
      clk_charge(counter, static_cast<uint64_t>(sb[j + 1] - sb[j]));
    }
  }
  // Indicator constraints would be queued here; the view holds none in this
  // build (indicator_count 0), so no indicator item is ever pushed or handled.
  // Conic constraints holding j whose minimum activity may have moved: every
  // one when the list has rewritten cones (their mixed and linear terms move
  // with any bound), else when 0 left j's range (a squared term's minimum
  // stays 0 while 0 is inside) or j is the cone's head (its concave term is
  // least at an end).
  if (const auto *L = static_cast<const MipConeList *>(v->cone_data); L && L->col_beg && j < L->ncols) {
    const int base = mip_conic_item_base(v);
    const bool any = L->lin_beg != nullptr || v->lower[j] > 0 || v->upper[j] < 0;
    for (int64_t p = L->col_beg[j]; p < L->col_beg[j + 1]; ++p) {
      const int k = L->col_cones[p];
      const int64_t h = L->quad_beg[k];
      const bool head = h < L->quad_beg[k + 1] && L->quad_cols[h] == j && L->quad_coefs[h] < 0;
      const int item = base + k;
      // A queue may have been sized without cone items, so the capacity is tested before the mark
      // is read.
      if ((any || head) && item < rows->capacity && !rows->marks[item]) mip_queue_push(rows, item);
    }
    clk_charge(counter, static_cast<uint64_t>(L->col_beg[j + 1] - L->col_beg[j]));
  }
  if (!implications) return;
  const char *ptype = v->column_types;
  if (type_of(ptype, j) == 'B') {
    const int list = kind == 'L' ? 1 : 0;
    // A binary at 1 activates the implications in list 1, a binary at 0 those in list 0. The event
    // number is j for a raised lower bound and m + j for a lowered upper one.
    const int64_t first = store->heads[list][j];
    const int ev = kind == 'L' ? j : m + j;
    // The head entry must name j as its source and have a target among the columns; otherwise
    // there is nothing to apply and no event is pushed. binary_event repeats the source test
    // before it walks the list.
    if (first >= 0 && store->source[first] == j && store->target[first] < m && !events->marks[ev])
      mip_queue_push(events, ev);
  } else if (kind == 'L') {
    // For a non-binary column the event works backwards: a raised lower bound can contradict
    // implications of the form x_j <= b, which are in list 0. A working head of -1 means no
    // entries are left, so no event is needed.
    if (v->implication_heads[0][j] != -1 && !events->marks[j]) mip_queue_push(events, j);
  } else {
    if (v->implication_heads[1][j] != -1 && !events->marks[m + j]) mip_queue_push(events, m + j);
  }
}

namespace {

void queue_change(Prop &p, int j, char kind) {
  mip_queue_bound_change(j, kind, p.v, p.graph, p.rows, p.events, p.fixed_list, p.fixed_count, p.counter);
}

// A GUB-linked row side: the link propagator reads the bounds and returns the
// binaries it fixes and the linked column's new bounds, applied here.
int gub_row(Prop &p, int row, int side) {
  PropagationView *v = p.v;
  const auto *links = static_cast<const GubLinks *>(v->gub_links);
  double *lower = v->lower, *upper = v->upper;
  const int m = v->column_count;
  int count = 0, y = -1, infeasible = 0;
  double nl = 0, nu = 0;
  mip_gub_propagate_link(links, v->row_begin, v->row_end, v->row_index, v->row_value, v->rhs, p.mip_type,
                         v->gcd_pairs, lower, upper, row, side == 0, side == 1, v->gub_fixings, &count, &y, &nl, &nu,
                         &infeasible, p.counter);
  if (infeasible) return 1;
  for (int k = 0; k < count; ++k) {
    // The list codes a literal in one number: e below m sets column e to 0, and m or more sets
    // column e - m to 1. With m = 100, the entry 107 raises the lower bound of column 7 to 1.
    const int e = v->gub_fixings[k];
    if (e < m) {
      upper[e] = 0;
      set_flag(p.upper_changed, e, 1);
      ++p.tightenings;
      queue_change(p, e, 'U');
    } else {
      lower[e - m] = 1;
      set_flag(p.lower_changed, e - m, 1);
      ++p.tightenings;
      queue_change(p, e - m, 'L');
    }
  }
  clk_charge(p.counter, 2 * static_cast<uint64_t>(count));
  if (y < 0) return 0;
  const bool nc = !continuous(type_of(p.mip_type, y));
  if (nl - lower[y] > 1e-10) {
    // The gain is taken before the bound is overwritten, because it decides afterwards whether the
    // change is worth queueing.
    const double gain = nl - lower[y];
    lower[y] = nl;
    ++p.tightenings;
    if (nc) set_flag(p.lower_changed, y, 1);
    // A gain of at most one percent of the new value is stored and counted but queues nothing,
    // which cuts off long chains of ever smaller steps. Going from 10 to 10.05 gains 0.05, below
    // the 0.1005 needed, so the other rows are not revisited for it.
    if (gain > 0.01 * std::fabs(nl)) queue_change(p, y, 'L');
  }
  if (upper[y] - nu > 1e-10) {
    const double gain = upper[y] - nu;
    upper[y] = nu;
    ++p.tightenings;
    if (nc) set_flag(p.upper_changed, y, 1);
    if (gain > 0.01 * std::fabs(nu)) queue_change(p, y, 'U');
  }
  // Both bounds of the linked column may have moved, so the crossing is tested once after both
  // updates, with the tolerance.
  return lower[y] > upper[y] + p.tol ? 1 : 0;
}

// SOS set k (row item 2n + k): members outside the window that the members
// forced away from zero leave are fixed at zero.
int sos_item(Prop &p, int k) {
  PropagationView *v = p.v;
  double *lower = v->lower, *upper = v->upper;
  const int64_t b = v->sos_begins[k], e = v->sos_begins[k + 1];
  const char type = v->sos_types[k];
  p.work += e - b;
  int64_t first = -1, last = -1;
  for (int64_t q = b; q < e; ++q) {
    const int j = v->sos_members[q];
    // A member counts as forced only when its whole range lies beyond 1e-5 on one side of zero.
    // Only the first and last such positions are needed, since the window is decided by their
    // distance.
    if (lower[j] > 1e-5 || upper[j] < -1e-5) {
      if (first < 0) first = q;
      last = q;
    }
  }
  clk_charge(p.counter, 2 * static_cast<uint64_t>(e - b));
  if (first < 0 || (type != '1' && type != '2')) return 0;
  // A type 1 set allows one nonzero member and a type 2 set two adjacent ones, so forced members
  // further apart make the node infeasible.
  if (type == '1' ? last != first : last - first > 1) return 1;
  int64_t lo = first, hi = last;
  // With a single forced member in a type 2 set either neighbour may still be nonzero. If the
  // third of five members is forced, the window is members two to four and the first and fifth are
  // fixed at zero. The window may reach past the ends of the set; the loop below stays inside it.
  if (type == '2' && first == last) {
    lo = first - 1;
    hi = first + 1;
  }
  for (int64_t q = b; q < e; ++q) {
    if (q >= lo && q <= hi) continue;
    const int j = v->sos_members[q];
    if (lower[j] < -1e-10) {
      lower[j] = 0;
      set_flag(p.lower_changed, j, 1);
      ++p.tightenings;
      queue_change(p, j, 'L');
    }
    if (upper[j] > 1e-10) {
      // The maximum keeps the upper bound from dropping below a lower bound that lies just above
      // zero, which the forcing test tolerates up to 1e-5.
      upper[j] = std::max(0.0, lower[j]);
      set_flag(p.upper_changed, j, 1);
      ++p.tightenings;
      queue_change(p, j, 'U');
    }
  }
  clk_charge(p.counter, 2 * static_cast<uint64_t>(e - b));
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Row sides

int mip_propagate_row_side(int row, int side, int64_t length, const int32_t *cols, const double *vals, char sense,
                           double span, double rhs, double tol, int32_t *lower_changed, int32_t *upper_changed,
                           PropagationView *v, ConflictGraph *graph, IndexQueue *rows, IndexQueue *events,
                           int64_t *work, int64_t *tightenings, int32_t *fixed_list, int *fixed_count,
                           WorkCounter *counter) {
  // Side 0 is the <= reading of the row and side 1 the >= reading; an E row has both. A side that
  // the sense does not have returns at once with no mark set and no work counted.
  if (side == 0 ? (sense != 'L' && sense != 'E') : (sense != 'G' && sense != 'E')) return 0;
  // Multiplying by q turns the >= side into a <= row, so everything below handles a single form: q
  // times the row at most q times rhs.
  const double q = side == 0 ? 1.0 : -1.0;
  // A negative row number is used for the objective row, which has no queue item and therefore no
  // mark.
  const int item = row >= 0 ? (side == 0 ? row : v->row_count + row) : -1;
  // The mark stays set while the row is processed, so that the row's own tightenings do not put it
  // back in the queue. It is cleared at the single exit below.
  if (item >= 0) rows->marks[item] = 1;
  *work += length;
  // A local state for the helpers. Its tightening count starts at 0 and receives only what gub_row
  // adds; the other branches use the local count, and the two are added together at the end.
  Prop p{v, counter, tol, std::max(1e-5, tol), lower_changed, upper_changed, graph, rows, events, 0, 0,
         fixed_list, fixed_count, v->types_copy ? v->types_copy : v->column_types, v->column_types, false, nullptr};
  double *lower = v->lower, *upper = v->upper;
  const char *mtype = p.mip_type;
  int64_t count = 0;
  int result = 0;

  double activity = 0;
  int inf = 0;
  mip_row_min_activity(row, length, cols, vals, lower, upper, side, &activity, &inf, counter);
  // g is the slack left when every column sits at its cheapest end. An infinite term makes the
  // slack unlimited, so neither the infeasibility test nor the forcing test can apply.
  const double g = inf > 0 ? 1e20 : q * rhs - activity;
  // Even the least activity exceeds the right-hand side. With a tolerance of 1e-6 the excess must
  // be more than 0.001; a smaller excess falls through to the forcing case.
  if (g < -1000 * tol) {
    result = 1;
  } else if (g < 1e-10) {
    // Forcing: every column sits at the end that minimises its term.
    uint64_t extra = 0;
    for (int64_t k = 0; k < length; ++k) {
      const int j = cols[k];
      const double a = q * vals[k];
      // Columns already fixed and coefficients below the tolerance are left alone: the latter
      // contribute too little for the row to say anything about them.
      if (!(upper[j] > lower[j]) || std::fabs(a) < tol) continue;
      bool at_lower = a > 0;
      if ((upper[j] - lower[j]) * std::fabs(a) < 0.1 * tol / static_cast<double>(length)) {
        // A negligible range: a bound that is a simple fraction is kept.
        for (int f = 1; f <= 20; ++f) {
          if (f > 1) extra += 3;
          // Multiples up to 20 times each bound are tested for being whole within 1e-13. For the
          // range [0.2499999999, 0.25], f = 4 gives 0.9999999996 and 1, so the upper end is the
          // simple fraction and the lower bound moves to it. If neither end qualifies, the sign of
          // the coefficient decides as usual.
          const double kl = f * lower[j], ku = f * upper[j];
          if (std::fabs(kl - std::floor(kl + 0.5)) < 1e-13) {
            at_lower = true;
            break;
          }
          if (std::fabs(ku - std::floor(ku + 0.5)) < 1e-13) {
            at_lower = false;
            break;
          }
        }
      }
      const bool nc = !continuous(type_of(mtype, j));
      if (at_lower) {
        upper[j] = lower[j];
        if (nc) set_flag(upper_changed, j, 1);
        ++count;
        queue_change(p, j, 'U');
      } else {
        lower[j] = upper[j];
        if (nc) set_flag(lower_changed, j, 1);
        ++count;
        queue_change(p, j, 'L');
      }
    }
    clk_charge(counter, 4 * static_cast<uint64_t>(length) + extra);
  } else if (span == GUB_ROW_SPAN_MARK) {
    // A GUB-linked row goes to the link propagator as a whole.
    if (row >= 0 && v->gub_links && v->gub_fixings) result = gub_row(p, row, side);
  } else if (inf == 1) {
    // One infinite term: only that continuous column can be bounded.
    const double h = q * rhs - activity;
    int64_t k = 0;
    for (; k < length; ++k) {
      const int j = cols[k];
      const double a = q * vals[k];
      if (!continuous(type_of(mtype, j)) || std::fabs(a) <= tol) continue;
      if (a > 0 && lower[j] <= -kInfinite) {
        const double u = pre_vargcd_round_down(v->gcd_pairs, j, h / a, p.lattice_tol);
        // The bound is taken only if it gains more than a relative 1e-10 and is at most 1e10: a
        // huge derived bound mostly carries rounding error and would hardly help the rows that use
        // it.
        if (!(upper[j] - u < (std::fabs(u) + 1) * 1e-10 || u > 1e10)) {
          const double gain = upper[j] - u;
          upper[j] = std::max(lower[j], u);
          ++count;
          if (gain > 0.01 * std::fabs(u)) queue_change(p, j, 'U');
        }
        ++k;
        break;
      }
      if (a < 0 && upper[j] >= kInfinite) {
        // The mirror case: with a negative coefficient the division turns the inequality round, so
        // h / a is a lower bound and it is rounded up to the column's lattice.
        const double l = pre_vargcd_round_up(v->gcd_pairs, j, h / a, p.lattice_tol);
        if (!(l - lower[j] < (std::fabs(l) + 1) * 1e-10 || l < -1e10)) {
          const double gain = l - lower[j];
          lower[j] = std::min(upper[j], l);
          ++count;
          if (gain > 0.01 * std::fabs(l)) queue_change(p, j, 'L');
        }
        ++k;
        break;
      }
    }
    clk_charge(counter, 5 * static_cast<uint64_t>(k));
  } else if (g < span - 1e-10) {
    // Leading binaries whose coefficient alone exceeds the slack.
    const double g2 = 1.00001 * g;
    int64_t k = 0;
    for (; k < length; ++k) {
      const int j = cols[k];
      if (type_of(mtype, j) != 'B') break;
      const double a = q * vals[k];
      if (std::fabs(a) < tol || (-g2 <= a && a <= g2)) break;
      // An already fixed binary is passed over without ending the walk. For 5a + 3b + 2c <= 6 with
      // a fixed at 1 the slack is 1: a is skipped, then b and c are set to 0 because 3 and 2 both
      // exceed it.
      if (lower[j] != 0.0 || upper[j] != 1.0) continue;
      if (a > g2) {
        upper[j] = 0;
        set_flag(upper_changed, j, 1);
        ++count;
        queue_change(p, j, 'U');
      } else {
        // A negative coefficient already counts the binary at 1 in the least activity. Moving it
        // to 0 would add the absolute coefficient, more than the slack allows, so it must be 1.
        lower[j] = 1;
        set_flag(lower_changed, j, 1);
        ++count;
        queue_change(p, j, 'L');
      }
    }
    const int64_t prefix = k;
    // The other columns, from where the prefix stopped (rows whose binaries
    // are not in front are covered as well).
    for (; k < length; ++k) {
      const int j = cols[k];
      const double a = q * vals[k];
      if (std::fabs(a) < tol) continue;
      const double range = upper[j] - lower[j];
      const bool cont = continuous(type_of(mtype, j));
      if (a > 0 && g < a * range - 1e-10) {
        // The slack divided by the coefficient is how far the column may move from its cheapest
        // end. For 2x + y <= 10 with integer x in [0,10] and y at least 3, the slack is 7, us is
        // 3.5 and the new upper bound is 3.
        const double us = lower[j] + g / a;
        const double u = pre_vargcd_round_down(v->gcd_pairs, j, us, p.lattice_tol);
        double nu;
        if (cont) {
          if ((g / a + 1) * 1e-10 > upper[j] - u || u > 1e10) continue;
          // A continuous bound gets a margin of 1e-9 so that rounding in the activity sum does not
          // cut off a point that satisfies the row exactly.
          nu = u + 1e-9;
        } else {
          nu = std::floor(u + 1e-5);
          // Integer bounds beyond about the 32-bit range are dropped. The same magnitude is tested
          // again before a bound goes to the node LP.
          if (nu > 2.1e9) continue;
        }
        if (nu < upper[j]) {
          // A gain above one percent of the old range is flagged and queued. A smaller gain is
          // stored and counted, but neither the flags nor the queues hear of it.
          if (upper[j] - nu > 0.01 * range) {
            if (!cont) {
              // The LP implies the unrounded value us from the row and the other bounds already,
              // so only rounding or fixing tells it something new. A column that becomes fixed
              // gets 1; one that gained more than 0.01 by rounding gets -1. In the example 3.5 - 3
              // is 0.5, so x gets -1.
              if (nu - lower[j] < 1e-10) set_flag(upper_changed, j, 1);
              else if (us - nu > 0.01) set_flag(upper_changed, j, -1);
            }
            upper[j] = std::max(lower[j], nu);
            ++count;
            queue_change(p, j, 'U');
          } else {
            upper[j] = std::max(lower[j], nu);
            ++count;
          }
        }
      } else if (a < 0 && g < -(a * range + 1e-10)) {
        // The mirror case counts down from the upper bound. For x - 4y <= -1 with x in [0,3] and
        // integer y in [0,5] the least activity is -20 and the slack 19, so ls is 5 - 4.75 = 0.25
        // and y gets the lower bound 1.
        const double ls = upper[j] + g / a;
        const double l = pre_vargcd_round_up(v->gcd_pairs, j, ls, p.lattice_tol);
        double nl;
        if (cont) {
          if ((1 - g / a) * 1e-10 > l - lower[j] || l < -1e10) continue;
          nl = l - 1e-9;
        } else {
          nl = std::ceil(l - 1e-5);
          if (nl < -2.1e9) continue;
        }
        if (nl > lower[j]) {
          if (nl - lower[j] > 0.01 * range) {
            if (!cont) {
              if (upper[j] - nl < 1e-10) set_flag(lower_changed, j, 1);
              else if (nl - ls > 0.01) set_flag(lower_changed, j, -1);
            }
            lower[j] = std::min(upper[j], nl);
            ++count;
            queue_change(p, j, 'L');
          } else {
            lower[j] = std::min(upper[j], nl);
            ++count;
          }
        }
      }
    }
    const int64_t charge = 5 * length + 4 * prefix - 3 * prefix;
    clk_charge(counter, static_cast<uint64_t>(std::max<int64_t>(charge, 0)));
  }
  // Each path that sets the mark has to arrive here. A return in between would leave the item
  // marked, and the row would not be queued again during the call.
  if (item >= 0) rows->marks[item] = 0;
  *tightenings += count + p.tightenings;
  return result;
}

// ---------------------------------------------------------------------------
// The conic constraints, the quadratic cutoff and their term tighteners

namespace {

double term_value(double q, double c, double x) { return 0.5 * q * x * x + c * x; }

// The least value of 0.5 q x^2 + c x over [l, u], on column j's lattice when
// it has one; false when there is none (q < 0 with an infinite bound).
bool term_minimum(const PropagationView *v, int j, double q, double c, double l, double u, double *out) {
  // A concave term falls without limit towards an infinite bound. For finite bounds its minimum is
  // at one of the ends, which the two evaluations below cover.
  if (q < 0 && (l <= -kInfinite || u >= kInfinite)) return false;
  double best = l > -kInfinite ? term_value(q, c, l) : HUGE_VAL;
  if (u < kInfinite) {
    const double at_u = term_value(q, c, u);
    if (at_u < best) best = at_u;
  }
  if (q > 0) {
    const double s = -c / q;
    // The stationary point counts only strictly inside the range; outside it the nearer end is
    // already the minimum. When both bounds are infinite this step is what replaces the HUGE_VAL
    // start value.
    if (s > l && s < u) {
      const VarGcdPair *g = v->gcd_pairs ? &v->gcd_pairs[j] : nullptr;
      if (!g || !(g->step > 0) || std::fabs(s) >= kInfinite) {
        best = term_value(q, c, s);
      } else {
        // On a lattice the least value is at one of the two lattice points around the stationary
        // point. For x^2 - 5x (q = 2, c = -5) over [0,4] with step 1 the point is 2.5; the
        // neighbours 2 and 3 both give -6 instead of -6.25, which is a stronger minimum. The
        // clamps keep the neighbours in the range.
        const double lo = std::clamp(g->offset + g->step * std::floor((s - g->offset) / g->step), l, u);
        const double hi = std::clamp(g->offset + g->step * std::ceil((s - g->offset) / g->step), l, u);
        best = std::min(term_value(q, c, lo), term_value(q, c, hi));
      }
    }
  }
  *out = best;
  return true;
}

// Uses the MIP object's types when the view has them, else the problem's, the same choice that the
// row steps make through their state.
bool noncontinuous_column(const PropagationView *v, int j) {
  return !continuous(type_of(v->types_copy ? v->types_copy : v->column_types, j));
}

// The new lower bound b of column j when it gains more than 1e-10.
void raise_lower(PropagationView *v, int j, double b, int32_t *flag, ConflictGraph *graph, IndexQueue *rows,
                 IndexQueue *events, int64_t *tightenings, int32_t *fixed_list, int *fixed_count,
                 WorkCounter *counter) {
  // The new bound is cut at the upper bound, so this function never makes the bounds cross and
  // never reports infeasibility. The flag is set to 1 for any non-continuous column, without the
  // distinction that row steps make for rounding gains.
  const double nl = std::min(v->upper[j], b);
  if (!(nl > v->lower[j] + 1e-10)) return;
  v->lower[j] = nl;
  ++*tightenings;
  if (flag && noncontinuous_column(v, j)) *flag = 1;
  // Called after the bound is stored, because the queueing reads the new bounds to see whether the
  // column is now fixed.
  mip_queue_bound_change(j, 'L', v, graph, rows, events, fixed_list, fixed_count, counter);
}

void lower_upper(PropagationView *v, int j, double b, int32_t *flag, ConflictGraph *graph, IndexQueue *rows,
                 IndexQueue *events, int64_t *tightenings, int32_t *fixed_list, int *fixed_count,
                 WorkCounter *counter) {
  // The mirror of raise_lower: the value is cut at the lower bound and must gain more than 1e-10.
  const double nu = std::max(v->lower[j], b);
  if (!(nu < v->upper[j] - 1e-10)) return;
  v->upper[j] = nu;
  ++*tightenings;
  if (flag && noncontinuous_column(v, j)) *flag = 1;
  mip_queue_bound_change(j, 'U', v, graph, rows, events, fixed_list, fixed_count, counter);
}

}  // namespace

// Bounds x from 0.5 q x^2 + c x <= t_min + residual, where residual is the right-hand side less
// the least values of all terms, this one included. The inequality is solved through its two
// roots: a convex term keeps x between them, a concave one keeps x outside. For q = 2, c = 0 and a
// limit of 9 the roots are -3 and 3. Returns 1 when no x can satisfy it.
int mip_tighten_by_quadratic_term(double tol, double l, double u, double q, double c, double residual,
                                  PropagationView *v, int32_t *lower_flag, int32_t *upper_flag, ConflictGraph *graph,
                                  IndexQueue *rows, IndexQueue *events, int j, int64_t *tightenings,
                                  int32_t *fixed_list, int *fixed_count, WorkCounter *counter) {
  // Dividing by a tiny q would blow up the roots, so such a term gives no bounds; its least value
  // still counts in the caller's sum.
  if (std::fabs(q) < 1e-6) return 0;
  double t_min = 0;
  if (!term_minimum(v, j, q, c, l, u, &t_min)) return 0;
  const double limit = t_min + residual;
  const double d = c * c / (q * q) + 2 * limit / q;
  // No real roots. A convex term then lies above the limit everywhere, which is infeasible, while
  // a concave one lies below it everywhere and restricts nothing.
  if (d < -tol) return q > 0 ? 1 : 0;
  // Values of d close to zero, including slightly negative ones, are taken as a double root.
  const double r = d > 1e-10 ? std::sqrt(d) : 0.0;
  double lo = -c / q - r, hi = -c / q + r;
  const bool nc = noncontinuous_column(v, j);
  const double range = u - l;
  if (q > 0) {
    // x must lie in [lo, hi].
    lo = pre_vargcd_round_up(v->gcd_pairs, j, lo - 1e-6, 1e-5);
    // Each root is first widened by 1e-6, then moved inward to the column's lattice and, for
    // non-continuous columns, to a whole number. The widening keeps a point that sits on the root
    // up to rounding error.
    hi = pre_vargcd_round_down(v->gcd_pairs, j, hi + 1e-6, 1e-5);
    if (nc) {
      lo = std::ceil(lo - 1e-5);
      hi = std::floor(hi + 1e-5);
    }
    // Only a gain above one percent of the range l to u given by the caller counts, since conic
    // constraints can otherwise creep towards a limit in endless small steps.
    if (lo - l > 0.01 * range)
      raise_lower(v, j, lo, lower_flag, graph, rows, events, tightenings, fixed_list, fixed_count, counter);
    if (u - hi > 0.01 * range)
      lower_upper(v, j, hi, upper_flag, graph, rows, events, tightenings, fixed_list, fixed_count, counter);
    return 0;
  }
  // x must lie outside (lo, hi).
  lo = pre_vargcd_round_down(v->gcd_pairs, j, lo + 1e-6, 1e-5);
  hi = pre_vargcd_round_up(v->gcd_pairs, j, hi - 1e-6, 1e-5);
  if (nc) {
    lo = std::floor(lo + 1e-5);
    hi = std::ceil(hi - 1e-5);
  }
  // When the left branch x <= lo lies entirely below the range, x must be at least hi. For -x^2 <=
  // -4 over [0,5] the roots are -2 and 2, so the lower bound rises to 2. If both branches meet the
  // range, neither bound can move, as a gap inside cannot be stored.
  if (lo < l - 1e-10 && hi - l > 0.01 * range)
    raise_lower(v, j, hi, lower_flag, graph, rows, events, tightenings, fixed_list, fixed_count, counter);
  // The counterpart: when hi lies above the range only the left branch is left, so lo becomes the
  // upper bound.
  if (!(hi <= u + 1e-10 || u - lo <= 0.01 * range))
    lower_upper(v, j, lo, upper_flag, graph, rows, events, tightenings, fixed_list, fixed_count, counter);
  return 0;
}

// Bounds x from one linear term a x, with two meanings of residual. With a finite cheap end the
// term's least value is part of the caller's sum and residual / a is a distance from that end: a =
// 2, l = 1 and residual 6 give x <= 4. With an infinite cheap end the term must have been left out
// of the sum, and residual / a is the bound itself: x <= 3.
void mip_tighten_by_linear_term(double l, double u, double a, double residual, PropagationView *v,
                                int32_t *lower_flag, int32_t *upper_flag, ConflictGraph *graph, IndexQueue *rows,
                                IndexQueue *events, int j, int64_t *tightenings, int32_t *fixed_list,
                                int *fixed_count, WorkCounter *counter) {
  if (a == 0.0) return;
  const bool nc = noncontinuous_column(v, j);
  if (a > 0) {
    double b;
    if (l > -kInfinite) {
      b = pre_vargcd_round_down(v->gcd_pairs, j, l + residual / a, 1e-5);
      if (nc) b = std::floor(b + 1e-5);
      if (u - b <= 0.01 * (u - l)) return;
    } else {
      b = pre_vargcd_round_down(v->gcd_pairs, j, residual / a, 1e-5);
      if (nc) b = std::floor(b + 1e-5);
      // The range is infinite here, so a share of it means nothing; the gain is tested relative to
      // the bound, and values beyond 1e10 are dropped.
      if (u - b < (std::fabs(b) + 1) * 1e-10 || b > 1e10) return;
    }
    lower_upper(v, j, b, upper_flag, graph, rows, events, tightenings, fixed_list, fixed_count, counter);
    return;
  }
  // A negative coefficient takes its least value at the upper bound, and residual / a is negative
  // or zero for a nonnegative residual, so the bound is counted down from u and rounded up.
  double b;
  if (u < kInfinite) {
    b = pre_vargcd_round_up(v->gcd_pairs, j, u + residual / a, 1e-5);
    if (nc) b = std::ceil(b - 1e-5);
    if (b - l <= 0.01 * (u - l)) return;
  } else {
    b = pre_vargcd_round_up(v->gcd_pairs, j, residual / a, 1e-5);
    if (nc) b = std::ceil(b - 1e-5);
    if (b - l < (std::fabs(b) + 1) * 1e-10 || b < -1e10) return;
  }
  raise_lower(v, j, b, lower_flag, graph, rows, events, tightenings, fixed_list, fixed_count, counter);
}

namespace {

// The least value of one term of a conic constraint, 0.5 q x^2 + c x, over
// the bounds of column j: a term without a quadratic part is linear; false
// when the term has no least value there (the constraint gives nothing).
bool cone_term_minimum(const PropagationView *v, int j, double q, double c, double *out) {
  const double l = v->lower[j], u = v->upper[j];
  if (q != 0.0) return term_minimum(v, j, q, c, l, u, out);
  if (c == 0.0) {
    *out = 0;
    return true;
  }
  // The end that makes the linear term smallest. If it is infinite the term has no least value,
  // and the caller must give up on the constraint.
  const double b = c > 0 ? l : u;
  if (std::fabs(b) >= kInfinite) return false;
  *out = c * b;
  return true;
}

// Constraint k of the cone list (its item marked by the caller).
int propagate_cone(PropagationView *v, const MipConeList *L, int k, int32_t *lower_changed, int32_t *upper_changed,
                   ConflictGraph *graph, IndexQueue *rows, double tol, IndexQueue *events, int64_t *work,
                   int64_t *tightenings, int32_t *fixed_list, int *fixed_count, WorkCounter *counter) {
  const double *lower = v->lower, *upper = v->upper;
  const int64_t db = L->quad_beg[k], de = L->quad_beg[k + 1];
  if (work) *work += de - db;
  // Without rewritten lists only the squared terms count and the right-hand
  // side is 0; a cone without mixed and linear terms is a plain cone.
  const bool rewritten = L->lin_beg != nullptr;
  // Without rewritten lists the mixed and linear ranges are empty, so the loops below run over the
  // squared terms alone and no separate path is needed.
  const int64_t sb = rewritten && L->mixed_beg ? L->mixed_beg[k] : 0;
  const int64_t se = rewritten && L->mixed_beg ? L->mixed_beg[k + 1] : 0;
  const int64_t lb = rewritten ? L->lin_beg[k] : 0, le = rewritten ? L->lin_beg[k + 1] : 0;
  const double rhs = rewritten && (se > sb || le > lb) ? L->cone_rhs[k] : 0.0;
  const uint64_t quad_terms = static_cast<uint64_t>((de - db) + (se - sb));
  double sum = 0;
  for (int64_t p = db; p < de; ++p) {
    double t = 0;
    // The term helpers expect 0.5 q x^2, so a stored coefficient is doubled before it is passed. A
    // term with no least value makes the whole sum unbounded, and the constraint is given up as
    // feasible.
    if (!cone_term_minimum(v, L->quad_cols[p], 2 * L->quad_coefs[p], 0.0, &t)) {
      clk_charge(counter, 7 * static_cast<uint64_t>(p - db + 1));
      return 0;
    }
    sum += t;
  }
  for (int64_t p = sb; p < se; ++p) {
    double t = 0;
    if (!cone_term_minimum(v, L->mixed_cols[p], 2 * L->mixed_quad[p], L->mixed_lin[p], &t)) {
      clk_charge(counter, 7 * static_cast<uint64_t>((de - db) + (p - sb) + 1));
      return 0;
    }
    sum += t;
  }
  int infinite = 0;
  int64_t infinite_at = -1, seen = 0;
  // The position of an infinite linear term is remembered, because a single one can still be
  // bounded by the rest. The second one ends the loop, as then nothing follows.
  for (int64_t p = lb; p < le && infinite < 2; ++p, ++seen) {
    const int j = L->lin_cols[p];
    const double a = L->lin_coefs[p];
    if (a == 0.0) continue;
    const double b = a >= 0 ? lower[j] : upper[j];
    if (std::fabs(b) >= kInfinite) {
      ++infinite;
      infinite_at = p;
    } else {
      sum += a * b;
    }
  }
  clk_charge(counter, 7 * quad_terms + 3 * static_cast<uint64_t>(seen));
  if (infinite >= 2) return 0;
  // The room above the least value of all terms. For -z^2 + x^2 <= 0 with z in [0,3] and x in
  // [-5,5] the minima are -9 and 0, so the residual is 9 and the quadratic step brings x into
  // [-3,3].
  const double residual = rhs - sum;
  // Gives the address of column j's flag, or null when the caller passed no flag array, which is
  // the form the term tighteners take.
  auto flag = [](int32_t *flags, int j) { return flags ? &flags[j] : nullptr; };
  if (infinite == 1) {
    // Only the one unbounded term can be bounded, by the others' minimum.
    const int j = L->lin_cols[infinite_at];
    const double a = L->lin_coefs[infinite_at];
    if (std::fabs(a) > tol)
      mip_tighten_by_linear_term(lower[j], upper[j], a, residual, v, flag(lower_changed, j), flag(upper_changed, j),
                                 graph, rows, events, j, tightenings, fixed_list, fixed_count, counter);
    clk_charge(counter, 4);
    return 0;
  }
  // The least value already exceeds the right-hand side beyond the tolerance, so no point within
  // the bounds satisfies the constraint.
  if (residual < -1000 * tol) return 1;
  // The residual is not recomputed while bounds move. Tightening can only raise the terms' minima,
  // so the old residual is at least as large as a fresh one and the bounds derived from it stay
  // valid, if weaker. The current bounds of the column itself are read anew for each term.
  for (int64_t p = db; p < de; ++p) {
    const int j = L->quad_cols[p];
    if (mip_tighten_by_quadratic_term(tol, lower[j], upper[j], 2 * L->quad_coefs[p], 0.0, residual, v,
                                      flag(lower_changed, j), flag(upper_changed, j), graph, rows, events, j,
                                      tightenings, fixed_list, fixed_count, counter)) {
      clk_charge(counter, 5 * static_cast<uint64_t>(p - db + 1));
      return 1;
    }
  }
  for (int64_t p = sb; p < se; ++p) {
    const int j = L->mixed_cols[p];
    if (mip_tighten_by_quadratic_term(tol, lower[j], upper[j], 2 * L->mixed_quad[p], L->mixed_lin[p], residual, v,
                                      flag(lower_changed, j), flag(upper_changed, j), graph, rows, events, j,
                                      tightenings, fixed_list, fixed_count, counter)) {
      clk_charge(counter, 5 * static_cast<uint64_t>((de - db) + (p - sb) + 1));
      return 1;
    }
  }
  for (int64_t p = lb; p < le; ++p) {
    const int j = L->lin_cols[p];
    if (L->lin_coefs[p] == 0.0) continue;
    mip_tighten_by_linear_term(lower[j], upper[j], L->lin_coefs[p], residual, v, flag(lower_changed, j),
                               flag(upper_changed, j), graph, rows, events, j, tightenings, fixed_list, fixed_count,
                               counter);
  }
  clk_charge(counter, 5 * quad_terms + 4 * static_cast<uint64_t>(le - lb));
  return 0;
}

}  // namespace

int mip_propagate_quadratic(PropagationView *v, int k, int32_t *lower_changed, int32_t *upper_changed,
                            ConflictGraph *graph, IndexQueue *rows, double tol, IndexQueue *events, int64_t *work,
                            int64_t *tightenings, int32_t *fixed_list, int *fixed_count, WorkCounter *counter) {
  const auto *L = static_cast<const MipConeList *>(v->cone_data);
  // A view without cones or an index outside the list is treated as nothing to do, not as an
  // error.
  if (!L || k < 0 || k >= L->ncones) return 0;
  if (!counter) counter = clk_get_default_counter();
  // The item is marked while it is processed, so that its own tightenings do
  // not queue it again.
  const int item = mip_conic_item_base(v) + k;
  const bool mark = rows && item < rows->capacity;
  if (mark) rows->marks[item] = 1;
  const int result = propagate_cone(v, L, k, lower_changed, upper_changed, graph, rows, tol, events, work,
                                    tightenings, fixed_list, fixed_count, counter);
  if (mark) rows->marks[item] = 0;
  return result;
}

// Treats "objective at most cutoff" as a constraint on the bounds, so 1 means that no solution
// within them can reach the cutoff. The linear row must be in v->obj_cols, v->obj_values and
// v->obj_count, where cutoff_step puts it for the length of the call. A separable Q is used term
// by term, otherwise only the linear part is.
int mip_propagate_cutoff(Environment *env, PropagationView *v, int32_t *lower_changed, int32_t *upper_changed,
                         ConflictGraph *graph, IndexQueue *rows, double cutoff, double tol, IndexQueue *events,
                         int64_t *work, int64_t *tightenings, int32_t *fixed_list, int *fixed_count) {
  WorkCounter *counter = env ? env_counter(env) : clk_get_default_counter();
  // A positive semi-definite Q adds x'Qx >= 0: the linear part alone is a
  // valid row.  Of a Q not known to be so nothing is assumed (an indefinite
  // Q over fixed columns, say, adds a negative constant).
  if (!v->qobj_separable && !v->qobj_psd) return 0;
  if (!v->qobj_separable)
    return mip_propagate_row_side(-1, 0, v->obj_count, v->obj_cols, v->obj_values, 'L', v->obj_span, cutoff, tol,
                                  lower_changed, upper_changed, v, graph, rows, events, work, tightenings, fixed_list,
                                  fixed_count, counter);
  *work += v->qobj_count + v->obj_count;
  const double sigma = v->objective_sense;
  const double *lower = v->lower, *upper = v->upper;
  // The terms in minimisation form and the model's units (Q is stored over
  // the scaled columns as q / s^2, the objective as c / s).
  auto scale = [&](int j) { return v->qobj_scale ? v->qobj_scale[j] : 1.0; };
  // Multiplying by the scale once for a linear and twice for a quadratic coefficient restores the
  // model's units, in which the bounds are held. A stored q of 3 with scale 2 becomes 12.
  auto quad_of = [&](int j) { return v->qobj_diag ? sigma * v->qobj_diag[j] * scale(j) * scale(j) : 0.0; };
  auto lin_of = [&](int j) { return v->objective ? sigma * v->objective[j] * scale(j) : 0.0; };
  // A tiny nonnegative q counts as linear: leaving out a term that is at least 0 keeps the
  // constraint valid. A negative q is kept however small, since leaving it out would overstate the
  // least value.
  auto is_quadratic = [](double q) { return q < 0 || q >= 1e-6; };
  double sum = 0;
  for (int k = 0; k < v->qobj_count; ++k) {
    const int j = v->qobj_cols[k];
    const double q = quad_of(j);
    if (!is_quadratic(q)) continue;
    double t = 0;
    if (!term_minimum(v, j, q, lin_of(j), lower[j], upper[j], &t)) {
      clk_charge(counter, 7 * static_cast<uint64_t>(k + 1));
      return 0;
    }
    sum += t;
  }
  int infinite = 0, infinite_at = -1;
  int64_t seen = 0;
  for (int64_t k = 0; k < v->obj_count && infinite < 2; ++k, ++seen) {
    const int j = v->obj_cols[k];
    // Each column is handled in exactly one of the two loops. One whose q counts as quadratic has
    // its linear coefficient in the term above, so taking it here again would count it twice.
    if (is_quadratic(quad_of(j))) continue;
    const double a = v->obj_values[k];
    const double b = a >= 0 ? lower[j] : upper[j];
    if (a == 0.0) continue;
    if (std::fabs(b) >= kInfinite) {
      ++infinite;
      infinite_at = static_cast<int>(k);
    } else {
      sum += a * b;
    }
  }
  clk_charge(counter, 7 * static_cast<uint64_t>(v->qobj_count) + 3 * static_cast<uint64_t>(seen));
  if (infinite >= 2) return 0;
  // What the terms may use above their least values. As in the conic step it is computed once and
  // stays valid while the loops below tighten bounds.
  const double residual = cutoff - sum;
  if (infinite == 1) {
    const int j = v->obj_cols[infinite_at];
    const double a = v->obj_values[infinite_at];
    if (std::fabs(a) > tol)
      mip_tighten_by_linear_term(lower[j], upper[j], a, residual, v, lower_changed ? &lower_changed[j] : nullptr,
                                 upper_changed ? &upper_changed[j] : nullptr, graph, rows, events, j, tightenings,
                                 fixed_list, fixed_count, counter);
    clk_charge(counter, 4);
    return 0;
  }
  if (residual < -1000 * tol) return 1;
  for (int k = 0; k < v->qobj_count; ++k) {
    const int j = v->qobj_cols[k];
    const double q = quad_of(j);
    if (!is_quadratic(q)) continue;
    if (mip_tighten_by_quadratic_term(tol, lower[j], upper[j], q, lin_of(j), residual, v,
                                      lower_changed ? &lower_changed[j] : nullptr,
                                      upper_changed ? &upper_changed[j] : nullptr, graph, rows, events, j,
                                      tightenings, fixed_list, fixed_count, counter)) {
      clk_charge(counter, 5 * static_cast<uint64_t>(k + 1));
      return 1;
    }
  }
  for (int64_t k = 0; k < v->obj_count; ++k) {
    const int j = v->obj_cols[k];
    if (is_quadratic(quad_of(j)) || v->obj_values[k] == 0.0) continue;
    mip_tighten_by_linear_term(lower[j], upper[j], v->obj_values[k], residual, v,
                               lower_changed ? &lower_changed[j] : nullptr,
                               upper_changed ? &upper_changed[j] : nullptr, graph, rows, events, j, tightenings,
                               fixed_list, fixed_count, counter);
  }
  clk_charge(counter, 5 * static_cast<uint64_t>(v->qobj_count) + 4 * static_cast<uint64_t>(v->obj_count));
  return 0;
}

// ---------------------------------------------------------------------------
// Column events: the implication store

namespace {

// Binary column j moved to 1 (lower raised) or to 0 (upper lowered): the
// implications of the literal apply to their targets.
int binary_event(Prop &p, int j, bool raised) {
  PropagationView *v = p.v;
  const ImplicationStore *s = v->implications;
  const int m = v->column_count;
  double *lower = v->lower, *upper = v->upper;
  const double tol = p.tol;
  int64_t e = s->heads[raised ? 1 : 0][j];
  // The head may belong to another source when j has no implications of its own, so the source is
  // checked before the walk starts.
  if (e >= 0 && s->source[e] != j) e = -1;
  uint64_t w = 0;
  for (; e >= 0; e = s->next_by_source[e]) {
    const int t = s->target[e];
    // An entry whose target is not a column ends the walk, so entries linked behind it are not
    // reached.
    if (t >= m) break;
    w += 5;
    const double b = s->bound[e];
    const bool cont = continuous(type_of(p.problem_type, t));
    if (s->sense[e] == 'U') {
      // Not tighter than the present bound: it costs one unit of work and changes nothing, while
      // an applied implication costs two.
      if (b >= upper[t]) {
        p.work += 1;
      } else {
        p.work += 2;
        const double old_range = upper[t] - lower[t], old_upper = upper[t];
        double nb = b;
        // An infinite bound must not go through the lattice rounding. A finite one is rounded to
        // the lattice first and then, for non-continuous targets, down to a whole number: x <= 3.7
        // on an integer column becomes 3.
        if (std::fabs(b) < kInfinite) nb = pre_vargcd_round_down(v->gcd_pairs, t, nb, p.lattice_tol);
        if (!cont) nb = std::floor(nb + 1e-5);
        upper[t] = nb;
        ++p.tightenings;
        w += p.upper_changed ? 2 : 1;
        // The bound is stored before the test, so an infeasible return leaves crossed bounds
        // behind; callers must not use the bounds then. A crossing within 100 tolerances is
        // repaired on the next line by setting the upper bound to the lower one.
        if (lower[t] > nb + 100 * tol) return 1;
        if (nb < lower[t]) upper[t] = lower[t];
        // The same one percent rule as for rows decides whether the change is passed on and
        // flagged. The flag is 1 for a column that became fixed and -1 when rounding gained more
        // than 0.01 over the implied bound.
        if (old_range > 0 && old_upper - upper[t] > 0.01 * old_range) {
          queue_change(p, t, 'U');
          if (!cont && upper[t] - lower[t] < 1e-10) set_flag(p.upper_changed, t, 1);
          else if (b - nb > 0.01) set_flag(p.upper_changed, t, -1);
        }
      }
    } else {
      if (b <= lower[t]) {
        p.work += 1;
      } else {
        p.work += 2;
        const double old_range = upper[t] - lower[t], old_lower = lower[t];
        double nb = b;
        if (std::fabs(b) < kInfinite) nb = pre_vargcd_round_up(v->gcd_pairs, t, nb, p.lattice_tol);
        if (!cont) nb = std::ceil(nb - 1e-5);
        lower[t] = nb;
        ++p.tightenings;
        w += p.lower_changed ? 2 : 1;
        if (nb > upper[t] + 100 * tol) return 1;
        if (nb > upper[t]) lower[t] = upper[t];
        if (old_range > 0 && lower[t] - old_lower > 0.01 * old_range) {
          queue_change(p, t, 'L');
          if (!cont && upper[t] - lower[t] < 1e-10) set_flag(p.lower_changed, t, 1);
          else if (nb - b > 0.01) set_flag(p.lower_changed, t, -1);
        }
      }
    }
    if (upper[t] + 100 * tol < lower[t]) return 1;
  }
  clk_charge(p.counter, w);
  return 0;
}

// Source s must leave the value v of an implication that can no longer hold.
int force_source(Prop &p, int s, int value) {
  double *lower = p.v->lower, *upper = p.v->upper;
  const double tol = p.tol;
  // The implication starts from the source being 1, which can no longer be, so the source goes to
  // 0; in the other case it goes to 1. If the opposite bound already forces the excluded value,
  // the node is infeasible. Nothing happens when the source has the required value already.
  if (value == 1) {
    if (upper[s] > tol) {
      upper[s] = 0;
      ++p.tightenings;
      if (lower[s] > tol) return 1;
      queue_change(p, s, 'U');
      set_flag(p.upper_changed, s, 1);
    }
  } else {
    if (lower[s] < 1 - tol) {
      lower[s] = 1;
      ++p.tightenings;
      if (upper[s] + tol < 1) return 1;
      queue_change(p, s, 'L');
      set_flag(p.lower_changed, s, 1);
    }
  }
  return lower[s] > upper[s] + tol ? 1 : 0;
}

// The bound of non-binary column j moved: walk its target list of the other
// sense through the working head; fired entries are consumed.
int target_event(Prop &p, int j, bool raised) {
  PropagationView *v = p.v;
  const ImplicationStore *s = v->implications;
  const int m = v->column_count;
  const double tol = p.tol;
  // This is the working copy of the head, not the store's: a consumed entry stays valid to skip
  // only as long as the bounds do not loosen again, that is at this node and below it. The heads
  // are therefore kept with the node's bounds in the cache for the children.
  int64_t *head = &v->implication_heads[raised ? 0 : 1][j];
  uint64_t w = 0;
  int64_t e = *head;
  int result = 0;
  for (; e >= 0; e = s->next_by_target[e]) {
    w += 5;
    p.work += 1;
    const int src = s->source[e];
    if (src >= m) continue;
    const double b = s->bound[e];
    // An implication contradicted by the new bound excludes its source value. If "s = 1 implies x
    // <= 3" and the lower bound of x is now 4, then s must be 0.
    const bool fires = raised ? b < v->lower[j] - tol : b > v->upper[j] + tol;
    // Stopping at the first entry that does not fire relies on the order of the list, with the
    // bounds contradicted first in front. For upper bounds 2, 5 and 8 and a lower bound raised to
    // 6, two entries fire and the head stops at 8.
    if (!fires) break;
    p.work += 1;
    if (p.lower_changed) ++w;
    if (force_source(p, src, s->source_value[e])) {
      result = 1;
      // The entry that led to infeasibility is consumed as well, so the head ends behind it.
      e = s->next_by_target[e];
      break;
    }
  }
  *head = e;
  clk_charge(p.counter, w);
  return result;
}

int column_event(Prop &p, int ev) {
  const int m = p.v->column_count;
  // Undoes the coding of the event queue: numbers below m are raised lower bounds, the others
  // lowered upper bounds. The mark is held during the step so that the event does not queue
  // itself.
  const int j = ev % m;
  const bool raised = ev < m;
  p.events->marks[ev] = 1;
  int r;
  if (type_of(p.problem_type, j) == 'B') r = binary_event(p, j, raised);
  else r = target_event(p, j, raised);
  p.events->marks[ev] = 0;
  return r;
}

// The objective row sum sigma c_j x_j <= cutoff - sigma offset.
int cutoff_step(Prop &p, double cutoff, const int32_t *obj_cols, const double *obj_vals, int64_t obj_count,
                double constant, double span) {
  // A cutoff of 1e75 means there is no incumbent value to beat, so the step gives nothing.
  if (!(cutoff < 1e75)) return 0;
  PropagationView *v = p.v;
  // The constant moves to the right-hand side: a cutoff of 100 with an objective constant of 20
  // leaves 80 for the variable terms.
  const double rhs = cutoff - constant;
  if (v->qobj_count > 0) {
    // A quadratic objective: term by term when Q is diagonal, else its linear
    // part when Q is known positive semidefinite (nothing when the problem
    // holds MIP quadratic data).
    if (!v->qobj_separable && v->mip_quad_data) return 0;
    // The row is lent to the view for this one call and withdrawn afterwards, so that no pointer
    // into the scratch arrays stays in the view.
    v->obj_count = obj_count;
    v->obj_cols = obj_cols;
    v->obj_values = obj_vals;
    v->obj_span = span;
    const int r = mip_propagate_cutoff(p.env, v, p.lower_changed, p.upper_changed, p.graph, p.rows, rhs, p.tol,
                                       p.events, &p.work, &p.tightenings, p.fixed_list, p.fixed_count);
    v->obj_count = 0;
    v->obj_cols = nullptr;
    v->obj_values = nullptr;
    return r;
  }
  if (obj_count == 0) return 0;
  return mip_propagate_row_side(-1, 0, obj_count, obj_cols, obj_vals, 'L', span, rhs, p.tol, p.lower_changed,
                                p.upper_changed, v, p.graph, p.rows, p.events, &p.work, &p.tightenings, p.fixed_list,
                                p.fixed_count, p.counter);
}

// The least value of sum_k sense c_k x_{j_k} over the bounds, -1e20 when a
// term is unbounded; columns null: the dense objective (j_k = k).
double objective_minimum(const int32_t *columns, const double *values, int64_t count, double sense,
                         const double *lower, const double *upper, WorkCounter *counter) {
  double z = 0;
  for (int64_t k = 0; k < count; ++k) {
    const int j = columns ? columns[k] : static_cast<int>(k);
    const double c = sense * values[k];
    if (c > 0) {
      // One unbounded term makes the whole minimum unbounded. Callers test for -1e20 before adding
      // a constant, so the marker value keeps its meaning.
      if (lower[j] <= -kInfinite) return -1e20;
      z += c * lower[j];
    } else if (c < 0) {
      if (upper[j] >= kInfinite) return -1e20;
      z += c * upper[j];
    }
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(count));
  return z;
}

// Scratch of one call: from the search record when it has room, else allocated.
struct Scratch {
  // Each own flag records whether the two arrays next to it were allocated here. Borrowed arrays
  // belong to the search record and must not be freed, so a flag has to be set together with its
  // allocation; the destructor then covers the early returns of the driver too.
  Environment *env;
  int32_t *row_items = nullptr, *row_marks = nullptr, *ev_items = nullptr, *ev_marks = nullptr;
  int32_t *cl_items = nullptr, *cl_marks = nullptr;
  bool own_rows = false, own_events = false, own_clauses = false;
  int64_t *heads[2] = {nullptr, nullptr};
  bool own_heads = false;
  int32_t *obj_cols = nullptr;
  double *obj_vals = nullptr;
  int32_t *gub_fixings = nullptr;
  TempArrayPool *gub_pool = nullptr;
  PropagationView *view = nullptr;
  ~Scratch() {
    Allocator *a = env->allocator;
    if (gub_fixings) {
      // The view may still point at this list, so the pointer is cleared before the list goes
      // back; otherwise a later call would take the freed list for one supplied by its caller.
      if (view && view->gub_fixings == gub_fixings) view->gub_fixings = nullptr;
      if (gub_pool) mip_tmp_put_col_ints(gub_pool, &gub_fixings, gub_pool->columns);
      mem_free(a, &gub_fixings);
    }
    if (own_rows) {
      mem_free(a, &row_items);
      mem_free(a, &row_marks);
    }
    if (own_events) {
      mem_free(a, &ev_items);
      mem_free(a, &ev_marks);
    }
    if (own_clauses) {
      mem_free(a, &cl_items);
      mem_free(a, &cl_marks);
    }
    if (own_heads) {
      mem_free(a, &heads[0]);
      mem_free(a, &heads[1]);
    }
    mem_free(a, &obj_cols);
    mem_free(a, &obj_vals);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// The driver

namespace {

// The locals of mip_propagate_bounds that the objective row of its cutoff
// step shares: the view and scratch by reference, the row gathered.
struct ObjectiveRowFrame {
  // The references tie the frame to the locals of its caller, so it must be declared after them
  // and not outlive the call.
  Environment *&env;
  PropagationView *&v;
  const int &m;
  WorkCounter *&counter;
  const double &cutoff;
  Scratch &sc;
  int64_t obj_count = 0;
  const int32_t *obj_cols = nullptr;
  const double *obj_vals = nullptr;
  double obj_constant = 0;
  void gather_objective_row();
};

// The objective row of mip_propagate_bounds' cutoff step: the MIP object's
// objective in minimisation form when the view has it, else gathered into
// the scratch (none under no cutoff).
void ObjectiveRowFrame::gather_objective_row() {
  // The objective row of the cutoff step: the MIP object's objective in
  // minimisation form when the view has it, else gathered here.
  obj_count = 0;
  obj_cols = nullptr;
  obj_vals = nullptr;
  obj_constant = v->objective_sense * v->objective_offset;
  // The MIP object's row needs no copy and has its signs already set for minimisation, with its
  // own constant. Without a cutoff no row is gathered, as cutoff_step would not use it.
  if (cutoff < 1e75 && v->trans_array_1 && v->trans_array_2 && v->view_index > 0) {
    obj_count = v->view_index;
    obj_cols = static_cast<const int32_t *>(v->trans_array_1);
    obj_vals = static_cast<const double *>(v->trans_array_2);
    obj_constant = v->view_value;
  } else if (cutoff < 1e75 && v->objective) {
    // Nonzeros are counted first so that the two arrays get their exact length.
    for (int j = 0; j < m; ++j) obj_count += v->objective[j] != 0.0;
    if (obj_count > 0) {
      sc.obj_cols = mem_alloc_n<int32_t>(env, obj_count);
      sc.obj_vals = mem_alloc_n<double>(env, obj_count);
      if (!sc.obj_cols || !sc.obj_vals) {
        obj_count = 0;
      } else {
        int64_t k = 0;
        for (int j = 0; j < m; ++j)
          if (v->objective[j] != 0.0) {
            sc.obj_cols[k] = j;
            // The sign is applied here once, so the cutoff step can treat the row as a plain <=
            // row for either objective sense.
            sc.obj_vals[k++] = v->objective_sense * v->objective[j];
          }
        obj_cols = sc.obj_cols;
        obj_vals = sc.obj_vals;
      }
    }
    clk_charge(counter, static_cast<uint64_t>(m));
  }
}

}  // namespace

// Tightens v->lower and v->upper in place until nothing is queued or a limit is met, and returns 1
// when the bounds are shown infeasible. Mode 0 runs only the clause pass, mode 1 starts from the
// given columns, mode 2 also from the bounds that differ from the global ones or from all rows,
// and mode 3 from all rows without a work limit. A return of 0 does not promise that propagation
// was complete.
int mip_propagate_bounds(Environment *, Environment *env, MipObject *mip, MipSearchRecord *search,
                         PropagationView *v, int mode, int include_conic, int full_start, int, uint64_t budget,
                         const int32_t *start_columns, const char *start_directions, int start_count,
                         int32_t *lower_changed, int32_t *upper_changed, int64_t *out_count, int *out_changed,
                         double *out_bound, int32_t *fixed_list, int *fixed_count) {
  if (out_count) *out_count = 0;
  if (out_changed) *out_changed = 0;
  const int n = v->row_count, m = v->column_count;
  double *lower = v->lower, *upper = v->upper;
  WorkCounter *counter = env_counter(env);
  const uint64_t work0 = counter->count;
  const double tol = env->lp_params ? env->lp_params->eprhs : 1e-6;
  const MipParams *mp = env->mip_params;
  const bool wide = mp && mp->root_heuristics_first;
  IncumbentHolder *inc = mip ? mip->incumbent : v->incumbent;
  const double cutoff = inc ? mip_get_cutoff(env, inc) : 1e75;
  const bool has_rows = v->row_begin && v->row_end && v->row_index && v->row_value;

  // 1. Set-up: the work limit, the queues, the working implication heads.
  int64_t limit = INT64_MAX;
  if (mode != 3 && budget == 0) {
    const double f = wide ? 100000.0 : (mode == 2 ? 80.0 : 20.0);
    // With 10 rows and 200 columns the base is min(50, 200), so mode 2 may spend 4000 units and
    // mode 1 1000. The comparison on the next line avoids converting a double too large for a
    // 64-bit integer.
    const double base = std::min(5.0 * n, static_cast<double>(m)) * f;
    limit = base >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(base);
  }
  Scratch sc{env};
  sc.view = v;
  const int sos_count = v->sos_begins && v->sos_members && v->sos_types ? v->sos_count : 0;
  // The conic items follow the row sides, SOS sets and indicator items.
  const auto *cones = static_cast<const MipConeList *>(v->cone_data);
  const int cone_count = qc_mip_cone_count(cones), cone_base = mip_conic_item_base(v);
  const int conic = include_conic ? cone_count : 0;
  const int row_capacity = std::max(cone_base + cone_count, 1), ev_capacity = std::max(2 * m, 1);
  // The search record's arrays are borrowed only when they hold every item, cones included even if
  // they are left out of this call, since their marks are written all the same.
  if (search && search->row_work_a && search->row_work_b && search->row_work_size >= row_capacity) {
    sc.row_items = search->row_work_a;
    sc.row_marks = search->row_work_b;
  } else {
    sc.row_items = mem_alloc_n<int32_t>(env, row_capacity);
    sc.row_marks = mem_alloc_n<int32_t>(env, row_capacity);
    sc.own_rows = true;
  }
  if (search && search->column_work_ints[0] && search->column_work_ints[1] &&
      search->column_work_size >= ev_capacity) {
    sc.ev_items = search->column_work_ints[0];
    sc.ev_marks = search->column_work_ints[1];
  } else {
    sc.ev_items = mem_alloc_n<int32_t>(env, ev_capacity);
    sc.ev_marks = mem_alloc_n<int32_t>(env, ev_capacity);
    sc.own_events = true;
  }
  if (!sc.row_items || !sc.row_marks || !sc.ev_items || !sc.ev_marks) return 0;
  // The clause pass: the learned conflict pool with the search's graph.
  auto *pool = mip ? static_cast<ConflictPool *>(mip->conflict_record) : nullptr;
  ConflictGraph *graph = search ? search->conflict_graph : nullptr;
  // Without clauses in the learned pool the graph is dropped here, which also spares the
  // notification for each bound change.
  if (!pool || !graph || mip_conflict_pool_count(pool) == 0) graph = nullptr;
  // The row clauses: the MIP object's read-only row-clause pool with the
  // search record's watch graph over it.
  auto *row_pool = static_cast<ConflictPool *>(v->conflict_store);
  ConflictGraph *row_graph = row_pool && row_pool->nclauses > 0 ? v->clique_graph : nullptr;
  IndexQueue clauses{};
  if (graph || row_graph) {
    if (search && search->column_work_ints[2] && search->column_work_ints[3] && search->column_work_size >= ev_capacity) {
      sc.cl_items = search->column_work_ints[2];
      sc.cl_marks = search->column_work_ints[3];
    } else {
      sc.cl_items = mem_alloc_n<int32_t>(env, ev_capacity);
      sc.cl_marks = mem_alloc_n<int32_t>(env, ev_capacity);
      sc.own_clauses = true;
    }
    if (!sc.cl_items || !sc.cl_marks) return 0;
    mip_queue_init(&clauses, ev_capacity, sc.cl_items, sc.cl_marks, counter);
  }
  IndexQueue rows, events;
  mip_queue_init(&rows, row_capacity, sc.row_items, sc.row_marks, counter);
  mip_queue_init(&events, ev_capacity, sc.ev_items, sc.ev_marks, counter);
  // Conic items left out: marked, so that nothing queues them.
  if (cone_count > 0 && !include_conic)
    for (int k = 0; k < cone_count; ++k) rows.marks[cone_base + k] = 1;
  const ImplicationStore *store = v->implications;
  bool installed_heads = false;
  // Made only when the caller did not supply heads. The copy is needed because target_event moves
  // the heads forward, and the store's own must stay at the start of their lists.
  if (store && store->count > 0 && store->order_wanted && !v->implication_heads[0]) {
    sc.heads[0] = mem_alloc_n<int64_t>(env, std::max(m, 1));
    sc.heads[1] = mem_alloc_n<int64_t>(env, std::max(m, 1));
    sc.own_heads = true;
    if (!sc.heads[0] || !sc.heads[1]) return 0;
    std::memcpy(sc.heads[0], store->heads[0], 8 * static_cast<size_t>(m));
    std::memcpy(sc.heads[1], store->heads[1], 8 * static_cast<size_t>(m));
    v->implication_heads[0] = sc.heads[0];
    v->implication_heads[1] = sc.heads[1];
    installed_heads = true;
    clk_charge(counter, 4 * static_cast<uint64_t>(m));
  }
  // The scratch list of the GUB-link step.
  if (v->gub_links && static_cast<const GubLinks *>(v->gub_links)->link_count > 0 && !v->gub_fixings) {
    TempArrayPool *tp = search ? search->temp_arrays : nullptr;
    if (tp && tp->columns >= m) {
      sc.gub_pool = tp;
      sc.gub_fixings = mip_tmp_get_col_ints(env, tp, tp->columns);
    } else {
      sc.gub_fixings = mem_alloc_n<int32_t>(env, std::max(m, 1));
    }
    if (!sc.gub_fixings) return 0;
    v->gub_fixings = sc.gub_fixings;
  }
  ObjectiveRowFrame of{env, v, m, counter, cutoff, sc};
  int64_t &obj_count = of.obj_count;
  const int32_t *&obj_cols = of.obj_cols;
  const double *&obj_vals = of.obj_vals;
  double &obj_constant = of.obj_constant;
  of.gather_objective_row();
  // The span of the objective row: known once the row spans are.
  const double obj_span = mip && v->conflict_row_values ? mip->objective_span : 1e20;

  Prop p{v, counter, tol, std::max(1e-5, tol), lower_changed, upper_changed, graph, &rows, &events, 0, 0,
         fixed_list, fixed_count, v->types_copy ? v->types_copy : v->column_types, v->column_types,
         v->implication_heads[0] != nullptr, env};
  int infeasible = 0;

  // 3. The start events.
  if (start_columns) {
    for (int k = 0; k < start_count && !infeasible; ++k) {
      const int j = start_columns[k];
      // The given direction is that of the branching: an up branch raised the lower bound, so it
      // is announced as 'L', a down branch as 'U'.
      if (start_directions) {
        if (lower[j] - upper[j] > 1000 * tol) infeasible = 1;
        else queue_change(p, j, start_directions[k] == 'U' ? 'L' : 'U');
      } else if (lower[j] == 0.0 && upper[j] == 0.0) {
        // Without directions only columns now fixed at 0 are announced, and only on the side where
        // the global bound was different. A binary that was [0,1] gives just the 'U' event.
        const double gl = v->global_lower ? v->global_lower[j] : -kInfinite;
        const double gu = v->global_upper ? v->global_upper[j] : kInfinite;
        if (gl < -1e-10 && type_of(p.problem_type, j) != 'B') queue_change(p, j, 'L');
        if (gu > 1e-10) queue_change(p, j, 'U');
      }
    }
    clk_charge(counter, 2 * static_cast<uint64_t>(start_count));
  }
  // 5. Full start, or the bounds that differ from the global ones.
  if (!infeasible && (has_rows || sos_count > 0 || conic > 0) && (mode == 3 || (mode == 2 && full_start))) {
    // The marks are tested because the start columns may have queued some of these items already.
    for (int i = 0; i < n && has_rows; ++i) {
      const char s = v->senses[i];
      if ((s == 'L' || s == 'E') && !rows.marks[i]) mip_queue_push(&rows, i);
      if ((s == 'G' || s == 'E') && !rows.marks[n + i]) mip_queue_push(&rows, n + i);
    }
    // SOS sets, whose members may be forced away from zero already.
    for (int k = 0; k < sos_count; ++k)
      if (!rows.marks[2 * n + k]) mip_queue_push(&rows, 2 * n + k);
    for (int k = 0; k < conic; ++k)
      if (!rows.marks[cone_base + k]) mip_queue_push(&rows, cone_base + k);
    clk_charge(counter, static_cast<uint64_t>(n) + static_cast<uint64_t>(sos_count) + static_cast<uint64_t>(conic));
  } else if (!infeasible && mode == 2 && v->global_lower && v->global_upper) {
    for (int j = 0; j < m; ++j) {
      if (upper[j] + 1000 * tol < lower[j]) {
        infeasible = 1;
        break;
      }
      // Differences up to 1e-6 do not count as a move. The rest is announced as if the change had
      // just been made, which rebuilds the consequences of the earlier branchings without visiting
      // every row.
      if (lower[j] > v->global_lower[j] + 1e-6) queue_change(p, j, 'L');
      if (upper[j] < v->global_upper[j] - 1e-6) queue_change(p, j, 'U');
    }
    clk_charge(counter, 2 * static_cast<uint64_t>(m));
  }

  // 6. Clauses whose watched literals changed since the graph last looked.
  if (graph && !infeasible) mip_conflict_graph_compare_bounds(env, graph, nullptr, lower, upper);
  if (row_graph && !infeasible) mip_conflict_graph_compare_bounds(env, row_graph, nullptr, lower, upper);

  // The clause pass: units of the row clauses and of the learned clauses,
  // routed as bound events.
  auto clause_pass = [&]() {
    // The row clauses go first, and the learned ones follow only if no conflict was found. Both
    // write unit literals straight into the bounds, so what remains is to pass each change on to
    // the rows and events.
    if (!graph && !row_graph) return 0;
    int inf = 0, units = 0;
    if (row_graph) {
      mip_conflict_propagate(env, row_pool, row_graph, &clauses, lower, upper, &inf, &units);
      p.tightenings += units;
      units = 0;
    }
    if (graph && !inf) {
      mip_conflict_propagate(env, pool, graph, &clauses, lower, upper, &inf, &units);
      p.tightenings += units;
    }
    if (inf) {
      // On a conflict the literals still in the queue are dropped, as the bounds are given up
      // anyway.
      mip_queue_clear(&clauses, counter);
      return 1;
    }
    if (graph) mip_conflict_pool_purge(env, pool, graph, 0);
    const uint64_t routed = static_cast<uint64_t>(clauses.count);
    while (clauses.count > 0) {
      const int e = mip_queue_pop(&clauses);
      const int j = e < m ? e : e - m;
      const bool nc = !continuous(type_of(p.mip_type, j));
      // Mind the coding: here a number below m is a column set to 0, so its upper bound moved. In
      // the event queue a number below m means a raised lower bound.
      if (e < m) {
        queue_change(p, j, 'U');
        if (nc) set_flag(upper_changed, j, 1);
      } else {
        queue_change(p, j, 'L');
        if (nc) set_flag(lower_changed, j, 1);
      }
    }
    clk_charge(counter, 2 * routed);
    return 0;
  };

  // 7. The main loop, with the cutoff step when the queues run dry.
  bool stop = false;
  // A clause pass alone: what it queues for rows and events is not worked off but cleared at the
  // exit.
  if (mode == 0 && !infeasible) infeasible = clause_pass();
  if (mode != 0 && !infeasible && (has_rows || sos_count > 0 || conic > 0)) {
    for (;;) {
      // One round empties the queues and then runs the clause pass; the count from before tells
      // whether the round moved any bound.
      const int64_t before = p.tightenings;
      bool cutoff_done = false;
      uint64_t iterations = 0;
      for (;;) {
        // The cutoff row is used once per round, when everything else has settled and its slack is
        // smallest. If it moves bounds, the inner loop goes on with the items that were queued.
        if (rows.count == 0 && events.count == 0) {
          if (p.work < limit && !cutoff_done) {
            cutoff_done = true;
            infeasible = cutoff_step(p, cutoff, obj_cols, obj_vals, obj_count, obj_constant, obj_span);
            if (!infeasible && (rows.count > 0 || events.count > 0)) continue;
          }
          break;
        }
        // The limit is tested between items, so the last one may take the count past it. Items
        // left over are dropped at the exit, which loses tightenings but leaves valid bounds.
        if (p.work >= limit) break;
        if (budget && counter->count - work0 > 20 * budget) {
          stop = true;
          // The cutoff step still runs when the budget ends the loop early, provided this round
          // has not had it.
          if (!cutoff_done) infeasible = cutoff_step(p, cutoff, obj_cols, obj_vals, obj_count, obj_constant, obj_span);
          break;
        }
        // The termination check is made every 10000 items only, to keep its cost out of the loop.
        // A stop ends the outer loop as well, after one more clause pass.
        if (++iterations % 10000 == 0 && env_check_termination(env)) {
          stop = true;
          if (!cutoff_done && p.work < limit)
            infeasible = cutoff_step(p, cutoff, obj_cols, obj_vals, obj_count, obj_constant, obj_span);
          break;
        }
        // A row is taken only when no column event is waiting, so the implications have their
        // effect before the activities are summed.
        if (events.count > 0) {
          infeasible = column_event(p, mip_queue_pop(&events));
        } else {
          const int item = mip_queue_pop(&rows);
          // Decoded from the top of the layout downwards: cones, then SOS sets, then the two row
          // sides. The order of the tests matters, since each one relies on the larger numbers
          // being gone.
          if (item >= cone_base) {
            infeasible = mip_propagate_quadratic(v, item - cone_base, lower_changed, upper_changed, graph, &rows,
                                                 tol, &events, &p.work, &p.tightenings, fixed_list, fixed_count,
                                                 counter);
          } else if (item >= 2 * n) {
            rows.marks[item] = 1;
            infeasible = sos_item(p, item - 2 * n);
            rows.marks[item] = 0;
          } else if (has_rows) {
            const int i = item < n ? item : item - n;
            const int side = item < n ? 0 : 1;
            const int64_t b = v->row_begin[i];
            // The GUB-adjusted spans mark the link rows with 1e76.
            const double *spans = v->gub_row_values ? v->gub_row_values : v->conflict_row_values;
            double span = spans ? spans[i] : 1e20;
            // Spans above 1e20 are cut to mean "unknown, always look", except the mark that sends
            // a row to the link propagator. The mark is honoured only if the links and the scratch
            // list exist; otherwise the row is treated as an ordinary one.
            if (span > 1e20 && !(span == GUB_ROW_SPAN_MARK && v->gub_links && v->gub_fixings)) span = 1e20;
            infeasible = mip_propagate_row_side(i, side, v->row_end[i] - b, v->row_index + b, v->row_value + b,
                                                v->senses[i], span, v->rhs[i], tol, lower_changed, upper_changed, v,
                                                graph, &rows, &events, &p.work, &p.tightenings, fixed_list,
                                                fixed_count, counter);
          }
        }
        if (infeasible) break;
      }
      if (p.tightenings > before && out_changed) *out_changed = 1;
      // 9. The clause pass; then another round when it queued something.
      if (!infeasible) infeasible = clause_pass();
      if (infeasible || stop || (budget && counter->count - work0 > 20 * budget) || p.work >= limit) break;
      // The clause pass queued nothing, so another round would find no work.
      if (rows.count == 0 && events.count == 0) break;
    }
  }

  // 11. Exit.
  if (out_bound) {
    // The bound is for the minimisation form, with 1e75 for an infeasible node and -1e20 when some
    // term has no finite least value.
    if (infeasible) {
      *out_bound = 1e75;
    } else if (v->trans_array_1 && v->trans_array_2 && v->view_index > 0) {
      // The MIP object's objective in minimisation form (the model's units).
      const double z = objective_minimum(static_cast<const int32_t *>(v->trans_array_1),
                                         static_cast<const double *>(v->trans_array_2), v->view_index, 1.0, lower,
                                         upper, counter);
      *out_bound = z <= -kInfinite ? -1e20 : z + v->view_value;
    } else if (v->objective) {
      const double z = objective_minimum(nullptr, v->objective, m, v->objective_sense, lower, upper, counter);
      *out_bound = z <= -kInfinite ? -1e20 : z + v->objective_sense * v->objective_offset;
    } else {
      *out_bound = -1e20;
    }
  }
  // The graph keeps these bounds, and the comparison at the start of the next call then finds just
  // the literals that changed in between. It is done on an infeasible result too.
  if (graph && mip_conflict_graph_watched_count(graph) > 0) mip_conflict_graph_store_bounds(graph, lower, upper, counter);
  if (row_graph && mip_conflict_graph_watched_count(row_graph) > 0)
    mip_conflict_graph_store_bounds(row_graph, lower, upper, counter);
  if (graph || row_graph) mip_queue_clear(&clauses, counter);
  // The arrays may belong to the search record, so items left by an early stop are cleared out
  // before the next user sees them.
  mip_queue_clear(&rows, counter);
  mip_queue_clear(&events, counter);
  // The heads made by this call are freed on return, so the view must let go of them first. Heads
  // supplied by the caller stay in place, moved forward.
  if (installed_heads) v->implication_heads[0] = v->implication_heads[1] = nullptr;
  if (out_count) *out_count = p.tightenings;
  return infeasible;
}

// ---------------------------------------------------------------------------
// Node bound services

namespace {

// Rounds the bounds of non-continuous columns inward; binaries into [0, 1].
void round_inward(const char *types, int first, int count, double *lower, double *upper, double eps) {
  if (!types) return;
  for (int k = 0; k < count; ++k) {
    const char t = types[first + k];
    if (continuous(t)) continue;
    // The tolerance keeps a value that is whole up to noise from being rounded a full unit: with
    // eps 1e-5 a lower bound of 2.000001 gives 2, while 2.1 gives 3. The types are indexed from
    // first, the bounds from 0.
    if (lower && lower[k] > -kInfinite) lower[k] = std::ceil(lower[k] - eps);
    if (upper && upper[k] < kInfinite) upper[k] = std::floor(upper[k] + eps);
    if (t == 'B') {
      if (lower) lower[k] = std::max(lower[k], 0.0);
      if (upper) upper[k] = std::min(upper[k], 1.0);
    }
  }
}

// The cache slot that holds the node's propagated bounds, -1 none.
int cached_slot(const MipSearchRecord *s, int64_t key) {
  // A negative key cannot match, which matters because -1 marks an empty slot. Both bound arrays
  // must exist as well before a slot is used.
  if (!s || key < 0) return -1;
  for (int k = 0; k < 2; ++k)
    if (s->cached_node[k] == key && s->cached_lower[k] && s->cached_upper[k]) return k;
  return -1;
}

}  // namespace

// Fills lower and upper, indexed from 0 for the columns first to last, with the tighter of the
// node LP's rounded bounds and a second set: those cached under key, else the global ones. The
// heads come from the same source, so that they fit the bounds. *cached tells which source was
// used, and mip_propagate_branching chooses its mode from it.
int mip_get_node_bounds(Environment *env, MipObject *mip, vrnlp *node_lp, MipSearchRecord *search,
                        const char *types, int64_t key, double *lower, double *upper, int64_t **heads, int first,
                        int last, int *cached) {
  const int count = last - first + 1;
  if (cached) *cached = 0;
  if (count <= 0) return 0;
  WorkCounter *counter = env_counter(env);
  int st = 0;
  if (lower && (st = lp_get_lb(env, node_lp, lower, first, last))) return st;
  if (upper && (st = lp_get_ub(env, node_lp, upper, first, last))) return st;
  const double eps = env->mip_params ? env->mip_params->epint : 1e-5;
  round_inward(types, first, count, lower, upper, eps);
  clk_charge(counter, 2 * static_cast<uint64_t>(count));
  const int slot = cached_slot(search, key);
  const double *tl = slot >= 0 ? search->cached_lower[slot] : mip->lower_bounds;
  const double *tu = slot >= 0 ? search->cached_upper[slot] : mip->upper_bounds;
  if (cached) *cached = slot >= 0 ? 1 : 0;
  if (lower && tl)
    for (int k = 0; k < count; ++k) lower[k] = std::max(lower[k], tl[first + k]);
  if (upper && tu)
    for (int k = 0; k < count; ++k) upper[k] = std::min(upper[k], tu[first + k]);
  clk_charge(counter, 4 * static_cast<uint64_t>(count));
  if (heads && heads[0]) {
    const ImplicationStore *store = static_cast<const ImplicationStore *>(mip->implications.current);
    for (int v = 0; v < 2; ++v) {
      // Cached heads have moved past the entries used up at the parent, while the store's heads
      // start afresh. Without a store each head becomes -1, an empty list.
      const int64_t *src = slot >= 0 ? search->cached_heads[slot][v] : (store ? store->heads[v] : nullptr);
      if (!heads[v]) continue;
      for (int k = 0; k < count; ++k) heads[v][k] = src ? src[first + k] : -1;
    }
    clk_charge(counter, 4 * static_cast<uint64_t>(count));
  }
  return 0;
}

// Puts into the node LP those deferred bounds that its solution violates. They were found by
// mip_propagate_branching, which held them back because they gained only by rounding; as long as
// the LP solution respects them they would enlarge the LP's work for nothing. *count is the number
// applied.
int mip_node_apply_deferred_bounds(Environment *env, vrnlp *lp, vrnlp *node_lp, MipSearchRecord *search, int *count) {
  *count = 0;
  const MipParams *mp = env->mip_params;
  BoundChangeList *list = search ? search->deferred_changes : nullptr;
  if ((mp && mp->root_heuristics_first) || mip_bdchg_count(list) == 0 || !search->lp_x) return 0;
  WorkCounter *counter = env_counter(env);
  const double eps = mp ? mp->epint : 1e-5;
  const double *x = search->lp_x;
  const int n = node_lp->data->ncols;
  auto lp_bound = [&](int j, bool up) {
    double b = up ? node_lp->data->ub[j] : node_lp->data->lb[j];
    const double *c = node_lp->data->colscale_applied;
    // The LP's bounds are stored scaled, so a finite one is divided by the column factor before
    // the comparison; an infinite one must keep its value.
    if (c && (up ? b < kInfinite : b > -kInfinite)) b /= c[j];
    return b;
  };
  auto violated = [&](int k) {
    const int j = list->column[k];
    const double v = list->value[k];
    if (j < 0 || j >= n) return false;
    // Two conditions: the LP solution breaks the bound by more than eps, and the bound is tighter
    // than the LP's present one by more than eps. For a deferred lower bound of 3 with x at 2.4
    // and an LP bound of 0 both hold.
    if (list->sense[k] == 'L') return x[j] < v - eps && v - lp_bound(j, false) > eps;
    return x[j] > v + eps && v - lp_bound(j, true) < -eps;
  };
  int start = -1;
  // This scan finds the first violated entry before anything is allocated, since in the usual case
  // of no violation the function ends here. The second loop starts from that entry.
  for (int k = 0; k < list->count && start < 0; ++k) {
    clk_charge(counter, 6);
    if (violated(k)) start = k;
  }
  if (start < 0) return 0;
  double *lo = mem_alloc_n<double>(env, std::max(n, 1));
  double *up = mem_alloc_n<double>(env, std::max(n, 1));
  if (!lo || !up) {
    mem_free(env->allocator, &lo);
    mem_free(env->allocator, &up);
    return VRNERR_NO_MEMORY;
  }
  for (int j = 0; j < n; ++j) {
    // Infinite values stand for "unchanged", so the merge below records only the columns that were
    // really moved here.
    lo[j] = -kInfinite;
    up[j] = kInfinite;
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(n));
  int st = 0;
  for (int k = start; k < list->count && !st; ++k) {
    clk_charge(counter, 7);
    if (!violated(k)) continue;
    const int j = list->column[k];
    const double v = list->value[k];
    if (list->sense[k] == 'L') {
      st = mip_set_lower_bound(env, node_lp, j, v);
      lo[j] = std::max(lo[j], v);
    } else {
      st = mip_set_upper_bound(env, node_lp, j, v);
      up[j] = std::min(up[j], v);
    }
    ++*count;
  }
  // The node's change list gets the same bounds as the node LP, so that the descendants inherit
  // them. It is left alone after an error.
  if (!st && *count > 0 && search->changes && lp->data->ctype)
    st = mip_bdchg_merge_bounds(env, search->changes, lo, up, lp->data->ctype, std::min(n, lp->data->ncols));
  mem_free(env->allocator, &lo);
  mem_free(env->allocator, &up);
  return st;
}

// ---------------------------------------------------------------------------
// Node bound propagation

namespace {

// Symmetry level 5 on a problem without SOS sets or GUB links: the nodes'
// symmetry goes to orbital tightening (orbital branching is off then).
bool orbital_tightening_mode(const Environment *env, const vrnlp *lp, const MipObject *mip) {
  return env->mip_params->symmetry == 5 && !lp->data->sos && !(mip && mip->gub_links.current);
}

// The group that node propagation spreads its upper bounds over: the
// problem's, at symmetry level -1 or at least 3, outside orbital tightening.
const SymmetryGroup *spreading_group(const Environment *env, const vrnlp *lp, const MipObject *mip) {
  const auto *g = lp->mip ? static_cast<const SymmetryGroup *>(lp->mip->symmetry.current) : nullptr;
  // The order of the tests matters: orbital_tightening_mode reads the MIP parameters without a
  // test of its own, so the null test must come before it.
  if (!sym_has_group(g) || !env->mip_params || orbital_tightening_mode(env, lp, mip)) return nullptr;
  const int level = env->mip_params->symmetry;
  return level == -1 || level >= 3 ? g : nullptr;
}

// The group of orbital tightening at the nodes.
const SymmetryGroup *tightening_group(const Environment *env, const vrnlp *lp, const MipObject *mip) {
  const auto *g = lp->mip ? static_cast<const SymmetryGroup *>(lp->mip->symmetry.current) : nullptr;
  if (!sym_has_group(g) || !env->mip_params || !orbital_tightening_mode(env, lp, mip)) return nullptr;
  return g;
}

}  // namespace

int mip_spread_upper_bounds_over_orbits(Environment *env, MipSearchRecord *search, const SymmetryGroup *g,
                                        const char *types, int m, const double *start_lower,
                                        const double *start_upper, double *lower, double *upper, int32_t *uflag,
                                        int *infeasible) {
  const int32_t n = std::min<int32_t>(m, g->column_count);
  int32_t count = 0;
  for (int32_t j = 0; j < n; ++j)
    count += uflag[j] == 1 && type_of(types, j) == 'I' && g->column_start[j] < g->column_start[j + 1];
  clk_charge(env_counter(env), static_cast<uint64_t>(n));
  if (count == 0) return 0;
  // The search record's work arrays, kept between nodes and sized for every
  // column at once (so that a later node with more inputs needs no more);
  // without a record, blocks of this call.
  const int64_t images = static_cast<int64_t>(g->column_count) + 1;
  int32_t *inputs = search ? mip_work_ints(env, search, MIP_WORK_ORBIT_INPUTS, n)
                           : mem_alloc_n<int32_t>(env, count);
  int64_t *ends = search ? mip_work_words(env, search, MIP_WORK_ORBIT_ENDS, n) : mem_alloc_n<int64_t>(env, count);
  double *bounds = search ? mip_work_doubles(env, search, MIP_WORK_ORBIT_BOUNDS, n)
                          : mem_alloc_n<double>(env, count);
  int32_t *out = search ? mip_work_ints(env, search, MIP_WORK_ORBIT_IMAGES, images)
                        : mem_alloc_n<int32_t>(env, images);
  int st = inputs && ends && bounds && out ? 0 : VRNERR_NO_MEMORY;
  if (!st) {
    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j)
      if (uflag[j] == 1 && type_of(types, j) == 'I' && g->column_start[j] < g->column_start[j + 1]) inputs[k++] = j;
    // The smallest bounds first: an orbit reached from one input is not
    // listed again for the next, so it takes the smallest bound among them.
    std::sort(inputs, inputs + count, [&](int32_t a, int32_t b) {
      // With upper bounds 2 for one column and 4 for another in the same orbit, the first is
      // handled first and the whole orbit gets 2. The index breaks ties, so the result does not
      // depend on how the sort treats equal keys.
      return upper[a] < upper[b] || (upper[a] == upper[b] && a < b);
    });
    // The bounds are copied out because the loop below writes to upper, possibly for later inputs
    // as well.
    for (int32_t i = 0; i < count; ++i) bounds[i] = upper[inputs[i]];
    clk_charge(env_counter(env), 3 * static_cast<uint64_t>(count));
    st = sym_orbit_images(env, g, start_lower, start_upper, nullptr, nullptr, count, inputs, out, ends, nullptr);
  }
  if (!st) {
    int64_t q = 0;
    // The images of all inputs are in one list, and ends[i] is where those of input i stop, so q
    // runs on across the inputs without being reset.
    for (int32_t i = 0; i < count; ++i)
      for (; q < ends[i]; ++q) {
        const int32_t c = out[q];
        if (c >= m || !(upper[c] > bounds[i] + 1e-10)) continue;
        upper[c] = bounds[i];
        // The flag makes mip_propagate_branching pass the bound to the node LP like one found by
        // propagation.
        uflag[c] = 1;
        if (lower[c] > upper[c] + 1e-10) *infeasible = 1;
      }
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(q));
  }
  if (!search) {
    mem_free(env->allocator, &inputs);
    mem_free(env->allocator, &ends);
    mem_free(env->allocator, &bounds);
    mem_free(env->allocator, &out);
  }
  return st;
}

// Lowers upper bounds by symmetry alone. Each pattern is a table whose rows the group can
// exchange; rows with equal lower bounds in every position get a common label, and within a label
// the smallest upper bound of a position is given to all columns there. Lower bounds are only
// read. *changes counts the bounds written, and *infeasible is set when one falls below its lower
// bound.
int mip_orbital_tightening(Environment *env, MipSearchRecord *search, const SymmetryGroup *g, const char *types,
                           int m, const double *lower, double *upper, int32_t *uflag, int64_t *changes,
                           int *infeasible) {
  *changes = 0;
  WorkCounter *counter = env_counter(env);
  const int32_t P = g->pattern_count;
  // The search record's work arrays, kept between nodes; without a record,
  // blocks of this call.
  const int64_t label_count = std::max<int64_t>(g->total_rows, 1), row_count = std::max(g->largest_rows, 1);
  const int64_t pattern_count = std::max(P, 1);
  auto scratch = [&](SearchWorkInts kind, int64_t count) {
    return search ? mip_work_ints(env, search, kind, count) : mem_alloc_n<int32_t>(env, count);
  };
  int32_t *labels = scratch(MIP_WORK_ORBIT_LABELS, label_count);
  int32_t *order = scratch(MIP_WORK_ORBIT_ORDER, row_count);
  int32_t *relabel = scratch(MIP_WORK_ORBIT_RELABEL, row_count);
  int32_t *alive = scratch(MIP_WORK_ORBIT_ALIVE, pattern_count);
  auto release = [&]() {
    if (search) return;
    mem_free(env->allocator, &labels);
    mem_free(env->allocator, &order);
    mem_free(env->allocator, &relabel);
    mem_free(env->allocator, &alive);
  };
  if (!labels || !order || !relabel || !alive) {
    release();
    return VRNERR_NO_MEMORY;
  }
  uint64_t work = 0;
  int64_t first_label = 0;
  // 1. Refinement by the lower bounds, tuple by tuple.
  for (int32_t h = 0; h < P; ++h) {
    const int32_t k = g->pattern_rows[h], r = g->pattern_row_length[h];
    const int32_t *e = g->entries + g->pattern_start[h];
    int32_t *lab = labels + first_label;
    // The offset advances for each pattern, also for those that turn out useless, so that the
    // tightening passes find the same slices when they step through the labels again.
    first_label += k;
    for (int32_t p = 0; p < k; ++p) lab[p] = 0;
    alive[h] = 1;
    for (int32_t t = 0; t < r && alive[h]; ++t) {
      auto lo = [&](int32_t p) {
        const int32_t c = e[t + static_cast<int64_t>(r) * p];
        // Positions outside the problem's columns read as 0 here and are skipped when bounds are
        // written.
        return c < m ? lower[c] : 0.0;
      };
      bool equal = true;
      for (int32_t p = 1; p < k && equal; ++p) equal = std::fabs(lo(p) - lo(0)) <= 1e-10;
      work += 3 * static_cast<uint64_t>(k);
      // A position where all rows agree cannot split any label, so the sort is saved.
      if (equal) continue;
      for (int32_t p = 0; p < k; ++p) order[p] = p;
      std::sort(order, order + k, [&](int32_t a, int32_t b) {
        if (lab[a] != lab[b]) return lab[a] < lab[b];
        const double la = lo(a), lb = lo(b);
        if (la < lb - 1e-10 || la > lb + 1e-10) return la < lb;
        return a < b;
      });
      int32_t next = 0;
      for (int32_t q = 0; q < k; ++q) {
        const int32_t p = order[q];
        if (q > 0) {
          const int32_t b = order[q - 1];
          // A new label starts where the old label or the lower bound changes. For three rows with
          // lower bounds 0, 1, 0 the sorted order is 0, 2, 1, and rows 0 and 2 share label 0 while
          // row 1 gets label 1.
          if (lab[p] != lab[b] || std::fabs(lo(p) - lo(b)) > 1e-10) ++next;
        }
        relabel[p] = next;
      }
      // The new labels are written back only after the loop, because the comparisons in it still
      // need the old ones.
      for (int32_t p = 0; p < k; ++p) lab[p] = relabel[p];
      // As many labels as rows means that no two rows are alike any more; the pattern is dropped
      // and its remaining positions are not looked at.
      if (next + 1 >= k) alive[h] = 0;
    }
  }
  // 3. Tightening until a pass changes nothing.
  bool changed = true;
  // A column may occur in several patterns, so a bound lowered in one can lower others in the next
  // pass. Upper bounds only fall, and a pass without a change ends the loop.
  while (changed && !*infeasible) {
    changed = false;
    first_label = 0;
    for (int32_t h = 0; h < P; ++h) {
      const int32_t k = g->pattern_rows[h], r = g->pattern_row_length[h];
      const int32_t *e = g->entries + g->pattern_start[h];
      const int32_t *lab = labels + first_label;
      first_label += k;
      if (!alive[h]) continue;
      for (int32_t t = 0; t < r; ++t) {
        work += 9 * static_cast<uint64_t>(k) + 2;
        // The column of the pattern's first row decides for the whole position: a continuous one
        // is passed over for all rows.
        if (e[t] >= m || continuous(type_of(types, e[t]))) continue;
        for (int32_t p = 0; p < k; ++p) {
          // Each label once, at its first position.
          bool first = true;
          for (int32_t q = 0; q < p && first; ++q) first = lab[q] != lab[p];
          if (!first) continue;
          double u_min = kInfinite;
          for (int32_t q = p; q < k; ++q) {
            // The entries of a pattern are stored row after row with r positions each, so position
            // t of row q is at t + r q. With rows 0 and 2 sharing a label and upper bounds 5 and
            // 3, row 0 is lowered to 3.
            const int32_t c = e[t + static_cast<int64_t>(r) * q];
            if (lab[q] == lab[p] && c < m) u_min = std::min(u_min, upper[c]);
          }
          if (u_min >= kInfinite) continue;
          const double bound = std::floor(u_min + 1e-10);
          for (int32_t q = p; q < k; ++q) {
            const int32_t c = e[t + static_cast<int64_t>(r) * q];
            if (lab[q] != lab[p] || c >= m || !(upper[c] > u_min + 1e-10)) continue;
            upper[c] = bound;
            uflag[c] = 1;
            ++*changes;
            changed = true;
            if (lower[c] > bound + 1e-10) *infeasible = 1;
          }
        }
      }
    }
  }
  clk_charge(counter, work);
  release();
  return 0;
}

namespace {

// The locals of mip_propagate_branching that the cache for the children
// shares (by reference).
struct ChildCacheFrame {
  // References to the caller's locals, so the step sees their values at the time of the call and
  // can report through st. The frame must not outlive that function.
  Environment *&env;
  const NodeBranching *&branching;
  MipSearchRecord *&search;
  int &child_side;
  const int &m;
  WorkCounter *&counter;
  double *&lower;
  double *&upper;
  const bool &with_heads;
  int64_t *(&heads)[2];
  int &st;
  void cache_for_children();
};

// Step 10.4 of mip_propagate_branching: the node's bounds (and implication
// heads) cached for its children, in the slot the children will look in.
void ChildCacheFrame::cache_for_children() {
  // 10.4 The cache for the children.
  if (!st) {
    int slot;
    // Two slots serve the parent and its child. An empty one is taken first; otherwise, with the
    // parent in a slot, child side 0 writes to the other one, which leaves the parent's bounds for
    // the sibling, and the other side overwrites the parent's. If the parent is in neither, slot 0
    // is used.
    if (search->cached_node[0] == -1) slot = 0;
    else if (search->cached_node[1] == -1) slot = 1;
    else if (branching->parent_key == search->cached_node[0]) slot = child_side == 0 ? 1 : 0;
    else slot = branching->parent_key == search->cached_node[1] && child_side != 0 ? 1 : 0;
    if (!search->cached_lower[slot]) search->cached_lower[slot] = mem_alloc_n<double>(env, std::max(m, 1));
    if (!search->cached_upper[slot]) search->cached_upper[slot] = mem_alloc_n<double>(env, std::max(m, 1));
    bool ok = search->cached_lower[slot] && search->cached_upper[slot];
    if (ok && with_heads) {
      for (int v = 0; v < 2 && ok; ++v) {
        if (!search->cached_heads[slot][v])
          search->cached_heads[slot][v] = mem_alloc_n<int64_t>(env, std::max(m, 1));
        ok = search->cached_heads[slot][v] != nullptr;
      }
    }
    if (!ok) {
      // The slot may hold the bounds of another node under its old key, so it is marked empty
      // before the error is passed on.
      search->cached_node[slot] = -1;
      st = VRNERR_NO_MEMORY;
    } else {
      // The node's sequence number is the key that its children look up as parent_key. The arrays
      // are copied because the caller gives lower, upper and heads back afterwards.
      search->cached_node[slot] = branching->seqnum;
      std::memcpy(search->cached_lower[slot], lower, 8 * static_cast<size_t>(m));
      std::memcpy(search->cached_upper[slot], upper, 8 * static_cast<size_t>(m));
      if (with_heads)
        for (int v = 0; v < 2; ++v) std::memcpy(search->cached_heads[slot][v], heads[v], 8 * static_cast<size_t>(m));
      clk_charge(counter, 2 * static_cast<uint64_t>(m));
    }
  }
}

}  // namespace

// Propagates one column branching at a new node. It gathers the node's bounds, tightens them by
// symmetry and by mip_propagate_bounds, writes the useful changes to the node LP and the change
// list, and caches the result for the children. The return value is an error status; an infeasible
// node is reported through *infeasible with status 0. Cases it does not handle return 0 with
// nothing applied.
int mip_propagate_branching(Environment *, Environment *env, void *, MipObject *mip, vrnlp *lp, vrnlp *node_lp,
                            const NodeBranching *branching, MipSearchRecord *search, int child_side, int *applied,
                            int *infeasible) {
  *applied = 0;
  *infeasible = 0;
  // Deferred bounds belong to the node they were found at, so the list is emptied before any early
  // return can leave the old ones in place.
  if (search && search->deferred_changes) mip_bdchg_clear(search->deferred_changes);
  const MipParams *mp = env->mip_params;
  const int switch_value = mp ? mp->preslvnd : 0;
  const bool wide = mp && mp->root_heuristics_first;
  if (!mip || !search || !branching || !mip->row_begin.current || !mip->lower_bounds || branching->column < 0 ||
      switch_value == -1)
    return 0;
  const char kind = branching->kind;
  // A lower-case kind is turned into upper case, so 'u' and 'U' are the same direction here.
  const char dir = static_cast<char>(kind >= 'a' && kind <= 'z' ? kind - 32 : kind);
  if (dir != 'U' && dir != 'D') return 0;   // set branchings: this build propagates column branchings only
  WorkCounter *counter = env_counter(env);
  const uint64_t work0 = counter->count;
  const int m = lp->data->ncols;
  if (node_lp->data->ncols < m) return 0;
  // Entry 0 counts propagated nodes, 2 the columns fixed, 4 the other changes and 6 the work
  // spent. The automatic budget below is computed from them and they are updated at the end.
  int64_t *st7 = search->propagation_stats;

  // 3. The budget of the automatic mode.
  bool on = true;
  uint64_t budget = 0, remaining = 0;
  if (switch_value == 0 && !wide) {
    double lp_work = 0;
    for (int k = 0; k < MIP_NODE_LP_KINDS; ++k) lp_work += static_cast<double>(mip->lp_work[k]);
    // A yield per node, with 100 added above and below so that it starts at 1 and moves slowly.
    // After 100 nodes with 200 fixings and no other changes it is (100 + 100) / 200 = 1. An
    // infeasible node counts as 100 fixings.
    const double ratio = (0.5 * st7[2] + 100 + 0.1 * st7[4]) / (static_cast<double>(st7[0]) + 100);
    const double factor = mp ? mp->node_probing_effort : 1.0;
    // A fixed allowance plus five percent of the LP work, times the effort parameter and the
    // yield, which is capped at 5. For LP work of 4e10 with factor and yield 1 this is 1e8 + 2e9.
    // So propagation may cost more where it has paid off.
    const double b = 1e8 + 0.05 * factor * lp_work * std::min(5.0, ratio);
    budget = b >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(b);
    if (static_cast<uint64_t>(st7[6]) < budget) {
      remaining = budget - static_cast<uint64_t>(st7[6]);
      if (remaining < 10000000) on = false;
    } else {
      // Not 0, because mip_propagate_bounds reads a budget of 0 as no budget at all.
      remaining = 1;
      on = false;
    }
    if (st7[0] > 0) {
      const double a = static_cast<double>(st7[6]) / static_cast<double>(st7[0] + 1);
      // A node is expected to cost about the average so far, and propagation is left out unless
      // twice that amount is available.
      if (2 * a > static_cast<double>(remaining)) on = false;
    }
  }
  // 4. Without propagation the clauses may still be watched (clause pass only).
  const bool clauses = (search->conflict_graph && mip->conflict_record &&
                        mip_conflict_graph_watched_count(search->conflict_graph) > 0) ||
                       (search->clique_graph && mip_conflict_graph_watched_count(search->clique_graph) > 0);
  const SymmetryGroup *tighten = tightening_group(env, lp, mip);
  if (!on && !clauses && !tighten) return 0;

  // 6. The node's bounds: the node LP's, tightened by the parent's cache or
  // the global bounds.
  int st = 0;
  TempArrayPool *pool = search->temp_arrays;
  const bool pooled = pool && pool->columns >= m && pool->columns > 2;
  // Pool arrays have the pool's column count, and the same size must be given when they are
  // returned, so it is kept here rather than using m.
  const int pm = pooled ? pool->columns : m;
  double *lower = pooled ? mip_tmp_get_col_doubles(env, pool, pm) : mem_alloc_n<double>(env, std::max(m, 1));
  double *upper = pooled ? mip_tmp_get_col_doubles(env, pool, pm) : mem_alloc_n<double>(env, std::max(m, 1));
  int32_t *lflag = pooled ? mip_tmp_get_col_ints(env, pool, pm) : mem_alloc_n<int32_t>(env, std::max(m, 1));
  int32_t *uflag = pooled ? mip_tmp_get_col_ints2(env, pool, pm) : mem_alloc_n<int32_t>(env, std::max(m, 1));
  const ImplicationStore *store = static_cast<const ImplicationStore *>(mip->implications.current);
  const bool with_heads = store && store->count > 0 && store->order_wanted;
  int64_t *heads[2] = {nullptr, nullptr};
  if (with_heads) {
    heads[0] = pooled ? mip_tmp_get_col_words(env, pool, pm) : mem_alloc_n<int64_t>(env, std::max(m, 1));
    heads[1] = pooled ? mip_tmp_get_col_words(env, pool, pm) : mem_alloc_n<int64_t>(env, std::max(m, 1));
  }
  // Every return from here on has to call this first, since there is no destructor behind these
  // arrays.
  auto give_back = [&]() {
    if (pooled) {
      mip_tmp_put_col_doubles(pool, &lower, pm);
      mip_tmp_put_col_doubles(pool, &upper, pm);
      mip_tmp_put_col_ints(pool, &lflag, pm);
      mip_tmp_put_col_ints2(pool, &uflag, pm);
      if (heads[0]) mip_tmp_put_col_words(pool, &heads[0], pm);
      if (heads[1]) mip_tmp_put_col_words(pool, &heads[1], pm);
    }
    mem_free(env->allocator, &lower);
    mem_free(env->allocator, &upper);
    mem_free(env->allocator, &lflag);
    mem_free(env->allocator, &uflag);
    mem_free(env->allocator, &heads[0]);
    mem_free(env->allocator, &heads[1]);
  };
  if (!lower || !upper || !lflag || !uflag || (with_heads && (!heads[0] || !heads[1]))) {
    give_back();
    return VRNERR_NO_MEMORY;
  }
  std::memset(lflag, 0, sizeof(int32_t) * static_cast<size_t>(m));
  std::memset(uflag, 0, sizeof(int32_t) * static_cast<size_t>(m));
  int cached = 0;
  // The parent's key selects the cached bounds. When they are gone the global bounds take their
  // place and cached stays 0, which leads to the more costly mode 2 below.
  st = mip_get_node_bounds(env, mip, node_lp, search, lp->data->ctype, branching->parent_key, lower, upper,
                           with_heads ? heads : nullptr, 0, m - 1, &cached);
  if (st) {
    give_back();
    return st;
  }
  // 7. Orbital tightening at symmetry level 5.
  int64_t orbital_changes = 0;
  int orbital_infeasible = 0;
  // Done before propagation, so that the rows already see the lowered upper bounds. It marks them
  // in uflag, and its change count is added to the total later.
  if (tighten && (st = mip_orbital_tightening(env, search, tighten, lp->data->ctype, m, lower, upper, uflag,
                                              &orbital_changes, &orbital_infeasible))) {
    give_back();
    return st;
  }
  // The second budget test: an uncached start costs a full pass.
  if (on && switch_value == 0 && !wide && !cached && search->propagated_nodes > 0 && st7[0] > 0) {
    const double a = static_cast<double>(st7[6]) / static_cast<double>(st7[0] + 1);
    // Without cached bounds propagation has to start from every bound that differs from the global
    // ones, so fifty times the average cost must be available.
    if (a > 0 && 50 * a > static_cast<double>(remaining)) on = false;
  }
  if (!on && !clauses && orbital_changes == 0) {
    give_back();
    return 0;
  }

  // The starting bounds, which the orbits of the spreading step keep.
  const SymmetryGroup *spread = on ? spreading_group(env, lp, mip) : nullptr;
  double *start_lower = nullptr, *start_upper = nullptr;
  if (spread) {
    // Copied before propagation changes lower and upper. The spreading step needs the bounds that
    // were symmetric to begin with.
    start_lower = mip_work_doubles(env, search, MIP_WORK_START_LOWER, m);
    start_upper = mip_work_doubles(env, search, MIP_WORK_START_UPPER, m);
    if (!start_lower || !start_upper) {
      give_back();
      return VRNERR_NO_MEMORY;
    }
    std::memcpy(start_lower, lower, sizeof(double) * static_cast<size_t>(m));
    std::memcpy(start_upper, upper, sizeof(double) * static_cast<size_t>(m));
    clk_charge(counter, 2 * static_cast<uint64_t>(m));
  }

  // 8. Propagation from the branching.
  const int mode = !on ? 0 : cached ? 1 : 2;
  PropagationView view;
  mip_fill_propagation_view(&view, lp, mip, search, nullptr, nullptr, lp->data->sense, nullptr);
  view.lower = lower;
  view.upper = upper;
  double *rhs_copy = nullptr;
  view.rhs = model_rhs(env, lp, search, &rhs_copy);
  if (!view.rhs) {
    give_back();
    return VRNERR_NO_MEMORY;
  }
  if (with_heads) {
    // The node's own heads are handed over, so propagation moves them forward in place and the
    // cache below stores them in step with the bounds.
    view.implication_heads[0] = heads[0];
    view.implication_heads[1] = heads[1];
  }
  const int32_t start = branching->column;
  const char start_dir = dir;
  int64_t tightened = 0;
  const int inf = orbital_infeasible ? 1
                  : !on && !clauses
                      ? 0
                      : mip_propagate_bounds(nullptr, env, mip, search, &view, mode, 1, 0, 1,
                                             switch_value == 0 && !wide ? remaining : 0, &start, &start_dir, 1,
                                             lflag, uflag, &tightened, nullptr, nullptr, nullptr, nullptr);
  // The node changed when orbital tightening lowered a bound too.
  tightened += orbital_changes;
  mem_free(env->allocator, &rhs_copy);
  int64_t fixed_binaries = 0, other_changes = 0;
  // 10.1 The lowered upper bounds of general integers spread over their orbits.
  int spread_infeasible = 0;
  // Only a feasible node with some tightening is spread. The step reads uflag, so it must come
  // before the loop below that resets the flags.
  if (!inf && tightened > 0 && spread)
    st = mip_spread_upper_bounds_over_orbits(env, search, spread, lp->data->ctype, m, start_lower, start_upper,
                                             lower, upper, uflag, &spread_infeasible);
  if (st) {
    give_back();
    return st;
  }
  if (inf || spread_infeasible) {
    *infeasible = 1;
  } else if (tightened > 0) {
    // 10.2 What the node LP must see, and the deferred rounding tightenings.
    const double eps = mp ? mp->epint : 1e-5;
    const char *types = lp->data->ctype;
    double *nl = pooled ? mip_tmp_get_col_doubles(env, pool, pm) : mem_alloc_n<double>(env, std::max(m, 1));
    double *nu = pooled ? mip_tmp_get_col_doubles(env, pool, pm) : mem_alloc_n<double>(env, std::max(m, 1));
    auto give_back_new = [&]() {
      if (pooled) {
        mip_tmp_put_col_doubles(pool, &nl, pm);
        mip_tmp_put_col_doubles(pool, &nu, pm);
      }
      mem_free(env->allocator, &nl);
      mem_free(env->allocator, &nu);
    };
    if (!nl || !nu) {
      give_back_new();
      give_back();
      return VRNERR_NO_MEMORY;
    }
    for (int j = 0; j < m; ++j) {
      // As in the deferred step, infinite entries mean no change; only bounds given to the node LP
      // are filled in.
      nl[j] = -kInfinite;
      nu[j] = kInfinite;
    }
    const double *lb = node_lp->data->lb, *ub = node_lp->data->ub, *scale = node_lp->data->colscale_applied;
    auto count_change = [&](int j) {
      ++*applied;
      if (type_of(types, j) == 'B' || upper[j] - lower[j] < 1e-10) ++fixed_binaries;
      else ++other_changes;
    };
    auto defer = [&](int j, char sense, double value) {
      if (!search->deferred_changes) {
        int cs = 0;
        search->deferred_changes = mip_bdchg_create(env, &cs);
        // Room for 2m entries is enough, as each column defers at most one lower and one upper
        // bound. If the list cannot be had, the deferred bound is skipped without an error: the
        // node LP merely stays a little weaker.
        if (search->deferred_changes && mip_bdchg_reserve(env, search->deferred_changes, 2 * m))
          mip_bdchg_free(env, &search->deferred_changes);
      }
      if (search->deferred_changes) mip_bdchg_add(env, search->deferred_changes, j, sense, 'B', value);
    };
    for (int j = 0; j < m && !st; ++j) {
      double l0 = lb[j], u0 = ub[j];
      if (scale) {
        // The node LP's bounds are scaled and the propagated ones are not, so finite LP bounds are
        // brought to the model's units before they are compared.
        if (l0 > -kInfinite) l0 /= scale[j];
        if (u0 < kInfinite) u0 /= scale[j];
      }
      // In this mode every non-continuous bound that gained more than eps goes to the node LP,
      // whatever its flag, and nothing is deferred.
      if (wide) {
        if (continuous(type_of(types, j))) continue;
        if (std::fabs(lower[j]) < 2.1e9 && lower[j] > l0 + eps) {
          st = mip_set_lower_bound(env, node_lp, j, lower[j]);
          nl[j] = lower[j];
          count_change(j);
        }
        if (!st && std::fabs(upper[j]) < 2.1e9 && upper[j] < u0 - eps) {
          st = mip_set_upper_bound(env, node_lp, j, upper[j]);
          nu[j] = upper[j];
          count_change(j);
        }
        continue;
      }
      if (lflag[j] == 1) {
        lflag[j] = 0;
        // A flagged bound goes to the LP only when it beats the LP's present bound by more than
        // eps and fits the range of 2.1e9. Otherwise it is still part of the bounds cached for the
        // children.
        if (std::fabs(lower[j]) <= 2.1e9 && lower[j] > l0 + eps) {
          st = mip_set_lower_bound(env, node_lp, j, lower[j]);
          nl[j] = lower[j];
          count_change(j);
        }
      } else if (lflag[j] == -1) {
        lflag[j] = 0;
        // A rounding gain is kept aside; mip_node_apply_deferred_bounds applies it if the LP
        // solution violates it.
        if (lower[j] > -kInfinite && std::fabs(lower[j]) <= 2.1e9) defer(j, 'L', lower[j]);
      }
      if (st) break;
      if (uflag[j] == 1) {
        uflag[j] = 0;
        if (std::fabs(upper[j]) <= 2.1e9 && upper[j] < u0 - eps) {
          st = mip_set_upper_bound(env, node_lp, j, upper[j]);
          nu[j] = upper[j];
          count_change(j);
        }
      } else if (uflag[j] == -1) {
        uflag[j] = 0;
        if (upper[j] < kInfinite && std::fabs(upper[j]) <= 2.1e9) defer(j, 'U', upper[j]);
      }
    }
    clk_charge(counter, 4 * static_cast<uint64_t>(m));
    // 10.3 The node's bound-change list carries them to the children.
    if (!st && *applied > 0 && search->changes && types)
      st = mip_bdchg_merge_bounds(env, search->changes, nl, nu, types, m);
    give_back_new();
    ChildCacheFrame cc{env, branching, search, child_side, m, counter, lower, upper, with_heads, heads, st};
    // The cache is written even if nothing went to the node LP, since the propagated bounds of
    // continuous columns and the small gains are found only there.
    cc.cache_for_children();
  }
  // 11. Statistics (not for a clause pass alone).
  const uint64_t used = counter->count - work0;
  // A clause pass does not count as a propagated node, so it does not change the averages that the
  // budget is based on.
  if (mode == 0) {
    give_back();
    return st;
  }
  st7[0] += 1;
  // An infeasible node is entered as 100 fixings, which raises the yield and with it the budget of
  // later nodes.
  st7[2] += *infeasible ? 100 : fixed_binaries;
  st7[4] += *infeasible ? 0 : other_changes;
  st7[6] += static_cast<int64_t>(used);
  search->propagated_nodes += 1;
  search->propagated_key = branching->seqnum;
  give_back();
  return st;
}

// ---------------------------------------------------------------------------
// Root propagation

int mip_root_propagate(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, int64_t *tightened,
                       int *infeasible) {
  *tightened = 0;
  *infeasible = 0;
  int st = 0;
  if (!mip->lower_bounds || !mip->upper_bounds || !mip->row_begin.current) {
    // The global bounds and the row-wise copy are built on demand. If they are still missing
    // afterwards the function returns 0 with nothing tightened.
    if ((st = mip_setup_search_structures(env, lp, mip))) return st;
  }
  if (!mip->lower_bounds || !mip->upper_bounds || !mip->row_begin.current) return 0;
  auto *store = static_cast<ImplicationStore *>(mip->implications.current);
  // Done before the view is filled, so that the propagation and its copy of the heads work on the
  // compacted lists.
  if (store) mip_implications_compact(env, store);
  const int m = lp->data->ncols;
  double *lower = mem_alloc_n<double>(env, std::max(m, 1));
  double *upper = mem_alloc_n<double>(env, std::max(m, 1));
  if (!lower || !upper) {
    mem_free(env->allocator, &lower);
    mem_free(env->allocator, &upper);
    return VRNERR_NO_MEMORY;
  }
  // Propagation works on copies, because the view compares with the global arrays and because an
  // infeasible result must leave them as they were.
  std::memcpy(lower, mip->lower_bounds, 8 * static_cast<size_t>(m));
  std::memcpy(upper, mip->upper_bounds, 8 * static_cast<size_t>(m));
  PropagationView view;
  mip_fill_propagation_view(&view, lp, mip, search, nullptr, nullptr, lp->data->sense, nullptr);
  view.lower = lower;
  view.upper = upper;
  // A scaled problem is propagated in the model's units.
  double *rhs_copy = nullptr;
  // No search record is passed, so a scaled problem gets an allocated copy, which is freed right
  // after the propagation.
  view.rhs = model_rhs(env, lp, nullptr, &rhs_copy);
  if (!view.rhs) {
    mem_free(env->allocator, &lower);
    mem_free(env->allocator, &upper);
    return VRNERR_NO_MEMORY;
  }
  *infeasible = mip_propagate_bounds(nullptr, env, mip, search, &view, 2, 1, 1, 0, 0, nullptr, nullptr, 0, nullptr,
                                     nullptr, tightened, nullptr, nullptr, nullptr, nullptr);
  mem_free(env->allocator, &rhs_copy);
  if (!*infeasible) {
    // Only the bounds of non-continuous columns become global: a continuous
    // column's derived bound carries a small margin that an LP may use.
    const char *types = lp->data->ctype;
    // The arrays are written in place, so views that point at the global bounds see the tightened
    // values at once. *tightened still counts the changes of continuous columns, which are not
    // taken over.
    for (int j = 0; j < m; ++j) {
      if (continuous(type_of(types, j))) continue;
      mip->lower_bounds[j] = lower[j];
      mip->upper_bounds[j] = upper[j];
    }
  } else {
    *tightened = 0;
  }
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(m));
  mem_free(env->allocator, &lower);
  mem_free(env->allocator, &upper);
  return 0;
}
