// The SAV element layer: sections and their additional-data flag, peeks,
// sequences, the composite elements, the allocating readers and name sets,
// with the public statuses every codec status maps to; the MIP section read
// into a problem that already holds sets and starts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "problem/problem.h"
#include "runtime/error.h"
#include "runtime/param.h"
#include "runtime/runtime.h"
#include "sav/sav.h"
#include "virnolib.h"

namespace {

// A whole round trip in one object: the writer fills `bytes` through the encoder, read() turns the
// same object into the decoder's source, and the tests drive `w` and then `r`. Both codecs hold
// `this` as their callback user pointer, so a Layer must stay where it was built and cannot be
// copied or moved.
struct Layer {
  VRNENVptr handle = nullptr;
  Environment *env = nullptr;
  std::string bytes;
  size_t at = 0;
  BerEncoder enc{};
  BerDecoder dec{};
  SavWriter w{};
  SavReader r{};
  Layer() {
    int st = 0;
    handle = VRNopenVIRNO(&st);
    env = reinterpret_cast<Environment *>(handle);
    enc.write = [](const void *b, size_t, size_t n, void *u, int *err) -> int64_t {
      *err = 0;
      static_cast<Layer *>(u)->bytes.append(static_cast<const char *>(b), n);
      return static_cast<int64_t>(n);
    };
    enc.flush = [](void *) { return 0; };
    enc.user = this;
    w.codec = &enc;
    w.env = env;
    w.format_version = 1;
  }
  // Closes the environment that `env` and its allocator belong to, so whatever a test took from
  // them has to be released before the Layer goes out of scope.
  ~Layer() { VRNcloseVIRNO(&handle); }
  // Ends the writing and starts reading what was written (or the given bytes).
  void read(const std::string *other = nullptr) {
    // The encoder hands octets to the callback only when it needs to, so the tail still sits in
    // its buffer and is taken over by hand here.
    bytes.append(reinterpret_cast<const char *>(enc.buffer), static_cast<size_t>(enc.pending));
    // Without this a second read() on the same Layer would append the same tail again.
    enc.pending = 0;
    if (other) bytes = *other;
    at = 0;
    dec = BerDecoder{};
    dec.read = [](void *buf, size_t, size_t n, void *u, int *err, int *end) -> int64_t {
      auto *l = static_cast<Layer *>(u);
      *err = 0;
      // Never more than what is left, so at the end of the bytes the callback returns 0 and sets
      // the end flag instead of running past the string.
      size_t k = std::min(n, l->bytes.size() - l->at);
      std::memcpy(buf, l->bytes.data() + l->at, k);
      l->at += k;
      *end = l->at == l->bytes.size();
      return static_cast<int64_t>(k);
    };
    dec.user = this;
    int err = 0, end = 0;
    // The first block is loaded by hand, and the end flag goes into at_eof: a short input is
    // delivered whole by this one call, and the decoder has to know that nothing follows.
    dec.fill = dec.read(dec.buffer, 1, 4096, this, &err, &end);
    dec.at_eof = end;
    // A new reader also drops the section depth and the additional-data flag left by an earlier
    // pass.
    r = SavReader{};
    r.codec = &dec;
    r.env = env;
  }
};

TEST(SavElements, LeaveFlagsUnreadContentsAndPeeksSeeTheEnd) {
  Layer l;
  ASSERT_EQ(sav_begin_section(&l.w, 4), 0);
  ASSERT_EQ(sav_put_int(&l.w, 7), 0);
  ASSERT_EQ(sav_put_int(&l.w, 8), 0);
  ASSERT_EQ(sav_end_section(&l.w, 4), 0);
  ASSERT_EQ(sav_begin_section(&l.w, 5), 0);
  ASSERT_EQ(sav_put_int(&l.w, 9), 0);
  ASSERT_EQ(sav_end_section(&l.w, 5), 0);
  l.read();
  int32_t v = 0;
  int found = 1;
  ASSERT_EQ(sav_enter_section(&l.r, 4), 0);
  ASSERT_EQ(sav_get_int(&l.r, &v), 0);
  ASSERT_EQ(sav_leave_section(&l.r, 4), 0);
  EXPECT_EQ(l.r.additional_data, 1) << "one INTEGER left unread";
  // Cleared by hand so that the check after section 5 speaks for that section alone.
  l.r.additional_data = 0;
  ASSERT_EQ(sav_enter_section(&l.r, 5), 0);
  ASSERT_EQ(sav_get_int(&l.r, &v), 0);
  // Neither peek consumes anything or counts as unread data: the section can still be left
  // normally with the flag at 0.
  ASSERT_EQ(sav_peek_section(&l.r, 0, &found), 0);
  EXPECT_EQ(found, 1) << "at the end a peek sees class 0 tag 0";
  ASSERT_EQ(sav_peek_section(&l.r, 5, &found), 0);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(sav_leave_section(&l.r, 5), 0);
  EXPECT_EQ(l.r.additional_data, 0) << "everything read";
  EXPECT_EQ(v, 9);
  EXPECT_EQ(sav_enter_section(&l.r, 6), VRNERR_SAV_FILE_DATA) << "no element left";
}

TEST(SavElements, CompositesReadBackAndTheirEdgeForms) {
  // All elements lie in one stream without a section around them, so the reads below must follow
  // the order of the writes exactly.
  Layer l;
  const int32_t ind[] = {3, 1};
  const double val[] = {0.5, -2};
  ASSERT_EQ(sav_put_named_string(&l.w, ""), 0);
  ASSERT_EQ(sav_put_named_string(&l.w, nullptr), 0);
  ASSERT_EQ(sav_put_named_string(&l.w, "objective"), 0);
  ASSERT_EQ(sav_put_index_value_set(&l.w, 2, ind, val), 0);
  // The count says 2 but the index array is missing; the reader must get an empty set back, not
  // two values without indices.
  ASSERT_EQ(sav_put_index_value_set(&l.w, 2, nullptr, val), 0);
  ASSERT_EQ(sav_put_triplet_set(&l.w, 2, ind, ind, val), 0);
  ASSERT_EQ(sav_put_basis_arrays(&l.w, 2, ind, 0, nullptr), 0);
  ASSERT_EQ(sav_put_double_array(&l.w, 2, val, 15), 0);
  l.read();
  Allocator *a = l.env->allocator;
  char *t = nullptr;
  ASSERT_EQ(sav_get_named_string(&l.r, &t), 0);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "");
  mem_free(a, &t);
  ASSERT_EQ(sav_get_named_string(&l.r, &t), 0);
  EXPECT_EQ(t, nullptr) << "-1 is the null string";
  ASSERT_EQ(sav_get_named_string(&l.r, &t), 0);
  EXPECT_STREQ(t, "objective");
  mem_free(a, &t);
  int32_t n = 0, *i = nullptr;
  double *v = nullptr;
  ASSERT_EQ(sav_get_index_value_set(&l.r, &n, &i, &v), 0);
  ASSERT_EQ(n, 2);
  // The sum 3 + 1 checks that both indices arrived, but not their order; the value -2 at position
  // 1 does check the order of the values.
  EXPECT_EQ(i[0] + i[1], 4);
  EXPECT_EQ(v[1], -2.0);
  mem_free(a, &i);
  mem_free(a, &v);
  ASSERT_EQ(sav_get_index_value_set(&l.r, &n, &i, &v), 0);
  EXPECT_EQ(n, 0) << "a set written without arrays reads as empty";
  EXPECT_EQ(i, nullptr);
  int64_t m = 0;
  int32_t *f = nullptr, *s = nullptr;
  ASSERT_EQ(sav_get_triplet_set(&l.r, &m, &f, &s, &v), 0);
  EXPECT_EQ(m, 2);
  // The three arrays of a triplet set are separate blocks that the caller owns, so each is freed
  // by itself.
  mem_free(a, &f);
  mem_free(a, &s);
  mem_free(a, &v);
  int32_t k = 0;
  ASSERT_EQ(sav_get_basis_arrays(&l.r, &n, &f, &k, &s), 0);
  EXPECT_EQ(n, 2);
  // The second array was written with count 0 and a null pointer, and it comes back as null, so
  // there is nothing to free for it.
  EXPECT_EQ(s, nullptr);
  mem_free(a, &f);
  // An array under [APPLICATION 15] is not a SEQUENCE.
  double out[2];
  EXPECT_EQ(sav_get_double_array(&l.r, 2, out, -1), VRNERR_SAV_FILE_DATA);
}

