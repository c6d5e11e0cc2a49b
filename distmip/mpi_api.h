// mpi_api: the MPI interface loaded at run time.
//
// The engine links no MPI library.  Where it needs MPI in its own process it
// opens an implementation with the dynamic loader and builds an `MpiApi`: 26
// forwarding entry points, the datatype and null handles and the constants of
// the MPI flavour in use.  Two flavours are known: "openmpi" (alias "PPPP",
// pointer handles) and "mpich" (alias "IIII", 32-bit integer handles).
//
// Everything is steered by an argument vector of option texts and by the
// environment variables TELK_VIRNO_MPI_MPILIB, TELK_VIRNO_MPI_MPIAPI and
// TELK_VIRNO_MPI_MPICTOR (read with secure_getenv):
//   -mpilib=NAME        load NAME (or libNAME.so); every occurrence, in order
//   -mpinoload          load nothing: every symbol from the process's global scope
//   -mpiapi=FLAVOUR     the flavour by name or alias; the last one wins
//   -mpitype=NAME=VALUE one entry of the type table
//   CONSTANT_xxx=VALUE  one constant (the first occurrence)
//   -mpictor=SYMBOL     a record constructor found by symbol name ("&f", "f()" or
//                       "f"); an integer is refused (an address is never called)
// An option the loader recognises is consumed: the entries behind it move down
// by one and the consumed text goes to the end, so that after the call the
// first *argc entries are the ones left and the consumed ones follow them.
//
// Value texts: a whole C integer literal (the empty text is 0); "&SYMBOL", the
// symbol's address; "SYMBOL()", the function's result; "SYMBOL", the value
// stored at the symbol.  Symbols are looked up in the loaded libraries in order.
//
// Loader statuses are 0 or negative: -3 out of memory, -11 bad argument, -12 a
// library or symbol not found; mpi_status_to_error gives the engine's code.
//
// The records and library handles come from the process allocator's plain
// blocks (C allocator compatible), so that a constructor outside the engine can
// build and release them too.
#pragma once

#include <cstdint>

// A handle on the engine's side: pointer-wide (the integer flavour keeps its
// 32-bit handle in the low half).
typedef uintptr_t MpiHandle;

// One library opened by the loader: the loader handle and the path it was
// opened with (the text lives in the same block, behind the record).
struct LibHandle {
  void *handle;   // dynamic-loader handle; null stands for the global scope
  char *path;     // copy of the opened path
};

enum : int32_t {
  MPI_API_TYPE_BYTE = 0,
  MPI_API_TYPE_UNSIGNED_CHAR = 1,
  MPI_API_TYPE_SHORT = 2,
  MPI_API_TYPE_UNSIGNED_SHORT = 3,
  MPI_API_TYPE_INT = 4,
  MPI_API_TYPE_UNSIGNED = 5,
  MPI_API_TYPE_LONG_LONG = 6,
  MPI_API_TYPE_UNSIGNED_LONG_LONG = 7,
  MPI_API_TYPE_FLOAT = 8,
  MPI_API_TYPE_DOUBLE = 9,
  MPI_API_TYPE_COUNT = 14,      // datatypes 0..9, then the four handles
  MPI_API_FUNCTION_COUNT = 26,
};

// The default stop-message tag of MPI workers.
constexpr int MPI_WORKER_STOP_TAG = 358;
// The value of the stop message.
constexpr int MPI_WORKER_STOP_VALUE = 4;

struct MpiApi;

