// param: the typed accessors over the parameter table and the operations by
// number.
//
// An entry's value lives at (block base + entry offset) where the block base is
// the environment's block viewed as its generated value struct.  Int and long
// bounds may be symbolic; they are resolved against the environment's thread
// limit on every use, never when the table is built.  Double bounds are checked
// only when minimum and maximum differ (a few doubles accept any value).
//
// Check order of a set: range (minimum first), then the compatibility rules
// between pairs of parameters, then store.  Nothing is stored on failure.
#include "runtime/param.h"

#include <cstring>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "io/ioconv.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/sort.h"

namespace {

constexpr int ST_BAD_ARGUMENT = 1003;
constexpr int ST_BAD_PARAM_NUM = 1013;
constexpr int ST_TOO_SMALL = 1014;
constexpr int ST_TOO_BIG = 1015;
constexpr int ST_STR_TOO_LONG = 1026;
constexpr int ST_BAD_PARAM_NAME = 1028;
constexpr int ST_NEGATIVE_SURPLUS = 1207;
constexpr int ST_INCOMPATIBLE = 1807;
constexpr int ST_NO_MEMORY = 1001;

// Parameters with rules of their own.
constexpr int P_SCRIND = 1035;
constexpr int P_TUNINGTILIM = 1112;
constexpr int P_RANDOMSEED = 1124;
constexpr int P_FILEENCODING = 1129;
constexpr int P_APIENCODING = 1130;
constexpr int P_TUNINGDETTILIM = 1139;
constexpr int P_CPUMASK = 1144;
constexpr int P_SOLUTIONTYPE = 1147;
constexpr int P_POLISHTIME = 2066;
constexpr int P_POLISHAFTEREPAGAP = 2126;
constexpr int P_POLISHAFTEREPGAP = 2127;
constexpr int P_POLISHAFTERTIME = 2130;
constexpr int P_POLISHAFTERDETTIME = 2151;
constexpr int P_BARCROSSALG = 3018;

constexpr double NO_LIMIT = 1e75;

int compare_number(const void *key, const void *element) {
  int a = *static_cast<const int *>(key);
  int b = static_cast<const ParamEntry *>(element)->number;
  return a < b ? -1 : (a > b ? 1 : 0);
}

int compare_name(const void *key, const void *element) {
  return std::strcmp(static_cast<const char *>(key), (*static_cast<const ParamEntry *const *>(element))->name);
}

int compare_hier_name(const void *key, const void *element) {
  return std::strcmp(static_cast<const char *>(key),
                     (*static_cast<const ParamEntry *const *>(element))->hier_name);
}

// --- int ---------------------------------------------------------------------

int32_t int_def(const ParamEntry *e, const Environment *env) {
  return static_cast<int32_t>(prm_resolve_bound(env, e->v.i.def, e->type_word & PRM_FLAG_SYM_DEF));
}
int32_t int_min(const ParamEntry *e, const Environment *env) {
  return static_cast<int32_t>(prm_resolve_bound(env, e->v.i.min, e->type_word & PRM_FLAG_SYM_MIN));
}
int32_t int_max(const ParamEntry *e, const Environment *env) {
  return static_cast<int32_t>(prm_resolve_bound(env, e->v.i.max, e->type_word & PRM_FLAG_SYM_MAX));
}
int32_t *int_field(const ParamEntry *e, Environment *env) {
  return static_cast<int32_t *>(prm_entry_field(env, e));
}

// Solution type and barrier crossover exclude each other: a basic solution
// (solution type 0) is the only one possible without crossover (-1).
int int_compatible(const ParamEntry *e, Environment *env, int32_t value) {
  if (e->number == P_SOLUTIONTYPE && value != 0 && env->bar_params->barcrossalg == -1) return ST_INCOMPATIBLE;
  if (e->number == P_BARCROSSALG && value == -1 && env->lp_params->solutiontype != 0) return ST_INCOMPATIBLE;
  return 0;
}

int int_check(const ParamEntry *e, Environment *env, int32_t value) {
  if (value < int_min(e, env)) return ST_TOO_SMALL;
  if (value > int_max(e, env)) return ST_TOO_BIG;
  return int_compatible(e, env, value);
}

int int_info(const ParamEntry *e, Environment *env, void *def, void *min, void *max) {
  if (def) *static_cast<int32_t *>(def) = int_def(e, env);
  if (min) *static_cast<int32_t *>(min) = int_min(e, env);
  if (max) *static_cast<int32_t *>(max) = int_max(e, env);
  return 0;
}
int int_get(const ParamEntry *e, Environment *env, void *value) {
  *static_cast<int32_t *>(value) = *int_field(e, env);
  return 0;
}
int int_set(const ParamEntry *e, Environment *env, const void *value) {
  int32_t v = *static_cast<const int32_t *>(value);
  int status = int_check(e, env, v);
  if (status == 0) *int_field(e, env) = v;
  return status;
}
void int_reset(const ParamEntry *e, Environment *env) { *int_field(e, env) = int_def(e, env); }
void int_set_min(const ParamEntry *e, Environment *env) { *int_field(e, env) = int_min(e, env); }
void int_set_max(const ParamEntry *e, Environment *env) { *int_field(e, env) = int_max(e, env); }
bool int_is_default(const ParamEntry *e, Environment *env, const void *value) {
  return *static_cast<const int32_t *>(value) == int_def(e, env);
}
int int_set_if_default(const ParamEntry *e, Environment *env, const void *ref, const void *value, int *changed) {
  if (changed) *changed = 0;
  int32_t reference = ref ? *static_cast<const int32_t *>(ref) : *int_field(e, env);
  if (reference != int_def(e, env)) return 0;
  int status = int_set(e, env, value);
  if (status == 0 && changed) *changed = 1;
  return status;
}

// --- long --------------------------------------------------------------------

int64_t long_def(const ParamEntry *e, const Environment *env) {
  return prm_resolve_bound(env, e->v.l.def, e->type_word & PRM_FLAG_SYM_DEF);
}
int64_t long_min(const ParamEntry *e, const Environment *env) {
  return prm_resolve_bound(env, e->v.l.min, e->type_word & PRM_FLAG_SYM_MIN);
}
int64_t long_max(const ParamEntry *e, const Environment *env) {
  return prm_resolve_bound(env, e->v.l.max, e->type_word & PRM_FLAG_SYM_MAX);
}
int64_t *long_field(const ParamEntry *e, Environment *env) {
  return static_cast<int64_t *>(prm_entry_field(env, e));
}

int long_info(const ParamEntry *e, Environment *env, void *def, void *min, void *max) {
  if (def) *static_cast<int64_t *>(def) = long_def(e, env);
  if (min) *static_cast<int64_t *>(min) = long_min(e, env);
  if (max) *static_cast<int64_t *>(max) = long_max(e, env);
  return 0;
}
int long_get(const ParamEntry *e, Environment *env, void *value) {
  *static_cast<int64_t *>(value) = *long_field(e, env);
  return 0;
}
int long_set(const ParamEntry *e, Environment *env, const void *value) {
  int64_t v = *static_cast<const int64_t *>(value);
  if (v < long_min(e, env)) return ST_TOO_SMALL;
  if (v > long_max(e, env)) return ST_TOO_BIG;
  *long_field(e, env) = v;
  return 0;
}
void long_reset(const ParamEntry *e, Environment *env) { *long_field(e, env) = long_def(e, env); }
void long_set_min(const ParamEntry *e, Environment *env) { *long_field(e, env) = long_min(e, env); }
void long_set_max(const ParamEntry *e, Environment *env) { *long_field(e, env) = long_max(e, env); }
bool long_is_default(const ParamEntry *e, Environment *env, const void *value) {
  return *static_cast<const int64_t *>(value) == long_def(e, env);
}
int long_set_if_default(const ParamEntry *e, Environment *env, const void *ref, const void *value, int *changed) {
  if (changed) *changed = 0;
  int64_t reference = ref ? *static_cast<const int64_t *>(ref) : *long_field(e, env);
  if (reference != long_def(e, env)) return 0;
  int status = long_set(e, env, value);
  if (status == 0 && changed) *changed = 1;
  return status;
}

// --- double ------------------------------------------------------------------

double *double_field(const ParamEntry *e, Environment *env) {
  return static_cast<double *>(prm_entry_field(env, e));
}

// The polish time and the polish-after criteria are alternative ways to start
// solution polishing; the wall-clock and deterministic tuning limits likewise.
int double_compatible(const ParamEntry *e, Environment *env, double value) {
  const MipParams *mip = env->mip_params;
  const LpParams *lp = env->lp_params;
  switch (e->number) {
    case P_POLISHTIME:
      if (value > 0 && mip_polish_after_active(env)) return ST_INCOMPATIBLE;
      break;
    case P_POLISHAFTEREPAGAP:
    case P_POLISHAFTEREPGAP:
      if (mip->polishtime > 0 && value > 0) return ST_INCOMPATIBLE;
      break;
    case P_POLISHAFTERTIME:
    case P_POLISHAFTERDETTIME:
      if (mip->polishtime > 0 && value < NO_LIMIT) return ST_INCOMPATIBLE;
      break;
    default:
      break;
  }
  if (e->number == P_TUNINGTILIM && value < NO_LIMIT && lp->tuningdettilim < NO_LIMIT) return ST_INCOMPATIBLE;
  if (e->number == P_TUNINGDETTILIM && value < NO_LIMIT && lp->tuningtilim < NO_LIMIT) return ST_INCOMPATIBLE;
  return 0;
}

// Range check when the range is not degenerate.  A NaN never passes a range (it
// would make every comparison with the value false); it is reported as too small.
int double_check(const ParamEntry *e, Environment *env, double value) {
  if (e->v.d.min != e->v.d.max) {
    if (!(value >= e->v.d.min)) return ST_TOO_SMALL;
    if (value > e->v.d.max) return ST_TOO_BIG;
  }
  return double_compatible(e, env, value);
}

int double_info(const ParamEntry *e, Environment *env, void *def, void *min, void *max) {
  if (def) *static_cast<double *>(def) = e->v.d.def;
  if (min) *static_cast<double *>(min) = e->v.d.min;
  if (max) *static_cast<double *>(max) = e->v.d.max;
  return 0;
}
int double_get(const ParamEntry *e, Environment *env, void *value) {
  *static_cast<double *>(value) = *double_field(e, env);
  return 0;
}
int double_set(const ParamEntry *e, Environment *env, const void *value) {
  double v = *static_cast<const double *>(value);
  int status = double_check(e, env, v);
  if (status == 0) *double_field(e, env) = v;
  return status;
}
void double_reset(const ParamEntry *e, Environment *env) { *double_field(e, env) = e->v.d.def; }
void double_set_min(const ParamEntry *e, Environment *env) { *double_field(e, env) = e->v.d.min; }
void double_set_max(const ParamEntry *e, Environment *env) { *double_field(e, env) = e->v.d.max; }
bool double_is_default(const ParamEntry *e, Environment *env, const void *value) {
  return *static_cast<const double *>(value) == e->v.d.def;
}
int double_set_if_default(const ParamEntry *e, Environment *env, const void *ref, const void *value,
                          int *changed) {
  if (changed) *changed = 0;
  double reference = ref ? *static_cast<const double *>(ref) : *double_field(e, env);
  if (reference != e->v.d.def) return 0;
  int status = double_set(e, env, value);
  if (status == 0 && changed) *changed = 1;
  return status;
}

// --- string ------------------------------------------------------------------

char *string_field(const ParamEntry *e, Environment *env) { return static_cast<char *>(prm_entry_field(env, e)); }

int string_info(const ParamEntry *e, Environment *env, void *def, void *min, void *max) {
  if (def) std::strcpy(static_cast<char *>(def), e->v.s.def);
  return (min || max) ? ST_BAD_ARGUMENT : 0;
}
int string_get(const ParamEntry *e, Environment *env, void *value) {
  if (value) std::strcpy(static_cast<char *>(value), string_field(e, env));
  return 0;
}

// Checks a new text and stores it.  The encoding parameters must name a
// converter that opens; a new API encoding replaces the environment's converter,
// which happens only once every check has passed.
int string_set(const ParamEntry *e, Environment *env, const void *value) {
  const char *text = value ? static_cast<const char *>(value) : "";
  char *field = string_field(e, env);
  TextConverter *converter = nullptr;
  if ((e->number == P_FILEENCODING || e->number == P_APIENCODING) && std::strcmp(text, field) != 0) {
    int icu_status = 0;
    converter = io_open_converter(text, &icu_status);
    if (!converter) return ST_BAD_ARGUMENT;
  }
  int status = 0;
  // The getters hand a value out in the caller's VRN_STR_PARAM_MAX bytes with its
  // NUL: a longer text could be stored but never read back whole.
  if (strnlen(text, PRM_STR_BYTES) >= VRN_STR_PARAM_MAX)
    status = ST_STR_TOO_LONG;
  else if (e->number == P_CPUMASK)
    status = prm_check_cpu_mask(text);
  if (status != 0) {
    io_close_converter(converter);
    return status;
  }
  if (converter && e->number == P_APIENCODING) {
    io_close_converter(env->converter);
    env->converter = converter;
    env->converter_is_ascii = io_converter_is_ascii_transparent(converter);
  } else {
    io_close_converter(converter);   // the file encoding only had to prove its name
  }
  std::memmove(field, text, std::strlen(text) + 1);
  return 0;
}
void string_reset(const ParamEntry *e, Environment *env) { std::strcpy(string_field(e, env), e->v.s.def); }
bool string_is_default(const ParamEntry *e, Environment *env, const void *value) {
  return value && std::strcmp(static_cast<const char *>(value), e->v.s.def) == 0;
}
int string_set_if_default(const ParamEntry *e, Environment *env, const void *ref, const void *value,
                          int *changed) {
  if (changed) *changed = 0;
  const char *reference = ref ? static_cast<const char *>(ref) : string_field(e, env);
  if (std::strcmp(reference, e->v.s.def) != 0) return 0;
  int status = string_set(e, env, value);
  if (status == 0 && changed) *changed = 1;
  return status;
}

// Entry of a number when it has the given type, else null.
const ParamEntry *find_typed(int number, int type) {
  const ParamEntry *e = prm_find_entry(number);
  return (e && prm_entry_type(e) == type) ? e : nullptr;
}

// Connects (on) or disconnects the standard output of the results, warning and
// error channels; the log channel is never wired to the standard output.
void wire_stdout(Environment *env, bool on) {
  static const int channels[3] = {2, 1, 0};   // results, warning, error
  for (int idx : channels) {
    vrnchannel *ch = env->channel_ptr[idx];
    if (!ch) continue;
    if (on)
      msg_connect_stdout(ch);
    else
      msg_disconnect_stdout(ch);
  }
}

void seed_random(Environment *env, int32_t seed) {
  env->random_state = static_cast<uint64_t>(static_cast<uint32_t>(seed));
  env->random_seed = env->random_state;
}

int list_changed(Environment *env, bool include_hidden, int *count, int *numbers, int size, int *surplus) {
  int room = (numbers && size > 0) ? size : 0;
  int stored = 0;
  int changed = 0;
  for (const ParamEntry &e : prm_table) {
    if (e.number == PRM_SKIPPED_IN_LISTS) continue;
    if (!include_hidden && (e.type_word & PRM_FLAG_HIDDEN)) continue;
    if (e.accessor->is_default(&e, env, prm_entry_field(env, &e))) continue;
    if (stored < room) numbers[stored++] = e.number;
    changed++;
  }
  if (count) *count = stored;
  int rest = size - changed;
  if (surplus) *surplus = rest;
  return rest < 0 ? ST_NEGATIVE_SURPLUS : 0;
}

template <class Block>
void copy_block(Block *to, const Block *from) {
  if (to && from && to != from) *to = *from;
}

template <class Block>
int alloc_block(Environment *env, Block **slot) {
  if (!*slot) *slot = static_cast<Block *>(mem_calloc(env->allocator, 1, sizeof(Block)));
  return *slot ? 0 : ST_NO_MEMORY;
}

template <class Block>
int dup_block(Environment *env, Block **out, const Block *src) {
  *out = nullptr;
  if (!src) return 0;
  *out = static_cast<Block *>(mem_alloc(env->allocator, sizeof(Block)));
  if (!*out) return ST_NO_MEMORY;
  std::memcpy(static_cast<void *>(*out), static_cast<const void *>(src), sizeof(Block));
  return 0;
}

}  // namespace

