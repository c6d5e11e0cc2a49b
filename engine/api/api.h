// api: the face of the api area, and the frame through which every exported
// function enters the engine.  It includes the area's other public headers:
// serial.h (the serializer and deserializer) and remote.h (remote handles and
// parameter sets applied through a handle).
//
// An exported function (generated from the operation catalogue under autosrc/)
// is a few instructions: it takes the DispatchRecord that word 1 of the
// environment handle points to, picks the group table of its own family and the
// slot of its operation, and calls the implementation with its arguments
// unchanged.  A missing table or an empty slot answers 1811, printed on the
// handle's error channel through the handle's own classic core table.
//
// DispatchRecord: 108 pointer words.  Words 0-11, 12-23 and 24-35 are the rows
// of the VRN, VRNS and VRNL families; each row holds, in this order, the group
// tables E, bar, core, remote, gc, mip, net, qp, socp, the distributed-MIP group
// record, a reserved one-slot record and a null word.  Word 96 is the table of
// operations only remote environments offer (null here); the rest is null.
//
// FunctionTable: the implementations of one group of one family, slot i for the
// i-th operation name of the group in case-insensitive alphabetical order,
// followed by one null word.  The three families' tables of a group have the
// same slots; only the implementations differ.
//
// The implementation of an operation resolves the handle (magic word and local
// marker, else no environment), runs the checks of its catalogue row in order
// (environment, problem, counts, null arrays, index ranges, data checks),
// widens and converts arguments, calls the engine routine, narrows and converts
// results, frees its temporaries and reports a nonzero status once through
// err_report.  The frame keeps no state and takes no lock.
#pragma once

#include <cstdint>

#include "api/remote.h"
#include "api/serial.h"
#include "runtime/runtime.h"
#include "virnolib.h"

// A slot of a function table: an implementation, cast to its own type when called.
typedef void (*ApiSlot)(void);
// A function table: the slots of one group of one family, then a null slot.
typedef const ApiSlot *FunctionTable;

// Group words of a family row, in row order.
enum ApiGroup : int32_t {
  API_GROUP_E = 0,          // extended operations (VRNE, VRNSE, VRNLE)
  API_GROUP_BAR = 1,        // barrier
  API_GROUP_CORE = 2,       // core
  API_GROUP_REMOTE = 3,     // remote-handle pass-through
  API_GROUP_GC = 4,         // general constraints
  API_GROUP_MIP = 5,        // mixed-integer
  API_GROUP_NET = 6,        // network (VRNNET, VRNSNET, VRNLNET)
  API_GROUP_QP = 7,         // quadratic objective
  API_GROUP_SOCP = 8,       // quadratic constraints
  API_GROUP_DISTMIP = 9,    // word holding a DistMipGroupRecord
  API_GROUP_RESERVED = 10,  // word holding the reserved one-slot record
};

// Family rows of the record.
enum ApiFamily : int32_t { API_FAMILY_VRN = 0, API_FAMILY_VRNS = 1, API_FAMILY_VRNL = 2 };

constexpr int API_ROW_WORDS = 12;          // words per family row
constexpr int API_REMOTE_ONLY_WORD = 96;   // table of remote-only operations
constexpr int API_DISPATCH_WORDS = 108;    // words of the record

// The static record of the API families.
struct DispatchRecord {
  const void *words[API_DISPATCH_WORDS];   // rows, reserved words, remote-only table
};

// Distributed-MIP group: copyvmconfig, delvmconfig, distmipopt, readcopyvmconfig.
// With bit 0 of `flags` set the entry point takes the distributed-MIP module's
// default record in place of this one.
struct DistMipGroupRecord {
  ApiSlot slots[4];   // the four operations, in that order
  intptr_t flags;     // bit 0: use the module's default record
};

// The reserved group record: one slot (null) and the flag word 1.
struct ReservedGroupRecord {
  ApiSlot slot;       // null
  intptr_t flags;     // 1
};

// The record of this library; every environment it creates points word 1 at it.
extern const DispatchRecord api_dispatch_record;

// The distributed-MIP module's default record (four filled slots, flag 0), or
// null while that module is not part of the library.
const DistMipGroupRecord *api_distmip_default_record();

// Group table of a handle's family row (null when the record has none).
inline FunctionTable api_group_table(const vrnenv *h, int family, int group) {
  const DispatchRecord *d = h->dispatch;
  if (!d) return nullptr;
  return static_cast<FunctionTable>(d->words[family * API_ROW_WORDS + group]);
}
// Slot of an operation (null for a missing table or an empty slot).
inline ApiSlot api_slot(const vrnenv *h, int family, int group, int slot) {
  FunctionTable t = api_group_table(h, family, group);
  return t ? t[slot] : nullptr;
}

