// cone_cuts: tangent cuts of the cones of a quadratically constrained MIP (cut
// type 28, "Cone"), the outer approximation of its node QCP in the node LP.
//
// A cone k of the MIP object's cone list (cone_list.h) reads
//   sum_body c_j x_j^2 <= |c_h| x_h^2,  x_h >= 0,
// that is ||D x|| <= sqrt|c_h| x_h with D = diag(sqrt c_j).  At a point x^
// with nu = ||D x^|| > 0 its tangent, scaled by nu, is
//   sum c_j x^_j x_j - sqrt|c_h| nu x_h <= 0,
// valid for every point of the cone by Cauchy-Schwarz.  Cuts go to the caller's
// cut set in the sense 'L' with right-hand side 0.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipConeList;
struct CutSet;

// The cut type of the cones' tangent cuts in the cut-type table.
constexpr int kConeCutType = 28;

// Separates the cones of problem at x into set: through the disaggregated
// separator when problem's quadratic constraints carry a cone disaggregation,
// else over the MIP object's cone list (qc_oa_separate_cones, per_piece
// ignored).  Out pointers and the violation array may be null.
int qc_oa_separate(Environment *env, MipObject *mip, vrnlp *problem, CutSet *set, const double *x, int *out_cuts,
                   double ratio_limit, int64_t *out_nnz, int *out_uncut, double *violation, int mode, int per_piece);
// The cone list's separator.  Per cone the violation v = nu - sqrt|c_h| x_h
// goes into violation[k] (0 for a body all zero at x), whose entry value is the
// violation of the previous call (1e75 for none).  Which cones are cut by
// mode, with r = v / nu and tau = VRN_PARAM_EPRHS + 1e-13:
//   0: r > tau, and no previous value, or v > 1e4, or v < previous / 2;
//   1: r > tau;  2: v > -1e8 or r > tau;  3 and above: every cone.
// A body value enters the cut when |x_j| > max(1, nu) 1e-10; a cut whose
// coefficient ratio exceeds ratio_limit is not added.  out_uncut counts the
// cones violated by more than the list's tolerance that got no new cut.
// 0, 1001 or the cut set's status.
int qc_oa_separate_cones(Environment *env, MipObject *mip, vrnlp *problem, CutSet *set, const double *x,
                         int *out_cuts, double ratio_limit, int64_t *out_nnz, int *out_uncut, double *violation,
                         int mode);
// The separator of cones the presolve disaggregated.  Same outputs.
int qc_oa_separate_disagg(Environment *env, MipObject *mip, vrnlp *problem, CutSet *set, const double *x,
                          double ratio_limit, int *out_cuts, int64_t *out_nnz, int *out_uncut, double *violation,
                          int mode, int per_piece);
// The two cuts  +-sqrt(c_j) x_j - sqrt|c_h| x_h <= 0  of every body column of
// every cone of the list, in list order; *out_new counts those not already in
// the set.  0 or the cut set's status.
int qc_oa_add_bound_cuts(Environment *env, const MipConeList *list, CutSet *set, int *out_new);
