// lattice_detection: lattice detection of the mixed-integer presolve.  It finds
// lattices x = step * y + offset (y integer) that every solution, or some
// optimal one, respects, merges them into the record's lattice pairs and
// rounds the column bounds onto them.
// - Equality rows: in sum a_j x_j = b over columns on lattices (s_j, o_j),
//   write the terms as products |a_j| s_j; a column whose product is shared
//   by no other gets the residue class that the other products' common
//   divisor L leaves it: a_j x_j = b' (mod L), b' = b - sum a_k o_k.  A
//   single column without lattice in such a row receives one the same way.
// - Locked inequality rows (a dual argument): a column that only occurs in
//   inequality rows that all lock one direction, with an objective that does
//   not favour the free direction, can be pushed until a row or a bound is
//   tight; some optimal solution then has it on the lattice those rows and
//   bounds generate.
#include <cmath>
#include <cstdint>

#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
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
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

bool integral(double v) { return std::fabs(v - std::floor(v + 0.5)) <= 1e-10; }
double round_near(double v) { return integral(v) ? std::floor(v + 0.5) : v; }

// Column j's bounds rounded onto its (new) lattice and handed to the bound
// service.
int round_bounds_onto_lattice(Environment *env, PresolveRecord *rec, int j, double tol, int64_t *count) {
  const double s = pre_vargcd_step(rec->vargcd, j), o = pre_vargcd_offset(rec->vargcd, j);
  if (!(s > 0)) return 0;
  double lo = rec->lb[j], up = rec->ub[j];
  if (std::fabs(lo) < 1e20) lo = std::ceil((lo - o) / s - tol) * s + o;
  if (std::fabs(up) < 1e20) up = std::floor((up - o) / s + tol) * s + o;
  // A bound already on the lattice comes back moved by rounding noise only:
  // it stays as it is (the noise is no tightening, and counted as one it
  // would keep the presolve loops going).
  if (std::fabs(lo - rec->lb[j]) <= 1e-12 * std::max(1.0, std::fabs(lo))) lo = rec->lb[j];
  if (std::fabs(up - rec->ub[j]) <= 1e-12 * std::max(1.0, std::fabs(up))) up = rec->ub[j];
  if (lo == rec->lb[j] && up == rec->ub[j]) return 0;
  return pre_tighten_column_bounds(env, rec, j, -1, 0, count, lo, up);
}

bool is_equality(const PresolveRecord *rec, int i) {
  return rec->row_lo[i] > -kInf && rec->row_lo[i] == rec->row_hi[i];
}

}  // namespace

void pre_vargcd_reset_from_types(Environment *env, PresolveRecord *rec) {
  if (!rec || !rec->vargcd) return;
  const int n = std::min(pre_vargcd_count(rec->vargcd), rec->orig_cols);
  for (int j = 0; j < n; ++j) pre_vargcd_set_from_type(rec->vargcd, j, rec->col_type ? rec->col_type[j] : 'C');
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n > 0 ? n : 0));
}

