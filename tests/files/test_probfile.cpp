// The problem-file dispatch: formats by type, name and first bytes,
// compressed files, the writer choice and the device and buffer forms.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <zlib.h>

#include "runtime/error.h"
#include "file_session.h"
#include "test_support.h"

namespace {

using vtest::slurp;
using vtest::spill;

const std::string kModel =
    "NAME          small\nROWS\n N  obj\n L  r\nCOLUMNS\n    x  obj  1  r  1\n    y  obj  2  r  1\nRHS\n"
    "    rhs  r  4\nBOUNDS\n UP bnd x 3\nENDATA\n";
const std::string kLpModel = "Minimize\n obj: x + 2 y\nSubject To\n r: x + y <= 4\nBounds\n x <= 3\nEnd\n";

struct Files : vtest::FileSession {
  vtest::TempDir dir;
  std::string path(const std::string &name) const { return dir.file(name); }
  int read(const std::string &name, const char *type = nullptr) {
    return VRNreadcopyprob(env, lp, path(name).c_str(), type);
  }
};

TEST(ProblemFiles, FormatFromTypeNameAndContents) {
  Files f;
  struct Case {
    const char *file;
    std::string content;
    const char *type;
    int status;
  };
  const std::string bytes = std::string("\x09rest", 5);
  const std::string old_sav = std::string("\x07VIRNOxx", 8);
  const Case cases[] = {
      {"m1.MPS", kModel, nullptr, 0},
      {"m2.qps", kModel, nullptr, 0},
      {"m3.dat", kModel, "mps", 0},
      {"m4.dat", kModel, "MPSX", 0},
      {"m5.mps", kModel, "lp", VRNERR_NO_OBJ_SENSE},             // MPS text read as LP
      {"m5a.mps", kLpModel, "lp", 0},
      {"m6.lp", kModel, nullptr, VRNERR_NO_OBJ_SENSE},
      {"m6a.lp", kLpModel, nullptr, 0},
      {"m7.mps", kModel, "RLP", VRNERR_BAD_FILETYPE},
      {"m8", kModel, nullptr, 0},                                 // "NAME" probes as MPS
      {"m9", "* comment\n" + kModel, nullptr, 0},
      {"m10", "\\ comment\n", nullptr, VRNERR_NO_OBJ_SENSE},   // LP
      {"m11", kLpModel, nullptr, 0},
      {"m12", bytes, nullptr, VRNERR_SAV_FILE_DATA},     // a control byte: SAV (older form, short)
      {"m13", old_sav, nullptr, VRNERR_SAV_FILE_DATA},   // the older SAV form, its text without a zero
      {"m14", "", nullptr, VRNERR_BAD_FILETYPE},
      {"m15", "xyz\n", nullptr, VRNERR_BAD_FILETYPE},
      {"m16.net", kModel, nullptr, 1563},  // MPS text fits neither network format
      {"m16a.net", "MINIMIZE NETWORK\nARCS a : s -> t\nENDNETWORK\n", nullptr, 0},
      {"m17.sav", kModel, "SAVE", VRNERR_SAV_FILE_DATA},  // MPS text read as the older SAV form
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    spill(f.path(c.file), c.content);
    EXPECT_EQ(f.read(c.file, c.type), c.status);
    if (c.status == 0) {
      EXPECT_EQ(VRNgetnumcols(f.env, f.lp), std::string(c.file) == "m16a.net" ? 1 : 2);
      char name[512];
      int surplus = 0;
      ASSERT_EQ(VRNgetprobname(f.env, f.lp, name, sizeof name, &surplus), 0);
      EXPECT_EQ(std::string(name), f.path(c.file));   // named after the file, directories included
    }
  }
}

TEST(ProblemFiles, DefaultSuffixAndMissingFiles) {
  Files f;
  spill(f.path("model.mps"), kModel);
  EXPECT_EQ(f.read("model", "MPS"), 0);   // also tried as model.mps
  f.errors.clear();
  EXPECT_EQ(f.read("missing"), VRNERR_FAIL_OPEN_READ);
  // The format probes open quietly: the missing file is reported once.
  ASSERT_EQ(f.errors.size(), 1u);
  EXPECT_NE(f.errors[0].find("Could not open file '" + f.path("missing")), std::string::npos) << f.errors[0];
}

TEST(ProblemFiles, CompressedFilesByNameAndByProbing) {
  Files f;
  spill(f.path("plain.mps"), kModel);
  ASSERT_EQ(f.read("plain.mps"), 0);
  for (const char *name : {"z.mps.gz", "z.mps.bz2", "z.mps.GZ"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(VRNwriteprob(f.env, f.lp, f.path(name).c_str(), nullptr), 0);
    std::string bytes = slurp(f.path(name));
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_TRUE(bytes[0] == '\x1f' || bytes[0] == 'B') << "compressed output";
    Files g;
    // By name, and under names that say nothing of the compression.
    EXPECT_EQ(VRNreadcopyprob(g.env, g.lp, f.path(name).c_str(), nullptr), 0);
    EXPECT_EQ(VRNgetnumcols(g.env, g.lp), 2);
    spill(f.path("disguised.mps"), bytes);
    EXPECT_EQ(VRNreadcopyprob(g.env, g.lp, f.path("disguised.mps").c_str(), nullptr), 0);
    spill(f.path("noextension"), bytes);
    EXPECT_EQ(VRNreadcopyprob(g.env, g.lp, f.path("noextension").c_str(), nullptr), 0);
    EXPECT_EQ(VRNgetnumcols(g.env, g.lp), 2);
  }
}

// One gzip member of the text; at level 0 the data are stored blocks (no
// compression), whose first block's length and its complement are bytes 11 to
// 14 of the member, after the 10-byte header and the block's header byte.
std::string gzip_member(const std::string &in, int level = 6) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&zs, in.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef *>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string bzip2_stream(const std::string &in) {
  unsigned len = static_cast<unsigned>(in.size() + in.size() / 100 + 1024);
  std::string out(len, '\0');
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char *>(in.data()),
                                     static_cast<unsigned>(in.size()), 9, 0, 0),
            BZ_OK);
  out.resize(len);
  return out;
}

