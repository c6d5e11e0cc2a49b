// paramset: parameter sets, bags of (number, value) settings kept apart from any
// environment.
//
// A set has one list per value type (int, long, double, string); entries keep
// the order in which they were added and a number may occur more than once (the
// put operations replace the first entry of a number instead).  String entries
// point into one text buffer owned by the set.  Every array comes from the
// environment's allocator.
//
// Growth: a full list grows to 2 * capacity + 20 entries; a full text buffer to
// the bytes needed plus twice its capacity.  A failed growth returns 1001 and the
// set keeps its contents.
//
// Work charges (to the environment's current counter, or the given one): one
// unit per entry looked at by a search, two per entry copied, built or applied.
#pragma once

#include <cstdint>

struct Environment;
struct WorkCounter;
struct vrnchannel;

// An int list (numbers and values side by side).
struct ParamSetIntList {
  int32_t count;       // entries held
  int32_t capacity;    // entries the arrays have room for
  int32_t *numbers;    // parameter numbers
  int32_t *values;     // their values
};
struct ParamSetLongList {
  int32_t count;       // entries held
  int32_t capacity;    // entries the arrays have room for
  int32_t *numbers;    // parameter numbers
  int64_t *values;     // their values
};
struct ParamSetDoubleList {
  int32_t count;       // entries held
  int32_t capacity;    // entries the arrays have room for
  int32_t *numbers;    // parameter numbers
  double *values;      // their values
};
struct ParamSetStringList {
  int32_t count;       // entries held
  int32_t capacity;    // entries the arrays have room for
  int32_t *numbers;    // parameter numbers
  char **texts;        // each entry's zero-terminated text inside the set's text buffer
};

struct ParamSet {
  ParamSetIntList ints;         // int settings
  ParamSetLongList longs;       // long settings
  ParamSetDoubleList doubles;   // double settings
  ParamSetStringList strings;   // string settings
  char *text;                   // texts of the string list, one after the other
  int64_t text_used;            // bytes of text in use (terminators included)
  int64_t text_capacity;        // bytes of the text buffer
};

// An empty set: each list gets max(1, entries) capacity, the buffer max(1, bytes).
// Null and *status = 1001 when memory is short (nothing left allocated).
ParamSet *prm_create_param_set(Environment *env, int entries, int64_t text_bytes, int *status);
// Frees the set and nulls *set_p; nothing for none.
void prm_free_param_set(Environment *env, ParamSet **set_p);
// A copy: every list sized to the largest count of the source, the buffer to the
// bytes used.  Null for no source (status 0) or on failure (1001).
ParamSet *prm_copy_param_set(Environment *env, const ParamSet *src, int *status);
// A set built from arrays: int entries of long parameters go to the long list,
// long entries of int parameters are narrowed into the int list (1810 when they
// do not fit, which ends the build); doubles and strings as given.  *status gets
// the first failure; the set built so far is returned with it.
ParamSet *prm_param_set_from_arrays(Environment *env, int int_count, const int *int_numbers,
                                    const int *int_values, int long_count, const int *long_numbers,
                                    const long long *long_values, int double_count, const int *double_numbers,
                                    const double *double_values, int string_count, const int *string_numbers,
                                    const char *const *string_values, int *status);

// Appends an entry; 1001.
int prm_set_add_int(Environment *env, ParamSet *set, int number, int32_t value);
int prm_set_add_long(Environment *env, ParamSet *set, int number, int64_t value);
int prm_set_add_double(Environment *env, ParamSet *set, int number, double value);
int prm_set_add_str(Environment *env, ParamSet *set, int number, const char *text);   // null adds ""
// Replaces the value of the first entry with the number in that list, or appends.
int prm_set_put_int(Environment *env, ParamSet *set, int number, int32_t value);
int prm_set_put_long(Environment *env, ParamSet *set, int number, int64_t value);
int prm_set_put_double(Environment *env, ParamSet *set, int number, double value);

// True when any list holds the number; false for no set.  Charges `counter`
// (null: the default counter).
bool prm_set_contains(const ParamSet *set, int number, WorkCounter *counter);
// Total number of entries; 0 for no set.
int prm_set_count(const ParamSet *set);
// All counts 0, storage kept.
void prm_set_clear(ParamSet *set);
// True and the value of the first entry with the number, else false.
bool prm_set_find_int(const ParamSet *set, int number, int32_t *value, WorkCounter *counter);
bool prm_set_find_long(const ParamSet *set, int number, int64_t *value, WorkCounter *counter);
// Removes the first entry with the number; later entries move down by one.
void prm_set_remove_int(ParamSet *set, int number, WorkCounter *counter);
void prm_set_remove_long(ParamSet *set, int number, WorkCounter *counter);

// Appends every entry of src to dst, list by list.  1003 when only dst is
// missing, 0 when both are; 1001.
int prm_append_param_set(Environment *env, ParamSet *dst, const ParamSet *src);
// Applies the ints (prm_set_int), longs (prm_set_long), both skipping 1053, then
// the doubles and the strings, in entry order; stops at and returns the first
// failure (earlier settings stay applied).
int prm_apply_param_set(Environment *env, const ParamSet *set);
// One line per entry on the results channel: the VRN_PARAM_* name (empty for a
// hidden number, the number for one no entry has), two blanks and the value.
void prm_print_param_set(Environment *env, const ParamSet *set);
// One XML param element per entry on the channel, named prefix + number (an
// int entry of 1067 is written as "threads"); 0.
int prm_write_param_set_xml(Environment *env, vrnchannel *channel, const ParamSet *set, const char *prefix);
