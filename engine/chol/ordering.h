// ordering: fill-reducing symmetric orderings of a sparse symmetric matrix.
//
// The matrix comes as its adjacency graph G (vertex i for row and column i, an
// edge {i, j} for every off-diagonal nonzero).  An ordering is a permutation P
// that keeps the Cholesky factor L of P·M·Pᵀ sparse: perm[k] is the row placed
// at position k.  Three methods are offered:
//   1  approximate minimum degree: greedy elimination on a quotient graph
//      (elements absorb the cliques they cover, indistinguishable variables are
//      merged into supervariables), scored by approximate external degree;
//   2  approximate minimum fill: the same, scored by the fill an elimination
//      would create;
//   3  nested dissection: vertex separators found by multilevel bisection are
//      put on a last elimination level, then the minimum-fill stage orders each
//      level in turn.
// Each run also predicts L: its nonzeros (column counts with the diagonal) and
// its work (the sum of the squared column counts).
//
// The ordering control runs one method or, in automatic mode, minimum degree
// first and then seeded nested-dissection candidates (on up to two threads by
// default), keeping the candidate of smallest predicted work; ties go to the
// smaller seed, so the choice never depends on the schedule.
#pragma once

#include <cstdint>

struct Environment;
struct Stopwatch;
struct WorkCounter;

// The ordering methods (the values of the barrier ordering parameter).
constexpr int CHOL_ORDER_AUTO = 0;   // resolved by the control, never by the kernel
constexpr int CHOL_ORDER_AMD = 1;    // approximate minimum degree
constexpr int CHOL_ORDER_AMF = 2;    // approximate minimum fill
constexpr int CHOL_ORDER_ND = 3;     // nested dissection

// The largest score of the minimum-degree stage.
constexpr int64_t CHOL_BIGINT = 2100000000;

// A symmetric graph without self loops.  Every adjacency array comes from the
// environment's allocator; the ordering kernel takes them over and frees them.
struct OrderingGraph {
  int *degree;               // [n+1] adjacency count of each vertex
  int **adjacency;           // [n] neighbours of each vertex (null when its degree is 0)
  int *weight;               // [n] vertex weights, all 1 (or null)
  double total_adjacency;    // sum of the degrees (each edge counted twice)
  int n;                     // vertices
  int has_split_vertices;    // 1 when split vertices of dense columns are part of the graph
  unsigned char owns;        // bit 0: the graph frees `weight`
};

// ---------------------------------------------------------------------------
// The kernel

// Orders the n vertices of the graph given by lengths and adjacency (see
// OrderingGraph) with `method` (1, 2, anything else nested dissection).
// weights: vertex weights for the separators (null: all 1).  levels (n, in and
// out): elimination level of each vertex; nested dissection overwrites it (1 for
// separator vertices); vertices found dense get the largest level plus one.
// seed: initial state of the separator's random generator.  perm (n, out):
// perm[k] = vertex at position k.  factor_nonzeros and factor_work receive the
// predicted nonzeros of L and the sum of its squared column counts (dense
// vertices not counted, both saturating at 2^63-1).  stopwatch (optional): for
// progress lines.  keep_dense: nonzero switches the dense-vertex rule off.
// Once the minimum-degree stage runs every adjacency array is freed (pointer
// nulled), also on an error; a stop before it leaves them with the caller.
// 0, 1001 (out of memory, n < 0), or the status of the termination check.
int chol_compute_ordering(Environment *env, int n, int *lengths, int **adjacency, const int *weights, int method,
                          int *levels, uint32_t seed, int *perm, int64_t *factor_nonzeros, int64_t *factor_work,
                          Stopwatch *stopwatch, int keep_dense);

// Replaces the top part of the stack (start *start, size *size, both the top
// entries of the stack arrays) by the connected components of its vertices in
// perm; the components follow one another from the old start, in the order
// found.  Returns how many there are (0 for an empty part).  flags (n, all 0 on
// entry and on return) and order (n) are scratch.
int chol_split_components(Environment *env, int *start, int *size, int *count, const int *lengths,
                          int *const *adjacency, int *perm, int *flags, int *order);

// The minimum-degree stage: variant 0 scores by approximate external degree, 1
// by approximate fill, 2 by approximate fill per input vertex.  Vertices are
// eliminated level by level in increasing order.  position (n) is scratch.  The
// two statistics are written on every return.  0, 1001, or the termination status.
int chol_order_amd(Environment *env, int variant, int n, int *lengths, int **adjacency, int *levels, int *perm,
                   int *position, int64_t *factor_nonzeros, int64_t *factor_work, Stopwatch *stopwatch,
                   int keep_dense);

// Splits the part of m vertices list[0..m) of the graph (graph_n vertices) into
// two sides and a separator: labels[k] (by local index k) is 0 or 1 for the two
// sides, 2 for the separator, and no edge joins side 0 to side 1.  scratch
// (graph_n, all 0 on entry and on return).  random_state advances.  0 or 1001.
int chol_find_separator(Environment *env, int m, int graph_n, const int *lengths, int *const *adjacency,
                        const int *weights, const int *list, int *labels, int *scratch, uint64_t *random_state);

// ---------------------------------------------------------------------------
// The ordering control

