// mpsdual: the writer of the dual of a continuous linear program as an MPS
// file.
//
// With t = -1 for a minimisation (+1 for a maximisation), columns fixed by
// their bounds (l = u, both finite) leave the problem and contribute the
// objective shift t * sum(c_k l_k) and the right-hand-side change
// b'_i = b_i - sum(a_ik l_k).  Every other column k gives one dual row r(k):
// sense 'G' when l_k = 0, else 'E', right-hand side t c_k.  The dual columns are
// y_i per primal row (entries a_ik in the rows r(k), negated for a 'G' row;
// objective b'_i, negated for a 'G' row; free for 'E' and 'R' rows, else
// [0, +inf)), then one column per finite nonzero lower bound (entry -1,
// objective -l_k) and one per finite upper bound (entry +1, objective u_k).
// The dual is written as a minimisation problem.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/mpsutil.h"
#include "files/mpswrite.h"
#include "files/mpswrite_impl.h"
#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Every array of one dual, freed together.
struct Dual {
  Allocator *a = nullptr;
  int rows = 0;                    // dual rows (non-fixed primal columns)
  int cols = 0;                    // dual columns: m + bound columns
  char *sense = nullptr;           // [rows]
  double *rhs = nullptr;           // [rows]
  int32_t *row_of = nullptr;       // [n'] dual row of each primal column, -1 when fixed
  double *obj = nullptr;           // [cols]
  int64_t *beg = nullptr;          // [cols + 1]
  int32_t *ind = nullptr;          // [entries] dual row of each entry
  double *val = nullptr;           // [entries]
  bool *free_col = nullptr;        // [cols]
  const char **rowname = nullptr;  // [rows]
  const char **colname = nullptr;  // [cols]
  char *text = nullptr;            // generated names
  char **gen = nullptr;            // generated pointer arrays made by the name services
  char *genblock = nullptr;
  char **gen2 = nullptr;
  char *genblock2 = nullptr;
  char **ra = nullptr, **ca = nullptr;   // arrays of the readable-name check
  char *rb = nullptr, *cb = nullptr;

  ~Dual() {
    for (char **p : {&sense, &text, &genblock, &genblock2, &rb, &cb}) mem_free(a, p);
    mem_free(a, &rhs);
    mem_free(a, &obj);
    mem_free(a, &val);
    mem_free(a, &row_of);
    mem_free(a, &ind);
    mem_free(a, &beg);
    mem_free(a, &free_col);
    mem_free(a, &rowname);
    mem_free(a, &colname);
    mem_free(a, &gen);
    mem_free(a, &gen2);
    mem_free(a, &ra);
    mem_free(a, &ca);
  }
};

}  // namespace

