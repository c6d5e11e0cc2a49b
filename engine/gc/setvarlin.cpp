// setvarlin: the linearize slots of set variables and set constraints.  A set
// variable becomes one binary column per element of its universe (1 when the
// element belongs to the set); each set constraint becomes rows, binaries and
// indicator constraints over those columns.  The reformulation calls the
// slots in increasing kind order, so every set variable has its columns
// before the constraints of kinds 13 to 26 read them.  Elements of two sets
// are paired by value: the match of v in S is the first element of S whose
// value equals v.
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "gc/gc.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

struct Term {
  int column;
  double coef;
};

// Element first of set 0 and its match second in set 1.
struct Pair {
  int first;
  int second;
};

// The rows and binaries one linearization adds, with its work count.
struct Lin {
  Environment *env;
  vrnlp *lp;
  MemList<int> ind;
  MemList<double> val;
  MemList<Term> merged;
  uint64_t work = 0;

  Lin(Environment *e, vrnlp *p) : env(e), lp(p), ind(e), val(e), merged(e) {}
  ~Lin() { clk_charge(env_counter(env), work); }

  // A term; a column of -1 stands for a missing one and is left out.
  void term(int j, double a) {
    if (j < 0) return;
    ind.push(j);
    val.push(a);
  }

  // Adds the row of the collected terms (one term per column, zeros left
  // out: a set may meet itself in a relation) and starts the next one.
  // The no-memory status when a term could not be kept.
  int row(char sense, double rhs) {
    if (ind.size() > 1) {
      merged.clear();
      for (int64_t k = 0; k < ind.size(); ++k) merged.push({ind[k], val[k]});
      std::sort(merged.p, merged.p + merged.size(), [](const Term &a, const Term &b) { return a.column < b.column; });
      ind.clear();
      val.clear();
      for (int64_t k = 0; k < merged.size(); ++k) {
        if (!ind.empty() && ind.back() == merged[k].column) val.back() += merged[k].coef;
        else term(merged[k].column, merged[k].coef);
      }
    }
    if (ind.failed || val.failed || merged.failed) {
      ind.clear();
      val.clear();
      return VRNERR_NO_MEMORY;
    }
    int64_t q = 0;
    for (int64_t k = 0; k < ind.size(); ++k)
      if (val[k] != 0) {
        ind[q] = ind[k];
        val[q] = val[k];
        ++q;
      }
    const int64_t beg = 0;
    const int dummy_ind = 0;
    const double dummy_val = 0;
    int st = gc_add_rows(env, lp, 1, q, &rhs, &sense, &beg, q ? ind.p : &dummy_ind, q ? val.p : &dummy_val,
                         nullptr);
    ind.clear();
    val.clear();
    work += 1 + static_cast<uint64_t>(q);
    return st;
  }

  // The row of the given terms.
  int row(std::initializer_list<std::pair<int, double>> terms, char sense, double rhs) {
    for (const auto &t : terms) term(t.first, t.second);
    return row(sense, rhs);
  }

  // Appends n columns of type 'B' with the given lower bounds (null: 0);
  // *first receives the index of the first one.
  int binaries(int n, const double *lb, int *first) {
    int st = lp_flush_change_cache(env, lp, 0);
    if (st) return st;
    *first = lp_get_numcols(env, lp);
    if (n <= 0) return 0;
    MemList<double> obj(env), lo(env), hi(env);
    MemList<char> types(env);
    if (!obj.assign(n, 0.0) || !lo.assign(n, 0.0) || !hi.assign(n, 1.0) || !types.assign(n, 'B'))
      return VRNERR_NO_MEMORY;
    if (lb) std::copy(lb, lb + n, lo.p);
    st = gc_add_columns(env, lp, n, obj.p, lo.p, hi.p, types.p, nullptr);
    if (!st) st = lp_flush_change_cache(env, lp, 0);
    work += 4u * static_cast<uint64_t>(n);
    return st;
  }
};

// Element column j of set S.
int b(const SetVariable *s, int j) { return s->columns[j]; }

