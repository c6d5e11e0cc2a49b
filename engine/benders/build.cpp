// build: the master LP (master columns and rows, objective sense and constant,
// one eta column per subproblem with an objective) and the subproblem LPs
// (copies of the master columns their rows hold, own columns with their costs
// in minimisation form, the rows that touch the subproblem with 'L' rows
// turned into 'G' rows, link rows taken out into link lists, phase-one
// columns).  One row-wise copy of the problem in block order serves every LP:
// each LP gets one column append and one row append.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "benders/benders.h"
#include "lpopt/lpopt.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// Takes the address of the pointer because mem_free is handed that address, not the block itself.
// A null pointer is skipped, so cleanup paths can pass everything they may have allocated.
template <class T>
void drop(Environment *env, T **p) {
  if (*p) mem_free(env->allocator, static_cast<void *>(p));
}

void warn(Environment *env, const char *text) { msg_printf(env, env->channel_ptr[1], "%s", text); }

// The row-wise working copy of the problem in block order.
struct BendersRowCopy {
  // Indexed by block position, not by problem row: row p of the copy is problem row rowOrder[p]
  // and its entries run from rowBegin[p] to rowBegin[p + 1] - 1.
  int64_t *rowBegin;   // [rows + 1]
  int *rowColumn;      // [nonzeros] the column's index in the LP of the row's block
  double *rowValue;    // [nonzeros]
  int *rowOrder;       // [rows] problem row at each block position
  // Block 0 is the master and blocks 1 to k are the subproblems. Block b covers positions
  // blockRowStart[b] up to but not including blockRowStart[b + 1], hence k + 2 entries.
  int *blockRowStart;  // [k + 2]
  int *columnOrder;    // [columns] problem column at each block position
  int *blockColumnStart;  // [k + 2]
};

// Works on a partly filled copy too, provided the struct was zeroed first. row_copy_fill relies on
// this: when an allocation fails it frees only its own scratch arrays and leaves the members to
// this call.
void row_copy_free(Environment *env, BendersRowCopy *c) {
  drop(env, &c->rowBegin);
  drop(env, &c->rowColumn);
  drop(env, &c->rowValue);
  drop(env, &c->rowOrder);
  drop(env, &c->blockRowStart);
  drop(env, &c->columnOrder);
  drop(env, &c->blockColumnStart);
}

// Rows and columns to blocks: a row takes the block of its subproblem
// columns (a master row has none); 2002 when a row holds columns of two
// subproblems.
int assign_blocks(Environment *env, const ProblemData *d, int k, const int *partition, int *rowBlock,
                  int *rowCount, int *columnCount, int *position) {
  uint64_t work = 0;
  // partition values must lie in 0..k, since they index these arrays of k + 1 counters.
  for (int b = 0; b <= k; ++b) rowCount[b] = columnCount[b] = 0;
  for (int i = 0; i < d->nrows; ++i) rowBlock[i] = 0;
  for (int j = 0; j < d->ncols; ++j) {
    int b = partition[j];
    // The position counts within the column's own block, starting at 0. build_decomposition later
    // shifts the subproblem positions past the master columns.
    position[j] = columnCount[b]++;
    // Master columns are not scanned, so they never decide a row's block. A row with master
    // columns and columns of block 3 goes to block 3, while a row with master columns only, or
    // with no entries, keeps block 0.
    if (b > 0) {
      for (int64_t e = d->matbeg[j], end = e + d->matcnt[j]; e < end; ++e) {
        int i = d->matind[e];
        if (rowBlock[i] == 0) rowBlock[i] = b;
        else if (rowBlock[i] != b) return VRNERR_BAD_DECOMPOSITION;
      }
      work += 2 * static_cast<uint64_t>(d->matcnt[j]);
    }
  }
  // Rows can be counted only after every column has been seen, because a row's block is not
  // settled before that. After the error return above, rowCount still holds zeros and must not be
  // used.
  for (int i = 0; i < d->nrows; ++i) ++rowCount[rowBlock[i]];
  clk_charge(env_counter(env), work + 4 * static_cast<uint64_t>(d->ncols) + 3 * static_cast<uint64_t>(d->nrows));
  return 0;
}

