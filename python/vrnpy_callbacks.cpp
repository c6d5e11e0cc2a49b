/*
 * vrnpy_callbacks.cpp: the callback bridges of py35_virno1271, the callback
 * lock and the callback-time helper functions.
 *
 * The engine calls a bridge with the environment, its callback data, a
 * where-from code and the handle the package installed (a Python object).  The
 * bridge takes the interpreter lock, reads the handle's `_lock` (the address of
 * a callback lock made by init_callback_lock), waits for that lock with the
 * interpreter lock released, and runs the handle's Python callback of the kind
 * with the call's record published in `_cbstruct`; `_status` carries the
 * callback's answer back.  A Python exception never reaches the engine: it is
 * stored as (type, value) in `_callback_exception` of the callback's `_env`,
 * whose object goes to `_pyenv` of the status checker, and the engine gets 1006.
 *
 * A record is published for exactly its call: the helpers accept an integer
 * address only while it is in the table of published records, and they hand
 * callback data to the library only when the engine itself gave it (a bridge
 * called from Python passes none).  A callback lock is likewise accepted only
 * while it is live; a bridge pins it while it waits for it or holds it, so that
 * finit_callback_lock never destroys a lock in use (the last pin does).
 */
#include <errno.h>
#include <pthread.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "vrnpy_core.h"

namespace {

/* ------------------------------------------------------------------------ */
/* Attribute names */

PyObject *s_lock, *s_cbstruct, *s_status, *s_env, *s_callback_exception, *s_pyenv;
PyObject *s_simplex, *s_network, *s_crossover, *s_barrier, *s_presolve, *s_continuous, *s_tuning;
PyObject *g_zero;

/* ------------------------------------------------------------------------ */
/* Published records: an open-addressing table (no allocation per call) of
 * the records of the bridge calls in progress. */

constexpr size_t kSlots = 4096; /* at most half used */
struct Published {
  cb_struct *rec;
  int from_engine;
};
Published g_pub[kSlots];
size_t g_pub_count;
std::mutex g_pub_lock;

size_t home_slot(const void *p) {
  uint64_t x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
  x ^= x >> 29;
  x *= 0x9E3779B97F4A7C15ULL;
  return static_cast<size_t>(x >> 40) & (kSlots - 1);
}

bool publish(cb_struct *rec, int from_engine) {
  std::lock_guard<std::mutex> g(g_pub_lock);
  if (g_pub_count >= kSlots / 2) return false;
  size_t i = home_slot(rec);
  while (g_pub[i].rec) i = (i + 1) & (kSlots - 1);
  g_pub[i] = Published{rec, from_engine};
  ++g_pub_count;
  return true;
}

void unpublish(cb_struct *rec) {
  std::lock_guard<std::mutex> g(g_pub_lock);
  size_t i = home_slot(rec);
  while (g_pub[i].rec && g_pub[i].rec != rec) i = (i + 1) & (kSlots - 1);
  if (!g_pub[i].rec) return;
  /* backward-shift deletion keeps every probe chain unbroken */
  g_pub[i] = Published{nullptr, 0};
  --g_pub_count;
  for (size_t j = (i + 1) & (kSlots - 1); g_pub[j].rec; j = (j + 1) & (kSlots - 1)) {
    size_t k = home_slot(g_pub[j].rec);
    bool stays = (i <= j) ? (i < k && k <= j) : (i < k || k <= j);
    if (stays) continue;
    g_pub[i] = g_pub[j];
    g_pub[j] = Published{nullptr, 0};
    i = j;
  }
}

/* A copy of a published record (read under the table's lock, so that a record
 * whose call ends meanwhile is never read). */
bool published_copy(const void *p, cb_struct *out, int *from_engine) {
  std::lock_guard<std::mutex> g(g_pub_lock);
  if (!p) return false;
  for (size_t i = home_slot(p); g_pub[i].rec; i = (i + 1) & (kSlots - 1)) {
    if (g_pub[i].rec == p) {
      *out = *g_pub[i].rec;
      *from_engine = g_pub[i].from_engine;
      return true;
    }
  }
  return false;
}

/* ------------------------------------------------------------------------ */
/* The callback lock: an error-checking mutex, so that a second lock on the
 * thread that holds it is seen (EDEADLK) instead of waiting for itself. */

struct CallbackLock {
  pthread_mutex_t m;
};

/* The live callback lock whose address handle._lock holds, pinned; NULL (no
 * exception pending) when the handle has none. */
CallbackLock *handle_lock(PyObject *handle) {
  PyObject *lo = PyObject_GetAttr(handle, s_lock);
  if (!lo) {
    PyErr_Clear();
    return nullptr;
  }
  void *p = PyLong_Check(lo) ? PyLong_AsVoidPtr(lo) : nullptr;
  Py_DECREF(lo);
  if (PyErr_Occurred()) PyErr_Clear();
  if (!p || !vp_block_pin(p, VP_BLOCK_CALLBACK_LOCK)) return nullptr;
  return static_cast<CallbackLock *>(p);
}

/* Waits for the lock with the interpreter lock released. */
int lock_wait(CallbackLock *lk) {
  int e;
  Py_BEGIN_ALLOW_THREADS e = pthread_mutex_lock(&lk->m);
  Py_END_ALLOW_THREADS return e;
}

/* ------------------------------------------------------------------------ */
/* The call protocol */

/* An attribute the object may lack: a new reference, or NULL (no exception). */
PyObject *optional_attr(PyObject *o, PyObject *name) {
  PyObject *v = PyObject_GetAttr(o, name);
  if (!v) PyErr_Clear();
  return v;
}

/* Removes an attribute, keeping aside an exception already pending. */
void remove_attr(PyObject *o, PyObject *name) {
  PyObject *et, *ev, *etb;
  PyErr_Fetch(&et, &ev, &etb);
  if (PyObject_DelAttr(o, name) < 0) PyErr_Clear();
  PyErr_Restore(et, ev, etb);
}

/* The pending exception goes to the package: (type, value) into
 * `_callback_exception` of the callback's `_env`, that object into `_pyenv` of
 * the status checker.  Without either the exception goes to the unraisable
 * hook and nothing of the package is touched.  Nothing stays pending; 1006. */
int record_exception(PyObject *callback) {
  PyObject *et, *ev, *etb;
  PyErr_Fetch(&et, &ev, &etb);
  PyErr_NormalizeException(&et, &ev, &etb);
  PyObject *env = callback ? optional_attr(callback, s_env) : nullptr;
  PyObject *checker = vp_status_checker();
  if (!env || !checker || checker == Py_None) {
    Py_XDECREF(env);
    PyErr_Restore(et, ev, etb);
    PyErr_WriteUnraisable(callback ? callback : Py_None);
    return 1006;
  }
  if (PyObject_SetAttr(checker, s_pyenv, env) < 0) PyErr_WriteUnraisable(checker);
  PyObject *pair = PyTuple_Pack(2, et ? et : Py_None, ev ? ev : Py_None);
  if (!pair || PyObject_SetAttr(env, s_callback_exception, pair) < 0) PyErr_WriteUnraisable(env);
  Py_XDECREF(pair);
  Py_DECREF(env);
  Py_XDECREF(et);
  Py_XDECREF(ev);
  Py_XDECREF(etb);
  return 1006;
}

/* One Python call of callback object C for the engine's (env, cbdata,
 * wherefrom): the record published as `_cbstruct`, `_status` 0 before and
 * read back after; both removed again.  The interpreter lock is held. */
int run_protocol(PyObject *C, VRNCENVptr env, void *cbdata, int wherefrom, int from_engine) {
  cb_struct rec{env, cbdata, wherefrom};
  if (!publish(&rec, from_engine)) {
    PyErr_SetString(PyExc_RuntimeError, "too many callbacks in progress at once");
    return record_exception(C);
  }
  bool failed = false;
  int result = 0;
  PyObject *addr = PyLong_FromVoidPtr(&rec);
  if (!addr || PyObject_SetAttr(C, s_cbstruct, addr) < 0) {
    Py_XDECREF(addr);
    failed = true;
  } else {
    Py_DECREF(addr);
    if (PyObject_SetAttr(C, s_status, g_zero) < 0) {
      failed = true;
    } else {
      PyObject *r = PyObject_CallNoArgs(C);
      if (!r) {
        failed = true;
      } else {
        Py_DECREF(r);
        PyObject *st = PyObject_GetAttr(C, s_status);
        if (!st) {
          failed = true;
        } else {
          long v = PyLong_AsLong(st);
          Py_DECREF(st);
          if (v == -1 && PyErr_Occurred())
            failed = true;
          else
            result = static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long>(v)));
        }
      }
      remove_attr(C, s_status);
    }
    remove_attr(C, s_cbstruct);
  }
  unpublish(&rec);
  if (PyErr_Occurred()) return record_exception(C);
  return failed ? 1006 : result;
}

