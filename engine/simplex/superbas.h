// superbas: the superbasic lists of the simplex.
//
// A SuperbasicList holds (key, value) pairs: the primal list keys nonbasic
// columns that sit strictly between their bounds, the dual list keys basis
// positions whose basic variable carries a nonzero dual value.  Entries are kept
// in no particular order; removal moves the last entry into the freed slot.
#pragma once

#include <cstdint>

struct Environment;

struct SuperbasicList {
  int32_t count;      // entries in use
  int32_t capacity;   // entries the two arrays hold
  int32_t *keys;      // column (primal list) or basis position (dual list) of each entry
  double *values;     // value of each entry
};

// Sets the value of a key, appending the key when absent; 1001 when the list
// cannot grow.
int spx_superbasic_set(Environment *env, SuperbasicList *list, int key, double value);
// List position of the key, or -1.
int spx_superbasic_find(const SuperbasicList *list, int key);
// Removes the entry at a list position; the last entry moves into its place.
void spx_superbasic_remove_at(SuperbasicList *list, int position);
