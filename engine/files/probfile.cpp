// probfile: the problem-file dispatch: the format decision, the readers by
// format letter, the loading of a reader's arrays into the problem, and the
// writer chosen by type or extension.
#include "files/probfile.h"

#include <cstdlib>
#include <cstring>

#include "files/lpparse.h"
#include "files/lpread.h"
#include "files/lpwrite.h"
#include "files/mpsread.h"
#include "files/mpswrite.h"
#include "files/pwlbuild.h"
#include "files/rowaccum.h"
#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "sav/sav.h"

// Filled by the network area when the library is loaded (see probfile.h).
NetworkFileServices network_file_services = {};

namespace {

const char *const kSuffixLp = ".lp";
const char *const kSuffixMps = ".mps";
const char *const kSuffixSav = ".sav";
const char *const kSuffixNet = ".net";

// The letter of a file name's extension (before any compression suffix), or 0.
char letter_from_name(const char *name) {
  int64_t len = 0, sufflen = 0;
  io_compression_from_name(name, &len, &sufflen);
  int64_t n = len - sufflen;
  if (n > 2 && util_match_prefix_nocase(".LP", name + n - 3)) return 'l';
  if (n > 3) {
    const char *e = name + n - 4;
    if (util_match_prefix_nocase(".MPS", e) || util_match_prefix_nocase(".QPS", e)) return 'm';
    if (util_match_prefix_nocase(".SAV", e)) return 's';
    if (util_match_prefix_nocase(".NET", e) || util_match_prefix_nocase(".MIN", e)) return 'n';
  }
  return 0;
}

// The older SAV form: a signed length byte n >= 5 and n bytes beginning with
// "VIRNO".
bool older_sav_form(IoStream *raw) {
  signed char n = 0;
  if (io_stream_read_items(&n, 1, 1, raw) != 1 || n < 5) return false;
  char head[128];
  return io_stream_read_items(head, 1, static_cast<size_t>(n), raw) == static_cast<size_t>(n) &&
         std::memcmp(head, "VIRNO", 5) == 0;
}

const char *file_encoding(Environment *env) { return env->lp_params->fileencoding; }

void free_accumulators(Environment *env, ProblemImage *im) {
  lpf_free_row_accumulator(env, &im->usercuts);
  lpf_free_row_accumulator(env, &im->lazycons);
  lpf_free_row_accumulator(env, &im->indicators);
}

// Appends the rows of an accumulator with the given service.
template <class Add>
int add_rows(Environment *env, vrnlp *lp, const RowAccumulator *acc, Add add) {
  if (!acc || acc->nrows <= 0) return 0;
  return add(env, lp, acc->nrows, acc->starts[acc->nrows], acc->rhs, acc->sense, acc->starts, acc->indices,
             acc->values, const_cast<const char *const *>(util_get_name_array(acc->names)));
}

// Reads with the stream of the given format and loads the result.
int run_reader(Environment *env, vrnlp *lp, const char *file_name, IoStream *stream, char letter) {
  ProblemImage image;
  std::memset(&image, 0, sizeof image);
  int st = 0;
  switch (letter) {
    case 'l':
      st = env->lp_params->lp_reader_choice ? lpf_read_file_parsed(env, file_name, stream, &image)
                                       : lpf_read_file(env, nullptr, file_name, stream, 0, &image);
      break;
    case 'm': st = mps_read_file(env, file_name, stream, 1, &image); break;
    case 's':
      if (sav_version_from_environment() >= 1 && sav_probe_stream(env, stream) == 1) {
        st = io_stream_rewind(stream);
        return st ? st : sav_read_stream(env, lp, stream);
      }
      if ((st = io_stream_rewind(stream))) return st;
      st = sav_read_old_format(env, stream, file_name, &image);
      break;
    default: return VRNERR_BAD_FILETYPE;
  }
  if (st) {
    io_free_problem_image(env, &image);
    return st;
  }
  return io_load_problem_image(env, lp, &image, letter == 's');
}

// The common part of reading a named file and a buffer: open_stream(mode,
// suffix, encoding, probe, &stream) opens a stream on the source (quietly for a
// probe).
template <class Open>
int read_problem(Environment *env, vrnlp *lp, const char *name, const char *type, bool always_probe,
                 bool use_suffix, Open open_stream) {
  char letter = '?';
  int enc = 0;
  const char *suffix = nullptr;
  int st = 0;
  if (!type || always_probe) {
    IoStream *raw = nullptr, *text = nullptr;
    // The probes open quietly: a probe that cannot open is simply absent, and the
    // open that follows reports the failure once.
    open_stream(use_suffix ? kSuffixSav : nullptr, IO_NO_ENCODING, true, &raw);
    open_stream(nullptr, file_encoding(env), true, &text);
    st = io_detect_file_format(env, name, type, raw, text, &letter, &enc, &suffix);
    io_close_stream(env->allocator, &text);
    io_close_stream(env->allocator, &raw);
  } else {
    st = io_detect_file_format(env, name, type, nullptr, nullptr, &letter, &enc, &suffix);
  }
  if (st) return st;
  IoStream *stream = nullptr;
  st = open_stream(use_suffix ? suffix : nullptr, enc ? file_encoding(env) : IO_NO_ENCODING, false, &stream);
  if (st) return st;
  char *probname = nullptr;
  st = io_convert_file_name(env, name, &probname);
  // The file's model is built in a problem of its own and replaces the
  // caller's only when the whole read succeeds: a failed read leaves the
  // problem, its solution and its status as they were.
  vrnlp *fresh = nullptr;
  if (!st) fresh = lp_create_problem(env, &st, probname);
  if (!st) {
    if (letter == 'n') {
      st = network_file_services.read_problem ? network_file_services.read_problem(env, fresh, name, stream, probname)
                                              : VRNERR_UNSUPPORTED_OPERATION;
    } else {
      st = io_read_problem_by_letter(env, fresh, name, stream, letter);
    }
  }
  if (!st) {
    st = lp_chg_probname(env, fresh, probname);
    if (!st && env->lp_params->read_perturbation_seed > 0) lp_perturb_loaded_data(env, fresh);
    if (!st && env->lp_params->read_permutation_seed > 0) st = lp_permute_problem(env, fresh);
  }
  mem_free(env->allocator, &probname);
  int cst = io_close_stream(env->allocator, &stream);
  if (!st) st = cst;
  if (!st) st = lp_take_over_model(env, lp, &fresh);
  lp_free_problem(env, &fresh);
  return st;
}

}  // namespace