/* Re-entry: the thread that runs a callback of this handle asks for the lock
 * again (a bridge called from inside that callback). */
int reentered(PyObject *C) {
  PyErr_SetString(PyExc_RuntimeError,
                  "a callback of this handle is called again on the thread that runs one of its callbacks");
  return record_exception(C);
}

/* The callback attribute of a where-from of the continuous optimizers; NULL
 * for a where-from they do not call. */
PyObject *lp_kind_attr(int w) {
  switch (w) {
    case 1: case 2: case 9: return s_simplex;
    case 3: return s_network;
    case 4: case 5: return s_crossover;
    case 6: case 8: return s_barrier;
    case 7: return s_presolve;
    default: return nullptr;
  }
}

bool continuous_stage(int w) { return w == 1 || w == 2 || w == 9 || w == 6 || w == 8; }

int lp_bridge(VRNCENVptr env, void *cbdata, int w, PyObject *handle, int from_engine) {
  PyGILState_STATE g = PyGILState_Ensure();
  PyObject *et, *ev, *etb;
  PyErr_Fetch(&et, &ev, &etb);
  Py_INCREF(handle);
  int result = 1006; /* also without a live `_lock`: nothing is touched */
  CallbackLock *lk = handle_lock(handle);
  if (lk) {
    int e = lock_wait(lk);
    PyObject *which = lp_kind_attr(w);
    if (e != 0) {
      PyObject *C = which ? optional_attr(handle, which) : nullptr;
      if (!C && continuous_stage(w)) C = optional_attr(handle, s_continuous);
      result = reentered(C);
      Py_XDECREF(C);
    } else {
      if (which) {
        result = 0;
        PyObject *C = optional_attr(handle, which);
        if (C) {
          result = run_protocol(C, env, cbdata, w, from_engine);
          Py_DECREF(C);
        }
        if (result == 0 && continuous_stage(w)) {
          PyObject *C2 = optional_attr(handle, s_continuous);
          if (C2) {
            result = run_protocol(C2, env, cbdata, w, from_engine);
            Py_DECREF(C2);
          }
        }
      }
      pthread_mutex_unlock(&lk->m);
    }
    vp_block_unpin(lk);
  }
  Py_DECREF(handle);
  PyErr_Restore(et, ev, etb);
  PyGILState_Release(g);
  return result;
}

/* The network and tuning bridges: the callback of the kind is fetched before
 * the wait; the where-from is passed on in the record only. */
