// row_view: building, ordering, typing, releasing and cloning the row view of
// the MIP object (layout in row_view.h).
#include "mip/records/row_view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "mip/records/object.h"
#include "mip/records/work_arrays.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The ten slots of the view in a fixed order.
SharedArraySlot *view_slot(MipObject *mip, int k) {
  // mip_clone_row_view lists its byte sizes in this same order, so a slot moved or added here has
  // to be moved or added there too, along with the loop bounds of 10.
  SharedArraySlot *slots[10] = {&mip->row_begin,     &mip->row_end,       &mip->row_extra,     &mip->row_index,
                                &mip->row_value,     &mip->row_data,      &mip->trans_array_1, &mip->trans_array_2,
                                &mip->trans_array_3, &mip->trans_array_4};
  return slots[k];
}

// Ascending keys with their columns.  Below 500 elements the sort leaves keys
// that already ascend where they are (equal keys are never exchanged there),
// so such a run (rows of equal coefficients are common) is only checked and
// charged as the sort charges it.
void sort_keys(int count, double *keys, int32_t *columns, WorkCounter *counter) {
  if (count < 500) {
    int i = 1;
    while (i < count && keys[i - 1] <= keys[i]) ++i;
    // The loop reaches count only when no key is smaller than its predecessor; a NaN key fails the
    // comparison and sends the run to the real sort.
    if (i == count) {
      if (count >= 4) clk_charge(counter, 2 * static_cast<uint64_t>(count));
      return;
    }
  }
  util_sort_double_int(count, keys, columns, counter);
}

}  // namespace

// Copies counts and raw pointers only, so the picture holds just as long as the object's slots
// keep their arrays; a release or rebuild of the view leaves it dangling. Callers test the return
// value, or rows being -1, before touching an array.
int mip_row_view_get(const MipObject *mip, MipRowView *v) {
  std::memset(static_cast<void *>(v), 0, sizeof(*v));
  v->rows = mip->transformed_rows;
  v->columns = mip->transformed_columns;
  v->structural_nonzeros = mip->transformed_nonzeros;
  v->total_nonzeros = mip->transformed_capacity;
  v->row_begin = static_cast<const int64_t *>(mip->row_begin.current);
  v->structural_end = static_cast<const int64_t *>(mip->row_end.current);
  v->row_end = static_cast<const int64_t *>(mip->row_extra.current);
  v->column = static_cast<const int32_t *>(mip->row_index.current);
  v->value = static_cast<const double *>(mip->row_value.current);
  v->norm = static_cast<const double *>(mip->row_data.current);
  v->objective_count = mip->trans_count;
  v->objective_constant = mip->trans_objective_constant;
  v->objective_columns = static_cast<const int32_t *>(mip->trans_array_1.current);
  v->objective_values = static_cast<const double *>(mip->trans_array_2.current);
  v->sos_begin = static_cast<const int64_t *>(mip->trans_array_3.current);
  v->sos_sets = static_cast<const int32_t *>(mip->trans_array_4.current);
  if (v->rows < 0 || !v->row_begin || !v->structural_end || (v->rows > 0 && !v->column)) {
    std::memset(static_cast<void *>(v), 0, sizeof(*v));
    v->rows = v->columns = -1;
    v->structural_nonzeros = v->total_nonzeros = -1;
    return 0;
  }
  // Without a separate end array, rows are taken to end at their structural part, so a loop up to
  // row_end works either way.
  if (!v->row_end) v->row_end = v->structural_end;
  return 1;
}

// Partitions by swaps, then sorts the two integer groups. The partition is not stable: columns 4,
// 7, 2 of types C, B, B become 7, 4, 2 and then 7, 2, 4. Entries that are neither 'B' nor 'I' are
// never sorted by size, so nothing may rely on their order.
void mip_order_sparse_row(int count, int32_t *columns, double *values, const char *types, WorkCounter *counter) {
  if (count <= 0) return;
  int binaries = 0;
  for (int i = 0; i < count; ++i) {
    if (types[columns[i]] != 'B') continue;
    std::swap(columns[i], columns[binaries]);
    std::swap(values[i], values[binaries]);
    ++binaries;
  }
  int integers = binaries;
  // The prefix already holds nothing but binaries, so the second pass starts behind it and cannot
  // disturb it.
  for (int i = binaries; i < count; ++i) {
    if (types[columns[i]] != 'I') continue;
    std::swap(columns[i], columns[integers]);
    std::swap(values[i], values[integers]);
    ++integers;
  }
  // Decreasing |a| by an ascending sort on -|a|; a positive coefficient is
  // flagged by complementing its column.
  for (int i = 0; i < integers; ++i) {
    // The complement of a non-negative column is negative, which lets the sign travel with the
    // column through the sort. Coefficients 3 and -5 become keys -3 (column flagged) and -5, sort
    // to -5, -3, and are restored as -5, 3.
    if (values[i] > 0) {
      values[i] = -values[i];
      columns[i] = ~columns[i];
    }
  }
  if (binaries > 1) sort_keys(binaries, values, columns, counter);
  if (integers - binaries > 1) sort_keys(integers - binaries, values + binaries, columns + binaries, counter);
  for (int i = 0; i < integers; ++i) {
    if (columns[i] < 0) {
      columns[i] = ~columns[i];
      values[i] = -values[i];
    }
  }
  clk_charge(counter, 4 * static_cast<uint64_t>(count) + 7 * static_cast<uint64_t>(integers));
}

