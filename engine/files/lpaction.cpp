// lpaction: the grammar actions of the LP reader on the generated parser, its
// parse values and the memory layer its scanner and parser allocate through.
//
// Each action receives one recognised construct and moves it into the reader's
// tables: a column is found or added by name in the variable table (columns
// are numbered in the order their names first appear anywhere in the file);
// the scratch lists collect the terms, quadratic terms and breakpoints of one
// construct and are emptied when it is stored.  An action returns 0 or a
// status; the parser stores a nonzero one and stops.  The tables and the
// pending label come from the environment's allocator, parse values from the
// pool.
#include <cstring>

#include "files/lpinfo.h"
#include "files/lpparse_impl.h"
#include "files/pwlbuild.h"
#include "files/rowaccum.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// ---------------------------------------------------------------------------
// Parser memory: every call goes through the operation slots of the pool.

void *lp_mem_alloc(Allocator *pool, size_t bytes) { return pool->alloc(pool->self, bytes ? bytes : 1); }

// Zero is raised to 1, as in lp_mem_alloc: a reallocation to no bytes may free the block, and the
// caller could not tell that from running out of memory.
void *lp_mem_realloc(Allocator *pool, void *block, size_t bytes) {
  return pool->realloc(pool->self, block, bytes ? bytes : 1);
}

void lp_mem_free(Allocator *pool, void *block) {
  if (block) pool->free(pool->self, block);
}

char *lp_mem_strdup(Allocator *pool, const char *text) { return lp_mem_strndup(pool, text, std::strlen(text)); }

// The source need not be terminated, so a name can be cut straight out of a longer text; the extra
// byte holds the terminator added here.
char *lp_mem_strndup(Allocator *pool, const char *bytes, size_t n) {
  char *p = static_cast<char *>(lp_mem_alloc(pool, n + 1));
  if (p) {
    std::memcpy(p, bytes, n);
    p[n] = '\0';
  }
  return p;
}

// ---------------------------------------------------------------------------
// Parse values

LpTermNode *lpf_new_term(LpParseState *ps, double coef, const char *name, size_t n) {
  char *text = lp_mem_strndup(ps->pool, name, n);
  return text ? lpf_new_term_on(ps, coef, text) : nullptr;
}

// Takes over text whatever happens: on success it becomes the node's name, on failure it is freed,
// so the caller must not release it afterwards. A null text gives a null node, which lets a failed
// copy pass straight through.
LpTermNode *lpf_new_term_on(LpParseState *ps, double coef, char *text) {
  if (!text) return nullptr;
  auto *t = static_cast<LpTermNode *>(lp_mem_alloc(ps->pool, sizeof(LpTermNode)));
  if (!t) {
    lp_mem_free(ps->pool, text);
    return nullptr;
  }
  t->coef = coef;
  t->name = text;
  t->length = static_cast<int32_t>(std::strlen(text));
  return t;
}

void lpf_free_term(LpParseState *ps, LpTermNode *node) {
  if (!node) return;
  lp_mem_free(ps->pool, node->name);
  lp_mem_free(ps->pool, node);
}

// Takes over both terms, and frees them when no node can be made. A null second term stands for a
// square: both pointers then refer to the one node, and code that frees or compares terms relies
// on that.
LpQuadTermNode *lpf_new_quad_term(LpParseState *ps, LpTermNode *first, LpTermNode *second) {
  auto *q = first ? static_cast<LpQuadTermNode *>(lp_mem_alloc(ps->pool, sizeof(LpQuadTermNode))) : nullptr;
  if (!q) {
    // When the caller passes the same node twice, the comparison keeps it from being freed twice.
    if (second != first) lpf_free_term(ps, second);
    lpf_free_term(ps, first);
    return nullptr;
  }
  q->first = first;
  q->second = second ? second : first;
  return q;
}

void lpf_free_quad_term(LpParseState *ps, LpQuadTermNode *node) {
  if (!node) return;
  // A square holds one term under two pointers, so it must be released once.
  if (node->second != node->first) lpf_free_term(ps, node->second);
  lpf_free_term(ps, node->first);
  lp_mem_free(ps->pool, node);
}

