// node_lp: the node relaxation problem of a mixed-integer problem and the
// rounding of the bounds of integer columns.
//
// The search solves its node problems on a continuous copy kept in the
// problem's relaxation slot: the linear data (with the quadratic objective or
// constraints of the problem's kind), integer bounds rounded, type NODELP,
// NODEQP or NODEQCP.  A copy whose problem has a MIP object with a search
// record carries a link back to that object and the column types in its
// mip_aux slot.  The user's problem keeps its own bounds.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;

struct NodeMipLink {
  int32_t column_count;   // columns of the node problem
  int32_t state;          // -1 when built
  MipObject *mip_object;  // the MIP object of the mixed-integer problem (not owned)
  const char *ctypes;     // its column types (shared, not copied)
};

// Builds the node relaxation problem; 1009 for an invalid problem, 1001, or a
// copy routine's status (nothing left built).
int mip_create_node_lp(Environment *env, vrnlp *lp);
// Rounds the bounds of the 'B', 'I' and 'N' columns among the first count
// (tolerance max(1e-9, VRN_PARAM_EPINT)); one warning when a bound moved by
// more than the tolerance.
void mip_round_integer_bounds(Environment *env, double *lower, double *upper, const char *types, int count);
// Frees the problem's MIP link record, when present.
void mip_free_node_link(Environment *env, vrnlp *lp);
