// lpadd: the reader of additions to an existing problem in LP syntax: rows of
// every kind, bounds, type declarations, SOS and piecewise-linear definitions,
// without an objective.  The problem's column names are entered first, so a
// known name is an existing column and an unknown one in a row becomes a new
// column after them; default names continue after the problem's own.
#include <cstring>

#include "files/lpread.h"
#include "files/lpread_impl.h"
#include "files/pwlbuild.h"
#include "files/rowaccum.h"
#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Returns a block the caller owns. Room for one item is allocated even when n is 0, so a null
// result means only that memory ran out. The bytes are copied raw, so T has to be a plain type.
template <class T>
T *copy_array(Allocator *a, const T *src, int64_t n) {
  auto *p = static_cast<T *>(mem_alloc(a, static_cast<size_t>(n > 0 ? n : 1) * sizeof(T)));
  if (p && n > 0) std::memcpy(p, src, static_cast<size_t>(n) * sizeof(T));
  return p;
}

// The sections, from the first line (a data line counts as the constraints).
int read_additions(LpReadContext *r) {
  // The code returned by one reader selects the next, so the tests below form a chain that is
  // walked once, in this order. A code that matches none of them falls through to the caller.
  int code = lpf_read_line(r, LPS_CONSTRAINTS, 0);
  if (code == LPS_DATA) code = LPS_CONSTRAINTS;
  // The range tests depend on the order of the LPS_ values; a new section code placed between
  // these two would be sent to the constraint reader.
  if (code >= LPS_CONSTRAINTS && code <= LPS_LAZY) code = lpf_read_constraints(r, code);
  if (code == LPS_BOUNDS) code = lpf_read_bounds(r);
  if (code >= LPS_INTEGER && code <= LPS_SEMI) code = lpf_read_types(r, code);
  if (code == LPS_SOS) {
    // The SOS store, like the piecewise-linear builder below, is created only when its section
    // appears, so assemble has to test for it before use.
    if ((r->status = lpf_new_sos_store(r))) return LPS_FAIL;
    code = lpf_read_sos(r);
  }
  if (code == LPS_PWL) {
    int st = 0;
    if (!(r->pwl = lpf_new_pwl_builder(r->env, 100, 1000, &st))) {
      r->status = st;
      return LPS_FAIL;
    }
    code = lpf_read_pwl_section(r);
  }
  return code;
}

// Hands an accumulator over when it holds rows, else frees it.
int hand_over(LpReadContext *r, RowAccumulator **acc, const char *label, RowAccumulator **out) {
  if ((*acc)->nrows == 0) {
    lpf_free_row_accumulator(r->env, acc);
    return 0;
  }
  // If naming fails the accumulator still belongs to the context and is freed with it. On success
  // the context's pointer is cleared, so lpf_free_context cannot free what out now holds.
  int st = lpf_finish_names(r->env, (*acc)->names, label, nullptr, nullptr, 0);
  if (st) return st;
  *out = *acc;
  *acc = nullptr;
  return 0;
}

