#!/usr/bin/env python3
"""Generate the API families from the operation catalogue.

The catalogue (autosrc/catalogue/*.tsv) holds one row per operation: its name,
call shape, result type, parameters (C declarations in which the width tokens
NNZ, CNT and SIZE stand for the family-dependent integer types), the check
program of its implementation and the engine routine that does the work.  From
it this script writes, into the output directory (the headers .h and .inc into
its include/ folder):

  virnolib_api.h           declarations of every exported function of every family
  api_slots.h              slot numbers of every group table
  api_entries_<fam>.cpp    the exported entry points of one family
  api_impl_<fam>.cpp       the implementations of one family and its group tables
  api_dispatch.cpp         the DispatchRecord and the group records
  api_exports.txt          the exported names, one per line (the export check)
  api_exports.map          the linker version script of the shared object: those
                           names global, every other name local
  api_catalogue_calls.inc  one call per wired table operation and family, each
                           taking its arguments from a provider the including
                           test defines (the catalogue-wide argument tests)

Group tables list the operations in case-insensitive alphabetical order of
their names (after the family prefix); the catalogue lists them in that order,
with '-' rows for empty slots, and the order is checked here.

Usage: gen_api.py CATALOGUE_DIR OUTDIR
"""

import os
import re
import sys

# --------------------------------------------------------------------------
# Families and groups

FAMILIES = [  # (key, letter, row, widths of NNZ, CNT, SIZE)
    ("VRN", "", 0, {"NNZ": "int", "CNT": "int", "SIZE": "int",
                    "NODECB": "VRNNODECALLBACKFUNC", "DELNODECB": "VRNDELETENODECALLBACKFUNC"}),
    ("VRNS", "S", 1, {"NNZ": "int", "CNT": "VRNLONG", "SIZE": "VRNLONG",
                      "NODECB": "VRNNODECALLBACKFUNC64", "DELNODECB": "VRNDELETENODECALLBACKFUNC64"}),
    ("VRNL", "L", 2, {"NNZ": "VRNLONG", "CNT": "VRNLONG", "SIZE": "VRNLONG",
                      "NODECB": "VRNNODECALLBACKFUNC64", "DELNODECB": "VRNDELETENODECALLBACKFUNC64"}),
]
FAM_BY_KEY = {f[0]: f for f in FAMILIES}
WIDTH_TOKENS = ("NNZ", "CNT", "SIZE", "NODECB", "DELNODECB")

# Table groups in the order of a family row, with their catalogue file.
GROUPS = [  # (key, row word, file, enum name)
    ("E", 0, "ext.tsv", "API_GROUP_E"),
    ("bar", 1, "bar.tsv", "API_GROUP_BAR"),
    ("core", 2, "core.tsv", "API_GROUP_CORE"),
    ("remote", 3, "remote.tsv", "API_GROUP_REMOTE"),
    ("gc", 4, "gc.tsv", "API_GROUP_GC"),
    ("mip", 5, "mip.tsv", "API_GROUP_MIP"),
    ("net", 6, "net.tsv", "API_GROUP_NET"),
    ("qp", 7, "qp.tsv", "API_GROUP_QP"),
    ("socp", 8, "socp.tsv", "API_GROUP_SOCP"),
]
EXPECTED_SLOTS = {"E": 79, "bar": 2, "core": 251, "remote": 9, "gc": 1, "mip": 132, "net": 47,
                  "qp": 9, "socp": 11}

# Files of operations outside the tables.
DIRECT_FILES = [  # (file, families, E prefix)
    ("direct.tsv", ("VRN", "VRNS", "VRNL"), False),
    ("iodev.tsv", ("VRN", "VRNS", "VRNL"), True),
    ("edirect.tsv", ("VRN",), True),
    ("distmip.tsv", ("VRNS",), False),
]

KINDS = {"status", "value", "creator", "closing", "probfirst", "chanfirst", "errstring", "clrget",
         "clrset", "direct", "distmip", "extern"}

STATUS_NO_ENV = 1002

# The steps after which the problem of a row is known to be valid.
VALIDITY_STEPS = ("P", "F", "Es", "Er", "Er*")
STATUS_UNSUPPORTED = 1811


class CatalogueError(Exception):
    pass


# --------------------------------------------------------------------------
# Catalogue rows

class Param:
    """One parameter: its C declaration (type template) and name."""

    def __init__(self, text, where):
        text = text.strip()
        self.text = text
        if text == "...":
            self.name = "..."
            self.tpl = "..."
            return
        m = re.match(r"^(.*?)([A-Za-z_][A-Za-z_0-9]*)$", text)
        if not m or not m.group(1).strip():
            raise CatalogueError(f"{where}: cannot parse parameter {text!r}")
        self.tpl = m.group(1).strip()
        self.name = m.group(2)

    def ctype(self, fam):
        return subst_widths(self.tpl, fam)

    def decl(self, fam):
        if self.name == "...":
            return "..."
        t = self.ctype(fam)
        sep = "" if t.endswith("*") else " "
        return f"{t}{sep}{self.name}"

    def width(self):
        """The width token of the parameter's base type, or None."""
        for tok in ("NNZ", "CNT", "SIZE"):
            if re.search(r"\b" + tok + r"\b", self.tpl):
                return tok
        return None

    def is_pointer(self):
        return "*" in self.tpl


def subst_widths(text, fam):
    widths = FAM_BY_KEY[fam][3]
    for tok in WIDTH_TOKENS:
        text = re.sub(r"\b" + tok + r"\b", widths[tok], text)
    return text


def split_top(text, sep=","):
    """Splits at separators outside parentheses."""
    parts, depth, cur = [], 0, ""
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == sep and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        parts.append(cur)
    return parts


class Op:
    def __init__(self, cols, where, group, families, eprefix):
        if len(cols) < 6:
            raise CatalogueError(f"{where}: expected at least 6 columns, found {len(cols)}")
        while len(cols) < 7:
            cols.append("-")
        name, kind, ret, params, steps, body, notes = cols[:7]
        self.where = where
        self.group = group
        self.name = name
        self.kind = kind
        if kind not in KINDS:
            raise CatalogueError(f"{where}: unknown kind {kind!r}")
        self.ret = ret.strip()
        self.params = [] if params.strip() in ("", "void") else [Param(p, where) for p in split_top(params)]
        self.steps = [] if steps.strip() == "-" else tokenize_steps(steps, where)
        self.body = body.strip()
        self.notes = {}
        if notes.strip() != "-":
            for n in notes.split(";"):
                n = n.strip()
                if not n:
                    continue
                if "=" in n:
                    k, v = n.split("=", 1)
                    self.notes[k.strip()] = v.strip()
                else:
                    self.notes[n] = "1"
        fams = self.notes.get("fam")
        self.families = tuple(families if not fams else fams.split(","))
        self.eprefix = eprefix
        names = [p.name for p in self.params]
        if len(set(names)) != len(names):
            raise CatalogueError(f"{where}: repeated parameter names")

    def exported(self, fam):
        letter = FAM_BY_KEY[fam][1]
        return "VRN" + letter + ("E" if self.eprefix else "") + self.name

    def param(self, name):
        for p in self.params:
            if p.name == name:
                return p
        raise CatalogueError(f"{self.where}: no parameter {name!r}")

    def has_param(self, name):
        return any(p.name == name for p in self.params)

    def built(self):
        return self.body.startswith(("call:", "wcall:", "hand:"))


