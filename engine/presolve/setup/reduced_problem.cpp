// reduced_problem: the presolved (reduced) problem built from the record's
// working model — names, matrix, quadratic part, SOS sets and indicators, or
// the dual — and the finish of a run: its summary and the build.
#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
#include "presolve/quadratic/plan.h"
#include "presolve/quadratic/quadratic.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/cone_record.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"
#include "presolve/setup/setup.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "problem/problem.h"
#include "files/files.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// One side of the presolved problem's names.  The working model's names are
// laid out first: the problem's own names for its rows (columns), then, from
// the factor form's first new one, "QR%lld" ("QY%lld") by
// qp_name_presolve_aux, and the position-numbered default ("c%lld", "x%lld")
// for any other row (column) presolve added.  The kept ones then go, in
// presolved order, into the store the presolved problem takes over.  Nothing
// (null arrays) when the problem has no names on that side.
int reduced_side_names(Environment *env, vrnlp *lp, PresolveRecord *rec, char *const *src, int own, int total, const int *map,
                       const int *active, int kept, int slots, bool columns, char ***names_out, char **store_out,
                       int64_t *size_out) {
  *names_out = nullptr;
  *store_out = nullptr;
  *size_out = 0;
  if (!src) return 0;
  own = std::min(own, total);
  int64_t bytes = 17 * static_cast<int64_t>(total - own);
  for (int j = 0; j < own; ++j) bytes += static_cast<int64_t>(std::strlen(src[j] ? src[j] : "")) + 1;
  char **all = pre_alloc<char *>(env, total);
  char *all_store = pre_alloc<char>(env, bytes);
  if (!all || !all_store) {
    mem_free(env->allocator, &all);
    mem_free(env->allocator, &all_store);
    return 1001;
  }
  char *at = all_store;
  for (int j = 0; j < own; ++j) {
    const char *name = src[j] ? src[j] : "";
    const size_t len = std::strlen(name) + 1;
    std::memcpy(at, name, len);
    all[j] = at;
    at += len;
  }
  const int aux0 = columns ? rec->q_aux_col0 : rec->q_aux_row0;
  // The cones' columns and rows: "QCV%lld" and "QCR%lld" from their load,
  // "QL%lld" from the disaggregation, "CV%lld" and "CR%lld" ("NCV%lld",
  // "NCR%lld" for a node problem) from the standard form, each counted from 0.
  const ConeRecord *cr = rec->cones;
  const bool node = lp_get_probtype(lp) == LP_PROB_NODEQCP;
  const int load0 = !cr ? -1 : columns ? cr->load_col0 : cr->load_row0;
  const int load_n = !cr ? 0 : columns ? cr->load_cols : cr->load_rows;
  const int form0 = !cr ? -1 : columns ? cr->form_col0 : cr->form_row0;
  const int form_n = !cr ? 0 : columns ? cr->form_cols : cr->form_rows;
  const int disagg0 = cr && columns ? cr->disagg_col0 : -1, disagg_n = cr && columns ? cr->disagg_cols : 0;
  for (int j = own; j < total;) {
    if (rec->q_aux_count > 0 && j == aux0) {
      const int c = std::min(rec->q_aux_count, total - j);
      if (columns) qp_name_presolve_aux(all, all_store, j, nullptr, nullptr, 0, c);
      else qp_name_presolve_aux(nullptr, nullptr, 0, all, all_store, j, c);
      j += c;
      continue;
    }
    at = j > 0 ? all[j - 1] + std::strlen(all[j - 1]) + 1 : all_store;
    if (columns && rec->lin_count > 0 && j >= rec->lin_col0 && j < rec->lin_col0 + rec->lin_count)
      std::snprintf(at, 17, "QU%lld", static_cast<long long>(j - rec->lin_col0));
    else if (load_n > 0 && j >= load0 && j < load0 + load_n)
      std::snprintf(at, 17, columns ? "QCV%lld" : "QCR%lld", static_cast<long long>(j - load0));
    else if (disagg_n > 0 && j >= disagg0 && j < disagg0 + disagg_n)
      std::snprintf(at, 17, "QL%lld", static_cast<long long>(j - disagg0));
    else if (form_n > 0 && j >= form0 && j < form0 + form_n)
      std::snprintf(at, 17, columns ? (node ? "NCV%lld" : "CV%lld") : (node ? "NCR%lld" : "CR%lld"),
                    static_cast<long long>(j - form0));
    else
      std::snprintf(at, 17, columns ? "x%lld" : "c%lld", static_cast<long long>(j) + 1);
    all[j] = at;
    ++j;
  }
  int64_t size = 0;
  for (int j = 0; j < total; ++j)
    if (active[j] >= 0 && map[j] >= 0) size += static_cast<int64_t>(std::strlen(all[j])) + 1;
  size = std::max<int64_t>(size, 1);
  char **names = pre_alloc<char *>(env, std::max(slots, 1));
  char *store = pre_alloc<char>(env, size);
  int st = 0;
  if (!names || !store) {
    mem_free(env->allocator, &names);
    mem_free(env->allocator, &store);
    st = 1001;
  } else {
    for (int k = 0; k < std::max(slots, 1); ++k) names[k] = nullptr;
    // Kept ones keep their relative order, so the store fills front to back.
    at = store;
    for (int j = 0; j < total; ++j) {
      const int k = map[j];
      if (active[j] < 0 || k < 0 || k >= kept) continue;
      const size_t len = std::strlen(all[j]) + 1;
      std::memcpy(at, all[j], len);
      names[k] = at;
      at += len;
    }
    *names_out = names;
    *store_out = store;
    *size_out = size;
  }
  mem_free(env->allocator, &all);
  mem_free(env->allocator, &all_store);
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(total) + static_cast<uint64_t>(bytes + size) / 8u);
  return st;
}

}  // namespace

