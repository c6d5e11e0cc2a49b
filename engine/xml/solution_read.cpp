// solution_read: the solution and MIP-start XML readers (format: solution_files.h).
//
// Both readers hand expat the stream's bytes in blocks of 10,000 and react to
// start and end tags only; no document tree is built.  A name is found through
// one sorted index of the problem's names built per read (bisection), an index
// attribute is taken when the problem has no names or the element has none.
// Warnings (unknown names, indices out of range, repeated entries) are
// counted; the first 20 are printed, then one line tells how many were not.
// The first failure of a read is kept: a later element that reads well does
// not hide it.  expat keeps its defaults: no external entities are loaded and
// its amplification limits stay on.
#include <expat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "files/mpsutil.h"
#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "xml/solution_files.h"

namespace {

// Each read asks for this many one-byte items, and parse_stream allocates its buffer in the same
// size. A tag cut by a block border is no problem, because expat keeps the unfinished part until
// the next block completes it.
constexpr int kReadBlock = 10000;
// The count is raised before the comparison, so warnings 1 to 20 are printed and later ones only
// counted; with 23 warnings the closing line reports 3.
constexpr int64_t kPrintedWarnings = 20;

// A sorted index of names for bisection.
struct NameIndex {
  const char *const *names = nullptr;  // the problem's names, or null
  int *order = nullptr;                // [count] positions sorted by name
  int count = 0;
};

// Names and count are set before the early return, because locate uses count as the bound for
// index attributes also when the problem has no names. The order array stays null then; otherwise
// the owner of the index frees it.
int build_index(Environment *env, NameIndex *ix, const char *const *names, int count) {
  ix->names = names;
  ix->count = count;
  if (!names || count == 0) return 0;
  ix->order = mem_alloc_n<int>(env, count);
  if (!ix->order) return VRNERR_NO_MEMORY;
  for (int k = 0; k < count; ++k) ix->order[k] = k;
  // The sort is stable and starts from ascending positions, so equal names keep their problem
  // order, which lets find_name return the lowest one. A null name sorts as the empty string;
  // find_name must apply the same rule or the bisection would miss entries.
  std::stable_sort(ix->order, ix->order + count, [names](int a, int b) {
    return std::strcmp(names[a] ? names[a] : "", names[b] ? names[b] : "") < 0;
  });
  // The charge is count times the rounded-up binary logarithm, at least 1: 1000 names give lg = 10
  // and a charge of 10,000.
  int lg = 1;
  while ((1 << lg) < count && lg < 31) ++lg;
  clk_charge(env_counter(env), static_cast<uint64_t>(count) * static_cast<uint64_t>(lg));
  return 0;
}

// The position of name, -1 when absent (the lowest position of a repeated one).
int find_name(const NameIndex &ix, const char *name) {
  // Bisects for the first entry not below name. With the sorted names a, c, c, d and the search
  // for c, the range shrinks from [0,4) to [0,2), [0,1) and ends at lo = 1, the first c.
  int lo = 0, hi = ix.count;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    const char *t = ix.names[ix.order[mid]];
    if (std::strcmp(t ? t : "", name) < 0) lo = mid + 1;
    else hi = mid;
  }
  // When every name sorts before the wanted one, lo equals count and there is no entry to compare.
  // An index of count 0, whose order is null, also ends here without being touched.
  if (lo < ix.count) {
    const char *t = ix.names[ix.order[lo]];
    if (std::strcmp(t ? t : "", name) == 0) return ix.order[lo];
  }
  return -1;
}

// What both readers share: environment, status, warnings and the parser.
struct ReaderBase {
  Environment *env;
  XML_Parser parser = nullptr;
  int status = 0;             // first failure of the read
  int64_t warnings = 0;       // warnings counted
  unsigned char classes[256]; // character classes of the number conversions

