// neutral: the mark of a neutral definition.
//
// A service whose owner is not built yet is answered by a stand-in kept in its
// owner's area, in the one file <area>_neutral.cpp of that area: the answer the
// service gives when nothing of its kind exists (no object, nothing found,
// nothing to do, or 1811 "unsupported operation").  The stand-in is a weak
// definition, so the owner's own definition replaces it at link time once that
// area is built.  tools/weak-symbols.py (a CTest check) lists the stand-ins
// still live in the engine archive and fails on one left beside a strong
// definition of the same name, or that nothing in the archive calls.
#pragma once

#define NEUTRAL __attribute__((weak))