// What the ordering is computed for: the matrix kinds.
constexpr char CHOL_KIND_NORMAL = 'b';   // A·Θ·Aᵀ of the LP barrier
constexpr char CHOL_KIND_Q = 'q';        // the quadratic objective Q
constexpr char CHOL_KIND_CONE = 'c';     // the cone barrier's normal matrix

// The plain view of the matrix whose rows are ordered.
//  kind b: A (m rows, ncols columns) column-wise and its row-wise copy; columns
//     with a dense mark are left out; with split columns (the dense extension)
//     split column t adds vertex m + t adjacent to the rows of its pattern.
//  kind q: Q's columns (n = m), its row indices mapped through `q_map` (when
//     given) to vertices; entries on the diagonal or mapped below 0 are skipped.
//  kind c: the graph comes from `build_graph`.
struct OrderingSource {
  int m;                          // rows (kind b) or dimension (kinds q, c)
  int ncols;                      // columns of A (kind b)
  const int64_t *col_start;       // [ncols] start of each column of A
  const int *col_count;           // [ncols] entries of each column
  const int *col_row;             // row indices of A's columns
  const int64_t *row_start;       // [m] start of each row of the row-wise copy
  const int *row_count;           // [m] entries of each row
  const int *row_col;             // column indices of the row-wise copy
  const int *col_dense;           // [ncols] nonzero: a dense column, left out (or null)
  int split_count;                // split columns (the dense extension), 0 without
  const int64_t *split_start;     // [split_count] start of each split column
  const int *split_len;           // [split_count] rows of each split column
  const int *split_row;           // their row indices
  int dense_extension;            // 1: split vertices are part of the graph (no dense-vertex rule)
  const int64_t *q_start;         // kind q: [m] column starts of Q
  const int *q_len;               // kind q: [m] column lengths
  const int *q_index;             // kind q: row indices
  const int *q_map;               // kind q: index map (null: identity)
  // kind c: builds the graph; 0 or a status.
  int (*build_graph)(Environment *env, const void *context, OrderingGraph *out);
  const void *build_context;      // kind c: what build_graph reads
};

// The best candidate of one control call.
struct BestOrdering {
  int64_t ops;         // predicted work (sum of squared column counts), INT64_MAX before any
  int64_t nonzeros;    // predicted nonzeros of L of that candidate
  int seed;            // the seed that produced it (2100000000 before any)
  int kind;            // its method (0 before any)
  int *perm;           // [n] the output ordering (position -> row)
};

// What a control call reports besides the ordering (all optional to read).
struct OrderingOutcome {
  int64_t ops;              // predicted work of the chosen ordering
  int64_t nonzeros;         // predicted nonzeros of L of the chosen ordering
  int64_t lower_nonzeros;   // nonzeros of the lower triangle of the matrix (with the diagonal)
  int kind;                 // the chosen method
  int seed;                 // its seed
  int attempts;             // candidates run
};

// Builds the graph of the source's matrix (exactly sized lists, weights 1).  0 or 1001.
int chol_build_ordering_graph(Environment *env, const OrderingSource *src, char kind, OrderingGraph *out);
// A deep copy of a graph.  0 or 1001 (nothing left built).
int chol_copy_ordering_graph(Environment *env, OrderingGraph *copy, const OrderingGraph *src);
// Frees every array of a graph (null ones ignored) and clears it.
void chol_free_ordering_graph(Environment *env, OrderingGraph *g);

// The driver: orders the rows of the source's matrix (kind b, q or c) with
// `method` (0 automatic, 1, 2, 3) into perm (position -> row, n entries, n the
// graph's vertex count).  outcome (optional) receives the choice.  0 or the
// status of the first attempt or of a set-up failure.
int chol_order_matrix(Environment *env, int *perm, int method, char kind, const OrderingSource *src,
                         OrderingOutcome *outcome);
// Kind q over Q's columns: nothing for n <= 0.
int chol_order_q_columns(Environment *env, int n, const int64_t *q_start, const int *q_len, const int *q_index,
                           const int *q_map, int *perm);

// One attempt: `graph` (consumed; null builds one from src) ordered with `kind`
// and `seed`; under `mutex` (optional) a better result than *best (smaller work,
// or equal with a smaller seed) is copied into best->perm.  print: the
// lower-triangle line on msg_env.  lower (optional) receives the lower-triangle
// count.  0 or a status (the graph is freed either way).
int chol_try_ordering(Environment *env, Environment *msg_env, const OrderingSource *src, int kind, char letter,
                     int print, int seed, Stopwatch *stopwatch, int64_t *lower, BestOrdering *best,
                     OrderingGraph *graph, void *mutex);

// A matrix whose rows are renumbered into factor positions: its columns' row
// indices, values, the right-hand side and the senses.
struct RowPermuteView {
  int m;               // rows
  int ncols;           // columns
  const int64_t *col_start;   // [ncols] start of each column
  const int *col_count;       // [ncols] entries of each column
  int *col_row;        // row indices (rewritten to positions)
  double *col_val;     // values (sorted with their indices)
  double *rhs;         // [m] right-hand side, or null
  char *sense;         // [m] senses, or null
};
// Renumbers the rows: position p receives row ordering[p]; every column is
// sorted by position.  work (m ints) ends as the identity.
void chol_permute_problem_rows(Environment *env, RowPermuteView *view, const int *ordering, int *work);
// The same for one array of 8-byte values per row (nothing for a null array).
void chol_permute_row_vector(int n, const int *ordering, void *values, int *work, WorkCounter *counter);
