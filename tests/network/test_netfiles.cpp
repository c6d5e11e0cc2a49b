// Network problem files: the NET text format and the DIMACS format read from
// memory and files (format chosen by the first significant character), their
// failure tables (status, message, and an empty network afterwards), round
// trips through the writers, the LP form a problem-file read gives, and the
// network basis files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/api.h"
#include "network/network.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Net {
  VRNENVptr env = nullptr;
  VRNNETptr net = nullptr;
  vtest::TextCapture results, warnings, errors;
  explicit Net(const char *name = "start") {
    int st = 0;
    env = VRNopenVIRNO(&st);
    EXPECT_EQ(st, 0);
    VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
    VRNCHANNELptr r = nullptr, w = nullptr, e = nullptr, l = nullptr;
    VRNgetchannels(env, &r, &w, &e, &l);
    VRNaddfuncdest(env, r, &results, &vtest::TextCapture::put);
    VRNaddfuncdest(env, w, &warnings, &vtest::TextCapture::put);
    VRNaddfuncdest(env, e, &errors, &vtest::TextCapture::put);
    net = VRNNETcreateprob(env, &st, name);
    EXPECT_EQ(st, 0);
  }
  ~Net() {
    VRNNETfreeprob(env, &net);
    VRNcloseVIRNO(&env);
  }
  Net(const Net &) = delete;
  Net &operator=(const Net &) = delete;
  int read(const std::string &text, const char *name = "mem.net") {
    results.text.clear();
    warnings.text.clear();
    errors.text.clear();
    return VRNENETreadcopyprob(env, net, name, text.data(), static_cast<VRNLONG>(text.size()));
  }
  int nodes() { return VRNNETgetnumnodes(env, net); }
  int arcs() { return VRNNETgetnumarcs(env, net); }
  std::vector<double> get(int (*q)(VRNCENVptr, VRNCNETptr, double *, VRNDIM, VRNDIM), int n) {
    std::vector<double> v(static_cast<size_t>(n > 0 ? n : 1));
    if (n > 0) {
      EXPECT_EQ(q(env, net, v.data(), 0, n - 1), 0);
    }
    v.resize(static_cast<size_t>(n));
    return v;
  }
  std::string arc_name(int k) {
    char *p[1];
    char store[512];
    int surplus = 0;
    if (VRNNETgetarcname(env, net, p, store, sizeof(store), &surplus, k, k)) return "?";
    return p[0];
  }
  std::string node_name(int i) {
    char *p[1];
    char store[512];
    int surplus = 0;
    if (VRNNETgetnodename(env, net, p, store, sizeof(store), &surplus, i, i)) return "?";
    return p[0];
  }
  std::string prob_name() {
    char buf[256];
    int surplus = 0;
    VRNNETgetprobname(env, net, buf, sizeof(buf), &surplus);
    return buf;
  }
  // A small network with names: sense max, supplies, one arc of each bound
  // kind (free, fixed, boxed, nonnegative, negative lower), a self-loop.
  void build_sample() {
    const double supply[] = {5, 0, -2, -3};
    const char *nn[] = {"plant", "hub", "shopA", "shopB"};
    const int tail[] = {0, 1, 1, 0, 2, 3};
    const int head[] = {1, 2, 3, 3, 1, 3};
    const double lo[] = {-1e20, 4, 2, 0, -7.5, 0};
    const double up[] = {1e20, 4, 10, 1e20, 1e20, 1.25};
    const double cost[] = {3, -1.5, 0, 2e-3, 12345.678, -4};
    const char *an[] = {"road", "rail", "ship", "air", "back", "loop"};
    ASSERT_EQ(VRNNETcopynet(env, net, VRN_MAX, 4, supply, nn, 6, tail, head, lo, up, cost, an), 0);
  }
};

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------------------
// NET reading

TEST(NetFormat, SectionsBuildTheNetworkInFileOrder) {
  Net t;
  const std::string text =
      "\n\n\\ a comment line\n"
      "MAXIMIZE NETWORK plan\n"
      "SUPPLY\n plant : 5 \\ five units\n"
      "DEMAND\n depot : 2.5\n"
      "ARCS\n road : plant -> depot\n rail : depot -> far\n"
      "OBJECTIVE\n road : 3\n rail : -2\n"
      "BOUNDS\n road <= 10\n 2 <= rail <= 2D3\n"
      "ENDNETWORK\n this text is not read [ * ^\n";
  ASSERT_EQ(t.read(text), 0) << t.errors.text;
  EXPECT_EQ(t.prob_name(), "plan");
  EXPECT_EQ(VRNNETgetobjsen(t.env, t.net), VRN_MAX);
  ASSERT_EQ(t.nodes(), 3);
  ASSERT_EQ(t.arcs(), 2);
  EXPECT_EQ(t.node_name(0), "plant");
  EXPECT_EQ(t.node_name(1), "depot");
  EXPECT_EQ(t.node_name(2), "far");
  EXPECT_EQ(t.get(VRNNETgetsupply, 3), (std::vector<double>{5, -2.5, 0}));
  EXPECT_EQ(t.get(VRNNETgetobj, 2), (std::vector<double>{3, -2}));
  EXPECT_EQ(t.get(VRNNETgetlb, 2), (std::vector<double>{0, 2}));
  EXPECT_EQ(t.get(VRNNETgetub, 2), (std::vector<double>{10, 2000}));
  int tails[2], heads[2];
  ASSERT_EQ(VRNNETgetarcnodes(t.env, t.net, tails, heads, 0, 1), 0);
  EXPECT_EQ(tails[0], 0);
  EXPECT_EQ(heads[0], 1);
  EXPECT_EQ(tails[1], 1);
  EXPECT_EQ(heads[1], 2);
  EXPECT_EQ(t.warnings.text, "");
}

// Each row: the text after "MINIMIZE NETWORK\n" (ENDNETWORK added), the bounds
// of the arc "road" from plant to depot, and the warning expected.
struct BoundsCase {
  std::string bounds;
  double lo, up;
  std::string warning;
};