// The name is copied from the n bytes given, so the caller keeps its own text. The complement flag
// stays separate from the kind until lpa_set_indicator folds it into a sign.
LpIndicatorNode *lpf_new_indicator_node(LpParseState *ps, const char *name, size_t n, int complemented, int kind) {
  char *text = lp_mem_strndup(ps->pool, name, n);
  if (!text) return nullptr;
  auto *h = static_cast<LpIndicatorNode *>(lp_mem_alloc(ps->pool, sizeof(LpIndicatorNode)));
  if (!h) {
    lp_mem_free(ps->pool, text);
    return nullptr;
  }
  h->name = text;
  h->length = static_cast<int32_t>(n);
  h->complemented = complemented;
  h->kind = kind;
  return h;
}

void lpf_free_indicator_node(LpParseState *ps, LpIndicatorNode *node) {
  if (!node) return;
  lp_mem_free(ps->pool, node->name);
  lp_mem_free(ps->pool, node);
}

LpRhsNode *lpf_new_rhs(LpParseState *ps, int sense, double rhs) {
  auto *r = static_cast<LpRhsNode *>(lp_mem_alloc(ps->pool, sizeof(LpRhsNode)));
  if (r) {
    r->sense = sense;
    r->rhs = rhs;
  }
  return r;
}

void lpf_free_rhs(LpParseState *ps, LpRhsNode *node) { lp_mem_free(ps->pool, node); }

// The value arrives untyped, so kind must match what it really is: terms, quadratic terms and
// indicator heads own further blocks that a plain free would leak. Kinds not listed are left
// alone.
void lpf_destroy_value(LpParseState *ps, int kind, void *value) {
  if (!value) return;
  switch (kind) {
    case LPV_TEXT: lp_mem_free(ps->pool, value); break;
    case LPV_TERM: lpf_free_term(ps, static_cast<LpTermNode *>(value)); break;
    case LPV_QUAD: lpf_free_quad_term(ps, static_cast<LpQuadTermNode *>(value)); break;
    case LPV_INDICATOR: lpf_free_indicator_node(ps, static_cast<LpIndicatorNode *>(value)); break;
    case LPV_RHS: lpf_free_rhs(ps, static_cast<LpRhsNode *>(value)); break;
    default: break;
  }
}

double lpf_apply_sign(int sign, double value) { return sign == '-' ? -value : value; }

LpTermNode *lpf_negate_term(int sign, LpTermNode *node) {
  if (node && sign == '-') node->coef = -node->coef;
  return node;
}

// Only the first term's coefficient carries the value of the product, and lpa_add_quadratic_term
// reads only that one. For a square, flipping both terms would change the same number twice and
// restore the old sign.
LpQuadTermNode *lpf_negate_quad_term(int sign, LpQuadTermNode *node) {
  if (node && sign == '-') node->first->coef = -node->first->coef;
  return node;
}

// ---------------------------------------------------------------------------
// Grammar actions