// Keeps one entry per slot with the last input, its ordered output and the charge it cost. A hit
// replays output and charge, so the work count does not depend on whether the order was
// remembered. Without an entry or memory for it, the row is simply ordered.
void mip_order_sparse_row_kept(Environment *env, MipSearchRecord *search, int slot, int count, int32_t *columns,
                               double *values, const char *types, WorkCounter *counter) {
  // Short rows order faster than they compare.
  RowOrderEntry *e = search && count >= 64 ? mip_work_row_order(env, search, slot) : nullptr;
  if (!e) {
    mip_order_sparse_row(count, columns, values, types, counter);
    return;
  }
  const size_t n = static_cast<size_t>(count);
  if (e->count == count) {
    // The values compare by their bits: the order carries them as they are.
    bool same = std::memcmp(e->in_columns, columns, 4 * n) == 0 && std::memcmp(e->in_values, values, 8 * n) == 0;
    // The types are compared by value because the order depends on them: the same columns and
    // coefficients order differently once a column has changed type.
    for (int k = 0; same && k < count; ++k) same = e->in_types[k] == types[columns[k]];
    if (same) {
      std::memcpy(columns, e->out_columns, 4 * n);
      std::memcpy(values, e->out_values, 8 * n);
      clk_charge(counter, e->charge);
      return;
    }
  }
  // The block only grows. A shorter row reuses the pointers laid out for the larger capacity and
  // fills the front of each array. The count is zeroed along with the freed block, so a failed
  // allocation cannot leave an entry that seems to match.
  if (e->capacity < count) {
    mem_free(env->allocator, &e->block);
    e->count = e->capacity = 0;
    // Per element 8 + 8 bytes for the two value arrays, 4 + 4 for the two column arrays and 1 for
    // the type. The doubles come first and the chars last, so every array is aligned without
    // padding.
    e->block = static_cast<char *>(mem_alloc(env->allocator, 25 * n));
    if (e->block) {
      e->capacity = count;
      e->in_values = reinterpret_cast<double *>(e->block);
      e->out_values = e->in_values + n;
      e->in_columns = reinterpret_cast<int32_t *>(e->out_values + n);
      e->out_columns = e->in_columns + n;
      e->in_types = reinterpret_cast<char *>(e->out_columns + n);
    }
  }
  if (!e->block) {
    mip_order_sparse_row(count, columns, values, types, counter);
    return;
  }
  // The input has to be saved before the call below, which orders columns and values in place.
  std::memcpy(e->in_columns, columns, 4 * n);
  std::memcpy(e->in_values, values, 8 * n);
  for (int k = 0; k < count; ++k) e->in_types[k] = types[columns[k]];
  // The charge is measured as the growth of the counter across the call and shifted back down to
  // the unit that clk_charge takes on a later hit. This path reads the counter directly, so it
  // must not be null.
  std::atomic_ref<uint64_t> units(counter->count);
  const uint64_t before = units.load(std::memory_order_relaxed);
  mip_order_sparse_row(count, columns, values, types, counter);
  e->charge = (units.load(std::memory_order_relaxed) - before) >> (counter->shift & 63);
  std::memcpy(e->out_columns, columns, 4 * n);
  std::memcpy(e->out_values, values, 8 * n);
  e->count = count;
}

void mip_release_row_view(Environment *env, MipObject *mip) {
  // The slot rule frees an owned array only once no worker borrows it.
  for (int k = 0; k < 10; ++k) mip_slot_release(env, view_slot(mip, k), nullptr);
  mip->trans_count = 0;
  // Negative counts are what mip_row_view_get and mip_clone_row_view read as no view.
  mip->transformed_rows = mip->transformed_columns = -1;
  mip->transformed_nonzeros = mip->transformed_capacity = -1;
}

