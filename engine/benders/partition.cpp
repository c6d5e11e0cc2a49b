// partition: the column partition of a decomposed problem, read from the long
// annotation "vrnBendersPartition" (0 master, k > 0 subproblem k) or made
// automatically (integer columns in the master, continuous columns in one
// subproblem), and its split into independent components.
#include <cstring>

#include "benders/benders.h"
#include "files/files.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// Partition values are read as long long and stored as int, so bd_read_partition rejects anything
// at or above this limit before it narrows the value; the limit itself lies below the largest
// 32-bit int.
constexpr long long kPartitionLimit = 2100000000LL;

void warn(Environment *env, const char *text) { msg_printf(env, env->channel_ptr[1], "%s", text); }

// The automatic partition: 'C' columns in subproblem 1, the others in the
// master; the number of 'C' columns.
int automatic_partition(Environment *env, const ProblemData *d, int *partition) {
  // Needs d->ctype to be set; both callers test that first. The count lets them tell a usable
  // split (0 < c < n) from the one-sided cases c == 0 and c == n.
  int c = 0;
  for (int j = 0; j < d->ncols; ++j) {
    partition[j] = d->ctype[j] == 'C' ? 1 : 0;
    c += partition[j];
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(d->ncols));
  return c;
}

// The lambda runs during static initialisation and puts the checker into the service table, so
// other units reach it through the pointer. Nothing reads the constant; it exists for this side
// effect.
[[maybe_unused]] const bool kAnnotationServiceInstalled = [] {
  io_benders_services.check_partition_annotation = bd_check_partition_annotation;
  return true;
}();

// Path halving: each step points j at its grandparent, which keeps later lookups short. Excluded
// columns have parent -1 and must not be passed in, since they would index parent[-1].
int find_root(int *parent, int j) {
  while (parent[j] != j) {
    parent[j] = parent[parent[j]];
    j = parent[j];
  }
  return j;
}

}  // namespace

// Fills lp->benders with a partition and its subproblem count. The count is 0 until a partition is
// accepted, so after an error the partition array may be half written and must not be used.
int bd_read_partition(Environment *env, vrnlp *lp, int use_annotation, int annotation_required) {
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  if (!lp->benders) {
    int st = bd_new_benders_data(env, &lp->benders);
    if (st) return st;
  }
  BendersData *r = lp->benders;
  r->subproblemCount = 0;
  if (!r->partition) {
    r->partition = mem_alloc_n<int>(env, n);
    if (!r->partition) return VRNERR_NO_MEMORY;
    // Bit 1 makes the record the owner of the array, so bd_free_benders_data releases it. A
    // partition array that is already there is reused and its ownership left alone.
    r->ownership |= 1u;
  }
  int status = 0;
  if (use_annotation) {
    int index = -1;
    int st = io_find_long_annotation(env, lp, kBendersAnnotation, &index);
    if (st || index < 0) {
      // An annotation that is absent, reported either as 1210 or as a negative index, becomes "no
      // decomposition"; that is the one status that may still lead to the automatic partition.
      status = (st == 0 || st == 1210) ? VRNERR_NO_DECOMPOSITION : st;
    } else {
      auto *values = mem_alloc_n<long long>(env, n);
      if (!values) return VRNERR_NO_MEMORY;
      st = n > 0 ? io_get_long_annotation_values(env, lp, index, 1, values, 0, n - 1) : 0;
      long long largest = 0;
      if (st == 0) {
        bool zero = false, positive = false;
        for (int j = 0; j < n; ++j) {
          long long v = values[j];
          if (v < 0 || v >= kPartitionLimit) {
            st = VRNERR_BAD_DECOMPOSITION;
            break;
          }
          r->partition[j] = static_cast<int>(v);
          // Only continuous columns may sit in a subproblem, because cuts are taken from LP duals.
          // Without ctype the test is skipped.
          if (v > 0 && d->ctype && d->ctype[j] != 'C') {
            st = VRNERR_BAD_DECOMPOSITION;
            break;
          }
          if (v == 0) zero = true;
          else positive = true;
          if (v > largest) largest = v;
        }
        // Both sides are needed: at least one master column and at least one subproblem column.
        if (st == 0 && !(zero && positive)) st = VRNERR_BAD_DECOMPOSITION;
        clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n));
      }
      mem_free(env->allocator, &values);
      if (st == 0 && largest == 0) st = VRNERR_NO_DECOMPOSITION;
      if (st == 0) {
        // The count is the largest label seen, so values 0, 1, 3 give 3.
        r->subproblemCount = static_cast<int>(largest);
        return 0;
      }
      status = st;
    }
    // A faulty annotation is reported, not silently replaced by the automatic partition.
    if (annotation_required || status != VRNERR_NO_DECOMPOSITION) return status;
  }
  // The automatic partition.
  if (!d->ctype) return status ? status : VRNERR_NO_DECOMPOSITION;
  int c = automatic_partition(env, d, r->partition);
  if (c > 0 && c < n) {
    r->subproblemCount = 1;
    return 0;
  }
  warn(env, c == n ? "BENDERS WARNING: no integer variables\n" : "BENDERS WARNING: no continuous variables\n");
  return status ? status : VRNERR_NO_DECOMPOSITION;
}

