// constraints: the general-constraint store and the kind registry.
#pragma once

struct Environment;

// Registers the operation tables of the general-constraint kinds in the
// environment (array and count in the Environment); 1001 when out of memory.
int gc_register_kind_tables(Environment *env);