int single_bridge(VRNCENVptr env, void *cbdata, int w, PyObject *handle, int from_engine, PyObject *attr) {
  PyGILState_STATE g = PyGILState_Ensure();
  PyObject *et, *ev, *etb;
  PyErr_Fetch(&et, &ev, &etb);
  Py_INCREF(handle);
  int result = 1006;
  CallbackLock *lk = handle_lock(handle);
  if (lk) {
    PyObject *C = optional_attr(handle, attr);
    int e = lock_wait(lk);
    if (e != 0) {
      result = reentered(C);
    } else {
      result = C ? run_protocol(C, env, cbdata, w, from_engine) : 0;
      pthread_mutex_unlock(&lk->m);
    }
    Py_XDECREF(C);
    vp_block_unpin(lk);
  }
  Py_DECREF(handle);
  PyErr_Restore(et, ev, etb);
  PyGILState_Release(g);
  return result;
}

/* The informational callback: the handle is the callback; the interpreter
 * lock alone serialises it. */
int info_bridge(VRNCENVptr env, void *cbdata, int w, PyObject *handle, int from_engine) {
  if (w != 101) return 0;
  PyGILState_STATE g = PyGILState_Ensure();
  PyObject *et, *ev, *etb;
  PyErr_Fetch(&et, &ev, &etb);
  Py_INCREF(handle);
  int result = run_protocol(handle, env, cbdata, w, from_engine);
  Py_DECREF(handle);
  PyErr_Restore(et, ev, etb);
  PyGILState_Release(g);
  return result;
}

}  // namespace

/* ------------------------------------------------------------------------ */
/* The bridges as the engine calls them */

extern "C" int lpcallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
  return lp_bridge(env, cbdata, wherefrom, static_cast<PyObject *>(handle), 1);
}

extern "C" int netcallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
  return single_bridge(env, cbdata, wherefrom, static_cast<PyObject *>(handle), 1, s_network);
}

extern "C" int tuningcallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
  return single_bridge(env, cbdata, wherefrom, static_cast<PyObject *>(handle), 1, s_tuning);
}

extern "C" int infocallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
  return info_bridge(env, cbdata, wherefrom, static_cast<PyObject *>(handle), 1);
}

extern "C" int vp_callbacks_init(void) {
  struct {
    PyObject **slot;
    const char *name;
  } names[] = {{&s_lock, "_lock"},
               {&s_cbstruct, "_cbstruct"},
               {&s_status, "_status"},
               {&s_env, "_env"},
               {&s_callback_exception, "_callback_exception"},
               {&s_pyenv, "_pyenv"},
               {&s_simplex, "_simplex_callback"},
               {&s_network, "_network_callback"},
               {&s_crossover, "_crossover_callback"},
               {&s_barrier, "_barrier_callback"},
               {&s_presolve, "_presolve_callback"},
               {&s_continuous, "_continuous_callback"},
               {&s_tuning, "_tuning_callback"}};
  for (auto &n : names) {
    if (*n.slot) continue;
    *n.slot = PyUnicode_InternFromString(n.name);
    if (!*n.slot) return -1;
  }
  if (!g_zero) g_zero = PyLong_FromLong(0);
  return g_zero ? 0 : -1;
}

extern "C" void vp_callback_lock_destroy(void *lock) {
  CallbackLock *lk = static_cast<CallbackLock *>(lock);
  pthread_mutex_destroy(&lk->m);
  std::free(lk);
}

/* ------------------------------------------------------------------------ */
/* The bridges called from Python: (environment, callback data, where-from,
 * handle).  The handle is the Python object itself (an address could not be
 * told from a forged one); the callback data is any pointer object or None and
 * is published in the record, but never handed to the library. */

namespace {

bool bridge_args(PyObject *args, const char *format, const char *fname, VRNCENVptr *env, void **cbdata, int *w,
                 PyObject **handle) {
  PyObject *o[4];
  if (!PyArg_ParseTuple(args, format, &o[0], &o[1], &o[2], &o[3])) return false;
  void *p = nullptr;
  int rc = vp_conv_ptr(o[0], &vt_p_vrnenv, &p, nullptr);
  if (rc != VP_OK) {
    vp_arg_error(rc == VP_VALUE_ERROR ? rc : VP_ERROR, fname, 1, "VRNCENVptr");
    return false;
  }
  *env = static_cast<VRNCENVptr>(p);
  rc = vp_conv_void(o[1], cbdata);
  if (rc != VP_OK) {
    vp_arg_error(rc == VP_VALUE_ERROR ? rc : VP_ERROR, fname, 2, "void *");
    return false;
  }
  rc = vp_conv_int(o[2], w);
  if (rc != VP_OK) {
    vp_arg_error(rc, fname, 3, "int");
    return false;
  }
  if (o[3] == Py_None) {
    PyErr_Format(PyExc_ValueError, "invalid null reference in method '%s', argument 4 of type 'void *'", fname);
    return false;
  }
  *handle = o[3];
  return true;
}

}  // namespace

extern "C" PyObject *_wrap_lpcallbackfuncwrap(PyObject *, PyObject *args) {
  VRNCENVptr env;
  void *cbdata;
  int w, st;
  PyObject *h;
  if (!bridge_args(args, "OOOO:lpcallbackfuncwrap", "lpcallbackfuncwrap", &env, &cbdata, &w, &h)) return nullptr;
  Py_BEGIN_ALLOW_THREADS st = lp_bridge(env, cbdata, w, h, 0);
  Py_END_ALLOW_THREADS return PyLong_FromLong(st);
}

extern "C" PyObject *_wrap_netcallbackfuncwrap(PyObject *, PyObject *args) {
  VRNCENVptr env;
  void *cbdata;
  int w, st;
  PyObject *h;
  if (!bridge_args(args, "OOOO:netcallbackfuncwrap", "netcallbackfuncwrap", &env, &cbdata, &w, &h)) return nullptr;
  Py_BEGIN_ALLOW_THREADS st = single_bridge(env, cbdata, w, h, 0, s_network);
  Py_END_ALLOW_THREADS return PyLong_FromLong(st);
}

