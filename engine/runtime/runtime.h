// runtime: the face of the ground area every other area stands on: the
// environment and its run limits (env.h, envlimits.h), memory (mem.h), messages
// and status texts (message.h, error.h), work counters and clocks (clk.h),
// parameters and parameter sets (param.h, paramrw.h, paramset.h), callback
// slots (callback.h), the parallel front and guarded locks (par.h, guarded_locks.h),
// clone environments (clone_environments.h), and the small services: handle validation
// (validate.h), text (text.h), random numbers (random.h), name sets
// (nameset.h), hashing (hash.h), heaps (heap.h), sorting (sort.h), the turn
// ring of parallel passes (turnring.h), linked sets (linkset.h), waits on a
// memory word that block after a short spin (waitword.h) and packed and
// work vectors (workvec.h).
#pragma once

#include "runtime/callback.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/envlimits.h"
#include "runtime/error.h"
#include "runtime/hash.h"
#include "runtime/heap.h"
#include "runtime/index_queue.h"
#include "runtime/infinity.h"
#include "runtime/intstatus.h"
#include "runtime/linkset.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/clone_environments.h"
#include "runtime/nameset.h"
#include "runtime/neutral.h"
#include "runtime/par.h"
#include "runtime/param.h"
#include "runtime/paramrw.h"
#include "runtime/paramset.h"
#include "runtime/random.h"
#include "runtime/sort.h"
#include "runtime/text.h"
#include "runtime/turnring.h"
#include "runtime/validate.h"
#include "runtime/guarded_locks.h"
#include "runtime/waitword.h"
#include "runtime/workvec.h"
