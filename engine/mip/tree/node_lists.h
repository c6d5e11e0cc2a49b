// node_lists: the implication and local-cut lists of a search node.
//
// Besides its bound changes a node carries rows that are valid only in its
// subtree: implied-bound rows drawn from the MIP object's implication store and
// local cuts held in the cut pool's shared set.  PendingImplicationList holds
// implications waiting to become rows; NodeImplicationList the implications that
// are rows of a node LP (with the row of each); LocalCutList the node's cuts as
// positions in the shared cut set, with the LP row of each.  The current node's
// lists live in the search record, a stored node's in its node data record.
//
// Flat layouts (little-endian, unpadded; an absent or empty list is one int32 0):
//   NodeImplicationList: n | n implications (int64) | n values (double) | n rows (int32)   20n + 4
//   LocalCutList:        n | n rows (int32) | n | n cut positions (int32) | 8 zero bytes    8n + 16
// The last eight bytes of a local-cut list stand for the owning cut set and are
// always written as 0: no packed byte holds an address.  The reader leaves the
// list without owner; mip_nodecuts_attach gives it the live cut set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mip/records/bound_changes.h"
#include "mip/pools/cut_pool.h"

struct Environment;
struct vrnlp;
struct MipObject;
struct MipSearchRecord;
struct CutIndexList;
struct CutPool;
struct Cut;
struct WorkCounter;

struct PendingImplicationList {
  int32_t count;          // entries in use
  int32_t capacity;       // entries the arrays hold
  int64_t *implication;   // [capacity] index in the MIP object's implication store
  double *value;          // [capacity] the bound the implication gives its implied column
};

struct NodeImplicationList {
  int32_t count;          // entries in use
  int32_t capacity;       // entries the three arrays hold
  int64_t *implication;   // [capacity] implication index
  double *value;          // [capacity] implied bound
  int32_t *row;           // [capacity] LP row that carries the implication
};

struct LocalCutList {
  CutIndexList *cuts;     // positions of the cuts in the cut pool's shared set (its owner)
  int32_t *row;           // [row_capacity] LP row of each cut, -1 for a cut not in the LP
  int32_t row_capacity;   // entries row holds
};

// --- pending implications ---------------------------------------------------
int mip_pendimp_create(Environment *env, PendingImplicationList **out);        // 0 or 1001
void mip_pendimp_free(Environment *env, PendingImplicationList **list_p);
void mip_pendimp_clear(PendingImplicationList *list);
int mip_pendimp_count(const PendingImplicationList *list);                     // 0 for none
// Appends; a full list grows to count + 100 rounded up to 4 (capacity holds the
// rounded number).  0 or 9012 (list unchanged).
int mip_pendimp_add(Environment *env, PendingImplicationList *list, int64_t implication, double value);

// --- node implication lists -------------------------------------------------
int mip_implist_create(Environment *env, NodeImplicationList **out);          // 0 or 1001
void mip_implist_free(Environment *env, NodeImplicationList **list_p);
int mip_implist_count(const NodeImplicationList *list);                        // 0 for none
// Reallocates the arrays to max(k, 1) rounded up to 4 entries (capacity = that); 1001.
int mip_implist_reserve(Environment *env, NodeImplicationList *list, int k);
// Grows the target to the source count rounded up to 4 when short, copies; 1001.
int mip_implist_copy(Environment *env, NodeImplicationList *target, const NodeImplicationList *source);
size_t mip_implist_packed_size(const NodeImplicationList *list);              // 20n + 4
unsigned char *mip_implist_pack(const NodeImplicationList *list, unsigned char *out);
// Reads one flat list (count 0: no list); capacity rounded up to 4.  A count
// that is negative or passes the end is refused with 1802; 1001 when out of
// memory; on failure nothing is allocated and the cursor is unchanged.
NodeImplicationList *mip_implist_unpack(Environment *env, PackCursor *cursor, int *status);

