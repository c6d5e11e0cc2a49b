// Name sets: additions with default names, changes, deletions, byte accounting,
// lookups through the index and by search, copies out and repeat warnings; the
// default-name maker and the search among sorted names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/hash.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/nameset.h"
#include "test_support.h"

namespace {

// Collects message text through a plain callback: the object's own address is the handle, so it
// has to outlive its registration with a channel.
struct Capture {
  std::string text;
  static void sink(void *handle, const char *t) { static_cast<Capture *>(handle)->text += t; }
};

// Copies the texts out, so the result stays valid after a later call moves the set's buffer or
// changes its names.
std::vector<std::string> names_of(const NameSet *set) {
  std::vector<std::string> out;
  for (int i = 0; i < util_count_names(set); ++i) out.emplace_back(util_get_name(set, i));
  return out;
}

// Checks the layout invariants: names in number order inside the buffer,
// bytes used at the end of the last one, every name found through the index.
void expect_consistent(const NameSet *set) {
  // First byte after the name just checked, its zero included. For "ab" and "cd" packed together
  // the offsets are 0 and 3, and end goes 3, then 6. Gaps between names pass; overlaps do not.
  int64_t end = 0;
  for (int i = 0; i < set->count; ++i) {
    int64_t offset = set->names[i] - set->buffer;
    // A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
    ASSERT_GE(offset, end) << "name " << i << " overlaps its predecessor";
    end = offset + static_cast<int64_t>(std::strlen(set->names[i])) + 1;
  }
  EXPECT_GE(set->bytes_used, end);   // deletions and grown names may leave room behind the last name
  EXPECT_LE(set->bytes_used, set->byte_capacity);
  EXPECT_LE(set->count, set->entry_capacity);
  if (set->index) {
    for (int i = 0; i < set->count; ++i) {
      // The number found may differ from i, because a repeated name is looked up as its last
      // entry. The check below therefore compares texts, not numbers.
      int found = util_find_name(set, set->names[i]);
      ASSERT_GE(found, 0) << set->names[i];
      EXPECT_STREQ(set->names[found], set->names[i]);
    }
  }
}

// Each TEST_P body runs twice, with and without an index. The fixture owns one set, made by make()
// and freed in TearDown.
class NameSetTest : public ::testing::TestWithParam<bool> {
 protected:
  Allocator *a = mem_default_allocator();
  NameSet *set = nullptr;
  // Returns void because the ASSERT macros need that. The set goes into the member, so TearDown
  // frees it even when the test stops early. A creation argument of 0 asks for the smallest
  // capacities.
  void make(int prefix = 'x', int e = 0, int64_t b = 0) {
    int status = -1;
    set = util_create_name_set(a, e, b, prefix, GetParam() ? 1 : 0, &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(set, nullptr);
  }
  void add(std::initializer_list<const char *> names) {
    std::vector<const char *> v(names);
    ASSERT_EQ(util_add_names(a, set, static_cast<int>(v.size()), v.data()), 0);
  }
  // Runs after a failed assertion too. The set may still be null then, which the free call
  // accepts.
  void TearDown() override { util_free_name_set(a, &set); }
};

}  // namespace

// Bool() yields false and then true, and the generator turns these into the suffixes Plain and
// Indexed.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutIndex, NameSetTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? std::string("Indexed") : std::string("Plain"); });

TEST_P(NameSetTest, CreationDefaults) {
  make('c', 0, 0);
  // Zero requests still give room for one entry and 6 bytes, so the capacities never start at 0.
  EXPECT_EQ(set->entry_capacity, 1);
  EXPECT_EQ(set->byte_capacity, 6);
  EXPECT_EQ(set->packed, 1);
  EXPECT_EQ(set->growth_mode, 1);
  EXPECT_EQ(util_get_name_entry_step(set), 1000);
  EXPECT_EQ(util_get_name_byte_step(set), 6000);
  // -1 means that no default number is known yet; the first default name needed then makes the set
  // scan its existing names.
  EXPECT_EQ(util_get_default_name_number(set), -1);
  EXPECT_EQ(util_count_names(set), 0);
  EXPECT_EQ(set->index != nullptr, GetParam());
  // The number in a default name is the position plus one, so position 4 gives "c5". The largest
  // position tried, 2147483646, gives the largest int as its number.
  EXPECT_STREQ(util_default_name(set, 4), "c5");
  EXPECT_EQ(util_default_name(set, -1), nullptr);
  EXPECT_STREQ(util_default_name(set, 2147483646), "c2147483647");

  int status = 0;
  // A negative entry count and a byte size one above the limit both give a null set and status
  // 1012.
  EXPECT_EQ(util_create_name_set(a, -1, 10, 'x', 0, &status), nullptr);
  EXPECT_EQ(status, 1012);
  EXPECT_EQ(util_create_name_set(a, 1, NAMESET_BYTE_LIMIT + 1, 'x', 0, &status), nullptr);
  EXPECT_EQ(status, 1012);
}

TEST_P(NameSetTest, DefaultNamesContinueTheNumbering) {
  make('x');
  // An empty text and a null pointer both ask for a default name. The scan finds no x-number in
  // "a", so numbering begins at x1.
  const char *mixed[] = {"a", "", nullptr};
  ASSERT_EQ(util_add_names(a, set, 3, mixed), 0);
  EXPECT_EQ(names_of(set), (std::vector<std::string>{"a", "x1", "x2"}));
  EXPECT_EQ(util_get_default_name_number(set), 2);
  add({"b"});
  // Once the counter is in use it advances for given names as well: "b" takes it from 2 to 3, so
  // the next default is x4 and x3 is skipped.
  EXPECT_EQ(util_get_default_name_number(set), 3);
  // A null list asks for a default name for every new entry.
  ASSERT_EQ(util_add_names(a, set, 1, nullptr), 0);
  EXPECT_EQ(names_of(set).back(), "x4");
  expect_consistent(set);
  EXPECT_EQ(util_find_name(set, "x2"), 2);
  EXPECT_EQ(util_find_name(set, "x4"), 4);
}

// Covers the switch from scanning to counting: the first default name needs the largest existing
// number, later ones continue from the stored counter.
TEST_P(NameSetTest, DefaultNamesScanTheExistingNames) {
  make('x');
  std::vector<std::string> texts;
  for (int i = 1; i <= 1000; ++i) texts.push_back(std::string("x").append(std::to_string(i)));
  // The pointers are taken only after texts is full, since growth of the vector moves short
  // strings together with their characters.
  std::vector<const char *> ptrs;
  for (const std::string &s : texts) ptrs.push_back(s.c_str());
  ASSERT_EQ(util_add_names(a, set, 1000, ptrs.data()), 0);
  // Given names leave an unset counter at -1, even when they look like defaults. The next call
  // scans, finds 1000 and makes x1001.
  EXPECT_EQ(util_get_default_name_number(set), -1);
  ASSERT_EQ(util_add_names(a, set, 1, nullptr), 0);
  EXPECT_STREQ(util_get_name(set, 1000), "x1001");
  EXPECT_EQ(util_get_default_name_number(set), 1001);
  ASSERT_EQ(util_add_names(a, set, 3, nullptr), 0);
  // The three further names are x1002 to x1004 at positions 1001 to 1003.
  EXPECT_STREQ(util_get_name(set, 1003), "x1004");
  expect_consistent(set);

  // A default-like name with too many digits makes default names impossible.
  NameSet *other = util_create_name_set(a, 2, 10, 'x', 0, nullptr);
  ASSERT_NE(other, nullptr);
  const char *huge[] = {"x123456789012"};
  ASSERT_EQ(util_add_names(a, other, 1, huge), 0);
  // The scan meets 12 digits and gives up with 1209. The call adds nothing, so the count stays 1.
  EXPECT_EQ(util_add_names(a, other, 1, nullptr), 1209);
  EXPECT_EQ(util_count_names(other), 1);
  util_free_name_set(a, &other);
}

TEST_P(NameSetTest, ControlCharactersRefuseTheWholeCall) {
  make('x');
  add({"keep"});
  int64_t used = set->bytes_used;
  // Tab, 0x01 and 0x7f are all refused. "abc" comes before the bad name, so an unchanged count and
  // byte total show that nothing is stored until the whole list has been checked.
  for (const char *bad : {"a\tb", "\x01", "del\x7f"}) {
    const char *names[] = {"abc", bad};
    EXPECT_EQ(util_add_names(a, set, 2, names), 1236);
    EXPECT_EQ(util_count_names(set), 1);
    EXPECT_EQ(set->bytes_used, used);
  }
  add({"caf\xc3\xa9"});   // bytes of 128 and above are accepted
  EXPECT_EQ(util_count_names(set), 2);
  EXPECT_EQ(util_add_names(nullptr, nullptr, 1, nullptr), 1004);
  EXPECT_EQ(util_add_names(a, set, -1, nullptr), 1200);
}

TEST_P(NameSetTest, GrowthStepsAndProportionalGrowth) {
  // Starts with exactly one entry and 6 bytes, so that the first addition outgrows the bytes and
  // the second the entries.
  make('x', 1, 6);
  add({"abcdefghij"});   // 11 bytes needed: fixed step of 6000
  // The new capacity is the need plus the step: ten characters and a zero make 11. One entry still
  // suffices, so the entry capacity does not move until "k" needs a second.
  EXPECT_EQ(set->byte_capacity, 11 + 6000);
  EXPECT_EQ(set->entry_capacity, 1);
  add({"k"});
  EXPECT_EQ(set->entry_capacity, 2 + 1000);

  NameSet *prop = util_create_name_set(a, 1, 6, 'x', 0, nullptr);
  // Mode 0 replaces the fixed steps by a proportion of the need. The two names take 11 + 2 = 13
  // bytes, which gives 115.6, cut to 115.
  util_set_name_growth_mode(prop, 0);
  const char *names[] = {"abcdefghij", "z"};
  ASSERT_EQ(util_add_names(a, prop, 2, names), 0);
  EXPECT_EQ(prop->byte_capacity, 115);   // floor(1.2 * 13 + 100)
  EXPECT_EQ(prop->entry_capacity, 102);  // floor(1.2 * 2 + 100)
  // Negative steps are stored as 0. The arrays keep their size, so 115 bytes less the 13 used
  // remain free.
  util_set_name_byte_step(prop, -5);
  util_set_name_entry_step(prop, -5);
  EXPECT_EQ(util_get_name_byte_step(prop), 0);
  EXPECT_EQ(util_get_name_entry_step(prop), 0);
  EXPECT_EQ(util_get_name_free_bytes(prop), 115 - 13);
  EXPECT_EQ(util_get_name_bytes(prop), 115);
  util_free_name_set(a, &prop);
  // A null set answers 0 for its bytes but -1 for its step, so the two queries have different "no
  // set" values.
  EXPECT_EQ(util_get_name_bytes(nullptr), 0);
  EXPECT_EQ(util_get_name_entry_step(nullptr), -1);
}

TEST_P(NameSetTest, ChangingANameShiftsTheLaterOnes) {
  make('x');
  add({"ab", "cd"});
  EXPECT_EQ(set->bytes_used, 6);
  int number = 0;
  const char *longer = "abcd";
  ASSERT_EQ(util_change_names(a, set, 1, &number, &longer), 0);
  EXPECT_EQ(names_of(set), (std::vector<std::string>{"abcd", "cd"}));
  // "abcd" takes bytes 0 to 4 and "cd" now starts at 6, leaving byte 5 unused. The total rises
  // from 6 to 9, not to a tight 8, which is why packed drops to 0.
  EXPECT_EQ(set->bytes_used, 9);
  EXPECT_EQ(set->names[1] - set->buffer, 3 + 3);   // "cd" moved by 3 bytes
  EXPECT_EQ(set->packed, 0);
  expect_consistent(set);
  // The old spelling has to leave the index together with the change, or a lookup would still lead
  // to the renamed entry.
  EXPECT_EQ(util_find_name(set, "ab"), -1);
  EXPECT_EQ(util_find_name(set, "abcd"), 0);

  // Several at once, growing and shrinking, with a null name as the empty one.
  add({"e", "fgh", "i"});
  // The numbers are in no order, and each text belongs to the number at its place in the list:
  // "fgh" becomes "FFFFFF", "cd" becomes "c", "i" becomes "IIII" and "e" becomes empty. Later
  // names must move correctly whatever the order given.
  int numbers[] = {3, 1, 4, 2};
  const char *texts[] = {"FFFFFF", "c", "IIII", nullptr};
  ASSERT_EQ(util_change_names(a, set, 4, numbers, texts), 0);
  EXPECT_EQ(names_of(set), (std::vector<std::string>{"abcd", "c", "", "FFFFFF", "IIII"}));
  expect_consistent(set);
  EXPECT_EQ(util_find_name(set, "IIII"), 4);
  EXPECT_EQ(util_find_name(set, "fgh"), -1);

  const char *bad = "x\ny";
  EXPECT_EQ(util_change_names(a, set, 1, &number, &bad), 1236);
  // The set holds five names, numbered 0 to 4, so 5 is the first number out of range. Both refused
  // calls leave name 0 as it was.
  int out_of_range = 5;
  EXPECT_EQ(util_change_names(a, set, 1, &out_of_range, &longer), 1200);
  EXPECT_EQ(names_of(set)[0], "abcd");
}

TEST_P(NameSetTest, DeletionAndTruncationAccounting) {
  make('x');
  add({"ab", "cde", "f"});
  // Deletion closes the gap in the numbering but not in the buffer: "cde" stays at offset 3, and
  // the 3 bytes of "ab" and its zero count as wasted.
  util_delete_name(a, set, 0);
  EXPECT_EQ(names_of(set), (std::vector<std::string>{"cde", "f"}));
  EXPECT_EQ(set->bytes_wasted, 3);
  EXPECT_EQ(set->packed, 0);
  // Keeps the first name only. Its end still includes the hole left by "ab", so bytes used drop
  // from 9 to 7, not to 4.
  util_truncate_names(set, 1);
  EXPECT_EQ(set->bytes_used, 3 + 4);   // end of "cde", measured from the buffer start
  EXPECT_EQ(util_count_names(set), 1);
  EXPECT_EQ(util_find_name(set, "f"), -1);
  EXPECT_EQ(util_find_name(set, "cde"), 0);
  util_delete_name(a, set, 5);   // out of range: nothing
  EXPECT_EQ(util_count_names(set), 1);

  // Clearing resets the byte accounting as well, so the deletions below count their waste from 0.
  util_clear_name_set(set);
  EXPECT_EQ(util_count_names(set), 0);
  EXPECT_EQ(set->bytes_used, 0);
  EXPECT_EQ(set->bytes_wasted, 0);
  EXPECT_EQ(set->packed, 1);
  EXPECT_EQ(util_find_name(set, "cde"), -1);

  add({"a", "bb", "ccc", "dddd", "e"});
  // Both ends of the range are included: names 1, 2 and 3 go, which wastes 3 + 4 + 5 bytes with
  // their zeros.
  util_delete_name_range(a, set, 1, 3);
  EXPECT_EQ(names_of(set), (std::vector<std::string>{"a", "e"}));
  EXPECT_EQ(set->bytes_wasted, 3 + 4 + 5);
  EXPECT_EQ(util_find_name(set, "e"), 1);
  // A range that runs past the last name is ignored whole, not cut to fit; otherwise name 1 would
  // be deleted here.
  util_delete_name_range(a, set, 1, 5);   // beyond the count: nothing
  util_delete_name_range(a, set, 1, 0);   // empty range: nothing
  EXPECT_EQ(util_count_names(set), 2);
  util_compact_names(set, 1);
  // Only "a" and "e" with their zeros are left, 2 bytes each, now without a hole between them.
  EXPECT_EQ(set->bytes_used, 4);
  EXPECT_EQ(set->bytes_wasted, 0);
  EXPECT_EQ(set->packed, 1);
  expect_consistent(set);
}

TEST_P(NameSetTest, DeletingMarkedNamesRenumbersTheSurvivors) {
  make('x');
  add({"n0", "n1", "n2", "n3", "n4"});
  // A negative mark deletes its name, whatever its size, so n2 and n4 go. The 7s are markers that
  // show which entries the call overwrites.
  int marks[] = {7, 7, -1, 7, -3};
  util_delete_marked_names(a, set, marks);
  EXPECT_EQ(names_of(set), (std::vector<std::string>{"n0", "n1", "n3"}));
  // On return a deleted name's mark is -1 and a survivor after the first deletion holds its new
  // number, such as 2 for n3. Marks before the first deletion are rewritten only without an index;
  // a caller of an indexed set must not read new numbers from them.
  if (GetParam()) {
    EXPECT_EQ(std::vector<int>(marks, marks + 5), (std::vector<int>{7, 7, -1, 2, -1}));
  } else {
    EXPECT_EQ(std::vector<int>(marks, marks + 5), (std::vector<int>{0, 1, -1, 2, -1}));
  }
  EXPECT_EQ(util_find_name(set, "n3"), 2);
  EXPECT_EQ(util_find_name(set, "n2"), -1);
  EXPECT_EQ(set->bytes_wasted, 6);
  expect_consistent(set);
}

TEST_P(NameSetTest, CopyingOneName) {
  make('x');
  add({"abc"});
  char buf[8];
  int64_t surplus = 0;
  // A capacity of 0 with a surplus output is a size query. The surplus is the capacity less the
  // length and its zero, so "abc" gives 0 - 4 = -4.
  EXPECT_EQ(util_copy_name(set, buf, 0, &surplus, 0), 1207);
  EXPECT_EQ(surplus, -4);
  // A number out of range, or a null set, counts as the empty name, which still needs 1 byte for
  // its zero.
  EXPECT_EQ(util_copy_name(set, buf, 0, &surplus, 9), 1207);
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(util_copy_name(nullptr, buf, 0, &surplus, 0), 1207);
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(util_copy_name(set, nullptr, 4, &surplus, 0), 1004);
  EXPECT_EQ(util_copy_name(set, buf, 4, nullptr, 0), 1004);

  // The filler shows which bytes the call wrote.
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(util_copy_name(set, buf, 8, &surplus, 0), 0);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(surplus, 4);
  std::memset(buf, '#', sizeof buf);
  // With 3 bytes the characters are copied but no zero is, so after a 1207 the buffer must not be
  // read as a C string. The fourth byte keeps its filler.
  EXPECT_EQ(util_copy_name(set, buf, 3, &surplus, 0), 1207);   // no room for the zero
  EXPECT_EQ(std::string(buf, 4), "abc#");
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(util_copy_name(set, buf, 8, &surplus, 3), 0);   // out of range: the empty name
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(surplus, 7);
}

TEST_P(NameSetTest, CopyingARangeReportsTheSurplus) {
  make('x');
  add({"a", "bc"});
  int64_t surplus = 1;
  // Asks for the size alone: "a" needs 2 bytes and "bc" needs 3, so the surplus is -5.
  EXPECT_EQ(util_get_names(set, nullptr, nullptr, 0, &surplus, 0, 1), 1207);
  EXPECT_EQ(surplus, -5);

  char *ptrs[2];
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  // With 4 bytes the characters of "bc" still reach the buffer, but its pointer is null because
  // the text has no zero.
  EXPECT_EQ(util_get_names(set, ptrs, buf, 4, &surplus, 0, 1), 1207);
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(ptrs[0], buf);
  EXPECT_EQ(ptrs[1], nullptr);   // its zero does not fit
  // The explicit length is needed because the expected bytes contain a zero, at which a plain
  // literal would end.
  EXPECT_EQ(std::string(buf, 5), std::string("a\0bc#", 5));

  EXPECT_EQ(util_get_names(set, ptrs, buf, 5, &surplus, 0, 1), 0);
  EXPECT_EQ(surplus, 0);
  EXPECT_STREQ(ptrs[1], "bc");
  EXPECT_EQ(util_get_names(set, ptrs, buf, 5, nullptr, 0, 1), 0);
  EXPECT_EQ(util_get_names(set, ptrs, buf, 1, nullptr, 0, 1), 0);   // no surplus out: no 1207

  // Either end outside the names gives 1200, while a begin after the end is an empty range and
  // succeeds.
  EXPECT_EQ(util_get_names(set, ptrs, buf, 8, &surplus, -1, 1), 1200);
  EXPECT_EQ(util_get_names(set, ptrs, buf, 8, &surplus, 0, 2), 1200);
  EXPECT_EQ(util_get_names(set, ptrs, buf, 8, &surplus, 1, 0), 0);
  EXPECT_EQ(util_get_names(set, nullptr, buf, 8, &surplus, 0, 1), 1004);
  EXPECT_EQ(util_get_names(nullptr, ptrs, buf, 8, &surplus, 0, 1), 1004);

  // Here the range is cut to the existing names, unlike in util_get_names: -3 to 9 becomes 0 to 1,
  // and the longest is "bc".
  EXPECT_EQ(util_max_name_length(set, -3, 9), 2);
  EXPECT_EQ(util_max_name_length(set, 0, 0), 1);
  EXPECT_EQ(util_max_name_length(set, 1, 0), 0);
  EXPECT_EQ(util_max_name_length(nullptr, 0, 1), 0);
}

TEST_P(NameSetTest, LookupsFindTheLastEnteredRepeat) {
  make('x');
  add({"a", "b", "a", "c"});
  EXPECT_EQ(util_find_name(set, "a"), 2);
  EXPECT_EQ(util_find_name(set, "z"), -1);
  EXPECT_EQ(util_find_name(set, nullptr), -1);
  EXPECT_EQ(util_find_name(nullptr, "a"), -1);

  // An unusual start value, so that a status the call leaves alone can be told from a written one.
  int status = -7;
  int found = util_find_or_add_name(a, set, "d", &status);
  if (GetParam()) {
    EXPECT_EQ(found, 4);
    EXPECT_EQ(status, 0);
    // "b" exists already, so its number comes back and nothing is added.
    EXPECT_EQ(util_find_or_add_name(a, set, "b", &status), 1);
  } else {
    EXPECT_EQ(found, -1);   // no index: no lookup-or-add
    EXPECT_EQ(status, -7);
    EXPECT_EQ(util_count_names(set), 4);
  }
}

// Runs the set against a plain vector of strings that gets the same changes. After each step both
// the texts and the layout must agree, so a fault in shifting, renumbering or indexing shows at
// the step that caused it.
TEST_P(NameSetTest, ManyOperationsKeepTheLayoutAndTheIndex) {
  make('x', 4, 16);
  std::vector<std::string> model;
  std::vector<std::string> texts;
  // 3001 is prime and does not divide 7919, so the 3000 names all differ and come in a scattered
  // order.
  for (int i = 0; i < 3000; ++i) texts.push_back("name" + std::to_string(i * 7919 % 3001));
  std::vector<const char *> ptrs;
  for (const std::string &s : texts) ptrs.push_back(s.c_str());
  ASSERT_EQ(util_add_names(a, set, 3000, ptrs.data()), 0);
  model = texts;
  expect_consistent(set);

  // Grow every third name, shrink every fifth.
  std::vector<int> numbers;
  std::vector<std::string> news;
  for (int i = 0; i < 3000; ++i) {
    if (i % 3 == 0) {
      numbers.push_back(i);
      news.push_back(model[i] + "_longer_suffix");
    } else if (i % 5 == 0) {
      numbers.push_back(i);
      news.push_back(std::string("s").append(std::to_string(i)));
    }
  }
  // Taken only once news is complete, for the same reason as the first pointer list.
  std::vector<const char *> newp;
  for (const std::string &s : news) newp.push_back(s.c_str());
  ASSERT_EQ(util_change_names(a, set, static_cast<int>(numbers.size()), numbers.data(), newp.data()), 0);
  for (size_t k = 0; k < numbers.size(); ++k) model[numbers[k]] = news[k];
  ASSERT_EQ(names_of(set), model);
  expect_consistent(set);

  std::vector<int> marks(3000);
  // Marks 750 of the 3000 names, those at positions 1, 5, 9 and so on; 2250 remain.
  for (int i = 0; i < 3000; ++i) marks[i] = (i % 4 == 1) ? -1 : 0;
  util_delete_marked_names(a, set, marks.data());
  std::vector<std::string> kept;
  for (int i = 0; i < 3000; ++i)
    if (i % 4 != 1) kept.push_back(model[i]);
  model = kept;
  ASSERT_EQ(names_of(set), model);
  expect_consistent(set);

  // Adding now compacts the wasted space when it pays.
  std::vector<const char *> more;
  // Some of these texts are still in the set: position 2 was neither changed nor deleted. The
  // additions therefore bring repeats as well as new names.
  for (int i = 0; i < 200; ++i) more.push_back(texts[i].c_str());
  ASSERT_EQ(util_add_names(a, set, 200, more.data()), 0);
  for (int i = 0; i < 200; ++i) model.push_back(texts[i]);
  ASSERT_EQ(names_of(set), model);
  expect_consistent(set);
  // Looks up the text and compares the text found, since a repeat leads to its later entry and not
  // to position i.
  for (size_t i = 0; i < model.size(); i += 97) EXPECT_STREQ(util_get_name(set, util_find_name(set, model[i].c_str())), model[i].c_str());
}

TEST_P(NameSetTest, ReserveAndIndexAfterTheFact) {
  make('x');
  add({"p", "q"});
  ASSERT_EQ(util_reserve_names(a, set, 50, 1000), 0);
  // The capacities are lower bounds; a reservation may leave more room than was asked for.
  EXPECT_GE(set->entry_capacity, 50);
  EXPECT_GE(set->byte_capacity, 1000);
  EXPECT_EQ(util_reserve_names(a, set, 0, NAMESET_BYTE_LIMIT + 1), 1012);
  EXPECT_EQ(util_reserve_names(a, nullptr, 1, 1), 1004);
  // In the plain run this builds the index over names already stored. In the indexed run the set
  // has one already, and the call must still succeed.
  ASSERT_EQ(util_index_name_set(a, set), 0);
  ASSERT_NE(set->index, nullptr);
  EXPECT_EQ(util_find_name(set, "q"), 1);
  expect_consistent(set);
}

TEST_P(NameSetTest, RenamingTaggedNames) {
  make('x');
  // Two names carry the tag '*'. Only x5 counts towards the largest number, because c9 has another
  // letter than the set's prefix x.
  add({"*1", "x5", "*tmp", "c9"});
  ASSERT_EQ(util_rename_tagged_names(set, '*', nullptr, nullptr, 0, a), 0);
  // D = 5 (from x5); name a becomes x(a + 6).
  EXPECT_EQ(names_of(set), (std::vector<std::string>{"x6", "x5", "x8", "c9"}));
  expect_consistent(set);
  EXPECT_EQ(util_find_name(set, "x8"), 2);
  EXPECT_EQ(util_find_name(set, "*tmp"), -1);

  util_clear_name_set(set);
  add({"*"});
  const char *extra_names[] = {"x41", "x7"};
  // The single extra name and the extra list also count. The largest number is 41, from the list,
  // so name 0 becomes x(0 + 42).
  ASSERT_EQ(util_rename_tagged_names(set, '*', "x12", extra_names, 2, a), 0);
  EXPECT_STREQ(util_get_name(set, 0), "x42");
}

TEST_P(NameSetTest, RepeatWarningsStopAfterFive) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  Capture cap;
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[1], &cap, Capture::sink), 0);
  make('c');
  add({"r1", "r2", "r1", "r3", "r2", "r1", "r4", "r4", "r4", "r2"});   // six repeats
  ASSERT_EQ(util_warn_repeated_names(set, "Row", nullptr, nullptr, 0, env), 0);
  // Ten names of which four differ make six repeats. Five are printed, the sixth is only counted,
  // and the summary is the sixth line.
  int lines = 0;
  for (char ch : cap.text) lines += ch == '\n';
  EXPECT_EQ(lines, 6);
  EXPECT_NE(cap.text.find("Row 'r1' repeats.\n"), std::string::npos);
  EXPECT_NE(cap.text.find("Row 'r4' repeats.\n"), std::string::npos);
  // Keeps the subtraction of 2 below from wrapping round. That search starts before the final
  // newline and so finds the start of the last line.
  ASSERT_GT(cap.text.size(), 2u);
  EXPECT_EQ(cap.text.substr(cap.text.rfind('\n', cap.text.size() - 2) + 1), "1 repeated row warnings not printed.\n");

  cap.text.clear();
  util_clear_name_set(set);
  add({"s1", "s2"});
  // Names from outside the set are checked against it, the single one first and then the list.
  // "zz" is nowhere in the set and gives no warning.
  const char *extra[] = {"s2", "zz"};
  ASSERT_EQ(util_warn_repeated_names(set, "SOS", "s1", extra, 2, env), 0);
  EXPECT_EQ(cap.text, "SOS 's1' repeats.\nSOS 's2' repeats.\n");

  cap.text.clear();
  ASSERT_EQ(util_warn_repeated_names(set, "SOS", "zz", nullptr, 0, env), 0);
  EXPECT_EQ(cap.text, "");
  ASSERT_EQ(util_warn_repeated_names(nullptr, "SOS", "zz", nullptr, 0, env), 0);

  // Kind word printed with its first letter lowered in the summary.
  cap.text.clear();
  util_clear_name_set(set);
  // Eight equal names make seven repeats, five printed and two counted in the summary.
  add({"q", "q", "q", "q", "q", "q", "q", "q"});
  ASSERT_EQ(util_warn_repeated_names(set, "SOS", nullptr, nullptr, 0, env), 0);
  EXPECT_NE(cap.text.find("2 repeated sOS warnings not printed.\n"), std::string::npos) << cap.text;
  // The channel holds the address of cap, which is destroyed before env, so the destination is
  // removed first.
  msg_del_func_dest(env, env->channel_ptr[1], &cap, Capture::sink);
}

