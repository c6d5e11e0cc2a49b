// solution_write: the solution, pool and MIP-start XML writers (format: solution_files.h).
//
// A solution's header tells where its values come from: the problem's own
// solution (index -1, or the incumbent of a MIP), a pool solution (index >= 0)
// or a vector the caller gives.  Values that come from a vector have no basis
// and no duals, so their sections carry neither statuses nor duals nor
// reduced costs.  Every section fetches its arrays once, then writes one
// element per entry that passes the write level's filter.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "xml/solution_files.h"
#include "xml/writer.h"

namespace {

// The MIP optimizer's incumbent and pool, read through the problem's service
// table (problem/model/services.h); without the optimizer there is neither.
bool has_incumbent(const vrnlp *lp) {
  // The table entry is tested first, since it is null when no MIP optimizer is linked in; the
  // answer is then false.
  return mip_data_services.has_incumbent && mip_data_services.has_incumbent(lp, 0, nullptr);
}

int pool_count(Environment *env, vrnlp *lp, int *status) {
  // Without the service *status is not written, so callers must preset it to 0.
  return mip_data_services.pool_count ? mip_data_services.pool_count(env, lp, status) : 0;
}

// Where the header's values come from.
struct SolutionFacts {
  int known;     // 1 when the writer has solution information
  int type;      // 0 none, 1 basic, 2 nonbasic, 3 primal
  int status;    // solution status code
  int method;    // 1 primal, 2 dual, 4 barrier, 12 MIP, else unknown
  int pfeas;     // primal feasible
  int dfeas;     // dual feasible
  double obj;    // objective value when known
};

const char *type_text(int type) {
  switch (type) {
    case 1: return "basic";
    case 2: return "nonbasic";
    case 3: return "primal";
    default: return "unknown";
  }
}

// Codes outside these four give "unknown", which includes the 0 that solution_facts leaves when it
// has no information.
const char *method_text(int method) {
  switch (method) {
    case 1: return "primal";
    case 2: return "dual";
    case 4: return "barrier";
    case 12: return "mip";
    default: return "unknown";
  }
}

// Yields the four markers that the solution reader accepts. Every status other than basic, upper
// and superbasic is written as LL.
const char *status_marker(int st) {
  switch (st) {
    case VRN_BASIC: return "BS";
    case VRN_AT_UPPER: return "UL";
    case VRN_FREE_SUPER: return "SB";
    default: return "LL";
  }
}

// The objective of x in the user's terms: c'x plus the objective constant
// (the quadratic part of a mixed-integer quadratic objective is not added).
int objective_of(Environment *env, vrnlp *lp, const double *x, double *obj) {
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  double *c = mem_alloc_n<double>(env, n);
  if (!c) return VRNERR_NO_MEMORY;
  // The range 0 to n - 1 would be empty for a problem without columns, so the fetch is skipped and
  // the result is just the constant.
  int st = n > 0 ? lp_get_obj(env, lp, c, 0, n - 1) : 0;
  double v = d->objoffset;
  // With the constant 5, costs 2 and 3 and x = (1, 4) this gives 5 + 2 + 12 = 19. The loop does
  // not run after a failed fetch, when c holds nothing usable.
  for (int j = 0; j < n && !st; ++j) v += c[j] * x[j];
  clk_charge(env_counter(env), static_cast<uint64_t>(n));
  mem_free(env->allocator, &c);
  *obj = v;
  return st;
}

// Clears all facts first, so an early return leaves "unknown" texts and no objective. Returning 0
// with known = 0 is a normal outcome, not a failure.
int solution_facts(Environment *env, vrnlp *lp, const double *x, int index, SolutionFacts *f) {
  std::memset(f, 0, sizeof *f);
  const int mip = lp_is_mip(lp);
  if (x || index >= 0) {
    // For a continuous problem nothing is known about a given vector or pool index, so the header
    // gets no objective value.
    if (!mip) return 0;
    f->type = 3;
    f->status = 127;  // a feasible MIP solution
    f->method = 12;
    // A given vector takes precedence over the index, and its objective is computed here; a pool
    // solution's objective comes from the service table.
    if (x) {
      f->known = 1;
      return objective_of(env, lp, x, &f->obj);
    }
    int st = 0;
    if (pool_count(env, lp, &st) < 1) return st;
    f->known = 1;
    return mip_data_services.pool_objective ? mip_data_services.pool_objective(env, lp, index, &f->obj)
                                            : VRNERR_NO_SOLNPOOL;
  }
  int method = 0, type = 0, pfeas = 0, dfeas = 0;
  lp_get_solninfo(env, lp, &method, &type, &pfeas, &dfeas);
  // Type 0 means there is no solution to describe, so the objective is not asked for.
  if (type == 0) return 0;
  f->known = 1;
  f->type = type;
  f->method = method;
  f->pfeas = pfeas;
  f->dfeas = dfeas;
  return lp_get_solution(env, lp, &f->status, &f->obj, nullptr, nullptr, nullptr, nullptr);
}

// The attribute is left out when XML cannot carry the text.
void put_name_attr(XmlWriter *w, int own_line, const char *attr, const char *text) {
  // The escaped text is left in w->line, which the attribute call then reads, so nothing may write
  // to that buffer between the two calls.
  if (xml_escape_into(w, text)) xml_put_text_attr(w, own_line, attr, w->line);
}

// Writes the header as one empty element with an attribute per line. Which attributes appear
// depends on whether the problem is a MIP and on f.known; the raised depth is taken back before
// the tag is closed.
int write_header(Environment *env, vrnlp *lp, XmlWriter *w, int level, int index, const SolutionFacts &f) {
  const int mip = lp_is_mip(lp);
  xml_open_start_tag(w, "header");
  ++w->depth;
  put_name_attr(w, 1, "problemName", lp->data->name ? lp->data->name : "");
  // Only MIP solutions have a name and an index. Every negative index, including the -2 of a given
  // vector, is written as "incumbent" with index -1.
  if (mip && f.known) {
    char buf[64];
    const char *name = index < 0                               ? "incumbent"
                       : mip_data_services.pool_solution_name ? mip_data_services.pool_solution_name(lp, index, buf)
                                                              : "";
    put_name_attr(w, 1, "solutionName", name);
    xml_put_int_attr(w, 1, "solutionIndex", index < 0 ? -1 : index);
  }
  if (f.known) xml_put_number_attr(w, 1, "objectiveValue", f.obj);
  xml_put_int_attr(w, 1, "solutionTypeValue", f.type);
  xml_put_text_attr(w, 1, "solutionTypeString", type_text(f.type));
  xml_put_int_attr(w, 1, "solutionStatusValue", f.status);
  char text[512];
  // Made empty beforehand, so the attribute has a defined text even if the lookup writes nothing.
  text[0] = 0;
  lp_get_stat_string(env, f.status, text);
  put_name_attr(w, 1, "solutionStatusString", text);
  xml_put_text_attr(w, 1, "solutionMethodString", method_text(f.method));
  xml_put_int_attr(w, 1, "primalFeasible", f.pfeas ? 1 : 0);
  xml_put_int_attr(w, 1, "dualFeasible", f.dfeas ? 1 : 0);
  int st = 0;
  if (!mip && f.known && (f.method == 1 || f.method == 2))
    xml_put_int_attr(w, 1, "simplexIterations", lp_get_itcnt(env, lp, &st));
  if (!mip && f.known) {
    const int64_t bar = lp_get_baritcnt(env, lp, &st);
    // A simplex solution that also has barrier iterations, say 12, gets both counts. A barrier
    // solution gets this attribute even when the count is 0.
    if (bar != 0 || f.method == 4) xml_put_int_attr(w, 1, "barrierIterations", bar);
  }
  // The test is for exactly -1: node and iteration counts belong to the whole run, so pool
  // solutions and vectors with index -2 do not carry them.
  if (mip && index == -1 && f.known) {
    int64_t nodes = 0, its = 0;
    if (mip_data_services.node_count) nodes = mip_data_services.node_count(env, lp, &st);
    if (mip_data_services.iteration_count) its = mip_data_services.iteration_count(env, lp, &st);
    xml_put_int_attr(w, 1, "MIPNodes", nodes);
    xml_put_int_attr(w, 1, "MIPIterations", its);
  }
  xml_put_int_attr(w, 1, "writeLevel", level);
  --w->depth;
  xml_close_empty_tag(w);
  return 0;
}

// One attribute of the quality element. A nonzero param makes put_measures read that parameter and
// ignore code; with param 0 it asks for the quality measure instead. The order in a list is the
// order in the file.
struct Measure {
  const char *name;  // attribute name
  int param;         // double parameter number, or 0
  int code;          // quality measure code when param is 0
};

constexpr Measure kMipQuality[] = {{"epInt", 2010, 0}, {"epRHS", 1016, 0}, {"maxIntInfeas", 0, 9}};
// Used for every solution given as a vector and for MIPs, where no dual measures are asked for.
constexpr Measure kPrimalList[] = {{"maxPrimalInfeas", 0, 1}, {"maxX", 0, 23}, {"maxSlack", 0, 27}};
constexpr Measure kQcPrimal[] = {{"maxQCSlackInfeas", 0, 45}, {"maxQCSlack", 0, 47}};
constexpr Measure kSimplexQuality[] = {
    {"epRHS", 1016, 0},          {"epOpt", 1014, 0},         {"maxPrimalInfeas", 0, 1}, {"maxDualInfeas", 0, 5},
    {"maxPrimalResidual", 0, 11}, {"maxDualResidual", 0, 15}, {"maxX", 0, 23},          {"maxPi", 0, 25},
    {"maxSlack", 0, 27},         {"maxRedCost", 0, 29},      {"kappa", 0, 39}};
constexpr Measure kBarrierQcQuality[] = {
    {"barEpComp", 3002, 0}, {"maxPrimalInfeas", 0, 1}, {"maxPrimalResidual", 0, 11}, {"maxX", 0, 23},
    {"maxSlack", 0, 27},    {"barQCPEpComp", 3020, 0}, {"maxQCPrimalResidual", 0, 43},
    {"maxQCSlackInfeas", 0, 45}, {"maxQCSlack", 0, 47}};
constexpr Measure kBarrierQuality[] = {
    {"barEpComp", 3002, 0}, {"maxPrimalInfeas", 0, 1}, {"maxPrimalResidual", 0, 11}, {"maxX", 0, 23},
    {"maxSlack", 0, 27},    {"maxCompSlack", 0, 19},   {"objGap", 0, 40},            {"maxDualInfeas", 0, 5},
    {"maxDualResidual", 0, 15}, {"maxPi", 0, 25},      {"maxRedCost", 0, 29}};

template <size_t N>
int put_measures(Environment *env, vrnlp *lp, XmlWriter *w, const double *x, const Measure (&list)[N]) {
  for (const Measure &m : list) {
    double v = 0.0;
    int st = m.param ? prm_get_double(env, m.param, &v) : lp_get_quality(env, lp, &v, m.code, x);
    // A measure that needs a factorization is left out when there is none, and the rest of the
    // list is still written. Any other failure ends the section.
    if (st == VRNERR_NO_LU_FACTOR) continue;
    if (st) return st;
    xml_put_number_attr(w, 1, m.name, v);
  }
  return 0;
}

// Picks the lists by the kind of solution. A MIP gets its own list, the primal one and, with
// quadratic constraints, a third; a vector for a continuous problem gets the same without the
// first. Otherwise the method decides, and an unknown method leaves the element without
// attributes.
int write_quality(Environment *env, vrnlp *lp, XmlWriter *w, const double *x, const SolutionFacts &f) {
  xml_open_start_tag(w, "quality");
  ++w->depth;
  int st = 0;
  const bool qc = lp_is_qcp(lp) || lp_is_miqcp(lp);
  if (lp_is_mip(lp) || x) {
    if (lp_is_mip(lp)) st = put_measures(env, lp, w, x, kMipQuality);
    if (!st) st = put_measures(env, lp, w, x, kPrimalList);
    if (!st && qc) st = put_measures(env, lp, w, x, kQcPrimal);
  } else if (f.method == 1 || f.method == 2) {
    st = put_measures(env, lp, w, x, kSimplexQuality);
  } else if (f.method == 4) {
    st = qc ? put_measures(env, lp, w, x, kBarrierQcQuality) : put_measures(env, lp, w, x, kBarrierQuality);
  }
  --w->depth;
  // After a failure the tag stays open, because the caller gives up the document and passes the
  // status to xml_writer_close.
  if (!st) xml_close_empty_tag(w);
  return st;
}

// Work blocks of one solution: the section arrays, fetched once each.
struct Blocks {
  Environment *env;
  double *values = nullptr;  // slacks or column values
  double *duals = nullptr;   // duals or reduced costs
  int *cstat = nullptr;      // column statuses
  int *rstat = nullptr;      // row statuses
  char *types = nullptr;     // copy of the column types with SOS members marked
  // The destructor frees whatever was fetched on every way out of the writing function. Copying is
  // deleted because two copies would free the same arrays.
  explicit Blocks(Environment *e) : env(e) {}
  ~Blocks() {
    mem_free(env->allocator, &values);
    mem_free(env->allocator, &duals);
    mem_free(env->allocator, &cstat);
    mem_free(env->allocator, &rstat);
    mem_free(env->allocator, &types);
  }
  Blocks(const Blocks &) = delete;
  Blocks &operator=(const Blocks &) = delete;
};

int fetch_basis(Environment *env, vrnlp *lp, Blocks *b) {
  // The basis call fills both arrays together, so the rows section fetches them and the variables
  // section reuses them. A failed fetch ends the solution, so half-filled arrays are not seen by a
  // second call.
  if (b->cstat) return 0;
  const ProblemData *d = lp->data;
  b->cstat = mem_alloc_n<int>(env, d->ncols);
  b->rstat = mem_alloc_n<int>(env, d->nrows);
  if (!b->cstat || !b->rstat) return VRNERR_NO_MEMORY;
  return lp_get_basis(env, lp, b->cstat, b->rstat);
}

// One empty element of a row or column block: its name when named, its
// index, its basis status when one is written, its value and, when
// a dual key is given, its dual value.
void put_entry(XmlWriter *w, const char *tag, bool named, const char *name, int index, const char *status,
               const char *value_key, double value, const char *dual_key, double dual_value) {
  // Null for status or dual_key drops that attribute; this is how vector solutions come out
  // without basis and duals. The index is written even beside a name, so that a reader without
  // names can still place the entry.
  xml_open_start_tag(w, tag);
  if (named) put_name_attr(w, 0, "name", name);
  xml_put_int_attr(w, 0, "index", index);
  if (status) xml_put_text_attr(w, 0, "status", status);
  xml_put_number_attr(w, 0, value_key, value);
  if (dual_key) xml_put_number_attr(w, 0, dual_key, dual_value);
  xml_close_empty_tag(w);
}

int write_linear_constraints(Environment *env, vrnlp *lp, XmlWriter *w, int level, const double *x, int type,
                             Blocks *b) {
  const ProblemData *d = lp->data;
  const int m = d->nrows;
  // Rows have no column type, so levels 2 and 4 write no row section at all.
  if (m == 0 || level == 2 || level == 4) return 0;
  const bool dual = type == 1 || type == 2;
  // Level 3 filters by dual value, so without duals there is nothing to select by. This return
  // also guarantees that pi is filled when the loop below reads it at level 3.
  if (level == 3 && !dual) return 0;
  int st = 0;
  double *slack = nullptr;
  if (x) {
    // This call provides the array through &slack, while the other branch allocates it here; both
    // are freed at the end of the function.
    st = mip_row_slacks_from_x(env, lp, x, &slack);
  } else {
    slack = mem_alloc_n<double>(env, m);
    st = slack ? lp_get_slack(env, lp, slack, 0, m - 1) : VRNERR_NO_MEMORY;
  }
  double *pi = nullptr;
  if (!st && dual) {
    pi = mem_alloc_n<double>(env, m);
    st = pi ? lp_get_pi(env, lp, pi, 0, m - 1) : VRNERR_NO_MEMORY;
  }
  // Only a basic solution (type 1) has row statuses; a nonbasic one has duals but no markers.
  if (!st && type == 1) st = fetch_basis(env, lp, b);
  if (!st) {
    const bool names = lp_has_row_names(lp) != 0;
    xml_put_start_element(w, "linearConstraints");
    ++w->depth;
    for (int i = 0; i < m; ++i) {
      // Written as a negated comparison, so a dual that is not a number is skipped too. A
      // magnitude equal to the threshold passes.
      if (level == 3 && !(std::fabs(pi[i]) >= XML_ZERO_FILTER)) continue;
      put_entry(w, "constraint", names, names ? d->rowname[i] : nullptr, i,
                type == 1 ? status_marker(b->rstat[i]) : nullptr, "slack", slack[i], dual ? "dual" : nullptr,
                dual ? pi[i] : 0.0);
    }
    --w->depth;
    xml_put_end_tag(w, "linearConstraints");
    clk_charge(env_counter(env), 4u * static_cast<uint64_t>(m));
  }
  mem_free(env->allocator, &slack);
  mem_free(env->allocator, &pi);
  return st;
}

// A section of n constraints that carry their slacks (in slack, or null when
// it could not be allocated): one element each with its name (name_of, when
// named), its index and its slack.  Frees slack; the status of the fetch.
int put_slack_section(Environment *env, vrnlp *lp, XmlWriter *w, const char *tag, int n, double *slack, int st,
                      bool named, const char *(*name_of)(vrnlp *, int, char *)) {
  // A failed fetch writes nothing, not even the start tag, but the slack array is still freed
  // below. The caller must not use it after this call.
  if (!st) {
    // Scratch space for name_of, reused for every constraint, so each name must be written out
    // before the next one is asked for.
    char buffer[32];
    xml_put_start_element(w, tag);
    ++w->depth;
    for (int i = 0; i < n; ++i)
      put_entry(w, "constraint", named, named ? name_of(lp, i, buffer) : nullptr, i, nullptr, "slack", slack[i],
                nullptr, 0.0);
    --w->depth;
    xml_put_end_tag(w, tag);
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n));
  }
  mem_free(env->allocator, &slack);
  return st;
}

