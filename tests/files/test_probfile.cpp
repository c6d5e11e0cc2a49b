// The problem-file dispatch: formats by type, name and first bytes,
// compressed files, the writer choice and the device and buffer forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
      {"m12", bytes, nullptr, VRNERR_UNSUPPORTED_OPERATION},     // a control byte: SAV
      {"m13", old_sav, nullptr, VRNERR_UNSUPPORTED_OPERATION},   // the older SAV form
      {"m14", "", nullptr, VRNERR_BAD_FILETYPE},
      {"m15", "xyz\n", nullptr, VRNERR_BAD_FILETYPE},
      {"m16.net", kModel, nullptr, VRNERR_UNSUPPORTED_OPERATION},
      {"m17.sav", kModel, "SAVE", VRNERR_UNSUPPORTED_OPERATION},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    spill(f.path(c.file), c.content);
    EXPECT_EQ(f.read(c.file, c.type), c.status);
    if (c.status == 0) {
      EXPECT_EQ(VRNgetnumcols(f.env, f.lp), 2);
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
      {"w.lp.gz", nullptr, VRNERR_UNSUPPORTED_OPERATION},
      {"w.sav", nullptr, VRNERR_UNSUPPORTED_OPERATION},
      {"w.dat", "sav", VRNERR_UNSUPPORTED_OPERATION},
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

}  // namespace
