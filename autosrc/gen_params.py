#!/usr/bin/env python3
"""Generate the parameter constants, block structs and entry table.

Reads the parameter table (params.tsv) and writes, into the output directory
(the headers into its include/ folder):

  virnolib_params.h          public VRN_PARAM_* and VRNPARAM_* number constants
  param_blocks.h             the six structs of parameter values, one member per
                             parameter, in table order within each block, and
                             the PRM_* role names of the hidden parameters
  param_table.cpp            the compiled-in ParamEntry table (sorted by number)
                             and the two name indexes (sorted byte-wise by name)
  param_help.h               the public parameters as vrnsolve shows them (both
                             names, type, default, range, value meanings), for
                             its name lookup and --help-params

Everything is derived from the one table, so the header and the table cannot
drift apart.  The table is checked while it is read: numbers unique and
ascending, names unique, values of the right type, defaults inside their range.

Usage: gen_params.py TABLE OUTDIR
"""

import os
import sys

TYPES = {"int": 1, "double": 2, "string": 3, "long": 4}
HIDDEN = 0x10
FLAG_BITS = {"hidden": HIDDEN, "symmin": 0x20, "symmax": 0x40, "symdef": 0x80}
BLOCKS = [  # (table key, enum name, value struct, description)
    ("lp", "PRM_BLOCK_LP", "LpParamValues", "general and LP parameters"),
    ("mip", "PRM_BLOCK_MIP", "MipParamValues", "MIP parameters"),
    ("barrier", "PRM_BLOCK_BARRIER", "BarrierParamValues", "barrier parameters"),
    ("qp", "PRM_BLOCK_QP", "QpParamValues", "QP and quadratic-constraint parameters"),
    ("net", "PRM_BLOCK_NET", "NetParamValues", "network parameters"),
    ("benders", "PRM_BLOCK_BENDERS", "BendersParamValues", "Benders parameters"),
]
BLOCK_INDEX = {b[0]: i for i, b in enumerate(BLOCKS)}
SYMBOLIC_CODES = range(2147483547, 2147483553)
INT32 = (-(2**31), 2**31 - 1)
INT64 = (-(2**63), 2**63 - 1)
STR_MAX = 512


class TableError(Exception):
    pass


