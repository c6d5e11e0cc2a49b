// mpsutil: line, field, number and name utilities of the column-oriented text
// readers and writers (MPS files, the quadratic sections, basis, order and filter
// files).
//
// Every routine is a plain function without state of its own.  Work is charged
// to the counter passed in, else to the current counter of the given
// environment, else to the static default counter.  Routines that print need an
// environment: warnings go to its warning channel, errors to its error channel.
// A status returned negated (-1434, -1435, -1465, mps_report_error) has already
// been printed.
#pragma once

#include <cstdint>

struct Environment;
struct IoStream;
struct WorkCounter;
struct vrnlp;

// Size of the line buffer of the readers: a line with its line feed holds at
// most MPS_LINE_BUFFER - 1 bytes (40,038 before the line feed).
constexpr int MPS_LINE_BUFFER = 40040;
constexpr int MPS_LINE_LIMIT = MPS_LINE_BUFFER - 1;
// Room of the fields (bytes kept plus the terminator).
constexpr int MPS_NAME_FIELD = 256;    // at most 255 bytes of a name
constexpr int MPS_SHORT_FIELD = 26;    // at most 25 bytes of a short field
constexpr int MPS_CODE_FIELD = 3;      // at most 2 bytes of a bound or indicator type

// Class bits of the 256-entry character table (a byte may carry several).
enum : unsigned char {
  MPS_CLASS_EXPONENT = 1,  // e, E, d, D
  MPS_CLASS_DIGIT = 2,     // 0 .. 9
  MPS_CLASS_COMMENT = 4,   // '*' and the control bytes 0..8, 14..31, 127 (column 1 only)
  MPS_CLASS_FIELD = 8,     // 33 .. 126 and 128 .. 255: the bytes of names and numbers
  MPS_CLASS_SENSE = 16     // N, E, L, G in either case
};

// Fills the 256-byte class table.  The six ASCII blanks (9 .. 13, 32) belong to
// no class.
void mps_init_char_classes(unsigned char *classes);

// True for the six ASCII blanks.
inline bool mps_is_blank(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Reads lines into buf (MPS_LINE_BUFFER bytes) until one is neither a comment
// line (class 4 in column 1) nor blank (no field byte); every line read adds 1
// to *line.  1 with that line in buf; 0 at the end of the data or after a
// failure, buf then empty and *status the stream's failure or -1465 (a line of
// more than 40,038 bytes before its line feed, printed with its number).
int mps_read_data_line(Environment *env, IoStream *stream, char *buf, const unsigned char *classes, int64_t *line,
                       int *status);

// Field readers: skip blanks, copy the run of field bytes that follows into out
// and return the position after the run.  The name field keeps at most 255
// bytes and the short field 25, both cut at a UTF-8 character boundary; the code
// field keeps 2 bytes.  A cut run increments *truncations and, while its value
// before was below 20, prints "Warning, line %lld:  '%s' truncated.\n".
const char *mps_read_name_field(Environment *env, const char *pos, char *out, const unsigned char *classes,
                                int64_t line, int64_t *truncations);
const char *mps_read_short_field(Environment *env, const char *pos, char *out, const unsigned char *classes,
                                 int64_t line, int64_t *truncations);
const char *mps_read_code_field(Environment *env, const char *pos, char *out, const unsigned char *classes,
                                int64_t line, int64_t *truncations);

// The numeric field reader: skips blanks and copies the whole run of field
// bytes that follows into out, which holds MPS_LINE_BUFFER bytes (a run of a
// line always fits, so a number is never cut); returns the position after it.
const char *mps_read_number_field(Environment *env, const char *pos, char *out, const unsigned char *classes);

// 1 with the upper-cased letter and the position after it when the first
// non-blank byte is a row-sense letter, else 0.
int mps_read_sense_letter(const char *pos, const unsigned char *classes, char *letter, const char **rest);

// The value of a blank-free numeric field: an optional sign, digits with an
// optional point (at least one digit in all), and an optional exponent letter
// (e, E, d, D) followed by an optional sign and at least one digit.  The value
// is the correctly rounded double of the whole text, however many digits it
// has: subnormal values are kept, smaller ones give 0, and zero keeps its sign.
// An empty field reads 0.  0, or -1435 for an exponent above 308 or a value
// beyond the double range, and -1434 for a text outside the syntax (a sign, a
// point or an exponent letter without digits, a byte left over), both printed
// with the line number and the field; *value is 0 on failure.
int mps_parse_number(Environment *env, const char *field, const unsigned char *classes, int64_t line,
                     double *value);
// The conversion of mps_parse_number on the len bytes at text, without messages
// and work: 0, 1434 or 1435; *consumed (may be null) gets the bytes passed.
int mps_scan_number(const char *text, int64_t len, const unsigned char *classes, double *value, int64_t *consumed);
// The digit routine of the LP reader's number conversion: an optional
// sign, integer digits (value = value * 10 + digit) and, after a period,
// fraction digits added as f / 10^k, all in extended precision (64-bit
// mantissa).  *end (may be null) gets the position after them and *digits (may
// be null) the number of mantissa digits read.
long double mps_scan_digits(const char *text, const char **end, int *digits);
// Multiplies (or divides) *value by ten to the exponent written at text (an
// optional sign and digits, none read as 0), the power built by repeated
// multiplication in extended precision; an exponent below -307 gives 0.  0, or
// 1435 for an exponent above 308 (*value then unchanged).  *end (may be null)
// gets the position after the digits.
int mps_scale_by_exponent(long double *value, const char *text, const char **end);
// Integer fields: an optional sign and digits without a leading zero.  Other
// texts with allow_real set are read as numbers and truncated toward zero; 0 or
// -1434 / -1435 (printed).  The int form also requires the int range.
int mps_parse_int(Environment *env, const char *field, const unsigned char *classes, int64_t line, int allow_real,
                  int *value);
int mps_parse_long(Environment *env, const char *field, const unsigned char *classes, int64_t line,
                   int allow_real, int64_t *value);

// Sorts the (key, value) pairs by ascending key (util_shell_sort_halving: gaps
// n/2, n/4, ..., 1; 3 units per outer step and per exchange).
void mps_sort_pairs_by_key(int64_t n, int *keys, double *values, WorkCounter *counter);

// Copies at most width bytes of name (never splitting a UTF-8 character) into
// out, pads it with blanks to exactly width bytes and terminates it; charges
// width units.
void mps_copy_name_field(const char *name, int width, char *out, WorkCounter *counter);

// Width of a name field: the longest name, at least 8; without names 8, or the
// digits of count plus 1 when count has more than 7 digits.
int mps_name_width(int count, const char *const *names, WorkCounter *counter);
void mps_problem_name_widths(Environment *env, const vrnlp *lp, int *col_width, int *row_width);

// Makes every distinct indicator variable binary where its bounds allow it (see
// mpsutil.cpp); warnings capped at 20.  0, or 1001 when the work array cannot be
// had (or count < 0); nothing changes then.
int mps_check_indicator_bounds(Environment *env, const char *const *colnames, const int *indicator_vars, int count,
                               char *ctypes, double *lb, double *ub);

// Prints the error text of code on the error channel with the arguments its
// placeholders take (nothing without an environment) and returns -code.
int mps_print_error(Environment *env, int code, ...);
// Prints the error text of code on the error channel (1448 and 1449 with the
// line number and the name; 1454, 1455, 1456, 1458, 1459 with the line number;
// nothing for other codes) and returns -code.
int mps_report_error(Environment *env, int code, const char *name, int64_t line);
