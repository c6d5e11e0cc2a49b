// heur_stats: the shared outcome table of the heuristics.
//
// Every run of a heuristic through the dispatcher is counted in one table of
// the MIP search: how often each heuristic found an incumbent, how often it
// worked without finding one and how much deterministic work it spent.  The
// dispatcher sizes each heuristic's work budget from it.  The table is created
// with the MipObject, copied into worker copies of it and merged back by the
// MIP object code with the four table operations below.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;

constexpr int HEUR_STAT_SLOTS = 38;   // slot 0 the totals, slot k heuristic id k (1..37)

struct HeuristicStatSlot {
  int64_t n_found;      // runs that ended with an incumbent found
  int64_t n_fruitless;  // runs that found nothing but charged work
  int64_t work_units;   // work units charged by all runs
};

struct HeuristicStats {
  GuardedRwLock lock;                       // guards every slot
  HeuristicStatSlot slot[HEUR_STAT_SLOTS];  // slot 0 = sum of slots 1..37
};

// Allocates the table, initialises its lock, zeroes the slots and charges 38
// units.  1001 (out null) when the block cannot be had; the lock's status when
// the lock fails (the block is still handed out, uncleared).
int heur_create_stats(Environment *env, HeuristicStats **out);
// Destroys the lock and frees the table; nulls *stats_p.  Null is nothing.
void heur_free_stats(Environment *env, HeuristicStats **stats_p);
// b := b - a, slot by slot; nothing when either is null or both are the same.
void heur_stats_subtract(const HeuristicStats *a, HeuristicStats *b);
// a := a + b, slot by slot; same guards.
void heur_stats_add(HeuristicStats *a, const HeuristicStats *b);
// b := a, slot by slot (locks untouched); same guards.
void heur_stats_copy(const HeuristicStats *a, HeuristicStats *b);