class Entry:
    def __init__(self, cols, line_no):
        if len(cols) not in (10, 11):
            raise TableError(f"line {line_no}: expected 10 or 11 columns, found {len(cols)}")
        (num, name, hier, typ, block, field, default, minimum, maximum, flags) = cols[:10]
        # The optional column: what each value of an enumerated parameter means,
        # "VALUE=TEXT" items separated by ";".
        self.meanings = []
        if len(cols) == 11 and cols[10] != "-":
            for item in cols[10].split(";"):
                value, eq, text = item.partition("=")
                if not eq or not value.strip() or not text.strip() or '"' in item or "\\" in item:
                    raise TableError(f"line {line_no}: bad meaning {item!r} (VALUE=TEXT expected)")
                self.meanings.append((value.strip(), text.strip()))
        self.line = line_no
        self.texts = (default, minimum, maximum)  # as the table writes them
        try:
            self.number = int(num)
        except ValueError:
            raise TableError(f"line {line_no}: bad number {num!r}")
        if not 1001 <= self.number <= 5999:
            raise TableError(f"line {line_no}: number {self.number} outside 1001..5999")
        if typ not in TYPES:
            raise TableError(f"line {line_no}: bad type {typ!r}")
        if block not in BLOCK_INDEX:
            raise TableError(f"line {line_no}: bad block {block!r}")
        if not field.isidentifier():
            raise TableError(f"line {line_no}: bad field name {field!r}")
        self.type = typ
        self.block = block
        self.field = field
        self.flags = set() if flags == "-" else set(flags.split(","))
        unknown = self.flags - set(FLAG_BITS)
        if unknown:
            raise TableError(f"line {line_no}: unknown flags {sorted(unknown)}")
        self.hidden = "hidden" in self.flags
        if self.hidden:
            # A hidden parameter has no public names; its role name is the
            # engine's own, and its field is the role name in lower case.
            if not (name.startswith("PRM_") and name.isidentifier() and name == name.upper()):
                raise TableError(f"line {line_no}: a hidden parameter needs a PRM_* role name, not {name!r}")
            if hier != "-":
                raise TableError(f"line {line_no}: a hidden parameter has no hierarchical name")
            if field != name[4:].lower():
                raise TableError(f"line {line_no}: the field of {name} is {name[4:].lower()!r}, not {field!r}")
            if self.meanings:
                raise TableError(f"line {line_no}: a hidden parameter has no value meanings")
            self.role = name
            self.name = self.hier = None
        else:
            if not (name.startswith("VRN_PARAM_") and hier.startswith("VRNPARAM_")):
                raise TableError(f"line {line_no}: bad names {name!r} {hier!r}")
            if not (name.isidentifier() and hier.isidentifier()):
                raise TableError(f"line {line_no}: names must be identifiers")
            self.name, self.hier = name, hier
            self.role = None
        self.type_word = TYPES[typ]
        for f in self.flags:
            self.type_word |= FLAG_BITS[f]
        if typ == "string":
            if minimum != "-" or maximum != "-" or self.flags - {"hidden"}:
                raise TableError(f"line {line_no}: a string parameter has no bounds")
            if len(default) < 2 or default[0] != '"' or default[-1] != '"':
                raise TableError(f"line {line_no}: string default must be quoted")
            text = default[1:-1]
            if '"' in text or "\\" in text or len(text.encode()) > STR_MAX:
                raise TableError(f"line {line_no}: bad string default {default!r}")
            self.values = (text,)
        elif typ == "double":
            if self.flags - {"hidden"}:
                raise TableError(f"line {line_no}: double bounds cannot be symbolic")
            try:
                self.values = tuple(float(v) for v in (default, minimum, maximum))
            except ValueError:
                raise TableError(f"line {line_no}: bad double value")
            d, lo, hi = self.values
            if lo != hi and not lo <= d <= hi:
                raise TableError(f"line {line_no}: default outside [minimum, maximum]")
        else:
            lim = INT32 if typ == "int" else INT64
            try:
                vals = tuple(int(v) for v in (default, minimum, maximum))
            except ValueError:
                raise TableError(f"line {line_no}: bad integer value")
            for v in vals:
                if not lim[0] <= v <= lim[1]:
                    raise TableError(f"line {line_no}: value {v} does not fit a {typ}")
            sym = ("symdef" in self.flags, "symmin" in self.flags, "symmax" in self.flags)
            for is_sym, v in zip(sym, vals):
                if is_sym and v not in SYMBOLIC_CODES:
                    raise TableError(f"line {line_no}: symbolic bound {v} is not a code")
            d, lo, hi = vals
            if not any(sym) and not lo <= d <= hi:
                raise TableError(f"line {line_no}: default outside [minimum, maximum]")
            self.values = vals


