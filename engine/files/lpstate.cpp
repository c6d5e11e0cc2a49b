// lpstate: the state of one LP read and the lists and name routines that the
// sections share.
#include <cstring>

#include "files/lpread_impl.h"
#include "files/pwlbuild.h"
#include "files/rowaccum.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The growth of the bound and type lists: 2 c + 1 below the step, c + step
// from there, never beyond limit; false when already there.
bool next_capacity(int64_t c, int64_t step, int64_t limit, int64_t *out) {
  // At the limit there is no room to gain, so the caller gets false. With a step of 60000, a
  // capacity of 100 becomes 201 and 60000 becomes 120000. Comparing c with limit - step keeps the
  // sum from passing the limit.
  if (c >= limit) return false;
  int64_t g = c < step ? 2 * c + 1 : (c > limit - step ? limit : c + step);
  *out = g > limit ? limit : g;
  return true;
}

}  // namespace

int lpf_new_quad_buffer(Environment *env, QuadTermBuffer **buffer) {
  Allocator *a = env->allocator;
  // Zeroed memory lets the failure path hand a half-built buffer to lpf_free_quad_buffer. The
  // caller's pointer is set only on success.
  auto *b = static_cast<QuadTermBuffer *>(mem_calloc(a, 1, sizeof(QuadTermBuffer)));
  if (b && mem_resize_n(a, &b->col1, 20) && mem_resize_n(a, &b->col2, 20) && mem_resize_n(a, &b->coef, 20)) {
    b->capacity = 20;
    *buffer = b;
    return 0;
  }
  lpf_free_quad_buffer(env, &b);
  return VRNERR_NO_MEMORY;
}

void lpf_free_quad_buffer(Environment *env, QuadTermBuffer **buffer) {
  if (!buffer || !*buffer) return;
  Allocator *a = env->allocator;
  mem_free(a, &(*buffer)->col1);
  mem_free(a, &(*buffer)->col2);
  mem_free(a, &(*buffer)->coef);
  mem_free(a, buffer);
}

// Appends the term as given: neither the order of the two columns is changed nor an equal pair
// merged. The capacity rises by 128 or doubles, whichever is more, so 20 becomes 148 and then 296.
int lpf_append_quad_term(Environment *env, QuadTermBuffer *b, int32_t c1, int32_t c2, double coef) {
  if (b->count == b->capacity) {
    int64_t n = b->capacity * 2 > b->capacity + 128 ? b->capacity * 2 : b->capacity + 128;
    Allocator *a = env->allocator;
    if (!mem_resize_n(a, &b->col1, n) || !mem_resize_n(a, &b->col2, n) || !mem_resize_n(a, &b->coef, n)) return VRNERR_NO_MEMORY;
    // Raised only after all three arrays have grown, so the capacity never promises room that one
    // of them lacks. The other lists here follow the same rule.
    b->capacity = n;
  }
  b->col1[b->count] = c1;
  b->col2[b->count] = c2;
  b->coef[b->count++] = coef;
  return 0;
}

void lpf_grow_bound_list(Environment *env, BoundList *list, int *status) {
  int64_t n = 0;
  if (!next_capacity(list->capacity, 60000, 1152921504599999999LL, &n)) {
    *status = VRNERR_LIMITS_TOO_BIG;
    return;
  }
  Allocator *a = env->allocator;
  if (!mem_resize_n(a, &list->col, n) || !mem_resize_n(a, &list->type, n) || !mem_resize_n(a, &list->value, n)) {
    *status = VRNERR_NO_MEMORY;
    return;
  }
  list->capacity = n;
  *status = 0;
}

int lpf_grow_type_list(Environment *env, TypeList *list) {
  int64_t n = 0;
  if (!next_capacity(list->capacity, 60000, 2147483647, &n)) return VRNERR_LIMITS_TOO_BIG;
  Allocator *a = env->allocator;
  if (!mem_resize_n(a, &list->letter, n) || !mem_resize_n(a, &list->col, n)) return VRNERR_NO_MEMORY;
  list->capacity = static_cast<int32_t>(n);
  return 0;
}