TEST(NameSetLifeTest, AdoptReleaseAndCopy) {
  Allocator *a = mem_default_allocator();
  // Both arrays come from the allocator handed to the adopting call, because the set takes them
  // over and later frees or regrows them with it.
  char **names = static_cast<char **>(mem_alloc(a, 4 * sizeof(char *)));
  char *buffer = static_cast<char *>(mem_alloc(a, 16));
  std::memcpy(buffer, "ab\0cd\0", 6);
  names[0] = buffer;
  names[1] = buffer + 3;
  int status = -1;
  NameSet *set = util_adopt_name_set(a, &names, &buffer, 4, 2, 16, 6, 'x', &status);
  ASSERT_EQ(status, 0);
  // The caller's pointers are nulled when ownership moves, which rules out a second free.
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(set->packed, 0);
  // All 6 adopted bytes start out as wasted and the set as not packed. It has no index, and its
  // steps are 100 and 600 where a created set has 1000 and 6000.
  EXPECT_EQ(set->bytes_wasted, 6);
  EXPECT_EQ(set->index, nullptr);
  EXPECT_EQ(util_get_name_entry_step(set), 100);
  EXPECT_EQ(util_get_name_byte_step(set), 600);
  const char *more[] = {"efgh"};
  ASSERT_EQ(util_add_names(a, set, 1, more), 0);
  EXPECT_EQ(names_of(set), (std::vector<std::string>{"ab", "cd", "efgh"}));

  int packed = -1, cap = -1, count = -1;
  int64_t bytes = -1, used = -1;
  // The arrays return to the caller and the set is gone. The figures written here are exactly
  // those a new adoption needs, as the next call shows.
  ASSERT_EQ(util_release_name_set(a, &set, &names, &buffer, &packed, &cap, &count, &bytes, &used), 0);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(names[2], "efgh");
  EXPECT_EQ(used, names[2] - buffer + 5);

  set = util_adopt_name_set(a, &names, &buffer, cap, count, bytes, used, 'x', &status);
  ASSERT_EQ(status, 0);
  char **copy = nullptr;
  // The pointer array handed out has one entry per name, so its capacity is 3. Outputs that are
  // not wanted may be null. The caller now owns both arrays and frees them below.
  ASSERT_EQ(util_release_name_copy(a, &set, &copy, &buffer, nullptr, &cap, &count, nullptr, nullptr), 0);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(cap, 3);
  EXPECT_STREQ(copy[1], "cd");
  mem_free(a, &copy);
  mem_free(a, &buffer);

  set = util_create_name_set(a, 2, 10, 'x', 1, &status);
  // Even when the call fails for want of a place for the copy, the set is consumed and its pointer
  // nulled.
  EXPECT_EQ(util_release_name_copy(a, &set, nullptr, &buffer, nullptr, nullptr, nullptr, nullptr, nullptr), 1004);
  EXPECT_EQ(set, nullptr);
  util_free_name_set(a, &set);
}

