// pricing: the choice of the arc that enters the spanning-tree basis.
//
// The arcs are split into interleaved segments: with n arcs and a nominal
// segment size b (15, 25, 50 or 100 by the size of n) there are
// stride = n / b segments, segment k holding the arcs k, k + stride, ...; one
// pricing call scans one segment and goes on to the next only while nothing
// qualified.  The value of an arc is its reduced cost d = cost - pi(tail) +
// pi(head) signed so that a negative value improves: d at the lower bound, -d at
// the upper bound, -|d| for a free arc at zero; basic and fixed arcs never
// enter.  An arc is a candidate when its value is below minus the optimality
// tolerance, and the most negative value wins.
//
// Three families share the geometry:
//   partial pricing             one segment scan per call;
//   multiple partial pricing    earlier candidates are kept in a list of 2b
//                               entries and priced again before the next segment;
//   sorted multiple partial     the list keeps the b most negative values
//                               (linear-time selection) between calls.
// The automatic pricing is a block search over consecutive blocks on smaller
// networks and the sorted family over wider segments, of half the square
// root of n arcs keeping a fifth of a segment, on larger ones (auto_init).
// The list holds the arcs by their position in the order the pricing reads
// them, so that pricing a listed arc again needs no position to be computed.
#include <algorithm>
#include <cmath>
#include <utility>

#include "network/network.h"
#include "runtime/runtime.h"