const ParamAccessor prm_int_accessor = {int_info,    int_get,     int_set,         int_reset,
                                        int_set_min, int_set_max, int_is_default,  int_set_if_default};
const ParamAccessor prm_long_accessor = {long_info,    long_get,     long_set,        long_reset,
                                         long_set_min, long_set_max, long_is_default, long_set_if_default};
const ParamAccessor prm_double_accessor = {double_info,    double_get,        double_set,
                                           double_reset,   double_set_min,    double_set_max,
                                           double_is_default, double_set_if_default};
const ParamAccessor prm_string_accessor = {string_info, string_get, string_set,        string_reset,
                                           nullptr,     nullptr,    string_is_default, string_set_if_default};

// ---------------------------------------------------------------------------
// Table access

const ParamEntry *prm_find_entry(int number) {
  return static_cast<const ParamEntry *>(
      util_bsearch(&number, prm_table, 0, PRM_ENTRY_COUNT - 1, sizeof(ParamEntry), compare_number));
}

void *prm_entry_field(Environment *env, const ParamEntry *e) {
  char *base = nullptr;
  switch (e->block) {
    case PRM_BLOCK_LP: base = reinterpret_cast<char *>(static_cast<LpParamValues *>(env->lp_params)); break;
    case PRM_BLOCK_MIP: base = reinterpret_cast<char *>(static_cast<MipParamValues *>(env->mip_params)); break;
    case PRM_BLOCK_BARRIER:
      base = reinterpret_cast<char *>(static_cast<BarrierParamValues *>(env->bar_params));
      break;
    case PRM_BLOCK_QP: base = reinterpret_cast<char *>(static_cast<QpParamValues *>(env->qp_params)); break;
    case PRM_BLOCK_NET: base = reinterpret_cast<char *>(static_cast<NetParamValues *>(env->net_params)); break;
    default:
      base = reinterpret_cast<char *>(static_cast<BendersParamValues *>(env->benders_params));
      break;
  }
  return base + e->offset;
}

