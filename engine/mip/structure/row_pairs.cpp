// row_pairs: row pairs whose non-binary parts cancel.
//
// Rows are read in <= form (a 'G' row negated; an 'E' row either way).  Two
// rows a and r whose non-binary columns are the same, with coefficients in one
// ratio, combine as  (a) + ratio * (r)  into an inequality over binaries only;
// the ratio may be negative only when r is an equality.  Clique detection reads
// the binary inequalities of the listed pairs.  The combination is valid at
// every feasible point because it adds valid inequalities with admissible
// multipliers; the aggregation checks that the non-binary columns do cancel
// before it hands an inequality out.
#include "mip/structure/row_pairs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The list and its three arrays share one block, each array starting at an offset rounded up to 16
// bytes, so one mem_free of the list releases everything. A capacity of 0 still gets room for one
// pair. The arrays are left unfilled, and the capacity is not stored, so a caller that appends
// must track it.
RowPairList *new_list(Environment *env, int capacity) {
  const size_t cap = static_cast<size_t>(std::max(capacity, 1));
  size_t bytes = 0;
  // The size requested here must cover the layout built below with round16; an array added to one
  // must be added to the other.
  if (!mem_add_size(&bytes, 4, sizeof(RowPairList), size_t{1}, sizeof(int32_t), cap, sizeof(int32_t), cap,
                    sizeof(double), cap))
    return nullptr;
  char *block = static_cast<char *>(mem_alloc(env->allocator, bytes));
  if (!block) return nullptr;
  auto round16 = [](size_t s) { return (s + 15) & ~size_t{15}; };
  RowPairList *list = reinterpret_cast<RowPairList *>(block);
  size_t at = round16(sizeof(RowPairList));
  list->first_row = reinterpret_cast<int32_t *>(block + at);
  at += round16(sizeof(int32_t) * cap);
  list->second_row = reinterpret_cast<int32_t *>(block + at);
  at += round16(sizeof(int32_t) * cap);
  list->multiplier = reinterpret_cast<double *>(block + at);
  list->count = 0;
  return list;
}

// Multiplying a 'G' row by -1 gives its <= form; 'L' and 'E' rows keep their sign.
inline double sense_sign(char s) { return s == 'G' ? -1.0 : 1.0; }

}  // namespace

// The arrays lie inside the list's block and must not be freed separately.
void cut_free_row_pairs(Environment *env, RowPairList **list_p) {
  if (!list_p || !*list_p) return;
  mem_free(env->allocator, list_p);
}

// The copy has room for exactly the pairs in use, so cut_find_row_pairs also uses it to trim its
// list. A null list gives a null copy and status 0.
int cut_clone_row_pairs(Environment *env, RowPairList **out, const RowPairList *list) {
  *out = nullptr;
  if (!list) return 0;
  RowPairList *c = new_list(env, list->count);
  if (!c) return VRNERR_NO_MEMORY;
  c->count = list->count;
  std::copy(list->first_row, list->first_row + list->count, c->first_row);
  std::copy(list->second_row, list->second_row + list->count, c->second_row);
  std::copy(list->multiplier, list->multiplier + list->count, c->multiplier);
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(list->count));
  *out = c;
  return 0;
}

// The arrays still belong to the list and become invalid once it is freed or rebuilt. Dropped
// pairs are included in the count, so a reader must expect rows of -1.
int cut_row_pair_arrays(const MipObject *mip, const int32_t **first, const int32_t **second,
                        const double **multiplier) {
  const RowPairList *list = mip ? static_cast<const RowPairList *>(mip->aggregation) : nullptr;
  if (first) *first = list ? list->first_row : nullptr;
  if (second) *second = list ? list->second_row : nullptr;
  if (multiplier) *multiplier = list ? list->multiplier : nullptr;
  return list ? list->count : 0;
}

// A dropped pair keeps its slot and the count stays the same, so the positions of the other pairs
// do not shift. cut_aggregate_row_pair returns count 0 for the negative rows.
void cut_drop_row_pairs_of_row(Environment *env, RowPairList *list, int row) {
  if (!list) return;
  for (int p = 0; p < list->count; ++p) {
    if (list->first_row[p] == row || list->second_row[p] == row) list->first_row[p] = list->second_row[p] = -1;
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(list->count));
}

// Substituting x = 1 - x' turns a x into a - a x', which moves |a| to the right-hand side when a
// is negative. For example 2x - 3y <= 1 becomes 2x + 3y' <= 4. This holds only for columns with
// bounds 0 and 1.
void cut_complement_negative(Environment *, const char *, int count, double *rhs, const int32_t *,
                             double *coefficients, int32_t *complemented) {
  for (int i = 0; i < count; ++i) {
    if (coefficients[i] > 0) {
      complemented[i] = 0;
    } else {
      complemented[i] = 1;
      coefficients[i] = -coefficients[i];
      *rhs += coefficients[i];
    }
  }
}

