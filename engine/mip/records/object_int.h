// object_int: the slot table of the MIP object, shared by the units of the
// object (its rule, its creation and copies, its release).
#pragma once

#include "mip/records/object.h"

// The 34 slots in memory order.
inline SharedArraySlot *mip_slot_at(MipObject *mip, int k) { return &mip->row_classes + k; }
constexpr int kMipSlotCount = 34;

// Zero-based slot numbers of the table of the slots.
enum SlotNumber {
  S_ROW_CLASSES = 0, S_ROW_CLASS_COUNTS, S_CONFLICT_ROW_VALUES, S_GUB_ROW_VALUES, S_CONFLICT_STORE,
  S_CONFLICT_INDEX, S_CONFLICT_BEGIN, S_CONFLICT_TARGET, S_CONFLICT_VALUE, S_COLUMN_GROUP_INDEX, S_MCF,
  S_COVER_SEP, S_RCFIX, S_DOMINANCE, S_VARIABLE_LOCKS, S_IMPLICATIONS, S_VAR_GCD, S_GUB_LINKS, S_PARITY,
  S_ALLDIFF, S_ROW_BEGIN, S_ROW_END, S_ROW_EXTRA, S_ROW_INDEX, S_ROW_VALUE, S_ROW_DATA, S_COLUMN_TYPES,
  S_EXTENDED_TYPES, S_TRANS_1, S_TRANS_2, S_TRANS_3, S_TRANS_4, S_CONE, S_BQP
};


// The release routine of the item of slot k (null: the plain free).
SlotItemFree mip_slot_release_rule(int k);
// Slot k set to item (the item it held released by the slot's rule), or released.
void mip_set_slot_number(Environment *env, MipObject *mip, int k, void *item);
void mip_release_slot_number(Environment *env, MipObject *mip, int k);
