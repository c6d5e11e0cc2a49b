// automorphism: the coloured graph of a model, the automorphism search on it and
// the detection entry points (see automorphism.h).
#include "symmetry/automorphism.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/group.h"

namespace {

constexpr double kSame = 1e-10;   // values within this are equal
constexpr double kNone = 1e75;    // no value

template <class T>
T *alloc_n(Environment *env, int64_t n) {
  return mem_alloc_n<T>(env, n < 1 ? 1 : n);
}
template <class T>
T *calloc_n(Environment *env, int64_t n) {
  return static_cast<T *>(mem_calloc(env->allocator, static_cast<size_t>(n < 1 ? 1 : n), sizeof(T)));
}
template <class T>
void release(Environment *env, T **p) {
  mem_free(env->allocator, p);
}

// ---------------------------------------------------------------------------
// Graph construction

// Edges under construction (both ends of every undirected edge).
struct EdgeList {
  int64_t *u = nullptr, *v = nullptr;
  int64_t count = 0;
  void add(int64_t a, int64_t b) {
    u[count] = a;
    v[count] = b;
    ++count;
  }
};

}  // namespace

void sym_negate_rows(const uint8_t *rowflag, int32_t ncols, const int64_t *matbeg, const int64_t *matend,
                     const int32_t *matind, double *matval, int32_t nrows, double *rhs, char *sense) {
  for (int32_t j = 0; j < ncols; ++j)
    for (int64_t k = matbeg[j]; k < matend[j]; ++k)
      if (rowflag[matind[k]]) matval[k] = -matval[k];
  for (int32_t i = 0; i < nrows; ++i) {
    if (!rowflag[i]) continue;
    rhs[i] = -rhs[i];
    if (sense[i] == 'L') sense[i] = 'G';
    else if (sense[i] == 'G') sense[i] = 'L';
  }
}

char *sym_copy_types(Environment *env, int32_t ncols, const char *types, const SosSetStore *sos, int *status) {
  *status = 0;
  char *t = alloc_n<char>(env, ncols + 1);
  if (!t) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  for (int32_t j = 0; j < ncols; ++j) t[j] = types ? types[j] : 'C';
  t[ncols] = 0;
  if (sos) {
    for (int32_t s = 0; s < sos->count; ++s)
      for (int64_t k = sos->begins[s]; k < sos->begins[s + 1]; ++k) {
        const int32_t c = sos->members[k];
        if (c >= 0 && c < ncols && t[c] == 'C') t[c] = 'D';
      }
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(ncols));
  return t;
}

void sym_free_graph(Environment *env, ColoredGraph **graph) {
  if (!graph || !*graph) return;
  release(env, &(*graph)->begin);
  release(env, &(*graph)->colour);
  release(env, graph);
}

namespace {

// Colours of groups of sorted values: order[0..count) sorted by key ascending;
// a group starts where key exceeds the group's first by more than 1e-10.
// Returns the number of groups; group[k] receives the group number of order[k].
int64_t group_sorted(int64_t count, const double *key, const int64_t *order, int64_t *group) {
  int64_t groups = 0;
  double first = 0;
  for (int64_t k = 0; k < count; ++k) {
    const double v = key[order[k]];
    if (k == 0 || v - first > kSame) {
      first = v;
      ++groups;
    }
    group[k] = groups - 1;
  }
  return groups;
}

// The columns classed by objective, then upper bound, then lower bound (each
// level grouped within 1e-10), a class starting where any of the three differs
// by more than 1e-10 from the class's first column.  cls[j] receives the class
// of the columns in take (take[j] != 0); returns the class count.
int64_t class_columns(Environment *env, int32_t n, const uint8_t *take, const double *obj, const double *lb,
                      const double *ub, int64_t *cls, int *status) {
  WorkCounter *counter = env_counter(env);
  int64_t m = 0;
  for (int32_t j = 0; j < n; ++j) m += take[j] != 0;
  int64_t *order = alloc_n<int64_t>(env, m);
  int64_t *grp = alloc_n<int64_t>(env, m);
  double *key = alloc_n<double>(env, n);
  if (!order || !grp || !key) {
    *status = VRNERR_NO_MEMORY;
    release(env, &order);
    release(env, &grp);
    release(env, &key);
    return 0;
  }
  m = 0;
  for (int32_t j = 0; j < n; ++j)
    if (take[j]) order[m++] = j;
  // Objective, then within each objective group the upper bound, then the lower.
  const double *levels[3] = {obj, ub, lb};
  for (int level = 0; level < 3; ++level) {
    for (int32_t j = 0; j < n; ++j) key[j] = levels[level] ? levels[level][j] : 0.0;
    if (level == 0) {
      util_sort_lindex_by_double(m, key, order, counter);
    } else {
      // Sort each group of the previous level by this level's key.
      int64_t start = 0;
      while (start < m) {
        int64_t end = start + 1;
        while (end < m && grp[end] == grp[start]) ++end;
        if (end - start > 1) util_sort_lindex_by_double(end - start, key, order + start, counter);
        start = end;
      }
    }
    // Regroup: a new group where this key or an earlier one changes.
    int64_t groups = 0;
    double first = 0;
    int64_t prev_group = -1;
    for (int64_t k = 0; k < m; ++k) {
      const double v = key[order[k]];
      const int64_t pg = level == 0 ? 0 : grp[k];
      if (k == 0 || pg != prev_group || v - first > kSame) {
        first = v;
        ++groups;
      }
      prev_group = pg;
      grp[k] = groups - 1;
    }
  }
  // Classes: a new class where objective or a bound differs from the class's first.
  int64_t classes = 0;
  int32_t head = -1;
  for (int64_t k = 0; k < m; ++k) {
    const int32_t j = static_cast<int32_t>(order[k]);
    auto val = [&](const double *a, int32_t c) { return a ? a[c] : 0.0; };
    if (head < 0 || std::fabs(val(obj, j) - val(obj, head)) > kSame || std::fabs(val(lb, j) - val(lb, head)) > kSame ||
        std::fabs(val(ub, j) - val(ub, head)) > kSame) {
      head = j;
      ++classes;
    }
    cls[j] = classes - 1;
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(n));
  release(env, &order);
  release(env, &grp);
  release(env, &key);
  return classes;
}

}  // namespace

