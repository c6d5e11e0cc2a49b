// definitions: the mixed-integer side of the presolve record's way back — the
// fixed-column and definition list (compact records) with its crush codes,
// the fixed values, the SOS sets the record carries (their reduction in the
// mixed-integer presolve, their map and their transfer to the presolved
// problem with the priority order), the values of added columns and the
// completion of sparse starts.
//
// Crush codes of the mixed-integer crush map beyond the column map's own:
// -5 a column postsolve must recompute from others (added, split, or defined
// through such a column), -8 a column substituted out through an inequality
// row or defined through a column of code -8.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct PresolveRecord;
struct ColumnDefinition;
struct WorkCounter;

// ---- Fixed-column and definition list (definitions.cpp)

// Pushes a compact record for column col (see ColumnDefinition): count terms
// ind/coef (count <= 0: col fixed at value).  0 or 1001 (nothing pushed).
int pre_push_column_definition(Environment *env, PresolveRecord *rec, int col, int count, double value,
                               const int *ind, const double *coef);
// Pushes the record of a column the cone disaggregation added (all indices
// the record's own): the crush gives column col the value a^2 / b, a the
// value of column source and b that of column head (1 for an index of -1;
// also for |b| <= 1e-10); the uncrush leaves it alone.  0 or 1001.
int pre_push_disagg_column_record(Environment *env, PresolveRecord *rec, int col, int source, int head);
// Frees the list, the SOS store and map and the other mixed-integer postsolve
// data of the record (with the record).
void pre_free_mip_postsolve_data(Environment *env, PresolveRecord *rec);
// One record applied to a working vector of the record's columns: the
// uncrush (presolved values in, the record's column recomputed) and the crush
// (codes -7..-3 and self-definitions; other records leave x alone).
void post_uncrush_definition(const ColumnDefinition *d, double *x);
void post_crush_definition(const ColumnDefinition *d, double *x);
// The crush codes the definition list gives, applied oldest first over crush
// (one code per working column, filled from the column map by the caller).
// 0 or 1001.
int post_apply_definition_codes(Environment *env, const PresolveRecord *rec, int *crush);
// The definitions newer than the stack record at depth `depth` (the number
// of stack records older than it plus one; 0 for after the whole stack)
// applied to x by the uncrush, newest first; *cursor walks the list and
// starts at rec->definitions.
void post_uncrush_definitions_down_to(const ColumnDefinition **cursor, int64_t depth, double *x,
                                      uint64_t *work);

// Fixed values: out (given, with a slot per working column, or null for the
// record's own vector) gets 1e75 for every column not fixed and the value of
// every fixed one.  1103 without presolve data, 1001.
int post_fixed_column_values(Environment *env, vrnlp *lp, double *out);
