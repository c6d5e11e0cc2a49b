// crush: moving primal and dual vectors and linear forms between a problem
// and its presolved problem.
//
// Crushing maps a vector of the original space into the presolved space;
// uncrushing maps a presolved vector back, recomputing every removed column
// and row.  The uncrush of x and pi runs the postsolve replay on the given
// values, with the statuses the replay needs read off those values (x against
// the presolved bounds and row sides; pi and the reduced costs by their signs).
//
// The crush map tells which original columns can be carried into the presolved
// space as they are: the column map's value, or
//   -1/-2/-3 fixed (at the lower or upper bound at setup with no record, at
//      another value: the record holds it), -6/-7 fixed at the lower or upper
//      bound at setup with a stack record (which holds the exact value),
//   -4 substituted out through an equality row (free column singleton),
//   -5 defined through the presolved columns only as a range or changed by a
//      merge: a slack column absorbed into its row, both columns of a
//      duplicate-column merge, and a substituted column whose row uses one.
// Columns that presolve added (the range column of two merged parallel rows)
// follow the loaded ones: their value is defined by their row (crush) and a
// presolved form's term in one is rewritten through that row (uncrush).
// The derived maps are built once, on first use, under a lock, and published
// with release order: threads of a parallel search may ask at the same time.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/cone_record.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

struct CrushDerived {
  int ncols;                   // columns of the working model (the loaded ones first)
  int red_cols;                // columns of the presolved problem
  int *crush;                  // [ncols] crush map
  int *inverse;                // [red_cols] original column of each presolved column, -1 none
  double *fixval;              // [ncols] value of a fixed column (others 0)
  PostsolveRecord **subst;     // substitutions (free singletons, aggregator), oldest first
  int nsubst;
  PostsolveRecord **dups;      // changes of what a kept column stands for: duplicate-column
  int ndups;                   // merges, slacks of aggregated inequalities and added columns'
                               // defining rows, newest first
  PostsolveRecord **parallel;  // records moving row duals: parallel-row removals and row
  int nparallel;               // combinations with equality rows, oldest first
  int64_t *dup_depth;          // [ndups] stack depth of each entry of dups
  const ColumnDefinition **defs;  // the compact records the crush applies, oldest first
  int64_t ndefs;
};

