// compressed_original: compression of the unpresolved problem during an
// optimization.  The matrix gaps are cleared and the name pointers made
// offsets first, so that the arrays compress well with the word compressor;
// only arrays that really shrink are kept compressed.
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"

#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Bytes used of a name store: the largest offset + length + 1, at most the
// capacity; up to 3 bytes after them are zeroed, and the pointers become
// offsets.
int64_t names_to_offsets(char **names, char *store, int count, int64_t capacity, uint64_t *work) {
  int64_t used = 0;
  // Names may lie in the store in any order, so the furthest end counts, not that of the last
  // name. A 4-character name at offset 10 ends at 15 with its terminator.
  for (int k = 0; k < count; ++k) {
    if (!names[k]) continue;
    int64_t end = (names[k] - store) + static_cast<int64_t>(std::strlen(names[k])) + 1;
    if (end > used) used = end;
  }
  if (used > capacity) used = capacity;
  for (int64_t b = used; b < used + 3 && b < capacity; ++b) store[b] = 0;
  for (int k = 0; k < count; ++k) {
    // Offset 0 is stored as 1 and offset 10 as 11. Offsets are needed because the store may come
    // back at another address after expansion.
    if (names[k]) names[k] = reinterpret_cast<char *>(static_cast<intptr_t>(names[k] - store) + 1);
  }
  *work += static_cast<uint64_t>(count);
  return used;
}

// Offsets (stored plus one, so that an absent name stays null) back to pointers.
void offsets_to_names(char **names, char *store, int count) {
  // The store must already be back in place, since its current address is the base for every name.
  for (int k = 0; k < count; ++k)
    if (names[k]) names[k] = store + (reinterpret_cast<intptr_t>(names[k]) - 1);
}

}  // namespace

// Frees nothing: a record that still owns compressed blocks has to be expanded or abandoned first.
// With a null placeholder both of those calls return at once.
void pre_reset_matrix_compression(MatrixCompression *rec) {
  rec->count = 0;
  rec->placeholder = nullptr;
  rec->bytes_before = rec->bytes_after = 0;
  rec->col_names_offsets = rec->row_names_offsets = 0;
}

// location is the address of the problem's own pointer field, so that expansion can later put the
// new block there. length is the bytes in use, which get compressed; capacity is the full size to
// allocate again.
void pre_compress_array(Environment *env, MatrixCompression *rec, void **location, int64_t length,
                        int64_t capacity) {
  if (!*location || length <= 0 || rec->count >= PRE_COMPRESS_SLOTS) return;
  // The array is counted in full on both sides first, so one that is left uncompressed adds
  // equally to both totals. If 8000 bytes shrink to 3000, the last line takes 5000 off
  // bytes_after.
  rec->bytes_before += static_cast<double>(length);
  rec->bytes_after += static_cast<double>(length);
  auto *buf = static_cast<unsigned char *>(mem_alloc(env->allocator, static_cast<size_t>(length) + 32));
  if (!buf) return;
  int64_t clen = 0;
  util_compress_words(env, length, *location, &clen, buf);
  // The compressor reports length + 1 when it gives up, so this test covers that case as well as a
  // stream without gain. The original array is then left untouched.
  if (clen >= length) {
    mem_release(env->allocator, buf);
    return;
  }
  // A failed shrink is harmless: the larger block is kept and still holds the stream.
  void *shrunk = mem_realloc(env->allocator, buf, static_cast<size_t>(clen > 0 ? clen : 1));
  if (shrunk) buf = static_cast<unsigned char *>(shrunk);
  const int k = rec->count++;
  rec->location[k] = location;
  rec->length[k] = length;
  rec->capacity[k] = capacity;
  rec->data[k] = buf;
  rec->compressed_length[k] = clen;
  // The original is released only now that the record holds its compressed copy.
  mem_free(env->allocator, location);
  rec->bytes_after += static_cast<double>(clen - length);
}

