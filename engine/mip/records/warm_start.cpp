// warm_start: the pricing norms of a node LP's start, kept with open nodes and
// with the incumbent.
#include "mip/records/warm_start.h"

#include <algorithm>
#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Carries the simplex pricing norms of a node LP in a WarmStart record, from one solve to a later
// one. Capture reads the norms out of an LP into a new record, restore copies them into an LP that
// may have gained rows since, and the range deletion keeps a stored record in step with removed
// rows and columns. Capture, clone and unpack build their arrays through the two setters, which
// set each count together with its array. Pack, unpack and the packed size must agree on the byte
// layout and on when a part counts as present.
constexpr size_t kHeader = 12;

// Replaces *array by a copy of n values (reallocated when the count changed).
template <typename T>
bool set_array(Environment *env, T **array, int old_count, int n, const T *values) {
  // An array of the right length is reused as it is. A count of 0 frees the old array and
  // allocates nothing.
  if (n != old_count || !*array) {
    mem_free(env->allocator, array);
    if (n > 0) {
      *array = static_cast<T *>(mem_alloc_array(env, n, sizeof(T)));
      if (!*array) return false;
    }
  }
  // With null values the array is sized but left unfilled; unpack uses this and writes the
  // contents itself.
  if (n > 0 && values) std::memcpy(*array, values, sizeof(T) * static_cast<size_t>(n));
  return true;
}

WarmStart *new_record(Environment *env) {
  return static_cast<WarmStart *>(mem_calloc(env->allocator, 1, sizeof(WarmStart)));
}

unsigned char *put(unsigned char *out, const void *data, size_t bytes) {
  // An empty part may come with a null pointer, which must not reach memcpy.
  if (bytes) std::memcpy(out, data, bytes);
  return out + bytes;
}

// Removes entries first..last of a double array of *n entries.
void cut_range(double *a, int *n, int first, int last, uint64_t *work) {
  // A negative last means no range. With 10 entries and range 3..5, entries 6..9 move down to
  // 3..6, the count becomes 7 and the work grows by 8.
  if (!a || last < 0 || first > last || first >= *n) return;
  last = std::min(last, *n - 1);
  const int k = last - first + 1;
  for (int i = last + 1; i < *n; ++i) a[i - k] = a[i];
  *work += 2 * static_cast<uint64_t>(*n - last - 1);
  *n -= k;
}

}  // namespace

int mip_warmstart_set_dual_norms(Environment *env, WarmStart *ws, int count, const double *norms,
                                 const int32_t *head) {
  const int n = std::max(count, 0);
  // Norms and head share one count, so if either allocation fails both arrays go and the count
  // drops to 0; a lone survivor would no longer match it.
  if (!set_array(env, &ws->dual_norms, ws->dual_count, n, norms) ||
      !set_array(env, &ws->dual_head, ws->dual_count, n, head)) {
    mem_free(env->allocator, &ws->dual_norms);
    mem_free(env->allocator, &ws->dual_head);
    ws->dual_count = 0;
    return VRNERR_NO_MEMORY;
  }
  ws->dual_count = n;
  // Charges a quarter of the bytes copied: 12 per entry, so 3 units each.
  clk_charge(env_counter(env), 12 * static_cast<uint64_t>(n) / 4);
  return 0;
}

int mip_warmstart_set_primal_norms(Environment *env, WarmStart *ws, int column_count, const double *column_norms,
                                   int row_count, const double *row_norms) {
  const int c = std::max(column_count, 0), r = std::max(row_count, 0);
  if (!set_array(env, &ws->column_norms, ws->column_count, c, column_norms)) {
    ws->column_count = 0;
    return VRNERR_NO_MEMORY;
  }
  // Stored before the row array is touched, so that a failure there leaves the column count
  // matching its array.
  ws->column_count = c;
  if (!set_array(env, &ws->row_norms, ws->row_count, r, row_norms)) {
    ws->row_count = 0;
    return VRNERR_NO_MEMORY;
  }
  ws->row_count = r;
  clk_charge(env_counter(env), 8 * static_cast<uint64_t>(c + r) / 4);
  return 0;
}

