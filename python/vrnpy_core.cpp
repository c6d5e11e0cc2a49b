/*
 * vrnpy_core.cpp: runtime of the extension module py35_virno1271.
 *
 * Pointer objects, type records, the registry of live storage, the argument
 * conversions and output lists used by the generated wrappers, the holder classes
 * (intPtr ... longArray), the array and matrix conversions, the terminate flags,
 * the message bridge, cvar and the module initialisation.
 *
 * Storage handed to Python (holder cells and arrays, converted C arrays) is kept
 * in a registry keyed by address with its kind and element count.  A pointer
 * object or an integer address is turned back into a C address only while its
 * block is live and of the kind the argument needs, so a freed or made-up address
 * never reaches the library.
 */
#include "vrnpy_core.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

/* ------------------------------------------------------------------------ */
/* Type records */

VpType vt_p_vrnenv = {"_p_vrnenv", "VRNENVptr", 0, {nullptr}, nullptr};
// In these records the third member is the registry kind of the elements pointed at; 0 means the
// address is not looked up as element storage. The braced list names other records accepted in
// place of this one and ends at its first null. Records are told apart by their address, so each
// has to stay one static object.
VpType vt_p_vrnlp = {"_p_vrnlp", "VRNLPptr", 0, {nullptr}, nullptr};
VpType vt_p_vrnnet = {"_p_vrnnet", "VRNNETptr", 0, {nullptr}, nullptr};
VpType vt_p_vrnchannel = {"_p_vrnchannel", "VRNCHANNELptr", 0, {nullptr}, nullptr};
VpType vt_p_char = {"_p_char", "char *", 0, {nullptr}, nullptr};
VpType vt_p_void = {"_p_void", "void *", 0, {nullptr}, nullptr};
VpType vt_intPtr = {"_p_intPtr", "intPtr *", VP_BLOCK_INT, {nullptr}, nullptr};
VpType vt_doublePtr = {"_p_doublePtr", "doublePtr *", VP_BLOCK_DOUBLE, {nullptr}, nullptr};
VpType vt_vrnlongPtr = {"_p_vrnlongPtr", "vrnlongPtr *", VP_BLOCK_LONG, {nullptr}, nullptr};
VpType vt_VRNLPptrPtr = {"_p_VRNLPptrPtr", "VRNLPptrPtr *", VP_BLOCK_LP_CELL, {nullptr}, nullptr};
VpType vt_VRNENVptrPtr = {"_p_VRNENVptrPtr", "VRNENVptrPtr *", VP_BLOCK_ENV_CELL, {nullptr}, nullptr};
VpType vt_VRNCHANNELptrPtr = {"_p_VRNCHANNELptrPtr", "VRNCHANNELptrPtr *", VP_BLOCK_CHANNEL_CELL, {nullptr},
                              nullptr};
VpType vt_intArray = {"_p_intArray", "intArray *", VP_BLOCK_INT, {nullptr}, nullptr};
VpType vt_doubleArray = {"_p_doubleArray", "doubleArray *", VP_BLOCK_DOUBLE, {nullptr}, nullptr};
VpType vt_longArray = {"_p_longArray", "longArray *", VP_BLOCK_LONG, {nullptr}, nullptr};
// Acceptance runs one way: an argument of type int * takes an intArray or an intPtr, but a
// function that wants an intArray refuses a plain int * object. The _cast and _frompointer
// functions of the holders make the change in the other direction.
VpType vt_p_int = {"_p_int", "int *", VP_BLOCK_INT, {&vt_intArray, &vt_intPtr, nullptr}, nullptr};
VpType vt_p_double = {"_p_double", "double *", VP_BLOCK_DOUBLE, {&vt_doubleArray, &vt_doublePtr, nullptr},
                      nullptr};
VpType vt_p_long_long = {"_p_long_long", "long long *", VP_BLOCK_LONG,
                         {&vt_longArray, &vt_vrnlongPtr, nullptr}, nullptr};
VpType vt_p_p_vrnlp = {"_p_p_vrnlp", "VRNLPptr *", VP_BLOCK_LP_CELL, {nullptr}, nullptr};
VpType vt_p_p_vrnenv = {"_p_p_vrnenv", "VRNENVptr *", VP_BLOCK_ENV_CELL, {nullptr}, nullptr};
VpType vt_p_p_vrnchannel = {"_p_p_vrnchannel", "VRNCHANNELptr *", VP_BLOCK_CHANNEL_CELL, {nullptr}, nullptr};

/* ------------------------------------------------------------------------ */
/* Registry of live storage */

namespace {

// One entry describes one address. The pins and released members work as a pair: when Python lets
// go of a pinned block, released is set and the memory stays, and the last unpin then erases the
// entry and frees it. A block with no pins is erased at once.
struct Block {
  int kind;         /* VP_BLOCK_* */
  int origin;       /* VP_ORIGIN_* */
  // This is -1 for library handles, which have no elements to count.
  Py_ssize_t count; /* elements */
  void *owner;      /* library handles: the environment of a problem or channel */
  int pins;         /* holders of the storage outside Python (an installed terminate cell,
                       a bridge that holds or waits for a callback lock) */
  bool released;    /* Python let go of it while pinned: freed with the last pin */
  // It is null for every other block. A non-null value makes vp_handle_live ask the library as
  // well as the registry.
  void *presolved_of; /* a presolved problem: the problem whose presolve record holds it */
};

// Each helper below locks this for its own access to the map. The mutex is not recursive, so a
// helper must not call another one while it holds the lock.
std::mutex g_registry_lock;
// The map is created by the first registration, so a null pointer here means an empty registry,
// and each lookup tests for it.
std::unordered_map<void *, Block> *g_registry;

// An entry already stored under the address is replaced as a whole, so its pins and its released
// mark start again from zero and false.
void reg_add(void *p, int kind, int origin, Py_ssize_t count, void *owner = nullptr) {
  std::lock_guard<std::mutex> g(g_registry_lock);
  if (!g_registry) g_registry = new std::unordered_map<void *, Block>();
  (*g_registry)[p] = Block{kind, origin, count, owner, 0, false, nullptr};
}

/* Destroys the storage of a block that nothing refers to any more. */
void block_destroy(int kind, void *p) {
  // A callback lock is an object with its own destructor and must not go to free(); the other
  // kinds are plain malloc or calloc memory.
  if (kind == VP_BLOCK_CALLBACK_LOCK)
    vp_callback_lock_destroy(p);
  else
    std::free(p);
}

/* Forgets every library handle that env owns. */
void reg_remove_owned(void *env) {
  // Only entries are dropped and no memory is freed, because the storage belongs to the library.
  // Presolved problems go too, since their entries carry the environment as owner. erase() returns
  // the next iterator, which is why the loop advances only in the other branch.
  std::lock_guard<std::mutex> g(g_registry_lock);
  if (!g_registry) return;
  for (auto it = g_registry->begin(); it != g_registry->end();) {
    if (it->second.origin == VP_ORIGIN_LIBRARY && it->second.owner == env) it = g_registry->erase(it);
    else ++it;
  }
}

/* Registry kind of the library handles of a type record (0: not checked). */
int library_kind(const VpType *ty) {
  // A record not listed here, such as vt_p_vrnnet, gives 0, and vp_conv_ptr then passes its
  // address on without a liveness check.
  if (ty == &vt_p_vrnenv) return VP_BLOCK_LIB_ENV;
  if (ty == &vt_p_vrnlp) return VP_BLOCK_LIB_LP;
  if (ty == &vt_p_vrnchannel) return VP_BLOCK_LIB_CHANNEL;
  return 0;
}

/* A live block: storage Python let go of is no longer found, even while a pin
 * keeps it allocated. */
bool reg_find(void *p, Block *out) {
  // The entry is copied out under the lock. A pointer into the map would be open to an erase by
  // another thread as soon as the lock is released.
  std::lock_guard<std::mutex> g(g_registry_lock);
  if (!g_registry) return false;
  auto it = g_registry->find(p);
  if (it == g_registry->end() || it->second.released) return false;
  *out = it->second;
  return true;
}

bool reg_remove(void *p) {
  // Unlike reg_release this ignores pins and hands nothing over to be freed later. It serves
  // library handles and fresh blocks whose pointer object could not be made.
  std::lock_guard<std::mutex> g(g_registry_lock);
  if (!g_registry) return false;
  return g_registry->erase(p) != 0;
}

/* Python lets go of storage of its own: true when the caller frees it now;
 * pinned storage stays allocated (and unfindable) until its last pin goes. */
bool reg_release(void *p) {
  std::lock_guard<std::mutex> g(g_registry_lock);
  if (!g_registry) return false;
  auto it = g_registry->find(p);
  if (it == g_registry->end() || it->second.released) return false;
  // Someone outside Python still uses the memory. The entry is kept so that reg_unpin can find it,
  // and the false result tells the caller not to free.
  if (it->second.pins > 0) {
    it->second.released = true;
    return false;
  }
  g_registry->erase(it);
  return true;
}

/* Pins live storage of the holders or array conversions; false for anything
 * else (nothing pinned). */
bool reg_pin(void *p) {
  std::lock_guard<std::mutex> g(g_registry_lock);
  if (!g_registry) return false;
  auto it = g_registry->find(p);
  // Library handles are refused because the last unpin may free the block, and that memory is not
  // ours to free.
  if (it == g_registry->end() || it->second.released || it->second.origin == VP_ORIGIN_LIBRARY) return false;
  ++it->second.pins;
  return true;
}

/* Drops a pin; the storage is freed when it was the last one and Python has
 * let go of it already. */
void reg_unpin(void *p) {
  bool free_it = false;
  int kind = 0;
  {
    // The lock covers only this inner scope. The kind is copied and the entry erased first, so
    // that block_destroy below runs without the lock and after the address has become unfindable.
    std::lock_guard<std::mutex> g(g_registry_lock);
    if (!g_registry) return;
    auto it = g_registry->find(p);
    if (it == g_registry->end() || it->second.pins <= 0) return;
    if (--it->second.pins == 0 && it->second.released) {
      kind = it->second.kind;
      g_registry->erase(it);
      free_it = true;
    }
  }
  if (free_it) block_destroy(kind, p);
}

/* Pins a live block of the given kind whatever its origin. */
bool reg_pin_kind(void *p, int kind) {
  std::lock_guard<std::mutex> g(g_registry_lock);
  if (!g_registry || !p) return false;
  auto it = g_registry->find(p);
  // The kind is part of the test so that an address reused for another sort of block is not pinned
  // by mistake.
  if (it == g_registry->end() || it->second.released || it->second.kind != kind) return false;
  ++it->second.pins;
  return true;
}

}  // namespace

// malloc(0) may return null on some platforms. Asking for at least one byte makes a null result
// mean only that memory ran out.
extern "C" void *vp_malloc(size_t n) { return std::malloc(n ? n : 1); }
extern "C" void *vp_calloc(size_t n) { return std::calloc(n ? n : 1, 1); }

extern "C" void vp_block_add(void *p, int kind, int origin, Py_ssize_t count) { reg_add(p, kind, origin, count); }

extern "C" int vp_block_kind(const void *p, int *origin, Py_ssize_t *count) {
  Block b;
  // Since 0 is returned for an address that is not live, callers can use the result both as the
  // liveness test and as the kind. The two outputs are left untouched in that case.
  if (!p || !reg_find(const_cast<void *>(p), &b)) return 0;
  if (origin) *origin = b.origin;
  if (count) *count = b.count;
  return b.kind;
}

extern "C" int vp_block_pin(void *p, int kind) { return reg_pin_kind(p, kind) ? 1 : 0; }
extern "C" void vp_block_unpin(void *p) { reg_unpin(p); }
extern "C" int vp_block_release(void *p) { return reg_release(p) ? 1 : 0; }
extern "C" void vp_free(void *p) { std::free(p); }

/* ------------------------------------------------------------------------ */
/* Pointer objects */

namespace {

// This is the Python object around a C address. Several of them can hold the same address, for
// example a holder and its cast, so whether the address is still good is decided by the registry
// and not by this object.
struct VpObject {
  PyObject_HEAD
  void *ptr;
  const VpType *ty;
  // Nonzero when deallocating this object also gives up the storage. Casts and results are made
  // with 0, so they do not keep the storage alive.
  int own;
  Py_ssize_t count;
};

void record_dealloc(VpObject *o);

void vpobj_dealloc(PyObject *self) {
  VpObject *o = reinterpret_cast<VpObject *>(self);
  // Owning is not enough to free: reg_release has to confirm that the block is still registered
  // and not pinned. If the storage was already deleted through another object, or is pinned,
  // nothing is freed here.
  if (o->own && o->ptr) {
    if (o->ty->record)
      record_dealloc(o);
    else if (reg_release(o->ptr))
      std::free(o->ptr);
  }
  PyObject_Free(self);
}

PyObject *vpobj_repr(PyObject *self) {
  VpObject *o = reinterpret_cast<VpObject *>(self);
  return PyUnicode_FromFormat("<Swig Object of type '%s' at %p>", o->ty->str, o->ptr);
}

PyObject *vpobj_int(PyObject *self) {
  return PyLong_FromVoidPtr(reinterpret_cast<VpObject *>(self)->ptr);
}

PyNumberMethods vpobj_number = {};

PyTypeObject VpObjectType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// The slots are filled at run time, before PyType_Ready. tp_new stays unset, so Python code cannot
// create such an object by calling its type; vp_new_pointer is the way to make one.
void init_vpobject_type() {
  vpobj_number.nb_int = vpobj_int;
  VpObjectType.tp_name = "SwigPyObject";
  VpObjectType.tp_basicsize = sizeof(VpObject);
  VpObjectType.tp_dealloc = vpobj_dealloc;
  VpObjectType.tp_repr = vpobj_repr;
  VpObjectType.tp_as_number = &vpobj_number;
  VpObjectType.tp_flags = Py_TPFLAGS_DEFAULT;
  VpObjectType.tp_doc = nullptr;
}

PyObject *g_this_name;

/* The pointer object an argument stands for: itself, or the end of its `this`
 * chain; NULL (no exception) when there is none. */
VpObject *resolve(PyObject *o) {
  // A wrapper class instance keeps its pointer object in the attribute `this`, which may itself be
  // a wrapper. The limit of 32 steps ends a chain that loops through several objects; an object
  // that is its own `this` is caught below.
  for (int depth = 0; o && depth < 32; ++depth) {
    if (Py_TYPE(o) == &VpObjectType) return reinterpret_cast<VpObject *>(o);
    if (!g_this_name) g_this_name = PyUnicode_InternFromString("this");
    PyObject *t = PyObject_GetAttr(o, g_this_name);
    // Any object without `this` ends up here, for instance a plain int. The error is cleared
    // because the callers raise one that names the method and argument.
    if (!t) {
      PyErr_Clear();
      return nullptr;
    }
    Py_DECREF(t); /* the owner keeps `this` alive */
    if (t == o) return nullptr;
    o = t;
  }
  return nullptr;
}

bool type_accepts(const VpType *want, const VpType *have) {
  // Example: want vt_p_int and have vt_intPtr. The records differ, the first accepted entry is
  // vt_intArray, the second matches, and the answer is true. With the two swapped, the list of
  // vt_intPtr is empty and the answer is false.
  if (want == have) return true;
  for (const VpType *a : want->accepts) {
    if (!a) break;
    if (a == have) return true;
  }
  return false;
}

}  // namespace

