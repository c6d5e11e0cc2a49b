// probe: probing on binaries.
//
// Probing tentatively fixes a binary column to 0 and to 1, propagates each
// fixing to a fixed point, undoes it, and keeps what holds in both cases (or
// the one case that is feasible): fixings, tightened bounds, affine links
// x_i = scale * x_c + offset, two-literal cliques, implications on non-binary
// columns and on the slacks of inequality rows (a row that a probe leaves
// slack by 1e-4 or more), and row slacks that cannot be at their loose end (such an
// inequality holds with equality at every feasible point).  Propagation runs
// through the rows and through what the MIP object's propagation view holds:
// the clique table, the implication store (applied to the probed fixing and
// the cliques it sets), the GUB links (their rows are handed to the link
// propagator), the special ordered sets and, when the search may use it, the
// objective against the cutoff and the best bound.
//
// The state of one probing run is a view: the bounds of the columns and row
// slacks, the row activities with their infinite counts, a row queue (row
// sides, the objective, the sets), a bound queue (binary literals that became
// true) and four change logs (lower and upper bound changes of each probe
// direction) that record the old value of every index changed, so that a
// probe is undone at the cost of what it changed.  Several workers probe every k-th candidate on
// private views in passes; between passes they merge into the shared view one at
// a time in the fixed order of a TurnRing, so a run gives the same result at any
// timing.  Work is charged to a counter of the run (one per worker), added to the
// environment's counter at the end; the process-wide default counter is never
// installed.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct WorkCounter;


// --- findings -------------------------------------------------------------------
// x_source = side implies x_target >= value ('L') or <= value ('U'); a source
// or target n + r stands for the slack of row r (rhs - activity for an 'L'
// row, activity - rhs for a 'G' row; a row target has sense 'L').
struct ProbeImplication {
  int32_t source;
  int32_t side;
  int32_t target;
  char sense;
  double value;
};
// x_column = scale * x_parent + offset.
struct ProbeLink {
  int32_t column;
  int32_t parent;
  double scale;
  double offset;
};

// Growable lists of what a probing run derived beyond bounds and senses.
// Clique literals are +(j+1) for x_j = 1 and -(j+1) for x_j = 0.
struct ProbeFindings {
  ProbeImplication *implications;
  int64_t implication_count, implication_capacity, implication_limit;
  int32_t *clique_literals;   // two per clique
  int64_t clique_count, clique_capacity;
  int64_t clique_member_budget;   // cliques are added while 2 * count stays below it
  ProbeLink *links;
  int64_t link_count, link_capacity;
};

void prb_findings_init(ProbeFindings *f, int64_t implication_limit, int64_t clique_member_budget);
void prb_findings_free(Environment *env, ProbeFindings *f);
// The list of another appended (implications, cliques while within the budget,
// links); 0 or 1001.
int prb_findings_append(Environment *env, ProbeFindings *into, const ProbeFindings *from);

// --- result of a root run ---------------------------------------------------------
struct ProbeRunResult {
  int64_t candidates;   // candidates listed
  int64_t probed;       // columns and rows probed
  int64_t fixed;        // binary bound changes
  int64_t tightened;    // other bound changes
  int64_t senses;       // rows whose slack must be 0 (equality rows)
  int32_t threads;      // workers used
  uint64_t work;        // work units the run charged
  double seconds;
};

// The findings of the last root probing run of a MIP object (null when none ran),
// kept until the object's next run or prb_forget_root_findings.
const ProbeFindings *prb_root_findings(const MipObject *mip);
const ProbeRunResult *prb_root_result(const MipObject *mip);
// Rows of the last run whose slack was found to be 0 (flag per row), or null.
const char *prb_root_equality_rows(const MipObject *mip);
void prb_forget_root_findings(Environment *env, const MipObject *mip);

// Root probing.  Runs prb_probe_run only while the stopwatch is below
// VRN_PARAM_PROBETIME seconds and VRN_PARAM_PROBEDETTIME ticks.
// The MIP object's bounds (columns and row slacks) receive the fixings and
// tightened bounds; a row whose slack must be 0 gets slack upper bound 0 (and,
// with senses allowed, the flag of prb_root_equality_rows).  Status 0, 1001, a
// MIP stop status, 101 or 103 when probing proves that no (better) solution
// exists.  *outcount = fixed + tightened.
int prb_probe(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, const double *x, int level,
              int mode, int close, Stopwatch *stopwatch, int *outcount);
