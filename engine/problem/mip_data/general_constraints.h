// general_constraints: the general-constraint store of a problem, the kind registry of
// the environment, the column lists the kinds keep their columns in, the store
// maintenance (deletion, renumbering after column changes, copy, free), and
// the records of the two kinds the problem itself owns: indicator constraints
// (kind 6) and piecewise-linear constraints (kind 9, absolute values included).
//
// Kind numbers: 1, 2 column bounds, 3 rows, 4 quadratic constraints, 5 SOS
// sets (all counted from the problem itself), 6 indicator, 7 minimum,
// 8 maximum, 9 piecewise linear, 10 and 11 without a table, 12 set variable,
// 13 to 26 set constraints; GC_KIND_LAST (27) is one past the last.
//
// A record handed to the store belongs to it once installed and is freed
// through its kind's release slot; when adding fails it stays the caller's.
#pragma once

#include <cstdint>

struct Environment;
struct NameSet;
struct vrnchannel;
struct vrnlp;
struct WorkCounter;
struct GcEntry;
struct GcStore;

constexpr int GC_KIND_INDICATOR = 6;
constexpr int GC_KIND_MINEXPR = 7;
constexpr int GC_KIND_MAXEXPR = 8;
constexpr int GC_KIND_PWL = 9;
constexpr int GC_KIND_LAST = 27;

// ---------------------------------------------------------------------------
// Column lists.  The three list types share their first five fields, so that
// the store walks a chain of any of them without knowing the kind.

struct GcColumnList {
  GcColumnList *link;   // next list on the same chain of a GcEntry
  int32_t *columns;     // column indices
  int32_t capacity;     // length of the allocated array(s)
  int32_t count;        // columns in use
  uint8_t counted;      // 1: also counted in the store's counted uses
};

struct GcLinearExpr {
  GcColumnList list;    // the columns; coefficients share its block
  double *coefs;        // parallel to list.columns
  double constant;
};

struct GcLinearConstraint {
  GcLinearExpr expr;
  double rhs;
  char sense;           // 'L', 'G' or 'E'
};

int gc_column_list_init(Environment *env, GcColumnList *list, int n);
int gc_column_list_assign(Environment *env, GcColumnList *list, int n, const int *columns);
void gc_column_list_free(Environment *env, GcColumnList *list);

int gc_linear_expr_init(Environment *env, GcLinearExpr *e, int n);
int gc_linear_expr_assign(Environment *env, GcLinearExpr *e, int n, const int *columns, const double *coefs);
int gc_linear_expr_copy(Environment *env, GcLinearExpr *dst, const GcLinearExpr *src);
void gc_linear_expr_free(Environment *env, GcLinearExpr *e);
// Sum of coefficient times x over the terms, without the constant.
double gc_linear_activity(const GcLinearExpr *e, const double *x, WorkCounter *counter);
double gc_linear_expr_mean_abs(const GcLinearExpr *e, WorkCounter *counter);
// Activity bounds without the constant, widened outward by one rounding
// step per product; an infinite side is reported as -1e20 / 1e20.  With
// column types, semi-continuous and semi-integer columns count from 0.
void gc_linear_expr_bounds(const GcLinearExpr *e, const double *lb, const double *ub, const char *ctype,
                           double *min_out, double *max_out, WorkCounter *counter);
void gc_linear_expr_drop_tiny(GcLinearExpr *e, WorkCounter *counter, double tolerance);

int gc_linear_cons_init(Environment *env, GcLinearConstraint *c, int n);
int gc_linear_cons_assign(Environment *env, GcLinearConstraint *c, int n, const int *columns, const double *coefs,
                          char sense, double rhs);
int gc_linear_cons_copy(Environment *env, GcLinearConstraint *dst, const GcLinearConstraint *src);
int gc_linear_cons_append(Environment *env, GcLinearConstraint *c, int n, const int *columns, const double *coefs);
void gc_linear_cons_free(Environment *env, GcLinearConstraint *c);
void gc_linear_cons_drop_tiny(GcLinearConstraint *c, WorkCounter *counter, double tolerance);

// ---------------------------------------------------------------------------
// Kind tables, store, entries.