// Nothing is registered here. A caller that passes own as 1 must have added the block first,
// because the deallocation frees only what the registry knows.
extern "C" PyObject *vp_new_pointer(void *ptr, const VpType *ty, int own, Py_ssize_t count) {
  VpObject *o = PyObject_New(VpObject, &VpObjectType);
  if (!o) return nullptr;
  o->ptr = ptr;
  o->ty = ty;
  o->own = own;
  o->count = count;
  return reinterpret_cast<PyObject *>(o);
}

extern "C" PyObject *vp_new_result(void *ptr, const VpType *ty, Py_ssize_t count) {
  if (!ptr) Py_RETURN_NONE;
  PyObject *p = vp_new_pointer(ptr, ty, 0, count);
  if (!p || !ty->clientclass) return p;
  PyTypeObject *cls = reinterpret_cast<PyTypeObject *>(ty->clientclass);
  // __new__ is called directly so that the class's __init__ does not run, which would be free to
  // allocate new storage. The existing address is then attached as `this`.
  PyObject *inst = PyObject_CallMethod(ty->clientclass, "__new__", "O", cls);
  if (!inst) {
    PyErr_Clear();
    return p;
  }
  // If the proxy cannot be built, the bare pointer object is returned in its place. The
  // conversions accept both forms, because resolve() stops at either one.
  if (PyObject_SetAttrString(inst, "this", p) < 0) {
    PyErr_Clear();
    Py_DECREF(inst);
    return p;
  }
  Py_DECREF(p);
  return inst;
}

/* ------------------------------------------------------------------------ */
/* Records made by new_<record> */

namespace {

/* An owning record object goes: the destructor registered with the record's
 * class takes the record (given a non-owning object of the same address);
 * without one the record stays allocated and the leak is reported. */
void record_dealloc(VpObject *o) {
  Block b;
  if (!reg_find(o->ptr, &b) || b.origin != VP_ORIGIN_RECORD) return; /* deleted already */
  if (!o->ty->destroy) {
    std::printf("swig/python detected a memory leak of type '%s', no destructor found.\n", o->ty->leakname);
    std::fflush(stdout);
    return;
  }
  PyObject *et, *ev, *etb;
  // Deallocation can happen while an exception is on its way. It is set aside so that the
  // destructor neither sees nor replaces it, and it is put back at the end.
  PyErr_Fetch(&et, &ev, &etb);
  // The temporary object does not own the record. With own set, its deallocation below would enter
  // this function again for the same address.
  PyObject *tmp = vp_new_pointer(o->ptr, o->ty, 0, -1);
  PyObject *r = tmp ? PyObject_CallOneArg(o->ty->destroy, tmp) : nullptr;
  if (r)
    Py_DECREF(r);
  else
    PyErr_WriteUnraisable(o->ty->destroy);
  // The temporary may be null when it could not be allocated, hence the X form; the failure has
  // been reported as unraisable by then.
  Py_XDECREF(tmp);
  PyErr_Restore(et, ev, etb);
}

}  // namespace

extern "C" int vp_conv_record(PyObject *o, const VpType *ty, void **out, int disown) {
  *out = nullptr;
  if (o == Py_None) return VP_OK;
  VpObject *p = resolve(o);
  // Records match by exact type; the accepted list that vp_conv_ptr uses is not consulted here.
  if (!p || p->ty != ty) return VP_ERROR;
  Block b;
  if (!p->ptr || !reg_find(p->ptr, &b) || b.origin != VP_ORIGIN_RECORD || b.kind != ty->elem_kind)
    return VP_VALUE_ERROR; /* deleted already: never read or freed again */
  // Ownership passes to the caller only after all checks have succeeded, so a refused argument
  // keeps its owner.
  if (disown) p->own = 0;
  *out = p->ptr;
  return VP_OK;
}

extern "C" int vp_conv_funcptr(PyObject *o, const VpType *ty, void **out) {
  *out = nullptr;
  if (o == Py_None) return VP_OK;
  if (PyCFunction_Check(o)) {
    /* a function of another module of the same runtime that carries the
     * address of a C function of this type in its documentation */
    const char *doc = reinterpret_cast<PyCFunctionObject *>(o)->m_ml->ml_doc;
    // The text sought is the marker, an underscore, two lower-case hex digits for each byte of a
    // pointer, and then the type name. NULL after the marker stands for a null function pointer
    // and is a success.
    const char *m = doc ? std::strstr(doc, "swig_ptr: ") : nullptr;
    if (!m) return VP_ERROR;
    m += std::strlen("swig_ptr: ");
    if (std::strncmp(m, "NULL", 4) == 0) return VP_OK;
    if (*m++ != '_') return VP_ERROR;
    unsigned char bytes[sizeof(void *)];
    // The digits give the bytes in memory order, so the result can be copied straight into the
    // pointer. For the digits 4 and 0, v goes from 4 to 4 * 16 + 0 = 64. Text that is too short
    // fails at its terminating zero, which is not a hex digit, so nothing beyond the end is read.
    for (size_t i = 0; i < sizeof bytes; ++i) {
      int v = 0;
      for (int k = 0; k < 2; ++k) {
        char c = *m++;
        if (c >= '0' && c <= '9') v = v * 16 + (c - '0');
        else if (c >= 'a' && c <= 'f') v = v * 16 + (c - 'a' + 10);
        else return VP_ERROR;
      }
      bytes[i] = static_cast<unsigned char>(v);
    }
    size_t n = std::strlen(ty->name);
    // The name has to end here, at the end of the text, a newline or a space. Without that test a
    // longer type name that begins with this one would match.
    if (std::strncmp(m, ty->name, n) != 0 || (m[n] && m[n] != '\n' && m[n] != ' ')) return VP_ERROR;
    std::memcpy(out, bytes, sizeof bytes);
    return VP_OK;
  }
  VpObject *p = resolve(o);
  if (!p || p->ty != ty) return VP_ERROR;
  *out = p->ptr;
  return VP_OK;
}

extern "C" int vp_conv_void(PyObject *o, void **out) {
  *out = nullptr;
  if (o == Py_None) return VP_OK;
  VpObject *p = resolve(o);
  if (!p) return VP_ERROR;
  Block b;
  // Only objects whose type has an element kind are looked up. For the others, library handles
  // among them, the address is passed on as it is.
  if (p->ty->elem_kind && p->ptr && !reg_find(p->ptr, &b)) return VP_VALUE_ERROR; /* freed storage */
  *out = p->ptr;
  return VP_OK;
}

extern "C" void vp_disown(PyObject *o) {
  VpObject *p = o == Py_None ? nullptr : resolve(o);
  if (p) p->own = 0;
}

extern "C" PyObject *vp_record_new(const VpType *ty, size_t size) {
  void *rec;
  // The allow-threads macro opens a brace that the end macro closes, so rec has to be declared
  // before it to be visible afterwards. The same layout is used throughout.
  Py_BEGIN_ALLOW_THREADS rec = std::calloc(1, size);
  Py_END_ALLOW_THREADS if (!rec) Py_RETURN_NONE;
  // The record is registered before the pointer object exists, because vp_conv_record and the
  // deallocation both depend on the entry. If the object cannot be made, entry and memory are
  // taken back together.
  reg_add(rec, ty->elem_kind, VP_ORIGIN_RECORD, 1);
  PyObject *r = vp_new_pointer(rec, ty, 1, -1);
  if (!r) {
    reg_remove(rec);
    std::free(rec);
  }
  return r;
}

extern "C" void vp_record_free(const VpType *, void *rec) {
  // reg_release decides whether the memory goes now. A second call for the same address finds no
  // entry and does nothing.
  if (rec && reg_release(rec)) {
    Py_BEGIN_ALLOW_THREADS std::free(rec);
    Py_END_ALLOW_THREADS
  }
}

extern "C" PyObject *vp_record_register(VpType *ty, PyObject *args) {
  PyObject *cls;
  if (!PyArg_ParseTuple(args, "O:swigregister", &cls)) return nullptr;
  PyObject *destroy = PyObject_GetAttrString(cls, "__swig_destroy__");
  if (!destroy) PyErr_Clear();
  Py_INCREF(cls);
  // The type record takes over one reference to the class and, if there is one, to its destructor.
  // Py_XSETREF stores the new value before it releases the old one, so code run by that release
  // does not meet a stale pointer. A class without __swig_destroy__ resets the destructor to null.
  Py_XSETREF(ty->clientclass, cls);
  Py_XSETREF(ty->destroy, destroy);
  Py_RETURN_NONE;
}

/* ------------------------------------------------------------------------ */
/* Errors */

static PyObject *error_class(int code) {
  // Codes not listed, -3 for example, become RuntimeError. The -12 that vp_conv_text returns when
  // malloc fails becomes MemoryError.
  switch (code) {
    case -1: return PyExc_TypeError;
    case -2: return PyExc_IOError;
    case -4: return PyExc_IndexError;
    case -5: return PyExc_TypeError;
    case -6: return PyExc_ZeroDivisionError;
    case -7: return PyExc_OverflowError;
    case -8: return PyExc_SyntaxError;
    case -9: return PyExc_ValueError;
    case -10: return PyExc_SystemError;
    case -11: return PyExc_AttributeError;
    case -12: return PyExc_MemoryError;
    default: return PyExc_RuntimeError;
  }
}

extern "C" PyObject *vp_arg_error(int code, const char *method, int argn, const char *type) {
  // A conversion may have left an exception behind. It is replaced by the one text that names the
  // method, the argument and the type. The null result lets wrappers write this call as their
  // return statement.
  if (PyErr_Occurred()) PyErr_Clear();
  if (argn < 0) {
    /* the untyped-pointer conversion's own text */
    PyErr_SetString(error_class(code), "failed to convert as void pointer!");
    return nullptr;
  }
  PyErr_Format(error_class(code), "in method '%s', argument %d of type '%s'", method, argn, type);
  return nullptr;
}

/* ------------------------------------------------------------------------ */
/* Conversions */

extern "C" int vp_conv_ptr(PyObject *o, const VpType *ty, void **out, Py_ssize_t *count) {
  // The count -1 stands for unknown, and vp_check_extent lets it pass. It stays that way for None
  // and for types without an element kind.
  if (count) *count = -1;
  if (o == Py_None) {
    *out = nullptr;
    return VP_OK;
  }
  VpObject *p = resolve(o);
  // None was dealt with above and gives null, so whether null is allowed is left to the caller.
  if (!p || !type_accepts(ty, p->ty)) return VP_ERROR;
  if (p->ty->elem_kind && p->ptr) {
    /* storage of the holder classes: only while it is live */
    Block b;
    // The entry must be of the pointer's own kind as well as live. An address that was freed and
    // then reused for other storage, such as a double array where ints were, is refused. The count
    // comes from the entry and not from the object.
    if (!reg_find(p->ptr, &b) || b.origin != VP_ORIGIN_HOLDER || b.kind != p->ty->elem_kind) return VP_ERROR;
    if (count) *count = b.count;
  }
  int lib = library_kind(ty);
  // The separate code lets a caller raise ValueError for a dead handle and TypeError for a wrong
  // type. Callers that turn every failure into VP_ERROR lose that difference.
  if (lib && p->ptr && !vp_handle_live(p->ptr, lib)) return VP_VALUE_ERROR;  /* freed, or never handed out */
  *out = p->ptr;
  return VP_OK;
}

extern "C" int vp_conv_any(PyObject *o, void **out) {
  if (o == Py_None) {
    *out = nullptr;
    return VP_OK;
  }
  VpObject *p = resolve(o);
  if (!p) {
    PyErr_SetString(PyExc_TypeError, "failed to convert as void pointer!");
    return VP_ERROR;
  }
  // Unlike vp_conv_void, this sets the exception itself, so a caller only has to return null.
  if (p->ty->elem_kind && p->ptr) {
    Block b;
    if (!reg_find(p->ptr, &b)) {
      PyErr_SetString(PyExc_TypeError, "failed to convert as void pointer!");
      return VP_ERROR;
    }
  }
  *out = p->ptr;
  return VP_OK;
}

