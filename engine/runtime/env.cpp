// env: the environment record, library initialisation and clean-up, creation and
// destruction of root and child environments, and the object registry.
//
// A root environment is one block from the process allocator: the record, its
// failure-counting allocator (which serves every later allocation of the
// environment) and its work-counter stack, each at a 16-byte boundary.  A child
// is one block from its parent's allocator: record and work-counter stack; it
// shares the parent's allocator, thread context and callback lock.
//
// The registry is a singly linked list of {kind, object} entries, appended at the
// tail.  Every walk over it (append, removal, the walks of env_free_child and of
// destruction) charges one work unit per entry passed to the environment's
// current counter.
#include "runtime/env.h"

#include <atomic>

#include <cstdlib>
#include <cstring>
#include <unicode/uclean.h>
#include <unistd.h>

#include "io/ioconv.h"
#include "runtime/callback.h"
#include "runtime/envlimits.h"
#include "runtime/error.h"
#include "runtime/message.h"
#include "mt/mt.h"
#include "runtime/clone_environments.h"
#include "runtime/param.h"
#include "runtime/validate.h"
#include "virnolib.h"
// The environment's own door to the areas above the ground: its destruction
// walk frees what the environment owns (its problems and networks, the MIP
// objects of its problems, the modeling-assistance record, the virtual-machine
// configuration), and its creation makes the parts of them it holds from the
// start (the warning state, the general-constraint kind tables).  Nothing else
// in runtime/ includes a higher area.
#include "checks/checks.h"
#include "distmip/vmc_release.h"
#include "gc/gc.h"
#include "network/network.h"
#include "presolve/presolve.h"
#include "problem/problem.h"

EnvFaults env_faults = {0, 0, 0};

// The static record of the API families; weak so that the environment layer also
// links (with no families to dispatch to) before the API layer is part of it.
struct DispatchRecord;
extern const DispatchRecord api_dispatch_record __attribute__((weak));

