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
#include <string>
#include <unordered_map>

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

/* The text of an attribute name, or fallback. */
const char *attr_text(PyObject *name, const char *fallback) {
  const char *t = name ? PyUnicode_AsUTF8(name) : nullptr;
  if (!t) PyErr_Clear();
  return t ? t : fallback;
}

/* A handle the bridge cannot use: the call does not take place (1006).  When
 * a wrapper's library call is in progress the TypeError saying what a handle
 * must be is raised again from it; else nothing is reported. */
void refuse_handle(PyObject *handle, const char *attr, const char *what) {
  if (!vp_call_active()) return;
  PyErr_Format(PyExc_TypeError,
               "the callback handle (a %s object) %s: a callback handle is an object whose `_lock` holds a lock "
               "made by init_callback_lock and whose `%s` holds the callback, which is called with no arguments, "
               "finds its inputs in its own attributes (`_cbstruct` among them) and may set `_status`",
               Py_TYPE(handle)->tp_name, what, attr);
  vp_call_defer();
}

/* The live callback lock whose address handle._lock holds, pinned; NULL (no
 * exception pending) when the handle has none. */
CallbackLock *handle_lock(PyObject *handle, const char *attr) {
  PyObject *lo = PyObject_GetAttr(handle, s_lock);
  if (!lo) {
    PyErr_Clear();
    refuse_handle(handle, attr, "has no `_lock`");
    return nullptr;
  }
  void *p = PyLong_Check(lo) ? PyLong_AsVoidPtr(lo) : nullptr;
  Py_DECREF(lo);
  if (PyErr_Occurred()) PyErr_Clear();
  if (!p || !vp_block_pin(p, VP_BLOCK_CALLBACK_LOCK)) {
    refuse_handle(handle, attr, "has a `_lock` that is no live lock made by init_callback_lock");
    return nullptr;
  }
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
    /* nowhere in the package to put it: raised again from the wrapper whose
     * library call ran the callback, else the unraisable hook */
    Py_XDECREF(env);
    PyErr_Restore(et, ev, etb);
    if (!vp_call_defer()) PyErr_WriteUnraisable(callback ? callback : Py_None);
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

/* The attributes of one bridge call besides `_cbstruct` and `_status`: the
 * inputs, set in order before the call (the values are owned here), and the
 * reader of the outputs, run after `_status` was read, also when the call
 * raised.  A value that could not be built leaves its exception pending and
 * the call does not take place. */
struct CallIo {
  PyObject *names[12];
  PyObject *values[12];
  int n = 0;
  bool broken = false;
  /* reads and removes the outputs; false on a failure (an exception pending,
   * or none for a value that counts as a failure, such as a node number -1) */
  bool (*read)(PyObject *C, void *ctx) = nullptr;
  void *ctx = nullptr;
  void add(PyObject *name, PyObject *value) {
    if (broken) {
      Py_XDECREF(value);
      return;
    }
    if (!value) {
      broken = true;
      return;
    }
    names[n] = name;
    values[n++] = value;
  }
  ~CallIo() {
    for (int i = 0; i < n; ++i) Py_DECREF(values[i]);
  }
};

/* One Python call of callback object C for the engine's (env, cbdata,
 * wherefrom): the record published as `_cbstruct`, the inputs of io, `_status`
 * 0 before and read back after, then the outputs; all removed again.  The
 * interpreter lock is held. */
int run_protocol_io(PyObject *C, VRNCENVptr env, void *cbdata, int wherefrom, int from_engine, CallIo *io) {
  if (io && io->broken) return record_exception(C);
  cb_struct rec{env, cbdata, wherefrom};
  if (!publish(&rec, from_engine)) {
    PyErr_SetString(PyExc_RuntimeError, "too many callbacks in progress at once");
    return record_exception(C);
  }
  bool failed = false;
  int result = 0;
  int nset = 0;
  PyObject *addr = PyLong_FromVoidPtr(&rec);
  if (!addr || PyObject_SetAttr(C, s_cbstruct, addr) < 0) {
    Py_XDECREF(addr);
    failed = true;
  } else {
    Py_DECREF(addr);
    for (; io && nset < io->n; ++nset) {
      if (PyObject_SetAttr(C, io->names[nset], io->values[nset]) < 0) {
        failed = true;
        break;
      }
    }
    if (!failed && PyObject_SetAttr(C, s_status, g_zero) < 0) failed = true;
    if (!failed) {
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
      if (io && io->read) {
        /* the outputs are read also after a raise; the first exception stands */
        PyObject *et, *ev, *etb;
        PyErr_Fetch(&et, &ev, &etb);
        bool ok = io->read(C, io->ctx);
        if (et) {
          PyErr_Clear();
          PyErr_Restore(et, ev, etb);
        }
        if (!ok) failed = true;
      }
    }
    for (int i = 0; io && i < nset; ++i) remove_attr(C, io->names[i]);
    remove_attr(C, s_cbstruct);
  }
  unpublish(&rec);
  if (PyErr_Occurred()) return record_exception(C);
  return failed ? 1006 : result;
}

int run_protocol(PyObject *C, VRNCENVptr env, void *cbdata, int wherefrom, int from_engine) {
  return run_protocol_io(C, env, cbdata, wherefrom, from_engine, nullptr);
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
  CallbackLock *lk = handle_lock(handle, attr_text(lp_kind_attr(w), "_simplex_callback"));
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
  CallbackLock *lk = handle_lock(handle, attr_text(attr, "_network_callback"));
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


/* ------------------------------------------------------------------------ */
/* The MIP bridges */

PyObject *s_mip, *s_probing, *s_fraccut, *s_disjcut, *s_flowmir, *s_branch, *s_lazycon, *s_usercut, *s_node,
    *s_heuristic, *s_incumbent, *s_solve;
PyObject *s_branch_type, *s_sos, *s_node_count, *s_bound_count, *s_node_begin, *s_index, *s_lu, *s_bounds,
    *s_node_estimate, *s_useraction, *s_node_number, *s_objective_value, *s_x, *s_check_feasibility,
    *s_is_feasible;

PyObject *mip_kind_attr(int w) {
  switch (w) {
    case 101: return s_mip;
    case 107: return s_probing;
    case 108: return s_fraccut;
    case 109: return s_disjcut;
    case 110: return s_flowmir;
    default: return nullptr;
  }
}

/* The frame of the MIP bridges: the handle's lock, waited for with the
 * interpreter lock released, then run(C) on the callback object found under
 * attr (chosen by where-from after the wait when attr is null).  Without the
 * object the result is absent. */
template <class Run>
int mip_frame(PyObject *handle, PyObject *attr, int w, int absent, Run run) {
  PyGILState_STATE g = PyGILState_Ensure();
  PyObject *et, *ev, *etb;
  PyErr_Fetch(&et, &ev, &etb);
  Py_INCREF(handle);
  int result = 1006; /* also without a live `_lock` */
  CallbackLock *lk = handle_lock(handle, attr_text(attr ? attr : mip_kind_attr(w), "_MIP_callback"));
  if (lk) {
    PyObject *C = attr ? optional_attr(handle, attr) : nullptr;
    int e = lock_wait(lk);
    bool known = true;
    if (!attr) {
      PyObject *a = mip_kind_attr(w);
      known = a != nullptr;
      C = a ? optional_attr(handle, a) : nullptr;
    }
    if (e != 0) {
      result = reentered(C);
    } else {
      result = !known ? 1006 : C ? run(C) : absent;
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

/* Reads attribute name of C as an int (its low 32 bits) and removes it. */
bool read_int(PyObject *C, PyObject *name, int *out) {
  PyObject *v = PyObject_GetAttr(C, name);
  if (!v) return false;
  long x = PyLong_AsLong(v);
  Py_DECREF(v);
  if (x == -1 && PyErr_Occurred()) return false;
  *out = static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long>(x)));
  remove_attr(C, name);
  return true;
}

bool read_double(PyObject *C, PyObject *name, double *out) {
  PyObject *v = PyObject_GetAttr(C, name);
  if (!v) return false;
  double x = PyFloat_AsDouble(v);
  Py_DECREF(v);
  if (x == -1.0 && PyErr_Occurred()) return false;
  *out = x;
  remove_attr(C, name);
  return true;
}

/* The columns of `_x` and of the vector an engine call passes.  `_x` holds
 * the columns of the user's problem (item 17).  When the callbacks see the
 * presolved problem (VRN_PARAM_MIPCBREDLP not 0 after a presolve), the
 * engine's vector is of that problem (VRNgetcallbacklp) instead: `_x` then
 * shows it uncrushed into the user's columns, and values handed back are
 * crushed into it. */
struct ColumnView {
  long long n = -1;          /* columns of the user's problem; -1 when the engine does not tell them */
  VRNCLPptr user = nullptr;  /* the user's problem, when the vector is of its presolved problem */
  long long nwork = 0;       /* the columns of the engine's vector then */
  double *shown = nullptr;   /* the engine's vector in the user's columns then (owned) */
  ColumnView() = default;
  ColumnView(const ColumnView &) = delete;
  ColumnView &operator=(const ColumnView &) = delete;
  ~ColumnView() { std::free(shown); }
  /* the values `_x` starts with */
  const double *values(const double *x) const { return shown ? shown : x; }
};

/* The view of the engine's vector x in a call of where-from w; n stays -1
 * when a step fails (the bridge gives 1006 without a Python call). */
void column_view(VRNCENVptr env, void *cbdata, int w, const double *x, ColumnView *v) {
  VRNCLPptr user = nullptr, work = nullptr;
  if (VRNLgetcallbackinfo(env, cbdata, w, 17, &user) != 0 || !user) return;
  if (VRNLgetcallbacklp(env, cbdata, w, &work) != 0 || !work) return;
  const int n = VRNLgetnumcols(env, user);
  if (n < 0) return;
  if (work != user) {
    const int nwork = VRNLgetnumcols(env, work);
    double *shown = static_cast<double *>(std::malloc(sizeof(double) * static_cast<size_t>(n > 0 ? n : 1)));
    if (nwork < 0 || !shown || VRNLuncrushx(env, user, shown, x) != 0) {
      std::free(shown);
      return;
    }
    v->user = user;
    v->nwork = nwork;
    v->shown = shown;
  }
  v->n = n;
}

/* The column values of `_x`: n numbers, all converted (into a block of the
 * call) before any of them is written, so that a bad list leaves the engine's
 * array as it was.  Through a view of the presolved problem, values that
 * differ from those shown are crushed into it. */
bool read_x(PyObject *C, VRNCENVptr env, const ColumnView &view, double *x) {
  const long long n = view.n;
  PyObject *v = PyObject_GetAttr(C, s_x);
  if (!v) return false;
  bool ok = false;
  double *buf = nullptr, *crushed = nullptr;
  if (!PyList_Check(v)) {
    PyErr_SetString(PyExc_TypeError, "_x must be a list of floats");
  } else if (PyList_GET_SIZE(v) < n) {
    PyErr_Format(PyExc_IndexError, "_x holds %zd values for %lld columns", PyList_GET_SIZE(v), n);
  } else if (n > 0 && !(buf = static_cast<double *>(std::malloc(sizeof(double) * static_cast<size_t>(n))))) {
    PyErr_NoMemory();
  } else {
    ok = true;
    for (long long i = 0; ok && i < n; ++i) {
      double d = PyFloat_AsDouble(PyList_GET_ITEM(v, i));
      if (d == -1.0 && PyErr_Occurred()) ok = false;
      buf[i] = d;
    }
    const size_t bytes = sizeof(double) * static_cast<size_t>(n > 0 ? n : 0);
    if (ok && n > 0 && !view.shown) {
      std::memcpy(x, buf, bytes);
    } else if (ok && n > 0 && std::memcmp(buf, view.shown, bytes) != 0) {
      const size_t work_bytes = sizeof(double) * static_cast<size_t>(view.nwork > 0 ? view.nwork : 1);
      int st = 1001; /* out of memory */
      if ((crushed = static_cast<double *>(std::malloc(work_bytes)))) st = VRNLcrushx(env, view.user, buf, crushed);
      if (st == 0) {
        std::memcpy(x, crushed, sizeof(double) * static_cast<size_t>(view.nwork));
      } else {
        ok = false;
        PyErr_Format(PyExc_ValueError, "_x cannot be carried into the presolved problem (status %d)", st);
      }
    }
  }
  std::free(buf);
  std::free(crushed);
  Py_DECREF(v);
  if (ok) remove_attr(C, s_x);
  return ok;
}

int mip_bridge(VRNCENVptr env, void *cbdata, int w, PyObject *handle, int from_engine) {
  return mip_frame(handle, nullptr, w, 0,
                   [&](PyObject *C) { return run_protocol(C, env, cbdata, w, from_engine); });
}

struct ActionOut {
  int *useraction;
};

bool read_action(PyObject *C, void *ctx) {
  ActionOut *o = static_cast<ActionOut *>(ctx);
  int v = 0;
  if (!read_int(C, s_useraction, &v)) return false;
  *o->useraction = v;
  return true;
}

/* Lazy-constraint, user-cut and solve bridges: `_useraction` in and out. */
int action_bridge(VRNCENVptr env, void *cbdata, int w, PyObject *handle, int from_engine, PyObject *attr,
                  int *useraction) {
  return mip_frame(handle, attr, w, 1006, [&](PyObject *C) {
    ActionOut out{useraction};
    CallIo io;
    io.add(s_useraction, PyLong_FromLong(0));
    io.read = read_action;
    io.ctx = &out;
    return run_protocol_io(C, env, cbdata, w, from_engine, &io);
  });
}

struct BranchIn {
  int brtype, sos, nodecnt, bdcnt;
  const int *nodebeg, *indices;
  const char *lu;
  const double *bd, *nodeest;
};

int branch_bridge(VRNCENVptr env, void *cbdata, int w, PyObject *handle, int from_engine, const BranchIn &b,
                  int *useraction) {
  return mip_frame(handle, s_branch, w, 0, [&](PyObject *C) {
    *useraction = 0;
    ActionOut out{useraction};
    CallIo io;
    char t = static_cast<char>(b.brtype);
    io.add(s_branch_type, PyBytes_FromStringAndSize(&t, 1));
    io.add(s_sos, PyLong_FromLong(b.sos));
    io.add(s_node_count, PyLong_FromLong(b.nodecnt));
    io.add(s_bound_count, PyLong_FromLong(b.bdcnt));
    io.add(s_node_begin, vp_int_list(b.nodebeg, b.nodebeg ? b.nodecnt : 0));
    io.add(s_index, vp_int_list(b.indices, b.indices ? b.bdcnt : 0));
    io.add(s_lu, PyUnicode_DecodeUTF8(b.lu ? b.lu : "", b.lu && b.bdcnt > 0 ? b.bdcnt : 0, "surrogateescape"));
    io.add(s_bounds, vp_double_list(b.bd, b.bd ? b.bdcnt : 0));
    io.add(s_node_estimate, vp_double_list(b.nodeest, b.nodeest ? b.nodecnt : 0));
    io.add(s_useraction, PyLong_FromLong(0));
    io.read = read_action;
    io.ctx = &out;
    return run_protocol_io(C, env, cbdata, w, from_engine, &io);
  });
}

struct NodeOut {
  long long *nodeindex;
  int *useraction;
};

bool read_node(PyObject *C, void *ctx) {
  NodeOut *o = static_cast<NodeOut *>(ctx);
  int v = 0;
  bool ok = read_int(C, s_useraction, &v);
  if (ok) *o->useraction = v;
  PyObject *nn = PyObject_GetAttr(C, s_node_number);
  if (!nn) return false;
  long long k = PyLong_AsLongLong(nn);
  Py_DECREF(nn);
  if (k == -1) return false; /* also a failed conversion, its exception pending */
  *o->nodeindex = k;
  return ok;
}

int node_bridge(VRNCENVptr env, void *cbdata, int w, PyObject *handle, int from_engine, long long *nodeindex,
                int *useraction) {
  return mip_frame(handle, s_node, w, 1006, [&](PyObject *C) {
    NodeOut out{nodeindex, useraction};
    CallIo io;
    io.add(s_node_number, PyLong_FromLong(0));
    io.add(s_useraction, PyLong_FromLong(0));
    io.read = read_node;
    io.ctx = &out;
    return run_protocol_io(C, env, cbdata, w, from_engine, &io);
  });
}

struct SolutionOut {
  VRNCENVptr env;
  double *objval; /* heuristic only */
  double *x;
  const ColumnView *view;
  int *flag; /* check-feasibility or is-feasible */
  PyObject *flag_name;
  int *useraction;
};

bool read_solution(PyObject *C, void *ctx) {
  SolutionOut *o = static_cast<SolutionOut *>(ctx);
  int v = 0;
  if (!read_int(C, s_useraction, &v)) return false;
  *o->useraction = v;
  if (!read_int(C, o->flag_name, &v)) return false;
  *o->flag = v;
  if (!read_x(C, o->env, *o->view, o->x)) return false;
  if (o->objval) {
    double d = 0;
    if (!read_double(C, s_objective_value, &d)) return false;
    *o->objval = d;
  }
  return true;
}

int heuristic_bridge(VRNCENVptr env, void *cbdata, int w, PyObject *handle, int from_engine, const ColumnView &view,
                     double *objval, double *x, int *checkfeas, int *useraction) {
  return mip_frame(handle, s_heuristic, w, 1006, [&](PyObject *C) {
    if (view.n < 0) return 1006;
    SolutionOut out{env, objval, x, &view, checkfeas, s_check_feasibility, useraction};
    CallIo io;
    io.add(s_objective_value, PyFloat_FromDouble(*objval));
    io.add(s_x, vp_double_list(view.values(x), view.n));
    io.add(s_check_feasibility, PyLong_FromLong(0));
    io.add(s_useraction, PyLong_FromLong(0));
    io.read = read_solution;
    io.ctx = &out;
    return run_protocol_io(C, env, cbdata, w, from_engine, &io);
  });
}

int incumbent_bridge(VRNCENVptr env, void *cbdata, int w, PyObject *handle, int from_engine, const ColumnView &view,
                     double objval, double *x, int *isfeas, int *useraction) {
  return mip_frame(handle, s_incumbent, w, 1006, [&](PyObject *C) {
    if (view.n < 0) return 1006;
    SolutionOut out{env, nullptr, x, &view, isfeas, s_is_feasible, useraction};
    CallIo io;
    io.add(s_objective_value, PyFloat_FromDouble(objval));
    io.add(s_x, vp_double_list(view.values(x), view.n));
    io.add(s_is_feasible, PyLong_FromLong(1));
    io.add(s_useraction, PyLong_FromLong(*useraction));
    io.read = read_solution;
    io.ctx = &out;
    return run_protocol_io(C, env, cbdata, w, from_engine, &io);
  });
}

/* ------------------------------------------------------------------------ */
/* User handles given to the engine: the objects on which the engine holds a
 * reference (node and callback user handles), with the number of references
 * it holds.  Guarded by the interpreter lock. */

std::unordered_map<PyObject *, long> *g_user_handles;

void user_handle_record(PyObject *o) {
  if (!g_user_handles) g_user_handles = new std::unordered_map<PyObject *, long>();
  ++(*g_user_handles)[o];
}

/* One recorded reference at p let go of by the record; the object (whose
 * reference passes to the caller), or null when p is no handle the engine
 * holds. */
PyObject *user_handle_unrecord(const void *p) {
  if (!g_user_handles || !p) return nullptr;
  auto it = g_user_handles->find(static_cast<PyObject *>(const_cast<void *>(p)));
  if (it == g_user_handles->end()) return nullptr;
  PyObject *o = it->first;
  if (--it->second == 0) g_user_handles->erase(it);
  return o;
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

/* ------------------------------------------------------------------------ */
/* The MIP bridges as the engine calls them */

extern "C" int mipcallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
  return mip_bridge(env, cbdata, wherefrom, static_cast<PyObject *>(handle), 1);
}

extern "C" int branchcallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int brtype,
                                      int sos, int nodecnt, int bdcnt, const int *nodebeg, const int *indices,
                                      const char *lu, const double *bd, const double *nodeest, int *useraction) {
  BranchIn b{brtype, sos, nodecnt, bdcnt, nodebeg, indices, lu, bd, nodeest};
  return branch_bridge(env, cbdata, wherefrom, static_cast<PyObject *>(handle), 1, b, useraction);
}

extern "C" int lazyconcallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *useraction) {
  return action_bridge(env, cbdata, wherefrom, static_cast<PyObject *>(handle), 1, s_lazycon, useraction);
}

extern "C" int usercutcallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *useraction) {
  return action_bridge(env, cbdata, wherefrom, static_cast<PyObject *>(handle), 1, s_usercut, useraction);
}