// --- local-cut lists --------------------------------------------------------
// A list with an index list of capacity max(k, 1) owned by the pool's shared
// set (no owner without a pool) and a row array of k entries; 1001 with
// nothing left allocated.
int mip_nodecuts_create(Environment *env, int k, CutPool *pool, LocalCutList **out);
void mip_nodecuts_free(Environment *env, LocalCutList **list_p);
void mip_nodecuts_clear(LocalCutList *list);
int mip_nodecuts_count(const LocalCutList *list);                              // 0 for none
bool mip_nodecuts_contains(const LocalCutList *list, int cut, WorkCounter *counter);
// Appends the cut with its row; the row array grows to 2c + 1 when short (a
// failure removes the cut again); 1001.
int mip_nodecuts_add(Environment *env, LocalCutList *list, int cut, int row);
// Copies index list (owner included) and rows; 1001 (also for 2^30 or more cuts).
int mip_nodecuts_copy(Environment *env, LocalCutList *target, const LocalCutList *source);
// The cut record of entry i from the owning set; 1200 and null out of range.
int mip_nodecuts_get(const LocalCutList *list, int i, Cut **cut);
// With rows ascending: finds the first entry whose row is at least base;
// beyond_base says such an entry exists, extra_rows that fewer entries follow
// than rows - base.  No list: no cuts beyond base, extra rows when base < rows.
void mip_nodecuts_scan_rows(const LocalCutList *list, int rows, int base, int *extra_rows, int *beyond_base,
                            WorkCounter *counter);
// From the first entry whose row is at least base: clears the flag of each old
// row and renumbers the rows base, base + 1, ... in list order.
void mip_nodecuts_renumber_rows(LocalCutList *list, int *row_flags, int base, WorkCounter *counter);
size_t mip_nodecuts_packed_size(const LocalCutList *list);                    // 8n + 16; 4 for none
unsigned char *mip_nodecuts_pack(const LocalCutList *list, unsigned char *out);
// Reads one flat list (count 0: no list): the rows, then an index list of
// capacity = count without owner; row capacity 0.  Counts that disagree, are
// negative or pass the end are refused with 1802; 1001 when out of memory; on
// failure nothing is allocated and the cursor is unchanged.
LocalCutList *mip_nodecuts_unpack(Environment *env, PackCursor *cursor, int *status);
// Gives the list's index list the pool's shared set as owner.
void mip_nodecuts_attach(LocalCutList *list, CutPool *pool);

// --- implied-bound rows -----------------------------------------------------
// One implied-bound row per pending entry added to the LP (an entry the
// current implication list holds with the same bound is skipped), recorded
// with its row in the search record's current implication list; the row of
// implication "source at g implies target <= h (>= h)" with the entry's node
// bound D of the target is target <= D + (h - D) w_g(source) (row sources
// through their row).  0, 1001 or the row adder's status.
int mip_implications_add_rows(Environment *env, vrnlp *mip_problem, MipObject *mip, vrnlp *lp,
                              MipSearchRecord *search, const PendingImplicationList *pending);
// Rows for the selected entries, recorded in the current node implication list.
int mip_implications_add_selected_rows(Environment *env, vrnlp *mip_problem, MipObject *mip, vrnlp *lp,
                                       MipSearchRecord *search, const NodeImplicationList *pending, int count,
                                       const int *selection);
// How the current node implication rows must change to match the target list:
// *add_count target entries to add (positions in add_selection), *removed rows
// flagged in row_delete (1 = delete); map (optional) receives the current
// entry -> target position.  0 or 1001.
int mip_implications_reconcile(Environment *env, MipObject *mip, MipSearchRecord *search,
                               const NodeImplicationList *target, int *add_count, int *add_selection, int *removed,
                               int *row_delete, int *map, int replace_weaker);
// Counts the violated implications worth a round of rows; 0 or 1001.
int mip_implications_count_violated(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                                    int *count);

// One local cut as a row of the node LP (named from the local-cut pool),
// listed with its position in that pool's shared set (-1: none) in the search
// record's local-cut list; when the list cannot take it the row goes again.
// 0, 1001 or the row adder's status.
int mip_add_local_cut_row(Environment *env, MipObject *mip, MipSearchRecord *rec, vrnlp *lp, const Cut *cut,
                          int position);

// The cuts of `set` become rows of the node LP that hold only in the node's
// subtree: each enters the shared set of the MIP object's local-cut pool (an
// equal cut already there stands for it), is added as a row named from that
// pool and is listed with its row in the search record's local-cut list; a
// cut the list already names is not added twice.  The per-type counts of the
// MIP object's cut pool grow by the rows added.  The set itself is left as it
// is.  *rows (may be null): rows added.  0, 1001 or the row adder's status.
int mip_install_local_cuts(Environment *env, MipObject *mip, MipSearchRecord *rec, vrnlp *lp, CutSet *set,
                           int *rows);
