// lpwsect: the section writers of the LP writer: the objective (with its
// quadratic part and constant), the rows, the quadratic constraints, the
// indicator constraints, the rows of user cuts and lazy constraints, the
// bounds, the type sections and the special ordered sets.
//
// Row-like lines begin with a label " name:" padded to the section's label
// width W (the longest name of the section plus 2, at most 32), which is also
// the indent of their continuation lines.  Values held scaled are written
// unscaled: a matrix entry times its row's and its column's factor, a
// right-hand side times its row's factor, an objective coefficient times its
// column's factor, a bound divided by its column's factor.  An expression that
// holds no term is written with the term "0 <first column>": a label followed
// by a relation would not read back as a row.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/lpwrite.h"
#include "files/lpwrite_impl.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The problem to write resolved and made consistent for queries.
int prepare(Environment *env, vrnlp **lp) {
  vrnlp *t = *lp;
  if (!lp_resolve_fixed_b(*lp, &t) || !t) return VRNERR_NO_PROBLEM;
  *lp = t;
  return lp_prepare_query(env, t);
}

// A failure printed once on the error channel and returned negated.
int printed(Environment *env, int st) {
  if (st > 0) {
    err_report(env, &st);
    return -st;
  }
  return st;
}

int datacheck_of(Environment *env) { return env->lp_params->datacheck; }

int64_t name_length(const char *name) {
  int64_t n = static_cast<int64_t>(std::strlen(name));
  return n > LPF_NAME_LIMIT ? LPF_NAME_LIMIT : n;
}

// The label width of objects first .. last of a kind.
int64_t label_width(const char *const *names, char letter, int64_t first, int64_t last) {
  int64_t longest = 0;
  char buf[24];
  for (int64_t i = first; i <= last && longest < LPF_LABEL_LIMIT; ++i) {
    int64_t n = name_length(lpf_object_name(names, letter, i, buf));
    if (n > longest) longest = n;
  }
  int64_t w = longest + 2;
  return w > LPF_LABEL_LIMIT ? LPF_LABEL_LIMIT : w;
}

// Commits the label of an object as the first token of its line.
void put_label(Environment *env, LpLineBuffer *b, const char *name) {
  lpf_append_to_line(env, b, lpf_format_label(lpf_line_end(b), b->indent, name));
}

// The zero term that keeps an expression without terms readable (nothing when
// the problem has no column at all).
void put_zero_term(Environment *env, LpLineBuffer *b, const LpWriteNames *names, int ncols) {
  if (ncols <= 0) return;
  int written = 0, st = 0;
  lpf_append_to_line(env, b, lpf_format_term(0.0, lpf_line_end(b), 0, names->cols[0], &written, &st));
}

// Terms, relation and right-hand side of one linear row, then the line is
// flushed.
int put_linear_row(Environment *env, LpLineBuffer *b, const LpWriteNames *names, int ncols, const int32_t *ind,
                   const double *val, int64_t count, char sense, double rhs) {
  int st = lpf_write_linear_terms(env, b, ind, val, count, names->cols);
  if (!st && count == 0) put_zero_term(env, b, names, ncols);
  if (!st) st = lpf_append_rhs(env, b, sense, rhs);
  if (!st) lpf_flush_line(env, b);
  return st;
}

}  // namespace

// ---------------------------------------------------------------------------
// Objective

