// ooc_store: the out-of-core store of the factor's values (memory emphasis).
//
// The working storage holds `capacity` doubles (the working-memory parameter in
// megabytes times 131072, at least twice the largest panel block); the plan
// marks each panel as a member (0) or the root (1) of a subtree whose blocks
// all fit in the window, or as windowed (2).  Both sequences, the factor blocks
// at their in-memory offsets and the roots' update matrices, are raw native
// doubles split over files of `file_capacity` doubles "<dir>/vrntmp<i>" in a
// private directory made under the work directory; the files are created new
// (mode 0600, no link followed) and opened for reading and writing.  Blocks
// move whole, with one seek per file they touch; a solve reads a window of
// consecutive blocks in one transfer.
#include <atomic>
#include <cmath>
#include <cstring>

#include "chol/cholint.h"
#include "io/io.h"
#include "runtime/runtime.h"

namespace {

constexpr int64_t kDefaultFileCapacity = int64_t{1} << 27;  // one GiB of doubles
constexpr int32_t kPathRoom = 532;
std::atomic<int64_t> g_file_capacity{0};

inline int64_t tri(int64_t i) { return i * (i + 1) / 2; }

inline int64_t block_size(const FactorWorkerState *w0, int32_t f) {
  const SupernodalFactor *fac = w0->factor;
  const int64_t w = fac->panel_map[f] - f + 1, c = fac->col_count[f];
  return c * w - w * (w - 1) / 2;
}

// Offset of row position a inside a block of width w.
inline int64_t row_offset(int64_t w, int64_t a) {
  if (a <= 0) return 0;
  if (a < w) return tri(a);
  return (a - w) * w + tri(w);
}

void file_name(const OutOfCoreStore *s, int64_t i, char *out, size_t room) {
  std::snprintf(out, room, "%s/vrntmp%lld", s->directory, static_cast<long long>(i));
}

// One transfer of count doubles at position pos of a sequence: what fits before
// the end of a file, then the following files from offset 0.
int transfer(OutOfCoreStore *s, int seq, int64_t pos, int64_t count, double *buf, bool write) {
  const int fail = write ? VRNERR_WORK_FILE_WRITE : VRNERR_WORK_FILE_READ;
  const int64_t cap = s->file_capacity;
  const int64_t files = seq == 0 ? s->num_factor_files : s->num_update_files;
  const int64_t base = seq == 0 ? 0 : s->num_factor_files;
  while (count > 0) {
    const int64_t file = pos / cap, off = pos % cap;
    if (file >= files || !s->files || !s->files[base + file]) return fail;
    FILE *f = s->files[base + file];
    int64_t take = cap - off;
    if (take > count) take = count;
    if (fseeko(f, static_cast<off_t>(off) * 8, SEEK_SET) != 0) return fail;
    if (write) {
      if (std::fwrite(buf, sizeof(double), static_cast<size_t>(take), f) != static_cast<size_t>(take)) return fail;
      if (std::fflush(f) != 0) return fail;
      s->doubles_written += take;
    } else {
      if (std::fread(buf, sizeof(double), static_cast<size_t>(take), f) != static_cast<size_t>(take)) return fail;
      s->doubles_read += take;
    }
    buf += take;
    pos += take;
    count -= take;
  }
  return 0;
}

}  // namespace

void chol_ooc_set_file_capacity(int64_t doubles) { g_file_capacity.store(doubles > 0 ? doubles : 0); }

void chol_ooc_init(OutOfCoreStore *s) {
  std::memset(static_cast<void *>(s), 0, sizeof(OutOfCoreStore));
  s->file_capacity = kDefaultFileCapacity;
  s->window_first = -1;
  s->window_end = -1;
}

int chol_ooc_read(OutOfCoreStore *s, int seq, int64_t pos, int64_t count, double *buffer, WorkCounter *counter) {
  const int64_t cap = s->file_capacity;
  const int64_t whole = count > 0 ? (pos + count - 1) / cap - pos / cap : 0;
  clk_charge(counter, 2 * static_cast<uint64_t>(count > 0 ? count : 0) + static_cast<uint64_t>(whole));
  return transfer(s, seq, pos, count, buffer, false);
}

