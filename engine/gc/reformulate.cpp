// reformulate: the kind tables of the general constraints with their
// linearizations (piecewise-linear, minimum and maximum), the reformulation
// driver, the copies made for writers and for the search, and the test of
// whether a problem's search needs a reformulated copy (see gc.h).
#include "gc/gc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// ---------------------------------------------------------------------------
// Rows of the linearizations

namespace {

// A row being built: terms, sense, right-hand side.
struct RowBuilder {
  MemList<int> ind;
  MemList<double> val;
  char sense = 'L';
  double rhs = 0;
  explicit RowBuilder(Environment *env) : ind(env), val(env) {}
  void add(int j, double a) {
    if (a == 0) return;
    ind.push(j);
    val.push(a);
  }
};

// The row; the no-memory status when a term could not be kept.
int add_row(Environment *env, vrnlp *lp, const RowBuilder &r) {
  if (r.ind.failed || r.val.failed) return VRNERR_NO_MEMORY;
  const int64_t beg = 0;
  return gc_add_rows(env, lp, 1, r.ind.size(), &r.rhs, &r.sense, &beg, r.ind.p, r.val.p, nullptr);
}

int add_columns(Environment *env, vrnlp *lp, int n, const double *lb, const double *ub, const char *types) {
  MemList<double> obj(env);
  if (!obj.assign(std::max(n, 1), 0.0)) return VRNERR_NO_MEMORY;
  return gc_add_columns(env, lp, n, obj.p, lb, ub, types, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Piecewise-linear linearization

namespace {

// Kept points of the record between the trimming bounds, in a fresh record
// the handler owns.
struct PwlCopy {
  int method = 0;
  int c0 = 0;
  int segments = 0;
  MemList<double> x, y, slope;
  int xc = -1, yc = -1;
  explicit PwlCopy(Environment *env) : x(env), y(env), slope(env) {}
};

bool is_left_ray(const PwlCopy &p, int k) { return k == 0 && p.x[0] <= -1e20; }
bool is_right_ray(const PwlCopy &p, int k) { return k == p.x.size() - 1 && p.x[k] >= 1e20; }

// Value at v of the copy (the record's evaluation rules, without jumps).
double copy_eval(const PwlCopy &p, double v) {
  const int n = static_cast<int>(p.x.size());
  if (n == 1) return p.y[0];
  int a = 1;
  while (a < n - 1 && v > p.x[a]) ++a;
  if (p.x[a - 1] <= -1e20) return (v - p.x[a]) * p.slope[a - 1] + p.y[a];
  if (p.x[a] >= 1e20) return (v - p.x[a - 1]) * p.slope[a] + p.y[a - 1];
  if (p.x[a - 1] == p.x[a]) return p.y[a];
  return (v - p.x[a]) * (p.y[a - 1] - p.y[a]) / (p.x[a - 1] - p.x[a]) + p.y[a];
}

int pwl_fill(Environment *, void *data, double *values, int *) {
  const auto *p = static_cast<const PwlCopy *>(data);
  const double v = values[p->xc];
  const int n = static_cast<int>(p->x.size());
  if (p->method == 2) {
    values[p->c0] = values[p->c0 + 1] = 0;
    values[p->c0 + 2] = v >= p->x[1] ? 0 : 1;
    if (v >= p->x[1]) values[p->c0] = v - p->x[1];
    else values[p->c0 + 1] = p->x[1] - v;
  } else if (p->method == 3) {
    for (int k = 0; k < 2 * p->segments; ++k) values[p->c0 + k] = 0;
    int s = 0;
    for (int j = 1; j < n; ++j)
      if (p->x[j] > p->x[j - 1] && p->x[j] <= v) ++s;
    s = std::min(s, p->segments - 1);
    values[p->c0 + s] = 1;
    values[p->c0 + p->segments + s] = v;
  }
  return 0;
}

int pwl_recompute(Environment *, void *data, double *values) {
  const auto *p = static_cast<const PwlCopy *>(data);
  if (p->method != 'L' && p->method != 'G') return 0;
  const double f = copy_eval(*p, values[p->xc]);
  double &y = values[p->yc];
  if (p->method == 'G' ? y > f : y < f) y = f;
  return 0;
}

void pwl_release_copy(Environment *env, void **data_p) {
  auto *p = static_cast<PwlCopy *>(*data_p);
  if (!p) return;
  p->~PwlCopy();
  mem_free(env->allocator, data_p);
}

const AuxColumnHandler kPwlHandler = {pwl_fill, pwl_recompute, pwl_release_copy};

}  // namespace

int gc_resultant_direction(Environment *env, vrnlp *lp, int yc) {
  if (env->lp_params->indicator_level == 0 || gc_column_use_count(lp, yc) > 1) return 0;
  const ProblemData *d = lp->data;
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(d->matcnt[yc]));
  if (d->obj[yc] != 0 || lp->qp || lp->qconstrs) return 0;
  if (d->sos) {
    const SosSetStore *sos = d->sos;
    for (int64_t k = 0; k < sos->begins[sos->count]; ++k)
      if (sos->members[k] == yc) return 0;
  }
  bool up = false, down = false;
  for (int64_t k = d->matbeg[yc]; k < d->matbeg[yc] + d->matcnt[yc]; ++k) {
    const int i = d->matind[k];
    const double a = d->matval[k];
    const char s = d->sense[i];
    if (s != 'L' && s != 'G') return 0;
    if ((s == 'G') == (a > 0)) up = true;
    else down = true;
  }
  if (!down) return 1;
  if (!up) return -1;
  return 0;
}

namespace {

int tangent_rows(Environment *env, vrnlp *lp, const PwlCopy &p, char sense) {
  const int n = static_cast<int>(p.x.size());
  const double lbx = lp->data->lb[p.xc];
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n));
  for (int i = 0; i + 1 < n; ++i) {
    if (p.x[i + 1] <= lbx && i > 0) continue;
    if (i == 0 && !(lbx < p.x[1])) continue;
    const double s = p.slope[i];
    const double r = i == 0 ? p.y[1] - s * p.x[1] : p.y[i] - s * p.x[i];
    RowBuilder row(env);
    row.add(p.xc, -s);
    row.add(p.yc, 1);
    row.sense = sense;
    row.rhs = r;
    if (int st = add_row(env, lp, row)) return st;
  }
  return 0;
}

int hinge(Environment *env, vrnlp *lp, const PwlCopy &p) {
  const double lbx = lp->data->lb[p.xc], ubx = lp->data->ub[p.xc];
  const double lb[3] = {0, 0, 0};
  // The distances are bounded by the bounds of x with presolve on or off:
  // the indicators that switch them off need finite bounds for their rows.
  const double ub[3] = {ubx < 1e20 ? std::max(ubx - p.x[1], 0.0) : 1e20,
                        lbx > -1e20 ? std::max(p.x[1] - lbx, 0.0) : 1e20, 1};
  const char types[3] = {'C', 'C', 'B'};
  int st = add_columns(env, lp, 3, lb, ub, types);
  if (!st) st = lp_flush_change_cache(env, lp, 0);
  const int u1 = p.c0, u2 = p.c0 + 1, z = p.c0 + 2;
  const double one = 1;
  if (!st) st = gc_add_indicator_internal(env, lp, z, 0, 1, 'L', 0, &u1, &one, 1, nullptr);
  if (!st) st = gc_add_indicator_internal(env, lp, z, 1, 1, 'L', 0, &u2, &one, 1, nullptr);
  if (st) return st;
  RowBuilder rx(env);
  rx.add(p.xc, 1);
  rx.add(u2, 1);
  rx.add(u1, -1);
  rx.sense = 'E';
  rx.rhs = p.x[1];
  RowBuilder ry(env);
  ry.add(p.yc, 1);
  ry.add(u2, p.slope[0]);
  ry.add(u1, -p.slope[1]);
  ry.sense = 'E';
  ry.rhs = p.y[1];
  st = add_row(env, lp, rx);
  if (!st) st = add_row(env, lp, ry);
  return st;
}

int segment_method(Environment *env, vrnlp *lp, PwlCopy &p) {
  const int n = static_cast<int>(p.x.size());
  struct Segment {
    double b, c;   // ends (rays: -1e20 / 1e20)
    double a, m;   // y = a + m x on the segment
  };
  MemList<Segment> segs(env);
  int first = 0, last = n - 1;
  if (is_left_ray(p, 0)) {
    segs.push({-1e20, p.x[1], p.y[1] - p.x[1] * p.slope[0], p.slope[0]});
    first = 1;
  }
  if (is_right_ray(p, n - 1)) last = n - 2;
  for (int k = first; k < last; ++k)
    if (p.x[k + 1] > p.x[k]) segs.push({p.x[k], p.x[k + 1], p.y[k] - p.x[k] * p.slope[k], p.slope[k]});
  if (is_right_ray(p, n - 1)) {
    segs.push({p.x[n - 2], 1e20, p.y[n - 2] - p.x[n - 2] * p.slope[n - 1], p.slope[n - 1]});
  } else if (last >= 1 && p.x[last - 1] == p.x[last]) {
    segs.push({p.x[last], p.x[last], p.y[last], 0});
  } else if (segs.empty()) {
    segs.push({p.x[first], p.x[first], p.y[first], 0});
  }
  if (segs.failed) return VRNERR_NO_MEMORY;
  const int S = static_cast<int>(segs.size());
  p.segments = S;
  const double lbx = lp->data->lb[p.xc], ubx = lp->data->ub[p.xc];
  MemList<double> lb(env), ub(env);
  MemList<char> types(env);
  if (!lb.assign(2 * S, 0.0) || !ub.assign(2 * S, 0.0) || !types.assign(2 * S, 'C')) return VRNERR_NO_MEMORY;
  for (int s = 0; s < S; ++s) {
    lb[s] = 0;
    ub[s] = 1;
    types[s] = 'B';
    lb[S + s] = std::min(0.0, lbx);
    ub[S + s] = std::max(0.0, ubx);
    types[S + s] = 'C';
  }
  int st = add_columns(env, lp, 2 * S, lb.p, ub.p, types.p);
  if (!st) st = lp_flush_change_cache(env, lp, 0);
  const double one = 1;
  for (int s = 0; s < S && !st; ++s) {
    const int z = p.c0 + s, w = p.c0 + S + s;
    const Segment &g = segs[s];
    if (g.b > -1e20 && g.c < 1e20) {
      RowBuilder lo(env), hi(env);
      if (g.b < g.c) {
        lo.add(z, g.b);
        lo.add(w, -1);
        lo.sense = 'L';
        hi.add(w, 1);
        hi.add(z, -g.c);
        hi.sense = 'L';
        st = add_row(env, lp, lo);
        if (!st) st = add_row(env, lp, hi);
      } else {
        lo.add(z, g.b);
        lo.add(w, -1);
        lo.sense = 'E';
        st = add_row(env, lp, lo);
      }
    } else if (g.b <= -1e20) {
      st = gc_add_indicator_internal(env, lp, z, 0, 1, 'L', g.c, &w, &one, 1, nullptr);
      if (!st) st = gc_add_indicator_internal(env, lp, z, 1, 1, 'E', 0, &w, &one, 1, nullptr);
    } else {
      st = gc_add_indicator_internal(env, lp, z, 0, 1, 'G', g.b, &w, &one, 1, nullptr);
      if (!st) st = gc_add_indicator_internal(env, lp, z, 1, 1, 'E', 0, &w, &one, 1, nullptr);
    }
  }
  if (st) return st;
  RowBuilder sx(env), sz(env), sy(env);
  for (int s = 0; s < S; ++s) {
    sx.add(p.c0 + S + s, 1);
    sz.add(p.c0 + s, 1);
    sy.add(p.c0 + s, segs[s].a);
    sy.add(p.c0 + S + s, segs[s].m);
  }
  sx.add(p.xc, -1);
  sx.sense = 'E';
  sz.sense = 'E';
  sz.rhs = 1;
  sy.add(p.yc, -1);
  sy.sense = 'E';
  st = add_row(env, lp, sx);
  if (!st) st = add_row(env, lp, sz);
  if (!st) st = add_row(env, lp, sy);
  return st;
}

}  // namespace

