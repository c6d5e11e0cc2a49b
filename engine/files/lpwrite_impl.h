// lpwrite_impl: the inside of the LP writer: the line buffer that composes the
// text, the name rules and the name repair, and the section writers.
//
// Text is composed one token at a time (a label, a term, a relation with its
// right-hand side, a bound line) at the end of the current line; committing a
// token that would make the line reach column 80 breaks the line before it and
// continues on a new line under the section's labels.  A line is therefore
// broken only between tokens (never inside a number or a name) and always
// before a token that begins with its blank.  Every section writer takes the
// names it writes from an LpWriteNames of the writer's own; the problem's name
// holders are only read.
#pragma once

#include <cstdint>

struct Environment;
struct QconstrSet;
struct TextConverter;
struct vrnchannel;
struct vrnlp;

// ---------------------------------------------------------------------------
// Line buffer and tokens

constexpr int64_t LPF_LINE_BYTES = 2048;     // room of the line being composed
constexpr int64_t LPF_SCRATCH_BYTES = 1024;  // room of one token built aside
constexpr int64_t LPF_LINE_WIDTH = 80;       // a line stays below this column
constexpr int LPF_NAME_LIMIT = 255;          // bytes of a name written
constexpr int LPF_LABEL_LIMIT = 32;          // widest label padding of a section

struct LpLineBuffer {
  vrnchannel *channel;  // where finished lines are printed
  char *line;           // [LPF_LINE_BYTES] the line being composed (not terminated between tokens)
  char *scratch;        // [LPF_SCRATCH_BYTES] room for a token built before it is copied
  int64_t indent;       // blanks that begin every continuation line
  int64_t length;       // bytes of the line so far
  int comment;          // nonzero: every printed line begins with a backslash
};

// A new buffer (length 0, comment mode off); null with *status 1001.
LpLineBuffer *lpf_new_line_buffer(Environment *env, vrnchannel *channel, int64_t indent, int *status);
// Frees the buffer and nulls the pointer (null ignored).
void lpf_free_line_buffer(Environment *env, LpLineBuffer **buffer_p);
void lpf_set_comment_mode(LpLineBuffer *buffer, int flag);
// Where the next token is built: line + length.
inline char *lpf_line_end(LpLineBuffer *b) { return b->line + b->length; }
// Commits the token of `length` bytes written at the end of the line, breaking
// the line before it when the line would reach column 80 and holds more than
// the indent; returns where the next token is built.
char *lpf_append_to_line(Environment *env, LpLineBuffer *buffer, int64_t length);
// Prints the pending line with its line feed and empties it (nothing when it
// is empty).
void lpf_flush_line(Environment *env, LpLineBuffer *buffer);
// Copies at most 255 bytes of name (cut at the start of a UTF-8 character) and
// a terminator; returns the bytes copied.
int lpf_copy_name(char *out, const char *name);
// A blank, the name (at most 255 bytes) and a colon, padded with blanks to
// width; returns the larger of its length and the width (no terminator).
int lpf_format_label(char *out, int64_t width, const char *name);
// One term: " -" for a negative coefficient, else " +" when *written, nothing
// for a first non-negative term; a blank and the magnitude unless it is 1
// within 1e-13; a blank and the name.  Sets *written; returns the length.
int lpf_format_term(double coef, char *out, int datacheck, const char *name, int *written, int *status);
// Appends the terms of an expression (column indices into colnames); 0 or
// the formatter's status.
int lpf_write_linear_terms(Environment *env, LpLineBuffer *buffer, const int32_t *indices, const double *values,
                           int64_t count, const char *const *colnames);
// Appends the relation of sense ('L' " <= ", 'G' " >= ", 'E' and 'R' "  = ",
// other "  ? ") and the right-hand side ("0" for zero) as one token.
int lpf_append_rhs(Environment *env, LpLineBuffer *buffer, char sense, double rhs);

// ---------------------------------------------------------------------------
// Names

// The names a write uses, owned by the writer.  cols and rows always hold a
// name for every column (range columns included) and row; the other kinds
// are null when their objects get the default names letter + number.
struct LpWriteNames {
  const char *objname;          // the objective's label name; null: "obj"
  const char *const *cols;      // [ncols_ext] column names, range columns included
  int default_cols;             // 1 when cols are the default names x1, x2, ...
  const char *const *rows;      // [nrows] row names
  const char *const *sos;       // [SOS count] or null (s1, s2, ...)
  const char *const *qcs;       // [quadratic-constraint count] or null (q1, ...)
  const char *const *inds;      // [indicator count] or null (i1, ...)
  const char *const *pwls;      // [piecewise-linear count] or null (p1, ...)
  const char *const *ucuts;     // [user-cut count] or null (u1, ...)
  const char *const *lazys;     // [lazy-constraint count] or null (l1, ...)
};

// Name i of a kind: names[i], or letter + (i + 1) written into buf (24 bytes).
const char *lpf_object_name(const char *const *names, char letter, int64_t i, char *buf);

// The map used to rebuild a name: bytes below 128 that cannot stand in a
// written name become readable ones (controls, blank and '\' '_'; '[' '(';
// ']' ')'; '|' 'b'; '*' 'a'; '/' 'd'; '^' 'c'; ':' '.'; '<' 'l'; '>' 'g';
// '=' 'e'; '+' 'p'; '-' 'm'); every other byte maps to itself.
void lpf_fill_name_map(unsigned char *map);

