// mip_section: the MIP section ([APPLICATION 5]) with its subsections for user
// cuts ([APPLICATION 13]), lazy constraints ([APPLICATION 14]) and special
// ordered sets ([APPLICATION 12]), and the MIP starts ([APPLICATION 27], one
// [APPLICATION 26] per start: its index-value set and effort level).  The
// starts are written only while the MIP block's save-starts switch is on; a
// problem with a start store still gets its (then possibly empty) section.
//
// The cuts and lazy constraints are an [APPLICATION 11] row set with an
// optional name set; they are written from and read into their stores through
// the stores' own services (cut_get_user_cuts, cut_add_user_cuts and the lazy
// twins).  An SOS subsection holds the set count s, the member total m, s type
// characters, s 64-bit begins, m member columns, m weights and an optional
// name set of exactly s names.
#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "sav/sav.h"

namespace {

constexpr int kBad = VRNERR_SAV_FILE_DATA;

// Reads the name set [20] that may follow a block of count items; a set
// present must name every item.
int get_optional_names(SavReader *r, int64_t count, NameSet **names) {
  int found = 0;
  int st = sav_peek_section(r, 20, &found);
  if (!st && found) st = util_read_name_set(r, names);
  if (!st && *names && util_count_names(*names) != count) st = kBad;
  return st;
}

const char *const *name_array(NameSet *names) {
  return names ? const_cast<const char *const *>(util_get_name_array(names)) : nullptr;
}

typedef int (*RowStoreGet)(Environment *, vrnlp *, int *, int64_t *, const double **, const char **,
                           const int64_t **, const int **, const double **);
typedef int (*RowStoreAdd)(Environment *, vrnlp *, int, int64_t, const double *, const char *, const int64_t *,
                           const int *, const double *, const char *const *);

int store_count(Environment *env, vrnlp *lp, RowStoreGet get) {
  int n = 0;
  int64_t nz = 0;
  const double *rhs = nullptr, *val = nullptr;
  const char *sense = nullptr;
  const int64_t *beg = nullptr;
  const int *ind = nullptr;
  return get(env, lp, &n, &nz, &rhs, &sense, &beg, &ind, &val) ? 0 : n;
}

// The rows of a store, then its names when the rows carry names.
int put_row_store(SavWriter *w, vrnlp *lp, int tag, RowStoreGet get, const void *store) {
  int n = 0;
  int64_t nz = 0;
  const double *rhs = nullptr, *val = nullptr;
  const char *sense = nullptr;
  const int64_t *beg = nullptr;
  const int *ind = nullptr;
  int st = get(w->env, lp, &n, &nz, &rhs, &sense, &beg, &ind, &val);
  if (st || n <= 0) return st;
  if ((st = sav_begin_section(w, tag))) return st;
  st = sav_put_row_set(w, n, nz, beg, ind, val, sense, rhs);
  const NameSet *names = store ? static_cast<const UserRowSet *>(store)->names : nullptr;
  if (!st && names) st = util_write_name_set(w, names);
  return st ? st : sav_end_section(w, tag);
}

int get_row_store(SavReader *r, vrnlp *lp, int tag, RowStoreAdd add) {
  Environment *env = r->env;
  Allocator *a = env->allocator;
  int st = sav_enter_section(r, tag);
  if (st) return st;
  int32_t n = 0;
  int64_t nz = 0, *beg = nullptr;
  int32_t *ind = nullptr;
  double *val = nullptr, *rhs = nullptr;
  char *sense = nullptr;
  NameSet *names = nullptr;
  st = sav_get_row_set(r, &n, &nz, &beg, &ind, &val, &sense, &rhs);
  if (!st) st = get_optional_names(r, n, &names);
  if (!st) st = sav_leave_section(r, tag);
  if (!st && !lp_is_valid(lp)) st = VRNERR_NO_PROBLEM;
  // Rows whose entries are all absent are not added.
  if (!st && n > 0 && nz != beg[0])
    st = add(env, lp, n, nz, rhs, sense, beg, ind, val,
             name_array(names));
  util_free_name_set(a, &names);
  mem_free(a, &beg);
  mem_free(a, &ind);
  mem_free(a, &val);
  mem_free(a, &rhs);
  mem_free(a, &sense);
  return st;
}

int put_sos(SavWriter *w, const SosSetStore *s) {
  const int64_t m = s->begins[s->count];
  int st = sav_begin_section(w, 12);
  if (!st) st = sav_put_int(w, s->count);
  if (!st) st = sav_put_long(w, m);
  if (!st) st = sav_put_string_array(w, s->count, s->types, -1);
  if (!st) st = sav_put_long_array(w, s->count, s->begins);
  if (!st) st = sav_put_int_array(w, m, s->members);
  if (!st) st = sav_put_double_array(w, m, s->weights, -1);
  if (!st && s->names) st = util_write_name_set(w, s->names);
  return st ? st : sav_end_section(w, 12);
}

int get_sos(SavReader *r, vrnlp *lp) {
  Environment *env = r->env;
  Allocator *a = env->allocator;
  int st = sav_enter_section(r, 12);
  if (st) return st;
  int32_t s = -1;
  int64_t m = -1, *beg = nullptr;
  char *types = nullptr;
  int32_t *members = nullptr;
  double *weights = nullptr;
  NameSet *names = nullptr;
  st = sav_get_int(r, &s);
  if (!st) st = sav_get_long(r, &m);
  if (!st && (s < 0 || m < 0)) st = kBad;
  if (!st) st = sav_get_string_block(r, s, &types, -1);
  if (!st) st = sav_get_long_block(r, s, &beg);
  if (!st) st = sav_get_int_block(r, m, &members);
  if (!st) st = sav_get_double_block(r, m, &weights, -1);
  if (!st) st = get_optional_names(r, s, &names);
  for (int32_t k = 0; !st && k < s; ++k)
    if (beg[k] < 0 || beg[k] > m || (k > 0 && beg[k] < beg[k - 1])) st = kBad;
  if (!st) st = sav_leave_section(r, 12);
  if (!st)
    st = mip_copy_sos(env, lp, s, m, types, beg, members, weights,
                      name_array(names));
  util_free_name_set(a, &names);
  mem_free(a, &types);
  mem_free(a, &beg);
  mem_free(a, &members);
  mem_free(a, &weights);
  return st;
}

// The starts of one [APPLICATION 27] read, gathered for one load.
struct StartList {
  Allocator *a;
  int64_t *beg;      // [count] begin of each start
  int32_t *effort;   // [count] effort levels
  int32_t *ind;      // [nz] columns
  double *val;       // [nz] values
  int64_t cap, count;
  int64_t nzcap, nz;
};

}  // namespace