void pre_compress_matrix(Environment *env, vrnlp *lp, MatrixCompression *rec) {
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  clk_start_stopwatch(env, &sw);
  rec->count = 0;
  rec->bytes_before = rec->bytes_after = 0;
  rec->col_names_offsets = rec->row_names_offsets = 0;
  int st = 0;
  // A non-null placeholder marks the record as active for expansion and abandonment. If it cannot
  // be created, the function returns before anything in the problem has changed.
  rec->placeholder = lp_create_problem(env, &st, "error");
  if (!rec->placeholder) return;
  ProblemData *d = lp->data;
  const int ncols = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols;
  uint64_t work = 0;
  int64_t used = 0;
  bool matrix = d->matend != nullptr;
  if (matrix) {
    // Gaps are cleared only over storage in column order; any other layout is
    // compressed as it is.
    bool ordered = true;
    int64_t prev = 0;
    for (int j = 0; j < ncols; ++j) {
      // Each column must start no earlier than the previous one ends and must not end before its
      // own start. Otherwise the space between neighbours could hold entries of another column,
      // and clearing it would destroy them.
      if (d->matbeg[j] < prev || d->matend[j] < d->matbeg[j]) ordered = false;
      prev = d->matend[j];
      if (d->matend[j] > used) used = d->matend[j];
      ++work;
    }
    if (used > d->nzspace) used = d->nzspace;
    if (ordered) {
      prev = 0;
      // The extra pass with j == ncols clears the tail up to nzspace. With columns at [0, 3) and
      // [5, 7) and nzspace 10, positions 3, 4, 7, 8 and 9 are cleared.
      for (int j = 0; j <= ncols; ++j) {
        const int64_t to = j < ncols ? d->matbeg[j] : d->nzspace;
        for (int64_t p = prev; p < to; ++p) {
          d->matind[p] = 0;
          d->matval[p] = 0;
          work += 2;
        }
        if (j < ncols) prev = d->matend[j];
      }
    }
  }
  int64_t col_names = 0, row_names = 0;
  if (lp_has_col_names(lp) && d->colname && d->colnamestore) {
    col_names = names_to_offsets(d->colname, d->colnamestore, d->ncols, d->colnamespace, &work);
    // Set even if the name store itself ends up uncompressed, because the pointers are offsets
    // from here on and must be converted back either way.
    rec->col_names_offsets = 1;
  }
  if (lp_has_row_names(lp) && d->rowname && d->rownamestore) {
    row_names = names_to_offsets(d->rowname, d->rownamestore, d->nrows, d->rownamespace, &work);
    rec->row_names_offsets = 1;
  }
  const int64_t cols8 = static_cast<int64_t>(ncols) * 8, cap8 = static_cast<int64_t>(d->colspace) * 8;
  pre_compress_array(env, rec, reinterpret_cast<void **>(&d->lb), cols8, cap8);
  pre_compress_array(env, rec, reinterpret_cast<void **>(&d->ub), cols8, cap8);
  pre_compress_array(env, rec, reinterpret_cast<void **>(&d->obj), cols8, cap8);
  pre_compress_array(env, rec, reinterpret_cast<void **>(&d->rhs), static_cast<int64_t>(d->nrows) * 8,
                     static_cast<int64_t>(d->rowspace) * 8);
  if (rec->row_names_offsets)
    pre_compress_array(env, rec, reinterpret_cast<void **>(&d->rownamestore), row_names, d->rownamespace);
  if (rec->col_names_offsets)
    pre_compress_array(env, rec, reinterpret_cast<void **>(&d->colnamestore), col_names, d->colnamespace);
  pre_compress_array(env, rec, reinterpret_cast<void **>(&d->matbeg), cols8, cap8);
  pre_compress_array(env, rec, reinterpret_cast<void **>(&d->matcnt), static_cast<int64_t>(ncols) * 4,
                     static_cast<int64_t>(d->colspace) * 4);
  if (matrix) {
    // Only the first used entries are compressed, but the capacity covers all of nzspace, so the
    // expanded arrays have their full room again.
    pre_compress_array(env, rec, reinterpret_cast<void **>(&d->matind), used * 4, d->nzspace * 4);
    pre_compress_array(env, rec, reinterpret_cast<void **>(&d->matval), used * 8, d->nzspace * 8);
    // matend is dropped instead of compressed, since expansion recomputes it as matbeg + matcnt.
    // It therefore counts in bytes_before and adds nothing to bytes_after.
    rec->bytes_before += static_cast<double>(cap8);
    mem_free_env(env, &d->matend);
  }
  if (env->lp_params && env->lp_params->simdisplay) {
    vrnchannel *ch = env->channel_ptr[2];
    clk_print_elapsed(env, ch, "Compression time = ", &sw, -1, nullptr);
    msg_printf(env, ch, "Compression reduced %.2f MB A matrix to %.2f MB\n", rec->bytes_before / 1048576.0,
               rec->bytes_after / 1048576.0);
  }
  // Covers only the passes made here; the compressor charges its own work.
  clk_charge(env_counter(env), work);
}