void mip_free_warmstart(Environment *env, WarmStart **ws_p) {
  if (!ws_p || !*ws_p) return;
  WarmStart *ws = *ws_p;
  // The arrays are owned by the record and go first, while their pointers can still be read.
  mem_free(env->allocator, &ws->dual_head);
  mem_free(env->allocator, &ws->dual_norms);
  mem_free(env->allocator, &ws->column_norms);
  mem_free(env->allocator, &ws->row_norms);
  mem_free(env->allocator, ws_p);
}

int mip_capture_warmstart(Environment *env, vrnlp *lp, int all, WarmStart **ws) {
  const LpParams *p = env->lp_params;
  const bool want_primal = all || p->ppriind == 2;
  const bool want_dual = all || p->dpriind == 2 || p->dpriind == 3;
  // The old record goes before anything can fail, so a failed capture never leaves outdated norms
  // behind.
  mip_free_warmstart(env, ws);
  WarmStart *r = nullptr;
  int st = 0;
  double *norms = nullptr, *rnorm = nullptr;
  int32_t *head = nullptr;
  const int m = lp->data->nrows;
  if (want_dual && lp_has_dual_norms(lp)) {
    int count = 0;
    // The first call, without arrays, only asks for the count; the second one below fills buffers
    // of that size.
    st = lp_get_dual_norms(env, lp, nullptr, nullptr, &count);
    if (!st && count > 0) {
      norms = static_cast<double *>(mem_alloc_array(env, count, sizeof(double)));
      head = static_cast<int32_t *>(mem_alloc_array(env, count, sizeof(int32_t)));
      if (!norms || !head || !(r = new_record(env))) st = VRNERR_NO_MEMORY;
      if (!st) st = lp_get_dual_norms(env, lp, norms, head, &count);
      if (!st) st = mip_warmstart_set_dual_norms(env, r, count, norms, head);
    }
    // Reached on failure too, so the temporary buffers are released before the status is acted on;
    // norms is used again for the primal part.
    mem_free(env->allocator, &norms);
    mem_free(env->allocator, &head);
  }
  if (!st && want_primal && lp_has_primal_norms(lp)) {
    int count = 0;
    st = lp_get_primal_norms(env, lp, nullptr, nullptr, &count);
    if (!st && count > 0) {
      norms = static_cast<double *>(mem_alloc_array(env, count, sizeof(double)));
      // At least one entry is requested, so a problem without rows does not ask for an empty
      // block.
      rnorm = static_cast<double *>(mem_alloc_array(env, std::max(m, 1), sizeof(double)));
      // The record may already exist from the dual part; it is created here only when there were
      // no dual norms. If neither kind yields norms, *ws becomes null with status 0.
      if (!norms || !rnorm || (!r && !(r = new_record(env)))) st = VRNERR_NO_MEMORY;
      if (!st) st = lp_get_primal_norms(env, lp, norms, rnorm, &count);
      if (!st) st = mip_warmstart_set_primal_norms(env, r, count, norms, m, rnorm);
    }
    mem_free(env->allocator, &norms);
    mem_free(env->allocator, &rnorm);
  }
  if (st) {
    mip_free_warmstart(env, &r);
    return st;
  }
  *ws = r;
  return 0;
}

