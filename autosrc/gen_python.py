#!/usr/bin/env python3
"""Generate the wrappers, the method table and the constant table of the Python
extension module py35_virno1271.

Inputs:
  autosrc/catalogue/core.tsv, direct.tsv, bar.tsv, mip.tsv
                                 the operations (name, kind, result, parameters)
  autosrc/python_wrappers.tsv    which operations get a Python wrapper, and the
                                 argument kinds that the C types alone do not say
  autosrc/python_methods.tsv     the method table in its order, and where each
                                 function is made (or why it is not built)
  autosrc/python_records.tsv     the records accessed member by member
  autosrc/python_constants.tsv   the published constants (checked against the
                                 #define constants of virnolib.h,
                                 virnolib_params.h and virnolib_api.h;
                                 virnolib_constants.h is generated from it)
Outputs (into OUTDIR):
  py_wrappers.c       one _wrap_<name> function per wrapper and vp_generated_methods
  py_constants.c      vp_constants
  py_manifest.txt     the published names ("method NAME", "constant NAME") and
                      the functions not built ("left NAME<TAB>reason")

Usage: gen_python.py SOURCE_DIR GEN_INCLUDE_DIR OUTDIR
"""

import os
import re
import sys

VRNS_WIDTHS = {"NNZ": "int", "CNT": "VRNLONG", "SIZE": "VRNLONG", "NODECB": "VRNNODECALLBACKFUNC64"}
CLASSIC_WIDTHS = {"NNZ": "int", "CNT": "int", "SIZE": "int"}

HANDLES = {  # C type -> (type record, C type used in the call)
    "VRNCENVptr": "vt_p_vrnenv", "VRNENVptr": "vt_p_vrnenv",
    "VRNCLPptr": "vt_p_vrnlp", "VRNLPptr": "vt_p_vrnlp",
    "VRNCNETptr": "vt_p_vrnnet", "VRNNETptr": "vt_p_vrnnet",
    "VRNCHANNELptr": "vt_p_vrnchannel",
}
INTS = {"int", "VRNDIM", "VRNINT"}
# callback:KIND -> (bridge, slot of the installed objects)
CALLBACK_KINDS = {
    "lp": ("lpcallbackfuncwrap", "VP_CALLBACK_LP"), "net": ("netcallbackfuncwrap", "VP_CALLBACK_NET"),
    "tuning": ("tuningcallbackfuncwrap", "VP_CALLBACK_TUNING"), "info": ("infocallbackfuncwrap", "VP_CALLBACK_INFO"),
    "mip": ("mipcallbackfuncwrap", "VP_CALLBACK_MIP"), "branch": ("branchcallbackfuncwrap", "VP_CALLBACK_BRANCH"),
    "branchnosoln": ("branchcallbackfuncwrap", "VP_CALLBACK_BRANCH_NOSOLN"),
    "lazy": ("lazyconcallbackfuncwrap", "VP_CALLBACK_LAZY"), "usercut": ("usercutcallbackfuncwrap", "VP_CALLBACK_USERCUT"),
    "node": ("nodecallbackfuncwrap", "VP_CALLBACK_NODE"), "heuristic": ("heuristiccallbackfuncwrap", "VP_CALLBACK_HEURISTIC"),
    "incumbent": ("incumbentcallbackfuncwrap", "VP_CALLBACK_INCUMBENT"), "solve": ("solvecallbackfuncwrap", "VP_CALLBACK_SOLVE"),
}
CELL_KINDS = {  # C type of a handle cell's content -> registry kind of the cell
    "VRNLPptr": "VP_BLOCK_LP_CELL", "VRNENVptr": "VP_BLOCK_ENV_CELL", "VRNCHANNELptr": "VP_BLOCK_CHANNEL_CELL",
}
# Catalogue files read, in order of precedence (the table groups' core file
# first, then the operations exported outside the tables).
CATALOGUE_FILES = ("core.tsv", "direct.tsv", "bar.tsv", "mip.tsv", "qp.tsv", "distmip.tsv", "gc.tsv",
                   "socp.tsv", "edirect.tsv", "ext.tsv")


class GenError(Exception):
    pass


# --------------------------------------------------------------------------
# Catalogue

def split_params(text):
    text = text.strip()
    if text in ("", "void", "-"):
        return []
    return [p.strip() for p in text.split(",")]


def parse_param(decl, widths):
    m = re.match(r"^(.*?)([A-Za-z_][A-Za-z0-9_]*)$", decl.strip())
    if not m:
        raise GenError("cannot parse parameter %r" % decl)
    ctype = " ".join(m.group(1).split())
    for tok, w in widths.items():
        ctype = re.sub(r"\b%s\b" % tok, w, ctype)
    ctype = ctype.replace(" *", "*").replace("*", " *").replace("  ", " ").strip()
    return ctype, m.group(2)


def read_catalogue(src):
    ops = {}
    for fname in CATALOGUE_FILES:
        read_catalogue_file(os.path.join(src, "autosrc", "catalogue", fname), ops)
    return ops


def read_catalogue_file(path, ops):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) < 4 or cols[0] == "-":
                continue
            ops.setdefault(cols[0], (cols[1], cols[2], cols[3]))


def read_wrappers(src):
    rows = []
    path = os.path.join(src, "autosrc", "python_wrappers.tsv")
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) != 4:
                raise GenError("%s:%d: four columns expected" % (path, n))
            rows.append(cols)
    return rows


# --------------------------------------------------------------------------
# Argument kinds

def type_text(ctype):
    """The C type as the "in method" messages spell it."""
    t = ctype
    base = t.replace("const ", "").replace("volatile ", "").replace(" *", "").strip()
    ptr = t.count("*")
    if base in INTS:
        base = "int"
    if ptr == 0:
        return base
    quals = ""
    if "const" in t.split("*")[0]:
        quals = " const"
    if "volatile" in t:
        quals = " volatile"
    return base + quals + " *" * ptr


def default_kind(ctype):
    base = ctype.replace("const ", "").replace("volatile ", "").strip()
    if base in HANDLES:
        return "handle"
    if base in INTS:
        return "int_value"
    if base == "VRNLONG":
        return "long_value"
    if base == "double":
        return "double_value"
    if base == "double *":
        return "double_array"
    if base in ("int *", "VRNDIM *", "VRNINT *"):
        return "int_array"
    if base == "VRNLONG *":
        return "long_array"
    if ctype == "const char *":
        return "text_arg"
    if ctype in ("const char *const *", "const char * const *"):
        return "name_list"
    raise GenError("no default conversion for C type %r" % ctype)


class Wrapper:
    def __init__(self, pyname, op, fam, overrides, catalogue):
        if op not in catalogue:
            raise GenError("%s: operation %s is not in the catalogue" % (pyname, op))
        self.pyname = pyname
        self.kind, result, params = catalogue[op]
        widths = VRNS_WIDTHS if fam in ("S", "E") else CLASSIC_WIDTHS
        self.cfunc = {"S": "VRNS", "E": "VRNE"}.get(fam, "VRN") + op
        for tok, w in widths.items():
            result = re.sub(r"\b%s\b" % tok, w, result)
        self.result = result.strip()
        self.params = [parse_param(p, widths) for p in split_params(params)]
        self.names = [n for _, n in self.params]
        self.optional = False
        self.cargs = False
        self.exact = {}
        self.extent = {}
        self.nonnull = set()   # pointer parameters that may not be None
        self.typetext = {}     # parameter -> the C type its error text names
        self.groups = {}  # first param name -> (kind, [param names], arg)
        self.single = {}  # param name -> kind (with arg)
        if overrides.strip() not in ("", "-"):
            for tok in overrides.split():
                if tok == "opt":
                    self.optional = True
                elif tok == "cargs":
                    # error texts count C parameters, not Python arguments
                    self.cargs = True
                elif tok.startswith("exact:"):
                    # an output the library writes without a test: a live cell or
                    # array of its type holding EXPR elements, else TypeError
                    p, expr = tok[len("exact:"):].split("=", 1)
                    if p not in self.names:
                        raise GenError("%s: no parameter %s" % (pyname, p))
                    self.exact[p] = expr
                elif tok.startswith("nonnull:"):
                    p = tok[len("nonnull:"):]
                    if p not in self.names:
                        raise GenError("%s: no parameter %s" % (pyname, p))
                    self.nonnull.add(p)
                elif tok.startswith("text:"):
                    p, t = tok[len("text:"):].split("=", 1)
                    if p not in self.names:
                        raise GenError("%s: no parameter %s" % (pyname, p))
                    self.typetext[p] = t
                elif tok.startswith("extent:"):
                    p, expr = tok[len("extent:"):].split("=", 1)
                    self.extent[p] = expr
                else:
                    lhs, kind = tok.split("=", 1)
                    arg = None
                    if ":" in kind:
                        kind, arg = kind.split(":", 1)
                    ps = lhs.split(",")
                    for p in ps:
                        if p not in self.names:
                            raise GenError("%s: no parameter %s" % (pyname, p))
                    if len(ps) > 1:
                        self.groups[ps[0]] = (kind, ps, arg)
                    else:
                        self.single[ps[0]] = (kind, arg)
        # Python arguments: list of (kind, [params], arg)
        self.pyargs = []
        consumed = set()
        for ctype, name in self.params:
            if name in consumed:
                continue
            if name in self.groups:
                kind, ps, arg = self.groups[name]
                if kind == "matrix_triple":
                    pass
                self.pyargs.append((kind, ps, arg))
                consumed.update(ps)
                continue
            kind, arg = self.single[name] if name in self.single else (default_kind(ctype), None)
            self.pyargs.append((kind, [name], arg))
            consumed.add(name)
        for ctype, name in self.params:
            if name not in consumed:
                raise GenError("%s: parameter %s not consumed" % (pyname, name))

    def ctype(self, name):
        for t, n in self.params:
            if n == name:
                return t
        raise GenError(name)


