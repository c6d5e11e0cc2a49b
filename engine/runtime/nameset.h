// nameset: the names of one kind of object (rows, columns, SOS, quadratic
// constraints, network nodes and arcs ...).
//
// Names are numbered 0 .. count - 1 in the order they were added and stored as
// zero-terminated texts in one growable buffer; names[i] points at name i.
// Invariants:
//   - the names lie in the buffer in number order (name i + 1 starts after the
//     end of name i), holes allowed between them;
//   - bytes_used is the offset just past the terminator of the last name; new
//     names are written there;
//   - bytes_wasted counts the bytes of deleted or shortened names before that
//     point (it only steers compaction); packed = 1 means there are no holes;
//   - the optional hash index holds every name with its number; a lookup of a
//     repeated name finds the one entered last;
//   - byte_capacity <= 9223372036799999999, count <= 2147483647.
// Objects without a name get a default name: the prefix letter followed by a
// decimal number ("%c%lld").
#pragma once

#include <cstddef>
#include <cstdint>

#include "virnolib.h"

struct Allocator;
struct Environment;
struct HashTable;
struct WorkCounter;

struct NameSet {
  HashTable *index;          // name text -> name number, or null
  char **names;              // entry_capacity pointers into buffer
  char *buffer;              // byte_capacity bytes of name texts
  int32_t packed;            // 1 when the buffer holds the names without holes
  int32_t entry_step;        // entries added per growth in fixed-step mode
  int64_t byte_step;         // bytes added per growth in fixed-step mode
  int32_t entry_capacity;    // slots of names
  int32_t count;             // names held
  int64_t byte_capacity;     // bytes of buffer
  int64_t bytes_used;        // offset past the last name's terminator
  int64_t bytes_wasted;      // bytes of removed or shortened names before bytes_used
  int32_t prefix;            // letter of default names ('x' columns, 'c' rows, ...)
  char scratch[12];          // last text produced by util_default_name
  int32_t growth_mode;       // 1 grow by the fixed steps, else proportionally
  int32_t default_number;    // number of the last default name made, -1 when unknown
};

// Largest byte capacity of a set; a total size of NAMESET_BYTE_LIMIT + 1 bytes or
// more fails with 1012.
constexpr int64_t NAMESET_BYTE_LIMIT = 9223372036799999999LL;

// --- life cycle -------------------------------------------------------------
// A new empty set (entry capacity max(e, 1), byte capacity max(b, 6), fixed-step
// growth of 1000 entries and 6000 bytes), with a hash index when with_index is
// nonzero.  Null with *status 1012 (e < 0 or b above the limit), 1001.
NameSet *util_create_name_set(Allocator *a, int e, int64_t b, int prefix, int with_index, int *status);
// A set over the caller's arrays (*names_p and *buffer_p are taken over and
// nulled): packed 0, bytes wasted = bytes used, no index, steps 100 and 600.
NameSet *util_adopt_name_set(Allocator *a, char ***names_p, char **buffer_p, int entry_capacity,
                             int count, int64_t byte_capacity, int64_t bytes_used, int prefix,
                             int *status);
// Frees the index, both arrays and the record; nulls *set_p.  Null ignored.
void util_free_name_set(Allocator *a, NameSet **set_p);
// Hands both arrays (and the optional values) to the caller, frees the index and
// the record and nulls *set_p.  1004 when names_out or buffer_out is missing
// (the arrays are then freed with the set).
int util_release_name_set(Allocator *a, NameSet **set_p, char ***names_out, char **buffer_out,
                          int *packed, int *entry_capacity, int *count, int64_t *byte_capacity,
                          int64_t *bytes_used);
// As util_release_name_set, but hands back a fresh copy of the pointer array
// (count entries).  Always frees the set; 1004 for a missing required out, 1001
// when the copy cannot be allocated (nothing handed back then).
int util_release_name_copy(Allocator *a, NameSet **set_p, char ***names_out, char **buffer_out,
                           int *packed, int *entry_capacity, int *count, int64_t *byte_capacity,
                           int64_t *bytes_used);
// Empties the set (keeps its memory).  Null ignored.
void util_clear_name_set(NameSet *set);
// Keeps names 0 .. k - 1.
void util_truncate_names(NameSet *set, int k);

// --- queries ----------------------------------------------------------------
int util_count_names(const NameSet *set);                 // -1 for no set
const char *util_get_name(const NameSet *set, int i);      // null outside 0..count-1
char **util_get_name_array(NameSet *set);                  // null for no set
// Copies name i into dest (space bytes); see nameset.cpp for the surplus rules.
int util_copy_name(const NameSet *set, char *dest, int64_t space, int64_t *surplus, int i);
// Copies names first..last one after another into buffer (length bytes) with
// their pointers; *surplus (when given) = length - bytes needed.
int util_get_names(const NameSet *set, char **pointers, char *buffer, int64_t length,
                   int64_t *surplus, int first, int last);
// Longest name among max(first, 0) .. min(last, count - 1); 0 for none.
int64_t util_max_name_length(const NameSet *set, int first, int last);
// Number of the name (the one entered last for a repeated name with an index,
// the highest-numbered one without), -1 when absent.
int util_find_name(const NameSet *set, const char *text);
// With an index: the number of the name, appending it when absent (status of the
// append in *status, -1 on failure).  -1 without an index or text.
int util_find_or_add_name(Allocator *a, NameSet *set, const char *text, int *status);

// True when the text holds a control character (a byte from 1 to 31, or 127),
// which no name may hold; false for null.
bool util_has_control_char(const char *text);

