// A fake MPI library for the loader's tests: the 26 MPI functions the loader
// resolves, the handles and probe symbols of one flavour, and a log of every
// call.  Built twice: FAKE_MPI_POINTER=1 gives the pointer-handle flavour (the
// "ompi_" handle objects and probes), 0 the integer-handle flavour ("MPID_Init"
// probe, 32-bit handles).  FAKE_MPI_PARTIAL leaves MPI_Get_processor_name out.
//
// Behaviour comes from environment variables read at each call:
//   FAKE_MPI_SIZE, FAKE_MPI_RANK    the world's size (1) and own rank (0)
//   FAKE_MPI_FAIL                   name of one function that returns 17
//   FAKE_MPI_FAIL_SEND_TO           a destination rank whose sends fail
//   FAKE_MPI_INITIALIZED            flag MPI_Initialized answers (0)
//   FAKE_MPI_PROVIDED               thread level granted (the one required)
//   FAKE_MPI_CTOR_STATUS            what fake_mpi_ctor returns (0)
// The log holds one line per call: the function's name and its arguments,
// handles and datatypes as hexadecimal numbers.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>

#include "distmip/mpi_api.h"

#define FAKE_API extern "C" __attribute__((visibility("default")))
// Data definitions (a lone extern "C" would only declare them).
#define FAKE_DATA_BEGIN extern "C" {
#define FAKE_DATA_END }
#define FAKE_VISIBLE __attribute__((visibility("default")))

#if FAKE_MPI_POINTER
typedef void *H;
#else
typedef int32_t H;
#endif

namespace {

std::string g_log;

unsigned long long hex(H h) {
#if FAKE_MPI_POINTER
  return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h));
#else
  return static_cast<uint32_t>(h);
#endif
}