extern "C" PyObject *_wrap_tuningcallbackfuncwrap(PyObject *, PyObject *args) {
  VRNCENVptr env;
  void *cbdata;
  int w, st;
  PyObject *h;
  if (!bridge_args(args, "OOOO:tuningcallbackfuncwrap", "tuningcallbackfuncwrap", &env, &cbdata, &w, &h))
    return nullptr;
  Py_BEGIN_ALLOW_THREADS st = single_bridge(env, cbdata, w, h, 0, s_tuning);
  Py_END_ALLOW_THREADS return PyLong_FromLong(st);
}

extern "C" PyObject *_wrap_infocallbackfuncwrap(PyObject *, PyObject *args) {
  VRNCENVptr env;
  void *cbdata;
  int w, st;
  PyObject *h;
  if (!bridge_args(args, "OOOO:infocallbackfuncwrap", "infocallbackfuncwrap", &env, &cbdata, &w, &h))
    return nullptr;
  Py_BEGIN_ALLOW_THREADS st = info_bridge(env, cbdata, w, h, 0);
  Py_END_ALLOW_THREADS return PyLong_FromLong(st);
}

/* ------------------------------------------------------------------------ */
/* The callback lock from Python */

extern "C" PyObject *_wrap_init_callback_lock(PyObject *, PyObject *args) {
  if (!PyArg_ParseTuple(args, ":init_callback_lock")) return nullptr;
  CallbackLock *lk = static_cast<CallbackLock *>(std::malloc(sizeof(CallbackLock)));
  if (!lk) return PyErr_NoMemory();
  pthread_mutexattr_t a;
  int e = pthread_mutexattr_init(&a);
  if (e == 0) {
    e = pthread_mutexattr_settype(&a, PTHREAD_MUTEX_ERRORCHECK);
    if (e == 0) e = pthread_mutex_init(&lk->m, &a);
    pthread_mutexattr_destroy(&a);
  }
  if (e != 0) {
    std::free(lk);
    PyObject *msg = PyUnicode_FromFormat("callbackmutexInit(): %s", std::strerror(e));
    if (msg) {
      PyObject *v = Py_BuildValue("(iN)", e, msg);
      if (v) {
        PyErr_SetObject(PyExc_OSError, v);
        Py_DECREF(v);
      }
    }
    return nullptr;
  }
  PyObject *r = PyLong_FromVoidPtr(lk);
  if (!r) {
    vp_callback_lock_destroy(lk);
    return PyErr_NoMemory();
  }
  vp_block_add(lk, VP_BLOCK_CALLBACK_LOCK, VP_ORIGIN_LOCK, 1);
  return r;
}

/* The lock at a live address is let go of: destroyed now, or by the last
 * bridge that waits for it or holds it. */
extern "C" PyObject *_wrap_finit_callback_lock(PyObject *, PyObject *args) {
  PyObject *o;
  if (!PyArg_ParseTuple(args, "O:finit_callback_lock", &o)) return nullptr;
  if (!PyLong_Check(o)) {
    PyErr_SetString(PyExc_TypeError, "finit_callback_lock: the lock's address must be an int");
    return nullptr;
  }
  void *p = PyLong_AsVoidPtr(o);
  if (PyErr_Occurred()) PyErr_Clear();
  if (!p || vp_block_kind(p, nullptr, nullptr) != VP_BLOCK_CALLBACK_LOCK) {
    PyErr_SetString(PyExc_ValueError, "finit_callback_lock: not the address of a live callback lock");
    return nullptr;
  }
  if (vp_block_release(p)) vp_callback_lock_destroy(p);
  Py_RETURN_NONE;
}

/* ------------------------------------------------------------------------ */
/* Callback-time helper functions */

namespace {

/* The published record an int stands for; the callback data only when the
 * engine gave it. */
bool record_arg(PyObject *o, cb_struct *rec) {
  if (!PyLong_Check(o)) {
    PyErr_SetString(PyExc_TypeError, "the callback record must be an int (the value of _cbstruct)");
    return false;
  }
  void *p = PyLong_AsVoidPtr(o);
  if (PyErr_Occurred()) PyErr_Clear();
  int from_engine = 0;
  if (!published_copy(p, rec, &from_engine)) {
    PyErr_SetString(PyExc_ValueError, "not the address of the record of a callback in progress");
    return false;
  }
  if (!from_engine) {
    rec->cbdata = nullptr;
    /* an environment given from Python may have been closed since */
    if (rec->env && !vp_handle_live(rec->env, VP_BLOCK_LIB_ENV)) {
      PyErr_SetString(PyExc_ValueError, "the environment of the callback record is closed");
      return false;
    }
  }
  return true;
}

/* The problem of an [environment, problem] pair: item 1, a live problem (0
 * for none). */
bool pair_arg(PyObject *o, VRNCLPptr *lp) {
  if ((!PyList_Check(o) && !PyTuple_Check(o)) || PySequence_Fast_GET_SIZE(o) < 2) {
    PyErr_SetString(PyExc_TypeError, "the pair must be a list [environment, problem]");
    return false;
  }
  PyObject *it = PySequence_Fast_GET_ITEM(o, 1);
  if (!PyLong_Check(it)) {
    PyErr_SetString(PyExc_TypeError, "the problem of the pair must be an int");
    return false;
  }
  void *p = PyLong_AsVoidPtr(it);
  if (PyErr_Occurred()) PyErr_Clear();
  if (p && !vp_handle_live(p, VP_BLOCK_LIB_LP)) {
    PyErr_SetString(PyExc_ValueError, "the problem of the pair is not a live problem");
    return false;
  }
  *lp = static_cast<VRNCLPptr>(p);
  return true;
}

PyObject *status_list2(int st, PyObject *v) {
  if (!v) return nullptr;
  return Py_BuildValue("[iN]", st, v);
}

/* Kind of the value an information item has: 1 double, 2 int, 3 64-bit int,
 * 0 not supported. */
int info_kind(int item) {
  switch (item) {
    case 1: case 2: case 3: case 4: case 18: case 19: case 27: case 28: case 29: case 101: case 102: case 106:
    case 114: case 116: case 118: case 121: case 125: case 127: case 128: case 129: case 130: case 131: case 132:
      return 1;
    case 5: case 6: case 12: case 13: case 14: case 107: case 108: case 109: case 110: case 111: case 112:
    case 113: case 115: case 117: case 119: case 120: case 122: case 123: case 124: case 126: case 133: case 134:
    case 135: case 136:
      return 2;
    case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 140: case 141: case 142:
      return 3;
    default:
      return 0;
  }
}

/* A sequence of numbers into n doubles (the list no longer than n). */
bool doubles_from(PyObject *seq, double *out, Py_ssize_t n) {
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *x = PySequence_Fast_GET_ITEM(seq, i);
    if (PyFloat_Check(x)) {
      out[i] = PyFloat_AS_DOUBLE(x);
    } else if (PyLong_Check(x)) {
      long long v = PyLong_AsLongLong(x);
      if (v == -1 && PyErr_Occurred()) return false;
      out[i] = static_cast<double>(v);
    } else {
      PyErr_SetString(PyExc_TypeError, "non-float value in input sequence");
      return false;
    }
  }
  return true;
}