def read_table(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for line_no, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            entries.append(Entry(line.split("\t"), line_no))
    for a, b in zip(entries, entries[1:]):
        if b.number <= a.number:
            raise TableError(f"line {b.line}: numbers must ascend ({a.number}, {b.number})")
    for attr in ("name", "hier"):
        names = [getattr(e, attr) for e in entries if not e.hidden]
        if len(set(names)) != len(names):
            raise TableError(f"duplicate {attr} in the table")
    roles = [e.role for e in entries if e.hidden]
    if len(set(roles)) != len(roles):
        raise TableError("duplicate role name in the table")
    for key in BLOCK_INDEX:
        fields = [e.field for e in entries if e.block == key]
        if len(set(fields)) != len(fields):
            raise TableError(f"duplicate field name in block {key}")
    return entries


def c_string(text):
    out = []
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif 32 <= ord(ch) < 127:
            out.append(ch)
        else:
            out.append("\\%03o" % ord(ch))
    return '"' + "".join(out) + '"'


def c_long(v):
    if v == INT64[0]:
        return "INT64_MIN"
    return f"{v}LL"


def c_int(v):
    if v == INT32[0]:
        return "INT32_MIN"
    return str(v)


def c_double(v):
    # repr gives the shortest text that reads back as the same double; the
    # compiler's correctly rounded conversion then yields exactly that value.
    text = repr(v)
    if text in ("inf", "-inf", "nan"):
        raise TableError("non-finite double in the table")
    return text


def describe(e):
    if e.type == "string":
        return f'default "{e.values[0]}"'
    d, lo, hi = e.values
    fmt = c_double if e.type == "double" else str
    hi_text = "thread limit" if "symmax" in e.flags else fmt(hi)
    lo_text = "thread limit" if "symmin" in e.flags else fmt(lo)
    d_text = "thread limit" if "symdef" in e.flags else fmt(d)
    return f"default {d_text}, range [{lo_text}, {hi_text}]"


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def gen_public_header(entries):
    lines = [
        "/* virnolib_params.h: parameter numbers of the VIRNO callable library.",
        " * Generated from the parameter table; do not edit. */",
        "#ifndef VIRNOLIB_PARAMS_H",
        "#define VIRNOLIB_PARAMS_H",
        "",
        "/* Parameter numbers by name. */",
    ]
    public = [e for e in entries if not e.hidden]
    width = max(len(e.name) for e in public) + 8
    for e in public:
        lines.append(f"#define {e.name:<{width}} {e.number}")
    lines += ["", "/* The same numbers by hierarchical name. */"]
    width = max(len(e.hier) for e in public) + 8
    for e in public:
        lines.append(f"#define {e.hier:<{width}} {e.number}")
    lines += ["", "#endif /* VIRNOLIB_PARAMS_H */", ""]
    return "\n".join(lines)


def gen_blocks_header(entries):
    ctype = {"int": "int32_t", "long": "int64_t", "double": "double"}
    lines = [
        "// param_blocks.h: the parameter values of the six parameter blocks.",
        "// Generated from the parameter table; do not edit.  engine/runtime/param.h",
        "// builds the block structs of the environment on these.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        f"constexpr int PRM_ENTRY_COUNT = {len(entries)};          // entries in the table",
        f"constexpr int PRM_PUBLIC_COUNT = {sum(1 for e in entries if not e.hidden)};         // named entries",
        "",
        "// The hidden parameters by role: the engine sets and reads them by these",
        "// numbers; callers of the library know them by number only.",
    ]
    hidden = [e for e in entries if e.hidden]
    width = max(len(e.role) for e in hidden) + 1
    for e in hidden:
        lines.append(f"constexpr int {e.role:<{width}}= {e.number};")
    lines.append("")
    for key, enum, struct, desc in BLOCKS:
        block_entries = [e for e in entries if e.block == key]
        lines.append(f"// Values of the {desc} ({len(block_entries)} entries).")
        lines.append(f"struct {struct} {{")
        for e in block_entries:
            label = e.name if e.name else f"hidden {e.role}"
            if e.type == "string":
                decl = f"  char {e.field}[{STR_MAX + 1}];"
            else:
                decl = f"  {ctype[e.type]} {e.field};"
            lines.append(f"{decl:<40} // {e.number} {label}: {describe(e)}")
        lines.append("};")
        lines.append("")
    return "\n".join(lines)


def gen_table_source(entries):
    lines = [
        "// param_table.cpp: the compiled-in parameter table and its name indexes.",
        "// Generated from the parameter table; do not edit.",
        "#include <cstddef>",
        "#include <cstdint>",
        "",
        '#include "runtime/param.h"',
        "",
        "const ParamEntry prm_table[PRM_ENTRY_COUNT] = {",
    ]
    accessor = {
        "int": "&prm_int_accessor",
        "long": "&prm_long_accessor",
        "double": "&prm_double_accessor",
        "string": "&prm_string_accessor",
    }
    for e in entries:
        key, enum, struct, _ = BLOCKS[BLOCK_INDEX[e.block]]
        name = c_string(e.name) if e.name else "nullptr"
        hier = c_string(e.hier) if e.hier else "nullptr"
        if e.type == "int":
            limits = "{.i = {%s, %s, %s}}" % tuple(c_int(v) for v in e.values)
        elif e.type == "long":
            limits = "{.l = {%s, %s, %s}}" % tuple(c_long(v) for v in e.values)
        elif e.type == "double":
            limits = "{.d = {%s, %s, %s}}" % tuple(c_double(v) for v in e.values)
        else:
            limits = "{.s = {%s}}" % c_string(e.values[0])
        lines.append(
            f"  {{{e.number}, 0x{e.type_word:02x}, {enum}, offsetof({struct}, {e.field}), "
            f"{name}, {hier}, {accessor[e.type]}, {limits}}},"
        )
    lines.append("};")
    lines.append("")
    public = [(i, e) for i, e in enumerate(entries) if not e.hidden]
    for title, attr, var in (
        ("VRN_PARAM_* name", "name", "prm_name_index"),
        ("VRNPARAM_* name", "hier", "prm_hier_name_index"),
    ):
        ordered = sorted(public, key=lambda ie: getattr(ie[1], attr).encode())
        lines.append(f"// Public entries sorted byte-wise by {title}.")
        lines.append(f"const ParamEntry *const {var}[PRM_PUBLIC_COUNT] = {{")
        for i, e in ordered:
            lines.append(f"  &prm_table[{i}],  // {getattr(e, attr)}")
        lines.append("};")
        lines.append("")
    return "\n".join(lines)


def gen_help_header(entries):
    lines = [
        "/* param_help.h: the public parameters as vrnsolve shows them, sorted by",
        " * number: both names, the type, the default and the range as texts (the",
        " * thread limit named), and what each value of an enumerated parameter",
        " * means (\"VALUE: TEXT\" lines).  Generated from the parameter table; do",
        " * not edit. */",
        "#ifndef PARAM_HELP_H",
        "#define PARAM_HELP_H",
        "",
        "typedef struct {",
        "  int number;",
        "  const char *name, *hier, *type, *def, *min, *max;",
        "  const char *meanings; /* NULL when the table gives none */",
        "} ParamHelp;",
        "",
        "static const ParamHelp param_help[] = {",
    ]
    for e in entries:
        if e.hidden:
            continue
        if e.type == "string":
            d, lo, hi = e.texts[0], "", ""
        else:
            d, lo, hi = (("thread limit" if f"sym{k}" in e.flags else t)
                         for k, t in zip(("def", "min", "max"), e.texts))
        meanings = "".join(f"{v}: {t}\n" for v, t in e.meanings)
        m = c_string(meanings) if meanings else "NULL"
        texts = ", ".join(c_string(t) for t in (e.name, e.hier, e.type, d, lo, hi))
        lines.append(f"    {{{e.number}, {texts}, {m}}},")
    lines += ["};", "", "#endif /* PARAM_HELP_H */", ""]
    return "\n".join(lines)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    table, outdir = argv[1], argv[2]
    try:
        entries = read_table(table)
    except TableError as exc:
        print(f"{table}: {exc}", file=sys.stderr)
        return 1
    os.makedirs(os.path.join(outdir, "include"), exist_ok=True)
    write_if_changed(os.path.join(outdir, "include", "virnolib_params.h"), gen_public_header(entries))
    write_if_changed(os.path.join(outdir, "include", "param_blocks.h"), gen_blocks_header(entries))
    write_if_changed(os.path.join(outdir, "param_table.cpp"), gen_table_source(entries))
    write_if_changed(os.path.join(outdir, "param_help.h"), gen_help_header(entries))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
