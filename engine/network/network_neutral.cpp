// network_neutral: the answers of the network services that the file dispatch
// calls, for a build without the network file readers: network files cannot be
// read yet (1811).  Each definition is a weak stand-in (runtime/neutral.h).
#include "files/files.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

NEUTRAL int net_read_network_stream(Environment *, vrnnet *, IoStream *) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL int lp_copy_network_to_lp(Environment *, vrnlp *, vrnnet *) { return VRNERR_UNSUPPORTED_OPERATION; }
