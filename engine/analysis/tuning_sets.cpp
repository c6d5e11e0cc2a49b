// tuning_sets: the workers behind the tuning entries, the problem set with its
// permuted repeat copies, the list-file reader and the test list.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "analysis/tuning.h"
#include "checks/checks.h"
#include "files/files.h"
#include "io/io.h"
#include "lpopt/lpopt.h"
#include "mip/mip.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

constexpr int kListLineBytes = 512;   // a list-file line holds at most 511 characters
constexpr int kParamTuningRepeat = VRN_PARAM_TUNINGREPEAT;

// Work is booked on the default counter, so helpers can charge a loop step without taking a
// counter from an environment.
void charge(uint64_t n) { clk_charge(clk_get_default_counter(), n); }

// Copies the terminator too, hence n + 1 bytes. The text must not be null; a null result means the
// allocation failed, and the copy belongs to the caller.
char *copy_text(Environment *env, const char *text) {
  const size_t n = std::strlen(text);
  char *p = mem_alloc_n<char>(env, static_cast<int64_t>(n) + 1);
  if (p) std::memcpy(p, text, n + 1);
  return p;
}

// Makes room for one more entry (capacity doubled when full).
int grow_entries(Environment *env, TuningProblemSet *set) {
  if (set->count < set->capacity) return 0;
  // Tested before doubling: 2^30 * 2 would no longer fit an int.
  if (set->capacity >= (1 << 30)) return VRNERR_NO_MEMORY;
  const int cap = set->capacity * 2;
  if (!mem_resize_n(mem_env_allocator(env), &set->entries, cap)) return VRNERR_NO_MEMORY;
  // Clears just the added half, so unused slots hold null pointers. Going from 10 to 20, slots 10
  // to 19 are zeroed and the first ten keep their contents.
  std::memset(set->entries + set->capacity, 0, sizeof(TuningProblemEntry) * static_cast<size_t>(cap - set->capacity));
  set->capacity = cap;
  return 0;
}

// The pointer holds until the next append, since growing may move the array. The entry is counted
// before the caller fills it, so a caller that fails later leaves a half-filled entry in the set;
// its zeroed fields let tune_free_problem_set skip what was not set.
TuningProblemEntry *append_entry(Environment *env, TuningProblemSet *set, int *status) {
  *status = grow_entries(env, set);
  if (*status) return nullptr;
  TuningProblemEntry *e = &set->entries[set->count++];
  std::memset(e, 0, sizeof(*e));
  return e;
}

// The statistics of the entry's problem, folded into the set's flags.
int fill_statistics(Environment *env, TuningProblemSet *set, TuningProblemEntry *e, vrnlp *lp) {
  int st = 0;
  e->num_cols = lp_get_numcols(env, lp);
  e->num_rows = lp_get_numrows(env, lp);
  e->num_indicators = mip_num_indicators(env, lp);
  e->num_qconstrs = qc_get_num_qconstrs(env, lp);
  e->num_nonzeros = lp_get_numnz(env, lp, &st);
  if (st) return st;
  e->num_int = mip_count_integer_columns(env, lp);
  e->num_bin = mip_count_binary_columns(env, lp);
  e->num_semi = mip_count_semicont_columns(env, lp) + mip_count_semiint_columns(env, lp);
  e->num_sos = mip_num_sos(env, lp);
  // One SOS or indicator constraint is enough to make the problem a MIP here, even when it has no
  // integer column.
  e->is_mip = (e->num_int + e->num_bin + e->num_semi + e->num_sos + e->num_indicators) > 0;
  e->is_qcp = lp_is_qcp(lp) ? 1 : 0;
  const int64_t qnz = qp_get_num_qpnz(env, lp, &st);
  if (st) return st;
  e->has_q = qnz > 0;
  // The "all" flags start at 1 and are only narrowed, any_non_lp starts at 0 and is only raised.
  // After an LP and a MIP, all_mip is 0 and any_non_lp is 1, whatever order they came in.
  set->all_mip &= e->is_mip;
  set->all_qcp &= e->is_qcp;
  set->all_qp &= e->has_q;
  set->any_non_lp |= (e->is_mip || e->is_qcp || e->has_q) ? 1 : 0;
  return 0;
}

