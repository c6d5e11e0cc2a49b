// cone_load: the analysed quadratic constraints written into the presolve
// record's working model in second-order-cone form.
//
// A cone is a list of member columns (a body member c, the head ~c = -c - 1)
// with a constant w: sum body^2 + w <= head^2, head >= 0.  Each entry of the
// analysis becomes one cone slot:
//   - a factored form: per used factor column a new column y bound to the
//     factor column's combination by a new equality row;
//   - a diagonal form: a term -x^2 or +x^2 on a column no cone uses yet lets
//     x join as head or body; any other c x^2 gets a row sqrt|c| x - y = 0;
//   - a plain cone: its columns join directly (a column an earlier cone uses
//     gets a copy column x' with x - x' = 0), the -1 term as head;
//   - a linear entry: one 'L' row; an empty entry: nothing.
// A linear part a'x <= b of a factored or diagonal form gets two rows and
// the columns u (head) and v (body) with u^2 - v^2 = b - a'x on the rows.
// The objective's cone, last, gets the epigraph column s (its form <= s).
// The working model's rows are then rebuilt with the new ones after them,
// the column-wise cone lists made, and, with the duals of the quadratic
// constraints asked for, the member lists and their records kept.  The new
// columns and rows are named "QCV%lld" and "QCR%lld" when the presolved
// problem is built (the cone record keeps where they start).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qcp/cone_presolve.h"
#include "runtime/runtime.h"

