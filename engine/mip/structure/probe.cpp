// probe: probing on binaries (see probe.h).
#include "mip/structure/probe.h"
#include "mip/records/probing_stats.h"
#include "mip/records/status.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/records/bound_changes.h"
#include "mip/records/best_bound.h"
#include "mip/structure/cliques.h"
#include "mip/structure/conflicts.h"
#include "presolve/presolve.h"
#include "mip/structure/gub_links.h"
#include "mip/structure/implications.h"
#include "mip/records/incumbent.h"
#include "mip/structure/propagation.h"
#include "mip/structure/row_clauses.h"
#include "mip/structure/lp_bounds.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"

namespace {

constexpr double kInf = 1e20;
constexpr int32_t kOutside = 2100000000;   // infinite count of a row that never propagates

// Hands out consecutive pieces of one allocated block, each rounded up to
// 16 bytes.
struct BlockCarver {
  unsigned char *block;
  size_t at;
  void *operator()(size_t size, size_t count) {
    unsigned char *p = block + at;
    at += (size * count + 15) & ~static_cast<size_t>(15);
    return p;
  }
};

void *kept_block(Environment *env, void **p, size_t *held, size_t bytes);

// ---------------------------------------------------------------------------
// Change logs: the old value of every index changed since the last clear, so
// that a probe is undone (and its changes listed) at the cost of what it changed.
// The mark separates the changes of the probe's own fixing from the ones
// propagation found; an entry before the mark changed again moves behind it.

struct ChangeLog {
  double *values;    // the bound array it tracks (not owned)
  int32_t *pos;      // per index: its entry, or -1 (owned, n + m)
  int32_t *idx;      // entries: index
  double *saved;     // entries: value before the first change
  double *set;       // entries: value the probe had set (filled by restore)
  int32_t len, mark;
};

struct Row {
  int64_t beg, end;
};

// Read-only data of a run, shared by every worker.
struct ProbeData {
  int n, m;
  const int64_t *cbeg;   // column-wise matrix (n + 1 begins)
  const int32_t *cind;
  const double *cval;
  const int64_t *rbeg;   // row-wise matrix, binaries first by decreasing |a|, then integers
  const int32_t *rind;
  const double *rval;
  const int32_t *rbin;   // per row: number of leading binary entries
  const double *rhs;
  const double *threshold;   // per row: slack at or above it implies nothing
  const char *ctype;         // 'B', 'I', 'C', ...
  const char *slack_binary;  // per row: 1 when its slack takes only the values 0 and 1
  const double *step;        // lattice step per column (0 none), or null
  const double *offset;
  int64_t nnz;
  // Structures of the MIP object read through its propagation view; each may
  // be absent.  Nothing here is written while workers run.
  const CliqueTable *cliques;      // table with literal lists over the n columns
  int64_t clique_member_budget;    // cliques are received while the tables hold fewer members
  const ImplicationStore *impl;    // implications of binary literals
  const GubLinks *gub;             // rows propagated as GUB links (threshold kGubRow)
  const int64_t *grbeg, *grend;    // the MIP object's row-wise matrix the links index
  const int32_t *grind;
  const double *grval;
  const VarGcdPair *pairs;
  const char *skip;                // [2n] bound events (j: x_j = 0, n + j: x_j = 1) with nothing to propagate
  int32_t sos_count;               // special ordered sets: members in order, type '1' or '2'
  const int64_t *sos_begin;
  const int32_t *sos_members;
  const char *sos_types;
  const int64_t *csos_begin;       // [n + 1] per column the sets holding it
  const int32_t *csos;
  // The objective as a row (minimisation form) against the cutoff and the best bound.
  bool obj_active;
  const double *cobj;              // [n] dense coefficients
  int32_t obj_count, obj_binaries; // nonzeros, binaries first by decreasing |c|
  const int32_t *obj_index;
  const double *obj_value;
  double obj_offset, obj_threshold, cutoff, best_bound;
};

constexpr double kGubRow = 1e76;   // row threshold of a row handed to the GUB-link propagator

// The state a probe changes.
struct View {
  const ProbeData *d;
  double *lb, *ub;        // n + m
  char *sense;            // m
  double *minact, *maxact;
  int32_t *mininf, *maxinf;
  ChangeLog logs[4];      // lower 0, lower 1, upper 0, upper 1
  ChangeLog *lo, *up;     // the pair of the current direction
  int32_t *queue;         // row queue: r, m + r row sides, 2m / 2m + 1 the objective, 2m + 2 + s SOS sets
  char *queued;
  int32_t qhead, qtail, qcap;
  int32_t *bqueue;        // bound queue: j (x_j = 0 became true), n + j (x_j = 1)
  char *bqueued;
  int32_t bhead, btail;
  int32_t *gubfix;        // [n] fixings of one GUB link
  int32_t *map;           // scratch index map (max(2m, n) + m), all -1 between uses
  WorkCounter *counter;
  ProbeFindings found;
  CliqueTable *recv;      // the table receiving new cliques: the MIP object's with one worker, or null
  bool own_recv;          // recv is this view's own (several workers), freed with it
  int64_t fixed, tightened, senses;
  char *equality;         // per row: 1 once its slack was found 0
  ConflictGraph *note;    // watch graph told of every binary bound change, or null
  // Row slacks the current probe forces away from zero: per entry the row,
  // the probe direction (0 or 1) and the least slack (row units); at most one
  // entry per row and direction, so 2m entries.
  int32_t *slack_row;
  int32_t *slack_dir;
  double *slack_amount;
  int32_t slack_count;
  void *block;
};

bool is_binary(const ProbeData *d, int j) { return d->ctype[j] == 'B'; }

void charge(View *v, uint64_t units) { clk_charge(v->counter, units); }

void log_set(ChangeLog *c, int i, double value) {
  int32_t p = c->pos[i];
  if (p < 0) {
    p = c->len++;
    c->pos[i] = p;
    c->idx[p] = i;
    c->saved[p] = c->values[i];
  } else if (p < c->mark) {
    // Changed again after the mark: the entry moves behind the mark.
    const int32_t q = --c->mark;
    if (q != p) {
      const int32_t k = c->idx[q];
      std::swap(c->idx[p], c->idx[q]);
      std::swap(c->saved[p], c->saved[q]);
      c->pos[k] = p;
      c->pos[i] = q;
    }
  }
  c->values[i] = value;
}

// Puts the saved values back; the entries keep the values the probe had set.
void log_restore(ChangeLog *c, WorkCounter *counter) {
  for (int32_t p = c->len - 1; p >= 0; --p) {
    const int i = c->idx[p];
    c->set[p] = c->values[i];
    c->values[i] = c->saved[p];
    c->pos[i] = -1;
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(c->len));
}

void log_clear(ChangeLog *c) {
  for (int32_t p = 0; p < c->len; ++p)
    if (c->pos[c->idx[p]] == p) c->pos[c->idx[p]] = -1;
  c->len = c->mark = 0;
}

void log_mark(ChangeLog *c) { c->mark = c->len; }

// --- row queue ---------------------------------------------------------------

// Each entry is queued at most once (its mark), so a ring of one slot per
// possible entry never overflows.
void push_row(View *v, int u) {
  if (v->queued[u]) return;
  v->queued[u] = 1;
  v->queue[v->qtail] = u;
  v->qtail = (v->qtail + 1) % v->qcap;
}

int pop_row(View *v) {
  if (v->qhead == v->qtail) return -1;
  const int u = v->queue[v->qhead];
  v->qhead = (v->qhead + 1) % v->qcap;
  v->queued[u] = 0;
  return u;
}

void push_bound(View *v, int t) {
  if (v->bqueued[t] || v->d->skip[t]) return;
  v->bqueued[t] = 1;
  v->bqueue[v->btail] = t;
  v->btail = (v->btail + 1) % (2 * v->d->n + 1);
}

int pop_bound(View *v) {
  if (v->bhead == v->btail) return -1;
  const int t = v->bqueue[v->bhead];
  v->bhead = (v->bhead + 1) % (2 * v->d->n + 1);
  v->bqueued[t] = 0;
  return t;
}

// Empties both queues.
void clear_queue(View *v) {
  while (pop_row(v) >= 0) {
  }
  while (pop_bound(v) >= 0) {
  }
}

// --- activities -----------------------------------------------------------------

// Minimum of s * row over the bounds with outward rounding; infinite terms counted.
void row_min_activity(int64_t count, const int32_t *ind, const double *val, const double *lb, const double *ub,
                      bool negate, double *minimum, int32_t *inf, WorkCounter *counter) {
  const double s = negate ? -1.0 : 1.0;
  double sum = 0;
  int32_t k = 0;
  for (int64_t e = 0; e < count; ++e) {
    const double b = s * val[e];
    const int j = ind[e];
    const double x = b > 0 ? lb[j] : ub[j];
    if (b > 0 ? x <= -kInf : x >= kInf) {
      ++k;
      continue;
    }
    if (b > 0) sum += x > 0 ? x * 0.9999999999999997 * b : x * 1.0000000000000002 * b;
    else sum += x > 0 ? x * 1.0000000000000002 * b : x * 0.9999999999999997 * b;
  }
  *minimum = sum;
  *inf = k;
  clk_charge(counter, 3 * static_cast<uint64_t>(count));
}

bool row_takes_part(const View *v, int i) { return v->mininf[i] != kOutside; }

void compute_activities(View *v) {
  const ProbeData *d = v->d;
  for (int i = 0; i < d->m; ++i) {
    const char s = v->sense[i];
    if (s != 'L' && s != 'G' && s != 'E') {
      v->minact[i] = v->maxact[i] = 0;
      v->mininf[i] = v->maxinf[i] = kOutside;
      continue;
    }
    const int64_t b = d->rbeg[i], c = d->rbeg[i + 1] - b;
    double mn, mx;
    row_min_activity(c, d->rind + b, d->rval + b, v->lb, v->ub, false, &mn, &v->mininf[i], v->counter);
    row_min_activity(c, d->rind + b, d->rval + b, v->lb, v->ub, true, &mx, &v->maxinf[i], v->counter);
    v->minact[i] = mn;
    v->maxact[i] = -mx;
  }
  charge(v, 9 * static_cast<uint64_t>(d->m));
}

// --- one bound change -----------------------------------------------------------

// Raises the lower bound (sense 'L') or lowers the upper bound ('U') of column j
// to x; keeps the activities and the queues in step.  *infeasible when the bounds
// cross.  Counts a change in *fixed (binaries) or *tightened when given.
void change_bound(View *v, int j, char sense, double x, bool *infeasible, int64_t *fixed, int64_t *tightened) {
  const ProbeData *d = v->d;
  double &l = v->lb[j], &u = v->ub[j];
  const bool binary = j < d->n && is_binary(d, j);
  if (j < d->n && !binary && d->step && d->step[j] > 0 && std::fabs(x) < kInf) {
    const double h = d->step[j], o = d->offset[j];
    x = sense == 'L' ? o + h * std::ceil((x - o) / h - 1e-5) : o + h * std::floor((x - o) / h + 1e-5);
  }
  bool significant;
  double old;
  if (sense == 'L') {
    if (x <= u + 1e-6) x = std::min(u, x);
    if (x <= l + 1e-10) return;
    old = l;
    if (l <= -kInf) significant = true;
    else if (u < kInf) significant = !(x - l < 0.001 * (u - l));
    else significant = x - l >= 0.001 * std::fabs(l);
    log_set(v->lo, j, x);
  } else {
    if (x >= l - 1e-6) x = std::max(l, x);
    if (x >= u - 1e-10) return;
    old = u;
    if (u >= kInf) significant = true;
    else if (l > -kInf) significant = !(u - x < 0.001 * (u - l));
    else significant = u - x >= 0.001 * std::fabs(u);
    log_set(v->up, j, x);
  }
  if (binary) {
    if (fixed) ++*fixed;
  } else if (tightened) {
    ++*tightened;
  }
  const bool crossed = v->ub[j] < v->lb[j] - 1e-6;
  if (crossed) *infeasible = true;
  uint64_t work = 10;
  if (j < d->n) {
    if (!crossed) {
      // Sets that now hold a member forced nonzero.
      if (sense == 'L' && d->csos_begin && old <= 1e-5 && x > 1e-5) {
        for (int64_t e = d->csos_begin[j]; e < d->csos_begin[j + 1]; ++e) push_row(v, 2 * d->m + 2 + d->csos[e]);
        work += 3 * static_cast<uint64_t>(d->csos_begin[j + 1] - d->csos_begin[j]);
      }
      if (binary) push_bound(v, sense == 'L' ? d->n + j : j);
      if (binary && v->note) mip_conflict_graph_notify_bound(v->note, nullptr, j, sense, v->counter);
      if (d->obj_active && std::fabs(d->cobj[j]) > 1e-10)
        push_row(v, d->cobj[j] * (sense == 'L' ? 1.0 : -1.0) > 0 ? 2 * d->m : 2 * d->m + 1);
    }
    const bool was_inf = sense == 'L' ? old <= -kInf : old >= kInf;
    const double delta = was_inf ? x : x - old;
    const double dir = sense == 'L' ? 1.0 : -1.0;
    for (int64_t e = d->cbeg[j]; e < d->cbeg[j + 1]; ++e) {
      const int i = d->cind[e];
      if (!row_takes_part(v, i)) continue;
      const double a = d->cval[e];
      if (a * dir > 0) {
        v->minact[i] += a * delta;
        if (was_inf) --v->mininf[i];
        if (!crossed && significant && v->mininf[i] == 0 && v->sense[i] != 'G' &&
            d->rhs[i] - v->minact[i] < d->threshold[i] - 1e-10)
          push_row(v, i);
      } else {
        v->maxact[i] += a * delta;
        if (was_inf) --v->maxinf[i];
        if (!crossed && significant && v->maxinf[i] == 0 && v->sense[i] != 'L' &&
            v->maxact[i] - d->rhs[i] < d->threshold[i] - 1e-10)
          push_row(v, d->m + i);
      }
    }
    work += 10 * static_cast<uint64_t>(d->cbeg[j + 1] - d->cbeg[j]);
  }
  charge(v, work);
}

// --- propagation -------------------------------------------------------------------

// The leading binary entries of a side (coefficients times q, by decreasing
// magnitude) whose slack is r: a coefficient beyond the slack fixes its
// unfixed column to the side's loose value.  Returns the work (two units per
// entry looked at).
uint64_t fix_leading_binaries(View *v, int64_t count, const int32_t *index, const double *value, double q, double r,
                              bool *infeasible, int64_t *fixed, int64_t *tightened) {
  const double limit = 1.00001 * r;
  uint64_t work = 0;
  for (int64_t e = 0; e < count && !*infeasible; ++e) {
    const double a = q * value[e];
    work += 2;
    if (std::fabs(a) < limit) break;
    const int j = index[e];
    if (v->lb[j] != 0.0 || v->ub[j] != 1.0) continue;
    if (a > 1e-10) change_bound(v, j, 'U', 0.0, infeasible, fixed, tightened);
    else if (a < -1e-10) change_bound(v, j, 'L', 1.0, infeasible, fixed, tightened);
  }
  return work;
}

void propagate_row(View *v, int i, int side, bool *infeasible, int64_t *fixed, int64_t *tightened) {
  const ProbeData *d = v->d;
  const double q = side == 0 ? 1.0 : -1.0;
  const char s = v->sense[i];
  if (v->mininf[i] == 0 && v->maxinf[i] == 0 && v->maxact[i] - v->minact[i] < 1e-6) {
    if ((s == 'L' && v->minact[i] > d->rhs[i] + 0.001) || (s == 'G' && v->maxact[i] < d->rhs[i] - 0.001) ||
        (s == 'E' && std::fabs(v->minact[i] - d->rhs[i]) > 0.001))
      *infeasible = true;
    return;
  }
  const int u = side * d->m + i;
  const char was = v->queued[u];
  v->queued[u] = 1;
  if (d->threshold[i] >= kGubRow) {
    // A GUB link: the propagator lists the binaries it rules out or forces and
    // the linked column's new bounds; the view makes the changes.
    int count = 0, linked = -1, gub_infeasible = 0;
    double nl = 0, nu = 0;
    mip_gub_propagate_link(d->gub, d->grbeg, d->grend, d->grind, d->grval, d->rhs, d->ctype, d->pairs, v->lb, v->ub,
                           i, side == 0, side == 1, v->gubfix, &count, &linked, &nl, &nu, &gub_infeasible,
                           v->counter);
    if (gub_infeasible) *infeasible = true;
    for (int k = 0; k < count && !*infeasible; ++k) {
      const int f = v->gubfix[k];
      if (f < d->n) change_bound(v, f, 'U', 0.0, infeasible, fixed, tightened);
      else change_bound(v, f - d->n, 'L', 1.0, infeasible, fixed, tightened);
    }
    if (!*infeasible && linked >= 0) {
      if (nl > v->lb[linked] + 1e-10) change_bound(v, linked, 'L', nl, infeasible, fixed, tightened);
      if (!*infeasible && nu < v->ub[linked] - 1e-10) change_bound(v, linked, 'U', nu, infeasible, fixed, tightened);
    }
    charge(v, 2 * static_cast<uint64_t>(count));
    if (!was) v->queued[u] = 0;
    return;
  }
  const int64_t b = d->rbeg[i], c = d->rbeg[i + 1] - b;
  double mn;
  int32_t inf;
  row_min_activity(c, d->rind + b, d->rval + b, v->lb, v->ub, side == 1, &mn, &inf, v->counter);
  if (side == 0) {
    v->minact[i] = mn;
    v->mininf[i] = inf;
  } else {
    v->maxact[i] = -mn;
    v->maxinf[i] = inf;
  }
  uint64_t work = 0;
  if (inf == 0) {
    const double r = q * d->rhs[i] - mn;
    if (r < -0.001) {
      *infeasible = true;
    } else if (r < d->threshold[i] - 1e-10) {
      const int64_t nb = d->rbin[i];
      work += fix_leading_binaries(v, nb, d->rind + b, d->rval + b, q, r, infeasible, fixed, tightened);
      for (int64_t e = b + nb; e < b + c && !*infeasible; ++e) {
        const int j = d->rind[e];
        const double a = q * d->rval[e];
        const double l = v->lb[j], w = v->ub[j];
        const bool cont = d->ctype[j] == 'C' || d->ctype[j] == 'S' || d->ctype[j] == 'N';
        work += 5;
        if (a > 1e-10 && (w - l) * a - 1e-10 > r) {
          double nu = r / a + l;
          if (cont) {
            if (nu > 1e10) continue;
          } else {
            if (nu > 2.1e9) continue;
            nu = std::floor(nu + 1e-5);
          }
          if (nu < w - 1e-10) change_bound(v, j, 'U', nu, infeasible, fixed, tightened);
        } else if (a < -1e-10 && r < -(w - l) * a - 1e-10) {
          double nl = r / a + w;
          if (cont) {
            if (nl < -1e10) continue;
          } else {
            if (nl < -2.1e9) continue;
            nl = std::ceil(nl - 1e-5);
          }
          if (nl > l + 1e-10) change_bound(v, j, 'L', nl, infeasible, fixed, tightened);
        }
      }
    }
  }
  if (!was) v->queued[u] = 0;
  charge(v, work);
}

// The literal of column j at side (1: x_j = 1) became true: every other
// literal of its cliques in table t becomes false.
void propagate_clique_table(View *v, const CliqueTable *t, int j, int side, bool *infeasible, int64_t *fixed,
                            int64_t *tightened) {
  const CliquePolarity pol = side == 1 ? CLIQUE_POSITIVE : CLIQUE_NEGATIVE;
  const int32_t count = mip_clique_literal_count(t, j, pol);
  const int32_t *list = mip_clique_literal_list(t, j, pol);
  uint64_t work = 0;
  for (int32_t e = 0; e < count && !*infeasible; ++e) {
    const int q = list[e];
    const int32_t size = mip_clique_size(t, q);
    const int32_t *members = mip_clique_members(t, q);
    work += 3 + 3 * static_cast<uint64_t>(size);
    for (int32_t r = 0; r < size && !*infeasible; ++r) {
      const int32_t lit = members[r];
      const int k = clique_literal_column(lit);
      if (k == j) continue;
      if (lit > 0) {
        if (v->ub[k] > 0.5) change_bound(v, k, 'U', 0.0, infeasible, fixed, tightened);
      } else if (v->lb[k] < 0.5) {
        change_bound(v, k, 'L', 1.0, infeasible, fixed, tightened);
      }
    }
  }
  charge(v, work);
}

// The cliques of the table read, then those of the receiving table when it
// is another one.
void propagate_cliques(View *v, int j, int side, bool *infeasible, int64_t *fixed, int64_t *tightened) {
  const CliqueTable *t = v->d->cliques;
  if (t) propagate_clique_table(v, t, j, side, infeasible, fixed, tightened);
  if (!*infeasible && v->recv && v->recv != t) propagate_clique_table(v, v->recv, j, side, infeasible, fixed, tightened);
}

// A two-literal clique found by a probe joins the receiving table while the
// tables hold fewer members than the budget.
int receive_clique(Environment *env, View *v, int32_t a, int32_t b) {
  const CliqueTable *t = v->d->cliques;
  int64_t members = mip_clique_total_members(v->recv);
  if (t && t != v->recv) members += mip_clique_total_members(t);
  if (members >= v->d->clique_member_budget) return 0;
  const int32_t lits[2] = {a, b};
  return mip_clique_table_add(env, v->recv, 2, lits, CLIQUE_KIND_CONFLICT, nullptr, v->counter);
}

// The objective against the cutoff (dir +1) or the best bound (dir -1).
void propagate_objective(View *v, int dir, bool *infeasible, int64_t *fixed, int64_t *tightened) {
  const ProbeData *d = v->d;
  const int u = dir > 0 ? 2 * d->m : 2 * d->m + 1;
  const double bound = dir > 0 ? d->cutoff : d->best_bound;
  if (std::fabs(bound) >= 1e75 || d->obj_count == 0) return;
  const char was = v->queued[u];
  v->queued[u] = 1;
  double mn;
  int32_t inf;
  row_min_activity(d->obj_count, d->obj_index, d->obj_value, v->lb, v->ub, dir < 0, &mn, &inf, v->counter);
  uint64_t work = 0;
  if (inf == 0) {
    const double h = dir * (bound - d->obj_offset) - mn;
    if (h < -0.001) {
      *infeasible = true;
    } else if (h < d->obj_threshold - 1e-10) {
      work += fix_leading_binaries(v, d->obj_binaries, d->obj_index, d->obj_value, dir, h, infeasible, fixed, tightened);
    }
  }
  if (!was) v->queued[u] = 0;
  charge(v, work);
}

// A special ordered set with members forced nonzero (lower bound above 1e-5).
void propagate_sos(View *v, int s, bool *infeasible, int64_t *fixed, int64_t *tightened) {
  const ProbeData *d = v->d;
  const int u = 2 * d->m + 2 + s;
  const char was = v->queued[u];
  v->queued[u] = 1;
  const int64_t b = d->sos_begin[s], e = d->sos_begin[s + 1];
  const int32_t *mem = d->sos_members;
  int forced = 0;
  int64_t first = -1, second = -1;
  for (int64_t p = b; p < e; ++p)
    if (v->lb[mem[p]] > 1e-5) {
      if (forced == 0) first = p;
      else if (forced == 1) second = p;
      ++forced;
    }
  uint64_t work = 2 * static_cast<uint64_t>(e - b);
  // Members outside [keep_from, keep_to] must be 0.
  int64_t keep_from = -1, keep_to = -2;
  if (d->sos_types[s] == '2') {
    if (forced >= 3 || (forced == 2 && second != first + 1)) *infeasible = true;
    else if (forced == 2) keep_from = first, keep_to = second;
    else if (forced == 1) keep_from = first - 1, keep_to = first + 1;
  } else {
    if (forced >= 2) *infeasible = true;
    else if (forced == 1) keep_from = keep_to = first;
  }
  if (!*infeasible && forced > 0) {
    for (int64_t p = b; p < e && !*infeasible; ++p) {
      if (p >= keep_from && p <= keep_to) continue;
      const int k = mem[p];
      ++work;
      if (v->ub[k] >= 1e-10) change_bound(v, k, 'U', 0.0, infeasible, fixed, tightened);
      if (!*infeasible && v->lb[k] < 0) change_bound(v, k, 'L', 0.0, infeasible, fixed, tightened);
    }
  }
  if (!was) v->queued[u] = 0;
  charge(v, work);
}

// Empties the queues to a fixed point or a contradiction: bound events first
// (cliques of the literal that became true), then one row entry at a time.
// Both queues are empty on return.
void propagate(View *v, bool *infeasible, int64_t *fixed, int64_t *tightened) {
  const int n = v->d->n, m = v->d->m;
  while (!*infeasible) {
    int t;
    while (!*infeasible && (t = pop_bound(v)) >= 0) {
      charge(v, 1);
      propagate_cliques(v, t % n, t >= n ? 1 : 0, infeasible, fixed, tightened);
    }
    if (*infeasible) break;
    const int u = pop_row(v);
    if (u < 0) break;
    charge(v, 1);
    if (u < 2 * m) {
      const int i = u % m;
      const char s = v->sense[i];
      const int side = u >= m ? 1 : 0;
      if ((side == 0 && s == 'G') || (side == 1 && s == 'L')) continue;
      propagate_row(v, i, side, infeasible, fixed, tightened);
    } else if (u < 2 * m + 2) {
      propagate_objective(v, u == 2 * m ? 1 : -1, infeasible, fixed, tightened);
    } else {
      propagate_sos(v, u - 2 * m - 2, infeasible, fixed, tightened);
    }
  }
  if (*infeasible) clear_queue(v);
}

// The implications of every binary in the current change logs (literals at 0
// from the upper log, then literals at 1 from the lower log) applied to
// their column targets.
void apply_implications(View *v, bool *infeasible, int64_t *fixed, int64_t *tightened) {
  const ProbeData *d = v->d;
  const ImplicationStore *store = d->impl;
  if (!store) return;
  const int n = d->n;
  uint64_t work = 0;
  for (int pass = 0; pass < 2 && !*infeasible; ++pass) {
    const ChangeLog *cl = pass == 0 ? v->up : v->lo;
    const int side = pass == 0 ? 0 : 1;
    // The log grows by the non-binary targets changed here; those have no
    // implications of their own.
    const int32_t len = cl->len;
    for (int32_t p = 0; p < len && !*infeasible; ++p) {
      const int k = cl->idx[p];
      work += 2;
      if (k >= n || !is_binary(d, k)) continue;
      int32_t src = -1, sv = -1, target = -1;
      char sense = 0;
      double value = 0;
      int64_t e = mip_implication_first(store, k, side, &src, &sv, &target, &sense, &value);
      if (e < 0 || src != k || sv != side) continue;
      for (; e >= 0 && !*infeasible;
           e = mip_implication_next_by_source(store, e, nullptr, nullptr, &target, &sense, &value)) {
        work += 2;
        if (target < 0 || target >= n || std::fabs(value) >= 1e75) continue;
        if (sense == 'L' && value > v->lb[target] + 1e-10) change_bound(v, target, 'L', value, infeasible, fixed, tightened);
        else if (sense == 'U' && value < v->ub[target] - 1e-10)
          change_bound(v, target, 'U', value, infeasible, fixed, tightened);
      }
    }
  }
  charge(v, work);
}

// One bound change with what follows from it at once: the cliques of the
// literal that became true and, with implications, the implications of the
// binaries changed so far.  The queues are left for propagate.
void tighten_and_imply(View *v, int j, char sense, double x, bool use_implications, bool *infeasible,
                       int64_t *fixed, int64_t *tightened) {
  const ProbeData *d = v->d;
  const bool binary = j < d->n && is_binary(d, j);
  const int event = sense == 'L' ? d->n + j : j;
  const char was = binary ? v->bqueued[event] : 1;
  if (binary) v->bqueued[event] = 1;   // the change does not queue its own literal
  const double old = sense == 'L' ? v->lb[j] : v->ub[j];
  change_bound(v, j, sense, x, infeasible, fixed, tightened);
  if (binary && !was) v->bqueued[event] = 0;
  const double now = sense == 'L' ? v->lb[j] : v->ub[j];
  if (!*infeasible && binary && now != old) propagate_cliques(v, j, sense == 'L' ? 1 : 0, infeasible, fixed, tightened);
  if (!*infeasible && use_implications) apply_implications(v, infeasible, fixed, tightened);
  if (*infeasible) clear_queue(v);
}

// Undoes the changes of the current pair of logs: activities first, then the
// bounds; the logs keep the values the probe had set.
void undo_probe(View *v) {
  const ProbeData *d = v->d;
  uint64_t work = 0;
  for (int pass = 0; pass < 2; ++pass) {
    ChangeLog *c = pass == 0 ? v->lo : v->up;
    for (int32_t p = 0; p < c->len; ++p) {
      const int k = c->idx[p];
      work += 7;
      if (k >= d->n) continue;
      const double o = c->saved[p], x = c->values[k];
      const bool was_inf = pass == 0 ? o <= -kInf : o >= kInf;
      for (int64_t e = d->cbeg[k]; e < d->cbeg[k + 1]; ++e) {
        const int i = d->cind[e];
        if (!row_takes_part(v, i)) continue;
        const double a = d->cval[e];
        const bool min_side = pass == 0 ? a > 0 : a < 0;
        double &act = min_side ? v->minact[i] : v->maxact[i];
        int32_t &inf = min_side ? v->mininf[i] : v->maxinf[i];
        if (was_inf) {
          act -= x * a;
          ++inf;
        } else {
          act += (o - x) * a;
        }
      }
      work += 3 * static_cast<uint64_t>(d->cbeg[k + 1] - d->cbeg[k]);
    }
  }
  log_restore(v->lo, v->counter);
  log_restore(v->up, v->counter);
  charge(v, work);
}

void forget_changes(View *v) {
  log_clear(v->lo);
  log_clear(v->up);
}

void use_direction(View *v, int dir) {
  v->lo = &v->logs[dir];
  v->up = &v->logs[2 + dir];
}

// --- findings ----------------------------------------------------------------------

template <class T> bool grow(Environment *env, T **p, int64_t *cap, int64_t need) {
  if (need <= *cap) return true;
  int64_t c = std::max<int64_t>(16, *cap);
  while (c < need) c *= 2;
  if (!mem_resize_n(env->allocator, p, c)) return false;
  *cap = c;
  return true;
}

int add_implication(Environment *env, ProbeFindings *f, int source, int side, int target, char sense, double value) {
  if (std::fabs(value) >= 1e75 || f->implication_count >= f->implication_limit) return 0;
  if (!grow(env, &f->implications, &f->implication_capacity, f->implication_count + 1)) return VRNERR_NO_MEMORY;
  f->implications[f->implication_count++] = ProbeImplication{source, side, target, sense, value};
  return 0;
}

int add_clique(Environment *env, ProbeFindings *f, int a, int b) {
  if (2 * (f->clique_count + 1) > f->clique_member_budget) return 0;
  int64_t cap2 = f->clique_capacity * 2;
  if (!grow(env, &f->clique_literals, &cap2, 2 * (f->clique_count + 1))) return VRNERR_NO_MEMORY;
  f->clique_capacity = cap2 / 2;
  f->clique_literals[2 * f->clique_count] = a;
  f->clique_literals[2 * f->clique_count + 1] = b;
  ++f->clique_count;
  return 0;
}

int add_link(Environment *env, ProbeFindings *f, int column, int parent, double scale, double offset) {
  if (!grow(env, &f->links, &f->link_capacity, f->link_count + 1)) return VRNERR_NO_MEMORY;
  f->links[f->link_count++] = ProbeLink{column, parent, scale, offset};
  return 0;
}

// --- derived lists --------------------------------------------------------------------

struct ChangeList {
  int32_t *col;
  char *sense;
  double *val;
  int32_t len;
};

// Applies a list of bound changes with propagation (counted); true when
// feasible.  With implications each change brings its cliques at once and
// the implications of every changed binary follow the whole list.
bool apply_changes(View *v, const ChangeList &list, bool use_implications) {
  use_direction(v, 0);
  log_clear(v->lo);
  log_clear(v->up);
  clear_queue(v);
  bool inf = false;
  for (int32_t k = 0; k < list.len && !inf; ++k) {
    if (use_implications)
      tighten_and_imply(v, list.col[k], list.sense[k], list.val[k], false, &inf, &v->fixed, &v->tightened);
    else
      change_bound(v, list.col[k], list.sense[k], list.val[k], &inf, &v->fixed, &v->tightened);
  }
  if (!inf && use_implications) apply_implications(v, &inf, &v->fixed, &v->tightened);
  if (!inf) propagate(v, &inf, &v->fixed, &v->tightened);
  else clear_queue(v);
  charge(v, 3 * static_cast<uint64_t>(list.len));
  forget_changes(v);
  return !inf;
}

struct ProbeOptions {
  const double *x;     // LP point or null
  bool node_mode;      // derive changes only
  bool senses_allowed;
  bool row_slacks;     // record the row slacks a feasible probe forces (root probing whose findings are kept)
};

// The least row slack worth an implication: the double just below 1e-4, so
// that a slack of exactly 1e-4 counts.
constexpr double kMinRowSlack = 9.999999999999999e-05;

// Appends to the view's slack list, for probe direction dir, every row of a
// column in the current change logs whose slack the current bounds keep above
// kMinRowSlack: a 'G' row's minimum activity above its right-hand side, an 'L'
// row's maximum activity below it.  Equality rows and rows whose slack is
// binary are passed over.  A row whose tracked activity may show such a slack
// (or whose activity is not tracked) gets it recomputed from the bounds with
// outward rounding, so that the amount never exceeds what the bounds
// guarantee; a tracked activity takes the recomputed value.
void collect_row_slacks(View *v, int dir) {
  const ProbeData *d = v->d;
  const int n = d->n, m = d->m;
  int32_t *mark = v->map, *rows = v->map + m;   // per row a mark, then the rows in the order met
  int32_t count = 0;
  uint64_t work = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const ChangeLog *c = pass == 0 ? v->lo : v->up;
    for (int32_t p = 0; p < c->len; ++p) {
      const int k = c->idx[p];
      if (k >= n) continue;
      for (int64_t e = d->cbeg[k]; e < d->cbeg[k + 1]; ++e) {
        const int i = d->cind[e];
        if (mark[i] >= 0) continue;
        mark[i] = count;
        rows[count++] = i;
      }
      work += 3 * static_cast<uint64_t>(d->cbeg[k + 1] - d->cbeg[k]);
    }
  }
  for (int32_t t = 0; t < count; ++t) {
    const int i = rows[t];
    mark[i] = -1;
    rows[t] = -1;
    work += 6;
    const char s = v->sense[i];
    if ((s != 'L' && s != 'G') || d->slack_binary[i]) continue;
    const bool ge = s == 'G';
    const bool tracked = row_takes_part(v, i);
    if (tracked) {
      const int32_t inf = ge ? v->mininf[i] : v->maxinf[i];
      const double act = ge ? v->minact[i] : v->maxact[i];
      if (inf != 0 || !(ge ? act > d->rhs[i] + 1e-6 : act < d->rhs[i] - 1e-6)) continue;
    }
    // The minimum of the row ('G') or of the negated row ('L').
    const int64_t b = d->rbeg[i], len = d->rbeg[i + 1] - b;
    double low = 0;
    int32_t inf = 0;
    row_min_activity(len, d->rind + b, d->rval + b, v->lb, v->ub, !ge, &low, &inf, v->counter);
    if (tracked) {
      if (ge) {
        v->minact[i] = low;
        v->mininf[i] = inf;
      } else {
        v->maxact[i] = -low;
        v->maxinf[i] = inf;
      }
    }
    if (inf != 0) continue;
    const double slack = ge ? low - d->rhs[i] : d->rhs[i] + low;
    if (slack > kMinRowSlack) {
      v->slack_row[v->slack_count] = i;
      v->slack_dir[v->slack_count] = dir;
      v->slack_amount[v->slack_count++] = slack;
    }
  }
  charge(v, work);
}

