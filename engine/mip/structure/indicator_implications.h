// indicator_implications: the implications of indicators, entered in the MIP
// object's implication store (see indicator_implications.cpp).
#pragma once

struct Environment;
struct IndicatorSet;
struct MipObject;
struct vrnlp;

// Adds to the MIP object's implication store the bound each live indicator
// implies on its (non-binary) constrained column, and the tightest bound one
// propagation step through the rows of that column gives each other column
// under the indicator's literal.  0, 1001 or the store's status.
int mip_indicator_implications(Environment *env, vrnlp *presolved, MipObject *mip, const IndicatorSet *set);