// The value index of a set's universe, freed with the object.
struct Index {
  Environment *env;
  SetValueIndex index{};
  Index(Environment *e) : env(e) {}
  ~Index() { setvar_index_free(env, &index); }
  int make(int n, const double *values) { return setvar_index_make(env, n, values, &index); }
  int find(double v, Lin *lin) const {
    int passed = 0;
    const int j = setvar_index_find(&index, v, &passed);
    lin->work += static_cast<uint64_t>(passed);
    return j;
  }
};

// ---------------------------------------------------------------------------
// Kind 12

int setvar_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  auto *s = static_cast<SetVariable *>(record);
  Lin lin(env, lp);
  Index index(env);
  int st = index.make(s->n, s->universe);
  if (st) return st;
  MemList<double> lb(env);
  if (!lb.assign(s->n, 0.0)) return VRNERR_NO_MEMORY;
  bool infeasible = false;
  for (int q = 0; q < s->r; ++q) {
    // Two units per position passed.
    const int j = index.find(s->required[q], &lin);
    lin.work += static_cast<uint64_t>(j >= 0 ? j + 1 : s->n);
    if (j >= 0) lb[j] = 1;
    else infeasible = true;
  }
  int c0 = 0;
  if ((st = lin.binaries(s->n, lb.p, &c0))) return st;
  for (int j = 0; j < s->n; ++j) s->columns[j] = c0 + j;
  if (infeasible) st = lin.row('E', 1);  // the row 0 = 1: a required value outside the universe
  lin.work += static_cast<uint64_t>(s->r);
  return st;
}

// ---------------------------------------------------------------------------
// Kinds 13 to 17: a column and a set

int setvar_member_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  const auto *r = static_cast<const SetLinkRecord *>(record);
  SetVariable *s = nullptr;
  if (int st = setvar_fetch(env, lp, r->set, &s)) return st;
  if (r->column.count != 1) return 0;
  Lin lin(env, lp);
  int j = s->n - 1;
  while (j >= 0 && !(s->universe[j] == r->value)) --j;
  lin.work += static_cast<uint64_t>(s->n);
  lin.term(r->column.columns[0], 1);
  if (j >= 0) lin.term(b(s, j), -1);
  return lin.row('E', 0);
}

int setvar_card_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  const auto *r = static_cast<const SetLinkRecord *>(record);
  SetVariable *s = nullptr;
  if (int st = setvar_fetch(env, lp, r->set, &s)) return st;
  if (r->column.count != 1) return 0;
  Lin lin(env, lp);
  lin.term(r->column.columns[0], 1);
  for (int j = 0; j < s->n; ++j) lin.term(b(s, j), -1);
  lin.work += 3u * static_cast<uint64_t>(s->n);
  return lin.row('E', 0);
}

// The weights must still fit the set (a changed set variable may have
// another universe size now).
int fetch_weighted(Environment *env, vrnlp *lp, const SetLinkRecord *r, SetVariable **s) {
  if (int st = setvar_fetch(env, lp, r->set, s)) return st;
  return (*s)->n == r->m ? 0 : VRNERR_BAD_ARGUMENT;
}

int setvar_sum_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  const auto *r = static_cast<const SetLinkRecord *>(record);
  SetVariable *s = nullptr;
  if (int st = fetch_weighted(env, lp, r, &s)) return st;
  if (r->column.count != 1) return 0;
  Lin lin(env, lp);
  lin.term(r->column.columns[0], 1);
  for (int j = 0; j < s->n; ++j) lin.term(b(s, j), -r->weights[j]);
  lin.work += 4u * static_cast<uint64_t>(s->n);
  return lin.row('E', 0);
}

