// The MPS reader through the read-and-copy operation: every shared Netlib and
// MIPLIB model reads by file name alone with its dimensions and column types.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "problem/model/problem_record.h"
#include "runtime/error.h"
#include "file_session.h"
#include "test_support.h"

namespace {

// Rows (objective and free rows excluded), columns and nonzeros (explicit
// zeros excluded) of the Netlib models, as their ROWS and COLUMNS sections
// state them.
struct NetlibCounts {
  // File stem: the test builds the path as "netlib/" + name + ".mps.gz", so "afiro" opens
  // netlib/afiro.mps.gz.
  const char *name;
  int rows, cols, nz;
};

// forplan is left out because its read ends in an error; it has a test of its own below.
const NetlibCounts kNetlib[] = {
    {"25fv47", 821, 1571, 10400},   {"80bau3b", 2262, 9799, 21002},  {"adlittle", 56, 97, 383},
    {"afiro", 27, 32, 83},          {"agg", 488, 163, 2410},          {"agg2", 516, 302, 4284},
    {"bandm", 305, 472, 2494},      {"blend", 74, 83, 491},           {"bnl1", 643, 1175, 5121},
    {"bnl2", 2324, 3489, 13999},    {"boeing1", 351, 384, 3485},      {"boeing2", 166, 143, 1196},
    {"bore3d", 233, 315, 1429},     {"capri", 271, 353, 1767},        {"degen2", 444, 534, 3978},
    {"degen3", 1503, 1818, 24646},  {"dfl001", 6071, 12230, 35632},   {"e226", 223, 282, 2578},
    {"etamacro", 400, 688, 2409},   {"fit1d", 24, 1026, 13404},       {"fit1p", 627, 1677, 9868},
    {"fit2d", 25, 10500, 129018},   {"fit2p", 3000, 13525, 50284},    {"gfrd-pnc", 616, 1092, 2377},
    {"greenbea", 2392, 5405, 30877}, {"greenbeb", 2392, 5405, 30877}, {"grow15", 300, 645, 5620},
    {"grow22", 440, 946, 8252},     {"israel", 174, 142, 2269},       {"kb2", 43, 41, 286},
    {"lotfi", 153, 308, 1078},      {"maros-r7", 3136, 9408, 144848}, {"maros", 846, 1443, 9614},
    {"modszk1", 687, 1620, 3168},   {"nesm", 662, 2923, 13288},       {"perold", 625, 1376, 6018},
    {"pilot", 1441, 3652, 43167},   {"pilot4", 410, 1000, 5141},      {"pilotnov", 975, 2172, 13057},
    {"sc105", 105, 103, 280},       {"sc50a", 50, 48, 130},           {"sc50b", 50, 48, 118},
    {"scagr25", 471, 500, 1554},    {"scagr7", 129, 140, 420},        {"scfxm1", 330, 457, 2589},
    {"scfxm2", 660, 914, 5183},     {"scorpion", 388, 358, 1426},     {"scrs8", 490, 1169, 3182},
    {"scsd8", 397, 2750, 8584},     {"sctap1", 300, 480, 1692},       {"sctap2", 1090, 1880, 6714},
    {"sctap3", 1480, 2480, 8874},   {"share1b", 117, 225, 1151},      {"share2b", 96, 79, 694},
    {"shell", 536, 1775, 3556},     {"ship04s", 402, 1458, 4352},     {"ship08l", 778, 4283, 12802},
    {"ship08s", 778, 2387, 7114},   {"sierra", 1227, 2036, 7302},     {"stair", 356, 467, 3856},
    {"standmps", 467, 1075, 3679},  {"stocfor1", 117, 111, 447},      {"tuff", 333, 587, 4520},
    {"wood1p", 244, 2594, 70215},   {"woodw", 1098, 8405, 37474},
};

using Reader = vtest::FileSession;

std::string all_errors(const Reader &r) { return Reader::all(r.errors); }

// The model is opened by path with a null third argument, so the reader has only the file name to
// tell the format from. A read that fails ends the whole test at the ASSERT, while a wrong count
// is recorded and the loop goes on to the next model.
TEST(MpsRead, EveryNetlibModelReadsWithItsDimensions) {
  for (const NetlibCounts &m : kNetlib) {
    SCOPED_TRACE(m.name);
    // Constructed inside the loop, so the error text printed for one model can't contain messages
    // from the one before.
    Reader r;
    std::string path = vtest::shared_model(std::string("netlib/") + m.name + ".mps.gz");
    ASSERT_EQ(VRNreadcopyprob(r.env, r.lp, path.c_str(), nullptr), 0) << all_errors(r);
    EXPECT_EQ(VRNgetnumrows(r.env, r.lp), m.rows);
    EXPECT_EQ(VRNgetnumcols(r.env, r.lp), m.cols);
    EXPECT_EQ(VRNgetnumnz(r.env, r.lp), m.nz);
    EXPECT_EQ(VRNgetprobtype(r.env, r.lp), LP_PROB_LP);
    EXPECT_EQ(VRNgetnumint(r.env, r.lp), 0);
    EXPECT_EQ(VRNgetnumbin(r.env, r.lp), 0);
    char name[512];
    int surplus = 0;
    ASSERT_EQ(VRNgetprobname(r.env, r.lp, name, sizeof name, &surplus), 0);
    // The problem takes the full path passed to the read as its name, not the short name in the
    // table.
    EXPECT_EQ(std::string(name), path);
  }
}

TEST(MpsRead, ForplanRowNamesWithBlanksRepeat) {
  Reader r;
  std::string path = vtest::shared_model("netlib/forplan.mps.gz");
  // The public call returns the error code as a positive number, while the mps_ helpers return
  // theirs negated.
  EXPECT_EQ(VRNreadcopyprob(r.env, r.lp, path.c_str(), nullptr), VRNERR_ROW_REPEATS);
  EXPECT_NE(all_errors(r).find("VIRNO Error  1445: Row 'DEDO3' repeats"), std::string::npos) << all_errors(r);
}

// One line of part A of the MIPLIB catalogue.
struct CatalogueEntry {
  // ints counts the binary columns too, so binaries is a subset of it and not an addition.
  int rows = 0, cols = 0, ints = 0, binaries = 0;
};

// Maps model name to its sizes. If the catalogue can't be opened the loop never runs and the map
// comes back empty, which the lookup in the test then reports.
std::map<std::string, CatalogueEntry> read_catalogue() {
  std::map<std::string, CatalogueEntry> cat;
  std::ifstream in(vtest::shared_model("miplib3/miplib3.cat"));
  std::string line;
  bool part_a = false;
  while (std::getline(in, line)) {
    // The heading itself falls through to the filters below. A line starting "INDEX - PART A"
    // gives rows = "-", which the digit check drops.
    if (line.find("INDEX - PART A") != std::string::npos) part_a = true;
    if (line.find("INDEX - PART B") != std::string::npos) break;
    if (!part_a) continue;
    std::istringstream f(line);
    std::string name, rows, cols, ints, bins;
    if (!(f >> name >> rows >> cols >> ints >> bins)) continue;
    // Column titles and rulers may also have five words; a line counts as a table entry only when
    // its second word is all digits.
    if (rows.find_first_not_of("0123456789") != std::string::npos) continue;
    CatalogueEntry e;
    e.rows = std::stoi(rows);
    e.cols = std::stoi(cols);
    e.ints = std::stoi(ints);
    // "ALL" means that every integer column is binary: ints 30 with "ALL" gives binaries 30. This
    // is why e.ints has to be set first.
    e.binaries = bins == "ALL" ? e.ints : std::stoi(bins);
    cat[name] = e;
  }
  return cat;
}

// Takes the text before the first tab of each line as a model name. A line without a tab is taken
// whole, since find then returns npos.
std::vector<std::string> miplib_models() {
  std::vector<std::string> names;
  std::ifstream in(vtest::shared_model("miplib3/optima.tsv"));
  std::string line;
  // Drops the first line, which would otherwise be counted as a model.
  std::getline(in, line);
  while (std::getline(in, line)) names.push_back(line.substr(0, line.find('\t')));
  return names;
}

TEST(MpsRead, EveryMiplibModelReadsWithItsColumnTypes) {
  std::map<std::string, CatalogueEntry> cat = read_catalogue();
  std::vector<std::string> models = miplib_models();
  // Without this check a missing or shortened list would let the loop pass with few models or
  // none.
  ASSERT_EQ(models.size(), 36u);
  for (const std::string &name : models) {
    SCOPED_TRACE(name);
    // Must come before cat[name], which would insert an entry of zeros for an unknown name.
    ASSERT_TRUE(cat.count(name));
    const CatalogueEntry &e = cat[name];
    Reader r;
    std::string path = vtest::shared_model("miplib3/" + name + ".mps.gz");
    ASSERT_EQ(VRNreadcopyprob(r.env, r.lp, path.c_str(), nullptr), 0) << all_errors(r);
    EXPECT_EQ(VRNgetnumrows(r.env, r.lp), e.rows);
    EXPECT_EQ(VRNgetnumcols(r.env, r.lp), e.cols);
    // VRNgetnumint leaves the binaries out, so the two counts are added to match the catalogue's
    // integer total.
    EXPECT_EQ(VRNgetnumint(r.env, r.lp) + VRNgetnumbin(r.env, r.lp), e.ints);
    EXPECT_EQ(VRNgetnumbin(r.env, r.lp), e.binaries);
    EXPECT_EQ(VRNgetprobtype(r.env, r.lp), LP_PROB_MILP);
  }
}

}  // namespace

