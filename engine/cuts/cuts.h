// cuts: the face of the cut area, the cutting planes of the MIP search.
// Other areas include this header.
//
// - mipcpool.h: cuts and cut sets, the cut pool of a MIP object with its slots
//   and active list, the scoring and selection of cuts;
// - mipucrush.h: loading the problem's user cuts and lazy constraints into the
//   MIP object's cut sets.
#pragma once

#include "cuts/mipcpool.h"
#include "cuts/mipucrush.h"
