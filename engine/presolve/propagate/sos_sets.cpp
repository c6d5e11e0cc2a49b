// sos_sets: the SOS kind of the bound-propagation engine.  Once a member
// of a set cannot be zero (upper bound below -tolerance or lower bound above
// it), a type 1 set fixes every other member to zero, and a type 2 set fixes
// every member from two positions after the first such member on.
#include <cstring>

#include "problem/problem.h"
#include "presolve/propagate/propagate_int.h"
#include "runtime/runtime.h"

namespace {

// Propagates special ordered sets through callbacks gathered in two kind tables, which differ only
// in their propagate step. The shared state is the set's forced field: the scan rebuilds it from
// the current bounds, the two change callbacks update it as bounds move, and both propagate steps
// return at once while it is negative. pre_prop_add_sos builds the propagators and their watch
// entries, and has to run first because attaching relinks entries whose owner index it filled in.
int sos_attach(Propagator *p, BoundPropagator *e, WorkCounter *wc);
int sos_scan(Propagator *p, BoundPropagator *e, WorkCounter *wc);
int sos_lower_changed(Propagator *p, BoundPropagator *e, WatchEntry *w, int var, double now, double before);
int sos_upper_changed(Propagator *p, BoundPropagator *e, WatchEntry *w, int var, double now, double before);
int sos1_propagate(Propagator *p, BoundPropagator *e, int64_t self, WorkCounter *wc);
int sos2_propagate(Propagator *p, BoundPropagator *e, int64_t self, WorkCounter *wc);

const PropagatorKind kSos1 = {sos_attach, sos_scan, sos_lower_changed, sos_upper_changed, sos1_propagate};
const PropagatorKind kSos2 = {sos_attach, sos_scan, sos_lower_changed, sos_upper_changed, sos2_propagate};

// Member k of a set (its column).
inline int member(const BoundPropagator *e, const SosPropagator *s, int k) {
  const SosSetStore *st = e->problem->data->sos;
  // Positions are relative to the set's own start in the shared member array, so k must stay below
  // the set's count.
  return st->members[st->begins[s->set_index] + k];
}

inline bool cannot_be_zero(const BoundPropagator *e, int v) {
  // Both comparisons are strict: a bound lying exactly at the tolerance still lets the variable be
  // zero.
  return e->upper[v] < -e->tolerance || e->lower[v] > e->tolerance;
}

// Tightens member v to zero on the sides where its bounds allow other values.
inline void fix_to_zero(BoundPropagator *e, int v) {
  // Bounds [-3, 5] need both calls, [0, 5] only the first and [0, 0] none. A member with bounds
  // [2, 5] is offered upper bound 0 below its lower bound 2, which is how two nonzero members of a
  // type 1 set come into conflict.
  if (e->upper[v] > 0) pre_prop_tighten_upper(e, v, 0.0);
  if (e->lower[v] < 0) pre_prop_tighten_lower(e, v, 0.0);
}

int sos_attach(Propagator *p, BoundPropagator *e, WorkCounter *wc) {
  auto *s = reinterpret_cast<SosPropagator *>(p);
  for (int k = 0; k < s->count; ++k) pre_prop_link_watch(e, member(e, s, k), &s->entries[k]);
  clk_charge(wc, static_cast<uint64_t>(s->count));
  return 0;
}

int sos_scan(Propagator *p, BoundPropagator *e, WorkCounter *wc) {
  auto *s = reinterpret_cast<SosPropagator *>(p);
  // Cleared first, so a member found under earlier bounds does not linger when no member qualifies
  // now.
  s->forced = -1;
  int k = 0;
  for (; k < s->count; ++k) {
    int v = member(e, s, k);
    if (cannot_be_zero(e, v)) {
      s->forced = v;
      // Counts the member just tested, since the break skips the loop's own increment and k feeds
      // the work charge.
      ++k;
      break;
    }
  }
  clk_charge(wc, 2u * static_cast<uint64_t>(k));
  return 0;
}

int sos_lower_changed(Propagator *p, BoundPropagator *e, WatchEntry *, int var, double now, double before) {
  auto *s = reinterpret_cast<SosPropagator *>(p);
  // Reacts only to the crossing: with tolerance 1e-6, a move from 0 to 0.5 records the variable, a
  // later one from 0.5 to 1 does not. A crossing by another member overwrites the earlier one.
  if (now > e->tolerance && !(before > e->tolerance)) s->forced = var;
  return 0;
}

int sos_upper_changed(Propagator *p, BoundPropagator *e, WatchEntry *, int var, double now, double before) {
  auto *s = reinterpret_cast<SosPropagator *>(p);
  if (now < -e->tolerance && !(before < -e->tolerance)) s->forced = var;
  return 0;
}

int sos1_propagate(Propagator *p, BoundPropagator *e, int64_t, WorkCounter *wc) {
  auto *s = reinterpret_cast<SosPropagator *>(p);
  if (s->forced < 0) return 0;
  for (int k = 0; k < s->count; ++k) {
    int v = member(e, s, k);
    if (v != s->forced) fix_to_zero(e, v);
  }
  clk_charge(wc, 2u * static_cast<uint64_t>(s->count));
  return 0;
}

int sos2_propagate(Propagator *p, BoundPropagator *e, int64_t, WorkCounter *wc) {
  auto *s = reinterpret_cast<SosPropagator *>(p);
  if (s->forced < 0) return 0;
  int pos = 0;
  while (pos < s->count && !cannot_be_zero(e, member(e, s, pos))) ++pos;
  // The position is searched afresh because forced holds a column and may not be the first such
  // member. With five members and the first hit at position 1, positions 3 and 4 are fixed while 2
  // stays free; with no hit, pos equals the count and nothing is fixed.
  for (int k = pos + 2; k < s->count; ++k) fix_to_zero(e, member(e, s, k));
  const int beyond = s->count - (pos + 2);
  clk_charge(wc, 2u * static_cast<uint64_t>(pos < s->count ? pos + 1 : pos) +
                     3u * static_cast<uint64_t>(beyond > 0 ? beyond : 0));
  return 0;
}

}  // namespace