int64_t prm_resolve_bound(const Environment *env, int64_t stored, bool symbolic) {
  if (!symbolic) return stored;
  if (stored >= PRM_SYMBOLIC_FIRST && stored <= PRM_SYMBOLIC_LAST) return env->thread_limit;
  return 0;
}

// ---------------------------------------------------------------------------
// Blocks

int prm_alloc_blocks(Environment *env) {
  int status = alloc_block(env, &env->lp_params);
  if (status == 0) status = alloc_block(env, &env->mip_params);
  if (status == 0) status = alloc_block(env, &env->bar_params);
  if (status == 0) status = alloc_block(env, &env->qp_params);
  if (status == 0) status = alloc_block(env, &env->net_params);
  if (status == 0) status = alloc_block(env, &env->benders_params);
  return status;
}

void prm_free_blocks(Environment *env) {
  if (!env) return;
  mem_free_ptr(env->allocator, &env->lp_params);
  mem_free_ptr(env->allocator, &env->mip_params);
  mem_free_ptr(env->allocator, &env->bar_params);
  mem_free_ptr(env->allocator, &env->qp_params);
  mem_free_ptr(env->allocator, &env->net_params);
  mem_free_ptr(env->allocator, &env->benders_params);
}

void env_copy_param_blocks(Environment *to, const Environment *from) {
  if (!to || !from) return;
  // A root environment's modeling-assistance hook and its warning state are
  // its own (made with it and freed with it): a copy keeps them, or both
  // environments would end up freeing one state.
  const bool own_hook = to->lp_params && to->lp_params->callbacks.aux_lp.handle;
  const CallbackPair hook = own_hook ? to->lp_params->callbacks.aux_lp : CallbackPair{};
  copy_block(to->lp_params, from->lp_params);
  if (own_hook && to->lp_params) to->lp_params->callbacks.aux_lp = hook;
  copy_block(to->mip_params, from->mip_params);
  copy_block(to->bar_params, from->bar_params);
  copy_block(to->qp_params, from->qp_params);
  copy_block(to->net_params, from->net_params);
  copy_block(to->benders_params, from->benders_params);
}