// Transposes the column-wise matrix in two passes, one counting entries per row and one placing
// them, then adds slacks, orders each row and takes its norm. The objective and SOS lists follow.
// Each array belongs to the object once it is set in its slot, so the later failure returns free
// only their own arrays.
int mip_build_row_view(Environment *env, vrnlp *lp, MipObject *mip) {
  mip_release_row_view(env, mip);
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  WorkCounter *wc = env_counter(env);
  int64_t nz = 0;
  // Entries are counted through matcnt, not through differences of matbeg, so gaps between the
  // columns do no harm.
  for (int j = 0; j < n; ++j) nz += d->matcnt[j];
  int64_t slacks = 0;
  for (int i = 0; i < m; ++i) slacks += d->sense[i] != 'E';
  mip->transformed_rows = m;
  mip->transformed_columns = n;
  mip->transformed_nonzeros = nz;
  mip->transformed_capacity = nz + slacks;
  const int64_t total = nz + slacks;
  // At least one element is requested for each array, so a model without rows or entries still
  // gets non-null pointers, which the view test relies on.
  auto *begin = mem_alloc_n<int64_t>(env, m + 1);
  auto *send = mem_alloc_n<int64_t>(env, std::max(m, 1));
  auto *end = mem_alloc_n<int64_t>(env, std::max(m, 1));
  auto *index = mem_alloc_n<int32_t>(env, std::max<int64_t>(total, 1));
  auto *value = mem_alloc_n<double>(env, std::max<int64_t>(total, 1));
  auto *norm = mem_alloc_n<double>(env, std::max(m, 1));
  auto fail = [&]() {
    mem_free(env->allocator, &begin);
    mem_free(env->allocator, &send);
    mem_free(env->allocator, &end);
    mem_free(env->allocator, &index);
    mem_free(env->allocator, &value);
    mem_free(env->allocator, &norm);
    return VRNERR_NO_MEMORY;
  };
  if (!begin || !send || !end || !index || !value || !norm) return fail();
  // Counts per row, then the running starts with room for each slack.
  std::fill(send, send + std::max(m, 1), 0);
  for (int j = 0; j < n; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) ++send[d->matind[k]];
  int64_t at = 0;
  for (int i = 0; i < m; ++i) {
    // With two entries in an 'L' row and one in an 'E' row, the starts are 0, 3 and 4: the first
    // row reserves a third place for its slack. From here on send is no longer a count but the
    // next free place of the row.
    begin[i] = at;
    at += send[i] + (d->sense[i] != 'E');
    send[i] = begin[i];
  }
  begin[m] = at;
  // The coefficients as the model states them: a scaled problem's entries are
  // unscaled, as the objective below and the bound arrays are.
  const double *rs = lp_is_scaled(lp) ? d->rowscale_applied : nullptr;
  const double *cs = rs ? d->colscale_applied : nullptr;
  for (int j = 0; j < n; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      const int64_t q = send[d->matind[k]]++;
      index[q] = j;
      value[q] = rs ? d->matval[k] * rs[d->matind[k]] * cs[j] : d->matval[k];
    }
  const char *types = d->ctype;
  for (int i = 0; i < m; ++i) {
    // After the fill, send[i] is one past the last structural entry, exactly the place reserved
    // for the slack.
    end[i] = send[i];
    if (d->sense[i] != 'E') {
      index[send[i]] = n + i;
      value[send[i]] = d->sense[i] == 'L' ? 1.0 : -1.0;
      end[i] = send[i] + 1;
    }
    const int count = static_cast<int>(send[i] - begin[i]);
    // Only the structural part is ordered. The slack must stay behind it, and its index n + i lies
    // beyond the structural columns that ctype is indexed by. Without types the entries remain in
    // ascending column order.
    if (types) mip_order_sparse_row(count, index + begin[i], value + begin[i], types, wc);
    double s = 0.0;
    for (int64_t k = begin[i]; k < send[i]; ++k) s += value[k] * value[k];
    norm[i] = std::sqrt(s);
  }
  clk_charge(wc, 2 * static_cast<uint64_t>(nz) + 2 * static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(n) +
                     3 * static_cast<uint64_t>(m) + 5 * static_cast<uint64_t>(m) + static_cast<uint64_t>(nz));
  mip_slot_set(env, &mip->row_begin, begin, nullptr);
  mip_slot_set(env, &mip->row_end, send, nullptr);
  mip_slot_set(env, &mip->row_extra, end, nullptr);
  mip_slot_set(env, &mip->row_index, index, nullptr);
  mip_slot_set(env, &mip->row_value, value, nullptr);
  mip_slot_set(env, &mip->row_data, norm, nullptr);
  // Objective in minimisation form.
  int k = 0;
  for (int j = 0; j < n; ++j) k += d->obj[j] != 0.0 || std::isnan(d->obj[j]);
  auto *ocol = mem_alloc_n<int32_t>(env, std::max(k, 1));
  auto *oval = mem_alloc_n<double>(env, std::max(k, 1));
  if (!ocol || !oval) {
    mem_free(env->allocator, &ocol);
    mem_free(env->allocator, &oval);
    return VRNERR_NO_MEMORY;
  }
  const double sense = d->objsen;
  int w = 0;
  for (int j = 0; j < n; ++j) {
    // This must be the same test as in the counting loop above, since the two arrays have room for
    // exactly k entries.
    if (!(d->obj[j] != 0.0 || std::isnan(d->obj[j]))) continue;
    ocol[w] = j;
    oval[w++] = d->obj[j] * sense * (d->colscale_applied ? d->colscale_applied[j] : 1.0);
  }
  if (types) mip_order_sparse_row(k, ocol, oval, types, wc);
  clk_charge(wc, 4 * static_cast<uint64_t>(n));
  mip_slot_set(env, &mip->trans_array_1, ocol, nullptr);
  mip_slot_set(env, &mip->trans_array_2, oval, nullptr);
  mip->trans_count = k;
  mip->trans_objective_constant = d->objoffset * sense;
  // SOS membership per column.
  const SosSetStore *sos = d->sos;
  if (sos && sos->count > 0 && n < INT32_MAX) {
    auto *sb = static_cast<int64_t *>(mem_calloc(env->allocator, static_cast<size_t>(n) + 1, sizeof(int64_t)));
    const int64_t members = sos->begins[sos->count] - sos->begins[0];
    auto *ss = mem_alloc_n<int32_t>(env, std::max<int64_t>(members, 1));
    if (!sb || !ss) {
      mem_free(env->allocator, &sb);
      mem_free(env->allocator, &ss);
      return VRNERR_NO_MEMORY;
    }
    for (int64_t e = sos->begins[0]; e < sos->begins[sos->count]; ++e) ++sb[sos->members[e]];
    int64_t run = 0;
    // Turns counts into starts. For three columns with 2, 0 and 1 memberships, sb goes from 2, 0,
    // 1, 0 to 0, 2, 2, 3. The fill then advances each start to the end of its list, giving 2, 2,
    // 3, 3, and the shift by one place restores 0, 2, 2, 3.
    for (int j = 0; j <= n; ++j) {
      const int64_t c = sb[j];
      sb[j] = run;
      run += c;
    }
    for (int q = 0; q < sos->count; ++q)
      for (int64_t e = sos->begins[q]; e < sos->begins[q + 1]; ++e) ss[sb[sos->members[e]]++] = q;
    for (int j = n; j > 0; --j) sb[j] = sb[j - 1];
    sb[0] = 0;
    clk_charge(wc, 5 * static_cast<uint64_t>(members) + static_cast<uint64_t>(n) + static_cast<uint64_t>(sos->count));
    mip_slot_set(env, &mip->trans_array_3, sb, nullptr);
    mip_slot_set(env, &mip->trans_array_4, ss, nullptr);
  }
  return 0;
}