// --- changes ----------------------------------------------------------------
// Appends n names; a null array, or a null or empty name, gets a default name.
// 1004 no set, 1200 n < 0, 1236 control character (nothing added), 1012, 1001,
// 1209.
int util_add_names(Allocator *a, NameSet *set, int n, const char *const *names);
// Replaces names numbers[0..n-1] by new_names[0..n-1] (null = empty name).
int util_change_names(Allocator *a, NameSet *set, int n, const int *numbers,
                      const char *const *new_names);
// Room for e entries and b bytes (after a compaction when worth it).
int util_reserve_names(Allocator *a, NameSet *set, int e, int64_t b);
// Compacts when not packed and (forced or bytes used < bytes wasted / 2).
void util_compact_names(NameSet *set, int force);
// Removes name i (nothing when out of range); later names move down by one.
void util_delete_name(Allocator *a, NameSet *set, int i);
// Removes names first .. last (nothing when first < 0 or last >= count).
void util_delete_name_range(Allocator *a, NameSet *set, int first, int last);
// Removes every name whose mark is negative; marks[i] becomes -1 for a removed
// name and the new number for a survivor.
void util_delete_marked_names(Allocator *a, NameSet *set, int *marks);

// --- settings ---------------------------------------------------------------
void util_set_name_growth_mode(NameSet *set, int mode);
void util_set_name_entry_step(NameSet *set, int step);
void util_set_name_byte_step(NameSet *set, int64_t step);
int util_get_name_entry_step(const NameSet *set);          // -1 for no set
int64_t util_get_name_byte_step(const NameSet *set);       // -1 for no set
int64_t util_get_name_bytes(const NameSet *set);           // byte capacity, 0 for no set
int64_t util_get_name_free_bytes(const NameSet *set);      // capacity - used, 0 for no set
void util_set_default_name_number(NameSet *set, int number);
int util_get_default_name_number(const NameSet *set);      // -1 for no set
// prefix + (i + 1) in the set's scratch text (valid until the next call); null
// for i < 0.
const char *util_default_name(NameSet *set, int i);
// Creates the index when the set has none and enters every name.
int util_index_name_set(Allocator *a, NameSet *set);

// --- model-file helpers -----------------------------------------------------
// Replaces every name that begins with the tag character by a default name
// numbered after the largest default number among the extra name(s) and the set.
int util_rename_tagged_names(NameSet *set, int tag, const char *extra_name,
                             const char *const *extra_names, int extra_count, Allocator *a);
// Prints "<kind> '<name>' repeats." on env's warning channel for each repeated
// name (at most five lines, then a summary line).  0 or 1001.
int util_warn_repeated_names(const NameSet *set, const char *kind, const char *extra_name,
                             const char *const *extra_names, int extra_count, Environment *env);

// --- default names ----------------------------------------------------------
// Where the numbering of new default names begins: *counter receives d (the
// counter itself when 0 <= counter <= 999999999 and counter + (total - existing)
// < 2100000000, else the largest number among the existing names made of the
// letter followed by digits, 0 when none) and *width the bytes of the longest new
// name with its zero.  0, or 1209 for a digit string of more than 11 significant
// digits.
int lp_default_name_start(int existing, int total, char letter, const char *const *names, int *counter,
                          int64_t *width);

// Frees *pointers and *store, then makes the total - existing default names
// letter + (d + 1), letter + (d + 2), ... ("%c%lld") in a fresh pointer array of
// max(minimum_entries, total - existing) entries and a store of
// (total - existing) x width bytes rounded up to 8; *store_size (when given)
// receives the store's size and *counter d + (total - existing).  0, 1209, 1001.
int lp_make_default_names(Allocator *a, int existing, int total, char ***pointers, int minimum_entries,
                          char **store, int64_t *store_size, char letter, const char *const *names,
                          int *counter);

// --- sorted-name search -----------------------------------------------------
// Index of the name equal to text (bisection over the names in the order of the
// sorted permutation, starting from the environment's search hint), -1 when
// absent or for a null text; 2 units per step.
int mps_find_name(Environment *env, const char *const *names, const char *text, const int *permutation, int n);
int64_t mps_find_name_long(Environment *env, const char *const *names, const char *text,
                           const int64_t *permutation, int64_t n);

// Shell sort of the permutation (filled by the caller) so that the names it
// points to ascend in byte order: gaps n/2, n/4, ..., 1, exchanging only strictly
// out-of-order pairs; 2 units per outer step and per exchange.
void mps_sort_names(int n, const char *const *names, int *permutation, WorkCounter *counter);
void mps_sort_names_long(int64_t n, const char *const *names, int64_t *permutation, WorkCounter *counter);

// --- index callbacks --------------------------------------------------------
// key: address of the name pointer.  h = 31 h + c over the signed bytes, in
// unsigned 32-bit arithmetic; bucket h mod buckets.
int32_t util_name_hash(void *user, const void *key, int32_t buckets, const void *extra);
int util_name_equal(void *user, const void *key1, const void *key2);

// --- names a text writer can write -----------------------------------------
// The names a writer writes for n objects whose names name_of gives: name i
// itself when readable(name, user) holds and no earlier object has that name;
// otherwise the letter and i + 1 ("x7"), with "_<k>" appended while a kept
// name, an earlier generated one or the reserved name (may be null) has it.
// *out is the given names (an array the caller passes as names) or *array
// (n entries) with *block its text when some name was replaced; the caller
// frees *array and *block.  *replaced counts the replaced names.  0 or 1001.
int util_names_to_write(Allocator *a, int n, const char *(*name_of)(const void *names, int i), const void *names,
                        bool (*readable)(const char *name, const void *user), const void *user, char letter,
                        const char *reserved, const char *const **out, char ***array, char **block,
                        int64_t *replaced);

// Appends n names given in the API encoding to a set (direct extended entry).
extern "C" VRN_API int VRNEnsAddNames(VRNENVptr env, NameSet *set, int n, const char *const *names);
