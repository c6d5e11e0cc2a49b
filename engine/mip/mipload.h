// mipload: the MIP holder and the per-problem MIP data.
#pragma once

struct Environment;
struct vrnlp;

// Frees the MIP search object of the problem's MIP holder (the holder stays);
// nothing for an invalid problem or one without a holder.
void mip_free_problem_mip_object(Environment *env, vrnlp *lp);
