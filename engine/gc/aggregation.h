// aggregation: elimination of columns through equality rows and quadratic equality
// constraints.  A working model of the problem (AggModel) holds every row,
// the objective and every quadratic constraint as lists of linear and
// quadratic terms; a column is solved from one equality and substituted into
// everything else, and an AggDefinition recomputes its value from the columns
// that remain.  The drivers run the eliminations in a fixed order and write
// the reduced model back into the problem.
#pragma once

#include <cstdint>

struct Environment;
struct IndexedHeap;
struct NameSet;
struct vrnlp;

// Column statuses of the model.
constexpr int AGG_FREE = 0;        // continuous with both bounds infinite: may be eliminated
constexpr int AGG_INTEGER = -2;    // only through x + y = 1 or x = y
constexpr int AGG_SLACK = -3;      // one finite bound, one linear term, no quadratic term
constexpr int AGG_FROZEN = -4;     // never eliminated
constexpr int AGG_ELIMINATED = 1;

struct AggLinearTerm {
  AggLinearTerm *next_row;   // next in its row (sorted by column); free-list link
  AggLinearTerm *next_col;   // next in its column
  int32_t row;               // row node
  int32_t col;
  double coef;
};

// coef * x[first] * x[second], first <= second.  A term taken out of its row
// keeps its place in the column lists with row -1 until the pools are freed.
struct AggQuadTerm {
  AggQuadTerm *next_row;     // next in its row (sorted by (first, second)); free-list link
  AggQuadTerm *next_first;   // next in the list of its first column
  AggQuadTerm *next_second;  // next in the list of its second column
  int32_t row;
  int32_t first, second;
  double coef;
};

// Terms are taken from the free list, then from the current block, then from
// a new block; blocks are freed together.
struct AggTermPool {
  void *free_list;
  void **blocks;
  int32_t block_count;
  int32_t block_capacity;
  int64_t block_size;        // terms per block
  int64_t used;              // terms used in the current block
};

struct AggColumn {
  int32_t lin_count;
  AggLinearTerm *lin;
  int64_t first_count;       // quadratic terms with this column first
  AggQuadTerm *first;
  int64_t second_count;      // ... and second
  AggQuadTerm *second;
  int32_t status;
};

struct AggRow {
  int32_t lin_count;         // terms of columns not eliminated
  AggLinearTerm *lin;
  int64_t quad_count;
  AggQuadTerm *quad;
  char sense;                // 'O' objective, else 'E', 'L', 'G', 'R'
  double rhs;
  double range;              // width of a ranged row, else 0
  int8_t flag;               // 0 active, 1 eliminated, -4 excluded from pivoting
  int32_t qc_index;          // quadratic constraint the node came from, -1 none
};

// The live terms of one node (columns not eliminated) as arrays, kept for
// the node of the last collection (node -1: none).
struct AggTermBuffer {
  int32_t node;
  int32_t lin;
  int64_t quad;
  int32_t lin_capacity;
  int64_t quad_capacity;
  int32_t *lin_cols;
  double *lin_coefs;
  int32_t *quad_first;
  int32_t *quad_second;
  double *quad_coefs;
};

// Where an aggregation took each node of a problem, for mapping a solution
// of the aggregated problem back onto the problem: per node the row it was
// written back as (r >= 0), or the quadratic constraint (~q; a ranged node
// with quadratic terms became two, ~q its '>=' side and ~(q + 1) its '<='
// side), or kAggNodeEliminated; and the eliminations in the order they ran,
// each the node solved for a column and that column (a column with one
// finite bound leaves its node in place as an inequality).
constexpr int32_t kAggNodeEliminated = -2100000000;
struct AggOrigins {
  int32_t nodes;         // 0 the objective, 1..rows the rows, then the quadratic constraints
  int32_t rows;          // the problem's rows when the model was built
  int32_t *dest;         // [nodes]
  int8_t *ranged;        // [nodes] 1 for a ranged node written back as two quadratic constraints
  int32_t count;         // eliminations
  int32_t *elim_node;    // [columns] the node of each elimination
  int32_t *elim_col;     // [columns] the column it solved for
};

// Node 0 is the objective, nodes 1..nrows the rows, then the quadratic
// constraints.
struct AggModel {
  AggTermPool lin_pool;
  AggTermPool quad_pool;
  int32_t ncols;
  int32_t nrows;
  int32_t nnodes;
  AggColumn *cols;
  AggRow *rows;
  int32_t *row_tag;
  int32_t *col_tag;
  NameSet *names;            // one name per node, or null
  const char *ctype;         // the problem's column types, or null (all continuous)
  void *block;               // cols, rows and tags
  AggTermBuffer terms;       // the pivot's terms during a substitution
  AggOrigins *origins;       // filled by the eliminations and the write-back when set
};

