// mipbbusr: the callback data the search hands to its user callbacks, and the
// invoker of the user-cut and lazy-constraint callbacks.
//
// The record starts with the callback record of the runtime (CallbackInfoData):
// its second word is the problem the search works on, which the API frame
// checks before any callback query or action, and VRNgetcallbackinfo reads it
// as any optimizer's callback data.  The record lives on the caller's stack for
// the calls it serves.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipSearchRecord;

// Where-from codes of the MIP search.
constexpr int VRN_CALLBACK_MIP = 101;
constexpr int VRN_CALLBACK_MIP_CUT_LOOP = 106;
constexpr int VRN_CALLBACK_MIP_INCUMBENT_NODESOLN = 111;
constexpr int VRN_CALLBACK_MIP_CUT_LAST = 114;
constexpr int VRN_CALLBACK_MIP_CUT_FEAS = 115;
constexpr int VRN_CALLBACK_MIP_CUT_UNBD = 116;
constexpr int VRN_CALLBACK_MIP_INCUMBENT_HEURSOLN = 117;
constexpr int VRN_CALLBACK_MIP_INCUMBENT_MIPSTART = 119;

// User actions.
constexpr int VRN_CALLBACK_DEFAULT = 0;
constexpr int VRN_CALLBACK_FAIL = 1;
constexpr int VRN_CALLBACK_SET = 2;
constexpr int VRN_CALLBACK_ABORT_CUT_LOOP = 3;

// Information item of the lazy-constraint source.
constexpr int VRN_CALLBACK_INFO_LAZY_SOURCE = 143;

struct MipCallbackData {
  CallbackInfoData head;        // user's problem, problem of the search, tag; no answerer
  MipObject *mip;               // the MIP object of the search
  MipSearchRecord *search;      // the calling thread's search record
  MipHolder *holder;            // the calling thread's MIP holder
  Environment *env;             // the calling thread's environment
  vrnlp *node_lp;               // the LP being solved
  vrnlp *problem;               // the problem the search works on (presolved when presolve ran)
  vrnlp *original;              // the user's problem
  const char *ctype;            // the problem's column types
  const void *sos;              // the problem's SOS data, or null
  int32_t thread_slot;          // first int: the thread's slot in the cut manager (0 in the search)
  int32_t second_int;           // second int: 0 in the search
  int32_t infeasibility_count;  // current node's integer infeasibilities
  double infeasibility_sum;     // and their sum
  int32_t lazy_source;          // -1, or 111, 117 or 119 during a lazy-constraint call
  double *cached;               // array the callback getters allocate on demand; null
  int32_t cached_count;         // 0
  int32_t cached_index;         // -1
};

// Fills every field; cached array null, count 0, index -1, lazy source -1.
void mip_init_callback_data(MipCallbackData *data, MipObject *mip, MipSearchRecord *search, MipHolder *holder,
                            Environment *env, vrnlp *node_lp, vrnlp *problem, vrnlp *original, const char *ctype,
                            const void *sos, int first_int, int second_int);
// Frees the cached array, count back to 0.
void mip_release_callback_data(Environment *env, MipCallbackData *data);
// The callback data as a MIP record: null unless the words carry the tag and
// the search's fields.
MipCallbackData *mip_callback_record(void *cbdata);

// Calls the user-cut callback (where-from 106, 114) or the lazy-constraint
// callback (115, 116) of the search record, inside the callback section.
// *added: cuts the call added to the thread's slot set; *local_added: live cuts
// of the search record's local set; *nnz_added: their nonzeros; *abort: 1 when a
// user-cut callback asked to leave the cut loop.  0, 113/114 for the user's
// FAIL, 1006 for a bad action, a non-error return, a changed node LP or ABORT
// from a lazy call, or the user's error status.
int brn_call_cut_callback(Environment *env, int wherefrom, MipCallbackData *data, int *added, int *local_added,
                          int64_t *nnz_added, int *abort);
