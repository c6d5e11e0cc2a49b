// Annotation files through the API: the format written for a small problem,
// round trips of long and double annotations over every kind this build
// stores (by name and by index, plain and compressed, file and buffer), the
// reader's failure texts, and that a failed read leaves the annotations as
// they were.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "file_session.h"
#include "files/files.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using vtest::has;

// Gathers the recorded errors and warnings into single strings, which the tests both search for
// expected texts and print when a check fails.
struct Session : vtest::FileSession {
  std::string errs() const { return all(errors); }
  std::string warns() const { return all(warnings); }
};

// Columns x0..x9, rows r0..r2, two SOS sets s0, s1, objective "cost".
void load(Session &s, VRNLPptr lp, bool names = true) {
  // The ASSERT macros below return only from this helper, not from the test that called it, so
  // after a failed load the calling test still goes on with its next statement.
  std::vector<double> obj(10, 1.0), lb(10, 0.0), ub(10, 1.0), val(10, 1.0);
  std::vector<int> beg(10), cnt(10, 1), ind(10);
  std::vector<std::string> cn, rn = {"r0", "r1", "r2"};
  for (int j = 0; j < 10; ++j) {
    // One entry per column: column j starts at offset j and sits in row j % 3, so r0 gets x0, x3,
    // x6 and x9, while r1 and r2 get three columns each.
    beg[j] = j;
    ind[j] = j % 3;
    cn.push_back("x" + std::to_string(j));
  }
  // The pointers are collected only after cn is complete. Taken inside the loop above, they could
  // dangle when push_back moves the strings to a larger block.
  std::vector<const char *> cp, rp;
  for (auto &c : cn) cp.push_back(c.c_str());
  for (auto &r : rn) rp.push_back(r.c_str());
  const double rhs[] = {1, 1, 1};
  ASSERT_EQ(VRNcopylpwnames(s.env, lp, 10, 3, 1, obj.data(), rhs, "LLL", beg.data(), cnt.data(), ind.data(),
                            val.data(), lb.data(), ub.data(), nullptr, names ? cp.data() : nullptr,
                            names ? rp.data() : nullptr),
            0);
  if (names) {
    ASSERT_EQ(VRNcopyobjname(s.env, lp, "cost"), 0);
  }
  const char types[] = {'1', '1'};
  // sb holds the offset of each set's first member in sm: s0 has columns 0 and 1, s1 has columns 2
  // and 3. The end of the last set comes from the count 4 passed below.
  const int sb[] = {0, 2}, sm[] = {0, 1, 2, 3};
  const double sw[] = {1, 2, 1, 2};
  const char *sn[] = {"s0", "s1"};
  ASSERT_EQ(VRNaddsos(s.env, lp, 2, 4, types, sb, sm, sw, names ? sn : nullptr), 0);
}

// Reads the values of objects 0 to n - 1 of one kind. The end of the range is inclusive, hence n -
// 1 for a vector of n. Objects without a value of their own read as the annotation's default, so
// comparing the result also checks defaults.
std::vector<long long> longs(Session &s, VRNLPptr lp, int idx, int kind, int n) {
  std::vector<long long> v(static_cast<size_t>(n));
  EXPECT_EQ(VRNgetlongannotations(s.env, lp, idx, kind, v.data(), 0, n - 1), 0) << s.errs();
  return v;
}
std::vector<double> dbls(Session &s, VRNLPptr lp, int idx, int kind, int n) {
  std::vector<double> v(static_cast<size_t>(n));
  EXPECT_EQ(VRNgetdblannotations(s.env, lp, idx, kind, v.data(), 0, n - 1), 0) << s.errs();
  return v;
}