int chol_ooc_write(OutOfCoreStore *s, int seq, int64_t pos, int64_t count, const double *buffer, WorkCounter *counter) {
  clk_charge(counter, 2 * static_cast<uint64_t>(count > 0 ? count : 0));
  return transfer(s, seq, pos, count, const_cast<double *>(buffer), true);
}

void chol_ooc_plan(FactorWorkerState *w0, int64_t cap, WorkCounter *counter) {
  SupernodalFactor *fac = w0->factor;
  OutOfCoreStore *s = w0->ooc;
  const int32_t n = fac->dim;
  const int32_t *pmap = fac->panel_map;
  int32_t *status = s->piece_status;
  int64_t *size = s->piece_scratch;
  int32_t *parent = w0->rel_index;    // per panel first column: the parent panel (n: none)
  int32_t *run = w0->scratch_index;   // per column: the first column of its window run
  double *cost = w0->scratch_values;  // per panel first column: the re-read cost
                                      // (n + 1 entries)
  uint64_t units = 8 * static_cast<uint64_t>(n) + 1;
  for (int32_t j = 0; j < n; ++j) status[j] = -1;
  std::memset(size, 0, sizeof(int64_t) * (static_cast<size_t>(n) + 1));
  std::memset(cost, 0, sizeof(double) * (static_cast<size_t>(n) + 1));
  // Parent panels: the next panel of the supernode; the last one's parent is
  // the first panel of the supernode holding the supernode's first row below.
  for (int32_t sf = 0; sf < n; sf = fac->snode_link[sf] + 1) {
    const int32_t sl = fac->snode_link[sf], width = sl - sf + 1;
    for (int32_t f = sf; f <= sl; f = pmap[f] + 1) {
      if (pmap[f] < sl)
        parent[f] = pmap[f] + 1;
      else
        parent[f] = fac->col_count[sf] > width ? chol_first_of(fac->snode_link, fac->col_rows[sf][width]) : n;
      units += 13;
    }
    units += 5;
  }
  for (int32_t f = 0; f < n; f = pmap[f] + 1) {
    size[f] += block_size(w0, f);
    size[parent[f]] += size[f];
  }
  for (int32_t f = 0; f < n; f = pmap[f] + 1) status[f] = size[f] > cap ? 2 : (size[parent[f]] > cap ? 1 : 0);
  // Window runs over all panels, in order.
  for (int32_t f = 0; f < n;) {
    int64_t sum = 0;
    const int32_t first = f;
    while (f < n && (f == first || sum + block_size(w0, f) <= cap)) {
      sum += block_size(w0, f);
      for (int32_t j = f; j <= pmap[f]; ++j) run[j] = first;
      f = pmap[f] + 1;
      units += 2;
    }
    units += 2;
  }
  // Re-read cost of factoring each subtree in windows instead of in memory.
  for (int32_t f = 0; f < n; f = pmap[f] + 1) {
    if (status[f] == 2) continue;
    const int32_t w = pmap[f] - f + 1, c = fac->col_count[f], J = c - w;
    const int32_t *rows = fac->col_rows[f];
    for (int32_t i = w; i < c;) {
      const int32_t r = run[rows[i]];
      const int32_t I = i - w;
      while (i < c && run[rows[i]] == r) ++i;
      if (r != run[f]) cost[f] += 10000.0 + static_cast<double>(J - I) * w;
    }
    units += static_cast<uint64_t>(J);
  }
  for (int32_t f = 0; f < n; f = pmap[f] + 1)
    if (parent[f] < n) cost[parent[f]] += cost[f];
  // A subtree whose re-reads cost less than its update matrix is windowed.
  for (int32_t f = 0; f < n;) {
    if (status[f] == 2) {
      f = pmap[f] + 1;
      continue;
    }
    const int32_t start = f;
    while (f < n && status[f] == 0) f = pmap[f] + 1;
    if (f >= n || status[f] != 1) break;
    const int32_t w = pmap[f] - f + 1, c = fac->col_count[f], J = c - w;
    const int32_t *rows = fac->col_rows[f];
    double groups = 0;
    for (int32_t i = w; i < c;) {
      const int32_t r = run[rows[i]];
      while (i < c && run[rows[i]] == r) ++i;
      groups += 1;
    }
    units += 2 * static_cast<uint64_t>(J);
    const double jj = J;
    if (cost[f] < 1.1 * (jj * (jj + 1) + 10000.0 * groups) + 100.0) {
      for (int32_t j = start; j <= pmap[f]; ++j) status[j] = 2;
      units += static_cast<uint64_t>(pmap[f] - start + 1);
    }
    f = pmap[f] + 1;
  }
  // Every column of a panel carries its panel's status.
  for (int32_t f = 0; f < n; f = pmap[f] + 1)
    for (int32_t j = f + 1; j <= pmap[f]; ++j) status[j] = status[f];
  clk_charge(counter, units);
}

