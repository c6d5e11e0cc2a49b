// conflict_refiner: the conflict refiner.
//
// A conflict is a subset of the constraints and bounds of an infeasible
// problem that is infeasible by itself.  The caller names candidates as groups
// of members (kind, index); the refiner reports per group whether it belongs
// to the conflict and keeps the result on the problem as a ConflictGroups
// record, which the queries and the conflict LP writer read back.  Continuous
// problems take the IIS path (one auxiliary LP, iis.h); every other case
// the refinement search, which takes groups out of and puts them back into the
// problem itself (the working model) and tests feasibility after each change.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct vrniodevice;

// Member kinds (the public constraint types).
constexpr int CONF_KIND_LOWER = 1;       // lower bound of a column
constexpr int CONF_KIND_UPPER = 2;       // upper bound of a column
constexpr int CONF_KIND_LINEAR = 3;      // linear row
constexpr int CONF_KIND_QUADRATIC = 4;   // quadratic constraint
constexpr int CONF_KIND_SOS = 5;         // SOS set
constexpr int CONF_KIND_INDICATOR = 6;   // indicator constraint
constexpr int CONF_KIND_LAST = 27;       // one past the last kind (26)

// Group statuses.
constexpr int CONF_EXCLUDED = -1;
constexpr int CONF_POSSIBLE_MEMBER = 0;
constexpr int CONF_POSSIBLE_LB = 1;
constexpr int CONF_POSSIBLE_UB = 2;
constexpr int CONF_MEMBER = 3;
constexpr int CONF_LB = 4;
constexpr int CONF_UB = 5;

// Conflict statuses (the problem's solution status after a refinement).
constexpr int CONF_STAT_FEASIBLE = 30;
constexpr int CONF_STAT_MINIMAL = 31;
constexpr int CONF_STAT_CONTRADICTION = 32;
constexpr int CONF_STAT_TIME_LIM = 33;
constexpr int CONF_STAT_IT_LIM = 34;
constexpr int CONF_STAT_NODE_LIM = 35;
constexpr int CONF_STAT_OBJ_LIM = 36;
constexpr int CONF_STAT_MEM_LIM = 37;
constexpr int CONF_STAT_USER = 38;
constexpr int CONF_STAT_DETTIME_LIM = 39;

// Internal statuses between the IIS search and the refiner (no texts).
constexpr int CONF_IIS_FEASIBLE = 1703;       // optimal or conflict-feasible with a feasible solution
constexpr int CONF_IIS_NOT_PROVEN = 1704;     // feasible by the IIS LP, or not judged
constexpr int CONF_IIS_OPTIMAL_INFEAS = 1705;
constexpr int CONF_IIS_UNHANDLED = 1706;      // a status the search does not handle
constexpr int CONF_IIS_OBJ_LIM = 1710;
constexpr int CONF_IIS_IT_LIM = 1711;
constexpr int CONF_IIS_TIME_LIM = 1712;
constexpr int CONF_IIS_USER = 1714;
constexpr int CONF_IIS_DETTIME_LIM = 1715;

constexpr int VRNERR_NO_CONFLICT_AVAILABLE = 1719;   // "No conflict is available."
constexpr int VRNERR_INFEAS_NOT_REPRODUCED = 1720;   // "Infeasibility not reproduced."

// The conflict kept on a problem after a refinement: one allocation, the head
// followed by the arrays.
struct ConflictGroups {
  int32_t status;        // conflict status (31 to 39) when the record was made
  int32_t algorithm;     // test mode that produced it (4 for the IIS path)
  int64_t iterations;    // refinement iterations (1 for the IIS path)
  int64_t groups;        // group count
  int64_t members;       // member count over all groups
  double *preferences;   // [groups] preference of each group as used
  int64_t *begins;       // [groups] first member of each group
  int32_t *indices;      // [members] index of each member
  int8_t *kinds;         // [members] kind of each member
  int32_t *statuses;     // [groups] status of each group
};

// --- entry ---------------------------------------------------------------------
// Worker of VRNrefineconflict: one group per row and per finite bound; the
// numbers of conflict rows and columns out (either may be null).
int conf_refine_conflict(Environment *env, vrnlp *lp, int *rows, int *columns);
// Worker of VRNrefineconflictext: the caller's groups.
int conf_refine_conflict_ext(Environment *env, vrnlp *lp, int64_t groups, int64_t members, const double *preferences,
                             const int64_t *begins, const int *indices, const char *kinds);
// Called, when set, at the start of both workers with their environment and
// problem: a test of the workers' callers observes what they are handed.
extern void (*conf_refine_observer)(Environment *env, vrnlp *lp);
// API bodies: the advanced-start setting, then the worker, as a job on the
// environment's team when the call is outermost.
int opt_refineconflict_body(Environment *env, vrnlp *lp, int *rows, int *columns);
int opt_refineconflictext_body(Environment *env, vrnlp *lp, int64_t groups, int64_t members,
                               const double *preferences, const int64_t *begins, const int *indices,
                               const char *kinds);
// Frees the record of the slot and nulls it (null ignored).
void conf_free_groups(Environment *env, ConflictGroups **slot);
// Whether the problem holds a record.
bool conf_has_conflict(Environment *env, vrnlp *lp);

// --- conflict refinement of a MIP start ----------------------------------------
// The conflict refiner on the problem with only the given start (its level
// made one the root tries to solve: 0 or -1 become Repair for start 0 and
// SolveFixed for the others, CheckFeas becomes SolveFixed), in the refiner's
// MIP-start mode; the problem's starts, the conflict-algorithm and advance
// parameters are as before on every path.  3003, 1200 (naming
// "VRNrefinemipstartconflict"), or the refiner's status.
int mip_refine_mip_start_conflict(Environment *env, vrnlp *lp, int index, int *rows, int *columns);
int mip_refine_mip_start_conflict_ext(Environment *env, vrnlp *lp, int index, int64_t groups, int64_t members,
                                      const double *preferences, const int64_t *begins, const int *indices,
                                      const char *types);
// The optimizer front's entries of the two refinements.
int opt_refinemipstartconflict_body(Environment *env, vrnlp *lp, int index, int *rows, int *columns);
int opt_refinemipstartconflictext_body(Environment *env, vrnlp *lp, int index, int64_t groups, int64_t members,
                                       const double *preferences, const int64_t *begins, const int *indices,
                                       const char *types);

// --- queries -------------------------------------------------------------------
int conf_get_conflict(Environment *env, vrnlp *lp, int *confstat, int *rowind, int *rowstat, int *nrows, int *colind,
                      int *colstat, int *ncols);
int conf_count_conflict_rows(Environment *env, vrnlp *lp, int *status);
int conf_count_conflict_cols(Environment *env, vrnlp *lp, int *status);
int conf_get_conflict_ext(Environment *env, vrnlp *lp, int *grpstat, int64_t begin, int64_t end);

// --- conflict LP writer ----------------------------------------------------------
int conf_clpwrite(Environment *env, vrnlp *lp, const char *filename);
int conf_clpwrite_dev(Environment *env, vrnlp *lp, const char *filename, vrniodevice *dev);
// The conflict as a problem of its own (handed out also when partly built);
// *sum_row 1 when the "sum_eq" row was added.
int conf_write_conflict_lp(Environment *env, vrnlp *lp, vrnlp **out, int *sum_row);
