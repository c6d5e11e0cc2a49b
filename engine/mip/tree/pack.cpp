// pack: node packing.
//
// Which changes travel in the packed words: an entry on a binary column with a
// value of 0 or 1, on a small-range integer column with a bound inside the
// column's range, or on another general-integer column with a value that fits
// an int32, all values integral.  Every other entry (continuous, semi-
// continuous and semi-integer columns, fractional values, values beyond those
// ranges) goes unchanged into the node data's second list, so that no bound is
// ever truncated or loosened by packing; so do the entries that follow such an
// entry on the same column, since the second list is applied last.
#include "mip/tree/pack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "problem/problem.h"
#include "mip/tree/cut_rows.h"
#include "mip/tree/node.h"
#include "mip/tree/node_data.h"
#include "mip/tree/node_lists.h"
#include "mip/records/search_record.h"
#include "mip/records/node_work.h"
#include "mip/records/warm_start.h"
#include "runtime/runtime.h"

namespace {

// Turns the current node of a search into a run of 32-bit words and back. A layout built from the
// problem sorts the columns by class and fixes the field widths. mip_pack_node writes the basis
// statuses and the bound changes under that layout, and mip_unpack_node works out the same offsets
// again from the layout and the node's counts and modes. Both use the layout's scratch arrays as
// work room. The layout must be built before the first packing, and its classes, bases and widths
// must stay the same until the nodes packed under it are unpacked.
constexpr int C = NODE_PACK_CLASSES;
constexpr int kGeneral = C - 1;   // class 11
// Indexed by the 2-bit code from sense_code. The last entry fills the slot of code 3, which the
// packer does not write and mip_unpack_node refuses.
constexpr char kSenseCodes[4] = {'L', 'U', 'B', '?'};

// Anything other than 'L' or 'U' becomes 2, the code of 'B'. That is exact because packable lets
// just these three senses into the packed words.
int sense_code(char s) { return s == 'L' ? 0 : s == 'U' ? 1 : 2; }

// Shifting a 32-bit operand by 32 is undefined in C++, hence the separate branch for the full
// width.
uint32_t mask_of(int width) { return width >= 32 ? 0xffffffffu : (1u << width) - 1u; }

// A field does not straddle two words, so a word holds 32 / width fields and its remaining bits
// stay unused. Seven 10-bit values go three to a word: (7 - 1) / 3 + 1 = 3 words.
int64_t words_for(int64_t count, int width) {
  if (count <= 0) return 0;
  return (count - 1) / (32 / width) + 1;
}

// Walks up the class starts. An empty class has the same start as the next one and is passed over
// because the test is >=: with starts 0, 4, 4, 9, position 4 moves past the empty class 1 and ends
// in class 2.
int class_of_position(const NodePackLayout *L, int pos) {
  int k = 0;
  while (k < C - 1 && pos >= L->class_start[k + 1]) ++k;
  return k;
}

// True for classes 2 to 10, the columns that have a base and a range at index position minus
// class_start[2].
bool is_small_position(const NodePackLayout *L, int pos) {
  return pos >= L->class_start[2] && pos < L->class_start[kGeneral];
}

// Where the parts of a node's packed words begin.
struct PackParts {
  int64_t column_status = 0, bitmap = 0, rows = 0, runs = 0, general = 0, total = 0;
};

// Mode 1 gives the binaries or the small integers a block of fixed size; mode 2 sends their
// entries to the general list and the block takes no words. Both modes at 0 mean a node packed
// without a basis, which holds general entries alone. The total has to equal what mip_pack_node
// allocates, since the unpacker compares it with packed_words.
PackParts parts_of(const NodePackLayout *L, int mb, int mi, int64_t K, int64_t G) {
  PackParts p;
  int64_t at = 0;
  if (mb + mi > 0) {
    p.column_status = at;
    at += L->column_status_words;
    p.bitmap = at;
    if (mb == 1) at += L->bitmap_words;
    p.rows = at;
    at += words_for(K, L->mode);
    p.runs = at;
    if (mi == 1) at += L->integer_words;
  }
  p.general = at;
  if (G > 0) at += (G + 15) / 16 + words_for(G, static_cast<int>(L->value_bits)) + words_for(G, L->index_bits);
  p.total = at;
  return p;
}

// Sets the width-bit field of value slot i of a packed run.
void set_field(uint32_t *words, int64_t i, int width, uint32_t v) {
  // Slot 0 lies in the highest field of the word: at width 2 a word has 16 slots, slot 0 is
  // shifted by 30 and slot 15 by 0. get_field and mip_pack_bits count the same way and must be
  // changed together with this.
  int per = 32 / width;
  int shift = width * (per - 1 - static_cast<int>(i % per));
  uint32_t &w = words[i / per];
  // The old field is cleared first because it already holds a status when the packer overwrites it
  // for a fixed binary.
  w = (w & ~(mask_of(width) << shift)) | ((v & mask_of(width)) << shift);
}

uint32_t get_field(const uint32_t *words, int64_t i, int width) {
  int per = 32 / width;
  int shift = width * (per - 1 - static_cast<int>(i % per));
  return (words[i / per] >> shift) & mask_of(width);
}

// Whether an entry travels exactly in the packed words.
bool packable(const NodePackLayout *L, const char *ctype, int j, char s, double v) {
  if (j < 0 || j >= L->column_count) return false;
  if (ctype[j] != 'B' && ctype[j] != 'I') return false;
  if (s != 'L' && s != 'U' && s != 'B') return false;
  // The range test is written as a negation so that a NaN fails it as well. Infinite bounds are
  // turned away here too.
  if (!(v >= -2147483648.0 && v <= 2147483647.0) || v != std::trunc(v)) return false;
  int pos = L->column_position[j];
  int k = class_of_position(L, pos);
  if (k == 0) return false;
  if (k == 1) return v == 0.0 || v == 1.0;
  if (k < kGeneral) {
    int i = pos - L->class_start[2];
    // The offset from the base must fit the field of the class. A column with base 3 and range 7
    // takes the values 3 to 10 in 3 bits; 11 would give offset 8 and lose its top bit, so it goes
    // to the second list.
    double off = v - L->base[i];
    return off >= 0.0 && off <= L->range[i];
  }
  // An integer column in the last class makes value_bits 32, so the int32 test above is all this
  // case needs.
  return true;
}

// Asks for at least one element, so that a count of zero still gives a block and null can stand
// for failure. The pointer is replaced on success alone, and added elements are not initialised.
template <class T> bool grow_to(Environment *env, T **p, int64_t n) {
  size_t bytes = sizeof(T) * static_cast<size_t>(std::max<int64_t>(n, 1));
  void *q = *p ? mem_realloc(env->allocator, *p, bytes) : mem_alloc(env->allocator, bytes);
  if (q == nullptr) return false;
  *p = static_cast<T *>(q);
  return true;
}

bool grow_scratch_words(Environment *env, NodePackLayout *L, int64_t need) {
  if (L->scratch_capacity >= need) return true;
  // Doubling keeps repeated growth rare: a need of 3 gives the floor of 8 words, a need of 5 gives
  // 10. The capacity is an int32, so a doubled size beyond that range counts as a failed
  // allocation.
  int64_t n = std::max<int64_t>(2 * need, 8);
  if (n > INT32_MAX || !grow_to(env, &L->scratch_words, n)) return false;
  L->scratch_capacity = static_cast<int32_t>(n);
  return true;
}

void free_layout_arrays(Environment *env, NodePackLayout *L) {
  mem_free(env->allocator, &L->class_start);
  mem_free(env->allocator, &L->class_size);
  mem_free(env->allocator, &L->class_words);
  mem_free(env->allocator, &L->column_order);
  mem_free(env->allocator, &L->column_position);
  mem_free(env->allocator, &L->base);
  mem_free(env->allocator, &L->range);
  mem_free(env->allocator, &L->lower_scratch);
  mem_free(env->allocator, &L->upper_scratch);
  mem_free(env->allocator, &L->general_scratch);
  mem_free(env->allocator, &L->scratch_words);
}

// Copies a node-data list from the search record, or frees it when the source
// is empty.
int keep_changes(Environment *env, BoundChangeList **slot, const BoundChangeList *src) {
  // An empty source frees the slot instead of leaving it alone; otherwise a list from an earlier
  // packing of the same node would survive and be applied again.
  if (mip_bdchg_count(src) == 0) {
    mip_bdchg_free(env, slot);
    return 0;
  }
  int st = 0;
  if (*slot == nullptr && (*slot = mip_bdchg_create(env, &st)) == nullptr) return st;
  return mip_bdchg_copy(env, *slot, src);
}

}  // namespace

