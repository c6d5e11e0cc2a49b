/*
 * vrnpy_core.h: the runtime of the extension module py35_virno1271.
 *
 * Every C handle or array that crosses into Python travels as a pointer object
 * (type "SwigPyObject") carrying the address, the type record of its C type, an
 * ownership flag and, for storage the module made itself, the element count.
 * The generated wrappers (one per library operation) convert their positional
 * arguments with the vp_conv_* routines below, release the interpreter lock
 * around the one library call and build the result with the vp_result_* routines.
 *
 * Safety rules kept by this runtime:
 *  - storage made by the holder classes and the array conversions is entered in a
 *    registry of live blocks; a pointer object or an integer address is accepted
 *    only while its block is live and of the kind the argument needs;
 *  - a wrapper that lets the library write into a holder, or read from a holder,
 *    an array, a bytes object or a name list for a count, checks the element
 *    count against that extent before the call (IndexError otherwise);
 *  - library handles are accepted only while they are live (see below), and each
 *    handle cell only where its own kind is wanted;
 *  - names and texts read back from the library that are not valid UTF-8 are
 *    decoded with the "surrogateescape" handler (the bytes come back unchanged
 *    by encoding the text with the same handler);
 *  - a failed allocation raises MemoryError.
 */
#ifndef VRNPY_CORE_H
#define VRNPY_CORE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "virnolib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Conversion error codes, mapped to exception classes by vp_error_class. */
#define VP_OK 0
#define VP_ERROR (-1)
#define VP_TYPE_ERROR (-5)
#define VP_OVERFLOW_ERROR (-7)
#define VP_VALUE_ERROR (-9)

/* A type record: internal name, readable spelling, element size of the storage
 * (0 for handles) and the records whose pointers are accepted in its place. */
typedef struct VpType {
  const char *name;              /* internal name, e.g. "_p_double" */
  const char *str;               /* readable C spelling */
  int elem_kind;                 /* block kind of the storage (VP_BLOCK_*), 0 for handles */
  const struct VpType *accepts[4]; /* other records accepted where this one is expected */
  PyObject *clientclass;         /* registered Python class of the type, or NULL */
  int record;                    /* 1 for the records made by new_<record> */
  const char *leakname;          /* records: the spelling of the leak message */
  PyObject *destroy;             /* records: the class's __swig_destroy__, or NULL */
} VpType;

/* Block kinds of the live-storage registry: storage of the holders and arrays,
 * the three kinds of handle cells (one kind each, never taken for another), and
 * the library's handles that the wrappers handed out. */
#define VP_BLOCK_INT 1
#define VP_BLOCK_DOUBLE 2
#define VP_BLOCK_LONG 3
#define VP_BLOCK_LP_CELL 4
#define VP_BLOCK_ENV_CELL 5
#define VP_BLOCK_CHANNEL_CELL 6
#define VP_BLOCK_LIB_ENV 10
#define VP_BLOCK_LIB_LP 11
#define VP_BLOCK_LIB_CHANNEL 12
/* A callback lock made by init_callback_lock. */
#define VP_BLOCK_CALLBACK_LOCK 20
/* The records made by new_<record>: VP_BLOCK_RECORD + the record's number. */
#define VP_BLOCK_RECORD 30

/* Origin of a block: a holder object, an array conversion (integer address) or
 * the library (a handle a wrapper returned). */
#define VP_ORIGIN_HOLDER 1
#define VP_ORIGIN_CARRAY 2
#define VP_ORIGIN_LIBRARY 3
#define VP_ORIGIN_RECORD 4
#define VP_ORIGIN_LOCK 5

extern VpType vt_p_vrnenv, vt_p_vrnlp, vt_p_vrnnet, vt_p_vrnchannel, vt_p_char;
extern VpType vt_p_int, vt_p_double, vt_p_long_long;
extern VpType vt_p_p_vrnlp, vt_p_p_vrnenv, vt_p_p_vrnchannel;
extern VpType vt_p_void;
extern VpType vt_intPtr, vt_doublePtr, vt_vrnlongPtr, vt_VRNLPptrPtr, vt_VRNENVptrPtr,
    vt_VRNCHANNELptrPtr, vt_intArray, vt_doubleArray, vt_longArray;

/* Pointer objects. count is the number of elements of the storage (-1: not known,
 * as for library handles). */
PyObject *vp_new_pointer(void *ptr, const VpType *ty, int own, Py_ssize_t count);
/* A non-owning result object of a type: an instance of its registered class when
 * there is one, a plain pointer object otherwise. */