TEST(NameSetLifeTest, AddingThroughTheExtendedEntry) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  NameSet *set = util_create_name_set(env->allocator, 4, 32, 'x', 1, nullptr);
  ASSERT_NE(set, nullptr);
  const char *names[] = {"one", "two"};
  // The null environment is refused before anything is added, so the final list has "one" and
  // "two" once each.
  EXPECT_EQ(VRNEnsAddNames(nullptr, set, 2, names), 1002);
  auto *handle = static_cast<vrnenv *>(env.env);
  ASSERT_EQ(VRNEnsAddNames(handle, set, 2, names), 0);
  ASSERT_EQ(VRNEnsAddNames(handle, set, 1, nullptr), 0);
  EXPECT_EQ(names_of(set), (std::vector<std::string>{"one", "two", "x1"}));
  util_free_name_set(env->allocator, &set);
}

// ---------------------------------------------------------------------------
// Default names and the sorted-name search

namespace {

// The names lp_make_default_names wrote, with the counter it left.
struct Made {
  int status = -1;
  std::vector<std::string> names;
  int counter = 0;
  int64_t store_size = 0;
};

// Runs the maker once with the default allocator and returns copies, because the pointer array and
// the text block are freed before the return.
Made make_names(int existing, int total, int counter, const std::vector<const char *> &existing_names,
                char letter = 'x', int minimum = 0) {
  Allocator *a = mem_default_allocator();
  Made m;
  char **pointers = nullptr;
  char *store = nullptr;
  m.counter = counter;
  m.status = lp_make_default_names(a, existing, total, &pointers, minimum, &store, &m.store_size, letter,
                                   existing_names.empty() ? nullptr : existing_names.data(), &m.counter);
  // The pointer array holds the new names only, so pointers[0] is the first name after the
  // existing ones.
  if (m.status == 0)
    for (int k = 0; k < total - existing; ++k) m.names.emplace_back(pointers[k]);
  mem_free(a, &pointers);
  mem_free(a, &store);
  return m;
}

}  // namespace