// A fresh problem read from the file, with hidden parameter 1117 held at 0.
int read_problem_file(Environment *env, const char *file_name, const char *file_type, vrnlp **out,
                      bool announce) {
  *out = nullptr;
  // The converted name serves for the problem's name and the message, with file_name used when no
  // conversion came back. The read below gets file_name as it was passed.
  char *converted = nullptr;
  int st = io_convert_file_name(env, file_name, &converted);
  if (st) return st;
  const char *name = converted ? converted : file_name;
  vrnlp *lp = lp_create_problem(env, &st, name);
  if (!st && announce) msg_printf(env, env->channel_ptr[2], "\nReading problem '%s' for tuning.\n", name);
  if (!st) {
    // The parameter is put back before the read's status is looked at, so a failed read leaves the
    // environment with its old value as well.
    int32_t held = 0;
    prm_get_int(env, TUNE_PARAM_REREAD, &held);
    prm_set_int(env, TUNE_PARAM_REREAD, 0);
    st = io_read_problem_file(env, lp, file_name, file_type);
    prm_set_int(env, TUNE_PARAM_REREAD, held);
  }
  if (converted) mem_free_env(env, &converted);
  // A problem that could not be filled is released here, and *out keeps the null set at the top;
  // the caller has nothing to free after an error.
  if (st) {
    lp_free_problem(env, &lp);
    return st;
  }
  *out = lp;
  return 0;
}

// The fixed ParamSet of the caller's arrays: string values converted from the
// API encoding (the CPU mask taken as given); null when every count is 0.
struct FixedSettings {
  ParamSet *set = nullptr;
  char **owned = nullptr;       // converted strings
  const char **texts = nullptr; // the strings handed to the builder
  // Stays 0 until both arrays exist, which bounds the loop in free_fixed after an early failure.
  int strings = 0;
};

// Copes with a half-built set, so callers run it whatever build_fixed returned. The strings behind
// texts are not freed through it: converted ones belong to owned, the others to the caller.
void free_fixed(Environment *env, FixedSettings *f) {
  for (int i = 0; f->owned && i < f->strings; ++i)
    if (f->owned[i]) mem_free_env(env, &f->owned[i]);
  if (f->owned) mem_free_env(env, &f->owned);
  if (f->texts) mem_free_env(env, &f->texts);
  prm_free_param_set(env, &f->set);
}

int build_fixed(Environment *env, FixedSettings *f, int ic, const int *in, const int *iv, int dc, const int *dn,
                const double *dv, int sc, const int *sn, const char *const *sv) {
  // The arguments are judged before anything is allocated: first negative counts, then arrays
  // missing for a count above 0. An array may be null when its count is 0.
  if (ic < 0 || dc < 0 || sc < 0) return VRNERR_BAD_ARGUMENT;
  if (ic > 0 && (!in || !iv)) return VRNERR_NULL_POINTER;
  if (dc > 0 && (!dn || !dv)) return VRNERR_NULL_POINTER;
  if (sc > 0 && (!sn || !sv)) return VRNERR_NULL_POINTER;
  // Summed in 64 bits, since three valid counts can exceed an int: three times 10^9 is 3 * 10^9.
  // With no setting at all, f->set stays null and the status is 0.
  if (ic + static_cast<int64_t>(dc) + sc == 0) return 0;
  if (sc > 0) {
    f->owned = mem_alloc_n<char *>(env, sc);
    f->texts = mem_alloc_n<const char *>(env, sc);
    if (!f->owned || !f->texts) return VRNERR_NO_MEMORY;
    f->strings = sc;
    // All slots are nulled before the first conversion, because a return in the middle of the next
    // loop leaves free_fixed to walk all sc of them.
    for (int i = 0; i < sc; ++i) f->owned[i] = nullptr;
    for (int i = 0; i < sc; ++i) {
      charge(1);
      // A string setting is a text, as VRNsetstrparam takes it: null is refused.
      if (!sv[i]) return VRNERR_NULL_POINTER;
      // For these parameters the caller's own pointer is passed on and owned[i] stays null, so
      // nothing is freed for them.
      if (prm_is_encoded_str_param(sn[i])) {
        f->texts[i] = sv[i];
        continue;
      }
      int st = io_string_from_api(env, sv[i], &f->texts[i], &f->owned[i]);
      if (st) return st;
    }
  }
  int st = 0;
  // The group between the ints and the doubles is passed empty, as the callers have no array for
  // it. On failure the caller still has to run free_fixed.
  f->set = prm_param_set_from_arrays(env, ic, in, iv, 0, nullptr, nullptr, dc, dn, dv, sc, sn, f->texts, &st);
  return st;
}

