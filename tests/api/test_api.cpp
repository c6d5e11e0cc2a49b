// The API frame: the dispatch record, the entry shapes, the answers of empty
// slots, the check steps of the implementations, and the environment, channel,
// parameter, callback and timer operations of the three families.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/api.h"
#include "problem/model/api_check.h"
#include "api_slots.h"
#include "runtime/env.h"
#include "runtime/param.h"
#include "api/remote.h"
#include "api/serial.h"
#include "test_support.h"
#include "virnolib.h"

extern const ApiSlot api_table_VRN_core[];
extern const ApiSlot api_table_VRN_E[];
extern const ApiSlot api_table_VRN_remote[];
extern const ApiSlot api_selftest_table_VRN[];
extern const ApiSlot api_selftest_table_VRNS[];
extern const ApiSlot api_selftest_table_VRNL[];

namespace {

using Capture = vtest::TextCapture;

// A root environment opened through the API with its error channel captured.
struct ApiEnv : vtest::ApiEnv {
  Environment *record() const { return api_resolve(env); }
};

const char *const kLine1811 = "VIRNO Error  1811: Attempt to invoke unsupported operation.\n";

// ---------------------------------------------------------------------------
// The dispatch record and its tables

TEST(DispatchRecord, RowsGroupsAndEmptySlots) {
  const DispatchRecord &d = api_dispatch_record;
  const int sizes[] = {79, 2, 251, 9, 1, 132, 47, 9, 11};
  for (int row = 0; row < 3; ++row) {
    for (int g = 0; g < 9; ++g) {
      auto *t = static_cast<const ApiSlot *>(d.words[row * API_ROW_WORDS + g]);
      ASSERT_NE(t, nullptr) << row << " " << g;
      EXPECT_EQ(t[sizes[g]], nullptr) << "table " << g << " ends in a null word";
    }
    auto *dm = static_cast<const DistMipGroupRecord *>(d.words[row * API_ROW_WORDS + API_GROUP_DISTMIP]);
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->flags, 1);
    for (ApiSlot s : dm->slots) EXPECT_EQ(s, nullptr);
    auto *rr = static_cast<const ReservedGroupRecord *>(d.words[row * API_ROW_WORDS + API_GROUP_RESERVED]);
    ASSERT_NE(rr, nullptr);
    EXPECT_EQ(rr->slot, nullptr);
    EXPECT_EQ(rr->flags, 1);
    EXPECT_EQ(d.words[row * API_ROW_WORDS + 11], nullptr);
  }
  for (int w = 36; w < API_DISPATCH_WORDS; ++w) EXPECT_EQ(d.words[w], nullptr) << w;
  for (int s : {20, 21, 22, 23, 24, 57}) EXPECT_EQ(api_table_VRN_E[s], nullptr) << s;
  for (int s : {0, 1, 6, 7, 8}) EXPECT_EQ(api_table_VRN_remote[s], nullptr) << s;
  for (int s : {2, 3, 4, 5}) EXPECT_NE(api_table_VRN_remote[s], nullptr) << s;
}

// Slots are the case-insensitive alphabetical positions of the names.
TEST(DispatchRecord, SlotOrder) {
  EXPECT_EQ(API_SLOT_CORE_ADDCOLS, 0);
  EXPECT_EQ(API_SLOT_CORE_CLOSEVIRNO, 32);
  EXPECT_EQ(API_SLOT_CORE_GETCHANNELS, 84);
  EXPECT_EQ(API_SLOT_CORE_GETERRORSTRING, 107);
  EXPECT_EQ(API_SLOT_CORE_MSGSTR, 187);
  EXPECT_EQ(API_SLOT_CORE_NETEXTRACT, 188);
  EXPECT_EQ(API_SLOT_CORE_ROBUSTOPT, 214);
  EXPECT_EQ(API_SLOT_CORE_SETDEFAULTS, 218);
  EXPECT_EQ(API_SLOT_CORE_WRITEPROB, 250);
  EXPECT_EQ(API_SLOT_MIP_ADDLAZYCONSTRAINTS, 0);
  EXPECT_EQ(API_SLOT_MIP_BRANCHCALLBACKBRANCHASVIRNO, 7);
  EXPECT_EQ(API_SLOT_MIP_GETBRANCHCALLBACKFUNC, 33);
  EXPECT_EQ(API_SLOT_MIP_GETINFOCALLBACKFUNC, 64);
  EXPECT_EQ(API_SLOT_MIP_SETINFOCALLBACKFUNC, 125);
  EXPECT_EQ(API_SLOT_MIP_WRITEMIPSTARTS, 131);
  EXPECT_EQ(API_SLOT_NET_NETADDARCS, 0);
  EXPECT_EQ(API_SLOT_NET_NETWRITEPROB, 46);
  EXPECT_EQ(API_SLOT_E_CACHENEWCOLS, 25);
  EXPECT_EQ(API_SLOT_E_GETCACHE, 40);
  EXPECT_EQ(API_SLOT_E_NETBASEWRITEDEV, 59);
  EXPECT_EQ(API_SLOT_E_WRITEPROBDEV, 78);
  EXPECT_EQ(API_SLOT_REMOTE_LOADLPHANDLE, 2);
  EXPECT_EQ(API_SLOT_REMOTE_STORENETHANDLE, 5);
}