TEST(DefaultNames, NumberAfterTheCounterOrTheLargestExistingDefault) {
  struct Case {
    const char *what;
    int existing, total, counter;
    std::vector<const char *> names;
    std::vector<std::string> made;
    int counter_after;
    int64_t store_size;   // (total - existing) x (2 + digits of the last number), rounded up to 8
  };
  // The sizes follow from the last number: three names up to x3 take 3 x 3 = 9 bytes, rounded to
  // 16; x100 and x101 take 2 x 5 = 10, also 16. With nothing to make the size is still 8 and the
  // counter stays as given.
  const Case cases[] = {
      {"counter in range", 0, 3, 0, {}, {"x1", "x2", "x3"}, 3, 16},
      {"counter continues", 2, 4, 7, {"a", "b"}, {"x8", "x9"}, 9, 8},
      {"width grows with the digits", 0, 2, 99, {}, {"x100", "x101"}, 101, 16},
      // Counter -1: the largest number among letter + digits names (leading
      // zeros ignored; other letters and mixed names do not count).
      {"scan", 4, 6, -1, {"x7", "y90", "x012", "xa13"}, {"x13", "x14"}, 14, 8},
      {"scan without defaults", 2, 3, -1, {"alpha", "x"}, {"x1"}, 1, 8},
      // A counter above 999999999 is not used: the names are scanned.
      {"counter out of range", 1, 2, 1000000000, {"x5"}, {"x6"}, 6, 8},
      {"nothing new", 3, 3, 4, {"a", "b", "c"}, {}, 4, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Made m = make_names(c.existing, c.total, c.counter, c.names);
    ASSERT_EQ(m.status, 0);
    EXPECT_EQ(m.names, c.made);
    EXPECT_EQ(m.counter, c.counter_after);
    EXPECT_EQ(m.store_size, c.store_size);
  }
}

TEST(DefaultNames, NumbersThatCannotBeMadeAreRefused) {
  // More than 11 significant digits, and a number beyond the int counter.
  EXPECT_EQ(make_names(2, 3, -1, {"x1", "x123456789012"}).status, VRNERR_NAME_CREATION);
  // Leading zeros are not counted as digits, so the largest number here is 1 and x2 can follow.
  EXPECT_EQ(make_names(2, 3, -1, {"x1", "x000000000001"}).status, 0);
  EXPECT_EQ(make_names(1, 2, -1, {"x2147483647"}).status, VRNERR_NAME_CREATION);
  int counter = -1;
  int64_t width = 0;
  const char *too_long[] = {"x1", "x123456789012"};
  EXPECT_EQ(lp_default_name_start(2, 3, 'x', too_long, &counter, &width), VRNERR_NAME_CREATION);
  const char *leading_zeros[] = {"x1", "x000000000001"};
  ASSERT_EQ(lp_default_name_start(2, 3, 'x', leading_zeros, &counter, &width), 0);
  EXPECT_EQ(counter, 1);
  // The width covers the letter, the digits of the last number to be made and the zero: "x2" needs
  // 3.
  EXPECT_EQ(width, 3);
}

TEST(DefaultNames, ReplaceTheArraysPassedInAndFailCleanlyWithoutMemory) {
  Allocator *a = mem_default_allocator();
  char **pointers = static_cast<char **>(mem_alloc(a, 4 * sizeof(char *)));
  char *store = static_cast<char *>(mem_alloc(a, 16));
  int counter = 0;
  // Arrays are passed in already allocated. The test frees only what the two pointers hold after
  // the call.
  ASSERT_EQ(lp_make_default_names(a, 0, 2, &pointers, 5, &store, nullptr, 'c', nullptr, &counter), 0);
  EXPECT_STREQ(pointers[0], "c1");
  EXPECT_STREQ(pointers[1], "c2");
  mem_free(a, &pointers);
  mem_free(a, &store);
  // With either budget the allocation fails, and the call must leave both pointers null and the
  // counter at 0, so a caller has nothing to undo.
  for (int budget : {0, 1}) {
    vtest::FailingEnv f(budget);
    char **p = nullptr;
    char *s = nullptr;
    counter = 0;
    EXPECT_EQ(lp_make_default_names(f.env.allocator, 0, 3, &p, 3, &s, nullptr, 'x', nullptr, &counter),
              VRNERR_NO_MEMORY);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(counter, 0);
  }
}

TEST(SortedNames, SortThenFindFromTheLastHit) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  const char *names[] = {"delta", "alpha", "charlie", "bravo"};
  int perm[] = {0, 1, 2, 3};
  WorkCounter *wc = env_counter(env);
  // Sorts the permutation, not the names: perm becomes 1, 3, 2, 0.
  mps_sort_names(4, names, perm, wc);
  EXPECT_STREQ(names[perm[0]], "alpha");
  EXPECT_STREQ(names[perm[1]], "bravo");
  EXPECT_STREQ(names[perm[2]], "charlie");
  EXPECT_STREQ(names[perm[3]], "delta");
  env->name_search_hint = 0;
  uint64_t before = wc->count;
  // The result is the name's number in the original array, not its sorted position, so "alpha"
  // gives 1 although it sorts first.
  EXPECT_EQ(mps_find_name(env, names, "alpha", perm, 4), 1);
  const uint64_t one_probe = 2u << (wc->shift & 63);
  // The work charged shows the number of probes, which the result alone would not.
  EXPECT_EQ(wc->count - before, one_probe);   // the hint at 0 hits at once
  before = wc->count;
  EXPECT_EQ(mps_find_name(env, names, "bravo", perm, 4), 3);   // the hint moved past the hit
  EXPECT_EQ(wc->count - before, one_probe);
  // An absent name and a null one both give -1.
  EXPECT_EQ(mps_find_name(env, names, "echo", perm, 4), -1);
  EXPECT_EQ(mps_find_name(env, names, nullptr, perm, 4), -1);
  // The wide forms agree.
  const char *more[] = {"b", "a", "c"};
  int64_t lperm[] = {0, 1, 2};
  mps_sort_names_long(3, more, lperm, wc);
  EXPECT_EQ(lperm[0], 1);
  EXPECT_EQ(mps_find_name_long(env, more, "c", lperm, 3), 2);
  EXPECT_EQ(mps_find_name_long(env, more, "d", lperm, 3), -1);
}

