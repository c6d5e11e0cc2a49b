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

#include "clk.h"
#include "mem.h"
#include "message.h"

struct DispatchRecord;
struct LimitFrame;
struct ThreadContext;
struct TextConverter;
struct VmConfig;
struct GcKindTable;
struct EnvObjectEntry;
struct LpParams;
struct MipParams;
struct BarrierParams;
struct QpParams;
struct NetParams;
struct BendersParams;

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
  int32_t online;          // online processors (sysconf)
  int32_t reserved;        // -1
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
  int32_t clone_count;                  // clone environments of parallel MIP workers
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
  const ProcessorInfo *processor_info;  // process-wide processor record
  int32_t thread_limit;                 // resolves the symbolic parameter bounds
  EnvObjectEntry *objects;              // registry of problems, networks, children
  int32_t registry_active;              // registry functions do nothing while 0
  const char *version_text;             // "12.7.1.0"
  double lock_wait_total;               // seconds spent waiting for guarded locks
  LimitFrame *limit_frame;              // innermost limit frame
  GcKindTable **gc_kind_tables;         // general-constraint operation tables
  int32_t gc_kind_table_count;          // their number
  int (*terminate_func)(void *);        // VRNEsetterminatefunc
  void *terminate_handle;
  int (*pause_func)(void *);            // VRNEsetpausecallbackfunc
  void *pause_handle;
  void *running_problem;                // problem of the optimizer run in progress
  void *running_network;                // network problem of the run in progress
  WorkCounterStack *counters;           // work-counter stack; counters->current is charged
  ThreadContext *thread_context;        // thread team serving this environment; inherited
  int32_t run_depth;                    // nesting depth of optimizer runs
  int64_t base_work_units;              // units to add for absolute deterministic time
  TextConverter *converter;             // API-encoding converter
  int32_t converter_is_ascii;           // io_converter_is_ascii of it
  VmConfig *vm_config;                  // virtual-machine configuration
  int32_t sub_mip_depth;                // raised for environments that run a sub-MIP
  int32_t run_flags;                    // bits raised during a run
  FILE *log_file;                       // opened by VRNEsetlogfilename
};

// The record is the handle: struct vrnenv is Environment's first words.
struct vrnenv : Environment {};

inline Environment *env_from_handle(vrnenv *h) { return h ? h->served : nullptr; }

// Root environment (body of VRNopenVIRNO): null with *status set on failure.
Environment *env_open(int *status);
// Closes a root environment and nulls the pointer; 1021 for a child.
int env_close(Environment **env_p);
