// conflict_file: the conflict LP writer.
//
// The conflict is written as a model of its own: every row and bound that no
// excluded group names, with a zero objective in the model's sense, the
// model's names (unnamed items "c<i>" and "x<j>" by their 1-based index in
// the model), column types unless the conflict came from the IIS path, and,
// when kept rows include equality rows, a last row "sum_eq" holding their sum,
// which the LP writer puts out as comment lines; the kept quadratic
// constraints, SOS sets and indicator constraints follow, on the kept columns
// and with the model's names (or its default ones).
#include <cstdio>
#include <cstring>

#include "analysis/conflict_refiner.h"
#include "files/files.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

constexpr double kInfBound = 1e20;

// Column flag bits.
constexpr unsigned kKeepLower = 1, kKeepUpper = 2, kInKeptRow = 4;

// A name per kept item: the model's, or the letter and the 1-based model index.
struct NameList {
  char **ptr = nullptr;   // [count] into store
  char *store = nullptr;  // the characters
};

int make_names(Environment *env, char *const *model_names, int count, const int *map, char letter, int kept,
               NameList *out) {
  int64_t bytes = 0;
  for (int i = 0; i < count; ++i)
    if (map[i] >= 0)
      bytes += model_names && model_names[i] ? static_cast<int64_t>(std::strlen(model_names[i])) + 1 : 24;
  out->ptr = mem_alloc_n<char *>(env, kept);
  out->store = mem_alloc_n<char>(env, bytes > 0 ? bytes : 1);
  if (!out->ptr || !out->store) return VRNERR_NO_MEMORY;
  int64_t at = 0;
  for (int i = 0; i < count; ++i) {
    if (map[i] < 0) continue;
    char *p = out->store + at;
    if (model_names && model_names[i]) {
      const size_t n = std::strlen(model_names[i]) + 1;
      std::memcpy(p, model_names[i], n);
      at += static_cast<int64_t>(n);
    } else {
      const int n = std::snprintf(p, 24, "%c%lld", letter, static_cast<long long>(i) + 1);
      at += n + 1;
    }
    out->ptr[map[i]] = p;
  }
  return 0;
}

void free_names(Environment *env, NameList *n) {
  mem_free_env(env, &n->ptr);
  mem_free_env(env, &n->store);
}

// An indicator constraint's data, read into scratch from the allocator.
struct Ind {
  int col = -1, comp = 0, nz = 0, kind = 1;
  double rhs = 0;
  char sense = 'L';
  int *ind = nullptr;
  double *val = nullptr;
};

int read_ind(Environment *env, vrnlp *lp, int k, Ind *I) {
  int surplus = 0;
  int r = gc_get_indicator(env, lp, &I->col, &I->comp, &I->nz, &I->rhs, &I->sense, nullptr, nullptr, 0, &surplus,
                           &I->kind, k);
  if (r == VRNERR_NEGATIVE_SURPLUS) r = 0;
  if (r) return r;
  const int room = -surplus;
  I->ind = mem_alloc_n<int>(env, room);
  I->val = mem_alloc_n<double>(env, room);
  if (!I->ind || !I->val) return VRNERR_NO_MEMORY;
  return gc_get_indicator(env, lp, &I->col, &I->comp, &I->nz, &I->rhs, &I->sense, I->ind, I->val, room, &surplus,
                          &I->kind, k);
}

void free_ind(Environment *env, Ind *I) {
  mem_free_env(env, &I->ind);
  mem_free_env(env, &I->val);
}

// What the stages of conf_write_conflict_lp share: the model's data read at
// its start (arrays its clean-up frees), the marks of what the conflict keeps
// and the problem being built.  The references are the writer's own locals.
struct ConflictLp {
  Environment *env;
  vrnlp *lp;
  const ConflictGroups *c;
  const ProblemData *d;
  int m, n;
  int &st;
  int *rowmap, *colmap;
  unsigned *flags;
  double *lb, *ub, *rhs, *rng;
  char *sense;
  int64_t *rbeg;
  int *rind;
  double *rval;
  int64_t total;
  double *&sumval;
  int *&sumind;
  NameList &rnames, &cnames;
  char *&qname;
  vrnlp *&q;
  // Set by the marks: the column types, the SOS sets and indicator
  // constraints with their groups' statuses, the numbers of kept rows and
  // columns.
  const char *ctype = nullptr;
  const SosSetStore *sos = nullptr;
  int nsos = 0;
  int *sosmark = nullptr;
  int nind = 0;
  int *indmark = nullptr;
  int nqc = 0;
  int *qcmark = nullptr;
  int kr = 0, kc = 0;
};