// Fills out piece by piece and returns at the first failure without undoing anything;
// lpf_read_additions then releases the partial result.
int assemble(LpReadContext *r, vrnlp *lp, LpAdditions *out) {
  Environment *env = r->env;
  Allocator *a = r->a;
  ProblemData *d = lp->data;
  // This counts the problem's own columns too, since their names were entered first; names from
  // position base_cols on are the new columns.
  int ncols = util_count_names(r->colnames);
  int st = 0;
  // SOS, numbered after the problem's own sets.
  if (r->have_sos) {
    const NameSet *own = d->sos ? d->sos->names : nullptr;
    st = lpf_finish_sos(r, own ? own->names : nullptr, own ? own->count : 0);
    if (st) return st;
    if (r->sos.count > 0) lpf_hand_over_sos(r->sos, out);
  }
  // Piecewise-linear definitions (a build without their store holds no names
  // of its own to avoid).
  if (r->pwl && r->pwl->count > 0) {
    if ((st = lpf_finish_names(env, r->pwl->names, "PWL", nullptr, nullptr, 0))) return st;
    int count = 0;
    lpf_export_pwl_definitions(env, r->pwl, r->colnames, &count, &out->pwl, &st);
    if (st) return st;
    out->npwl = count;
  }
  // Repeated columns within a row summed.
  for (RowAccumulator *acc : {r->rows, r->indicators, r->lazycons, r->usercuts})
    if (acc && acc->nrows > 0 && (st = lpf_merge_accumulator_duplicates(env, acc, ncols))) return st;
  // Rows, named after the problem's own rows.
  RowAccumulator *rows = r->rows;
  if (rows->nrows > 0) {
    out->nrows = rows->nrows;
    out->nnz = rows->nnz;
    out->rhs = copy_array(a, rows->rhs, rows->nrows);
    out->sense = copy_array(a, rows->sense, rows->nrows);
    // One more start than rows is copied, the last being the end of the data: rows of 3 and 2
    // entries give 0, 3, 5.
    out->rmatbeg = copy_array(a, rows->starts, static_cast<int64_t>(rows->nrows) + 1);
    out->rmatind = copy_array(a, rows->indices, rows->nnz);
    out->rmatval = copy_array(a, rows->values, rows->nnz);
    // The five copies are tested together; those that succeeded stay in out for the caller's
    // cleanup.
    if (!out->rhs || !out->sense || !out->rmatbeg || !out->rmatind || !out->rmatval) return VRNERR_NO_MEMORY;
    st = lpf_finish_names(env, rows->names, "Row", d->objname, d->rowname, d->rowname ? d->nrows : 0);
    int64_t size = 0;
    // The export starts at name 0 because the accumulator holds only new rows, whereas the column
    // export below has to skip the problem's own names.
    if (!st) st = lpf_export_names(env, &rows->names, 0, &out->rowname, &out->rowstore, &size, 0);
    if (st) return st;
  }
  // User cuts, lazy constraints, indicators (no store of this build holds
  // names of those kinds), quadratic constraints against the problem's own.
  if ((st = hand_over(r, &r->usercuts, "User Cut", &out->usercuts)) ||
      (st = hand_over(r, &r->lazycons, "Lazy Constraint", &out->lazycons)) ||
      (st = hand_over(r, &r->indicators, "Indicator", &out->indicators)))
    return st;
  if (r->qconstrs->count > 0) {
    const NameSet *own = lp->qconstrs ? lp->qconstrs->names : nullptr;
    st = util_warn_repeated_names(r->qconstrs->names, "Quadratic constraint", nullptr, own ? own->names : nullptr,
                                  own ? own->count : 0, env);
    if (st) return st;
    // The set moves without a copy, so the context's pointer must be cleared or the set would be
    // freed twice.
    out->qconstrs = r->qconstrs;
    r->qconstrs = nullptr;
  }
  // Bounds as read, then an upper bound 1 for every new binary column
  // without a bound statement; types as read.
  const BoundList &b = r->bounds;
  const TypeList &t = r->types;
  int64_t extra = 0;
  unsigned char *bounded = nullptr;
  // Without type declarations or new columns no bound can be missing; the marks then stay null and
  // extra stays 0, which keeps the second pass from reading them.
  if (t.count > 0 && ncols > r->base_cols) {
    bounded = static_cast<unsigned char *>(mem_calloc(a, static_cast<size_t>(ncols), 1));
    if (!bounded) return VRNERR_NO_MEMORY;
    // Mark 1 means a bound statement named the column, whichever bound it set.
    for (int64_t k = 0; k < b.count; ++k) bounded[b.col[k]] = 1;
    for (int32_t k = 0; k < t.count; ++k)
      if (t.letter[k] == 'B' && t.col[k] >= r->base_cols && !bounded[t.col[k]]) {
        // Mark 2 means an upper bound is owed, and it keeps a column listed twice from being
        // counted twice: with 5 old columns, a new binary column 6 listed twice adds 1 to extra.
        bounded[t.col[k]] = 2;
        ++extra;
      }
  }
  int64_t nb = b.count + extra;
  if (nb > 0) {
    out->bound_col = static_cast<int32_t *>(mem_alloc(a, static_cast<size_t>(nb) * sizeof(int32_t)));
    out->bound_type = static_cast<char *>(mem_alloc(a, static_cast<size_t>(nb)));
    out->bound_value = static_cast<double *>(mem_alloc(a, static_cast<size_t>(nb) * sizeof(double)));
    if (!out->bound_col || !out->bound_type || !out->bound_value) {
      mem_free(a, &bounded);
      return VRNERR_NO_MEMORY;
    }
    if (b.count > 0) {
      std::memcpy(out->bound_col, b.col, static_cast<size_t>(b.count) * sizeof(int32_t));
      std::memcpy(out->bound_type, b.type, static_cast<size_t>(b.count));
      std::memcpy(out->bound_value, b.value, static_cast<size_t>(b.count) * sizeof(double));
    }
    int64_t q = b.count;
    // The second pass repeats the test of the first, so it writes exactly the extra entries the
    // arrays were sized for. Resetting the mark to 1 keeps a repeated column from getting a second
    // entry.
    for (int32_t k = 0; k < t.count && extra > 0; ++k)
      if (t.letter[k] == 'B' && t.col[k] >= r->base_cols && bounded[t.col[k]] == 2) {
        bounded[t.col[k]] = 1;
        out->bound_col[q] = t.col[k];
        out->bound_type[q] = 'U';
        out->bound_value[q++] = 1.0;
      }
    // The added bounds stand after those read, so the file's own statements keep their order and q
    // ends equal to nb.
    out->nbounds = q;
  }
  mem_free(a, &bounded);
  if (t.count > 0) {
    out->type_col = copy_array(a, t.col, t.count);
    out->type_letter = copy_array(a, t.letter, t.count);
    if (!out->type_col || !out->type_letter) return VRNERR_NO_MEMORY;
    out->ntypes = t.count;
  }
  // New columns.
  if (ncols > r->base_cols) {
    int64_t size = 0;
    st = lpf_export_names(env, &r->colnames, r->base_cols, &out->colname, &out->colstore, &size, 0);
    if (st) return st;
    // With 7 names in the table and 5 columns in the problem, 2 new columns are reported.
    out->ncols = ncols - r->base_cols;
  }
  return 0;
}

}  // namespace

