// The progress and result lines of the heuristics on the results channel, read
// as a user's message destination receives them: "Heuristic still looking."
// of the root heuristic driver and of integer diving and the feasibility
// pump's progress line, each at most once per 10000 ticks, and the "LS: "
// lines of the threaded local-search optimizer, which repeat (the seconds
// left out) together with its incumbents at 1, 2 and 4 deterministic threads.
//
// Root heuristics on these models finish in far fewer than 10000 ticks; the
// runs below make every termination poll charge extra work to the solve's
// counter (a user terminate function), so that the heuristics run long in
// ticks while the test stays fast.  Every line is stamped with the
// environment's deterministic ticks when the destination receives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "mip_check.h"
#include "mip/heur/common.h"
#include "mip/heur/local_search.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }

// The results channel's texts, each with the environment's ticks on arrival.
struct StampedLines {
  VRNENVptr env = nullptr;
  VRNCHANNELptr channel = nullptr;
  std::vector<std::pair<std::string, double>> lines;
  explicit StampedLines(VRNENVptr e) : env(e) {
    EXPECT_EQ(VRNgetchannels(env, &channel, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(VRNaddfuncdest(env, channel, this, &StampedLines::put), 0);
  }
  ~StampedLines() { VRNdelfuncdest(env, channel, this, &StampedLines::put); }
  StampedLines(const StampedLines &) = delete;
  StampedLines &operator=(const StampedLines &) = delete;
  static void put(void *h, const char *text) {
    auto *s = static_cast<StampedLines *>(h);
    double ticks = 0;
    VRNgetdettime(s->env, &ticks);
    s->lines.emplace_back(text, ticks);
  }
  // The texts that begin with prefix, with their stamps.
  std::vector<std::pair<std::string, double>> starting(const std::string &prefix) const {
    std::vector<std::pair<std::string, double>> v;
    for (const auto &l : lines)
      if (l.first.rfind(prefix, 0) == 0) v.push_back(l);
    return v;
  }
};

// Every termination poll of the solve charges this many ticks to its counter.
double ticks_per_poll = 100;
int charge_poll(vrnenv *env, void *) {
  clk_charge(env_counter(reinterpret_cast<Environment *>(env)), clk_units_from_ticks(ticks_per_poll));
  return 0;
}

struct ChargedRun : miptest::MiplibModel {
  ChargedRun(const std::string &name, int display, const std::function<void(VRNENVptr)> &more)
      : miptest::MiplibModel(name, [&](VRNENVptr e) {
          VRNsetintparam(e, VRN_PARAM_THREADS, 1);
          VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, display);
          VRNsetlongparam(e, VRN_PARAM_NODELIM, 1);
          more(e);
        }) {
    env_set_terminate_func(E(env), &charge_poll, nullptr);
  }
};

double run_ticks(VRNENVptr env) {
  double t = 0;
  EXPECT_EQ(VRNgetdettime(env, &t), 0);
  return t;
}

// --- "Heuristic still looking." -------------------------------------------------------

struct StillCase {
  const char *model;
  int only;        // 18: integer diving alone at the root; 0: the driver's own list without integer diving
  double charge;   // ticks per termination poll
};

class HeurStillLooking : public ::testing::TestWithParam<StillCase> {};

TEST_P(HeurStillLooking, AtMostOncePerTenThousandTicksAndOnlyWithTheDisplayOn) {
  const StillCase c = GetParam();
  for (int display : {2, 0}) {
    SCOPED_TRACE(display);
    ticks_per_poll = c.charge;
    ChargedRun m(c.model, display, [&](VRNENVptr e) {
      if (c.only == 0) VRNsetintparam(e, 2118, -1);
    });
    ASSERT_EQ(m.read, 0);
    if (c.only) heur_set_test_filter(c.only);
    StampedLines out(m.env);
    const int st = VRNmipopt(m.env, m.lp);
    heur_set_test_filter(0);
    ticks_per_poll = 100;
    ASSERT_EQ(st, 0);
    const double total = run_ticks(m.env);
    const auto still = out.starting("Heuristic");
    if (display == 0) {
      EXPECT_TRUE(still.empty());
      continue;
    }
    ASSERT_FALSE(still.empty()) << "no line in " << total << " ticks";
    for (const auto &l : still) EXPECT_EQ(l.first, "Heuristic still looking.\n");
    for (size_t k = 1; k < still.size(); ++k)
      EXPECT_GE(still[k].second - still[k - 1].second, 10000 - 1e-6) << "line " << k;
    // Each line closes 10000 ticks of its own stopwatch: the first one comes
    // 10000 ticks after the solve began at the earliest.
    EXPECT_GE(still[0].second, 10000 - 1e-6);
    EXPECT_LE(static_cast<double>(still.size()), std::floor(total / 10000));
  }
}

INSTANTIATE_TEST_SUITE_P(Miplib, HeurStillLooking,
                         // The driver checks between its method heuristics: 30 or 40 ticks
                         // a poll puts fewer than 10000 ticks between some checks and more
                         // between others (fixnet6's root heuristics, with the sub-MIP
                         // schedule after them, leave no stretch of 10000 at 30).  Integer
                         // diving checks before its LP solves.
                         ::testing::Values(StillCase{"fixnet6", 0, 40}, StillCase{"gesa2_o", 0, 30},
                                           StillCase{"p0033", 18, 10001}, StillCase{"stein27", 18, 10001},
                                           StillCase{"bell5", 18, 10001}),
                         [](const ::testing::TestParamInfo<StillCase> &i) {
                           return std::string(i.param.model) + (i.param.only ? "_dive" : "_driver");
                         });

// --- the feasibility pump's progress line -----------------------------------------------

TEST(HeurPumpLine, ExactFormatEveryTenThousandTicksOfThePump) {
  int printed = 0;
  for (const char *name : {"misc03", "bell5", "gesa2_o"}) {
    for (int display : {1, 0}) {
      SCOPED_TRACE(std::string(name) + " display " + std::to_string(display));
      ChargedRun m(name, display, [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_FPHEUR, 1); });
      ASSERT_EQ(m.read, 0);
      heur_set_test_filter(10);
      StampedLines out(m.env);
      const int st = VRNmipopt(m.env, m.lp);
      heur_set_test_filter(0);
      ASSERT_EQ(st, 0);
      const auto lines = out.starting("Feasibility pump");
      if (display == 0) {
        EXPECT_TRUE(lines.empty());
        continue;
      }
      // The pump's stopwatch started at (stamp - printed ticks); lines of one
      // pump run share that start.
      double last_start = -1, last_ticks = 0;
      for (const auto &[line, stamp] : lines) {
        double secs = 0, ticks = 0, infeas = 0;
        int phase = 0, iter = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "Feasibility pump: elapsed %lf sec., %lf ticks, phase %d, iter %d, best infeas %lf",
                              &secs, &ticks, &phase, &iter, &infeas),
                  5)
            << line;
        char again[256];
        std::snprintf(again, sizeof again,
                      "Feasibility pump: elapsed %.2f sec., %.2f ticks, phase %d, iter %d, best infeas %.2f\n", secs,
                      ticks, phase, iter, infeas);
        EXPECT_EQ(line, again);
        EXPECT_TRUE(phase == 1 || phase == 2) << line;
        EXPECT_GE(iter, 0);
        EXPECT_GE(infeas, 0);
        EXPECT_GE(ticks, 10000 - 0.01) << line;
        EXPECT_LE(ticks, stamp + 0.01) << line;
        const double start = stamp - ticks;
        if (last_start >= 0 && std::fabs(start - last_start) < 0.02) {
          EXPECT_GE(ticks - last_ticks, 10000 - 0.02) << line;
        }
        last_start = start;
        last_ticks = ticks;
        ++printed;
      }
    }
  }
  EXPECT_GT(printed, 0);
}