int gc_pwl_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  const auto *r = static_cast<const PwlConstraint *>(record);
  if (r->resultant.count != 1 || r->argument.count != 1 || r->resultant.columns[0] < 0 || r->argument.columns[0] < 0)
    return 0;
  int st = lp_flush_change_cache(env, lp, 0);
  if (st) return st;
  const ProblemData *d = lp->data;
  const int xc = r->argument.columns[0], yc = r->resultant.columns[0];
  const double lbx = d->lb[xc], ubx = d->ub[xc];
  const bool presolve = env->lp_params->preind != 0;
  int first = 0, n = r->count;
  const double *px = r->px, *py = r->py, *sl = r->slope;
  if (presolve) {
    if (ubx - lbx <= 1e-10) {
      // x fixed: bounds on y alone.
      int v = 1;
      while (v < n && px[v] < lbx) ++v;
      int h = n - 2;
      while (h > 0 && px[h] > ubx) --h;
      double lo, hi;
      if (h + 1 == v && v < n) {
        lo = hi = px[v - 1] <= -1e20 ? (lbx - px[v]) * sl[v - 1] + py[v] : (lbx - px[v - 1]) * sl[v - 1] + py[v - 1];
      } else {
        const int a = std::min(v, n - 1), b = std::max(h, 0);
        lo = std::min(py[a], py[b]);
        hi = std::max(py[a], py[b]);
      }
      RowBuilder g(env), l(env);
      g.add(yc, 1);
      g.sense = 'G';
      g.rhs = lo;
      l.add(yc, 1);
      l.sense = 'L';
      l.rhs = hi;
      st = add_row(env, lp, g);
      if (!st) st = add_row(env, lp, l);
      return st;
    }
    int last = n - 1;
    while (last - first + 1 > 2 && px[last - 1] >= ubx) --last;
    while (last - first + 1 > 2 && px[first + 1] <= lbx) ++first;
    clk_charge(env_counter(env), static_cast<uint64_t>(n));
    n = last - first + 1;
    if (n == 2) {
      const int i = first;
      const double s = sl[i];
      const double rr = px[i] <= -1e20 ? py[i + 1] - px[i + 1] * s : py[i] - px[i] * s;
      RowBuilder e(env);
      e.add(yc, 1);
      e.add(xc, -s);
      e.sense = 'E';
      e.rhs = rr;
      return add_row(env, lp, e);
    }
  }
  void *block = mem_alloc(env->allocator, sizeof(PwlCopy));
  if (!block) return VRNERR_NO_MEMORY;
  auto *p = new (block) PwlCopy(env);
  p->xc = xc;
  p->yc = yc;
  if (!p->x.assign(px + first, px + first + n) || !p->y.assign(py + first, py + first + n) ||
      !p->slope.assign(sl + first, sl + first + n))
    st = VRNERR_NO_MEMORY;
  MemList<int> keep(env);
  if (!st && presolve && n > 2) {
    // Thinning: interior points on the line of their neighbours go.
    const double t = 0.5 * env->lp_params->eprhs;
    keep.push(0);
    for (int j = 1; j + 1 < n; ++j) {
      const int q = keep.back();
      const bool ray_next = (j - 1 == 0 && p->x[0] <= -1e20) || (j + 1 == n - 1 && p->x[n - 1] >= 1e20);
      const bool jump = p->x[j] == p->x[j - 1] || p->x[j] == p->x[j + 1];
      const bool on_line =
          std::fabs(p->y[j] - p->y[q] - (p->x[j] - p->x[q]) * (p->y[j + 1] - p->y[q]) / (p->x[j + 1] - p->x[q])) <= t;
      if (ray_next || jump || !on_line || p->x[q] == p->x[j + 1]) keep.push(j);
    }
    keep.push(n - 1);
    if (keep.failed) {
      st = VRNERR_NO_MEMORY;
    } else if (keep.size() < n) {
      // The kept points move forward in place (keep[k] >= k).
      for (int64_t k = 0; k < keep.size(); ++k) {
        p->x[k] = p->x[keep[k]];
        p->y[k] = p->y[keep[k]];
        p->slope[k] = p->slope[keep[k]];
      }
      p->x.resize_down(keep.size());
      p->y.resize_down(keep.size());
      p->slope.resize_down(keep.size());
      for (int64_t j = 1; j + 2 < p->x.size(); ++j)
        if (p->x[j] != p->x[j + 1]) p->slope[j] = (p->y[j + 1] - p->y[j]) / (p->x[j + 1] - p->x[j]);
      if (p->x.size() >= 2 && p->x[0] > -1e20 && p->x[0] != p->x[1])
        p->slope[0] = (p->y[1] - p->y[0]) / (p->x[1] - p->x[0]);
    }
  }
  if (st) {
    void *q = p;
    pwl_release_copy(env, &q);
    return st;
  }
  n = static_cast<int>(p->x.size());
  p->c0 = lp->data->ncols;
  // Tangent rows: y free to move in one direction and f concave (or convex)
  // in that direction.  A jump makes f neither: the test counts only the
  // slopes of segments of positive width and refuses any function with a jump.
  char tangent = 0;
  {
    const int dir = gc_resultant_direction(env, lp, yc);
    bool jump = false, nonincreasing = true, nondecreasing = true;
    for (int k = 1; k < n; ++k) {
      if (p->x[k] == p->x[k - 1]) jump = true;
      if (p->slope[k] > p->slope[k - 1]) nonincreasing = false;
      if (p->slope[k] < p->slope[k - 1]) nondecreasing = false;
    }
    if (n >= 1 && p->x[n - 1] < 1e20) {
      // Without a right ray the last slope entry is no segment's slope.
      nonincreasing = nondecreasing = true;
      for (int k = 1; k + 1 < n; ++k) {
        if (p->slope[k] > p->slope[k - 1]) nonincreasing = false;
        if (p->slope[k] < p->slope[k - 1]) nondecreasing = false;
      }
    }
    const bool bounded_range = p->x[0] > -1e20 || p->x[n - 1] < 1e20;
    if (!jump && !bounded_range) {
      if (dir == 1 && nonincreasing) tangent = 'L';
      else if (dir == -1 && nondecreasing) tangent = 'G';
    }
  }
  if (tangent) {
    st = tangent_rows(env, lp, *p, tangent);
    if (!st) p->method = tangent;
  } else if (n == 3 && p->x[0] < p->x[1] && p->x[1] < p->x[2]) {
    st = hinge(env, lp, *p);
    if (!st) p->method = 2;
  } else {
    // The search branches on binaries only (no SOS branching yet): the
    // segment formulation serves every other function.
    st = segment_method(env, lp, *p);
    if (!st) p->method = 3;
  }
  if (!st) st = gc_register_aux_handler(env, lp, &kPwlHandler, p);
  if (st) {
    void *q = p;
    pwl_release_copy(env, &q);
  }
  return st;
}