// ---------------------------------------------------------------------------
// Format decision

int io_detect_file_format(Environment *env, const char *file_name, const char *type, IoStream *raw_probe,
                          IoStream *text_probe, char *letter, int *encoding, const char **suffix) {
  char l = '?';
  int st = 0;
  if (type) {
    if (util_match_prefix_nocase("LP", type))
      l = 'l';
    else if (util_match_prefix_nocase("MPS", type))
      l = 'm';
    else if (util_match_prefix_nocase("SAV", type))
      l = 's';
    else if (util_match_prefix_nocase("MIN", type) || util_match_prefix_nocase("NET", type))
      l = 'n';
  } else {
    char e = file_name ? letter_from_name(file_name) : 0;
    if (e) l = e;
    if (!e && raw_probe) {
      if (sav_probe_stream(env, raw_probe) == 1) {
        l = 's';
      } else if ((st = io_stream_rewind(raw_probe))) {
        return st;
      } else if (older_sav_form(raw_probe)) {
        l = 's';
      }
    }
    if (l == '?' && !e && text_probe && io_stream_rewind(text_probe) == 0) {
      int32_t c = -1;
      if ((st = io_stream_getc(text_probe, &c))) return st;
      if (c < 0) return VRNERR_BAD_FILETYPE;
      if (c == '\n')
        l = 'l';
      else if (c < 32)
        l = 's';
      else if (c == ' ' || c == 'M' || c == 'm' || c == '\\')
        l = 'l';
      else if (c == '*' || c == 'N' || c == 'n')
        l = 'm';
    }
  }
  *letter = l;
  *encoding = l == 'l' || l == 'm' || l == 'n';
  *suffix = l == 'l' ? kSuffixLp : l == 'm' ? kSuffixMps : l == 'n' ? kSuffixNet : l == 's' ? kSuffixSav : nullptr;
  return 0;
}