void env_copy_selected_params(Environment *to, const Environment *from) {
  static const int numbers[] = {VRN_PARAM_NUMERICALEMPHASIS, VRN_PARAM_EPOPT, VRN_PARAM_EPRHS, VRN_PARAM_EPMRK,
                                PRM_OPTIMALITY_TOL_CAP, PRM_FEASIBILITY_TOL_CAP, PRM_AGGREGATOR_PIVOT_RATIO,
                                VRN_PARAM_EPINT, VRN_PARAM_EPRELAX, PRM_INDICATOR_STRICT_GAP,
                                PRM_CHECK_INCUMBENTS_UNPRESOLVED, PRM_BRANCHING_MIN_RANGE, PRM_BARRIER_PIVOT_TOL,
                                PRM_UNASSIGNED_3032, PRM_BAR_TIGHTEN_FACTOR, VRN_PARAM_NETEPOPT, VRN_PARAM_NETEPRHS};
  for (int number : numbers) prm_copy_value(to, from, number);
}

int prm_copy_value(Environment *to, const Environment *from, int number) {
  const ParamEntry *e = prm_find_entry(number);
  if (!e) return ST_BAD_PARAM_NUM;
  size_t bytes = 0;
  switch (prm_entry_type(e)) {
    case VRN_PARAMTYPE_INT: bytes = sizeof(int32_t); break;
    case VRN_PARAMTYPE_LONG: bytes = sizeof(int64_t); break;
    case VRN_PARAMTYPE_DOUBLE: bytes = sizeof(double); break;
    default: bytes = PRM_STR_BYTES; break;
  }
  std::memmove(prm_entry_field(to, e), prm_entry_field(const_cast<Environment *>(from), e), bytes);
  return 0;
}

