// old_format: the reader of the older binary SAV form, a flat sequence of raw
// scalars and arrays in the byte order of the machine that wrote the file.
//
// The file is outside input: every count, start, offset and position is checked
// against what the file itself declares before it is used, every array is
// allocated as its bytes arrive (never ahead of the data), and a file that does
// not hold together gives 1561.  The reader fills a local image and hands it to
// the caller only when the whole read succeeds; on failure everything it made is
// freed and the caller's image stays cleared.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "files/files.h"
#include "files/rowaccum.h"
#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "sav/sav.h"

namespace {

// Compared against the byte size, not the count: 536870911 doubles still pass, while 536870912
// doubles make exactly 2^32 bytes and are refused.
constexpr uint64_t kArrayByteLimit = uint64_t{1} << 32;  // arrays of this many bytes or more are refused
// An array of up to 65536 bytes is allocated in one piece. Beyond that, sav_old_read_array doubles
// the block as data comes in.
constexpr size_t kFirstChunk = size_t{1} << 16;          // first allocation of an array, grown as bytes arrive

Allocator *alloc(OldSavReader &r) { return r.env->allocator; }

// Works in place and leaves the values in their order; just the bytes inside each value turn
// round. With width 4 the bytes 01 02 03 04 become 04 03 02 01.
void reverse_units(char *p, size_t units, size_t width) {
  for (size_t k = 0; k < units; ++k, p += width) std::reverse(p, p + width);
}

// Zero bytes succeed without touching the stream, so buf may be null then. A short read gives
// VRNERR_SAV_FILE_DATA whether the file ended or the read failed.
int read_exact(OldSavReader &r, void *buf, size_t n) {
  if (n == 0) return 0;
  return io_stream_read_items(buf, 1, n, r.stream) == n ? 0 : VRNERR_SAV_FILE_DATA;
}

// Width must not exceed the 8 bytes of the local buffer. On failure out is left alone, which is
// why the wrappers start from a zeroed local. The copy through bytes lets out be an integer or a
// double.
int sav_old_read_scalar(OldSavReader &r, void *out, size_t width) {
  char b[8];
  if (read_exact(r, b, width)) return VRNERR_SAV_FILE_DATA;
  if (r.swap) std::reverse(b, b + width);
  std::memcpy(out, b, width);
  return 0;
}

}  // namespace

int sav_old_read_int(OldSavReader &r, int32_t *out) { return sav_old_read_scalar(r, out, 4); }

// Keeps the sign: a stored -1 arrives as -1, so the callers' tests for negative counts work on the
// widened value.
int sav_old_read_int_widened(OldSavReader &r, int64_t *out) {
  int32_t v = 0;
  int st = sav_old_read_int(r, &v);
  *out = v;
  return st;
}

// Zero-extends, for byte counts and steps that may pass 2^31: the bytes FF FF FF FF give
// 4294967295 and not -1. The result is therefore never negative.
int sav_old_read_uint(OldSavReader &r, int64_t *out) {
  uint32_t v = 0;
  int st = sav_old_read_scalar(r, &v, 4);
  *out = v;
  return st;
}

// Takes a void pointer because the eight bytes need not be an integer; sav_old_read_qconstrs reads
// a double right-hand side through it.
int sav_old_read_long(OldSavReader &r, void *out) { return sav_old_read_scalar(r, out, 8); }

int sav_old_read_byte(OldSavReader &r, char *out) { return read_exact(r, out, 1); }

// n values of the given width into a new zeroed block of max(n * width, least)
// bytes (none when that is 0).  The block grows as the bytes arrive, so a count
// the file cannot back never allocates more than twice what it holds.
int sav_old_read_array(OldSavReader &r, int64_t n, size_t width, size_t least, void **out) {
  *out = nullptr;
  if (n < 0) return VRNERR_SAV_FILE_DATA;
  const uint64_t bytes = static_cast<uint64_t>(n) * width;
  // The count is tested as well as the product because the product can wrap: 2^61 values of width
  // 8 give bytes = 0, and only the first test refuses them.
  if (static_cast<uint64_t>(n) >= kArrayByteLimit || bytes >= kArrayByteLimit) return VRNERR_SAV_FILE_DATA;
  // The part beyond the file's bytes is zero padding. A least of 1 gives an empty array a real
  // block, so its pointer is not null.
  const size_t want = std::max(static_cast<size_t>(bytes), least);
  if (want == 0) return 0;
  size_t cap = std::min(want, kFirstChunk);
  char *buf = static_cast<char *>(mem_calloc(alloc(r), cap, 1));
  if (!buf) return VRNERR_NO_MEMORY;
  size_t got = 0;
  while (got < bytes) {
    // Growth happens just when the block is full and data is still due, so cap is below want here
    // and each step gains room. For 200000 bytes the sizes run 65536, 131072, 200000.
    if (got == cap) {
      size_t grown = std::min(want, cap * 2);
      char *nb = static_cast<char *>(mem_realloc(alloc(r), buf, grown));
      if (!nb) {
        mem_free(alloc(r), &buf);
        return VRNERR_NO_MEMORY;
      }
      buf = nb;
      // The reallocated tail is cleared because part of it may become padding that no read fills.
      std::memset(buf + cap, 0, grown - cap);
      cap = grown;
    }
    size_t chunk = std::min(static_cast<size_t>(bytes) - got, cap - got);
    // A file that ends early fails at the first chunk it cannot fill, before any larger block is
    // requested.
    if (read_exact(r, buf + got, chunk)) {
      mem_free(alloc(r), &buf);
      return VRNERR_SAV_FILE_DATA;
    }
    got += chunk;
  }
  // Reached when least asks for more than the data needed. The padding is added after the last
  // byte has arrived, so a bad file does not get this far.
  if (cap < want) {
    char *nb = static_cast<char *>(mem_realloc(alloc(r), buf, want));
    if (!nb) {
      mem_free(alloc(r), &buf);
      return VRNERR_NO_MEMORY;
    }
    buf = nb;
    std::memset(buf + cap, 0, want - cap);
  }
  // Swapping waits until the array is complete, since a chunk may end in the middle of a value. It
  // covers n values and leaves the padding alone; single bytes have no order to change.
  if (r.swap && width > 1) reverse_units(buf, static_cast<size_t>(n), width);
  *out = buf;
  return 0;
}

