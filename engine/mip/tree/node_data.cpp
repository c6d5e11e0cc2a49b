// node_data: the side record of an open node.
#include "mip/tree/node_data.h"

#include "mip/records/warm_start.h"
#include "runtime/runtime.h"

// Manages the lifetime of the side record attached to an open node. A record starts zeroed, so
// unset lists are null, and the free routine releases the record last because the owned parts are
// reached through it. The emptiness test compares the same parts plus the user handle.
int mip_nodedata_create(Environment *env, MipNodeData **out) {
  *out = static_cast<MipNodeData *>(mem_calloc(env->allocator, 1, sizeof(MipNodeData)));
  return *out ? 0 : VRNERR_NO_MEMORY;
}

void mip_nodedata_free(Environment *env, MipNodeData **data_p) {
  if (data_p == nullptr || *data_p == nullptr) return;
  MipNodeData *d = *data_p;
  mip_bdchg_free(env, &d->changes);
  mip_bdchg_free(env, &d->changes2);
  mip_implist_free(env, &d->implications);
  mip_nodecuts_free(env, &d->local_cuts);
  // Unlike the lists above, which are passed on even when null, the warm start is released only
  // when there is one.
  if (d->warm_start) mip_free_warmstart(env, &d->warm_start);
  mem_free(env->allocator, &d->row_cuts);
  mem_free(env->allocator, data_p);
}

bool mip_nodedata_is_empty(const MipNodeData *data) {
  return data == nullptr || (data->warm_start == nullptr && data->local_cuts == nullptr && data->changes == nullptr &&
                             data->changes2 == nullptr && data->implications == nullptr && data->user_handle == 0 &&
                             data->row_cuts == nullptr);
}