// ---------------------------------------------------------------------------
// Minimum and maximum expressions

namespace {

// The handler data: a copy of the record with the linearization's fields.
struct MinMaxAux {
  MinMaxExpr *copy;
  int kind;
};

int minmax_fill(Environment *env, void *data, double *values, int *) {
  const auto *a = static_cast<const MinMaxAux *>(data);
  const MinMaxExpr *m = a->copy;
  if (!m->binaries) return 0;
  const bool is_min = a->kind == GC_KIND_MINEXPR;
  const double t = env->lp_params->eprhs;
  const double y = values[m->resultant.columns[0]];
  for (int i = 0; i < m->count; ++i) {
    const double e = gc_linear_activity(&m->exprs[i], values, env_counter(env));
    values[m->first_aux + i] = (is_min ? y >= e - t : y <= e + t) ? 1.0 : 0.0;
  }
  if (m->constant_candidate)
    values[m->first_aux + m->count] = (is_min ? y >= m->constant - t : y <= m->constant + t) ? 1.0 : 0.0;
  return 0;
}

int minmax_recompute(Environment *env, void *data, double *values) {
  const auto *a = static_cast<const MinMaxAux *>(data);
  const MinMaxExpr *m = a->copy;
  if (m->binaries) return 0;
  const bool is_min = a->kind == GC_KIND_MINEXPR;
  double v = is_min ? 1e20 : -1e20;
  for (int i = 0; i < m->count; ++i) {
    const double e = gc_linear_activity(&m->exprs[i], values, env_counter(env));
    v = is_min ? std::min(v, e) : std::max(v, e);
  }
  if (m->constant_candidate) v = is_min ? std::min(v, m->constant) : std::max(v, m->constant);
  double &y = values[m->resultant.columns[0]];
  y = is_min ? std::max(y, v) : std::min(y, v);
  return 0;
}

void minmax_release_aux(Environment *env, void **data_p) {
  auto *a = static_cast<MinMaxAux *>(*data_p);
  if (!a) return;
  void *copy = a->copy;
  gc_minmax_release(env, &copy);
  mem_free(env->allocator, data_p);
}

const AuxColumnHandler kMinMaxHandler = {minmax_fill, minmax_recompute, minmax_release_aux};

int linearize_minmax(Environment *env, vrnlp *lp, MinMaxExpr *m, int kind) {
  if (m->resultant.count != 1 || m->resultant.columns[0] < 0) return 0;
  int st = lp_flush_change_cache(env, lp, 0);
  if (st) return st;
  const bool is_min = kind == GC_KIND_MINEXPR;
  const int y = m->resultant.columns[0];
  const double s = is_min ? 1.0 : -1.0;  // the maximum is the minimum of the negated expressions
  const ProblemData *d = lp->data;
  // Activity ranges of the expressions; y lies between the smallest lower
  // and the smallest upper bound (for a minimum), which gives the big-M
  // rows of the binaries finite bounds.
  double lo_min = 1e20, hi_min = 1e20;  // in the minimum's orientation
  for (int i = 0; i < m->count; ++i) {
    double lo = 0, hi = 0;
    gc_linear_expr_bounds(&m->exprs[i], d->lb, d->ub, d->ctype, &lo, &hi, env_counter(env));
    const double a = is_min ? lo : -hi, b = is_min ? hi : -lo;
    lo_min = std::min(lo_min, a <= -1e20 ? -1e20 : a);
    hi_min = std::min(hi_min, b >= 1e20 ? 1e20 : b);
  }
  const double c = s * m->constant;  // +1e20 when absent in this orientation
  const bool has_c = c < 1e20;
  const double L = env->lp_params->preind != 0 ? lo_min : -1e20;
  RowBuilder row(env);
  if (has_c && c <= L) {
    row.add(y, 1);
    row.sense = 'E';
    row.rhs = m->constant;
    return add_row(env, lp, row);
  }
  if (!has_c && m->count <= 0) {
    row.add(y, 1);
    row.sense = 'E';
    row.rhs = is_min ? 1e20 : -1e20;
    return add_row(env, lp, row);
  }
  int k = 0;
  if (has_c) {
    row.add(y, 1);
    row.sense = is_min ? 'L' : 'G';
    row.rhs = m->constant;
    if ((st = add_row(env, lp, row))) return st;
    k = 1;
  }
  // y = min(...) lies in [min lower bounds, min upper bounds] (with c).
  {
    double ylo = has_c ? std::min(lo_min, c) : lo_min, yhi = has_c ? std::min(hi_min, c) : hi_min;
    const double l = is_min ? ylo : -yhi, u = is_min ? yhi : -ylo;
    const char letters[2] = {'L', 'U'};
    const int cols[2] = {y, y};
    const double b[2] = {std::max(l, d->lb[y]), std::min(u, d->ub[y])};
    if ((b[0] > -1e20 && b[0] > d->lb[y]) || (b[1] < 1e20 && b[1] < d->ub[y]))
      if ((st = lp_chg_bounds(env, lp, 2, cols, letters, b))) return st;
  }
  m->first_aux = lp->data->ncols;
  m->constant_candidate = k;
  const int dir = gc_resultant_direction(env, lp, y);
  const bool binaries = is_min ? dir <= 0 : dir >= 0;
  m->binaries = binaries ? 1 : 0;
  const int nb = m->count + k;
  if (binaries) {
    MemList<double> lb(env), ub(env);
    MemList<char> types(env);
    if (!lb.assign(nb, 0.0) || !ub.assign(nb, 1.0) || !types.assign(nb, 'B')) return VRNERR_NO_MEMORY;
    if ((st = add_columns(env, lp, nb, lb.p, ub.p, types.p))) return st;
    if ((st = lp_flush_change_cache(env, lp, 0))) return st;
  }
  for (int i = 0; i < m->count && !st; ++i) {
    const GcLinearExpr *e = &m->exprs[i];
    RowBuilder r(env);
    for (int q = 0; q < e->list.count; ++q) r.add(e->list.columns[q], e->coefs[q]);
    r.add(y, -1);
    r.sense = is_min ? 'G' : 'L';
    if ((st = add_row(env, lp, r))) break;
    if (binaries) {
      // Binary i set: y reaches e_i.  (An equivalence would also force the
      // binary to 0 by a strict gap whenever e_i exceeds y, which cuts off
      // solutions whose expressions lie within the gap of each other.)
      st = gc_add_indicator_internal(env, lp, m->first_aux + i, 0, static_cast<int>(r.ind.size()),
                                     is_min ? 'L' : 'G', 0, r.ind.p, r.val.p, 1, nullptr);
    }
  }
  if (!st && binaries) {
    if (k) {
      const double one = 1;
      st = gc_add_indicator_internal(env, lp, m->first_aux + m->count, 0, 1, is_min ? 'G' : 'L', m->constant, &y,
                                     &one, 1, nullptr);
    }
    RowBuilder sum(env);
    for (int i = 0; i < nb; ++i) sum.add(m->first_aux + i, 1);
    sum.sense = 'G';
    sum.rhs = 1;
    if (!st) st = add_row(env, lp, sum);
  }
  if (st) return st;
  void *copy = nullptr;
  if ((st = gc_minmax_copy(env, nullptr, m, &copy))) return st;
  auto *aux = mem_alloc_n<MinMaxAux>(env, 1);
  if (!aux) {
    gc_minmax_release(env, &copy);
    return VRNERR_NO_MEMORY;
  }
  *aux = MinMaxAux{static_cast<MinMaxExpr *>(copy), kind};
  if ((st = gc_register_aux_handler(env, lp, &kMinMaxHandler, aux))) {
    void *p = aux;
    minmax_release_aux(env, &p);
  }
  return st;
}

int min_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  return linearize_minmax(env, lp, static_cast<MinMaxExpr *>(record), GC_KIND_MINEXPR);
}

