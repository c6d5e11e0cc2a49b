// symmetry: the face of the symmetry area — the symmetry group record with its
// orbit services and the orbit partition (group.h), and the detection of
// symmetry as automorphisms of a coloured graph of the model (automorphism.h).
#pragma once

#include "symmetry/automorphism.h"
#include "symmetry/group.h"
