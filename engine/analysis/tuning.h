// tuning: the records and routines of the tuning tool, inside the analysis area.
//
// The tuning tool runs the optimizers many times on one problem or on a set of
// problem files, each run under a candidate parameter setting (a test), and
// hands back the setting that did best, measured in ticks (repeatable) unless a
// per-run time limit in seconds asks for the clock.
//
//  - TuningProblemSet: the problems of one tuning run (in-memory problem and its
//    permuted repeat copies, or problem files read again for each use);
//  - TuningTestList: the tests of a plan, the settings imposed on every test
//    (base) and those the caller fixed;
//  - TuningResults / TuningRunRecord: one record per test and problem, kept
//    across the batches of a plan;
//  - TestSummary: the mean over a test's records that the plans and the
//    best-test report judge it by.
//
// The workers behind the exported functions (tuning_sets.cpp) build the set and
// the fixed settings, run the driver (tuning_driver.cpp) through opt_run_tuning
// and write the tuned settings back.  The driver shields the environment and
// picks the plan by the kinds of problems; a plan chooses its tests from the
// results and summaries alone and hands them to the runner
// (tuning_runner.cpp), then to the best-test report.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct ParamSet;
struct Stopwatch;
struct WorkCounter;

// ---------------------------------------------------------------------------
// Constants
//
// The tuning statuses (VRN_TUNE_ABORT 1, VRN_TUNE_TILIM 2, VRN_TUNE_DETTILIM 3),
// the measures (VRN_TUNE_AVERAGE 1, VRN_TUNE_MINMAX 2) and VRNERR_TUNE_MIXED
// (1730) come from the public constants header.

// Hidden parameters the tuning reads or holds.
constexpr int TUNE_PARAM_PERMUTE_SEED = 1088;   // seed of lp_permute_problem for the repeat copies
constexpr int TUNE_PARAM_GOAL = 1119;           // TuningGoal, 0..4
constexpr int TUNE_PARAM_REREAD = 1117;         // held at 0 while a problem file is read again

// ---------------------------------------------------------------------------
// Problem set

struct TuningProblemEntry {
  vrnlp *problem;          // the problem; null between uses for a problem read from a file
  char *file_name;         // owned copy of the file name; null for an in-memory problem
  char *file_type;         // owned copy of the file type; null when none was given
  int32_t num_cols;
  int32_t num_rows;
  int32_t num_indicators;
  int32_t num_qconstrs;
  int64_t num_nonzeros;
  int32_t num_int;         // general-integer columns
  int32_t num_bin;         // binary columns
  int32_t num_semi;        // semi-continuous plus semi-integer columns
  int32_t num_sos;
  int32_t is_mip;          // any integer, binary, semi column, SOS or indicator
  int32_t is_qcp;          // quadratic constraints
  int32_t has_q;           // quadratic objective
};

struct TuningProblemSet {
  int32_t count;               // problems held
  int32_t capacity;            // entries allocated: 10 at creation, doubled when full
  int32_t all_mip;             // AND of the entries' is_mip (1 for an empty set)
  int32_t all_qcp;             // AND of the entries' is_qcp
  int32_t all_qp;              // AND of the entries' has_q
  int32_t any_non_lp;          // OR of (is_mip or is_qcp or has_q)
  TuningProblemEntry *entries; // the problems in the order added
};

// ---------------------------------------------------------------------------
// Test list

constexpr int TUNE_NAME_BYTES = 32;   // a test name: at most 31 characters and a zero

struct TuningTestList {
  ParamSet *base_params;    // settings imposed on every test; may be null
  ParamSet *fixed_params;   // copy of the caller's fixed settings; may be null
  int32_t count;            // tests held
  int32_t capacity;         // slots allocated: 10 at creation, doubled when full
  ParamSet **settings;      // one per test: the settings that make the test
  char **names;             // one per test, pointing into name_slots
  char *name_slots;         // capacity * TUNE_NAME_BYTES bytes
};

// ---------------------------------------------------------------------------
// Results

struct TuningRunRecord {
  int32_t filled;             // 1 once the run is stored
  int32_t status;             // the problem's solution status after the run
  int32_t method;             // solution method (VRN_ALG_MIP for a MIP run)
  int32_t primal_feasible;
  int32_t dual_feasible;
  double objective;           // objective times the sense; 1e75 without a primal feasible solution
  double best_bound;          // MIP best bound times the sense; -1e75 when none
  double root_cut_bound;      // last root bound recorded during the cut passes
  double root_first_bound;    // first root bound recorded
  double gap;                 // MIP relative gap; 1e75 for any other run
  double measure;             // ticks when measuring deterministically, else seconds
  double phase1_seconds;
  double root_seconds;
  double phase1_ticks;
  double root_ticks;
  int64_t iterations;
  int64_t root_cut_counter;
  int64_t root_first_counter;
  int32_t run_records_less_one;   // -1 for a run without MIP statistics
  int64_t nodes;
  int64_t search_counter;
  int64_t incumbent_found_at;     // -1 without incumbent
  int64_t cuts_added;
  int32_t start_cols;             // set only with MIP statistics
  int32_t start_rows;
};

