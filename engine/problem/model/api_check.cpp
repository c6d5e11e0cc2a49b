// api_check: argument checkers (see api_check.h).
//
// A found fault is reported with the error line of its status, formatted by
// err_format_message and printed on the error channel with the 0-based position
// of the offending entry; the checker then returns the status negated.  Repeat
// tests sort a scratch copy (util_sort_int, charged to the default work counter
// so that checking never changes the deterministic time of a run).
#include "problem/model/api_check.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "problem/model/change_cache.h"
#include "problem/mip_data/general_constraints.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/quadratic/q_data.h"
#include "runtime/runtime.h"

namespace {

constexpr int64_t kScratchLimit = 4611686018427387899LL;   // counts whose int copy fits in memory
constexpr int64_t kBigLong = 9223372036800000000LL;        // VRN_BIGLONG

vrnchannel *error_channel(Environment *env) { return env ? env->channel_ptr[0] : nullptr; }

// Prints the error line of `code`; `pos` fills its placeholder (when it has one).
int report_at(Environment *env, int code, long long pos) {
  if (!env) return -code;
  const char *line = err_format_message(env, code);
  if (std::strchr(line, '%')) {
    if (code == 1230) msg_printf(env, error_channel(env), line, static_cast<int>(pos));
    else msg_printf(env, error_channel(env), line, pos);
  } else {
    msg_printf(env, error_channel(env), "%s", line);
  }
  return -code;
}

// The line of 1233 with "inf" or "-inf" in its placeholder.
int report_infinite(Environment *env, double v) {
  if (!env) return -1233;
  const char *line = err_format_message(env, 1233);
  msg_printf(env, error_channel(env), line, v > 0 ? "\"inf\"" : "\"-inf\"");
  return -1233;
}

// Status of an index out of range for a letter.
int letter_code(char letter) {
  switch (letter) {
    case 'c': return 1201;
    case 'r': return 1203;
    case 'n': return 1230;
    case 'a': return 1231;
    default: return 0;
  }
}

// NaN over all entries, then infinities over all entries.
int check_values(Environment *env, int64_t from, int64_t to, const double *values) {
  for (int64_t k = from; k < to; ++k)
    if (values[k] != values[k]) return report_at(env, 1225, 0);
  const double big = std::numeric_limits<double>::max();
  for (int64_t k = from; k < to; ++k)
    if (values[k] > big || values[k] < -big) return report_infinite(env, values[k]);
  return 0;
}

// True when a sorted copy of the n entries holds one value twice.  `scratch`
// holds room for at least n ints.
bool has_repeat(const int *indices, int64_t n, int *scratch) {
  if (n < 2) return false;
  std::memcpy(scratch, indices, static_cast<size_t>(n) * sizeof(int));
  util_sort_int(n, scratch, clk_get_default_counter());
  for (int64_t k = 1; k < n; ++k)
    if (scratch[k] == scratch[k - 1]) return true;
  return false;
}

int *scratch_ints(Environment *env, int64_t n) {
  if (!env || n > kScratchLimit) return nullptr;
  return static_cast<int *>(mem_alloc(env->allocator, static_cast<size_t>(n < 1 ? 1 : n) * sizeof(int)));
}

int check_matrix(Environment *env, char letter, int n, int m, int64_t nz, const int64_t *begin,
                 const int *indices, const double *values, bool repeats) {
  if (!begin || !indices || !values || nz <= 0) return 0;
  int status = api_check_block_structure(env, letter, n, m, nz, begin, indices);
  if (status) return status;
  int64_t first = m > 0 ? begin[0] : 0;
  status = check_values(env, first, nz, values);
  if (status || !repeats || m <= 0) return status;
  // Longest list (its full 64-bit length, so that the scratch copy always fits).
  int64_t longest = 1;
  for (int i = 0; i < m; ++i) {
    int64_t end = i + 1 < m ? begin[i + 1] : nz;
    int64_t len = end - begin[i];
    if (len > longest) longest = len;
  }
  int *scratch = scratch_ints(env, longest);
  if (!scratch) return 0;
  for (int i = 0; i < m && !status; ++i) {
    int64_t end = i + 1 < m ? begin[i + 1] : nz;
    if (end > nz) end = nz;
    if (has_repeat(indices + begin[i], end - begin[i], scratch)) status = 1222;
  }
  mem_free(env->allocator, &scratch);
  return status;
}

}  // namespace

