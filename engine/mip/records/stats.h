// stats: the search statistics of a MIP object.
//
// Each thread counts in its own MipObject; the search merges a worker's counts
// into the master and back through a shared base, the StatsSnapshot (both give
// up the base, both add their values, both take the sum).  RunSummary is the
// block of run-level figures embedded in the MipObject: restarts, carried
// counts of earlier runs, the final bound, the search strategy and the thread
// times of the parallel search.
#pragma once

#include <cstdint>

struct Environment;
struct MipObject;
struct MipNodeData;
struct WorkCounter;
struct StatsSnapshot;

struct RunSummary {
  int32_t restart_flag;           // 1 when the driver restarts the solve after presolving again; 0
  int32_t restart_count;          // restarts so far; 0
  int32_t summary_word;           // kept for the driver
  int64_t restart_node_limit;     // pending node count of a restart decision; 0
  double restart_threshold;       // threshold of the restart decision; 0 (0.3 for the parallel root)
  int64_t carried_nodes;          // nodes of earlier runs of the same solve; 0
  int64_t carried_word;           // 0
  int64_t carried_words[5];       // 0; entry 3 is carried_iterations (iterations of earlier runs)
  int64_t driver_word;            // kept for the driver and root processing
  double final_bound;             // best bound recorded for the user; -1e75
  int32_t search_strategy;        // VRN_PARAM_MIPSEARCH as refreshed for the parallel root; 0
  int32_t search_word;            // 0
  int64_t summary_block[14];      // kept for the driver
  int32_t worker_count;           // threads of the parallel branch and cut; 0
  double wait_time;               // average wait time of the threads, seconds; 0
  double sync_time;               // sync time, seconds; 0
  int64_t summary_words[2];       // 0
  int32_t summary_tail[14];       // fourteen cut parameters recorded by the parallel root
};

constexpr int RUN_SUMMARY_CARRIED_ITERATIONS = 3;   // entry of carried_words

struct HeuristicStats;
struct ProbingStats;
struct KappaStats;

// The shared base of the delta merge of two objects' statistics: a copy of the
// counters of the object it was taken from.
struct StatsSnapshot {
  int64_t counters[7];              // the object's counters
  double counters_tail;             // and their trailing double
  int32_t applied_cuts[31];         // applied_cuts
  int32_t snapshot_word;            // snapshot_word
  int64_t lp_solves[9];             // the 27 node-LP counters, in the object's order
  int64_t lp_iterations[9];
  int64_t lp_work[9];
  int32_t best_pair[2];             // best_pair
  RunSummary summary;               // the run summary
  HeuristicStats *heuristics;       // copy of the heuristic statistics, or null
  ProbingStats *probing;            // copies of both probing statistics, or null
  ProbingStats *probing_2;
  KappaStats *kappa;                // copy of the condition-number statistics, or null
  double injected;                  // injected_value
  int64_t cut_values[31];           // cut_type_values
  int64_t cut_counts[31];           // cut_type_counts
};

// The values listed with the fields above.
void mip_init_run_summary(RunSummary *summary);
// worker_count 0: takes threads and both times; otherwise adds the two times.
void mip_accumulate_thread_stats(RunSummary *summary, int threads, double sync_value, double wait_value);

// --- snapshots and the delta merge -----------------------------------------
// A new snapshot of the object, taken under its read lock (a blocking wait is
// added to worker_env's lock-wait total); null with 1001 or a copy status.
StatsSnapshot *mip_take_stats_snapshot(Environment *env, Environment *worker_env, MipObject *mip, int *status);
void mip_free_stats_snapshot(Environment *env, StatsSnapshot **snapshot_p);
void mip_stats_subtract_snapshot(Environment *env, StatsSnapshot *snapshot, MipObject *mip, MipNodeData *node_data);
void mip_stats_add_to_snapshot(Environment *env, StatsSnapshot *snapshot, MipObject *mip);
void mip_stats_restore_from_snapshot(Environment *env, StatsSnapshot *snapshot, MipObject *mip,
                                     MipNodeData *node_data);
// The delta merge of a worker copy into the master over the worker's last
// snapshot, for the reported statistics the parallel search's count exchange
// leaves to it: the condition-number statistics and the cut-type pairs
// (M -= S, W -= S, S += M, S += W, M := S, W := S).  Both objects, and the
// snapshot as the base of the next merge, then hold the master's values plus
// the worker's growth since the snapshot.  The heuristic outcomes stay each
// copy's: a worker weighs them against its own work count when it sizes a
// heuristic's budget.  Under the master's write lock; nothing when the worker
// is the master.
void mip_stats_merge_worker_tables(StatsSnapshot *snapshot, MipObject *master, MipObject *worker);
// The two three-bit fields (bits 6-8, 9-11) of first take the smaller of theirs
// and second's; then first is copied over second.
void mip_merge_row_flag_bits(int count, int32_t *first, int32_t *second, WorkCounter *counter);
// Each node-LP counter of mip becomes the larger of its and other's.
void mip_merge_stats_maximum(MipObject *mip, const MipObject *other);
// Copies the run statistics of source into target (incumbent too when the flag
// is set); the status of the node-log copy.
int mip_copy_run_statistics(Environment *env, MipObject *target, MipObject *source, int incumbent_flag);

// --- node-LP counters ------------------------------------------------------
void mip_count_node_lp_solve(MipObject *mip, int kind, int64_t iterations, int64_t work);
// lp_iterations[kind] / (lp_solves[kind] + extra), 1e75 when the divisor is not positive.
double mip_avg_node_lp_iterations(const MipObject *mip, int kind, int64_t extra);
// lp_work[kind] / lp_solves[kind], 1e75 when none was counted.
double mip_avg_node_lp_work(const MipObject *mip, int kind);

// Sets the injected progress value under the object's write lock; 0.
int mip_inject_progress_bound(Environment *env, MipObject *mip, double value);
