// lpread_impl: the state of one read of the default LP reader and the routines
// its sections share (line scanner, expression parser, section readers, lists
// and names).  Inside the files area only; the face is files/lpread.h.
//
// A read keeps one LpReadContext.  The scanner hands each useful line cleaned
// into the context's line buffer (blanks removed, or kept as single spaces in
// the type, SOS and piecewise-linear sections) together with a section code
// that says whether its first word opened a section that may begin where the
// reader stands.  The section routines return the code of the keyword that
// ends them (LPS_FAIL abandons the read with the context's status).
#pragma once

#include <cstdint>

#include "files/lpchars.h"
#include "runtime/runtime.h"

struct Allocator;
struct Environment;
struct IoStream;
struct NameSet;
struct PwlBuilder;
struct QconstrSet;
struct RowAccumulator;
struct vrnchannel;

// Line buffer: the current line, the carried rest of an over-long line, and
// one mark per byte of the cleaned line (see LpReadContext::joins).
constexpr int LP_LINE_BYTES = 40040;
constexpr int LP_NAME_BYTES = 255;   // bytes kept of any name

// Section codes of the scanner.
enum : int {
  LPS_START = 0,          // before the objective
  LPS_MINIMIZE = 1,
  LPS_MAXIMIZE = 2,
  LPS_BOUNDS = 4,
  LPS_SOS = 5,
  LPS_PWL = 6,
  LPS_END = 16,
  LPS_DATA = 17,          // a data line (no keyword)
  LPS_EOF = 18,           // end of input
  LPS_FAIL = 19,          // failure: the context's status says which
  LPS_CONSTRAINTS = 32,
  LPS_USER_CUTS = 33,
  LPS_LAZY = 34,
  LPS_INTEGER = 65,
  LPS_BINARY = 66,
  LPS_GENERAL = 67,
  LPS_SEMI = 68
};

// Expression states (one per row or objective, kept across lines).
enum : int {
  LPX_START = 0,          // at the start of a row or of the objective
  LPX_SIGN = 2,           // after a sign
  LPX_COEF = 3,           // after a coefficient (at the end of the objective: its constant)
  LPX_TERM = 4,           // after a complete term
  LPX_SENSE = 5,          // after the sense, the right-hand side due
  LPX_DONE = 6,           // the row is complete
  LPX_ERROR = 7,          // an error was found on this line
  LPX_RHS_SIGN = 9,       // after the sign of the right-hand side
  LPX_NAMED = 10,         // after the row name
  LPX_ARROW = 11          // an indicator arrow followed a complete row
};

// Quadratic states (0 outside a bracket).
enum : int {
  LPQ_NONE = 0,
  LPQ_OPEN = 1,           // after the opening bracket or a sign: a term due
  LPQ_COEF = 3,           // after a coefficient
  LPQ_NAME = 4,           // after a name: caret or asterisk due
  LPQ_CARET = 5,          // after the caret: the exponent due
  LPQ_STAR = 6,           // after the asterisk: the second name due
  LPQ_ERROR = 7,
  LPQ_TERM = 8,           // after a complete term
  LPQ_CLOSED = 9,         // after the closing bracket of the objective: the slash due
  LPQ_SLASH = 10,         // after the slash: the divisor due
  LPQ_SIGNED = 11         // after the sign of a term
};

// (first column, second column, coefficient) terms of a quadratic part.
struct QuadTermBuffer {
  int32_t *col1;          // [capacity] first column of each term
  int32_t *col2;          // [capacity] second column (equal for a square)
  double *coef;           // [capacity] coefficient
  int64_t count;          // terms held
  int64_t capacity;       // entries of the arrays
};

// Bound statements in file order.
struct BoundList {
  int32_t *col;           // [capacity] column of each statement
  char *type;             // [capacity] 'L', 'U' or 'B' (both)
  double *value;          // [capacity] the bound
  int64_t count;          // statements held
  int64_t capacity;       // entries of the arrays
};

// Type declarations in file order.
struct TypeList {
  char *letter;           // [capacity] 'I' (integer section), 'B', 'G', 'S'
  int32_t *col;           // [capacity] the column
  int32_t count;          // declarations held
  int32_t capacity;       // entries of the arrays
};

// The special ordered sets read so far.
struct SosStore {
  char *type;             // [setcap] '1' or '2'
  int64_t *begin;         // [setcap + 1] first member of each set
  int32_t *member;        // [memcap] member columns, set after set
  double *weight;         // [memcap] member weights
  NameSet *names;         // one name per set (default letter 's')
  int32_t count;          // sets
  int64_t members;        // members of all sets
  int32_t setcap;         // entries of the per-set arrays
  int64_t memcap;         // entries of the member arrays
};

