// q_factor: the L·D·Lᵀ factor of a problem's Q over its quadratic columns, with
// 1×1 and 2×2 pivots, that presolve rewrites an indefinite Q through.
//
// The factor is the QpData's AugmentedFactor (augfactor.h) of kind 'q', made
// by the augmented factor's own numeric engine: per supernode, its index list
// holds places in Q's list of quadratic columns (quadratic-list positions),
// and its block holds d and L below it for a 1×1 pivot, the pivot block
// B = [t u; u v] and L·B below it for a 2×2 pivot.  Presolve gives every
// significant pivot new rows and columns; the counts here size them.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;
struct AugmentedFactor;

// Rebuilds the AugmentedFactor of lp's QpData: releases the one it holds,
// makes a new one of order nquad (own engine), orders Q's graph, analyses it
// and factors σ·Q.  0 (also without quadratic data) or the first failure; on
// failure the new, incomplete factor stays with the QpData for the next
// rebuild or its release.
int chol_refactor_q_for_presolve(Environment *env, vrnlp *lp);
// Fills the factor's per-position entry counts (when it has the array) and its
// entry_total, the entries the rewritten Q needs, with 1e-13 as the
// significance threshold: a 1×1 pivot d with √|d| above it counts its own
// position and each row of L below it above it in magnitude; each position of
// a 2×2 pivot counts when an eigenvector with a significant eigenvalue has a
// significant component there, with the rows of L = (L·B)·B⁻¹ of that
// column.  *n_2x2 gets the 2×2 pivots, *n_negative the negative 1×1 pivots
// that count.
void chol_count_factor_entries(AugmentedFactor *factor, WorkCounter *counter, int *n_2x2, int *n_negative);
// Eigenvalues λ1 ≥ λ2 of the symmetric [a b; b c] and their unit
// eigenvectors (p, q) and (r, s).  Meant for genuine 2×2 pivots: with b = 0
// and a = c both vectors have length 0 and the result is not defined.
void chol_eigen_2x2(double *lambda1, double *lambda2, double *p, double *q, double *r, double *s, double a,
                    double b, double c);
// Q's position map (column -> quadratic-list position, −1 for none) and the
// per-position entry counts of the QpData's factor of Q (null without one, or
// before chol_count_factor_entries); both null without quadratic data.
void chol_get_q_factor_counts(const vrnlp *lp, const int32_t **position_map, const int32_t **counts);
