// env: the environment record, the root object of the library.
//
// The handle words (magic, dispatch record, served environment, locality) come
// first and in this order: outside code (language bindings, the remote layer, the
// API frame) reads them.  Every allocation of an environment and of its objects
// goes through its allocator; a child shares its parent's allocator, thread
// context and callback lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <pthread.h>

#include "runtime/clk.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "virnolib.h"

struct DispatchRecord;
struct LimitFrame;
struct ThreadContext;
struct TextConverter;
struct VmConfig;
struct GcKindOps;
struct EnvObjectEntry;
struct LpParams;
struct MipParams;
struct BarrierParams;
struct QpParams;
struct NetParams;
struct BendersParams;
struct vrnenv;
struct vrnlp;
struct vrnnet;

// Pause callback: (environment, address of the running-problem field, current
// work units, handle); nonzero asks the run to stop.
typedef int (*EnvPauseFunc)(vrnenv *env, void **running_problem, int64_t units, void *handle);
// Terminate function: (environment, handle); nonzero asks the run to stop.
typedef int (*EnvTerminateFunc)(vrnenv *env, void *handle);

constexpr int32_t ENV_MAGIC = 0x56724e65;        // 'VrNe' while the handle is valid
constexpr int32_t ENV_LOCAL = 0x4c6f4361;        // 'LoCa': served in this process
constexpr int32_t ENV_REMOTE = 0x52654d6f;       // 'ReMo': served by the remote layer

// Kinds of registered objects.
enum EnvObjectKind : int32_t { ENV_OBJ_PROBLEM = 1, ENV_OBJ_CHILD_ENV = 3, ENV_OBJ_NETWORK = 4 };

struct EnvObjectEntry {
  int32_t kind;            // EnvObjectKind
  void *object;            // the registered object
  EnvObjectEntry *next;    // next entry (entries are appended at the tail)
};

// Processor information shared by all environments of the process.
struct ProcessorInfo {
  int32_t online;          // online processors (sysconf): the bound of processor numbers in CPU masks
  int32_t reserved;        // -1
  int32_t usable;          // processors the process may use (affinity mask, CPU quota): thread counts follow it
};