namespace {

constexpr double kSignificant = 1e-13;
constexpr int kLower = 0, kBasic = 1, kUpper = 2;

std::mutex g_build_lock;

// The row of a substitution record: pivot, right-hand side and the payload
// range of the row's other columns (for an aggregated inequality the range
// holds the column itself with -pivot, which the callers skip).
struct SubstRow {
  double pivot, rhs;
  int first, last;
};
SubstRow subst_row(const PostsolveRecord *r) {
  if (r->kind == PK_FREE_SINGLETON) return {r->doubles[0], r->value, 2, r->count};
  return {r->doubles[1], r->value, r->count + 3, r->ints[r->count + 2]};
}

void free_derived(Environment *env, CrushDerived *d) {
  if (!d) return;
  mem_free(env->allocator, &d->crush);
  mem_free(env->allocator, &d->inverse);
  mem_free(env->allocator, &d->fixval);
  mem_free(env->allocator, &d->subst);
  mem_free(env->allocator, &d->dups);
  mem_free(env->allocator, &d->parallel);
  mem_free(env->allocator, &d->dup_depth);
  mem_free(env->allocator, &d->defs);
  mem_free(env->allocator, &d);
}

// The crush maps of rec's reductions over base_map, the map of the original
// columns into a problem of rn columns: the record's own column map into its
// presolved problem, or, for a composed record, its own map into the
// intermediate problem.
CrushDerived *build_derived(Environment *env, PresolveRecord *rec, const int *base_map, int rn) {
  const int n = rec->orig_cols;
  CrushDerived *d = static_cast<CrushDerived *>(mem_calloc(env->allocator, 1, sizeof(CrushDerived)));
  if (!d) return nullptr;
  d->ncols = n;
  d->red_cols = rn;
  int ns = 0, nd = 0, np = 0, total = 0;
  for (PostsolveRecord *r = rec->stack; r; r = r->next) {
    ++total;
    if (r->kind == PK_FREE_SINGLETON || r->kind == PK_AGG_EQUALITY) ++ns;
    else if (r->kind == PK_AGG_INEQUALITY || r->kind == PK_TWO_VALUE) ++ns, ++nd;
    else if (r->kind == PK_DUP_COLUMN || r->kind == PK_DEFINING_ROW || r->kind == PK_PRODUCT_COLUMN) ++nd;
    else if (r->kind == PK_PARALLEL_ROW || r->kind == PK_ROW_COMBINATION) ++np;
  }
  d->crush = mem_alloc_n<int>(env, std::max(n, 1));
  d->inverse = mem_alloc_n<int>(env, std::max(rn, 1));
  d->fixval = mem_alloc_n<double>(env, std::max(n, 1));
  d->subst = mem_alloc_n<PostsolveRecord *>(env, std::max(ns, 1));
  d->dups = mem_alloc_n<PostsolveRecord *>(env, std::max(nd, 1));
  d->parallel = mem_alloc_n<PostsolveRecord *>(env, std::max(np, 1));
  d->dup_depth = mem_alloc_n<int64_t>(env, std::max(nd, 1));
  int64_t nc = 0;
  for (const ColumnDefinition *c = rec->definitions; c; c = c->next)
    if (c->count > 0 && (c->ind[0] == c->col || (c->ind[0] <= -3 && c->ind[0] >= -7))) ++nc;
  d->defs = mem_alloc_n<const ColumnDefinition *>(env, std::max<int64_t>(nc, 1));
  if (!d->crush || !d->inverse || !d->fixval || !d->subst || !d->dups || !d->parallel || !d->dup_depth ||
      !d->defs) {
    free_derived(env, d);
    return nullptr;
  }
  // A column fixed at a bound it had at setup has its value named by its
  // code (-1, -2 with no record; -6, -7, whose stack record below gives the
  // exact value).  (base_map is the record's own map.)
  const int n0 = rec->orig_lb && rec->orig_ub ? rec->orig_struct_cols : 0;
  for (int j = 0; j < n; ++j) {
    d->crush[j] = base_map[j];
    const int side = j < n0 ? pre_code_setup_bound(base_map[j]) : 0;
    d->fixval[j] = side < 0 ? rec->orig_lb[j] : side > 0 ? rec->orig_ub[j] : 0;
  }
  for (int k = 0; k < rn; ++k) d->inverse[k] = -1;
  for (int j = 0; j < n; ++j)
    if (base_map[j] >= 0 && base_map[j] < rn) d->inverse[base_map[j]] = j;
  // Newest first: the stack order.  The substitution and parallel lists are
  // filled from the back so that they read oldest first.
  int is = ns, ip = np, id = 0;
  int64_t depth = rec->stack_len;
  for (PostsolveRecord *r = rec->stack; r; r = r->next, --depth) {
    if (r->kind == PK_AGG_INEQUALITY || r->kind == PK_DUP_COLUMN || r->kind == PK_DEFINING_ROW ||
        r->kind == PK_PRODUCT_COLUMN)
      d->dup_depth[id] = depth;
    switch (r->kind) {
      case PK_FIX_BY_DJ:
      case PK_FIX_LOWER:
      case PK_FIX_UPPER:
      case PK_FIX_ZERO:
        d->fixval[r->index] = r->kind == PK_FIX_ZERO ? 0.0 : r->value;
        if (!pre_code_is_fixed(d->crush[r->index])) d->crush[r->index] = -3;
        break;
      case PK_FREE_SINGLETON:
      case PK_AGG_EQUALITY:
        d->subst[--is] = r;
        d->crush[r->index] = -4;
        break;
      case PK_AGG_INEQUALITY:
        // The column stays, standing for the scaled slack of its row.
      case PK_TWO_VALUE:
        // The column stays, standing for (x - value) / doubles[0].
        d->subst[--is] = r;
        d->dups[id++] = r;
        break;
      case PK_SLACK_COLUMN:
      case PK_DUAL_BOUND_COLUMN: d->crush[r->index] = -5; break;
      case PK_DUP_COLUMN:
        d->dups[id++] = r;
        d->crush[r->index] = -5;
        d->crush[r->ints[0]] = -5;
        break;
      case PK_PARALLEL_ROW:
      case PK_ROW_COMBINATION: d->parallel[--ip] = r; break;
      case PK_DEFINING_ROW:
      case PK_PRODUCT_COLUMN: d->dups[id++] = r; break;
      default: break;
    }
  }
  // A substituted column whose row uses a column of code -5 is not a linear
  // function of the presolved columns either.  Newest first: the terms of a
  // substitution were removed after it, so their codes are final by then.
  for (int s = ns - 1; s >= 0; --s) {
    PostsolveRecord *r = d->subst[s];
    if (r->kind == PK_AGG_INEQUALITY || r->kind == PK_TWO_VALUE) continue;
    const SubstRow sr = subst_row(r);
    for (int e = sr.first; e < sr.last; ++e)
      if (d->crush[r->ints[e]] == -5) {
        d->crush[r->index] = -5;
        break;
      }
  }
  d->nsubst = ns;
  d->ndups = nd;
  d->nparallel = np;
  // The mixed-integer presolve's compact records: their crush codes, and the
  // ones the crush applies, oldest first.
  d->ndefs = nc;
  for (const ColumnDefinition *c = rec->definitions; c; c = c->next) {
    if (c->count > 0 && (c->ind[0] == c->col || (c->ind[0] <= -3 && c->ind[0] >= -7))) d->defs[--nc] = c;
    // A compact fixed-column record holds the value of a column of code -3.
    else if (c->count <= 0 && c->col >= 0 && c->col < n && d->crush[c->col] == -3)
      d->fixval[c->col] = c->value;
  }
  if (rec->definitions && post_apply_definition_codes(env, rec, d->crush)) {
    free_derived(env, d);
    return nullptr;
  }
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n + rn) + static_cast<uint64_t>(total));
  return d;
}

// Common entry checks of the crush and uncrush operations.
int check_record(vrnlp *lp, bool need_reduced) {
  PresolveRecord *rec = lp->presolve;
  if (!rec || (need_reduced && !rec->reduced)) return VRNERR_PRESLV_NO_PROB;
  if (lp_is_qp(lp) && !lp_is_mip(lp) && rec->method != 1 && rec->method != 2) return VRNERR_NOT_FOR_QP;
  return 0;
}

// Statuses of the presolved columns and rows read off a primal point.
bool at(double v, double b) { return !pre_is_inf(b) && std::fabs(v - b) <= 1e-7 * std::max(1.0, std::fabs(b)); }

void statuses_from_x(const PresolveRecord *rec, const double *x, int *cstat, int *rstat) {
  const int n = rec->orig_cols, m = rec->orig_rows;
  const int *col_map = rec->chain ? rec->chain_col_map : rec->maps.col_map;
  const int *row_map = rec->chain ? rec->chain_row_map : rec->maps.row_map;
  for (int j = 0; j < n; ++j) {
    cstat[j] = -1;
    if (col_map[j] < 0) continue;
    cstat[j] = at(x[j], rec->lb[j]) ? kLower : at(x[j], rec->ub[j]) ? kUpper : kBasic;
  }
  for (int i = 0; i < m; ++i) {
    rstat[i] = kBasic;
    if (row_map[i] < 0) continue;
    double a = 0;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      int j = rec->row_ind[k];
      if (rec->col_active[j] >= 0) a += rec->row_val[k] * x[j];
    }
    if (at(a, rec->row_lo[i])) rstat[i] = PST_ROW_LO;
    else if (at(a, rec->row_hi[i])) rstat[i] = PST_ROW_HI;
  }
}

