// lpparse: the driver of the LP reader on the generated scanner and parser.
//
// It sets up the parse state (the variable table, the scratch lists, the
// accumulators of rows, indicator constraints, lazy constraints, user cuts and
// sets, the quadratic-constraint set and the piecewise-linear builder), runs
// the parser with a pool that frees whatever the scanner and the parser leave,
// and turns what the grammar actions collected into the arrays of a
// ProblemImage: the rows in column form, the symmetric quadratic objective,
// the names as pointer arrays over one text store each.
#include "files/lpparse.h"

#include <cstring>

#include "files/lpinfo.h"
#include "files/lpparse_impl.h"
#include "files/probfile.h"
#include "files/pwlbuild.h"
#include "files/rowaccum.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int64_t kEntryLimit = 1152921504599999999LL;

// The names of a set as a pointer array and a text store; the set is freed.
int hand_over_names(Allocator *a, NameSet **set, char ***names, char **store, int64_t *bytes) {
  int packed = 0, entries = 0, count = 0;
  int64_t capacity = 0, used = 0;
  int st = util_release_name_set(a, set, names, store, &packed, &entries, &count, &capacity, &used);
  if (!st) *bytes = used;
  return st;
}

// The quadratic objective in the image's column form.
int quadratic_objective(Environment *env, const LpParseState *ps, ProblemImage *out, const char *const *colnames) {
  return lpf_quadratic_objective_image(env, env->allocator, ps->nquadobj, ps->quadobj_ind1, ps->quadobj_ind2,
                                       ps->quadobj_val, out, colnames);
}

// The stores of a read, created in a fixed order; 0 or the first failure.
int create_stores(Environment *env, LpParseState *ps, ProblemImage *out, int32_t collim, int32_t rowlim,
                  int64_t nzlim) {
  int st = 0;
  if (!(ps->vars = lpf_new_var_info(env, collim, &st))) return st;
  if (!(ps->terms = lpf_new_lin_info(env, 100, &st))) return st;
  if (!(ps->quads = lpf_new_quad_info(env, 100, &st))) return st;
  if (!(ps->points = lpf_new_pwl_info(env, 100, &st))) return st;
  if (!(ps->rows = lpf_new_row_accumulator(env, rowlim, nzlim, 'c', ROWACC_ROWS, &st))) return st;
  if (!(out->indicators = lpf_new_row_accumulator(env, 100, 1000, 'i', ROWACC_INDICATORS, &st))) return st;
  if (!(out->lazycons = lpf_new_row_accumulator(env, 100, 1000, 'l', ROWACC_ROWS, &st))) return st;
  if (!(out->usercuts = lpf_new_row_accumulator(env, 100, 1000, 'u', ROWACC_ROWS, &st))) return st;
  if (!(ps->sets = lpf_new_row_accumulator(env, 100, 1000, 's', ROWACC_SETS, &st))) return st;
  if ((st = qc_reset_qconstr_set(env, &out->qconstrs))) return st;
  if (!(ps->pwls = lpf_new_pwl_builder(env, 100, 1000, &st))) return st;
  return 0;
}

// The arrays of the image from the state of an accepted parse.
int assemble(Environment *env, LpParseState *ps, ProblemImage *out) {
  Allocator *a = env->allocator;
  // An objective without a nonzero coefficient is minimised.
  bool nonzero = false;
  for (int32_t j = 0; j < ps->vars->count && !nonzero; ++j) nonzero = ps->vars->obj[j] != 0.0;
  for (int32_t k = 0; k < ps->nquadobj && !nonzero; ++k) nonzero = ps->quadobj_val[k] != 0.0;
  if (!nonzero) out->objsen = 1;
  // Columns: objective, bounds and types (none when all are continuous).
  NameSet *colnames = nullptr;
  int32_t ncols = ps->vars->count;
  bool typed = false;
  for (int32_t j = 0; j < ncols && !typed; ++j) typed = ps->vars->ctype[j] != 'C';
  lpf_release_var_info(env, &ps->vars, &out->ncols, &out->obj, &out->lb, &out->ub, typed ? &out->ctype : nullptr,
                       &colnames, nullptr);
  int st = 0;
  // Rows: the column form of the row store (repeated columns of a row summed).
  int32_t nrows = ps->rows->nrows;
  if (nrows > 0) {
    const RowAccumulator *r = ps->rows;
    st = lp_rows_to_columns(env, r->starts, nullptr, r->indices, r->values, ncols, nrows, ncols, r->nnz, &out->matbeg,
                            &out->matcnt, &out->matind, &out->matval);
    if (!st) out->nnz = out->matbeg[ncols];
  }
  NameSet *rownames = nullptr;
  if (!st) {
    out->nrows = nrows;
    lpf_release_row_accumulator(env, &ps->rows, nullptr, nullptr, nullptr, nullptr, nullptr, &out->sense, &out->rhs,
                                nullptr, nullptr, nullptr, &rownames, nullptr, nullptr);
  }
  // Sets.
  if (!st && ps->sets->nrows > 0) {
    NameSet *setnames = nullptr;
    lpf_release_row_accumulator(env, &ps->sets, &out->nsos, &out->nsosnz, &out->sosbeg, &out->sosind, &out->soswt,
                                nullptr, nullptr, nullptr, nullptr, &out->sostype, &setnames, nullptr, nullptr);
    out->sosnames = setnames;
  }
  // The quadratic objective and the piecewise-linear definitions (both name
  // columns).
  if (!st) st = quadratic_objective(env, ps, out, util_get_name_array(colnames));
  if (!st && ps->pwls->count > 0) {
    int count = 0;
    lpf_export_pwl_definitions(env, ps->pwls, colnames, &count, &out->pwl, &st);
    if (!st) out->npwl = count;
  }
  // The names as pointer arrays over text stores.
  if (!st && colnames && ncols > 0)
    st = hand_over_names(a, &colnames, &out->colname, &out->colstore, &out->colstore_bytes);
  if (!st && rownames && nrows > 0)
    st = hand_over_names(a, &rownames, &out->rowname, &out->rowstore, &out->rowstore_bytes);
  util_free_name_set(a, &colnames);
  util_free_name_set(a, &rownames);
  return st;
}

