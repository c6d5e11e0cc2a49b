// oddutil: default names of rows and columns and room for additions.
#pragma once

#include <cstdint>

struct Allocator;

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