// An environment, root or child, is bound to this library's record.
TEST(DispatchRecord, EnvironmentsPointAtTheRecord) {
  ApiEnv a;
  EXPECT_EQ(a.env->dispatch, &api_dispatch_record);
  int status = -1;
  VRNENVptr child = VRNparenv(a.env, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(child->dispatch, &api_dispatch_record);
  EXPECT_EQ(VRNfreeparenv(a.env, &child), 0);
}

// ---------------------------------------------------------------------------
// Entry shapes

TEST(EntryShapes, NullEnvironmentAnswers) {
  int status = -1;
  int value = 7;
  char buf[1024] = "untouched";
  EXPECT_EQ(VRNsetintparam(nullptr, 1035, 1), 1002);
  EXPECT_EQ(VRNSgetintparam(nullptr, 1035, &value), 1002);
  EXPECT_EQ(VRNLaddrows(nullptr, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr), 1002);
  EXPECT_EQ(VRNEaddsetvar(nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr), 1002);
  EXPECT_EQ(VRNgetnumcols(nullptr, nullptr), 0);
  EXPECT_EQ(VRNLgetnumnz(nullptr, nullptr), 0);
  EXPECT_EQ(VRNversion(nullptr), nullptr);
  EXPECT_EQ(VRNSgetstatstring(nullptr, 1, buf), nullptr);
  EXPECT_EQ(VRNcreateprob(nullptr, &status, "p"), nullptr);
  EXPECT_EQ(status, 1002);
  EXPECT_EQ(VRNNETcreateprob(nullptr, nullptr, "n"), nullptr);
  VRNENVptr none = nullptr;
  EXPECT_EQ(VRNcloseVIRNO(nullptr), 0);
  EXPECT_EQ(VRNcloseVIRNO(&none), 0);
  EXPECT_EQ(VRNmsg(nullptr, "%d", 1), 0);
  EXPECT_EQ(VRNmsgstr(nullptr, "x"), 0);
  EXPECT_EQ(VRNkilldnorms(nullptr), 1002);
  EXPECT_EQ(VRNEgetCache(nullptr), nullptr);
  EXPECT_EQ(VRNEobjfromx(nullptr, nullptr), 0.0);
  EXPECT_EQ(VRNSdistmipopt(nullptr, nullptr), 1002);
  // Clearing getters clear their outputs first.
  VRNLPCALLBACKFUNC f = reinterpret_cast<VRNLPCALLBACKFUNC>(&value);
  void *h = &value;
  EXPECT_EQ(VRNgetlpcallbackfunc(nullptr, &f, &h), 1002);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(h, nullptr);
  // The error string of a code 1..99999 needs no environment.
  EXPECT_STREQ(VRNgeterrorstring(nullptr, 1001, buf), "VIRNO Error  1001: Out of memory.\n");
  EXPECT_EQ(VRNgeterrorstring(nullptr, 0, buf), nullptr);
  EXPECT_EQ(VRNgeterrorstring(nullptr, 100000, buf), nullptr);
}

// A handle whose kind word says remote reaches the implementation as no environment.
TEST(EntryShapes, RemoteHandleGetsNoEnvironment) {
  ApiEnv a;
  vrnenv fake{};
  fake.magic = ENV_MAGIC;
  fake.dispatch = &api_dispatch_record;
  fake.served = a.record();
  fake.locality = ENV_REMOTE;
  int v = 0;
  EXPECT_EQ(VRNgetintparam(&fake, 1035, &v), 1002);
  EXPECT_EQ(VRNSsetintparam(&fake, 1035, 1), 1002);
  EXPECT_EQ(VRNversion(&fake), nullptr);
  fake.locality = ENV_LOCAL;
  fake.magic = 0;
  EXPECT_EQ(VRNLgetintparam(&fake, 1035, &v), 1002);
  EXPECT_EQ(a.take(), "");
}

// An operation whose body is not built answers 1811 and prints one line.
TEST(EntryShapes, UnbuiltSlotPrints1811Once) {
  ApiEnv a;
  int status = 0;
  // (the pool's quadratic-constraint slacks, once unbuilt, now check their
  // problem; an emptied slot below still shows the frame's 1811)
  EXPECT_EQ(VRNgetsolnpoolqconstrslack(a.env, nullptr, 0, nullptr, 0, 0), 1009);
  EXPECT_EQ(a.take(), "VIRNO Error  1009: No problem exists.\n");
  // (the quadratic-constraint group, once unbuilt, now checks its problem)
  EXPECT_EQ(VRNSgetnumqconstrs(a.env, nullptr), 0);
  EXPECT_EQ(a.take(), "VIRNO Error  1009: No problem exists.\n");
  // (every creator is built: the network group's, once unbuilt, now answers)
  VRNNETptr net = VRNLNETcreateprob(a.env, &status, "net");
  EXPECT_NE(net, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(VRNNETfreeprob(a.env, &net), 0);
  EXPECT_EQ(a.take(), "");
  // (ranging, the network files, the QP optimizer, the tuning and Benders,
  // once unbuilt, now answer: the built Benders entry checks its problem)
  EXPECT_EQ(VRNbendersopt(a.env, nullptr), 1009);
  EXPECT_EQ(a.take(), "VIRNO Error  1009: No problem exists.\n");
  // The built QP optimizer checks its problem instead.
  EXPECT_EQ(VRNqpopt(a.env, nullptr), 1009);
  EXPECT_EQ(a.take(), "VIRNO Error  1009: No problem exists.\n");
  // The built tuning refuses the missing status pointer.
  EXPECT_EQ(VRNtuneparam(a.env, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
            1004);
  EXPECT_EQ(a.take(), "VIRNO Error  1004: Null pointer for required data.\n");
  EXPECT_EQ(VRNEchgqcname(a.env, nullptr, 0, nullptr, nullptr), 1009);
  EXPECT_EQ(a.take(), "VIRNO Error  1009: No problem exists.\n");
  // A built extended entry checks its problem instead.
  EXPECT_EQ(VRNErangesa(a.env, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr), 1009);
  EXPECT_EQ(a.take(), "VIRNO Error  1009: No problem exists.\n");
  EXPECT_EQ(VRNgetnumqconstrs(a.env, nullptr), 0);
  EXPECT_EQ(a.take(), "VIRNO Error  1009: No problem exists.\n");
  // A built value entry checks its problem instead, and answers 0.
  EXPECT_EQ(VRNgetnumquad(a.env, nullptr), 0);
  EXPECT_EQ(a.take(), "VIRNO Error  1009: No problem exists.\n");
  // The built distributed optimizer checks its problem instead.
  EXPECT_EQ(VRNSdistmipopt(a.env, nullptr), 1004);
  EXPECT_EQ(a.take(), "VIRNO Error  1004: Null pointer for required data.\n");
  // Problem-first entries read the owner from the problem's second word.
  ApiProblemHead head{&head, a.env};
  {
    // Every problem-first operation is built: an emptied slot of a copied
    // record shows the frame's 1811 for them, without touching the problem.
    static ApiSlot core[252];
    static DispatchRecord record;
    record = api_dispatch_record;
    std::memcpy(core, api_table_VRN_core, sizeof core);
    core[API_SLOT_CORE_KILLDNORMS] = nullptr;
    record.words[API_GROUP_CORE] = core;
    const DispatchRecord *saved = a.env->dispatch;
    a.env->dispatch = &record;
    EXPECT_EQ(VRNkilldnorms(reinterpret_cast<VRNLPptr>(&head)), 1811);
    a.env->dispatch = saved;
    EXPECT_EQ(a.take(), kLine1811);
  }
  // objfromx is built (so it reads a whole problem, not just the head): on a
  // real problem without a point it answers 0.0 silently.
  {
    int st = 0;
    VRNLPptr lp = VRNcreateprob(a.env, &st, "p");
    EXPECT_EQ(VRNEobjfromx(lp, nullptr), 0.0);
    EXPECT_EQ(a.take(), "");
    VRNfreeprob(a.env, &lp);
  }
  head.self = nullptr;   // a problem whose self word is wrong
  EXPECT_EQ(VRNkillpnorms(reinterpret_cast<VRNLPptr>(&head)), 1002);
  EXPECT_EQ(a.take(), "");
}

// Without the classic core slots of the report nothing is printed.
TEST(EntryShapes, EmptyReportSlotsPrintNothing) {
  ApiEnv a;
  static ApiSlot core[252];
  static DispatchRecord record;
  record = api_dispatch_record;
  std::memcpy(core, api_table_VRN_core, sizeof core);
  core[API_SLOT_CORE_MSGSTR] = nullptr;
  core[API_SLOT_CORE_ADDROWS] = nullptr;
  record.words[API_GROUP_CORE] = core;
  const DispatchRecord *saved = a.env->dispatch;
  a.env->dispatch = &record;
  // An empty slot of the record in use answers 1811; with the record's msgstr
  // slot empty too, the report has no way to print.
  EXPECT_EQ(VRNaddrows(a.env, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            1811);
  a.env->dispatch = saved;
  EXPECT_EQ(a.take(), "");
}

// ---------------------------------------------------------------------------
// Environments

TEST(EnvironmentOps, VersionInEveryFamily) {
  ApiEnv a;
  int v = 0;
  EXPECT_STREQ(VRNversion(a.env), "12.7.1.0");
  EXPECT_STREQ(VRNSversion(a.env), "12.7.1.0");
  EXPECT_STREQ(VRNLversion(a.env), "12.7.1.0");
  for (auto fn : {VRNversionnumber, VRNSversionnumber, VRNLversionnumber}) {
    v = 0;
    EXPECT_EQ(fn(a.env, &v), 0);
    EXPECT_EQ(v, 12070100);
  }
  EXPECT_EQ(VRNversionnumber(a.env, nullptr), 1004);
}

TEST(EnvironmentOps, ChildEnvironments) {
  ApiEnv a, b;
  int status = -1;
  VRNENVptr child = VRNparenv(a.env, &status);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(status, 0);
  // A child cannot have children.
  EXPECT_EQ(VRNSparenv(child, &status), nullptr);
  EXPECT_EQ(status, 1019);
  // Closing a child is refused, and the caller's variable is nulled all the same.
  VRNENVptr copy = child;
  EXPECT_EQ(VRNcloseVIRNO(&copy), 1021);
  EXPECT_EQ(copy, nullptr);
  // Another parent's child is refused with 1003, printed, the variable kept.
  VRNENVptr keep = child;
  EXPECT_EQ(VRNfreeparenv(b.env, &keep), 1003);
  EXPECT_EQ(keep, child);
  EXPECT_EQ(b.take(), "VIRNO Error  1003: Bad argument to Callable Library routine.\n");
  VRNENVptr nothing = nullptr;
  EXPECT_EQ(VRNLfreeparenv(a.env, &nothing), 0);
  EXPECT_EQ(VRNfreeparenv(a.env, &child), 0);
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(a.record()->child_count, 0);
  // A child left alive is freed with its parent.
  VRNENVptr left = VRNLparenv(a.env, &status);
  ASSERT_NE(left, nullptr);
}

TEST(EnvironmentOps, TimersAndCores) {
  ApiEnv a;
  double t = -1, ticks = -1;
  int cores = 0;
  EXPECT_EQ(VRNgettime(a.env, &t), 0);
  EXPECT_GE(t, 0);
  EXPECT_EQ(VRNSgetdettime(a.env, &ticks), 0);
  EXPECT_GE(ticks, 0);
  EXPECT_EQ(VRNLgetnumcores(a.env, &cores), 0);
  EXPECT_GT(cores, 0);
  EXPECT_EQ(VRNgettime(a.env, nullptr), 1004);
  EXPECT_EQ(a.take(), "");
}

// Inside an informational callback only the operations that allow it run.
TEST(EnvironmentOps, InformationalCallbackState) {
  ApiEnv a;
  a.record()->state = 1;
  double t = 0;
  int cores = 0;
  EXPECT_EQ(VRNgettime(a.env, &t), 0);
  EXPECT_EQ(VRNgetnumcores(a.env, &cores), 0);
  EXPECT_EQ(VRNsetintparam(a.env, 1035, 0), 1804);
  a.record()->state = 0;
  EXPECT_EQ(a.take(), "VIRNO Error  1804: Calling routines not allowed in informational callback.\n");
}

TEST(EnvironmentOps, ErrorStringInTheApiEncoding) {
  ApiEnv a;
  char buf[1024];
  EXPECT_STREQ(VRNSgeterrorstring(a.env, 1003, buf), "VIRNO Error  1003: Bad argument to Callable Library routine.\n");
  EXPECT_EQ(VRNLgeterrorstring(a.env, 4711, buf), nullptr);
  EXPECT_EQ(VRNgeterrorstring(a.env, -1, buf), nullptr);
}

// ---------------------------------------------------------------------------
// Channels and messages

TEST(ChannelOps, DestinationsAndMessages) {
  ApiEnv a;
  VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
  ASSERT_EQ(VRNSgetchannels(a.env, &res, &warn, &err, &log), 0);
  EXPECT_EQ(err, a.errchan);
  Capture c;
  EXPECT_EQ(VRNaddfuncdest(a.env, res, &c, Capture::put), 0);
  EXPECT_EQ(VRNmsg(res, "%s %d\n", "value", 5), 8);
  EXPECT_EQ(VRNLmsgstr(res, "plain\n"), 6);
  EXPECT_EQ(c.text, "value 5\nplain\n");
  // A message longer than 1023 bytes is cut at 1023.
  std::string lng(1500, 'x');
  c.text.clear();
  EXPECT_EQ(VRNSmsg(res, "%s", lng.c_str()), 1023);
  EXPECT_EQ(c.text.size(), 1023u);
  EXPECT_EQ(VRNdelfuncdest(a.env, res, &c, Capture::put), 0);
  EXPECT_EQ(VRNdelfuncdest(a.env, res, &c, Capture::put), 1053);
  EXPECT_EQ(VRNaddfuncdest(a.env, nullptr, &c, Capture::put), 1051);
  EXPECT_EQ(VRNflushchannel(a.env, nullptr), 0);
  EXPECT_EQ(VRNflushstdchannels(a.env), 0);
  EXPECT_EQ(VRNmsgstr(res, nullptr), 0);
  EXPECT_EQ(a.take(), "VIRNO Error  1004: Null pointer for required data.\n");
}

TEST(ChannelOps, FileDestinationAndLogFile) {
  ApiEnv a;
  vtest::TempDir dir;
  std::string path = dir.file("out.txt");
  FILE *fp = VRNfopen(path.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  VRNCHANNELptr res = nullptr;
  ASSERT_EQ(VRNgetchannels(a.env, &res, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(VRNaddfpdest(a.env, res, fp), 0);
  VRNmsgstr(res, "to the file\n");
  EXPECT_EQ(VRNdelfpdest(a.env, res, fp), 0);
  EXPECT_EQ(VRNdelfpdest(a.env, res, fp), 1052);
  EXPECT_EQ(VRNaddfpdest(a.env, res, nullptr), 1052);
  // The log file receives all four channels.
  EXPECT_EQ(VRNsetlogfile(a.env, fp), 0);
  FILE *got = nullptr;
  EXPECT_EQ(VRNgetlogfile(a.env, &got), 0);
  EXPECT_EQ(got, fp);
  VRNmsgstr(res, "logged\n");
  EXPECT_EQ(VRNsetlogfile(a.env, nullptr), 0);
  EXPECT_EQ(VRNgetlogfile(a.env, &got), 0);
  EXPECT_EQ(got, nullptr);
  VRNmsgstr(res, "not logged\n");
  EXPECT_EQ(VRNfclose(fp), 0);
  FILE *in = std::fopen(path.c_str(), "r");
  ASSERT_NE(in, nullptr);
  char text[256] = {};
  size_t n = std::fread(text, 1, sizeof text - 1, in);
  std::fclose(in);
  EXPECT_EQ(std::string(text, n), "to the file\nlogged\n");
  EXPECT_EQ(VRNfclose(nullptr), EOF);
  EXPECT_EQ(VRNfputs(nullptr, nullptr), EOF);
}

// ---------------------------------------------------------------------------
// Parameters

TEST(ParamOps, EveryTypeInTheThreeFamilies) {
  ApiEnv a;
  int iv = 0;
  VRNLONG lv = 0;
  double dv = 0;
  char sv[VRN_STR_PARAM_MAX];
  EXPECT_EQ(VRNsetintparam(a.env, 1067, 3), 0);
  EXPECT_EQ(VRNSgetintparam(a.env, 1067, &iv), 0);
  EXPECT_EQ(iv, 3);
  EXPECT_EQ(VRNLsetlongparam(a.env, 1020, 12345678901LL), 0);
  EXPECT_EQ(VRNgetlongparam(a.env, 1020, &lv), 0);
  EXPECT_EQ(lv, 12345678901LL);
  EXPECT_EQ(VRNgetintparam(a.env, 1020, &iv), 0);   // long read as int: clamped
  EXPECT_EQ(iv, INT_MAX);
  EXPECT_EQ(VRNSsetdblparam(a.env, 1014, 1e-7), 0);
  EXPECT_EQ(VRNLgetdblparam(a.env, 1014, &dv), 0);
  EXPECT_EQ(dv, 1e-7);
  EXPECT_EQ(VRNsetstrparam(a.env, 1064, "/tmp/work\xe9"), 0);
  EXPECT_EQ(VRNSgetstrparam(a.env, 1064, sv), 0);
  EXPECT_STREQ(sv, "/tmp/work\xe9");   // stored and returned byte for byte
  // The longest value a setter takes is the longest a getter returns.
  std::string longest(VRN_STR_PARAM_MAX - 1, 'w');
  EXPECT_EQ(VRNsetstrparam(a.env, 1064, longest.c_str()), 0);
  EXPECT_EQ(VRNgetstrparam(a.env, 1064, sv), 0);
  EXPECT_EQ(std::string(sv), longest);
  EXPECT_EQ(VRNSsetstrparam(a.env, 1064, (longest + "w").c_str()), 1026);
  EXPECT_EQ(a.take(), "VIRNO Error  1026: String parameter is too long.\n");
  EXPECT_EQ(VRNLsetstrparam(a.env, 1144, "auto"), 0);
  EXPECT_EQ(VRNgetstrparam(a.env, 1144, sv), 0);
  EXPECT_STREQ(sv, "auto");
  int def = 0, mn = 0, mx = 0;
  EXPECT_EQ(VRNinfointparam(a.env, 1020, &def, &mn, &mx), 0);
  EXPECT_EQ(mx, INT_MAX);
  double dd = 0, dmin = 0, dmax = 0;
  EXPECT_EQ(VRNSinfodblparam(a.env, 1014, &dd, &dmin, &dmax), 0);
  EXPECT_EQ(dd, 1e-6);
  VRNLONG ld = 0;
  EXPECT_EQ(VRNLinfolongparam(a.env, 1020, &ld, nullptr, nullptr), 0);
  EXPECT_EQ(VRNinfostrparam(a.env, 1144, sv), 0);
  char name[VRN_STR_PARAM_MAX];
  EXPECT_EQ(VRNgetparamname(a.env, 1144, name), 0);
  EXPECT_STREQ(name, "VRN_PARAM_CPUMASK");
  int num = 0, type = 0;
  EXPECT_EQ(VRNSgetparamnum(a.env, "VRNPARAM_CPUmask", &num), 0);
  EXPECT_EQ(num, 1144);
  EXPECT_EQ(VRNLgetparamtype(a.env, 1144, &type), 0);
  EXPECT_EQ(type, VRN_PARAMTYPE_STRING);
  EXPECT_EQ(a.take(), "");
  // Failures are printed once.
  EXPECT_EQ(VRNsetintparam(a.env, 1000, 1), 1013);
  EXPECT_EQ(VRNsetstrparam(a.env, 1064, nullptr), 1004);
  EXPECT_EQ(VRNgetparamnum(a.env, "VRN_PARAM_NONE_SUCH", &num), 1028);
  EXPECT_EQ(a.take(),
            "VIRNO Error  1013: Bad parameter number to VIRNO parameter routine.\n"
            "VIRNO Error  1004: Null pointer for required data.\n"
            "VIRNO Error  1028: Bad parameter name to VIRNO parameter routine.\n");
  EXPECT_EQ(VRNsetdefaults(a.env), 0);
  EXPECT_EQ(VRNgetintparam(a.env, 1067, &iv), 0);
  EXPECT_EQ(iv, 0);
}

// Counts are tested before arrays; a zero space asks for the size silently.
TEST(ParamOps, ChangedParameterList) {
  ApiEnv a;
  int cnt = -1, surplus = -1, nums[4] = {};
  EXPECT_EQ(VRNgetchgparam(a.env, nullptr, nullptr, -1, nullptr), 1003);
  EXPECT_EQ(VRNgetchgparam(a.env, nullptr, nullptr, 0, nullptr), 1004);
  EXPECT_EQ(a.take(),
            "VIRNO Error  1003: Bad argument to Callable Library routine.\n"
            "VIRNO Error  1004: Null pointer for required data.\n");
  EXPECT_EQ(VRNgetchgparam(a.env, &cnt, nullptr, 0, &surplus), 0);
  EXPECT_EQ(surplus, 0);
  EXPECT_EQ(VRNsetintparam(a.env, 1067, 2), 0);
  EXPECT_EQ(VRNSgetchgparam(a.env, &cnt, nullptr, 0, &surplus), 1207);
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(cnt, 0);
  EXPECT_EQ(a.take(), "");
  EXPECT_EQ(VRNLgetchgparam(a.env, &cnt, nums, 4, &surplus), 0);
  EXPECT_EQ(cnt, 1);
  EXPECT_EQ(nums[0], 1067);
  EXPECT_EQ(surplus, 3);
}

TEST(ParamOps, ParameterFileWrittenAndRead) {
  ApiEnv a;
  vtest::TempDir dir;
  std::string path = dir.file("set.prm");
  EXPECT_EQ(VRNsetintparam(a.env, 1067, 4), 0);
  EXPECT_EQ(VRNSwriteparam(a.env, path.c_str()), 0);
  EXPECT_EQ(VRNsetintparam(a.env, 1067, 1), 0);
  EXPECT_EQ(VRNLreadcopyparam(a.env, path.c_str()), 0);
  int v = 0;
  EXPECT_EQ(VRNgetintparam(a.env, 1067, &v), 0);
  EXPECT_EQ(v, 4);
  // A file that cannot be created: one line naming it, 1422.
  std::string bad = dir.file("missing/dir/set.prm");
  EXPECT_EQ(VRNwriteparam(a.env, bad.c_str()), 1422);
  EXPECT_EQ(a.take(), "VIRNO Error  1422: Could not open file '" + bad + "' for writing.\n");
  EXPECT_EQ(VRNreadcopyparam(a.env, nullptr), 1004);
  a.take();
  // The extended writer onto a memory device.
  vrniodevice *dev = nullptr;
  ASSERT_EQ(VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev), 0);
  EXPECT_EQ(VRNEwriteparamdev(a.env, "mem.prm", dev), 0);
  std::string text(static_cast<const char *>(VRNEiodeviceMemoryData(dev)),
                   static_cast<size_t>(VRNEiodeviceMemoryLength(dev)));
  EXPECT_EQ(text.rfind("VIRNO Parameter File Version 12.7.1.0", 0), 0u) << text;
  VRNEiodeviceClose(&dev);
  EXPECT_EQ(dev, nullptr);
  int flag = -1;
  EXPECT_EQ(VRNEencodedstrparam(a.env, 1144, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(VRNSEencodedstrparam(a.env, 1064, &flag), 0);
  EXPECT_EQ(flag, 0);
  int width = 0;
  EXPECT_EQ(VRNLEgetnulbytes(a.env, &width), 0);
  EXPECT_EQ(width, 1);
}

// ---------------------------------------------------------------------------
// Callbacks

int lp_callback(VRNCENVptr, void *, int, void *) { return 0; }

TEST(CallbackOps, StoredAndReadBack) {
  ApiEnv a;
  int handle = 0;
  EXPECT_EQ(VRNsetlpcallbackfunc(a.env, lp_callback, &handle), 0);
  VRNLPCALLBACKFUNC f = nullptr;
  void *h = nullptr;
  EXPECT_EQ(VRNSgetlpcallbackfunc(a.env, &f, &h), 0);
  EXPECT_EQ(f, lp_callback);
  EXPECT_EQ(h, &handle);
  EXPECT_EQ(VRNLsetnetcallbackfunc(a.env, lp_callback, nullptr), 0);
  EXPECT_EQ(VRNgetnetcallbackfunc(a.env, &f, nullptr), 0);
  EXPECT_EQ(f, lp_callback);
  EXPECT_EQ(VRNsetinfocallbackfunc(a.env, lp_callback, &handle), 0);
  EXPECT_EQ(VRNLgetinfocallbackfunc(a.env, &f, &h), 0);
  EXPECT_EQ(f, lp_callback);
  volatile int flag = 0;
  EXPECT_EQ(VRNsetterminate(a.env, &flag), 0);
  EXPECT_EQ(VRNEsetpyterminate(a.env, &flag), 0);
  EXPECT_EQ(VRNsetterminate(a.env, nullptr), 0);
  // A MIP callback of the search is stored and read back through another family.
  VRNBRANCHCALLBACKFUNC bf = reinterpret_cast<VRNBRANCHCALLBACKFUNC>(reinterpret_cast<void (*)()>(lp_callback));
  EXPECT_EQ(VRNsetbranchcallbackfunc(a.env, bf, &handle), 0);
  VRNBRANCHCALLBACKFUNC got = nullptr;
  EXPECT_EQ(VRNLgetbranchcallbackfunc(a.env, &got, &h), 0);
  EXPECT_EQ(got, bf);
  EXPECT_EQ(h, &handle);
  EXPECT_EQ(a.take(), "");
}

// ---------------------------------------------------------------------------
// Problems through the frame

// A small model loaded and read back through the three families: int begin
// arrays widened on the way in and narrowed on the way out, the size query of
// the space protocol, the problem checks and the range messages.
TEST(ProblemOps, ModelThroughTheFamilies) {
  ApiEnv a;
  int status = -1;
  VRNLPptr lp = VRNcreateprob(a.env, &status, "model");
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(status, 0);
  const double obj[] = {1, 2, 3}, rhs[] = {4, 5}, lb[] = {0, 0, 0}, ub[] = {10, 10, 10};
  const char sense[] = {'L', 'G'};
  const int beg[] = {0, 2, 3}, cnt[] = {2, 1, 2}, ind[] = {0, 1, 1, 0, 1};
  const double val[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(VRNScopylp(a.env, lp, 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
  EXPECT_EQ(VRNgetnumcols(a.env, lp), 3);
  EXPECT_EQ(VRNSgetnumrows(a.env, lp), 2);
  EXPECT_EQ(VRNLgetnumnz(a.env, lp), 5);
  EXPECT_EQ(VRNgetprobtype(a.env, lp), 0);
  int nz = -1, surplus = 1, cbeg[3] = {9, 9, 9}, cind[8];
  double cval[8];
  EXPECT_EQ(VRNgetcols(a.env, lp, &nz, cbeg, cind, cval, 0, &surplus, 0, 2), 1207);
  EXPECT_EQ(surplus, -5);
  EXPECT_EQ(a.take(), "");
  EXPECT_EQ(VRNSgetcols(a.env, lp, &nz, cbeg, cind, cval, 8, &surplus, 0, 2), 0);
  EXPECT_EQ(nz, 5);
  EXPECT_EQ(cbeg[1], 2);
  EXPECT_EQ(cbeg[2], 3);
  EXPECT_EQ(surplus, 3);
  VRNLONG lnz = 0, lbeg[2] = {}, lsur = 0;
  EXPECT_EQ(VRNLgetrows(a.env, lp, &lnz, lbeg, cind, cval, 8, &lsur, 0, 1), 0);
  EXPECT_EQ(lnz, 5);
  EXPECT_EQ(VRNSgetcols(a.env, lp, &nz, cbeg, cind, cval, 8, &surplus, 0, 3), 1200);
  EXPECT_EQ(a.take(), "VIRNO Error  1206: VRNSgetcols: 'end' value 3 is greater than 2.\n"
                      "VIRNO Error  1200: Index is outside range of valid values.\n");
  double x[3];
  EXPECT_EQ(VRNLgetobj(a.env, lp, x, 0, 2), 0);
  EXPECT_EQ(x[2], 3);
  EXPECT_EQ(VRNgetobj(a.env, lp, nullptr, 0, 2), 1004);
  a.take();
  char name[16];
  VRNLONG need = 0;
  EXPECT_EQ(VRNSgetprobname(a.env, lp, name, sizeof name, &need), 0);
  EXPECT_STREQ(name, "model");
  char buf[64];
  EXPECT_STREQ(VRNgetstatstring(a.env, 1, buf), "optimal");
  VRNLPptr copy = VRNScloneprob(a.env, lp, &status);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(VRNLgetnumcols(a.env, copy), 3);
  EXPECT_EQ(VRNfreeprob(a.env, &copy), 0);
  // Indices from the caller are checked against their range whatever the
  // data-check setting: the line names the entry's position.
  const int bad[] = {0, 3};
  const char lu[] = {'L', 'U'};
  const double bd[] = {1, 2};
  EXPECT_EQ(VRNchgbds(a.env, lp, 2, bad, lu, bd), 1201);
  EXPECT_EQ(a.take(), "VIRNO Error  1201: Column index 1 out of range.\n");
  EXPECT_EQ(VRNLchgrhs(a.env, lp, 2, bad, bd), 1203);
  EXPECT_EQ(a.take(), "VIRNO Error  1203: Row index 1 out of range.\n");
  EXPECT_EQ(VRNSchgname(a.env, lp, 'r', 2, "r2"), 1200);
  a.take();
  // Counts before arrays.
  EXPECT_EQ(VRNchgbds(a.env, lp, -1, nullptr, nullptr, nullptr), 1003);
  EXPECT_EQ(VRNchgbds(a.env, lp, 1, nullptr, nullptr, nullptr), 1004);
  a.take();
  // A problem of another environment, and no problem.
  ApiEnv b;
  EXPECT_EQ(VRNgetnumcols(b.env, lp), 0);
  EXPECT_EQ(b.take(), "VIRNO Error  1806: Problem is not member of this environment.\n");
  EXPECT_EQ(VRNchgprobname(a.env, nullptr, "x"), 1009);
  a.take();
  EXPECT_EQ(VRNfreeprob(a.env, &lp), 0);
  EXPECT_EQ(lp, nullptr);
  EXPECT_EQ(VRNfreeprob(a.env, nullptr), 1004);
  a.take();
}

// Name getters check their range in 64 bits before they size anything: a
// range reaching past the count or over the whole int range is 1200 with its
// message, an empty range asks for nothing and succeeds, a store wanted but
// missing is 1004, and a space far beyond what the names need allocates only
// what they need.
TEST(ProblemOps, NameAndMatrixRangesAreCheckedFirst) {
  ApiEnv a;
  int status = -1;
  VRNLPptr lp = VRNcreateprob(a.env, &status, "ranges");
  ASSERT_NE(lp, nullptr);
  const double obj[] = {1, 2}, rhs[] = {4}, lb[] = {0, 0}, ub[] = {1, 1}, val[] = {1, 1};
  const char sense[] = {'L'};
  const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
  const char *cn[] = {"alpha", "beta"}, *rn[] = {"row"};
  ASSERT_EQ(VRNcopylpwnames(a.env, lp, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, cn, rn), 0);
  char *names[4] = {};
  char store[64];
  int sur = 0;
  struct Case { int begin, end, status; const char *line; } cases[] = {
      {0, INT_MAX, 1200, "VIRNO Error  1206: VRNgetcolname: 'end' value 2147483647 is greater than 1.\n"},
      {INT_MIN, INT_MAX, 1200, "VIRNO Error  1205: VRNgetcolname: 'begin' value -2147483648 is less than 0.\n"},
      {1, 0, 0, ""},
      {2, 1, 0, ""},
  };
  for (const Case &c : cases) {
    sur = 7;
    EXPECT_EQ(VRNgetcolname(a.env, lp, names, store, sizeof store, &sur, c.begin, c.end), c.status) << c.begin;
    std::string got = a.take();
    EXPECT_EQ(got.substr(0, std::strlen(c.line)), c.line) << c.begin;
    if (c.status == 0) {
      EXPECT_EQ(sur, static_cast<int>(sizeof store)) << c.begin;
    }
  }
  EXPECT_EQ(VRNgetrowname(a.env, lp, names, store, sizeof store, &sur, 0, INT_MAX), 1200);
  a.take();
  EXPECT_EQ(VRNgetcolname(a.env, lp, names, nullptr, sizeof store, &sur, 0, 1), 1004);
  EXPECT_EQ(VRNgetcolname(a.env, lp, nullptr, store, sizeof store, &sur, 0, 1), 1004);
  EXPECT_EQ(a.take(), "VIRNO Error  1004: Null pointer for required data.\n"
                      "VIRNO Error  1004: Null pointer for required data.\n");
  VRNLONG lsur = 0;
  EXPECT_EQ(VRNLgetcolname(a.env, lp, names, store, VRNLONG{1} << 50, &lsur, 0, 1), 0);
  EXPECT_STREQ(names[0], "alpha");
  EXPECT_STREQ(names[1], "beta");
  EXPECT_EQ(VRNLgetprobname(a.env, lp, store, VRNLONG{1} << 50, &lsur), 0);
  EXPECT_STREQ(store, "ranges");
  int nz = 5, cbeg[2] = {9, 9}, cind[2];
  double cval[2];
  sur = 0;
  EXPECT_EQ(VRNgetcols(a.env, lp, &nz, cbeg, cind, cval, 2, &sur, 1, 0), 0);
  EXPECT_EQ(nz, 0);
  EXPECT_EQ(sur, 2);
  EXPECT_EQ(VRNgetrows(a.env, lp, &nz, cbeg, cind, cval, 2, &sur, 1, 0), 0);
  EXPECT_EQ(a.take(), "");
  EXPECT_EQ(VRNfreeprob(a.env, &lp), 0);
}

// A problem is freed only through the environment that lists it: another root,
// its parent and its child get 1806 and the problem stays usable; closing the
// owner frees it once.
TEST(ProblemOps, FreeThroughAnotherEnvironmentIsRefused) {
  ApiEnv a, b;
  int status = -1;
  VRNENVptr child = VRNparenv(a.env, &status);
  ASSERT_NE(child, nullptr);
  VRNLPptr in_root = VRNcreateprob(a.env, &status, "root");
  ASSERT_NE(in_root, nullptr);
  VRNLPptr in_child = VRNcreateprob(child, &status, "child");
  ASSERT_NE(in_child, nullptr);
  struct Case { VRNENVptr env; VRNLPptr lp; } cases[] = {{b.env, in_root}, {child, in_root}, {a.env, in_child},
                                                         {b.env, in_child}};
  for (const Case &c : cases) {
    VRNLPptr keep = c.lp;
    EXPECT_EQ(VRNfreeprob(c.env, &keep), 1806);
    EXPECT_EQ(keep, c.lp);
    EXPECT_EQ(VRNSfreeprob(c.env, &keep), 1806);
    EXPECT_EQ(VRNLfreeprob(c.env, &keep), 1806);
    EXPECT_EQ(keep, c.lp);
  }
  std::string line = "VIRNO Error  1806: Problem is not member of this environment.\n", six;
  for (int k = 0; k < 6; ++k) six += line;
  EXPECT_EQ(b.take(), six);
  a.take();
  EXPECT_EQ(VRNgetnumcols(a.env, in_root), 0);
  EXPECT_EQ(a.take(), "");
  EXPECT_EQ(VRNgetnumcols(child, in_child), 0);
  EXPECT_EQ(VRNfreeprob(child, &in_child), 0);
  EXPECT_EQ(in_child, nullptr);
  EXPECT_EQ(VRNfreeparenv(a.env, &child), 0);
  // in_root is freed by the close of a, once.
}

// ---------------------------------------------------------------------------
// Remote handle pass-through

struct FakeObject {
  ApiProblemHead head;
};

TEST(RemoteHandles, LoadOnlyRegisteredObjects) {
  ApiEnv a, other;
  int status = -1;
  VRNLPptr lp = VRNcreateprob(a.env, &status, "shipped");
  ASSERT_NE(lp, nullptr);
  VRNSERIALIZERptr s = nullptr;
  ASSERT_EQ(VRNserializercreate(&s), 0);
  // Storing writes the address and 8 zero bytes, in one addbytes call.
  EXPECT_EQ(VRNSstoreLPhandle(a.env, s, lp), 0);
  EXPECT_EQ(VRNserializerlength(s), 16);
  const VRNBYTE none[16] = {};
  s->addbytes(s, 16, none);
  const VRNBYTE stray[16] = {1, 2, 3, 4, 5, 6, 7, 8};
  s->addbytes(s, 16, stray);
  VRNDESERIALIZERptr d = nullptr;
  ASSERT_EQ(VRNdeserializercreate(&d, VRNserializerlength(s), VRNserializerpayload(s)), 0);
  VRNLPptr got = nullptr;
  EXPECT_EQ(VRNloadLPhandle(a.env, d, &got), 0);
  EXPECT_EQ(got, lp);
  EXPECT_EQ(VRNSloadLPhandle(a.env, d, &got), 0);   // 16 zero bytes: a null handle
  EXPECT_EQ(got, nullptr);
  // An address that no registered problem has is refused and never used; the
  // record has been read.
  EXPECT_EQ(VRNLloadLPhandle(a.env, d, &got), 1003);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(VRNdeserializerleft(d), 0);
  EXPECT_EQ(a.take(), "VIRNO Error  1003: Bad argument to Callable Library routine.\n");
  VRNdeserializerdestroy(d);
  // A child of the owning root may load it; another root may not.
  VRNENVptr child = VRNparenv(a.env, &status);
  ASSERT_EQ(VRNdeserializercreate(&d, 16, VRNserializerpayload(s)), 0);
  EXPECT_EQ(VRNloadLPhandle(child, d, &got), 0);
  EXPECT_EQ(got, lp);
  VRNdeserializerdestroy(d);
  ASSERT_EQ(VRNdeserializercreate(&d, 16, VRNserializerpayload(s)), 0);
  EXPECT_EQ(VRNloadLPhandle(other.env, d, &got), 1003);
  VRNdeserializerdestroy(d);
  // A short stream answers the deserializer's 1003 and keeps the position.
  ASSERT_EQ(VRNdeserializercreate(&d, 15, VRNserializerpayload(s)), 0);
  EXPECT_EQ(VRNloadLPhandle(a.env, d, &got), 1003);
  EXPECT_EQ(VRNdeserializerleft(d), 15);
  EXPECT_EQ(VRNloadLPhandle(a.env, nullptr, &got), 1004);
  VRNdeserializerdestroy(d);
  // A problem of another environment is not stored.
  EXPECT_EQ(VRNstoreLPhandle(other.env, s, lp), 1806);
  EXPECT_EQ(VRNstoreLPhandle(a.env, nullptr, lp), 1004);
  VRNfreeparenv(a.env, &child);
  VRNfreeprob(a.env, &lp);
  VRNserializerdestroy(s);
}

TEST(RemoteHandles, NetworkRoundTrip) {
  ApiEnv a, other;
  FakeObject net{{nullptr, nullptr}};
  net.head.self = &net;
  ASSERT_EQ(env_register_object(a.record(), ENV_OBJ_NETWORK, &net), 0);
  VRNSERIALIZERptr s = nullptr;
  ASSERT_EQ(VRNserializercreate(&s), 0);
  EXPECT_EQ(VRNstoreNEThandle(a.env, s, reinterpret_cast<VRNCNETptr>(&net)), 0);
  EXPECT_EQ(VRNserializerlength(s), 16);
  FakeObject loose{{nullptr, nullptr}};
  loose.head.self = &loose;
  EXPECT_EQ(VRNSstoreNEThandle(a.env, s, reinterpret_cast<VRNCNETptr>(&loose)), 1009);
  EXPECT_EQ(VRNLstoreNEThandle(a.env, nullptr, reinterpret_cast<VRNCNETptr>(&net)), 1004);
  VRNDESERIALIZERptr d = nullptr;
  ASSERT_EQ(VRNdeserializercreate(&d, 16, VRNserializerpayload(s)), 0);
  VRNNETptr got = nullptr;
  EXPECT_EQ(VRNloadNEThandle(a.env, d, &got), 0);
  EXPECT_EQ(got, reinterpret_cast<VRNNETptr>(&net));
  VRNdeserializerdestroy(d);
  ASSERT_EQ(VRNdeserializercreate(&d, 16, VRNserializerpayload(s)), 0);
  EXPECT_EQ(VRNloadNEThandle(other.env, d, &got), 1003);
  EXPECT_EQ(VRNdeserializerleft(d), 0);
  VRNdeserializerdestroy(d);
  env_unregister_object(a.record(), ENV_OBJ_NETWORK, &net);
  VRNserializerdestroy(s);
}

}  // namespace

namespace {

// A small LP (min x0 + 2 x1, x0 + x1 >= 1, a range row 0 <= x0 - x1 <= 3,
// bounds [0, 10]; optimum 1) with one value of its data replaced.
struct SmallLp {
  double obj[2] = {1, 2}, rhs[2] = {1, 0}, rng[2] = {0, 3}, lb[2] = {0, 0}, ub[2] = {10, 10};
  double val[4] = {1, 1, 1, -1};
  char sense[2] = {'G', 'R'};
  int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
  int load(VRNENVptr env, VRNLPptr lp) {
    return VRNcopylp(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng);
  }
};

// Non-finite data loaded while the data check is off is refused by every
// optimizer with the status the data check gives that value (NaN 1225,
// infinity 1233), with the data check off or on at the call, printed once,
// and no solution is left; infinite bounds are bounds and solve (x1 free: the
// optimum 0 at x = (2, -1)).
TEST(OptimizerData, NonFiniteDataIsRefusedBeforeAnyMethod) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *what;
    void (*spoil)(SmallLp *, double nan, double inf);
    int status;
  };
  const Case cases[] = {
      {"NaN lower bound", [](SmallLp *p, double q, double) { p->lb[1] = q; }, 1225},
      {"NaN upper bound", [](SmallLp *p, double q, double) { p->ub[0] = q; }, 1225},
      {"NaN cost", [](SmallLp *p, double q, double) { p->obj[1] = q; }, 1225},
      {"minus infinite cost", [](SmallLp *p, double, double i) { p->obj[0] = -i; }, 1233},
      {"NaN right-hand side", [](SmallLp *p, double q, double) { p->rhs[0] = q; }, 1225},
      {"infinite right-hand side", [](SmallLp *p, double, double i) { p->rhs[0] = i; }, 1233},
      {"NaN coefficient", [](SmallLp *p, double q, double) { p->val[3] = q; }, 1225},
      {"infinite coefficient", [](SmallLp *p, double, double i) { p->val[0] = i; }, 1233},
      {"NaN range", [](SmallLp *p, double q, double) { p->rng[1] = q; }, 1225},
      {"infinite bounds", [](SmallLp *p, double, double i) { p->lb[1] = -i, p->ub[1] = i; }, 0},
  };
  struct Optimizer {
    const char *name;
    int (*run)(VRNCENVptr, VRNLPptr);
  };
  const Optimizer optimizers[] = {{"lpopt", VRNlpopt}, {"primopt", VRNprimopt}, {"dualopt", VRNdualopt},
                                  {"siftopt", VRNsiftopt}};
  for (const Case &c : cases) {
    for (const Optimizer &o : optimizers) {
      for (int check : {0, 1}) {
        SCOPED_TRACE(std::string(c.what) + " " + o.name + (check ? " data check on" : " data check off"));
        vtest::ApiEnv E;
        int st = 0;
        VRNLPptr lp = VRNcreateprob(E.env, &st, "spoilt");
        ASSERT_NE(lp, nullptr);
        SmallLp p;
        c.spoil(&p, nan, inf);
        ASSERT_EQ(p.load(E.env, lp), 0);
        ASSERT_EQ(VRNsetintparam(E.env, VRN_PARAM_DATACHECK, check), 0);
        E.take();
        EXPECT_EQ(o.run(E.env, lp), c.status);
        const std::string said = E.take();
        double x[2] = {0, 0};
        if (c.status) {
          const std::string line = "VIRNO Error  " + std::to_string(c.status);
          EXPECT_NE(said.find(line), std::string::npos) << said;
          EXPECT_EQ(said.find(line), said.rfind(line)) << "printed twice: " << said;
          EXPECT_EQ(VRNgetstat(E.env, lp), 0);
          EXPECT_NE(VRNgetx(E.env, lp, x, 0, 1), 0) << "no solution is answered";
        } else {
          EXPECT_EQ(VRNgetstat(E.env, lp), VRN_STAT_OPTIMAL);
          double z = 0;
          ASSERT_EQ(VRNgetobjval(E.env, lp, &z), 0);
          EXPECT_NEAR(z, 0.0, 1e-9);
          ASSERT_EQ(VRNgetx(E.env, lp, x, 0, 1), 0);
          EXPECT_NEAR(x[0], 2.0, 1e-9);
          EXPECT_NEAR(x[1], -1.0, 1e-9);
        }
        VRNfreeprob(E.env, &lp);
      }
    }
  }
}

// A value spoilt by a change after a solve is refused by the next solve (the
// pending change is applied before the scan).
TEST(OptimizerData, AChangedValueIsScannedToo) {
  vtest::ApiEnv E;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(E.env, &st, "changed");
  ASSERT_NE(lp, nullptr);
  SmallLp p;
  ASSERT_EQ(p.load(E.env, lp), 0);
  ASSERT_EQ(VRNlpopt(E.env, lp), 0);
  ASSERT_EQ(VRNgetstat(E.env, lp), VRN_STAT_OPTIMAL);
  ASSERT_EQ(VRNchgcoef(E.env, lp, 1, 1, std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(VRNlpopt(E.env, lp), 1225);
  EXPECT_EQ(VRNgetstat(E.env, lp), 0);
  VRNfreeprob(E.env, &lp);
}

}  // namespace