struct GcKindOps {
  // 0: frees the record and nulls the pointer.
  void (*release)(Environment *env, void **record_p);
  // 1: links the lists inside the record onto the entry's three chains and
  // sets their counted flags.
  int (*chain)(GcEntry *entry, void *record, WorkCounter *counter, int kind, GcStore *store);
  // 2: deep copy of a record.
  int (*copy)(Environment *env, const GcEntry *source, const void *record, void **out);
  // 3: adds what expresses the constraint for the search (rows, columns,
  // other general constraints) to the problem.
  int (*linearize)(Environment *env, vrnlp *lp, void *record, GcEntry **entries, GcEntry *entry);
  // 4: hooks the constraint into bound propagation (context: the engine).
  int (*attach_propagation)(Environment *env, vrnlp *lp, void *context, void *record, GcStore *store);
  // 5: 1 when x satisfies the constraint, else 0.
  int (*check)(Environment *env, const void *record, const double *x, const GcEntry *entry);
  // 6: LP-file text (the LP writer writes indicators and the Pwl section
  // itself; kept for the table's shape).
  int (*write_lp)(const void *record, const char *name, Environment *env, vrnlp *lp, void *line,
                  const char *const *colnames);
};

struct GcEntry {
  void *record;                // the kind's data record, owned once installed
  GcColumnList *columns;       // chain of plain column lists
  GcLinearExpr *exprs;         // chain of linear expressions (linked through list.link)
  GcLinearConstraint *conss;   // chain of linear constraints (linked through expr.list.link)
};

struct GcKindList {
  int32_t count;
  int32_t capacity;
  GcEntry **entries;
  int32_t count_before;        // count when a reformulation started
  int32_t reformulated_count;  // entries the linearization passes reached
  NameSet *names;              // one name per constraint once created
};

struct GcStore {
  int32_t reformulated;        // 1 after a successful reformulation
  int32_t reduce_setting;      // VRN_PARAM_REDUCE when made / last reformulated
  int32_t cols_before, rows_before, qcs_before, sos_before;  // sizes when a linearization started (-1: none)
  int64_t total;               // general constraints over all kinds
  int32_t kind_count;          // slots of kinds
  GcKindList *kinds;           // indexed by kind (1..5 stay empty)
  int32_t *column_map;         // pending renumbering old -> new (-1 gone)
  int32_t map_capacity;
  int32_t map_length;          // -1: no renumbering pending
  int32_t use_capacity;        // length of the two use arrays
  int64_t *uses;               // per column: lists containing it
  int64_t *counted_uses;       // per column: counted lists containing it
};

// The chain slots' helpers: push a list onto one of the entry's chains.
void gc_chain_list(GcEntry *entry, GcColumnList *list, int counted);
void gc_chain_expr(GcEntry *entry, GcLinearExpr *e);
void gc_chain_cons(GcEntry *entry, GcLinearConstraint *c);

// One SOS set as gc_get_constraints hands it out and gc_add_to_problem takes
// it for kind 5: one allocation holding the header, members, weights, name.
struct GcSosRecord {
  int32_t *members;
  double *weights;
  int32_t count;
  char type;                   // '1' or '2'
  char *name;                  // or null
};

// Objects begin..end of a kind as records (kind 5: GcSosRecord; 6 and up:
// copies made by the kind's copy slot), each freed by the caller (the kind's
// release slot; a GcSosRecord with mem_free); kinds 3 and 4 give nothing.
int gc_get_constraints(Environment *env, vrnlp *lp, int kind, int begin, int end, void **out);

// The store of a problem, or null.
GcStore *gc_store_of(const vrnlp *lp);

// Registry (gc_register_kind_tables, gc/gc.h, fills it once when an environment
// is made).
int gc_register_kind_table(Environment *env, int kind, const GcKindOps *ops);
const GcKindOps *gc_kind_ops(const Environment *env, int kind);

