// The forwarders generated from the operation catalogue: a worker answers the
// distributed MIP's calls exactly like a local environment given the same
// calls; its channels' messages reach the caller's function destinations;
// generated requests and replies that do not check are refused.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "api/api.h"
#include "remote/forward.h"
#include "remote/remote.h"
#include "remote/serve.h"
#include "remote/wire.h"
#include "remote_gen_ops.h"
#include "test_support.h"
#include "virnolib.h"

using namespace vrnremote;

namespace {

std::string worker_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = '\0';
  std::string dir(buf);
  dir = dir.substr(0, dir.rfind('/'));
  return dir.substr(0, dir.rfind('/')) + "/remote/vrnworker";
}

VRNENVptr open_worker() {
  std::string path = worker_path();
  const char *items[] = {path.c_str()};
  int st = -1;
  VRNENVptr env = VRNopenVIRNOremote("processtransport", 1, items, &st);
  EXPECT_EQ(st, 0);
  return env;
}

// A call made on the local environment and on the worker alike: its status and
// everything it wrote, as numbers.
using Probe = std::function<std::vector<double>(VRNENVptr, VRNLPptr)>;

// The two-pass protocol of a store-filling query: a sizing call with no room,
// then a call with the room the surplus asked for.
template <class Sizes, class Fill>
std::vector<double> two_pass(Sizes sizes, Fill fill) {
  std::vector<double> out;
  int st = sizes(&out);
  out.push_back(st);
  if (st == 1207) out.push_back(fill(&out));
  return out;
}

