// node_file: the node files of the search tree (see node_file.h).
//
// A file is one block of node records.  The writer lays each record out with
// one little-endian cursor; the reader reads every field back through a cursor
// that never passes the block's end and checks each one against the block and
// the model's sizes, so that a damaged block is refused (1802) before any of its
// nodes reaches the queue.  Files on disk live in a directory made for the
// store alone (mode 0700) and are created new with mode 0600, never through an
// existing name or link.
#include "mip/tree/node_file.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "api/api.h"
#include "mip/pools/cut_pool.h"
#include "io/io.h"
#include "mip/records/bound_changes.h"
#include "mip/pools/cut_index_list.h"
#include "mip/records/incumbent.h"
#include "mip/records/search_limits.h"
#include "mip/tree/node.h"
#include "mip/tree/node_data.h"
#include "mip/tree/node_lists.h"
#include "mip/records/object.h"
#include "mip/tree/node_queue.h"
#include "mip/records/run_record.h"
#include "mip/tree/node_store.h"
#include "mip/records/warm_start.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Moves open nodes of the tree out of the queue into compact blocks, kept in memory or on disk and
// optionally compressed, and brings them back later. A batch write picks the nodes with the
// largest queue keys, serialises them and adds one table entry; a read takes one entry out, checks
// its whole block and reinserts the nodes. The table is a binary min-heap on heap_key, and the
// store's counts, byte totals and best_file_key change with it. The table has to be set up by the
// init routine before anything is written.
constexpr int64_t kTableStart = 50;
constexpr int kPathLimit = 562;        // longest node-directory path
constexpr int kDirectoryLimit = 541;   // longest directory + "/" + prefix
constexpr const char *kPrefix = "vrn";
// Routines here also meet VRNERR_NO_MEMORY from the helpers. The write routine returns that one
// only while the queue is untouched, and this one once nodes have left it.
constexpr int kSearchNoMemory = 9012;
constexpr int kBadBlock = MIP_STATUS_BAD_PACK;

// One node file of the table.
struct NodeFileEntry {
  int64_t number;        // file number (name suffix)
  int64_t node_count;
  int64_t raw_bytes;     // size of the record block
  int64_t stored_bytes;  // size as kept
  double key[5];         // minima of the five rule keys; key[1] is the bound minimum
  double heap_key;       // key[rule] of the current node-selection rule
  unsigned char *block;  // the block kept in memory; null when it is on disk
};

NodeFileEntry *table(const NodeStore *s) { return static_cast<NodeFileEntry *>(s->file_table); }

// A selection rule outside 0 to 4 falls back to 1, the bound key, so the result can always index
// key[5].
int rule_of(const NodeStore *s) { return s->node_select >= 0 && s->node_select <= 4 ? s->node_select : 1; }

// --- the little-endian cursor -------------------------------------------------

