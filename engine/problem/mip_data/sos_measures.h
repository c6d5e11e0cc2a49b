// sos_measures: measures and defaults of special ordered sets shared by the search
// and the file readers.
#pragma once

#include <cstdint>

struct Environment;
struct NameSet;

// Gives every set whose weights all have a magnitude of at most 1e-13 (a set
// without members included) the weights 1, 2, 3, ... in member order, with
// "Default weights 1, 2,... generated for set '%.255s'\n" on the warning channel
// for the first 5 such sets and one line for the rest.  begins has count + 1
// entries; names may be null.
void brn_sos_default_weights(Environment *env, int count, const int64_t *begins, double *weights,
                             const NameSet *names);
