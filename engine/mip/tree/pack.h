// pack: node packing.
//
// An open node keeps its integer bound changes and the final basis of its
// parent's LP as a small array of 32-bit words bit-packed against the problem's
// NodePackLayout, which sorts the columns into 12 classes: 0 continuous, 1
// binary, k = 2 .. 10 integer columns whose bounds span at most 2^k values, 11
// every other non-continuous column.  The packer turns the search record's
// current-node lists and the LP basis into a packed node; the unpacker turns it
// back into the current-node bound-change list and the LP basis.  Changes that
// are not integral (continuous columns, semi-continuous and semi-integer
// columns, fractional values) travel exactly in the node data's second list.
//
// Packed words of a node packed with a basis, in this order: column statuses (2
// bits, position order), the binary bitmap (binary mode 1), row statuses,
// integer-class runs (integer mode 1), general entries (sense codes, column
// indices, values).  A node packed without a basis holds the general entries
// only.  Within a word the first value sits in the highest used field; the
// bitmap alone is least-significant-bit first.
#pragma once

#include <cstdint>

#include "mip/records/bound_changes.h"

struct Environment;
struct vrnlp;
struct MipNode;
struct MipSearchRecord;
struct WorkCounter;

constexpr int NODE_PACK_CLASSES = 12;

struct NodePackLayout {
  int32_t class_count;            // 12
  int32_t mode;                   // row-status width: 1 without columns beyond the structural ones, else 2
  int32_t column_status_words;    // ceil(n / 16)
  int32_t bitmap_words;           // ceil(b / 32) for b binary columns
  int32_t integer_words;          // sum over classes 2 .. 10 of 2 class_words
  int32_t index_bits;             // H: smallest H >= 1 with 2^H >= n
  uint32_t value_bits;            // V: bits of a stored value (32: plain int32)
  int32_t scratch_capacity;       // entries of scratch_words
  int32_t index_range;            // 2^H
  int32_t value_range;            // 2^V, or 2100000000 when V = 32
  int32_t *class_start;           // [13] first position of each class, then n
  int32_t *class_size;            // [12] columns per class
  int32_t *class_words;           // [12] words of each of classes 2 .. 10
  int32_t *column_order;          // [n] column at each position
  int32_t *column_position;       // [n] position of each column
  int32_t *base;                  // [m] classes 2 .. 10 in position order: integer part of the lower bound
  int32_t *range;                 // [m] integer part of the upper bound minus base
  int32_t *lower_scratch;         // [m] offsets while packing or unpacking
  int32_t *upper_scratch;         // [m]
  int32_t *general_scratch;       // [2 g + 3 b] (g class-11, b binary columns); null when both are 0
  uint32_t *scratch_words;        // [scratch_capacity]
  BoundChangeList *changes;       // work list of the packer
  int32_t column_count;           // n the layout was built for
  int32_t small_count;            // m: columns of classes 2 .. 10
};

// --- the layout -------------------------------------------------------------
// Replaces the holder's layout by a fresh one (class count 12, class arrays and
// column order arrays allocated, an empty work list); 1004 without a valid
// problem or holder, 1001 (slot left null).
int mip_create_node_pack_layout(Environment *env, vrnlp *lp);
void mip_free_node_pack_layout(Environment *env, NodePackLayout **slot);
// Fills the layout from the problem's column types and bounds; 0 or 1001.
int mip_build_node_pack_layout(Environment *env, vrnlp *lp, NodePackLayout *layout);

// --- nodes -------------------------------------------------------------------
// Packs the search record's current-node lists and the LP basis into the node
// (state 'T'); 0, 1001 or 9012; a failure leaves the node's packed words
// released and its state unchanged.
int mip_pack_node(Environment *env, vrnlp *lp, MipSearchRecord *search, const char *ctype, MipNode *node,
                  int capture_all);
// Restores the basis and warm start into the LP and, unless basis_only, fills
// the search record's current-node bound-change list (which the caller emptied)
// and releases the packed words (state 'F').  0, 1001, 9012, or 1802 for packed
// words that do not agree with the layout or a second list with an entry
// outside the problem's columns or senses (nothing changed then).
int mip_unpack_node(Environment *env, vrnlp *lp, MipSearchRecord *search, const char *ctype, MipNode *node,
                    int basis_only);

// --- parts -------------------------------------------------------------------
int mip_pack_words_for(int64_t count, int width);   // 0 for count 0, else (count - 1) / floor(32 / width) + 1
// Replaces the node's packed words by fixed + ceil(G/16) + words(G, V) +
// words(G, H) words (none for a total of 0); 9012 above 2^31 - 1 or out of memory.
int mip_alloc_packed_words(Environment *env, MipNode *node, const NodePackLayout *layout, int64_t fixed_words,
                           int64_t general_count);
// Packs count values (source[index[i]] with an index array) at width bits.
void mip_pack_bits(int64_t count, const int32_t *source, const int32_t *index, uint32_t *out, int width,
                   uint32_t mask, WorkCounter *counter);
// The inverse: destination[index[i]] with an index array.
void mip_unpack_bits(int64_t count, int32_t *destination, const int32_t *index, const uint32_t *in, int width,
                     uint32_t mask, WorkCounter *counter);
// Writes the general-entry part of count entries at out; returns the words written.
int64_t mip_pack_general_entries(const MipNode *node, const NodePackLayout *layout, uint32_t *out,
                                 const int32_t *columns, const char *senses, const double *values, int count,
                                 int32_t *scratch, WorkCounter *counter);
// Reads the node's general entries into the outputs at target's count and adds
// their number to it.
void mip_unpack_general_entries(const MipNode *node, const NodePackLayout *layout, const uint32_t *in,
                                int32_t *columns, char *senses, double *values, BoundChangeList *target,
                                int32_t *scratch, WorkCounter *counter);
// Appends the node data's second bound-change list to the outputs at target's
// count and empties that list.
void mip_unpack_continuous_changes(MipNode *node, int32_t *columns, char *senses, double *values,
                                   BoundChangeList *target, WorkCounter *counter);
// Adds the node's own branching bound to the target list; 0 or 9012.
int mip_apply_branching_change(Environment *env, BoundChangeList *target, const MipNode *node, const char *ctype);