  // Handlers return nothing to expat, so they record a failure here and the reader functions pick
  // it up after parse_stream. Zero never overwrites a failure, nor does a later failure.
  void keep(int st) {
    if (st && !status) status = st;
  }
  // Needs a live parser, so it may be called only from the handlers while parse_stream is running.
  int64_t line() const { return static_cast<int64_t>(XML_GetCurrentLineNumber(parser)); }
  // The message is formatted into a bounded buffer first and then printed through "%s", so a
  // percent sign in a name from the file is not taken for a conversion.
  void warn(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    if (++warnings > kPrintedWarnings || !env->channel_ptr[1]) return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    msg_printf(env, env->channel_ptr[1], "%s", text);
  }
};

// The attribute value of name among expat's (name, value) pairs, else null.
const char *attribute(const XML_Char **atts, const char *name) {
  // The array ends with a null name; names sit at even and values at odd positions. The returned
  // text belongs to expat and lives only as long as the handler call.
  for (int k = 0; atts[k]; k += 2)
    if (std::strcmp(atts[k], name) == 0) return atts[k + 1];
  return nullptr;
}

// Finds the position an element names: by name when the problem has names and
// the element gives one, else by index.  -1 when the element is to be skipped
// (a warning or failure was counted); -2 when it names nothing.
int locate(ReaderBase *r, const NameIndex &ix, const XML_Char **atts, const char *what, const char *index_what,
           bool *by_name, int64_t *index_out) {
  const char *name = attribute(atts, "name");
  const char *index = attribute(atts, "index");
  *by_name = false;
  // When both attributes are usable the name alone decides: an unknown name skips the element even
  // if its index would be valid. If the problem has no names, the name attribute is ignored.
  if (name && ix.names) {
    const int j = find_name(ix, name);
    if (j < 0) {
      r->warn("Warning, line %lld: '%.255s' is not a %s.\n", static_cast<long long>(r->line()), name, what);
      return -1;
    }
    *by_name = true;
    return j;
  }
  if (!index) return -2;
  // The index is parsed in 64 bits and compared with count before it is narrowed. An index of
  // 4294967296 is thus reported as out of range instead of turning into position 0.
  int64_t v = 0;
  const int st = mps_parse_long(r->env, index, r->classes, r->line(), 0, &v);
  if (st) {
    r->keep(st);
    return -1;
  }
  *index_out = v;
  if (v < 0 || v >= ix.count) {
    r->warn("Warning, line %lld: %s index '%lld' out of range.\n", static_cast<long long>(r->line()), index_what,
            static_cast<long long>(v));
    return -1;
  }
  return static_cast<int>(v);
}

// ---------------------------------------------------------------------------
// Solution reader

struct EntityTable {
  int count = 0;
  NameIndex index;
  double *first = nullptr;   // value of a variable, slack of a constraint
  double *second = nullptr;  // reduced cost of a variable, dual of a constraint
  int *status = nullptr;     // basis status, -1 for an entry without one
  int *seen = nullptr;       // 1 once an entry was stored, else -1
  // Together with without_status this counts the distinct positions stored, since read_entry takes
  // a replaced entry out of its old counter. xml_read_solution decides from the two whether the
  // statuses are complete.
  int64_t statuses_read = 0;
  // The two attribute counters are only tested for being above zero, so a repeated entry may count
  // twice without harm.
  int64_t first_read = 0;
  int64_t second_read = 0;
  int64_t without_status = 0;  // stored entries that carried no status
};

// The three flags hold the place in the document: in_first inside the first VIRNOSolution, the
// other two inside one of its sections. sol_start tests the sections first, then in_first.
struct SolutionReader : ReaderBase {
  EntityTable cols, rows;
  int in_variables = 0, in_constraints = 0, in_first = 0;
  int solutions = 0;
  int level = 1;  // write level of the first solution's header
};

// A missing attribute is a success that leaves the output and the counter alone, so the caller's
// preset value stands and the array is not reported as read.
int parse_value(ReaderBase *r, const char *text, double *out, int64_t *counter) {
  if (!text) return 0;
  const int st = mps_parse_number(r->env, text, r->classes, r->line(), out);
  if (!st) ++*counter;
  return st;
}