PyObject *double_list(const double *v, Py_ssize_t n) {
  PyObject *l = PyList_New(n);
  if (!l) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *x = PyFloat_FromDouble(v[i]);
    if (!x) {
      Py_DECREF(l);
      return nullptr;
    }
    PyList_SET_ITEM(l, i, x);
  }
  return l;
}

/* The node problem of the record's call. */
int node_problem(const cb_struct &r, VRNLPptr *node) {
  *node = nullptr;
  return VRNLgetcallbacknodelp(r.env, r.cbdata, r.wherefrom, node);
}

typedef int (*IndexFn)(VRNCENVptr, VRNCLPptr, const char *, int *);

PyObject *index_helper(PyObject *args, const char *format, IndexFn fn) {
  PyObject *ro, *po, *name;
  if (!PyArg_ParseTuple(args, format, &ro, &po, &name)) return nullptr;
  cb_struct r;
  VRNCLPptr lp;
  if (!record_arg(ro, &r) || !pair_arg(po, &lp)) return nullptr;
  if (!PyBytes_Check(name)) return Py_BuildValue("[ii]", 1, 0);
  int index = 0;
  int st = fn(r.env, lp, PyBytes_AS_STRING(name), &index);
  return Py_BuildValue("[ii]", st, st ? 0 : index);
}

typedef int (*CountFn)(VRNCENVptr, VRNCLPptr);

PyObject *count_helper(PyObject *args, const char *format, CountFn fn) {
  PyObject *ro, *po;
  if (!PyArg_ParseTuple(args, format, &ro, &po)) return nullptr;
  cb_struct r;
  VRNCLPptr lp;
  if (!record_arg(ro, &r) || !pair_arg(po, &lp)) return nullptr;
  return PyLong_FromLong(fn(r.env, lp));
}

typedef int (*ClockFn)(VRNCENVptr, double *);

PyObject *clock_helper(PyObject *args, const char *format, ClockFn fn) {
  PyObject *ro;
  if (!PyArg_ParseTuple(args, format, &ro)) return nullptr;
  cb_struct r;
  if (!record_arg(ro, &r)) return nullptr;
  double v = 0.0;
  int st = fn(r.env, &v);
  return status_list2(st, PyFloat_FromDouble(st ? 0.0 : v));
}

enum NodeOpt { NODE_PRIMAL, NODE_DUAL, NODE_BARRIER, NODE_NETWORK };

/* The node problem is queried and optimized with the interpreter lock
 * released: other Python threads run meanwhile. */
PyObject *optimize_helper(PyObject *args, const char *format, NodeOpt which) {
  PyObject *ro;
  if (!PyArg_ParseTuple(args, format, &ro)) return nullptr;
  cb_struct r;
  if (!record_arg(ro, &r)) return nullptr;
  int st;
  Py_BEGIN_ALLOW_THREADS VRNLPptr node;
  st = node_problem(r, &node);
  if (st == 0) {
    switch (which) {
      case NODE_PRIMAL: st = VRNLprimopt(r.env, node); break;
      case NODE_DUAL: st = VRNLdualopt(r.env, node); break;
      case NODE_BARRIER: st = VRNLhybbaropt(r.env, node, 0); break;
      default: st = VRNLhybnetopt(r.env, node, 2); break; /* VRN_ALG_DUAL */
    }
  }
  Py_END_ALLOW_THREADS return PyLong_FromLong(st);
}

/* The values of a list for the column (row) values of cb_copystart:
 * max(count, length) doubles, the rest 0.0; NULL for an empty list. */
int start_values(PyObject *seq, long long count, double **out) {
  *out = nullptr;
  Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
  if (n == 0) return 0;
  size_t len = static_cast<size_t>(count > n ? count : n);
  double *a = static_cast<double *>(std::calloc(len, sizeof(double)));
  if (!a) return 1001;
  if (!doubles_from(seq, a, n)) {
    std::free(a);
    return -1;
  }
  *out = a;
  return 0;
}

}  // namespace

