// subgradient: projected subgradient ascent on a concave piecewise-linear
// function given by an oracle (the Lagrangian dual of a relaxed problem), and
// the linked index list the combinatorial heuristics keep candidates in.
#pragma once

#include <cstdint>

struct Environment;
struct WorkCounter;

// The oracle: at the multipliers u (n of them, sense codes as below) it writes
// one subgradient into g and the function value into *value, charges its work
// to counter and returns 0 on success.
using LagrangianOracle = int (*)(void *data, int n, const double *u, const char *sense, double *g, double *value,
                                 WorkCounter *counter);

// Maximizes the oracle's function from the multipliers u (in: the start; out:
// the best point evaluated).  sense[i] 'P' keeps u_i >= 0, 'N' keeps u_i <= 0,
// any other byte leaves it free.  Steps aim at target (Polyak), directions are
// deflected when they turn back, and the step factor (*step in/out, may be
// null: 0.1) adapts to the spread of the values every 20 evaluations.  At most
// iteration_limit evaluations.  *best receives the best value (-1e75 when none
// was evaluated).  0, 1001, a stop status or the oracle's status.
int heur_subgradient_maximize(Environment *env, LagrangianOracle oracle, void *data, int n, double *u,
                              const char *sense, double target, double *best, double *step, int64_t iteration_limit);

// A doubly linked list over the indices 0..n-1 with the sentinel n: i is a
// member exactly when next[i] != i.  Members are visited from next[n] along
// next until the sentinel comes back.
struct LinkedIndexList {
  int32_t capacity;   // n, also the sentinel's index
  int32_t *next;      // [n + 1]
  int32_t *prev;      // [n + 1]
  int32_t size;       // members
};

// A list of capacity n without members; 1001 (and *out null) without memory.
int heur_list_create(Environment *env, int n, LinkedIndexList **out);
// Frees the list and nulls *list_p; null ignored.
void heur_list_free(Environment *env, LinkedIndexList **list_p);
// Every member unlinked; 5 units charged per member.
void heur_list_clear(LinkedIndexList *list, WorkCounter *counter);
// Link i right after (front) or before (back) the sentinel; nothing for a member.
void heur_list_push_front(LinkedIndexList *list, int i);
void heur_list_push_back(LinkedIndexList *list, int i);
// Unlink i; nothing for a non-member.
void heur_list_remove(LinkedIndexList *list, int i);
inline bool heur_list_contains(const LinkedIndexList *list, int i) { return list->next[i] != i; }
