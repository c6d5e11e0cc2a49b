// problem_sections: the SAV sections of the problem itself: the objective name
// ([APPLICATION 3]), the LP data with names and objective offset
// ([APPLICATION 4]), the basis ([APPLICATION 25]), and the name list and name
// set elements that every section with names uses.
//
// LP section items: 1 n_c, 2 n_r, 3 objective sense, 4 n_s, 5 n_r (stored
// rows), 6 z_s (64-bit), 7 objective, 8 right-hand sides, 9/10 bounds,
// 11 matrix values slot by slot, 12 row index per slot (-1 between columns),
// 13 column begins (64-bit), 14 column counts, 15 row senses, then when present
// [APPLICATION 15] column types, [APPLICATION 16] ranges, [APPLICATION 23]
// column names, [APPLICATION 22] row names and a REAL objective offset.  The
// writer stores the model columns (n_s = n_c) and writes a scaled problem
// unscaled; slots between columns are written as index -1, value 0.0 without
// touching the problem.
//
// Reading checks the section whatever DATACHECK says, before anything is
// loaded: n_c <= n_s, n_r <= n_r', counts not negative, every stored column
// inside the z_s slots, row indices below n_r, valid senses and types, and name
// lists of exactly n_c and n_r names; else 1561.
#include <algorithm>
#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "sav/sav.h"

namespace {

constexpr int kBad = VRNERR_SAV_FILE_DATA;

Allocator *alloc_of(Environment *env) { return env->allocator; }

// Largest end of the first n columns (the slots in use).
int64_t slots_in_use(const ProblemData *d, int n) {
  int64_t z = 0;
  for (int j = 0; j < n; ++j) z = std::max(z, d->matbeg[j] + d->matcnt[j]);
  return z;
}

// The name list byte count: 1 + the largest (offset + length) of a name in its
// store, capped at the store's size; 1 without names.
// The reader takes the byte count as the most the texts may take, so it is
// never less than the texts with their terminators.
int64_t name_bytes(char *const *names, const char *store, int n, int64_t store_size) {
  int64_t need = 1, texts = 0;
  for (int i = 0; i < n; ++i) {
    if (!names[i]) continue;
    const int64_t len = static_cast<int64_t>(std::strlen(names[i]));
    texts += len + 1;
    if (names[i] >= store && names[i] < store + store_size) need = std::max(need, 1 + (names[i] - store) + len);
  }
  if (store_size > 0) need = std::min(need, store_size);
  return std::max(need, texts);
}

// Writes one SEQUENCE of items built one by one with the item writer put.
template <class T, class F>
int put_stream(SavWriter *w, int64_t n, F value_of, int (*put)(BerEncoder *, T)) {
  int64_t start = 0;
  ber_begin_constructed(w->codec, BER_UNIVERSAL, BER_TAG_SEQUENCE, &start);
  for (int64_t i = 0; i < n; ++i) {
    int st = put(w->codec, value_of(i));
    if (st) return sav_status(st);
  }
  return sav_status(ber_end_constructed(w->codec, start));
}

// Writes one SEQUENCE of REAL built item by item.
template <class F>
int put_double_stream(SavWriter *w, int64_t n, F value_of) {
  return put_stream<double>(w, n, value_of, ber_put_double);
}

template <class F>
int put_int_stream(SavWriter *w, int64_t n, F value_of) {
  return put_stream<int32_t>(w, n, value_of, ber_put_int32);
}

// Writes the matrix slots 0 .. z-1 (items 11 and 12): the entries of the
// first n columns, taken in increasing order of their begins, and 0.0 / -1 in
// every slot that no column holds.
int put_matrix_slots(SavWriter *w, const ProblemData *d, int n, int64_t z, const double *rs, const double *cs) {
  Environment *env = w->env;
  int32_t *order = nullptr;
  bool sorted = true;
  for (int j = 1; j < n && sorted; ++j) sorted = d->matbeg[j - 1] <= d->matbeg[j];
  if (!sorted) {
    order = mem_alloc_n<int32_t>(env, n);
    if (!order) return VRNERR_NO_MEMORY;
    for (int j = 0; j < n; ++j) order[j] = j;
    std::stable_sort(order, order + n, [d](int32_t a, int32_t b) { return d->matbeg[a] < d->matbeg[b]; });
  }
  auto col = [&](int k) { return order ? order[k] : k; };
  int st = 0;
  for (int pass = 0; pass < 2 && !st; ++pass) {
    int64_t start = 0;
    ber_begin_constructed(w->codec, BER_UNIVERSAL, BER_TAG_SEQUENCE, &start);
    int64_t p = 0;
    for (int k = 0; k < n && !st; ++k) {
      const int j = col(k);
      const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
      for (; p < b && !st; ++p) st = pass == 0 ? ber_put_double(w->codec, 0.0) : ber_put_int32(w->codec, -1);
      for (int64_t q = std::max(p, b); q < e && !st; ++q) {
        if (pass == 0) {
          double v = d->matval[q];
          if (rs) v = v * rs[d->matind[q]] * cs[j];
          st = ber_put_double(w->codec, v);
        } else {
          st = ber_put_int32(w->codec, d->matind[q]);
        }
      }
      p = std::max(p, e);
    }
    for (; p < z && !st; ++p) st = pass == 0 ? ber_put_double(w->codec, 0.0) : ber_put_int32(w->codec, -1);
    if (!st) st = ber_end_constructed(w->codec, start);
    st = sav_status(st);
  }
  mem_free(alloc_of(env), &order);
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(z) + static_cast<uint64_t>(n));
  return st;
}