// cat a.gz b.gz and cat a.bz2 b.bz2: the model is read whole from a file and
// from memory, with the bound that only the second member holds.
TEST(ProblemFiles, CompressedModelsOfSeveralMembers) {
  const size_t cut = kModel.find("BOUNDS");
  ASSERT_NE(cut, std::string::npos);
  const std::string head = kModel.substr(0, cut), tail = kModel.substr(cut);
  const std::string kinds[] = {gzip_member(head) + gzip_member(tail), bzip2_stream(head) + bzip2_stream(tail)};
  for (const std::string &bytes : kinds) {
    SCOPED_TRACE(bytes[0] == 'B' ? "bzip2" : "gzip");
    Files f;
    spill(f.path("two.mps"), bytes);
    for (int from_memory = 0; from_memory < 2; ++from_memory) {
      SCOPED_TRACE(from_memory ? "memory" : "file");
      int st = from_memory ? VRNEreadcopyprob(f.env, f.lp, "two.mps", bytes.data(),
                                              static_cast<VRNLONG>(bytes.size()), nullptr)
                           : f.read("two.mps");
      ASSERT_EQ(st, 0);
      EXPECT_EQ(VRNgetnumcols(f.env, f.lp), 2);
      double ub = 0;
      ASSERT_EQ(VRNgetub(f.env, f.lp, &ub, 0, 0), 0);
      EXPECT_EQ(ub, 3.0);
    }
  }
}

// A wrong check value: the same I/O error from a file and from memory, never
// a parse error of the bytes taken as text.
TEST(ProblemFiles, CorruptCompressedModelsGiveOneError) {
  std::string gz = gzip_member(kModel), bz = bzip2_stream(kModel);
  gz[gz.size() - 8] = static_cast<char>(gz[gz.size() - 8] ^ 1);
  bz[bz.size() - 3] = static_cast<char>(bz[bz.size() - 3] ^ 1);
  for (const std::string &bytes : {gz, bz}) {
    SCOPED_TRACE(bytes[0] == 'B' ? "bzip2" : "gzip");
    Files f;
    spill(f.path("bad.mps"), bytes);
    EXPECT_EQ(f.read("bad.mps"), VRNERR_FILE_IO);
    EXPECT_EQ(VRNEreadcopyprob(f.env, f.lp, "bad.mps", bytes.data(), static_cast<VRNLONG>(bytes.size()), nullptr),
              VRNERR_FILE_IO);
  }
}

