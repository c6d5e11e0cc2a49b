// The column form of a dense matrix as the loading calls take it: for each
// column its begin and count, then the row indices and values of its
// nonzeros; one spare zero slot after the last entry keeps the arrays
// non-empty for a matrix without nonzeros.
#pragma once

#include <vector>

namespace vtest {

struct ColumnForm {
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
};

// rows[r][j] is the entry in row r of column j, for j < ncols.
inline ColumnForm column_form(const std::vector<std::vector<double>> &rows, int ncols) {
  ColumnForm m;
  for (int j = 0; j < ncols; ++j) {
    m.beg.push_back(static_cast<int>(m.ind.size()));
    int k = 0;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
      if (rows[r][j] != 0.0) {
        m.ind.push_back(r);
        m.val.push_back(rows[r][j]);
        ++k;
      }
    m.cnt.push_back(k);
  }
  m.ind.push_back(0);
  m.val.push_back(0);
  return m;
}

}  // namespace vtest
