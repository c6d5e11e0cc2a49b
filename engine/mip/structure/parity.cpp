// parity: parity links and parity rows.
//
// A parity link is a binary y of positive cost in exactly two rows that force
// y >= |x1 - x2| (an XOR link) or y >= |1 - x1 - x2| (an XNOR link) over two
// binary partners of cost 0; at an optimum y is the exclusive or of the
// partners (or its complement).  Three links on the partners a, b, c with an
// odd number of XNOR links cannot all be 0: x_a ^ x_b, x_a ^ x_c and x_b ^ x_c
// sum to 0 modulo 2, so with one or three complemented terms the three
// auxiliaries sum to 1 modulo 2 and at least one of them is 1 at an optimum.
// (The cut holds at every point where each auxiliary is at least its link's
// value: y_ab >= |x_a - x_b| etc.; the rows force exactly that.)
//
// A parity row  sum x_i - 2z = b  (x binary, z integer) says that the x sum
// has the parity of b.  All parity rows together form a linear system over
// GF(2) on their free x; an inconsistent system proves the MIP infeasible, a
// uniquely solvable one fixes its columns.
#include "mip/structure/parity.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/structure/gf2_elim.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// ---------------------------------------------------------------------------
// Relations and their lists

int par_add_relation(Environment *env, int aux, int a, int b, int row1, int row2, int kind, XorListNode **lists) {
  XorRelation *r = static_cast<XorRelation *>(mem_calloc(env->allocator, 1, sizeof(XorRelation)));
  if (!r) return VRNERR_NO_MEMORY;
  r->aux = aux;
  r->low_partner = std::min(a, b);
  r->high_partner = std::max(a, b);
  r->row1 = row1;
  r->row2 = row2;
  r->kind = kind;
  XorListNode *nodes[2] = {&r->low_node, &r->high_node};
  const int owners[2] = {r->low_partner, r->high_partner};
  for (int s = 0; s < 2; ++s) {
    XorListNode *nd = nodes[s];
    nd->owner = r;
    nd->prev = nullptr;
    nd->next = lists[owners[s]];
    if (nd->next) nd->next->prev = nd;
    lists[owners[s]] = nd;
    nd->in_list = 1;
  }
  return 0;
}

void par_free_relation(Environment *env, XorRelation *r, XorListNode **lists) {
  if (!r) return;
  XorListNode *nodes[2] = {&r->low_node, &r->high_node};
  const int owners[2] = {r->low_partner, r->high_partner};
  for (int s = 0; s < 2; ++s) {
    XorListNode *nd = nodes[s];
    if (!nd->in_list) continue;
    if (nd->prev) nd->prev->next = nd->next;
    else lists[owners[s]] = nd->next;
    if (nd->next) nd->next->prev = nd->prev;
    nd->in_list = 0;
  }
  mem_free(env->allocator, &r);
}

void par_free_relation_lists(Environment *env, XorListNode ***lists_p, int n) {
  if (!lists_p || !*lists_p) return;
  XorListNode **lists = *lists_p;
  uint64_t units = static_cast<uint64_t>(std::max(n, 0));
  for (int j = 0; j < n; ++j) {
    while (lists[j]) {
      par_free_relation(env, lists[j]->owner, lists);
      units += 3;
    }
  }
  clk_charge(env_counter(env), units);
  mem_free(env->allocator, lists_p);
}

// ---------------------------------------------------------------------------
// Link detection on a problem (shared by the root cuts)