int mps_write_dual_stream(Environment *env, vrnlp *lp, IoStream *stream, double *objshift) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (lp_is_mip(lp)) return VRNERR_NOT_FOR_MIP;
  if (lp_is_qp(lp)) return VRNERR_NOT_FOR_QP;
  if (lp_is_qcp(lp)) return VRNERR_NOT_FOR_QCP;
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols_ext;
  const bool scaled = lp_is_scaled(lp) && d->rowscale_applied && d->colscale_applied;
  const double *rs = scaled ? d->rowscale_applied : nullptr, *cs = scaled ? d->colscale_applied : nullptr;
  auto coef = [&](int j, int64_t k) { return rs ? d->matval[k] * rs[d->matind[k]] * cs[j] : d->matval[k]; };
  auto lower = [&](int j) { return cs && d->lb[j] > -1e20 ? d->lb[j] / cs[j] : d->lb[j]; };
  auto upper = [&](int j) { return cs && d->ub[j] < 1e20 ? d->ub[j] / cs[j] : d->ub[j]; };
  auto cost = [&](int j) { return cs ? d->obj[j] * cs[j] : d->obj[j]; };
  auto fixed = [&](int j) { return d->lb[j] > -1e20 && d->ub[j] < 1e20 && d->lb[j] == d->ub[j]; };
  const double t = d->objsen == 1 ? -1.0 : 1.0;
  Dual du;
  du.a = env->allocator;
  WorkCounter *wc = env_counter(env);
  uint64_t work = 3u * static_cast<uint64_t>(n);
  // Classification.
  int nl = 0, nu = 0, first_fixed = -1, nfixed = 0;
  for (int j = 0; j < n; ++j) {
    if (fixed(j)) {
      if (first_fixed < 0) first_fixed = j;
      ++nfixed;
      continue;
    }
    ++du.rows;
    if (d->lb[j] > -1e20 && d->lb[j] != 0.0) ++nl;
    if (d->ub[j] < 1e20) ++nu;
  }
  du.cols = m + nl + nu;
  // Names: dual rows after the primal columns, dual columns after the primal
  // rows, then l<k> and u<k>; all of them readable, none the objective's.
  int width = 8;
  const char *const *pcols = nullptr;
  const char *const *prows = nullptr;
  bool col_names = d->colname && n == d->ncols;
  if (col_names) {
    pcols = d->colname;
  } else if (n > 0) {
    msg_printf(env, env->channel_ptr[1], "Default row names x1, x2 ... being created.\n");
    int counter = 0;
    if ((st = lp_make_default_names(du.a, 0, n, &du.gen, n, &du.genblock, nullptr, 'x', nullptr, &counter)))
      return st;
    pcols = du.gen;
  }
  if (d->rowname) {
    prows = d->rowname;
  } else if (m > 0) {
    msg_printf(env, env->channel_ptr[1], "Default variable names c1, c2 ... being created.\n");
    int counter = 0;
    if ((st = lp_make_default_names(du.a, 0, m, &du.gen2, m, &du.genblock2, nullptr, 'c', nullptr, &counter)))
      return st;
    prows = du.gen2;
  }
  if (col_names) work += static_cast<uint64_t>(d->colnamespace) / 4 + 2u * static_cast<uint64_t>(n);
  if (nfixed) work += static_cast<uint64_t>(first_fixed) + 2u * static_cast<uint64_t>(nfixed);
  work = d->rowname ? work + 3u * static_cast<uint64_t>(m) + static_cast<uint64_t>(d->rownamespace) / 4 : 2 * work;
  int64_t replaced = 0, bad = 0;
  const char *const *crow = nullptr;   // readable names of the primal columns
  const char *const *ccol = nullptr;   // readable names of the primal rows
  char objbuf[280];
  const char *objrow = mps_free_name("rhs", pcols, pcols ? n : 0, objbuf);
  // Names are judged by the text the output's encoding can carry.
  TextConverter *conv = io_stream_converter(stream);
  if ((st = mps_readable_names(env, pcols, n, 'x', true, objrow, conv, &crow, &du.ra, &du.rb, &bad))) return st;
  replaced += bad;
  if ((st = mps_readable_names(env, prows, m, 'c', false, nullptr, conv, &ccol, &du.ca, &du.cb, &bad))) return st;
  replaced += bad;
  const char *rhsset = d->objname && d->objname[0] ? d->objname : "obj";
  du.sense = static_cast<char *>(mem_alloc(du.a, static_cast<size_t>(du.rows > 0 ? du.rows : 1)));
  du.rhs = static_cast<double *>(mem_calloc(du.a, static_cast<size_t>(du.rows > 0 ? du.rows : 1), sizeof(double)));
  du.row_of = static_cast<int32_t *>(mem_alloc(du.a, static_cast<size_t>(n > 0 ? n : 1) * sizeof(int32_t)));
  du.obj = static_cast<double *>(mem_calloc(du.a, static_cast<size_t>(du.cols > 0 ? du.cols : 1), sizeof(double)));
  du.beg = static_cast<int64_t *>(mem_calloc(du.a, static_cast<size_t>(du.cols) + 1, sizeof(int64_t)));
  du.free_col = static_cast<bool *>(mem_calloc(du.a, static_cast<size_t>(du.cols > 0 ? du.cols : 1), 1));
  du.rowname = static_cast<const char **>(mem_alloc(du.a, static_cast<size_t>(du.rows > 0 ? du.rows : 1) * 8));
  du.colname = static_cast<const char **>(mem_alloc(du.a, static_cast<size_t>(du.cols > 0 ? du.cols : 1) * 8));
  du.text = static_cast<char *>(mem_alloc(du.a, static_cast<size_t>(nl + nu + 1) * 48));
  if (!du.sense || !du.rhs || !du.row_of || !du.obj || !du.beg || !du.free_col || !du.rowname || !du.colname ||
      !du.text)
    return VRNERR_NO_MEMORY;
  // Dual rows, the adjusted right-hand sides and the shift.
  for (int i = 0; i < m; ++i) du.obj[i] = rs ? d->rhs[i] * rs[i] : d->rhs[i];
  double shift = 0.0;
  int64_t entries = 0;
  int r = 0;
  for (int j = 0; j < n; ++j) {
    int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    if (fixed(j)) {
      double l = lower(j);
      for (int64_t k = b; k < e; ++k) du.obj[d->matind[k]] -= coef(j, k) * l;
      shift += cost(j) * l;
      du.row_of[j] = -1;
      continue;
    }
    du.row_of[j] = r;
    du.sense[r] = d->lb[j] == 0.0 ? 'G' : 'E';
    du.rhs[r] = t * cost(j);
    du.rowname[r] = crow[j];
    entries += e - b;
    ++r;
  }
  shift *= t;
  if (objshift) *objshift = shift;
  // Column counts and begins: y_i gets the entries of row i in non-fixed
  // columns, every bound column one entry.
  for (int j = 0; j < n; ++j)
    if (du.row_of[j] >= 0)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) ++du.beg[d->matind[k] + 1];
  for (int c = m; c < du.cols; ++c) du.beg[c + 1] = 1;
  for (int c = 0; c < du.cols; ++c) du.beg[c + 1] += du.beg[c];
  int64_t total = du.beg[du.cols];
  du.ind = static_cast<int32_t *>(mem_alloc(du.a, static_cast<size_t>(total > 0 ? total : 1) * sizeof(int32_t)));
  du.val = static_cast<double *>(mem_alloc(du.a, static_cast<size_t>(total > 0 ? total : 1) * sizeof(double)));
  if (!du.ind || !du.val) return VRNERR_NO_MEMORY;
  {
    int64_t *fill = static_cast<int64_t *>(mem_alloc(du.a, static_cast<size_t>(du.cols + 1) * sizeof(int64_t)));
    if (!fill) return VRNERR_NO_MEMORY;
    std::memcpy(fill, du.beg, static_cast<size_t>(du.cols + 1) * sizeof(int64_t));
    for (int j = 0; j < n; ++j) {
      int rj = du.row_of[j];
      if (rj < 0) continue;
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
        int64_t q = fill[d->matind[k]]++;
        du.ind[q] = rj;
        du.val[q] = coef(j, k);
      }
    }
    mem_free(du.a, &fill);
  }
  // Bound columns with names free against the y-column names.
  NameSet *taken = nullptr;
  if (nl + nu > 0) {
    taken = util_create_name_set(du.a, m + nl + nu + 1, 17 * static_cast<int64_t>(m + nl + nu) + 17, 'c', 1, &st);
    for (int i = 0; !st && i < m; ++i) st = util_add_names(du.a, taken, 1, &ccol[i]);
    if (st) {
      util_free_name_set(du.a, &taken);
      return st;
    }
  }
  int c = m;
  int64_t pos = 0;
  auto bound_column = [&](int j, char letter, double entry, double objective) {
    char *name = du.text + pos;
    pos += 48;
    std::snprintf(name, 48, "%c%lld", letter, static_cast<long long>(j) + 1);
    for (long long k = 1; util_find_name(taken, name) >= 0; ++k) {
      std::snprintf(name, 48, "%c%lld_%lld", letter, static_cast<long long>(j) + 1, k);
      ++replaced;
    }
    const char *add = name;
    if (!st) st = util_add_names(du.a, taken, 1, &add);
    du.colname[c] = name;
    du.ind[du.beg[c]] = du.row_of[j];
    du.val[du.beg[c]] = entry;
    du.obj[c++] = objective;
  };
  for (int j = 0; j < n; ++j)
    if (du.row_of[j] >= 0 && d->lb[j] > -1e20 && d->lb[j] != 0.0) bound_column(j, 'l', -1.0, -lower(j));
  for (int j = 0; j < n; ++j)
    if (du.row_of[j] >= 0 && d->ub[j] < 1e20) bound_column(j, 'u', 1.0, upper(j));
  util_free_name_set(du.a, &taken);
  if (st) return st;
  // y columns: free for 'E' and 'R' rows, negated for 'G' rows.
  bool any_free = false;
  int64_t negated = 0;
  for (int i = 0; i < m; ++i) {
    du.colname[i] = ccol[i];
    char s = d->sense[i];
    if (s == 'E' || s == 'R') {
      du.free_col[i] = true;
      any_free = true;
    } else if (s == 'G') {
      du.obj[i] = -du.obj[i];
      for (int64_t k = du.beg[i]; k < du.beg[i + 1]; ++k) du.val[k] = -du.val[k];
      negated += du.beg[i + 1] - du.beg[i];
    }
  }
  work += 27u * static_cast<uint64_t>(n) + 4u * static_cast<uint64_t>(m) + static_cast<uint64_t>(m) / 2 +
          6u * static_cast<uint64_t>(du.cols) + 8u * static_cast<uint64_t>(entries) + static_cast<uint64_t>(negated);
  if (scaled) work += 2u * static_cast<uint64_t>(m) + 11u * static_cast<uint64_t>(n);
  // Width.
  for (const char *s : {objrow, rhsset}) width = std::max<int>(width, static_cast<int>(std::strlen(s)));
  for (int k = 0; k < du.rows; ++k) width = std::max<int>(width, static_cast<int>(std::strlen(du.rowname[k])));
  for (int k = 0; k < du.cols; ++k) width = std::max<int>(width, static_cast<int>(std::strlen(du.colname[k])));
  if (replaced > 0)
    msg_printf(env, env->channel_ptr[1],
               "Warning:  %lld names cannot be read back from an MPS file and are written as generated names.\n",
               static_cast<long long>(replaced));
  // The file.
  MpsWriter w;
  st = mps_writer_begin(&w, env, stream, width);
  if (!st) {
    const char *pname = d->name ? d->name : "";
    if (shift == 0.0) {
      mps_printf(&w, "NAME          %s.dual\n", pname);
    } else {
      mps_printf(&w, "NAME          %s.dual (objshift = ", pname);
      if (!w.status) io_stream_put_double(env, stream, "18.10e", shift);
      mps_printf(&w, ")\n");
    }
    mps_write_rows_section(&w, objrow, du.rows, du.sense, du.rowname);
    mps_printf(&w, "COLUMNS\n");
    for (int k = 0; k < du.cols && !w.status; ++k) {
      int64_t b = du.beg[k], e = du.beg[k + 1];
      if (du.obj[k] != 0.0 || b == e) mps_put_entry(&w, du.colname[k], objrow, du.obj[k]);
      for (int64_t q = b; q < e; ++q) mps_put_entry(&w, du.colname[k], du.rowname[du.ind[q]], du.val[q]);
      mps_close_entries(&w);
    }
    mps_printf(&w, "RHS\n");
    for (int k = 0; k < du.rows && !w.status; ++k)
      if (du.rhs[k] != 0.0) mps_put_entry(&w, rhsset, du.rowname[k], du.rhs[k]);
    mps_close_entries(&w);
    if (any_free) {
      mps_printf(&w, "BOUNDS\n");
      for (int k = 0; k < m && !w.status; ++k)
        if (du.free_col[k] && (du.obj[k] != 0.0 || du.beg[k + 1] > du.beg[k]))
          mps_write_bound_lines(&w, "BOUND", du.colname[k], -1e20, 1e20);
      work += 4u * static_cast<uint64_t>(du.cols);
    }
    mps_printf(&w, "ENDATA\n");
    st = w.status;
  }
  mps_writer_end(&w);
  clk_charge(wc, work);
  return st;
}