int api_check_block_structure(Environment *env, char letter, int n, int m, int64_t nz, const int64_t *begin,
                              const int *indices) {
  if (!begin || !indices || nz <= 0) return 0;
  for (int i = 1; i < m; ++i)
    if (begin[i] < begin[i - 1]) return report_at(env, 1226, i);
  if (m > 0 && (begin[0] < 0 || begin[m - 1] > nz)) return 1200;
  int code = letter_code(letter);
  for (int64_t k = m > 0 ? begin[0] : 0; k < nz; ++k) {
    if (indices[k] < 0 || indices[k] >= n) return code ? report_at(env, code, k) : 1200;
  }
  return 0;
}

bool api_data_check_on(const Environment *env) {
  return env && env->lp_params && env->lp_params->datacheck != 0;
}

int api_check_name_array(Environment *env, int64_t count, const char *const *names) {
  if (!names) return 0;
  for (int64_t k = 0; k < count; ++k) {
    if (!names[k]) return report_at(env, 1224, k);
    if (util_has_control_char(names[k])) return report_at(env, 1236, k);
  }
  return 0;
}

int api_check_name(Environment *env, const char *name) {
  return util_has_control_char(name) ? report_at(env, 1236, 0) : 0;
}

int api_check_no_nan(Environment *env, int64_t count, const double *values) {
  if (!values) return 0;
  for (int64_t k = 0; k < count; ++k)
    if (values[k] != values[k]) return report_at(env, 1225, k);
  return 0;
}

int api_check_finite(Environment *env, int64_t count, const double *values) {
  if (!values || count <= 0) return 0;
  return check_values(env, 0, count, values);
}

int api_check_index_range(Environment *env, char letter, int n, int64_t count, const int *indices) {
  if (!indices) return 0;
  int code = letter_code(letter);
  for (int64_t k = 0; k < count; ++k)
    if (indices[k] < 0 || indices[k] >= n) return code ? report_at(env, code, k) : 1200;
  return 0;
}

int api_check_index_array(Environment *env, char letter, int n, int64_t count, const int *indices) {
  int status = api_check_index_range(env, letter, n, count, indices);
  if (status || !indices || count < 2) return status;
  int *scratch = scratch_ints(env, count);
  if (!scratch) return 0;
  if (has_repeat(indices, count, scratch)) status = 1222;
  mem_free(env->allocator, &scratch);
  return status;
}

int api_check_index_interval(Environment *env, char letter, int low, int high, int64_t count,
                             const int *indices) {
  if (!indices) return 0;
  int code = letter_code(letter);
  for (int64_t k = 0; k < count; ++k) {
    int x = indices[k];
    if (x > low && x < high) continue;
    if (!code) return 1200;
    if (letter == 'c') return report_at(env, x < 0 ? 1203 : 1201, k);
    return report_at(env, code, k);
  }
  return 0;
}

int api_check_senses(Environment *env, int64_t count, const char *senses) {
  if (!senses) return 0;
  for (int64_t k = 0; k < count; ++k) {
    char s = senses[k];
    if (s != 'L' && s != 'G' && s != 'E' && s != 'R') return report_at(env, 1215, k);
  }
  return 0;
}

int api_check_unranged_senses(Environment *env, int64_t count, const char *senses) {
  if (!senses) return 0;
  for (int64_t k = 0; k < count; ++k) {
    char s = senses[k];
    if (s != 'L' && s != 'G' && s != 'E') return report_at(env, 1215, k);
  }
  return 0;
}