int max_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  return linearize_minmax(env, lp, static_cast<MinMaxExpr *>(record), GC_KIND_MAXEXPR);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reformulation driver

namespace {

// Removes what the passes added after the sizes were recorded.
void undo_linearization(Environment *env, vrnlp *lp, GcStore *s) {
  if (!s || s->cols_before < 0) return;
  const int cols = s->cols_before, rows = s->rows_before, sos = s->sos_before;
  int count_before[GC_KIND_LAST] = {0};
  for (int k = 6; k < std::min(s->kind_count, GC_KIND_LAST); ++k) count_before[k] = s->kinds[k].count_before;
  lp_flush_change_cache(env, lp, 0);
  for (int k = 6; k < GC_KIND_LAST; ++k) {
    GcStore *now = gc_store_of(lp);
    if (!now) break;
    const int have = k < now->kind_count ? now->kinds[k].count : 0;
    if (have > count_before[k]) gc_delete_constraints(env, lp, k, count_before[k], have - 1);
  }
  ProblemData *d = lp->data;
  if (d->nrows > rows) lp_del_rows(env, lp, rows, d->nrows - 1);
  if (d->ncols > cols) lp_del_cols(env, lp, cols, d->ncols - 1);
  const int nsos = mip_num_sos(env, lp);
  if (nsos > sos) mip_delete_sos_range(env, lp, sos, nsos - 1);
}

// An indicator column must take only the values 0 and 1: a binary column, or
// an integer one whose bounds lie within [0, 1] (semi-continuous and
// semi-integer columns are read by the indicator linearization itself).  A
// continuous or wider integer column would be solved as a binary one, that is
// as another model, so the reformulation is refused with the column's index
// (-3021, printed).  Checked on the user's bounds, before any pass changes
// them.
int check_indicator_columns(Environment *env, vrnlp *lp) {
  const GcStore *s = gc_store_of(lp);
  const int count = s && s->kind_count > GC_KIND_INDICATOR ? s->kinds[GC_KIND_INDICATOR].count : 0;
  if (count == 0) return 0;
  if (int st = lp_flush_change_cache(env, lp, 0)) return st;
  const ProblemData *d = lp->data;
  for (int i = 0; i < count; ++i) {
    const int z = gc_indicator_column(s, i);
    if (z < 0 || z >= d->ncols) continue;
    const char t = d->ctype ? d->ctype[z] : 'C';
    if (t == 'B' || t == 'S' || t == 'N') continue;
    if (t == 'I' && std::ceil(d->lb[z] - 1e-9) >= 0 && std::floor(d->ub[z] + 1e-9) <= 1) continue;
    msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_BAD_CTYPE), static_cast<long long>(z));
    return -VRNERR_BAD_CTYPE;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(count));
  return 0;
}

