// node_data: the side record of an open node.
//
// A MipNode keeps its packed bounds itself; whatever else it carries sits in a
// MipNodeData created only when there is something to keep: the warm start of
// its LP, its local cuts, two bound-change lists (the first as the packer
// leaves it, the second the continuous and real-valued changes), its implied-
// bound rows and the handle a user callback attached to it.  The record owns the
// warm start and the four lists.
#pragma once

#include <cstdint>

#include "mip/records/bound_changes.h"
#include "mip/tree/node_lists.h"

struct Environment;
struct WarmStart;

struct MipNodeData {
  WarmStart *warm_start;                // pricing norms to start the node LP from; null when none
  LocalCutList *local_cuts;             // cuts valid only in the node's subtree; null when none
  BoundChangeList *changes;             // first list of bound changes; null when none
  BoundChangeList *changes2;            // second list: continuous and real-valued changes; null when none
  NodeImplicationList *implications;    // implied-bound rows; null when none
  uint64_t user_handle;                 // handle a user callback attached; 0 when none
  // In a search whose tree deletes slack cut rows: the shared-set positions
  // of the cut-pool rows of the LP the node was packed from, in row order
  // (its rows after the MIP object's rows that are not local), so that its
  // stored row statuses go to those cuts' rows wherever they stand now.  Null
  // when none were recorded (node files do not carry them).
  int32_t *row_cuts;
  int32_t row_cut_count;
};

// A zeroed record; 0, or 1001 with *out null.
int mip_nodedata_create(Environment *env, MipNodeData **out);
// Frees the first and second bound-change lists, the implication list, the
// local-cut list, the warm start, then the record; nulls *data_p.
void mip_nodedata_free(Environment *env, MipNodeData **data_p);
// True for a null record or one whose fields are all zero or null.
bool mip_nodedata_is_empty(const MipNodeData *data);