// ---------------------------------------------------------------------------
// Reading

int io_read_problem_file(Environment *env, vrnlp *lp, const char *file_name, const char *type) {
  if (!file_name) return VRNERR_NULL_POINTER;
  int st = read_problem(env, lp, file_name, type, false, true,
                        [&](const char *suffix, const char *encoding, bool probe, IoStream **out) {
                          return io_open_stream(env->allocator, probe ? nullptr : env, file_name, nullptr, nullptr,
                                                nullptr, nullptr, "rb", suffix, 0, nullptr, encoding,
                                                IO_COMPRESS_AUTO, out);
                        });
  // A file that is no file, damaged compressed data, a format the name and
  // the contents do not tell (a type the caller gave is the caller's): the
  // line that says so is the last one printed for the failure.
  if (type && (st == VRNERR_BAD_FILETYPE || st == -VRNERR_BAD_FILETYPE)) return st;
  return io_report_read_failure(env, file_name, st);
}

int io_read_problem_buffer(Environment *env, vrnlp *lp, const char *name, const char *buffer, int64_t size,
                           const char *type) {
  if (!name) return VRNERR_NULL_POINTER;
  if (size < 0) size = 0;
  static const char kEmpty[1] = {0};
  const char *data = buffer ? buffer : kEmpty;
  return read_problem(env, lp, name, type, true, false,
                      [&](const char *, const char *encoding, bool probe, IoStream **out) {
                        return io_open_stream(env->allocator, probe ? nullptr : env, nullptr, data, nullptr, nullptr, nullptr, "rb",
                                              nullptr, size, nullptr, encoding, IO_COMPRESS_AUTO, out);
                      });
}

int io_read_problem_by_letter(Environment *env, vrnlp *lp, const char *file_name, IoStream *stream, char letter) {
  return run_reader(env, lp, file_name, stream, letter);
}

// ---------------------------------------------------------------------------
// Loading