// The bounds the rows imply (the basic presolve, which changes nothing in
// the problem): lower bounds raised, upper bounds lowered.  A problem the
// propagation finds infeasible is left as it is for the search to prove.
int tighten_bounds(Environment *env, vrnlp *lp) {
  int st = lp_flush_change_cache(env, lp, 0);
  if (st) return st;
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  if (n == 0) return 0;
  double *lo = mem_alloc_n<double>(env, n), *hi = mem_alloc_n<double>(env, n);
  int *redundant = mem_alloc_n<int>(env, std::max(d->nrows, 1));
  if (!lo || !hi || !redundant) st = VRNERR_NO_MEMORY;
  if (!st) {
    st = pre_basic_presolve(env, lp, lo, hi, redundant);
    if (st == VRNERR_PRESLV_INF) st = -1;
  }
  if (!st) {
    MemList<int> cols(env);
    MemList<char> letters(env);
    MemList<double> values(env);
    for (int j = 0; j < n; ++j) {
      // Semi-continuous columns keep their bounds: their value 0 lies outside.
      if (d->ctype && (d->ctype[j] == 'S' || d->ctype[j] == 'N')) continue;
      if (lo[j] > d->lb[j]) {
        cols.push(j);
        letters.push('L');
        values.push(lo[j]);
      }
      if (hi[j] < d->ub[j]) {
        cols.push(j);
        letters.push('U');
        values.push(hi[j]);
      }
    }
    if (cols.failed || letters.failed || values.failed) st = VRNERR_NO_MEMORY;
    else if (!cols.empty()) st = lp_chg_bounds(env, lp, static_cast<int>(cols.size()), cols.p, letters.p, values.p);
  }
  if (st == -1) st = 0;
  mem_free(env->allocator, &lo);
  mem_free(env->allocator, &hi);
  mem_free(env->allocator, &redundant);
  return st;
}

}  // namespace

