// basiswrite: the basis file writer behind mbasewrite (format: basisread.h).
// The basis must hold exactly one basic variable per row (a QP basis may hold
// more).  Each nonbasic row is paired with the next basic column not yet
// paired (both in index order): the pair is written XU for a >= row or a row
// at its upper status, else XL; basic columns left over are written BS,
// nonbasic columns at their upper bound UL; columns at their lower bound and
// basic rows are implied.  Names are the problem's, else the default names
// (x1.., c1..); the names of a pair stand in fields as wide as the longest.
// A problem whose start holds primal values (and no simplex solution) also
// gets them: with each X line its column's value, then BR (basic row) or SR
// lines with every row's value and SC lines with every nonbasic column's, in
// the "23.15e" form, which the reader turns back into the same doubles.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "files/basisfile.h"
#include "files/basisread.h"
#include "files/mpsutil.h"
#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// Name of column or row k: the problem's, else the default letter + index.
const char *name_of(char *const *names, int k, char letter, char *buf, int size) {
  if (names && names[k]) return names[k];
  std::snprintf(buf, static_cast<size_t>(size), "%c%d", letter, k + 1);
  return buf;
}

// The writer behind every entry: statuses from the problem's basis (of its last
// simplex solution, else its start), values from its primal start when it
// holds one.  checks: the entry's own tests (1262, the default-name notes).
int write_basis(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device, bool checks) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!lp_has_lp_simplex_solution(lp) && !lp_has_basis(lp)) return VRNERR_NO_BASIS;
  const ProblemData *d = lp->data;
  if (checks && !d->colname && env->channel_ptr[1])
    msg_printf(env, env->channel_ptr[1], "Default variable names x1, x2 ... to be created.\n");
  if (checks && !d->rowname && env->channel_ptr[1])
    msg_printf(env, env->channel_ptr[1], "Default row names c1, c2 ... to be created.\n");
  if (!file_name || !file_name[0]) return VRNERR_NO_FILENAME;
  const int n = d->ncols, m = d->nrows;
  int *cstat = mem_alloc_n<int>(env, std::max(n, 1));
  int *rstat = mem_alloc_n<int>(env, std::max(m, 1));
  char *field = mem_alloc_n<char>(env, 2 * MPS_NAME_FIELD + 8);
  char *paired = mem_alloc_n<char>(env, std::max(n, 1));
  if (!cstat || !rstat || !field || !paired) st = VRNERR_NO_MEMORY;
  if (!st) st = lp_get_basis(env, lp, cstat, rstat);
  IoStream *s = nullptr;
  if (!st) {
    st = io_open_stream(env->allocator, env, device ? nullptr : file_name, nullptr, nullptr, nullptr, device, "w",
                        nullptr, 0, nullptr, env->lp_params->fileencoding,
                        device ? io_compression_from_name(file_name, nullptr, nullptr) : IO_COMPRESS_AUTO, &s);
    if (st == VRNERR_FAIL_OPEN_WRITE) {
      if (env->channel_ptr[0])
        msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_FAIL_OPEN_WRITE), file_name);
      st = -VRNERR_FAIL_OPEN_WRITE;
    }
  }
  if (!st) {
    WorkCounter *wc = env_counter(env);
    int cw = 8, rw = 8;
    mps_problem_name_widths(env, lp, &cw, &rw);
    cw = std::min(cw, MPS_NAME_FIELD - 1);
    rw = std::min(rw, MPS_NAME_FIELD - 1);
    const char *enc = io_stream_encoding_name(s);
    if (enc) io_stream_printf(env->allocator, s, "* ENCODING=%s\n", enc);
    int64_t basic = 0;
    for (int j = 0; j < n; ++j) basic += cstat[j] == VRN_BASIC;
    for (int i = 0; i < m; ++i) basic += rstat[i] == VRN_BASIC;
    if (basic != m && !(basic > m && lp_is_qp(lp))) {
      mps_print_error(env, 1555, static_cast<long long>(basic < m ? m - basic : basic - m),
                      basic < m ? "too few" : "extra");
      io_close_stream(env->allocator, &s);
      st = -1555;
    } else {
      // Values come from the primal start, kept in the scaled space.
      const StartRecord *sr = lp_has_primal_start(lp) && !lp_has_lp_simplex_solution(lp) ? lp->start : nullptr;
      const double *x = sr ? sr->x : nullptr;
      const double *rowact = sr ? sr->rowact : nullptr;
      const bool scaled = lp_is_scaled(lp) && d->colscale_applied && d->rowscale_applied;
      auto col_value = [&](int j) { return scaled ? x[j] / d->colscale_applied[j] : x[j]; };
      // The file holds a 'G' row's value negated; the start holds it negated too.
      auto row_value = [&](int i) { return scaled ? rowact[i] * d->rowscale_applied[i] : rowact[i]; };
      const char *pname = d->name ? d->name : "";
      if (lp->solinfo)
        io_stream_printf(env->allocator, s, "NAME          %.255s  Iterations %lld  Rows %lld  Cols %lld\n", pname,
                         static_cast<long long>(lp->solinfo->itcnt), static_cast<long long>(m),
                         static_cast<long long>(n));
      else
        io_stream_printf(env->allocator, s, "NAME          %.255s\n", pname);
      char cb[32], rb[32];
      char *cf = field, *rf = field + MPS_NAME_FIELD + 4;
      // Each nonbasic row is paired with the next basic column not yet paired.
      int next = 0;
      std::memset(paired, 0, static_cast<size_t>(std::max(n, 1)));
      for (int i = 0; i < m; ++i) {
        if (rstat[i] == VRN_BASIC) continue;
        while (next < n && cstat[next] != VRN_BASIC) ++next;
        if (next >= n) break;
        paired[next] = 1;
        const char letter = d->sense[i] == 'G' || rstat[i] == VRN_AT_UPPER ? 'U' : 'L';
        mps_copy_name_field(name_of(d->colname, next, 'x', cb, sizeof(cb)), cw, cf, wc);
        mps_copy_name_field(name_of(d->rowname, i, 'c', rb, sizeof(rb)), rw, rf, wc);
        if (x) {
          io_stream_printf(env->allocator, s, " X%c %.255s  %.255s  ", letter, cf, rf);
          io_stream_put_double(env, s, "23.15e", col_value(next));
          io_stream_putc(s, '\n', 1);
        } else {
          io_stream_printf(env->allocator, s, " X%c %.255s  %.255s\n", letter, cf, rf);
        }
        ++next;
      }
      for (int j = 0; j < n; ++j)
        if (cstat[j] == VRN_BASIC && !paired[j])
          io_stream_printf(env->allocator, s, " BS %.255s\n", name_of(d->colname, j, 'x', cb, sizeof(cb)));
      for (int j = 0; j < n; ++j)
        if (cstat[j] == VRN_AT_UPPER)
          io_stream_printf(env->allocator, s, " UL %.255s\n", name_of(d->colname, j, 'x', cb, sizeof(cb)));
      if (x && rowact) {
        const int vw = std::min(cw + rw + 2, 2 * MPS_NAME_FIELD);
        for (int i = 0; i < m; ++i) {
          mps_copy_name_field(name_of(d->rowname, i, 'c', rb, sizeof(rb)), vw, cf, wc);
          io_stream_printf(env->allocator, s, rstat[i] == VRN_BASIC ? " BR %.255s  " : " SR %.255s  ", cf);
          io_stream_put_double(env, s, "23.15e", row_value(i));
          io_stream_putc(s, '\n', 1);
        }
        for (int j = 0; j < n; ++j) {
          if (cstat[j] == VRN_BASIC) continue;
          mps_copy_name_field(name_of(d->colname, j, 'x', cb, sizeof(cb)), vw, cf, wc);
          io_stream_printf(env->allocator, s, " SC %.255s  ", cf);
          io_stream_put_double(env, s, "23.15e", col_value(j));
          io_stream_putc(s, '\n', 1);
        }
      }
      io_stream_printf(env->allocator, s, "ENDATA\n");
      clk_charge(wc, 2u * static_cast<uint64_t>(n + m));
      st = io_close_stream(env->allocator, &s);
    }
  }
  mem_free(env->allocator, &cstat);
  mem_free(env->allocator, &rstat);
  mem_free(env->allocator, &field);
  mem_free(env->allocator, &paired);
  return st;
}

}  // namespace

int io_write_basis_file(Environment *env, vrnlp *lp, const char *file_name) {
  return write_basis(env, lp, file_name, nullptr, true);
}

int io_write_basis_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device) {
  if (!device) return VRNERR_NULL_POINTER;
  return write_basis(env, lp, file_name, device, true);
}

// The simplex's basis snapshot and recovery file: the same text, without the
// entry's notes.
int io_write_named_basis_file(Environment *env, vrnlp *lp, const char *filename) {
  return write_basis(env, lp, filename, nullptr, false);
}

int io_write_recovery_file(Environment *env, vrnlp *lp, const char *filename) {
  return write_basis(env, lp, filename, nullptr, false);
}