// The names a writer writes: readable first occurrences kept, the others by
// letter and position, made distinct from every kept name, every earlier
// generated name and the reserved name; nothing replaced hands back the given
// array.
TEST(NamesToWrite, KeepReadableFirstOccurrencesAndGenerateTheRest) {
  Allocator *a = mem_default_allocator();
  auto at = [](const void *list, int i) { return static_cast<const char *const *>(list)[i]; };
  // Stands in for a format's test of readable names. It reads the first character without a null
  // check, so null names have to be dealt with before it is asked.
  auto no_digit_first = [](const char *name, const void *) { return name[0] < '0' || name[0] > '9'; };
  struct Case {
    const char *label;
    std::vector<const char *> names;
    const char *reserved;
    std::vector<std::string> want;   // empty: nothing replaced
  };
  // In the second case position 1 would become x2, but a kept name later in the list has that
  // text, so it becomes x2_1; position 2 gets x3. In the third, x1 is reserved and position 0
  // becomes x1_1.
  const Case cases[] = {
      {"all readable and distinct", {"a", "b", "x1"}, nullptr, {}},
      {"a repeat, an unreadable name, a generated name taken by a kept one",
       {"a", "a", "1x", "c", "x2"}, nullptr, {"a", "x2_1", "x3", "c", "x2"}},
      {"the reserved name is never generated", {"9", "x2"}, "x1", {"x1_1", "x2"}},
      {"a null name is generated", {"p", nullptr}, nullptr, {"p", "x2"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const char *const *out = nullptr;
    char **array = nullptr;
    char *block = nullptr;
    int64_t replaced = -1;
    ASSERT_EQ(util_names_to_write(a, static_cast<int>(c.names.size()), at, c.names.data(), no_digit_first, nullptr, 'x',
                                  c.reserved, &out, &array, &block, &replaced),
              0);
    // With nothing replaced, the output is the caller's own array and nothing was allocated, so
    // there is nothing to free.
    if (c.want.empty()) {
      EXPECT_EQ(out, c.names.data());
      EXPECT_EQ(array, nullptr);
      EXPECT_EQ(replaced, 0);
      continue;
    }
    ASSERT_NE(array, nullptr);
    // The output is the allocated array itself, so it must not be used after that array is freed.
    EXPECT_EQ(out, const_cast<const char *const *>(array));
    std::vector<std::string> got(array, array + c.names.size());
    EXPECT_EQ(got, c.want);
    int64_t changed = 0;
    for (size_t i = 0; i < c.names.size(); ++i) changed += !c.names[i] || c.want[i] != c.names[i];
    EXPECT_EQ(replaced, changed);
    mem_free(a, &array);
    mem_free(a, &block);
  }
}
