// automorphism: symmetry of a model as the automorphism group of a vertex-coloured
// graph, and the search that finds generators of that group.
//
// The graph has a vertex per column (range columns included), row, SOS set and
// link vertex; a nonzero a_ij is an edge between column j and row i, or, when
// a_ij is not the model's most frequent coefficient, a path through a
// coefficient vertex coloured by the value.  Colours encode what a symmetry
// must keep: objective, bounds and type of a column; right-hand side, range
// value and sense of a row; type and size of an SOS set.  Rows with a negative
// right-hand side are read negated (a copy; the model is never written).
//
// The search is individualisation and refinement: an ordered partition of the
// vertices is refined until it is equitable, a vertex of a target cell is made
// a cell of its own, and the search descends.  The first leaf is kept; every
// later node is refined with the first path's trace compared event by event
// (a mismatch prunes the node), and a leaf whose position-wise map onto the
// first leaf preserves every edge is an automorphism.  Automorphisms merge
// vertex orbits (union-find), and at the levels of the first path only one
// vertex per orbit is tried, so the product over those levels of the orbit size
// of the first-path vertex is the order of the group found.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct SosSetStore;
struct OrbitPartition;

// The coloured graph (built by sym_build_graph).
struct ColoredGraph {
  uint64_t vertex_count;   // columns, rows, SOS sets, then link vertices
  uint64_t edge_count;     // undirected edges (each stored in both directions)
  uint64_t isolated_count; // vertices without an edge
  int64_t *begin;          // [vertex_count + 1] neighbours of v: adjacency[begin[v] .. begin[v+1])
  int64_t *adjacency;      // [2 * edge_count] neighbour lists (same allocation as begin)
  int64_t *colour;         // [vertex_count] colour of each vertex
  int64_t colour_count;    // larger than every colour
  int32_t column_count;    // column vertices 0 .. column_count-1
  int32_t other_count;     // rows and SOS sets
};

// Generators found by a search, in cycle form over columns: every cycle lists
// its columns and repeats its first column at its end.
struct GeneratorList {
  int32_t column_count;    // columns of the graph
  int32_t other_count;     // rows and SOS sets of the graph
  int32_t count;           // generators held
  int32_t capacity;        // room in the two arrays
  int64_t **generators;    // [capacity] cycle-form arrays
  int64_t *lengths;        // [capacity] entries of each array
};

struct AutomorphismSearch;

// ---- detection entry points ------------------------------------------------------
// The group of lp under the bounds lb, ub (the problem's own when null):
// builds the graph, searches it and, in mode 1 (MIP), turns the generators
// into symmetric patterns and installs the problem's SymmetryGroup; in mode 0
// (LP) joins the column and row orbits into the two partitions (either may be
// null).  quiet nonzero: the search prints no result line.  work_allowance 0:
// no limit of its own.  Problems with quadratic parts, indicator or general
// constraints, fewer than two columns or rows, or fewer than three nonzeros
// get no group (status 0).  0, 1001 or a stop status (as the search met it).
int sym_run_detection(Environment *env, vrnlp *lp, int quiet, OrbitPartition *columns, OrbitPartition *rows,
                      const double *lb, const double *ub, double work_allowance, int mode);
// The orbits of a continuous problem joined into a column partition (ncols_ext
// elements) and a row partition (nrows elements), under the given bounds.
int sym_lp_orbits(Environment *env, vrnlp *lp, OrbitPartition *columns, OrbitPartition *rows, const double *lb,
                  const double *ub, double work_allowance);
// 1 when the problem holds data the graph cannot express (quadratic parts,
// indicator or general constraints): no symmetry is looked for.
int sym_beyond_the_graph(const vrnlp *lp);

// ---- graph -------------------------------------------------------------------------
// A copy of the type array ('C' everywhere without one) in which continuous SOS
// members are retyped 'D' (a class of their own); null with *status 1001.
char *sym_copy_types(Environment *env, int32_t ncols, const char *types, const SosSetStore *sos, int *status);
// Builds the graph of the model given column-wise (begins, ends, row indices,
// values over ncols columns; colcnt[j] > 0 for a column that takes part).  With
// objective mode on, columns are coloured by objective, bounds and type; off,
// every non-continuous column gets a colour of its own.  rngval may be null.
// *graph stays null when the model is too small for symmetry.  0 or 1001.
int sym_build_graph(Environment *env, int32_t ncols, int32_t nrows, const int64_t *matbeg, const int64_t *matend,
                    const int32_t *matind, const double *matval, const int32_t *colcnt, const char *types,
                    const double *obj, const double *lb, const double *ub, const double *rhs, const char *sense,
                    const double *rngval, const SosSetStore *sos, int objective_mode, ColoredGraph **graph);
void sym_free_graph(Environment *env, ColoredGraph **graph);
// Negates, in the given arrays, the flagged rows: right-hand side, the values
// of the row's entries (rowflag indexed by matind), and 'L' and 'G' swapped.
void sym_negate_rows(const uint8_t *rowflag, int32_t ncols, const int64_t *matbeg, const int64_t *matend,
                     const int32_t *matind, double *matval, int32_t nrows, double *rhs, char *sense);

