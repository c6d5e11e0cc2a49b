// basisread: the basis file reader and the restart load of the LP driver.
//
// A basis file names, by column and row names, the basic columns (XU, XL,
// BS), the nonbasic rows paired with them (XU upper side, XL lower side), the
// columns at their upper bound (UL) or lower bound (LL), and optionally values
// of basic and superbasic variables (SC, BR, SR).  Names are looked up through
// indexes of the problem's names sorted in byte order.
#include "files/basisread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "files/mpsutil.h"
#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

constexpr int kPrintedWarnings = 20;

// The blank-separated token at position k (0-based) of the line, copied into
// out (size bytes); false when the line has fewer tokens.
bool token_at(const char *line, int k, char *out, int size) {
  const char *p = line;
  for (int t = 0;; ++t) {
    while (*p && mps_is_blank(static_cast<unsigned char>(*p))) ++p;
    if (!*p) return false;
    const char *q = p;
    while (*q && !mps_is_blank(static_cast<unsigned char>(*q))) ++q;
    if (t == k) {
      const int len = static_cast<int>(std::min<int64_t>(q - p, size - 1));
      std::memcpy(out, p, static_cast<size_t>(len));
      out[len] = '\0';
      return true;
    }
    p = q;
  }
}

struct Reader {
  Environment *env;
  int mode;
  int64_t warnings = 0;
  void warn(int64_t line, const char *format, const char *name) {
    if (warnings++ < kPrintedWarnings && env->channel_ptr[1]) {
      if (name)
        msg_printf(env, env->channel_ptr[1], format, static_cast<long long>(line), name);
      else
        msg_printf(env, env->channel_ptr[1], format, static_cast<long long>(line));
    }
  }
};

}  // namespace