// The row copy in block order; entries carry the column's index in the LP of
// the row's block (position, with the own columns after the master copies).
int row_copy_fill(Environment *env, const ProblemData *d, int k, const int *partition, const int *rowBlock,
                  const int *rowCount, const int *columnCount, const int *position, BendersRowCopy *c) {
  const int m = d->nrows, n = d->ncols;
  int64_t nz = 0;
  for (int j = 0; j < n; ++j) nz += d->matcnt[j];
  c->rowBegin = mem_alloc_n<int64_t>(env, m + 1);
  c->rowColumn = mem_alloc_n<int>(env, nz);
  c->rowValue = mem_alloc_n<double>(env, nz);
  c->rowOrder = mem_alloc_n<int>(env, m);
  c->blockRowStart = mem_alloc_n<int>(env, k + 2);
  c->columnOrder = mem_alloc_n<int>(env, n);
  c->blockColumnStart = mem_alloc_n<int>(env, k + 2);
  int *rowPos = mem_alloc_n<int>(env, m);
  int64_t *fill = mem_alloc_n<int64_t>(env, m);
  if (!c->rowBegin || !c->rowColumn || !c->rowValue || !c->rowOrder || !c->blockRowStart || !c->columnOrder ||
      !c->blockColumnStart || !rowPos || !fill) {
    drop(env, &rowPos);
    drop(env, &fill);
    return VRNERR_NO_MEMORY;
  }
  c->blockRowStart[0] = c->blockColumnStart[0] = 0;
  for (int b = 0; b <= k; ++b) {
    c->blockRowStart[b + 1] = c->blockRowStart[b] + rowCount[b];
    // For b > 0 the caller has already added the master count to columnCount[b], so it is
    // subtracted here to get the own columns. With 3 master columns and 4 own columns in block 1,
    // columnCount is 3, 7 and the starts become 0, 3, 7.
    c->blockColumnStart[b + 1] = c->blockColumnStart[b] + (b == 0 ? columnCount[0] : columnCount[b] - columnCount[0]);
  }
  // Positions of rows and columns in block order (problem order inside a block).
  int *nextRow = mem_alloc_n<int>(env, k + 1);
  int *nextCol = mem_alloc_n<int>(env, k + 1);
  if (!nextRow || !nextCol) {
    drop(env, &nextRow);
    drop(env, &nextCol);
    drop(env, &rowPos);
    drop(env, &fill);
    return VRNERR_NO_MEMORY;
  }
  for (int b = 0; b <= k; ++b) {
    nextRow[b] = c->blockRowStart[b];
    nextCol[b] = c->blockColumnStart[b];
  }
  // Going through the rows in problem order keeps that order inside each block. rowPos is the
  // inverse of rowOrder and is needed below, where the entries come with problem row numbers.
  for (int i = 0; i < m; ++i) {
    int p = nextRow[rowBlock[i]]++;
    c->rowOrder[p] = i;
    rowPos[i] = p;
  }
  for (int j = 0; j < n; ++j) c->columnOrder[nextCol[partition[j]]++] = j;
  drop(env, &nextRow);
  drop(env, &nextCol);
  // Row lengths, then the entries column by column in block order so that each
  // row lists its columns in block order.
  for (int p = 0; p <= m; ++p) c->rowBegin[p] = 0;
  // Lengths are counted one slot ahead, so that the running sum turns them into starts in place.
  // Row lengths 2, 0, 3 are stored as 0, 2, 0, 3 and become 0, 2, 2, 5.
  for (int j = 0; j < n; ++j)
    for (int64_t e = d->matbeg[j], end = e + d->matcnt[j]; e < end; ++e) ++c->rowBegin[rowPos[d->matind[e]] + 1];
  for (int p = 0; p < m; ++p) c->rowBegin[p + 1] += c->rowBegin[p];
  // The write cursors are a separate copy because the filling loop moves them, while rowBegin must
  // keep the row starts for the readers.
  for (int p = 0; p < m; ++p) fill[p] = c->rowBegin[p];
  // Block 0 comes first in columnOrder, so the master columns stand before the subproblem's own
  // columns in each row. Walking the columns in problem order instead would mix the two groups.
  for (int q = 0; q < n; ++q) {
    int j = c->columnOrder[q];
    for (int64_t e = d->matbeg[j], end = e + d->matcnt[j]; e < end; ++e) {
      int p = rowPos[d->matind[e]];
      int64_t at = fill[p]++;
      // position[j] already includes the shift by the master count for subproblem columns. In a
      // subproblem row, an index below the master count is therefore a master column and a larger
      // one is an own column.
      c->rowColumn[at] = position[j];
      c->rowValue[at] = d->matval[e];
    }
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(nz) + 2 * static_cast<uint64_t>(m + n));
  drop(env, &rowPos);
  drop(env, &fill);
  return 0;
}

// Appends the block's rows to the target LP; a subproblem's 'L' rows become
// 'G' rows with negated coefficients and right-hand sides.  With localOf a
// master column at position q < m0 becomes copy column localOf[q], and the
// own columns follow the copyCount copies.
int add_block_rows(Environment *env, vrnlp *target, int block, const ProblemData *d, const BendersRowCopy *c,
                   int subproblem, const int *localOf = nullptr, int m0 = 0, int copyCount = 0) {
  const int first = c->blockRowStart[block], last = c->blockRowStart[block + 1];
  const int rcnt = last - first;
  // A block without rows still has columns that were just appended, so pending changes are applied
  // here as they are at the end of the normal path. Callers can then read the LP's data directly.
  if (rcnt == 0) return lp_prepare_query(env, target);
  const int64_t base = c->rowBegin[first];
  const int64_t nz = c->rowBegin[last] - base;
  auto *beg = mem_alloc_n<int64_t>(env, rcnt);
  auto *rhs = mem_alloc_n<double>(env, rcnt);
  auto *sense = mem_alloc_n<char>(env, rcnt);
  auto *val = mem_alloc_n<double>(env, nz);
  int *ind = localOf ? mem_alloc_n<int>(env, nz) : nullptr;
  const char **names = d->rowname ? mem_alloc_n<const char *>(env, rcnt) : nullptr;
  int st = 0;
  if (!beg || !rhs || !sense || !val || (localOf && !ind) || (d->rowname && !names)) st = VRNERR_NO_MEMORY;
  if (st == 0 && localOf) {
    for (int64_t e = 0; e < nz; ++e) {
      const int q = c->rowColumn[base + e];
      // With m0 = 10 and two copies, where localOf[7] = 1, master position 7 becomes column 1, and
      // index 12, the third own column, becomes 12 - 10 + 2 = 4.
      ind[e] = q < m0 ? localOf[q] : q - m0 + copyCount;
    }
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(nz));
  }
  if (st == 0) {
    for (int r = 0; r < rcnt; ++r) {
      int i = c->rowOrder[first + r];
      // The starts are made relative to the block's first entry, because the index and value
      // arrays passed below begin at that entry and not at the start of the whole copy.
      beg[r] = c->rowBegin[first + r] - base;
      // Only 'L' rows of a subproblem are flipped; master rows keep their form. For example 2x + y
      // <= 8 becomes -2x - y >= -8. Sense, right-hand side and every coefficient must change
      // together or the row means something else.
      bool flip = subproblem && d->sense[i] == 'L';
      sense[r] = flip ? 'G' : d->sense[i];
      rhs[r] = flip ? -d->rhs[i] : d->rhs[i];
      if (names) names[r] = d->rowname[i];
      for (int64_t e = c->rowBegin[first + r]; e < c->rowBegin[first + r + 1]; ++e)
        val[e - base] = flip ? -c->rowValue[e] : c->rowValue[e];
    }
    // Without localOf the indexes in the row copy are already the target's column numbers, so they
    // are passed straight from the copy. The column count of 0 means that every index must refer
    // to a column appended earlier.
    st = lp_add_rows(env, target, 0, rcnt, nz, rhs, sense, beg, localOf ? ind : c->rowColumn + base, val, nullptr,
                     names);
  }
  if (st == 0) st = lp_prepare_query(env, target);
  drop(env, &ind);
  drop(env, &beg);
  drop(env, &rhs);
  drop(env, &sense);
  drop(env, &val);
  if (names) mem_free(env->allocator, &names);
  return st;
}