// Everything is parsed before anything is stored, so an element with a bad number or marker leaves
// the table as it was. Parsing goes on after such a failure, but the kept status stops the results
// from being handed out.
void read_entry(SolutionReader *r, EntityTable *t, const XML_Char **atts, bool column) {
  bool by_name = false;
  int64_t idx = 0;
  const int pos = locate(r, t->index, atts, column ? "variable" : "constraint", column ? "Variable" : "Constraint",
                         &by_name, &idx);
  if (pos == -1) return;
  double a = 0.0, b = 0.0;
  // Local counters, added to the table only when the entry is stored; values of an element that
  // names nothing are still checked for syntax but do not count.
  int64_t fr = 0, sr = 0;
  int st = parse_value(r, attribute(atts, column ? "value" : "slack"), &a, &fr);
  if (!st) st = parse_value(r, attribute(atts, column ? "reducedCost" : "dual"), &b, &sr);
  if (st) {
    r->keep(st);
    return;
  }
  // Stays -1 when the element has no status attribute; the markers give LL 0, BS 1, UL 2 and SB 3.
  int status = -1;
  const char *marker = attribute(atts, "status");
  if (marker) {
    if (std::strcmp(marker, "BS") == 0) status = 1;
    else if (std::strcmp(marker, "UL") == 0) status = 2;
    else if (std::strcmp(marker, "LL") == 0) status = 0;
    else if (std::strcmp(marker, "SB") == 0) status = 3;
    else {
      if (r->env->channel_ptr[0])
        msg_printf(r->env, r->env->channel_ptr[0], err_format_message(r->env, VRNERR_BAD_INDICATOR),
                   static_cast<long long>(r->line()), marker);
      r->keep(-VRNERR_BAD_INDICATOR);
      return;
    }
  }
  if (pos < 0) return;  // neither name nor index: parsed, nothing stored
  // The later entry wins completely: an attribute it lacks becomes 0.0 even if the earlier one had
  // it. If the first entry said BS and the second has no status, statuses_read drops by one here
  // and without_status rises by one below.
  if (t->seen[pos] == 1) {
    if (by_name)
      r->warn("Warning, line %lld: repeated entry for '%.255s'.\n", static_cast<long long>(r->line()),
              attribute(atts, "name"));
    else
      r->warn("Warning, line %lld: repeated entry for index %lld.\n", static_cast<long long>(r->line()),
              static_cast<long long>(idx));
    if (t->status[pos] < 0) --t->without_status;
    else --t->statuses_read;
  }
  t->seen[pos] = 1;
  t->first_read += fr;
  t->second_read += sr;
  t->first[pos] = a;
  t->second[pos] = b;
  t->status[pos] = status;
  if (status < 0) ++t->without_status;
  else ++t->statuses_read;
}

void XMLCALL sol_start(void *data, const XML_Char *name, const XML_Char **atts) {
  auto *r = static_cast<SolutionReader *>(data);
  if (r->in_variables) {
    if (std::strcmp(name, "variable") == 0) read_entry(r, &r->cols, atts, true);
    return;
  }
  if (r->in_constraints) {
    if (std::strcmp(name, "constraint") == 0) read_entry(r, &r->rows, atts, false);
    return;
  }
  // Of the constraint sections only linearConstraints is entered. The constraint elements under
  // quadraticConstraints and indicatorConstraints match no name tested here and are passed over.
  if (r->in_first) {
    if (std::strcmp(name, "variables") == 0) r->in_variables = 1;
    else if (std::strcmp(name, "linearConstraints") == 0) r->in_constraints = 1;
    else if (std::strcmp(name, "header") == 0) {
      const char *lv = attribute(atts, "writeLevel");
      int v = 1;
      if (lv) {
        const int st = mps_parse_int(r->env, lv, r->classes, r->line(), 0, &v);
        if (st) r->keep(st);
        else r->level = v;
      }
    }
    return;
  }
  if (std::strcmp(name, "VIRNOSolution") == 0) {
    // Later solutions only raise the count. With in_first at 0 their tags are compared with
    // VIRNOSolution alone, and none of their entries reach the tables.
    if (r->solutions == 0) r->in_first = 1;
    ++r->solutions;
  }
}