int sym_build_graph(Environment *env, int32_t ncols, int32_t nrows, const int64_t *matbeg, const int64_t *matend,
                    const int32_t *matind, const double *matval, const int32_t *colcnt, const char *types,
                    const double *obj, const double *lb, const double *ub, const double *rhs, const char *sense,
                    const double *rngval, const SosSetStore *sos, int objective_mode, ColoredGraph **graph) {
  *graph = nullptr;
  WorkCounter *counter = env_counter(env);
  int64_t f = 0;
  for (int32_t j = 0; j < ncols; ++j)
    if (colcnt[j] > 0) f += matend[j] - matbeg[j];
  if (ncols < 2 || nrows < 2 || f < 3) return 0;
  const int32_t nsos = sos ? sos->count : 0;
  const int64_t sos_total = nsos > 0 ? sos->begins[nsos] - sos->begins[0] : 0;
  int st = 0;

  // A compact, sign-normalised copy of the taking-part columns.
  int64_t *cbeg = alloc_n<int64_t>(env, ncols + 1);
  int32_t *cind = alloc_n<int32_t>(env, f);
  double *cval = alloc_n<double>(env, f);
  double *r = alloc_n<double>(env, nrows);
  char *sn = alloc_n<char>(env, nrows);
  uint8_t *flag = calloc_n<uint8_t>(env, nrows);
  // Link vertices (at most one per nonzero plus one per SOS member) and edges.
  const int64_t max_links = f + sos_total + 1;
  double *link_value = alloc_n<double>(env, max_links);
  EdgeList e;
  const int64_t max_edges = 2 * f + 2 * sos_total + nsos + 1;
  e.u = alloc_n<int64_t>(env, max_edges);
  e.v = alloc_n<int64_t>(env, max_edges);
  const int64_t scratch = std::max<int64_t>(std::max<int64_t>(f, max_links), std::max(ncols, nrows));
  double *sorted = alloc_n<double>(env, scratch);
  int64_t *idx = alloc_n<int64_t>(env, scratch);
  // Row-wise copy for the row grouping.
  const bool rowwise = ncols >= nrows && env->lp_params->memoryemphasis == 0;
  int64_t *rbeg = rowwise ? calloc_n<int64_t>(env, nrows + 1) : nullptr;
  int32_t *rind = rowwise ? alloc_n<int32_t>(env, f) : nullptr;
  double *rval = rowwise ? alloc_n<double>(env, f) : nullptr;
  ColoredGraph *g = calloc_n<ColoredGraph>(env, 1);
  if (!cbeg || !cind || !cval || !r || !sn || !flag || !link_value || !e.u || !e.v || !sorted || !idx || !g ||
      (rowwise && (!rbeg || !rind || !rval)))
    st = VRNERR_NO_MEMORY;
  int64_t links = 0;
  const int64_t base_links = static_cast<int64_t>(ncols) + nrows + nsos;
  if (!st) {
    int64_t at = 0;
    for (int32_t j = 0; j < ncols; ++j) {
      cbeg[j] = at;
      if (colcnt[j] <= 0) continue;
      for (int64_t k = matbeg[j]; k < matend[j]; ++k) {
        cind[at] = matind[k];
        cval[at++] = matval[k];
      }
    }
    cbeg[ncols] = at;
    for (int32_t i = 0; i < nrows; ++i) {
      r[i] = rhs[i];
      sn[i] = sense[i];
      // Ranged rows keep their sign: their range value is part of their colour.
      flag[i] = rhs[i] < -kSame && sense[i] != 'R';
    }
    sym_negate_rows(flag, ncols, cbeg, cbeg + 1, cind, cval, nrows, r, sn);
    clk_charge(counter, 4 * static_cast<uint64_t>(f));

    // The direct value: the most frequent coefficient (runs within 1e-10).
    std::memcpy(sorted, cval, sizeof(double) * static_cast<size_t>(f));
    util_sort_double(f, sorted, counter);
    bool single = true;
    for (int64_t k = 1; k < f && single; ++k) single = std::fabs(cval[k] - cval[0]) <= kSame;
    double direct = cval[0];
    if (!single) {
      int64_t best = 0;
      for (int64_t k = 0; k < f;) {
        int64_t end = k + 1;
        while (end < f && sorted[end] - sorted[k] <= kSame) ++end;
        if (end - k > best) {
          best = end - k;
          direct = sorted[k];
        }
        k = end;
      }
    }
    clk_charge(counter, 2 * static_cast<uint64_t>(f));

    if (rowwise) {
      for (int64_t k = 0; k < f; ++k) ++rbeg[cind[k] + 1];
      for (int32_t i = 0; i < nrows; ++i) rbeg[i + 1] += rbeg[i];
      int64_t *next = idx;   // reused as fill pointers, then as sort indices
      for (int32_t i = 0; i < nrows; ++i) next[i] = rbeg[i];
      for (int32_t j = 0; j < ncols; ++j)
        for (int64_t k = cbeg[j]; k < cbeg[j + 1]; ++k) {
          const int64_t p = next[cind[k]]++;
          rind[p] = j;
          rval[p] = cval[k];
        }
      clk_charge(counter, 2 * static_cast<uint64_t>(f));
    }
    // Edges of the nonzeros, grouping equal values per column (or per row).
    const int32_t majors = rowwise ? nrows : ncols;
    const int64_t *mbeg = rowwise ? rbeg : cbeg;
    const int32_t *mind = rowwise ? rind : cind;
    const double *mval = rowwise ? rval : cval;
    for (int32_t a = 0; a < majors; ++a) {
      const int64_t b0 = mbeg[a], b1 = mbeg[a + 1];
      if (b1 <= b0) continue;
      const int64_t major_vertex = rowwise ? static_cast<int64_t>(ncols) + a : a;
      auto minor_vertex = [&](int64_t k) {
        return rowwise ? static_cast<int64_t>(mind[k]) : static_cast<int64_t>(ncols) + mind[k];
      };
      if (single) {
        for (int64_t k = b0; k < b1; ++k) e.add(major_vertex, minor_vertex(k));
        continue;
      }
      const int64_t len = b1 - b0;
      for (int64_t k = 0; k < len; ++k) idx[k] = b0 + k;
      util_sort_lindex_by_double(len, mval, idx, counter);
      double prev = 0;
      int64_t hub = -1;
      for (int64_t k = 0; k < len; ++k) {
        const int64_t p = idx[k];
        const double v = mval[p];
        if (k == 0 || v - prev > kSame) {
          prev = v;
          if (std::fabs(v - direct) <= kSame) {
            hub = major_vertex;
          } else {
            hub = base_links + links;
            link_value[links++] = v;
            e.add(major_vertex, hub);
          }
        }
        e.add(hub, minor_vertex(p));
      }
      clk_charge(counter, 6 * static_cast<uint64_t>(len));
    }
    // SOS sets: a hub for type 1, position vertices for the others.
    for (int32_t s = 0; s < nsos; ++s) {
      const int64_t set_vertex = static_cast<int64_t>(ncols) + nrows + s;
      const int64_t m0 = sos->begins[s], m1 = sos->begins[s + 1];
      if (m1 <= m0) continue;
      if (sos->types[s] == '1') {
        const int64_t hub = base_links + links;
        link_value[links++] = kNone;
        e.add(set_vertex, hub);
        for (int64_t k = m0; k < m1; ++k)
          if (sos->members[k] >= 0 && sos->members[k] < ncols && colcnt[sos->members[k]] > 0)
            e.add(hub, sos->members[k]);
      } else {
        for (int64_t k = m0; k < m1; ++k) {
          const int32_t c = sos->members[k];
          if (c < 0 || c >= ncols || colcnt[c] <= 0) continue;
          const int64_t pv = base_links + links;
          link_value[links++] = static_cast<double>(k - m0 + 1);
          e.add(set_vertex, pv);
          e.add(c, pv);
        }
      }
    }
  }
  const int64_t nv = base_links + links;
  int64_t *colour = !st ? alloc_n<int64_t>(env, nv) : nullptr;
  int64_t *cls = !st ? alloc_n<int64_t>(env, std::max<int64_t>(std::max<int64_t>(ncols, nrows), links)) : nullptr;
  uint8_t *take = !st ? calloc_n<uint8_t>(env, ncols) : nullptr;
  if (!st && (!colour || !cls || !take)) st = VRNERR_NO_MEMORY;
  int64_t next_colour = 0;
  if (!st) {
    // Column colours.
    if (objective_mode) {
      for (int32_t j = 0; j < ncols; ++j) take[j] = 1;
      const int64_t classes = class_columns(env, ncols, take, obj, lb, ub, cls, &st);
      next_colour = 4 * classes;
      for (int32_t j = 0; j < ncols && !st; ++j) {
        const char t = types ? types[j] : 'C';
        switch (t) {
          case 'C': colour[j] = 4 * cls[j]; break;
          case 'B': colour[j] = 4 * cls[j] + 1; break;
          case 'I': colour[j] = 4 * cls[j] + 2; break;
          case 'D': colour[j] = 4 * cls[j] + 3; break;
          default: colour[j] = next_colour++; break;   // other types: a colour of their own
        }
      }
    } else {
      for (int32_t j = 0; j < ncols; ++j) take[j] = !types || types[j] == 'C';
      const int64_t classes = class_columns(env, ncols, take, obj, lb, ub, cls, &st);
      next_colour = classes;
      for (int32_t j = 0; j < ncols; ++j) colour[j] = take[j] ? cls[j] : next_colour++;
    }
  }
  if (!st) {
    // Link vertices by value.
    for (int64_t k = 0; k < links; ++k) idx[k] = k;
    if (links > 0) util_sort_lindex_by_double(links, link_value, idx, counter);
    const int64_t groups = group_sorted(links, link_value, idx, cls);
    for (int64_t k = 0; k < links; ++k) colour[base_links + idx[k]] = next_colour + cls[k];
    next_colour += groups;
    // Rows by right-hand side, then range value for ranged rows, in steps of three.
    double *key2 = sorted;   // range value per row (0 for other rows)
    for (int32_t i = 0; i < nrows; ++i) {
      idx[i] = i;
      key2[i] = sn[i] == 'R' && rngval ? rngval[i] : 0.0;
    }
    util_sort_lindex_by_double(nrows, r, idx, counter);
    // Within each right-hand-side group, order by range value.
    {
      int64_t start = 0;
      while (start < nrows) {
        int64_t end = start + 1;
        while (end < nrows && r[idx[end]] - r[idx[start]] <= kSame) ++end;
        if (end - start > 1) util_sort_lindex_by_double(end - start, key2, idx + start, counter);
        start = end;
      }
    }
    int64_t base = next_colour - 3;
    int64_t head = -1;
    for (int64_t k = 0; k < nrows; ++k) {
      const int64_t i = idx[k];
      if (head < 0 || r[i] - r[head] > kSame || std::fabs(key2[i] - key2[head]) > kSame) {
        head = i;
        base += 3;
      }
      colour[ncols + i] = base + (sn[i] == 'E' ? 0 : sn[i] == 'L' ? 1 : 2);
    }
    if (nrows == 0) base = next_colour;
    // SOS sets: by size and type.
    int64_t largest = 0;
    for (int32_t s = 0; s < nsos; ++s) {
      const int64_t z = sos->begins[s + 1] - sos->begins[s];
      if (z > largest) largest = z;
      colour[ncols + nrows + s] = z >= 1 ? base + 3 + 2 * z + (sos->types[s] != '1') : base + 3;
    }
    next_colour = base + 2 * largest + 5;
    clk_charge(counter, 3 * static_cast<uint64_t>(ncols + nrows));
  }
  if (!st) {
    // Adjacency by counting sort; isolated vertices get colours of their own.
    const int64_t edges = e.count;
    const int64_t head = (nv + 1 + 1) / 2 * 2;
    int64_t *block = alloc_n<int64_t>(env, head + 2 * edges);
    if (!block) {
      st = VRNERR_NO_MEMORY;
    } else {
      int64_t *begin = block, *adj = block + head;
      std::memset(begin, 0, sizeof(int64_t) * static_cast<size_t>(nv + 1));
      for (int64_t k = 0; k < edges; ++k) {
        ++begin[e.u[k] + 1];
        ++begin[e.v[k] + 1];
      }
      uint64_t isolated = 0;
      for (int64_t v = nv - 1; v >= 0; --v)
        if (begin[v + 1] == 0) {
          colour[v] = next_colour++;
          ++isolated;
        }
      for (int64_t v = 0; v < nv; ++v) begin[v + 1] += begin[v];
      for (int64_t k = 0; k < edges; ++k) {
        adj[--begin[e.u[k] + 1]] = e.v[k];
        adj[--begin[e.v[k] + 1]] = e.u[k];
      }
      // Each list was filled backwards from its end: begin[v + 1] is now its start.
      for (int64_t v = 0; v < nv; ++v) begin[v] = begin[v + 1];
      begin[nv] = 2 * edges;
      g->vertex_count = static_cast<uint64_t>(nv);
      g->edge_count = static_cast<uint64_t>(edges);
      g->isolated_count = isolated;
      g->begin = begin;
      g->adjacency = adj;
      g->colour = colour;
      colour = nullptr;
      g->colour_count = next_colour;
      g->column_count = ncols;
      g->other_count = nrows + nsos;
      clk_charge(counter, 2 * static_cast<uint64_t>(nv) + 2 * static_cast<uint64_t>(edges));
    }
  }
  release(env, &cbeg);
  release(env, &cind);
  release(env, &cval);
  release(env, &r);
  release(env, &sn);
  release(env, &flag);
  release(env, &link_value);
  release(env, &e.u);
  release(env, &e.v);
  release(env, &sorted);
  release(env, &idx);
  release(env, &rbeg);
  release(env, &rind);
  release(env, &rval);
  release(env, &colour);
  release(env, &cls);
  release(env, &take);
  if (st) {
    sym_free_graph(env, &g);
    return st;
  }
  *graph = g;
  return 0;
}

// ---------------------------------------------------------------------------
// Generator lists

GeneratorList *sym_create_generator_list(Environment *env, int *status) {
  auto *l = calloc_n<GeneratorList>(env, 1);
  if (status) *status = l ? 0 : VRNERR_NO_MEMORY;
  return l;
}

int sym_init_generator_list(Environment *env, GeneratorList *list, int32_t columns, int32_t others, int64_t capacity) {
  list->column_count = columns;
  list->other_count = others;
  if (capacity > INT32_MAX) capacity = INT32_MAX;
  list->generators = calloc_n<int64_t *>(env, capacity);
  list->lengths = calloc_n<int64_t>(env, capacity);
  if (!list->generators || !list->lengths) {
    release(env, &list->generators);
    release(env, &list->lengths);
    return VRNERR_NO_MEMORY;
  }
  list->capacity = static_cast<int32_t>(capacity);
  list->count = 0;
  return 0;
}

int sym_append_generator(Environment *env, GeneratorList *list, int64_t length, const int64_t *entries) {
  if (list->count >= list->capacity) return 0;
  int64_t *copy = alloc_n<int64_t>(env, length);
  if (!copy) return VRNERR_NO_MEMORY;
  std::memcpy(copy, entries, sizeof(int64_t) * static_cast<size_t>(length));
  list->generators[list->count] = copy;
  list->lengths[list->count++] = length;
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(length));
  return 0;
}

void sym_free_generator_list(Environment *env, GeneratorList **list_p) {
  if (!list_p || !*list_p) return;
  GeneratorList *l = *list_p;
  for (int32_t k = 0; k < l->count; ++k) release(env, &l->generators[k]);
  release(env, &l->generators);
  release(env, &l->lengths);
  release(env, list_p);
}

// ---------------------------------------------------------------------------
// The search

// One depth of the search tree.
struct SearchLevel {
  int64_t trail_mark;     // trail size when the level was entered
  int64_t target_start;   // start of the target cell (the vertex count at a leaf)
  int64_t first_vertex;   // vertex individualised first (the first path's)
  int64_t trace_begin;    // the first path's trace of the refinement into the next level
  int64_t trace_end;
  int64_t *candidates;    // vertices of the target cell (copy)
  int64_t capacity;       // room in candidates
  int64_t count;          // candidates held
  int64_t next;           // next candidate to try
};