void put_u64(unsigned char *p, uint64_t v) {
  // Shifting by value rather than copying memory makes the bytes the same on any host: 0x01020304
  // in put_u32 gives 04 03 02 01.
  for (int k = 0; k < 8; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}
void put_u32(unsigned char *p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}
void put_f64(unsigned char *p, double v) {
  uint64_t u;
  // The bit pattern is copied, so a double comes back exactly, including infinities and NaN; the
  // reader therefore has to test for NaN itself.
  std::memcpy(&u, &v, 8);
  put_u64(p, u);
}
uint64_t get_u64(const unsigned char *p) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}
uint32_t get_u32(const unsigned char *p) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}
double get_f64(const unsigned char *p) {
  const uint64_t u = get_u64(p);
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

// Record header offsets.
constexpr int kHeader = 124;
// The record length takes bytes 0 to 7. The seven doubles follow at 8, so they end at 8 + 7 * 8 =
// 64, where the packed word count starts; the flags at 120 take four bytes and close the header at
// 124.
constexpr int kDoubles = 8, kPackedWords = 64, kPackCount = 68, kBranchColumn = 72, kBranchPosition = 76,
              kDepth = 80, kInfeasibilityCount = 88, kPackValue = 92, kCreation = 96, kSeqnum = 104, kState = 112,
              kKind = 113, kModeLow = 114, kModeHigh = 115, kParentKey = 116, kFlags = 120;
// Bit 1 says a side record follows the packed words, bit 2 that there are packed words at all. The
// reader refuses any other bit.
constexpr uint32_t kFlagData = 1, kFlagPacked = 2;

// An allocated but empty side record counts as none. The size, the flag and the writer all ask
// here, so they cannot disagree about what the record holds.
bool has_data(const MipNode *n) { return n->node_data && !mip_nodedata_is_empty(n->node_data); }

double *doubles_of(MipNode *n, int k) {
  // The order of this array is the order in the file. Writer and reader both index it, so a change
  // here changes the format on both sides at once.
  double *d[7] = {&n->infeasibility_sum, &n->estimate,       &n->parent_objective, &n->bound,
                  &n->branch_value,      &n->branch_extra_distance, &n->branch_distance};
  return d[k];
}

// The five keys of a node (the selection keys without their tie-breaks).
void node_keys(Environment *env, MipObject *mip, MipNode *n, double reference, double *key) {
  // Smaller keys are better, so the negated sequence number puts the newest node first.
  key[0] = -static_cast<double>(n->seqnum);
  key[1] = n->bound;
  key[2] = n->parent_objective + n->estimate;
  // The small term keeps the division defined when the estimate is zero. With parent objective 12,
  // reference 10 and estimate 2 the key is (12 - 10 + 2) / 2 = 2.
  key[3] = (n->parent_objective - reference + n->estimate) / (n->estimate + 1e-10);
  if (rule_of(mip->node_store) == 4) {
    // The full selection key is computed only while rule 4 is in force; under the other rules the
    // two-valued key below stands in for it, and a later change to rule 4 orders the existing
    // files by that.
    key[4] = mip_node_selection_key(env, mip, n);
  } else {
    const double z = mip->incumbent_objective;
    const double r = mip->incumbent ? mip->incumbent->pool_relative_gap : 1e75;
    const double a = mip->incumbent ? mip->incumbent->pool_absolute_gap : 1e75;
    double h = std::min(a, std::fabs(z) * r);
    // Without a usable gap from the incumbent the window becomes a tenth of the objective's size
    // plus one.
    if (h >= 1e74) h = (std::fabs(z) + 1.0) * 0.1;
    // Nodes within the gap window of the incumbent get 0.5, the others 1.5. With z = 100, relative
    // gap 0.05 and a huge absolute gap, h is 5: a bound of 104 gives 0.5 and one of 106 gives 1.5.
    key[4] = n->bound <= z + h + (std::fabs(z) + 1.0) * 1e-10 ? 0.5 : 1.5;
  }
}

// --- the file table heap --------------------------------------------------------

void swap_entries(NodeFileEntry *t, int64_t a, int64_t b) { std::swap(t[a], t[b]); }

void sift_up(NodeStore *s, int64_t i, WorkCounter *counter) {
  NodeFileEntry *t = table(s);
  uint64_t work = 44;
  while (i > 0) {
    const int64_t p = (i - 1) / 2;
    // Equal keys stop the climb, so an entry never passes a parent it only ties with.
    if (!(t[i].heap_key < t[p].heap_key)) break;
    swap_entries(t, i, p);
    i = p;
    work += 23;
  }
  clk_charge(counter, work);
}

void sift_down(NodeStore *s, int64_t i, WorkCounter *counter) {
  NodeFileEntry *t = table(s);
  const int64_t n = s->file_count;
  uint64_t work = 44;
  for (;;) {
    const int64_t l = 2 * i + 1, r = l + 1;
    if (l >= n) break;
    int64_t c = l;
    // The smaller child has to move up, or it would end below its larger sibling; on a tie the
    // left one is taken.
    if (r < n && t[r].heap_key < t[l].heap_key) c = r;
    ++work;
    if (!(t[c].heap_key < t[i].heap_key)) break;
    swap_entries(t, i, c);
    i = c;
    work += 22;
  }
  clk_charge(counter, work);
}

// Removes entry i, keeping the heap; the entry is copied out first.
NodeFileEntry take_entry(NodeStore *s, int64_t i, WorkCounter *counter) {
  NodeFileEntry *t = table(s);
  NodeFileEntry e = t[i];
  const int64_t last = --s->file_count;
  // When the removed entry was the last one, nothing has to fill its place and the heap is already
  // in order.
  if (i != last) {
    t[i] = t[last];
    // The entry moved in from the end may be smaller than the parent of i or larger than its
    // children, as i need not be the root. At most one of the two calls moves it; the other finds
    // the order already right.
    sift_up(s, i, counter);
    sift_down(s, i, counter);
  }
  // 1e75 stands for "no file", so comparing against best_file_key needs no separate test for an
  // empty table.
  s->best_file_key = s->file_count > 0 ? t[0].heap_key : 1e75;
  return e;
}

// --- files ---------------------------------------------------------------------

bool file_name(const NodeStore *s, int64_t number, char *path, size_t size) {
  const int w = std::snprintf(path, size, "%s%s%s%lld", s->node_directory, "/", kPrefix,
                              static_cast<long long>(number));
  // snprintf returns the length it wanted to write, so a result of size or more means the name was
  // cut and must not be used.
  return w > 0 && static_cast<size_t>(w) < size;
}

// Releases what the entry holds, memory or file, but leaves the table and the store's totals
// alone; the caller adjusts those where the entry was counted.
void discard_entry(const NodeStore *s, Environment *env, NodeFileEntry *e) {
  if (e->block) {
    mem_free(env->allocator, &e->block);
  } else {
    char path[NODE_STORE_NODE_DIRECTORY_BYTES + 32];
    if (file_name(s, e->number, path, sizeof path)) io_remove_file(path);
  }
}

// Makes the store's node directory at its first file.
int make_directory(Environment *env, MipObject *mip) {
  NodeStore *s = mip->node_store;
  // An empty directory name means none has been made yet. Each failure below empties it again, so
  // a later write starts over instead of using a half-made directory.
  if (s->node_directory[0] != '\0') return 0;
  const int st = io_make_temp_dir(env, s->work_directory, kPrefix, kPathLimit + 1, s->node_directory);
  if (st != 0) {
    s->node_directory[0] = '\0';
    // A negative status: the line with the path is printed already.
    return st < 0 ? st : api_print_open_failure(env, 1422, s->work_directory);
  }
  // The prefix has 3 characters, so a directory of up to 537 passes (537 + 1 + 3 = 541). That
  // leaves 21 characters up to the path limit of 562 for the file number.
  if (std::strlen(s->node_directory) + 1 + std::strlen(kPrefix) > static_cast<size_t>(kDirectoryLimit)) {
    io_remove_temp_dir(s->node_directory);
    const int printed = api_print_open_failure(env, 1422, s->node_directory);
    s->node_directory[0] = '\0';
    return printed;
  }
  mip_nodefile_print_directory(env, s);
  return 0;
}

// Returns 1801 when the file cannot be named or created and 1803 when its content could not be
// written in full.
int write_file(const NodeStore *s, int64_t number, const unsigned char *block, int64_t bytes) {
  char path[NODE_STORE_NODE_DIRECTORY_BYTES + 32];
  if (!file_name(s, number, path, sizeof path)) return 1801;
  FILE *f = io_create_private_file(path);
  if (!f) return 1801;
  const bool written = std::fwrite(block, 1, static_cast<size_t>(bytes), f) == static_cast<size_t>(bytes);
  // Buffered bytes may reach the disk only at the close, so a full disk can show up here although
  // fwrite succeeded. The close also has to run when the write failed.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    // A partial file has no table entry, so nothing would remove it later.
    io_remove_file(path);
    return 1803;
  }
  return 0;
}