int gc_reformulate_constraints(Environment *env, vrnlp *lp, double **x_p, int mode, const uint64_t *switches) {
  LpParams *P = env->lp_params;
  const int saved_preind = P->preind, saved_reduce = P->reduce;
  GcStore *s = gc_store_of(lp);
  if (s && s->reformulated) return 0;
  gc_free_aux_handlers(env, lp);
  int st = 0;
  const bool keep = (mode & (GC_KEEP_INDICATORS | GC_KEEP_PWL)) != 0;
  if (keep) {
    P->preind = 0;
  } else {
    st = check_indicator_columns(env, lp);
    // Bounds the rows imply make the big-M values of the linearizations
    // smaller (and finite where the user left a bound open).
    const bool bound_pass = !(switches && ((switches[0] >> 55) & 1));
    if (!st && P->preind != 0 && (P->reduce == 1 || P->reduce == 3) && bound_pass) st = tighten_bounds(env, lp);
    if (!st) st = semi_reformulate(env, lp);
  }
  s = gc_store_of(lp);
  if (!st && s) {
    s->reduce_setting = saved_reduce;
    s->cols_before = -1;
    if (!(st = lp_prepare_query(env, lp))) {
      gc_apply_column_map(s, env_counter(env));
      s->cols_before = lp->data->ncols;
      s->rows_before = lp->data->nrows;
      s->qcs_before = qc_get_num_qconstrs(env, lp);
      s->sos_before = mip_num_sos(env, lp);
      for (int k = 6; k < s->kind_count; ++k) {
        s->kinds[k].count_before = s->kinds[k].count;
        s->kinds[k].reformulated_count = 0;
      }
    }
    bool any = true;
    while (!st && any) {
      any = false;
      for (int k = 6; k < s->kind_count && !st; ++k) {
        if (k == GC_KIND_INDICATOR && (mode & GC_KEEP_INDICATORS)) continue;
        if (k == GC_KIND_PWL && (mode & GC_KEEP_PWL)) continue;
        const GcKindOps *ops = gc_kind_ops(env, k);
        if (!ops || !ops->linearize) continue;
        if ((st = lp_flush_change_cache(env, lp, 0))) break;
        GcKindList *list = &s->kinds[k];
        const int start = list->reformulated_count;
        const int end = list->count;
        list->reformulated_count = end;
        for (int i = start; i < end && !st; ++i) {
          any = true;
          st = ops->linearize(env, lp, list->entries[i]->record, list->entries, list->entries[i]);
          s = gc_store_of(lp);
          list = &s->kinds[k];
        }
      }
    }
    if (!st) st = lp_prepare_query(env, lp);
  }
  // The indicators reach the search as the problem's compact indicator set,
  // after the analysis (with presolve and dual reductions on) has dropped
  // the directions no lock needs: the hand-back of the search's solutions
  // repairs those (gc_optimize_reformulated).
  s = gc_store_of(lp);
  if (!st && !(mode & GC_KEEP_INDICATORS) && s && s->kind_count > GC_KIND_INDICATOR &&
      s->kinds[GC_KIND_INDICATOR].count > 0)
    st = pre_ind_reformulate(env, lp, nullptr);
  // A set left without entries (every constraint became rows or bounds) is
  // no set: the search sees a problem without indicators.
  if (!st && lp->data->indicators && static_cast<IndicatorSet *>(lp->data->indicators)->count == 0) {
    auto *empty = static_cast<IndicatorSet *>(lp->data->indicators);
    mip_free_indicator_set(env, &empty);
    lp->data->indicators = nullptr;
  }
  if (!st) st = lp_flush_change_cache(env, lp, 0);
  if (!st) st = lp_prepare_query(env, lp);
  if (!st && x_p && *x_p) {
    if (!mem_resize_n(env->allocator, x_p, std::max(lp->data->ncols, 1))) st = VRNERR_NO_MEMORY;
    else st = gc_fill_aux_columns(env, lp, *x_p);
  }
  s = gc_store_of(lp);
  if (s) {
    if (!st) s->reformulated = 1;
    else undo_linearization(env, lp, s);
  }
  P->reduce = saved_reduce;
  P->preind = saved_preind;
  return st;
}

