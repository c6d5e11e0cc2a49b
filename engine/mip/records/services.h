// services: the services of MIP subsystems built later that the search
// records call: the heuristic statistics, the
// clique table, the cut pools and cut sets, the MIP quadratic record, general
// constraints and
// indicators, lazy constraints, Benders and the incumbent callback.
//
// Each is declared here with its owner's signature and answered neutrally in
// mip_neutral.cpp (weak definitions): in this build none of these objects is
// ever made, so the creators make nothing, the releases free nothing, the tests
// find nothing and the checks pass.  An owner that is built moves the
// declaration into its own header and its definition replaces the neutral one.
#pragma once

#include <cstdint>

#include "mip/records/heur_stats.h"
#include "mip/records/kappa_stats.h"
#include "mip/records/node_log.h"

struct Environment;
struct vrnlp;
struct MipObject;
struct NodeLogHandle;
struct MipSearchRecord;
struct MipNode;
struct KappaStats;
struct HeuristicStats;
struct CliqueTable;
struct CutPool;
struct CutSet;
struct ProbingStats;
struct SymmetryGroup;
struct IndicatorSet;
struct WorkCounter;
struct ConflictGraph;
struct VarGcdRecord;

// The node-log handle services: mip/node_log.h.

// The condition-number statistics: mip/kappa_stats.h.

// The heuristic statistics: heur/heur_stats.h (through heur/heur.h).

// --- structure of the MIP -------------------------------------------------------
// (The clique table's services are in mip/structure/cliques.h.)
// The learned conflict pool, the row-clause pool and their watch graphs live in
// mip/structure/conflicts.h and mip/structure/row_clauses.h.

// --- the var-GCD record -------------------------------------------------------
// (The row view of the object is built by row_view.h.)
// The var-GCD record of the columns of the problem (null when none is made).
int pre_create_vargcd_record(Environment *env, vrnlp *lp, VarGcdRecord **out);

// --- cut pools and cut sets -----------------------------------------------------
// (Clique detection, cut_build_clique_table, is the cut area's: cuts/cuts.h.)
// (The cut pools and cut sets themselves are the cut area's: cuts/cuts.h.)
// 1 when a candidate solution needs checks beyond the rows (lazy constraints,
// Benders, a lazy-constraint or incumbent callback).
int cut_solution_check_required(Environment *env, vrnlp *original, vrnlp *lp);

// --- quadratic data, general constraints, indicators, Benders --------------------
// Copies the quadratic constraints of src into dst; a status that refuses the
// copy when quadratic constraints cannot be copied.
int qc_copy_qconstrs(Environment *env, vrnlp *src, vrnlp *dst);
// True when the problem carries MIP quadratic data.
int lp_has_mip_quad_data(const vrnlp *lp);
// True when that data holds a quadratic matrix; its entry count.
int qc_has_mip_quadratic_matrix(const vrnlp *lp);
int64_t qc_mip_quadratic_entry_count(const vrnlp *lp);
// True when the problem is the master of a Benders decomposition.
int bd_is_master_problem(const vrnlp *lp);
// Heuristic 36: the Benders heuristic (no decomposition in this build: nothing found).
struct MipHolder;
struct MipSearchRecord;
int bd_run_heuristic(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *aux_problem, MipHolder *holder,
                     MipSearchRecord *search, int thread_slot, int *found, double *objective);
// The transformed sizes of the MIP object of the problem a Benders master was
// made from; -1 each when there is none.
void bd_source_transformed_sizes(const vrnlp *lp, int *rows, int *columns, int64_t *nonzeros);
// Frees the Benders work record of a search record; nulls it.
void bd_free_search_data(Environment *env, void **record_p);


