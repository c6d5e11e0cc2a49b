// sos_sets: the SOS sets the presolve record carries — their reduction in the
// mixed-integer presolve, their map and their transfer to the presolved
// problem with the priority order — the values of added columns and the
// completion of sparse starts.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct PresolveRecord;
struct WorkCounter;

// ---- SOS maps (sos_sets.cpp)

// The presolved index of SOS set `sos` of the problem as loaded, or -1.
void post_get_presolved_sos_index(vrnlp *lp, int sos, int *out);
// The set of the problem as loaded that is the n-th surviving one (type '1'
// with more than one member or '2' with more than two, and a member kept in
// the presolved problem), or -1.
void post_find_unpresolved_sos(vrnlp *lp, int *out, int n, WorkCounter *counter);

// The values of the columns reformulations added, recomputed from x (slot 1
// of every reformulation entry, tail to head); 0 when the problem holds none.
int post_recompute_added_values(Environment *env, vrnlp *lp, double *x);
// Completes a sparse start through the reformulation entries' fill slots;
// without entries (or when a handler fails) the pairs are copied unchanged.
// Returns the new count.
int post_complete_sparse_start(Environment *env, vrnlp *lp, int count, const int *ind, const double *val,
                               int *out_ind, double *out_val, int *flags);

// ---- SOS sets in the mixed-integer presolve (sos_sets.cpp)

// Column flag bits of the record's flag words.
constexpr uint32_t PRE_COL_SOS_MEMBER = 0x200;
constexpr uint32_t PRE_COL_SOS_POSITIVE = 0x400;
constexpr uint32_t PRE_COL_SOS_NEGATIVE = 0x800;

// Copies lp's SOS sets into the record (store, identity map, flag words,
// flagging).  0 or 1001; nothing for a problem without sets.
int pre_load_sos_sets(Environment *env, vrnlp *lp, PresolveRecord *rec);
// Initial flagging of the members (4 units per member and per set); sets of
// one member ('1') or two ('2') become 'k'.
void pre_flag_sos_columns(PresolveRecord *rec, uint32_t *flags, WorkCounter *counter);
// The SOS reduction pass: 0, 1001, 1117 ("Inconsistency between regular and
// SOS constraints."), or a callee's status.
int pre_reduce_sos(Environment *env, vrnlp *lp, PresolveRecord *rec);
// The analysis of set `set` against the rows its members share; *fixed
// receives the members fixed at zero.  0, 1117 or a callee's status.
int pre_reduce_sos_set(Environment *env, PresolveRecord *rec, int set, int *row_count, int *row_list,
                       double *member_value, int *fixed);
// Fixes column j at zero (nothing for a column already removed).
int pre_fix_column_at_zero(Environment *env, PresolveRecord *rec, int j);
// The surviving SOS sets and the priority order of lp, translated through
// col_map into red's columns, installed on red; the record's SOS map follows.
// 0, 1001, or the status of the copy (1108 / 1109 texts printed).
int pre_transfer_sos_and_order(Environment *env, vrnlp *lp, vrnlp *red, const int *col_map);