// Each refused file gets the status of its failure and one line, the last
// printed and the one the environment gives for the status, that names the
// file as given and says what is wrong with it.
TEST(ProblemFiles, RefusedFilesSayWhatIsWrong) {
  std::string model;
  for (int j = 0; j < 400; ++j) model += "    x" + std::to_string(j) + "  obj  1  r  1\n";
  model = "NAME          big\nROWS\n N  obj\n L  r\nCOLUMNS\n" + model + "RHS\n    rhs  r  4\nENDATA\n";
  const std::string gz = gzip_member(model), bz = bzip2_stream(model);
  std::string stored = gzip_member(model, 0);
  stored[13] = static_cast<char>(stored[13] ^ 0x5a);   // the complement of the length no longer matches
  std::string bz_damaged = bz;
  const size_t bz_at = bz.size() / 2;
  bz_damaged[bz_at] = static_cast<char>(bz_damaged[bz_at] ^ 0xff);
  const std::string xz = std::string("\xfd" "7zXZ\0", 6) + std::string(40, 'q');
  struct Case {
    const char *what;
    const char *file;
    std::string bytes;         // the file's content
    bool directory;            // made as a directory instead
    bool missing;              // not made at all
    int status;
    std::vector<std::string> says;   // pieces of the line after the name's own quote ("@" is the path)
    int64_t fails_after;       // for bzip2 damage: the line's byte lies after this one and not past the end
  };
  const std::string half_gz = std::to_string(gz.size() / 2), half_bz = std::to_string(bz.size() / 2);
  const std::vector<Case> cases = {
      {"missing compressed file", "x.mps.gz", "", false, true, VRNERR_FAIL_OPEN_READ,
       {"VIRNO Error  1423: Could not open file '@' for reading (nor as '@.mps').\n"}, -1},
      {"missing compressed LP file", "x.lp.gz", "", false, true, VRNERR_FAIL_OPEN_READ,
       {"VIRNO Error  1423: Could not open file '@' for reading (nor as '@.lp').\n"}, -1},
      {"directory", "d.mps", "", true, false, VRNERR_FILE_IO,
       {"VIRNO Error  1426: Low-level file I/O error: '@' is a directory, not a file.\n"}, -1},
      {"gzip cut short", "cut.mps.gz", gz.substr(0, gz.size() / 2), false, false, VRNERR_FILE_IO,
       {"VIRNO Error  1426: Low-level file I/O error: the gzip data of '@' is cut short (the file ends at byte " +
        half_gz + " inside it).\n"},
       -1},
      {"gzip damaged", "bad.mps.gz", stored, false, false, VRNERR_FILE_IO,
       {"VIRNO Error  1426: Low-level file I/O error: the gzip data of '@' is damaged: its decoding fails at byte "
        "15.\n"},
       -1},
      {"bzip2 cut short", "cut.mps.bz2", bz.substr(0, bz.size() / 2), false, false, VRNERR_FILE_IO,
       {"VIRNO Error  1426: Low-level file I/O error: the bzip2 data of '@' is cut short (the file ends at byte " +
        half_bz + " inside it).\n"},
       -1},
      {"bzip2 damaged", "bad.mps.bz2", bz_damaged, false, false, VRNERR_FILE_IO,
       {"VIRNO Error  1426: Low-level file I/O error: the bzip2 data of '@' is damaged: its decoding fails at byte "},
       static_cast<int64_t>(bz_at)},
      {"xz by its bytes", "m.mps.xz", xz, false, false, VRNERR_BAD_FILETYPE,
       {"VIRNO Error  1424: Invalid filetype: '@' is compressed with xz, which is not supported (gzip and bzip2 "
        "are).\n"},
       -1},
      {"zstd by its name", "m.zst", "hello\n", false, false, VRNERR_BAD_FILETYPE,
       {"Invalid filetype: '@' is compressed with zstd, which is not supported (gzip and bzip2 are).\n"}, -1},
      {"format untold", "m.dat", "hello\n", false, false, VRNERR_BAD_FILETYPE,
       {"VIRNO Error  1424: Invalid filetype: neither the name of '@' (.lp, .mps, .qps, .sav, .net, .min, also "
        "before .gz or .bz2) nor its first bytes tell its format.\n"},
       -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Files f;
    const std::string path = f.path(c.file);
    if (c.directory)
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    else if (!c.missing)
      spill(path, c.bytes);
    EXPECT_EQ(f.read(c.file), c.status);
    ASSERT_FALSE(f.errors.empty());
    const std::string &line = f.errors.back();
    char recorded[VRNMESSAGEBUFSIZE] = {0};
    ASSERT_NE(VRNgeterrorstring(f.env, c.status, recorded), nullptr);
    EXPECT_EQ(std::string(recorded), line);
    for (std::string piece : c.says) {
      for (size_t at = piece.find('@'); at != std::string::npos; at = piece.find('@', at + path.size()))
        piece.replace(at, 1, path);
      EXPECT_NE(line.find(piece), std::string::npos) << line;
    }
    if (c.fails_after >= 0) {
      const size_t at = line.rfind("byte ");
      ASSERT_NE(at, std::string::npos) << line;
      const long long n = std::atoll(line.c_str() + at + 5);
      EXPECT_GT(n, c.fails_after) << line;
      EXPECT_LE(n, static_cast<long long>(c.bytes.size())) << line;
    }
    if (c.missing) {
      EXPECT_EQ(f.errors.size(), 1u);   // one line for the name and the name tried after it
    }
  }
}

// What a failed read must leave as it was.
struct ModelState {
  int ncols = 0, nrows = 0, stat = 0, probtype = 0;
  double objval = 0, ub0 = 0;
  std::string name, col0, ctype;
};

ModelState state_of(VRNENVptr env, VRNLPptr lp) {
  ModelState m;
  m.ncols = VRNgetnumcols(env, lp);
  m.nrows = VRNgetnumrows(env, lp);
  m.stat = VRNgetstat(env, lp);
  m.probtype = VRNgetprobtype(env, lp);
  if (VRNgetobjval(env, lp, &m.objval)) m.objval = -1;
  EXPECT_EQ(VRNgetub(env, lp, &m.ub0, 0, 0), 0);
  char buf[512];
  int surplus = 0;
  EXPECT_EQ(VRNgetprobname(env, lp, buf, sizeof buf, &surplus), 0);
  m.name = buf;
  char *names[1] = {nullptr};
  EXPECT_EQ(VRNgetcolname(env, lp, names, buf, sizeof buf, &surplus, 0, 0), 0);
  m.col0 = names[0] ? names[0] : "";
  if (m.probtype == 1) {
    char ct[8] = {0};
    EXPECT_EQ(VRNgetctype(env, lp, ct, 0, m.ncols - 1), 0);
    m.ctype.assign(ct, static_cast<size_t>(m.ncols));
  }
  return m;
}

void expect_same(const ModelState &a, const ModelState &b) {
  EXPECT_EQ(a.ncols, b.ncols);
  EXPECT_EQ(a.nrows, b.nrows);
  EXPECT_EQ(a.stat, b.stat);
  EXPECT_EQ(a.probtype, b.probtype);
  EXPECT_EQ(a.objval, b.objval);
  EXPECT_EQ(a.ub0, b.ub0);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.col0, b.col0);
  EXPECT_EQ(a.ctype, b.ctype);
}

