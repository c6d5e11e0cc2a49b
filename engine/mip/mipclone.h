// mipclone: clone environments and problems of the parallel MIP workers.
#pragma once

struct Environment;

// Frees every clone environment of the parallel MIP workers and carries the
// largest clone tick count into the parent.
void brn_free_clones(Environment *env);