namespace {

Allocator *alloc_of(const LpParseState *ps) { return ps->env->allocator; }

// The index of the column named text, added when new; -1 with *status set.
int find_var(LpParseState *ps, const char *text, int *status) {
  // A new name gets a number here but no slot in the bound, type and objective arrays, so callers
  // that index those arrays must call grow_vars first.
  int st = 0;
  int j = util_find_or_add_name(alloc_of(ps), ps->vars->names, text, &st);
  if (j < 0) *status = st ? st : VRNERR_NO_MEMORY;
  return j;
}

// Grows the variable table until its capacity exceeds the number of names.
int grow_vars(LpParseState *ps) {
  // Many names may have been added since the last growth, hence the loop. The comparison keeps a
  // spare slot: a capacity of 100 with 100 names still grows.
  int st = 0;
  while (!st && ps->vars->capacity <= util_count_names(ps->vars->names)) lpf_grow_var_info(ps->env, ps->vars, &st);
  return st;
}

// The index of the column named text, the variable table grown to hold it.
int var_with_room(LpParseState *ps, const char *text, int *status) {
  int j = find_var(ps, text, status);
  // If the growth fails the name stays in the table, but the caller gets -1 and so does not index
  // the arrays.
  if (j >= 0 && (*status = grow_vars(ps)) != 0) return -1;
  return j;
}

void release_pending(LpParseState *ps) { mem_free(alloc_of(ps), &ps->pending_name); }

// The accumulator of the current row section.
RowAccumulator *section_rows(LpParseState *ps) {
  // The accumulators for sections 1 and 2 are reached through pointers held elsewhere, so they
  // must exist by the time the first row of their section ends.
  switch (ps->section) {
    case 1: return *ps->lazy_out;
    case 2: return *ps->usercuts_out;
    default: return ps->rows;
  }
}

// Steps of a row appended to an accumulator: the pending name, the entries of
// the term list, room for the row (when grow_rows), its sense and right-hand
// side (when given) and its end.  The pending name is released in any case.
int append_row(LpParseState *ps, RowAccumulator *acc, bool grow_rows, const LpRhsNode *rhs) {
  Environment *env = ps->env;
  const char *name = ps->pending_name;
  // The name goes in first and is not withdrawn when a later step fails, so after a nonzero return
  // the names can be one ahead of nrows. That does no harm as long as reading stops there.
  int st = util_add_names(alloc_of(ps), acc->names, 1, &name);
  const LinInfo *t = ps->terms;
  // The test leaves at least one entry free: 90 stored entries plus 10 new ones make a capacity of
  // 100 grow.
  while (!st && acc->nnz + t->count >= acc->nzcap) {
    // The grower also reports the arrays through these two pointers; the copy below reads them
    // from the accumulator again, because growing may have moved them.
    int32_t *ip = nullptr;
    double *vp = nullptr;
    lpf_grow_accumulator_nonzeros(env, acc, &ip, &vp, &st);
  }
  if (!st) {
    if (t->count > 0) {
      std::memcpy(acc->indices + acc->nnz, t->ind, static_cast<size_t>(t->count) * sizeof(int32_t));
      std::memcpy(acc->values + acc->nnz, t->val, static_cast<size_t>(t->count) * sizeof(double));
    }
    acc->nnz += t->count;
    if (grow_rows && acc->nrows == acc->rowcap) lpf_grow_accumulator_rows(env, acc, &st);
  }
  if (!st) {
    // SOS rows come without a right-hand side and leave their sense and rhs slots unset, so
    // nothing should read those for a set.
    if (rhs) {
      acc->sense[acc->nrows] = static_cast<char>(rhs->sense);
      acc->rhs[acc->nrows] = rhs->rhs;
    }
    // The end of this row is the start of the next: after rows of 3 and 2 entries, starts[1] is 3
    // and starts[2] is 5. This slot has to be written before nrows advances.
    acc->starts[acc->nrows + 1] = acc->nnz;
    lpf_reset_lin_info(ps->terms);
    ++acc->nrows;
  }
  // Without this release the label of a failed or finished row would pass to the next unnamed one.
  release_pending(ps);
  return st;
}

}  // namespace

int lpa_set_objective_sense(LpParseState *ps, int sense) {
  *ps->objsense_out = sense;
  return 0;
}

int lpa_add_linear_term(LpParseState *ps, const LpTermNode *term) {
  // The node constructors return null when memory runs out, so a null value here is reported as
  // that failure. The other actions that take a node do the same.
  if (!term) return VRNERR_NO_MEMORY;
  int st = 0;
  int j = find_var(ps, term->name, &st);
  if (j < 0) return st;
  LinInfo *t = ps->terms;
  if (t->count == t->capacity) {
    lpf_grow_lin_info(ps->env, t, &st);
    if (st) return st;
  }
  t->ind[t->count] = j;
  // Repeated names are not merged here: "x + x" leaves two entries with the same column index.
  t->val[t->count] = term->coef;
  ++t->count;
  return 0;
}

int lpa_add_quadratic_term(LpParseState *ps, const LpQuadTermNode *term) {
  if (!term) return VRNERR_NO_MEMORY;
  int st = 0;
  int i = find_var(ps, term->first->name, &st);
  if (i < 0) return st;
  int j = i;
  // A square reuses the index already found; two separate nodes with the same name also end up on
  // one column, through the lookup.
  if (term->second != term->first && (j = find_var(ps, term->second->name, &st)) < 0) return st;
  QuadInfo *q = ps->quads;
  if (q->count == q->capacity) {
    lpf_grow_quad_info(ps->env, q, &st);
    if (st) return st;
  }
  q->ind1[q->count] = i;
  q->ind2[q->count] = j;
  q->val[q->count] = term->first->coef;
  ++q->count;
  return 0;
}

int lpa_set_objective_constant(LpParseState *ps, double value) {
  *ps->objconst_out = value;
  return 0;
}

// The label is copied, so the caller keeps its own. A null label just clears the pending one,
// which makes the next construct unnamed.
int lpa_set_row_name(LpParseState *ps, const char *label) {
  release_pending(ps);
  if (!label) return 0;
  ps->pending_name = util_copy_text(alloc_of(ps), label);
  return ps->pending_name ? 0 : VRNERR_NO_MEMORY;
}