// A run without the pump prints no pump line.
TEST(HeurPumpLine, NoLineWithThePumpOff) {
  ChargedRun m("gesa2_o", 2, [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_FPHEUR, -1); });
  ASSERT_EQ(m.read, 0);
  StampedLines out(m.env);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_TRUE(out.starting("Feasibility pump").empty());
}

// --- the "LS: " lines of the local-search optimizer -----------------------------------------

struct LsOffer {
  int source;
  double objective;
  double ticks;
  bool operator==(const LsOffer &o) const {
    return source == o.source && objective == o.objective && ticks == o.ticks;
  }
};

struct LsOutcome {
  int status = -1;
  std::vector<std::string> lines;   // the "LS: " texts, seconds left out
  std::vector<LsOffer> offers;      // accepted points of the problem, in order
  std::vector<std::vector<double>> points;
};

// The accepted points of one problem, with source and ticks.
struct LsRecorder {
  const vrnlp *problem;
  std::mutex lock;
  LsOutcome *out;
  static void record(void *data, const vrnlp *user, int source, const double *x, int n, double objective,
                     double ticks) {
    auto *r = static_cast<LsRecorder *>(data);
    if (user != r->problem) return;
    std::lock_guard<std::mutex> g(r->lock);
    r->out->offers.push_back({source, objective, ticks});
    r->out->points.emplace_back(x, x + n);
  }
};

