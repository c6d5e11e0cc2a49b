// The problem's service tables (problem/model/services.h): in a build of the whole
// engine every entry is filled, each by the function of its owner, and a table
// whose entries are left null (a build without the owner) leaves the problem's
// life cycle, its readers and its writers working.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "analysis/conflict_refiner.h"
#include "barrier/barrier.h"
#include "files/probfile.h"
#include "gc/gc.h"
#include "lpopt/lpopt.h"
#include "lu/lu.h"
#include "mip/driver/results.h"
#include "mip/node/node_lp.h"
#include "mip/records/incumbent.h"
#include "mip/records/solution_pool.h"
#include "network/network.h"
#include "presolve/presolve.h"
#include "problem/model/invalidation.h"
#include "problem/problem.h"
#include "problem/model/services.h"
#include "qp/qp.h"
#include "simplex/simplex.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using Slot = void (*)();

// The entries of a table of function pointers, in their order.
template <class Table>
std::vector<Slot> slots_of(const Table &table) {
  // The count of slots below is the table's size divided by the size of one pointer, so a table of
  // 24 bytes gives 3 slots with 8-byte pointers. The assertion stops the build when that division
  // would leave a remainder.
  static_assert(sizeof(Table) % sizeof(Slot) == 0, "a service table holds function pointers only");
  std::vector<Slot> out(sizeof(Table) / sizeof(Slot));
  // The bytes are copied because reading the table through a Slot pointer would break the aliasing
  // rules. Entries of different signatures all end up as Slot, which is enough to compare them
  // with null; they must not be called through this type.
  std::memcpy(out.data(), &table, sizeof(Table));
  return out;
}

// Uses EXPECT rather than ASSERT, so one run reports each null entry of the table. The index in
// the message counts from 0 in the order in which the table's struct declares its entries.
template <class Table>
void expect_all_filled(const Table &table, const char *name) {
  const std::vector<Slot> slots = slots_of(table);
  for (size_t k = 0; k < slots.size(); ++k) EXPECT_NE(slots[k], nullptr) << name << " entry " << k << " is unfilled";
}

// Turns function pointers of different signatures into one type, so that they fit in the same
// Entry array and can be compared there. Passing F by value makes a plain function name decay to
// its pointer. The cast from function to object pointer is conditionally supported in C++, so it
// needs a platform where both have the same representation.
template <class F>
const void *address(F f) {
  return reinterpret_cast<const void *>(f);
}

// One row of the comparison: the pointer the table holds when the array is built, and the function
// that should be there. The name serves the failure message.
struct Entry {
  const char *name;
  const void *installed;
  const void *owner;
};

}  // namespace

// The tables are global and nothing in this test fills them, so they must already be filled when
// it starts. A test that empties them has to put them back before it ends, or the result here
// would depend on the order of the tests.
TEST(ServiceTables, EveryEntryIsFilledInAWholeEngine) {
  expect_all_filled(lp_factor_services, "lp_factor_services");
  expect_all_filled(lp_barrier_services, "lp_barrier_services");
  expect_all_filled(lp_annotation_upkeep, "lp_annotation_upkeep");
  expect_all_filled(qp_factor_services, "qp_factor_services");
  expect_all_filled(mip_data_services, "mip_data_services");
  expect_all_filled(lp_release_services, "lp_release_services");
  expect_all_filled(gc_copy_services, "gc_copy_services");
  expect_all_filled(network_file_services, "network_file_services");
  expect_all_filled(lp_mip_data_upkeep, "lp_mip_data_upkeep");
  expect_all_filled(lp_quadratic_upkeep, "lp_quadratic_upkeep");
}