int io_read_basis_stream(Environment *env, IoStream *stream, int ncols, int nrows, const char *const *colnames,
                         const char *const *rownames, int *cstat, int *rstat, double **cvals, double **rvals,
                         const char *rowsense, int mode) {
  if (!env) return VRNERR_NO_ENVIRONMENT;
  if (!cstat || !rstat) return VRNERR_NULL_POINTER;
  if ((!colnames && ncols > 0) || (!rownames && nrows > 0)) return 1219;
  if (ncols < 0 || nrows < 0) return VRNERR_BAD_ARGUMENT;
  if (cvals) *cvals = nullptr;
  if (rvals) *rvals = nullptr;
  const bool strict = mode == 'x';
  WorkCounter *wc = env_counter(env);
  char *buf = mem_alloc_n<char>(env, MPS_LINE_BUFFER);
  double *cv = mem_alloc_n<double>(env, std::max(ncols, 1));
  double *rv = mem_alloc_n<double>(env, std::max(nrows, 1));
  int *cperm = mem_alloc_n<int>(env, std::max(ncols, 1));
  int *rperm = mem_alloc_n<int>(env, std::max(nrows, 1));
  int st = (!buf || !cv || !rv || !cperm || !rperm) ? VRNERR_NO_MEMORY : 0;
  int64_t superbasic = 0;
  if (!st) {
    unsigned char classes[256];
    mps_init_char_classes(classes);
    for (int j = 0; j < ncols; ++j) {
      cstat[j] = VRN_AT_LOWER;
      cv[j] = 0;
      cperm[j] = j;
    }
    for (int i = 0; i < nrows; ++i) {
      rstat[i] = VRN_BASIC;
      rv[i] = 0;
      rperm[i] = i;
    }
    clk_charge(wc, 3u * static_cast<uint64_t>(ncols) + 3u * static_cast<uint64_t>(nrows));
    mps_sort_names(ncols, colnames, cperm, wc);
    mps_sort_names(nrows, rownames, rperm, wc);
    Reader rd{env, mode};
    int64_t line = 0, lines_read = 0, truncations = 0, basic_values = 0, basic_count = 0;
    int got = mps_read_data_line(env, stream, buf, classes, &line, &st);
    lines_read = line;
    if (!got || !util_is_prefix_nocase("NAME", buf)) {
      if (!st) st = mps_print_error(env, VRNERR_NO_NAME_SECTION, static_cast<long long>(line));
    } else if (strict) {
      // The header as the writers write it: "NAME <name> Iterations <n> Rows <m> Cols <n>".
      // The counts are the tokens after "Rows" and "Cols", so that a problem
      // name that is empty or holds blanks does not move them.
      char tok[64];
      long long dims[2] = {0, 0};
      for (int k = 0; k < 2 && !st; ++k) {
        const char *key = k == 0 ? "Rows" : "Cols";
        int at = -1;
        for (int t = 1; at < 0 && token_at(buf, t, tok, sizeof(tok)); ++t)
          if (!std::strcmp(tok, key)) at = t + 1;
        if (at < 0 || !token_at(buf, at, tok, sizeof(tok)) || !tok[0]) {
          st = mps_print_error(env, 1553, static_cast<long long>(line));
          break;
        }
        char *end = nullptr;
        dims[k] = std::strtoll(tok, &end, 10);
        if (*end) st = mps_print_error(env, 1553, static_cast<long long>(line));
        else if (dims[k] < INT32_MIN || dims[k] > INT32_MAX) st = 1012;
      }
      if (!st && (dims[0] != nrows || dims[1] != ncols)) st = ISTAT_BASIS_FILE_DIMENSIONS;
    }
    bool ended = false;
    while (!st) {
      got = mps_read_data_line(env, stream, buf, classes, &line, &st);
      lines_read = line;
      if (!got || st) break;
      if (!mps_is_blank(static_cast<unsigned char>(buf[0]))) {
        ended = true;
        break;
      }
      char ind[MPS_CODE_FIELD], name1[MPS_NAME_FIELD], name2[MPS_NAME_FIELD], num[MPS_SHORT_FIELD];
      name2[0] = '\0';
      const char *p = mps_read_code_field(env, buf, ind, classes, line, &truncations);
      for (char *c = ind; *c; ++c)
        if (static_cast<unsigned char>(*c) < 128 && *c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 32);
      p = mps_read_name_field(env, p, name1, classes, line, &truncations);
      const bool value_line = !std::strcmp(ind, "SC") || !std::strcmp(ind, "BR") || !std::strcmp(ind, "SR");
      if (value_line && !rowsense) {
        st = 1554;
        break;
      }
      if (!value_line) p = mps_read_name_field(env, p, name2, classes, line, &truncations);
      p = mps_read_short_field(env, p, num, classes, line, &truncations);
      if (!ind[0] || !name1[0]) {
        st = mps_print_error(env, 1553, static_cast<long long>(line));
        break;
      }
      double value = 0;
      const bool has_value = num[0] != '\0';
      if (has_value) {
        st = mps_parse_number(env, num, classes, line, &value);
        if (st) break;
      }
      const bool xline = !std::strcmp(ind, "XU") || !std::strcmp(ind, "XL");
      if (xline || !std::strcmp(ind, "BS") || !std::strcmp(ind, "UL") || !std::strcmp(ind, "LL") ||
          !std::strcmp(ind, "SC")) {
        const int j = mps_find_name(env, colnames, name1, cperm, ncols);
        int i = -1;
        if (xline) i = mps_find_name(env, rownames, name2, rperm, nrows);
        if (strict && (j < 0 || (xline && i < 0))) {
          st = ISTAT_BASIS_FILE_NO_COLUMN;
          break;
        }
        if (j < 0) rd.warn(line, "Warning, line %lld: '%.255s' is not a variable.\n", name1);
        if (xline && i < 0) rd.warn(line, "Warning, line %lld: '%.255s' is not a row.\n", name2);
        if (xline) {
          if (j >= 0) {
            cstat[j] = VRN_BASIC;
            ++basic_count;
            if (has_value) {
              cv[j] = value;
              ++basic_values;
            }
          }
          if (i >= 0) {
            rstat[i] = ind[1] == 'U' ? VRN_AT_UPPER : VRN_AT_LOWER;
            --basic_count;
          }
        } else if (j >= 0) {
          if (ind[0] == 'B') {
            cstat[j] = VRN_BASIC;
            ++basic_count;
          } else if (ind[0] == 'U') {
            cstat[j] = VRN_AT_UPPER;
          } else if (ind[0] == 'L') {
            cstat[j] = VRN_AT_LOWER;
          } else if (!has_value) {
            rd.warn(line, "Line %lld: Missing basic value.\n", nullptr);
          } else {
            cstat[j] = VRN_FREE_SUPER;
            cv[j] = value;
            ++superbasic;
          }
        } else if (ind[0] == 'S' && !has_value) {
          rd.warn(line, "Line %lld: Missing basic value.\n", nullptr);
        }
      } else if (value_line) {  // BR, SR
        const int i = mps_find_name(env, rownames, name1, rperm, nrows);
        if (strict && i < 0) {
          st = ISTAT_BASIS_FILE_NO_ROW;
          break;
        }
        if (i < 0) {
          rd.warn(line, "Warning, line %lld: '%.255s' is not a row.\n", name1);
        } else if (!has_value) {
          rd.warn(line, "Line %lld: Missing basic value.\n", nullptr);
        } else {
          // Row values of 'G' rows are written negated.
          rv[i] = rowsense[i] == 'G' ? -value : value;
          if (ind[0] == 'S') {
            rstat[i] = VRN_FREE_SUPER;
            ++superbasic;
          } else {
            ++basic_values;
          }
        }
      } else {
        st = mps_print_error(env, VRNERR_BAD_INDICATOR, static_cast<long long>(line), ind);
        break;
      }
    }
    if (!st) {
      int64_t basic_rows = 0;
      for (int i = 0; i < nrows; ++i) basic_rows += rstat[i] == VRN_BASIC;
      int64_t basic_cols = 0;
      for (int j = 0; j < ncols; ++j) basic_cols += cstat[j] == VRN_BASIC;
      (void)basic_count;
      if (superbasic > 0 && basic_values < nrows) st = VRNERR_BAS_FILE_SHORT;
      else if (strict && basic_cols + basic_rows < nrows) st = VRNERR_BAS_FILE_SHORT;
    }
    if (rd.warnings > kPrintedWarnings && env->channel_ptr[1])
      msg_printf(env, env->channel_ptr[1], "%lld warnings not printed.\n",
                 static_cast<long long>(rd.warnings - kPrintedWarnings));
    if (!st && !(ended && util_is_prefix_nocase("ENDATA", buf))) {
      if (strict) st = 1552;
      else if (env->channel_ptr[1]) msg_printf(env, env->channel_ptr[1], "Warning: 'ENDATA' missing.\n");
    }
    clk_charge(wc, static_cast<uint64_t>(lines_read));
  }
  if (!st && superbasic > 0 && cvals && rvals) {
    *cvals = cv;
    *rvals = rv;
    cv = rv = nullptr;
  }
  mem_free(env->allocator, &buf);
  mem_free(env->allocator, &cv);
  mem_free(env->allocator, &rv);
  mem_free(env->allocator, &cperm);
  mem_free(env->allocator, &rperm);
  return st;
}