// The marks: rows by their group's status, the bounds, SOS sets and indicator
// constraints the conflict keeps, the kept rows numbered and their columns and
// those of the kept sets flagged.  0 or 1001 (the caller cleans up).
int mark_kept(ConflictLp &w) {
  Environment *env = w.env;
  vrnlp *lp = w.lp;
  const ConflictGroups *c = w.c;
  const ProblemData *d = w.d;
  const int m = w.m, n = w.n;
  int *rowmap = w.rowmap;
  unsigned *flags = w.flags;
  const double *lb = w.lb, *ub = w.ub;
  const int64_t *rbeg = w.rbeg;
  const int *rind = w.rind;
  // Marks: rows by their group's status (0 in no group), bounds kept unless excluded.
  const char *ctype = d->ctype;
  for (int i = 0; i < m; ++i) rowmap[i] = 0;
  for (int j = 0; j < n; ++j) {
    unsigned f = 0;
    if (ctype && ctype[j] == 'B') {
      if (lb[j] > 0) f |= kKeepLower;
      if (ub[j] < 1) f |= kKeepUpper;
    } else {
      if (lb[j] > -kInfBound) f |= kKeepLower;
      if (ub[j] < kInfBound) f |= kKeepUpper;
    }
    flags[j] = f;
  }
  const SosSetStore *sos = d->sos;
  const int nsos = sos ? sos->count : 0;
  int *sosmark = mem_alloc_n<int>(env, nsos);
  if (!sosmark) return VRNERR_NO_MEMORY;
  for (int k = 0; k < nsos; ++k) sosmark[k] = 0;
  const int nind = gc_count_by_kind(env, lp, d->gconstrs, CONF_KIND_INDICATOR);
  int *indmark = mem_alloc_n<int>(env, nind);
  if (!indmark) {
    mem_free_env(env, &sosmark);
    return VRNERR_NO_MEMORY;
  }
  for (int k = 0; k < nind; ++k) indmark[k] = 0;
  const int nqc = qc_get_num_qconstrs(env, lp);
  int *qcmark = mem_alloc_n<int>(env, nqc);
  if (!qcmark) {
    mem_free_env(env, &sosmark);
    mem_free_env(env, &indmark);
    return VRNERR_NO_MEMORY;
  }
  for (int k = 0; k < nqc; ++k) qcmark[k] = 0;
  for (int64_t g = 0; g < c->groups; ++g) {
    const int32_t s = c->statuses[g];
    const int64_t end = g + 1 < c->groups ? c->begins[g + 1] : c->members;
    for (int64_t k = c->begins[g]; k < end; ++k) {
      const int x = c->indices[k];
      switch (c->kinds[k]) {
        case CONF_KIND_LINEAR:
          if (x >= 0 && x < m) rowmap[x] = s;
          break;
        case CONF_KIND_LOWER:
          if (s == CONF_EXCLUDED && x >= 0 && x < n) flags[x] &= ~kKeepLower;
          break;
        case CONF_KIND_UPPER:
          if (s == CONF_EXCLUDED && x >= 0 && x < n) flags[x] &= ~kKeepUpper;
          break;
        case CONF_KIND_QUADRATIC:
          if (x >= 0 && x < nqc) qcmark[x] = s;
          break;
        case CONF_KIND_SOS:
          if (x >= 0 && x < nsos) sosmark[x] = s;
          break;
        case CONF_KIND_INDICATOR:
          if (x >= 0 && x < nind) indmark[x] = s;
          break;
        default: break;
      }
    }
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(c->members));
  int kr = 0;
  for (int i = 0; i < m; ++i) {
    if (rowmap[i] == CONF_EXCLUDED) {
      rowmap[i] = -1;
      continue;
    }
    rowmap[i] = kr++;
    for (int64_t k = rbeg[i]; k < rbeg[i + 1]; ++k) flags[rind[k]] |= kInKeptRow;
  }
  // The columns of kept quadratic constraints and the members of kept SOS
  // sets are kept columns.
  uint64_t qwork = 0;
  for (int k = 0; k < nqc; ++k) {
    if (qcmark[k] == CONF_EXCLUDED) continue;
    const Qconstr *qc = lp->qconstrs->items[k];
    for (int q = 0; q < qc->linnz; ++q) flags[qc->linind[q]] |= kInKeptRow;
    for (int64_t q = 0; q < qc->qnz; ++q) {
      flags[qc->qrow[q]] |= kInKeptRow;
      flags[qc->qcol[q]] |= kInKeptRow;
    }
    qwork += static_cast<uint64_t>(qc->linnz) + 2u * static_cast<uint64_t>(qc->qnz);
  }
  clk_charge(env_counter(env), qwork);
  for (int k = 0; k < nsos; ++k)
    if (sosmark[k] != CONF_EXCLUDED)
      for (int64_t q = sos->begins[k]; q < sos->begins[k + 1]; ++q) flags[sos->members[q]] |= kInKeptRow;
  w.ctype = ctype;
  w.sos = sos;
  w.nsos = nsos;
  w.sosmark = sosmark;
  w.nind = nind;
  w.indmark = indmark;
  w.nqc = nqc;
  w.qcmark = qcmark;
  w.kr = kr;
  return 0;
}

