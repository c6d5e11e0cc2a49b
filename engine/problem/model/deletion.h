// deletion: rows and columns deleted from a problem, and the index lists kept
// beside the model after a deletion.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;

// ---- Deletions
int lp_del_rows(Environment *env, vrnlp *lp, int begin, int end);
int lp_del_set_rows(Environment *env, vrnlp *lp, int *delstat);
int lp_del_cols(Environment *env, vrnlp *lp, int begin, int end);
int lp_del_set_cols(Environment *env, vrnlp *lp, int *delstat);

// ---- Index lists after deletions (basis positions: column j as j, row i as -i-1)
void lp_index_list_del_rows(int *positions, double *values, int *count, int first, int last, WorkCounter *counter);
void lp_index_list_del_cols(int *positions, double *values, int *count, int first, int last, WorkCounter *counter);
int lp_array_del_range(double *entries, int *count, int first, int last, WorkCounter *counter);
void lp_array_del_range_clamped(double *entries, int *count, int first, int last, WorkCounter *counter);