// Scatters sigma * first + lambda * second into dense, then gathers the binary entries into
// columns and coefficients. A refused pair also returns 0, with count 0 and rhs 1e75, so callers
// must test the count; the two output arrays may then hold leftovers.
int cut_aggregate_row_pair(Environment *env, vrnlp *lp, MipObject *mip, int first, int second, double *dense,
                           double multiplier, int *count, double *rhs, int32_t *columns, double *coefficients) {
  *count = 0;
  *rhs = 1e75;
  MipRowView v;
  if (first < 0 || second < 0 || !mip_row_view_get(mip, &v)) return 0;
  const ProblemData *d = lp->data;
  if (first >= std::min(v.rows, d->nrows) || second >= std::min(v.rows, d->nrows)) return 0;
  const char s1 = d->sense[first], s2 = d->sense[second];
  if ((s1 != 'L' && s1 != 'G' && s1 != 'E') || (s2 != 'L' && s2 != 'G' && s2 != 'E')) return 0;
  // Only an equality may take a negative multiplier.
  if (multiplier < 0 && s2 != 'E') return 0;
  const char *types = static_cast<const char *>(mip->column_types.current);
  if (!types) types = d->ctype;
  const double *lower = mip->lower_bounds, *upper = mip->upper_bounds;
  if (!types || !lower || !upper) return 0;
  // The multiplier refers to the <= forms, so a 'G' row has its sign folded into its own factor
  // here.
  double sigma = s1 == 'G' ? -1.0 : 1.0;
  double lambda = s2 == 'G' ? -multiplier : multiplier;
  const double mag = std::fabs(lambda);
  // Dividing both factors by a positive number keeps the inequality valid and keeps either factor
  // from exceeding 1 in magnitude, apart from the tolerance. With x + 2y <= 1, b - y <= 0 and
  // multiplier 2, sigma becomes 0.5 and lambda 1, which gives 0.5x + b <= 0.5.
  if (mag > 1.0000000001) {
    sigma /= mag;
    lambda /= mag;
  }
  WorkCounter *wc = env_counter(env);
  const int64_t b1 = v.row_begin[first], e1 = v.structural_end[first];
  const int64_t b2 = v.row_begin[second], e2 = v.structural_end[second];
  // The in_first test below reads these entries, so they must be zero before the first row is
  // scattered.
  for (int64_t k = b2; k < e2; ++k) dense[v.column[k]] = 0.0;
  // Recorded columns: those of the first row, then the new ones of the second
  // (stored entries are nonzero, so a column of the second row whose entry is
  // still zero is not in the first row).
  int rec = 0;
  for (int64_t k = b1; k < e1; ++k) {
    const int j = v.column[k];
    dense[j] = sigma * v.value[k];
    columns[rec++] = j;
  }
  for (int64_t k = b2; k < e2; ++k) {
    const int j = v.column[k];
    const bool in_first = dense[j] != 0.0;
    dense[j] += lambda * v.value[k];
    if (!in_first) columns[rec++] = j;
  }
  clk_charge(wc, 3 * static_cast<uint64_t>((e1 - b1) + (e2 - b2)));
  int kept = 0;
  bool cancelled = true;
  double largest = 0.0;
  // The largest magnitude has to be known before the next loop, which clears dense as it goes.
  for (int i = 0; i < rec; ++i) largest = std::max(largest, std::fabs(dense[columns[i]]));
  // Compaction in place works because kept never passes i. The loop runs to its end even after a
  // column fails to cancel, since dense must be all zero again for the next call.
  for (int i = 0; i < rec; ++i) {
    const int j = columns[i];
    const double c = dense[j];
    dense[j] = 0.0;
    if (types[j] == 'B') {
      if (std::fabs(c) > 1e-10) {
        columns[kept] = j;
        coefficients[kept] = c;
        ++kept;
      }
    } else if (std::fabs(c) > 1e-9 * std::max(1.0, largest)) {
      // The allowed residue grows with the largest combined entry: at 1000 a non-binary remainder
      // of up to 1e-6 still counts as cancelled.
      cancelled = false;
    }
  }
  if (!cancelled || kept == 0) return 0;
  const double r = sigma * d->rhs[first] + lambda * d->rhs[second];
  // Never violated within the bounds: nothing to hand out.
  double maxact = 0.0;
  // Each term takes the bound that maximizes it. With x and y in [0, 1], x + y <= 2 reaches at
  // most 2 and is dropped, while x + y <= 1 is kept.
  for (int i = 0; i < kept; ++i) {
    const int j = columns[i];
    maxact += coefficients[i] > 0 ? coefficients[i] * upper[j] : coefficients[i] * lower[j];
  }
  if (maxact < r + env->lp_params->eprhs) return 0;
  *count = kept;
  *rhs = r;
  return 0;
}

