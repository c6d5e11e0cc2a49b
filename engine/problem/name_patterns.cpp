// name_patterns: the names of a problem that match a wildcard pattern.  The
// names are given, or taken from the problem by kind: default column and row
// names, and the names of indicator constraints, quadratic constraints, SOS
// sets, pool filters, pool solutions and MIP starts (the reason these
// functions stand above the folders of the problem's kinds).
#include "problem/name_patterns.h"

#include <cstdio>

#include "runtime/runtime.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/queries.h"
#include "problem/mip_data/mip_starts.h"
#include "problem/mip_data/pool_filters.h"
#include "problem/quadratic/quadratic_constraint_queries.h"
#include "problem/model/services.h"

namespace {

// Sets the outputs to -1 and null before anything can fail, so an error return leaves no block for
// the caller to free. When names is given, kind and lp play no part in choosing the names.
int match_names(Environment *env, vrnlp *lp, const char *const *names, int n, int kind,
                const char *pattern, int *first, int *last, int **flags, bool more_kinds) {
  if (first) *first = -1;
  if (last) *last = -1;
  if (flags == nullptr) return VRNERR_NULL_POINTER;
  *flags = nullptr;
  if (n < 0) return VRNERR_NO_MEMORY;
  // Without an environment the flags come from the default allocator, so the caller must free them
  // with that one.
  Allocator *a = env ? env->allocator : mem_default_allocator();
  WorkCounter *counter = env_counter(env);
  // At least one int is requested, so n = 0 still hands back a real block and a null result can
  // only mean failure.
  int *flag = static_cast<int *>(mem_alloc(a, sizeof(int) * static_cast<size_t>(n > 0 ? n : 1)));
  if (flag == nullptr) return VRNERR_NO_MEMORY;
  if (n == 0) flag[0] = 0;

  char buffer[UTIL_DEFAULT_NAME_BYTES];
  for (int i = 0; i < n; ++i) {
    const char *name = "";
    if (names != nullptr) {
      name = names[i] ? names[i] : "";
    } else {
      switch (kind) {
        // Default names count from 1, so index 0 gives "x1"; i is widened before the addition,
        // which therefore cannot overflow an int.
        case 'c': std::snprintf(buffer, sizeof buffer, "x%lld", static_cast<long long>(i) + 1); name = buffer; break;
        case 'r': std::snprintf(buffer, sizeof buffer, "c%lld", static_cast<long long>(i) + 1); name = buffer; break;
        case 'i': name = mip_indicator_name(lp, i, buffer); break;
        case 'q': name = qc_get_qconstr_name(lp, i, buffer); break;
        case 's': name = mip_sos_name_or_default(lp, i, buffer); break;
        // With more_kinds false, the kinds 'f', 'p' and 'm' keep the initial name, which is still
        // tested against the pattern.
        case 'f': if (more_kinds) name = mip_pool_filter_name_or_default(lp, i, buffer); break;
        case 'p':
          if (more_kinds && mip_data_services.pool_solution_name)
            name = mip_data_services.pool_solution_name(lp, i, buffer);
          break;
        case 'm': if (more_kinds) name = mip_start_name(lp, i, buffer); break;
        default: break;
      }
      if (name == nullptr) name = "";
    }
    flag[i] = (pattern == nullptr || util_wildcard_match(name, pattern)) ? 1 : 0;
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(n));

  // Flags 0,1,0,1,0 give lo = 1 and hi = 3, each scan charged 2 units. With no match lo ends at n
  // and hi at -1, so only lo has to be turned into -1 below.
  int lo = 0;
  while (lo < n && flag[lo] == 0) ++lo;
  clk_charge(counter, static_cast<uint64_t>(lo < n ? lo + 1 : n));
  int hi = n - 1;
  while (hi >= 0 && flag[hi] == 0) --hi;
  clk_charge(counter, static_cast<uint64_t>(hi >= 0 ? n - hi : n));
  if (first) *first = lo < n ? lo : -1;
  if (last) *last = hi;
  *flags = flag;
  return 0;
}

}  // namespace

int util_match_names_pattern(Environment *env, vrnlp *lp, const char *const *names, int n, int kind,
                             const char *pattern, int *first, int *last, int **flags) {
  return match_names(env, lp, names, n, kind, pattern, first, last, flags, false);
}

int util_match_names_pattern_more(Environment *env, vrnlp *lp, const char *const *names, int n, int kind,
                                  const char *pattern, int *first, int *last, int **flags) {
  return match_names(env, lp, names, n, kind, pattern, first, last, flags, true);
}