// Reading consumes the file: once it is open it is removed whether or not its content was good. On
// success the caller owns the returned buffer.
int read_file(Environment *env, const NodeStore *s, const NodeFileEntry &e, unsigned char **out) {
  *out = nullptr;
  char path[NODE_STORE_NODE_DIRECTORY_BYTES + 32];
  if (!file_name(s, e.number, path, sizeof path)) return 1801;
  FILE *f = io_open_private_file(path);
  if (!f) {
    // The name is ours, in the store's own directory: whatever took its place goes.
    io_remove_file(path);
    return 1801;
  }
  // At least one byte is requested, so an empty file is not mistaken for an allocation failure.
  auto *b = static_cast<unsigned char *>(mem_alloc(env->allocator, static_cast<size_t>(std::max<int64_t>(e.stored_bytes, 1))));
  int st = b ? 0 : VRNERR_NO_MEMORY;
  if (!st && std::fread(b, 1, static_cast<size_t>(e.stored_bytes), f) != static_cast<size_t>(e.stored_bytes))
    st = 1802;
  // A file longer than its entry says is not the file that was written.
  if (!st && std::fgetc(f) != EOF) st = 1802;
  std::fclose(f);
  io_remove_file(path);
  // mem_free nulls the pointer it is given, so a failure hands back null below.
  if (st) mem_free(env->allocator, &b);
  *out = b;
  return st;
}

// --- records -------------------------------------------------------------------

int64_t data_size(const MipNodeData *d) {
  // Must count the same parts the record writer packs, in whatever amount their size routines
  // allow for; the last 8 bytes are the user handle. The cut positions of the node's rows are not
  // stored and not counted.
  return static_cast<int64_t>(mip_warmstart_packed_size(d->warm_start) + mip_nodecuts_packed_size(d->local_cuts) +
                              mip_bdchg_packed_size(d->changes) + mip_bdchg_packed_size(d->changes2) +
                              mip_implist_packed_size(d->implications)) +
         8;
}

// Checks a bound-change list read back against the model's columns.
bool changes_fit(const BoundChangeList *l, int64_t columns) {
  // A null list passes. The sense must be one of the three letters and the value a number, though
  // infinite values are let through.
  for (int k = 0; l && k < l->count; ++k) {
    const char c = l->sense[k];
    if (l->column[k] < 0 || l->column[k] >= columns || (c != 'L' && c != 'U' && c != 'B') || std::isnan(l->value[k]))
      return false;
  }
  return true;
}

// A warm start's norms follow the node LP it was taken from, which may hold cut
// rows beyond the model's and range columns: its counts are bounded by the
// bytes they take (checked by the reader) and its column count by the model's
// columns and range columns.
bool warm_start_fits(const WarmStart *w, const NodeFileLimits &lim) {
  return !w || w->column_count <= lim.columns + lim.rows;
}

