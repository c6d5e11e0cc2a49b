// lpsect: the bounds, type, SOS and piecewise-linear sections of the default
// LP reader.  They only refer to columns that the objective and the rows
// created: an unknown name is a counted warning (an error in a
// piecewise-linear definition), and the entries go to the reader's lists in
// file order for the assembly to apply.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/lpread_impl.h"
#include "files/pwlbuild.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

vrnchannel *warnings(const LpReadContext *r) { return r->env->channel_ptr[1]; }

// Widens the line number to match the %lld in the message formats.
long long line_of(const LpReadContext *r) { return static_cast<long long>(r->line_number); }

// The status can carry either sign, so both are tested. The section readers use this to stop at
// once when memory runs out, even in an interactive read, where other errors let the user type the
// line again.
bool fatal(int status) { return status == VRNERR_NO_MEMORY || status == -VRNERR_NO_MEMORY; }

// True when t[0 .. n) spells kw (lower case) in either case.
bool spells(const char *t, int n, const char *kw) {
  int k = 0;
  for (; k < n && kw[k]; ++k) {
    unsigned char c = static_cast<unsigned char>(t[k]);
    // Bytes from 128 up are refused before the lower-case table is consulted, so the table index
    // stays below 128.
    if (c >= 128 || VRNtolowerlookup[c] != kw[k]) return false;
  }
  // Both texts must end together. With n = 3, "inf" matches the keyword "inf" but not "infinity",
  // whose k = 3 still has a letter left; "infer" fails against "inf" because k stops short of n.
  return k == n && kw[k] == '\0';
}

// Counts a name that is no column; the first 20 are printed.
void name_warning(LpReadContext *r, const char *name, bool invalid) {
  if (r->name_warnings < 20) {
    if (invalid)
      msg_printf(r->env, warnings(r), "Warning, line %lld: '%s' not valid identifier.\n", line_of(r), name);
    else
      msg_printf(r->env, warnings(r), "Warning, line %lld: Name '%s' does not exist.\n", line_of(r), name);
  }
  // Counting goes on past the printing limit, so the total includes the names that were passed
  // over in silence.
  ++r->name_warnings;
}

// The column of a name text (cut to 255 bytes), -1 when there is none.
int find_column(LpReadContext *r, const char *text, int len) {
  // The cut name stays in r->word after the lookup, and callers use it from there in their
  // warnings. The next name taken overwrites it.
  lpf_take_name(r, text, len);
  return util_find_name(r->colnames, r->word);
}

// ---------------------------------------------------------------------------
// Bounds