// The quadratic constraints' slacks: at levels 1 and 3 (at level 3 only for a
// basic or nonbasic solution), for the given vector or for the problem's
// current solution.
int write_quadratic_constraints(Environment *env, vrnlp *lp, XmlWriter *w, int level, const double *x, int type) {
  const int n = qc_get_num_qconstrs(env, lp);
  if (n <= 0 || level == 2 || level == 4) return 0;
  // The level 3 rule depends on the type of the solution and not on single slacks: either all
  // quadratic constraints are written or none.
  if (level == 3 && type != 1 && type != 2) return 0;
  double *slack = mem_alloc_n<double>(env, n);
  int st = slack ? 0 : VRNERR_NO_MEMORY;
  // A given vector has its slacks computed from its values; otherwise the stored slacks of the
  // current solution are fetched.
  if (!st) st = x ? qc_compute_qconstr_slack_from_x(env, lp, x, slack) : qc_get_qconstr_slack(env, lp, slack, 0, n - 1);
  return put_slack_section(env, lp, w, "quadraticConstraints", n, slack, st, qc_has_qconstr_names(lp) != 0,
                           qc_get_qconstr_name);
}

// The indicator constraints' slacks, at level 1 only: for the given vector or
// for the problem's current solution.
int write_indicator_constraints(Environment *env, vrnlp *lp, XmlWriter *w, int level, const double *x) {
  const int n = mip_num_indicators(env, lp);
  // There is no partial form of this section, so every write level other than 1 leaves it out.
  if (n <= 0 || level != 1) return 0;
  double *slack = mem_alloc_n<double>(env, n);
  int st = slack ? 0 : VRNERR_NO_MEMORY;
  if (!st) st = x ? mip_indicator_slacks_from_x(env, lp, x, slack) : mip_get_indicator_slacks(env, lp, slack, 0, n - 1);
  return put_slack_section(env, lp, w, "indicatorConstraints", n, slack, st, mip_has_indicator_names(lp) != 0,
                           mip_indicator_name);
}

