// cone_standard_form: the cones that survive presolve, made into the
// presolved problem's quadratic constraints -t^2 + sum x^2 <= 0.
//
// Compacting drops the cones without members and numbers the kept ones (a
// cone without head whose constant is positive is infeasible).  The
// standard form then works on the record's working model before the
// presolved problem is built from it: a cone without head gets a new head t
// bounded by a row, a positive constant a new body column z >= sqrt(w), the
// bounds of cone members become rows (a body member is free, a head
// nonnegative), and, outside the mixed-integer presolve, every other column
// is shifted or flipped onto a zero lower bound with its finite upper bound
// as a row; a free column outside the cones gets a cone {t; x} of its own.
// The cones are handed over in working-model columns; the builder maps them
// onto the presolved columns.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qcp/cone_presolve.h"
#include "runtime/runtime.h"

namespace {

bool is_infinite(double v) { return v >= kInf || v <= -kInf; }

bool mip_record(const PresolveRecord *rec) { return rec->col_type != nullptr; }

// The kept cone a column belongs to (its first live list entry), -1 when
// none; *head tells the role.
int column_cone(const PresolveRecord *rec, int j, bool *head) {
  const ConeRecord *cr = rec->cones;
  *head = false;
  if (j >= cr->col_count || cr->col_cnt[j] <= 0) return -1;
  for (int64_t k = cr->col_beg[j]; k < cr->col_beg[j] + cr->col_cnt[j]; ++k) {
    const int code = cr->col_list[k];
    const int i = code < 0 ? ~code : code;
    if (rec->cone_map[i] < 0) continue;
    *head = code < 0;
    return i;
  }
  return -1;
}

// Shifts working column j by s (x = s + x'): rows and objective constant.
void shift_column(PresolveRecord *rec, int j, double s) {
  rec->offset += rec->obj[j] * s;
  for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
    const int i = rec->col_ind[k];
    if (rec->row_active[i] < 0) continue;
    const double a = rec->col_val[k];
    if (!is_infinite(rec->row_lo[i])) rec->row_lo[i] -= a * s;
    if (!is_infinite(rec->row_hi[i])) rec->row_hi[i] -= a * s;
  }
}

// Flips working column j (x = -x'): cost and coefficients change sign.
void flip_column(PresolveRecord *rec, int j) {
  rec->obj[j] = -rec->obj[j];
  for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
    rec->col_val[k] = -rec->col_val[k];
    const int i = rec->col_ind[k];
    for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1]; ++e)
      if (rec->row_ind[e] == j) rec->row_val[e] = -rec->row_val[e];
  }
}

struct NewRow {
  int col;
  char sense;
  double rhs;
};

}  // namespace

int qc_invert_column_map(Environment *env, PresolveRecord *rec, int **map) {
  *map = nullptr;
  int rn = 0;
  for (int j = 0; j < rec->orig_cols; ++j)
    if (rec->col_active[j] >= 0 && rec->maps.col_map[j] >= 0) rn = std::max(rn, rec->maps.col_map[j] + 1);
  int *m = mem_alloc_n<int>(env, std::max(rn, 1));
  if (!m) return VRNERR_NO_MEMORY;
  for (int c = 0; c < rn; ++c) m[c] = -1;
  for (int j = 0; j < rec->orig_cols; ++j) {
    const int c = rec->maps.col_map[j];
    if (rec->col_active[j] >= 0 && c >= 0) m[c] = j;
  }
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(rec->orig_cols) + 1u);
  *map = m;
  return 0;
}

int qc_push_bound_row_record(Environment *env, PresolveRecord *rec, int col_code, int row_code, double bound) {
  const bool lower = col_code < 0;
  const int32_t payload = row_code;
  return pre_push_cone_record(env, rec, PK_CONE_ROW_DUAL, col_code, 0.0, lower ? bound : 0.0, lower ? 0.0 : bound, 1,
                              &payload, nullptr);
}

int qc_push_column_shift_record(Environment *env, PresolveRecord *rec, int col_code, double bound) {
  return pre_push_cone_record(env, rec, PK_CONE_SHIFT, col_code, bound, 0.0, 0.0, 0, nullptr, nullptr);
}