// Checks one "LS: " text against the optimizer's formats and gives it back
// without its wall-clock figures.
std::string without_seconds(const std::string &line, int threads) {
  auto render = [](const char *fmt, auto... v) {
    char b[256];
    std::snprintf(b, sizeof b, fmt, v...);
    return std::string(b);
  };
  int n = 0, index = 0;
  long long moves = 0;
  double secs = 0, ticks = 0, a = 0, b = 0, wait = 0;
  char label[3] = {0, 0, 0};
  char tail[64] = {0};
  if (line == render("LS: Thread stats  %15s  %10s  %10s\n", "moves", "total time", "wait time"))
    return line;
  if (std::sscanf(line.c_str(), "LS: Starting local search on %d threads", &n) == 1) {
    EXPECT_EQ(line, render("LS: Starting local search on %d threads\n", n));
    EXPECT_EQ(n, threads);
    return line;
  }
  if (std::sscanf(line.c_str(), "LS: Elapsed time = %lf sec. (%lf ticks) %63s", &secs, &ticks, tail) == 3) {
    if (std::string(tail) == "infeasible") {
      EXPECT_EQ(line, render("LS: Elapsed time = %.2f sec. (%.2f ticks) infeasible\n", secs, ticks));
    } else {
      EXPECT_EQ(line, render("LS: Elapsed time = %.2f sec. (%.2f ticks) %f\n", secs, ticks, std::atof(tail)));
    }
    return render("LS: Elapsed time = (%.2f ticks) ", ticks) + tail;
  }
  if (std::sscanf(line.c_str(), "LS: Thread %d:  %lld  %lf  %lf", &index, &moves, &secs, &wait) == 4) {
    EXPECT_EQ(line, render("LS: Thread %4d:  %15lld  %10.3f  %10.3f\n", index, moves, secs, wait));
    return render("LS: Thread %4d:  %15lld", index, moves);
  }
  // Thread lines: the label is two characters ("0 ", "1 ", "0R", "1R", "IR").
  if (line.size() > 18 && line.rfind("LS: Thread ", 0) == 0 && std::sscanf(line.c_str(), "LS: Thread %d", &index) == 1) {
    EXPECT_EQ(line.substr(0, 16), render("LS: Thread %4d ", index)) << line;
    label[0] = line[16];
    label[1] = line[17];
    const std::string l(label);
    EXPECT_TRUE(l == "0 " || l == "1 " || l == "0R" || l == "1R" || l == "IR") << line;
    const std::string rest = line.substr(18);
    if (std::sscanf(rest.c_str(), ": solution with objective %lf (previous %lf)", &a, &b) == 2) {
      EXPECT_EQ(line, render("LS: Thread %4d %s: solution with objective %f (previous %f)\n", index, label, a, b));
    } else if (std::sscanf(rest.c_str(), ": solution with objective %lf (best %lf)", &a, &b) == 2) {
      EXPECT_EQ(line, render("LS: Thread %4d %s: solution with objective %f (best %f)\n", index, label, a, b));
    } else if (std::sscanf(rest.c_str(), ": solution with objective %lf (first)", &a) == 1) {
      EXPECT_EQ(line, render("LS: Thread %4d %s: solution with objective %f (first)\n", index, label, a));
    } else if (std::sscanf(rest.c_str(), ": fail (best %lf)", &a) == 1) {
      EXPECT_EQ(line, render("LS: Thread %4d %s: fail (best %f)\n", index, label, a));
    } else {
      EXPECT_EQ(line, render("LS: Thread %4d %s: fail (no solution)\n", index, label));
    }
    EXPECT_LT(index, threads) << line;
    return line;
  }
  ADD_FAILURE() << "unknown line: " << line;
  return line;
}