// Whether the names of a kind can be written as they are: *repair is set when
// one is null or empty, longer than 255 bytes, holds a byte that cannot stand
// in a name or a character the output encoding cannot hold (converter), begins
// with a byte that cannot begin one (a digit, '.', 'E', 'e', ...), or is a word
// that a reader takes for a keyword ("end", "bounds", "st", "free", "inf",
// ...).  *total receives the bytes of all names.  0, or 1235 for a name that
// is not valid UTF-8 (or a failed conversion).
int lpf_names_need_repair(TextConverter *converter, int64_t count, const char *const *names, int *repair,
                          int64_t *total);
// Rebuilds every name of a kind: name i becomes '_' (when its first byte
// cannot begin a name), its bytes through map (a character the encoding lacks
// as one '_'), '#' and i, at most 255 bytes in all (the name cut at a UTF-8
// character so that "#i" fits); a null or empty name becomes "#i".  New array
// of `slots` entries (past count null) and text block, freed by the caller.
// 0, 1001 or 1235.
int lpf_repair_names(Environment *env, TextConverter *converter, const unsigned char *map, int64_t count,
                     int64_t slots, int64_t total, const char *const *names, char ***out_names, char **out_block);
// The annotated column names of mode 2: for each structural column
// "%c%lld(%s,%s)" with its type, number and bounds ("~Inf", "Inf", else the
// bound by ".6g" with '-' as '~', no '+', at most 13 characters).  New array
// of ncols_ext entries (past the structural columns null) and block.  0, 1001,
// or 1650 for a bound that is not finite while data checking is on.
int lpf_make_annotated_names(Environment *env, vrnlp *lp, char ***out_names, char **out_block);

// ---------------------------------------------------------------------------
// What the owners of the other stores hand the section writers

// A quadratic objective in column form over the structural columns: entries
// (row index, value) of column j at begins[j] .. begins[j + 1] - 1 of the
// symmetric Q of the objective 1/2 x'Qx.
struct LpQuadObjective {
  int32_t ncols;           // columns
  const int64_t *begins;   // [ncols + 1]
  const int32_t *indices;  // row index of each entry
  const double *values;    // value of each entry
};

// Indicator constraints: the indicator column (-1 for none), whether the
// constraint acts when the column is 0, the kind (1 if, 2 only if, 3 if and only
// if) and the linear constraint in row form.
struct LpIndicatorSet {
  int32_t count;               // constraints
  const int32_t *indvar;       // [count]
  const int32_t *complemented; // [count]
  const int32_t *kind;         // [count]
  const char *sense;           // [count]
  const double *rhs;           // [count]
  const int64_t *begins;       // [count + 1]
  const int32_t *indices;      // column of each entry
  const double *values;        // coefficient of each entry
};

// User cuts or lazy constraints in row form.
struct LpRowSet {
  int32_t count;               // rows
  const double *rhs;           // [count]
  const char *sense;           // [count]
  const int64_t *begins;       // [count + 1]
  const int32_t *indices;      // column of each entry
  const double *values;        // coefficient of each entry
};

// ---------------------------------------------------------------------------
// Section writers.  Each resolves the problem (1009 when it is not valid),
// makes it consistent for queries and writes on the channel.  All but the
// indicator and cut-row writers print their failure on the error channel and
// return it negated; those two return it unprinted.

// "Minimize" or "Maximize" and the objective line (quad: the quadratic part,
// or null).
int lpf_write_objective(Environment *env, vrnlp *lp, vrnchannel *channel, const LpWriteNames *names,
                        const LpQuadObjective *quad);
// Rows first .. last (1200 for a range outside the rows); with comment set
// every line of them begins with a backslash.  A row without entries is
// written with a zero term of the first column so that it reads back.
int lpf_write_rows(Environment *env, vrnlp *lp, vrnchannel *channel, const LpWriteNames *names, int first, int last,
                   int comment);
// Quadratic constraints first .. last of set (1200 outside them).
int lpf_write_qconstrs(Environment *env, vrnlp *lp, vrnchannel *channel, const LpWriteNames *names,
                       const QconstrSet *set, int first, int last);
// Indicator constraints first .. last of set (1200 outside them).
int lpf_write_indicator_set(Environment *env, vrnlp *lp, vrnchannel *channel, const LpWriteNames *names,
                            const LpIndicatorSet *set, int first, int last);
// Every row of a user-cut or lazy-constraint set, named by rownames or by
// letter + number.
int lpf_write_cut_rows(Environment *env, vrnlp *lp, vrnchannel *channel, const LpWriteNames *names,
                       const LpRowSet *set, const char *const *rownames, char letter);
// Bound lines of columns first .. last, range columns included (1200 outside
// them).
int lpf_write_bounds(Environment *env, vrnlp *lp, vrnchannel *channel, const LpWriteNames *names, int first,
                     int last);
// The header and the names of the structural columns first .. last whose type
// is one of letters; nothing when there is none.  3003 without a type array.
int lpf_write_type_section(Environment *env, vrnlp *lp, vrnchannel *channel, const LpWriteNames *names, int first,
                           int last, const char *letters, const char *header);
// The header and the SOS first .. last.  3003 without a type array, 1200
// outside the sets.
int lpf_write_sos(Environment *env, vrnlp *lp, vrnchannel *channel, const LpWriteNames *names, int first, int last,
                  const char *header);
