// benders_services: what the MIP search asks of the Benders decomposition.
//
// The decomposition ranks above the MIP side (it runs the MIP optimizer on
// its master), so the search reaches it through this table, which the
// Benders area fills when it is linked in.  A null entry gives the answer of a
// search without a decomposition: no problem is a master, nothing is
// separated, the heuristic finds nothing.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipSearchRecord;
struct CutSet;

struct MipBendersServices {
  // 1 when the problem is the master of a decomposition.
  int (*is_master)(const vrnlp *lp);
  // A private copy of the master's subproblem set for one search worker (its
  // own subproblem LPs and work arrays); null with *status set on failure.
  void *(*copy_subproblem_set)(Environment *env, const vrnlp *master, int *status);
  // Frees a copy made by copy_subproblem_set; nulls it.
  void (*free_subproblem_set)(Environment *env, void **set);
  // Separates the Benders cuts of the master point that x (a point of the
  // node problem, mapped back through the master's presolve) stands for into
  // cuts, as cuts over the node problem's columns.  candidate 1 for an
  // integer candidate (its full solution is kept in the set).  Outputs may
  // be null.
  int (*separate_cuts)(Environment *env, vrnlp *node_problem, MipObject *mip, void *set, int candidate, int strict,
                       double tolerance, int cut_budget, int64_t nonzero_budget, const double *x, CutSet *cuts,
                       int stabilise, int *added, int64_t *nonzeros, int *violated, int *status_flag);
  // The transformed sizes of the problem the master was made from; -1 each
  // when there is none.
  void (*source_dimensions)(const vrnlp *lp, int *rows, int *columns, int64_t *nonzeros);
  // Heuristic 36: *found and *objective tell what it found.
  int (*heuristic)(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *aux_problem, MipHolder *holder,
                   MipSearchRecord *search, int thread_slot, int *found, double *objective);
  // The completion of a node whose LP solution needs no branching on a
  // master whose columns are all integer: its subproblems solved at the node
  // point, the full solution offered.  *unresolved 1 when the node could not
  // be settled (a subproblem unsolved).
  int (*complete_node)(Environment *env, vrnlp *node_problem, MipObject *mip, MipSearchRecord *search,
                       int *found, double *objective, int *unresolved);
  // A refused node whose candidate check left a subproblem unsolved without
  // a cut: fixed 0, the subproblems solved at the node point once more (a
  // solution found is offered), *unresolved 0 when that settles the node;
  // fixed 1 (every integer column fixed at the node), the node settled by
  // the decomposed problem's LP with those columns fixed.
  int (*settle_node)(Environment *env, vrnlp *node_problem, MipObject *mip, MipSearchRecord *search, int fixed,
                     int *found, double *objective, int *unresolved);
  // 1 when the master's columns are all integer.
  int (*pure_integer)(const vrnlp *lp);
  // A node solution the search accepted as its incumbent: the full solution
  // its candidate separation wrote (when complete) is checked on the
  // decomposed problem and offered to it.
  int (*offer_candidate)(Environment *env, MipObject *mip, MipSearchRecord *search);
};
extern MipBendersServices mip_benders_services;

// 1 when the problem is a Benders master (the table's is_master; 0 without it).
int mip_is_benders_master(const vrnlp *lp);