// The write-back of a completed tuning: defaults but the kept group, the fixed
// settings, then the tuned ones.
// The integer-solution file prefix survives the reset as the callbacks do.
int write_back(Environment *env, const ParamSet *fixed, const ParamSet *tuned) {
  // The prefix has to be read before the reset, which would otherwise lose it. The fixed settings
  // go in before the tuned ones, so a number held by both ends up with the tuned value. Each step
  // runs only if those before it succeeded.
  char prefix[PRM_STR_BYTES];
  int st = prm_get_str(env, VRN_PARAM_INTSOLFILEPREFIX, prefix);
  if (!st) st = prm_reset_except_kept(env);
  if (!st) st = prm_set_str(env, VRN_PARAM_INTSOLFILEPREFIX, prefix);
  if (!st && fixed) st = prm_apply_param_set(env, fixed);
  if (!st && tuned) st = prm_apply_param_set(env, tuned);
  return st;
}

// A tuning resets the environment's parameters, takes its callbacks off and
// optimizes its problems: it is refused (1804) while an optimizer call runs in
// the environment's chain (from a callback of that run, or beside it), which
// would see its settings and problem changed under it.
int environment_free_for_tuning(Environment *env) {
  return env_in_use(env_find_root(env, nullptr)) ? VRNERR_IN_INFOCALLBACK : 0;
}

// Takes n slots, some of which may be null when copying stopped early. The array pointer is passed
// by value, so the caller's variable is not reset and must not be used afterwards.
void free_copies(Environment *env, vrnlp **copies, int n) {
  if (!copies) return;
  for (int j = 0; j < n; ++j) {
    charge(1);
    if (copies[j]) lp_free_problem(env, &copies[j]);
  }
  mem_free_env(env, &copies);
}

// The tuning of one in-memory problem with its repeats, then the write-back.
int tune_one_problem(Environment *env, vrnlp *lp, const ParamSet *fixed, int *tune_status) {
  int32_t repeat = 1;
  prm_get_int(env, kParamTuningRepeat, &repeat);
  vrnlp *eff = nullptr;
  eff = lp;
  // From here on the work is done on the resolved problem eff, which can differ from the lp passed
  // in.
  if (!lp_resolve_fixed(lp, &eff) || !eff) return VRNERR_NO_PROBLEM;
  int st = lp_prepare_query(env, eff);
  if (st) return st;
  TuningProblemSet *set = tune_create_problem_set(env, &st);
  if (!set) return st;
  vrnlp **copies = nullptr;
  ParamSet *tuned = nullptr;
  // The original becomes entry 0 of the set and its permuted copies follow. With repeat at 5 the
  // set holds five problems, or just one when the copies are refused for general constraints.
  st = tune_add_problem_to_set(set, env, eff);
  if (!st) st = tune_add_repeat_copies(env, eff, &copies, repeat, set);
  if (!st) st = opt_run_tuning(env, set, fixed, &tuned, tune_status);
  // Depends on st alone, not on *tune_status. If tuned is still null, the environment ends up with
  // the defaults plus the fixed settings.
  if (!st) st = write_back(env, fixed, tuned);
  if (!st) st = chk_run_checks_after_solve(env, eff);
  prm_free_param_set(env, &tuned);
  tune_free_problem_set(env, &set);
  // The set does not free problems given in memory, so the copies are released here. If none were
  // made, copies is null and the count passed does not matter.
  free_copies(env, copies, repeat > 1 ? repeat - 1 : 0);
  return st;
}

// The tuning of a set of problem files, then the write-back.
int tune_files(Environment *env, int count, const char *const *names, const char *const *types,
               const ParamSet *fixed, int *tune_status) {
  int st = 0;
  TuningProblemSet *set = tune_create_problem_set(env, &st);
  if (!set) return st;
  // Each file is read once at this point for its statistics and dropped again, so a missing or
  // broken file is found before the tuning starts. A null types array leaves every file without a
  // given type.
  for (int i = 0; i < count && !st; ++i) {
    charge(1);
    if (!names[i]) {
      st = VRNERR_NULL_POINTER;
      break;
    }
    st = tune_read_problem_for_set(set, env, names[i], types ? types[i] : nullptr);
  }
  ParamSet *tuned = nullptr;
  if (!st) st = opt_run_tuning(env, set, fixed, &tuned, tune_status);
  if (!st) st = write_back(env, fixed, tuned);
  // Comes after the write-back, so problems reloaded for the checks are read under the new
  // parameter settings.
  if (!st) st = tune_check_problem_set_after(env, set);
  prm_free_param_set(env, &tuned);
  tune_free_problem_set(env, &set);
  return st;
}

}  // namespace

// ---------------------------------------------------------------------------
// Problem set

