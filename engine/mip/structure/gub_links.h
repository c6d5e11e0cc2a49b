// gub_links: GUB links, rows that tie one non-binary column y to at least five
// binaries of one clique (at most one of their literals is true):
//   sum_j a_j x_j + e y  (<=, >= or =)  r,  binaries first by decreasing |a_j|.
// Since at most one literal is true, y can take only a few values, and the row can
// be propagated as a whole: a bound on y rules out binaries whose coefficient
// would push y out of range, a single remaining candidate is forced, and the
// remaining candidates bound y.
//
// Terms of one link: binary j enters the clique plainly (literal l_j = x_j) or
// complemented (l_j = 1 - x_j); its literal coefficient c_j is a_j or -a_j, so
// that sum_j a_j x_j = K + sum_j c_j l_j with K the sum of a_j over the
// complemented binaries (link_offset).
//
// The record is one allocation: the header followed by its six arrays, each on a
// 16-byte boundary, so the plain free of the environment's allocator releases it.
// Detection (once per root, before probing) installs it in the MIP object's
// gub_links slot, and in the gub_row_values slot a copy of the row spans with
// 1e76 in every link row, which tells the row propagator to hand those rows over.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct WorkCounter;
struct VarGcdPair;

// Flag bits of a link.
constexpr int GUB_HAS_LE = 1;          // the row has a <= side ('L' or 'E')
constexpr int GUB_HAS_GE = 2;          // the row has a >= side ('G' or 'E')
constexpr int GUB_EXACTLY_ONE = 4;     // exactly one literal is true
constexpr int GUB_ALL_PLAIN = 8;       // every binary enters plainly
constexpr int GUB_ALL_COMPLEMENT = 16; // every binary enters complemented
constexpr int GUB_ALL_POSITIVE = 32;   // every literal coefficient is positive
constexpr int GUB_ALL_NEGATIVE = 64;   // every literal coefficient is negative

// The span value that marks a link row in the GUB-adjusted row spans.
constexpr double GUB_ROW_SPAN_MARK = 1e76;

struct GubLinks {
  int32_t *link_row;        // [link_count] row of each link, increasing
  int32_t *row_link;        // [row_count] link of each row, -1 for none
  uint8_t *link_flags;      // [link_count] the bits above
  double *link_offset;      // [link_count] K of each link
  int64_t *pattern_start;   // [link_count] start of each link's complement pattern
  uint8_t *patterns;        // [pattern_bytes] per link k bytes: 1 = binary j complemented
  int32_t column_count;     // columns; fixing column j to 1 is reported as j + column_count
  int32_t row_count;
  int32_t link_count;
  int64_t pattern_bytes;
};

// Detects the links of the MIP object's row-wise matrix, installs the record,
// the GUB-adjusted row spans and, for integer links that look like a discrete
// choice, the branching rows; 0 or 1001 (nothing installed).
int mip_detect_gub_links(Environment *env, vrnlp *lp, MipObject *mip);
// One block for the header and the six arrays (arrays uninitialised); 0 or 1001.
int mip_create_gub_links(Environment *env, GubLinks **out, int column_count, int row_count, int link_count,
                         int64_t pattern_bytes);
// A new block with every array copied; 0 or 1001 (*out null).
int mip_copy_gub_links(Environment *env, GubLinks **out, const GubLinks *links);
// Frees the block and nulls the pointer; 0.
int mip_free_gub_links(Environment *env, GubLinks **links_p);
// The record in the MIP object's slot (null when none).
const GubLinks *mip_gub_links(const MipObject *mip);
// True when the MIP object holds a record with at least one link.
bool mip_has_gub_links(const MipObject *mip);

// Propagates the link of `row`, the sides asked (do_le, do_ge) that its flags
// allow.  With a fixing list the bounds are only read: a fixing of x_j to 0 is
// appended as j, to 1 as j + column_count, their number goes to *fixing_count,
// and y's new bounds to *new_lb / *new_ub (preset to its current bounds).
// Without a list fixings and y's bounds are written into lb/ub.  *linked gets y.
// *infeasible is 1 when the link cannot be satisfied.  pairs: var-GCD (step,
// offset) per column, or null.
void mip_gub_propagate_link(const GubLinks *links, const int64_t *row_begin, const int64_t *row_end,
                            const int32_t *row_index, const double *row_value, const double *rhs,
                            const char *types, const VarGcdPair *pairs, double *lb, double *ub, int row,
                            int do_le, int do_ge, int32_t *fixings, int *fixing_count, int *linked, double *new_lb,
                            double *new_ub, int *infeasible, WorkCounter *counter);
// One link in place.
void mip_gub_propagate_row(const GubLinks *links, const int64_t *row_begin, const int64_t *row_end,
                           const int32_t *row_index, const double *row_value, const double *rhs, const char *types,
                           const VarGcdPair *pairs, double *lb, double *ub, int row, int do_le, int do_ge,
                           int *infeasible, WorkCounter *counter);
// Every link in turn, in place, with the sides its flags give; stops at the first
// infeasibility.
void mip_gub_propagate_all(const GubLinks *links, const int64_t *row_begin, const int64_t *row_end,
                           const int32_t *row_index, const double *row_value, const double *rhs, const char *types,
                           const VarGcdPair *pairs, double *lb, double *ub, int *infeasible, WorkCounter *counter);
// mip_gub_propagate_all on the MIP object's global bounds; 0, or on
// infeasibility 101 with an incumbent and 103 without.
int mip_gub_propagate_root(Environment *env, vrnlp *lp, MipObject *mip);