TEST(NetFormat, BoundsEntriesOfEveryForm) {
  const std::vector<BoundsCase> cases = {
      {"road <= 10", 0, 10, ""},
      {"2 <= road <= 10", 2, 10, ""},
      {"road >= -inf", -1e20, 1e20, ""},
      {"road free", -1e20, 1e20, ""},
      {"road = 4", 4, 4, ""},
      {"-5 <= road", -5, 1e20, ""},
      {"- 5 <= road\n --6 <= x", -5, 1e20, "Ignoring bounds for unknown arc x near line 5.\n"},
      // The warning comes once the token after the entry is read (line 6).
      {"1 <= road <= 10\n 1 <= road <= 20", 1, 20, "Bounds for arc road overridden near line 6.\n"},
      {"road <= 10\n road <= 10", 0, 10, ""},
      {"road <= 1e-400", 0, 0, ""},
  };
  for (const BoundsCase &c : cases) {
    SCOPED_TRACE(c.bounds);
    Net t;
    const std::string text =
        "MINIMIZE NETWORK\nARCS road : plant -> depot\nBOUNDS\n " + c.bounds + "\nENDNETWORK\n";
    ASSERT_EQ(t.read(text), 0) << t.errors.text;
    ASSERT_EQ(t.arcs(), 1);
    EXPECT_EQ(t.get(VRNNETgetlb, 1)[0], c.lo);
    EXPECT_EQ(t.get(VRNNETgetub, 1)[0], c.up);
    if (c.warning.empty()) {
      EXPECT_EQ(t.warnings.text, "");
    } else {
      EXPECT_NE(t.warnings.text.find(c.warning), std::string::npos) << t.warnings.text;
    }
  }
}

TEST(NetFormat, OverridesWarnAndKeepTheLastValue) {
  Net t;
  const std::string text =
      "MINIMIZE NETWORK\n"
      "SUPPLY plant : 3\n plant : 5\n"
      "ARCS road : plant -> depot\n road : plant -> depot\n"
      "OBJECTIVE road : 1\n road : 2\n ghost : 7\n"
      "DEMAND plant : 5\n"
      "ENDNETWORK";
  ASSERT_EQ(t.read(text), 0) << t.errors.text;
  EXPECT_EQ(t.arcs(), 1);
  EXPECT_EQ(t.get(VRNNETgetsupply, 2)[0], -5);
  EXPECT_EQ(t.get(VRNNETgetobj, 1)[0], 2);
  const std::string &w = t.warnings.text;
  EXPECT_NE(w.find("Supply value for node plant overridden near line 3.\n"), std::string::npos) << w;
  EXPECT_NE(w.find("Supply value for node plant overridden near line 9.\n"), std::string::npos) << w;
  EXPECT_NE(w.find("Nodes for arc road overridden near line 5.\n"), std::string::npos) << w;
  EXPECT_NE(w.find("Objective value for arc road overridden near line 7.\n"), std::string::npos) << w;
  EXPECT_NE(w.find("Ignoring objective for unknown arc ghost near line 8.\n"), std::string::npos) << w;
  // The arc given twice warns once.
  EXPECT_EQ(w.find("Nodes for arc road"), w.rfind("Nodes for arc road"));
}

TEST(NetFormat, KeywordsAreNoNamesAndTheHeaderNameIsOptional) {
  Net t(nullptr);
  ASSERT_EQ(t.read("min network ARCS a : x -> y ENDNETWORK", "dir/model.net"), 0) << t.errors.text;
  EXPECT_EQ(t.prob_name(), "model.net") << "the file name's last part names a network without a name";
  EXPECT_EQ(t.arcs(), 1);
  EXPECT_EQ(t.nodes(), 2);
  // An arc entry cut short by a section keyword keeps both ends on the first node.
  ASSERT_EQ(t.read("MINIMIZE NETWORK ARCS a : ENDNETWORK"), 0) << t.errors.text;
  EXPECT_EQ(t.nodes(), 1);
  EXPECT_EQ(t.node_name(0), "tmp");
  ASSERT_EQ(t.read("MINIMIZE NETWORK ARCS a : x -> y b : z ENDNETWORK"), 0);
  int tails[2], heads[2];
  ASSERT_EQ(VRNNETgetarcnodes(t.env, t.net, tails, heads, 0, 1), 0);
  EXPECT_EQ(tails[1], 0);
  EXPECT_EQ(heads[1], 0);
  EXPECT_EQ(t.nodes(), 3);
}

// Each row: a whole file, the status of the read and a piece of the message
// printed on the error channel.
struct FailCase {
  std::string text;
  int status;
  std::string message;
};

void expect_failures(const std::vector<FailCase> &cases) {
  for (const FailCase &c : cases) {
    SCOPED_TRACE(c.text);
    Net t;
    t.build_sample();
    ASSERT_GT(t.nodes(), 0);
    EXPECT_EQ(t.read(c.text), c.status);
    EXPECT_NE(t.errors.text.find(c.message), std::string::npos) << t.errors.text;
    EXPECT_EQ(t.nodes(), 0) << "a failed read leaves the network empty";
    EXPECT_EQ(t.arcs(), 0);
  }
}

TEST(NetFormat, FailureTable) {
  expect_failures({
      {"", 1538, "Unexpected end of network file"},
      {" \n\t\r\n", 1538, "Unexpected end of network file"},
      {"\xc3\xa9 MINIMIZE NETWORK", 1537, "Illegal character"},
      {"NETWORK MIN ENDNETWORK", 1563, "File 'mem.net' has an incompatible format. Try setting reverse flag"},
      {"MINIMIZE NETWORK 2nd\nENDNETWORK", 1537, "Illegal character"},
      {"MINIMIZE NETWORK\nARCS road : a -> b\n", 1537, "Illegal character"},
      {"MINIMIZE NETWORK\nBOUNDS 5 >= road\nENDNETWORK", 1537, "Illegal character"},
      {"MINIMIZE NETWORK\nSUPPLY a : 1 [ ENDNETWORK", 1537, "Illegal character"},
      {"MINIMIZE NETWORK\nSUPPLY a : + b ENDNETWORK", 1537, "Illegal character"},
      {"MINIMIZE\nSUPPLY a : 1 ENDNETWORK", 1537, "Illegal character"},
      {"MINIMIZE NETWORK\nSUPPLY\n a : 1.5e309\nENDNETWORK", 1435, "Line 3: Exponent '1.5e309' out of range"},
  });
}

// ---------------------------------------------------------------------------
// DIMACS reading