// Probes binary c both ways.  Root mode applies what it derives to the view
// and records findings; node mode returns the derived list.  *side_infeasible:
// -1 both feasible, 0 or 1 the infeasible side, 2 both infeasible.
int probe_binary(Environment *env, View *v, int c, const ProbeOptions &opt, ChangeList *list, int *side_infeasible,
                 uint64_t *work_used) {
  const ProbeData *d = v->d;
  const int n = d->n;
  bool inf[2] = {false, false};
  list->len = 0;
  *side_infeasible = -1;
  v->slack_count = 0;
  for (int dir = 0; dir < 2; ++dir) {
    use_direction(v, dir);
    log_clear(v->lo);
    log_clear(v->up);
    clear_queue(v);
    const uint64_t before = v->counter->count;
    bool f = false;
    // Root probing makes the fixing with its cliques and implications before
    // the mark; node probing leaves them to propagation.
    if (opt.node_mode) {
      change_bound(v, c, dir == 0 ? 'U' : 'L', dir == 0 ? 0.0 : 1.0, &f, nullptr, nullptr);
    } else {
      tighten_and_imply(v, c, dir == 0 ? 'U' : 'L', dir == 0 ? 0.0 : 1.0, true, &f, nullptr, nullptr);
      log_mark(v->lo);
      log_mark(v->up);
    }
    if (!f) propagate(v, &f, nullptr, nullptr);
    else clear_queue(v);
    *work_used += v->counter->count - before;
    if (!f && opt.row_slacks) collect_row_slacks(v, dir);
    undo_probe(v);
    inf[dir] = f;
    if (f) break;
  }
  int32_t *map = v->map;
  if (inf[0]) {
    *side_infeasible = 0;
    list->col[0] = c;
    list->sense[0] = 'L';
    list->val[0] = 1.0;
    list->len = 1;
  } else if (inf[1]) {
    *side_infeasible = 1;
    // Side 0 holds: every change it made.
    const ChangeLog *lo0 = &v->logs[0], *up0 = &v->logs[2];
    for (int32_t p = 0; p < lo0->len; ++p) {
      list->col[list->len] = lo0->idx[p];
      list->sense[list->len] = 'L';
      list->val[list->len++] = lo0->set[p];
    }
    for (int32_t p = 0; p < up0->len; ++p) {
      list->col[list->len] = up0->idx[p];
      list->sense[list->len] = 'U';
      list->val[list->len++] = up0->set[p];
    }
    charge(v, 5 * static_cast<uint64_t>(list->len));
  } else {
    // Both feasible: what both sides change, at the weaker of the two values.
    for (int pass = 0; pass < 2; ++pass) {
      const ChangeLog *s0 = &v->logs[pass == 0 ? 0 : 2], *s1 = &v->logs[pass == 0 ? 1 : 3];
      for (int32_t p = 0; p < s1->len; ++p) map[s1->idx[p]] = p;
      for (int32_t p = 0; p < s0->len; ++p) {
        const int k = s0->idx[p];
        const int32_t q = map[k];
        if (q < 0 || k == c) continue;
        const double value = pass == 0 ? std::min(s0->set[p], s1->set[q]) : std::max(s0->set[p], s1->set[q]);
        list->col[list->len] = k;
        list->sense[list->len] = pass == 0 ? 'L' : 'U';
        list->val[list->len++] = value;
      }
      for (int32_t p = 0; p < s1->len; ++p) map[s1->idx[p]] = -1;
      charge(v, 6 * static_cast<uint64_t>(s1->len) + 2 * static_cast<uint64_t>(s0->len));
    }
  }
  if (opt.node_mode) {
    if (inf[0] && !inf[1]) {
      // Side 1 was not tried once side 0 failed; the caller applies x_c = 1.
    }
    return 0;
  }
  int st = 0;
  if (!inf[0] && !inf[1]) {
    // Affine links: x_i follows x_c between its two bounds.
    const ChangeLog *lo0 = &v->logs[0], *lo1 = &v->logs[1], *up0 = &v->logs[2], *up1 = &v->logs[3];
    for (int pass = 0; pass < 2 && !st; ++pass) {
      // pass 0: side 1 raises to u, side 0 lowers to l; pass 1 the other way round.
      const ChangeLog *raise = pass == 0 ? lo1 : lo0, *lower = pass == 0 ? up0 : up1;
      for (int32_t p = 0; p < lower->len; ++p) map[lower->idx[p]] = p;
      for (int32_t p = 0; p < raise->len && !st; ++p) {
        const int k = raise->idx[p];
        const int32_t q = map[k];
        if (q < 0 || k == c || k >= n) continue;
        const double l = raise->saved[p], u = lower->saved[q];
        if (!(l > -1e7 && u < 1e7)) continue;
        if (raise->set[p] >= u - 1e-10 && lower->set[q] <= l + 1e-10 && u - l > 1e-10)
          st = pass == 0 ? add_link(env, &v->found, k, c, u - l, l) : add_link(env, &v->found, k, c, l - u, u);
      }
      for (int32_t p = 0; p < lower->len; ++p) map[lower->idx[p]] = -1;
      charge(v, 6 * static_cast<uint64_t>(raise->len) + 2 * static_cast<uint64_t>(lower->len));
    }
  }
  if (!st && !inf[0] && !inf[1]) {
    // Cliques and implications of each side (changes after the mark only).
    for (int side = 0; side < 2 && !st; ++side) {
      const int lit = side == 1 ? c + 1 : -(c + 1);
      const double xc = opt.x ? (side == 1 ? opt.x[c] : 1.0 - opt.x[c]) : 0.0;
      const ChangeLog *lo = &v->logs[side], *up = &v->logs[2 + side];
      for (int pass = 0; pass < 2 && !st; ++pass) {
        const ChangeLog *cl = pass == 0 ? lo : up;
        for (int32_t p = cl->mark; p < cl->len && !st; ++p) {
          const int j = cl->idx[p];
          if (j >= n) continue;
          const double old = cl->saved[p], now = cl->set[p];
          if (is_binary(d, j)) {
            charge(v, 5);
            int other = 0;
            if (pass == 0 && old == 0.0 && now == 1.0) other = -(j + 1);   // x_j = 0 is in conflict
            if (pass == 1 && old == 1.0 && now == 0.0) other = j + 1;      // x_j = 1 is in conflict
            if (!other) continue;
            if (opt.x) {
              const double xj = other > 0 ? opt.x[j] : 1.0 - opt.x[j];
              if (xc + xj - 1.0 <= 0.1) continue;
            }
            st = add_clique(env, &v->found, lit, other);
            if (!st && v->recv) st = receive_clique(env, v, lit, other);
          } else {
            charge(v, 4);
            if (pass == 0 && now > old + 1e-10) st = add_implication(env, &v->found, c, side, j, 'L', now);
            if (pass == 1 && now < old - 1e-10) st = add_implication(env, &v->found, c, side, j, 'U', now);
          }
        }
      }
    }
    // x_c = side keeps the slack of row r at least the amount (node n + r).
    for (int32_t t = 0; t < v->slack_count && !st; ++t)
      st = add_implication(env, &v->found, c, v->slack_dir[t], n + v->slack_row[t], 'L', v->slack_amount[t]);
  }
  // The list is applied last: applying reuses the change logs of side 0.
  if (!st && list->len > 0) {
    if (!apply_changes(v, *list, false)) {
      *side_infeasible = 2;
      return 0;
    }
  }
  return st;
}