TuningProblemSet *tune_create_problem_set(Environment *env, int *status) {
  *status = 0;
  auto *set = mem_alloc_n<TuningProblemSet>(env, 1);
  if (set) {
    // Zeroing first gives entries a known null, and the test below can then cover both allocations
    // at once.
    std::memset(set, 0, sizeof(*set));
    set->entries = mem_alloc_n<TuningProblemEntry>(env, 10);
  }
  if (!set || !set->entries) {
    if (set) mem_free_env(env, &set);
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  std::memset(set->entries, 0, sizeof(TuningProblemEntry) * 10);
  // Must start above 0, since grow_entries gets its new size by doubling: 10, 20, 40.
  set->capacity = 10;
  // Neutral starting values for the and/or folding in fill_statistics. They also mean that an
  // empty set counts as all MIP, all QCP and all QP.
  set->all_mip = set->all_qcp = set->all_qp = 1;
  set->any_non_lp = 0;
  return set;
}

// Accepts a null pointer or a null set. file_name marks ownership: an entry with a name had its
// problem read by the set, one without it merely borrows the caller's problem.
void tune_free_problem_set(Environment *env, TuningProblemSet **set_p) {
  TuningProblemSet *set = set_p ? *set_p : nullptr;
  if (!set) return;
  for (int i = 0; i < set->count; ++i) {
    charge(1);
    TuningProblemEntry *e = &set->entries[i];
    // The problem goes before the name, because the name is what tells that the problem may be
    // freed.
    if (e->file_name && e->problem) lp_free_problem(env, &e->problem);
    if (e->file_name) mem_free_env(env, &e->file_name);
    if (e->file_type) mem_free_env(env, &e->file_type);
  }
  mem_free_env(env, &set->entries);
  mem_free_env(env, set_p);
}

int tune_problem_count(const TuningProblemSet *set) { return set ? set->count : 0; }
int tune_all_miqcp(const TuningProblemSet *set) { return set && set->all_mip && set->all_qcp; }

// The checks come before the append, so a refused problem leaves no entry behind. The entry
// borrows lp: it must outlive the set's use of it, and the caller still frees it.
int tune_add_problem_to_set(TuningProblemSet *set, Environment *env, vrnlp *lp) {
  int st = chk_run_checks_before_solve(env, lp);
  if (st) return st;
  TuningProblemEntry *e = append_entry(env, set, &st);
  if (!e) return st;
  e->problem = lp;
  return fill_statistics(env, set, e, lp);
}

// Unlike the in-memory case, the entry is appended first. A failure further down leaves it
// counted, with its strings released later by tune_free_problem_set.
int tune_read_problem_for_set(TuningProblemSet *set, Environment *env, const char *file_name,
                              const char *file_type) {
  int st = 0;
  TuningProblemEntry *e = append_entry(env, set, &st);
  if (!e) return st;
  e->file_name = copy_text(env, file_name);
  if (!e->file_name) return VRNERR_NO_MEMORY;
  if (file_type) {
    e->file_type = copy_text(env, file_type);
    if (!e->file_type) return VRNERR_NO_MEMORY;
  }
  vrnlp *lp = nullptr;
  st = read_problem_file(env, file_name, file_type, &lp, true);
  if (st) return st;
  st = chk_run_checks_before_solve(env, lp);
  if (!st) st = fill_statistics(env, set, e, lp);
  // Freed whether or not the checks passed: the entry keeps the names and the statistics, and
  // e->problem stays null until tune_load_problem reads the file again. A large set of files
  // therefore does not sit in memory at once.
  lp_free_problem(env, &lp);
  return st;
}

// Does nothing for a borrowed problem or one already loaded. The index must be in range, as it is
// not tested here. Each load of a file is paired with tune_release_problem.
int tune_load_problem(TuningProblemSet *set, Environment *env, int index) {
  TuningProblemEntry *e = &set->entries[index];
  if (!e->file_name || e->problem) return 0;
  return read_problem_file(env, e->file_name, e->file_type, &e->problem, false);
}

// For copy j the permutation seed is 511 + j, so the copies are the same from one tuning to the
// next: repeat = 3 gives "copy1" with seed 512 and "copy2" with 513. With repeat at 1 or below no
// copy is made and *copies_out stays null.
int tune_add_repeat_copies(Environment *env, vrnlp *lp, vrnlp ***copies_out, int repeat, TuningProblemSet *set) {
  *copies_out = nullptr;
  int32_t seed = 0;
  int st = prm_get_int(env, TUNE_PARAM_PERMUTE_SEED, &seed);
  if (st) return st;
  prm_set_int(env, TUNE_PARAM_PERMUTE_SEED, 511);
  int general = 0;
  // A single constraint of kinds 7 to 26 rules the copies out. That is a warning and not an error:
  // the tuning goes on with the original problem.
  for (int kind = 7; kind <= 26; ++kind) general += gc_count_by_kind(env, lp, lp->data ? lp->data->gconstrs : nullptr, kind);
  if (repeat > 1 && general > 0) {
    msg_printf(env, env->channel_ptr[1], "Warning:  no tuning repeats due to general constraints.\n");
  } else if (repeat > 1) {
    vrnlp **copies = mem_alloc_n<vrnlp *>(env, repeat - 1);
    if (!copies) {
      st = VRNERR_NO_MEMORY;
    } else {
      // Nulled and handed to the caller before the first clone, so whatever was made before a
      // failure can still be released through *copies_out.
      for (int j = 0; j < repeat - 1; ++j) copies[j] = nullptr;
      *copies_out = copies;
      for (int j = 1; j < repeat && !st; ++j) {
        charge(1);
        vrnlp *c = lp_clone_problem(env, lp, &st);
        if (st) break;
        // Stored at once, before the steps that can fail, so the clone is not lost if the renaming
        // or permuting does not succeed.
        copies[j - 1] = c;
        char name[32];
        std::snprintf(name, sizeof name, "copy%d", j);
        st = lp_chg_probname(env, c, name);
        if (!st) st = prm_set_int(env, TUNE_PARAM_PERMUTE_SEED, 511 + j);
        if (!st) st = lp_permute_problem(env, c);
        if (!st) st = tune_add_problem_to_set(set, env, c);
      }
    }
  }
  // Reached from every path after the seed was read, including a break out of the loop, so the
  // caller's seed comes back on errors too.
  prm_set_int(env, TUNE_PARAM_PERMUTE_SEED, seed);
  return st;
}

int tune_check_problem_set_after(Environment *env, TuningProblemSet *set) {
  // Tested first, because the loop would otherwise read every problem file again for nothing.
  if (!chk_is_enabled(env)) return 0;
  for (int i = 0; i < set->count; ++i) {
    charge(1);
    int st = tune_load_problem(set, env, i);
    if (st) return st;
    TuningProblemEntry *e = &set->entries[i];
    // The result is kept in st and looked at after the release, so a failed check does not leave a
    // file's problem loaded.
    st = e->problem ? chk_run_checks_after_solve(env, e->problem) : 0;
    tune_release_problem(set, env, i);
    if (st) return st;
  }
  return 0;
}

// A problem read from a file is freed and will be read anew. One given in memory stays, but is
// unscaled, invalidated and stripped of its MIP starts, so it does not carry them into its next
// run. An index out of range is ignored.
void tune_release_problem(TuningProblemSet *set, Environment *env, int index) {
  if (!set || index < 0 || index >= set->count) return;
  charge(1);
  TuningProblemEntry *e = &set->entries[index];
  if (!e->problem) return;
  lp_unscale_temporarily(env, e->problem);
  lp_invalidate(env, e->problem, 17, nullptr);
  if (e->problem->mip && e->problem->mip->starts) mip_free_mip_starts(env, &e->problem->mip->starts);
  if (e->file_name) lp_free_problem(env, &e->problem);
}

// ---------------------------------------------------------------------------
// List file

int tune_parse_list(Environment *env, const char *data, int64_t size, int *count_out, char ***names_out) {
  *count_out = 0;
  *names_out = nullptr;
  // First pass: check every line and count the names and their bytes.
  int64_t lines = 0, bytes = 0;
  // One turn per line, the last of which may lack its newline. A closing newline adds no line: in
  // "a\nb\n" p takes the values 0 and 2 and stops at 4.
  for (int64_t p = 0; p < size;) {
    int64_t q = p;
    while (q < size && data[q] != '\n') ++q;
    int64_t len = q - p;
    // A carriage return before the newline is left out of the length, so it does not count towards
    // the 511 characters.
    if (len > 0 && data[q - 1] == '\r') --len;
    if (len >= kListLineBytes) return VRNERR_FILE_IO;
    int tokens = 0;
    for (int64_t k = p; k < p + len;) {
      while (k < p + len && std::isspace(static_cast<unsigned char>(data[k]))) ++k;
      if (k >= p + len) break;
      // A zero byte would end the C string early and yield a different name than the line shows,
      // so the list is refused.
      if (data[k] == '\0') return VRNERR_FILE_IO;
      ++tokens;
      while (k < p + len && !std::isspace(static_cast<unsigned char>(data[k]))) {
        if (data[k] == '\0') return VRNERR_FILE_IO;
        ++k;
        ++bytes;
      }
    }
    // Exactly one name per line: a blank line or a name with a space in it fails the whole list,
    // and nothing is allocated by then.
    if (tokens != 1) return VRNERR_FILE_IO;
    ++lines;
    charge(1);
    // Keeps the count within the int used for *count_out.
    if (lines >= (1 << 30)) return VRNERR_NO_MEMORY;
    p = q + 1;
  }
  // One block: the pointer array, then the names.
  const int64_t total = lines * static_cast<int64_t>(sizeof(char *)) + bytes + lines + 1;
  // For the names "ab" and "c" with 8-byte pointers this is 16 + 3 + 2 + 1 = 22 bytes: pointers,
  // characters, one terminator each, and a spare byte that keeps the size above 0 for an empty
  // list.
  char *block = mem_alloc_n<char>(env, total);
  if (!block) return VRNERR_NO_MEMORY;
  // The pointers come first so that they sit at the start of the allocation, where their alignment
  // holds; the characters after them need none.
  char **names = reinterpret_cast<char **>(block);
  char *text = block + lines * static_cast<int64_t>(sizeof(char *));
  int n = 0;
  // The second pass repeats the line walk without any test. It relies on the first one having
  // found exactly one name per line, and the two must stay in step or the block is overrun.
  for (int64_t p = 0; p < size;) {
    int64_t q = p;
    while (q < size && data[q] != '\n') ++q;
    int64_t k = p;
    while (k < q && std::isspace(static_cast<unsigned char>(data[k]))) ++k;
    names[n++] = text;
    while (k < q && !std::isspace(static_cast<unsigned char>(data[k]))) *text++ = data[k++];
    *text++ = '\0';
    p = q + 1;
  }
  *count_out = n;
  *names_out = names;
  // The names all live in the one block, so the caller frees the array pointer and nothing else.
  return 0;
}

int tune_read_list_file(Environment *env, const char *path, int *count_out, char ***names_out) {
  *count_out = 0;
  *names_out = nullptr;
  // A null path is handled like a file that cannot be opened.
  FILE *f = path ? std::fopen(path, "r") : nullptr;
  if (!f) {
    msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_FAIL_OPEN_READ), path ? path : "");
    // The message has already been printed, and the code is returned negated, unlike the other
    // errors of this function.
    return -VRNERR_FAIL_OPEN_READ;
  }
  char *data = nullptr;
  int64_t size = 0, cap = 0;
  int st = 0;
  char buf[4096];
  for (;;) {
    const size_t got = std::fread(buf, 1, sizeof buf, f);
    if (got == 0) break;
    if (size + static_cast<int64_t>(got) > cap) {
      // Twice the size needed now, not twice the old capacity: full reads of 4096 bytes give 8192
      // first, then 24576 when the third one arrives.
      cap = (size + static_cast<int64_t>(got)) * 2;
      if (!mem_resize_n(mem_env_allocator(env), &data, cap)) {
        st = VRNERR_NO_MEMORY;
        break;
      }
    }
    std::memcpy(data + size, buf, got);
    size += static_cast<int64_t>(got);
  }
  // A read of 0 bytes means end of file or an error. Without this test a list cut off by an error
  // would be parsed as if complete.
  if (!st && std::ferror(f)) st = VRNERR_FILE_IO;
  std::fclose(f);
  // An empty file leaves data null and size 0; the parser then walks no line and returns a count
  // of 0.
  if (!st) st = tune_parse_list(env, data ? data : "", size, count_out, names_out);
  if (data) mem_free_env(env, &data);
  return st;
}