int pre_vargcd_detect_equalities(Environment *env, PresolveRecord *rec, int all_rows) {
  if (!rec || !rec->vargcd || !rec->col_type) return 0;
  WorkCounter *counter = rec->counter;
  VarGcdRecord *vg = rec->vargcd;
  const int n = std::min(rec->orig_cols, pre_vargcd_count(vg)), m = rec->orig_rows;
  const double tol = std::max(1e-5, rec->epint);
  // 1. Integer columns back to integral steps.
  int changed_cols = 0;
  if (const int *changed = pre_stage_cols(rec, &changed_cols)) {
    for (int q = 0; q < changed_cols; ++q) {
      const int j = changed[q];
      if (j < n && rec->col_active[j] >= 0 && pre_col_is_integer(rec, j))
        pre_vargcd_merge(env, vg, j, 1.0, 0.0, nullptr, nullptr);
    }
    clk_charge(counter, 2 * static_cast<uint64_t>(changed_cols));
  } else {
    for (int j = 0; j < n; ++j)
      if (rec->col_active[j] >= 0 && pre_col_is_integer(rec, j)) pre_vargcd_merge(env, vg, j, 1.0, 0.0, nullptr, nullptr);
    clk_charge(counter, 2 * static_cast<uint64_t>(n));
  }
  int64_t longest = 1;
  for (int i = 0; i < m; ++i) longest = std::max(longest, rec->row_beg[i + 1] - rec->row_beg[i]);
  int64_t *pos = pre_alloc<int64_t>(env, longest);
  double *prod = pre_alloc<double>(env, longest);
  double *others = pre_alloc<double>(env, longest);
  int *mult = pre_alloc<int>(env, longest);
  if (!pos || !prod || !others || !mult) {
    mem_free(env->allocator, &pos);
    mem_free(env->allocator, &prod);
    mem_free(env->allocator, &others);
    mem_free(env->allocator, &mult);
    return VRNERR_NO_MEMORY;
  }
  int visits = m;
  const int *listed = all_rows ? nullptr : pre_stage_rows(rec, &visits);
  if (!listed) visits = m;
  int64_t count = 0;
  int st = 0;
  for (int q = 0; q < visits && !st; ++q) {
    const int i = listed ? listed[q] : q;
    clk_charge(counter, 6);
    if (rec->row_active[i] <= 0 || !is_equality(rec, i)) continue;
    double bp = rec->row_lo[i];
    int kept = 0, zeros = 0;
    const int64_t rb = rec->row_beg[i], re = rec->row_beg[i + 1];
    bool skip = false;
    for (int64_t k = rb; k < re; ++k) {
      const int j = rec->row_ind[k];
      clk_charge(counter, 2);
      if (rec->col_active[j] < 0 || rec->row_val[k] == 0) continue;
      if (j >= n) {  // a column beyond the lattice record has none
        skip = true;
        break;
      }
      clk_charge(counter, 5);
      const double a = rec->row_val[k];
      const double s = pre_vargcd_step(vg, j), o = pre_vargcd_offset(vg, j);
      pos[kept] = k;
      prod[kept] = std::fabs(a) * s;
      if (prod[kept] == 0 && ++zeros > 1) {
        skip = true;
        break;
      }
      bp -= a * o;
      ++kept;
    }
    if (skip || kept == 0) continue;
    // 2. Distinct products with their multiplicities.
    util_sort_double_long(kept, prod, pos, counter);
    clk_charge(counter, 2 * static_cast<uint64_t>(kept));
    int d = 0;
    for (int k = 0; k < kept; ++k) {
      if (d > 0 && prod[k] - prod[d - 1] <= 1e-10) {
        ++mult[d - 1];
        continue;
      }
      prod[d] = prod[k];
      pos[d] = pos[k];
      mult[d] = 1;
      ++d;
    }
    clk_charge(counter, 2 * static_cast<uint64_t>(d));
    // 3. Common divisor and scaled values.
    double g = 1;
    const bool free_column = prod[0] == 0;
    if (!free_column) {
      g = mip_coef_gcd(d, prod, counter, 1e-10);
      if (g == 0) continue;
      for (int k = 0; k < d; ++k) prod[k] = std::floor(prod[k] / g + 0.5);
      clk_charge(counter, static_cast<uint64_t>(d));
      if (prod[0] == 1 && mult[0] > 1) continue;
    }
    // 4. Each product shared by no other column.
    for (int v = 0; v < d && !st; ++v) {
      clk_charge(counter, 6);
      if (mult[v] == 1) {
        int no = 0;
        for (int w = 0; w < d; ++w)
          if (w != v) others[no++] = prod[w];
        const double L = no > 0 ? g * mip_coef_gcd(no, others, counter, 1e-10) : 0.0;
        const int64_t k = pos[v];
        const int j = rec->row_ind[k];
        const double a = rec->row_val[k];
        const double s = pre_vargcd_step(vg, j), o = pre_vargcd_offset(vg, j);
        if (L != 0 && !(s > 0 && L / g < 1.9999999999)) {
          double t, mo;
          if (s == 0) {
            t = L / std::fabs(a);
            mo = bp / a;
          } else if (std::fabs(bp) > 1e-10) {
            t = L / std::fabs(a);
            mo = o + bp / a;
          } else {
            t = (L / g) * s;
            mo = o;
          }
          if (t > 1e-5) {
            int changed = 0, conflict = 0;
            pre_vargcd_merge(env, vg, j, t, mo, &changed, &conflict);
            if (conflict) {
              st = VRNERR_PRESLV_INF;
              break;
            }
            if (changed) st = round_bounds_onto_lattice(env, rec, j, tol, &count);
          }
        }
      }
      // 5. With a column without lattice, or a unit smallest value, no other
      // column can gain.
      if (free_column || prod[0] == 1) break;
    }
  }
  mem_free(env->allocator, &pos);
  mem_free(env->allocator, &prod);
  mem_free(env->allocator, &others);
  mem_free(env->allocator, &mult);
  return st;
}

