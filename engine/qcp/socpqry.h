// socpqry: queries of quadratic constraints.
#pragma once

struct vrnlp;

// Name of quadratic constraint i, or its default "q<i+1>" written into buffer
// (at least 24 bytes) and returned.
const char *qc_get_qconstr_name(vrnlp *lp, int i, char *buffer);
