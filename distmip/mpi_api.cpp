// mpi_api: loading an MPI implementation at run time and the forwarding
// entry points of its two flavours.
//
// The load runs in a fixed order: the "-mpilib=" libraries; a record
// constructor named by "-mpictor=" or TELK_VIRNO_MPI_MPICTOR (which then builds
// the whole record); the library of TELK_VIRNO_MPI_MPILIB when no option loaded
// one; "-mpinoload" (the global scope of the process instead of any library);
// the default libraries "mpi" and "mpich"; the flavour by "-mpiapi=",
// TELK_VIRNO_MPI_MPIAPI or detection; and the flavour's record builder, which
// reads the type table, the 26 functions and the constants.
#include "distmip/mpi_api.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "runtime/runtime.h"

namespace {

// open_library counts the terminator against this limit, so the longest name it tries as given has
// 4094 characters.
constexpr size_t PATH_LIMIT = 4096;        // bytes of a library path, terminator included
constexpr size_t ENV_LIBRARY_LIMIT = 4100;  // characters of TELK_VIRNO_MPI_MPILIB
constexpr size_t CALL_NAME_LIMIT = 1024;   // bytes of the name of a "NAME()" value

// The plain blocks of the process allocator (malloc-compatible).
void *plain_calloc(size_t count, size_t size) {
  // Blocks from here go back through plain_free, which asks for the same default allocator; mixing
  // in another allocator's free would break the pairing.
  Allocator *a = mem_default_allocator();
  return a->calloc(a->self, count, size);
}
void plain_free(void *block) {
  Allocator *a = mem_default_allocator();
  a->free(a->self, block);
}

bool starts_with(const char *text, const char *prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Consumes argv[i]: the later entries move down, the text goes to the end.
void consume(int *argc, const char **argv, int i) {
  // Only pointers move, so a text taken from argv[i] before the call stays readable after it. With
  // three entries a, b, c and i = 0 the vector becomes b, c, a and the count 2. A loop that
  // consumes must not advance i, because the next entry has just moved into that position.
  const char *text = argv[i];
  for (int k = i; k + 1 < *argc; ++k) argv[k] = argv[k + 1];
  argv[*argc - 1] = text;
  --*argc;
}

const char *env_text(const char *name) {
  // secure_getenv gives null when the process runs with raised privileges, so the variables then
  // count as unset. An empty variable counts as unset too.
  const char *v = secure_getenv(name);
  return v && *v ? v : nullptr;
}

// The list that stands for the global scope of the process ("-mpinoload"); a
// record that uses it owns nothing.
LibHandle *const kGlobalScope[1] = {nullptr};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole C integer literal (optional sign; decimal, 0x hexadecimal or
// leading-0 octal; the empty text is 0).  False for anything else, a value
// beyond 64 bits included.
bool parse_literal(const char *s, uint64_t *value, bool *negative) {
  *value = 0;
  *negative = false;
  // Because of this an option such as "NAME=" with nothing after the equals sign resolves to zero
  // rather than failing.
  if (*s == 0) return true;
  if (*s == '+' || *s == '-') *negative = *s++ == '-';
  int base = 10;
  // The prefix is skipped only for hexadecimal. An octal text keeps its leading 0 as a digit,
  // which is what lets a plain "0" get past the emptiness test below and parse as zero.
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s += 2;
  } else if (s[0] == '0') {
    base = 8;
  }
  // Refuses a lone sign and a bare "0x", which have no digits left at this point.
  if (*s == 0) return false;
  uint64_t v = 0;
  for (; *s; ++s) {
    const int d = hex_digit(*s);
    // One digit table serves all three bases: "08" fails because 8 is not below base 8, and "1a"
    // fails because a counts as 10 in base 10.
    if (d < 0 || d >= base) return false;
    // The test is done before multiplying, since unsigned arithmetic would wrap silently. It holds
    // exactly when v * base + d would exceed UINT64_MAX.
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // A negative magnitude may reach 2^63, the lowest int64_t. The result is returned as its two's
  // complement bits, so "-5" yields 0xfffffffffffffffb with the negative flag set.
  if (*negative && v > (UINT64_MAX >> 1) + 1) return false;
  *value = *negative ? ~v + 1 : v;
  return true;
}

void store(int width, uint64_t v, void *out) {
  // Width 0 writes four bytes and drops the upper half of the value; otherwise eight bytes are
  // written. The caller's target must have the matching size. memcpy spares the code any
  // assumption about the target's type.
  if (width == 0) {
    const int32_t w = static_cast<int32_t>(static_cast<uint32_t>(v));
    std::memcpy(out, &w, sizeof w);
  } else {
    std::memcpy(out, &v, sizeof v);
  }
}

// Looks the symbol up in the libraries in order (a null entry: the global
// scope); 0 with its address, or -12.
int lookup(int count, LibHandle *const *libraries, const char *name, void **address) {
  if (count <= 0) return -12;
  for (int k = 0; k < count; ++k) {
    // RTLD_DEFAULT makes dlsym search the objects already visible in the process, which is how
    // "-mpinoload" finds an MPI that the program itself is linked with.
    void *handle = libraries[k] ? libraries[k]->handle : RTLD_DEFAULT;
    // Clears any older error first. A symbol may legitimately have a null address, so success is
    // judged by dlerror afterwards and not by the pointer; callers that go on to use the address
    // must check it for null themselves.
    dlerror();
    void *p = dlsym(handle, name);
    if (!dlerror()) {
      *address = p;
      return 0;
    }
  }
  return -12;
}

// Opens one path; 0 with the library, -3 or -12.
int open_path(const char *path, LibHandle **out) {
  // RTLD_GLOBAL offers the library's symbols to libraries loaded later, which MPI implementations
  // with plugins rely on. RTLD_LAZY postpones binding its functions until they are first called.
  void *handle = dlopen(path, RTLD_LAZY | RTLD_GLOBAL);
  if (!handle) {
    const char *why = dlerror();
    mpi_trace(3, "Failed to load library '%s': %s\n", path, why ? why : "unknown error");
    return -12;
  }
  mpi_trace(99, "Library '%s' loaded\n", path);
  const size_t n = std::strlen(path) + 1;
  // The record and its copy of the path share one block, so a single plain_free releases both, and
  // the caller's text need not outlive the call.
  auto *lib = static_cast<LibHandle *>(plain_calloc(1, sizeof(LibHandle) + n));
  if (!lib) {
    // Without a record nobody could close the handle later, so it is given back here.
    dlclose(handle);
    return -3;
  }
  lib->handle = handle;
  lib->path = reinterpret_cast<char *>(lib + 1);
  std::memcpy(lib->path, path, n);
  *out = lib;
  return 0;
}

// Opens NAME, or else "lib" NAME ".so".
int open_library(const char *name, LibHandle **out) {
  const size_t n = std::strlen(name);
  if (n + 2 <= PATH_LIMIT) {
    const int status = open_path(name, out);
    // Only a failed dlopen leads on to the second spelling; running out of memory is reported at
    // once. The name "mpi" is therefore tried as "mpi" and then as "libmpi.so".
    if (status != -12) return status;
  }
  // The seven extra bytes are "lib", ".so" and the terminator, so the snprintf below cannot cut
  // the path short.
  if (n + 7 > PATH_LIMIT) return -11;
  char path[PATH_LIMIT];
  std::snprintf(path, sizeof path, "lib%s.so", name);
  return open_path(path, out);
}

// A one-entry vector "OPTION NAME" loaded with that option.
int load_single(const char *text, LibHandle ***libraries, int *count) {
  // The loader consumes the entries it uses, so it gets a private vector and count and the
  // caller's arguments stay as they are. The text must begin with "-l=", or nothing would match
  // and the result would be an empty list with status 0.
  const char *v[1] = {text};
  int c = 1;
  return mpi_load_libraries(&c, v, "-l=", libraries, count);
}

// The libraries of a failed load: closed unless they stand for the global scope.
void release_libraries(int count, LibHandle ***libraries_p) {
  // The global scope list is a static array that was never allocated, so it is only forgotten
  // here; mpi_close_libraries would try to free it.
  if (*libraries_p == kGlobalScope) {
    *libraries_p = nullptr;
    return;
  }
  mpi_close_libraries(count, libraries_p);
}

// ---------------------------------------------------------------------------
// Flavours

const char *const kTypeNames[MPI_API_TYPE_COUNT] = {
    "MPI_BYTE",          "MPI_UNSIGNED_CHAR",   "MPI_SHORT",           "MPI_UNSIGNED_SHORT",
    "MPI_INT",           "MPI_UNSIGNED",        "MPI_LONG_LONG",       "MPI_UNSIGNED_LONG_LONG",
    "MPI_FLOAT",         "MPI_DOUBLE",          "CONSTANT_COMM_WORLD", "CONSTANT_COMM_NULL",
    "CONSTANT_GROUP_NULL", "CONSTANT_REQUEST_NULL"};

// Entry k has to describe type k of kTypeNames: build_record skips the default at position k when
// an option has already set that type, so a reordered table would skip the wrong one.
const char *const kIntegerTypes[MPI_API_TYPE_COUNT] = {
    "MPI_BYTE=0x4c00010d",           "MPI_UNSIGNED_CHAR=0x4c000102",  "MPI_SHORT=0x4c000203",
    "MPI_UNSIGNED_SHORT=0x4c000204", "MPI_INT=0x4c000405",            "MPI_UNSIGNED=0x4c000406",
    "MPI_LONG_LONG=0x4c000809",      "MPI_UNSIGNED_LONG_LONG=0x4c000819", "MPI_FLOAT=0x4c00040a",
    "MPI_DOUBLE=0x4c00080b",         "CONSTANT_COMM_WORLD=0x44000000", "CONSTANT_COMM_NULL=0x04000000",
    "CONSTANT_GROUP_NULL=0x08000000", "CONSTANT_REQUEST_NULL=0x2c000000"};

// The leading & makes the address of the symbol itself the handle; without it the eight bytes
// stored at the symbol would be read instead. The order has to follow kTypeNames here as well.
const char *const kPointerTypes[MPI_API_TYPE_COUNT] = {
    "MPI_BYTE=&ompi_mpi_byte",
    "MPI_UNSIGNED_CHAR=&ompi_mpi_unsigned_char",
    "MPI_SHORT=&ompi_mpi_short",
    "MPI_UNSIGNED_SHORT=&ompi_mpi_unsigned_short",
    "MPI_INT=&ompi_mpi_int",
    "MPI_UNSIGNED=&ompi_mpi_unsigned",
    "MPI_LONG_LONG=&ompi_mpi_long_long_int",
    "MPI_UNSIGNED_LONG_LONG=&ompi_mpi_unsigned_long_long",
    "MPI_FLOAT=&ompi_mpi_float",
    "MPI_DOUBLE=&ompi_mpi_double",
    "CONSTANT_COMM_WORLD=&ompi_mpi_comm_world",
    "CONSTANT_COMM_NULL=&ompi_mpi_comm_null",
    "CONSTANT_GROUP_NULL=&ompi_mpi_group_null",
    "CONSTANT_REQUEST_NULL=&ompi_request_null"};

// The order is tied to the array of field addresses in build_record, which pairs name k with field
// k. The defaults in kConstants are searched by name, so their order does not matter.
const char *const kConstantNames[6] = {"CONSTANT_SUCCESS",         "CONSTANT_ERR_COUNT",
                                       "CONSTANT_THREAD_SINGLE",   "CONSTANT_THREAD_FUNNELED",
                                       "CONSTANT_THREAD_SERIALIZED", "CONSTANT_THREAD_MULTIPLE"};
const char *const kConstants[6] = {"CONSTANT_SUCCESS=0",         "CONSTANT_ERR_COUNT=2",
                                   "CONSTANT_THREAD_SINGLE=0",   "CONSTANT_THREAD_FUNNELED=1",
                                   "CONSTANT_THREAD_SERIALIZED=2", "CONSTANT_THREAD_MULTIPLE=3"};

// The MPI functions in entry-point order.
const char *const kFunctions[MPI_API_FUNCTION_COUNT] = {
    "&MPI_Init_thread",   "&MPI_Initialized",        "&MPI_Query_thread", "&MPI_Finalize",
    "&MPI_Abort",         "&MPI_Send",               "&MPI_Recv",         "&MPI_Bcast",
    "&MPI_Comm_size",     "&MPI_Comm_rank",          "&MPI_Comm_free",    "&MPI_Group_free",
    "&MPI_Cancel",        "&MPI_Request_get_status", "&MPI_Request_free", "&MPI_Get_count",
    "&MPI_Waitany",       "&MPI_Comm_group",         "&MPI_Group_incl",   "&MPI_Comm_create",
    "&MPI_Irecv",         "&MPI_Iprobe",             "&MPI_Testany",      "&MPI_Test_cancelled",
    "&MPI_Wait",          "&MPI_Get_processor_name"};
// The order in which they are resolved (the first failure is the one reported).
const int kResolveOrder[MPI_API_FUNCTION_COUNT] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                   13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 23, 25};

// A null pointer ends the list, and finding one of the names in one library is enough to recognise
// the flavour.
const char *const kOpenMpiProbes[] = {"ompi_err_type", "ompi_mpi_group_null", "ompi_type_int", "ompi_type_integer",
                                      nullptr};
const char *const kMpichProbes[] = {"MPID_Init", "PMPI_INIT", nullptr};

// Both builders share this signature so that load can call whichever flavour was chosen through
// one pointer.
typedef int (*RecordBuilder)(int, LibHandle **, const char *const *, const char *const *, const char *, int *,
                             const char ***, int, MpiApi **);

// Ties a flavour's names to its builder, the default tables handed to that builder, and the test
// used when nobody names a flavour.
struct MpiFlavour {
  const char *name;
  const char *alias;
  RecordBuilder build;
  const char *const *type_defaults;
  const char *const *constant_defaults;
  const char *status_ignore_default;
  int (*detect)(int, LibHandle *const *);
};

// Detection runs in this order and stops at the first match, so libraries that satisfy both probe
// lists are treated as the first entry.
const MpiFlavour kFlavours[2] = {
    {"openmpi", "PPPP", mpi_api_init_openmpi, kPointerTypes, kConstants, "CONSTANT_STATUS_IGNORE=0x0",
     mpi_detect_openmpi},
    {"mpich", "IIII", mpi_api_init_mpich, kIntegerTypes, kConstants, "CONSTANT_STATUS_IGNORE=0x1", mpi_detect_mpich},
};

// The comparison is exact and case-sensitive, and an unknown name gives null, which load turns
// into status -11.
const MpiFlavour *flavour_named(const char *name) {
  for (const MpiFlavour &f : kFlavours)
    if (std::strcmp(name, f.name) == 0 || std::strcmp(name, f.alias) == 0) return &f;
  return nullptr;
}

int detect(int count, LibHandle *const *libraries, const char *const *probes) {
  for (int k = 0; k < count; ++k)
    for (const char *const *p = probes; *p; ++p) {
      void *address = nullptr;
      // Passes a window of one library at a time. The address itself is ignored, as only the
      // presence of the symbol counts.
      if (lookup(1, libraries + k, *p, &address) == 0) return 1;
    }
  return 0;
}

// ---------------------------------------------------------------------------
// Forwarding entry points: the pointer flavour passes handles as pointers, the
// integer flavour their low 32 bits.

template <bool Pointer> struct Forward {
  using H = std::conditional_t<Pointer, void *, int32_t>;

  // Narrows a stored handle to what the MPI function expects. The integer flavour ignores the
  // upper half of the slot, which write_low may have left with old bits.
  static H handle(MpiHandle v) {
    if constexpr (Pointer) return reinterpret_cast<void *>(v);
    else return static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  // The index is a position in kTypeNames: 0 to 9 are datatypes, 10 to 13 the predefined
  // communicator, group and request handles.
  static H type(const MpiApi *a, int index) {
    if constexpr (Pointer) return a->types.pointer[index];
    else return a->types.integer[index];
  }
  // The step through uint32_t prevents sign extension: the integer handle 0x84000000 becomes
  // 0x0000000084000000 and not 0xffffffff84000000.
  static MpiHandle widen(H v) {
    if constexpr (Pointer) return reinterpret_cast<MpiHandle>(v);
    else return static_cast<MpiHandle>(static_cast<uint32_t>(v));
  }
  // The low half of the slot takes the 32-bit handle; the upper half stays.
  static void write_low(MpiHandle *slot, int32_t v) {
    *slot = (*slot & ~static_cast<MpiHandle>(0xffffffffu)) | static_cast<uint32_t>(v);
  }
  // The index k is a position in kFunctions, and nothing checks F against the function found
  // there. Adding or moving an entry of that table means renumbering the calls below.
  template <class F> static F fn(const MpiApi *a, int k) { return reinterpret_cast<F>(a->functions[k]); }

  // An MPI call on one handle in a pointer-wide slot (read and written back).
  template <class Call> static int on_slot(MpiHandle *slot, Call call) {
    // MPI gets the address of a local of the exact handle width, since an integer-flavour function
    // writes only four bytes.
    H h = handle(*slot);
    const int r = call(&h);
    // The write-back happens whatever r says, so a handle that MPI replaces with its null handle,
    // as the free calls do, reaches the caller.
    if constexpr (Pointer) *slot = widen(h);
    else write_low(slot, h);
    return r;
  }
  // An MPI call that hands out a new handle into a pointer-wide slot.
  template <class Call> static int into_slot(MpiHandle *slot, Call call) {
    // Starts from the old content, so a failing call that leaves the handle alone hands back the
    // same low 32 bits. Unlike on_slot, the whole slot is then replaced, which clears the upper
    // half in the integer flavour.
    H h = handle(*slot);
    const int r = call(&h);
    *slot = widen(h);
    return r;
  }
  // An MPI call on an array of requests: the integer flavour narrows a copy
  // (on the stack for up to two) and writes the low halves back.
  template <class Call> static int on_requests(int count, MpiHandle *requests, Call call) {
    if constexpr (Pointer) {
      // The slots are already as wide as the handles here, so MPI works on the caller's array in
      // place and no copy is needed.
      return call(reinterpret_cast<void **>(requests));
    } else {
      int32_t local[2];
      int32_t *narrow = local;
      // The usual one or two requests avoid an allocation. When the larger copy cannot be
      // allocated the result is -1 and MPI has not been called.
      if (count > 2) {
        narrow = static_cast<int32_t *>(plain_calloc(static_cast<size_t>(count), sizeof(int32_t)));
        if (!narrow) return -1;
      }
      for (int k = 0; k < count; ++k) narrow[k] = handle(requests[k]);
      const int r = call(narrow);
      // All entries are copied back, even after an error, because waitany and testany replace a
      // finished request with the null handle at a position the caller learns only from index.
      for (int k = 0; k < count; ++k) write_low(&requests[k], narrow[k]);
      // The pointer comparison tells the heap copy from the stack array, which must not be freed.
      if (narrow != local) plain_free(narrow);
      return r;
    }
  }

  // This and the following entry points return MPI's own result code unchanged. Callers compare it
  // with the record's success field and not with a literal zero.
  static int init_thread(MpiApi *a, int *argc, char ***argv, int required, int *provided) {
    return fn<int (*)(int *, char ***, int, int *)>(a, 0)(argc, argv, required, provided);
  }
  static int initialized(MpiApi *a, int *flag) { return fn<int (*)(int *)>(a, 1)(flag); }
  static int query_thread(MpiApi *a, int *provided) { return fn<int (*)(int *)>(a, 2)(provided); }
  static int finalize(MpiApi *a) { return fn<int (*)()>(a, 3)(); }
  static int abort(MpiApi *a, MpiHandle comm, int code) { return fn<int (*)(H, int)>(a, 4)(handle(comm), code); }
  // The caller names the datatype by its index in the type table, and the record supplies the real
  // handle, so calling code is the same for both flavours.
  static int send(MpiApi *a, const void *buf, int count, int dt, int dest, int tag, MpiHandle comm) {
    return fn<int (*)(const void *, int, H, int, int, H)>(a, 5)(buf, count, type(a, dt), dest, tag, handle(comm));
  }
  static int recv(MpiApi *a, void *buf, int count, int dt, int source, int tag, MpiHandle comm, void *status) {
    return fn<int (*)(void *, int, H, int, int, H, void *)>(a, 6)(buf, count, type(a, dt), source, tag,
                                                                 handle(comm), status);
  }
  static int bcast(MpiApi *a, void *buf, int count, int dt, int root, MpiHandle comm) {
    return fn<int (*)(void *, int, H, int, H)>(a, 7)(buf, count, type(a, dt), root, handle(comm));
  }
  static int comm_size(MpiApi *a, MpiHandle comm, int *size) {
    return fn<int (*)(H, int *)>(a, 8)(handle(comm), size);
  }
  static int comm_rank(MpiApi *a, MpiHandle comm, int *rank) {
    return fn<int (*)(H, int *)>(a, 9)(handle(comm), rank);
  }
  // MPI_Comm_free sets the handle to the null communicator; on_slot carries that back, so
  // is_comm_null holds for the caller's slot afterwards.
  static int comm_free(MpiApi *a, MpiHandle *comm) {
    return on_slot(comm, [a](H *h) { return fn<int (*)(H *)>(a, 10)(h); });
  }
  static int group_free(MpiApi *a, MpiHandle *group) {
    return on_slot(group, [a](H *h) { return fn<int (*)(H *)>(a, 11)(h); });
  }
  // Cancelling only asks for the send or receive to stop. The request still has to be completed or
  // released afterwards, as mpi_send_within does.
  static int cancel(MpiApi *a, MpiHandle *request) {
    return on_slot(request, [a](H *h) { return fn<int (*)(H *)>(a, 12)(h); });
  }
  // Takes the request by value: it reports completion without releasing the request, so the
  // caller's slot needs no write-back.
  static int request_get_status(MpiApi *a, MpiHandle request, int *flag, void *status) {
    return fn<int (*)(H, int *, void *)>(a, 13)(handle(request), flag, status);
  }
  static int request_free(MpiApi *a, MpiHandle *request) {
    return on_slot(request, [a](H *h) { return fn<int (*)(H *)>(a, 14)(h); });
  }
  static int get_count(MpiApi *a, void *status, int dt, int *count) {
    return fn<int (*)(void *, H, int *)>(a, 15)(status, type(a, dt), count);
  }
  // Blocks until one of the requests ends. That request's slot is updated through on_requests, and
  // index tells which one it was.
  static int waitany(MpiApi *a, int count, MpiHandle *requests, int *index, void *status) {
    return on_requests(count, requests, [&](H *r) {
      return fn<int (*)(int, H *, int *, void *)>(a, 16)(count, r, index, status);
    });
  }
  static int comm_group(MpiApi *a, MpiHandle comm, MpiHandle *group) {
    return into_slot(group, [&](H *g) { return fn<int (*)(H, H *)>(a, 17)(handle(comm), g); });
  }
  static int group_incl(MpiApi *a, MpiHandle group, int n, const int *ranks, MpiHandle *newgroup) {
    return into_slot(newgroup,
                     [&](H *g) { return fn<int (*)(H, int, const int *, H *)>(a, 18)(handle(group), n, ranks, g); });
  }
  static int comm_create(MpiApi *a, MpiHandle comm, MpiHandle group, MpiHandle *newcomm) {
    return into_slot(newcomm,
                     [&](H *c) { return fn<int (*)(H, H, H *)>(a, 19)(handle(comm), handle(group), c); });
  }
  // The receive runs on after the return, so buf must stay valid until the request has completed.
  static int irecv(MpiApi *a, void *buf, int count, int dt, int source, int tag, MpiHandle comm,
                   MpiHandle *request) {
    return into_slot(request, [&](H *r) {
      return fn<int (*)(void *, int, H, int, int, H, H *)>(a, 20)(buf, count, type(a, dt), source, tag,
                                                                 handle(comm), r);
    });
  }
  static int iprobe(MpiApi *a, int source, int tag, MpiHandle comm, int *flag, void *status) {
    return fn<int (*)(int, int, H, int *, void *)>(a, 21)(source, tag, handle(comm), flag, status);
  }
  // The non-blocking counterpart of waitany. When flag comes back zero no request has ended, and
  // the requests are still pending.
  static int testany(MpiApi *a, int count, MpiHandle *requests, int *index, int *flag, void *status) {
    return on_requests(count, requests, [&](H *r) {
      return fn<int (*)(int, H *, int *, int *, void *)>(a, 22)(count, r, index, flag, status);
    });
  }
  static int test_cancelled(MpiApi *a, void *status, int *flag) {
    return fn<int (*)(void *, int *)>(a, 23)(status, flag);
  }
  // Blocks until the request ends, after which an ordinary request is replaced by the null handle
  // in the caller's slot.
  static int wait(MpiApi *a, MpiHandle *request, void *status) {
    return on_slot(request, [&](H *r) { return fn<int (*)(H *, void *)>(a, 24)(r, status); });
  }
  // The name buffer must have the length the MPI standard demands, MPI_MAX_PROCESSOR_NAME of the
  // implementation in use; resultlen receives the length written.
  static int get_processor_name(MpiApi *a, char *name, int *resultlen) {
    return fn<int (*)(char *, int *)>(a, 25)(name, resultlen);
  }

  // The integer flavour compares the low 32 bits only. After on_slot a slot can hold the null
  // handle below and leftover bits above, and a full comparison would then miss it.
  static int is_null(MpiHandle null_handle, const MpiHandle *h) {
    if constexpr (Pointer) return *h == null_handle;
    else return static_cast<uint32_t>(*h) == static_cast<uint32_t>(null_handle);
  }
  static int is_comm_null(const MpiApi *a, const MpiHandle *h) { return is_null(a->comm_null, h); }
  static int is_group_null(const MpiApi *a, const MpiHandle *h) { return is_null(a->group_null, h); }
  static int is_request_null(const MpiApi *a, const MpiHandle *h) { return is_null(a->request_null, h); }

  // Must run after the type table has been read, since the four handle fields at the end are taken
  // from it. The stored send pointer also serves start_isend as the mark of the flavour.
  static void fill(MpiApi *a) {
    a->init_thread = init_thread;
    a->initialized = initialized;
    a->query_thread = query_thread;
    a->finalize = finalize;
    a->abort = abort;
    a->send = send;
    a->recv = recv;
    a->bcast = bcast;
    a->comm_size = comm_size;
    a->comm_rank = comm_rank;
    a->comm_free = comm_free;
    a->group_free = group_free;
    a->cancel = cancel;
    a->request_get_status = request_get_status;
    a->request_free = request_free;
    a->get_count = get_count;
    a->waitany = waitany;
    a->comm_group = comm_group;
    a->group_incl = group_incl;
    a->comm_create = comm_create;
    a->irecv = irecv;
    a->iprobe = iprobe;
    a->testany = testany;
    a->test_cancelled = test_cancelled;
    a->wait = wait;
    a->get_processor_name = get_processor_name;
    a->is_comm_null = is_comm_null;
    a->is_group_null = is_group_null;
    a->is_request_null = is_request_null;
    a->comm_world = widen(type(a, 10));
    a->comm_null = widen(type(a, 11));
    a->group_null = widen(type(a, 12));
    a->request_null = widen(type(a, 13));
  }
};

// The record builder of either flavour.
template <bool Pointer>
int build_record(int library_count, LibHandle **libraries, const char *const *type_defaults,
                 const char *const *constant_defaults, const char *status_ignore_default, int *argc,
                 const char ***argv_p, int no_load, MpiApi **out) {
  *out = nullptr;
  // The block is zeroed, so a field that no step below sets reads as null or zero.
  auto *api = static_cast<MpiApi *>(plain_calloc(1, sizeof(MpiApi)));
  if (!api) return -3;
  const char **argv = *argv_p;
  bool by_option[MPI_API_TYPE_COUNT] = {};
  int status = 0;
  // Handles the "-mpitype=" options first. When one type is given twice, the later option
  // overwrites the earlier value.
  for (int i = 0; i < *argc && status == 0;) {
    if (!starts_with(argv[i], "-mpitype=")) {
      ++i;
      continue;
    }
    int index = MPI_API_TYPE_COUNT;
    status = mpi_parse_type_spec(library_count, libraries, argv[i] + 9, Pointer, &api->types, &index);
    // The option is removed even when its text was refused, so a failed load can still leave the
    // vector shortened.
    consume(argc, argv, i);
    if (status == 0) by_option[index] = true;
  }
  // Types that no option set take their default. A builder called without a default table needs an
  // option for each type, or it fails with -11.
  for (int k = 0; k < MPI_API_TYPE_COUNT && status == 0; ++k) {
    if (by_option[k]) continue;
    int index = MPI_API_TYPE_COUNT;
    status = type_defaults ? mpi_parse_type_spec(library_count, libraries, type_defaults[k], Pointer, &api->types,
                                                 &index)
                           : -11;
  }
  for (int k = 0; k < MPI_API_FUNCTION_COUNT && status == 0; ++k) {
    const int f = kResolveOrder[k];
    uint64_t address = 0;
    // Width 1 writes a full 64-bit address. The leading & in kFunctions asks for the function's
    // address; the bare name would read the bytes stored there instead.
    status = mpi_resolve_value(library_count, libraries, kFunctions[f], 1, &address);
    api->functions[f] = reinterpret_cast<void *>(static_cast<uintptr_t>(address));
  }
  // Entry k must be the field for kConstantNames[k].
  int32_t *constants[6] = {&api->success,         &api->err_count,         &api->thread_single,
                           &api->thread_funneled, &api->thread_serialized, &api->thread_multiple};
  for (int k = 0; k < 6 && status == 0; ++k)
    status = mpi_resolve_constant(library_count, libraries, kConstantNames[k], argc, argv, constant_defaults ? 6 : 0,
                                  constant_defaults, 0, constants[k]);
  // The status-ignore value is a pointer argument in MPI calls, so it is resolved with width 1,
  // unlike the six 32-bit constants.
  if (status == 0) {
    uint64_t ignore = 0;
    status = mpi_resolve_constant(library_count, libraries, "CONSTANT_STATUS_IGNORE", argc, argv,
                                  status_ignore_default ? 1 : 0, &status_ignore_default, 1, &ignore);
    api->status_ignore = static_cast<uintptr_t>(ignore);
  }
  // Only the record is freed. The libraries still belong to the caller, which releases them when
  // it sees the failure.
  if (status != 0) {
    plain_free(api);
    return status;
  }
  Forward<Pointer>::fill(api);
  // From here on the record owns the library list, and mpi_api_destroy will close it unless
  // no_load is set.
  api->library_count = library_count;
  api->libraries = libraries;
  api->destroy = mpi_api_destroy;
  api->no_load = no_load;
  *out = api;
  *argv_p = argv;
  return 0;
}

// A "-mpictor=" or TELK_VIRNO_MPI_MPICTOR value: the constructor is found by
// symbol name; an integer (an address) is refused.
int resolve_constructor(int count, LibHandle *const *libraries, const char *text, MpiApiConstructor *ctor) {
  uint64_t v = 0;
  bool negative = false;
  // An empty value parses as the number 0, so it is turned away here as well.
  if (parse_literal(text, &v, &negative)) return -11;
  // The text follows the forms of mpi_resolve_value: "&NAME" takes the address of the symbol,
  // "NAME" the pointer stored in it, and "NAME()" the pointer that the function returns.
  const int status = mpi_resolve_value(count, libraries, text, 1, &v);
  if (status != 0) return status;
  if (v == 0) return -12;
  *ctor = reinterpret_cast<MpiApiConstructor>(static_cast<uintptr_t>(v));
  return 0;
}

// Calls the constructor; on success the libraries are the record's.
int construct(const char *text, int *argc, const char **argv, int consumed_at, int *library_count,
              LibHandle ***libraries, MpiApi **out) {
  MpiApiConstructor ctor = nullptr;
  int status = resolve_constructor(*library_count, *libraries, text, &ctor);
  // A value from the environment comes with consumed_at -1, as there is no argument to remove. The
  // option goes away even when the symbol was not found.
  if (consumed_at >= 0) consume(argc, argv, consumed_at);
  if (status == 0) {
    status = ctor(*library_count, *libraries, *argc, argv, out);
    // A constructor that reports success must also deliver a record; otherwise the load counts as
    // failed with -1.
    if (status == 0 && !*out) status = -1;
  }
  if (status != 0) {
    *out = nullptr;
    // On failure the libraries go back here. In both cases the caller's list is emptied
    // afterwards, so load cannot close it a second time.
    release_libraries(*library_count, libraries);
  }
  *libraries = nullptr;
  *library_count = 0;
  return status;
}

int load(int *argc, const char **argv, MpiApi **out) {
  LibHandle **libraries = nullptr;
  int count = 0;
  // Without a matching option this gives a null list, count 0 and status 0. On failure it has
  // already closed what it opened, so returning directly loses nothing.
  int status = mpi_load_libraries(argc, argv, "-mpilib=", &libraries, &count);
  if (status != 0) return status;
  // The first such option decides and ends the load: the record comes from the constructor alone,
  // and the library, flavour and "-mpinoload" steps below are not reached.
  for (int i = 0; i < *argc; ++i)
    if (starts_with(argv[i], "-mpictor=")) return construct(argv[i] + 9, argc, argv, i, &count, &libraries, out);
  if (const char *ctor = env_text("TELK_VIRNO_MPI_MPICTOR"))
    return construct(ctor, argc, argv, -1, &count, &libraries, out);
  if (count == 0) {
    if (const char *lib = env_text("TELK_VIRNO_MPI_MPILIB")) {
      const size_t n = std::strlen(lib);
      if (n > ENV_LIBRARY_LIMIT) return -11;
      // Four extra bytes hold "-l=" and the terminator, so a value of the full 4100 characters
      // still fits. The buffer may be local because open_path copies the path.
      char text[ENV_LIBRARY_LIMIT + 4];
      std::snprintf(text, sizeof text, "-l=%s", lib);
      status = load_single(text, &libraries, &count);
      if (status != 0) return status;
    }
  }
  int no_load = 0;
  // Removes all occurrences, so a repeated option does not remain in the vector for the caller.
  for (int i = 0; i < *argc;) {
    if (std::strcmp(argv[i], "-mpinoload") == 0) {
      consume(argc, argv, i);
      no_load = 1;
    } else {
      ++i;
    }
  }
  if (no_load) {
    // The global scope takes the place of what was loaded.
    mpi_close_libraries(count, &libraries);
    // The cast only makes the types fit. The array is constant and must not be written or freed,
    // which is why release_libraries and mpi_api_destroy compare against it.
    libraries = const_cast<LibHandle **>(kGlobalScope);
    count = 1;
  }
  if (count == 0) {
    status = load_single("-l=mpi", &libraries, &count);
    // The second default is tried after any failure of the first, and if both fail the status is
    // -12 whatever the individual reasons were.
    if (status != 0) status = load_single("-l=mpich", &libraries, &count);
    if (status != 0) return -12;
  }
  const MpiFlavour *flavour = nullptr;
  bool named = false;
  for (int i = 0; i < *argc;) {
    if (!starts_with(argv[i], "-mpiapi=")) {
      ++i;
      continue;
    }
    const MpiFlavour *f = flavour_named(argv[i] + 8);
    // The status sticks: an unknown name fails the load even when a valid "-mpiapi=" follows.
    // Among several valid ones the last wins.
    if (!f) status = -11;
    flavour = f;
    named = true;
    consume(argc, argv, i);
  }
  // The environment is asked only when no option named a flavour, and detection runs only when the
  // variable is missing or empty.
  if (!named) {
    if (const char *name = env_text("TELK_VIRNO_MPI_MPIAPI")) {
      flavour = flavour_named(name);
      if (!flavour) status = -11;
    } else {
      for (const MpiFlavour &f : kFlavours)
        if (f.detect(count, libraries)) {
          flavour = &f;
          break;
        }
      // Libraries that match no probe list are refused with -11 rather than being given a guessed
      // flavour.
      if (!flavour) status = -11;
    }
  }
  // A zero status implies that flavour is set, since the paths above that leave it null also set
  // an error.
  if (status == 0)
    status = flavour->build(count, libraries, flavour->type_defaults, flavour->constant_defaults,
                            flavour->status_ignore_default, argc, &argv, no_load, out);
  // On success the list now belongs to the record. On failure the builder has left it here, and it
  // is released with the global scope taken into account.
  if (status != 0) release_libraries(count, &libraries);
  return status;
}

}  // namespace

int mpi_trace_level() {
  // The variable is read again at each call, so a change made while the process runs takes effect
  // with the next message.
  const char *v = secure_getenv("TELK_VIRNO_REMOTE_OBJECT_TRACE");
  if (!v) return 0;
  char *end = nullptr;
  errno = 0;
  const long level = std::strtol(v, &end, 10);
  // A value without leading digits, or one outside the range of long, turns tracing off. Text
  // after the number is ignored, so "3x" means level 3.
  if (end == v || errno) return 0;
  return level > INT_MAX ? INT_MAX : level < INT_MIN ? INT_MIN : static_cast<int>(level);
}

void mpi_trace(int level, const char *format, ...) {
  // A message appears when its level does not exceed the configured one: level 1 shows failed
  // loads, level 3 adds the libraries that could not be opened, and 99 those that were.
  if (mpi_trace_level() < level) return;
  va_list ap;
  va_start(ap, format);
  // The prefix and the text are separate writes; holding the stream's lock keeps messages of other
  // threads from landing between them.
  flockfile(stderr);
  std::fprintf(stderr, "VIRNO REMOTE OBJECT [%ld] %2d ", static_cast<long>(getpid()), level);
  std::vfprintf(stderr, format, ap);
  std::fflush(stderr);
  funlockfile(stderr);
  va_end(ap);
}

int mpi_load_libraries(int *argc, const char **argv, const char *option, LibHandle ***libraries_out,
                       int *count_out) {
  *libraries_out = nullptr;
  *count_out = 0;
  if (!option) option = "-library=";
  const size_t skip = std::strlen(option);
  // A first pass counts the matches so that the list can be allocated once at its final size. The
  // second pass repeats the same test and so cannot overrun it.
  int wanted = 0;
  for (int i = 0; i < *argc; ++i)
    if (starts_with(argv[i], option)) ++wanted;
  if (wanted == 0) return 0;
  auto **list = static_cast<LibHandle **>(plain_calloc(static_cast<size_t>(wanted), sizeof(LibHandle *)));
  if (!list) return -3;
  int count = 0;
  int status = 0;
  for (int i = 0; i < *argc;) {
    if (!starts_with(argv[i], option)) {
      ++i;
      continue;
    }
    LibHandle *lib = nullptr;
    status = open_library(argv[i] + skip, &lib);
    // Leaves before consuming, so the option that failed stays in argv while those already opened
    // have been removed from it.
    if (status != 0) break;
    list[count++] = lib;
    consume(argc, argv, i);
  }
  if (status != 0) {
    // Closes what was opened before the failure; count covers just the filled entries.
    mpi_close_libraries(count, &list);
    return status;
  }
  *libraries_out = list;
  *count_out = count;
  return 0;
}

void mpi_close_libraries(int count, LibHandle ***libraries_p) {
  LibHandle **list = *libraries_p;
  if (!list) return;
  // Closes in reverse order of opening, so a library goes before those that were loaded ahead of
  // it and that it may depend on.
  for (int k = count - 1; k >= 0; --k) {
    if (!list[k]) continue;
    if (list[k]->handle) dlclose(list[k]->handle);
    // Frees the path too, as it lies in the same block.
    plain_free(list[k]);
  }
  plain_free(list);
  *libraries_p = nullptr;
}

int mpi_resolve_value(int library_count, LibHandle *const *libraries, const char *text, int width, void *out) {
  if (width != 0 && width != 1) return 0;
  uint64_t v = 0;
  bool negative = false;
  // Literals are tried before anything else, which lets them resolve even when there are no
  // libraries at all.
  if (parse_literal(text, &v, &negative)) {
    if (width == 0) {
      const auto s = static_cast<int64_t>(v);
      // Width 0 accepts -2147483648 up to 4294967295, so a handle written in hexadecimal with its
      // top bit set still fits: "0xffffffff" is stored as the int32_t -1.
      if (negative ? s < INT32_MIN : v > UINT32_MAX) return -11;
    }
    store(width, v, out);
    return 0;
  }
  if (library_count <= 0) return -12;
  void *address = nullptr;
  if (text[0] == '&') {
    // Only the address is taken and nothing is read from it, so this form works for functions and
    // variables alike.
    const int status = lookup(library_count, libraries, text + 1, &address);
    if (status != 0) return status;
    store(width, reinterpret_cast<uintptr_t>(address), out);
    return 0;
  }
  const size_t n = std::strlen(text);
  if (n >= 2 && text[n - 2] == '(' && text[n - 1] == ')') {
    // Leaves room for the terminator, so the name before the parentheses may have up to 1023
    // characters.
    if (n - 2 >= CALL_NAME_LIMIT) return -11;
    char name[CALL_NAME_LIMIT];
    std::memcpy(name, text, n - 2);
    name[n - 2] = 0;
    const int status = lookup(library_count, libraries, name, &address);
    if (status != 0) return status;
    // A symbol can be found and still have a null address, and calling it would crash.
    if (!address) return -12;
    // The function is called without arguments and must return a 32-bit integer for width 0 or a
    // 64-bit one for width 1.
    if (width == 0) store(0, static_cast<uint32_t>(reinterpret_cast<int32_t (*)()>(address)()), out);
    else store(1, static_cast<uint64_t>(reinterpret_cast<int64_t (*)()>(address)()), out);
    return 0;
  }
  // A bare name stands for a variable: its current content is read once, now, with the size given
  // by width, and later changes to it are not seen.
  const int status = lookup(library_count, libraries, text, &address);
  if (status != 0) return status;
  if (!address) return -12;
  if (width == 0) {
    int32_t w;
    std::memcpy(&w, address, sizeof w);
    store(0, static_cast<uint32_t>(w), out);
  } else {
    uint64_t w;
    std::memcpy(&w, address, sizeof w);
    store(1, w, out);
  }
  return 0;
}

int mpi_resolve_constant(int library_count, LibHandle *const *libraries, const char *name, int *argc,
                         const char **argv, int default_count, const char *const *defaults, int width,
                         void *out) {
  const size_t n = std::strlen(name);
  for (int i = 0; i < *argc; ++i) {
    // Equality over the first n characters means the entry is at least that long, so looking at
    // position n stays inside the string. The '=' there rejects longer names that merely start the
    // same way. These options carry no leading dash: "CONSTANT_ERR_COUNT=5".
    if (std::strncmp(argv[i], name, n) != 0 || argv[i][n] != '=') continue;
    const int status = mpi_resolve_value(library_count, libraries, argv[i] + n + 1, width, out);
    // The first match decides and is removed whether or not its value could be resolved; a bad
    // option does not fall back to the default.
    consume(argc, argv, i);
    return status;
  }
  // Reached only when no argument names the constant. A constant without a default either ends in
  // -11.
  for (int k = 0; k < default_count; ++k)
    if (std::strncmp(defaults[k], name, n) == 0 && defaults[k][n] == '=')
      return mpi_resolve_value(library_count, libraries, defaults[k] + n + 1, width, out);
  return -11;
}

int mpi_parse_type_spec(int library_count, LibHandle *const *libraries, const char *text, int pointer_flavour,
                        void *types, int *index_out) {
  *index_out = MPI_API_TYPE_COUNT;
  const char *eq = std::strchr(text, '=');
  if (!eq) return -11;
  const size_t n = static_cast<size_t>(eq - text);
  for (int k = 0; k < MPI_API_TYPE_COUNT; ++k) {
    // The length has to match as well: "MPI_UNSIGNED" is a prefix of "MPI_UNSIGNED_CHAR", and a
    // prefix test alone would pick the wrong type.
    if (std::strlen(kTypeNames[k]) != n || std::strncmp(kTypeNames[k], text, n) != 0) continue;
    *index_out = k;
    // The stride follows the flavour: entry 2 lies 16 bytes into a table of 64-bit pointers but 8
    // bytes into a table of 32-bit integers.
    void *slot = pointer_flavour ? static_cast<void *>(static_cast<void **>(types) + k)
                                 : static_cast<void *>(static_cast<int32_t *>(types) + k);
    return mpi_resolve_value(library_count, libraries, eq + 1, pointer_flavour ? 1 : 0, slot);
  }
  return -11;
}

// Builds with the integer flavour of Forward, so handles are 32-bit numbers.
int mpi_api_init_mpich(int library_count, LibHandle **libraries, const char *const *type_defaults,
                       const char *const *constant_defaults, const char *status_ignore_default, int *argc,
                       const char ***argv, int no_load, MpiApi **out) {
  return build_record<false>(library_count, libraries, type_defaults, constant_defaults, status_ignore_default, argc,
                             argv, no_load, out);
}

// Builds with the pointer flavour of Forward, so handles are addresses of objects in the MPI
// library.
int mpi_api_init_openmpi(int library_count, LibHandle **libraries, const char *const *type_defaults,
                         const char *const *constant_defaults, const char *status_ignore_default, int *argc,
                         const char ***argv, int no_load, MpiApi **out) {
  return build_record<true>(library_count, libraries, type_defaults, constant_defaults, status_ignore_default, argc,
                            argv, no_load, out);
}

int mpi_detect_mpich(int library_count, LibHandle *const *libraries) {
  return detect(library_count, libraries, kMpichProbes);
}
int mpi_detect_openmpi(int library_count, LibHandle *const *libraries) {
  return detect(library_count, libraries, kOpenMpiProbes);
}

// Recognised options are removed from argv, and *argc shrinks to match, even when the load fails
// part way. A record returned here is given back through its destroy field.
int mpi_api_load(int *argc, const char **argv, MpiApi **out) {
  *out = nullptr;
  const int status = load(argc, argv, out);
  if (status != 0) {
    *out = nullptr;
    mpi_trace(1, "Failed to initialize MPI API: %d\n", status);
  }
  return status;
}

void mpi_api_destroy(MpiApi **api_p) {
  if (!api_p || !*api_p) return;
  MpiApi *api = *api_p;
  *api_p = nullptr;
  // A record over the global scope has opened nothing, so there is nothing to close. Otherwise
  // closing may unmap the MPI code, and function addresses copied from the record must not be
  // called afterwards.
  if (!api->no_load && api->libraries && api->libraries != kGlobalScope) {
    mpi_close_libraries(api->library_count, &api->libraries);
    api->library_count = 0;
  }
  // Comes last because the library list is read from the record.
  plain_free(api);
}

// Translates the negative status codes of this interface. Anything not listed, -1 and MPI's
// positive codes included, ends up as VRNERR_SYSCALL.
int mpi_status_to_error(int status) {
  switch (status) {
    case 0: return 0;
    case -2: return VRNERR_UNSUPPORTED_OPERATION;
    case -3: return VRNERR_NO_MEMORY;
    case -4: return VRNERR_PROTOCOL;
    case -5: return VRNERR_FAIL_OPEN_READ;
    case -6: return VRNERR_FAIL_OPEN_WRITE;
    case -7: return VRNERR_FILE_IO;
    case -8: return VRNERR_THREAD_FAILED;
    case -9: return VRNERR_SYNCPRIM_CREATE;
    case -11: return VRNERR_BAD_ARGUMENT;
    case -12: return VRNERR_DYNLOAD;
    case -13: return VRNERR_DYNFUNC;
    default: return VRNERR_SYSCALL;
  }
}

namespace {

// Bytes of one item of each datatype of the type table.
constexpr size_t kTypeBytes[10] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};

// MPI_Isend of the record's flavour (found in its libraries), into a request
// slot; -1 when the record has no such entry (a flavour of an outside
// constructor, a library without it).
template <bool Pointer>
int isend_of(MpiApi *a, void *fn, const void *buf, int count, int dt, int dest, int tag, MpiHandle comm,
             MpiHandle *request) {
  using F = Forward<Pointer>;
  using H = typename F::H;
  // Uses into_slot because MPI_Isend creates a fresh request, so the old content of the slot has
  // no meaning to preserve.
  return F::into_slot(request, [&](H *r) {
    return reinterpret_cast<int (*)(const void *, int, H, int, int, H, H *)>(fn)(buf, count, F::type(a, dt), dest,
                                                                               tag, F::handle(comm), r);
  });
}

int start_isend(MpiApi *a, const void *buf, int count, int dt, int dest, int tag, MpiHandle comm,
                MpiHandle *request) {
  // The address of the send entry reveals which Forward filled the record. Calling MPI_Isend with
  // the wrong handle width would corrupt its arguments, so a record with any other send is turned
  // down.
  const bool pointer = a->send == &Forward<true>::send;
  if (!pointer && a->send != &Forward<false>::send) return -1;
  uint64_t address = 0;
  // MPI_Isend is not among the 26 functions of the record, so it is looked up anew for each send;
  // a missing symbol does not make the load fail.
  if (mpi_resolve_value(a->library_count, a->libraries, "&MPI_Isend", 1, &address) != 0 || address == 0) return -1;
  void *fn = reinterpret_cast<void *>(static_cast<uintptr_t>(address));
  return pointer ? isend_of<true>(a, fn, buf, count, dt, dest, tag, comm, request)
                 : isend_of<false>(a, fn, buf, count, dt, dest, tag, comm, request);
}

// The naps between the tests of a send: 0.05 ms doubling to 1 ms.
void send_nap(long *ns) {
  // Starting from 50000 ns the naps run 0.05, 0.1, 0.2, 0.4, 0.8 and then 1 ms. A signal may end a
  // nap early, which only makes the next test come sooner.
  struct timespec ts = {0, *ns};
  nanosleep(&ts, nullptr);
  *ns = *ns < 500000 ? *ns * 2 : 1000000;
}

}  // namespace

int mpi_send_within(MpiApi *api, const void *buf, int count, int datatype, int dest, int tag, MpiHandle comm,
                    bool (*keep_waiting)(void *), void *ctx) {
  // Without a callback there is nothing to wait on, so the ordinary blocking send is used. It also
  // takes indexes outside the ten datatypes and negative counts, for which no copy size could be
  // computed.
  if (!keep_waiting || datatype < 0 || datatype > 9 || count < 0)
    return api->send(api, buf, count, datatype, dest, tag, comm);
  // The message travels from a copy: a send given up may still be held by
  // MPI, which reads it until it ends.
  const size_t bytes = static_cast<size_t>(count) * kTypeBytes[datatype];
  // Asks for at least one byte, because an allocator may answer a request for zero bytes with
  // null, which would look like a lack of memory.
  void *copy = plain_calloc(bytes > 0 ? bytes : 1, 1);
  if (!copy) return -3;
  if (bytes > 0) std::memcpy(copy, buf, bytes);
  MpiHandle request = api->request_null;
  const int started = start_isend(api, copy, count, datatype, dest, tag, comm, &request);
  // Nothing has been sent yet, so the blocking send can take over with the caller's own buffer. On
  // this path keep_waiting is never asked.
  if (started == -1) {
    plain_free(copy);
    return api->send(api, buf, count, datatype, dest, tag, comm);
  }
  if (started != api->success) {
    plain_free(copy);
    return started;
  }
  alignas(16) unsigned char status[256];
  long ns = 50000;
  for (;;) {
    int index = -1, flag = 0;
    // The record has no plain test entry, so testany is called on an array of one request.
    const int r = api->testany(api, 1, &request, &index, &flag, status);
    // A set flag means that the send has ended and MPI no longer reads the copy.
    if (r != api->success || flag) {
      plain_free(copy);
      return r;
    }
    // Asked only after a test found the send unfinished, so a message that has already gone out is
    // reported as sent even if the callback would now refuse to wait.
    if (!keep_waiting(ctx)) break;
    send_nap(&ns);
  }
  // Given up: the send is cancelled; one that MPI still holds a while later
  // is released to end on its own, with its copy.
  api->cancel(api, &request);
  // Up to 20 rounds of about 5 ms give the cancelled send roughly 100 ms to end.
  for (int k = 0; k < 20; ++k) {
    int index = -1, flag = 0;
    if (api->testany(api, 1, &request, &index, &flag, status) != api->success) break;
    // The send has ended, either cancelled or delivered after all. Both give -2, so that status
    // does not tell whether the receiver got the message.
    if (flag) {
      plain_free(copy);
      return -2;
    }
    // Set anew in each round because send_nap overwrites its argument; a variable kept across
    // rounds would drop to 1 ms after the first nap.
    long wait = 5000000;
    send_nap(&wait);
  }
  // MPI_Request_free lets the transfer finish without a handle. The copy is deliberately not freed
  // here, since MPI may still read from it and nothing will report when it is done.
  if (!api->is_request_null(api, &request)) api->request_free(api, &request);
  return -2;
}

int mpi_init_multiple(MpiApi *api, int *argc, char ***argv) {
  int flag = 0;
  // MPI may be initialised only once per process, and the host program may have done so already,
  // so this is asked first.
  if (api->initialized(api, &flag) != api->success) return -1;
  int provided = 0;
  if (flag) {
    // The thread level was settled by whoever initialised MPI and can only be read now, not
    // raised.
    if (api->query_thread(api, &provided) != api->success) return -1;
  } else if (api->init_thread(api, argc, argv, api->thread_multiple, &provided) != api->success) {
    return -1;
  }
  // The standard orders the thread levels by increasing support, so a comparison is enough: with
  // the default constants a library that provides 2 (serialized) falls short of 3 and yields -8.
  // MPI stays initialised in that case.
  return provided < api->thread_multiple ? -8 : 0;
}