// A bound value: INF or INFINITY after an optional sign, or a number.
int bound_value(LpReadContext *r, char *t, int n, double *v) {
  // The sign is skipped only for the keyword test. For "-inf", k is 1, "inf" matches and the
  // result is -kInf. A plain number goes to the parser with its sign still in place.
  int k = (n > 0 && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  if (spells(t + k, n - k, "inf") || spells(t + k, n - k, "infinity")) {
    *v = t[0] == '-' ? -kInf : kInf;
    return 0;
  }
  return lpf_parse_number_span(r, t, n, v);
}

// The sense at s[k]: < <= =< (L), > >= => (G), = (E); *end after it.
char read_sense(const char *s, int k, int n, int *end) {
  // The sense defaults to E and changes when < or > is found first or straight after another sense
  // byte. Thus "<=" and "=<" both give L and move *end by two, while a lone "=" gives E and moves
  // it by one.
  char c = s[k];
  char sense = 'E';
  ++k;
  if (c == '<' || c == '>') {
    sense = c == '<' ? 'L' : 'G';
    if (k < n && s[k] == '=') ++k;
  } else if (k < n && (s[k] == '<' || s[k] == '>')) {
    sense = s[k] == '<' ? 'L' : 'G';
    ++k;
  }
  *end = k;
  return sense;
}

// Returns n when no sense byte is found, so callers compare the result with the length to detect a
// missing sense.
int first_sense(const uint32_t *cls, const char *s, int from, int n) {
  int k = from;
  while (k < n && !(cls[static_cast<unsigned char>(s[k])] & LPC_SENSE)) ++k;
  return k;
}

// Appends one entry without looking for an earlier one on the same column, so repeated bounds stay
// side by side in file order. The type is L for lower, U for upper or B for both. The list is
// grown before anything is written, and a failure leaves the count as it was.
int add_bound(LpReadContext *r, int32_t col, char type, double value) {
  BoundList &b = r->bounds;
  if (b.count == b.capacity) {
    int st = 0;
    lpf_grow_bound_list(r->env, &b, &st);
    if (st) return st;
  }
  b.col[b.count] = col;
  b.type[b.count] = type;
  b.value[b.count++] = value;
  return 0;
}

// ---------------------------------------------------------------------------
// SOS

int add_set(LpReadContext *r, char type, const char *name) {
  // A set owns the members from its begin entry up to the begin entry of the next set. Only the
  // start is stored here; the end of the last set is written by lpf_finish_sos.
  SosStore &s = r->sos;
  if (s.count == s.setcap) {
    int64_t n = s.setcap * 2 > s.setcap + 16 ? 2 * static_cast<int64_t>(s.setcap) : s.setcap + 16;
    if (n > 2147483647) n = 2147483647;
    if (n <= s.setcap) return VRNERR_LIMITS_TOO_BIG;
    // The begin array gets one entry more than the type array, which leaves room for the closing
    // offset even when every set slot is used.
    if (!mem_resize_n(r->a, &s.type, n) || !mem_resize_n(r->a, &s.begin, n + 1)) return VRNERR_NO_MEMORY;
    s.setcap = static_cast<int32_t>(n);
  }
  // The name goes in before the count rises, so a failure here leaves the number of sets
  // unchanged.
  int st = util_add_names(r->a, s.names, 1, &name);
  if (st) return st;
  s.type[s.count] = type;
  s.begin[s.count++] = s.members;
  return 0;
}

// Adds the column to the set opened last, since members are stored in one run across all sets. The
// weight starts at 0.0 and is overwritten by sos_line if the file gives one.
int add_member(LpReadContext *r, int32_t col) {
  SosStore &s = r->sos;
  if (s.members == s.memcap) {
    int64_t n = s.memcap * 2 > s.memcap + 128 ? 2 * s.memcap : s.memcap + 128;
    if (!mem_resize_n(r->a, &s.member, n) || !mem_resize_n(r->a, &s.weight, n)) return VRNERR_NO_MEMORY;
    s.memcap = n;
  }
  s.member[s.members] = col;
  s.weight[s.members++] = 0.0;
  return 0;
}

// Where a SOS line left the members: a weight due after a member's colon
// (possibly for an unknown member whose weight is skipped).
struct SosCursor {
  bool weight_due;
  bool skip_weight;
  bool have_member;     // the last item was a known member (its weight may follow)
};

// Reads one line with a state that lasts across lines, so a member, its colon and its weight may
// each stand on a different line. On an error the store may already hold part of the line;
// lpf_read_sos takes that back.
int sos_line(LpReadContext *r, SosCursor *cur) {
  const LpCharClasses *cls = &r->classes;
  char *s = r->line;
  int pos = 0;
  // While a weight is due, the first item must be that weight, so no header is looked for.
  if (!cur->weight_due) {
    // A header: [name :] S1 :: or S2 ::, examined without consuming.
    int p = 0, a0 = 0, l0 = 0, a1 = 0, l1 = 0, a2 = 0, l2 = 0, a3 = 0, l3 = 0;
    // Four tokens are read ahead with the private position p, and pos moves only if they form a
    // header. In "a: S1:: x:3" they are item, colon, type and double colon, so reading resumes at
    // x. In "S1:: x:3" the first two suffice, and after2 marks the place just behind them.
    int k0 = lpf_next_sos_token(cls, s, &p, &a0, &l0);
    int k1 = lpf_next_sos_token(cls, s, &p, &a1, &l1);
    int after2 = p;
    int k2 = lpf_next_sos_token(cls, s, &p, &a2, &l2);
    int k3 = lpf_next_sos_token(cls, s, &p, &a3, &l3);
    const char *name = nullptr;
    char type = 0;
    // The name itself may look like a type: "S1: S2::" is a set of type 2 named S1.
    if ((k0 == LPSOS_TYPE || k0 == LPSOS_ITEM) && k1 == LPSOS_COLON && k2 == LPSOS_TYPE && k3 == LPSOS_COLONS) {
      lpf_take_name(r, s + a0, l0);
      name = r->word;
      type = s[a2 + 1];
      pos = p;
    } else if (k0 == LPSOS_TYPE && k1 == LPSOS_COLONS) {
      name = "***********";
      // The type is kept as the digit character, '1' or '2', which is the second byte of the
      // token.
      type = s[a0 + 1];
      pos = after2;
    }
    if (type) {
      int st = add_set(r, type, name);
      if (st) return st;
      // A new set cuts the link to the last member, so a colon straight after the header is an
      // error and gives no weight to a member of the previous set.
      cur->have_member = false;
      cur->skip_weight = false;
    }
  }
  for (;;) {
    int start = 0, len = 0;
    int kind = lpf_next_sos_token(cls, s, &pos, &start, &len);
    if (kind == LPSOS_EOL) return 0;
    if (cur->weight_due) {
      cur->weight_due = false;
      if (kind == LPSOS_COLON || kind == LPSOS_COLONS)
        return lpf_print_error(r, VRNERR_BAD_NUMBER, line_of(r), kind == LPSOS_COLON ? ":" : "::");
      char c0 = s[start];
      // A sign or sense byte standing alone cannot be a number, so it is reported by itself
      // instead of going to the number parser.
      if (len == 1 && (r->classes.flags[static_cast<unsigned char>(c0)] & (LPC_SIGN | LPC_SENSE))) {
        char text[2] = {c0, '\0'};
        return lpf_print_error(r, VRNERR_BAD_NUMBER, line_of(r), text);
      }
      double w = 0.0;
      int st = lpf_parse_number_span(r, s + start, len, &w);
      if (st) return st;
      // The weight belongs to the member added last. After an unknown name no member was added, so
      // storing it would overwrite the weight of an earlier, valid member.
      if (!cur->skip_weight) r->sos.weight[r->sos.members - 1] = w;
      cur->skip_weight = false;
      // Clearing this allows one weight per member: in "x:3:4" the second colon is refused.
      cur->have_member = false;
      continue;
    }
    // A single colon counts as the start of a weight only right after a member, known or unknown.
    // In other places it falls through to the error below.
    if (kind == LPSOS_COLON && (cur->have_member || cur->skip_weight)) {
      cur->weight_due = true;
      continue;
    }
    if (kind == LPSOS_COLON || kind == LPSOS_COLONS)
      return lpf_print_error(r, VRNERR_NO_ID, line_of(r), static_cast<unsigned char>(':'));
    unsigned char c0 = static_cast<unsigned char>(s[start]);
    if (!(cls->flags[c0] & LPC_NAME_START)) return lpf_print_error(r, VRNERR_NO_ID, line_of(r), c0);
    if (r->sos.count == 0) {
      // A member before any set header: no set can take it.
      return lpf_print_error(r, VRNERR_BAD_SOS_TYPE, line_of(r), c0,
                             static_cast<unsigned char>(len > 1 ? s[start + 1] : ' '));
    }
    int col = find_column(r, s + start, len);
    if (col < 0) {
      name_warning(r, r->word, lpf_name_is_exponent(r->word, static_cast<int>(std::strlen(r->word))));
      // An unknown member is dropped, but a weight behind it must still be read. In "nosuch:5 x:2"
      // the 5 is parsed and discarded, and x gets 2.
      cur->skip_weight = true;
      cur->have_member = false;
      continue;
    }
    int st = add_member(r, col);
    if (st) return st;
    cur->have_member = true;
    cur->skip_weight = false;
  }
}

// ---------------------------------------------------------------------------
// Piecewise linear

// The next non-blank byte of a definition from *pos, reading further lines;
// 0 when a keyword or the end of input came (*code tells which), with
// *status set on a failure.
unsigned char pwl_next_byte(LpReadContext *r, int *pos, int *code, int *status) {
  for (;;) {
    while (*pos < r->line_len && r->line[*pos] == ' ') ++*pos;
    if (*pos < r->line_len) return static_cast<unsigned char>(r->line[*pos]);
    // The definition goes on over line ends. Reading a new line replaces r->line, so pointers into
    // the old line are no use after this call, and the position restarts at 0.
    int c = lpf_read_line(r, LPS_END, 1);
    *pos = 0;
    if (c != LPS_DATA) {
      *code = c;
      if (c == LPS_FAIL) *status = r->status;
      return 0;
    }
  }
}

// A number of a definition: the run of number bytes at the next item.
int pwl_number(LpReadContext *r, int *pos, int *code, double *value) {
  int st = 0;
  unsigned char c = pwl_next_byte(r, pos, code, &st);
  // A status from the line reader takes precedence; without one, the definition simply ended too
  // early.
  if (!c) return st ? st : VRNERR_ILL_DEFINED_PWL;
  const uint32_t *cls = r->classes.flags;
  int q = *pos;
  while (q < r->line_len && (cls[static_cast<unsigned char>(r->line[q])] & LPC_NUMBER)) ++q;
  if (q == *pos) {
    int e = q;
    while (e < r->line_len && r->line[e] != ' ') ++e;
    // The item is cut off with a temporary zero byte so that the message shows it alone, and the
    // byte is then put back to keep the rest of the line readable.
    char saved = r->line[e];
    r->line[e] = '\0';
    st = lpf_print_error(r, VRNERR_BAD_NUMBER, line_of(r), r->line + q);
    r->line[e] = saved;
    return st;
  }
  st = lpf_parse_number_span(r, r->line + *pos, q - *pos, value);
  *pos = q;
  return st;
}

// Expects the byte ch as the next item.
int pwl_expect(LpReadContext *r, int *pos, int *code, char ch) {
  int st = 0;
  unsigned char c = pwl_next_byte(r, pos, code, &st);
  // A zero byte from pwl_next_byte also fails this comparison, so the end of the input and a wrong
  // character share one path.
  if (c != static_cast<unsigned char>(ch)) return st ? st : VRNERR_ILL_DEFINED_PWL;
  ++*pos;
  return 0;
}

// A column of a definition: it must exist (1617).
int pwl_column(LpReadContext *r, int *pos, int *code, int32_t *col) {
  int len = 0;
  int st = lpf_next_pwl_token(r, pos, code, &len);
  if (st) return st;
  if (*code != LPS_DATA) return VRNERR_ILL_DEFINED_PWL;
  *pos += len;
  int j = util_find_name(r->colnames, r->word);
  if (j < 0) return lpf_print_error(r, VRNERR_BAD_ID, line_of(r), r->word);
  *col = j;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

bool lpf_parse_bound_line(LpReadContext *r, const char *line_in, int len) {
  const uint32_t *cls = r->classes.flags;
  char *s = const_cast<char *>(line_in);
  auto fail = [&](int status) {
    r->status = status;
    return false;
  };
  unsigned char c0 = static_cast<unsigned char>(s[0]);
  int32_t col = -1;
  char type1 = 0, type2 = 0;
  double v1 = 0.0, v2 = 0.0;
  int name_at = 0, name_len = 0;
  if (cls[c0] & LPC_NAME_START) {
    // The bytes before the sense are the name. For "x1<=5", k is 2, the sense is L, the value
    // starts at 4, and the entry is U with 5: a column below a number has that number as its upper
    // bound.
    int k = first_sense(cls, s, 0, len);
    if (k == len) {
      // Without a sense, the line must end in "free", and all bytes before those four are the
      // name. A free column gets two entries, an infinite lower and an infinite upper bound, which
      // replace whatever bounds apply otherwise.
      if (len < 4 || !spells(s + len - 4, 4, "free"))
        return fail(lpf_print_error(r, VRNERR_NO_BOUND_SENSE, line_of(r)));
      name_len = len - 4;
      type1 = 'L';
      v1 = -kInf;
      type2 = 'U';
      v2 = kInf;
    } else {
      name_len = k;
      int e = 0;
      char sense = read_sense(s, k, len, &e);
      if (e == len) return fail(lpf_print_error(r, VRNERR_NO_NUMBER_BOUND, line_of(r)));
      int st = bound_value(r, s + e, len - e, &v1);
      if (st) return fail(st);
      type1 = sense == 'L' ? 'U' : sense == 'G' ? 'L' : 'B';
    }
  } else if (cls[c0] & LPC_NUMBER) {
    int k = first_sense(cls, s, 0, len);
    if (k == len) return fail(lpf_print_error(r, VRNERR_BAD_BOUND_SENSE, line_of(r)));
    int st = bound_value(r, s, k, &v1);
    if (st) return fail(st);
    int e = 0;
    char sense1 = read_sense(s, k, len, &e);
    // With the number on the left the sense is read the other way round. In "3<=x<=8" the first L
    // gives a lower bound of 3, the name is the one byte at 3, and the second L gives an upper
    // bound of 8.
    type1 = sense1 == 'L' ? 'L' : sense1 == 'G' ? 'U' : 'B';
    name_at = e;
    int m = first_sense(cls, s, e, len);
    name_len = m - e;
    if (m < len) {
      int e2 = 0;
      char sense2 = read_sense(s, m, len, &e2);
      if (e2 == len) return fail(lpf_print_error(r, VRNERR_NO_NUMBER_BOUND, line_of(r)));
      if ((st = bound_value(r, s + e2, len - e2, &v2))) return fail(st);
      type2 = sense2 == 'L' ? 'U' : sense2 == 'G' ? 'L' : 'B';
      // A line such as "3<=x>=8" is accepted with a warning, and both of its bounds are recorded.
      if (sense2 != sense1)
        msg_printf(r->env, warnings(r), "Warning, line %lld: Possible sense conflict.\n", line_of(r));
    }
  } else {
    return fail(lpf_print_error(r, VRNERR_NO_NUMBER_BOUND, line_of(r)));
  }
  // The column is looked up after the values were parsed, so a malformed number is reported even
  // on a line with an unknown name.
  col = find_column(r, s + name_at, name_len);
  if (col < 0) {
    name_warning(r, r->word, lpf_name_is_exponent(r->word, static_cast<int>(std::strlen(r->word))));
    // r->status is left alone here. A false result with a zero status tells the caller that the
    // line was merely skipped, while fail sets a status.
    return false;
  }
  int st = add_bound(r, col, type1, v1);
  if (!st && type2) st = add_bound(r, col, type2, v2);
  if (st) return fail(st);
  return true;
}

int lpf_read_bounds(LpReadContext *r) {
  // The arrays are sized on the first call only; a later section appends to the same list. One
  // line can add two entries, hence twice the column count: with colreadlim 30 and 100 columns,
  // the larger of 61 and 201 is taken.
  if (!r->bounds.col) {
    int64_t cap = 2 * static_cast<int64_t>(r->env->lp_params->colreadlim) + 1;
    int64_t cols = 2 * static_cast<int64_t>(util_count_names(r->colnames)) + 1;
    if (cap < cols) cap = cols;
    if (!mem_resize_n(r->a, &r->bounds.col, cap) || !mem_resize_n(r->a, &r->bounds.type, cap) ||
        !mem_resize_n(r->a, &r->bounds.value, cap)) {
      r->status = VRNERR_NO_MEMORY;
      return LPS_FAIL;
    }
    r->bounds.capacity = cap;
  }
  for (;;) {
    int c = lpf_read_line(r, LPS_INTEGER, 0);
    if (c != LPS_DATA) return c;
    // An unknown column also returns false but leaves the status at zero, so it does not stop the
    // read. This relies on lpf_ask_again having cleared the status of an earlier error.
    if (!lpf_parse_bound_line(r, r->line, r->line_len) && r->status) {
      if (!r->interactive || fatal(r->status)) return LPS_FAIL;
      lpf_ask_again(r);
    }
  }
}

// The code passed in must be one of the type keywords, LPS_INTEGER to LPS_SEMI, because it indexes
// the letter table directly. Other type sections that follow are read in the same loop, and
// control returns at the first code that is neither data nor a type keyword.
int lpf_read_types(LpReadContext *r, int code) {
  TypeList &t = r->types;
  if (!t.col) {
    int64_t cap = static_cast<int64_t>(r->env->lp_params->colreadlim) + 1;
    int cols = util_count_names(r->colnames);
    if (cap < cols + 1) cap = cols + 1;
    if (cap > 2147483647) cap = 2147483647;
    if (!mem_resize_n(r->a, &t.col, cap) || !mem_resize_n(r->a, &t.letter, cap)) {
      r->status = VRNERR_NO_MEMORY;
      return LPS_FAIL;
    }
    t.capacity = static_cast<int32_t>(cap);
  }
  // The order of the letters must match the order of the keyword codes from LPS_INTEGER on.
  const char kLetters[4] = {'I', 'B', 'G', 'S'};
  char letter = kLetters[code - LPS_INTEGER];
  const uint32_t *cls = r->classes.flags;
  for (;;) {
    int c = lpf_read_line(r, LPS_INTEGER, 1);
    if (c >= LPS_INTEGER && c <= LPS_SEMI) {
      letter = kLetters[c - LPS_INTEGER];
      continue;
    }
    if (c != LPS_DATA) return c;
    const char *s = r->line;
    int n = r->line_len;
    for (int p = 0; p < n;) {
      while (p < n && s[p] == ' ') ++p;
      if (p == n) break;
      int q = p;
      while (q < n && s[q] != ' ') ++q;
      int col = find_column(r, s + p, q - p);
      if (col < 0) {
        // A word that starts like a number, or that reads as an exponent, is called invalid; other
        // unknown words are reported as missing names.
        bool invalid = (cls[static_cast<unsigned char>(s[p])] & LPC_NUMBER) &&
                       !(cls[static_cast<unsigned char>(s[p])] & LPC_NAME_START);
        invalid = invalid || lpf_name_is_exponent(r->word, static_cast<int>(std::strlen(r->word)));
        name_warning(r, r->word, invalid);
      } else {
        if (t.count == t.capacity) {
          int st = lpf_grow_type_list(r->env, &t);
          if (st) {
            r->status = st;
            return LPS_FAIL;
          }
        }
        t.letter[t.count] = letter;
        t.col[t.count++] = col;
      }
      p = q;
    }
  }
}

// Works on zero-terminated text and may rewrite it while joining a sign, so the text must be
// writable despite the const. At the end of the line the position stays put, so repeated calls
// keep returning LPSOS_EOL; the look-ahead in sos_line depends on this.
int lpf_next_sos_token(const LpCharClasses *classes, const char *line_in, int *pos, int *start, int *length) {
  char *s = const_cast<char *>(line_in);
  int p = *pos;
  while (s[p] == ' ') ++p;
  if (s[p] == '\0') {
    *pos = p;
    return LPSOS_EOL;
  }
  if (s[p] == ':') {
    if (s[p + 1] == ':') {
      *pos = p + 2;
      return LPSOS_COLONS;
    }
    *pos = p + 1;
    return LPSOS_COLON;
  }
  if ((classes->flags[static_cast<unsigned char>(s[p])] & LPC_SIGN) && s[p + 1] == ' ') {
    // A sign followed by blanks is joined to the next item.
    int q = p + 1;
    while (s[q] == ' ') ++q;
    // In "-  5" the minus moves from 0 to 2, giving the item "-5". Reading the same text again
    // yields the same item, so the look-ahead and the real pass agree. A sign before a colon or
    // the end of the line stays a separate one-byte item.
    if (s[q] != '\0' && s[q] != ':') {
      s[q - 1] = s[p];
      s[p] = ' ';
      p = q - 1;
    }
  }
  int q = p;
  while (s[q] != '\0' && s[q] != ' ' && s[q] != ':') ++q;
  *start = p;
  *length = q - p;
  *pos = q;
  bool type = q - p == 2 && (s[p] == 'S' || s[p] == 's') && (s[p + 1] == '1' || s[p + 1] == '2');
  return type ? LPSOS_TYPE : LPSOS_ITEM;
}

int lpf_read_sos(LpReadContext *r) {
  SosCursor cur{false, false, false};
  for (;;) {
    int c = lpf_read_line(r, LPS_PWL, 1);
    if (c != LPS_DATA) return c;
    int32_t sets = r->sos.count;
    int64_t members = r->sos.members;
    // The counts and the cursor are noted before the line is parsed. If it fails in an interactive
    // read, they are restored and the names cut back, so the line typed again does not add its
    // sets or members twice.
    SosCursor saved = cur;
    int st = sos_line(r, &cur);
    if (st) {
      r->status = st;
      if (!r->interactive || fatal(st)) return LPS_FAIL;
      r->sos.count = sets;
      r->sos.members = members;
      util_truncate_names(r->sos.names, sets);
      cur = saved;
      lpf_ask_again(r);
    }
  }
}

int lpf_finish_sos(LpReadContext *r, const char *const *extra_names, int extra_count) {
  SosStore &s = r->sos;
  // Closes the last set, so that set i has the members from begin[i] up to begin[i + 1]. With no
  // sets this writes begin[0]. The store must have been created before.
  s.begin[s.count] = s.members;
  int st = lpf_finish_names(r->env, s.names, "SOS", nullptr, extra_names, extra_count);
  if (st) return st;
  brn_sos_default_weights(r->env, s.count, s.begin, s.weight, s.names);
  return 0;
}

// Parses one definition, which may run over several lines, and raises the counts only at the very
// end. On an error the builder holds no new definition or breakpoints, but its name may have been
// added; lpf_read_pwl_section removes it.
int lpf_parse_pwl(LpReadContext *r, int *pos, int *code) {
  PwlBuilder *b = r->pwl;
  int len = 0;
  int st = lpf_next_pwl_token(r, pos, code, &len);
  if (st || *code != LPS_DATA) return st;
  char first[256];
  // The first word is saved because r->word is reused by later tokens, and whether it is a name or
  // the y column is known only once the next byte is seen.
  std::memcpy(first, r->word, sizeof first);
  *pos += len;
  if (b->count == b->defcap) {
    lpf_grow_pwl_definitions(r->env, b, &st);
    if (st) return st;
  }
  // [name :] y = x pre-slope (x1, y1) ... post-slope
  unsigned char c = pwl_next_byte(r, pos, code, &st);
  if (!c) return st ? st : VRNERR_ILL_DEFINED_PWL;
  int32_t ycol = -1, xcol = -1;
  const char *name = "***********";
  if (c == ':') {
    ++*pos;
    name = first;
    if ((st = util_add_names(r->a, b->names, 1, &name))) return st;
    if ((st = pwl_column(r, pos, code, &ycol))) return st;
  } else {
    if ((st = util_add_names(r->a, b->names, 1, &name))) return st;
    ycol = util_find_name(r->colnames, first);
    if (ycol < 0) return lpf_print_error(r, VRNERR_BAD_ID, line_of(r), first);
  }
  if ((st = pwl_expect(r, pos, code, '='))) return st;
  if ((st = pwl_column(r, pos, code, &xcol))) return st;
  double pre = 0.0, post = 0.0;
  if ((st = pwl_number(r, pos, code, &pre))) return st;
  int64_t n = 0;
  for (;;) {
    c = pwl_next_byte(r, pos, code, &st);
    if (!c) return st ? st : VRNERR_ILL_DEFINED_PWL;
    if (c != '(') break;
    ++*pos;
    double x = 0.0, y = 0.0;
    if ((st = pwl_number(r, pos, code, &x)) || (st = pwl_expect(r, pos, code, ',')) ||
        (st = pwl_number(r, pos, code, &y)) || (st = pwl_expect(r, pos, code, ')')))
      return st;
    // Breakpoints are written behind those already counted. With total 4, the first goes to index
    // 4 and the second to 5, and room for a further one is kept.
    while (b->total + n + 1 >= b->bpcap) {
      lpf_grow_pwl_breakpoints(r->env, b, &st);
      if (st) return st;
    }
    b->x_values[b->total + n] = x;
    b->y_values[b->total + n] = y;
    ++n;
  }
  if (!(r->classes.flags[c] & LPC_NUMBER)) return VRNERR_ILL_DEFINED_PWL;
  if ((st = pwl_number(r, pos, code, &post))) return st;
  // A definition with two slopes but no breakpoint is refused.
  if (n == 0) return VRNERR_ILL_DEFINED_PWL;
  while (*pos < r->line_len && r->line[*pos] == ' ') ++*pos;
  // Only the rest of the current line is examined. Reading on here would swallow the first line of
  // the next definition.
  if (*pos < r->line_len) {
    st = lpf_print_error(r, VRNERR_BAD_CHAR);
    msg_printf(r->env, warnings(r),
               "      line %lld: Unexpected character after the definition\n"
               "                 of a piecewise linear constraint.\n",
               line_of(r));
    return st;
  }
  int k = b->count;
  b->x_column[k] = xcol;
  b->y_column[k] = ycol;
  b->pre_slope[k] = pre;
  b->post_slope[k] = post;
  b->total += n;
  b->count = k + 1;
  // The starts entry after a definition is where its breakpoints end. With total 4 and three new
  // points, total becomes 7, and starts[k + 1] = 7 also opens the next definition.
  b->starts[b->count] = b->total;
  return 0;
}

int lpf_read_pwl_section(LpReadContext *r) {
  int code = lpf_read_line(r, LPS_END, 1);
  while (code == LPS_DATA) {
    int pos = 0;
    int st = lpf_parse_pwl(r, &pos, &code);
    if (st) {
      r->status = st;
      if (!r->interactive || fatal(st)) return LPS_FAIL;
      // Errors raised without lpf_print_error, such as VRNERR_ILL_DEFINED_PWL, have had no message
      // yet; positive codes get theirs here.
      if (st > 0) {
        char format[1024];
        std::snprintf(format, sizeof format, "%s", err_format_message(r->env, st));
        msg_printf(r->env, r->env->channel_ptr[0], "%s", format);
      }
      // The name may have been added before the definition failed. Cutting the names back to the
      // count keeps names and definitions paired.
      util_truncate_names(r->pwl->names, r->pwl->count);
      if (code == LPS_FAIL) return LPS_FAIL;
      if (code != LPS_DATA) {
        r->status = 0;
        return code;   // a keyword ended the section inside the definition
      }
      lpf_ask_again(r);
    } else if (code != LPS_DATA) {
      return code;
    }
    code = lpf_read_line(r, LPS_END, 1);
  }
  return code;
}