int gc_reformulated_copy(Environment *env, vrnlp *lp, vrnlp **out) {
  *out = lp;
  const GcStore *s = gc_store_of(lp);
  // Only minimum and maximum expressions, set variables and set constraints
  // are linearized for a writer: a problem holding none of them is written
  // itself, with its indicator and piecewise-linear constraints.
  bool other = false;
  for (int k = 6; s && k < s->kind_count; ++k)
    if (k != GC_KIND_INDICATOR && k != GC_KIND_PWL && s->kinds[k].count > 0) other = true;
  if (!other) return 0;
  int st = 0;
  vrnlp *copy = lp_clone_core(env, lp, &st);
  if (!copy) return st;
  st = gc_reformulate_constraints(env, copy, nullptr, GC_KEEP_INDICATORS | GC_KEEP_PWL, nullptr);
  if (st) {
    lp_free_problem(env, &copy);
    return st;
  }
  *out = copy;
  return 0;
}

void gc_free_reformulated_copy(Environment *env, vrnlp *lp, vrnlp **copy_p) {
  if (!copy_p || !*copy_p) return;
  if (*copy_p != lp) lp_free_problem(env, copy_p);
  *copy_p = nullptr;
}

// The LP, MPS and SAV writers make and free the copy through the problem's
// table (problem/model/services.h).
namespace {
[[maybe_unused]] const bool kCopyServicesInstalled = [] {
  gc_copy_services.reformulated_copy = gc_reformulated_copy;
  gc_copy_services.free_reformulated_copy = gc_free_reformulated_copy;
  return true;
}();
}  // namespace