// Appends count columns of the problem (by block position) with objective
// scale times their cost (scale 0: objective 0).
int append_columns(Environment *env, vrnlp *target, const ProblemData *d, const double *lower, const double *upper,
                   const int *columns, int count, double scale, int *origColumn) {
  // Returning early is normal for a subproblem whose rows hold no master column, since it then has
  // no copies to append.
  if (count == 0) return 0;
  auto *obj = mem_alloc_n<double>(env, count);
  auto *lb = mem_alloc_n<double>(env, count);
  auto *ub = mem_alloc_n<double>(env, count);
  const char **names = d->colname ? mem_alloc_n<const char *>(env, count) : nullptr;
  int st = 0;
  if (!obj || !lb || !ub || (d->colname && !names)) st = VRNERR_NO_MEMORY;
  if (st == 0) {
    for (int q = 0; q < count; ++q) {
      // columns holds problem column numbers, and lower and upper are indexed by them as well. The
      // bounds may be tighter than those stored in the problem, so they are not read from d.
      int j = columns[q];
      // Zero is written directly instead of multiplying, as 0.0 times a negative cost would give
      // -0.0.
      obj[q] = scale == 0.0 ? 0.0 : scale * d->obj[j];
      lb[q] = lower[j];
      ub[q] = upper[j];
      if (names) names[q] = d->colname[j];
      if (origColumn) origColumn[q] = j;
    }
    st = lp_new_cols(env, target, count, obj, lb, ub, nullptr, names);
    clk_charge(env_counter(env), 7 * static_cast<uint64_t>(count));
  }
  drop(env, &obj);
  drop(env, &lb);
  drop(env, &ub);
  if (names) mem_free(env->allocator, &names);
  return st;
}

// The subproblem LP of a block: copies of the master columns that the block's
// rows hold (in master order; copyMaster maps them to the master), then the
// own columns, then the rows.  A solve at a master point touches only these
// copies, so its cost follows the block, not the master.  localOf has one
// entry per master column, -1 on entry and on return.
int build_subproblem_lp(Environment *env, const ProblemData *d, const double *lower, const double *upper,
                        BendersSubproblem *sp, int block, const BendersRowCopy *c, int *localOf) {
  const int m0 = c->blockColumnStart[1];
  const int first = c->blockColumnStart[block], count = c->blockColumnStart[block + 1] - first;
  const int64_t rowFirst = c->rowBegin[c->blockRowStart[block]], rowLast = c->rowBegin[c->blockRowStart[block + 1]];
  int copies = 0;
  // The number of entries in the block's rows bounds the number of distinct master columns in
  // them, so held cannot overflow.
  int *held = mem_alloc_n<int>(env, rowLast - rowFirst);
  if (!held) return VRNERR_NO_MEMORY;
  for (int64_t e = rowFirst; e < rowLast; ++e) {
    const int q = c->rowColumn[e];
    // localOf serves first as a visited mark: any value other than -1 means that the column is
    // already in held. A column that occurs in many rows is thus collected once.
    if (q < m0 && localOf[q] < 0) {
      localOf[q] = 0;
      held[copies++] = q;
    }
  }
  // Entries are met in row order, so held has to be sorted to give the copies in master order. If
  // 9, 4, 6 were collected, the copies are 4, 6, 9 and the loop below sets localOf[4] = 0,
  // localOf[6] = 1 and localOf[9] = 2.
  std::sort(held, held + copies);
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(rowLast - rowFirst) + 4 * static_cast<uint64_t>(copies));
  sp->masterCount = copies;
  sp->copyMaster = mem_alloc_n<int>(env, copies);
  sp->origColumn = mem_alloc_n<int>(env, static_cast<int64_t>(copies) + count);
  int *columns = mem_alloc_n<int>(env, copies);
  int st = 0;
  if (!sp->copyMaster || !sp->origColumn || !columns) st = VRNERR_NO_MEMORY;
  for (int q = 0; q < copies; ++q) {
    localOf[held[q]] = q;
    if (st == 0) {
      sp->copyMaster[q] = held[q];
      // Block 0 starts at position 0 of columnOrder, so a master position can index it without an
      // offset.
      columns[q] = c->columnOrder[held[q]];
    }
  }
  // The copies get objective 0 because the master LP already carries the cost of these columns.
  // They must be appended before the own columns, as add_block_rows numbers the own columns after
  // them.
  if (st == 0) st = append_columns(env, sp->lp, d, lower, upper, columns, copies, 0.0, sp->origColumn);
  if (st == 0)
    st = append_columns(env, sp->lp, d, lower, upper, c->columnOrder + first, count, d->objsen,
                        sp->origColumn + copies);
  if (st == 0) st = add_block_rows(env, sp->lp, block, d, c, 1, localOf, m0, copies);
  // Only the touched entries are reset, which keeps the cost tied to the block. This also runs
  // after a failure above, and without it the next block would take these columns as already
  // collected.
  for (int q = 0; q < copies; ++q) localOf[held[q]] = -1;
  drop(env, &held);
  drop(env, &columns);
  if (st) return st;
  // Sums the smallest value each own cost term can take, which gives a lower bound on the
  // subproblem's objective. Cost 2 with lower bound 3 adds 6, cost -4 with upper bound 5 adds -20,
  // together -14. One needed bound that is infinite clears etaBounded, and the sum is then ignored
  // when the eta column is made.
  for (int q = 0; q < count; ++q) {
    int j = c->columnOrder[first + q];
    double cp = d->objsen * d->obj[j];
    if (std::fabs(cp) <= 1e-10) continue;
    // -2 marks a subproblem that needs an eta column but has none yet. add_artificial_columns
    // tests for this value, and the last stage of the build replaces it with the real column
    // index.
    sp->etaColumn = -2;
    if (cp > 0) {
      if (lower[j] > -1e20) sp->etaLowerSum += cp * lower[j];
      else sp->etaBounded = 0;
    } else {
      if (upper[j] < 1e20) sp->etaLowerSum += cp * upper[j];
      else sp->etaBounded = 0;
    }
  }
  clk_charge(env_counter(env), 5 * static_cast<uint64_t>(count));
  return 0;
}

