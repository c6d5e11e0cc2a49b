// Linked sets: elements moving between circular lists.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/linkset.h"
#include "test_support.h"

namespace {

// Elements of set s in list order, checking the back links on the way.
std::vector<int> members(const LinkedSet *ls, int s) {
  std::vector<int> out;
  // The head of set s shares the link arrays with the elements, at index n + s: with 6 elements,
  // set 1 starts at 7. An empty set's head links to itself, so the loop does not run.
  int head = ls->n + s;
  for (int v = ls->next[head]; v != head; v = ls->next[v]) {
    EXPECT_EQ(ls->next[ls->prev[v]], v);
    out.push_back(v);
    if (out.size() > static_cast<size_t>(ls->n)) break;   // a broken cycle
  }
  // Closes the circle, and is the only check made when the set is empty.
  EXPECT_EQ(ls->prev[ls->next[head]], head);
  return out;
}

}  // namespace

TEST(LinkedSetTest, PushUnlinkAndMembership) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  LinkedSet *ls = nullptr;
  uint64_t before = env_counter(env)->count;
  ASSERT_EQ(util_create_linked_set(env, &ls, 6, 3), 0);
  // 18 is two links for each of the 6 elements and 3 heads, scaled by the counter's shift.
  EXPECT_EQ(env_counter(env)->count - before, 18u << (env_counter(env)->shift & 63));
  for (int i = 0; i < 9; ++i) {
    // A self-link means a free element or, from index 6 on, an empty set.
    EXPECT_EQ(ls->next[i], i);
    EXPECT_EQ(ls->prev[i], i);
  }

  util_push_back_linked_set(ls, 3, 1);
  util_push_back_linked_set(ls, 4, 1);
  util_push_front_linked_set(ls, 0, 1);
  util_push_back_linked_set(ls, 3, 2);   // no longer free: stays in set 1
  EXPECT_EQ(members(ls, 1), (std::vector<int>{0, 3, 4}));
  EXPECT_TRUE(members(ls, 2).empty());
  EXPECT_FALSE(util_is_free_linked_set(ls, 3));

  util_unlink_linked_set(ls, 3);
  EXPECT_TRUE(util_is_free_linked_set(ls, 3));
  EXPECT_EQ(members(ls, 1), (std::vector<int>{0, 4}));
  util_unlink_linked_set(ls, 3);   // free: nothing changes
  util_unlink_linked_set(ls, 5);
  EXPECT_EQ(members(ls, 1), (std::vector<int>{0, 4}));
  EXPECT_EQ(ls->next[5], 5);

  util_push_front_linked_set(ls, 3, 2);
  EXPECT_EQ(members(ls, 2), (std::vector<int>{3}));
  util_free_linked_set(env, &ls);
  EXPECT_EQ(ls, nullptr);
  // Freeing an already null pointer is allowed.
  util_free_linked_set(env, &ls);
}

TEST(LinkedSetTest, EmptyingFreesEveryElement) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  LinkedSet *ls = nullptr;
  ASSERT_EQ(util_create_linked_set(env, &ls, 10, 4), 0);
  // Sets 0, 1 and 2 get {0, 3, 6}, {1, 4} and {2, 5}; set 3 and elements 7 to 9 stay unused.
  for (int e = 0; e < 7; ++e) util_push_back_linked_set(ls, e, e % 3);
  uint64_t before = env_counter(env)->count;
  util_empty_linked_sets(env, ls);
  // The charge is 5 for each of the 7 linked elements and 2 for each of the 4 heads, 43 in all;
  // the three free elements cost nothing, so the work follows the members, not n.
  EXPECT_EQ(env_counter(env)->count - before, (5u * 7 + 2u * 4) << (env_counter(env)->shift & 63));
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(ls->next[i], i);
    EXPECT_EQ(ls->prev[i], i);
  }
  // One set can hold every element, both those just freed and those never linked.
  for (int e = 0; e < 10; ++e) util_push_front_linked_set(ls, e, 3);
  EXPECT_EQ(members(ls, 3).size(), 10u);
  util_free_linked_set(env, &ls);
}

TEST(LinkedSetTest, EmptyAndOversizedStructures) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  LinkedSet *ls = reinterpret_cast<LinkedSet *>(&env);   // must be nulled
  // Zero elements and zero sets still give a real structure, which can be emptied and freed.
  ASSERT_EQ(util_create_linked_set(env, &ls, 0, 0), 0);
  ASSERT_NE(ls, nullptr);
  util_empty_linked_sets(env, ls);
  util_free_linked_set(env, &ls);

  uint64_t before = env_counter(env)->count;
  ls = reinterpret_cast<LinkedSet *>(&env);
  // A negative count is refused with the same status as a lack of memory; the pointer is nulled
  // and nothing is charged.
  EXPECT_EQ(util_create_linked_set(env, &ls, -1, 2), 1001);
  EXPECT_EQ(ls, nullptr);
  // Each count fits an int, but their sum, 4294967294, does not.
  EXPECT_EQ(util_create_linked_set(env, &ls, 2147483647, 2147483647), 1001);
  EXPECT_EQ(ls, nullptr);
  EXPECT_EQ(env_counter(env)->count, before);
}