// The column types the levels 2 and 4 test: a copy in which the continuous
// members of SOS sets are marked 'c'.
int discrete_types(Environment *env, vrnlp *lp, Blocks *b) {
  const ProblemData *d = lp->data;
  // A second call keeps the first copy. For a problem without column types the copy stays null,
  // and callers must then not let passes run at levels 2 and 4.
  if (b->types || !d->ctype) return 0;
  b->types = mem_alloc_n<char>(env, d->ncols);
  if (!b->types) return VRNERR_NO_MEMORY;
  // The marks go into a copy, because the problem's own types must not change through a write.
  std::memcpy(b->types, d->ctype, static_cast<size_t>(d->ncols));
  if (d->sos) {
    mip_flag_sos_members(b->types, d->sos, env_counter(env));
    clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols) / 4u);
  }
  return 0;
}

// Decides whether column j is written. At level 4 both tests apply: a column of type 'C' fails
// whatever its value, and an integer column at 1e-17 fails as zero. At levels 1 and 3 types is not
// read and may be null.
bool passes(int level, const char *types, int j, double value) {
  // Only the capital 'C' is rejected. Continuous members of SOS sets carry 'c' in the copy and
  // therefore count as discrete.
  if ((level == 2 || level == 4) && types[j] == 'C') return false;
  if ((level == 3 || level == 4) && !(std::fabs(value) > XML_ZERO_FILTER)) return false;
  return true;
}