def tokenize_steps(text, where):
    """Splits a check program into tokens NAME or NAME(args)."""
    toks = []
    i, n = 0, len(text)
    while i < n:
        if text[i].isspace():
            i += 1
            continue
        j = i
        while j < n and not text[j].isspace() and text[j] != "(":
            j += 1
        name = text[i:j]
        args = None
        if j < n and text[j] == "(":
            depth, k = 0, j
            while k < n:
                if text[k] == "(":
                    depth += 1
                elif text[k] == ")":
                    depth -= 1
                    if depth == 0:
                        break
                k += 1
            if k >= n:
                raise CatalogueError(f"{where}: unbalanced parentheses in {text!r}")
            args = [a.strip() for a in split_top(text[j + 1:k])]
            j = k + 1
        toks.append((name, args))
        i = j
    return toks


def read_table(path, group, families, eprefix):
    ops = []
    with open(path, encoding="utf-8") as f:
        for line_no, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            cols = line.split("\t")
            where = f"{os.path.basename(path)}:{line_no}"
            if cols[0] == "-":
                ops.append(None)
                continue
            ops.append(Op(cols, where, group, families, eprefix))
    return ops


def sort_key(name):
    return name.lower()


def check_order(group, ops, path):
    names = [op.name for op in ops if op is not None]
    if [sort_key(n) for n in names] != sorted(sort_key(n) for n in names):
        for a, b in zip(names, names[1:]):
            if sort_key(a) > sort_key(b):
                raise CatalogueError(f"{path}: {a} is listed before {b}")
    if len(set(n.lower() for n in names)) != len(names):
        raise CatalogueError(f"{path}: repeated operation name")
    want = EXPECTED_SLOTS[group]
    if len(ops) != want:
        raise CatalogueError(f"{path}: {len(ops)} slots, expected {want}")


# --------------------------------------------------------------------------
# Declarations

def ret_type(op, fam):
    return subst_widths(op.ret, fam)


def param_list(params, fam):
    if not params:
        return "void"
    return ", ".join(p.decl(fam) for p in params)


def arg_list(params):
    return ", ".join(p.name for p in params)


def impl_params(op):
    """Parameters of the implementation: the exported ones, with the owner
    handle first for the problem-first and channel-first shapes and a va_list
    in place of '...'."""
    ps = list(op.params)
    if op.kind in ("probfirst", "chanfirst"):
        ps = [Param("VRNCENVptr env", op.where)] + ps
    if ps and ps[-1].name == "...":
        ps[-1] = Param("va_list ap", op.where)
    return ps


def c_decl(op, fam):
    r = ret_type(op, fam)
    sep = "" if r.endswith("*") else " "
    return f"VRN_API {r}{sep}{op.exported(fam)}({param_list(op.params, fam)});"


def fn_ptr_type(op, fam):
    ps = impl_params(op)
    return f"{ret_type(op, fam)} (*)({', '.join(p.ctype(fam) for p in ps) or 'void'})"


# --------------------------------------------------------------------------
# Implementations