// The field must hold 256 bytes: up to 255 of text and the closing zero. A null text gives an
// empty field, and longer text is cut.
void lpf_copy_text(char *field, const char *text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n > 255) n = 255;
  if (n) std::memcpy(field, text, n);
  field[n] = '\0';
}

int lpf_finish_names(Environment *env, NameSet *set, const char *label, const char *extra_name,
                     const char *const *extra_names, int extra_count) {
  if (!set) return 0;
  // Renaming comes first, so the check for repeated names sees the final ones. If it fails, the
  // check is skipped and its status returned.
  int st = util_rename_tagged_names(set, '*', extra_name, extra_names, extra_count, env->allocator);
  if (!st) st = util_warn_repeated_names(set, label, extra_name, extra_names, extra_count, env);
  return st;
}

// Copies the names from index first on into one block with a pointer to each, and frees the set
// whether this succeeds or fails. The reserve is spare room at the end of the block: for "x1" and
// "cost" with a reserve of 10, 18 bytes are allocated and *size is 8.
int lpf_export_names(Environment *env, NameSet **set, int first, char ***names, char **store, int64_t *size,
                     int64_t reserve) {
  Allocator *a = env->allocator;
  *names = nullptr;
  *store = nullptr;
  *size = 0;
  int n = util_count_names(*set) - first;
  if (n < 0) n = 0;
  int64_t bytes = reserve;
  for (int i = 0; i < n; ++i) bytes += static_cast<int64_t>(std::strlen(util_get_name(*set, first + i))) + 1;
  // With no names and no reserve nothing is allocated, and both pointers stay null. A reserve
  // without names still gets a pointer array of one slot.
  if (bytes > 0) {
    *names = static_cast<char **>(mem_alloc(a, static_cast<size_t>(n > 0 ? n : 1) * sizeof(char *)));
    *store = static_cast<char *>(mem_alloc(a, static_cast<size_t>(bytes)));
    if (!*names || !*store) {
      mem_free(a, names);
      mem_free(a, store);
      util_free_name_set(a, set);
      return VRNERR_NO_MEMORY;
    }
    int64_t at = 0;
    for (int i = 0; i < n; ++i) {
      const char *t = util_get_name(*set, first + i);
      size_t len = std::strlen(t) + 1;
      std::memcpy(*store + at, t, len);
      (*names)[i] = *store + at;
      at += static_cast<int64_t>(len);
    }
    *size = at;
  }
  util_free_name_set(a, set);
  return 0;
}

// Any failure returns at once and leaves what was built so far in the context, so the caller must
// run lpf_free_context in that case too.
int lpf_init_context(LpReadContext *r, Environment *env, vrnchannel *prompt, IoStream *stream, int interactive,
                     int colcap, int col_step, int64_t col_byte_step, int col_growth, int32_t rowcap, int64_t nzcap) {
  // Clearing comes before the first allocation: the pointers not reached by a failed setup are
  // then null when the context is freed.
  std::memset(r, 0, sizeof *r);
  r->env = env;
  r->a = env->allocator;
  r->prompt = prompt;
  r->stream = stream;
  r->interactive = interactive;
  lpf_copy_text(r->objname, "obj");
  lpf_init_char_classes(&r->classes);
  r->line = static_cast<char *>(mem_alloc(r->a, 3 * static_cast<size_t>(LP_LINE_BYTES)));
  if (!r->line) return VRNERR_NO_MEMORY;
  r->line[0] = '\0';
  r->line[LP_LINE_BYTES] = '\0';
  if (colcap < 1) colcap = 1;
  int st = 0;
  r->colnames = util_create_name_set(r->a, colcap, 17 * static_cast<int64_t>(colcap), 'x', 1, &st);
  if (!r->colnames) return st ? st : VRNERR_NO_MEMORY;
  util_set_name_entry_step(r->colnames, col_step);
  util_set_name_byte_step(r->colnames, col_byte_step);
  util_set_name_growth_mode(r->colnames, col_growth);
  r->rowcap0 = rowcap;
  r->nzcap0 = nzcap;
  if (!(r->rows = lpf_new_row_accumulator(env, rowcap, nzcap, 'c', ROWACC_ROWS, &st))) return st;
  if (!(r->usercuts = lpf_new_row_accumulator(env, 100, 1000, 'u', ROWACC_ROWS, &st))) return st;
  if (!(r->lazycons = lpf_new_row_accumulator(env, 100, 1000, 'l', ROWACC_ROWS, &st))) return st;
  if (!(r->indicators = lpf_new_row_accumulator(env, 100, 1000, 'i', ROWACC_INDICATORS, &st))) return st;
  if ((st = lpf_new_quad_buffer(env, &r->objquad)) || (st = lpf_new_quad_buffer(env, &r->rowquad))) return st;
  if ((st = qc_reset_qconstr_set(env, &r->qconstrs))) return st;
  r->qconstrs->names = util_create_name_set(r->a, 10, 100, 'q', 0, &st);
  if (!r->qconstrs->names) return st ? st : VRNERR_NO_MEMORY;
  return 0;
}