int write_variables(Environment *env, vrnlp *lp, XmlWriter *w, int level, const double *x, int type, Blocks *b) {
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  if (n == 0) return 0;
  // Without column types nothing is discrete, so the section is left out; this also keeps passes
  // from reading a null type array.
  if ((level == 2 || level == 4) && !d->ctype) return 0;
  int st = discrete_types(env, lp, b);
  double *own = nullptr;
  // Points at the given vector, or at the array fetched below. Only the latter is owned here,
  // which is why own is freed and val is not.
  const double *val = x;
  if (!st && !x) {
    own = mem_alloc_n<double>(env, n);
    st = own ? lp_get_x(env, lp, own, 0, n - 1) : VRNERR_NO_MEMORY;
    val = own;
  }
  double *dj = nullptr;
  const bool dual = type == 1 || type == 2;
  // Reduced costs are needed for basic and nonbasic solutions. For a vector the type is 0, so none
  // are fetched and the attribute is dropped.
  if (!st && dual) {
    dj = mem_alloc_n<double>(env, n);
    st = dj ? lp_get_dj(env, lp, dj, 0, n - 1) : VRNERR_NO_MEMORY;
  }
  if (!st && type == 1) st = fetch_basis(env, lp, b);
  if (!st) {
    const bool names = lp_has_col_names(lp) != 0;
    xml_put_start_element(w, "variables");
    ++w->depth;
    for (int j = 0; j < n; ++j) {
      // Filters by the primal value alone: at level 3 a column at 0 is left out even if its
      // reduced cost is nonzero.
      if (!passes(level, b->types, j, val[j])) continue;
      put_entry(w, "variable", names, names ? d->colname[j] : nullptr, j,
                type == 1 ? status_marker(b->cstat[j]) : nullptr, "value", val[j], dual ? "reducedCost" : nullptr,
                dual ? dj[j] : 0.0);
    }
    --w->depth;
    xml_put_end_tag(w, "variables");
    clk_charge(env_counter(env), 4u * static_cast<uint64_t>(n));
  }
  mem_free(env->allocator, &own);
  mem_free(env->allocator, &dj);
  return st;
}