int env_save_params(Environment *env, ParamSnapshot *snap) {
  *snap = ParamSnapshot{};
  int status = dup_block(env, &snap->lp, env->lp_params);
  if (status == 0) status = dup_block(env, &snap->mip, env->mip_params);
  if (status == 0) status = dup_block(env, &snap->bar, env->bar_params);
  if (status == 0) status = dup_block(env, &snap->qp, env->qp_params);
  if (status == 0) status = dup_block(env, &snap->net, env->net_params);
  if (status == 0) status = dup_block(env, &snap->benders, env->benders_params);
  if (status != 0) env_free_param_snapshot(env, snap);
  return status;
}

int env_restore_params(Environment *env, const ParamSnapshot *snap) {
  // Restoring is bookkeeping, not work of a run: charge it to the thread's discard counter.
  int32_t depth = env->counters ? env->counters->depth : 0;
  if (env->counters) clk_push_counter(env->counters, clk_get_discard_counter());
  bool pushed = env->counters && env->counters->depth > depth;

  copy_block(env->lp_params, snap->lp);
  copy_block(env->mip_params, snap->mip);
  copy_block(env->bar_params, snap->bar);
  copy_block(env->qp_params, snap->qp);
  copy_block(env->net_params, snap->net);
  copy_block(env->benders_params, snap->benders);

  CallbackFn info = nullptr;
  void *info_handle = nullptr;
  env_get_info_callback(env, &info, &info_handle);
  env_set_info_callback(env, info, info_handle);
  int status = prm_set_int(env, P_SCRIND, env->lp_params->scrind);
  int seed_status = prm_set_int(env, P_RANDOMSEED, env->lp_params->randomseed);
  if (status == 0) status = seed_status;

  if (pushed) clk_pop_counter(env->counters);
  return status;
}

