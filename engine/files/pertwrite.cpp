// pertwrite: the perturbed-problem writers.  They save a randomly perturbed
// copy of a problem as a SAV file and leave the problem as it was.
//
// Primal: every structural column j with u_j - l_j >= 1e-10 draws
// d = eps U when l_j is finite (adding a_ij d to b_i) and, when u_j is
// finite, widens u_j by d + eps U'.  Dual: c_j += sigma (f - g) with f = eps U
// for a finite lower bound and g = eps U' for a finite upper bound; range and
// slack columns set y at their row (assigned, not added), and every
// structural column then gets c_j -= sum_i y_i a_ij.
//
// The draws come from the environment's generator reset to its seed for the
// call; its state is restored afterwards, so equal problems and equal eps give
// equal files and the caller's next draw is unchanged.  The perturbation works
// on the data as held (scaled when scaling is in force); the SAV writer writes
// them unscaled.  The perturbed arrays are copied back after the write.
#include "files/pertwrite.h"

#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "sav/sav.h"

namespace {

enum class Variant { kPrimal, kDual };

bool has_semicontinuous(const vrnlp *lp) {
  const ProblemData *d = lp->data;
  if (!d->ctype) return false;
  for (int j = 0; j < d->ncols; ++j)
    if (d->ctype[j] == 'S' || d->ctype[j] == 'N') return true;
  return false;
}

// Perturbs the primal data; returns the work units.
uint64_t perturb_primal(Environment *env, ProblemData *d, double eps) {
  uint64_t entries = 0;
  for (int j = 0; j < d->ncols; ++j) {
    const double l = d->lb[j], u = d->ub[j];
    if (!(u - l >= 1e-10 || l - u >= 1e-10)) continue;
    double shift = 0.0;
    if (l > -kInf) {
      shift = eps * util_random_double(env);
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) d->rhs[d->matind[k]] += d->matval[k] * shift;
      entries += static_cast<uint64_t>(d->matcnt[j]);
    }
    if (u < kInf) d->ub[j] = u + shift + eps * util_random_double(env);
  }
  return 4u * static_cast<uint64_t>(d->nrows) + 6u * static_cast<uint64_t>(d->ncols) + 3u * entries;
}

// f - g of one column from its bounds.
double bound_draws(Environment *env, const ProblemData *d, int j, double eps) {
  const double f = d->lb[j] > -kInf ? eps * util_random_double(env) : 0.0;
  const double g = d->ub[j] < kInf ? eps * util_random_double(env) : 0.0;
  return f - g;
}

uint64_t perturb_dual(Environment *env, ProblemData *d, double eps, double *y) {
  const double sigma = d->objsen;
  for (int j = 0; j < d->ncols; ++j) d->obj[j] += bound_draws(env, d, j, eps) * sigma;
  std::memset(y, 0, static_cast<size_t>(d->nrows > 0 ? d->nrows : 1) * sizeof(double));
  for (int j = d->ncols; j < d->ncols_ext; ++j) {
    const double fg = bound_draws(env, d, j, eps);
    if (d->matcnt[j] > 0) {
      const int64_t k = d->matbeg[j];
      y[d->matind[k]] = d->matval[k] * sigma * fg;
    }
  }
  for (int j = d->ncols_ext; j < d->nlogical_end; ++j) {
    const int k = j - d->ncols_ext;
    y[d->slackrow[k]] = util_random_double(env) * eps * sigma * d->slackcoef[k];
  }
  uint64_t entries = 0;
  for (int j = 0; j < d->ncols; ++j) {
    double s = 0.0;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) s += y[d->matind[k]] * d->matval[k];
    d->obj[j] -= s;
    entries += static_cast<uint64_t>(d->matcnt[j]);
  }
  const uint64_t ranges = static_cast<uint64_t>(d->ncols_ext - d->ncols);
  const uint64_t slacks = static_cast<uint64_t>(d->nlogical_end - d->ncols_ext);
  return 11u * static_cast<uint64_t>(d->ncols) + static_cast<uint64_t>(d->nrows) + 3u * slacks + 6u * ranges +
         3u * entries;
}