extern "C" int solvecallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *useraction) {
  return action_bridge(env, cbdata, wherefrom, static_cast<PyObject *>(handle), 1, s_solve, useraction);
}

extern "C" int nodecallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, long long *nodeindex,
                                    int *useraction) {
  return node_bridge(env, cbdata, wherefrom, static_cast<PyObject *>(handle), 1, nodeindex, useraction);
}

extern "C" int heuristiccallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, double *objval,
                                         double *x, int *checkfeas, int *useraction) {
  ColumnView view;
  column_view(env, cbdata, wherefrom, x, &view);
  return heuristic_bridge(env, cbdata, wherefrom, static_cast<PyObject *>(handle), 1, view, objval, x, checkfeas,
                          useraction);
}

extern "C" int incumbentcallbackfuncwrap(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, double objval,
                                         double *x, int *isfeas, int *useraction) {
  ColumnView view;
  column_view(env, cbdata, wherefrom, x, &view);
  return incumbent_bridge(env, cbdata, wherefrom, static_cast<PyObject *>(handle), 1, view, objval, x, isfeas,
                          useraction);
}

/* The engine deletes a node whose user handle is an object it holds a
 * reference on: that reference is dropped.  Any other handle is not a Python
 * object of the module's making and is left alone. */
extern "C" void deletenodecallbackfuncwrap(VRNCENVptr, int, void *, long long, void *nodehandle) {
  if (!nodehandle) return;
  PyGILState_STATE g = PyGILState_Ensure();
  PyObject *et, *ev, *etb;
  PyErr_Fetch(&et, &ev, &etb);
  PyObject *o = user_handle_unrecord(nodehandle);
  Py_XDECREF(o);
  PyErr_Restore(et, ev, etb);
  PyGILState_Release(g);
}

