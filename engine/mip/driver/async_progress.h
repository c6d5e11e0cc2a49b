// async_progress: what another thread reads of a running MIP search
// (VRNEgetasyncmipprogress).
//
// A search pass registers its MIP object under the user's problem for the time
// the tree search runs and takes it out before the object can change or go;
// a reader finds the object through that registration, under the registry's
// lock, so that the object it reads lives until the reader lets go of it.
#pragma once

#include <cstdint>

struct AsyncMipProgress;
struct Environment;
struct MipObject;
struct vrnlp;

// One registration; the pass holds it (no allocation).
struct MipAsyncEntry {
  const vrnlp *user;      // the problem the caller names
  vrnlp *searched;        // the problem the search runs on (user, or its presolved problem)
  MipObject *mip;         // the search's object
  MipAsyncEntry *next;
};

void mip_async_register(MipAsyncEntry *entry, const vrnlp *user, vrnlp *searched, MipObject *mip);
// Waits for a reader that holds the entry's object.
void mip_async_unregister(MipAsyncEntry *entry);

// Fills *progress from the running search of *lp_p: node count, nodes left,
// incumbent objective (1e75 without one) and best bound (-1e75 without one) in
// the problem's objective sense; when previncumbent is above the incumbent (in
// the problem's minimisation form: a better solution exists; 1e75 always is)
// and progress->values is given, the incumbent's values in the user's columns
// (1207 when numvalues is below the problem's columns, 1217 when the incumbent
// holds none).  Without a running search a zeroed record and 0; 1004 for a
// null lp_p or progress.
int mip_get_async_progress(Environment *env, vrnlp **lp_p, int numvalues, AsyncMipProgress *progress,
                           double previncumbent);