struct TuningResults {
  TuningProblemSet *problem_set;   // the set the table was made for
  TuningTestList *test_list;       // the list the table was made for
  int32_t slots;                   // records per row (problems)
  int32_t rows;                    // rows (tests)
  TuningRunRecord **row;           // row t: slots records, record i for problem i
};

// The condensed result of one test over its filled records (means; the MIP
// entries summed over MIP records, divided by all filled records).
struct TestSummary {
  double unsolved;
  double gap;
  double cut_gain;
  double tree_gain;
  double total_gain;
  double solved_time;
  double phase1_seconds;
  double root_seconds;
  double phase1_ticks;
  double root_ticks;
  double iterations;
  double root_cut_counter;
  double root_first_counter;
  double run_records;
  double nodes;
  double search_counter;
  double incumbent_found_at;
  double cuts_added;
  double start_cols;
  double start_rows;
  int32_t count;              // filled records; 0 leaves every entry 0
};

// Solved and time-limit statuses of a run.
bool tune_is_solved_status(int status);
bool tune_is_time_limit_status(int status);

// ---------------------------------------------------------------------------
// Workers behind the exported functions (tuning_sets.cpp)

int tune_tuneparam(Environment *env, vrnlp *lp, int int_count, const int *int_numbers, const int *int_values,
                   int double_count, const int *double_numbers, const double *double_values, int string_count,
                   const int *string_numbers, const char *const *string_values, int *tune_status);
int tune_tuneparamprobset(Environment *env, int file_count, const char *const *file_names,
                          const char *const *file_types, int int_count, const int *int_numbers,
                          const int *int_values, int double_count, const int *double_numbers,
                          const double *double_values, int string_count, const int *string_numbers,
                          const char *const *string_values, int *tune_status);
// The same two with the fixed settings read from a parameter file (null: none)
// and, for the set form, the problem files named in a list file.  Exported as
// VRNEtuneparamfile and VRNEtuneparamprobsetfiles (vrnsolve's --tune and
// --tune-set), without the table's checks: each checks the environment (and
// the problem: 1009, its owner) itself.
int tune_tuneparam_file(Environment *env, vrnlp *lp, const char *param_file, int *tune_status);
int tune_tuneparamprobset_files(Environment *env, const char *param_file, const char *list_file,
                                int *tune_status);

// The names of a list file: one whitespace-free token per line, each line
// shorter than 512 characters.  *names_out is one block (the pointer array
// followed by the texts, environment allocator; free with mem_free).  1423
// when the file cannot be opened, 1426 for a line without a token or with more
// than one, or of 512 characters or more; 1001.
int tune_read_list_file(Environment *env, const char *path, int *count_out, char ***names_out);
// The same on bytes in memory (the reader's core, also the fuzz target's door).
int tune_parse_list(Environment *env, const char *data, int64_t size, int *count_out, char ***names_out);

TuningProblemSet *tune_create_problem_set(Environment *env, int *status);
void tune_free_problem_set(Environment *env, TuningProblemSet **set_p);
int tune_add_problem_to_set(TuningProblemSet *set, Environment *env, vrnlp *lp);
int tune_read_problem_for_set(TuningProblemSet *set, Environment *env, const char *file_name,
                              const char *file_type);
int tune_add_repeat_copies(Environment *env, vrnlp *lp, vrnlp ***copies_out, int repeat,
                           TuningProblemSet *set);
int tune_check_problem_set_after(Environment *env, TuningProblemSet *set);
void tune_release_problem(TuningProblemSet *set, Environment *env, int index);
int tune_problem_count(const TuningProblemSet *set);
int tune_all_miqcp(const TuningProblemSet *set);
// Reads entry `index`'s file again into a fresh problem (entry->problem) with
// hidden parameter 1117 held at 0; an in-memory entry is left as it is.
int tune_load_problem(TuningProblemSet *set, Environment *env, int index);

// ---------------------------------------------------------------------------
// Driver (tuning_driver.cpp)

int tune_run_tuning(Environment *env, TuningProblemSet *set, const ParamSet *fixed, ParamSet **tuned_out,
                    int *tune_status);

// ---------------------------------------------------------------------------
// Test list (tuning_sets.cpp)