// Section 0 stands for the plain constraints, 1 for the lazy ones and 2 for the user cuts, as
// section_rows reads it. Indicator rows and lpa_add_constraint accept section 0 only.
int lpa_set_section(LpParseState *ps, int section) {
  ps->section = section;
  return 0;
}

int lpa_end_objective(LpParseState *ps) {
  if (ps->pending_name) {
    // The pending label itself becomes the objective name, without a copy. The old name is freed
    // first, and the pending pointer is cleared below so that a later release does not free the
    // new one.
    mem_free(alloc_of(ps), ps->objname_out);
    *ps->objname_out = ps->pending_name;
    ps->pending_name = nullptr;
  }
  // The terms carry only column numbers, which may lie beyond the current arrays, so the table
  // must grow before obj is indexed.
  int st = grow_vars(ps);
  if (st) return st;
  const LinInfo *t = ps->terms;
  // Adding sums repeated columns: "2 x + 3 x" leaves 5 in a slot that held 0.
  for (int32_t k = 0; k < t->count; ++k) ps->vars->obj[t->ind[k]] += t->val[k];
  lpf_reset_lin_info(ps->terms);
  const QuadInfo *q = ps->quads;
  Allocator *a = alloc_of(ps);
  size_t n = static_cast<size_t>(q->count);
  // At least one byte is requested, so a null pointer means a failed allocation and not an
  // objective without quadratic terms.
  ps->quadobj_ind1 = static_cast<int32_t *>(mem_alloc(a, n ? n * sizeof(int32_t) : 1));
  ps->quadobj_ind2 = static_cast<int32_t *>(mem_alloc(a, n ? n * sizeof(int32_t) : 1));
  ps->quadobj_val = static_cast<double *>(mem_alloc(a, n ? n * sizeof(double) : 1));
  // Arrays obtained before the failure stay in ps and are not freed here.
  if (!ps->quadobj_ind1 || !ps->quadobj_ind2 || !ps->quadobj_val) return VRNERR_NO_MEMORY;
  if (n) {
    std::memcpy(ps->quadobj_ind1, q->ind1, n * sizeof(int32_t));
    std::memcpy(ps->quadobj_ind2, q->ind2, n * sizeof(int32_t));
    std::memcpy(ps->quadobj_val, q->val, n * sizeof(double));
  }
  ps->nquadobj = q->count;
  lpf_reset_quad_info(ps->quads);
  return 0;
}

// Works on the scratch list, so it has to run before lpa_end_objective copies and empties it.
// Values 1 and 2 become -1 and -2; a sign other than '-' changes nothing.
int lpa_sign_quadratic_objective(LpParseState *ps, int sign) {
  if (sign == '-') {
    QuadInfo *q = ps->quads;
    for (int32_t k = 0; k < q->count; ++k) q->val[k] = -q->val[k];
  }
  return 0;
}

// With the number on the left the sense reads the other way round for the column: "3 <= x" arrives
// as 'L' and sets the lower bound 3, "8 >= x" as 'G' and sets the upper bound 8. The column is
// created even when s matches no case.
int lpa_set_bound_number_first(LpParseState *ps, double a, int s, const char *x) {
  int st = 0;
  int j = var_with_room(ps, x, &st);
  if (j < 0) return st;
  VarInfo *v = ps->vars;
  switch (s) {
    case 'L': v->lb[j] = a; break;
    case 'G': v->ub[j] = a; break;
    case 'E': v->lb[j] = v->ub[j] = a; break;
    default: break;
  }
  return 0;
}

// Mirror of the number-first form: "x <= 8" arrives as 'L' and sets the upper bound. Here a sense
// other than 'L' or 'G' fixes the column, where the other form ignores it.
int lpa_set_bound_name_first(LpParseState *ps, const char *x, int s, double a) {
  int st = 0;
  int j = var_with_room(ps, x, &st);
  if (j < 0) return st;
  VarInfo *v = ps->vars;
  switch (s) {
    case 'L': v->ub[j] = a; break;
    case 'G': v->lb[j] = a; break;
    default: v->lb[j] = v->ub[j] = a; break;
  }
  return 0;
}

// "2 <= x <= 9" sets the lower bound 2 from the left half, then the upper bound 9 from the right
// half. Where both halves touch the same bound, the right one wins.
int lpa_set_bounds_both(LpParseState *ps, double a, int s, const char *x, int t, double b) {
  int st = lpa_set_bound_number_first(ps, a, s, x);
  return st ? st : lpa_set_bound_name_first(ps, x, t, b);
}