extern "C" PyObject *_wrap_get_wherefrom(PyObject *, PyObject *args) {
  PyObject *ro;
  if (!PyArg_ParseTuple(args, "O:get_wherefrom", &ro)) return nullptr;
  cb_struct r;
  if (!record_arg(ro, &r)) return nullptr;
  return PyLong_FromLong(r.wherefrom);
}

extern "C" PyObject *_wrap_fast_getcallbackinfo(PyObject *, PyObject *args) {
  PyObject *ro, *io, *cls;
  if (!PyArg_ParseTuple(args, "OOO:fast_getcallbackinfo", &ro, &io, &cls)) return nullptr;
  cb_struct r;
  if (!record_arg(ro, &r)) return nullptr;
  long item = PyLong_AsLong(io);
  if (item == -1 && PyErr_Occurred()) return nullptr;
  int kind = info_kind(static_cast<int>(item));
  if (!kind) return PyErr_NoMemory();
  double d = 0.0;
  int i32 = 0;
  long long i64 = 0;
  void *res = kind == 1 ? static_cast<void *>(&d) : kind == 2 ? static_cast<void *>(&i32) : static_cast<void *>(&i64);
  int st = VRNLgetcallbackinfo(r.env, r.cbdata, r.wherefrom, static_cast<int>(item), res);
  if (st != 0) {
    if (PyErr_Occurred()) return nullptr;
    if (!PyExceptionClass_Check(cls)) {
      PyErr_Format(PyExc_TypeError, "fast_getcallbackinfo: status %d, and the exception class given is not one", st);
      return nullptr;
    }
    char *buf = static_cast<char *>(std::calloc(1025, 1));
    const char *text = buf ? VRNLgeterrorstring(r.env, st, buf) : nullptr;
    PyObject *t = text ? vp_text_result(text) : (Py_INCREF(Py_None), Py_None);
    std::free(buf);
    if (!t) return nullptr;
    PyObject *v = Py_BuildValue("(Ni)", t, st);
    if (v) {
      PyErr_SetObject(cls, v);
      Py_DECREF(v);
    }
    return nullptr;
  }
  if (kind == 1) return PyFloat_FromDouble(d);
  if (kind == 2) return PyLong_FromLong(i32);
  return PyLong_FromLongLong(i64);
}

extern "C" PyObject *_wrap_cb_geterrorstring(PyObject *, PyObject *args) {
  PyObject *ro, *co;
  if (!PyArg_ParseTuple(args, "OO:cb_geterrorstring", &ro, &co)) return nullptr;
  cb_struct r;
  if (!record_arg(ro, &r)) return nullptr;
  long code = PyLong_AsLong(co);
  if (code == -1 && PyErr_Occurred()) return nullptr;
  char *buf = static_cast<char *>(std::calloc(1025, 1)); /* the library relies on 1024 bytes */
  if (!buf) return PyErr_NoMemory();
  const char *text = VRNLgeterrorstring(r.env, static_cast<int>(code), buf);
  PyObject *b = PyBytes_FromString(text ? text : "Unknown error code in Python callback");
  std::free(buf);
  return b;
}

extern "C" PyObject *_wrap_cb_getcolindex(PyObject *, PyObject *args) {
  return index_helper(args, "OOO:cb_getcolindex", VRNLgetcolindex);
}
extern "C" PyObject *_wrap_cb_getrowindex(PyObject *, PyObject *args) {
  return index_helper(args, "OOO:cb_getrowindex", VRNLgetrowindex);
}
extern "C" PyObject *_wrap_cb_getqconstrindex(PyObject *, PyObject *args) {
  return index_helper(args, "OOO:cb_getqconstrindex", VRNLgetqconstrindex);
}
extern "C" PyObject *_wrap_cb_getsosindex(PyObject *, PyObject *args) {
  return index_helper(args, "OOO:cb_getsosindex", VRNLgetsosindex);
}

extern "C" PyObject *_wrap_cb_getnumcols(PyObject *, PyObject *args) {
  return count_helper(args, "OO:cb_getnumcols", VRNLgetnumcols);
}
extern "C" PyObject *_wrap_cb_getnumrows(PyObject *, PyObject *args) {
  return count_helper(args, "OO:cb_getnumrows", VRNLgetnumrows);
}
extern "C" PyObject *_wrap_cb_getnumqconstrs(PyObject *, PyObject *args) {
  return count_helper(args, "OO:cb_getnumqconstrs", VRNLgetnumqconstrs);
}
extern "C" PyObject *_wrap_cb_getnumsos(PyObject *, PyObject *args) {
  return count_helper(args, "OO:cb_getnumsos", VRNLgetnumsos);
}

extern "C" PyObject *_wrap_cb_gettime(PyObject *, PyObject *args) {
  return clock_helper(args, "O:cb_gettime", VRNLgettime);
}
extern "C" PyObject *_wrap_cb_getdettime(PyObject *, PyObject *args) {
  return clock_helper(args, "O:cb_getdettime", VRNLgetdettime);
}

extern "C" PyObject *_wrap_cb_getstat(PyObject *, PyObject *args) {
  PyObject *ro;
  if (!PyArg_ParseTuple(args, "O:cb_getstat", &ro)) return nullptr;
  cb_struct r;
  if (!record_arg(ro, &r)) return nullptr;
  VRNLPptr node;
  int st = node_problem(r, &node);
  int stat = st ? 0 : VRNLgetstat(r.env, node);
  return Py_BuildValue("[ii]", st, stat);
}

extern "C" PyObject *_wrap_cb_solninfo(PyObject *, PyObject *args) {
  PyObject *ro;
  if (!PyArg_ParseTuple(args, "O:cb_solninfo", &ro)) return nullptr;
  cb_struct r;
  if (!record_arg(ro, &r)) return nullptr;
  VRNLPptr node;
  int pf = 0, df = 0;
  int st = node_problem(r, &node);
  if (st == 0) st = VRNLsolninfo(r.env, node, nullptr, nullptr, &pf, &df);
  if (st) return Py_BuildValue("[iii]", st, 0, 0);
  return Py_BuildValue("[iii]", 0, pf, df);
}

