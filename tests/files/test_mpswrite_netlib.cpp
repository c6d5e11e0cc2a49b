// The MPS writer over every shared model: a written file reads back as the
// model that was written, and writing it again gives the same text. These sweeps
// read and write every Netlib and MIPLIB model twice, so they run with the other
// model-wide suites on the optimised build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_session.h"
#include "test_support.h"

namespace {

using vtest::slurp;

// A session that reads models by name (renamed "m" so that their texts do not
// carry the file name).
struct Session : vtest::FileSession {
  VRNLPptr read(const std::string &path) { return read_as_m(path); }
};

// Write, read back, write again: the model read back has the same dimensions
// and types, and the two texts agree.
void round_trip(const char *set, int longnum) {
  vtest::TempDir dir;
  // Every shared model of the set that reads (forplan's names hold blanks
  // and do not).
  for (const std::string &name : vtest::model_names(set, {"forplan"})) {
    const std::string m = std::string(set) + "/" + name + ".mps.gz";
    SCOPED_TRACE(m + (longnum ? " long" : " short"));
    Session s;
    ASSERT_EQ(VRNsetintparam(s.env, VRN_PARAM_MPSLONGNUM, longnum), 0);
    VRNLPptr lp = s.read(vtest::shared_model(m));
    std::string a = dir.file("a.mps"), b = dir.file("b.mps");
    ASSERT_EQ(VRNmpswrite(s.env, lp, a.c_str()), 0) << Session::all(s.errors);
    VRNLPptr back = s.read(a);
    EXPECT_EQ(VRNgetnumrows(s.env, back), VRNgetnumrows(s.env, lp));
    EXPECT_EQ(VRNgetnumcols(s.env, back), VRNgetnumcols(s.env, lp));
    EXPECT_EQ(VRNgetnumnz(s.env, back), VRNgetnumnz(s.env, lp));
    EXPECT_EQ(VRNgetnumint(s.env, back), VRNgetnumint(s.env, lp));
    EXPECT_EQ(VRNgetnumbin(s.env, back), VRNgetnumbin(s.env, lp));
    ASSERT_EQ(VRNmpswrite(s.env, back, b.c_str()), 0);
    std::string ta = slurp(a), tb = slurp(b);
    EXPECT_FALSE(ta.empty());
    EXPECT_TRUE(ta == tb);
    VRNfreeprob(s.env, &back);
    VRNfreeprob(s.env, &lp);
  }
}

TEST(MpsWrite, NetlibLongNumbersRoundTrip) { round_trip("netlib", 1); }
TEST(MpsWrite, NetlibShortNumbersRoundTrip) { round_trip("netlib", 0); }
TEST(MpsWrite, MiplibLongNumbersRoundTrip) { round_trip("miplib3", 1); }
TEST(MpsWrite, MiplibShortNumbersRoundTrip) { round_trip("miplib3", 0); }

}  // namespace
