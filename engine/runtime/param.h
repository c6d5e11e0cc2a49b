// param: the parameter table, the typed accessors, the parameter blocks and the
// operations by number.
//
// Every setting of the engine is a parameter: a number in 1001..5999, a type
// (int32, int64, double or a text of at most 512 bytes), a default, a range and a
// field in one of the six parameter blocks of the Environment.  The table of 405
// entries is generated from autosrc/params.tsv, sorted by number; lookups by
// number and by name are bisections.  Each entry points at the accessor table of
// its type; every write goes through the accessor so that range checks,
// compatibility checks and side effects apply.  Engine code that only reads a
// value reads the block field directly (env->lp_params->threads).
//
// Symbolic bounds: an int or long bound flagged symbolic holds one of the codes
// 2147483547..2147483552; each resolves, whenever the bound is used, to the
// environment's thread limit (any other value in a flagged bound resolves to 0).
//
// The operations here only return status codes; printing is the caller's.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/callback.h"
#include "param_blocks.h"
#include "virnolib.h"

struct Environment;
struct vrnchannel;

// Bits of an entry's type word.
constexpr int32_t PRM_TYPE_MASK = 0x0f;      // VRN_PARAMTYPE_* code
constexpr int32_t PRM_FLAG_HIDDEN = 0x10;    // no names; reachable by number only
constexpr int32_t PRM_FLAG_SYM_MIN = 0x20;   // minimum is a symbolic code
constexpr int32_t PRM_FLAG_SYM_MAX = 0x40;   // maximum is a symbolic code
constexpr int32_t PRM_FLAG_SYM_DEF = 0x80;   // default is a symbolic code

// Symbolic bound codes (all resolve to the environment's thread limit).
constexpr int32_t PRM_SYMBOLIC_FIRST = 2147483547;
constexpr int32_t PRM_SYMBOLIC_LAST = 2147483552;

// Bytes of a string parameter's field: at most VRN_STR_PARAM_MAX bytes and the NUL.
constexpr int PRM_STR_BYTES = VRN_STR_PARAM_MAX + 1;

// Which block of the environment holds an entry's value.
enum ParamBlockId : int32_t {
  PRM_BLOCK_LP = 0,        // env->lp_params
  PRM_BLOCK_MIP = 1,       // env->mip_params
  PRM_BLOCK_BARRIER = 2,   // env->bar_params
  PRM_BLOCK_QP = 3,        // env->qp_params
  PRM_BLOCK_NET = 4,       // env->net_params
  PRM_BLOCK_BENDERS = 5,   // env->benders_params
};

// The parameter blocks: the generated values plus what the blocks hold besides
// parameters.  Copying a block copies the callbacks with it.
struct LpParams : LpParamValues {
  LpCallbackSlots callbacks;   // LP, profiling, tuning and auxiliary callbacks; terminate flags
  FILE *log_file;              // file of VRNsetlogfile (null when none); not owned
};
struct MipParams : MipParamValues {
  MipCallbackSlots callbacks;  // MIP callbacks
  int32_t aux_word;            // the one word that is not a parameter; 0 at creation
  int32_t save_starts;         // nonzero: SAV files carry the MIP starts (no public parameter); 0
};
struct BarrierParams : BarrierParamValues {};
struct QpParams : QpParamValues {};
struct NetParams : NetParamValues {
  NetCallbackSlots callbacks;  // network callback
};
struct BendersParams : BendersParamValues {};

struct ParamEntry;

// The eight operations of one parameter type.  Values pass by address: int32_t,
// int64_t or double for the numeric types; for strings the pointer is the text
// itself (const char *) or the caller's buffer of PRM_STR_BYTES bytes.
struct ParamAccessor {
  // Default, minimum, maximum (each optional) with symbolic bounds resolved.
  // Strings: the default into the buffer; asking for a minimum or maximum gives
  // 1003 after the copy.
  int (*info)(const ParamEntry *e, Environment *env, void *def, void *min, void *max);
  // The current value (strings: copied into the buffer; nothing for a null buffer).
  int (*get)(const ParamEntry *e, Environment *env, void *value);
  // Checks and stores a value: 1014, 1015, 1807, 1026, 1003; nothing stored on failure.
  int (*set)(const ParamEntry *e, Environment *env, const void *value);
  void (*reset)(const ParamEntry *e, Environment *env);     // stores the (resolved) default
  void (*set_min)(const ParamEntry *e, Environment *env);   // stores the minimum; null for strings
  void (*set_max)(const ParamEntry *e, Environment *env);   // stores the maximum; null for strings
  // True when the value equals the (resolved) default (doubles exactly).
  bool (*is_default)(const ParamEntry *e, Environment *env, const void *value);
  // When the reference (the stored value for a null ref) equals the default,
  // checks and stores the value and sets *changed (optional) to 1; else 0 and
  // nothing.  *changed is cleared first.
  int (*set_if_default)(const ParamEntry *e, Environment *env, const void *ref, const void *value,
                        int *changed);
};