extern "C" PyObject *_wrap_cb_primopt(PyObject *, PyObject *args) {
  return optimize_helper(args, "O:cb_primopt", NODE_PRIMAL);
}
extern "C" PyObject *_wrap_cb_dualopt(PyObject *, PyObject *args) {
  return optimize_helper(args, "O:cb_dualopt", NODE_DUAL);
}
extern "C" PyObject *_wrap_cb_hybbaropt(PyObject *, PyObject *args) {
  return optimize_helper(args, "O:cb_hybbaropt", NODE_BARRIER);
}
extern "C" PyObject *_wrap_cb_hybnetopt(PyObject *, PyObject *args) {
  return optimize_helper(args, "O:cb_hybnetopt", NODE_NETWORK);
}

extern "C" PyObject *_wrap_cb_copystart(PyObject *, PyObject *args) {
  PyObject *ro, *co, *rwo;
  if (!PyArg_ParseTuple(args, "OOO:cb_copystart", &ro, &co, &rwo)) return nullptr;
  cb_struct r;
  if (!record_arg(ro, &r)) return nullptr;
  PyObject *cols = PySequence_Fast(co, "argument must be a sequence");
  if (!cols) return nullptr;
  PyObject *rows = PySequence_Fast(rwo, "argument must be a sequence");
  if (!rows) {
    Py_DECREF(cols);
    return nullptr;
  }
  VRNLPptr node;
  double *cv = nullptr, *rv = nullptr;
  int st = node_problem(r, &node);
  if (st == 0) st = start_values(cols, VRNLgetnumcols(r.env, node), &cv);
  if (st == 0) st = start_values(rows, VRNLgetnumrows(r.env, node), &rv);
  if (st == 0) st = VRNLcopystart(r.env, node, nullptr, nullptr, cv, nullptr, nullptr, rv);
  std::free(cv);
  std::free(rv);
  Py_DECREF(cols);
  Py_DECREF(rows);
  if (st == -1) return nullptr;
  return PyLong_FromLong(st);
}

extern "C" PyObject *_wrap_cb_chgbds(PyObject *, PyObject *args) {
  PyObject *ro, *io, *ko, *vo;
  if (!PyArg_ParseTuple(args, "OOOO:cb_chgbds", &ro, &io, &ko, &vo)) return nullptr;
  cb_struct r;
  if (!record_arg(ro, &r)) return nullptr;
  VRNLPptr node;
  int st = node_problem(r, &node);
  if (st) return PyLong_FromLong(st);
  PyObject *ind = PySequence_Fast(io, "argument must be a sequence");
  if (!ind) return nullptr;
  Py_ssize_t n = PySequence_Fast_GET_SIZE(ind);
  if (n <= 0) {
    Py_DECREF(ind);
    return PyLong_FromLong(0);
  }
  PyObject *vals = PySequence_Fast(vo, "argument must be a sequence");
  if (!vals) {
    Py_DECREF(ind);
    return nullptr;
  }
  int *iv = nullptr;
  double *dv = nullptr;
  PyObject *res = nullptr;
  if (!PyBytes_Check(ko)) {
    PyErr_SetString(PyExc_TypeError, "not a string");
  } else if (PyBytes_GET_SIZE(ko) != n || PySequence_Fast_GET_SIZE(vals) != n) {
    /* one bound kind and one value per index: never read past either */
    PyErr_Format(PyExc_IndexError, "cb_chgbds: %zd indices, %zd bound kinds and %zd values", n, PyBytes_GET_SIZE(ko),
                 PySequence_Fast_GET_SIZE(vals));
  } else if (!(iv = static_cast<int *>(std::malloc(sizeof(int) * static_cast<size_t>(n)))) ||
             !(dv = static_cast<double *>(std::malloc(sizeof(double) * static_cast<size_t>(n))))) {
    res = PyLong_FromLong(1001);
  } else {
    bool ok = doubles_from(vals, dv, n);
    for (Py_ssize_t i = 0; ok && i < n; ++i) {
      PyObject *x = PySequence_Fast_GET_ITEM(ind, i);
      if (!PyLong_Check(x)) {
        PyErr_SetString(PyExc_TypeError, "non-integral value in input sequence");
        ok = false;
      } else if (vp_conv_int(x, &iv[i]) != VP_OK) {
        /* never cut to another, valid index */
        PyErr_SetString(PyExc_OverflowError, "index outside the int range");
        ok = false;
      }
    }
    if (ok) res = PyLong_FromLong(VRNLchgbds(r.env, node, static_cast<int>(n), iv, PyBytes_AS_STRING(ko), dv));
  }
  std::free(iv);
  std::free(dv);
  Py_DECREF(ind);
  Py_DECREF(vals);
  return res;
}

