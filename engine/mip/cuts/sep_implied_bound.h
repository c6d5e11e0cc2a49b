// sep_implied_bound: implied-bound cuts from the implication store.
//
// Each cut is the inequality of one implication (structure/implied_bounds.h).
// At the LP point the separator finds, per non-binary column and direction and
// per row slack, the implication whose inequality is most violated and adds it
// to the cut pool slot as an implied-bound cut (type 8); in local mode, when the
// node bound of the column is clearly tighter than the global one, the
// implication goes into the search record's pending implications instead, to
// become a node row there.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;

constexpr int CUT_TYPE_IMPLIED_BOUND = 8;     // "Impl Bds"
constexpr int IMPLBD_ROUND_GLOBAL = 0x100;    // round flag: implied-bound cuts
constexpr int IMPLBD_ROUND_LOCAL = 0x40000;   // round flag: local implied bounds

// The implied-bound separator.  lp is the node LP (its column bounds are the
// node bounds of local mode), x comes from the search record's point buffer.
// *cuts / *nonzeros count what was added (or recorded) and its nonzeros.  0, 1001
// or the first failing status of a callee.
int cut_separate_implied_bounds(Environment *env, vrnlp *problem, vrnlp *lp, MipObject *mip, void *context,
                                MipSearchRecord *search, int cut_limit, int64_t nonzero_limit, int round_flags,
                                int slot, int *cuts, int64_t *nonzeros);
