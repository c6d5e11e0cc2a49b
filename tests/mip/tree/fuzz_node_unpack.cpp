// libFuzzer target of the node unpackers.  An input is
//   header (24 bytes) | list bytes (length from the header) | packed words
// The list bytes are read as a node file holds a node's lists (local cuts,
// implications, first and second bound-change list); each list that reads
// must write back to the bytes it was read from (the owner field of the cuts
// excepted, which is always written as 0), and a refused list must leave the
// cursor where it was.  The header and the packed words then make a packed
// node of a fixed small problem (the lists read being its node data), unpacked
// into the search record's list; the unpacker must either refuse it (1802,
// nothing changed) or give bound changes on columns of the problem with senses
// 'L', 'U', 'B'.  A crash, a sanitizer report, a leak
// or an abort is a finding.  Built with -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_nodeunpack -runs=1000000 corpus/
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mip/records/bound_changes.h"
#include "mip/pools/cut_index_list.h"
#include "problem/mip_data/holder.h"
#include "mip/tree/node.h"
#include "mip/tree/node_data.h"
#include "mip/tree/node_lists.h"
#include "mip/tree/pack.h"
#include "mip/records/search_record.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "runtime/env.h"
#include "runtime/intstatus.h"
#include "runtime/mem.h"
#include "virnolib.h"

