// A run of the cone barrier on a problem, with the solution it stored, for
// the cone barrier's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"
#include "virnolib.h"

struct ConeRun {
  int rc = -1, stat = -1;
  int64_t iters = 0;
  double obj = 0.0;
  std::vector<double> x, slack, pi, dj;
  bool cached = false;   // the workspace is kept on the problem after the run
  std::string log;
};

// qc_optimize_barrier on the problem; the solution as the problem holds it.
inline ConeRun run_cone_barrier(VRNENVptr e, VRNLPptr p) {
  Environment *env = reinterpret_cast<Environment *>(e);
  vrnlp *lp = reinterpret_cast<vrnlp *>(p);
  ConeRun r;
  r.rc = qc_optimize_barrier(env, lp);
  if (r.rc == 0) {
    const SolutionInfo *si = lp->solinfo;
    const int n = lp->data->ncols, m = lp->data->nrows;
    r.stat = lp->solnstat;
    r.iters = si->barrier_itcnt;
    r.obj = si->objval;
    r.x.assign(si->x, si->x + n);
    r.dj.assign(si->dj, si->dj + n);
    r.slack.assign(si->slack, si->slack + m);
    r.pi.assign(si->pi, si->pi + m);
  }
  r.cached = lp->barrier_ws != nullptr;
  return r;
}