// --- the layout -------------------------------------------------------------

int mip_create_node_pack_layout(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp) || lp->mip == nullptr) return VRNERR_NULL_POINTER;
  MipHolder *h = lp->mip;
  mip_free_node_pack_layout(env, &h->pack_layout);
  // Zeroed memory matters here: if a later allocation fails, the release finds null for the arrays
  // that were not obtained. Base, range and the scratch arrays stay null until
  // mip_build_node_pack_layout makes them.
  auto *L = static_cast<NodePackLayout *>(mem_calloc(env->allocator, 1, sizeof(NodePackLayout)));
  if (L == nullptr) return VRNERR_NO_MEMORY;
  int n = lp->data->ncols;
  int st = 0;
  L->class_count = C;
  L->class_start = static_cast<int32_t *>(mem_calloc(env->allocator, C + 1, sizeof(int32_t)));
  L->class_size = static_cast<int32_t *>(mem_calloc(env->allocator, C, sizeof(int32_t)));
  L->class_words = static_cast<int32_t *>(mem_calloc(env->allocator, C, sizeof(int32_t)));
  L->column_order = mem_alloc_n<int32_t>(env, n);
  L->column_position = mem_alloc_n<int32_t>(env, n);
  L->changes = mip_bdchg_create(env, &st);
  L->column_count = n;
  if (!L->class_start || !L->class_size || !L->class_words || !L->column_order || !L->column_position ||
      !L->changes) {
    mip_free_node_pack_layout(env, &L);
    return VRNERR_NO_MEMORY;
  }
  // The holder gets the layout once its arrays and its list exist, so a half-made layout is not
  // reachable from the LP.
  h->pack_layout = L;
  return 0;
}

// The arrays and the change list hang on the record and therefore go before it. A null slot or an
// empty one is accepted, which lets the create call use this when there is no earlier layout.
void mip_free_node_pack_layout(Environment *env, NodePackLayout **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  free_layout_arrays(env, *slot);
  mip_bdchg_free(env, &(*slot)->changes);
  mem_free(env->allocator, slot);
}

