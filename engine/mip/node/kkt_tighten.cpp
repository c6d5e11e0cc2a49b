// kkt_tighten: the node's bounds tightened in the KKT problem of the
// continuous QP behind a linearised objective.
//
// The KKT problem's first columns are the node problem's columns, and column
// k pairs with column k + r (r its row count) for the first c - r columns: a
// primal column with its bound multiplier, a row slack with its multiplier.
// A column proved off its lower bound at entry gives its multiplier no
// positive part, and the other three cases likewise; a multiplier proved
// nonzero holds its partner at the bound.  Integer columns are parameters of
// the conditions (their multipliers are free), so they only take integral
// bounds here.  Every KKT point of the problem within the node's box stays
// in the tightened box, every optimum among them.
#include "mip/node/kkt_tighten.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "lpopt/lpopt.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/tree/node.h"
#include "mip/tree/node_lists.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

std::atomic<KktTightenHook> g_kkt_hook{nullptr};
std::atomic<int> g_kkt_on{1};
constexpr int kPresolveInfeasible = 1117;  // bound propagation proved the rows infeasible

struct KktScratch {
  Environment *env;
  double *l = nullptr, *u = nullptr, *l0 = nullptr, *u0 = nullptr, *nl = nullptr, *nu = nullptr;
  int *index = nullptr;
  char *lower_letters = nullptr, *upper_letters = nullptr;
  ~KktScratch() {
    mem_free(env->allocator, &l);
    mem_free(env->allocator, &u);
    mem_free(env->allocator, &l0);
    mem_free(env->allocator, &u0);
    mem_free(env->allocator, &nl);
    mem_free(env->allocator, &nu);
    mem_free(env->allocator, &index);
    mem_free(env->allocator, &lower_letters);
    mem_free(env->allocator, &upper_letters);
  }
};

int set_bound(Environment *env, vrnlp *kkt, int j, char letter, double value) {
  return lp_chg_bounds(env, kkt, 1, &j, &letter, &value);
}

}  // namespace

uint64_t mip_kkt_node_key(Environment *env, vrnlp *node_lp, const MipObject *mip, const char *ctype) {
  const vrnlp *owner = mip ? mip->quad_problem : nullptr;
  const vrnlp *shared = owner && owner->quad_data ? owner->quad_data->kkt : nullptr;
  if (!shared || !node_lp || !ctype) return 0;
  const int c = shared->data->ncols, r = shared->data->nrows, R = 2 * c - 3 * r;
  if (c <= 0 || R <= 0 || R > node_lp->data->ncols) return 0;
  if (lp_prepare_query(env, node_lp)) return 0;
  // The bit patterns of both bounds of each continuous column, mixed in
  // column order (a splitmix step per word).
  const double *lb = node_lp->data->lb, *ub = node_lp->data->ub;
  uint64_t h = 0x9e3779b97f4a7c15ull ^ static_cast<uint64_t>(R);
  auto mix = [&h](uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
    h ^= h >> 31;
  };
  for (int j = 0; j < R; ++j) {
    if (ctype[j] != 'C') continue;
    uint64_t a = 0, b = 0;
    std::memcpy(&a, &lb[j], sizeof a);
    std::memcpy(&b, &ub[j], sizeof b);
    mix(a);
    mix(b);
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(R));
  return h ? h : 1;
}

int mip_kkt_gated_tighten(Environment *env, vrnlp *node_lp, MipObject *mip, MipSearchRecord *search,
                          const char *ctype, MipNode *node, int *infeasible) {
  *infeasible = 0;
  const uint64_t key = node ? mip_kkt_node_key(env, node_lp, mip, ctype) : 0;
  if (key != 0 && key == node->kkt_quiet_key) {
    if (search) search->kkt_fixed = 0;
    return 0;
  }
  const int st = mip_kkt_node_tighten(env, node_lp, mip, search, ctype, infeasible, 0);
  if (node) node->kkt_quiet_key = !st && !*infeasible && search && search->kkt_fixed == 0 ? key : 0;
  return st;
}