// ---------------------------------------------------------------------------
// Workers

int tune_tuneparam(Environment *env, vrnlp *lp, int int_count, const int *int_numbers, const int *int_values,
                   int double_count, const int *double_numbers, const double *double_values, int string_count,
                   const int *string_numbers, const char *const *string_values, int *tune_status) {
  // Cleared before any refusal, so the caller finds 0 there after an early error.
  if (tune_status) *tune_status = 0;
  int st = environment_free_for_tuning(env);
  if (st) return st;
  if (!tune_status) return VRNERR_NULL_POINTER;
  if (lp) lp_apply_advance_setting(env, lp);
  FixedSettings fixed;
  st = build_fixed(env, &fixed, int_count, int_numbers, int_values, double_count, double_numbers,
                   double_values, string_count, string_numbers, string_values);
  // A missing problem is reported after the settings were built, so faulty arrays take precedence
  // over it.
  if (!st) st = lp ? tune_one_problem(env, lp, fixed.set, tune_status) : VRNERR_NO_PROBLEM;
  free_fixed(env, &fixed);
  return st;
}

int tune_tuneparamprobset(Environment *env, int file_count, const char *const *file_names,
                          const char *const *file_types, int int_count, const int *int_numbers,
                          const int *int_values, int double_count, const int *double_numbers,
                          const double *double_values, int string_count, const int *string_numbers,
                          const char *const *string_values, int *tune_status) {
  if (tune_status) *tune_status = 0;
  int st = env_check(env, nullptr);
  if (!st) st = environment_free_for_tuning(env);
  if (st) return st;
  if (!tune_status) return VRNERR_NULL_POINTER;
  if (file_count < 0) return VRNERR_BAD_ARGUMENT;
  // build_fixed tests these again; testing them here as well puts a negative count ahead of a
  // missing file_names.
  if (int_count < 0 || double_count < 0 || string_count < 0) return VRNERR_BAD_ARGUMENT;
  if (file_count > 0 && !file_names) return VRNERR_NULL_POINTER;
  FixedSettings fixed;
  st = build_fixed(env, &fixed, int_count, int_numbers, int_values, double_count, double_numbers, double_values,
                   string_count, string_numbers, string_values);
  if (!st) st = tune_files(env, file_count, file_names, file_types, fixed.set, tune_status);
  free_fixed(env, &fixed);
  return st;
}

