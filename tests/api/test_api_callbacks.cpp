// Calls made from inside an LP callback: the problem being optimized and its
// environment are in use for the whole run, so optimizing that problem again,
// freeing it or closing its environment is refused with 1804 and frees
// nothing, while work on other problems goes on; and the callback data an LP
// callback receives is a callback record that VRNgetcallbackinfo reads and
// checks.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/callback.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

const char *const kLine1804 = "VIRNO Error  1804: Calling routines not allowed in informational callback.\n";

// A Netlib model in a fresh environment whose error channel is captured.
struct Session {
  explicit Session(const char *model, std::initializer_list<std::pair<int, int>> intparams = {}) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    EXPECT_EQ(VRNgetchannels(env, nullptr, nullptr, &errchan, nullptr), 0);
    EXPECT_EQ(VRNaddfuncdest(env, errchan, &err, &vtest::TextCapture::put), 0);
    for (const auto &p : intparams) EXPECT_EQ(VRNsetintparam(env, p.first, p.second), 0);
    lp = vtest::read_netlib(env, model);
    EXPECT_NE(lp, nullptr) << model;
  }
  ~Session() {
    if (lp) VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  VRNCHANNELptr errchan = nullptr;
  vtest::TextCapture err;
};

// What the callback does on its first call, and what that call answered.
struct Probe {
  std::function<int(VRNCENVptr env, void *cbdata, int wherefrom)> act;
  int calls = 0;
  int status = -1;
  static int cb(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
    auto *p = static_cast<Probe *>(handle);
    if (p->calls++ == 0) p->status = p->act(env, cbdata, wherefrom);
    return 0;
  }
};

// The optimizers whose LP callback the probes run in.
struct Road {
  const char *name;
  int (*run)(VRNCENVptr, VRNLPptr);
};
const Road kRoads[] = {{"lpopt", VRNlpopt}, {"primopt", VRNprimopt}, {"dualopt", VRNdualopt}};

double afiro_optimum() { return vtest::netlib_optimum("afiro"); }

// The run that was called back ends at the optimum with the model intact.
void expect_run_intact(Session &s, int run_status) {
  EXPECT_EQ(run_status, 0);
  EXPECT_EQ(VRNgetstat(s.env, s.lp), VRN_STAT_OPTIMAL);
  EXPECT_TRUE(vtest::near_optimum(vtest::objective_value(s.env, s.lp), afiro_optimum()));
  EXPECT_EQ(VRNgetnumrows(s.env, s.lp), 27);
  EXPECT_EQ(VRNgetnumcols(s.env, s.lp), 32);
}