// A few annotations of both types over the kinds 0..3.
void annotate(Session &s, VRNLPptr lp) {
  // Long and double annotations are numbered separately, in order of creation: "group" is long 0,
  // while "weight", "odd & <named>" and "extremes" are double 0, 1 and 2. The set calls below use
  // these numbers, so the order of creation matters.
  ASSERT_EQ(VRNnewlongannotation(s.env, lp, "group", 0), 0);
  ASSERT_EQ(VRNnewdblannotation(s.env, lp, "weight", 1.5), 0);
  // The name holds characters that are markup in XML, so it survives the round trip only if the
  // writer escapes them and the reader undoes it. The default is NaN, which most objects of this
  // annotation then read back.
  ASSERT_EQ(VRNnewdblannotation(s.env, lp, "odd & <named>", std::nan("")), 0);
  // The arrays are object indices: columns x3, x5 and x9, row r2, the objective and the set s1.
  // The kind argument in the calls below is 1 for columns, 2 for rows, 3 for sets and 0 for the
  // objective.
  const int c[] = {3, 5, 9}, r[] = {2}, o[] = {0}, q[] = {1};
  // The last value needs more than 32 bits, and the others cover a positive and a negative number.
  const long long lv[] = {2, -7, 123456789012345LL};
  const double dv[] = {0.1, -1e-300, 1.0 / 3.0};
  ASSERT_EQ(VRNsetlongannotations(s.env, lp, 0, 1, 3, c, lv), 0);
  ASSERT_EQ(VRNsetlongannotations(s.env, lp, 0, 2, 1, r, lv), 0);
  // The offset picks one element of the shared array: s1 gets lv[1], which is -7, and two lines
  // down the objective gets dv[2], which is 1/3.
  ASSERT_EQ(VRNsetlongannotations(s.env, lp, 0, 3, 1, q, lv + 1), 0);
  ASSERT_EQ(VRNsetdblannotations(s.env, lp, 0, 1, 3, c, dv), 0);
  ASSERT_EQ(VRNsetdblannotations(s.env, lp, 0, 0, 1, o, dv + 2), 0);
  ASSERT_EQ(VRNsetdblannotations(s.env, lp, 1, 2, 1, r, dv), 0);
  // Values at the ends of the range come back as they were.
  ASSERT_EQ(VRNnewdblannotation(s.env, lp, "extremes", 0.0), 0);
  const int e[] = {0, 1, 2, 3, 4};
  // Both infinities, a NaN, the smallest positive subnormal double and a negative zero, placed on
  // columns 0 to 4.
  const double ev[] = {HUGE_VAL, -HUGE_VAL, std::nan(""), 4.9e-324, -0.0};
  ASSERT_EQ(VRNsetdblannotations(s.env, lp, 2, 1, 5, e, ev), 0);
}

// Compares two problems built by load. The counts are asserted first, so the loops never ask b for
// an annotation it lacks.
void expect_same_annotations(Session &s, VRNLPptr a, VRNLPptr b) {
  ASSERT_EQ(VRNgetnumlongannotations(s.env, b), VRNgetnumlongannotations(s.env, a));
  ASSERT_EQ(VRNgetnumdblannotations(s.env, b), VRNgetnumdblannotations(s.env, a));
  // Indexed by kind: one objective, ten columns, three rows, two sets. It must be changed together
  // with load, since the reads ask for exactly this many objects.
  const int counts[] = {1, 10, 3, 2};
  for (int k = 0; k < VRNgetnumlongannotations(s.env, a); ++k) {
    // Stops before kind 4, the indicator constraints, because load creates none; the last test of
    // this file covers them.
    for (int kind = 0; kind < 4; ++kind)
      EXPECT_EQ(longs(s, b, k, kind, counts[kind]), longs(s, a, k, kind, counts[kind])) << k << " " << kind;
  }
  for (int k = 0; k < VRNgetnumdblannotations(s.env, a); ++k) {
    char n1[64], n2[64];
    int surplus = 0;
    ASSERT_EQ(VRNgetdblannotationname(s.env, a, k, n1, sizeof n1, &surplus), 0);
    ASSERT_EQ(VRNgetdblannotationname(s.env, b, k, n2, sizeof n2, &surplus), 0);
    EXPECT_STREQ(n1, n2);
    for (int kind = 0; kind < 4; ++kind) {
      const auto x = dbls(s, a, k, kind, counts[kind]), y = dbls(s, b, k, kind, counts[kind]);
      // A NaN is unequal even to itself, so a pair of NaNs is accepted explicitly. Other values
      // must match under == with no tolerance, so numbers such as 0.1 and 1/3 must be written with
      // enough digits to restore the same double.
      for (size_t i = 0; i < x.size(); ++i)
        EXPECT_TRUE((std::isnan(x[i]) && std::isnan(y[i])) || x[i] == y[i]) << k << " " << kind << " " << i;
    }
  }
}

}  // namespace