TuningTestList *tune_create_test_list(Environment *env, int *status);
int tune_add_test(Environment *env, TuningTestList *list, const ParamSet *settings, const char *name);
int tune_set_base_params(Environment *env, TuningTestList *list, const ParamSet *params);
int tune_set_fixed_params(Environment *env, TuningTestList *list, const ParamSet *params);
int tune_set_unless_fixed(Environment *env, const ParamSet *fixed, ParamSet *test, int number, int value);
void tune_free_test_list(Environment *env, TuningTestList **list_p);

// ---------------------------------------------------------------------------
// Runner (tuning_runner.cpp)

// Progress modes of tune_run_tests.
constexpr int TUNE_PROGRESS_NONE = -3;        // no progress computed
constexpr int TUNE_PROGRESS_LAST = -1;        // this is the last batch
constexpr int TUNE_PROGRESS_LAST_PLUS3 = -2;  // the last batch with three more runs per problem

int tune_run_tests(Environment *env, TuningProblemSet *set, TuningTestList *list, int banner, int measure,
                   int first_test, double overall_time, double overall_ticks, double run_limit,
                   Stopwatch *stopwatch, int deterministic, int progress_mode, double *progress,
                   TuningResults **results_p, int *tune_status);
double tune_best_reference_time(const TuningResults *results, int tests, int problems, int measure);
double tune_estimate_remaining(int measure, int first_test, int tests, const double *spent, double w0);
void tune_free_results(Environment *env, TuningResults **results_p);
// The record of test t on problem i, growing the table by doubling; null and
// *status 1001 when memory is short.
TuningRunRecord *tune_results_record(Environment *env, TuningResults *results, int test, int problem,
                                     int *status);
// A table for `problems` problems and `tests` tests, every record unfilled.
TuningResults *tune_create_results(Environment *env, TuningProblemSet *set, TuningTestList *list,
                                   int problems, int tests, int *status);

// Summary of test `test` over its filled records; charges the counter.
void tune_summarize_test(const TuningResults *results, int test, TestSummary *out, WorkCounter *counter);

// ---------------------------------------------------------------------------
// Plans and the best-test report (tuning_plans.cpp, tuning_report.cpp)
//
// A plan's choice of tests is a function of the TuningResults and the
// TestSummary records alone; running them is the runner's.

int tune_report_best_test(Environment *env, const TuningResults *results, int problem_count, int deterministic,
                          int measure, int goal, ParamSet **tuned_out);
int tune_rank_by_goal_average(Environment *env, const TuningResults *results, int goal, int *best_out);
int tune_rank_by_goal_worst(Environment *env, const TuningResults *results, int goal, int *best_out);

int tune_plan_mip_tests(Environment *env, TuningProblemSet *set, const ParamSet *base, const ParamSet *fixed,
                        Stopwatch *stopwatch, int deterministic, double overall_time, double overall_ticks,
                        double run_limit, int measure, int goal, ParamSet **tuned_out, int *tune_status);
int tune_plan_lp_tests(Environment *env, TuningProblemSet *set, const ParamSet *base, const ParamSet *fixed,
                       Stopwatch *stopwatch, int deterministic, double overall_time, double overall_ticks,
                       double run_limit, int measure, int goal, ParamSet **tuned_out, int *tune_status);
TuningTestList *tune_plan_lp_method_tests(Environment *env, TuningProblemSet *set, const ParamSet *base,
                                          const ParamSet *fixed, int *method_out, int *status);
TuningTestList *tune_plan_qp_tests(Environment *env, TuningProblemSet *set, const ParamSet *base,
                                   const ParamSet *fixed, int *fixed_method_out, int *status);

int tune_run_short_tests(Environment *env, TuningProblemSet *set, const ParamSet *base, const ParamSet *fixed,
                         Stopwatch *stopwatch, int deterministic, double overall_time, double overall_ticks,
                         double run_limit, int measure, TestSummary defaults, TuningResults *main_results,
                         TuningTestList *main_list, int *tune_status, double *progress);
double tune_score_test(const TestSummary *summary, double time_scale, double gap_scale);
ParamSet *tune_get_test_params(const TuningResults *results, int test, int *status);
int tune_add_family_setting(Environment *env, const ParamSet *fixed, ParamSet *target, int family, int kind);
int tune_add_cut_setting(Environment *env, const ParamSet *fixed, ParamSet *target, int kind);
int tune_add_node_lp_setting(Environment *env, const ParamSet *fixed, ParamSet *target, int kind);
int tune_next_combination(const int option_counts[4], int combination[4], WorkCounter *counter);

// ---------------------------------------------------------------------------
// Optimizer front of the tuning (tuning_driver.cpp): runs tune_run_tuning
// directly inside a running call, else as a job on the environment's thread
// team with the deterministic flag and thread count the fixed settings ask for.
int opt_run_tuning(Environment *env, TuningProblemSet *set, const ParamSet *fixed, ParamSet **tuned_out,
                   int *tune_status);