int lpf_write_objective(Environment *env, vrnlp *lp, vrnchannel *channel, const LpWriteNames *names,
                        const LpQuadObjective *quad) {
  int st = prepare(env, &lp);
  if (st) return printed(env, st);
  const ProblemData *d = lp->data;
  msg_printf(env, channel, d->objsen == 1 ? "Minimize\n" : "Maximize\n");
  const char *objname = names->objname && names->objname[0] ? names->objname : nullptr;
  int64_t indent = objname ? name_length(objname) + 2 : 5;
  LpLineBuffer *b = lpf_new_line_buffer(env, channel, indent, &st);
  if (!b) return printed(env, st);
  lpf_append_to_line(env, b, lpf_format_label(lpf_line_end(b), 0, objname ? objname : "obj"));
  const double *cs = lp_is_scaled(lp) ? d->colscale_applied : nullptr;
  const int dc = datacheck_of(env);
  const bool all = env->lp_params->lp_write_zero_objective != 0;
  int written = 0;
  for (int j = 0; j < d->ncols && !st; ++j) {
    double c = d->obj[j];
    if (c == 0.0 && d->matcnt[j] > 0 && !all) continue;
    if (cs) c *= cs[j];
    lpf_append_to_line(env, b, lpf_format_term(c, lpf_line_end(b), dc, names->cols[j], &written, &st));
  }
  bool bracket = false;
  for (int j = 0; quad && j < quad->ncols && !st; ++j) {
    for (int64_t k = quad->begins[j]; k < quad->begins[j + 1] && !st; ++k) {
      int r = quad->indices[k];
      if (r < j) continue;
      // An off-diagonal pair is one product of the doubled value; when doubling
      // overflows (a value above DBL_MAX / 2) it is two products of the value,
      // x * y and y * x, which the readers add up to the same entry.
      double v = r == j ? quad->values[k] : 2.0 * quad->values[k];
      int products = 1;
      if (r != j && !std::isfinite(v) && std::isfinite(quad->values[k])) {
        v = quad->values[k];
        products = 2;
      }
      for (int t = 0; t < products && !st; ++t) {
        const int first = t == 0 ? j : r, second = t == 0 ? r : j;
        char *out = lpf_line_end(b);
        int n = 0;
        int in_bracket = bracket ? 1 : 0;
        if (!bracket) {
          if (written) {
            std::memcpy(out, " +", 2);
            n = 2;
          }
          std::memcpy(out + n, " [", 2);
          n += 2;
          bracket = true;
        }
        n += lpf_format_term(v, out + n, dc, names->cols[first], &in_bracket, &st);
        if (r == j) {
          std::memcpy(out + n, " ^2", 3);
          n += 3;
        } else {
          std::memcpy(out + n, " * ", 3);
          n += 3;
          n += lpf_copy_name(out + n, names->cols[second]);
        }
        lpf_append_to_line(env, b, n);
      }
    }
  }
  if (bracket && !st) {
    std::memcpy(lpf_line_end(b), " ] / 2", 6);
    lpf_append_to_line(env, b, 6);
    written = 1;
  }
  if (!st && d->objoffset != 0.0) {
    char *out = lpf_line_end(b);
    int n = 0;
    if (d->objoffset < 0 || written) {
      std::memcpy(out, d->objoffset < 0 ? " -" : " +", 2);
      n = 2;
    }
    out[n++] = ' ';
    n += lpf_format_number(out + n, dc, &st, d->objoffset);
    lpf_append_to_line(env, b, n);
  }
  if (!st) lpf_flush_line(env, b);
  lpf_free_line_buffer(env, &b);
  return printed(env, st);
}

// ---------------------------------------------------------------------------
// Rows