// For each row a, walks its non-binary columns and, through the column-wise matrix, the rows r
// sharing them, counting in match how many columns fit one ratio. A pair is listed when that count
// equals the non-binary count of both rows and cut_aggregate_row_pair returns a usable inequality.
// The old list is freed first, so an early return leaves the model without pairs.
int cut_find_row_pairs(Environment *env, vrnlp *lp, MipObject *mip) {
  RowPairList *old = static_cast<RowPairList *>(mip->aggregation);
  cut_free_row_pairs(env, &old);
  mip->aggregation = nullptr;
  MipRowView v;
  if (!mip_row_view_get(mip, &v)) return 0;
  const ProblemData *d = lp->data;
  // Scaled data would mix two coefficient sets: no pairs then.
  if (d->rowscale_applied || d->colscale_applied || !d->matbeg || !d->matcnt) return 0;
  const int n = std::min(v.columns, d->ncols), m = std::min(v.rows, d->nrows);
  const char *types = static_cast<const char *>(mip->column_types.current);
  if (!types) types = d->ctype;
  if (!types || n <= 0 || m <= 0) return 0;
  int binaries = 0;
  for (int j = 0; j < n; ++j) binaries += types[j] == 'B';
  if (binaries == 0 || binaries == n) return 0;
  WorkCounter *wc = env_counter(env);
  const int64_t M = m;
  int32_t *nonbin = mem_alloc_n<int32_t>(env, M);
  int32_t *bincount = mem_alloc_n<int32_t>(env, M);
  // Zero means not yet visited, so this array must start cleared; dense must too, because
  // cut_aggregate_row_pair expects zeros on entry.
  int32_t *match = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(M), sizeof(int32_t)));
  double *ratio = mem_alloc_n<double>(env, M);
  int32_t *visited = mem_alloc_n<int32_t>(env, M);
  double *dense = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(double)));
  int64_t widest = 0;
  for (int i = 0; i < m; ++i) widest = std::max<int64_t>(widest, v.structural_end[i] - v.row_begin[i]);
  // Twice the widest row holds the entries of both rows of a pair, and the extra one avoids a
  // zero-length request.
  int32_t *cols = mem_alloc_n<int32_t>(env, 2 * widest + 1);
  double *coefs = mem_alloc_n<double>(env, 2 * widest + 1);
  RowPairList *list = new_list(env, 2 * m);
  auto release = [&]() {
    mem_free(env->allocator, &nonbin);
    mem_free(env->allocator, &bincount);
    mem_free(env->allocator, &match);
    mem_free(env->allocator, &ratio);
    mem_free(env->allocator, &visited);
    mem_free(env->allocator, &dense);
    mem_free(env->allocator, &cols);
    mem_free(env->allocator, &coefs);
  };
  if (!nonbin || !bincount || !match || !ratio || !visited || !dense || !cols || !coefs || !list) {
    release();
    cut_free_row_pairs(env, &list);
    return VRNERR_NO_MEMORY;
  }
  uint64_t charge = 0;
  for (int i = 0; i < m; ++i) {
    int nb = 0, bn = 0;
    for (int64_t k = v.row_begin[i]; k < v.structural_end[i]; ++k) {
      const int j = v.column[k];
      // A column index beyond n counts as non-binary. The search never matches such a column, so a
      // row containing one cannot reach its full count and is never paired.
      if (j < n && types[j] == 'B') ++bn;
      else ++nb;
    }
    nonbin[i] = nb;
    bincount[i] = bn;
    charge += 2 * static_cast<uint64_t>(v.structural_end[i] - v.row_begin[i]);
  }
  // Limits the total number of column entries walked; 1000 columns allow 200000. The limit is
  // tested after a row is finished, so the last row may overshoot it.
  const int64_t W = 100 * static_cast<int64_t>(n) + 100000;
  int64_t walked = 0;
  const int capacity = 2 * m;
  int st = 0;
  bool stop = false;
  for (int a = 0; a < m && !stop && st == 0; ++a) {
    charge += 4;
    // A stop request ends the search but keeps the pairs found so far, which are still installed
    // along with the returned status.
    if (a % 100 == 0) {
      if (int s = env_check_termination(env)) {
        st = env_map_stop_status_to_mip(s);
        break;
      }
    }
    const char sa = d->sense[a];
    // Row a needs a non-binary column to cancel and a binary of its own. A partner without
    // binaries is still accepted below.
    if (nonbin[a] < 1 || bincount[a] < 1 || (sa != 'L' && sa != 'G' && sa != 'E')) continue;
    int nvisited = 0, t = 0;
    for (int64_t k = v.row_begin[a]; k < v.structural_end[a] && !stop && st == 0; ++k) {
      const int j = v.column[k];
      charge += 3;
      if (j < n && types[j] == 'B') continue;
      if (j >= n) break;
      // t counts the non-binary columns of a seen so far, including the current one. A row first
      // met at a later column starts at 1, stays below t and can never complete.
      ++t;
      const double alpha = sense_sign(sa) * v.value[k];
      bool any = false;
      const int64_t cb = d->matbeg[j], ce = cb + d->matcnt[j];
      walked += ce - cb;
      charge += 7 * static_cast<uint64_t>(ce - cb);
      for (int64_t q = cb; q < ce && !stop && st == 0; ++q) {
        const int r = d->matind[q];
        if (r < 0 || r >= m) continue;
        const char sr = d->sense[r];
        if (sr != 'L' && sr != 'G' && sr != 'E') continue;
        const double beta = sense_sign(sr) * d->matval[q];
        if (beta == 0.0) continue;
        // match[r]: 0 before the first visit of r for row a, -1 when r is
        // incompatible, else the number of a's non-binary columns r matches.
        if (match[r] == 0) {
          visited[nvisited++] = r;
          // The ratio solves alpha + ratio * beta = 0 for the <= forms. With alpha 2 and beta -1
          // it is 2; a later column with 4 and -2 fits too, since 2 * -2 + 4 = 0. Equal signs give
          // a negative ratio, which only an equality r may take.
          const double rt = -alpha / beta;
          if ((rt < 0 && sr != 'E') || std::fabs(alpha) + std::fabs(beta) > 1000000.0) {
            ratio[r] = -1e75;
            match[r] = -1;   // incompatible for row a
          } else {
            ratio[r] = rt;
            match[r] = 1;
          }
        } else if (match[r] > 0 && std::fabs(ratio[r] * beta + alpha) < 1e-10) {
          ++match[r];
        }
        // Some row still matches every column so far. An equality a meets itself here with ratio
        // -1 and normally keeps this true, which is why the pair test excludes r == a.
        if (match[r] == t) any = true;
        if (match[r] > 0 && match[r] == nonbin[a] && match[r] == nonbin[r] && r != a) {
          // Decides which order of the two rows is listed, so that a pair is not entered twice.
          // Two equalities or two inequalities are taken with a < r; in a mixed pair the equality
          // must be r, where either multiplier sign is allowed. A row r without binaries never
          // serves as a, so it is accepted at once.
          bool side = bincount[r] == 0;
          if (!side) {
            const bool ea = sa == 'E', er = sr == 'E';
            side = (ea == er) ? a < r : (!ea && er);
          }
          if (side) {
            int cnt = 0;
            double rhs = 0.0;
            st = cut_aggregate_row_pair(env, lp, mip, a, r, dense, ratio[r], &cnt, &rhs, cols, coefs);
            if (st == 0 && cnt > 0) {
              list->first_row[list->count] = a;
              list->second_row[list->count] = r;
              list->multiplier[list->count] = ratio[r];
              // Stopping as soon as the list is full keeps the next append inside the allocated
              // arrays.
              if (++list->count >= capacity) stop = true;
            }
          }
        }
      }
      // Once no row matches all columns so far, none can match the whole row, so the remaining
      // columns are skipped.
      if (!any) break;
    }
    // Only the touched rows are reset, which avoids clearing all m entries for each a. Every exit
    // from the column loop must pass here, or old counts would leak into the next row.
    for (int z = 0; z < nvisited; ++z) {
      match[visited[z]] = 0;
      ratio[visited[z]] = 0.0;
    }
    charge += 2 * static_cast<uint64_t>(nvisited);
    if (walked > W) stop = true;
  }
  clk_charge(wc, charge);
  release();
  if (list->count == 0) {
    cut_free_row_pairs(env, &list);
    return st;
  }
  // The search allocates for 2m pairs, so a partly filled list is replaced by an exact copy. If
  // that copy fails, the large list stays in use and the memory error is still returned, unless a
  // stop status is already set.
  if (list->count < capacity) {
    RowPairList *shrunk = nullptr;
    if (cut_clone_row_pairs(env, &shrunk, list) == 0 && shrunk) {
      cut_free_row_pairs(env, &list);
      list = shrunk;
    } else if (st == 0) {
      st = VRNERR_NO_MEMORY;
    }
  }
  // The MIP object now owns the list; the next call to this function frees it.
  mip->aggregation = list;
  return st;
}