class Impl:
    """Builds the C++ implementation of one operation for one family."""

    def __init__(self, op, fam, weak_routines):
        self.op = op
        self.fam = fam
        self.widths = FAM_BY_KEY[fam][3]
        self.pre = []        # declarations of temporaries
        self.body = []       # the checks and the call, inside do { } while (0)
        self.post = []       # conversions after a call that returned 0 or 1207
        self.clean = []      # freeing of temporaries
        self.subst = {}      # $name -> expression
        self.silent = []     # conditions for not reporting
        self.unprinted = False
        self.opt = False
        # An operation that may change its problem (the problem is a VRNLPptr)
        # is refused while the problem is in use by an optimizer call (from a
        # callback of that run): once the problem is known to be valid, 1804.
        # A row without a step that proves the problem valid (P, F, Es, Er)
        # makes the check right after its environment check, on a problem found
        # valid there: no operation on the problem skips it.
        self.changes_lp = any(p.name == "lp" and p.tpl == "VRNLPptr" for p in op.params) and \
            not any(n == "O" for n, _ in op.steps)
        self.in_use_checked = False
        self.checks_validity = any(n in VALIDITY_STEPS for n, _ in op.steps)
        # The same for an operation that may change its network (the network is
        # a VRNNETptr): refused while an optimizer call runs on that network,
        # once the network is known to be valid.
        self.changes_net = any(p.name == "net" and p.tpl == "VRNNETptr" for p in op.params) and \
            not any(n == "O" for n, _ in op.steps)
        self.post1422 = None
        self.weak = weak_routines
        self.lp_expr = "nullptr"
        if op.has_param("lp"):
            self.subst["lp"] = "lp_"
            self.pre.append("vrnlp *lp_ = const_cast<vrnlp *>(reinterpret_cast<const vrnlp *>(lp));")
            self.lp_expr = "reinterpret_cast<const vrnlp *>(lp)"
        self.subst["env"] = "e_"
        self.subst["status"] = "&st_"
        self.subst["name"] = f'"{op.exported(fam)}"'
        self.subst["classic"] = f'"{op.exported("VRN")}"'
        self.subst["family"] = str(FAM_BY_KEY[fam][2])   # 0 classic, 1 VRNS, 2 VRNL
        self.subst["cols"] = "lp_get_numcols(e_, lp_)"
        self.subst["rows"] = "lp_get_numrows(e_, lp_)"

    def narrow(self, tok):
        return self.widths[tok] == "int"

    def expand(self, expr):
        def rep(m):
            key = m.group(1)
            if key in self.subst:
                return self.subst[key]
            if self.op.has_param(key):
                return key
            raise CatalogueError(f"{self.op.where}: unknown placeholder ${key}")
        return re.sub(r"\$([A-Za-z_][A-Za-z_0-9]*)", rep, expr)

    def fail_if(self, cond, code):
        # A condition that already stored the status in st_ only breaks out.
        if code == "st_":
            self.body.append(f"if ({cond}) break;")
        else:
            self.body.append(f"if ({cond}) {{ st_ = {code}; break; }}")

    def step(self, name, args):
        self.step_body(name, args)
        if self.changes_lp and not self.in_use_checked and name in VALIDITY_STEPS:
            self.in_use_checked = True
            self.fail_if(f"api_problem_in_use({self.lp_expr})", 1804)
        elif self.changes_lp and not self.in_use_checked and not self.checks_validity and \
                name in ("E", "E*", "E0", "E0*"):
            self.in_use_checked = True
            self.fail_if(f"lp_is_valid(lp_) && api_problem_in_use({self.lp_expr})", 1804)
        if self.changes_net and name == "NV" and args and args[0] == "net":
            self.fail_if("net_is_in_use(net)", 1804)

    def step_body(self, name, args):
        op = self.op
        a = args or []
        if name in ("E", "E0", "E*", "E0*"):
            lp = self.lp_expr if name in ("E", "E*") else "nullptr"
            self.body.append(f"st_ = env_check(e_, {lp});")
            if name.endswith("*"):
                self.body.append("if (st_ == 1804) st_ = 0;")
            self.body.append("if (st_) break;")
        elif name in ("Ecb", "Ecb*"):
            cb = a[0]
            self.body.append(f"st_ = env_check(e_, {cb} ? static_cast<const vrnlp *const *>({cb})[1] : nullptr);")
            if name.endswith("*"):
                self.body.append("if (st_ == 1804) st_ = 0;")
            self.body.append("if (st_) break;")
        elif name == "Es":
            self.body.append(f"st_ = env_check_problem(e_, {self.lp_expr});")
            self.body.append("if (st_) break;")
        elif name in ("Er", "Er*"):
            self.body.append("st_ = env_check_problem_or_wrapper(e_, lp_, &lp_);")
            if name.endswith("*"):
                self.body.append("if (st_ == 1804) st_ = 0;")
            self.body.append("if (st_) break;")
        elif name == "P":
            self.fail_if("!lp_is_valid(lp_)", 1009)
        elif name == "S":
            self.fail_if("!lp_is_single_problem(lp_)", 1023)
        elif name == "F":
            self.body.append("{ vrnlp *r_ = lp_; if (!lp_resolve_fixed(lp_, &r_) || !r_) { st_ = 1009; break; } lp_ = r_; }")
        elif name == "M":
            self.body.append("st_ = lp_check_mip(lp_);")
            self.body.append("if (st_) break;")
        elif name == "Q":
            self.body.append("st_ = lp_prepare_query(e_, lp_);")
            self.body.append("if (st_) break;")
        elif name == "NV":
            self.fail_if(f"!net_is_valid_network({a[0]})", 1009)
        elif name == "N":
            conds = " || ".join(f"{self.expand(x)} < 0" for x in a)
            self.fail_if(conds, 1003)
        elif name == "Z":
            conds = " || ".join(f"!{self.expand(x)}" for x in a)
            self.fail_if(conds, 1004)
        elif name == "T":
            # T(condition, status): a check of the row's own
            self.fail_if(self.expand(a[0]), a[1])
        elif name in ("R", "Rc"):
            # R(begin, end, count): begin/end against 0 and the count, messages 1205/1206
            label = "$name" if name == "R" else "$classic"
            self.body.append(
                f"if (!util_check_begin_end(e_, {self.expand(label)}, {self.expand(a[0])}, "
                f"{self.expand(a[1])}, 0, {self.expand(a[2])})) {{ st_ = 1200; break; }}")
        elif name == "I":
            # I(index, count): 0 <= index < count, else 1200 without a message
            self.fail_if(f"{self.expand(a[0])} < 0 || {self.expand(a[0])} >= {self.expand(a[1])}", 1200)
        elif name == "Ix":
            # Ix(letter, limit, count, array): indices always checked against their range
            self.body.append(
                f"st_ = api_check_index_range(e_, '{a[0]}', {self.expand(a[1])}, {self.expand(a[2])}, "
                f"{self.expand(a[3])});")
            self.body.append("if (st_) break;")
        elif name == "D":
            # D(checker call): an argument checker, only while the data-check parameter is on
            self.body.append(f"if (api_data_check_on(e_)) {{ st_ = {self.expand(a[0])}; if (st_) break; }}")
        elif name == "clr":
            for x in a:
                self.pre.append(f"if ({x}) *{x} = 0;")
        elif name == "clrnull":
            for x in a:
                self.pre.append(f"if ({x}) *{x} = nullptr;")
        elif name == "W":
            x, n = a
            if self.narrow("NNZ"):
                self.pre.append(f"int64_t *w_{x} = nullptr;")
                self.body.append(
                    f"if ({x} && ({self.expand(n)}) > 0) {{ st_ = mem_dup_int_as_long(e_, &w_{x}, {x}, {self.expand(n)}); "
                    f"if (st_) break; }}")
                self.clean.append(f"if (w_{x}) mem_free_env(e_, &w_{x});")
                self.subst[x] = f"w_{x}"
            else:
                self.subst[x] = f"reinterpret_cast<const int64_t *>({x})"
        elif name == "Wo":
            # Wo(array, length[, count copied back]): an int begin array the engine fills
            x, n = a[0], a[1]
            back = a[2] if len(a) > 2 else None
            if self.narrow("NNZ"):
                self.pre.append(f"int64_t *w_{x} = nullptr;")
                self.pre.append(f"int64_t wn_{x} = 0;")
                self.body.append(f"wn_{x} = (int64_t)({self.expand(n)});")
                self.body.append(f"if (wn_{x} < 0) wn_{x} = 0;")
                # an empty range still gets an entry, so that the engine sees the
                # caller's array as given
                self.body.append(
                    f"if ({x}) {{ int64_t m_ = wn_{x} > 0 ? wn_{x} : 1; "
                    f"st_ = mem_widen_int_array(e_, &w_{x}, nullptr, m_, 0, true); "
                    f"if (st_) break; std::memset(w_{x}, 0, (size_t)m_ * sizeof(int64_t)); }}")
                cnt = f"wn_{x}" if back is None else f"std::min<int64_t>(wn_{x}, (int64_t)({self.expand(back)}))"
                self.post.append(
                    f"if (w_{x}) {{ int64_t k_ = {cnt}; if (k_ < 0) k_ = 0; "
                    f"int s2_ = mem_narrow_long_array(e_, &w_{x}, {x}, k_); if (s2_) st_ = s2_; }}")
                self.clean.append(f"if (w_{x}) mem_free_env(e_, &w_{x});")
                self.subst[x] = f"w_{x}"
            else:
                self.subst[x] = f"reinterpret_cast<int64_t *>({x})"
        elif name in ("C", "Cc", "Cs"):
            tok = {"C": "NNZ", "Cc": "CNT", "Cs": "SIZE"}[name]
            for x in a:
                if self.narrow(tok):
                    self.pre.append(f"int64_t c_{x} = 0;")
                    self.subst[x] = f"({x} ? &c_{x} : nullptr)"
                    self.post.append(
                        f"if ({x}) {{ int s2_ = util_narrow_to_int(c_{x}, {x}); if (s2_) st_ = s2_; }}")
                else:
                    self.subst[x] = f"reinterpret_cast<int64_t *>({x})"
        elif name == "Ni":
            x = a[0]
            self.pre.append(f"const char *n_{x} = nullptr;")
            self.pre.append(f"char *o_{x} = nullptr;")
            self.body.append(f"st_ = io_string_from_api(e_, {x}, &n_{x}, &o_{x});")
            self.body.append("if (st_) break;")
            self.clean.append(f"if (o_{x}) mem_free(e_->allocator, &o_{x});")
            self.subst[x] = f"n_{x}"
        elif name == "Nn":
            x, n = a
            self.pre.append(f"ConvertedNames n_{x} = {{}};")
            self.body.append(f"st_ = io_names_from_api(e_, {x}, {self.expand(n)}, &n_{x});")
            self.body.append("if (st_) break;")
            self.clean.append(f"if (e_) io_free_converted_names(e_, &n_{x});")
            self.subst[x] = f"n_{x}.names"
        elif name == "No1":
            # No1(buffer, space, surplus[, bound]): one name through a temporary of
            # 4 x space + 40 bytes, never more than bound (the bytes the engine can
            # write, its NUL included) when a bound is given
            buf, space, sur = a[:3]
            bound = f"(int64_t)({self.expand(a[3])})" if len(a) > 3 else "INT64_MAX"
            self.pre.append("int64_t no_size = 0;")
            self.pre.append("char *no_buf = nullptr;")
            self.pre.append("int64_t no_sur = 0;")
            self.body.append(f"no_size = ({buf} && {space} > 0) ? api_temp_bytes({space}, 0, 40, {bound}) : 0;")
            self.body.append(
                f"if (no_size > 3) {{ no_buf = static_cast<char *>(mem_alloc(e_->allocator, (size_t)no_size)); "
                f"if (!no_buf) {{ st_ = 1001; break; }} }}")
            self.subst[buf] = "no_buf"
            self.subst[space] = "no_size"
            self.subst[sur] = "&no_sur"
            narrow = self.narrow("SIZE")
            self.post.append(
                f"{{ int64_t s64_ = 0; st_ = io_string_to_api(e_, {buf}, {space}, &s64_, no_buf, no_size, no_sur);"
                + (f" if ({sur}) {{ int s2_ = util_narrow_to_int(s64_, {sur}); if (s2_) st_ = s2_; }} }}"
                   if narrow else f" if ({sur}) *{sur} = s64_; }}"))
            self.clean.append("if (no_buf) mem_free(e_->allocator, &no_buf);")
        elif name == "NoN":
            # NoN(pointers, store, space, surplus, count[, bound]): names through
            # temporaries of count pointers and 4 x (space + 10 x count) bytes, never
            # more than bound (the bytes the engine can write) when a bound is given;
            # the count is taken in 64 bits, an empty range gets no pointer entry
            ptrs, store, space, sur, count = a[:5]
            cnt = self.expand(count)
            bound = f"(int64_t)({self.expand(a[5])})" if len(a) > 5 else "INT64_MAX"
            self.pre.append("int64_t non_count = 0;")
            self.pre.append("int64_t non_size = 0;")
            self.pre.append("char **non_ptrs = nullptr;")
            self.pre.append("char *non_store = nullptr;")
            self.pre.append("int64_t non_sur = 0;")
            self.body.append(f"non_count = {cnt};")
            self.body.append("if (non_count < 0) non_count = 0;")
            self.body.append(f"if ({ptrs} && (non_count > 0 || {space} > 0)) {{")
            self.body.append(f"  non_size = {space} > 0 ? api_temp_bytes({space}, non_count, 0, {bound}) : 0;")
            self.body.append("  size_t bytes_ = 0;")
            self.body.append("  if (!mem_add_size(&bytes_, 1, (size_t)sizeof(char *), (size_t)non_count)) { st_ = 1001; break; }")
            self.body.append("  non_ptrs = static_cast<char **>(mem_calloc(e_->allocator, (size_t)(non_count > 0 ? non_count : 1), sizeof(char *)));")
            self.body.append("  if (!non_ptrs) { st_ = 1001; break; }")
            self.body.append("  if (non_size > 0) { non_store = static_cast<char *>(mem_alloc(e_->allocator, (size_t)non_size));"
                             " if (!non_store) { st_ = 1001; break; } }")
            self.body.append("}")
            self.subst[ptrs] = "non_ptrs"
            self.subst[store] = "non_store"
            self.subst[space] = "non_size"
            self.subst[sur] = "&non_sur"
            narrow = self.narrow("SIZE")
            self.post.append(
                f"{{ int64_t s64_ = 0; st_ = io_names_to_api(e_, {ptrs}, {store}, {space}, &s64_, non_ptrs, "
                f"non_count, non_store, non_size, non_sur);"
                + (f" if ({sur}) {{ int s2_ = util_narrow_to_int(s64_, {sur}); if (s2_) st_ = s2_; }} }}"
                   if narrow else f" if ({sur}) *{sur} = s64_; }}"))
            self.clean.append("if (non_ptrs) mem_free(e_->allocator, &non_ptrs);")
            self.clean.append("if (non_store) mem_free(e_->allocator, &non_store);")
        elif name == "P1422":
            # a body's 1422 ("Could not open file '%s' for writing") printed with the name
            self.post1422 = a[0]
        elif name == "O":
            self.opt = True
        elif name == "U":
            self.unprinted = True
        elif name == "silent":
            # silent(status[, parameter]): not reported (when the parameter is 0)
            if len(a) == 1:
                self.silent.append(f"st_ == {a[0]}")
            else:
                self.silent.append(f"(st_ == {a[0]} && {a[1]} == 0)")
        else:
            raise CatalogueError(f"{op.where}: unknown step {name}")

    def call_expr(self):
        body = self.op.body
        kind, expr = body.split(":", 1)
        expr = expr.strip()
        m = re.match(r"^([A-Za-z_][A-Za-z_0-9]*)\s*\(", expr)
        if m and kind == "wcall":
            self.weak.add(m.group(1))
            self.routine = m.group(1)
        else:
            self.routine = None
        return self.expand(expr)

    def emit(self):
        op = self.op
        fam = self.fam
        for name, args in op.steps:
            self.step(name, args)
        if self.changes_lp and not self.in_use_checked:
            raise CatalogueError(f"{op.where}: an operation on a problem it may change needs an environment check")
        expr = self.call_expr()
        r = ret_type(op, fam)
        ps = impl_params(op)
        out = []
        fname = impl_name(op, fam)
        out.append(f"static {r}{'' if r.endswith('*') else ' '}{fname}({', '.join(p.decl(fam) for p in ps) or 'void'}) {{")
        fail = op.notes.get("fail", "nullptr" if "*" in r or r.endswith("ptr") else "0")
        if self.routine:
            if op.kind in ("value", "creator") or r != "int":
                if op.kind == "creator":
                    sp = status_param(op)
                    out.append(f"  if (!{self.routine}) {{ if ({sp}) *{sp} = api_unsupported(env); else api_unsupported(env); return nullptr; }}")
                else:
                    out.append(f"  if (!{self.routine}) {{ api_unsupported(env); return {fail}; }}")
            else:
                out.append(f"  if (!{self.routine}) return api_unsupported(env);")
        out.append("  Environment *e_ = api_resolve(env);")
        out.append("  int st_ = 0;")
        value_kind = op.kind in ("value", "creator") or (op.kind == "probfirst" and r != "int")
        clamp = None
        if value_kind:
            out.append(f"  {r} rv_ = {fail};")
            if op.kind == "value" and op.ret in ("CNT", "NNZ") and self.narrow(op.ret):
                clamp = True
        if self.opt:
            if op.kind != "status" or r != "int" or not (op.has_param("lp") or op.has_param("net")):
                raise CatalogueError(f"{op.where}: the optimizer bracket needs a status operation on lp or net")
            out.append("  ApiRunMark run_{};")
        for line in self.pre:
            out.append("  " + line)
        out.append("  do {")
        for line in self.body:
            out.append("    " + line)
        if self.opt and not op.has_param("lp"):
            # the network the caller passed and its environment are in use until
            # the call returns (net_run_begin: 1804 when the network is in use
            # already, as from a callback of a run on it)
            out.append("    st_ = net_run_begin(e_, net, &run_);")
            out.append("    if (st_) break;")
            out.append(f"    st_ = {expr};")
            out.append("    api_run_end(&run_);")
        elif self.opt:
            # the problem the caller passed and its environment are in use until
            # the call returns (api_run_begin: 1804 when the problem is in use
            # already, as from a callback of a run on it)
            out.append("    st_ = api_run_begin(e_, const_cast<vrnlp *>(reinterpret_cast<const vrnlp *>(lp)), &run_);")
            out.append("    if (st_) break;")
            out.append("    st_ = api_optimizer_prologue(e_, lp_);")
            out.append(f"    if (st_ == 0) st_ = {expr};")
            out.append("    if (st_ == 0) st_ = api_optimizer_epilogue(e_, lp_);")
            out.append("    api_run_end(&run_);")
        elif op.kind == "value" or (op.kind == "probfirst" and r != "int"):
            if clamp:
                out.append(f"    int64_t v64_ = (int64_t)({expr});")
                out.append("    if (st_) break;")
                out.append("    rv_ = err_clamp_count_to_int(e_, v64_);")
            else:
                out.append(f"    rv_ = ({r})({expr});")
        elif op.kind == "creator":
            out.append(f"    rv_ = {expr};")
        else:
            out.append(f"    st_ = {expr};")
        if self.post1422:
            out.append(f"    if (st_ == 1422) st_ = api_print_open_failure(e_, st_, {self.post1422});")
        if self.post:
            out.append("    if (st_ == 0 || st_ == 1207) {")
            for line in self.post:
                out.append("      " + line)
            out.append("    }")
        out.append("  } while (0);")
        for line in self.clean:
            out.append("  " + line)
        silent = "true" if self.unprinted else (" || ".join(self.silent) if self.silent else "false")
        out.append(f"  if (st_) st_ = api_finish(e_, st_, {silent});")
        if op.kind == "value" or (op.kind == "probfirst" and r != "int"):
            out.append(f"  if (st_) return {fail};")
            out.append("  return rv_;")
        elif op.kind == "creator":
            sp = status_param(op)
            out.append(f"  if ({sp}) *{sp} = st_;")
            out.append("  return st_ ? nullptr : rv_;")
        else:
            out.append("  return st_;")
        out.append("}")
        return "\n".join(out)