// y = min (is_min) or max of the weights of the elements in the set: every
// chosen element bounds y on one side (indicator), z[j] may be 1 only for a
// chosen element and then holds y at w[j] from the other side, and a
// non-empty set has some z at 1.
int extreme_linearize(Environment *env, vrnlp *lp, const SetLinkRecord *r, bool is_min) {
  SetVariable *s = nullptr;
  if (int st = fetch_weighted(env, lp, r, &s)) return st;
  if (r->column.count != 1) return 0;
  const int y = r->column.columns[0];
  const int m = r->m;
  const double *w = r->weights;
  double M = is_min ? 1e20 : -1e20;
  for (int j = 0; j < m; ++j) M = is_min ? std::min(M, w[j]) : std::max(M, w[j]);
  Lin lin(env, lp);
  int z0 = 0;
  int st = lin.binaries(m, nullptr, &z0);
  const char side = is_min ? 'L' : 'G';
  const double one = 1;
  for (int j = 0; j < m && !st; ++j) {
    const int bj = b(s, j);
    st = gc_add_indicator_internal(env, lp, bj, 0, 1, side, w[j], &y, &one, 1, nullptr);
    if (st) break;
    if ((st = lin.row({{bj, 1}, {z0 + j, -1}}, 'G', 0))) break;
    st = lin.row({{z0 + j, w[j] - M}, {y, -1}}, side, (w[j] - M) - w[j]);
  }
  if (st) return st;
  for (int j = 0; j < m; ++j) {
    lin.term(z0 + j, static_cast<double>(m));
    lin.term(b(s, j), -1);
  }
  st = lin.row('G', 0);
  lin.work += 9u * static_cast<uint64_t>(m);
  return st;
}

int setvar_min_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  return extreme_linearize(env, lp, static_cast<const SetLinkRecord *>(record), true);
}

int setvar_max_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  return extreme_linearize(env, lp, static_cast<const SetLinkRecord *>(record), false);
}

// ---------------------------------------------------------------------------
// Kinds 18 and 20 to 25: relations between sets

// One relation being linearized: its sets with their value indices and the
// rows it adds.
struct Relation {
  SetVariable *v[3] = {nullptr, nullptr, nullptr};
  Index idx[3];
  Lin lin;
  MemList<Pair> pairs;  // element i of set 0 and its match m in set 1
  int w0 = 0;            // first new binary of the pairs

  Relation(Environment *env, vrnlp *lp) : idx{Index(env), Index(env), Index(env)}, lin(env, lp), pairs(env) {}

  // Fetches the first count sets of the record (1200 before anything is
  // added) and indexes their universes.
  int open(const void *record, int count) {
    const auto *r = static_cast<const SetRelationRecord *>(record);
    const int ids[3] = {r->a, r->b, r->c};
    for (int q = 0; q < count; ++q)
      if (int st = setvar_fetch(lin.env, lin.lp, ids[q], &v[q])) return st;
    for (int q = 0; q < count; ++q)
      if (int st = idx[q].make(v[q]->n, v[q]->universe)) return st;
    return 0;
  }
  // The match in set q of element j of set p, or -1.
  int match(int q, int p, int j) {
    lin.work += 1;
    return idx[q].find(v[p]->universe[j], &lin);
  }
  // Column of element j of set q; -1 stays -1 (a missing term).
  int col(int q, int j) const { return j >= 0 ? b(v[q], j) : -1; }
  // The rows col = 0 of the elements of set q whose value set p lacks.
  int zero_unmatched(int q, int p) {
    for (int j = 0; j < v[q]->n; ++j)
      if (match(p, q, j) < 0)
        if (int st = lin.row({{col(q, j), 1}}, 'E', 0)) return st;
    return 0;
  }
  // The pairs of elements of sets 0 and 1 that share a value, with one new
  // binary per pair when with_binaries.
  int pair_up(bool with_binaries) {
    for (int i = 0; i < v[0]->n; ++i) {
      const int m = match(1, 0, i);
      if (m >= 0) pairs.push({i, m});
    }
    if (pairs.failed) return VRNERR_NO_MEMORY;
    return with_binaries ? lin.binaries(static_cast<int>(pairs.size()), nullptr, &w0) : 0;
  }
};

int setvar_subset_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  Relation R(env, lp);
  int st = R.open(record, 2);
  if (!st) st = R.pair_up(false);
  for (int64_t p = 0; p < R.pairs.size() && !st; ++p)
    st = R.lin.row({{R.col(1, R.pairs[p].second), 1}, {R.col(0, R.pairs[p].first), -1}}, 'G', 0);
  if (st || !static_cast<const SetRelationRecord *>(record)->c) return st;
  for (int m = 0; m < R.v[1]->n; ++m) R.lin.term(R.col(1, m), 1);
  for (int i = 0; i < R.v[0]->n; ++i) R.lin.term(R.col(0, i), -1);
  return R.lin.row('G', 1);
}