// The loaded interface.  Every entry point takes the record first and returns
// the MPI function's result; a datatype argument is a type-table index 0..9.
struct MpiApi {
  int (*init_thread)(MpiApi *, int *argc, char ***argv, int required, int *provided);
  int (*initialized)(MpiApi *, int *flag);
  int (*query_thread)(MpiApi *, int *provided);
  int (*finalize)(MpiApi *);
  int (*abort)(MpiApi *, MpiHandle comm, int errorcode);
  int (*send)(MpiApi *, const void *buf, int count, int datatype, int dest, int tag, MpiHandle comm);
  int (*recv)(MpiApi *, void *buf, int count, int datatype, int source, int tag, MpiHandle comm, void *status);
  int (*bcast)(MpiApi *, void *buf, int count, int datatype, int root, MpiHandle comm);
  int (*comm_size)(MpiApi *, MpiHandle comm, int *size);
  int (*comm_rank)(MpiApi *, MpiHandle comm, int *rank);
  int (*comm_free)(MpiApi *, MpiHandle *comm);
  int (*group_free)(MpiApi *, MpiHandle *group);
  int (*cancel)(MpiApi *, MpiHandle *request);
  int (*request_get_status)(MpiApi *, MpiHandle request, int *flag, void *status);
  int (*request_free)(MpiApi *, MpiHandle *request);
  int (*get_count)(MpiApi *, void *status, int datatype, int *count);
  int (*waitany)(MpiApi *, int count, MpiHandle *requests, int *index, void *status);
  int (*comm_group)(MpiApi *, MpiHandle comm, MpiHandle *group);
  int (*group_incl)(MpiApi *, MpiHandle group, int n, const int *ranks, MpiHandle *newgroup);
  int (*comm_create)(MpiApi *, MpiHandle comm, MpiHandle group, MpiHandle *newcomm);
  int (*irecv)(MpiApi *, void *buf, int count, int datatype, int source, int tag, MpiHandle comm,
               MpiHandle *request);
  int (*iprobe)(MpiApi *, int source, int tag, MpiHandle comm, int *flag, void *status);
  int (*testany)(MpiApi *, int count, MpiHandle *requests, int *index, int *flag, void *status);
  int (*test_cancelled)(MpiApi *, void *status, int *flag);
  int (*wait)(MpiApi *, MpiHandle *request, void *status);
  int (*get_processor_name)(MpiApi *, char *name, int *resultlen);

  MpiHandle comm_world;     // the world communicator (type entry 10)
  MpiHandle comm_null;      // the null communicator (type entry 11)
  MpiHandle group_null;     // the null group (type entry 12)
  MpiHandle request_null;   // the null request (type entry 13)
  uintptr_t status_ignore;  // passed where no status is wanted
  int32_t success;          // MPI_SUCCESS
  int32_t err_count;        // MPI_ERR_COUNT
  int32_t thread_single;    // MPI_THREAD_SINGLE
  int32_t thread_funneled;  // MPI_THREAD_FUNNELED
  int32_t thread_serialized;  // MPI_THREAD_SERIALIZED
  int32_t thread_multiple;  // MPI_THREAD_MULTIPLE

  // 1 when the handle equals the flavour's null handle (32 bits compared in
  // the integer flavour, the full pointer in the pointer flavour).
  int (*is_comm_null)(const MpiApi *, const MpiHandle *handle);
  int (*is_group_null)(const MpiApi *, const MpiHandle *handle);
  int (*is_request_null)(const MpiApi *, const MpiHandle *handle);

  int32_t library_count;    // entries of `libraries`
  LibHandle **libraries;    // the libraries symbols came from (a null entry: the global scope)
  void (*destroy)(MpiApi **api_p);  // releases the record (mpi_api_destroy for the built-in builders)
  int32_t no_load;          // nonzero: the libraries are not the record's (nothing is closed)
  union {
    int32_t integer[MPI_API_TYPE_COUNT];  // integer flavour
    void *pointer[MPI_API_TYPE_COUNT];    // pointer flavour
  } types;                  // datatypes 0..9, comm world/null, group null, request null
  void *functions[MPI_API_FUNCTION_COUNT];  // the MPI functions, in entry-point order
};

// A record constructor named by "-mpictor=": gets the loaded libraries (it owns
// them on success), the argument vector and the out-pointer; 0 or a status.
typedef int (*MpiApiConstructor)(int library_count, LibHandle **libraries, int argc, const char **argv,
                                 MpiApi **out);