// Probes the loose end of row r (its binary slack at 1).  Infeasible: the slack
// is 0 at every feasible point.
int probe_row(Environment *env, View *v, int r, const ProbeOptions &opt, uint64_t *work_used) {
  const ProbeData *d = v->d;
  const char s = v->sense[r];
  if (s != 'L' && s != 'G') return 0;
  const double q = s == 'L' ? 1.0 : -1.0;
  use_direction(v, 0);
  log_clear(v->lo);
  log_clear(v->up);
  clear_queue(v);
  const uint64_t before = v->counter->count;
  bool inf = false;
  for (int64_t e = d->rbeg[r]; e < d->rbeg[r + 1] && !inf; ++e) {
    const int j = d->rind[e];
    if (v->ub[j] - v->lb[j] < 0.5) continue;
    if (d->rval[e] * q > 0) tighten_and_imply(v, j, 'U', v->lb[j], false, &inf, nullptr, nullptr);
    else tighten_and_imply(v, j, 'L', v->ub[j], false, &inf, nullptr, nullptr);
  }
  if (!inf) apply_implications(v, &inf, nullptr, nullptr);
  if (inf) clear_queue(v);
  charge(v, 3 * static_cast<uint64_t>(d->rbeg[r + 1] - d->rbeg[r]));
  log_mark(v->lo);
  log_mark(v->up);
  if (!inf) propagate(v, &inf, nullptr, nullptr);
  else clear_queue(v);
  *work_used += v->counter->count - before;
  v->slack_count = 0;
  if (!inf && opt.row_slacks) collect_row_slacks(v, 1);
  undo_probe(v);
  int st = 0;
  if (inf) {
    v->ub[d->n + r] = 0.0;
    if (!v->equality[r]) {
      v->equality[r] = 1;
      ++v->senses;
      if (opt.senses_allowed) v->sense[r] = 'E';
    }
    return 0;
  }
  const ChangeLog *lo = &v->logs[0], *up = &v->logs[2];
  for (int pass = 0; pass < 2 && !st; ++pass) {
    const ChangeLog *cl = pass == 0 ? lo : up;
    for (int32_t p = cl->mark; p < cl->len && !st; ++p) {
      const int j = cl->idx[p];
      charge(v, 3);
      if (j >= d->n || is_binary(d, j)) continue;
      if (pass == 0 && cl->set[p] > cl->saved[p] + 1e-10)
        st = add_implication(env, &v->found, d->n + r, 1, j, 'L', cl->set[p]);
      if (pass == 1 && cl->set[p] < cl->saved[p] - 1e-10)
        st = add_implication(env, &v->found, d->n + r, 1, j, 'U', cl->set[p]);
    }
  }
  // The slack of r at 1 keeps the slack of each collected row at least its amount.
  for (int32_t t = 0; t < v->slack_count && !st; ++t)
    st = add_implication(env, &v->found, d->n + r, v->slack_dir[t], d->n + v->slack_row[t], 'L',
                         v->slack_amount[t]);
  return st;
}

// --- views ------------------------------------------------------------------------------

void free_view(Environment *env, View *v) {
  prb_findings_free(env, &v->found);
  if (v->own_recv) mip_clique_table_free(&v->recv, v->counter);
  if (v->block) mem_free(env->allocator, &v->block);
}

// A view over the given bounds (n + m) and senses; the arrays are copies.
// With keep, the view's arrays lie in the block *keep (of *kept bytes), which
// is reused when large enough and stays the caller's: free_view leaves it.
int make_view(Environment *env, View *v, const ProbeData *d, const double *lb, const double *ub, const char *sense,
              WorkCounter *counter, int64_t implication_limit, int64_t clique_budget, void **keep = nullptr,
              size_t *kept = nullptr) {
  std::memset(v, 0, sizeof(*v));
  const size_t n = static_cast<size_t>(d->n), m = static_cast<size_t>(d->m), nm = n + m;
  const size_t mapn = std::max(2 * m, n) + m + 1;
  const size_t qcap = 2 * m + 2 + static_cast<size_t>(d->sos_count) + 1;
  size_t bytes = 0;
  if (!mem_add_size(&bytes, 12, sizeof(double), nm, sizeof(double), nm, sizeof(char), m + 1, sizeof(double), m + 1,
                    sizeof(double), m + 1, sizeof(int32_t), m + 1, sizeof(int32_t), m + 1, sizeof(int32_t),
                    2 * m + 1, sizeof(char), 2 * m + 1, sizeof(int32_t), mapn, sizeof(char), m + 1, sizeof(int32_t),
                    4 * nm) ||
      !mem_add_size(&bytes, 3, sizeof(int32_t), 4 * nm, sizeof(double), 4 * nm, sizeof(double), 4 * nm) ||
      !mem_add_size(&bytes, 5, sizeof(int32_t), qcap, sizeof(char), qcap, sizeof(int32_t), 2 * n + 1, sizeof(char),
                    2 * n + 1, sizeof(int32_t), n + 1) ||
      !mem_add_size(&bytes, 3, sizeof(int32_t), 2 * m + 1, sizeof(int32_t), 2 * m + 1, sizeof(double), 2 * m + 1))
    return VRNERR_NO_MEMORY;
  auto *block =
      static_cast<unsigned char *>(keep ? kept_block(env, keep, kept, bytes) : mem_alloc(env->allocator, bytes));
  if (!block) return VRNERR_NO_MEMORY;
  if (!keep) v->block = block;
  BlockCarver carve{block, 0};
  v->d = d;
  v->lb = static_cast<double *>(carve(sizeof(double), nm));
  v->ub = static_cast<double *>(carve(sizeof(double), nm));
  v->sense = static_cast<char *>(carve(1, m + 1));
  v->minact = static_cast<double *>(carve(sizeof(double), m + 1));
  v->maxact = static_cast<double *>(carve(sizeof(double), m + 1));
  v->mininf = static_cast<int32_t *>(carve(sizeof(int32_t), m + 1));
  v->maxinf = static_cast<int32_t *>(carve(sizeof(int32_t), m + 1));
  v->queue = static_cast<int32_t *>(carve(sizeof(int32_t), qcap));
  v->queued = static_cast<char *>(carve(1, qcap));
  v->qcap = static_cast<int32_t>(qcap);
  v->bqueue = static_cast<int32_t *>(carve(sizeof(int32_t), 2 * n + 1));
  v->bqueued = static_cast<char *>(carve(1, 2 * n + 1));
  v->gubfix = static_cast<int32_t *>(carve(sizeof(int32_t), n + 1));
  v->map = static_cast<int32_t *>(carve(sizeof(int32_t), mapn));
  v->equality = static_cast<char *>(carve(1, m + 1));
  auto *pos = static_cast<int32_t *>(carve(sizeof(int32_t), 4 * nm));
  auto *idx = static_cast<int32_t *>(carve(sizeof(int32_t), 4 * nm));
  auto *saved = static_cast<double *>(carve(sizeof(double), 4 * nm));
  auto *set = static_cast<double *>(carve(sizeof(double), 4 * nm));
  v->slack_row = static_cast<int32_t *>(carve(sizeof(int32_t), 2 * m + 1));
  v->slack_dir = static_cast<int32_t *>(carve(sizeof(int32_t), 2 * m + 1));
  v->slack_amount = static_cast<double *>(carve(sizeof(double), 2 * m + 1));
  v->slack_count = 0;
  std::memcpy(v->lb, lb, sizeof(double) * nm);
  std::memcpy(v->ub, ub, sizeof(double) * nm);
  std::memcpy(v->sense, sense, m);
  std::memset(v->queued, 0, qcap);
  std::memset(v->bqueued, 0, 2 * n + 1);
  std::memset(v->equality, 0, m + 1);
  for (size_t k = 0; k < mapn; ++k) v->map[k] = -1;
  for (size_t k = 0; k < 4 * nm; ++k) pos[k] = -1;
  for (int t = 0; t < 4; ++t) {
    ChangeLog &c = v->logs[t];
    c.values = t < 2 ? v->lb : v->ub;
    c.pos = pos + t * nm;
    c.idx = idx + t * nm;
    c.saved = saved + t * nm;
    c.set = set + t * nm;
    c.len = c.mark = 0;
  }
  use_direction(v, 0);
  v->counter = counter;
  prb_findings_init(&v->found, implication_limit, clique_budget);
  clk_charge(counter, 4 * nm + 2 * m);
  compute_activities(v);
  return 0;
}