// Runs before the link rows are taken out and before the phase-one columns are added. The row
// arrays are therefore large enough for the rows that remain, while the column arrays cover only
// the copies and the own columns, not the phase-one columns.
int alloc_subproblem_arrays(Environment *env, BendersSubproblem *sp, int masterCount) {
  vrnlp *lp = sp->lp;
  const int n = lp_get_numcols(env, lp), r = lp_get_numrows(env, lp);
  // One identity list serves for both row and column index ranges, so it is as long as the larger
  // of the two.
  const int big = n > r ? n : r;
  sp->firstLinkedRow = 0;
  sp->masterCount = masterCount;
  sp->cutIndex = mem_alloc_n<int>(env, masterCount + 1);
  sp->cutValue = mem_alloc_n<double>(env, masterCount + 1);
  sp->copyValue = mem_alloc_n<double>(env, masterCount);
  sp->rowDual = mem_alloc_n<double>(env, r);
  sp->colValue = mem_alloc_n<double>(env, n);
  sp->indexList = mem_alloc_n<int>(env, big);
  sp->fixChars = mem_alloc_n<char>(env, masterCount);
  sp->ownObjective = mem_alloc_n<double>(env, n);
  sp->phaseObjective = static_cast<double *>(mem_calloc(env->allocator, n > 0 ? n : 1, sizeof(double)));
  sp->ownLower = mem_alloc_n<double>(env, n);
  sp->ownUpper = mem_alloc_n<double>(env, n);
  sp->rowRhs = mem_alloc_n<double>(env, r);
  // Room for two entries per column, enough for a lower and an upper bound change of each one.
  sp->boundIndex = mem_alloc_n<int>(env, 2 * static_cast<int64_t>(n));
  sp->boundChar = mem_alloc_n<char>(env, 2 * static_cast<int64_t>(n));
  sp->boundValue = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(n));
  if (!sp->cutIndex || !sp->cutValue || !sp->copyValue || !sp->rowDual || !sp->colValue || !sp->indexList || !sp->fixChars ||
      !sp->ownObjective || !sp->phaseObjective || !sp->ownLower || !sp->ownUpper || !sp->rowRhs || !sp->boundIndex ||
      !sp->boundChar || !sp->boundValue)
    return VRNERR_NO_MEMORY;
  for (int i = 0; i < big; ++i) sp->indexList[i] = i;
  for (int i = 0; i < masterCount; ++i) sp->fixChars[i] = 'B';
  int st = 0;
  // An LP without columns would give the range 0 to -1, so the queries are skipped.
  if (n > 0) {
    st = lp_get_obj(env, lp, sp->ownObjective, 0, n - 1);
    if (st == 0) st = lp_get_lb(env, lp, sp->ownLower, 0, n - 1);
    if (st == 0) st = lp_get_ub(env, lp, sp->ownUpper, 0, n - 1);
  }
  return st;
}

