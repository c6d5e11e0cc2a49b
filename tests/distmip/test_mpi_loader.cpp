// Tests of the MPI interface loaded at run time, on fake MPI libraries that
// the test's build makes (libfake_mpi_openmpi.so with pointer handles,
// libfake_mpi_mpich.so with integer handles, libfake_mpi_partial.so lacking a
// function; see fake_mpi.cpp): consumption of the options and the order of the
// vector after it, the type table and constants read from the library,
// "-mpinoload", the constructor option, the failure statuses, the trace lines,
// the narrowing of request arrays, the named configuration "mpi" and the stop
// message of the workers.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "api/api.h"
#include "distmip/master.h"
#include "distmip/mpi_api.h"
#include "distmip/vmc.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

std::string program_dir() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}
std::string fake(const char *flavour) { return program_dir() + "/libfake_mpi_" + flavour + ".so"; }
const std::string OMPI = fake("openmpi");
const std::string MPICH = fake("mpich");
const std::string PARTIAL = fake("partial");

std::string hex(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%#llx", static_cast<unsigned long long>(v));
  return b;
}
std::string hexp(const void *p) { return hex(reinterpret_cast<uintptr_t>(p)); }

bool is_loaded(const std::string &path) {
  void *h = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// The trace prefix of this process at a level.
std::string prefix(int level) {
  char b[64];
  std::snprintf(b, sizeof b, "VIRNO REMOTE OBJECT [%ld] %2d ", static_cast<long>(getpid()), level);
  return b;
}

// An argument vector of owned texts.
struct Args {
  std::vector<std::string> texts;
  std::vector<const char *> argv;
  int argc;
  explicit Args(std::vector<std::string> t) : texts(std::move(t)) {
    for (const std::string &s : texts) argv.push_back(s.c_str());
    argc = static_cast<int>(argv.size());
  }
  std::vector<std::string> live() const { return {argv.begin(), argv.begin() + argc}; }
  std::vector<std::string> tail() const { return {argv.begin() + argc, argv.end()}; }
  const char **data() { return argv.data(); }
};

// Standard error of the process while it lives.
struct StderrCapture {
  int saved = -1;
  FILE *file = nullptr;
  StderrCapture() {
    std::fflush(stderr);
    file = std::tmpfile();
    saved = dup(2);
    dup2(fileno(file), 2);
  }
  std::string stop() {
    if (saved < 0) return {};
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    saved = -1;
    std::string text;
    std::rewind(file);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
    std::fclose(file);
    return text;
  }
  ~StderrCapture() { stop(); }
};

// The log of the fake library that a handle reaches.
std::string log_of(void *handle) {
  auto f = reinterpret_cast<const char *(*)()>(dlsym(handle, "fake_mpi_log"));
  return f ? f() : "<no log>";
}
void reset_log(void *handle) {
  auto f = reinterpret_cast<void (*)()>(dlsym(handle, "fake_mpi_reset"));
  if (f) f();
}
std::string log_of(const MpiApi *api) { return log_of(api->libraries[0]->handle); }

// A fake library held in the global scope of the process, as a program that
// already holds its MPI library does.
struct GlobalFake {
  void *handle;
  explicit GlobalFake(const std::string &path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
    EXPECT_NE(handle, nullptr) << dlerror();
    reset_log(handle);
  }
  ~GlobalFake() {
    if (handle) dlclose(handle);
  }
  std::string log() const { return log_of(handle); }
  void *sym(const char *name) const { return dlsym(handle, name); }
};

// Runs the body in a child process (a death test that must exit 0).  A
// library in the global scope that a lookup of the whole scope found a symbol
// in stays loaded for the rest of the process (the dynamic loader keeps it as
// a dependency of the caller), so every test of "-mpinoload" runs in a process
// of its own and this one stays clean.  The child's test output goes to its
// standard error, which a failure shows.
template <class F> void in_child(F body) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        body();
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

const char *const kVariables[] = {"TELK_VIRNO_MPI_MPILIB",  "TELK_VIRNO_MPI_MPIAPI",   "TELK_VIRNO_MPI_MPICTOR",
                                  "TELK_VIRNO_REMOTE_OBJECT_TRACE", "FAKE_MPI_SIZE",   "FAKE_MPI_RANK",
                                  "FAKE_MPI_FAIL",          "FAKE_MPI_FAIL_SEND_TO",   "FAKE_MPI_INITIALIZED",
                                  "FAKE_MPI_PROVIDED",      "FAKE_MPI_CTOR_STATUS"};

// Every test starts with none of the loader's and the fakes' variables set.
class MpiLoader : public ::testing::Test {
 protected:
  std::map<std::string, std::string> saved_;
  void SetUp() override {
    for (const char *v : kVariables) {
      if (const char *x = std::getenv(v)) saved_[v] = x;
      unsetenv(v);
    }
  }
  void TearDown() override {
    for (const char *v : kVariables) unsetenv(v);
    for (auto &[k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
    EXPECT_FALSE(is_loaded(OMPI));
    EXPECT_FALSE(is_loaded(MPICH));
    EXPECT_FALSE(is_loaded(PARTIAL));
  }
  static void set(const char *name, const std::string &value) { setenv(name, value.c_str(), 1); }
};

// The names of the pointer flavour's handle objects, by type-table index.
const char *const kOmpiObjects[MPI_API_TYPE_COUNT] = {
    "ompi_mpi_byte",  "ompi_mpi_unsigned_char", "ompi_mpi_short",       "ompi_mpi_unsigned_short",
    "ompi_mpi_int",   "ompi_mpi_unsigned",      "ompi_mpi_long_long_int", "ompi_mpi_unsigned_long_long",
    "ompi_mpi_float", "ompi_mpi_double",        "ompi_mpi_comm_world",  "ompi_mpi_comm_null",
    "ompi_mpi_group_null", "ompi_request_null"};
// The integer flavour's handles.
const uint32_t kMpichHandles[MPI_API_TYPE_COUNT] = {0x4c00010d, 0x4c000102, 0x4c000203, 0x4c000204, 0x4c000405,
                                                    0x4c000406, 0x4c000809, 0x4c000819, 0x4c00040a, 0x4c00080b,
                                                    0x44000000, 0x04000000, 0x08000000, 0x2c000000};

TEST_F(MpiLoader, ConsumesItsOptionsAndLeavesTheRestInOrder) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> live, tail;   // tail: the consumed ones, the latest first
  };
  const std::string lib = "-mpilib=" + OMPI;
  const Case cases[] = {
      {"one library", {"a", lib, "b"}, 0, {"a", "b"}, {lib}},
      {"every kind of option",
       {"-mpiapi=openmpi", "x", lib, "CONSTANT_THREAD_MULTIPLE=3", "y", "-mpitype=MPI_INT=&ompi_mpi_int",
        "CONSTANT_THREAD_MULTIPLE=4", "-mpiapi=PPPP"},
       0,
       {"x", "y", "CONSTANT_THREAD_MULTIPLE=4"},
       {"CONSTANT_THREAD_MULTIPLE=3", "-mpitype=MPI_INT=&ompi_mpi_int", "-mpiapi=PPPP", "-mpiapi=openmpi", lib}},
      {"a failure still writes the count back", {"p", lib, "-mpiapi=nope", "q"}, -11, {"p", "q"},
       {"-mpiapi=nope", lib}},
      {"a library that fails stays in place", {"-mpilibx", "mpilib=", lib + "x"}, -12,
       {"-mpilibx", "mpilib=", lib + "x"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Args a(c.args);
    MpiApi *api = reinterpret_cast<MpiApi *>(&a);
    EXPECT_EQ(mpi_api_load(&a.argc, a.data(), &api), c.status);
    EXPECT_EQ(a.live(), c.live);
    EXPECT_EQ(a.tail(), c.tail);
    EXPECT_EQ(api != nullptr, c.status == 0);
    if (api) {
      EXPECT_EQ(api->thread_multiple, 3);   // the first occurrence
      EXPECT_EQ(api->types.pointer[MPI_API_TYPE_INT], dlsym(api->libraries[0]->handle, "ompi_mpi_int"));
      api->destroy(&api);
      EXPECT_EQ(api, nullptr);
    }
  }
  // The library loader alone: its default option is "-library="; each
  // occurrence opens one library, in order.
  Args a({"-library=" + MPICH, "-mpilib=" + OMPI, "-library=" + OMPI});
  LibHandle **libraries = nullptr;
  int count = -1;
  ASSERT_EQ(mpi_load_libraries(&a.argc, a.data(), nullptr, &libraries, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::string(libraries[0]->path), MPICH);
  EXPECT_EQ(std::string(libraries[1]->path), OMPI);
  EXPECT_EQ(a.live(), std::vector<std::string>{"-mpilib=" + OMPI});
  mpi_close_libraries(count, &libraries);
  EXPECT_EQ(libraries, nullptr);
  EXPECT_FALSE(is_loaded(MPICH));
  Args none({"x"});
  libraries = reinterpret_cast<LibHandle **>(&none);
  EXPECT_EQ(mpi_load_libraries(&none.argc, none.data(), "-l=", &libraries, &count), 0);
  EXPECT_EQ(libraries, nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(MpiLoader, ReadsTheHandlesOfEitherFlavourFromTheLibrary) {
  for (bool pointer : {true, false}) {
    SCOPED_TRACE(pointer ? "pointer handles" : "integer handles");
    const std::string path = pointer ? OMPI : MPICH;
    Args a({"-mpilib=" + path});
    MpiApi *api = nullptr;
    ASSERT_EQ(mpi_api_load(&a.argc, a.data(), &api), 0);   // flavour by detection
    ASSERT_EQ(api->library_count, 1);
    EXPECT_EQ(std::string(api->libraries[0]->path), path);
    EXPECT_EQ(api->no_load, 0);
    EXPECT_EQ(api->destroy, mpi_api_destroy);
    void *lib = api->libraries[0]->handle;
    std::vector<uint64_t> want(MPI_API_TYPE_COUNT);
    for (int k = 0; k < MPI_API_TYPE_COUNT; ++k) {
      want[k] = pointer ? reinterpret_cast<uintptr_t>(dlsym(lib, kOmpiObjects[k])) : kMpichHandles[k];
      ASSERT_NE(want[k], 0u);
      const uint64_t got = pointer ? reinterpret_cast<uintptr_t>(api->types.pointer[k])
                                   : static_cast<uint32_t>(api->types.integer[k]);
      EXPECT_EQ(got, want[k]) << k;
    }
    EXPECT_EQ(api->comm_world, want[10]);
    EXPECT_EQ(api->comm_null, want[11]);
    EXPECT_EQ(api->group_null, want[12]);
    EXPECT_EQ(api->request_null, want[13]);
    EXPECT_EQ(api->status_ignore, pointer ? 0u : 1u);
    const int32_t constants[6] = {api->success,         api->err_count,         api->thread_single,
                                  api->thread_funneled, api->thread_serialized, api->thread_multiple};
    EXPECT_EQ(std::vector<int32_t>(constants, constants + 6), (std::vector<int32_t>{0, 2, 0, 1, 2, 3}));
    // The forwarders hand MPI the library's handles for the indices.
    const int value = 42;
    double d = 0;
    EXPECT_EQ(api->send(api, &value, 1, MPI_API_TYPE_DOUBLE, 5, 6, api->comm_world), 0);
    EXPECT_EQ(api->bcast(api, &d, 1, MPI_API_TYPE_BYTE, 0, api->comm_world), 0);
    int size = 0;
    EXPECT_EQ(api->comm_size(api, api->comm_null, &size), 0);
    EXPECT_EQ(log_of(api), "MPI_Send(value=42,count=1,type=" + hex(want[9]) + ",dest=5,tag=6,comm=" +
                               hex(want[10]) + ")\nMPI_Bcast(count=1,type=" + hex(want[0]) + ",root=0,comm=" +
                               hex(want[10]) + ")\nMPI_Comm_size(comm=" + hex(want[11]) + ")\n");
    // Handles that MPI hands out land in pointer-wide slots.
    MpiHandle group = ~static_cast<MpiHandle>(0);
    EXPECT_EQ(api->comm_group(api, api->comm_world, &group), 0);
    const uint64_t handles = pointer ? reinterpret_cast<uintptr_t>(dlsym(lib, "fake_mpi_handles")) : 0x50000000u;
    const uint64_t fresh = handles + 1;
    EXPECT_EQ(group, fresh);
    EXPECT_EQ(api->is_group_null(api, &group), 0);
    EXPECT_EQ(api->group_free(api, &group), 0);
    EXPECT_EQ(group, handles + 12);
    MpiHandle request = 0;
    EXPECT_EQ(api->irecv(api, &d, 1, MPI_API_TYPE_DOUBLE, 1, 2, api->comm_world, &request), 0);
    EXPECT_EQ(api->is_request_null(api, &request), 0);
    EXPECT_EQ(api->wait(api, &request, reinterpret_cast<void *>(api->status_ignore)), 0);
    EXPECT_EQ(api->is_request_null(api, &request), 1);
    char name[16];
    int n = 0;
    EXPECT_EQ(api->get_processor_name(api, name, &n), 0);
    EXPECT_EQ(std::string(name, static_cast<size_t>(n)), "fake");
    api->destroy(&api);
  }
}

TEST_F(MpiLoader, OptionsOverrideTypesAndConstants) {
  struct Case {
    const char *what;
    const std::string &lib;
    std::string option;
    int status;
    std::function<bool(const MpiApi *, void *lib)> holds;
  };
  const Case cases[] = {
      {"an integer type", MPICH, "-mpitype=MPI_INT=0x4c000499", 0,
       [](const MpiApi *a, void *) { return static_cast<uint32_t>(a->types.integer[4]) == 0x4c000499u; }},
      {"the world handle", MPICH, "-mpitype=CONSTANT_COMM_WORLD=7", 0,
       [](const MpiApi *a, void *) { return a->comm_world == 7u; }},
      {"a pointer type from another symbol", OMPI, "-mpitype=MPI_DOUBLE=&ompi_mpi_float", 0,
       [](const MpiApi *a, void *l) { return a->types.pointer[9] == dlsym(l, "ompi_mpi_float"); }},
      {"a prefix of a type name", MPICH, "-mpitype=MPI_IN=1", -11, nullptr},
      {"a longer type name", MPICH, "-mpitype=MPI_INTEGER=1", -11, nullptr},
      {"a type without a value", MPICH, "-mpitype=MPI_INT", -11, nullptr},
      {"a missing symbol", OMPI, "-mpitype=MPI_DOUBLE=&no_such_symbol", -12, nullptr},
      {"the value stored at a symbol", OMPI, "CONSTANT_ERR_COUNT=fake_mpi_err_count", 0,
       [](const MpiApi *a, void *) { return a->err_count == 17; }},
      {"a function's result", OMPI, "CONSTANT_THREAD_MULTIPLE=fake_mpi_thread_multiple()", 0,
       [](const MpiApi *a, void *) { return a->thread_multiple == 9; }},
      {"a symbol's address", OMPI, "CONSTANT_STATUS_IGNORE=&fake_mpi_status_ignore", 0,
       [](const MpiApi *a, void *l) {
         return a->status_ignore == reinterpret_cast<uintptr_t>(dlsym(l, "fake_mpi_status_ignore"));
       }},
      {"a negative hexadecimal literal", OMPI, "CONSTANT_SUCCESS=-0x10", 0,
       [](const MpiApi *a, void *) { return a->success == -16; }},
      {"an octal literal", OMPI, "CONSTANT_SUCCESS=010", 0, [](const MpiApi *a, void *) { return a->success == 8; }},
      {"the empty text", OMPI, "CONSTANT_THREAD_FUNNELED=", 0,
       [](const MpiApi *a, void *) { return a->thread_funneled == 0; }},
      {"digits and letters are a symbol name", OMPI, "CONSTANT_SUCCESS=12abc", -12, nullptr},
      {"a bad octal digit is a symbol name", OMPI, "CONSTANT_SUCCESS=08", -12, nullptr},
      {"a call name of 1023 characters", OMPI, "CONSTANT_SUCCESS=" + std::string(1023, 'a') + "()", -12, nullptr},
      {"a call name of 1024 characters", OMPI, "CONSTANT_SUCCESS=" + std::string(1024, 'a') + "()", -11, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Args a({"-mpilib=" + c.lib, c.option});
    MpiApi *api = nullptr;
    EXPECT_EQ(mpi_api_load(&a.argc, a.data(), &api), c.status);
    EXPECT_EQ(a.argc, 0);   // the option is consumed even when its value fails
    if (api) {
      EXPECT_TRUE(c.holds(api, api->libraries[0]->handle));
      api->destroy(&api);
    }
  }
}

TEST_F(MpiLoader, NoLoadTakesEverySymbolFromTheGlobalScope) {
  in_child([&] {
    GlobalFake held(MPICH);
    set("TELK_VIRNO_REMOTE_OBJECT_TRACE", "99");
    Args a({"-mpinoload", "k", "-mpinoload"});
    MpiApi *api = nullptr;
    StderrCapture err;
    ASSERT_EQ(mpi_api_load(&a.argc, a.data(), &api), 0);
    EXPECT_EQ(err.stop(), "");   // no library opened
    EXPECT_EQ(a.live(), std::vector<std::string>{"k"});
    EXPECT_EQ(api->no_load, 1);
    ASSERT_EQ(api->library_count, 1);
    EXPECT_EQ(api->libraries[0], nullptr);
    EXPECT_EQ(static_cast<uint32_t>(api->types.integer[MPI_API_TYPE_INT]), 0x4c000405u);   // detected "mpich"
    EXPECT_EQ(api->functions[8], held.sym("MPI_Comm_size"));
    int size = 0;
    set("FAKE_MPI_SIZE", "6");
    EXPECT_EQ(api->comm_size(api, api->comm_world, &size), 0);
    EXPECT_EQ(size, 6);
    api->destroy(&api);
    // Destroying the record closed nothing: the library is still there.
    EXPECT_TRUE(is_loaded(MPICH));
    EXPECT_EQ(held.log(), "MPI_Comm_size(comm=0x44000000)\n");
  });
}

TEST_F(MpiLoader, EnvironmentNamesLibraryAndFlavour) {
  {
    SCOPED_TRACE("library and flavour from the environment");
    set("TELK_VIRNO_MPI_MPILIB", OMPI);
    set("TELK_VIRNO_MPI_MPIAPI", "IIII");
    Args a({"z"});
    MpiApi *api = nullptr;
    ASSERT_EQ(mpi_api_load(&a.argc, a.data(), &api), 0);
    EXPECT_EQ(a.live(), std::vector<std::string>{"z"});
    EXPECT_EQ(std::string(api->libraries[0]->path), OMPI);
    EXPECT_EQ(api->comm_world, 0x44000000u);   // integer handles on the pointer library
    api->destroy(&api);
  }
  {
    SCOPED_TRACE("an option wins over both");
    set("TELK_VIRNO_MPI_MPILIB", OMPI);
    set("TELK_VIRNO_MPI_MPIAPI", "mpich");
    Args a({"-mpilib=" + MPICH, "-mpiapi=openmpi", "-mpiapi=IIII"});
    MpiApi *api = nullptr;
    ASSERT_EQ(mpi_api_load(&a.argc, a.data(), &api), 0);
    ASSERT_EQ(api->library_count, 1);
    EXPECT_EQ(std::string(api->libraries[0]->path), MPICH);
    EXPECT_EQ(api->comm_world, 0x44000000u);   // the last "-mpiapi=" wins
    EXPECT_FALSE(is_loaded(OMPI));
    api->destroy(&api);
  }
  {
    SCOPED_TRACE("empty variables are ignored");
    set("TELK_VIRNO_MPI_MPILIB", "");
    set("TELK_VIRNO_MPI_MPIAPI", "");
    set("TELK_VIRNO_MPI_MPICTOR", "");
    Args a({"-mpilib=" + OMPI});
    MpiApi *api = nullptr;
    ASSERT_EQ(mpi_api_load(&a.argc, a.data(), &api), 0);
    EXPECT_EQ(api->types.pointer[10], dlsym(api->libraries[0]->handle, "ompi_mpi_comm_world"));
    api->destroy(&api);
  }
}

TEST_F(MpiLoader, FailuresGiveTheirStatusAndLeaveNothingLoaded) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::vector<std::pair<const char *, std::string>> env;
    int status, error;
  };
  const Case cases[] = {
      {"unknown flavour", {"-mpilib=" + OMPI, "-mpiapi=XXXX"}, {}, -11, VRNERR_BAD_ARGUMENT},
      {"PPPP selects the pointer flavour", {"-mpilib=" + MPICH, "-mpiapi=PPPP"}, {}, -12, VRNERR_DYNLOAD},
      {"missing library", {"-mpilib=/nonexistent/libnone.so"}, {}, -12, VRNERR_DYNLOAD},
      {"a missing second library closes the first", {"-mpilib=" + OMPI, "-mpilib=/nonexistent/x"}, {}, -12,
       VRNERR_DYNLOAD},
      {"no flavour detected", {"-mpilib=libz.so.1"}, {}, -11, VRNERR_BAD_ARGUMENT},
      {"unknown flavour from the environment", {"-mpilib=" + OMPI}, {{"TELK_VIRNO_MPI_MPIAPI", "ompi"}}, -11,
       VRNERR_BAD_ARGUMENT},
      {"over-long library variable", {}, {{"TELK_VIRNO_MPI_MPILIB", std::string(4101, 'x')}}, -11,
       VRNERR_BAD_ARGUMENT},
      {"missing library from the environment", {}, {{"TELK_VIRNO_MPI_MPILIB", "/nonexistent/y"}}, -12,
       VRNERR_DYNLOAD},
      {"a function the library lacks", {"-mpilib=" + PARTIAL}, {}, -12, VRNERR_DYNLOAD},
      {"bad type option", {"-mpilib=" + OMPI, "-mpitype=MPI_WORD=1"}, {}, -11, VRNERR_BAD_ARGUMENT},
      {"constant from a missing symbol", {"-mpilib=" + OMPI, "CONSTANT_SUCCESS=nothing_here"}, {}, -12,
       VRNERR_DYNLOAD},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const char *v : kVariables) unsetenv(v);
    for (auto &[k, v] : c.env) set(k, v);
    set("TELK_VIRNO_REMOTE_OBJECT_TRACE", "1");
    Args a(c.args);
    MpiApi *api = reinterpret_cast<MpiApi *>(&a);
    StderrCapture err;
    const int status = mpi_api_load(&a.argc, a.data(), &api);
    const std::string text = err.stop();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(api, nullptr);
    EXPECT_EQ(mpi_status_to_error(status), c.error);
    EXPECT_EQ(text, prefix(1) + "Failed to initialize MPI API: " + std::to_string(c.status) + "\n");
    EXPECT_FALSE(is_loaded(OMPI));
    EXPECT_FALSE(is_loaded(MPICH));
    EXPECT_FALSE(is_loaded(PARTIAL));
  }
}

// The trace lines of a text, each as its level and message.
std::vector<std::string> trace_lines(const std::string &text) {
  std::vector<std::string> lines;
  const std::string own = prefix(0).substr(0, prefix(0).size() - 3);   // up to the level
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.rfind(own, 0) == 0) {
      line.erase(0, own.size());
      while (!line.empty() && line[0] == ' ') line.erase(0, 1);
      lines.push_back(line);
    }
    at = end + 1;
  }
  return lines;
}

// The remote-object layer's library: this program does not export the entry
// point and finds no library of the layer's name, so the load fails with 1814
// and the trace shows why at each level; a library of that name that lacks
// the entry point (found through the library path of a second run of this
// program) gives 1815.  Either way no record is made and nothing stays loaded.
TEST_F(MpiLoader, RemoteLayerFailuresLeaveNothingLoaded) {
  if (const char *dir = std::getenv("DMIP_TEST_LAYER_DIR")) {
    // The second run: the library path holds a library of the layer's name.
    const std::string path = std::string(dir) + "/libvirno1271remote.so";
    set("TELK_VIRNO_REMOTE_OBJECT_TRACE", "99");
    RemoteLibrary *library = reinterpret_cast<RemoteLibrary *>(this);
    StderrCapture err;
    EXPECT_EQ(dmip_load_remote_library(&library), VRNERR_DYNFUNC);
    const std::string text = err.stop();
    EXPECT_EQ(library, nullptr);
    EXPECT_EQ(trace_lines(text), (std::vector<std::string>{
                                     "2 Could not find VRNopenVIRNOremote in main object: -13",
                                     "99 Library 'libvirno1271remote.so' loaded",
                                     "1 Could not find VRNopenVIRNOremote in libvirno1271remote.so: -13"}))
        << text;
    EXPECT_FALSE(is_loaded(path));
    return;
  }
  const struct {
    int level;
    std::vector<std::string> lines;
  } levels[] = {
      {0, {}},
      {1, {"1 Could not load library libvirno1271remote.so: -12"}},
      {3,
       {"2 Could not find VRNopenVIRNOremote in main object: -13",
        "3 Failed to load library 'libvirno1271remote.so': ",
        "3 Failed to load library 'liblibvirno1271remote.so.so': ",
        "1 Could not load library libvirno1271remote.so: -12"}},
  };
  for (const auto &l : levels) {
    SCOPED_TRACE(l.level);
    set("TELK_VIRNO_REMOTE_OBJECT_TRACE", std::to_string(l.level));
    RemoteLibrary *library = reinterpret_cast<RemoteLibrary *>(this);
    StderrCapture err;
    EXPECT_EQ(dmip_load_remote_library(&library), VRNERR_DYNLOAD);
    const std::string text = err.stop();
    EXPECT_EQ(library, nullptr);
    const std::vector<std::string> got = trace_lines(text);
    ASSERT_EQ(got.size(), l.lines.size()) << text;
    for (size_t k = 0; k < got.size(); ++k) {
      // A failed load ends with the loader's own reason.
      if (l.lines[k].back() == ' ') {
        EXPECT_EQ(got[k].rfind(l.lines[k], 0), 0u) << got[k];
        EXPECT_GT(got[k].size(), l.lines[k].size()) << got[k];
      } else {
        EXPECT_EQ(got[k], l.lines[k]);
      }
    }
    EXPECT_FALSE(is_loaded("libvirno1271remote.so"));
  }
  // VRNSdistmipopt: the checks before a run come before any load (no trace
  // line), a run that passes them fails with 1814 at the load.
  {
    set("TELK_VIRNO_REMOTE_OBJECT_TRACE", "3");
    struct Run {
      const char *what;
      const char *vmc;   // null: none
      bool integer;      // the problem has an integer column
      int target;        // optimality target
      int status;
      size_t trace_lines;
    };
    const char *one = "<vmc><machine><transport type=\"process\"><cmdline><item value=\"w\"/></cmdline>"
                      "</transport></machine></vmc>";
    const Run runs[] = {
        {"no configuration", nullptr, true, 0, 1004, 0}, {"no machine", "<vmc/>", true, 0, 1014, 0},
        {"a continuous problem", one, false, 0, 3003, 0}, {"optimality target 2", one, true, 2, 1017, 0},
        {"optimality target 3", one, true, 3, 1003, 0},  {"a run", one, true, 0, VRNERR_DYNLOAD, 4},
    };
    for (const Run &run : runs) {
      SCOPED_TRACE(run.what);
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      ASSERT_EQ(st, 0);
      VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
      if (run.vmc) {
        ASSERT_EQ(VRNScopyvmconfig(env, run.vmc), 0);
      }
      VRNsetintparam(env, VRN_PARAM_OPTIMALITYTARGET, run.target);
      VRNLPptr lp = VRNcreateprob(env, &st, "p");
      const double obj[] = {-1.0}, lb[] = {0.0}, ub[] = {1.0};
      const char type[] = {'B'};
      ASSERT_EQ(VRNnewcols(env, lp, 1, obj, lb, ub, run.integer ? type : nullptr, nullptr), 0);
      StderrCapture err;
      EXPECT_EQ(VRNSdistmipopt(env, lp), run.status);
      const std::string text = err.stop();
      EXPECT_EQ(trace_lines(text).size(), run.trace_lines) << text;
      EXPECT_FALSE(is_loaded("libvirno1271remote.so"));
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
  }
  // The second run of this program, with a library of the layer's name that
  // lacks the entry point on its library path.
  vtest::TempDir dir;
  ASSERT_EQ(std::system(("cp " + OMPI + " " + dir.file("libvirno1271remote.so")).c_str()), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("LD_LIBRARY_PATH", dir.path.c_str(), 1);
    setenv("DMIP_TEST_LAYER_DIR", dir.path.c_str(), 1);
    const std::string self = program_dir() + "/test_mpi_loader";
    const std::string filter = "--gtest_filter=MpiLoader.RemoteLayerFailuresLeaveNothingLoaded";
    execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
}

TEST_F(MpiLoader, StatusesTranslateToErrorCodes) {
  const std::pair<int, int> table[] = {{0, 0},      {-2, 1811}, {-3, 1001}, {-4, 1812},  {-5, 1423},
                                       {-6, 1422},  {-7, 1426}, {-8, 1234}, {-9, 1809},  {-11, 1003},
                                       {-12, 1814}, {-13, 1815}, {-1, 1813}, {-10, 1813}, {-99, 1813}};
  for (auto [status, code] : table) EXPECT_EQ(mpi_status_to_error(status), code) << status;
}

// Before the mend, an integer was taken as the address of the constructor and
// called; what is called now comes by symbol name only.
TEST_F(MpiLoader, ConstructorComesBySymbolNameOnly) {
  GlobalFake held(OMPI);   // keeps the fake's log readable after the loader closes it
  const auto address = reinterpret_cast<uintptr_t>(held.sym("fake_mpi_ctor"));
  ASSERT_NE(address, 0u);
  struct Case {
    std::string value;
    int status;
  };
  const Case cases[] = {{"&fake_mpi_ctor", 0},
                        {"fake_mpi_ctor_get()", 0},
                        {"fake_mpi_ctor_var", 0},
                        {std::to_string(address), -11},
                        {hex(address), -11},
                        {"", -11},
                        {"&no_such_ctor", -12}};
  for (bool by_option : {true, false}) {
    for (const Case &c : cases) {
      if (!by_option && c.value.empty()) continue;   // an empty variable is ignored
      SCOPED_TRACE((by_option ? "option " : "variable ") + c.value);
      reset_log(held.handle);
      std::vector<std::string> args{"-mpilib=" + OMPI, "a", "b"};
      if (by_option) args.insert(args.begin() + 2, "-mpictor=" + c.value);
      else set("TELK_VIRNO_MPI_MPICTOR", c.value);
      Args a(args);
      MpiApi *api = nullptr;
      EXPECT_EQ(mpi_api_load(&a.argc, a.data(), &api), c.status);
      EXPECT_EQ(a.live(), (std::vector<std::string>{"a", "b"}));
      if (c.status == 0) {
        ASSERT_NE(api, nullptr);
        EXPECT_NE(api->destroy, mpi_api_destroy);   // the constructor's own record
        EXPECT_EQ(held.log(), "ctor(libraries=1,argc=2,argv=a,b)\n");
        api->destroy(&api);
        EXPECT_EQ(held.log(), "ctor(libraries=1,argc=2,argv=a,b)\nctor_destroy(libraries=1)\n");
      } else {
        EXPECT_EQ(api, nullptr);
        EXPECT_EQ(held.log(), "");   // nothing was called
      }
      unsetenv("TELK_VIRNO_MPI_MPICTOR");
    }
  }
  // A failing constructor's status is the load's; its libraries are closed.
  set("FAKE_MPI_CTOR_STATUS", "-4");
  Args a({"-mpilib=" + MPICH, "-mpictor=&fake_mpi_ctor"});
  MpiApi *api = nullptr;
  EXPECT_EQ(mpi_api_load(&a.argc, a.data(), &api), -4);
  EXPECT_EQ(mpi_status_to_error(-4), VRNERR_PROTOCOL);
  EXPECT_EQ(api, nullptr);
  EXPECT_FALSE(is_loaded(MPICH));
}

TEST_F(MpiLoader, TraceLinesFollowTheLevel) {
  // "dir/m" does not open; "libdir/m.so", relative to the working directory, does.
  vtest::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("libdir").c_str(), 0700), 0);
  ASSERT_EQ(symlink(OMPI.c_str(), dir.file("libdir/m.so").c_str()), 0);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  const std::string failed = prefix(3) + "Failed to load library 'dir/m': ";
  const std::string loaded = prefix(99) + "Library 'libdir/m.so' loaded\n";
  struct Case {
    const char *level;   // null: unset
    bool failure_line, loaded_line;
  };
  const Case cases[] = {{nullptr, false, false}, {"0", false, false}, {"2", false, false},
                        {"3", true, false},      {"98", true, false}, {"99", true, true}, {"x", false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.level ? c.level : "unset");
    if (c.level) set("TELK_VIRNO_REMOTE_OBJECT_TRACE", c.level);
    else unsetenv("TELK_VIRNO_REMOTE_OBJECT_TRACE");
    Args a({"-mpilib=dir/m"});
    MpiApi *api = nullptr;
    StderrCapture err;
    const int status = mpi_api_load(&a.argc, a.data(), &api);
    std::string text = err.stop();
    EXPECT_EQ(status, 0);
    if (api) {
      EXPECT_EQ(std::string(api->libraries[0]->path), "libdir/m.so");
      api->destroy(&api);
    }
    if (c.failure_line) {
      ASSERT_EQ(text.compare(0, failed.size(), failed), 0) << text;
      const size_t end = text.find('\n');
      ASSERT_NE(end, std::string::npos);
      EXPECT_GT(end, failed.size());   // the loader's own reason follows
      text.erase(0, end + 1);
    }
    EXPECT_EQ(text, c.loaded_line ? loaded : "");
  }
  ASSERT_EQ(chdir(cwd), 0);
}

// With no option and no variable the loader tries "mpi", "libmpi.so", "mpich",
// "libmpich.so" and stops at the first that opens (the machine decides which;
// the child process keeps whatever it opened away from this one).
TEST_F(MpiLoader, DefaultLibrariesAreTriedInOrder) {
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    setenv("TELK_VIRNO_REMOTE_OBJECT_TRACE", "99", 1);
    Args a({});
    MpiApi *api = nullptr;
    const int status = mpi_api_load(&a.argc, a.data(), &api);
    std::fprintf(stderr, "status %d\n", status);
    std::fflush(stderr);
    _exit(0);
  }
  close(pipefd[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus));
  // The attempted paths, in order, and whether the last one opened.
  std::vector<std::string> tried;
  bool opened = false;
  std::string status_line;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    const size_t q = line.find('\'');
    if (line.rfind("status ", 0) == 0) {
      status_line = line;
    } else if (q != std::string::npos) {
      const size_t q2 = line.find('\'', q + 1);
      tried.push_back(line.substr(q + 1, q2 - q - 1));
      opened = line.find("' loaded") != std::string::npos;
    }
  }
  const std::vector<std::string> order{"mpi", "libmpi.so", "mpich", "libmpich.so"};
  ASSERT_FALSE(tried.empty()) << text;
  ASSERT_LE(tried.size(), order.size()) << text;
  EXPECT_EQ(tried, std::vector<std::string>(order.begin(), order.begin() + static_cast<long>(tried.size())));
  if (!opened) {
    EXPECT_EQ(tried.size(), order.size());
    EXPECT_EQ(status_line, "status -12");
  }
}