bool valid_sense(char c) { return c == 'L' || c == 'E' || c == 'G' || c == 'R'; }
bool valid_type(char c) { return c == 'C' || c == 'B' || c == 'I' || c == 'S' || c == 'N'; }

}  // namespace

// ---------------------------------------------------------------------------
// Names

int sav_put_names(SavWriter *w, int32_t count, const char *const *names, int64_t bytes, int tag) {
  const int t = tag < 0 ? 19 : tag;
  int st = sav_begin_section(w, t);
  if (!st) st = sav_put_int(w, count);
  if (!st) st = sav_put_long(w, bytes);
  if (!st) st = sav_put_string_list(w, count, names);
  return st ? st : sav_end_section(w, t);
}

int sav_get_names(SavReader *r, int32_t *count, char ***names, int64_t *bytes, char **store, int tag) {
  const int t = tag < 0 ? 19 : tag;
  int st = sav_enter_section(r, t);
  if (st) return st;
  int32_t n = -1;
  int64_t b = 0;
  char **p = nullptr;
  char *s = nullptr;
  st = sav_get_int(r, &n);
  if (!st) st = sav_get_long(r, &b);
  if (!st) {
    if (n < 0) {
      n = 0;
      b = 0;
    }
    st = sav_get_string_list(r, n, b, &p, &s);
  }
  if (!st) st = sav_leave_section(r, t);
  if (st) {
    mem_free(r->env->allocator, &p);
    mem_free(r->env->allocator, &s);
    return st;
  }
  *count = n;
  *names = p;
  *bytes = b;
  *store = s;
  return 0;
}

int util_write_name_set(SavWriter *w, const NameSet *set) {
  int st = sav_begin_section(w, 20);
  if (!st) st = sav_put_int(w, set->entry_step);
  if (!st) st = sav_put_long(w, set->byte_step);
  if (!st) st = sav_put_int(w, set->growth_mode);
  if (!st) st = sav_put_char(w, static_cast<char>(set->prefix));
  if (!st) st = sav_put_names(w, set->count, set->names, set->bytes_used, 19);
  return st ? st : sav_end_section(w, 20);
}