namespace {

// The column data a link test reads.
struct LinkView {
  int n = 0, m = 0;
  const char *types = nullptr;
  const double *obj = nullptr;
  double objsen = 1.0;
  const double *lower = nullptr, *upper = nullptr;
  const char *sense = nullptr;
  const double *rhs = nullptr;
  const int64_t *colbeg = nullptr;
  const int32_t *colcnt = nullptr;
  const int32_t *colind = nullptr;
  const double *colval = nullptr;
  // Row-wise entries (structural).
  const int64_t *rowbeg = nullptr, *rowend = nullptr;
  const int32_t *rowind = nullptr;
  const double *rowval = nullptr;
  // The working model of presolve (all null on a problem): column ends (null:
  // begin + count), active entries per row (negative: removed; null: the row
  // length) and per column (columns at or below 0 are skipped along rows),
  // integer entries per row and the protection flags of the columns.
  const int64_t *colend = nullptr;
  const int *row_active = nullptr;
  const int *col_active = nullptr;
  const int *row_int = nullptr;
  const char *protect = nullptr;
};

inline double row_mult(char s) { return s == 'G' ? 1.0 : -1.0; }

bool plain_partner(const LinkView &v, int j) {
  return v.types[j] == 'B' && v.obj[j] == 0.0 && v.lower[j] == 0.0 && v.upper[j] == 1.0 &&
         !(v.protect && v.protect[j]);
}

// Whether an entry of a row walk is skipped: a column that lies in no active
// row, or a zero coefficient (left by an earlier reduction).
inline bool skip_along_row(const LinkView &v, int j, double a) {
  return a == 0.0 || (v.col_active && v.col_active[j] <= 0);
}

// Tests the column y; on a link fills partners, rows and kind.
bool find_link(const LinkView &v, int y, int *x1_out, int *x2_out, int *r1_out, int *r2_out, int *kind_out,
               uint64_t *units) {
  if (v.types[y] != 'B' || v.colcnt[y] != 2 || (v.protect && v.protect[y])) return false;
  if (v.obj[y] * v.objsen <= 1e-10 || v.lower[y] != 0.0 || v.upper[y] != 1.0) return false;
  int rows[2];
  int zero = 0, one = 0, k = 0;
  const int64_t end = v.colend ? v.colend[y] : v.colbeg[y] + v.colcnt[y];
  for (int64_t e = v.colbeg[y]; e < end; ++e) {
    *units += 5;
    const int r = v.colind[e];
    if (r < 0 || r >= v.m) return false;
    if (v.row_active && v.row_active[r] < 0) continue;
    if (v.colval[e] == 0.0) continue;
    if (k == 2) return false;
    const int64_t len = v.row_active ? v.row_active[r] : v.rowend[r] - v.rowbeg[r];
    if (len != 3 || v.sense[r] == 'E' || v.sense[r] == 'R') return false;
    if (v.row_int && v.row_int[r] != 3) return false;
    if (std::fabs(v.colval[e]) != 1.0) return false;
    const double b = v.rhs[r];
    if (b == 0.0) ++zero;
    else if (std::fabs(b) == 1.0) ++one;
    else return false;
    rows[k++] = r;
  }
  if (k != 2) return false;
  auto coef_ge = [&](int r, int64_t e) { return v.rowval[e] * row_mult(v.sense[r]); };
  if (zero == 2) {
    // XOR: y + t x1 - t x2 >= 0 and y - t x1 + t x2 >= 0.
    const int r1 = rows[0], r2 = rows[1];
    int x1 = -1, x2 = -1;
    double t = 0.0;
    bool seen_y = false;
    for (int64_t e = v.rowbeg[r1]; e < v.rowend[r1]; ++e) {
      *units += 5;
      const int j = v.rowind[e];
      if (skip_along_row(v, j, v.rowval[e])) continue;
      const double c = coef_ge(r1, e);
      if (j == y) {
        if (c != 1.0) return false;
        seen_y = true;
        continue;
      }
      if (!plain_partner(v, j) || std::fabs(c) != 1.0) return false;
      if (x1 < 0) {
        x1 = j;
        t = c;
      } else if (x2 < 0) {
        if (c != -t) return false;
        x2 = j;
      } else {
        return false;
      }
    }
    if (!seen_y || x1 < 0 || x2 < 0) return false;
    int seen = 0;
    for (int64_t e = v.rowbeg[r2]; e < v.rowend[r2]; ++e) {
      *units += 3;
      const int j = v.rowind[e];
      if (skip_along_row(v, j, v.rowval[e])) continue;
      const double c = coef_ge(r2, e);
      if (j == y && c == 1.0) seen |= 1;
      else if (j == x1 && c == -t) seen |= 2;
      else if (j == x2 && c == t) seen |= 4;
      else return false;
    }
    if (seen != 7) return false;
    *x1_out = x1;
    *x2_out = x2;
    *r1_out = r1;
    *r2_out = r2;
    *kind_out = 0;
    return true;
  }
  if (one == 2) {
    // XNOR: y + x1 + x2 >= 1 and y - x1 - x2 >= -1.
    const double b0 = v.rhs[rows[0]] * row_mult(v.sense[rows[0]]);
    const double b1 = v.rhs[rows[1]] * row_mult(v.sense[rows[1]]);
    int ra, rb;
    if (b0 == 1.0 && b1 == -1.0) ra = rows[0], rb = rows[1];
    else if (b1 == 1.0 && b0 == -1.0) ra = rows[1], rb = rows[0];
    else return false;
    int x1 = -1, x2 = -1;
    bool seen_y = false;
    for (int64_t e = v.rowbeg[ra]; e < v.rowend[ra]; ++e) {
      *units += 5;
      const int j = v.rowind[e];
      if (skip_along_row(v, j, v.rowval[e])) continue;
      const double c = coef_ge(ra, e);
      if (j == y) {
        if (c != 1.0) return false;
        seen_y = true;
        continue;
      }
      if (!plain_partner(v, j) || c != 1.0) return false;
      if (x1 < 0) x1 = j;
      else if (x2 < 0) x2 = j;
      else return false;
    }
    if (!seen_y || x1 < 0 || x2 < 0) return false;
    int seen = 0;
    for (int64_t e = v.rowbeg[rb]; e < v.rowend[rb]; ++e) {
      *units += 3;
      const int j = v.rowind[e];
      if (skip_along_row(v, j, v.rowval[e])) continue;
      const double c = coef_ge(rb, e);
      if (j == y && c == 1.0) seen |= 1;
      else if (j == x1 && c == -1.0) seen |= 2;
      else if (j == x2 && c == -1.0) seen |= 4;
      else return false;
    }
    if (seen != 7) return false;
    *x1_out = x1;
    *x2_out = x2;
    *r1_out = ra;
    *r2_out = rb;
    *kind_out = 1;
    return true;
  }
  return false;
}

inline int other_partner(const XorRelation *r, int h) { return r->low_partner == h ? r->high_partner : r->low_partner; }

}  // namespace