def status_param(op):
    for p in op.params:
        if p.name in ("status_p", "status"):
            return p.name
    raise CatalogueError(f"{op.where}: a creator needs a status_p parameter")


def impl_name(op, fam):
    return f"api_{fam}_{op.group}_{op.name}"


# --------------------------------------------------------------------------
# Entry points

def entry_point(op, fam, slot):
    r = ret_type(op, fam)
    name = op.exported(fam)
    row = FAM_BY_KEY[fam][2]
    grp = [g for g in GROUPS if g[0] == op.group][0]
    sep = "" if r.endswith("*") else " "
    lines = [f"VRN_API {r}{sep}{name}({param_list(op.params, fam)}) {{"]
    call_args = arg_list(op.params)
    ftype = fn_ptr_type(op, fam)
    kind = op.kind
    zero = op.notes.get("null", "nullptr" if "*" in r or r.endswith("ptr") else "0")
    get = f"api_slot(h_, {row}, {grp[3]}, {slot})"
    if kind in ("status", "clrget", "clrset"):
        if kind == "clrget":
            for p in op.params[1:]:
                lines.append(f"  if ({p.name}) *{p.name} = nullptr;")
        if kind == "clrset":
            for x in op.notes.get("clear", "").split(","):
                if x:
                    lines.append(f"  if ({x}) *{x} = nullptr;")
        env = op.params[0].name
        lines.append(f"  if (!{env}) return {STATUS_NO_ENV};")
        lines.append(f"  const vrnenv *h_ = {env};")
        lines.append(f"  ApiSlot s_ = {get};")
        lines.append("  if (!s_) return api_unsupported(h_);")
        lines.append(f"  return reinterpret_cast<{ftype}>(s_)({call_args});")
    elif kind == "value":
        env = op.params[0].name
        lines.append(f"  if (!{env}) return {zero};")
        lines.append(f"  const vrnenv *h_ = {env};")
        lines.append(f"  ApiSlot s_ = {get};")
        lines.append(f"  if (!s_) {{ api_unsupported(h_); return {zero}; }}")
        lines.append(f"  return reinterpret_cast<{ftype}>(s_)({call_args});")
    elif kind == "creator":
        env = op.params[0].name
        sp = status_param(op)
        lines.append(f"  if (!{env}) {{ if ({sp}) *{sp} = {STATUS_NO_ENV}; return nullptr; }}")
        lines.append(f"  const vrnenv *h_ = {env};")
        lines.append(f"  ApiSlot s_ = {get};")
        lines.append(f"  if (!s_) {{ int u_ = api_unsupported(h_); if ({sp}) *{sp} = u_; return nullptr; }}")
        lines.append(f"  return reinterpret_cast<{ftype}>(s_)({call_args});")
    elif kind == "closing":
        p = op.params[0].name
        lines.append(f"  if (!{p} || !*{p}) return 0;")
        lines.append(f"  const vrnenv *h_ = *{p};")
        lines.append(f"  ApiSlot s_ = {get};")
        lines.append("  if (!s_) return api_unsupported(h_);")
        lines.append(f"  return reinterpret_cast<{ftype}>(s_)({call_args});")
    elif kind == "probfirst":
        lp = op.params[0].name
        bad = STATUS_NO_ENV if r == "int" else zero
        lines.append(f"  vrnenv *h_ = api_problem_owner({lp});")
        lines.append(f"  if (!h_) return {bad};")
        lines.append(f"  ApiSlot s_ = {get};")
        if r == "int":
            lines.append("  if (!s_) return api_unsupported(h_);")
        else:
            lines.append(f"  if (!s_) {{ api_unsupported(h_); return {zero}; }}")
        lines.append(f"  return reinterpret_cast<{ftype}>(s_)(h_, {call_args});")
    elif kind == "chanfirst":
        ch = op.params[0].name
        lines.append(f"  vrnenv *h_ = api_channel_owner({ch});")
        lines.append("  if (!h_) return 0;")
        lines.append(f"  ApiSlot s_ = {get};")
        lines.append("  if (!s_) { api_unsupported(h_); return 0; }")
        if op.params[-1].name == "...":
            fixed = ", ".join(p.name for p in op.params[:-1])
            last = op.params[-2].name
            lines.append(f"  va_list ap_;")
            lines.append(f"  va_start(ap_, {last});")
            lines.append(f"  int r_ = reinterpret_cast<{ftype}>(s_)(h_, {fixed}, ap_);")
            lines.append("  va_end(ap_);")
            lines.append("  return r_;")
        else:
            lines.append(f"  return reinterpret_cast<{ftype}>(s_)(h_, {call_args});")
    elif kind == "errstring":
        env, code, buf = (p.name for p in op.params)
        lines.append(f"  if (!{env}) return ({code} >= 1 && {code} <= 99999) ? err_get_error_string({code}, {buf}) : nullptr;")
        lines.append(f"  const vrnenv *h_ = {env};")
        lines.append(f"  ApiSlot s_ = {get};")
        lines.append("  if (!s_) { api_unsupported(h_); return nullptr; }")
        lines.append(f"  return reinterpret_cast<{ftype}>(s_)({call_args});")
    else:
        raise CatalogueError(f"{op.where}: kind {kind} has no table entry point")
    lines.append("}")
    return "\n".join(lines)