// Copies the bounds, senses and activities of another view (same data).
void refresh_view(View *v, const View *from) {
  const ProbeData *d = v->d;
  const size_t nm = static_cast<size_t>(d->n + d->m), m = static_cast<size_t>(d->m);
  std::memcpy(v->lb, from->lb, sizeof(double) * nm);
  std::memcpy(v->ub, from->ub, sizeof(double) * nm);
  std::memcpy(v->sense, from->sense, m);
  std::memcpy(v->equality, from->equality, m);
  std::memcpy(v->minact, from->minact, sizeof(double) * m);
  std::memcpy(v->maxact, from->maxact, sizeof(double) * m);
  std::memcpy(v->mininf, from->mininf, sizeof(int32_t) * m);
  std::memcpy(v->maxinf, from->maxinf, sizeof(int32_t) * m);
  clk_charge(v->counter, 4 * static_cast<uint64_t>(d->n) + 6 * m);
}

}  // namespace

// ---------------------------------------------------------------------------
// Findings

void prb_findings_init(ProbeFindings *f, int64_t implication_limit, int64_t clique_member_budget) {
  std::memset(f, 0, sizeof(*f));
  f->implication_limit = implication_limit;
  f->clique_member_budget = clique_member_budget;
}

void prb_findings_free(Environment *env, ProbeFindings *f) {
  if (!f) return;
  mem_free(env->allocator, &f->implications);
  mem_free(env->allocator, &f->clique_literals);
  mem_free(env->allocator, &f->links);
  prb_findings_init(f, f->implication_limit, f->clique_member_budget);
}

int prb_findings_append(Environment *env, ProbeFindings *into, const ProbeFindings *from) {
  for (int64_t k = 0; k < from->implication_count; ++k) {
    const ProbeImplication &e = from->implications[k];
    if (int st = add_implication(env, into, e.source, e.side, e.target, e.sense, e.value)) return st;
  }
  for (int64_t k = 0; k < from->clique_count; ++k)
    if (int st = add_clique(env, into, from->clique_literals[2 * k], from->clique_literals[2 * k + 1])) return st;
  for (int64_t k = 0; k < from->link_count; ++k) {
    const ProbeLink &e = from->links[k];
    if (int st = add_link(env, into, e.column, e.parent, e.scale, e.offset)) return st;
  }
  return 0;
}


// ---------------------------------------------------------------------------
// The probing record of a MIP object: what the last root run found, and what
// node probing keeps between its calls.

struct NodeProbeCache;

struct ProbeRecord {
  ProbeFindings found;
  ProbeRunResult result;
  char *equality;            // per row
  bool cliques_in_table;     // the run's cliques went into the MIP object's table as found
  bool root;                 // a root run made or used the record (else it holds node probing's data only)
  NodeProbeCache *node;      // node probing's kept data, or null
};

namespace {

ProbeRecord *any_record_of(const MipObject *mip) {
  return mip ? static_cast<ProbeRecord *>(mip->probe_record) : nullptr;
}

// The record as the root readers see it: null until a root run used it.
ProbeRecord *record_of(const MipObject *mip) {
  ProbeRecord *r = any_record_of(mip);
  return r && r->root ? r : nullptr;
}

ProbeRecord *ensure_any_record(Environment *env, MipObject *mip) {
  if (!mip->probe_record) {
    auto *r = static_cast<ProbeRecord *>(mem_calloc(env->allocator, 1, sizeof(ProbeRecord)));
    if (!r) return nullptr;
    mip->probe_record = r;
  }
  return any_record_of(mip);
}

ProbeRecord *ensure_record(Environment *env, MipObject *mip) {
  ProbeRecord *r = ensure_any_record(env, mip);
  if (r) r->root = true;
  return r;
}

void free_node_cache(Environment *env, NodeProbeCache **c);

// --- the run's read-only data -------------------------------------------------------------

struct DataStore {
  ProbeData d;
  void *block;
  void *extra;   // skip marks, sets per column, the objective row
  size_t block_bytes, extra_bytes;   // sizes of the two blocks, which a kept store reuses
};

// A block of at least the given size in *p: the one held when it is large
// enough, else a new one (the old one freed).  Null when out of memory.
void *kept_block(Environment *env, void **p, size_t *held, size_t bytes) {
  if (*p && *held >= bytes) return *p;
  if (*p) mem_free(env->allocator, p);
  *held = 0;
  *p = mem_alloc(env->allocator, bytes);
  if (*p) *held = bytes;
  return *p;
}

void free_data(Environment *env, DataStore *s) {
  if (s->block) mem_free(env->allocator, &s->block);
  if (s->extra) mem_free(env->allocator, &s->extra);
}

// The structures propagation reads beyond the rows, from the MIP object's
// propagation view: its clique table, implication store and GUB links, the
// problem's special ordered sets and, when the search may use it, the
// objective against the cutoff and the best bound.
int attach_structures(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, DataStore *s,
                      double *threshold, WorkCounter *counter) {
  ProbeData &d = s->d;
  const ProblemData *pd = lp->data;
  const int n = d.n, m = d.m;
  PropagationView pv;
  mip_fill_propagation_view(&pv, lp, mip, search, nullptr, nullptr, pd->sense, nullptr);
  const CliqueTable *table = pv.cliques ? mip_clique_storage(pv.cliques) : nullptr;
  if (table && table->columns == n && table->literal_lists[0] && table->literal_lists[1] && table->count > 0)
    d.cliques = table;
  d.clique_member_budget = mip_clique_member_budget(env, mip);
  if (mip_implications_count(pv.implications) > 0 && pv.implications->column_count == n) d.impl = pv.implications;
  const auto *gub = static_cast<const GubLinks *>(pv.gub_links);
  if (gub && gub->link_count > 0 && gub->row_count == m && gub->column_count == n && pv.row_begin && pv.row_end &&
      pv.row_index && pv.row_value) {
    d.gub = gub;
    d.grbeg = pv.row_begin;
    d.grend = pv.row_end;
    d.grind = pv.row_index;
    d.grval = pv.row_value;
    for (int i = 0; i < m; ++i)
      if (gub->row_link[i] >= 0) threshold[i] = kGubRow;
  }
  d.pairs = pv.gcd_pairs;
  const SosSetStore *sos = pd->sos;
  const int S = sos ? sos->count : 0;
  const int64_t members = S > 0 ? sos->begins[S] : 0;
  // The objective row: only for a linear objective of moderate length whose
  // feasible values lie on a known lattice.
  const MipParams *P = env->mip_params;
  const double sense = pd->objsen < 0 ? -1.0 : 1.0;
  int32_t nz = 0;
  for (int j = 0; j < n; ++j) nz += pd->obj[j] != 0.0;
  double step = 0, step_offset = 0;
  if (mip->incumbent) mip_incumbent_get_objective_step(mip->incumbent, &step, &step_offset);
  bool obj = P->incumbent_reductions != 0 && P->pool_limit_only == 0 && !lp_has_qp_data(lp) && !lp_is_qcp(lp) &&
             nz > 0 && nz <= std::max(1000.0, 0.1 * n) && step != 0.0;
  double cutoff = 1e75, best = -1e75;
  if (obj) {
    cutoff = mip_get_cutoff(env, mip->incumbent);
    if (cutoff >= 1e20) cutoff = 1e75;
    best = mip->best_bound ? mip_best_bound(mip->best_bound) : -1e75;
    if (best <= -1e20) best = -1e75;
    obj = cutoff < 1e75 || best > -1e75;
  }
  size_t bytes = 0;
  const size_t N = static_cast<size_t>(n);
  if (!mem_add_size(&bytes, 6, sizeof(char), 2 * N + 1, sizeof(int64_t), N + 2, sizeof(int32_t),
                    static_cast<size_t>(members) + 1, sizeof(double), N + 1, sizeof(int32_t), N + 1, sizeof(double),
                    N + 1))
    return VRNERR_NO_MEMORY;
  auto *block = static_cast<unsigned char *>(kept_block(env, &s->extra, &s->extra_bytes, bytes));
  if (!block) return VRNERR_NO_MEMORY;
  BlockCarver carve{block, 0};
  auto *skip = static_cast<char *>(carve(1, 2 * N + 1));
  auto *csos_begin = static_cast<int64_t *>(carve(sizeof(int64_t), N + 2));
  auto *csos = static_cast<int32_t *>(carve(sizeof(int32_t), static_cast<size_t>(members) + 1));
  auto *cobj = static_cast<double *>(carve(sizeof(double), N + 1));
  auto *oind = static_cast<int32_t *>(carve(sizeof(int32_t), N + 1));
  auto *oval = static_cast<double *>(carve(sizeof(double), N + 1));
  // A bound event is worth queueing only for a literal some clique holds.
  for (int j = 0; j < n; ++j) {
    const bool b = d.ctype[j] == 'B' && d.cliques;
    skip[j] = b && mip_clique_literal_count(d.cliques, j, CLIQUE_NEGATIVE) > 0 ? 0 : 1;
    skip[n + j] = b && mip_clique_literal_count(d.cliques, j, CLIQUE_POSITIVE) > 0 ? 0 : 1;
  }
  d.skip = skip;
  uint64_t work = 2 * N;
  if (S > 0) {
    std::fill(csos_begin, csos_begin + n + 2, 0);
    for (int64_t e = 0; e < members; ++e) ++csos_begin[sos->members[e] + 2];
    for (int j = 0; j < n; ++j) csos_begin[j + 2] += csos_begin[j + 1];
    for (int k = 0; k < S; ++k)
      for (int64_t e = sos->begins[k]; e < sos->begins[k + 1]; ++e) csos[csos_begin[sos->members[e] + 1]++] = k;
    d.sos_count = S;
    d.sos_begin = sos->begins;
    d.sos_members = sos->members;
    d.sos_types = sos->types;
    d.csos_begin = csos_begin;
    d.csos = csos;
    work += 4 * static_cast<uint64_t>(members) + N;
  }
  if (obj) {
    // Binaries first by decreasing |c|, then the others.
    int32_t k = 0;
    for (int j = 0; j < n; ++j) {
      cobj[j] = sense * pd->obj[j];
      if (cobj[j] != 0.0) oind[k++] = j;
    }
    std::sort(oind, oind + k, [&](int32_t x, int32_t y) {
      const int gx = d.ctype[x] == 'B' ? 0 : 1, gy = d.ctype[y] == 'B' ? 0 : 1;
      if (gx != gy) return gx < gy;
      const double ax = std::fabs(cobj[x]), ay = std::fabs(cobj[y]);
      if (ax != ay) return ax > ay;
      return x < y;
    });
    double t = 0;
    int32_t nb = 0;
    const double *lb = mip->lower_bounds, *ub = mip->upper_bounds;
    for (int32_t e = 0; e < k; ++e) {
      const int j = oind[e];
      oval[e] = cobj[j];
      if (d.ctype[j] == 'B' && nb == e) ++nb;
      t = std::max(t, ub[j] >= kInf || lb[j] <= -kInf ? 1e75 : std::fabs(cobj[j]) * (ub[j] - lb[j]));
    }
    d.obj_active = true;
    d.cobj = cobj;
    d.obj_count = k;
    d.obj_binaries = nb;
    d.obj_index = oind;
    d.obj_value = oval;
    d.obj_offset = sense * pd->objoffset;
    d.obj_threshold = t >= 1e20 ? 1e75 : t + 1e-6;
    d.cutoff = cutoff;
    d.best_bound = best;
    work += 3 * N + 3 * static_cast<uint64_t>(k) * static_cast<uint64_t>(1 + std::log2(static_cast<double>(k + 1)));
  }
  clk_charge(counter, work);
  return 0;
}

int entry_group(char t) { return t == 'B' ? 0 : (t == 'C' || t == 'S' || t == 'N') ? 2 : 1; }

// The rows, columns and per-row facts of the data (everything but what
// attach_structures adds), in the store's block, which is reused when large
// enough.
int fill_rows(Environment *env, vrnlp *lp, MipObject *mip, DataStore *s, WorkCounter *counter) {
  s->d = ProbeData{};
  const ProblemData *pd = lp->data;
  const int n = pd->ncols, m = pd->nrows;
  int64_t nz = 0;
  for (int j = 0; j < n; ++j) nz += pd->matcnt[j];
  const size_t N = static_cast<size_t>(n), M = static_cast<size_t>(m), Z = static_cast<size_t>(nz);
  size_t bytes = 0;
  if (!mem_add_size(&bytes, 12, sizeof(int64_t), N + 1, sizeof(int32_t), Z + 1, sizeof(double), Z + 1,
                    sizeof(int64_t), M + 1, sizeof(int32_t), Z + 1, sizeof(double), Z + 1, sizeof(int32_t), M + 1,
                    sizeof(double), M + 1, sizeof(char), N + 1, sizeof(char), M + 1, sizeof(double), N + 1,
                    sizeof(double), N + 1))
    return VRNERR_NO_MEMORY;
  auto *block = static_cast<unsigned char *>(kept_block(env, &s->block, &s->block_bytes, bytes));
  if (!block) return VRNERR_NO_MEMORY;
  BlockCarver carve{block, 0};
  ProbeData &d = s->d;
  d.n = n;
  d.m = m;
  d.nnz = nz;
  auto *cbeg = static_cast<int64_t *>(carve(sizeof(int64_t), N + 1));
  auto *cind = static_cast<int32_t *>(carve(sizeof(int32_t), Z + 1));
  auto *cval = static_cast<double *>(carve(sizeof(double), Z + 1));
  auto *rbeg = static_cast<int64_t *>(carve(sizeof(int64_t), M + 1));
  auto *rind = static_cast<int32_t *>(carve(sizeof(int32_t), Z + 1));
  auto *rval = static_cast<double *>(carve(sizeof(double), Z + 1));
  auto *rbin = static_cast<int32_t *>(carve(sizeof(int32_t), M + 1));
  auto *thr = static_cast<double *>(carve(sizeof(double), M + 1));
  auto *ctype = static_cast<char *>(carve(1, N + 1));
  auto *slack = static_cast<char *>(carve(1, M + 1));
  auto *step = static_cast<double *>(carve(sizeof(double), N + 1));
  auto *offset = static_cast<double *>(carve(sizeof(double), N + 1));
  const char *types = static_cast<const char *>(mip->column_types.current);
  if (!types) types = pd->ctype;
  for (int j = 0; j < n; ++j) ctype[j] = types ? types[j] : 'C';
  int64_t k = 0;
  for (int j = 0; j < n; ++j) {
    cbeg[j] = k;
    for (int64_t e = pd->matbeg[j]; e < pd->matbeg[j] + pd->matcnt[j]; ++e) {
      cind[k] = pd->matind[e];
      cval[k++] = pd->matval[e];
    }
  }
  cbeg[n] = k;
  // Rows by counting, then each row ordered: binaries, integers, others, each by
  // decreasing absolute coefficient.
  for (int i = 0; i <= m; ++i) rbeg[i] = 0;
  for (int64_t e = 0; e < nz; ++e) ++rbeg[cind[e] + 1];
  for (int i = 0; i < m; ++i) rbeg[i + 1] += rbeg[i];
  auto *fill = rbin;   // used as the fill position per row first
  for (int i = 0; i < m; ++i) fill[i] = 0;
  for (int j = 0; j < n; ++j)
    for (int64_t e = cbeg[j]; e < cbeg[j + 1]; ++e) {
      const int i = cind[e];
      const int64_t q = rbeg[i] + fill[i]++;
      rind[q] = j;
      rval[q] = cval[e];
    }
  uint64_t work = 6 * static_cast<uint64_t>(nz) + 4 * static_cast<uint64_t>(n + m);
  const double *lb = mip->lower_bounds, *ub = mip->upper_bounds;
  for (int i = 0; i < m; ++i) {
    const int64_t b = rbeg[i], c = rbeg[i + 1] - b;
    // Insertion sort for short rows, heap-free shell sort otherwise (no allocation).
    auto less = [&](int64_t x, int64_t y) {
      const int gx = entry_group(ctype[rind[x]]), gy = entry_group(ctype[rind[y]]);
      if (gx != gy) return gx < gy;
      const double ax = std::fabs(rval[x]), ay = std::fabs(rval[y]);
      if (ax != ay) return ax > ay;
      return rind[x] < rind[y];
    };
    for (int64_t gap = c / 2; gap > 0; gap /= 2)
      for (int64_t p = b + gap; p < b + c; ++p)
        for (int64_t q = p; q >= b + gap && less(q, q - gap); q -= gap) {
          std::swap(rind[q], rind[q - gap]);
          std::swap(rval[q], rval[q - gap]);
        }
    work += 3 * static_cast<uint64_t>(c) * static_cast<uint64_t>(1 + std::log2(static_cast<double>(c + 1)));
    int32_t nb = 0;
    while (nb < c && ctype[rind[b + nb]] == 'B') ++nb;
    rbin[i] = nb;
    // Threshold: a slack at or above the largest coefficient range implies nothing.
    double t = 0;
    bool integral = pd->sense[i] == 'L' || pd->sense[i] == 'G';
    for (int64_t e = b; e < b + c; ++e) {
      const int j = rind[e];
      const double r = ub[j] >= kInf || lb[j] <= -kInf ? 1e75 : std::fabs(rval[e]) * (ub[j] - lb[j]);
      t = std::max(t, r);
      if (entry_group(ctype[j]) == 2 || rval[e] != std::floor(rval[e])) integral = false;
    }
    thr[i] = t >= 1e20 ? 1e75 : t + 1e-6;
    slack[i] = 0;
    const char *ext = static_cast<const char *>(mip->extended_types.current);
    if (ext && ext[n + i] == 'B') {
      slack[i] = 1;
    } else if (integral && pd->rhs[i] == std::floor(pd->rhs[i]) && !(pd->rngval && pd->rngval[i] != 0)) {
      // A slack of an integer row whose loose end is one unit away takes 0 and 1 only.
      double mn;
      int32_t inf;
      row_min_activity(c, rind + b, rval + b, lb, ub, pd->sense[i] == 'G', &mn, &inf, counter);
      const double far = pd->sense[i] == 'L' ? pd->rhs[i] - mn : -mn - pd->rhs[i];
      if (inf == 0 && std::fabs(far - 1.0) < 1e-9) slack[i] = 1;
    }
  }
  const VarGcdRecord *gcd = static_cast<const VarGcdRecord *>(mip->var_gcd.current);
  const VarGcdPair *pairs = gcd ? pre_vargcd_pairs(gcd) : nullptr;
  for (int j = 0; j < n; ++j) {
    step[j] = pairs ? pairs[j].step : 0.0;
    offset[j] = pairs ? pairs[j].offset : 0.0;
  }
  d.cbeg = cbeg;
  d.cind = cind;
  d.cval = cval;
  d.rbeg = rbeg;
  d.rind = rind;
  d.rval = rval;
  d.rbin = rbin;
  d.rhs = pd->rhs;
  d.threshold = thr;
  d.ctype = ctype;
  d.slack_binary = slack;
  d.step = pairs ? step : nullptr;
  d.offset = pairs ? offset : nullptr;
  clk_charge(counter, work);
  return 0;
}

int build_data(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, DataStore *s,
               WorkCounter *counter) {
  std::memset(s, 0, sizeof(*s));
  if (int st = fill_rows(env, lp, mip, s, counter)) return st;
  return attach_structures(env, lp, mip, search, s, const_cast<double *>(s->d.threshold), counter);
}

// --- what node probing keeps between calls -----------------------------------------------

}  // namespace

