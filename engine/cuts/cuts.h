// cuts: the face of the cut area, the cutting planes of the MIP search.
// Other areas include this header.
//
// - mipcpool.h: cuts and cut sets, the cut pool of a MIP object with its slots
//   and active list, the scoring and selection of cuts;
// - mipcck.h: the cut kernel: separation context, sparse inequality, base-row
//   driver and generators (complemented MIR, Gomory, strong Chvatal-Gomory);
// - mipcgflow.h: the flow cover generator;
// - mipfpath.h: flow path cuts of fixed-charge networks;
// - mipcsmcf.h: multi-commodity-flow cuts;
// - mipcovers.h: knapsack covers, GUB covers, the cover separator and the
//   enumerated covers of small knapsack rows;
// - lu_mod2.h: sparse elimination over GF(2);
// - mipcscomb.h: cliques (detection and separator), row pairs, zero-half
//   cuts, parity links and parity rows;
// - mipcsmix.h: the MIR and flow-cover separator by row aggregation;
// - mipcsalldiff.h: not-equal pairs, all-different sets and their cuts;
// - mipcsgcs.h: the GCS separator and its auxiliary clause problem;
// - mipinf.h: cuts from the infeasibility proofs of failed LPs;
// - cutsep.h: the entries of the separators the separation round calls, and
//   the reference check of separated cuts and bounds;
// - mipucrush.h: loading the problem's user cuts and lazy constraints into the
//   MIP object's cut sets;
// - miplazyloop.h: lazy constraints in the search (checks, loops, slack rows
//   of the root moved into the lazy set).
#pragma once

#include "cuts/cutsep.h"
#include "cuts/lu_mod2.h"
#include "cuts/mipcck.h"
#include "cuts/mipcgflow.h"
#include "cuts/mipcovers.h"
#include "cuts/mipcpool.h"
#include "cuts/mipcsalldiff.h"
#include "cuts/mipcscomb.h"
#include "cuts/mipcsfrac.h"
#include "cuts/mipcsgcs.h"
#include "cuts/mipcslandp.h"
#include "cuts/mipcsmcf.h"
#include "cuts/mipcsmix.h"
#include "cuts/mipcstab.h"
#include "cuts/mipdisj.h"
#include "cuts/mipfpath.h"
#include "cuts/mipinf.h"
#include "cuts/miplazyloop.h"
#include "cuts/mipucrush.h"
