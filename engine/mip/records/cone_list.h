// cone_list: the MIP's record of the cones of its node QCP (MipConeList).
//
// A mixed-integer problem with quadratic constraints keeps its cones, as the
// cone presolve wrote them, in one record held by the MIP object's cone slot
// (mip_set_cone_data): per cone its member columns (head first), the squared
// terms the bound propagation reads, and, for cones that encode a convex
// quadratic constraint, that constraint in rewritten form (squared, mixed and
// linear terms with a constant).  All indices are columns of the node LP.
//
// A plain cone k stands for  sum quad_coefs x^2 <= 0  over its squared terms
// quad_beg[k] .. quad_beg[k+1]-1, the first of which is its head (negative
// coefficient, nonnegative value).  A rewritten cone k stands for
//   sum quad_coefs x^2 + sum (mixed_quad x^2 + mixed_lin x) + sum lin_coefs x <= cone_rhs[k]
// over its squared, mixed (mixed_beg) and linear (lin_beg) terms; a cone
// whose mixed and linear lists are empty is a plain cone (constant 0).
//
// Memory: at most four blocks of the environment's allocator: the record with
// cone_beg, cone_cols, quad_cols and quad_coefs (qc_create_mip_cone_list); the
// start arrays lin_beg, quad_beg, mixed_beg and cone_rhs and the linear block
// lin_cols, lin_coefs, mixed_lin (qc_add_mip_cone_rewritten_lists; the mixed
// columns and their squared coefficients live in quad_cols and quad_coefs
// right after the squared terms); col_beg with col_cones
// (qc_fill_mip_cone_incidence).  qc_free_mip_cone_list frees them all.
#pragma once

#include <cstdint>

struct Environment;

struct MipConeList {
  double tol;            // feasibility tolerance when the list was made
  double coef_tol;       // coefficient threshold, 1e-10
  uint32_t stop_flag;    // written by the root outer approximation; 0 at creation
  int32_t ncones;
  int32_t ncols;
  uint64_t nterms;       // quadratic terms over all cones
  int64_t *cone_beg;     // [ncones + 1] start of each cone in cone_cols
  int32_t *cone_cols;    // [nterms] member columns, head first
  int64_t *quad_beg;     // [ncones + 1] start of each cone's squared terms (cone_beg while nothing is rewritten)
  int32_t *quad_cols;    // [nterms] column of each squared term, then the mixed columns
  double *quad_coefs;    // [nterms] coefficient of each squared term, then the mixed ones
  int64_t *mixed_beg;    // [ncones + 1] or null: start of each cone's mixed terms
  int32_t *mixed_cols;   // inside quad_cols, after the last squared term
  double *mixed_quad;    // inside quad_coefs likewise
  double *mixed_lin;     // linear coefficient of each mixed term
  int64_t *lin_beg;      // [ncones + 1] or null: start of each cone's linear-only terms
  int32_t *lin_cols;
  double *lin_coefs;
  double *cone_rhs;      // [ncones] constant of each rewritten cone (0 for a plain one)
  int32_t *col_cones;    // per column the cones it occurs in, in increasing cone order
  int64_t *col_beg;      // [ncols + 1] or null: start of each column's entries in col_cones
  uint32_t per_piece;    // per-piece flag of the outer-approximation cuts; 0 at creation
  double *cone_coefs;    // [nterms] signed coefficient of each member's square in cone_cols order
                         // (the head's negative, a body's positive): the cone
                         // sum_body c x^2 <= |c_head| x_head^2
};

// A list for ncols columns and ncones cones of nterms terms in all: tol from
// the environment's feasibility tolerance, coef_tol 1e-10, quad_beg =
// cone_beg, both flags 0, no rewritten lists and no incidence.  0 or 1001.
int qc_create_mip_cone_list(Environment *env, MipConeList **out, int ncols, int ncones, uint64_t nterms);
// Adds the start arrays and the linear block of rewritten cones: nsquared
// squared terms in all (quad_beg gets its own array), nmixed mixed terms
// placed in quad_cols / quad_coefs right after them (nsquared + nmixed <=
// nterms), nlinear linear-only terms.  Starts and constants are zeroed.  0,
// 1200 (counts beyond the list), or 1001.
int qc_add_mip_cone_rewritten_lists(Environment *env, MipConeList *list, uint64_t nsquared, uint64_t nmixed,
                                    uint64_t nlinear);
// The column incidence over every cone's squared, mixed and linear terms: one
// entry per occurrence, in increasing cone order (replaces an earlier one).
// 0, 1200 (a column outside the list), or 1001.
int qc_fill_mip_cone_incidence(Environment *env, MipConeList *list);
// A full copy of src (null for null).  0 or 1001 (the partial copy freed).
int qc_copy_mip_cone_list(Environment *env, MipConeList **out, const MipConeList *src);
// Frees every block and nulls the pointer; nothing for null.
void qc_free_mip_cone_list(Environment *env, MipConeList **list);
// ncones, 0 for null.
int qc_mip_cone_count(const MipConeList *list);
// per_piece (1 once the root loop switched the disaggregated cones to piece
// cuts), 0 for null.
int qc_mip_cones_per_piece(const MipConeList *list);

struct MipObject;
struct vrnlp;
// Builds the cone list of node_qcp's quadratic constraints (each in cone form,
// its one square term of the sign opposite to its sense the head) and installs
// it in the MIP object's cone slot, which is cleared first.  A member that the
// node QCP ties to another column by a homogeneous two-entry equality is
// entered in the squared terms as that column.  0, 1001, or 1811 when a
// constraint is not in cone form (square terms only, no linear part,
// right-hand side 0, at most one term of the sign opposite to its sense): the
// slot stays empty.
int qc_setup_mip_cones(Environment *env, vrnlp *node_qcp, MipObject *mip);
// Raises the head of every cone of the list that x leaves short of its cone
// (sqrt(sum c x^2) > sqrt|c_h| x_h) to the cone's surface; columns from n on
// are not touched.  Nothing for null.
void qc_raise_cone_heads(const MipConeList *list, double *x, int n);
