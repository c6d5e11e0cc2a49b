// readcopy: the solution and MIP-start read-and-copy drivers (see readcopy.h).
//
// MIP starts are read completely before the problem's starts are touched: a
// file that fails to read leaves them as they were.  A start written at level
// 3 (nonzero values) or 4 (nonzero discrete values) lists only some columns;
// the columns it leaves out (every one, or every non-continuous one) are
// appended with the value 0, the form the writer left them out in.
#include "files/readcopy.h"

#include <cstring>

#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "xml/xml.h"

namespace {

// Shared by both loaders, so an empty solution file and an empty MIP-start file give the same
// text.
constexpr const char *kNoStartValues = "Warning: no MIP start values read, no MIP start loaded.\n";

// Silent when the environment has no channel 1. The text is passed as an argument to "%s", so a
// percent sign in it would not be taken as a format.
void warn(Environment *env, const char *text) {
  if (env->channel_ptr[1]) msg_printf(env, env->channel_ptr[1], "%s", text);
}

int open_file(Environment *env, const char *file_name, const char *suffix, IoStream **out) {
  return io_open_stream(env->allocator, env, file_name, nullptr, nullptr, nullptr, nullptr, "rb", suffix, 0, nullptr,
                        IO_NO_ENCODING, IO_COMPRESS_AUTO, out);
}

// Passes a null file name, so the stream reads from memory. A negative size counts as 0.
int open_buffer(Environment *env, const char *buffer, int64_t size, IoStream **out) {
  return io_open_stream(env->allocator, env, nullptr, buffer ? buffer : "", nullptr, nullptr, nullptr, "rb", nullptr,
                        size < 0 ? 0 : size, nullptr, IO_NO_ENCODING, IO_COMPRESS_AUTO, out);
}

// Runs a loader on the stream and closes it: the close's status is the result
// when the load succeeded.
int finish(Environment *env, IoStream **s, int st) {
  // The stream is closed after a failed load too; the load's status then hides the close's.
  const int cst = io_close_stream(env->allocator, s);
  return st ? st : cst;
}

}  // namespace

// Reads lp->data at once, so the problem must already be prepared; both drivers call
// lp_prepare_query first. The reader sets a pointer for each part it finds, and a part left null
// is passed on as null.
int io_load_solution_stream(Environment *env, vrnlp *lp, IoStream *stream, int warn_empty) {
  const ProblemData *d = lp->data;
  int *cstat = nullptr, *rstat = nullptr;
  double *x = nullptr, *slack = nullptr, *dj = nullptr, *pi = nullptr;
  int st = xml_read_solution(env, stream, d->ncols, d->nrows, d->colname, d->rowname, &cstat, &rstat, &x, &slack,
                             &dj, &pi);
  if (!st) {
    // Nothing was found: the problem's present start stays and the result is still 0.
    if (!cstat && !rstat && !x && !slack && !dj && !pi) {
      if (warn_empty) warn(env, kNoStartValues);
    } else {
      st = lp_copy_start(env, lp, cstat, rstat, x, slack, dj, pi);
    }
  }
  // The copy does not take the arrays over, so they are freed here on success and on failure
  // alike.
  mem_free(env->allocator, &cstat);
  mem_free(env->allocator, &rstat);
  mem_free(env->allocator, &x);
  mem_free(env->allocator, &slack);
  mem_free(env->allocator, &dj);
  mem_free(env->allocator, &pi);
  return st;
}