// The columns of the kept indicator constraints flagged too, then the kept
// columns numbered.  A failure to read a constraint is left in w.st.
void keep_indicator_columns(ConflictLp &w) {
  Environment *env = w.env;
  vrnlp *lp = w.lp;
  const int n = w.n;
  int &st = w.st;
  int *colmap = w.colmap;
  unsigned *flags = w.flags;
  const int64_t total = w.total;
  const int nind = w.nind;
  const int *indmark = w.indmark;
  for (int k = 0; k < nind && !st; ++k) {
    if (indmark[k] == CONF_EXCLUDED) continue;
    Ind I;
    st = read_ind(env, lp, k, &I);
    if (!st) {
      if (I.col >= 0 && I.col < n) flags[I.col] |= kInKeptRow;
      for (int q2 = 0; q2 < I.nz; ++q2) flags[I.ind[q2]] |= kInKeptRow;
    }
    free_ind(env, &I);
  }
  int kc = 0;
  for (int j = 0; j < n; ++j) colmap[j] = flags[j] ? kc++ : -1;
  clk_charge(env_counter(env), 10u * static_cast<uint64_t>(kc) + static_cast<uint64_t>(total));
  w.kc = kc;
}

// The names of the kept rows and columns, and the conflict problem with its
// columns and rows (and their ranges).
void build_conflict_problem(ConflictLp &w) {
  Environment *env = w.env;
  vrnlp *lp = w.lp;
  const ConflictGroups *c = w.c;
  const ProblemData *d = w.d;
  const int m = w.m, n = w.n;
  int &st = w.st;
  const int *rowmap = w.rowmap, *colmap = w.colmap;
  const unsigned *flags = w.flags;
  const double *lb = w.lb, *ub = w.ub, *rhs = w.rhs, *rng = w.rng;
  const char *sense = w.sense;
  const int64_t *rbeg = w.rbeg;
  const int *rind = w.rind;
  const double *rval = w.rval;
  const int64_t total = w.total;
  NameList &rnames = w.rnames, &cnames = w.cnames;
  char *&qname = w.qname;
  vrnlp *&q = w.q;
  const char *ctype = w.ctype;
  const int kr = w.kr, kc = w.kc;
  // Names and the problem.
  st = make_names(env, lp_has_row_names(lp) ? d->rowname : nullptr, m, rowmap, 'c', kr, &rnames);
  if (!st) st = make_names(env, lp_has_col_names(lp) ? d->colname : nullptr, n, colmap, 'x', kc, &cnames);
  if (!st) {
    const char *base = d->name ? d->name : "";
    const size_t len = std::strlen(base) + sizeof "_conflict";
    qname = mem_alloc_n<char>(env, static_cast<int64_t>(len));
    if (!qname) st = VRNERR_NO_MEMORY;
    else std::snprintf(qname, len, "%s_conflict", base);
  }
  if (!st) q = lp_create_problem(env, &st, qname);
  if (!st && !q) st = VRNERR_NO_MEMORY;
  if (!st && lp_get_objsen(lp) != 1) st = lp_chg_objsen(env, q, lp_get_objsen(lp));
  if (!st && kc > 0) {
    double *clb = mem_alloc_n<double>(env, kc), *cub = mem_alloc_n<double>(env, kc), *zero = mem_alloc_n<double>(env, kc);
    char *ct = nullptr;
    const bool types = ctype && c->algorithm != 4;
    if (types) ct = mem_alloc_n<char>(env, kc);
    if (!clb || !cub || !zero || (types && !ct)) {
      st = VRNERR_NO_MEMORY;
    } else {
      for (int j = 0; j < n; ++j) {
        const int k = colmap[j];
        if (k < 0) continue;
        zero[k] = 0.0;
        if (ctype && ctype[j] == 'B') {
          clb[k] = lb[j];
          cub[k] = ub[j];
        } else {
          clb[k] = flags[j] & kKeepLower ? lb[j] : (ctype && (ctype[j] == 'S' || ctype[j] == 'N')) ? 0.0 : -kInfBound;
          cub[k] = flags[j] & kKeepUpper ? ub[j] : kInfBound;
        }
        if (types) ct[k] = ctype[j];
      }
      st = lp_new_cols(env, q, kc, zero, clb, cub, ct, cnames.ptr);
    }
    mem_free_env(env, &clb);
    mem_free_env(env, &cub);
    mem_free_env(env, &zero);
    mem_free_env(env, &ct);
  }
  if (!st && kr > 0) {
    double *qr = mem_alloc_n<double>(env, kr), *qv = mem_alloc_n<double>(env, total);
    char *qs = mem_alloc_n<char>(env, kr);
    int64_t *qb = mem_alloc_n<int64_t>(env, kr);
    int *qi = mem_alloc_n<int>(env, total);
    if (!qr || !qv || !qs || !qb || !qi) {
      st = VRNERR_NO_MEMORY;
    } else {
      int64_t p = 0;
      for (int i = 0; i < m; ++i) {
        const int r = rowmap[i];
        if (r < 0) continue;
        qr[r] = rhs[i];
        qs[r] = sense[i];
        qb[r] = p;
        for (int64_t k = rbeg[i]; k < rbeg[i + 1]; ++k) {
          qi[p] = colmap[rind[k]];
          qv[p++] = rval[k];
        }
      }
      st = lp_add_rows(env, q, 0, kr, p, qr, qs, qb, qi, qv, nullptr, rnames.ptr);
      if (!st && rng) {
        int *ri = mem_alloc_n<int>(env, kr);
        double *rv = mem_alloc_n<double>(env, kr);
        if (!ri || !rv) {
          st = VRNERR_NO_MEMORY;
        } else {
          for (int i = 0; i < m; ++i)
            if (rowmap[i] >= 0) {
              ri[rowmap[i]] = rowmap[i];
              rv[rowmap[i]] = rng[i];
            }
          st = lp_chg_rngval(env, q, kr, ri, rv);
        }
        mem_free_env(env, &ri);
        mem_free_env(env, &rv);
      }
    }
    mem_free_env(env, &qr);
    mem_free_env(env, &qv);
    mem_free_env(env, &qs);
    mem_free_env(env, &qb);
    mem_free_env(env, &qi);
  }
}