int gc_ensure_store(Environment *env, vrnlp *lp);
// Adds a record of a registered kind (6 and up) or a GcSosRecord as one SOS
// set (kind 5, the record stays the caller's); 1003 for any other kind.
int gc_add_to_problem(Environment *env, vrnlp *lp, void *record, int kind, const char *name);
int gc_install_entry(Environment *env, vrnlp *lp, GcEntry *entry, int kind, const char *name);
void gc_free_store(Environment *env, GcStore **store_p);
// Number of objects of one kind (1..26): kinds 1 and 2 columns, 3 rows, 4
// quadratic constraints, 5 SOS, 6 and above the store's records of that kind;
// 0 for a kind outside the store or a problem that is not valid.  store: the
// problem's general-constraint store.
int gc_count_by_kind(Environment *env, vrnlp *lp, const void *store, int kind);
// Body of VRNEgetnumgconstrs.
int gc_get_num_gconstrs(Environment *env, vrnlp *lp, int kind);
int gc_get_record(Environment *env, vrnlp *lp, int kind, int index, void **record_out);
int gc_get_constraint(Environment *env, vrnlp *lp, int kind, int index, GcEntry **entry_out);
NameSet *gc_get_name_set(const GcStore *store, int kind);
const char *gc_get_name(Environment *env, vrnlp *lp, int kind, int index);
int gc_set_name(Environment *env, vrnlp *lp, int kind, int index, const char *name);
int gc_get_index_by_name(Environment *env, vrnlp *lp, int kind, const char *name, int *index_out);
int gc_copy_store(Environment *env, vrnlp *lp, const GcStore *source);

// Maintenance.
int gc_delete_constraints(Environment *env, vrnlp *lp, int kind, int begin, int end);
// Body of VRNEdelgconstrs.
int gc_delete_gconstrs(Environment *env, vrnlp *lp, int kind, int begin, int end);
int gc_delete_flagged(Environment *env, vrnlp *lp, int kind, int *flags);
void gc_apply_column_map(GcStore *store, WorkCounter *counter);
// Called by the problem code after columns begin..end were deleted, and
// after a flagged deletion with the new index of every old column (-1 gone).
void gc_on_delete_col_range(Environment *env, vrnlp *lp, int begin, int end);
int gc_on_delete_col_set(Environment *env, vrnlp *lp, const int *map, int old_count);
// Calls the attach-propagation slot of every general constraint (kinds 6 and
// up) with the propagation context (the bound-propagation engine); the first
// failure is returned.
int gc_attach_propagation(Environment *env, vrnlp *lp, void *context);
int64_t gc_column_use_count(const vrnlp *lp, int column);
int64_t gc_total_count(Environment *env, vrnlp *lp);
// Number of general constraints (and semi-continuous columns below their
// lower bound) violated at x.
int gc_count_violations(Environment *env, vrnlp *lp, const double *x);
void gc_free_names(Environment *env, vrnlp *lp);
// Marks with 'c' in types the continuous columns that general constraints use.
void gc_flag_constraint_columns(Environment *env, vrnlp *lp, char *types);
// *feasible := 1 when every general constraint of the store holds at x (a
// reformulated store's constraints are held by the rows that replaced them).
int gc_check_solution(Environment *env, vrnlp *lp, const void *store, const double *x, int *feasible);
void gc_drop_tiny_coefficients(GcStore *store, WorkCounter *counter, double tolerance);

// The problem changes a linearization makes: rows (with their coefficients)
// and columns through the change cache.
int gc_add_rows(Environment *env, vrnlp *lp, int rcnt, int64_t nzcnt, const double *rhs, const char *sense,
                const int64_t *rmatbeg, const int *rmatind, const double *rmatval, const char *const *names);
int gc_add_columns(Environment *env, vrnlp *lp, int ccnt, const double *obj, const double *lb, const double *ub,
                   const char *ctype, const char *const *names);

// ---------------------------------------------------------------------------
// Indicator constraints (kind 6).

struct IndicatorConstraint {
  GcColumnList indicator;      // the column z (one entry, or none)
  GcLinearConstraint linear;   // the linear part a x (sense) r
  int32_t index;               // -1 at creation
  uint8_t flags;               // bit 0 state, bit 1 complemented, bits 2-5 type
};

inline int gc_indicator_type(const IndicatorConstraint *c) { return (c->flags >> 2) & 15; }
inline bool gc_indicator_complemented(const IndicatorConstraint *c) { return (c->flags & 2) != 0; }

// The operation tables of the two kinds the problem owns (the general-
// constraint area adds their linearize slots when it registers them).
extern const GcKindOps gc_indicator_kind_ops;
extern const GcKindOps gc_pwl_kind_ops;

// Adds one indicator constraint (type 1 if, 2 only if, 3 if and only if; the
// indicator column -1 for none).  Body of VRNaddindconstr / VRNEaddindconstr.
int gc_add_indicator(Environment *env, vrnlp *lp, int indvar, int complemented, int nzcnt, char sense, double rhs,
                     const int *indices, const double *values, int type, const char *name);
