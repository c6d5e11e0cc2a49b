// kappa_stats: the condition-number statistics of node-LP bases (see kappa_stats.h).
#include "mip/records/kappa_stats.h"
#include "mip/records/object.h"

#include <algorithm>

#include "checks/checks.h"
#include "problem/problem.h"

namespace {

// The lock of a record that a reader holds as const.
GuardedRwLock *lock_of(const KappaStats *k) { return const_cast<GuardedRwLock *>(&k->lock); }

// The classes of an estimate: each threshold belongs to the upper class.
int64_t KappaStats::*class_of(double kappa) {
  // Returns a pointer to member, so the sampler can raise the matching counter directly. An
  // estimate of exactly 1e7 counts as suspicious, and a NaN fails every comparison and lands in
  // illposed.
  if (kappa < 1e7) return &KappaStats::stable;
  if (kappa < 1e10) return &KappaStats::suspicious;
  if (kappa < 1e14) return &KappaStats::unstable;
  return &KappaStats::illposed;
}

// Runs one getter under the record's read lock. A null record yields zero without locking, so
// callers need no check of their own.
template <typename T>
T read_locked(Environment *env, const KappaStats *k, T (*get)(const KappaStats *)) {
  if (!k) return T{};
  thr_rwlock_read(env, lock_of(k));
  const T v = get(k);
  thr_rwlock_unlock(lock_of(k));
  return v;
}

// Weighted share of the troublesome bases, from 0 when all are stable to 1 when all are ill-posed.
// With 100 bases, of which 1 is ill-posed, 10 unstable and 20 suspicious, it is 0.01 + 0.03 +
// 0.002 = 0.042. The caller holds the lock, and bases must be above zero.
double attention_of(const KappaStats *k) {
  const double n = static_cast<double>(k->bases);
  return static_cast<double>(k->illposed) / n + 0.3 * static_cast<double>(k->unstable) / n +
         0.01 * static_cast<double>(k->suspicious) / n;
}

// Copies field by field rather than by struct assignment, because the lock is part of the record
// and the target must keep its own. Locking is left to the caller.
void copy_values(KappaStats *target, const KappaStats *source) {
  target->max_kappa = source->max_kappa;
  target->lp_count = source->lp_count;
  target->bases = source->bases;
  target->stable = source->stable;
  target->suspicious = source->suspicious;
  target->unstable = source->unstable;
  target->illposed = source->illposed;
}

// The quality codes 52 to 57 of the problem queries.
int kappa_quality(Environment *env, vrnlp *lp, int code, double *out) {
  double v[6] = {0, 0, 0, 0, 0, 0};
  // The argument order places each result at index code - 52: 52 to 55 are the stable, suspicious,
  // unstable and ill-posed fractions, 56 the largest condition number and 57 the attention level.
  // Another code gives 0 with the status unchanged.
  const int st = mip_kappa_get_quality(env, lp, &v[4], &v[0], &v[1], &v[2], &v[3], &v[5]);
  *out = st == 0 && code >= 52 && code <= 57 ? v[code - 52] : 0;
  return st;
}

// The class counts of the modeling-assistance check after a MIP solve.
int kappa_counts(Environment *env, vrnlp *lp, int64_t counts[4]) {
  // Zeroed first, so the counts are defined even when 1269 is returned. Slot 0 receives the number
  // of all sampled bases, not the stable ones. Each getter locks separately, so the four numbers
  // are not one snapshot if sampling is still running.
  for (int k = 0; k < 4; ++k) counts[k] = 0;
  const KappaStats *k = mip_kappa_of_problem(lp);
  if (!k) return 1269;
  counts[0] = mip_kappa_num_bases(env, k);
  counts[1] = mip_kappa_num_suspicious(env, k);
  counts[2] = mip_kappa_num_unstable(env, k);
  counts[3] = mip_kappa_num_illposed(env, k);
  return 0;
}

// The initialiser runs during static initialisation and fills the service tables, through which
// other areas reach these functions without calling them by name. The bool exists only to make the
// lambda run.
[[maybe_unused]] const bool kKappaServicesInstalled = [] {
  mip_data_services.kappa_quality = kappa_quality;
  mip_analysis_services.kappa_counts = kappa_counts;
  mip_data_services.kappa_report = mip_kappa_report;
  return true;
}();

}  // namespace