def distmip_entry(op, slot):
    fam = "VRNS"
    r = ret_type(op, fam)
    name = op.exported(fam)
    ftype = fn_ptr_type(op, fam)
    env = op.params[0].name
    return "\n".join([
        f"VRN_API {r} {name}({param_list(op.params, fam)}) {{",
        f"  if (!{env}) return {STATUS_NO_ENV};",
        f"  const vrnenv *h_ = {env};",
        f"  const DistMipGroupRecord *rec_ = static_cast<const DistMipGroupRecord *>(",
        f"      h_->dispatch ? h_->dispatch->words[API_FAMILY_VRNS * API_ROW_WORDS + API_GROUP_DISTMIP] : nullptr);",
        "  if (rec_ && (rec_->flags & 1)) rec_ = api_distmip_default_record();",
        f"  ApiSlot s_ = rec_ ? rec_->slots[{slot}] : nullptr;",
        "  if (!s_) return api_unsupported(h_);",
        f"  return reinterpret_cast<{ftype}>(s_)({arg_list(op.params)});",
        "}"])


def direct_entry(op, fam, weak):
    """A direct entry point: it does the work itself (no table)."""
    r = ret_type(op, fam)
    name = op.exported(fam)
    sep = "" if r.endswith("*") else " "
    lines = [f"VRN_API {r}{sep}{name}({param_list(op.params, fam)}) {{"]
    body = op.body
    void = r == "void"
    # A direct entry on a problem it may change is refused (1804, printed)
    # while an optimizer call runs on the problem, as the table operations are;
    # the note "reads" marks one that only reads the problem.
    if any(p.name == "lp" and p.tpl == "VRNLPptr" for p in op.params) and "reads" not in op.notes:
        if r != "int" or not op.params or op.params[0].tpl not in ("VRNENVptr", "VRNCENVptr"):
            raise CatalogueError(f"{op.where}: a direct operation on a problem needs an environment and a status")
        lines.append(f"  if (int u_ = api_refuse_problem_in_use({op.params[0].name}, lp)) return u_;")
    if body.startswith("hand:"):
        fn = body[5:].strip()
        call = f"{fn}({arg_list(op.params)})"
        lines.append(f"  {'' if void else 'return '}{call};")
    elif body.startswith(("call:", "wcall:")):
        kind, expr = body.split(":", 1)
        expr = expr.strip()
        m = re.match(r"^([A-Za-z_][A-Za-z_0-9]*)\s*\(", expr)
        if kind == "wcall" and m:
            weak.add(m.group(1))
            lines.append(f"  if (!{m.group(1)}) {unsupported_direct(op, fam)}")
        expr = re.sub(r"\$([A-Za-z_][A-Za-z_0-9]*)", lambda mm: mm.group(1), expr)
        lines.append(f"  {'' if void else 'return '}{expr};")
    else:
        lines.append(f"  {unsupported_direct(op, fam)}")
    lines.append("}")
    return "\n".join(lines)