// The kept quadratic constraints on the mapped columns, in model order, with
// the model's names or its default ones.
void add_qconstrs(ConflictLp &w) {
  Environment *env = w.env;
  int &st = w.st;
  const int *colmap = w.colmap;
  for (int k = 0; k < w.nqc && !st; ++k) {
    if (w.qcmark[k] == CONF_EXCLUDED) continue;
    const Qconstr *qc = w.lp->qconstrs->items[k];
    int *li = mem_alloc_n<int>(env, qc->linnz > 0 ? qc->linnz : 1);
    int *qr = mem_alloc_n<int>(env, qc->qnz > 0 ? qc->qnz : 1), *qk = mem_alloc_n<int>(env, qc->qnz > 0 ? qc->qnz : 1);
    if (!li || !qr || !qk) {
      st = VRNERR_NO_MEMORY;
    } else {
      for (int q = 0; q < qc->linnz; ++q) li[q] = colmap[qc->linind[q]];
      for (int64_t q = 0; q < qc->qnz; ++q) {
        qr[q] = colmap[qc->qrow[q]];
        qk[q] = colmap[qc->qcol[q]];
      }
      char buffer[32];
      st = qc_add_qconstr(env, w.q, qc->linnz, qc->qnz, qc->rhs, qc->sense, li, qc->linval, qr, qk, qc->qval,
                          qc_get_qconstr_name(w.lp, k, buffer));
    }
    mem_free_env(env, &li);
    mem_free_env(env, &qr);
    mem_free_env(env, &qk);
  }
}

