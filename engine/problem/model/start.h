// start: the advanced start a problem stores (statuses, start values, pricing
// norms), its copy from and to the caller and the transfer of a basis.
#pragma once

struct Environment;
struct vrnlp;

// ---- Starts, bases and pricing norms
int lp_store_start(Environment *env, vrnlp *lp, const int *cstat, const int *rstat, const double *cprim,
                   const double *rprim, const double *cdual, const double *rdual, int mode);
int lp_copy_start(Environment *env, vrnlp *lp, const int *cstat, const int *rstat, const double *cprim,
                  const double *rprim, const double *cdual, const double *rdual);
int lp_copy_basis(Environment *env, vrnlp *lp, const int *cstat, const int *rstat);
int lp_copy_basis_dual_norms(Environment *env, vrnlp *lp, const int *cstat, const int *rstat, const double *norms);
int lp_copy_dual_norms(Environment *env, vrnlp *lp, const double *norms, const int *heads, int n);
int lp_copy_primal_norms(Environment *env, vrnlp *lp, const double *cnorm, const double *rnorm, int n);
int lp_transfer_basis(Environment *env, vrnlp *src, vrnlp *dst);
int lp_get_basis(Environment *env, vrnlp *lp, int *cstat, int *rstat);
int lp_get_basis_dual_norms(Environment *env, vrnlp *lp, int *cstat, int *rstat, double *norms);
int lp_get_dual_norms(Environment *env, vrnlp *lp, double *norms, int *heads, int *count);
int lp_get_primal_norms(Environment *env, vrnlp *lp, double *cnorm, double *rnorm, int *count);
int lp_can_get_basis(Environment *env, vrnlp *lp, int *status);
