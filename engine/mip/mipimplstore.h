// mipimplstore: what the search's node implication rows read of the MIP
// object's implication store (implications "source at value v implies target
// sense bound").  The store itself is built with the MIP structure code; until
// then weak definitions answer for a build in which no store exists.
#pragma once

#include <cstdint>

struct ImplicationStore;

// Entries in use (0 for a null store).
int64_t mip_implications_count(const ImplicationStore *store);
// The fields of an entry (each output may be null); nothing for a negative entry.
void mip_implication_get(const ImplicationStore *store, int64_t entry, int32_t *source, int32_t *source_value,
                         int32_t *target, char *sense, double *bound, int32_t *tag);
