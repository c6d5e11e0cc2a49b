// The internal statuses: every name carries the code that routines and callers
// agree on, no two names share a code, and none has a text in the status table.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "runtime/error.h"
#include "runtime/intstatus.h"

namespace {

struct Named {
  const char *name;
  int value;
};

// Every internal status of the table.
const Named kAll[] = {
    {"ISTAT_DENSE_NO_MEMORY", ISTAT_DENSE_NO_MEMORY},
    {"ISTAT_NO_START_BASIS", ISTAT_NO_START_BASIS},
    {"ISTAT_BASIS_REPAIRED", ISTAT_BASIS_REPAIRED},
    {"ISTAT_PIVOT_REJECTED", ISTAT_PIVOT_REJECTED},
    {"ISTAT_BASIS_FILE_DIMENSIONS", ISTAT_BASIS_FILE_DIMENSIONS},
    {"ISTAT_BASIS_FILE_NO_COLUMN", ISTAT_BASIS_FILE_NO_COLUMN},
    {"ISTAT_BASIS_FILE_NO_ROW", ISTAT_BASIS_FILE_NO_ROW},
    {"ISTAT_NO_START_RECORD", ISTAT_NO_START_RECORD},
    {"ISTAT_START_SIZE_MISMATCH", ISTAT_START_SIZE_MISMATCH},
    {"ISTAT_RAISE_MARKOWITZ", ISTAT_RAISE_MARKOWITZ},
    {"ISTAT_SEARCH_NO_MEMORY", ISTAT_SEARCH_NO_MEMORY},
    {"ISTAT_PRESOLVED_MISMATCH", ISTAT_PRESOLVED_MISMATCH},
    {"ISTAT_CONDITION_CAPPED", ISTAT_CONDITION_CAPPED},
    {"ISTAT_CRUSH_NOT_POSSIBLE", ISTAT_CRUSH_NOT_POSSIBLE},
    {"ISTAT_SET_FULL", ISTAT_SET_FULL},
    {"ISTAT_DEVIATION_MISMATCH", ISTAT_DEVIATION_MISMATCH},
    {"ISTAT_NOT_MIQCP", ISTAT_NOT_MIQCP},
    {"ISTAT_NOT_OWN_ARRAY", ISTAT_NOT_OWN_ARRAY},
    {"ISTAT_CAPACITY_BELOW_ONE", ISTAT_CAPACITY_BELOW_ONE},
    {"ISTAT_BOUNDS_INFEASIBLE", ISTAT_BOUNDS_INFEASIBLE},
    {"ISTAT_CAPACITY_EXCEEDED", ISTAT_CAPACITY_EXCEEDED},
    {"ISTAT_NO_THREADS", ISTAT_NO_THREADS},
    {"ISTAT_IN_FORK_JOIN", ISTAT_IN_FORK_JOIN},
    {"ISTAT_THREAD_ABORT", ISTAT_THREAD_ABORT},
    {"ISTAT_LU_FOLLOW_UP", ISTAT_LU_FOLLOW_UP},
    {"ISTAT_NO_PARENT_TEAM", ISTAT_NO_PARENT_TEAM},
    {"ISTAT_REFACTOR_WANTED", ISTAT_REFACTOR_WANTED},
};

// The codes the library's documentation gives for these outcomes; a caller of
// the library can meet some of them (the crush of a point, the deviation
// problems, the thread team's abort), and stored outcomes compare the others.
TEST(InternalStatus, NamesCarryTheDocumentedCodes) {
  const struct {
    int value;
    int code;
  } cases[] = {
      {ISTAT_DENSE_NO_MEMORY, 9000},     {ISTAT_NO_START_BASIS, 9001},       {ISTAT_BASIS_REPAIRED, 9002},
      {ISTAT_PIVOT_REJECTED, 9003},      {ISTAT_BASIS_FILE_DIMENSIONS, 9004}, {ISTAT_BASIS_FILE_NO_COLUMN, 9005},
      {ISTAT_BASIS_FILE_NO_ROW, 9006},   {ISTAT_NO_START_RECORD, 9007},      {ISTAT_START_SIZE_MISMATCH, 9008},
      {ISTAT_RAISE_MARKOWITZ, 9009},     {ISTAT_SEARCH_NO_MEMORY, 9012},     {ISTAT_PRESOLVED_MISMATCH, 9013},
      {ISTAT_CONDITION_CAPPED, 9014},    {ISTAT_CRUSH_NOT_POSSIBLE, 9015},   {ISTAT_SET_FULL, 9016},
      {ISTAT_DEVIATION_MISMATCH, 9017},  {ISTAT_NOT_MIQCP, 9019},            {ISTAT_NOT_OWN_ARRAY, 9020},
      {ISTAT_CAPACITY_BELOW_ONE, 9021},  {ISTAT_BOUNDS_INFEASIBLE, 9022},    {ISTAT_CAPACITY_EXCEEDED, 9023},
      {ISTAT_NO_THREADS, 9031},          {ISTAT_IN_FORK_JOIN, 9032},         {ISTAT_THREAD_ABORT, 9034},
      {ISTAT_NO_PARENT_TEAM, 9036},
  };
  for (const auto &c : cases) EXPECT_EQ(c.value, c.code);
}

// Two outcomes sharing a code would be taken one for the other by any caller
// that tells them apart (the factorization's refactor request once shared the
// thread team's code); and a code with a text would be printed as an error.
TEST(InternalStatus, EveryCodeIsItsOwnAndHasNoText) {
  std::map<int, std::string> seen;
  for (const Named &n : kAll) {
    EXPECT_GE(n.value, 9000) << n.name;
    EXPECT_EQ(err_text(n.value), nullptr) << n.name;
    auto [it, fresh] = seen.emplace(n.value, n.name);
    EXPECT_TRUE(fresh) << n.name << " shares " << n.value << " with " << it->second;
  }
}

}  // namespace
