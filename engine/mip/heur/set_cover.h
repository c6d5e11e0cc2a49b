// set_cover: the set-cover heuristics for pure covering problems
// (minimize c x over binary columns subject to rows sum_{j in S_i} x_j >= b_i):
// a greedy cover from Lagrangian reduced costs at cheap multipliers, and a
// Lagrangian run that alternates the subgradient optimizer with greedy covers
// from perturbed multipliers and fixes columns of the last cover between
// cycles.  Covers are completed on the node LP.
#pragma once

#include <cstdint>

struct Environment;
struct WorkCounter;
struct vrnlp;
struct MipObject;
struct MipHolder;
struct MipCallbackData;

struct SetCoverModel {
  int32_t m, n;
  double constant;         // objective constant
  const double *c;         // [n] the problem's objective
  const double *lb;        // [n] the column bounds in use (the MIP object's, or the run's copies)
  const double *ub;
  const int64_t *rbeg;     // the MIP object's row-wise copy
  const int64_t *rend;
  const int32_t *rind;
  const int64_t *cbeg;     // the problem's column-wise matrix
  const int32_t *ccnt;
  const int32_t *cind;
  int32_t *b;              // [m] covering requirement
  int32_t *surplus;        // [m] Lagrangian surplus: sum_j x_j - b_i at the Lagrangian solution
  int32_t *cand;           // [n] scratch
  double *score;           // [n] scratch
  double *rc;              // [n] reduced costs
  double *xbar;            // [n] the Lagrangian solution
  int32_t *coverage;       // [m] coverage minus b of the cover being built
  int32_t *open;           // [n] rows of the column not yet covered
  Environment *env;
};

int heur_setcover_create(Environment *env, SetCoverModel **out, int m, int n);
void heur_setcover_free(Environment *env, SetCoverModel **model_p);
// Fills the model from the problem and its MIP object; *not_applicable 1
// when the problem is no covering problem.  0 or 1001.
int heur_setcover_load(Environment *env, SetCoverModel *model, vrnlp *problem, MipObject *mip, int *not_applicable);
void heur_setcover_init_multipliers(SetCoverModel *model, double *u, WorkCounter *counter);
// The Lagrangian dual of the covering rows (a LagrangianOracle; data is the model).
int heur_setcover_lagrangian(void *data, int m, const double *u, const char *sense, double *g, double *value,
                             WorkCounter *counter);
void heur_setcover_reduced_costs(SetCoverModel *model, const double *u, double *value, WorkCounter *counter);
void heur_setcover_perturb(SetCoverModel *model, double *u, uint64_t *state, WorkCounter *counter, double delta);
void heur_setcover_drop_redundant(SetCoverModel *model, double *x, double *objective, int32_t *surplus,
                                  const double *costs, WorkCounter *counter);
// A greedy cover from the multipliers u: x (n) and *cost; *infeasible set
// when some row cannot be covered; the picks in order (may be null).
int heur_setcover_greedy(Environment *env, SetCoverModel *model, const double *u, double *x, double *cost,
                         int *infeasible, int32_t *picks, int *pick_count);

// The before-LP jobs 7 and 8.  0, 1001 or a stop or completion status.
int heur_setcover_greedy_run(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                             MipCallbackData *callback);
int heur_setcover_lagrangian_run(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp,
                                 MipHolder *holder, MipCallbackData *callback);
