// The dive control's choice after a branching: the two slot groups, the
// estimate margin, forced backtracks and the limits on diving, on inputs the
// cases set up by hand.
#include <gtest/gtest.h>

#include <cstdint>

#include "mip/search/dive_choice.h"

namespace {

DiveCandidateView node(double bound, double parent_objective, double estimate, int fractional) {
  DiveCandidateView v;
  v.present = true;
  v.bound = bound;
  v.parent_objective = parent_objective;
  v.estimate = estimate;
  v.fractional = fractional;
  return v;
}

// An incumbent at 110 over a best bound of 100 (g = h = 10), the tenth dive
// (estimates compared with factor 1), backtracking tolerance 0.5 (T = 105),
// no forced backtrack; pseudocost estimates E = v + e + 0.0001 f.
DiveChoiceInput base() {
  DiveChoiceInput in;
  in.best_bound = 100;
  in.pruning_objective = 110;
  in.incumbent_value = 110;
  in.incumbent = true;
  in.backtrack = 0.5;
  in.z = 101;
  in.nodes = 0;
  in.dives = 10;
  in.dives_at_bound_move = 10;
  in.node_select = 1;
  in.variable_select = 2;
  in.root_fractional = 0;
  in.root_objective = 100;
  in.children = 2;
  in.first_child = true;
  in.c1 = node(101, 101, 2, 3);
  in.fractional = 5;
  in.infeasibility = 1;
  in.parent_fractional = 5;
  in.parent_infeasibility = 1;
  in.columns = 50;
  return in;
}

struct Case {
  const char *what;
  void (*setup)(DiveChoiceInput &);
  int kind;
};

const Case kCases[] = {
    {"the node LP below T: the first child", [](DiveChoiceInput &) {}, DIVE_CHOOSE_C1},
    {"a variable branched: the first child",
     [](DiveChoiceInput &in) {
       in.variable_branched = 1;
       in.z = 109;
     },
     DIVE_CHOOSE_C1},
    {"above T, no gain, no slot 3: back to the store", [](DiveChoiceInput &in) { in.z = 106; }, DIVE_CHOOSE_NONE},
    // M = 10 * 10 / 10 - 1e-10; E(c1) = 121.0003, E(c3) = 105.0001.
    {"slot 3 estimated better by the margin: current index 3",
     [](DiveChoiceInput &in) {
       in.c1 = node(101, 101, 20, 3);
       in.c3 = node(100.5, 100, 5, 1);
     },
     DIVE_CHOOSE_C3},
    {"slot 3 better by less than the margin: the first child",
     [](DiveChoiceInput &in) {
       in.c1 = node(101, 101, 12, 3);
       in.c3 = node(100.5, 100, 5, 1);
     },
     DIVE_CHOOSE_C1},
    {"dive type 1 compares no estimates",
     [](DiveChoiceInput &in) {
       in.dive_type = 1;
       in.c1 = node(101, 101, 20, 3);
       in.c3 = node(100.5, 100, 5, 1);
     },
     DIVE_CHOOSE_C1},
    {"a fixed branching direction compares no estimates",
     [](DiveChoiceInput &in) {
       in.branch_direction = 1;
       in.c1 = node(101, 101, 20, 3);
       in.c3 = node(100.5, 100, 5, 1);
     },
     DIVE_CHOOSE_C1},
    {"estimates not favoured",
     [](DiveChoiceInput &in) {
       in.favour_estimates = 0;
       in.c1 = node(101, 101, 20, 3);
       in.c3 = node(100.5, 100, 5, 1);
     },
     DIVE_CHOOSE_C1},
    {"a dive count off the tenth compares no estimates",
     [](DiveChoiceInput &in) {
       in.dives = 11;
       in.dives_at_bound_move = 11;
       in.c1 = node(101, 101, 20, 3);
       in.c3 = node(100.5, 100, 5, 1);
     },
     DIVE_CHOOSE_C1},
    // Dive type 2: factor -1, M = -10 - 1e-10; E(c1) - E(c3) = -5.
    {"dive type 2 turns the margin round",
     [](DiveChoiceInput &in) {
       in.dive_type = 2;
       in.dives = 11;
       in.dives_at_bound_move = 11;
       in.c1 = node(101, 101, 0, 3);
       in.c3 = node(100.5, 100, 6, 1);
     },
     DIVE_CHOOSE_C3},
    // A forced backtrack (t >= 0.99, d a multiple of 5): factor 0.0001.
    {"a forced backtrack shrinks the margin",
     [](DiveChoiceInput &in) {
       in.backtrack = 0.9999;
       in.c1 = node(101, 101, 1, 3);
       in.c3 = node(100.5, 100, 0.5, 1);
     },
     DIVE_CHOOSE_C3},
    {"index 3: slot 1 estimated no worse than slot 4",
     [](DiveChoiceInput &in) {
       in.current = 3;
       in.c1 = node(101, 101, 2, 3);
       in.c4 = node(101, 101, 3, 3);
     },
     DIVE_CHOOSE_C1},
    {"index 3: slot 4 estimated better",
     [](DiveChoiceInput &in) {
       in.current = 3;
       in.c1 = node(101, 101, 4, 3);
       in.c4 = node(101, 101, 3, 3);
     },
     DIVE_CHOOSE_C4},
    {"index 3, no children: slot 1 when slot 4 is empty",
     [](DiveChoiceInput &in) {
       in.current = 3;
       in.children = 0;
       in.first_child = false;
     },
     DIVE_CHOOSE_C1},
    {"index 0, no children: a jump to slot 3 below T",
     [](DiveChoiceInput &in) {
       in.children = 0;
       in.first_child = false;
       in.c1 = DiveCandidateView{};
       in.c3 = node(104, 100, 0, 10);
     },
     DIVE_CHOOSE_C3_JUMP},
    {"index 0, no children: slot 3 above T stays",
     [](DiveChoiceInput &in) {
       in.children = 0;
       in.first_child = false;
       in.c1 = DiveCandidateView{};
       in.c3 = node(106, 100, 0, 10);
     },
     DIVE_CHOOSE_NONE},
    {"depth first: the first child even above T",
     [](DiveChoiceInput &in) {
       in.node_select = 0;
       in.z = 109;
     },
     DIVE_CHOOSE_C1},
    {"a long dive gives everything back",
     [](DiveChoiceInput &in) {
       in.nodes = 200 * 10 + 1;
       in.variable_branched = 1;
     },
     DIVE_CHOOSE_NONE},
    {"a dive longer than ten times the columns is cut off",
     [](DiveChoiceInput &in) {
       in.variable_branched = 1;
       in.dive_length = 10 * 50 + 1;
     },
     DIVE_CHOOSE_NONE},
    {"past the cutoff the dive ends",
     [](DiveChoiceInput &in) {
       in.variable_branched = 1;
       in.past_cutoff = true;
     },
     DIVE_CHOOSE_NONE},
};

TEST(DiveChoice, TableOfCases) {
  for (const Case &c : kCases) {
    DiveChoiceInput in = base();
    c.setup(in);
    EXPECT_EQ(mip_dive_choice(in).kind, c.kind) << c.what;
  }
}

// With a backtracking tolerance of 0 the thread never goes on with a child
// of the node just processed: it only moves between its slot groups or gives
// the nodes back.
TEST(DiveChoice, NoBacktrackingToleranceNeverContinuesWithAChild) {
  for (int cur : {0, 3})
    for (int vb : {0, 1})
      for (int sel : {0, 1, 2})
        for (int c4 : {0, 1})
          for (int64_t d : {0, 1, 2, 7, 10}) {
            DiveChoiceInput in = base();
            in.backtrack = 0;
            in.current = cur;
            in.variable_branched = vb;
            in.node_select = sel;
            in.dives = d;
            in.dives_at_bound_move = d;
            in.c3 = node(100, 100, 0, 1);
            if (c4) in.c4 = node(101, 101, 0, 1);
            const DiveChoice r = mip_dive_choice(in);
            const int child = cur == 0 ? DIVE_CHOOSE_C1 : DIVE_CHOOSE_C4;
            EXPECT_NE(r.kind, child) << cur << vb << sel << c4 << d;
            EXPECT_NE(r.kind, DIVE_CHOOSE_C3_JUMP);
            EXPECT_FALSE(r.forced);
          }
}

// The forced backtracks: the first two dives of a thread, every even dive
// count without an incumbent; none on an odd count with an incumbent below
// the tolerance rules.
TEST(DiveChoice, ForcedBacktracks) {
  for (int64_t d = 0; d < 12; ++d) {
    DiveChoiceInput in = base();
    in.dives = d;
    in.dives_at_bound_move = d;
    EXPECT_EQ(mip_dive_choice(in).forced, d < 2) << d;
    in.incumbent = false;
    in.incumbent_value = in.pruning_objective = 1e75;
    EXPECT_EQ(mip_dive_choice(in).forced, d < 2 || d % 2 == 0) << d;
  }
  // Twenty dives without a move of the best bound under best-bound search.
  DiveChoiceInput in = base();
  in.dives = 31;
  in.dives_at_bound_move = 11;
  EXPECT_TRUE(mip_dive_choice(in).forced);
}

// The estimates: pseudocosts add the increment and 0.0001 per fractional
// column; other rules spread the gap to the root objective over the
// fractional columns.
TEST(DiveChoice, Estimates) {
  DiveChoiceInput in = base();
  EXPECT_DOUBLE_EQ(mip_dive_estimate(in, node(0, 104, 3, 20)), 104 + 3 + 0.002);
  in.variable_select = 1;
  in.root_objective = 100;
  in.root_fractional = 30;
  // s = (104 - 100) / (30 - 20) = 0.4; E = 104 + 20 (0.4 + 101 * 0.0001).
  EXPECT_DOUBLE_EQ(mip_dive_estimate(in, node(0, 104, 3, 20)), 104 + 20 * (0.4 + 101 * 0.0001));
  // f >= K: s = v - R.
  EXPECT_DOUBLE_EQ(mip_dive_estimate(in, node(0, 104, 3, 40)), 104 + 40 * (4 + 101 * 0.0001));
}

}  // namespace