int io_read_basis_statuses(Environment *env, IoStream *stream, int narcs, int nnodes, const char *const *arcnames,
                           const char *const *nodenames, int *arcstat, int *nodestat) {
  // Without row senses the value lines are refused, and no superbasic entry
  // can arise: the lenient mode of the reader is the network mode.
  return io_read_basis_stream(env, stream, narcs, nnodes, arcnames, nodenames, arcstat, nodestat, nullptr, nullptr,
                              nullptr, 'b');
}

namespace {

// Default names x1, x2, ... and c1, c2, ... for a problem without its own, kept
// for one read.
struct ReadNames {
  Environment *env;
  char **cn = nullptr, **rn = nullptr;
  char *cn_store = nullptr, *rn_store = nullptr;
  explicit ReadNames(Environment *e) : env(e) {}
  ~ReadNames() {
    mem_free(env->allocator, &cn);
    mem_free(env->allocator, &rn);
    mem_free(env->allocator, &cn_store);
    mem_free(env->allocator, &rn_store);
  }
  ReadNames(const ReadNames &) = delete;
  ReadNames &operator=(const ReadNames &) = delete;
  int make(const ProblemData *d) {
    int counter = 0, st = 0;
    if (!d->colname)
      st = lp_make_default_names(env->allocator, 0, d->ncols, &cn, d->ncols, &cn_store, nullptr, 'x', nullptr,
                                 &counter);
    counter = 0;
    if (!st && !d->rowname)
      st = lp_make_default_names(env->allocator, 0, d->nrows, &rn, d->nrows, &rn_store, nullptr, 'c', nullptr,
                                 &counter);
    return st;
  }
  const char *const *cols(const ProblemData *d) const { return d->colname ? d->colname : cn; }
  const char *const *rows(const ProblemData *d) const { return d->rowname ? d->rowname : rn; }
};

// Body of readcopybase on an open stream: read (normal mode, with the row
// senses), repair the statuses of nonbasic columns when values came back,
// store the start.  A failed read changes nothing.
int load_basis_stream(Environment *env, vrnlp *lp, IoStream *s) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  if (n == 0 && m == 0) return 0;
  ReadNames names(env);
  st = names.make(d);
  int *cstat = mem_alloc_n<int>(env, std::max(n, 1));
  int *rstat = mem_alloc_n<int>(env, std::max(m, 1));
  double *cv = nullptr, *rv = nullptr;
  if (!st && (!cstat || !rstat)) st = VRNERR_NO_MEMORY;
  if (!st) {
    st = io_read_basis_stream(env, s, n, m, names.cols(d), names.rows(d), cstat, rstat, &cv, &rv, d->sense, 'b');
  }
  if (!st && cv && rv) {
    const bool scaled = lp_is_scaled(lp) && d->colscale_applied;
    for (int j = 0; j < n; ++j) {
      const double f = scaled ? d->colscale_applied[j] : 1.0;
      const double lb = d->lb[j] / f, ub = d->ub[j] / f;
      if (cstat[j] == VRN_BASIC || cstat[j] == VRN_FREE_SUPER) continue;
      if (cstat[j] == VRN_AT_UPPER && d->ub[j] < 1e20) {
        cv[j] = ub;
      } else if (cstat[j] == VRN_AT_LOWER && d->lb[j] > -1e20) {
        cv[j] = lb;
      } else if (d->lb[j] > -1e20) {
        cstat[j] = VRN_AT_LOWER;
        cv[j] = lb;
      } else if (d->ub[j] < 1e20) {
        cstat[j] = VRN_AT_UPPER;
        cv[j] = ub;
      } else {
        cstat[j] = VRN_FREE_SUPER;
        cv[j] = 0.0;
      }
    }
    clk_charge(env_counter(env), (scaled ? 4u : 3u) * static_cast<uint64_t>(n));
  }
  // A row without a range has one nonbasic position: the writers mark a '>='
  // row's with XU (upper side), the problem's basis calls it at lower.
  for (int i = 0; !st && i < m; ++i)
    if (rstat[i] == VRN_AT_UPPER && d->sense[i] != 'R') rstat[i] = VRN_AT_LOWER;
  if (!st) st = lp_copy_start(env, lp, cstat, rstat, cv, rv, nullptr, nullptr);
  mem_free(env->allocator, &cstat);
  mem_free(env->allocator, &rstat);
  mem_free(env->allocator, &cv);
  mem_free(env->allocator, &rv);
  return st;
}

}  // namespace