// Moves the sets of a store into a result (a problem image or the additions:
// both name the fields alike); the store keeps its counts and no arrays.
template <class Out>
void lpf_hand_over_sos(SosStore &s, Out *out) {
  out->nsos = s.count;
  out->nsosnz = s.members;
  out->sostype = s.type;
  out->sosbeg = s.begin;
  out->sosind = s.member;
  out->soswt = s.weight;
  out->sosnames = s.names;
  s.type = nullptr;
  s.begin = nullptr;
  s.member = nullptr;
  s.weight = nullptr;
  s.names = nullptr;
}

// Where the parser of a row or of the objective stands, kept across lines.
struct LpExprState {
  int state;              // LPX_*
  int qstate;             // LPQ_*
  char sign;              // pending sign of the next term ('+' or '-')
  double number;          // pending coefficient (state LPX_COEF)
  int pos;                // resume position in the line
  int arrow;              // arrow kind of state LPX_ARROW: 1 if, 2 only if, 3 if and only if
  int64_t sign_line;      // line of the pending sign (for the adjacent-sign messages)
  char rhs_sign;          // sign of the right-hand side in state LPX_RHS_SIGN
  char bracket_sign;      // sign before the opening bracket
  char term_sign;         // sign of the current quadratic term
  double qnumber;         // coefficient of the current quadratic term
  bool qhas_number;       // a coefficient was given for it
  int32_t qcol;           // first column of the current quadratic term
};

struct LpReadContext {
  Environment *env;       // environment of the read
  Allocator *a;           // its allocator
  vrnchannel *prompt;     // channel of the interactive prompts, or null
  IoStream *stream;       // the input
  int interactive;        // nonzero: a bad line is asked for again
  char *line;             // [3 * LP_LINE_BYTES] current line, the carry, the marks
  int line_len;           // bytes of the current (cleaned) line
  int joins;              // bytes of the cleaned line marked as joined to a number
                          // before them by removed blanks (mark 1 at
                          // line[2 * LP_LINE_BYTES + k]); 0 when the line kept
                          // its blanks
  bool piece;             // the last read ended inside a physical line
  char word[256];         // one name being read
  LpCharClasses classes;  // byte classes
  int64_t line_number;    // lines read so far
  int status;             // 0 or the status of the read (negated when printed)
  int name_warnings;      // unknown names of the bounds, type and SOS sections
  NameSet *colnames;      // column names (hash index); index = column
  int base_cols;          // columns of the problem read additions are for (0 for a file)
  char objname[256];      // objective name
  RowAccumulator *rows;   // rows (first the objective)
  RowAccumulator *usercuts, *lazycons, *indicators;
  QuadTermBuffer *objquad, *rowquad;  // quadratic terms of the objective and of the current row
  QconstrSet *qconstrs;   // quadratic constraints
  double *obj;            // [objcount] objective coefficients
  int32_t objcount;       // columns when the objective ended
  double objconst;        // objective constant
  BoundList bounds;
  TypeList types;
  SosStore sos;
  bool have_sos;          // the SOS section was read
  PwlBuilder *pwl;        // piecewise-linear definitions, or null
  int32_t rowcap0;        // first row capacity of the rows
  int64_t nzcap0;         // first entry capacity of the rows
  char moved_name[256];   // name of the row last moved out of the rows (undo)
  int64_t moved_line;     // line on which that happened
};

// --- scanner (lpscan.cpp) ------------------------------------------------
// Reads the next useful line for the section code where the reader stands;
// returns its code (LPS_DATA with the cleaned line, a keyword's code with the
// data that follows it in the buffer, LPS_EOF, or LPS_FAIL).
int lpf_read_line(LpReadContext *r, int code, int keep_blanks);
// The next name of a piecewise-linear definition from *pos, reading further
// lines (code 16, blanks kept) while the current one is used up: 0 with the
// name in r->word (*length its bytes in the line, 0 when a keyword or the end
// came: *code tells which), or the negated status of an error already printed.
int lpf_next_pwl_token(LpReadContext *r, int *pos, int *code, int *length);
// The decimal conversion of a blank-free number text (empty: 0; a lone sign:
// +1 or -1): 0, or -1434, -1435, -1618 after printing the message.
int lpf_parse_number(Environment *env, const char *text, int64_t line, const LpCharClasses *classes, double *value);
// The same on the bytes text[0 .. len - 1] of a line (terminated for the call);
// a number of the current line that removed blanks split is refused with
// -1434, its message showing the number as written.
int lpf_parse_number_span(LpReadContext *r, char *text, int len, double *value);
// Cuts a name of len bytes to LP_NAME_BYTES at a whole UTF-8 character, copies
// it into r->word and warns "'%s' truncated" when it was longer.
void lpf_take_name(LpReadContext *r, const char *text, int len);
// True for a name that would read as an exponent (e or E alone or before a
// digit).
bool lpf_name_is_exponent(const char *name, int len);
// Prints the error text of code with its arguments; returns -code.
int lpf_print_error(LpReadContext *r, int code, ...);