int mip_restore_warmstart(Environment *env, vrnlp *lp, WarmStart **ws) {
  WarmStart *r = ws ? *ws : nullptr;
  if (!r) return 0;
  const int m = lp->data->nrows;
  int st = 0;
  // More dual norms than the problem has rows cannot belong to its basis, so they are skipped
  // without an error.
  if (r->dual_count > 0 && r->dual_count <= m)
    st = lp_copy_dual_norms(env, lp, r->dual_norms, r->dual_head, r->dual_count);
  if (r->column_count > 0 && m > r->row_count) {
    // The new rows start with unit norms; the array grows to the current rows
    // while the record keeps the row count it was captured with.
    const size_t bytes = sizeof(double) * static_cast<size_t>(m);
    auto *grown = static_cast<double *>(r->row_norms ? mem_realloc(env->allocator, r->row_norms, bytes)
                                                     : mem_alloc(env->allocator, bytes));
    if (!grown) {
      mip_free_warmstart(env, ws);
      return VRNERR_NO_MEMORY;
    }
    // Captured with 10 rows and restored into 12, entries 10 and 11 become 1.0. As row_count stays
    // 10, a later restore fills the added rows afresh.
    for (int i = std::max(r->row_count, 0); i < m; ++i) grown[i] = 1.0;
    clk_charge(env_counter(env), static_cast<uint64_t>(m - std::max(r->row_count, 0)));
    r->row_norms = grown;
  }
  // Primal norms are skipped when the problem now has fewer rows or columns than the record; the
  // status stays 0.
  if (!st && r->column_count > 0 && r->row_count <= m && r->column_count <= lp->data->ncols)
    st = lp_copy_primal_norms(env, lp, r->column_norms, r->row_norms, r->column_count);
  return st;
}

WarmStart *mip_clone_warmstart(Environment *env, const WarmStart *ws) {
  if (!ws) return nullptr;
  WarmStart *r = new_record(env);
  if (!r) return nullptr;
  // Only row_count row norms are copied, so padding added by an earlier restore is not carried
  // over.
  if (mip_warmstart_set_dual_norms(env, r, ws->dual_count, ws->dual_norms, ws->dual_head) ||
      mip_warmstart_set_primal_norms(env, r, ws->column_count, ws->column_norms, ws->row_count, ws->row_norms)) {
    mip_free_warmstart(env, &r);
    return nullptr;
  }
  return r;
}

size_t mip_warmstart_packed_size(const WarmStart *ws) {
  if (!ws) return kHeader;
  size_t bytes = kHeader;
  // These presence tests must match those in mip_pack_warmstart, or a buffer of this size would
  // not fit what is written. With 2 dual, 3 column and 2 row norms the size is 12 + 24 + 40 = 76.
  if (ws->dual_count > 0 && ws->dual_norms) bytes += 12 * static_cast<size_t>(ws->dual_count);
  if (ws->column_count > 0 && ws->column_norms)
    bytes += 8 * (static_cast<size_t>(ws->column_count) + static_cast<size_t>(std::max(ws->row_count, 0)));
  return bytes;
}

unsigned char *mip_pack_warmstart(const WarmStart *ws, unsigned char *out, WorkCounter *counter) {
  int32_t head[3] = {0, 0, 0};
  const bool dual = ws && ws->dual_count > 0 && ws->dual_norms;
  const bool primal = ws && ws->column_count > 0 && ws->column_norms;
  if (ws) {
    // An absent part is written as count 0, so the reader never expects bytes that were not
    // stored.
    head[0] = dual ? ws->dual_count : 0;
    head[1] = primal ? ws->column_count : 0;
    head[2] = primal ? std::max(ws->row_count, 0) : 0;
  }
  unsigned char *p = put(out, head, sizeof head);
  if (dual) {
    p = put(p, ws->dual_norms, 8 * static_cast<size_t>(ws->dual_count));
    p = put(p, ws->dual_head, 4 * static_cast<size_t>(ws->dual_count));
  }
  if (primal) {
    p = put(p, ws->column_norms, 8 * static_cast<size_t>(ws->column_count));
    p = put(p, ws->row_norms, 8 * static_cast<size_t>(head[2]));
  }
  clk_charge(counter, static_cast<uint64_t>(p - out) / 4);
  return p;
}