// Node probing's data kept on the MIP object between calls: the rows and
// columns of the run's data with the inputs they were made from, the view's
// block and the work lists of the two node routines.  The rows are made again
// whenever an input differs (a matrix entry, a column type, a row sense, side
// or range, an extended type, a global column bound, a lattice step); the
// structures of attach_structures (cliques, implications, GUB links, the sets,
// the objective against the cutoff) are attached afresh at every call.  A call
// charges what a fresh build charges, so only the allocations and the row
// ordering are saved.
struct NodeProbeCache {
  DataStore data;
  ProbeData rows;         // the data as fill_rows left it
  uint64_t rows_work;     // the units fill_rows charged
  bool valid;
  bool busy;              // data, view and bound lists in use by a call
  bool run_busy;          // the node routine's lists in use
  bool has_rng, has_ext, has_pairs;
  void *keys;             // the inputs below, one block
  size_t keys_bytes;
  double *glb, *gub;      // [n] global column bounds
  double *rhs, *rng;      // [m]
  char *sense, *ext;      // [m]: row senses, extended types of the slacks
  double *thr;            // [m] thresholds before the GUB rows are marked
  void *view_block;
  size_t view_bytes;
  void *lists;            // bound copies and the derived-change list
  size_t lists_bytes;
  void *run_lists;        // node bounds, candidates, changes of prb_node_probe_run
  size_t run_lists_bytes;
};