int par_separate_link_cuts(Environment *env, vrnlp *lp, CutSet *set, int type) {
  if (!set || !lp || !lp->data) return 0;
  if (lp_is_miqp(lp) || lp_is_miqcp(lp)) return 0;
  if (mip_num_sos(env, lp) > 0 || mip_num_indicators(env, lp) > 0) return 0;
  MipObject *mip = lp->mip ? lp->mip->mip_object : nullptr;
  if (!mip) return 0;
  MipRowView rv;
  if (!mip_row_view_get(mip, &rv)) return 0;
  const ProblemData *d = lp->data;
  LinkView v;
  v.n = std::min(d->ncols, rv.columns);
  v.m = std::min(d->nrows, rv.rows);
  if (v.n < 0) return VRNERR_NO_MEMORY;
  v.types = static_cast<const char *>(mip->column_types.current);
  if (!v.types) v.types = d->ctype;
  v.obj = d->obj;
  v.objsen = d->objsen;
  v.lower = mip->lower_bounds;
  v.upper = mip->upper_bounds;
  v.sense = d->sense;
  v.rhs = d->rhs;
  v.colbeg = d->matbeg;
  v.colcnt = d->matcnt;
  v.colind = d->matind;
  v.colval = d->matval;
  v.rowbeg = rv.row_begin;
  v.rowend = rv.structural_end;
  v.rowind = rv.column;
  v.rowval = rv.value;
  if (!v.types || !v.lower || !v.upper || !v.colbeg || !v.colcnt || v.n == 0 || v.m == 0) return 0;
  if (d->rowscale_applied || d->colscale_applied) return 0;
  const int n = v.n;
  XorListNode **xor_lists = static_cast<XorListNode **>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(void *)));
  XorListNode **xnor_lists = static_cast<XorListNode **>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(void *)));
  int64_t *stamp = static_cast<int64_t *>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(int64_t)));
  XorRelation **remembered = static_cast<XorRelation **>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(void *)));
  auto release = [&]() {
    par_free_relation_lists(env, &xor_lists, n);
    par_free_relation_lists(env, &xnor_lists, n);
    mem_free(env->allocator, &stamp);
    mem_free(env->allocator, &remembered);
  };
  if (!xor_lists || !xnor_lists || !stamp || !remembered) {
    release();
    return VRNERR_NO_MEMORY;
  }
  uint64_t units = 0;
  int xnor_count = 0, candidates = 0, st = 0;
  for (int y = 0; y < n && st == 0; ++y) {
    int x1, x2, r1, r2, kind;
    if (!find_link(v, y, &x1, &x2, &r1, &r2, &kind, &units)) continue;
    ++candidates;
    st = par_add_relation(env, y, x1, x2, r1, r2, kind, kind ? xnor_lists : xor_lists);
    xnor_count += kind;
  }
  units += 2 * static_cast<uint64_t>(candidates) + 3 * static_cast<uint64_t>(n);
  if (st || xnor_count == 0) {
    clk_charge(env_counter(env), units);
    release();
    return st;
  }
  const int64_t cut_limit = (2 * static_cast<int64_t>(v.m)) / 3;
  const int64_t exam_limit = 3 * static_cast<int64_t>(v.m);
  int64_t made = 0, examined = 0, next_stamp = 1;
  bool done = cut_limit <= 0 || exam_limit <= 0;
  auto emit = [&](const XorRelation *a, const XorRelation *b, const XorRelation *c) {
    int32_t ind[3] = {a->aux, b->aux, c->aux};
    double val[3] = {-1.0, -1.0, -1.0};
    const int s = cut_add_to_cutset(env, set, type, 1, 3, 'L', -1.0, 1e75, ind, val, nullptr, nullptr, nullptr);
    if (s) return s;
    if (++made >= cut_limit) done = true;
    return 0;
  };
  for (int h = 0; h < n && !done && st == 0; ++h) {
    units += 1;
    for (XorListNode *kn = xnor_lists[h]; kn && !done && st == 0; kn = kn->next) {
      const XorRelation *K = kn->owner;
      units += 3;
      const int i = other_partner(K, h);
      if (i <= h) continue;
      // One XNOR link (K) and two XOR links.
      const int64_t odd = 2 * next_stamp + 1;
      ++next_stamp;
      for (XorListNode *p = xor_lists[h]; p; p = p->next) {
        const int c = other_partner(p->owner, h);
        stamp[c] = odd;
        remembered[c] = p->owner;
        units += 3;
      }
      for (XorListNode *p = xor_lists[i]; p && !done && st == 0; p = p->next) {
        const int c = other_partner(p->owner, i);
        units += 2;
        if (stamp[c] == odd) st = emit(remembered[c], K, p->owner);
        if (++examined >= exam_limit) done = true;
      }
      if (done || st) break;
      // Three XNOR links.
      const int64_t even = 2 * next_stamp;
      ++next_stamp;
      for (XorListNode *p = xnor_lists[h]; p; p = p->next) {
        const int c = other_partner(p->owner, h);
        stamp[c] = even;
        remembered[c] = p->owner;
        units += 3;
      }
      for (XorListNode *p = xnor_lists[i]; p && !done && st == 0; p = p->next) {
        const int c = other_partner(p->owner, i);
        units += 2;
        if (c > i && stamp[c] == even) st = emit(remembered[c], K, p->owner);
        if (++examined >= exam_limit) done = true;
      }
    }
  }
  clk_charge(env_counter(env), units);
  release();
  return st;
}