TEST(SavElements, SequencesAndBlocksReadExactlyTheirCount) {
  Layer l;
  const int32_t three[] = {1, 2, 3};
  ASSERT_EQ(sav_begin_section(&l.w, 4), 0);
  // Three equal arrays, because each block read uses up one: the first asks for 2 of 3 items, the
  // second for 4 of 3.
  for (int k = 0; k < 3; ++k) ASSERT_EQ(sav_put_int_array(&l.w, 3, three), 0);
  ASSERT_EQ(sav_end_section(&l.w, 4), 0);
  l.read();
  ASSERT_EQ(sav_enter_section(&l.r, 4), 0);
  int32_t *blk = nullptr;
  ASSERT_EQ(sav_get_int_block(&l.r, 2, &blk), 0) << "items beyond the count are skipped";
  EXPECT_EQ(blk[1], 2);
  mem_free(l.env->allocator, &blk);
  EXPECT_EQ(sav_get_int_block(&l.r, 4, &blk), VRNERR_SAV_FILE_DATA) << "fewer items than the count";
  EXPECT_EQ(blk, nullptr);
  Layer q;
  ASSERT_EQ(sav_put_sequence(&q.w, 3, [](SavWriter *w, int64_t i, void *) { return sav_put_int(w, int32_t(i)); },
                             nullptr),
            0);
  q.read();
  int32_t seen = 0;
  // Adds v + 1 rather than v so that item 0 counts too: items 0 and 1 give 1 + 2 = 3, and a third
  // item would make it 6.
  auto item = [](SavReader *r, int64_t, void *u) {
    int32_t v = 0;
    int st = sav_get_int(r, &v);
    *static_cast<int32_t *>(u) += v + 1;
    return st;
  };
  ASSERT_EQ(sav_get_sequence(&q.r, 2, item, &seen), 0);
  EXPECT_EQ(seen, 3);
  // Rewinds to the start of the same bytes; the pending count is already 0, so nothing is
  // appended.
  q.read(&q.bytes);
  EXPECT_EQ(sav_get_sequence(&q.r, 4, item, &seen), VRNERR_SAV_FILE_DATA);
}

