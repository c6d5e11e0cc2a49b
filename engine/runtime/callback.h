// callback: the user-callback slots kept in the parameter blocks, their setters and
// getters, the clearing of callbacks, and the callback information query.
//
// Every callback is a pair (function, user handle).  The slots live inside the
// parameter blocks (LpParams embeds LpCallbackSlots, MipParams MipCallbackSlots,
// NetParams NetCallbackSlots), so copying, saving or resetting the parameters
// carries the callbacks along.  A function is stored as an untyped code pointer;
// the caller that invokes it casts it to the signature of its kind.
#pragma once

#include <cstdint>

#include "virnolib.h"  // the where-from and information codes (VRN_CALLBACK_*)

struct Environment;

// An untyped callback function (the generic code pointer); cast to the kind's
// signature before calling.
using CallbackFn = void (*)();

// One callback: the function and the user handle passed back to it.
struct CallbackPair {
  CallbackFn func;   // user function, null when the callback is off
  void *handle;      // opaque user handle
};

// Callback slots of the general (LP) parameter block.
struct LpCallbackSlots {
  CallbackPair lp;                     // VRNsetlpcallbackfunc
  CallbackPair prof;                   // VRNsetprofcallbackfunc (profiling)
  CallbackPair tuning;                 // VRNsettuningcallbackfunc
  CallbackPair aux_lp;                 // modeling-assistance reporter; handle: issue-count record of a root
  CallbackPair sift;                   // sifting callback of the sifting runs (null: the default selection)
  volatile int *terminate_flag;        // VRNsetterminate: caller's flag, stop when nonzero
  volatile int *async_terminate_flag;  // VRNEsetasyncterminate
  volatile int *py_terminate_flag;     // VRNEsetpyterminate
};

// Two-layer slot of the node and delete-node callbacks: the search calls
// (called, passed); a classic-family registration stores an adapter in `called`,
// the record's own address in `passed`, and the user pair in the last two words.
struct CallbackAdapterRecord {
  CallbackFn called;       // function the search calls (64-bit convention or adapter)
  void *passed;            // handle passed with it (user handle, or this record)
  CallbackFn user_func;    // classic-family user function
  void *user_handle;       // classic-family user handle
};

// Callback slots of the MIP parameter block, in their order in the block (28 words).
struct MipCallbackSlots {
  CallbackFn info_internal;            //  1 engine progress hook (env_set_mip_aux_callback)
  CallbackFn info;                     //  2 informational callback (VRNsetinfocallbackfunc)
  CallbackFn mip;                      //  3 general MIP callback (VRNsetmipcallbackfunc)
  CallbackFn branch;                   //  4 branch callback
  CallbackFn branch_nosoln;            //  5 branch-without-solution callback
  CallbackFn lazy;                     //  6 lazy-constraint callback
  CallbackFn usercut;                  //  7 user-cut callback
  CallbackFn heuristic;                //  8 heuristic callback
  CallbackFn incumbent;                //  9 incumbent callback
  CallbackFn solve;                    // 10 solve callback
  CallbackAdapterRecord deletenode;    // 11-14 delete-node record
  CallbackAdapterRecord node;          // 15-18 node-selection record
  void *info_internal_data;            // 19 data word of the progress hook
  void *info_handle;                   // 20 handle of the informational callback
  void *mip_handle;                    // 21 handle of the general MIP callback
  void *branch_handle;                 // 22
  void *branch_nosoln_handle;          // 23
  void *lazy_handle;                   // 24
  void *usercut_handle;                // 25
  void *heuristic_handle;              // 26
  void *incumbent_handle;              // 27
  void *solve_handle;                  // 28
};

// Callback slot of the network parameter block.
struct NetCallbackSlots {
  CallbackPair net;                    // VRNsetnetcallbackfunc
};

// Record handed as callback data to the tuning callback (where-from 10).
struct TuningCallbackRecord {
  double progress;          // fraction of the tuning done
  double end_time;          // time deadline (clock seconds)
  double end_dettime;       // deterministic deadline (ticks)
  double start_time;        // clock value at the start
  double start_dettime;     // ticks at the start
};

// The caller's record filled by VRNEgetasyncmipprogress.
struct AsyncMipProgress {
  int64_t node_count;       // nodes processed
  int32_t word_a;           // copied from the search (-1 while its count is not positive)
  int32_t word_b;           // copied from the search
  void *pointer;            // copied from the search
  int64_t nodes_left;       // open nodes (0 once the search ended)
  double incumbent;         // incumbent objective, 1e75 without incumbent
  double best_bound;        // best bound, -1e75 when none
  int64_t reserved;         // reserved word
  int32_t value_count;      // number of solution values stored
  double *values;           // caller's array for the incumbent's values
};