TEST(AnnotationFiles, OneLongAnnotationIsWrittenInTheDocumentedForm) {
  Session s;
  load(s, s.lp);
  ASSERT_EQ(VRNnewlongannotation(s.env, s.lp, "group", 0), 0);
  // Only x3 and x5 get a value, so the expected text has two anno elements; the other eight
  // columns are covered by the default attribute.
  const int c[] = {3, 5};
  const long long v[] = {2, 2};
  ASSERT_EQ(VRNsetlongannotations(s.env, s.lp, 0, 1, 2, c, v), 0);
  vtest::TempDir dir;
  const std::string path = dir.file("a.ann");
  ASSERT_EQ(VRNwriteannotations(s.env, s.lp, path.c_str()), 0) << s.errs();
  EXPECT_EQ(vtest::slurp(path),
            "<?xml version='1.0' encoding='utf-8'?>\n"
            "<VIRNOAnnotations>\n"
            "<VIRNOAnnotation name='group' type='long' default='0'>\n"
            "<object type='1'>\n"
            "<anno name='x3' index='3' value='2'/>\n"
            "<anno name='x5' index='5' value='2'/>\n"
            "</object>\n"
            "</VIRNOAnnotation>\n"
            "</VIRNOAnnotations>\n");
  // Read back into the same problem after changing a value: the file wins.
  const int c4[] = {4};
  // x4 is set to 2 here but has no entry in the file. Its return to 0 in the check below shows
  // that a read replaces the annotations instead of merging into them.
  ASSERT_EQ(VRNsetlongannotations(s.env, s.lp, 0, 1, 1, c4, v), 0);
  ASSERT_EQ(VRNreadcopyannotations(s.env, s.lp, path.c_str()), 0) << s.errs();
  EXPECT_EQ(longs(s, s.lp, 0, 1, 10), (std::vector<long long>{0, 0, 0, 2, 0, 2, 0, 0, 0, 0}));
}

TEST(AnnotationFiles, RoundTripsByNameAndIndexPlainCompressedAndFromMemory) {
  vtest::TempDir dir;
  for (const char *file : {"r.ann", "r.ann.gz", "r.ann.bz2"}) {
    for (bool names : {true, false}) {
      // A new session for each pass keeps warnings and annotations of one pass out of the next;
      // only the directory is shared, and the second pass over names overwrites the file.
      Session s;
      load(s, s.lp, names);
      annotate(s, s.lp);
      const std::string path = dir.file(file);
      ASSERT_EQ(VRNwriteannotations(s.env, s.lp, path.c_str()), 0) << s.errs();
      int st = 0;
      VRNLPptr fresh = VRNcreateprob(s.env, &st, "q");
      // The fresh problem has the same objects but no annotations, so whatever the comparison
      // finds in it came from the file.
      load(s, fresh, names);
      ASSERT_EQ(VRNreadcopyannotations(s.env, fresh, path.c_str()), 0) << file << s.errs();
      expect_same_annotations(s, s.lp, fresh);
      // A name that finds no object gives a warning even when the index then serves, so silence
      // here means that the references resolved without that fallback.
      EXPECT_EQ(s.warns(), "");
      // Only the plain file is taken, as its bytes on disk are the annotation text itself.
      if (std::string(file) == "r.ann") {
        // The extended family's buffer form reads the same bytes.
        const std::string bytes = vtest::slurp(path);
        VRNLPptr third = VRNcreateprob(s.env, &st, "t");
        load(s, third, names);
        ASSERT_EQ(VRNEreadcopyannotations(s.env, third, "ignored", bytes.data(), static_cast<VRNLONG>(bytes.size())),
                  0)
            << s.errs();
        expect_same_annotations(s, s.lp, third);
        VRNfreeprob(s.env, &third);
      }
      VRNfreeprob(s.env, &fresh);
    }
  }
}

