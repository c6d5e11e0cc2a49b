// dmip_runs: the budgeted runs of the solvers.  A solver works on one node at a
// time: the master prepares the solver's problem for the node, sets the run's
// budget and limits, starts an asynchronous MIP optimization through the
// remote-only table, polls it, extends or stops it at its budget, and collects
// it when it has finished; a harvest takes the solver's incumbent into the
// candidates.
#include "distmip/dmip.h"

int dmip_remote_cancel(VRNCENVptr h, RemoteRequest *request) {
  ApiSlot slot = h ? api_slot(h, API_FAMILY_VRNL, API_GROUP_REMOTE, 0) : nullptr;
  if (!slot) return VRNERR_UNSUPPORTED_OPERATION;
  return reinterpret_cast<RemoteCancelFunc>(slot)(h, request);
}

int dmip_remote_poll(VRNCENVptr h, RemoteRequest *request, int *state_p) {
  ApiSlot slot = h ? api_slot(h, API_FAMILY_VRNL, API_GROUP_REMOTE, 1) : nullptr;
  if (!slot) return VRNERR_UNSUPPORTED_OPERATION;
  return reinterpret_cast<RemotePollFunc>(slot)(h, request, state_p);
}

int dmip_status_is_finished(int status) {
  switch (status) {
    case 0: case 101: case 102: case 103: case 109: case 110: case 115: case 116: case 117: case 118:
    case 119: case 129: case 130:
      return 1;
    default:
      return 0;
  }
}

int dmip_status_is_limit(int status) {
  switch (status) {
    case 104: case 105: case 106: case 107: case 108: case 111: case 112: case 113: case 114: case 128:
    case 131: case 132:
      return 1;
    default:
      return 0;
  }
}