// The Environment that serves a local handle: word 0 holds ENV_MAGIC and word 3
// ENV_LOCAL; any other handle (null, closed, remote) gives null.
inline Environment *api_resolve(const vrnenv *h) {
  if (!h || h->magic != ENV_MAGIC || h->locality != ENV_LOCAL) return nullptr;
  return h->served;
}

// Prints the text of `status` on the handle's error channel through the handle's
// own classic core table (geterrorstring, getchannels and msgstr slots); nothing
// when the handle is null or one of the three slots is empty.
void err_report_via_dispatch(const vrnenv *h, int status);

// Answer of an exported function whose table or slot is empty: prints 1811 on
// the handle and returns it.
int api_unsupported(const vrnenv *h);

// The words of a problem and of a channel that the entry points read.
struct ApiProblemHead {
  const void *self;      // the problem's own address while it is alive
  vrnenv *owner;         // handle of the root environment that owns it
};
// Owner handle of a problem for the problem-first entries: null when the problem
// is null, its self word is wrong or its owner word is null.
inline vrnenv *api_problem_owner(const void *lp) {
  if (!lp) return nullptr;
  const ApiProblemHead *h = static_cast<const ApiProblemHead *>(lp);
  if (h->self != lp) return nullptr;
  return h->owner;
}
// Owner handle of a channel for the channel-first entries (null for null).
inline vrnenv *api_channel_owner(const vrnchannel *c) {
  return c ? static_cast<vrnenv *>(c->owner) : nullptr;
}

// Ends an implementation: a nonzero status is reported once through err_report
// (which leaves it positive) unless `silent`, in which case a negative status is
// only turned positive.
int api_finish(Environment *env, int status, bool silent);

// Bytes of the temporary that receives names for a caller's store of `space`
// bytes: 4 x (space + 10 x count) + extra, but no more than bound + extra (bound:
// the bytes the engine can write, at least 1 counted), computed without overflow.
int64_t api_temp_bytes(int64_t space, int64_t count, int64_t extra, int64_t bound);

// The line of 1422 ("Could not open file '%s' for writing") printed on the
// error channel with the caller's name; returns -1422 (already reported).
int api_print_open_failure(Environment *env, int status, const char *name);

// The steps of an optimizer call around its engine routine: the pre-run hook,
// the listing of non-default parameters when the call is outermost on the
// environment, and the modeling-assistance checks before the run; after a run
// that returned 0, the checks after it.  Each returns 0 or the status that ends
// the call.
int api_optimizer_prologue(Environment *env, vrnlp *lp);
int api_optimizer_epilogue(Environment *env, vrnlp *lp);

// The in-use marks of an optimizer call.  From its checks to its return the
// object it was given (a problem or a network) and the root of its environment
// are in use: a callback or message destination of the run that optimizes that
// object again, changes it, frees it or closes the environment is refused with
// 1804 and nothing is changed or freed.  A call on a problem also names the
// problem as the user's problem of the callbacks on its environment
// (env_api_problem).
struct ApiRunMark {
  int32_t *runs;           // the marked object's count of running calls (null: nothing marked)
  vrnlp *lp;               // the marked problem, null when the object is no problem
  Environment *env;        // the call's environment
  Environment *root;       // its root, whose count of running calls was raised
  vrnlp *outer_problem;    // the environment's user problem before this call
};
// Marks lp and the root of env; 1804 (nothing marked) when lp is in use already.
int api_run_begin(Environment *env, vrnlp *lp, ApiRunMark *mark);
// The same marks for an object that is no problem, given by its count of
// running calls (a network's): 1804 (nothing marked) when the count is above 0.
int api_object_run_begin(Environment *env, int32_t *runs, ApiRunMark *mark);
// Ends the marks of api_run_begin or api_object_run_begin (nothing for a mark
// that was not set).
void api_run_end(ApiRunMark *mark);
// True while an optimizer call of the API runs on the problem.
bool api_problem_in_use(const vrnlp *lp);
// The check of an entry point without a table row on a problem it may change:
// 1804, printed on the handle's error channel, while an optimizer call runs on
// the problem; else 0 (also for a handle or problem that the entry's own checks
// refuse).
int api_refuse_problem_in_use(const vrnenv *h, const vrnlp *lp);
// True while an optimizer call runs on the object whose count of running calls
// this is.
bool api_object_in_use(const int32_t *runs);