int tune_tuneparam_file(Environment *env, vrnlp *lp, const char *param_file, int *tune_status) {
  if (tune_status) *tune_status = 0;
  // Exported without the table's checks (VRNEtuneparamfile): the environment
  // and the problem's owner are checked here.
  int st = env_check(env, nullptr);
  if (!st) st = environment_free_for_tuning(env);
  if (st) return st;
  if (!tune_status) return VRNERR_NULL_POINTER;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  // Ordered so that lp is known to be valid before it is used to check that it goes with this
  // environment.
  if ((st = env_check(env, lp)) != 0) return st;
  lp_apply_advance_setting(env, lp);
  ParamSet *fixed = nullptr;
  // Without a parameter file nothing is fixed and fixed stays null.
  st = param_file ? prm_read_param_file_set(env, param_file, &fixed) : 0;
  if (!st) st = tune_one_problem(env, lp, fixed, tune_status);
  prm_free_param_set(env, &fixed);
  return st;
}

int tune_tuneparamprobset_files(Environment *env, const char *param_file, const char *list_file,
                                int *tune_status) {
  if (tune_status) *tune_status = 0;
  int st = env_check(env, nullptr);
  if (!st) st = environment_free_for_tuning(env);
  if (st) return st;
  if (!tune_status || !list_file) return VRNERR_NULL_POINTER;
  ParamSet *fixed = nullptr;
  st = param_file ? prm_read_param_file_set(env, param_file, &fixed) : 0;
  int count = 0;
  char **names = nullptr;
  if (!st) st = tune_read_list_file(env, list_file, &count, &names);
  if (!st) st = tune_files(env, count, names, nullptr, fixed, tune_status);
  // The entries of the problem set hold their own copies of the names, and this one call releases
  // the array together with its strings.
  if (names) mem_free_env(env, &names);
  prm_free_param_set(env, &fixed);
  return st;
}

