// mipsearch_neutral: the neutral answers of the services the tree search calls
// whose owners are built later or in another part of the MIP code: node files,
// the implication store, the warm starts of node LPs, the node-keep test of the
// search limits and the two cutoff queries of the incumbent holder.  Each definition is
// weak: the owner's definition replaces it at link time.
//
// Without node files no node ever leaves memory; without an implication store
// there are no implications; without the warm-start service a node carries no
// pricing norms (a record that exists is still released correctly).
#include "mip/mipimplstore.h"
#include "mip/mipincumbent.h"
#include "mip/miplimits.h"
#include "mip/mipnodefile.h"
#include "mip/miptree.h"
#include "mip/mipobject.h"
#include "mip/mipwarmstart.h"
#include "runtime/env.h"
#include "runtime/mem.h"

#define NEUTRAL __attribute__((weak))

// --- node files ----------------------------------------------------------------

NEUTRAL int mip_nodefile_init(Environment *, NodeStore *store, int, const char *, double tree_memory_mb) {
  store->tree_memory_limit = tree_memory_mb >= 9.999999999999999e68 ? tree_memory_mb : tree_memory_mb * 1048576.0;
  store->file_counter = 0;
  return 0;
}

NEUTRAL int mip_nodefile_write_batch(Environment *, MipObject *, double) { return 0; }

NEUTRAL int mip_nodefile_read_file(Environment *, MipObject *, int) { return 0; }

NEUTRAL int64_t mip_nodefile_drop_above(Environment *, NodeStore *, double) { return 0; }

NEUTRAL void mip_nodefile_rekey(MipObject *, WorkCounter *) {}

NEUTRAL double mip_nodefile_best_bound(const NodeStore *, WorkCounter *) { return 1e75; }

// --- implication store -------------------------------------------------------

NEUTRAL int64_t mip_implications_count(const ImplicationStore *) { return 0; }

NEUTRAL void mip_implication_get(const ImplicationStore *, int64_t, int32_t *, int32_t *, int32_t *, char *,
                                 double *, int32_t *) {}

// --- warm starts -------------------------------------------------------------






// --- incumbent cutoffs and the node-keep test --------------------------------



// Without the limits code: a node is kept while its bound is below the cutoff.
NEUTRAL int mip_node_keep_test(Environment *env, MipObject *mip, double x) {
  if (x >= 1e75) return 0;
  IncumbentHolder *h = mip ? mip->incumbent : nullptr;
  if (h == nullptr || h->current == nullptr || h->current->found_at < 0) return 1;
  return x < mip_get_cutoff(env, h) ? 1 : 0;
}