// A read that fails, whatever the step that fails (the parse, the stream, or
// the loading of parts this build cannot hold), leaves the problem that was
// there with its solution and status; a read that succeeds then replaces it.
TEST(ProblemFiles, FailedReadsChangeNothing) {
  const std::string other =
      "NAME          other\nROWS\n N  obj\n L  r1\n G  r2\n E  r3\nCOLUMNS\n    x  obj  1  r1  1\n    x  r2  1\n"
      "    y  obj  2  r3  1\n";
  std::string gz = gzip_member(other + "RHS\nENDATA\n");
  gz.resize(gz.size() - 6);
  struct Case {
    const char *what;
    std::string text;
    int status;   // 0: any failure
  } cases[] = {
      {"QUADOBJ pair twice", other + "RHS\nQUADOBJ\n    x x 1\n    x y 1\n    y x 1\nENDATA\n", VRNERR_Q_DUP_ENTRY},
      {"QMATRIX not symmetric", other + "RHS\nQMATRIX\n    x x 1\n    x y 1\nENDATA\n", VRNERR_Q_NOT_SYMMETRIC},
      {"SOS weights", other + "RHS\nSOS\n S1 s\n    x 1\n    y 1\nENDATA\n", VRNERR_UNIQUE_WEIGHTS},
      {"parse error", other + "RHS\n    rhs  r1  abc\nENDATA\n", 0},
      {"no ENDATA", other + "RHS\n    rhs  r1  1\n", 0},
      {"cut gzip", gz, VRNERR_FILE_IO},
  };
  for (int mip = 0; mip < 2; ++mip) {
    Files f;
    spill(f.path("old.mps"), kModel);
    ASSERT_EQ(f.read("old.mps"), 0);
    if (mip) {
      const int idx[1] = {1};
      ASSERT_EQ(VRNchgctype(f.env, f.lp, 1, idx, "I"), 0);
    } else {
      ASSERT_EQ(VRNprimopt(f.env, f.lp), 0);
      ASSERT_EQ(VRNgetstat(f.env, f.lp), VRN_STAT_OPTIMAL);
    }
    const ModelState before = state_of(f.env, f.lp);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (mip ? " into a MIP" : " into a solved LP"));
      spill(f.path("bad.mps"), c.text);
      int st = f.read("bad.mps");
      int mst = VRNEreadcopyprob(f.env, f.lp, "bad.mps", c.text.data(), static_cast<VRNLONG>(c.text.size()), nullptr);
      if (c.status) {
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(mst, c.status);
      } else {
        EXPECT_NE(st, 0);
        EXPECT_EQ(mst, st);
      }
      expect_same(state_of(f.env, f.lp), before);
    }
    // A good read replaces the model.
    spill(f.path("good.mps"), other + "RHS\nENDATA\n");
    ASSERT_EQ(f.read("good.mps"), 0);
    EXPECT_EQ(VRNgetnumrows(f.env, f.lp), 3);
    EXPECT_EQ(VRNgetprobtype(f.env, f.lp), 0);
    EXPECT_EQ(VRNgetstat(f.env, f.lp), 0);
  }
}

