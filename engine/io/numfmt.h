// numfmt: correctly rounded decimal formatting and parsing of doubles.
//
// The digits of every number the engine writes to a text file come from one
// digit generator: the value's correctly rounded decimal digits for a requested
// count of significant digits (mode 2) or of digits after the point (mode 3),
// trailing zeros removed, with the decimal-point position p (the value is
// 0.d1d2... x 10^p).  The digits are exact (ties to even on the binary value), so
// ".17g" always reads back as the same double.  Parsing is correctly rounded too.
// Nothing here allocates; formatting and parsing run in any thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Status of a non-finite value formatted while the non-finite switch is on.
constexpr int IO_STATUS_NOT_REPRESENTABLE = 1650;

// Formats value by a printf-like format text without "%": [-][width][.precision]
// followed by one of e, E, f, g, G (precision 6 when absent).  out must hold the
// whole text (sign, digits, point, exponent, zeros and padding).  Non-finite
// values print "Infinity", "-Infinity", "NaN"; with nonfinite_switch nonzero they
// give 1650.  *length (may be null) gets the text's length.  -1 for a format text
// that is not accepted (nothing written).
int io_format_double(char *out, const char *format, int32_t nonfinite_switch, int32_t *length, double value);

// The same into a buffer of out_size bytes: the text is cut to fit (always
// NUL-terminated when out_size > 0) and *needed (may be null) gets the full
// text's length, so that a caller can retry with a larger buffer.
int io_format_double_bounded(char *out, size_t out_size, const char *format, int32_t nonfinite_switch,
                             int32_t *length, double value, size_t *needed);

// Formats with explicit settings (the model writers): fixed notation (mode 3) or
// significant digits (mode 2); exp_flag asks for exactly precision digits after
// the point in exponential notation; exp_letter is the exponent's letter;
// short_exp drops a zero tens digit after the exponent sign (1e+5); left pads on
// the right; fixed notation is also used when exp_flag is clear and
// lower <= p <= upper; sign writes "-" for negative values; placeholder prints "?"
// for non-finite values.  Status 0, or 1650 for a non-finite value with nonfinite.
int io_format_number(char *out, int32_t fixed, int32_t exp_flag, int32_t exp_letter, int32_t short_exp,
                     int32_t left, double value, unsigned width, unsigned precision, int32_t upper,
                     int32_t lower, int32_t sign, int32_t placeholder, int32_t nonfinite, int32_t *length);

// Shortest text that reads back as the same double ("0.1", "1e+300", "-0",
// "Infinity", "NaN"); out must hold 32 bytes.  Returns the length.
int32_t io_format_shortest(char *out, double value);

// Decimal (or "0x" hexadecimal) text to the correctly rounded double, with the C
// library's strtod syntax: leading white space, optional sign, digits with an
// optional point and exponent, "inf", "infinity", "nan" (any case).  Overflow gives
// +-infinity and underflow +-0 (errno ERANGE).  *end (may be null) gets the end of
// the text used, text itself when nothing was used.
double io_strtod(const char *text, const char **end);

// io_strtod of the text: 1 when at least one character was used, else 0.
int io_parse_double(const char *text, double *value);

// Formats as io_format_double and prints on fp: the length printed, or 1426 when
// printing fails; *status (may be null) gets the formatting status.
int io_print_double(FILE *fp, const char *format, int32_t nonfinite_switch, int32_t *status, double value);

// The two locks guarding shared digit-conversion state (numbers 0 and 1).
void io_dtoa_lock(int n);
void io_dtoa_unlock(int n);
void io_dtoa_locks_init();
void io_dtoa_locks_destroy();

void io_set_errno(int value);
int io_get_errno();
