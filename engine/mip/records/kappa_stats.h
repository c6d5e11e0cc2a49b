// kappa_stats: the condition-number statistics of node-LP bases.
//
// On request (VRN_PARAM_MIPKAPPASTATS) the node-LP solve estimates the
// condition number of the final basis of every node LP (mode 2) or of every
// tenth one (mode 1) and counts the estimate in one of four classes: stable
// below 1e7, suspicious below 1e10, unstable below 1e14, ill-posed from 1e14
// on (each threshold belongs to the upper class).  One KappaStats record sits
// in the MIP object and is shared by the search threads under its lock; a
// worker's copy is merged back by subtracting its baseline and adding its
// counts.  The quality queries 52 to 57 read the fractions, the largest
// estimate and the attention level
//   ill-posed/n + 0.3 unstable/n + 0.01 suspicious/n.
// The estimates run with the static default work counter: they are not
// charged to the search.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct vrnlp;

struct KappaStats {
  GuardedRwLock lock;   // guards every field below
  double max_kappa;     // largest estimate sampled; 0
  int64_t lp_count;     // node LPs offered to the sampler
  int64_t bases;        // estimates taken (n)
  int64_t stable;       // below 1e7
  int64_t suspicious;   // 1e7 up to below 1e10
  int64_t unstable;     // 1e10 up to below 1e14
  int64_t illposed;     // 1e14 or more
};

// Sampling modes (the search record's copy of VRN_PARAM_MIPKAPPASTATS).
constexpr int MIP_KAPPA_OFF = -1;
constexpr int MIP_KAPPA_SAMPLE = 1;   // every tenth node LP (the 1st, 11th, ...)
constexpr int MIP_KAPPA_FULL = 2;     // every node LP

// A new record with its lock; null with *status 1001 or the lock's 1809
// (nothing left allocated).
KappaStats *mip_kappa_create(Environment *env, int *status);
// A new record holding a copy of source's values (read under its lock).
KappaStats *mip_kappa_clone(Environment *env, const KappaStats *source, int *status);
// Destroys the lock, frees the record and nulls the pointer; null ignored.
void mip_kappa_free(Environment *env, KappaStats **kappa_p);
// The record of the problem's MIP object; null without one.
KappaStats *mip_kappa_of_problem(const vrnlp *lp);
// The sampler, called after a node LP with the sampling mode: estimates the
// condition number of lp's basis when due; a failed estimate changes nothing.
// Returns 0.
int mip_kappa_sample(Environment *env, int mode, KappaStats *kappa, vrnlp *lp);
// Prints the report on the results channel when the problem has samples.
void mip_kappa_report(Environment *env, vrnlp *lp);
// The quality values of the problem (each output may be null; outputs not
// available are written as 0): 3003 for a problem that is not a MIP, 1269
// without samples, else 0.
int mip_kappa_get_quality(Environment *env, vrnlp *lp, double *max_kappa, double *stable, double *suspicious,
                          double *unstable, double *illposed, double *attention);
// Counts and values of a record (0 for null); the fractions and the attention
// level expect samples (n > 0).
int64_t mip_kappa_num_bases(Environment *env, const KappaStats *kappa);
int64_t mip_kappa_num_stable(Environment *env, const KappaStats *kappa);
int64_t mip_kappa_num_suspicious(Environment *env, const KappaStats *kappa);
int64_t mip_kappa_num_unstable(Environment *env, const KappaStats *kappa);
int64_t mip_kappa_num_illposed(Environment *env, const KappaStats *kappa);
double mip_kappa_frac_stable(Environment *env, const KappaStats *kappa);
double mip_kappa_frac_suspicious(Environment *env, const KappaStats *kappa);
double mip_kappa_frac_unstable(Environment *env, const KappaStats *kappa);
double mip_kappa_frac_illposed(Environment *env, const KappaStats *kappa);
double mip_kappa_max(Environment *env, const KappaStats *kappa);
double mip_kappa_attention(Environment *env, const KappaStats *kappa);
// Merging without locks: target's counters minus source's (largest kept;
// nothing when both are one record); target's counters plus source's; target's
// counters = source's.  The largest estimate becomes the larger of both in the
// last two.
void mip_kappa_subtract(const KappaStats *source, KappaStats *target);
void mip_kappa_add(KappaStats *target, const KappaStats *source);
void mip_kappa_copy_counts(const KappaStats *source, KappaStats *target);
// Copies all values under both locks, only when source's LP count is above 0.
void mip_kappa_copy(Environment *env, KappaStats *target, const KappaStats *source);
// The same between the records of two problems, when both exist and differ.
void mip_kappa_copy_between(Environment *env, vrnlp *target, vrnlp *source);