def unsupported_direct(op, fam):
    """What a direct function whose body is not built yet answers: 1811 (printed
    on the environment when it has one; 1002 for a null one) or its neutral
    value."""
    r = ret_type(op, fam)
    handle = None
    if op.params and op.params[0].tpl in ("VRNENVptr", "VRNCENVptr"):
        handle = op.params[0].name
    zero = op.notes.get("null", "nullptr" if "*" in r or r.endswith("ptr") else "0")
    if r == "void":
        return (f"api_unsupported({handle}); " if handle else "") + "return;"
    if r == "int" and "null" not in op.notes:
        if handle:
            return f"return {handle} ? api_unsupported({handle}) : {STATUS_NO_ENV};"
        return f"return {STATUS_UNSUPPORTED};"
    if handle:
        return f"if ({handle}) {{ api_unsupported({handle}); }} return {zero};"
    return f"return {zero};"


# --------------------------------------------------------------------------
# Output

HEADER_NOTE = "/* Generated by autosrc/gen_api.py from the operation catalogue; do not edit. */\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    old = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            old = f.read()
    if old != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    cat, out = argv[1], argv[2]
    tables = {}
    for key, _, fname, _ in GROUPS:
        path = os.path.join(cat, fname)
        ops = read_table(path, key, ("VRN", "VRNS", "VRNL"), key == "E")
        check_order(key, ops, path)
        tables[key] = ops
    directs = []
    for fname, fams, eprefix in DIRECT_FILES:
        path = os.path.join(cat, fname)
        for op in read_table(path, fname.split(".")[0], fams, eprefix):
            if op is not None:
                directs.append(op)
    externs = []   # (name, C declaration) of exported functions defined in other units
    path = os.path.join(cat, "extern.tsv")
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.strip() and not line.startswith("#"):
                cols = line.split("\t")
                externs.append((cols[0], cols[1] if len(cols) > 1 else ""))
    with open(os.path.join(cat, "prelude.h"), encoding="utf-8") as f:
        prelude = f.read()
    headers = []
    path = os.path.join(cat, "headers.txt")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            headers = [h.strip() for h in f if h.strip() and not h.startswith("#")]

    # Every exported name, to check uniqueness and for the export check.
    exported = []
    for key, _, _, _ in GROUPS:
        for op in tables[key]:
            if op is not None:
                exported.extend(op.exported(f) for f in op.families)
    for op in directs:
        exported.extend(op.exported(f) for f in op.families)
    exported.extend(n for n, _ in externs)
    if len(set(exported)) != len(exported):
        seen = set()
        for n in exported:
            if n in seen:
                raise CatalogueError(f"exported twice: {n}")
            seen.add(n)

    # Public declarations.
    h = [HEADER_NOTE, "#ifndef VIRNOLIB_API_H", "#define VIRNOLIB_API_H", "",
         "#include <stdarg.h>", "#include <stddef.h>", "#include <stdio.h>", "",
         "#ifdef __cplusplus", 'extern "C" {', "#endif", "", prelude]
    for fam, _, _, _ in FAMILIES:
        h.append(f"\n/* ---- family {fam} ---- */")
        for key, _, _, _ in GROUPS:
            for op in tables[key]:
                if op is not None and fam in op.families:
                    h.append(c_decl(op, fam))
        for op in directs:
            if fam in op.families:
                h.append(c_decl(op, fam))
    h.append("\n/* ---- defined in other units of the library ---- */")
    h += [d for _, d in externs if d]
    h += ["", "#ifdef __cplusplus", "}", "#endif", "", "#endif /* VIRNOLIB_API_H */", ""]
    write(os.path.join(out, "include", "virnolib_api.h"), "\n".join(h))

    # Slot numbers.
    s = [HEADER_NOTE, "#pragma once", ""]
    for key, _, _, _ in GROUPS:
        s.append(f"// {key} group: {len(tables[key])} slots")
        s.append(f"constexpr int API_SLOTS_{key.upper()} = {len(tables[key])};")
        for i, op in enumerate(tables[key]):
            if op is not None:
                s.append(f"constexpr int API_SLOT_{key.upper()}_{op.name.upper()} = {i};")
    slots_text = "\n".join(s) + "\n"

    # Entry points and implementations, one pair of files per family.
    for fam, letter, row, _ in FAMILIES:
        weak = set()
        e = [HEADER_NOTE, '#include <cstdarg>', '#include "api/api.h"', '#include "runtime/error.h"', "",
             'extern "C" {', ""]
        for key, _, _, _ in GROUPS:
            for slot, op in enumerate(tables[key]):
                if op is not None and fam in op.families:
                    e.append(entry_point(op, fam, slot))
                    e.append("")
        dm = [op for op in directs if op.group == "distmip"]
        direct_hands = []
        for op in directs:
            if fam in op.families and op.body.startswith("hand:"):
                fn = op.body[5:].strip()
                r = ret_type(op, fam)
                decl = f"{r}{'' if r.endswith('*') else ' '}{fn}({param_list(op.params, fam)});"
                if decl not in direct_hands:
                    direct_hands.append(decl)
        e[e.index('extern "C" {')] = "\n".join(["// Bodies of direct entry points (api_*.cpp).", *direct_hands, "",
                                                'extern "C" {'])
        for op in directs:
            if fam in op.families and op.group != "distmip":
                e.append(direct_entry(op, fam, weak))
                e.append("")
        if fam == "VRNS":
            for op in dm:
                slot = ["copyvmconfig", "delvmconfig", "distmipopt", "readcopyvmconfig"].index(op.name)
                e.append(distmip_entry(op, slot))
                e.append("")
        e += ['}  // extern "C"', ""]
        weak_decls = [f"extern decltype({w}) {w} __attribute__((weak));" for w in sorted(weak)]
        text = "\n".join(e)
        text = text.replace('#include "runtime/error.h"\n', '#include "runtime/error.h"\n' + incl_block(headers) + "\n" +
                            "\n".join(weak_decls) + "\n", 1)
        write(os.path.join(out, f"api_entries_{fam.lower()}.cpp"), text)

        weak = set()
        impls, tabs, hand_decls = [], [], []
        for key, _, _, _ in GROUPS:
            slots = []
            for op in tables[key]:
                if op is None or fam not in op.families or not op.built():
                    slots.append("nullptr")
                    continue
                if op.body.startswith("hand:"):
                    fn = op.body[5:].strip()
                    ps = impl_params(op)
                    r = ret_type(op, fam)
                    decl = f"{r}{'' if r.endswith('*') else ' '}{fn}({', '.join(p.decl(fam) for p in ps) or 'void'});"
                    if decl not in hand_decls:
                        hand_decls.append(decl)
                    slots.append(f"reinterpret_cast<ApiSlot>(&{fn})")
                else:
                    impls.append(Impl(op, fam, weak).emit())
                    slots.append(f"reinterpret_cast<ApiSlot>(&{impl_name(op, fam)})")
            slots.append("nullptr")
            tabs.append(f"extern const ApiSlot api_table_{fam}_{key}[{len(slots)}];")
            tabs.append(f"const ApiSlot api_table_{fam}_{key}[{len(slots)}] = {{\n    " +
                        ",\n    ".join(slots) + "};")
        im = [HEADER_NOTE, "#include <cstdarg>", "#include <cstring>", '#include "api/api.h"', '#include "problem/model/api_check.h"',
              '#include "runtime/error.h"', '#include "runtime/mem.h"', '#include "runtime/validate.h"',
              '#include "io/ioconv.h"', incl_block(headers), ""]
        im += [f"extern decltype({w}) {w} __attribute__((weak));" for w in sorted(weak)]
        im += ["", "// Hand-written implementations (api_*.cpp).", *hand_decls, "", "namespace {", ""]
        im += impls
        im += ["", "}  // namespace", ""]
        im += tabs
        write(os.path.join(out, f"api_impl_{fam.lower()}.cpp"), "\n".join(im) + "\n")

    # The dispatch record.
    d = [HEADER_NOTE, '#include "api/api.h"', ""]
    for fam, _, _, _ in FAMILIES:
        for key, _, _, _ in GROUPS:
            d.append(f"extern const ApiSlot api_table_{fam}_{key}[];")
    d.append("")
    d.append("namespace {")
    d.append("// Distributed-MIP group records of the three rows: four empty slots, flag 1.")
    d.append("const DistMipGroupRecord kDistMipRecord = {{nullptr, nullptr, nullptr, nullptr}, 1};")
    d.append("const ReservedGroupRecord kReservedRecord = {nullptr, 1};")
    d.append("}  // namespace")
    d.append("")
    d.append("const DispatchRecord api_dispatch_record = {{")
    for fam, _, row, _ in FAMILIES:
        words = ["nullptr"] * 12
        for key, word, _, _ in GROUPS:
            words[word] = f"api_table_{fam}_{key}"
        words[9] = "&kDistMipRecord"
        words[10] = "&kReservedRecord"
        d.append(f"    // row {row}: {fam}")
        d.append("    " + ", ".join(words) + ",")
    d.append("    // words 36-107: reserved and the remote-only table (null here)")
    d.append("}};")
    write(os.path.join(out, "api_dispatch.cpp"), "\n".join(d) + "\n")

    write(os.path.join(out, "api_exports.txt"), "\n".join(sorted(exported)) + "\n")
    write(os.path.join(out, "api_exports.map"),
          "{\n  global:\n" + "".join(f"    {n};\n" for n in sorted(exported)) + "  local:\n    *;\n};\n")
    write(os.path.join(out, "include", "api_catalogue_calls.inc"), catalogue_calls(tables))

    # A C program that takes the address of every exported function through the
    # public header alone (built by the tests against the shared object).
    lc = [HEADER_NOTE, '#include "virnolib.h"', "", "typedef void (*any_fn)(void);", "",
          "static any_fn const every_function[] = {"]
    lc += [f"    (any_fn)&{n}," for n in sorted(exported)]
    lc += ["};", "", "int main(void) {",
           "  unsigned long i, n = sizeof every_function / sizeof every_function[0];",
           "  for (i = 0; i < n; ++i)", "    if (!every_function[i]) return 1;",
           f"  return n == {len(exported)}u ? 0 : 2;", "}", ""]
    write(os.path.join(out, "api_link_check.c"), "\n".join(lc))

    # Frame self-test operations: every step of the check language on bodies that
    # the frame's tests define; not exported and in no dispatch table.
    path = os.path.join(cat, "selftest.tsv")
    st = [HEADER_NOTE, "#include <algorithm>", "#include <cstring>", '#include "api/api.h"', '#include "problem/model/api_check.h"',
          '#include "api_slots.h"', '#include "runtime/error.h"', '#include "runtime/mem.h"', '#include "runtime/validate.h"', '#include "io/ioconv.h"',
          incl_block(headers), ""]
    sl = []
    if os.path.exists(path):
        ops = [op for op in read_table(path, "selftest", ("VRN", "VRNS", "VRNL"), False) if op is not None]
        protos = {}
        for op in ops:
            if "proto" in op.notes:
                m = re.search(r"([A-Za-z_][A-Za-z_0-9]*)\s*\(", op.notes["proto"])
                protos[m.group(1)] = op.notes["proto"]
        for i, op in enumerate(ops):
            sl.append(f"constexpr int API_SLOT_SELFTEST_{op.name.upper()} = {i};")
        st += [f"{p} __attribute__((weak));" for p in protos.values()]
        st += ["", "namespace {"]
        for fam, _, _, _ in FAMILIES:
            weak = set()
            for op in ops:
                st.append(Impl(op, fam, weak).emit())
        st += ["}  // namespace", ""]
        for fam, _, _, _ in FAMILIES:
            st.append(f"extern const ApiSlot api_selftest_table_{fam}[{len(ops) + 1}];")
            st.append(f"const ApiSlot api_selftest_table_{fam}[{len(ops) + 1}] = {{\n    " +
                      ",\n    ".join(f"reinterpret_cast<ApiSlot>(&{impl_name(op, fam)})" for op in ops) +
                      ",\n    nullptr};")
    write(os.path.join(out, "api_selftest.cpp"), "\n".join(st) + "\n")
    write(os.path.join(out, "include", "api_slots.h"),
          slots_text + "// frame self-test operations\n" + "\n".join(sl) + "\n")
    return 0


