// mpswrite_impl: the section writers of the MPS writer, shared with the dual
// writer.
//
// Every name is copied into a field of the name width (padded with blanks)
// before it is printed; every number is formatted in the long form (15
// significant digits, right-aligned in 23 characters) or the short form (at
// most 12 characters) and right-aligned in its field.  With pairing on, two
// entries share a line in COLUMNS, RHS and RANGES on the classic fixed columns.
#pragma once

#include <cstdint>

struct Environment;
struct IoStream;
struct TextConverter;
struct Allocator;

struct MpsWriter {
  Environment *env;       // environment of the write
  IoStream *stream;       // the open output
  int width;              // name width in bytes
  int long_form;          // 1 long numbers (23), 0 short (12)
  int number_width;       // 23 or 12
  bool pairing;           // two entries per line
  int datacheck;          // VRN_PARAM_DATACHECK: non-finite numbers fail with 1650
  char *field[3];         // name fields of width + 1 bytes
  int half;               // entries written on the open line (pairing)
  int status;             // first failure; nothing is written after it
};

// Sets up the number form, pairing and the name fields for the width; 0 or 1001.
int mps_writer_begin(MpsWriter *w, Environment *env, IoStream *stream, int width);
void mps_writer_end(MpsWriter *w);
// The field text of a number into out (at least 32 bytes), right-aligned.
void mps_format_field(MpsWriter *w, double value, char *out);
// One entry "name1 name2 value" of COLUMNS, RHS or RANGES, paired on the open
// line when pairing is on; mps_close_entries ends an open line.
void mps_put_entry(MpsWriter *w, const char *name1, const char *name2, double value);
void mps_close_entries(MpsWriter *w);
// Writes the bound lines of one column with bounds l and u under the set name.
void mps_write_bound_lines(MpsWriter *w, const char *set, const char *col, double l, double u);
// Prints formatted text on the output (when nothing failed so far).
void mps_printf(MpsWriter *w, const char *format, ...) __attribute__((format(printf, 2, 3)));
// ROWS: the objective row, then every row with its sense.
void mps_write_rows_section(MpsWriter *w, const char *objname, int m, const char *senses,
                            const char *const *rownames);
// USERCUTS or LAZYCONS: each row with its sense (nothing for count 0); the
// coefficients and right-hand sides go into COLUMNS and RHS.
void mps_write_cut_section(MpsWriter *w, const char *keyword, int count, const char *senses,
                           const char *const *names);

// Names a file can carry so that it reads back the same: no blank or other
// byte outside the field bytes, no leading '$', at most 255 bytes, not empty,
// not an earlier name of the list again, and (rows) no leading 'MARKER' and not
// the objective's name; a name with a byte from 128 on must be well-formed
// UTF-8 and, with a converter (the output's, or null), held by its encoding.
// names[0..n-1] are replaced where needed by letter + (index + 1) (with "_k"
// appended until the name is free); *out points at the names to write (names itself when none
// was replaced); *replaced counts the replaced names.  The caller frees *array
// and *block.  0 or 1001.
int mps_readable_names(Environment *env, const char *const *names, int n, char letter, bool rows,
                       const char *objname, TextConverter *conv, const char *const **out, char ***array,
                       char **block, int64_t *replaced);
// A name for the objective row (or another single row) that no name of the
// list carries: base itself, else base followed by 1, 2, ... (into buf, 280
// bytes).  Returns the name to use.
const char *mps_free_name(const char *base, const char *const *names, int n, char *buf);