int chol_ooc_setup(Environment *env, FactorWorkerState *w0, OutOfCoreStore *s, const char *parent) {
  SupernodalFactor *fac = w0->factor;
  WorkCounter *ctr = env_counter(env);
  const int32_t n = fac->dim;
  const int display = env->bar_params ? env->bar_params->bardisplay : 0;
  w0->ooc = s;
  s->factor_size = fac->nnz;
  const int64_t largest = w0->largest_panel;
  // Working storage.
  double cap = (env->lp_params ? env->lp_params->workmem : 2048.0) * 131072.0;
  if (2.0 * static_cast<double>(largest) > cap) {
    cap = 2.0 * static_cast<double>(largest);
    if (display != 0)
      msg_printf(env, env->channel_ptr[1],
                 "Warning: not enough working storage allocated, increasing to "
                 "%.2fMB\n",
                 cap * 0x1p-17);
  }
  if (!(cap < 0x1p63)) return VRNERR_NO_MEMORY;
  s->capacity = static_cast<int64_t>(std::ceil(cap));
  if (s->capacity < 2 * largest) s->capacity = 2 * largest;
  if (s->capacity < 1) s->capacity = 1;
  s->window_capacity = s->capacity - largest;
  Allocator *a = env->allocator;
  const size_t un = static_cast<size_t>(n > 0 ? n : 1);
  s->piece_status = static_cast<int32_t *>(mem_alloc(a, sizeof(int32_t) * un));
  s->update_offsets = static_cast<int64_t *>(mem_calloc(a, un, sizeof(int64_t)));
  s->piece_scratch = static_cast<int64_t *>(mem_alloc(a, sizeof(int64_t) * (un + 1)));
  s->storage = static_cast<double *>(mem_alloc_aligned(a, 32, sizeof(double) * static_cast<size_t>(s->capacity)));
  if (!s->piece_status || !s->update_offsets || !s->piece_scratch || !s->storage) return VRNERR_NO_MEMORY;
  s->block_buffer = s->storage + s->window_capacity;
  chol_ooc_plan(w0, s->window_capacity, ctr);
  // Update matrices: J(J+1)/2 doubles per in-memory subtree root.
  int64_t total = 0;
  uint64_t walked = 0;
  for (int32_t f = 0; f < n; f = fac->panel_map[f] + 1) {
    ++walked;
    if (s->piece_status[f] != 1) continue;
    const int64_t J = fac->col_count[f] - (fac->panel_map[f] - f + 1);
    const int64_t t = tri(J);
    if (total > INT64_MAX - t) return VRNERR_OVERFLOW;
    total += t;
  }
  s->update_size = total;
  clk_charge(ctr, 2 * walked);
  const int st = io_make_temp_dir(env, parent, "vrn", kPathRoom, s->directory);
  if (st) {
    s->directory[0] = '\0';
    return st;
  }
  if (display >= 1) {
    msg_printf(env, env->channel_ptr[2], "Creating directory %s for Barrier out-of-core files\n", s->directory);
    msg_printf(env, env->channel_ptr[2], "Writing %.0fMB factor matrix and %.0fMB update matrix\n",
               static_cast<double>(s->factor_size) * 0x1p-17, static_cast<double>(s->update_size) * 0x1p-17);
  }
  if (display >= 2)
    msg_printf(env, env->channel_ptr[2], "Out-of-core factorization with %.0fMB of working storage\n",
               static_cast<double>(s->capacity) * 0x1p-17);
  const int64_t forced = g_file_capacity.load();
  s->file_capacity = forced > 0 ? forced : kDefaultFileCapacity;
  if (s->file_capacity < largest) s->file_capacity = largest;
  if (s->file_capacity < 1) s->file_capacity = 1;
  s->num_factor_files = (s->factor_size + s->file_capacity - 1) / s->file_capacity;
  s->num_update_files = (s->update_size + s->file_capacity - 1) / s->file_capacity;
  const int64_t files = s->num_factor_files + s->num_update_files;
  if (files > 0) {
    s->files = static_cast<FILE **>(mem_calloc(a, static_cast<size_t>(files), sizeof(FILE *)));
    if (!s->files) return VRNERR_NO_MEMORY;
    clk_charge(ctr, static_cast<uint64_t>(files));
    char name[600];
    for (int64_t i = 0; i < files; ++i) {
      file_name(s, i, name, sizeof name);
      s->files[i] = io_create_private_rw_file(name);
      clk_charge(ctr, 1);
      if (!s->files[i]) {
        msg_printf(env, env->channel_ptr[0], "Trouble opening temporary file %s\n", name);
        return VRNERR_WORK_FILE_OPEN;
      }
    }
  }
  return 0;
}

