// lpwrite: the LP file writer: the names it writes, and the write itself.
//
// The write works on the problem (or the general-constraint owner's
// reformulated copy of it) and on names of its own: in mode 0 the names the
// problem holds, each kind rebuilt as a whole ("name#i") when one of its names
// could not be read back as written; in modes 1 and 2 generic names, with
// annotated column names in mode 2.  Range columns are named "Rg" and their
// row's name.  Column names must also be distinct, range columns included,
// because a reader merges equal names into one column: repeated column names
// make the column kind rebuilt, and range-column names that meet another
// column name (or exceed 255 bytes) all carry their column number ("Rgr#j").
// Nothing of the problem is changed; the name arrays live for the call.
//
// The file: "\ENCODING=...", "\Problem name: ...", an empty line, then the
// objective, "Subject To" with the rows, quadratic constraints and indicator
// constraints, "User Cuts", "Lazy Constraints", "Bounds", the type sections,
// "SOS", the piecewise-linear section and "End".  "End" follows only a
// complete body; a failed section leaves the file without it.
#include "files/lpwrite.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/lpwrite_impl.h"
#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// ---------------------------------------------------------------------------
// Name rules

// 1: the byte may begin a name; 2: it may stand inside one; 0: it may not
// stand in a written name.  Bytes from 128 on are judged by the encoding.
int byte_class(unsigned char c) {
  if (c < 33 || c == 127) return 0;
  if (c >= 128) return 1;
  switch (c) {
    case '\\': case '+': case '-': case '*': case '/': case '[': case ']': case '^':
    case '<': case '>': case '=': case ':': case '|':
      return 0;
    case 'E': case 'e': case '.':
      return 2;
    default:
      return c >= '0' && c <= '9' ? 2 : 1;
  }
}