CALL_KINDS = {"status": "status", "clrget": "status", "clrset": "status", "probfirst": "status",
              "value": "value", "creator": "creator"}


def catalogue_calls(tables):
    """Entries {exported name, kind, unprinted, silent statuses, call} of every wired operation of
    the group tables in every family.  The call takes each argument from
    a.get<C type>(position, "name") of the including test's provider and answers
    the status (a creator's status cell, a value operation's value); operations of
    other shapes (closing, channel-first, variadic, text results) are left out."""
    lines = [HEADER_NOTE.replace("/*", "//").replace(" */", ""),
             "// Included by the catalogue-wide argument tests inside an array of CatalogueCall."]
    for fam, _, _, _ in FAMILIES:
        for key, _, _, _ in GROUPS:
            for op in tables[key]:
                if op is None or fam not in op.families or not op.built():
                    continue
                kind = CALL_KINDS.get(op.kind)
                if kind is None or any(pp.name == "..." for pp in op.params):
                    continue
                name = op.exported(fam)
                unprinted = 1 if any(n == "U" for n, _ in op.steps) else 0
                silent = " ".join(args_[0] for n, args_ in op.steps if n == "silent")
                args = []
                status_var = None
                for k, pp in enumerate(op.params):
                    if kind == "creator" and pp.name in ("status_p", "status"):
                        status_var = pp.name
                        args.append("&s_")
                    else:
                        args.append(f'a.get<{pp.ctype(fam)}>({k}, "{pp.name}")')
                call = f"{name}({', '.join(args)})"
                if kind == "creator":
                    body = f"int s_ = -1; a.created({call}); return s_;"
                elif ret_type(op, fam).endswith("*"):
                    body = f"return {call} != nullptr;"
                else:
                    body = f"return (long long)({call});"
                lines.append(f'{{"{name}", "{kind}", {unprinted}, "{silent}", '
                             f'[](CatalogueArgs &a) -> long long {{ {body} }}}},')
    return "\n".join(lines) + "\n"


def incl_block(headers):
    return "\n".join(f'#include "{h}"' for h in headers)


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except CatalogueError as e:
        sys.stderr.write(f"gen_api.py: {e}\n")
        sys.exit(1)