int api_check_range_array_given(Environment *env, int64_t count, const char *senses, const double *rngval) {
  if (!senses || rngval) return 0;
  for (int64_t k = 0; k < count; ++k)
    if (senses[k] == 'R') return report_at(env, 1003, 0);
  return 0;
}

int api_check_bound_types(Environment *env, int64_t count, const char *lu) {
  if (!lu) return 0;
  for (int64_t k = 0; k < count; ++k)
    if (lu[k] != 'L' && lu[k] != 'U' && lu[k] != 'B') return report_at(env, 1229, k);
  return 0;
}

int api_check_ctypes(Environment *env, int64_t count, const char *ctypes) {
  if (!ctypes) return 0;
  for (int64_t k = 0; k < count; ++k) {
    char c = ctypes[k];
    if (c != 'C' && c != 'B' && c != 'I' && c != 'S' && c != 'N') return report_at(env, 3021, k);
  }
  return 0;
}

int api_check_sos_types(Environment *env, int64_t count, const char *types) {
  if (!types) return 0;
  for (int64_t k = 0; k < count; ++k)
    if (types[k] != '1' && types[k] != '2') return report_at(env, 3009, k);
  return 0;
}

int api_check_priorities(Environment *env, int64_t count, const int *priorities) {
  if (!priorities) return 0;
  for (int64_t k = 0; k < count; ++k)
    if (priorities[k] < 0) return report_at(env, 3006, k);
  return 0;
}

int api_check_directions(Environment *env, int64_t count, const int *directions) {
  if (!directions) return 0;
  for (int64_t k = 0; k < count; ++k)
    if (directions[k] < -1 || directions[k] > 1) return report_at(env, 3007, k);
  return 0;
}

int api_check_basis_status(Environment *env, int64_t count, const int *statuses) {
  if (!statuses) return 0;
  for (int64_t k = 0; k < count; ++k)
    if (statuses[k] < 0 || statuses[k] > 3) return report_at(env, 1253, k);
  return 0;
}

int api_check_sparse_matrix(Environment *env, char letter, int n, int m, int64_t nz, const int64_t *begin,
                            const int *indices, const double *values) {
  return check_matrix(env, letter, n, m, nz, begin, indices, values, true);
}

int api_check_sparse_matrix_repeats_ok(Environment *env, char letter, int n, int m, int64_t nz,
                                       const int64_t *begin, const int *indices, const double *values) {
  return check_matrix(env, letter, n, m, nz, begin, indices, values, false);
}

int api_check_matrix_structure(Environment *env, char letter, int n, int m, const int64_t *begin,
                               const int *counts, const int *indices) {
  if (!begin || !counts || !indices) return 0;
  for (int i = 1; i < m; ++i)
    if (begin[i] < begin[i - 1]) return report_at(env, 1226, i);
  if (m > 0 && (begin[0] < 0 || begin[m - 1] > kBigLong)) return 1200;
  bool overlap = false;
  for (int j = 0; j < m; ++j) {
    if (counts[j] < 0 || counts[j] > n) return report_at(env, 1227, j);
    if (j < m - 1 && begin[j] + counts[j] > begin[j + 1]) {
      report_at(env, 1228, j);
      overlap = true;
    }
  }
  if (m > 0 && begin[m - 1] + counts[m - 1] > kBigLong) {
    report_at(env, 1228, m - 1);
    overlap = true;
  }
  if (overlap) return -1228;
  int code = letter_code(letter);
  for (int j = 0; j < m; ++j) {
    const int *ind = indices + begin[j];
    for (int k = 0; k < counts[j]; ++k)
      if (ind[k] < 0 || ind[k] >= n) return code ? report_at(env, code, begin[j] + k) : 1200;
  }
  return 0;
}

