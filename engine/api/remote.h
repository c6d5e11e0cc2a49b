// remote: the remote handle pass-through and the parameter sets applied through a
// handle's own setters.  A problem or network handle travels
// through a serializer as a 16-byte record: the object's address as the 8 bytes
// of the pointer lie in memory, then 8 zero bytes (a null object is 16 zero
// bytes).  On the way back in, the address is looked up among the objects
// registered with the root environment of the caller's chain before it is used:
// an address that is not a live object of the right kind is refused and never
// dereferenced.
#pragma once

#include "virnolib.h"

// Implementations of loadLPhandle and storeLPhandle (the same in every family;
// the network twins are the network area's net_load_handle and
// net_store_handle); nonzero statuses are reported.
int rmt_load_lp_handle(VRNCENVptr env, VRNDESERIALIZERptr deser, VRNLPptr *lp_p);
int rmt_store_lp_handle(VRNCENVptr env, VRNSERIALIZERptr ser, VRNCLPptr lp);

// Bytes of one handle record.
constexpr int RMT_HANDLE_BYTES = 16;

struct ParamSet;

// Applies every entry (none skipped) through the handle's own parameter setters,
// reached through its dispatch record, so that a remote environment is served
// by its own implementations; the first failing call's status (1002 for no
// handle, 1811 when the handle's record lacks a setter).
int prm_apply_param_set_remote(vrnenv *handle, const ParamSet *set);