// Refills the layout in place from the present column types and bounds. Packed nodes do not carry
// a copy of the layout, so words written before a rebuild can be read afterwards only if classes,
// bases and widths come out the same.
int mip_build_node_pack_layout(Environment *env, vrnlp *lp, NodePackLayout *L) {
  const ProblemData *d = lp->data;
  int n = d->ncols;
  const char *ctype = d->ctype;
  const double *scale = d->colscale_applied;
  // Arrays sized by the column count follow the problem.
  if (L->column_count != n || L->column_order == nullptr) {
    if (!grow_to(env, &L->column_order, n) || !grow_to(env, &L->column_position, n)) return VRNERR_NO_MEMORY;
    L->column_count = n;
  }
  if (L->class_start == nullptr &&
      (L->class_start = static_cast<int32_t *>(mem_calloc(env->allocator, C + 1, sizeof(int32_t)))) == nullptr)
    return VRNERR_NO_MEMORY;
  if (L->class_size == nullptr &&
      (L->class_size = static_cast<int32_t *>(mem_calloc(env->allocator, C, sizeof(int32_t)))) == nullptr)
    return VRNERR_NO_MEMORY;
  if (L->class_words == nullptr &&
      (L->class_words = static_cast<int32_t *>(mem_calloc(env->allocator, C, sizeof(int32_t)))) == nullptr)
    return VRNERR_NO_MEMORY;
  int st = 0;
  if (L->changes == nullptr && (L->changes = mip_bdchg_create(env, &st)) == nullptr) return st;
  L->class_count = C;

  // 1. The class of every column (kept in column_position until placed).
  auto unscaled = [&](const double *b, int j) { return scale && std::fabs(b[j]) < 1e20 ? b[j] / scale[j] : b[j]; };
  int32_t count[C] = {0};
  for (int j = 0; j < n; ++j) {
    char t = ctype ? ctype[j] : 'C';
    // Types other than 'C', 'B' and 'I' keep this default. packable turns their entries away, yet
    // their presence in the last class still sets value_bits to 32.
    int k = kGeneral;
    if (t == 'C') {
      k = 0;
    } else if (t == 'B') {
      k = 1;
    } else if (t == 'I') {
      double lo = unscaled(d->lb, j), up = unscaled(d->ub, j);
      // Bounds of 1e20 and beyond count as infinite. The width limit is 4 * 2^9 = 2048, a coarse
      // filter ahead of the integer casts; the loop below makes the exact choice.
      if (lo > -1e20 && up < 1e20 && up - lo < 4.0 * (1 << (C - 3)) && lo < 2.1e9) {
        int64_t r = static_cast<int64_t>(up) - static_cast<int64_t>(lo);
        k = kGeneral;
        // Picks the smallest width that holds the range. Bounds 3 and 10 give r = 7 and class 3; 3
        // and 11 give r = 8 and class 4; ranges 0 to 3 share class 2. A range above 1023, or a
        // negative one from crossed bounds, leaves the column in the general class.
        for (int c = 2; c <= C - 2 && r >= 0; ++c)
          if (r <= (int64_t{1} << c) - 1) {
            k = c;
            break;
          }
      }
    }
    L->column_position[j] = k;
    ++count[k];
  }
  // 2. Class starts, then the columns class by class in column order.
  L->class_start[0] = 0;
  // Running sums with one entry more than there are classes, so that the last start is n. Counts
  // 5, 3, 2 for the first classes give starts 0, 5, 8, 10.
  for (int k = 0; k < C; ++k) {
    L->class_size[k] = count[k];
    L->class_start[k + 1] = L->class_start[k] + count[k];
  }
  int32_t next[C];
  for (int k = 0; k < C; ++k) next[k] = L->class_start[k];
  for (int j = 0; j < n; ++j) {
    int p = next[L->column_position[j]]++;
    L->column_order[p] = j;
  }
  // The class numbers have been read by now, and column_position becomes the inverse of
  // column_order: position to column in one array, column to position in the other.
  for (int p = 0; p < n; ++p) L->column_position[L->column_order[p]] = p;

  // 3. Words of the parts.
  int64_t W = 0;
  int highest = 0;
  for (int k = 0; k < C; ++k) L->class_words[k] = 0;
  for (int k = 2; k <= C - 2; ++k) {
    if (count[k] == 0) continue;
    // Words of one run at the width of the class. The class needs two runs, lower and upper
    // offsets, hence the factor 2 in W: seven columns of class 10 take 3 words a run and add 6.
    L->class_words[k] = (count[k] - 1) / (32 / k) + 1;
    W += 2 * static_cast<int64_t>(L->class_words[k]);
    highest = k;
  }
  L->integer_words = static_cast<int32_t>(W);
  L->column_status_words = (n + 15) / 16;
  L->bitmap_words = (count[1] + 31) / 32;
  // Row statuses take one bit each when the two column counts agree and two bits otherwise. The
  // width enters the size of the rows part, so a node has to be unpacked under the mode it was
  // packed with.
  L->mode = d->ncols_ext == d->ncols ? 1 : 2;

  // 4. Base and range of the small-range integer columns.
  int m = L->class_start[kGeneral] - L->class_start[2];
  if (m != L->small_count || L->base == nullptr) {
    if (!grow_to(env, &L->base, m) || !grow_to(env, &L->range, m) || !grow_to(env, &L->lower_scratch, m) ||
        !grow_to(env, &L->upper_scratch, m))
      return VRNERR_NO_MEMORY;
    L->small_count = m;
  }
  for (int i = 0; i < m; ++i) {
    int j = L->column_order[L->class_start[2] + i];
    // The same truncating casts as in the choice of the class, so that the range stored here is
    // the r tested there and its offsets fit the class's field.
    int32_t lo = static_cast<int32_t>(unscaled(d->lb, j));
    int32_t up = static_cast<int32_t>(unscaled(d->ub, j));
    L->base[i] = lo;
    L->range[i] = up - lo;
  }

  // 5. The general work list, the index and value widths.
  int64_t gs = 2 * static_cast<int64_t>(count[kGeneral]) + 3 * static_cast<int64_t>(count[1]);
  mem_free(env->allocator, &L->general_scratch);
  if (gs > 0 && (L->general_scratch = mem_alloc_n<int32_t>(env, gs)) == nullptr) return VRNERR_NO_MEMORY;
  // Ends as the smallest width with 2^H >= n, so that the last index n - 1 fits: 1000 and 1024
  // columns both give 10 bits, 1025 gives 11.
  int H = 1;
  while (H < 31 && (int64_t{1} << H) < n) ++H;
  L->index_bits = H;
  L->index_range = H >= 31 ? INT32_MAX : (1 << H);
  // One width serves the values of all general entries. A column of the last class forces whole
  // int32 values. Without one, small integers are stored as offsets from their base and the widest
  // class present is enough; binaries alone need a single bit.
  if (count[kGeneral] > 0) L->value_bits = 32;
  else if (W > 0) L->value_bits = static_cast<uint32_t>(highest);
  else L->value_bits = 1;
  L->value_range = L->value_bits == 32 ? 2100000000 : (1 << L->value_bits);
  clk_charge(env_counter(env), 8 * static_cast<uint64_t>(n) + 64 + 6 * static_cast<uint64_t>(m));
  return 0;
}

// --- bit runs ------------------------------------------------------------------

int mip_pack_words_for(int64_t count, int width) { return static_cast<int>(words_for(count, width)); }

// Replaces the node's words by a zeroed block; the packer depends on the zeros because it sets
// bitmap bits with OR. The size rule for general entries must agree with parts_of. A total of zero
// leaves the node without a block, which is a valid packed form. After a failure the old words are
// gone and packed_words is 0.
int mip_alloc_packed_words(Environment *env, MipNode *node, const NodePackLayout *L, int64_t fixed_words,
                           int64_t general_count) {
  int64_t total = fixed_words;
  if (general_count > 0)
    total += (general_count + 15) / 16 + words_for(general_count, static_cast<int>(L->value_bits)) +
             words_for(general_count, L->index_bits);
  mem_free(env->allocator, &node->packed_bounds);
  node->packed_words = 0;
  if (total == 0) return 0;
  if (total > INT32_MAX) return ISTAT_SEARCH_NO_MEMORY;
  node->packed_bounds = static_cast<uint32_t *>(mem_calloc(env->allocator, static_cast<size_t>(total), 4));
  if (node->packed_bounds == nullptr) return ISTAT_SEARCH_NO_MEMORY;
  node->packed_words = static_cast<int32_t>(total);
  return 0;
}

// With an index the values are gathered through it, which is how column statuses come out in
// position order. Whole words are written, with zeros in the slots past count. Width 2 and values
// 1, 2, 0 give 0x60000000. Bits outside the mask are dropped without notice, so the caller must
// pass values that fit.
void mip_pack_bits(int64_t count, const int32_t *source, const int32_t *index, uint32_t *out, int width,
                   uint32_t mask, WorkCounter *counter) {
  if (count <= 0) return;
  int per = 32 / width;
  int64_t words = words_for(count, width);
  for (int64_t w = 0; w < words; ++w) {
    uint32_t word = 0;
    for (int s = 0; s < per; ++s) {
      int64_t i = w * per + s;
      uint32_t v = 0;
      if (i < count) v = static_cast<uint32_t>(index ? source[index[i]] : source[i]) & mask;
      word |= v << (width * (per - 1 - s));
    }
    out[w] = word;
  }
  clk_charge(counter ? counter : clk_get_discard_counter(),
             static_cast<uint64_t>(words + words * per + (index ? count : 0)));
}