// Optimizing the problem again, changing it, freeing it or closing the
// environment from the callback of a run on that problem: 1804, printed once
// (VRNcloseVIRNO prints nothing), nothing changed or freed.
TEST(CallsFromCallback, TheRunningProblemAndItsEnvironmentAreInUse) {
  struct Call {
    const char *name;
    std::function<int(Session &, VRNCENVptr)> call;
  };
  const Call calls[] = {
      {"lpopt", [](Session &s, VRNCENVptr) { return VRNlpopt(s.env, s.lp); }},
      {"primopt", [](Session &s, VRNCENVptr) { return VRNprimopt(s.env, s.lp); }},
      {"dualopt", [](Session &s, VRNCENVptr) { return VRNdualopt(s.env, s.lp); }},
      {"siftopt", [](Session &s, VRNCENVptr) { return VRNsiftopt(s.env, s.lp); }},
      {"pivotin", [](Session &s, VRNCENVptr) {
         int row = 0;
         return VRNpivotin(s.env, s.lp, &row, 1);
       }},
      {"freeprob", [](Session &s, VRNCENVptr) {
         VRNLPptr p = s.lp;
         int st = VRNfreeprob(s.env, &p);
         EXPECT_EQ(p, s.lp) << "the caller's pointer is kept";
         return st;
       }},
      {"freeprob through the callback's environment", [](Session &s, VRNCENVptr cbenv) {
         VRNLPptr p = s.lp;
         int st = VRNfreeprob(cbenv, &p);
         EXPECT_EQ(p, s.lp);
         return st;
       }},
      // Changes of the model or of its basis would move the arrays the run
      // works in.
      {"chgobj", [](Session &s, VRNCENVptr) {
         int j = 0;
         double v = 5;
         return VRNchgobj(s.env, s.lp, 1, &j, &v);
       }},
      {"delrows", [](Session &s, VRNCENVptr) { return VRNdelrows(s.env, s.lp, 0, 10); }},
      {"newrows", [](Session &s, VRNCENVptr) {
         double rhs = 1;
         char sense = 'L';
         return VRNnewrows(s.env, s.lp, 1, &rhs, &sense, nullptr, nullptr);
       }},
      {"readcopyprob", [](Session &s, VRNCENVptr) {
         return VRNreadcopyprob(s.env, s.lp, vtest::shared_model("netlib/sc50a.mps.gz").c_str(), nullptr);
       }},
      {"copybase", [](Session &s, VRNCENVptr) {
         std::vector<int> cstat(32, 0), rstat(27, 1);
         return VRNcopybase(s.env, s.lp, cstat.data(), rstat.data());
       }},
      {"checkdfeas", [](Session &s, VRNCENVptr) {
         int infeas = 0;
         return VRNcheckdfeas(s.env, s.lp, &infeas);
       }},
      {"closeVIRNO", [](Session &s, VRNCENVptr) {
         VRNENVptr e = s.env;
         int st = VRNcloseVIRNO(&e);
         EXPECT_EQ(e, s.env) << "the caller's handle is kept";
         return st;
       }},
  };
  for (const Road &road : kRoads)
    for (const Call &c : calls) {
      SCOPED_TRACE(std::string(road.name) + ", called back: " + c.name);
      Session s("afiro");
      Probe p;
      p.act = [&](VRNCENVptr env, void *, int) { return c.call(s, env); };
      ASSERT_EQ(VRNsetlpcallbackfunc(s.env, &Probe::cb, &p), 0);
      int st = road.run(s.env, s.lp);
      ASSERT_GE(p.calls, 1);
      EXPECT_EQ(p.status, 1804);
      // VRNcloseVIRNO prints no status.
      EXPECT_EQ(s.err.text, std::string(c.name) == "closeVIRNO" ? "" : kLine1804);
      expect_run_intact(s, st);
      // The marks end with the run: the same calls work again afterwards.
      VRNsetlpcallbackfunc(s.env, nullptr, nullptr);
      EXPECT_EQ(VRNprimopt(s.env, s.lp), 0);
    }
}

// Other problems of the environment stay free to use from a callback: one is
// optimized (a nested run) and one freed.
TEST(CallsFromCallback, OtherProblemsCanBeSolvedAndFreed) {
  for (const Road &road : kRoads) {
    SCOPED_TRACE(road.name);
    Session s("afiro");
    VRNLPptr other = vtest::read_netlib(s.env, "sc50a");
    VRNLPptr doomed = vtest::read_netlib(s.env, "sc50b");
    ASSERT_NE(other, nullptr);
    ASSERT_NE(doomed, nullptr);
    int free_status = -1;
    Probe p;
    p.act = [&](VRNCENVptr env, void *, int) {
      free_status = VRNfreeprob(env, &doomed);
      return VRNlpopt(env, other);
    };
    ASSERT_EQ(VRNsetlpcallbackfunc(s.env, &Probe::cb, &p), 0);
    int st = road.run(s.env, s.lp);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(free_status, 0);
    EXPECT_EQ(doomed, nullptr);
    EXPECT_EQ(s.err.text, "");
    expect_run_intact(s, st);
    EXPECT_EQ(VRNgetstat(s.env, other), VRN_STAT_OPTIMAL);
    EXPECT_TRUE(vtest::near_optimum(vtest::objective_value(s.env, other), vtest::netlib_optimum("sc50a")));
    VRNfreeprob(s.env, &other);
  }
}

