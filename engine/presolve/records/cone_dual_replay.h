// cone_dual_replay: the postsolve records the cone presolve pushes, replayed
// when the duals of the quadratic constraints are mapped back.
//
// While those duals are rebuilt, the reduced cost of every original column is
// held in two parts: a bound part d1 (the share its bounds absorb) and a cone
// part d2 (the share of the quadratic constraints and cones).  The records
// below move amounts between the parts, rebuild cone duals from the presolved
// constraints' duals, and build one gradient vector per original quadratic
// constraint (its contribution to the reduced costs).
//
// Record layouts (PostsolveRecord: index i, count n, value `data`, ints p,
// doubles q).  A negative index in the column kinds names column -i-1.  Row
// codes are rows of the presolve record (the replay reads their duals from
// y); cone slots are the record's slots (the constraints as loaded, then the
// objective's cone).  The payload holds n entries unless said otherwise.
//   shift (26)           x[i] += data, or (i < 0) x[c] = data - x[c]; n = 0
//   row dual (28)        i: ~j a lower bound of column j, j an upper bound;
//                        p[0] the bound row r (~r: the row of an upper bound
//                        of a shifted column); n = 1
//   rows gradient (29)   i >= 0: row i with entries (p[k], q[k]), k < n;
//                        i = -1: p[0] the slot whose gradient is closed, n = 1
//   column dual (30)     q[0] = a (the removed member's value), p[0] = scratch
//                        slot z (the cone slot), p[1] = first member
//                        position; p[p[1]] .. p[n-1] the cone's member codes
//                        (body column c, head -c-1).  When the cone's
//                        presolved constraint is known (slot_cone), its dual
//                        μ gives the member's share of μ∇q: 2μa for a body
//                        member, -2μa for the head.  Otherwise μ comes
//                        from the cone parts of the members the record
//                        lists, or, when it lists none, of the cone's
//                        members as loaded (member_beg): the record's value
//                        is the cone's constant with its fixed members, this
//                        one included
//   head/body row (37/38) i the slot; p[0] the presolved constraint, p[1] the
//                        row added; n = 2
//   linear entry (39)    i the slot; p[0] row; (p[k], q[k]) for k = 1..n
//                        (payload n + 1)
//   linear part (40)     i the slot; p[0] row v; q[0] = 1: p[1] row w and
//                        (p[k], q[k]) for k = 2..n+1 (payload n + 2);
//                        otherwise (p[k], q[k]) for k = 1..n (payload n + 1)
//   scaling (41)         sign of i the sign of data (the cone's constant);
//                        q[0] = a, p[0] = slot z
//   pairs (42)           i the slot; n members, pair k: p[2k] position z,
//                        p[2k+1] partner m, q[2k] its factor (payload 2n)
//   implied bound (34/35) i the column code; p[0] the cone slot; n = 1.  The
//                        price moved into the cone part is the cone's
//                        multiplier times the member's gradient entry; the
//                        members of the slot fixed after it (their records
//                        replayed before) take their entries of it too
// Kinds 31 to 36 use only i otherwise (31 has no effect here).
#pragma once

#include <cstdint>

struct Environment;
struct PackedVector;
struct PostsolveRecord;

struct ConeDualReplay {
  Environment *env;
  int ncols;               // original columns: d1, d2, x and the accumulator
  double sense;            // objective sense of the presolve record (+1, -1)
  double *x;               // primal values
  const double *y;         // row duals
  double *d1, *d2;         // bound and cone parts of the reduced costs
  const double *qc_dual;   // duals of the presolved quadratic constraints
  int nqc_dual;            // their count (0: none known)
  // The presolved constraint that carries each cone slot (-1: the cone left
  // presolve), or null: a removed member's cone dual then comes from its
  // record's members.
  const int32_t *slot_cone;
  int nslots;
  // The cones' members as loaded (slot z: member_code[member_beg[z]] ..
  // member_code[member_beg[z + 1] - 1], body column c, head ~c), or null: a
  // removed member whose record lists no members, of a cone presolve
  // removed, takes its cone dual from the multiplier these members' cone
  // parts give.
  const int64_t *member_beg;
  const int32_t *member_code;
  int nmember_slots;
  // Per column, whether it heads a cone as the cones were loaded (a head's
  // zero lower bound is its cone's nonnegativity), or null: no column does.
  const char *cone_head;
  const double *row_dual;  // duals of the presolved rows
  PackedVector *grad;      // one per original quadratic constraint, or null
  int ngrad;
  int scratch;             // slots of s1/f1 and s2/f2
  // Scratch of one replay, allocated on first use.
  double *s1, *s2;
  uint8_t *f1, *f2;
  int *acc_list;
  uint8_t *acc_tag;
  double *acc_val;
  int acc_count;
  int acc_active;
  // Per column, whether its cone-dual record (kind 30) was replayed: its
  // value and both parts of its reduced cost stand (scratch, on first use).
  uint8_t *fixed_member;
  int last_kind, last_index;  // the record replayed just before
  uint64_t work;
};

// A replay over ncols columns; every scratch pointer null.
void post_init_cone_dual_replay(ConeDualReplay *R, Environment *env, int ncols, int scratch);
// Replays one cone record (kinds 26, 28 to 42).  The primal step of kind 26
// acts always; the rest only when duals is nonzero.  0 or 1001.
int post_replay_cone_record(ConeDualReplay *R, const PostsolveRecord *r, int duals);
// Whether kind is one of the cone presolve's records.
bool post_is_cone_record_kind(int kind);
// After the walk: with merged given, d1 = d1 + d2 and merged = d1 (without it
// the parts stay apart); d1 copied into dj (dj may be d1); then the gradient
// vectors added into dj when add_gradients is nonzero.
void post_merge_cone_duals(ConeDualReplay *R, double *merged, double *dj, int add_gradients);
// Frees the replay's scratch.
void post_free_cone_dual_replay(ConeDualReplay *R);
// The accumulator's list (size ints), tags (size bytes) and values (size
// doubles), zeroed; nothing when the list exists.  0 or 1001.
int post_alloc_accumulator(Environment *env, int **list, uint8_t **tags, double **values, int size);