// The reverse of mip_pack_bits: the index array that gathered the values scatters them back to
// their places. Fields come back as non-negative numbers, which suits offsets and statuses; full
// 32-bit values are copied by the callers and do not pass through here.
void mip_unpack_bits(int64_t count, int32_t *destination, const int32_t *index, const uint32_t *in, int width,
                     uint32_t mask, WorkCounter *counter) {
  if (count <= 0) return;
  int per = 32 / width;
  int64_t words = words_for(count, width);
  for (int64_t i = 0; i < count; ++i) {
    int32_t v = static_cast<int32_t>(get_field(in, i, width) & mask);
    if (index) destination[index[i]] = v;
    else destination[i] = v;
  }
  clk_charge(counter ? counter : clk_get_discard_counter(),
             static_cast<uint64_t>(words + words * per + (index ? count : 0)));
}

// Writes three runs in the order senses, columns, values, and returns the words used. The scratch
// array needs room for count integers and is used twice, first for the sense codes, then for the
// values. The entries must have passed packable, since the casts and masks here do not check them.
int64_t mip_pack_general_entries(const MipNode *, const NodePackLayout *L, uint32_t *out, const int32_t *columns,
                                 const char *senses, const double *values, int count, int32_t *scratch,
                                 WorkCounter *counter) {
  if (count <= 0) return 0;
  int V = static_cast<int>(L->value_bits), H = L->index_bits;
  for (int g = 0; g < count; ++g) scratch[g] = sense_code(senses[g]);
  uint32_t *p = out;
  mip_pack_bits(count, scratch, nullptr, p, 2, 3u, counter);
  p += (count + 15) / 16;
  mip_pack_bits(count, columns, nullptr, p, H, mask_of(H), counter);
  p += words_for(count, H);
  for (int g = 0; g < count; ++g) {
    int64_t v = static_cast<int64_t>(values[g]);
    int pos = L->column_position[columns[g]];
    // Small integers are stored relative to their base when fields are narrow: value 8 on a column
    // with base 3 is written as 5. Binaries go as 0 or 1. With 32-bit fields the value is written
    // as it is; the reader applies the same test, so the two must stay alike.
    if (V < 32 && is_small_position(L, pos)) v -= L->base[pos - L->class_start[2]];
    scratch[g] = static_cast<int32_t>(v);
  }
  if (V < 32) {
    mip_pack_bits(count, scratch, nullptr, p, V, mask_of(V), counter);
    p += words_for(count, V);
  } else {
    std::memcpy(p, scratch, 4 * static_cast<size_t>(count));
    p += count;
  }
  return p - out;
}

// Appends behind target->count. In mip_unpack_node the three arrays are the target's own, and that
// caller has already reserved the room; nothing here checks the capacity.
void mip_unpack_general_entries(const MipNode *node, const NodePackLayout *L, const uint32_t *in, int32_t *columns,
                                char *senses, double *values, BoundChangeList *target, int32_t *scratch,
                                WorkCounter *counter) {
  int G = node->pack_count;
  if (G <= 0) return;
  int V = static_cast<int>(L->value_bits), H = L->index_bits;
  int at = target->count;
  const uint32_t *p = in;
  mip_unpack_bits(G, scratch, nullptr, p, 2, 3u, counter);
  for (int g = 0; g < G; ++g) senses[at + g] = kSenseCodes[scratch[g] & 3];
  p += (G + 15) / 16;
  mip_unpack_bits(G, columns + at, nullptr, p, H, mask_of(H), counter);
  p += words_for(G, H);
  if (V < 32) mip_unpack_bits(G, scratch, nullptr, p, V, mask_of(V), counter);
  else std::memcpy(scratch, p, 4 * static_cast<size_t>(G));
  for (int g = 0; g < G; ++g) {
    int64_t v = scratch[g];
    int pos = L->column_position[columns[at + g]];
    if (V < 32 && is_small_position(L, pos)) v += L->base[pos - L->class_start[2]];
    values[at + g] = static_cast<double>(v);
  }
  target->count += G;
}

void mip_unpack_continuous_changes(MipNode *node, int32_t *columns, char *senses, double *values,
                                   BoundChangeList *target, WorkCounter *counter) {
  BoundChangeList *q = node->node_data ? node->node_data->changes2 : nullptr;
  int n = mip_bdchg_count(q);
  if (n == 0) return;
  int at = target->count;
  std::memcpy(columns + at, q->column, 4 * static_cast<size_t>(n));
  std::memcpy(senses + at, q->sense, static_cast<size_t>(n));
  std::memcpy(values + at, q->value, 8 * static_cast<size_t>(n));
  target->count += n;
  // The entries are moved rather than copied: emptying the source keeps a later unpacking of this
  // node from adding them a second time.
  q->count = 0;
  // An entry is 4 + 1 + 8 = 13 bytes, charged in units of 4 bytes.
  clk_charge(counter ? counter : clk_get_discard_counter(), static_cast<uint64_t>(13 * n / 4));
}

int mip_apply_branching_change(Environment *env, BoundChangeList *target, const MipNode *node, const char *ctype) {
  // Clearing bit 0x20 maps a lower-case letter to upper case, so 'u' and 'U' both mean the up
  // branch. Kinds that are neither up nor down add no bound.
  char dir = static_cast<char>(node->kind & ~0x20);
  if (dir != 'U' && dir != 'D') return 0;
  int j = node->branch_column;
  double x = node->branch_value;
  char t = ctype[j];
  int lo = -1, up = -1;
  mip_bdchg_find(target, j, &lo, &up, env_counter(env));
  int at = dir == 'U' ? lo : up;
  double v;
  if (dir == 'U') {
    // The 1e-10 absorbs rounding error in an almost integral value. For x = 2.4 the up branch gets
    // lower bound 3 and the down branch upper bound 2; x = 2.99999999999 counts as 3 and gives 4
    // and 3. A continuous column takes x itself on both sides.
    v = t == 'B' ? 1.0 : t == 'C' ? x : std::floor(x + 1e-10) + 1.0;
    if (at >= 0) v = t == 'B' ? 1.0 : std::max(target->value[at], v);
  } else {
    v = t == 'B' ? 0.0 : t == 'C' ? x : std::floor(x + 1e-10);
    if (at >= 0) v = t == 'B' ? 0.0 : std::min(target->value[at], v);
  }
  // A bound already listed for this side is overwritten by the tighter of the two, so no second
  // entry is added: an existing lower bound 5 against a branching bound 3 stays 5.
  if (at >= 0) {
    target->value[at] = v;
    return 0;
  }
  if (target->count >= target->capacity &&
      mip_bdchg_reserve(env, target, static_cast<int>(std::min<int64_t>(int64_t{target->capacity} + 20, INT32_MAX))) != 0)
    return ISTAT_SEARCH_NO_MEMORY;
  int i = target->count++;
  target->column[i] = j;
  target->sense[i] = dir == 'U' ? 'L' : 'U';
  target->value[i] = v;
  return 0;
}