int mps_write_dual_file(Environment *env, vrnlp *lp, const char *file_name, double *objshift) {
  if (!file_name || !file_name[0]) return VRNERR_NO_FILENAME;
  IoStream *s = nullptr;
  int st = io_open_stream(env->allocator, env, file_name, nullptr, nullptr, nullptr, nullptr, "w", nullptr, 0,
                          nullptr, env->lp_params->fileencoding, IO_COMPRESS_AUTO, &s);
  if (st == VRNERR_FAIL_OPEN_WRITE) {
    msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_FAIL_OPEN_WRITE), file_name);
    return -VRNERR_FAIL_OPEN_WRITE;
  }
  if (st) return st;
  st = mps_write_dual_stream(env, lp, s, objshift);
  int cst = io_close_stream(env->allocator, &s);
  return st ? st : cst;
}

int mps_write_dual_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device,
                          double *objshift) {
  if (!device) return VRNERR_NULL_POINTER;
  IoStream *s = nullptr;
  int kind = file_name ? io_compression_from_name(file_name, nullptr, nullptr) : IO_COMPRESS_NONE;
  if (io_open_stream(env->allocator, env, nullptr, nullptr, nullptr, nullptr, device, "w", nullptr, 0, nullptr,
                     env->lp_params->fileencoding, kind, &s))
    return VRNERR_FAIL_OPEN_WRITE;
  int st = mps_write_dual_stream(env, lp, s, objshift);
  int cst = io_close_stream(env->allocator, &s);
  return st ? st : cst;
}