def expr_c(expr, names):
    """An expression over the wrapper's parameters in C: each name becomes its
    converted value taken in 64 bits, so that an extent such as end-begin+1
    cannot overflow int before the library sees (and refuses) the range."""
    return re.sub(r"[A-Za-z_][A-Za-z0-9_]*",
                  lambda m: ("((long long)c_" + m.group(0) + ")") if m.group(0) in names else m.group(0), expr)


def extent_c(expr, names):
    """An extent expression in C: parameter names become their converted values;
    $cols and $rows the counts of the wrapper's problem (-1, no check, when its
    handles are not live); $matrix(beg,cnt,n) the largest begin + count of a
    column-form matrix."""
    expr = expr.replace("$cols", "vp_problem_dim((void *)env, (void *)lp, 0)")
    expr = expr.replace("$rows", "vp_problem_dim((void *)env, (void *)lp, 1)")
    for key, code in (("$mipstarts", "m"), ("$sos", "s"), ("$indconstrs", "i"), ("$qconstrs", "q")):
        expr = expr.replace(key, "vp_problem_count((void *)env, (void *)lp, '%s')" % code)
    # the histogram of key: rows + 1 entries by column, columns + 1 by row
    expr = expr.replace("$hist", "(c_key == 'c' ? vp_problem_dim((void *)env, (void *)lp, 1) + 1 : "
                        "c_key == 'r' ? vp_problem_dim((void *)env, (void *)lp, 0) + 1 : 0)")
    expr = expr.replace("$redcols", "vp_presolved_dim((void *)env, (void *)lp, 0)")
    expr = expr.replace("$redrows", "vp_presolved_dim((void *)env, (void *)lp, 1)")
    m = re.match(r"^\$matrix\(\s*(\w+)\s*,\s*(\w+)\s*,(.*)\)$", expr)
    if m:
        # the begin and count arrays pass as they are, the column count in 64 bits
        return "vp_matrix_extent(c_%s, c_%s, %s)" % (m.group(1), m.group(2), expr_c(m.group(3).strip(), names))
    return expr_c(expr, names)


def is_path(name):
    """A text parameter that names a file."""
    return name.startswith("filename")


def block_kind(ctype):
    base = ctype.replace("const ", "").strip()
    if base == "double *":
        return "VP_BLOCK_DOUBLE"
    if base in ("int *", "VRNDIM *"):
        return "VP_BLOCK_INT"
    raise GenError("no C array kind for %r" % ctype)