namespace {

constexpr double kFree = 1e20;

// The rows, columns and cone members the load makes, gathered before they go
// into the record.
struct ConeBuild {
  explicit ConeBuild(Environment *env)
      : row_beg(env), row_col(env), row_val(env), row_sense(env), row_rhs(env), col_lb(env), col_ub(env),
        col_obj(env), member_beg(env), member(env) {}
  MemList<int64_t> row_beg;   // start of each new row's entries
  MemList<int> row_col;       // their columns
  MemList<double> row_val;    // their coefficients
  MemList<char> row_sense;
  MemList<double> row_rhs;
  MemList<double> col_lb, col_ub, col_obj;  // per new column
  MemList<int64_t> member_beg;  // per cone slot
  MemList<int> member;          // member codes
  int n0 = 0, m0 = 0;           // columns and rows of the model before the load
  bool failed() const {
    return row_beg.failed || row_col.failed || row_val.failed || row_sense.failed || row_rhs.failed ||
           col_lb.failed || col_ub.failed || col_obj.failed || member_beg.failed || member.failed;
  }
  int new_row(char sense, double rhs) {
    row_beg.push(row_col.size());
    row_sense.push(sense);
    row_rhs.push(rhs);
    return m0 + static_cast<int>(row_sense.size()) - 1;
  }
  void entry(int col, double val) {
    row_col.push(col);
    row_val.push(val);
  }
  int new_col(double lb, double ub, double obj) {
    col_lb.push(lb);
    col_ub.push(ub);
    col_obj.push(obj);
    return n0 + static_cast<int>(col_lb.size()) - 1;
  }
  // A new cone column: a head is nonnegative, a body member free.
  int cone_col(bool head) { return new_col(head ? 0.0 : -kFree, kFree, 0.0); }
};

int32_t head_code(int c) { return -c - 1; }

// Problem column of factor column k of a factored form.
int factor_column_var(const Qconstr *e, int k) { return e->factor_var ? e->factor_var[k] : k; }

// The cone slot u of a factored form: a row and a column per used factor column.
int load_factored(Environment *env, PresolveRecord *rec, ConeBuild &b, const Qconstr *e, int u, int *rows,
                  double *vals, uint64_t *work) {
  if (rec->qc_duals) {
    const int32_t code = u;
    if (int st = pre_push_cone_record(env, rec, PK_CONE_ROWS_GRADIENT, -1, 0.0, 0.0, 0.0, 1, &code, nullptr))
      return st;
  }
  const int dim = e->factor_dim;
  for (int k = 0; k < dim; ++k) {
    int count = 0;
    const int r = qc_get_factor_column(e, k, &count, rows, vals, rec->counter);
    *work += 2u + 2u * static_cast<uint64_t>(count);
    const bool negative = r != dim;
    if (count <= 0 || (!negative && vals[0] <= 0.0)) continue;
    const int64_t first = b.row_col.size();
    const int row = b.new_row('E', 0.0);
    int y;
    if (negative && r != k) {
      // A product of two columns: a (x_k +- x_r) against 2y.
      const double a = std::sqrt(2.0 * std::fabs(vals[0]));
      b.entry(factor_column_var(e, k), a);
      b.entry(factor_column_var(e, r), k < r ? a : -a);
      y = b.cone_col(k < r);
      b.member.push(k < r ? head_code(y) : y);
      b.entry(y, -2.0);
    } else {
      const double g = std::sqrt(std::fabs(vals[0]));
      for (int q = 0; q < count; ++q) {
        const double v = q == 0 ? g : g * vals[q];
        if (v != 0.0) b.entry(factor_column_var(e, rows[q]), v);
      }
      y = b.cone_col(negative);
      b.member.push(negative ? head_code(y) : y);
      b.entry(y, -1.0);
    }
    if (rec->qc_duals) {
      // The new row's entries on the existing columns.
      const int64_t last = b.row_col.size() - 1;  // y's entry
      const int n = static_cast<int>(last - first);
      if (int st = pre_push_cone_record(env, rec, PK_CONE_ROWS_GRADIENT, row, 0.0, 0.0, 0.0, n, &b.row_col[first],
                                        &b.row_val[first]))
        return st;
    }
  }
  return 0;
}

// The cone slot u of a diagonal form.
int load_diagonal(Environment *env, PresolveRecord *rec, ConeBuild &b, const Qconstr *e, int u, char *used) {
  MemList<int32_t> pair_int(env);
  MemList<double> pair_val(env);
  for (int64_t t = 0; t < e->qnz; ++t) {
    if (e->qrow[t] != e->qcol[t]) continue;
    const int x = e->qcol[t];
    const double c = e->qval[t];
    int image = x;
    double factor = 1.0;
    if ((c == -1.0 || c == 1.0) && x < b.n0 && !used[x]) {
      b.member.push(c < 0 ? head_code(x) : x);
      used[x] = 1;
    } else {
      b.new_row('E', 0.0);
      factor = std::sqrt(std::fabs(c));
      b.entry(x, factor);
      image = b.cone_col(c < 0);
      b.entry(image, -1.0);
      b.member.push(c < 0 ? head_code(image) : image);
    }
    pair_int.push(x);
    pair_int.push(image);
    pair_val.push(factor);
    pair_val.push(0.0);
  }
  // The linear part's columns take their gradient entries from the duals of
  // its rows alone (the replay's accumulator): a pair of such a column would
  // read its cone part, which belongs to the cones it is a member of.
  if (pair_int.failed || pair_val.failed) return VRNERR_NO_MEMORY;
  if (rec->qc_duals) {
    // Per square term the pair (column, image) with (factor, unset).
    MemBlock<int32_t> all_i(env, pair_int.size());
    MemBlock<double> all_d(env, pair_int.size());
    if (!all_i.p || !all_d.p) return VRNERR_NO_MEMORY;
    for (int64_t k = 0; k < pair_int.size(); ++k) {
      all_i.p[k] = pair_int[k];
      all_d.p[k] = pair_val[k];
    }
    if (int st = pre_push_cone_record(env, rec, PK_CONE_PAIRS, u, 0.0, 0.0, 0.0, static_cast<int>(pair_int.size()),
                                      all_i.p, all_d.p)) {
      rec->duals_inexact = 1;
      return st;
    }
  }
  return 0;
}

// The cone slot u of a plain cone (terms +x^2 and one -t^2).
int load_plain(Environment *env, PresolveRecord *rec, ConeBuild &b, const Qconstr *e, int u, char *used) {
  const int64_t head_slot = b.member.size();
  b.member.push(0);  // the head's slot
  bool have_head = false;
  MemList<int32_t> pairs(env);
  for (int64_t t = 0; t < e->qnz; ++t) {
    const int x = e->qcol[t];
    const bool head = e->qval[t] < 0;
    int image = x;
    if (x >= b.n0 || used[x]) {
      b.new_row('E', 0.0);
      b.entry(x, 1.0);
      image = b.cone_col(head);
      b.entry(image, -1.0);
    } else {
      used[x] = 1;
    }
    if (head && !have_head) {
      b.member[head_slot] = head_code(image);
      have_head = true;
    } else {
      b.member.push(image);
    }
    pairs.push(x);
    pairs.push(image);
  }
  // A cone without a head keeps only its body.
  if (!have_head) {
    for (int64_t k = head_slot; k + 1 < b.member.size(); ++k) b.member[k] = b.member[k + 1];
    b.member.resize_down(b.member.size() - 1);
  }
  if (pairs.failed) return VRNERR_NO_MEMORY;
  if (rec->qc_duals) {
    const int n = static_cast<int>(pairs.size());
    MemBlock<double> d(env, n);
    if (!d.p) return VRNERR_NO_MEMORY;
    for (int k = 0; k < n; ++k) d.p[k] = k % 2 == 0 ? 1.0 : 0.0;
    if (int st = pre_push_cone_record(env, rec, PK_CONE_PAIRS, u, 0.0, 0.0, 0.0, n, pairs.p, d.p)) return st;
  }
  return 0;
}

// The linear part a'x <= b of cone slot u: rows R1, R2 and the members u, v.
int load_linear_part(Environment *env, PresolveRecord *rec, ConeBuild &b, const Qconstr *e, int u) {
  const double rhs = e->rhs;
  double d = 1.0;
  if (!(rec->cones->flags1100 & 2)) {
    double g = 0.0;
    for (int t = 0; t < e->linnz; ++t) g = std::max(g, std::fabs(e->linval[t]));
    d = std::sqrt(g);
    if (rhs != 0.0) d = std::sqrt(std::sqrt(std::fabs(rhs)) * std::sqrt(g));
    d = std::max(1.0, d);
  }
  const bool both = (rec->cones->flags1100 & 1) != 0;
  const int hu = b.cone_col(true), bv = b.cone_col(false);
  const int r1 = b.new_row('E', (d * d + rhs) / (2.0 * d));
  for (int t = 0; t < e->linnz; ++t) b.entry(e->linind[t], 0.5 * e->linval[t] / d);
  b.entry(hu, 1.0);
  int r2;
  if (both) {
    r2 = b.new_row('E', rhs / d);
    for (int t = 0; t < e->linnz; ++t) b.entry(e->linind[t], e->linval[t] / d);
    b.entry(hu, 1.0);
    b.entry(bv, 1.0);
  } else {
    r2 = b.new_row('E', d);
    b.entry(hu, 1.0);
    b.entry(bv, -1.0);
  }
  b.member.push(head_code(hu));
  b.member.push(bv);
  if (rec->qc_duals) {
    const int head = both ? 2 : 1;
    const int n = head + e->linnz;
    MemBlock<int32_t> ints(env, n);
    MemBlock<double> dbls(env, n);
    if (!ints.p || !dbls.p) return VRNERR_NO_MEMORY;
    ints.p[0] = r1;
    dbls.p[0] = both ? 1.0 : 0.0;
    if (both) ints.p[1] = r2, dbls.p[1] = 0.0;
    for (int t = 0; t < e->linnz; ++t) {
      ints.p[head + t] = e->linind[t];
      dbls.p[head + t] = e->linval[t] / d;
    }
    if (int st = pre_push_cone_record(env, rec, PK_CONE_LINEAR_PART, u, 0.0, 0.0, 0.0, n, ints.p, dbls.p)) return st;
  }
  return 0;
}

// A linear entry: one 'L' row.
int load_linear_entry(Environment *env, PresolveRecord *rec, ConeBuild &b, const Qconstr *e, int u) {
  const int row = b.new_row('L', e->rhs);
  for (int t = 0; t < e->linnz; ++t) b.entry(e->linind[t], e->linval[t]);
  if (rec->qc_duals) {
    const int n = 1 + e->linnz;
    MemBlock<int32_t> ints(env, n);
    MemBlock<double> dbls(env, n);
    if (!ints.p || !dbls.p) return VRNERR_NO_MEMORY;
    ints.p[0] = row;
    dbls.p[0] = 0.0;
    for (int t = 0; t < e->linnz; ++t) ints.p[1 + t] = e->linind[t], dbls.p[1 + t] = e->linval[t];
    if (int st = pre_push_cone_record(env, rec, PK_CONE_LINEAR_ENTRY, u, e->rhs, 0.0, 0.0, n, ints.p, dbls.p))
      return st;
  }
  return 0;
}

// What each load column stands for, read off the load's rows in their
// order: a row with one column not yet defined defines it (its value solves
// the row); the objective's epigraph column s, which shares its first row
// with the cone's head, is the sum of the squares of the objective cone's
// other body members (members from .. to - 1).  The definitions go into the
// cone record by column; every column a definition names is a column of the
// problem or an earlier load column, so the crush evaluates them in column
// order.  A column whose definition cannot be read this way leaves the
// record without definitions (a crush then refuses the point).
int derive_load_definitions(Environment *env, ConeRecord *cr, const ConeBuild &b, int s_col, int64_t from, int64_t to,
                            uint64_t *work) {
  const int cols = static_cast<int>(b.col_lb.size()), rows = static_cast<int>(b.row_sense.size());
  if (cols == 0) return 0;
  MemBlock<int64_t> first(env, cols), last(env, cols);
  MemBlock<double> konst(env, cols);
  MemBlock<char> kind(env, cols);
  MemList<int32_t> ent_col(env);
  MemList<double> ent_val(env);
  if (!first.p || !last.p || !konst.p || !kind.p) return VRNERR_NO_MEMORY;
  for (int k = 0; k < cols; ++k) first.p[k] = -1, last.p[k] = -1;
  auto defined = [&](int c) { return c < b.n0 || first.p[c - b.n0] >= 0; };
  auto define_squares = [&](int u) {
    first.p[u - b.n0] = ent_col.size();
    for (int64_t k = from; k < to; ++k) {
      const int code = b.member[k];
      if (code < 0) continue;
      ent_col.push(code);
      ent_val.push(1.0);
    }
    last.p[u - b.n0] = ent_col.size();
    konst.p[u - b.n0] = 0.0;
    kind.p[u - b.n0] = 1;
  };
  bool ok = true;
  for (int r = 0; r < rows && ok; ++r) {
    const int64_t e0 = b.row_beg[r], e1 = b.row_beg[r + 1];
    *work += 2u * static_cast<uint64_t>(e1 - e0) + 1u;
    int open[2] = {-1, -1}, nopen = 0;
    for (int64_t e = e0; e < e1; ++e) {
      const int c = b.row_col[e];
      if (defined(c) || c == open[0] || c == open[1]) continue;
      if (nopen == 2) {
        ok = false;
        break;
      }
      open[nopen++] = c;
    }
    if (!ok || nopen == 0) continue;
    if (nopen == 2) {
      if (open[0] != s_col && open[1] != s_col) {
        ok = false;
        break;
      }
      define_squares(s_col);
      if (open[0] == s_col) open[0] = open[1];
    }
    const int u = open[0];
    double a = 0.0;
    for (int64_t e = e0; e < e1; ++e)
      if (b.row_col[e] == u) a += b.row_val[e];
    if (std::fabs(a) <= 1e-13) {
      ok = false;
      break;
    }
    first.p[u - b.n0] = ent_col.size();
    for (int64_t e = e0; e < e1; ++e) {
      const int c = b.row_col[e];
      if (c == u) continue;
      if (c >= u) ok = false;
      ent_col.push(c);
      ent_val.push(-b.row_val[e] / a);
    }
    last.p[u - b.n0] = ent_col.size();
    konst.p[u - b.n0] = b.row_rhs[r] / a;
    kind.p[u - b.n0] = 0;
  }
  if (s_col >= 0 && ok && !defined(s_col)) define_squares(s_col);
  for (int k = 0; k < cols && ok; ++k) ok = first.p[k] >= 0;
  if (ent_col.failed || ent_val.failed) return VRNERR_NO_MEMORY;
  if (!ok) return 0;
  const int64_t total = ent_col.size();
  cr->load_def_beg = mem_alloc_n<int64_t>(env, static_cast<int64_t>(cols) + 1);
  cr->load_def_col = mem_alloc_n<int32_t>(env, std::max<int64_t>(total, 1));
  cr->load_def_val = mem_alloc_n<double>(env, std::max<int64_t>(total, 1));
  cr->load_def_const = mem_alloc_n<double>(env, cols);
  cr->load_def_kind = mem_alloc_n<char>(env, cols);
  if (!cr->load_def_beg || !cr->load_def_col || !cr->load_def_val || !cr->load_def_const || !cr->load_def_kind)
    return VRNERR_NO_MEMORY;
  int64_t p = 0;
  for (int k = 0; k < cols; ++k) {
    cr->load_def_beg[k] = p;
    for (int64_t e = first.p[k]; e < last.p[k]; ++e) {
      cr->load_def_col[p] = ent_col[e];
      cr->load_def_val[p++] = ent_val[e];
    }
    cr->load_def_const[k] = konst.p[k];
    cr->load_def_kind[k] = kind.p[k];
  }
  cr->load_def_beg[cols] = p;
  *work += 3u * static_cast<uint64_t>(total) + 2u * static_cast<uint64_t>(cols);
  return 0;
}

}  // namespace

