// coef_strengthening: coefficient strengthening of inequality rows with integer
// columns.  In a '<=' row whose maximum activity exceeds the right-hand side
// by H (finite), an integer column with |a| > H can have its coefficient cut
// to sign(a) H, the right-hand side moving by (a - sign(a) H) times the bound
// at which the column's term is largest: every integer point of the row is
// kept (the row is redundant when the column is away from that bound and
// unchanged at it) and fractional points are cut off.  '>=' rows are the
// same mirrored; 'E' and ranged rows are left alone.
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

void pre_strengthen_coefficients(PresolveRecord *rec, WorkCounter *counter) {
  if (!rec || !rec->col_type) return;
  const int m = rec->orig_rows;
  const bool queued = rec->queue_mode && rec->cur_rows && rec->cur_rows_len < m;
  const int visits = queued ? rec->cur_rows_len : m;
  const double min_excess = 100 * rec->eprhs;
  for (int q = 0; q < visits; ++q) {
    const int i = queued ? rec->cur_rows[q] : q;
    clk_charge(counter, 3);
    if (rec->row_active[i] <= 0) continue;
    double rhs = 0;
    const char sense = pre_row_sense_rhs(rec, i, &rhs, nullptr);
    if (sense != 'L' && sense != 'G') continue;
    const double L = sense == 'L' ? 1.0 : -1.0;
    const int inf = sense == 'L' ? rec->row_max_inf[i] : rec->row_min_inf[i];
    const double H = sense == 'L' ? rec->row_max_act[i] - rhs : rhs - rec->row_min_act[i];
    if (inf != 0 || !(H > min_excess)) continue;
    // Below level 2 only integral excesses, so integral rows stay integral.
    if (rec->coeredind < 2 && H - std::floor(H + 1e-10) > 1e-10) continue;
    const int64_t b = rec->row_beg[i], e = rec->row_beg[i + 1];
    clk_charge(counter, 7 * static_cast<uint64_t>(e - b));
    bool changed = false;
    for (int64_t k = b; k < rec->row_beg[i + 1]; ++k) {
      const int j = rec->row_ind[k];
      if (rec->col_active[j] < 0 || !pre_col_is_integer(rec, j)) continue;
      const double a = rec->row_val[k];
      if (!(std::fabs(a) > H + (1 + std::fabs(a)) * 1e-10)) continue;
      const double na = a > 0 ? H : -H;
      const double d = a - na;
      const double S = (a > 0 ? 1.0 : -1.0) * L > 0 ? rec->ub[j] : rec->lb[j];
      if (S != 0) {
        rhs -= d * S;
        rec->row_mag[i] += std::fabs(d * S);
        rec->coefs_changed += 1;
      }
      pre_chg_row_coef(rec, i, j, a, na, counter);
      changed = true;
    }
    if (changed) {
      if (sense == 'L')
        rec->row_hi[i] = rhs;
      else
        rec->row_lo[i] = rhs;
      pre_cover_row_sides(rec, i);
    }
  }
}