def gen_wrapper(w):
    L = []
    n = len(w.pyargs)
    M = w.pyname
    L.append("static PyObject *_wrap_%s(PyObject *self, PyObject *args) {" % M)
    L.append("  PyObject *o[%d] = {0};" % max(n, 1))
    L.append("  PyObject *resultobj = NULL;")
    L.append("  int rc = 0;")
    L.append("  void *tmp = NULL;")
    L.append("  (void)self; (void)rc; (void)tmp;")
    # declarations
    frees = []
    post = []
    for ctype, name in w.params:
        t = ctype
        if t == "const char *const *":
            t = "char **"
        L.append("  %s c_%s = 0;" % (t, name))
        L.append("  Py_ssize_t n_%s = -1; (void)n_%s;" % (name, name))
    for kind, ps, arg in w.pyargs:
        if kind == "text_arg":
            L.append("  int al_%s = 0;" % ps[0])
        elif kind == "byte_list":
            L.append("  char *buf_%s = 0;" % ps[0])
        elif kind == "user_object":
            L.append("  PyObject *uo_%s = NULL;" % ps[0])
    fmt = "O" * n
    if w.optional:
        fmt = fmt[:-1] + "|O"
    L.append("  if (!PyArg_ParseTuple(args, \"%s:%s\"%s)) return NULL;" % (
        fmt, M, "".join(", &o[%d]" % i for i in range(n))))
    if w.optional:
        L.append("  if (!o[%d]) o[%d] = Py_None;" % (n - 1, n - 1))
    failfrees = []
    aftercall = []  # right after the call, before anything can fail
    argnum = []
    for i, (kind, ps, arg) in enumerate(w.pyargs):
        argnum.append(w.names.index(ps[0]) + 1 if w.cargs else i + 1)
    for i, (kind, ps, arg) in enumerate(w.pyargs):
        a = argnum[i]
        p = ps[0]
        ct = w.ctype(p)
        tt = w.typetext.get(p, type_text(ct))
        cast = ct if ct != "const char *const *" else "char **"
        if kind == "handle":
            rec = HANDLES[ct.replace("const ", "").strip()]
            # a handle that is not live (freed, or never handed out) is a ValueError
            L.append("  if ((rc = vp_conv_ptr(o[%d], &%s, &tmp, NULL)) != VP_OK) { vp_arg_error(rc == VP_VALUE_ERROR ? VP_VALUE_ERROR : VP_ERROR, \"%s\", %d, \"%s\"); goto fail; }" % (i, rec, M, a, tt))
            if ct == "VRNLPptr":
                # a presolved problem is its owner's: read (VRNCLPptr), never changed
                L.append("  if (tmp && vp_problem_is_presolved(tmp)) { vp_arg_error(VP_VALUE_ERROR, \"%s\", %d, \"%s\"); goto fail; }" % (M, a, tt))
            L.append("  c_%s = (%s)tmp;" % (p, cast))
        elif kind in ("double_array", "int_array", "long_array", "terminate_cell"):
            if kind == "terminate_cell":
                # the cell the environment polls: its holder's storage is kept
                # while the cell is installed (vp_terminate_cell_set)
                post.append("  if (status == 0) vp_terminate_cell_set((void *)c_env, (void *)c_%s);" % p)
                kind = "int_array"
            rec = {"double_array": "vt_p_double", "int_array": "vt_p_int", "long_array": "vt_p_long_long"}[kind]
            if kind == "long_array":
                tt = tt.replace("long long", "VRNLONG")
            L.append("  if (vp_conv_ptr(o[%d], &%s, &tmp, &n_%s) != VP_OK) { vp_arg_error(VP_ERROR, \"%s\", %d, \"%s\"); goto fail; }" % (i, rec, p, M, a, tt))
            if p in w.nonnull:
                # the library writes through it without a test
                L.append("  if (!tmp) { PyErr_SetString(PyExc_ValueError, \"invalid null reference in method '%s', argument %d of type '%s'\"); goto fail; }" % (M, a, tt))
            L.append("  c_%s = (%s)tmp;" % (p, cast))
        elif kind in ("int_value", "long_value", "double_value"):
            fn = {"int_value": "vp_conv_int", "long_value": "vp_conv_long", "double_value": "vp_conv_double"}[kind]
            if kind == "double_value":
                L.append("  if ((rc = %s(o[%d], &c_%s)) != VP_OK) { vp_arg_error(rc == VP_OVERFLOW_ERROR ? VP_OVERFLOW_ERROR : VP_TYPE_ERROR, \"%s\", %d, \"%s\"); goto fail; }" % (fn, i, p, M, a, tt))
            elif kind == "long_value":
                L.append("  { long long v = 0; if ((rc = %s(o[%d], &v)) != VP_OK) { vp_arg_error(rc, \"%s\", %d, \"%s\"); goto fail; } c_%s = v; }" % (fn, i, M, a, tt, p))
            else:
                L.append("  { int v = 0; if ((rc = %s(o[%d], &v)) != VP_OK) { vp_arg_error(rc, \"%s\", %d, \"%s\"); goto fail; } c_%s = v; }" % (fn, i, M, a, tt, p))
        elif kind == "text_arg":
            # a file name may not hold a NUL byte: the library would see a
            # shorter name than the caller gave (ValueError, as Python's own
            # file functions answer)
            conv = "vp_conv_path" if is_path(p) else "vp_conv_text"
            L.append("  { char *s = NULL; if ((rc = %s(o[%d], &s, &al_%s)) != VP_OK) { vp_arg_error(rc, \"%s\", %d, \"%s\"); goto fail; } c_%s = s; }" % (conv, i, p, M, a, tt, p))
            if p in w.extent:
                L.append("  n_%s = c_%s ? (Py_ssize_t)strlen(c_%s) : -1;" % (p, p, p))
            frees.append("  if (al_%s) vp_free((void *)c_%s);" % (p, p))
        elif kind == "byte_chars":
            L.append("  if (vp_conv_byte_chars(o[%d], &c_%s) != 0) goto fail;" % (i, p))
            L.append("  n_%s = c_%s ? PyBytes_GET_SIZE(o[%d]) : -1;" % (p, p, i))
        elif kind == "name_list":
            L.append("  if (vp_conv_name_list(o[%d], &c_%s) != 0) goto fail;" % (i, p))
            L.append("  n_%s = c_%s ? PyList_GET_SIZE(o[%d]) : -1;" % (p, p, i))
            frees.append("  vp_free((void *)c_%s);" % p)
        elif kind == "c_address":
            L.append("  if (vp_conv_c_address(o[%d], %s, &tmp, &n_%s, \"%s\", %d, \"%s\") != 0) goto fail;" % (i, block_kind(ct), p, M, a, tt))
            L.append("  c_%s = (%s)tmp;" % (p, cast))
        elif kind == "matrix_triple":
            L.append("  if (!PyList_Check(o[%d]) || PyList_GET_SIZE(o[%d]) < 3) { vp_arg_error(VP_TYPE_ERROR, \"%s\", %d, \"matrix\"); goto fail; }" % (i, i, M, a))
            for j, q in enumerate(ps):
                qt = w.ctype(q)
                L.append("  if (vp_conv_c_address(PyList_GET_ITEM(o[%d], %d), %s, &tmp, &n_%s, \"%s\", %d, \"%s\") != 0) goto fail;" % (i, j, block_kind(qt), q, M, a, type_text(qt)))
                L.append("  c_%s = (%s)tmp;" % (q, qt))
        elif kind == "presolved_cell":
            # only a problem-handle cell: the library stores a handle there; the
            # presolved problem is live while its owner's presolve record is
            L.append("  if (vp_conv_handle_cell(o[%d], VP_BLOCK_LP_CELL, &tmp) != 0) goto fail;" % i)
            L.append("  c_%s = (%s)tmp;" % (p, cast))
            post.append("  if (status == 0 && c_%s && *c_%s) vp_presolved_created((void *)*c_%s, (void *)c_env, (void *)c_lp);" % (p, p, p))
        elif kind == "callback":
            fn, handle = ps
            bridge, slot = CALLBACK_KINDS[arg]
            # None switches the callback off (and is still the handle); any other
            # object is the bridge's handle, held while it is installed
            L.append("  c_%s = o[%d] == Py_None ? NULL : %s; c_%s = (void *)o[%d];" % (fn, i, bridge, handle, i))
            post.append("  if (status == 0) vp_callback_installed((void *)c_env, %s, o[%d]);" % (slot, i))
        elif kind == "byte_list":
            # one code per member: the low 8 bits of each item, the list at
            # least as long as the count
            L.append("  if (vp_conv_byte_list(o[%d], (long long)c_%s, &buf_%s, \"%s\", %d) != 0) goto fail;" % (i, arg, p, M, a))
            L.append("  c_%s = buf_%s;" % (p, p))
            frees.append("  vp_free(buf_%s);" % p)
        elif kind == "handle_cell":
            cell = CELL_KINDS[ct.replace(" *", "").strip()]
            L.append("  if (vp_conv_handle_cell(o[%d], %s, &tmp) != 0) goto fail;" % (i, cell))
            if cell == "VP_BLOCK_LP_CELL":
                L.append("  if (vp_check_freeable_cell(tmp, \"%s\", %d) != 0) goto fail;" % (M, a))
            L.append("  c_%s = (%s)tmp;" % (p, cast))
            # what the cell held before the call: forgotten once the library freed it
            L.append("  void *held_%s = c_%s ? *(void **)c_%s : NULL; (void)held_%s;" % (p, p, p, p))
            if cell == "VP_BLOCK_CHANNEL_CELL":
                post.append("  if (status == 0 && c_%s) vp_handle_created(*(void **)c_%s, VP_BLOCK_LIB_CHANNEL, (void *)c_env);" % (p, p))
            else:
                post.append("  if (status == 0 && held_%s && c_%s && !*(void **)c_%s) vp_handle_freed(held_%s);" % (p, p, p, p))
        elif kind == "message_out":
            size = int(arg)
            L.append("  if (vp_out_prepare_list(o[%d]) != 0) goto fail;" % i)
            # zeroed, one byte beyond the size: the list never receives what the
            # library did not write, nor reads past the buffer
            L.append("  c_%s = (char *)vp_calloc(%d);" % (p, size + 1))
            L.append("  if (!c_%s) { PyErr_NoMemory(); goto fail; }" % p)
            post.append("  if (vp_list_append_str(o[%d], c_%s) != 0) { Py_CLEAR(resultobj); goto fail; }" % (i, p))
            frees.append("  vp_free(c_%s);" % p)
        elif kind == "text_store_out":
            buf, space, surplus = ps
            L.append("  { long long sp = 0; if (vp_text_store_space(o[%d], &sp) != 0) goto fail; c_%s = sp; }" % (i, space))
            # one byte more than the space, always zero: a text cut at the space
            # (status 1207) ends there
            L.append("  if (c_%s > 0) { c_%s = (char *)vp_malloc((size_t)c_%s + 1); if (!c_%s) { PyErr_NoMemory(); goto fail; } c_%s[0] = 0; c_%s[c_%s] = 0; }" % (space, buf, space, buf, buf, buf, space))
            L.append("  %s surplus_%s = 0; c_%s = &surplus_%s;" % (w.ctype(surplus).replace(" *", ""), surplus, surplus, surplus))
            post.append("  if (c_%s > 0) { if (vp_list_append_str(o[%d], c_%s) != 0) { Py_CLEAR(resultobj); goto fail; } }" % (space, i, buf))
            post.append("  else { PyObject *v = PyLong_FromLongLong(-(long long)surplus_%s); if (!v || PyList_Append(o[%d], v) != 0) { Py_XDECREF(v); Py_CLEAR(resultobj); goto fail; } Py_DECREF(v); }" % (surplus, i))
            frees.append("  vp_free(c_%s);" % buf)
        elif kind == "chars_out":
            buf, b, e = ps
            dim = "1" if arg == "rows" else "0"
            L.append("  { int v[2]; if (vp_parse_list_ints(o[%d], 2, \"input list must be [begin, end]\", v) != 0) goto fail; c_%s = v[0]; c_%s = v[1]; }" % (i, b, e))
            L.append("  if ((long long)c_%s < (long long)c_%s - 1) { PyErr_SetString(PyExc_ValueError, \"end must not be below begin - 1\"); goto fail; }" % (e, b))
            # the buffer only for a range the library accepts; otherwise it reports
            # the range (or the handles) itself and nothing is allocated for it
            L.append("  long long nb_%s = 0;" % buf)
            L.append("  { long long dim = vp_problem_dim((void *)c_env, (void *)c_lp, %s); if (dim >= 0 && c_%s >= 0 && c_%s < dim) nb_%s = (long long)c_%s - c_%s + 1; }" % (dim, b, e, buf, e, b))
            L.append("  c_%s = (char *)vp_malloc((size_t)nb_%s + 1); if (!c_%s) { PyErr_NoMemory(); goto fail; } memset(c_%s, '?', (size_t)nb_%s); c_%s[nb_%s] = 0;" % (buf, buf, buf, buf, buf, buf, buf))
            post.append("  { PyObject *v = PyBytes_FromStringAndSize(c_%s, status == 0 && c_%s ? (Py_ssize_t)nb_%s : 0); if (!v || PyList_Append(o[%d], v) != 0) { Py_XDECREF(v); Py_CLEAR(resultobj); goto fail; } Py_DECREF(v); }" % (buf, buf, buf, i))
            frees.append("  vp_free(c_%s);" % buf)
        elif kind == "name_store_out":
            nm, store, space, surplus, b, e = ps
            dim = "1" if arg == "rows" else "0"
            count_c = {"mipstarts": "vp_problem_count((void *)c_env, (void *)c_lp, 'm')",
                       "sos": "vp_problem_count((void *)c_env, (void *)c_lp, 's')"}.get(
                arg, "vp_problem_dim((void *)c_env, (void *)c_lp, %s)" % dim)
            L.append("  { long long sp = 0; int v0 = 0, v1 = 0; if (vp_name_store_parse(o[%d], &sp, &v0, &v1) != 0) goto fail; c_%s = sp; c_%s = v0; c_%s = v1; }" % (i, space, b, e))
            L.append("  if (c_%s < 0 || (c_%s > 0 && (long long)c_%s < c_%s)) { PyErr_SetString(PyExc_ValueError, \"invalid store space or range\"); goto fail; }" % (space, space, e, b))
            # buffers only for a range the library accepts (it reports any other
            # itself), and a store of at most 1 GiB: a larger space can only give
            # 1207 for names that need more
            L.append("  if (c_%s > 0) { long long dim = %s; if (dim < 0 || c_%s < 0 || c_%s >= dim) c_%s = 0; }" % (space, count_c, b, e, space))
            L.append("  if (c_%s > (1LL << 30)) c_%s = 1LL << 30;" % (space, space))
            L.append("  if (c_%s > 0) {" % space)
            L.append("    c_%s = (char **)vp_malloc(sizeof(char *) * (size_t)((long long)c_%s - c_%s + 1));" % (nm, e, b))
            L.append("    c_%s = (char *)vp_malloc((size_t)c_%s);" % (store, space))
            L.append("    if (!c_%s || !c_%s) { PyErr_NoMemory(); goto fail; }" % (nm, store))
            L.append("  }")
            L.append("  VRNLONG surplus_%s = 0; c_%s = &surplus_%s;" % (surplus, surplus, surplus))
            post.append("  if (c_%s == 0) { PyObject *v = PyLong_FromLongLong(-(long long)surplus_%s); if (!v || PyList_Append(o[%d], v) != 0) { Py_XDECREF(v); Py_CLEAR(resultobj); goto fail; } Py_DECREF(v); }" % (space, surplus, i))
            post.append("  else if (status == 0) { long long k; for (k = 0; k <= (long long)c_%s - c_%s; ++k) { if (vp_list_append_str(o[%d], c_%s[k] ? c_%s[k] : \"\") != 0) { Py_CLEAR(resultobj); goto fail; } } }" % (e, b, i, nm, nm))
            frees.append("  vp_free(c_%s); vp_free(c_%s);" % (nm, store))
        elif kind == "matrix_out":
            nz, beg, ind, val, space, surplus, b, e = ps
            dim = "1" if arg == "rows" else "0"
            # qcols: the columns of the quadratic objective, whose entries cap the space
            count_fn = "vp_problem_q_nonzeros" if arg == "qcols" else "vp_problem_nonzeros"
            L.append("  { int v[3]; if (vp_parse_list_ints(o[%d], 3, \"input list must be [matspace, begin, end]\", v) != 0) goto fail; c_%s = v[0]; c_%s = v[1]; c_%s = v[2]; }" % (i, space, b, e))
            L.append("  if (c_%s < 0 || (c_%s > 0 && c_%s < c_%s)) { PyErr_SetString(PyExc_ValueError, \"invalid matrix space or range\"); goto fail; }" % (space, space, e, b))
            L.append("  int nz_%s = 0; c_%s = &nz_%s;" % (nz, nz, nz))
            L.append("  int surplus_%s = 0; c_%s = &surplus_%s;" % (surplus, surplus, surplus))
            # buffers only for a range the library accepts (it reports any other
            # itself), and never more entries than the problem holds
            L.append("  if (c_%s > 0) { long long dim = vp_problem_dim((void *)c_env, (void *)c_lp, %s), nnz = %s((void *)c_env, (void *)c_lp); if (dim < 0 || c_%s < 0 || c_%s >= dim) c_%s = 0; else if (c_%s > nnz) c_%s = nnz > 0 ? (int)nnz : 1; }" % (space, dim, count_fn, b, e, space, space, space))
            L.append("  if (c_%s > 0) {" % space)
            L.append("    c_%s = (int *)vp_malloc(sizeof(int) * (size_t)(c_%s - c_%s + 1));" % (beg, e, b))
            L.append("    c_%s = (int *)vp_malloc(sizeof(int) * (size_t)c_%s);" % (ind, space))
            L.append("    c_%s = (double *)vp_malloc(sizeof(double) * (size_t)c_%s);" % (val, space))
            L.append("    if (!c_%s || !c_%s || !c_%s) { PyErr_NoMemory(); goto fail; }" % (beg, ind, val))
            L.append("  }")
            post.append("  if (c_%s == 0) { PyObject *v = PyLong_FromLong(-(long)surplus_%s); if (!v || PyList_Append(o[%d], v) != 0) { Py_XDECREF(v); Py_CLEAR(resultobj); goto fail; } Py_DECREF(v); }" % (space, surplus, i))
            post.append("  else if (status == 0) {")
            # the entries the library wrote (its count), not the space asked for
            post.append("    int got = nz_%s < 0 ? 0 : nz_%s > c_%s ? c_%s : nz_%s;" % (nz, nz, space, space, nz))
            post.append("    PyObject *lb = PyList_New(c_%s - c_%s + 1), *li = PyList_New(got), *lv = PyList_New(got); int k;" % (e, b))
            post.append("    if (!lb || !li || !lv) { Py_XDECREF(lb); Py_XDECREF(li); Py_XDECREF(lv); Py_CLEAR(resultobj); goto fail; }")
            post.append("    for (k = 0; k <= c_%s - c_%s; ++k) PyList_SET_ITEM(lb, k, PyLong_FromLong(c_%s[k]));" % (e, b, beg))
            post.append("    for (k = 0; k < got; ++k) { PyList_SET_ITEM(li, k, PyLong_FromLong(c_%s[k])); PyList_SET_ITEM(lv, k, PyFloat_FromDouble(c_%s[k])); }" % (ind, val))
            post.append("    PyList_Append(o[%d], lb); PyList_Append(o[%d], li); PyList_Append(o[%d], lv); Py_DECREF(lb); Py_DECREF(li); Py_DECREF(lv);" % (i, i, i))
            post.append("  }")
            frees.append("  vp_free(c_%s); vp_free(c_%s); vp_free(c_%s);" % (beg, ind, val))
        elif kind in ("pyobject_add", "pyobject_del"):
            h, fn = ps
            L.append("  c_%s = (void *)o[%d]; c_%s = messagewrap;" % (h, i, fn))
            # the reference is taken when the library attached the object and
            # dropped when it detached it (or when the environment closes)
            fnc = "vp_dest_added" if kind == "pyobject_add" else "vp_dest_removed"
            post.append("  if (status == 0) %s((void *)c_env, (void *)c_channel, o[%d]);" % (fnc, i))
        elif kind == "cb_record":
            # the record a bridge published: env, callback data and where-from at once
            envp, cbd, wf = ps
            L.append("  if (vp_callback_record(o[%d], (VRNCENVptr *)&c_%s, &c_%s, &c_%s) != 0) goto fail;" % (i, envp, cbd, wf))
        elif kind == "byte":
            L.append("  { char ch = 0; if (vp_conv_byte(o[%d], &ch) != 0) goto fail; c_%s = ch; }" % (i, p))
        elif kind == "void_pointer":
            # live storage of the holders and arrays only, never a handle
            L.append("  if ((rc = vp_conv_void_cell(o[%d], &tmp, NULL, NULL)) != VP_OK) { vp_arg_error(rc, \"%s\", -1, NULL); goto fail; }" % (i, M))
            L.append("  c_%s = (%s)tmp;" % (p, cast))
        elif kind == "info_result":
            # the cell the library writes a value into, of the kind and size its
            # which code gives (argument `arg` of the wrapper)
            table, which = arg.split("/")
            L.append("  if (vp_conv_info_cell(o[%d], '%s', c_%s, &tmp, \"%s\", NULL) != 0) goto fail;" % (i, table, which, M))
            L.append("  c_%s = (%s)tmp;" % (p, cast))
        elif kind == "user_object":
            # one reference for the engine, given back unless the engine kept it
            L.append("  c_%s = (void *)o[%d]; vp_user_handle_given(o[%d]); uo_%s = o[%d];" % (p, i, i, p, i))
            failfrees.append("  if (uo_%s) vp_user_handle_returned(uo_%s);" % (p, p))
            aftercall.append("  if (status != 0) vp_user_handle_returned(uo_%s);" % p)
            aftercall.append("  uo_%s = NULL; /* given back, or the engine's from here on */" % p)
        elif kind == "info_list":
            idx, which, res = ps
            table = arg
            L.append("  PyObject *il_%s = NULL; void *slot_%s = NULL;" % (res, res))
            L.append("  { if (!PyList_Check(o[%d])) { PyErr_SetString(PyExc_TypeError, \"not a list\"); goto fail; }" % i)
            L.append("    if (PyList_GET_SIZE(o[%d]) != 3) { PyErr_SetString(PyExc_TypeError, \"input list must be [index, which, result]\"); goto fail; }" % i)
            L.append("    long long v0 = PyLong_AsLongLong(PyList_GET_ITEM(o[%d], 0)); if (v0 == -1 && PyErr_Occurred()) goto fail; c_%s = v0;" % (i, idx))
            L.append("    long v1 = PyLong_AsLong(PyList_GET_ITEM(o[%d], 1)); if (v1 == -1 && PyErr_Occurred()) goto fail; c_%s = (int)v1;" % (i, which))
            L.append("    PyObject *r = PyList_GET_ITEM(o[%d], 2);" % i)
            L.append("    if (c_%s == VRN_CALLBACK_INFO_NODE_USERHANDLE) { if (!PyList_Check(r)) { PyErr_SetString(PyExc_TypeError, \"not a list\"); goto fail; } il_%s = r; c_%s = &slot_%s; }" % (which, res, res, res))
            L.append("    else { if (vp_conv_info_cell(r, '%s', c_%s, &tmp, \"%s\", \"result_p\") != 0) goto fail; c_%s = tmp; } }" % (table, which, M, res))
            # the handle the engine keeps with the node: only an object it holds
            # a reference on is handed to Python (the address of any other is
            # given as an int)
            post.append("  if (il_%s) { PyObject *h = slot_%s ? vp_user_handle_known(slot_%s) : Py_None; PyObject *hv = h ? (Py_INCREF(h), h) : PyLong_FromVoidPtr(slot_%s);" % (res, res, res, res))
            post.append("    if (!hv || PyList_Append(il_%s, hv) != 0) { Py_XDECREF(hv); Py_CLEAR(resultobj); goto fail; } Py_DECREF(hv); }" % res)
        elif kind == "handle_list":
            if arg == "node":
                idx, new, old = ps
            else:
                idx, (new, old) = None, ps
            n_items = 3 if idx else 2
            text = "input list must be [node index, new handle, list]" if idx else "input list must be [new handle, list]"
            L.append("  PyObject *hl_%s = NULL, *hn_%s = NULL; void *slot_%s = NULL;" % (old, old, old))
            L.append("  { if (!PyList_Check(o[%d])) { PyErr_SetString(PyExc_TypeError, \"not a list\"); goto fail; }" % i)
            L.append("    if (PyList_GET_SIZE(o[%d]) != %d) { PyErr_SetString(PyExc_TypeError, \"%s\"); goto fail; }" % (i, n_items, text))
            L.append("    hl_%s = PyList_GET_ITEM(o[%d], %d); if (!PyList_Check(hl_%s)) { PyErr_SetString(PyExc_TypeError, \"not a list\"); goto fail; }" % (old, i, n_items - 1, old))
            if idx:
                L.append("    long long v0 = PyLong_AsLongLong(PyList_GET_ITEM(o[%d], 0)); if (v0 == -1 && PyErr_Occurred()) goto fail; c_%s = v0;" % (i, idx))
            L.append("    hn_%s = PyList_GET_ITEM(o[%d], %d); vp_user_handle_given(hn_%s); c_%s = (void *)hn_%s; c_%s = &slot_%s; }" % (old, i, n_items - 2, old, new, old, old, old))
            # the engine keeps the new handle only when it accepted it; the previous
            # one passes with the engine's reference to the caller's list
            aftercall.append("  if (status != 0) vp_user_handle_returned(hn_%s);" % old)
            post.append("  { PyObject *prev = slot_%s ? vp_user_handle_taken(slot_%s) : (Py_INCREF(Py_None), Py_None); if (!prev) prev = PyLong_FromVoidPtr(slot_%s);" % (old, old, old))
            post.append("    if (!prev || PyList_Append(hl_%s, prev) != 0) { Py_XDECREF(prev); Py_CLEAR(resultobj); goto fail; } Py_DECREF(prev); }" % old)
        elif kind == "sos_out":
            nz, types, beg, ind, wt, space, surplus, b, e = ps
            L.append("  { int v[3]; if (vp_parse_list_ints(o[%d], 3, \"input list must be [sosspace, begin, end]\", v) != 0) goto fail; c_%s = v[0]; c_%s = v[1]; c_%s = v[2]; }" % (i, space, b, e))
            # buffers only for a window of sets the problem has: zeroed, so that
            # nothing unwritten is ever read
            L.append("  long long nw_%s = 0; { long long cnt = vp_problem_count((void *)c_env, (void *)c_lp, 's'); if (cnt >= 0 && c_%s >= 0 && c_%s < cnt && c_%s >= c_%s) nw_%s = (long long)c_%s - c_%s + 1; }" % (types, b, e, e, b, types, e, b))
            L.append("  long long ns_%s = c_%s > 0 ? c_%s : 0;" % (types, space, space))
            L.append("  int nz_%s = 0; c_%s = &nz_%s; int surplus_%s = 0; c_%s = &surplus_%s;" % (nz, nz, nz, surplus, surplus, surplus))
            L.append("  c_%s = (char *)vp_calloc((size_t)nw_%s + 1); c_%s = nw_%s ? (int *)vp_calloc(sizeof(int) * (size_t)nw_%s) : NULL;" % (types, types, beg, types, types))
            L.append("  c_%s = (int *)vp_calloc(sizeof(int) * (size_t)ns_%s); c_%s = (double *)vp_calloc(sizeof(double) * (size_t)ns_%s);" % (ind, types, wt, types))
            L.append("  if (!c_%s || (nw_%s && !c_%s) || !c_%s || !c_%s) { PyErr_SetString(PyExc_TypeError, \"unable to allocate memory\"); goto fail; }" % (types, types, beg, ind, wt))
            post.append("  if (c_%s == 0) { PyObject *t = PyBytes_FromStringAndSize(c_%s, status == 0 || status == 1207 ? (Py_ssize_t)nw_%s : 0); PyObject *v = PyLong_FromLong(-(long)surplus_%s);" % (space, types, types, surplus))
            post.append("    if (!t || !v || PyList_Append(o[%d], t) != 0 || PyList_Append(o[%d], v) != 0) { Py_XDECREF(t); Py_XDECREF(v); Py_CLEAR(resultobj); goto fail; } Py_DECREF(t); Py_DECREF(v); }" % (i, i))
            post.append("  else { long long got = status == 0 ? (nz_%s < 0 ? 0 : nz_%s > ns_%s ? ns_%s : nz_%s) : 0; long long nb = status == 0 ? nw_%s : 0;" % (nz, nz, types, types, nz, types))
            post.append("    PyObject *lb = vp_int_list(c_%s, nb), *li = vp_int_list(c_%s, got), *lv = vp_double_list(c_%s, got);" % (beg, ind, wt))
            post.append("    if (!lb || !li || !lv || PyList_Append(o[%d], lb) || PyList_Append(o[%d], li) || PyList_Append(o[%d], lv)) { Py_XDECREF(lb); Py_XDECREF(li); Py_XDECREF(lv); Py_CLEAR(resultobj); goto fail; }" % (i, i, i))
            post.append("    Py_DECREF(lb); Py_DECREF(li); Py_DECREF(lv); }")
            frees.append("  vp_free(c_%s); vp_free(c_%s); vp_free(c_%s); vp_free(c_%s);" % (types, beg, ind, wt))
        elif kind == "indconstr_out":
            indvar, compl, nz, rhs, sense, ind, val, space, surplus, which = ps
            L.append("  { int v[2]; if (vp_parse_list_ints(o[%d], 2, \"input list must be [space, which]\", v) != 0) goto fail; c_%s = v[0]; c_%s = v[1]; }" % (i, space, which))
            L.append("  long long ns_%s = c_%s > 0 ? c_%s : 0;" % (ind, space, space))
            L.append("  int iv_%s = -1, cp_%s = 0, nz_%s = 0, surplus_%s = 0; double rhs_%s = 0; char sense_%s = '?';" % (indvar, compl, nz, surplus, rhs, sense))
            L.append("  c_%s = &iv_%s; c_%s = &cp_%s; c_%s = &nz_%s; c_%s = &rhs_%s; c_%s = &sense_%s; c_%s = &surplus_%s;" % (indvar, indvar, compl, compl, nz, nz, rhs, rhs, sense, sense, surplus, surplus))
            L.append("  c_%s = (int *)vp_calloc(sizeof(int) * (size_t)ns_%s); c_%s = (double *)vp_calloc(sizeof(double) * (size_t)ns_%s);" % (ind, ind, val, ind))
            L.append("  if (!c_%s || !c_%s) { PyErr_SetString(PyExc_TypeError, \"unable to allocate memory\"); goto fail; }" % (ind, val))
            L.append("  if (ns_%s == 0) { vp_free(c_%s); vp_free(c_%s); c_%s = NULL; c_%s = NULL; }" % (ind, ind, val, ind, val))
            post.append("  if (c_%s == 0) { PyObject *t = Py_BuildValue(\"(iidy#l)\", status == 0 || status == 1207 ? iv_%s : -1, cp_%s, rhs_%s, &sense_%s, (Py_ssize_t)1, -(long)surplus_%s);" % (space, indvar, compl, rhs, sense, surplus))
            post.append("    if (!t || PyList_SetSlice(o[%d], 0, 0, t) != 0) { Py_XDECREF(t); Py_CLEAR(resultobj); goto fail; } Py_DECREF(t); }" % i)
            post.append("  else { long long got = status == 0 ? (nz_%s < 0 ? 0 : nz_%s > ns_%s ? ns_%s : nz_%s) : 0;" % (nz, nz, ind, ind, nz))
            post.append("    PyObject *li = vp_int_list(c_%s, got), *lv = vp_double_list(c_%s, got);" % (ind, val))
            post.append("    if (!li || !lv || PyList_Append(o[%d], li) || PyList_Append(o[%d], lv)) { Py_XDECREF(li); Py_XDECREF(lv); Py_CLEAR(resultobj); goto fail; } Py_DECREF(li); Py_DECREF(lv); }" % (i, i))
            frees.append("  vp_free(c_%s); vp_free(c_%s);" % (ind, val))
        elif kind == "qconstr_out":
            lnz, qnz, rhs, sense, lind, lval, lspace, lsur, qrow, qcol, qval, qspace, qsur, which = ps
            L.append("  { int v[3]; if (vp_parse_list_ints(o[%d], 3, \"input list must be [linspace, quadspace, which]\", v) != 0) goto fail; c_%s = v[0]; c_%s = v[1]; c_%s = v[2]; }" % (i, lspace, qspace, which))
            L.append("  long long nl_%s = c_%s > 0 ? c_%s : 0, nq_%s = c_%s > 0 ? c_%s : 0;" % (lind, lspace, lspace, lind, qspace, qspace))
            L.append("  int lnz_%s = 0, qnz_%s = 0, lsur_%s = 0, qsur_%s = 0; double rhs_%s = 0; char sense_%s = '?';" % (lind, lind, lind, lind, lind, lind))
            L.append("  c_%s = &lnz_%s; c_%s = &qnz_%s; c_%s = &rhs_%s; c_%s = &sense_%s; c_%s = &lsur_%s; c_%s = &qsur_%s;" % (lnz, lind, qnz, lind, rhs, lind, sense, lind, lsur, lind, qsur, lind))
            L.append("  c_%s = (int *)vp_calloc(sizeof(int) * (size_t)nl_%s); c_%s = (double *)vp_calloc(sizeof(double) * (size_t)nl_%s);" % (lind, lind, lval, lind))
            L.append("  c_%s = (int *)vp_calloc(sizeof(int) * (size_t)nq_%s); c_%s = (int *)vp_calloc(sizeof(int) * (size_t)nq_%s); c_%s = (double *)vp_calloc(sizeof(double) * (size_t)nq_%s);" % (qrow, lind, qcol, lind, qval, lind))
            L.append("  if (!c_%s || !c_%s || !c_%s || !c_%s || !c_%s) { PyErr_SetString(PyExc_TypeError, \"unable to allocate memory\"); goto fail; }" % (lind, lval, qrow, qcol, qval))
            post.append("  if (c_%s == 0 && c_%s == 0) { PyObject *t = Py_BuildValue(\"(dy#ll)\", rhs_%s, &sense_%s, (Py_ssize_t)1, -(long)lsur_%s, -(long)qsur_%s);" % (lspace, qspace, lind, lind, lind, lind))
            post.append("    if (!t || PyList_SetSlice(o[%d], 0, 0, t) != 0) { Py_XDECREF(t); Py_CLEAR(resultobj); goto fail; } Py_DECREF(t); }" % i)
            # the parts the library wrote (its counts), never more than the space
            post.append("  else { long long gl = status == 0 ? (lnz_%s < 0 ? 0 : lnz_%s > nl_%s ? nl_%s : lnz_%s) : 0, gq = status == 0 ? (qnz_%s < 0 ? 0 : qnz_%s > nq_%s ? nq_%s : qnz_%s) : 0;" % (lind, lind, lind, lind, lind, lind, lind, lind, lind, lind))
            post.append("    PyObject *t[5] = {vp_int_list(c_%s, gl), vp_double_list(c_%s, gl), vp_int_list(c_%s, gq), vp_int_list(c_%s, gq), vp_double_list(c_%s, gq)}; int k, bad = 0;" % (lind, lval, qrow, qcol, qval))
            post.append("    for (k = 0; k < 5; ++k) if (!t[k] || PyList_Append(o[%d], t[k]) != 0) bad = 1;" % i)
            post.append("    for (k = 0; k < 5; ++k) { Py_XDECREF(t[k]); } if (bad) { Py_CLEAR(resultobj); goto fail; } }")
            frees.append("  vp_free(c_%s); vp_free(c_%s); vp_free(c_%s); vp_free(c_%s); vp_free(c_%s);" % (lind, lval, qrow, qcol, qval))
        elif kind == "dslack_out":
            qind, nzp, ind, val, space, surplus = ps
            L.append("  { int v[2]; if (vp_parse_list_ints(o[%d], 2, \"input list must be [space, idx]\", v) != 0) goto fail; c_%s = v[0]; c_%s = v[1]; }" % (i, space, qind))
            L.append("  long long ns_%s = c_%s > 0 ? c_%s : 0; int nz_%s = -1, sur_%s = 0; c_%s = &nz_%s; c_%s = &sur_%s;" % (ind, space, space, ind, ind, nzp, ind, surplus, ind))
            L.append("  c_%s = (int *)vp_calloc(sizeof(int) * (size_t)ns_%s); c_%s = (double *)vp_calloc(sizeof(double) * (size_t)ns_%s);" % (ind, ind, val, ind))
            L.append("  if (!c_%s || !c_%s) { PyErr_SetString(PyExc_TypeError, \"unable to allocate memory\"); goto fail; }" % (ind, val))
            post.append("  if (c_%s == 0) { PyObject *v = PyLong_FromLong(-(long)sur_%s); if (!v || PyList_Append(o[%d], v) != 0) { Py_XDECREF(v); Py_CLEAR(resultobj); goto fail; } Py_DECREF(v); }" % (space, ind, i))
            post.append("  else { long long got = status == 0 ? (nz_%s < 0 ? 0 : nz_%s > ns_%s ? ns_%s : nz_%s) : 0;" % (ind, ind, ind, ind, ind))
            post.append("    PyObject *li = vp_int_list(c_%s, got), *lv = vp_double_list(c_%s, got);" % (ind, val))
            post.append("    if (!li || !lv || PyList_Append(o[%d], li) || PyList_Append(o[%d], lv)) { Py_XDECREF(li); Py_XDECREF(lv); Py_CLEAR(resultobj); goto fail; } Py_DECREF(li); Py_DECREF(lv); }" % (i, i))
            frees.append("  vp_free(c_%s); vp_free(c_%s);" % (ind, val))
        elif kind == "pwl_out":
            pidx, vy, vx, pre, post_, nb, bx, by, space, surplus = ps
            L.append("  { int v[2]; if (vp_parse_list_ints(o[%d], 2, \"input list must be [pwlindex, breakspace]\", v) != 0) goto fail; c_%s = v[0]; c_%s = v[1]; }" % (i, pidx, space))
            L.append("  long long ns_%s = c_%s > 0 ? c_%s : 0; int vy_%s = -1, vx_%s = -1, nb_%s = 0, sur_%s = 0; double pre_%s = 0, post_%s = 0;" % (bx, space, space, bx, bx, bx, bx, bx, bx))
            L.append("  c_%s = &vy_%s; c_%s = &vx_%s; c_%s = &pre_%s; c_%s = &post_%s; c_%s = &nb_%s; c_%s = &sur_%s;" % (vy, bx, vx, bx, pre, bx, post_, bx, nb, bx, surplus, bx))
            L.append("  c_%s = (double *)vp_calloc(sizeof(double) * (size_t)ns_%s); c_%s = (double *)vp_calloc(sizeof(double) * (size_t)ns_%s);" % (bx, bx, by, bx))
            L.append("  if (!c_%s || !c_%s) { PyErr_SetString(PyExc_TypeError, \"unable to allocate memory\"); goto fail; }" % (bx, by))
            L.append("  if (ns_%s == 0) { vp_free(c_%s); vp_free(c_%s); c_%s = NULL; c_%s = NULL; }" % (bx, bx, by, bx, by))
            post.append("  if (c_%s == 0) { PyObject *t = Py_BuildValue(\"(iiddl)\", vy_%s, vx_%s, pre_%s, post_%s, -(long)sur_%s);" % (space, bx, bx, bx, bx, bx))
            post.append("    if (!t || PyList_SetSlice(o[%d], 0, 0, t) != 0) { Py_XDECREF(t); Py_CLEAR(resultobj); goto fail; } Py_DECREF(t); }" % i)
            post.append("  else if (c_%s > 0) { long long got = status == 0 ? (nb_%s < 0 ? 0 : nb_%s > ns_%s ? ns_%s : nb_%s) : 0;" % (space, bx, bx, bx, bx, bx))
            post.append("    PyObject *lx = vp_double_list(c_%s, got), *ly = vp_double_list(c_%s, got);" % (bx, by))
            post.append("    if (!lx || !ly || PyList_Append(o[%d], lx) || PyList_Append(o[%d], ly)) { Py_XDECREF(lx); Py_XDECREF(ly); Py_CLEAR(resultobj); goto fail; } Py_DECREF(lx); Py_DECREF(ly); }" % (i, i))
            frees.append("  vp_free(c_%s); vp_free(c_%s);" % (bx, by))
        else:
            raise GenError("%s: unknown kind %s" % (M, kind))
    # extents of the reads and writes of the library: holders, arrays, bytes,
    # texts and name lists hold at least the elements their counts say
    for a0, (kind, ps, arg) in enumerate(w.pyargs):
        a0 = argnum[a0] - 1
        if kind not in ("double_array", "int_array", "long_array", "terminate_cell", "c_address", "byte_chars",
                        "name_list", "text_arg", "matrix_triple"):
            continue
        for p in ps:
            ct = w.ctype(p)
            expr = w.extent.get(p)
            if expr is None and kind in ("double_array", "int_array", "long_array", "terminate_cell") and \
                    "const" not in ct \
                    and p.endswith("_p"):
                expr = "1"
            if expr is None:
                continue
            L.append("  if (c_%s && vp_check_extent(n_%s, (long long)(%s), \"%s\", %d) != 0) goto fail;" % (
                p, p, extent_c(expr, w.names), M, a0 + 1))
    for a0, (kind, ps, arg) in enumerate(w.pyargs):
        for p in ps:
            if p in w.exact:
                tt = w.typetext.get(p, type_text(w.ctype(p)))
                L.append("  if (!c_%s || n_%s < (long long)(%s)) { vp_arg_error(VP_TYPE_ERROR, \"%s\", %d, \"%s\"); goto fail; }" % (
                    p, p, extent_c(w.exact[p], w.names), M, argnum[a0], tt))
    # the call
    callargs = ", ".join(("(const char *const *)c_" if t == "const char *const *" else "c_") + nme
                         for t, nme in w.params)
    res = w.result
    # an exception a callback or a message destination raised during the call,
    # with nowhere else to go, is raised again from the wrapper
    L.append("  VpCall call_frame; vp_call_enter(&call_frame, 0);")
    leave = "  if (vp_call_leave(&call_frame, \"%s\", (long long)(%s))) goto fail;" % (M, "%s")
    if res == "void":
        L.append("  Py_BEGIN_ALLOW_THREADS %s(%s); Py_END_ALLOW_THREADS" % (w.cfunc, callargs))
        L.append(leave % "0")
        L.append("  int status = 0; (void)status;")
        L.append("  resultobj = Py_None; Py_INCREF(Py_None);")
    else:
        rtype = res
        L.append("  %s r;" % rtype)
        L.append("  Py_BEGIN_ALLOW_THREADS r = %s(%s); Py_END_ALLOW_THREADS" % (w.cfunc, callargs))
        if rtype.replace("const ", "") in HANDLES:
            # a handle the library made is kept: the exception goes to the hook
            L.append("  if (vp_call_leave(&call_frame, \"%s\", 0)) PyErr_WriteUnraisable(Py_None);" % M)
        elif rtype in ("char *", "const char *"):
            L.append(leave % "0")
        else:
            L.append(leave % "r")
        if rtype in ("int",):
            L.append("  int status = r; (void)status;")
            L.extend(aftercall)
            L.append("  resultobj = PyLong_FromLong(r);")
        elif rtype == "VRNLONG":
            L.append("  int status = 0; (void)status;")
            L.append("  resultobj = PyLong_FromLongLong(r);")
        elif rtype in ("char *", "const char *"):
            L.append("  int status = 0; (void)status;")
            L.append("  resultobj = vp_text_result(r);")
        elif rtype.replace("const ", "") in HANDLES:
            L.append("  int status = 0; (void)status;")
            # a handle the library handed out is live from now on
            lib = {"vt_p_vrnenv": "VP_BLOCK_LIB_ENV", "vt_p_vrnlp": "VP_BLOCK_LIB_LP"}.get(HANDLES[rtype])
            if lib:
                owner = "(void *)c_env" if lib == "VP_BLOCK_LIB_LP" else "NULL"
                L.append("  vp_handle_created((void *)r, %s, %s);" % (lib, owner))
            L.append("  resultobj = vp_new_result((void *)r, &%s, -1);" % HANDLES[rtype])
        else:
            raise GenError("%s: result type %s" % (M, rtype))
    L.append("  if (!resultobj) goto fail;")
    L.extend(post)
    L.extend(frees)
    L.append("  return resultobj;")
    L.append("fail:")
    L.extend(failfrees)
    L.extend(frees)
    L.append("  return NULL;")
    L.append("}")
    return "\n".join(L)


