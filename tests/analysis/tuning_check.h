// Shared by the tuning tool's test programs: the tuning's lines with the
// seconds each run printed blanked (they do not repeat), and the check that
// the progress lines never go down.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tuning_test {

// The lines with the seconds of every "Time = ... sec." replaced by "#".
inline std::string blank_seconds(std::string t) {
  for (size_t p = t.find("Time = "); p != std::string::npos; p = t.find("Time = ", p + 1)) {
    const size_t q = t.find(" sec.", p);
    if (q != std::string::npos) t.replace(p + 7, q - p - 7, "#");
  }
  return t;
}

// Every "Tuning progress: %d%%" line at least the one before it.
inline void expect_progress_never_decreases(const std::string &lines) {
  int last = -1;
  for (size_t p = lines.find("\nTuning progress: "); p != std::string::npos;
       p = lines.find("\nTuning progress: ", p + 1)) {
    const int v = std::atoi(lines.c_str() + p + 18);
    EXPECT_GE(v, last) << lines;
    last = v;
  }
}

}  // namespace tuning_test