// Each entry runs exactly its owner's function: a swapped or misplaced filler
// would free or answer the wrong record.
TEST(ServiceTables, EachEntryIsItsOwnersFunction) {
  // These are references to the global tables, not copies, so the rows below read what is
  // installed at the moment the test runs.
  const LpReleaseServices &r = lp_release_services;
  const MipDataServices &m = mip_data_services;
  const LpMipDataUpkeep &u = lp_mip_data_upkeep;
  const LpQuadraticUpkeep &q = lp_quadratic_upkeep;
  // The rows are written by hand: an entry added to one of these tables is compared with its owner
  // once it gets a row here. The factor, barrier, annotation and QP factor tables have no rows, so
  // for them the test above checks just that the entries are not null.
  const Entry entries[] = {
      {"free_factor", address(r.free_factor), address(lu_free_factor_of_variant)},
      {"empty_factor", address(r.empty_factor), address(lu_reset_factor_of_variant)},
      {"free_primal_state", address(r.free_primal_state), address(spx_free_primal_state)},
      {"free_dual_state", address(r.free_dual_state), address(opt_free_dual_state)},
      {"free_set_aside_dual_state", address(r.free_set_aside_dual_state), address(opt_free_set_aside_dual_state)},
      {"dual_costs_stale", address(r.dual_costs_stale), address(opt_invalidate_dual_costs)},
      {"dual_norms_stale", address(r.dual_norms_stale), address(spx_invalidate_dual_norms)},
      {"row_copy_invalid", address(r.row_copy_invalid), address(spx_invalidate_row_copy)},
      {"row_copy_reset", address(r.row_copy_reset), address(spx_reset_row_copy)},
      {"free_row_copy", address(r.free_row_copy), address(spx_free_row_copy)},
      {"row_copy_valid", address(r.row_copy_valid), address(spx_row_copy_valid)},
      {"set_row_copy_valid", address(r.set_row_copy_valid), address(spx_set_row_copy_valid)},
      {"discard_presolve", address(r.discard_presolve), address(pre_discard_presolve)},
      {"free_sifting_state", address(r.free_sifting_state), address(opt_free_sifting_state)},
      {"free_qp_simplex_state", address(r.free_qp_simplex_state), address(qp_free_simplex_state)},
      {"release_barrier_workspace", address(r.release_barrier_workspace), address(bar_release_problem_workspace)},
      {"free_conflict", address(r.free_conflict), address(conf_free_groups)},
      {"free_mip_object", address(r.free_mip_object), address(mip_free_problem_mip_object)},
      {"free_node_link", address(r.free_node_link), address(mip_free_node_link)},
      {"has_mip_solution", address(m.has_mip_solution), address(mip_has_mip_solution)},
      {"has_incumbent", address(m.has_incumbent), address(mip_has_incumbent)},
      {"incumbent_has_values", address(m.incumbent_has_values), address(mip_incumbent_has_values)},
      {"incumbent_values", address(m.incumbent_values), address(mip_get_incumbent_values)},
      {"status_is_relaxed", address(m.status_is_relaxed), address(mip_status_is_relaxed)},
      {"solution_primal_feasible", address(m.solution_primal_feasible), address(mip_solution_primal_feasible)},
      {"solution_dual_feasible", address(m.solution_dual_feasible), address(mip_solution_dual_feasible)},
      {"pool_count", address(m.pool_count), address(mip_pool_get_num_solutions)},
      {"pool_values", address(m.pool_values), address(mip_pool_get_x)},
      {"pool_objective", address(m.pool_objective), address(mip_pool_get_objective)},
      {"pool_solution_name", address(m.pool_solution_name), address(mip_pool_solution_name)},
      {"reformulated_copy", address(gc_copy_services.reformulated_copy), address(gc_reformulated_copy)},
      {"free_reformulated_copy", address(gc_copy_services.free_reformulated_copy),
       address(gc_free_reformulated_copy)},
      {"read_problem", address(network_file_services.read_problem), address(net_read_problem_stream)},
      {"free_model_data", address(u.free_model_data), address(mip_free_model_data)},
      {"free_problem_mip_data", address(u.free_problem_mip_data), address(mip_free_problem_mip_data)},
      {"free_problem_mip_data_partial", address(u.free_problem_mip_data_partial),
       address(mip_free_problem_mip_data_partial)},
      {"release_symmetry_group", address(u.release_symmetry_group), address(mip_release_symmetry_group)},
      {"map_deleted_columns", address(u.map_deleted_columns), address(mip_map_deleted_columns)},
      {"copy_mip_model", address(u.copy_mip_model), address(mip_copy_mip_model)},
      {"drop_mip_data", address(u.drop_mip_data), address(mip_drop_mip_data)},
      {"copy_mip_starts", address(u.copy_mip_starts), address(mip_copy_mip_starts)},
      {"pool_free", address(u.pool_free), address(mip_pool_free)},
      {"pool_note_model_change", address(u.pool_note_model_change), address(mip_pool_note_model_change)},
      {"pool_filters_free", address(u.pool_filters_free), address(mip_pool_filters_free)},
      {"pool_filters_drop_types", address(u.pool_filters_drop_types), address(mip_pool_filters_drop_types)},
      {"extend_indicator_indexes", address(u.extend_indicator_indexes), address(mip_extend_indicator_indexes)},
      {"renumber_indicator_rows_by_map", address(u.renumber_indicator_rows_by_map),
       address(mip_renumber_indicator_rows_by_map)},
      {"free_data", address(q.free_data), address(qp_free_data)},
      {"free_kkt_layout", address(q.free_kkt_layout), address(qp_free_kkt_layout)},
      {"free_kkt_problem", address(q.free_kkt_problem), address(qp_free_kkt_problem)},
      {"invalidate_kkt_problem", address(q.invalidate_kkt_problem), address(qp_invalidate_kkt_problem)},
      {"clear_kkt_bounds_flag", address(q.clear_kkt_bounds_flag), address(qp_clear_kkt_bounds_flag)},
      {"free_q_factors", address(q.free_q_factors), address(qp_free_q_factors)},
      {"grow_q_storage", address(q.grow_q_storage), address(qp_grow_q_storage)},
      {"scale_q", address(q.scale_q), address(qp_scale_q)},
      {"unscale_q", address(q.unscale_q), address(qp_unscale_q)},
      {"copy_quadratic_objective", address(q.copy_quadratic_objective), address(qp_copy_quadratic_objective)},
      {"scale_kkt_problem", address(q.scale_kkt_problem), address(qp_scale_kkt_problem)},
      {"extend_columns", address(q.extend_columns), address(qp_extend_columns)},
      {"delete_cols", address(q.delete_cols), address(qp_delete_cols)},
      {"delete_set_cols", address(q.delete_set_cols), address(qp_delete_set_cols)},
      {"flush_pending_changes", address(q.flush_pending_changes), address(qp_flush_pending_changes)},
  };
  // A null entry fails here too, since it differs from its owner's address. The loop goes on after
  // a mismatch, so two swapped entries show up as two failures with both names.
  for (const Entry &e : entries) EXPECT_EQ(e.installed, e.owner) << e.name;
}