void env_free_param_snapshot(Environment *env, ParamSnapshot *snap) {
  if (!snap) return;
  mem_free_ptr(env->allocator, &snap->lp);
  mem_free_ptr(env->allocator, &snap->mip);
  mem_free_ptr(env->allocator, &snap->bar);
  mem_free_ptr(env->allocator, &snap->qp);
  mem_free_ptr(env->allocator, &snap->net);
  mem_free_ptr(env->allocator, &snap->benders);
}

// ---------------------------------------------------------------------------
// Operations by number

int prm_info_int(Environment *env, int number, int32_t *def, int32_t *min, int32_t *max) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_INT);
  return e ? e->accessor->info(e, env, def, min, max) : ST_BAD_PARAM_NUM;
}
int prm_info_long(Environment *env, int number, int64_t *def, int64_t *min, int64_t *max) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_LONG);
  return e ? e->accessor->info(e, env, def, min, max) : ST_BAD_PARAM_NUM;
}
int prm_info_double(Environment *env, int number, double *def, double *min, double *max) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_DOUBLE);
  return e ? e->accessor->info(e, env, def, min, max) : ST_BAD_PARAM_NUM;
}
int prm_info_str(Environment *env, int number, char *def) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_STRING);
  return e ? e->accessor->info(e, env, def, nullptr, nullptr) : ST_BAD_PARAM_NUM;
}