int solution_level(Environment *env) {
  const int level = env->lp_params->writelevel;
  return level == 0 ? 1 : level;
}

// One VIRNOSolution (steps 6 to 11 of a solution write).
int write_one_solution(Environment *env, vrnlp *lp, XmlWriter *w, const double *given, int index) {
  xml_open_start_tag(w, "VIRNOSolution");
  xml_put_text_attr(w, 0, "version", "1.2");
  xml_close_start_tag(w);
  ++w->depth;
  const int level = solution_level(env);
  SolutionFacts f;
  int st = solution_facts(env, lp, given, index, &f);
  if (!st) st = write_header(env, lp, w, level, index, f);
  double *pool_x = nullptr;
  const double *x = given;
  // A pool solution is turned into a vector here, so that the sections below treat it just like
  // one the caller gave.
  if (!st && !given && index >= 0) {
    const int n = lp_get_numcols(env, lp);
    pool_x = mem_alloc_n<double>(env, n);
    if (!pool_x) st = VRNERR_NO_MEMORY;
    else if (n > 0)
      st = mip_data_services.pool_values ? mip_data_services.pool_values(env, lp, index, pool_x, 0, n - 1)
                                         : VRNERR_NO_SOLNPOOL;
    x = pool_x;
  }
  // Type 0 switches off duals, reduced costs and statuses in every section. The header has already
  // been written with the type found in f, so the two may differ: a pool solution says "primal"
  // there.
  const int type = x ? 0 : f.type;
  // Shared by the row and column sections of this solution only; the next solution of a pool file
  // starts with fresh blocks.
  Blocks b(env);
  if (!st) st = write_quality(env, lp, w, x, f);
  if (!st) st = write_linear_constraints(env, lp, w, level, x, type, &b);
  if (!st) st = write_quadratic_constraints(env, lp, w, level, x, type);
  if (!st) st = write_indicator_constraints(env, lp, w, level, x);
  if (!st) st = write_variables(env, lp, w, level, x, type, &b);
  mem_free(env->allocator, &pool_x);
  // After a failure the end tag is not written and the depth is not lowered. Callers write nothing
  // more and go straight to closing the writer.
  if (st) return st;
  --w->depth;
  xml_put_end_tag(w, "VIRNOSolution");
  return 0;
}