// When the given presolved vector is the presolved problem's own solution
// (x for which_vec 0, pi for 1), the replay is seeded as postsolve seeds it:
// x, dj, pi and the statuses all from that problem's solution and basis, so
// that the primal and dual values uncrushed separately are complementary.
// False (nothing written) when there is no basis or the vector differs.
bool seed_from_own_solution(Environment *env, const PresolveRecord *rec, const double *given, int which_vec,
                            double *x, double *dj, double *pi, int *cstat, int *rstat) {
  vrnlp *red = rec->reduced;
  if (!red || !lp_has_basis(red)) return false;
  const int rn = red->data->ncols, rm = red->data->nrows;
  int *rc = mem_alloc_n<int>(env, std::max(rn, 1)), *rr = mem_alloc_n<int>(env, std::max(rm, 1));
  double *rx = mem_alloc_n<double>(env, std::max(rn, 1)), *rpi = mem_alloc_n<double>(env, std::max(rm, 1));
  double *rdj = mem_alloc_n<double>(env, std::max(rn, 1));
  bool ok = rc && rr && rx && rpi && rdj && !lp_get_basis(env, red, rc, rr) &&
            !lp_get_solution(env, red, nullptr, nullptr, rx, rpi, nullptr, rdj);
  if (ok) {
    const double *own = which_vec == 0 ? rx : rpi;
    const int len = which_vec == 0 ? rn : rm;
    for (int k = 0; k < len && ok; ++k) ok = own[k] == given[k];
  }
  if (ok) {
    for (int j = 0; j < rec->orig_cols; ++j) {
      int c = rec->maps.col_map[j];
      cstat[j] = c >= 0 ? rc[c] : -1;
      x[j] = c >= 0 ? rx[c] : 0.0;
      dj[j] = c >= 0 ? rdj[c] : 0.0;
    }
    const char *rs = red->data->sense;
    const double *rg = red->data->rngval;
    for (int i = 0; i < rec->orig_rows; ++i) {
      int r = rec->maps.row_map[i];
      rstat[i] = kBasic;
      pi[i] = r >= 0 ? rpi[r] : 0.0;
      if (r < 0) continue;
      int st = rr[r];
      if (st == kBasic) rstat[i] = kBasic;
      else if (rs[r] == 'E') rstat[i] = rpi[r] < 0 ? PST_ROW_HI : PST_ROW_LO;
      else if (rs[r] == 'L') rstat[i] = PST_ROW_HI;
      else if (rs[r] == 'R' && (st == kUpper) == (!rg || rg[r] >= 0)) rstat[i] = PST_ROW_HI;
      else rstat[i] = PST_ROW_LO;
    }
  }
  mem_free(env->allocator, &rc); mem_free(env->allocator, &rr);
  mem_free(env->allocator, &rx); mem_free(env->allocator, &rpi); mem_free(env->allocator, &rdj);
  return ok;
}

// The columns the cone load added to the working model, from the point xt
// of the loaded columns: each as its definition kept at the load says (they
// come before every reduction).  False when the load's columns have no
// definitions.
bool crush_load_columns(const PresolveRecord *rec, double *xt, uint64_t *work) {
  const ConeRecord *cr = rec->cones;
  if (!cr || cr->load_cols <= 0) return true;
  if (!cr->load_def_beg) return false;
  for (int k = 0; k < cr->load_cols; ++k) {
    const bool squares = cr->load_def_kind[k] == 1;
    double v = squares ? 0.0 : cr->load_def_const[k];
    for (int64_t e = cr->load_def_beg[k]; e < cr->load_def_beg[k + 1]; ++e) {
      const double y = xt[cr->load_def_col[e]];
      v += cr->load_def_val[e] * (squares ? y * y : y);
    }
    xt[cr->load_col0 + k] = v;
  }
  *work += 3u * static_cast<uint64_t>(cr->load_def_beg[cr->load_cols]) + static_cast<uint64_t>(cr->load_cols);
  return true;
}

// The columns the cone standard form added, in the problem P the working
// columns go to through map (target: P's point, every other column set): a
// constant's body column at its value, then each added head at the norm of
// its cone's body, so that a point meeting the cones meets them there too.
// False when P lacks the cones the record names.
bool crush_form_columns(const PresolveRecord *rec, const int *map, const vrnlp *P, double *target, uint64_t *work) {
  const ConeRecord *cr = rec->cones;
  if (!cr || cr->form_cols <= 0) return true;
  const QconstrSet *set = P ? P->qconstrs : nullptr;
  if (!cr->form_cone || !cr->form_value) return false;
  for (int pass = 0; pass < 2; ++pass)
    for (int k = 0; k < cr->form_cols; ++k) {
      const int c = map[cr->form_col0 + k];
      if (c < 0 || (pass == 0) != (cr->form_value[k] >= 0)) continue;
      if (pass == 0) {
        target[c] = cr->form_value[k];
        continue;
      }
      const int q = cr->form_cone[k];
      if (!set || q < 0 || q >= set->count) return false;
      const Qconstr *cone = set->items[q];
      double body = 0, head = 0;
      for (int64_t t = 0; t < cone->qnz; ++t) {
        const double y = target[cone->qrow[t]];
        if (cone->qrow[t] == c) head += -cone->qval[t];
        else body += cone->qval[t] * y * y;
      }
      *work += 2u * static_cast<uint64_t>(cone->qnz);
      target[c] = head > 0 && body > 0 ? std::sqrt(body / head) : 0.0;
    }
  return true;
}

}  // namespace

namespace {

// The maps in *slot, built over base_map (rn columns) when absent.
CrushDerived *derived_in(Environment *env, PresolveRecord *rec, CrushDerived **slot, const int *base_map, int rn) {
  std::atomic_ref<CrushDerived *> ref(*slot);
  CrushDerived *d = ref.load(std::memory_order_acquire);
  if (d) return d;
  std::lock_guard<std::mutex> guard(g_build_lock);
  d = ref.load(std::memory_order_relaxed);
  if (!d) {
    d = build_derived(env, rec, base_map, rn);
    if (d) ref.store(d, std::memory_order_release);
  }
  return d;
}

// The crush maps of a composed record's own reductions, into its
// intermediate problem.
CrushDerived *own_crush_maps(Environment *env, PresolveRecord *rec) {
  return derived_in(env, rec, &rec->own_derived, rec->chain_col_map, rec->chain->data->ncols);
}

}  // namespace