struct AutomorphismSearch {
  Environment *env;
  int32_t print;                 // progress and result lines
  int64_t progress_lines;        // progress lines printed
  int64_t n;                     // vertices
  int64_t isolated;              // vertices without edges
  const ColoredGraph *graph;
  const int64_t *begin, *adj;    // adjacency of the graph
  const char *types;             // column types
  int32_t mode;                  // 0 LP, 1 MIP, 3 presolve
  int32_t columns, others;       // column and other (row, SOS) vertex counts
  // ordered partition
  int64_t *order;                // position -> vertex
  int64_t *where;                // vertex -> position
  int64_t *cell_of;              // position -> start of its cell
  int64_t *cell_len;             // [start] length of the cell starting there
  uint8_t *queued;               // [start] waiting in the queue
  int64_t *queue;                // ring of cell starts (capacity n)
  int64_t qhead, qcount;
  // refinement scratch
  int64_t *hits;                 // [vertex] splitter neighbours (zero between uses)
  int64_t *touched;              // touched vertices
  int64_t *copy;                 // splitter vertices
  int64_t *tail;                 // touched vertices of one cell, by hit count
  // trail of splits: (cell start, length before, first position that changed)
  int64_t *trail;                // 3 entries per split
  int64_t trail_size, trail_cap;
  // trace of the first path and its comparison
  uint64_t *trace;
  int64_t trace_size, trace_cap;
  int32_t comparing;             // compare the refinement with trace[trace_pos .. trace_end)
  int64_t trace_pos, trace_end;
  int32_t mismatch;
  int32_t recording;             // append the refinement's events to the trace
  // first leaf and the position-wise map onto it
  int32_t have_leaf;
  int64_t *leaf_order, *leaf_where;
  int64_t *moved;                // positions swapped since the first leaf (or the last reset)
  uint8_t *moved_flag;
  int64_t nmoved;
  uint8_t *mark;                 // [vertex] scratch flags, zero between uses
  // orbits
  int64_t *parent;
  int32_t *orbit_size;
  int32_t column_merges, other_merges;
  int32_t *snapshot;             // mode 3: orbit roots at the snapshot
  int64_t snapshot_level;
  int32_t snapshot_taken;
  // levels
  SearchLevel *levels;           // [n + 1]
  int64_t leaf_depth;            // branching levels of the first path
  int64_t extension;             // levels that make the first leaf discrete (modes 1, 3)
  int32_t *level_factor;         // [n + 1] orbit size of the first-path vertex, 0 none
  // generators
  GeneratorList *generators;
  int64_t *cycles;               // [2n] an automorphism in cycle form (columns)
  int64_t leaves;                // 0 before the first leaf, then 1 + automorphisms
  // selector of the first path
  int32_t select_mode;           // 0 any, 1 non-continuous columns, 4 then 5 (any column)
  int64_t select_next, select_limit;
  // limits
  uint64_t iterations;
  uint64_t threshold_base;
  double allowance;
  int32_t deadline_set;
  uint64_t deadline;
  int32_t stopped;               // a stop status ended the search
  int32_t stop_status;
  Stopwatch watch;
  double last_progress_ticks;
};

namespace {

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h * 0xff51afd7ed558ccdULL;
}

bool grow_trail(AutomorphismSearch *s) {
  if (s->trail_size + 3 <= s->trail_cap) return true;
  int64_t cap = s->trail_cap < 64 ? 64 : 2 * s->trail_cap;
  if (!mem_resize_n(s->env->allocator, &s->trail, cap)) return false;
  s->trail_cap = cap;
  return true;
}

bool grow_trace(AutomorphismSearch *s) {
  if (s->trace_size < s->trace_cap) return true;
  int64_t cap = s->trace_cap < 256 ? 256 : 2 * s->trace_cap;
  if (!mem_resize_n(s->env->allocator, &s->trace, cap)) return false;
  s->trace_cap = cap;
  return true;
}

int64_t find_root(AutomorphismSearch *s, int64_t v) {
  int64_t r = v;
  while (s->parent[r] != r) r = s->parent[r];
  while (s->parent[v] != r) {
    const int64_t next = s->parent[v];
    s->parent[v] = r;
    v = next;
  }
  return r;
}

// Joins the orbits of a and b (the smaller root becomes the parent).
void join_orbits(AutomorphismSearch *s, int64_t a, int64_t b) {
  int64_t ra = find_root(s, a), rb = find_root(s, b);
  if (ra == rb) return;
  if (rb < ra) std::swap(ra, rb);
  s->parent[rb] = ra;
  s->orbit_size[ra] += s->orbit_size[rb];
  if (rb < s->columns) ++s->column_merges;
  else if (rb < s->columns + s->others) ++s->other_merges;
}

void swap_positions(AutomorphismSearch *s, int64_t p, int64_t q) {
  if (p == q) return;
  const int64_t a = s->order[p], b = s->order[q];
  s->order[p] = b;
  s->order[q] = a;
  s->where[b] = p;
  s->where[a] = q;
  if (s->have_leaf) {
    if (!s->moved_flag[p]) {
      s->moved_flag[p] = 1;
      s->moved[s->nmoved++] = p;
    }
    if (!s->moved_flag[q]) {
      s->moved_flag[q] = 1;
      s->moved[s->nmoved++] = q;
    }
  }
}

void enqueue(AutomorphismSearch *s, int64_t start) {
  if (s->queued[start]) return;
  s->queued[start] = 1;
  s->queue[(s->qhead + s->qcount) % s->n] = start;
  ++s->qcount;
}

// One event of the refinement: appended on the first path, compared after it.
void event(AutomorphismSearch *s, uint64_t h) {
  if (s->recording) {
    if (!grow_trace(s)) {
      s->stop_status = VRNERR_NO_MEMORY;
      s->mismatch = 1;
      return;
    }
    s->trace[s->trace_size++] = h;
  } else if (s->comparing) {
    if (s->trace_pos >= s->trace_end || s->trace[s->trace_pos] != h) s->mismatch = 1;
    else ++s->trace_pos;
  }
}

// Splits the cell at start c (length len) whose last g positions are to hold
// tail[0..g) (sorted by hit count ascending); the untouched vertices keep the
// front.  Records the split on the trail and queues the new parts.
bool split_cell(AutomorphismSearch *s, int64_t c, int64_t len, int64_t g, uint64_t *h) {
  const int64_t *tail = s->tail;
  const int64_t t0 = c + len - g;
  // Place by swapping each wanted vertex into its final slot.
  for (int64_t k = 0; k < g; ++k) swap_positions(s, t0 + k, s->where[tail[k]]);
  // Parts: the untouched front, then one part per hit count.
  int64_t parts = (g < len) ? 1 : 0;
  for (int64_t k = 0; k < g; ++k)
    if (k == 0 || s->hits[tail[k]] != s->hits[tail[k - 1]]) ++parts;
  *h = mix(*h, static_cast<uint64_t>(c));
  *h = mix(*h, static_cast<uint64_t>(g));
  for (int64_t k = 0; k < g; ++k)
    if (k == 0 || s->hits[tail[k]] != s->hits[tail[k - 1]]) *h = mix(*h, static_cast<uint64_t>(s->hits[tail[k]]));
  if (parts <= 1) return true;
  if (!grow_trail(s)) return false;
  s->trail[s->trail_size++] = c;
  s->trail[s->trail_size++] = len;
  s->trail[s->trail_size++] = t0 == c ? c : t0;
  const bool was_queued = s->queued[c] != 0;
  // Lay out the parts.
  int64_t largest_start = -1, largest_len = 0;
  if (g < len) {
    s->cell_len[c] = len - g;
    largest_start = c;
    largest_len = len - g;
  }
  int64_t k = 0;
  while (k < g) {
    int64_t e = k + 1;
    while (e < g && s->hits[tail[e]] == s->hits[tail[k]]) ++e;
    const int64_t ps = t0 + k, pl = e - k;
    s->cell_len[ps] = pl;
    for (int64_t p = ps; p < ps + pl; ++p) s->cell_of[p] = ps;
    if (pl > largest_len) {
      largest_len = pl;
      largest_start = ps;
    }
    k = e;
  }
  // Queue: every new part when the cell waited already, else all but the
  // first largest part.
  if (g < len && (was_queued || largest_start != c)) enqueue(s, c);
  k = 0;
  while (k < g) {
    int64_t e = k + 1;
    while (e < g && s->hits[tail[e]] == s->hits[tail[k]]) ++e;
    const int64_t ps = t0 + k;
    if (was_queued || ps != largest_start) enqueue(s, ps);
    k = e;
  }
  return true;
}

// Refines the partition until the queue is empty (or a comparison fails).
// Returns false after an allocation failure (stop_status 1001).
bool refine(AutomorphismSearch *s) {
  WorkCounter *counter = env_counter(s->env);
  uint64_t work = 0;
  while (s->qcount > 0 && !s->mismatch) {
    const int64_t sp = s->queue[s->qhead];
    s->qhead = (s->qhead + 1) % s->n;
    --s->qcount;
    s->queued[sp] = 0;
    const int64_t k = s->cell_len[sp];
    work += 6;
    for (int64_t i = 0; i < k; ++i) s->copy[i] = s->order[sp + i];
    int64_t nt = 0;
    for (int64_t i = 0; i < k; ++i) {
      const int64_t v = s->copy[i];
      for (int64_t a = s->begin[v]; a < s->begin[v + 1]; ++a) {
        const int64_t w = s->adj[a];
        if (s->hits[w]++ == 0) s->touched[nt++] = w;
      }
      work += 11 * static_cast<uint64_t>(s->begin[v + 1] - s->begin[v]);
    }
    // Touched vertices grouped by cell start, then hit count.
    uint64_t h = mix(static_cast<uint64_t>(sp), static_cast<uint64_t>(k));
    if (nt > 0) {
      // Sort by (cell start, hits): keys packed into one 64-bit comparison.
      std::sort(s->touched, s->touched + nt, [s](int64_t a, int64_t b) {
        const int64_t ca = s->cell_of[s->where[a]], cb = s->cell_of[s->where[b]];
        if (ca != cb) return ca < cb;
        if (s->hits[a] != s->hits[b]) return s->hits[a] < s->hits[b];
        return a < b;
      });
      work += 4 * static_cast<uint64_t>(nt);
      int64_t i = 0;
      while (i < nt) {
        const int64_t c = s->cell_of[s->where[s->touched[i]]];
        int64_t j = i + 1;
        while (j < nt && s->cell_of[s->where[s->touched[j]]] == c) ++j;
        const int64_t len = s->cell_len[c];
        if (len > 1) {
          const int64_t g = j - i;
          for (int64_t q = 0; q < g; ++q) s->tail[q] = s->touched[i + q];
          if (!split_cell(s, c, len, g, &h)) {
            s->stop_status = VRNERR_NO_MEMORY;
            s->mismatch = 1;
          }
          work += 8 * static_cast<uint64_t>(g);
        } else if (s->comparing || s->recording) {
          h = mix(h, static_cast<uint64_t>(c) ^ (static_cast<uint64_t>(s->hits[s->touched[i]]) << 40));
        }
        i = j;
      }
    }
    for (int64_t i = 0; i < nt; ++i) s->hits[s->touched[i]] = 0;
    event(s, h);
  }
  clk_charge(counter, work);
  if (s->stop_status == VRNERR_NO_MEMORY) return false;
  if (s->comparing && !s->mismatch && s->trace_pos != s->trace_end) s->mismatch = 1;
  if (s->mismatch) {
    // Empty the queue for the next refinement.
    while (s->qcount > 0) {
      s->queued[s->queue[s->qhead]] = 0;
      s->qhead = (s->qhead + 1) % s->n;
      --s->qcount;
    }
  }
  return true;
}

