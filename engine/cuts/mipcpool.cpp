// mipcpool: cuts and cut sets (see mipcpool.h).
#include "cuts/mipcpool.h"

// Maps a cut type number to a letter and a display name through two tables indexed alike, so type
// 4 gives 'r' and "Fract"; a new type needs an entry at the same position in both.
const char cut_type_letters[CUT_TYPE_COUNT + 1] = "vgfqrmpdizFanoLutsIBRExjtvuucMN";

namespace {

const char *const type_names[CUT_TYPE_COUNT] = {
    "Covers",    "GUBcuts",   "Flowcuts", "Cliques",   "Fract",      "MIRcuts",    "Flowpaths", "Disjcuts",
    "Impl Bds",  "ZeroHalf",  "MCF",      "Local Cov", "Tighten",    "ObjDisj",    "LiftProj",  "User",
    "Table",     "Pool",      "Local Imp", "BQP",      "RLT",        "Benders",    "Discard",   "Local Cut",
    "GCS",       "EnumCover", "UserPurge1", "UserPurge2", "Cone",    "McCormick",  "Node Cut"};

}  // namespace

// Letters repeat (types 0 and 25 share 'v'), so a letter alone does not identify a type.
char cut_type_letter(int type) { return type >= 0 && type < CUT_TYPE_COUNT ? cut_type_letters[type] : '?'; }
const char *cut_type_name(int type) { return type >= 0 && type < CUT_TYPE_COUNT ? type_names[type] : ""; }