CrushDerived *post_get_crush_maps(Environment *env, PresolveRecord *rec) {
  return derived_in(env, rec, &rec->derived, rec->maps.col_map, rec->reduced ? rec->reduced->data->ncols : 0);
}

void post_free_crush_maps(Environment *env, PresolveRecord *rec) {
  if (!rec) return;
  free_derived(env, rec->derived);
  rec->derived = nullptr;
  free_derived(env, rec->own_derived);
  rec->own_derived = nullptr;
}

int post_get_index_maps(Environment *env, vrnlp *lp, const int **crush, const int **inverse) {
  if (!lp || !lp->presolve) return VRNERR_PRESLV_NO_PROB;
  CrushDerived *d = post_get_crush_maps(env, lp->presolve);
  if (!d) return VRNERR_NO_MEMORY;
  if (crush) *crush = d->crush;
  if (inverse) *inverse = d->inverse;
  return 0;
}

int post_carried_column_map(Environment *env, vrnlp *lp, int *carried, double *fixed) {
  if (!lp || !lp->presolve) return VRNERR_PRESLV_NO_PROB;
  PresolveRecord *rec = lp->presolve;
  CrushDerived *d = post_get_crush_maps(env, rec);
  if (!d) return VRNERR_NO_MEMORY;
  if (int st = post_fixed_column_values(env, lp, fixed)) return st;
  const int W = rec->orig_cols;
  for (int j = 0; j < W; ++j) {
    const int c = d->crush[j];
    carried[j] = c >= 0 && c < d->red_cols ? c : pre_code_is_fixed(c) && fixed[j] < 1e75 ? -1 : -2;
  }
  // Columns kept in place that stand for another expression there: the
  // slack of an aggregated inequality, the binary of a two-value column, an
  // added column defined by its row.
  uint64_t work = 2u * static_cast<uint64_t>(W);
  for (const PostsolveRecord *r = rec->stack; r; r = r->next) {
    ++work;
    if ((r->kind == PK_AGG_INEQUALITY || r->kind == PK_TWO_VALUE || r->kind == PK_DEFINING_ROW) && r->index >= 0 &&
        r->index < W)
      carried[r->index] = -2;
  }
  clk_charge(env_counter(env), work);
  return 0;
}

int post_crush_x(Environment *env, vrnlp *lp, const double *x, double *prex) {
  int st = check_record(lp, true);
  if (st) return st;
  PresolveRecord *rec = lp->presolve;
  // Of the quadratically constrained problems, the mixed-integer presolve's
  // points carry over: its cone form adds columns of known values and moves
  // no column (the continuous cone form shifts columns onto their bounds).
  const bool cones = lp_is_qcp(lp) || rec->cones;
  if (cones && !rec->col_type) return VRNERR_NOT_FOR_QCP;
  if (rec->dual_formed == 1) return VRNERR_PRESLV_DUAL;
  CrushDerived *d = post_get_crush_maps(env, rec);
  const int n = rec->orig_cols, n0 = rec->orig_struct_cols;
  double *xt = mem_alloc_n<double>(env, std::max(n, 1));
  if (!d || !xt) {
    mem_free(env->allocator, &xt);
    return VRNERR_NO_MEMORY;
  }
  std::memcpy(xt, x, sizeof(double) * static_cast<size_t>(n0));
  for (int j = n0; j < n; ++j) xt[j] = 0;
  uint64_t cone_work = 0;
  if (cones && !crush_load_columns(rec, xt, &cone_work)) {
    mem_free(env->allocator, &xt);
    return ISTAT_CRUSH_NOT_POSSIBLE;
  }
  // A merged column stands for x_p + lam x_q, the column of an aggregated
  // inequality for x_j - (b - sum_g a_g x_g) / p; both apply oldest first.
  // The compact records of the mixed-integer presolve interleave by their
  // stack depth: one made after the stack record at depth k follows it.
  int64_t next_def = 0;
  for (int k = d->ndups - 1; k >= 0; --k) {
    while (next_def < d->ndefs && d->defs[next_def]->stack_depth < d->dup_depth[k])
      post_crush_definition(d->defs[next_def++], xt);
    const PostsolveRecord *r = d->dups[k];
    if (r->kind == PK_TWO_VALUE) {
      xt[r->index] = (xt[r->index] - r->value) / r->doubles[0];
      continue;
    }
    if (r->kind == PK_AGG_INEQUALITY) {
      const SubstRow sr = subst_row(r);
      double v = sr.rhs;
      for (int e = sr.first; e < sr.last; ++e)
        if (r->ints[e] != r->index) v -= r->doubles[e] * xt[r->ints[e]];
      xt[r->index] -= v / sr.pivot;
      continue;
    }
    if (r->kind == PK_PRODUCT_COLUMN) {
      // An added column standing for the product of its two factors.
      xt[r->index] = xt[r->ints[0]] * xt[r->ints[1]];
      continue;
    }
    if (r->kind == PK_DEFINING_ROW) {
      // An added column: its value from its row at the time it was added.
      double v = r->value;
      for (int e = 1; e < r->count; ++e) v += r->doubles[e] * xt[r->ints[e]];
      xt[r->index] = v;
      continue;
    }
    xt[r->ints[0]] += r->doubles[0] * xt[r->index];
  }
  while (next_def < d->ndefs) post_crush_definition(d->defs[next_def++], xt);
  if (rec->chain) {
    // A composed presolve: into the intermediate problem, then on through
    // its own record.
    const int mid_n = rec->chain->data->ncols;
    double *mid = mem_alloc_n<double>(env, std::max(mid_n, 1));
    int cst = mid ? 0 : VRNERR_NO_MEMORY;
    if (!cst) {
      for (int k = 0; k < mid_n; ++k) mid[k] = 0;
      for (int j = 0; j < n; ++j)
        if (rec->chain_col_map[j] >= 0) mid[rec->chain_col_map[j]] = xt[j];
      if (cones && !crush_form_columns(rec, rec->chain_col_map, rec->chain, mid, &cone_work))
        cst = ISTAT_CRUSH_NOT_POSSIBLE;
      clk_charge(env_counter(env), cone_work);
      if (!cst) cst = post_crush_x(env, rec->chain, mid, prex);
    }
    mem_free(env->allocator, &mid);
    mem_free(env->allocator, &xt);
    return cst;
  }
  for (int j = 0; j < n; ++j)
    if (rec->maps.col_map[j] >= 0) prex[rec->maps.col_map[j]] = xt[j];
  st = cones && !crush_form_columns(rec, rec->maps.col_map, rec->reduced, prex, &cone_work) ? ISTAT_CRUSH_NOT_POSSIBLE
                                                                                           : 0;
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n) + 3u * static_cast<uint64_t>(d->ndups) +
                                  3u * static_cast<uint64_t>(d->ndefs) + cone_work);
  mem_free(env->allocator, &xt);
  return st;
}