namespace {

void free_node_cache(Environment *env, NodeProbeCache **c) {
  if (!*c) return;
  NodeProbeCache *k = *c;
  free_data(env, &k->data);
  for (void **p : {&k->keys, &k->view_block, &k->lists, &k->run_lists})
    if (*p) mem_free(env->allocator, p);
  mem_free(env->allocator, c);
}

// The MIP object's node cache (made on first use), or null when out of memory.
NodeProbeCache *node_cache(Environment *env, MipObject *mip) {
  ProbeRecord *r = ensure_any_record(env, mip);
  if (!r) return nullptr;
  if (!r->node) r->node = static_cast<NodeProbeCache *>(mem_calloc(env->allocator, 1, sizeof(NodeProbeCache)));
  return r->node;
}

const char *column_types_of(const vrnlp *lp, const MipObject *mip) {
  const char *types = static_cast<const char *>(mip->column_types.current);
  return types ? types : lp->data->ctype;
}

const VarGcdPair *gcd_pairs_of(const MipObject *mip) {
  const VarGcdRecord *gcd = static_cast<const VarGcdRecord *>(mip->var_gcd.current);
  return gcd ? pre_vargcd_pairs(gcd) : nullptr;
}

// Whether the kept rows were made from what the problem and the MIP object
// hold now.
bool rows_match(const NodeProbeCache *c, const vrnlp *lp, const MipObject *mip) {
  const ProbeData &d = c->rows;
  const ProblemData *pd = lp->data;
  const int n = pd->ncols, m = pd->nrows;
  if (!c->valid || d.n != n || d.m != m) return false;
  const size_t N = static_cast<size_t>(n), M = static_cast<size_t>(m);
  bool contiguous = true;
  for (int j = 0; j < n; ++j) {
    if (pd->matcnt[j] != d.cbeg[j + 1] - d.cbeg[j]) return false;
    contiguous = contiguous && pd->matbeg[j] == pd->matbeg[0] + d.cbeg[j];
  }
  if (contiguous) {
    const size_t z = static_cast<size_t>(d.nnz);
    if (z > 0 && (std::memcmp(pd->matind + pd->matbeg[0], d.cind, z * sizeof(int32_t)) != 0 ||
                  std::memcmp(pd->matval + pd->matbeg[0], d.cval, z * sizeof(double)) != 0))
      return false;
  } else {
    for (int j = 0; j < n; ++j) {
      const size_t z = static_cast<size_t>(pd->matcnt[j]);
      if (z > 0 && (std::memcmp(pd->matind + pd->matbeg[j], d.cind + d.cbeg[j], z * sizeof(int32_t)) != 0 ||
                    std::memcmp(pd->matval + pd->matbeg[j], d.cval + d.cbeg[j], z * sizeof(double)) != 0))
        return false;
    }
  }
  const char *types = column_types_of(lp, mip);
  if (types) {
    if (std::memcmp(types, d.ctype, N) != 0) return false;
  } else {
    for (int j = 0; j < n; ++j)
      if (d.ctype[j] != 'C') return false;
  }
  if (M > 0 && (std::memcmp(pd->sense, c->sense, M) != 0 || std::memcmp(pd->rhs, c->rhs, M * sizeof(double)) != 0))
    return false;
  if ((pd->rngval != nullptr) != c->has_rng ||
      (c->has_rng && M > 0 && std::memcmp(pd->rngval, c->rng, M * sizeof(double)) != 0))
    return false;
  const char *ext = static_cast<const char *>(mip->extended_types.current);
  if ((ext != nullptr) != c->has_ext || (c->has_ext && M > 0 && std::memcmp(ext + n, c->ext, M) != 0)) return false;
  if (N > 0 && (std::memcmp(mip->lower_bounds, c->glb, N * sizeof(double)) != 0 ||
                std::memcmp(mip->upper_bounds, c->gub, N * sizeof(double)) != 0))
    return false;
  const VarGcdPair *pairs = gcd_pairs_of(mip);
  if ((pairs != nullptr) != c->has_pairs) return false;
  if (pairs)
    for (int j = 0; j < n; ++j)
      if (std::memcmp(&pairs[j].step, &d.step[j], sizeof(double)) != 0 ||
          std::memcmp(&pairs[j].offset, &d.offset[j], sizeof(double)) != 0)
        return false;
  return true;
}

// Keeps the inputs of freshly made rows; false (the rows then not kept) when
// out of memory.
bool keep_inputs(Environment *env, NodeProbeCache *c, const vrnlp *lp, const MipObject *mip) {
  const ProblemData *pd = lp->data;
  const size_t N = static_cast<size_t>(pd->ncols), M = static_cast<size_t>(pd->nrows);
  size_t bytes = 0;
  if (!mem_add_size(&bytes, 7, sizeof(double), N + 1, sizeof(double), N + 1, sizeof(double), M + 1, sizeof(double),
                    M + 1, sizeof(char), M + 1, sizeof(char), M + 1, sizeof(double), M + 1))
    return false;
  auto *block = static_cast<unsigned char *>(kept_block(env, &c->keys, &c->keys_bytes, bytes));
  if (!block) return false;
  BlockCarver carve{block, 0};
  c->glb = static_cast<double *>(carve(sizeof(double), N + 1));
  c->gub = static_cast<double *>(carve(sizeof(double), N + 1));
  c->rhs = static_cast<double *>(carve(sizeof(double), M + 1));
  c->rng = static_cast<double *>(carve(sizeof(double), M + 1));
  c->sense = static_cast<char *>(carve(1, M + 1));
  c->ext = static_cast<char *>(carve(1, M + 1));
  c->thr = static_cast<double *>(carve(sizeof(double), M + 1));
  std::memcpy(c->glb, mip->lower_bounds, N * sizeof(double));
  std::memcpy(c->gub, mip->upper_bounds, N * sizeof(double));
  if (M > 0) {
    std::memcpy(c->rhs, pd->rhs, M * sizeof(double));
    std::memcpy(c->sense, pd->sense, M);
    std::memcpy(c->thr, c->data.d.threshold, M * sizeof(double));
  }
  c->has_rng = pd->rngval != nullptr;
  if (c->has_rng && M > 0) std::memcpy(c->rng, pd->rngval, M * sizeof(double));
  const char *ext = static_cast<const char *>(mip->extended_types.current);
  c->has_ext = ext != nullptr;
  if (ext && M > 0) std::memcpy(c->ext, ext + N, M);
  c->has_pairs = gcd_pairs_of(mip) != nullptr;
  return true;
}

// The run's data in the cache: the kept rows when they match, else made
// again; the structures attached afresh.  Charges what build_data charges.
int cached_data(Environment *env, vrnlp *lp, MipObject *mip, NodeProbeCache *c, WorkCounter *counter) {
  DataStore *s = &c->data;
  const size_t M = static_cast<size_t>(lp->data->nrows);
  if (rows_match(c, lp, mip)) {
    s->d = c->rows;
    s->d.rhs = lp->data->rhs;
    if (M > 0) std::memcpy(const_cast<double *>(s->d.threshold), c->thr, M * sizeof(double));
    clk_charge(counter, c->rows_work);
  } else {
    c->valid = false;
    const uint64_t before = counter->count;
    if (int st = fill_rows(env, lp, mip, s, counter)) return st;
    c->rows_work = (counter->count - before) >> (counter->shift & 63);
    if (keep_inputs(env, c, lp, mip)) {
      c->rows = s->d;
      c->valid = true;
    }
  }
  return attach_structures(env, lp, mip, nullptr, s, const_cast<double *>(s->d.threshold), counter);
}

// --- the candidate loop ------------------------------------------------------------------

struct Shared;

struct Worker {
  Shared *sh;
  int index;
  View own;            // private view (several workers only)
  View *view;          // the view it probes on
  WorkCounter counter; // the run's counter of this worker
  int32_t *col;        // derived-change list, 2n + 2
  char *sense;
  double *val;
  int64_t next;        // next candidate position
  int64_t probed;      // this pass
  uint64_t pass_used;  // work of the probes of this pass
  double start_used;   // shared work used at the start of the pass
  int64_t probed_before;
  double numerator;    // productivity numerator of the shared counts at the start of the pass
  bool inactive;
  int status;
  bool stop;
  uint64_t seen_version;
  pthread_t thread;
  bool started;
};

struct Shared {
  Environment *env;
  vrnlp *lp;
  MipObject *mip;
  const ProbeData *d;
  View *view;                 // the shared view
  const int32_t *cand;
  int64_t count;
  double limit;               // work limit (units)
  const double *x;
  int mode;
  ProbeOptions opt;
  Stopwatch *stopwatch;
  Stopwatch *progress;        // own progress stopwatch or null
  int k;                      // workers
  TurnRing ring;
  // Shared counts, written only inside a turn.
  int64_t probed;
  double used;                // work used (units); 1e75 stops every worker
  int active;
  int status;
  uint64_t version;           // raised by every merge that changed the shared view
  uint64_t start_units;       // run counter value at the start (for the time checks)
  ThrMutexCond gate;          // start gate of the worker threads
  bool gate_made;
  int go;                     // 0 wait, 1 run, -1 stop
};

// The numerator of the productivity factor from the counts of a view.
double productivity_numerator(const View *v) {
  return 20.0 * static_cast<double>(v->fixed) + 5.0 * static_cast<double>(v->tightened) +
         10.0 * static_cast<double>(v->found.link_count) + 1.0;
}

// The factor on the work limit: 1e75 before the first probe, then what the
// probes found per probe, at most 100.
double productivity(double numerator, int64_t probed) {
  if (probed == 0) return 1e75;
  return std::min(100.0, numerator / static_cast<double>(std::max<int64_t>(1, probed)) + 0.01);
}

int outcome_status(const Shared *sh) {
  return mip_incumbent_exists(sh->mip->incumbent, nullptr) ? MIPST_OPTIMAL : MIPST_INFEASIBLE;
}

// Probes candidates from w->next with stride k until the end of the list, the
// work limit times the productivity factor, or a stop.  With one worker the
// factor follows the view's live counts; with several (numerator >= 0) its
// numerator is the snapshot of the shared counts taken for the pass, and only
// the probed count advances with this call's probes.
int probe_loop(Worker *w, double start_used, int64_t probed_before, double numerator) {
  Shared *sh = w->sh;
  View *v = w->view;
  Environment *env = sh->env;
  const int n = sh->d->n;
  const int stride = sh->k;
  const bool live = numerator < 0;
  uint64_t &used_here = w->pass_used;
  // With several workers the factor at the start of a pass is the one the
  // shared finish decision used (same counts), so a worker the decision lets
  // go on probes at least one candidate and the passes end.
  double M = productivity(live ? productivity_numerator(v) : numerator, probed_before);
  const MipParams *P = env->mip_params;
  uint64_t last_time_check = w->counter.count;
  ChangeList list{w->col, w->sense, w->val, 0};
  while (w->next < sh->count) {
    const double F = start_used + static_cast<double>(used_here);
    if (!(F < sh->limit * M)) break;
    const int64_t K = w->next;
    const int c = sh->cand[K];
    clk_charge(&w->counter, 4);
    if (c < n && (v->lb[c] > 0.5 || v->ub[c] < 0.5)) {
      w->next += stride;
      continue;
    }
    if (w->index == 0 && sh->stopwatch) {
      // Time limits of the caller's stopwatch, with this run's work added to its ticks.
      const double extra = clk_ticks_from_units(w->counter.count);
      if (P->probetime < 1e75 && w->counter.count - last_time_check > 10000000) {
        last_time_check = w->counter.count;
        if (clk_stopwatch_seconds(env, sh->stopwatch) >= P->probetime) {
          w->stop = true;
          break;
        }
      }
      if (P->probedettime < 1e75 && clk_stopwatch_ticks(env, sh->stopwatch) + extra >= P->probedettime) {
        w->stop = true;
        break;
      }
    }
    if (w->index == 0) {
      const int t = env_check_termination(env);
      if (t) {
        w->status = env_map_stop_status_to_mip(t);
        w->stop = true;
        break;
      }
      if (sh->progress && clk_ticks_interval_passed(env, sh->progress, -1)) {
        msg_printf(env, env->channel_ptr[2], "Elapsed time = %.2f sec. (%.2f ticks) for %.0f%% of probing",
                   clk_stopwatch_seconds(env, sh->progress),
                   clk_stopwatch_ticks(env, sh->progress) + clk_ticks_from_units(w->counter.count),
                   100.0 * static_cast<double>(K) / static_cast<double>(sh->count));
        if (v->fixed) msg_printf(env, env->channel_ptr[2], " (%lld vars fixed)", static_cast<long long>(v->fixed));
        msg_printf(env, env->channel_ptr[2], "\n");
      }
    }
    int st = 0;
    if (c < n) {
      int side = -1;
      st = probe_binary(env, v, c, sh->opt, &list, &side, &used_here);
      if (!st && side == 2) {
        w->status = outcome_status(sh);
        w->stop = true;
        ++w->probed;
        break;
      }
    } else {
      st = probe_row(env, v, c - n, sh->opt, &used_here);
    }
    if (st) {
      w->status = st;
      w->stop = true;
      break;
    }
    ++w->probed;
    M = productivity(live ? productivity_numerator(v) : numerator, probed_before + w->probed);
    w->next += stride;
  }
  return w->status;
}

// Merges a worker's private view into the shared one (inside its turn).
void merge_worker(Worker *w) {
  Shared *sh = w->sh;
  View *s = sh->view, *p = &w->own;
  const ProbeData *d = sh->d;
  const int n = d->n, m = d->m;
  use_direction(s, 0);
  log_clear(s->lo);
  log_clear(s->up);
  clear_queue(s);
  bool inf = false;
  bool changed = false;
  for (int j = 0; j < n && !inf; ++j) {
    if (p->lb[j] > s->lb[j] + 1e-6) {
      tighten_and_imply(s, j, 'L', p->lb[j], false, &inf, &s->fixed, &s->tightened);
      changed = true;
    }
    if (!inf && p->ub[j] < s->ub[j] - 1e-6) {
      tighten_and_imply(s, j, 'U', p->ub[j], false, &inf, &s->fixed, &s->tightened);
      changed = true;
    }
  }
  if (!inf && changed) apply_implications(s, &inf, &s->fixed, &s->tightened);
  if (inf) clear_queue(s);
  clk_charge(s->counter, 4 * static_cast<uint64_t>(n));
  if (!inf && changed) propagate(s, &inf, &s->fixed, &s->tightened);
  forget_changes(s);
  if (inf && !sh->status) sh->status = outcome_status(sh);
  for (int i = 0; i < m; ++i)
    if (p->equality[i] && !s->equality[i]) {
      s->equality[i] = 1;
      s->ub[n + i] = 0.0;
      if (sh->opt.senses_allowed) s->sense[i] = 'E';
      ++s->senses;
      changed = true;
    }
  clk_charge(s->counter, 2 * static_cast<uint64_t>(m));
  if (p->recv && s->recv && mip_clique_count(p->recv) > 0) {
    // The worker's cliques join the shared receiving table while the tables
    // stay within the budget; the worker's table starts afresh.
    const CliqueTable *read = d->cliques;
    const int64_t limit = d->clique_member_budget - (read && read != s->recv ? mip_clique_total_members(read) : 0);
    int st = 0;
    for (int q = 0; q < mip_clique_count(p->recv) && !st && mip_clique_total_members(s->recv) < limit; ++q)
      if (mip_clique_size(p->recv, q) > 0)
        st = mip_clique_table_add(sh->env, s->recv, mip_clique_size(p->recv, q), mip_clique_members(p->recv, q),
                                  mip_clique_kind(p->recv, q), nullptr, s->counter);
    if (!st) st = mip_clique_table_create(sh->env, &p->recv, n, 1, s->counter);
    if (st && !sh->status) sh->status = st;
  }
  if (p->found.implication_count || p->found.clique_count || p->found.link_count) {
    const int st = prb_findings_append(sh->env, &s->found, &p->found);
    if (st && !sh->status) sh->status = st;
    clk_charge(s->counter, 3 * static_cast<uint64_t>(p->found.implication_count + p->found.clique_count +
                                                     p->found.link_count));
    prb_findings_free(sh->env, &p->found);
  }
  if (changed) ++sh->version;
}

void run_single(Worker *w) {
  probe_loop(w, 0.0, 0, -1.0);
  w->sh->probed += w->probed;
  w->sh->status = w->status;
}

void *run_parallel(void *arg) {
  auto *w = static_cast<Worker *>(arg);
  Shared *sh = w->sh;
  const int i = w->index;
  for (;;) {
    w->probed = 0;
    w->pass_used = 0;
    if (w->next < sh->count && !w->stop) probe_loop(w, w->start_used, w->probed_before, w->numerator);
    // Every worker ends its pass before the first merge writes the MIP
    // object's clique table, which the probes read.
    thr_turn_wait(&sh->ring, i, nullptr);
    thr_turn_pass(&sh->ring, i, nullptr);
    // Round 1: the merges, one worker at a time in ring order.
    thr_turn_wait(&sh->ring, i, nullptr);
    WorkCounter *keep = sh->view->counter;
    sh->view->counter = &w->counter;   // the shared view charges the worker that merges
    if (!sh->status) merge_worker(w);
    sh->view->counter = keep;
    sh->probed += w->probed;
    if (w->status && !sh->status) sh->status = w->status;
    if (w->stop) sh->used = 1e75;
    else sh->used = std::max(sh->used, w->start_used + static_cast<double>(w->pass_used));
    if (!w->inactive && (w->next >= sh->count || w->stop)) {
      w->inactive = true;
      --sh->active;
    }
    thr_turn_pass(&sh->ring, i, nullptr);
    // Round 2: every merge of the pass is done and nobody writes; every worker
    // reads the same shared state, decides alike and refreshes its copy.
    thr_turn_wait(&sh->ring, i, nullptr);
    const double M = productivity(productivity_numerator(sh->view), sh->probed);
    const bool finished = sh->active == 0 || sh->status != 0 || sh->used >= 1e75 || !(sh->used < sh->limit * M);
    if (!finished && sh->version != w->seen_version) {
      refresh_view(&w->own, sh->view);
      w->seen_version = sh->version;
    }
    w->start_used = sh->used;
    w->probed_before = sh->probed;
    w->numerator = productivity_numerator(sh->view);
    thr_turn_pass(&sh->ring, i, nullptr);
    if (finished) break;
  }
  return nullptr;
}

void *run_gated(void *arg) {
  auto *w = static_cast<Worker *>(arg);
  Shared *sh = w->sh;
  pthread_mutex_lock(&sh->gate.mutex);
  while (sh->go == 0) pthread_cond_wait(&sh->gate.cond, &sh->gate.mutex);
  const int go = sh->go;
  pthread_mutex_unlock(&sh->gate.mutex);
  if (go > 0) run_parallel(w);
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records of the MIP object

const ProbeFindings *prb_root_findings(const MipObject *mip) {
  const ProbeRecord *r = record_of(mip);
  return r ? &r->found : nullptr;
}

const ProbeRunResult *prb_root_result(const MipObject *mip) {
  const ProbeRecord *r = record_of(mip);
  return r ? &r->result : nullptr;
}

const char *prb_root_equality_rows(const MipObject *mip) {
  const ProbeRecord *r = record_of(mip);
  return r ? r->equality : nullptr;
}

void prb_forget_root_findings(Environment *env, const MipObject *mip) {
  ProbeRecord *r = any_record_of(mip);
  if (!r) return;
  free_node_cache(env, &r->node);
  prb_findings_free(env, &r->found);
  mem_free(env->allocator, &r->equality);
  auto *owner = const_cast<MipObject *>(mip);
  mem_free(env->allocator, &owner->probe_record);
}

void prb_allow_sense_changes(MipObject *mip, int allow) { mip->probe_allow_senses = allow; }

// ---------------------------------------------------------------------------
// The driver

namespace {

double work_limit(int level, int n) {
  const double dn = static_cast<double>(n);
  switch (level) {
    case 0: return (dn + 10000) * 10000;
    case 1:
    case 2: return (dn + 50000) * 100000;
    case 3:
    case 4: return (dn + 50000) * 1000000;
    default: return 1e75;
  }
}

struct RunArrays {
  int32_t *cand;
  double *score;
};

}  // namespace

int prb_probe(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, const double *x, int level,
              int mode, int close, Stopwatch *stopwatch, int *outcount) {
  if (outcount) *outcount = 0;
  const MipParams *P = env->mip_params;
  if (stopwatch && clk_is_stopwatch_valid(stopwatch)) {
    if (clk_stopwatch_seconds(env, stopwatch) >= P->probetime) return 0;
    if (clk_stopwatch_ticks(env, stopwatch) >= P->probedettime) return 0;
  } else if (P->probetime <= 0 || P->probedettime <= 0) {
    return 0;
  }
  return prb_probe_run(env, lp, mip, search, x, level, mode, close, stopwatch, outcount);
}

int prb_probe_run(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, const double *x, int level,
                  int mode, int close, Stopwatch *stopwatch, int *outcount) {
  if (outcount) *outcount = 0;
  if (!lp || !lp->data || !mip || !mip->lower_bounds || !mip->upper_bounds) return 0;
  const ProblemData *pd = lp->data;
  const int n = pd->ncols, m = pd->nrows;
  if (n == 0) return 0;
  // Probing works on unscaled data only.
  if (lp_is_scaled(lp) && pd->colscale_applied) return 0;
  const MipParams *P = env->mip_params;
  const bool resumed = stopwatch && clk_is_stopwatch_valid(stopwatch) && !clk_is_stopwatch_running(stopwatch);
  if (resumed) clk_resume_stopwatch(env, stopwatch);
  // The profiling callback sees the run begin (8) and end (9).
  env_call_profile_callback(env, 8);
  Stopwatch own;
  clk_init_stopwatch(&own);
  const bool display = mode == 0 && env->sub_mip_depth == 0 && P->mipdisplay >= 1;
  if (display) clk_start_stopwatch(env, &own);
  Stopwatch wall;
  clk_init_stopwatch(&wall);
  clk_start_stopwatch(env, &wall);

  WorkCounter run0{0, 0};   // this run's counter of the driver and worker 0
  DataStore data;
  int st = build_data(env, lp, mip, search, &data, &run0);
  const ProbeData *d = &data.d;
  RunArrays arr{nullptr, nullptr};
  int64_t count = 0;
  if (!st) {
    arr.cand = mem_alloc_n<int32_t>(env, n + m + 1);
    arr.score = mem_alloc_n<double>(env, n + m + 1);
    if (!arr.cand || !arr.score) st = VRNERR_NO_MEMORY;
  }
  const double *lb = mip->lower_bounds, *ub = mip->upper_bounds;
  if (!st) {
    // Candidates: free binaries, then rows whose slack is binary.
    uint64_t state = static_cast<uint64_t>(m) + static_cast<uint64_t>(n) + static_cast<uint64_t>(env->lp_params->randomseed);
    for (int j = 0; j < n; ++j) {
      if (d->ctype[j] != 'B' || lb[j] != 0.0 || ub[j] != 1.0) continue;
      if (mode == 1 && (!x || !(x[j] > 1e-5 && x[j] < 0.99999))) continue;
      double s = 0;
      for (int64_t e = d->cbeg[j]; e < d->cbeg[j + 1]; ++e) {
        const int i = d->cind[e];
        const double len = static_cast<double>(d->rbeg[i + 1] - d->rbeg[i]);
        if (len > 0) s += (1.0 / (len * len) + 0.5) * (pd->sense[i] == 'E' ? 2.0 : 1.0);
      }
      // Cliques of the two literals: columns tied into many cliques, and into
      // short equality cliques most, are probed first.
      if (d->cliques) {
        uint64_t read = 0;
        for (int side = 0; side < 2; ++side) {
          const CliquePolarity pol = side == 1 ? CLIQUE_POSITIVE : CLIQUE_NEGATIVE;
          const int32_t held = mip_clique_literal_count(d->cliques, j, pol);
          const int32_t *list = mip_clique_literal_list(d->cliques, j, pol);
          for (int32_t e = 0; e < held; ++e) {
            const int32_t kind = mip_clique_kind(d->cliques, list[e]);
            if (kind == CLIQUE_KIND_ROW || kind == CLIQUE_KIND_EQUALITY || kind == CLIQUE_KIND_KNAPSACK) s += 10.0;
            if (kind == CLIQUE_KIND_EQUALITY)
              s += 100.0 / (std::sqrt(static_cast<double>(mip_clique_size(d->cliques, list[e]))) + 1e-10);
          }
          read += static_cast<uint64_t>(held);
        }
        clk_charge(&run0, 3 * read);
      }
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      const double r = static_cast<double>((state >> 32) & 0x7fffffff);
      arr.cand[count] = j;
      arr.score[count++] = s * (1 + r * 4.656612873077393e-13);
      clk_charge(&run0, 4 * static_cast<uint64_t>(d->cbeg[j + 1] - d->cbeg[j]) + 4);
    }
    if (mode == 0)
      for (int i = 0; i < m; ++i) {
        if (!d->slack_binary[i] || (pd->sense[i] != 'L' && pd->sense[i] != 'G') || ub[n + i] < 0.5) continue;
        arr.cand[count] = n + i;
        arr.score[count++] = -static_cast<double>(d->rbeg[i + 1] - d->rbeg[i]);
      }
    clk_charge(&run0, 2 * static_cast<uint64_t>(n) + static_cast<uint64_t>(m));
    util_sort_double_int_desc(count, arr.score, arr.cand, &run0);
  }
  ProbeRunResult result{};
  result.candidates = count;
  ProbeRecord *record = record_of(mip);
  if (record) {
    // A run forgets what the previous one found.
    prb_findings_free(env, &record->found);
    mem_free(env->allocator, &record->equality);
    record->result = ProbeRunResult{};
    record->cliques_in_table = false;
  }
  if (!st && count > 0) {
    record = ensure_record(env, mip);
    if (!record) st = VRNERR_NO_MEMORY;
  }
  View shared_view;
  std::memset(&shared_view, 0, sizeof(shared_view));
  Worker *workers = nullptr;
  int k = 1;
  bool ring_made = false;
  const int64_t impl_limit =
      static_cast<int64_t>(std::min(9.0e18, static_cast<double>(n) * std::max(0.0, P->implications_per_column)));
  const int64_t clique_budget = 2 * d->nnz + 1000000;
  if (!st && count > 0) {
    char *senses = mem_alloc_n<char>(env, m + 1);
    if (!senses) st = VRNERR_NO_MEMORY;
    if (!st) {
      std::memcpy(senses, pd->sense, static_cast<size_t>(m));
      st = make_view(env, &shared_view, d, lb, ub, senses, &run0, impl_limit, clique_budget);
    }
    mem_free(env->allocator, &senses);
  }
  if (!st && count > 0) {
    // Workers.
    k = mip_work_thread_count(env, PAR_KIND_MIP, nullptr);
    if (P->probing_threads > 0) k = std::min(k, P->probing_threads);
    else if (env->lp_params->memoryemphasis || mode == 1 || d->nnz < 10000) k = 1;
    else if (d->nnz < 100000) k = std::min(k, 4);
    k = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(k, count)));
    workers = static_cast<Worker *>(mem_calloc(env->allocator, static_cast<size_t>(k), sizeof(Worker)));
    if (!workers) st = VRNERR_NO_MEMORY;
  }
  Shared sh{};
  sh.env = env;
  sh.lp = lp;
  sh.mip = mip;
  sh.d = d;
  sh.view = &shared_view;
  sh.cand = arr.cand;
  sh.count = count;
  sh.limit = (P->probetime < 1e75 || P->probedettime < 1e75) ? 1e75 : work_limit(level, n);
  sh.x = x;
  sh.mode = mode;
  sh.opt = ProbeOptions{x, false, mode == 0 && mip->probe_allow_senses != 0, mode == 0};
  sh.stopwatch = stopwatch && clk_is_stopwatch_valid(stopwatch) ? stopwatch : nullptr;
  sh.progress = display ? &own : nullptr;
  sh.k = k;
  sh.active = k;
  for (int w = 0; w < k && !st && workers; ++w) {
    Worker &wk = workers[w];
    wk.sh = &sh;
    wk.index = w;
    wk.next = w;
    wk.counter = WorkCounter{w == 0 ? run0.count : 0, 0};
    wk.col = mem_alloc_n<int32_t>(env, 2 * n + 2);
    wk.sense = mem_alloc_n<char>(env, 2 * n + 2);
    wk.val = mem_alloc_n<double>(env, 2 * n + 2);
    if (!wk.col || !wk.sense || !wk.val) st = VRNERR_NO_MEMORY;
    if (!st && k > 1) st = make_view(env, &wk.own, d, shared_view.lb, shared_view.ub, shared_view.sense, &wk.counter,
                                     impl_limit, clique_budget);
    wk.view = k > 1 ? &wk.own : &shared_view;
    wk.numerator = productivity_numerator(&shared_view);
  }
  // The tables receiving new cliques: the MIP object's table itself, so that
  // later probes propagate through what earlier ones found. With several
  // workers each also has a table of its own, which its merge drains into the
  // MIP object's table; the workers read that table while they probe, and the
  // merges fill it only after every worker has ended its pass.
  CliqueTable *table = mip->cliques;
  const bool receiving = table && !table->base && table->columns == n && table->literal_lists[0] && d->clique_member_budget > 0;
  bool received_in_table = false;
  if (!st && count > 0 && receiving && workers) {
    shared_view.recv = table;
    received_in_table = true;
    if (k > 1) {
      for (int w = 0; w < k && !st; ++w) {
        st = mip_clique_table_create(env, &workers[w].own.recv, n, 1, &workers[w].counter);
        workers[w].own.own_recv = true;
      }
    }
  }
  if (!st && count > 0) {
    if (k == 1) {
      shared_view.counter = &workers[0].counter;
      run_single(&workers[0]);
    } else {
      st = thr_turn_ring_init(env, &sh.ring, k);
      ring_made = st == 0;
      for (int w = 0; w < k && !st; ++w) thr_turn_ring_set_counter(&sh.ring, w, &workers[w].counter);
      if (!st && thr_init_mutex_cond(&sh.gate) == 0) {
        sh.gate_made = true;
        int started = 1;
        for (int w = 1; w < k; ++w) {
          if (thr_create_thread(&workers[w].thread, run_gated, &workers[w]) != 0) break;
          workers[w].started = true;
          ++started;
        }
        // Every worker waits at the gate until all have started; when one could
        // not start, the others are sent home and nobody waits for a turn.
        pthread_mutex_lock(&sh.gate.mutex);
        sh.go = started == k ? 1 : -1;
        pthread_cond_broadcast(&sh.gate.cond);
        pthread_mutex_unlock(&sh.gate.mutex);
        if (started == k) run_parallel(&workers[0]);
        for (int w = 1; w < k; ++w)
          if (workers[w].started) thr_join_thread(workers[w].thread);
        if (started < k) st = VRNERR_THREAD_FAILED;
      } else if (!st) {
        st = VRNERR_THREAD_FAILED;
      }
    }
    if (!st) st = sh.status;
  }
  // The work of the run: the largest of the workers' counts.
  uint64_t units = run0.count;
  for (int w = 0; w < k && workers; ++w) units = std::max(units, workers[w].counter.count);
  if (!st || st == MIPST_OPTIMAL || st == MIPST_INFEASIBLE) {
    if (count > 0) {
      // Results into the MIP object.
      std::memcpy(mip->lower_bounds, shared_view.lb, sizeof(double) * static_cast<size_t>(n + m));
      std::memcpy(mip->upper_bounds, shared_view.ub, sizeof(double) * static_cast<size_t>(n + m));
      prb_findings_free(env, &record->found);
      record->found = shared_view.found;
      record->cliques_in_table = received_in_table;
      std::memset(&shared_view.found, 0, sizeof(shared_view.found));
      mem_free(env->allocator, &record->equality);
      record->equality = mem_alloc_n<char>(env, m + 1);
      if (record->equality) std::memcpy(record->equality, shared_view.equality, static_cast<size_t>(m));
      units += 4 * static_cast<uint64_t>(n + m);
      // Fixed columns leave the clique table.
      if (shared_view.fixed > 0 && mip->cliques && !mip->cliques->base) {
        clk_charge(env_counter(env), units);
        units = 0;
        const int rs = mip_clique_table_rebuild(env, mip->cliques, mip->lower_bounds, mip->upper_bounds);
        if (rs && !st) st = rs;
      }
    }
    result.probed = sh.probed;
    result.fixed = shared_view.fixed;
    result.tightened = shared_view.tightened;
    result.senses = shared_view.senses;
    result.threads = k;
  }
  result.work = units;
  result.seconds = clk_stopwatch_seconds(env, &wall);
  if (record) record->result = result;
  clk_charge(env_counter(env), units);
  if (outcount) *outcount = static_cast<int>(std::min<int64_t>(INT32_MAX, result.fixed + result.tightened));