int lpf_write_rows(Environment *env, vrnlp *lp, vrnchannel *channel, const LpWriteNames *names, int first, int last,
                   int comment) {
  int st = prepare(env, &lp);
  if (st) return printed(env, st);
  const ProblemData *d = lp->data;
  if (last < first || first < 0 || last >= d->nrows) return printed(env, VRNERR_INDEX_RANGE);
  const bool scaled = lp_is_scaled(lp);
  const double *rs = scaled ? d->rowscale_applied : nullptr, *cs = scaled ? d->colscale_applied : nullptr;
  // The rows of the range in row form, entries in increasing column order.
  int64_t nrange = static_cast<int64_t>(last) - first + 1;
  int64_t *begin = mem_alloc_n<int64_t>(env, nrange + 1);
  int64_t nnz = 0;
  if (begin) {
    std::memset(begin, 0, static_cast<size_t>(nrange + 1) * sizeof(int64_t));
    for (int j = 0; j < d->ncols_ext; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
        int i = d->matind[k];
        if (i >= first && i <= last) ++begin[i - first + 1];
      }
    for (int64_t r = 0; r < nrange; ++r) begin[r + 1] += begin[r];
    nnz = begin[nrange];
  }
  int32_t *ind = mem_alloc_n<int32_t>(env, nnz);
  double *val = mem_alloc_n<double>(env, nnz);
  int64_t *fill = mem_alloc_n<int64_t>(env, nrange);
  LpLineBuffer *b = nullptr;
  if (!begin || !ind || !val || !fill) {
    st = VRNERR_NO_MEMORY;
  } else {
    std::memcpy(fill, begin, static_cast<size_t>(nrange) * sizeof(int64_t));
    for (int j = 0; j < d->ncols_ext; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
        int i = d->matind[k];
        if (i < first || i > last) continue;
        int64_t p = fill[i - first]++;
        ind[p] = j;
        val[p] = rs ? d->matval[k] * rs[i] * cs[j] : d->matval[k];
      }
    b = lpf_new_line_buffer(env, channel, label_width(names->rows, 'c', first, last), &st);
  }
  if (b) {
    lpf_set_comment_mode(b, comment);
    for (int i = first; i <= last && !st; ++i) {
      put_label(env, b, names->rows[i]);
      int64_t p = begin[i - first];
      st = put_linear_row(env, b, names, d->ncols_ext, ind + p, val + p, begin[i - first + 1] - p, d->sense[i],
                          rs ? d->rhs[i] * rs[i] : d->rhs[i]);
    }
  }
  lpf_free_line_buffer(env, &b);
  mem_free(env->allocator, &begin);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  mem_free(env->allocator, &fill);
  return printed(env, st);
}

// ---------------------------------------------------------------------------
// Quadratic constraints

int lpf_write_qconstrs(Environment *env, vrnlp *lp, vrnchannel *channel, const LpWriteNames *names,
                       const QconstrSet *set, int first, int last) {
  int st = prepare(env, &lp);
  if (st) return printed(env, st);
  int count = set ? set->count : 0;
  if (last < first || first < 0 || last >= count) return printed(env, VRNERR_INDEX_RANGE);
  LpLineBuffer *b = lpf_new_line_buffer(env, channel, label_width(names->qcs, 'q', first, last), &st);
  if (!b) return printed(env, st);
  const int dc = datacheck_of(env);
  char buf[24];
  for (int i = first; i <= last && !st; ++i) {
    const Qconstr *q = set->items[i];
    put_label(env, b, lpf_object_name(names->qcs, 'q', i, buf));
    st = lpf_write_linear_terms(env, b, q->linind, q->linval, q->linnz, names->cols);
    int in_bracket = 0;
    for (int64_t k = 0; k < q->qnz && !st; ++k) {
      char *out = lpf_line_end(b);
      int n = 0;
      if (k == 0) {
        if (q->linnz > 0) {
          std::memcpy(out, " +", 2);
          n = 2;
        }
        std::memcpy(out + n, " [", 2);
        n += 2;
      }
      n += lpf_format_term(q->qval[k], out + n, dc, names->cols[q->qrow[k]], &in_bracket, &st);
      if (q->qrow[k] == q->qcol[k]) {
        std::memcpy(out + n, " ^2", 3);
        n += 3;
      } else {
        std::memcpy(out + n, " * ", 3);
        n += 3;
        n += lpf_copy_name(out + n, names->cols[q->qcol[k]]);
      }
      if (k + 1 == q->qnz) {
        std::memcpy(out + n, " ]", 2);
        n += 2;
      }
      lpf_append_to_line(env, b, n);
    }
    if (!st && q->linnz == 0 && q->qnz == 0) put_zero_term(env, b, names, lp->data->ncols_ext);
    if (!st) st = lpf_append_rhs(env, b, q->sense, q->rhs);
    if (!st) lpf_flush_line(env, b);
  }
  lpf_free_line_buffer(env, &b);
  return printed(env, st);
}

// ---------------------------------------------------------------------------
// Indicator constraints and cut rows (failures returned unprinted)

