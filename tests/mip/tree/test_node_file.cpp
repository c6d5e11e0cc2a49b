// Node files: the record layout read back field by field, damaged records and
// blocks refused without a trace, the tree store moving its least promising
// nodes into files (in memory or on disk, in a private directory with private
// files) and back in the order the selection rule asks for, files dropped by
// the cutoff, nothing left on disk after the store is freed, 1422 for a node
// directory that cannot be made, and a whole solve giving the same result with
// every node-file mode at a tiny working memory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mip/records/bound_changes.h"
#include "mip/tree/node.h"
#include "mip/tree/node_data.h"
#include "mip/tree/node_file.h"
#include "mip/tree/node_lists.h"
#include "mip/records/object.h"
#include "mip/tree/node_queue.h"
#include "mip/tree/node_store.h"
#include "mip/records/warm_start.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/message.h"
#include "test_support.h"
#include "tracking.h"
#include "virnolib.h"

namespace {

using vtest::Tracked;

constexpr int kColumns = 20, kRows = 5;

NodeFileLimits limits() {
  NodeFileLimits lim;
  lim.columns = kColumns;
  lim.rows = kRows;
  return lim;
}

// A node with every header field set, optionally with packed words and with
// node data (warm start, both bound-change lists, implications, user handle).
MipNode *full_node(Environment *env, int64_t seq, int packed, bool data) {
  MipNode *n = brn_create_node(env);
  n->infeasibility_sum = 1.25;
  n->estimate = 2.5 + static_cast<double>(seq);
  n->parent_objective = -3.75;
  n->bound = 10.0 + static_cast<double>(seq);
  n->branch_value = 0.5;
  n->branch_extra_distance = -2.0;
  n->branch_distance = 0.125;
  n->pack_count = 3;
  n->branch_column = static_cast<int32_t>(seq % kColumns);
  n->branch_position = -1;
  n->depth = 7;
  n->infeasibility_count = 4;
  n->pack_value = 9;
  n->creation_counter = 1234567890123LL;
  n->seqnum = seq;
  n->parent_key = seq / 2 - 1;
  n->state = packed ? 'T' : 'F';
  n->kind = 'U';
  n->pack_mode_low = 1;
  n->pack_mode_high = 2;
  if (packed > 0) {
    n->packed_words = packed;
    n->packed_bounds = mem_alloc_n<uint32_t>(env, packed);
    for (int k = 0; k < packed; ++k) n->packed_bounds[k] = 0x9e3779b9u * static_cast<uint32_t>(k + 1);
  }
  if (data) {
    MipNodeData *d = nullptr;
    EXPECT_EQ(mip_nodedata_create(env, &d), 0);
    n->node_data = d;
    auto *ws = static_cast<WarmStart *>(mem_calloc(env->allocator, 1, sizeof(WarmStart)));
    const double dual[] = {1.5, 2.5};
    const int32_t head[] = {3, -2};
    const double cols[kColumns] = {1, 2, 3};
    const double rows[kRows] = {4, 5};
    EXPECT_EQ(mip_warmstart_set_dual_norms(env, ws, 2, dual, head), 0);
    EXPECT_EQ(mip_warmstart_set_primal_norms(env, ws, kColumns, cols, kRows, rows), 0);
    d->warm_start = ws;
    int st = 0;
    d->changes = mip_bdchg_create(env, &st);
    EXPECT_EQ(mip_bdchg_add(env, d->changes, 2, 'L', 'I', 1.0), 0);
    EXPECT_EQ(mip_bdchg_add(env, d->changes, 5, 'U', 'I', 3.0), 0);
    d->changes2 = mip_bdchg_create(env, &st);
    EXPECT_EQ(mip_bdchg_add(env, d->changes2, kColumns + 1, 'B', 'C', 0.25), 0);
    EXPECT_EQ(mip_implist_create(env, &d->implications), 0);
    EXPECT_EQ(mip_implist_reserve(env, d->implications, 1), 0);
    d->implications->implication[0] = 42;
    d->implications->value[0] = 7.5;
    d->implications->row[0] = 3;
    d->implications->count = 1;
    d->user_handle = 0xfeedfacecafeULL;
  }
  return n;
}

std::vector<unsigned char> record_of(Environment *env, const MipNode *n) {
  std::vector<unsigned char> b(static_cast<size_t>(mip_nodefile_record_size(n)), 0xAA);
  unsigned char *end = mip_nodefile_write_record(n, b.data(), env_counter(env));
  EXPECT_EQ(end, b.data() + b.size());
  return b;
}

void expect_same_node(const MipNode *a, const MipNode *b) {
  EXPECT_EQ(std::memcmp(a, b, offsetof(MipNode, node_data)), 0) << "the header fields";
  EXPECT_EQ(a->parent_key, b->parent_key);
  EXPECT_EQ(a->packed_words, b->packed_words);
  for (int k = 0; k < a->packed_words; ++k) EXPECT_EQ(a->packed_bounds[k], b->packed_bounds[k]);
  ASSERT_EQ(a->node_data != nullptr, b->node_data != nullptr);
  if (!a->node_data) return;
  const MipNodeData *x = a->node_data, *y = b->node_data;
  EXPECT_EQ(x->user_handle, y->user_handle);
  ASSERT_NE(y->warm_start, nullptr);
  EXPECT_EQ(y->warm_start->dual_count, x->warm_start->dual_count);
  EXPECT_EQ(y->warm_start->dual_head[1], x->warm_start->dual_head[1]);
  EXPECT_EQ(y->warm_start->row_norms[1], x->warm_start->row_norms[1]);
  ASSERT_EQ(mip_bdchg_count(y->changes), mip_bdchg_count(x->changes));
  for (int k = 0; k < mip_bdchg_count(x->changes); ++k) {
    EXPECT_EQ(y->changes->column[k], x->changes->column[k]);
    EXPECT_EQ(y->changes->sense[k], x->changes->sense[k]);
    EXPECT_EQ(y->changes->value[k], x->changes->value[k]);
  }
  EXPECT_EQ(mip_bdchg_count(y->changes2), mip_bdchg_count(x->changes2));
  ASSERT_EQ(mip_implist_count(y->implications), 1);
  EXPECT_EQ(y->implications->implication[0], 42);
  EXPECT_EQ(y->implications->value[0], 7.5);
}

TEST(NodeRecord, ReadsBackEveryFieldAndWritesTheSameBytes) {
  vtest::TestEnv env;
  struct Case {
    int packed;
    bool data;
    int64_t size;        // -1: not fixed here
    int64_t parent_key;  // the parent's sequence number: -1 or one of int32 range travels
  };
  const Case cases[] = {{0, false, 124, 7},       {3, false, 136, -1}, {0, true, -1, 2147483647},
                        {5, true, -1, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.packed * 10 + c.data);
    MipNode *n = full_node(env, 3, c.packed, c.data);
    n->parent_key = c.parent_key;
    const std::vector<unsigned char> bytes = record_of(env, n);
    if (c.size >= 0) {
      EXPECT_EQ(static_cast<int64_t>(bytes.size()), c.size);
    }
    PackCursor cur{bytes.data(), bytes.data() + bytes.size()};
    MipNode *back = nullptr;
    ASSERT_EQ(mip_nodefile_read_record(env, limits(), &cur, &back), 0);
    EXPECT_EQ(cur.pos, bytes.data() + bytes.size());
    expect_same_node(n, back);
    EXPECT_EQ(record_of(env, back), bytes);
    brn_free_node(env, &back);
    brn_free_node(env, &n);
  }
  // A parent's number beyond the four bytes comes back unknown, never wrong.
  MipNode *n = full_node(env, 3, 0, false);
  n->parent_key = int64_t{1} << 40;
  const std::vector<unsigned char> bytes = record_of(env, n);
  PackCursor cur{bytes.data(), bytes.data() + bytes.size()};
  MipNode *back = nullptr;
  ASSERT_EQ(mip_nodefile_read_record(env, limits(), &cur, &back), 0);
  EXPECT_EQ(back->parent_key, -1);
  brn_free_node(env, &back);
  brn_free_node(env, &n);
}

// Every damaged field, and every truncation, is refused: status 1802, the
// cursor where it was and no block left allocated.
TEST(NodeRecord, RefusesEveryDamagedFieldAndTruncation) {
  vtest::TestEnv env;
  MipNode *n = full_node(env, 3, 2, true);
  const std::vector<unsigned char> good = record_of(env, n);
  brn_free_node(env, &n);
  auto put32 = [](std::vector<unsigned char> &b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
  };
  auto put64 = [](std::vector<unsigned char> &b, size_t at, uint64_t v) {
    for (int k = 0; k < 8; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
  };
  const size_t L = good.size();
  struct Damage {
    const char *what;
    std::function<void(std::vector<unsigned char> &)> apply;
  };
  const std::vector<Damage> damages = {
      {"length beyond the block", [&](auto &b) { put64(b, 0, L + 1); }},
      {"length below the header", [&](auto &b) { put64(b, 0, 100); }},
      {"negative length", [&](auto &b) { put64(b, 0, ~uint64_t{0}); }},
      {"negative packed-word count", [&](auto &b) { put32(b, 64, 0xffffffffu); }},
      {"packed words beyond the record", [&](auto &b) { put32(b, 64, static_cast<uint32_t>(L)); }},
      {"packed flag without words", [&](auto &b) { put32(b, 64, 0); }},
      {"unknown flag", [&](auto &b) { put32(b, 120, 7); }},
      {"branching column past the columns", [&](auto &b) { put32(b, 72, kColumns); }},
      {"branching column below -1", [&](auto &b) { put32(b, 72, 0xfffffffeu); }},
      {"negative general count", [&](auto &b) { put32(b, 68, 0x80000000u); }},
      {"negative depth", [&](auto &b) { put64(b, 80, ~uint64_t{0}); }},
      {"sequence number below -1", [&](auto &b) { put64(b, 104, ~uint64_t{1}); }},
      {"parent's number below -1", [&](auto &b) { put32(b, 116, 0xfffffffeu); }},
      {"unknown state", [&](auto &b) { b[112] = 'Q'; }},
      {"pack mode out of range", [&](auto &b) { b[114] = 3; }},
      {"bound not a number", [&](auto &b) { put64(b, 32, 0x7ff8000000000001ULL); }},
      // The warm start follows the two packed words at 124 + 8: its dual count.
      {"warm start count beyond the record", [&](auto &b) { put32(b, 132, 1u << 20); }},
      {"warm start columns past the model", [&](auto &b) { put32(b, 136, kColumns + kRows + 1); }},
  };
  for (const Damage &d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<unsigned char> bad = good;
    d.apply(bad);
    Tracked t(env);
    PackCursor cur{bad.data(), bad.data() + bad.size()};
    MipNode *back = reinterpret_cast<MipNode *>(&cur);
    EXPECT_EQ(mip_nodefile_read_record(env, limits(), &cur, &back), MIP_STATUS_BAD_PACK);
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(cur.pos, bad.data());
    EXPECT_EQ(t.tracker.outstanding(), 0u);
  }
  // The same record against a smaller model: its warm start and bound changes
  // name columns the model does not have.
  {
    NodeFileLimits small = limits();
    small.columns = 10;
    PackCursor cur{good.data(), good.data() + good.size()};
    MipNode *back = nullptr;
    EXPECT_EQ(mip_nodefile_read_record(env, small, &cur, &back), MIP_STATUS_BAD_PACK);
    EXPECT_EQ(back, nullptr);
  }
  // A bound change on a column outside the model, found by its value in the record.
  {
    std::vector<unsigned char> bad = good;
    bool found = false;
    for (size_t at = 124; at + 4 <= L && !found; ++at) {
      uint32_t v = 0;
      for (int k = 3; k >= 0; --k) v = (v << 8) | bad[at + k];
      if (v == kColumns + 1) {
        put32(bad, at, kColumns + kRows);
        found = true;
      }
    }
    ASSERT_TRUE(found);
    PackCursor cur{bad.data(), bad.data() + bad.size()};
    MipNode *back = nullptr;
    EXPECT_EQ(mip_nodefile_read_record(env, limits(), &cur, &back), MIP_STATUS_BAD_PACK);
  }
  for (size_t cut = 0; cut < L; ++cut) {
    SCOPED_TRACE(cut);
    Tracked t(env);
    PackCursor cur{good.data(), good.data() + cut};
    MipNode *back = nullptr;
    EXPECT_EQ(mip_nodefile_read_record(env, limits(), &cur, &back), MIP_STATUS_BAD_PACK);
    EXPECT_EQ(t.tracker.outstanding(), 0u);
  }
  // A block with one bad record is refused whole.
  MipNode *a = full_node(env, 1, 0, false), *b = full_node(env, 2, 1, true);
  std::vector<unsigned char> block = record_of(env, a), second = record_of(env, b);
  block.insert(block.end(), second.begin(), second.end());
  brn_free_node(env, &a);
  brn_free_node(env, &b);
  {
    Tracked t(env);
    MipNode **nodes = nullptr;
    ASSERT_EQ(mip_nodefile_read_block(env, limits(), block.data(), static_cast<int64_t>(block.size()), 2, &nodes), 0);
    EXPECT_EQ(nodes[0]->seqnum, 1);
    EXPECT_EQ(nodes[1]->seqnum, 2);
    brn_free_node(env, &nodes[0]);
    brn_free_node(env, &nodes[1]);
    mem_free(env->allocator, &nodes);
    block[block.size() - second.size() + 112] = 'Q';
    EXPECT_EQ(mip_nodefile_read_block(env, limits(), block.data(), static_cast<int64_t>(block.size()), 2, &nodes),
              MIP_STATUS_BAD_PACK);
    EXPECT_EQ(nodes, nullptr);
    EXPECT_EQ(mip_nodefile_read_block(env, limits(), block.data(), static_cast<int64_t>(block.size()), 3, &nodes),
              MIP_STATUS_BAD_PACK);
    EXPECT_EQ(t.tracker.outstanding(), 0u);
  }
}

// ---------------------------------------------------------------------------
// The tree store with node files

using TempDir = vtest::TempDir;

// Entries of a directory (without "." and ".."), with their modes.
std::vector<std::pair<std::string, unsigned>> entries(const std::string &dir) {
  std::vector<std::pair<std::string, unsigned>> out;
  DIR *d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat sb;
    lstat((dir + "/" + name).c_str(), &sb);
    out.emplace_back(name, static_cast<unsigned>(sb.st_mode));
  }
  closedir(d);
  return out;
}

struct Tree {
  vtest::TestEnv env;
  std::unique_ptr<MipObject> mip{new MipObject{}};
  vtest::TextCapture log;
  Tree(int rule, int mode, const std::string &dir, double work_mb = 0.0) {
    mip->incumbent_objective = 1e75;
    mip->lower_bound_value = -1e75;
    mip->root_infeasibility_count = -1;
    mip->weights[0] = 0.5;
    mip->slack_base = kColumns;
    mip->row_count = kRows;
    EXPECT_EQ(msg_add_func_dest(env, env->channel_ptr[2], &log, &vtest::TextCapture::put), 0);
    EXPECT_EQ(mip_create_node_store(env, &mip->node_store, 4, rule, 0, mode, work_mb, 1e75, dir.c_str()), 0);
  }
  ~Tree() { mip_free_node_store(env, mip.get()); }
  NodeStore *store() const { return mip->node_store; }
  int add(MipNode *n) {
    const double k = mip_node_selection_key(env, mip.get(), n);
    const int st = mip_store_add_node(env, mip.get(), &n, k);
    if (n) brn_free_node(env, &n);
    return st;
  }
  // The sequence numbers in selection order; with records, every node handed
  // out must give the record it gave when it was added (every field it holds).
  std::vector<int64_t> drain(const std::map<int64_t, std::vector<unsigned char>> *records = nullptr) {
    std::vector<int64_t> out;
    for (;;) {
      MipNode *n = nullptr;
      EXPECT_EQ(mip_select_next_node(env, mip.get(), &n), 0);
      if (n == nullptr) break;
      out.push_back(n->seqnum);
      if (records) {
        const auto it = records->find(n->seqnum);
        EXPECT_TRUE(it != records->end() && record_of(env, n) == it->second) << "node " << n->seqnum;
      }
      brn_free_node(env, &n);
    }
    return out;
  }
};

// Nodes with bounds in a scrambled order, every third with node data; with
// records, the record of each node as it is added, by sequence number.
std::vector<int64_t> fill(Tree &t, int count, std::map<int64_t, std::vector<unsigned char>> *records = nullptr) {
  std::vector<int64_t> seqs;
  for (int k = 0; k < count; ++k) {
    const int64_t seq = (k * 37) % count;
    MipNode *n = full_node(t.env, seq, k % 4, k % 3 == 0);
    n->bound = static_cast<double>((k * 53) % count);
    n->estimate = static_cast<double>((k * 29) % count);
    if (records) (*records)[seq] = record_of(t.env, n);
    EXPECT_EQ(t.add(n), 0);
    seqs.push_back(seq);
  }
  return seqs;
}

TEST(NodeFiles, MoveNodesOutAndBackInTheRulesOrder) {
  for (int rule : {0, 1}) {
    TempDir reference_dir;
    Tree reference(rule, 0, reference_dir.path);
    fill(reference, 300);
    EXPECT_EQ(reference.store()->file_count, 0);
    const std::vector<int64_t> expected = reference.drain();
    ASSERT_EQ(expected.size(), 300u);
    for (int mode : {1, 2, 3}) {
      SCOPED_TRACE(rule * 10 + mode);
      TempDir dir;
      {
        Tree t(rule, mode, dir.path);
        std::map<int64_t, std::vector<unsigned char>> records;
        fill(t, 300, &records);
        NodeStore *s = t.store();
        EXPECT_GT(s->file_count, 0);
        EXPECT_GT(s->nodes_in_files, 0);
        EXPECT_EQ(mip_tree_open_count(s), 300);
        // Node records hold many repeated words: modes 1 and 3 keep them coded.
        if (mode != 2) {
          EXPECT_LT(s->stored_bytes, s->raw_bytes);
        } else {
          EXPECT_EQ(s->stored_bytes, s->raw_bytes);
        }
        const auto made = entries(dir.path);
        if (mode == 1) {
          EXPECT_TRUE(made.empty());
          EXPECT_EQ(t.log.text, "");
        } else {
          // One private directory holding one private file per node file.
          ASSERT_EQ(made.size(), 1u);
          EXPECT_EQ(made[0].second & 07777, 0700u);
          EXPECT_EQ(made[0].first.rfind("vrn", 0), 0u);
          const auto files = entries(dir.path + "/" + made[0].first);
          EXPECT_EQ(static_cast<int64_t>(files.size()), s->file_count);
          for (const auto &f : files) {
            EXPECT_TRUE(S_ISREG(f.second));
            EXPECT_EQ(f.second & 07777, 0600u);
          }
          EXPECT_EQ(t.log.text, "Began writing nodes to disk (directory " + dir.path + "/" + made[0].first +
                                    " created)\n");
        }
        // Best bound takes every node in the same order as in memory; depth first
        // takes the same nodes (a file read back hands over its best-bound node first).
        // Each comes back with every field it went out with, compressed or not,
        // in memory or on disk.
        std::vector<int64_t> got = t.drain(&records);
        if (rule == 1) {
          EXPECT_EQ(got, expected);
        } else {
          std::vector<int64_t> a = got, b = expected;
          std::sort(a.begin(), a.end());
          std::sort(b.begin(), b.end());
          EXPECT_EQ(a, b);
        }
        EXPECT_EQ(s->file_count, 0);
        EXPECT_EQ(s->nodes_in_files, 0);
        EXPECT_EQ(s->raw_bytes, 0.0);
      }
      EXPECT_TRUE(entries(dir.path).empty()) << "nothing is left after the store";
    }
  }
}

// Freeing a store that still holds files on disk deletes them and the
// directory; files whose nodes all lie at or above an improved cutoff are
// deleted without being read.
TEST(NodeFiles, DroppedByTheCutoffAndNothingLeftAfterAnAbort) {
  TempDir dir;
  {
    Tree t(1, 2, dir.path);
    // Bounds rising with the insertions: each file holds nodes of larger bounds
    // than the files before it.
    for (int k = 0; k < 300; ++k) {
      MipNode *n = full_node(t.env, k, k % 3, k % 2 == 0);
      n->bound = static_cast<double>(k);
      ASSERT_EQ(t.add(n), 0);
    }
    NodeStore *s = t.store();
    ASSERT_GT(s->file_count, 1);
    const auto made = entries(dir.path);
    ASSERT_EQ(made.size(), 1u);
    const std::string node_dir = dir.path + "/" + made[0].first;
    const int64_t in_files = s->nodes_in_files;
    const int64_t files = s->file_count;
    // Under best bound the files hold the largest bounds.
    const int64_t removed = mip_prune_tree(t.env, s, t.mip.get(), 250.0);
    EXPECT_LT(s->file_count, files);
    EXPECT_EQ(static_cast<int64_t>(entries(node_dir).size()), s->file_count);
    EXPECT_GT(removed, 0);
    EXPECT_LE(in_files - s->nodes_in_files, removed);
    for (int64_t seq : t.drain()) (void)seq;
    // More files, then the store is freed with files on disk.
    fill(t, 300);
    EXPECT_GT(s->file_count, 0);
  }
  EXPECT_TRUE(entries(dir.path).empty());
}

TEST(NodeFiles, ANodeDirectoryThatCannotBeMadeGives1422) {
  TempDir dir;
  vtest::TextCapture errors;
  {
    Tree t(1, 2, dir.path + "/missing");
    EXPECT_EQ(msg_add_func_dest(t.env, t.env->channel_ptr[0], &errors, &vtest::TextCapture::put), 0);
    int st = 0;
    for (int k = 0; k < 40 && st == 0; ++k) st = t.add(full_node(t.env, k, 0, false));
    // 1422 with its line printed, naming the path: the common report then
    // gives 1422 and prints nothing more.
    EXPECT_EQ(st, -1422);
    EXPECT_NE(errors.text.find(dir.path + "/missing/vrn"), std::string::npos) << errors.text;
    const std::string printed = errors.text;
    err_report(t.env, &st);
    EXPECT_EQ(st, 1422);
    EXPECT_EQ(errors.text, printed);
    EXPECT_EQ(errors.text.find("'%s'"), std::string::npos) << errors.text;
  }
  {
    // A working directory that is a file.
    const std::string file = dir.path + "/plain";
    FILE *fp = std::fopen(file.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::fclose(fp);
    Tree t(1, 3, file);
    int st = 0;
    for (int k = 0; k < 40 && st == 0; ++k) st = t.add(full_node(t.env, k, 0, false));
    EXPECT_EQ(st, -1422);
    ASSERT_EQ(unlink(file.c_str()), 0);
  }
  EXPECT_TRUE(entries(dir.path).empty());
}

// A file on disk replaced by a link, or damaged, is refused when read back.
TEST(NodeFiles, AReplacedOrDamagedFileIsRefused) {
  for (int damage = 0; damage < 3; ++damage) {
    SCOPED_TRACE(damage);
    TempDir dir;
    {
    Tree t(1, 2, dir.path);
    fill(t, 100);
    NodeStore *s = t.store();
    ASSERT_GT(s->file_count, 0);
    const auto made = entries(dir.path);
    ASSERT_EQ(made.size(), 1u);
    const std::string node_dir = dir.path + "/" + made[0].first;
    for (const auto &f : entries(node_dir)) {
      const std::string path = node_dir + "/" + f.first;
      if (damage == 0) {
        ASSERT_EQ(unlink(path.c_str()), 0);
        ASSERT_EQ(symlink("/etc/passwd", path.c_str()), 0);
      } else if (damage == 1) {
        ASSERT_EQ(truncate(path.c_str(), 100), 0);
      } else {
        FILE *fp = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(fp, nullptr);
        std::fseek(fp, 112, SEEK_SET);
        std::fputc('Q', fp);
        std::fclose(fp);
      }
    }
    MipNode *n = nullptr;
    int st = 0;
    for (int k = 0; k < 200 && st == 0; ++k) {
      st = mip_select_next_node(t.env, t.mip.get(), &n);
      if (n == nullptr) break;
      brn_free_node(t.env, &n);
    }
    EXPECT_EQ(st, damage == 0 ? 1801 : 1802);
    }
    EXPECT_TRUE(entries(dir.path).empty()) << "a refused file is removed all the same";
  }
}

// ---------------------------------------------------------------------------
// A whole solve at a tiny working memory

struct Outcome {
  int status = -1;
  double objective = 0;
  int64_t nodes = 0;
  std::string log;
};

Outcome solve(int mode, const std::string &dir, int node_limit = 2100000000) {
  // A multiple-knapsack problem of 36 binaries with two rows whose weights
  // share no structure, branched on the least fractional column under best
  // bound: enough open nodes for node files.
  const int n = 36;
  std::vector<double> obj, lb(n, 0.0), ub(n, 1.0);
  std::vector<std::vector<double>> rows(2, std::vector<double>(n));
  for (int j = 0; j < n; ++j) {
    obj.push_back(-(10.0 + (j * 37) % 23));
    rows[0][static_cast<size_t>(j)] = 7.0 + (j * 13) % 17;
    rows[1][static_cast<size_t>(j)] = 5.0 + (j * 19) % 11;
  }
  vtest::DenseModel m(1, obj, lb, ub, rows, "LL", {160.0, 110.0}, {},
                      {{VRN_PARAM_NODEFILEIND, mode}, {VRN_PARAM_VARSEL, -1}, {VRN_PARAM_NODESEL, 1}, {VRN_PARAM_PREIND, 0}, {VRN_PARAM_HEURFREQ, -1},
                       {VRN_PARAM_MIPDISPLAY, 1}, {VRN_PARAM_THREADS, 1}});
  Outcome o;
  EXPECT_EQ(VRNsetdblparam(m.env, VRN_PARAM_WORKMEM, 0.0), 0);
  EXPECT_EQ(VRNsetstrparam(m.env, VRN_PARAM_WORKDIR, dir.c_str()), 0);
  EXPECT_EQ(VRNcopyctype(m.env, m.lp, std::string(static_cast<size_t>(n), 'B').c_str()), 0);
  EXPECT_EQ(VRNsetintparam(m.env, VRN_PARAM_CUTPASS, -1), 0);
  EXPECT_EQ(VRNsetintparam(m.env, VRN_PARAM_NODELIM, node_limit), 0);
  EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
  o.status = VRNgetstat(m.env, m.lp);
  EXPECT_EQ(VRNgetobjval(m.env, m.lp, &o.objective), 0);
  o.nodes = VRNgetnodecnt(m.env, m.lp);
  o.log = m.out.text;
  return o;
}

TEST(NodeFiles, EveryModeSolvesToTheSameOptimumAndLeavesNothing) {
  TempDir dir;
  const Outcome in_memory = solve(0, dir.path);
  EXPECT_EQ(in_memory.status, 101);
  EXPECT_GT(in_memory.nodes, 50) << "the model is meant to need a tree";
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    const Outcome o = solve(mode, dir.path);
    EXPECT_EQ(o.status, in_memory.status);
    EXPECT_EQ(o.objective, in_memory.objective);
    EXPECT_EQ(o.log.find("Began writing nodes to disk") != std::string::npos, mode >= 2) << o.log;
    EXPECT_TRUE(entries(dir.path).empty());
    // A rerun takes the same path.
    const Outcome again = solve(mode, dir.path);
    EXPECT_EQ(again.nodes, o.nodes);
    EXPECT_EQ(again.objective, o.objective);
  }
  // A run stopped by its node limit with nodes on disk leaves nothing either.
  const Outcome stopped = solve(3, dir.path, 40);
  EXPECT_NE(stopped.status, 101);
  EXPECT_NE(stopped.log.find("Began writing nodes to disk"), std::string::npos);
  EXPECT_TRUE(entries(dir.path).empty());
}

}  // namespace
