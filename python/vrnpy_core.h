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
 *  - a wrapper that lets the library write into a holder checks the element count
 *    against the extent of the write before the call (IndexError otherwise).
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
} VpType;

/* Block kinds of the live-storage registry. */
#define VP_BLOCK_INT 1
#define VP_BLOCK_DOUBLE 2
#define VP_BLOCK_LONG 3
#define VP_BLOCK_HANDLE 4

/* Origin of a block: a holder object or an array conversion (integer address). */
#define VP_ORIGIN_HOLDER 1
#define VP_ORIGIN_CARRAY 2

extern VpType vt_p_vrnenv, vt_p_vrnlp, vt_p_vrnnet, vt_p_vrnchannel, vt_p_char;
extern VpType vt_p_int, vt_p_double, vt_p_long_long;
extern VpType vt_p_p_vrnlp, vt_p_p_vrnenv, vt_p_p_vrnchannel;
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
/* A live handle cell (VRNLPptrPtr, VRNENVptrPtr, VRNCHANNELptrPtr or a cast of one);
 * raises "failed to convert as void pointer!" otherwise. */
int vp_conv_handle_cell(PyObject *o, void **out);
int vp_conv_int(PyObject *o, int *out);
int vp_conv_long(PyObject *o, long long *out);
int vp_conv_double(PyObject *o, double *out);
int vp_conv_size(PyObject *o, size_t *out);
/* Text: str -> fresh UTF-8 copy (*alloc set), char* pointer object, None -> NULL. */
int vp_conv_text(PyObject *o, char **out, int *alloc);
/* Codes passed in place; raises TypeError itself. Returns 0 on success, -1 failure. */
int vp_conv_byte_chars(PyObject *o, const char **out);
int vp_conv_name_list(PyObject *o, char ***out);
/* An integer address of a live array made by the conversions, of the given block
 * kind; 0 gives NULL. Raises itself (method/argn for the text). */
int vp_conv_c_address(PyObject *o, int kind, void **out, Py_ssize_t *count, const char *method,
                      int argn, const char *type);
/* Check that storage of count elements holds at least need; raises IndexError. */
int vp_check_extent(Py_ssize_t count, long long need, const char *method, int argn);

/* Output lists. */
int vp_out_prepare_list(PyObject *o); /* "not a list", then empties it */
int vp_parse_list_ints(PyObject *lst, int nitems, const char *formtext, int *vals);
int vp_list_append_str(PyObject *lst, const char *text);
int vp_text_store_space(PyObject *lst, long long *space);
int vp_name_store_parse(PyObject *lst, long long *space, int *begin, int *end);

/* Results. */
PyObject *vp_text_result(const char *text);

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
void vp_free(void *p);

#ifdef __cplusplus
}
#endif

#endif /* VRNPY_CORE_H */