// ---------------------------------------------------------------------------
// Parity links in the MIP presolve

namespace {

// The presolve record, the link lists and the counts of one reduction.
struct XorPresolve {
  Environment *env;
  PresolveRecord *rec;
  XorListNode **lists[2];   // [kind] per column
  int count[2];             // live relations of each kind
  uint64_t units = 0;
};

double cost_of(const XorPresolve &P, int j) { return P.rec->obj[j]; }

int fix_column(XorPresolve &P, int j, double value) {
  return pre_tighten_column_bounds(P.env, P.rec, j, -1, 0, nullptr, value, value);
}

// Column j, in no active row any more, becomes constant + coefficient * k.
int substitute_column(XorPresolve &P, int j, int k, double coefficient, double constant) {
  PresolveRecord *rec = P.rec;
  const int st = pre_push_column_definition(P.env, rec, j, 1, constant, &k, &coefficient);
  if (st) return st;
  rec->obj[k] += coefficient * rec->obj[j];
  rec->offset += constant * rec->obj[j];
  rec->obj[j] = 0.0;
  rec->maps.col_map[j] = -4;
  rec->col_active[j] = -1;
  ++rec->cols_removed;
  ++rec->substitutions;
  ++rec->major_counts[2];
  pre_queue_neighbours(rec, k, 1, 0);
  return 0;
}

void remove_rows(XorPresolve &P, const XorRelation *r) {
  pre_remove_row(P.rec, r->row1);
  pre_remove_row(P.rec, r->row2);
}

void drop(XorPresolve &P, XorRelation *r) {
  const int kind = r->kind;
  par_free_relation(P.env, r, P.lists[kind]);
  --P.count[kind];
}

XorRelation *first_of(XorListNode *head) { return head ? head->owner : nullptr; }
XorRelation *second_of(XorListNode *head) { return head && head->next ? head->next->owner : nullptr; }

// Two links at one partner over different other partners: the auxiliary of
// the dearer link goes to 0 (the second one's on equal costs) and its
// relation is dropped; its rows stay and tie the partner to the other one.
int settle_dearer(XorPresolve &P, XorRelation *first, XorRelation *second) {
  XorRelation *dear = cost_of(P, first->aux) > cost_of(P, second->aux) ? first : second;
  const int st = fix_column(P, dear->aux, 0.0);
  drop(P, dear);
  ++P.rec->major_counts[2];
  return st;
}

// Column x lies only in the two rows of link r: the auxiliary is 0 at an
// optimum and x follows the other partner (or its complement).
int settle_single(XorPresolve &P, int x, XorRelation *r) {
  const int a = other_partner(r, x), y = r->aux;
  if (int st = fix_column(P, y, 0.0)) return st;
  remove_rows(P, r);
  const int st = r->kind == 0 ? substitute_column(P, x, a, 1.0, 0.0) : substitute_column(P, x, a, -1.0, 1.0);
  drop(P, r);
  return st;
}

// Two links of one kind at x: over the same other partner the second
// auxiliary duplicates the first; over different ones the dearer auxiliary
// goes to 0 (its rows then tie x to its partner).
int settle_same_kind(XorPresolve &P, int x, XorRelation *r1, XorRelation *r2) {
  if (other_partner(r1, x) == other_partner(r2, x)) {
    remove_rows(P, r2);
    const int st = substitute_column(P, r2->aux, r1->aux, 1.0, 0.0);
    drop(P, r2);
    return st;
  }
  return settle_dearer(P, r1, r2);
}

// One link of each kind at x: over the same other partner a exactly one
// auxiliary is 1, and x picks the cheaper; over different partners the
// dearer auxiliary goes to 0.
int settle_mixed(XorPresolve &P, int x, XorRelation *rx, XorRelation *rn) {
  const int a = other_partner(rx, x);
  if (a == other_partner(rn, x)) {
    const bool xor_dearer = cost_of(P, rx->aux) > cost_of(P, rn->aux);
    int st = fix_column(P, xor_dearer ? rx->aux : rn->aux, 0.0);
    if (!st) st = fix_column(P, xor_dearer ? rn->aux : rx->aux, 1.0);
    if (st) return st;
    remove_rows(P, rx);
    remove_rows(P, rn);
    st = xor_dearer ? substitute_column(P, x, a, 1.0, 0.0) : substitute_column(P, x, a, -1.0, 1.0);
    drop(P, rx);
    drop(P, rn);
    return st;
  }
  return settle_dearer(P, rx, rn);
}

// Links of one kind at x over the same other partner: every later one
// merges into the first (objectives summed, its auxiliary substituted).
int merge_duplicates(XorPresolve &P, int x, int kind, int64_t stamp_value, int64_t *stamp,
                     XorRelation **remembered) {
  XorListNode *node = P.lists[kind][x];
  while (node) {
    XorListNode *next = node->next;
    XorRelation *r = node->owner;
    const int a = other_partner(r, x);
    P.units += 3;
    if (stamp[a] == stamp_value) {
      XorRelation *keep = remembered[a];
      remove_rows(P, r);
      if (int st = substitute_column(P, r->aux, keep->aux, 1.0, 0.0)) return st;
      drop(P, r);
    } else {
      stamp[a] = stamp_value;
      remembered[a] = r;
    }
    node = next;
  }
  return 0;
}

int settle_column(XorPresolve &P, int x, int position, int64_t *stamp, XorRelation **remembered) {
  const int c = P.rec->col_active[x];
  XorListNode *const xs = P.lists[0][x], *const ns = P.lists[1][x];
  if (c == 2) {
    XorRelation *r = xs ? first_of(xs) : first_of(ns);
    return r ? settle_single(P, x, r) : 0;
  }
  if (c == 4) {
    if (second_of(xs)) return settle_same_kind(P, x, first_of(xs), second_of(xs));
    if (second_of(ns)) return settle_same_kind(P, x, first_of(ns), second_of(ns));
    if (xs && ns) return settle_mixed(P, x, first_of(xs), first_of(ns));
    return 0;
  }
  if (c > 4) {
    if (int st = merge_duplicates(P, x, 0, position + 1, stamp, remembered)) return st;
    return merge_duplicates(P, x, 1, -(position + 1), stamp, remembered);
  }
  return 0;
}

}  // namespace

