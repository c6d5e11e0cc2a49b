// Bounded waits for the tests that start threads: a scenario that hangs ends the
// test process with a message instead of stalling the run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <thread>

namespace vtest {

// Runs f on a helper thread; ends the process when it does not finish within
// the given number of seconds.
inline void RunBounded(int seconds, const std::function<void()> &f) {
  // The scenario runs outside any once-control (a packaged task would run it
  // inside one, where blocking waits confuse the thread checker).
  std::promise<void> done;
  auto fut = done.get_future();
  std::thread t([&] {
    f();
    done.set_value();
  });
  if (fut.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "scenario did not finish within %d s\n", seconds);
    std::fflush(stderr);
    std::_Exit(3);
  }
  t.join();
}

// Spins until pred holds; fails the test (and returns false) after 30 s.
inline bool SpinUntil(const std::function<bool()> &pred) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) {
      ADD_FAILURE() << "condition not reached";
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

// Processor time the calling thread has used so far, in seconds.
inline double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Generous bound on the processor time a thread may use while it waits 200 ms
// for a holder: a blocked waiter uses microseconds, a spinning or yielding one
// nearly all of the time it is scheduled.
constexpr double kBlockedWaitCpuSeconds = 0.04;

}  // namespace vtest