// Tuning from a callback would reset the environment's parameters under the
// run and optimize its problem again: every tuning entry is refused with 1804,
// whether it tunes the running problem, another problem of the environment or
// problem files, and so are the entries without a table row that read starts,
// bases, orders, solutions or filters into the running problem or aggregate
// its columns.  Nothing is run or changed: BARITLIM reads as set, the model
// and the run are intact.  In the LP callback of the barrier and of the simplex.
TEST(CallsFromCallback, TuningAndTheDirectEntriesOnTheRunningProblemAreRefused) {
  const std::string afiro = vtest::shared_model("netlib/afiro.mps.gz");
  const std::string list = testing::TempDir() + "callback_tuning_list.txt";
  vtest::spill(list, afiro + "\n");
  const char *bytes = "NAME\nENDATA\n";
  const long long size = static_cast<long long>(std::strlen(bytes));
  struct Call {
    const char *name;
    bool printed;
    std::function<int(Session &, VRNLPptr other)> call;
  };
  const Call calls[] = {
      {"tuneparam", true, [](Session &s, VRNLPptr) {
         int ts = -1;
         return VRNtuneparam(s.env, s.lp, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts);
       }},
      {"tuneparam of another problem", true, [](Session &s, VRNLPptr other) {
         int ts = -1;
         return VRNtuneparam(s.env, other, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts);
       }},
      {"tuneparamprobset", true, [&](Session &s, VRNLPptr) {
         int ts = -1;
         const char *files[1] = {afiro.c_str()};
         return VRNtuneparamprobset(s.env, 1, files, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                    nullptr, &ts);
       }},
      {"Etuneparamfile", true, [](Session &s, VRNLPptr) {
         int ts = -1;
         return VRNEtuneparamfile(s.env, s.lp, nullptr, &ts);
       }},
      {"Etuneparamprobsetfiles", true, [&](Session &s, VRNLPptr) {
         int ts = -1;
         return VRNEtuneparamprobsetfiles(s.env, nullptr, list.c_str(), &ts);
       }},
      {"readcopymipstarts", true, [](Session &s, VRNLPptr) { return VRNreadcopymipstarts(s.env, s.lp, "starts.mst"); }},
      {"readcopyorder", true, [](Session &s, VRNLPptr) { return VRNreadcopyorder(s.env, s.lp, "order.ord"); }},
      {"freelazyconstraints", false, [](Session &s, VRNLPptr) { return VRNfreelazyconstraints(s.env, s.lp); }},
      {"freeusercuts", false, [](Session &s, VRNLPptr) { return VRNfreeusercuts(s.env, s.lp); }},
      {"Eaggregatevars", true, [](Session &s, VRNLPptr) { return VRNEaggregatevars(s.env, s.lp, 0, 31, nullptr); }},
      {"Ereadcopybase", true, [&](Session &s, VRNLPptr) { return VRNEreadcopybase(s.env, s.lp, "b", bytes, size); }},
      {"Ereadcopymipstarts", true,
       [&](Session &s, VRNLPptr) { return VRNEreadcopymipstarts(s.env, s.lp, "m", bytes, size); }},
      {"Ereadcopyorder", true, [&](Session &s, VRNLPptr) { return VRNEreadcopyorder(s.env, s.lp, "o", bytes, size); }},
      {"Ereadcopysol", true, [&](Session &s, VRNLPptr) { return VRNEreadcopysol(s.env, s.lp, "s", bytes, size); }},
      {"Ereadcopysolnpoolfilters", true,
       [&](Session &s, VRNLPptr) { return VRNEreadcopysolnpoolfilters(s.env, s.lp, "f", bytes, size); }},
  };
  const Road roads[] = {{"lpopt", VRNlpopt}, {"baropt", VRNbaropt}};
  for (const Road &road : roads)
    for (const Call &c : calls) {
      SCOPED_TRACE(std::string(road.name) + ", called back: " + c.name);
      Session s("afiro", {{VRN_PARAM_BARITLIM, 500}, {VRN_PARAM_TUNINGDISPLAY, 0}});
      VRNLPptr other = vtest::read_netlib(s.env, "sc50a");
      ASSERT_NE(other, nullptr);
      int baritlim = 0;
      Probe p;
      p.act = [&](VRNCENVptr, void *, int) {
        const int st = c.call(s, other);
        VRNgetintparam(s.env, VRN_PARAM_BARITLIM, &baritlim);
        return st;
      };
      ASSERT_EQ(VRNsetlpcallbackfunc(s.env, &Probe::cb, &p), 0);
      int st = road.run(s.env, s.lp);
      ASSERT_GE(p.calls, 1);
      EXPECT_EQ(p.status, 1804);
      EXPECT_EQ(s.err.text, c.printed ? kLine1804 : "");
      EXPECT_EQ(baritlim, 500);
      expect_run_intact(s, st);
      EXPECT_EQ(VRNgetstat(s.env, other), 0) << "the other problem was not optimized";
      VRNfreeprob(s.env, &other);
    }
  std::remove(list.c_str());
}

