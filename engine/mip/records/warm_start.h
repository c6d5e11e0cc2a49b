// warm_start: the warm start of a node LP, the simplex pricing norms of its
// start, kept with open nodes and with the incumbent so that steepest-edge
// pricing need not restart from unit norms.  Basis statuses are not part of it.
//
// Packed layout (node storage and node files; native order, no padding):
//   D (int32) | C (int32) | R (int32) | D dual norms (double) | D basis-head
//   entries (int32) | C column norms (double) | R row norms (double)
// the dual part present when D > 0, the primal part when C > 0; 12 zero bytes
// for no record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mip/records/bound_changes.h"

struct Environment;
struct vrnlp;
struct WorkCounter;

struct WarmStart {
  int32_t *dual_head;      // [dual_count] basic variable of each dual norm: column j >= 0, or -1 - i for row i's slack
  double *dual_norms;      // [dual_count] dual steepest-edge norms
  double *column_norms;    // [column_count] primal steepest-edge norms of the columns
  double *row_norms;       // [row_count] primal steepest-edge norms of the rows
  int32_t dual_count;      // dual norms (0 when none)
  int32_t column_count;    // column norms (0 when none)
  int32_t row_count;       // row norms: the problem's rows when captured
};

// Replaces *ws by the norms of the problem's start (all flag: both kinds; else
// primal norms only at VRN_PARAM_PPRIIND 2, dual norms at VRN_PARAM_DPRIIND 2
// or 3).  A failure frees the record and nulls *ws.
int mip_capture_warmstart(Environment *env, vrnlp *lp, int all, WarmStart **ws);
// Copies the norms into the problem's start; 1001 (record freed).
int mip_restore_warmstart(Environment *env, vrnlp *lp, WarmStart **ws);
WarmStart *mip_clone_warmstart(Environment *env, const WarmStart *ws);   // null for null or out of memory
void mip_free_warmstart(Environment *env, WarmStart **ws_p);
int mip_warmstart_set_dual_norms(Environment *env, WarmStart *ws, int count, const double *norms,
                                 const int32_t *head);
int mip_warmstart_set_primal_norms(Environment *env, WarmStart *ws, int column_count, const double *column_norms,
                                   int row_count, const double *row_norms);
unsigned char *mip_pack_warmstart(const WarmStart *ws, unsigned char *out, WorkCounter *counter);
// Reads one packed record (null when D and C are at most 0); the cursor moves
// past what was read.  Counts beyond the bytes left are refused (1802).
WarmStart *mip_unpack_warmstart(Environment *env, PackCursor *cursor, int *status);
size_t mip_warmstart_packed_size(const WarmStart *ws);
void mip_warmstart_delete_ranges(WarmStart *ws, int first_row, int last_row, int first_col, int last_col,
                                 WorkCounter *counter);
