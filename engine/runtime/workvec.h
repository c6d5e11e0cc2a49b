// workvec: packed (sparse) vectors and dense work vectors with a nonzero list.
//
// PackedVector: entries (indices[k], values[k]) for 0 <= k < count, in no
// particular order; the owner knows the capacity.
// WorkVector: a dense value array of `dimension` entries plus, while
// listed >= 0, a list positions[0 .. listed-1] that contains every position
// holding a nonzero (a listed position may hold zero after cancellation;
// unlisted positions are exactly zero).  listed = -1: no list, every operation
// works densely.  The operations below are the only place that decides between
// the list-driven and the dense path; the test and the work charge of each one
// are fixed (integer divisions), so deterministic time is reproducible.
//
// Block layout shared by both types when laid over one caller block of n
// entries: the int array at byte 0, the value array at the first multiple of 16
// at or after byte 4n.  The *_bytes functions give the block sizes that the
// attach operations assume.
#pragma once

#include <cstddef>
#include <cstdint>

struct Environment;
struct WorkCounter;

// A sparse vector of (index, value) entries.
struct PackedVector {
  int count;         // number of entries
  int *indices;      // row or column index of each entry
  double *values;    // value of each entry
};

// A sparse vector with extended-precision (x87 80-bit, 16-byte slot) values.
struct PackedVectorQ {
  int count;             // number of entries
  int *indices;          // row or column index of each entry
  long double *values;   // value of each entry
};

// A dense vector with an optional list of the positions that may be nonzero.
struct WorkVector {
  int dimension;     // length of values
  int listed;        // valid entries of positions, -1 when there is no list
  int *positions;    // list of possibly nonzero positions (room for dimension entries)
  double *values;    // dense values, dimension entries
};

// ---- block sizes (bytes) for n entries
size_t util_packed_vector_bytes(int64_t n);     // round16(4n) + round16(8n)
size_t util_work_vector_bytes(int64_t n);       // round16(4n) + round16(8n)
size_t util_packed_vector_bytes_q(int64_t n);   // round16(4n) + 16n

// ---- WorkVector life cycle
// Owned arrays from the environment's allocator: positions uninitialised,
// values zero, listed 0.  1001 (vector left empty) when n < 0 or out of memory.
int util_alloc_work_vector(Environment *env, WorkVector *v, int n);
// Lays the vector over a caller block (or null arrays for a null block); listed -1.
void util_attach_work_vector(WorkVector *v, void *block, int n);
// Frees owned arrays; dimension = listed = 0.
void util_free_work_vector(Environment *env, WorkVector *v);

// ---- PackedVector life cycle
int util_alloc_packed_vector(Environment *env, PackedVector *v, int n);
void util_attach_packed_vector(PackedVector *v, void *block, int n);
void util_attach_packed_vector_q(PackedVectorQ *v, void *block, int n);
void util_free_packed_vector(Environment *env, PackedVector *v);   // null ignored
void util_clear_packed_vector(PackedVector *v);
void util_clear_packed_vector_q(PackedVectorQ *v);
void util_set_unit_packed_vector(PackedVector *v, int i);          // the single entry (i, 1.0)
void util_append_packed_vector(PackedVector *v, int index, double value);

// ---- WorkVector operations (L = listed, D = dimension; charges in work units)
// Zeroes the values, listed = 0.  List when 0 <= L < D/3 (2L), else dense (D);
// nothing at all when L = 0.
void util_clear_work_vector(WorkVector *v, WorkCounter *counter);
// values[position] = value and the position is appended to the list.
void util_push_work_vector(WorkVector *v, int position, double value);
// Rebuilds the list (ascending positions whose value != 0, NaN included);
// returns the value array.  Charge L' + D.
double *util_relist_work_vector(WorkVector *v, WorkCounter *counter);
// Reorders the list so that flagged positions come first; returns their number.
int util_partition_work_vector(WorkVector *v, const int *flags, WorkCounter *counter);
double util_sum_squares_work_vector(const WorkVector *v, WorkCounter *counter);
double util_max_abs_work_vector(const WorkVector *v, WorkCounter *counter);
void util_axpy_work_vector(double *y, const WorkVector *v, WorkCounter *counter, double a);
void util_add_work_vector(double *y, const WorkVector *v, WorkCounter *counter);
void util_add_abs_work_vector(double *y, const WorkVector *v, WorkCounter *counter);
void util_copy_work_vector(double *y, const WorkVector *v, WorkCounter *counter);
void util_scale_work_vector(WorkVector *v, WorkCounter *counter, double a);
double util_dot_work_vector(const WorkVector *v, const double *y, WorkCounter *counter);

// ---- PackedVector operations (C = count)
void util_copy_packed_vector(PackedVector *dst, const PackedVector *src, WorkCounter *counter);
void util_remove_packed_entry(PackedVector *v, int k);
void util_cut_range_packed_vector(PackedVector *v, int a, int b, WorkCounter *counter);
void util_renumber_packed_vector(PackedVector *v, const int *deleted, const int *new_index,
                                 WorkCounter *counter);
double util_drop_small_packed_vector(PackedVector *v, double *smallest, WorkCounter *counter,
                                     double tolerance);
int util_max_index_packed_vector(const PackedVector *v, WorkCounter *counter);
void util_add_packed_vector(double *y, const PackedVector *v, WorkCounter *counter);
void util_scatter_add_packed_vector(double *y, const PackedVector *v, WorkCounter *counter,
                                    double a);
void util_scatter_add_packed_vector_q(long double *y, const PackedVector *v, WorkCounter *counter,
                                      double a);
void util_scatter_packed_vector(double *y, const PackedVector *v, WorkCounter *counter);
void util_gather_packed_vector(PackedVector *v, const double *x, int n, WorkCounter *counter);
void util_scale_packed_vector(PackedVector *v, WorkCounter *counter, double a);
double util_sum_squares_packed_vector(const PackedVector *v, WorkCounter *counter);
double util_dot_packed_vector(const PackedVector *v, const double *y, WorkCounter *counter);
double util_max_abs_packed_vector(const PackedVector *v, WorkCounter *counter);
double util_max_abs_packed_vector_q(const PackedVectorQ *v, WorkCounter *counter);