// A piecewise-linear definition whose only breakpoint lies at an infinite x
// has no finite breakpoint: both LP readers refuse it as ill-defined and keep
// the model, instead of loading a function that no file can give back.
TEST(ProblemFiles, PiecewiseLinearWithoutAFiniteBreakpointIsRefused) {
  const char *texts[] = {
      "min\n x + 0 u + 0 v\nst\n c: x >= 0\npwl\n p: v = u -1 (0, 0) (1,2)\n 0.5\n v = x\n 2 (2111111111111111111111111,1) "
      "-3\nend\n",
      "min\n x + 0 v\nst\n c: x >= 0\npwl\n p: v = x 2 (1e30, 1) -3\nend\n",
  };
  for (int parsed = 0; parsed < 2; ++parsed) {
    Files f;
    ASSERT_EQ(VRNsetintparam(f.env, 1152, parsed), 0);
    spill(f.path("old.mps"), kModel);
    ASSERT_EQ(f.read("old.mps"), 0);
    const ModelState before = state_of(f.env, f.lp);
    for (const char *t : texts) {
      SCOPED_TRACE(std::string(parsed ? "generated parser: " : "default reader: ") + t);
      EXPECT_EQ(VRNEreadcopyprob(f.env, f.lp, "bad.lp", t, static_cast<VRNLONG>(std::strlen(t)), nullptr),
                VRNERR_ILL_DEFINED_PWL);
      expect_same(state_of(f.env, f.lp), before);
      EXPECT_EQ(VRNgetnumpwl(f.env, f.lp), 0);
    }
  }
}

TEST(ProblemFiles, WriterChoice) {
  Files f;
  spill(f.path("m.mps"), kModel);
  ASSERT_EQ(f.read("m.mps"), 0);
  struct Case {
    const char *file;
    const char *type;
    int status;
  };
  const Case cases[] = {
      {"w.mps", nullptr, 0},
      {"w.rew", nullptr, 0},
      {"w.dat", "rew", 0},
      {"w.dat", "RMP", 0},
      {"w.lp.gz", nullptr, 0},
      {"w.sav", nullptr, 0},
      {"w.dat", "sav", 0},
      {"w.dat", "SAVE", VRNERR_BAD_FILETYPE},
      {"w.dat", "MPSX", VRNERR_BAD_FILETYPE},
      {"w.gz", nullptr, VRNERR_BAD_FILETYPE},
      {"w", nullptr, VRNERR_BAD_FILETYPE},
      {"w.long", nullptr, VRNERR_BAD_FILETYPE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + "/" + (c.type ? c.type : "-"));
    EXPECT_EQ(VRNwriteprob(f.env, f.lp, f.path(c.file).c_str(), c.type), c.status);
  }
  EXPECT_EQ(VRNwriteprob(f.env, f.lp, nullptr, "mps"), VRNERR_NO_FILENAME);
  // The SAV file written by type reads back by its probe, without a name that says so.
  EXPECT_EQ(VRNreadcopyprob(f.env, f.lp, f.path("w.dat").c_str(), nullptr), 0);
  EXPECT_EQ(VRNgetnumcols(f.env, f.lp), 2);
  // The LP file by its extension, compressed by its suffix.
  std::string lpgz = slurp(f.path("w.lp.gz"));
  ASSERT_GE(lpgz.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(lpgz[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(lpgz[1]), 0x8b);
  std::string rewritten = slurp(f.path("w.rew"));
  EXPECT_NE(rewritten.find("    x1        obj"), std::string::npos) << rewritten;
  EXPECT_EQ(VRNSreadcopyprob(f.env, f.lp, f.path("w.rew").c_str(), "MPS"), 0);
  EXPECT_EQ(VRNLwriteprob(f.env, f.lp, f.path("v.mps").c_str(), nullptr), 0);
}

TEST(ProblemFiles, DeviceAndBufferForms) {
  Files f;
  ASSERT_EQ(VRNEreadcopyprob(f.env, f.lp, "buffer.mps", kModel.data(), static_cast<VRNLONG>(kModel.size()), nullptr),
            0);
  char name[64];
  int surplus = 0;
  ASSERT_EQ(VRNgetprobname(f.env, f.lp, name, sizeof name, &surplus), 0);
  EXPECT_STREQ(name, "buffer.mps");
  EXPECT_EQ(VRNEreadcopyprob(f.env, f.lp, "b", kModel.data(), static_cast<VRNLONG>(kModel.size()), nullptr), 0);
  EXPECT_EQ(VRNEreadcopyprob(f.env, f.lp, "b.mps", nullptr, 5, nullptr), VRNERR_NULL_POINTER);
  vrniodevice *dev = nullptr;
  ASSERT_EQ(VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev), 0);
  EXPECT_EQ(VRNEwriteprobdev(f.env, f.lp, "out.mps", nullptr, nullptr), VRNERR_NULL_POINTER);
  ASSERT_EQ(VRNEwriteprobdev(f.env, f.lp, "out.mps", dev, nullptr), 0);
  std::string text(static_cast<const char *>(VRNEiodeviceMemoryData(dev)),
                   static_cast<size_t>(VRNEiodeviceMemoryLength(dev)));
  EXPECT_NE(text.find(" UP bnd       x                               3\n"), std::string::npos) << text;
  VRNEiodeviceClose(&dev);
  // A gzip device output reads back from memory.
  ASSERT_EQ(VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev), 0);
  ASSERT_EQ(VRNSEwriteprobdev(f.env, f.lp, "out.mps.gz", dev, nullptr), 0);
  std::string gz(static_cast<const char *>(VRNEiodeviceMemoryData(dev)),
                 static_cast<size_t>(VRNEiodeviceMemoryLength(dev)));
  VRNEiodeviceClose(&dev);
  EXPECT_EQ(gz[0], '\x1f');
  EXPECT_EQ(VRNEreadcopyprob(f.env, f.lp, "in.mps", gz.data(), static_cast<VRNLONG>(gz.size()), nullptr), 0);
  EXPECT_EQ(VRNgetnumcols(f.env, f.lp), 2);
}

