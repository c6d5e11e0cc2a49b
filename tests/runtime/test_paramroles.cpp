// The role names of the hidden parameters: each names the number the library
// documents for that setting, the entry stays hidden, and the names stay the
// engine's own (the library's name lookups and name queries never show them).
#include <gtest/gtest.h>

#include <string>

#include "runtime/param.h"

namespace {

struct Role {
  const char *role;   // the engine's name, as the code spells it
  int value;          // the constant
  int number;         // the documented parameter number
  int type;           // 1 int, 2 double, 3 string, 4 long
};

// Settings whose numbers and types the library documents (callers set them by
// number): the presolve outcome messages, the read report, the factor variants,
// the kernels' stop poll, the thread counts, the gzip buffer, the reduction
// masks, the presolve retry, the KKT file and the LP reader choice.
const Role kDocumented[] = {
    {"PRM_BASIS_SNAPSHOT_INTERVAL", PRM_BASIS_SNAPSHOT_INTERVAL, 1004, 4},
    {"PRM_PRESOLVE_OUTCOME_MESSAGES", PRM_PRESOLVE_OUTCOME_MESSAGES, 1043, 1},
    {"PRM_ROW_GROWTH_RESERVE", PRM_ROW_GROWTH_RESERVE, 1046, 1},
    {"PRM_COL_GROWTH_RESERVE", PRM_COL_GROWTH_RESERVE, 1047, 1},
    {"PRM_NZ_GROWTH_RESERVE", PRM_NZ_GROWTH_RESERVE, 1048, 4},
    {"PRM_PRESOLVE_RETRY_MODE", PRM_PRESOLVE_RETRY_MODE, 1085, 1},
    {"PRM_EXTENDED_FACTOR", PRM_EXTENDED_FACTOR, 1093, 1},
    {"PRM_FEASOPT_PHASE1_FILE", PRM_FEASOPT_PHASE1_FILE, 1106, 3},
    {"PRM_READ_REPORT", PRM_READ_REPORT, 1117, 1},
    {"PRM_BASIS_HEAD_SORT", PRM_BASIS_HEAD_SORT, 1120, 1},
    {"PRM_FACTOR_WIDE_POSITIONS", PRM_FACTOR_WIDE_POSITIONS, 1133, 1},
    {"PRM_FACTOR_STOP_POLL", PRM_FACTOR_STOP_POLL, 1137, 1},
    {"PRM_GZIP_BUFFER_BYTES", PRM_GZIP_BUFFER_BYTES, 1141, 1},
    {"PRM_BZIP2_BUFFER_BYTES", PRM_BZIP2_BUFFER_BYTES, 1142, 1},
    {"PRM_REDUCTION_MASK_LP", PRM_REDUCTION_MASK_LP, 1145, 4},
    {"PRM_LP_READER_CHOICE", PRM_LP_READER_CHOICE, 1152, 1},
    {"PRM_FACTOR_FILL_IN_PLACE", PRM_FACTOR_FILL_IN_PLACE, 1156, 1},
    {"PRM_BENDERS_GAP_TOLERANCE", PRM_BENDERS_GAP_TOLERANCE, 1511, 2},
    {"PRM_MIP_THREADS", PRM_MIP_THREADS, 2014, 1},
    {"PRM_REDUCTION_MASK_MIP", PRM_REDUCTION_MASK_MIP, 2189, 4},
    {"PRM_BARRIER_THREADS", PRM_BARRIER_THREADS, 3016, 1},
    {"PRM_KKT_PROBLEM_FILE", PRM_KKT_PROBLEM_FILE, 4011, 3},
};

TEST(ParamRoles, NamesCarryTheDocumentedNumbersOfHiddenEntries) {
  for (const Role &r : kDocumented) {
    SCOPED_TRACE(r.role);
    EXPECT_EQ(r.value, r.number);
    int hidden = 0, type = 0;
    ASSERT_EQ(prm_is_hidden(r.value, &hidden), 0);
    EXPECT_EQ(hidden, 1);
    ASSERT_EQ(prm_get_type(r.value, &type), 0);
    EXPECT_EQ(type, r.type);
  }
}

// A role name is no public name: looking it up fails as for any unknown text,
// and the name query of the entry gives the empty text of a hidden parameter.
TEST(ParamRoles, RoleNamesStayOutOfTheNameLookups) {
  for (const Role &r : kDocumented) {
    SCOPED_TRACE(r.role);
    int number = -7;
    EXPECT_EQ(prm_find_by_name(r.role, &number), 1028);
    const std::string lower = std::string(r.role).substr(4);
    EXPECT_EQ(prm_find_by_name(lower.c_str(), &number), 1028);
    char name[PRM_STR_BYTES] = "x", hier[PRM_STR_BYTES] = "x";
    ASSERT_EQ(prm_get_name(r.value, name), 0);
    EXPECT_STREQ(name, "");
    ASSERT_EQ(prm_get_hier_name(r.value, hier), 0);
    EXPECT_STREQ(hier, "");
  }
}

}  // namespace