// Splits the non-master columns into connected components with a union-find over rows. On entry 0
// means master and any other value is merely "not master"; on success the values become 1..u. With
// columns 1 and 3 sharing a row and column 2 alone, partition 0,1,1,1 becomes 0,1,2,1 and the
// count 2.
int bd_split_subproblems(Environment *env, vrnlp *lp, int *count, int *partition) {
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  int *parent = mem_alloc_n<int>(env, n);
  int *rowFirst = mem_alloc_n<int>(env, m);
  int *label = mem_alloc_n<int>(env, n);
  if (!parent || !rowFirst || !label) {
    mem_free(env->allocator, &parent);
    mem_free(env->allocator, &rowFirst);
    mem_free(env->allocator, &label);
    return VRNERR_NO_MEMORY;
  }
  for (int i = 0; i < m; ++i) rowFirst[i] = -1;
  uint64_t work = 0;
  // Master columns and fixed columns take no part; the others are joined
  // through the rows they share.
  for (int j = 0; j < n; ++j) {
    parent[j] = j;
    label[j] = 0;
    bool excluded = partition[j] == 0 || d->ub[j] - d->lb[j] <= 1e-10;
    if (excluded) {
      parent[j] = -1;
      continue;
    }
    for (int64_t k = d->matbeg[j], e = k + d->matcnt[j]; k < e; ++k) {
      int i = d->matind[k];
      if (d->matval[k] == 0.0) continue;
      if (rowFirst[i] < 0) {
        // The first participating column met in a row stands for the row; later columns of that
        // row are joined to it, so one pass over the matrix is enough.
        rowFirst[i] = j;
      } else {
        int a = find_root(parent, rowFirst[i]), b = find_root(parent, j);
        // The smaller index becomes the root, so the root of a component is its first column.
        if (a != b) parent[a < b ? b : a] = a < b ? a : b;
      }
    }
    work += 2 + static_cast<uint64_t>(d->matcnt[j]);
  }
  int u = 0;
  for (int j = 0; j < n; ++j) {
    if (parent[j] < 0) continue;
    int root = find_root(parent, j);
    // Labels are handed out in column order at the first column of each component, which makes the
    // numbering independent of the order of the joins.
    if (label[root] == 0) label[root] = ++u;
    label[j] = label[root];
  }
  clk_charge(env_counter(env), work + 2 * static_cast<uint64_t>(n));
  int st = 0;
  if (u <= 0) {
    warn(env, "BENDERS WARNING: All non master variables are fixed!!\n");
    *count = 1;
    st = VRNERR_BAD_DECOMPOSITION;
  } else {
    // Fixed columns have label 0 and so move to the master here. In the error branch above,
    // partition keeps its entry values.
    for (int j = 0; j < n; ++j) partition[j] = label[j];
    *count = u;
  }
  mem_free(env->allocator, &parent);
  mem_free(env->allocator, &rowFirst);
  mem_free(env->allocator, &label);
  return st;
}

namespace {

// Sets the values of the annotation for all columns, creating it with default
// 0 when the problem lacks it.
int write_annotation(Environment *env, vrnlp *lp, const int *values) {
  const int n = lp->data->ncols;
  int index = -1;
  int st = io_find_long_annotation(env, lp, kBendersAnnotation, &index);
  if (st == 1210 || (st == 0 && index < 0)) {
    st = io_new_long_annotation(env, lp, kBendersAnnotation, 0);
    if (st == 0) st = io_find_long_annotation(env, lp, kBendersAnnotation, &index);
  }
  if (st) return st;
  if (n == 0) return 0;
  auto *v = mem_alloc_n<long long>(env, n);
  auto *objects = mem_alloc_n<int>(env, n);
  if (!v || !objects) st = VRNERR_NO_MEMORY;
  if (st == 0) {
    for (int j = 0; j < n; ++j) {
      v[j] = values[j];
      objects[j] = j;
    }
    clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n));
    st = io_set_long_annotation_values(env, lp, index, 1, n, objects, v);
  }
  mem_free(env->allocator, &v);
  mem_free(env->allocator, &objects);
  return st;
}

}  // namespace

int bd_check_partition_annotation(Environment *env, vrnlp *lp) {
  int index = -1;
  int st = io_find_long_annotation(env, lp, kBendersAnnotation, &index);
  // An annotation that exists is left as it is, so a partition set by the user is never
  // overwritten here.
  if (st == 0 && index >= 0) return 0;
  if (st != 0 && st != 1210) return st;
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  int *p = mem_alloc_n<int>(env, n);
  if (!p) return VRNERR_NO_MEMORY;
  st = 0;
  if (d->ctype) {
    int c = automatic_partition(env, d, p);
    if (c > 0 && c < n) {
      int count = 1;
      // A refused split (all non-master columns fixed) returns an error, and then no annotation is
      // written.
      st = bd_split_subproblems(env, lp, &count, p);
    } else if (c == 0) {
      // One-sided problems only get a warning: st stays 0 and the annotation is still written, all
      // 0 here and all 1 in the branch below.
      warn(env, "BENDERS WARNING: no continuous variables\n");
    } else {
      warn(env, "BENDERS WARNING: no integer variables\n");
    }
  } else {
    // Every column continuous: all of them in one subproblem (the user sets
    // the master columns).
    for (int j = 0; j < n; ++j) p[j] = 1;
  }
  if (st == 0) st = write_annotation(env, lp, p);
  mem_free(env->allocator, &p);
  return st;
}

int bd_store_partition_annotation(Environment *env, vrnlp *lp, const BendersMaster *master) {
  return write_annotation(env, lp, master->partition);
}