namespace {

int build_reduced(Environment *env, vrnlp *lp, PresolveRecord *rec);

// The cones of the presolved problem: the record's cones compacted, the
// large cones of a mixed-integer problem disaggregated (when the nodes work
// on the outer approximation, an even MIQCPSTRAT; not with hidden parameter
// 2188 at -1), and the working model brought into the cone standard form;
// *set receives the cones over the working columns (or stays null), *disagg
// the disaggregation's record in building form (or stays null).
int prepare_reduced_cones(Environment *env, vrnlp *lp, PresolveRecord *rec, QconstrSet **set,
                          ConeDisaggregation **disagg) {
  *set = nullptr;
  *disagg = nullptr;
  if (!rec->cones || !pre_qc_services.compact_cone_record || !pre_qc_services.reformulate_cones) return 0;
  int live = 0, live_rows = 0;
  for (int j = 0; j < rec->orig_cols; ++j) live += rec->col_active[j] >= 0;
  for (int i = 0; i < rec->orig_rows; ++i) live_rows += rec->row_active[i] >= 0;
  clk_charge(rec->counter, static_cast<uint64_t>(rec->orig_cols) + static_cast<uint64_t>(rec->orig_rows));
  if (live == 0) return 0;
  int st = pre_qc_services.compact_cone_record(env, lp, live);
  if (st) return st;
  const MipParams *mp = env->mip_params;
  if (rec->col_type && rec->preind && mp->cone_disaggregation >= 0 && mp->miqcpstrat % 2 == 0 &&
      pre_qc_services.disaggregate_cones) {
    int presolved = live;
    if ((st = pre_qc_services.disaggregate_cones(env, lp, &presolved, live_rows, disagg))) return st;
  }
  int cols = rec->orig_cols, rows = rec->orig_rows;
  return pre_qc_services.reformulate_cones(env, lp, &cols, &rows, set);
}

// The cones go with the presolved problem, their columns mapped onto its own.
int attach_reduced_cones(Environment *env, vrnlp *lp, PresolveRecord *rec, vrnlp *red, QconstrSet **set) {
  QconstrSet *s = *set;
  if (!s) return 0;
  for (int q = 0; q < s->count; ++q) {
    Qconstr *c = s->items[q];
    for (int64_t t = 0; t < c->qnz; ++t) {
      c->qrow[t] = rec->maps.col_map[c->qrow[t]];
      c->qcol[t] = rec->maps.col_map[c->qcol[t]];
    }
    clk_charge(rec->counter, 2u * static_cast<uint64_t>(c->qnz) + 1u);
  }
  qc_free_qconstr_set(env, &red->qconstrs);
  red->qconstrs = s;
  *set = nullptr;
  red->probtype = lp_get_probtype(lp) == LP_PROB_NODEQCP ? LP_PROB_NODEQCP : LP_PROB_QCP;
  return 0;
}

}  // namespace