// ---------------------------------------------------------------------------
// The callback record

// What one callback call read through VRNgetcallbackinfo.
struct Reading {
  int wherefrom = 0;
  std::vector<int> status;       // per item of kItems
  double objective = 0, pinf = 0, dinf = 0;
  int feasible = -1;
  int iterations = -1;
  long long iterations64 = -1;
  void *user_problem = nullptr;
  double endtime = 0;
};
const int kItems[] = {1, 2, 3, 4, 5, 6, 7, 20, 17, 19, 8, 13};

struct Reader {
  std::vector<Reading> readings;
  static int cb(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
    auto *r = static_cast<Reader *>(handle);
    Reading g;
    g.wherefrom = wherefrom;
    for (int item : kItems) {
      double dv = 0;
      int iv = 0;
      long long lv = 0;
      void *pv = nullptr;
      void *out = &dv;
      int type = cb_info_value_type(item);
      if (type == CB_INFO_INT) out = &iv;
      if (type == CB_INFO_LONG) out = &lv;
      if (type == CB_INFO_POINTER) out = &pv;
      int st = VRNgetcallbackinfo(env, cbdata, wherefrom, item, out);
      g.status.push_back(st);
      if (st) continue;
      if (item == 1 || item == 2) g.objective = dv;
      if (item == 3) g.pinf = dv;
      if (item == 4) g.dinf = dv;
      if (item == 5 || item == 6) g.feasible = iv;
      if (item == 7) g.iterations = iv;
      if (item == 20) g.iterations64 = lv;
      if (item == 17) g.user_problem = pv;
      if (item == 19) g.endtime = dv;
    }
    r->readings.push_back(g);
    return 0;
  }
};

// The simplex callbacks answer their items from a record of their own:
// iteration counts that grow up to the run's count, feasibility flags,
// nonnegative infeasibility measures, the user's problem, and 1003 for the
// items of other callbacks.
TEST(CallbackRecord, TheSimplexCallbacksAnswerTheirItems) {
  for (int method : {VRN_ALG_PRIMAL, VRN_ALG_DUAL}) {
    SCOPED_TRACE(method);
    Session s("afiro", {{VRN_PARAM_PREIND, 0}});
    Reader r;
    ASSERT_EQ(VRNsetlpcallbackfunc(s.env, &Reader::cb, &r), 0);
    ASSERT_EQ(method == VRN_ALG_PRIMAL ? VRNprimopt(s.env, s.lp) : VRNdualopt(s.env, s.lp), 0);
    EXPECT_EQ(VRNgetstat(s.env, s.lp), VRN_STAT_OPTIMAL);
    const int w = method == VRN_ALG_PRIMAL ? VRN_CALLBACK_PRIMAL : VRN_CALLBACK_DUAL;
    const int itcnt = VRNgetitcnt(s.env, s.lp);
    ASSERT_FALSE(r.readings.empty());
    int last_it = -1;
    bool feasible_seen = false;
    for (const Reading &g : r.readings) {
      ASSERT_EQ(g.wherefrom, w);
      for (size_t k = 0; k < std::size(kItems); ++k) {
        int item = kItems[k];
        bool answered = item == 3 || item == 4 || item == 7 || item == 20 || item == 17 || item == 19 ||
                        (w == VRN_CALLBACK_PRIMAL ? item == 1 || item == 5 : item == 2 || item == 6);
        EXPECT_EQ(g.status[k], answered ? 0 : 1003) << "item " << item;
      }
      EXPECT_GE(g.iterations, last_it);
      EXPECT_LE(g.iterations, itcnt);
      EXPECT_EQ(g.iterations64, g.iterations);
      last_it = g.iterations;
      EXPECT_TRUE(g.feasible == 0 || g.feasible == 1) << g.feasible;
      EXPECT_TRUE(std::isfinite(g.objective));
      EXPECT_GE(g.pinf, 0.0);
      EXPECT_GE(g.dinf, 0.0);
      EXPECT_EQ(g.user_problem, static_cast<void *>(s.lp));
      EXPECT_EQ(g.endtime, 1e75);
      if (g.feasible == 1) {
        feasible_seen = true;
        // A feasible primal basis has no primal infeasibility, a feasible dual
        // basis no dual infeasibility; the primal objective of a feasible
        // basis lies above the minimum, the dual's below it.
        if (w == VRN_CALLBACK_PRIMAL) {
          EXPECT_NEAR(g.pinf, 0.0, 1e-6);
          EXPECT_GE(g.objective, afiro_optimum() - 1e-6 * std::fabs(afiro_optimum()));
        } else {
          EXPECT_NEAR(g.dinf, 0.0, 1e-6);
          EXPECT_LE(g.objective, afiro_optimum() + 1e-6 * std::fabs(afiro_optimum()));
        }
      }
    }
    EXPECT_TRUE(feasible_seen);
    EXPECT_EQ(s.err.text, "");
  }
}