// The value defined for column col: rhs - sum coef x[c] - sum coef x[f] x[s].
struct AggDefinition {
  int32_t column;
  int32_t lin_count;
  int64_t quad_count;
  int32_t *lin_cols;
  double *lin_coefs;
  int32_t *quad_first;
  int32_t *quad_second;
  double *quad_coefs;
  double rhs;
};

int gcagg_build_model(AggModel *model, Environment *env, vrnlp *lp);
// Frees both pools, the model block and the names (the record itself is the
// caller's).
void gcagg_free_model(Environment *env, AggModel *model);
int gcagg_new_linear_term(Environment *env, AggModel *model, int row, int col, double coef, AggLinearTerm **out);
int gcagg_new_quad_term(Environment *env, AggModel *model, int row, int first, int second, double coef,
                        AggQuadTerm **out);
void gcagg_free_linear_pool(Environment *env, AggModel *model);
void gcagg_free_quad_pool(Environment *env, AggModel *model);

int gcagg_choose_column(AggModel *model, int node, double *coef, uint64_t *work);
int gcagg_choose_row(AggModel *model, int column, double *coef, uint64_t *work);
int gcagg_eliminate(Environment *env, AggModel *model, int node, int column, vrnlp *lp, IndexedHeap *heap,
                    double pivot);
int gcagg_substitute_row(Environment *env, AggModel *model, int column, int pivot_node, int target, IndexedHeap *heap,
                         double inverse);
// Adds factor times the n terms (sorted by column, no repeats) into row node
// target.
int gcagg_merge_linear_terms(Environment *env, AggModel *model, int n, const int32_t *cols, const double *coefs,
                             int target, double factor);
// Adds factor times the n terms (sorted by (first, second), first <= second,
// no repeats) into row node target.
int gcagg_merge_quad_terms(Environment *env, AggModel *model, int64_t n, const int32_t *first,
                           const int32_t *second, const double *coefs, int target, double factor);

// The auxiliary-column handler operations of a definition.
int gcagg_definition_fill(Environment *env, void *data, double *x, int *state);
int gcagg_definition_recompute(Environment *env, void *data, double *x);
void gcagg_definition_release(Environment *env, void **data_p);

int gcagg_eliminate_all(AggModel *model, Environment *env, vrnlp *lp, int begin, int limit);
int gcagg_write_back(AggModel *model, Environment *env, vrnlp *lp);

// 1 when lp is not aggregated yet, is quadratic and has a quadratic equality.
int gcagg_applies(Environment *env, vrnlp *lp);
// What the aggregation does to a problem the search is about to solve: -1
// nothing; 0 eliminate its quadratic equalities; 1 (a mixed-integer problem
// whose objective is one free column bounded by its single quadratic
// constraint) eliminate that column and constraint first, so that the problem
// becomes one with a quadratic objective.  An aggregated problem answers -1:
// it holds no quadratic equality and no epigraph column.
int gcagg_presolve_mode(const vrnlp *lp);
// Eliminates the quadratic equalities of a working copy (with the epigraph
// column first when epigraph is set); the eliminated columns keep their
// definitions as auxiliary-column handlers of the copy.
int gcagg_presolve(Environment *env, vrnlp *lp, int epigraph);
// The continuous road's entry on its working copy (a clone of a problem
// with quadratic equalities that the barrier solves in their place): the
// quadratic equalities are eliminated as by gcagg_presolve (no epigraph), and
// *origins receives where every node and column went (freed with
// gcagg_free_origins, also after a failure).  The statuses of gcagg_presolve.
int gcagg_eliminate_equalities(Environment *env, vrnlp *copy, AggOrigins *origins);
void gcagg_free_origins(Environment *env, AggOrigins *origins);
// The search's entry on its working copy (a clone the MIP driver owns, made
// before the search): aggregates it as mode (gcagg_presolve_mode of the
// caller's problem, which the copy's own bounds may no longer show: a copy
// may bound the epigraph column by its cone) says, unless the copy already
// holds definitions of its reformulation.  0, 1001, -5002 (a quadratic
// equality with no column to eliminate, reported), -1 (a cubic or quartic
// term would arise).
int gcagg_aggregate_search_copy(Environment *env, vrnlp *copy, int mode);
// Moves the columns the aggregation eliminated from copy onto the values their
// definitions give in x (copy's columns), the last eliminated first.
int gcagg_recompute_definitions(Environment *env, vrnlp *copy, double *x);
// Eliminates columns begin..end-1 through equality rows of lp that excluded
// (one char per row, or null) does not mark, and writes the reduced model
// back; the eliminated columns stay, fixed at 0.  No error report.
int gcagg_aggregate_vars(Environment *env, vrnlp *lp, int begin, int end, const char *excluded);
