// represolve: the repeated presolve of a mixed-integer problem around its
// root (represolve.cpp) and the presolve of a presolved problem again with
// the composition of the two records (represolve_records.cpp).
#pragma once

struct Environment;
struct vrnlp;
struct MipObject;
struct WorkCounter;
struct Stopwatch;

// Presolves the presolved problem `presolved` of lp again (null: lp's own;
// without presolve data lp is presolved once) and composes the two records
// into lp's: lp's maps then lead to the newest presolved problem, which
// VRNgetredlp gives, and its crush and uncrush of x pass through the
// intermediate problem, which the record keeps.  fraction is handed to the
// presolve.  Parameters it changes are put back.  0, 1002, 1023, 3003, 9013
// (a presolved problem that does not match or is presolved already), 1001
// or a status of the presolve.
int pre_represolve_mip(Environment *env, vrnlp *lp, vrnlp *presolved, double *fraction);

// 1 when b < (1 - x) a: a pass that left b of a columns removed the fraction x.
int pre_reduced_by_fraction(int a, int b, double x);
// 1 when lp has a type-1 SOS whose members are all binary (counter may be null).
int mip_has_binary_sos1(vrnlp *lp, WorkCounter *counter);
// A nonzero status unchanged; else 1 for a problem with indicators, general
// constraints, semi-continuous or semi-integer columns or an all-binary
// type-1 SOS; -1 when it has more than 5 x rows + 1000 columns; 0 otherwise.
int mip_classify_presolved(vrnlp *lp, int status, WorkCounter *counter);
// The incumbents of the presolved problem's MIP object (its history, oldest
// first, then the incumbent) uncrushed through lp's record, checked on lp
// and offered to lp's holder; *improved 1 when one was accepted.
int post_carry_incumbents_back(Environment *env, vrnlp *lp, vrnlp *presolved, int tag, int t1, int t2, int t3,
                               int *improved);
// After P was presolved again into V (P's own record maps P to V), before
// the records are composed: the cliques of the detected kinds (added to V's
// own row cliques), the implications between columns and the cuts of P's
// MIP object (crushed into V's rejected-cut set, which V's root separation
// reads) go into V's MIP object, made when absent with its search
// structures.  0 or 1001.
int mip_carry_structure_forward(Environment *env, vrnlp *P, vrnlp *V);
// The restart test of the root: 1 when the extra count plus the structural
// columns whose bounds in the MIP object are equal (within 1e-10) plus the
// linked columns exceed a quarter of the structural columns.  Two units of
// work per column.
int mip_root_fixed_share_test(Environment *env, vrnlp *lp, MipObject *mip, int extra, int flag, WorkCounter *counter);
// The entry for a restart of the search on lp's presolved problem P: the
// repeated presolve passes (cuts kept, fractions 0.01 and 0.01) carry P's
// incumbents back to lp, give P the bounds its root proved, presolve it again
// and compose the records (VRNgetredlp then gives the new presolved problem
// V, whose MIP object holds what was carried), and lp's incumbent is
// crushed into V and offered there.  *changed 1 when V differs from P (the
// caller then searches V with its MIP object kept); 0 when the presolve found
// nothing more.  mode 1 drops P's cuts before the presolve (the passes of
// mode 1); any other mode keeps them.  0 or a status of those steps.
// probe_level: the level probing and cover probing run at in the passes (-1
// none); MIP_PASS_OBJECT_PROBE_LEVEL: the level each pass's MIP object holds.
constexpr int MIP_PASS_OBJECT_PROBE_LEVEL = -2;
int mip_represolve_on_restart(Environment *env, vrnlp *lp, int *changed, int mode = 3,
                              int probe_level = MIP_PASS_OBJECT_PROBE_LEVEL);
// The repeated presolve passes around the root (presolving lp first when it
// holds no presolve data): each pass makes the MIP object of the presolved
// problem P when it has none (all-binary type-1 SOS to rows, search
// structures, implied integers, search record, conflict graph, implications
// of the rows, clique table), runs probing, cover probing, clique growth and
// merging (not on the first pass of a problem whose root ran already), the
// component solver, carries P's incumbents back, gives P the bounds its root
// proved, and presolves P again; passes go on while a pass removes at least
// the fraction f of the columns (f from f0, growing by f_increment; both 0
// under bit 1 of hidden parameter 1159).  Mode 1 frees P's cut stores
// before its presolve.  Hidden parameter 2201 reads -1 during the passes and
// is put back.  probe and stopwatch are unused here; probing and cover
// probing run at probe_level (MIP_PASS_OBJECT_PROBE_LEVEL: at the level of the
// pass's MIP object).  0 or a status.
int mip_root_presolve_passes(Environment *env, vrnlp *lp, int mode, int status, void *probe, Stopwatch *stopwatch,
                             double f0, double f_increment, int probe_level = MIP_PASS_OBJECT_PROBE_LEVEL);