int qc_install_new_rows(Environment *env, PresolveRecord *rec, int m0, int count, const int64_t *beg, const int *col,
                        const double *val, uint64_t *work) {
  const int m = rec->orig_rows;
  const int64_t room = rec->row_beg[m0] + beg[count] + 1;
  int64_t *rb = mem_alloc_n<int64_t>(env, static_cast<int64_t>(m) + 1);
  int *ri = mem_alloc_n<int>(env, room);
  double *rv = mem_alloc_n<double>(env, room);
  if (!rb || !ri || !rv) {
    mem_free(env->allocator, &rb);
    mem_free(env->allocator, &ri);
    mem_free(env->allocator, &rv);
    return VRNERR_NO_MEMORY;
  }
  int64_t p = pre_copy_active_rows(rec, m0, rb, ri, rv, work);
  for (int k = 0; k < count; ++k) {
    rb[m0 + k] = p;
    for (int64_t q = beg[k]; q < beg[k + 1]; ++q) {
      if (std::fabs(val[q]) <= 1e-13) continue;
      ri[p] = col[q];
      rv[p] = val[q];
      ++p;
    }
  }
  rb[m] = p;
  *work += 2u * static_cast<uint64_t>(p);
  return pre_install_rows(env, rec, rb, ri, rv);
}

