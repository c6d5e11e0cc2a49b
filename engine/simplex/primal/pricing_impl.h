// pricing_impl: what the primal pricing units share inside the simplex area.
#pragma once

#include <cstdint>

#include "simplex/primal/pricing.h"

struct Environment;
struct vrnlp;
struct WorkCounter;
struct PrimalState;

namespace spx {

constexpr double kExcluded = 1e37;

// The view one pricing skeleton works on: the free list, the values the heap
// keys (devex and steepest-edge ratios, or the pricing entries for full
// pricing), the stale word (null for full pricing) and the heap.
struct PriceView {
  int32_t *free_count;
  int32_t *free_list;
  double *keys;
  int32_t *stale;
  CandidateHeap *heap;
};

// Block sizing shared by the records: the running byte count of the arrays.
struct BlockLayout {
  int64_t bytes = 0;
  bool ok = true;
  int64_t add(int64_t count, int64_t size);
};

// Lays one array at offset off of block b.
template <class T> inline T *carve(char *b, int64_t off) { return reinterpret_cast<T *>(b + off); }

// The free-list scan and heap query of the devex, steepest-edge and full
// rules; entries are the pricing entries, tol the pricing tolerance.
int price_with_view(Environment *env, vrnlp *lp, PriceView *v, const double *entries, const int32_t *marks,
                    double tol, WorkCounter *counter);
// Fills the free list with the columns of status 3.
void fill_free_list(vrnlp *lp, int32_t *list, int32_t *count, WorkCounter *counter);
// The pricing tolerance of the state's phase.
double pricing_tolerance(const PrimalState *ps);
// The rejection list of a record: capacity from the row-count class.
void lend_rejection_list(vrnlp *lp, int32_t *area);
// Detaches the rejection list when it points into [begin, end).
void detach_rejection_list(PrimalState *ps, const void *begin, const void *end);
// Re-keys the listed columns of a devex or steepest-edge record from the reduced
// costs and the weights; false (nothing done) when they are more than two thirds
// of the columns, for the caller to re-key them all.
bool rekey_listed(Environment *env, vrnlp *lp, double *ratios, const double *weights, CandidateHeap *heap, int count,
                  const int *columns, double (*ratio)(double dj, double weight));
// Changed hook of the steepest-edge record (listed columns).
void steepest_changed(Environment *env, SteepestEdgeData *rec, vrnlp *lp, int count, const int *columns);
// Norm update of the steepest-edge record.
void steepest_update_norms(Environment *env, SteepestEdgeData *rec, vrnlp *lp, int position, int leaving,
                           int entering, WorkVector *column, PackedVector **row_vector, WorkVector **pivot_row,
                           WorkCounter *counter);
// Price function of the partial record.
int partial_price(PartialPricingData *rec, vrnlp *lp, const int32_t *marks, WorkCounter *counter, double tol);
// Partial pricing after a pivot or a bound flip.
void partial_after_pivot(PartialPricingData *rec, Environment *env, int entering, int position, int leaving,
                         PackedVector *row_vector, vrnlp *lp, double dual_step, double row_step, double *duals,
                         PackedVector *dual_change, WorkCounter *counter);
// Reduced cost of column j from the duals and a cost of the structural columns.
double column_reduced_cost(const vrnlp *lp, int j, const double *costs, const double *duals);

}  // namespace spx
