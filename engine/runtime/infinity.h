// infinity: the engine's one infinite bound.
//
// A bound, right-hand side, range or ratio whose magnitude reaches kInf stands
// for no limit at all: a lower bound <= -kInf is absent, an upper bound >= kInf
// is absent, and a ratio test that finds no step shorter than kInf is unbounded.
// The value is the library's public VRN_INFBOUND (1e20), so what a caller passes
// as infinite and what the engine treats as infinite are the same number.
//
// It is a finite double on purpose: sums and products with it stay finite, and
// code that needs a true IEEE infinity (HUGE_VAL) names that separately.
#pragma once

#include "virnolib.h"

constexpr double kInf = VRN_INFBOUND;   // bounds of this magnitude or beyond are infinite