int io_load_problem_image(Environment *env, vrnlp *lp, ProblemImage *im, int keep_types) {
  int st = 0;
  // A text file decides the problem type by what it holds: SOS, indicator
  // constraints, user cuts and lazy constraints are handled by the MIP search
  // (which alone enforces lazy constraints), so a file with any of them gives a
  // mixed-integer problem even when every column is continuous, and one with
  // none of them and only continuous columns a continuous problem. A reader
  // that hands no column types for all-continuous columns gets them here.
  // User cuts and lazy constraints count as they are kept: a block of them
  // without coefficients is dropped (lazy rows that no point satisfies
  // aside), and a file whose only such rows go stays continuous, as the file
  // the problem writes (without them) reads.
  auto kept = [](const RowAccumulator *acc, int lazy) {
    return acc && acc->nrows > 0 &&
           cut_rows_are_kept(acc->nrows, acc->starts[acc->nrows], acc->rhs, acc->sense, acc->starts, lazy);
  };
  const bool mip_parts = im->nsos || im->indicators || kept(im->usercuts, 0) || kept(im->lazycons, 1);
  if (!keep_types && !mip_parts) {
    bool continuous = true;
    for (int j = 0; im->ctype && j < im->ncols && continuous; ++j) continuous = im->ctype[j] == 'C';
    if (continuous) {
      mem_free(env->allocator, &im->ctype);
      im->nsosnz = 0;
    }
  } else if (!keep_types && !im->ctype) {
    const int32_t n = im->ncols > 0 ? im->ncols : 1;
    im->ctype = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(n)));
    if (!im->ctype) {
      io_free_problem_image(env, im);
      return VRNERR_NO_MEMORY;
    }
    std::memset(im->ctype, 'C', static_cast<size_t>(n));
  }
  st = lp_copy_lp(env, lp, im->ncols, im->nrows, im->objsen, im->obj, im->rhs, im->sense, im->matbeg, im->matcnt,
                  im->matind, im->matval, im->lb, im->ub, im->rngval, im->colname, im->rowname);
  if (!st) st = lp_chg_objoffset(env, lp, im->objconst);
  if (!st) st = lp_copy_objname(env, lp, im->objname);
  if (!st && im->ctype) st = mip_copy_ctypes(env, lp, im->ctype);
  if (!st && im->nsos > 0)
    st = mip_copy_sos(env, lp, im->nsos, im->nsosnz, im->sostype, im->sosbeg, im->sosind, im->soswt,
                      im->sosnames ? util_get_name_array(im->sosnames) : nullptr);
  if (!st) st = add_rows(env, lp, im->usercuts, cut_add_user_cuts);
  if (!st) st = add_rows(env, lp, im->lazycons, cut_add_lazy_constraints);
  if (!st && im->qnz > 0)
    st = im->qbeg ? qp_copy_quad(env, lp, im->qbeg, im->qcnt, im->qind, im->qval) : qp_copy_qpsep(env, lp, im->qval);
  if (!st && im->indicators) {
    const RowAccumulator *acc = im->indicators;
    for (int32_t i = 0; i < acc->nrows && !st; ++i) {
      int64_t b = acc->starts[i];
      int code = acc->indtype[i];
      st = gc_add_indicator(env, lp, acc->indvar[i], code < 0, static_cast<int>(acc->starts[i + 1] - b),
                            acc->sense[i], acc->rhs[i], acc->indices + b, acc->values + b, code < 0 ? -code : code,
                            util_get_name(acc->names, i));
    }
    if (!st) {
      lp_update_problem_type(lp);
      clk_charge(env_counter(env), 6u * static_cast<uint64_t>(acc->nrows));
    }
  }
  for (int32_t k = 0; !st && im->qconstrs && k < im->qconstrs->count; ++k) {
    const Qconstr *c = im->qconstrs->items[k];
    st = qc_add_qconstr(env, lp, c->linnz, c->qnz, c->rhs, c->sense, c->linind, c->linval, c->qrow,
                        c->qcol, c->qval, util_get_name(im->qconstrs->names, k));
  }
  if (!st && im->npwl > 0) st = io_resolve_pwl_names(env, lp, im->npwl, im->pwl);
  if (!st && im->cstat && im->rstat) {
    vrnchannel *w = env->channel_ptr[1];
    if (lp_copy_basis(env, lp, im->cstat, im->rstat)) {
      msg_printf(env, w, "Warning:  File contains basis.  Basis not loaded.\n");
    } else {
      msg_printf(env, w, "Warning:  File contains basis.  Basis is loaded.\n");
      if (env->lp_params->advind == 0) msg_printf(env, w, "Warning:  Advanced indicator is not set.\n");
    }
  }
  io_free_problem_image(env, im);
  return st;
}

int io_resolve_pwl_names(Environment *env, vrnlp *lp, int count, const PwlDefinition *records) {
  int st = 0;
  for (int k = 0; k < count && !st; ++k) {
    const PwlDefinition &f = records[k];
    int x = -1, y = -1;
    if (lp_get_colindex(env, lp, f.x_name, &x) == VRNERR_NAME_NOT_FOUND) {
      msg_printf(env, env->channel_ptr[0], "Error: variable name %s in piecewise liner expression %s is not found.\n",
                 f.x_name, f.name);
      st = VRNERR_NAME_NOT_FOUND;
    } else if (lp_get_colindex(env, lp, f.y_name, &y) == VRNERR_NAME_NOT_FOUND) {
      msg_printf(env, env->channel_ptr[0], "Error: variable name %s in piecewise linear expression %s is not found.\n",
                 f.y_name, f.name);
      st = VRNERR_NAME_NOT_FOUND;
    } else {
      st = gc_add_pwl(env, lp, y, x, f.pre_slope, f.post_slope, f.point_count, f.x_points, f.y_points, f.name);
    }
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(count));
  return st;
}