int setvar_union_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  Relation R(env, lp);
  int st = R.open(record, 3);
  for (int i = 0; i < R.v[0]->n && !st; ++i) {
    const int y = R.col(1, R.match(1, 0, i)), z = R.col(2, R.match(2, 0, i)), x = R.col(0, i);
    st = R.lin.row({{x, 1}, {y, -1}, {z, -1}}, 'L', 0);
    if (!st && (y >= 0 || z >= 0)) st = R.lin.row({{x, 2}, {y, -1}, {z, -1}}, 'G', 0);
  }
  if (!st) st = R.zero_unmatched(1, 0);
  if (!st) st = R.zero_unmatched(2, 0);
  return st;
}

int setvar_intersection_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  Relation R(env, lp);
  int st = R.open(record, 3);
  for (int i = 0; i < R.v[0]->n && !st; ++i) {
    const int m = R.match(1, 0, i);
    const int k = m >= 0 ? R.match(2, 0, i) : -1;
    const int x = R.col(0, i), y = R.col(1, m), z = R.col(2, k);
    if (m >= 0 && k >= 0) {
      st = R.lin.row({{x, 2}, {y, -1}, {z, -1}}, 'L', 0);
      if (!st) st = R.lin.row({{x, 1}, {y, -1}, {z, -1}}, 'G', -1);
    } else {
      st = R.lin.row({{x, 1}}, 'E', 0);
    }
  }
  for (int j = 0; j < R.v[1]->n && !st; ++j) {
    const int k = R.match(2, 1, j);
    if (k >= 0 && R.match(0, 1, j) < 0) st = R.lin.row({{R.col(1, j), 1}, {R.col(2, k), 1}}, 'L', 1);
  }
  return st;
}

int setvar_nullintersect_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  Relation R(env, lp);
  int st = R.open(record, 2);
  if (!st) st = R.pair_up(false);
  for (int64_t p = 0; p < R.pairs.size() && !st; ++p)
    st = R.lin.row({{R.col(0, R.pairs[p].first), 1}, {R.col(1, R.pairs[p].second), 1}}, 'L', 1);
  return st;
}

int setvar_intersect_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  Relation R(env, lp);
  int st = R.open(record, 2);
  if (!st) st = R.pair_up(true);
  // w = 1 only where A and B agree on the value.
  for (int64_t p = 0; p < R.pairs.size() && !st; ++p) {
    const int w = R.w0 + static_cast<int>(p), a = R.col(0, R.pairs[p].first), c = R.col(1, R.pairs[p].second);
    st = R.lin.row({{w, 1}, {a, 1}, {c, -1}}, 'L', 1);
    if (!st) st = R.lin.row({{w, 1}, {a, -1}, {c, 1}}, 'L', 1);
  }
  if (st) return st;
  for (int64_t p = 0; p < R.pairs.size(); ++p) R.lin.term(R.w0 + static_cast<int>(p), 1);
  return R.lin.row('G', 1);
}

int setvar_eq_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  Relation R(env, lp);
  int st = R.open(record, 2);
  for (int i = 0; i < R.v[0]->n && !st; ++i)
    st = R.lin.row({{R.col(0, i), 1}, {R.col(1, R.match(1, 0, i)), -1}}, 'E', 0);
  if (!st) st = R.zero_unmatched(1, 0);
  return st;
}

int setvar_neq_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  Relation R(env, lp);
  int st = R.open(record, 2);
  if (!st) st = R.pair_up(true);
  // w = 1 only where exactly one of A and B holds the value; the final row
  // asks for one such value or one held value without a partner.
  MemList<int> list(env);
  int64_t p = 0;
  for (int i = 0; i < R.v[0]->n && !st; ++i) {
    if (p < R.pairs.size() && R.pairs[p].first == i) {
      const int w = R.w0 + static_cast<int>(p), a = R.col(0, i), c = R.col(1, R.pairs[p].second);
      st = R.lin.row({{w, 1}, {a, 1}, {c, 1}}, 'L', 2);
      if (!st) st = R.lin.row({{w, -1}, {a, 1}, {c, 1}}, 'G', 0);
      list.push(w);
      ++p;
    } else {
      list.push(R.col(0, i));
    }
  }
  for (int j = 0; j < R.v[1]->n && !st; ++j)
    if (R.match(0, 1, j) < 0) list.push(R.col(1, j));
  if (st) return st;
  if (list.failed) return VRNERR_NO_MEMORY;
  for (int64_t q = 0; q < list.size(); ++q) R.lin.term(list[q], 1);
  return R.lin.row('G', 1);
}