TEST(DimacsFormat, ReadsCountsSuppliesAndArcs) {
  Net t(nullptr);
  ASSERT_EQ(t.read("c a comment\n\np max 3 2\nn 1 4\nn 3 -4\na 1 2 0 -1 5\nc\na 2 3 1 7 -2\nthis is not read\n"),
            0)
      << t.errors.text;
  EXPECT_EQ(t.results.text, "Nodes 3  Arcs 2\n");
  EXPECT_EQ(VRNNETgetobjsen(t.env, t.net), VRN_MAX);
  EXPECT_EQ(t.get(VRNNETgetsupply, 3), (std::vector<double>{4, 0, -4}));
  EXPECT_EQ(t.get(VRNNETgetlb, 2), (std::vector<double>{0, 1}));
  EXPECT_EQ(t.get(VRNNETgetub, 2), (std::vector<double>{1e20, 7}));
  EXPECT_EQ(t.get(VRNNETgetobj, 2), (std::vector<double>{5, -2}));
  EXPECT_EQ(t.prob_name(), "mem.net");
}

TEST(DimacsFormat, SenseLines) {
  struct Case {
    std::string text;
    int sense;
    int warnings;
  };
  const std::vector<Case> cases = {
      // A sense word that ends its line: the line feed ends word and line.
      {"p min 2 1\ns max\nn 1 3\nn 2 -3\na 1 2 0 10 1\n", VRN_MAX, 0},
      {"p min 2 1\ns maximum n 1 3\nn 2 -3\na 1 2 0 10 1\n", VRN_MAX, 0},
      {"p min 3 2\ns max\ns min\ns max\na 1 2 0 1 1\na 2 3 0 1 1\n", VRN_MAX, 2},
      {"p max 2 1\ns min\na 1 2 0 1 1\n", VRN_MIN, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Net t;
    ASSERT_EQ(t.read(c.text), 0) << t.errors.text;
    EXPECT_EQ(VRNNETgetobjsen(t.env, t.net), c.sense);
    size_t n = 0;
    for (size_t p = t.warnings.text.find("Multiple definitions of objective sense\n"); p != std::string::npos;
         p = t.warnings.text.find("Multiple definitions of objective sense\n", p + 1))
      ++n;
    EXPECT_EQ(n, static_cast<size_t>(c.warnings));
  }
}

TEST(DimacsFormat, EdgeCasesThatSucceed) {
  Net t;
  ASSERT_EQ(t.read("p min 0 0\n!!! anything"), 0);
  EXPECT_EQ(t.results.text, "Nodes 0  Arcs 0\n");
  ASSERT_EQ(t.read("p min 3 0\nn 1 5\nn 2 -5\na 1 2 0 1 1\n"), 0);
  EXPECT_EQ(t.nodes(), 3);
  EXPECT_EQ(t.arcs(), 0);
  ASSERT_EQ(t.read("p min 2 1\nc \xc3\xa9t\xc3\xa9\na 1 2 0 1 1\n"), 0) << "a comment after the problem line";
  EXPECT_EQ(t.arcs(), 1);
}

TEST(DimacsFormat, FailureTable) {
  expect_failures({
      {"p min 3 0\nn 1 5\n", 1538, "Unexpected end of network file"},
      {"p min 3 2\na 1 2 0 1 1\n", 1538, "Unexpected end of network file"},
      {"c \xc3\xa9t\xc3\xa9\np min 1 0\n", 1537, "Illegal character"},
      {"p min 3 1\nn 1 5\n\nn 2 -5\na 1 2 0 1 1\n", 1537, "Illegal character"},
      {"p min 3 1\nx 1 5\n", 1537, "Illegal character"},
      {"p mcf 3 1\n", 1531, "Not a min-cost flow problem"},
      {"p min 3 1\ns xx\n", 1531, "Not a min-cost flow problem"},
      {"p min 3\n", 1530, "Inconsistent network file"},
      {"p min -3 1\n", 1530, "Inconsistent network file"},
      {"p min 3 1\nn 4 10\n", 1530, "Inconsistent network file"},
      {"p min 3 1\na 0 1 0 1 1\n", 1530, "Inconsistent network file"},
      {"p min 3 1\na 1 2 0 1\n", 1530, "Inconsistent network file"},
      {"p min 3000000000 1\n", 1810, "32-bit overflow"},
  });
}

// The counts of the problem line bound the node numbers and the arc lines, but
// the reader sizes nothing by them before the file has been read: a file of a
// few lines whose problem line claims hundreds of millions of nodes or arcs
// fails with its own error and asks for no more than its stream buffers take.
TEST(DimacsFormat, HugeCountsOfAShortFileSizeNothing) {
  struct Case {
    const char *text;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"p min 214748364 30\nthis line is malformed\n", 1537, "Illegal character"},
      {"p min 214748364 30\nn 7 5\nn 214748364 -5\nx\n", 1537, "Illegal character"},
      {"p min 2147483647 2147483647\nn 1 1\na 1 2 0 5 1\na 2 3 0 5 1\n", 1538, "Unexpected end of network file"},
      {"p max 5 2147483647\na 1 2 0 1 1\nc\na 2 5 0 1 1\n", 1538, "Unexpected end of network file"},
      {"p min 214748364 30\na 1 2 0 1 1\na 1 214748365 0 1 1\n", 1530, "Inconsistent network file"},
      {"p min 214748364 30\nn 214748365 1\n", 1530, "Inconsistent network file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Net t(nullptr);
    // blocks above 64 MB are refused: a read that sizes itself by the claims
    // fails here instead of taking the machine's memory
    vtest::CountingEnvAllocator counting(api_resolve(t.env), size_t{64} << 20);
    EXPECT_EQ(t.read(c.text), c.status);
    EXPECT_NE(t.errors.text.find(c.message), std::string::npos) << t.errors.text;
    EXPECT_LT(counting.largest, size_t{1} << 20);
    EXPECT_LT(counting.bytes, size_t{1} << 22);
    EXPECT_EQ(t.nodes(), 0);
    EXPECT_EQ(t.arcs(), 0);
  }
  // The same counts, once the file holds what they declare, make the network.
  Net t(nullptr);
  ASSERT_EQ(t.read("p max 40 3\nn 1 2\nn 40 -2\nc\na 1 40 0 -1 3\na 1 2 1 4 -1\na 2 40 0 5 2\n"), 0);
  EXPECT_EQ(t.nodes(), 40);
  EXPECT_EQ(t.arcs(), 3);
  EXPECT_EQ(VRNNETgetobjsen(t.env, t.net), VRN_MAX);
  const std::vector<double> supply = t.get(VRNNETgetsupply, 40);
  EXPECT_EQ(supply[0], 2);
  EXPECT_EQ(supply[39], -2);
  EXPECT_EQ(std::count(supply.begin(), supply.end(), 0.0), 38);
  EXPECT_EQ(t.get(VRNNETgetobj, 3), (std::vector<double>{3, -1, 2}));
  EXPECT_EQ(t.get(VRNNETgetlb, 3), (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(t.get(VRNNETgetub, 3), (std::vector<double>{1e20, 4, 5}));
  std::vector<int> tail(3), head(3);
  ASSERT_EQ(VRNNETgetarcnodes(t.env, t.net, tail.data(), head.data(), 0, 2), 0);
  EXPECT_EQ(tail, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(head, (std::vector<int>{39, 1, 39}));
}

// ---------------------------------------------------------------------------
// Writing and reading back

TEST(NetFiles, NetRoundTripKeepsEverything) {
  vtest::TempDir dir;
  Net t;
  t.build_sample();
  const std::string file = dir.file("sample.net");
  ASSERT_EQ(VRNNETwriteprob(t.env, t.net, file.c_str(), nullptr), 0);
  Net back;
  ASSERT_EQ(VRNNETreadcopyprob(back.env, back.net, file.c_str()), 0) << back.errors.text << slurp(file);
  EXPECT_EQ(back.prob_name(), "start");
  EXPECT_EQ(VRNNETgetobjsen(back.env, back.net), VRN_MAX);
  ASSERT_EQ(back.nodes(), 4);
  ASSERT_EQ(back.arcs(), 6);
  // Nodes come back in the order the file first names them (the supplies
  // first), so they are compared by name; arcs keep their order.
  const std::vector<double> s1 = t.get(VRNNETgetsupply, 4), s2 = back.get(VRNNETgetsupply, 4);
  std::vector<int> where(4, -1);
  for (int i = 0; i < 4; ++i) {
    int j = -1;
    ASSERT_EQ(VRNNETgetnodeindex(back.env, back.net, t.node_name(i).c_str(), &j), 0);
    ASSERT_GE(j, 0) << t.node_name(i);
    where[static_cast<size_t>(i)] = j;
    EXPECT_EQ(s2[static_cast<size_t>(j)], s1[static_cast<size_t>(i)]) << t.node_name(i);
  }
  for (int k = 0; k < 6; ++k) EXPECT_EQ(back.arc_name(k), t.arc_name(k));
  EXPECT_EQ(back.get(VRNNETgetobj, 6), t.get(VRNNETgetobj, 6));
  EXPECT_EQ(back.get(VRNNETgetlb, 6), t.get(VRNNETgetlb, 6));
  EXPECT_EQ(back.get(VRNNETgetub, 6), t.get(VRNNETgetub, 6));
  int t1[6], h1[6], t2[6], h2[6];
  ASSERT_EQ(VRNNETgetarcnodes(t.env, t.net, t1, h1, 0, 5), 0);
  ASSERT_EQ(VRNNETgetarcnodes(back.env, back.net, t2, h2, 0, 5), 0);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(t2[k], where[static_cast<size_t>(t1[k])]);
    EXPECT_EQ(h2[k], where[static_cast<size_t>(h1[k])]);
  }
}

// Names the NET reader cannot give back as themselves (a repeated arc name,
// which would move the first arc's ends, a name beginning with a digit, one
// holding a minus sign, a keyword) are written as generated names, with one
// warning, and a problem name holding a minus sign and a blank as one word; the file then reads back as the network written: the same counts,
// arcs between the same nodes, the same data and optimum.  The readable names
// stay as they are.
// A network file that cannot be read gets one last error line, the one the
// environment keeps for the status, naming the file and what is wrong.
TEST(NetFiles, RefusedFilesSayWhatIsWrong) {
  vtest::TempDir dir;
  Net t;
  t.build_sample();
  const std::string packed = dir.file("s.net.gz");
  ASSERT_EQ(VRNNETwriteprob(t.env, t.net, packed.c_str(), nullptr), 0);
  const std::string bytes = slurp(packed);
  ASSERT_GT(bytes.size(), 20u);
  const std::string cut = dir.file("cut.net.gz"), folder = dir.file("d.net"), missing = dir.file("x.net.gz");
  { std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2); }
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  struct Case {
    std::string path;
    int status;
    std::string line;
  };
  const Case cases[] = {
      {cut, VRNERR_FILE_IO,
       "VIRNO Error  1426: Low-level file I/O error: the gzip data of '" + cut +
           "' is cut short (the file ends at byte " + std::to_string(bytes.size() / 2) + " inside it).\n"},
      {folder, VRNERR_FILE_IO,
       "VIRNO Error  1426: Low-level file I/O error: '" + folder + "' is a directory, not a file.\n"},
      {missing, VRNERR_FAIL_OPEN_READ, "VIRNO Error  1423: Could not open file '" + missing + "' for reading.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    Net n;
    EXPECT_EQ(VRNNETreadcopyprob(n.env, n.net, c.path.c_str()), c.status);
    const std::string &all = n.errors.text;
    ASSERT_GE(all.size(), c.line.size());
    EXPECT_EQ(all.substr(all.size() - c.line.size()), c.line) << all;
    char kept[VRNMESSAGEBUFSIZE] = {0};
    ASSERT_NE(VRNgeterrorstring(n.env, c.status, kept), nullptr);
    EXPECT_EQ(std::string(kept), c.line);
  }
}

TEST(NetFiles, NetWriterReplacesNamesThatDoNotReadBack) {
  vtest::TempDir dir;
  Net t("gfrd-pnc 2");
  const double supply[] = {4, 0, -1, -3, 0};
  const char *nn[] = {"plant", "2nd", "hub", "x-y", "n2"};
  const int tail[] = {0, 0, 1, 2, 2, 0};
  const int head[] = {1, 2, 2, 3, 4, 3};
  const double up[] = {3, 2, 5, 1e20, 1, 1};
  const double cost[] = {1, 4, 1, 2, 0.5, 9};
  const char *an[] = {"road", "road", "free", "rail", "spur", "road"};
  ASSERT_EQ(VRNNETcopynet(t.env, t.net, VRN_MIN, 5, supply, nn, 6, tail, head, nullptr, up, cost, an), 0);
  const std::string file = dir.file("names.net");
  ASSERT_EQ(VRNNETwriteprob(t.env, t.net, file.c_str(), nullptr), 0);
  const std::string text = slurp(file);
  EXPECT_NE(t.warnings.text.find("Output names have been modified to conform to NET format"), std::string::npos)
      << t.warnings.text;
  EXPECT_EQ(t.node_name(1), "2nd") << "the network keeps its own names";
  EXPECT_EQ(t.arc_name(1), "road");
  Net back;
  ASSERT_EQ(VRNNETreadcopyprob(back.env, back.net, file.c_str()), 0) << back.errors.text << text;
  ASSERT_EQ(back.nodes(), 5) << text;
  ASSERT_EQ(back.arcs(), 6) << text;
  EXPECT_EQ(back.prob_name(), "gfrd_pnc_2") << "the problem name as one word";
  // The nodes as written: the readable names kept, the others by letter and
  // position, "n2_1" because a node of the network is named "n2" already; the
  // arcs likewise (the first "road" kept).
  const char *written_nodes[] = {"plant", "n2_1", "hub", "n4", "n2"};
  const char *written_arcs[] = {"road", "a2", "a3", "rail", "spur", "a6"};
  std::vector<int> where(5, -1);
  for (int i = 0; i < 5; ++i) {
    int j = -1;
    EXPECT_EQ(VRNNETgetnodeindex(back.env, back.net, written_nodes[i], &j), 0) << written_nodes[i] << "\n" << text;
    where[static_cast<size_t>(i)] = j;
  }
  for (int k = 0; k < 6; ++k) EXPECT_EQ(back.arc_name(k), written_arcs[k]);
  const std::vector<double> s1 = t.get(VRNNETgetsupply, 5), s2 = back.get(VRNNETgetsupply, 5);
  for (size_t i = 0; i < 5; ++i) {
    ASSERT_GE(where[i], 0) << written_nodes[i];
    EXPECT_EQ(s2[static_cast<size_t>(where[i])], s1[i]) << written_nodes[i];
  }
  int t1[6], h1[6], t2[6], h2[6];
  ASSERT_EQ(VRNNETgetarcnodes(t.env, t.net, t1, h1, 0, 5), 0);
  ASSERT_EQ(VRNNETgetarcnodes(back.env, back.net, t2, h2, 0, 5), 0);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(t2[k], where[static_cast<size_t>(t1[k])]) << k;
    EXPECT_EQ(h2[k], where[static_cast<size_t>(h1[k])]) << k;
  }
  EXPECT_EQ(back.get(VRNNETgetobj, 6), t.get(VRNNETgetobj, 6));
  EXPECT_EQ(back.get(VRNNETgetub, 6), t.get(VRNNETgetub, 6));
  // Optimum: plant sends 4, hub takes 1 and x-y 3.  Into hub: 3 units over
  // road and free (1 + 1 each, capacity 3) and 1 over the second road (4);
  // on to x-y by rail (2 each), as the direct road costs 9: 6 + 4 + 6 = 16.
  ASSERT_EQ(VRNNETprimopt(t.env, t.net), 0);
  ASSERT_EQ(VRNNETprimopt(back.env, back.net), 0);
  double z1 = 0, z2 = 0;
  ASSERT_EQ(VRNNETgetobjval(t.env, t.net, &z1), 0);
  ASSERT_EQ(VRNNETgetobjval(back.env, back.net, &z2), 0);
  EXPECT_NEAR(z1, 16, 1e-9);
  EXPECT_NEAR(z2, 16, 1e-9);
}

// A negative upper bound cannot stand in a DIMACS file, whose reader takes a
// negative capacity for an infinite one: the writer refuses with 1530 instead
// of writing another network.  The NET file carries it.
TEST(NetFiles, DimacsRefusesANegativeUpperBound) {
  vtest::TempDir dir;
  Net t;
  const double supply[] = {-2, 2};
  const int tail[] = {0}, head[] = {1};
  const double lo[] = {-5}, up[] = {-2}, cost[] = {1};
  ASSERT_EQ(VRNNETcopynet(t.env, t.net, VRN_MIN, 2, supply, nullptr, 1, tail, head, lo, up, cost, nullptr), 0);
  EXPECT_EQ(VRNNETwriteprob(t.env, t.net, dir.file("neg.min").c_str(), nullptr), 1530);
  ASSERT_EQ(VRNNETwriteprob(t.env, t.net, dir.file("neg.net").c_str(), nullptr), 0);
  Net back;
  ASSERT_EQ(VRNNETreadcopyprob(back.env, back.net, dir.file("neg.net").c_str()), 0) << back.errors.text;
  EXPECT_EQ(back.get(VRNNETgetub, 1), t.get(VRNNETgetub, 1));
  EXPECT_EQ(back.get(VRNNETgetlb, 1), t.get(VRNNETgetlb, 1));
}

// The DIMACS reader refuses a byte of 0x80 or more before the problem line,
// comments included: a problem name with such bytes (or a line feed) is
// written into the heading comment with '?' in their place, and the file
// reads back.
TEST(NetFiles, DimacsHeadingCommentOfANameOfAnyBytes) {
  struct Case {
    const char *name, *comment;
  } cases[] = {{"pla\xba", "c network problem pla?\n"}, {"a\nb\xff", "c network problem a?b?\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.comment);
    vtest::TempDir dir;
    Net t;
    int st = 0;
    VRNNETptr n2 = VRNNETcreateprob(t.env, &st, c.name);
    ASSERT_NE(n2, nullptr);
    const double supply[] = {2, -2};
    const int tail[] = {0}, head[] = {1};
    ASSERT_EQ(VRNNETaddnodes(t.env, n2, 2, supply, nullptr), 0);
    ASSERT_EQ(VRNNETaddarcs(t.env, n2, 1, tail, head, nullptr, nullptr, nullptr, nullptr), 0);
    const std::string file = dir.file("named.min");
    ASSERT_EQ(VRNNETwriteprob(t.env, n2, file.c_str(), nullptr), 0);
    EXPECT_NE(slurp(file).find(c.comment), std::string::npos) << slurp(file);
    Net back;
    ASSERT_EQ(VRNNETreadcopyprob(back.env, back.net, file.c_str()), 0) << back.errors.text;
    EXPECT_EQ(VRNNETgetnumarcs(back.env, back.net), 1);
    EXPECT_EQ(back.get(VRNNETgetsupply, 2), std::vector<double>({2, -2}));
    VRNNETfreeprob(t.env, &n2);
  }
}

TEST(NetFiles, NetWriterTextDetails) {
  vtest::TempDir dir;
  Net t;
  const int tail[] = {0}, head[] = {1};
  ASSERT_EQ(VRNNETaddarcs(t.env, t.net, 1, tail, head, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(VRNNETchgname(t.env, t.net, 'x', 0, "ignored"), 0);
  const std::string one = dir.file("one.net");
  ASSERT_EQ(VRNNETwriteprob(t.env, t.net, one.c_str(), "net"), 0);
  const std::string text = slurp(one);
  EXPECT_NE(text.find("\\ENCODING="), std::string::npos);
  EXPECT_NE(text.find("\n 0 <= a1\n"), std::string::npos) << text;
  EXPECT_NE(t.warnings.text.find("Default arc  names a1, a2 ... being created.\n"), std::string::npos);
  int idx = 0;
  EXPECT_EQ(VRNNETgetarcindex(t.env, t.net, "a1", &idx), 1219) << "the default names go again";
  ASSERT_EQ(VRNNETaddarcs(t.env, t.net, 1, tail, head, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(VRNNETwriteprob(t.env, t.net, one.c_str(), "net"), 0);
  EXPECT_EQ(slurp(one).find("<="), std::string::npos) << "two arcs at [0, inf] write no bounds line";
  // A problem name that begins with a digit is guarded.
  int st = 0;
  VRNNETptr n2 = VRNNETcreateprob(t.env, &st, "2nd");
  ASSERT_NE(n2, nullptr);
  ASSERT_EQ(VRNNETwriteprob(t.env, n2, one.c_str(), "net"), 0);
  EXPECT_NE(slurp(one).find("MINIMIZE NETWORK _2nd\n"), std::string::npos);
  VRNNETfreeprob(t.env, &n2);
}

TEST(NetFiles, WriterFileTypes) {
  vtest::TempDir dir;
  Net t;
  t.build_sample();
  EXPECT_EQ(VRNNETwriteprob(t.env, t.net, dir.file("model").c_str(), nullptr), 1424);
  EXPECT_EQ(VRNNETwriteprob(t.env, t.net, dir.file("model.x").c_str(), "nets"), 1424);
  ASSERT_EQ(VRNNETwriteprob(t.env, t.net, dir.file("model.net.gz").c_str(), nullptr), 0);
  const std::string gz = slurp(dir.file("model.net.gz"));
  ASSERT_GE(gz.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
  Net back;
  ASSERT_EQ(VRNNETreadcopyprob(back.env, back.net, dir.file("model.net.gz").c_str()), 0);
  EXPECT_EQ(back.arcs(), 6);
  // Another type goes through the LP form.
  ASSERT_EQ(VRNNETwriteprob(t.env, t.net, dir.file("model.lp").c_str(), nullptr), 0);
  EXPECT_NE(slurp(dir.file("model.lp")).find("Subject To"), std::string::npos);
  EXPECT_EQ(VRNNETwriteprob(t.env, t.net, "/nonexistent-dir/x.net", nullptr), 1422);
}

TEST(NetFiles, DimacsRoundTripKeepsNumbersToSixDigits) {
  vtest::TempDir dir;
  Net t;
  t.build_sample();
  // The free arc's infinite bounds are written as 1e+20 and read back as such.
  const std::string file = dir.file("sample.min");
  ASSERT_EQ(VRNNETwriteprob(t.env, t.net, file.c_str(), nullptr), 0);
  const std::string text = slurp(file);
  EXPECT_EQ(text.rfind("c ENCODING=", 0), 0u) << text;
  EXPECT_NE(text.find("c network problem start\n"), std::string::npos);
  EXPECT_NE(text.find("p max 4 6\n"), std::string::npos);
  Net back;
  ASSERT_EQ(VRNNETreadcopyprob(back.env, back.net, file.c_str()), 0) << back.errors.text;
  EXPECT_EQ(VRNNETgetobjsen(back.env, back.net), VRN_MAX);
  ASSERT_EQ(back.nodes(), 4);
  ASSERT_EQ(back.arcs(), 6);
  const auto near6 = [](const std::vector<double> &a, const std::vector<double> &b) {
    for (size_t k = 0; k < a.size(); ++k)
      if (std::fabs(a[k] - b[k]) > 1e-5 * std::max(1.0, std::fabs(b[k]))) return false;
    return true;
  };
  EXPECT_TRUE(near6(back.get(VRNNETgetsupply, 4), t.get(VRNNETgetsupply, 4)));
  EXPECT_TRUE(near6(back.get(VRNNETgetobj, 6), t.get(VRNNETgetobj, 6)));
  EXPECT_TRUE(near6(back.get(VRNNETgetlb, 6), t.get(VRNNETgetlb, 6)));
  EXPECT_TRUE(near6(back.get(VRNNETgetub, 6), t.get(VRNNETgetub, 6)));
  int idx = 0;
  EXPECT_EQ(VRNNETgetnodeindex(back.env, back.net, "plant", &idx), 1219) << "DIMACS carries no names";
}

// Numbers that six digits cannot hold are written with the digits that give
// them back, while those six digits hold keep their "%16g" text: costs
// 1234567 and 1234569 (six digits would make both 1234570) and a supply of
// 1/3 come back exactly, and the read network keeps its optimum: s sends 3
// to t, 2 units over the cheaper capacity-2 arc and 1 over the other
// (2 * 1234567 + 1234569 = 3703703), and the other pair moves 1/3 at 0.1.
TEST(NetFiles, DimacsKeepsNumbersSixDigitsCannotHold) {
  vtest::TempDir dir;
  Net t;
  const double supply[] = {3, -3, 1.0 / 3, -1.0 / 3};
  ASSERT_EQ(VRNNETaddnodes(t.env, t.net, 4, supply, nullptr), 0);
  const int from[] = {0, 0, 2}, to[] = {1, 1, 3};
  const double lo[] = {0, 0, 0}, up[] = {2, VRN_INFBOUND, 1}, cost[] = {1234567, 1234569, 0.1};
  ASSERT_EQ(VRNNETaddarcs(t.env, t.net, 3, from, to, lo, up, cost, nullptr), 0);
  const std::string file = dir.file("exact.min");
  ASSERT_EQ(VRNNETwriteprob(t.env, t.net, file.c_str(), nullptr), 0);
  const std::string text = slurp(file);
  EXPECT_NE(text.find("a 1 2                0                2          1234567\n"), std::string::npos) << text;
  EXPECT_NE(text.find("a 1 2                0            1e+20          1234569\n"), std::string::npos) << text;
  EXPECT_NE(text.find("a 3 4                0                1              0.1\n"), std::string::npos) << text;
  Net back;
  ASSERT_EQ(VRNNETreadcopyprob(back.env, back.net, file.c_str()), 0) << back.errors.text;
  EXPECT_EQ(back.get(VRNNETgetsupply, 4), t.get(VRNNETgetsupply, 4));
  EXPECT_EQ(back.get(VRNNETgetobj, 3), t.get(VRNNETgetobj, 3));
  EXPECT_EQ(back.get(VRNNETgetub, 3), t.get(VRNNETgetub, 3));
  ASSERT_EQ(VRNNETprimopt(back.env, back.net), 0);
  double z = 0;
  ASSERT_EQ(VRNNETgetobjval(back.env, back.net, &z), 0);
  EXPECT_NEAR(z, 3703703 + 0.1 / 3, 1e-6);
}

// A problem-file read of a network file gives a row per node ("E", the
// supply on the right) and a column per arc with +1 in its tail's row and -1
// in its head's, in increasing row order; a self-loop gives an empty column.
TEST(NetFiles, ProblemReadGivesTheNetworksLp) {
  vtest::TempDir dir;
  for (const char *type : {"net", "min"}) {
    SCOPED_TRACE(type);
    Net t;
    // Every supply nonzero: the NET file then names the nodes in index order.
    const double supply[] = {2, 1, -1, -2};
    const int tail[] = {3, 0, 2}, head[] = {1, 2, 2};
    const double lo[] = {0, 1, 0}, up[] = {5, 1e20, 3}, cost[] = {7, -1, 2};
    ASSERT_EQ(VRNNETcopynet(t.env, t.net, VRN_MAX, 4, supply, nullptr, 3, tail, head, lo, up, cost, nullptr), 0);
    const std::string file = dir.file(std::string("p.") + type);
    ASSERT_EQ(VRNNETwriteprob(t.env, t.net, file.c_str(), nullptr), 0);
    int st = 0;
    VRNLPptr lp = VRNcreateprob(t.env, &st, "x");
    ASSERT_EQ(VRNreadcopyprob(t.env, lp, file.c_str(), nullptr), 0) << t.errors.text;
    ASSERT_EQ(VRNgetnumrows(t.env, lp), 4);
    ASSERT_EQ(VRNgetnumcols(t.env, lp), 3);
    EXPECT_EQ(VRNgetobjsen(t.env, lp), VRN_MAX);
    char sense[4];
    double rhs[4], obj[3], lb[3], ub[3];
    ASSERT_EQ(VRNgetsense(t.env, lp, sense, 0, 3), 0);
    ASSERT_EQ(VRNgetrhs(t.env, lp, rhs, 0, 3), 0);
    ASSERT_EQ(VRNgetobj(t.env, lp, obj, 0, 2), 0);
    ASSERT_EQ(VRNgetlb(t.env, lp, lb, 0, 2), 0);
    ASSERT_EQ(VRNgetub(t.env, lp, ub, 0, 2), 0);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(sense[i], 'E');
      EXPECT_EQ(rhs[i], supply[i]);
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(obj[k], cost[k]);
      EXPECT_EQ(lb[k], lo[k]);
      EXPECT_EQ(ub[k], up[k]);
    }
    int nz = 0, beg[3], ind[8], surplus = 0;
    double val[8];
    ASSERT_EQ(VRNgetcols(t.env, lp, &nz, beg, ind, val, 8, &surplus, 0, 2), 0);
    ASSERT_EQ(nz, 4);
    // Arc 3 -> 1: -1 in row 1, then +1 in row 3; arc 0 -> 2: +1, -1; the
    // self-loop on node 2: no entry.
    EXPECT_EQ(ind[0], 1);
    EXPECT_EQ(val[0], -1);
    EXPECT_EQ(ind[1], 3);
    EXPECT_EQ(val[1], 1);
    EXPECT_EQ(ind[2], 0);
    EXPECT_EQ(val[2], 1);
    EXPECT_EQ(ind[3], 2);
    EXPECT_EQ(val[3], -1);
    EXPECT_EQ(beg[2], 4);
    VRNfreeprob(t.env, &lp);
  }
}

// ---------------------------------------------------------------------------
// Basis files

TEST(NetBasisFiles, WrittenAfterASolveReadsBackAndResolvesWithoutIterations) {
  vtest::TempDir dir;
  Net t;
  VRNsetintparam(t.env, VRN_PARAM_NETDISPLAY, 0);
  const double supply[] = {4, 3, 0, -2, -5};
  const int tail[] = {0, 0, 1, 1, 2, 2, 0};
  const int head[] = {2, 3, 2, 4, 3, 4, 4};
  const double up[] = {3, 10, 10, 2, 10, 10, 1};
  const double cost[] = {1, 4, 2, 3, 1, 1, 9};
  ASSERT_EQ(VRNNETcopynet(t.env, t.net, VRN_MIN, 5, supply, nullptr, 7, tail, head, nullptr, up, cost, nullptr), 0);
  EXPECT_EQ(VRNNETbasewrite(t.env, t.net, dir.file("none.bas").c_str()), 1262);
  ASSERT_EQ(VRNNETprimopt(t.env, t.net), 0);
  ASSERT_EQ(VRNNETgetstat(t.env, t.net), VRN_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(VRNNETgetobjval(t.env, t.net, &z), 0);
  const std::string file = dir.file("opt.bas");
  ASSERT_EQ(VRNNETbasewrite(t.env, t.net, file.c_str()), 0);
  const std::string text = slurp(file);
  EXPECT_NE(text.find("NAME          start  Iterations "), std::string::npos) << text;
  EXPECT_NE(text.find("ENDATA\n"), std::string::npos);
  int idx = 0;
  EXPECT_EQ(VRNNETgetarcindex(t.env, t.net, "a1", &idx), 1219) << "the default names go again";
  int astat[7], nstat[5];
  ASSERT_EQ(VRNNETgetbase(t.env, t.net, astat, nstat), 0);
  Net fresh;
  VRNsetintparam(fresh.env, VRN_PARAM_NETDISPLAY, 0);
  ASSERT_EQ(VRNNETcopynet(fresh.env, fresh.net, VRN_MIN, 5, supply, nullptr, 7, tail, head, nullptr, up, cost,
                          nullptr),
            0);
  ASSERT_EQ(VRNNETreadcopybase(fresh.env, fresh.net, file.c_str()), 0);
  ASSERT_EQ(VRNNETprimopt(fresh.env, fresh.net), 0);
  EXPECT_EQ(VRNNETgetstat(fresh.env, fresh.net), VRN_STAT_OPTIMAL);
  EXPECT_EQ(VRNNETgetitcnt(fresh.env, fresh.net), 0);
  double z2 = 0;
  ASSERT_EQ(VRNNETgetobjval(fresh.env, fresh.net, &z2), 0);
  EXPECT_NEAR(z2, z, 1e-9 * std::max(1.0, std::fabs(z)));
  int astat2[7], nstat2[5];
  ASSERT_EQ(VRNNETgetbase(fresh.env, fresh.net, astat2, nstat2), 0);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(astat2[k], astat[k]) << k;
  // The same through memory.
  Net mem;
  ASSERT_EQ(VRNNETcopynet(mem.env, mem.net, VRN_MIN, 5, supply, nullptr, 7, tail, head, nullptr, up, cost, nullptr),
            0);
  ASSERT_EQ(VRNENETreadcopybase(mem.env, mem.net, "opt.bas", text.data(), static_cast<VRNLONG>(text.size())), 0);
  VRNsetintparam(mem.env, VRN_PARAM_NETDISPLAY, 0);
  ASSERT_EQ(VRNNETprimopt(mem.env, mem.net), 0);
  EXPECT_EQ(VRNNETgetitcnt(mem.env, mem.net), 0);
}

// The writer pairs each nonbasic node with a basic arc of its own: start
// statuses with fewer basic arcs than such nodes are no basis (1262), and no
// file is made.
TEST(NetBasisFiles, WriterRefusesStatusesThatDoNotPairUp) {
  vtest::TempDir dir;
  Net t;
  const int tail[] = {0, 1}, head[] = {1, 2};
  ASSERT_EQ(VRNNETaddarcs(t.env, t.net, 2, tail, head, nullptr, nullptr, nullptr, nullptr), 0);
  const int astat[] = {VRN_BASIC, VRN_AT_LOWER};
  const int nstat[] = {VRN_BASIC, VRN_AT_LOWER, VRN_AT_LOWER};
  ASSERT_EQ(VRNNETcopybase(t.env, t.net, astat, nstat), 0);
  const std::string file = dir.file("bad.bas");
  EXPECT_EQ(VRNNETbasewrite(t.env, t.net, file.c_str()), 1262);
  EXPECT_EQ(std::fopen(file.c_str(), "r"), nullptr);
  EXPECT_EQ(VRNNETbasewrite(t.env, t.net, ""), 1262);
}

// A solved network whose statuses have lost their basic arcs (the tree no
// longer pairs each nonbasic node with a basic arc): the writer refuses it
// before it opens the file instead of looking for arcs past the last one.
TEST(NetBasisFiles, WriterRefusesASolvedStateWithoutBasicArcs) {
  vtest::TempDir dir;
  Net t;
  VRNsetintparam(t.env, VRN_PARAM_NETDISPLAY, 0);
  const double supply[] = {2, 0, -2};
  const int tail[] = {0, 1}, head[] = {1, 2};
  ASSERT_EQ(VRNNETcopynet(t.env, t.net, VRN_MIN, 3, supply, nullptr, 2, tail, head, nullptr, nullptr, nullptr,
                          nullptr),
            0);
  ASSERT_EQ(VRNNETprimopt(t.env, t.net), 0);
  ASSERT_EQ(VRNNETgetstat(t.env, t.net), VRN_STAT_OPTIMAL);
  vrnnet *net = t.net;
  int basic = 0;
  for (int k = 0; k < net->num_arcs; ++k) {
    basic += net->arcs[k].status == 1;
    net->arcs[k].status = 0;
  }
  ASSERT_GT(basic, 0) << "the optimal tree has basic arcs";
  const std::string file = dir.file("broken.bas");
  EXPECT_EQ(VRNNETbasewrite(t.env, t.net, file.c_str()), 1262);
  EXPECT_EQ(std::fopen(file.c_str(), "r"), nullptr);
}

TEST(NetBasisFiles, ReaderWarningsStopAtTwenty) {
  Net t;
  const int tail[] = {0, 1}, head[] = {1, 2};
  const char *an[] = {"x", "y"};
  ASSERT_EQ(VRNNETaddarcs(t.env, t.net, 2, tail, head, nullptr, nullptr, nullptr, an), 0);
  std::string text = "* comment\nNAME whatever\n XL x n2\n";
  for (int k = 0; k < 25; ++k) text += " LL ghost" + std::to_string(k) + "\n";
  text += " UL y\n";  // no ENDATA
  t.warnings.text.clear();
  ASSERT_EQ(VRNENETreadcopybase(t.env, t.net, "b", text.data(), static_cast<VRNLONG>(text.size())), 0)
      << t.errors.text;
  size_t n = 0;
  for (size_t p = t.warnings.text.find("is not a variable."); p != std::string::npos;
       p = t.warnings.text.find("is not a variable.", p + 1))
    ++n;
  EXPECT_EQ(n, 20u);
  EXPECT_NE(t.warnings.text.find("Warning, line 4: 'ghost0' is not a variable.\n"), std::string::npos);
  EXPECT_NE(t.warnings.text.find("5 warnings not printed.\n"), std::string::npos) << t.warnings.text;
  EXPECT_NE(t.warnings.text.find("Warning: 'ENDATA' missing.\n"), std::string::npos);
  // The statuses came in as a start: arc x basic, node n2 out, arc y at upper.
  const std::string bad = "NAME\n SC x 1\nENDATA\n";
  EXPECT_EQ(VRNENETreadcopybase(t.env, t.net, "b", bad.data(), static_cast<VRNLONG>(bad.size())), 1554);
  const std::string noname = "* c\n XL x n2\n";
  EXPECT_EQ(VRNENETreadcopybase(t.env, t.net, "b", noname.data(), static_cast<VRNLONG>(noname.size())), 1441);
  const std::string marker = "NAME\n QQ x\nENDATA\n";
  EXPECT_EQ(VRNENETreadcopybase(t.env, t.net, "b", marker.data(), static_cast<VRNLONG>(marker.size())), 1551);
}

}  // namespace
