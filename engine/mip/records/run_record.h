// run_record: the run record of the branch-and-cut search.
//
// A RunRecord collects the statistics of one run of the search (a solve that
// restarts after presolving again leaves several, kept in the problem's
// RunRecordList).  Root processing, the cut loop, node processing, the incumbent
// code, pruning and node files report into it; the progress check reads it.
// Reports take the record's write lock, reads its read lock; a worker's copy is
// merged back with baselines so that nothing is counted twice.  Every operation
// accepts a null record.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct MipObject;
struct MipNode;

// Kinds of mip_node_added / mip_node_removed.
enum MipNodeReportKind {
  MIP_NODE_CREATED = 0,        // children of a branching, a node put into a new tree
  MIP_NODE_PRUNED_HELD = 1,    // pruned by a new incumbent while held
  MIP_NODE_PRUNED_EXCHANGE = 2,  // held node pruned at a worker exchange
  MIP_NODE_PRUNED_BOUND = 3,   // pruned in the queue by bound
  MIP_NODE_CLOSED = 4,         // finished, at or above the cutoff on entry, or taken out at the end
  MIP_NODE_REBOUND = 5,        // taken out and put back with a new bound
  MIP_NODE_DROPPED = 6,        // dropped without being processed
};

struct RunRecord {
  GuardedRwLock lock;
  int32_t columns;               // columns when the run began
  int32_t rows;                  // rows when the run began
  int64_t root_reports;
  int64_t node_count;            // node counter of the last node report
  int64_t open_nodes;            // nodes added minus nodes removed
  int64_t open_node_baseline;    // open nodes at the last merge
  int64_t fixing_node_count;     // node count of the global reduced-cost fixing
  double cut_loop_seconds;
  double root_seconds;
  double cut_loop_ticks;
  double root_ticks;
  double first_bound;            // 1e75
  double last_root_bound;        // 1e75
  int64_t last_root_iterations;
  int64_t first_iterations;
  int32_t root_cuts;
  int32_t nodes_seen;            // 1 once a node report saw open nodes
  int64_t last_iterations;
  double last_best_bound;        // -1e75
  double last_incumbent;         // 1e75
  int64_t last_open_nodes;
  int64_t max_open_nodes;
  int32_t incumbents;
  int32_t stall_flag;
  int64_t stall_tests;
  int64_t stall_streak;
  int32_t test_count;
  double test_balance;
  double test_incumbent;         // 1e75
  double test_bound;             // -1e75
  int64_t test_found_at;         // -1
  double node_balance;
  double balance_sum;
  double balance_baseline;
  double balance_weight;
  double balance_decay;          // 0.998046875
  double count_average;
  double count_sum;
  double count_baseline;
  double count_weight;
  double count_decay;            // 0.998046875
  int32_t incumbent_reports;
  int64_t root_report_baseline;
  int32_t root_cut_baseline;
  int32_t incumbent_baseline;
  int32_t incumbent_report_baseline;
};

struct RunRecordList {
  int32_t capacity;
  int32_t count;
  RunRecord **records;   // [capacity]
};

// Summary of the runs for the tuning tool.
struct RunSummaryValues {
  int32_t restarts;
  int64_t root_reports;
  double cut_loop_ticks;
  double cut_loop_seconds;
  int32_t columns;
  int32_t rows;
  double first_bound;
  int64_t first_iterations;
  double root_seconds;
  double root_ticks;
  double last_root_bound;
  int64_t last_root_iterations;
};

int mip_create_run_record_list(Environment *env, RunRecordList **out, int capacity);
int mip_add_run_record(Environment *env, vrnlp *lp, MipObject *mip, int columns, int rows);
int mip_clone_run_record(Environment *env, const RunRecord *source, RunRecord **out);
void mip_free_run_record(Environment *env, RunRecord **record_p);
void mip_free_run_record_list(Environment *env, vrnlp *lp);
// Hands the run records of `from` to `to` (whose own are freed): a problem
// about to be discarded leaves the records of its searches to the problem
// it was made from.  Nothing moves when `from` has none.
void mip_move_run_records(Environment *env, vrnlp *from, vrnlp *to);
void mip_report_root(Environment *env, RunRecord *record, int64_t iterations, int cuts_added, double bound);
void mip_report_root_times(RunRecord *record, int phase, double seconds, double ticks);
void mip_report_node(Environment *env, RunRecord *record, int64_t iterations, int64_t node_count,
                     int64_t open_nodes, int64_t fractional_change, double best_bound);
void mip_report_incumbent(Environment *env, RunRecord *record, int64_t iterations, double objective);
void mip_node_added(Environment *env, RunRecord *record, const MipNode *node, int kind);
void mip_node_removed(Environment *env, RunRecord *record, const MipNode *node, int kind);
void mip_nodes_removed(Environment *env, RunRecord *record, int64_t n);
void mip_set_run_horizon(Environment *env, RunRecord *record, double horizon);
double mip_get_node_balance(Environment *env, RunRecord *record);
double mip_get_count_average(Environment *env, RunRecord *record);
void mip_get_root_progress(Environment *env, RunRecord *record, int64_t *root_reports, int *root_cuts,
                           int64_t *last_root_iterations, double *first_bound, double *last_root_bound);
void mip_get_node_progress(Environment *env, RunRecord *record, int64_t *last_iterations, int64_t *node_count,
                           int64_t *last_open_nodes, int64_t *max_open_nodes, int *incumbents,
                           double *last_best_bound, double *last_incumbent);
int mip_get_incumbent_reports(Environment *env, RunRecord *record);
int64_t mip_get_open_nodes(Environment *env, RunRecord *record);
int mip_get_run_count(const RunRecordList *list);
int64_t mip_get_fixing_count(Environment *env, RunRecord *record);
void mip_set_fixing_count(Environment *env, RunRecord *record, int64_t value);
int mip_stall_test(Environment *env, RunRecord *record, int fixed_count, int64_t found_at, double lower_bound,
                   double cutoff);
void mip_merge_run_record(RunRecord *shared, RunRecord *worker, int n);
void mip_summarise_runs(const RunRecordList *list, RunSummaryValues *out);