int qc_compact_cone_record(Environment *env, vrnlp *lp, int presolved_cols) {
  PresolveRecord *rec = lp ? lp->presolve : nullptr;
  if (!rec || !rec->cones || presolved_cols <= 0) return 0;
  ConeRecord *cr = rec->cones;
  const int slots = cr->slot_count, n = std::min(cr->col_count, rec->orig_cols);
  const double delta = 1e4 * rec->eprhs * rec->eprhs;
  MemBlock<int> heads(env, slots), bodies(env, slots);
  if (!heads.p || !bodies.p) return VRNERR_NO_MEMORY;
  for (int i = 0; i < slots; ++i) heads.p[i] = bodies.p[i] = 0;
  for (int j = 0; j < n; ++j) {
    if (rec->col_active[j] < 0 || cr->col_cnt[j] <= 0) continue;
    for (int64_t k = cr->col_beg[j]; k < cr->col_beg[j] + cr->col_cnt[j]; ++k) {
      const int code = cr->col_list[k];
      const int i = code < 0 ? ~code : code;
      if (rec->cone_map[i] < 0) continue;
      ++(code < 0 ? heads.p[i] : bodies.p[i]);
    }
  }
  int next = 0;
  for (int i = 0; i < slots; ++i) {
    if (rec->cone_map[i] < 0) continue;
    if (heads.p[i] == 0 && (rec->reduce & 1)) {
      if (cr->constant[i] > delta) {
        rec->irreversible = 1;
        return 1117;
      }
      if (bodies.p[i] == 0) {
        rec->cone_map[i] = -1;
        ++cr->removed_count;
        continue;
      }
    }
    rec->cone_map[i] = next++;
  }
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(n + slots));
  return 0;
}

