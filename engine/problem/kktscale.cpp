// kktscale: the block scaling of a KKT problem (problem/qpdata.h).
#include "problem/lprecord.h"
#include "problem/qpdata.h"

int qp_scale_kkt_problem(Environment *env, vrnlp *kkt) {
  lp_drop_scaling(env, kkt);
  return 0;
}
