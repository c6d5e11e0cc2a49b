// text: text routines on the ASCII platform: case-insensitive prefix tests,
// blank filling and scanning, '*'/'?' wildcard patterns, default object names
// (a letter followed by the 1-based number), length, copy, suffix test,
// decimal formatting, reading a whole line from a stream, and the identity
// conversions between the platform's character set and ASCII.
#pragma once

#include <cstddef>
#include <cstdint>

struct Allocator;
struct IoStream;

// Lower-case map of the ASCII codes ('A'..'Z' -> 'a'..'z', others themselves) and
// the white-space table (1 for codes 9..13 and 32).  Bytes >= 128 are never looked up.
extern const int VRNtolowerlookup[128];
extern const int VRNisspacelookup[128];

// True when every character p of the pattern equals the text's character at the
// same position or is an upper-case ASCII letter whose lower-case form does.
// Text beyond the pattern's length is ignored; a shorter text does not match.
bool util_is_prefix_nocase(const char *pattern, const char *text);
bool util_match_prefix_nocase(const char *pattern, const char *text);
// True when the two strings are equal but for the case of ASCII letters.
bool util_equal_nocase(const char *a, const char *b);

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