TEST(AnnotationFiles, MalformedFilesFailWithTheirTextAndChangeNothing) {
  // These two openings are shared by most cases: head leaves the top element open and ann leaves
  // an annotation open inside it. A case that needs an element in the wrong place leaves one of
  // them out.
  const std::string head = "<?xml version='1.0'?>\n<VIRNOAnnotations>\n";
  const std::string ann = "<VIRNOAnnotation name='n' type='long' default='0'>\n";
  // The text is looked up as a part of the error output, not compared with the whole of it.
  struct Case {
    std::string body;
    const char *text;
  };
  // The bounds cases depend on load: columns run from 0 to 9, so index 10 is the first past the
  // end and -1 the first below. The last case leaves elements open at the end of the text, so it
  // fails as XML and not on an attribute.
  const std::vector<Case> cases = {
      {head + "<bogus/>\n</VIRNOAnnotations>", "unknown tag"},
      {head + "<VIRNOAnnotations/>\n</VIRNOAnnotations>", "unexpected <VIRNOAnnotations> tag"},
      {"<VIRNOAnnotation name='n' type='long' default='0'/>", "unexpected <VIRNOAnnotation> tag"},
      {head + "<object type='1'/></VIRNOAnnotations>", "unexpected <object> tag"},
      {head + ann + "<anno index='1' value='1'/></VIRNOAnnotation></VIRNOAnnotations>", "unexpected <anno> tag"},
      {head + "<VIRNOAnnotation type='long' default='0'/></VIRNOAnnotations>", "missing name attribute"},
      {head + "<VIRNOAnnotation name='n' default='0'/></VIRNOAnnotations>", "missing type attribute"},
      {head + "<VIRNOAnnotation name='n' type='long'/></VIRNOAnnotations>", "missing default attribute"},
      {head + "<VIRNOAnnotation name='n' type='Long' default='0'/></VIRNOAnnotations>", "invalid type attribute"},
      {head + "<VIRNOAnnotation name='n' type='long' default='1.5'/></VIRNOAnnotations>",
       "invalid default attribute"},
      {head + ann + "<object/></VIRNOAnnotation></VIRNOAnnotations>", "missing type attribute"},
      {head + ann + "<object type='6'/></VIRNOAnnotation></VIRNOAnnotations>", "invalid type attribute"},
      {head + ann + "<object type='1'><anno index='1'/></object></VIRNOAnnotation></VIRNOAnnotations>",
       "missing value attribute"},
      {head + ann + "<object type='1'><anno value='1'/></object></VIRNOAnnotation></VIRNOAnnotations>",
       "missing name or index attribute"},
      {head + ann + "<object type='1'><anno index='10' value='1'/></object></VIRNOAnnotation></VIRNOAnnotations>",
       "invalid name or index attribute"},
      {head + ann + "<object type='1'><anno index='-1' value='1'/></object></VIRNOAnnotation></VIRNOAnnotations>",
       "invalid name or index attribute"},
      {head + ann + "<object type='1'><anno name='nope' value='1'/></object></VIRNOAnnotation></VIRNOAnnotations>",
       "invalid name or index attribute"},
      {head + ann + "<object type='1'><anno index='1' value='x'/></object></VIRNOAnnotation></VIRNOAnnotations>",
       "invalid value attribute"},
      // References to environment variables are not expanded in numbers.
      {head + ann + "<object type='1'><anno index='1' value='$(HOME)'/></object></VIRNOAnnotation></VIRNOAnnotations>",
       "invalid value attribute"},
      {head + ann + "<object type='1'><anno index='1' value='1'/></object>", "parse error"},
  };
  vtest::TempDir dir;
  for (const Case &c : cases) {
    Session s;
    load(s, s.lp);
    // The default 4 and the value 9 on x7 differ from the 0 and 1 used in the bad files, so
    // anything taken over from a partly read file would show in the final comparison.
    ASSERT_EQ(VRNnewlongannotation(s.env, s.lp, "kept", 4), 0);
    const int c7[] = {7};
    const long long v7[] = {9};
    ASSERT_EQ(VRNsetlongannotations(s.env, s.lp, 0, 1, 1, c7, v7), 0);
    const std::string path = dir.file("bad.ann");
    vtest::spill(path, c.body);
    // Every case gives the same status, so the message text is what tells the failures apart.
    EXPECT_EQ(VRNreadcopyannotations(s.env, s.lp, path.c_str()), 1425) << c.text;
    EXPECT_TRUE(has(s.errs(), "XML parsing error at line ")) << s.errs();
    EXPECT_TRUE(has(s.errs(), c.text)) << c.text << ": " << s.errs();
    // The problem keeps its own annotation and values.
    ASSERT_EQ(VRNgetnumlongannotations(s.env, s.lp), 1) << c.text;
    EXPECT_EQ(VRNgetnumdblannotations(s.env, s.lp), 0) << c.text;
    EXPECT_EQ(longs(s, s.lp, 0, 1, 10), (std::vector<long long>{4, 4, 4, 4, 4, 4, 4, 9, 4, 4})) << c.text;
  }
}