int prm_get_int(Environment *env, int number, int32_t *out) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_INT);
  return e ? e->accessor->get(e, env, out) : ST_BAD_PARAM_NUM;
}
int prm_get_long(Environment *env, int number, int64_t *out) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_LONG);
  return e ? e->accessor->get(e, env, out) : ST_BAD_PARAM_NUM;
}
int prm_get_double(Environment *env, int number, double *out) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_DOUBLE);
  return e ? e->accessor->get(e, env, out) : ST_BAD_PARAM_NUM;
}
int prm_get_str(Environment *env, int number, char *buf) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_STRING);
  return e ? e->accessor->get(e, env, buf) : ST_BAD_PARAM_NUM;
}

int prm_set_int(Environment *env, int number, int32_t value) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_INT);
  if (!e) return ST_BAD_PARAM_NUM;
  int status = e->accessor->set(e, env, &value);
  if (status != 0) return status;
  if (number == P_SCRIND) wire_stdout(env, value != 0);
  if (number == P_RANDOMSEED) seed_random(env, value);
  return 0;
}
int prm_set_long(Environment *env, int number, int64_t value) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_LONG);
  return e ? e->accessor->set(e, env, &value) : ST_BAD_PARAM_NUM;
}
int prm_set_double(Environment *env, int number, double value) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_DOUBLE);
  return e ? e->accessor->set(e, env, &value) : ST_BAD_PARAM_NUM;
}
int prm_set_str(Environment *env, int number, const char *text) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_STRING);
  return e ? e->accessor->set(e, env, text) : ST_BAD_PARAM_NUM;
}

bool prm_is_default_int(Environment *env, int number, int32_t value) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_INT);
  return e && e->accessor->is_default(e, env, &value);
}
bool prm_is_default_long(Environment *env, int number, int64_t value) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_LONG);
  return e && e->accessor->is_default(e, env, &value);
}
bool prm_is_default_double(Environment *env, int number, double value) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_DOUBLE);
  return e && e->accessor->is_default(e, env, &value);
}
bool prm_is_default_str(Environment *env, int number, const char *text) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_STRING);
  return e && e->accessor->is_default(e, env, text);
}

int prm_set_int_if_default(Environment *env, int number, const int32_t *ref, int32_t value, int *changed) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_INT);
  if (!e) {
    if (changed) *changed = 0;
    return 0;
  }
  return e->accessor->set_if_default(e, env, ref, &value, changed);
}
int prm_set_long_if_default(Environment *env, int number, const int64_t *ref, int64_t value, int *changed) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_LONG);
  if (!e) {
    if (changed) *changed = 0;
    return 0;
  }
  return e->accessor->set_if_default(e, env, ref, &value, changed);
}
int prm_set_double_if_default(Environment *env, int number, const double *ref, double value, int *changed) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_DOUBLE);
  if (!e) {
    if (changed) *changed = 0;
    return 0;
  }
  return e->accessor->set_if_default(e, env, ref, &value, changed);
}
int prm_set_str_if_default(Environment *env, int number, const char *ref, const char *value, int *changed) {
  const ParamEntry *e = find_typed(number, VRN_PARAMTYPE_STRING);
  if (!e) {
    if (changed) *changed = 0;
    return 0;
  }
  return e->accessor->set_if_default(e, env, ref, value, changed);
}

int prm_set_to_min(Environment *env, int number) {
  const ParamEntry *e = prm_find_entry(number);
  if (!e || !e->accessor->set_min) return ST_BAD_PARAM_NUM;
  e->accessor->set_min(e, env);
  return 0;
}
int prm_set_to_max(Environment *env, int number) {
  const ParamEntry *e = prm_find_entry(number);
  if (!e || !e->accessor->set_max) return ST_BAD_PARAM_NUM;
  e->accessor->set_max(e, env);
  return 0;
}

bool prm_is_at_default(Environment *env, int number) {
  const ParamEntry *e = prm_find_entry(number);
  return e && e->accessor->is_default(e, env, prm_entry_field(env, e));
}