int write_solution(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device, const double *x,
                   int index) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // A given vector needs no solution. All these checks come before the writer is opened, so a
  // refused call produces no output.
  if (!x && !lp_has_solution(lp) && !has_incumbent(lp)) return VRNERR_NO_SOLN;
  // The index -1 passes even with an empty pool, since -1 is below a count of 0, while index 0 is
  // then refused. The value -2 marks a vector that has nothing to do with the pool.
  if (index != -2) {
    int pst = 0;
    if (index >= pool_count(env, lp, &pst)) return VRNERR_INDEX_RANGE;
  }
  XmlWriter *w = nullptr;
  st = xml_writer_open(env, file_name, device, &w);
  if (st) return st;
  st = write_one_solution(env, lp, w, x, index);
  // The writer is closed on success and on failure alike. It is told the status so far, and its
  // result is what the caller gets.
  return xml_writer_close(&w, st);
}

int write_all(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!lp_has_solution(lp) && !has_incumbent(lp)) return VRNERR_NO_SOLN;
  int pst = 0;
  const int n = pool_count(env, lp, &pst);
  XmlWriter *w = nullptr;
  st = xml_writer_open(env, file_name, device, &w);
  if (st) return st;
  xml_open_start_tag(w, "VIRNOSolutions");
  xml_put_text_attr(w, 0, "version", "1.2");
  xml_close_start_tag(w);
  ++w->depth;
  // Starting at -1 puts the current solution first. With two pool solutions the indices are -1, 0
  // and 1; with an empty pool only the current solution is written.
  for (int i = -1; i < n && !st; ++i) st = write_one_solution(env, lp, w, nullptr, i);
  if (!st) {
    --w->depth;
    xml_put_end_tag(w, "VIRNOSolutions");
  }
  return xml_writer_close(&w, st);
}