LsOutcome run_local_search(const std::string &name, int threads, int display) {
  miptest::MiplibModel m(name, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, display);
  });
  LsOutcome r;
  EXPECT_EQ(m.read, 0);
  LsRecorder rec{reinterpret_cast<vrnlp *>(m.lp), {}, &r};
  heur_set_offer_hook(&LsRecorder::record, &rec);
  StampedLines out(m.env);
  r.status = opt_localsearch_internal(E(m.env), m.lp, nullptr);
  heur_set_offer_hook(nullptr, nullptr);
  for (const auto &l : out.lines)
    if (l.first.rfind("LS: ", 0) == 0) r.lines.push_back(without_seconds(l.first, threads));
  // Every accepted point holds on the model and is no better than its optimum.
  double optimum = 0;
  EXPECT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
  const double sense = VRNgetobjsen(m.env, m.lp);
  for (size_t k = 0; k < r.points.size(); ++k) {
    const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, r.points[k], 1e-5, 1e-6);
    EXPECT_TRUE(c.feasible) << name << " point " << k << ": " << c.why;
    EXPECT_NEAR(c.objective, r.offers[k].objective, 1e-6 * std::max(1.0, std::fabs(c.objective)));
    EXPECT_GE(sense * c.objective, sense * optimum - 1e-6 * std::max(1.0, std::fabs(optimum)));
  }
  return r;
}

// The solution lines name the accepted points in order: the first says
// "first", each later one the objective of the one before.
void expect_lines_follow_offers(const LsOutcome &r) {
  std::vector<std::pair<double, double>> told;   // (objective, previous or NaN for first)
  for (const std::string &l : r.lines) {
    const size_t at = l.find(": solution with objective ");
    if (at == std::string::npos) continue;
    double v = 0, p = 0;
    const char *rest = l.c_str() + at;
    if (l.find("(previous ") != std::string::npos &&
        std::sscanf(rest, ": solution with objective %lf (previous %lf)", &v, &p) == 2)
      told.emplace_back(v, p);
    else if (l.find("(first)") != std::string::npos &&
             std::sscanf(rest, ": solution with objective %lf (first)", &v) == 1)
      told.emplace_back(v, NAN);
  }
  ASSERT_EQ(told.size(), r.offers.size());
  for (size_t k = 0; k < told.size(); ++k) {
    EXPECT_NEAR(told[k].first, r.offers[k].objective, 1e-6 * std::max(1.0, std::fabs(r.offers[k].objective))) << k;
    if (k == 0) EXPECT_TRUE(std::isnan(told[k].second));
    else EXPECT_NEAR(told[k].second, r.offers[k - 1].objective, 1e-6 * std::max(1.0, std::fabs(told[k].second))) << k;
  }
}

class HeurLocalSearchRepeat : public ::testing::TestWithParam<std::string> {};

TEST_P(HeurLocalSearchRepeat, RepeatWithTheirIncumbentsAtOneTwoAndFourDeterministicThreads) {
  const std::string &name = GetParam();
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(name + " threads " + std::to_string(threads));
    const LsOutcome a = run_local_search(name, threads, 4);
    const LsOutcome b = run_local_search(name, threads, 4);
    EXPECT_EQ(a.status, 0);
    ASSERT_FALSE(a.offers.empty());
    EXPECT_EQ(a.lines, b.lines);
    EXPECT_EQ(a.offers, b.offers);
    expect_lines_follow_offers(a);
    // The statistics table: a heading and one row per thread in index order.
    size_t head = 0;
    while (head < a.lines.size() && a.lines[head].rfind("LS: Thread stats", 0) != 0) ++head;
    ASSERT_LT(head, a.lines.size());
    ASSERT_EQ(a.lines.size(), head + 1 + static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) {
      int index = -1;
      EXPECT_EQ(std::sscanf(a.lines[head + 1 + i].c_str(), "LS: Thread %d:", &index), 1);
      EXPECT_EQ(index, i);
    }
    EXPECT_EQ(a.lines.front(), "LS: Starting local search on " + std::to_string(threads) + " threads\n");
  }
}

std::string model_name(const ::testing::TestParamInfo<std::string> &i) { return i.param; }

