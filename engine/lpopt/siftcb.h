// siftcb: what a sifting callback uses to look at the working solution and to
// change the working problem, in an exported form (environment handle first)
// and an internal form.
//
// A sifting callback is called by the sifting optimizer after each working
// solve with (environment, SiftState, 0, handle).  The exported functions accept
// only the state whose callback is running in that environment (a state from
// another run, one that is gone or a made-up pointer is refused with 1003
// before it is read), and check every index, count and duplicate they are
// handed before anything changes: a column list may name each problem column
// once; an addition refuses columns already in the working problem and a
// deletion columns outside it or among the protected first positions (1200).
#pragma once

#include "virnolib.h"

struct Environment;
struct SiftState;
struct vrnenv;

// The callback signature and its installation for the sifting runs of an
// environment (null restores the default column selection).
using SiftCallback = int (*)(Environment *env, SiftState *sift, int reserved, void *handle);
int opt_sift_set_user_callback(Environment *env, SiftCallback fn, void *handle);

// The callback of one sifting state.  A null function installs the default
// selection with a fresh record of its own (1001 when it cannot be made);
// replacing the default by another function releases that record first.
int opt_sift_set_callback(Environment *env, SiftState *s, SiftCallback fn, void *handle);
void opt_sift_get_callback(const SiftState *s, SiftCallback *fn, void **handle);

// The default column selection.  Its handle is its record: the weights of
// all columns (kept across sifting iterations and phases), work arrays that
// grow and never shrink, and the phase seen at the previous call.  Phase 0
// only prepares the record; afterwards the outside columns are priced with
// the working duals, the most attractive ones (scored by reduced cost over
// weight and length, with a bonus for the best column of each active row)
// enter, up to a cap by problem size, and after a phase change unattractive
// nonbasic working columns beyond the protected ones leave.  Under the
// barrier, a working problem that nearly prices out switches to the saved
// crossover method instead.  1002 for an invalid environment.
int opt_sift_default_callback(Environment *env, SiftState *s, int reserved, void *handle);
// A default record for a caller that runs the default selection from a
// callback of its own (null when out of memory), and its release.
void *opt_sift_new_default_record(Environment *env);
void opt_sift_free_default_record(Environment *env, void **record);

// Reorders list[0..count) so that the entries before position k have scores
// not above score[list[k]] and those after not below it (quickselect with
// Hoare partitioning); 2 work units per comparison.
void opt_sift_select_smallest(int *list, const double *score, int count, int k, struct WorkCounter *counter);

// Internal forms: no handle check and no report.
int opt_sift_get_dj(Environment *env, SiftState *s, double *dj, int begin, int end);
int opt_sift_get_x(Environment *env, SiftState *s, double *x, int begin, int end);
int opt_sift_get_pi(Environment *env, SiftState *s, double *pi, int begin, int end);
int opt_sift_get_slack(Environment *env, SiftState *s, double *slack, int begin, int end);
int opt_sift_get_objval(Environment *env, SiftState *s, double *objval);
int opt_sift_del_cols(Environment *env, SiftState *s, const int *list, int count);
int opt_sift_add_cols(Environment *env, SiftState *s, const int *list, int count);
int opt_sift_set_method(Environment *env, SiftState *s, int method);

// Exported forms (VRNsiftget..., VRNsiftaddcols, VRNsiftdelcols, VRNsiftsetmethod).
int opt_sift_api_get_phase(const vrnenv *env, SiftState *s);
int opt_sift_api_get_num_rows(const vrnenv *env, SiftState *s);
int opt_sift_api_get_num_cols(const vrnenv *env, SiftState *s);
int opt_sift_api_get_objval(const vrnenv *env, SiftState *s, double *objval);
int opt_sift_api_get_dj(const vrnenv *env, SiftState *s, double *dj, int begin, int end);
int opt_sift_api_get_x(const vrnenv *env, SiftState *s, double *x, int begin, int end);
int opt_sift_api_get_pi(const vrnenv *env, SiftState *s, double *pi, int begin, int end);
int opt_sift_api_get_slack(const vrnenv *env, SiftState *s, double *slack, int begin, int end);
int opt_sift_api_del_cols(const vrnenv *env, SiftState *s, const int *list, int count);
int opt_sift_api_add_cols(const vrnenv *env, SiftState *s, const int *list, int count);
int opt_sift_api_set_method(const vrnenv *env, SiftState *s, int method);
