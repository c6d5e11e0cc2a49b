// round: one round of cut separation on the current LP solution.
//
// The round calls every separator family whose bit is set in the flag word,
// in one fixed order, each with the cap min(remaining cuts, per-separator cap)
// and the remaining nonzero budget; what a separator adds is subtracted from
// the two counters, which the caller owns and the round never resets.  The bit
// of a family is the index of its cut type (mip/pools/cut_pool.h); 0x10000 and
// 0x400000 offer again the cuts of the user-cut set and of the rejected-cut
// set, 0x40000 asks for local implied bounds.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct SeparationContext;
struct LandpState;
struct PairCoverData;

constexpr uint32_t SEP_COVERS = 0x1;
constexpr uint32_t SEP_GUB_COVERS = 0x2;
constexpr uint32_t SEP_FLOW_COVERS = 0x4;      // reached through SEP_MIR_FLOW and its mode only
constexpr uint32_t SEP_CLIQUES = 0x8;
constexpr uint32_t SEP_GOMORY = 0x10;
constexpr uint32_t SEP_MIR_FLOW = 0x20;
constexpr uint32_t SEP_FLOW_PATHS = 0x40;
constexpr uint32_t SEP_DISJUNCTIVE = 0x80;
constexpr uint32_t SEP_IMPLIED_BOUNDS = 0x100;
constexpr uint32_t SEP_ZEROHALF = 0x200;
constexpr uint32_t SEP_MCF = 0x400;
constexpr uint32_t SEP_LOCAL_COVERS = 0x800;
constexpr uint32_t SEP_TIGHTEN = 0x1000;
constexpr uint32_t SEP_OBJ_DISJUNCTION = 0x2000;
constexpr uint32_t SEP_LANDP = 0x4000;
constexpr uint32_t SEP_USER_CUTS = 0x10000;     // the MIP object's user-cut set
constexpr uint32_t SEP_LOCAL_IMPLIED = 0x40000;
constexpr uint32_t SEP_BQP = 0x80000;
constexpr uint32_t SEP_RLT = 0x100000;
constexpr uint32_t SEP_BENDERS = 0x200000;
constexpr uint32_t SEP_REJECTED_CUTS = 0x400000;  // the MIP object's rejected-cut set
constexpr uint32_t SEP_GCS = 0x1000000;

// The arguments of a round that stay fixed over the calls of one cut loop.
struct SeparationRound {
  vrnlp *user_problem;        // the problem handed to the MIP optimizer
  vrnlp *problem;             // the MIP problem the search runs on
  vrnlp *node_lp;             // its LP, solved
  MipObject *mip;
  MipSearchRecord *search;    // its point buffer holds the LP values
  SeparationContext *ctx;     // loaded by the separators as they need
  int slot;                   // cut-pool slot receiving the cuts (0 at the root)
  int node_value;             // 0 at the root, the worker's value at nodes
  int root;                   // 1 at the root
  int qcp;                    // 1 for a quadratically constrained problem
  int aggregation_limit;      // VRN_PARAM_AGGCUTLIM at the root
  int mir_mode;               // 0 separator's choice, bit 1 flow covers, bit 2 MIR
  const PairCoverData *pair_covers;  // the root's pair rows over signed linked columns, or null
};

// One round with the flag word `flags` and the per-separator cap `cap`.
// 0, the first nonzero status of a separator (the remaining ones are skipped
// and its counts not subtracted) or 1001.  *remaining_cuts / *remaining_nnz
// hold what is left after the last separator that ran.
int mip_run_separators(Environment *env, const SeparationRound *round, uint32_t flags, int cap,
                       int *remaining_cuts, int64_t *remaining_nnz, LandpState *landp);

// What each separator family did in the searches of this process that are not
// a sub-MIP's (environment depth 0), summed over their threads, apart at the
// root (root 1) and at the nodes (root 0): its calls, the cuts it added to the
// slot, the work units it charged and its wall seconds.  Indexed by cut type
// (mip/pools/cut_pool.h); all zero outside 0 to 30.  Benchmarks print it to
// tell which separator costs a round its time and what it yields.
struct SeparatorTally {
  int64_t calls;
  int64_t added;
  uint64_t work_units;   // 2^20 to the tick
  double seconds;
};
SeparatorTally mip_separator_tally(int root, int type);
