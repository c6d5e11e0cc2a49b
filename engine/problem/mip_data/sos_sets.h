// sos_sets: the special ordered sets of a problem.
//
// A set of type 1 allows at most one member to be nonzero; type 2 at most two,
// and then adjacent in weight order.  The store lives in the problem data
// (ProblemData::sos, null without sets).  Invariants: members of each set stand
// in ascending weight order with adjacent weights at least 1e-10 apart;
// begins[0] = 0 and begins[count] is the member total; names, when present,
// hold exactly count names; a problem with sets has a column-type array and a
// MIP holder.
#pragma once

#include <cstdint>

struct Environment;
struct NameSet;
struct vrnlp;

struct SosSetStore {
  int32_t count;       // sets
  char *types;         // [count] '1' or '2'
  int64_t *begins;     // [count + 1] start of each set's members
  int32_t *members;    // [member total + 1] column indices, set after set
  double *weights;     // [member total + 1] weight of each member
  NameSet *names;      // set names (default prefix 's'), or null
};

// Builds a new store from caller arrays (begins[0] may be nonzero: the stored
// begins are shifted); sorts every set by weight (3010 for weights closer than
// 1e-10).  On failure the problem keeps no sets.
int mip_store_sos_sets(Environment *env, vrnlp *lp, int count, int64_t total, const char *types,
                       const int64_t *begins, const int *members, const double *weights, const char *const *names);
// Body of VRNcopysos: replaces every set (count 0 removes them).
int mip_copy_sos(Environment *env, vrnlp *lp, int count, int64_t total, const char *types, const int64_t *begins,
                 const int *members, const double *weights, const char *const *names);
// Body of VRNaddsos: appends sets.
int mip_add_sos(Environment *env, vrnlp *lp, int count, int64_t total, const char *types, const int64_t *begins,
                const int *members, const double *weights, const char *const *names);
// The append of mip_add_sos without argument checks and invalidation.
int mip_append_sos_sets(Environment *env, vrnlp *lp, int count, int64_t total, const char *types,
                        const int64_t *begins, const int *members, const double *weights, const char *const *names);
// Body of VRNdelsos: removes sets begin .. end (checked by the caller).
int mip_delete_sos_range(Environment *env, vrnlp *lp, int begin, int end);
// Body of VRNdelsetsos: removes the sets whose flag is nonzero; flags[i] becomes
// the new index of set i, -1 for a removed one.
int mip_delete_sos_set(Environment *env, vrnlp *lp, int *flags);
// Body of VRNEchgsosname.
int mip_change_sos_names(Environment *env, vrnlp *lp, int count, const int *indices, const char *const *names);
// Drops the names of the sets (1002, 1009, 1023 or the preparation's status).
int mip_delete_sos_names(Environment *env, vrnlp *lp);
// Frees the store, its arrays and names; nulls the slot.
void mip_free_sos_store(Environment *env, SosSetStore **slot);
// A deep copy of a store into *out: types, begins, members, names, and the
// weights (a store without weights gets 1, 2, 3, ... within each set).  A null
// or empty source gives a null copy and 0; 1001 (*out null) or the name copy's
// status.  Charges the entries copied.
int mip_copy_sos_store(Environment *env, const SosSetStore *source, SosSetStore **out);