void mip_type_slack_columns(Environment *env, vrnlp *lp, MipObject *mip, WorkCounter *counter) {
  MipRowView v;
  char *types = static_cast<char *>(mip->extended_types.current);
  if (!mip_row_view_get(mip, &v) || !types || !mip->lower_bounds || !mip->upper_bounds) return;
  const ProblemData *d = lp->data;
  const int n = v.columns;
  const double *lower = mip->lower_bounds;
  double *upper = mip->upper_bounds;
  uint64_t charge = 0;
  const int rows = std::min(v.rows, d->nrows);
  for (int i = 0; i < rows; ++i) {
    const int s = n + i;
    charge += 4;
    const char sense = d->sense[i];
    // A slack whose upper bound is already zero is treated as fixed and stays so on repeated
    // calls. The upper-bound array therefore needs a nonzero value in a slack's place before its
    // bound can be derived here.
    if (sense == 'E' || upper[s] == 0.0) {
      types[s] = 'C';
      upper[s] = 0.0;
      continue;
    }
    // Minimum activity of the structural part (of its negation for 'G' and
    // other senses); a term with an infinite bound makes it unbounded.
    const double sign = sense == 'L' ? 1.0 : -1.0;
    double minimum = 0.0;
    bool infinite = false;
    // The tolerance inside the floor accepts values just below an integer as well as just above:
    // 2.5 leaves 0.5 and fails, while a value a hair under 3 floors to 3 and passes.
    bool integral = d->rhs[i] - std::floor(d->rhs[i] + 1e-10) <= 1e-10;
    bool all_binary = true;
    for (int64_t k = v.row_begin[i]; k < v.structural_end[i]; ++k) {
      const int j = v.column[k];
      const double a = sign * v.value[k];
      // The smallest value of a term takes the lower bound for a positive coefficient and the
      // upper bound otherwise.
      const double b = a > 0 ? lower[j] : upper[j];
      if (std::fabs(b) >= 1e20) infinite = true;
      else minimum += a * b;
      if (integral) {
        const double c = v.value[k];
        integral = types[j] != 'C' && c - std::floor(c + 1e-10) <= 1e-10;
      }
      all_binary = all_binary && types[j] == 'B';
      charge += 3;
    }
    // For x + y >= 1 with two binaries the signed coefficients are -1, the minimum is -2 and the
    // bound is 2 - 1 = 1, so the slack becomes 'B'. An 'L' row gives rhs minus the minimum
    // directly.
    double bound = infinite ? 1e20 : (sense == 'L' ? d->rhs[i] - minimum : -minimum - d->rhs[i]);
    // A ranged row keeps its other side on the slack: a x - rhs is at most
    // the (non-negative) range.
    if (sense == 'R' && d->rngval && d->rngval[i] >= 0 && d->rngval[i] < bound) bound = d->rngval[i];
    if (integral) {
      types[s] = (all_binary && std::fabs(bound - 1.0) < 1e-6) ? 'B' : 'I';
      // An integral slack cannot use a fractional remainder, so 3.7 becomes 3; the small addition
      // keeps 3.9999999 from dropping to 3.
      bound = std::floor(bound + 1e-6);
    } else {
      types[s] = 'C';
    }
    upper[s] = bound;
  }
  clk_charge(counter ? counter : env_counter(env), charge);
}

