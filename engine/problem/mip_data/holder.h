// holder: the MIP holder of a problem, the priority order, the column-type
// array and the MIP model data as a whole.
//
// A problem owns at most one MipHolder (lp->mip), created lazily by the first
// operation that needs it and freed or reset with the problem.  The holder owns
// the search object of the last solve, the search record and node-packing
// layout of a run, the user's priority order, the MIP starts and a slot for the
// problem's symmetry group.  The column types live in the problem data
// (ProblemData::ctype, one letter per column: 'C' continuous, 'B' binary, 'I'
// general integer, 'S' semi-continuous, 'N' semi-integer); owning that array
// makes a problem mixed-integer, also when every letter is 'C'.
#pragma once

#include <pthread.h>

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;
struct MipObject;
struct MipSearchRecord;
struct NodePackLayout;
struct MipStartStore;
struct SymmetryGroup;

// A slot through which a holder owns or borrows a large read-mostly object.
struct SharedArraySlot {
  pthread_mutex_t mutex;          // guards borrowers
  SharedArraySlot *initialised;   // the slot itself once its mutex exists, else null
  SharedArraySlot *owner;         // the owning slot while the object is borrowed, else null
  int32_t borrowers;              // slots borrowing from this one
  void *owned;                    // item (array or record) owned by this slot, or the owner's when borrowed
  void *current;                  // item in use (owned or borrowed), or null
};

// The user's branching priority order.
struct PriorityOrder {
  int32_t count;          // entries
  int32_t *indices;       // [count] column indices
  int32_t *priorities;    // [count] priority of each column, or null
  int32_t *directions;    // [count] 0 global, -1 down, 1 up; or null
};

// The MIP side of a problem.
struct MipHolder {
  MipObject *mip_object;         // search object of the last or current solve, or null
  MipSearchRecord *search;       // search record of a run, or null
  NodePackLayout *pack_layout;   // bit layout of node bounds, or null
  PriorityOrder *order;          // the user's priority order, or null
  MipStartStore *starts;         // the MIP starts, or null
  int32_t thread_count;          // threads of the run (1 without a thread team)
  SharedArraySlot symmetry;      // the problem's symmetry group
  int64_t symmetry_searches;     // automorphism searches run on the problem (the root's use of a
                                 // detection kept by presolve runs none)
};

// --- holder ---------------------------------------------------------------
// Frees the problem's holder with all it owns and attaches a fresh, empty one.
// 1004 for an invalid problem, 1001, 1234 (the problem is then left without a
// holder).
int mip_reset_problem_mip_data(Environment *env, vrnlp *lp);
// An empty holder with the given thread count for a caller that attaches it
// itself; 1001, 1234 (nothing returned then).
int mip_create_holder(Environment *env, MipHolder **out, int thread_count);
// Frees the holder and everything it owns; the problem's slot becomes null.
void mip_free_problem_mip_data(Environment *env, vrnlp *lp);
// As mip_free_problem_mip_data, but flag 1 keeps the priority order, flag 2 the
// MIP starts, and any nonzero flags keep the holder itself.
void mip_free_problem_mip_data_partial(Environment *env, vrnlp *lp, int flags);
// Releases the symmetry group the holder's slot owns (freed once no borrower
// is left) or borrows; null ignored.
void mip_release_symmetry_group(Environment *env, MipHolder *holder);
// The borrow count of a shared slot.  Borrowing and dropping change the count
// under the owning slot's mutex, and a drop wakes the owner when it waits;
// mip_slot_wait_for_borrowers returns once no slot borrows this one's item
// any more (it spins briefly, then blocks until a drop wakes it), and the last
// dropper has left the mutex.
void mip_slot_add_borrow(SharedArraySlot *owner);
void mip_slot_drop_borrow(SharedArraySlot *owner);
void mip_slot_wait_for_borrowers(SharedArraySlot *slot);
// Frees the MIP search object of the problem's holder (the holder stays).
void mip_free_problem_mip_object(Environment *env, vrnlp *lp);

// --- priority order ---------------------------------------------------------
int mip_create_empty_order(Environment *env, PriorityOrder **out);   // 0 or 1001
void mip_free_order(Environment *env, PriorityOrder **order_p);       // null ignored
// Body of VRNcopyorder: replaces the problem's order (count 0 deletes it).
// With the data check on: indices in range (1201), priorities >= 0 (-3006),
// directions -1, 0, 1 (-3007).  A failure leaves the problem without an order.
int mip_copy_order(Environment *env, vrnlp *lp, int count, const int *indices, const int *priorities,
                   const int *directions);
// Spreads an order over the columns 0..n-1: priority[j] and direction[j]
// (either may be null; each of n entries, zeroed by the caller) take the
// values of the last entry of column j; entries outside 0..n-1 are skipped.
// Returns the work it stands for: n + 2 per entry for each array filled.
uint64_t mip_order_by_column(const PriorityOrder *order, int n, int32_t *priority, int32_t *direction);

// --- column types -----------------------------------------------------------
// The problem takes the array over (no copy): counts its non-'C' letters, fills
// the extra columns with 'C', reports change kind 9 and updates the type.
int mip_attach_ctypes(Environment *env, vrnlp *lp, char *ctypes);
// A new all-'C' array for the column capacity; 0 or 1001.
int mip_create_ctypes(Environment *env, vrnlp *lp);
// Turns 'C' into 'c' for every SOS member in a copy of the type array.
void mip_flag_sos_members(char *ctypes, const struct SosSetStore *sos, WorkCounter *counter);

// --- MIP model data as a whole ---------------------------------------------
// Frees the SOS sets, general constraints, indicators, user cuts, lazy
// constraints and the column types of the problem.
void mip_free_model_data(Environment *env, vrnlp *lp);
// Drops every part of the problem's MIP data (derived problems, the holder, the
// semi-continuous lower bounds, the model data) when it has column types.
void mip_drop_mip_data(Environment *env, vrnlp *lp);
// Copies the MIP model data (types, SOS, indicators, general constraints, user
// cuts, lazy constraints) of src into dst; 0 without effect for a continuous src.
int mip_copy_mip_model(Environment *env, vrnlp *dst, vrnlp *src);
// Column deletion: the priority order and the SOS members follow the new column
// indices (map[j] the new index of column j, -1 for a deleted column).
void mip_map_deleted_columns(Environment *env, vrnlp *lp, const int *map);