bool cuts_fit(const LocalCutList *l, int64_t cut_positions) {
  // The stored indices are positions in the shared cut set, so one at or past its end would point
  // at no cut.
  const int n = mip_nodecuts_count(l);
  for (int k = 0; k < n; ++k)
    if (l->cuts->index[k] < 0 || l->cuts->index[k] >= cut_positions) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

int64_t mip_nodefile_record_size(const MipNode *node) {
  // A node with 10 packed words and no side record takes 124 + 40 = 164 bytes. The writer stores
  // this same figure as the record's length.
  int64_t L = kHeader + 4 * static_cast<int64_t>(std::max(node->packed_words, 0));
  if (has_data(node)) L += data_size(node->node_data);
  return L;
}

// The caller provides room for the full record size at out, and gets back the address where the
// next record starts.
unsigned char *mip_nodefile_write_record(const MipNode *node, unsigned char *out, WorkCounter *counter) {
  const int64_t L = mip_nodefile_record_size(node);
  const int p = std::max(node->packed_words, 0);
  std::memset(out, 0, kHeader);
  // The length comes first so that the reader can bound the record before it looks at anything
  // else.
  put_u64(out, static_cast<uint64_t>(L));
  // The cast only serves doubles_of, which hands out writable pointers for the reader; nothing is
  // modified here.
  auto *n = const_cast<MipNode *>(node);
  for (int k = 0; k < 7; ++k) put_f64(out + kDoubles + 8 * k, *doubles_of(n, k));
  put_u32(out + kPackedWords, static_cast<uint32_t>(p));
  put_u32(out + kPackCount, static_cast<uint32_t>(node->pack_count));
  put_u32(out + kBranchColumn, static_cast<uint32_t>(node->branch_column));
  put_u32(out + kBranchPosition, static_cast<uint32_t>(node->branch_position));
  put_u64(out + kDepth, static_cast<uint64_t>(node->depth));
  put_u32(out + kInfeasibilityCount, static_cast<uint32_t>(node->infeasibility_count));
  put_u32(out + kPackValue, static_cast<uint32_t>(node->pack_value));
  put_u64(out + kCreation, static_cast<uint64_t>(node->creation_counter));
  put_u64(out + kSeqnum, static_cast<uint64_t>(node->seqnum));
  out[kState] = static_cast<unsigned char>(node->state);
  out[kKind] = static_cast<unsigned char>(node->kind);
  out[kModeLow] = static_cast<unsigned char>(node->pack_mode_low);
  out[kModeHigh] = static_cast<unsigned char>(node->pack_mode_high);
  // The parent's sequence number ties a node to its parent's propagated bounds
  // (the node-bound cache): kept where it fits the four bytes, else unknown.
  const int64_t parent = node->parent_key >= -1 && node->parent_key <= INT32_MAX ? node->parent_key : -1;
  put_u32(out + kParentKey, static_cast<uint32_t>(static_cast<int32_t>(parent)));
  const bool data = has_data(node);
  put_u32(out + kFlags, (data ? kFlagData : 0) | (node->packed_bounds && p > 0 ? kFlagPacked : 0));
  unsigned char *q = out + kHeader;
  for (int k = 0; k < p; ++k, q += 4) put_u32(q, node->packed_bounds[k]);
  if (data) {
    const MipNodeData *d = node->node_data;
    // The parts carry no tags, so their order is the format: the reader must unpack warm start,
    // local cuts, both change lists and implications in this same sequence.
    q = mip_pack_warmstart(d->warm_start, q, counter);
    q = mip_nodecuts_pack(d->local_cuts, q);
    q = mip_bdchg_pack(d->changes, q);
    q = mip_bdchg_pack(d->changes2, q);
    q = mip_implist_pack(d->implications, q);
    put_u64(q, d->user_handle);
    q += 8;
  }
  // Bytes up to L that the parts' bounds leave over are written as zeros.
  if (q < out + L) std::memset(q, 0, static_cast<size_t>(out + L - q));
  clk_charge(counter, 32 + static_cast<uint64_t>(p));
  // The declared end is returned rather than q, because the parts may take less than their
  // computed size while the reader steps by the stored length.
  return out + L;
}

int mip_nodefile_read_record(Environment *env, const NodeFileLimits &lim, PackCursor *cursor, MipNode **out) {
  *out = nullptr;
  const unsigned char *r = cursor->pos;
  const int64_t left = cursor->end - r;
  // The length, word count and flags sit at fixed offsets in the header, so a whole header must be
  // present before any of them is read.
  if (left < kHeader) return kBadBlock;
  const int64_t L = static_cast<int64_t>(get_u64(r));
  // Going through int32_t turns a count with its top bit set into a negative number, which the
  // test below refuses.
  const int64_t p = static_cast<int32_t>(get_u32(r + kPackedWords));
  const uint32_t flags = get_u32(r + kFlags);
  // The word count is compared by dividing the room left rather than multiplying the count. With L
  // = 164 the limit is 40 / 4 = 10 words. The packed flag must agree with a nonzero count.
  if (L < kHeader || L > left || p < 0 || p > (L - kHeader) / 4 || (flags & ~(kFlagData | kFlagPacked)) != 0 ||
      ((flags & kFlagPacked) != 0) != (p > 0))
    return kBadBlock;
  // Starting from zeros leaves what the record does not carry, such as kkt_quiet_key, at "none",
  // and keeps both owned pointers null for the cleanup.
  MipNode *n = brn_alloc_blank_node(env);
  if (!n) return kSearchNoMemory;
  for (int k = 0; k < 7; ++k) *doubles_of(n, k) = get_f64(r + kDoubles + 8 * k);
  n->packed_words = static_cast<int32_t>(p);
  n->pack_count = static_cast<int32_t>(get_u32(r + kPackCount));
  n->branch_column = static_cast<int32_t>(get_u32(r + kBranchColumn));
  n->branch_position = static_cast<int32_t>(get_u32(r + kBranchPosition));
  n->depth = static_cast<int64_t>(get_u64(r + kDepth));
  n->infeasibility_count = static_cast<int32_t>(get_u32(r + kInfeasibilityCount));
  n->pack_value = static_cast<int32_t>(get_u32(r + kPackValue));
  n->creation_counter = static_cast<int64_t>(get_u64(r + kCreation));
  n->seqnum = static_cast<int64_t>(get_u64(r + kSeqnum));
  n->state = static_cast<char>(r[kState]);
  n->kind = static_cast<char>(r[kKind]);
  n->pack_mode_low = static_cast<char>(r[kModeLow]);
  n->pack_mode_high = static_cast<char>(r[kModeHigh]);
  n->parent_key = static_cast<int32_t>(get_u32(r + kParentKey));
  // A NaN would make the key comparisons of the queue meaningless, so bound, estimate and parent
  // objective are tested. The entry count may reach twice the columns, rows and one more: with 100
  // columns and 50 rows, 302.
  bool ok = !std::isnan(n->bound) && !std::isnan(n->estimate) && !std::isnan(n->parent_objective) &&
            (n->state == 'T' || n->state == 'F') && n->pack_mode_low >= 0 && n->pack_mode_low <= 2 &&
            n->pack_mode_high >= 0 && n->pack_mode_high <= 2 && n->pack_count >= 0 &&
            n->pack_count <= 2 * (lim.columns + lim.rows + 1) && n->branch_column >= -1 && n->branch_column < lim.columns &&
            n->branch_position >= -1 && n->depth >= 0 && n->infeasibility_count >= 0 && n->pack_value >= 0 &&
            n->seqnum >= -1 && n->parent_key >= -1;
  int st = ok ? 0 : kBadBlock;
  // This cursor ends with the record, not the block, so a damaged list cannot read on into the
  // next node.
  PackCursor c{r + kHeader, r + L};
  if (!st && p > 0) {
    n->packed_bounds = mem_alloc_n<uint32_t>(env, p);
    if (!n->packed_bounds) st = kSearchNoMemory;
    for (int64_t k = 0; !st && k < p; ++k) n->packed_bounds[k] = get_u32(c.pos + 4 * k);
    c.pos += 4 * p;
  }
  if (!st && (flags & kFlagData)) {
    MipNodeData *d = nullptr;
    if (mip_nodedata_create(env, &d)) st = kSearchNoMemory;
    // Attached before it is filled, so that when a later part fails, freeing the node also frees
    // the parts already unpacked.
    n->node_data = d;
    if (!st) d->warm_start = mip_unpack_warmstart(env, &c, &st);
    if (!st) d->local_cuts = mip_nodecuts_unpack(env, &c, &st);
    if (!st) d->changes = mip_bdchg_unpack(env, &c, &st);
    if (!st) d->changes2 = mip_bdchg_unpack(env, &c, &st);
    if (!st) d->implications = mip_implist_unpack(env, &c, &st);
    if (!st && c.end - c.pos < 8) st = kBadBlock;
    if (!st) {
      d->user_handle = get_u64(c.pos);
      c.pos += 8;
    }
    // The unpack routines may report the general memory status; callers of the reader get the
    // search's own.
    if (st == VRNERR_NO_MEMORY) st = kSearchNoMemory;
    // The unpackers have only seen the bytes; whether the indices fit this model is checked here.
    // Changes may name range columns too, hence columns plus rows.
    if (!st && !(warm_start_fits(d->warm_start, lim) && cuts_fit(d->local_cuts, lim.cut_positions) &&
                 changes_fit(d->changes, lim.columns + lim.rows) && changes_fit(d->changes2, lim.columns + lim.rows)))
      st = kBadBlock;
    for (int k = 0; !st && k < mip_implist_count(d->implications); ++k)
      if (d->implications->implication[k] < 0) st = kBadBlock;
  }
  if (st) {
    brn_free_node(env, &n);
    return st;
  }
  // Moved only on success, and by the stored length, so padding behind the last part is skipped.
  cursor->pos = r + L;
  *out = n;
  return 0;
}

NodeFileLimits mip_nodefile_limits(const MipObject *mip) {
  NodeFileLimits lim;
  lim.columns = std::max(mip->slack_base, 0);
  lim.rows = std::max(mip->row_count, 0);
  CutSet *shared = mip->row_cuts ? cut_pool_shared_set(mip->row_cuts) : nullptr;
  // Without a shared cut set the limit is 0, so a record with any local cut is refused.
  lim.cut_positions = shared ? shared->count : 0;
  return lim;
}

int mip_nodefile_read_block(Environment *env, const NodeFileLimits &lim, const unsigned char *block, int64_t bytes,
                            int64_t count, MipNode ***nodes) {
  *nodes = nullptr;
  // Each record takes at least a header, so 1000 bytes can hold no more than 8 nodes. The test
  // keeps a wrong count from asking for a huge array.
  if (count < 0 || count > bytes / kHeader) return kBadBlock;
  // Zeroed, so that entries not reached before a failure are null, which brn_free_node ignores in
  // the cleanup below.
  auto **a = static_cast<MipNode **>(mem_calloc(env->allocator, static_cast<size_t>(std::max<int64_t>(count, 1)),
                                                sizeof(MipNode *)));
  if (!a) return kSearchNoMemory;
  PackCursor c{block, block + bytes};
  int st = 0;
  for (int64_t k = 0; k < count && !st; ++k) st = mip_nodefile_read_record(env, lim, &c, &a[k]);
  if (st) {
    for (int64_t k = 0; k < count; ++k) brn_free_node(env, &a[k]);
    mem_free(env->allocator, &a);
    return st;
  }
  *nodes = a;
  return 0;
}

// ---------------------------------------------------------------------------
// The store's node files

void mip_nodefile_print_directory(Environment *env, const NodeStore *store) {
  if (store->node_directory[0] != '\0' && env->mip_params->mipdisplay != 0)
    msg_printf(env, env->channel_ptr[2], "Began writing nodes to disk (directory %s created)\n",
               store->node_directory);
}

int mip_nodefile_init(Environment *env, NodeStore *store, int mode, const char *, double tree_memory_mb) {
  // Modes 1 and 3 compress and modes 2 and 3 go to disk, so mode 1 keeps compressed blocks in
  // memory. With 0 or less no batch is written.
  store->node_file_mode = mode;
  // Megabytes become bytes, 128 giving 134217728; a limit so large that it means none is kept
  // unscaled.
  store->tree_memory_limit = tree_memory_mb >= 9.999999999999999e68 ? tree_memory_mb : tree_memory_mb * 1048576.0;
  store->file_counter = 0;
  store->file_count = 0;
  store->nodes_in_files = 0;
  store->best_file_key = 1e75;
  store->file_table = mem_calloc(env->allocator, kTableStart, sizeof(NodeFileEntry));
  if (!store->file_table) return VRNERR_NO_MEMORY;
  store->file_capacity = kTableStart;
  return 0;
}

// Partitions rather than sorts: afterwards nothing before target ranks above anything from target
// on. Keys 5, 1, 9, 3 with target 2 leave 1 and 3 in front and 5 and 9 behind.
void mip_nodefile_select(NodeQueueHeapEntry *pairs, int64_t target, int64_t count, WorkCounter *counter) {
  if (count <= 1 || target < 0 || target >= count) return;
  // Ties by slot, so that the order never depends on the selection's path.
  auto less = [](const NodeQueueHeapEntry &a, const NodeQueueHeapEntry &b) {
    return a.key < b.key || (a.key == b.key && a.slot < b.slot);
  };
  std::nth_element(pairs, pairs + target, pairs + count, less);
  clk_charge(counter, 13 * static_cast<uint64_t>(count));
}

int mip_nodefile_write_nodes(Environment *env, MipObject *mip, NodeQueueHeapEntry *pairs, int64_t first,
                             int64_t count, double reference) {
  NodeStore *s = mip->node_store;
  NodeQueue *q = s->queue;
  WorkCounter *counter = env_counter(env);
  // Here count is the end of the range, not its length: the nodes written are pairs[first] up to
  // pairs[count - 1].
  if (first >= count) return 0;
  // 1. Sizes and key minima.
  NodeFileEntry e{};
  // Starts above the usual keys so that the first node sets each minimum.
  for (double &k : e.key) k = 1e75;
  int64_t raw = 0;
  for (int64_t i = first; i < count; ++i) {
    MipNode *n = nullptr;
    mip_queue_peek(q, pairs[i].slot, &n);
    raw += mip_nodefile_record_size(n);
    double key[5];
    node_keys(env, mip, n, reference, key);
    for (int k = 0; k < 5; ++k) e.key[k] = std::min(e.key[k], key[k]);
  }
  // 2. The block (whole 32-bit words, the last one zeroed) and the compressor's room.
  const int64_t words = (raw + 3) / 4;
  auto *block = mem_alloc_n<uint32_t>(env, words + 1);
  if (!block) return VRNERR_NO_MEMORY;
  // For 165 raw bytes there are 42 words, or 168 bytes. Clearing the last word gives the 3 padding
  // bytes a fixed value, since the compressor reads whole words.
  block[words > 0 ? words - 1 : 0] = 0;
  uint32_t *packed = nullptr;
  if (s->node_file_mode == 1 || s->node_file_mode == 3) {
    // Both buffers are obtained before the first node leaves the queue, so running out of memory
    // here costs no nodes.
    packed = mem_alloc_n<uint32_t>(env, words + 9);
    if (!packed) {
      mem_free(env->allocator, &block);
      return VRNERR_NO_MEMORY;
    }
  }
  // 3. The nodes leave the queue into the block.
  auto *at = reinterpret_cast<unsigned char *>(block);
  for (int64_t i = first; i < count; ++i) {
    MipNode *n = nullptr;
    mip_queue_remove(q, pairs[i].slot, &n);
    at = mip_nodefile_write_record(n, at, counter);
    // The size has to be taken before the node is freed, and it is the same measure the read adds
    // back.
    s->tree_memory -= static_cast<double>(brn_node_memory_size(n));
    // Without a sequence number brn_free_node does not run the delete-node callback: the node is
    // only moved to the file, not deleted from the tree. The record written above already holds
    // the real number.
    n->seqnum = -1;
    brn_free_node(env, &n);
  }
  e.node_count = count - first;
  e.raw_bytes = raw;
  e.stored_bytes = raw;
  // 4. The file's number.
  e.number = s->file_counter++;
  int st = 0;
  unsigned char *kept = reinterpret_cast<unsigned char *>(block);
  // 5. Compression; the compressed form is kept only when it is smaller.
  if (packed) {
    int64_t out_bytes = 0;
    {
      ClkUncountedScope uncounted(env);
      st = io_compress_words(env, 4 * words, block, &out_bytes, packed);
    }
    // The compressor's own work is left uncounted, and a charge that depends only on the raw size
    // takes its place.
    clk_charge(counter, 2 * static_cast<uint64_t>(raw));
    // Strictly smaller matters: the reader recognises a compressed block by stored_bytes differing
    // from raw_bytes.
    if (!st && out_bytes < raw) {
      void *shrunk = mem_realloc(env->allocator, packed, static_cast<size_t>(std::max<int64_t>(out_bytes, 1)));
      if (!shrunk) {
        st = kSearchNoMemory;
      } else {
        // The buffer now belongs to kept, so packed is cleared to keep the free below from
        // releasing it. In the other cases that free drops the compressor's buffer.
        packed = nullptr;
        mem_free(env->allocator, &block);
        kept = static_cast<unsigned char *>(shrunk);
        e.stored_bytes = out_bytes;
      }
    }
    st = st == VRNERR_NO_MEMORY ? kSearchNoMemory : st;
    mem_free(env->allocator, &packed);
  }
  // 6. To disk in modes 2 and 3.
  if (!st && (s->node_file_mode == 2 || s->node_file_mode == 3)) {
    st = make_directory(env, mip);
    if (!st) st = write_file(s, e.number, kept, e.stored_bytes);
    // Once written, or failed, the memory copy goes. The pointer becomes null, and a null block in
    // the entry is what marks it as being on disk.
    mem_free(env->allocator, &kept);
  }
  if (st) {
    mem_free(env->allocator, &kept);
    return st;
  }
  e.block = kept;
  // 7. Totals and the table.
  if (s->file_count + 1 >= s->file_capacity) {
    int64_t grown = s->file_capacity <= 4096 ? 2 * s->file_capacity : s->file_capacity + 4096;
    void *t = mem_realloc(env->allocator, s->file_table, static_cast<size_t>(grown) * sizeof(NodeFileEntry));
    if (!t) {
      grown = s->file_capacity + 20;
      t = mem_realloc(env->allocator, s->file_table, static_cast<size_t>(grown) * sizeof(NodeFileEntry));
    }
    if (!t) {
      // The entry is not in the table yet, so its block or file would otherwise be left with no
      // owner.
      discard_entry(s, env, &e);
      return kSearchNoMemory;
    }
    s->file_table = t;
    s->file_capacity = grown;
  }
  e.heap_key = e.key[rule_of(s)];
  s->nodes_in_files += e.node_count;
  s->stored_bytes += static_cast<double>(e.stored_bytes);
  s->raw_bytes += static_cast<double>(e.raw_bytes);
  // The table is looked up afresh because the growth above may have moved it.
  table(s)[s->file_count++] = e;
  sift_up(s, s->file_count - 1, counter);
  s->best_file_key = std::min(s->best_file_key, e.heap_key);
  clk_charge(counter, 5 + 13 * static_cast<uint64_t>(e.node_count) + 22);
  return 0;
}

int mip_nodefile_write_batch(Environment *env, MipObject *mip, double reference_value) {
  NodeStore *s = mip->node_store;
  // Having nothing to write to, or node files turned off, is not an error: the call returns 0 and
  // the queue stays as it is.
  if (!s || !s->queue || !s->file_table || s->node_file_mode <= 0) return 0;
  WorkCounter *counter = env_counter(env);
  NodeQueueHeapEntry *pairs = nullptr;
  const int64_t n = mip_queue_size(s->queue);
  if (n <= 0) return 0;
  if (mip_queue_heap_snapshot(env, s->queue, &pairs)) return VRNERR_NO_MEMORY;
  int64_t total = 0;
  for (int64_t i = 0; i < n; ++i) {
    MipNode *node = nullptr;
    mip_queue_peek(s->queue, pairs[i].slot, &node);
    total += mip_nodefile_record_size(node);
  }
  const int64_t avg = total / n;
  int64_t k = s->chunk_size / std::max<int64_t>(avg, 1);
  // At most a quarter of the queue goes at once. With 100 nodes of 1000 bytes on average and a
  // chunk of 10000 bytes k is 10; with a chunk of 1000000 it is 25.
  k = std::min(k, n / 4);
  // Small queues and large nodes can give 0, so at least one node is taken.
  if (k < 2) k = 1;
  mip_nodefile_select(pairs, n - k, n, counter);
  // The least promising k nodes stand at n - k .. n - 1; keep within one chunk.
  int64_t bytes = 0;
  for (int64_t i = n - k; i < n; ++i) {
    MipNode *node = nullptr;
    mip_queue_peek(s->queue, pairs[i].slot, &node);
    bytes += mip_nodefile_record_size(node);
  }
  int64_t start = n - k;
  // The count came from the average size, and the chosen nodes may be larger than that. Nodes are
  // left out from the front until the rest fits.
  while (bytes > s->chunk_size && start < n) {
    MipNode *node = nullptr;
    mip_queue_peek(s->queue, pairs[start].slot, &node);
    bytes -= mip_nodefile_record_size(node);
    ++start;
  }
  // A single node larger than a chunk would leave nothing, so the last one is written anyway and
  // each call moves at least one node.
  if (start >= n) start = n - 1;
  clk_charge(counter, static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(k) + 2 * static_cast<uint64_t>(start - (n - k)));
  const int st = mip_nodefile_write_nodes(env, mip, pairs, start, n, reference_value);
  mem_free(env->allocator, &pairs);
  return st;
}

int mip_nodefile_read_file(Environment *env, MipObject *mip, int best_bound) {
  NodeStore *s = mip->node_store;
  if (!s || s->file_count <= 0) return 0;
  WorkCounter *counter = env_counter(env);
  // 1. The entry.
  int64_t at = 0;
  // Under rule 1 the heap is ordered by bound already and its root is the answer. Under the other
  // rules the smallest bound can be anywhere, so the table is searched.
  if (best_bound && rule_of(s) != 1) {
    for (int64_t i = 1; i < s->file_count; ++i)
      if (table(s)[i].key[1] < table(s)[at].key[1]) at = i;
    clk_charge(counter, static_cast<uint64_t>(s->file_count));
  }
  // From here the entry is out of the table and its totals are taken off, whatever the read below
  // returns; the block belongs to this call.
  NodeFileEntry e = take_entry(s, at, counter);
  clk_charge(counter, 22);
  s->nodes_in_files -= e.node_count;
  s->stored_bytes -= static_cast<double>(e.stored_bytes);
  s->raw_bytes -= static_cast<double>(e.raw_bytes);
  // 2. The block.
  unsigned char *block = e.block;
  int st = 0;
  if (!block) st = read_file(env, s, e, &block);
  if (!st && e.stored_bytes != e.raw_bytes) {
    // Room for the whole words of the raw block plus the same 9 spare words the compressor was
    // given.
    auto *raw = mem_alloc_n<uint32_t>(env, (e.raw_bytes + 3) / 4 + 9);
    if (!raw) {
      st = kSearchNoMemory;
    } else {
      {
        ClkUncountedScope uncounted(env);
        st = io_decompress_words(e.stored_bytes, reinterpret_cast<const uint32_t *>(block), e.raw_bytes, raw);
      }
      mem_free(env->allocator, &block);
      block = reinterpret_cast<unsigned char *>(raw);
    }
  }
  // 3. The records, all checked before any node enters the queue.
  MipNode **nodes = nullptr;
  if (!st) st = mip_nodefile_read_block(env, mip_nodefile_limits(mip), block, e.raw_bytes, e.node_count, &nodes);
  mem_free(env->allocator, &block);
  if (st) return st == VRNERR_NO_MEMORY ? kSearchNoMemory : st;
  const bool callback = env->mip_params->callbacks.deletenode.called != nullptr;
  int64_t skipped = 0, restored = 0;
  for (int64_t k = 0; k < e.node_count; ++k) {
    MipNode *n = nodes[k];
    // After a failed insert the remaining nodes are freed without being counted as skipped. With a
    // delete-node callback the keep test is left out, so hopeless nodes enter the queue too and
    // the prune at the end deals with them.
    if (st || (!callback && !mip_node_keep_test(env, mip, n->bound))) {
      if (!st) ++skipped;
      brn_free_node(env, &nodes[k]);
      continue;
    }
    // Only positions came from the file, so the cuts are tied to the pool before the node can be
    // used.
    if (n->node_data) mip_nodecuts_attach(n->node_data->local_cuts, mip->row_cuts);
    const double size = static_cast<double>(brn_node_memory_size(n));
    // The key is computed anew because the incumbent or the rule may have changed since the node
    // was written.
    st = mip_queue_insert(env, s->queue, n, &s->tree_memory, mip_node_selection_key(env, mip, n));
    if (st) {
      brn_free_node(env, &nodes[k]);
      continue;
    }
    s->tree_memory += size;
    // The queue holds the node now; the entry is cleared so this array no longer refers to it.
    nodes[k] = nullptr;
    ++restored;
    clk_charge(counter, 32 + static_cast<uint64_t>(std::max(n->packed_words, 0)));
  }
  mem_free(env->allocator, &nodes);
  clk_charge(counter, static_cast<uint64_t>(e.node_count + restored));
  // 4. The skipped nodes count as pruned.
  if (skipped > 0) mip_nodes_removed(env, mip->run_record, skipped);
  if (!st && callback && mip->incumbent) mip_queue_prune(env, s, mip, mip_get_cutoff(env, mip->incumbent));
  return st == VRNERR_NO_MEMORY ? kSearchNoMemory : st;
}

int64_t mip_nodefile_drop_above(Environment *env, NodeStore *s, double cutoff) {
  if (!s || !s->file_table) return 0;
  NodeFileEntry *t = table(s);
  WorkCounter *counter = env_counter(env);
  int64_t dropped = 0, kept = 0;
  for (int64_t i = 0; i < s->file_count; ++i) {
    // key[1] is the smallest bound in the file, so reaching the cutoff means every node in it
    // does. A file with bounds 90 and 120 stays at cutoff 100. A cutoff of -1e75 or less drops all
    // files.
    if (cutoff <= -1e75 || t[i].key[1] >= cutoff) {
      dropped += t[i].node_count;
      s->nodes_in_files -= t[i].node_count;
      s->stored_bytes -= static_cast<double>(t[i].stored_bytes);
      s->raw_bytes -= static_cast<double>(t[i].raw_bytes);
      discard_entry(s, env, &t[i]);
      continue;
    }
    // Kept entries close up towards the front in their old order, overwriting only slots already
    // dropped or moved.
    if (kept != i) t[kept] = t[i];
    ++kept;
  }
  const int64_t before = s->file_count;
  s->file_count = kept;
  // A kept entry that moved down may now stand above a smaller parent.
  if (kept != before)
    for (int64_t i = 0; i < kept; ++i) sift_up(s, i, counter);
  s->best_file_key = kept > 0 ? t[0].heap_key : 1e75;
  return dropped;
}

void mip_nodefile_rekey(MipObject *mip, WorkCounter *counter) {
  NodeStore *s = mip ? mip->node_store : nullptr;
  if (!s || s->file_count <= 0) return;
  NodeFileEntry *t = table(s);
  const int r = rule_of(s);
  // The minima of all rules were stored when the file was written, so a new rule needs no file to
  // be read.
  for (int64_t i = 0; i < s->file_count; ++i) t[i].heap_key = t[i].key[r];
  // Starts at the last entry that has a child, so both subtrees are heaps when their parent is
  // sifted: with 10 entries it runs from 4 down to 0.
  for (int64_t i = s->file_count / 2 - 1; i >= 0; --i) sift_down(s, i, counter);
  s->best_file_key = t[0].heap_key;
}

double mip_nodefile_best_bound(const NodeStore *s, WorkCounter *counter) {
  if (!s || s->file_count <= 0) return 1e75;
  const NodeFileEntry *t = table(s);
  // Under rule 1 heap_key is the bound minimum, so the root already holds the smallest; other
  // rules need the scan over key[1].
  if (rule_of(s) == 1) return t[0].heap_key;
  double b = 1e75;
  for (int64_t i = 0; i < s->file_count; ++i) b = std::min(b, t[i].key[1]);
  clk_charge(counter, static_cast<uint64_t>(s->file_count));
  return b;
}
