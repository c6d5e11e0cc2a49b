// cone_list: the MIP's record of the cones of its node QCP (see cone_list.h).
#include "mip/records/cone_list.h"

#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Every array inside a shared block starts at a multiple of 16 bytes, so int32 arrays and double
// arrays can follow each other without misaligning the next one. Five int32 entries take 20 bytes
// and move the next array on by 32.
inline size_t round16(size_t b) { return (b + 15) & ~static_cast<size_t>(15); }

// The incidence block (col_beg, then col_cones of total entries), zeroed; an
// earlier one goes.  0 or 1001.
int alloc_incidence(Environment *env, MipConeList *l, int64_t total) {
  // ncols must already be set, since it fixes where col_cones begins behind the ncols + 1 starts.
  const int n = l->ncols;
  size_t bytes = 0;
  if (!mem_add_size(&bytes, 2, sizeof(int64_t), static_cast<size_t>(n) + 1, sizeof(int32_t),
                    static_cast<size_t>(total)))
    return VRNERR_NO_MEMORY;
  char *b = static_cast<char *>(mem_calloc(env->allocator, 1, bytes > 0 ? bytes : 1));
  if (!b) return VRNERR_NO_MEMORY;
  // The earlier block goes only once the new one exists, so running out of memory leaves the old
  // incidence usable. col_cones lies inside the same block and is never freed by itself.
  mem_free(env->allocator, &l->col_beg);
  l->col_beg = reinterpret_cast<int64_t *>(b);
  l->col_cones = reinterpret_cast<int32_t *>(b + round16(sizeof(int64_t) * (static_cast<size_t>(n) + 1)));
  return 0;
}

template <class T> void copy_n(T *to, const T *from, int64_t count) {
  if (count > 0) std::memcpy(to, from, sizeof(T) * static_cast<size_t>(count));
}

}  // namespace

// The record and its five arrays are carved from one zeroed block, so freeing the record frees
// them too. Pointers not set here stay null, and a null lin_beg or col_beg is how the other
// routines see that rewritten lists or incidence are absent.
int qc_create_mip_cone_list(Environment *env, MipConeList **out, int ncols, int ncones, uint64_t nterms) {
  *out = nullptr;
  if (ncols < 0 || ncones < 0) return VRNERR_INDEX_RANGE;
  size_t bytes = 0;
  if (!mem_add_size(&bytes, 6, sizeof(MipConeList), static_cast<size_t>(1), sizeof(int64_t),
                    static_cast<size_t>(ncones) + 1, sizeof(int32_t), static_cast<size_t>(nterms), sizeof(int32_t),
                    static_cast<size_t>(nterms), sizeof(double), static_cast<size_t>(nterms), sizeof(double),
                    static_cast<size_t>(nterms)))
    return VRNERR_NO_MEMORY;
  char *b = static_cast<char *>(mem_calloc(env->allocator, 1, bytes > 0 ? bytes : 1));
  if (!b) return VRNERR_NO_MEMORY;
  auto *l = reinterpret_cast<MipConeList *>(b);
  b += round16(sizeof(MipConeList));
  l->cone_beg = reinterpret_cast<int64_t *>(b), b += round16(sizeof(int64_t) * (static_cast<size_t>(ncones) + 1));
  l->cone_cols = reinterpret_cast<int32_t *>(b), b += round16(sizeof(int32_t) * static_cast<size_t>(nterms));
  l->quad_cols = reinterpret_cast<int32_t *>(b), b += round16(sizeof(int32_t) * static_cast<size_t>(nterms));
  l->quad_coefs = reinterpret_cast<double *>(b), b += round16(sizeof(double) * static_cast<size_t>(nterms));
  l->cone_coefs = reinterpret_cast<double *>(b);
  l->tol = env->lp_params ? env->lp_params->eprhs : 1e-6;
  l->coef_tol = 1e-10;
  l->ncones = ncones;
  l->ncols = ncols;
  l->nterms = nterms;
  // An alias, not a second array: starts written to cone_beg show through quad_beg until rewritten
  // lists give it storage of its own.
  l->quad_beg = l->cone_beg;
  *out = l;
  return 0;
}

