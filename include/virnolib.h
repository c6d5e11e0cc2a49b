/*
 * virnolib.h: public interface of the VIRNO callable library (libvirno1271.so).
 *
 * The library solves linear programs, pure network problems, convex quadratic
 * and quadratically constrained programs (second-order cones among them), and
 * their mixed-integer forms, by the simplex, barrier, branch-and-cut and Benders
 * decomposition optimizers.  Every exported function takes the environment first (and the
 * problem second where there is one) and returns an int status, 0 for success.
 *
 * This header carries the types and the fixed constants; the message buffer
 * size, problem types, MIP statuses and error codes, the parameter numbers and
 * the declarations of the API families are generated from the library's own
 * tables into virnolib_constants.h, virnolib_params.h and virnolib_api.h, which
 * it includes.
 */
#ifndef VIRNOLIB_H
#define VIRNOLIB_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "virnolib_constants.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VIRNO_BUILDING_LIBRARY)
#define VRN_API __attribute__((visibility("default")))
#else
#define VRN_API
#endif

#define VRN_VERSION 12070100
#define VRN_VERSION_STRING "12.7.1.0"
#define VRN_INFBOUND 1.0e20
#define VRN_BIGREAL 1.0e75
#define VRN_BIGINT 2100000000
#define VRN_BIGLONG 9223372036800000000LL
#define VRN_STR_PARAM_MAX 512

/* Objective sense. */
#define VRN_MIN 1
#define VRN_MAX -1

#define VRN_PARAMTYPE_NONE 0
#define VRN_PARAMTYPE_INT 1
#define VRN_PARAMTYPE_DOUBLE 2
#define VRN_PARAMTYPE_STRING 3
#define VRN_PARAMTYPE_LONG 4

/* Solution statuses of the continuous optimizers. */
#define VRN_STAT_OPTIMAL 1
#define VRN_STAT_UNBOUNDED 2
#define VRN_STAT_INFEASIBLE 3
#define VRN_STAT_INForUNBD 4
#define VRN_STAT_OPTIMAL_INFEAS 5
#define VRN_STAT_NUM_BEST 6
#define VRN_STAT_ABORT_IT_LIM 10
#define VRN_STAT_ABORT_TIME_LIM 11
#define VRN_STAT_ABORT_OBJ_LIM 12
#define VRN_STAT_ABORT_USER 13
#define VRN_STAT_ABORT_DETTIME_LIM 25

/* Statuses of a FeasOpt run (continuous, then mixed-integer originals). */
#define VRN_STAT_FEASIBLE_RELAXED_SUM 14
#define VRN_STAT_OPTIMAL_RELAXED_SUM 15
#define VRN_STAT_FEASIBLE_RELAXED_INF 16
#define VRN_STAT_OPTIMAL_RELAXED_INF 17
#define VRN_STAT_FEASIBLE_RELAXED_QUAD 18
#define VRN_STAT_OPTIMAL_RELAXED_QUAD 19
#define VRN_STAT_FEASIBLE 23
/* The mixed-integer ones (VRNMIP_FEASIBLE_RELAXED_SUM ... VRNMIP_FEASIBLE) are
   among the MIP statuses of virnolib_constants.h. */

/* FeasOpt modes (VRN_PARAM_FEASOPTMODE). */
#define VRN_FEASOPT_MIN_SUM 0
#define VRN_FEASOPT_OPT_SUM 1
#define VRN_FEASOPT_MIN_INF 2
#define VRN_FEASOPT_OPT_INF 3
#define VRN_FEASOPT_MIN_QUAD 4
#define VRN_FEASOPT_OPT_QUAD 5

/* Optimizer methods (VRN_ALG_NONE: no solution, in VRNsolninfo). */
#define VRN_ALG_NONE -1
#define VRN_ALG_AUTOMATIC 0
#define VRN_ALG_PRIMAL 1
#define VRN_ALG_DUAL 2
#define VRN_ALG_NET 3
#define VRN_ALG_BARRIER 4
#define VRN_ALG_SIFTING 5
#define VRN_ALG_CONCURRENT 6

/* Basis statuses. */
#define VRN_AT_LOWER 0
#define VRN_BASIC 1
#define VRN_AT_UPPER 2
#define VRN_FREE_SUPER 3