// Makes v a cell of its own (the last position of its cell) and refines.
// Returns false after an allocation failure.
bool individualize(AutomorphismSearch *s, int64_t v) {
  const int64_t p = s->where[v];
  const int64_t c = s->cell_of[p];
  const int64_t len = s->cell_len[c];
  s->mismatch = 0;
  if (len > 1) {
    if (!grow_trail(s)) {
      s->stop_status = VRNERR_NO_MEMORY;
      return false;
    }
    const int64_t last = c + len - 1;
    swap_positions(s, p, last);
    s->trail[s->trail_size++] = c;
    s->trail[s->trail_size++] = len;
    s->trail[s->trail_size++] = last;
    s->cell_len[c] = len - 1;
    s->cell_len[last] = 1;
    s->cell_of[last] = last;
    enqueue(s, last);
  }
  return refine(s);
}

// Undoes the splits recorded after mark, newest first.
void backtrack(AutomorphismSearch *s, int64_t mark) {
  uint64_t work = 0;
  while (s->trail_size > mark) {
    s->trail_size -= 3;
    const int64_t c = s->trail[s->trail_size], len = s->trail[s->trail_size + 1],
                  from = s->trail[s->trail_size + 2];
    for (int64_t p = from; p < c + len; ++p) s->cell_of[p] = c;
    s->cell_len[c] = len;
    work += static_cast<uint64_t>(c + len - from);
  }
  clk_charge(env_counter(s->env), work);
}

// The first path's target cell: the cell of the first qualifying vertex (in
// vertex order from where the last scan stopped) whose cell is not a singleton;
// -1 for a leaf.
int64_t next_target(AutomorphismSearch *s) {
  uint64_t work = 0;
  for (;;) {
    while (s->select_limit >= 0 && s->select_next < s->select_limit) {
      const int64_t v = s->select_next;
      work += 4;
      bool ok = true;
      if (s->select_mode == 1 || s->select_mode == 4) ok = s->types[v] != 'C' && s->types[v] != 'S';
      if (ok && s->cell_len[s->cell_of[s->where[v]]] > 1) {
        clk_charge(env_counter(s->env), work);
        return s->cell_of[s->where[v]];
      }
      ++s->select_next;
    }
    if (s->select_mode == 4) {
      s->select_mode = 5;
      s->select_limit = s->columns;
      s->select_next = 0;
      continue;
    }
    s->select_limit = -1;
    clk_charge(env_counter(s->env), work);
    return -1;
  }
}

int64_t smallest_in_cell(const AutomorphismSearch *s, int64_t c) {
  int64_t best = -1;
  for (int64_t p = c; p < c + s->cell_len[c]; ++p)
    if (best < 0 || s->order[p] < best) best = s->order[p];
  return best;
}

// The image of vertex x under the position-wise map onto the first leaf.
int64_t image_of(const AutomorphismSearch *s, int64_t x) { return s->order[s->leaf_where[x]]; }

// Whether the current position-wise map preserves every edge at the moved
// vertices (both directions follow from equal degrees).
bool is_automorphism(AutomorphismSearch *s) {
  uint64_t work = 0;
  bool ok = true;
  for (int64_t k = 0; k < s->nmoved && ok; ++k) {
    const int64_t p = s->moved[k];
    const int64_t x = s->leaf_order[p], y = s->order[p];
    if (x == y) continue;
    if (s->graph->colour[x] != s->graph->colour[y] ||
        s->begin[x + 1] - s->begin[x] != s->begin[y + 1] - s->begin[y]) {
      ok = false;
      break;
    }
    for (int64_t a = s->begin[y]; a < s->begin[y + 1]; ++a) s->mark[s->adj[a]] = 1;
    for (int64_t a = s->begin[x]; a < s->begin[x + 1] && ok; ++a) ok = s->mark[image_of(s, s->adj[a])] != 0;
    for (int64_t a = s->begin[y]; a < s->begin[y + 1]; ++a) s->mark[s->adj[a]] = 0;
    work += 3 * static_cast<uint64_t>(s->begin[x + 1] - s->begin[x]) + 8;
  }
  clk_charge(env_counter(s->env), work);
  return ok;
}

// Records the current map as an automorphism: orbits joined, column cycles
// appended to the generator list, the order reset to the first leaf's.
int record_automorphism(AutomorphismSearch *s, int64_t level) {
  uint64_t work = 0;
  int64_t written = 0;
  for (int64_t k = 0; k < s->nmoved; ++k) {
    const int64_t p = s->moved[k];
    const int64_t x = s->leaf_order[p];
    if (s->mark[x] || image_of(s, x) == x) continue;
    // One cycle x, perm(x), ...
    int64_t y = x;
    do {
      s->mark[y] = 1;
      if (x < s->columns) s->cycles[written++] = y;
      const int64_t z = image_of(s, y);
      join_orbits(s, y, z);
      y = z;
      work += 6;
    } while (y != x);
    if (x < s->columns) s->cycles[written++] = x;
  }
  // Clear the marks and return to the first leaf's order.
  for (int64_t k = 0; k < s->nmoved; ++k) {
    const int64_t p = s->moved[k];
    s->mark[s->leaf_order[p]] = 0;
    s->mark[s->order[p]] = 0;
  }
  for (int64_t k = 0; k < s->nmoved; ++k) {
    const int64_t p = s->moved[k];
    s->order[p] = s->leaf_order[p];
    s->where[s->order[p]] = p;
    s->moved_flag[p] = 0;
    work += 8;
  }
  s->nmoved = 0;
  ++s->leaves;
  if (level >= 0 && level < s->leaf_depth)
    s->level_factor[level] = s->orbit_size[find_root(s, s->levels[level].first_vertex)];
  clk_charge(env_counter(s->env), work);
  const bool keep = s->generators && written > 0 && (s->mode != 3 || s->snapshot_taken);
  if (keep) return sym_append_generator(s->env, s->generators, written, s->cycles);
  return 0;
}

// Follows the first leaf's extension levels (compare on) and tests the map.
// 1 automorphism found, 0 not, negative: allocation failure.
int finish_leaf(AutomorphismSearch *s) {
  if (is_automorphism(s)) return 1;
  for (int64_t e = 0; e < s->extension; ++e) {
    SearchLevel &lv = s->levels[s->leaf_depth + e];
    const int64_t v = smallest_in_cell(s, lv.target_start);
    s->comparing = 1;
    s->trace_pos = s->levels[s->leaf_depth + e].trace_begin;
    s->trace_end = s->levels[s->leaf_depth + e].trace_end;
    if (!individualize(s, v)) return -1;
    if (s->mismatch) return 0;
  }
  return is_automorphism(s) ? 1 : 0;
}

// The loop's checks: the work allowance and the stop poll.
// Returns true when the search must end (stopped set for a stop status).
bool checks(AutomorphismSearch *s, int64_t depth) {
  ++s->iterations;
  WorkCounter *counter = env_counter(s->env);
  clk_charge(counter, 4);
  // The stop poll comes first and does not hang on the depth alone: a search
  // that stays at depths off the multiples of ten, or below the work
  // threshold, while each step sorts and refines a large cell, would
  // otherwise run past a time limit or an abort for minutes.
  if (depth % 10 == 0 || s->iterations % 16 == 0) {
    const int st = env_check_termination(s->env);
    if (st) {
      s->stopped = 1;
      s->stop_status = st;
      return true;
    }
  }
  const uint64_t threshold =
      s->threshold_base + (static_cast<uint64_t>(s->columns) / 16 + 1) * static_cast<uint64_t>(s->leaves);
  if (s->mode != 0 && s->iterations <= threshold) return false;
  if (s->allowance > 0 && s->deadline_set) {
    auto stretch = [](double c, double merges) {
      const double q = c + std::floor(c / 4);
      return q - merges > 0 ? q / (q - merges) : 1e30;
    };
    const double f = std::max(stretch(s->columns, s->column_merges), stretch(s->others, s->other_merges));
    if (static_cast<double>(counter->count) > static_cast<double>(s->deadline) + (f - 1) * s->allowance) return true;
  }
  if (depth % 10 == 0) {
    if (s->print) {
      const double t = clk_stopwatch_ticks(s->env, &s->watch);
      if (t - s->last_progress_ticks >= 10000) {
        s->last_progress_ticks = t;
        clk_print_elapsed(s->env, s->env->channel_ptr[2], "Elapsed time for symmetry detection = ", &s->watch, -1,
                          nullptr);
        ++s->progress_lines;
      }
    }
  }
  return false;
}

// Loads the candidates of the cell at start c into level lv.
bool load_candidates(AutomorphismSearch *s, SearchLevel &lv, int64_t c) {
  const int64_t len = s->cell_len[c];
  if (lv.capacity < len) {
    if (!mem_resize_n(s->env->allocator, &lv.candidates, len)) return false;
    lv.capacity = len;
  }
  for (int64_t k = 0; k < len; ++k) lv.candidates[k] = s->order[c + k];
  // Ascending vertex numbers: the order in which candidates are tried.
  std::sort(lv.candidates, lv.candidates + len);
  lv.count = len;
  lv.next = 0;
  clk_charge(env_counter(s->env), 4 * static_cast<uint64_t>(len));
  return true;
}

// Searches below the first path from depth d0 (entered with the node at d0
// refined and matching the first path).  1 automorphism found, 0 none,
// negative: stop (stop_status set).
int search_below(AutomorphismSearch *s, int64_t d0) {
  int64_t d = d0;
  // Each level below d0 enters with its trail mark; candidates loaded on entry.
  s->levels[d].trail_mark = s->trail_size;
  if (d == s->leaf_depth) {
    const int r = finish_leaf(s);
    return r < 0 ? -1 : r;
  }
  if (!load_candidates(s, s->levels[d], s->levels[d].target_start)) {
    s->stop_status = VRNERR_NO_MEMORY;
    return -1;
  }
  for (;;) {
    if (checks(s, d)) return -1;
    SearchLevel &lv = s->levels[d];
    if (lv.next >= lv.count) {
      // Level exhausted: up one level.
      if (d == d0) return 0;
      --d;
      backtrack(s, s->levels[d].trail_mark);
      continue;
    }
    const int64_t u = lv.candidates[lv.next++];
    backtrack(s, lv.trail_mark);
    s->comparing = 1;
    s->trace_pos = s->levels[d].trace_begin;
    s->trace_end = s->levels[d].trace_end;
    if (!individualize(s, u)) return -1;
    if (s->mismatch) continue;
    const int64_t nd = d + 1;
    s->levels[nd].trail_mark = s->trail_size;
    if (nd == s->leaf_depth) {
      const int r = finish_leaf(s);
      if (r < 0) return -1;
      if (r == 1) return 1;
      backtrack(s, lv.trail_mark);
      continue;
    }
    if (!load_candidates(s, s->levels[nd], s->levels[nd].target_start)) {
      s->stop_status = VRNERR_NO_MEMORY;
      return -1;
    }
    d = nd;
  }
}

}  // namespace