// Accepts a partly filled or zeroed structure, which the failure path of lpf_read_additions
// depends on. The structure itself stays with the caller.
void lpf_free_additions(Environment *env, LpAdditions *add) {
  if (!add) return;
  Allocator *a = env->allocator;
  for (double **p : {&add->rhs, &add->rmatval, &add->bound_value, &add->soswt}) mem_free(a, p);
  for (char **p : {&add->sense, &add->rowstore, &add->colstore, &add->bound_type, &add->type_letter, &add->sostype})
    mem_free(a, p);
  for (int32_t **p : {&add->rmatind, &add->bound_col, &add->type_col, &add->sosind}) mem_free(a, p);
  mem_free(a, &add->rmatbeg);
  mem_free(a, &add->sosbeg);
  mem_free(a, &add->rowname);
  mem_free(a, &add->colname);
  util_free_name_set(a, &add->sosnames);
  lpf_free_row_accumulator(env, &add->usercuts);
  lpf_free_row_accumulator(env, &add->lazycons);
  lpf_free_row_accumulator(env, &add->indicators);
  qc_free_qconstr_set(env, &add->qconstrs);
  if (add->pwl) {
    // Each definition owns its two point arrays, so they go before the array that holds the
    // definitions.
    for (int32_t k = 0; k < add->npwl; ++k) {
      mem_free(a, &add->pwl[k].x_points);
      mem_free(a, &add->pwl[k].y_points);
    }
    mem_free(a, &add->pwl);
  }
  // Clearing the pointers and counts lets a second call find nothing left to free.
  std::memset(add, 0, sizeof *add);
}

