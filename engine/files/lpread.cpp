// lpread: the default LP reader: its start, the objective, the order of the
// sections and the assembly of the arrays the dispatch loads.
//
// The objective is read as the first "row" of the rows accumulator (its terms
// summed per column into the objective vector when it ends).  The sections
// follow in their fixed order, each returning the keyword that ends it.  When
// nothing failed, the rows become a column-wise matrix, the bound statements
// and type declarations are applied in file order, default names are given
// and everything is handed over in one ProblemImage.
#include "files/lpread.h"

#include <cmath>
#include <cstring>

#include "files/lpinfo.h"
#include "files/lpread_impl.h"
#include "files/mpsutil.h"
#include "files/probfile.h"
#include "files/pwlbuild.h"
#include "files/rowaccum.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

vrnchannel *warnings(const LpReadContext *r) { return r->env->channel_ptr[1]; }

bool fatal(int status) { return status == VRNERR_NO_MEMORY || status == -VRNERR_NO_MEMORY; }

// The objective: the keyword line's rest and every data line up to the next
// keyword.  Returns that keyword's code or LPS_FAIL.
int read_objective(LpReadContext *r) {
  LpExprState st;
  lpf_reset_parse_state(&st);
  bool keyword_line = true;
  int code = LPS_DATA;
  for (;;) {
    if (r->line_len > 0) {
      int ncols = util_count_names(r->colnames);
      int64_t nnz = r->rows->nnz;
      int names = util_count_names(r->rows->names);
      int64_t quads = r->objquad->count;
      LpExprState saved = st;
      r->objconst = 0.0;   // only a number that ends the objective is its constant
      st.pos = 0;
      lpf_parse_expression(r, 1, 1, r->rows, &st);
      if (st.state == LPX_ARROW) {
        r->status = lpf_print_error(r, VRNERR_BAD_INDCONSTR, static_cast<long long>(r->line_number));
        st.state = LPX_ERROR;
      }
      if (st.state == LPX_ERROR) {
        if (!r->interactive || keyword_line || fatal(r->status)) return LPS_FAIL;
        util_truncate_names(r->colnames, ncols);
        r->rows->nnz = nnz;
        util_truncate_names(r->rows->names, names);
        r->objquad->count = quads;
        st = saved;
        lpf_ask_again(r);
      } else if (st.state == LPX_COEF) {
        r->objconst = st.sign == '-' ? -st.number : st.number;
      }
    }
    keyword_line = false;
    code = lpf_read_line(r, LPS_CONSTRAINTS, 0);
    if (code != LPS_DATA) break;
  }
  if (code == LPS_FAIL) return LPS_FAIL;
  long long line = static_cast<long long>(r->line_number);
  if (st.qstate == LPQ_CLOSED) {
    msg_printf(r->env, warnings(r), "Warning, line %lld: Deprecated format, expecting '] / 2'.\n", line);
  } else if (st.qstate != LPQ_NONE ||
             (st.state != LPX_COEF && st.state != LPX_START && st.state != LPX_TERM && st.state != LPX_NAMED)) {
    msg_printf(r->env, warnings(r), "Warning, line %lld: Objective ended unexpectedly.\n", line);
  }
  // The objective vector, and its name when it has one.
  int ncols = util_count_names(r->colnames);
  r->obj = static_cast<double *>(mem_calloc(r->a, static_cast<size_t>(ncols > 0 ? ncols : 1), sizeof(double)));
  if (!r->obj) {
    r->status = VRNERR_NO_MEMORY;
    return LPS_FAIL;
  }
  r->objcount = ncols;
  const RowAccumulator *acc = r->rows;
  for (int64_t k = 0; k < acc->nnz; ++k) r->obj[acc->indices[k]] += acc->values[k];
  if (util_count_names(acc->names) > 0) lpf_copy_text(r->objname, util_get_name(acc->names, 0));
  lpf_clear_row_accumulator(r->rows);
  return code;
}

// The sections after the objective, in their order; the last code.
int read_sections(LpReadContext *r, int code) {
  if (code >= LPS_CONSTRAINTS && code <= LPS_LAZY) {
    code = lpf_read_constraints(r, code);
    lpf_free_quad_buffer(r->env, &r->rowquad);
  }
  if (code == LPS_BOUNDS) code = lpf_read_bounds(r);
  if (code >= LPS_INTEGER && code <= LPS_SEMI) code = lpf_read_types(r, code);
  if (code == LPS_SOS) {
    if ((r->status = lpf_new_sos_store(r))) return LPS_FAIL;
    code = lpf_read_sos(r);
  }
  if (code == LPS_PWL) {
    int st = 0;
    r->pwl = lpf_new_pwl_builder(r->env, 100, 1000, &st);
    if (!r->pwl) {
      r->status = st;
      return LPS_FAIL;
    }
    code = lpf_read_pwl_section(r);
  }
  return code;
}

