// Solution files over the Netlib set: each model the MPS reader reads is solved
// by the dual simplex at PREIND 0 and written with solwrite; the file read back
// gives every column value, slack, reduced cost, dual and basis status bit for
// bit, and loaded with readcopysol into a fresh copy of the model it lets the
// dual simplex stop after 0 iterations at the optimum of optima.tsv.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/api.h"
#include "io/io.h"
#include "netlibsolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"
#include "xml/xml.h"

namespace {

using Optimum = vtest::KnownOptimum;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class NetlibSolutionFile : public ::testing::TestWithParam<Optimum> {};

}  // namespace

TEST_P(NetlibSolutionFile, RoundTripsBitForBitAndRestartsInZeroIterations) {
  const Optimum &o = GetParam();
  vtest::NetlibModel nm(o.name);
  VTEST_SOLVE_NETLIB(nm, o.name);
  VRNENVptr env = nm.env;
  VRNLPptr lp = nm.lp;
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  std::vector<double> x(n), dj(n), slack(m), pi(m);
  std::vector<int> cstat(n), rstat(m);
  ASSERT_EQ(VRNsolution(env, lp, nullptr, nullptr, x.data(), pi.data(), slack.data(), dj.data()), 0);
  ASSERT_EQ(VRNgetbase(env, lp, cstat.data(), rstat.data()), 0);
  const std::string path = ::testing::TempDir() + o.name + ".sol";
  ASSERT_EQ(VRNsolwrite(env, lp, path.c_str()), 0);

  Environment *e = api_resolve(env);
  IoStream *s = nullptr;
  ASSERT_EQ(io_open_stream(e->allocator, e, path.c_str(), nullptr, nullptr, nullptr, nullptr, "rb", nullptr, 0,
                           nullptr, IO_NO_ENCODING, IO_COMPRESS_AUTO, &s),
            0);
  int *rc = nullptr, *rr = nullptr;
  double *rx = nullptr, *rs = nullptr, *rd = nullptr, *rp = nullptr;
  const ProblemData *d = lp->data;
  ASSERT_EQ(xml_read_solution(e, s, n, m, d->colname, d->rowname, &rc, &rr, &rx, &rs, &rd, &rp), 0);
  io_close_stream(e->allocator, &s);
  ASSERT_TRUE(rc && rr && rx && rs && rd && rp) << o.name << ": an array was not handed back";
  int bad = 0;
  for (int j = 0; j < n && bad < 5; ++j) {
    if (!same_bits(rx[j], x[j]) || !same_bits(rd[j], dj[j]) || rc[j] != cstat[j]) {
      ++bad;
      ADD_FAILURE() << o.name << " column " << j << ": " << rx[j] << " " << rd[j] << " " << rc[j];
    }
  }
  for (int i = 0; i < m && bad < 5; ++i) {
    if (!same_bits(rs[i], slack[i]) || !same_bits(rp[i], pi[i]) || rr[i] != rstat[i]) {
      ++bad;
      ADD_FAILURE() << o.name << " row " << i << ": " << rs[i] << " " << rp[i] << " " << rr[i];
    }
  }
  mem_free(e->allocator, &rc);
  mem_free(e->allocator, &rr);
  mem_free(e->allocator, &rx);
  mem_free(e->allocator, &rs);
  mem_free(e->allocator, &rd);
  mem_free(e->allocator, &rp);

  VRNLPptr fresh = vtest::read_netlib(env, o.name);
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_ADVIND, 1), 0);
  ASSERT_EQ(VRNreadcopysol(env, fresh, path.c_str()), 0);
  ASSERT_EQ(VRNdualopt(env, fresh), 0);
  EXPECT_EQ(VRNgetitcnt(env, fresh), 0) << o.name;
  double z = 0;
  EXPECT_EQ(VRNgetobjval(env, fresh, &z), 0);
  EXPECT_TRUE(vtest::near_optimum(z, o.value)) << o.name << ": " << z << " against " << o.value;
  std::remove(path.c_str());
  VRNfreeprob(env, &fresh);
}

// dfl001 takes about eight seconds a case, maros-r7 two, fit2p, greenbea and
// greenbeb one to one and a half: their rows run by hand.
const std::vector<std::string> kSlow = {"dfl001", "maros-r7", "fit2p", "greenbea", "greenbeb"};

INSTANTIATE_TEST_SUITE_P(Netlib, NetlibSolutionFile,
                         ::testing::ValuesIn(vtest::quick_rows(vtest::known_optima("netlib"), kSlow)),
                         vtest::optimum_name);
INSTANTIATE_TEST_SUITE_P(Long, NetlibSolutionFile,
                         ::testing::ValuesIn(vtest::slow_rows(vtest::known_optima("netlib"), kSlow)),
                         vtest::optimum_name);