int par_presolve_xor(Environment *env, vrnlp *lp) {
  PresolveRecord *rec = lp ? lp->presolve : nullptr;
  if (!rec || !rec->col_type || !rec->row_active || !rec->col_active) return 0;
  const int n = rec->orig_cols, m = rec->orig_rows;
  if (n < 0 || m < 0) return VRNERR_NO_MEMORY;
  if (n == 0 || m == 0) return 0;
  // The rows in the form of the link test: sense and right-hand side of a
  // one-sided row; a ranged row is 'R' and never part of a link.
  char *sense = mem_alloc_n<char>(env, m);
  double *rhs = mem_alloc_n<double>(env, m);
  int64_t *colend = mem_alloc_n<int64_t>(env, n);
  int32_t *colcnt = mem_alloc_n<int32_t>(env, n);
  char *guard = mem_alloc_n<char>(env, n);
  XorPresolve P{env, rec, {nullptr, nullptr}, {0, 0}};
  P.lists[0] = static_cast<XorListNode **>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(void *)));
  P.lists[1] = static_cast<XorListNode **>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(void *)));
  int64_t *stamp = static_cast<int64_t *>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(int64_t)));
  XorRelation **remembered =
      static_cast<XorRelation **>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(void *)));
  int32_t *order = mem_alloc_n<int32_t>(env, n);
  int32_t *key = mem_alloc_n<int32_t>(env, n);
  auto release = [&]() {
    par_free_relation_lists(env, &P.lists[0], n);
    par_free_relation_lists(env, &P.lists[1], n);
    mem_free(env->allocator, &sense);
    mem_free(env->allocator, &rhs);
    mem_free(env->allocator, &colend);
    mem_free(env->allocator, &colcnt);
    mem_free(env->allocator, &guard);
    mem_free(env->allocator, &stamp);
    mem_free(env->allocator, &remembered);
    mem_free(env->allocator, &order);
    mem_free(env->allocator, &key);
  };
  if (!sense || !rhs || !colend || !colcnt || !guard || !P.lists[0] || !P.lists[1] || !stamp || !remembered || !order ||
      !key) {
    release();
    return VRNERR_NO_MEMORY;
  }
  for (int i = 0; i < m; ++i) {
    const double lo = rec->row_lo[i], hi = rec->row_hi[i];
    const bool lo_inf = lo <= -1e20, hi_inf = hi >= 1e20;
    if (lo == hi) sense[i] = 'E', rhs[i] = hi;
    else if (hi_inf && !lo_inf) sense[i] = 'G', rhs[i] = lo;
    else if (lo_inf && !hi_inf) sense[i] = 'L', rhs[i] = hi;
    else sense[i] = 'R', rhs[i] = 0.0;
  }
  // The columns the user protected (and SOS members) stay in place.
  for (int j = 0; j < n; ++j) {
    colend[j] = rec->col_beg[j + 1];
    colcnt[j] = rec->col_active[j];
    guard[j] = pre_column_user_protected(rec, j) ? 1 : 0;
  }
  P.units += 2 * static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(n);
  // The objective is held as a minimisation: cost = objective.
  LinkView v;
  v.n = n;
  v.m = m;
  v.types = rec->col_type;
  v.obj = rec->obj;
  v.objsen = 1.0;
  v.lower = rec->lb;
  v.upper = rec->ub;
  v.sense = sense;
  v.rhs = rhs;
  v.colbeg = rec->col_beg;
  v.colcnt = colcnt;
  v.colind = rec->col_ind;
  v.colval = rec->col_val;
  v.rowbeg = rec->row_beg;
  v.rowend = rec->row_beg + 1;
  v.rowind = rec->row_ind;
  v.rowval = rec->row_val;
  v.colend = colend;
  v.row_active = rec->row_active;
  v.col_active = rec->col_active;
  v.row_int = rec->row_int_count;
  v.protect = guard;
  int st = 0;
  int patterns = 0;
  for (int y = 0; y < n && !st; ++y) {
    int x1, x2, r1, r2, kind;
    if (rec->col_active[y] != 2) continue;
    if (!find_link(v, y, &x1, &x2, &r1, &r2, &kind, &P.units)) continue;
    ++patterns;
    st = par_add_relation(env, y, x1, x2, r1, r2, kind, P.lists[kind]);
    if (!st) ++P.count[kind];
  }
  P.units += 2 * static_cast<uint64_t>(patterns);
  if (st || P.count[0] + P.count[1] == 0) {
    clk_charge(env_counter(env), P.units);
    release();
    return st;
  }
  // Passes over the partners by their active count (ties by index).
  int total = 0;
  for (int j = 0; j < n; ++j) {
    const bool listed = P.lists[0][j] || P.lists[1][j];
    key[j] = rec->col_active[j] >= 2 && rec->obj[j] == 0.0 && rec->col_type[j] == 'B' && listed ? rec->col_active[j]
                                                                                                 : -1;
    if (key[j] >= 2) order[total++] = j;
  }
  P.units += 7 * static_cast<uint64_t>(n);
  auto by_key = [&](int a, int b) { return key[a] != key[b] ? key[a] < key[b] : a < b; };
  std::sort(order, order + total, by_key);
  int limit = n;
  for (int pass = 0; total > 0 && !st; ++pass) {
    const int before = P.count[0] + P.count[1];
    int walked = 0;
    for (int p = 0; p < total && !st && key[order[p]] <= limit; ++p, ++walked)
      st = settle_column(P, order[p], p, stamp, remembered);
    P.units += 5 * static_cast<uint64_t>(walked);
    if (st || P.count[0] + P.count[1] == before || P.count[0] + P.count[1] == 0) break;
    // The keys follow the active counts; the columns below 2 leave.
    bool changed = false;
    int kept = 0;
    for (int p = 0; p < total; ++p) {
      const int j = order[p];
      const int c = rec->col_active[j];
      changed = changed || c != key[j];
      key[j] = c;
      if (c >= 2) order[kept++] = j;
    }
    P.units += 3 * static_cast<uint64_t>(total);
    if (!changed) break;
    total = kept;
    std::sort(order, order + total, by_key);
    limit = 4;
    ++P.units;
  }
  clk_charge(env_counter(env), P.units);
  release();
  return st;
}