# --------------------------------------------------------------------------
# Constants

DEFINE_RE = re.compile(r"^\s*#\s*define\s+([A-Za-z_][A-Za-z0-9_]*)\s+(.+?)\s*(/\*.*)?$")


def parse_value(v):
    v = v.strip()
    while v.startswith("(") and v.endswith(")"):
        v = v[1:-1].strip()
    m = re.match(r"^(-?\s*(?:0[xX][0-9a-fA-F]+|[0-9]+))(?:[uU]?[lL]{0,2}|[lL]{0,2}[uU]?)$", v)
    if m:
        return ("int", int(m.group(1).replace(" ", ""), 0))
    m = re.match(r"^-?\s*(?:[0-9]+\.[0-9]*|\.[0-9]+|[0-9]+)(?:[eE][-+]?[0-9]+)?$", v)
    if m and re.search(r"[.eE]", v):
        return ("double", float(v.replace(" ", "")))
    m = re.match(r"^'(.)'$", v)
    if m:
        return ("char", m.group(1))
    m = re.match(r'^"((?:[^"\\]|\\.)*)"$', v)
    if m:
        return ("text", m.group(1))
    return None


def read_constants(headers):
    consts = {}
    order = []
    for h in headers:
        if not os.path.exists(h):
            continue
        with open(h, encoding="utf-8") as f:
            for line in f:
                m = DEFINE_RE.match(line)
                if not m:
                    continue
                name, value = m.group(1), m.group(2)
                if "(" in name:
                    continue
                pv = parse_value(value)
                if pv is None:
                    continue
                if name not in consts:
                    order.append(name)
                consts[name] = pv
    return [(n,) + consts[n] for n in order]


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def gen_constants(consts):
    L = ['/* Constant table of py35_virno1271. Generated by gen_python.py; do not edit. */',
         '#include "vrnpy_core.h"', "", "const VpConstant vp_constants[] = {"]
    for name, kind, val in consts:
        if kind == "int":
            k = 1 if -2**31 <= val < 2**31 else 2
            L.append("    {%s, %d, %dLL, 0.0, NULL}," % (c_string(name), k, val))
        elif kind == "double":
            L.append("    {%s, 3, 0, %r, NULL}," % (c_string(name), val))
        elif kind == "char":
            L.append("    {%s, 4, 0, 0.0, %s}," % (c_string(name), c_string(val)))
        else:
            L.append("    {%s, 5, 0, 0.0, %s}," % (c_string(name), c_string(val)))
    L.append("    {NULL, 0, 0, 0.0, NULL}};")
    return "\n".join(L) + "\n"