// stein27 takes about seven seconds: its row runs by hand.
INSTANTIATE_TEST_SUITE_P(Miplib, HeurLocalSearchRepeat, ::testing::Values("p0033"), model_name);
INSTANTIATE_TEST_SUITE_P(Long, HeurLocalSearchRepeat, ::testing::Values("stein27"), model_name);

// What each display level prints: nothing at 0; the start and the table from
// 1; accepted solutions and progress from 2; solutions that were not better
// from 3; failed rounds from 4.
TEST(HeurLocalSearchLines, DisplayLevelsChooseTheLines) {
  struct Kind {
    const char *text;
    int from;
  };
  const Kind kinds[] = {{"LS: Starting local search", 1}, {"LS: Thread stats", 1}, {"(first)", 2},
                        {": fail (", 4}};
  for (int display = 0; display <= 4; ++display) {
    SCOPED_TRACE(display);
    const LsOutcome r = run_local_search("stein27", 2, display);
    EXPECT_EQ(r.status, 0);
    for (const Kind &k : kinds) {
      bool seen = false;
      for (const std::string &l : r.lines) seen = seen || l.find(k.text) != std::string::npos;
      EXPECT_EQ(seen, display >= k.from) << k.text;
    }
    for (const std::string &l : r.lines) {
      if (l.find("(previous ") != std::string::npos || l.find("LS: Elapsed") == 0) {
        EXPECT_GE(display, 2) << l;
      }
      if (l.find("(best ") != std::string::npos && l.find(": solution") != std::string::npos) {
        EXPECT_GE(display, 3) << l;
      }
    }
    if (display >= 2) expect_lines_follow_offers(r);
  }
}

}  // namespace

namespace {

// --- repeated deterministic solves ----------------------------------------------------

struct SolveTrace {
  std::vector<std::tuple<double, int, double>> offers;   // (ticks, source, objective), in tick order
  long long nodes = 0;
  double ticks = 0;
  double objective = 0;
};

struct TraceRecorder {
  const vrnlp *problem;
  std::mutex lock;
  SolveTrace *out;
  static void record(void *data, const vrnlp *user, int source, const double *, int, double objective,
                     double ticks) {
    auto *r = static_cast<TraceRecorder *>(data);
    if (user != r->problem) return;
    std::lock_guard<std::mutex> g(r->lock);
    r->out->offers.emplace_back(ticks, source, objective);
  }
};

SolveTrace deterministic_solve(const std::string &name, int threads) {
  miptest::MiplibModel m(name, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetintparam(e, VRN_PARAM_AUXROOTTHREADS, 2);
  });
  SolveTrace t;
  EXPECT_EQ(m.read, 0);
  TraceRecorder rec{reinterpret_cast<vrnlp *>(m.lp), {}, &t};
  heur_set_offer_hook(&TraceRecorder::record, &rec);
  EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
  heur_set_offer_hook(nullptr, nullptr);
  // The hook runs on the threads that found the points: their order of
  // arrival is the threads', the points and their ticks are the run's.
  std::sort(t.offers.begin(), t.offers.end());
  t.nodes = VRNgetnodecnt(m.env, m.lp);
  t.ticks = run_ticks(m.env);
  EXPECT_EQ(VRNgetobjval(m.env, m.lp, &t.objective), 0);
  return t;
}

// Two deterministic solves at the same thread count, with the auxiliary root
// threads forced, repeat their incumbents (ticks, source and value), nodes
// and ticks.
class HeurDeterministicSolves : public ::testing::TestWithParam<std::string> {};

TEST_P(HeurDeterministicSolves, RepeatTheirIncumbentsAtOneTwoAndFourThreads) {
  const std::string &name = GetParam();
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(name + " threads " + std::to_string(threads));
    const SolveTrace a = deterministic_solve(name, threads);
    const SolveTrace b = deterministic_solve(name, threads);
    EXPECT_FALSE(a.offers.empty());
    EXPECT_EQ(a.offers, b.offers);
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_EQ(a.objective, b.objective);
  }
}

// misc03 takes about six seconds: its row runs by hand.
INSTANTIATE_TEST_SUITE_P(Miplib, HeurDeterministicSolves, ::testing::Values("gt2", "stein27"), model_name);
INSTANTIATE_TEST_SUITE_P(Long, HeurDeterministicSolves, ::testing::Values("misc03"), model_name);

}  // namespace