WarmStart *mip_unpack_warmstart(Environment *env, PackCursor *cursor, int *status) {
  *status = 0;
  const size_t left = static_cast<size_t>(cursor->end - cursor->pos);
  if (left < kHeader) {
    *status = MIP_STATUS_BAD_PACK;
    return nullptr;
  }
  int32_t head[3];
  std::memcpy(head, cursor->pos, sizeof head);
  // Widened to 64 bits so that the byte offsets computed from the counts below cannot overflow an
  // int.
  const int64_t d = head[0], c = head[1], r = head[2];
  const size_t need = kHeader + (d > 0 ? 12 * static_cast<size_t>(d) : 0) +
                      (c > 0 ? 8 * (static_cast<size_t>(c) + static_cast<size_t>(r > 0 ? r : 0)) : 0);
  // Checked before any allocation or read, so a damaged count can neither request a huge array nor
  // run past the end. The cursor stays where it was on refusal.
  if (need > left || (c > 0 && r < 0)) {
    *status = MIP_STATUS_BAD_PACK;
    return nullptr;
  }
  // Counts at or below 0 mean no record: only the header is consumed and the status remains 0.
  if (d <= 0 && c <= 0) {
    cursor->pos += kHeader;
    return nullptr;
  }
  WarmStart *ws = new_record(env);
  if (!ws) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  const unsigned char *p = cursor->pos + kHeader;
  int st = 0;
  if (d > 0) {
    // The stored bytes are unaligned: copy them through the setter's buffers.
    st = mip_warmstart_set_dual_norms(env, ws, static_cast<int>(d), nullptr, nullptr);
    if (!st) {
      std::memcpy(ws->dual_norms, p, 8 * static_cast<size_t>(d));
      std::memcpy(ws->dual_head, p + 8 * d, 4 * static_cast<size_t>(d));
    }
    p += 12 * d;
  }
  if (!st && c > 0) {
    st = mip_warmstart_set_primal_norms(env, ws, static_cast<int>(c), nullptr, static_cast<int>(r), nullptr);
    if (!st) {
      std::memcpy(ws->column_norms, p, 8 * static_cast<size_t>(c));
      if (r > 0) std::memcpy(ws->row_norms, p + 8 * c, 8 * static_cast<size_t>(r));
    }
    p += 8 * (c + r);
  }
  // Advances by the full record size, even when an allocation above failed.
  cursor->pos += need;
  *status = st;
  return ws;
}

void mip_warmstart_delete_ranges(WarmStart *ws, int first_row, int last_row, int first_col, int last_col,
                                 WorkCounter *counter) {
  if (!ws) return;
  uint64_t work = 0;
  if (ws->dual_head && ws->dual_count > 0) {
    // A negative last or a reversed range gives 0, which turns the deletion off for that kind.
    const int rows = last_row >= 0 && first_row <= last_row ? last_row - first_row + 1 : 0;
    const int cols = last_col >= 0 && first_col <= last_col ? last_col - first_col + 1 : 0;
    int kept = 0;
    for (int k = 0; k < ws->dual_count; ++k) {
      int32_t h = ws->dual_head[k];
      bool drop = false;
      if (h < 0) {
        // Row slacks are stored as -1 - i. Deleting rows 2..3 turns entry -6 (row 5) into -4 (row
        // 3), while -3 (row 2) is dropped with its norm.
        const int i = -1 - h;
        work += 5;
        if (rows && i >= first_row && i <= last_row) drop = true;
        else if (rows && i > last_row) h = -1 - (i - rows);
      } else {
        work += 4;
        if (cols && h >= first_col && h <= last_col) drop = true;
        else if (cols && h > last_col) h -= cols;
      }
      if (drop) continue;
      // Compacts in place; kept never exceeds k, so no unread entry is overwritten.
      ws->dual_head[kept] = h;
      ws->dual_norms[kept] = ws->dual_norms[k];
      ++kept;
    }
    ws->dual_count = kept;
  }
  cut_range(ws->row_norms, &ws->row_count, first_row, last_row, &work);
  cut_range(ws->column_norms, &ws->column_count, first_col, last_col, &work);
  clk_charge(counter, work);
}