int pre_build_reduced_problem(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  if (rec->dual_mode == 1) return pre_form_dual(env, lp, rec);
  QconstrSet *cone_set = nullptr;
  ConeDisaggregation *disagg = nullptr;
  int st = prepare_reduced_cones(env, lp, rec, &cone_set, &disagg);
  if (!st) st = build_reduced(env, lp, rec);
  if (!st && rec->reduced) st = attach_reduced_cones(env, lp, rec, rec->reduced, &cone_set);
  // The disaggregated cones' rows go into the presolved problem, which
  // keeps the record with its quadratic constraints.
  if (!st && rec->reduced && disagg && pre_qc_services.disagg_install_rows)
    st = pre_qc_services.disagg_install_rows(env, rec->reduced, &disagg);
  qc_free_cone_disaggregation(env, &disagg);
  qc_free_qconstr_set(env, &cone_set);
  return st;
}

namespace {

int build_reduced(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  ProblemData *d = lp->data;
  const int m = rec->orig_rows, n = rec->orig_cols;
  int rm = 0, rn = 0;
  int64_t rnz = 0;
  for (int i = 0; i < m; ++i) rec->maps.row_map[i] = rec->row_active[i] >= 0 ? rm++ : -1;
  for (int j = 0; j < n; ++j) {
    if (rec->col_active[j] < 0) continue;
    rec->maps.col_map[j] = rn++;
    rnz += rec->col_active[j];
  }
  // Ranged rows get their range columns from the problem build: room for them.
  int ranges = 0;
  for (int i = 0; i < m; ++i)
    if (rec->row_active[i] >= 0 && rec->row_lo[i] != rec->row_hi[i] && !pre_is_inf(rec->row_lo[i]) &&
        !pre_is_inf(rec->row_hi[i]))
      ++ranges;
  const int cspace = std::max(rn + ranges, 1);
  const int64_t zspace = std::max<int64_t>(rnz + ranges, 1);
  // The arrays are handed over to the new problem, which owns them from then on.
  const char *src_name = d->name ? d->name : "";
  size_t name_len = std::strlen(src_name);
  char *name = static_cast<char *>(mem_alloc(env->allocator, name_len + 1));
  double *obj = pre_alloc<double>(env, cspace), *lb = pre_alloc<double>(env, cspace), *ub = pre_alloc<double>(env, cspace);
  double *rhs = pre_alloc<double>(env, rm), *rng = pre_alloc<double>(env, rm), *val = pre_alloc<double>(env, zspace);
  char *sense = pre_alloc<char>(env, rm);
  int64_t *beg = pre_alloc<int64_t>(env, cspace);
  int32_t *cnt = pre_alloc<int32_t>(env, cspace), *ind = pre_alloc<int32_t>(env, zspace);
  int st = 0;
  if (!name || !obj || !lb || !ub || !rhs || !rng || !val || !sense || !beg || !cnt || !ind) {
    mem_free(env->allocator, &name); mem_free(env->allocator, &obj); mem_free(env->allocator, &lb);
    mem_free(env->allocator, &ub); mem_free(env->allocator, &rhs); mem_free(env->allocator, &rng);
    mem_free(env->allocator, &val); mem_free(env->allocator, &sense); mem_free(env->allocator, &beg);
    mem_free(env->allocator, &cnt); mem_free(env->allocator, &ind);
    return 1001;
  }
  std::memcpy(name, src_name, name_len + 1);
  int64_t p = 0;
  for (int j = 0; j < n; ++j) {
    int c = rec->maps.col_map[j];
    if (rec->col_active[j] < 0 || c < 0) continue;
    obj[c] = rec->obj[j];
    lb[c] = rec->lb[j];
    ub[c] = rec->ub[j];
    beg[c] = p;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
      int r = rec->maps.row_map[rec->col_ind[k]];
      if (r < 0) continue;
      ind[p] = r;
      val[p] = rec->col_val[k];
      ++p;
    }
    cnt[c] = static_cast<int32_t>(p - beg[c]);
  }
  bool ranged = false;
  for (int i = 0; i < m; ++i) {
    int r = rec->maps.row_map[i];
    if (r < 0) continue;
    double lo = rec->row_lo[i], hi = rec->row_hi[i];
    rng[r] = 0;
    if (lo == hi) { sense[r] = 'E'; rhs[r] = lo; }
    else if (pre_is_inf(lo)) { sense[r] = 'L'; rhs[r] = hi; }
    else if (pre_is_inf(hi)) { sense[r] = 'G'; rhs[r] = lo; }
    else { sense[r] = 'R'; rhs[r] = lo; rng[r] = hi - lo; ranged = true; }
  }
  if (!ranged) mem_free(env->allocator, &rng);
  // The presolved problem carries the names of what it keeps.
  char **colname = nullptr, **rowname = nullptr, *colstore = nullptr, *rowstore = nullptr;
  int64_t colspace = 0, rowspace = 0;
  st = reduced_side_names(env, lp, rec, lp_has_col_names(lp) ? d->colname : nullptr, rec->orig_struct_cols, n,
                          rec->maps.col_map, rec->col_active, rn, cspace, true, &colname, &colstore, &colspace);
  if (!st)
    st = reduced_side_names(env, lp, rec, lp_has_row_names(lp) ? d->rowname : nullptr, rec->orig_struct_rows, m,
                            rec->maps.row_map, rec->row_active, rm, std::max(rm, 1), false, &rowname, &rowstore,
                            &rowspace);
  vrnlp *red = nullptr;
  if (!st)
    red = lp_build_problem(env, &st, &name, rn, rm, 1, &obj, &rhs, &sense, &beg, &cnt, &ind, &val, &lb, &ub,
                           ranged ? &rng : nullptr, colname ? &colname : nullptr, colname ? &colstore : nullptr,
                           rowname ? &rowname : nullptr, rowname ? &rowstore : nullptr, cspace, std::max(rm, 1),
                           zspace, colspace, rowspace, nullptr);
  mem_free(env->allocator, &colname); mem_free(env->allocator, &colstore);
  mem_free(env->allocator, &rowname); mem_free(env->allocator, &rowstore);
  // Whatever the build did not take over (it keeps nothing when it cannot
  // allocate the problem object itself) is freed here.
  mem_free(env->allocator, &name); mem_free(env->allocator, &obj); mem_free(env->allocator, &lb);
  mem_free(env->allocator, &ub); mem_free(env->allocator, &rhs); mem_free(env->allocator, &rng);
  mem_free(env->allocator, &val); mem_free(env->allocator, &sense); mem_free(env->allocator, &beg);
  mem_free(env->allocator, &cnt); mem_free(env->allocator, &ind);
  if (red) {
    red->data->objoffset = rec->offset + rec->obj_sense * d->objoffset;
    red->copy_kind = 1;
    rec->reduced = red;
    // The quadratic terms left go with the presolved problem.
    st = pre_install_reduced_quadratic(env, rec, red);
    // A problem decomposed by Benders hands its partition, over the kept
    // columns, to its presolved problem, which is decomposed in its place.
    if (!st && rec->benders_part && lp->benders && pre_benders_services.crush)
      st = pre_benders_services.crush(env, lp, rec->maps.col_map, rn, &red->benders);
    if (!st) st = pre_install_product_columns(env, rec, red);
    // The columns the caller protected (mark 1), by their presolved index,
    // stay protected there; the marks presolve set for its own reasons
    // (integer columns kept from the linear core, SOS members) do not pass on.
    if (rec->col_protected && rn > 0) {
      int *list = pre_alloc<int>(env, rn);
      int k = 0;
      if (!list) st = 1001;
      for (int j = 0; list && j < n; ++j)
        if (rec->col_protected[j] == 1 && rec->col_active[j] >= 0 && rec->maps.col_map[j] >= 0)
          list[k++] = rec->maps.col_map[j];
      if (list && !st) st = pre_store_protected(env, red, k, list);
      mem_free(env->allocator, &list);
    }
  } else if (!st) {
    st = 1001;
  }
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(rec->orig_nz) + 4u * static_cast<uint64_t>(m + n));
  return st;
}

}  // namespace