// ---------------------------------------------------------------------------
// Test list

TuningTestList *tune_create_test_list(Environment *env, int *status) {
  *status = 0;
  charge(10);
  auto *list = mem_alloc_n<TuningTestList>(env, 1);
  if (list) {
    // The failure branch below relies on this: it tells by null which of the three arrays were
    // obtained.
    std::memset(list, 0, sizeof(*list));
    list->settings = mem_alloc_n<ParamSet *>(env, 10);
    list->names = mem_alloc_n<char *>(env, 10);
    list->name_slots = mem_alloc_n<char>(env, 10 * TUNE_NAME_BYTES);
  }
  if (!list || !list->settings || !list->names || !list->name_slots) {
    if (list) {
      if (list->settings) mem_free_env(env, &list->settings);
      if (list->names) mem_free_env(env, &list->names);
      if (list->name_slots) mem_free_env(env, &list->name_slots);
      mem_free_env(env, &list);
    }
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  list->capacity = 10;
  std::memset(list->name_slots, 0, 10 * TUNE_NAME_BYTES);
  for (int i = 0; i < 10; ++i) {
    list->settings[i] = nullptr;
    // names[i] points into the one name_slots block at a fixed stride, so these pointers have to
    // be set again whenever the block moves.
    list->names[i] = list->name_slots + i * TUNE_NAME_BYTES;
  }
  return list;
}

// The list stores its own copy of settings, and a null settings stands for an empty set. count is
// raised last, so a failed call does not add a test.
int tune_add_test(Environment *env, TuningTestList *list, const ParamSet *settings, const char *name) {
  if (list->count >= list->capacity) {
    if (list->count >= (1 << 28)) return VRNERR_NO_MEMORY;
    const int cap = list->count * 2;
    Allocator *a = mem_env_allocator(env);
    const bool ok1 = mem_resize_n(a, &list->settings, cap);
    const bool ok2 = mem_resize_n(a, &list->names, cap);
    const bool ok3 = mem_resize_n(a, &list->name_slots, static_cast<int64_t>(cap) * TUNE_NAME_BYTES);
    // The resize may have moved the slot block, so the existing names are pointed at it again.
    // This comes before the failure return, which leaves the list to be used or freed by the
    // caller.
    for (int i = 0; i < list->capacity && ok2; ++i) list->names[i] = list->name_slots + i * TUNE_NAME_BYTES;
    if (!ok1 || !ok2 || !ok3) return VRNERR_NO_MEMORY;
    for (int i = list->capacity; i < cap; ++i) {
      list->settings[i] = nullptr;
      list->names[i] = list->name_slots + i * TUNE_NAME_BYTES;
    }
    std::memset(list->name_slots + list->capacity * TUNE_NAME_BYTES, 0,
                static_cast<size_t>(cap - list->capacity) * TUNE_NAME_BYTES);
    // Raised when all three arrays have grown; until then the old capacity describes what may be
    // used.
    list->capacity = cap;
  }
  int st = 0;
  ParamSet *copy = nullptr;
  if (settings) {
    copy = prm_copy_param_set(env, settings, &st);
  } else {
    copy = prm_create_param_set(env, 1, 1, &st);
  }
  if (st) return st;
  list->settings[list->count] = copy;
  char *slot = list->name_slots + list->count * TUNE_NAME_BYTES;
  std::memset(slot, 0, TUNE_NAME_BYTES);
  // Copies at most TUNE_NAME_BYTES - 1 characters into a zeroed slot, so a longer name is cut and
  // still terminated.
  if (name) std::strncpy(slot, name, TUNE_NAME_BYTES - 1);
  list->names[list->count] = slot;
  ++list->count;
  return 0;
}

// The old set is freed before the copy is taken, so params must not be the list's own base_params.
int tune_set_base_params(Environment *env, TuningTestList *list, const ParamSet *params) {
  prm_free_param_set(env, &list->base_params);
  int st = 0;
  list->base_params = prm_copy_param_set(env, params, &st);
  return st;
}

int tune_set_fixed_params(Environment *env, TuningTestList *list, const ParamSet *params) {
  prm_free_param_set(env, &list->fixed_params);
  int st = 0;
  list->fixed_params = prm_copy_param_set(env, params, &st);
  return st;
}

// A parameter the user fixed is skipped with status 0, so a caller cannot tell from the result
// whether something was written; callers compare set sizes instead.
int tune_set_unless_fixed(Environment *env, const ParamSet *fixed, ParamSet *test, int number, int value) {
  if (prm_set_contains(fixed, number, nullptr)) return 0;
  int type = 0;
  int st = prm_get_type(number, &type);
  if (st) return st;
  // The value is stored under the type the parameter table gives, as long and int settings are put
  // in by different calls.
  if (type == VRN_PARAMTYPE_LONG) return prm_set_put_long(env, test, number, value);
  return prm_set_put_int(env, test, number, value);
}

// Frees the copies made by tune_add_test and the two parameter sets. The names need no loop, since
// they point into name_slots.
void tune_free_test_list(Environment *env, TuningTestList **list_p) {
  TuningTestList *list = list_p ? *list_p : nullptr;
  if (!list) return;
  for (int i = 0; i < list->count; ++i) {
    charge(1);
    prm_free_param_set(env, &list->settings[i]);
  }
  prm_free_param_set(env, &list->base_params);
  prm_free_param_set(env, &list->fixed_params);
  mem_free_env(env, &list->settings);
  mem_free_env(env, &list->names);
  mem_free_env(env, &list->name_slots);
  mem_free_env(env, list_p);
}