// Takes the rows y - a x (sense not 'E', zero right-hand side, one master copy
// x, one own column y of unit size) out of the LP into link lists: the own
// column's bound becomes linkCoef times the master value.
int extract_link_rows(Environment *env, BendersSubproblem *sp) {
  vrnlp *lp = sp->lp;
  const ProblemData *d = lp->data;
  const int m = sp->masterCount, n = d->ncols, r = d->nrows;
  if (r == 0) return 0;
  // The counters start at zero, while the arrays for column and coefficient stay unset until an
  // entry is met. They hold the last entry seen in the row, which is the only one when the count
  // is 1.
  int *cntMaster = static_cast<int *>(mem_calloc(env->allocator, r, sizeof(int)));
  int *cntOwn = static_cast<int *>(mem_calloc(env->allocator, r, sizeof(int)));
  int *colMaster = mem_alloc_n<int>(env, r);
  int *colOwn = mem_alloc_n<int>(env, r);
  double *a = mem_alloc_n<double>(env, r);
  double *cc = mem_alloc_n<double>(env, r);
  int *del = static_cast<int *>(mem_calloc(env->allocator, r, sizeof(int)));
  int st = 0;
  if (!cntMaster || !cntOwn || !colMaster || !colOwn || !a || !cc || !del) st = VRNERR_NO_MEMORY;
  uint64_t work = 0;
  if (st == 0) {
    for (int j = 0; j < n; ++j) {
      for (int64_t e = d->matbeg[j], end = e + d->matcnt[j]; e < end; ++e) {
        int i = d->matind[e];
        if (i < sp->firstLinkedRow) continue;
        if (j < m) {
          ++cntMaster[i];
          colMaster[i] = j;
          a[i] = d->matval[e];
        } else {
          ++cntOwn[i];
          colOwn[i] = j;
          cc[i] = d->matval[e];
        }
      }
      work += 5 * static_cast<uint64_t>(d->matcnt[j]) + 2;
    }
    int64_t links = 0;
    for (int i = sp->firstLinkedRow; i < r; ++i) {
      // The order of the tests matters: both counts are checked first because a and cc are unset
      // for rows without such entries. Opposite signs make the link coefficient positive. An 'E'
      // row is left in the LP because it would bind the own column from both sides.
      bool link = cntMaster[i] == 1 && cntOwn[i] == 1 && d->sense[i] != 'E' &&
                  std::fabs(std::fabs(cc[i]) - 1.0) <= 1e-10 && a[i] * cc[i] < 0 && std::fabs(d->rhs[i]) <= 1e-10;
      del[i] = link ? 1 : 0;
      links += link;
    }
    work += 9 * static_cast<uint64_t>(r);
    sp->linkCount = links;
    if (links > 0) {
      sp->lowerLinkHead = mem_alloc_n<int64_t>(env, n);
      sp->upperLinkHead = mem_alloc_n<int64_t>(env, n);
      sp->lowerLinkUsed = mem_alloc_n<int>(env, n);
      sp->upperLinkUsed = mem_alloc_n<int>(env, n);
      sp->linkColumn = mem_alloc_n<int>(env, links);
      sp->linkCoef = mem_alloc_n<double>(env, links);
      sp->linkNext = mem_alloc_n<int64_t>(env, links);
      if (!sp->lowerLinkHead || !sp->upperLinkHead || !sp->lowerLinkUsed || !sp->upperLinkUsed || !sp->linkColumn ||
          !sp->linkCoef || !sp->linkNext)
        st = VRNERR_NO_MEMORY;
      if (st == 0) {
        // -1 ends a list and also stands for no link in use. The heads must be set before the loop
        // below, which copies the old head into linkNext.
        for (int j = 0; j < n; ++j) {
          sp->lowerLinkHead[j] = sp->upperLinkHead[j] = -1;
          sp->lowerLinkUsed[j] = sp->upperLinkUsed[j] = -1;
        }
        int64_t e = 0;
        for (int i = sp->firstLinkedRow; i < r; ++i) {
          if (!del[i]) continue;
          sp->linkColumn[e] = colMaster[i];
          // Take y <= 3x, stored after the flip as 3x - y >= 0: a = 3 and cc = -1, so the
          // coefficient is -3 / -1 = 3. The sense is 'G' and cc is negative, so the link goes to
          // the upper list of y.
          sp->linkCoef[e] = -a[i] / cc[i];
          int y = colOwn[i];
          bool upper = (d->sense[i] == 'L' && cc[i] > 0) || (d->sense[i] == 'G' && cc[i] < 0);
          int64_t *head = upper ? sp->upperLinkHead : sp->lowerLinkHead;
          // New links go in front. If links 0 and 1 belong to the same column, the head is 1,
          // linkNext[1] is 0 and linkNext[0] is -1.
          sp->linkNext[e] = head[y];
          head[y] = e;
          ++e;
        }
        work += 2 * static_cast<uint64_t>(n) + 11 * static_cast<uint64_t>(links) + static_cast<uint64_t>(r);
        // Deleting comes last because the loop above still reads sense by the old row numbers. The
        // links store only column numbers, so they stay valid when the remaining rows are
        // renumbered.
        st = lp_del_set_rows(env, lp, del);
      }
    }
  }
  clk_charge(env_counter(env), work);
  drop(env, &cntMaster);
  drop(env, &cntOwn);
  drop(env, &colMaster);
  drop(env, &colOwn);
  drop(env, &a);
  drop(env, &cc);
  drop(env, &del);
  return st;
}