// One MIP start: header and variables.
int write_mip_start(Environment *env, vrnlp *lp, int s, XmlWriter *w) {
  // Differs from solution_level: the automatic level 0 becomes 2 here, so starts are written with
  // their discrete columns only.
  const int level = env->lp_params->writelevel == 0 ? 2 : env->lp_params->writelevel;
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  Blocks b(env);
  int *ind = mem_alloc_n<int>(env, n);
  double *val = mem_alloc_n<double>(env, n);
  int64_t beg = 0, nz = 0, surplus = 0;
  int effort = 0;
  int st = ind && val ? 0 : VRNERR_NO_MEMORY;
  // The range s to s fetches a single start into arrays of n entries. All fetching is done before
  // the first tag, so a failure adds nothing of this start to the file.
  if (!st) st = mip_get_mip_starts(env, lp, &nz, &beg, ind, val, &effort, n, &surplus, s, s);
  if (!st && (level == 2 || level == 4)) st = discrete_types(env, lp, &b);
  if (!st) {
    xml_open_start_tag(w, "VIRNOSolution");
    xml_put_text_attr(w, 0, "version", "1.2");
    xml_close_start_tag(w);
    ++w->depth;
    xml_open_start_tag(w, "header");
    ++w->depth;
    put_name_attr(w, 1, "problemName", d->name ? d->name : "");
    char buf[64];
    put_name_attr(w, 1, "solutionName", mip_start_name(lp, s, buf));
    xml_put_int_attr(w, 1, "solutionIndex", s);
    // A negative effort is written as 0, the value the reader also assumes when the attribute is
    // missing.
    xml_put_int_attr(w, 1, "MIPStartEffortLevel", effort < 0 ? 0 : effort);
    xml_put_int_attr(w, 1, "writeLevel", level);
    --w->depth;
    xml_close_empty_tag(w);
    xml_put_start_element(w, "variables");
    ++w->depth;
    // At levels 2 and 4 a problem without column types has nothing to select, so the loop is
    // skipped. The variables element is still written, but empty.
    const bool typed = !(level == 2 || level == 4) || d->ctype;
    const bool names = lp_has_col_names(lp) != 0;
    for (int64_t k = 0; typed && k < nz; ++k) {
      const int j = ind[k];
      // The range test comes first because j then indexes both the type copy and the column names.
      if (j < 0 || j >= n || !passes(level, b.types, j, val[k])) continue;
      xml_open_start_tag(w, "variable");
      if (names) put_name_attr(w, 0, "name", d->colname[j]);
      xml_put_int_attr(w, 0, "index", j);
      xml_put_number_attr(w, 0, "value", val[k]);
      xml_close_empty_tag(w);
    }
    --w->depth;
    xml_put_end_tag(w, "variables");
    --w->depth;
    xml_put_end_tag(w, "VIRNOSolution");
    clk_charge(env_counter(env), 4u * static_cast<uint64_t>(nz));
  }
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  return st;
}