const std::vector<std::pair<const char *, Probe>> &probes() {
  static const std::vector<std::pair<const char *, Probe>> p = {
      {"getstat", [](VRNENVptr e, VRNLPptr lp) { return std::vector<double>{double(VRNLgetstat(e, lp))}; }},
      {"getnodecnt", [](VRNENVptr e, VRNLPptr lp) { return std::vector<double>{double(VRNLgetnodecnt(e, lp))}; }},
      {"getnodeleftcnt",
       [](VRNENVptr e, VRNLPptr lp) {
         return std::vector<double>{double(VRNLgetnodeleftcnt(e, lp)), double(VRNgetnodeleftcnt(e, lp))};
       }},
      {"getmipitcnt",
       [](VRNENVptr e, VRNLPptr lp) {
         return std::vector<double>{double(VRNLgetmipitcnt(e, lp)), double(VRNSgetmipitcnt(e, lp))};
       }},
      {"getbestobjval",
       [](VRNENVptr e, VRNLPptr lp) {
         double v = -7;
         int st = VRNLgetbestobjval(e, lp, &v);
         return std::vector<double>{double(st), v};
       }},
      {"getcutoff",
       [](VRNENVptr e, VRNLPptr lp) {
         double v = -7;
         int st = VRNLgetcutoff(e, lp, &v);
         return std::vector<double>{double(st), v};
       }},
      {"solninfo",
       [](VRNENVptr e, VRNLPptr lp) {
         int m = -7, t = -7, pf = -7, df = -7;
         int st = VRNLsolninfo(e, lp, &m, &t, &pf, nullptr);
         int st2 = VRNLsolninfo(e, lp, nullptr, nullptr, nullptr, &df);
         return std::vector<double>{double(st), double(m), double(t), double(pf), double(st2), double(df)};
       }},
      {"getrootticks",
       [](VRNENVptr e, VRNLPptr lp) {
         double ticks = -7, seconds = -7;
         int st = VRNLEgetrootticks(e, lp, &ticks, &seconds);
         return std::vector<double>{double(st), ticks, seconds >= 0 ? 1.0 : 0.0};
       }},
      {"getparamtype",
       [](VRNENVptr e, VRNLPptr) {
         std::vector<double> out;
         for (int which : {VRNPARAM_Threads, VRNPARAM_MIP_Limits_Nodes, 1039, 1064, 999}) {
           int type = -7;
           out.push_back(VRNLgetparamtype(e, which, &type));
           out.push_back(type);
         }
         return out;
       }},
      {"getchgparam",
       [](VRNENVptr e, VRNLPptr) {
         std::vector<double> out;
         // VRNL and VRN rows, two passes each.
         for (int family = 0; family < 2; ++family) {
           int cnt = -7, surplus = -7;
           int st = family ? VRNgetchgparam(e, &cnt, nullptr, 0, &surplus) : VRNLgetchgparam(e, &cnt, nullptr, 0, &surplus);
           out.insert(out.end(), {double(st), double(cnt), double(surplus)});
           std::vector<int> list(static_cast<size_t>(-surplus) + 2, -7);
           st = family ? VRNgetchgparam(e, &cnt, list.data(), -surplus, &surplus)
                       : VRNLgetchgparam(e, &cnt, list.data(), -surplus, &surplus);
           out.insert(out.end(), {double(st), double(cnt), double(surplus)});
           for (int v : list) out.push_back(v);
         }
         return out;
       }},
      {"grabactivecuts",
       [](VRNENVptr e, VRNLPptr lp) {
         std::vector<double> out;
         int ncuts = -7, csur = -7;
         VRNLONG nnz = -7, nsur = -7;
         int st = VRNLEgrabactivecuts(e, lp, &ncuts, &nnz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, &csur, &nsur);
         out.insert(out.end(), {double(st), double(ncuts), double(nnz), double(csur), double(nsur)});
         int cs = csur < 0 ? -csur : 0;
         VRNLONG ns = nsur < 0 ? -nsur : 0;
         std::vector<VRNLONG> beg(cs + 1, -7);
         std::vector<int> ind(ns + 1, -7);
         std::vector<double> val(ns + 1, -7), rhs(cs + 1, -7);
         std::vector<char> sense(cs + 1, 'x');
         st = VRNLEgrabactivecuts(e, lp, &ncuts, &nnz, beg.data(), ind.data(), val.data(), sense.data(), rhs.data(), cs,
                                  ns, &csur, &nsur);
         out.insert(out.end(), {double(st), double(ncuts), double(nnz), double(csur), double(nsur)});
         out.insert(out.end(), beg.begin(), beg.end());
         out.insert(out.end(), ind.begin(), ind.end());
         out.insert(out.end(), val.begin(), val.end());
         out.insert(out.end(), rhs.begin(), rhs.end());
         out.insert(out.end(), sense.begin(), sense.end());
         // The VRN row: 32-bit counts.
         int nnz32 = -7, nsur32 = -7;
         st = VRNEgrabactivecuts(e, lp, &ncuts, &nnz32, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, &csur, &nsur32);
         out.insert(out.end(), {double(st), double(ncuts), double(nnz32), double(csur), double(nsur32)});
         return out;
       }},
      {"grabglobalinfo",
       [](VRNENVptr e, VRNLPptr lp) {
         std::vector<double> out;
         VRNLONG nb = -7, bs = -7, nr = -7, rs = -7, nz = -7, zs = -7;
         int st = VRNLEgrabglobalinfo(e, lp, &nb, nullptr, nullptr, nullptr, 0, &bs, &nr, nullptr, nullptr, 0, &rs, &nz,
                                      nullptr, nullptr, nullptr, 0, &zs);
         out.insert(out.end(), {double(st), double(nb), double(bs), double(nr), double(rs), double(nz), double(zs)});
         VRNLONG room = bs < 0 ? -bs : 0;
         std::vector<int> ind(room + 1, -7);
         std::vector<double> val(room + 1, -7);
         std::vector<char> type(room + 1, 'x');
         st = VRNLEgrabglobalinfo(e, lp, &nb, ind.data(), val.data(), type.data(), room, &bs, &nr, nullptr, nullptr, 0,
                                  &rs, &nz, nullptr, nullptr, nullptr, 0, &zs);
         out.insert(out.end(), {double(st), double(nb), double(bs)});
         out.insert(out.end(), ind.begin(), ind.end());
         out.insert(out.end(), val.begin(), val.end());
         out.insert(out.end(), type.begin(), type.end());
         return out;
       }},
      {"grabnodes",
       [](VRNENVptr e, VRNLPptr lp) {
         VRNLONG nn = -7, nb = -7, bs = -7, nr = -7, rs = -7, nz = -7, zs = -7;
         int st = VRNLEgrabnodes(e, lp, &nn, nullptr, &nb, nullptr, nullptr, nullptr, nullptr, 0, &bs, &nr, nullptr,
                                 nullptr, nullptr, 0, &rs, &nz, nullptr, nullptr, nullptr, 0, &zs, 0);
         return std::vector<double>{double(st), double(nn), double(nb), double(bs), double(nr), double(rs), double(nz),
                                    double(zs)};
       }},
      {"getx",
       [](VRNENVptr e, VRNLPptr lp) {
         int n = VRNLgetnumcols(e, lp);
         std::vector<double> x(static_cast<size_t>(n) + 1, -7);
         x.push_back(VRNLgetx(e, lp, x.data(), 0, n - 1));
         // Empty ranges, the last ones before the first: nothing written.
         for (int b : {0, 2, n})
           for (int end : {b - 1, b - 3}) x.push_back(VRNLgetx(e, lp, x.data(), b, end));
         x.push_back(VRNLgetnumrows(e, lp));
         return x;
       }},
  };
  return p;
}

