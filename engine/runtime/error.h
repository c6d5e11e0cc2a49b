// error: the status codes of the engine, their message texts and the common report.
//
// Every engine routine returns an int status, 0 for success.  A positive status is
// an error not yet printed; -s means that s was already printed, and err_report
// turns it back into s without printing.  The public codes (1001 to 6002) each have
// one text in a table sorted by code and searched by bisection; a code the table
// does not hold has no text.  Texts may hold printf placeholders: routines that
// need them filled format with err_format_message and msg_printf and return the
// negated status; err_report prints texts as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "virnolib_constants.h"  // the public status codes, VRNERR_*

struct Environment;
struct vrnchannel;
struct vrnenv;

// One row of the status table.
struct ErrorEntry {
  int32_t code;          // status code
  const char *text;      // message text, possibly with placeholders
};

// The status table (sorted by ascending code) and its length.
extern const ErrorEntry err_table[];
extern const size_t err_table_count;

// Code difference of two entries, the comparator of the bisection search.
int err_compare_codes(const void *a, const void *b);

// The text of a status, or null for a code without text.
const char *err_text(int status);

// The common report: a status <= 0 is negated and nothing printed; a valid
// environment gets one line "VIRNO Error %5d: <text>.\n" on its error channel
// (codes without text: "VIRNO Error %5d:  Unknown error code.\n"), except for
// the presolve outcomes 1101, 1106, 1117, 1118, 1123, 1124 (printed only when
// hidden parameter 1043 is set) and 9034 (never).  Printing is not charged to
// deterministic time.  *status is left positive.
void err_report(Environment *env, int *status);
// The same with the line sent to the given channel.
void err_report_to_channel(Environment *env, vrnchannel *channel, int *status);

// Formats "VIRNO Error %5d: " + text + ".\n" into the environment's message
// buffer and returns the buffer (a printf format for msg_printf); a code without
// text gives "Unknown error code <code>.\n" without the prefix.
const char *err_format_message(Environment *env, int code);

// The same line with a detail after the status text: "VIRNO Error %5d: " +
// text (without its own closing period) + detail + ".\n", a printf format for
// msg_printf whose arguments are those of the text's placeholders followed by
// those of the detail (which begins with its own separator, ": ..." or
// " (...)").  A code without text gives "Unknown error code <code>" + detail.
const char *err_format_message_detail(Environment *env, int code, const char *detail);

// Body of VRNgeterrorstring: formats "VIRNO Error %5d: " + text + ".\n" into the
// caller's buffer (at least 1024 bytes) and returns it; null for a code without
// text (the buffer then holds the prefix only).
char *err_get_error_string(int code, char *buffer);
// The last error line of `code` the environment printed, its placeholders
// filled (the position or value the report named); null when its last printed
// error line was of another code or it printed none.
const char *err_printed_line(const Environment *env, int code);

// The count when it fits in an int; else INT_MAX or INT_MIN after printing the
// line of 1810 on the error channel of a valid environment.
int err_clamp_count_to_int(Environment *env, int64_t count);