struct Environment {
  // --- handle words (vrnenv) ---
  int32_t magic;                        // ENV_MAGIC while valid
  const DispatchRecord *dispatch;       // API families serving this handle
  Environment *served;                  // environment that serves calls on this handle
  int32_t locality;                     // ENV_LOCAL or ENV_REMOTE
  // --- record ---
  Allocator *allocator;                 // allocator of every block of this environment
  void *foreign_context;                // stored by VRNEsetJNI
  Environment *self;                    // own address while alive; null during destruction
  int32_t clone_count;                  // clone environments (parallel workers, concurrent LP)
  Environment **clones;                 // the clones, clone_count entries; null without clones
  int32_t clone_index;                  // in a clone: its position in the parent's array
  ScratchStack *scratch;                // short-lived blocks (limit frames)
  LpParams *lp_params;                  // general and LP parameters (1001-1160) and LP callbacks
  MipParams *mip_params;                // MIP parameters (2001-2204, hidden 1042) and MIP callbacks
  BarrierParams *bar_params;            // barrier parameters (3001-3041)
  QpParams *qp_params;                  // QP and quadratic-constraint parameters (4001-4016, 1126, 1140)
  NetParams *net_params;                // network parameters (5001-5005) and network callback
  BendersParams *benders_params;        // Benders parameters (1500-1511)
  vrnchannel *channel_ptr[4];           // error, warning, results, log (null without own channels)
  vrnchannel channels[4];               // the four channel records, same order
  pthread_mutex_t *own_mutex_ptr;       // &own_mutex, or null when created without one
  pthread_mutex_t own_mutex;            // guards the standard-output destinations
  Environment *parent;                  // parent environment; null for a root
  int32_t child_count;                  // live child environments registered here
  int32_t state;                        // 0 normal, 1 informational callback running, 2 callbacks cleared
  pthread_mutex_t *callback_lock;       // held around calls into user code; inherited
  int32_t thread_number;                // worker thread this environment serves
  uint64_t random_state;                // current state of the random generator
  uint64_t random_seed;                 // value util_reset_random returns to
  char message_buffer[1024];            // err_format_message output
  int32_t printed_error_code;           // code of the last error line printed through msg_printf (0: none)
  char printed_error_line[1024];        // that line, its placeholders filled (the error string of the code)
  const ProcessorInfo *processor_info;  // process-wide processor record
  int32_t thread_limit;                 // resolves the symbolic parameter bounds
  EnvObjectEntry *objects;              // registry of problems, networks, children
  int32_t registry_active;              // registry functions do nothing while 0
  const char *version_text;             // "12.7.1.0"
  double lock_wait_total;               // seconds spent waiting for guarded locks
  LimitFrame *limit_frame;              // innermost limit frame
  GcKindOps **gc_kind_tables;            // general-constraint operation tables
  int32_t gc_kind_table_count;          // their number
  EnvTerminateFunc terminate_func;      // VRNEsetterminatefunc
  void *terminate_handle;               // its user handle
  EnvPauseFunc pause_func;              // VRNEsetpausecallbackfunc
  void *pause_handle;                   // its user handle
  void *running_problem;                // problem of the optimizer run in progress
  void *running_network;                // network problem of the run in progress
  void *running_sift;                   // sifting state whose callback is running; null otherwise
  WorkCounterStack *counters;           // work-counter stack; counters->current is charged
  ThreadContext *thread_context;        // thread team serving this environment; inherited
  int32_t run_depth;                    // nesting depth of optimizer runs
  vrnlp *api_problem;                   // problem of the innermost optimizer call of the API on this
                                        // environment (the user's problem of its callbacks); null outside
  int32_t api_runs;                     // on a root: optimizer calls of the API in progress on it or on
                                        // one of its children (the environment is in use meanwhile)
  int64_t base_work_units;              // units to add for absolute deterministic time
  TextConverter *converter;             // API-encoding converter
  int32_t converter_is_ascii;           // io_converter_is_ascii_transparent of it
  VmConfig *vm_config;                  // virtual-machine configuration
  struct ModelingWarningState *modeling_state;  // root: the modeling-assistance warning state its
                                        // reporter (the auxiliary LP callback) counts into; freed with it
  int32_t sub_mip_depth;                // raised for environments that run a sub-MIP
  int32_t run_flags;                    // bits raised during a run
  int32_t run_thread_cap;               // while positive: the most threads work for this environment, and
                                        // for the environments below it, is sized for (thread_cap, par)
  FILE *log_file;                       // opened by VRNEsetlogfilename
  int32_t name_search_hint;             // position after the last hit of mps_find_name
  int64_t name_search_hint_long;        // the same for mps_find_name_long
  int64_t run_budget_units;             // VRNEsetrunbudget: work units of each MIP optimization; 0 none
  double run_budget_seconds;            // its wall-clock seconds of each MIP optimization; 1e75 none
  int32_t run_budget_set;               // bit 0: run_budget_units holds a budget, bit 1: run_budget_seconds
  int32_t run_budget_hit;               // 1 once a search of the current optimization stopped at the budget
                                        // (atomic: parallel workers set it)
  int32_t run_budget_stopped;           // VRNEgetrunbudgetstop: the last MIP optimization stopped at it
};

// The record is the handle: struct vrnenv is Environment's first words.
struct vrnenv : Environment {};

inline Environment *env_from_handle(vrnenv *h) { return h ? h->served : nullptr; }

// Root environment (body of VRNopenVIRNO): null with *status set on failure.
Environment *env_open(int *status);
// Closes a root environment and nulls the pointer; 1021 for a child.
int env_close(Environment **env_p);

// ---------------------------------------------------------------------------
// Life cycle

