// util_neutral: stand-ins for the services that the utilities call in areas
// built elsewhere (default-name making, the names of MIP and quadratic objects).
//
// Each definition is weak: the area's own definition replaces it at link time.
// The default-name maker carries its full rule, since name sets cannot work
// without it; the object-name queries give the default names of objects that
// have no stored name.
#include <cstdio>
#include <cstring>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"
#include "problem/mipquery.h"
#include "problem/oddutil.h"
#include "problem/ouris.h"
#include "problem/socpqry.h"

#define NEUTRAL __attribute__((weak))

struct vrnlp;

// ---------------------------------------------------------------------------
// Default names

namespace {

// Decimal digits of a non-negative value (1 for values below 10).
int decimal_digits(int64_t v) {
  int d = 1;
  while (v >= 10) {
    v /= 10;
    ++d;
  }
  return d;
}

}  // namespace

NEUTRAL int lp_default_name_start(int existing, int total, char letter, const char *const *names, int *counter,
                                  int64_t *width) {
  int64_t fresh = static_cast<int64_t>(total) - existing;
  if (fresh < 0) fresh = 0;
  int64_t d = 0;
  int64_t c = *counter;
  if (c >= 0 && c <= 999999999 && c + fresh < 2100000000) {
    d = c;
  } else if (names != nullptr) {
    // Largest number among the names made of the letter and digits only: more
    // significant digits win, equal counts compare as text.
    const char *best = nullptr;
    size_t best_len = 0;
    for (int i = 0; i < existing; ++i) {
      const char *s = names[i];
      if (s == nullptr || s[0] != letter) continue;
      const char *p = s + 1;
      bool digits_only = true;
      for (const char *q = p; *q; ++q)
        if (*q < '0' || *q > '9') {
          digits_only = false;
          break;
        }
      if (!digits_only) continue;
      while (*p == '0') ++p;
      size_t len = std::strlen(p);
      if (len > 11) return VRNERR_NAME_CREATION;
      if (best == nullptr || len > best_len || (len == best_len && std::memcmp(p, best, len) > 0)) {
        best = p;
        best_len = len;
      }
    }
    for (size_t k = 0; k < best_len; ++k) d = 10 * d + (best[k] - '0');
  }
  // The counter is an int: numbers that it cannot hold cannot be made.
  if (d + fresh > INT32_MAX) return VRNERR_NAME_CREATION;
  *counter = static_cast<int>(d);
  if (width) *width = 2 + decimal_digits(d + fresh);
  return 0;
}

NEUTRAL int lp_make_default_names(Allocator *a, int existing, int total, char ***pointers, int minimum_entries,
                                  char **store, int64_t *store_size, char letter, const char *const *names,
                                  int *counter) {
  int d = *counter;
  int64_t width = 0;
  int status = lp_default_name_start(existing, total, letter, names, &d, &width);
  if (status != 0) return status;
  mem_free_ptr(a, pointers);
  mem_free_ptr(a, store);
  int64_t fresh = static_cast<int64_t>(total) - existing;
  if (fresh < 0) fresh = 0;
  int64_t entries = fresh > minimum_entries ? fresh : minimum_entries;
  if (entries < 1) entries = 1;
  int64_t bytes = (fresh * width + 7) / 8 * 8;
  if (bytes < 8) bytes = 8;
  size_t ptr_total = 0;
  bool ok = mem_add_size(&ptr_total, 1, sizeof(char *), static_cast<size_t>(entries));
  char **ptrs = ok ? static_cast<char **>(mem_alloc(a, ptr_total)) : nullptr;
  char *text = ptrs ? static_cast<char *>(mem_alloc(a, static_cast<size_t>(bytes))) : nullptr;
  if (ptrs == nullptr || text == nullptr) {
    mem_free_ptr(a, &ptrs);
    mem_free_ptr(a, &text);
    return VRNERR_NO_MEMORY;
  }
  int64_t pos = 0;
  for (int64_t k = 0; k < fresh; ++k) {
    ptrs[k] = text + pos;
    int len = std::snprintf(text + pos, static_cast<size_t>(bytes - pos), "%c%lld", letter,
                            static_cast<long long>(d) + 1 + k);
    pos += len + 1;
  }
  *pointers = ptrs;
  *store = text;
  if (store_size) *store_size = bytes;
  *counter = static_cast<int>(d + fresh);
  return 0;
}

// ---------------------------------------------------------------------------
// Names of MIP and quadratic objects: the defaults of unnamed objects.

namespace {
const char *default_name(char *buffer, char letter, int i) {
  std::snprintf(buffer, 24, "%c%lld", letter, static_cast<long long>(i) + 1);
  return buffer;
}
}  // namespace

NEUTRAL const char *mip_indicator_name(vrnlp *, int i, char *buffer) { return default_name(buffer, 'i', i); }
NEUTRAL const char *mip_pool_solution_name(vrnlp *, int i, char *buffer) {
  if (i == -1) return "incumbent";
  return default_name(buffer, 'p', i);
}
NEUTRAL const char *mip_filter_name(vrnlp *, int i, char *buffer) { return default_name(buffer, 'f', i); }
NEUTRAL const char *mip_start_name(vrnlp *, int i, char *buffer) { return default_name(buffer, 'm', i); }
NEUTRAL const char *qc_get_qconstr_name(vrnlp *, int i, char *buffer) { return default_name(buffer, 'q', i); }

// Without a quadratic-constraint store no problem has quadratic constraints.
NEUTRAL int qc_get_num_qconstrs(Environment *, vrnlp *) { return 0; }

NEUTRAL int qc_get_qconstr(Environment *, vrnlp *, int *, int64_t *, double *, char *, int *, double *, int, int *,
                           int *, int *, double *, int64_t, int64_t *, int) {
  return VRNERR_INDEX_RANGE;
}

NEUTRAL void qc_quad_coef_extremes(const vrnlp *, double *, int *min_at, int *min_col, double *, int *max_at,
                                   int *max_col, WorkCounter *) {
  *min_at = *min_col = *max_at = *max_col = -1;
}

NEUTRAL void qc_lin_coef_extremes(const vrnlp *, double *, int *min_at, int *min_col, double *, int *max_at,
                                  int *max_col, WorkCounter *) {
  *min_at = *min_col = *max_at = *max_col = -1;
}

NEUTRAL void qc_rhs_extremes(const vrnlp *, double *, int *min_at, double *, int *max_at, WorkCounter *) {
  *min_at = *max_at = -1;
}