int pre_vargcd_detect_inequalities(Environment *env, PresolveRecord *rec, int all_rows) {
  if (!rec || !rec->vargcd || !rec->col_type) return 0;
  WorkCounter *counter = rec->counter;
  VarGcdRecord *vg = rec->vargcd;
  const int n = std::min(rec->orig_cols, pre_vargcd_count(vg)), m = rec->orig_rows;
  const double tol = std::max(1e-5, rec->epint);
  int *uses = pre_alloc<int>(env, m);
  double *prods = nullptr;
  int64_t longest = 1;
  for (int i = 0; i < m; ++i) longest = std::max(longest, rec->row_beg[i + 1] - rec->row_beg[i]);
  prods = pre_alloc<double>(env, longest);
  if (!uses || !prods) {
    mem_free(env->allocator, &uses);
    mem_free(env->allocator, &prods);
    return VRNERR_NO_MEMORY;
  }
  for (int i = 0; i < m; ++i) uses[i] = 0;
  clk_charge(counter, static_cast<uint64_t>(n / 2 + m / 2));
  int visits = n;
  const int *listed = all_rows ? nullptr : pre_stage_cols(rec, &visits);
  if (!listed) visits = n;
  int64_t count = 0;
  int st = 0;
  for (int q = 0; q < visits && !st; ++q) {
    const int C = listed ? listed[q] : q;
    clk_charge(counter, 4);
    if (C >= n || rec->col_active[C] <= 0 || pre_column_user_protected(rec, C)) continue;
    const uint32_t flags = rec->col_flags ? rec->col_flags[C] : 0u;
    if (flags & 0x38u) continue;
    const bool sos_member = (flags & 0x200u) != 0;
    const double sC = pre_vargcd_step(vg, C), oC = pre_vargcd_offset(vg, C);
    const int c = sC == 0 ? 1 : 0;
    // Direction check: every row locks the same direction, and the
    // objective does not favour the free one.
    int dir = rec->obj[C] > 0 ? 1 : rec->obj[C] < 0 ? -1 : 0;
    bool ok = true;
    const int64_t cb = rec->col_beg[C], ce = rec->col_beg[C + 1];
    for (int64_t k = cb; k < ce && ok; ++k) {
      const int r = rec->col_ind[k];
      if (rec->row_active[r] < 0) continue;
      clk_charge(counter, 5);
      const bool has_lo = rec->row_lo[r] > -kInf, has_hi = rec->row_hi[r] < kInf;
      if (uses[r] > c || (c == 0 && rec->row_active[r] > 100) || has_lo == has_hi) {
        ok = false;
        break;
      }
      const bool is_le = has_hi;
      const int d = is_le == (rec->col_val[k] > 0) ? -1 : 1;
      if (dir != 0 && d != dir) ok = false;
      dir = d;
    }
    if (!ok) continue;
    // Row lattices.
    double step = -1, offset = 0;
    bool first = true;
    for (int64_t k = cb; k < ce && ok; ++k) {
      const int r = rec->col_ind[k];
      if (rec->row_active[r] < 0) continue;
      const double a = rec->col_val[k];
      if (a == 0) continue;
      double mr = (rec->row_hi[r] < kInf ? rec->row_hi[r] : rec->row_lo[r]) / a;
      int np = 0;
      bool zero = false;
      const int64_t rb = rec->row_beg[r], re = rec->row_beg[r + 1];
      clk_charge(counter, 4 * static_cast<uint64_t>(re - rb) + 6);
      for (int64_t t = rb; t < re; ++t) {
        const int j = rec->row_ind[t];
        if (j == C || rec->col_active[j] < 0 || rec->row_val[t] == 0) continue;
        const double qv = rec->row_val[t] / a;
        const double p = pre_vargcd_step(vg, j) * qv;
        if (p == 0) zero = true;
        prods[np++] = p;
        mr -= pre_vargcd_offset(vg, j) * qv;
      }
      if (zero) {
        uses[r] = std::max(uses[r], c + 1);
        ok = false;
        break;
      }
      uses[r] = std::max(uses[r], c);
      const double gr = np > 0 ? mip_coef_gcd(np, prods, counter, 1e-10) : 0.0;
      if (gr == 0) {
        ok = false;
        break;
      }
      if (first) {
        step = gr;
        offset = mr;
        first = false;
        // An SOS member keeps 0 on its lattice.
        if ((sos_member && std::fabs(mr) > 1e-10) || (c == 0 && std::fabs(oC - mr) > 1e-10)) ok = false;
      } else {
        if (std::fabs(offset - mr) > 1e-10) {
          ok = false;
          break;
        }
        step = mip_real_gcd2(step, gr, 1e-10);
        if (step == 0) ok = false;
      }
      if (ok && c == 0 && !(step > sC && integral(step / sC))) ok = false;
    }
    if (!ok || first) continue;
    // Bounds the column may rest at.
    if (step > 0 && rec->lb[C] > -1e20 && std::fabs(rec->lb[C] - offset) > 1e-10)
      step = mip_real_gcd2(step, std::fabs(rec->lb[C] - offset), 1e-10);
    if (step > 0 && rec->ub[C] < 1e20 && std::fabs(rec->ub[C] - offset) > 1e-10)
      step = mip_real_gcd2(step, std::fabs(rec->ub[C] - offset), 1e-10);
    step = round_near(step);
    offset = round_near(offset);
    if (!(step > 0) || !(c == 1 || (step > sC && integral(step / sC)))) continue;
    int changed = 0;
    pre_vargcd_merge(env, vg, C, step, offset, &changed, nullptr);
    if (changed) st = round_bounds_onto_lattice(env, rec, C, tol, &count);
    if (c == 1) {
      for (int64_t k = cb; k < ce; ++k)
        if (rec->row_active[rec->col_ind[k]] >= 0) --uses[rec->col_ind[k]];
      clk_charge(counter, 2 * static_cast<uint64_t>(ce - cb));
    }
  }
  mem_free(env->allocator, &uses);
  mem_free(env->allocator, &prods);
  return st;
}