__attribute__((format(printf, 1, 2))) void note(const char *format, ...) {
  char line[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  g_log += line;
  g_log += '\n';
}

int env_int(const char *name, int fallback) {
  const char *v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

int result(const char *function) {
  const char *v = std::getenv("FAKE_MPI_FAIL");
  return v && std::strcmp(v, function) == 0 ? 17 : 0;
}

}  // namespace

FAKE_API const char *fake_mpi_log() { return g_log.c_str(); }
FAKE_API void fake_mpi_reset() { g_log.clear(); }

// Values the tests read through the value forms of the options.
FAKE_DATA_BEGIN FAKE_VISIBLE int32_t fake_mpi_err_count = 17; FAKE_DATA_END
FAKE_API int32_t fake_mpi_thread_multiple() { return 9; }
FAKE_DATA_BEGIN FAKE_VISIBLE char fake_mpi_status_ignore[16]; FAKE_DATA_END

#if FAKE_MPI_POINTER
// The handles are the addresses of these objects.
FAKE_DATA_BEGIN
FAKE_VISIBLE char ompi_mpi_byte[8], ompi_mpi_unsigned_char[8], ompi_mpi_short[8], ompi_mpi_unsigned_short[8],
    ompi_mpi_int[8], ompi_mpi_unsigned[8], ompi_mpi_long_long_int[8], ompi_mpi_unsigned_long_long[8],
    ompi_mpi_float[8], ompi_mpi_double[8], ompi_mpi_comm_world[8], ompi_mpi_comm_null[8], ompi_mpi_group_null[8],
    ompi_request_null[8];
FAKE_DATA_END
static H null_request() { return ompi_request_null; }
// Handles that the calls hand out.
FAKE_DATA_BEGIN FAKE_VISIBLE char fake_mpi_handles[16]; FAKE_DATA_END
static H new_handle(int k) { return fake_mpi_handles + k; }
#else
FAKE_API int MPID_Init() { return 0; }
static H null_request() { return 0x2c000000; }
static H new_handle(int k) { return 0x50000000 + k; }
#endif

FAKE_API int MPI_Init_thread(int *argc, char ***argv, int required, int *provided) {
  note("MPI_Init_thread(argc=%d,required=%d)", argc ? *argc : -1, required);
  *provided = env_int("FAKE_MPI_PROVIDED", required);
  return result("MPI_Init_thread");
}
FAKE_API int MPI_Initialized(int *flag) {
  note("MPI_Initialized()");
  *flag = env_int("FAKE_MPI_INITIALIZED", 0);
  return result("MPI_Initialized");
}
FAKE_API int MPI_Query_thread(int *provided) {
  note("MPI_Query_thread()");
  *provided = env_int("FAKE_MPI_PROVIDED", 3);
  return result("MPI_Query_thread");
}
FAKE_API int MPI_Finalize() {
  note("MPI_Finalize()");
  return result("MPI_Finalize");
}
FAKE_API int MPI_Abort(H comm, int code) {
  note("MPI_Abort(comm=%#llx,code=%d)", hex(comm), code);
  return result("MPI_Abort");
}
FAKE_API int MPI_Send(const void *buf, int count, H type, int dest, int tag, H comm) {
  note("MPI_Send(value=%d,count=%d,type=%#llx,dest=%d,tag=%d,comm=%#llx)", *static_cast<const int *>(buf), count,
       hex(type), dest, tag, hex(comm));
  if (dest == env_int("FAKE_MPI_FAIL_SEND_TO", -1)) return 5;
  return result("MPI_Send");
}
FAKE_API int MPI_Recv(void *, int count, H type, int source, int tag, H comm, void *status) {
  note("MPI_Recv(count=%d,type=%#llx,source=%d,tag=%d,comm=%#llx,status=%p)", count, hex(type), source, tag,
       hex(comm), status);
  return result("MPI_Recv");
}
FAKE_API int MPI_Bcast(void *, int count, H type, int root, H comm) {
  note("MPI_Bcast(count=%d,type=%#llx,root=%d,comm=%#llx)", count, hex(type), root, hex(comm));
  return result("MPI_Bcast");
}
FAKE_API int MPI_Comm_size(H comm, int *size) {
  note("MPI_Comm_size(comm=%#llx)", hex(comm));
  *size = env_int("FAKE_MPI_SIZE", 1);
  return result("MPI_Comm_size");
}
FAKE_API int MPI_Comm_rank(H comm, int *rank) {
  note("MPI_Comm_rank(comm=%#llx)", hex(comm));
  *rank = env_int("FAKE_MPI_RANK", 0);
  return result("MPI_Comm_rank");
}
FAKE_API int MPI_Comm_free(H *comm) {
  note("MPI_Comm_free(comm=%#llx)", hex(*comm));
  *comm = new_handle(11);
  return result("MPI_Comm_free");
}
FAKE_API int MPI_Group_free(H *group) {
  note("MPI_Group_free(group=%#llx)", hex(*group));
  *group = new_handle(12);
  return result("MPI_Group_free");
}
FAKE_API int MPI_Cancel(H *request) {
  note("MPI_Cancel(request=%#llx)", hex(*request));
  return result("MPI_Cancel");
}
FAKE_API int MPI_Request_get_status(H request, int *flag, void *) {
  note("MPI_Request_get_status(request=%#llx)", hex(request));
  *flag = 1;
  return result("MPI_Request_get_status");
}
FAKE_API int MPI_Request_free(H *request) {
  note("MPI_Request_free(request=%#llx)", hex(*request));
  *request = null_request();
  return result("MPI_Request_free");
}
FAKE_API int MPI_Get_count(void *, H type, int *count) {
  note("MPI_Get_count(type=%#llx)", hex(type));
  *count = 1;
  return result("MPI_Get_count");
}
// Completes the last request of the array: it becomes the null request.
FAKE_API int MPI_Waitany(int count, H *requests, int *index, void *) {
  std::string list;
  for (int k = 0; k < count; ++k) {
    char item[32];
    std::snprintf(item, sizeof item, "%s%#llx", k ? "," : "", hex(requests[k]));
    list += item;
  }
  note("MPI_Waitany(count=%d,requests=%s)", count, list.c_str());
  *index = count - 1;
  requests[count - 1] = null_request();
  return result("MPI_Waitany");
}
FAKE_API int MPI_Comm_group(H comm, H *group) {
  note("MPI_Comm_group(comm=%#llx)", hex(comm));
  *group = new_handle(1);
  return result("MPI_Comm_group");
}
FAKE_API int MPI_Group_incl(H group, int n, const int *ranks, H *newgroup) {
  note("MPI_Group_incl(group=%#llx,n=%d,first=%d)", hex(group), n, n > 0 ? ranks[0] : -1);
  *newgroup = new_handle(2);
  return result("MPI_Group_incl");
}
FAKE_API int MPI_Comm_create(H comm, H group, H *newcomm) {
  note("MPI_Comm_create(comm=%#llx,group=%#llx)", hex(comm), hex(group));
  *newcomm = new_handle(3);
  return result("MPI_Comm_create");
}
FAKE_API int MPI_Irecv(void *, int count, H type, int source, int tag, H comm, H *request) {
  note("MPI_Irecv(count=%d,type=%#llx,source=%d,tag=%d,comm=%#llx)", count, hex(type), source, tag, hex(comm));
  *request = new_handle(4);
  return result("MPI_Irecv");
}
FAKE_API int MPI_Iprobe(int source, int tag, H comm, int *flag, void *) {
  note("MPI_Iprobe(source=%d,tag=%d,comm=%#llx)", source, tag, hex(comm));
  *flag = 0;
  return result("MPI_Iprobe");
}
// Completes the first request of the array.
FAKE_API int MPI_Testany(int count, H *requests, int *index, int *flag, void *) {
  std::string list;
  for (int k = 0; k < count; ++k) {
    char item[32];
    std::snprintf(item, sizeof item, "%s%#llx", k ? "," : "", hex(requests[k]));
    list += item;
  }
  note("MPI_Testany(count=%d,requests=%s)", count, list.c_str());
  *index = 0;
  *flag = 1;
  if (count > 0) requests[0] = null_request();
  return result("MPI_Testany");
}
FAKE_API int MPI_Test_cancelled(void *, int *flag) {
  note("MPI_Test_cancelled()");
  *flag = 0;
  return result("MPI_Test_cancelled");
}
FAKE_API int MPI_Wait(H *request, void *status) {
  note("MPI_Wait(request=%#llx,status=%p)", hex(*request), status);
  *request = null_request();
  return result("MPI_Wait");
}
#if !FAKE_MPI_PARTIAL
FAKE_API int MPI_Get_processor_name(char *name, int *resultlen) {
  note("MPI_Get_processor_name()");
  std::strcpy(name, "fake");
  *resultlen = 4;
  return result("MPI_Get_processor_name");
}
#endif

// A record constructor: notes its arguments and hands out a record of its own
// whose destroy entry releases the libraries it was given.
namespace {
void ctor_destroy(MpiApi **api_p) {
  MpiApi *api = *api_p;
  *api_p = nullptr;
  note("ctor_destroy(libraries=%d)", api->library_count);
  for (int k = api->library_count - 1; k >= 0; --k) {
    dlclose(api->libraries[k]->handle);
    std::free(api->libraries[k]);
  }
  std::free(api->libraries);
  std::free(api);
}
}  // namespace

FAKE_API int fake_mpi_ctor(int library_count, LibHandle **libraries, int argc, const char **argv, MpiApi **out) {
  std::string args;
  for (int k = 0; k < argc; ++k) args += std::string(k ? "," : "") + argv[k];
  note("ctor(libraries=%d,argc=%d,argv=%s)", library_count, argc, args.c_str());
  const int status = env_int("FAKE_MPI_CTOR_STATUS", 0);
  if (status != 0) return status;
  auto *api = static_cast<MpiApi *>(std::calloc(1, sizeof(MpiApi)));
  api->library_count = library_count;
  api->libraries = libraries;
  api->destroy = ctor_destroy;
  *out = api;
  return 0;
}
typedef int (*CtorFn)(int, LibHandle **, int, const char **, MpiApi **);
FAKE_DATA_BEGIN FAKE_VISIBLE CtorFn fake_mpi_ctor_var = fake_mpi_ctor; FAKE_DATA_END
FAKE_API int64_t fake_mpi_ctor_get() { return static_cast<int64_t>(reinterpret_cast<intptr_t>(&fake_mpi_ctor)); }