// ---- search -------------------------------------------------------------------------
// mode 1 (MIP): the first path individualises only columns typed neither 'C'
// nor 'S'; mode 0 (LP): any vertex; mode 3 (presolve): those columns first,
// then any column, with an orbit snapshot of the part below the integer
// choices.  Null after an allocation failure.
AutomorphismSearch *sym_create_search(Environment *env, const ColoredGraph *graph, const char *types, int mode);
void sym_free_search(Environment *env, AutomorphismSearch **search_p);
// The generator list the search appends to (null: none kept); print flag.
void sym_search_attach(AutomorphismSearch *s, GeneratorList *list, int print);
// Runs the search (work_allowance 0: no limit).  0, 1001, or a stop status.
int sym_run_search(Environment *env, AutomorphismSearch *s, double work_allowance);
// The group order found, as log10 (0 for the trivial group).
double sym_search_order_log10(const AutomorphismSearch *s);
// Orbit root (smallest vertex of the orbit) of vertex v.
int64_t sym_search_orbit_root(AutomorphismSearch *s, int64_t v);
// Orbit snapshot root of vertex v in mode 3 (v itself without a snapshot).
int64_t sym_search_snapshot_root(const AutomorphismSearch *s, int64_t v);
// The result line of a group of order 10^log10_order, written into buf (size
// bytes): "Found %lld symmetric permutations." below 10^7, otherwise
// "Found %fe+%d symmetric permutations."; empty for the trivial group.
void sym_format_order_line(double log10_order, char *buf, int size);

// ---- generator lists -------------------------------------------------------------------
GeneratorList *sym_create_generator_list(Environment *env, int *status);
int sym_init_generator_list(Environment *env, GeneratorList *list, int32_t columns, int32_t others, int64_t capacity);
int sym_append_generator(Environment *env, GeneratorList *list, int64_t length, const int64_t *entries);
void sym_free_generator_list(Environment *env, GeneratorList **list_p);

// ---- test and report hook ------------------------------------------------------------
// The group of the problem's graph (mode 1 or 0) without installing anything:
// *log10_order its order as log10, *generators the generators found (either
// may be null).  0, 1001 or a stop status.
int sym_problem_group_order(Environment *env, vrnlp *lp, int mode, double *log10_order, int32_t *generators);
// The generators the search finds on the problem's graph (mode 1 or 0), in
// cycle form, handed to the caller in *list (null when no graph was built;
// the caller frees it with sym_free_generator_list).  0, 1001 or a stop status.
int sym_problem_generators(Environment *env, vrnlp *lp, int mode, GeneratorList **list);

// ---- ordering rows for continuous columns --------------------------------------------
// Restricts the generators to the continuous columns of widest range (when 6
// to 100 of them and at most 100 generators), computes a base and strong
// generating set of the group they generate (base 0, 1, 2, ... in column
// order) and, when the group has order 1000 or more, returns the pairs (i, j)
// with j in the orbit of i under the stabiliser of the selected columns before
// i, when there are more pairs than selected columns: *pairs (2 entries per
// pair, column indices, the caller's to free) and *count; else 0 and null.
// 0 or 1001.
int sym_breaking_pairs(Environment *env, int32_t ncols, const char *types, const double *lb, const double *ub,
                       const GeneratorList *list, int32_t *count, int32_t **pairs);
// A table of k rows of k null permutations (int64 arrays of k points).
int sym_alloc_permutation_table(Environment *env, int32_t k, int64_t ****table);
void sym_free_permutation_table(Environment *env, int32_t k, int64_t ****table);
// Schreier-Sims over k points with base 0 .. k-1: fills table (entry (i, x)
// maps i to x and fixes 0 .. i-1; (i, i) the identity) and consumes the
// generators (freed, *count 0, *generators null).  0 or 1001.
int sym_schreier_sims(Environment *env, int32_t k, int32_t *count, int64_t ***generators, int64_t ***table);

// ---- symmetry in MIP presolve -----------------------------------------------------------
struct AffineLinkForest;
// The search (mode 3) on the arrays of the problem's presolve record (active
// rows and columns; bounds lb, ub of the record's columns): the generators
// found after the snapshot go to list, the snapshot's column orbits (the
// symmetries that leave every integer column in place) join column_partition,
// row_snapshot[i] receives the snapshot root of row i (the identity without a
// snapshot); the orbit maps under all generators, when given, receive each
// row's and column's orbit root.  Problems with quadratic parts, indicator
// constraints or SOS sets are left alone (status 0, nothing joined).
// quiet nonzero: the search prints no result line.  work_allowance 0: no
// limit.  0, 1001 or a stop status.
int sym_search_presolve_record(Environment *env, vrnlp *lp, int quiet, GeneratorList *list,
                               OrbitPartition *column_partition, int32_t *row_snapshot, int32_t *row_orbit,
                               int32_t *column_orbit, const double *lb, const double *ub, double work_allowance);
// Links every member of every class of the partition to the class's
// representative (x_c = x_d, walking each cycle from the representative) in
// the forest; returns the links made.
int64_t sym_aggregate_orbits(Environment *env, const OrbitPartition *partition, AffineLinkForest *forest,
                             const char *types, double *lb, double *ub);
struct PresolveRecord;
// Keeps the generators of the presolve's symmetry detection (in the record's
// column numbers) in the record for the search, in place of any kept before;
// the record owns the list from then on (*list null).  An empty list is kept
// too: it tells the root that the presolve searched and found no generator.
// A null list only frees what was kept.
void sym_keep_detection(Environment *env, PresolveRecord *rec, GeneratorList **list);
// Rewrites the generators (in the record's column numbers) in the numbers of
// the record's presolved problem: a cycle holding a column presolve removed
// goes as a whole, a generator left without a cycle leaves the list.  0.
int sym_map_generators(Environment *env, const PresolveRecord *rec, GeneratorList *list);
// Keeps of the list only the generators that map the problem under the
// bounds lb, ub (the problem's own when null; structural columns) onto
// itself: along every cycle equal type, objective and bounds, and every row
// holding a moved column has its image among the rows.  0 or 1001.
int sym_keep_only_holding_generators(Environment *env, vrnlp *lp, const double *lb, const double *ub,
                                     GeneratorList *list);