// --- lists and names (lpstate.cpp) --------------------------------------
int lpf_new_quad_buffer(Environment *env, QuadTermBuffer **buffer);
void lpf_free_quad_buffer(Environment *env, QuadTermBuffer **buffer);
// Appends one term, growing the buffer; 0 or 1001.
int lpf_append_quad_term(Environment *env, QuadTermBuffer *buffer, int32_t c1, int32_t c2, double coef);
void lpf_grow_bound_list(Environment *env, BoundList *list, int *status);
int lpf_grow_type_list(Environment *env, TypeList *list);
void lpf_copy_text(char *field, const char *text);
// Default names for the placeholders of the set, then the repeated-name
// warnings under the label; the extra names count as taken.
int lpf_finish_names(Environment *env, NameSet *set, const char *label, const char *extra_name,
                     const char *const *extra_names, int extra_count);
// The names of the set from first on as a pointer array and one text store of
// their size plus reserve bytes; the set is freed.  0 or 1001.
int lpf_export_names(Environment *env, NameSet **set, int first, char ***names, char **store, int64_t *size,
                     int64_t reserve);
// Sets up the common state: classes, line buffer, column names (entry
// capacity colcap, the problem's names first when given), rows accumulator
// and the others, quadratic buffers and the quadratic-constraint set.
int lpf_init_context(LpReadContext *r, Environment *env, vrnchannel *prompt, IoStream *stream, int interactive,
                     int colcap, int col_step, int64_t col_byte_step, int col_growth, int32_t rowcap, int64_t nzcap);
void lpf_free_context(LpReadContext *r);
// Prints "Please reenter last line:" on the prompt channel and clears the
// status.
void lpf_ask_again(LpReadContext *r);
// Creates the SOS store (set capacity the larger of 100 and a fifth of the
// columns, ten members a set); 0 or 1001.
int lpf_new_sos_store(LpReadContext *r);

// --- expressions (lpexpr.cpp) -------------------------------------------
// Parses the current line from st->pos into acc (the objective: objective set)
// to the end of the line or of the row; brackets allows quadratic brackets and
// indicator arrows.  Errors set state LPX_ERROR and r->status.
void lpf_parse_expression(LpReadContext *r, int objective, int brackets, RowAccumulator *acc, LpExprState *st);
// Parses inside a quadratic bracket from st->pos into buffer.
void lpf_parse_quadratic(LpReadContext *r, int objective, QuadTermBuffer *buffer, LpExprState *st);
// Reads a column name at text (len bytes up to its delimiter): *column the
// column found or added; the bytes read, 0 after an error (1617 or memory).
int lpf_read_identifier(LpReadContext *r, const char *text, int len, int32_t *column);
// The constraint sections from the line in the buffer (the rest of the keyword
// line, or a data line); the code that ends them, or LPS_FAIL.
int lpf_read_constraints(LpReadContext *r, int code);
// A fresh parse state for a new row or objective.
void lpf_reset_parse_state(LpExprState *st);

// --- sections (lpsect.cpp) ----------------------------------------------
int lpf_read_bounds(LpReadContext *r);
// One bound line (blanks removed): true when it gave its entries; false for an
// unknown name (warned) or an error (r->status set).
bool lpf_parse_bound_line(LpReadContext *r, const char *line, int len);
int lpf_read_types(LpReadContext *r, int code);
int lpf_read_sos(LpReadContext *r);
// Item kinds of the SOS section.
enum : int { LPSOS_EOL = 1, LPSOS_COLON = 2, LPSOS_COLONS = 3, LPSOS_TYPE = 4, LPSOS_ITEM = 5 };
// The next item of a SOS line from *pos: its kind, and for kinds 4 and 5 its
// start and length.
int lpf_next_sos_token(const LpCharClasses *classes, const char *line, int *pos, int *start, int *length);
int lpf_read_pwl_section(LpReadContext *r);
// One piecewise-linear definition; 0 or its status (1213 positive, the others
// negated after printing).
int lpf_parse_pwl(LpReadContext *r, int *pos, int *code);
// Closes the last set, names the sets and gives default weights.
int lpf_finish_sos(LpReadContext *r, const char *const *extra_names, int extra_count);