// Runs every probe on both sides and expects the same answers.
void expect_same(VRNENVptr local, VRNLPptr llp, VRNENVptr remote, VRNLPptr rlp, const char *when) {
  for (const auto &[name, probe] : probes()) {
    EXPECT_EQ(probe(remote, rlp), probe(local, llp)) << name << " " << when;
  }
}

// fixnet6 stopped by a node limit (open nodes, cuts and a tree kept), then
// changed by the calls the distributed MIP makes on a solver (rows deleted,
// bounds changed, rows and user cuts added) and solved again: after each step
// the worker answers every query as the local environment does; the finished
// unchanged problem is at its known optimum; the open nodes of a search stopped
// again are copied out alike.
TEST(RemoteForward, MasterCallsAnswerLikeALocalEnvironment) {
  std::string file = vtest::shared_model("miplib3/fixnet6.mps.gz");
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "fixnet6", &optimum));
  int st = 0;
  VRNENVptr local = VRNopenVIRNO(&st);
  VRNENVptr remote = open_worker();
  ASSERT_NE(local, nullptr);
  ASSERT_NE(remote, nullptr);
  VRNLPptr llp = VRNLcreateprob(local, &st, "p");
  VRNLPptr rlp = VRNLcreateprob(remote, &st, "p");
  ASSERT_NE(rlp, nullptr);
  for (VRNENVptr e : {local, remote}) {
    EXPECT_EQ(VRNLsetintparam(e, VRNPARAM_Threads, 1), 0);
    EXPECT_EQ(VRNLsetintparam(e, VRNPARAM_MIP_Display, 0), 0);
    EXPECT_EQ(VRNLsetlongparam(e, VRNPARAM_MIP_Limits_Nodes, 3), 0);
  }
  ASSERT_EQ(VRNLreadcopyprob(local, llp, file.c_str(), nullptr), 0);
  ASSERT_EQ(VRNLreadcopyprob(remote, rlp, file.c_str(), nullptr), 0);
  expect_same(local, llp, remote, rlp, "before a run");
  ASSERT_EQ(VRNLmipopt(local, llp), 0);
  ASSERT_EQ(VRNLmipopt(remote, rlp), 0);
  ASSERT_GT(VRNLgetnodeleftcnt(local, llp), 0);   // the limit left open nodes
  expect_same(local, llp, remote, rlp, "at the node limit");

  // The unchanged problem taken up to its end is at the optimum on both.
  for (VRNENVptr e : {local, remote})
    EXPECT_EQ(VRNLsetlongparam(e, VRNPARAM_MIP_Limits_Nodes, 9223372036800000000LL), 0);
  ASSERT_EQ(VRNLmipopt(remote, rlp), 0);
  ASSERT_EQ(VRNLmipopt(local, llp), 0);
  double z = 0;
  ASSERT_EQ(VRNLgetobjval(remote, rlp, &z), 0);
  EXPECT_TRUE(vtest::near_optimum(z, optimum)) << z;
  expect_same(local, llp, remote, rlp, "at the optimum");

  const int ncols = VRNLgetnumcols(local, llp);
  ASSERT_GT(ncols, 4);
  for (auto [e, lp] : {std::pair{local, llp}, std::pair{remote, rlp}}) {
    EXPECT_EQ(VRNLdelrows(e, lp, 1, 2), 0);
    const VRNDIM idx[3] = {0, 2, ncols - 1};
    const char lu[3] = {'U', 'L', 'B'};
    const double bd[3] = {0.0, 1.0, 1.0};
    EXPECT_EQ(VRNLchgbds(e, lp, 3, idx, lu, bd), 0);
    const double rhs[2] = {2.0, 1.0};
    const char sense[2] = {'L', 'G'};
    const VRNLONG beg[2] = {0, 3};
    const VRNDIM ind[5] = {1, 3, 4, 3, ncols - 2};
    const double val[5] = {1.0, 1.0, 1.0, 1.0, 1.0};
    EXPECT_EQ(VRNLaddrows(e, lp, 0, 2, 5, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    EXPECT_EQ(VRNLfreeusercuts(e, lp), 0);
    const char *names[1] = {"cut0"};
    EXPECT_EQ(VRNLaddusercuts(e, lp, 1, 2, rhs, sense, beg, ind, val, names), 0);
    // Arguments the local checks refuse are refused alike.
    EXPECT_EQ(VRNLdelrows(e, lp, 5, 2), 1200);
    EXPECT_EQ(VRNLchgbds(e, lp, 1, nullptr, lu, bd), 1004);
    const VRNDIM bad[1] = {ncols};
    EXPECT_NE(VRNLchgbds(e, lp, 1, bad, lu, bd), 0);
  }
  expect_same(local, llp, remote, rlp, "after the changes");
  ASSERT_EQ(VRNLmipopt(local, llp), 0);
  ASSERT_EQ(VRNLmipopt(remote, rlp), 0);
  expect_same(local, llp, remote, rlp, "after the changed problem's run");
  double dt = -1;
  EXPECT_EQ(VRNLgetdettime(remote, &dt), 0);
  EXPECT_GE(dt, 0);

  // The open nodes of a stopped search copied out by the two-pass protocol:
  // the same nodes, bounds, bound changes and rows on both sides (the entries
  // the counts cover: past them a worker's call leaves zeros), and the same
  // nodes left afterwards.
  std::vector<std::vector<double>> grabbed;
  for (auto [e, lp] : {std::pair{local, llp}, std::pair{remote, rlp}}) {
    ASSERT_EQ(VRNLreadcopyprob(e, lp, file.c_str(), nullptr), 0);
    EXPECT_EQ(VRNLsetlongparam(e, VRNPARAM_MIP_Limits_Nodes, 3), 0);
    ASSERT_EQ(VRNLmipopt(e, lp), 0);
    VRNLONG left = VRNLgetnodeleftcnt(e, lp);
    std::vector<double> out = {double(left)};
    VRNLONG nn = 0, nb = 0, bs = 0, nr = 0, rs = 0, nz = 0, zs = 0;
    VRNLONG want_nodes = left > 0 ? left : 1;
    std::vector<double> sizing_bd(want_nodes, -7);
    std::vector<VRNLONG> sizing_beg(want_nodes, -7), sizing_rowbeg(want_nodes, -7);
    int st = VRNLEgrabnodes(e, lp, &nn, sizing_bd.data(), &nb, sizing_beg.data(), nullptr, nullptr, nullptr, 0, &bs,
                            &nr, sizing_rowbeg.data(), nullptr, nullptr, 0, &rs, &nz, nullptr, nullptr, nullptr, 0, &zs,
                            want_nodes);
    out.insert(out.end(), {double(st), double(bs), double(rs), double(zs)});
    VRNLONG want_b = (bs < 0 ? -bs : 0) + 1, want_r = (rs < 0 ? -rs : 0) + 1, want_z = (zs < 0 ? -zs : 0) + 1;
    std::vector<double> nodebd(want_nodes, -7), bdval(want_b, -7), rhs(want_r, -7), rowval(want_z, -7);
    std::vector<VRNLONG> nodebdbeg(want_nodes, -7), noderowbeg(want_nodes, -7), rowbeg(want_r, -7);
    std::vector<int> bdind(want_b, -7), rowind(want_z, -7);
    std::vector<char> bdtype(want_b, 'x'), sense(want_r, 'x');
    st = VRNLEgrabnodes(e, lp, &nn, nodebd.data(), &nb, nodebdbeg.data(), bdind.data(), bdval.data(), bdtype.data(),
                        want_b, &bs, &nr, noderowbeg.data(), rhs.data(), sense.data(), want_r, &rs, &nz, rowbeg.data(),
                        rowind.data(), rowval.data(), want_z, &zs, want_nodes);
    out.insert(out.end(), {double(st), double(nn), double(nb), double(bs), double(nr), double(rs), double(nz), double(zs)});
    auto keep = [&out](const auto &v, VRNLONG n) {
      for (VRNLONG i = 0; i < n && i < static_cast<VRNLONG>(v.size()); ++i) out.push_back(double(v[i]));
    };
    keep(nodebd, nn), keep(nodebdbeg, nn), keep(noderowbeg, nn);
    keep(bdind, nb), keep(bdval, nb), keep(bdtype, nb);
    keep(rhs, nr), keep(sense, nr), keep(rowbeg, nr);
    keep(rowind, nz), keep(rowval, nz);
    out.push_back(double(VRNLgetnodeleftcnt(e, lp)));
    EXPECT_GT(left, 0);
    EXPECT_EQ(st, 0);
    EXPECT_GT(nn, 0);
    grabbed.push_back(out);
  }
  EXPECT_EQ(grabbed[1], grabbed[0]);

  EXPECT_EQ(VRNLfreeprob(remote, &rlp), 0);
  EXPECT_EQ(VRNcloseVIRNO(&remote), 0);
  VRNLfreeprob(local, &llp);
  VRNcloseVIRNO(&local);
}

// What a destination received, and on which thread.
struct Collected {
  std::string text;
  int calls = 0;
  bool other_thread = false;
  std::thread::id caller = std::this_thread::get_id();
};

void collect(void *handle, const char *message) {
  Collected *c = static_cast<Collected *>(handle);
  c->text += message;
  ++c->calls;
  if (std::this_thread::get_id() != c->caller) c->other_thread = true;
}

// The worker's four channels are the handle's own; a function destination on
// one of them gets, in the caller's process and thread, exactly the text the
// worker's channel printed (an error message is the local one, word for word);
// the log of a run started without waiting has come by its join; a removed
// destination gets nothing more.
TEST(RemoteChannels, WorkerMessagesReachTheCallersFunction) {
  int st = 0;
  VRNENVptr local = VRNopenVIRNO(&st);
  VRNENVptr remote = open_worker();
  ASSERT_NE(remote, nullptr);
  VRNCHANNELptr rc[4] = {}, lc[4] = {};
  ASSERT_EQ(VRNLgetchannels(remote, &rc[0], &rc[1], &rc[2], &rc[3]), 0);
  ASSERT_EQ(VRNLgetchannels(local, &lc[0], &lc[1], &lc[2], &lc[3]), 0);
  for (int k = 0; k < 4; ++k) {
    ASSERT_NE(rc[k], nullptr);
    for (int j = 0; j < k; ++j) EXPECT_NE(rc[k], rc[j]);
  }
  VRNCHANNELptr again = nullptr;
  EXPECT_EQ(VRNLgetchannels(remote, nullptr, nullptr, &again, nullptr), 0);
  EXPECT_EQ(again, rc[2]);

  // Refusals: another environment's channel, no function, a destination
  // never added.
  Collected rerr, lerr, rres;
  EXPECT_NE(VRNLaddfuncdest(remote, lc[2], &rerr, collect), 0);
  EXPECT_EQ(VRNLaddfuncdest(remote, rc[2], &rerr, nullptr), VRNLaddfuncdest(local, lc[2], &lerr, nullptr));
  EXPECT_EQ(VRNLdelfuncdest(remote, rc[2], &rerr, collect), VRNLdelfuncdest(local, lc[2], &lerr, collect));

  ASSERT_EQ(VRNLaddfuncdest(remote, rc[2], &rerr, collect), 0);
  ASSERT_EQ(VRNLaddfuncdest(local, lc[2], &lerr, collect), 0);
  VRNLPptr rlp = VRNLcreateprob(remote, &st, "p");
  VRNLPptr llp = VRNLcreateprob(local, &st, "p");
  ASSERT_NE(rlp, nullptr);
  std::string file = vtest::shared_model("miplib3/p0282.mps.gz");
  ASSERT_EQ(VRNLreadcopyprob(remote, rlp, file.c_str(), nullptr), 0);
  ASSERT_EQ(VRNLreadcopyprob(local, llp, file.c_str(), nullptr), 0);
  // Failing calls print their errors on the error channel.
  EXPECT_EQ(VRNLdelrows(remote, rlp, 0, 100000), VRNLdelrows(local, llp, 0, 100000));
  double x[2];
  EXPECT_EQ(VRNLgetx(remote, rlp, x, 0, 1), VRNLgetx(local, llp, x, 0, 1));
  EXPECT_FALSE(lerr.text.empty());
  EXPECT_EQ(rerr.text, lerr.text);
  EXPECT_EQ(rerr.calls, lerr.calls);
  EXPECT_FALSE(rerr.other_thread);

  // The log of a run that the caller does not wait for.
  const RemoteOnlyTable *ro =
      static_cast<const RemoteOnlyTable *>(remote->dispatch->words[API_REMOTE_ONLY_WORD]);
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(VRNLsetintparam(remote, VRNPARAM_Threads, 1), 0);
  EXPECT_EQ(VRNLsetintparam(remote, VRNPARAM_MIP_Display, 2), 0);
  ASSERT_EQ(VRNLaddfuncdest(remote, rc[0], &rres, collect), 0);
  RemoteRequest *rq = nullptr;
  ASSERT_EQ(ro->mipopt_start(remote, rlp, &rq), 0);
  EXPECT_EQ(ro->join(remote, &rq), 0);
  EXPECT_GT(rres.calls, 0);
  EXPECT_FALSE(rres.other_thread);
  double z = 0;
  EXPECT_EQ(VRNLgetobjval(remote, rlp, &z), 0);

  // Removed destinations get nothing more.
  EXPECT_EQ(VRNLdelfuncdest(remote, rc[0], &rres, collect), 0);
  EXPECT_EQ(VRNLdelfuncdest(remote, rc[2], &rerr, collect), 0);
  EXPECT_EQ(VRNLdelfuncdest(remote, rc[0], &rres, collect), 1053);
  int calls = rres.calls + rerr.calls;
  EXPECT_EQ(VRNLmipopt(remote, rlp), 0);
  EXPECT_NE(VRNLgetx(remote, rlp, x, 0, 100000), 0);
  EXPECT_EQ(rres.calls + rerr.calls, calls);

  EXPECT_EQ(VRNLfreeprob(remote, &rlp), 0);
  EXPECT_EQ(VRNcloseVIRNO(&remote), 0);
  VRNLdelfuncdest(local, lc[2], &lerr, collect);
  VRNLfreeprob(local, &llp);
  VRNcloseVIRNO(&local);
}

std::vector<unsigned char> payload(const std::function<void(WireWriter &)> &f) {
  WireWriter w;
  f(w);
  const unsigned char *p = static_cast<const unsigned char *>(w.data());
  return std::vector<unsigned char>(p, p + w.length());
}

int32_t first_int(const std::vector<unsigned char> &reply) {
  WireReader r(reply.data(), static_cast<int64_t>(reply.size()));
  int32_t s = -1;
  r.get_int(&s);
  return s;
}

// Generated requests whose arrays do not match the extents the worker computes,
// whose values are out of their type's range, or whose outputs could not come
// back in one frame are refused with 1812 alone and change nothing; a request
// naming a file is refused by a worker that serves no files, and writes none.
TEST(RemoteFrames, GeneratedRequestsAreChecked) {
  WorkerState w;
  w.allow_files = false;
  ASSERT_EQ(worker_open(&w), 0);
  int st = 0;
  w.lp = VRNLcreateprob(w.env, &st, "p");
  ASSERT_EQ(VRNLnewcols(w.env, w.lp, 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // chgbds(cnt, indices, lu, bd) with the pieces given.
  auto chgbds = [](int32_t id, int32_t cnt, int64_t nind, int32_t lu, int32_t presence, bool trailing) {
    return payload([=](WireWriter &o) {
      o.put_int(OP_GEN_VRNL_CORE_CHGBDS);
      o.put_int(id);
      o.put_int(cnt);
      o.put_int(presence);
      o.put_long(nind);
      for (int64_t i = 0; i < nind; ++i) o.put_int(static_cast<int32_t>(i));
      o.put_int(1);
      o.put_long(nind);
      for (int64_t i = 0; i < nind; ++i) o.put_int(lu);
      o.put_int(1);
      o.put_long(nind);
      for (int64_t i = 0; i < nind; ++i) o.put_double(0.5);
      if (trailing) o.put_int(0);
    });
  };
  auto grab = [](int32_t cutspace, int64_t nzspace) {
    return payload([=](WireWriter &o) {
      o.put_int(OP_GEN_VRNL_E_GRABACTIVECUTS);
      o.put_int(1);
      for (int i = 0; i < 7; ++i) o.put_int(1);
      o.put_int(cutspace);
      o.put_long(nzspace);
      o.put_int(1);
      o.put_int(1);
    });
  };
  struct Case {
    const char *what;
    std::vector<unsigned char> bytes;
    int status;
  };
  const std::vector<Case> cases = {
      {"fewer indices than the count", chgbds(1, 2, 1, 'U', 1, false), 1812},
      {"more indices than the count", chgbds(1, 1, 2, 'U', 1, false), 1812},
      {"no problem id", chgbds(0, 1, 1, 'U', 1, false), 1812},
      {"a char out of range", chgbds(1, 1, 1, 300, 1, false), 1812},
      {"a presence flag of 2", chgbds(1, 1, 1, 'U', 2, false), 1812},
      {"trailing bytes", chgbds(1, 1, 1, 'U', 1, true), 1812},
      {"count beyond the frame", payload([](WireWriter &o) {
         o.put_int(OP_GEN_VRNL_CORE_CHGBDS); o.put_int(1); o.put_int(1); o.put_int(1); o.put_long(INT64_MAX);
       }), 1812},
      {"absent arrays of a count no frame carries", payload([](WireWriter &o) {
         o.put_int(OP_GEN_VRNL_CORE_CHGBDS); o.put_int(1); o.put_int(INT32_MAX);
         o.put_int(0); o.put_int(0); o.put_int(0);
       }), 1812},
      {"an output beyond one array's limit", payload([](WireWriter &o) {
         o.put_int(OP_GEN_VRNL_CORE_GETCHGPARAM); o.put_int(0); o.put_int(1); o.put_int(1);
         o.put_int(static_cast<int32_t>(GEN_EXTENT_MAX + 1)); o.put_int(1);
       }), 1812},
      {"outputs beyond one reply", grab(static_cast<int32_t>(GEN_EXTENT_MAX), GEN_EXTENT_MAX), 1812},
      {"a file written by a worker that serves none", payload([](WireWriter &o) {
         o.put_int(OP_GEN_VRNL_CORE_WRITEPROB); o.put_int(1); o.put_text("remote-forward-refused.lp"); o.put_text(nullptr);
       }), 1811},
  };
  std::vector<unsigned char> reply;
  for (const Case &c : cases) {
    EXPECT_EQ(worker_answer(&w, c.bytes.data(), static_cast<int64_t>(c.bytes.size()), &reply), c.status) << c.what;
    EXPECT_EQ(first_int(reply), c.status) << c.what;
    EXPECT_EQ(reply.size(), 4u) << c.what;
    double ub[3] = {0, 0, 0};
    ASSERT_EQ(VRNLgetub(w.env, w.lp, ub, 0, 2), 0);
    EXPECT_EQ(ub[0], VRN_INFBOUND) << c.what;
    EXPECT_EQ(ub[1], VRN_INFBOUND) << c.what;
  }
  struct stat sb;
  EXPECT_NE(stat("remote-forward-refused.lp", &sb), 0);
  // The well-formed request is served: the bound changed as asked.
  std::vector<unsigned char> good = chgbds(1, 2, 2, 'U', 1, false);
  EXPECT_EQ(worker_answer(&w, good.data(), static_cast<int64_t>(good.size()), &reply), 0);
  double ub[3] = {0, 0, 0};
  ASSERT_EQ(VRNLgetub(w.env, w.lp, ub, 0, 2), 0);
  EXPECT_EQ(ub[0], 0.5);
  EXPECT_EQ(ub[1], 0.5);
  EXPECT_EQ(ub[2], VRN_INFBOUND);
  worker_close(&w);
}

std::vector<unsigned char> frame(const std::vector<unsigned char> &p) {
  uint32_t n = static_cast<uint32_t>(p.size());
  std::vector<unsigned char> f = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                  static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
  f.insert(f.end(), p.begin(), p.end());
  return f;
}

// Replies to a generated forwarder: outputs travel without their trailing
// zeros and the handle writes those zeros back within the extent only; more
// elements than the extent, outputs after a failure, a message frame that does
// not check or a reply cut short are refused with 1812 and leave the caller's
// arrays as they were.
TEST(RemoteFrames, GeneratedRepliesAreChecked) {
  auto p = [](const std::function<void(WireWriter &)> &f) { return frame(payload(f)); };
  // VRNLgetchgparam(cnt_p, paramnum[3], 3, surplus_p): the reply's outputs in order.
  auto outputs = [](WireWriter &w, int64_t nlist, int32_t first) {
    w.put_long(1);
    w.put_int(2);            // the count
    w.put_long(nlist);
    for (int64_t i = 0; i < nlist; ++i) w.put_int(first + static_cast<int32_t>(i));
    w.put_long(0);           // the surplus: zero
  };
  struct Case {
    const char *what;
    std::vector<unsigned char> reply;
    int status;
    std::vector<int> list;   // the caller's array after the call (guards around it)
  };
  const std::vector<int> untouched = {-7, -7, -7, -7, -7};
  const std::vector<Case> cases = {
      {"two values, the third zero", p([&](WireWriter &w) { w.put_int(0); outputs(w, 2, 1067); }), 0, {-7, 1067, 1068, 0, -7}},
      {"all three", p([&](WireWriter &w) { w.put_int(0); outputs(w, 3, 5); }), 0, {-7, 5, 6, 7, -7}},
      {"a message for no destination, then the end", p([](WireWriter &w) { w.put_int(WIRE_MESSAGE); w.put_int(9); w.put_text("x\n"); }),
       1813, untouched},
      {"more than the extent", p([&](WireWriter &w) { w.put_int(0); outputs(w, 4, 1); }), 1812, untouched},
      {"a negative count", p([&](WireWriter &w) { w.put_int(0); w.put_long(-1); }), 1812, untouched},
      {"outputs after a failure", p([&](WireWriter &w) { w.put_int(1003); outputs(w, 1, 1); }), 1812, untouched},
      {"a failure alone", p([](WireWriter &w) { w.put_int(1003); }), 1003, untouched},
      {"cut short", p([](WireWriter &w) { w.put_int(0); w.put_long(1); }), 1812, untouched},
      {"a message without its text", p([](WireWriter &w) { w.put_int(WIRE_MESSAGE); w.put_int(1); }), 1812, untouched},
  };
  for (const Case &c : cases) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(write(sv[1], c.reply.data(), c.reply.size()), static_cast<ssize_t>(c.reply.size()));
    shutdown(sv[1], SHUT_WR);
    int st = 0;
    VRNENVptr env = remote_attach_socket(sv[0], &st);
    ASSERT_EQ(st, 0);
    const RemoteOnlyTable *ops = static_cast<const RemoteOnlyTable *>(env->dispatch->words[API_REMOTE_ONLY_WORD]);
    EXPECT_EQ(ops->connected(env), 1) << c.what;
    std::vector<int> list(untouched);
    int cnt = -7, surplus = -7;
    st = VRNLgetchgparam(env, &cnt, list.data() + 1, 3, &surplus);
    EXPECT_EQ(st, c.status) << c.what;
    EXPECT_EQ(list, c.list) << c.what;
    EXPECT_EQ(cnt, st == 0 ? 2 : -7) << c.what;
    EXPECT_EQ(surplus, st == 0 ? 0 : -7) << c.what;
    // A reply that does not check, or none at all, breaks the connection; a
    // failure the worker answered leaves it standing.
    EXPECT_EQ(ops->connected(env), c.status == 1812 || c.status == 1813 ? 0 : 1) << c.what;
    VRNcloseVIRNO(&env);
    close(sv[1]);
  }
}

}  // namespace
