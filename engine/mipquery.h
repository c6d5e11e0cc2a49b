// mipquery: queries of the MIP side of a problem.
#pragma once

struct vrnlp;

// Name of the i-th indicator constraint, SOS, pool solution, pool filter or MIP
// start of the problem: the stored name, or the default written into buffer
// (at least 24 bytes) and returned.
const char *mip_indicator_name(vrnlp *lp, int i, char *buffer);
const char *mip_sos_name(vrnlp *lp, int i, char *buffer);
const char *mip_pool_solution_name(vrnlp *lp, int i, char *buffer);
const char *mip_filter_name(vrnlp *lp, int i, char *buffer);
const char *mip_start_name(vrnlp *lp, int i, char *buffer);