// In this and the next readers least counts bytes, not elements: n = 0 with least = 1 gives a
// non-null block that holds no whole double.
int sav_old_read_doubles(OldSavReader &r, int64_t n, size_t least, double **out) {
  return sav_old_read_array(r, n, 8, least, reinterpret_cast<void **>(out));
}
int sav_old_read_ints(OldSavReader &r, int64_t n, size_t least, int32_t **out) {
  return sav_old_read_array(r, n, 4, least, reinterpret_cast<void **>(out));
}
int sav_old_read_bytes(OldSavReader &r, int64_t n, size_t least, char **out) {
  return sav_old_read_array(r, n, 1, least, reinterpret_cast<void **>(out));
}

// n int32 values widened into a new int64 array of max(8 * n, least) bytes.
int sav_old_read_ints_widened(OldSavReader &r, int64_t n, size_t least, int64_t **out) {
  *out = nullptr;
  int32_t *tmp = nullptr;
  // Values are read at their file width of 4, already swapped if needed, and widened in memory.
  // With n = 0 this gives a null tmp, so the early return below has nothing to free.
  int st = sav_old_read_ints(r, n, 0, &tmp);
  if (st) return st;
  // Callers use least to get a slot for an end position: 3 values with least = 32 take max(24, 32)
  // = 32 bytes, and w[3] is zero until the caller sets it.
  const size_t want = std::max(static_cast<size_t>(n) * 8, least);
  if (want == 0) return 0;
  int64_t *w = static_cast<int64_t *>(mem_calloc(alloc(r), want, 1));
  if (!w) {
    mem_free(alloc(r), &tmp);
    return VRNERR_NO_MEMORY;
  }
  for (int64_t k = 0; k < n; ++k) w[k] = tmp[k];
  mem_free(alloc(r), &tmp);
  *out = w;
  return 0;
}

// A length byte L and L bytes that must end in their zero (L = 0: no text).
int sav_old_read_text(OldSavReader &r, char **out) {
  *out = nullptr;
  // Unsigned, so that lengths from 128 to 255 are not taken as negative.
  unsigned char len = 0;
  if (read_exact(r, &len, 1)) return VRNERR_SAV_FILE_DATA;
  if (len == 0) return 0;
  char *t = nullptr;
  int st = sav_old_read_bytes(r, len, 0, &t);
  if (st) return st;
  // A zero must occur somewhere in the len bytes, because later code uses the text with strlen and
  // strncmp. If it comes before the last byte, the text ends there and the rest is ignored.
  if (std::memchr(t, 0, len) == nullptr) {
    mem_free(alloc(r), &t);
    return VRNERR_SAV_FILE_DATA;
  }
  *out = t;
  return 0;
}

// Replaces a zero-terminated text in the file's encoding by its UTF-8 form.
int sav_old_convert_text(OldSavReader &r, char **text) {
  // A missing or empty text is left as it is and does not go through the converter.
  if (!*text || !**text) return 0;
  char *u = nullptr;
  int st = io_convert_to_utf8(r.env, r.encoding, *text, static_cast<int32_t>(std::strlen(*text)), &u, nullptr);
  // Lack of memory keeps its own code and other converter failures become one code. The caller
  // still owns the unconverted text in both cases.
  if (st) return st == VRNERR_NO_MEMORY ? st : VRNERR_ENCODING_CONVERSION;
  mem_free(alloc(r), text);
  *text = u;
  return 0;
}

// n names at the offsets into buf (b bytes) become UTF-8 names in a new buffer
// (*store replaced, *bytes its bytes used); names[k] points at name k.  Each
// offset must lie inside the bytes and its name must end there.  The converter
// sizes every intermediate result itself.
int sav_old_convert_names(OldSavReader &r, int64_t n, const int32_t *offsets, char **store, int64_t *bytes,
                          char **names) {
  const int64_t b = *bytes;
  const char *src = *store;
  for (int64_t k = 0; k < n; ++k) {
    // The range test comes first so that the length given to memchr is at least 1. For the 6 bytes
    // of "ab", zero, "cd", zero, offsets 0 and 3 pass and 6 is refused. Checking all offsets
    // before the first allocation leaves nothing to free on this return.
    if (offsets[k] < 0 || offsets[k] >= b || !std::memchr(src + offsets[k], 0, static_cast<size_t>(b - offsets[k])))
      return VRNERR_SAV_FILE_DATA;
  }
  // Starts from the size of the source, which is enough when the UTF-8 names are no longer than
  // the originals, and is at least 1 for an empty list.
  int64_t cap = std::max<int64_t>(b, 1), used = 0;
  char *outbuf = static_cast<char *>(mem_alloc(alloc(r), static_cast<size_t>(cap)));
  if (!outbuf) return VRNERR_NO_MEMORY;
  // Positions are recorded instead of pointers because outbuf can move each time it grows.
  int64_t *pos = n > 0 ? static_cast<int64_t *>(mem_alloc_array(r.env, n, sizeof(int64_t))) : nullptr;
  if (n > 0 && !pos) {
    mem_free(alloc(r), &outbuf);
    return VRNERR_NO_MEMORY;
  }
  int st = 0;
  for (int64_t k = 0; k < n && !st; ++k) {
    const char *name = src + offsets[k];
    char *u = nullptr;
    int32_t ulen = 0;
    st = io_convert_to_utf8(r.env, r.encoding, name, static_cast<int32_t>(std::strlen(name)), &u, &ulen);
    if (st) {
      if (st != VRNERR_NO_MEMORY) st = VRNERR_ENCODING_CONVERSION;
      break;
    }
    // The extra 1 is the terminating zero. With cap 6, used 3 and a name of 5 bytes, 9 are needed
    // and the new size is max(12, 9) = 12; a very long name gets exactly what it needs.
    if (used + ulen + 1 > cap) {
      int64_t grown = std::max(cap * 2, used + ulen + 1);
      char *nb = static_cast<char *>(mem_realloc(alloc(r), outbuf, static_cast<size_t>(grown)));
      if (!nb) {
        mem_free(alloc(r), &u);
        st = VRNERR_NO_MEMORY;
        break;
      }
      outbuf = nb;
      cap = grown;
    }
    // Copies the converter's terminating zero along with the name, so the names lie one behind the
    // other: two names of 2 bytes start at 0 and 3 and leave used at 6.
    std::memcpy(outbuf + used, u, static_cast<size_t>(ulen) + 1);
    mem_free(alloc(r), &u);
    pos[k] = used;
    used += ulen + 1;
  }
  // On failure the caller's store, byte count and name pointers are unchanged, so the caller frees
  // the source bytes as before.
  if (st) {
    mem_free(alloc(r), &outbuf);
    mem_free(alloc(r), &pos);
    return st;
  }
  if (used < cap) {
    char *nb = static_cast<char *>(mem_realloc(alloc(r), outbuf, static_cast<size_t>(std::max<int64_t>(used, 1))));
    // A failed shrink is no error: the larger block stays valid and is kept.
    if (nb) outbuf = nb;
  }
  // The buffer has its final address only now, so this is the earliest point at which the
  // positions can become pointers.
  for (int64_t k = 0; k < n; ++k) names[k] = outbuf + pos[k];
  mem_free(alloc(r), &pos);
  // The source is released last, because the loop above reads the names from it.
  mem_free(alloc(r), store);
  *store = outbuf;
  *bytes = used;
  return 0;
}

