// services: the definitions of the problem area's service tables (see
// services.h), all zero-initialised; their owners fill them when the library is
// loaded.
#include "problem/model/services.h"

LpFactorServices lp_factor_services = {};
LpBarrierServices lp_barrier_services = {};
AnnotationUpkeep lp_annotation_upkeep = {};
QpFactorServices qp_factor_services = {};
MipDataServices mip_data_services = {};
LpReleaseServices lp_release_services = {};
GcCopyServices gc_copy_services = {};
LpMipDataUpkeep lp_mip_data_upkeep = {};
LpQuadraticUpkeep lp_quadratic_upkeep = {};