// The where-from codes of the LP-side optimizers and tuning (VRN_CALLBACK_PRIMAL
// 1 to VRN_CALLBACK_TUNING 10) and the information codes answered for every
// where-from (VRN_CALLBACK_INFO_USER_PROBLEM, _TUNING_PROGRESS, _ENDTIME,
// _ENDDETTIME, _STARTTIME, _STARTDETTIME) are the public header's.

// The head of the callback data that the LP-side optimizers (where-from 1 to 9)
// and the MIP search hand to user callbacks, as VRNgetcallbackinfo reads it: the
// problem the user passed to the optimizer, the problem of the run (checked
// against the environment; word 1, where the MIP search keeps its working
// problem), a tag that marks the words as such a record, and the optimizer's
// answerer of its own items (values of the optimizer's state), which returns 0,
// 1003 for an item it does not answer, 1006 without its data, or the item's
// status.  The record lives on the caller's stack for the one call.
struct vrnlp;
struct CallbackInfoData;
typedef int (*CallbackInfoAnswer)(Environment *env, CallbackInfoData *data, int wherefrom, int which,
                                  void *result);
constexpr uint64_t CB_INFO_TAG = 0x564e52436242496eULL;   // "VNRCbBIn"
struct CallbackInfoData {
  vrnlp *user_problem;          // problem the user passed to the optimizer
  vrnlp *problem;               // problem of the run (the working problem for the MIP search)
  uint64_t tag;                 // CB_INFO_TAG
  CallbackInfoAnswer answer;    // the optimizer's answerer; null when it keeps no data
  void *state;                  // optimizer record the answerer reads
};

// A record for one callback call: the tag set, the other words as given.
inline CallbackInfoData cb_info_data(vrnlp *user_problem, vrnlp *problem, CallbackInfoAnswer answer,
                                     void *state) {
  return CallbackInfoData{user_problem, problem, CB_INFO_TAG, answer, state};
}
// The callback data as a record: null for null and for words that do not carry
// the tag (a problem pointer, a record of another kind), so that nothing else
// of them is read.
inline CallbackInfoData *cb_info_record(void *cbdata) {
  auto *d = static_cast<CallbackInfoData *>(cbdata);
  return d && d->tag == CB_INFO_TAG ? d : nullptr;
}

// --- setters (store the pair; no check; 0) and getters (outs may be null; 0) ---
int env_set_lp_callback(Environment *env, CallbackFn func, void *handle);
int env_get_lp_callback(Environment *env, CallbackFn *func, void **handle);
int env_set_prof_callback(Environment *env, CallbackFn func, void *handle);
int env_get_prof_callback(Environment *env, CallbackFn *func, void **handle);
int env_set_tuning_callback(Environment *env, CallbackFn func, void *handle);
int env_get_tuning_callback(Environment *env, CallbackFn *func, void **handle);
int env_set_aux_lp_callback(Environment *env, CallbackFn func, void *handle);
int env_get_aux_lp_callback(Environment *env, CallbackFn *func, void **handle);
int env_set_net_callback(Environment *env, CallbackFn func, void *handle);
int env_get_net_callback(Environment *env, CallbackFn *func, void **handle);
int env_set_mip_callback(Environment *env, CallbackFn func, void *handle);
int env_get_mip_callback(Environment *env, CallbackFn *func, void **handle);
// A non-null function also returns the environment's state to 0.
int env_set_info_callback(Environment *env, CallbackFn func, void *handle);
int env_get_info_callback(Environment *env, CallbackFn *func, void **handle);
int env_set_mip_aux_callback(Environment *env, CallbackFn func, void *data);
int env_get_mip_aux_callback(Environment *env, CallbackFn *func, void **data);

// Clears every callback pair of the three slot groups, leaving the terminate flags.
void cb_clear_all_slots(Environment *env);

// Clears the LP, profiling, auxiliary LP, network and every MIP callback (the
// tuning callback stays) and sets state 2; with `warn` on and any user callback
// set, first prints "Warning: callbacks are ignored during tuning.\n".
void env_clear_callbacks(Environment *env, int warn);
// Clears the progress hook and the informational callback function; state 2.
void env_clear_mip_aux_callbacks(Environment *env);
// Clears the LP, network and MIP callback slots; returns whether any was set.
int env_clear_callback_settings(Environment *env);

// Body of VRNgetcallbackinfo: answers information item `which` for where-from
// `wherefrom` into `result` (int, int64, double or pointer by item).
int env_get_callback_info(Environment *env, void *cbdata, int wherefrom, int which, void *result);

// Kind of the value an information item answers.
enum CallbackInfoType : int32_t { CB_INFO_NONE = 0, CB_INFO_INT = 1, CB_INFO_LONG = 2, CB_INFO_DOUBLE = 3, CB_INFO_POINTER = 4 };
// The value kind of item `which` (CB_INFO_NONE for an unknown item).
int cb_info_value_type(int which);
