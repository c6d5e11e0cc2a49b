// cut_switch: the big-M test of the root (see cut_switch.h).
#include "mip/root/cut_switch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The cut families the test may switch off, by parameter.
struct Family {
  int number;                    // VRN_PARAM_* of the family
  int32_t MipParams::*value;     // its value in the MIP parameter block
};
constexpr Family kFamilies[] = {
    {VRN_PARAM_CLIQUES, &MipParams::cliques},       {VRN_PARAM_COVERS, &MipParams::covers},
    {VRN_PARAM_BQPCUTS, &MipParams::bqpcuts},       {VRN_PARAM_RLTCUTS, &MipParams::rltcuts},
    {VRN_PARAM_IMPLBD, &MipParams::implbd},         {VRN_PARAM_LOCALIMPLBD, &MipParams::localimplbd},
    {VRN_PARAM_FLOWCOVERS, &MipParams::flowcovers}, {VRN_PARAM_MIRCUTS, &MipParams::mircuts},
    {VRN_PARAM_FLOWPATHS, &MipParams::flowpaths},   {VRN_PARAM_GUBCOVERS, &MipParams::gubcovers},
    {VRN_PARAM_FRACCUTS, &MipParams::fraccuts},     {VRN_PARAM_ZEROHALFCUTS, &MipParams::zerohalfcuts},
    {VRN_PARAM_MCFCUTS, &MipParams::mcfcuts},       {VRN_PARAM_LANDPCUTS, &MipParams::landpcuts},
};

// Whether a family counts as automatic (0): Gomory cuts do not when their
// switch is set or their passes are asked for.
bool automatic(const MipParams *p, const Family &f) {
  if (f.number == VRN_PARAM_FRACCUTS) return p->fraccuts == 0 && p->fracpass <= 0;
  return p->*f.value == 0;
}

constexpr int kBasic = 1;   // basis status of a basic column or row slack

}  // namespace