int util_read_name_set(SavReader *r, NameSet **out) {
  *out = nullptr;
  int st = sav_enter_section(r, 20);
  if (st) return st;
  int32_t entry_step = 0, mode = 0, count = 0;
  int64_t byte_step = 0, bytes = 0;
  char prefix = 0;
  char **names = nullptr;
  char *store = nullptr;
  st = sav_get_int(r, &entry_step);
  if (!st) st = sav_get_long(r, &byte_step);
  if (!st) st = sav_get_int(r, &mode);
  if (!st) st = sav_get_char(r, &prefix);
  if (!st) st = sav_get_names(r, &count, &names, &bytes, &store, 19);
  Allocator *a = r->env->allocator;
  NameSet *set = nullptr;
  if (!st) {
    // The text store holds exactly the names read: its capacity is what they
    // take, never more than the byte count the file gives.
    int64_t used = 0;
    for (int32_t i = 0; i < count; ++i) used += static_cast<int64_t>(std::strlen(names[i])) + 1;
    const int64_t cap = std::max<int64_t>(used, 1);
    set = util_adopt_name_set(a, &names, &store, std::max(count, 1), count, cap, used, prefix, &st);
    if (set) {
      set->packed = 1;
      set->entry_step = entry_step;
      set->byte_step = byte_step;
      set->growth_mode = mode;
      set->bytes_wasted = 0;
      set->default_number = -1;
    }
  }
  if (!st) st = sav_leave_section(r, 20);
  if (st) {
    util_free_name_set(a, &set);
    mem_free(a, &names);
    mem_free(a, &store);
    return st;
  }
  *out = set;
  return 0;
}

// ---------------------------------------------------------------------------
// Objective name

int sav_write_objname_section(SavWriter *w, vrnlp *lp) {
  int st = sav_begin_section(w, 3);
  if (!st) st = sav_put_named_string(w, lp && lp->data ? lp->data->objname : nullptr);
  return st ? st : sav_end_section(w, 3);
}

int sav_read_objname_section(SavReader *r, char **objname) {
  *objname = nullptr;
  int st = sav_enter_section(r, 3);
  if (!st) st = sav_get_named_string(r, objname);
  if (!st) st = sav_leave_section(r, 3);
  if (st) mem_free(r->env->allocator, objname);
  return st;
}

// ---------------------------------------------------------------------------
// LP data

int sav_write_lp_section(SavWriter *w, vrnlp *lp) {
  Environment *env = w->env;
  const ProblemData *d = lp->data;
  const int nc = d->ncols, nr = d->nrows;
  const int64_t z = slots_in_use(d, nc);
  const bool scaled = lp_is_scaled(lp) != 0;
  const double *rs = scaled ? d->rowscale_applied : nullptr;
  const double *cs = scaled ? d->colscale_applied : nullptr;
  int st = sav_begin_section(w, 4);
  if (!st) st = sav_put_int(w, nc);
  if (!st) st = sav_put_int(w, nr);
  if (!st) st = sav_put_int(w, d->objsen);
  if (!st) st = sav_put_int(w, nc);
  if (!st) st = sav_put_int(w, nr);
  if (!st) st = sav_put_long(w, z);
  if (!scaled) {
    if (!st) st = sav_put_double_array(w, nc, d->obj, -1);
    if (!st) st = sav_put_double_array(w, nr, d->rhs, -1);
    if (!st) st = sav_put_double_array(w, nc, d->lb, -1);
    if (!st) st = sav_put_double_array(w, nc, d->ub, -1);
  } else {
    if (!st) st = put_double_stream(w, nc, [&](int64_t j) { return d->obj[j] * cs[j]; });
    if (!st) st = put_double_stream(w, nr, [&](int64_t i) { return d->rhs[i] * rs[i]; });
    if (!st) st = put_double_stream(w, nc, [&](int64_t j) { return d->lb[j] > -kInf ? d->lb[j] / cs[j] : d->lb[j]; });
    if (!st) st = put_double_stream(w, nc, [&](int64_t j) { return d->ub[j] < kInf ? d->ub[j] / cs[j] : d->ub[j]; });
  }
  if (!st) st = put_matrix_slots(w, d, nc, z, rs, cs);
  if (!st) st = sav_put_long_array(w, nc, d->matbeg);
  if (!st) st = sav_put_int_array(w, nc, d->matcnt);
  if (!st) st = sav_put_string_array(w, nr, d->sense, -1);
  if (!st && d->ctype) st = sav_put_string_array(w, nc, d->ctype, 15);
  if (!st && d->rngval) st = sav_put_double_array(w, nr, d->rngval, 16);
  if (!st && d->colname)
    st = sav_put_names(w, nc, d->colname, name_bytes(d->colname, d->colnamestore, nc, d->colnamespace), 23);
  if (!st && d->rowname)
    st = sav_put_names(w, nr, d->rowname, name_bytes(d->rowname, d->rownamestore, nr, d->rownamespace), 22);
  if (!st && (d->objoffset != 0.0 || d->objoffset != d->objoffset)) st = sav_put_double(w, d->objoffset);
  clk_charge(env_counter(env), 8u * static_cast<uint64_t>(nc) + 4u * static_cast<uint64_t>(nr));
  return st ? st : sav_end_section(w, 4);
}