// Sizes the store from the columns known by now, with at least 100 sets and ten members per set:
// 1000 columns give 200 sets and 2000 members. These are starting sizes that the section reader
// enlarges.
int lpf_new_sos_store(LpReadContext *r) {
  SosStore &s = r->sos;
  int cols = util_count_names(r->colnames);
  int32_t sets = cols / 5 > 100 ? cols / 5 : 100;
  int64_t members = 10 * static_cast<int64_t>(sets);
  int st = 0;
  if (!mem_resize_n(r->a, &s.type, sets) || !mem_resize_n(r->a, &s.begin, static_cast<int64_t>(sets) + 1) ||
      !mem_resize_n(r->a, &s.member, members) || !mem_resize_n(r->a, &s.weight, members) ||
      !(s.names = util_create_name_set(r->a, sets, 17 * static_cast<int64_t>(sets), 's', 0, &st)))
    return st ? st : VRNERR_NO_MEMORY;
  s.setcap = sets;
  s.memcap = members;
  // have_sos is set only when everything was allocated. After a failure the partial arrays stay in
  // the context, where lpf_free_context releases them whatever the flag says.
  s.begin[0] = 0;
  r->have_sos = true;
  return 0;
}

void lpf_free_context(LpReadContext *r) {
  Environment *env = r->env;
  Allocator *a = r->a;
  // A cleared context that was never set up has no allocator and owns nothing. The environment,
  // the prompt channel and the stream came from the caller and are not released here.
  if (!a) return;
  mem_free(a, &r->line);
  util_free_name_set(a, &r->colnames);
  lpf_free_row_accumulator(env, &r->rows);
  lpf_free_row_accumulator(env, &r->usercuts);
  lpf_free_row_accumulator(env, &r->lazycons);
  lpf_free_row_accumulator(env, &r->indicators);
  lpf_free_quad_buffer(env, &r->objquad);
  lpf_free_quad_buffer(env, &r->rowquad);
  qc_free_qconstr_set(env, &r->qconstrs);
  mem_free(a, &r->obj);
  mem_free(a, &r->bounds.col);
  mem_free(a, &r->bounds.type);
  mem_free(a, &r->bounds.value);
  mem_free(a, &r->types.letter);
  mem_free(a, &r->types.col);
  mem_free(a, &r->sos.type);
  mem_free(a, &r->sos.begin);
  mem_free(a, &r->sos.member);
  mem_free(a, &r->sos.weight);
  util_free_name_set(a, &r->sos.names);
  lpf_free_pwl_builder(env, &r->pwl);
}

void lpf_ask_again(LpReadContext *r) {
  if (r->prompt) {
    msg_printf(r->env, r->prompt, "Please reenter last line:\n");
    // The prompt is flushed so that it appears before the reader waits for input.
    msg_flush_channel(r->prompt);
  }
  // Clearing the status is needed even without a prompt: lpf_read_bounds would otherwise take the
  // next unknown name for a repeat of the old error.
  r->status = 0;
}