void mip_set_kkt_tighten_hook(KktTightenHook hook) { g_kkt_hook.store(hook, std::memory_order_release); }
void mip_set_kkt_tighten_enabled(int on) { g_kkt_on.store(on ? 1 : 0, std::memory_order_release); }
int mip_kkt_tighten_enabled() { return g_kkt_on.load(std::memory_order_acquire); }

int mip_kkt_node_tighten(Environment *env, vrnlp *node_lp, MipObject *mip, MipSearchRecord *search, const char *ctype,
                         int *infeasible, int install) {
  (void)install;
  *infeasible = 0;
  if (search) search->kkt_fixed = 0;
  const vrnlp *owner = mip ? mip->quad_problem : nullptr;
  const vrnlp *shared = owner && owner->quad_data ? owner->quad_data->kkt : nullptr;
  if (!shared || !search || !node_lp) return 0;
  int st = 0;
  // Each thread tightens its own copy: the bounds change at every node.
  if (!search->kkt_problem) {
    search->kkt_problem = lp_clone_problem(env, const_cast<vrnlp *>(shared), &st);
    if (!search->kkt_problem) return st ? st : VRNERR_NO_MEMORY;
  }
  vrnlp *kkt = search->kkt_problem;
  const int c = kkt->data->ncols, r = kkt->data->nrows;
  const int R = 2 * c - 3 * r, pairs = c - r;
  KktScratch w{env};
  w.l = mem_alloc_n<double>(env, std::max(c, 1));
  w.u = mem_alloc_n<double>(env, std::max(c, 1));
  w.l0 = mem_alloc_n<double>(env, std::max(c, 1));
  w.u0 = mem_alloc_n<double>(env, std::max(c, 1));
  w.nl = mem_alloc_n<double>(env, std::max(c, 1));
  w.nu = mem_alloc_n<double>(env, std::max(c, 1));
  w.index = mem_alloc_n<int>(env, std::max(c, 1));
  w.lower_letters = mem_alloc_n<char>(env, std::max(c, 1));
  w.upper_letters = mem_alloc_n<char>(env, std::max(c, 1));
  if (!w.l || !w.u || !w.l0 || !w.u0 || !w.nl || !w.nu || !w.index || !w.lower_letters || !w.upper_letters) return VRNERR_NO_MEMORY;
  if (c <= 0 || R <= 0 || R > node_lp->data->ncols || pairs < R) return 0;
  WorkCounter *counter = env_counter(env);
  for (int j = 0; j < c; ++j) {
    w.index[j] = j;
    w.lower_letters[j] = 'L';
    w.upper_letters[j] = 'U';
  }
  // 1. The node's bounds on the first R columns.
  if ((st = lp_get_lb(env, kkt, w.l0, 0, c - 1)) || (st = lp_get_ub(env, kkt, w.u0, 0, c - 1))) return st;
  if ((st = lp_get_lb(env, node_lp, w.nl, 0, R - 1)) || (st = lp_get_ub(env, node_lp, w.nu, 0, R - 1))) return st;
  if ((st = lp_chg_bounds(env, kkt, R, w.index, w.lower_letters, w.nl)) ||
      (st = lp_chg_bounds(env, kkt, R, w.index, w.upper_letters, w.nu)))
    return st;
  clk_charge(counter, 3 * static_cast<uint64_t>(c));
  bool node_infeasible = false, gave_up = false;
  // 2. Propagation, rounding and complementarity until nothing changes.  Each
  // pass that changes a bound moves it onto an integer or onto 0 or an entry
  // bound, so the passes are few; the cap only guards against a cycle.
  for (int pass = 0; pass < 100 && !st; ++pass) {
    st = lp_prepare_query(env, kkt);
    if (!st) st = pre_basic_presolve(env, kkt, w.l, w.u, nullptr);
    if (st == kPresolveInfeasible) {
      st = 0;
      node_infeasible = true;
      break;
    }
    if (st && st != VRNERR_NO_MEMORY) {
      // Propagation that cannot run gives no bounds: the node stays as it is.
      st = 0;
      gave_up = true;
      break;
    }
    if (st) break;
    bool changed = false;
    for (int k = 0; k < pairs && !st; ++k) {
      const char t = k < R && ctype ? ctype[k] : 'C';
      if (k < R && (t == 'B' || t == 'I')) {
        const double lo = std::ceil(w.l[k] - 1e-5), hi = std::floor(w.u[k] + 1e-5);
        if (lo > w.l[k]) {
          st = set_bound(env, kkt, k, 'L', lo);
          changed = true;
        }
        if (!st && hi < w.u[k]) {
          st = set_bound(env, kkt, k, 'U', hi);
          changed = true;
        }
      } else if (k >= R || t == 'C') {
        const int j = k + r;
        if (w.l[k] > w.l0[k] + 1e-10 && w.u[j] > 1e-10) {
          st = set_bound(env, kkt, j, 'U', 0.0);
          changed = true;
        }
        if (!st && w.u[k] < w.u0[k] - 1e-10 && w.l[j] < -1e-10) {
          st = set_bound(env, kkt, j, 'L', 0.0);
          changed = true;
        }
        if (!st && w.l[j] > 1e-10 && w.u[k] > w.l0[k] + 1e-10) {
          st = set_bound(env, kkt, k, 'U', w.l0[k]);
          changed = true;
        }
        if (!st && w.u[j] < -1e-10 && w.l[k] < w.u0[k] - 1e-10) {
          st = set_bound(env, kkt, k, 'L', w.u0[k]);
          changed = true;
        }
      }
    }
    clk_charge(counter, 3 * static_cast<uint64_t>(pairs));
    if (!changed) break;
  }
  // 3. The KKT LP over the tightened box.
  if (!st && !node_infeasible && !gave_up) {
    st = lp_chg_bounds(env, kkt, c, w.index, w.lower_letters, w.l);
    if (!st) st = lp_chg_bounds(env, kkt, c, w.index, w.upper_letters, w.u);
    if (!st) st = opt_lp_optimize(env, kkt, nullptr);
    // Only a proof of infeasibility closes the node; a solve stopped short
    // of an answer leaves it open with the propagated bounds.
    if (!st && lp_get_stat(kkt) == VRN_STAT_INFEASIBLE) node_infeasible = true;
  }
  // 4. The columns the tightened bounds fix at a node bound.
  if (!st && !node_infeasible && !gave_up) {
    // A set of its own: cuts a callback left in the search record's set
    // belong to the node that made them.
    CutSet *set = nullptr;
    int added = 0;
    for (int j = 0; j < R && !st; ++j) {
      const double lo = w.nl[j], hi = w.nu[j];
      int32_t ind = j;
      int dup = 0, pos = 0, rej = 0;
      const bool at_upper = w.l[j] == hi && lo < hi, at_lower = !at_upper && w.u[j] == lo && lo < hi;
      if ((at_upper || at_lower) && !set) st = cut_create_cutset(env, 1, 20, -2, 0, nullptr, &set);
      if (st) break;
      if (at_upper) {
        double val = -1.0;
        st = cut_add_to_cutset(env, set, 23, 0, 1, 'L', -w.l[j], 1e75, &ind, &val, &dup, &pos, &rej);
        ++added;
      } else if (at_lower) {
        double val = 1.0;
        st = cut_add_to_cutset(env, set, 23, 0, 1, 'L', w.u[j], 1e75, &ind, &val, &dup, &pos, &rej);
        ++added;
      }
    }
    clk_charge(counter, 3 * static_cast<uint64_t>(R));
    if (!st && added > 0) st = mip_install_local_cuts(env, mip, search, node_lp, set, nullptr);
    if (!st) search->kkt_fixed = added;
    cut_free_cutset(&set);
  }
  if (const KktTightenHook hook = g_kkt_hook.load(std::memory_order_acquire); hook && !gave_up)
    hook(w.nl, w.nu, w.l, w.u, R, node_infeasible ? 1 : 0);
  // 5. The KKT problem's bounds as they were.
  const int rs = lp_chg_bounds(env, kkt, c, w.index, w.lower_letters, w.l0);
  const int us = lp_chg_bounds(env, kkt, c, w.index, w.upper_letters, w.u0);
  if (!st) st = rs ? rs : us;
  if (node_infeasible) *infeasible = 1;
  return st;
}