# --------------------------------------------------------------------------
# The constant table

CONST_KINDS = ("int", "double", "char", "text")


def read_constant_table(src, header_consts):
    """The published constants (name, kind, value) of python_constants.tsv; a
    name that a public header also defines must have the same value there."""
    path = os.path.join(src, "autosrc", "python_constants.tsv")
    hdr = {c[0]: (c[1], c[2]) for c in header_consts}
    out, seen = [], set()
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) != 3 or cols[1] not in CONST_KINDS:
                raise GenError("%s:%d: name, kind and value expected" % (path, n))
            name, kind, text = cols
            if name in seen:
                raise GenError("%s:%d: %s twice" % (path, n, name))
            seen.add(name)
            value = int(text) if kind == "int" else float(text) if kind == "double" else text
            if kind == "char" and len(value) != 1:
                raise GenError("%s:%d: %s is not one character" % (path, n, name))
            if name in hdr:
                hk, hv = hdr[name]
                same = (hv == value) if kind != "char" else (hv == value and hk in ("char", "text"))
                if kind == "double" and hk == "int":
                    same = float(hv) == value
                if not same:
                    raise GenError("%s:%d: %s is %r in the headers" % (path, n, name, hv))
            out.append((name, kind, value))
    return out


# --------------------------------------------------------------------------
# The method table