// Loads the interface as the options and environment say.  *argc is written
// back in every case; *out owns the record on success (null otherwise).
int mpi_api_load(int *argc, const char **argv, MpiApi **out);
// Releases the record and nulls *api_p (null or *api_p null: nothing).  The
// libraries are closed last first unless `no_load` is set.
void mpi_api_destroy(MpiApi **api_p);

// Opens one library for every argument that begins with `option` (null:
// "-library=") and consumes those arguments.  0 with the list (null and 0 when
// none), -3, or the first failure with nothing left open.
int mpi_load_libraries(int *argc, const char **argv, const char *option, LibHandle ***libraries_out,
                       int *count_out);
// Closes the libraries last first and frees them and the list; nulls *libraries_p.
void mpi_close_libraries(int count, LibHandle ***libraries_p);
// Resolves a value text into *out (width 0: int32_t, 1: 64-bit); 0, -11 or -12.
int mpi_resolve_value(int library_count, LibHandle *const *libraries, const char *text, int width, void *out);
// A constant: the first argument NAME=VALUE (consumed) or else the first default
// of that form; -11 when neither exists.
int mpi_resolve_constant(int library_count, LibHandle *const *libraries, const char *name, int *argc,
                         const char **argv, int default_count, const char *const *defaults, int width,
                         void *out);
// Parses NAME=VALUE into the type table of the flavour whose handles are
// pointers (`pointer_flavour`) or 32-bit integers; *index_out is the entry set
// (14 for an unknown name).
int mpi_parse_type_spec(int library_count, LibHandle *const *libraries, const char *text, int pointer_flavour,
                        void *types, int *index_out);
// The flavours' record builders (arguments as their table gives them).
int mpi_api_init_mpich(int library_count, LibHandle **libraries, const char *const *type_defaults,
                       const char *const *constant_defaults, const char *status_ignore_default, int *argc,
                       const char ***argv, int no_load, MpiApi **out);
int mpi_api_init_openmpi(int library_count, LibHandle **libraries, const char *const *type_defaults,
                         const char *const *constant_defaults, const char *status_ignore_default, int *argc,
                         const char ***argv, int no_load, MpiApi **out);
// 1 when a library of the list exposes one of the flavour's probe symbols.
int mpi_detect_mpich(int library_count, LibHandle *const *libraries);
int mpi_detect_openmpi(int library_count, LibHandle *const *libraries);
// The engine's error code of a loader status.
int mpi_status_to_error(int status);

// Initialises MPI in the calling process at MPI_THREAD_MULTIPLE unless it is
// initialised already; -8 when the library grants less, else 0 or a status
// (the MPI result when it is not `success`, as -1).
int mpi_init_multiple(MpiApi *api, int *argc, char ***argv);

// Sends as `send` does, waiting for the send's end only while
// keep_waiting(ctx) answers true between the tests of its request: the
// message goes out by MPI_Isend (found in the record's libraries) from a copy
// of buf.  The MPI result (`success` when sent), -3 out of memory, or -2 when
// the wait was given up: the send is then cancelled, and one that MPI still
// holds is released with its copy, which is never freed (MPI reads it until
// the send ends).  Without keep_waiting, or without MPI_Isend for the
// record's flavour (a record of an outside constructor), the send blocks as
// `send` does.
int mpi_send_within(MpiApi *api, const void *buf, int count, int datatype, int dest, int tag, MpiHandle comm,
                    bool (*keep_waiting)(void *), void *ctx);

// The remote-object trace: the level is TELK_VIRNO_REMOTE_OBJECT_TRACE read as
// a decimal number (0 when unset or not a number), read anew on every call.
int mpi_trace_level();
// Writes "VIRNO REMOTE OBJECT [pid] LL " and the message to standard error and
// flushes it, when the trace level is at least `level`.
void mpi_trace(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Sends the stop message to MPI workers: `count` 0 does nothing, a negative
// count sends to every rank but the own one, else to the listed ranks.  The
// arguments ("-tag=N" among them) go to the loader behind "-mpinoload"; MPI
// must be initialised in the process already.  0 or the engine's error code.
int mpi_finalize_workers(int count, const int *ranks, int argc, const char *const *argv, int abort_flag);
