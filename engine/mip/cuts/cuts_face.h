// cuts: the face of the cut area, the cutting planes of the MIP search.
// Other areas include this header.
//
// - mip/records/cut_pool.h: cuts and cut sets, the cut pool of a MIP object with its slots
//   and active list, the scoring and selection of cuts;
// - kernel.h: the cut kernel: separation context, sparse inequality, base-row
//   driver and generators (complemented MIR, Gomory, strong Chvatal-Gomory);
// - gen_flow_cover.h: the flow cover generator;
// - sep_flow_path.h: flow path cuts of fixed-charge networks;
// - sep_mcf.h: multi-commodity-flow cuts;
// - covers.h: knapsack covers, GUB covers, the cover separator and the
//   enumerated covers of small knapsack rows;
// - mip/structure/gf2_elim.h: sparse elimination over GF(2);
// - combinatorial.h: cliques (detection and separator), row pairs, zero-half
//   cuts, parity links and parity rows;
// - sep_mir_flow.h: the MIR and flow-cover separator by row aggregation;
// - sep_alldiff.h: not-equal pairs, all-different sets and their cuts;
// - sep_gcs.h: the GCS separator and its auxiliary clause problem;
// - sep_farkas.h: cuts from the infeasibility proofs of failed LPs;
// - cutsep.h: the entries of the separators the separation round calls, and
//   the reference check of separated cuts and bounds;
// - user_cuts.h: loading the problem's user cuts and lazy constraints into the
//   MIP object's cut sets;
// - mip/node/lazy.h: lazy constraints in the search (checks, loops, slack rows
//   of the root moved into the lazy set).
#pragma once

#include "mip/cuts/cuts.h"
#include "mip/structure/gf2_elim.h"
#include "mip/cuts/kernel.h"
#include "mip/cuts/gen_flow_cover.h"
#include "mip/cuts/covers.h"
#include "mip/records/cut_pool.h"
#include "mip/cuts/sep_alldiff.h"
#include "mip/cuts/combinatorial.h"
#include "mip/cuts/sep_gomory_frac.h"
#include "mip/cuts/sep_gcs.h"
#include "mip/cuts/sep_lift_project.h"
#include "mip/cuts/sep_mcf.h"
#include "mip/cuts/sep_mir_flow.h"
#include "mip/cuts/tableau.h"
#include "mip/cuts/sep_disjunctive.h"
#include "mip/cuts/sep_flow_path.h"
#include "mip/cuts/sep_farkas.h"
#include "mip/node/lazy.h"
#include "mip/cuts/user_cuts.h"