METHOD_SOURCES = ("core", "callbacks", "record", "wrapper", "left")


def read_methods(src):
    """The method table in its order: (name, source, reason)."""
    path = os.path.join(src, "autosrc", "python_methods.tsv")
    out, seen = [], set()
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if cols[1] not in METHOD_SOURCES or (cols[1] == "left") != (len(cols) == 3):
                raise GenError("%s:%d: name, source (and a reason for left) expected" % (path, n))
            if cols[0] in seen:
                raise GenError("%s:%d: %s twice" % (path, n, cols[0]))
            seen.add(cols[0])
            out.append((cols[0], cols[1], cols[2] if len(cols) == 3 else ""))
    return out


# --------------------------------------------------------------------------
# Records made and read member by member

class Record:
    def __init__(self, number, pyname, cstruct, typetext, internal, alias):
        self.number = number
        self.pyname = pyname
        self.cstruct = cstruct
        self.typetext = typetext
        self.internal = internal
        self.alias = alias
        self.members = []  # (member, kind, type text, internal name)

    @property
    def vt(self):
        return "vt_rec_" + self.pyname


def read_records(src):
    path = os.path.join(src, "autosrc", "python_records.tsv")
    recs = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if cols[0] == "record" and len(cols) == 6:
                recs.append(Record(len(recs), *cols[1:]))
            elif cols[0] == "member" and len(cols) == 6 and recs and recs[-1].pyname == cols[1]:
                if cols[3] not in ("function", "env", "void", "int"):
                    raise GenError("%s:%d: unknown member kind %s" % (path, n, cols[3]))
                recs[-1].members.append((cols[2], cols[3], cols[4], cols[5]))
            else:
                raise GenError("%s:%d: a record or a member of the record above expected" % (path, n))
    return recs


