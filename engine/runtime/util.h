// util: handle validation and the small services every area calls.
//
// - Validation of an environment and of a problem's membership in it
//   (env_check) and of a begin/end index range (util_check_begin_end); the
//   problem checks themselves are the problem's (env_check_problem, problem/predicates.h).
// - Text routines on the ASCII platform: case-insensitive prefix tests, blank
//   filling and scanning, '*'/'?' wildcard patterns, default object names
//   (a letter followed by the 1-based number), length, copy, suffix test,
//   decimal formatting and reading a whole line from a stream.
// - Pseudo-random generators with fixed recurrences:
//     rand31: s := s * 6364136223846793005 + 1442695040888963407 (mod 2^64),
//             result (s >> 32) & 0x7fffffff;
//     rand15: s := s * 1103515245 + 12345 (mod 2^64), result (s >> 16) & 0x7fff.
//   The environment generator keeps its state in Environment::random_state and
//   returns to Environment::random_seed on reset.
//
// The validation routines return their status without printing (the API frame
// reports it); util_check_begin_end prints its own messages.
#pragma once

#include <cstddef>
#include <cstdint>

struct Environment;
struct Allocator;
struct IoStream;
struct vrnlp;

// ---------------------------------------------------------------------------
// Validation

// 0 when env is a valid environment (not null, general parameter block present,
// self pointer equal to its address) and, when lp is given, lp belongs to the
// root of env's chain; 1002 invalid environment, 1806 problem of another root,
// 1804 while an informational callback runs somewhere on env's parent chain.
int env_check(Environment *env, const vrnlp *lp);

// True when lower <= begin and end < upper.  Otherwise prints message 1205
// (begin below lower) and/or 1206 (end above upper - 1) with the routine name
// on the error channel and returns false.
bool util_check_begin_end(Environment *env, const char *routine, long long begin, long long end,
                          long long lower, long long upper);

// ---------------------------------------------------------------------------
// Text

// Lower-case map of the ASCII codes ('A'..'Z' -> 'a'..'z', others themselves) and
// the white-space table (1 for codes 9..13 and 32).  Bytes >= 128 are never looked up.
extern const int VRNtolowerlookup[128];
extern const int VRNisspacelookup[128];

// True when every character p of the pattern equals the text's character at the
// same position or is an upper-case ASCII letter whose lower-case form does.
// Text beyond the pattern's length is ignored; a shorter text does not match.
bool util_is_prefix_nocase(const char *pattern, const char *text);
bool util_match_prefix_nocase(const char *pattern, const char *text);

// Writes n blanks (none for n <= 0) and a terminating zero.
void util_fill_blanks(char *buffer, int n);
// Number of leading ASCII white-space characters.
int util_skip_blanks(const char *text);
// Length of the leading run of non-white-space characters (bytes >= 128 count
// as non-blank).
int util_token_length(const char *text);
// True when the text (may be null) contains '?' or '*'.
bool util_has_wildcard(const char *text);
// True when the whole name matches the pattern: '*' any run (also empty), '?'
// one character, other characters themselves; a newline in the pattern ends it
// once the name is used up.  Null name or pattern never matches.
bool util_wildcard_match(const char *name, const char *pattern);

// Size of a buffer that holds any default name ("%c%lld" and its zero).
constexpr int UTIL_DEFAULT_NAME_BYTES = 24;

// Name of column (row) `index`: "" when index is outside 0..count-1, the array's
// name when an array is given, else the default "x<index+1>" ("c<index+1>")
// written into buffer (UTIL_DEFAULT_NAME_BYTES bytes).
const char *util_col_name_or_default(const char *const *names, int count, int index, char *buffer);
const char *util_row_name_or_default(const char *const *names, int count, int index, char *buffer);

// Length of a text (must not be null); the _safe form gives 0 for null.
size_t util_text_length(const char *text);
size_t util_text_length_safe(const char *text);
// A copy of text from the allocator, null for a null text or on failure.
char *util_copy_text(Allocator *a, const char *text);
// False when either is null; true for an empty suffix; else true when text ends with suffix.
bool util_ends_with(const char *text, const char *suffix);
// Decimal digits of value (no sign) with a terminating zero; returns the digit
// count.  The buffer must hold 21 bytes.
int util_format_unsigned(char *buffer, uint64_t value);
// The same with a leading '-' for negative values; returns the length with the
// sign.  The buffer must hold 21 bytes.
int util_format_signed(char *buffer, int64_t value);

// Reads one whole line (through the newline, or to the end of the stream) into
// *buffer, growing it by 1.5 x the needed length from the allocator.  *capacity
// is the buffer's byte size, *length the line's length including the newline (0
// at end of stream).  Status: the stream's read status, 1810 when the length
// would overflow, 1001 when the buffer cannot grow (the old buffer stays with
// the caller).
int util_read_line(Allocator *a, IoStream *stream, char **buffer, int64_t *capacity, int64_t *length);

// Identity conversions between the platform's character set and ASCII.
char *txt_to_ascii(char *text);
char *txt_from_ascii(char *text);
const char *txt_to_ascii_const(const char *text);
const char *txt_from_ascii_const(const char *text);
// Copy including the terminating zero; returns target.
char *txt_copy_to_ascii(char *target, const char *text);
char *txt_copy_from_ascii(char *target, const char *text);
// Copy of n bytes; returns target.
char *txt_copy_n_to_ascii(char *target, const char *source, size_t n);
char *txt_copy_n_from_ascii(char *target, const char *source, size_t n);

// ---------------------------------------------------------------------------
// Random numbers

// One step of the 64-bit LCG on *state; returns a value in 0..2147483647.
int32_t util_rand31(uint64_t *state);
// Two rand31 draws a, b; returns a * 2^31 + b (0 .. 2^62 - 1).
int64_t util_rand62(uint64_t *state);
// Two rand31 draws a, b; returns (a * 2^31 + b) mod (n + 1); 0 for n <= 0.
int64_t util_rand_below(uint64_t *state, int64_t n);
// One step of the short LCG on *state; returns a value in 0..32767.
int32_t util_rand15(uint64_t *state);

// The environment generator (env->random_state).  Without an environment the
// draws come from a fresh generator at state 0.
int32_t util_random_int(Environment *env);
int64_t util_random_long(Environment *env);
// One rand31 step r; returns r * 2^-31 in [0, 1).
double util_random_double(Environment *env);
// n values as util_random_double; charges n units to env's counter (the default
// counter without an environment).
void util_random_doubles(Environment *env, int64_t n, double *values);
void util_set_random_state(Environment *env, uint64_t state);
// The state; also stored through out when given.
uint64_t util_get_random_state(Environment *env, uint64_t *out = nullptr);
// Sets the state back to env->random_seed.
void util_reset_random(Environment *env);