void XMLCALL sol_end(void *data, const XML_Char *name) {
  auto *r = static_cast<SolutionReader *>(data);
  if (std::strcmp(name, "variables") == 0) r->in_variables = 0;
  else if (std::strcmp(name, "linearConstraints") == 0) r->in_constraints = 0;
  else if (std::strcmp(name, "VIRNOSolution") == 0) r->in_first = 0;
}

int alloc_table(Environment *env, EntityTable *t, int count, const char *const *names) {
  t->count = count;
  // The zero fill matters: a position the file does not mention is handed out as 0. At least one
  // element is requested, so that a problem without columns or rows still has arrays to hand out.
  t->first = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(count, 1)), sizeof(double)));
  t->second = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(count, 1)), sizeof(double)));
  t->status = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(count, 1)), sizeof(int)));
  t->seen = mem_alloc_n<int>(env, count);
  if (!t->first || !t->second || !t->status || !t->seen) return VRNERR_NO_MEMORY;
  for (int k = 0; k < count; ++k) t->seen[k] = -1;
  return build_index(env, &t->index, names, count);
}

// Releases what the table still owns. Arrays that hand_out gave away are null here by then, so the
// caller's copies are not freed.
void free_table(Environment *env, EntityTable *t) {
  mem_free(env->allocator, &t->first);
  mem_free(env->allocator, &t->second);
  mem_free(env->allocator, &t->status);
  mem_free(env->allocator, &t->seen);
  mem_free(env->allocator, &t->index.order);
}

// The reading loop shared by both readers.  handlers: start and end tag.
int parse_stream(ReaderBase *r, IoStream *stream, XML_StartElementHandler start, XML_EndElementHandler end,
                 void *data) {
  Environment *env = r->env;
  char *buf = mem_alloc_n<char>(env, kReadBlock);
  if (!buf) return VRNERR_NO_MEMORY;
  // expat's memory callbacks take no context argument, so the environment's allocator is made the
  // thread's current one for the life of the parser. Each way out below must restore the previous
  // one.
  Allocator *previous = mem_swap_thread_allocator(env->allocator);
  XML_Memory_Handling_Suite suite = {mem_thread_alloc, mem_thread_realloc, mem_thread_free};
  r->parser = XML_ParserCreate_MM(nullptr, &suite, nullptr);
  if (!r->parser) {
    mem_restore_thread_allocator(previous);
    mem_free(env->allocator, &buf);
    return VRNERR_NO_MEMORY;
  }
  XML_SetUserData(r->parser, data);
  XML_SetElementHandler(r->parser, start, end);
  for (;;) {
    const size_t got = io_stream_read_items(buf, 1, kReadBlock, stream);
    int32_t flag = 0;
    // The stream's error flag is looked at before its end, so a failed read is not mistaken for
    // the end of the file and its bytes are not parsed.
    int st = io_stream_check_error(stream, &flag);
    if (!st && flag) st = VRNERR_FILE_IO;
    int32_t at_end = 0;
    if (!st) st = io_stream_at_end(stream, &at_end);
    if (st) {
      r->keep(st);
      break;
    }
    // An empty read also counts as the end, so the loop cannot spin. The final call, possibly with
    // 0 bytes, is what makes expat report a document that stops in the middle.
    const bool final = at_end || got == 0;
    if (XML_Parse(r->parser, buf, static_cast<int>(got), final ? 1 : 0) == XML_STATUS_ERROR) {
      const XML_Error code = XML_GetErrorCode(r->parser);
      // XML_ERROR_ABORTED means that a handler stopped the parser; it has already kept its own
      // status, so no syntax error is printed.
      if (code != XML_ERROR_ABORTED) {
        if (env->channel_ptr[0])
          msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_XMLPARSE),
                     static_cast<long long>(XML_GetCurrentLineNumber(r->parser)), XML_ErrorString(code));
        r->keep(-VRNERR_XMLPARSE);
      }
      break;
    }
    if (final) break;
  }
  if (r->warnings > kPrintedWarnings && env->channel_ptr[1])
    msg_printf(env, env->channel_ptr[1], "%lld warnings not printed.\n",
               static_cast<long long>(r->warnings - kPrintedWarnings));
  // The parser must be freed before the previous thread allocator returns, because expat releases
  // its blocks through the same callbacks that allocated them.
  XML_ParserFree(r->parser);
  r->parser = nullptr;
  mem_restore_thread_allocator(previous);
  mem_free(env->allocator, &buf);
  // Zero says only that the parser could be set up. Read, syntax and handler failures are in
  // r->status, which callers must check next.
  return 0;
}