// Runs in two phases: everything is expanded into fresh blocks first, and only when all have
// succeeded are they installed in the problem. A failure therefore leaves the compressed blocks
// intact for another attempt.
int pre_expand_matrix(Environment *env, vrnlp *lp, MatrixCompression *rec) {
  if (!rec->placeholder) return 0;
  Allocator *a = env->allocator;
  ProblemData *d = lp->data;
  const int ncols = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols;
  void *fresh[PRE_COMPRESS_SLOTS] = {};
  int64_t *ends = nullptr;
  int status = 0;
  uint64_t work = 0;
  for (int k = 0; k < rec->count && !status; ++k) {
    // The last group of a stream may be padded with up to 7 words, so the block needs room beyond
    // length. For length 100 and capacity 104 this gives 135, rounded up to 144 bytes or 36 words,
    // where 25 + 7 = 32 are needed.
    int64_t bytes = rec->capacity[k] > rec->length[k] + 35 ? rec->capacity[k] : rec->length[k] + 35;
    bytes = (bytes + 15) & ~static_cast<int64_t>(15);
    fresh[k] = mem_alloc(a, static_cast<size_t>(bytes));
    if (!fresh[k]) {
      status = VRNERR_DECOMPRESSION;
      break;
    }
    status = util_expand_words(rec->compressed_length[k], rec->data[k], rec->length[k],
                               static_cast<uint32_t *>(fresh[k]), bytes / 4, env_counter(env));
    work += 4;
  }
  const bool rebuild_ends = !status && !d->matend;
  if (rebuild_ends) {
    ends = static_cast<int64_t *>(mem_alloc(a, sizeof(int64_t) * static_cast<size_t>(d->colspace)));
    if (!ends) status = VRNERR_DECOMPRESSION;
  }
  if (status) {
    for (void *&p : fresh) mem_free(a, &p);
    mem_free(a, &ends);
    // The compressed blocks stay in the record; the problem is unusable until
    // a later expansion succeeds.
    lp->self = nullptr;
    return status;
  }
  // Only arrays that were compressed have a slot; the others never left the problem.
  for (int k = 0; k < rec->count; ++k) {
    *rec->location[k] = fresh[k];
    mem_free(a, &rec->data[k]);
  }
  rec->count = 0;
  if (rebuild_ends) {
    // Reads matbeg and matcnt, which may themselves have been compressed, so it has to follow the
    // installation above.
    for (int j = 0; j < ncols; ++j) ends[j] = d->matbeg[j] + d->matcnt[j];
    d->matend = ends;
    work += 3u * static_cast<uint64_t>(ncols);
  }
  if (rec->col_names_offsets) {
    offsets_to_names(d->colname, d->colnamestore, d->ncols);
    rec->col_names_offsets = 0;
    work += static_cast<uint64_t>(d->ncols);
  }
  if (rec->row_names_offsets) {
    offsets_to_names(d->rowname, d->rownamestore, d->nrows);
    rec->row_names_offsets = 0;
    work += static_cast<uint64_t>(d->nrows);
  }
  // Undoes the clearing done by an earlier failed expansion.
  lp->self = lp;
  lp_free_problem(env, &rec->placeholder);
  // Closes the record, so a further call returns 0 without doing anything.
  rec->placeholder = nullptr;
  clk_charge(env_counter(env), work);
  return 0;
}

// Gives up the compressed data without restoring it: arrays that were compressed are lost, and
// clearing lp->self marks the problem as unusable.
void pre_abandon_matrix_compression(Environment *env, vrnlp *lp, MatrixCompression *rec) {
  if (!rec->placeholder) return;
  for (int k = 0; k < rec->count; ++k) mem_free(env->allocator, &rec->data[k]);
  rec->count = 0;
  // Name pointers that still hold offsets must not be taken for addresses.
  ProblemData *d = lp->data;
  if (rec->col_names_offsets && d->colname)
    for (int j = 0; j < d->ncols; ++j) d->colname[j] = nullptr;
  if (rec->row_names_offsets && d->rowname)
    for (int i = 0; i < d->nrows; ++i) d->rowname[i] = nullptr;
  rec->col_names_offsets = rec->row_names_offsets = 0;
  lp->self = nullptr;
  lp_free_problem(env, &rec->placeholder);
  rec->placeholder = nullptr;
}
