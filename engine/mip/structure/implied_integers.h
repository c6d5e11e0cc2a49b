// implied_integers: implied integers.
//
// A continuous column is implied integer when the model lets it take an
// integral value whenever the integer columns are integral: through an equality
// row whose other columns are integer and whose data divide by its coefficient,
// a var-GCD substitution with integral step and offset, or an SOS1 set with a
// unit equality row.  Such columns get an integer type ('B' or 'I') in the MIP
// object's type array.  In the other direction an integer column that an
// equality row over integer columns determines is marked 'C' in the search's
// type array, so that the search does not hold it to integrality.
//
// Type letters: 'C', 'B', 'I', and during detection 'P' for a continuous column
// proved implied integer (it counts as integer from then on).
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct VarGcdRecord;

// The integrality test: x lies within 1e-10 of an integer (x - floor(x + 1e-10) <= 1e-10).
bool mip_is_integral_value(double x);
// 1 when b / a passes the integrality test and so does a_k / a for every entry of
// the row whose column is not 'C'; else 0.
int mip_row_integral_after_scaling(const char *types, const int64_t *row_begin, const int64_t *row_end,
                                   const int32_t *row_index, const double *row_value, int row, double a, double b);
// Marks 'P' in types the continuous columns proved implied integer; 0 or 1001.
int mip_find_implied_integer_columns(Environment *env, vrnlp *presolved, char *types, const VarGcdRecord *var_gcd,
                                     const int64_t *row_begin, const int64_t *row_end, const int32_t *row_index,
                                     const double *row_value);
// Detection over the presolved problem into the MIP object's type array (types);
// *count: columns given 'B' or 'I'.  0 or 1001.
int mip_detect_implied_integers(Environment *env, vrnlp *original, vrnlp *presolved, MipObject *mip, char *types,
                                int *count);
// Marks 'C' in search_types the integer columns that an equality row over integer
// columns determines (no row serves two columns); *count (may be null) the
// columns relaxed.  0 or 1001.
int mip_relax_implied_integer_columns(Environment *env, vrnlp *presolved, MipObject *mip, char *search_types,
                                      int *count);
// Carries the MIP object's new integer types into the presolved problem
// (bounds rounded, 'B' for 0/1 bounds), then rebuilds the object's row view;
// 0, 1001 or the rebuild's status.
int mip_apply_implied_integers(Environment *env, vrnlp *presolved, MipObject *mip);