AutomorphismSearch *sym_create_search(Environment *env, const ColoredGraph *graph, const char *types, int mode) {
  auto *s = calloc_n<AutomorphismSearch>(env, 1);
  if (!s) return nullptr;
  const int64_t n = static_cast<int64_t>(graph->vertex_count);
  s->env = env;
  s->n = n;
  s->graph = graph;
  s->begin = graph->begin;
  s->adj = graph->adjacency;
  s->types = types;
  s->mode = mode;
  s->columns = graph->column_count;
  s->others = graph->other_count;
  s->isolated = static_cast<int64_t>(graph->isolated_count);
  s->order = alloc_n<int64_t>(env, n);
  s->where = alloc_n<int64_t>(env, n);
  s->cell_of = alloc_n<int64_t>(env, n);
  s->cell_len = calloc_n<int64_t>(env, n);
  s->queued = calloc_n<uint8_t>(env, n);
  s->queue = alloc_n<int64_t>(env, n);
  s->hits = calloc_n<int64_t>(env, n);
  s->touched = alloc_n<int64_t>(env, n);
  s->copy = alloc_n<int64_t>(env, n);
  s->tail = alloc_n<int64_t>(env, n);
  s->leaf_order = alloc_n<int64_t>(env, n);
  s->leaf_where = alloc_n<int64_t>(env, n);
  s->moved = alloc_n<int64_t>(env, n);
  s->moved_flag = calloc_n<uint8_t>(env, n);
  s->mark = calloc_n<uint8_t>(env, n);
  s->parent = alloc_n<int64_t>(env, n);
  s->orbit_size = alloc_n<int32_t>(env, n);
  s->levels = calloc_n<SearchLevel>(env, n + 2);
  s->level_factor = calloc_n<int32_t>(env, n + 2);
  s->cycles = alloc_n<int64_t>(env, 2 * n + 2);
  if (mode == 3) s->snapshot = alloc_n<int32_t>(env, n);
  if (!s->order || !s->where || !s->cell_of || !s->cell_len || !s->queued || !s->queue || !s->hits || !s->touched ||
      !s->copy || !s->tail || !s->leaf_order || !s->leaf_where || !s->moved || !s->moved_flag || !s->mark ||
      !s->parent || !s->orbit_size || !s->levels || !s->level_factor || !s->cycles || (mode == 3 && !s->snapshot)) {
    sym_free_search(env, &s);
    return nullptr;
  }
  return s;
}

void sym_free_search(Environment *env, AutomorphismSearch **search_p) {
  if (!search_p || !*search_p) return;
  AutomorphismSearch *s = *search_p;
  if (s->levels)
    for (int64_t d = 0; d < s->n + 2; ++d) release(env, &s->levels[d].candidates);
  release(env, &s->order);
  release(env, &s->where);
  release(env, &s->cell_of);
  release(env, &s->cell_len);
  release(env, &s->queued);
  release(env, &s->queue);
  release(env, &s->hits);
  release(env, &s->touched);
  release(env, &s->copy);
  release(env, &s->tail);
  release(env, &s->trail);
  release(env, &s->trace);
  release(env, &s->leaf_order);
  release(env, &s->leaf_where);
  release(env, &s->moved);
  release(env, &s->moved_flag);
  release(env, &s->mark);
  release(env, &s->parent);
  release(env, &s->orbit_size);
  release(env, &s->snapshot);
  release(env, &s->levels);
  release(env, &s->level_factor);
  release(env, &s->cycles);
  release(env, search_p);
}

void sym_search_attach(AutomorphismSearch *s, GeneratorList *list, int print) {
  s->generators = list;
  s->print = print;
}

double sym_search_order_log10(const AutomorphismSearch *s) {
  double x = 0;
  for (int64_t d = 0; d < s->leaf_depth; ++d)
    if (s->level_factor[d] > 0) x += std::log10(static_cast<double>(s->level_factor[d]));
  return x;
}

int64_t sym_search_orbit_root(AutomorphismSearch *s, int64_t v) { return find_root(s, v); }

int64_t sym_search_snapshot_root(const AutomorphismSearch *s, int64_t v) {
  return s->snapshot && s->snapshot_taken ? s->snapshot[v] : v;
}

void sym_format_order_line(double log10_order, char *buf, int size) {
  buf[0] = 0;
  const int e = static_cast<int>(std::floor(log10_order + 1e-12));
  const double mantissa = std::pow(10.0, log10_order - e);
  if (!(e > 0 || mantissa > 1 + 1e-9)) return;
  if (e < 7)
    std::snprintf(buf, static_cast<size_t>(size), "Found %lld symmetric permutations.",
                  static_cast<long long>(std::llround(std::pow(10.0, log10_order))));
  else
    std::snprintf(buf, static_cast<size_t>(size), "Found %fe+%d symmetric permutations.", mantissa, e);
}

namespace {

// Initial partition: cells by colour ascending, vertices ascending inside,
// split by degree (largest degree last); then refined.
bool init_partition(AutomorphismSearch *s) {
  const int64_t n = s->n;
  const int64_t *colour = s->graph->colour;
  for (int64_t v = 0; v < n; ++v) {
    s->order[v] = v;
    s->parent[v] = v;
    s->orbit_size[v] = 1;
  }
  std::sort(s->order, s->order + n, [colour, s](int64_t a, int64_t b) {
    if (colour[a] != colour[b]) return colour[a] < colour[b];
    const int64_t da = s->begin[a + 1] - s->begin[a], db = s->begin[b + 1] - s->begin[b];
    if (da != db) return da < db;
    return a < b;
  });
  for (int64_t p = 0; p < n; ++p) s->where[s->order[p]] = p;
  int64_t p = 0;
  while (p < n) {
    const int64_t v = s->order[p];
    const int64_t dv = s->begin[v + 1] - s->begin[v];
    int64_t q = p + 1;
    while (q < n && colour[s->order[q]] == colour[v] && s->begin[s->order[q] + 1] - s->begin[s->order[q]] == dv) ++q;
    s->cell_len[p] = q - p;
    for (int64_t r = p; r < q; ++r) s->cell_of[r] = p;
    enqueue(s, p);
    p = q;
  }
  clk_charge(env_counter(s->env), 8 * static_cast<uint64_t>(n));
  s->comparing = 0;
  s->recording = 0;
  s->mismatch = 0;
  return refine(s);
}

}  // namespace

