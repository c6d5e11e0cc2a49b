#!/usr/bin/env python3
"""Generate the public header of the numeric constants.

Reads the constant table of the Python module (python_constants.tsv) and
writes every integer and floating-point constant of it into
OUTDIR/include/virnolib_constants.h, with the same name and value, grouped by
family: the version, limits, bounds and tolerances, the statuses, the method
and setting values a C caller passes, the callback codes, the IIS and
modeling-information codes and every error code. The C header and the Python
module thus publish the numeric constants of one table.

Left out: the header flags of the table (names ending in _H or _DEFINED, each
1: they mark the module's own source headers) and the parameter numbers that
the parameter table (params.tsv) publishes itself in virnolib_params.h. The
character and text constants are Python's alone.

Usage: gen_constants.py TABLE PARAMS OUTDIR
"""

import os
import re
import sys

# The Python generator's writer: a header rewritten only when its text
# changes (imported without leaving compiled files in the source tree).
sys.dont_write_bytecode = True
from gen_python import write_if_changed  # noqa: E402

# (heading, names) in the order of the header; a name ending in '_' is a
# prefix. A constant belongs to the family of its exact name, else of its
# longest prefix; one of no family goes to the last group.
FAMILIES = [
    ("Version, sizes and limits.",
     ("VRN_VERSION", "VRN_VERSION_VERSION", "VRN_VERSION_RELEASE", "VRN_VERSION_MODIFICATION",
      "VRN_VERSION_FIX", "VRN_STR_PARAM_MAX", "VRN_BIGINT", "VRN_BIGLONG", "VRN_APIMODEL",
      "VRN_APIMODEL_SMALL", "VRN_APIMODEL_LARGE", "VRN_PARAM_ALL_MIN", "VRN_PARAM_ALL_MAX")),
    ("Size of the buffers of VRNgeterrorstring and VRNgetstatstring.", ("VRNMESSAGEBUFSIZE",)),
    ("Infinite bound, smallest bound magnitude and default tolerances.",
     ("VRN_INFBOUND", "VRN_MINBOUND", "VRN_OPT_TOL", "VRN_FEAS_TOL", "VRN_CANCEL_TOL")),
    ("Features of this library (each 1).", ("VRN_FEATURE_",)),
    ("Switches and the automatic setting of parameters.", ("VRN_ON", "VRN_OFF", "VRN_AUTO")),
    ("Objective sense.", ("VRN_MIN", "VRN_MAX")),
    ("Parameter types (VRNgetparamtype).", ("VRN_PARAMTYPE_",)),
    ("Parameter numbers beside those of virnolib_params.h.", ("VRN_PARAM_",)),
    ("Solution types of VRNsolninfo.",
     ("VRN_NO_SOLN", "VRN_AUTO_SOLN", "VRN_BASIC_SOLN", "VRN_NONBASIC_SOLN", "VRN_PRIMAL_SOLN")),
    ("Problem types (VRNgetprobtype, VRNchgprobtype).", ("VRNPROB_",)),
    ("Solution statuses of the continuous optimizers, FeasOpt, the conflict refiner and Benders "
     "decomposition (VRNgetstat).", ("VRN_STAT_",)),
    ("Solution statuses of the MIP optimizer (VRNgetstat).", ("VRNMIP_",)),
    ("Optimizer methods (VRNgetmethod, VRNsolninfo, VRN_PARAM_LPMETHOD and the other method "
     "parameters; VRN_ALG_NONE: no solution).", ("VRN_ALG_",)),
    ("Basis statuses.", ("VRN_AT_LOWER", "VRN_BASIC", "VRN_AT_UPPER", "VRN_FREE_SUPER")),
    ("Quality codes of VRNgetdblquality and VRNgetintquality.",
     ("VRN_MAX_", "VRN_SUM_", "VRN_KAPPA", "VRN_KAPPA_", "VRN_EXACT_KAPPA", "VRN_OBJ_GAP", "VRN_DUAL_OBJ",
      "VRN_PRIMAL_OBJ")),
    ("Presolve statuses of columns and rows (VRNgetprestat).", ("VRN_PRECOL_", "VRN_PREROW_")),
    ("Presolve reductions (VRN_PARAM_REDUCE).", ("VRN_PREREDUCE_",)),
    ("Data checking (VRN_PARAM_DATACHECK).", ("VRN_DATACHECK_",)),
    ("Pricing of the primal simplex (VRN_PARAM_PPRIIND).", ("VRN_PPRIIND_",)),
    ("Pricing of the dual simplex (VRN_PARAM_DPRIIND).", ("VRN_DPRIIND_",)),
    ("Parallel modes (VRN_PARAM_PARALLELMODE).", ("VRN_PARALLEL_",)),
    ("Solution file write levels (VRN_PARAM_WRITELEVEL).", ("VRN_WRITELEVEL_",)),
    ("Optimality targets (VRN_PARAM_OPTIMALITYTARGET).", ("VRN_OPTIMALITYTARGET_",)),
    ("Barrier orderings (VRN_PARAM_BARORDER).", ("VRN_BARORDER_",)),
    ("Duals of quadratically constrained programs (VRN_PARAM_CALCQCPDUALS).", ("VRN_QCPDUALS_",)),
    ("Network display and pricing (VRN_PARAM_NETDISPLAY, VRN_PARAM_NETPPRIIND).", ("VRNNET_",)),
    ("LP file readers.", ("VRN_LPREADER_",)),
    ("FeasOpt modes (VRN_PARAM_FEASOPTMODE).", ("VRN_FEASOPT_",)),
    ("Tuning measures (VRN_PARAM_TUNINGMEASURE) and tuning statuses (VRNtuneparam).", ("VRN_TUNE_",)),
    ("Conflict member statuses (VRNgetconflictext).", ("VRN_CONFLICT_",)),
    ("Conflict algorithms (VRN_PARAM_CONFLICTALG).", ("VRN_CONFLICTALG_",)),
    ("IIS statuses: of the search, then of a bound.", ("VRNIIS_",)),
    ("Modeling-information codes of the data checks.", ("VRNMI_",)),
    ("Benders strategies (VRN_PARAM_BENDERSSTRATEGY) and the master value of the Benders partition "
     "annotation.", ("VRN_BENDERSSTRATEGY_", "VRN_BENDERS_")),
    ("Annotation value types and object types.", ("VRN_ANNOTATIONDATA_", "VRN_ANNOTATIONOBJ_")),
    ("MIP emphasis (VRN_PARAM_MIPEMPHASIS).", ("VRN_MIPEMPHASIS_",)),
    ("Variable selection (VRN_PARAM_VARSEL).", ("VRN_VARSEL_",)),
    ("Node selection (VRN_PARAM_NODESEL).", ("VRN_NODESEL_",)),
    ("Generated priority orders (VRN_PARAM_MIPORDTYPE).", ("VRN_MIPORDER_",)),
    ("Branch directions: of branches and priority orders (VRN_BRANCH_*) and of VRN_PARAM_BRDIR "
     "(VRN_BRDIR_*).", ("VRN_BRANCH_", "VRN_BRDIR_")),
    ("Cut types (VRNgetnumcuts).", ("VRN_CUT_",)),
    ("MIP search (VRN_PARAM_MIPSEARCH).", ("VRN_MIPSEARCH_",)),
    ("Condition statistics of the MIP (VRN_PARAM_MIPKAPPASTATS).", ("VRN_MIPKAPPA_",)),
    ("Efforts of MIP starts.", ("VRN_MIPSTART_",)),
    ("Solution pool replacement (VRN_PARAM_SOLNPOOLREPLACE) and filter types.", ("VRN_SOLNPOOL_",)),
    ("Ramp-up of the distributed MIP (VRN_PARAM_RAMPUPDURATION).", ("VRN_RAMPUP_",)),
    ("Where-from codes of the callbacks and the user actions of the MIP control callbacks.",
     ("VRN_CALLBACK_", "VRN_CALLBACK_MIP_")),
    ("Information codes of VRNgetcallbackinfo, VRNgetcallbacknodeinfo, VRNgetcallbackseqinfo, "
     "VRNgetcallbacksosinfo and VRNgetcallbackindicatorinfo.", ("VRN_CALLBACK_INFO_",)),
    ("Sources of a lazy constraint (VRN_CALLBACK_INFO_LAZY_SOURCE).", ("VRN_LAZYCONSTRAINTCALLBACK_",)),
    ("Purgeability of the rows VRNcutcallbackadd adds.", ("VRN_USECUT_",)),
    ("Answers of VRNgetcallbacknodeintfeas.",
     ("VRN_INTEGER_FEASIBLE", "VRN_INTEGER_INFEASIBLE", "VRN_IMPLIED_INTEGER_FEASIBLE")),
    ("The incumbent's identifier and the mark of no variable.", ("VRN_INCUMBENT_ID", "VRN_NO_VARIABLE")),
    ("Indicator types.", ("VRN_INDICATOR_",)),
    ("Constraint kinds of VRNEgetnumgconstrs and VRNEdelgconstrs.", ("VRN_CON_",)),
    ("Value types of information records.", ("VRNINFO_",)),
    ("Error codes: the statuses the library returns.", ("VRNERR_",)),
]
OTHERS = "Further numeric constants of the module."
# The header flags of the table.
HEADER_FLAG = re.compile(r"(?:_H|_DEFINED)$")
INT32 = (-(2**31), 2**31 - 1)