int post_uncrush_x(Environment *env, vrnlp *lp, double *x, const double *prex, int length) {
  PresolveRecord *rec = lp->presolve;
  if (!rec) return VRNERR_PRESLV_NO_PROB;
  if (!x || (!prex && rec->reduced)) return VRNERR_NULL_POINTER;
  int st = check_record(lp, false);
  if (st) return st;
  if (rec->dual_formed == 1) return VRNERR_PRESLV_DUAL;
  const int n = rec->orig_cols, m = rec->orig_rows;
  double *xt = mem_alloc_n<double>(env, std::max(n, 1)), *dj = mem_alloc_n<double>(env, std::max(n, 1));
  double *pi = mem_alloc_n<double>(env, std::max(m, 1));
  int *cstat = mem_alloc_n<int>(env, std::max(n, 1)), *rstat = mem_alloc_n<int>(env, std::max(m, 1));
  if (!xt || !dj || !pi || !cstat || !rstat) st = VRNERR_NO_MEMORY;
  // A composed presolve: back through the intermediate problem's record first.
  double *mid = nullptr;
  const int *col_map = rec->maps.col_map;
  // (Without a presolved problem, prex null, the intermediate record gives
  // every value of the intermediate problem.)
  if (!st && rec->chain) {
    const int mid_n = rec->chain->data->ncols;
    mid = mem_alloc_n<double>(env, std::max(mid_n, 1));
    st = mid ? post_uncrush_x(env, rec->chain, mid, prex, mid_n) : VRNERR_NO_MEMORY;
    prex = mid;
    col_map = rec->chain_col_map;
  }
  if (!st) {
    for (int j = 0; j < n; ++j) {
      int k = col_map[j];
      xt[j] = k >= 0 && prex ? prex[k] : 0.0;
      dj[j] = 0;
    }
    for (int i = 0; i < m; ++i) pi[i] = 0;
    if (!prex || rec->chain || !seed_from_own_solution(env, rec, prex, 0, xt, dj, pi, cstat, rstat))
      statuses_from_x(rec, xt, cstat, rstat);
    st = post_replay_reductions(env, rec, xt, dj, pi, cstat, rstat);
  }
  if (!st)
    for (int j = 0; j < std::min(std::max(length, 0), rec->orig_struct_cols); ++j) x[j] = xt[j];
  mem_free(env->allocator, &xt); mem_free(env->allocator, &dj); mem_free(env->allocator, &pi);
  mem_free(env->allocator, &cstat); mem_free(env->allocator, &rstat);
  mem_free(env->allocator, &mid);
  return st;
}

int post_crush_pi(Environment *env, vrnlp *lp, const double *pi, double *prepi) {
  PresolveRecord *rec = lp->presolve;
  if (!rec || !rec->reduced) return VRNERR_PRESLV_NO_PROB;
  if (lp_is_mip(lp)) return VRNERR_NOT_FOR_MIP;
  int st = check_record(lp, true);
  if (st) return st;
  if (lp_is_qcp(lp)) return VRNERR_NOT_FOR_QCP;
  if (rec->dual_formed == 1) return VRNERR_PRESLV_DUAL;
  CrushDerived *d = post_get_crush_maps(env, rec);
  const int m = rec->orig_rows;
  double *y = mem_alloc_n<double>(env, std::max(m, 1));
  if (!d || !y) {
    mem_free(env->allocator, &y);
    return VRNERR_NO_MEMORY;
  }
  // The presolved problem is a minimisation: duals in that form.
  // Rows presolve added have no dual in the original space.
  for (int i = 0; i < m; ++i) y[i] = i < rec->orig_struct_rows ? rec->obj_sense * pi[i] : 0.0;
  // A removed parallel row q (a_q = lam a_p) hands its dual to the kept row
  // p; a row R combined into R + lam e takes from e's dual lam y_R.  Oldest
  // first, as the reductions ran.
  for (int k = 0; k < d->nparallel; ++k) {
    const PostsolveRecord *r = d->parallel[k];
    if (r->kind == PK_ROW_COMBINATION) y[r->ints[0]] -= r->doubles[0] * y[r->index];
    else y[r->ints[0]] += r->doubles[0] * y[r->index];
  }
  for (int i = 0; i < m; ++i)
    if (rec->maps.row_map[i] >= 0) prepi[rec->maps.row_map[i]] = y[i];
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(m) + static_cast<uint64_t>(d->nparallel));
  mem_free(env->allocator, &y);
  return 0;
}