int lpa_add_name_term(LpParseState *ps, const char *name) {
  if (!name) return VRNERR_NO_MEMORY;
  int st = 0;
  int j = find_var(ps, name, &st);
  if (j < 0) return st;
  LinInfo *t = ps->terms;
  if (t->count == t->capacity) {
    lpf_grow_lin_info(ps->env, t, &st);
    if (st) return st;
  }
  t->ind[t->count] = j;
  // The coefficient only keeps the list in step; lpa_set_types, for one, reads the indices and
  // ignores it.
  t->val[t->count] = 1.0;
  ++t->count;
  return 0;
}

int lpa_add_row(LpParseState *ps, const LpRhsNode *rhs) {
  if (!rhs) return VRNERR_NO_MEMORY;
  return append_row(ps, section_rows(ps), true, rhs);
}

int lpa_add_indicator_row(LpParseState *ps, const LpRhsNode *rhs) {
  if (ps->section != 0) return VRNERR_BAD_INDCONSTR;
  if (!rhs) return VRNERR_NO_MEMORY;
  // The row slot was made and partly filled by lpa_set_indicator, which must have run for this
  // same row. No growth is asked for here, and append_row completes the slot by advancing nrows.
  return append_row(ps, *ps->indicators_out, false, rhs);
}

// The members travel through the term list, column index and value as in a row. The set's type
// must already be in the slot at nrows, put there by lpa_set_sos_type.
int lpa_add_sos(LpParseState *ps) { return append_row(ps, ps->sets, true, nullptr); }

int lpa_add_constraint(LpParseState *ps, int sign, const LpRhsNode *rhs) {
  if (ps->section != 0) {
    release_pending(ps);
    return VRNERR_QUAD_IN_ROW;
  }
  if (!rhs) return VRNERR_NO_MEMORY;
  QuadInfo *q = ps->quads;
  // Without quadratic terms this is an ordinary linear row, and the sign has nothing to act on.
  if (q->count == 0) return append_row(ps, ps->rows, true, rhs);
  // The sign belongs to the quadratic part alone: in "x - [ y^2 ]" the term y^2 is stored with -1
  // and x keeps its 1.
  if (sign == '-')
    for (int32_t k = 0; k < q->count; ++k) q->val[k] = -q->val[k];
  const LinInfo *t = ps->terms;
  // The pending name is only lent to this call; it is released below whether or not the constraint
  // was stored.
  int st = qc_append_qconstr(ps->env, *ps->qconstrs_out, 0, t->count, q->count, rhs->rhs, static_cast<char>(rhs->sense),
                             t->ind, t->val, q->ind1, q->ind2, q->val, ps->pending_name);
  if (!st) {
    lpf_reset_lin_info(ps->terms);
    lpf_reset_quad_info(ps->quads);
  }
  release_pending(ps);
  return st;
}

int lpa_set_types(LpParseState *ps, int type) {
  // A name listed here may be a new column, so the table must cover it before its type is written.
  int st = grow_vars(ps);
  if (st) return st;
  const LinInfo *t = ps->terms;
  // A column listed under generals and under semi-continuous is semi-integer,
  // as the LP writer lists one and as the default reader reads it; taking it
  // for semi-continuous alone would drop its integrality.
  for (int32_t k = 0; k < t->count; ++k) {
    char &c = ps->vars->ctype[t->ind[k]];
    c = type == 'S' && c == 'I' ? 'N' : static_cast<char>(type);
  }
  lpf_reset_lin_info(ps->terms);
  return 0;
}

int lpa_set_indicator(LpParseState *ps, const LpIndicatorNode *head) {
  if (!head) return VRNERR_NO_MEMORY;
  RowAccumulator *acc = *ps->indicators_out;
  int st = 0;
  // Room is made here because append_row does not grow indicator rows. The slot at nrows counts as
  // stored only once lpa_add_indicator_row advances the counter.
  if (acc->nrows == acc->rowcap) {
    lpf_grow_accumulator_rows(ps->env, acc, &st);
    if (st) return st;
  }
  int j = find_var(ps, head->name, &st);
  if (j < 0) return st;
  acc->indvar[acc->nrows] = j;
  // The sign carries the complement: kind 2 is stored as 2 for a plain indicator and as -2 for a
  // complemented one.
  acc->indtype[acc->nrows] = head->complemented ? -head->kind : head->kind;
  return 0;
}

