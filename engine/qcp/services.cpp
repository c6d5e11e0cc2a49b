// services: the quadratic-constraint optimizer's entries in the tables of
// the areas below it, filled once when the library is loaded: the presolve's
// cone services (presolve/records/optimizer_services.h).
#include "presolve/presolve.h"
#include "qcp/cone_presolve.h"

namespace {

[[maybe_unused]] const bool kQcServicesInstalled = [] {
  // The postsolve of a cone solution.
  pre_qc_services.uncrush_solution = qc_uncrush_solution;
  return true;
}();

}  // namespace
