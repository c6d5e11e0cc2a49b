// ratio_record: the ratio-test record both simplex methods share.
//
// The record is laid out in one block with its candidate arrays: the
// candidates, the flip list and its positions, the phase-1 states, the
// breakpoints and the magnitudes, each on a 16-byte boundary.  Loading it for
// a method sets the column-length weighting and the Harris tolerance of that
// method (the feasibility tolerance for the primal tests, the optimality
// tolerance for the dual ones).
#include "simplex/shared/ratio_record.h"

#include <cstdint>
#include <cstring>

#include "runtime/runtime.h"
#include "problem/problem.h"

namespace {

inline int64_t round16(int64_t b) { return (b + 15) & ~int64_t{15}; }

int64_t ratio_state_bytes(int n) {
  int64_t b = round16(sizeof(RatioTestState));
  b += round16(4 * static_cast<int64_t>(n));       // candidates
  b += 2 * round16(8 * static_cast<int64_t>(n));   // flip_list, flip_positions (2n ints each)
  b += round16(4 * static_cast<int64_t>(n));       // candidate_states
  b += 2 * round16(8 * static_cast<int64_t>(n));   // ratios, magnitudes
  return b;
}

// Lays the record for capacity n on a zeroed block.
RatioTestState *lay_ratio_state(char *p, int n) {
  RatioTestState *s = reinterpret_cast<RatioTestState *>(p);
  char *q = p + round16(sizeof(RatioTestState));
  s->candidates = reinterpret_cast<int32_t *>(q);
  q += round16(4 * static_cast<int64_t>(n));
  s->flip_list = reinterpret_cast<int32_t *>(q);
  q += round16(8 * static_cast<int64_t>(n));
  s->flip_positions = reinterpret_cast<int32_t *>(q);
  q += round16(8 * static_cast<int64_t>(n));
  s->candidate_states = reinterpret_cast<int32_t *>(q);
  q += round16(4 * static_cast<int64_t>(n));
  s->ratios = reinterpret_cast<double *>(q);
  q += round16(8 * static_cast<int64_t>(n));
  s->magnitudes = reinterpret_cast<double *>(q);
  s->capacity = n;
  s->bound_flipping = 1;
  s->weighted_columns = -1;
  s->result_index = -1;
  return s;
}

}  // namespace

RatioTestState *spx_ratio_state_create(Environment *env, int n, int *status) {
  if (n < 1) n = 1;
  char *p = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(ratio_state_bytes(n))));
  if (!p) {
    *status = 1001;
    return nullptr;
  }
  *status = 0;
  // Only the record and the candidate states need zeros (see the clear).
  RatioTestState *s = reinterpret_cast<RatioTestState *>(p);
  s->capacity = n;
  spx_ratio_state_clear(s);
  return s;
}

void spx_ratio_state_clear(RatioTestState *s) {
  if (!s) return;
  const int n = s->capacity;
  char *p = reinterpret_cast<char *>(s);
  // The candidate arrays are written by each test before it reads them; the
  // phase-1 states are zero between tests, as at creation.
  std::memset(static_cast<void *>(s), 0, sizeof(RatioTestState));
  lay_ratio_state(p, n);
  std::memset(s->candidate_states, 0, sizeof(int32_t) * static_cast<size_t>(n));
}

void spx_ratio_state_free(Environment *env, RatioTestState **state_p) {
  if (state_p && *state_p) mem_free(env->allocator, reinterpret_cast<void **>(state_p));
}

static int load(Environment *env, RatioTestState *s, vrnlp *lp, double harris_tol) {
  s->result_index = -1;
  s->weighted_columns = env->lp_params->ratio_unweighted_columns ? -1 : lp->data->ncols;
  s->column_lengths = lp->data->matcnt;
  s->pivot_tolerance = 1e-8;
  s->harris_tolerance = harris_tol;
  return 0;
}

int spx_ratio_state_load_dual(Environment *env, RatioTestState *s, vrnlp *lp) {
  return load(env, s, lp, env->lp_params->epopt);
}
int spx_ratio_state_load_primal(Environment *env, RatioTestState *s, vrnlp *lp) {
  return load(env, s, lp, env->lp_params->eprhs);
}