PyObject *vp_new_result(void *ptr, const VpType *ty, Py_ssize_t count);

/* Set the "in method" exception for a conversion failure; returns NULL. */
PyObject *vp_arg_error(int code, const char *method, int argn, const char *type);

/* Argument conversions. Each returns VP_OK or an error code; count (may be NULL)
 * receives the element count of the storage, -1 when unknown. */
int vp_conv_ptr(PyObject *o, const VpType *ty, void **out, Py_ssize_t *count);
int vp_conv_any(PyObject *o, void **out); /* untyped: raises "failed to convert as void pointer!" */
/* A live handle cell of the given kind (VP_BLOCK_LP_CELL: VRNLPptrPtr or a cast of
 * one, and so on); raises "failed to convert as void pointer!" otherwise.  The
 * handle a cell holds is cleared when it is no longer live (freed elsewhere), so
 * that it never reaches the library. */
int vp_conv_handle_cell(PyObject *o, int cell_kind, void **out);
/* A problem cell whose problem the library will free: a presolved problem is
 * its owner's to free (ValueError). */
int vp_check_freeable_cell(void *cell, const char *method, int argn);
int vp_conv_int(PyObject *o, int *out);
int vp_conv_long(PyObject *o, long long *out);
int vp_conv_double(PyObject *o, double *out);
int vp_conv_size(PyObject *o, size_t *out);
/* Text: str -> fresh UTF-8 copy (*alloc set), char* pointer object, None -> NULL. */
int vp_conv_text(PyObject *o, char **out, int *alloc);
/* A file name: as vp_conv_text, but a str holding a NUL character gives
 * VP_VALUE_ERROR (nothing allocated), so that no shorter name reaches the
 * library. */
int vp_conv_path(PyObject *o, char **out, int *alloc);
/* Codes passed in place; raises TypeError itself. Returns 0 on success, -1 failure. */
int vp_conv_byte_chars(PyObject *o, const char **out);
int vp_conv_name_list(PyObject *o, char ***out);
/* An integer address of a live array made by the conversions, of the given block
 * kind; 0 gives NULL. Raises itself (method/argn for the text). */
int vp_conv_c_address(PyObject *o, int kind, void **out, Py_ssize_t *count, const char *method,
                      int argn, const char *type);
/* Check that storage of count elements holds at least need; raises IndexError. */
int vp_check_extent(Py_ssize_t count, long long need, const char *method, int argn);

/* Library handles.  The environments, problems and channels that wrappers hand
 * out are entered in the registry (with the environment that owns a problem or
 * a channel); a handle argument is accepted only while it is entered there
 * (ValueError otherwise, VP_VALUE_ERROR from vp_conv_ptr).  A freed problem and a
 * closed environment, with everything it owned, are forgotten. */
void vp_handle_created(void *handle, int kind, void *owner);
void vp_handle_freed(void *handle);
/* True when the handle is live and of the kind (0 for a null handle). */
int vp_handle_live(const void *handle, int kind);
/* Columns (rows != 0: rows) of a live problem of a live environment; -1 when the
 * pair is not live, so that no extent can be derived from it. */
long long vp_problem_dim(const void *env, const void *lp, int rows);
/* Nonzeros of a live problem of a live environment, -1 otherwise. */
long long vp_problem_nonzeros(const void *env, const void *lp);
/* Entries of the quadratic objective of a live problem, -1 otherwise. */
long long vp_problem_q_nonzeros(const void *env, const void *lp);
/* Presolved problems.  The handle VRNXgetredlp stores is live while its
 * owner's presolve record holds it (checked against the library at each use);
 * it is accepted only where the library reads a problem (VRNCLPptr), never
 * where it may change or free one. */
void vp_presolved_created(void *handle, void *env, void *owner);
int vp_problem_is_presolved(const void *lp);
/* Columns (rows != 0: rows) of the presolved problem of a live pair; -1 when
 * there is none or the pair is not live. */
long long vp_presolved_dim(const void *env, const void *lp, int rows);
/* The largest begin + count over n columns of a column-form matrix (0 for none). */
long long vp_matrix_extent(const int *begin, const int *count, long long n);

/* MIP starts ('m'), SOS ('s'), indicator ('i') or quadratic ('q') constraints
 * of a live problem of a live environment; -1 when the pair is not live. */
long long vp_problem_count(const void *env, const void *lp, int what);
/* One character: the first byte of a bytes object (0 for an empty one);
 * TypeError "not a string" otherwise. */