// Hands an accumulator over when it holds rows (duplicates merged, names
// given), else frees it.
int hand_over(LpReadContext *r, RowAccumulator **acc, const char *label, int ncols, RowAccumulator **out) {
  if ((*acc)->nrows == 0) {
    lpf_free_row_accumulator(r->env, acc);
    return 0;
  }
  int st = lpf_merge_accumulator_duplicates(r->env, *acc, ncols);
  if (!st) st = lpf_finish_names(r->env, (*acc)->names, label, nullptr, nullptr, 0);
  if (st) return st;
  *out = *acc;
  *acc = nullptr;
  return 0;
}

// Bounds and types of every column from the statements and declarations in
// file order.
int apply_bounds_and_types(LpReadContext *r, ProblemImage *out) {
  int n = out->ncols;
  size_t cols = static_cast<size_t>(n > 0 ? n : 1);
  out->lb = static_cast<double *>(mem_alloc(r->a, cols * sizeof(double)));
  out->ub = static_cast<double *>(mem_alloc(r->a, cols * sizeof(double)));
  out->ctype = static_cast<char *>(mem_alloc(r->a, cols));
  auto *bounded = static_cast<unsigned char *>(mem_calloc(r->a, cols, 1));
  if (!out->lb || !out->ub || !out->ctype || !bounded) {
    mem_free(r->a, &bounded);
    return VRNERR_NO_MEMORY;
  }
  double *lb = out->lb, *ub = out->ub;
  char *t = out->ctype;
  for (int j = 0; j < n; ++j) {
    lb[j] = 0.0;
    ub[j] = kInf;
    t[j] = 'C';
  }
  const BoundList &b = r->bounds;
  for (int64_t k = 0; k < b.count; ++k) {
    int j = b.col[k];
    if (b.type[k] != 'U') lb[j] = b.value[k];
    if (b.type[k] != 'L') ub[j] = b.value[k];
    bounded[j] = 1;
    t[j] = 'O';   // has a bound statement and no type yet
  }
  bool bad_binary = false;
  const TypeList &d = r->types;
  for (int32_t k = 0; k < d.count; ++k) {
    int j = d.col[k];
    switch (d.letter[k]) {
      case 'G': t[j] = t[j] == 'S' ? 'N' : 'I'; break;
      case 'S': t[j] = t[j] == 'I' ? 'N' : 'S'; break;
      case 'B':
        t[j] = 'B';
        if (std::fabs(ub[j] - lb[j]) <= 1e-10) {
          if (lb[j] != 0.0 && lb[j] != 1.0) bad_binary = true;
        } else if (bounded[j]) {
          if (lb[j] != 0.0 || ub[j] != 1.0) bad_binary = true;
        } else {
          lb[j] = 0.0;
          ub[j] = 1.0;
        }
        break;
      default:   // the integer section
        if (t[j] == 'O') {
          t[j] = lb[j] == 0.0 && ub[j] == 1.0 ? 'B' : 'I';
        } else {
          ub[j] = 1.0;
          t[j] = 'B';
        }
        break;
    }
  }
  for (int j = 0; j < n; ++j)
    if (t[j] == 'O') t[j] = 'C';
  mem_free(r->a, &bounded);
  if (bad_binary)
    msg_printf(r->env, warnings(r), "Warning:  Binary variables declared with bounds other than 0 and 1.\n");
  return 0;
}

// The quadratic objective in the image's column form.
int quadratic_objective(LpReadContext *r, ProblemImage *out, const char *const *colnames) {
  const QuadTermBuffer *q = r->objquad;
  return lpf_quadratic_objective_image(r->env, r->a, q->count, q->col1, q->col2, q->coef, out, colnames);
}