namespace {

constexpr int32_t kThreadLimit = 2100000000;
constexpr int kParamApiEncoding = 1130;
constexpr int kParamRandomSeed = 1124;
constexpr int kParamCpuMask = 1144;
constexpr int kParamAuxRootThreads = 2139;
constexpr const char *kBuildString = "VIRNO 12.7.1.0 build 1271";

// Collects what the error channel receives while the override parameter file is
// read, so that the reason of a failure can be shown with the outcome.
struct ReasonText {
  char text[1024];   // the texts joined, cut to fit
  size_t length;     // bytes in text
  static void put(void *handle, const char *message) {
    auto *r = static_cast<ReasonText *>(handle);
    size_t n = std::strlen(message);
    if (n > sizeof r->text - 1 - r->length) n = sizeof r->text - 1 - r->length;
    std::memcpy(r->text + r->length, message, n);
    r->length += n;
    r->text[r->length] = '\0';
  }
};

// Reads the override parameter file into a new root and prints the outcome on
// the standard error stream: on failure the status and its reason (the line the
// reader printed, or the status text when it printed none).
void read_override_file(Environment *env, const char *path) {
  ReasonText reason{};
  vrnchannel *errors = env->channel_ptr[0];
  bool capturing = msg_add_func_dest(env, errors, &reason, &ReasonText::put) == 0;
  int r = prm_read_copy_param(env, path);
  if (capturing) msg_del_func_dest(env, errors, &reason, &ReasonText::put);
  if (r == 0) {
    std::fprintf(stderr, "Reading override parameter file '%s' succeeded.\n", path);
  } else {
    int status = r < 0 ? -r : r;
    std::fprintf(stderr, "Reading override parameter file '%s' failed (%d).\n", path, status);
    char line[1024];
    if (reason.length > 0) std::fputs(reason.text, stderr);
    else if (err_get_error_string(status, line)) std::fputs(line, stderr);
  }
  std::fflush(stderr);
}

// Parameters a child takes from its parent (after its own reset).
constexpr int kInheritedParams[] = {VRN_PARAM_CLOCKTYPE,       VRN_PARAM_THREADS,
                                    VRN_PARAM_PARALLELMODE,    VRN_PARAM_RANDOMSEED,
                                    PRM_REDUCTION_MASK_LP,     PRM_MIP_THREADS,
                                    PRM_REDUCTION_MASK_MIP,    PRM_REDUCTION_MASK_MIP2,
                                    PRM_PAIRED_KERNEL,         PRM_FACTOR_LOCK_CHOICE,
                                    PRM_BENDERS_REDUCTION_MASK_LP, PRM_BENDERS_REDUCTION_MASK_MIP,
                                    PRM_BENDERS_REDUCTION_MASK_MIP2};

// --- library-wide state ---
pthread_mutex_t g_init_mutex = PTHREAD_MUTEX_INITIALIZER;
bool g_init_done = false;        // the once-only initialisation has run
int g_init_result = 0;           // 0 or 1813
bool g_loaded_as_solib = false;  // VRNPinitsolib ran
bool g_cleanup_registered = false;
bool g_key_created = false;      // the thread-allocator key exists
ProcessorInfo g_processor = {0, -1, 0};

void lib_cleanup() {
  u_cleanup();
  if (g_key_created) {
    mem_delete_thread_allocator_key();
    g_key_created = false;
  }
}

void lib_cleanup_at_exit() { lib_cleanup(); }

int lib_init_once() {
  if (env_faults.lib_init > 0) {
    env_faults.lib_init--;
    return 1813;
  }
  if (!g_loaded_as_solib && !g_cleanup_registered) {
    if (std::atexit(lib_cleanup_at_exit) != 0) return 1813;
    g_cleanup_registered = true;
  }
  if (!g_key_created) {
    if (mem_create_thread_allocator_key() != 0) return 1813;
    g_key_created = true;
  }
  thr_read_cpu_config(&g_processor);
  return 0;
}

int lib_init() {
  pthread_mutex_lock(&g_init_mutex);
  if (!g_init_done) {
    g_init_result = lib_init_once();
    g_init_done = true;
  }
  int r = g_init_result;
  pthread_mutex_unlock(&g_init_mutex);
  return r;
}

inline size_t round16(size_t n) { return (n + 15) & ~size_t{15}; }

inline void charge(Environment *env, uint64_t n) {
  if (n) clk_charge(env_counter(env), n);
}

// The word of an object that names its owning root environment (problems and
// networks keep it in their second word).
inline void repoint_object(void *object, Environment *root) { static_cast<void **>(object)[1] = root; }

// Removes and frees the entry `e` whose predecessor link is `link`.
void drop_entry(Environment *env, EnvObjectEntry **link, EnvObjectEntry *e) {
  *link = e->next;
  mem_free(env->allocator, &e);
}

void append_entry(Environment *env, EnvObjectEntry *entry) {
  uint64_t passed = 0;
  EnvObjectEntry **link = &env->objects;
  while (*link) {
    link = &(*link)->next;
    passed++;
  }
  entry->next = nullptr;
  *link = entry;
  charge(env, passed);
}

// Registers a freshly created child in its parent and links it; status.
int attach_child(Environment *parent, Environment *child) {
  if (parent->registry_active) {
    int s = env_register_object(parent, ENV_OBJ_CHILD_ENV, child);
    if (s) return s;
  }
  child->parent = parent;
  parent->child_count++;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared-object hooks

extern "C" VRN_API void VRNPinitsolib(void) { g_loaded_as_solib = true; }
extern "C" VRN_API void VRNPfinitsolib(void) { lib_cleanup(); }

void env_reset_library_init() {
  pthread_mutex_lock(&g_init_mutex);
  g_init_done = false;
  g_init_result = 0;
  pthread_mutex_unlock(&g_init_mutex);
}

// ---------------------------------------------------------------------------
// Construction

Environment *env_create(int *status_p, int open_switch, int own, Environment *parent) {
  int status = lib_init();
  Environment *env = nullptr;
  if (status != 0) {
    *status_p = status;
    return nullptr;
  }

  // 2. The block.
  size_t total = 0;
  unsigned char *block = nullptr;
  if (parent) {
    if (mem_add_size(&total, 2, sizeof(Environment), size_t{1}, sizeof(WorkCounterStack), size_t{1}))
      block = static_cast<unsigned char *>(mem_alloc(parent->allocator, total));
  } else {
    if (mem_add_size(&total, 3, sizeof(Environment), size_t{1}, sizeof(Allocator), size_t{1},
                     sizeof(WorkCounterStack), size_t{1}))
      block = static_cast<unsigned char *>(mem_alloc(mem_default_allocator(), total));
  }
  if (!block) {
    *status_p = 1001;
    return nullptr;
  }
  env = reinterpret_cast<Environment *>(block);
  std::memset(static_cast<void *>(env), 0, sizeof *env);
  size_t at = round16(sizeof(Environment));
  Allocator *allocator;
  if (parent) {
    allocator = parent->allocator;
  } else {
    allocator = reinterpret_cast<Allocator *>(block + at);
    at += round16(sizeof(Allocator));
    mem_init_counting_allocator(allocator);
  }
  auto *stack = reinterpret_cast<WorkCounterStack *>(block + at);
  std::memset(static_cast<void *>(stack), 0, sizeof *stack);

  // 3. Handle words and the fixed fields.
  env->magic = ENV_MAGIC;
  env->dispatch = &api_dispatch_record;
  env->served = env;
  env->locality = ENV_LOCAL;
  env->self = env;
  env->allocator = allocator;
  env->counters = stack;
  stack->current = clk_get_default_counter();
  env->sub_mip_depth = parent ? parent->sub_mip_depth : 0;
  env->version_text = VRN_VERSION_STRING;
  env->processor_info = &g_processor;

  // 4. Own mutex.
  if (own) {
    bool fail = env_faults.own_mutex > 0;
    if (fail) env_faults.own_mutex--;
    if (fail || pthread_mutex_init(&env->own_mutex, nullptr) != 0) {
      status = 1234;
      goto failed;
    }
    env->own_mutex_ptr = &env->own_mutex;
  }

  // 5. API-encoding converter.
  {
    char encoding[PRM_STR_BYTES] = "ISO-8859-1";
    if (parent && prm_get_str(parent, kParamApiEncoding, encoding) != 0) std::strcpy(encoding, "ISO-8859-1");
    bool fail = env_faults.converter > 0;
    if (fail) env_faults.converter--;
    int icu = 0;
    env->converter = fail ? nullptr : io_open_converter(encoding, &icu);
    if (!env->converter) {
      status = 1235;
      goto failed;
    }
    env->converter_is_ascii = io_converter_is_ascii_transparent(env->converter);
  }

  // 6. Scratch stack; 7. parameter blocks.
  status = mem_create_scratch_stack(env, &env->scratch);
  if (status) goto failed;
  status = prm_alloc_blocks(env);
  if (status) goto failed;

  // 8. Channels: error, warning, results, log.
  if (own) {
    for (int k = 0; k < 4; k++) {
      msg_init_channel(env, &env->channels[k]);
      env->channel_ptr[k] = &env->channels[k];
    }
  }

  // 9. Thread limit and the fields a child takes over.
  env->thread_limit = kThreadLimit;
  if (parent) {
    env->thread_limit = parent->thread_limit;
    env->callback_lock = parent->callback_lock;
    env->thread_context = parent->thread_context;
    env->run_depth = parent->run_depth;
    env->base_work_units = parent->base_work_units;
    if (parent->foreign_context) env_set_foreign_context(env, parent->foreign_context);
  }

  // 10. Defaults (callbacks cleared first).
  status = env_reset_settings(env);
  if (status) goto failed;

  // 11. Inherited parameters, or the modeling-assistance hook of a root.
  if (parent) {
    for (int number : kInheritedParams) prm_copy_value(env, parent, number);
    int32_t v = 0;
    if (prm_get_int(parent, kParamAuxRootThreads, &v) == 0 && v == -1) prm_copy_value(env, parent, kParamAuxRootThreads);
    if (prm_get_int(parent, PRM_CHILD_CUT_PASSES, &v) == 0 && v == 0) prm_copy_value(env, parent, PRM_CHILD_CUT_PASSES);
  } else {
    ModelingWarningState *state = nullptr;
    status = chk_create_state(env, &state);
    if (status) goto failed;
    // The state is the environment's own: a cleared or copied callback slot
    // never loses or shares it.
    env->modeling_state = state;
    env_set_aux_lp_callback(env, reinterpret_cast<CallbackFn>(chk_report_issue), state);
  }

  // 12. The MIP block's non-parameter word; the registry goes live.
  env->mip_params->aux_word = 0;
  env->registry_active = 1;

  // 13. The override parameter file of a root opened by env_open.  The path is
  // handed to the parameter-file reader as it is.
  if (open_switch) {
    const char *path = std::getenv("TELK_VIRNO_PARAMETER_FILE");
    if (path) read_override_file(env, path);
  }

  // 14. General-constraint kinds; 15. work counters; 16. first limit frame.
  status = gc_register_kind_tables(env);
  if (status) goto failed;
  status = clk_init_counter_stack(env, env->counters, parent ? parent->counters : nullptr);
  if (status) goto failed;
  status = env_push_limits(env);
  if (status) goto failed;

  // 17. A child's random generator, CPU mask marker and deadlines.
  if (parent) {
    int32_t seed = 0;
    prm_get_int(env, kParamRandomSeed, &seed);
    env->random_state = static_cast<uint64_t>(seed);
    env->random_seed = static_cast<uint64_t>(seed);
    if (const ParamEntry *e = prm_find_entry(kParamCpuMask)) {
      char *field = static_cast<char *>(prm_entry_field(env, e));
      std::strcpy(field, "badmask");
    }
    env_copy_limit_deadlines(env, parent);
  }
  *status_p = 0;
  return env;

failed:
  env_destroy(&env);
  *status_p = status;
  return nullptr;
}

Environment *env_open(int *status) {
  int s = 0;
  Environment *env = env_create(&s, 1, 1, nullptr);
  if (status) *status = s;
  return env;
}

Environment *env_create_parallel(Environment *parent, int *status_p) {
  int status = 0;
  Environment *child = nullptr;
  if (parent->parent) {
    status = 1019;
  } else if (parent->child_count >= parent->thread_limit) {
    status = 1020;
  } else {
    child = env_create(&status, 0, 1, parent);
    if (child) {
      status = attach_child(parent, child);
      if (status == 0) {
        env_copy_param_blocks(child, parent);
        child->thread_context = nullptr;
        child->run_depth = 0;
      } else {
        env_destroy(&child);
      }
    }
  }
  if (status_p) *status_p = status;
  return status ? nullptr : child;
}

namespace {
Environment *create_child(Environment *parent, int own, int copy, int keep_callbacks, int *status_p) {
  int status = 0;
  Environment *child = env_create(&status, 0, own, parent);
  if (child) {
    status = attach_child(parent, child);
    if (status) env_destroy(&child);
  }
  if (status) {
    err_report(parent, &status);
    if (status_p) *status_p = status;
    return nullptr;
  }
  child->state = 2;
  if (copy) {
    env_copy_param_blocks(child, parent);
    if (keep_callbacks)
      child->state = 0;
    else
      env_clear_callbacks(child, 0);
    env_copy_limit_start(child, parent);
  }
  if (status_p) *status_p = 0;
  return child;
}
}  // namespace

Environment *env_create_child(Environment *parent, int own, int *status) {
  return create_child(parent, own, 0, 0, status);
}

Environment *env_create_child_copy(Environment *parent, int keep_callbacks, int own, int *status) {
  return create_child(parent, own, 1, keep_callbacks, status);
}

// ---------------------------------------------------------------------------
// Destruction

int env_free_child(Environment *parent, Environment **child_p) {
  if (!child_p || !*child_p) return 0;
  Environment *child = *child_p;
  env_unregister_object(parent, ENV_OBJ_CHILD_ENV, child);
  env_destroy(&child);
  if (parent->child_count > 0) parent->child_count--;
  *child_p = nullptr;
  return 0;
}

void env_destroy(Environment **env_p) {
  if (!env_p || !*env_p) return;
  Environment *env = *env_p;

  // 1. Merge run flags and lock waits into the parent.
  if (env->parent) {
    env->parent->run_flags |= env->run_flags;
    env->parent->lock_wait_total += env->lock_wait_total;
    env->lock_wait_total = 0;
  }
  // 2.-4. Configuration, modeling-assistance record, MIP clones.
  vmc_free_config(env, &env->vm_config);
  if (!env->parent && env->allocator == reinterpret_cast<Allocator *>(reinterpret_cast<unsigned char *>(env) +
                                                                     round16(sizeof(Environment))) &&
      env->lp_params) {
    if (env->lp_params->callbacks.aux_lp.handle == env->modeling_state) env->lp_params->callbacks.aux_lp.handle = nullptr;
    chk_free_state(env, &env->modeling_state);
  }
  if (env->clone_count > 0) brn_free_clones(env);
  // 5. Limit frame and scratch stack.
  env_pop_limits(env);
  env->limit_frame = nullptr;
  if (env->scratch) mem_free_scratch_stack(env, &env->scratch);

  // 6. Every registered object, always restarting from the head.
  uint64_t passed = 0;
  while (EnvObjectEntry *e = env->objects) {
    passed++;
    void *object = e->object;
    switch (e->kind) {
      case ENV_OBJ_PROBLEM: {
        auto *lp = static_cast<vrnlp *>(object);
        lp_free_problem(env, &lp);
        break;
      }
      case ENV_OBJ_NETWORK: {
        auto *net = static_cast<vrnnet *>(object);
        net_free_network(env, &net);
        break;
      }
      case ENV_OBJ_CHILD_ENV: {
        auto *child = static_cast<Environment *>(object);
        if (env->registry_active) env_unregister_object(env, ENV_OBJ_CHILD_ENV, child);
        env_destroy(&child);
        if (env->child_count > 0) env->child_count--;
        break;
      }
      default:
        break;
    }
    // An entry its destructor left behind (or of an unknown kind) is dropped here.
    if (env->objects == e) drop_entry(env, &env->objects, e);
  }
  charge(env, passed);

  // 7. Channels (flushed; owned streams closed).
  for (vrnchannel &ch : env->channels) msg_clear_channel(env, &ch);
  for (vrnchannel *&p : env->channel_ptr) p = nullptr;

  // 8. Parameter blocks, converter, self pointer, general-constraint tables.
  prm_free_blocks(env);
  io_close_converter(env->converter);
  env->converter = nullptr;
  env->self = nullptr;
  env->magic = 0;
  if (env->gc_kind_tables) {
    for (int32_t k = 0; k < env->gc_kind_table_count; k++)
      if (env->gc_kind_tables[k]) mem_free(env->allocator, &env->gc_kind_tables[k]);
    mem_free(env->allocator, &env->gc_kind_tables);
  }
  env->gc_kind_table_count = 0;

  // 9. Counters, log file, own mutex.
  clk_free_counter_stack(env, env->counters);
  if (env->log_file) {
    std::fclose(env->log_file);
    env->log_file = nullptr;
  }
  if (env->own_mutex_ptr) {
    pthread_mutex_destroy(env->own_mutex_ptr);
    env->own_mutex_ptr = nullptr;
  }

  // 10. The block itself.
  // A root's own allocator sits right behind its record; a child's is its parent's.
  bool root_block = reinterpret_cast<unsigned char *>(env->allocator) ==
                    reinterpret_cast<unsigned char *>(env) + round16(sizeof(Environment));
  Allocator *from = root_block ? mem_default_allocator() : env->allocator;
  void *block = env;
  mem_free(from, &block);
  *env_p = nullptr;
}

int env_close(Environment **env_p) {
  if (!env_p) return 1002;
  Environment *env = *env_p;
  int status = env_check(env, nullptr);
  if (status) return status;
  if (env->parent) return 1021;
  // An optimizer runs on it (the call comes from a callback): nothing is freed.
  if (env_in_use(env)) return 1804;
  env_destroy(env_p);
  return 0;
}

// ---------------------------------------------------------------------------
// Registry

int env_register_object(Environment *env, int kind, void *object) {
  if (!env || !env->registry_active) return 0;
  auto *entry = static_cast<EnvObjectEntry *>(mem_alloc(env->allocator, sizeof(EnvObjectEntry)));
  if (!entry) return 1001;
  entry->kind = kind;
  entry->object = object;
  append_entry(env, entry);
  return 0;
}

void env_unregister_object(Environment *env, int kind, void *object) {
  if (!env || !env->registry_active) return;
  uint64_t passed = 0;
  for (EnvObjectEntry **link = &env->objects; *link; link = &(*link)->next) {
    passed++;
    EnvObjectEntry *e = *link;
    if (e->kind == kind && e->object == object) {
      drop_entry(env, link, e);
      break;
    }
  }
  charge(env, passed);
}

bool env_lists_object(const Environment *env, int kind, const void *object) {
  if (!env) return false;
  if (!env->registry_active) return true;
  for (const EnvObjectEntry *e = env->objects; e; e = e->next)
    if (e->kind == kind && e->object == object) return true;
  return false;
}

int env_move_object(Environment *from, void *object, Environment *to) {
  if (!from || !to) return 1003;
  uint64_t passed = 0;
  for (EnvObjectEntry **link = &from->objects; *link; link = &(*link)->next) {
    passed++;
    EnvObjectEntry *e = *link;
    if (e->object != object) continue;
    *link = e->next;
    charge(from, passed);
    append_entry(to, e);
    if (e->kind == ENV_OBJ_CHILD_ENV) {
      auto *child = static_cast<Environment *>(object);
      child->parent = to;
      if (from->child_count > 0) from->child_count--;
      to->child_count++;
    } else {
      int state = 0;
      repoint_object(object, env_find_root(to, &state));
    }
    return 0;
  }
  charge(from, passed);
  return 1003;
}

void env_move_objects_of_kinds(Environment *from, int kind_mask, Environment *to) {
  if (!from || !to) return;
  EnvObjectEntry *e = from->objects;
  while (e) {
    EnvObjectEntry *next = e->next;
    if (e->kind >= 0 && e->kind < 31 && (kind_mask & (1 << e->kind))) env_move_object(from, e->object, to);
    e = next;
  }
}

void env_discard_mip_objects(Environment *env) {
  if (!env) return;
  for (EnvObjectEntry *e = env->objects; e; e = e->next) {
    if (e->kind != ENV_OBJ_PROBLEM) continue;
    auto *lp = static_cast<vrnlp *>(e->object);
    mip_free_problem_mip_object(env, lp);
    vrnlp *reduced = nullptr;
    pre_get_presolved_problem(env, lp, &reduced);
    if (reduced) mip_free_problem_mip_object(env, reduced);
  }
}

// ---------------------------------------------------------------------------
// Small services

Environment *env_find_root(Environment *env, int *state) {
  int largest = 0;
  Environment *root = env;
  for (Environment *e = env; e; e = e->parent) {
    // An informational callback of another thread may be marking its root.
    const int32_t st = std::atomic_ref<int32_t>(e->state).load(std::memory_order_relaxed);
    if (st > largest) largest = st;
    root = e;
  }
  if (state) *state = largest;
  return root;
}

int env_version_number(Environment *, int *version) {
  *version = VRN_VERSION;
  return 0;
}

bool lp_env_is_valid(const Environment *env) { return env && env->lp_params && env->self == env; }

bool env_is_outermost_call(const Environment *env) { return env && env->run_depth == 0; }

void env_add_run_depth(Environment *env, int delta) { env->run_depth += delta; }

vrnlp *env_api_problem(const Environment *env) {
  for (const Environment *e = env; e; e = e->parent)
    if (e->api_problem) return e->api_problem;
  return nullptr;
}

bool env_in_use(const Environment *root) { return root && __atomic_load_n(&root->api_runs, __ATOMIC_ACQUIRE) > 0; }

const char *env_build_string() { return kBuildString; }

int api_before_optimize_hook(Environment *) { return 0; }

int env_has_vm_config(Environment *env) { return env && env->vm_config ? 1 : 0; }

void env_set_foreign_context(Environment *env, void *context) {
  if (env) env->foreign_context = context;
}