/* A handle cell: a live cell of the holder of its own kind (or a cast of one). */
extern "C" int vp_conv_handle_cell(PyObject *o, int cell_kind, void **out) {
  if (o == Py_None) {
    *out = nullptr;
    return VP_OK;
  }
  VpObject *p = resolve(o);
  Block b;
  if (!p || !p->ptr || !reg_find(p->ptr, &b) || b.origin != VP_ORIGIN_HOLDER || b.kind != cell_kind) {
    PyErr_SetString(PyExc_TypeError, "failed to convert as void pointer!");
    return VP_ERROR;
  }
  // The index is cell_kind minus VP_BLOCK_LP_CELL, so this order has to follow the problem,
  // environment and channel cell kinds, and those kinds have to be consecutive numbers.
  static const int handle_kinds[] = {VP_BLOCK_LIB_LP, VP_BLOCK_LIB_ENV, VP_BLOCK_LIB_CHANNEL};
  void **cell = static_cast<void **>(p->ptr);
  /* a handle freed through another cell is gone: the library sees an empty cell */
  if (*cell && !vp_handle_live(*cell, handle_kinds[cell_kind - VP_BLOCK_LP_CELL])) *cell = nullptr;
  *out = p->ptr;
  return VP_OK;
}

/* ------------------------------------------------------------------------ */
/* Library handles and message destinations */

namespace {

// An object attached twice has two entries with a reference each, and vp_dest_removed takes away
// one at a time.
struct Destination {
  const void *env;      /* environment of the channel */
  const void *channel;  /* channel the object is attached to */
  PyObject *object;     /* the Python destination (one reference held) */
};
std::vector<Destination> *g_destinations; /* guarded by the interpreter lock */

}  // namespace

namespace {

/* The terminate cell installed in an environment by VRNXsetterminate: its
 * storage is pinned while it is installed, so that collecting (or deleting)
 * the holder never leaves the engine polling freed memory. */
struct TerminateCell {
  // An environment has at most one entry, because vp_terminate_cell_set drops the old one before
  // it adds another.
  const void *env;
  void *cell;
};
std::vector<TerminateCell> *g_terminate_cells; /* guarded by the interpreter lock */

/* Drops the cell installed in env, if any. */
void terminate_cell_drop(const void *env) {
  if (!g_terminate_cells) return;
  for (auto it = g_terminate_cells->begin(); it != g_terminate_cells->end(); ++it) {
    if (it->env == env) {
      // The address is copied out first, since erase() destroys the entry that the iterator points
      // to.
      void *cell = it->cell;
      g_terminate_cells->erase(it);
      reg_unpin(cell);
      return;
    }
  }
}

}  // namespace

extern "C" void vp_terminate_cell_set(const void *env, void *cell) {
  if (!env) return;
  // The new cell is pinned before the old one is dropped. When the same cell is installed again
  // its pins go 1, 2, 1 and do not reach 0 in between. A null cell only removes the old entry.
  bool pinned = cell && reg_pin(cell);
  terminate_cell_drop(env);
  if (!pinned) return;
  if (!g_terminate_cells) g_terminate_cells = new std::vector<TerminateCell>();
  g_terminate_cells->push_back(TerminateCell{env, cell});
}

extern "C" void vp_handle_created(void *handle, int kind, void *owner) {
  // The count is -1 because a handle has no elements. The owner is what reg_remove_owned later
  // uses to find the problems and channels of an environment.
  if (handle) reg_add(handle, kind, VP_ORIGIN_LIBRARY, -1, owner);
}

/* A presolved problem is live while the presolve record of the problem it
 * came from still holds it: asked of the library at each use, so that a
 * presolve record freed or replaced by any operation on its problem is seen. */
static bool presolved_held(void *handle, const Block &b) {
  Block ob;
  // The source problem must be live, owned by the same environment and not presolved itself. That
  // last condition keeps the check to one level. These tests come first because the library call
  // below needs valid handles.
  if (!vp_handle_live(b.owner, VP_BLOCK_LIB_ENV) || !reg_find(b.presolved_of, &ob) ||
      ob.origin != VP_ORIGIN_LIBRARY || ob.kind != VP_BLOCK_LIB_LP || ob.presolved_of || ob.owner != b.owner)
    return false;
  VRNCLPptr cur = nullptr;
  // The handle is live only if the library still names this very address as the reduced problem.
  // After a new presolve the source may report another address, and the old handle then counts as
  // dead.
  int st = VRNSgetredlp(static_cast<VRNCENVptr>(b.owner), static_cast<VRNCLPptr>(b.presolved_of), &cur);
  return st == 0 && cur == handle;
}

extern "C" int vp_handle_live(const void *handle, int kind) {
  Block b;
  if (!handle || !reg_find(const_cast<void *>(handle), &b) || b.origin != VP_ORIGIN_LIBRARY || b.kind != kind)
    return 0;
  // For an ordinary handle the registry alone decides. Only a presolved one costs a library call,
  // made on every check.
  return !b.presolved_of || presolved_held(const_cast<void *>(handle), b);
}

extern "C" void vp_presolved_created(void *handle, void *env, void *owner) {
  if (!handle) return;
  std::lock_guard<std::mutex> g(g_registry_lock);
  // The entry is written directly because reg_add has no parameter for the source problem. In the
  // initialiser env is the owner and the parameter named owner goes into presolved_of.
  if (!g_registry) g_registry = new std::unordered_map<void *, Block>();
  (*g_registry)[handle] = Block{VP_BLOCK_LIB_LP, VP_ORIGIN_LIBRARY, -1, env, 0, false, owner};
}

extern "C" int vp_problem_is_presolved(const void *lp) {
  Block b;
  return lp && reg_find(const_cast<void *>(lp), &b) && b.origin == VP_ORIGIN_LIBRARY && b.presolved_of;
}

extern "C" int vp_check_freeable_cell(void *cell, const char *method, int argn) {
  // A null cell or an empty one gives a null problem, which is not presolved, so 0 is returned and
  // the free can go on.
  void *lp = cell ? *static_cast<void **>(cell) : nullptr;
  if (!vp_problem_is_presolved(lp)) return 0;
  PyErr_Format(PyExc_ValueError,
               "in method '%s', argument %d: the cell holds a presolved problem, which its presolve record frees",
               method, argn);
  return -1;
}

/* ------------------------------------------------------------------------ */
/* Installed callback objects and the status checker */

namespace {
// The array has one slot per callback kind, and a null slot means none is installed.
struct InstalledCallbacks {
  PyObject *object[VP_CALLBACK_KINDS]; /* one reference each */
};
std::unordered_map<const void *, InstalledCallbacks> *g_installed; /* guarded by the interpreter lock */
PyObject *g_status_checker;                                      /* one reference */

/* Lets go of every callback object installed in env. */
void callbacks_env_closed(const void *env) {
  if (!g_installed) return;
  auto it = g_installed->find(env);
  if (it == g_installed->end()) return;
  // The references are copied and the entry erased before any of them is released. Releasing an
  // object can run Python code that installs or removes callbacks and so changes the map.
  InstalledCallbacks c = it->second;
  g_installed->erase(it);
  for (PyObject *o : c.object) Py_XDECREF(o);
}
}  // namespace

extern "C" void vp_callback_installed(const void *env, int kind, PyObject *object) {
  if (!env || kind < 0 || kind >= VP_CALLBACK_KINDS) return;
  if (!g_installed) g_installed = new std::unordered_map<const void *, InstalledCallbacks>();
  if (object == Py_None) object = nullptr;
  // operator[] creates a missing entry with all slots null. The reference c is no longer valid
  // once the entry is erased below, which is why the old object is kept in a separate variable.
  InstalledCallbacks &c = (*g_installed)[env];
  PyObject *old = c.object[kind];
  Py_XINCREF(object);
  c.object[kind] = object;
  bool any = false;
  for (PyObject *x : c.object) any = any || x;
  if (!any) g_installed->erase(env);
  Py_XDECREF(old); /* last: its release may run Python code */
}

// The reference is borrowed: a caller that keeps the checker while other Python code runs has to
// take its own. The result is null until a checker is set.
extern "C" PyObject *vp_status_checker(void) { return g_status_checker; }

extern "C" void vp_handle_freed(void *handle) {
  Block b;
  if (!handle || !reg_find(handle, &b) || b.origin != VP_ORIGIN_LIBRARY) return;
  // The entry was copied into b beforehand, because its kind is still needed after the removal.
  // For a problem or a channel the work ends here; an environment takes its dependants with it.
  reg_remove(handle);
  if (b.kind != VP_BLOCK_LIB_ENV) return;
  reg_remove_owned(handle);
  /* the environment's callbacks went with it */
  callbacks_env_closed(handle);
  /* the environment's terminate cell went with it */
  terminate_cell_drop(handle);
  /* the library has dropped the environment's destinations: release their objects */
  if (!g_destinations) return;
  // The objects are collected first and released after the loop. A release can run Python code
  // that adds or removes destinations, which would invalidate the iterator.
  std::vector<PyObject *> released;
  for (auto it = g_destinations->begin(); it != g_destinations->end();) {
    if (it->env == handle) {
      released.push_back(it->object);
      it = g_destinations->erase(it);
    } else {
      ++it;
    }
  }
  for (PyObject *o : released) Py_DECREF(o);
}

/* True when lp is a live problem owned by the live environment env. */
static bool live_pair(const void *env, const void *lp) {
  Block b;
  // Testing the owner as well as liveness stops a live problem from being used with a different
  // live environment.
  return vp_handle_live(env, VP_BLOCK_LIB_ENV) && lp && reg_find(const_cast<void *>(lp), &b) &&
         b.origin == VP_ORIGIN_LIBRARY && b.kind == VP_BLOCK_LIB_LP && b.owner == env;
}

extern "C" long long vp_problem_dim(const void *env, const void *lp, int rows) {
  // The value -1 means that no size could be asked for, so callers can tell it from a problem with
  // 0 rows or columns.
  if (!live_pair(env, lp)) return -1;
  int n;
  VRNCENVptr e = static_cast<VRNCENVptr>(env);
  VRNCLPptr l = static_cast<VRNCLPptr>(lp);
  Py_BEGIN_ALLOW_THREADS n = rows ? VRNSgetnumrows(e, l) : VRNSgetnumcols(e, l);
  Py_END_ALLOW_THREADS return n;
}

/* ------------------------------------------------------------------------ */
/* Conversions of the MIP-side wrappers */

extern "C" long long vp_problem_count(const void *env, const void *lp, int what) {
  if (!live_pair(env, lp)) return -1;
  int n = -1;
  VRNCENVptr e = static_cast<VRNCENVptr>(env);
  VRNCLPptr l = static_cast<VRNCLPptr>(lp);
  // The letter selects the query. For one that is not listed n keeps its initial -1, the same
  // answer as for handles that are not a live pair.
  Py_BEGIN_ALLOW_THREADS switch (what) {
    case 'm': n = VRNSgetnummipstarts(e, l); break;
    case 's': n = VRNSgetnumsos(e, l); break;
    case 'i': n = VRNSgetnumindconstrs(e, l); break;
    case 'q': n = VRNSgetnumqconstrs(e, l); break;
    default: break;
  }
  Py_END_ALLOW_THREADS return n;
}

extern "C" int vp_conv_byte(PyObject *o, char *out) {
  // Only the first byte is used: b"LU" gives 'L', and an empty bytes object gives the zero
  // character.
  if (!PyBytes_Check(o)) {
    PyErr_SetString(PyExc_TypeError, "not a string");
    return -1;
  }
  *out = PyBytes_GET_SIZE(o) > 0 ? PyBytes_AS_STRING(o)[0] : 0;
  return 0;
}

extern "C" int vp_conv_void_cell(PyObject *o, void **out, int *kind, Py_ssize_t *count) {
  *out = nullptr;
  if (kind) *kind = 0;
  if (count) *count = 0;
  if (o == Py_None) return VP_OK;
  VpObject *p = resolve(o);
  if (!p || !p->ptr || !p->ty->elem_kind) return VP_TYPE_ERROR;
  Block b;
  if (!reg_find(p->ptr, &b) || b.origin != VP_ORIGIN_HOLDER || b.kind != p->ty->elem_kind) return VP_TYPE_ERROR;
  // Handle cells are turned away here although they are live holder storage, because the caller is
  // going to write a plain number into the cell.
  if (b.kind != VP_BLOCK_INT && b.kind != VP_BLOCK_DOUBLE && b.kind != VP_BLOCK_LONG) return VP_TYPE_ERROR;
  if (kind) *kind = b.kind;
  if (count) *count = b.count;
  *out = p->ptr;
  return VP_OK;
}

namespace {
/* The value an information item of a node ('n'), SOS ('s') or indicator
 * ('i') query writes: a block kind, VP_BLOCK_INT also for one character
 * (written into the first byte of a zeroed int). */
int info_value_kind(int table, int which) {
  if (table == 'n') {
    switch (which) {
      case 201: case 203: case 205: return VP_BLOCK_DOUBLE;
      case 220: case 221: case 222: return VP_BLOCK_LONG;
      default: return VP_BLOCK_INT;
    }
  }
  if (table == 's') return which == 246 ? VP_BLOCK_DOUBLE : VP_BLOCK_INT;
  return which == 265 ? VP_BLOCK_DOUBLE : VP_BLOCK_INT;
}
}  // namespace

extern "C" int vp_conv_info_cell(PyObject *o, int table, int which, void **out, const char *method,
                                 const char *argname) {
  int kind = 0;
  Py_ssize_t count = 0;
  int rc = vp_conv_void_cell(o, out, &kind, &count);
  int want = info_value_kind(table, which);
  // The kind must match exactly because the library writes through an untyped pointer. An intPtr
  // given for a query that yields a double would receive 8 bytes in a cell of 4. An array of
  // length 0 is refused as well, and so is None.
  if (rc == VP_OK && (!*out || kind != want || count < 1)) rc = VP_TYPE_ERROR;
  if (rc != VP_OK) {
    *out = nullptr;
    if (argname)
      PyErr_Format(PyExc_TypeError, "in method '%s', argument %s of type 'void *'", method, argname);
    else
      PyErr_SetString(PyExc_TypeError, "failed to convert as void pointer!");
    return -1;
  }
  if (kind == VP_BLOCK_INT) *static_cast<int *>(*out) = 0; /* a character fills the first byte only */
  return 0;
}