namespace {

constexpr double kTie = 1e-10;

// The arcs as the pricing reads them: during a run the simplex's compact copy
// (statuses, ends by index, costs), else the object's arc records; the
// potentials are the run's in both.  The arcs are addressed by position: in
// the view the position of an arc follows the view's order (segment by segment
// for the segment families), in the records it is the arc index.  Segment j
// of the interleaved geometry is the positions seg_begin(j) .. seg_end(j) - 1
// taken every seg_step(), which visits the arcs j, j + stride, ... in order.
struct ViewArcs {
  const NetArcView *v;
  const double *pi;
  int n, stride;
  int status(int64_t q) const { return v->status[q]; }
  double rc(int64_t q) const { return v->cost[q] - pi[v->tail[q]] + pi[v->head[q]]; }
  int arc(int64_t q) const { return v->arc[q]; }
  int64_t position(int k) const { return net_view_position(v, k); }
  int64_t seg_begin(int j) const { return v->stride > 1 ? net_view_segment_begin(v, j) : j; }
  int64_t seg_end(int j) const { return v->stride > 1 ? net_view_segment_begin(v, j + 1) : n; }
  int seg_step() const { return v->stride > 1 ? 1 : stride; }
};
struct ObjectArcs {
  const NetArc *arcs;
  const NetNode *nodes;
  const double *pi;
  int n, stride;
  int status(int64_t k) const { return arcs[k].status; }
  double rc(int64_t k) const {
    const NetArc &a = arcs[k];
    return a.cost - pi[a.tail - nodes] + pi[a.head - nodes];
  }
  int arc(int64_t k) const { return static_cast<int>(k); }
  int64_t position(int k) const { return k; }
  int64_t seg_begin(int j) const { return j; }
  int64_t seg_end(int) const { return n; }
  int seg_step() const { return stride; }
};

// Calls fn with the arcs as the pricing reads them.  A view held segment by
// segment serves only a pricing of the same stride.
template <class Fn>
int with_arcs(const vrnnet *net, int stride, Fn fn) {
  const NetArcView *v = net->arc_view;
  if (v && (v->stride <= 1 || v->stride == stride)) return fn(ViewArcs{v, net->pi, net->num_arcs, stride});
  return fn(ObjectArcs{net->arcs, net->nodes, net->pi, net->num_arcs, stride});
}

// Value of arc k in the two list families (0 for arcs that never enter).
template <class A>
inline double list_value(const A &arcs, int64_t k) {
  switch (arcs.status(k)) {
    case 0: return arcs.rc(k);
    case 2: return -arcs.rc(k);
    case 3: {
      double d = arcs.rc(k);
      return d <= -kTie ? d : -d;
    }
    default: return 0.0;
  }
}

// The same value on the simplex's view, computed without a branch on the
// common statuses (the reduced cost times +1 at the lower bound, -1 at the
// upper bound, 0 for a basic or fixed arc, which never qualifies), so that a
// scan over arcs of mixed statuses runs without mispredicted jumps; the
// values are the same to the bit.
inline double list_value(const ViewArcs &arcs, int64_t q) {
  static constexpr double kSign[5] = {1.0, 0.0, -1.0, 0.0, 0.0};
  const int st = arcs.status(q);
  const double d = arcs.rc(q);
  if (st == 3) return d <= -kTie ? d : -d;
  return d * kSign[st];
}

NetPricing *alloc_record(Environment *env, int *status) {
  auto *p = static_cast<NetPricing *>(mem_calloc(env->allocator, 1, sizeof(NetPricing)));
  if (status) *status = p ? 0 : 1001;
  return p;
}

void set_tol(NetPricing *p, double tol) { p->tol = tol; }

void init_geometry(NetPricing *p, vrnnet *net, double tol) {
  p->tol = tol;
  p->stride = net_pricing_stride(net->num_arcs);
  p->offset = 0;
  p->count = 0;
  p->segmented = 1;
}

// ---------------------------------------------------------------- partial pricing

int partial_init(Environment *, NetPricing *p, vrnnet *net, double tol) {
  init_geometry(p, net, tol);
  return 0;
}

template <class A>
int partial_scan(NetPricing *p, int n, const A &arcs, double *value, WorkCounter *counter) {
  const int stride = p->stride;
  double best = -p->tol;
  int chosen = -1;
  const int start = p->offset;
  int off = start;
  uint64_t examined = 0;
  do {
    const int64_t end = arcs.seg_end(off);
    const int step = arcs.seg_step();
    for (int64_t q = arcs.seg_begin(off); q < end; q += step) {
      double v;
      switch (arcs.status(q)) {
        case 0: v = arcs.rc(q); break;
        case 2: v = -arcs.rc(q); break;
        case 3: {
          double d = arcs.rc(q);
          v = d < best - kTie ? d : -d;
          break;
        }
        default: continue;
      }
      if (v < best - kTie) best = v, chosen = arcs.arc(q);
    }
    examined += static_cast<uint64_t>(n > off ? (n - off + stride - 1) / stride : 0);
    off = off + 1 == stride ? 0 : off + 1;
  } while (chosen < 0 && off != start);
  p->offset = off;
  clk_charge(counter, examined);
  *value = best;
  return chosen;
}

int partial_price(NetPricing *p, vrnnet *net, double *value, WorkCounter *counter) {
  return with_arcs(net, p->stride, [&](const auto &arcs) { return partial_scan(p, net->num_arcs, arcs, value, counter); });
}

void partial_free(Environment *, NetPricing *) {}

// ---------------------------------------------------------------- multiple partial pricing

int multpart_init(Environment *env, NetPricing *p, vrnnet *net, double tol) {
  init_geometry(p, net, tol);
  mem_free(env->allocator, &p->list);
  p->capacity = 2 * net_pricing_segment_size(net->num_arcs);
  p->list = mem_alloc_n<int32_t>(env, p->capacity);
  return p->list ? 0 : 1001;
}

template <class A>
int multpart_scan(NetPricing *p, int n, const A &arcs, double *value, WorkCounter *counter) {
  const int stride = p->stride, cap = p->capacity;
  int32_t *list = p->list;
  const double tol = p->tol;
  double best = -tol;
  int chosen = -1;
  int kept = 0;
  const int priced = p->count;
  for (int i = 0; i < priced; ++i) {
    const int k = list[i];
    const double v = list_value(arcs, arcs.position(k));
    if (v < -tol) {
      list[kept++] = k;
      if (v < best) best = v, chosen = k;
    }
  }
  int pos = kept >= cap ? 0 : kept;
  int fill = kept;
  const int start = p->offset;
  int off = start;
  uint64_t examined = 0;
  do {
    const int64_t end = arcs.seg_end(off);
    const int step = arcs.seg_step();
    for (int64_t q = arcs.seg_begin(off); q < end; q += step) {
      const double v = list_value(arcs, q);
      if (v < -tol) {
        const int k = arcs.arc(q);
        list[pos++] = k;
        if (pos == cap) fill = cap, pos = 0;
        if (v < best) best = v, chosen = k;
      }
    }
    examined += static_cast<uint64_t>(n > off ? (n - off + stride - 1) / stride : 0);
    off = off + 1 == stride ? 0 : off + 1;
  } while (chosen < 0 && off != start);
  p->count = std::max(pos, fill);
  p->offset = off;
  clk_charge(counter, 2 * static_cast<uint64_t>(priced) + 2 * examined);
  *value = best;
  return chosen;
}

int multpart_price(NetPricing *p, vrnnet *net, double *value, WorkCounter *counter) {
  return with_arcs(net, p->stride, [&](const auto &arcs) { return multpart_scan(p, net->num_arcs, arcs, value, counter); });
}

void list_free(Environment *env, NetPricing *p) {
  mem_free(env->allocator, &p->list);
  mem_free(env->allocator, &p->values);
  p->count = p->capacity = 0;
}

// ---------------------------------------------------------------- sorted multiple partial pricing

// The ranked list of the sorted family over segments of the given size,
// keeping the given count between calls: room for the kept candidates and one
// segment's worth of new ones.
int ranked_list_init(Environment *env, NetPricing *p, vrnnet *net, double tol, int segment, int keep) {
  const int m = net->num_arcs;
  list_free(env, p);
  p->tol = tol;
  p->stride = m < segment ? 1 : m / segment;
  p->offset = 0;
  p->count = 0;
  p->segmented = 1;
  p->keep = keep;
  p->capacity = keep + m / p->stride + 1;
  p->list = mem_alloc_n<int32_t>(env, p->capacity);
  p->values = mem_alloc_n<double>(env, p->capacity);
  return p->list && p->values ? 0 : 1001;
}

int sortmultpart_init(Environment *env, NetPricing *p, vrnnet *net, double tol) {
  const int b = net_pricing_segment_size(net->num_arcs);
  return ranked_list_init(env, p, net, tol, b, b);
}

// Brings the k most negative values of list[0..m) to the first k places
// (Hoare partitioning around the middle element of the current range).
void select_most_negative(int32_t *list, double *values, int m, int k) {
  int lo = 0, hi = m - 1;
  while (lo < hi) {
    const double pivot = values[lo + (hi - lo) / 2];
    int i = lo, j = hi;
    while (i <= j) {
      while (values[i] < pivot) ++i;
      while (values[j] > pivot) --j;
      if (i <= j) {
        std::swap(values[i], values[j]);
        std::swap(list[i], list[j]);
        ++i, --j;
      }
    }
    // lo..j <= pivot <= i..hi
    if (k - 1 <= j) hi = j;
    else if (k - 1 >= i) lo = i;
    else break;
  }
}

template <class A>
int sortmultpart_scan(NetPricing *p, int n, const A &arcs, double *value, WorkCounter *counter) {
  const int stride = p->stride;
  int32_t *list = p->list;
  double *vals = p->values;
  const double tol = p->tol;
  double best = -tol;
  int chosen = -1;
  int kept = 0;
  const int priced = p->count;
  for (int i = 0; i < priced; ++i) {
    const int q = list[i];
    const double v = list_value(arcs, q);
    // every entry is written at the end of the kept ones, which then grow
    // only by a candidate: no jump on the unpredictable test
    list[kept] = q;
    vals[kept] = v;
    kept += v < -tol;
    if (v < best) best = v, chosen = q;
  }
  uint64_t work = static_cast<uint64_t>(kept) + 2 * static_cast<uint64_t>(priced);
  if (kept > p->keep) {
    select_most_negative(list, vals, kept, p->keep);
    work += 2 * static_cast<uint64_t>(kept);
    kept = p->keep;
  }
  int count = kept;
  const int start = p->offset;
  int off = start;
  uint64_t examined = 0;
  do {
    const int64_t end = arcs.seg_end(off);
    const int step = arcs.seg_step();
    for (int64_t q = arcs.seg_begin(off); q < end; q += step) {
      const double v = list_value(arcs, q);
      list[count] = static_cast<int32_t>(q);
      vals[count] = v;
      count += v < -tol;
      if (v < best) best = v, chosen = static_cast<int>(q);
    }
    examined += static_cast<uint64_t>(n > off ? (n - off + stride - 1) / stride : 0);
    off = off + 1 == stride ? 0 : off + 1;
  } while (chosen < 0 && off != start);
  p->count = count;
  p->offset = off;
  clk_charge(counter, work + 2 * examined);
  *value = best;
  return chosen >= 0 ? arcs.arc(chosen) : -1;
}

int sortmultpart_price(NetPricing *p, vrnnet *net, double *value, WorkCounter *counter) {
  return with_arcs(net, p->stride, [&](const auto &arcs) { return sortmultpart_scan(p, net->num_arcs, arcs, value, counter); });
}

// ---------------------------------------------------------------- block search

// The arcs are scanned in consecutive blocks of about 2 sqrt(n) arcs,
// starting where the previous call stopped; the most negative value of the
// first block that holds a candidate enters.  A block is large enough that its
// best arc is a good one (few iterations) and small enough that a call stays
// far below a pass over all arcs; the consecutive scan reads the arcs in
// memory order.  On large networks a pivot costs far more than the scan of an
// arc, so blocks of twice the square root take fewer pivots for less time in
// all than blocks of the square root.
int block_init(Environment *, NetPricing *p, vrnnet *net, double tol) {
  p->tol = tol;
  p->offset = 0;
  p->count = 0;
  p->stride = net_pricing_block_size(net->num_arcs);
  return 0;
}

// The most negative value below best over the positions lo .. hi - 1, the
// first position on ties, into best and chosen (left alone when no value
// lies below best).
template <class A>
inline void scan_positions(const A &arcs, int lo, int hi, double &best, int &chosen) {
  for (int q = lo; q < hi; ++q) {
    const double v = list_value(arcs, q);
    if (v < best) best = v, chosen = q;
  }
}

// The same on the simplex's view with four interleaved minima (positions
// lo + 4i + j in lane j), so that the comparisons of one arc do not wait for
// those of the arc before; the lanes' minima are merged by value, the lower
// position first on ties, which is the serial scan's choice.
inline void scan_positions(const ViewArcs &arcs, int lo, int hi, double &best, int &chosen) {
  double b0 = best, b1 = best, b2 = best, b3 = best;
  int c0 = -1, c1 = -1, c2 = -1, c3 = -1;
  int q = lo;
  for (; q + 4 <= hi; q += 4) {
    const double v0 = list_value(arcs, q), v1 = list_value(arcs, q + 1);
    const double v2 = list_value(arcs, q + 2), v3 = list_value(arcs, q + 3);
    if (v0 < b0) b0 = v0, c0 = q;
    if (v1 < b1) b1 = v1, c1 = q + 1;
    if (v2 < b2) b2 = v2, c2 = q + 2;
    if (v3 < b3) b3 = v3, c3 = q + 3;
  }
  for (; q < hi; ++q) {
    const double v = list_value(arcs, q);
    if (v < b0) b0 = v, c0 = q;
  }
  double lb = best;
  int lc = -1;
  auto merge = [&](double b, int c) {
    if (c >= 0 && (b < lb || (b == lb && c < lc))) lb = b, lc = c;
  };
  merge(b0, c0);
  merge(b1, c1);
  merge(b2, c2);
  merge(b3, c3);
  if (lc >= 0) best = lb, chosen = lc;
}

template <class A>
int block_scan(NetPricing *p, int n, const A &arcs, double *value, WorkCounter *counter) {
  const int block = p->stride;
  const double tol = p->tol;
  double best = -tol;
  int chosen = -1;
  int k = p->offset < n ? p->offset : 0;
  int examined = 0;
  // Blocks of `block` arcs from the stored offset, wrapping at n, until a
  // block holds a candidate or every arc has been looked at once.
  while (examined < n) {
    const int len = std::min(block, n - examined);
    for (int todo = len; todo > 0;) {
      const int end = static_cast<int>(std::min<int64_t>(n, static_cast<int64_t>(k) + todo));
      scan_positions(arcs, k, end, best, chosen);
      todo -= end - k;
      k = end == n ? 0 : end;
    }
    examined += len;
    if (chosen >= 0) break;
  }
  p->offset = k;
  clk_charge(counter, static_cast<uint64_t>(examined));
  *value = best;
  return chosen;
}

int block_price(NetPricing *p, vrnnet *net, double *value, WorkCounter *counter) {
  return with_arcs(net, 0, [&](const auto &arcs) { return block_scan(p, net->num_arcs, arcs, value, counter); });
}

// ---------------------------------------------------------------- automatic pricing

// The automatic pricing picks its rule by the arc count when it is
// initialised.  Below net_pricing_wide_list_arcs() arcs it is the block
// search: the arcs and potentials stay in the caches, a pivot is cheap and
// the best arc of a long block saves pivots.  From there on it is the ranked
// list of sorted multiple partial pricing over wider segments, of half the
// square root of the arc count (net_pricing_auto_segment_size), keeping a
// fifth of a segment's size: the fixed segments of at most 100 arcs find
// candidates that improve little, so the simplex makes many more pivots, each
// dearer than the scan of an arc, while the block search reads twice the
// square root of the arcs at every pivot, scattered loads of potentials that
// no longer fit the caches; the wider segments find good arcs for a quarter of
// the reading and the short kept list carries the best of them to the next
// call.
int auto_init(Environment *env, NetPricing *p, vrnnet *net, double tol) {
  const int m = net->num_arcs;
  list_free(env, p);
  if (m < net_pricing_wide_list_arcs()) {
    p->price = block_price;
    p->segmented = 0;
    return block_init(env, p, net, tol);
  }
  p->price = sortmultpart_price;
  return ranked_list_init(env, p, net, tol, net_pricing_auto_segment_size(m), net_pricing_auto_keep(m));
}

// A record of one family: the four operations filled, no list yet; null and
// status 1001 without memory.
NetPricing *make_pricing(Environment *env, int *status, int (*init)(Environment *, NetPricing *, vrnnet *, double),
                         int (*price)(NetPricing *, vrnnet *, double *, WorkCounter *),
                         void (*release)(Environment *, NetPricing *)) {
  NetPricing *p = alloc_record(env, status);
  if (!p) return nullptr;
  p->init = init;
  p->price = price;
  p->free = release;
  p->set_tol = set_tol;
  return p;
}

}  // namespace