// Words that one of the readers takes for a keyword when a name made of them
// stands first on a line or, for the generated-parser reader, anywhere:
// section keywords (the prefixes of "minimize", "maximize" and "bounds" the
// default reader accepts among them) and the words of bounds.
const char *const kKeywords[] = {
    "min",     "mini",     "minim",    "minimi",  "minimiz", "minimize", "minimum", "max",     "maxi",
    "maxim",   "maximi",   "maximiz",  "maximize", "maximum", "st",      "st.",     "s.t",     "s.t.",
    "subject", "such",     "user",     "lazy",    "boun",    "bound",    "bounds",  "int",     "ints",
    "integer", "integers", "bin",      "bins",    "binary",  "binaries", "gen",     "gens",    "general",
    "generals", "semi",    "semis",    "sos",     "pwl",     "end",      "free",    "inf",     "infinity"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_keyword(const char *name, size_t len) {
  if (len < 2 || len > 8) return false;
  const char first = lower(name[0]), last = lower(name[len - 1]);
  for (const char *w : kKeywords) {
    if (w[0] != first || std::strlen(w) != len || w[len - 1] != last) continue;
    size_t k = 1;
    while (k < len && lower(name[k]) == w[k]) ++k;
    if (k == len) return true;
  }
  return false;
}

int decimal_digits(int64_t v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// A set of names by content (open addressing on an FNV hash), to find names
// that repeat.
struct NameTable {
  const char **slot = nullptr;   // [mask + 1] names, null when free
  int64_t mask = 0;              // slots - 1 (the slot count is a power of two)
};

uint64_t name_hash(const char *s) {
  uint64_t h = 1469598103934665603ull;
  for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
  return h;
}

bool table_init(Environment *env, NameTable *t, int64_t count) {
  int64_t size = 16;
  while (size < 2 * count + 2) size *= 2;
  t->slot = mem_alloc_n<const char *>(env, size);
  if (!t->slot) return false;
  std::memset(t->slot, 0, static_cast<size_t>(size) * sizeof(const char *));
  t->mask = size - 1;
  return true;
}

// Adds name; true when an equal name was there already (then nothing is added).
bool table_add(NameTable *t, const char *name, bool insert) {
  for (int64_t p = static_cast<int64_t>(name_hash(name)) & t->mask;; p = (p + 1) & t->mask) {
    if (!t->slot[p]) {
      if (insert) t->slot[p] = name;
      return false;
    }
    if (std::strcmp(t->slot[p], name) == 0) return true;
  }
}

// ---------------------------------------------------------------------------
// The state of one write

constexpr int kMaxOwned = 40;

struct LpWriter {
  Environment *env = nullptr;    // environment of the write
  vrnlp *source = nullptr;       // the problem given (resolved)
  vrnlp *copy = nullptr;         // the problem written
  int mode = 0;                  // writer mode 0, 1 or 2
  int conflict = 0;              // last row written as the commented sum of a conflict's equalities
  TextConverter *converter = nullptr;  // output encoding, for the name tests (mode 0)
  unsigned char *map = nullptr;        // [256] LpNameMap
  void *owned[kMaxOwned] = {};         // arrays and blocks made for the write
  int nowned = 0;                      // entries of owned in use
  LpWriteNames names{};                // the names every section writes
  bool repaired = false;               // a kind was rebuilt
  // Warnings owed for kinds written with default names.
  bool default_cols = false, default_rows = false;
  // Objects of the other stores.
  int nsos = 0, nqc = 0, nind = 0, npwl = 0;   // SOS, quadratic, indicator, piecewise-linear constraints
  LpRowSet ucuts{}, lazys{};                   // user cuts and lazy constraints as their owner hands them out
  bool has_ucut_set = false, has_lazy_set = false;   // the problem holds such a set (perhaps empty)
};

// Keeps a block to be freed at the end; false (and the block freed) when the
// list is full.
bool own(LpWriter *w, void *block) {
  if (!block) return true;
  if (w->nowned == kMaxOwned) {
    mem_free(w->env->allocator, &block);
    return false;
  }
  w->owned[w->nowned++] = block;
  return true;
}

void release(LpWriter *w) {
  for (int k = 0; k < w->nowned; ++k) mem_free(w->env->allocator, &w->owned[k]);
  w->nowned = 0;
  mem_free(w->env->allocator, &w->map);
  io_close_converter(w->converter);
  w->converter = nullptr;
  if (w->copy && w->copy != w->source && gc_copy_services.free_reformulated_copy)
    gc_copy_services.free_reformulated_copy(w->env, w->source, &w->copy);
  w->copy = nullptr;
}

// The default names letter1 .. letter<count>.
int default_names(LpWriter *w, char letter, int count, const char *const **out) {
  *out = nullptr;
  char **ptrs = nullptr;
  char *block = nullptr;
  int counter = 0;
  int st = lp_make_default_names(w->env->allocator, 0, count, &ptrs, count > 0 ? count : 1, &block, nullptr, letter,
                                 nullptr, &counter);
  if (st) return st;
  if (!own(w, ptrs) || !own(w, block)) return VRNERR_NO_MEMORY;
  *out = ptrs;
  return 0;
}

// The names of a kind as the problem holds them, with a default name for every
// missing one (only arises when the names are not repaired).
int fill_missing(LpWriter *w, const char *const *held, int64_t count, char letter, const char *const **out) {
  *out = held;
  int64_t missing = 0;
  for (int64_t i = 0; i < count; ++i) missing += !held[i] || !held[i][0];
  if (missing == 0) return 0;
  const char **list = mem_alloc_n<const char *>(w->env, count);
  char *block = mem_alloc_n<char>(w->env, 24 * missing);
  if (!own(w, list) || !own(w, block) || !list || !block) return VRNERR_NO_MEMORY;
  char *p = block;
  for (int64_t i = 0; i < count; ++i) {
    if (held[i] && held[i][0]) {
      list[i] = held[i];
      continue;
    }
    std::snprintf(p, 24, "%c%lld", letter, static_cast<long long>(i) + 1);
    list[i] = p;
    p += 24;
  }
  *out = list;
  return 0;
}

// Every name of a kind rebuilt (total: the bytes of the names held).
int rebuild(LpWriter *w, const char *const *held, int64_t count, int64_t total, const char *const **out) {
  char **list = nullptr;
  char *block = nullptr;
  int st = lpf_repair_names(w->env, w->converter, w->map, count, count, total, held, &list, &block);
  if (st) return st;
  if (!own(w, list) || !own(w, block)) return VRNERR_NO_MEMORY;
  *out = list;
  w->repaired = true;
  return 0;
}

// Mode 0: the names of a kind, rebuilt when they need repair; with names
// repair off only completed.
int kind_names(LpWriter *w, const char *const *held, int64_t count, char letter, const char *const **out) {
  *out = held;
  if (!w->converter) return fill_missing(w, held, count, letter, out);
  int repair = 0;
  int64_t total = 0;
  int st = lpf_names_need_repair(w->converter, count, held, &repair, &total);
  if (st || !repair) return st;
  return rebuild(w, held, count, total, out);
}

// Whether two of the names are equal.
int names_repeat(LpWriter *w, const char *const *names, int64_t count, bool *repeat) {
  *repeat = false;
  NameTable t;
  if (!table_init(w->env, &t, count)) return VRNERR_NO_MEMORY;
  for (int64_t i = 0; i < count && !*repeat; ++i) *repeat = table_add(&t, names[i], true);
  mem_free(w->env->allocator, &t.slot);
  return 0;
}

// The column names: structural names (given) and "Rg" + row name for every
// range column, into a new array of ncols_ext entries.  When a range name meets
// another column name or is longer than 255 bytes, every range name carries
// '#' and its column number (cut so that the suffix fits).
int column_names(LpWriter *w, const char *const *structural, const char *const **out) {
  const ProblemData *d = w->copy->data;
  const int n = d->ncols, ne = d->ncols_ext;
  const char **cols = mem_alloc_n<const char *>(w->env, ne);
  if (!own(w, cols) || !cols) return VRNERR_NO_MEMORY;
  for (int j = 0; j < n; ++j) cols[j] = structural[j];
  *out = cols;
  if (ne == n) return 0;
  int64_t bytes = 0;
  for (int j = n; j < ne; ++j)
    bytes += 2 + static_cast<int64_t>(std::strlen(w->names.rows[d->matind[d->matbeg[j]]])) + 16;
  char *block = mem_alloc_n<char>(w->env, bytes);
  if (!own(w, block) || !block) return VRNERR_NO_MEMORY;
  char *p = block;
  bool suffix = false;
  for (int j = n; j < ne; ++j) {
    const char *row = w->names.rows[d->matind[d->matbeg[j]]];
    size_t len = std::strlen(row);
    cols[j] = p;
    p[0] = 'R';
    p[1] = 'g';
    std::memcpy(p + 2, row, len + 1);
    p += 2 + len + 16;
    suffix = suffix || len + 2 > static_cast<size_t>(LPF_NAME_LIMIT);
  }
  if (!w->converter) return 0;   // names repair off: written as they are
  if (!suffix) {
    bool repeat = false;
    int st = names_repeat(w, cols, ne, &repeat);
    if (st) return st;
    suffix = repeat;
  }
  if (!suffix) return 0;
  for (int j = n; j < ne; ++j) {
    char *name = const_cast<char *>(cols[j]);
    char tail[16];
    int tn = std::snprintf(tail, sizeof tail, "#%d", j);
    size_t keep = std::strlen(name);
    size_t room = static_cast<size_t>(LPF_NAME_LIMIT - tn);
    if (keep > room) {
      keep = room;
      while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    }
    std::memcpy(name + keep, tail, static_cast<size_t>(tn) + 1);
  }
  return 0;
}

// The structural column names of mode 0: rebuilt when they need repair, repeat,
// or meet the name of a range column.
int held_column_names(LpWriter *w, const char *const **out) {
  const ProblemData *d = w->copy->data;
  const int n = d->ncols, ne = d->ncols_ext;
  const char *const *held = d->colname;
  if (!w->converter) return fill_missing(w, held, n, 'x', out);
  int repair = 0;
  int64_t total = 0;
  int st = lpf_names_need_repair(w->converter, n, held, &repair, &total);
  if (st) return st;
  if (!repair) {
    // Repeated names, and range-column names met by a structural name.
    NameTable t;
    if (!table_init(w->env, &t, n)) return VRNERR_NO_MEMORY;
    bool meet = false;
    for (int j = 0; j < n && !meet; ++j) meet = table_add(&t, held[j], true);
    char buf[LPF_NAME_LIMIT + 8];
    for (int j = n; j < ne && !meet; ++j) {
      std::snprintf(buf, sizeof buf, "Rg%s", w->names.rows[d->matind[d->matbeg[j]]]);
      meet = table_add(&t, buf, false);
    }
    mem_free(w->env->allocator, &t.slot);
    repair = meet;
  }
  *out = held;
  return repair ? rebuild(w, held, n, total, out) : 0;
}

int build_names(LpWriter *w) {
  Environment *env = w->env;
  ProblemData *d = w->copy->data;
  const int ne = d->ncols_ext, m = d->nrows;
  int st = 0;
  if (w->mode == 0 && env->lp_params->lp_write_repair_names != 0) {
    int icu = 0;
    w->converter = io_open_converter(env->lp_params->fileencoding, &icu);
    if (!w->converter) return VRNERR_ENCODING_CONVERSION;
    w->map = static_cast<unsigned char *>(mem_alloc(env->allocator, 256));
    if (!w->map) return VRNERR_NO_MEMORY;
    lpf_fill_name_map(w->map);
  }
  // The objective.
  if (w->mode == 0 && d->objname && d->objname[0]) {
    const char *const one[] = {d->objname};
    const char *const *out = nullptr;
    if ((st = kind_names(w, one, 1, 'o', &out))) return st;
    w->names.objname = out == one ? d->objname : out[0];
  }
  // Rows, then columns (range columns are named after their rows).
  if (w->mode == 0 && d->rowname) {
    st = kind_names(w, d->rowname, m, 'c', &w->names.rows);
  } else {
    w->default_rows = true;
    st = default_names(w, 'c', m, &w->names.rows);
  }
  if (st) return st;
  if (w->mode == 2) {
    char **annotated = nullptr;
    char *block = nullptr;
    if ((st = lpf_make_annotated_names(env, w->copy, &annotated, &block))) return st;
    if (!own(w, annotated) || !own(w, block)) return VRNERR_NO_MEMORY;
    st = column_names(w, annotated, &w->names.cols);
  } else if (w->mode == 0 && d->colname) {
    const char *const *structural = nullptr;
    if ((st = held_column_names(w, &structural))) return st;
    st = column_names(w, structural, &w->names.cols);
  } else {
    w->default_cols = true;
    w->names.default_cols = 1;
    st = default_names(w, 'x', ne, &w->names.cols);
  }
  if (st) return st;
  // Special ordered sets.
  const SosSetStore *sos = d->sos;
  w->nsos = sos ? sos->count : 0;
  if (w->mode == 0 && w->nsos > 0 && sos->names) {
    const char *const *held = util_get_name_array(sos->names);
    if (held && (st = kind_names(w, held, w->nsos, 's', &w->names.sos))) return st;
  }
  // Quadratic constraints: the names their set keeps.
  w->nqc = qc_get_num_qconstrs(env, w->copy);
  if (w->mode == 0 && w->nqc > 0 && w->copy->qconstrs->names) {
    const char *const *held = util_get_name_array(w->copy->qconstrs->names);
    if (held && (st = kind_names(w, held, w->nqc, 'q', &w->names.qcs))) return st;
  }
  // Indicator constraints: the stored names, where there are any.
  w->nind = mip_num_indicators(env, w->copy);
  if (w->mode == 0 && w->nind > 0) {
    char buf[24];
    const char **list = mem_alloc_n<const char *>(env, w->nind);
    if (!own(w, list) || !list) return VRNERR_NO_MEMORY;
    bool any = false;
    for (int i = 0; i < w->nind; ++i) {
      const char *s = mip_indicator_name(w->copy, i, buf);
      list[i] = s == buf ? nullptr : s;
      any = any || list[i];
    }
    if (any && (st = kind_names(w, list, w->nind, 'i', &w->names.inds))) return st;
  }
  // Piecewise-linear constraints: the stored names, where there are any.
  w->npwl = gc_count_by_kind(env, w->copy, d->gconstrs, 9);
  if (w->mode == 0 && w->npwl > 0 && gc_has_pwl_names(w->copy)) {
    const char **list = mem_alloc_n<const char *>(env, w->npwl);
    if (!own(w, list) || !list) return VRNERR_NO_MEMORY;
    for (int i = 0; i < w->npwl; ++i) list[i] = gc_get_name(env, w->copy, 9, i);
    if ((st = kind_names(w, list, w->npwl, 'p', &w->names.pwls))) return st;
  }
  w->has_ucut_set = d->usercuts != nullptr;
  w->has_lazy_set = d->lazycons != nullptr;
  int64_t nz = 0;
  if (w->has_ucut_set)
    st = cut_get_user_cuts(env, w->copy, &w->ucuts.count, &nz, &w->ucuts.rhs, &w->ucuts.sense, &w->ucuts.begins,
                           &w->ucuts.indices, &w->ucuts.values);
  if (!st && w->has_lazy_set)
    st = cut_get_lazy_constraints(env, w->copy, &w->lazys.count, &nz, &w->lazys.rhs, &w->lazys.sense,
                                  &w->lazys.begins, &w->lazys.indices, &w->lazys.values);
  // The names their sets keep (generated ones otherwise).
  if (w->mode == 0) {
    const UserRowSet *u = static_cast<const UserRowSet *>(d->usercuts);
    const UserRowSet *l = static_cast<const UserRowSet *>(d->lazycons);
    if (!st && u && u->names && w->ucuts.count > 0)
      st = kind_names(w, util_get_name_array(u->names), w->ucuts.count, 'u', &w->names.ucuts);
    if (!st && l && l->names && w->lazys.count > 0)
      st = kind_names(w, util_get_name_array(l->names), w->lazys.count, 'l', &w->names.lazys);
  }
  return st;
}

void print_warnings(LpWriter *w) {
  Environment *env = w->env;
  vrnchannel *wc = env->channel_ptr[1];
  if (w->repaired) msg_printf(env, wc, "Warning:  Output names have been modified to conform to LP format.\n");
  if (w->default_cols) msg_printf(env, wc, "Default variable names x1, x2 ... being created.\n");
  if (w->default_rows) msg_printf(env, wc, "Default row names c1, c2 ... being created.\n");
  if (w->nsos > 0 && !w->names.sos) msg_printf(env, wc, "Default sos names s1, s2 ... being created.\n");
  if (w->nqc > 0 && !w->names.qcs)
    msg_printf(env, wc, "Default quadratic constraint names q1, q2 ... being created.\n");
  if (w->nind > 0 && !w->names.inds) msg_printf(env, wc, "Default indicator names i1, i2 ... being created.\n");
  if (w->npwl > 0 && !w->names.pwls)
    msg_printf(env, wc, "Default piecewise linear names p1, p2 ... being created.\n");
  if (w->has_ucut_set && !w->names.ucuts) msg_printf(env, wc, "Default user cut names u1, u2 ... being created.\n");
  if (w->has_lazy_set && !w->names.lazys)
    msg_printf(env, wc, "Default lazy constraint names l1, l2 ... being created.\n");
}

// ---------------------------------------------------------------------------
// The body

// The quadratic objective as its owner hands it out, or none.
int fetch_quadratic(LpWriter *w, LpQuadObjective *q, bool *present) {
  *present = false;
  int st = 0;
  int64_t nz = qp_get_num_qpnz(w->env, w->copy, &st);
  const int n = w->copy->data->ncols;
  if (st || nz <= 0 || n <= 0) return st;
  int64_t *begins = mem_alloc_n<int64_t>(w->env, static_cast<int64_t>(n) + 1);
  int32_t *ind = mem_alloc_n<int32_t>(w->env, nz);
  double *val = mem_alloc_n<double>(w->env, nz);
  if (!own(w, begins) || !own(w, ind) || !own(w, val) || !begins || !ind || !val) return VRNERR_NO_MEMORY;
  int64_t count = 0, surplus = 0;
  if ((st = qp_get_quad(w->env, w->copy, &count, begins, ind, val, nz, &surplus, 0, n - 1))) return st;
  begins[n] = count;
  *q = LpQuadObjective{n, begins, ind, val};
  *present = count > 0;
  return 0;
}

// The indicator constraints as their owner hands them out.
int fetch_indicators(LpWriter *w, LpIndicatorSet *set) {
  Environment *env = w->env;
  const int count = w->nind;
  int32_t *indvar = mem_alloc_n<int32_t>(env, count), *compl_ = mem_alloc_n<int32_t>(env, count);
  int32_t *kind = mem_alloc_n<int32_t>(env, count);
  char *sense = mem_alloc_n<char>(env, count);
  double *rhs = mem_alloc_n<double>(env, count);
  int64_t *begins = mem_alloc_n<int64_t>(env, static_cast<int64_t>(count) + 1);
  for (void *p : {static_cast<void *>(indvar), static_cast<void *>(compl_), static_cast<void *>(kind),
                  static_cast<void *>(sense), static_cast<void *>(rhs), static_cast<void *>(begins)})
    if (!own(w, p) || !p) return VRNERR_NO_MEMORY;
  begins[0] = 0;
  for (int i = 0; i < count; ++i) {
    int nz = 0, surplus = 0;
    int st = gc_get_indicator(env, w->copy, nullptr, nullptr, &nz, nullptr, nullptr, nullptr, nullptr, 0, &surplus,
                              nullptr, i);
    if (st && st != VRNERR_NEGATIVE_SURPLUS) return st;
    if (surplus < 0) nz = -surplus;
    begins[i + 1] = begins[i] + nz;
  }
  int32_t *ind = mem_alloc_n<int32_t>(env, begins[count]);
  double *val = mem_alloc_n<double>(env, begins[count]);
  if (!own(w, ind) || !own(w, val) || !ind || !val) return VRNERR_NO_MEMORY;
  for (int i = 0; i < count; ++i) {
    int nz = 0, surplus = 0;
    int64_t b = begins[i];
    int st = gc_get_indicator(env, w->copy, &indvar[i], &compl_[i], &nz, &rhs[i], &sense[i], ind + b, val + b,
                              static_cast<int>(begins[i + 1] - b), &surplus, &kind[i], i);
    if (st) return st;
  }
  *set = LpIndicatorSet{count, indvar, compl_, kind, sense, rhs, begins, ind, val};
  return 0;
}

bool bounds_needed(vrnlp *lp) {
  const ProblemData *d = lp->data;
  if (lp_has_primal_superbasics(lp) || d->ncols_ext > d->ncols) return true;
  for (int j = 0; j < d->ncols; ++j) {
    if (d->ctype && d->ctype[j] != 'C') return true;
    if (d->lb[j] != 0.0 || d->ub[j] < kInf) return true;
  }
  return false;
}

// Writes the sections in their order; the status of the first that fails,
// printed and negated.
int write_body(LpWriter *w, vrnchannel *ch) {
  Environment *env = w->env;
  vrnlp *lp = w->copy;
  int st = lp_prepare_query(env, lp);
  if (st) return -st;
  const ProblemData *d = lp->data;
  const LpWriteNames *names = &w->names;
  auto report = [&](int s) {
    if (s > 0) err_report(env, &s);
    return s > 0 ? -s : s;
  };
  LpQuadObjective quad{};
  bool has_quad = false;
  if ((st = fetch_quadratic(w, &quad, &has_quad))) return report(st);
  if ((st = lpf_write_objective(env, lp, ch, names, has_quad ? &quad : nullptr))) return st;
  const int m = d->nrows;
  if (m > 0 || w->nqc > 0 || w->nind > 0) msg_printf(env, ch, "Subject To\n");
  if (m > 0) {
    if (!w->conflict) {
      st = lpf_write_rows(env, lp, ch, names, 0, m - 1, 0);
    } else {
      if (m >= 2) st = lpf_write_rows(env, lp, ch, names, 0, m - 2, 0);
      if (!st) {
        msg_printf(env, ch, "\\Sum of equality rows in the conflict:\n");
        st = lpf_write_rows(env, lp, ch, names, m - 1, m - 1, 1);
      }
    }
    if (st) return st;
  }
  if (w->nqc > 0 && (st = lpf_write_qconstrs(env, lp, ch, names, lp->qconstrs, 0, w->nqc - 1))) return st;
  if (w->nind > 0) {
    LpIndicatorSet set{};
    st = fetch_indicators(w, &set);
    if (!st) st = lpf_write_indicator_set(env, lp, ch, names, &set, 0, w->nind - 1);
    if (st) return report(st);
  }
  if (w->ucuts.count > 0) {
    msg_printf(env, ch, "User Cuts\n");
    if ((st = lpf_write_cut_rows(env, lp, ch, names, &w->ucuts, names->ucuts, 'u'))) return report(st);
  }
  if (w->lazys.count > 0) {
    msg_printf(env, ch, "Lazy Constraints\n");
    if ((st = lpf_write_cut_rows(env, lp, ch, names, &w->lazys, names->lazys, 'l'))) return report(st);
  }
  if (d->ncols_ext > 0 && bounds_needed(lp)) {
    msg_printf(env, ch, "Bounds\n");
    if ((st = lpf_write_bounds(env, lp, ch, names, 0, d->ncols_ext - 1))) return st;
  }
  bool typed = false;
  for (int j = 0; d->ctype && j < d->ncols && !typed; ++j) typed = d->ctype[j] != 'C';
  if (typed) {
    if ((st = lpf_write_type_section(env, lp, ch, names, 0, d->ncols - 1, "B", "Binaries"))) return st;
    if ((st = lpf_write_type_section(env, lp, ch, names, 0, d->ncols - 1, "IN", "Generals"))) return st;
    if ((st = lpf_write_type_section(env, lp, ch, names, 0, d->ncols - 1, "SN", "Semi-Continuous"))) return st;
  }
  if (w->nsos > 0 && (st = lpf_write_sos(env, lp, ch, names, 0, w->nsos - 1, "SOS"))) return st;
  if (w->npwl > 0 && (st = gc_write_pwl_lp(env, lp, ch, names->cols, names->pwls))) return report(st);
  return 0;
}

// The problem name for the header line: at most 255 bytes (cut at a UTF-8
// character), control bytes as blanks so that the name stays on its comment
// line.
void header_name(const char *name, char *out) {
  int n = lpf_copy_name(out, name ? name : "");
  for (int k = 0; k < n; ++k)
    if (static_cast<unsigned char>(out[k]) < 32 || out[k] == 127) out[k] = ' ';
}

}  // namespace

// ---------------------------------------------------------------------------
// Name rules and rebuilding

void lpf_fill_name_map(unsigned char *map) {
  for (int c = 0; c < 256; ++c) map[c] = static_cast<unsigned char>(c);
  for (int c = 0; c < 32; ++c) map[c] = '_';
  map[127] = '_';
  map[static_cast<unsigned char>(' ')] = '_';
  map[static_cast<unsigned char>('\\')] = '_';
  map[static_cast<unsigned char>('[')] = '(';
  map[static_cast<unsigned char>(']')] = ')';
  map[static_cast<unsigned char>('|')] = 'b';
  map[static_cast<unsigned char>('*')] = 'a';
  map[static_cast<unsigned char>('/')] = 'd';
  map[static_cast<unsigned char>('^')] = 'c';
  map[static_cast<unsigned char>(':')] = '.';
  map[static_cast<unsigned char>('<')] = 'l';
  map[static_cast<unsigned char>('>')] = 'g';
  map[static_cast<unsigned char>('=')] = 'e';
  map[static_cast<unsigned char>('+')] = 'p';
  map[static_cast<unsigned char>('-')] = 'm';
}

int lpf_names_need_repair(TextConverter *converter, int64_t count, const char *const *names, int *repair,
                          int64_t *total) {
  *repair = 0;
  *total = 0;
  char scratch[32];
  for (int64_t i = 0; i < count; ++i) {
    const char *name = names[i];
    size_t len = name ? std::strlen(name) : 0;
    *total += static_cast<int64_t>(len);
    if (*repair) continue;
    if (len == 0 || len > static_cast<size_t>(LPF_NAME_LIMIT) || is_keyword(name, len)) {
      *repair = 1;
      continue;
    }
    for (size_t k = 0; k < len && !*repair;) {
      unsigned char c = static_cast<unsigned char>(name[k]);
      if (c < 128) {
        if (byte_class(c) == 0) *repair = 1;
        ++k;
        continue;
      }
      int32_t used = 0, unmappable = 0;
      int st = io_encode_utf8_char(converter, name + k, static_cast<int32_t>(len - k), scratch, &used, &unmappable,
                                   nullptr);
      if (st || used <= 0) return VRNERR_ENCODING_CONVERSION;
      if (unmappable) *repair = 1;
      k += static_cast<size_t>(used);
    }
  }
  for (int64_t i = 0; i < count && !*repair; ++i) {
    unsigned char c = static_cast<unsigned char>(names[i][0]);
    if (c < 128 && byte_class(c) != 1) *repair = 1;
  }
  return 0;
}

int lpf_repair_names(Environment *env, TextConverter *converter, const unsigned char *map, int64_t count,
                     int64_t slots, int64_t total, const char *const *names, char ***out_names, char **out_block) {
  *out_names = nullptr;
  *out_block = nullptr;
  char **list = mem_alloc_n<char *>(env, slots > count ? slots : count);
  char *block = mem_alloc_n<char>(env, total + 14 * count + 1);
  if (!list || !block) {
    mem_free(env->allocator, &list);
    mem_free(env->allocator, &block);
    return VRNERR_NO_MEMORY;
  }
  char scratch[32];
  char *p = block;
  for (int64_t i = 0; i < count; ++i) {
    list[i] = p;
    char tail[16];
    int tn = std::snprintf(tail, sizeof tail, "#%lld", static_cast<long long>(i));
    const int64_t room = LPF_NAME_LIMIT - tn;
    const char *name = names[i];
    int64_t n = 0;
    if (name && name[0]) {
      unsigned char first = static_cast<unsigned char>(name[0]);
      if (first < 128 && byte_class(first) != 1) p[n++] = '_';
      size_t len = std::strlen(name);
      for (size_t k = 0; k < len;) {
        unsigned char c = static_cast<unsigned char>(name[k]);
        if (c < 128) {
          if (n + 1 > room) break;
          p[n++] = static_cast<char>(map[c]);
          ++k;
          continue;
        }
        int32_t used = 0, unmappable = 0;
        int st = io_encode_utf8_char(converter, name + k, static_cast<int32_t>(len - k), scratch, &used,
                                     &unmappable, nullptr);
        if (st || used <= 0) {
          mem_free(env->allocator, &list);
          mem_free(env->allocator, &block);
          return VRNERR_ENCODING_CONVERSION;
        }
        int64_t add = unmappable ? 1 : used;
        if (n + add > room) break;
        if (unmappable)
          p[n] = '_';
        else
          std::memcpy(p + n, name + k, static_cast<size_t>(used));
        n += add;
        k += static_cast<size_t>(used);
      }
    }
    std::memcpy(p + n, tail, static_cast<size_t>(tn) + 1);
    p += n + tn + 1;
  }
  for (int64_t i = count; i < slots; ++i) list[i] = nullptr;
  *out_names = list;
  *out_block = block;
  return 0;
}

int lpf_make_annotated_names(Environment *env, vrnlp *lp, char ***out_names, char **out_block) {
  *out_names = nullptr;
  *out_block = nullptr;
  const ProblemData *d = lp->data;
  const int n = d->ncols, ne = d->ncols_ext;
  const int64_t width = decimal_digits(n) + 31;
  char **list = mem_alloc_n<char *>(env, ne);
  char *block = mem_alloc_n<char>(env, width * n);
  if (!list || !block) {
    mem_free(env->allocator, &list);
    mem_free(env->allocator, &block);
    return VRNERR_NO_MEMORY;
  }
  const double *cs = lp_is_scaled(lp) ? d->colscale_applied : nullptr;
  const int dc = env->lp_params->datacheck;
  // The text of a bound: "~Inf", "Inf", or ".6g" with '-' as '~' and no '+',
  // at most 13 characters.
  auto bound_text = [&](double v, char *out) {
    if (v <= -kInf) {
      std::strcpy(out, "~Inf");
      return 0;
    }
    if (v >= kInf) {
      std::strcpy(out, "Inf");
      return 0;
    }
    char raw[48];
    int32_t len = 0;
    int st = io_format_double(raw, ".6g", dc, &len, v);
    if (st) return st;
    raw[len > 0 ? len : 0] = '\0';
    int k = 0;
    for (const char *s = raw; *s && k < 13; ++s) {
      if (*s == '+') continue;
      out[k++] = *s == '-' ? '~' : *s;
    }
    out[k] = '\0';
    return 0;
  };
  int st = 0;
  for (int j = 0; j < n && !st; ++j) {
    double l = d->lb[j], u = d->ub[j];
    if (cs) {
      if (l > -kInf) l /= cs[j];
      if (u < kInf) u /= cs[j];
    }
    char lt[16], ut[16];
    st = bound_text(l, lt);
    if (!st) st = bound_text(u, ut);
    list[j] = block + width * j;
    if (!st)
      std::snprintf(list[j], static_cast<size_t>(width), "%c%lld(%s,%s)", d->ctype ? d->ctype[j] : 'C',
                    static_cast<long long>(j) + 1, lt, ut);
  }
  for (int j = n; j < ne; ++j) list[j] = nullptr;
  if (st) {
    mem_free(env->allocator, &list);
    mem_free(env->allocator, &block);
    return st;
  }
  *out_names = list;
  *out_block = block;
  return 0;
}

// ---------------------------------------------------------------------------
// The write

int lpf_write_stream(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device, int mode,
                     int conflict) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  vrnlp *target = lp;
  if (!lp_resolve_fixed_b(lp, &target) || !target) return VRNERR_NO_PROBLEM;
  LpWriter w;
  w.env = env;
  w.source = target;
  w.mode = mode;
  w.conflict = conflict;
  // Without the general-constraint area no general constraint exists: the
  // problem is written as it stands.
  w.copy = target;
  int st = gc_copy_services.reformulated_copy ? gc_copy_services.reformulated_copy(env, target, &w.copy) : 0;
  if (st) return st;
  if (!file_name || !file_name[0]) {
    release(&w);
    return VRNERR_NO_FILENAME;
  }
  // A quadratic constraint holds '<=', '>=' or '=': one of another sense would
  // be written as another constraint or as text no reader takes, so the write
  // is refused before the file is opened.
  if (lp_has_qconstr_sense_outside(w.copy, "LGE", env_counter(env))) {
    release(&w);
    return VRNERR_QCP_SENSE;
  }
  IoStream *stream = nullptr;
  st = io_open_stream(env->allocator, env, device ? nullptr : file_name, nullptr, nullptr, nullptr, device, "w",
                      nullptr, 0, nullptr, env->lp_params->fileencoding,
                      device ? io_compression_from_name(file_name, nullptr, nullptr) : IO_COMPRESS_AUTO, &stream);
  if (st) {
    release(&w);
    if (st == VRNERR_FAIL_OPEN_WRITE) {
      msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_FAIL_OPEN_WRITE), file_name);
      return -VRNERR_FAIL_OPEN_WRITE;
    }
    return st;
  }
  vrnchannel channel;
  msg_init_channel(env, &channel);
  int dst = msg_add_stream_dest(env, &channel, stream);
  st = dst;
  if (!st) st = lp_prepare_query(env, w.copy);
  if (!st) st = build_names(&w);
  if (!st) {
    print_warnings(&w);
    const char *enc = io_stream_encoding_name(stream);
    if (enc) msg_printf(env, &channel, "\\ENCODING=%s\n", enc);
    char name[LPF_NAME_LIMIT + 1];
    header_name(w.copy->data->name, name);
    msg_printf(env, &channel, "\\Problem name: %s\n\n", name);
    st = write_body(&w, &channel);
    if (!st) msg_printf(env, &channel, "End\n");
  }
  release(&w);
  int del = dst ? 0 : msg_del_stream_dest(env, &channel, stream);
  int cst = io_close_stream(env->allocator, &stream);
  msg_clear_channel(env, &channel);
  return st ? st : del ? del : cst;
}