extern "C" PyObject *vp_int_list(const int *v, long long n) {
  // A negative n gives an empty list, the same as 0. PyList_SET_ITEM takes over the reference to
  // x, so x is not released here; on failure Py_CLEAR drops the partly filled list and null is
  // returned.
  PyObject *l = PyList_New(n > 0 ? static_cast<Py_ssize_t>(n) : 0);
  for (long long i = 0; l && i < n; ++i) {
    PyObject *x = PyLong_FromLong(v[i]);
    if (!x) {
      Py_CLEAR(l);
      break;
    }
    PyList_SET_ITEM(l, i, x);
  }
  return l;
}

extern "C" PyObject *vp_double_list(const double *v, long long n) {
  PyObject *l = PyList_New(n > 0 ? static_cast<Py_ssize_t>(n) : 0);
  for (long long i = 0; l && i < n; ++i) {
    PyObject *x = PyFloat_FromDouble(v[i]);
    if (!x) {
      Py_CLEAR(l);
      break;
    }
    PyList_SET_ITEM(l, i, x);
  }
  return l;
}

extern "C" long long vp_presolved_dim(const void *env, const void *lp, int rows) {
  if (!live_pair(env, lp)) return -1;
  // red stays null when the problem has no presolved form or the query fails, and the result is
  // then -1 and not a size of 0.
  VRNCLPptr red = nullptr;
  int n = -1;
  VRNCENVptr e = static_cast<VRNCENVptr>(env);
  Py_BEGIN_ALLOW_THREADS if (VRNSgetredlp(e, static_cast<VRNCLPptr>(lp), &red) == 0 && red) n =
      rows ? VRNSgetnumrows(e, red) : VRNSgetnumcols(e, red);
  Py_END_ALLOW_THREADS return red ? n : -1;
}

extern "C" long long vp_problem_nonzeros(const void *env, const void *lp) {
  if (!live_pair(env, lp)) return -1;
  int n;
  Py_BEGIN_ALLOW_THREADS n = VRNSgetnumnz(static_cast<VRNCENVptr>(env), static_cast<VRNCLPptr>(lp));
  Py_END_ALLOW_THREADS return n;
}

extern "C" long long vp_problem_q_nonzeros(const void *env, const void *lp) {
  if (!live_pair(env, lp)) return -1;
  int n;
  Py_BEGIN_ALLOW_THREADS n = VRNSgetnumqpnz(static_cast<VRNCENVptr>(env), static_cast<VRNCLPptr>(lp));
  Py_END_ALLOW_THREADS return n;
}

extern "C" long long vp_matrix_extent(const int *begin, const int *count, long long n) {
  // The extent is the largest end of any vector and not the sum of the counts, since vectors may
  // leave gaps or be out of order. With begin {0, 3, 6} and count {3, 2, 4} the ends are 3, 5 and
  // 10, so 10 elements are needed. The sums use long long because two ints can exceed the int
  // range.
  long long most = 0;
  if (!begin || !count) return 0;
  for (long long j = 0; j < n; ++j) {
    long long e = static_cast<long long>(begin[j]) + count[j];
    if (e > most) most = e;
  }
  return most;
}

extern "C" void vp_dest_added(const void *env, const void *channel, PyObject *dest) {
  if (!g_destinations) g_destinations = new std::vector<Destination>();
  // This reference stands for the library's use of the object and is given back by vp_dest_removed
  // or when the environment is freed.
  Py_INCREF(dest);
  g_destinations->push_back(Destination{env, channel, dest});
}

extern "C" void vp_dest_removed(const void *env, const void *channel, PyObject *dest) {
  if (!g_destinations) return;
  for (auto it = g_destinations->begin(); it != g_destinations->end(); ++it) {
    if (it->env == env && it->channel == channel && it->object == dest) {
      // The entry leaves the list before the reference is dropped, since that may run Python code
      // which uses the list. An unknown triple changes nothing.
      g_destinations->erase(it);
      Py_DECREF(dest);
      return;
    }
  }
}

extern "C" int vp_conv_int(PyObject *o, int *out) {
  if (!PyLong_Check(o)) return VP_TYPE_ERROR;
  int overflow = 0;
  // For an int beyond 64 bits this call sets overflow and raises nothing. The value -1 is an error
  // only together with a pending exception, so a real -1 passes.
  long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (overflow || (v == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return VP_OVERFLOW_ERROR;
  }
  // The 64-bit value is compared before the cast: 2147483648 is reported as an overflow and not
  // stored as -2147483648.
  if (v < INT32_MIN || v > INT32_MAX) return VP_OVERFLOW_ERROR;
  *out = static_cast<int>(v);
  return VP_OK;
}

extern "C" int vp_conv_long(PyObject *o, long long *out) {
  if (!PyLong_Check(o)) return VP_TYPE_ERROR;
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  // An int too large for 64 bits is a type error here, where vp_conv_int reports an overflow.
  if (overflow || (v == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return VP_TYPE_ERROR;
  }
  *out = v;
  return VP_OK;
}

extern "C" int vp_conv_double(PyObject *o, double *out) {
  if (PyFloat_Check(o)) {
    *out = PyFloat_AsDouble(o);
    return VP_OK;
  }
  if (PyLong_Check(o)) {
    // An int goes through a 64-bit integer first, so one outside that range is refused even though
    // a double could hold it approximately. Within the range, values above 2 to the power 53 may
    // be rounded.
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow || (v == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      return VP_OVERFLOW_ERROR;
    }
    *out = static_cast<double>(v);
    return VP_OK;
  }
  return VP_TYPE_ERROR;
}

extern "C" int vp_conv_size(PyObject *o, size_t *out) {
  if (!PyLong_Check(o)) return VP_TYPE_ERROR;
  unsigned long long v = PyLong_AsUnsignedLongLong(o);
  if (v == (unsigned long long)-1 && PyErr_Occurred()) {
    // Python raises OverflowError both for a negative int and for one that is too large; the sign
    // tells them apart. So -1 gives VP_OVERFLOW_ERROR and 2 to the power 64 gives VP_TYPE_ERROR.
    bool negative = PyErr_ExceptionMatches(PyExc_OverflowError) && _PyLong_Sign(o) < 0;
    PyErr_Clear();
    return negative ? VP_OVERFLOW_ERROR : VP_TYPE_ERROR;
  }
  *out = static_cast<size_t>(v);
  return VP_OK;
}

extern "C" int vp_conv_text(PyObject *o, char **out, int *alloc) {
  *alloc = 0;
  if (o == Py_None) {
    *out = nullptr;
    return VP_OK;
  }
  if (PyUnicode_Check(o)) {
    Py_ssize_t n = 0;
    // This buffer belongs to the str object. A copy is made, its terminating zero included, so
    // that the text does not depend on the object; the caller frees it when alloc is 1. Text from
    // a char * object is borrowed, and alloc stays 0.
    const char *s = PyUnicode_AsUTF8AndSize(o, &n);
    if (!s) {
      PyErr_Clear();
      return VP_TYPE_ERROR;
    }
    char *c = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
    if (!c) return -12;
    std::memcpy(c, s, static_cast<size_t>(n) + 1);
    *out = c;
    *alloc = 1;
    return VP_OK;
  }
  VpObject *p = resolve(o);
  if (p && p->ty == &vt_p_char) {
    *out = static_cast<char *>(p->ptr);
    return VP_OK;
  }
  return VP_TYPE_ERROR;
}

extern "C" int vp_conv_path(PyObject *o, char **out, int *alloc) {
  int rc = vp_conv_text(o, out, alloc);
  if (rc != VP_OK || !*alloc) return rc;
  /* the copy holds the whole str: a NUL before its end would cut the name */
  Py_ssize_t n = PyUnicode_GET_LENGTH(o);
  // The search answers -1 when there is no NUL and -2 on an error. Only text converted from a str
  // gets this far, because for None and for char * objects alloc is 0.
  Py_ssize_t at = PyUnicode_FindChar(o, 0, 0, n, 1);
  if (at == -2) {
    PyErr_Clear();
    at = -1;
  }
  if (at >= 0) {
    std::free(*out);
    *out = nullptr;
    *alloc = 0;
    return VP_VALUE_ERROR;
  }
  return VP_OK;
}

extern "C" int vp_conv_byte_chars(PyObject *o, const char **out) {
  // The pointer reaches into the bytes object and is valid only while that object lives. Empty
  // bytes give null, so the caller sees no array in place of one without elements.
  if (!PyBytes_Check(o)) {
    PyErr_SetString(PyExc_TypeError, "not a string");
    return -1;
  }
  *out = PyBytes_GET_SIZE(o) == 0 ? nullptr : PyBytes_AS_STRING(o);
  return 0;
}

extern "C" int vp_conv_name_list(PyObject *o, char ***out) {
  *out = nullptr;
  if (!PyList_Check(o)) {
    PyErr_SetString(PyExc_TypeError, "not a list");
    return -1;
  }
  Py_ssize_t n = PyList_GET_SIZE(o);
  // An empty list leaves the output null and succeeds. Otherwise the array gets one extra slot for
  // the null at its end.
  if (n == 0) return 0;
  char **arr = static_cast<char **>(std::malloc(sizeof(char *) * static_cast<size_t>(n + 1)));
  if (!arr) {
    PyErr_NoMemory();
    return -1;
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *it = PyList_GET_ITEM(o, i);
    if (it == Py_None) {
      arr[i] = nullptr;
    } else if (PyBytes_Check(it)) {
      // Only the array of pointers is allocated; the names still belong to the bytes objects in
      // the list. The caller frees the array alone and needs the list to stay unchanged while it
      // is in use. A None item gives a null in the middle, so the first null need not be the end.
      arr[i] = PyBytes_AS_STRING(it);
    } else {
      std::free(arr);
      PyErr_SetString(PyExc_TypeError, "list must contain strings (or None)");
      return -1;
    }
  }
  arr[n] = nullptr;
  *out = arr;
  return 0;
}

extern "C" int vp_conv_c_address(PyObject *o, int kind, void **out, Py_ssize_t *count,
                                 const char *method, int argn, const char *type) {
  *out = nullptr;
  if (count) *count = -1;
  if (!PyLong_Check(o)) {
    vp_arg_error(VP_TYPE_ERROR, method, argn, type);
    return -1;
  }
  // A null result without an exception means that the int was 0, which stands for no array and
  // succeeds below.
  void *p = PyLong_AsVoidPtr(o);
  if (!p && PyErr_Occurred()) {
    vp_arg_error(VP_OVERFLOW_ERROR, method, argn, type);
    return -1;
  }
  if (!p) return 0;
  Block b;
  // Only addresses made by the list conversions qualify. The address of an intArray obtained by
  // int() is live too, but its origin is a holder, so it is refused.
  if (!reg_find(p, &b) || b.origin != VP_ORIGIN_CARRAY || b.kind != kind) {
    PyErr_Format(PyExc_ValueError,
                 "in method '%s', argument %d of type '%s': not the address of a live array of that kind",
                 method, argn, type);
    return -1;
  }
  *out = p;
  if (count) *count = b.count;
  return 0;
}

extern "C" int vp_conv_byte_list(PyObject *o, long long count, char **out, const char *method, int argn) {
  *out = nullptr;
  if (!PyList_Check(o)) {
    PyErr_SetString(PyExc_TypeError, "not a list");
    return -1;
  }
  // When nothing is needed the output stays null, and the list is not read any further.
  if (count <= 0) return 0;
  if (PyList_GET_SIZE(o) < count) {
    PyErr_Format(PyExc_IndexError, "in method '%s', argument %d: the list holds %zd codes, %lld are needed", method,
                 argn, PyList_GET_SIZE(o), count);
    return -1;
  }
  char *a = static_cast<char *>(std::malloc(static_cast<size_t>(count)));
  if (!a) {
    PyErr_NoMemory();
    return -1;
  }
  for (long long i = 0; i < count; ++i) {
    PyObject *it = PyList_GET_ITEM(o, i);
    if (!PyLong_Check(it)) {
      std::free(a);
      PyErr_Format(PyExc_TypeError, "in method '%s', argument %d: the list must hold ints", method, argn);
      return -1;
    }
    // The lowest 8 bits are kept, so 321 becomes 65 and -1 becomes 255 as a byte. Items beyond
    // count are ignored.
    a[i] = static_cast<char>(PyLong_AsUnsignedLongLongMask(it) & 0xff);
  }
  *out = a;
  return 0;
}

extern "C" int vp_check_extent(Py_ssize_t count, long long need, const char *method, int argn) {
  // A negative count means that the length is not known, and the check passes. With 10 elements, a
  // need of 10 passes and 11 raises IndexError.
  if (count < 0 || need <= count) return 0;
  PyErr_Format(PyExc_IndexError,
               "in method '%s', argument %d: the array holds %zd elements, %lld are needed", method,
               argn, count, need);
  return -1;
}

/* ------------------------------------------------------------------------ */
/* Output lists */

extern "C" int vp_out_prepare_list(PyObject *o) {
  if (!PyList_Check(o)) {
    PyErr_SetString(PyExc_TypeError, "not a list");
    return -1;
  }
  // The list is emptied in place and not replaced, because the caller's Python code holds this
  // same object and reads the results from it.
  return PyList_SetSlice(o, 0, PyList_GET_SIZE(o), nullptr);
}

extern "C" int vp_parse_list_ints(PyObject *lst, int nitems, const char *formtext, int *vals) {
  if (!PyList_Check(lst)) {
    PyErr_SetString(PyExc_TypeError, "not a list");
    return -1;
  }
  if (PyList_GET_SIZE(lst) != nitems) {
    PyErr_SetString(PyExc_TypeError, formtext);
    return -1;
  }
  // All items are converted before the list is touched, so a bad item leaves the caller's list as
  // it was. The items are borrowed and must be read before the slice below removes them.
  for (int i = 0; i < nitems; ++i) {
    if (vp_conv_int(PyList_GET_ITEM(lst, i), &vals[i]) != VP_OK) {
      PyErr_Clear();
      PyErr_SetString(PyExc_TypeError, "input list must contain only integers");
      return -1;
    }
  }
  return PyList_SetSlice(lst, 0, nitems, nullptr);
}

extern "C" int vp_name_store_parse(PyObject *lst, long long *space, int *begin, int *end) {
  if (!PyList_Check(lst)) {
    PyErr_SetString(PyExc_TypeError, "not a list");
    return -1;
  }
  if (PyList_GET_SIZE(lst) != 3) {
    PyErr_SetString(PyExc_TypeError, "input list must be [storespace, begin, end]");
    return -1;
  }
  long long s = -1;
  PyObject *s0 = PyList_GET_ITEM(lst, 0);
  // -1 marks a first item that is not an int or does not fit, so a store space of -1 is refused
  // with the same message. The list is emptied only after all three values have been read.
  if (PyLong_Check(s0)) s = PyLong_AsLongLong(s0);
  if (s == -1 || vp_conv_int(PyList_GET_ITEM(lst, 1), begin) != VP_OK ||
      vp_conv_int(PyList_GET_ITEM(lst, 2), end) != VP_OK) {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, "input list must contain only integers");
    return -1;
  }
  *space = s;
  return PyList_SetSlice(lst, 0, 3, nullptr);
}

extern "C" int vp_text_store_space(PyObject *lst, long long *space) {
  *space = 0;
  if (!PyList_Check(lst)) {
    PyErr_SetString(PyExc_TypeError, "not a list");
    return -1;
  }
  if (PyList_GET_SIZE(lst) > 0) {
    int v = 0;
    // A first item that is negative, not an int or too large leaves the space at 0 and raises
    // nothing. Any error left over is cleared before the list is emptied.
    if (vp_conv_int(PyList_GET_ITEM(lst, 0), &v) == VP_OK && v >= 0) *space = v;
    PyErr_Clear();
  }
  return PyList_SetSlice(lst, 0, PyList_GET_SIZE(lst), nullptr);
}

extern "C" int vp_list_append_str(PyObject *lst, const char *text) {
  PyObject *s = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "surrogateescape");
  if (!s) return -1;
  // PyList_Append takes a reference of its own, so the one from the decoding is released in either
  // case.
  int rc = PyList_Append(lst, s);
  Py_DECREF(s);
  return rc;
}