class GenError(Exception):
    pass


def read_table(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) != 3:
                raise GenError("%s:%d: name, kind and value expected" % (path, n))
            rows.append((cols[0], cols[1], cols[2], n))
    return rows


def parameter_names(path):
    """The VRN_PARAM_* names the parameter table publishes (its hidden
    parameters carry role names and are not published)."""
    names = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cols = line.rstrip("\n").split("\t")
            if len(cols) > 1 and cols[1].startswith("VRN_PARAM_"):
                names.add(cols[1])
    return names


def family_of(name):
    """The index of the family of a name, len(FAMILIES) for none."""
    best, length = len(FAMILIES), 0
    for i, (_, keys) in enumerate(FAMILIES):
        for key in keys:
            if key == name:
                return i
            if key.endswith("_") and name.startswith(key) and len(key) > length:
                best, length = i, len(key)
    return best


def literal(value):
    """A C literal of an int (a long long one when it does not fit in 32
    bits) or of a double, negative ones in parentheses."""
    if isinstance(value, float):
        text = repr(value)
    else:
        text = "%dLL" % value if not INT32[0] <= value <= INT32[1] else "%d" % value
    return "(%s)" % text if value < 0 else text


def generate(rows, path, params):
    groups = [[] for _ in range(len(FAMILIES) + 1)]
    for name, kind, value, n in rows:
        if kind not in ("int", "double") or HEADER_FLAG.search(name) or name in params:
            continue
        try:
            number = int(value) if kind == "int" else float(value)
        except ValueError:
            raise GenError("%s:%d: %s is no %s" % (path, n, name, kind))
        if kind == "double" and ("inf" in repr(number) or "nan" in repr(number)):
            raise GenError("%s:%d: %s is not finite" % (path, n, name))
        groups[family_of(name)].append((name, number))
    L = ["/* virnolib_constants.h: the numeric constants of the VIRNO callable library:",
         " * version, limits and tolerances, statuses, the values of the settings, the",
         " * callback, IIS and modeling-information codes and the error codes.  Generated by",
         " * gen_constants.py from the constant table the Python module publishes, so",
         " * that the header and the module carry the same names and values; do not",
         " * edit.  Included by virnolib.h. */",
         "#ifndef VIRNOLIB_CONSTANTS_H",
         "#define VIRNOLIB_CONSTANTS_H"]
    headings = [h for h, _ in FAMILIES] + [OTHERS]
    for heading, group in zip(headings, groups):
        if not group:
            continue
        L += ["", "/* %s */" % heading]
        L += ["#define %s %s" % (name, literal(value)) for name, value in group]
    L += ["", "#endif /* VIRNOLIB_CONSTANTS_H */"]
    return "\n".join(L) + "\n"


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    table, params, out = argv[1:]
    try:
        text = generate(read_table(table), table, parameter_names(params))
    except (OSError, GenError) as e:
        sys.stderr.write("gen_constants: %s\n" % e)
        return 1
    os.makedirs(os.path.join(out, "include"), exist_ok=True)
    write_if_changed(os.path.join(out, "include", "virnolib_constants.h"), text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