// The name-set record: present word, settings, offsets, name bytes.
int util_read_name_set_old(OldSavReader &r, NameSet **out) {
  *out = nullptr;
  int32_t present = 0, packed = 0, entry_step = 0, count = 0, prefix = 0, growth = 0, unused = 0;
  int64_t byte_step = 0, used = 0;
  int st = sav_old_read_int(r, &present);
  // An absent set takes one word of the file and succeeds with a null result. The eight words
  // below exist in the file only when a set is present.
  if (st || present == 0) return st;
  if ((st = sav_old_read_int(r, &packed)) || (st = sav_old_read_int(r, &entry_step)) ||
      (st = sav_old_read_uint(r, &byte_step)) || (st = sav_old_read_int(r, &count)) ||
      (st = sav_old_read_uint(r, &used)) || (st = sav_old_read_int(r, &prefix)) ||
      (st = sav_old_read_int(r, &growth)) || (st = sav_old_read_int(r, &unused)))
    return st;
  // used needs no such test, as its unsigned read cannot give a negative value.
  if (count < 0) return VRNERR_SAV_FILE_DATA;
  int32_t *offsets = nullptr;
  char *buffer = nullptr;
  char **names = nullptr;
  if (!(st = sav_old_read_ints(r, count, 0, &offsets)) && !(st = sav_old_read_bytes(r, used, 1, &buffer))) {
    names = static_cast<char **>(mem_calloc(alloc(r), static_cast<size_t>(std::max(count, 1)), sizeof(char *)));
    if (!names) st = VRNERR_NO_MEMORY;
  }
  // used goes in as the size of the file's name bytes and comes back as the size of their UTF-8
  // form, which is the figure the new set must be given.
  if (!st) st = sav_old_convert_names(r, count, offsets, &buffer, &used, names);
  mem_free(alloc(r), &offsets);
  if (!st) {
    // The arrays are passed by address because the two frees at the end also run after a success
    // and must not release what the set has taken.
    NameSet *set = util_adopt_name_set(alloc(r), &names, &buffer, std::max(count, 1), count,
                                       std::max<int64_t>(used, 1), used, prefix, &st);
    // The set continues with the growth settings of the file. No bytes count as wasted, because
    // the conversion has just packed the names without gaps.
    if (set) {
      set->packed = packed ? 1 : 0;
      set->bytes_wasted = 0;
      set->entry_step = entry_step;
      set->byte_step = byte_step;
      set->growth_mode = growth;
      *out = set;
    }
  }
  mem_free(alloc(r), &names);
  mem_free(alloc(r), &buffer);
  return st;
}

namespace {

// Entries begin[r] .. begin[r] + count[r] - 1 of every row lie inside nnz.
bool spans_fit(const int64_t *begin, const int32_t *count, int64_t rows, int64_t nnz) {
  // The count is compared with nnz - begin rather than added to begin, which avoids overflow and
  // relies on begin <= nnz being tested first. With nnz = 10 and begin = 8 a count of 2 fits and 3
  // does not. Overlapping or unordered spans are accepted; a null count checks the begins alone.
  for (int64_t k = 0; k < rows; ++k)
    if (begin[k] < 0 || (count && count[k] < 0) || begin[k] > nnz || (count && count[k] > nnz - begin[k]))
      return false;
  return true;
}

// A row accumulator over arrays the reader made (taken over and nulled).
int adopt_accumulator(Environment *env, int32_t kind, int32_t rows, int64_t nnz, int64_t **starts, int32_t **ind,
                      double **val, char **sense, double **rhs, RowAccumulator **out) {
  int st = 0;
  // Asks for the smallest accumulator, since its own arrays are released at once to make way for
  // the reader's. If this fails, the caller still owns its arrays.
  RowAccumulator *acc = lpf_new_row_accumulator(env, 1, 1, '?', kind, &st);
  if (!acc) return st;
  lpf_release_accumulator_arrays(env, acc);
  acc->starts = *starts;
  acc->indices = *ind;
  acc->values = *val;
  acc->sense = *sense;
  acc->rhs = *rhs;
  *starts = nullptr;
  *ind = nullptr;
  *val = nullptr;
  *sense = nullptr;
  *rhs = nullptr;
  acc->nrows = rows;
  acc->nnz = nnz;
  acc->rowcap = std::max(rows, 1);
  acc->nzcap = std::max<int64_t>(nnz, 1);
  *out = acc;
  return 0;
}

}  // namespace