// Either moves ownership to the caller or frees the array without touching *dst. In both cases the
// later free_table must find nothing left to release twice.
template <class T> void hand_out(Environment *env, T **src, T **dst, bool give) {
  if (give) {
    *dst = *src;
    *src = nullptr;
  } else {
    mem_free(env->allocator, src);
  }
}

// ---------------------------------------------------------------------------
// MIP-start reader

struct MipStartReader : ReaderBase {
  int ncols = 0;
  NameIndex index;
  int64_t *position = nullptr;  // [ncols] entry of the column in the current start, -1 when absent
  int nstarts = 0;
  int64_t nentries = 0;
  // These point at the caller's own variables, so a resize is visible there at once and the arrays
  // stay usable after a failure.
  int64_t **begins;
  int **indices;
  double **values;
  int **efforts;
  int **levels;
  int *start_cap;
  int64_t *entry_cap;
  NameSet *names = nullptr;
  int in_variables = 0, in_solution = 0;
  int header = 0;  // 0 expected, 1 seen, 2 missing
};

// Adds one entry to the current start, or changes its value if the column is already there.
// Elements that locate skips or that name no column are dropped.
void mst_variable(MipStartReader *r, const XML_Char **atts) {
  bool by_name = false;
  int64_t idx = 0;
  const int j = locate(r, r->index, atts, "variable", "Variable", &by_name, &idx);
  if (j < 0) return;
  // An entry without a value attribute is stored with 1e20 rather than left out.
  double v = 1e20;
  const char *text = attribute(atts, "value");
  if (text) {
    const int st = mps_parse_number(r->env, text, r->classes, r->line(), &v);
    if (st) {
      r->keep(st);
      return;
    }
  }
  // A repeated column keeps its place in the start and only its value is replaced, so a column
  // occurs at most once per start.
  if (r->position[j] >= 0) {
    if (by_name)
      r->warn("Warning, line %lld: repeated entry for '%.255s'.\n", static_cast<long long>(r->line()),
              attribute(atts, "name"));
    else
      r->warn("Warning, line %lld: repeated entry for variable index %lld.\n", static_cast<long long>(r->line()),
              static_cast<long long>(idx));
    (*r->values)[r->position[j]] = v;
    return;
  }
  // Grows while one slot is still free: with capacity 100 and 99 entries stored the new capacity
  // is 130. It is recorded only after both arrays have grown, because it must hold for the shorter
  // of them.
  if (r->nentries + 1 >= *r->entry_cap) {
    const auto cap = static_cast<int64_t>(static_cast<double>(*r->entry_cap) * 1.2 + 10.0);
    if (!mem_resize_n(r->env->allocator, r->indices, cap) || !mem_resize_n(r->env->allocator, r->values, cap)) {
      r->keep(VRNERR_NO_MEMORY);
      XML_StopParser(r->parser, XML_FALSE);
      return;
    }
    *r->entry_cap = cap;
  }
  (*r->indices)[r->nentries] = j;
  (*r->values)[r->nentries] = v;
  r->position[j] = r->nentries++;
}

// Runs at most once per solution and fills the slot that mst_start opened at nstarts - 1. Without
// the attributes the effort is 0 and the level 1.
void mst_header(MipStartReader *r, const XML_Char **atts) {
  const char *name = attribute(atts, "solutionName");
  const char *effort = attribute(atts, "MIPStartEffortLevel");
  const char *level = attribute(atts, "writeLevel");
  int st = util_add_names(r->env->allocator, r->names, 1, &name);
  int e = 0, l = 1;
  if (!st && effort) st = mps_parse_int(r->env, effort, r->classes, r->line(), 0, &e);
  if (!st && level) st = mps_parse_int(r->env, level, r->classes, r->line(), 0, &l);
  r->keep(st);
  (*r->efforts)[r->nstarts - 1] = e;
  (*r->levels)[r->nstarts - 1] = l;
  r->header = 1;
}