int net_pricing_segment_size(int n) {
  if (n <= 999) return 15;
  if (n <= 9999) return 25;
  if (n <= 99999) return 50;
  return 100;
}

int net_pricing_stride(int n) {
  const int b = net_pricing_segment_size(n);
  return n < b ? 1 : n / b;
}

namespace {

// The integer square root of n (1 for n below 1).
int isqrt(int n) {
  int r = static_cast<int>(std::sqrt(static_cast<double>(n)));
  while (static_cast<int64_t>(r + 1) * (r + 1) <= n) ++r;
  while (r > 1 && static_cast<int64_t>(r) * r > n) --r;
  return r;
}

}  // namespace

int net_pricing_block_size(int n) { return std::max(2 * isqrt(n), 10); }

int net_pricing_auto_segment_size(int n) { return std::max(isqrt(n) / 2, 15); }

int net_pricing_auto_keep(int n) { return std::max(net_pricing_auto_segment_size(n) / 5, 3); }

int net_pricing_wide_list_arcs() { return 500000; }

NetPricing *net_pricing_auto_create(Environment *env, int *status) {
  return make_pricing(env, status, auto_init, block_price, list_free);
}

NetPricing *net_pricing_partial_create(Environment *env, int *status) {
  return make_pricing(env, status, partial_init, partial_price, partial_free);
}

NetPricing *net_pricing_multpart_create(Environment *env, int *status) {
  return make_pricing(env, status, multpart_init, multpart_price, list_free);
}

NetPricing *net_pricing_sortmultpart_create(Environment *env, int *status) {
  return make_pricing(env, status, sortmultpart_init, sortmultpart_price, list_free);
}