// Lazy constraints and user cuts are enforced and used by the MIP search, so a
// model file that holds them is mixed-integer even when every column is
// continuous, whichever reader reads it. Each model is read with both LP
// readers and the MPS reader, solved by the entry its type calls for (as
// vrnsolve does), checked on the model's own data, then written as LP and MPS
// and read back by every reader.

// A row over the columns x and y.
struct PairRow {
  double ax, ay;
  char sense;
  double rhs;
};

struct CutModel {
  const char *name;
  std::string lp, mps;
  int type;                                   // problem type every reader must give
  int objsen;                                 // VRN_MIN or VRN_MAX
  double cx, cy, qx, qy;                      // objective cx x + cy y + (qx x^2 + qy y^2) / 2
  double ub;                                  // 0 <= x, y <= ub
  std::vector<PairRow> rows, lazy, cuts;
  double optimum, x, y;                       // worked out by hand
};

bool holds(const PairRow &r, double x, double y, double tol) {
  double a = r.ax * x + r.ay * y;
  return r.sense == 'L' ? a <= r.rhs + tol : r.sense == 'G' ? a >= r.rhs - tol : std::fabs(a - r.rhs) <= tol;
}

int solve_by_type(VRNENVptr env, VRNLPptr lp) {
  int type = VRNgetprobtype(env, lp);
  if (type == VRNPROB_MILP || type == VRNPROB_MIQP || type == VRNPROB_MIQCP) return VRNmipopt(env, lp);
  if (type == VRNPROB_QP) return VRNqpopt(env, lp);
  return VRNlpopt(env, lp);
}

// The type, the stored rows kept apart, and the solution of the problem. The
// MPS writer writes a maximisation as the minimisation of the negated
// objective (negated true).
void expect_solved_model(VRNENVptr env, VRNLPptr lp, const CutModel &m, bool negated = false) {
  ASSERT_EQ(VRNgetnumcols(env, lp), 2);
  EXPECT_EQ(VRNgetobjsen(env, lp), negated ? -m.objsen : m.objsen);
  EXPECT_EQ(VRNgetprobtype(env, lp), m.type);
  EXPECT_EQ(VRNgetnumlazyconstraints(env, lp), static_cast<int>(m.lazy.size()));
  EXPECT_EQ(VRNgetnumusercuts(env, lp), static_cast<int>(m.cuts.size()));
  ASSERT_EQ(solve_by_type(env, lp), 0);
  int stat = VRNgetstat(env, lp);
  if (m.type == VRNPROB_MILP || m.type == VRNPROB_MIQP)
    EXPECT_TRUE(stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) << stat;
  else
    EXPECT_EQ(stat, VRN_STAT_OPTIMAL);
  int jx = -1, jy = -1;
  ASSERT_EQ(VRNgetcolindex(env, lp, "x", &jx), 0);
  ASSERT_EQ(VRNgetcolindex(env, lp, "y", &jy), 0);
  double v[2] = {};
  ASSERT_EQ(VRNgetx(env, lp, v, 0, 1), 0);
  const double x = v[jx], y = v[jy];
  const double tol = 1e-6;
  EXPECT_GE(x, -tol);
  EXPECT_LE(x, m.ub + tol);
  EXPECT_GE(y, -tol);
  EXPECT_LE(y, m.ub + tol);
  for (const PairRow &r : m.rows) EXPECT_TRUE(holds(r, x, y, tol)) << "row violated at " << x << ", " << y;
  for (const PairRow &r : m.lazy) EXPECT_TRUE(holds(r, x, y, tol)) << "lazy constraint violated at " << x << ", " << y;
  for (const PairRow &r : m.cuts) EXPECT_TRUE(holds(r, x, y, tol)) << "user cut violated at " << x << ", " << y;
  const double value = m.cx * x + m.cy * y + 0.5 * (m.qx * x * x + m.qy * y * y);
  EXPECT_NEAR(value, m.optimum, 1e-5);
  EXPECT_NEAR(x, m.x, 1e-4);
  EXPECT_NEAR(y, m.y, 1e-4);
  double objval = 0.0;
  ASSERT_EQ(VRNgetobjval(env, lp, &objval), 0);
  EXPECT_NEAR(objval, negated ? -m.optimum : m.optimum, 1e-5);
}