int lpf_write_indicator_set(Environment *env, vrnlp *lp, vrnchannel *channel, const LpWriteNames *names,
                            const LpIndicatorSet *set, int first, int last) {
  int st = prepare(env, &lp);
  if (st) return st;
  int count = set ? set->count : 0;
  if (last < first || first < 0 || last >= count) return VRNERR_INDEX_RANGE;
  LpLineBuffer *b = lpf_new_line_buffer(env, channel, label_width(names->inds, 'i', 0, count - 1), &st);
  if (!b) return st;
  char buf[24];
  for (int i = first; i <= last && !st; ++i) {
    put_label(env, b, lpf_object_name(names->inds, 'i', i, buf));
    char *out = lpf_line_end(b);
    int n = 0;
    out[n++] = ' ';
    if (set->indvar[i] >= 0) n += lpf_copy_name(out + n, names->cols[set->indvar[i]]);
    std::memcpy(out + n, set->complemented[i] ? " = 0 " : " = 1 ", 5);
    n += 5;
    int kind = set->kind[i];
    const char *arrow = kind == 1 ? "->" : kind == 2 ? "<-" : kind == 3 ? "<->" : "?";
    size_t an = std::strlen(arrow);
    std::memcpy(out + n, arrow, an);
    n += static_cast<int>(an);
    lpf_append_to_line(env, b, n);
    int64_t p = set->begins[i];
    st = put_linear_row(env, b, names, lp->data->ncols_ext, set->indices + p, set->values + p,
                        set->begins[i + 1] - p, set->sense[i], set->rhs[i]);
  }
  lpf_free_line_buffer(env, &b);
  return st;
}

int lpf_write_cut_rows(Environment *env, vrnlp *lp, vrnchannel *channel, const LpWriteNames *names,
                       const LpRowSet *set, const char *const *rownames, char letter) {
  int st = prepare(env, &lp);
  if (st) return st;
  int count = set ? set->count : 0;
  if (count <= 0) return 0;
  LpLineBuffer *b = lpf_new_line_buffer(env, channel, label_width(rownames, letter, 0, count - 1), &st);
  if (!b) return st;
  char buf[24];
  for (int i = 0; i < count && !st; ++i) {
    put_label(env, b, lpf_object_name(rownames, letter, i, buf));
    int64_t p = set->begins[i];
    st = put_linear_row(env, b, names, lp->data->ncols_ext, set->indices + p, set->values + p,
                        set->begins[i + 1] - p, set->sense[i], set->rhs[i]);
  }
  lpf_free_line_buffer(env, &b);
  return st;
}

// ---------------------------------------------------------------------------
// Bounds

int lpf_write_bounds(Environment *env, vrnlp *lp, vrnchannel *channel, const LpWriteNames *names, int first,
                     int last) {
  int st = prepare(env, &lp);
  if (st) return printed(env, st);
  const ProblemData *d = lp->data;
  if (last < first || first < 0 || last >= d->ncols_ext) return printed(env, VRNERR_INDEX_RANGE);
  LpLineBuffer *b = lpf_new_line_buffer(env, channel, 0, &st);
  if (!b) return printed(env, st);
  const double *cs = lp_is_scaled(lp) ? d->colscale_applied : nullptr;
  const int dc = datacheck_of(env);
  for (int j = first; j <= last && !st; ++j) {
    double l = d->lb[j], u = d->ub[j];
    char t = d->ctype ? d->ctype[j] : 'C';
    if (l == 0.0 && u >= kInf && t != 'I' && t != 'B') continue;
    bool fixed = l == u;
    if (cs) {
      if (l > -kInf) l /= cs[j];
      if (u < kInf) u /= cs[j];
    }
    char *out = lpf_line_end(b);
    int n = 0;
    auto text = [&](const char *s) {
      size_t k = std::strlen(s);
      std::memcpy(out + n, s, k);
      n += static_cast<int>(k);
    };
    auto name = [&]() { n += lpf_copy_name(out + n, names->cols[j]); };
    // A value written with its sign ("0" for zero); with sign_column a blank
    // stands where a minus would.
    auto value = [&](double v, int sign_column) {
      if (v == 0.0) {
        if (sign_column) out[n++] = ' ';
        out[n++] = '0';
      } else {
        n += lpf_format_signed_number(out + n, dc, sign_column, &st, v);
      }
    };
    if (u < kInf) {
      if (l <= -kInf) {
        text(" -Inf <= ");
        name();
        text(" <= ");
        value(u, 0);
      } else if (!fixed) {
        value(l, 1);
        text(" <= ");
        name();
        text(" <= ");
        value(u, 0);
      } else {
        text("      ");
        name();
        text(" = ");
        value(l, 0);
      }
    } else if (l > -kInf || std::isnan(l)) {
      if (t == 'B') {
        value(l, 1);
        text(" <= ");
        name();
        text(" <= Inf");
      } else {
        text("      ");
        name();
        text(" >= ");
        value(l, 0);
      }
    } else {
      text("      ");
      name();
      text(" Free");
    }
    lpf_append_to_line(env, b, n);
    if (!st) lpf_flush_line(env, b);
  }
  lpf_free_line_buffer(env, &b);
  return printed(env, st);
}