namespace {

// The blocks of one LP section read.
struct LpBlocks {
  double *obj, *rhs, *lb, *ub, *val, *rng;
  int32_t *ind, *cnt;
  int64_t *beg;
  char *sense, *ctype;
  char **colname, **rowname;
  char *colstore, *rowstore;
};

void free_blocks(Allocator *a, LpBlocks *b) {
  for (double **p : {&b->obj, &b->rhs, &b->lb, &b->ub, &b->val, &b->rng}) mem_free(a, p);
  for (int32_t **p : {&b->ind, &b->cnt}) mem_free(a, p);
  mem_free(a, &b->beg);
  for (char **p : {&b->sense, &b->ctype, &b->colstore, &b->rowstore}) mem_free(a, p);
  mem_free(a, &b->colname);
  mem_free(a, &b->rowname);
}

}  // namespace

int sav_read_lp_section(SavReader *r, vrnlp *lp) {
  Environment *env = r->env;
  LpBlocks b;
  std::memset(&b, 0, sizeof b);
  int32_t nc = -1, nr = -1, objsen = 0;
  int64_t ns = -1, nrs = -1, z = -1;
  int st = sav_enter_section(r, 4);
  if (!st) st = sav_get_int(r, &nc);
  if (!st) st = sav_get_int(r, &nr);
  if (!st) st = sav_get_int(r, &objsen);
  if (!st) st = sav_get_long(r, &ns);
  if (!st) st = sav_get_long(r, &nrs);
  if (!st) st = sav_get_long(r, &z);
  if (!st && (nc < 0 || nr < 0 || ns < nc || nrs < nr || z < 0 || ns > 2147483647 || nrs > 2147483647))
    st = kBad;
  if (!st && objsen != 1 && objsen != -1) st = kBad;
  if (!st) st = sav_get_double_block(r, nc, &b.obj, -1);
  if (!st) st = sav_get_double_block(r, nr, &b.rhs, -1);
  if (!st) st = sav_get_double_block(r, nc, &b.lb, -1);
  if (!st) st = sav_get_double_block(r, nc, &b.ub, -1);
  if (!st) st = sav_get_double_block(r, z, &b.val, -1);
  if (!st) st = sav_get_int_block(r, z, &b.ind);
  if (!st) st = sav_get_long_block(r, ns, &b.beg);
  if (!st) st = sav_get_int_block(r, ns, &b.cnt);
  if (!st) st = sav_get_string_block(r, nrs, &b.sense, -1);
  int found = 0;
  if (!st) st = sav_peek_section(r, 15, &found);
  if (!st && found) st = sav_get_string_block(r, ns, &b.ctype, 15);
  if (!st) st = sav_peek_section(r, 16, &found);
  if (!st && found) st = sav_get_double_block(r, nrs, &b.rng, 16);
  int32_t count = 0;
  int64_t bytes = 0;
  if (!st) st = sav_peek_section(r, 23, &found);
  if (!st && found) {
    st = sav_get_names(r, &count, &b.colname, &bytes, &b.colstore, 23);
    if (!st && count != nc) st = kBad;
  }
  if (!st) st = sav_peek_section(r, 22, &found);
  if (!st && found) {
    st = sav_get_names(r, &count, &b.rowname, &bytes, &b.rowstore, 22);
    if (!st && count != nr) st = kBad;
  }
  double offset = 0.0;
  if (!st) st = sav_peek_section(r, 9, &found);
  if (!st && found) st = sav_get_double(r, &offset);
  // The checks, before anything is loaded.
  for (int64_t j = 0; !st && j < ns; ++j)
    if (b.beg[j] < 0 || b.cnt[j] < 0 || b.beg[j] > z - b.cnt[j]) st = kBad;
  for (int32_t j = 0; !st && j < nc; ++j)
    for (int64_t k = b.beg[j]; k < b.beg[j] + b.cnt[j]; ++k)
      if (b.ind[k] < 0 || b.ind[k] >= nr) {
        st = kBad;
        break;
      }
  for (int32_t i = 0; !st && i < nr; ++i)
    if (!valid_sense(b.sense[i])) st = kBad;
  for (int32_t j = 0; !st && b.ctype && j < nc; ++j)
    if (!valid_type(b.ctype[j])) st = kBad;
  if (!st) clk_charge(env_counter(env), 4u * static_cast<uint64_t>(z) + 8u * static_cast<uint64_t>(ns + nrs));
  if (!st)
    st = lp_copy_lp(env, lp, nc, nr, objsen, b.obj, b.rhs, b.sense, b.beg, b.cnt, b.ind, b.val, b.lb, b.ub, b.rng,
                    b.colname, b.rowname);
  if (!st) lp->data->objoffset = offset;
  if (!st && b.ctype) {
    b.ctype[nc] = '\0';
    st = mip_copy_ctypes(env, lp, b.ctype);
  }
  if (!st) st = sav_leave_section(r, 4);
  free_blocks(alloc_of(env), &b);
  return st;
}

