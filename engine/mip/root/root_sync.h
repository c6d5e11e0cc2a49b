// root_sync: the exchange point of the parallel root.
//
// While the root runs, auxiliary root workers work beside the root driver, each
// on its own MIP object.  They meet at a RootSyncHub: a private copy of the
// master's MIP object (incumbent holder, best bound, bound arrays, node-LP
// statistics), a copy of its run record and a small cut set.  A participant
// calls mip_root_sync at points fixed by its own deterministic work counter;
// the exchange runs under the thread-team lock of the hub's team, so in a
// deterministic team the exchanges happen in (ticks, thread number) order and
// a run repeats exactly.  What an exchange carries and in which direction is
// given by the participant's RootSyncSettings.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipObject;
struct RunRecord;
struct CutSet;
struct ThreadTeam;

// Bits of RootSyncSettings::directions.
constexpr int32_t ROOT_SYNC_TO_HUB = 1;      // worker -> hub
constexpr int32_t ROOT_SYNC_FROM_HUB = 2;    // hub -> worker
// Bits of RootSyncSettings::contents.
constexpr int32_t ROOT_SYNC_INCUMBENTS = 1;
constexpr int32_t ROOT_SYNC_BOUNDS = 2;        // global column bounds
constexpr int32_t ROOT_SYNC_BEST_BOUND = 4;
constexpr int32_t ROOT_SYNC_LP_STATS = 8;      // node-LP configuration statistics
constexpr int32_t ROOT_SYNC_CUTS = 16;

struct RootSyncHub {
  Environment *env;          // the environment that created the hub
  vrnlp *problem;            // the problem whose MIP object was copied
  ThreadTeam *team;          // the team whose lock serialises the exchanges
  MipObject *mip;            // private copy of the MIP object; its run record is `run_record`
  RunRecord *run_record;     // copy of the MIP object's run record; null when it has none
  CutSet *cuts;              // capacity 50, no duplicate index, shared storage
  double first_bound;        // -1e75; written by receivers, read by suppliers
  double second_bound;       // -1e75; written by suppliers, read by receivers
};

struct RootSyncSettings {
  int32_t directions;        // 3
  int32_t contents;          // 15
  int64_t interval;          // 0: exchange at every call; else raw ticks between two exchanges
  int64_t last_exchange;     // the participant's tick count at its last completed exchange (at creation: its count then)
  int32_t force_incumbents;  // nonzero: incumbents pass whatever the two objectives; -1 also recomputes them
  int32_t supplier;          // supplies cuts, writes the second bound slot
  int32_t receiver;          // receives cuts, writes the first bound slot
  int32_t cut_quota;         // cuts a supplier puts into the hub cut set at an exchange
};

// A new hub for the problem's MIP object (mip) and the team (may be null: the
// exchanges then take no lock).  Null with *status (1001 or the failing copy's)
// and nothing left on failure.
RootSyncHub *mip_create_root_sync_hub(Environment *env, vrnlp *problem, ThreadTeam *team, MipObject *mip,
                                      int *status);
// Frees the hub and nulls *hub_p; nothing for null.
void mip_free_root_sync_hub(Environment *env, RootSyncHub **hub_p);

// The exchange of the participant whose MIP object is wmip (its problem wlp
// may be null) with the hub, as the settings ask.  callback_data and user
// problem are the participant's (may be null); with both problems given, the
// hub's incumbent reaches wlp's search only after the check of new
// incumbents on the user problem.  0 when nothing is due; the
// lock's status when the team lock is refused (nothing exchanged, last
// exchange unchanged); else the first failing step's status.
int mip_root_sync(Environment *env, RootSyncHub *hub, MipObject *wmip, vrnlp *wlp, void *callback_data,
                  RootSyncSettings *settings, vrnlp *user_problem);

// Settings records: a copy of the defaults, the last exchange at the creating
// environment's count; 1001 on allocation failure.
RootSyncSettings *mip_create_root_sync_settings(Environment *env, int *status);
void mip_free_root_sync_settings(Environment *env, RootSyncSettings **settings_p);
void mip_sync_set_directions(RootSyncSettings *s, int value);
void mip_sync_set_contents(RootSyncSettings *s, int value);
void mip_sync_set_interval(RootSyncSettings *s, int64_t value);
void mip_sync_set_force_incumbents(RootSyncSettings *s, int value);
void mip_sync_set_supplier(RootSyncSettings *s, int value);
void mip_sync_set_receiver(RootSyncSettings *s, int value);
void mip_sync_set_cut_quota(RootSyncSettings *s, int value);
int mip_sync_get_directions(const RootSyncSettings *s);
int mip_sync_get_contents(const RootSyncSettings *s);
int64_t mip_sync_get_interval(const RootSyncSettings *s);

// A hook for tests: when set, it is called under the exchange's lock with the
// hub cut set each time a supplier has filled it.
using RootCutHook = void (*)(const CutSet *hub_cuts);
void mip_set_root_cut_hook(RootCutHook hook);