// ---------------------------------------------------------------------------
// Types and SOS

int lpf_write_type_section(Environment *env, vrnlp *lp, vrnchannel *channel, const LpWriteNames *names, int first,
                           int last, const char *letters, const char *header) {
  int st = prepare(env, &lp);
  if (st) return printed(env, st);
  const ProblemData *d = lp->data;
  if (!lp_is_mip(lp) || !d->ctype) return printed(env, VRNERR_NOT_MIP);
  if (last < first || first < 0 || last >= d->ncols_ext) return printed(env, VRNERR_INDEX_RANGE);
  LpLineBuffer *b = nullptr;
  for (int j = first; j <= last && !st; ++j) {
    if (d->ctype[j] == '\0' || !std::strchr(letters, d->ctype[j])) continue;
    if (!b) {
      b = lpf_new_line_buffer(env, channel, 0, &st);
      if (!b) break;
      msg_printf(env, channel, "%s\n", header);
    }
    char *out = lpf_line_end(b);
    int n = 0;
    if (names->default_cols) {
      n = std::snprintf(out, 32, " x%lld ", static_cast<long long>(j) + 1);
    } else {
      out[n++] = ' ';
      n += lpf_copy_name(out + n, names->cols[j]);
    }
    lpf_append_to_line(env, b, n);
  }
  if (b) lpf_flush_line(env, b);
  lpf_free_line_buffer(env, &b);
  return printed(env, st);
}

int lpf_write_sos(Environment *env, vrnlp *lp, vrnchannel *channel, const LpWriteNames *names, int first, int last,
                  const char *header) {
  int st = prepare(env, &lp);
  if (st) return printed(env, st);
  const ProblemData *d = lp->data;
  if (!lp_is_mip(lp) || !d->ctype) return printed(env, VRNERR_NOT_MIP);
  const SosSetStore *sos = d->sos;
  int count = sos ? sos->count : 0;
  if (last < first || first < 0 || last >= count) return printed(env, VRNERR_INDEX_RANGE);
  LpLineBuffer *b = lpf_new_line_buffer(env, channel, label_width(names->sos, 's', first, last), &st);
  if (!b) return printed(env, st);
  msg_printf(env, channel, "%s\n", header);
  const int dc = datacheck_of(env);
  char buf[24];
  for (int k = first; k <= last && !st; ++k) {
    // The header and the first member form one token: a line break right
    // after the type would end the set for a reader that takes members on
    // the header's line only.
    char *out = lpf_line_end(b);
    int n = lpf_format_label(out, b->indent, lpf_object_name(names->sos, 's', k, buf));
    n += std::snprintf(out + n, 16, " S%c ::", sos->types[k]);
    if (sos->begins[k] == sos->begins[k + 1]) lpf_append_to_line(env, b, n);
    for (int64_t p = sos->begins[k]; p < sos->begins[k + 1] && !st; ++p) {
      if (p > sos->begins[k]) {
        out = lpf_line_end(b);
        n = 0;
      }
      out[n++] = ' ';
      out[n++] = ' ';
      n += lpf_copy_name(out + n, names->cols[sos->members[p]]);
      std::memcpy(out + n, " : ", 3);
      n += 3;
      double w = sos->weights[p];
      if (w == 0.0)
        out[n++] = '0';
      else
        n += lpf_format_signed_number(out + n, dc, 0, &st, w);
      lpf_append_to_line(env, b, n);
    }
    if (!st) lpf_flush_line(env, b);
  }
  lpf_free_line_buffer(env, &b);
  return printed(env, st);
}
