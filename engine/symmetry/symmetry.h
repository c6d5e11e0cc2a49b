// symmetry: the face of the symmetry area — the symmetry group record with its
// orbit services (mipsymm.h) and the detection of symmetry as automorphisms of
// a coloured graph of the model (mipautom.h).
#pragma once

#include "symmetry/mipautom.h"
#include "symmetry/mipsymm.h"