void io_free_pwl_records(Environment *env, int count, PwlDefinition **records_p) {
  if (!records_p || !*records_p) return;
  for (int k = 0; k < count; ++k) {
    mem_free(env->allocator, &(*records_p)[k].x_points);
    mem_free(env->allocator, &(*records_p)[k].y_points);
  }
  mem_free(env->allocator, records_p);
  clk_charge(env_counter(env), static_cast<uint64_t>(count));
}

void io_free_problem_image(Environment *env, ProblemImage *im) {
  Allocator *a = env->allocator;
  io_free_pwl_records(env, im->npwl, &im->pwl);
  for (double **p : {&im->obj, &im->rhs, &im->rngval, &im->matval, &im->lb, &im->ub, &im->soswt, &im->qval})
    mem_free(a, p);
  for (char **p : {&im->sense, &im->ctype, &im->colstore, &im->rowstore, &im->probname, &im->objname, &im->rhsname,
                   &im->rngname, &im->bndname, &im->sostype})
    mem_free(a, p);
  for (int32_t **p : {&im->matcnt, &im->matind, &im->sosind, &im->qcnt, &im->qind, &im->cstat, &im->rstat})
    mem_free(a, p);
  mem_free(a, &im->matbeg);
  mem_free(a, &im->sosbeg);
  mem_free(a, &im->qbeg);
  mem_free(a, &im->colname);
  mem_free(a, &im->rowname);
  util_free_name_set(a, &im->sosnames);
  qc_free_qconstr_set(env, &im->qconstrs);
  free_accumulators(env, im);
  std::memset(im, 0, sizeof *im);
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// The writer of a type text; 1424 for an unknown one.
int write_by_type(Environment *env, vrnlp *lp, const char *name, vrniodevice *dev, const char *text) {
  if (util_match_prefix_nocase("MPS", text))
    return dev ? mps_write_device(env, lp, name, dev) : mps_write_file(env, lp, name);
  if (util_match_prefix_nocase("RMP", text) || util_match_prefix_nocase("REW", text))
    return dev ? mps_rewrite_device(env, lp, name, dev) : mps_rewrite_file(env, lp, name);
  if (util_match_prefix_nocase("LP", text))
    return dev ? lpf_write_device(env, lp, name, dev) : lpf_write_file(env, lp, name);
  if (util_match_prefix_nocase("RLP", text))
    return dev ? lpf_rewrite_device(env, lp, name, dev) : lpf_rewrite_file(env, lp, name);
  if (util_match_prefix_nocase("ALP", text))
    return dev ? lpf_write_annotated_device(env, lp, name, dev) : lpf_write_annotated_file(env, lp, name);
  if (util_match_prefix_nocase("SAV", text))
    return dev ? sav_write_device(env, lp, name, dev) : sav_write_file(env, lp, name);
  return VRNERR_BAD_FILETYPE;
}

int write_problem(Environment *env, vrnlp *lp, const char *name, vrniodevice *dev, const char *type) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!name) return VRNERR_NO_FILENAME;
  char text[4];
  if (type) {
    if (std::strlen(type) > 3) return VRNERR_BAD_FILETYPE;
    std::snprintf(text, sizeof text, "%s", type);
  } else {
    int64_t len = 0, sufflen = 0;
    io_compression_from_name(name, &len, &sufflen);
    int64_t end = len - sufflen;   // the type text ends here
    int64_t dot = -1;
    for (int64_t k = end - 1; k >= 0; --k)
      if (name[k] == '.') {
        dot = k;
        break;
      }
    if (sufflen > 0 && dot < 0) return VRNERR_BAD_FILETYPE;
    if (dot < 0 || end - dot - 1 > 3) return VRNERR_BAD_FILETYPE;
    std::memcpy(text, name + dot + 1, static_cast<size_t>(end - dot - 1));
    text[end - dot - 1] = '\0';
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(end - dot - 1));
  }
  return write_by_type(env, lp, name, dev, text);
}

}  // namespace

int io_write_problem_file(Environment *env, vrnlp *lp, const char *file_name, const char *type) {
  return write_problem(env, lp, file_name, nullptr, type);
}

int io_write_problem_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device,
                            const char *type) {
  if (!device) return VRNERR_NULL_POINTER;
  return write_problem(env, lp, file_name, device, type);
}