int api_check_sparse_matrix_counted(Environment *env, char letter, int n, int m, const int64_t *begin,
                                    const int *counts, const int *indices, const double *values) {
  if (!begin || !counts || !indices || !values) return 0;
  int status = api_check_matrix_structure(env, letter, n, m, begin, counts, indices);
  if (status) return status;
  int64_t longest = 1;
  for (int j = 0; j < m; ++j)
    if (counts[j] > longest) longest = counts[j];
  int *scratch = scratch_ints(env, longest);
  if (!scratch) return 0;
  for (int j = 0; j < m && !status; ++j) {
    if (has_repeat(indices + begin[j], counts[j], scratch)) {
      status = 1222;
      break;
    }
    status = check_values(env, begin[j], begin[j] + counts[j], values);
  }
  mem_free(env->allocator, &scratch);
  return status;
}

int api_check_constraint_groups(Environment *env, const vrnlp *lp, int groups, int64_t entries,
                                const int64_t *begin, const int *indices, const char *kinds) {
  if (begin) {
    for (int i = 1; i < groups; ++i)
      if (begin[i] < begin[i - 1]) return report_at(env, 1226, i);
    if (groups > 0 && (begin[0] < 0 || begin[groups - 1] > entries)) return 1200;
  }
  if (kinds) {
    for (int64_t k = 0; k < entries; ++k)
      if (kinds[k] < 1 || kinds[k] > 9) return report_at(env, 1212, 0);
  }
  if (!begin || !indices || !env) return 0;
  constexpr int kKinds = 27;
  int counts[kKinds] = {};
  int *flags[kKinds] = {};
  bool ok = true;
  // The objects of each kind the problem holds (none without a valid problem,
  // so that every named object is out of range).
  vrnlp *problem = lp_is_valid(lp) ? const_cast<vrnlp *>(lp) : nullptr;
  const void *store = problem ? problem->data->gconstrs : nullptr;
  for (int kind = 1; kind < kKinds && ok; ++kind) {
    counts[kind] = problem ? gc_count_by_kind(env, problem, store, kind) : 0;
    if (counts[kind] > 0) {
      flags[kind] = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(counts[kind]), sizeof(int)));
      if (!flags[kind]) ok = false;
    }
  }
  int status = 0;
  if (ok) {
    for (int g = 0; g < groups && !status; ++g) {
      int64_t end = g + 1 < groups ? begin[g + 1] : entries;
      for (int64_t k = begin[g]; k < end; ++k) {
        int kind = kinds ? kinds[k] : 3;
        int x = indices[k];
        if (kind < 1 || kind >= kKinds || x < 0 || x >= counts[kind]) {
          status = 1200;
          break;
        }
        if (flags[kind][x]) {
          status = 1222;
          break;
        }
        flags[kind][x] = 1;
      }
    }
  }
  for (int kind = 1; kind < kKinds; ++kind) mem_free(env->allocator, &flags[kind]);
  return status;
}

int api_check_optimizer_data(Environment *env, vrnlp *lp) {
  if (!env || !lp || !lp_is_valid(lp) || lp_prepare_query(env, lp) != 0) return 0;
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  int st = check_values(env, 0, n, d->obj);
  if (!st) st = check_values(env, 0, m, d->rhs);
  if (!st && d->rngval)
    for (int i = 0; i < m && !st; ++i)
      if (d->sense[i] == 'R') st = check_values(env, i, i + 1, d->rngval);
  for (int j = 0; j < n && !st; ++j) st = check_values(env, d->matbeg[j], d->matbeg[j] + d->matcnt[j], d->matval);
  if (!st) st = api_check_no_nan(env, n, d->lb);
  if (!st) st = api_check_no_nan(env, n, d->ub);
  if (!st) st = check_values(env, 0, 1, &d->objoffset);
  // The quadratic objective: every stored coefficient of Q, column by column
  // (the values Q holds while the problem is scaled are NaN or infinite
  // exactly when the user's are).
  if (const QMatrix *q = st ? nullptr : qp_matrix_of(lp)) {
    for (int32_t t = 0; t < q->nquad && !st; ++t) {
      const int32_t j = q->list[t];
      if (q->separable) st = check_values(env, j, j + 1, q->diag);
      else st = check_values(env, q->beg[j], q->beg[j] + q->cnt[j], q->val);
    }
  }
  return st;
}