// The zeroed allocation already is a valid empty record, so only the lock needs setting up. On
// failure the result is null and the reason goes to status, which may itself be null.
KappaStats *mip_kappa_create(Environment *env, int *status) {
  auto *k = static_cast<KappaStats *>(mem_calloc(env->allocator, 1, sizeof(KappaStats)));
  if (!k) {
    if (status) *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  const int st = thr_init_rwlock(env, &k->lock);
  if (st) {
    // The lock was never initialised, so the memory is released directly instead of through
    // mip_kappa_free, which would destroy the lock.
    mem_free(env->allocator, &k);
    if (status) *status = st;
    return nullptr;
  }
  if (status) *status = 0;
  return k;
}

// A null source gives an empty record. Only the source is locked, since no other thread can know
// the new record yet.
KappaStats *mip_kappa_clone(Environment *env, const KappaStats *source, int *status) {
  KappaStats *k = mip_kappa_create(env, status);
  if (!k || !source) return k;
  thr_rwlock_read(env, lock_of(source));
  copy_values(k, source);
  thr_rwlock_unlock(lock_of(source));
  return k;
}

// The lock lies inside the record and must be destroyed before the memory goes; no thread may
// still be using it.
void mip_kappa_free(Environment *env, KappaStats **kappa_p) {
  if (!kappa_p || !*kappa_p) return;
  thr_destroy_rwlock(&(*kappa_p)->lock);
  mem_free(env->allocator, kappa_p);
}

// The pointer is borrowed from the MIP object; null means that some link on the way, or the
// statistics, is absent.
KappaStats *mip_kappa_of_problem(const vrnlp *lp) {
  return lp && lp->mip && lp->mip->mip_object ? lp->mip->mip_object->kappa : nullptr;
}

// Records one solved node LP. In sampling mode an estimate is made only when lp_count is a
// multiple of 10, so for the 1st, 11th and 21st LP; in full mode it is made every time. The result
// is always 0, so statistics can never stop the search. The lock is not held during the estimate,
// which keeps other users of the record from waiting on it.
int mip_kappa_sample(Environment *env, int mode, KappaStats *kappa, vrnlp *lp) {
  if (!kappa || (mode != MIP_KAPPA_SAMPLE && mode != MIP_KAPPA_FULL)) return 0;
  bool due = true;
  if (mode == MIP_KAPPA_SAMPLE) {
    thr_rwlock_read(env, &kappa->lock);
    due = kappa->lp_count % 10 == 0;
    thr_rwlock_unlock(&kappa->lock);
  }
  double estimate = -1;
  if (due) {
    // The estimate is not charged to the search.
    int st = 0;
    {
      ClkUncountedScope uncounted(env);
      st = lp_estimate_kappa(env, lp, &estimate);
    }
    // Leaves before lp_count is raised, so in sampling mode the count stays at its multiple of 10
    // and the next LP is tried instead.
    if (st) return 0;
  }
  thr_rwlock_write(env, &kappa->lock);
  if (due) {
    kappa->max_kappa = std::max(kappa->max_kappa, estimate);
    kappa->*class_of(estimate) += 1;
    kappa->bases += 1;
  }
  // Counts LPs without an estimate too, while bases counts estimates only; that is why all
  // fractions divide by bases.
  kappa->lp_count += 1;
  thr_rwlock_unlock(&kappa->lock);
  return 0;
}

// Prints nothing until a basis has been sampled, which also keeps the divisions defined. The
// fields are read directly under one lock, so the percentages fit together and the lock is not
// taken again through the getters.
void mip_kappa_report(Environment *env, vrnlp *lp) {
  KappaStats *k = mip_kappa_of_problem(lp);
  if (!k) return;
  thr_rwlock_read(env, &k->lock);
  if (k->bases > 0) {
    VRNCHANNELptr out = env->channel_ptr[2];
    const double n = static_cast<double>(k->bases);
    msg_printf(env, out, "\nBranch-and-cut subproblem optimization:\n");
    msg_printf(env, out, "Max condition number:                    %.4e\n", k->max_kappa);
    msg_printf(env, out, "Percentage (number) of stable bases:     %6.2f%%   (%lld)\n",
               100.0 * static_cast<double>(k->stable) / n, static_cast<long long>(k->stable));
    msg_printf(env, out, "Percentage (number) of suspicious bases: %6.2f%%   (%lld)\n",
               100.0 * static_cast<double>(k->suspicious) / n, static_cast<long long>(k->suspicious));
    msg_printf(env, out, "Percentage (number) of unstable bases:   %6.2f%%   (%lld)\n",
               100.0 * static_cast<double>(k->unstable) / n, static_cast<long long>(k->unstable));
    msg_printf(env, out, "Percentage (number) of ill-posed bases:  %6.2f%%   (%lld)\n",
               100.0 * static_cast<double>(k->illposed) / n, static_cast<long long>(k->illposed));
    const double a = attention_of(k);
    // Hides negligible trouble: a single suspicious basis among 100000 gives 1e-7 and prints no
    // warning.
    if (a > 1e-6) {
      msg_printf(env, out, "Attention level:                         %f\n", a);
      msg_printf(env, out, "VIRNO encountered numerical difficulties while solving this model.\n");
    }
  }
  thr_rwlock_unlock(&k->lock);
}

// Hands out fractions between 0 and 1, not percentages, all taken under one lock. Any output may
// be null. Returns 1269 both without statistics and when no basis has been sampled.
int mip_kappa_get_quality(Environment *env, vrnlp *lp, double *max_kappa, double *stable, double *suspicious,
                          double *unstable, double *illposed, double *attention) {
  // Clearing comes before the checks, so every error return leaves zeros behind.
  for (double *p : {max_kappa, stable, suspicious, unstable, illposed, attention})
    if (p) *p = 0;
  if (!lp_is_mip(lp)) return VRNERR_NOT_MIP;
  KappaStats *k = mip_kappa_of_problem(lp);
  if (!k) return 1269;
  thr_rwlock_read(env, &k->lock);
  // Kept in a local because the return value needs it after the lock is released.
  const int64_t nb = k->bases;
  if (nb > 0) {
    const double n = static_cast<double>(nb);
    if (max_kappa) *max_kappa = k->max_kappa;
    if (stable) *stable = static_cast<double>(k->stable) / n;
    if (suspicious) *suspicious = static_cast<double>(k->suspicious) / n;
    if (unstable) *unstable = static_cast<double>(k->unstable) / n;
    if (illposed) *illposed = static_cast<double>(k->illposed) / n;
    if (attention) *attention = attention_of(k);
  }
  thr_rwlock_unlock(&k->lock);
  return nb > 0 ? 0 : 1269;
}

// T is given explicitly here and in the getters below; it could not be deduced from a lambda,
// which converts to the function pointer only once T is fixed.
int64_t mip_kappa_num_bases(Environment *env, const KappaStats *k) {
  return read_locked<int64_t>(env, k, [](const KappaStats *r) { return r->bases; });
}
int64_t mip_kappa_num_stable(Environment *env, const KappaStats *k) {
  return read_locked<int64_t>(env, k, [](const KappaStats *r) { return r->stable; });
}
int64_t mip_kappa_num_suspicious(Environment *env, const KappaStats *k) {
  return read_locked<int64_t>(env, k, [](const KappaStats *r) { return r->suspicious; });
}
int64_t mip_kappa_num_unstable(Environment *env, const KappaStats *k) {
  return read_locked<int64_t>(env, k, [](const KappaStats *r) { return r->unstable; });
}
int64_t mip_kappa_num_illposed(Environment *env, const KappaStats *k) {
  return read_locked<int64_t>(env, k, [](const KappaStats *r) { return r->illposed; });
}
// The fractions are taken relative to sampled bases and mean something only once there is at least
// one; a null record gives 0.
double mip_kappa_frac_stable(Environment *env, const KappaStats *k) {
  return read_locked<double>(env, k, [](const KappaStats *r) { return double(r->stable) / double(r->bases); });
}
double mip_kappa_frac_suspicious(Environment *env, const KappaStats *k) {
  return read_locked<double>(env, k, [](const KappaStats *r) { return double(r->suspicious) / double(r->bases); });
}
double mip_kappa_frac_unstable(Environment *env, const KappaStats *k) {
  return read_locked<double>(env, k, [](const KappaStats *r) { return double(r->unstable) / double(r->bases); });
}
double mip_kappa_frac_illposed(Environment *env, const KappaStats *k) {
  return read_locked<double>(env, k, [](const KappaStats *r) { return double(r->illposed) / double(r->bases); });
}
double mip_kappa_max(Environment *env, const KappaStats *k) {
  return read_locked<double>(env, k, [](const KappaStats *r) { return r->max_kappa; });
}
double mip_kappa_attention(Environment *env, const KappaStats *k) {
  return read_locked<double>(env, k, attention_of);
}

// Takes counts out of a target that already includes them: 50 bases less 20 leaves 30. The largest
// condition number stays, because a maximum cannot be undone. Takes no lock, so the caller must
// keep other threads away.
void mip_kappa_subtract(const KappaStats *source, KappaStats *target) {
  if (!source || !target || source == target) return;
  target->lp_count -= source->lp_count;
  target->bases -= source->bases;
  target->stable -= source->stable;
  target->suspicious -= source->suspicious;
  target->unstable -= source->unstable;
  target->illposed -= source->illposed;
}

// Merges two records, again without locking. Note the argument order: the target comes first here
// but second in mip_kappa_subtract.
void mip_kappa_add(KappaStats *target, const KappaStats *source) {
  if (!source || !target) return;
  target->max_kappa = std::max(target->max_kappa, source->max_kappa);
  target->lp_count += source->lp_count;
  target->bases += source->bases;
  target->stable += source->stable;
  target->suspicious += source->suspicious;
  target->unstable += source->unstable;
  target->illposed += source->illposed;
}

void mip_kappa_copy_counts(const KappaStats *source, KappaStats *target) {
  if (!source || !target) return;
  // Must be computed before copy_values overwrites the target's maximum. With 1e9 in the target
  // and 1e6 in the source, the counts come from the source and the maximum stays 1e9.
  const double largest = std::max(target->max_kappa, source->max_kappa);
  copy_values(target, source);
  target->max_kappa = largest;
}

// Replaces the target's values, maximum included, unless the source has seen no LP; an empty
// source therefore cannot wipe existing statistics. The source's read lock is held while the
// target's write lock is taken, so the two must be different records.
void mip_kappa_copy(Environment *env, KappaStats *target, const KappaStats *source) {
  if (!target || !source || target == source) return;
  thr_rwlock_read(env, lock_of(source));
  if (source->lp_count > 0) {
    thr_rwlock_write(env, &target->lock);
    copy_values(target, source);
    thr_rwlock_unlock(&target->lock);
  }
  thr_rwlock_unlock(lock_of(source));
}

// Does nothing when either problem has no statistics or both share one record.
void mip_kappa_copy_between(Environment *env, vrnlp *target, vrnlp *source) {
  KappaStats *t = mip_kappa_of_problem(target), *s = mip_kappa_of_problem(source);
  if (t && s && t != s) mip_kappa_copy(env, t, s);
}