int mip_root_cut_switch_test(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, int fractional,
                             int *proved) {
  if (proved) *proved = 0;
  const MipParams *p = env->mip_params;
  if (!problem || !problem->data || !node_lp || !node_lp->data || !mip || !mip->lower_bounds || !mip->upper_bounds)
    return 0;
  if (mip->summary.restart_count > 0 || p->mipemphasis == 3 || p->cutpass == -1) return 0;
  bool any_automatic = false;
  for (const Family &f : kFamilies) any_automatic = any_automatic || automatic(p, f);
  if (!any_automatic) return 0;
  const ProblemData *d = problem->data;
  const int m = d->nrows;
  const int n = std::min({d->ncols, node_lp->data->ncols, mip->slack_base});
  if (m <= 0 || n <= 0 || node_lp->data->nrows < m || fractional < 501) return 0;
  WorkCounter *counter = env_counter(env);
  // Column kinds as the MIP object reads them (0/1 integers are binaries),
  // else the problem's.
  const char *types = mip->column_types.current ? static_cast<const char *>(mip->column_types.current) : d->ctype;
  auto kind = [types](int j) { return types ? types[j] : 'C'; };
  int non_binary = 0;
  for (int j = 0; j < n; ++j) {
    const char t = kind(j);
    if (t == 'I') {
      clk_charge(counter, static_cast<uint64_t>(j) + 1);
      return 0;
    }
    non_binary += t != 'B';
  }
  clk_charge(counter, static_cast<uint64_t>(n));
  if (non_binary <= 2 * static_cast<int64_t>(fractional)) return 0;
  MipRowView view;
  if (!mip_row_view_get(mip, &view) || view.rows < m) return 0;

  const double f = 10.0 * env->lp_params->eprhs;
  const bool basis = lp_has_basis(node_lp) != 0;
  const int nlp = node_lp->data->ncols, mlp = node_lp->data->nrows;
  int *cstat = basis ? mem_alloc_n<int>(env, std::max(nlp, 1)) : nullptr;
  int *rstat = basis ? mem_alloc_n<int>(env, std::max(mlp, 1)) : nullptr;
  double *x = basis ? nullptr : mem_alloc_n<double>(env, std::max(nlp, 1));
  double *slack = basis ? nullptr : mem_alloc_n<double>(env, std::max(mlp, 1));
  char *row_flag = mem_alloc_n<char>(env, std::max(m, 1));
  char *col_flag = mem_alloc_n<char>(env, std::max(n, 1));
  const int st = (basis ? cstat && rstat : x && slack) && row_flag && col_flag ? 0 : VRNERR_NO_MEMORY;
  // An LP whose basis or point cannot be read proves nothing.
  int read = st;
  if (!read) read = basis ? lp_get_basis(env, node_lp, cstat, rstat) : lp_get_x(env, node_lp, x, 0, nlp - 1);
  if (!read && !basis) read = lp_get_slack(env, node_lp, slack, 0, mlp - 1);
  bool proof = false;
  if (!read) {
    // Columns: the basic binaries and continuous columns; a basic column of
    // another kind leaves the families as they are.
    int64_t nB = 0, nC = 0;
    bool other = false;
    const double *lb = mip->lower_bounds, *ub = mip->upper_bounds;
    for (int j = 0; j < n && !other; ++j) {
      const bool is_basic = basis ? cstat[j] == kBasic : x[j] > lb[j] + f && x[j] < ub[j] - f;
      if (!is_basic) continue;
      const char t = kind(j);
      if (t == 'B') ++nB;
      else if (t == 'C') ++nC;
      else other = true;
    }
    clk_charge(counter, 2 * static_cast<uint64_t>(n));
    // Rows: the tight ones, and among them the big-M pairs and the rows of
    // continuous columns.
    int64_t t = 0, e = 0, pairs = 0, big_m = 0, continuous_led = 0, entries = 0;
    std::fill(row_flag, row_flag + m, 0);
    std::fill(col_flag, col_flag + n, 0);
    for (int i = 0; i < m && !other; ++i) {
      const char s = d->sense[i];
      const bool tight = s == 'E' || (basis ? rstat[i] != kBasic
                                            : (s == 'L' && slack[i] <= f) || (s == 'G' && slack[i] >= -f));
      row_flag[i] = tight ? 1 : 0;
      t += tight;
    }
    clk_charge(counter, 2 * static_cast<uint64_t>(m));
    if (!other && 2 * nB < t && 2 * nB < nC) {
      for (int i = 0; i < m; ++i) {
        if (!row_flag[i]) continue;
        row_flag[i] = 0;
        const int64_t b = view.row_begin[i], end = view.structural_end[i];
        if (end <= b) continue;
        ++e;
        entries += end - b;
        const int j0 = view.column[b];
        const char t0 = j0 < n ? kind(j0) : 'C';
        if (end - b == 2) {
          const int j1 = view.column[b + 1];
          const char t1 = j1 < n ? kind(j1) : 'C';
          if (t0 == 'B' && t1 == 'C') {
            ++pairs;
            if (std::fabs(view.value[b]) >= 1000.0 * std::fabs(view.value[b + 1])) {
              ++big_m;
              if (j1 < n) col_flag[j1] = 1;
            }
          }
        }
        if (t0 == 'C') {
          ++continuous_led;
          row_flag[i] = 1;
        }
      }
      clk_charge(counter, static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(entries));
      // The proof: a continuous row asking a fractional amount, with a column
      // of a big-M pair whose range over that amount reaches a thousand.
      if (e > 0 && 9 * e < 10 * (continuous_led + pairs) && 2 * e < 5 * big_m && 9 * pairs < 10 * big_m) {
        int64_t scanned = 0;
        for (int i = 0; i < m && !proof; ++i) {
          if (!row_flag[i]) continue;
          const double r = d->rhs[i];
          if (!(r - std::floor(r) > 1e-10)) continue;
          for (int64_t q = view.row_begin[i]; q < view.structural_end[i] && !proof; ++q) {
            ++scanned;
            const int j = view.column[q];
            if (j >= n || !col_flag[j]) continue;
            const double range = mip->upper_bounds[j] - mip->lower_bounds[j];
            proof = std::fabs(range * view.value[q] / r) >= 1000.0;
          }
        }
        clk_charge(counter, static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(scanned));
      }
    }
  }
  mem_free(env->allocator, &cstat);
  mem_free(env->allocator, &rstat);
  mem_free(env->allocator, &x);
  mem_free(env->allocator, &slack);
  mem_free(env->allocator, &row_flag);
  mem_free(env->allocator, &col_flag);
  if (st || !proof) return st;
  // Every automatic family goes off for the rest of the solve; Gomory cuts
  // only when their passes are not asked for.
  for (const Family &fam : kFamilies) {
    if (p->*fam.value != 0) continue;
    if (fam.number == VRN_PARAM_FRACCUTS && p->fracpass >= 1) continue;
    if (const int set = prm_set_int(env, fam.number, -1)) return set;
  }
  mip_refresh_cut_switches(env, mip);
  if (proved) *proved = 1;
  return 0;
}