// The sum of the kept equality rows as a last row, then the kept quadratic
// constraints, SOS sets and indicator constraints.
void add_sum_sets_and_indicators(ConflictLp &w, int *sum_row) {
  Environment *env = w.env;
  vrnlp *lp = w.lp;
  const int m = w.m;
  int &st = w.st;
  const int *rowmap = w.rowmap, *colmap = w.colmap;
  const double *rhs = w.rhs;
  const char *sense = w.sense;
  const int64_t *rbeg = w.rbeg;
  const int *rind = w.rind;
  const double *rval = w.rval;
  double *&sumval = w.sumval;
  int *&sumind = w.sumind;
  vrnlp *q = w.q;
  const SosSetStore *sos = w.sos;
  const int nsos = w.nsos, nind = w.nind;
  const int *sosmark = w.sosmark, *indmark = w.indmark;
  const int kr = w.kr, kc = w.kc;
  // The sum of the kept equality rows.
  if (!st && kr > 0) {
    sumval = mem_alloc_n<double>(env, kc);
    sumind = mem_alloc_n<int>(env, kc);
    if (!sumval || !sumind) st = VRNERR_NO_MEMORY;
  }
  if (!st && kr > 0) {
    for (int k = 0; k < kc; ++k) sumval[k] = 0.0;
    double sumrhs = 0.0;
    bool any_eq = false;
    for (int i = 0; i < m; ++i) {
      if (rowmap[i] < 0 || sense[i] != 'E') continue;
      any_eq = true;
      sumrhs += rhs[i];
      for (int64_t k = rbeg[i]; k < rbeg[i + 1]; ++k) sumval[colmap[rind[k]]] += rval[k];
    }
    int cnt = 0;
    if (any_eq)
      for (int k = 0; k < kc; ++k)
        if (sumval[k] > 1e-13 || sumval[k] < -1e-13) {
          sumind[cnt] = k;
          sumval[cnt++] = sumval[k];
        }
    if (cnt > 0) {
      const char E = 'E';
      const int64_t b0 = 0;
      const char *nm[1] = {"sum_eq"};
      st = lp_add_rows(env, q, 0, 1, cnt, &sumrhs, &E, &b0, sumind, sumval, nullptr, nm);
      if (!st) *sum_row = 1;
    }
  }
  if (q) add_qconstrs(w);
  // Kept SOS sets, in model order, on the mapped columns with their names.
  for (int k = 0; k < nsos && !st; ++k) {
    if (sosmark[k] == CONF_EXCLUDED) continue;
    const int64_t b = sos->begins[k], e = sos->begins[k + 1];
    int *mi = mem_alloc_n<int>(env, e - b);
    if (!mi) {
      st = VRNERR_NO_MEMORY;
      break;
    }
    for (int64_t p = b; p < e; ++p) mi[p - b] = colmap[sos->members[p]];
    const int64_t zero = 0;
    const char *nm = gc_get_name(env, lp, CONF_KIND_SOS, k);
    const char *names[1] = {nm};
    st = mip_add_sos(env, q, 1, e - b, &sos->types[k], &zero, mi, sos->weights + b, nm ? names : nullptr);
    mem_free_env(env, &mi);
  }
  // Kept indicator constraints, in model order, after the sets.
  for (int k = 0; k < nind && !st && q; ++k) {
    if (indmark[k] == CONF_EXCLUDED) continue;
    Ind I;
    st = read_ind(env, lp, k, &I);
    if (!st) {
      for (int q2 = 0; q2 < I.nz; ++q2) I.ind[q2] = colmap[I.ind[q2]];
      const int col = I.col >= 0 ? colmap[I.col] : -1;
      st = gc_add_indicator(env, q, col, I.comp, I.nz, I.sense, I.rhs, I.ind, I.val, I.kind,
                            gc_get_name(env, lp, CONF_KIND_INDICATOR, k));
    }
    free_ind(env, &I);
  }
}

}  // namespace