// ---------------------------------------------------------------------------
// Kinds 19 and 26: a set and a list of values

int setvar_domain_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  const auto *r = static_cast<const SetValuesRecord *>(record);
  SetVariable *s = nullptr;
  int st = setvar_fetch(env, lp, r->set, &s);
  if (st) return st;
  Lin lin(env, lp);
  Index us(env), ds(env);
  if ((st = us.make(s->n, s->universe)) || (st = ds.make(r->c, r->values))) return st;
  if (r->superset) {
    // A value the set must hold but cannot: the row 0 = 1.
    for (int q = 0; q < r->c && !st; ++q) {
      lin.work += 1;
      if (us.find(r->values[q], &lin) < 0) st = lin.row('E', 1);
    }
  }
  for (int j = 0; j < s->n && !st; ++j) {
    const bool found = ds.find(s->universe[j], &lin) >= 0;
    lin.work += 2;
    if (found && r->superset) st = lin.row({{b(s, j), 1}}, 'E', 1);
    if (!st && found && r->disjoint) st = lin.row({{b(s, j), 1}}, 'E', 0);
    if (!st && !found && r->subset) st = lin.row({{b(s, j), 1}}, 'E', 0);
  }
  if (!st && r->strict && !r->disjoint) {
    if (r->superset) {
      for (int j = 0; j < s->n; ++j) lin.term(b(s, j), 1);
      st = lin.row('G', r->c + 1.0);
    }
    if (!st && r->subset) {
      for (int j = 0; j < s->n; ++j) lin.term(b(s, j), 1);
      st = lin.row('L', r->c - 1.0);
    }
  }
  return st;
}

int setvar_neqcst_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **, GcEntry *) {
  const auto *r = static_cast<const SetValuesRecord *>(record);
  SetVariable *s = nullptr;
  int st = setvar_fetch(env, lp, r->set, &s);
  if (st) return st;
  Lin lin(env, lp);
  Index ds(env);
  if ((st = ds.make(r->c, r->values))) return st;
  MemList<char> in_d(env);
  if (!in_d.assign(s->n, 0)) return VRNERR_NO_MEMORY;
  int count = 0;
  for (int j = 0; j < s->n; ++j) {
    lin.work += 1;
    if (ds.find(s->universe[j], &lin) >= 0) {
      in_d[j] = 1;
      ++count;
    }
  }
  int w0 = 0;
  if ((st = lin.binaries(count, nullptr, &w0))) return st;
  // w = 1 - b for an element of D: the set lacks it.
  MemList<int> list(env);
  int w = w0;
  for (int j = 0; j < s->n && !st; ++j) {
    if (in_d[j]) {
      lin.term(w, 1);
      lin.term(b(s, j), 1);
      st = lin.row('E', 1);
      list.push(w++);
    } else {
      list.push(b(s, j));
    }
  }
  if (st) return st;
  if (list.failed) return VRNERR_NO_MEMORY;
  for (int64_t q = 0; q < list.size(); ++q) lin.term(list[q], 1);
  return lin.row('G', 1);
}

using Linearize = int (*)(Environment *, vrnlp *, void *, GcEntry **, GcEntry *);

constexpr Linearize kLinearize[15] = {
    setvar_linearize,        setvar_member_linearize, setvar_card_linearize,          setvar_sum_linearize,
    setvar_min_linearize,    setvar_max_linearize,    setvar_subset_linearize,        setvar_domain_linearize,
    setvar_union_linearize,  setvar_intersection_linearize, setvar_nullintersect_linearize,
    setvar_intersect_linearize, setvar_eq_linearize, setvar_neq_linearize,           setvar_neqcst_linearize,
};

}  // namespace

int gc_register_set_kinds(Environment *env) {
  for (int kind = GC_KIND_SETVAR; kind <= GC_KIND_SETVARNEQCST; ++kind) {
    GcKindOps ops = setvar_kind_ops[kind - GC_KIND_SETVAR];
    ops.linearize = kLinearize[kind - GC_KIND_SETVAR];
    if (int st = gc_register_kind_table(env, kind, &ops)) return st;
  }
  return 0;
}
