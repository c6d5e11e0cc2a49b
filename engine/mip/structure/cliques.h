// cliques: the clique table of a MIP and the passes that grow, merge and read it.
//
// A clique is a set of binary literals of which at most one is 1 at any
// feasible point (an equality clique: exactly one).  A literal of binary column
// j is +(j+1) (true when x_j = 1) or -(j+1) (true when x_j = 0); its complement
// is its negation and 0 is never a literal.  Every per-column pair of arrays is
// indexed by CliquePolarity: CLIQUE_NEGATIVE (0) for -(j+1), CLIQUE_POSITIVE
// (1) for +(j+1); the queries take the same enum.
//
// The table stores, per clique, its size, kind and member array, and per
// literal the number of cliques holding it and (when lists are on) their
// indices.  Invariants with lists on: the list of a literal has as many entries
// as its count, and clique c occurs in the list of l once per occurrence of l
// in c; additions and deletions keep the member total equal to the sum of the
// sizes.  A view is a record without storage that reads through its base.
//
// Passes over the table:
//   extension kernel  extend a pairwise-conflicting set greedily to a maximal
//                     clique of the table; extend one stored clique in place
//   growth            extend every stored clique (root and presolve drivers)
//   domination        drop cliques contained in others; fix literals of
//                     cliques holding a column twice; clique merging
//   implied fixings   literals in conflict with both literals of a column;
//                     equivalences from the strongly connected components of
//                     the implication graph of the cliques
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct WorkCounter;
struct MemoryPool;
struct Allocator;
struct Stopwatch;
struct AffineLinkForest;

// Polarity of a literal, and the index of its entry in every per-column pair.
enum CliquePolarity : int32_t {
  CLIQUE_NEGATIVE = 0,  // the literal -(j+1): true when x_j = 0
  CLIQUE_POSITIVE = 1,  // the literal +(j+1): true when x_j = 1
};

// Where a clique came from and how it may be used.
enum CliqueKind : int32_t {
  CLIQUE_KIND_ROW = 0,        // set packing (at most one) taken from a row
  CLIQUE_KIND_EQUALITY = 1,   // exactly one literal is 1 (from an equality row)
  CLIQUE_KIND_KNAPSACK = 2,   // derived from a knapsack row
  CLIQUE_KIND_CONFLICT = 3,   // a two-literal conflict from probing or implications
  CLIQUE_KIND_EXTENDED = 4,   // extended by growth or merging
};
constexpr int CLIQUE_KINDS = 5;

inline int32_t clique_literal(int32_t column, int polarity) {
  return polarity == CLIQUE_POSITIVE ? column + 1 : -(column + 1);
}
inline int32_t clique_literal_column(int32_t literal) { return literal > 0 ? literal - 1 : -literal - 1; }
inline int clique_literal_polarity(int32_t literal) { return literal > 0 ? CLIQUE_POSITIVE : CLIQUE_NEGATIVE; }

struct CliqueTable {
  CliqueTable *base;             // null for a table with storage; for a view the table it reads through
  int32_t count;                 // cliques (deleted ones of size 0 included until a rebuild)
  int32_t capacity;              // clique slots allocated
  int32_t columns;               // n: literals range over +-1 .. +-n
  int64_t members;               // total member entries over all cliques
  int32_t kind_counts[CLIQUE_KINDS];  // cliques per kind (exact after a rebuild)
  int32_t *sizes;                // [capacity] member count; 0 marks a deleted clique
  int32_t *kinds;                // [capacity] CliqueKind
  int32_t **member_arrays;       // [capacity] literals of each clique, null when the size is 0
  int32_t *literal_counts[2];    // [polarity][n] cliques holding each literal
  int32_t **literal_lists[2];    // [polarity][n] clique indices holding each literal; null when lists are off
  MemoryPool *pool;              // owner of every array above (power-of-two size classes)
  Allocator *allocator;          // allocator of the record and of the pool's chunks
};

// --- the table -----------------------------------------------------------------
// All return 0 or 1001 (memory) unless stated.  The work counter may be null
// (the environment's current counter is then charged).