int write_perturbed(Environment *env, vrnlp *lp, const char *name, vrniodevice *dev, double eps, Variant v) {
  const uint64_t saved_state = util_get_random_state(env);
  util_reset_random(env);
  int st = lp_prepare_query(env, lp);
  bool scaled_here = false;
  if (!st && !has_semicontinuous(lp)) {
    scaled_here = !lp_is_scaled(lp);
    lp_scale_problem(env, lp, env->lp_params->scaind);
    scaled_here = scaled_here && lp_is_scaled(lp);
  }
  ProblemData *d = !st ? lp->data : nullptr;
  if (!st && v == Variant::kDual) {
    if (d->pending_range_cols) st = lp_build_range_columns(env, lp);
    if (!st && !d->slacks_built) st = lp_build_slack_index(env, lp);
  }
  double *save_a = nullptr, *save_b = nullptr;
  if (!st) {
    if (v == Variant::kPrimal) {
      save_a = mem_alloc_n<double>(env, d->nrows);
      save_b = mem_alloc_n<double>(env, d->ncols);
    } else {
      save_a = mem_alloc_n<double>(env, d->ncols);
      save_b = mem_alloc_n<double>(env, d->nrows);  // the work array y
    }
    if (!save_a || !save_b) st = VRNERR_NO_MEMORY;
  }
  if (!st) {
    uint64_t work = 0;
    if (v == Variant::kPrimal) {
      std::memcpy(save_a, d->rhs, static_cast<size_t>(d->nrows) * sizeof(double));
      std::memcpy(save_b, d->ub, static_cast<size_t>(d->ncols) * sizeof(double));
      work = perturb_primal(env, d, eps);
    } else {
      std::memcpy(save_a, d->obj, static_cast<size_t>(d->ncols) * sizeof(double));
      work = perturb_dual(env, d, eps, save_b);
    }
    st = dev ? sav_write_device(env, lp, name, dev) : sav_write_file(env, lp, name);
    if (v == Variant::kPrimal) {
      std::memcpy(d->rhs, save_a, static_cast<size_t>(d->nrows) * sizeof(double));
      std::memcpy(d->ub, save_b, static_cast<size_t>(d->ncols) * sizeof(double));
    } else {
      std::memcpy(d->obj, save_a, static_cast<size_t>(d->ncols) * sizeof(double));
    }
    clk_charge(env_counter(env), work);
  }
  mem_free(env->allocator, &save_a);
  mem_free(env->allocator, &save_b);
  int rst = 0;
  if (v == Variant::kPrimal) {
    util_set_random_state(env, saved_state);
    if (scaled_here) rst = lp_remove_scaling(env, lp);
  } else {
    if (scaled_here) rst = lp_remove_scaling(env, lp);
    util_set_random_state(env, saved_state);
  }
  return st ? st : rst;
}

// The device forms check the device before anything else.
int check_device(vrniodevice *dev) { return dev ? 0 : VRNERR_NULL_POINTER; }

}  // namespace

int lpf_write_perturbed_primal(Environment *env, vrnlp *lp, const char *file_name, double eps) {
  return write_perturbed(env, lp, file_name, nullptr, eps, Variant::kPrimal);
}

int lpf_write_perturbed_primal_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *dev,
                                      double eps) {
  if (int st = check_device(dev)) return st;
  return write_perturbed(env, lp, file_name, dev, eps, Variant::kPrimal);
}

int lpf_write_perturbed_dual(Environment *env, vrnlp *lp, const char *file_name, double eps) {
  return write_perturbed(env, lp, file_name, nullptr, eps, Variant::kDual);
}

int lpf_write_perturbed_dual_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *dev,
                                    double eps) {
  if (int st = check_device(dev)) return st;
  return write_perturbed(env, lp, file_name, dev, eps, Variant::kDual);
}