// Phase-one columns: "__z0__" with +1 in every row that holds a master copy,
// and one "__zeq%lld__" with -1 per such 'E' row.  Their upper bound is 0 for
// a subproblem with an eta column (raised for a phase-one solve only).
int add_artificial_columns(Environment *env, BendersSubproblem *sp) {
  vrnlp *lp = sp->lp;
  const ProblemData *d = lp->data;
  const int m = sp->masterCount, n = d->ncols, r = d->nrows;
  // Records where the phase-one columns begin: columns from structCount on are artificial, those
  // below it are copies and own columns.
  sp->structCount = n;
  char *linking = static_cast<char *>(mem_calloc(env->allocator, r > 0 ? r : 1, 1));
  if (!linking) return VRNERR_NO_MEMORY;
  uint64_t work = 3 * static_cast<uint64_t>(r);
  // The copies are the first m columns, so scanning just these finds the rows whose feasibility
  // depends on the master point.
  for (int j = 0; j < m; ++j) {
    for (int64_t e = d->matbeg[j], end = e + d->matcnt[j]; e < end; ++e) linking[d->matind[e]] = 1;
    work += 2 * static_cast<uint64_t>(d->matcnt[j]) + 2;
  }
  int nlink = 0, neq = 0;
  for (int i = 0; i < r; ++i) {
    if (!linking[i]) continue;
    ++nlink;
    if (d->sense[i] == 'E') ++neq;
  }
  work += 2 * static_cast<uint64_t>(nlink);
  // The first column is made even when no row is marked; it is then empty. Each marked row has one
  // entry in it, and each marked 'E' row has a second entry in a column of its own.
  const int ccnt = 1 + neq;
  const int64_t nz = nlink + neq;
  auto *obj = mem_alloc_n<double>(env, ccnt);
  auto *lb = mem_alloc_n<double>(env, ccnt);
  auto *ub = mem_alloc_n<double>(env, ccnt);
  auto *beg = mem_alloc_n<int64_t>(env, ccnt);
  auto *ind = mem_alloc_n<int>(env, nz);
  auto *val = mem_alloc_n<double>(env, nz);
  const bool named = d->colname != nullptr;
  char *store = named ? mem_alloc_n<char>(env, 32 * static_cast<int64_t>(ccnt)) : nullptr;
  const char **names = named ? mem_alloc_n<const char *>(env, ccnt) : nullptr;
  int st = 0;
  if (!obj || !lb || !ub || !beg || !ind || !val || (named && (!store || !names))) st = VRNERR_NO_MEMORY;
  if (st == 0) {
    // This depends on etaColumn still being -2, so these columns must be added before the eta
    // columns are created. A subproblem without an objective gets open columns at once, as
    // feasibility is all it has to decide.
    const double upper = sp->etaColumn == -2 ? 0.0 : 1e20;
    int64_t e = 0;
    beg[0] = 0;
    // Raising the shared column can satisfy any marked 'G' row, but it also raises the 'E' rows,
    // which need their own column to come down again. If an 'E' row with right-hand side 7 has
    // activity 9 and the shared column is 2, its own column takes 4: 9 + 2 - 4 = 7.
    for (int i = 0; i < r; ++i)
      if (linking[i]) {
        ind[e] = i;
        val[e++] = 1.0;
      }
    int c = 1;
    for (int i = 0; i < r; ++i)
      if (linking[i] && d->sense[i] == 'E') {
        beg[c++] = e;
        ind[e] = i;
        val[e++] = -1.0;
      }
    for (int q = 0; q < ccnt; ++q) {
      obj[q] = 1.0;
      lb[q] = 0.0;
      ub[q] = upper;
    }
    if (named) {
      std::snprintf(store, 32, "__z0__");
      names[0] = store;
      int q = 1;
      for (int i = 0; i < r; ++i)
        if (linking[i] && d->sense[i] == 'E') {
          // The number is the row's index after the link rows were removed. A 32-byte slot is
          // ample, as an int has at most 10 digits here and the longest name takes 18 bytes with
          // its terminator.
          std::snprintf(store + 32 * q, 32, "__zeq%lld__", static_cast<long long>(i));
          names[q] = store + 32 * q;
          ++q;
        }
    }
    st = lp_add_cols(env, lp, ccnt, nz, obj, beg, ind, val, lb, ub, names);
  }
  clk_charge(env_counter(env), work);
  drop(env, &linking);
  drop(env, &obj);
  drop(env, &lb);
  drop(env, &ub);
  drop(env, &beg);
  drop(env, &ind);
  drop(env, &val);
  if (store) mem_free(env->allocator, &store);
  if (names) mem_free(env->allocator, &names);
  return st;
}