int lpf_write_file(Environment *env, vrnlp *lp, const char *file_name) {
  return lpf_write_stream(env, lp, file_name, nullptr, 0, 0);
}

int lpf_rewrite_file(Environment *env, vrnlp *lp, const char *file_name) {
  return lpf_write_stream(env, lp, file_name, nullptr, 1, 0);
}

int lpf_write_annotated_file(Environment *env, vrnlp *lp, const char *file_name) {
  int st = env_check(env, lp);
  return st ? st : lpf_write_stream(env, lp, file_name, nullptr, 2, 0);
}

int lpf_write_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device) {
  return device ? lpf_write_stream(env, lp, file_name, device, 0, 0) : VRNERR_NULL_POINTER;
}

int lpf_rewrite_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device) {
  return device ? lpf_write_stream(env, lp, file_name, device, 1, 0) : VRNERR_NULL_POINTER;
}

int lpf_write_annotated_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device) {
  int st = env_check(env, lp);
  if (st) return st;
  return device ? lpf_write_stream(env, lp, file_name, device, 2, 0) : VRNERR_NULL_POINTER;
}

int lpf_write_conflict_file(Environment *env, vrnlp *lp, const char *file_name, int conflict) {
  return lpf_write_stream(env, lp, file_name, nullptr, 0, conflict);
}

int lpf_write_conflict_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device,
                              int conflict) {
  return device ? lpf_write_stream(env, lp, file_name, device, 0, conflict) : VRNERR_NULL_POINTER;
}