extern "C" PyObject *vp_text_result(const char *text) {
  if (!text) Py_RETURN_NONE;
  size_t n = std::strlen(text);
  // Text of 2147483647 bytes or more is not decoded. It is returned as a char * object that does
  // not own the text.
  if (n >= (size_t)INT32_MAX) return vp_new_pointer(const_cast<char *>(text), &vt_p_char, 0, -1);
  return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(n), "surrogateescape");
}

/* ------------------------------------------------------------------------ */
/* Holder classes */

namespace {

// One row of the table below describes one Python class, and holder_call serves all of them from
// it. The array flag decides whether the constructor takes a length; the handle member is set for
// the cells that hold a library handle.
struct HolderClass {
  const char *name;      /* class name */
  VpType *ty;            /* its own type record */
  VpType *elem;          /* element-pointer type of cast and frompointer */
  int kind;              /* VP_BLOCK_* */
  size_t size;           /* element size */
  int array;             /* 1 for the array classes */
  const char *valtext;   /* type text of a value argument */
  VpType *handle;        /* handle type of a handle cell */
};

HolderClass g_holders[] = {
    {"intPtr", &vt_intPtr, &vt_p_int, VP_BLOCK_INT, sizeof(int), 0, "int", nullptr},
    {"vrnlongPtr", &vt_vrnlongPtr, &vt_p_long_long, VP_BLOCK_LONG, sizeof(long long), 0, "long long",
     nullptr},
    {"doublePtr", &vt_doublePtr, &vt_p_double, VP_BLOCK_DOUBLE, sizeof(double), 0, "double", nullptr},
    {"VRNLPptrPtr", &vt_VRNLPptrPtr, &vt_p_p_vrnlp, VP_BLOCK_LP_CELL, sizeof(void *), 0, "VRNLPptr",
     &vt_p_vrnlp},
    {"VRNENVptrPtr", &vt_VRNENVptrPtr, &vt_p_p_vrnenv, VP_BLOCK_ENV_CELL, sizeof(void *), 0, "VRNENVptr",
     &vt_p_vrnenv},
    {"VRNCHANNELptrPtr", &vt_VRNCHANNELptrPtr, &vt_p_p_vrnchannel, VP_BLOCK_CHANNEL_CELL, sizeof(void *), 0,
     "VRNCHANNELptr", &vt_p_vrnchannel},
    {"intArray", &vt_intArray, &vt_p_int, VP_BLOCK_INT, sizeof(int), 1, "int", nullptr},
    {"doubleArray", &vt_doubleArray, &vt_p_double, VP_BLOCK_DOUBLE, sizeof(double), 1, "double", nullptr},
    {"longArray", &vt_longArray, &vt_p_long_long, VP_BLOCK_LONG, sizeof(long long), 1, "long long",
     nullptr},
};

// The order is significant: it indexes the name table in holder_call, and the operations up to
// OP_DELETE are the ones whose name comes before the class name.
enum HolderOp { OP_NEW, OP_DELETE, OP_ASSIGN, OP_VALUE, OP_CAST, OP_FROMPTR, OP_GET, OP_SET, OP_REGISTER };

/* Convert argument 1 of a holder function (the object): live storage of the
 * class's own type; count receives its element count. */
bool holder_self(const HolderClass &h, PyObject *o, const char *fname, void **p, Py_ssize_t *count) {
  // Every failure is reported as a type error for argument 1. None passes with a null p and a
  // count of -1, so each operation has to deal with null itself.
  if (vp_conv_ptr(o, h.ty, p, count) != VP_OK) {
    vp_arg_error(VP_ERROR, fname, 1, h.ty->str);
    return false;
  }
  return true;
}

// The value is converted before anything is written, so a failed assignment leaves the old element
// in place. With a null p the value is still checked, but nothing is stored. The caller must have
// checked the index.
bool holder_store(const HolderClass &h, void *p, size_t index, PyObject *v, const char *fname,
                  int argn) {
  int rc = VP_OK;
  switch (h.kind) {
    case VP_BLOCK_INT: {
      int x = 0;
      rc = vp_conv_int(v, &x);
      if (rc == VP_OK && p) static_cast<int *>(p)[index] = x;
      break;
    }
    case VP_BLOCK_LONG: {
      long long x = 0;
      rc = vp_conv_long(v, &x);
      if (rc == VP_OK && p) static_cast<long long *>(p)[index] = x;
      break;
    }
    case VP_BLOCK_DOUBLE: {
      double x = 0;
      rc = vp_conv_double(v, &x);
      // An int too large for a double element is reported as TypeError here, while one too large
      // for an int element stays an OverflowError.
      if (rc == VP_OVERFLOW_ERROR) rc = VP_TYPE_ERROR;
      if (rc == VP_OK && p) static_cast<double *>(p)[index] = x;
      break;
    }
    default: {
      void *x = nullptr;
      rc = vp_conv_ptr(v, h.handle, &x, nullptr);
      // Only the address goes into the cell. No reference to the Python object is kept, and
      // whether the handle is live is checked again when the cell is used.
      if (rc == VP_OK && p) static_cast<void **>(p)[index] = x;
      break;
    }
  }
  if (rc != VP_OK) {
    vp_arg_error(rc, fname, argn, h.valtext);
    return false;
  }
  return true;
}

PyObject *holder_load(const HolderClass &h, void *p, size_t index) {
  switch (h.kind) {
    case VP_BLOCK_INT: return PyLong_FromLong(static_cast<int *>(p)[index]);
    case VP_BLOCK_LONG: return PyLong_FromLongLong(static_cast<long long *>(p)[index]);
    case VP_BLOCK_DOUBLE: return PyFloat_FromDouble(static_cast<double *>(p)[index]);
    // An empty handle cell reads as None, because vp_new_result turns a null address into None.
    default: return vp_new_result(static_cast<void **>(p)[index], h.handle, -1);
  }
}

PyObject *holder_call(int cls, int op, PyObject *args) {
  const HolderClass &h = g_holders[cls];
  static const char *const opnames[] = {"new_", "delete_", "_assign", "_value", "_cast", "_frompointer",
                                        "___getitem__", "___setitem__", "_swigregister"};
  char fname[64];
  // Class 0 with OP_NEW gives new_intPtr, and class 6 with OP_GET gives intArray___getitem__. The
  // name is used only in error messages.
  if (op <= OP_DELETE)
    std::snprintf(fname, sizeof fname, "%s%s", opnames[op], h.name);
  else
    std::snprintf(fname, sizeof fname, "%s%s", h.name, opnames[op]);
  Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  // A constructor takes h.array arguments, so none for a single cell and the length for an array.
  // Assign and get take 2, set takes 3 and the remaining operations 1.
  Py_ssize_t want = (op == OP_NEW) ? h.array : (op == OP_ASSIGN || op == OP_GET) ? 2 : op == OP_SET ? 3 : 1;
  if (nargs != want) {
    PyErr_Format(PyExc_TypeError, "%s expected %zd arguments, got %zd", fname, want, nargs);
    return nullptr;
  }
  PyObject *a1 = nargs > 0 ? PyTuple_GET_ITEM(args, 0) : nullptr;
  void *p = nullptr;
  Py_ssize_t count = -1;
  switch (op) {
    case OP_NEW: {
      size_t n = 1;
      if (h.array) {
        int rc = vp_conv_size(a1, &n);
        if (rc != VP_OK) return vp_arg_error(rc, fname, 1, "size_t");
        // This keeps the byte size within the signed size type. On a 64-bit platform a doubleArray
        // may have at most 1152921504606846975 elements; a larger request returns None, as does a
        // failed allocation.
        if (n > PY_SSIZE_T_MAX / h.size) Py_RETURN_NONE;
      }
      void *mem;
      Py_BEGIN_ALLOW_THREADS mem = std::calloc(n ? n : 1, h.size);
      Py_END_ALLOW_THREADS if (!mem) Py_RETURN_NONE;
      // For length 0 one element is allocated, yet the count is registered as 0, so any index into
      // the array is refused later.
      reg_add(mem, h.kind, VP_ORIGIN_HOLDER, static_cast<Py_ssize_t>(n));
      PyObject *r = vp_new_pointer(mem, h.ty, 1, static_cast<Py_ssize_t>(n));
      if (!r) {
        reg_remove(mem);
        std::free(mem);
      }
      return r;
    }
    case OP_DELETE: {
      if (!holder_self(h, a1, fname, &p, &count)) return nullptr;
      // The object is emptied before the memory goes, so its own deallocation does nothing later
      // and its address reads as null. Other objects with the same address keep it, but the
      // registry no longer finds the block.
      VpObject *o = resolve(a1);
      if (o) {
        o->own = 0;
        o->ptr = nullptr;
      }
      // A pinned block, such as an installed terminate cell, stays allocated here and is freed by
      // its last unpin.
      if (p && reg_release(p)) {
        Py_BEGIN_ALLOW_THREADS std::free(p);
        Py_END_ALLOW_THREADS
      }
      Py_RETURN_NONE;
    }
    case OP_ASSIGN:
      if (!holder_self(h, a1, fname, &p, &count)) return nullptr;
      if (!holder_store(h, p, 0, PyTuple_GET_ITEM(args, 1), fname, 2)) return nullptr;
      Py_RETURN_NONE;
    case OP_VALUE:
      if (!holder_self(h, a1, fname, &p, &count)) return nullptr;
      if (!p) Py_RETURN_NONE;
      return holder_load(h, p, 0);
    case OP_CAST:
      if (!holder_self(h, a1, fname, &p, &count)) return nullptr;
      // The result has the element pointer type and does not own the storage, so the holder has to
      // outlive it. Once the holder is gone the registry check refuses the cast.
      return vp_new_result(p, h.elem, count);
    case OP_FROMPTR: {
      // For these two kinds any pointer object is taken, and its block's kind decides. The other
      // classes go through the element pointer type below and get their count from there.
      if ((h.kind == VP_BLOCK_ENV_CELL || h.kind == VP_BLOCK_CHANNEL_CELL)) {
        if (vp_conv_any(a1, &p) != VP_OK) return nullptr;
        Block b;
        if (p && (!reg_find(p, &b) || b.kind != h.kind)) {
          PyErr_SetString(PyExc_TypeError, "failed to convert as void pointer!");
          return nullptr;
        }
        return vp_new_result(p, h.ty, p ? 1 : -1);
      }
      if (vp_conv_ptr(a1, h.elem, &p, &count) != VP_OK) return vp_arg_error(VP_ERROR, fname, 1, h.elem->str);
      return vp_new_result(p, h.ty, count);
    }
    case OP_GET:
    case OP_SET: {
      if (!holder_self(h, a1, fname, &p, &count)) return nullptr;
      size_t idx = 0;
      int rc = vp_conv_size(PyTuple_GET_ITEM(args, 1), &idx);
      if (rc != VP_OK) return vp_arg_error(rc, fname, 2, "size_t");
      // The unsigned index has only an upper bound to pass; a negative Python index has already
      // failed in vp_conv_size. In an array of 3 elements the indexes 0 to 2 pass and 3 raises
      // IndexError. Python's sequence iteration relies on that exception to stop.
      if (!p || count < 0 || idx >= static_cast<size_t>(count)) {
        PyErr_Format(PyExc_IndexError, "in method '%s', index %zu outside the array of %zd elements", fname,
                     idx, count < 0 ? (Py_ssize_t)0 : count);
        return nullptr;
      }
      if (op == OP_GET) return holder_load(h, p, idx);
      if (!holder_store(h, p, idx, PyTuple_GET_ITEM(args, 2), fname, 3)) return nullptr;
      Py_RETURN_NONE;
    }
    case OP_REGISTER: {
      Py_INCREF(a1);
      // From now on vp_new_result wraps addresses of this type in the registered class. The record
      // holds one reference, and the one to an earlier class is released.
      Py_XSETREF(h.ty->clientclass, a1);
      Py_RETURN_NONE;
    }
  }
  Py_RETURN_NONE;
}

}  // namespace