// Presolve's callback answers its counts; the item of the primal is not its own.
TEST(CallbackRecord, PresolveAnswersItsCounts) {
  struct Counts {
    std::vector<int> rows, cols, status_primal_item;
    static int cb(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
      auto *c = static_cast<Counts *>(handle);
      if (wherefrom != VRN_CALLBACK_PRESOLVE) return 0;
      int rows = -1, cols = -1, subst = -1, coefs = -1;
      long long subst64 = -1, coefs64 = -1;
      EXPECT_EQ(VRNgetcallbackinfo(env, cbdata, wherefrom, 13, &rows), 0);
      EXPECT_EQ(VRNgetcallbackinfo(env, cbdata, wherefrom, 14, &cols), 0);
      EXPECT_EQ(VRNgetcallbackinfo(env, cbdata, wherefrom, 15, &subst), 0);
      EXPECT_EQ(VRNgetcallbackinfo(env, cbdata, wherefrom, 16, &coefs), 0);
      EXPECT_EQ(VRNgetcallbackinfo(env, cbdata, wherefrom, 25, &subst64), 0);
      EXPECT_EQ(VRNgetcallbackinfo(env, cbdata, wherefrom, 26, &coefs64), 0);
      EXPECT_EQ(subst64, subst);
      EXPECT_EQ(coefs64, coefs);
      EXPECT_GE(subst, 0);
      EXPECT_GE(coefs, 0);
      int iv = 0;
      c->status_primal_item.push_back(VRNgetcallbackinfo(env, cbdata, wherefrom, 7, &iv));
      c->rows.push_back(rows);
      c->cols.push_back(cols);
      return 0;
    }
  };
  Session s("afiro");
  Counts c;
  ASSERT_EQ(VRNsetlpcallbackfunc(s.env, &Counts::cb, &c), 0);
  ASSERT_EQ(VRNlpopt(s.env, s.lp), 0);
  expect_run_intact(s, 0);
  ASSERT_FALSE(c.rows.empty());
  for (size_t k = 0; k < c.rows.size(); ++k) {
    EXPECT_GE(c.rows[k], k ? c.rows[k - 1] : 0);
    EXPECT_GE(c.cols[k], k ? c.cols[k - 1] : 0);
    EXPECT_LE(c.rows[k], 27);
    EXPECT_LE(c.cols[k], 32);
    EXPECT_EQ(c.status_primal_item[k], 1003);
  }
  EXPECT_GT(c.rows.back() + c.cols.back(), 0) << "presolve reduces afiro";
}

// Whatever else is handed over as callback data is checked before it is read:
// the problem pointer, a null pointer and a record of another kind give 1006
// for the items that need the optimizer's record, and nothing is read from them.
TEST(CallbackRecord, OtherCallbackDataIsRefused) {
  Session s("afiro");
  long long junk[8] = {LLONG_MAX, -1, 12345, 0, 0, 0, 0, 0};
  struct Case {
    const char *name;
    void *cbdata;
  };
  const Case cases[] = {{"the problem", s.lp}, {"null", nullptr}, {"foreign words", junk}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int w : {VRN_CALLBACK_PRIMAL, VRN_CALLBACK_DUAL, VRN_CALLBACK_PRIMAL_CROSSOVER, VRN_CALLBACK_PRESOLVE})
      for (int item : {1, 2, 3, 4, 6, 7, 8, 13, 17, 20}) {
        double out[2] = {0, 0};
        int st = VRNgetcallbackinfo(s.env, c.cbdata, w, item, out);
        EXPECT_TRUE(st == 1006 || st == 1003) << w << "/" << item << ": " << st;
      }
  }
  EXPECT_EQ(s.err.text, "") << "VRNgetcallbackinfo prints nothing";
}

}  // namespace