// ---------------------------------------------------------------------------
// Parity rows

namespace {

ParityRows *new_rows(Environment *env, int count, int row_total) {
  auto r16 = [](size_t s) { return (s + 15) & ~size_t{15}; };
  const size_t head = r16(sizeof(ParityRows));
  const size_t a = r16(sizeof(int32_t) * static_cast<size_t>(std::max(count, 1)));
  const size_t b = r16(sizeof(int32_t) * static_cast<size_t>(std::max(row_total, 1)));
  char *block = static_cast<char *>(mem_alloc(env->allocator, head + a + b));
  if (!block) return nullptr;
  ParityRows *p = reinterpret_cast<ParityRows *>(block);
  p->rows = reinterpret_cast<int32_t *>(block + head);
  p->row_slot = reinterpret_cast<int32_t *>(block + head + a);
  p->count = count;
  p->row_total = row_total;
  p->col_total = 0;
  return p;
}

inline bool near(double a, double b) { return std::fabs(a - b) <= 1e-10; }

}  // namespace

int par_free_rows(Environment *env, ParityRows **rows_p) {
  if (rows_p && *rows_p) mem_free(env->allocator, rows_p);
  return 0;
}

int par_copy_rows(Environment *env, ParityRows **out, const ParityRows *src) {
  *out = nullptr;
  if (!src) return 0;
  ParityRows *p = new_rows(env, src->count, src->row_total);
  if (!p) return VRNERR_NO_MEMORY;
  p->col_total = src->col_total;
  std::copy(src->rows, src->rows + src->count, p->rows);
  std::copy(src->row_slot, src->row_slot + src->row_total, p->row_slot);
  clk_charge(env_counter(env), static_cast<uint64_t>(src->count + src->row_total));
  *out = p;
  return 0;
}