int lpf_read_additions(Environment *env, vrnchannel *prompt, vrnlp *lp, const char *file_name, IoStream *stream,
                       LpAdditions *out) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  if (!out) return VRNERR_NULL_POINTER;
  // Cleared before the problem is checked, so from here on an early return leaves an empty result
  // and the cleanup meets no stray pointers.
  std::memset(out, 0, sizeof *out);
  vrnlp *p = lp;
  // Resolving may put another problem in p; the names, sizes and data below are all taken from p,
  // not from lp.
  if (!lp || !lp_resolve_fixed(lp, &p)) return VRNERR_NO_PROBLEM;
  int st = lp_prepare_query(env, p);
  if (st) return st;
  // Names in the file are matched to columns by text, so a problem without column names cannot be
  // extended this way.
  if (!lp_has_col_names(p)) return VRNERR_NO_NAMES;
  ProblemData *d = p->data;
  lp_compact_matrix(d, env_counter(env));
  // First capacities from the problem's size.
  int64_t nz = 0;
  for (int32_t j = 0; j < d->ncols; ++j) nz += d->matcnt[j];
  // A tenth of the problem's size with a floor: 500 rows give room for 50, 40 rows for 10. Columns
  // get the same margin on top of the existing ones, so 200 become 220 and 50 become 60.
  int64_t rowcap = d->nrows / 10 > 10 ? d->nrows / 10 : 10;
  int64_t colcap = static_cast<int64_t>(d->ncols) + (d->ncols / 10 > 10 ? d->ncols / 10 : 10);
  int64_t nzcap = nz / 10 > 100 ? nz / 10 : 100;
  // The column limit also makes the casts to int below lossless.
  if (colcap < 0 || colcap >= (1 << 30) || nzcap >= 1152921504600000000LL) return VRNERR_LIMITS_TOO_BIG;
  // Set only when the file is opened here, so a stream passed in by the caller is left open at the
  // end.
  IoStream *own = nullptr;
  if (!stream) {
    if (!file_name) return VRNERR_NO_FILENAME;
    st = io_open_stream(env->allocator, env, file_name, nullptr, nullptr, nullptr, nullptr, "rb", nullptr, 0, nullptr,
                        env->lp_params->fileencoding, IO_COMPRESS_AUTO, &own);
    if (st) return st;
    msg_printf(env, env->channel_ptr[2], "Input file '%s' successfully opened.\n", file_name);
  } else if (prompt) {
    msg_printf(env, prompt, "Enter new constraints and bounds ['end' terminates]:\n");
    msg_flush_channel(prompt);
  }
  LpReadContext r;
  st = lpf_init_context(&r, env, prompt, own ? own : stream, own == nullptr, static_cast<int>(colcap),
                        static_cast<int>(colcap), 17 * colcap, 1, static_cast<int32_t>(rowcap), nzcap);
  // Entering the names in problem order, before a line is read, makes an index from the file equal
  // to the problem's own column index.
  if (!st) st = util_add_names(r.a, r.colnames, d->ncols, d->colname);
  r.base_cols = d->ncols;
  if (!st && lp_is_qcp(p) && p->qconstrs && p->qconstrs->names && p->qconstrs->count > 0) {
    // Default quadratic-constraint names continue after the problem's.
    int number = -1;
    int64_t width = 0;
    st = lp_default_name_start(p->qconstrs->count, p->qconstrs->count, 'q', p->qconstrs->names->names, &number,
                               &width);
    if (!st && width > 256) st = VRNERR_NAME_CREATION;
    if (!st) util_set_default_name_number(r.qconstrs->names, number);
  }
  if (!st) {
    int code = read_additions(&r);
    // A failure code without a stored status is reported as lack of memory.
    if (code == LPS_FAIL) st = r.status ? r.status : VRNERR_NO_MEMORY;
  }
  if (!st) {
    // Reading is over, so the line buffer is given back before assemble allocates its arrays.
    mem_free(r.a, &r.line);
    st = assemble(&r, p, out);
  }
  if (r.name_warnings > 20)
    msg_printf(env, env->channel_ptr[1], "%d name warnings not printed.\n", r.name_warnings - 20);
  // Runs after success and failure alike, and only after assemble, which has cleared the pointers
  // of what it handed over.
  lpf_free_context(&r);
  if (own) {
    int cst = io_close_stream(env->allocator, &own);
    // An error in closing counts only if nothing failed earlier; it then discards the additions as
    // well, since the cleanup below tests the combined status.
    if (!st) st = cst;
  }
  if (st) lpf_free_additions(env, out);
  return st;
}