extern "C" int setpydel(VRNENVptr env) { return VRNLsetdeletenodecallbackfunc(env, deletenodecallbackfuncwrap, nullptr); }

extern "C" int delpydel(VRNENVptr env) { return VRNLsetdeletenodecallbackfunc(env, nullptr, nullptr); }

extern "C" void vp_user_handle_given(PyObject *o) {
  Py_INCREF(o);
  user_handle_record(o);
}

extern "C" void vp_user_handle_returned(PyObject *o) {
  PyObject *r = user_handle_unrecord(o);
  Py_XDECREF(r);
}

extern "C" PyObject *vp_user_handle_known(const void *p) {
  if (!g_user_handles || !p) return nullptr;
  auto it = g_user_handles->find(static_cast<PyObject *>(const_cast<void *>(p)));
  return it == g_user_handles->end() ? nullptr : it->first;
}

extern "C" PyObject *vp_user_handle_taken(const void *p) { return user_handle_unrecord(p); }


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
               {&s_tuning, "_tuning_callback"},
               {&s_mip, "_MIP_callback"},
               {&s_probing, "_probing_callback"},
               {&s_fraccut, "_fractional_cut_callback"},
               {&s_disjcut, "_disjunctive_cut_callback"},
               {&s_flowmir, "_flow_MIR_cut_callback"},
               {&s_branch, "_branch_callback"},
               {&s_lazycon, "_lazycon_callback"},
               {&s_usercut, "_usercut_callback"},
               {&s_node, "_node_callback"},
               {&s_heuristic, "_heuristic_callback"},
               {&s_incumbent, "_incumbent_callback"},
               {&s_solve, "_solve_callback"},
               {&s_branch_type, "_branch_type"},
               {&s_sos, "_sos"},
               {&s_node_count, "_node_count"},
               {&s_bound_count, "_bound_count"},
               {&s_node_begin, "_node_begin"},
               {&s_index, "_index"},
               {&s_lu, "_lu"},
               {&s_bounds, "_bounds"},
               {&s_node_estimate, "_node_estimate"},
               {&s_useraction, "_useraction"},
               {&s_node_number, "_node_number"},
               {&s_objective_value, "_objective_value"},
               {&s_x, "_x"},
               {&s_check_feasibility, "_check_feasibility"},
               {&s_is_feasible, "_is_feasible"}};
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


