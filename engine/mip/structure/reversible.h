// reversible: reversible arrays.
//
// A ReversibleArray wraps a caller's array of doubles (in practice a copy of the
// column lower or upper bounds) and records every entry written through it, so
// that a tentative sequence of changes can be taken back in one step and the
// values that were tried stay readable afterwards.  Probing fixes a column,
// propagates, reads what moved and undoes everything before the other direction.
//
// Membership is sparse-set style: index i is recorded exactly when
// position[i] < changed_count and changed_index[position[i]] == i; position is
// zeroed once at setup and never cleared again.  Slots 0 .. mark-1 hold the
// entries recorded before the last mark and not changed since; an entry written
// again with a different value after the mark leaves that prefix.  After an
// undo, slots 0 .. undone_count-1 hold the restored indices and the values the
// undo took away.  The three work arrays come from the environment's scratch
// stack.
#pragma once

#include <cstdint>

struct Environment;
struct WorkCounter;

struct ReversibleArray {
  int size;               // entries of the wrapped array
  double *values;         // the wrapped array (the caller's), written in place
  int changed_count;      // recorded entries since the last undo or reset
  int *changed_index;     // [size] recorded indices, in order of first write
  double *saved_value;    // [size] value before the first recorded write (after an undo: the value taken away)
  int *position;          // [size] slot of each index in changed_index
  int undone_count;       // entries restored by the last undo
  int mark;               // length of the marked prefix
};

// All pointers null, counts 0; a null record is ignored.
void mip_revarray_init(ReversibleArray *array);
// Wraps values[0 .. n-1]; takes the three work blocks from the scratch stack
// (changed_index, position zeroed, saved_value); 0 or the failing take's status.
int mip_revarray_setup(Environment *env, ReversibleArray *array, int n, double *values);
// Counts 0, the work blocks back to the scratch stack.
void mip_revarray_release(Environment *env, ReversibleArray *array);
// Writes values[index] = value, recording the entry.
void mip_revarray_set(ReversibleArray *array, int index, double value);
// The value before the first recorded write, or the live value when unrecorded.
double mip_revarray_prior_value(const ReversibleArray *array, int index);
// Restores every recorded entry (2 units each); undone_count = old changed_count.
void mip_revarray_undo(ReversibleArray *array, WorkCounter *counter);
// changed_count, undone_count and mark to 0; values untouched.
void mip_revarray_reset(ReversibleArray *array);
// mark = changed_count.
void mip_revarray_mark(ReversibleArray *array);