// ---------------------------------------------------------------------------
// Basis

int sav_write_basis_section(SavWriter *w, vrnlp *lp) {
  Environment *env = w->env;
  int st = sav_begin_section(w, 25);
  if (st) return st;
  // The basis of a problem without columns and rows carries nothing, and
  // its empty arrays would read back as no basis: the section stays empty.
  if (lp_has_basis(lp) && env->lp_params->advind && lp->data->ncols + lp->data->nrows > 0) {
    const int nc = lp->data->ncols, nr = lp->data->nrows;
    int32_t *cstat = mem_alloc_n<int32_t>(env, nc);
    int32_t *rstat = mem_alloc_n<int32_t>(env, nr);
    if (!cstat || !rstat) st = VRNERR_NO_MEMORY;
    if (!st) st = lp_get_basis(env, lp, cstat, rstat);
    if (!st) st = sav_put_basis_arrays(w, nc, cstat, nr, rstat);
    mem_free(alloc_of(env), &cstat);
    mem_free(alloc_of(env), &rstat);
    if (st) return st;
  }
  return sav_end_section(w, 25);
}

int sav_read_basis_section(SavReader *r, vrnlp *lp) {
  Environment *env = r->env;
  int found = 0;
  int st = sav_peek_section(r, 25, &found);
  if (st || !found) return st;
  if ((st = sav_enter_section(r, 25))) return st;
  int32_t n = 0, m = 0;
  int32_t *cstat = nullptr, *rstat = nullptr;
  st = sav_peek_section(r, 10, &found);
  if (!st && found) st = sav_get_basis_arrays(r, &n, &cstat, &m, &rstat);
  // An empty status array (a problem without rows, or without columns) is
  // read as no block: it counts as read, so that the basis is loaded again.
  static const int32_t kNoStatus[1] = {0};
  const bool statuses = (cstat || n == 0) && (rstat || m == 0) && n + m > 0;
  if (!st && statuses) {
    if (n != lp->data->ncols || m != lp->data->nrows) st = kBad;
    vrnchannel *warn = env->channel_ptr[1];
    if (!st && lp_copy_basis(env, lp, cstat ? cstat : kNoStatus, rstat ? rstat : kNoStatus)) {
      if (warn) msg_printf(env, warn, "Warning:  File contains basis.  Basis not loaded.\n");
    } else if (!st && warn) {
      msg_printf(env, warn, "Warning:  File contains basis.  Basis is loaded.\n");
      if (!env->lp_params->advind) msg_printf(env, warn, "Warning:  Advanced indicator is not set.\n");
    }
  }
  if (!st) st = sav_leave_section(r, 25);
  mem_free(alloc_of(env), &cstat);
  mem_free(alloc_of(env), &rstat);
  return st;
}
