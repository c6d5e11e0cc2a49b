// One MIP solve of a MIPLIB 3 model as the repeatability tests of parallel
// runs compare them: the known optimum checked (expect_known_optimum), then
// status, nodes, ticks, objective, incumbent and the results-channel log with
// the clock's figures removed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mip_check.h"
#include "test_support.h"
#include "text_pattern.h"
#include "virnolib.h"

namespace miptest {

struct RunOutcome {
  int status = 0;
  long long nodes = 0;
  double ticks = 0;
  double objective = 0;
  std::vector<double> x;
  std::string log;
};

// Ends the test program with an error when its scope is not left within
// `seconds`: a parallel search that hangs fails its test instead of holding it.
class HangGuard {
 public:
  HangGuard(int seconds, std::string what)
      : watch_([this, seconds, what] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!ended_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
            std::fprintf(stderr, "%s did not end within %d seconds\n", what.c_str(), seconds);
            std::fflush(stderr);
            std::_Exit(3);
          }
        }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    watch_.join();
  }
  HangGuard(const HangGuard &) = delete;
  HangGuard &operator=(const HangGuard &) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread watch_;
};

// The log without the figures that depend on the clock (and the padding
// before them).
inline std::string without_seconds(const std::string &text) {
  static const vtest::TextPattern seconds(R"( *[0-9]+\.[0-9]+ *(sec\.|seconds|s\b)|\([0-9.]+ ticks\)|[0-9.]+ ticks)");
  return seconds.replace(text, "#");
}

// The run of solve (which optimizes m) with m's results channel captured:
// status, nodes, ticks, objective, incumbent and the log without seconds.
inline RunOutcome capture_run(MiplibModel &m, const std::function<void()> &solve) {
  RunOutcome r;
  vtest::TextCapture out;
  VRNCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
  VRNgetchannels(m.env, &results, &warning, &error, &log);
  VRNaddfuncdest(m.env, results, &out, &vtest::TextCapture::put);
  solve();
  r.status = VRNgetstat(m.env, m.lp);
  r.nodes = VRNgetnodecnt(m.env, m.lp);
  VRNgetdettime(m.env, &r.ticks);
  VRNgetobjval(m.env, m.lp, &r.objective);
  r.x = incumbent_x(m.env, m.lp);
  VRNdelfuncdest(m.env, results, &out, &vtest::TextCapture::put);
  r.log = without_seconds(out.text);
  return r;
}

// The solve of `name` with the settings applied before the read and the
// changes of `after_read` (when given) made to the model as read; a solve that
// does not end within 900 s ends the test program.
inline RunOutcome solve_and_capture(const std::string &name, const std::function<void(VRNENVptr)> &settings,
                                    const std::function<void(VRNENVptr, VRNLPptr)> &after_read = {}) {
  const HangGuard guard(900, "the solve of " + name);
  MiplibModel m(name, settings);
  if (after_read && m.read == 0) after_read(m.env, m.lp);
  return capture_run(m, [&] { expect_known_optimum(m, name); });
}

// Two runs that must be the same: status, nodes, ticks, objective, incumbent
// and log.
inline void expect_same_run(const RunOutcome &next, const RunOutcome &first) {
  EXPECT_EQ(next.status, first.status);
  EXPECT_EQ(next.nodes, first.nodes);
  EXPECT_EQ(next.ticks, first.ticks);
  EXPECT_EQ(next.objective, first.objective);
  EXPECT_EQ(next.x, first.x);
  EXPECT_EQ(next.log, first.log);
}

}  // namespace miptest