int conf_write_conflict_lp(Environment *env, vrnlp *lp, vrnlp **out, int *sum_row) {
  *sum_row = 0;
  *out = nullptr;
  const ConflictGroups *c = lp->conflict;
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  int st = 0;
  int *rowmap = mem_alloc_n<int>(env, m), *colmap = mem_alloc_n<int>(env, n);
  unsigned *flags = mem_alloc_n<unsigned>(env, n);
  double *lb = mem_alloc_n<double>(env, n), *ub = mem_alloc_n<double>(env, n);
  double *rhs = mem_alloc_n<double>(env, m), *rng = nullptr;
  char *sense = mem_alloc_n<char>(env, m);
  int64_t *rbeg = mem_alloc_n<int64_t>(env, m + 1);
  int *rind = nullptr;
  double *rval = nullptr;
  double *sumval = nullptr;
  int *sumind = nullptr;
  NameList rnames, cnames;
  char *qname = nullptr;
  vrnlp *q = nullptr;
  auto cleanup = [&] {
    mem_free_env(env, &rowmap);
    mem_free_env(env, &colmap);
    mem_free_env(env, &flags);
    mem_free_env(env, &lb);
    mem_free_env(env, &ub);
    mem_free_env(env, &rhs);
    mem_free_env(env, &rng);
    mem_free_env(env, &sense);
    mem_free_env(env, &rbeg);
    mem_free_env(env, &rind);
    mem_free_env(env, &rval);
    mem_free_env(env, &sumval);
    mem_free_env(env, &sumind);
    mem_free_env(env, &qname);
    free_names(env, &rnames);
    free_names(env, &cnames);
  };
  if (!rowmap || !colmap || !flags || !lb || !ub || !rhs || !sense || !rbeg) {
    cleanup();
    return VRNERR_NO_MEMORY;
  }
  if (n > 0) {
    st = lp_get_lb(env, lp, lb, 0, n - 1);
    if (!st) st = lp_get_ub(env, lp, ub, 0, n - 1);
  }
  int64_t total = 0;
  if (!st && m > 0) {
    st = lp_get_rhs(env, lp, rhs, 0, m - 1);
    if (!st) st = lp_get_sense(env, lp, sense, 0, m - 1);
    if (!st && d->rngval) {
      rng = mem_alloc_n<double>(env, m);
      st = rng ? lp_get_rngval(env, lp, rng, 0, m - 1) : VRNERR_NO_MEMORY;
    }
    int64_t nz = 0, surplus = 0;
    if (!st) {
      st = lp_get_rows(env, lp, &nz, rbeg, nullptr, nullptr, 0, &surplus, 0, m - 1);
      if (st == VRNERR_NEGATIVE_SURPLUS) st = 0;
    }
    total = -surplus;
    if (!st) {
      rind = mem_alloc_n<int>(env, total);
      rval = mem_alloc_n<double>(env, total);
      st = rind && rval ? lp_get_rows(env, lp, &nz, rbeg, rind, rval, total, &surplus, 0, m - 1) : VRNERR_NO_MEMORY;
    }
    rbeg[m] = total;
  }
  if (st) {
    cleanup();
    return st;
  }
  ConflictLp w{env, lp, c, d, m, n, st, rowmap, colmap, flags, lb, ub, rhs, rng, sense, rbeg, rind, rval, total,
               sumval, sumind, rnames, cnames, qname, q};
  st = mark_kept(w);
  if (st) {
    cleanup();
    return st;
  }
  keep_indicator_columns(w);
  build_conflict_problem(w);
  add_sum_sets_and_indicators(w, sum_row);
  mem_free_env(env, &w.sosmark);
  mem_free_env(env, &w.indmark);
  mem_free_env(env, &w.qcmark);
  cleanup();
  *out = q;
  return st;
}

namespace {

int write_conflict(Environment *env, vrnlp *lp, const char *filename, vrniodevice *dev) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!conf_has_conflict(env, lp)) return VRNERR_NO_CONFLICT_AVAILABLE;
  vrnlp *q = nullptr;
  int sum = 0;
  st = conf_write_conflict_lp(env, lp, &q, &sum);
  if (!st) st = lpf_write_stream(env, q, filename, dev, 0, sum);
  if (q) lp_free_problem(env, &q);
  return st;
}

}  // namespace

int conf_clpwrite(Environment *env, vrnlp *lp, const char *filename) { return write_conflict(env, lp, filename, nullptr); }

int conf_clpwrite_dev(Environment *env, vrnlp *lp, const char *filename, vrniodevice *dev) {
  if (!dev) return VRNERR_NULL_POINTER;
  return write_conflict(env, lp, filename, dev);
}