int prm_find_by_name(const char *name, int *number) {
  if (!name) return ST_BAD_PARAM_NAME;
  const void *hit;
  if (std::strncmp(name, "VRNPARAM_", 9) == 0)
    hit = util_bsearch(name, prm_hier_name_index, 0, PRM_PUBLIC_COUNT - 1, sizeof(ParamEntry *),
                       compare_hier_name);
  else
    hit = util_bsearch(name, prm_name_index, 0, PRM_PUBLIC_COUNT - 1, sizeof(ParamEntry *), compare_name);
  if (!hit) return ST_BAD_PARAM_NAME;
  const ParamEntry *e = *static_cast<const ParamEntry *const *>(hit);
  if (e->type_word & PRM_FLAG_HIDDEN) return ST_BAD_PARAM_NAME;
  if (number) *number = e->number;
  return 0;
}

int prm_get_name(int number, char *buf) {
  const ParamEntry *e = prm_find_entry(number);
  if (!e) return ST_BAD_PARAM_NUM;
  if (buf) std::strcpy(buf, e->name ? e->name : "");
  return 0;
}
int prm_get_hier_name(int number, char *buf) {
  const ParamEntry *e = prm_find_entry(number);
  if (!e) return ST_BAD_PARAM_NUM;
  if (buf) std::strcpy(buf, e->hier_name ? e->hier_name : "");
  return 0;
}

int prm_get_type(int number, int *type) {
  const ParamEntry *e = prm_find_entry(number);
  if (!e) return ST_BAD_PARAM_NUM;
  if (type) *type = prm_entry_type(e);
  return 0;
}

int prm_is_hidden(int number, int *flag) {
  const ParamEntry *e = prm_find_entry(number);
  if (!e) return ST_BAD_PARAM_NUM;
  if (flag) *flag = (e->type_word & PRM_FLAG_HIDDEN) ? 1 : 0;
  return 0;
}

bool prm_is_kept_on_reset(int number) {
  switch (number) {
    case VRN_PARAM_SCRIND: case VRN_PARAM_TILIM: case VRN_PARAM_TUNINGMEASURE: case VRN_PARAM_TUNINGREPEAT:
    case VRN_PARAM_TUNINGTILIM: case VRN_PARAM_TUNINGDISPLAY: case PRM_UNASSIGNED_1119: case VRN_PARAM_RANDOMSEED:
    case VRN_PARAM_DETTILIM: case VRN_PARAM_TUNINGDETTILIM:
      return true;
    default:
      return false;
  }
}

void prm_reset_all(Environment *env, int all) {
  for (const ParamEntry &e : prm_table) {
    if (!all && prm_is_kept_on_reset(e.number)) continue;
    e.accessor->reset(&e, env);
  }
  wire_stdout(env, env->lp_params->scrind != 0);
  seed_random(env, env->lp_params->randomseed);
}

int prm_list_changed(Environment *env, int *count, int *numbers, int size, int *surplus) {
  return list_changed(env, false, count, numbers, size, surplus);
}
int prm_list_changed_all(Environment *env, int *count, int *numbers, int size, int *surplus) {
  return list_changed(env, true, count, numbers, size, surplus);
}

bool prm_is_file_name_param(int number) {
  return number == VRN_PARAM_WORKDIR || number == PRM_FEASOPT_PHASE1_FILE || number == PRM_CONFLICT_TEST_FILE ||
         number == VRN_PARAM_INTSOLFILEPREFIX || number == PRM_KKT_PROBLEM_FILE;
}

int prm_check_cpu_mask(const char *text) {
  if (!text || !*text || std::strcmp(text, "off") == 0 || std::strcmp(text, "auto") == 0) return 0;
  for (const char *p = text; *p; p++) {
    char c = *p;
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return ST_BAD_ARGUMENT;
  }
  return 0;
}

bool mip_polish_after_active(Environment *env) {
  const MipParams *mip = env->mip_params;
  return mip->polishafterepagap != 0 || mip->polishafterepgap != 0 || mip->polishafternode < 210000000 ||
         mip->polishafterintsol < 210000000 || mip->polishaftertime < 1e74 || mip->polishafterdettime < 1e74;
}