void XMLCALL mst_start(void *data, const XML_Char *name, const XML_Char **atts) {
  auto *r = static_cast<MipStartReader *>(data);
  if (r->header == 2) return;
  // The header must be the first child. Any other tag ends the whole read, and state 2 makes later
  // start tags return at once, so the message appears only once.
  if (r->in_solution && r->header == 0 && std::strcmp(name, "header") != 0) {
    if (r->env->channel_ptr[0])
      msg_printf(r->env, r->env->channel_ptr[0], err_format_message(r->env, VRNERR_XMLPARSE),
                 static_cast<long long>(r->line()), "header section is missing");
    r->keep(-VRNERR_XMLPARSE);
    r->header = 2;
    XML_StopParser(r->parser, XML_FALSE);
    return;
  }
  if (r->in_variables) {
    if (std::strcmp(name, "variable") == 0) mst_variable(r, atts);
    return;
  }
  if (r->in_solution) {
    if (std::strcmp(name, "header") == 0 && r->header == 0) mst_header(r, atts);
    else if (std::strcmp(name, "variables") == 0) r->in_variables = 1;
    return;
  }
  if (std::strcmp(name, "VIRNOSolution") != 0) return;
  r->in_solution = 1;
  r->header = 0;
  // The position map is cleared for the previous start's entries only.
  const int64_t from = r->nstarts > 0 ? (*r->begins)[r->nstarts - 1] : 0;
  // Clearing by the old entries costs as much as the previous start was long, not ncols. It must
  // happen before begins gets its new value.
  for (int64_t k = from; k < r->nentries; ++k) r->position[(*r->indices)[k]] = -1;
  if (r->nstarts >= *r->start_cap) {
    // Doubling plus one takes a capacity of 1 to 3 and then 7. As with the entries, the capacity
    // is raised only when all three arrays have grown.
    const int cap = 2 * *r->start_cap + 1;
    Allocator *a = r->env->allocator;
    if (!mem_resize_n(a, r->begins, cap) || !mem_resize_n(a, r->efforts, cap) || !mem_resize_n(a, r->levels, cap)) {
      r->keep(VRNERR_NO_MEMORY);
      XML_StopParser(r->parser, XML_FALSE);
      return;
    }
    *r->start_cap = cap;
  }
  (*r->begins)[r->nstarts] = r->nentries;
  (*r->efforts)[r->nstarts] = 0;
  (*r->levels)[r->nstarts] = 1;
  // Raised only after the slot is filled with defaults; mst_header then addresses it as nstarts -
  // 1. No closing offset is stored: the last start ends at nentries.
  ++r->nstarts;
}

void XMLCALL mst_end(void *data, const XML_Char *name) {
  auto *r = static_cast<MipStartReader *>(data);
  if (std::strcmp(name, "variables") == 0) r->in_variables = 0;
  else if (std::strcmp(name, "VIRNOSolution") == 0) r->in_solution = 0;
}

int check_env(Environment *env) { return lp_env_is_valid(env) ? 0 : VRNERR_NO_ENVIRONMENT; }

}  // namespace

