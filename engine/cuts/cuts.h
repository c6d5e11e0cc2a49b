// cuts: the face of the cut area, the cutting planes of the MIP search.
// Other areas include this header.
//
// - mipcpool.h: cuts and cut sets, the cut pool of a MIP object with its slots
//   and active list, the scoring and selection of cuts;
// - mipcck.h: the cut kernel: separation context, sparse inequality, base-row
//   driver and generators (complemented MIR, Gomory, strong Chvatal-Gomory);
// - mipcovers.h: knapsack covers, GUB covers, the cover separator and the
//   enumerated covers of small knapsack rows;
// - lu_mod2.h: sparse elimination over GF(2);
// - mipcsmix.h: the MIR and flow-cover separator by row aggregation;
// - cutsep.h: the entries of the separators the separation round calls, and
//   the reference check of separated cuts and bounds;
// - mipucrush.h: loading the problem's user cuts and lazy constraints into the
//   MIP object's cut sets.
#pragma once

#include "cuts/lu_mod2.h"
#include "cuts/mipcck.h"
#include "cuts/mipcovers.h"
#include "cuts/mipcpool.h"
#include "cuts/cutsep.h"
#include "cuts/mipcsmix.h"
#include "cuts/mipucrush.h"