int qc_load_cones_into_presolve(Environment *env, PresolveRecord *rec, ConeAnalysis *an) {
  if (!rec || !an || !rec->cones) return 0;
  ConeRecord *cr = rec->cones;
  const int slots = an->entry_count;
  ConeBuild b(env);
  b.n0 = rec->orig_cols;
  b.m0 = rec->orig_rows;
  cr->slot_count = slots;
  cr->removed_count = an->noncone_count;
  cr->objective_cone = an->objective_entry;
  cr->objective_cone_flag = an->objective_entry >= 0;
  cr->member_cone_count = -1;
  if (!rec->cone_map) rec->cone_map = mem_alloc_n<int32_t>(env, std::max(slots, 1));
  cr->constant = mem_alloc_n<double>(env, std::max(slots, 1));
  cr->active = mem_alloc_n<int32_t>(env, std::max(slots, 1));
  MemBlock<char> used(env, std::max(b.n0, 1));
  // Work for the factor columns: a column has at most the constraint's columns.
  int wmax = 1;
  for (int u = 0; u < slots; ++u)
    if (an->entry_kind[u] == QC_ENTRY_FACTORED && an->entries[u]) wmax = std::max(wmax, an->entries[u]->factor_dim);
  MemBlock<int> rows(env, wmax);
  MemBlock<double> vals(env, wmax);
  if (!rec->cone_map || !cr->constant || !cr->active || !used.p || !rows.p || !vals.p) return VRNERR_NO_MEMORY;
  std::memset(used.p, 0, static_cast<size_t>(std::max(b.n0, 1)));
  uint64_t work = 0;
  int st = 0;
  cr->active_count = 0;
  for (int u = 0; u < slots && !st; ++u) {
    const Qconstr *e = an->entries[u];
    const int kind = an->entry_kind[u];
    b.member_beg.push(b.member.size());
    cr->constant[u] = 0.0;
    rec->cone_map[u] = u;
    work += 4u + (e ? 3u * static_cast<uint64_t>(e->qnz + e->linnz) : 0u);
    const bool cone = kind == QC_ENTRY_FACTORED || kind == QC_ENTRY_DIAGONAL || kind == QC_ENTRY_PLAIN_CONE;
    if (!cone || !e) {
      if (kind == QC_ENTRY_LINEAR && e) st = load_linear_entry(env, rec, b, e, u);
      rec->cone_map[u] = -1;
      continue;
    }
    cr->active[cr->active_count++] = u;
    if (kind == QC_ENTRY_PLAIN_CONE) {
      st = load_plain(env, rec, b, e, u, used.p);
      continue;
    }
    st = kind == QC_ENTRY_FACTORED ? load_factored(env, rec, b, e, u, rows.p, vals.p, &work)
                                   : load_diagonal(env, rec, b, e, u, used.p);
    if (st) break;
    // The objective's linear part stays in the objective.
    if (e->linnz > 0 && u != an->objective_entry) st = load_linear_part(env, rec, b, e, u);
    else cr->constant[u] = -e->rhs;
  }
  // The objective's cone: s in the objective, u = (1 + s) / 2, v = (s - 1) / 2.
  int s_col = -1;
  int64_t s_from = 0, s_to = 0;
  if (!st && an->objective_entry >= 0 && an->objective_entry < slots && rec->cone_map[an->objective_entry] >= 0) {
    // The record keeps the objective in minimisation form: s itself is minimised.
    const int s = b.new_col(0.0, kFree, 1.0);
    s_col = s;
    s_from = b.member_beg[an->objective_entry];
    s_to = b.member.size();
    const int hu = b.cone_col(true), bv = b.cone_col(false);
    b.new_row('E', 0.5);
    b.entry(s, -0.5);
    b.entry(hu, 1.0);
    b.new_row('E', 1.0);
    b.entry(hu, 1.0);
    b.entry(bv, -1.0);
    // The objective's cone is the last slot with members.
    b.member.push(head_code(hu));
    b.member.push(bv);
    if (an->objective_entry != slots - 1) st = VRNERR_BAD_ARGUMENT;
  }
  b.member_beg.push(b.member.size());
  if (!st && b.failed()) st = VRNERR_NO_MEMORY;
  if (st) return st;
  // The head of each cone first: the load puts it first for plain cones; the
  // others keep their order of creation.
  const int new_rows = static_cast<int>(b.row_sense.size()), new_cols = static_cast<int>(b.col_lb.size());
  b.row_beg.push(b.row_col.size());
  if (b.failed()) return VRNERR_NO_MEMORY;
  // The new columns and rows in the working model.
  if ((st = pre_add_columns(env, rec, new_cols, 'C', 0.0, -kInf, kInf))) return st;
  for (int k = 0; k < new_cols; ++k) {
    const int j = b.n0 + k;
    rec->lb[j] = b.col_lb[k] <= -kFree ? -kInf : b.col_lb[k];
    rec->ub[j] = b.col_ub[k] >= kFree ? kInf : b.col_ub[k];
    rec->obj[j] = b.col_obj[k];
    rec->obj_mag[j] = std::fabs(b.col_obj[k]);
  }
  if ((st = pre_add_rows(env, rec, new_rows, 'E', 0.0))) return st;
  cr->load_col0 = b.n0;
  cr->load_cols = new_cols;
  cr->load_row0 = b.m0;
  cr->load_rows = new_rows;
  for (int k = 0; k < new_rows; ++k) {
    const int i = b.m0 + k;
    const double rhs = b.row_rhs[k];
    rec->orig_sense[i] = b.row_sense[k];
    rec->row_lo[i] = b.row_sense[k] == 'L' ? -kInf : rhs;
    rec->row_hi[i] = rhs;
    rec->row_mag[i] = std::fabs(rhs);
  }
  // The rows as they stand, then the new rows.
  if ((st = qc_install_new_rows(env, rec, b.m0, new_rows, b.row_beg.p, b.row_col.p, b.row_val.p, &work))) return st;
  if ((st = derive_load_definitions(env, cr, b, s_col, s_from, s_to, &work))) return st;
  for (int i = 0; i < rec->orig_rows; ++i) rec->row_active[i] = static_cast<int>(rec->row_beg[i + 1] - rec->row_beg[i]);
  for (int j = 0; j < rec->orig_cols; ++j) rec->col_active[j] = static_cast<int>(rec->col_beg[j + 1] - rec->col_beg[j]);
  rec->orig_nz = rec->row_beg[rec->orig_rows];
  // The column-wise cone lists from the member lists.
  const int n = rec->orig_cols;
  cr->col_count = n;
  cr->col_beg = mem_alloc_n<int64_t>(env, static_cast<int64_t>(n) + 1);
  cr->col_cnt = mem_alloc_n<int32_t>(env, std::max(n, 1));
  cr->col_list = mem_alloc_n<int32_t>(env, std::max<int64_t>(b.member.size(), 1));
  if (!cr->col_beg || !cr->col_cnt || !cr->col_list) return VRNERR_NO_MEMORY;
  for (int j = 0; j < n; ++j) cr->col_cnt[j] = 0;
  for (int64_t k = 0; k < b.member.size(); ++k) {
    const int code = b.member[k];
    ++cr->col_cnt[code < 0 ? ~code : code];
  }
  cr->col_beg[0] = 0;
  for (int j = 0; j < n; ++j) cr->col_beg[j + 1] = cr->col_beg[j] + cr->col_cnt[j];
  for (int j = 0; j < n; ++j) cr->col_cnt[j] = 0;
  for (int u = 0; u < slots; ++u)
    for (int64_t k = b.member_beg[u]; k < b.member_beg[u + 1]; ++k) {
      const int code = b.member[k];
      const int j = code < 0 ? ~code : code;
      cr->col_list[cr->col_beg[j] + cr->col_cnt[j]++] = code < 0 ? ~u : u;
    }
  work += 3u * static_cast<uint64_t>(b.member.size()) + 2u * static_cast<uint64_t>(n);
  // Cone members are kept from the reductions that read a column as linear.
  if (!rec->col_protected) {
    rec->col_protected = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(rec->col_cap, 1)), 1));
    if (!rec->col_protected) return VRNERR_NO_MEMORY;
  }
  for (int j = 0; j < n; ++j)
    if (cr->col_cnt[j] > 0 && rec->col_protected[j] == 0) rec->col_protected[j] = PRE_MARK_CONE;
  // The members and their records for the duals.
  if (rec->qc_duals) {
    cr->member_beg = mem_alloc_n<int64_t>(env, static_cast<int64_t>(slots) + 1);
    cr->member_code = mem_alloc_n<int32_t>(env, std::max<int64_t>(b.member.size(), 1));
    cr->col_value = mem_alloc_n<double>(env, std::max(n, 1));
    cr->descr = static_cast<ConeConstantDescriptor *>(
        mem_calloc(env->allocator, static_cast<size_t>(std::max(slots, 1)), sizeof(ConeConstantDescriptor)));
    if (!cr->member_beg || !cr->member_code || !cr->col_value || !cr->descr) return VRNERR_NO_MEMORY;
    for (int u = 0; u <= slots; ++u) cr->member_beg[u] = b.member_beg[u];
    for (int64_t k = 0; k < b.member.size(); ++k) cr->member_code[k] = b.member[k];
    for (int j = 0; j < n; ++j) cr->col_value[j] = kFree;
    cr->member_cone_count = slots;
    for (int u = 0; u < slots; ++u) {
      const double w = cr->constant[u];
      if (rec->cone_map[u] < 0 || std::fabs(w) <= 1e-10) continue;
      const int cnt = static_cast<int>(b.member_beg[u + 1] - b.member_beg[u]);
      MemBlock<int32_t> ints(env, cnt + 2);
      if (!ints.p) return VRNERR_NO_MEMORY;
      ints.p[0] = u;
      ints.p[1] = 0;
      for (int k = 0; k < cnt; ++k) ints.p[2 + k] = b.member[b.member_beg[u] + k];
      MemBlock<double> dbls(env, cnt + 2);
      if (!dbls.p) return VRNERR_NO_MEMORY;
      for (int k = 0; k < cnt + 2; ++k) dbls.p[k] = 0.0;
      dbls.p[0] = std::sqrt(std::fabs(w));
      if ((st = pre_push_cone_record(env, rec, PK_CONE_SCALING, w < 0 ? -2100000000 : 2100000000, w, 0.0, 0.0,
                                     cnt + 2, ints.p, dbls.p)))
        return st;
      cr->descr[u].members = cr->member_code + b.member_beg[u];
      cr->descr[u].fixed_count = 0;
      cr->descr[u].member_count = cnt;
      cr->descr[u].constant = 0.0;
    }
  }
  clk_charge(rec->counter, work);
  return 0;
}