// Frees a table in *slot; makes a new record with n columns.  storage: the pool,
// room for 100 cliques and the literal counts; else the bare record (a view).
int mip_clique_table_new(Environment *env, CliqueTable **slot, int n, int storage, WorkCounter *counter);
// A table with storage; lists switched on when lists is nonzero.
int mip_clique_table_create(Environment *env, CliqueTable **slot, int n, int lists, WorkCounter *counter);
// deep: a new table with the source's cliques in order (lists on when the
// source has them); else a view reading through source.
int mip_clique_table_copy(Environment *env, CliqueTable **slot, const CliqueTable *source, int deep,
                          WorkCounter *counter);
// Destroys the pool and the record; nulls *slot; nothing for an empty slot.
void mip_clique_table_free(CliqueTable **slot, WorkCounter *counter);
// Appends a clique of k literals in the given order with its kind; *index (when
// given) receives its number.  A failure leaves the table as it was.
int mip_clique_table_add(Environment *env, CliqueTable *table, int k, const int32_t *literals, int kind,
                         int32_t *index, WorkCounter *counter);
// Drops literals fixed to 0 (a negative literal when lower >= 0.1, a positive
// one when upper <= 0.9; either array may be null), removes empty cliques,
// sorts members ascending, rebuilds exact lists (switching them on), recounts.
int mip_clique_table_rebuild(Environment *env, CliqueTable *table, const double *lower, const double *upper);
// A table holding cliques becomes an empty one with the same columns and lists.
int mip_clique_table_clear(Environment *env, CliqueTable **slot);
// Adds the scratch table's cliques in order while target's member total is
// below limit, then empties the scratch table.
int mip_clique_table_transfer(Environment *env, CliqueTable *target, CliqueTable **scratch_slot, int64_t limit);
// Removes every literal of the columns marked 1; a clique left with at most one
// literal becomes empty.  Member total and kind counts wait for a rebuild.
void mip_clique_drop_columns(Environment *env, CliqueTable *table, const int32_t *marks);
// Member budget of clique detection: floor(max(1, m) * p) + 100 + 2n, m the
// row view's nonzeros, p hidden parameter clique_work_factor.
int64_t mip_clique_member_budget(Environment *env, const MipObject *mip);
// Sum of the literal values at x minus 1 (violation of the clique at x).
double mip_clique_violation(int k, const int32_t *literals, const double *x, WorkCounter *counter);

// Queries (through the base of a view; no work charged).
int32_t mip_clique_count(const CliqueTable *table);
int64_t mip_clique_total_members(const CliqueTable *table);
int32_t mip_clique_num_columns(const CliqueTable *table);
int32_t mip_clique_kind_count(const CliqueTable *table, int kind);
int32_t mip_clique_size(const CliqueTable *table, int clique);
int32_t mip_clique_kind(const CliqueTable *table, int clique);
const int32_t *mip_clique_members(const CliqueTable *table, int clique);
int32_t mip_clique_literal_count(const CliqueTable *table, int column, CliquePolarity polarity);
const int32_t *mip_clique_literal_list(const CliqueTable *table, int column, CliquePolarity polarity);
// The table with storage a view reads through (the table itself otherwise).
const CliqueTable *mip_clique_storage(const CliqueTable *table);

// --- extension kernel -------------------------------------------------------------
// Degrees and largest clique sizes per literal, computed on demand (-1 until).
struct LiteralDegreeCache {
  int64_t *degree[2];        // [polarity][n] sum over the literal's cliques of size - 1
  int32_t *largest[2];       // [polarity][n] largest size - 1 over the literal's cliques
  int32_t columns;           // n the arrays were made for
};
void mip_clique_free_degree_cache(Environment *env, LiteralDegreeCache *cache);

// Extends the set of *k literals in work (in-set flags 2n entries, -1 on entry
// and exit; slot j for +(j+1), n + j for -(j+1)) by literals that conflict with
// every member, at most additions of them.  With an LP point x only literals
// of value > threshold are candidates, shuffled with *random_state; else with
// scores by increasing |score| of the column; else by the ordering flags.
// work: room for the set and every literal of the first literal's cliques
// (2n always suffices); score_work: max(2n, the largest literal count) doubles.
void mip_clique_extend_greedy(Environment *env, const CliqueTable *table, const double *lower, const double *upper,
                              int32_t *work, int *k, double threshold, int additions, const double *x,
                              uint64_t *random_state, const double *scores, int flags, double *score_work,
                              int32_t *in_set, LiteralDegreeCache *cache, double *measure, WorkCounter *counter);