namespace {

typedef int (*SlackFn)(VRNCENVptr, VRNCLPptr, const double *, double *);

/* x of exactly the column count of lp in, m values of fn out: [status, list]
 * or [status, None]. */
PyObject *map_x(const cb_struct &r, VRNCLPptr lp, PyObject *xo, int m, SlackFn fn) {
  PyObject *xs = PySequence_Fast(xo, "argument must be a sequence");
  if (!xs) return nullptr;
  int n = VRNLgetnumcols(r.env, lp);
  if (m < 0) m = 0;
  PyObject *res = nullptr;
  double *x = nullptr, *out = nullptr;
  if (PySequence_Fast_GET_SIZE(xs) != n) {
    PyErr_Format(PyExc_IndexError, "%zd values for %d columns", PySequence_Fast_GET_SIZE(xs), n);
  } else if (!(x = static_cast<double *>(vp_malloc(sizeof(double) * static_cast<size_t>(n)))) ||
             !(out = static_cast<double *>(vp_malloc(sizeof(double) * static_cast<size_t>(m))))) {
    PyErr_NoMemory();
  } else if (doubles_from(xs, x, n)) {
    int st = fn(r.env, lp, x, out);
    res = st ? Py_BuildValue("[iO]", st, Py_None) : status_list2(0, double_list(out, m));
  }
  vp_free(x);
  vp_free(out);
  Py_DECREF(xs);
  return res;
}

/* x of exactly the column count in, mcount values out. */
PyObject *from_x_helper(PyObject *args, const char *format, CountFn mcount, SlackFn fn) {
  PyObject *ro, *po, *xo;
  if (!PyArg_ParseTuple(args, format, &ro, &po, &xo)) return nullptr;
  cb_struct r;
  VRNCLPptr lp;
  if (!record_arg(ro, &r) || !pair_arg(po, &lp)) return nullptr;
  return map_x(r, lp, xo, mcount(r.env, lp), fn);
}

}  // namespace

extern "C" PyObject *_wrap_cb_slackfromx(PyObject *, PyObject *args) {
  return from_x_helper(args, "OOO:cb_slackfromx", VRNLgetnumrows, VRNLslackfromx);
}

extern "C" PyObject *_wrap_cb_qconstrslackfromx(PyObject *, PyObject *args) {
  return from_x_helper(args, "OOO:cb_qconstrslackfromx", VRNLgetnumqconstrs, VRNLqconstrslackfromx);
}

extern "C" PyObject *_wrap_cb_crushx(PyObject *, PyObject *args) {
  PyObject *ro, *po, *xo;
  if (!PyArg_ParseTuple(args, "OOO:cb_crushx", &ro, &po, &xo)) return nullptr;
  cb_struct r;
  VRNCLPptr lp;
  if (!record_arg(ro, &r) || !pair_arg(po, &lp)) return nullptr;
  VRNCLPptr red = nullptr;
  if (VRNLgetredlp(r.env, lp, &red) != 0) return PyErr_NoMemory();
  if (!red) Py_RETURN_NONE;
  return map_x(r, lp, xo, VRNLgetnumcols(r.env, red), VRNLcrushx);
}

extern "C" PyObject *_wrap_cb_crushpi(PyObject *, PyObject *args) {
  PyObject *ro, *po, *unused;
  if (!PyArg_ParseTuple(args, "OOO:cb_crushpi", &ro, &po, &unused)) return nullptr;
  cb_struct r;
  VRNCLPptr lp;
  if (!record_arg(ro, &r) || !pair_arg(po, &lp)) return nullptr;
  VRNCLPptr red = nullptr;
  int st = VRNLgetredlp(r.env, lp, &red);
  if (st || red) return PyLong_FromLong(st);
  Py_RETURN_NONE;
}

extern "C" PyObject *_wrap_cb_getobj(PyObject *, PyObject *args) {
  PyObject *ro, *po, *bo, *eo;
  if (!PyArg_ParseTuple(args, "OOOO:cb_getobj", &ro, &po, &bo, &eo)) return nullptr;
  cb_struct r;
  VRNCLPptr lp;
  if (!record_arg(ro, &r) || !pair_arg(po, &lp)) return nullptr;
  int first = 0, last = 0, rc;
  if ((rc = vp_conv_int(bo, &first)) != VP_OK) return vp_arg_error(rc, "cb_getobj", 3, "int");
  if ((rc = vp_conv_int(eo, &last)) != VP_OK) return vp_arg_error(rc, "cb_getobj", 4, "int");
  if (last < first) return Py_BuildValue("[i[]]", 0);
  /* a range beyond the columns is the library's to refuse, before it writes:
   * nothing of that size is allocated for it */
  int n = VRNLgetnumcols(r.env, lp);
  long long len = (first >= 0 && last < n) ? static_cast<long long>(last) - first + 1 : 1;
  double *v = static_cast<double *>(vp_malloc(sizeof(double) * static_cast<size_t>(len)));
  if (!v) return PyErr_NoMemory();
  int st = VRNLgetobj(r.env, lp, v, first, last);
  PyObject *res = st ? Py_BuildValue("[iO]", st, Py_None) : status_list2(0, double_list(v, len));
  vp_free(v);
  return res;
}

extern "C" PyObject *_wrap_cb_getprestat_c(PyObject *, PyObject *args) {
  PyObject *ro, *po;
  if (!PyArg_ParseTuple(args, "OO:cb_getprestat_c", &ro, &po)) return nullptr;
  cb_struct r;
  VRNCLPptr lp;
  if (!record_arg(ro, &r) || !pair_arg(po, &lp)) return nullptr;
  int n = VRNLgetnumcols(r.env, lp);
  if (n < 0) n = 0;
  int *c = static_cast<int *>(vp_malloc(sizeof(int) * static_cast<size_t>(n)));
  if (!c) return PyErr_NoMemory();
  int prestat = 0;
  int st = VRNLgetprestat(r.env, lp, &prestat, c, nullptr, nullptr, nullptr);
  PyObject *res;
  if (st) {
    res = Py_BuildValue("[iO]", st, Py_None);
  } else if (prestat == 0) {
    Py_INCREF(Py_None);
    res = Py_None;
  } else {
    PyObject *l = PyList_New(n);
    for (int j = 0; l && j < n; ++j) {
      PyObject *x = PyLong_FromLong(c[j]);
      if (!x) {
        Py_CLEAR(l);
        break;
      }
      PyList_SET_ITEM(l, j, x);
    }
    res = status_list2(0, l);
  }
  vp_free(c);
  return res;
}