// The Python-callable form of a bridge that takes only the four callback
// arguments: parsed as "OOOO", the interpreter lock let go around the bridge.
template <class Bridge>
PyObject *four_argument_wrapper(PyObject *args, const char *name, Bridge bridge) {
  VRNCENVptr env;
  void *cbdata;
  int w, st;
  PyObject *h;
  const std::string fmt = std::string("OOOO:") + name;
  if (!bridge_args(args, fmt.c_str(), name, &env, &cbdata, &w, &h)) return nullptr;
  VpCall direct;
  vp_call_enter(&direct, 1);
  Py_BEGIN_ALLOW_THREADS st = bridge(env, cbdata, w, h);
  Py_END_ALLOW_THREADS vp_call_leave(&direct, name, st);
  return PyLong_FromLong(st);
}

}  // namespace

extern "C" PyObject *_wrap_lpcallbackfuncwrap(PyObject *, PyObject *args) {
  return four_argument_wrapper(args, "lpcallbackfuncwrap",
                               [](VRNCENVptr e, void *d, int w, PyObject *h) { return lp_bridge(e, d, w, h, 0); });
}

extern "C" PyObject *_wrap_netcallbackfuncwrap(PyObject *, PyObject *args) {
  return four_argument_wrapper(args, "netcallbackfuncwrap",
                               [](VRNCENVptr e, void *d, int w, PyObject *h) {
                                 return single_bridge(e, d, w, h, 0, s_network);
                               });
}