// Default and bounds of an entry, by type.
struct ParamIntLimits { int32_t def, min, max; };
struct ParamLongLimits { int64_t def, min, max; };
struct ParamDoubleLimits { double def, min, max; };
struct ParamStringLimits { const char *def; };
union ParamLimits {
  ParamIntLimits i;       // int entries
  ParamLongLimits l;      // long entries
  ParamDoubleLimits d;    // double entries (never symbolic)
  ParamStringLimits s;    // string entries: the default text only
};

// One row of the parameter table (immutable, compiled in).
struct ParamEntry {
  int32_t number;                  // parameter number; the table ascends by it
  int32_t type_word;               // PRM_TYPE_MASK bits: type code; PRM_FLAG_* bits
  int32_t block;                   // ParamBlockId of the block holding the value
  uint32_t offset;                 // byte offset of the value in the block's value struct
  const char *name;                // VRN_PARAM_* name; null for a hidden entry
  const char *hier_name;           // VRNPARAM_* name; null for a hidden entry
  const ParamAccessor *accessor;   // accessor table of the entry's type
  ParamLimits v;                   // default and bounds
};

// The generated table (PRM_ENTRY_COUNT entries, ascending numbers) and the two
// indexes of the public entries, sorted byte-wise by name.
extern const ParamEntry prm_table[PRM_ENTRY_COUNT];
extern const ParamEntry *const prm_name_index[PRM_PUBLIC_COUNT];
extern const ParamEntry *const prm_hier_name_index[PRM_PUBLIC_COUNT];

// The four accessor tables.
extern const ParamAccessor prm_int_accessor;
extern const ParamAccessor prm_long_accessor;
extern const ParamAccessor prm_double_accessor;
extern const ParamAccessor prm_string_accessor;

// ---------------------------------------------------------------------------
// Table access

// The entry of a number (bisection), or null.
const ParamEntry *prm_find_entry(int number);
// Type code of an entry (VRN_PARAMTYPE_*).
inline int prm_entry_type(const ParamEntry *e) { return e->type_word & PRM_TYPE_MASK; }
// Address of an entry's value in the environment's blocks.
void *prm_entry_field(Environment *env, const ParamEntry *e);
// Value of a bound: the stored value, or, when `symbolic`, its resolution.
int64_t prm_resolve_bound(const Environment *env, int64_t stored, bool symbolic);

// ---------------------------------------------------------------------------
// Blocks

// Allocates the six blocks zeroed from the environment's allocator; 1001 when any
// is missing (the ones obtained stay for prm_free_blocks).
int prm_alloc_blocks(Environment *env);
// Frees the six blocks and nulls the pointers (null ones are skipped).
void prm_free_blocks(Environment *env);
// Copies the six blocks, callbacks included.
void env_copy_param_blocks(Environment *to, const Environment *from);
// Copies the numerical settings used by worker environments: 1083, 1014, 1016,
// 1013, 1049, 1050, 1055; 2010, 2073, 2068, 2087, 2170; 3028, 3032, 3037; 5002, 5003.
void env_copy_selected_params(Environment *to, const Environment *from);
// Copies the value of one parameter as it is stored (no checks, no side effects);
// 1013 when no entry has the number.
int prm_copy_value(Environment *to, const Environment *from, int number);

// A copy of all six blocks of an environment.
struct ParamSnapshot {
  LpParams *lp;            // copy of the general and LP block
  MipParams *mip;          // copy of the MIP block
  BarrierParams *bar;      // copy of the barrier block
  QpParams *qp;            // copy of the QP block
  NetParams *net;          // copy of the network block
  BendersParams *benders;  // copy of the Benders block
};
// Saves copies of the six blocks into *snap (zeroed first); 1001 when memory is
// short (nothing left allocated).
int env_save_params(Environment *env, ParamSnapshot *snap);
// Copies the saved blocks back, then re-applies the informational callback and
// the two parameters with side effects (screen output 1035, random seed 1124);
// the work of restoring is charged to the default counter.  Returns the first
// setter status (0 normally).
int env_restore_params(Environment *env, const ParamSnapshot *snap);
// Frees the copies and nulls them.
void env_free_param_snapshot(Environment *env, ParamSnapshot *snap);

// ---------------------------------------------------------------------------
// Operations by number (1013 for a number no entry has, or of another type)

int prm_info_int(Environment *env, int number, int32_t *def, int32_t *min, int32_t *max);
int prm_info_long(Environment *env, int number, int64_t *def, int64_t *min, int64_t *max);
int prm_info_double(Environment *env, int number, double *def, double *min, double *max);
int prm_info_str(Environment *env, int number, char *def);   // def: PRM_STR_BYTES bytes

int prm_get_int(Environment *env, int number, int32_t *out);
int prm_get_long(Environment *env, int number, int64_t *out);
int prm_get_double(Environment *env, int number, double *out);
int prm_get_str(Environment *env, int number, char *buf);    // buf: PRM_STR_BYTES bytes

// Setters: the accessor's checks, then (prm_set_int only) the side effects of
// screen output (1035: standard output of the results, warning and error
// channels) and random seed (1124: random state and seed).
int prm_set_int(Environment *env, int number, int32_t value);
int prm_set_long(Environment *env, int number, int64_t value);
int prm_set_double(Environment *env, int number, double value);
int prm_set_str(Environment *env, int number, const char *text);   // null stores ""