int xml_read_solution(Environment *env, IoStream *stream, int ncols, int nrows, const char *const *colnames,
                      const char *const *rownames, int **cstat, int **rstat, double **x, double **slack,
                      double **dj, double **pi) {
  if (check_env(env)) return VRNERR_NO_ENVIRONMENT;
  if (!stream || !cstat || !rstat || !x || !slack || !dj || !pi) return VRNERR_NULL_POINTER;
  if (ncols < 0 || nrows < 0) return VRNERR_BAD_ARGUMENT;
  SolutionReader r;
  r.env = env;
  mps_init_char_classes(r.classes);
  int st = alloc_table(env, &r.cols, ncols, colnames);
  if (!st) st = alloc_table(env, &r.rows, nrows, rownames);
  if (!st) st = parse_stream(&r, stream, sol_start, sol_end, &r);
  if (!st) st = r.status;
  if (r.solutions > 1 && env->channel_ptr[1])
    msg_printf(env, env->channel_ptr[1], "Warning: more than one solution read, only first one processed.\n");
  if (!st) {
    const bool any = ncols > 0 || nrows > 0;
    // Levels 3 and 4 leave entries out, and an omitted row may well have a nonzero slack, or an
    // omitted column a nonzero reduced cost. x and pi still go out, because there an omitted entry
    // means a value that was filtered as zero.
    const bool partial = any && (r.level == 3 || r.level == 4);
    // One stored entry without a status holds back both arrays: five entries with a marker and one
    // without give none. For a problem without rows and columns the arrays go out although nothing
    // was read.
    const bool statuses = !partial && r.cols.without_status == 0 && r.rows.without_status == 0 &&
                          (r.cols.statuses_read + r.rows.statuses_read > 0 || !any);
    hand_out(env, &r.cols.first, x, r.cols.first_read > 0);
    hand_out(env, &r.cols.second, dj, !partial && r.cols.second_read > 0);
    hand_out(env, &r.rows.first, slack, !partial && r.rows.first_read > 0);
    hand_out(env, &r.rows.second, pi, r.rows.second_read > 0);
    hand_out(env, &r.cols.status, cstat, statuses);
    hand_out(env, &r.rows.status, rstat, statuses);
  }
  free_table(env, &r.cols);
  free_table(env, &r.rows);
  return st;
}

int xml_read_mip_starts(Environment *env, IoStream *stream, int ncols, const char *const *colnames,
                        int *nstarts, int64_t *nentries, int64_t **begins, int **indices, double **values,
                        int **efforts, int **levels, int *nnames, char ***names, char **name_buffer,
                        int *start_cap, int64_t *entry_cap) {
  if (check_env(env)) return VRNERR_NO_ENVIRONMENT;
  if (!stream || !nstarts || !nentries || !begins || !indices || !values || !efforts || !levels || !nnames ||
      !names || !name_buffer || !start_cap || !entry_cap || !*begins || !*indices || !*values || !*efforts ||
      !*levels)
    return VRNERR_NULL_POINTER;
  // The capacities must be at least 1 because the first offset is written before any array could
  // grow.
  if (ncols < 0 || *start_cap < 1 || *entry_cap < 1) return VRNERR_BAD_ARGUMENT;
  *nstarts = 0;
  *nentries = 0;
  *nnames = 0;
  *names = nullptr;
  *name_buffer = nullptr;
  MipStartReader r;
  r.env = env;
  r.ncols = ncols;
  r.begins = begins;
  r.indices = indices;
  r.values = values;
  r.efforts = efforts;
  r.levels = levels;
  r.start_cap = start_cap;
  r.entry_cap = entry_cap;
  mps_init_char_classes(r.classes);
  (*begins)[0] = 0;
  int st = build_index(env, &r.index, colnames, ncols);
  if (!st) {
    r.position = mem_alloc_n<int64_t>(env, ncols);
    if (!r.position) st = VRNERR_NO_MEMORY;
    for (int j = 0; !st && j < ncols; ++j) r.position[j] = -1;
  }
  if (!st) {
    r.names = util_create_name_set(env->allocator, 1, 6, 'm', 0, &st);
  }
  if (!st) st = parse_stream(&r, stream, mst_start, mst_end, &r);
  // A setup failure takes precedence, then the first failure kept during parsing. The counts are
  // reported either way and describe what the arrays hold.
  if (!st) st = r.status;
  *nstarts = r.nstarts;
  *nentries = r.nentries;
  if (r.names) {
    int packed = 0, cap = 0, count = 0;
    int64_t bcap = 0, used = 0;
    // The names are released to the caller also after a failed read, and a failure here is
    // returned only if none came before.
    const int rs = util_release_name_set(env->allocator, &r.names, names, name_buffer, &packed, &cap, &count,
                                         &bcap, &used);
    if (!st) st = rs;
    *nnames = count;
  }
  mem_free(env->allocator, &r.position);
  mem_free(env->allocator, &r.index.order);
  return st;
}