/* Quality codes of VRNgetdblquality and VRNgetintquality. */
#define VRN_MAX_PRIMAL_INFEAS 1
#define VRN_MAX_SCALED_PRIMAL_INFEAS 2
#define VRN_SUM_PRIMAL_INFEAS 3
#define VRN_SUM_SCALED_PRIMAL_INFEAS 4
#define VRN_MAX_DUAL_INFEAS 5
#define VRN_MAX_SCALED_DUAL_INFEAS 6
#define VRN_SUM_DUAL_INFEAS 7
#define VRN_SUM_SCALED_DUAL_INFEAS 8
#define VRN_MAX_INT_INFEAS 9
#define VRN_SUM_INT_INFEAS 10
#define VRN_MAX_PRIMAL_RESIDUAL 11
#define VRN_MAX_SCALED_PRIMAL_RESIDUAL 12
#define VRN_SUM_PRIMAL_RESIDUAL 13
#define VRN_SUM_SCALED_PRIMAL_RESIDUAL 14
#define VRN_MAX_DUAL_RESIDUAL 15
#define VRN_MAX_SCALED_DUAL_RESIDUAL 16
#define VRN_SUM_DUAL_RESIDUAL 17
#define VRN_SUM_SCALED_DUAL_RESIDUAL 18
#define VRN_MAX_COMP_SLACK 19
#define VRN_SUM_COMP_SLACK 21
#define VRN_MAX_X 23
#define VRN_MAX_SCALED_X 24
#define VRN_MAX_PI 25
#define VRN_MAX_SCALED_PI 26
#define VRN_MAX_SLACK 27
#define VRN_MAX_SCALED_SLACK 28
#define VRN_MAX_RED_COST 29
#define VRN_MAX_SCALED_RED_COST 30
#define VRN_SUM_X 31
#define VRN_SUM_SCALED_X 32
#define VRN_SUM_PI 33
#define VRN_SUM_SCALED_PI 34
#define VRN_SUM_SLACK 35
#define VRN_SUM_SCALED_SLACK 36
#define VRN_SUM_RED_COST 37
#define VRN_SUM_SCALED_RED_COST 38
#define VRN_KAPPA 39
#define VRN_OBJ_GAP 40
#define VRN_DUAL_OBJ 41
#define VRN_PRIMAL_OBJ 42
#define VRN_MAX_QCPRIMAL_RESIDUAL 43
#define VRN_SUM_QCPRIMAL_RESIDUAL 44
#define VRN_MAX_QCSLACK_INFEAS 45
#define VRN_SUM_QCSLACK_INFEAS 46
#define VRN_MAX_QCSLACK 47
#define VRN_SUM_QCSLACK 48
#define VRN_MAX_INDSLACK_INFEAS 49
#define VRN_SUM_INDSLACK_INFEAS 50
#define VRN_EXACT_KAPPA 51
#define VRN_KAPPA_STABLE 52
#define VRN_KAPPA_SUSPICIOUS 53
#define VRN_KAPPA_UNSTABLE 54
#define VRN_KAPPA_ILLPOSED 55
#define VRN_KAPPA_MAX 56
#define VRN_KAPPA_ATTENTION 57

/* Where-from codes of the MIP search's callbacks. */
#define VRN_CALLBACK_MIP 101
#define VRN_CALLBACK_MIP_BRANCH 102
#define VRN_CALLBACK_MIP_NODE 103
#define VRN_CALLBACK_MIP_HEURISTIC 104
#define VRN_CALLBACK_MIP_SOLVE 105
#define VRN_CALLBACK_MIP_CUT_LOOP 106
#define VRN_CALLBACK_MIP_PROBE 107
#define VRN_CALLBACK_MIP_FRACCUT 108
#define VRN_CALLBACK_MIP_DISJCUT 109
#define VRN_CALLBACK_MIP_FLOWMIR 110
#define VRN_CALLBACK_MIP_INCUMBENT_NODESOLN 111
#define VRN_CALLBACK_MIP_DELETENODE 112
#define VRN_CALLBACK_MIP_BRANCH_NOSOLN 113
#define VRN_CALLBACK_MIP_CUT_LAST 114
#define VRN_CALLBACK_MIP_CUT_FEAS 115
#define VRN_CALLBACK_MIP_CUT_UNBD 116
#define VRN_CALLBACK_MIP_INCUMBENT_HEURSOLN 117
#define VRN_CALLBACK_MIP_INCUMBENT_USERSOLN 118
#define VRN_CALLBACK_MIP_INCUMBENT_MIPSTART 119

/* User actions of the MIP control callbacks. */
#define VRN_CALLBACK_DEFAULT 0
#define VRN_CALLBACK_FAIL 1
#define VRN_CALLBACK_SET 2
#define VRN_CALLBACK_ABORT_CUT_LOOP 3

/* Purgeability of the rows VRNcutcallbackadd adds. */
#define VRN_USECUT_FORCE 0
#define VRN_USECUT_PURGE 1
#define VRN_USECUT_FILTER 2

/* Answers of VRNgetcallbacknodeintfeas. */
#define VRN_INTEGER_FEASIBLE 0
#define VRN_INTEGER_INFEASIBLE 1
#define VRN_IMPLIED_INTEGER_FEASIBLE 2

/* MIP items of VRNgetcallbackinfo. */
#define VRN_CALLBACK_INFO_BEST_INTEGER 101
#define VRN_CALLBACK_INFO_BEST_REMAINING 102
#define VRN_CALLBACK_INFO_NODE_COUNT 103
#define VRN_CALLBACK_INFO_NODES_LEFT 104
#define VRN_CALLBACK_INFO_MIP_ITERATIONS 105
#define VRN_CALLBACK_INFO_CUTOFF 106
#define VRN_CALLBACK_INFO_MIP_FEAS 109
#define VRN_CALLBACK_INFO_MY_THREAD_NUM 123
#define VRN_CALLBACK_INFO_USER_THREADS 124
#define VRN_CALLBACK_INFO_MIP_REL_GAP 125
#define VRN_CALLBACK_INFO_NODE_COUNT_LONG 140
#define VRN_CALLBACK_INFO_NODES_LEFT_LONG 141
#define VRN_CALLBACK_INFO_MIP_ITERATIONS_LONG 142

