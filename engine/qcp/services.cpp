// services: the quadratic-constraint optimizer's entries in the tables of
// the areas below it, filled once when the library is loaded: the presolve's
// cone services (presolve/records/optimizer_services.h).
#include "presolve/presolve.h"
#include "qcp/cone_presolve.h"

namespace {

[[maybe_unused]] const bool kQcServicesInstalled = [] {
  // The cone record in presolve: load, reduction, standard form.
  pre_qc_services.load_cones_into_presolve = qc_load_cones_into_presolve;
  pre_qc_services.presolve_cone_bounds = qc_presolve_cone_bounds;
  pre_qc_services.compact_cone_record = qc_compact_cone_record;
  pre_qc_services.reformulate_cones = qc_reformulate_cones;
  // The postsolve of a cone solution.
  pre_qc_services.uncrush_solution = qc_uncrush_solution;
  return true;
}();

}  // namespace