int sav_read_mip_start_entry(SavReader *r, int64_t, void *user) {
  auto *l = static_cast<StartList *>(user);
  int st = sav_enter_section(r, 26);
  if (st) return st;
  int32_t n = 0, effort = 0;
  int32_t *ind = nullptr;
  double *val = nullptr;
  st = sav_get_index_value_set(r, &n, &ind, &val);
  if (!st) st = sav_get_int(r, &effort);
  if (!st) st = sav_leave_section(r, 26);
  if (!st && l->count == l->cap) {
    const int64_t cap = l->cap * 2 + 8;
    if (!mem_resize_n(l->a, &l->beg, cap) || !mem_resize_n(l->a, &l->effort, cap)) st = VRNERR_NO_MEMORY;
    if (!st) l->cap = cap;
  }
  if (!st && l->nz + n > l->nzcap) {
    const int64_t cap = l->nzcap * 2 + n + 8;
    if (!mem_resize_n(l->a, &l->ind, cap) || !mem_resize_n(l->a, &l->val, cap)) st = VRNERR_NO_MEMORY;
    if (!st) l->nzcap = cap;
  }
  if (!st) {
    l->beg[l->count] = l->nz;
    l->effort[l->count++] = effort;
    if (n > 0) {
      std::memcpy(l->ind + l->nz, ind, static_cast<size_t>(n) * sizeof(int32_t));
      std::memcpy(l->val + l->nz, val, static_cast<size_t>(n) * sizeof(double));
    }
    l->nz += n;
  }
  mem_free(l->a, &ind);
  mem_free(l->a, &val);
  return st;
}

namespace {

// One start: its index-value set, then its effort level (-1 kept).
int put_start(SavWriter *w, int64_t i, void *user) {
  const auto *s = static_cast<const MipStartStore *>(user);
  const int k = static_cast<int>(i);
  int st = sav_begin_section(w, 26);
  if (!st) st = sav_put_index_value_set(w, s->entry_count[k], s->indices[k], s->values[k]);
  if (!st) st = sav_put_int(w, s->effort[k]);
  return st ? st : sav_end_section(w, 26);
}

}  // namespace

int sav_put_mip_starts(SavWriter *w, vrnlp *lp) {
  const MipStartStore *s = mip_start_store(lp);
  if (mip_start_store_count(s) == 0) return 0;
  int st = sav_begin_section(w, 27);
  if (!st) st = sav_put_int(w, s->count);
  if (!st) st = sav_put_sequence(w, s->count, put_start, const_cast<MipStartStore *>(s));
  if (!st && s->names) st = util_write_name_set(w, s->names);
  return st ? st : sav_end_section(w, 27);
}