// --- the packer ---------------------------------------------------------------

int mip_pack_node(Environment *env, vrnlp *lp, MipSearchRecord *search, const char *ctype, MipNode *node,
                  int capture_all) {
  // Reorders search->changes in place: the first P entries go into the words, the Q entries behind
  // them into the node data. The basis travels along when the LP has one. The state changes to 'T'
  // as the last step, so a node whose packing failed keeps its former state.
  NodePackLayout *L = search->pack_layout;
  if (L == nullptr || !lp_is_valid(lp)) return VRNERR_NULL_POINTER;
  WorkCounter *counter = env_counter(env);
  BoundChangeList *list = search->changes;
  int E = mip_bdchg_count(list);

  // 1. No packed words yet; a node data record.
  mem_free(env->allocator, &node->packed_bounds);
  node->packed_words = 0;
  int st = 0;
  bool made_data = false;
  if (node->node_data == nullptr) {
    if ((st = mip_nodedata_create(env, &node->node_data)) != 0) return st;
    made_data = true;
  }
  MipNodeData *nd = node->node_data;
  // Common way out after a failure. The words are dropped, and a data record made by this call is
  // freed if nothing was put in it; a record the node already had stays.
  auto fail = [&](int status) {
    mem_free(env->allocator, &node->packed_bounds);
    node->packed_words = 0;
    if (made_data && mip_nodedata_is_empty(nd)) mip_nodedata_free(env, &node->node_data);
    return status;
  };

  // 2. The pricing norms of the LP.
  if ((st = mip_capture_warmstart(env, lp, capture_all, &nd->warm_start)) != 0) return fail(st);

  // 3. Rows at packing; work room.
  int K = lp->data->nrows;
  if (!grow_scratch_words(env, L, 2 * static_cast<int64_t>(E))) return fail(VRNERR_NO_MEMORY);

  // 4. Changes that do not travel in the packed words go behind the others
  // (a stable partition: entries keep their order within each part).  The
  // second part is applied after the first, so once an entry of a column goes
  // there every later entry of that column follows it: a fix ('B') and the
  // bounds after it keep their order.
  int P = 0;
  if (E > 0) {
    int q = 0;
    for (int i = 0; i < E; ++i) q += !packable(L, ctype, list->column[i], list->sense[i], list->value[i]);
    clk_charge(counter, 2 * static_cast<uint64_t>(E));
    if (q == 0) {
      P = E;
    } else {
      // The same list later gathers the general entries, so its contents must be back in the
      // search's list before that part begins.
      BoundChangeList *tmp = L->changes;
      if (tmp->capacity < E && mip_bdchg_reserve(env, tmp, E + 20) != 0) return fail(VRNERR_NO_MEMORY);
      // One mark per column: the search's column work array, else a block of
      // this call.  Only the marks of listed columns are set and read.
      const int n = L->column_count;
      TempArrayPool *pool = search->temp_arrays;
      bool pooled = pool != nullptr && pool->columns >= n && pool->columns > 2;
      int32_t *marks = pooled ? mip_tmp_get_col_ints(env, pool, pool->columns) : mem_alloc_n<int32_t>(env, n);
      if (marks == nullptr) return fail(VRNERR_NO_MEMORY);
      for (int i = 0; i < E; ++i) {
        int j = list->column[i];
        if (j >= 0 && j < n) marks[j] = 0;
      }
      q = 0;
      // Traced on four entries with integer columns: (2, L, 1), (5, U, 2.5), (2, U, 4), (5, U, 2).
      // The fractional bound marks column 5, so its later bound 2 follows although it could be
      // packed. The result is (2, L, 1), (2, U, 4), (5, U, 2.5), (5, U, 2) with P = 2.
      for (int i = 0; i < E; ++i) {
        int j = list->column[i];
        bool in_range = j >= 0 && j < n;
        bool second = (in_range && marks[j] != 0) ||
                      !packable(L, ctype, j, list->sense[i], list->value[i]);
        if (!second) {
          // Writing into the list being read works because P does not run ahead of i, so no unread
          // entry is overwritten.
          list->column[P] = j;
          list->sense[P] = list->sense[i];
          list->value[P] = list->value[i];
          ++P;
        } else {
          if (in_range) marks[j] = 1;
          tmp->column[q] = j;
          tmp->sense[q] = list->sense[i];
          tmp->value[q] = list->value[i];
          ++q;
        }
      }
      if (pooled) mip_tmp_put_col_ints(pool, &marks, pool->columns);
      else mem_free(env->allocator, &marks);
      std::memcpy(list->column + P, tmp->column, 4 * static_cast<size_t>(q));
      std::memcpy(list->sense + P, tmp->sense, static_cast<size_t>(q));
      std::memcpy(list->value + P, tmp->value, 8 * static_cast<size_t>(q));
      clk_charge(counter, 3 * static_cast<uint64_t>(E) + 12 * static_cast<uint64_t>(q));
    }
  }
  int Q = E - P;
  const int V = static_cast<int>(L->value_bits), H = L->index_bits;
  int mb = 0, mi = 0, G = 0;

  if (!lp_has_basis(lp)) {
    // 5. No basis: the P entries as general entries.
    if ((st = mip_alloc_packed_words(env, node, L, 0, P)) != 0) return fail(st);
    // Both modes stay 0, which marks the missing basis for the unpacker. With P = 0 there is no
    // block, and the packing call returns before it touches the null pointer.
    G = P;
    mip_pack_general_entries(node, L, node->packed_bounds, list->column, list->sense, list->value, G,
                             reinterpret_cast<int32_t *>(L->scratch_words), counter);
  } else {
    const int32_t *cstat = lp->start->cstat;
    const int32_t *rstat = lp->start->rstat;
    // 6.1 Entries by class.
    int64_t o = 0, ki = 0, gi = 0;
    for (int i = 0; i < P; ++i) {
      int k = class_of_position(L, L->column_position[list->column[i]]);
      if (k == 1) ++o;
      else if (k < kGeneral) ++ki;
      else ++gi;
    }
    clk_charge(counter, 2 * static_cast<uint64_t>(P));
    // 6.2 Fixed words.
    int64_t F = words_for(K, L->mode) + L->column_status_words;
    // The general list is gathered into the layout's work list.
    BoundChangeList *gen = L->changes;
    gen->count = 0;
    if (gen->capacity <= P && mip_bdchg_reserve(env, gen, P + 20) != 0) return fail(VRNERR_NO_MEMORY);
    auto gather = [&](int i) {
      int g = gen->count++;
      gen->column[g] = list->column[i];
      gen->sense[g] = list->sense[i];
      gen->value[g] = list->value[i];
    };
    // 6.3 Binary mode.
    if (words_for(o, V) + words_for(o, H) + words_for(o, 2) < L->bitmap_words) {
      mb = 2;
    } else {
      mb = 1;
      F += L->bitmap_words;
    }
    // 6.4 Integer mode.
    if (words_for(ki, V) + words_for(ki, H) + words_for(ki, 2) < L->integer_words) {
      mi = 2;
    } else {
      mi = 1;
      F += L->integer_words;
    }
    // The number of general entries is not known yet, but the offsets in front of them do not
    // depend on it.
    PackParts parts = parts_of(L, mb, mi, K, 0);
    // 6.3 continued: binaries through the bitmap (status 0 or 2) or the general list.
    int32_t *bitmap_marks = nullptr;
    int64_t bitmap_bits = 0;
    if (mb == 1) {
      int64_t start1 = L->class_start[1];
      bitmap_marks = L->general_scratch;   // 3 entries per binary column: mark, new status
      for (int64_t b = 0; b < L->class_size[1]; ++b) bitmap_marks[b] = -1;
      for (int i = 0; i < P; ++i) {
        int j = list->column[i];
        int pos = L->column_position[j];
        if (class_of_position(L, pos) != 1) continue;
        char s = list->sense[i];
        double v = list->value[i];
        bool fixes = (s == 'L' && v == 1.0) || (s == 'U' && v == 0.0) || s == 'B';
        int64_t b = pos - start1;
        // A bitmap bit says only that the column is fixed; the value is read from its stored
        // status, 2 for one and 0 for zero. A column with status 1 would lose that status, an
        // entry such as 'L' 0 fixes nothing, and a second entry has no bit left, so these go to
        // the general list.
        if (cstat[j] == 1 || !fixes || bitmap_marks[b] >= 0) {
          gather(i);
          continue;
        }
        bitmap_marks[b] = v == 1.0 ? 2 : 0;
        ++bitmap_bits;
      }
      clk_charge(counter, 3 * static_cast<uint64_t>(P));
    }
    // 6.7 Integer runs (emulating the application of the entries in order).
    if (mi == 1) {
      int m = L->small_count;
      if (L->integer_words > 0) {
        for (int i = 0; i < m; ++i) {
          // Offsets start at the column's full range, so a column without an entry ends with 0 and
          // its range and yields no bound change when unpacked.
          L->lower_scratch[i] = 0;
          L->upper_scratch[i] = L->range[i];
        }
      }
      for (int i = 0; i < P; ++i) {
        int pos = L->column_position[list->column[i]];
        int k = class_of_position(L, pos);
        if (k < 2) continue;
        if (k == kGeneral || L->integer_words == 0) {
          gather(i);
          continue;
        }
        int s = pos - L->class_start[2];
        // Only the resulting bounds are stored, not the single entries. With base 3 and range 7,
        // 'L' 5 sets the lower offset to 2, 'U' 9 sets the upper to 6, and a later 'B' 8 sets both
        // to 5.
        int32_t off = static_cast<int32_t>(list->value[i]) - L->base[s];
        switch (list->sense[i]) {
          case 'L': L->lower_scratch[s] = std::max(L->lower_scratch[s], off); break;
          case 'U': L->upper_scratch[s] = std::min(L->upper_scratch[s], off); break;
          default: L->lower_scratch[s] = L->upper_scratch[s] = off; break;
        }
      }
      clk_charge(counter, 3 * static_cast<uint64_t>(P) + 3 * static_cast<uint64_t>(m) + 16);
    }
    // 6.8 The general list.
    if (mb == 2 && mi == 2) {
      gen->count = 0;
      for (int i = 0; i < P; ++i) gather(i);
    } else {
      // Takes what the passes above left out. The entries of one column share a class and are
      // gathered in a single pass, so those that reach the general list keep their order among
      // themselves.
      for (int i = 0; i < P; ++i) {
        int k = class_of_position(L, L->column_position[list->column[i]]);
        if ((mb == 2 && k == 1) || (mi == 2 && k >= 2)) gather(i);
      }
      clk_charge(counter, 3 * static_cast<uint64_t>(P));
    }
    G = gen->count;
    // 6.5 The words.
    if ((st = mip_alloc_packed_words(env, node, L, F, G)) != 0) return fail(st);
    uint32_t *w = node->packed_bounds;
    // 6.6 Column statuses in position order, fixed binaries set; bitmap; rows.
    mip_pack_bits(L->column_count, cstat, L->column_order, w + parts.column_status, 2, 3u, counter);
    if (mb == 1) {
      int64_t start1 = L->class_start[1];
      for (int64_t b = 0; b < L->class_size[1]; ++b) {
        if (bitmap_marks[b] < 0) continue;
        // The new status goes into the packed words alone; the LP's own status array is not
        // changed by packing.
        set_field(w + parts.column_status, start1 + b, 2, static_cast<uint32_t>(bitmap_marks[b]));
        // Bitmap bits count from the low end of the word, unlike the fields: binary 33 is bit 1 of
        // word 1. The unpacker tests them the same way.
        w[parts.bitmap + b / 32] |= 1u << (b % 32);
      }
      clk_charge(counter, 2 * static_cast<uint64_t>(bitmap_bits) + L->bitmap_words / 2);
    }
    mip_pack_bits(K, rstat, nullptr, w + parts.rows, L->mode, L->mode == 1 ? 1u : 3u, counter);
    if (mi == 1 && L->integer_words > 0) {
      uint32_t *r = w + parts.runs;
      int first = 0;
      // A class contributes its lower run and then its upper run at its own width. The scratch
      // arrays follow the column positions, so advancing by the class size reaches the next class.
      for (int k = 2; k <= C - 2; ++k) {
        int size = L->class_size[k];
        if (size == 0) continue;
        int wk = L->class_words[k];
        mip_pack_bits(size, L->lower_scratch + first, nullptr, r, k, mask_of(k), counter);
        r += wk;
        mip_pack_bits(size, L->upper_scratch + first, nullptr, r, k, mask_of(k), counter);
        r += wk;
        first += size;
      }
    }
    // 6.8 continued: the general entries.
    mip_pack_general_entries(node, L, w + parts.general, gen->column, gen->sense, gen->value, G,
                             reinterpret_cast<int32_t *>(L->scratch_words), counter);
    clk_charge(counter, 7 * static_cast<uint64_t>(G));
  }
  // 6.9 Counts and modes.
  node->pack_count = G;
  node->pack_value = K;
  node->pack_mode_low = static_cast<char>(mb);
  node->pack_mode_high = static_cast<char>(mi);

  // 7. The node data lists.
  if (mip_nodecuts_count(search->local_cuts) > 0) {
    if (nd->local_cuts == nullptr &&
        (st = mip_nodecuts_create(env, mip_nodecuts_count(search->local_cuts), nullptr, &nd->local_cuts)) != 0)
      return fail(st);
    if ((st = mip_nodecuts_copy(env, nd->local_cuts, search->local_cuts)) != 0) return fail(st);
  } else {
    mip_nodecuts_free(env, &nd->local_cuts);
  }
  if ((st = keep_changes(env, &nd->changes, search->changes_b)) != 0) return fail(st);
  if (mip_implist_count(search->implications) > 0) {
    if (nd->implications == nullptr && (st = mip_implist_create(env, &nd->implications)) != 0) return fail(st);
    if ((st = mip_implist_copy(env, nd->implications, search->implications)) != 0) return fail(st);
  } else {
    mip_implist_free(env, &nd->implications);
  }
  if (Q > 0) {
    if (nd->changes2 == nullptr && (nd->changes2 = mip_bdchg_create(env, &st)) == nullptr) return fail(st);
    if (nd->changes2->capacity <= Q && mip_bdchg_reserve(env, nd->changes2, Q) != 0) return fail(VRNERR_NO_MEMORY);
    std::memcpy(nd->changes2->column, list->column + P, 4 * static_cast<size_t>(Q));
    std::memcpy(nd->changes2->sense, list->sense + P, static_cast<size_t>(Q));
    std::memcpy(nd->changes2->value, list->value + P, 8 * static_cast<size_t>(Q));
    nd->changes2->count = Q;
    clk_charge(counter, static_cast<uint64_t>(13 * Q / 4));
  } else {
    mip_bdchg_free(env, &nd->changes2);
  }
  // The cuts of the pool rows, in a search whose tree deletes slack cut rows.
  if ((st = mip_keep_node_row_cuts(env, lp, search, nd)) != 0) return fail(st);
  // An empty record is dropped even if the node had it before this call; the unpacker accepts a
  // node without one.
  if (mip_nodedata_is_empty(nd)) mip_nodedata_free(env, &node->node_data);

  // 8. Packed.
  node->state = 'T';
  return 0;
}