int prb_probe_run(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, const double *x, int level,
                  int mode, int close, Stopwatch *stopwatch, int *outcount);
// Hands the findings of the last root run to the MIP object's structures:
// implications to its implication store, two-literal cliques of unfixed columns
// to its clique table (kind conflict, within the member budget), links to its
// link forest.  0 or 1001; the counts say what was handed over.
int prb_publish_findings(Environment *env, vrnlp *lp, MipObject *mip, int64_t *cliques_added,
                         int64_t *implications_added, int64_t *links_added);
// Whether the run may turn inequality rows into equalities (the problem is a
// copy the engine derived): set before prb_probe by root preparation.
void prb_allow_sense_changes(MipObject *mip, int allow);

// Node probing over caller bounds (n columns): probes the given binary
// candidates without storing structure and returns the derived bound changes of
// the columns that are not continuous (column, sense 'L'/'U', value; at most 2n
// entries; every change a probe derives, also one that earlier changes already
// imply).  *infeasible is 1 when probing proves the bounds infeasible.  The
// work used is added to *work, the candidates probed to *probed (when given).
// The budget (0 = none) counts the work from the start of the call, set-up
// included: no probe starts once it is exceeded.  The stop poll runs before
// each probe (the work so far already charged to the environment's counter); a
// stop request ends the loop with its MIP form (env_map_stop_status_to_mip).
// 0, 1001 or that stop status.
// The MIP object keeps the rows and columns this builds, with the inputs they
// were made from, and the work lists between calls (freed with the object): a
// call whose inputs match reuses them and charges what a fresh build would.
// Node probing of one MIP object runs on one thread at a time (each search
// worker probes on its own copy of the object).
int prb_node_probe_bounds(Environment *env, vrnlp *lp, MipObject *mip, const double *lower, const double *upper,
                          int count, const int *candidates, uint64_t budget, int *infeasible, int *change_count,
                          int *change_columns, char *change_senses, double *change_values, uint64_t *work,
                          int *probed = nullptr);

// Node probing decision of VRN_PARAM_PRESLVND and the node-probing statistics:
// the level (-1 none, 2 or 3) and the budget (0 = none) a node probe would get.
void prb_node_probe_plan(Environment *env, MipObject *mip, int *level, uint64_t *budget);

// Probes the binaries of the search record's list of integer infeasibilities
// of the node LP solution (basis positions mapped through the node LP's basis
// head when it has one), in the list's order (level 3: then every other binary
// the node leaves free, in column order), over the node's bounds (node_key:
// the node's sequence number, whose cached bounds tighten them; -1 for none),
// within the work budget counted from the start of the call (0 = none); every
// derived change of a column that is not continuous joins the node's
// bound-change list and the node LP.  The search record's watch graph over the
// row-clause pool is fitted to the pool, brought up to date with the node
// bounds, told of the changes and given the final bounds.  The node-probing
// statistics of the MIP object receive the call.  The probing of the search's
// current node is prb_node_probe (tree/node.h).
int prb_node_probe_run(Environment *env, vrnlp *lp, vrnlp *node_lp, MipObject *mip, MipSearchRecord *search,
                       int64_t node_key, int level, uint64_t budget, int *count);

// Probing over symmetry orbits (the problem's symmetry group, lp->mip): for
// each integer column j (mode 0: all, by |c| ascending unless all costs are
// one nonzero value; mode 1: those fractional in x), the unfixed members of
// j's orbit under the exchanges valid at the lower bounds are pushed to j's
// lower bound at once; when propagation proves that infeasible, some member
// lies above it and by symmetry j does: its lower bound rises by one.  Only
// bounds are derived.  The MIP object's bounds take the changes; *outcount =
// fixed + tightened.  0, 1001, a MIP stop status, or 101 / 103 when a raised
// bound is infeasible too (the bounds are then left as they were).
int prb_orbit_probe(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, const double *x, int mode,
                    Stopwatch *stopwatch, int *outcount);