  // A run without candidates ends silently.
  if (display && count > 0 && (!st || st == MIPST_OPTIMAL || st == MIPST_INFEASIBLE)) {
    if (result.fixed + result.tightened > 0)
      msg_printf(env, env->channel_ptr[2], "Probing fixed %lld vars, tightened %lld bounds.\n",
                 static_cast<long long>(result.fixed), static_cast<long long>(result.tightened));
    if (sh.opt.senses_allowed && result.senses > 0)
      msg_printf(env, env->channel_ptr[2], "Probing changed sense of %lld constraints.\n",
                 static_cast<long long>(result.senses));
    clk_print_elapsed(env, env->channel_ptr[2], "Probing time = ", &own, -1, nullptr);
  }
  if (close && (st == MIPST_OPTIMAL || st == MIPST_INFEASIBLE)) {
    if (mip->best_bound) mip_set_best_bound(mip->best_bound, 1e75);
    mip->root_objective = 1e75;
  }
  // Clean-up on every path.
  if (ring_made) thr_turn_ring_free(env, &sh.ring);
  if (sh.gate_made) thr_destroy_mutex_cond(&sh.gate);
  for (int w = 0; w < k && workers; ++w) {
    if (k > 1) free_view(env, &workers[w].own);
    mem_free(env->allocator, &workers[w].col);
    mem_free(env->allocator, &workers[w].sense);
    mem_free(env->allocator, &workers[w].val);
  }
  mem_free(env->allocator, &workers);
  free_view(env, &shared_view);
  mem_free(env->allocator, &arr.cand);
  mem_free(env->allocator, &arr.score);
  free_data(env, &data);
  if (display) clk_stop_stopwatch(env, &own);
  if (resumed) clk_stop_stopwatch(env, stopwatch);
  env_call_profile_callback(env, 9);
  return st;
}

// ---------------------------------------------------------------------------
// Node probing

void prb_node_probe_plan(Environment *env, MipObject *mip, int *level, uint64_t *budget) {
  *level = -1;
  *budget = 0;
  const int P = env->mip_params->preslvnd;
  if (!mip || P == -1 || P == 1) return;
  if (P == 3) {
    *level = 3;
    return;
  }
  const double h = env->mip_params->node_probing_effort;
  if (mip->probing_stats && h > 0) {
    double W = 0;
    for (int k = 0; k < MIP_NODE_LP_KINDS; ++k) W += static_cast<double>(mip->lp_work[k]);
    int64_t c[7];
    prb_stats_read_locked(env, mip->probing_stats, c);
    const double f = static_cast<double>(c[0]), dd = static_cast<double>(c[1]), g = static_cast<double>(c[2]),
                 c4 = static_cast<double>(c[3]), l = static_cast<double>(c[4]), e = static_cast<double>(c[5]),
                 w = static_cast<double>(c[6]);
    const double a = dd / (f + 1) + 100;
    const double p = (20 * g + 10 * c4 + 5 * l + 100 * e + a) / (a + dd);
    const double A = std::min(5.0, p);
    const double B = h * A * 0.05 * W;
    const double C = B >= 18446744073709551615.0 ? 18446744073709551615.0 : std::max(1.0, std::floor(B));
    if (P == 2 && dd > 999 && f > 99 && w > 10000000 && C < w / 5 &&
        ((W < w && A < 0.9) || (A < 0.1 && (g + c4 + l + e) / dd < 1e-4)))
      return;
    const double D = w < C ? C - w : 1;
    if ((f < 1 || D >= 2 * std::floor(w / std::max(f, 1.0))) && w < C && C - w > 9999999) {
      *level = 3;
      *budget = static_cast<uint64_t>(std::min(D, 1.8e19));
      return;
    }
    if (P == 0) return;
  } else if (P == 0) {
    return;
  }
  *level = 2;
}

namespace {

// The bound copies (n + m each) and the derived-change list (2n + 2) of a node
// probe, carved from one block.
struct NodeLists {
  double *lb, *ub;
  int32_t *col;
  char *sns;
  double *val;
};

bool node_lists_bytes(int n, int m, size_t *bytes) {
  const size_t nm = static_cast<size_t>(n) + static_cast<size_t>(m), c = 2 * static_cast<size_t>(n) + 2;
  *bytes = 0;
  return mem_add_size(bytes, 5, sizeof(double), nm, sizeof(double), nm, sizeof(int32_t), c, sizeof(char), c,
                      sizeof(double), c);
}

NodeLists carve_node_lists(void *block, int n, int m) {
  const size_t nm = static_cast<size_t>(n) + static_cast<size_t>(m), c = 2 * static_cast<size_t>(n) + 2;
  BlockCarver carve{static_cast<unsigned char *>(block), 0};
  NodeLists l;
  l.lb = static_cast<double *>(carve(sizeof(double), nm));
  l.ub = static_cast<double *>(carve(sizeof(double), nm));
  l.col = static_cast<int32_t *>(carve(sizeof(int32_t), c));
  l.sns = static_cast<char *>(carve(1, c));
  l.val = static_cast<double *>(carve(sizeof(double), c));
  return l;
}

}  // namespace