// The row-set record of user cuts and lazy constraints.
int sav_old_read_row_set(OldSavReader &r, RowAccumulator **out) {
  *out = nullptr;
  int32_t present = 0, rows = 0, entries = 0;
  int st = 0;
  // The three words are in the file even when the set is absent, so they are read before present
  // is tested. Returning after the first would leave the next record two words out of step.
  if ((st = sav_old_read_int(r, &present)) || (st = sav_old_read_int(r, &rows)) ||
      (st = sav_old_read_int(r, &entries)))
    return st;
  if (present == 0) return 0;
  if (rows < 0 || entries < 0) return VRNERR_SAV_FILE_DATA;
  double *rhs = nullptr, *val = nullptr;
  char *sense = nullptr;
  int32_t *beg = nullptr, *ind = nullptr;
  int64_t *starts = nullptr;
  // The calls follow the file's order and the chain stops at the first failure. Arrays not reached
  // stay null, so one cleanup at the end serves both outcomes.
  if (!(st = sav_old_read_doubles(r, rows, 1, &rhs)) && !(st = sav_old_read_bytes(r, rows, 1, &sense)) &&
      !(st = sav_old_read_ints(r, rows, 0, &beg)) && !(st = sav_old_read_ints(r, entries, 1, &ind)) &&
      !(st = sav_old_read_doubles(r, entries, 1, &val))) {
    // The count is widened before 1 is added, so the largest 32-bit row count does not overflow.
    starts = static_cast<int64_t *>(mem_alloc_array(r.env, int64_t{rows} + 1, sizeof(int64_t)));
    if (!starts) st = VRNERR_NO_MEMORY;
    for (int32_t k = 0; !st && k < rows; ++k) {
      starts[k] = beg[k];
      // The record has no end positions, so a row ends where the next begins and the begins may
      // not decrease. With 5 entries, begins 0, 2, 5 become starts 0, 2, 5, 5 and the last row is
      // empty.
      if (beg[k] < 0 || beg[k] > entries || (k > 0 && beg[k] < beg[k - 1])) st = VRNERR_SAV_FILE_DATA;
    }
    if (!st) starts[rows] = entries;
  }
  // Kind 0 is used for these rows and 1 for indicator rows. On success the arrays have moved and
  // their pointers are null, so the frees below release only beg.
  if (!st) st = adopt_accumulator(r.env, 0, rows, entries, &starts, &ind, &val, &sense, &rhs, out);
  Allocator *a = alloc(r);
  mem_free(a, &beg);
  mem_free(a, &starts);
  mem_free(a, &ind);
  mem_free(a, &val);
  mem_free(a, &sense);
  mem_free(a, &rhs);
  return st;
}

// The names of a row set from a name-set record, or one word dropped when there
// is no row set.  A set must name every row.
int sav_old_read_row_set_names(OldSavReader &r, RowAccumulator *acc) {
  // The word must still be consumed, or the record after it would be read from the wrong place.
  if (!acc) {
    int32_t unused = 0;
    return sav_old_read_int(r, &unused);
  }
  NameSet *set = nullptr;
  int st = util_read_name_set_old(r, &set);
  if (st) return st;
  // A null set passes and means that the rows have no names. A set that does not match is freed
  // here, since acc has not taken it yet.
  if (set && set->count != acc->nrows) {
    util_free_name_set(alloc(r), &set);
    return VRNERR_SAV_FILE_DATA;
  }
  util_free_name_set(alloc(r), &acc->names);
  acc->names = set;
  return 0;
}

namespace {

// The indicator record: rows with their indicator columns and signed types, the
// entries of each row between its begin and end positions (packed down while
// reading), then the rows' names.
int sav_old_read_indicators(OldSavReader &r, RowAccumulator **out) {
  *out = nullptr;
  int32_t present = 0, rows = 0, entries = 0;
  int st = sav_old_read_int(r, &present);
  if (st || present == 0) return st;
  if ((st = sav_old_read_int(r, &rows)) || (st = sav_old_read_int(r, &entries))) return st;
  if (rows < 0 || entries < 0) return VRNERR_SAV_FILE_DATA;
  int32_t *var = nullptr, *type = nullptr, *ind = nullptr;
  double *rhs = nullptr, *val = nullptr;
  char *sense = nullptr;
  int64_t *starts = nullptr, *ends = nullptr;
  // least gives starts one slot more than there are rows, for the end position set after packing.
  // The ends need none, as they are dropped once the entries have moved.
  if (!(st = sav_old_read_ints(r, rows, 1, &var)) && !(st = sav_old_read_ints(r, rows, 1, &type)) &&
      !(st = sav_old_read_doubles(r, rows, 1, &rhs)) && !(st = sav_old_read_bytes(r, rows, 1, &sense)) &&
      !(st = sav_old_read_ints_widened(r, rows, 8 * (static_cast<size_t>(rows) + 1), &starts)) &&
      !(st = sav_old_read_ints_widened(r, rows, 0, &ends)) && !(st = sav_old_read_ints(r, entries, 1, &ind)) &&
      !(st = sav_old_read_doubles(r, entries, 1, &val))) {
    // Every row's span lies inside the entries and after the previous row's, so
    // moving the entries down never overwrites one not yet moved.
    int64_t t = 0, prev_end = 0;
    // With spans 0 to 2 and 5 to 8, the second row's three entries move from 5 down to 2; the
    // starts become 0, 2, 5 and entries drops from 8 to 5.
    for (int32_t k = 0; k < rows && !st; ++k) {
      const int64_t b = starts[k], e = ends[k];
      // Comparing with prev_end, which begins at 0, refuses negative begins as well as rows that
      // overlap or go backwards. A type must be 1, 2 or 3 with either sign.
      if (b < prev_end || e < b || e > entries || type[k] == 0 || type[k] < -3 || type[k] > 3) {
        st = VRNERR_SAV_FILE_DATA;
        break;
      }
      // memmove is needed because the old and new places can overlap, as when three entries move
      // down by one.
      std::memmove(ind + t, ind + b, static_cast<size_t>(e - b) * sizeof(int32_t));
      std::memmove(val + t, val + b, static_cast<size_t>(e - b) * sizeof(double));
      starts[k] = t;
      t += e - b;
      prev_end = e;
    }
    if (!st) {
      starts[rows] = t;
      entries = static_cast<int32_t>(t);
    }
  }
  mem_free(alloc(r), &ends);
  RowAccumulator *acc = nullptr;
  if (!st) st = adopt_accumulator(r.env, 1, rows, entries, &starts, &ind, &val, &sense, &rhs, &acc);
  if (!st) {
    // adopt_accumulator handles the arrays common to both kinds of row set, so these two are
    // attached here. They are nulled so that the cleanup below does not free what acc now owns.
    acc->indvar = var;
    acc->indtype = type;
    var = type = nullptr;
    // The names stand directly behind the arrays in the file. If they fail, the accumulator is
    // freed together with the arrays it has taken over.
    st = sav_old_read_row_set_names(r, acc);
    if (st) lpf_free_row_accumulator(r.env, &acc);
  }
  Allocator *a = alloc(r);
  for (int32_t **p : {&var, &type, &ind}) mem_free(a, p);
  for (double **p : {&rhs, &val}) mem_free(a, p);
  mem_free(a, &sense);
  mem_free(a, &starts);
  *out = acc;
  return st;
}

}  // namespace