TEST(AnnotationFiles, UnknownNamesFallBackToTheIndexWithCappedWarnings) {
  Session s;
  load(s, s.lp);
  // The top two tags carry a namespace prefix and the inner ones do not, there is no XML
  // declaration, and the default is hexadecimal; all of this must be accepted.
  std::string body = "<virno:VIRNOAnnotations><virno:VIRNOAnnotation name='g' type='long' default='0x10'>"
                     "<object type='1'>";
  // None of the names exist, so entry k falls back to index k % 10. Index 5, for instance, gets 5
  // and then 15, and index 0 gets 0, 10 and finally 20.
  for (int k = 0; k < 25; ++k) body += "<anno name='missing" + std::to_string(k) + "' index='" +
                                       std::to_string(k % 10) + "' value='" + std::to_string(k) + "'/>";
  // The name wins over the index: the value goes to x2, where it replaces the 22 left by entry 22,
  // and index 9 keeps 19.
  body += "<anno name='x2' index='9' value='010'/></object></virno:VIRNOAnnotation></virno:VIRNOAnnotations>";
  ASSERT_EQ(VRNEreadcopyannotations(s.env, s.lp, nullptr, body.data(), static_cast<VRNLONG>(body.size())), 0)
      << s.errs();
  int warned = 0;
  for (const auto &w : s.warnings) warned += has(w, "no object named 'missing") ? 1 : 0;
  // Of the 25 misses, 20 are reported one by one and the remaining 5 only as a count.
  EXPECT_EQ(warned, 20);
  EXPECT_TRUE(has(s.warns(), "5 warnings not printed.")) << s.warns();
  // The later values of an index win; x2 is found by its name (octal 010).
  EXPECT_EQ(longs(s, s.lp, 0, 1, 10), (std::vector<long long>{20, 21, 8, 23, 24, 15, 16, 17, 18, 19}));
  long long def = 0;
  ASSERT_EQ(VRNgetlongannotationdefval(s.env, s.lp, 0, &def), 0);
  // The default 0x10 read as hexadecimal.
  EXPECT_EQ(def, 16);
}

TEST(AnnotationFiles, StatusesOfTheRows) {
  Session s;
  load(s, s.lp);
  vtest::TempDir dir;
  // An empty file name and a null one have different statuses, 1003 and 1004. For the absent file
  // just a failure is required, not a particular status.
  EXPECT_EQ(VRNreadcopyannotations(s.env, s.lp, ""), 1003);
  EXPECT_NE(VRNreadcopyannotations(s.env, s.lp, dir.file("absent.ann").c_str()), 0);
  EXPECT_EQ(VRNreadcopyannotations(s.env, s.lp, nullptr), 1004);
  EXPECT_EQ(VRNEreadcopyannotations(s.env, s.lp, nullptr, nullptr, 5), 1004);
  // The Benders partition of a problem without one is the automatic one: a
  // problem without column types puts every column into subproblem 1; the
  // file holds that annotation alone and the problem does not keep it.
  const std::string path = dir.file("b.ann");
  EXPECT_EQ(VRNwritebendersannotation(s.env, s.lp, path.c_str()), 0);
  const std::string written = vtest::slurp(path);
  EXPECT_NE(written.find("<VIRNOAnnotation name='vrnBendersPartition' type='long' default='0'>"), std::string::npos);
  size_t ones = 0;
  // Counts the entries by their value attribute, resuming one character after each hit. The
  // annotation's default is 0, so each of the ten columns needs an entry of its own.
  for (size_t at = written.find("value='1'"); at != std::string::npos; at = written.find("value='1'", at + 1)) ++ones;
  EXPECT_EQ(ones, 10u);
  EXPECT_EQ(VRNgetnumlongannotations(s.env, s.lp), 0);
  // A file that cannot be created.
  EXPECT_NE(VRNwriteannotations(s.env, s.lp, dir.file("no/such/dir/a.ann").c_str()), 0);
  // An empty problem's file holds the two top tags and reads back to nothing.
  ASSERT_EQ(VRNwriteannotations(s.env, s.lp, path.c_str()), 0);
  EXPECT_EQ(vtest::slurp(path), "<?xml version='1.0' encoding='utf-8'?>\n<VIRNOAnnotations>\n</VIRNOAnnotations>\n");
  // Added after the file was written, so the read that follows must remove it: a file without
  // annotations clears the problem's list.
  ASSERT_EQ(VRNnewlongannotation(s.env, s.lp, "dropped", 1), 0);
  ASSERT_EQ(VRNreadcopyannotations(s.env, s.lp, path.c_str()), 0);
  EXPECT_EQ(VRNgetnumlongannotations(s.env, s.lp), 0);
}