// Prepares the problem itself because the two mipstarts drivers do not. The starts are read as one
// block, the old ones deleted, then each new start is rebuilt in the pad arrays and added alone.
int io_load_mip_starts_stream(Environment *env, vrnlp *lp, IoStream *stream) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  // First guesses only: the reader gets the addresses of the arrays and of both capacities, so it
  // can grow them.
  int start_cap = 50;
  int64_t entry_cap = n > 0 ? n : 1;
  int64_t *begins = mem_alloc_n<int64_t>(env, start_cap);
  int *efforts = mem_alloc_n<int>(env, start_cap);
  int *levels = mem_alloc_n<int>(env, start_cap);
  int *ind = mem_alloc_n<int>(env, entry_cap);
  double *val = mem_alloc_n<double>(env, entry_cap);
  // One slot per column is enough for a start and its padding as long as the start lists no column
  // twice.
  int *pad_ind = mem_alloc_n<int>(env, n);
  double *pad_val = mem_alloc_n<double>(env, n);
  char *listed = mem_alloc_n<char>(env, n);
  char **names = nullptr;
  char *name_buffer = nullptr;
  int nstarts = 0, nnames = 0;
  int64_t nentries = 0;
  if (!begins || !efforts || !levels || !ind || !val || !pad_ind || !pad_val || !listed) st = VRNERR_NO_MEMORY;
  if (!st)
    st = xml_read_mip_starts(env, stream, n, d->colname, &nstarts, &nentries, &begins, &ind, &val, &efforts,
                             &levels, &nnames, &names, &name_buffer, &start_cap, &entry_cap);
  if (!st) {
    // The delete range includes both ends, so with no starts held it would be 0 to -1; hence the
    // test.
    const int held = mip_num_mip_starts(env, lp);
    if (held > 0) st = mip_delete_mip_starts(env, lp, 0, held - 1);
  }
  // listed is all zero whenever a new start begins. Each pass clears just the marks it set, which
  // costs the start's entries and not n.
  if (!st) std::memset(listed, 0, static_cast<size_t>(n > 0 ? n : 1));
  for (int s = 0; s < nstarts && !st; ++s) {
    // The last start ends at nentries. With begins 0, 3 and nentries 5, start 0 has entries 0 to 2
    // and start 1 has entries 3 and 4.
    const int64_t b = begins[s], e = s + 1 < nstarts ? begins[s + 1] : nentries;
    int64_t k = 0;
    for (int64_t q = b; q < e; ++q, ++k) {
      pad_ind[k] = ind[q];
      pad_val[k] = val[q];
      listed[ind[q]] = 1;
    }
    // With four columns of types C, B, I, C and only column 1 listed, level 3 appends columns 0, 2
    // and 3, while level 4 appends column 2 alone.
    if (levels[s] == 3 || levels[s] == 4) {
      for (int j = 0; j < n; ++j) {
        if (listed[j]) continue;
        // Without a type array every column counts as continuous, so level 4 adds nothing.
        if (levels[s] == 4 && (!d->ctype || d->ctype[j] == 'C')) continue;
        pad_ind[k] = j;
        pad_val[k] = 0.0;
        ++k;
      }
      clk_charge(env_counter(env), static_cast<uint64_t>(n));
    }
    for (int64_t q = b; q < e; ++q) listed[ind[q]] = 0;
    // One start per call, so its begin is always 0 in the pad arrays.
    const int64_t zero = 0;
    const char *name = s < nnames ? names[s] : nullptr;
    st = mip_add_mip_starts(env, lp, 1, k, &zero, pad_ind, pad_val, &efforts[s], &name);
  }
  // Tests whether the first start is empty: its end is nentries when it is the only one, otherwise
  // begins[1].
  if (!st && (nstarts == 0 || (nstarts == 1 ? nentries : begins[1]) == 0)) warn(env, kNoStartValues);
  mem_free(env->allocator, &begins);
  mem_free(env->allocator, &efforts);
  mem_free(env->allocator, &levels);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  mem_free(env->allocator, &pad_ind);
  mem_free(env->allocator, &pad_val);
  mem_free(env->allocator, &listed);
  mem_free(env->allocator, &names);
  mem_free(env->allocator, &name_buffer);
  return st;
}

// The problem is prepared before lp_is_mip is asked, as the answer picks both the suffix and the
// loader.
int io_readcopy_sol_file(Environment *env, vrnlp *lp, const char *file_name) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const bool mip = lp_is_mip(lp) != 0;
  IoStream *s = nullptr;
  st = open_file(env, file_name, mip ? ".mst" : ".sol", &s);
  if (st) return st;
  st = mip ? io_load_mip_starts_stream(env, lp, s) : io_load_solution_stream(env, lp, s, 1);
  return finish(env, &s, st);
}

// Unlike the file driver, this passes warn_empty 0, so an empty buffer for a continuous problem
// gives no warning.
int io_readcopy_sol_buffer(Environment *env, vrnlp *lp, const char *buffer, int64_t size) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const bool mip = lp_is_mip(lp) != 0;
  IoStream *s = nullptr;
  st = open_buffer(env, buffer, size, &s);
  if (st) return st;
  st = mip ? io_load_mip_starts_stream(env, lp, s) : io_load_solution_stream(env, lp, s, 0);
  return finish(env, &s, st);
}

// Does not look at the problem's type: the file is read as MIP starts in any case. The open comes
// first, so a file that cannot be opened is reported before the problem is prepared.
int io_readcopy_mipstarts_file(Environment *env, vrnlp *lp, const char *file_name) {
  IoStream *s = nullptr;
  int st = open_file(env, file_name, ".mst", &s);
  if (st) return st;
  return finish(env, &s, io_load_mip_starts_stream(env, lp, s));
}

int io_readcopy_mipstarts_buffer(Environment *env, vrnlp *lp, const char *buffer, int64_t size) {
  IoStream *s = nullptr;
  int st = open_buffer(env, buffer, size, &s);
  if (st) return st;
  return finish(env, &s, io_load_mip_starts_stream(env, lp, s));
}