// The arrays of the result from the state of a complete read.
int assemble(LpReadContext *r, int32_t objsen, ProblemImage *out) {
  Environment *env = r->env;
  Allocator *a = r->a;
  int ncols = util_count_names(r->colnames);
  int32_t nrows = r->rows->nrows;
  if (ncols > 2100000000) return VRNERR_TOO_MANY_COLS;
  if (nrows > 2100000000) return VRNERR_TOO_MANY_ROWS;
  if (r->rows->nnz > 9223372036800000000LL) return VRNERR_TOO_MANY_COEFFS;
  out->ncols = ncols;
  out->nrows = nrows;
  out->objsen = objsen;
  out->objconst = r->objconst;
  // Objective: the vector of the objective's columns, then zeros.
  out->obj = static_cast<double *>(mem_calloc(a, static_cast<size_t>(ncols > 0 ? ncols : 1), sizeof(double)));
  if (!out->obj) return VRNERR_NO_MEMORY;
  std::memcpy(out->obj, r->obj, static_cast<size_t>(r->objcount) * sizeof(double));
  // Rows: right-hand sides and senses, the matrix in column form.
  RowAccumulator *rows = r->rows;
  out->rhs = static_cast<double *>(mem_alloc(a, static_cast<size_t>(nrows > 0 ? nrows : 1) * sizeof(double)));
  out->sense = static_cast<char *>(mem_alloc(a, static_cast<size_t>(nrows > 0 ? nrows : 1)));
  if (!out->rhs || !out->sense) return VRNERR_NO_MEMORY;
  if (nrows > 0) {
    std::memcpy(out->rhs, rows->rhs, static_cast<size_t>(nrows) * sizeof(double));
    std::memcpy(out->sense, rows->sense, static_cast<size_t>(nrows));
  }
  int st = lp_rows_to_columns(env, rows->starts, nullptr, rows->indices, rows->values, ncols, nrows, ncols,
                              rows->nnz, &out->matbeg, &out->matcnt, &out->matind, &out->matval);
  if (st) return st;
  out->nnz = out->matbeg[ncols];
  // Row names: defaults for the unnamed rows, after the objective's name.
  st = lpf_finish_names(env, rows->names, "Row", r->objname, nullptr, 0);
  if (!st) st = lpf_export_names(env, &rows->names, 0, &out->rowname, &out->rowstore, &out->rowstore_bytes, 0);
  if (st) return st;
  out->objname = util_copy_text(a, r->objname);
  if (!out->objname) return VRNERR_NO_MEMORY;
  // User cuts, lazy constraints and indicators, when there are any.
  if ((st = hand_over(r, &r->usercuts, "User Cut", ncols, &out->usercuts)) ||
      (st = hand_over(r, &r->lazycons, "Lazy Constraint", ncols, &out->lazycons)) ||
      (st = hand_over(r, &r->indicators, "Indicator", ncols, &out->indicators)))
    return st;
  if ((st = apply_bounds_and_types(r, out))) return st;
  // SOS.
  if (r->have_sos && r->sos.count > 0) lpf_hand_over_sos(r->sos, out);
  // Quadratic constraints.
  if (r->qconstrs->count > 0) {
    if ((st = util_warn_repeated_names(r->qconstrs->names, "Quadratic constraint", nullptr, nullptr, 0, env)))
      return st;
    out->qconstrs = r->qconstrs;
    r->qconstrs = nullptr;
  }
  // Column names, the quadratic objective and the piecewise-linear
  // definitions (the last two need the names).
  if (r->pwl) {
    int count = 0;
    lpf_export_pwl_definitions(env, r->pwl, r->colnames, &count, &out->pwl, &st);
    if (st) return st;
    out->npwl = count;
  }
  const char *const *names = util_get_name_array(r->colnames);
  if ((st = quadratic_objective(r, out, names))) return st;
  if ((st = lpf_export_names(env, &r->colnames, 0, &out->colname, &out->colstore, &out->colstore_bytes, 0))) return st;
  if (out->indicators)
    st = mps_check_indicator_bounds(env, out->colname, out->indicators->indvar, out->indicators->nrows, out->ctype,
                                    out->lb, out->ub);
  return st;
}

}  // namespace

int lpf_read_file(Environment *env, vrnchannel *prompt, const char *file_name, IoStream *stream, int interactive,
                  ProblemImage *out) {
  (void)file_name;
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  if (!out || !stream) return VRNERR_NULL_POINTER;
  std::memset(out, 0, sizeof *out);
  const LpParams *p = env->lp_params;
  if (p->colreadlim >= (1 << 30) || p->nzreadlim > 1152921504599999999LL ||
      env->qp_params->qpnzreadlim > 1152921504599999999LL)
    return VRNERR_LIMITS_TOO_BIG;
  LpReadContext r;
  int st = lpf_init_context(&r, env, prompt, stream, interactive, p->colreadlim > 0 ? p->colreadlim : 1, 60000,
                            1020000, 0, p->rowreadlim > 0 ? p->rowreadlim : 1,
                            p->nzreadlim > 0 ? p->nzreadlim : 1);
  int code = LPS_FAIL;
  int32_t objsen = 1;
  if (!st) {
    if (interactive && prompt) {
      msg_printf(env, prompt, "Enter new problem ['end' on a separate line terminates]:\n");
      msg_flush_channel(prompt);
    }
    code = lpf_read_line(&r, LPS_START, 0);
    while (!interactive && code == LPS_DATA) code = lpf_read_line(&r, LPS_START, 0);
    if (code == LPS_FAIL) {
      st = r.status;
    } else if (code != LPS_MINIMIZE && code != LPS_MAXIMIZE) {
      st = VRNERR_NO_OBJ_SENSE;
    } else {
      objsen = code == LPS_MINIMIZE ? 1 : -1;
      code = read_objective(&r);
      if (code != LPS_FAIL) code = read_sections(&r, code);
      if (code == LPS_FAIL) st = r.status ? r.status : VRNERR_NO_MEMORY;
    }
  }
  if (!st && code != LPS_END) msg_printf(env, env->channel_ptr[1], "Warning: 'End' missing.\n");
  if (!st && r.have_sos) st = lpf_finish_sos(&r, nullptr, 0);
  if (!st) {
    mem_free(r.a, &r.line);
    st = assemble(&r, objsen, out);
  }
  if (r.name_warnings > 20)
    msg_printf(env, env->channel_ptr[1], "%d name warnings not printed.\n", r.name_warnings - 20);
  lpf_free_context(&r);
  if (st) io_free_problem_image(env, out);
  return st;
}