int pre_finish_presolve(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  // The indicators settle on the final bounds before the problem is built.
  if (rec->indicators && rec->dual_mode != 1)
    if (int st = pre_indicator_loop(env, rec)) return st;
  clk_stop_stopwatch(env, &rec->clock);
  bool changed = rec->rows_removed > 0 || rec->cols_removed > 0 || rec->rows_added > 0 || rec->cols_added > 0 ||
                 rec->substitutions > 0 || rec->coefs_changed > 0 || rec->dual_mode == 1;
  // A mixed-integer presolve that only tightened bounds or made columns
  // binary changed the problem too.
  if (rec->col_type && (rec->bound_changes > 0 || rec->binaries_made > 0)) changed = true;
  // Mode 2 of the mixed-integer presolve asks for the presolved problem
  // itself, reduced or not.
  if (rec->col_type && rec->mip_mode == 2) changed = true;
  // Live indicators are built into the presolved problem's own set, those
  // with a small big-M as rows: the problem is built for them too.
  if (rec->indicators && rec->indicators->count > 0) changed = true;
  // Quadratic constraints reach the cone barrier only in the standard form
  // of the presolved problem's cones: that problem is built for them too.
  if (rec->cones) changed = true;
  const bool q = pre_has_quadratic(rec);
  const char *word = rec->cones ? (rec->col_type ? "MIQCP" : "QCP") : rec->col_type ? (q ? "MIQP" : "MIP") : (q ? "QP" : "LP");
  if (changed) {
    if (rec->preind) {
      if (rec->rows_removed || rec->cols_removed)
        pre_message(env, rec, "%s Presolve eliminated %lld rows and %lld columns.\n", word,
                    static_cast<long long>(rec->rows_removed), static_cast<long long>(rec->cols_removed));
      if (rec->rows_added || rec->cols_added)
        pre_message(env, rec, "%s Presolve added %lld rows and %lld columns.\n", word,
                    static_cast<long long>(rec->rows_added), static_cast<long long>(rec->cols_added));
    } else {
      if (rec->rows_removed || rec->cols_removed)
        pre_message(env, rec, "Reduced presolve eliminated %lld rows and %lld columns.\n",
                    static_cast<long long>(rec->rows_removed), static_cast<long long>(rec->cols_removed));
    }
    if (rec->aggind && rec->substitutions)
      pre_message(env, rec, "Aggregator did %lld substitutions.\n", static_cast<long long>(rec->substitutions));
    // Recount from the active marks.
    int64_t rr = 0, cr = 0;
    for (int i = 0; i < rec->orig_rows; ++i) rr += rec->row_active[i] < 0;
    for (int j = 0; j < rec->orig_cols; ++j) cr += rec->col_active[j] < 0;
    rec->rows_removed = rr;
    rec->cols_removed = cr;
    if (rr == rec->orig_rows && cr == rec->orig_cols) {
      // Every cone member left at a value: a live cone whose fixed members
      // leave a positive constant (sum body^2 + w <= head^2 with nothing
      // left to balance it) is violated, and the problem is infeasible.
      if (const ConeRecord *cones = rec->cones; cones && cones->constant && rec->cone_map) {
        const double delta = 1e4 * rec->eprhs * rec->eprhs;
        clk_charge(rec->counter, 2u * static_cast<uint64_t>(cones->slot_count));
        for (int i = 0; i < cones->slot_count; ++i)
          if (rec->cone_map[i] >= 0 && cones->constant[i] > delta) {
            rec->irreversible = 1;
            return 1117;
          }
      }
      for (int i = 0; i < rec->orig_rows; ++i) rec->maps.row_map[i] = -1;
      pre_message(env, rec, "All rows and columns eliminated.\n");
      return 0;
    }
    int st = pre_build_reduced_problem(env, lp, rec);
    if (st) return st;
    ProblemData *rd = rec->reduced->data;
    int64_t nz = 0;
    for (int j = 0; j < rd->ncols; ++j) nz += rd->matcnt[j];
    pre_message(env, rec, "Reduced %s has %lld rows, %lld columns, and %lld nonzeros.\n", word,
                static_cast<long long>(rd->nrows), static_cast<long long>(rd->ncols), static_cast<long long>(nz));
    if (q && rec->reduced->qp) {
      const int64_t qnz = qp_get_num_qpnz(env, rec->reduced, nullptr);
      if (qnz > 0)
        pre_message(env, rec, "Reduced %s objective Q matrix has %lld nonzeros.\n", word, static_cast<long long>(qnz));
    }
    if (lp_is_qcp(rec->reduced) && rec->reduced->qconstrs)
      pre_message(env, rec, "Reduced %s has %lld quadratic constraints.\n", word,
                  static_cast<long long>(rec->reduced->qconstrs->count));
    return 0;
  }
  if (rec->preind || rec->aggind) pre_message(env, rec, "No %s presolve or aggregator reductions.\n", word);
  pre_discard_presolve(env, lp);
  return 0;
}