int post_uncrush_pi(Environment *env, vrnlp *lp, double *pi, const double *prepi, const double *x) {
  PresolveRecord *rec = lp->presolve;
  if (!rec) return VRNERR_PRESLV_NO_PROB;
  if (!pi || (!prepi && rec->reduced)) return VRNERR_NULL_POINTER;
  if (!rec->reduced) return VRNERR_PRESLV_NO_PROB;
  if (lp_is_mip(lp)) return VRNERR_NOT_FOR_MIP;
  if (lp_is_qp(lp)) {
    if (rec->method != 1 && rec->method != 2) return VRNERR_NOT_FOR_QP;
    if (!x) return VRNERR_NULL_POINTER;
  }
  if (lp_is_qcp(lp)) return VRNERR_NOT_FOR_QCP;
  if (rec->dual_formed == 1) return VRNERR_PRESLV_DUAL;
  const int n = rec->orig_cols, m = rec->orig_rows;
  double *xt = mem_alloc_n<double>(env, std::max(n, 1)), *dj = mem_alloc_n<double>(env, std::max(n, 1));
  double *y = mem_alloc_n<double>(env, std::max(m, 1));
  int *cstat = mem_alloc_n<int>(env, std::max(n, 1)), *rstat = mem_alloc_n<int>(env, std::max(m, 1));
  int st = (!xt || !dj || !y || !cstat || !rstat) ? VRNERR_NO_MEMORY : 0;
  if (!st) {
    uint64_t work = 0;
    // Seed: the presolved duals and the presolved reduced costs d = c' - A'^T y,
    // the statuses by their signs.
    for (int i = 0; i < m; ++i) {
      int k = rec->maps.row_map[i];
      y[i] = k >= 0 ? prepi[k] : 0.0;
      rstat[i] = k < 0 || y[i] == 0 ? kBasic : y[i] > 0 ? PST_ROW_LO : PST_ROW_HI;
    }
    for (int j = 0; j < n; ++j) {
      xt[j] = 0;
      dj[j] = 0;
      cstat[j] = -1;
      if (rec->maps.col_map[j] < 0) continue;
      double v = rec->obj[j];
      for (int64_t e = rec->col_beg[j]; e < rec->col_beg[j + 1]; ++e) {
        int i = rec->col_ind[e];
        if (rec->maps.row_map[i] >= 0) v -= rec->col_val[e] * y[i];
      }
      work += 2u * static_cast<uint64_t>(rec->col_beg[j + 1] - rec->col_beg[j]);
      // With Q the presolved reduced cost carries (Q'x')_j; the kept columns
      // of a QP presolve hold the same values in both spaces.
      if (x && pre_has_quadratic(rec) && j < rec->orig_struct_cols) v += pre_quadratic_row_times(rec, j, x);
      dj[j] = v;
      double tol = 1e-9 * std::max(1.0, std::fabs(rec->obj[j]));
      cstat[j] = v > tol && !pre_is_inf(rec->lb[j]) ? kLower : v < -tol && !pre_is_inf(rec->ub[j]) ? kUpper : kBasic;
    }
    clk_charge(env_counter(env), work + 2u * static_cast<uint64_t>(n + m));
    seed_from_own_solution(env, rec, prepi, 1, xt, dj, y, cstat, rstat);
    st = post_replay_reductions(env, rec, xt, dj, y, cstat, rstat);
  }
  if (!st)
    for (int i = 0; i < rec->orig_struct_rows; ++i) pi[i] = rec->obj_sense * y[i];
  mem_free(env->allocator, &xt); mem_free(env->allocator, &dj); mem_free(env->allocator, &y);
  mem_free(env->allocator, &cstat); mem_free(env->allocator, &rstat);
  return st;
}

namespace {

// Work space of one form call: a dense value array with a membership mark
// and the list of touched columns, in one block that val starts.
struct FormScratch {
  double *val;
  char *listed;
  int *list;
  int len;
};

int scratch_open(Environment *env, int n, FormScratch *s) {
  const size_t k = static_cast<size_t>(std::max(n, 1));
  // The values (zero), the list, then the marks (zero).
  s->val = static_cast<double *>(mem_alloc(env->allocator, 13 * k));
  s->list = s->val ? reinterpret_cast<int *>(s->val + k) : nullptr;
  s->listed = s->val ? reinterpret_cast<char *>(s->list + k) : nullptr;
  s->len = 0;
  if (!s->val) return VRNERR_NO_MEMORY;
  std::memset(s->val, 0, sizeof(double) * k);
  std::memset(s->listed, 0, k);
  return 0;
}

void scratch_close(Environment *env, FormScratch *s) {
  mem_free(env->allocator, &s->val);
  s->listed = nullptr;
  s->list = nullptr;
}

void scratch_add(FormScratch *s, int g, double delta) {
  if (!s->listed[g]) {
    s->listed[g] = 1;
    s->list[s->len++] = g;
  }
  s->val[g] += delta;
}

int form_common_checks(Environment *env, vrnlp *lp, int len, bool need_reduced) {
  int st = check_record(lp, need_reduced);
  if (st) return st;
  if (lp->presolve->dual_formed == 1) return VRNERR_PRESLV_DUAL;
  (void)env;
  (void)len;
  return 0;
}

int report_bad_column(Environment *env, long long index) {
  if (env->channel_ptr[0])
    msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_COL_INDEX_RANGE), index);
  return -VRNERR_COL_INDEX_RANGE;
}

void zero_length_warning(Environment *env) {
  if (env->channel_ptr[1]) msg_printf(env, env->channel_ptr[1], "%s", "Warning: form length is zero.\n");
}