int io_readcopy_basis_file(Environment *env, vrnlp *lp, const char *file_name) {
  IoStream *s = nullptr;
  int st = io_open_stream(env->allocator, env, file_name, nullptr, nullptr, nullptr, nullptr, "rb", ".bas", 0,
                          nullptr, env->lp_params->fileencoding, IO_COMPRESS_AUTO, &s);
  if (st) return st;
  st = load_basis_stream(env, lp, s);
  const int cs = io_close_stream(env->allocator, &s);
  return st ? st : cs;
}

int io_readcopy_basis_buffer(Environment *env, vrnlp *lp, const char *buffer, int64_t size) {
  IoStream *s = nullptr;
  int st = io_open_stream(env->allocator, env, nullptr, buffer ? buffer : "", nullptr, nullptr, nullptr, "rb",
                          nullptr, size < 0 ? 0 : size, nullptr, env->lp_params->fileencoding, IO_COMPRESS_AUTO, &s);
  if (st) return st;
  st = load_basis_stream(env, lp, s);
  const int cs = io_close_stream(env->allocator, &s);
  return st ? st : cs;
}

int io_load_restart_basis(Environment *env, vrnlp *lp, int method) {
  ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  // The file lies in the working directory whatever the problem's name: the
  // name's directory part, and with it any '/' or "..", never reaches it.
  char file[1024];
  spx_restart_file_name(lp, file, static_cast<int>(sizeof(file)));
  // Names for a problem without its own: x1, x2, ... and c1, c2, ...
  char **cn = nullptr, **rn = nullptr;
  char *cn_store = nullptr, *rn_store = nullptr;
  int counter = 0;
  int st = 0;
  if (!d->colname)
    st = lp_make_default_names(env->allocator, 0, n, &cn, n, &cn_store, nullptr, 'x', nullptr, &counter);
  counter = 0;
  if (!st && !d->rowname)
    st = lp_make_default_names(env->allocator, 0, m, &rn, m, &rn_store, nullptr, 'c', nullptr, &counter);
  int *cstat = mem_alloc_n<int>(env, std::max(n, 1));
  int *rstat = mem_alloc_n<int>(env, std::max(m, 1));
  double *cv = nullptr, *rv = nullptr;
  if (!st && (!cstat || !rstat)) st = VRNERR_NO_MEMORY;
  IoStream *s = nullptr;
  if (!st)
    st = io_open_stream(env->allocator, nullptr, file, nullptr, nullptr, nullptr, nullptr, "rb", ".bas", 0, nullptr,
                        env->lp_params->fileencoding, IO_COMPRESS_AUTO, &s);
  if (!st) {
    st = io_read_basis_stream(env, s, n, m, d->colname ? d->colname : cn, d->rowname ? d->rowname : rn, cstat, rstat,
                              &cv, &rv, d->sense, 'x');
    const int cs = io_close_stream(env->allocator, &s);
    if (!st) st = cs;
  }
  if (!st && cv && method == VRN_ALG_DUAL) st = 1554;
  if (!st) st = lp_copy_start(env, lp, cstat, rstat, cv, rv, nullptr, nullptr);
  mem_free(env->allocator, &cstat);
  mem_free(env->allocator, &rstat);
  mem_free(env->allocator, &cv);
  mem_free(env->allocator, &rv);
  mem_free(env->allocator, &cn);
  mem_free(env->allocator, &rn);
  mem_free(env->allocator, &cn_store);
  mem_free(env->allocator, &rn_store);
  if (env->channel_ptr[2])
    msg_printf(env, env->channel_ptr[2], st ? "Load of restart from file failed.\n"
                                            : "Load of restart from file succeeded.\n");
  return st;
}