TEST_F(MpiLoader, RequestArraysNarrowToTheIntegerHandles) {
  Args a({"-mpilib=" + MPICH});
  MpiApi *api = nullptr;
  ASSERT_EQ(mpi_api_load(&a.argc, a.data(), &api), 0);
  const MpiHandle high = static_cast<MpiHandle>(0xabcd0000u) << 32;
  for (int count : {1, 2, 3, 5}) {
    SCOPED_TRACE(count);
    reset_log(api->libraries[0]->handle);
    std::vector<MpiHandle> requests;
    std::string listed;
    for (int k = 0; k < count; ++k) {
      requests.push_back(high | static_cast<MpiHandle>(0x51000000u + static_cast<uint32_t>(k)));
      listed += (k ? "," : "") + hex(0x51000000u + static_cast<uint32_t>(k));
    }
    std::vector<MpiHandle> before = requests;
    int index = -1, flag = 0;
    ASSERT_EQ(api->waitany(api, count, requests.data(), &index, nullptr), 0);
    EXPECT_EQ(index, count - 1);
    // The completed slot holds the null request in its low half; the upper
    // halves and the other slots are untouched.
    before[static_cast<size_t>(count - 1)] = high | 0x2c000000u;
    EXPECT_EQ(requests, before);
    EXPECT_EQ(api->is_request_null(api, &requests[static_cast<size_t>(count - 1)]), 1);
    ASSERT_EQ(api->testany(api, count, requests.data(), &index, &flag, nullptr), 0);
    before[0] = high | 0x2c000000u;
    EXPECT_EQ(requests, before);
    std::string after_wait = listed;
    after_wait.replace(after_wait.size() - 10, 10, "0x2c000000");
    EXPECT_EQ(log_of(api), "MPI_Waitany(count=" + std::to_string(count) + ",requests=" + listed +
                               ")\nMPI_Testany(count=" + std::to_string(count) + ",requests=" + after_wait + ")\n");
  }
  // The null predicates compare 32 bits.
  MpiHandle comm = high | 0x04000000u;
  EXPECT_EQ(api->is_comm_null(api, &comm), 1);
  comm = 0x04000001u;
  EXPECT_EQ(api->is_comm_null(api, &comm), 0);
  api->destroy(&api);

  // The pointer flavour passes the array through and compares whole pointers.
  Args b({"-mpilib=" + OMPI});
  ASSERT_EQ(mpi_api_load(&b.argc, b.data(), &api), 0);
  void *null_request = dlsym(api->libraries[0]->handle, "ompi_request_null");
  MpiHandle requests[3] = {1, 2, 3};
  int index = -1;
  ASSERT_EQ(api->waitany(api, 3, requests, &index, nullptr), 0);
  EXPECT_EQ(requests[2], reinterpret_cast<MpiHandle>(null_request));
  EXPECT_EQ(api->is_request_null(api, &requests[2]), 1);
  MpiHandle near = reinterpret_cast<MpiHandle>(null_request) ^ (static_cast<MpiHandle>(1) << 40);
  EXPECT_EQ(api->is_request_null(api, &near), 0);
  api->destroy(&api);
}