// Keeps among work[p+1 .. *end-1] the literals sharing a clique with work[p].
void mip_clique_filter_candidates(const CliqueTable *table, int p, int *end, int32_t *work, int32_t *in_set,
                                  double *measure, WorkCounter *counter);
// keys[i] = sign * cached degree (kind 0) or largest size - 1 (kind 1) of
// literals[i]; 1, or 0 after freeing the cache when memory runs out.
int mip_clique_literal_scores(Environment *env, LiteralDegreeCache *cache, const CliqueTable *table,
                              const int32_t *literals, int count, int kind, double sign, double *keys,
                              WorkCounter *counter);
// Extends stored clique q (2 <= size < 100) in place; an equality clique gives
// fixings instead; cliques contained in the result are deleted (size 0).
// counters: per clique, zero on entry and exit; touched: one per clique.
int mip_clique_extend_one(Environment *env, CliqueTable *table, double *lower, double *upper, double *score_work,
                          int flags, int q, int32_t *work, int32_t *in_set, LiteralDegreeCache *cache,
                          int32_t *counters, int32_t *touched, int *extended, int *removed, double *measure,
                          WorkCounter *counter);
// Equality clique e contained in clique c: every literal of c outside e is 0.
void mip_clique_fix_outside_equality(const CliqueTable *table, double *lower, double *upper, int e, int c,
                                     int32_t *in_set, WorkCounter *counter);

// --- growth, domination, merging ---------------------------------------------------
// Root growth on the MIP object's table and bounds with work budget.
int mip_clique_grow_root(Environment *env, vrnlp *lp, MipObject *mip, Stopwatch *probing, double budget);
// Presolve growth on a table and bounds; *changed = 1 when a clique was
// extended.  With threads / 4 > 1 threads at hand, a large table (more than
// 100000 members) and effort above 0.2 (and neither memory emphasis nor an
// ordering parameter), two or three workers race orderings on private copies
// and the one ending with the fewest members wins (the lower index on a tie);
// otherwise one worker runs on the table itself.
int mip_clique_grow_parallel(Environment *env, CliqueTable *table, double *lower, double *upper, int *changed,
                             int threads, double effort, double budget);
int mip_clique_remove_dominated(Environment *env, MipObject *mip, Stopwatch *probing, double budget);
int mip_clique_fix_complementary(Environment *env, MipObject *mip, CliqueTable *table);
int mip_clique_merge(Environment *env, vrnlp *lp, MipObject *mip, CliqueTable *table, Stopwatch *probing);

// --- implied fixings and equivalences ------------------------------------------------
// Fixings (and links into forest, when given) from literals in conflict with
// both literals of a column.  *changed (when given) = 1 when a bound changed.
int mip_clique_probe_literals(Environment *env, const CliqueTable *table, AffineLinkForest *forest,
                              const char *types, double *lower, double *upper, double budget, int *changed);
// Links of equivalent literals (strongly connected components of the clique
// implication graph) into forest; 0 also when memory runs out (pass skipped).
int mip_clique_find_equivalences(Environment *env, const CliqueTable *table, AffineLinkForest *forest,
                                 const char *types, double *lower, double *upper);

// --- the root entry -----------------------------------------------------------------
// What the root clique passes did, for the log lines "Clique table members:
// %lld." (members) and "Clique merging time = " (merge_seconds, merge_ticks).
struct MipCliqueRootCounts {
  int64_t cliques;           // cliques in the table at the end (sum of the kind counts)
  int64_t members;           // member entries at the end
  int32_t kind_counts[CLIQUE_KINDS];
  int64_t fixings;           // bounds of binaries fixed by the passes
  int64_t links;             // equivalences handed to the link forest
  double merge_seconds;      // time of clique merging
  double merge_ticks;
};
// Root clique work on the MIP object: builds the table from the rows (when it
// has none), grows it (budget by probe level), removes dominated cliques,
// fixes complementary literals, merges, and reads implied fixings and
// equivalences; fixings go into the object's bound arrays.  0, 1001, or a MIP
// stop status; infeasible (when given) = 1 when a column's bounds crossed.
int mip_clique_root_passes(Environment *env, vrnlp *lp, MipObject *mip, Stopwatch *probing,
                           MipCliqueRootCounts *counts, int *infeasible);