TEST(SavElements, StringListsAndNameSets) {
  Layer l;
  // With their zeros the texts take 6 + 2 + 1 = 9 bytes, which is why 9 is enough below and 8 is
  // refused.
  const char *names[] = {"alpha", "b", ""};
  ASSERT_EQ(sav_begin_section(&l.w, 4), 0);
  ASSERT_EQ(sav_put_string_list(&l.w, 3, names), 0);
  ASSERT_EQ(sav_put_string_list(&l.w, 3, names), 0);
  ASSERT_EQ(sav_end_section(&l.w, 4), 0);
  int st = 0;
  NameSet *set = util_create_name_set(l.env->allocator, 1, 1, 'u', 0, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(util_write_name_set(&l.w, set), 0);
  util_free_name_set(l.env->allocator, &set);
  l.read();
  Allocator *a = l.env->allocator;
  ASSERT_EQ(sav_enter_section(&l.r, 4), 0);
  char **p = nullptr;
  char *store = nullptr;
  ASSERT_EQ(sav_get_string_list(&l.r, 3, 9, &p, &store), 0) << "the texts with their zeros fit exactly";
  EXPECT_STREQ(p[0], "alpha");
  EXPECT_STREQ(p[2], "");
  mem_free(a, &p);
  mem_free(a, &store);
  EXPECT_EQ(sav_get_string_list(&l.r, 3, 8, &p, &store), VRNERR_SAV_FILE_DATA)
      << "texts beyond the byte count: refused, not null names";
  EXPECT_EQ(p, nullptr);
  // Puts the reader back to the state before any section was entered, so the leave has nothing to
  // match.
  l.r.depth = 0;
  ASSERT_EQ(sav_leave_section(&l.r, 4), VRNERR_SAV_FILE_DATA) << "nothing entered";
  // A fresh Layer, since the refused reads have left the first reader in the middle of its
  // section.
  Layer n;
  set = util_create_name_set(n.env->allocator, 1, 1, 'u', 0, &st);
  ASSERT_EQ(util_write_name_set(&n.w, set), 0);
  // Freed before the reading starts, so the set checked below can only come from the written
  // octets.
  util_free_name_set(n.env->allocator, &set);
  n.read();
  NameSet *back = nullptr;
  ASSERT_EQ(util_read_name_set(&n.r, &back), 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->count, 0);
  EXPECT_EQ(back->entry_capacity, 1);
  EXPECT_EQ(back->byte_capacity, 1);
  EXPECT_EQ(back->prefix, 'u');
  util_free_name_set(n.env->allocator, &back);
}

// The MIP section read into a problem that already has special ordered sets
// and MIP starts: the section's sets and starts replace them.
TEST(SavElements, MipSectionReplacesTheSetsAndStartsItCarries) {
  Layer l;
  // Has to be on before the section is written, as the test expects the start of `a` to travel in
  // it.
  l.env->mip_params->save_starts = 1;
  auto problem = [&](const char *name) {
    int st = 0;
    VRNLPptr p = VRNcreateprob(l.handle, &st, name);
    const double zero[3] = {0, 0, 0}, ub[3] = {4, 4, 4};
    const char types[3] = {'I', 'I', 'C'};
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a lambda returning the
    // problem cannot do.
    EXPECT_EQ(VRNnewcols(l.handle, p, 3, zero, zero, ub, types, nullptr), 0);
    return p;
  };
  VRNLPptr a = problem("a"), b = problem("b");
  {
    const char t[] = {'1'};
    const int beg[] = {0}, ind[] = {0, 2};
    const double wt[] = {1, 2};
    ASSERT_EQ(VRNaddsos(l.handle, a, 1, 2, t, beg, ind, wt, nullptr), 0);
    const int sbeg[] = {0}, sind[] = {1};
    const double sval[] = {3};
    ASSERT_EQ(VRNaddmipstarts(l.handle, a, 1, 1, sbeg, sind, sval, nullptr, nullptr), 0);
  }
  {
    // `b` gets two sets and two starts against one of each in `a`, so a reader that added instead
    // of replacing would end with three.
    const char t[] = {'2', '1'};
    const int beg[] = {0, 2}, ind[] = {0, 1, 1, 2};
    const double wt[] = {1, 2, 3, 4};
    ASSERT_EQ(VRNaddsos(l.handle, b, 2, 4, t, beg, ind, wt, nullptr), 0);
    const int sbeg[] = {0, 1}, sind[] = {0, 2};
    const double sval[] = {1, 2};
    ASSERT_EQ(VRNaddmipstarts(l.handle, b, 2, 2, sbeg, sind, sval, nullptr, nullptr), 0);
  }
  vrnlp *pa = reinterpret_cast<vrnlp *>(a), *pb = reinterpret_cast<vrnlp *>(b);
  ASSERT_EQ(sav_write_mip_section(l.env, &l.w, pa), 0);
  l.read();
  ASSERT_EQ(sav_read_mip_section(l.env, &l.r, pb), 0);
  const SosSetStore *sos = pb->data->sos;
  ASSERT_NE(sos, nullptr);
  ASSERT_EQ(sos->count, 1);
  EXPECT_EQ(sos->types[0], '1');
  // begins[1] is the end of the only set, so it holds two members.
  ASSERT_EQ(sos->begins[1], 2);
  EXPECT_EQ(sos->members[0], 0);
  EXPECT_EQ(sos->members[1], 2);
  EXPECT_EQ(sos->weights[1], 2.0);
  ASSERT_EQ(VRNgetnummipstarts(l.handle, b), 1);
  int nz = 0, beg = 0, ind[4] = {}, eff = 0, surplus = 0;
  double val[4] = {};
  ASSERT_EQ(VRNgetmipstarts(l.handle, b, &nz, &beg, ind, val, &eff, 4, &surplus, 0, 0), 0);
  // The first start of `b` was column 0 at 1; finding column 1 at 3 shows that the start came from
  // `a`.
  EXPECT_EQ(nz, 1);
  EXPECT_EQ(ind[0], 1);
  EXPECT_EQ(val[0], 3.0);
  // Both problems belong to the environment, which the Layer closes at the end of the test.
  VRNfreeprob(l.handle, &a);
  VRNfreeprob(l.handle, &b);
}

}  // namespace