namespace {

TEST(MpsRead, DsbmipDropsItsFreeRows) {
  Reader r;
  std::string path = vtest::shared_model("miplib3/dsbmip.mps.gz");
  ASSERT_EQ(VRNreadcopyprob(r.env, r.lp, path.c_str(), nullptr), 0);
  // The deletion is reported on the results channel, not as a warning; the two leading blanks and
  // the line feed are part of the match.
  EXPECT_NE(Reader::all(r.results).find("  [672 free rows deleted]\n"), std::string::npos)
      << Reader::all(r.results);
}

TEST(MpsRead, BlankVectorNamesReadAsTheBlankVector) {
  Reader r;
  std::string path = vtest::shared_model("netlib/blend.mps.gz");
  ASSERT_EQ(VRNreadcopyprob(r.env, r.lp, path.c_str(), nullptr), 0);
  EXPECT_NE(Reader::all(r.warnings).find("Warning:  Blank RHS name changed to 'rhs'.\n"), std::string::npos);
  // RHS lines "65 23.26 66 5.25": rows 65 and 66 get 23.26 and 5.25.
  int i65 = -1, i66 = -1;
  // "65" is a row name, not a position, so the index has to be looked up before the right-hand
  // side can be fetched.
  ASSERT_EQ(VRNgetrowindex(r.env, r.lp, "65", &i65), 0);
  ASSERT_EQ(VRNgetrowindex(r.env, r.lp, "66", &i66), 0);
  double b = 0;
  // Begin and end are the same index, which asks for a single value and fits the one double
  // passed.
  ASSERT_EQ(VRNgetrhs(r.env, r.lp, &b, i65, i65), 0);
  EXPECT_EQ(b, 23.26);
  ASSERT_EQ(VRNgetrhs(r.env, r.lp, &b, i66, i66), 0);
  EXPECT_EQ(b, 5.25);
  // dfl001's BOUNDS lines "UP column value" leave the vector out as well.
  Reader d;
  path = vtest::shared_model("netlib/dfl001.mps.gz");
  ASSERT_EQ(VRNreadcopyprob(d.env, d.lp, path.c_str(), nullptr), 0);
  int j = -1;
  ASSERT_EQ(VRNgetcolindex(d.env, d.lp, "C03609", &j), 0);
  // Start values differ from the expected 14 and 0, so a call that wrote nothing would fail the
  // checks below.
  double ub = 0, lb = -1;
  ASSERT_EQ(VRNgetub(d.env, d.lp, &ub, j, j), 0);
  ASSERT_EQ(VRNgetlb(d.env, d.lp, &lb, j, j), 0);
  EXPECT_EQ(ub, 14.0);
  EXPECT_EQ(lb, 0.0);
}

}  // namespace