// ---------------------------------------------------------------------------
// Names of the restart and recovery files

void spx_strip_extension(char *out, const char *name, int size) {
  if (size <= 0) return;
  out[0] = '\0';
  if (!name) return;
  // The plain file name: the directory part never reaches the snapshot name.
  const char *base = name;
  for (const char *c = name; *c; ++c)
    if (*c == '/' || *c == '\\') base = c + 1;
  int64_t len = 0, sfx = 0;
  io_compression_from_name(base, &len, &sfx);
  int64_t total = static_cast<int64_t>(std::strlen(base));
  int64_t start = total - (sfx > 0 && sfx <= total ? sfx : 0);
  // Backwards from where the compression suffix begins (the name's end
  // without one) to the first dot: the copy stops before it, so a compressed
  // name loses only its compression suffix ("model.lp.gz" gives "model.lp").
  int64_t end = start;
  int64_t k = start < total ? start : total - 1;
  while (k > 0 && base[k] != '.') --k;
  if (k >= 0 && k < total && base[k] == '.') end = k;
  if (end > size - 1) end = size - 1;
  std::memcpy(out, base, static_cast<size_t>(end));
  out[end] = '\0';
}

void spx_restart_file_name(const vrnlp *lp, char *out, int size) {
  if (size <= 0) return;
  spx_strip_extension(out, lp->data->name, size - 5);
  if (!out[0]) std::snprintf(out, static_cast<size_t>(size), "problem");
  std::strncat(out, ".xxx", static_cast<size_t>(size) - std::strlen(out) - 1);
}