int lpa_set_sos_type(LpParseState *ps, int type) {
  RowAccumulator *acc = ps->sets;
  int st = 0;
  // The type is written before the set's members are known, so the slot must exist already;
  // append_row later finds the room and does not grow again.
  if (acc->nrows == acc->rowcap) {
    lpf_grow_accumulator_rows(ps->env, acc, &st);
    if (st) return st;
  }
  acc->sostype[acc->nrows] = static_cast<char>(type);
  return 0;
}

// Points are kept in the order they arrive, with no check here that x increases.
int lpa_add_breakpoint(LpParseState *ps, double x, double y) {
  PwlInfo *p = ps->points;
  int st = 0;
  if (p->count == p->capacity) {
    lpf_grow_pwl_info(ps->env, p, &st);
    if (st) return st;
  }
  p->x[p->count] = x;
  p->y[p->count] = y;
  ++p->count;
  return 0;
}

int lpa_add_pwl(LpParseState *ps, const char *y, const char *x, double pre_slope, double post_slope) {
  PwlBuilder *b = ps->pwls;
  const char *name = ps->pending_name;
  int st = util_add_names(alloc_of(ps), b->names, 1, &name);
  int jx = -1, jy = -1;
  // x is looked up before y, so when both names are new x gets the lower column number, although y
  // comes first in the argument list.
  if (!st && (jx = find_var(ps, x, &st)) >= 0) jy = find_var(ps, y, &st);
  const PwlInfo *p = ps->points;
  while (!st && b->total + p->count >= b->bpcap) lpf_grow_pwl_breakpoints(ps->env, b, &st);
  if (!st && b->count == b->defcap) lpf_grow_pwl_definitions(ps->env, b, &st);
  if (!st) {
    int32_t k = b->count;
    b->y_column[k] = jy;
    b->x_column[k] = jx;
    b->pre_slope[k] = pre_slope;
    b->post_slope[k] = post_slope;
    if (p->count > 0) {
      std::memcpy(b->x_values + b->total, p->x, static_cast<size_t>(p->count) * sizeof(double));
      std::memcpy(b->y_values + b->total, p->y, static_cast<size_t>(p->count) * sizeof(double));
    }
    b->total += p->count;
    b->count = k + 1;
    // The points of all definitions share two arrays: after definitions with 3 and 4 points,
    // starts[1] is 3 and starts[2] is 7.
    b->starts[b->count] = b->total;
    lpf_reset_pwl_info(ps->points);
  }
  release_pending(ps);
  return st;
}

int lpa_end_input(LpParseState *ps) {
  // Columns first named in a row have a number but perhaps no slot yet. This last growth gives
  // them one before the count is published.
  int st = grow_vars(ps);
  if (!st) ps->vars->count = util_count_names(ps->vars->names);
  return st;
}

// ---------------------------------------------------------------------------
// The parser's error report

void lpf_parse_error(LpScanner *scanner, LpParseState *ps, const char *message) {
  (void)message;
  // On a fatal scanner or parser condition the status stays as it is and nothing is printed here.
  if (ps->fatal) return;
  Environment *env = ps->env;
  vrnchannel *errors = env->channel_ptr[0];
  int line = static_cast<int>(lpf_scanner_line(scanner));
  switch (ps->status) {
    case 0:
    case VRNERR_LP_PARSE: {
      int32_t n = 0;
      const char *text = lpf_scanner_text(scanner, &n);
      // The token as the message shows it: its bytes, at most 255 of them.
      char near[256];
      // A negative length counts as 0, so the message then shows an empty token.
      size_t k = n < 0 ? 0 : static_cast<size_t>(n) < sizeof near ? static_cast<size_t>(n) : sizeof near - 1;
      if (k) std::memcpy(near, text, k);
      near[k] = '\0';
      msg_printf(env, errors, err_format_message(env, VRNERR_LP_PARSE), line, near);
      // The negated status marks the error as printed: a second report finds none of the cases
      // below and stays silent.
      ps->status = -VRNERR_LP_PARSE;
      break;
    }
    case VRNERR_BAD_INDCONSTR:
    case VRNERR_QUAD_IN_ROW:
      // The argument's type must match the message's own conversion, hence the cast to long long
      // here where the parse error passes an int.
      msg_printf(env, errors, err_format_message(env, ps->status), static_cast<long long>(line) - 1);
      ps->status = -ps->status;
      break;
    default: break;
  }
}