// The same without the change report (the reformulations use it).
int gc_add_indicator_internal(Environment *env, vrnlp *lp, int indvar, int complemented, int nzcnt, char sense,
                              double rhs, const int *indices, const double *values, int type, const char *name);
// One indicator constraint (which) with the space-and-surplus rule: with room 0
// the surplus is the negated linear nonzero count.  Outputs may be null.
int gc_get_indicator(Environment *env, vrnlp *lp, int *indvar, int *complemented, int *nzcnt, double *rhs,
                     char *sense, int *indices, double *values, int room, int *surplus, int *kind, int which);
// Body of VRNEgetindicator: which checked against the indicators first (1200).
int gc_get_indicator_ext(Environment *env, vrnlp *lp, int *indvar, int *complemented, int *nzcnt, double *rhs,
                         char *sense, int *indices, double *values, int room, int *surplus, int *kind, int which);
const IndicatorConstraint *gc_indicator_at(const GcStore *store, int which);
int gc_indicator_check(Environment *env, const void *record, const double *x, const GcEntry *entry);
double gc_indicator_slack(Environment *env, vrnlp *lp, int which, const double *x);
int gc_indicator_column(const GcStore *store, int which);
int gc_indicator_sense(const GcStore *store, int which);
int gc_indicator_append_terms(Environment *env, vrnlp *lp, int which, int n, const int *ind, const double *val);
// Adds to target, for every indicator of lp, the row that x's indicator
// values make binding (the linear part, or the strict reverse of it).
int gc_indicator_add_implied_rows(Environment *env, vrnlp *lp, vrnlp *target, const double *x);

// ---------------------------------------------------------------------------
// Piecewise-linear constraints (kind 9): y = f(x) through breakpoints, with
// rays before the first and after the last; two breakpoints at one x make a
// jump.

struct PwlConstraint {
  GcColumnList resultant;      // {y}
  GcColumnList argument;       // {x}
  int32_t origin;              // 1 when built from slopes
  int32_t point_capacity;
  int32_t count;               // points, ray sentinels included
  double *px;                  // non-decreasing; -1e20 / 1e20 mark the rays
  double *py;
  int32_t slope_capacity;
  int32_t slope_count;
  double *slope;               // slope[k]: of the segment after point k, or the jump height
  int32_t segments;            // segments of the linearization (0 before)
  double ymin, ymax;           // range of the y values
  int32_t method;              // linearization chosen (0 before)
  int32_t first_aux;           // first column the linearization added
};

// Read view of a piecewise-linear constraint.
struct PwlView {
  int y, x;
  double slope_before, slope_after;
  int count;
  const double *px, *py;
};

// Adds y = f(x) through the breakpoints (x ascending), with the slopes
// before the first and after the last.
int gc_add_pwl(Environment *env, vrnlp *lp, int ycol, int xcol, double slope_before, double slope_after, int count,
               const double *x, const double *y, const char *name);
// Body of VRNEaddpwl: nvals == nbreaks gives values, nvals == nbreaks + 1
// segment slopes with (d1, d2) a point of the function.
int gc_add_pwl_by_slopes(Environment *env, vrnlp *lp, int y, int nbreaks, const double *breakx, int nvals,
                         const double *vals, int x, double d1, double d2, const char *name);
// Body of VRNEaddabs: y = |x|.
int gc_add_abs(Environment *env, vrnlp *lp, int y, int x, const char *name);
// What VRNgetpwl reports, the breakpoint arrays pointing into the record
// (first finite point); 1200 for an invalid which.
int gc_pwl_view(const GcStore *store, int which, PwlView *view);
const PwlConstraint *gc_pwl_at(const GcStore *store, int which);
// f(v); at a jump *jump is 1 and [*lo, *hi] the interval the function takes.
double gc_pwl_eval(const PwlConstraint *p, double v, double tolerance, int *jump, double *lo, double *hi);
int gc_has_pwl_names(const vrnlp *lp);
int gc_pwl_check(Environment *env, const void *record, const double *x, const GcEntry *entry);
int gc_num_pwl(Environment *env, vrnlp *lp);
int gc_get_pwl(Environment *env, vrnlp *lp, int which, int *y, int *x, double *before, double *after, int *nbreaks,
               double *bx, double *by, int space, int *surplus);
