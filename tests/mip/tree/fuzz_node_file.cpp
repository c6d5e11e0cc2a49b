// libFuzzer target of the node-file block reader.  An input is
//   count (1 byte) | block bytes
// read as a node file's block of `count` records against a model of 20 columns
// and 5 rows.  The reader must either refuse the block whole (1802 or 9012,
// no node handed back) or give `count` nodes; those are written again into a
// new block, which must read back and write to the very same bytes.  A crash,
// a sanitizer report, a leak or an abort is a finding.  Built with
// -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_nodefile -runs=1000000 corpus/
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mip/tree/node.h"
#include "mip/tree/node_file.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "virnolib.h"

namespace {

Environment *environment() {
  static Environment *env = [] {
    int st = 0;
    VRNENVptr e = VRNopenVIRNO(&st);
    if (!e) std::abort();
    return reinterpret_cast<Environment *>(e);
  }();
  return env;
}

NodeFileLimits limits() {
  NodeFileLimits lim;
  lim.columns = 20;
  lim.rows = 5;
  lim.cut_positions = 4;
  return lim;
}

std::vector<unsigned char> write_block(Environment *env, MipNode **nodes, int64_t count) {
  int64_t bytes = 0;
  for (int64_t k = 0; k < count; ++k) bytes += mip_nodefile_record_size(nodes[k]);
  std::vector<unsigned char> block(static_cast<size_t>(bytes));
  unsigned char *at = block.data();
  for (int64_t k = 0; k < count; ++k) at = mip_nodefile_write_record(nodes[k], at, env_counter(env));
  if (at != block.data() + block.size()) std::abort();
  return block;
}

void free_nodes(Environment *env, MipNode **nodes, int64_t count) {
  for (int64_t k = 0; k < count; ++k) brn_free_node(env, &nodes[k]);
  mem_free(env->allocator, &nodes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  Environment *env = environment();
  const int64_t count = data[0] % 8;
  MipNode **nodes = nullptr;
  const int st =
      mip_nodefile_read_block(env, limits(), data + 1, static_cast<int64_t>(size - 1), count, &nodes);
  if (st != 0) {
    if (nodes != nullptr || (st != 1802 && st != 9012)) std::abort();
    return 0;
  }
  const std::vector<unsigned char> once = write_block(env, nodes, count);
  free_nodes(env, nodes, count);
  if (mip_nodefile_read_block(env, limits(), once.data(), static_cast<int64_t>(once.size()), count, &nodes) != 0)
    std::abort();
  const std::vector<unsigned char> twice = write_block(env, nodes, count);
  free_nodes(env, nodes, count);
  if (once != twice) std::abort();
  return 0;
}