int sym_run_search(Environment *env, AutomorphismSearch *s, double work_allowance) {
  s->allowance = work_allowance;
  s->threshold_base = 3 * static_cast<uint64_t>(s->n - s->isolated) + 10;
  s->snapshot_level = -1;
  s->select_mode = s->mode == 0 ? 0 : s->mode == 1 ? 1 : 4;
  s->select_next = 0;
  s->select_limit = s->mode == 0 ? s->n : s->columns;
  clk_init_stopwatch(&s->watch);
  if (env->mip_params->mipdisplay > 0) clk_start_stopwatch(env, &s->watch);
  if (!init_partition(s)) return VRNERR_NO_MEMORY;

  // The first path: individualise the first qualifying vertex of the target
  // cell at every level, recording the refinement's trace.
  int64_t depth = 0;
  for (;;) {
    SearchLevel &lv = s->levels[depth];
    lv.trail_mark = s->trail_size;
    const int64_t c = next_target(s);
    // Mode 3: the first level reached once the integer columns are done is
    // the snapshot level (also when it is the leaf).
    if (s->mode == 3 && s->snapshot_level < 0 && (s->select_mode == 5 || c < 0)) s->snapshot_level = depth;
    if (c < 0) break;
    if (s->mode == 3 && s->snapshot_level < 0 && s->select_mode == 5) s->snapshot_level = depth;
    lv.target_start = c;
    lv.first_vertex = smallest_in_cell(s, c);
    lv.trace_begin = s->trace_size;
    s->recording = 1;
    if (!individualize(s, lv.first_vertex)) return VRNERR_NO_MEMORY;
    s->recording = 0;
    lv.trace_end = s->trace_size;
    ++depth;
    if (checks(s, depth) && s->stopped) return s->stop_status;
  }
  s->leaf_depth = depth;
  s->levels[depth].target_start = s->n;
  // Modes 1 and 3: the first leaf made discrete by individualising the
  // smallest vertex of the first non-singleton cell, level after level.
  s->extension = 0;
  if (s->mode != 0) {
    int64_t p = 0;
    for (;;) {
      while (p < s->n && s->cell_len[s->cell_of[p]] <= 1) ++p;
      if (p >= s->n) break;
      SearchLevel &lv = s->levels[depth + s->extension];
      lv.trail_mark = s->trail_size;
      lv.target_start = s->cell_of[p];
      lv.first_vertex = smallest_in_cell(s, lv.target_start);
      lv.trace_begin = s->trace_size;
      s->recording = 1;
      if (!individualize(s, lv.first_vertex)) return VRNERR_NO_MEMORY;
      s->recording = 0;
      lv.trace_end = s->trace_size;
      ++s->extension;
    }
  }
  std::memcpy(s->leaf_order, s->order, sizeof(int64_t) * static_cast<size_t>(s->n));
  std::memcpy(s->leaf_where, s->where, sizeof(int64_t) * static_cast<size_t>(s->n));
  s->have_leaf = 1;
  s->nmoved = 0;
  s->leaves = 1;
  if (s->allowance > 0) {
    s->deadline_set = 1;
    s->deadline = env_counter(env)->count + static_cast<uint64_t>(2 * s->allowance);
  }

  if (s->mode == 3 && s->snapshot_level == s->leaf_depth) {
    for (int64_t v = 0; v < s->n; ++v) s->snapshot[v] = static_cast<int32_t>(v);
    s->snapshot_taken = 1;
  }
  // Back up the first path: at each level try one vertex per orbit.
  bool ended = false;
  for (int64_t L = s->leaf_depth - 1; L >= 0 && !ended; --L) {
    SearchLevel &lv = s->levels[L];
    backtrack(s, lv.trail_mark);
    if (!load_candidates(s, lv, lv.target_start)) return VRNERR_NO_MEMORY;
    for (int64_t k = 0; k < lv.count && !ended; ++k) {
      if (checks(s, L)) {
        ended = true;
        break;
      }
      const int64_t w = lv.candidates[k];
      if (w == lv.first_vertex || find_root(s, w) != w || find_root(s, w) == find_root(s, lv.first_vertex)) continue;
      backtrack(s, lv.trail_mark);
      s->comparing = 1;
      s->trace_pos = lv.trace_begin;
      s->trace_end = lv.trace_end;
      if (!individualize(s, w)) return VRNERR_NO_MEMORY;
      if (s->mismatch) continue;
      int found = 0;
      if (L + 1 < s->leaf_depth && is_automorphism(s)) {
        found = 1;
      } else {
        found = search_below(s, L + 1);
        if (found < 0) {
          if (s->stop_status == VRNERR_NO_MEMORY) return VRNERR_NO_MEMORY;
          ended = true;
          break;
        }
      }
      if (found) {
        if (int st = record_automorphism(s, L)) return st;
      }
      backtrack(s, lv.trail_mark);
    }
    if (s->level_factor[L] == 0) s->level_factor[L] = s->orbit_size[find_root(s, lv.first_vertex)];
    if (s->mode == 3 && !s->snapshot_taken && L == s->snapshot_level) {
      for (int64_t v = 0; v < s->n; ++v) s->snapshot[v] = static_cast<int32_t>(find_root(s, v));
      s->snapshot_taken = 1;
      s->threshold_base += s->iterations;
    }
  }
  if (s->stopped) return s->stop_status;
  if (s->mode == 3 && !s->snapshot_taken) {
    for (int64_t v = 0; v < s->n; ++v) s->snapshot[v] = static_cast<int32_t>(find_root(s, v));
    s->snapshot_taken = 1;
  }
  clk_charge(env_counter(env), 10 * s->iterations);
  if (s->print && s->progress_lines > 0) {
    char line[128];
    sym_format_order_line(sym_search_order_log10(s), line, sizeof line);
    if (line[0]) msg_printf(env, env->channel_ptr[2], "%s\n", line);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Detection entry points

int sym_beyond_the_graph(const vrnlp *lp) {
  const ProblemData *d = lp->data;
  return lp_is_qp(lp) || lp_is_qcp(lp) || lp_has_qp_data(lp) || lp_has_node_qcp(lp) || d->indicators != nullptr ||
         d->gconstrs != nullptr;
}

namespace {

// What a detection run works on: the type copy, the column ends and bounds.
struct DetectionInput {
  char *types = nullptr;
  int64_t *ends = nullptr;
  double *lb = nullptr, *ub = nullptr;
};

void free_input(Environment *env, DetectionInput *in) {
  release(env, &in->types);
  release(env, &in->ends);
  release(env, &in->lb);
  release(env, &in->ub);
}

// Builds the graph of the problem under the given bounds (the problem's own
// when null); *graph stays null when there is nothing to search.
int problem_graph(Environment *env, vrnlp *lp, const double *lb, const double *ub, int objective_mode,
                  DetectionInput *in, ColoredGraph **graph) {
  *graph = nullptr;
  if (sym_beyond_the_graph(lp)) return 0;
  if (int st = lp_prepare_query(env, lp)) return st;
  lp_unscale_temporarily(env, lp);
  ProblemData *d = lp->data;
  const int32_t n = d->ncols_ext, m = d->nrows;
  if (n <= 1 || m <= 1) return 0;
  int st = 0;
  in->types = sym_copy_types(env, n, d->ctype, d->sos, &st);
  if (st) return st;
  in->ends = alloc_n<int64_t>(env, n);
  in->lb = alloc_n<double>(env, n);
  in->ub = alloc_n<double>(env, n);
  if (!in->ends || !in->lb || !in->ub) return VRNERR_NO_MEMORY;
  for (int32_t j = 0; j < n; ++j) {
    in->ends[j] = d->matbeg[j] + d->matcnt[j];
    in->lb[j] = lb ? lb[j] : d->lb[j];
    in->ub[j] = ub ? ub[j] : d->ub[j];
  }
  return sym_build_graph(env, n, m, d->matbeg, in->ends, d->matind, d->matval, d->matcnt, in->types, d->obj, in->lb,
                         in->ub, d->rhs, d->sense, d->rngval, d->sos, objective_mode, graph);
}

// One more automorphism search run on the problem (counted in its MIP data,
// when it has them).
void count_search(vrnlp *lp) {
  if (lp && lp->mip) ++lp->mip->symmetry_searches;
}

// Runs the search on the problem's graph; in MIP mode the generators are
// turned into the problem's group, in LP mode the orbits join the partitions.
// quiet nonzero: the search prints no result line.
int run_detection(Environment *env, vrnlp *lp, int quiet, OrbitPartition *columns, OrbitPartition *rows,
                  const double *lb, const double *ub, double allowance, int mode, double *log10_order,
                  int32_t *generator_count, int install, GeneratorList **keep = nullptr) {
  if (log10_order) *log10_order = 0;
  if (generator_count) *generator_count = 0;
  DetectionInput in;
  ColoredGraph *graph = nullptr;
  AutomorphismSearch *search = nullptr;
  GeneratorList *list = nullptr;
  int st = problem_graph(env, lp, lb, ub, mode == 1, &in, &graph);
  if (!st && graph) {
    search = sym_create_search(env, graph, in.types, mode);
    list = search ? sym_create_generator_list(env, &st) : nullptr;
    if (!search || !list) st = VRNERR_NO_MEMORY;
    if (!st) st = sym_init_generator_list(env, list, graph->column_count, graph->other_count,
                                          static_cast<int64_t>(graph->vertex_count));
    if (!st) {
      const int print = quiet ? 0 : 1;
      sym_search_attach(search, list, print);
      count_search(lp);
      st = sym_run_search(env, search, allowance);
    }
    if (!st) {
      if (log10_order) *log10_order = sym_search_order_log10(search);
      if (generator_count) *generator_count = list->count;
      if (mode == 1 && install) {
        st = sym_group_from_generators(env, list, lp, search);
      } else if (mode == 0) {
        const int64_t nc = graph->column_count, nr = lp->data->nrows;
        for (int64_t v = 0; v < nc && columns; ++v) {
          const int64_t p = sym_search_orbit_root(search, v);
          if (p != v) sym_orbit_join(columns, static_cast<int32_t>(v), static_cast<int32_t>(p));
        }
        for (int64_t i = 0; i < nr && rows; ++i) {
          const int64_t p = sym_search_orbit_root(search, nc + i);
          if (p != nc + i) sym_orbit_join(rows, static_cast<int32_t>(i), static_cast<int32_t>(p - nc));
        }
        clk_charge(env_counter(env), 2 * static_cast<uint64_t>(nc + nr));
      }
    }
  }
  sym_free_search(env, &search);
  if (keep && !st) {
    *keep = list;
    list = nullptr;
  }
  sym_free_generator_list(env, &list);
  sym_free_graph(env, &graph);
  free_input(env, &in);
  return st;
}

}  // namespace

int sym_run_detection(Environment *env, vrnlp *lp, int quiet, OrbitPartition *columns, OrbitPartition *rows,
                      const double *lb, const double *ub, double work_allowance, int mode) {
  return run_detection(env, lp, quiet, columns, rows, lb, ub, work_allowance, mode, nullptr, nullptr, 1);
}

int sym_lp_orbits(Environment *env, vrnlp *lp, OrbitPartition *columns, OrbitPartition *rows, const double *lb,
                  const double *ub, double work_allowance) {
  return sym_run_detection(env, lp, 0, columns, rows, lb, ub, work_allowance, 0);
}

int sym_problem_generators(Environment *env, vrnlp *lp, int mode, GeneratorList **list) {
  *list = nullptr;
  if (!lp_is_valid(lp)) return VRNERR_NULL_POINTER;
  return run_detection(env, lp, 0, nullptr, nullptr, nullptr, nullptr, 0, mode == 0 ? 0 : 1, nullptr, nullptr, 0, list);
}

int sym_problem_group_order(Environment *env, vrnlp *lp, int mode, double *log10_order, int32_t *generators) {
  if (!lp_is_valid(lp)) return VRNERR_NULL_POINTER;
  return run_detection(env, lp, 0, nullptr, nullptr, nullptr, nullptr, 0, mode == 0 ? 0 : 1, log10_order, generators,
                       0);
}

// ---------------------------------------------------------------------------
// Ordering rows for continuous columns (Schreier-Sims)

int sym_alloc_permutation_table(Environment *env, int32_t k, int64_t ****table) {
  *table = calloc_n<int64_t **>(env, k);
  if (!*table) return VRNERR_NO_MEMORY;
  for (int32_t i = 0; i < k; ++i) {
    (*table)[i] = calloc_n<int64_t *>(env, k);
    if (!(*table)[i]) {
      sym_free_permutation_table(env, k, table);
      return VRNERR_NO_MEMORY;
    }
  }
  return 0;
}

void sym_free_permutation_table(Environment *env, int32_t k, int64_t ****table) {
  if (!table || !*table) return;
  for (int32_t i = 0; i < k; ++i) {
    if (!(*table)[i]) continue;
    for (int32_t x = 0; x < k; ++x) release(env, &(*table)[i][x]);
    release(env, &(*table)[i]);
  }
  release(env, table);
}

namespace {

bool is_identity(const int64_t *p, int32_t k) {
  for (int32_t x = 0; x < k; ++x)
    if (p[x] != x) return false;
  return true;
}

// out = a o b (first b, then a).
void compose(const int64_t *a, const int64_t *b, int64_t *out, int32_t k) {
  for (int32_t x = 0; x < k; ++x) out[x] = a[b[x]];
}

void invert(const int64_t *a, int64_t *out, int32_t k) {
  for (int32_t x = 0; x < k; ++x) out[a[x]] = x;
}

}  // namespace

int sym_schreier_sims(Environment *env, int32_t k, int32_t *count, int64_t ***generators, int64_t ***table) {
  WorkCounter *counter = env_counter(env);
  int64_t **gens = *generators;
  int32_t ng = *count;
  *generators = nullptr;
  *count = 0;
  int st = 0;
  int64_t ***filter = nullptr;
  int64_t *orbit = alloc_n<int64_t>(env, k);
  int64_t *tmp = alloc_n<int64_t>(env, k);
  int64_t *inv = alloc_n<int64_t>(env, k);
  if (!orbit || !tmp || !inv) st = VRNERR_NO_MEMORY;
  auto free_list = [&](int64_t **list, int32_t n) {
    for (int32_t g = 0; g < n; ++g) release(env, &list[g]);
    release(env, &list);
  };
  for (int32_t i = 0; i < k && !st; ++i) {
    int64_t **row = table[i];
    // Orbit of i with transversals.
    row[i] = alloc_n<int64_t>(env, k);
    if (!row[i]) {
      st = VRNERR_NO_MEMORY;
      break;
    }
    for (int32_t x = 0; x < k; ++x) row[i][x] = x;
    int32_t size = 1;
    orbit[0] = i;
    for (int32_t h = 0; h < size && !st; ++h) {
      const int64_t y = orbit[h];
      for (int32_t g = 0; g < ng; ++g) {
        const int64_t x = gens[g][y];
        if (row[x]) continue;
        row[x] = alloc_n<int64_t>(env, k);
        if (!row[x]) {
          st = VRNERR_NO_MEMORY;
          break;
        }
        compose(gens[g], row[y], row[x], k);
        orbit[size++] = x;
        clk_charge(counter, 3 * static_cast<uint64_t>(k));
      }
    }
    if (st) break;
    if (size == 1) continue;   // the generators fix i: they serve the next point
    // Schreier generators, sifted into a filter table by their first moved point.
    if ((st = sym_alloc_permutation_table(env, k, &filter))) break;
    for (int32_t h = 0; h < size && !st; ++h) {
      const int64_t y = orbit[h];
      for (int32_t g = 0; g < ng && !st; ++g) {
        int64_t *s = alloc_n<int64_t>(env, k);
        if (!s) {
          st = VRNERR_NO_MEMORY;
          break;
        }
        compose(gens[g], row[y], tmp, k);   // u = g o t(y)
        invert(row[tmp[i]], inv, k);
        compose(inv, tmp, s, k);            // t(u(i))^-1 o u
        clk_charge(counter, 11 * static_cast<uint64_t>(k));
        for (int32_t m = 0; m < k; ++m) {
          if (s[m] == m) continue;
          int64_t *&slot = filter[m][s[m]];
          if (!slot) {
            slot = s;
            s = nullptr;
            break;
          }
          invert(s, inv, k);
          compose(inv, slot, tmp, k);
          std::memcpy(s, tmp, sizeof(int64_t) * static_cast<size_t>(k));
          clk_charge(counter, 2 * static_cast<uint64_t>(k));
        }
        release(env, &s);   // the identity, or null once stored
      }
    }
    if (st) break;
    // The filter table's entries generate the stabiliser of i.
    free_list(gens, ng);
    gens = nullptr;
    ng = 0;
    int32_t cap = 0;
    for (int32_t m = 0; m < k; ++m)
      for (int32_t x = 0; x < k; ++x) cap += filter[m][x] != nullptr;
    gens = calloc_n<int64_t *>(env, cap);
    if (!gens) {
      st = VRNERR_NO_MEMORY;
      break;
    }
    for (int32_t m = 0; m < k; ++m)
      for (int32_t x = 0; x < k; ++x)
        if (filter[m][x]) {
          gens[ng++] = filter[m][x];
          filter[m][x] = nullptr;
        }
    sym_free_permutation_table(env, k, &filter);
  }
  sym_free_permutation_table(env, k, &filter);
  if (gens) free_list(gens, ng);
  release(env, &orbit);
  release(env, &tmp);
  release(env, &inv);
  return st;
}

int sym_breaking_pairs(Environment *env, int32_t ncols, const char *types, const double *lb, const double *ub,
                       const GeneratorList *list, int32_t *count, int32_t **pairs) {
  *count = 0;
  *pairs = nullptr;
  WorkCounter *counter = env_counter(env);
  if (!list || list->count > 100 || list->count == 0) return 0;
  auto is_c = [&](int32_t j) { return !types || types[j] == 'C' || types[j] == 'c'; };
  double w = kSame;
  for (int32_t j = 0; j < ncols; ++j)
    if (is_c(j)) w = std::max(w, ub[j] - lb[j]);
  if (w <= kSame) return 0;
  int32_t *sel = alloc_n<int32_t>(env, ncols);
  if (!sel) return VRNERR_NO_MEMORY;
  int32_t k = 0;
  for (int32_t j = 0; j < ncols; ++j) sel[j] = is_c(j) && ub[j] - lb[j] >= w - kSame ? k++ : -1;
  clk_charge(counter, 4 * static_cast<uint64_t>(ncols));
  int st = 0;
  int32_t *columns = nullptr;
  int64_t **perms = nullptr;
  int32_t np = 0;
  int64_t ***table = nullptr;
  if (k < 6 || k > 100) goto done;
  columns = alloc_n<int32_t>(env, k);
  perms = calloc_n<int64_t *>(env, list->count);
  if (!columns || !perms) {
    st = VRNERR_NO_MEMORY;
    goto done;
  }
  for (int32_t j = 0; j < ncols; ++j)
    if (sel[j] >= 0) columns[sel[j]] = j;
  // Every generator restricted to the selected columns.
  for (int32_t g = 0; g < list->count; ++g) {
    const int64_t *e = list->generators[g];
    const int64_t len = list->lengths[g];
    int64_t *p = nullptr;
    int64_t at = 0;
    clk_charge(counter, 4 * static_cast<uint64_t>(len));
    while (at < len) {
      const int64_t first = e[at];
      int64_t end = at + 1;
      while (end < len && e[end] != first) ++end;
      // The cycle's selected elements, each mapped to the next, the last to the first.
      int64_t prev = -1, head = -1;
      for (int64_t q = at; q < end; ++q) {
        const int64_t c = e[q];
        if (c < 0 || c >= ncols || sel[c] < 0) continue;
        if (!p) {
          p = alloc_n<int64_t>(env, k);
          if (!p) {
            st = VRNERR_NO_MEMORY;
            goto done;
          }
          for (int32_t x = 0; x < k; ++x) p[x] = x;
        }
        if (prev >= 0) p[prev] = sel[c];
        else head = sel[c];
        prev = sel[c];
      }
      if (prev >= 0) p[prev] = head;
      at = end + 1;
    }
    if (p && !is_identity(p, k)) perms[np++] = p;
    else release(env, &p);
  }
  if (np == 0) goto done;
  if ((st = sym_alloc_permutation_table(env, k, &table))) goto done;
  if ((st = sym_schreier_sims(env, k, &np, &perms, table))) goto done;
  {
    double order = 1;
    int64_t npairs = 0;
    for (int32_t i = 0; i < k; ++i) {
      int32_t orbit = 0;
      for (int32_t x = i; x < k; ++x) {
        orbit += table[i][x] != nullptr;
        npairs += x > i && table[i][x] != nullptr;
      }
      order *= orbit;
    }
    if (order >= 999.9999999999 && npairs > k) {
      *pairs = alloc_n<int32_t>(env, 2 * npairs);
      if (!*pairs) {
        st = VRNERR_NO_MEMORY;
        goto done;
      }
      int32_t q = 0;
      for (int32_t i = 0; i < k; ++i)
        for (int32_t x = i + 1; x < k; ++x)
          if (table[i][x]) {
            (*pairs)[2 * q] = columns[i];
            (*pairs)[2 * q + 1] = columns[x];
            ++q;
          }
      *count = q;
    }
  }
done:
  if (perms) {
    for (int32_t g = 0; g < np; ++g) release(env, &perms[g]);
    release(env, &perms);
  }
  sym_free_permutation_table(env, k, &table);
  release(env, &columns);
  release(env, &sel);
  return st;
}

// ---------------------------------------------------------------------------
// Symmetry in MIP presolve

int sym_search_presolve_record(Environment *env, vrnlp *lp, int quiet, GeneratorList *list,
                               OrbitPartition *column_partition, int32_t *row_snapshot, int32_t *row_orbit,
                               int32_t *column_orbit, const double *lb, const double *ub, double work_allowance) {
  PresolveRecord *rec = lp->presolve;
  if (!rec) return 0;
  const int32_t n = rec->orig_cols, m = rec->orig_rows;
  for (int32_t i = 0; i < m; ++i) row_snapshot[i] = i;
  for (int32_t i = 0; i < m && row_orbit; ++i) row_orbit[i] = i;
  for (int32_t j = 0; j < n && column_orbit; ++j) column_orbit[j] = j;
  WorkCounter *counter = env_counter(env);
  clk_charge(counter, static_cast<uint64_t>(m));
  if (sym_beyond_the_graph(lp) || lp->data->sos || rec->sos || n <= 1 || m <= 1) return 0;
  int st = 0;
  // The active part of the record, column-wise, from its row-wise copy.
  int64_t *cbeg = calloc_n<int64_t>(env, static_cast<int64_t>(n) + 1);
  int32_t *ccnt = calloc_n<int32_t>(env, n);
  char *types = alloc_n<char>(env, n + 1);
  double *rhs = alloc_n<double>(env, m), *range = alloc_n<double>(env, m);
  char *sense = alloc_n<char>(env, m);
  if (!cbeg || !ccnt || !types || !rhs || !range || !sense) st = VRNERR_NO_MEMORY;
  int64_t nz = 0;
  if (!st) {
    for (int32_t i = 0; i < m; ++i) {
      sense[i] = pre_row_sense_rhs(rec, i, &rhs[i], &range[i]);
      if (rec->row_active[i] < 0) continue;
      for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1]; ++e) {
        const int j = rec->row_ind[e];
        if (rec->col_active[j] < 0 || !(std::fabs(rec->row_val[e]) > 1e-13)) continue;
        ++cbeg[j + 1];
        ++nz;
      }
    }
    for (int32_t j = 0; j < n; ++j) {
      ccnt[j] = static_cast<int32_t>(cbeg[j + 1]);
      cbeg[j + 1] += cbeg[j];
      const char t = rec->col_type ? rec->col_type[j] : 'C';
      types[j] = t == 'c' ? 'C' : t;
    }
    types[n] = 0;
  }
  int32_t *cind = !st ? alloc_n<int32_t>(env, nz) : nullptr;
  double *cval = !st ? alloc_n<double>(env, nz) : nullptr;
  int64_t *cend = !st ? alloc_n<int64_t>(env, n) : nullptr;
  if (!st && (!cind || !cval || !cend)) st = VRNERR_NO_MEMORY;
  ColoredGraph *graph = nullptr;
  AutomorphismSearch *search = nullptr;
  if (!st) {
    for (int32_t j = 0; j < n; ++j) cend[j] = cbeg[j];
    for (int32_t i = 0; i < m; ++i) {
      if (rec->row_active[i] < 0) continue;
      for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1]; ++e) {
        const int j = rec->row_ind[e];
        if (rec->col_active[j] < 0 || !(std::fabs(rec->row_val[e]) > 1e-13)) continue;
        cind[cend[j]] = i;
        cval[cend[j]++] = rec->row_val[e];
      }
    }
    clk_charge(counter, 4 * static_cast<uint64_t>(nz) + 2 * static_cast<uint64_t>(n));
    st = sym_build_graph(env, n, m, cbeg, cend, cind, cval, ccnt, types, rec->obj, lb, ub, rhs, sense, range,
                         nullptr, 1, &graph);
  }
  if (!st && graph) {
    search = sym_create_search(env, graph, types, 3);
    if (!search) st = VRNERR_NO_MEMORY;
    if (!st && list)
      st = sym_init_generator_list(env, list, graph->column_count, graph->other_count,
                                   static_cast<int64_t>(graph->vertex_count));
    if (!st) {
      sym_search_attach(search, list, quiet ? 0 : 1);
      count_search(lp);
      st = sym_run_search(env, search, work_allowance);
    }
    if (!st) {
      if (search->snapshot_taken) {
        for (int32_t j = 0; j < n && column_partition; ++j) {
          const int64_t r = sym_search_snapshot_root(search, j);
          if (r != j) sym_orbit_join(column_partition, j, static_cast<int32_t>(r));
        }
        for (int32_t i = 0; i < m; ++i) row_snapshot[i] = static_cast<int32_t>(sym_search_snapshot_root(search, n + i) - n);
        clk_charge(counter, static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(m));
      }
      for (int32_t i = 0; i < m && row_orbit; ++i) row_orbit[i] = static_cast<int32_t>(find_root(search, n + i) - n);
      for (int32_t j = 0; j < n && column_orbit; ++j) column_orbit[j] = static_cast<int32_t>(find_root(search, j));
    }
  }
  sym_free_search(env, &search);
  sym_free_graph(env, &graph);
  release(env, &cbeg);
  release(env, &ccnt);
  release(env, &types);
  release(env, &rhs);
  release(env, &range);
  release(env, &sense);
  release(env, &cind);
  release(env, &cval);
  release(env, &cend);
  return st;
}