int qc_reformulate_cones(Environment *env, vrnlp *lp, int *cols, int *rows, QconstrSet **out) {
  *out = nullptr;
  PresolveRecord *rec = lp ? lp->presolve : nullptr;
  if (!rec || !rec->cones) return 0;
  ConeRecord *cr = rec->cones;
  LpParams *P = env->lp_params;
  const int slots = cr->slot_count, n0 = rec->orig_cols, m0 = rec->orig_rows;
  const double delta = 1e4 * rec->eprhs * rec->eprhs;
  int kept = 0;
  for (int i = 0; i < slots; ++i)
    if (rec->cone_map[i] >= 0) kept = std::max(kept, rec->cone_map[i] + 1);
  if (kept == 0 && P->free_empty_quadratic_records) return 0;
  const bool mip = mip_record(rec);
  // Per kept cone (new number): its slot, head and body members.
  MemBlock<int> slot_of(env, kept), head_of(env, kept);
  MemBlock<int> heads(env, kept);
  if (!slot_of.p || !head_of.p || !heads.p) return VRNERR_NO_MEMORY;
  for (int c = 0; c < kept; ++c) head_of.p[c] = -1, heads.p[c] = 0;
  for (int i = 0; i < slots; ++i)
    if (rec->cone_map[i] >= 0) slot_of.p[rec->cone_map[i]] = i;
  for (int j = 0; j < std::min(cr->col_count, n0); ++j) {
    if (rec->col_active[j] < 0) continue;
    bool head = false;
    const int i = column_cone(rec, j, &head);
    if (i >= 0 && head) {
      ++heads.p[rec->cone_map[i]];
      if (head_of.p[rec->cone_map[i]] < 0) head_of.p[rec->cone_map[i]] = j;
    }
  }
  MemList<NewRow> new_rows(env);
  MemList<double> new_lb(env);          // lower bound of each new column
  MemList<int> new_cone(env);           // the cone a new column joins (-1: none)
  MemList<char> new_head(env);          // it is that cone's head
  MemList<double> new_value(env);       // a constant column's value, -1 for a head
  MemList<int> own_cone_body(env);      // per cone made for a free column: the column
  int st = 0;
  uint64_t work = 0;
  // 5. New heads and constant columns of the kept cones.
  for (int c = 0; c < kept && !st; ++c) {
    const int i = slot_of.p[c];
    const double w = cr->constant[i];
    if (heads.p[c] == 0) {
      const int t = n0 + static_cast<int>(new_lb.size());
      new_lb.push(0.0);
      new_cone.push(c);
      new_head.push(1);
      new_value.push(-1.0);
      const double rhs = w >= 0 ? 0.0 : std::sqrt(-w);
      new_rows.push({t, 'L', rhs});
      if (rec->qc_duals) {
        // The presolved quadratic constraint that carries the cone (the
        // replay reads its dual) and the new row.
        const int32_t payload[2] = {c, m0 + static_cast<int>(new_rows.size()) - 1};
        st = pre_push_cone_record(env, rec, PK_CONE_HEAD_ROW, i, rhs, 0.0, 0.0, 2, payload, nullptr);
      }
      head_of.p[c] = t;
    }
    if (!st && w > delta) {
      const int z = n0 + static_cast<int>(new_lb.size());
      new_lb.push(-kInf);
      new_cone.push(c);
      new_head.push(0);
      new_value.push(std::sqrt(w));
      new_rows.push({z, 'G', std::sqrt(w)});
      if (rec->qc_duals) {
        const int32_t payload[2] = {c, m0 + static_cast<int>(new_rows.size()) - 1};
        st = pre_push_cone_record(env, rec, PK_CONE_BODY_ROW, i, std::sqrt(w), 0.0, 0.0, 2, payload, nullptr);
      }
    }
  }
  // 3. and 6. The columns.
  for (int j = 0; j < n0 && !st; ++j) {
    if (rec->col_active[j] < 0) continue;
    bool head = false;
    const int i = j < cr->col_count ? column_cone(rec, j, &head) : -1;
    double &l = rec->lb[j], &u = rec->ub[j];
    work += 4u;
    if (i >= 0) {
      if (head && l < 0) l = 0.0;
      if (mip) continue;
      if ((!head && !is_infinite(l)) || (head && l != 0.0)) {
        new_rows.push({j, 'G', l});
        st = rec->qc_duals ? qc_push_bound_row_record(env, rec, ~j, m0 + static_cast<int>(new_rows.size()) - 1, l) : 0;
        l = head ? 0.0 : -kInf;
      }
      if (!st && !is_infinite(u)) {
        new_rows.push({j, 'L', u});
        st = rec->qc_duals ? qc_push_bound_row_record(env, rec, j, m0 + static_cast<int>(new_rows.size()) - 1, u) : 0;
        u = kInf;
      }
      continue;
    }
    if (is_infinite(l) && is_infinite(u)) {
      // A cone of its own: a new head t >= |x|.
      new_lb.push(0.0);
      new_cone.push(kept + static_cast<int>(own_cone_body.size()));
      new_head.push(1);
      new_value.push(-1.0);
      own_cone_body.push(j);
      continue;
    }
    if (mip) continue;
    if (is_infinite(l)) {
      // x = u - x'.
      shift_column(rec, j, u);
      flip_column(rec, j);
      st = qc_push_column_shift_record(env, rec, ~j, u);
      l = 0.0;
      u = kInf;
      work += 4u * static_cast<uint64_t>(rec->col_beg[j + 1] - rec->col_beg[j]);
    } else if (l != 0.0) {
      // x = l + x'.
      shift_column(rec, j, l);
      st = qc_push_column_shift_record(env, rec, j, l);
      u = is_infinite(u) ? kInf : u - l;
      l = 0.0;
      work += 2u * static_cast<uint64_t>(rec->col_beg[j + 1] - rec->col_beg[j]);
    } else if (rec->qc_duals) {
      // Already at a zero lower bound: the shift by 0 hands the column's
      // presolved reduced cost, which the replay takes in as a cone part,
      // to its bound part, as for the shifted columns (it is in no cone).
      st = qc_push_column_shift_record(env, rec, j, 0.0);
    }
    if (!st && !is_infinite(u)) {
      new_rows.push({j, 'L', u});
      st = rec->qc_duals ? qc_push_bound_row_record(env, rec, j, ~(m0 + static_cast<int>(new_rows.size()) - 1), u) : 0;
      u = kInf;
    }
  }
  // 7. A ranged row keeps its lower side; a new row after the bound rows
  // holds its upper side (the barrier has no upper bounds, on columns or on a
  // range column).  The replay adds that row's dual back into the ranged row's.
  MemList<int> ranged(env);
  for (int i = 0; i < m0 && !st && !mip; ++i) {
    if (rec->row_active[i] < 0 || is_infinite(rec->row_lo[i]) || is_infinite(rec->row_hi[i])) continue;
    if (rec->row_lo[i] == rec->row_hi[i]) continue;
    ranged.push(i);
  }
  work += static_cast<uint64_t>(m0);
  if (!st && (new_rows.failed || new_lb.failed || new_cone.failed || new_head.failed || new_value.failed ||
              own_cone_body.failed || ranged.failed))
    st = VRNERR_NO_MEMORY;
  if (st) return st;
  // The new columns and rows into the working model.
  const int add_cols = static_cast<int>(new_lb.size()), bound_rows = static_cast<int>(new_rows.size());
  const int nranged = static_cast<int>(ranged.size()), add_rows = bound_rows + nranged;
  // The upper sides' entries: the ranged rows' active entries, read before
  // the rows are reinstalled.
  int64_t range_nz = 0;
  for (int k = 0; k < nranged; ++k) range_nz += rec->row_beg[ranged[k] + 1] - rec->row_beg[ranged[k]];
  const int64_t entries = static_cast<int64_t>(bound_rows) + range_nz;
  MemBlock<int64_t> rbeg(env, static_cast<int64_t>(add_rows) + 1);
  MemBlock<int> rcol(env, std::max<int64_t>(entries, 1));
  MemBlock<double> rval(env, std::max<int64_t>(entries, 1));
  if (!rbeg.p || !rcol.p || !rval.p) return VRNERR_NO_MEMORY;
  int64_t q = 0;
  for (int k = 0; k < bound_rows; ++k) {
    rbeg.p[k] = q;
    rcol.p[q] = new_rows[k].col;
    rval.p[q++] = 1.0;
  }
  for (int k = 0; k < nranged; ++k) {
    const int i = ranged[k];
    rbeg.p[bound_rows + k] = q;
    for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1]; ++e) {
      if (rec->col_active[rec->row_ind[e]] < 0 || rec->row_val[e] == 0.0) continue;
      rcol.p[q] = rec->row_ind[e];
      rval.p[q++] = rec->row_val[e];
    }
    work += 3u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]);
  }
  rbeg.p[add_rows] = q;
  if (nranged > 0) {
    cr->range_source = mem_alloc_n<int32_t>(env, nranged);
    if (!cr->range_source) return VRNERR_NO_MEMORY;
    for (int k = 0; k < nranged; ++k) cr->range_source[k] = ranged[k];
    cr->range_count = nranged;
  }
  if ((st = pre_add_columns(env, rec, add_cols, 'C', 0.0, 0.0, kInf))) return st;
  for (int k = 0; k < add_cols; ++k) rec->lb[n0 + k] = new_lb[k];
  // What each new column is, for the crush of a point.
  mem_free(env->allocator, &cr->form_cone);
  mem_free(env->allocator, &cr->form_value);
  if (add_cols > 0) {
    cr->form_cone = mem_alloc_n<int32_t>(env, add_cols);
    cr->form_value = mem_alloc_n<double>(env, add_cols);
    if (!cr->form_cone || !cr->form_value) return VRNERR_NO_MEMORY;
    for (int k = 0; k < add_cols; ++k) cr->form_cone[k] = new_cone[k], cr->form_value[k] = new_value[k];
  }
  if ((st = pre_add_rows(env, rec, add_rows, 'E', 0.0))) return st;
  for (int k = 0; k < bound_rows; ++k) {
    const int r = m0 + k;
    const NewRow &nr = new_rows[k];
    rec->orig_sense[r] = nr.sense;
    rec->row_lo[r] = nr.sense == 'L' ? -kInf : nr.rhs;
    rec->row_hi[r] = nr.sense == 'G' ? kInf : nr.rhs;
    rec->row_mag[r] = std::fabs(nr.rhs);
  }
  for (int k = 0; k < nranged; ++k) {
    const int r = m0 + bound_rows + k, i = ranged[k];
    rec->orig_sense[r] = 'L';
    rec->row_lo[r] = -kInf;
    rec->row_hi[r] = rec->row_hi[i];
    rec->row_mag[r] = std::fabs(rec->row_hi[i]);
    rec->row_hi[i] = kInf;
  }
  cr->form_col0 = n0;
  cr->form_cols = add_cols;
  cr->form_row0 = m0;
  cr->form_rows = add_rows;
  if (add_rows > 0 && (st = qc_install_new_rows(env, rec, m0, add_rows, rbeg.p, rcol.p, rval.p, &work))) return st;
  *cols = rec->orig_cols;
  *rows = rec->orig_rows;
  // 9. The cones as quadratic constraints over the working columns.
  const int total = kept + static_cast<int>(own_cone_body.size());
  MemBlock<int64_t> beg(env, static_cast<int64_t>(total) + 1);
  MemBlock<int> cnt(env, total);
  if (!beg.p || !cnt.p) return VRNERR_NO_MEMORY;
  for (int c = 0; c < total; ++c) cnt.p[c] = 1;  // the head
  const int ncols = rec->orig_cols;
  for (int j = 0; j < n0; ++j) {
    if (rec->col_active[j] < 0) continue;
    bool head = false;
    const int i = j < cr->col_count ? column_cone(rec, j, &head) : -1;
    if (i >= 0 && !head) ++cnt.p[rec->cone_map[i]];
  }
  for (int k = 0; k < add_cols; ++k)
    if (new_cone[k] >= 0 && !new_head[k]) ++cnt.p[new_cone[k]];
  for (int c = kept; c < total; ++c) ++cnt.p[c];
  int largest = 0;
  beg.p[0] = 0;
  for (int c = 0; c < total; ++c) beg.p[c + 1] = beg.p[c] + cnt.p[c], largest = std::max(largest, cnt.p[c]);
  if (largest < 1 && P->free_empty_quadratic_records) return 0;
  MemBlock<int> member(env, beg.p[total]), fill(env, total);
  if (!member.p || !fill.p) return VRNERR_NO_MEMORY;
  for (int c = 0; c < total; ++c) fill.p[c] = 1, member.p[beg.p[c]] = -1;
  for (int c = 0; c < kept; ++c) member.p[beg.p[c]] = head_of.p[c];
  auto add_member = [&](int c, int j, bool head) {
    if (head) member.p[beg.p[c]] = j;
    else member.p[beg.p[c] + fill.p[c]++] = j;
  };
  for (int j = 0; j < n0; ++j) {
    if (rec->col_active[j] < 0) continue;
    bool head = false;
    const int i = j < cr->col_count ? column_cone(rec, j, &head) : -1;
    if (i >= 0) add_member(rec->cone_map[i], j, head);
  }
  for (int k = 0; k < add_cols; ++k)
    if (new_cone[k] >= 0) add_member(new_cone[k], n0 + k, new_head[k] != 0);
  for (int c = kept; c < total; ++c) add_member(c, own_cone_body[c - kept], false);
  QconstrSet *set = nullptr;
  if ((st = qc_reset_qconstr_set(env, &set))) return st;
  MemBlock<int> qind(env, largest);
  MemBlock<double> qval(env, largest);
  if (!qind.p || !qval.p) {
    qc_free_qconstr_set(env, &set);
    return VRNERR_NO_MEMORY;
  }
  const int nqc = cr->num_qconstrs_at_setup;
  for (int c = 0; c < total && !st; ++c) {
    int q = 0;
    for (int64_t k = beg.p[c]; k < beg.p[c + 1]; ++k) {
      if (member.p[k] < 0) continue;
      qind.p[q] = member.p[k];
      qval.p[q] = k == beg.p[c] ? -1.0 : 1.0;
      ++q;
    }
    char name[32];
    const int slot = c < kept ? slot_of.p[c] : -1;
    const char *nm = name;
    if (slot >= 0 && slot == cr->objective_cone) std::snprintf(name, sizeof name, "OBJQPART");
    else if (slot >= 0 && slot < nqc) nm = qc_get_qconstr_name(lp, slot, name);
    else std::snprintf(name, sizeof name, "qc%lld", static_cast<long long>(c));
    st = qc_append_qconstr(env, set, 0, 0, q, 0.0, 'L', nullptr, nullptr, qind.p, qind.p, qval.p, nm);
    work += 4u + 3u * static_cast<uint64_t>(q);
  }
  if (st) {
    qc_free_qconstr_set(env, &set);
    return st;
  }
  (void)ncols;
  clk_charge(rec->counter, work);
  *out = set;
  return 0;
}