extern "C" PyObject *_wrap_tuningcallbackfuncwrap(PyObject *, PyObject *args) {
  return four_argument_wrapper(args, "tuningcallbackfuncwrap",
                               [](VRNCENVptr e, void *d, int w, PyObject *h) {
                                 return single_bridge(e, d, w, h, 0, s_tuning);
                               });
}

extern "C" PyObject *_wrap_infocallbackfuncwrap(PyObject *, PyObject *args) {
  return four_argument_wrapper(args, "infocallbackfuncwrap",
                               [](VRNCENVptr e, void *d, int w, PyObject *h) { return info_bridge(e, d, w, h, 0); });
}

namespace {

/* A cell of the kind holding at least need elements, for an argument the
 * bridge writes or reads (None refused: the bridge goes through it). */
bool cell_arg(PyObject *o, const VpType *ty, long long need, void **out, const char *fname, int argn,
              const char *type) {
  if (o == Py_None) {
    PyErr_Format(PyExc_ValueError, "invalid null reference in method '%s', argument %d of type '%s'", fname, argn,
                 type);
    return false;
  }
  Py_ssize_t count = -1;
  int rc = vp_conv_ptr(o, ty, out, &count);
  if (rc != VP_OK) {
    vp_arg_error(rc == VP_VALUE_ERROR ? rc : VP_ERROR, fname, argn, type);
    return false;
  }
  return vp_check_extent(count, need, fname, argn) == 0;
}

/* An array the bridge reads need elements of; None only when need is 0. */
bool array_arg(PyObject *o, const VpType *ty, long long need, void **out, const char *fname, int argn,
               const char *type) {
  if (o == Py_None && need <= 0) {
    *out = nullptr;
    return true;
  }
  return cell_arg(o, ty, need, out, fname, argn, type);
}

/* A value read through a cell: "VRNDIM" through an int cell, "VRNCNT"
 * through a 64-bit cell. */
bool deref_arg(PyObject *o, bool wide, long long *out, const char *fname, int argn) {
  void *p = nullptr;
  const char *type = wide ? "VRNCNT" : "VRNDIM";
  if (!cell_arg(o, wide ? &vt_p_long_long : &vt_p_int, 1, &p, fname, argn, type)) return false;
  *out = wide ? *static_cast<long long *>(p) : *static_cast<int *>(p);
  return true;
}

bool int_arg(PyObject *o, int *out, const char *fname, int argn) {
  int rc = vp_conv_int(o, out);
  if (rc != VP_OK) vp_arg_error(rc, fname, argn, "int");
  return rc == VP_OK;
}

/* The first four arguments of a bridge wrapper given more. */
bool head_args(PyObject *args, Py_ssize_t n, const char *F, VRNCENVptr *env, void **cbdata, int *w, PyObject **h) {
  if (PyTuple_GET_SIZE(args) != n) {
    /* the interpreter's own text for a wrong count */
    PyErr_Format(PyExc_TypeError, "%s() takes exactly %zd arguments (%zd given)", F, n, PyTuple_GET_SIZE(args));
    return false;
  }
  PyObject *head = PyTuple_GetSlice(args, 0, 4);
  if (!head) return false;
  std::string fmt = std::string("OOOO:") + F;
  bool ok = bridge_args(head, fmt.c_str(), F, env, cbdata, w, h);
  Py_DECREF(head);
  return ok;
}

}  // namespace