int par_detect_rows(Environment *env, vrnlp *lp, MipObject *mip) {
  mip_set_parity_data(env, mip, nullptr);
  MipRowView v;
  if (!mip_row_view_get(mip, &v)) return 0;
  const ProblemData *d = lp->data;
  const int n = std::min(v.columns, d->ncols), m = std::min(v.rows, d->nrows);
  const char *types = static_cast<const char *>(mip->column_types.current);
  if (!types) types = d->ctype;
  if (!types || n <= 0) return 0;
  int binaries = 0;
  for (int j = 0; j < n; ++j) binaries += types[j] == 'B';
  if (binaries < 2 || binaries == n) return 0;
  int32_t *found = mem_alloc_n<int32_t>(env, std::max(m, 1));
  if (!found) return VRNERR_NO_MEMORY;
  int count = 0;
  uint64_t units = 0;
  for (int i = 0; i < m; ++i) {
    units += 13;
    if (d->sense[i] != 'E') continue;
    const int64_t b = v.row_begin[i], e = v.structural_end[i];
    if (e - b < 2) continue;
    const double rhs = d->rhs[i];
    if (std::fabs(rhs - std::floor(rhs + 0.5)) > 1e-10) continue;
    int twos = 0, integers = 0;
    bool ok = true;
    for (int64_t k = b; k < e && ok; ++k) {
      const int j = v.column[k];
      const double a = v.value[k];
      ++units;
      const char t = j < n ? types[j] : 'C';
      if (t != 'B' && t != 'I') {
        ok = false;
      } else if (near(a, -2.0)) {
        ++twos;
        if (t == 'I') ++integers;
      } else if (t == 'B' && near(a, 1.0)) {
        // a parity member
      } else {
        ok = false;
      }
    }
    // Exactly one -2 column (binary or integer), every other one a binary
    // with coefficient 1, at least one of those.
    if (ok && twos == 1 && e - b >= 2) found[count++] = i;
  }
  int st = 0;
  ParityRows *p = new_rows(env, count, count ? m : 0);
  if (!p) {
    st = VRNERR_NO_MEMORY;
  } else {
    p->col_total = d->ncols;
    std::copy(found, found + count, p->rows);
    if (count) {
      std::fill(p->row_slot, p->row_slot + m, -1);
      for (int k = 0; k < count; ++k) p->row_slot[found[k]] = k;
      units += static_cast<uint64_t>(m / 2 + 3 * count);
    }
    mip_set_parity_data(env, mip, p);
  }
  mem_free(env->allocator, &found);
  clk_charge(env_counter(env), units);
  return st;
}

