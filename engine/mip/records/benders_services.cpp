// benders_services: the table through which the search reaches the Benders
// decomposition (see benders_services.h).
#include "mip/records/benders_services.h"

MipBendersServices mip_benders_services = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr};

int mip_is_benders_master(const vrnlp *lp) {
  return lp && mip_benders_services.is_master ? mip_benders_services.is_master(lp) : 0;
}