// Annotations of indicator constraints are written with the indicators'
// names and read back by name: a problem whose indicators carry the same
// names in the other order gets each value on the indicator of that name;
// without names the index is used.
TEST(AnnotationFiles, IndicatorAnnotationsFollowTheIndicatorsByName) {
  vtest::TempDir dir;
  // Puts two constraints on the same indicator column x0, which must be binary first. They differ
  // in right-hand side, in the complemented flag and in name.
  auto indicators = [](Session &s, VRNLPptr lp, const char *first, const char *second) {
    ASSERT_EQ(VRNchgctype(s.env, lp, 1, std::vector<int>{0}.data(), "B"), 0);
    const int ind[] = {1, 2};
    const double val[] = {1, 1};
    ASSERT_EQ(VRNaddindconstr(s.env, lp, 0, 0, 2, 1.0, 'L', ind, val, first), 0);
    ASSERT_EQ(VRNaddindconstr(s.env, lp, 0, 1, 2, 2.0, 'L', ind, val, second), 0);
  };
  for (bool named : {true, false}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    Session s;
    load(s, s.lp);
    indicators(s, s.lp, named ? "ia" : nullptr, named ? "ib" : nullptr);
    ASSERT_EQ(VRNnewlongannotation(s.env, s.lp, "tag", 0), 0);
    const int which[] = {0, 1};
    const long long v[] = {11, 22};
    ASSERT_EQ(VRNsetlongannotations(s.env, s.lp, 0, 4, 2, which, v), 0) << s.errs();
    const std::string path = dir.file("i.ann");
    ASSERT_EQ(VRNwriteannotations(s.env, s.lp, path.c_str()), 0) << s.errs();
    const std::string text = vtest::slurp(path);
    // A named indicator is written with both name and index, an unnamed one with the index alone,
    // so exactly one of these two texts appears in each pass.
    EXPECT_EQ(has(text, "<anno name='ia' index='0' value='11'/>"), named) << text;
    EXPECT_EQ(has(text, "<anno index='1' value='22'/>"), !named) << text;
    int st = 0;
    VRNLPptr fresh = VRNcreateprob(s.env, &st, "q");
    load(s, fresh);
    // The names are swapped against the first problem: "ib" is now indicator 0 and "ia" indicator
    // 1. The file gives "ia" index 0 and value 11, yet 11 must land on indicator 1, giving 22, 11.
    // Without names the order stays 11, 22.
    indicators(s, fresh, named ? "ib" : nullptr, named ? "ia" : nullptr);
    ASSERT_EQ(VRNreadcopyannotations(s.env, fresh, path.c_str()), 0) << s.errs();
    EXPECT_EQ(longs(s, fresh, 0, 4, 2), named ? (std::vector<long long>{22, 11}) : (std::vector<long long>{11, 22}));
    EXPECT_EQ(s.warns(), "");
    VRNfreeprob(s.env, &fresh);
  }
}