int qc_add_mip_cone_rewritten_lists(Environment *env, MipConeList *l, uint64_t nsquared, uint64_t nmixed,
                                    uint64_t nlinear) {
  // nmixed is compared with the room left, not added to nsquared, because an unsigned sum could
  // wrap. With nterms 10 and nsquared 7, an nmixed of 4 exceeds the 3 left and is refused.
  if (!l || nsquared > l->nterms || nmixed > l->nterms - nsquared) return VRNERR_INDEX_RANGE;
  const size_t starts = static_cast<size_t>(l->ncones) + 1;
  size_t sbytes = 0, lbytes = 0;
  if (!mem_add_size(&sbytes, 4, sizeof(int64_t), starts, sizeof(int64_t), starts, sizeof(int64_t), starts,
                    sizeof(double), static_cast<size_t>(l->ncones)) ||
      !mem_add_size(&lbytes, 3, sizeof(int32_t), static_cast<size_t>(nlinear), sizeof(double),
                    static_cast<size_t>(nlinear), sizeof(double), static_cast<size_t>(nmixed)))
    return VRNERR_NO_MEMORY;
  char *s = static_cast<char *>(mem_calloc(env->allocator, 1, sbytes > 0 ? sbytes : 1));
  char *b = static_cast<char *>(mem_calloc(env->allocator, 1, lbytes > 0 ? lbytes : 1));
  // One of the two blocks may have been obtained, so both are released. The list has not been
  // touched yet and keeps any earlier rewritten set.
  if (!s || !b) {
    mem_free(env->allocator, &s);
    mem_free(env->allocator, &b);
    return VRNERR_NO_MEMORY;
  }
  // An earlier set of rewritten lists goes.
  mem_free(env->allocator, &l->lin_beg);
  mem_free(env->allocator, &l->lin_cols);
  // The start block begins at lin_beg and the linear block at lin_cols: the
  // free routine knows them by these two pointers.
  l->lin_beg = reinterpret_cast<int64_t *>(s), s += round16(sizeof(int64_t) * starts);
  // From here quad_beg no longer follows cone_beg and reads as all zeros until the caller fills
  // it. cone_beg goes on indexing cone_cols and cone_coefs.
  l->quad_beg = reinterpret_cast<int64_t *>(s), s += round16(sizeof(int64_t) * starts);
  l->mixed_beg = reinterpret_cast<int64_t *>(s), s += round16(sizeof(int64_t) * starts);
  l->cone_rhs = reinterpret_cast<double *>(s);
  l->lin_cols = reinterpret_cast<int32_t *>(b), b += round16(sizeof(int32_t) * static_cast<size_t>(nlinear));
  l->lin_coefs = reinterpret_cast<double *>(b), b += round16(sizeof(double) * static_cast<size_t>(nlinear));
  l->mixed_lin = reinterpret_cast<double *>(b);
  // The mixed terms need no storage of their own: with 7 squared terms, mixed term 0 is entry 7 of
  // quad_cols and quad_coefs. Whoever fills the lists must therefore pack exactly nsquared squared
  // terms in front.
  l->mixed_cols = l->quad_cols + nsquared;
  l->mixed_quad = l->quad_coefs + nsquared;
  return 0;
}

int qc_fill_mip_cone_incidence(Environment *env, MipConeList *l) {
  if (!l) return 0;
  const int n = l->ncols, nc = l->ncones;
  const bool rewritten = l->lin_beg != nullptr;
  // Every occurrence of a column in cone k's three lists, in this order.
  auto each = [&](int k, auto &&f) {
    for (int64_t p = l->quad_beg[k]; p < l->quad_beg[k + 1]; ++p) f(l->quad_cols[p]);
    if (!rewritten) return;
    if (l->mixed_beg)
      for (int64_t p = l->mixed_beg[k]; p < l->mixed_beg[k + 1]; ++p) f(l->mixed_cols[p]);
    for (int64_t p = l->lin_beg[k]; p < l->lin_beg[k + 1]; ++p) f(l->lin_cols[p]);
  };
  // This pass both counts and checks. Nothing is allocated or replaced until every column is known
  // to be in range, because the later passes use the columns as indices into col_beg.
  bool bad = false;
  int64_t total = 0;
  for (int k = 0; k < nc; ++k)
    each(k, [&](int j) {
      bad = bad || j < 0 || j >= n;
      ++total;
    });
  if (bad) return VRNERR_INDEX_RANGE;
  if (int st = alloc_incidence(env, l, total)) return st;
  // Counts go one place to the right, so that the running sum below turns col_beg[j] into the
  // start of column j and col_beg[n] into the total.
  for (int k = 0; k < nc; ++k) each(k, [&](int j) { ++l->col_beg[j + 1]; });
  for (int j = 0; j < n; ++j) l->col_beg[j + 1] += l->col_beg[j];
  // Fill from the starts; col_beg[j] runs ahead and is moved back after.
  for (int k = 0; k < nc; ++k) each(k, [&](int j) { l->col_cones[l->col_beg[j]++] = k; });
  // After the fill, col_beg[j] holds the end of column j, which is the start of column j + 1.
  // Column counts 2, 0, 1 give starts 0, 2, 2, 3, which the fill turns into 2, 2, 3, 3 and this
  // shift restores. It runs downwards so that each value is read before it is overwritten.
  for (int j = n; j > 0; --j) l->col_beg[j] = l->col_beg[j - 1];
  l->col_beg[0] = 0;
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(total) + 2u * static_cast<uint64_t>(n));
  return 0;
}