// --- the unpacker -------------------------------------------------------------

int mip_unpack_node(Environment *env, vrnlp *lp, MipSearchRecord *search, const char *ctype, MipNode *node,
                    int basis_only) {
  // Restores the basis into the LP and appends the bound changes to search->changes, behind the
  // entries already there. With basis_only it stops after the basis and leaves the node's words,
  // counts and state alone. A node whose state is not 'T' has no packed form to read, so its
  // leftovers are released and 0 is returned.
  NodePackLayout *L = search->pack_layout;
  if (L == nullptr || !lp_is_valid(lp)) return VRNERR_NULL_POINTER;
  WorkCounter *counter = env_counter(env);
  auto release = [&]() {
    if (basis_only) return;
    mem_free(env->allocator, &node->packed_bounds);
    node->packed_words = 0;
    node->pack_count = 0;
    node->pack_mode_low = 0;
    node->pack_mode_high = 0;
    node->state = 'F';
  };
  if (node->state != 'T') {
    release();
    return 0;
  }
  // 1. Nothing to restore.
  if (basis_only && node->packed_words == 0) return 0;

  // The packed words must agree with the layout and the node's counts.
  int mb = node->pack_mode_low, mi = node->pack_mode_high;
  int64_t K = node->pack_value, G = node->pack_count;
  int n = L->column_count;
  bool with_basis = mb + mi > 0;
  // With a basis both modes must be 1 or 2, without one both 0; a mix such as 0 and 1 is refused.
  // The column count must match because positions and the index width derive from it.
  if (lp->data->ncols != n || K < 0 || G < 0 || (with_basis && (mb < 1 || mb > 2 || mi < 1 || mi > 2)) ||
      (!with_basis && (mb != 0 || mi != 0)))
    return MIP_STATUS_BAD_PACK;
  PackParts parts = parts_of(L, mb, mi, K, G);
  // The exact match of sizes is what keeps the reads below, all placed by these offsets, inside
  // the block.
  if (node->packed_words != parts.total || (parts.total > 0 && node->packed_bounds == nullptr))
    return MIP_STATUS_BAD_PACK;
  char dir = static_cast<char>(node->kind & ~0x20);
  bool branch = dir == 'U' || dir == 'D';
  if (branch && (node->branch_column < 0 || node->branch_column >= n)) return MIP_STATUS_BAD_PACK;
  const uint32_t *w = node->packed_bounds;
  // Sense codes and columns of the general entries.
  const uint32_t *gw = w + parts.general;
  // An index field can hold numbers past the last column: 1000 columns use 10 bits, which reach
  // 1023. Such an index must be refused before it is used to look up column_position.
  for (int64_t g = 0; g < G; ++g) {
    if (get_field(gw, g, 2) > 2) return MIP_STATUS_BAD_PACK;
    if (get_field(gw + (G + 15) / 16, g, L->index_bits) >= static_cast<uint32_t>(n)) return MIP_STATUS_BAD_PACK;
  }
  int Qc = node->node_data ? mip_bdchg_count(node->node_data->changes2) : 0;
  // The second list joins the current-node list as it is: its entries must
  // name columns of the problem with a sense the appliers know.
  if (Qc > 0) {
    const BoundChangeList *q = node->node_data->changes2;
    for (int i = 0; i < Qc; ++i) {
      char s = q->sense[i];
      if (q->column[i] < 0 || q->column[i] >= n || (s != 'L' && s != 'U' && s != 'B')) return MIP_STATUS_BAD_PACK;
    }
    clk_charge(counter, static_cast<uint64_t>(Qc));
  }

  // 2. Work room (all allocations come before anything changes).
  if (!grow_scratch_words(env, L, G + Qc)) return VRNERR_NO_MEMORY;
  // Each set bit of the bitmap becomes one list entry, so the bits are counted for the reservation
  // below.
  int64_t bits = 0;
  if (mb == 1) {
    for (int b = 0; b < L->bitmap_words; ++b) bits += __builtin_popcount(w[parts.bitmap + b]);
    clk_charge(counter, static_cast<uint64_t>(bits));
  }
  BoundChangeList *list = search->changes;
  int st = 0;
  if (!basis_only) {
    if (list == nullptr && (search->changes = list = mip_bdchg_create(env, &st)) == nullptr) return st;
    // An upper bound on the final length: a small integer column can yield a lower and an upper
    // entry, a bitmap bit one, the branching one. The appends below do not check the capacity and
    // rely on this sum, and the branching step needs no growth either.
    int64_t need = int64_t{list->count} + G + Qc + bits + 2 * int64_t{L->small_count} + (branch ? 1 : 0);
    if (need > INT32_MAX) return ISTAT_SEARCH_NO_MEMORY;
    if (list->capacity < need && mip_bdchg_reserve(env, list, static_cast<int>(std::min<int64_t>(need + 20, INT32_MAX))) != 0)
      return ISTAT_SEARCH_NO_MEMORY;
  }

  if (with_basis) {
    // 3. The basis: statuses of the columns and of the K rows packed, later rows basic.
    int rows = lp->data->nrows;
    // The status array must take the K rows packed even when the LP has fewer rows now, because
    // the unpacking writes all K of them.
    int64_t row_room = std::max<int64_t>(lp->data->rowspace, K);
    if (!lp_has_basis(lp)) {
      if ((st = lp_alloc_start_record(env, lp)) != 0) return st;
      lp->start->cstat = mem_alloc_n<int32_t>(env, lp->data->colspace);
      lp->start->rstat = mem_alloc_n<int32_t>(env, row_room);
      if (lp->start->cstat == nullptr || lp->start->rstat == nullptr) {
        lp_free_start_record(env, lp);
        return VRNERR_NO_MEMORY;
      }
    } else if (rows < K) {
      if (!grow_to(env, &lp->start->rstat, row_room)) return VRNERR_NO_MEMORY;
    }
    StartRecord *s = lp->start;
    mip_unpack_bits(n, s->cstat, L->column_order, w + parts.column_status, 2, 3u, counter);
    mip_unpack_bits(K, s->rstat, nullptr, w + parts.rows, L->mode, L->mode == 1 ? 1u : 3u, counter);
    for (int r = static_cast<int>(K); r < rows; ++r) s->rstat[r] = 1;
    clk_charge(counter, static_cast<uint64_t>(std::max<int64_t>(rows - K, 0)));
    // Solution values and norms in the start record belong to the former basis, not to the
    // statuses just written. The node's warm start is restored after this step, so that it is not
    // thrown away with them.
    mem_free(env->allocator, &s->x);
    mem_free(env->allocator, &s->rowact);
    mem_free(env->allocator, &s->dj);
    mem_free(env->allocator, &s->pi);
    mem_free(env->allocator, &s->cnorm);
    mem_free(env->allocator, &s->rnorm);
    mem_free(env->allocator, &s->dnorm);
    mem_free(env->allocator, &s->dnorm_head);
    s->npnorm = 0;
    s->ndnorm = 0;
    lp_invalidate(env, lp, LPCHG_NODE_LP, counter);
    if (node->node_data && node->node_data->warm_start &&
        (st = mip_restore_warmstart(env, lp, &node->node_data->warm_start)) != 0)
      return st;
    if (basis_only) return 0;

    // 4. The bound changes: bitmap, integer runs, general, continuous, branching.
    if (mb == 1) {
      int64_t start1 = L->class_start[1];
      for (int64_t b = 0; b < L->class_size[1]; ++b) {
        if (!(w[parts.bitmap + b / 32] >> (b % 32) & 1u)) continue;
        int j = L->column_order[start1 + b];
        int i = list->count++;
        list->column[i] = j;
        // Depends on the column statuses having been unpacked already, since the fixed value is
        // read from them. The sense is rebuilt, not stored: a packed 'B' 1 comes back as 'L' 1,
        // which fixes a binary just the same.
        if (s->cstat[j] == 2) {
          list->sense[i] = 'L';
          list->value[i] = 1.0;
        } else {
          list->sense[i] = 'U';
          list->value[i] = 0.0;
        }
      }
      clk_charge(counter, 2 * static_cast<uint64_t>(bits));
    }
    if (mi == 1 && L->integer_words > 0) {
      const uint32_t *r = w + parts.runs;
      int first = 0;
      for (int k = 2; k <= C - 2; ++k) {
        int size = L->class_size[k];
        if (size == 0) continue;
        int wk = L->class_words[k];
        mip_unpack_bits(size, L->lower_scratch + first, nullptr, r, k, mask_of(k), counter);
        r += wk;
        mip_unpack_bits(size, L->upper_scratch + first, nullptr, r, k, mask_of(k), counter);
        r += wk;
        first += size;
      }
      for (int i = 0; i < L->small_count; ++i) {
        int j = L->column_order[L->class_start[2] + i];
        // Offsets equal to the column's own range give no entry. With base 3, range 7 and runs 2
        // and 7, the list gets 'L' 5 and no 'U'. The sums are formed in 64 bits so that adding
        // base and offset cannot overflow.
        if (L->lower_scratch[i] > 0) {
          int e = list->count++;
          list->column[e] = j;
          list->sense[e] = 'L';
          list->value[e] = static_cast<double>(int64_t{L->base[i]} + L->lower_scratch[i]);
        }
        if (L->upper_scratch[i] < L->range[i]) {
          int e = list->count++;
          list->column[e] = j;
          list->sense[e] = 'U';
          list->value[e] = static_cast<double>(int64_t{L->base[i]} + L->upper_scratch[i]);
        }
      }
      clk_charge(counter, 16 + 4 * static_cast<uint64_t>(L->small_count));
    }
  } else {
    // 5. Packed without a basis: the LP starts afresh.
    lp_invalidate(env, lp, LPCHG_NODE_LP, counter);
    lp_free_start_record(env, lp);
  }
  if (basis_only) return 0;
  mip_unpack_general_entries(node, L, w + parts.general, list->column, list->sense, list->value, list,
                             reinterpret_cast<int32_t *>(L->scratch_words), counter);
  mip_unpack_continuous_changes(node, list->column, list->sense, list->value, list, counter);
  // Has to come last, as it looks for the column's bound in the finished list and tightens it:
  // with 'U' 4 listed, a down branch at 2.4 turns it into 2. A failure returns before the release,
  // so the node keeps its words.
  if ((st = mip_apply_branching_change(env, list, node, ctype)) != 0) return st;
  // 6. Unpacked.
  release();
  return 0;
}
