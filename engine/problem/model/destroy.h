// destroy: the destruction of a problem and of the auxiliary problems it holds
// (fixed problem, continuous relaxation, "nodeqcp", "indefqp").
//
// A problem owns records that only the optimizers above it make (presolve
// record, simplex states, sifting state, nonbasic row copy, basis factor, MIP
// node link); these routines free them with the rest, which makes destroy.cpp,
// with the invalidation table, the problem's documented door to those areas.
#pragma once

struct Environment;
struct vrnlp;

// Destroys the problem, removes its entry (kind 1) from its environment's object
// list and nulls *lp_p.
void lp_free_problem(Environment *env, vrnlp **lp_p);
// Releases every part of the problem; with free_object set also frees the object
// and nulls *lp_p.
void lp_destroy_problem(Environment *env, vrnlp **lp_p, int free_object);
// Free, unregister and null one auxiliary problem of lp (nothing without one).
void lp_free_relaxation(Environment *env, vrnlp *lp);
void lp_free_node_qcp(Environment *env, vrnlp *lp);
void lp_free_indef_qp(Environment *env, vrnlp *lp);
// Frees the fixed problem; a problem without start and MIP side first takes the
// fixed problem's start record over.
void lp_free_fixed_problem(Environment *env, vrnlp *lp);
// Frees the problem's presolve record (unless it is held in use), then its
// start record.
void lp_free_presolve_and_start(Environment *env, vrnlp *lp);