/* Items of VRNgetcallbacknodeinfo and VRNgetcallbackseqinfo. */
#define VRN_CALLBACK_INFO_LAZY_SOURCE 143
#define VRN_CALLBACK_INFO_NODE_SIINF 201
#define VRN_CALLBACK_INFO_NODE_NIINF 202
#define VRN_CALLBACK_INFO_NODE_ESTIMATE 203
#define VRN_CALLBACK_INFO_NODE_DEPTH 204
#define VRN_CALLBACK_INFO_NODE_OBJVAL 205
#define VRN_CALLBACK_INFO_NODE_TYPE 206
#define VRN_CALLBACK_INFO_NODE_VAR 207
#define VRN_CALLBACK_INFO_NODE_SOS 208
#define VRN_CALLBACK_INFO_NODE_SEQNUM 209
#define VRN_CALLBACK_INFO_NODE_USERHANDLE 210
#define VRN_CALLBACK_INFO_NODE_NODENUM 211
#define VRN_CALLBACK_INFO_NODE_SEQNUM_LONG 220
#define VRN_CALLBACK_INFO_NODE_NODENUM_LONG 221
#define VRN_CALLBACK_INFO_NODE_DEPTH_LONG 222

/* Items of VRNgetcallbacksosinfo. */
#define VRN_CALLBACK_INFO_SOS_TYPE 240
#define VRN_CALLBACK_INFO_SOS_SIZE 241
#define VRN_CALLBACK_INFO_SOS_IS_FEASIBLE 242
#define VRN_CALLBACK_INFO_SOS_MEMBER_INDEX 244
#define VRN_CALLBACK_INFO_SOS_MEMBER_REFVAL 246
#define VRN_CALLBACK_INFO_SOS_NUM 247

/* Items of VRNgetcallbackindicatorinfo. */
#define VRN_CALLBACK_INFO_IC_NUM 260
#define VRN_CALLBACK_INFO_IC_IMPLYING_VAR 261
#define VRN_CALLBACK_INFO_IC_IMPLIED_VAR 262
#define VRN_CALLBACK_INFO_IC_SENSE 263
#define VRN_CALLBACK_INFO_IC_COMPL 264
#define VRN_CALLBACK_INFO_IC_RHS 265
#define VRN_CALLBACK_INFO_IC_IS_FEASIBLE 266

/* Constraint kinds of VRNEgetnumgconstrs and VRNEdelgconstrs. */
#define VRN_CON_LOWER_BOUND 1
#define VRN_CON_UPPER_BOUND 2
#define VRN_CON_LINEAR 3
#define VRN_CON_QUADRATIC 4
#define VRN_CON_SOS 5
#define VRN_CON_INDICATOR 6
#define VRN_CON_MINEXPR 7
#define VRN_CON_MAXEXPR 8
#define VRN_CON_PWL 9
#define VRN_CON_ABS 9
#define VRN_CON_DISJCST 10
#define VRN_CON_INDDISJCST 11
#define VRN_CON_SETVAR 12
#define VRN_CON_SETVARMEMBER 13
#define VRN_CON_SETVARCARD 14
#define VRN_CON_SETVARSUM 15
#define VRN_CON_SETVARMIN 16
#define VRN_CON_SETVARMAX 17
#define VRN_CON_SETVARSUBSET 18
#define VRN_CON_SETVARDOMAIN 19
#define VRN_CON_SETVARUNION 20
#define VRN_CON_SETVARINTERSECTION 21
#define VRN_CON_SETVARNULLINTERSECT 22
#define VRN_CON_SETVARINTERSECT 23
#define VRN_CON_SETVAREQ 24
#define VRN_CON_SETVARNEQ 25
#define VRN_CON_SETVARNEQCST 26
#define VRN_CON_LAST_CONTYPE 27

typedef struct vrnenv *VRNENVptr;
typedef const struct vrnenv *VRNCENVptr;
typedef struct vrnlp *VRNLPptr;
typedef const struct vrnlp *VRNCLPptr;
typedef struct vrnnet *VRNNETptr;
typedef const struct vrnnet *VRNCNETptr;
typedef struct vrnchannel *VRNCHANNELptr;
typedef struct vrnserializer *VRNSERIALIZERptr;
typedef struct vrndeserializer *VRNDESERIALIZERptr;
typedef const struct vrnserializer *VRNCSERIALIZERptr;
typedef const struct vrndeserializer *VRNCDESERIALIZERptr;

typedef int VRNINT;
typedef long long VRNLONG;

#ifdef __cplusplus
}
#endif

#if __has_include("virnolib_params.h")
#include "virnolib_params.h"
#endif
#include "virnolib_api.h"

#endif /* VIRNOLIB_H */