int64_t sym_aggregate_orbits(Environment *env, const OrbitPartition *partition, AffineLinkForest *forest,
                             const char *types, double *lb, double *ub) {
  int64_t links = 0;
  for (int32_t d = sym_orbit_next_cell(partition, partition->size); d >= 0; d = sym_orbit_next_cell(partition, d)) {
    int32_t prev = d;
    for (int32_t c = sym_orbit_next_member(partition, d, d); c >= 0; c = sym_orbit_next_member(partition, d, c)) {
      mip_link_forest_link(env, forest, types, c, prev, lb, 1.0, 0.0, ub, nullptr, nullptr, nullptr);   // x_c = x_prev
      prev = c;
      ++links;
    }
  }
  clk_charge(env_counter(env), 5 * static_cast<uint64_t>(links));
  return links;
}

// ---------------------------------------------------------------------------
// Generators kept by the presolve for the root

namespace {

void release_kept_generators(Environment *env, void **list) {
  auto *g = static_cast<GeneratorList *>(*list);
  sym_free_generator_list(env, &g);
  *list = nullptr;
}

}  // namespace

void sym_keep_detection(Environment *env, PresolveRecord *rec, GeneratorList **list) {
  if (rec->symmetry_generators && rec->release_symmetry_generators)
    rec->release_symmetry_generators(env, &rec->symmetry_generators);
  rec->symmetry_generators = nullptr;
  if (!*list) return;
  rec->symmetry_generators = *list;
  rec->release_symmetry_generators = release_kept_generators;
  *list = nullptr;
}