// The macros produce one exported function for each pair of class and operation. The number given
// to VP_SINGLE and VP_ARRAY is the row in g_holders, so the rows and the invocations have to stay
// in step.
#define VP_HOLDER_FN(cls, op, pyname)                                              \
  extern "C" PyObject *_wrap_##pyname(PyObject *, PyObject *args) { return holder_call(cls, op, args); }
#define VP_SINGLE(idx, name)                                \
  VP_HOLDER_FN(idx, OP_NEW, new_##name)                     \
  VP_HOLDER_FN(idx, OP_DELETE, delete_##name)               \
  VP_HOLDER_FN(idx, OP_ASSIGN, name##_assign)               \
  VP_HOLDER_FN(idx, OP_VALUE, name##_value)                 \
  VP_HOLDER_FN(idx, OP_CAST, name##_cast)                   \
  VP_HOLDER_FN(idx, OP_FROMPTR, name##_frompointer)         \
  VP_HOLDER_FN(idx, OP_REGISTER, name##_swigregister)
#define VP_ARRAY(idx, name)                                 \
  VP_HOLDER_FN(idx, OP_NEW, new_##name)                     \
  VP_HOLDER_FN(idx, OP_DELETE, delete_##name)               \
  VP_HOLDER_FN(idx, OP_GET, name##___getitem__)             \
  VP_HOLDER_FN(idx, OP_SET, name##___setitem__)             \
  VP_HOLDER_FN(idx, OP_CAST, name##_cast)                   \
  VP_HOLDER_FN(idx, OP_FROMPTR, name##_frompointer)         \
  VP_HOLDER_FN(idx, OP_REGISTER, name##_swigregister)

VP_SINGLE(0, intPtr)
VP_SINGLE(1, vrnlongPtr)
VP_SINGLE(2, doublePtr)
VP_SINGLE(3, VRNLPptrPtr)
VP_SINGLE(4, VRNENVptrPtr)
VP_SINGLE(5, VRNCHANNELptrPtr)
VP_ARRAY(6, intArray)
VP_ARRAY(7, doubleArray)
VP_ARRAY(8, longArray)

/* ------------------------------------------------------------------------ */
/* Terminate flags, status checker, message bridge */

static volatile int vrnterminate = 0;
// The addresses of the two flags are handed to the library, so they are static and last as long as
// the module. They are volatile because the engine reads them while other code sets them.
static volatile int pyterminate = 0;

// The Py_None returned on success is only a marker that differs from null. It is a borrowed
// reference, so callers test it and neither return nor release it.
static PyObject *env_arg(PyObject *args, const char *format, const char *fname, VRNENVptr *env) {
  PyObject *o;
  if (!PyArg_ParseTuple(args, format, &o)) return nullptr;
  void *p = nullptr;
  int rc = vp_conv_ptr(o, &vt_p_vrnenv, &p, nullptr);
  if (rc != VP_OK) return vp_arg_error(rc == VP_VALUE_ERROR ? rc : VP_ERROR, fname, 1, "VRNENVptr");
  *env = static_cast<VRNENVptr>(p);
  return Py_None;
}

extern "C" PyObject *_wrap_setvrnterminate(PyObject *, PyObject *args) {
  VRNENVptr env = nullptr;
  if (!env_arg(args, "O:setvrnterminate", "setvrnterminate", &env)) return nullptr;
  int status;
  // The library now polls the flag itself, so _wrap_set_vrn_terminator needs no environment:
  // setting the flag reaches every environment it is installed in.
  Py_BEGIN_ALLOW_THREADS status = VRNSsetterminate(env, &vrnterminate);
  Py_END_ALLOW_THREADS
  /* the module's flag takes the place of a cell VRNXsetterminate installed */
  if (status == 0) vp_terminate_cell_set(env, nullptr);
  Py_RETURN_NONE;
}

extern "C" PyObject *_wrap_setpyterminate(PyObject *, PyObject *args) {
  VRNENVptr env = nullptr;
  if (!env_arg(args, "O:setpyterminate", "setpyterminate", &env)) return nullptr;
  Py_BEGIN_ALLOW_THREADS VRNEsetpyterminate(env, &pyterminate);
  Py_END_ALLOW_THREADS Py_RETURN_NONE;
}

extern "C" PyObject *_wrap_set_vrn_terminator(PyObject *, PyObject *) {
  vrnterminate = 1;
  Py_RETURN_NONE;
}
extern "C" PyObject *_wrap_unset_vrn_terminator(PyObject *, PyObject *) {
  vrnterminate = 0;
  Py_RETURN_NONE;
}
extern "C" PyObject *_wrap_set_py_terminator(PyObject *, PyObject *) {
  pyterminate = 1;
  Py_RETURN_NONE;
}
extern "C" PyObject *_wrap_unset_py_terminator(PyObject *, PyObject *) {
  pyterminate = 0;
  Py_RETURN_NONE;
}
extern "C" PyObject *_wrap_set_status_checker(PyObject *, PyObject *args) {
  PyObject *o;
  if (!PyArg_ParseTuple(args, "O:set_status_checker", &o)) return nullptr;
  /* one reference while it is set: a checker the package dropped never
   * dangles in a bridge */
  Py_INCREF(o);
  Py_XSETREF(g_status_checker, o);
  Py_RETURN_NONE;
}

/* ------------------------------------------------------------------------ */
/* Library calls in progress (the interpreter lock guards the list) */

namespace {
// The innermost call of the current thread. Calls nest through their outer member, since a
// callback can run Python code that calls a wrapper again.
thread_local VpCall *tl_call;
// All calls in progress of all threads, oldest first, linked through prev and next.
VpCall *g_calls_head, *g_calls_tail;

VpCall *call_for_this_thread() {
  // A thread's own innermost call decides, and when it is a direct one nothing is deferred. A
  // thread with no call, such as one the library started itself, is matched with the most recently
  // entered call that is not direct.
  if (tl_call) return tl_call->direct ? nullptr : tl_call;
  for (VpCall *c = g_calls_tail; c; c = c->prev)
    if (!c->direct) return c;
  return nullptr;
}
}  // namespace

extern "C" void vp_call_enter(VpCall *call, int direct) {
  // The record belongs to the caller, often as a local variable, and is linked into the shared
  // list here. Each enter therefore needs its vp_call_leave before the record goes out of scope,
  // and both need the interpreter lock.
  call->type = call->value = call->traceback = nullptr;
  call->direct = direct;
  call->outer = tl_call;
  tl_call = call;
  call->next = nullptr;
  call->prev = g_calls_tail;
  if (g_calls_tail)
    g_calls_tail->next = call;
  else
    g_calls_head = call;
  g_calls_tail = call;
}

extern "C" int vp_call_leave(VpCall *call, const char *method, long long result) {
  // The call is unlinked from wherever it stands, since calls of other threads may have been
  // entered after it and still be running.
  if (call->prev)
    call->prev->next = call->next;
  else
    g_calls_head = call->next;
  if (call->next)
    call->next->prev = call->prev;
  else
    g_calls_tail = call->prev;
  tl_call = call->outer;
  // A null type means that no callback failed. Otherwise the exception is raised and 1 is
  // returned, and the wrapper then has to return null in place of its result.
  if (!call->type) return 0;
  PyErr_Restore(call->type, call->value, call->traceback);
  call->type = call->value = call->traceback = nullptr;
  PyObject *t, *v, *tb;
  PyErr_Fetch(&t, &v, &tb);
  // Normalising turns the three parts into a real exception instance, which the note and the
  // traceback below have to be attached to.
  PyErr_NormalizeException(&t, &v, &tb);
  if (tb && v) PyException_SetTraceback(v, tb);
  PyObject *note = PyUnicode_FromFormat(
      "raised by a callback or a message destination during %s, whose library call returned %lld", method,
      result);
  if (note && v) {
    PyObject *r = PyObject_CallMethod(v, "add_note", "O", note);
    if (r)
      Py_DECREF(r);
    else
      PyErr_Clear(); /* an interpreter without notes: the exception alone */
  }
  Py_XDECREF(note);
  PyErr_Restore(t, v, tb);
  return 1;
}

extern "C" int vp_call_defer(void) {
  VpCall *c = call_for_this_thread();
  if (!c) return 0;
  // The exception moves from the thread that runs the callback into the call record, and
  // vp_call_leave raises it in the wrapper's thread. The 0 returned above means there is no such
  // call and the exception is still pending.
  if (!c->type) {
    PyErr_Fetch(&c->type, &c->value, &c->traceback);
  } else {
    PyErr_Clear(); /* the first exception of the call is the one raised */
  }
  return 1;
}

extern "C" int vp_call_active(void) { return call_for_this_thread() != nullptr; }

/* An exception of a destination: raised again from the wrapper whose call
 * wrote the message, else reported as Python reports an exception it cannot
 * raise (the unraisable hook). */
static void destination_failed(PyObject *dest) {
  // An exception must be pending when this is called. On return there is none, whichever way it
  // went, so messagewrap can go on with its next step.
  if (!vp_call_defer()) PyErr_WriteUnraisable(dest);
}

// The library calls this for each message, possibly from a thread Python has not seen, so it
// obtains the interpreter lock itself. The handle is the destination object, kept alive by the
// reference that vp_dest_added takes.
extern "C" void messagewrap(void *handle, const char *message) {
  PyObject *dest = static_cast<PyObject *>(handle);
  long term = 0;
  PyGILState_STATE g = PyGILState_Ensure();
  PyObject *exc_t, *exc_v, *exc_tb;
  // An exception already pending in this thread is put aside so that the calls below start without
  // one, and it is restored before the lock is given back.
  PyErr_Fetch(&exc_t, &exc_v, &exc_tb);
  /* the text as the module decodes every text of the library: bytes that are
   * not UTF-8 come through by the "surrogateescape" handler */
  /* An exception raised by the destination (its _write_wrap, the assignment
   * of its _error_string, the reading or conversion of its _terminate) does
   * not reach the engine: it is raised again from the wrapper whose library
   * call wrote the message, or, outside such a call, reported to the
   * unraisable hook.  Only a destination without _terminate is silent. */
  PyObject *text = PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)), "surrogateescape");
  if (!text) destination_failed(dest);
  // The attribute is set before _write_wrap runs, so the destination can read the text there. An
  // object without the attribute is simply passed over.
  if (text && PyObject_HasAttrString(dest, "_error_string")) {
    if (PyObject_SetAttrString(dest, "_error_string", text) < 0) destination_failed(dest);
  }
  if (text) {
    PyObject *r = PyObject_CallMethod(dest, "_write_wrap", "O", text);
    if (r)
      Py_DECREF(r);
    else
      destination_failed(dest);
    Py_DECREF(text);
  }
  PyObject *t = PyObject_GetAttrString(dest, "_terminate");
  // _terminate is read after the write, so a destination can ask for a stop in reaction to this
  // very message. A missing attribute counts as 0.
  if (t) {
    term = PyLong_AsLong(t);
    if (term == -1 && PyErr_Occurred()) destination_failed(dest);
    Py_DECREF(t);
  } else if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
  } else {
    destination_failed(dest);
  }
  PyErr_Restore(exc_t, exc_v, exc_tb);
  PyGILState_Release(g);
  // Only the value 1 sets the flag, and other values leave it as it is. Nothing here clears it;
  // _wrap_unset_py_terminator does that.
  if (static_cast<int>(term) == 1) pyterminate = 1;
}

/* Python-callable form of the bridge: messagewrap(destination, text), the
 * destination given as the Python object itself (an address could not be
 * told from a forged one). */
extern "C" PyObject *_wrap_messagewrap(PyObject *, PyObject *args) {
  PyObject *dest, *texto;
  if (!PyArg_ParseTuple(args, "OO:messagewrap", &dest, &texto)) return nullptr;
  char *text = nullptr;
  int alloc = 0;
  int rc = vp_conv_text(texto, &text, &alloc);
  // The out-of-memory code is passed through so that it becomes MemoryError; other conversion
  // failures become TypeError.
  if (rc != VP_OK) return vp_arg_error(rc == -12 ? rc : VP_TYPE_ERROR, "messagewrap", 2, "char const *");
  if (!text) {
    PyErr_SetString(PyExc_ValueError, "invalid null reference in method 'messagewrap', argument 2 of type 'char const *'");
    return nullptr;
  }
  VpCall direct; /* called from Python: a destination's exception goes to the hook */
  vp_call_enter(&direct, 1);
  // The lock is released first because messagewrap takes it again on its own, just as when the
  // library calls it.
  Py_BEGIN_ALLOW_THREADS messagewrap(dest, text);
  // The result of vp_call_leave can be dropped: call_for_this_thread does not pick a direct call,
  // so no exception is stored in it.
  Py_END_ALLOW_THREADS vp_call_leave(&direct, "messagewrap", 0);
  if (alloc) std::free(text);
  Py_RETURN_NONE;
}

static PyObject *safe_GetAttr(PyObject *o, const char *name) {
  // The result is a new reference or null, and no exception stays behind even if the attribute
  // disappears between the two calls.
  if (!PyObject_HasAttrString(o, name)) return nullptr;
  PyObject *r = PyObject_GetAttrString(o, name);
  if (!r) PyErr_Clear();
  return r;
}

/* safe_GetAttr(object, name): the attribute, or None when the object has
 * none (no exception). */
extern "C" PyObject *_wrap_safe_GetAttr(PyObject *, PyObject *args) {
  PyObject *o, *nameo;
  if (!PyArg_ParseTuple(args, "OO:safe_GetAttr", &o, &nameo)) return nullptr;
  char *name = nullptr;
  int alloc = 0;
  int rc = vp_conv_text(nameo, &name, &alloc);
  if (rc != VP_OK || !name) return vp_arg_error(rc == -12 ? rc : VP_TYPE_ERROR, "safe_GetAttr", 2, "char *");
  PyObject *r = safe_GetAttr(o, name);
  if (alloc) std::free(name);
  if (!r) Py_RETURN_NONE;
  return r;
}

extern "C" PyObject *_wrap_pack_env_lp_ptr(PyObject *, PyObject *args) {
  PyObject *a, *b;
  if (!PyArg_ParseTuple(args, "OO:pack_env_lp_ptr", &a, &b)) return nullptr;
  void *env = nullptr, *lp = nullptr;
  if (vp_conv_ptr(a, &vt_p_vrnenv, &env, nullptr) != VP_OK)
    return vp_arg_error(VP_ERROR, "pack_env_lp_ptr", 1, "VRNCENVptr");
  if (vp_conv_ptr(b, &vt_p_vrnlp, &lp, nullptr) != VP_OK)
    return vp_arg_error(VP_ERROR, "pack_env_lp_ptr", 2, "VRNCLPptr");
  // The N format hands the two new ints over to the list. A None argument becomes 0, and
  // Pylolmat_to_CHBmat takes 0 as no handle. It checks the two addresses again, since the ints do
  // not keep the handles alive.
  return Py_BuildValue("[NN]", PyLong_FromVoidPtr(env), PyLong_FromVoidPtr(lp));
}

/* convert_to_vrnsize(value, cell): stores the 64-bit value in a live cell of
 * 8-byte elements (a vrnlongPtr, a longArray, a cast of one); returns 1 when
 * the stored value is not -1. */
extern "C" PyObject *_wrap_convert_to_vrnsize(PyObject *, PyObject *args) {
  PyObject *v, *c;
  if (!PyArg_ParseTuple(args, "OO:convert_to_vrnsize", &v, &c)) return nullptr;
  void *cell = nullptr;
  Py_ssize_t count = -1;
  if (vp_conv_ptr(c, &vt_p_long_long, &cell, &count) != VP_OK)
    return vp_arg_error(VP_ERROR, "convert_to_vrnsize", 2, "void *");
  // None arrives as a null cell with count -1, and an array of length 0 has no element to write
  // to, so both are refused.
  if (!cell || count < 1) {
    PyErr_SetString(PyExc_ValueError, "invalid null reference in method 'convert_to_vrnsize', argument 2 of type 'void *'");
    return nullptr;
  }
  long long x = PyLong_AsLongLong(v);
  *static_cast<long long *>(cell) = x;
  if (x == -1 && PyErr_Occurred()) return nullptr;
  return PyLong_FromLong(x != -1);
}

extern "C" PyObject *_wrap_SWIG_PyInstanceMethod_New(PyObject *, PyObject *a) {
  return PyInstanceMethod_New(a);
}

/* ------------------------------------------------------------------------ */
/* Array and matrix conversion */

static void *carray_new(size_t n, size_t elem, int kind) {
  // calloc checks the product of count and element size for overflow. The registered count is the
  // requested one, so an array of no elements has an address and the count 0.
  void *p = std::calloc(n ? n : 1, elem);
  if (p) reg_add(p, kind, VP_ORIGIN_CARRAY, static_cast<Py_ssize_t>(n));
  return p;
}

static void carray_free(void *p) {
  // Null is ignored. The registry entry goes before the memory, so the address is no longer
  // accepted once it has been freed.
  if (p && reg_release(p)) std::free(p);
}

/* Take a C array address back for its free: only live arrays of the kind. */
static int carray_arg(PyObject *o, int kind, void **out, const char *fname) {
  *out = nullptr;
  if (!PyLong_Check(o)) {
    PyErr_Format(PyExc_TypeError, "%s: the address must be an int", fname);
    return -1;
  }
  void *p = PyLong_AsVoidPtr(o);
  // An address of 0 succeeds with a null output, so freeing the result of converting an empty list
  // is a harmless no-op.
  if (!p) {
    if (PyErr_Occurred()) return -1;
    return 0;
  }
  Block b;
  if (!reg_find(p, &b) || b.origin != VP_ORIGIN_CARRAY || b.kind != kind) {
    PyErr_Format(PyExc_ValueError, "%s: not the address of a live array of that kind", fname);
    return -1;
  }
  *out = p;
  return 0;
}

/* One item of a sequence as an int of 32 bits; -1 with a Python error set. */
static int item_to_int(PyObject *it, int *out) {
  if (!PyLong_Check(it)) {
    PyErr_SetString(PyExc_TypeError, "non-integral value in input sequence");
    return -1;
  }
  long v = PyLong_AsLong(it);
  if (v == -1 && PyErr_Occurred()) return -1;
  // Where a C long has 64 bits, this turns 2147483648 away with ValueError. Where it has 32 bits,
  // the conversion above has already failed with OverflowError.
  if (v < INT32_MIN || v > INT32_MAX) {
    PyErr_SetString(PyExc_ValueError, "long value in input sequence");
    return -1;
  }
  *out = static_cast<int>(v);
  return 0;
}

/* One item of a sequence (a float or an int) as a double; -1 with a Python
 * error set. */
static int item_to_double(PyObject *it, double *out) {
  if (PyFloat_Check(it)) {
    *out = PyFloat_AsDouble(it);
    return 0;
  }
  if (PyLong_Check(it)) {
    // An int goes through a C long, so one that does not fit raises OverflowError. A float is
    // taken as it is.
    long v = PyLong_AsLong(it);
    if (v == -1 && PyErr_Occurred()) return -1;
    *out = static_cast<double>(v);
    return 0;
  }
  PyErr_SetString(PyExc_TypeError, "non-float value in input sequence");
  return -1;
}

/* The one argument of args (parsed by format), a sequence, copied item by
 * item through convert into a new C array of the given kind; answers its
 * address as an int (0 for an empty sequence), or null with a Python error. */
template <class T>
static PyObject *list_to_carray(PyObject *args, const char *format, int kind, int (*convert)(PyObject *, T *)) {
  PyObject *seq;
  if (!PyArg_ParseTuple(args, format, &seq)) return nullptr;
  if (!PySequence_Check(seq)) {
    PyErr_SetString(PyExc_TypeError, "argument must be a sequence");
    return nullptr;
  }
  Py_ssize_t n = PySequence_Length(seq);
  if (n < 0) return nullptr;
  // The int 0 matches what the free functions and vp_conv_c_address take for no array.
  if (n == 0) return PyLong_FromLong(0);
  T *a = static_cast<T *>(carray_new(static_cast<size_t>(n), sizeof(T), kind));
  if (!a) return PyErr_NoMemory();
  for (Py_ssize_t i = 0; i < n; ++i) {
    // The item is fetched anew for each index. If the sequence has become shorter meanwhile, the
    // fetch fails and the array is given back, so no half-filled array is returned.
    PyObject *it = PySequence_GetItem(seq, i);
    if (!it) {
      carray_free(a);
      return nullptr;
    }
    int rc = convert(it, &a[i]);
    Py_DECREF(it);
    if (rc < 0) {
      carray_free(a);
      return nullptr;
    }
  }
  // The caller now owns the array through this plain int. No object frees it when it goes out of
  // use, so it has to be passed to the matching free function.
  return PyLong_FromVoidPtr(a);
}

extern "C" PyObject *_wrap_int_list_to_C_array(PyObject *, PyObject *args) {
  return list_to_carray(args, "O:int_list_to_C_array", VP_BLOCK_INT, item_to_int);
}

extern "C" PyObject *_wrap_double_list_to_C_array(PyObject *, PyObject *args) {
  return list_to_carray(args, "O:double_list_to_C_array", VP_BLOCK_DOUBLE, item_to_double);
}

static PyObject *free_carray_common(PyObject *args, int kind, const char *fname) {
  PyObject *o;
  if (!PyArg_ParseTuple(args, "O", &o)) return nullptr;
  void *p = nullptr;
  if (carray_arg(o, kind, &p, fname) < 0) return nullptr;
  // Because carray_arg has checked the kind, an array of doubles cannot be freed through the int
  // function.
  carray_free(p);
  Py_RETURN_NONE;
}

extern "C" PyObject *_wrap_free_int_C_array(PyObject *, PyObject *args) {
  return free_carray_common(args, VP_BLOCK_INT, "free_int_C_array");
}
extern "C" PyObject *_wrap_free_double_C_array(PyObject *, PyObject *args) {
  return free_carray_common(args, VP_BLOCK_DOUBLE, "free_double_C_array");
}

extern "C" PyObject *_wrap_free_CHBmat(PyObject *, PyObject *args) {
  PyObject *lst;
  if (!PyArg_ParseTuple(args, "O:free_CHBmat", &lst)) return nullptr;
  if (!PySequence_Check(lst) || PySequence_Length(lst) < 3) {
    PyErr_SetString(PyExc_TypeError, "free_CHBmat: expected [beg, ind, val, nnz]");
    return nullptr;
  }
  static const int kinds[3] = {VP_BLOCK_INT, VP_BLOCK_INT, VP_BLOCK_DOUBLE};
  void *p[3] = {nullptr, nullptr, nullptr};
  // All three addresses are checked before any is freed, so a bad entry leaves every array intact.
  // The fourth item, the number of entries, is not read.
  for (int i = 0; i < 3; ++i) {
    PyObject *it = PySequence_GetItem(lst, i);
    if (!it) return nullptr;
    int rc = carray_arg(it, kinds[i], &p[i], "free_CHBmat");
    Py_DECREF(it);
    if (rc < 0) return nullptr;
  }
  // If the same address was given twice, the second call finds no registry entry and does nothing.
  for (int i = 0; i < 3; ++i) carray_free(p[i]);
  Py_RETURN_NONE;
}

static PyObject *invalid_input(PyObject *item) {
  // The exception value is a tuple of the text and the offending item, so the item itself can be
  // read from the exception.
  PyObject *t = Py_BuildValue("(sO)", " invalid matrix input type -- ", item);
  if (t) {
    PyErr_SetObject(PyExc_ValueError, t);
    Py_DECREF(t);
  }
  return nullptr;
}

extern "C" PyObject *_wrap_Pylolmat_to_CHBmat(PyObject *, PyObject *args) {
  PyObject *mat, *pair, *kindo, *encoder, *encarg;
  if (!PyArg_ParseTuple(args, "OOOOO:Pylolmat_to_CHBmat", &mat, &pair, &kindo, &encoder, &encarg))
    return nullptr;
  // Nonzero means that names in the index lists are looked up as rows, zero as columns.
  long name_kind = PyLong_AsLong(kindo);
  if (name_kind == -1 && PyErr_Occurred()) return nullptr;
  void *envp = nullptr, *lpp = nullptr;
  {
    PyObject *e = PySequence_Check(pair) ? PySequence_GetItem(pair, 0) : nullptr;
    PyObject *l = e ? PySequence_GetItem(pair, 1) : nullptr;
    if (l) {
      envp = PyLong_AsVoidPtr(e);
      lpp = PyLong_AsVoidPtr(l);
    }
    Py_XDECREF(e);
    Py_XDECREF(l);
    // One test covers both a failed item access and a failed address conversion. Neither e nor l
    // is used as an object after its release; l is only compared with null below.
    if (PyErr_Occurred()) return nullptr;
    if (!l) {
      PyErr_SetString(PyExc_TypeError, "the pair must be [environment, problem]");
      return nullptr;
    }
    /* the same rule as for every handle argument: only live handles reach the
     * library (0 stands for none) */
    if ((envp && !vp_handle_live(envp, VP_BLOCK_LIB_ENV)) || (lpp && !vp_handle_live(lpp, VP_BLOCK_LIB_LP))) {
      PyErr_SetString(PyExc_ValueError, "the pair must hold a live environment and problem");
      return nullptr;
    }
  }
  if (!PySequence_Check(mat)) {
    PyErr_SetString(PyExc_TypeError, "coefficient matrix must be a sequence");
    return nullptr;
  }
  Py_ssize_t n = PySequence_Length(mat);
  if (n < 0) return nullptr;
  // The conversion makes two passes. The first records where each vector starts and counts the
  // entries, and the second fills ind and val, which can then be allocated once at their exact
  // size.
  int *beg = static_cast<int *>(carray_new(static_cast<size_t>(n), sizeof(int), VP_BLOCK_INT));
  int *ind = nullptr;
  double *val = nullptr;
  Py_ssize_t nnz = 0;
  if (!beg) return PyErr_NoMemory();
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (nnz > INT32_MAX) {
      PyErr_SetString(PyExc_OverflowError, "coefficient matrix has more entries than an int counts");
      goto fail;
    }
    // Example: for [[[0, 2], [1.0, 3.0]], [[1], [4.0]]] this gives beg = {0, 2} and nnz = 3. The
    // second pass then fills ind = {0, 2, 1} and val = {1.0, 3.0, 4.0}.
    beg[i] = static_cast<int>(nnz);
    PyObject *v = PySequence_GetItem(mat, i);
    if (!v) goto fail;
    PyObject *idx = nullptr;
    if (PySequence_Check(v)) {
      if (PySequence_Length(v) < 2) {
        Py_DECREF(v);
        PyErr_SetString(PyExc_IndexError, "sequence elements of coefficient matrix must have length 2");
        goto fail;
      }
      idx = PySequence_GetItem(v, 0);
    } else if (PyObject_HasAttrString(v, "ind") && PyObject_HasAttrString(v, "val")) {
      idx = PyObject_GetAttrString(v, "ind");
    } else {
      Py_DECREF(v);
      PyErr_SetString(PyExc_TypeError,
                      "elements of coefficient matrix must be sequences or instances of virno.SparsePair");
      goto fail;
    }
    Py_DECREF(v);
    if (!idx) goto fail;
    Py_ssize_t len = PySequence_Length(idx);
    Py_DECREF(idx);
    if (len < 0) goto fail;
    nnz += len;
  }
  // An empty matrix still gets arrays with real addresses, because carray_new allocates at least
  // one element.
  ind = static_cast<int *>(carray_new(static_cast<size_t>(nnz), sizeof(int), VP_BLOCK_INT));
  val = static_cast<double *>(carray_new(static_cast<size_t>(nnz), sizeof(double), VP_BLOCK_DOUBLE));
  if (!ind || !val) {
    PyErr_NoMemory();
    goto fail;
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    Py_ssize_t k = beg[i];
    PyObject *v = PySequence_GetItem(mat, i);
    if (!v) goto fail;
    bool attrs = PyObject_HasAttrString(v, "ind") && PyObject_HasAttrString(v, "val");
    PyObject *idx = attrs ? PyObject_GetAttrString(v, "ind") : PySequence_GetItem(v, 0);
    PyObject *vals = attrs ? PyObject_GetAttrString(v, "val") : PySequence_GetItem(v, 1);
    Py_DECREF(v);
    if (!idx || !vals) {
      Py_XDECREF(idx);
      Py_XDECREF(vals);
      goto fail;
    }
    Py_ssize_t len = PySequence_Length(idx);
    Py_ssize_t vlen = PySequence_Length(vals);
    bool ok = len >= 0 && vlen >= 0;
    /* the first pass fixed this vector's share of ind and val */
    Py_ssize_t share = (i + 1 < n ? beg[i + 1] : nnz) - k;
    // Python code can run between the passes, for example in the name encoder, and may change the
    // matrix. A longer vector would write into the share of the next one or past the end of the
    // arrays, so any change of length is an error.
    if (ok && len != share) {
      PyErr_SetString(PyExc_ValueError, "coefficient matrix changed while it was converted");
      ok = false;
    }
    for (Py_ssize_t j = 0; ok && j < len; ++j) {
      PyObject *x = PySequence_GetItem(idx, j);
      if (!x) {
        ok = false;
        break;
      }
      if (PyLong_Check(x)) {
        int iv = 0;
        // The exception has to be set here, because vp_conv_int only returns a code and clears
        // what Python raised.
        if (vp_conv_int(x, &iv) != VP_OK) {
          /* never cut to another, valid index */
          PyErr_SetString(PyExc_OverflowError, "index in coefficient matrix outside the int range");
          ok = false;
        }
        ind[k + j] = iv;
      } else if (PyUnicode_Check(x) || PyBytes_Check(x)) {
        // The encoder turns the name into the bytes the library expects, with encarg passed
        // through unchanged. The result is kept until after the lookup because nm points into it.
        PyObject *enc = PyObject_CallFunctionObjArgs(encoder, x, encarg, nullptr);
        if (!enc) {
          ok = false;
        } else if (!PyBytes_Check(enc)) {
          PyErr_SetString(PyExc_TypeError, "the name encoder must return bytes");
          ok = false;
        } else {
          int index = -1, s;
          const char *nm = PyBytes_AS_STRING(enc);
          Py_BEGIN_ALLOW_THREADS s = name_kind ? VRNLgetrowindex(static_cast<VRNCENVptr>(envp),
                                                                 static_cast<VRNCLPptr>(lpp), nm, &index)
                                               : VRNLgetcolindex(static_cast<VRNCENVptr>(envp),
                                                                 static_cast<VRNCLPptr>(lpp), nm, &index);
          // Any nonzero status is reported as an invalid name together with the status. The index
          // stays -1 if the library does not set it, and the failure frees the arrays before
          // anyone sees it.
          Py_END_ALLOW_THREADS if (s != 0) {
            PyErr_Format(PyExc_ValueError, " %d: Invalid name -- '%s'\n", s, nm);
            ok = false;
          }
          ind[k + j] = index;
        }
        Py_XDECREF(enc);
      } else {
        invalid_input(x);
        ok = false;
      }
      Py_DECREF(x);
    }
    // Only too few values are an error; extra values at the end are not read. The check comes
    // after the index loop, so a bad index or name is reported first.
    if (ok && vlen < len) {
      PyErr_SetString(PyExc_IndexError,
                      "sequence elements of coefficient matrix must contain sequences of equal length");
      ok = false;
    }
    for (Py_ssize_t j = 0; ok && j < len; ++j) {
      PyObject *x = PySequence_GetItem(vals, j);
      if (!x) {
        ok = false;
        break;
      }
      if (PyFloat_Check(x)) {
        val[k + j] = PyFloat_AsDouble(x);
      } else if (PyLong_Check(x)) {
        long lv = PyLong_AsLong(x);
        if (lv == -1 && PyErr_Occurred()) ok = false;
        val[k + j] = static_cast<double>(lv);
      } else {
        invalid_input(x);
        ok = false;
      }
      Py_DECREF(x);
    }
    Py_DECREF(idx);
    Py_DECREF(vals);
    if (!ok) goto fail;
  }
  if (PyErr_Occurred()) goto fail;
  // The caller now owns the three arrays through their addresses and gives them back with
  // free_CHBmat, which takes this same list. The N format hands over the new ints.
  return Py_BuildValue("[NNNn]", PyLong_FromVoidPtr(beg), PyLong_FromVoidPtr(ind), PyLong_FromVoidPtr(val),
                       nnz);
fail:
  // Arrays that were not yet allocated are null and are skipped. The frees set no Python error, so
  // the exception raised before the jump is the one the caller gets.
  carray_free(beg);
  carray_free(ind);
  carray_free(val);
  return nullptr;
}

static PyObject *array_to_list(PyObject *args, bool dbl) {
  PyObject *a, *no;
  int n = 0;
  const char *fname = dbl ? "doubleArraytoList" : "intArraytoList";
  if (!PyArg_ParseTuple(args, dbl ? "OO:doubleArraytoList" : "OO:intArraytoList", &a, &no)) return nullptr;
  void *p = nullptr;
  Py_ssize_t count = -1;
  if (vp_conv_ptr(a, dbl ? &vt_p_double : &vt_p_int, &p, &count) != VP_OK)
    return vp_arg_error(VP_ERROR, fname, 1, dbl ? "double const *" : "int const *");
  int rc = vp_conv_int(no, &n);
  if (rc != VP_OK) return vp_arg_error(rc, fname, 2, "int");
  /* the count must lie within the storage: never read past it */
  if (n < 0 || (n > 0 && !p)) {
    PyErr_Format(PyExc_ValueError, "in method '%s', argument 2: a count of %d for %s", fname, n,
                 p ? "the array" : "no array");
    return nullptr;
  }
  // For an intArray of 5 elements, a count of 5 passes and 6 raises IndexError before anything is
  // read.
  if (vp_check_extent(count, n, fname, 1) < 0) return nullptr;
  PyObject *l = PyList_New(n);
  if (!l) return nullptr;
  for (int i = 0; i < n; ++i) {
    PyObject *x = dbl ? PyFloat_FromDouble(static_cast<double *>(p)[i])
                      : PyLong_FromLong(static_cast<int *>(p)[i]);
    if (!x) {
      Py_DECREF(l);
      return nullptr;
    }
    PyList_SET_ITEM(l, i, x);
  }
  return l;
}
extern "C" PyObject *_wrap_intArraytoList(PyObject *, PyObject *args) { return array_to_list(args, false); }
extern "C" PyObject *_wrap_doubleArraytoList(PyObject *, PyObject *args) { return array_to_list(args, true); }

/* ------------------------------------------------------------------------ */
/* cvar */

namespace {
struct CvarObject {
  PyObject_HEAD
};

PyObject *cvar_getattro(PyObject *self, PyObject *name) {
  const char *n = PyUnicode_AsUTF8(name);
  if (!n) return nullptr;
  // The two names are answered here; every other name takes the normal attribute lookup, so a
  // missing one raises AttributeError as usual.
  if (std::strcmp(n, "VRN_NULL") == 0) Py_RETURN_NONE;
  if (std::strcmp(n, "ext_name") == 0) return PyUnicode_FromString("py35_virno1271");
  return PyObject_GenericGetAttr(self, name);
}

// No assignment or deletion succeeds. The two messages only separate the known names from the
// unknown ones.
int cvar_setattro(PyObject *, PyObject *name, PyObject *) {
  const char *n = PyUnicode_AsUTF8(name);
  if (!n) return -1;
  if (std::strcmp(n, "VRN_NULL") == 0 || std::strcmp(n, "ext_name") == 0) {
    PyErr_Format(PyExc_AttributeError, "Variable %s is read-only.", n);
    return -1;
  }
  PyErr_Format(PyExc_AttributeError, "Unknown C global variable '%s'", n);
  return -1;
}

PyObject *cvar_repr(PyObject *) { return PyUnicode_FromString("(VRN_NULL, ext_name)"); }

PyTypeObject CvarType = {PyVarObject_HEAD_INIT(nullptr, 0)};
}  // namespace

/* ------------------------------------------------------------------------ */
/* Module */


static struct PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "py35_virno1271", nullptr, -1, nullptr,
                                      nullptr, nullptr, nullptr, nullptr};

static PyObject *constant_value(const VpConstant &c) {
  switch (c.kind) {
    // Kinds 1 and 2 both become a Python int, kind 3 a float, and any other kind is taken as text,
    // so its sval must not be null.
    case 1:
    case 2: return PyLong_FromLongLong(c.ival);
    case 3: return PyFloat_FromDouble(c.dval);
    default: return PyUnicode_DecodeUTF8(c.sval, static_cast<Py_ssize_t>(std::strlen(c.sval)), "surrogateescape");
  }
}

/* Share the type table with other modules of the same runtime through the
 * capsule "swig_runtime_data4.type_pointer_capsule"; publish our own when none
 * exists yet. */
static void share_type_table() {
  // The import fails when no such module or capsule exists, which is the normal case for the first
  // module loaded, so that error is cleared. If a capsule is found it is left in place.
  void *shared = PyCapsule_Import("swig_runtime_data4.type_pointer_capsule", 0);
  if (shared) return;
  PyErr_Clear();
  PyObject *mod = PyImport_AddModule("swig_runtime_data4");
  if (!mod) {
    PyErr_Clear();
    return;
  }
  // The capsule stores only the address of this array, so it has to be static. A null marks its
  // end.
  static void *type_list[] = {&vt_p_vrnenv, &vt_p_vrnlp, &vt_p_vrnnet, &vt_p_vrnchannel, &vt_p_char,
                              &vt_p_int, &vt_p_double, &vt_p_long_long, nullptr};
  PyObject *cap = PyCapsule_New(type_list, "swig_runtime_data4.type_pointer_capsule", nullptr);
  if (!cap) {
    PyErr_Clear();
    return;
  }
  // PyModule_AddObject takes over the reference only when it succeeds, so it is released by hand
  // on failure. The errors are cleared because the module works without a shared table.
  if (PyModule_AddObject(mod, "type_pointer_capsule", cap) < 0) {
    Py_DECREF(cap);
    PyErr_Clear();
  }
}

PyMODINIT_FUNC PyInit_py35_virno1271(void) {
  init_vpobject_type();
  // The type must be ready before the first vp_new_pointer, because PyObject_New needs a finished
  // type.
  if (PyType_Ready(&VpObjectType) < 0) return nullptr;
  CvarType.tp_name = "swigvarlink";
  CvarType.tp_basicsize = sizeof(CvarObject);
  CvarType.tp_getattro = cvar_getattro;
  CvarType.tp_setattro = cvar_setattro;
  CvarType.tp_repr = cvar_repr;
  CvarType.tp_flags = Py_TPFLAGS_DEFAULT;
  if (PyType_Ready(&CvarType) < 0) return nullptr;

  // The method table has to be in place before the module is created, since that is when it is
  // read.
  g_module.m_methods = vp_generated_methods;
  if (vp_callbacks_init() < 0) return nullptr;
  PyObject *m = PyModule_Create2(&g_module, 1013);
  if (!m) return nullptr;
  PyObject *d = PyModule_GetDict(m);

  share_type_table();

  // The references held by the module dictionary are what keep cvar and the constants alive; the
  // local ones are dropped right after each insertion.
  PyObject *cvar = reinterpret_cast<PyObject *>(PyObject_New(CvarObject, &CvarType));
  if (cvar) {
    PyDict_SetItemString(d, "cvar", cvar);
    Py_DECREF(cvar);
  }
  // The table ends at the entry with a null name. A constant that cannot be converted is left out,
  // and the import goes on.
  for (const VpConstant *c = vp_constants; c->name; ++c) {
    PyObject *v = constant_value(*c);
    if (!v) {
      PyErr_Clear();
      continue;
    }
    PyDict_SetItemString(d, c->name, v);
    Py_DECREF(v);
  }
  return m;
}
