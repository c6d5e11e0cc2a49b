// services: the quadratic-constraint optimizer's entries in the tables through
// which the areas below it reach it, filled once when the library is loaded:
// presolve's table of cone services (presolve/records/optimizer_services.h)
// and the storage's pair of factor routines (quadratic_constraints.h), with
// which a constraint's factor is freed wherever the constraint goes.
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qcp/cone_presolve.h"
#include "qcp/qcp.h"

namespace {

[[maybe_unused]] const bool kQcServicesInstalled = [] {
  // The cone analysis at presolve set-up.
  pre_qc_services.build_cone_analysis = qc_build_cone_analysis;
  pre_qc_services.classify_cone_entries = qc_classify_cone_entries;
  pre_qc_services.free_cone_analysis = qc_free_cone_analysis;
  // The cone record in presolve: load, reduction, standard form.
  pre_qc_services.load_cones_into_presolve = qc_load_cones_into_presolve;
  pre_qc_services.presolve_cone_bounds = qc_presolve_cone_bounds;
  pre_qc_services.compact_cone_record = qc_compact_cone_record;
  pre_qc_services.reformulate_cones = qc_reformulate_cones;
  // The postsolve of a cone solution.
  pre_qc_services.uncrush_solution = qc_uncrush_solution;
  // The cone disaggregation of the mixed-integer presolve.
  pre_qc_services.disaggregate_cones = qc_disaggregate_cones;
  pre_qc_services.disagg_install_rows = qc_disagg_install_rows;
  // A constraint's factor, freed by the storage.
  qc_factor_hooks.free_factor = qc_free_qconstr_factor;
  qc_factor_hooks.release_work = qc_release_qconstr_factor_work;
  return true;
}();

}  // namespace