int vp_conv_byte(PyObject *o, char *out);
/* An untyped pointer: None, or the live storage of a holder or array object
 * (its block kind and element count); VP_TYPE_ERROR for anything else. */
int vp_conv_void_cell(PyObject *o, void **out, int *kind, Py_ssize_t *count);
/* The result cell of an information item (table 'n' node, 's' SOS, 'i'
 * indicator): a live cell of the kind the item writes, else TypeError with
 * "argument ARGNAME of type 'void *'" (or the untyped-pointer text without a
 * name).  An int cell is zeroed first (a character fills its first byte). */
int vp_conv_info_cell(PyObject *o, int table, int which, void **out, const char *method, const char *argname);
PyObject *vp_int_list(const int *v, long long n);
PyObject *vp_double_list(const double *v, long long n);

/* Message destinations: a Python object added to a channel holds one reference
 * while it is attached; it is released when it is removed or when its
 * environment closes. */
void vp_dest_added(const void *env, const void *channel, PyObject *dest);
void vp_dest_removed(const void *env, const void *channel, PyObject *dest);

/* Terminate cells: after VRNXsetterminate installed cell (a holder's storage,
 * or NULL) in env, the storage stays allocated until the environment takes
 * another cell or closes, even when Python collects or deletes the holder. */
void vp_terminate_cell_set(const void *env, void *cell);

/* Callback objects installed by the callback setters: one reference is held
 * while an object is installed, dropped when another takes its place, when the
 * callback is removed or when the environment closes. */
#define VP_CALLBACK_LP 0
#define VP_CALLBACK_NET 1
#define VP_CALLBACK_TUNING 2
#define VP_CALLBACK_INFO 3
#define VP_CALLBACK_MIP 4
#define VP_CALLBACK_BRANCH 5
#define VP_CALLBACK_BRANCH_NOSOLN 6
#define VP_CALLBACK_LAZY 7
#define VP_CALLBACK_USERCUT 8
#define VP_CALLBACK_NODE 9
#define VP_CALLBACK_HEURISTIC 10
#define VP_CALLBACK_INCUMBENT 11
#define VP_CALLBACK_SOLVE 12
#define VP_CALLBACK_KINDS 13
void vp_callback_installed(const void *env, int kind, PyObject *object);

/* The bridges of the continuous optimizers, the network optimizer, tuning and
 * the informational callback (vrnpy_callbacks.cpp). */
int lpcallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle);
int netcallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle);
int tuningcallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle);
int infocallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle);

/* The MIP bridges (vrnpy_callbacks.cpp). */
int mipcallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle);
int branchcallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int brtype, int sos,
                           int nodecnt, int bdcnt, const int *nodebeg, const int *indices, const char *lu,
                           const double *bd, const double *nodeest, int *useraction);
int lazyconcallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *useraction);
int usercutcallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *useraction);
int solvecallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *useraction);
int nodecallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, long long *nodeindex,
                         int *useraction);
int heuristiccallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, double *objval, double *x,
                              int *checkfeas, int *useraction);
int incumbentcallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, double objval, double *x,
                              int *isfeas, int *useraction);
void deletenodecallbackfuncwrap(VRNCENVptr env, int wherefrom, void *cbhandle, long long seqnum, void *nodehandle);
/* Install and remove deletenodecallbackfuncwrap as the delete-node callback. */
int setpydel(VRNENVptr env);
int delpydel(VRNENVptr env);

/* User handles given to the engine (node and callback user handles): one
 * reference per handle the engine keeps, recorded with the object.  All with
 * the interpreter lock held. */
void vp_user_handle_given(PyObject *o);     /* a reference taken for the engine */
void vp_user_handle_returned(PyObject *o);  /* the engine did not keep it: given back */
/* The recorded object at p (borrowed), or NULL when the engine holds none. */
PyObject *vp_user_handle_known(const void *p);
/* The engine let go of the handle at p: its reference passes to the caller
 * (NULL when p is no recorded handle). */
PyObject *vp_user_handle_taken(const void *p);

/* A callback record argument: the published record an int stands for; raises
 * itself (-1) otherwise. */
int vp_callback_record(PyObject *o, VRNCENVptr *env, void **cbdata, int *wherefrom);

/* The callback record a bridge fills for each Python call. */
struct cb_struct {
  VRNCENVptr env;
  void *cbdata;
  int wherefrom;
};

/* Registry access for the callback unit and the records. */
void vp_block_add(void *p, int kind, int origin, Py_ssize_t count);
/* Kind and origin of a live block; 0 when there is none at p. */
int vp_block_kind(const void *p, int *origin, Py_ssize_t *count);
/* Pins a live block of the kind (it stays allocated, and findable, until
 * unpinned); 0 when there is none. */