int gc_get_pwl_name(Environment *env, vrnlp *lp, char *buf, int64_t space, int64_t *surplus, int which);
int gc_find_pwl(Environment *env, vrnlp *lp, const char *name, int *index);
int gc_del_pwl_range(Environment *env, vrnlp *lp, int begin, int end);
int gc_del_pwl_set(Environment *env, vrnlp *lp, int *flags);

// ---------------------------------------------------------------------------
// Minimum (kind 7) and maximum (kind 8) expressions: y = min / max of the
// linear expressions and the constant.

struct MinMaxExpr {
  GcColumnList resultant;      // {y}
  double constant;             // takes part below 1e20 (min) / above -1e20 (max)
  int32_t count;               // expressions
  GcLinearExpr *exprs;         // [count], in the same block
  int32_t binaries;            // 1 when the linearization added binaries
  int32_t constant_candidate;  // 1 when the constant got its own binary
  int32_t first_aux;           // first column the linearization added
};

// Bodies of VRNEaddminexpr / VRNEaddmaxexpr: beg holds nexpr 64-bit begin
// positions into ind and val (nnz entries).
int gc_add_min_expr(Environment *env, vrnlp *lp, int y, int nexpr, int64_t nnz, const int64_t *beg, double constant,
                    const int *ind, const double *val, const char *name);
int gc_add_max_expr(Environment *env, vrnlp *lp, int y, int nexpr, int64_t nnz, const int64_t *beg, double constant,
                    const int *ind, const double *val, const char *name);
const MinMaxExpr *gc_minmax_at(const GcStore *store, int kind, int which);
int gc_minmax_copy(Environment *env, const GcEntry *source, const void *record, void **out);
void gc_minmax_release(Environment *env, void **record_p);
// Value of min (kind 7) or max (kind 8) of the expressions and the constant at x.
double gc_minmax_value(const MinMaxExpr *m, int kind, const double *x, WorkCounter *counter);
extern const GcKindOps gc_min_kind_ops;
extern const GcKindOps gc_max_kind_ops;

// ---------------------------------------------------------------------------
// Auxiliary-column handlers of a reformulated problem: each linearization that
// adds columns registers one, so that a solution over the user's columns can
// be completed with values for the added ones.  The list hangs on the
// problem's attachments and is freed with the problem's MIP data.

struct AuxColumnHandler {
  // Writes the values of the auxiliary columns into x (state may be null).
  int (*fill)(Environment *env, void *data, double *x, int *state);
  // Moves a resultant column onto the value its constraint defines (may be null).
  int (*recompute)(Environment *env, void *data, double *x);
  void (*release)(Environment *env, void **data_p);
};

// Appends a handler; 1001 (the data stays the caller's).
int gc_register_aux_handler(Environment *env, vrnlp *lp, const AuxColumnHandler *ops, void *data);
// Calls every fill operation in order; the first failure is returned.
int gc_fill_aux_columns(Environment *env, vrnlp *lp, double *x);
// Calls every recompute operation, last registered first, so that a column a
// later handler defines has its value before an earlier one reads it; the
// first failure is returned.
int gc_recompute_aux_columns(Environment *env, vrnlp *lp, double *x);
// The same over the handlers registered with only's recompute operation.
int gc_recompute_aux_columns_of(Environment *env, vrnlp *lp, const AuxColumnHandler *only, double *x);
void gc_free_aux_handlers(Environment *env, vrnlp *lp);

// ---------------------------------------------------------------------------
// The problem a writer writes is reached through gc_copy_services
// (services.h), filled by the general-constraint area.
// The LP-file section of the piecewise-linear constraints: the line "Pwl" and
// every constraint, columns named by colnames, constraints by pwlnames (null:
// p1, p2, ...), printed on channel; a failure is printed on the error channel
// and returned negated.
int gc_write_pwl_lp(Environment *env, vrnlp *lp, vrnchannel *channel, const char *const *colnames,
                    const char *const *pwlnames);

// Groups of constraints (FeasOpt and the conflict refiner): begins ascending and
// in range, kinds 1..9 (-1212), every object in range of its kind (1200) and in
// one group only, once (1222).
int api_check_constraint_groups(Environment *env, const vrnlp *lp, int groups, int64_t entries,
                                const int64_t *begin, const int *indices, const char *kinds);
// 1 when the general-constraint store holds a constraint, or, on a valid
// mixed-integer problem, some model column is semi-continuous ('S') or
// semi-integer ('N'); one unit per type read.
int lp_has_gc_or_semicont(const vrnlp *lp, WorkCounter *counter);