int par_build_system(Environment *env, const ParityRows *pr, vrnlp *lp, MipObject *mip, const double *lower,
                     const double *upper, Gf2Matrix **matrix, int32_t **column_map, int *free_columns,
                     uint8_t **parity) {
  *matrix = nullptr;
  *column_map = nullptr;
  *free_columns = 0;
  *parity = nullptr;
  MipRowView v;
  if (!pr || pr->count == 0 || !mip_row_view_get(mip, &v)) return 0;
  const int n = std::min(v.columns, lp->data->ncols);
  int32_t *map = mem_alloc_n<int32_t>(env, std::max(n, 1));
  uint8_t *par = static_cast<uint8_t *>(mem_calloc(env->allocator, static_cast<size_t>(pr->count), 1));
  int32_t *cols = mem_alloc_n<int32_t>(env, std::max(n, 1));
  if (!map || !par || !cols) {
    mem_free(env->allocator, &map);
    mem_free(env->allocator, &par);
    mem_free(env->allocator, &cols);
    return VRNERR_NO_MEMORY;
  }
  std::fill(map, map + n, -1);
  uint64_t units = static_cast<uint64_t>(pr->row_total / 2 + pr->col_total);
  int k = 0;
  int64_t N = 0;
  for (int r = 0; r < pr->count; ++r) {
    const int i = pr->rows[r];
    units += 7;
    par[r] = static_cast<uint8_t>(static_cast<int64_t>(std::fabs(lp->data->rhs[i]) + 0.5) % 2);
    for (int64_t e = v.row_begin[i]; e < v.structural_end[i]; ++e) {
      const int j = v.column[e];
      units += 8;
      if (near(v.value[e], -2.0) || j >= n) continue;
      if (upper[j] - lower[j] > 1e-10) {
        if (map[j] < 0) map[j] = k++;
        ++N;
      } else if (lower[j] > 0.5) {
        par[r] ^= 1;
      }
    }
  }
  int st = 0;
  Gf2Matrix *A = nullptr;
  if (k > 0) {
    st = gf2_create_matrix(env, pr->count, k, 2 * N + 2, &A);
    Gf2Builder bld{};
    if (!st) st = gf2_builder_begin(env, &bld, A);
    for (int r = 0; r < pr->count && st == 0; ++r) {
      const int i = pr->rows[r];
      int c = 0;
      for (int64_t e = v.row_begin[i]; e < v.structural_end[i]; ++e) {
        const int j = v.column[e];
        units += 9;
        if (near(v.value[e], -2.0) || j >= n) continue;
        if (upper[j] - lower[j] > 1e-10) cols[c++] = map[j];
      }
      st = gf2_builder_add_row(env, &bld, c, cols);
    }
    if (A) {
      const int s2 = gf2_builder_end(env, &bld);
      if (!st) st = s2;
    }
  }
  clk_charge(env_counter(env), units);
  mem_free(env->allocator, &cols);
  if (st || k == 0) {
    gf2_free_matrix(env, &A);
    mem_free(env->allocator, &map);
    mem_free(env->allocator, &par);
    return st;
  }
  *matrix = A;
  *column_map = map;
  *free_columns = k;
  *parity = par;
  return 0;
}

int par_fix_by_parity_bounds(Environment *env, vrnlp *lp, MipObject *mip, double *lower, double *upper,
                             int *infeasible) {
  *infeasible = 0;
  const ParityRows *pr = static_cast<const ParityRows *>(mip->parity_data.current);
  if (!pr || pr->count == 0) return 0;
  Gf2Matrix *A = nullptr;
  int32_t *map = nullptr;
  uint8_t *par = nullptr;
  int k = 0;
  int st = par_build_system(env, pr, lp, mip, lower, upper, &A, &map, &k, &par);
  if (st || k == 0) return st;
  uint8_t *sol = static_cast<uint8_t *>(mem_calloc(env->allocator, static_cast<size_t>(k), 1));
  if (!sol) st = VRNERR_NO_MEMORY;
  int bad = 0, unique = 0;
  if (!st) st = gf2_solve(env, A, par, sol, &bad, &unique);
  if (!st && bad) *infeasible = 1;
  if (!st && !bad && unique) {
    // The column map covers the columns of the row view and of the problem.
    MipRowView v;
    const int n = mip_row_view_get(mip, &v) ? std::min({lp->data->ncols, pr->col_total, v.columns}) : 0;
    // Check all first, so that an infeasible answer changes no bound.
    for (int j = 0; j < n && !*infeasible; ++j) {
      if (map[j] < 0) continue;
      const double val = sol[map[j]];
      if (val > upper[j] + 0.5 || val < lower[j] - 0.5) *infeasible = 1;
    }
    for (int j = 0; j < n && !*infeasible; ++j) {
      if (map[j] < 0) continue;
      lower[j] = upper[j] = sol[map[j]];
    }
    clk_charge(env_counter(env), 4 * static_cast<uint64_t>(n));
  }
  mem_free(env->allocator, &sol);
  mem_free(env->allocator, &map);
  mem_free(env->allocator, &par);
  gf2_free_matrix(env, &A);
  return st;
}

int par_fix_by_parity(Environment *env, vrnlp *lp, MipObject *mip) {
  if (!mip->lower_bounds || !mip->upper_bounds) return 0;
  int infeasible = 0;
  const int st = par_fix_by_parity_bounds(env, lp, mip, mip->lower_bounds, mip->upper_bounds, &infeasible);
  if (st) return st;
  if (infeasible) return mip_incumbent_exists(mip->incumbent, nullptr) ? 101 : 103;
  return 0;
}