// Body of VRNopenVIRNO: a new root environment (own mutex and channels), or null
// with *status set (1001, 1234, 1235, 1813).  When TELK_VIRNO_PARAMETER_FILE is
// set, that parameter file is read into the new environment and the outcome
// printed on stderr; a failed read does not fail the open.
Environment *env_open(int *status);
// Constructor of root and child records; a failing step destroys what was built.
Environment *env_create(int *status, int open_switch, int own_mutex_and_channels, Environment *parent);
// Body of VRNparenv: a child for a parallel thread with a copy of all parameters;
// 1019 for a child parent, 1020 at the thread limit.  Statuses are not printed.
Environment *env_create_parallel(Environment *parent, int *status);
// A child with default parameters (except the inherited ones) and state 2; a
// failure is printed on the parent and returned.
Environment *env_create_child(Environment *parent, int own_mutex_and_channels, int *status);
// A child with a copy of the parent's parameter blocks; callbacks cleared (state
// 2) unless keep_callbacks; its first frame takes the parent's start.
Environment *env_create_child_copy(Environment *parent, int keep_callbacks, int own_mutex_and_channels,
                                   int *status);
// Body of VRNfreeparenv: unregisters and destroys the child, nulls *child_p.
int env_free_child(Environment *parent, Environment **child_p);
// Body of VRNcloseVIRNO: 1021 for a child (left alive), 1804 while an optimizer call of the
// API runs on it (nothing freed); else destroys, nulls *env_p.
int env_close(Environment **env_p);
// Destructor; frees every object still registered.  Null is ignored.
void env_destroy(Environment **env_p);

// ---------------------------------------------------------------------------
// Registry of problems (kind 1), child environments (3) and networks (4)

int env_register_object(Environment *env, int kind, void *object);       // 0 or 1001
void env_unregister_object(Environment *env, int kind, void *object);    // first match
int env_move_object(Environment *from, void *object, Environment *to);   // 1003 when not listed
// True when `object` is listed under `kind` in env's own registry (not its
// parent's or its children's); true for any object while the registry is not
// live, since nothing is listed then.
bool env_lists_object(const Environment *env, int kind, const void *object);
void env_move_objects_of_kinds(Environment *from, int kind_mask, Environment *to);
void env_discard_mip_objects(Environment *env);

// ---------------------------------------------------------------------------
// Small services

// True when the environment is not null, its general parameter block exists and
// its self pointer equals its address.
bool lp_env_is_valid(const Environment *env);
// The root through the parent links and the largest state met (own included).
Environment *env_find_root(Environment *env, int *state);
int env_version_number(Environment *env, int *version);   // 12070100; 0
bool env_is_outermost_call(const Environment *env);
// The problem of the innermost optimizer call of the API on env or, when there
// is none there, on its nearest parent that has one (null when none has).
vrnlp *env_api_problem(const Environment *env);
// True while an optimizer call of the API runs on the root or on one of its
// children: the environment may not be closed then.
bool env_in_use(const Environment *root);
void env_add_run_depth(Environment *env, int delta);
const char *env_build_string();
int api_before_optimize_hook(Environment *env);            // 0, no effect
int env_has_vm_config(Environment *env);                   // 1 when a configuration is set

// Stores the foreign-language context (body of VRNEsetJNI for a local handle).
void env_set_foreign_context(Environment *env, void *context);

// Load and unload hooks of the shared object: the first records that the library
// is a shared object (no exit handler is registered then), the second runs the
// process-end clean-up.
extern "C" {
VRN_API void VRNPinitsolib(void);
VRN_API void VRNPfinitsolib(void);
}

// ---------------------------------------------------------------------------
// Fault injection for tests (library-internal): while positive, the matching
// step fails that many more times.
struct EnvFaults {
  int lib_init;        // once-only initialisation (1813); re-armed by env_reset_library_init
  int own_mutex;       // own mutex initialisation (1234)
  int converter;       // API-encoding converter (1235)
};
extern EnvFaults env_faults;
// Lets the next env_create run the once-only initialisation again (tests only).
void env_reset_library_init();