int build_decomposition(Environment *env, vrnlp *lp, int *count, int *partition, BendersSubproblemSet **setOut,
                        BendersMaster **masterOut) {
  *setOut = nullptr;
  *masterOut = nullptr;
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  int k = *count;
  // Zeroed memory lets the cleanup at the end run at any stage, since members not yet set are
  // null.
  auto *master = static_cast<BendersMaster *>(mem_calloc(env->allocator, 1, sizeof(BendersMaster)));
  if (!master) return VRNERR_NO_MEMORY;
  // When this fails the struct is freed directly, because it holds nothing else so far and its
  // lock must not be destroyed.
  if (pthread_mutex_init(&master->offerLock, nullptr) != 0) {
    mem_free(env->allocator, &master);
    return VRNERR_THREAD_FAILED;
  }
  master->offerLockReady = 1;
  master->problem = lp;
  int st = 0;
  master->masterLp = lp_create_problem(env, &st, "");
  int *rowBlock = mem_alloc_n<int>(env, m);
  int *rowCount = mem_alloc_n<int>(env, k + 1);
  int *columnCount = mem_alloc_n<int>(env, k + 1);
  int *newNumber = mem_alloc_n<int>(env, k + 1);
  master->position = mem_alloc_n<int>(env, n);
  master->partition = mem_alloc_n<int>(env, n);
  BendersRowCopy copy{};
  BendersSubproblemSet *set = nullptr;
  // A status reported by lp_create_problem is kept; running out of memory is assumed only when it
  // gave none.
  if (!master->masterLp) st = st ? st : VRNERR_NO_MEMORY;
  else if (!rowBlock || !rowCount || !columnCount || !newNumber || !master->position || !master->partition)
    st = VRNERR_NO_MEMORY;
  if (st == 0) {
    lp_unscale_temporarily(env, lp);
    st = assign_blocks(env, d, k, partition, rowBlock, rowCount, columnCount, master->position);
  }
  if (st == 0) {
    // Subproblems with at most 2 rows or 2 columns join the master.
    int survivors = 0;
    newNumber[0] = 0;
    // Survivors are renumbered without gaps. With row counts 5, 2, 8 and column counts 4, 6, 9,
    // the new numbers are 1, 0, 2. The column counts here are still own columns only, as the
    // master count is added later.
    for (int b = 1; b <= k; ++b) newNumber[b] = (rowCount[b] > 2 && columnCount[b] > 2) ? ++survivors : 0;
    clk_charge(env_counter(env), 3 * static_cast<uint64_t>(k));
    if (survivors == 0) {
      warn(env, "BENDERS WARNING: no sub-problems left\n");
      st = VRNERR_BAD_DECOMPOSITION;
    } else if (survivors < k) {
      for (int j = 0; j < n; ++j)
        if (partition[j] > 0) partition[j] = newNumber[partition[j]];
      clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n));
      k = survivors;
      // All counts and positions change when columns move to the master, so they are computed
      // again. The rows of a dissolved block become master rows, and the survivors keep their row
      // and column counts, so one merge pass is enough. The partition was changed in place and
      // goes with the new count stored below.
      st = assign_blocks(env, d, k, partition, rowBlock, rowCount, columnCount, master->position);
    }
    *count = k;
  }
  if (st == 0 && columnCount[0] == 0) {
    warn(env, "BENDERS WARNING: empty master\n");
    st = VRNERR_BAD_DECOMPOSITION;
  }
  const int m0 = st == 0 ? columnCount[0] : 0;
  if (st == 0) {
    // From here on, positions and column counts of subproblems include the m0 master columns.
    // row_copy_fill and add_block_rows both depend on this shift, which must be applied exactly
    // once and after the last assign_blocks call.
    for (int j = 0; j < n; ++j)
      if (partition[j] > 0) master->position[j] += m0;
    for (int b = 1; b <= k; ++b) columnCount[b] += m0;
    st = env_check_termination(env);
  }
  if (st == 0) st = bd_new_subproblem_set(env, k, &set);
  // The bounds of the build: with presolve on, those that bound propagation
  // through all rows gives (the problem's own when it finds it infeasible).
  double *lower = mem_alloc_n<double>(env, n), *upper = mem_alloc_n<double>(env, n);
  if (st == 0 && (!lower || !upper)) st = VRNERR_NO_MEMORY;
  if (st == 0) {
    bool propagated = false;
    if (env->lp_params->preind) {
      int pst = pre_basic_presolve(env, lp, lower, upper, nullptr);
      // Only lack of memory stops the build. After any other failure the bounds are copied from
      // the problem, overwriting whatever was written to the arrays.
      if (pst == VRNERR_NO_MEMORY) st = pst;
      propagated = pst == 0;
    }
    if (!propagated) {
      std::memcpy(lower, d->lb, sizeof(double) * static_cast<size_t>(n));
      std::memcpy(upper, d->ub, sizeof(double) * static_cast<size_t>(n));
    }
  }
  if (st == 0) st = row_copy_fill(env, d, k, partition, rowBlock, rowCount, columnCount, master->position, &copy);
  if (st == 0) {
    // The master: sense, columns, rows, objective constant.
    master->masterFull = mem_alloc_n<int>(env, m0);
    if (!master->masterFull) st = VRNERR_NO_MEMORY;
    // The master keeps the problem's own objective sense, so its costs are appended with scale
    // 1.0, unlike those of the subproblems, which are multiplied by the sense.
    if (st == 0) st = lp_chg_objsen(env, master->masterLp, d->objsen);
    if (st == 0)
      st = append_columns(env, master->masterLp, d, lower, upper, copy.columnOrder, m0, 1.0, master->masterFull);
    if (st == 0) st = add_block_rows(env, master->masterLp, 0, d, &copy, 0);
    double offset = 0.0;
    if (st == 0) st = opt_get_obj_offset(env, lp, &offset);
    if (st == 0 && offset != 0.0) st = lp_chg_objoffset(env, master->masterLp, offset);
  }
  int *localOf = st == 0 ? mem_alloc_n<int>(env, m0) : nullptr;
  if (st == 0 && !localOf) st = VRNERR_NO_MEMORY;
  if (st == 0) {
    // Establishes the state that build_subproblem_lp expects and restores, so one array serves all
    // blocks in turn.
    for (int q = 0; q < m0; ++q) localOf[q] = -1;
    clk_charge(env_counter(env), static_cast<uint64_t>(m0));
  }
  for (int b = 1; st == 0 && b <= k; ++b) {
    st = env_check_termination(env);
    BendersSubproblem *sp = set->subproblems[b - 1];
    if (st == 0) st = build_subproblem_lp(env, d, lower, upper, sp, b, &copy, localOf);
  }
  drop(env, &localOf);
  if (st == 0) {
    master->masterRows = rowCount[0];
    master->masterCount = m0;
    master->pureInteger = 0;
    // The flag holds only if the problem has column types and no master column is of type 'C'. A
    // problem without types counts as not purely integer.
    if (d->ctype) {
      master->pureInteger = 1;
      for (int q = 0; q < m0; ++q)
        if (d->ctype[master->masterFull[q]] == 'C') master->pureInteger = 0;
    }
    master->cycle = master->lastLogCycle = -1;
    std::memcpy(master->partition, partition, sizeof(int) * static_cast<size_t>(n));
    master->set = set;
    set->fullColumns = n;
    set->sizeMeasure = 0;
    for (int i = 0; st == 0 && i < set->count; ++i) {
      int s2 = 0;
      set->sizeMeasure += lp_get_numnz(env, set->subproblems[i]->lp, &s2);
      // masterCount was set to the number of copies by build_subproblem_lp, so the arrays are
      // sized by the copies and not by the whole master.
      st = s2 ? s2 : alloc_subproblem_arrays(env, set->subproblems[i], set->subproblems[i]->masterCount);
    }
  }
  row_copy_free(env, &copy);
  drop(env, &lower);
  drop(env, &upper);
  drop(env, &rowBlock);
  drop(env, &rowCount);
  drop(env, &columnCount);
  drop(env, &newNumber);
  // The output pointers were nulled at the start and are set only on success, so on failure
  // everything is released here and the caller receives nothing to free.
  if (st) {
    bd_free_subproblem_set(env, &set);
    bd_free_master(env, &master);
    return st == 13 ? 114 : st;
  }
  *setOut = set;
  *masterOut = master;
  return 0;
}

}  // namespace