int write_mip_starts(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device, int begin, int end) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!lp->mip || !lp->mip->starts) return VRNERR_NO_MIPSTART;
  const int count = mip_num_mip_starts(env, lp);
  // An empty range (end below begin) skips the check, the loop does not run, and the file holds
  // just the root element.
  if (end >= begin && !util_check_begin_end(env, "VRNwritemipstarts", begin, end, 0, count))
    return VRNERR_INDEX_RANGE;
  XmlWriter *w = nullptr;
  st = xml_writer_open(env, file_name, device, &w);
  if (st) return st;
  xml_open_start_tag(w, "VIRNOSolutions");
  xml_put_text_attr(w, 0, "version", "1.2");
  xml_close_start_tag(w);
  ++w->depth;
  for (int s = begin; s <= end && !st; ++s) st = write_mip_start(env, lp, s, w);
  if (!st) {
    --w->depth;
    xml_put_end_tag(w, "VIRNOSolutions");
  }
  return xml_writer_close(&w, st);
}

}  // namespace

int xml_write_solution(Environment *env, vrnlp *lp, const char *file_name, const double *x, int index) {
  return write_solution(env, lp, file_name, nullptr, x, index);
}

int xml_write_solution_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device,
                              const double *x, int index) {
  // Null is how write_solution recognizes output to a named file, so the device forms refuse it
  // instead of silently writing to file_name.
  if (!device) return VRNERR_NULL_POINTER;
  return write_solution(env, lp, file_name, device, x, index);
}

int xml_write_given_solution(Environment *env, vrnlp *lp, const char *file_name, const double *x) {
  // The index -2 skips the pool range test and, in the header, the node and iteration counts.
  return write_solution(env, lp, file_name, nullptr, x, -2);
}

int xml_write_all_solutions(Environment *env, vrnlp *lp, const char *file_name) {
  return write_all(env, lp, file_name, nullptr);
}

int xml_write_all_solutions_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device) {
  if (!device) return VRNERR_NULL_POINTER;
  return write_all(env, lp, file_name, device);
}

int xml_write_mip_starts(Environment *env, vrnlp *lp, const char *file_name, int begin, int end) {
  return write_mip_starts(env, lp, file_name, nullptr, begin, end);
}

int xml_write_mip_starts_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device, int begin,
                                int end) {
  // Refused before the range and the store of starts are looked at, so a null device hides any
  // other error in the arguments.
  if (!device) return VRNERR_NULL_POINTER;
  return write_mip_starts(env, lp, file_name, device, begin, end);
}