struct TextReader {
  const char *name;
  int lp_reader;   // hidden parameter 1152
  const char *file;
};

const TextReader kReaders[] = {{"default LP reader", 0, "m.lp"}, {"generated LP reader", 1, "m.lp"}, {"MPS reader", 0, "m.mps"}};

TEST(ProblemFiles, RowsKeptApartMakeTheModelMixedInteger) {
  const std::vector<CutModel> models = {
      // max 2x + y, x + 2y <= 4, lazy x - y <= 1: the LP alone stops at
      // (3, 0.5) with 6.5; the lazy constraint moves the optimum to (2, 1).
      {"lazy constraint",
       "Maximize\n obj: 2 x + y\nSubject To\n c1: x + 2 y <= 4\nLazy Constraints\n l1: x - y <= 1\n"
       "Bounds\n x <= 3\n y <= 3\nEnd\n",
       "NAME          lazy\nOBJSENSE\n    MAX\nROWS\n N  obj\n L  c1\nLAZYCONS\n L  l1\nCOLUMNS\n"
       "    x  obj  2  c1  1\n    x  l1  1\n    y  obj  1  c1  2\n    y  l1  -1\nRHS\n    rhs  c1  4  l1  1\n"
       "BOUNDS\n UP bnd x 3\n UP bnd y 3\nENDATA\n",
       VRNPROB_MILP, VRN_MAX, 2, 1, 0, 0, 3, {{1, 2, 'L', 4}}, {{1, -1, 'L', 1}}, {}, 5, 2, 1},
      // The same optimum with x - y <= 1 a row and the valid cut x + y <= 3.
      {"user cut",
       "Maximize\n obj: 2 x + y\nSubject To\n c1: x + 2 y <= 4\n c2: x - y <= 1\nUser Cuts\n u1: x + y <= 3\n"
       "Bounds\n x <= 3\n y <= 3\nEnd\n",
       "NAME          cuts\nOBJSENSE\n    MAX\nROWS\n N  obj\n L  c1\n L  c2\nUSERCUTS\n L  u1\nCOLUMNS\n"
       "    x  obj  2  c1  1\n    x  c2  1  u1  1\n    y  obj  1  c1  2\n    y  c2  -1  u1  1\n"
       "RHS\n    rhs  c1  4  c2  1\n    rhs  u1  3\nBOUNDS\n UP bnd x 3\n UP bnd y 3\nENDATA\n",
       VRNPROB_MILP, VRN_MAX, 2, 1, 0, 0, 3, {{1, 2, 'L', 4}, {1, -1, 'L', 1}}, {}, {{1, 1, 'L', 3}}, 5, 2, 1},
      // min x^2 + y^2 - 4x - 4y: (2, 2) with -8 alone; the lazy constraint
      // x + y <= 2 gives (1, 1) with -6.
      {"quadratic objective with a lazy constraint",
       "Minimize\n obj: -4 x - 4 y + [ 2 x ^ 2 + 2 y ^ 2 ] / 2\nSubject To\n c1: x + y <= 5\n"
       "Lazy Constraints\n l1: x + y <= 2\nBounds\n x <= 3\n y <= 3\nEnd\n",
       "NAME          qlazy\nROWS\n N  obj\n L  c1\nLAZYCONS\n L  l1\nCOLUMNS\n"
       "    x  obj  -4  c1  1\n    x  l1  1\n    y  obj  -4  c1  1\n    y  l1  1\nRHS\n    rhs  c1  5  l1  2\n"
       "BOUNDS\n UP bnd x 3\n UP bnd y 3\nQUADOBJ\n    x  x  2\n    y  y  2\nENDATA\n",
       VRNPROB_MIQP, VRN_MIN, -4, -4, 2, 2, 3, {{1, 1, 'L', 5}}, {{1, 1, 'L', 2}}, {}, -6, 1, 1},
  };
  for (const CutModel &m : models) {
    for (const TextReader &r : kReaders) {
      SCOPED_TRACE(std::string(m.name) + ", " + r.name);
      Files f;
      const std::string &text = std::string(r.file) == "m.mps" ? m.mps : m.lp;
      ASSERT_EQ(VRNsetintparam(f.env, 1152, r.lp_reader), 0);
      ASSERT_EQ(VRNEreadcopyprob(f.env, f.lp, r.file, text.data(), static_cast<VRNLONG>(text.size()), nullptr), 0)
          << Files::all(f.errors);
      expect_solved_model(f.env, f.lp, m);
      // Written by the LP and the MPS writers and read back by every reader,
      // the model keeps its type and its optimum.
      for (const char *written : {"w.lp", "w.mps"}) {
        ASSERT_EQ(VRNwriteprob(f.env, f.lp, f.path(written).c_str(), nullptr), 0);
        const bool lp_file = std::string(written) == "w.lp";
        for (int reader : {0, 1}) {
          if (!lp_file && reader == 1) continue;   // one MPS reader
          SCOPED_TRACE(std::string("read back from ") + written + " with LP reader " + std::to_string(reader));
          ASSERT_EQ(VRNsetintparam(f.env, 1152, reader), 0);
          int st = -1;
          VRNLPptr back = VRNcreateprob(f.env, &st, "back");
          ASSERT_EQ(st, 0);
          EXPECT_EQ(VRNreadcopyprob(f.env, back, f.path(written).c_str(), nullptr), 0)
              << slurp(f.path(written)) << Files::all(f.errors);
          expect_solved_model(f.env, back, m, !lp_file && m.objsen == VRN_MAX);
          VRNfreeprob(f.env, &back);
        }
      }
    }
  }
}

}  // namespace

