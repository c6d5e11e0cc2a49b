// What the MPS form of a model read from another format cannot carry, for
// the fuzz targets that write a model as MPS text and read it back: such a
// model does not come back whole, and its round trip is not compared.
#pragma once

#include <cstdlib>

#include "virnolib.h"

// True when a special ordered set has no members: the LP reader keeps such a
// set, the MPS reader drops it, so the model does not come back whole.
inline bool has_empty_sos(VRNENVptr env, VRNLPptr lp) {
  int n = VRNgetnumsos(env, lp);
  if (n <= 0) return false;
  int nnz = 0, surplus = 0;
  VRNgetsos(env, lp, &nnz, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
  int total = -surplus;
  int *beg = static_cast<int *>(std::malloc(sizeof(int) * static_cast<size_t>(n)));
  int *ind = static_cast<int *>(std::malloc(sizeof(int) * static_cast<size_t>(total + 1)));
  double *wt = static_cast<double *>(std::malloc(sizeof(double) * static_cast<size_t>(total + 1)));
  char *type = static_cast<char *>(std::malloc(static_cast<size_t>(n)));
  if (!beg || !ind || !wt || !type || VRNgetsos(env, lp, &nnz, type, beg, ind, wt, total + 1, &surplus, 0, n - 1))
    std::abort();
  bool empty = false;
  for (int k = 0; k < n; ++k)
    if ((k + 1 < n ? beg[k + 1] : nnz) == beg[k]) empty = true;
  std::free(beg);
  std::free(ind);
  std::free(wt);
  std::free(type);
  return empty;
}

// True when a binary column has bounds other than 0 and 1: the LP reader
// keeps such bounds (with a warning), the MPS format has no binary type with
// other bounds, so the column comes back as an integer one (and, as an
// indicator column, with the bounds the MPS reader gives those).
inline bool has_binary_with_other_bounds(VRNENVptr env, VRNLPptr lp) {
  const int n = VRNgetnumcols(env, lp);
  if (n <= 0) return false;
  char *type = static_cast<char *>(std::malloc(static_cast<size_t>(n)));
  double *lb = static_cast<double *>(std::malloc(sizeof(double) * static_cast<size_t>(n)));
  double *ub = static_cast<double *>(std::malloc(sizeof(double) * static_cast<size_t>(n)));
  if (!type || !lb || !ub || VRNgetlb(env, lp, lb, 0, n - 1) || VRNgetub(env, lp, ub, 0, n - 1)) std::abort();
  // A problem without column types has no binary column.
  const bool typed = VRNgetctype(env, lp, type, 0, n - 1) == 0;
  bool other = false;
  for (int j = 0; typed && j < n && !other; ++j) other = type[j] == 'B' && (lb[j] != 0.0 || ub[j] != 1.0);
  std::free(type);
  std::free(lb);
  std::free(ub);
  return other;
}

// True when the model cannot come back from MPS text for one of the reasons
// above.
inline bool mps_form_differs(VRNENVptr env, VRNLPptr lp) {
  return has_empty_sos(env, lp) || has_binary_with_other_bounds(env, lp);
}
