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
// ignored).  Out pointers and the violation array may be null.  The work
// arrays of both separators are the MIP object's scratch
// (mip/records/cone_scratch.h), sized at the first call and grown only when a
// call needs more, so that repeated calls allocate nothing; without a MIP
// object a call has arrays of its own.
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
// The separator of cones the presolve disaggregated (the record on problem's
// quadratic-constraint set).  A cone kept whole is cut as the cone list cuts it.
// A disaggregated cone  -t + sum a_j u_j <= 0  with pieces  x_j^2 <= u_j t  is
// judged by v = sqrt(sum a_j x_j^2) - t (stored in violation[cone]) and, when
// the mode asks for it (as for the cone list, on v), cut piece by piece: a
// piece violated at x by more than the list's tolerance (divided by
// max(0.01, |x_j|) when |x_j| < 1) gets its tangent at x, which cuts x off; in
// modes above 1 a piece that holds gets its tangent at the point moved onto the
// cone (t at the body's norm, u_j at x_j^2 / that norm).  A rotated cone
//   L(t, o) + sum a_j v_j <= b  with pieces  z_j^2 <= v_j  (v_j shared by the
// rotated cones) is judged by v = sum a_j z_j^2 + L - b; a piece violated at z
// (or any piece in modes above 1) gets  2 f z_j - v_j <= f^2  at f = z_j, at
// most once per call.  A violated cone whose pieces give no new cut gets the
// tangent of the whole cone.  Pieces with x_j^2 < 1e-6 are skipped.  Same
// outputs; per_piece is not read.
int qc_oa_separate_disagg(Environment *env, MipObject *mip, vrnlp *problem, CutSet *set, const double *x,
                          double ratio_limit, int *out_cuts, int64_t *out_nnz, int *out_uncut, double *violation,
                          int mode, int per_piece);
// The two cuts  +-sqrt(c_j) x_j - sqrt|c_h| x_h <= 0  of every body column of
// every cone of the list, in list order; *out_new counts those not already in
// the set.  0 or the cut set's status.
int qc_oa_add_bound_cuts(Environment *env, const MipConeList *list, CutSet *set, int *out_new);
// Finishes a cut sum val x <= rhs of *nnz entries: with M = max(floor, |rhs|,
// largest |val|) and drop set, entries with |val| <= rel_threshold M and
// |val| <= 0.001 are removed (packed in order).  With no entry left or one of
// magnitude <= 1e-13, *nnz becomes 0 and *out_ratio 1 (result 0); else
// *out_ratio is the largest over the smallest magnitude and the result the
// scaled violation (sum val x - rhs) / M.  work (may be null) is charged.
double qc_oa_finish_cut(const double *x, int *nnz, int32_t *ind, double *val, int drop, double *out_ratio, double rhs,
                        double rel_threshold, double floor, uint64_t *work);