def function_types(recs):
    """One type record per distinct function type: text -> (C name, internal name)."""
    out = {}
    for r in recs:
        for m, kind, text, internal in r.members:
            if kind != "function":
                continue
            if text in out:
                if out[text][1] != internal:
                    raise GenError("%s: two internal names for %r" % (r.pyname, text))
                continue
            out[text] = ("vt_fn_%d" % len(out), internal)
    return out


def gen_records(recs):
    """The record types and their accessors: <rec>_<member>_get/_set, new_<rec>,
    delete_<rec> and <rec>_swigregister."""
    L = []
    fns = function_types(recs)
    for text, (cname, internal) in fns.items():
        L.append("static VpType %s = {%s, %s, 0, {NULL}, NULL, 0, NULL, NULL};" % (cname, c_string(internal), c_string(text)))
    for r in recs:
        L.append("static VpType %s = {%s, %s, VP_BLOCK_RECORD + %d, {NULL}, NULL, 1, %s, NULL};" % (
            r.vt, c_string(r.internal), c_string(r.typetext), r.number, c_string(r.alias)))
    L.append("")
    for r in recs:
        rt = r.typetext
        for m, kind, text, internal in r.members:
            get = "%s_%s_get" % (r.pyname, m)
            put = "%s_%s_set" % (r.pyname, m)
            acc = "((%s *)rec)->%s" % (r.cstruct, m)
            # get: the member as a new non-owning object (None when null); a
            # missing record is not read through
            L.append("static PyObject *_wrap_%s(PyObject *self, PyObject *args) {" % get)
            L.append("  PyObject *o0; void *rec = NULL; int rc; (void)self;")
            L.append("  if (!PyArg_ParseTuple(args, \"O:%s\", &o0)) return NULL;" % get)
            L.append("  if ((rc = vp_conv_record(o0, &%s, &rec, 0)) != VP_OK) return vp_arg_error(rc, \"%s\", 1, \"%s\");" % (r.vt, get, rt))
            if kind == "int":
                L.append("  int v = 0;")
                L.append("  if (rec) { Py_BEGIN_ALLOW_THREADS v = %s; Py_END_ALLOW_THREADS }" % acc)
                L.append("  return PyLong_FromLong(v);")
            else:
                L.append("  if (!rec) Py_RETURN_NONE;")
                L.append("  void *v = NULL;")
                L.append("  Py_BEGIN_ALLOW_THREADS memcpy(&v, &%s, sizeof v); Py_END_ALLOW_THREADS" % acc)
                vt = {"function": "&" + fns.get(text, ("", ""))[0], "env": "&vt_p_vrnenv", "void": "&vt_p_void"}[kind]
                L.append("  return vp_new_result(v, %s, -1);" % vt)
            L.append("}")
            L.append("")
            # set: argument 1, then argument 2; stored only in a record
            L.append("static PyObject *_wrap_%s(PyObject *self, PyObject *args) {" % put)
            L.append("  PyObject *o0, *o1; void *rec = NULL; int rc; (void)self;")
            L.append("  if (!PyArg_ParseTuple(args, \"OO:%s\", &o0, &o1)) return NULL;" % put)
            L.append("  if ((rc = vp_conv_record(o0, &%s, &rec, 0)) != VP_OK) return vp_arg_error(rc, \"%s\", 1, \"%s\");" % (r.vt, put, rt))
            if kind == "int":
                L.append("  int v = 0;")
                L.append("  if ((rc = vp_conv_int(o1, &v)) != VP_OK) return vp_arg_error(rc, \"%s\", 2, \"%s\");" % (put, text))
                L.append("  if (rec) { Py_BEGIN_ALLOW_THREADS %s = v; Py_END_ALLOW_THREADS }" % acc)
            else:
                L.append("  void *v = NULL;")
                if kind == "function":
                    L.append("  if ((rc = vp_conv_funcptr(o1, &%s, &v)) != VP_OK) return vp_arg_error(VP_ERROR, \"%s\", 2, \"%s\");" % (fns[text][0], put, text))
                elif kind == "env":
                    L.append("  if ((rc = vp_conv_ptr(o1, &vt_p_vrnenv, &v, NULL)) != VP_OK) return vp_arg_error(rc == VP_VALUE_ERROR ? rc : VP_ERROR, \"%s\", 2, \"%s\");" % (put, text))
                else:
                    L.append("  if ((rc = vp_conv_void(o1, &v)) != VP_OK) return vp_arg_error(rc == VP_VALUE_ERROR ? rc : VP_ERROR, \"%s\", 2, \"%s\");" % (put, text))
                if kind in ("env", "void"):
                    # taken with disowning: releasing the value's object frees nothing
                    L.append("  vp_disown(o1);")
                L.append("  if (rec) { Py_BEGIN_ALLOW_THREADS memcpy(&%s, &v, sizeof v); Py_END_ALLOW_THREADS }" % acc)
            L.append("  Py_RETURN_NONE;")
            L.append("}")
            L.append("")
        L.append("static PyObject *_wrap_new_%s(PyObject *self, PyObject *args) {" % r.pyname)
        L.append("  (void)self;")
        L.append("  if (!PyArg_ParseTuple(args, \":new_%s\")) return NULL;" % r.pyname)
        L.append("  return vp_record_new(&%s, sizeof(%s));" % (r.vt, r.cstruct))
        L.append("}")
        L.append("")
        # delete: the record is freed and forgotten; the object no longer owns it,
        # and a second delete or a later use raises
        L.append("static PyObject *_wrap_delete_%s(PyObject *self, PyObject *args) {" % r.pyname)
        L.append("  PyObject *o0; void *rec = NULL; int rc; (void)self;")
        L.append("  if (!PyArg_ParseTuple(args, \"O:delete_%s\", &o0)) return NULL;" % r.pyname)
        L.append("  if ((rc = vp_conv_record(o0, &%s, &rec, 1)) != VP_OK) return vp_arg_error(rc, \"delete_%s\", 1, \"%s\");" % (r.vt, r.pyname, rt))
        L.append("  vp_record_free(&%s, rec);" % r.vt)
        L.append("  Py_RETURN_NONE;")
        L.append("}")
        L.append("")
        L.append("static PyObject *_wrap_%s_swigregister(PyObject *self, PyObject *args) {" % r.pyname)
        L.append("  (void)self;")
        L.append("  return vp_record_register(&%s, args);" % r.vt)
        L.append("}")
        L.append("")
    return "\n".join(L)