int sym_map_generators(Environment *env, const PresolveRecord *rec, GeneratorList *list) {
  if (!list) return 0;
  const int *map = rec->maps.col_map;
  const int64_t n = rec->orig_cols;
  uint64_t work = 0;
  int32_t kept = 0;
  for (int32_t k = 0; k < list->count; ++k) {
    int64_t *g = list->generators[k];
    const int64_t len = list->lengths[k];
    int64_t w = 0;
    for (int64_t a = 0; a < len;) {
      // One cycle: g[a] .. g[e], g[e] repeating g[a].
      int64_t e = a + 1;
      while (e < len && g[e] != g[a]) ++e;
      bool ok = map && e < len;
      for (int64_t q = a; q < e && ok; ++q) ok = g[q] >= 0 && g[q] < n && map[g[q]] >= 0;
      if (ok) {
        for (int64_t q = a; q <= e; ++q) g[w++] = map[g[q]];
      }
      work += 3u * static_cast<uint64_t>(e - a + 1);
      a = e + 1;
    }
    work += 2;
    if (w < 3) {
      release(env, &list->generators[k]);
      continue;
    }
    list->generators[kept] = g;
    list->lengths[kept++] = w;
  }
  for (int32_t k = kept; k < list->count; ++k) list->generators[k] = nullptr;
  list->count = kept;
  clk_charge(env_counter(env), work);
  return 0;
}

namespace {

// The rows of a problem for the test whether a column permutation maps the
// problem onto itself: a row-wise copy (columns ascending), an order-free
// hash per row over its entries and its sense, right-hand side and range,
// and the rows sorted by hash.
struct RowImages {
  int32_t nrows = 0;
  int64_t *beg = nullptr;
  int32_t *ind = nullptr;
  double *val = nullptr;
  uint64_t *hash = nullptr;
  int32_t *by_hash = nullptr;
  uint8_t *mark = nullptr;      // [nrows] rows touched by the permutation under test
  int32_t *touched = nullptr;   // [nrows]
  int32_t *perm = nullptr;      // [ncols] the permutation under test (identity between tests)
  int32_t *img_ind = nullptr;   // [longest row] an image row
  double *img_val = nullptr;
};

uint64_t mix64(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

uint64_t value_bits(double v) {
  if (v == 0.0) v = 0.0;   // -0 as 0
  uint64_t b;
  std::memcpy(&b, &v, sizeof(b));
  return b;
}

uint64_t entry_hash(int64_t j, double v) {
  return mix64(static_cast<uint64_t>(j) * 0x100000001b3ULL ^ mix64(value_bits(v)));
}

uint64_t side_hash(const ProblemData *d, int32_t i) {
  const double r = d->sense[i] == 'R' && d->rngval ? d->rngval[i] : 0.0;
  return mix64(static_cast<uint64_t>(static_cast<unsigned char>(d->sense[i])) ^ mix64(value_bits(d->rhs[i])) ^
               (mix64(value_bits(r)) << 1));
}

void free_row_images(Environment *env, RowImages *r) {
  release(env, &r->beg);
  release(env, &r->ind);
  release(env, &r->val);
  release(env, &r->hash);
  release(env, &r->by_hash);
  release(env, &r->mark);
  release(env, &r->touched);
  release(env, &r->perm);
  release(env, &r->img_ind);
  release(env, &r->img_val);
}

int build_row_images(Environment *env, const ProblemData *d, RowImages *r) {
  const int32_t n = d->ncols, m = d->nrows;
  r->nrows = m;
  int64_t nz = 0;
  for (int32_t j = 0; j < n; ++j) nz += d->matcnt[j];
  r->beg = calloc_n<int64_t>(env, static_cast<int64_t>(m) + 1);
  r->ind = alloc_n<int32_t>(env, nz > 0 ? nz : 1);
  r->val = alloc_n<double>(env, nz > 0 ? nz : 1);
  r->hash = alloc_n<uint64_t>(env, m > 0 ? m : 1);
  r->by_hash = alloc_n<int32_t>(env, m > 0 ? m : 1);
  r->mark = calloc_n<uint8_t>(env, m > 0 ? m : 1);
  r->touched = alloc_n<int32_t>(env, m > 0 ? m : 1);
  r->perm = alloc_n<int32_t>(env, n > 0 ? n : 1);
  if (!r->beg || !r->ind || !r->val || !r->hash || !r->by_hash || !r->mark || !r->touched || !r->perm)
    return VRNERR_NO_MEMORY;
  for (int32_t j = 0; j < n; ++j)
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) ++r->beg[d->matind[e] + 1];
  int64_t longest = 1;
  for (int32_t i = 0; i < m; ++i) {
    longest = std::max(longest, r->beg[i + 1]);
    r->beg[i + 1] += r->beg[i];
  }
  r->img_ind = alloc_n<int32_t>(env, longest);
  r->img_val = alloc_n<double>(env, longest);
  if (!r->img_ind || !r->img_val) return VRNERR_NO_MEMORY;
  for (int32_t i = 0; i < m; ++i) r->hash[i] = side_hash(d, i);
  for (int32_t j = 0; j < n; ++j) {
    r->perm[j] = j;
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
      const int32_t i = d->matind[e];
      const int64_t p = r->beg[i]++;
      r->ind[p] = j;
      r->val[p] = d->matval[e];
      r->hash[i] += entry_hash(j, d->matval[e]);
    }
  }
  for (int32_t i = m; i > 0; --i) r->beg[i] = r->beg[i - 1];
  r->beg[0] = 0;
  for (int32_t i = 0; i < m; ++i) r->by_hash[i] = i;
  const uint64_t *h = r->hash;
  std::sort(r->by_hash, r->by_hash + m, [h](int32_t a, int32_t b) { return h[a] < h[b] || (h[a] == h[b] && a < b); });
  clk_charge(env_counter(env),
             6u * static_cast<uint64_t>(nz) + 8u * static_cast<uint64_t>(m) + static_cast<uint64_t>(n));
  return 0;
}

bool same_value(double a, double b) { return a == b || std::fabs(a - b) <= 1e-10; }

// Whether the cycle-form generator maps the problem (bounds lb, ub) onto
// itself: along every cycle equal type, objective and bounds, and every row
// holding a moved column has its image among the rows (same sense,
// right-hand side, range and entries).
bool generator_holds(const ProblemData *d, const double *lb, const double *ub, RowImages *r, const int64_t *g,
                     int64_t len, uint64_t *work) {
  const int32_t n = d->ncols;
  bool ok = true;
  int32_t touched = 0;
  // The permutation, and the column checks.
  for (int64_t a = 0; a < len && ok;) {
    int64_t e = a + 1;
    while (e < len && g[e] != g[a]) ++e;
    if (e >= len) ok = false;
    for (int64_t q = a; q < e && ok; ++q) {
      const int64_t x = g[q], y = g[q + 1 < e ? q + 1 : a];
      if (x < 0 || x >= n || y < 0 || y >= n) {
        ok = false;
        break;
      }
      r->perm[x] = static_cast<int32_t>(y);
      const char tx = d->ctype ? d->ctype[x] : 'C', ty = d->ctype ? d->ctype[y] : 'C';
      ok = tx == ty && same_value(d->obj[x], d->obj[y]) && same_value(lb[x], lb[y]) && same_value(ub[x], ub[y]);
    }
    a = e + 1;
  }
  // The rows of the moved columns.
  for (int64_t q = 0; q < len && ok; ++q) {
    const int64_t x = g[q];
    for (int64_t e = d->matbeg[x]; e < d->matbeg[x] + d->matcnt[x]; ++e) {
      const int32_t i = d->matind[e];
      if (!r->mark[i]) r->mark[i] = 1, r->touched[touched++] = i;
    }
    *work += static_cast<uint64_t>(d->matcnt[x]);
  }
  for (int32_t t = 0; t < touched && ok; ++t) {
    const int32_t i = r->touched[t];
    const int64_t b = r->beg[i], len_i = r->beg[i + 1] - b;
    uint64_t h = side_hash(d, i);
    for (int64_t e = 0; e < len_i; ++e) {
      r->img_ind[e] = r->perm[r->ind[b + e]];
      r->img_val[e] = r->val[b + e];
      h += entry_hash(r->img_ind[e], r->img_val[e]);
    }
    // The image's entries by column (insertion sort: rows are short, and
    // mostly in order already).
    for (int64_t e = 1; e < len_i; ++e) {
      const int32_t c = r->img_ind[e];
      const double v = r->img_val[e];
      int64_t f = e;
      for (; f > 0 && r->img_ind[f - 1] > c; --f) {
        r->img_ind[f] = r->img_ind[f - 1];
        r->img_val[f] = r->img_val[f - 1];
        ++*work;
      }
      r->img_ind[f] = c;
      r->img_val[f] = v;
    }
    *work += 6u * static_cast<uint64_t>(len_i) + 20;
    // A row of that hash with the same sides and entries.
    const uint64_t *hh = r->hash;
    const int32_t *lo = std::lower_bound(r->by_hash, r->by_hash + r->nrows, h,
                                         [hh](int32_t row, uint64_t key) { return hh[row] < key; });
    bool found = false;
    for (const int32_t *p = lo; p < r->by_hash + r->nrows && hh[*p] == h && !found; ++p) {
      const int32_t k = *p;
      const int64_t bk = r->beg[k];
      if (r->beg[k + 1] - bk != len_i || d->sense[k] != d->sense[i] || !same_value(d->rhs[k], d->rhs[i])) continue;
      if (d->sense[i] == 'R' && d->rngval && !same_value(d->rngval[k], d->rngval[i])) continue;
      found = true;
      for (int64_t e = 0; e < len_i && found; ++e)
        found = r->ind[bk + e] == r->img_ind[e] && same_value(r->val[bk + e], r->img_val[e]);
      *work += 2u * static_cast<uint64_t>(len_i);
    }
    ok = found;
  }
  for (int32_t t = 0; t < touched; ++t) r->mark[r->touched[t]] = 0;
  for (int64_t q = 0; q < len; ++q)
    if (g[q] >= 0 && g[q] < n) r->perm[g[q]] = static_cast<int32_t>(g[q]);
  *work += 4u * static_cast<uint64_t>(len) + static_cast<uint64_t>(touched);
  return ok;
}

}  // namespace

int sym_keep_only_holding_generators(Environment *env, vrnlp *lp, const double *lb, const double *ub,
                                     GeneratorList *list) {
  if (!list || list->count == 0) return 0;
  const ProblemData *d = lp->data;
  RowImages r;
  int st = build_row_images(env, d, &r);
  uint64_t work = 0;
  int32_t kept = 0;
  for (int32_t k = 0; k < list->count && !st; ++k) {
    if (!generator_holds(d, lb ? lb : d->lb, ub ? ub : d->ub, &r, list->generators[k], list->lengths[k], &work)) {
      release(env, &list->generators[k]);
      continue;
    }
    list->generators[kept] = list->generators[k];
    list->lengths[kept++] = list->lengths[k];
  }
  if (!st) {
    for (int32_t k = kept; k < list->count; ++k) list->generators[k] = nullptr;
    list->count = kept;
  }
  clk_charge(env_counter(env), work);
  free_row_images(env, &r);
  return st;
}