// Answers whether a build would find a usable split, without building or changing the partition.
// It returns false on failed allocations too, so false does not prove that the partition is bad.
bool bd_decomposition_has_subproblems(Environment *env, const vrnlp *lp) {
  const BendersData *r = lp->benders;
  if (!r || !r->partition || r->subproblemCount < 1 || r->masterFlag != 0) return false;
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows, k = r->subproblemCount;
  int *rowBlock = mem_alloc_n<int>(env, std::max(m, 1));
  int *rowCount = mem_alloc_n<int>(env, k + 1);
  int *columnCount = mem_alloc_n<int>(env, k + 1);
  int *position = mem_alloc_n<int>(env, std::max(n, 1));
  bool usable = rowBlock && rowCount && columnCount && position &&
                assign_blocks(env, d, k, r->partition, rowBlock, rowCount, columnCount, position) == 0;
  if (usable) {
    // The build's merge: a subproblem of at most 2 rows or 2 columns joins
    // the master; some subproblem must stay, and the master must have a column.
    int survivors = 0, masterColumns = columnCount[0];
    for (int b = 1; b <= k; ++b) {
      // The thresholds must match those in build_decomposition or the two would disagree.
      // Dissolved blocks hand their columns to the master, so a partition with no master column
      // can still pass: blocks with 5 and 2 rows and 4 and 6 columns leave one survivor and 6
      // master columns.
      if (rowCount[b] > 2 && columnCount[b] > 2) ++survivors;
      else masterColumns += columnCount[b];
    }
    clk_charge(env_counter(env), 3 * static_cast<uint64_t>(k));
    usable = survivors > 0 && masterColumns > 0;
  }
  drop(env, &rowBlock);
  drop(env, &rowCount);
  drop(env, &columnCount);
  drop(env, &position);
  return usable;
}

// Works in stages that are remembered between calls: the LPs exist once master is set, bit 8 marks
// the link and phase-one stage as done, and bit 4 marks the eta columns. A repeated call after
// success changes none of the LPs.
int bd_build_master_and_subproblems(Environment *env, vrnlp *lp) {
  // Pending model changes are applied before the record is read: applying
  // one during the build (its bound queries) would free the record under it.
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  BendersData *r = lp->benders;
  if (!r || !r->partition || r->subproblemCount < 1) return VRNERR_NO_DECOMPOSITION;
  if (!r->master) {
    st = build_decomposition(env, lp, &r->subproblemCount, r->partition, &r->subproblems, &r->master);
  }
  if (st == 0 && !(r->ownership & 8u)) {
    BendersSubproblemSet *set = r->subproblems;
    for (int i = 0; st == 0 && i < set->count; ++i) {
      BendersSubproblem *sp = set->subproblems[i];
      // Links must be taken out before the phase-one columns go in. The shared artificial column
      // has an entry in each row with a master copy, so it would count as a second own column and
      // no row would qualify as a link.
      st = extract_link_rows(env, sp);
      sp->firstLinkedRow = 0;
      const int rows = lp_get_numrows(env, sp->lp);
      // Read after the extraction, so that rowRhs follows the numbering of the rows that remain.
      if (st == 0 && rows > 0) st = lp_get_rhs(env, sp->lp, sp->rowRhs, 0, rows - 1);
      if (st == 0) st = add_artificial_columns(env, sp);
      clk_charge(env_counter(env), 2 * static_cast<uint64_t>(rows));
    }
    if (st == 0) r->ownership |= 8u;
  }
  if (st == 0 && !(r->ownership & 4u)) {
    BendersMaster *master = r->master;
    BendersSubproblemSet *set = r->subproblems;
    vrnlp *mlp = master->masterLp;
    const int sense = lp_get_objsen(mlp);
    const bool named = mlp->data->colname != nullptr;
    for (int c = 0; st == 0 && c < set->count; ++c) {
      BendersSubproblem *sp = set->subproblems[c];
      if (sp->etaColumn != -2) continue;
      // The eta column stands for the subproblem's minimised cost divided by etaScale, so its
      // bound is divided as well. With scale 2 and sum -14, the bound is -7 and the cost 2 in a
      // minimising master, which gives -14 again. In a maximising master (sense -1) the cost turns
      // negative, so eta is still pushed down.
      double obj = sp->etaScale * sense;
      double lb = sp->etaBounded ? sp->etaLowerSum / sp->etaScale : -1e20;
      double ub = 1e20;
      char name[512];
      // Named after the subproblem's index, not the column's, so the numbers have gaps where
      // subproblems have no objective.
      std::snprintf(name, sizeof name, "__eta_%lld__", static_cast<long long>(c));
      const char *names[1] = {name};
      st = lp_new_cols(env, mlp, 1, &obj, &lb, &ub, nullptr, named ? names : nullptr);
      // The new column must be applied before the count is read, because its index is taken as the
      // last column of the master.
      if (st == 0) st = lp_prepare_query(env, mlp);
      if (st == 0) sp->etaColumn = lp_get_numcols(env, mlp) - 1;
    }
    clk_charge(env_counter(env), static_cast<uint64_t>(set->count));
    if (st == 0) r->ownership |= 4u;
  }
  // A failure in any stage discards the LPs of all stages, and both stage bits are cleared with
  // them. Otherwise a later call would build new LPs but skip their links, phase-one columns or
  // eta columns. The partition and its count are kept for that call.
  if (st) {
    bd_free_master(env, &r->master);
    bd_free_subproblem_set(env, &r->subproblems);
    r->ownership &= static_cast<unsigned char>(~12u);
  }
  return st;
}
