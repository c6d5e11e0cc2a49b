// symmetry: the face of the symmetry area — the symmetry group record with its
// orbit services and the orbit partition (group.h), and the detection of
// symmetry as automorphisms of a coloured graph of the model (automorphism.h).
// The area knows nothing of the MIP search: the detection entries that read
// the MIP object, orbital branching and the bound fixing by patterns are in
// engine/mip/ (structure/symmetry_detect.h, structure/orbit_fixing.h,
// branch/orbital.h).
#pragma once

#include "symmetry/automorphism.h"
#include "symmetry/group.h"
