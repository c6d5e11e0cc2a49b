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

NEUTRAL int mip_capture_warmstart(Environment *env, vrnlp *, int, WarmStart **ws) {
  mip_free_warmstart(env, ws);
  return 0;
}

NEUTRAL int mip_restore_warmstart(Environment *, vrnlp *, WarmStart **) { return 0; }

NEUTRAL WarmStart *mip_clone_warmstart(Environment *, const WarmStart *) { return nullptr; }

NEUTRAL void mip_free_warmstart(Environment *env, WarmStart **ws_p) {
  if (ws_p == nullptr || *ws_p == nullptr) return;
  WarmStart *ws = *ws_p;
  mem_free(env->allocator, &ws->dual_head);
  mem_free(env->allocator, &ws->dual_norms);
  mem_free(env->allocator, &ws->column_norms);
  mem_free(env->allocator, &ws->row_norms);
  mem_free(env->allocator, ws_p);
}

NEUTRAL size_t mip_warmstart_packed_size(const WarmStart *ws) {
  if (ws == nullptr) return 12;
  size_t d = ws->dual_count > 0 ? static_cast<size_t>(ws->dual_count) : 0;
  size_t c = ws->column_count > 0 ? static_cast<size_t>(ws->column_count) : 0;
  size_t r = c > 0 && ws->row_count > 0 ? static_cast<size_t>(ws->row_count) : 0;
  return 12 + 12 * d + 8 * c + 8 * r;
}

// --- incumbent cutoffs and the node-keep test --------------------------------

NEUTRAL double mip_get_cutoff(Environment *, IncumbentHolder *holder) {
  if (holder == nullptr || holder->current == nullptr) return 1e75;
  return holder->prune_by_incumbent ? holder->current->cutoff : holder->current->limit;
}

NEUTRAL double mip_incumbent_pruning_bound(const IncumbentHolder *holder) {
  return holder && holder->current ? holder->current->limit : 1e75;
}

// Without the limits code: a node is kept while its bound is below the cutoff.
NEUTRAL int mip_node_keep_test(Environment *env, MipObject *mip, double x) {
  if (x >= 1e75) return 0;
  IncumbentHolder *h = mip ? mip->incumbent : nullptr;
  if (h == nullptr || h->current == nullptr || h->current->found_at < 0) return 1;
  return x < mip_get_cutoff(env, h) ? 1 : 0;
}