// ---------------------------------------------------------------------------
// The search on a reformulated copy

bool gc_search_needs_reformulation(const vrnlp *lp) {
  if (!lp || !lp->data) return false;
  // Quadratic equalities and an epigraph objective are aggregated on the copy
  // (a copy that kept them because its reformulation holds definitions is
  // searched itself).
  if (!lp->attachments && gcagg_presolve_mode(lp) >= 0) return true;
  const GcStore *s = gc_store_of(lp);
  if (s) return !s->reformulated;
  const ProblemData *d = lp->data;
  if (!d->ctype) return false;
  for (int j = 0; j < d->ncols; ++j)
    if (d->ctype[j] == 'S' || d->ctype[j] == 'N') return true;
  return false;
}

// ---------------------------------------------------------------------------
// Registry

int gc_register_kind_tables(Environment *env) {
  GcKindOps pwl = gc_pwl_kind_ops, mn = gc_min_kind_ops, mx = gc_max_kind_ops, ind = gc_indicator_kind_ops;
  pwl.linearize = gc_pwl_linearize;
  pwl.attach_propagation = gc_pwl_attach_propagator;
  ind.attach_propagation = gc_indicator_attach_propagator;
  mn.linearize = min_linearize;
  mx.linearize = max_linearize;
  int st = gc_register_kind_table(env, GC_KIND_INDICATOR, &ind);
  if (!st) st = gc_register_kind_table(env, GC_KIND_MINEXPR, &mn);
  if (!st) st = gc_register_kind_table(env, GC_KIND_MAXEXPR, &mx);
  if (!st) st = gc_register_kind_table(env, GC_KIND_PWL, &pwl);
  if (!st) st = gc_register_set_kinds(env);
  // Kinds 10 and 11, which have no table, keep the length of the registry, so
  // that the store's kind lists cover every kind number.
  if (!st && env->gc_kind_table_count < GC_KIND_LAST) {
    auto **grown = mem_alloc_n<GcKindOps *>(env, GC_KIND_LAST);
    if (!grown) return VRNERR_NO_MEMORY;
    for (int k = 0; k < GC_KIND_LAST; ++k) grown[k] = k < env->gc_kind_table_count ? env->gc_kind_tables[k] : nullptr;
    mem_free(env->allocator, &env->gc_kind_tables);
    env->gc_kind_tables = grown;
    env->gc_kind_table_count = GC_KIND_LAST;
  }
  return st;
}