int vp_block_pin(void *p, int kind);
/* Drops a pin; a block let go of meanwhile is destroyed with the last one. */
void vp_block_unpin(void *p);
/* Python lets go of a block: 1 when the caller destroys it now, 0 when a pin
 * keeps it (then destroyed with the last unpin) or when there is none. */
int vp_block_release(void *p);
/* Destroys a callback lock (vrnpy_callbacks.cpp). */
void vp_callback_lock_destroy(void *lock);

/* Interns the attribute names of the bridges (module initialisation). */
int vp_callbacks_init(void);

/* The status checker set by set_status_checker (borrowed), or NULL. */
PyObject *vp_status_checker(void);

/* Records.  A record argument: None, or a pointer object of exactly the
 * record's type holding a live record (ValueError for one already deleted);
 * disown clears the object's ownership flag. */
int vp_conv_record(PyObject *o, const VpType *ty, void **out, int disown);
/* A function-pointer member value: None, a pointer object of exactly the
 * member's type, or a built-in function whose documentation carries the
 * "swig_ptr: " marker of that type. */
int vp_conv_funcptr(PyObject *o, const VpType *ty, void **out);
/* Any pointer object (live storage only) or None; the code, nothing raised. */
int vp_conv_void(PyObject *o, void **out);
/* Clears the ownership flag of the pointer object o stands for. */
void vp_disown(PyObject *o);
/* A new record of the type (zeroed, size bytes), owned by the result; None when
 * there is no memory. */
PyObject *vp_record_new(const VpType *ty, size_t size);
/* Frees a live record (forgotten by the registry first). */
void vp_record_free(const VpType *ty, void *rec);
/* <record>_swigregister: the proxy class and its __swig_destroy__. */
PyObject *vp_record_register(VpType *ty, PyObject *args);

/* A byte list: a list of at least count ints, each passed as its low 8 bits
 * (count <= 0: NULL, no item read).  Raises itself; 0 on success. */
int vp_conv_byte_list(PyObject *o, long long count, char **out, const char *method, int argn);

/* Output lists. */
int vp_out_prepare_list(PyObject *o); /* "not a list", then empties it */
int vp_parse_list_ints(PyObject *lst, int nitems, const char *formtext, int *vals);
int vp_list_append_str(PyObject *lst, const char *text);
int vp_text_store_space(PyObject *lst, long long *space);
int vp_name_store_parse(PyObject *lst, long long *space, int *begin, int *end);

/* Results. */
PyObject *vp_text_result(const char *text);

/* Library calls in progress.  A wrapper enters a frame before it lets go of
 * the interpreter lock for its library call and leaves it after; an exception
 * that a callback or a message destination raised during the call, and that
 * has nowhere else to go (the callback object has no `_env`, there is no status
 * checker, the handle has no `_lock`, a destination's `_write_wrap` raised), is
 * kept in the frame and raised again from the wrapper.  The frame of a call is
 * the calling thread's innermost one; an engine thread Python never saw takes
 * the innermost frame of any thread.  A direct frame (a bridge called from
 * Python) keeps nothing.  All with the interpreter lock held. */
typedef struct VpCall {
  struct VpCall *outer, *prev, *next;
  PyObject *type, *value, *traceback;
  int direct;
} VpCall;
void vp_call_enter(VpCall *call, int direct);
/* Leaves the frame; 1 with the kept exception set again (a note names the
 * method and the library's result), 0 when nothing was kept. */
int vp_call_leave(VpCall *call, const char *method, long long result);
/* Keeps the pending exception for the call in progress: 1 when kept (nothing
 * pending then), 0 when there is no such call (the exception stays pending). */
int vp_call_defer(void);
/* 1 when an exception kept now would be raised from a wrapper. */
int vp_call_active(void);

/* Message bridge: the function attached to channels for Python destinations. */
void messagewrap(void *handle, const char *message);

/* Method table of the generated wrappers and the constant table (generated). */
extern PyMethodDef vp_generated_methods[];
typedef struct VpConstant {
  const char *name;
  int kind; /* 1 int, 2 long long, 3 double, 4 one character, 5 text */
  long long ival;
  double dval;
  const char *sval;
} VpConstant;
extern const VpConstant vp_constants[];

void *vp_malloc(size_t n);
void *vp_calloc(size_t n);
void vp_free(void *p);

#ifdef __cplusplus
}
#endif

#endif /* VRNPY_CORE_H */