int mip_clone_row_view(Environment *env, MipObject *worker, const MipObject *master, int flags) {
  mip_release_row_view(env, worker);
  auto *mm = const_cast<MipObject *>(master);
  // A master without a view is not an error: the worker is left without one too.
  if (master->transformed_rows < 0 || !master->row_begin.current) return 0;
  worker->transformed_rows = master->transformed_rows;
  worker->transformed_columns = master->transformed_columns;
  worker->transformed_nonzeros = master->transformed_nonzeros;
  worker->transformed_capacity = master->transformed_capacity;
  worker->trans_count = master->trans_count;
  worker->trans_objective_constant = master->trans_objective_constant;
  const int64_t m = master->transformed_rows, n = master->transformed_columns;
  const int64_t total = master->transformed_capacity;
  // The last start equals the total number of memberships, which is the length of trans_array_4;
  // no count field holds it.
  const int64_t sos_members = master->trans_array_3.current
                                  ? static_cast<const int64_t *>(master->trans_array_3.current)[n]
                                  : 0;
  const int64_t bytes[10] = {
      (m + 1) * 8, m * 8, m * 8, total * 4, total * 8, m * 8, int64_t{master->trans_count} * 4,
      int64_t{master->trans_count} * 8, (n + 1) * 8, sos_members * 4};
  for (int k = 0; k < 10; ++k) {
    SharedArraySlot *from = view_slot(mm, k), *to = view_slot(worker, k);
    // Slots empty in the master, such as the SOS arrays of a model without sets, stay empty in the
    // worker.
    if (!from->current) continue;
    if (!(flags & 1)) {
      mip_slot_borrow(to, from);
      continue;
    }
    void *copy = mem_alloc(env->allocator, static_cast<size_t>(std::max<int64_t>(bytes[k], 1)));
    // Copies made so far are already in the worker's slots, so they are left for
    // mip_release_row_view to give back.
    if (!copy) return VRNERR_NO_MEMORY;
    std::memcpy(copy, from->current, static_cast<size_t>(bytes[k]));
    mip_slot_set(env, to, copy, nullptr);
  }
  return 0;
}