// The form (len > 0 terms over original columns) crushed through the
// reductions of rec that d describes, into the problem base_map maps the
// original columns to: the terms over that problem's columns (or, with
// map_indices 0, the original columns that stand for them) and the offset.
int crush_form_level(Environment *env, const PresolveRecord *rec, const CrushDerived *d, const int *base_map,
                     int len, const int *ind, const double *val, int *plen, double *poffset, int *pind,
                     double *pval, int map_indices) {
  const int n = rec->orig_cols;
  FormScratch s{};
  int st = scratch_open(env, n, &s);
  uint64_t work = 0;
  double offset = 0;
  for (int e = 0; !st && e < len; ++e) {
    int j = ind[e];
    if (j < 0 || j >= rec->orig_struct_cols) {
      st = report_bad_column(env, j);
      break;
    }
    if (std::fabs(val[e]) <= kSignificant) continue;
    if (d->crush[j] == -5) {
      st = VRNERR_PRESLV_CRUSHFORM;
      break;
    }
    if (!s.listed[j]) scratch_add(&s, j, 0.0);
    s.val[j] = val[e];  // a repeated column overwrites
  }
  // Substituted columns are rewritten through their rows, oldest first: the
  // rows of older substitutions hold columns that newer ones removed.
  for (int k = 0; !st && k < d->nsubst; ++k) {
    const PostsolveRecord *r = d->subst[k];
    int j = r->index;
    if (!s.listed[j] || std::fabs(s.val[j]) <= kSignificant) continue;
    if (r->kind == PK_TWO_VALUE) {
      // a x_j = a value + (a doubles[0]) b: later records read the column as b.
      offset += s.val[j] * r->value;
      s.val[j] *= r->doubles[0];
      continue;
    }
    const SubstRow sr = subst_row(r);
    double a = s.val[j], piv = sr.pivot;
    // x_j = (b - sum_g a_g x_g) / p; the column of an inequality keeps its
    // term, standing for the slack from then on.
    if (r->kind != PK_AGG_INEQUALITY) s.val[j] = 0;
    offset += sr.rhs * a / piv;
    for (int e = sr.first; e < sr.last; ++e)
      if (r->ints[e] != j) scratch_add(&s, r->ints[e], -a * r->doubles[e] / piv);
    work += 3u * static_cast<uint64_t>(std::max(sr.last - sr.first, 0));
  }
  int out = 0;
  for (int t = 0; !st && t < s.len; ++t) {
    int g = s.list[t];
    double a = s.val[g];
    if (std::fabs(a) <= kSignificant) continue;
    int c = d->crush[g];
    if (pre_code_is_fixed(c)) {
      offset += a * d->fixval[g];
      continue;
    }
    if (c < 0 || base_map[g] < 0) {
      st = VRNERR_PRESLV_CRUSHFORM;
      break;
    }
    pind[out] = map_indices ? base_map[g] : g;
    pval[out] = a;
    ++out;
  }
  work += 2u * static_cast<uint64_t>(len + s.len);
  clk_charge(env_counter(env), work);
  scratch_close(env, &s);
  if (st) return st;
  *plen = out;
  *poffset = offset;
  return 0;
}

}  // namespace

int post_crush_form(Environment *env, vrnlp *lp, int len, const int *ind, const double *val, int *plen,
                    double *poffset, int *pind, double *pval, int map_indices) {
  int st = check_record(lp, false);
  if (st) return st;
  PresolveRecord *rec = lp->presolve;
  if (rec->dual_formed == 1) return VRNERR_PRESLV_DUAL;
  if (len < 0 || !ind || !val || !plen || !poffset || !pind || !pval) return VRNERR_BAD_ARGUMENT;
  if (rec->chain && !map_indices) {
    // A composed record maps the form level by level into the newest
    // presolved problem; each of its columns then names the original column
    // the composed maps send to it (none: the form cannot be kept in the
    // original indices).
    st = post_crush_form(env, lp, len, ind, val, plen, poffset, pind, pval, 1);
    if (st) return st;
    const CrushDerived *d = post_get_crush_maps(env, rec);
    if (!d) return VRNERR_NO_MEMORY;
    for (int e = 0; e < *plen; ++e) {
      const int g = d->inverse[pind[e]];
      if (g < 0) return VRNERR_PRESLV_CRUSHFORM;
      pind[e] = g;
    }
    clk_charge(env_counter(env), static_cast<uint64_t>(*plen));
    return 0;
  }
  if (len == 0) {
    *poffset = 0;
    *plen = 0;
    zero_length_warning(env);
    return 0;
  }
  if (!rec->chain) {
    CrushDerived *d = post_get_crush_maps(env, rec);
    if (!d) return VRNERR_NO_MEMORY;
    return crush_form_level(env, rec, d, rec->maps.col_map, len, ind, val, plen, poffset, pind, pval, map_indices);
  }
  // A composed presolve: through the record's own reductions into the
  // intermediate problem, then on through that problem's record.
  CrushDerived *d = own_crush_maps(env, rec);
  if (!d) return VRNERR_NO_MEMORY;
  const int mid_n = std::max(rec->chain->data->ncols, 1);
  int *mid_ind = mem_alloc_n<int>(env, mid_n);
  double *mid_val = mem_alloc_n<double>(env, mid_n);
  st = mid_ind && mid_val ? 0 : VRNERR_NO_MEMORY;
  int mid_len = 0;
  double mid_offset = 0, inner_offset = 0;
  if (!st) st = crush_form_level(env, rec, d, rec->chain_col_map, len, ind, val, &mid_len, &mid_offset, mid_ind,
                                 mid_val, 1);
  if (!st && mid_len > 0)
    st = post_crush_form(env, rec->chain, mid_len, mid_ind, mid_val, plen, &inner_offset, pind, pval, 1);
  if (!st && mid_len == 0) *plen = 0;
  if (!st) *poffset = mid_offset + inner_offset;
  mem_free(env->allocator, &mid_ind);
  mem_free(env->allocator, &mid_val);
  return st;
}

int post_crush_form_keep_indices(Environment *env, vrnlp *lp, int len, const int *ind, const double *val, int *plen,
                                 double *poffset, int *pind, double *pval) {
  return post_crush_form(env, lp, len, ind, val, plen, poffset, pind, pval, 0);
}