namespace {

// The node probe over caller bounds.  call_start: the environment counter's
// count at the start of the node probing call, from which the budget counts
// (the caller's own set-up included).  graph: the search record's watch graph
// over the row-clause pool, or null; it is brought up to date with the node
// bounds, told of every change made permanent and given the final bounds.
int node_probe(Environment *env, vrnlp *lp, MipObject *mip, const double *lower, const double *upper, int count,
               const int *candidates, uint64_t budget, uint64_t call_start, ConflictGraph *graph, int *infeasible,
               int *change_count, int *change_columns, char *change_senses, double *change_values, uint64_t *work,
               int *probed) {
  *infeasible = 0;
  *change_count = 0;
  if (probed) *probed = 0;
  const ProblemData *pd = lp->data;
  const int n = pd->ncols, m = pd->nrows;
  if (n == 0 || count <= 0) return 0;
  WorkCounter *counter = env_counter(env);
  WorkCounter run{0, 0};
  uint64_t charged = 0;   // of run.count, already on the environment's counter
  // The MIP object's kept data when it has global bounds and no other call
  // holds it; else a fresh build, freed at the end.
  NodeProbeCache *cache = mip->lower_bounds && mip->upper_bounds ? node_cache(env, mip) : nullptr;
  if (cache && cache->busy) cache = nullptr;
  if (cache) cache->busy = true;
  DataStore fresh;
  std::memset(&fresh, 0, sizeof(fresh));
  DataStore &data = cache ? cache->data : fresh;
  int st = cache ? cached_data(env, lp, mip, cache, &run) : build_data(env, lp, mip, nullptr, &fresh, &run);
  size_t bytes = 0;
  if (!st && !node_lists_bytes(n, m, &bytes)) st = VRNERR_NO_MEMORY;
  void *block = nullptr;
  if (!st) {
    block = cache ? kept_block(env, &cache->lists, &cache->lists_bytes, bytes) : mem_alloc(env->allocator, bytes);
    if (!block) st = VRNERR_NO_MEMORY;
  }
  NodeLists lists{};
  if (block) lists = carve_node_lists(block, n, m);
  double *lb = lists.lb, *ub = lists.ub;
  View v;
  std::memset(&v, 0, sizeof(v));
  if (!st) {
    std::memcpy(lb, lower, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(ub, upper, sizeof(double) * static_cast<size_t>(n));
    for (int i = 0; i < m; ++i) {
      lb[n + i] = mip->lower_bounds ? mip->lower_bounds[n + i] : 0.0;
      ub[n + i] = mip->upper_bounds ? mip->upper_bounds[n + i] : 1e75;
    }
    st = cache ? make_view(env, &v, &data.d, lb, ub, pd->sense, &run, 0, 0, &cache->view_block, &cache->view_bytes)
               : make_view(env, &v, &data.d, lb, ub, pd->sense, &run, 0, 0);
  }
  if (graph && graph->ncols != n) graph = nullptr;
  if (!st && graph) mip_conflict_graph_compare_bounds(env, graph, nullptr, lb, ub);
  if (!st) {
    ProbeOptions opt{nullptr, true, false, false};
    ChangeList list{lists.col, lists.sns, lists.val, 0};
    for (int t = 0; t < count && !*infeasible; ++t) {
      const int c = candidates[t];
      if (c < 0 || c >= n || data.d.ctype[c] != 'B' || v.lb[c] > 0.5 || v.ub[c] < 0.5) continue;
      // The work so far goes on the environment's counter before the budget
      // test and the stop poll, so that both see all of it and a
      // deterministic limit falling inside the loop ends it here rather than
      // after the last candidate.
      clk_charge(counter, run.count - charged);
      charged = run.count;
      if (budget && counter->count - call_start > budget) break;
      if (const int t_st = env_check_termination(env)) {
        st = env_map_stop_status_to_mip(t_st);
        break;
      }
      int side = -1;
      uint64_t used = 0;
      if (probed) ++*probed;
      probe_binary(env, &v, c, opt, &list, &side, &used);
      // Every derived change of a column that is not continuous is kept and
      // made permanent in the view, also one that earlier changes of the
      // list already implied.
      for (int32_t q = 0; q < list.len; ++q) {
        clk_charge(&run, 4);
        const int j = list.col[q];
        if (j >= n) continue;
        const char t0 = data.d.ctype[j];
        if (t0 == 'C' || t0 == 'S' || t0 == 'N') continue;
        if (*change_count < 2 * n) {
          change_columns[*change_count] = j;
          change_senses[*change_count] = list.sense[q];
          change_values[(*change_count)++] = list.val[q];
        }
        bool inf = false;
        use_direction(&v, 0);
        clear_queue(&v);
        v.note = graph;
        change_bound(&v, j, list.sense[q], list.val[q], &inf, nullptr, nullptr);
        if (!inf) propagate(&v, &inf, nullptr, nullptr);
        v.note = nullptr;
        forget_changes(&v);
        if (inf) *infeasible = 1;
      }
    }
    if (graph) mip_conflict_graph_store_bounds(graph, v.lb, v.ub, &run);
  }
  if (work) *work += run.count;
  clk_charge(counter, run.count - charged);
  free_view(env, &v);
  if (cache) {
    cache->busy = false;
  } else {
    mem_free(env->allocator, &block);
    free_data(env, &fresh);
  }
  return st;
}

}  // namespace

int prb_node_probe_bounds(Environment *env, vrnlp *lp, MipObject *mip, const double *lower, const double *upper,
                          int count, const int *candidates, uint64_t budget, int *infeasible, int *change_count,
                          int *change_columns, char *change_senses, double *change_values, uint64_t *work,
                          int *probed) {
  return node_probe(env, lp, mip, lower, upper, count, candidates, budget, env_counter(env)->count, nullptr,
                    infeasible, change_count, change_columns, change_senses, change_values, work, probed);
}

int prb_node_probe_run(Environment *env, vrnlp *lp, vrnlp *node_lp, MipObject *mip, MipSearchRecord *search,
                       int64_t node_key, int level, uint64_t budget, int *count) {
  *count = 0;
  const ProblemData *pd = lp->data;
  const int n = pd->ncols;
  const char *types = pd->ctype;
  if (n == 0 || !types || !search || !search->lp_x || !mip->lower_bounds || node_lp->data->ncols < n) return 0;
  // Probing reads the unscaled model.
  if (lp_is_scaled(lp) && pd->colscale_applied) return 0;
  WorkCounter *counter = env_counter(env);
  const uint64_t start = counter->count;
  // The node bounds, the candidates with their marks and the changes: lists
  // the MIP object keeps between calls when it can, else one block freed at
  // the end.
  const size_t N = static_cast<size_t>(n), C = 2 * N + 2;
  size_t bytes = 0;
  void *block = nullptr;
  NodeProbeCache *cache = node_cache(env, mip);
  if (cache && cache->run_busy) cache = nullptr;
  if (mem_add_size(&bytes, 7, sizeof(double), N, sizeof(double), N, sizeof(int32_t), N, sizeof(int32_t), C,
                   sizeof(char), C, sizeof(double), C, sizeof(char), N))
    block = cache ? kept_block(env, &cache->run_lists, &cache->run_lists_bytes, bytes)
                  : mem_alloc(env->allocator, bytes);
  if (block && cache) cache->run_busy = true;
  double *lower = nullptr, *upper = nullptr, *vals = nullptr;
  int32_t *cand = nullptr, *cols = nullptr;
  char *sns = nullptr, *marked = nullptr;
  if (block) {
    BlockCarver carve{static_cast<unsigned char *>(block), 0};
    lower = static_cast<double *>(carve(sizeof(double), N));
    upper = static_cast<double *>(carve(sizeof(double), N));
    cand = static_cast<int32_t *>(carve(sizeof(int32_t), N));
    cols = static_cast<int32_t *>(carve(sizeof(int32_t), C));
    sns = static_cast<char *>(carve(1, C));
    vals = static_cast<double *>(carve(sizeof(double), C));
    marked = static_cast<char *>(carve(1, N));
    std::memset(marked, 0, N);
  }
  int st = block ? 0 : VRNERR_NO_MEMORY;
  if (!st)
    st = mip_get_node_bounds(env, mip, node_lp, search, types, node_key, lower, upper, nullptr, 0, n - 1, nullptr);
  // The watch graph over the row-clause pool, fitted to the pool; used when
  // the pool holds clauses.
  if (!st) st = mip_refresh_search_conflict_graph(env, mip, search);
  ConflictGraph *graph = nullptr;
  if (!st) {
    const ConflictPool *rows = mip_row_clause_pool(mip);
    if (rows && rows->nclauses > 0) graph = search->clique_graph;
  }
  int candidates = 0, probed = 0;
  int changes = 0, infeasible = 0;
  int64_t binary = 0, other = 0, cutting = 0;
  uint64_t work = 0;
  if (!st) {
    // The binaries of the search record's list of integer infeasibilities of
    // the node LP solution (basis positions when the solution has a basis
    // head, else columns), in the list's order; then (level 3) every other
    // binary the node leaves free, in column order.
    const SolutionInfo *si = node_lp->solinfo;
    const bool head =
        si && si->available && si->head && si->xbasic && (si->method == 1 || si->method == 2);
    const int listed = std::max(0, search->fractional_count);
    for (int k = 0; k < listed; ++k) {
      const int p = search->fractional_index[k];
      const int j = head ? si->head[p] : p;
      if (j < 0 || j >= n || types[j] != 'B' || marked[j]) continue;
      marked[j] = 1;
      cand[candidates++] = j;
    }
    uint64_t units = 3 * static_cast<uint64_t>(listed);
    if (level >= 3) {
      for (int j = 0; j < n; ++j)
        if (types[j] == 'B' && !marked[j] && upper[j] - lower[j] > 0.5) cand[candidates++] = j;
      units += 2 * static_cast<uint64_t>(n);
    }
    for (int k = 0; k < candidates; ++k) marked[cand[k]] = 0;
    clk_charge(counter, units);
    if (candidates > 0)
      st = node_probe(env, lp, mip, lower, upper, candidates, cand, budget, start, graph, &infeasible, &changes, cols,
                      sns, vals, &work, &probed);
  }
  for (int k = 0; k < changes && !st; ++k) {
    const int j = cols[k];
    const double v = vals[k];
    if ((st = mip_bdchg_add(env, search->changes, j, sns[k], types[j], v))) break;
    st = sns[k] == 'L' ? mip_set_lower_bound(env, node_lp, j, v) : mip_set_upper_bound(env, node_lp, j, v);
    if (st) break;
    ++*count;
    const double xj = search->lp_x[j];
    if ((sns[k] == 'L' && v > xj + 1e-6) || (sns[k] == 'U' && v < xj - 1e-6)) ++cutting;
    else if (types[j] == 'B') ++binary;
    else ++other;
  }
  const int64_t stats[7] = {1, probed, binary, 0, other, cutting, static_cast<int64_t>(counter->count - start)};
  prb_stats_add_locked(env, mip->probing_stats, stats);
  if (cache && block) cache->run_busy = false;
  else mem_free(env->allocator, &block);
  return st;
}

// ---------------------------------------------------------------------------
// Symmetry orbits

namespace {

// One number per pair of bounds, equal for two columns exactly when both
// bounds are: integral bounds below 2^20 in magnitude (an upper bound of
// 1e20 or more read as infinite) give lb 2^21 + (ub - lb); any other pair
// gives no number, which agrees with nothing.
double orbit_bound_key(double lb, double ub) {
  constexpr double kSpan = 1048576.0, kStep = 2097152.0;
  if (!(std::fabs(lb) <= kSpan) || lb != std::floor(lb)) return std::nan("");
  if (ub >= 1e20) return lb * kStep + (kStep - 1);
  const double w = ub - lb;
  if (!(w >= 0 && w <= kSpan) || ub != std::floor(ub)) return std::nan("");
  return lb * kStep + w;
}

}  // namespace

int prb_orbit_probe(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, const double *x, int mode,
                    Stopwatch *stopwatch, int *outcount) {
  (void)search;
  if (outcount) *outcount = 0;
  const auto *group = lp && lp->mip ? static_cast<const SymmetryGroup *>(lp->mip->symmetry.current) : nullptr;
  if (!sym_has_group(group) || !lp->data || !mip || !mip->lower_bounds || !mip->upper_bounds) return 0;
  if (mode == 1 && !x) return 0;
  const MipParams *P = env->mip_params;
  if (stopwatch && clk_is_stopwatch_valid(stopwatch)) {
    if (clk_stopwatch_seconds(env, stopwatch) >= P->probetime) return 0;
    if (clk_stopwatch_ticks(env, stopwatch) >= P->probedettime) return 0;
  } else if (P->probetime <= 0 || P->probedettime <= 0) {
    return 0;
  }
  const ProblemData *pd = lp->data;
  const int n = std::min(pd->ncols, group->column_count), m = pd->nrows;
  if (n <= 1) return 0;
  // Nothing to build for when no column that may be probed lies in a
  // pattern (in mode 1: none fractional in x).
  {
    const char *kinds = static_cast<const char *>(mip->column_types.current);
    if (!kinds) kinds = pd->ctype;
    bool any = false;
    for (int j = 0; j < n && !any; ++j) {
      const char t = kinds ? kinds[j] : 'C';
      any = group->column_start[j] < group->column_start[j + 1] && t != 'C' && t != 'S' && t != 'N' &&
            mip->upper_bounds[j] - mip->lower_bounds[j] > 0.5 &&
            (mode != 1 || x[j] - std::floor(x[j] + P->epint) > P->epint);
    }
    clk_charge(env_counter(env), static_cast<uint64_t>(n));
    if (!any) return 0;
  }
  WorkCounter run{0, 0};
  uint64_t charged = 0;   // of run.count, already on the environment's counter
  DataStore data;
  int st = build_data(env, lp, mip, nullptr, &data, &run);
  View v;
  std::memset(&v, 0, sizeof(v));
  const int nm = pd->ncols + m;
  double *key = st ? nullptr : mem_alloc_n<double>(env, nm);
  double *cost = key ? mem_alloc_n<double>(env, n) : nullptr;
  int32_t *order = cost ? mem_alloc_n<int32_t>(env, n) : nullptr;
  int32_t *orbit = order ? mem_alloc_n<int32_t>(env, group->column_count + 1) : nullptr;
  int32_t *col = orbit ? mem_alloc_n<int32_t>(env, 2 * n + 2) : nullptr;
  char *sns = col ? mem_alloc_n<char>(env, 2 * n + 2) : nullptr;
  double *val = sns ? mem_alloc_n<double>(env, 2 * n + 2) : nullptr;
  char *done = val ? static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(n), 1)) : nullptr;
  if (!st && !done) st = VRNERR_NO_MEMORY;
  if (!st) st = make_view(env, &v, &data.d, mip->lower_bounds, mip->upper_bounds, pd->sense, &run, 0, 0);
  int64_t changed = 0;
  bool infeasible = false;
  if (!st) {
    // Column order: by |c| ascending, unless every cost is one nonzero value
    // (or, in mode 1 or without an objective, as they stand).
    const double *obj = pd->obj;
    for (int j = 0; j < n; ++j) order[j] = j;
    bool any = false, equal = true;
    for (int j = 0; j < n; ++j) {
      cost[j] = obj ? std::fabs(obj[j]) : 0.0;
      any = any || cost[j] != 0.0;
      equal = equal && cost[j] != 0.0 && std::fabs(cost[j] - std::fabs(obj[0])) <= 1e-10;
    }
    if (mode == 0 && any && !equal) util_sort_double_int(n, cost, order, &run);
    // Orbits are taken among rows that agree on both bounds at every
    // position: the group's exchanges hold at the bounds it was found under,
    // and of the bounds moved since (by this call or by earlier root steps)
    // only those moved alike at both ends of an exchange keep it.
    for (int k = 0; k < nm; ++k) key[k] = orbit_bound_key(v.lb[k], v.ub[k]);
    int64_t lp_work = 0;
    for (int kind = 0; kind < MIP_NODE_LP_KINDS; ++kind) lp_work += mip->lp_work[kind];
    const uint64_t budget = static_cast<uint64_t>(0.1 * static_cast<double>(lp_work)) + 100000000u;
    const uint64_t start = run.count;
    const double eps = P->epint;
    for (int t = 0; t < n && !st && !infeasible; ++t) {
      const int j = order[t];
      const char type = data.d.ctype[j];
      if (type == 'C' || type == 'S' || type == 'N' || done[j] || !(v.ub[j] - v.lb[j] > 0.5)) continue;
      if (mode == 1 && !(x[j] - std::floor(x[j] + eps) > eps)) continue;
      // The work so far on the environment's counter first, so that the
      // poll sees a deterministic limit falling inside the loop.
      clk_charge(env_counter(env), run.count - charged);
      charged = run.count;
      if (const int t = env_check_termination(env)) {
        st = env_map_stop_status_to_mip(t);
        break;
      }
      if (run.count - start >= budget) break;
      if (v.lb[j] <= -1e20) {
        done[j] = 1;
        continue;
      }
      int32_t size = 0;
      if ((st = sym_column_orbit(env, group, key, j, &size, orbit))) break;
      int32_t kept = 0;
      for (int32_t q = 0; q < size; ++q)
        if (orbit[q] < n && v.ub[orbit[q]] - v.lb[orbit[q]] > 0.5) orbit[kept++] = orbit[q];
      clk_charge(&run, 2 * static_cast<uint64_t>(size));
      if (kept <= 1) {
        done[j] = 1;
        continue;
      }
      // Every member at j's lower bound at once.
      ChangeList list{col, sns, val, 0};
      for (int32_t q = 0; q < kept; ++q) {
        col[list.len] = orbit[q];
        sns[list.len] = 'U';
        val[list.len++] = v.lb[j];
      }
      use_direction(&v, 1);
      log_clear(v.lo);
      log_clear(v.up);
      clear_queue(&v);
      bool f = false;
      for (int32_t q = 0; q < list.len && !f; ++q) change_bound(&v, col[q], 'U', val[q], &f, nullptr, nullptr);
      if (!f) propagate(&v, &f, nullptr, nullptr);
      else clear_queue(&v);
      undo_probe(&v);
      forget_changes(&v);
      if (!f) {
        for (int32_t q = 0; q < kept; ++q) done[orbit[q]] = 1;
        continue;
      }
      // Some member lies above that bound; by symmetry it is j.
      const int64_t before = v.fixed + v.tightened;
      ChangeList raise{col, sns, val, 1};
      col[0] = j;
      sns[0] = 'L';
      val[0] = v.lb[j] + 1.0;
      if (!apply_changes(&v, raise, false)) infeasible = true;
      changed += v.fixed + v.tightened - before;
      for (int k = 0; k < nm; ++k) key[k] = orbit_bound_key(v.lb[k], v.ub[k]);
      clk_charge(&run, 2 * static_cast<uint64_t>(nm));
    }
  }
  if (!st && infeasible) {
    st = mip_incumbent_exists(mip->incumbent, nullptr) ? MIPST_OPTIMAL : MIPST_INFEASIBLE;
  } else if (!st && changed > 0) {
    std::memcpy(mip->lower_bounds, v.lb, sizeof(double) * static_cast<size_t>(nm));
    std::memcpy(mip->upper_bounds, v.ub, sizeof(double) * static_cast<size_t>(nm));
    if (outcount) *outcount = static_cast<int>(std::min<int64_t>(changed, INT32_MAX));
  }
  clk_charge(env_counter(env), run.count - charged);
  free_view(env, &v);
  mem_free(env->allocator, &key);
  mem_free(env->allocator, &cost);
  mem_free(env->allocator, &order);
  mem_free(env->allocator, &orbit);
  mem_free(env->allocator, &col);
  mem_free(env->allocator, &sns);
  mem_free(env->allocator, &val);
  mem_free(env->allocator, &done);
  free_data(env, &data);
  return st;
}

// ---------------------------------------------------------------------------
// Handing the findings to the MIP object's structures

int prb_publish_findings(Environment *env, vrnlp *lp, MipObject *mip, int64_t *cliques_added,
                         int64_t *implications_added, int64_t *links_added) {
  if (cliques_added) *cliques_added = 0;
  if (implications_added) *implications_added = 0;
  if (links_added) *links_added = 0;
  const ProbeRecord *r = record_of(mip);
  if (!r || !mip->lower_bounds || !mip->upper_bounds) return 0;
  const ProbeFindings &f = r->found;
  const ProblemData *pd = lp->data;
  const int n = pd->ncols;
  const char *types = static_cast<const char *>(mip->column_types.current);
  if (!types) types = pd->ctype;
  if (!types) return 0;
  int st = 0;
  if (f.implication_count > 0) {
    if (!mip->implications.current) st = mip_setup_implications(env, mip, pd->nrows, n);
    auto *store = static_cast<ImplicationStore *>(mip->implications.current);
    for (int64_t k = 0; store && !st && k < f.implication_count; ++k) {
      const ProbeImplication &e = f.implications[k];
      const char tt = e.target < n ? types[e.target] : 'C';
      st = mip_add_implication(env, store, mip->lower_bounds, mip->upper_bounds, e.source, e.target, e.value, tt,
                               e.sense, e.side, 0);
      if (!st && implications_added) ++*implications_added;
    }
  }
  // Cliques the run put into the table as it found them are there already.
  if (r->cliques_in_table && cliques_added) *cliques_added = f.clique_count;
  if (!st && mip->cliques && !r->cliques_in_table) {
    const int64_t budget = mip_clique_member_budget(env, mip);
    for (int64_t k = 0; !st && k < f.clique_count && mip_clique_total_members(mip->cliques) + 2 <= budget; ++k) {
      const int32_t lits[2] = {f.clique_literals[2 * k], f.clique_literals[2 * k + 1]};
      bool live = true;
      for (int32_t lit : lits) {
        const int j = std::abs(lit) - 1;
        if (mip->lower_bounds[j] != 0.0 || mip->upper_bounds[j] != 1.0) live = false;
      }
      if (!live) continue;
      st = mip_clique_table_add(env, mip->cliques, 2, lits, CLIQUE_KIND_CONFLICT, nullptr, env_counter(env));
      if (!st && cliques_added) ++*cliques_added;
    }
  }
  if (!st && mip->link_forest) {
    for (int64_t k = 0; k < f.link_count; ++k) {
      const ProbeLink &e = f.links[k];
      mip_link_forest_link(env, mip->link_forest, types, e.column, e.parent, mip->lower_bounds, e.scale, e.offset,
                           mip->upper_bounds, nullptr, nullptr, nullptr);
      if (links_added) ++*links_added;
    }
  }
  return st;
}