int qc_copy_mip_cone_list(Environment *env, MipConeList **out, const MipConeList *src) {
  *out = nullptr;
  if (!src) return 0;
  MipConeList *l = nullptr;
  int st = qc_create_mip_cone_list(env, &l, src->ncols, src->ncones, src->nterms);
  if (st) return st;
  const int nc = src->ncones;
  const auto nt = static_cast<int64_t>(src->nterms);
  l->tol = src->tol;
  l->coef_tol = src->coef_tol;
  l->stop_flag = src->stop_flag;
  l->per_piece = src->per_piece;
  copy_n(l->cone_beg, src->cone_beg, nc + 1);
  copy_n(l->cone_cols, src->cone_cols, nt);
  // All nterms entries are copied, which brings along the mixed columns and coefficients stored
  // behind the squared terms.
  copy_n(l->quad_cols, src->quad_cols, nt);
  copy_n(l->quad_coefs, src->quad_coefs, nt);
  copy_n(l->cone_coefs, src->cone_coefs, nt);
  if (src->lin_beg) {
    // The last start of each list is its total length, so the sizes come from the source's start
    // arrays.
    const int64_t nmixed = src->mixed_beg ? src->mixed_beg[nc] : 0, nlinear = src->lin_beg[nc];
    // Passing the source's squared count puts mixed_cols and mixed_quad at the same offset as in
    // the source, matching the entries already copied. The start arrays are copied only after this
    // call, as it creates them.
    st = qc_add_mip_cone_rewritten_lists(env, l, static_cast<uint64_t>(src->quad_beg[nc]),
                                         static_cast<uint64_t>(nmixed), static_cast<uint64_t>(nlinear));
    if (!st) {
      copy_n(l->quad_beg, src->quad_beg, nc + 1);
      if (src->mixed_beg) copy_n(l->mixed_beg, src->mixed_beg, nc + 1);
      copy_n(l->cone_rhs, src->cone_rhs, nc);
      copy_n(l->lin_beg, src->lin_beg, nc + 1);
      copy_n(l->lin_cols, src->lin_cols, nlinear);
      copy_n(l->lin_coefs, src->lin_coefs, nlinear);
      copy_n(l->mixed_lin, src->mixed_lin, nmixed);
    }
  }
  if (!st && src->col_beg) {
    st = alloc_incidence(env, l, src->col_beg[src->ncols]);
    if (!st) {
      copy_n(l->col_beg, src->col_beg, static_cast<int64_t>(src->ncols) + 1);
      copy_n(l->col_cones, src->col_cones, src->col_beg[src->ncols]);
    }
  }
  // The partial list has the same shape as a finished one, with null for blocks not yet made, so
  // the normal free routine handles it. *out is still null.
  if (st) {
    qc_free_mip_cone_list(env, &l);
    return st;
  }
  *out = l;
  return 0;
}

void qc_free_mip_cone_list(Environment *env, MipConeList **list) {
  if (!list || !*list) return;
  MipConeList *l = *list;
  // Only the pointers that begin a block are freed; the other arrays lie inside these blocks. The
  // record goes last because it holds the other pointers.
  mem_free(env->allocator, &l->col_beg);
  mem_free(env->allocator, &l->lin_cols);
  mem_free(env->allocator, &l->lin_beg);
  mem_free(env->allocator, list);
}

int qc_mip_cone_count(const MipConeList *list) { return list ? list->ncones : 0; }
int qc_mip_cones_per_piece(const MipConeList *list) { return list && list->per_piece ? 1 : 0; }