namespace {

// User cuts and lazy constraints make a model mixed-integer as far as the
// problem keeps them: a block of them without coefficients is dropped (lazy
// rows that no point satisfies aside), and a file whose only such rows are
// dropped reads as the continuous model it is, the type it keeps when
// written and read back.
TEST(ProblemFiles, DroppedCutRowsLeaveTheModelContinuous) {
  const std::string head = "NAME\nROWS\n N  obj\n L  c1\n";
  const std::string body = "COLUMNS\n    x  obj  1  c1  1\nRHS\n    rhs  c1  4\n";
  const struct {
    const char *what;
    std::string text;
    int type, cuts, lazy;
    bool lp_form = true;   // the model can be written as LP text too (an empty Q cannot)
  } cases[] = {
      {"an empty user cut", head + "USERCUTS\n G  u1\n" + body + "ENDATA\n", VRNPROB_LP, 0, 0},
      {"an empty user cut with a quadratic objective", head + "USERCUTS\n G  u1\n" + body + "QMATRIX\n    x  x  2\nENDATA\n",
       VRNPROB_QP, 0, 0},
      {"an empty lazy row every point meets", head + "LAZYCONS\n L  l1\n" + body + "    rhs  l1  1\nENDATA\n",
       VRNPROB_LP, 0, 0},
      {"an empty lazy row no point meets", head + "LAZYCONS\n G  l1\n" + body + "    rhs  l1  1\nENDATA\n",
       VRNPROB_MILP, 0, 1},
      // A fuzzer's input: no columns, one empty user cut, an empty objective
      // matrix, no ENDATA.
      {"the fuzzer's file", "NAME\nROWS\n No\nUSERCUTS\n G2\nCOLUMNS\nQMATRIX", VRNPROB_QP, 0, 0, false},
      {"a user cut with a coefficient", head + "USERCUTS\n G  u1\nCOLUMNS\n    x  obj  1  c1  1\n    x  u1  1\n"
                                               "RHS\n    rhs  c1  4\nENDATA\n",
       VRNPROB_MILP, 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Files f;
    ASSERT_EQ(VRNEreadcopyprob(f.env, f.lp, "m.mps", c.text.data(), static_cast<VRNLONG>(c.text.size()), nullptr), 0)
        << Files::all(f.errors);
    EXPECT_EQ(VRNgetprobtype(f.env, f.lp), c.type);
    EXPECT_EQ(VRNgetnumusercuts(f.env, f.lp), c.cuts);
    EXPECT_EQ(VRNgetnumlazyconstraints(f.env, f.lp), c.lazy);
    for (const char *written : {"w.mps", "w.lp"}) {
      SCOPED_TRACE(written);
      if (!c.lp_form && std::string(written) == "w.lp") continue;
      ASSERT_EQ(VRNwriteprob(f.env, f.lp, f.path(written).c_str(), nullptr), 0);
      int st = -1;
      VRNLPptr back = VRNcreateprob(f.env, &st, "back");
      ASSERT_EQ(VRNreadcopyprob(f.env, back, f.path(written).c_str(), nullptr), 0) << slurp(f.path(written));
      EXPECT_EQ(VRNgetprobtype(f.env, back), c.type) << slurp(f.path(written));
      EXPECT_EQ(VRNgetnumlazyconstraints(f.env, back), c.lazy);
      VRNfreeprob(f.env, &back);
    }
  }
}

}  // namespace
