// cuts: the entries of the cut separators that the separation round of the
// MIP search calls (mip_run_separators).  The reference check of separated
// cuts and bounds, which the round and the root cut loop run around the
// separators, comes with this header (mip/pools/cut_reference.h).
//
// Every separator entry shares one calling shape:
//   env, user problem (the problem the caller handed to the MIP optimizer),
//   problem (the MIP problem the search runs on), node LP (its current LP,
//   solved), MipObject, search record (its point buffer holds the LP values),
//   separation context (loaded by the separator as it needs), cut pool and the
//   slot whose cut set receives the cuts, cap of cuts, nonzero budget, then
//   the family's own arguments, then out cuts added and out nonzeros added.
// A separator adds at most `max_cuts` cuts, stops once the nonzeros added
// reach `max_nnz`, and reports what it added (bound tightenings count as cuts
// for the separators that say so).  It returns 0, 1001, a stop status or a
// callee's status.  The MIR/flow separator (cut_separate_mir_flow, sep_mir_flow.h)
// and the implied-bound separator (cut_separate_implied_bounds, engine/mip)
// keep their own shapes.
#pragma once

#include <cstdint>

#include "mip/pools/cut_reference.h"


struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct SeparationContext;
struct CutPool;
struct LandpState;

// Knapsack, GUB and local covers.  knapsack / gub / local: which kinds are
// wanted; model_rows: the MipObject's row count (rows beyond it are cuts).
int cut_separate_covers(Environment *env, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                        MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                        int64_t max_nnz, int knapsack, int gub, int local, int model_rows, int *out_cuts,
                        int64_t *out_nnz);
// Covers from every fitting subset of the MipObject's enumerated-cover table
// (nothing when the object holds no table).
int cut_separate_enum_cover(Environment *env, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                            MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                            int64_t max_nnz, int *out_cuts, int64_t *out_nnz);
// Clique cuts from the MipObject's clique table.
int cut_separate_cliques(Environment *env, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                         MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                         int64_t max_nnz, int *out_cuts, int64_t *out_nnz);
// All-different cuts (root only; recorded under the implied-bound type).
int cut_separate_alldiff(Environment *env, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                         MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                         int64_t max_nnz, int *out_cuts, int64_t *out_nnz);
// Zero-half cuts; root: 1 at the root.
int cut_separate_zerohalf(Environment *env, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                          MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                          int64_t max_nnz, int root, int *out_cuts, int64_t *out_nnz);
// Flow-path cuts.
int cut_separate_flow_path(Environment *env, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                           MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                           int64_t max_nnz, int *out_cuts, int64_t *out_nnz);
// Multi-commodity-flow cuts.
int cut_separate_mcf(Environment *env, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                     MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                     int64_t max_nnz, int *out_cuts, int64_t *out_nnz);
// Objective-disjunction cuts (the round hands slot 0).
int cut_separate_objective_disjunction(Environment *env, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp,
                                       MipObject *mip, MipSearchRecord *search, SeparationContext *ctx,
                                       CutPool *pool, int slot, int max_cuts, int64_t max_nnz, int *out_cuts,
                                       int64_t *out_nnz);
// Disjunctive cuts; node_value: 0 at the root, the worker's value at nodes.
int cut_separate_disjunctive(Environment *env, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                             MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                             int64_t max_nnz, int node_value, int *out_cuts, int64_t *out_nnz);
// Gomory fractional cuts; root: 1 at the root (global bounds change only
// then).  landp_columns (one entry per column, or null) receives the columns
// handed on to lift-and-project, their count in *landp_count (null when not
// asked).
int cut_separate_gomory(Environment *env, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                        MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                        int64_t max_nnz, int node_value, int root, int32_t *landp_columns, int *landp_count,
                        int *out_cuts, int64_t *out_nnz);
// Lift-and-project cuts with the root loop's state; columns: those the Gomory
// separator handed on (null, count 0: the separator picks its own).
int cut_separate_landp(Environment *env, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                       MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                       int64_t max_nnz, LandpState *state, const int32_t *columns, int column_count, int *out_cuts,
                       int64_t *out_nnz);
// The lift-and-project state of one root cut loop (call_limit: calls allowed);
// 1001 when memory runs out.  Freeing ignores a null state and nulls the pointer.
int cut_create_landp_state(Environment *env, LandpState **out, int64_t call_limit);
void cut_free_landp_state(Environment *env, LandpState **state_p);
// GCS cuts (clause sub-MIP).
int cut_separate_gcs(Environment *env, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                     MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                     int64_t max_nnz, int *out_cuts, int64_t *out_nnz);