extern "C" PyObject *_wrap_mipcallbackfuncwrap(PyObject *, PyObject *args) {
  return four_argument_wrapper(args, "mipcallbackfuncwrap",
                               [](VRNCENVptr e, void *d, int w, PyObject *h) { return mip_bridge(e, d, w, h, 0); });
}

extern "C" PyObject *_wrap_branchcallbackfuncwrap(PyObject *, PyObject *args) {
  const char *F = "branchcallbackfuncwrap";
  VRNCENVptr env;
  void *cbdata;
  int w, st;
  PyObject *h;
  PyObject *o[10];
  if (!head_args(args, 14, F, &env, &cbdata, &w, &h)) return nullptr;
  for (int i = 0; i < 10; ++i) o[i] = PyTuple_GET_ITEM(args, 4 + i);
  BranchIn b{};
  long long sos = 0, bdcnt = 0;
  void *p[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  int *useraction = nullptr;
  char *lu = nullptr;
  int lu_alloc = 0;
  if (!int_arg(o[0], &b.brtype, F, 5) || !deref_arg(o[1], false, &sos, F, 6) || !int_arg(o[2], &b.nodecnt, F, 7) ||
      !deref_arg(o[3], false, &bdcnt, F, 8))
    return nullptr;
  b.sos = static_cast<int>(sos);
  b.bdcnt = static_cast<int>(bdcnt);
  if (!array_arg(o[4], &vt_p_int, b.nodecnt, &p[0], F, 9, "VRNDIM const *") ||
      !array_arg(o[5], &vt_p_int, b.bdcnt, &p[1], F, 10, "VRNDIM const *"))
    return nullptr;
  int rc = vp_conv_text(o[6], &lu, &lu_alloc);
  if (rc != VP_OK) return vp_arg_error(VP_TYPE_ERROR, F, 11, "char const *");
  /* one bound kind per bound: never read past the text */
  if (b.bdcnt > 0 && (!lu || static_cast<long long>(std::strlen(lu)) < b.bdcnt)) {
    if (lu_alloc) std::free(lu);
    return vp_arg_error(VP_TYPE_ERROR, F, 11, "char const *");
  }
  if (!array_arg(o[7], &vt_p_double, b.bdcnt, &p[2], F, 12, "double const *") ||
      !array_arg(o[8], &vt_p_double, b.nodecnt, &p[3], F, 13, "double const *") ||
      !cell_arg(o[9], &vt_p_int, 1, &p[4], F, 14, "int *")) {
    if (lu_alloc) std::free(lu);
    return nullptr;
  }
  b.nodebeg = static_cast<const int *>(p[0]);
  b.indices = static_cast<const int *>(p[1]);
  b.lu = lu;
  b.bd = static_cast<const double *>(p[2]);
  b.nodeest = static_cast<const double *>(p[3]);
  useraction = static_cast<int *>(p[4]);
  VpCall direct; /* a bridge called from Python keeps no exception */
  vp_call_enter(&direct, 1);
  Py_BEGIN_ALLOW_THREADS st = branch_bridge(env, cbdata, w, h, 0, b, useraction);
  Py_END_ALLOW_THREADS vp_call_leave(&direct, "", st); if (lu_alloc) std::free(lu);
  return PyLong_FromLong(st);
}

namespace {

PyObject *action_wrapper(PyObject *args, const char *F, PyObject *attr) {
  VRNCENVptr env;
  void *cbdata, *ua = nullptr;
  int w, st;
  PyObject *h;
  if (!head_args(args, 5, F, &env, &cbdata, &w, &h) ||
      !cell_arg(PyTuple_GET_ITEM(args, 4), &vt_p_int, 1, &ua, F, 5, "int *"))
    return nullptr;
  VpCall direct; /* a bridge called from Python keeps no exception */
  vp_call_enter(&direct, 1);
  Py_BEGIN_ALLOW_THREADS st = action_bridge(env, cbdata, w, h, 0, attr, static_cast<int *>(ua));
  Py_END_ALLOW_THREADS vp_call_leave(&direct, "", st); return PyLong_FromLong(st);
}

}  // namespace

extern "C" PyObject *_wrap_lazyconcallbackfuncwrap(PyObject *, PyObject *args) {
  return action_wrapper(args, "lazyconcallbackfuncwrap", s_lazycon);
}

extern "C" PyObject *_wrap_usercutcallbackfuncwrap(PyObject *, PyObject *args) {
  return action_wrapper(args, "usercutcallbackfuncwrap", s_usercut);
}

extern "C" PyObject *_wrap_solvecallbackfuncwrap(PyObject *, PyObject *args) {
  return action_wrapper(args, "solvecallbackfuncwrap", s_solve);
}

extern "C" PyObject *_wrap_nodecallbackfuncwrap(PyObject *, PyObject *args) {
  const char *F = "nodecallbackfuncwrap";
  VRNCENVptr env;
  void *cbdata;
  int w, st;
  PyObject *h;
  if (!head_args(args, 6, F, &env, &cbdata, &w, &h)) return nullptr;
  void *ni = nullptr, *ua = nullptr;
  if (!cell_arg(PyTuple_GET_ITEM(args, 4), &vt_p_long_long, 1, &ni, F, 5, "VRNCNT *") ||
      !cell_arg(PyTuple_GET_ITEM(args, 5), &vt_p_int, 1, &ua, F, 6, "int *"))
    return nullptr;
  VpCall direct; /* a bridge called from Python keeps no exception */
  vp_call_enter(&direct, 1);
  Py_BEGIN_ALLOW_THREADS st =
      node_bridge(env, cbdata, w, h, 0, static_cast<long long *>(ni), static_cast<int *>(ua));
  Py_END_ALLOW_THREADS vp_call_leave(&direct, "", st); return PyLong_FromLong(st);
}

namespace {

/* Arguments 6 to 8 of the heuristic and incumbent bridges: the column values
 * (called from Python there is no user problem: the columns are those of the
 * array given) and two int cells. */
bool solution_args(PyObject *args, const char *F, double **x, Py_ssize_t *n, int **flag, int **useraction) {
  void *p = nullptr, *f = nullptr, *ua = nullptr;
  *n = -1;
  PyObject *xo = PyTuple_GET_ITEM(args, 5);
  if (xo != Py_None && vp_conv_ptr(xo, &vt_p_double, &p, n) != VP_OK) {
    vp_arg_error(VP_ERROR, F, 6, "double *");
    return false;
  }
  if (!p) *n = 0;
  if (*n < 0) {
    vp_arg_error(VP_VALUE_ERROR, F, 6, "double *");
    return false;
  }
  if (!cell_arg(PyTuple_GET_ITEM(args, 6), &vt_p_int, 1, &f, F, 7, "int *") ||
      !cell_arg(PyTuple_GET_ITEM(args, 7), &vt_p_int, 1, &ua, F, 8, "int *"))
    return false;
  *x = static_cast<double *>(p);
  *flag = static_cast<int *>(f);
  *useraction = static_cast<int *>(ua);
  return true;
}

}  // namespace

extern "C" PyObject *_wrap_heuristiccallbackfuncwrap(PyObject *, PyObject *args) {
  const char *F = "heuristiccallbackfuncwrap";
  VRNCENVptr env;
  void *cbdata, *ov = nullptr;
  int w, st, *cf, *ua;
  double *x;
  Py_ssize_t n;
  PyObject *h;
  if (!head_args(args, 8, F, &env, &cbdata, &w, &h) ||
      !cell_arg(PyTuple_GET_ITEM(args, 4), &vt_p_double, 1, &ov, F, 5, "double *") ||
      !solution_args(args, F, &x, &n, &cf, &ua))
    return nullptr;
  ColumnView view;
  view.n = n;
  VpCall direct; /* a bridge called from Python keeps no exception */
  vp_call_enter(&direct, 1);
  Py_BEGIN_ALLOW_THREADS st = heuristic_bridge(env, cbdata, w, h, 0, view, static_cast<double *>(ov), x, cf, ua);
  Py_END_ALLOW_THREADS vp_call_leave(&direct, "", st); return PyLong_FromLong(st);
}

extern "C" PyObject *_wrap_incumbentcallbackfuncwrap(PyObject *, PyObject *args) {
  const char *F = "incumbentcallbackfuncwrap";
  VRNCENVptr env;
  void *cbdata;
  int w, st, *fe, *ua;
  double *x, ov = 0;
  Py_ssize_t n;
  PyObject *h;
  if (!head_args(args, 8, F, &env, &cbdata, &w, &h)) return nullptr;
  int rc = vp_conv_double(PyTuple_GET_ITEM(args, 4), &ov);
  if (rc != VP_OK) return vp_arg_error(rc == VP_OVERFLOW_ERROR ? rc : VP_TYPE_ERROR, F, 5, "double");
  if (!solution_args(args, F, &x, &n, &fe, &ua)) return nullptr;
  ColumnView view;
  view.n = n;
  VpCall direct; /* a bridge called from Python keeps no exception */
  vp_call_enter(&direct, 1);
  Py_BEGIN_ALLOW_THREADS st = incumbent_bridge(env, cbdata, w, h, 0, view, ov, x, fe, ua);
  Py_END_ALLOW_THREADS vp_call_leave(&direct, "", st); return PyLong_FromLong(st);
}

/* From Python the node handle is the object itself: its reference is dropped
 * only when the engine holds one on it (ValueError otherwise); None does
 * nothing. */
extern "C" PyObject *_wrap_deletenodecallbackfuncwrap(PyObject *, PyObject *args) {
  const char *F = "deletenodecallbackfuncwrap";
  PyObject *o[5];
  if (!PyArg_ParseTuple(args, "OOOOO:deletenodecallbackfuncwrap", &o[0], &o[1], &o[2], &o[3], &o[4])) return nullptr;
  void *p = nullptr;
  int rc = vp_conv_ptr(o[0], &vt_p_vrnenv, &p, nullptr);
  if (rc != VP_OK) return vp_arg_error(rc == VP_VALUE_ERROR ? rc : VP_ERROR, F, 1, "VRNCENVptr");
  int w = 0;
  long long seq = 0;
  if (!int_arg(o[1], &w, F, 2) || !deref_arg(o[3], true, &seq, F, 4)) return nullptr;
  if (o[4] == Py_None) Py_RETURN_NONE;
  if (!vp_user_handle_known(o[4])) {
    PyErr_Format(PyExc_ValueError, "in method '%s', argument 5: the engine holds no reference on this object", F);
    return nullptr;
  }
  deletenodecallbackfuncwrap(static_cast<VRNCENVptr>(p), w, nullptr, seq, o[4]);
  Py_RETURN_NONE;
}

namespace {
PyObject *pydel_wrapper(PyObject *args, const char *format, const char *F, int (*fn)(VRNENVptr)) {
  PyObject *o;
  if (!PyArg_ParseTuple(args, format, &o)) return nullptr;
  void *p = nullptr;
  int rc = vp_conv_ptr(o, &vt_p_vrnenv, &p, nullptr);
  if (rc != VP_OK) return vp_arg_error(rc == VP_VALUE_ERROR ? rc : VP_ERROR, F, 1, "VRNENVptr");
  int st;
  Py_BEGIN_ALLOW_THREADS st = fn(static_cast<VRNENVptr>(p));
  Py_END_ALLOW_THREADS return PyLong_FromLong(st);
}
}  // namespace

extern "C" PyObject *_wrap_setpydel(PyObject *, PyObject *args) {
  return pydel_wrapper(args, "O:setpydel", "setpydel", setpydel);
}

extern "C" PyObject *_wrap_delpydel(PyObject *, PyObject *args) {
  return pydel_wrapper(args, "O:delpydel", "delpydel", delpydel);
}

/* The constraints of a proposed branch.  The library writes one right-hand
 * side, sense and row start per constraint whatever the space: a first call
 * with no arrays and space 0 tells the count, against which the arrays are
 * checked before the call that fills them.  A str given for the senses is
 * copied (what the library writes there stays in the copy). */
extern "C" PyObject *_wrap_VRNXgetcallbackbranchconstraints(PyObject *, PyObject *args) {
  const char *F = "VRNXgetcallbackbranchconstraints";
  PyObject *o[11];
  if (!PyArg_ParseTuple(args, "OOOOOOOOOOO:VRNXgetcallbackbranchconstraints", &o[0], &o[1], &o[2], &o[3], &o[4],
                        &o[5], &o[6], &o[7], &o[8], &o[9], &o[10]))
    return nullptr;
  VRNCENVptr env;
  void *cbdata;
  int w;
  if (vp_callback_record(o[0], &env, &cbdata, &w) != 0) return nullptr;
  int which = 0, space = 0;
  if (!int_arg(o[1], &which, F, 4)) return nullptr;
  void *p[7] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  Py_ssize_t n[7] = {-1, -1, -1, -1, -1, -1, -1};
  const VpType *ty[7] = {&vt_p_int, &vt_p_int, &vt_p_double, nullptr, &vt_p_int, &vt_p_int, &vt_p_double};
  const char *tt[7] = {"int *", "int *", "double *", "char *", "int *", "int *", "double *"};
  for (int k = 0; k < 7; ++k) {
    if (k == 3) {
      if (o[5] != Py_None && !PyUnicode_Check(o[5])) return vp_arg_error(VP_TYPE_ERROR, F, 8, "char *");
      continue;
    }
    if (vp_conv_ptr(o[2 + k], ty[k], &p[k], &n[k]) != VP_OK) return vp_arg_error(VP_ERROR, F, 5 + k, tt[k]);
  }
  if (!int_arg(o[9], &space, F, 12)) return nullptr;
  void *sur = nullptr;
  Py_ssize_t nsur = -1;
  if (vp_conv_ptr(o[10], &vt_p_int, &sur, &nsur) != VP_OK) return vp_arg_error(VP_ERROR, F, 13, "int *");
  if ((p[0] && vp_check_extent(n[0], 1, F, 5)) || (p[1] && vp_check_extent(n[1], 1, F, 6)) ||
      (sur && vp_check_extent(nsur, 1, F, 13)) || (space > 0 && p[5] && vp_check_extent(n[5], space, F, 10)) ||
      (space > 0 && p[6] && vp_check_extent(n[6], space, F, 11)))
    return nullptr;
  int count = 0, st;
  int nz0 = 0, sur0 = 0;
  Py_BEGIN_ALLOW_THREADS st = VRNSgetcallbackbranchconstraints(env, cbdata, w, which, &count, &nz0, nullptr, nullptr,
                                                               nullptr, nullptr, nullptr, 0, &sur0);
  Py_END_ALLOW_THREADS if (st != 0 && st != 1207) return PyLong_FromLong(st);
  if (count < 0) count = 0;
  if ((p[2] && vp_check_extent(n[2], count, F, 7)) || (p[4] && vp_check_extent(n[4], count, F, 9))) return nullptr;
  char *sense = nullptr;
  if (PyUnicode_Check(o[5])) {
    Py_ssize_t len = 0;
    const char *u = PyUnicode_AsUTF8AndSize(o[5], &len);
    if (!u) return vp_arg_error(VP_TYPE_ERROR, F, 8, "char *");
    size_t size = static_cast<size_t>(len > count ? len : count) + 1;
    sense = static_cast<char *>(std::calloc(size, 1));
    if (!sense) return PyErr_NoMemory();
    std::memcpy(sense, u, static_cast<size_t>(len));
  }
  Py_BEGIN_ALLOW_THREADS st = VRNSgetcallbackbranchconstraints(
      env, cbdata, w, which, static_cast<int *>(p[0]), static_cast<int *>(p[1]), static_cast<double *>(p[2]), sense,
      static_cast<int *>(p[4]), static_cast<int *>(p[5]), static_cast<double *>(p[6]), space, static_cast<int *>(sur));
  Py_END_ALLOW_THREADS std::free(sense);
  return PyLong_FromLong(st);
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

}  // namespace

/* The callback record argument of the callback-time wrappers: the published
 * record an int stands for (TypeError for another object, ValueError for an
 * address that is no record of a callback in progress). */
extern "C" int vp_callback_record(PyObject *o, VRNCENVptr *env, void **cbdata, int *wherefrom) {
  cb_struct r;
  if (!record_arg(o, &r)) return -1;
  *env = r.env;
  *cbdata = r.cbdata;
  *wherefrom = r.wherefrom;
  return 0;
}

namespace {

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