// The quadratic-constraint record into a new set (null for present 0).  Every
// column of a constraint must be one of the ncols columns: the set's appender
// sizes its work by the largest column.
int sav_old_read_qconstrs(OldSavReader &r, int32_t ncols, QconstrSet **out) {
  int32_t present = 0, names = 0, count = 0;
  int st = sav_old_read_int(r, &present);
  if (st || present == 0) return st;
  // The set is made before the count is known, so a present record with no constraints gives an
  // empty set, not null. After a later failure the partly filled set stays in *out for the caller
  // to free.
  if ((st = qc_reset_qconstr_set(r.env, out))) return st;
  // The first word tells only whether a name-set record follows; that record comes after the last
  // constraint.
  if ((st = sav_old_read_int(r, &names)) || (st = sav_old_read_int(r, &count))) return st;
  if (count < 0) return VRNERR_SAV_FILE_DATA;
  for (int32_t k = 0; k < count && !st; ++k) {
    int32_t lin = 0, sense = 0;
    int64_t quad = 0;
    double rhs = 0;
    // Each constraint carries its own sizes, so they are checked one by one before its five arrays
    // are read.
    if ((st = sav_old_read_int(r, &lin)) || (st = sav_old_read_int_widened(r, &quad)) ||
        (st = sav_old_read_long(r, &rhs)) || (st = sav_old_read_int(r, &sense)))
      break;
    if (lin < 0 || quad < 0) {
      st = VRNERR_SAV_FILE_DATA;
      break;
    }
    int32_t *li = nullptr, *qr = nullptr, *qcl = nullptr;
    double *lv = nullptr, *qv = nullptr;
    if (!(st = sav_old_read_ints(r, lin, 0, &li)) && !(st = sav_old_read_doubles(r, lin, 0, &lv)) &&
        !(st = sav_old_read_ints(r, quad, 0, &qr)) && !(st = sav_old_read_ints(r, quad, 0, &qcl)) &&
        !(st = sav_old_read_doubles(r, quad, 0, &qv))) {
      // Arrays of length 0 are null here, which is fine because the loop does not run for them.
      auto inside = [ncols](const int32_t *v, int64_t n) {
        for (int64_t p = 0; p < n; ++p)
          if (v[p] < 0 || v[p] >= ncols) return false;
        return true;
      };
      if (!inside(li, lin) || !inside(qr, quad) || !inside(qcl, quad)) st = VRNERR_SAV_FILE_DATA;
    }
    // The sense is stored as a whole word whose low byte is the character: 76 becomes 'L'.
    if (!st)
      st = qc_append_qconstr(r.env, *out, 0, lin, quad, rhs, static_cast<char>(sense & 0xff), li, lv, qr, qcl, qv,
                             nullptr);
    // These arrays last for one pass of the loop and are freed whether or not the constraint was
    // added.
    Allocator *a = alloc(r);
    for (int32_t **p : {&li, &qr, &qcl}) mem_free(a, p);
    for (double **p : {&lv, &qv}) mem_free(a, p);
    clk_charge(env_counter(r.env), 1);
  }
  // The names flag may be set while the record itself says that no set is present; the constraints
  // then have no names.
  if (!st && names) {
    NameSet *set = nullptr;
    st = util_read_name_set_old(r, &set);
    if (!st && set && set->count != (*out)->count) st = VRNERR_SAV_FILE_DATA;
    if (st) {
      util_free_name_set(alloc(r), &set);
    } else {
      util_free_name_set(alloc(r), &(*out)->names);
      (*out)->names = set;
    }
  }
  return st;
}

