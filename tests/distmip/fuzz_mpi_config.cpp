// libFuzzer target of the named configuration "mpi": every input is the text
// after "mpi" (for example "( -a | b )").  A fake MPI library of the pointer
// flavour sits in the process's global scope (libfake_mpi_openmpi.so, built
// beside this program), for a job of size 4 whose own rank is 1.  A success
// must hand out machines of ranks 0, 2, 3 whose items are "-mpinoload", the
// list's tokens unchanged and "-remoterank=R"; a failure must hand out
// nothing.  A crash, a hang, a sanitizer report or a broken list is a finding.
//
// Inputs that name libraries or constructors ("-mpilib=", "-mpictor="), or
// values ("-mpitype=", "CONSTANT_") are skipped: those options load and call
// whatever they name, by design; so is a flavour ("-mpiapi="), which may call
// the fake's functions through the other flavour's handle types.  Built with -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_mpi_config -runs=1000000 corpus/
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/api.h"
#include "distmip/vmc.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

struct Target {
  VRNENVptr handle = nullptr;
  Environment *env = nullptr;
  void (*reset_log)() = nullptr;   // the fake's call log would grow with every input
};

Target &target() {
  static Target t = [] {
    Target t;
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) std::abort();
    std::string dir(buf, static_cast<size_t>(n));
    dir.erase(dir.rfind('/'));
    void *fake = dlopen((dir + "/libfake_mpi_openmpi.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!fake) std::abort();
    t.reset_log = reinterpret_cast<void (*)()>(dlsym(fake, "fake_mpi_reset"));
    if (!t.reset_log) std::abort();
    for (const char *v : {"TELK_VIRNO_MPI_MPILIB", "TELK_VIRNO_MPI_MPIAPI", "TELK_VIRNO_MPI_MPICTOR",
                          "TELK_VIRNO_REMOTE_OBJECT_TRACE", "FAKE_MPI_FAIL", "FAKE_MPI_FAIL_SEND_TO"})
      unsetenv(v);
    setenv("FAKE_MPI_SIZE", "4", 1);
    setenv("FAKE_MPI_RANK", "1", 1);
    int st = 0;
    t.handle = VRNopenVIRNO(&st);
    if (!t.handle) std::abort();
    VRNsetintparam(t.handle, VRN_PARAM_SCRIND, 0);
    t.env = api_resolve(t.handle);
    return t;
  }();
  return t;
}

bool skipped(const std::string &text) {
  for (const char *word : {"-mpilib=", "-mpictor=", "-mpitype=", "CONSTANT_", "-mpiapi="})
    if (text.find(word) != std::string::npos) return true;
  return false;
}

bool separator(char c) { return c == ' ' || (c >= 9 && c <= 13) || c == '|' || c == ')'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Target &t = target();
  std::string text(reinterpret_cast<const char *>(data), size);
  text = text.substr(0, std::strlen(text.c_str()));   // a C text ends at its first NUL
  if (skipped(text)) return 0;
  t.reset_log();
  VmConfig *config = reinterpret_cast<VmConfig *>(&t);
  const int st = vmc_build_mpi(t.env, text.c_str(), &config);
  if (st != 0) {
    if (config) std::abort();
    if (st != VRNERR_BAD_ARGUMENT) std::abort();
    return 0;
  }
  if (!config || config->count != 3) std::abort();
  const int ranks[3] = {0, 2, 3};
  int k = 0;
  std::vector<std::string> first;
  for (const VmMachine *m = config->first; m; m = m->next, ++k) {
    if (k >= 3 || m->transport != VMC_TRANSPORT_MPI || m->rank != ranks[k] || m->item_count < 2) std::abort();
    if (std::strcmp(m->items[0], "-mpinoload") != 0) std::abort();
    if (("-remoterank=" + std::to_string(ranks[k])) != m->items[m->item_count - 1]) std::abort();
    std::vector<std::string> tokens(m->items + 1, m->items + m->item_count - 1);
    for (const std::string &token : tokens) {
      if (token.empty() || text.find(token) == std::string::npos) std::abort();
      for (char c : token)
        if (separator(c)) std::abort();
    }
    if (k == 0) first = tokens;
    else if (tokens != first) std::abort();
  }
  if (k != 3) std::abort();
  vmc_free_config(t.env, &config);
  return 0;
}