int sav_write_mip_section(Environment *env, SavWriter *w, vrnlp *lp) {
  if (!lp_is_valid(lp)) return 0;
  const SosSetStore *sos = lp->data->sos;
  const bool cuts = store_count(env, lp, cut_get_user_cuts) > 0;
  const bool lazy = store_count(env, lp, cut_get_lazy_constraints) > 0;
  const bool store = mip_start_store(lp) != nullptr;
  if (!cuts && !lazy && !sos && !store) return 0;
  int st = sav_begin_section(w, 5);
  if (!st) st = sav_put_user_cuts(w, lp);
  if (!st) st = sav_put_lazy_constraints(w, lp);
  if (!st && sos) st = put_sos(w, sos);
  if (!st && store && env->mip_params->save_starts) st = sav_put_mip_starts(w, lp);
  return st ? st : sav_end_section(w, 5);
}

int sav_read_mip_section(Environment *, SavReader *r, vrnlp *lp) {
  int found = 0;
  int st = sav_peek_section(r, 5, &found);
  if (st || !found) return st;
  if ((st = sav_enter_section(r, 5))) return st;
  bool any = false;
  if (!(st = sav_peek_section(r, 13, &found)) && found) st = sav_get_user_cuts(r, lp);
  any = any || found;
  if (!st && !(st = sav_peek_section(r, 14, &found)) && found) st = sav_get_lazy_constraints(r, lp);
  any = any || found;
  if (!st && !(st = sav_peek_section(r, 12, &found)) && found) st = get_sos(r, lp);
  any = any || found;
  if (!st && !(st = sav_peek_section(r, 27, &found)) && found) st = sav_read_mip_starts(r, lp);
  any = any || found;
  // A MIP section with nothing in it is what the save of a problem gives
  // whose MIP-start store was written without its starts (the save-starts
  // switch off) and that has no cuts, lazy constraints or sets: the problem
  // gets an empty start store, so that the file read and written again keeps
  // its bytes.  Its starts (none) are untouched.
  if (!st && !any && lp_is_valid(lp) && !mip_start_store(lp)) {
    if (!lp->mip) st = mip_reset_problem_mip_data(r->env, lp);
    if (!st) st = mip_reset_mip_start_store(r->env, lp);
  }
  return st ? st : sav_leave_section(r, 5);
}

int sav_put_user_cuts(SavWriter *w, vrnlp *lp) {
  return put_row_store(w, lp, 13, cut_get_user_cuts, lp_is_valid(lp) ? lp->data->usercuts : nullptr);
}
int sav_put_lazy_constraints(SavWriter *w, vrnlp *lp) {
  return put_row_store(w, lp, 14, cut_get_lazy_constraints, lp_is_valid(lp) ? lp->data->lazycons : nullptr);
}
int sav_get_user_cuts(SavReader *r, vrnlp *lp) { return get_row_store(r, lp, 13, cut_add_user_cuts); }
int sav_get_lazy_constraints(SavReader *r, vrnlp *lp) {
  return get_row_store(r, lp, 14, cut_add_lazy_constraints);
}

int sav_read_mip_starts(SavReader *r, vrnlp *lp) {
  Environment *env = r->env;
  Allocator *a = env->allocator;
  int st = sav_enter_section(r, 27);
  if (st) return st;
  int32_t k = -1;
  StartList l{a, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0};
  NameSet *names = nullptr;
  st = sav_get_int(r, &k);
  if (!st && k < 0) st = kBad;
  // The starts arrive one by one: nothing is sized from the count itself.
  if (!st) st = sav_get_sequence(r, k, sav_read_mip_start_entry, &l);
  if (!st) st = get_optional_names(r, k, &names);
  if (!st) st = sav_leave_section(r, 27);
  if (!st && !lp_is_valid(lp)) st = VRNERR_NO_PROBLEM;
  // The section's starts replace the problem's and are added in one call (one
  // commit of the store).  A section without starts makes no store, so that a
  // file read and written again keeps its bytes: a store, even an empty one,
  // gets a MIP section.
  if (!st && k > 0 && mip_start_store(lp)) st = mip_reset_mip_start_store(env, lp);
  if (!st && k > 0)
    st = mip_add_mip_starts(env, lp, k, l.nz, l.beg, l.ind, l.val, l.effort,
                            name_array(names));
  util_free_name_set(a, &names);
  mem_free(a, &l.beg);
  mem_free(a, &l.effort);
  mem_free(a, &l.ind);
  mem_free(a, &l.val);
  return st;
}