int pre_prop_add_sos(Environment *env, BoundPropagator *e, vrnlp *lp) {
  const SosSetStore *st = lp->data->sos;
  if (!st || st->count <= 0) return 0;
  const int64_t members = st->begins[st->count] - st->begins[0];
  // One block holds all the propagators followed by all the watch entries, which are handed out
  // set by set below.
  const size_t bytes = sizeof(SosPropagator) * static_cast<size_t>(st->count) +
                       sizeof(WatchEntry) * static_cast<size_t>(members > 0 ? members : 0);
  void *block = nullptr;
  int rc = pre_prop_alloc_block(env, e, static_cast<int64_t>(bytes), &block);
  if (rc) return rc;
  auto *sets = static_cast<SosPropagator *>(block);
  auto *entries = reinterpret_cast<WatchEntry *>(sets + st->count);
  // Read before the first append, so that base + s is the index of set s as long as sets are
  // appended in this order.
  const int64_t base = e->num_props;
  for (int s = 0; s < st->count; ++s) {
    SosPropagator *sp = &sets[s];
    sp->forced = -1;
    sp->set_index = s;
    sp->head.kind = st->types[s] == '1' ? &kSos1 : &kSos2;
    sp->head.state = PROP_STATE_SOS;
    sp->count = static_cast<int32_t>(st->begins[s + 1] - st->begins[s]);
    sp->entries = entries;
    entries += sp->count;
    pre_prop_append(e, &sp->head);
    for (int k = 0; k < sp->count; ++k) {
      sp->entries[k].prop = base + s;
      pre_prop_link_watch(e, st->members[st->begins[s] + k], &sp->entries[k]);
    }
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(st->count) + static_cast<uint64_t>(members));
  return 0;
}
