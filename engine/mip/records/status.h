// status: the MIP statuses the search sets and every folder of the MIP side
// reads (the solution statuses 101 to 132 of the API, and the internal restart
// answer of a search stopped at its root).
#pragma once

constexpr int MIPST_OPTIMAL = 101;
constexpr int MIPST_OPTIMAL_TOL = 102;
constexpr int MIPST_INFEASIBLE = 103;
constexpr int MIPST_SOL_LIM = 104;
constexpr int MIPST_NODE_LIM_FEAS = 105;
constexpr int MIPST_NODE_LIM_INFEAS = 106;
constexpr int MIPST_TIME_LIM_FEAS = 107;
constexpr int MIPST_TIME_LIM_INFEAS = 108;
constexpr int MIPST_FAIL_FEAS = 109;
constexpr int MIPST_FAIL_INFEAS = 110;
constexpr int MIPST_ABORT_FEAS = 113;
constexpr int MIPST_ABORT_INFEAS = 114;
constexpr int MIPST_OPTIMAL_INFEAS = 115;
constexpr int MIPST_UNBOUNDED = 118;
constexpr int MIPST_INForUNBD = 119;
constexpr int MIPST_FEASIBLE = 127;
constexpr int MIPST_DETTIME_LIM_FEAS = 131;
constexpr int MIPST_DETTIME_LIM_INFEAS = 132;
// The search stopped at the root to let the caller presolve again.
constexpr int MIPST_RESTART = 201;