TEST_F(MpiLoader, InitialisesMpiAtThreadMultiple) {
  struct Case {
    const char *what;
    std::vector<std::string> extra;
    const char *initialized, *provided;
    int status;
    std::string log;
  };
  const Case cases[] = {
      {"granted", {}, "0", nullptr, 0, "MPI_Initialized()\nMPI_Init_thread(argc=3,required=3)\n"},
      {"the library's constant", {"CONSTANT_THREAD_MULTIPLE=fake_mpi_thread_multiple()"}, "0", nullptr, 0,
       "MPI_Initialized()\nMPI_Init_thread(argc=3,required=9)\n"},
      {"less granted", {}, "0", "2", -8, "MPI_Initialized()\nMPI_Init_thread(argc=3,required=3)\n"},
      {"already initialised", {}, "1", "3", 0, "MPI_Initialized()\nMPI_Query_thread()\n"},
      {"already initialised with less", {}, "1", "1", -8, "MPI_Initialized()\nMPI_Query_thread()\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    set("FAKE_MPI_INITIALIZED", c.initialized);
    if (c.provided) set("FAKE_MPI_PROVIDED", c.provided);
    else unsetenv("FAKE_MPI_PROVIDED");
    std::vector<std::string> args{"-mpilib=" + OMPI};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Args a(args);
    MpiApi *api = nullptr;
    ASSERT_EQ(mpi_api_load(&a.argc, a.data(), &api), 0);
    int argc = 3;
    char *argv_texts[] = {const_cast<char *>("p"), const_cast<char *>("q"), const_cast<char *>("r"), nullptr};
    char **argv = argv_texts;
    EXPECT_EQ(mpi_init_multiple(api, &argc, &argv), c.status);
    EXPECT_EQ(log_of(api), c.log);
    api->destroy(&api);
  }
}

// ---------------------------------------------------------------------------
// The named configuration "mpi" and the workers' stop message, with the fake
// in the global scope ("-mpinoload" is their first argument).

struct Env {
  VRNENVptr handle = nullptr;
  Environment *env = nullptr;
  Env() {
    int st = 0;
    handle = VRNopenVIRNO(&st);
    env = api_resolve(handle);
    VRNsetintparam(handle, VRN_PARAM_SCRIND, 0);
  }
  ~Env() { VRNcloseVIRNO(&handle); }
};

std::vector<std::string> items_of(const VmMachine *m) { return {m->items, m->items + m->item_count}; }

TEST_F(MpiLoader, NamedMpiConfigurationListsTheOtherRanks) {
  struct Case {
    const char *text;
    const std::string &lib;
    int size, rank;
    std::vector<std::string> options;   // after "-mpinoload"
    std::vector<int> ranks;
    const char *world;                  // the world handle MPI was asked with (null: the pointer's)
  };
  const Case cases[] = {
      {"mpi", OMPI, 1, 0, {}, {}, nullptr},
      {"mpi", OMPI, 4, 2, {}, {0, 1, 3}, nullptr},
      {"mpi", MPICH, 4, 0, {}, {1, 2, 3}, "0x44000000"},
      {"mpi", MPICH, 3, 2, {}, {0, 1}, "0x44000000"},
      {"mpi( -a  | -mpiapi=mpich)", MPICH, 2, 1, {"-a", "-mpiapi=mpich"}, {0}, "0x44000000"},
      {"mpi(|x|)trailing ignored", OMPI, 2, 0, {"x"}, {1}, nullptr},
      {"mpi()", OMPI, 2, 0, {}, {1}, nullptr},
  };
  // Each case in a process of its own: the library it holds stays there.
  for (const Case &c : cases) in_child([&] {
    SCOPED_TRACE(c.text);
    GlobalFake held(c.lib);
    set("FAKE_MPI_SIZE", std::to_string(c.size));
    set("FAKE_MPI_RANK", std::to_string(c.rank));
    Env e;
    ASSERT_EQ(VRNScopyvmconfig(e.handle, c.text), 0);
    const std::string world = c.world ? c.world : hexp(held.sym("ompi_mpi_comm_world"));
    EXPECT_EQ(held.log(), "MPI_Comm_size(comm=" + world + ")\nMPI_Comm_rank(comm=" + world + ")\n");
    const VmConfig *config = e.env->vm_config;
    ASSERT_NE(config, nullptr);
    ASSERT_EQ(config->count, static_cast<int>(c.ranks.size()));
    std::vector<std::string> args{"-mpinoload"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    size_t k = 0;
    for (const VmMachine *m = config->first; m; m = m->next, ++k) {
      ASSERT_LT(k, c.ranks.size());
      EXPECT_EQ(m->transport, VMC_TRANSPORT_MPI);
      EXPECT_EQ(m->rank, c.ranks[k]);
      EXPECT_EQ(m->speed, 1.0);
      EXPECT_EQ(m->keeps_all_opt, 0);
      EXPECT_EQ(m->unlikely_winner, 0);
      EXPECT_EQ(m->worker_params, nullptr);
      EXPECT_EQ(m->log_file, nullptr);
      std::vector<std::string> want = args;
      want.push_back("-remoterank=" + std::to_string(c.ranks[k]));
      EXPECT_EQ(items_of(m), want);
    }
    EXPECT_EQ(k, c.ranks.size());
  });
}

TEST_F(MpiLoader, NamedMpiConfigurationFailuresKeepTheInstalledOne) {
  in_child([&] {
    Env e;
    ASSERT_EQ(VRNScopyvmconfig(e.handle, "<vmc/>"), 0);
    const VmConfig *installed = e.env->vm_config;
    ASSERT_NE(installed, nullptr);
    set("TELK_VIRNO_REMOTE_OBJECT_TRACE", "1");
    {
      SCOPED_TRACE("no MPI in the process: no flavour detected");
      StderrCapture err;
      EXPECT_EQ(VRNScopyvmconfig(e.handle, "mpi"), VRNERR_BAD_ARGUMENT);
      // The loader's line and the configuration's own.
      const std::string line = prefix(1) + "Failed to initialize MPI API: -11\n";
      EXPECT_EQ(err.stop(), line + line);
      EXPECT_EQ(e.env->vm_config, installed);
    }
    {
      SCOPED_TRACE("an unterminated list is refused before any load");
      StderrCapture err;
      EXPECT_EQ(VRNScopyvmconfig(e.handle, "mpi("), VRNERR_BAD_ARGUMENT);
      EXPECT_EQ(VRNScopyvmconfig(e.handle, "mpi( a"), VRNERR_BAD_ARGUMENT);
      EXPECT_EQ(err.stop(), "");
      EXPECT_EQ(e.env->vm_config, installed);
    }
    GlobalFake held(OMPI);
    {
      SCOPED_TRACE("the size of the job is not available");
      set("FAKE_MPI_FAIL", "MPI_Comm_size");
      set("FAKE_MPI_SIZE", "3");
      EXPECT_EQ(VRNScopyvmconfig(e.handle, "mpi"), VRNERR_SYSCALL);
      EXPECT_EQ(e.env->vm_config, installed);
      set("FAKE_MPI_FAIL", "MPI_Comm_rank");
      EXPECT_EQ(VRNScopyvmconfig(e.handle, "mpi"), VRNERR_SYSCALL);
      EXPECT_EQ(e.env->vm_config, installed);
      unsetenv("FAKE_MPI_FAIL");
    }
    {
      SCOPED_TRACE("a loader option of the list that fails");
      EXPECT_EQ(VRNScopyvmconfig(e.handle, "mpi(-mpiapi=none)"), VRNERR_BAD_ARGUMENT);
      EXPECT_EQ(e.env->vm_config, installed);
    }
    // The builder itself: blanks before the list or nothing; anything else, an
    // unterminated list or token give 1003.
    struct Rest {
      const char *rest;
      int status;
    };
    const Rest rests[] = {{"", 0},
                          {" \t\r\n", 0},
                          {" (a)", 0},
                          {"x", VRNERR_BAD_ARGUMENT},
                          {"(", VRNERR_BAD_ARGUMENT},
                          {"( a |", VRNERR_BAD_ARGUMENT},
                          {"(abc", VRNERR_BAD_ARGUMENT},
                          {" ) ", VRNERR_BAD_ARGUMENT}};
    set("FAKE_MPI_SIZE", "2");
    for (const Rest &r : rests) {
      SCOPED_TRACE(r.rest);
      VmConfig *config = reinterpret_cast<VmConfig *>(&e);
      EXPECT_EQ(vmc_build_mpi(e.env, r.rest, &config), r.status);
      EXPECT_EQ(config != nullptr, r.status == 0);
      if (config) {
        EXPECT_EQ(config->count, 1);
      }
      vmc_free_config(e.env, &config);
    }
  });
}

TEST_F(MpiLoader, FinalizingNoWorkersLoadsNothing) {
  in_child([&] {
    set("TELK_VIRNO_REMOTE_OBJECT_TRACE", "99");
    StderrCapture err;
    // Without any MPI in the process a load would fail (no flavour detected).
    EXPECT_EQ(mpi_finalize_workers(0, nullptr, 0, nullptr, 1), 0);
    EXPECT_EQ(VRNSfinalizeMPIworkers(0, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(err.stop(), "");
  });
}

TEST_F(MpiLoader, FinalizingSendsEachWorkerItsStopMessage) {
  in_child([&] {
    struct Case {
      const char *what;
      int count;
      std::vector<int> ranks;
      std::vector<std::string> args;
      int abort_flag;
      std::vector<std::pair<const char *, const char *>> env;
      int status;
      std::vector<std::string> calls;   // "send D T" (dest, tag), "abort", in order
    };
    const Case cases[] = {
        {"every other rank", -1, {}, {}, 0, {{"FAKE_MPI_SIZE", "4"}, {"FAKE_MPI_RANK", "2"}}, 0,
         {"size", "rank", "send 0 358", "send 1 358", "send 3 358"}},
        {"the listed ranks in order", 2, {3, 1}, {}, 0, {}, 0, {"send 3 358", "send 1 358"}},
        {"the later tag wins", 1, {5}, {"-tag=7", "x", "-tag=-9"}, 0, {}, 0, {"send 5 -9"}},
        {"a tag with a letter", 1, {5}, {"-tag=12a"}, 0, {}, VRNERR_BAD_ARGUMENT, {}},
        {"an empty tag", 1, {5}, {"-tag="}, 0, {}, VRNERR_BAD_ARGUMENT, {}},
        {"a failed send, no abort", -1, {}, {}, 0, {{"FAKE_MPI_SIZE", "4"}, {"FAKE_MPI_FAIL_SEND_TO", "1"}},
         VRNERR_SYSCALL, {"size", "rank", "send 1 358", "send 2 358", "send 3 358"}},
        {"a failed send with abort", 3, {1, 2, 3}, {}, 1, {{"FAKE_MPI_FAIL_SEND_TO", "2"}}, VRNERR_SYSCALL,
         {"send 1 358", "send 2 358", "abort", "send 3 358"}},
        {"no world size, abort", -1, {}, {}, 1, {{"FAKE_MPI_FAIL", "MPI_Comm_size"}}, VRNERR_SYSCALL,
         {"size", "abort"}},
        {"no world size, no abort", -1, {}, {}, 0, {{"FAKE_MPI_FAIL", "MPI_Comm_size"}}, VRNERR_SYSCALL, {"size"}},
        {"127 arguments", 1, {1}, std::vector<std::string>(127, "y"), 0, {}, 0, {"send 1 358"}},
        {"128 arguments", 1, {1}, std::vector<std::string>(128, "y"), 0, {}, VRNERR_BAD_ARGUMENT, {}},
        {"a bad loader option", 1, {1}, {"-mpiapi=bad"}, 0, {}, VRNERR_BAD_ARGUMENT, {}},
    };
    GlobalFake held(OMPI);
    const std::string world = hexp(held.sym("ompi_mpi_comm_world"));
    const std::string type = hexp(held.sym("ompi_mpi_int"));
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      for (const char *v : kVariables) unsetenv(v);
      for (auto &[k, v] : c.env) set(k, v);
      reset_log(held.handle);
      std::vector<const char *> argv;
      for (const std::string &s : c.args) argv.push_back(s.c_str());
      EXPECT_EQ(mpi_finalize_workers(c.count, c.ranks.data(), static_cast<int>(argv.size()), argv.data(),
                                     c.abort_flag),
                c.status);
      std::string want;
      for (const std::string &call : c.calls) {
        if (call == "size") want += "MPI_Comm_size(comm=" + world + ")\n";
        else if (call == "rank") want += "MPI_Comm_rank(comm=" + world + ")\n";
        else if (call == "abort") want += "MPI_Abort(comm=" + world + ",code=-1)\n";
        else {
          int dest = 0, tag = 0;
          ASSERT_EQ(std::sscanf(call.c_str(), "send %d %d", &dest, &tag), 2);
          want += "MPI_Send(value=4,count=1,type=" + type + ",dest=" + std::to_string(dest) +
                  ",tag=" + std::to_string(tag) + ",comm=" + world + ")\n";
        }
      }
      EXPECT_EQ(held.log(), want);
    }
    // The exported entry reaches the same operation.
    for (const char *v : kVariables) unsetenv(v);
    reset_log(held.handle);
    const char *args[] = {"-tag=11"};
    const int ranks[] = {1};
    EXPECT_EQ(VRNSfinalizeMPIworkers(1, ranks, 1, args, 0), 0);
    EXPECT_EQ(held.log(), "MPI_Send(value=4,count=1,type=" + type + ",dest=1,tag=11,comm=" + world + ")\n");
  });
}

}  // namespace