namespace {

// Empties the tables through which the problem reaches the areas above it for
// the lifetime of the object (a build without those owners), and puts them back.
struct WithoutOwners {
  // The initializer list saves the four tables before the body clears anything; saving them in the
  // body after the first assignment would keep empty tables. The upkeep and factor tables are not
  // touched and stay filled during the guard's life.
  WithoutOwners()
      : release(lp_release_services), mip(mip_data_services), copy(gc_copy_services), net(network_file_services) {
    // Assigning an empty brace list resets the whole table, so an entry added to one of these
    // three types is emptied without an edit here.
    lp_release_services = {};
    gc_copy_services = {};
    network_file_services = {};
    // Only the readers: the holder's releases keep their owners.
    MipDataServices readers = mip_data_services;
    // This table is emptied field by field, because some of its entries have to stay. A new reader
    // must therefore be added to this list, or it would keep its owner during the run without
    // owners.
    readers.has_mip_solution = nullptr;
    readers.has_incumbent = nullptr;
    readers.incumbent_has_values = nullptr;
    readers.incumbent_values = nullptr;
    readers.status_is_relaxed = nullptr;
    readers.solution_primal_feasible = nullptr;
    readers.solution_dual_feasible = nullptr;
    readers.pool_count = nullptr;
    readers.pool_values = nullptr;
    readers.pool_objective = nullptr;
    readers.pool_solution_name = nullptr;
    mip_data_services = readers;
  }
  // Restoring in the destructor covers every way out of the block, including an exception. The
  // tables are shared by the whole test program, so later tests would otherwise run with null
  // entries.
  ~WithoutOwners() {
    lp_release_services = release;
    mip_data_services = mip;
    gc_copy_services = copy;
    network_file_services = net;
  }
  // Full copies of the tables, taken by value. Members are initialized in this declaration order,
  // which the constructor's list follows.
  LpReleaseServices release;
  MipDataServices mip;
  GcCopyServices copy;
  NetworkFileServices net;
};

// What the readers and the LP writer give for an unsolved MIP, and that
// changing and freeing it work.
struct Answers {
  // Most fields hold the status a call returned, while pool holds a count and method and soltype
  // are outputs of the solution info call. The start value -1 makes an output that the call never
  // wrote visible, and equal in both runs if neither wrote it.
  int objval = -1, x = -1, solninfo = -1, method = -1, soltype = -1, pool = -1, poolx = -1, poolobj = -1, chg = -1;
  std::string written;
  // A field added to the struct must be added here as well, otherwise a difference in it would
  // pass unnoticed.
  bool operator==(const Answers &o) const {
    return objval == o.objval && x == o.x && solninfo == o.solninfo && method == o.method && soltype == o.soltype &&
           pool == o.pool && poolx == o.poolx && poolobj == o.poolobj && chg == o.chg && written == o.written;
  }
};

// Builds the same small model on each call: two columns between 0 and 4 with costs 1 and 2, and
// one row asking that their sum be at least 1. Two calls can therefore differ only through the
// tables installed at the time.
Answers unsolved_mip(const std::string &file) {
  Answers a;
  vtest::DenseModel d(1, {1, 2}, {0, 0}, {4, 4}, {{1, 1}}, "G", {1});
  const char ctype[] = {'I', 'C'};
  const int idx[] = {0, 1};
  EXPECT_EQ(VRNchgctype(d.env, d.lp, 2, idx, ctype), 0);
  double obj = 0, x[2] = {0, 0};
  // The statuses are recorded, not checked, because the caller decides by comparing two runs. The
  // values left in obj and x are not part of the answer.
  a.objval = VRNgetobjval(d.env, d.lp, &obj);
  a.x = VRNgetx(d.env, d.lp, x, 0, 1);
  int pfeas = 0, dfeas = 0;
  a.solninfo = VRNsolninfo(d.env, d.lp, &a.method, &a.soltype, &pfeas, &dfeas);
  a.pool = VRNgetsolnpoolnumsolns(d.env, d.lp);
  a.poolx = VRNgetsolnpoolx(d.env, d.lp, 0, x, 0, 1);
  a.poolobj = VRNgetsolnpoolobjval(d.env, d.lp, 0, &obj);
  // Bound changes run the invalidation table; the writer makes its copy.
  const char lu = 'U';
  const double bd = 3;
  // With a count of 1 just the first element of idx is used, so column 0 gets its upper bound
  // lowered from 4 to 3 and column 1 keeps 4.
  a.chg = VRNchgbds(d.env, d.lp, 1, idx, &lu, &bd);
  EXPECT_EQ(VRNwriteprob(d.env, d.lp, file.c_str(), "LP"), 0);
  // The text of the file is kept, not its path, since the two runs write to different names.
  a.written = vtest::slurp(file);
  return a;  // the problem is freed with d
}

}  // namespace

// The run with filled tables comes first and is the reference for the run without owners.
TEST(ServiceTables, UnfilledEntriesLeaveTheProblemWorking) {
  vtest::TempDir dir;
  const Answers filled = unsolved_mip(dir.file("filled.lp"));
  Answers empty;
  {
    // The guard has its own block, so the model is built, queried, written and freed with the
    // emptied tables, and the tables are back before the checks below.
    WithoutOwners guard;
    empty = unsolved_mip(dir.file("empty.lp"));
  }
  // These checks pin the reference run to known results. Without them, two runs that failed in the
  // same way would still compare equal.
  EXPECT_EQ(filled.objval, VRNERR_NO_SOLN);
  EXPECT_EQ(filled.x, VRNERR_NO_SOLN);
  EXPECT_EQ(filled.chg, 0);
  EXPECT_FALSE(filled.written.empty());
  EXPECT_TRUE(filled == empty) << "filled: objval " << filled.objval << " x " << filled.x << " method "
                               << filled.method << " pool " << filled.pool << " poolx " << filled.poolx
                               << "; empty: objval " << empty.objval << " x " << empty.x << " method "
                               << empty.method << " pool " << empty.pool << " poolx " << empty.poolx;
}