// Names used by callers written against the short forms above.
inline int prm_get_string(Environment *env, int number, char *buf) { return prm_get_str(env, number, buf); }
inline int prm_set_string(Environment *env, int number, const char *text) {
  return prm_set_str(env, number, text);
}

// False for a missing number or another type.
bool prm_is_default_int(Environment *env, int number, int32_t value);
bool prm_is_default_long(Environment *env, int number, int64_t value);
bool prm_is_default_double(Environment *env, int number, double value);
bool prm_is_default_str(Environment *env, int number, const char *text);

// Conditional setters (the reference may be null: the stored value); 0 and
// nothing set for a missing number or another type.
int prm_set_int_if_default(Environment *env, int number, const int32_t *ref, int32_t value, int *changed);
int prm_set_long_if_default(Environment *env, int number, const int64_t *ref, int64_t value, int *changed);
int prm_set_double_if_default(Environment *env, int number, const double *ref, double value, int *changed);
int prm_set_str_if_default(Environment *env, int number, const char *ref, const char *value, int *changed);

// The (resolved) minimum or maximum of a numeric entry; 1013 also for a string.
int prm_set_to_min(Environment *env, int number);
int prm_set_to_max(Environment *env, int number);

// True when the stored value equals the default (any type); false when missing.
bool prm_is_at_default(Environment *env, int number);

// The public entry of a VRN_PARAM_* or VRNPARAM_* name (case-sensitive); 1028.
int prm_find_by_name(const char *name, int *number);
// Copies the VRN_PARAM_* (or VRNPARAM_*) name into buf (at least 64 bytes); an
// empty text for a hidden entry; 1013 for a missing number (buf untouched).
int prm_get_name(int number, char *buf);
int prm_get_hier_name(int number, char *buf);
// Type code; 1013.
int prm_get_type(int number, int *type);
// 1 when hidden, else 0; 1013.
int prm_is_hidden(int number, int *flag);

// Resets every parameter (all = 0: all but the ten kept ones), then wires the
// standard output by the screen-output value and sets the random state and seed
// from the random-seed value.
void prm_reset_all(Environment *env, int all);
// True for the ten numbers a partial reset keeps.
bool prm_is_kept_on_reset(int number);

// Numbers of the non-default parameters, ascending (prm_list_changed: public
// ones only; 1053 never): stored while the array has room; *count gets the
// number stored, *surplus the size minus the number changed; 1207 when negative.
int prm_list_changed(Environment *env, int *count, int *numbers, int size, int *surplus);
int prm_list_changed_all(Environment *env, int *count, int *numbers, int size, int *surplus);

// True for the parameters that hold file or directory names.
bool prm_is_file_name_param(int number);
// 0 when the text is a valid CPU mask ("off", "auto", "" or hexadecimal digits
// only), else 1003.
int prm_check_cpu_mask(const char *text);

// True when a polish-after criterion of the MIP block is set (2126 or 2127 not 0,
// 2128 or 2129 below 210000000, 2130 or 2151 below 1e74).
bool mip_polish_after_active(Environment *env);

// ---------------------------------------------------------------------------
// API bodies (the exported entry points check the handle and print a nonzero
// status).  Numbers outside 1001..5999 give 1013 first.

// Clears every callback slot and the log-file field, then resets every parameter;
// 0.  Run by the environment constructor.
int env_reset_settings(Environment *env);
int prm_set_defaults_api(Environment *env);     // VRNsetdefaults
int prm_reset_except_kept(Environment *env);    // partial reset for tuning
int prm_set_int_api(Environment *env, int number, int value);
int prm_set_long_api(Environment *env, int number, long long value);
int prm_set_double_api(Environment *env, int number, double value);
int prm_set_str_api(Environment *env, int number, const char *text);
int prm_get_int_api(Environment *env, int number, int *value);
int prm_get_long_api(Environment *env, int number, long long *value);
int prm_get_double_api(Environment *env, int number, double *value);
int prm_get_str_api(Environment *env, int number, char *buf);
int prm_info_int_api(Environment *env, int number, int *def, int *min, int *max);
int prm_info_long_api(Environment *env, int number, long long *def, long long *min, long long *max);
int prm_info_double_api(Environment *env, int number, double *def, double *min, double *max);
int prm_info_str_api(Environment *env, int number, char *def);
int prm_get_param_name_api(Environment *env, int number, char *buf);
int prm_get_param_num(Environment *env, const char *name, int *number);
int prm_get_param_type(Environment *env, int number, int *type);
// VRNgetlogfile / VRNsetlogfile: the log file of the LP block.
int msg_get_log_file(Environment *env, FILE **file);
int msg_set_log_file(Environment *env, FILE *file);
// True only for 1144 (its value passes through the API encoding).
bool prm_is_encoded_str_param(int number);
int prm_encoded_str_param_api(Environment *env, int number, int *flag);

// Replaces the environment's settings by those of a parameter file (see paramrw.h).
int prm_read_copy_param(Environment *env, const char *path);