def record_functions(recs):
    names = set()
    for r in recs:
        for m, kind, text, internal in r.members:
            names.add("%s_%s_get" % (r.pyname, m))
            names.add("%s_%s_set" % (r.pyname, m))
        names.update({"new_" + r.pyname, "delete_" + r.pyname, r.pyname + "_swigregister"})
    return names


# --------------------------------------------------------------------------

def headers_of(src, geninc):
    return [os.path.join(src, "include", "virnolib.h"), os.path.join(geninc, "virnolib_constants.h"),
            os.path.join(geninc, "virnolib_params.h"), os.path.join(geninc, "virnolib_api.h")]


def build(src, geninc):
    """The wrappers (in method-table order) and the published constants."""
    catalogue = read_catalogue(src)
    wrappers = [Wrapper(r[0], r[1], r[2], r[3], catalogue) for r in read_wrappers(src)]
    consts = read_constant_table(src, read_constants(headers_of(src, geninc)))
    return wrappers, consts


def build_all(src, geninc):
    wrappers, consts = build(src, geninc)
    methods = read_methods(src)
    recs = read_records(src)
    # the wrapper rows follow the method table, and every record function is there
    listed = [n for n, how, _ in methods if how == "wrapper"]
    if listed != [w.pyname for w in wrappers]:
        raise GenError("python_wrappers.tsv does not follow the wrapper entries of python_methods.tsv")
    if {n for n, how, _ in methods if how == "record"} != record_functions(recs):
        raise GenError("the record entries of python_methods.tsv are not those of python_records.tsv")
    return wrappers, consts, methods, recs


# --------------------------------------------------------------------------
# The method reference: per wrapper its Python call, the C function it calls,
# what each argument takes in Python and what comes back.

KIND_TEXT = {
    "handle": "{what} (the pointer object the library handed out), or None",
    "int_value": "an int in the 32-bit range (a float is refused)",
    "long_value": "an int in the signed 64-bit range",
    "double_value": "a float or an int",
    "double_array": "a doubleArray or doublePtr (new_doubleArray(n), new_doublePtr()), or None; the library reads or writes its doubles",
    "int_array": "an intArray or intPtr (new_intArray(n), new_intPtr()), or None; the library reads or writes its ints",
    "long_array": "a longArray or vrnlongPtr, or None",
    "text_arg": "a str (encoded as UTF-8), or None",
    "byte_chars": "a bytes object of one-letter codes, one per element (b\"LEG\"); b\"\" passes none",
    "byte": "a bytes object of one character",
    "name_list": "a list of bytes names (None for an unnamed one); [] passes no names",
    "byte_list": "a list of ints, one code each",
    "c_address": "an int address from int_list_to_C_array or double_list_to_C_array (0 for none); free it afterwards",
    "matrix_triple": "the int addresses [beg, ind, val] of a matrix from Pylolmat_to_CHBmat",
    "callback": "the callback handle: an object whose `_lock` holds init_callback_lock() and whose {arg} "
                "holds the callback (called with no arguments, inputs in its own attributes); None removes it",
    "info_result": "a holder of the item's type (intPtr, doublePtr, vrnlongPtr) that receives the value",
    "info_list": "a list [space, which] for the item's values, refilled with them",
    "handle_list": "a list, refilled with the handles",
    "sos_out": "a list [sosspace, begin, end], refilled with the sets, or the space needed when sosspace is 0",
    "indconstr_out": "a list [space, which], refilled with the indicator's data, or the space needed",
    "qconstr_out": "a list [linspace, quadspace, which], refilled with the constraint's data, or the spaces needed",
    "dslack_out": "a list [space, which], refilled with the dual slack vector, or the space needed",
    "pwl_out": "a list [pwlindex, breakspace], refilled with the breakpoints, or the space needed",
    "message_out": "a list, refilled with one str: the message",
    "text_store_out": "a list [space]: refilled with the text, or with the space needed when space is 0 (status 1207)",
    "chars_out": "a list [begin, end], refilled with one bytes object of the codes",
    "name_store_out": "a list [storespace, begin, end], refilled with the names (str), or the space needed when storespace is 0",
    "matrix_out": "a list [matspace, begin, end], refilled with [starts], [indices], [values], or the space needed when matspace is 0",
    "handle_cell": "a pointer cell (new_VRNLPptrPtr(), new_VRNENVptrPtr(), new_VRNCHANNELptrPtr()) holding the handle",
    "terminate_cell": "an intPtr or intArray whose int, once nonzero, stops the optimizer",
    "presolved_cell": "a new_VRNLPptrPtr() cell that receives the presolved problem",
    "pyobject_add": "any Python object: the message destination (its _write_wrap(text) gets each line)",
    "pyobject_del": "the message destination given to VRNXaddfuncdest",
    "cb_record": "the callback's `_cbstruct` (inside a callback only)",
    "user_object": "any Python object, given to the engine as a user handle",
}
CALLBACK_ATTRS = {
    "lp": "`_simplex_callback`, `_crossover_callback`, `_barrier_callback`, `_presolve_callback`, `_network_callback` "
          "or `_continuous_callback`",
    "net": "`_network_callback`", "tuning": "`_tuning_callback`", "mip": "`_MIP_callback` (or `_probing_callback`, "
    "`_fractional_cut_callback`, `_disjunctive_cut_callback`, `_flow_MIR_cut_callback`)",
    "lazy": "`_lazycon_callback`",
    "branchnosoln": "`_branch_callback`",
}
HANDLE_WHAT = {"vt_p_vrnenv": "an environment", "vt_p_vrnlp": "a problem", "vt_p_vrnnet": "a network problem",
               "vt_p_vrnchannel": "a channel"}


def method_reference(w):
    """The reference text of one wrapper."""
    args = []
    lines = []
    for kind, ps, arg in w.pyargs:
        name = ps[0] if len(ps) == 1 else "[%s]" % ", ".join(ps) if kind == "matrix_triple" else ps[0]
        args.append(name)
        if kind == "handle":
            what = HANDLE_WHAT.get(HANDLES.get(w.ctype(ps[0]).replace("const ", "").strip(), ""), "a handle")
            text = KIND_TEXT["handle"].format(what=what)
        elif kind == "callback" and arg == "info":
            text = ("the callback itself (no `_lock`): called with no arguments, its inputs in its own attributes; "
                    "None removes it")
        elif kind == "callback":
            text = KIND_TEXT[kind].format(arg=CALLBACK_ATTRS.get(arg, "`_%s_callback`" % arg))
        elif kind in KIND_TEXT:
            text = KIND_TEXT[kind].format(arg=arg or "")
        else:
            text = "the conversion '%s' (C parameters %s)" % (kind, ", ".join(ps))
        lines.append("    %s: %s" % (name, text))
    if w.optional and args:
        args[-1] += "=None"
    res = w.result
    if res == "void":
        ret = "None"
    elif res == "int":
        ret = "int: the library's result (a status: 0 is success, else a VRNERR_* number; or the value the C function returns)"
    elif res == "VRNLONG":
        ret = "int: the 64-bit count the library returns"
    elif res in ("char *", "const char *"):
        ret = "str, or None"
    else:
        ret = "a pointer object of the handle, or None"
    csig = "%s %s(%s)" % (res, w.cfunc, ", ".join("%s %s" % (t, n) for t, n in w.params))
    head = "%s(%s)" % (w.pyname, ", ".join(args))
    return "\n".join([head, "    C: " + csig] + lines + ["    returns: " + ret]) + "\n"


def method_reference_text(wrappers):
    out = ["py35_virno1271: the wrappers of the callable library.  Each takes positional",
           "arguments, calls the C function shown with the interpreter lock released and",
           "returns its result; values the library writes land in the array objects given.",
           "Generated from the catalogue by gen_python.py.", ""]
    for w in wrappers:
        out.append(method_reference(w))
    return "\n".join(out)


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    src, geninc, out = argv[1:]
    try:
        wrappers, consts, methods, recs = build_all(src, geninc)
    except GenError as e:
        sys.stderr.write("gen_python: %s\n" % e)
        return 1
    parts = ["/* Wrappers of the callable library, records and the method table of",
             " * py35_virno1271. Generated by gen_python.py; do not edit. */",
             "#include <string.h>", '#include "vrnpy_core.h"', ""]
    for w in wrappers:
        parts.append(gen_wrapper(w))
        parts.append("")
    parts.append(gen_records(recs))
    # the functions of the hand-written units
    for name, how, _ in methods:
        if how in ("core", "callbacks"):
            parts.append("PyObject *_wrap_%s(PyObject *self, PyObject *args);" % name)
    parts.append("")
    parts.append("PyMethodDef vp_generated_methods[] = {")
    for name, how, _ in methods:
        if how == "left":
            continue
        flags = "METH_O" if name == "SWIG_PyInstanceMethod_New" else "METH_VARARGS"
        parts.append("    {\"%s\", (PyCFunction)_wrap_%s, %s, NULL}," % (name, name, flags))
    parts.append("    {NULL, NULL, 0, NULL}};")
    os.makedirs(out, exist_ok=True)
    write_if_changed(os.path.join(out, "py_wrappers.c"), "\n".join(parts) + "\n")
    write_if_changed(os.path.join(out, "py_constants.c"), gen_constants(consts))
    manifest = []
    for name, how, why in methods:
        manifest.append("method %s" % name if how != "left" else "left %s\t%s" % (name, why))
    manifest += ["constant %s" % c[0] for c in consts]
    write_if_changed(os.path.join(out, "py_manifest.txt"), "\n".join(manifest) + "\n")
    write_if_changed(os.path.join(out, "py_methods.txt"), method_reference_text(wrappers))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