namespace {

// The form (plen > 0 terms over the columns of the problem the maps d lead
// to, every index valid) over the original columns of rec plus the offset:
// one presolve level back.
int uncrush_form_level(Environment *env, const PresolveRecord *rec, const CrushDerived *d, int plen,
                       const int *pind, const double *pval, int *len, double *offset, int *ind, double *val) {
  FormScratch s{};
  int st = scratch_open(env, rec->orig_cols, &s);
  uint64_t work = 0;
  for (int e = 0; !st && e < plen; ++e) {
    if (std::fabs(pval[e]) <= kSignificant) continue;
    int g = d->inverse[pind[e]];
    if (g < 0) {
      st = VRNERR_PRESLV_UNCRUSHFORM;
      break;
    }
    if (!s.listed[g]) scratch_add(&s, g, 0.0);
    s.val[g] = pval[e];
  }
  // A merged column p stands for x_p + lam x_q: newest merge first, since an
  // older merge defines what p (or q) stood for at the time of the newer one.
  double offset_sum = 0;
  for (int k = 0; !st && k < d->ndups; ++k) {
    const PostsolveRecord *r = d->dups[k];
    if (r->kind == PK_TWO_VALUE) {
      // p b = (p / doubles[0]) x_j - p value / doubles[0].
      const int j = r->index;
      if (!s.listed[j] || std::fabs(s.val[j]) <= kSignificant) continue;
      s.val[j] /= r->doubles[0];
      offset_sum -= s.val[j] * r->value;
      continue;
    }
    if (r->kind == PK_AGG_INEQUALITY) {
      // The slack column x'_j = x_j + (sum_g a_g x_g - b) / p.
      const int j = r->index;
      if (!s.listed[j] || std::fabs(s.val[j]) <= kSignificant) continue;
      const SubstRow sr = subst_row(r);
      const double v = s.val[j] / sr.pivot;
      offset_sum -= v * sr.rhs;
      for (int e = sr.first; e < sr.last; ++e)
        if (r->ints[e] != j) scratch_add(&s, r->ints[e], v * r->doubles[e]);
      work += 3u * static_cast<uint64_t>(std::max(sr.last - sr.first, 0));
      continue;
    }
    // A product column has no linear form over the original columns: its
    // term stays and the form is refused below.
    if (r->kind == PK_PRODUCT_COLUMN) continue;
    if (r->kind == PK_DEFINING_ROW) {
      // An added column x_c = value + sum_e q_e x_e: its term goes to the
      // columns of its row and the offset.
      const int c = r->index;
      if (!s.listed[c] || std::fabs(s.val[c]) <= kSignificant) continue;
      const double a = s.val[c];
      s.val[c] = 0;
      offset_sum += a * r->value;
      for (int e = 1; e < r->count; ++e) scratch_add(&s, r->ints[e], a * r->doubles[e]);
      work += 3u * static_cast<uint64_t>(std::max(r->count, 0));
      continue;
    }
    int p = r->ints[0];
    if (!s.listed[p] || std::fabs(s.val[p]) <= kSignificant) continue;
    scratch_add(&s, r->index, r->doubles[0] * s.val[p]);
    work += 3u;
  }
  int out = 0;
  for (int t = 0; !st && t < s.len; ++t) {
    int g = s.list[t];
    if (std::fabs(s.val[g]) <= kSignificant) continue;
    if (g >= rec->orig_struct_cols) {
      st = VRNERR_PRESLV_UNCRUSHFORM;
      break;
    }
    ind[out] = g;
    val[out] = s.val[g];
    ++out;
  }
  work += 2u * static_cast<uint64_t>(plen + s.len);
  clk_charge(env_counter(env), work);
  scratch_close(env, &s);
  if (st) return st;
  *len = out;
  *offset = offset_sum;
  return 0;
}

}  // namespace

int post_uncrush_form(Environment *env, vrnlp *lp, int plen, const int *pind, const double *pval, int *len,
                      double *offset, int *ind, double *val) {
  int st = form_common_checks(env, lp, plen, true);
  if (st) return st;
  if (plen < 0 || !pind || !pval || !len || !offset || !ind || !val) return VRNERR_BAD_ARGUMENT;
  if (plen == 0) {
    *offset = 0;
    *len = 0;
    zero_length_warning(env);
    return 0;
  }
  PresolveRecord *rec = lp->presolve;
  const int rn = rec->reduced->data->ncols;
  for (int e = 0; e < plen; ++e)
    if (pind[e] < 0 || pind[e] >= rn) return report_bad_column(env, pind[e]);
  if (!rec->chain) {
    const CrushDerived *d = post_get_crush_maps(env, rec);
    if (!d) return VRNERR_NO_MEMORY;
    return uncrush_form_level(env, rec, d, plen, pind, pval, len, offset, ind, val);
  }
  // A composed record (repeated presolve): through the intermediate
  // problem's record into that problem's columns, newest level first, then
  // back through the record's own reductions.
  const CrushDerived *d = own_crush_maps(env, rec);
  if (!d) return VRNERR_NO_MEMORY;
  const int mid_n = std::max(rec->chain->data->ncols, 1);
  int *mid_ind = mem_alloc_n<int>(env, mid_n);
  double *mid_val = mem_alloc_n<double>(env, mid_n);
  st = mid_ind && mid_val ? 0 : VRNERR_NO_MEMORY;
  int mid_len = 0;
  double mid_offset = 0, own_offset = 0;
  if (!st) st = post_uncrush_form(env, rec->chain, plen, pind, pval, &mid_len, &mid_offset, mid_ind, mid_val);
  if (!st && mid_len > 0)
    st = uncrush_form_level(env, rec, d, mid_len, mid_ind, mid_val, len, &own_offset, ind, val);
  if (!st && mid_len == 0) *len = 0;
  if (!st) *offset = mid_offset + own_offset;
  mem_free(env->allocator, &mid_ind);
  mem_free(env->allocator, &mid_val);
  return st;
}

int post_get_orig_col_index(Environment *env, vrnlp *lp, int j, int *status) {
  if (status) *status = 0;
  PresolveRecord *rec = lp->presolve;
  if (!rec || !rec->reduced) return j;
  if (j < 0 || j >= rec->reduced->data->ncols) return -1;
  CrushDerived *d = post_get_crush_maps(env, rec);
  if (!d) {
    if (status) *status = VRNERR_NO_MEMORY;
    return j;
  }
  int k = d->inverse[j];
  return k >= 0 && k < rec->orig_struct_cols ? k : -1;
}

int post_get_orig_row_index(Environment *, vrnlp *lp, int i, int *status) {
  if (status) *status = 0;
  PresolveRecord *rec = lp->presolve;
  if (!rec || !rec->reduced) return i;
  for (int r = 0; r < rec->orig_rows; ++r)
    if (rec->maps.row_map[r] == i) return r < rec->orig_struct_rows ? r : -1;
  return -1;
}