double *chol_ooc_fetch_block(FactorWorkerState *w0, int32_t p, int32_t a, int mode, int *status, WorkCounter *counter) {
  SupernodalFactor *fac = w0->factor;
  OutOfCoreStore *s = w0->ooc;
  const int32_t *pmap = fac->panel_map;
  const int64_t w = pmap[p] - p + 1;
  const int64_t off = row_offset(w, a);
  *status = 0;
  if (s->window_first >= 0 && p >= s->window_first && p < s->window_end)
    return s->storage + (fac->col_start[p] - fac->col_start[s->window_first]) + off;
  const int32_t n = fac->dim;
  if (mode == 0) {
    const int st = chol_ooc_read(s, 0, fac->col_start[p] + off, block_size(w0, p) - off, s->block_buffer, counter);
    if (st) {
      *status = st;
      return nullptr;
    }
    return s->block_buffer;
  }
  if (mode == 1 || mode == 2) {
    int32_t first = p, end = pmap[p] + 1;
    int64_t sum = block_size(w0, p);
    uint64_t pieces = 1;
    if (mode == 1) {
      while (end < n && sum + block_size(w0, end) <= s->capacity) {
        sum += block_size(w0, end);
        end = pmap[end] + 1;
        ++pieces;
      }
    } else {
      while (first > 0) {
        const int32_t q = chol_first_of(pmap, first - 1);
        if (sum + block_size(w0, q) > s->capacity) break;
        sum += block_size(w0, q);
        first = q;
        ++pieces;
      }
    }
    clk_charge(counter, 2 * pieces + 2);
    s->window_first = -1;
    s->window_end = -1;
    const int st = chol_ooc_read(s, 0, fac->col_start[first], sum, s->storage, counter);
    if (st) {
      *status = st;
      return nullptr;
    }
    s->window_first = first;
    s->window_end = end;
    return s->storage + (fac->col_start[p] - fac->col_start[first]);
  }
  return nullptr;
}

void chol_ooc_close(OutOfCoreStore *s, WorkCounter *counter) {
  if (!s) return;
  const int64_t files = s->num_factor_files + s->num_update_files;
  uint64_t units = 0;
  if (s->files) {
    for (int64_t i = 0; i < files; ++i) {
      if (s->files[i]) std::fclose(s->files[i]);
      s->files[i] = nullptr;
      ++units;
    }
  }
  if (s->directory[0]) {
    char name[600];
    for (int64_t i = 0; i < files; ++i) {
      file_name(s, i, name, sizeof name);
      io_remove_file(name);
      ++units;
    }
    io_remove_temp_dir(s->directory);
    s->directory[0] = '\0';
  }
  s->window_first = -1;
  s->window_end = -1;
  clk_charge(counter, units);
}

void chol_ooc_release(Environment *env, OutOfCoreStore *s) {
  if (!s) return;
  Allocator *a = env->allocator;
  if (s->files) {
    const int64_t files = s->num_factor_files + s->num_update_files;
    for (int64_t i = 0; i < files; ++i) {
      if (s->files[i]) std::fclose(s->files[i]);
      s->files[i] = nullptr;
    }
    clk_charge(env_counter(env), static_cast<uint64_t>(files));
  }
  mem_free(a, &s->files);
  mem_free(a, &s->piece_status);
  mem_free(a, &s->storage);
  mem_free(a, &s->update_offsets);
  mem_free(a, &s->piece_scratch);
  s->block_buffer = nullptr;
}