namespace {

// Holds what is read before the body. It owns its texts and the objective until read_body moves
// some of them into the image; free_header releases what is left.
struct Header {
  char *text = nullptr;
  char *texts[5] = {};  // text 1, the objective name, texts 3 to 5
  // Except for thirdflag, these must be 0 or 1, and read_header uses that to recognise a wrong
  // byte order.
  int32_t basis = 0, ranges = 0, colflag = 0, rowflag = 0, thirdflag = 0;
  // The three space values are the lengths of the arrays as stored and may exceed the counts in
  // use. k and m are just lengths of arrays that read_body skips.
  int32_t ncols = 0, nrows = 0, nthird = 0, objsen = 0, colspace = 0, rowspace = 0, nzspace = 0, k = 0;
  int64_t m = 0, colbytes = 0, rowbytes = 0, thirdbytes = 0;
  double *obj = nullptr;
  // mip, qobj, rowsets, qcons and late build on each other: each is set only if the one before it
  // is. old_sos is independent of them.
  bool mip = false, qobj = false, rowsets = false, qcons = false, late = false, old_sos = false;
};

void free_header(Allocator *a, Header &h) {
  mem_free(a, &h.text);
  for (char *&t : h.texts) mem_free(a, &t);
  mem_free(a, &h.obj);
}

// Prints its message at once and returns the code negated, unlike the plain codes returned
// elsewhere in this reader. The sign also keeps it apart from the 1 by which read_header asks for
// another attempt.
int error_line(OldSavReader &r, int code, const char *file_name) {
  msg_printf(r.env, r.env->channel_ptr[0], err_format_message(r.env, code), file_name ? file_name : "");
  return -code;
}

// The part selectors and the format number from the header text.
void take_selectors(Header &h) {
  // The caller has checked that the text exists and starts with the five letters before position
  // 5. "VIRNOMIPQCQ   920" selects each part up to the late records.
  const char *t = h.text;
  const size_t len = std::strlen(t);
  h.mip = len >= 8 && std::memcmp(t + 5, "MIP", 3) == 0;
  h.qobj = h.mip && len >= 9 && t[8] == 'Q';
  h.rowsets = h.qobj && len >= 10 && t[9] == 'C';
  // The length tests guard each index, and requiring the previous selector means that a letter
  // counts only when those before it are present.
  h.qcons = h.rowsets && len >= 11 && t[10] == 'Q';
  h.old_sos = len >= 3 && std::strcmp(t + len - 3, "2.0") == 0;
  // The number is taken from the last six characters. Leading spaces are skipped, while a space
  // after a digit or another character makes it invalid. "   920" builds up 9, 92, 920 and sets
  // late; "   910" does not. Six digits cannot overflow number.
  if (h.qcons && len >= 6) {
    long number = 0;
    bool digits = false, ok = true;
    for (const char *p = t + len - 6; *p && ok; ++p) {
      if (*p == ' ' && !digits) continue;
      if (*p < '0' || *p > '9') ok = false;
      else {
        number = number * 10 + (*p - '0');
        digits = true;
      }
    }
    h.late = ok && digits && number >= 920;
  }
}

// One attempt at the header: items 1 to 22.  1 when the checks fail (the other
// byte order may read), else a status.
int read_header(OldSavReader &r, const char *file_name, Header &h) {
  // The text is a length byte and single characters, so it reads the same in either byte order. A
  // wrong signature therefore ends the read at once, without a second attempt.
  int st = sav_old_read_text(r, &h.text);
  if (st) return st;
  if (!h.text || std::strncmp(h.text, "VIRNO", 5) != 0) return error_line(r, VRNERR_NOT_SAV_FILE, file_name);
  take_selectors(h);
  // The texts stay in the file's encoding for now; read_body converts them once the header has
  // been accepted.
  for (char *&t : h.texts)
    if ((st = sav_old_read_text(r, &t))) return st;
  // The list is in file order, and its order is what assigns each word to its field.
  int32_t *words[] = {&h.basis, &h.ranges,   &h.colflag,  &h.rowflag, &h.thirdflag, &h.ncols, &h.nrows,
                      &h.nthird, &h.objsen,  &h.colspace, &h.rowspace, &h.nzspace,  &h.k};
  for (int32_t *w : words)
    if ((st = sav_old_read_int(r, w))) return st;
  if ((st = sav_old_read_int_widened(r, &h.m)) || (st = sav_old_read_uint(r, &h.colbytes)) ||
      (st = sav_old_read_uint(r, &h.rowbytes)) || (st = sav_old_read_uint(r, &h.thirdbytes)))
    return st;
  auto flag = [](int32_t v) { return v == 0 || v == 1; };
  // A 1 read in the wrong byte order becomes 16777216 and fails the flag test, and an objsen of 1
  // fails likewise. The result 1 then has the caller swap and try again. Values that say nothing
  // about the order are left to read_body.
  if (!flag(h.basis) || !flag(h.ranges) || !flag(h.colflag) || !flag(h.rowflag) || h.ncols < 0 || h.nrows < 0 ||
      h.colspace < 0 || h.rowspace < 0 || h.nzspace < 0 || (h.objsen != 1 && h.objsen != -1))
    return 1;
  // Comes after the checks, so a count misread in the wrong order is not used as a length when
  // they reject the header.
  return sav_old_read_doubles(r, h.colspace, 1, &h.obj);
}

// A name list: offsets (when the flag is set) and the name bytes; converted.
int read_name_list(OldSavReader &r, int32_t flag, int32_t n, int64_t bytes, char ***names, char **store,
                   int64_t *used) {
  if (flag && n < 0) return VRNERR_SAV_FILE_DATA;
  int32_t *offsets = nullptr;
  // The offsets are in the file only if the flag is set, but the name bytes are there in either
  // case and must be read to reach the next item.
  int st = flag ? sav_old_read_ints(r, n, 0, &offsets) : 0;
  if (!st) st = sav_old_read_bytes(r, bytes, 0, store);
  *used = bytes;
  if (!st && flag) {
    *names = static_cast<char **>(mem_calloc(alloc(r), static_cast<size_t>(std::max(n, 1)), sizeof(char *)));
    if (!*names) st = VRNERR_NO_MEMORY;
    // Replaces the raw bytes by UTF-8 names and updates used. On failure whatever was allocated
    // stays with the caller, which frees it.
    if (!st) st = sav_old_convert_names(r, n, offsets, store, used, *names);
  }
  mem_free(alloc(r), &offsets);
  return st;
}

// Everything after the header, into the image.
int read_body(OldSavReader &r, const char *file_name, Header &h, ProblemImage &im) {
  Allocator *a = alloc(r);
  int st = 0;
  // Texts that are not used later are converted too, so one that cannot be converted fails the
  // whole read.
  for (char *&t : h.texts)
    if ((st = sav_old_convert_text(r, &t))) return st;
  // The stored arrays must cover the columns and rows in use, because the loops below index them
  // by ncols and nrows.
  if (h.colspace < h.ncols || h.rowspace < h.nrows || h.k < 0 || h.m < 0 || (h.thirdflag && h.nthird < 0))
    return VRNERR_SAV_FILE_DATA;
  im.ncols = h.ncols;
  im.nrows = h.nrows;
  im.objsen = h.objsen;
  im.obj = h.obj;
  // The image owns the objective from here on; the null keeps free_header from freeing it a second
  // time.
  h.obj = nullptr;
  im.objname = h.texts[1];
  h.texts[1] = nullptr;
  // Reads the arrays in file order at their stored lengths. matbeg has colspace + 1 slots, so
  // matbeg[ncols] exists even when no column space is spare.
  if ((st = sav_old_read_doubles(r, h.rowspace, 1, &im.rhs)) || (st = sav_old_read_doubles(r, h.colspace, 1, &im.lb)) ||
      (st = sav_old_read_doubles(r, h.colspace, 1, &im.ub)) ||
      (st = sav_old_read_doubles(r, h.nzspace, 1, &im.matval)) ||
      (st = sav_old_read_bytes(r, h.rowspace, 1, &im.sense)) ||
      (st = sav_old_read_ints_widened(r, h.colspace, 8 * (static_cast<size_t>(h.colspace) + 1), &im.matbeg)) ||
      (st = sav_old_read_ints(r, h.colspace, 1, &im.matcnt)) ||
      (st = sav_old_read_ints(r, h.nzspace, 1, &im.matind)))
    return st;
  // Must precede the loop below, which uses these spans to index matind.
  if (!spans_fit(im.matbeg, im.matcnt, h.ncols, h.nzspace)) return VRNERR_SAV_FILE_DATA;
  int64_t nnz = 0;
  for (int32_t j = 0; j < h.ncols; ++j) {
    for (int64_t p = im.matbeg[j]; p < im.matbeg[j] + im.matcnt[j]; ++p)
      if (im.matind[p] < 0 || im.matind[p] >= h.nrows) return VRNERR_SAV_FILE_DATA;
    // nnz is the furthest end of a column, not the sum of the counts, as columns may have gaps
    // between them. Begins 0 and 5 with counts 2 and 3 give 8, though 5 entries are in use.
    nnz = std::max(nnz, im.matbeg[j] + im.matcnt[j]);
  }
  im.matbeg[h.ncols] = nnz;
  im.nnz = nnz;
  if (h.ranges && (st = sav_old_read_doubles(r, h.rowspace, 0, &im.rngval))) return st;
  {
    // Items of an older layout that are read and dropped.
    int32_t *i1 = nullptr;
    double *d1 = nullptr;
    int64_t *w1 = nullptr;
    // Reading these arrays serves to move the stream on: four of k words, one of m words and one
    // of m doubles. With k = 2 and m = 3 that is 32 + 12 + 24 = 68 bytes.
    if (!(st = sav_old_read_ints(r, h.k, 0, &i1))) mem_free(a, &i1);
    if (!st && !(st = sav_old_read_ints(r, h.k, 0, &i1))) mem_free(a, &i1);
    if (!st && !(st = sav_old_read_ints_widened(r, h.k, 0, &w1))) mem_free(a, &w1);
    if (!st && !(st = sav_old_read_ints(r, h.k, 0, &i1))) mem_free(a, &i1);
    if (!st && !(st = sav_old_read_ints(r, h.m, 0, &i1))) mem_free(a, &i1);
    if (!st && !(st = sav_old_read_doubles(r, h.m, 0, &d1))) mem_free(a, &d1);
    if (st) return st;
  }
  if ((st = read_name_list(r, h.colflag, h.ncols, h.colbytes, &im.colname, &im.colstore, &im.colstore_bytes)) ||
      (st = read_name_list(r, h.rowflag, h.nrows, h.rowbytes, &im.rowname, &im.rowstore, &im.rowstore_bytes)))
    return st;
  {
    char **third = nullptr, *store = nullptr;
    int64_t used = 0;
    // The third list has no place in the image, but it passes the same checks as the other two
    // before it is dropped.
    st = read_name_list(r, h.thirdflag, h.nthird, h.thirdbytes, &third, &store, &used);
    mem_free(a, &third);
    mem_free(a, &store);
    if (st) return st;
  }
  // Without offsets no names point into these bytes, so they are not kept.
  if (!h.colflag) mem_free(a, &im.colstore);
  if (!h.rowflag) mem_free(a, &im.rowstore);
  // Unlike the arrays above, the basis statuses are stored for the columns and rows in use, not
  // for the reserved space.
  if (h.basis && ((st = sav_old_read_ints(r, h.ncols, 1, &im.cstat)) || (st = sav_old_read_ints(r, h.nrows, 1, &im.rstat))))
    return st;
  if (h.mip) {
    int32_t typeflag = 0, prioflag = 0, nsos = 0;
    int64_t members = 0;
    // The old layout has no priority word; reading one there would shift the words that follow.
    if ((st = sav_old_read_int(r, &typeflag)) || (!h.old_sos && (st = sav_old_read_int(r, &prioflag))) ||
        (st = sav_old_read_int(r, &nsos)) || (st = sav_old_read_int_widened(r, &members)))
      return st;
    if (nsos < 0 || members < 0) return VRNERR_SAV_FILE_DATA;
    if (typeflag && (st = sav_old_read_bytes(r, h.colspace, 1, &im.ctype))) return st;
    if ((st = sav_old_read_bytes(r, nsos, 0, &im.sostype))) return st;
    // The old arrays are read to keep the stream in step and then freed with the types. nsos in
    // the image stays 0 and the read goes on after a warning.
    if (h.old_sos) {
      int64_t *beg = nullptr;
      int32_t *fourth = nullptr;
      st = sav_old_read_ints_widened(r, nsos, 0, &beg);
      if (!st) st = sav_old_read_ints(r, nsos, 0, &fourth);
      mem_free(a, &beg);
      mem_free(a, &fourth);
      mem_free(a, &im.sostype);
      if (st) return st;
      if (nsos != 0) {
        msg_printf(r.env, r.env->channel_ptr[1], "File '%s' has old format SOS definitions.\n",
                   file_name ? file_name : "");
        msg_printf(r.env, r.env->channel_ptr[1], "They will be ignored.\n");
      }
    } else {
      int32_t *prio = nullptr;
      // Priorities are read past and discarded.
      if (prioflag && (st = sav_old_read_ints(r, nsos, 0, &prio))) return st;
      mem_free(a, &prio);
      // One slot more than the sets holds the final end position. With no sets the size is 0 and
      // sosbeg stays null.
      if ((st = sav_old_read_ints_widened(r, nsos, nsos > 0 ? 8 * (static_cast<size_t>(nsos) + 1) : 0, &im.sosbeg)) ||
          (st = sav_old_read_ints(r, members, 1, &im.sosind)) || (st = sav_old_read_doubles(r, members, 1, &im.soswt)))
        return st;
      for (int32_t s = 0; s < nsos; ++s) {
        // A set ends where the next begins, the last one at members. With 5 members, begins 0 and
        // 3 give the sets 0 to 2 and 3 to 4.
        const int64_t end = s + 1 < nsos ? im.sosbeg[s + 1] : members;
        if (im.sosbeg[s] < 0 || im.sosbeg[s] > end || end > members) return VRNERR_SAV_FILE_DATA;
      }
      for (int64_t p = 0; p < members; ++p)
        if (im.sosind[p] < 0 || im.sosind[p] >= h.ncols) return VRNERR_SAV_FILE_DATA;
      // The test is needed because sosbeg is null when there are no sets.
      if (nsos > 0) im.sosbeg[nsos] = members;
      im.nsos = nsos;
      im.nsosnz = members;
    }
  }
  if (h.qobj) {
    int64_t q = 0;
    int32_t matrix = 0;
    if ((st = sav_old_read_int_widened(r, &q)) || (st = sav_old_read_int(r, &matrix))) return st;
    if (q < 0) return VRNERR_SAV_FILE_DATA;
    // With no quadratic entries the file holds no further arrays for this part, whatever the
    // matrix word says.
    if (q < 1) matrix = 0;
    if (matrix) {
      if ((st = sav_old_read_ints_widened(r, h.colspace, 0, &im.qbeg)) ||
          (st = sav_old_read_ints(r, h.colspace, 0, &im.qcnt)) || (st = sav_old_read_ints(r, q, 0, &im.qind)))
        return st;
      // The null test covers a file without column space, where the begins are read as an empty
      // array.
      if (!im.qbeg || !spans_fit(im.qbeg, im.qcnt, h.ncols, q)) return VRNERR_SAV_FILE_DATA;
      for (int64_t p = 0; p < q; ++p)
        if (im.qind[p] < 0 || im.qind[p] >= h.ncols) return VRNERR_SAV_FILE_DATA;
    }
    if (q >= 1 && (st = sav_old_read_doubles(r, q, 0, &im.qval))) return st;
    // Without a matrix the values have no indices and stand for one per column, so their number
    // must equal ncols.
    if (q >= 1 && !matrix && q != h.ncols) return VRNERR_SAV_FILE_DATA;
    im.qnz = q;
  }
  if (h.rowsets &&
      ((st = sav_old_read_row_set(r, &im.usercuts)) || (st = sav_old_read_row_set(r, &im.lazycons))))
    return st;
  if (h.qcons && (st = sav_old_read_qconstrs(r, h.ncols, &im.qconstrs))) return st;
  // These records come last in the file, so the names of the row sets are attached to accumulators
  // that were read earlier. The order is user cuts, lazy constraints, indicators, then set names.
  if (h.late) {
    if ((st = sav_old_read_row_set_names(r, im.usercuts)) || (st = sav_old_read_row_set_names(r, im.lazycons)) ||
        (st = sav_old_read_indicators(r, &im.indicators)))
      return st;
    if ((st = util_read_name_set_old(r, &im.sosnames))) return st;
    // Sets of the old layout leave nsos at 0, so names for them would not match.
    if (im.sosnames && im.sosnames->count != im.nsos) return VRNERR_SAV_FILE_DATA;
  }
  return 0;
}

}  // namespace