// Frees every table of the state (what was handed over is null by now).
void free_state(Environment *env, LpParseState *ps) {
  Allocator *a = env->allocator;
  lpf_free_var_info(env, &ps->vars);
  lpf_free_row_accumulator(env, &ps->rows);
  lpf_free_row_accumulator(env, &ps->sets);
  lpf_free_lin_info(env, &ps->terms);
  lpf_free_quad_info(env, &ps->quads);
  lpf_free_pwl_info(env, &ps->points);
  lpf_free_pwl_builder(env, &ps->pwls);
  mem_free(a, &ps->quadobj_ind1);
  mem_free(a, &ps->quadobj_ind2);
  mem_free(a, &ps->quadobj_val);
  mem_free(a, &ps->pending_name);
}

// An accumulator of the image without rows is freed.
void drop_if_empty(Environment *env, RowAccumulator **acc) {
  if (*acc && (*acc)->nrows == 0) lpf_free_row_accumulator(env, acc);
}

}  // namespace

int lpf_read_file_parsed(Environment *env, const char *file_name, IoStream *stream, ProblemImage *out) {
  (void)file_name;
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  if (!out || !stream) return VRNERR_NULL_POINTER;
  std::memset(out, 0, sizeof *out);
  const LpParams *p = env->lp_params;
  int32_t rowlim = p->rowreadlim < 2 ? 1 : p->rowreadlim;
  int32_t collim = p->colreadlim < 2 ? 1 : p->colreadlim;
  int64_t nzlim = p->nzreadlim < 2 ? 1 : p->nzreadlim;
  if (collim >= (1 << 30) || nzlim > kEntryLimit) return VRNERR_LIMITS_TOO_BIG;

  AutocleanAllocator pool;
  mem_init_autoclean_allocator(&pool, env->allocator);
  LpParseState ps;
  std::memset(&ps, 0, sizeof ps);
  ps.section = -1;
  ps.env = env;
  ps.stream = stream;
  ps.pool = &pool.base;
  out->objsen = 1;
  ps.objsense_out = &out->objsen;
  ps.objconst_out = &out->objconst;
  ps.objname_out = &out->objname;
  ps.usercuts_out = &out->usercuts;
  ps.lazy_out = &out->lazycons;
  ps.qconstrs_out = &out->qconstrs;
  ps.indicators_out = &out->indicators;

  int st = create_stores(env, &ps, out, collim, rowlim, nzlim);
  LpScanner *scanner = nullptr;
  if (!st) st = lpf_scanner_create(&ps, &scanner);
  if (!st) {
    int result = lpf_parse(scanner, &ps);
    if (ps.fatal) {
      msg_printf(env, env->channel_ptr[0], "Fatal error in LP reader: '%s'\n", ps.fatal_message);
      st = VRNERR_NO_MEMORY;
    } else if (result == 2) {
      st = VRNERR_NO_MEMORY;
    } else if (result == 1) {
      st = ps.status ? ps.status : -VRNERR_LP_PARSE;
    }
  }
  if (!st) st = assemble(env, &ps, out);
  drop_if_empty(env, &out->indicators);
  drop_if_empty(env, &out->lazycons);
  drop_if_empty(env, &out->usercuts);
  if (out->qconstrs && out->qconstrs->count == 0) qc_free_qconstr_set(env, &out->qconstrs);
  free_state(env, &ps);
  lpf_scanner_destroy(&scanner);
  mem_free_autoclean_blocks(&pool);
  if (st) io_free_problem_image(env, out);
  return st;
}