namespace {

constexpr int kColumns = 12;
constexpr const char *kTypes = "BBBBIIICSNIC";

struct Fixture {
  VRNENVptr api_env = nullptr;
  VRNLPptr api_lp = nullptr;
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
  MipSearchRecord search{};
};

Fixture &fixture() {
  static Fixture *f = [] {
    auto *x = new Fixture;
    int st = 0;
    x->api_env = VRNopenVIRNO(&st);
    if (x->api_env == nullptr) std::abort();
    x->api_lp = VRNcreateprob(x->api_env, &st, "fuzz");
    // Binaries, integers of classes 2, 4 and 11, continuous, semi-continuous,
    // semi-integer and an unbounded integer, in three rows.
    const double lb[kColumns] = {0, 0, 0, 0, 0, -3, 0, -5, 0, 0, -1e30, 0};
    const double ub[kColumns] = {1, 1, 1, 1, 2, 9, 5000, 5, 10, 10, 1e30, 1e30};
    double obj[kColumns], val[kColumns];
    int beg[kColumns], cnt[kColumns], ind[kColumns];
    for (int j = 0; j < kColumns; ++j) {
      obj[j] = 1.0;
      val[j] = 1.0;
      beg[j] = j;
      cnt[j] = 1;
      ind[j] = j % 3;
    }
    const double rhs[3] = {10, 10, 10};
    const char sense[3] = {'L', 'L', 'L'};
    if (VRNcopylp(x->api_env, x->api_lp, kColumns, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr) != 0 ||
        VRNcopyctype(x->api_env, x->api_lp, kTypes) != 0)
      std::abort();
    x->env = reinterpret_cast<Environment *>(x->api_env);
    x->lp = reinterpret_cast<vrnlp *>(x->api_lp);
    if (x->lp->mip == nullptr && mip_reset_problem_mip_data(x->env, x->lp) != 0) std::abort();
    if (mip_create_node_pack_layout(x->env, x->lp) != 0 ||
        mip_build_node_pack_layout(x->env, x->lp, x->lp->mip->pack_layout) != 0)
      std::abort();
    x->search.pack_layout = x->lp->mip->pack_layout;
    x->search.changes = mip_bdchg_create(x->env, &st);
    if (x->search.changes == nullptr) std::abort();
    return x;
  }();
  return *f;
}

int32_t read_i32(const uint8_t *p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Reads the node-file lists; checks the cursor rules and the write-back.
void lists(Environment *env, const uint8_t *data, size_t size, MipNodeData *d) {
  PackCursor c{data, data + size};
  int st = 0;
  const unsigned char *at = c.pos;
  d->local_cuts = mip_nodecuts_unpack(env, &c, &st);
  if (st != 0) {
    if (c.pos != at || d->local_cuts != nullptr) std::abort();
    return;
  }
  if (c.pos > c.end || c.pos < at) std::abort();
  if (d->local_cuts != nullptr) {
    std::vector<unsigned char> back(mip_nodecuts_packed_size(d->local_cuts));
    mip_nodecuts_pack(d->local_cuts, back.data());
    size_t n = back.size();
    if (static_cast<size_t>(c.pos - at) != n || std::memcmp(back.data(), at, n - 8) != 0) std::abort();
    if (d->local_cuts->cuts->set != nullptr) std::abort();
  } else if (c.pos != at + 4) {
    std::abort();
  }
  at = c.pos;
  d->implications = mip_implist_unpack(env, &c, &st);
  if (st != 0) {
    if (c.pos != at || d->implications != nullptr) std::abort();
    return;
  }
  if (d->implications != nullptr) {
    std::vector<unsigned char> back(mip_implist_packed_size(d->implications));
    mip_implist_pack(d->implications, back.data());
    if (static_cast<size_t>(c.pos - at) != back.size() || std::memcmp(back.data(), at, back.size()) != 0)
      std::abort();
  }
  for (BoundChangeList **slot : {&d->changes, &d->changes2}) {
    at = c.pos;
    *slot = mip_bdchg_unpack(env, &c, &st);
    if (st != 0) {
      if (c.pos != at || *slot != nullptr) std::abort();
      return;
    }
    if (*slot != nullptr) {
      std::vector<unsigned char> back(mip_bdchg_packed_size(*slot));
      mip_bdchg_pack(*slot, back.data());
      if (static_cast<size_t>(c.pos - at) != back.size() || std::memcmp(back.data(), at, back.size()) != 0)
        std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Fixture &f = fixture();
  Environment *env = f.env;
  if (size < 24) return 0;
  // Header: flags, binary mode, integer mode, kind, general count, rows,
  // branching column, branching value, list length.
  const uint8_t flags = data[0];
  MipNode *node = brn_create_node(env);
  if (node == nullptr) std::abort();
  node->pack_mode_low = static_cast<char>(data[1] % 4);
  node->pack_mode_high = static_cast<char>(data[2] % 4);
  node->kind = static_cast<char>(data[3]);
  node->pack_count = read_i32(data + 4) % 4096;
  node->pack_value = read_i32(data + 8) % 4096;
  node->branch_column = read_i32(data + 12) % 64;
  node->branch_value = static_cast<double>(read_i32(data + 16)) / 16.0;
  size_t list_bytes = static_cast<uint32_t>(read_i32(data + 20)) % (size - 23);
  const uint8_t *list_data = data + 24;
  if (list_bytes > size - 24) list_bytes = size - 24;
  const uint8_t *word_data = list_data + list_bytes;
  size_t words = (size - 24 - list_bytes) / 4;

  // 1. The lists as a node file holds them; the node keeps what was read.
  if (mip_nodedata_create(env, &node->node_data) != 0) std::abort();
  lists(env, list_data, list_bytes, node->node_data);

  // 2. The packed words.
  node->state = 'T';
  node->packed_words = static_cast<int32_t>(words);
  if (words > 0) {
    node->packed_bounds = static_cast<uint32_t *>(mem_alloc(env->allocator, 4 * words));
    if (node->packed_bounds == nullptr) std::abort();
    std::memcpy(node->packed_bounds, word_data, 4 * words);
  }
  // A basis in the problem first, or none.
  if (flags & 2) {
    if (!lp_has_basis(f.lp)) {
      if (lp_alloc_start_record(env, f.lp) != 0) std::abort();
      f.lp->start->cstat = mem_alloc_n<int32_t>(env, f.lp->data->colspace);
      f.lp->start->rstat = mem_alloc_n<int32_t>(env, f.lp->data->rowspace);
      for (int j = 0; j < f.lp->data->colspace; ++j) f.lp->start->cstat[j] = 0;
      for (int i = 0; i < f.lp->data->rowspace; ++i) f.lp->start->rstat[i] = 1;
    }
  } else {
    lp_free_start_record(env, f.lp);
  }
  mip_bdchg_clear(f.search.changes);
  const int32_t words_before = node->packed_words;
  int st = mip_unpack_node(env, f.lp, &f.search, kTypes, node, flags & 1);
  const BoundChangeList *out = f.search.changes;
  if (st == MIP_STATUS_BAD_PACK) {
    // Refused: nothing changed.
    if (node->state != 'T' || node->packed_words != words_before || mip_bdchg_count(out) != 0) std::abort();
  } else if (st == 0) {
    // Every entry names a column of the problem with a sense the appliers know.
    for (int i = 0; i < mip_bdchg_count(out); ++i) {
      char s = out->sense[i];
      if (out->column[i] < 0 || out->column[i] >= kColumns || (s != 'L' && s != 'U' && s != 'B')) std::abort();
    }
    if (!(flags & 1) && (node->state != 'F' || node->packed_words != 0)) std::abort();
  } else if (st != 1001 && st != ISTAT_SEARCH_NO_MEMORY) {
    std::abort();
  }
  brn_free_node(env, &node);
  return 0;
}