int sav_read_old_format(Environment *env, IoStream *stream, const char *file_name, ProblemImage *out) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  if (!stream || !out) return VRNERR_NULL_POINTER;
  std::memset(out, 0, sizeof *out);
  // The byte order starts as the parameter says and is flipped if the header does not hold
  // together.
  OldSavReader r{env, stream, env->lp_params->sav_byte_order ? 1 : 0, env->lp_params->fileencoding};
  Header h;
  int st = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The first attempt has consumed the header, so the second must start again from the beginning
    // of the stream.
    if (attempt > 0 && io_stream_rewind(stream)) {
      st = VRNERR_FILE_IO;
      break;
    }
    // Opened just to learn whether the encoding has a converter, before anything is read; no text
    // goes through this one.
    TextConverter *c = io_open_converter(r.encoding, nullptr);
    if (!c) {
      st = VRNERR_ENCODING_CONVERSION;
      break;
    }
    io_close_converter(c);
    st = read_header(r, file_name, h);
    // Success, a plain error and a printed error all end the loop; only 1 leads to the other byte
    // order.
    if (st != 1) break;
    // Texts of the rejected attempt are freed and the fields reset, since the next attempt fills
    // the same header.
    free_header(env->allocator, h);
    h = Header{};
    r.swap = !r.swap;
    // When both orders have failed, the internal 1 is replaced by a printed format error and does
    // not reach the caller.
    if (attempt == 1) st = error_line(r, VRNERR_FILE_FORMAT, file_name);
  }
  ProblemImage im;
  // Cleared even if the header failed, because the error path below frees the image in any case.
  std::memset(&im, 0, sizeof im);
  if (!st) st = read_body(r, file_name, h, im);
  // Runs on success too: by then the objective and its name have moved to the image, and the other
  // texts are no longer needed.
  free_header(env->allocator, h);
  if (st) {
    io_free_problem_image(env, &im);
    return st;
  }
  *out = im;
  return 0;
}
